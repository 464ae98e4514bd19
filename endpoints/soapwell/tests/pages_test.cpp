// The service page, test page, WSDL and metadata document through the
// extension's dispatch: which page a query gives, where stylesheets are
// found, the qualified URL, parameters that arrive only as text, failing
// metadata and stylesheets, and stylesheets that try to write or to reach
// the network.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/ErrorPage.h"
#include "endpoints/soapwell/SoapResponse.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "endpoints/soapwell/tests/pagefixture.h"

namespace {
namespace fs = std::filesystem;
using soaptest::PageFixture;

// Drives the extension with in-process GET requests and judges the answers by status, headers and
// body. A test first calls Start, since the pages are made from metadata that the scripted peer
// supplies, then puts stylesheets beside the ".wso" file and names them through WriteWso before it
// sends a request. An error answer goes through PageText, which also checks that it is a complete
// 500 page. Where the output itself must be judged independently, xmllint and xsltproc run on
// files saved in the temporary directory. The last tests compare answers across threads and count
// connections on a loopback port.
const char HTML[] = "text/html; charset=utf-8";
const char XML[] = "text/xml; charset=utf-8";
// Opens with the quote that closes the file name, so an expected message is INTERNAL + "Unable to
// find/open '" + name + this. An empty name gives two quotes side by side.
const std::string NOT_FOUND_TAIL =
    "' for processing. Verify the corresponding setting in the .wso file, and verify that the file exists.";
// Compared as a prefix of the page's text with rfind(..., 0) == 0, so anything the page put in
// front of it would fail the tests.
const std::string INTERNAL = "Application error occurred during processing.Technical details for the site "
                             "administrator: Internal error: ";

// Matches the header up to its line end, so a type with a further parameter after the charset does
// not pass.
bool hasType(const HttpTestResponse& r, const char* type) {
  return r.headers.find(std::string("Content-Type: ") + type + "\r\n") != std::string::npos;
}

// Gives the raw status of std::system, which is not the exit code itself, so callers compare it
// with 0 only. The command goes through the shell, which is why callers put paths in single
// quotes.
int runCommand(const std::string& command) { return std::system(command.c_str()); }

// The fallback serves only when the variable is unset, and the shell then looks it up on the PATH.
// A variable set to an empty text is returned as it is.
std::string tool(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  return v ? v : fallback;
}

class Pages : public PageFixture {};

TEST_F(Pages, QueryChoosesThePage) {
  Start();
  // "wsdl" works in lower case, but "WSDL&x=1" falls back to the service page, so the keyword has
  // to be the whole query. "OP=" still selects the test page, yet its heading stays empty: the
  // operation's name is taken only from a lower-case "op".
  struct Case {
    const char* query;
    const char* type;
    const char* contains;
  } cases[] = {
      {"", HTML, "<a href=\"/app/Orders.wso?op=GetOrder\">GetOrder</a>"},
      {"wsdl", XML, "<wsdl:definitions"},
      {"WSDL&x=1", HTML, "<a href=\"/app/Orders.wso?WSDL\">"},
      {"op=GetOrder", HTML, "<form method=\"POST\" action=\"/app/Orders.wso/GetOrder\""},
      {"OP=GetOrder", HTML, "<h2></h2>"},
      {"op=Get%22x", HTML, "<h2>Get\"x</h2>"},
      {"op=%3Cb%3Ex%3C/b%3E", HTML, "<h2>&lt;b&gt;x&lt;/b&gt;</h2>"},
  };
  // Goes up by one for each request, so that after the third case, for example, the peer must have
  // seen three sessions end. A request that left its session open would stop the test here.
  size_t ends = 0;
  for (const Case& c : cases) {
    HttpTestResponse resp = Get(c.query);
    EXPECT_EQ(resp.status, "200 OK") << c.query << resp.body;
    EXPECT_TRUE(resp.keepConnection) << c.query;
    EXPECT_TRUE(hasType(resp, c.type)) << c.query << resp.headers;
    EXPECT_NE(resp.body.find(c.contains), std::string::npos) << c.query << "\n" << resp.body;
    // The length must count the bytes sent, not characters, so it is compared with the size of the
    // body as received.
    EXPECT_NE(resp.headers.find("Content-Length: " + std::to_string(resp.body.size()) + "\r\n"), std::string::npos);
    ASSERT_TRUE(peer->WaitForEnds(++ends));
  }
  // A test page of an operation it does not know says so; the method name
  // never becomes markup.
  EXPECT_NE(Get("OP=GetOrder").body.find("no operation of this name"), std::string::npos);
  // Searches the whole page, so a plain "<b>" added to the test page's own stylesheet would fail
  // this check as well.
  EXPECT_EQ(Get("op=%3Cb%3Ex%3C/b%3E").body.find("<b>"), std::string::npos);
  // Two more requests have run since the loop, so only the first five steps, those of the first
  // request, are compared. They show one metadata call inside one attach and detach.
  std::vector<std::string> steps = peer->Steps();
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 5),
            (std::vector<std::string>{"open", "attach", "call:get_WebServiceMetaData", "detach", "end"}));
}

