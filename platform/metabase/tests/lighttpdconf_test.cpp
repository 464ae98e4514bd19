// The web server's configuration rendered from the store: which URLs each
// key's values refuse, which sites are served, what cannot be written, and
// the result as lighttpd itself reads and serves it.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/metabase/lighttpdconf.h"

// Builds key trees in memory, renders them to a lighttpd configuration and checks the text, or the
// answers of a server running on it. Store supplies a tree with one site, render turns a tree into
// text, and block cuts the rules of one URL out of it, to be compared with the expected rule
// strings. The last test goes further: it puts real files in a temporary directory, starts the
// server through a fixture script and queries it with curl. Tests that need environment variables
// set them before the call that reads them, since they belong to the whole process.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// The escape yields a single backslash, so the stored path ends in /Bin\Soapwell.dll. The path can
// be pasted into comma-separated entries because it holds no comma itself.
const std::u16string MODULE = u"/opt/vmx/Bin\\Soapwell.dll";

// User type is the same for every value built here; the cases vary only id, attributes, data type
// and bytes.
MB_VALUE_T value(DWORD id, DWORD attributes, DWORD type, std::vector<uint8_t> data) {
  MB_VALUE_T v;
  v.id = id;
  v.attributes = attributes;
  v.userType = IIS_MD_UT_FILE;
  v.dataType = type;
  v.data = std::move(data);
  return v;
}
// The number is stored as its four bytes in host order. By default keys below inherit it; passing
// 0 as attributes confines it to the key that holds it.
MB_VALUE_T dword(DWORD id, DWORD n, DWORD attributes = METADATA_INHERIT) {
  std::vector<uint8_t> d(4);
  std::memcpy(d.data(), &n, 4);
  return value(id, attributes, DWORD_METADATA, d);
}
MB_VALUE_T text(DWORD id, const std::u16string& s) { return value(id, METADATA_INHERIT, STRING_METADATA, mbStringData(s)); }
MB_VALUE_T multi(DWORD id, const std::vector<std::u16string>& e, DWORD attributes = METADATA_INHERIT) {
  return value(id, attributes, MULTISZ_METADATA, mbMultiData(e));
}

// A store of one site on 127.0.0.1:port with its root at `rootDir`.
struct Store {
  // The tree is owned here, and the three pointers below lead into it, so they must not be used
  // after the Store is gone.
  MB_KEY_T root;
  MB_KEY_T* w3svc;
  MB_KEY_T* site;
  MB_KEY_T* siteRoot;
  // The port is written without the inherit attribute, while address, path and permissions are
  // inheritable. The root gets read permission alone, so a directory below that needs scripts must
  // bring its own permissions.
  Store(const std::u16string& rootDir, DWORD port = 8080) {
    w3svc = root.addChild(u"LM")->addChild(u"W3SVC");
    site = w3svc->addChild(u"1");
    site->values.push_back(text(MB_SITE_ADDRESS, u"127.0.0.1"));
    site->values.push_back(dword(MB_SITE_PORT, port, 0));
    siteRoot = site->addChild(u"ROOT");
    siteRoot->values.push_back(text(MD_KEY_TYPE, u"IIsWebVirtualDir"));
    siteRoot->values.push_back(text(MD_VR_PATH, rootDir));
    siteRoot->values.push_back(dword(MD_ACCESS_PERM, MD_ACCESS_READ));
  }
  // Gives the new key the type, path and permissions of a virtual directory and returns it, so
  // that calls can be nested to build one directory below another.
  MB_KEY_T* vdir(MB_KEY_T* parent, const std::u16string& name, const std::u16string& path, DWORD permissions) {
    MB_KEY_T* k = parent->addChild(name);
    k->values.push_back(text(MD_KEY_TYPE, u"IIsWebVirtualDir"));
    k->values.push_back(text(MD_VR_PATH, path));
    k->values.push_back(dword(MD_ACCESS_PERM, permissions));
    return k;
  }
  // The list goes on the W3SVC key itself and is not inheritable. Call it at most once per store,
  // since each call appends another value with the same id.
  void allow(const std::vector<std::u16string>& entries) {
    w3svc->values.push_back(multi(MD_WEB_SVC_EXT_RESTRICTION_LIST, entries, 0));
  }
};

