// Rootmaker as a user runs it: the program started as a process on a store
// and registry that the web-server fixture configured, its messages on
// standard error; then the whole set-up served by lighttpd and reached
// with curl, a SOAP call answered by the scripted server peer.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "admin/rootmaker/Rootmaker.h"
#include "platform/registry/registry.h"
#include "tests/support/wspeer/wspeer.h"

// Starts the built rootmaker as a child process in a temporary set-up and judges it by exit code,
// error text and the files it leaves. The fixture class passes its directories on through the
// environment, which run() hands to every child, so rootmaker, the web-server script and the
// server work on the same data. The last test goes the whole way: it registers a product
// directory, configures with three rootmaker commands, starts the server and a scripted peer, and
// then sends requests through curl.
extern char** environ;

namespace {
namespace fs = std::filesystem;

// A file that does not exist reads as empty text.
std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs a program from its argument vector, its standard error into `err`;
// its exit code.
int run(std::vector<std::string> args, const fs::path& err = "/dev/null") {
  // The pointers lead into the strings of args, which this function owns, so they stay valid
  // through the start. The list must end with a null pointer.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // Opened with truncation, so the file holds the messages of the latest run only.
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  // Looks up bare names such as "curl" in PATH and takes a name containing a slash as a path.
  // Passing environ gives the child the variables that the fixture has set.
  int rc = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RootmakerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* b = std::getenv("VX_BUILD_DIR");
    const char* s = std::getenv("VX_SOURCE_DIR");
    ASSERT_TRUE(b && s) << "run through ctest";
    build = b;
    fixture = std::string(s) + "/tests/support/webserver";
    char tmpl[] = "/tmp/vxrootmakerpXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char* d : {"registry", "endpoint", "pipes", "profile", "app"}) fs::create_directories(dir / d);
    ::chmod((dir / "pipes").c_str(), 0700);
    // Set before the script is called, since it and every later child inherit them.
    setenv("VX_REGISTRY_DIR", (dir / "registry").c_str(), 1);
    setenv("VX_WEBSERVER_DIR", (dir / "web").c_str(), 1);
    setenv("VX_ENDPOINT_DIR", (dir / "endpoint").c_str(), 1);
    setenv("MXPIPEDIR", (dir / "pipes").c_str(), 1);
    setenv("VX_PROFILE_DIR", (dir / "profile").c_str(), 1);
    ASSERT_EQ(run({"bash", fixture, "configure", (dir / "web").string(), build}), 0);
  }
  void TearDown() override {
    // The server is stopped before its directory is removed. The result is not checked, because
    // most tests never start one.
    run({"bash", fixture, "halt", (dir / "web").string()});
    for (const char* v : {"VX_REGISTRY_DIR", "VX_WEBSERVER_DIR", "VX_ENDPOINT_DIR", "MXPIPEDIR", "VX_PROFILE_DIR"})
      unsetenv(v);
    fs::remove_all(dir);
  }
  // Puts the program's path in front of the arguments and catches its messages in a file, which
  // err() reads back until the next run replaces it.
  int rootmaker(std::vector<std::string> args) {
    args.insert(args.begin(), build + "/bin/rootmaker");
    return run(args, dir / "stderr");
  }
  std::string err() { return readAll(dir / "stderr"); }

  std::string build, fixture;
  fs::path dir;
};
}  // namespace