TEST_F(Pages, MetaDataDocumentIsTheApplicationsText) {
  // Byte for byte in UTF-8, even when it is not valid metadata.
  const std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<notMetadata a=\"\u00e9\u20ac\">x &amp; y";
  // Start adds its default metadata only when the script has none for "Orders", so the text set
  // here is what the peer returns.
  wspeer::Script script;
  script.metadata[u"Orders"] = text;
  Start(script);
  HttpTestResponse resp = Get("WSO");
  EXPECT_EQ(resp.status, "200 OK");
  EXPECT_TRUE(hasType(resp, XML));
  // The text is an unclosed element whose declaration still says UTF-16 while the bytes are UTF-8.
  // Parsing the document and writing it out again could not give this result; only a plain
  // conversion of the text does.
  EXPECT_EQ(resp.body, ToUtf8(text));
  // The pages validate it first.
  for (const char* query : {"", "WSDL", "op=GetOrder"}) {
    std::string page = PageText(Get(query));
    // Only the start is fixed; what follows is the parser's own message.
    EXPECT_EQ(page.rfind(INTERNAL + "Error parsing Web Service Meta Data: ", 0), 0u) << query << page;
  }
}

TEST_F(Pages, WsdlIsWellFormedWithItsSchema) {
  Start();
  HttpTestResponse resp = Get("WSDL");
  // Stops here on an error page, so that the tools below never judge HTML in place of the WSDL.
  ASSERT_EQ(resp.status, "200 OK") << resp.body;
  fs::path wsdl = top / "orders.wsdl";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the command reads it. The other files written this way rely on the same.
  std::ofstream(wsdl, std::ios::binary) << resp.body;
  std::string xmllint = tool("VX_XMLLINT", "xmllint"), xsltproc = tool("VX_XSLTPROC", "xsltproc");
  EXPECT_EQ(runCommand(xmllint + " --noout '" + wsdl.string() + "'"), 0);
  // The schema it holds, with the namespaces in scope there, compiles and
  // takes a response element as the SOAP response writes it.
  fs::path pick = top / "schema.xsl";
  // copy-of takes along the namespace declarations that the schema inherits from the elements
  // around it. Without them, prefixes used inside attribute values, such as type names, would be
  // unbound once the schema stands alone.
  std::ofstream(pick) << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                         "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><xsl:template match=\"/\">"
                         "<xsl:copy-of select=\"//xsd:schema\"/></xsl:template></xsl:stylesheet>";
  fs::path xsd = top / "orders.xsd";
  ASSERT_EQ(runCommand(xsltproc + " -o '" + xsd.string() + "' '" + pick.string() + "' '" + wsdl.string() + "'"), 0);
  fs::path sample = top / "response.xml";
  // Written by hand and not by the SOAP writer, so it checks the schema on its own: qualified
  // child elements, one Line within the array, and line breaks between the elements, which the
  // schema must allow.
  std::ofstream(sample) << "<m:GetOrderResponse xmlns:m=\"urn:orders\">\r\n"
                           "  <m:GetOrderResult>\r\n    <m:id>1</m:id>\r\n    <m:lines>\r\n"
                           "      <m:Line>\r\n        <m:sku>A</m:sku>\r\n        <m:qty>2</m:qty>\r\n"
                           "      </m:Line>\r\n    </m:lines>\r\n  </m:GetOrderResult>\r\n</m:GetOrderResponse>";
  // xmllint reports its verdict on standard error even for a valid file, so that output is dropped
  // and the exit status alone decides.
  EXPECT_EQ(runCommand(xmllint + " --noout --schema '" + xsd.string() + "' '" + sample.string() + "' 2>/dev/null"),
            0);
  // The request came in on port 80, the default for http, so the address carries no port.
  EXPECT_NE(resp.body.find("<soap:address location=\"http://shop.example/app/Orders.wso\"/>"), std::string::npos);
  EXPECT_NE(resp.body.find("style=\"document\""), std::string::npos);
  EXPECT_EQ(resp.body.find("soap:header"), std::string::npos);
  EXPECT_EQ(resp.body.find("wsdl:fault"), std::string::npos);
}