// Fixed settings in place of mbRenderEnvironment, so that the expected text does not depend on
// where the host or the store lies on the testing machine.
MB_RENDER_ENV_T env() {
  MB_RENDER_ENV_T e;
  e.storeDir = "/srv/store";
  e.hostPath = "/opt/vmx/bin/soapwell-fcgi";
  e.hostEnvironment = {{"VX_LIBRARY_PATH", "/opt/vmx/lib"}};
  return e;
}

// EXPECT is used because the ASSERT macros need a function returning void. After a failure the
// caller still gets whatever text there is, and its own checks go on.
std::string render(const MB_KEY_T& root) {
  std::string out;
  EXPECT_TRUE(mbLighttpdText(root, env(), out));
  return out;
}

// The body of the URL block of `prefix` ("" for the site's root); "missing"
// when there is none.
std::string block(const std::string& conf, const std::string& prefixPattern) {
  // The argument is the pattern as it stands in the file, not a URL: "/app(/|$)" finds the block
  // of /app, and "/" that of the site's root. The first match wins, so in a text of several sites
  // the caller must cut to the right one first.
  std::string head = "$HTTP[\"url\"] =~ \"(?i)^" + prefixPattern + "\" {\n";
  size_t at = conf.find(head);
  if (at == std::string::npos) return "missing";
  at += head.size();
  // A block ends at a brace indented by two spaces on its own line. Rules inside close their
  // braces on their own line of text, so they do not end the search early. The newline before the
  // brace is left out, which is why the expected strings have none at their end.
  return conf.substr(at, conf.find("\n  }\n", at) - at);
}

// The case table stores pointers to these arrays and some checks compare the addresses, so a case
// must name the array itself and not repeat its text.
const char DENY_ALL[] = "    url.access-deny = ( \"\" )";
// The first line of a rule below a virtual directory: other spellings of
// its alias are refused.
std::string spelt(const std::string& aliasPattern) {
  // The enclosing block ignores case while this test does not. For "/APP/page.txt" the block of
  // /app applies, the inner pattern "^/app(/|$)" fails to match, and the request is refused.
  return "    $HTTP[\"url\"] !~ \"^" + aliasPattern + "(/|$)\" { url.access-deny = ( \"\" ) }\n";
}
// Refuses the extension in whatever case, both at the end of the URL and before a further path
// such as "/svc.wso/Operation"; other files stay readable.
const char DENY_WSO[] = "    $HTTP[\"url\"] =~ \"(?i)\\.wso(/|$)\" { url.access-deny = ( \"\" ) }";
// Refuses whatever is not spelt exactly ".wso". The pattern minds case, so "page.txt" and
// "upper.WSO" are both refused while "svc.wso" passes.
const char DENY_STATIC[] = "    $HTTP[\"url\"] !~ \"\\.wso(/|$)\" { url.access-deny = ( \"\" ) }";
// Two nested conditions: the outer one picks the extension in any case, the inner one drops the
// exact spelling. So "upper.WSO" is refused, "svc.wso" goes on to the host, and "page.txt" is not
// touched at all.
const char DENY_OTHER_SPELLINGS[] =
    "    $HTTP[\"url\"] =~ \"(?i)\\.wso(/|$)\" { $HTTP[\"url\"] !~ \"\\.wso(/|$)\" { url.access-deny = ( \"\" ) } }";

