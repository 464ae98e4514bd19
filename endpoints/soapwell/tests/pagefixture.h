// The GET and form requests of a ".wso" URL through the extension's
// dispatch, against the scripted server: the product directory is the
// build's product tree (its Lib holds the stylesheets and the schema), and
// the ".wso" file lies in a temporary directory beside whatever stylesheets
// a test puts there.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "endpoints/soapwell/RequestDispatch.h"
#include "endpoints/soapwell/tests/soapfixture.h"
#include "endpoints/soapwell/tests/wspeerfixture.h"
#include "platform/httpext/httptesthost.h"

namespace soaptest {

inline std::filesystem::path productDir() {
  const char* b = std::getenv("VX_BUILD_DIR");
  return std::filesystem::path(b ? b : "build") / "product";
}

// A document-style order service: a string and an int in, a struct with a
// nested array out, a by-reference parameter, an XML result.
inline const std::u16string ORDER_OPERATIONS =
    u"<struct name=\"Line\"><member name=\"sku\" type=\"string\"/><member name=\"qty\" type=\"integer\"/></struct>"
    u"<struct name=\"Order\"><member name=\"id\" type=\"integer\"/>"
    u"<member name=\"lines\" typeRef=\"Line\" arrayDimCount=\"1\"/></struct>"
    u"<operation name=\"Greet\" returnType=\"string\"><parameter name=\"name\" type=\"string\"/>"
    u"<parameter name=\"times\" type=\"integer\"/></operation>"
    u"<operation name=\"GetOrder\" returnTypeRef=\"Order\"><parameter name=\"OrderId\" type=\"integer\"/></operation>"
    u"<operation name=\"Count\" returnType=\"integer\"/>"
    u"<operation name=\"Sum\" returnType=\"integer\"><parameter name=\"a\" type=\"integer\"/>"
    u"<parameter name=\"Total\" type=\"number\" byref=\"true\"/></operation>"
    u"<operation name=\"Raw\" returnType=\"xml\"/>"
    u"<operation name=\"Fail\" returnType=\"string\"/>";

class PageFixture : public PeerFixture {
 protected:
  std::filesystem::path wso;

  void SetUp() override {
    PeerFixture::SetUp();
    ASSERT_TRUE(std::filesystem::exists(productDir() / "Lib" / "ServicePage.xsl")) << productDir();
    setRootValue(REG_SZ, widen(productDir().string() + "/"));
    wso = top / "Orders.wso";
    WriteWso("ServicePage.xsl", "TestPage.xsl", "WSDL.xsl");
  }
  void WriteWso(const std::string& service, const std::string& test, const std::string& wsdl) {
    std::ofstream(wso, std::ios::trunc) << "[WebService]\r\nApplication=orders\r\nObject=Orders\r\n"
                                        << "ServicePageGenerator=" << service << "\r\nTestPageGenerator=" << test
                                        << "\r\nWSDLGenerator=" << wsdl << "\r\n";
  }
  void Start(wspeer::Script script = {}, const std::u16string& attributes =
                                             u"name=\"Orders\" namespace=\"urn:orders\"") {
    if (!script.metadata.count(u"Orders")) script.metadata[u"Orders"] = metadata(ORDER_OPERATIONS, attributes);
    StartPeer(std::move(script));
  }
  HttpTestRequest Request(const std::string& method, const std::string& extra, const std::string& query) {
    HttpTestRequest r;
    r.method = method;
    r.queryString = query;
    r.pathInfo = "/app/Orders.wso" + extra;
    r.pathTranslated = wso.string() + extra;
    r.variables["SCRIPT_NAME"] = "/app/Orders.wso";
    r.variables["REMOTE_ADDR"] = "192.0.2.9";
    r.variables["SERVER_NAME"] = "shop.example";
    r.variables["SERVER_PORT"] = "80";
    r.variables["HTTP_HOST"] = "shop.example";
    return r;
  }
  static DWORD Dispatch(EXTENSION_CONTROL_BLOCK* ecb) { return DispatchRequest(ecb); }
  HttpTestResponse Get(const std::string& query, const std::string& extra = "") {
    return httpRunTestRequest(Dispatch, Request("GET", extra, query));
  }
  // The error page's text (between "<b>" and "</b>"), checked as a
  // complete 500 answer.
  static std::string PageText(const HttpTestResponse& resp) {
    EXPECT_EQ(resp.status, "500 Internal Server Error");
    EXPECT_FALSE(resp.keepConnection);
    EXPECT_NE(resp.headers.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    size_t a = resp.body.find("<b>"), b = resp.body.find("</b>");
    if (a == std::string::npos || b == std::string::npos) return {};
    return resp.body.substr(a + 3, b - a - 3);
  }
};
}  // namespace soaptest