TEST_F(Pages, WsdlSchemaTakesTheResponses) {
  // Every document-style response that the SOAP writer makes is valid by
  // the schema in the WSDL: arrays of any dimension, of simple types and of
  // structs, structs in structs, XML results, by-reference parameters, no values, and
  // dimension counts written as the metadata allows (blanks, a plus sign).
  const std::u16string operations =
      u"<struct name=\"Inner\"><member name=\"v\" type=\"integer\"/></struct>"
      u"<struct name=\"Outer\"><member name=\"inner\" typeRef=\"Inner\"/>"
      u"<member name=\"grid\" type=\"string\" arrayDimCount=\" +2\"/>"
      u"<member name=\"many\" typeRef=\"Inner\" arrayDimCount=\"01\"/></struct>"
      u"<operation name=\"Matrix\" returnType=\"integer\" returnTypeArrayDimCount=\"2\"/>"
      u"<operation name=\"List\" returnType=\"integer\" returnTypeArrayDimCount=\" +1 \"/>"
      u"<operation name=\"Lines\" returnTypeRef=\"Inner\" returnTypeArrayDimCount=\"1\"/>"
      u"<operation name=\"Nest\" returnTypeRef=\"Outer\"/>"
      u"<operation name=\"Raw\" returnType=\"xml\"/>"
      u"<operation name=\"Flag\" returnType=\"boolean\"><parameter name=\"n\" type=\"integer\" byref=\"true\"/>"
      u"<parameter name=\"reals\" type=\"real\" arrayDimCount=\"+1\" byref=\"1\"/></operation>"
      u"<operation name=\"Nothing\"><parameter name=\"a\" type=\"string\"/></operation>";
  wspeer::Script script;
  script.metadata[u"Orders"] = soaptest::metadata(operations, u"name=\"Orders\" namespace=\"urn:orders\"");
  // Start takes the script by value, so this passes a copy and leaves the metadata here for the
  // parser below.
  Start(script);
  HttpTestResponse resp = Get("WSDL");
  ASSERT_EQ(resp.status, "200 OK") << resp.body;
  fs::path wsdl = top / "orders.wsdl";
  std::ofstream(wsdl, std::ios::binary) << resp.body;
  std::string xmllint = tool("VX_XMLLINT", "xmllint"), xsltproc = tool("VX_XSLTPROC", "xsltproc");
  // The schema out of the WSDL, and the body's element out of a response.
  auto copyOf = [&](const char* select, const fs::path& from, const fs::path& to) {
    fs::path pick = top / "pick.xsl";
    std::ofstream(pick, std::ios::trunc)
        << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
           "<xsl:template match=\"/\"><xsl:copy-of select=\""
        << select << "\"/></xsl:template></xsl:stylesheet>";
    return runCommand(xsltproc + " -o '" + to.string() + "' '" + pick.string() + "' '" + from.string() + "'");
  };
  fs::path xsd = top / "orders.xsd";
  ASSERT_EQ(copyOf("//xsd:schema", wsdl, xsd), 0);

  // The same text that the WSDL was made from, so the schema and the responses describe the same
  // operations.
  CWebServiceMetaData metadata(script.metadata[u"Orders"]);
  // A leaf has text and no items, while an array or a struct has items and no text.
  auto text = [](const char16_t* t) { return WebServiceValue{t, {}}; };
  auto items = [](std::vector<WebServiceValue> v) { return WebServiceValue{u"", std::move(v)}; };
  // The outermost items are the return value followed by the by-reference parameters in order: for
  // Flag, "true", then "3" for n, then the array 1.5 and 2 for reals. Arrays nest once per
  // dimension, so Matrix holds the rows (1, 2) and (3), which also shows that rows may differ in
  // length. In Nest, the three members are inner with v=7, a grid of one cell "a", and an array of
  // one Inner with v=4.
  struct Case {
    const char16_t* op;
    WebServiceValue result;
  } cases[] = {
      {u"Matrix", items({items({items({text(u"1"), text(u"2")}), items({text(u"3")})})})},
      {u"List", items({items({text(u"1"), text(u"2")})})},
      {u"Lines", items({items({items({text(u"1")}), items({text(u"2")})})})},
      {u"Nest", items({items({items({text(u"7")}), items({items({text(u"a")})}), items({items({text(u"4")})})})})},
      {u"Raw", items({text(u"<x>1</x>")})},
      {u"Flag", items({text(u"true"), text(u"3"), items({text(u"1.5"), text(u"2")})})},
      {u"Nothing", items({})},
  };
  for (const Case& c : cases) {
    // Declared inside the loop, so each response is written into an empty string.
    std::string envelope;
    WriteSoapResponse(envelope, metadata.FindOperation(c.op), WS_BODY_DOCUMENT, u"urn:orders", c.result, u"");
    fs::path whole = top / "envelope.xml", body = top / "body.xml";
    std::ofstream(whole, std::ios::binary | std::ios::trunc) << envelope;
    // The schema describes the element inside the SOAP body and not the envelope, so that element
    // has to become the root of its own file before it is validated.
    ASSERT_EQ(copyOf("//soap:Body/*", whole, body), 0);
    EXPECT_EQ(runCommand(xmllint + " --noout --schema '" + xsd.string() + "' '" + body.string() + "'"), 0)
        << ToUtf8(c.op) << "\n" << envelope << "\n" << resp.body;
  }
}