// The arguments are taken by value because spawning needs writable char pointers. These point into
// the strings of args, which must not change until the call is made.
int run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // The spawn call finds the end of the argument array by this null pointer.
  argv.push_back(nullptr);
  pid_t pid;
  // The name is searched in PATH unless it contains a slash, so "bash" and "curl" work as well as
  // a full path.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // Death by a signal gives -1, like a failed start, and so cannot be mistaken for an exit status,
  // which runs from 0 to 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The address is zeroed, so the bind asks for port 0 and the kernel picks an unused one, which
// getsockname then reports. The socket is closed before returning because the server has to bind
// the same port itself.
int freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
  close(s);
  return ntohs(a.sin_port);
}
}  // namespace

TEST(LighttpdConf, EachKeysValuesDecideWhatItsUrlsServe) {
  const std::u16string wso = u".wso," + MODULE + u",1";
  // The leading 1 allows the module; the case "not allowed" differs in having 0 there.
  const std::u16string allowed = u"1," + MODULE + u",1,VMX120,Visual Morvex 12.0 Web Services";
  // Permissions are bit sums: 513 is 512 for script plus 1 for read, while 2 is write and 4 is
  // execute. An empty list of maps or restrictions means that the value is not stored at all.
  const struct {
    const char* what;
    DWORD permissions;
    std::vector<std::u16string> maps;
    std::vector<std::u16string> restrictions;
    const char* expected;
  } cases[] = {
      {"read and script, mapped and allowed", 513, {u".asp,x.dll,1", wso}, {allowed}, DENY_OTHER_SPELLINGS},
      {"execute without read", 4, {wso}, {allowed}, DENY_STATIC},
      {"read without script", 1, {wso}, {allowed}, DENY_WSO},
      {"nothing", 0, {wso}, {allowed}, DENY_ALL},
      {"write alone", 2, {wso}, {allowed}, DENY_ALL},
      {"extension and module in another case", 513,
       {u".WSO,/opt/vmx/BIN\\SOAPWELL.DLL,1"}, {u"1,/opt/vmx/bin\\soapwell.dll,1,VMX120,x"}, DENY_OTHER_SPELLINGS},
      {"another module", 513, {u".wso,/opt/vmx/Bin\\Other.dll,1"}, {u"1,/opt/vmx/Bin\\Other.dll,1,X,x"}, DENY_WSO},
      {"a module named like it elsewhere", 513, {wso}, {u"1,/elsewhere/Soapwell.dll,1,VMX120,x"}, DENY_WSO},
      {"not allowed", 513, {wso}, {u"0," + MODULE + u",1,VMX120,x"}, DENY_WSO},
      {"no restriction list", 513, {wso}, {}, DENY_WSO},
      {"no script map", 513, {}, {allowed}, DENY_WSO},
  };
  for (const auto& c : cases) {
    Store s(u"/srv/root");
    MB_KEY_T* app = s.vdir(s.siteRoot, u"app", u"/srv/app", c.permissions);
    if (!c.maps.empty()) app->values.push_back(multi(MD_SCRIPT_MAPS, c.maps));
    if (!c.restrictions.empty()) s.allow(c.restrictions);
    std::string conf = render(s.root);
    // A directory refused entirely has no spelling rule in front, since there is nothing left to
    // tell apart. The comparison with DENY_ALL is one of addresses.
    EXPECT_EQ(block(conf, "/app(/|$)"), c.expected == DENY_ALL ? DENY_ALL : spelt("/app") + c.expected)
        << c.what << "\n" << conf;
    // The root has read permission and no script map in each case, so its block must stay the same
    // whatever is set on the directory below it.
    EXPECT_EQ(block(conf, "/"), DENY_WSO) << c.what;
    // The host is named once, only where some URL reaches it.
    EXPECT_EQ(conf.find("fastcgi.server") != std::string::npos, c.expected == DENY_OTHER_SPELLINGS ||
                                                                    c.expected == DENY_STATIC)
        << c.what;
  }
}

