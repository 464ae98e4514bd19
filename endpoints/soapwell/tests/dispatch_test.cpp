// Request dispatch through the test host: which handler a request reaches
// with which target, the answers given without a handler, and the
// extension library's exports loaded by name, with requests on eight
// threads at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "endpoints/soapwell/RequestDispatch.h"
#include "endpoints/soapwell/ResponseIo.h"
#include "endpoints/soapwell/WsoSettings.h"
#include "platform/httpext/httptesthost.h"
#include "platform/module/module.h"

namespace {

// Holds a copy of the target, as the handler is given only a reference and the checks run after
// the request has ended.
struct Reached {
  std::string handler;
  WsoRequestTarget target;
};
// Filled by the handlers on the thread that runs the request. Tests clear it before each request,
// so a size of one proves that exactly one handler was reached.
thread_local std::vector<Reached> reached;

// A handler is not told which slot it was called from, so each name gets its own instance of the
// template.
template <const char* NAME>
void record(EXTENSION_CONTROL_BLOCK*, const WsoRequestTarget& target) {
  reached.push_back({NAME, target});
}
// Named arrays, because a string literal cannot be a template argument.
constexpr char SOAP[] = "soap", POSTINV[] = "post-invocation", GETINV[] = "get-invocation", WSDL[] = "wsdl",
               WSO[] = "metadata", TEST[] = "test-page", SERVICE[] = "service-page";
// The order must follow the members of SOAP_HANDLERS_T. All entries have the same signature, so
// two swapped ones would still compile and only fail the tests.
const SOAP_HANDLERS_T RECORDING = {record<SOAP>, record<POSTINV>, record<GETINV>, record<WSDL>,
                                   record<WSO>,  record<TEST>,    record<SERVICE>};

// The test host runs a function that takes the control block alone, so these two wrappers fix the
// second argument: the recording handlers here, the dispatcher's own ones below.
DWORD dispatchRecording(EXTENSION_CONTROL_BLOCK* ecb) { return DispatchRequest(ecb, RECORDING); }
DWORD dispatchOwn(EXTENSION_CONTROL_BLOCK* ecb) { return DispatchRequest(ecb); }

// Builds a request for one service file. The extra path is appended to both the URL path and the
// physical path, while SCRIPT_NAME stays without it; that difference tells the dispatcher where
// the file ends.
HttpTestRequest orders(const std::string& method, const std::string& extra = "", const std::string& query = "") {
  HttpTestRequest r;
  r.method = method;
  r.queryString = query;
  r.pathInfo = "/app/Orders.wso" + extra;
  r.pathTranslated = "\\srv\\www\\app\\Orders.wso" + extra;
  // The host gives physical paths with backslashes, so the slashes of the extra path are turned as
  // well.
  for (char& c : r.pathTranslated)
    if (c == '/') c = '\\';
  r.variables["SCRIPT_NAME"] = "/app/Orders.wso";
  return r;
}

// The whole header block of an answer without a body: no Content-Type line, but a length of 0.
const std::string NO_TYPE_HEADERS =
    "Web-Service: Visual Morvex 12.0\r\nCache-Control: private, max-age=0\r\nContent-Length: 0\r\n\r\n";

TEST(RequestDispatch, GetQueryDecidesThePage) {
  // "WSDL" and "WSO" count only as the whole query, in any case, so "WSDL&x=1" falls back to the
  // service page. The test page needs "op=" at the very start, also in any case. Looking up the
  // value is exact, however: "OP=GetOrder" reaches the test page, but "op" is not found there.
  struct Case {
    const char* query;
    const char* handler;
    const char* op;  // the test page's operation name as the handler finds it
  } cases[] = {
      {"", SERVICE, ""},          {"WSDL", WSDL, ""},          {"wsdl", WSDL, ""},
      {"WsDl", WSDL, ""},         {"WSDL&x=1", SERVICE, ""},   {"WSO", WSO, ""},
      {"wso", WSO, ""},           {"WSO=", SERVICE, ""},       {"op=GetOrder", TEST, "GetOrder"},
      {"OP=GetOrder", TEST, ""},  {"op=", TEST, ""},           {"op", SERVICE, ""},
      {"x=1&op=Get", SERVICE, "Get"}, {"op=Get%20Order", TEST, "Get Order"},
  };
  for (const Case& c : cases) {
    reached.clear();
    HttpTestResponse resp = httpRunTestRequest(dispatchRecording, orders("GET", "", c.query));
    EXPECT_EQ(resp.result, HSE_STATUS_SUCCESS);
    // Stops the test when no handler was reached, since the lines below read the first entry.
    ASSERT_EQ(reached.size(), 1u) << c.query;
    EXPECT_EQ(reached[0].handler, c.handler) << c.query;
    EXPECT_EQ(reached[0].target.GetQueryValue("op"), c.op) << c.query;
    EXPECT_EQ(reached[0].target.ExtraPath, "") << c.query;
    EXPECT_EQ(reached[0].target.WsoPath, "\\srv\\www\\app\\Orders.wso") << c.query;
  }
}

TEST(RequestDispatch, ExtraPathIsAnInvocation) {
  struct Case {
    const char* method;
    const char* extra;
    const char* handler;
    const char* extraPath;
  } cases[] = {
      {"GET", "/GetOrder", GETINV, "GetOrder"},
      {"POST", "/GetOrder", POSTINV, "GetOrder"},
      {"POST", "", SOAP, ""},
      {"POST", "/", SOAP, ""},
      {"GET", "/", WSDL, ""},
      {"GET", "/a/b", GETINV, "a/b"},
  };
  for (const Case& c : cases) {
    reached.clear();
    // The query is "WSDL" in every row, so the rows show that an extra path goes before the query
    // on a GET and that a POST ignores it. A lone "/" is no extra path: GET then gives the WSDL
    // document and POST goes to the SOAP handler.
    httpRunTestRequest(dispatchRecording, orders(c.method, c.extra, "WSDL"));
    ASSERT_EQ(reached.size(), 1u) << c.method << c.extra;
    EXPECT_EQ(reached[0].handler, c.handler) << c.method << c.extra;
    EXPECT_EQ(reached[0].target.ExtraPath, c.extraPath) << c.method << c.extra;
    // The physical path loses the separator and the extra path.
    EXPECT_EQ(reached[0].target.WsoPath, "\\srv\\www\\app\\Orders.wso") << c.method << c.extra;
  }
}

// Plus signs must be decoded before or together with the escapes: "a+b%2Bc" gives "a b+c", while
// decoding "%2B" first would turn the real plus into a blank too. Of the two OrderId pairs the
// later value, 13, stays, and names are matched by exact case.
TEST(RequestDispatch, TargetQueryIsDecodedAndLaterPairsWin) {
  reached.clear();
  httpRunTestRequest(dispatchRecording, orders("GET", "/GetOrder", "OrderId=12&OrderId=13&n=a+b%2Bc"));
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_EQ(reached[0].target.GetQueryValue("OrderId"), "13");
  EXPECT_EQ(reached[0].target.GetQueryValue("n"), "a b+c");
  EXPECT_EQ(reached[0].target.GetQueryValue("orderid"), "");
}

TEST(RequestDispatch, TargetWithoutScriptNameOrPaths) {
  // A host without the variable or the paths: the whole path is extra, and
  // nothing is read outside the strings.
  HttpTestRequest r;
  r.method = "GET";
  // With no SCRIPT_NAME to take off the front, all of "/x" is the extra path, and the handler sees
  // "x" without its separator.
  r.pathInfo = "/x";
  r.pathTranslated = "";
  reached.clear();
  httpRunTestRequest(dispatchRecording, r);
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_EQ(reached[0].handler, GETINV);
  EXPECT_EQ(reached[0].target.ExtraPath, "x");
  EXPECT_EQ(reached[0].target.WsoPath, "");

  // The pointers are cleared after the host has filled the block. Null must read as empty text, so
  // this plain GET ends at the service page.
  CHttpTestHost host(orders("GET"));
  host.ecb()->lpszQueryString = nullptr;
  host.ecb()->lpszPathInfo = nullptr;
  host.ecb()->lpszPathTranslated = nullptr;
  reached.clear();
  host.run(dispatchRecording);
  ASSERT_EQ(reached.size(), 1u);
  EXPECT_EQ(reached[0].handler, SERVICE);
}

TEST(RequestDispatch, MethodsWithoutHandler) {
  // Methods are compared exactly: "post" and "POST " with a blank are refused like PUT. HEAD is
  // answered with 200 and the same empty header block.
  struct Case {
    const char* method;
    const char* status;
  } cases[] = {
      {"HEAD", "200 OK"},         {"PUT", "400 Bad Request"},  {"DELETE", "400 Bad Request"},
      {"OPTIONS", "400 Bad Request"}, {"post", "400 Bad Request"}, {"get", "400 Bad Request"},
      {"", "400 Bad Request"},    {"POST ", "400 Bad Request"}, {"head", "400 Bad Request"},
  };
  for (const Case& c : cases) {
    reached.clear();
    // The extra path and the query would choose a handler for a GET; here they must have no
    // effect.
    HttpTestRequest r = orders(c.method, "/GetOrder", "WSDL");
    r.body = "x=1";
    HttpTestResponse resp = httpRunTestRequest(dispatchRecording, r);
    EXPECT_TRUE(reached.empty()) << c.method;
    EXPECT_EQ(resp.result, HSE_STATUS_SUCCESS);
    // The header block must go out exactly once.
    EXPECT_EQ(resp.headerCount, 1) << c.method;
    EXPECT_EQ(resp.status, c.status) << c.method;
    EXPECT_EQ(resp.headers, NO_TYPE_HEADERS) << c.method;
    EXPECT_FALSE(resp.keepConnection) << c.method;
    EXPECT_EQ(resp.body, "") << c.method;
    // The body is refused unread, and the connection is not kept either.
    EXPECT_TRUE(resp.readsAsked.empty()) << c.method;
  }
  CHttpTestHost host(orders("GET"));
  // A null method must be refused like an unknown one, without being dereferenced.
  host.ecb()->lpszMethod = nullptr;
  HttpTestResponse resp = host.run(dispatchRecording);
  EXPECT_EQ(resp.status, "400 Bad Request");
}

TEST(RequestDispatch, HeadReadsNoFile) {
  // Runs with the dispatcher's own handlers and a file that does not exist; the 200 shows that
  // HEAD is answered before any file is looked for.
  HttpTestRequest r = orders("HEAD");
  r.pathTranslated = "\\nonexistent\\dir\\Missing.wso";
  HttpTestResponse resp = httpRunTestRequest(dispatchOwn, r);
  EXPECT_EQ(resp.status, "200 OK");
  EXPECT_EQ(resp.headers, NO_TYPE_HEADERS);
  EXPECT_EQ(resp.body, "");
}

TEST(ResponseIo, HeaderBlock) {
  // A null content type leaves its line out; the length line is written even for 0.
  EXPECT_EQ(BuildResponseHeaders(nullptr, 0), NO_TYPE_HEADERS);
  EXPECT_EQ(BuildResponseHeaders("text/xml; charset=utf-8", 1234),
            "Web-Service: Visual Morvex 12.0\r\nCache-Control: private, max-age=0\r\n"
            "Content-Type: text/xml; charset=utf-8\r\nContent-Length: 1234\r\n\r\n");
}

TEST(ResponseIo, ServerVariables) {
  HttpTestRequest r = orders("GET");
  r.variables["REMOTE_ADDR"] = "127.0.0.1";
  r.variables["EMPTY"] = "";
  // A value of 1023 characters is the longest that is returned. One character more gives empty
  // text instead of a cut value, so a caller cannot tell it from a variable that is absent.
  r.variables["LONG"] = std::string(1023, 'x');
  r.variables["TOO_LONG"] = std::string(1024, 'x');
  CHttpTestHost host(r);
  EXPECT_EQ(ReadServerVariable(host.ecb(), "REMOTE_ADDR"), "127.0.0.1");
  EXPECT_EQ(ReadServerVariable(host.ecb(), "EMPTY"), "");
  EXPECT_EQ(ReadServerVariable(host.ecb(), "ABSENT"), "");
  EXPECT_EQ(ReadServerVariable(host.ecb(), "LONG"), std::string(1023, 'x'));
  EXPECT_EQ(ReadServerVariable(host.ecb(), "TOO_LONG"), "");
  EXPECT_EQ(GetClientAddress(host.ecb()), u"127.0.0.1");
}

TEST(ResponseIo, ErrorPageClosesTheConnection) {
  CHttpTestHost host(orders("GET"));
  try {
    throw std::runtime_error("bad <thing>");
  } catch (...) {
    // The function takes no exception and reports the one being handled, so it must be called
    // inside the catch block.
    WriteErrorPage(host.ecb());
  }
  const HttpTestResponse& resp = host.response();
  EXPECT_EQ(resp.status, "500 Internal Server Error");
  EXPECT_FALSE(resp.keepConnection);
  EXPECT_NE(resp.headers.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
  // The length is that of the page after escaping and must match the body byte for byte.
  EXPECT_NE(resp.headers.find("Content-Length: " + std::to_string(resp.body.size()) + "\r\n"), std::string::npos);
  EXPECT_NE(resp.body.find("bad &lt;thing&gt;"), std::string::npos);
}

// The library as the host loads it: by plain name from the library path.
class ExtensionLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    module = platLoadModule("SOAPWELL.DLL");
    ASSERT_NE(module, nullptr) << "libsoapwell.so not found in VX_LIBRARY_PATH";
    // The casts are not checked by the compiler, so the function types must match what the library
    // exports under these names.
    getVersion = reinterpret_cast<PFN_GETEXTENSIONVERSION>(platModuleSymbol(module, "GetExtensionVersion"));
    proc = reinterpret_cast<PFN_HTTPEXTENSIONPROC>(platModuleSymbol(module, "HttpExtensionProc"));
    terminate = reinterpret_cast<PFN_TERMINATEEXTENSION>(platModuleSymbol(module, "TerminateExtension"));
    // A fatal failure here keeps the test body from running, so no test calls a null pointer.
    ASSERT_TRUE(getVersion && proc && terminate);
  }
  // The library stays loaded: its own copy of the platform keeps its
  // registry for the life of the process once a request has opened a
  // session, which an unloaded library would leave behind unreferenced.
  void* module = nullptr;
  PFN_GETEXTENSIONVERSION getVersion = nullptr;
  PFN_HTTPEXTENSIONPROC proc = nullptr;
  PFN_TERMINATEEXTENSION terminate = nullptr;
};