TEST_F(Pages, RpcServiceWsdl) {
  // These attributes replace the default ones, so the name and namespace have to be repeated
  // beside the body style.
  Start({}, u"name=\"Orders\" namespace=\"urn:orders\" soapBodyStyle=\"rpc\"");
  HttpTestResponse resp = Get("WSDL");
  ASSERT_EQ(resp.status, "200 OK") << resp.body;
  EXPECT_NE(resp.body.find("style=\"rpc\""), std::string::npos);
  EXPECT_NE(resp.body.find("<soap:body use=\"encoded\" namespace=\"urn:orders\" "
                           "encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"/>"),
            std::string::npos)
      << resp.body;
  // In this style a parameter is a message part with a type of its own. The metadata's "integer"
  // for the parameter times of Greet appears as xsd:int.
  EXPECT_NE(resp.body.find("<wsdl:part name=\"times\" type=\"xsd:int\"/>"), std::string::npos);
}

TEST_F(Pages, ServicePageMatchesXsltproc) {
  Start();
  HttpTestResponse resp = Get("");
  ASSERT_EQ(resp.status, "200 OK") << resp.body;
  fs::path md = top / "metadata.xml";
  // The document as UTF-8 text, without its declaration of UTF-16.
  std::string document = Get("WSO").body;
  // Left in place, the declaration would contradict the bytes of the file, which are UTF-8, when
  // xsltproc reads it.
  std::ofstream(md, std::ios::binary) << document.substr(document.find("?>") + 2);
  fs::path out = top / "page.html";
  // The parameters must equal the values that the extension gives the stylesheet for this request.
  // The qualified URL has no port, because the request names port 80.
  std::string command = tool("VX_XSLTPROC", "xsltproc") + " --stringparam webServiceUrl /app/Orders.wso" +
                        " --stringparam qualifiedWebServiceUrl http://shop.example/app/Orders.wso" +
                        " --stringparam hostname shop.example -o '" + out.string() + "' '" +
                        (soaptest::productDir() / "Lib" / "ServicePage.xsl").string() + "' '" + md.string() + "'";
  ASSERT_EQ(runCommand(command), 0);
  // Compares the whole page byte for byte, so differences in serialisation or in a parameter show
  // up too.
  EXPECT_EQ(resp.body, soaptest::readText(out));
}

TEST_F(Pages, QualifiedUrl) {
  Start();
  // The port is left out only when it is the default of the scheme: 80 for http and 443 for https.
  // With HTTPS "off", port 443 is therefore written out, as is port 80 with HTTPS "ON", which also
  // shows that the case of the value does not matter.
  struct Case {
    const char* https;
    const char* port;
    const char* url;
  } cases[] = {
      {"", "80", "http://shop.example/app/Orders.wso"},
      {"off", "443", "http://shop.example:443/app/Orders.wso"},
      {"on", "443", "https://shop.example/app/Orders.wso"},
      {"ON", "80", "https://shop.example:80/app/Orders.wso"},
      {"", "8080", "http://shop.example:8080/app/Orders.wso"},
  };
  for (const Case& c : cases) {
    HttpTestRequest r = Request("GET", "", "");
    r.variables["HTTPS"] = c.https;
    r.variables["SERVER_PORT"] = c.port;
    HttpTestResponse resp = httpRunTestRequest(Dispatch, r);
    EXPECT_NE(resp.body.find(std::string("<p>Address: ") + c.url + "</p>"), std::string::npos) << c.url << resp.body;
  }
  // A URL path that holds markup stays inside its attributes and text.
  for (const char* query : {"", "op=GetOrder"}) {
    HttpTestRequest marked = Request("GET", "", query);
    // Only the URL's path changes; pathTranslated still names the real ".wso" file, so a page is
    // rendered and the path appears in its links.
    marked.pathInfo = marked.variables["SCRIPT_NAME"] = "/x\"><script>y</script>/Orders.wso";
    HttpTestResponse page = httpRunTestRequest(Dispatch, marked);
    EXPECT_EQ(page.status, "200 OK") << page.body;
    EXPECT_EQ(page.body.find("<script>"), std::string::npos) << page.body;
    // A quote left as it is would end the attribute, so it becomes %22 in the link, while the
    // angle brackets become entities.
    EXPECT_NE(page.body.find("href=\"/x%22&gt;&lt;script&gt;y&lt;/script&gt;/Orders.wso"), std::string::npos)
        << page.body;
  }
  // The Host header reaches the page as text only.
  HttpTestRequest r = Request("GET", "", "");
  r.variables["HTTP_HOST"] = "<script>x</script>";
  HttpTestResponse resp = httpRunTestRequest(Dispatch, r);
  EXPECT_NE(resp.body.find("Host: &lt;script&gt;x&lt;/script&gt;"), std::string::npos) << resp.body;
  EXPECT_EQ(resp.body.find("<script>"), std::string::npos);
}

TEST_F(Pages, StylesheetLookup) {
  Start();
  // A stylesheet of the same name beside the ".wso" file wins over Lib.
  std::ofstream(top / "ServicePage.xsl")
      << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
         "<xsl:output method=\"text\"/><xsl:param name=\"hostname\"/>"
         "<xsl:template match=\"/\">beside <xsl:value-of select=\"$hostname\"/></xsl:template></xsl:stylesheet>";
  std::string absolute = (top / "ServicePage.xsl").string();
  // The same absolute path with backslashes, as a Windows path would be written. It must lead to
  // the same stylesheet.
  std::string backslashed = absolute;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  // An empty error marks a case that must succeed, and body is looked at only then.
  // ServicePage.xsl exists both beside the ".wso" file and in Lib, so the two prefixed names would
  // be found if their prefix were dropped; the expected error shows that it is not. An empty name
  // has a message of its own only for the service page, while the other two report a file named
  // ''.
  struct Case {
    std::string service, test, wsdl, query;
    std::string body;   // the answer, or
    std::string error;  // the error page's text
  } cases[] = {
      {"ServicePage.xsl", "TestPage.xsl", "WSDL.xsl", "", "beside shop.example", ""},
      {"TestPage.xsl", "TestPage.xsl", "WSDL.xsl", "", "<h2></h2>", ""},
      {backslashed, "", "", "", "beside shop.example", ""},
      // Absolute names are not looked for elsewhere.
      {"X:ServicePage.xsl", "", "", "", "", INTERNAL + "Unable to find/open 'X:ServicePage.xsl" + NOT_FOUND_TAIL},
      {"\\ServicePage.xsl", "", "", "", "", INTERNAL + "Unable to find/open '\\ServicePage.xsl" + NOT_FOUND_TAIL},
      {"Missing.xsl", "", "", "", "", INTERNAL + "Unable to find/open 'Missing.xsl" + NOT_FOUND_TAIL},
      {"", "", "", "", "", INTERNAL + "Missing ServicePageGenerator setting in .wso file "},
      {"", "", "", "WSDL", "", INTERNAL + "Unable to find/open '" + NOT_FOUND_TAIL},
      {"", "", "", "op=Greet", "", INTERNAL + "Unable to find/open '" + NOT_FOUND_TAIL},
  };
  for (const Case& c : cases) {
    // The file is rewritten while the server side stays up, so the next request must read the
    // settings afresh.
    WriteWso(c.service, c.test, c.wsdl);
    HttpTestResponse resp = Get(c.query);
    if (c.error.empty()) {
      EXPECT_EQ(resp.status, "200 OK") << c.service << resp.body;
      EXPECT_NE(resp.body.find(c.body), std::string::npos) << c.service << resp.body;
    } else {
      std::string text = PageText(resp);
      EXPECT_EQ(text.rfind(c.error, 0), 0u) << c.service << "\n" << text;
    }
  }
}

TEST_F(Pages, BrokenStylesheets) {
  Start();
  struct Case {
    const char* name;
    const char* text;
    const char* error;  // the start of the processor's message
  } cases[] = {
      {"notxml.xsl", "<xsl:stylesheet", "Namespace prefix xsl on stylesheet is not defined"},
      {"bad.xsl",
       "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
       "<xsl:template match=\"/\"><xsl:value-of select=\"((\"/></xsl:template></xsl:stylesheet>",
       "Invalid expression"},
      {"stops.xsl",
       "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
       "<xsl:template match=\"/\"><xsl:message terminate=\"yes\">no &amp; way</xsl:message></xsl:template>"
       "</xsl:stylesheet>",
       "no & way"},
  };
  for (const Case& c : cases) {
    // Saved beside the ".wso" file, where a bare file name is looked for first.
    std::ofstream(top / c.name) << c.text;
    WriteWso(c.name, "", "");
    std::string text = PageText(Get(""));
    EXPECT_EQ(text.rfind(INTERNAL, 0), 0u) << c.name << text;
    // The expected message is escaped as the page's text is. The stylesheet's "no &amp; way" is
    // parsed to "no & way", and the page must show it escaped again.
    std::string html = c.error;
    EscapeHtml(html);
    // Searched for anywhere after the fixed start, as the processor may put other text in front of
    // its message.
    EXPECT_NE(text.find(html), std::string::npos) << c.name << "\n" << text;
  }
}

TEST_F(Pages, StylesheetsNeitherWriteNorConnect) {
  Start();
  // A listening socket that the stylesheet names; it must see no
  // connection.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The zeroed address leaves the port at 0, so the system picks a free one and getsockname reads
  // it back for the URL.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // The system completes connections to a listening socket by itself and queues them, so an
  // attempt during the cases would still be waiting when accept is called at the end.
  ASSERT_EQ(::listen(listener, 8), 0);
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x.xml";
  fs::path written = top / "written.txt";
  // This directory does not exist, so the case also covers the creation of directories on the way
  // to an output file.
  fs::path made = top / "made";

  // Declaring exsl as an extension prefix makes exsl:document an instruction. Otherwise it would
  // be copied to the output as an ordinary element, and the case would test nothing.
  const std::string head =
      "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
      "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\"><xsl:template match=\"/\">";
  const std::string tail = "</xsl:template></xsl:stylesheet>";
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"reads.xsl", "<xsl:copy-of select=\"document('" + url + "')\"/>"},
      {"imports.xsl", ""},  // an import over the network, below
      {"writes.xsl", "<exsl:document href=\"" + written.string() + "\">x</exsl:document>"},
      {"mkdir.xsl", "<exsl:document href=\"" + (made / "x.txt").string() + "\">x</exsl:document>"},
      {"writes11.xsl", "<xsl:document href=\"" + written.string() + "\">x</xsl:document>"},
  };
  for (const Case& c : cases) {
    // xsl:import must come before the other children of the stylesheet and outside any template,
    // so the shared head does not fit this case.
    if (std::string(c.name) == "imports.xsl")
      std::ofstream(top / c.name) << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/"
                                     "Transform\"><xsl:import href=\"" + url + "\"/></xsl:stylesheet>";
    else if (std::string(c.name) == "writes11.xsl")
      std::ofstream(top / c.name) << "<xsl:stylesheet version=\"1.1\" xmlns:xsl=\"http://www.w3.org/1999/XSL/"
                                     "Transform\"><xsl:template match=\"/\">" + c.body + tail;
    else
      std::ofstream(top / c.name) << head + c.body + tail;
    WriteWso(c.name, "", "");
    std::string text = PageText(Get(""));
    EXPECT_EQ(text.rfind(INTERNAL, 0), 0u) << c.name << "\n" << text;
    // Asks for a refusal in so many words, so that a stylesheet which stops for another reason,
    // such as a syntax error, does not pass.
    EXPECT_NE(text.find(" refused "), std::string::npos) << c.name << "\n" << text;
  }
  EXPECT_FALSE(fs::exists(written));
  EXPECT_FALSE(fs::exists(made));
  ::fcntl(listener, F_SETFL, O_NONBLOCK);
  // The socket no longer blocks, so accept returns at once when no connection is queued. EAGAIN
  // tells that empty queue from a failure of accept itself.
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
  EXPECT_EQ(errno, EAGAIN);
  ::close(listener);
}
}  // namespace