TEST(LighttpdConf, ValuesAreInheritedDownTheTree) {
  Store s(u"/srv/root");
  s.allow({u"1," + MODULE + u",1,VMX120,x"});
  // Script maps and permissions set above the site reach every key below.
  s.w3svc->values.push_back(multi(MD_SCRIPT_MAPS, {u".wso," + MODULE + u",1"}));
  MB_KEY_T* app = s.vdir(s.siteRoot, u"app", u"/srv/app", MD_ACCESS_READ | MD_ACCESS_SCRIPT);
  // With no values and no path of its own, this key takes permissions from app but still gets a
  // block of its own.
  app->addChild(u"plain");                                   // inherits app's values
  app->addChild(u"closed")->values.push_back(dword(MD_ACCESS_PERM, 0));
  MB_KEY_T* own = app->addChild(u"own");                     // not inheritable: for its own key alone
  // The attributes are 0, so "own" loses script permission while its child "below" inherits read
  // and script from app, past it.
  own->values.push_back(dword(MD_ACCESS_PERM, MD_ACCESS_READ, 0));
  own->addChild(u"below");
  std::string conf = render(s.root);
  EXPECT_EQ(block(conf, "/app(/|$)"), spelt("/app") + DENY_OTHER_SPELLINGS);
  EXPECT_EQ(block(conf, "/app/plain(/|$)"), spelt("/app") + DENY_OTHER_SPELLINGS);
  EXPECT_EQ(block(conf, "/app/closed(/|$)"), DENY_ALL);
  // The spelling rule names the alias "/app" and not the key's path, because only the part covered
  // by the virtual directory has to match in case.
  EXPECT_EQ(block(conf, "/app/own(/|$)"), spelt("/app") + DENY_WSO);
  EXPECT_EQ(block(conf, "/app/own/below(/|$)"), spelt("/app") + DENY_OTHER_SPELLINGS);
  // Deeper keys come first, so that the deepest matching key decides.
  EXPECT_LT(conf.find("(?i)^/app/own/below("), conf.find("(?i)^/app/own("));
  // The parenthesis ends the name in the pattern, so the search for "/app(" cannot stop at the
  // longer "/app/own(" that stands earlier.
  EXPECT_LT(conf.find("(?i)^/app/own("), conf.find("(?i)^/app("));
  EXPECT_LT(conf.find("(?i)^/app("), conf.find("(?i)^/\" {"));
  // Only the virtual directory is an alias, with a redirect of its bare name.
  EXPECT_NE(conf.find("alias.url = (\n    \"/app/\" => \"/srv/app/\"\n  )"), std::string::npos) << conf;
  // The alias is written with a trailing slash and so does not cover the bare "/app"; the redirect
  // leads there.
  EXPECT_NE(conf.find("\"^/app$\" => \"/app/\""), std::string::npos);
}

