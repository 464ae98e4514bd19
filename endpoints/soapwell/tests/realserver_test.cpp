// SOAP calls through the real server: halyardserver started as a process,
// the web application's program webchild answering every call of its
// web-service object with its one scripted reply (the metadata document, so
// the operation's string result is that document's text).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "endpoints/soapwell/RequestDispatch.h"
#include "endpoints/soapwell/tests/soapfixture.h"
#include "platform/com/comclass.h"
#include "platform/eventlog/eventlog.h"
#include <iostream>
#include "platform/httpext/httptesthost.h"
#include "platform/module/module.h"
#include "platform/registry/registry.h"
#include "tests/support/serversandbox.h"

namespace {
namespace fs = std::filesystem;
// Base key below HKEY_LOCAL_MACHINE. SetUp writes the time-outs directly into it, and Application
// appends "\Web Applications\shop" to reach the settings of its one application.
const std::u16string SERVER_KEY = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";

// Without VX_BUILD_DIR the result is the relative path "build", so the test then depends on the
// directory it is started from.
std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}

// Each byte of the text becomes one UTF-16 unit with no UTF-8 decoding, so only ASCII paths and
// values arrive unchanged. An ASSERT in here returns from this helper alone; the calling test runs
// on.
void setText(const std::u16string& path, const char16_t* name, const std::string& text) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  std::u16string t(text.begin(), text.end());
  // The size is in bytes and includes the terminating null: "ab" is written as (2 + 1) * 2 = 6
  // bytes.
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(t.c_str()), DWORD((t.size() + 1) * 2)),
            0);
  RegCloseKey(k);
}
void setNumber(const std::u16string& path, const char16_t* name, DWORD value) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), 0);
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4), 0);
  RegCloseKey(k);
}

DWORD dispatch(EXTENSION_CONTROL_BLOCK* ecb) { return DispatchRequest(ecb); }

// The temporary stream closes at the end of its statement, so answer.xml is complete before
// xmllint opens it. A call overwrites the file of the one before. The result is false for
// malformed XML and equally when xmllint cannot be run, and its messages are discarded, which is
// why callers print the body.
bool wellFormed(const std::string& xml, const fs::path& dir) {
  std::ofstream(dir / "answer.xml", std::ios::binary) << xml;
  const char* xmllint = std::getenv("VX_XMLLINT");
  std::string command =
      std::string(xmllint ? xmllint : "xmllint") + " --noout '" + (dir / "answer.xml").string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Fixture for one sandboxed server. SetUp prepares files, registry and the registered library but
// starts nothing. A test first calls Application, then StartServer, and only then sends requests,
// so that the server finds its application configured.
class RealServer : public ::testing::Test {
 protected:
  fs::path dir;
  // Stays -1 until startServer fills it in; DocumentAndRpcCalls uses that to start the server once
  // for several cases.
  pid_t pid = -1;
  void* library = nullptr;

  void SetUp() override {
    // This comes first because the later paths, including the product root put into the registry,
    // are built from dir.
    dir = serversandbox::make("vxsoapserver", buildDir() + "/lib");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "product" / "Lib");
    // The schema goes into the Lib directory below the product root, and the root value set next
    // names that same directory with a closing slash.
    fs::copy_file(soaptest::schemaSource(), dir / "product" / "Lib" / "WebServiceMetaData.xsd");
    soaptest::setRootValue(REG_SZ, soaptest::widen((dir / "product").string() + "/"));
    setNumber(SERVER_KEY, u"TransactionTimeout", 15000);
    setNumber(SERVER_KEY, u"MessageTimeout", 15000);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    // The export is looked up by name, and the assertion tests the pointer before calling through
    // it, so a library without the symbol fails here instead of crashing.
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
  }
  // GoogleTest runs this even after a fatal failure in SetUp, hence the test of library for null.
  // The server is stopped before its directory is removed.
  void TearDown() override {
    serversandbox::killServer(&pid);
    if (library) platFreeModule(library);
    CoUninitialize();
    serversandbox::remove(dir);
  }
  // Describes the application in three places: the script with its single reply rule, the registry
  // values that name the program, and the .wso file that links the URL to the application. The
  // files are truncated on opening, so a second call replaces the reply while the server keeps
  // running.
  void Application(const std::string& metadata) {
    std::ofstream(dir / "shop.script") << "MXFunc reply " << metadata << "\n";
    std::u16string key = SERVER_KEY + u"\\Web Applications\\shop";
    setText(key, u"ProgramPath", buildDir() + "/bin/webchild");
    // The program gets two parameters separated by a space, the script to follow and the log to
    // write; the tests read that log to see which calls arrived.
    setText(key, u"ProgramParameters", (dir / "shop.script").string() + " " + (dir / "shop.log").string());
    std::ofstream(dir / "Shop.wso") << "[WebService]\nApplication=shop\nObject=Shop\n";
  }
  void StartServer() {
    if (!serversandbox::startServer(buildDir() + "/bin", dir, 30, &pid)) FAIL() << "no endpoint socket";
  }
  // The request enters DispatchRequest inside the test process through the test host, without a
  // web server or a network connection. Only the part behind the dispatch is a separate process.
  HttpTestResponse Post(const std::string& body) {
    HttpTestRequest r;
    r.method = "POST";
    r.pathInfo = "/Shop.wso";
    r.pathTranslated = (dir / "Shop.wso").string();
    r.variables["SCRIPT_NAME"] = "/Shop.wso";
    r.variables["REMOTE_ADDR"] = "127.0.0.1";
    r.contentType = "text/xml; charset=utf-8";
    r.body = body;
    return httpRunTestRequest(dispatch, r);
  }
};