namespace {
TEST_F(Pages, EightThreadsAtOnce) {
  // Pages side by side on the web server's threads: each gets the answer it
  // gets alone, a failing stylesheet's message included.
  Start();
  std::ofstream(top / "stops.xsl") << "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/"
                                      "Transform\"><xsl:template match=\"/\"><xsl:message terminate=\"yes\">"
                                      "stopped here</xsl:message></xsl:template></xsl:stylesheet>";
  // A second ".wso" file lets the failing page run beside the others; rewriting the shared one
  // would change the answers of requests under way.
  std::ofstream(top / "Broken.wso") << "[WebService]\r\nApplication=orders\r\nObject=Orders\r\n"
                                       "ServicePageGenerator=stops.xsl\r\n";
  HttpTestRequest broken = Request("GET", "", "");
  broken.pathTranslated = (top / "Broken.wso").string();
  std::vector<HttpTestRequest> requests = {Request("GET", "", ""), Request("GET", "", "WSDL"),
                                           Request("GET", "", "op=GetOrder"), broken};
  // The reference answers, taken one after another before any thread starts.
  std::vector<HttpTestResponse> alone;
  for (const HttpTestRequest& r : requests) alone.push_back(httpRunTestRequest(Dispatch, r));
  // Index 3 is the failing request. Its reference must hold the stylesheet's message, or the
  // threads would be compared with the wrong answer.
  EXPECT_NE(alone[3].body.find("stopped here"), std::string::npos) << alone[3].body;

  constexpr int THREADS = 8;
  // Each thread counts in its own element, so no lock is needed, and the vector is read only after
  // all threads are joined.
  std::vector<int> faults(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; round++)
        for (size_t i = 0; i < requests.size(); i++) {
          // Thread t starts at request t modulo 4, so thread 5 begins with the WSDL while thread 4
          // begins with the service page. Different pages therefore overlap from the start. Each
          // thread sends 5 times 4 requests, 160 in all.
          HttpTestResponse r = httpRunTestRequest(Dispatch, requests[(i + size_t(t)) % requests.size()]);
          const HttpTestResponse& a = alone[(i + size_t(t)) % requests.size()];
          if (r.status != a.status || r.body != a.body) faults[size_t(t)]++;
        }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults, std::vector<int>(THREADS, 0));
}
}  // namespace