TEST(LighttpdConf, SitesAreServedOnlyWithAUsableAddressAndPort) {
  Store s(u"/srv/root", 8081);
  // An empty address or a port of 0 leaves that value out of the store. The root path carries the
  // site's name, so a site can be searched for by its directory.
  auto site = [&](const std::u16string& number, const std::u16string& address, DWORD port) {
    MB_KEY_T* k = s.w3svc->addChild(number);
    if (!address.empty()) k->values.push_back(text(MB_SITE_ADDRESS, address));
    if (port) k->values.push_back(dword(MB_SITE_PORT, port, 0));
    MB_KEY_T* r = k->addChild(u"ROOT");
    r->values.push_back(text(MD_VR_PATH, u"/srv/site" + number));
  };
  site(u"2", u"::1", 8082);
  site(u"3", u"", 8083);               // no address
  site(u"4", u"127.0.0.1", 0);          // no port
  site(u"5", u"127.0.0.1", 70000);      // no such port
  site(u"6", u"localhost", 8086);       // not an address
  // Its port cannot show whether it was left out, because site 1 has the same one; the check below
  // looks for "/srv/site7" instead.
  site(u"7", u"127.0.0.1", 8081);       // the socket of site 1
  site(u"Filters", u"127.0.0.1", 8088);  // not a site number
  s.w3svc->addChild(u"8")->values.push_back(text(MB_SITE_ADDRESS, u"127.0.0.1"));
  s.w3svc->child(u"8")->values.push_back(dword(MB_SITE_PORT, 8089, 0));  // served, without a root
  std::string conf = render(s.root);
  // The root is matched together with its socket line, which proves that the directory belongs to
  // that address. An IPv6 address must appear in brackets to be told from its port.
  EXPECT_NE(conf.find("$SERVER[\"socket\"] == \"127.0.0.1:8081\" {\n  server.document-root = \"/srv/root\""),
            std::string::npos);
  EXPECT_NE(conf.find("$SERVER[\"socket\"] == \"[::1]:8082\" {\n  server.document-root = \"/srv/site2\""),
            std::string::npos);
  for (const char* absent : {"8083", "8084", "8085", "8086", "8088", "/srv/site7"})
    EXPECT_EQ(conf.find(absent), std::string::npos) << absent;
  size_t site8 = conf.find("# Site 8");
  ASSERT_NE(site8, std::string::npos);
  // The search starts at the heading of site 8, so a match in an earlier site does not count.
  EXPECT_NE(conf.find("server.document-root = \"/srv/store/no-document-root\"", site8), std::string::npos);
  // The text is cut here because block returns the first match, which would otherwise be the root
  // of site 1.
  EXPECT_EQ(block(conf.substr(site8), "/"), DENY_ALL);
}