TEST_F(ExtensionLibrary, ExportsAndAnswers) {
  HSE_VERSION_INFO info;
  // Filled with a pattern first, so a field that the library leaves unset cannot pass by chance.
  std::memset(&info, 0x55, sizeof info);
  ASSERT_EQ(getVersion(&info), TRUE);
  // The version has 6 in its high word and 0 in its low word.
  EXPECT_EQ(info.dwExtensionVersion, 0x00060000u);
  EXPECT_STREQ(info.lpszExtensionDesc, "Visual Morvex Web Service Module");

  HttpTestResponse put = httpRunTestRequest(proc, orders("PUT"));
  EXPECT_EQ(put.result, HSE_STATUS_SUCCESS);
  EXPECT_EQ(put.status, "400 Bad Request");
  EXPECT_EQ(put.headers, NO_TYPE_HEADERS);

  // Without a ".wso" file every handler answers at once: the service page
  // misses its stylesheet setting, the others the session of an empty
  // application name, and a POST without a content type is refused.
  struct Case {
    const char* method;
    const char* extra;
    const char* query;
    const char* status;
    const char* text;
  } cases[] = {
      {"POST", "/Op", "", "415 Unsupported Media Type", ""},
      {"GET", "/Op", "", "500 Internal Server Error", "Error during Web Application Server session initialization"},
      {"GET", "", "WSDL", "500 Internal Server Error", "Error during Web Application Server session initialization"},
      {"GET", "", "WSO", "500 Internal Server Error", "Error during Web Application Server session initialization"},
      {"GET", "", "op=Op", "500 Internal Server Error", "Error during Web Application Server session initialization"},
      {"GET", "", "", "500 Internal Server Error", "Internal error: Missing ServicePageGenerator setting in .wso file"},
  };
  for (const Case& c : cases) {
    HttpTestResponse resp = httpRunTestRequest(proc, orders(c.method, c.extra, c.query));
    EXPECT_EQ(resp.status, c.status) << c.method << c.extra << c.query;
    EXPECT_FALSE(resp.keepConnection);
    EXPECT_NE(resp.body.find(c.text), std::string::npos) << c.method << c.extra << c.query << resp.body;
    // Holds for every row, as the length is compared with the body that was really sent.
    EXPECT_NE(resp.headers.find("Content-Length: " + std::to_string(resp.body.size()) + "\r\n"),
              std::string::npos);
  }
  EXPECT_EQ(terminate(HSE_TERM_MUST_UNLOAD), TRUE);
}