namespace {
// Counts the connections made to a loopback port, closing each at once, so
// that a client that does connect is neither left waiting nor unnoticed.
class ConnectionCounter {
 public:
  // Reports a failure to set up the socket through Listening() and not by an exception, so a user
  // has to ask before relying on the count. The thread starts last, once the socket and the port
  // are settled.
  ConnectionCounter() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The calls depend on their order, and the chain stops at the first that fails. getsockname
    // after bind yields the port that the system chose for port 0.
    listening_ = listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                 ::listen(listener_, 8) == 0;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The wait ends after 50 milliseconds at the latest, so the loop looks at stop_ again soon
        // even when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) continue;
        // Counted before the socket is closed, so a client that sees its connection end has
        // already been counted.
        count_++;
        ::close(c);
      }
    });
  }
  ~ConnectionCounter() {
    // The order matters: the thread must have ended before the listener is closed, or it could
    // poll a descriptor that is closed or already in use for something else.
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  bool Listening() const { return listening_; }
  std::string Url(const char* path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Connections so far, after the listener has looked once more.
  int Count() {
    // The wait of up to 200 milliseconds gives the thread time to count a connection it has just
    // accepted. One still in the queue adds 1 here, but the thread may count the same one
    // meanwhile, so the larger figure is taken and not the sum: 0 seen plus 1 queued, with count_
    // now at 1, gives 1.
    int seen = count_;
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) seen++;
    return std::max(seen, int(count_));
  }

 private:
  int listener_ = -1;
  bool listening_ = false;
  int port_ = 0;
  // The flag and the counter are atomic because the test's thread and the listener's thread both
  // use them without a lock.
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

TEST_F(Pages, ImportedStylesheetsAndDocumentsReachNoNetwork) {
  // Stylesheets and documents that a stylesheet pulls in from files beside
  // it are read as it is: no DTD or external entity is fetched from the
  // network for them.
  Start();
  ConnectionCounter peerSocket;
  // Without a working listener the count would stay at 0 and the checks below would pass without
  // proving anything.
  ASSERT_TRUE(peerSocket.Listening());
  const std::string ns = "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"";
  std::ofstream(top / "netdtd.xsl") << "<?xml version=\"1.0\"?>\n<!DOCTYPE xsl:stylesheet SYSTEM \""
                                    << peerSocket.Url("/a.dtd") << "\">\n<xsl:stylesheet version=\"1.0\" " << ns
                                    << "><xsl:template name=\"t\">imported</xsl:template></xsl:stylesheet>";
  // The template uses the entity, so the processor meets the reference while reading the file. The
  // page must still show the text before it.
  std::ofstream(top / "netentity.xsl") << "<?xml version=\"1.0\"?>\n<!DOCTYPE xsl:stylesheet [<!ENTITY e SYSTEM \""
                                       << peerSocket.Url("/e.txt") << "\">]>\n<xsl:stylesheet version=\"1.0\" " << ns
                                       << "><xsl:template name=\"t\">included &e;</xsl:template></xsl:stylesheet>";
  std::ofstream(top / "netdtd.xml") << "<?xml version=\"1.0\"?>\n<!DOCTYPE d SYSTEM \"" << peerSocket.Url("/d.dtd")
                                    << "\">\n<d>read</d>";
  // An empty text selects the case that reads a document with document(); otherwise text is the
  // top-level element that brings in the template "t", which the page then calls.
  struct Case {
    const char* name;
    std::string text;
    const char* body;  // what the page then says
  } cases[] = {
      {"importer.xsl", "<xsl:import href=\"netdtd.xsl\"/>", "imported"},
      {"includer.xsl", "<xsl:include href=\"netentity.xsl\"/>", "included"},
      {"reader.xsl", "", "read"},
  };
  for (const Case& c : cases) {
    std::string body = c.text.empty()
                           ? "<xsl:template match=\"/\"><xsl:value-of select=\"document('netdtd.xml')/d\"/>"
                             "</xsl:template>"
                           : "<xsl:template match=\"/\"><xsl:call-template name=\"t\"/></xsl:template>";
    // The text comes first because xsl:import has to stand before the other children of the
    // stylesheet.
    std::ofstream(top / c.name) << "<xsl:stylesheet version=\"1.0\" " << ns << ">" << c.text
                                << "<xsl:output method=\"text\"/>" << body << "</xsl:stylesheet>";
    WriteWso(c.name, "", "");
    HttpTestResponse resp = Get("");
    // Unlike a stylesheet that itself names a network address to read, these must still give a
    // page: the outside reference is passed over and does not end the request.
    EXPECT_EQ(resp.status, "200 OK") << c.name << "\n" << resp.body;
    EXPECT_NE(resp.body.find(c.body), std::string::npos) << c.name << "\n" << resp.body;
    // The count runs on over the cases, and checking it after each one names the first that
    // connected.
    EXPECT_EQ(peerSocket.Count(), 0) << c.name;
  }
}
}  // namespace