TEST(LighttpdConf, WhatCannotBeWrittenIsRefused) {
  // Drive letters are resolved through these variables: d: has a directory, and q: must have none,
  // even if the caller's environment defines one.
  setenv("VX_DRIVE_D", "/drives/d", 1);
  unsetenv("VX_DRIVE_Q");
  Store s(u"/srv/root");
  s.vdir(s.siteRoot, u"quote", u"/srv/a\"b", MD_ACCESS_READ);
  s.vdir(s.siteRoot, u"control", u"/srv/a\nb", MD_ACCESS_READ);
  s.vdir(s.siteRoot, u"nodrive", u"q:\\web", MD_ACCESS_READ);
  s.vdir(s.siteRoot, u"relative", u"web\\app", MD_ACCESS_READ);
  s.vdir(s.siteRoot, u"unmappable", u"/srv/\u4e00", MD_ACCESS_READ);
  // Becomes "/drives/d/Web/App/": the drive is replaced, backslashes turn into slashes, and the
  // one at the end is not doubled.
  s.vdir(s.siteRoot, u"drive", u"d:\\Web\\App\\", MD_ACCESS_READ);
  // Virtual directories below a name that cannot be written are refused
  // with it, whatever their own paths.
  s.vdir(s.vdir(s.siteRoot, u"na\"me", u"/srv/name", MD_ACCESS_READ), u"sub", u"/srv/sub", MD_ACCESS_READ);
  // Written unescaped, this name would close the quoted string and add an alias to "/etc/"; the
  // checks below make sure that no such text appears.
  s.vdir(s.vdir(s.siteRoot, u"x\" => \"/etc/\", \"/y", u"/srv/x", MD_ACCESS_READ), u"sub", u"/srv/sub",
         MD_ACCESS_READ);
  // In the target of a redirect lighttpd takes "$1" for a captured group, so this name would not
  // stand for itself there.
  s.vdir(s.vdir(s.siteRoot, u"dollar$1", u"/srv/dollar", MD_ACCESS_READ), u"sub", u"/srv/sub", MD_ACCESS_READ);
  MB_KEY_T* pathless = s.siteRoot->addChild(u"pathless");
  pathless->values.push_back(text(MD_KEY_TYPE, u"IIsWebVirtualDir"));
  pathless->addChild(u"below");                                       // refused with its parent
  s.vdir(pathless, u"own", u"/srv/own", MD_ACCESS_READ);             // a directory of its own
  s.siteRoot->addChild(u"..");
  std::string conf = render(s.root);
  // In the patterns a quote appears as \x22 and a dollar sign as \x24, their character codes in
  // hexadecimal.
  for (const char* refused : {"/quote(/|$)", "/control(/|$)", "/nodrive(/|$)", "/relative(/|$)",
                              "/unmappable(/|$)", "/na\\x22me(/|$)", "/na\\x22me/sub(/|$)", "/dollar\\x241(/|$)",
                              "/dollar\\x241/sub(/|$)", "/pathless(/|$)",
                              "/pathless/below(/|$)"})
    EXPECT_EQ(block(conf, refused), DENY_ALL) << refused << "\n" << conf;
  EXPECT_EQ(block(conf, "/drive(/|$)"), spelt("/drive") + DENY_WSO);
  EXPECT_EQ(block(conf, "/pathless/own(/|$)"), spelt("/pathless/own") + DENY_WSO);
  EXPECT_NE(conf.find("\"/drive/\" => \"/drives/d/Web/App/\""), std::string::npos) << conf;
  EXPECT_NE(conf.find("\"/pathless/own/\" => \"/srv/own/\""), std::string::npos);
  // "/srv/a" covers the paths of both "quote" and "control", so no other directory in this store
  // may begin with it. The last entry is an escaped dot: the key ".." must leave no rule behind.
  for (const char* absent : {"\"/quote/\"", "/srv/a", "\"/nodrive/\"", "\"/relative/\"", "/srv/name", "/srv/dollar",
                             "/srv/sub", "\"/etc/\"", "\\x2e"})
    EXPECT_EQ(conf.find(absent), std::string::npos) << absent;
  unsetenv("VX_DRIVE_D");
  // lighttpd reads it as it is.
  char tmpl[] = "/tmp/vxmbconfXXXXXX";
  // mkdtemp writes the chosen name over the X characters, which is why tmpl is an array and not a
  // pointer to a literal.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before lighttpd starts.
  std::ofstream(fs::path(tmpl) / "lighttpd.conf") << conf;
  EXPECT_EQ(run({"/usr/sbin/lighttpd", "-tt", "-f", (fs::path(tmpl) / "lighttpd.conf").string()}), 0) << conf;
  fs::remove_all(tmpl);

  // Paths of the environment that lighttpd's syntax cannot hold: nothing.
  MB_RENDER_ENV_T e = env();
  std::string out;
  // The plus sign turns each lambda into a plain function pointer; without it their types would
  // differ and could not share one list.
  for (auto change : {+[](MB_RENDER_ENV_T& x) { x.storeDir = "/srv/st\"ore"; },
                      +[](MB_RENDER_ENV_T& x) { x.storeDir = "relative"; },
                      +[](MB_RENDER_ENV_T& x) { x.storeDir = "/" + std::string(90, 'd'); },
                      +[](MB_RENDER_ENV_T& x) { x.hostPath = "/bin/a\\b"; },
                      +[](MB_RENDER_ENV_T& x) { x.hostEnvironment.push_back({"MXPIPEDIR", "/p\n"}); }}) {
    // Each change is made to a fresh copy, so that a refusal is due to that one setting alone.
    MB_RENDER_ENV_T bad = e;
    change(bad);
    EXPECT_FALSE(mbLighttpdText(s.root, bad, out));
    EXPECT_TRUE(out.empty());
  }
}

