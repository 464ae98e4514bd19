// A SOAP call through the real web server: curl posts the request to
// lighttpd, whose FastCGI host runs the extension, and the scripted server
// peer answers on the host's endpoint pipe.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/wspeer/wspeer.h"

// One test drives the running server end to end. Before the first post it writes the product root
// to the registry, starts a scripted peer on the endpoint path and puts a .wso file in the
// document root, because the request depends on all three. Each post spawns curl, which leaves the
// head and body in separate files for the expectations to read. The peer's recorded steps are
// checked between the successful call and the faulting one.
extern char** environ;

namespace {
namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// Without a newline find gives npos and the whole text is returned; a file that cannot be opened
// gives an empty string. "8080\n" gives "8080".
std::string line(const fs::path& file) {
  std::string t = readAll(file);
  return t.substr(0, t.find('\n'));
}

// Runs a program from its argument vector; its exit code.
int run(std::vector<std::string> args) {
  // The pointers borrow the strings in args, which must stay unchanged until the spawn; the null
  // entry ends the vector.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  // No shell is involved, so URLs and header values need no quoting. A program that cannot be
  // started gives -1, as does one ended by a signal.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char16_t OPERATIONS[] =
    u"<operation name=\"Echo\" returnType=\"string\"><parameter name=\"text\" type=\"string\"/></operation>";
}  // namespace

TEST(SoapThroughWebServer, DocumentCallAndFault) {
  const char* build = std::getenv("VX_BUILD_DIR");
  const char* source = std::getenv("VX_SOURCE_DIR");
  ASSERT_TRUE(build && source) << "run through ctest: the webserver fixture starts the server";
  fs::path state = fs::path(build) / "webserver";
  fs::path server = line(state / "server");
  std::string port = line(state / "port");
  fs::path docroot = line(state / "docroot");
  // With an empty path, server / "product" would be relative and the files below would land in the
  // current directory.
  ASSERT_FALSE(server.empty());

  // The host's product directory, with the metadata schema.
  fs::path product = server / "product";
  fs::create_directories(product / "Lib");
  // The target outlives a run, and without overwrite_existing copy_file would fail on the second
  // one.
  fs::copy_file(fs::path(source) / "endpoints/soapwell/Lib/WebServiceMetaData.xsd", product / "Lib/WebServiceMetaData.xsd",
                fs::copy_options::overwrite_existing);
  setenv("VX_REGISTRY_DIR", (server / "registry").c_str(), 1);
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  std::string rootText = product.string() + "/";
  std::u16string root(rootText.begin(), rootText.end());
  // The registry counts bytes and wants the ending NUL included: "/p/" is 3 units, so (3 + 1) * 2
  // = 8.
  ASSERT_EQ(RegSetValueExW(key, u"VMXRootDir", 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                           DWORD((root.size() + 1) * 2)),
            0);
  RegCloseKey(key);

  wspeer::Script script;
  script.metadata[u"Echoer"] =
      u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<webServiceObject xmlns=\"urn:visual-morvex:web-service-"
      u"metadata:12.0\" name=\"Echoer\" namespace=\"urn:echo\">" +
      std::u16string(OPERATIONS) + u"</webServiceObject>";
  wspeer::Answer echo;
  // The value is given unescaped; the answer below must carry its ampersand as &amp;.
  echo.values = {wspeer::Node{u"back & forth", {}}};
  script.methods[u"Echo"] = echo;
  wspeer::Peer peer((server / "endpoint").string(), script);
  ASSERT_TRUE(peer.Listening());

  // The process id keeps runs that share the document root from using the same file.
  std::string name = "Echo-" + std::to_string(getpid()) + ".wso";
  // The temporary stream closes at the end of the statement, so the file is complete before curl
  // asks for it.
  std::ofstream(docroot / name) << "[WebService]\r\nApplication=echoapp\r\nObject=Echoer\r\n";
  char tmpl[] = "/tmp/vxsoapcallXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  fs::path tmp = tmpl;
  std::ofstream(tmp / "request.xml")
      << "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
         "<Echo xmlns=\"urn:echo\"><text>back</text></Echo></soap:Body></soap:Envelope>";
  std::string url = "http://127.0.0.1:" + port + "/" + name;
  // Gives curl's exit code, which is 0 for an HTTP 500 too because --fail is not passed; the
  // status has to be read from the head file. The empty "Expect:" stops curl from asking for an
  // interim 100 response, whose head would come first in that file. request.xml is read anew at
  // each call, so rewriting it changes the next request.
  auto post = [&](const std::string& out) {
    return run({"curl", "-sS", "--max-time", "120", "-o", (tmp / out).string(), "-D", (tmp / (out + ".head")).string(),
                "-H", "Content-Type: text/xml; charset=utf-8", "-H", "Expect:", "--data-binary",
                "@" + (tmp / "request.xml").string(), url});
  };
  ASSERT_EQ(post("answer.xml"), 0);
  std::string head = readAll(tmp / "answer.xml.head");
  std::string body = readAll(tmp / "answer.xml");
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "HTTP/1.1 200 OK") << head << body;
  EXPECT_NE(body.find("<m:EchoResult>back &amp; forth</m:EchoResult>"), std::string::npos) << body;
  EXPECT_EQ(run({"xmllint", "--noout", (tmp / "answer.xml").string()}), 0);
  // Wait for the session's end before comparing, since curl may return before the peer has
  // recorded its last steps.
  ASSERT_TRUE(peer.WaitForEnds(1));
  EXPECT_EQ(peer.Steps(), (std::vector<std::string>{"open", "attach", "call:get_WebServiceMetaData", "call:Echo",
                                                    "detach", "end"}));
  EXPECT_EQ(peer.Log()[0].clientAddress, u"127.0.0.1");

  // A request of another operation is one well-formed fault.
  std::ofstream(tmp / "request.xml") << "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                        "<soap:Body><Gone xmlns=\"urn:echo\"/></soap:Body></soap:Envelope>";
  ASSERT_EQ(post("fault.xml"), 0);
  std::string faultHead = readAll(tmp / "fault.xml.head");
  EXPECT_EQ(faultHead.substr(0, faultHead.find("\r\n")), "HTTP/1.1 500 Internal Server Error");
  // The search text includes the line break, so a longer header value would not match.
  EXPECT_NE(faultHead.find("Connection: close\r\n"), std::string::npos) << faultHead;
  EXPECT_NE(faultHead.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos) << faultHead;
  EXPECT_NE(readAll(tmp / "fault.xml").find("<faultcode>soap:Server</faultcode>"), std::string::npos);
  EXPECT_EQ(run({"xmllint", "--noout", (tmp / "fault.xml").string()}), 0);

  // The document root belongs to the fixture and stays in use, so this test's file is taken out
  // again.
  fs::remove(docroot / name);
  fs::remove_all(tmp);
  unsetenv("VX_REGISTRY_DIR");
}