// Sent unchanged for both body styles. Its namespace urn:shop and operation Echo match
// metadataLine, and the argument "hi" is what the log is searched for later.
const char REQUEST[] =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<Echo xmlns=\"urn:shop\"><text>hi</text></Echo></soap:Body></soap:Envelope>";

// The document has no line breaks because Application writes it as one line of the script. The
// style is pasted directly behind the namespace attribute, so a non-empty one must bring its own
// leading space.
std::string metadataLine(const char* style) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?><webServiceObject xmlns=\"") +
         "urn:visual-morvex:web-service-metadata:12.0\" name=\"Shop\" namespace=\"urn:shop\"" + style +
         "><operation name=\"Echo\" returnType=\"string\"><parameter name=\"text\" type=\"string\"/></operation>"
         "</webServiceObject>";
}
}  // namespace

TEST_F(RealServer, DocumentAndRpcCalls) {
  struct Case {
    // The operation's string is the metadata document itself, so the result must begin with an
    // escaped "<?xml". Document style puts the result element under the prefix m; rpc style leaves
    // it unprefixed and adds an xsi:type.
    const char* style;
    const char* result;
  } cases[] = {{"", "<m:EchoResult>&lt;?xml"}, {" soapBodyStyle=\"rpc\"", "<EchoResult xsi:type=\"xsd:string\">&lt;?xml"}};
  for (const Case& c : cases) {
    Application(metadataLine(c.style));
    // Only the first pass starts the server. The second one has just rewritten the script below a
    // running server and still expects the rpc form, so the new metadata must take effect without
    // a restart.
    if (pid < 0) StartServer();
    HttpTestResponse resp = Post(REQUEST);
    EXPECT_EQ(resp.status, "200 OK") << resp.body;
    EXPECT_NE(resp.body.find(c.result), std::string::npos) << resp.body;
    EXPECT_TRUE(wellFormed(resp.body, dir)) << resp.body;
  }
  std::ifstream log(dir / "shop.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // The server's event log goes to stderr only if a check above has already failed; the two log
  // checks below come too late to trigger it.
  if (HasFailure()) {
    std::vector<PLAT_EVENT_RECORD_T> events;
    platEventLogRead("Visual Morvex 12.0 Web Application Server", &events);
    for (const auto& e : events) std::cerr << e.eventId << " " << e.text << "\n";
  }
  EXPECT_NE(text.find("MXFunc|Shop|get_WebServiceMetaData"), std::string::npos) << text;
  EXPECT_NE(text.find("MXFunc|Shop|Echo,hi"), std::string::npos) << text;
}

TEST_F(RealServer, WsdlAndPlainCall) {
  // The WSDL from the program's metadata and a plain GET of the operation.
  Application(metadataLine(""));
  // Opened for appending, so the generator line joins the [WebService] section that Application
  // wrote. In the other order Application would truncate it away.
  std::ofstream(dir / "Shop.wso", std::ios::app) << "WSDLGenerator=WSDL.xsl\n";
  const char* b = std::getenv("VX_BUILD_DIR");
  fs::copy_file(fs::path(b ? b : "build") / "product" / "Lib" / "WSDL.xsl", dir / "product" / "Lib" / "WSDL.xsl");
  StartServer();
  // The extra path is added to both the URL path and the translated file path, while SCRIPT_NAME
  // stays at the .wso file. An operation is thus named by what follows the file, as in
  // "/Shop.wso/Echo".
  auto get = [&](const std::string& extra, const std::string& query) {
    HttpTestRequest r;
    r.pathInfo = "/Shop.wso" + extra;
    r.pathTranslated = (dir / "Shop.wso").string() + extra;
    r.queryString = query;
    r.variables["SCRIPT_NAME"] = "/Shop.wso";
    r.variables["REMOTE_ADDR"] = "127.0.0.1";
    r.variables["SERVER_NAME"] = "localhost";
    r.variables["SERVER_PORT"] = "8080";
    return httpRunTestRequest(dispatch, r);
  };
  HttpTestResponse wsdl = get("", "WSDL");
  EXPECT_EQ(wsdl.status, "200 OK") << wsdl.body;
  EXPECT_NE(wsdl.body.find("<soap:address location=\"http://localhost:8080/Shop.wso\"/>"), std::string::npos)
      << wsdl.body;
  EXPECT_TRUE(wellFormed(wsdl.body, dir));
  HttpTestResponse call = get("/Echo", "text=hi");
  EXPECT_EQ(call.status, "200 OK") << call.body;
  // With a start position of 0, rfind can only match at the beginning, so this checks a prefix and
  // leaves the rest of the document open.
  EXPECT_EQ(call.body.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<string>&lt;?xml", 0), 0u) << call.body;
  std::ifstream log(dir / "shop.log");
  std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // The query text=hi must reach the program as the same logged call that a SOAP request produces.
  EXPECT_NE(text.find("MXFunc|Shop|Echo,hi"), std::string::npos) << text;
}