TEST(LighttpdConf, TheEnvironmentNamesTheHostAndItsSettings) {
  setenv("VX_SOAPWELL_HOST", "/opt/host/soapwell-fcgi", 1);
  setenv("VX_HTTP_MAX_BODY", "12", 1);
  setenv("MXPIPEDIR", "/run/pipes", 1);
  MB_RENDER_ENV_T e = mbRenderEnvironment("/srv/store");
  EXPECT_EQ(e.hostPath, "/opt/host/soapwell-fcgi");
  EXPECT_EQ(e.maxBodyKiB, 12u);
  EXPECT_NE(std::find(e.hostEnvironment.begin(), e.hostEnvironment.end(),
                      std::pair<std::string, std::string>("MXPIPEDIR", "/run/pipes")),
            e.hostEnvironment.end());
  // The body limit must be the last entry, after those passed on from the environment.
  EXPECT_EQ(e.hostEnvironment.back(), (std::pair<std::string, std::string>("VX_HTTP_MAX_BODY", "12")));
  unsetenv("VX_SOAPWELL_HOST");
  // The whole text has to be a number: "12k" is not read as 12 but gives the default of 4096.
  setenv("VX_HTTP_MAX_BODY", "12k", 1);
  e = mbRenderEnvironment("/srv/store");
  EXPECT_EQ(e.maxBodyKiB, 4096u);
  // Beside the running program.
  EXPECT_EQ(e.hostPath, fs::read_symlink("/proc/self/exe").parent_path().string() + "/soapwell-fcgi");
  unsetenv("VX_HTTP_MAX_BODY");
  unsetenv("MXPIPEDIR");
}