// The rows build on one another: the fourth creates "app", and the next two need it to exist to
// get the name-in-use failure. With -q the exit code stays the same and only the message is
// missing.
TEST_F(RootmakerProcess, ExitCodesAndMessagesOnStandardError) {
  const std::string spaced = (dir / "my app").string();
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string err;
  } cases[] = {
      {{}, 2, std::string("Rootmaker: ") + ROOTMAKER_USAGE_TEXT + "\n"},
      {{"-q"}, 2, ""},
      {{"CD", "x"}, 2, std::string("Rootmaker: ") + ROOTMAKER_USAGE_TEXT + "\n"},
      {{"CD", spaced, "app", "513"}, 0, ""},
      {{"CD", spaced, "app"}, 1,
       "Error creating web share: Warning: Name already in use. Virtual Directory not created.\n"},
      {{"CD", spaced, "app", "-q"}, 1, ""},
      {{"RA", "w3svc/1/root/none"}, 1,
       "Rootmaker: DeleteApplication: IWamAdmin->AppDelete failed: -2147024893 (0x80070003)\n"},
  };
  for (const auto& c : cases) {
    // Only names the failing row in the output; the program gets the separate arguments.
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    EXPECT_EQ(rootmaker(c.args), c.exit) << line;
    EXPECT_EQ(err(), c.err) << line;
  }
  // The path with its blank is one argument.
  std::string store = readAll(dir / "web" / "metabase.txt");
  EXPECT_NE(store.find("3001 1 2 2 \"" + spaced + "\""), std::string::npos) << store;
  // The blank is kept in the web server's configuration too, where the path gets a closing slash.
  EXPECT_NE(readAll(dir / "web" / "lighttpd.conf").find("\"/app/\" => \"" + spaced + "/\""), std::string::npos);
}

TEST_F(RootmakerProcess, WithoutALibraryPathTheLibrariesBesideTheProgramServe) {
  // Copied into a string, because the pointer from getenv may no longer be valid once the variable
  // is removed.
  std::string saved = std::getenv("VX_LIBRARY_PATH") ? std::getenv("VX_LIBRARY_PATH") : "";
  unsetenv("VX_LIBRARY_PATH");
  EXPECT_EQ(rootmaker({"CD", (dir / "app").string(), "app", "512"}), 0) << err();
  EXPECT_EQ(rootmaker({"CA", "w3svc/1/root/app", "INPROC"}), 0) << err();
  EXPECT_EQ(rootmaker({"WS", "1"}), 0) << err();
  // The checks above do not leave the test when they fail, so the variable is always put back for
  // the tests that follow.
  if (!saved.empty()) setenv("VX_LIBRARY_PATH", saved.c_str(), 1);
  // The web server's host is told the same directory.
  std::string lib = fs::canonical(fs::path(build) / "lib").string();
  // grep takes the text literally (-F) and answers 0 when it is found. The expected path is
  // canonical because the program writes the resolved directory.
  EXPECT_EQ(run({"grep", "-qF", "\"VX_LIBRARY_PATH\" => \"" + lib + "\"", (dir / "web" / "lighttpd.conf").string()}),
            0)
      << readAll(dir / "web" / "lighttpd.conf");
}

