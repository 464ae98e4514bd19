// The web service's pages and plain invocations through the real web
// server, and its WSDL read by a real SOAP client: a lighttpd of this test's
// own (tests/support/webserver) runs soapwell-fcgi with the build's product
// directory, the scripted server peer answers on the host's endpoint pipe,
// zeep (zeep_client.py beside this file) and curl are the clients.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tests/support/wspeer/wspeer.h"

// Each test gets a fresh web server in its own temporary directory, started and stopped by the
// fixture through a script. The test then opens a peer with the shared script of answers on that
// server's endpoint and sends requests through a spawned client. Results are checked from both
// ends: the text the client received, and the parameters the peer logged for each method. The
// server must be up before its state files are read, and the peer must be listening before a
// client runs.
extern char** environ;

namespace {
namespace fs = std::filesystem;
using wspeer::Node;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// A missing file reads as an empty string, and text without a newline is returned whole.
std::string line(const fs::path& file) {
  std::string t = readAll(file);
  return t.substr(0, t.find('\n'));
}

// Runs a program from its argument vector with its output in `out`; its
// exit code.
int run(std::vector<std::string> args, const fs::path& out = "/dev/null") {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Redirects only the child's standard output; its error output still goes to the test's own.
  // O_TRUNC lets successive runs share one file, each replacing the last answer.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  // Released before the result is looked at, so a failed start frees it too.
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Covers the shapes the clients must handle: a structure holding an array of another structure, a
// by-reference parameter beside a return value, and an operation without parameters. No
// soapBodyStyle is given here, while the service below sets "rpc".
const char16_t DOCUMENT_SERVICE[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<webServiceObject xmlns=\"urn:visual-morvex:web-service-"
    u"metadata:12.0\" name=\"Orders\" namespace=\"urn:orders\">"
    u"<struct name=\"Line\"><member name=\"sku\" type=\"string\"/><member name=\"qty\" type=\"integer\"/></struct>"
    u"<struct name=\"Order\"><member name=\"id\" type=\"integer\"/>"
    u"<member name=\"lines\" typeRef=\"Line\" arrayDimCount=\"1\"/></struct>"
    u"<operation name=\"Greet\" returnType=\"string\"><parameter name=\"name\" type=\"string\"/>"
    u"<parameter name=\"times\" type=\"integer\"/></operation>"
    u"<operation name=\"GetOrder\" returnTypeRef=\"Order\"><parameter name=\"OrderId\" type=\"integer\"/></operation>"
    u"<operation name=\"Sum\" returnType=\"integer\"><parameter name=\"a\" type=\"integer\"/>"
    u"<parameter name=\"Total\" type=\"number\" byref=\"true\"/></operation>"
    u"<operation name=\"Fail\" returnType=\"string\"/></webServiceObject>";
const char16_t RPC_SERVICE[] =
    u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<webServiceObject xmlns=\"urn:visual-morvex:web-service-"
    u"metadata:12.0\" name=\"Echoer\" namespace=\"urn:echo\" soapBodyStyle=\"rpc\">"
    u"<operation name=\"Echo\" returnType=\"string\"><parameter name=\"text\" type=\"string\"/></operation>"
    u"</webServiceObject>";

// Builds a successful answer. The return value comes first and by-reference values follow, as the
// two nodes for Sum show.
wspeer::Answer values(std::vector<Node> v) {
  wspeer::Answer a;
  a.values = std::move(v);
  return a;
}

class ThroughWebServer : public ::testing::Test {
 protected:
  fs::path tmp, state, server, docroot;
  std::string port;
  std::string build, source;

  void SetUp() override {
    const char* b = std::getenv("VX_BUILD_DIR");
    const char* s = std::getenv("VX_SOURCE_DIR");
    // A failed assertion here skips the test body, but TearDown still runs, which is why it checks
    // for empty paths. The check also keeps null pointers out of the string assignments below.
    ASSERT_TRUE(b && s) << "run through ctest";
    build = b;
    source = s;
    char tmpl[] = "/tmp/vxzeepXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Assigned only once the directory exists, so TearDown cannot be handed the unfilled template.
    tmp = tmpl;
    state = tmp / "state";
    // run waits for the script to exit, so the state files are read only after a successful start.
    ASSERT_EQ(run({"bash", source + "/tests/support/webserver", "start", state.string(), build}), 0);
    server = line(state / "server");
    port = line(state / "port");
    docroot = line(state / "docroot");
    // The host's product directory is the build's product tree.
    setenv("VX_REGISTRY_DIR", (server / "registry").c_str(), 1);
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    std::string rootText = (fs::path(build) / "product").string() + "/";
    std::u16string root(rootText.begin(), rootText.end());
    // The size is in bytes and includes the ending NUL, hence one more unit than the text, times
    // two.
    ASSERT_EQ(RegSetValueExW(key, u"VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                             DWORD((root.size() + 1) * 2)),
              0);
    RegCloseKey(key);
    // Orders.wso names a generator for each of the service page, the test page and the WSDL, all
    // of which are requested below. Echo.wso names just the WSDL one.
    std::ofstream(docroot / "Orders.wso") << "[WebService]\r\nApplication=orders\r\nObject=Orders\r\n"
                                             "ServicePageGenerator=ServicePage.xsl\r\nTestPageGenerator=TestPage.xsl"
                                             "\r\nWSDLGenerator=WSDL.xsl\r\n";
    std::ofstream(docroot / "Echo.wso") << "[WebService]\r\nApplication=echo\r\nObject=Echoer\r\n"
                                           "WSDLGenerator=WSDL.xsl\r\n";
  }
  // The server is stopped before tmp is removed, because its state directory lies inside it.
  void TearDown() override {
    unsetenv("VX_REGISTRY_DIR");
    if (!state.empty()) run({"bash", source + "/tests/support/webserver", "stop", state.string()});
    if (!tmp.empty()) fs::remove_all(tmp);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + port + path; }

  static wspeer::Script script() {
    wspeer::Script s;
    s.metadata[u"Orders"] = DOCUMENT_SERVICE;
    s.metadata[u"Echoer"] = RPC_SERVICE;
    // Holds a non-ASCII letter and markup characters, so encoding and escaping are both exercised
    // on the way to the client.
    s.methods[u"Greet"] = values({Node{u"Hello J\u00fcrgen & <Co>", {}}});
    // A structure is a node with empty text whose items are its members in declared order. Here id
    // is "12", and lines is an array node holding the two Line nodes (A, 2) and (B, 3).
    s.methods[u"GetOrder"] = values({Node{u"", {Node{u"12", {}}, Node{u"", {Node{u"", {Node{u"A", {}}, Node{u"2", {}}}},
                                                                       Node{u"", {Node{u"B", {}}, Node{u"3", {}}}}}}}}});
    // 5 is the return value and 7.5 the new value of the by-reference Total.
    s.methods[u"Sum"] = values({Node{u"5", {}}, Node{u"7.5", {}}});
    s.methods[u"Echo"] = values({Node{u"echo: hi there", {}}});
    wspeer::Answer fail;
    fail.fail = true;
    fail.failText = u"No orders today";
    s.methods[u"Fail"] = fail;
    return s;
  }
};

// The parameters of every call of `method` in the log, in order.
std::vector<std::vector<std::u16string>> calls(wspeer::Peer& peer, const std::u16string& method) {
  // Gives one inner list per call, so comparing the result also checks how often the method ran; a
  // method that was not called gives an empty list.
  std::vector<std::vector<std::u16string>> all;
  for (const wspeer::Record& r : peer.Log())
    if (r.id == 20 && r.call.text == method) {
      std::vector<std::u16string> texts;
      // Takes the text of the top-level parameters only; items nested in a parameter are not
      // looked at.
      for (const Node& n : r.call.items) texts.push_back(n.text);
      all.push_back(texts);
    }
  return all;
}
}  // namespace

TEST_F(ThroughWebServer, ZeepReadsTheWsdlAndCalls) {
  wspeer::Peer peer((server / "endpoint").string(), script());
  ASSERT_TRUE(peer.Listening());
  fs::path out = tmp / "zeep.txt";
  int code = run({"/usr/bin/python3", source + "/endpoints/soaphost/tests/zeep_client.py", url("/Orders.wso"),
                  url("/Echo.wso")},
                 out);
  std::string text = readAll(out);
  // The errorlog state file holds the path of the log, so its first line is read and then the file
  // it names.
  ASSERT_EQ(code, 0) << text << readAll(line(state / "errorlog"));
  EXPECT_EQ(text,
            "Greet Hello J\u00fcrgen & <Co>\n"
            "GetOrder 12 [('A', 2), ('B', 3)]\n"
            "Sum 5 7.5\n"
            "Fail soap:Server Error processing request: No orders today\n"
            "Echo echo: hi there\n");
  // The markup characters arrive unescaped at the peer, and the integer arrives as text.
  EXPECT_EQ(calls(peer, u"Greet"), (std::vector<std::vector<std::u16string>>{{u"J\u00fcrgen & <Co>", u"3"}}));
  EXPECT_EQ(calls(peer, u"GetOrder"), (std::vector<std::vector<std::u16string>>{{u"12"}}));
  // The by-reference parameter travels both ways: 2.5 goes in here, and 7.5 comes back in the
  // output above.
  EXPECT_EQ(calls(peer, u"Sum"), (std::vector<std::vector<std::u16string>>{{u"1", u"2.5"}}));
  EXPECT_EQ(calls(peer, u"Echo"), (std::vector<std::vector<std::u16string>>{{u"hi there"}}));
}

TEST_F(ThroughWebServer, PagesAndPlainCallsWithCurl) {
  wspeer::Peer peer((server / "endpoint").string(), script());
  ASSERT_TRUE(peer.Listening());
  fs::path out = tmp / "answer.txt";
  // Uses EXPECT because a fatal assertion cannot be used in a lambda that returns a value. With -i
  // the head and body land in one file, so a single string serves both kinds of check.
  auto get = [&](const std::string& path) {
    EXPECT_EQ(run({"curl", "-sS", "-i", "--max-time", "120", url(path)}, out), 0) << path;
    return readAll(out);
  };
  std::string page = get("/Orders.wso");
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(page.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << page;
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"/Orders.wso?op=GetOrder\">GetOrder</a>"), std::string::npos) << page;
  EXPECT_NE(page.find("<p>Address: http://127.0.0.1:" + port + "/Orders.wso</p>"), std::string::npos) << page;

  std::string testPage = get("/Orders.wso?op=Greet");
  EXPECT_NE(testPage.find("<form method=\"POST\" action=\"/Orders.wso/Greet\""), std::string::npos) << testPage;

  // The WSDL is well-formed.
  ASSERT_EQ(run({"curl", "-sS", "--max-time", "120", "-o", (tmp / "orders.wsdl").string(), url("/Orders.wso?wsdl")}),
            0);
  EXPECT_EQ(run({"xmllint", "--noout", (tmp / "orders.wsdl").string()}), 0);

  // OrderId is given twice on purpose: the log check at the end expects 13, so the last one wins.
  // The answer still shows id 12, because the peer returns its scripted order whatever the
  // parameter.
  std::string plain = get("/Orders.wso/GetOrder?OrderId=12&OrderId=13");
  EXPECT_EQ(plain.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << plain;
  // The pattern begins with the empty line that ends the head, so the XML declaration must be the
  // very first thing in the body.
  EXPECT_NE(plain.find("\r\n\r\n<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Order>\r\n  <id>12</id>"),
            std::string::npos)
      << plain;
  // The form the test page shows, posted as a browser posts it.
  ASSERT_EQ(run({"curl", "-sS", "-i", "--max-time", "120", "-H", "Expect:", "--data", "name=Ann&times=2",
                 url("/Orders.wso/Greet")},
                out),
            0);
  std::string posted = readAll(out);
  EXPECT_NE(posted.find("<string>Hello J\u00fcrgen &amp; &lt;Co&gt;</string>"), std::string::npos) << posted;
  // The same form with a charset parameter on its content type is refused with 415.
  ASSERT_EQ(run({"curl", "-sS", "-i", "--max-time", "120", "-H", "Expect:", "-H",
                 "Content-Type: application/x-www-form-urlencoded; charset=utf-8", "--data", "name=Ann&times=2",
                 url("/Orders.wso/Greet")},
                out),
            0);
  EXPECT_EQ(readAll(out).rfind("HTTP/1.1 415 Unsupported Media Type\r\n", 0), 0u) << readAll(out);
  EXPECT_EQ(calls(peer, u"GetOrder"), (std::vector<std::vector<std::u16string>>{{u"13"}}));
  // A single entry shows that neither the test page nor the refused post led to a call of Greet.
  EXPECT_EQ(calls(peer, u"Greet"), (std::vector<std::vector<std::u16string>>{{u"Ann", u"2"}}));
}