TEST_F(ExtensionLibrary, EightThreadsAtOnce) {
  // The web server's worker threads run requests side by side: every one
  // gets the answer it gets alone, its ".wso" file and form body read whole.
  HSE_VERSION_INFO info;
  ASSERT_EQ(getVersion(&info), TRUE);
  // A writable array, because mkdtemp replaces the six X characters in place.
  char tmpl[] = "/tmp/vxdispXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::filesystem::path dir = tmpl;
  std::ofstream(dir / "Orders.wso") << "[WebService]\r\nApplication=Shop\r\nObject=Orders\r\n";
  std::string wso = (dir / "Orders.wso").string();
  // Gives the path the backslash form in which the host hands over physical paths.
  for (char& c : wso)
    if (c == '/') c = '\\';

  struct Case {
    HttpTestRequest request;
    // The answer to the same request run before any thread starts; the threads compare theirs with
    // it.
    HttpTestResponse alone;
  };
  std::vector<Case> cases;
  // Four methods with three queries make 12 requests. Each body has 100 bytes preloaded and at
  // most 700 per client read, so a handler that reads it whole needs five reads for the other
  // 2900.
  for (const char* method : {"GET", "HEAD", "PUT", "POST"})
    for (const char* query : {"", "WSDL", "op=Get"}) {
      HttpTestRequest r = orders(method, "", query);
      r.body = std::string(3000, 'x');
      r.preloaded = 100;
      r.readSizes = {700};
      cases.push_back({r, httpRunTestRequest(proc, r)});
    }
  std::string form;
  // Each pair has an escape and a plus sign to decode: "k299=v%41+299" must give "vA 299". The "&"
  // after the last pair must not add one, so 300 pairs are expected.
  for (int i = 0; i < 300; i++) form += "k" + std::to_string(i) + "=v%41+" + std::to_string(i) + "&";

  constexpr int THREADS = 8;
  // One counter per thread, so none is shared between writers; they are read only after the joins.
  std::vector<int> faults(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      // 40 rounds of 12 requests make 480 per thread and 3840 in all.
      for (int round = 0; round < 40; round++) {
        for (const Case& c : cases) {
          HttpTestResponse r = httpRunTestRequest(proc, c.request);
          if (r.status != c.alone.status || r.headers != c.alone.headers || r.body != c.alone.body ||
              r.result != HSE_STATUS_SUCCESS)
            faults[size_t(t)]++;
        }
        // The settings and the form are read by direct calls, not through the loaded library, so
        // the copy linked into this program runs on all threads as well.
        WsoRequestTarget target;
        target.WsoPath = wso;
        WsoSettings settings = ReadWsoFile(target);
        if (settings.Application != u"Shop" || settings.Object != u"Orders") faults[size_t(t)]++;
        HttpTestRequest post = orders("POST");
        post.body = form;
        // The preloaded part grows from 0 to 39 * 37 = 1443 bytes of the 3980-byte form, and the
        // client reads go from 1 byte on the first thread to 680 on the last. The borders thus
        // fall in many different places.
        post.preloaded = size_t(round * 37);
        post.readSizes = {uint32_t(1 + t * 97)};
        CHttpTestHost host(post);
        httputils::CHttpInputStream in(host.ecb());
        NameValueMap pairs = ParseFormBody(in);
        if (pairs.size() != 300 || pairs["k299"] != "vA 299") faults[size_t(t)]++;
      }
    });
  // Must come before the counters are read and the directory is removed, as the threads use both.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, std::vector<int>(THREADS, 0));
  EXPECT_EQ(terminate(HSE_TERM_MUST_UNLOAD), TRUE);
  std::filesystem::remove_all(dir);
}

}  // namespace