TEST_F(RootmakerProcess, ASetUpServedByTheWebServer) {
  // The product directory with the metadata schema the endpoint validates with.
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  // The closing slash is needed, as "Bin" is appended to this text directly.
  std::string productText = build + "/product/";
  // Widens byte by byte, which is right for ASCII paths only.
  std::u16string product(productText.begin(), productText.end());
  ASSERT_EQ(RegSetValueExW(key, u"VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(product.c_str()),
                           DWORD((product.size() + 1) * 2)),
            0);
  RegCloseKey(key);
  // The application name given here is what the peer's log must show at the end of the SOAP call.
  std::ofstream(dir / "app" / "Echo.wso") << "[WebService]\r\nApplication=echoapp\r\nObject=Echoer\r\n";
  std::ofstream(dir / "app" / "page.txt") << "static page";

  ASSERT_EQ(rootmaker({"CD", (dir / "app").string(), "app", "513"}), 0) << err();
  ASSERT_EQ(rootmaker({"CA", "w3svc/1/root/app", "OOP"}), 0) << err();
  ASSERT_EQ(rootmaker({"WS", "1"}), 0) << err();
  // Started after the three commands, because the server reads its configuration at start-up.
  ASSERT_EQ(run({"bash", fixture, "serve", (dir / "web").string()}), 0);

  wspeer::Script script;
  script.metadata[u"Echoer"] =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<webServiceObject xmlns=\"urn:visual-morvex:web-service-"
      u"metadata:12.0\" name=\"Echoer\" namespace=\"urn:echo\"><operation name=\"Echo\" returnType=\"string\">"
      u"<parameter name=\"text\" type=\"string\"/></operation></webServiceObject>";
  wspeer::Answer echo;
  echo.values = {wspeer::Node{u"back & forth", {}}};
  script.methods[u"Echo"] = echo;
  // Listens in the directory that VX_ENDPOINT_DIR names, and has to be ready before the first
  // request for the service.
  wspeer::Peer peer((dir / "endpoint").string(), script);
  ASSERT_TRUE(peer.Listening());

  std::string port = readAll(dir / "web" / "port");
  // The port is the first line of the file: "40123" with a line end becomes "40123".
  std::string url = "http://127.0.0.1:" + port.substr(0, port.find('\n'));
  // Each request overwrites the files for body and headers, so the body must be read before the
  // next one. curl also exits with 0 on a status such as 403, since -f is not given; the callers
  // check the status line themselves.
  auto fetch = [&](std::vector<std::string> extra, const std::string& path) {
    std::vector<std::string> args{"curl", "-sS", "--max-time", "120", "-o", (dir / "body").string(), "-D",
                                  (dir / "head").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(url + path);
    EXPECT_EQ(run(args), 0) << path;
    std::string head = readAll(dir / "head");
    return head;
  };
  // -I sends a HEAD request, so this checks status and headers without a call to the service.
  std::string head = fetch({"-I"}, "/app/Echo.wso");
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 200 OK") << head;
  EXPECT_NE(head.find("Web-Service: Visual Morvex 12.0\r\n"), std::string::npos) << head;
  head = fetch({}, "/app/page.txt");
  EXPECT_EQ(readAll(dir / "body"), "static page");

  std::ofstream(dir / "request.xml")
      << "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<Echo xmlns=\"urn:echo\"><text>back</text></Echo></soap:Body></soap:Envelope>";
  // The empty "Expect:" keeps curl from asking for a 100 Continue first, and --data-binary posts
  // the file's bytes unchanged.
  head = fetch({"-H", "Content-Type: text/xml; charset=utf-8", "-H", "Expect:", "--data-binary",
                "@" + (dir / "request.xml").string()},
               "/app/Echo.wso");
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 200 OK") << head;
  // The ampersand in the peer's answer must arrive escaped in the XML.
  EXPECT_NE(readAll(dir / "body").find("<m:EchoResult>back &amp; forth</m:EchoResult>"), std::string::npos)
      << readAll(dir / "body");
  // Waits until the peer has seen one call end before its log is read.
  ASSERT_TRUE(peer.WaitForEnds(1));
  EXPECT_EQ(peer.Log()[0].application, u"echoapp");

  // Web services removed: after a restart the same URL is refused and the
  // file's text is not shown.
  ASSERT_EQ(rootmaker({"WS", "0"}), 0) << err();
  ASSERT_EQ(run({"bash", fixture, "halt", (dir / "web").string()}), 0);
  ASSERT_EQ(run({"bash", fixture, "serve", (dir / "web").string()}), 0);
  // Tried as HEAD and as GET. The word searched for stands in Echo.wso itself, so finding it would
  // mean the file was sent as plain text.
  for (const std::vector<std::string>& method : {std::vector<std::string>{"-I"}, std::vector<std::string>{}}) {
    head = fetch(method, "/app/Echo.wso");
    EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 403 Forbidden") << head;
    EXPECT_EQ(readAll(dir / "body").find("echoapp"), std::string::npos);
  }
  // Only the service is refused; a plain file in the same directory is still served.
  head = fetch({}, "/app/page.txt");
  EXPECT_EQ(readAll(dir / "body"), "static page");
}