// The rendered configuration as lighttpd reads and serves it: the four
// kinds of rule, a nested key overriding its directory, ".wso" files never
// served, and the host reached where it is allowed.
TEST(LighttpdConf, LighttpdServesWhatTheStoreSays) {
  const char* build = std::getenv("VX_BUILD_DIR");
  const char* source = std::getenv("VX_SOURCE_DIR");
  ASSERT_TRUE(build && source);
  char tmpl[] = "/tmp/vxmbconfXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path dir = tmpl;
  // "root/BOTH" and "both" differ in case only, and "read/Hidden" differs from its key "hidden".
  // The requests below need a file system that keeps such names apart.
  for (const char* d : {"store", "root", "root/BOTH", "both", "both/closed", "script", "read", "read/Hidden", "none", "registry"})
    fs::create_directories(dir / d);
  for (const char* d : {"root", "root/BOTH", "both", "both/closed", "script", "read", "read/Hidden", "none"}) {
    std::ofstream(dir / d / "page.txt") << "text of " << d;
    // "Application=secret" is the mark by which the status helper notices that a file's source was
    // sent.
    std::ofstream(dir / d / "svc.wso") << "[WebService]\r\nApplication=secret\r\n";
    std::ofstream(dir / d / "upper.WSO") << "[WebService]\r\nApplication=secret\r\n";
  }
  int port = freePort();
  std::u16string module = u"/opt/vmx/Bin\\Soapwell.dll";
  // Each byte is widened to one UTF-16 unit, which is right for ASCII paths only.
  auto wide = [&](const char* d) { std::string p = (dir / d).string(); return std::u16string(p.begin(), p.end()); };
  Store s(wide("root"), DWORD(port));
  s.allow({u"1," + module + u",1,VMX120,x"});
  s.w3svc->values.push_back(multi(MD_SCRIPT_MAPS, {u".wso," + module + u",1"}));
  MB_KEY_T* both = s.vdir(s.siteRoot, u"both", wide("both"), 513);
  both->addChild(u"closed")->values.push_back(dword(MD_ACCESS_PERM, 0));
  s.vdir(s.siteRoot, u"script", wide("script"), 512);
  s.vdir(s.siteRoot, u"read", wide("read"), 1)->addChild(u"hidden")->values.push_back(dword(MD_ACCESS_PERM, 0));
  s.vdir(s.siteRoot, u"none", wide("none"), 0);
  // The call that renders takes no environment as argument, so these variables must be set before
  // it and can be dropped after it.
  setenv("VX_LIBRARY_PATH", (std::string(build) + "/lib").c_str(), 1);
  setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
  setenv("VX_SOAPWELL_HOST", (std::string(build) + "/bin/soapwell-fcgi").c_str(), 1);
  ASSERT_EQ(mbRenderLighttpd(s.root, (dir / "store").string()), S_OK);
  unsetenv("VX_SOAPWELL_HOST");
  unsetenv("VX_REGISTRY_DIR");
  unsetenv("VX_LIBRARY_PATH");
  std::ofstream(dir / "store" / "port") << port << "\n";
  std::string fixture = std::string(source) + "/tests/support/webserver";
  ASSERT_EQ(run({"bash", fixture, "serve", (dir / "store").string()}), 0);

  // Sums up one answer as text: the status code, then " host" if the service host replied and "
  // shown" if the file's source came back. Comparing the whole text makes an unexpected mark fail
  // the case.
  auto status = [&](const std::string& method, const std::string& url) {
    fs::path out = dir / "answer";
    std::vector<std::string> args{"curl", "-s", "--max-time", "60", "-o", out.string(), "-D",
                                  (dir / "head").string(), "-X", method};
    // With the method alone curl would wait for the body that a HEAD answer announces but does not
    // send; this option tells it to expect none.
    if (method == "HEAD") args.push_back("-I");
    args.push_back("http://127.0.0.1:" + std::to_string(port) + url);
    if (run(args) != 0) return std::string("no answer");
    std::ifstream in(dir / "head");
    std::string line;
    std::getline(in, line);
    std::string head((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ifstream bodyIn(out);
    std::string body((std::istreambuf_iterator<char>(bodyIn)), std::istreambuf_iterator<char>());
    // In "HTTP/1.1 403 Forbidden" the code begins after nine characters, so the three from there
    // are "403". A shorter line is returned as it is, to show up in the failure.
    std::string code = line.size() > 12 ? line.substr(9, 3) : line;
    if (head.find("Web-Service: Visual Morvex 12.0") != std::string::npos) code += " host";
    if (body.find("Application=secret") != std::string::npos) code += " shown";
    return code;
  };
  const struct {
    const char* method;
    const char* url;
    const char* expected;
  } cases[] = {
      {"GET", "/page.txt", "200"},
      {"HEAD", "/svc.wso", "403"},
      {"GET", "/both/page.txt", "200"},
      {"HEAD", "/both/svc.wso", "200 host"},
      {"HEAD", "/both/svc.wso/Operation", "200 host"},
      {"GET", "/both/upper.WSO", "403"},
      {"GET", "/both/closed/page.txt", "403"},
      {"HEAD", "/both/closed/svc.wso", "403"},
      {"GET", "/script/page.txt", "403"},
      {"HEAD", "/script/svc.wso", "200 host"},
      {"GET", "/script/upper.WSO", "403"},
      {"GET", "/read/page.txt", "200"},
      {"GET", "/read/svc.wso", "403"},
      {"GET", "/read/upper.WSO", "403"},
      {"GET", "/read/svc%2ewso", "403"},
      {"GET", "/none/page.txt", "403"},
      {"GET", "/none/svc.wso", "403"},
      {"GET", "/both", "301"},
      // A key governs its directory however the URL spells it (the key
      // "hidden" stands for the directory "Hidden").
      {"GET", "/read/Hidden/page.txt", "403"},
      {"GET", "/read/%48idden/page.txt", "403"},
      {"GET", "/read/x/../Hidden/page.txt", "403"},
      {"GET", "/both//closed/page.txt", "403"},
      // A virtual directory spelt otherwise is not its alias: the files of
      // the directory above ("root/BOTH") stay out of its reach.
      {"GET", "/BOTH/page.txt", "403"},
      {"HEAD", "/Both/svc.wso", "403"},
      {"GET", "/read/SVC.wso", "403"},
  };
  for (const auto& c : cases) EXPECT_EQ(status(c.method, c.url), c.expected) << c.method << " " << c.url;
  // The server has to stop before the directory that holds its configuration and files is removed.
  EXPECT_EQ(run({"bash", fixture, "halt", (dir / "store").string()}), 0);
  fs::remove_all(dir);
}
