// The SOAP request cycle through the extension's dispatch, against the
// scripted server: content types, the order of the server exchange, the
// response envelopes and the faults.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "endpoints/soapwell/RequestDispatch.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "endpoints/soapwell/tests/soapfixture.h"
#include "endpoints/soapwell/tests/wspeerfixture.h"
#include "platform/httpext/httptesthost.h"

using wspeer::Node;

namespace {
const std::string ENV = "http://schemas.xmlsoap.org/soap/envelope/";

// Covers three shapes of answer: Price has a result and two byref parameters, Ping returns nothing
// and Where returns a struct. The method type "get" makes the server call get_Price, while Ping
// keeps its plain name.
const std::u16string OPERATIONS =
    u"<struct name=\"Addr\"><member name=\"city\" type=\"string\"/></struct>"
    u"<operation name=\"Price\" methodType=\"get\" returnType=\"string\">"
    u"<parameter name=\"item\" type=\"string\"/>"
    u"<parameter name=\"qty\" type=\"integer\" byref=\"true\"/>"
    u"<parameter name=\"note\" type=\"string\" byref=\"true\"/></operation>"
    u"<operation name=\"Ping\"/>"
    u"<operation name=\"Where\" returnTypeRef=\"Addr\"/>";

DWORD dispatch(EXTENSION_CONTROL_BLOCK* ecb) { return DispatchRequest(ecb); }

// The header is pasted in as complete markup in front of the Body, so the caller supplies the
// soap:Header element too; left empty, the envelope has none.
std::string request(const std::string& entry, const std::string& header = "") {
  return "<soap:Envelope xmlns:soap=\"" + ENV + "\">" + header + "<soap:Body>" + entry +
         "</soap:Body></soap:Envelope>";
}
// The elements stand in the order of the parameters in OPERATIONS, and the peer must receive their
// texts in that order.
const std::string PRICE = "<Price xmlns=\"urn:shop\"><item>book</item><qty>2</qty><note>n</note></Price>";

// Judges by the exit code of xmllint, so a machine without the tool fails these checks as well.
// VX_XMLLINT can name another program.
bool wellFormed(const std::string& xml, const std::filesystem::path& dir) {
  std::filesystem::path file = dir / "answer.xml";
  std::ofstream(file, std::ios::binary) << xml;
  const char* xmllint = std::getenv("VX_XMLLINT");
  std::string command = std::string(xmllint ? xmllint : "xmllint") + " --noout '" + file.string() + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

// Joins the scripted peer with a product root and a .wso file. A test builds its script, calls
// Start, posts, and then compares the response with the peer's log.
class SoapCycle : public soaptest::PeerFixture {
 protected:
  // Each request names this file as its translated path. FaultTexts rewrites it in the middle of
  // the test to turn to another application.
  std::filesystem::path wso;

  void SetUp() override {
    // The base part goes first, because the files below are created in its directory top.
    PeerFixture::SetUp();
    std::filesystem::path root = top / "product";
    std::filesystem::create_directories(root / "Lib");
    std::filesystem::copy_file(soaptest::schemaSource(), root / "Lib" / "WebServiceMetaData.xsd");
    soaptest::setRootValue(REG_SZ, soaptest::widen(root.string() + "/"));
    wso = top / "Shop.wso";
    std::ofstream(wso) << "[WebService]\nApplication=shopapp\nObject=Shop\n";
  }
  void Start(wspeer::Script script, const std::u16string& attributes = u"name=\"Shop\" namespace=\"urn:shop\"") {
    // Metadata the script already holds for Shop is kept, and then the attributes argument has no
    // effect. Otherwise the standard operations are wrapped with those attributes.
    if (!script.metadata.count(u"Shop")) script.metadata[u"Shop"] = soaptest::metadata(OPERATIONS, attributes);
    StartPeer(std::move(script));
  }
  HttpTestResponse Post(const std::string& body, const std::string& contentType = "text/xml; charset=utf-8") {
    HttpTestRequest r;
    r.method = "POST";
    r.pathInfo = "/app/Shop.wso";
    r.pathTranslated = wso.string();
    r.variables["SCRIPT_NAME"] = "/app/Shop.wso";
    r.variables["REMOTE_ADDR"] = "192.0.2.7";
    r.contentType = contentType;
    r.body = body;
    return httpRunTestRequest(dispatch, r);
  }
  // The fault text of a 500 answer, checked well-formed.
  std::string FaultText(const HttpTestResponse& resp) {
    // These checks do not stop the function, so the text is still extracted and the caller's
    // comparison reports it as well.
    EXPECT_EQ(resp.status, "500 Internal Server Error");
    EXPECT_FALSE(resp.keepConnection);
    EXPECT_TRUE(wellFormed(resp.body, top)) << resp.body;
    EXPECT_NE(resp.body.find("<faultcode>soap:Server</faultcode>"), std::string::npos);
    size_t a = resp.body.find("<faultstring>"), b = resp.body.find("</faultstring>");
    // A response without a fault text gives an empty string, which fails the caller's comparison
    // instead of making substr throw.
    if (a == std::string::npos || b == std::string::npos) return {};
    // 13 is the length of "<faultstring>". With the tag at 100 and its end tag at 120, the text is
    // the 7 characters from 113 on.
    return resp.body.substr(a + 13, b - a - 13);
  }
  // The result comes first, then the byref parameters in order, here qty and note. The "&" and "<"
  // are there to show escaping in the response.
  static wspeer::Answer PriceAnswer() {
    wspeer::Answer a;
    a.values = {Node{u"9.50 & up", {}}, Node{u"3", {}}, Node{u"<noted>", {}}};
    return a;
  }
};
}  // namespace

TEST_F(SoapCycle, ContentTypes) {
  wspeer::Script script;
  script.methods[u"get_Price"] = PriceAnswer();
  Start(script);
  // The type is matched strictly: upper case or a blank before the semicolon is refused just like
  // an unrelated or missing type, while the charset may be left out.
  struct Case {
    const char* type;
    const char* status;
  } cases[] = {{"text/xml; charset=utf-8", "200 OK"},
               {"text/xml", "200 OK"},
               {"text/xml ; charset=utf-8", "415 Unsupported Media Type"},
               {"TEXT/XML; charset=utf-8", "415 Unsupported Media Type"},
               {"", "415 Unsupported Media Type"},
               {"application/json", "415 Unsupported Media Type"}};
  // WaitForEnds takes the total since the peer started, so only served requests raise this count.
  size_t ends = 0;
  for (const Case& c : cases) {
    // A refused type must be turned away before a session is opened, which shows as an unchanged
    // log.
    size_t before = peer->Log().size();
    HttpTestResponse resp = Post(request(PRICE), c.type);
    EXPECT_EQ(resp.status, c.status) << c.type;
    // A served request's session ends after its answer: its last record
    // reaches the peer's log before the next case counts the log.
    if (std::string(c.status) == "200 OK") {
      ASSERT_TRUE(peer->WaitForEnds(++ends)) << c.type;
    } else {
      EXPECT_EQ(resp.body, "");
      EXPECT_EQ(resp.headers.find("Content-Type"), std::string::npos);
      EXPECT_NE(resp.headers.find("Content-Length: 0\r\n"), std::string::npos);
      EXPECT_FALSE(resp.keepConnection);
      EXPECT_EQ(peer->Log().size(), before) << c.type;
    }
  }
}

TEST_F(SoapCycle, DocumentStyleCallInOrder) {
  wspeer::Script script;
  script.methods[u"get_Price"] = PriceAnswer();
  Start(script);
  HttpTestResponse first = Post(request(PRICE));
  HttpTestResponse second = Post(request(PRICE));
  // Both sessions must have recorded their end before the steps are compared, or the list could be
  // incomplete.
  ASSERT_TRUE(peer->WaitForEnds(2));
  EXPECT_EQ(first.status, "200 OK");
  EXPECT_TRUE(first.keepConnection);
  EXPECT_NE(first.headers.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
  EXPECT_NE(first.headers.find("Content-Length: " + std::to_string(first.body.size()) + "\r\n"), std::string::npos);
  // Compared character by character, so indentation and the CRLF line ends belong to the expected
  // output. No line end follows the last tag.
  EXPECT_EQ(first.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
            "  <soap:Body>\r\n"
            "    <m:PriceResponse xmlns:m=\"urn:shop\">\r\n"
            "      <m:PriceResult>9.50 &amp; up</m:PriceResult>\r\n"
            "      <m:qty>3</m:qty>\r\n"
            "      <m:note>&lt;noted&gt;</m:note>\r\n"
            "    </m:PriceResponse>\r\n"
            "  </soap:Body>\r\n"
            "</soap:Envelope>");
  EXPECT_TRUE(wellFormed(first.body, top));
  std::vector<std::string> one = {"open", "attach", "call:get_WebServiceMetaData", "call:get_Price", "detach", "end"};
  std::vector<std::string> both = one;
  // The six steps appear twice without mixing, so each request has a session of its own and reads
  // the metadata again.
  both.insert(both.end(), one.begin(), one.end());
  EXPECT_EQ(peer->Steps(), both);
  auto log = peer->Log();
  EXPECT_EQ(log[0].application, u"shopapp");
  EXPECT_EQ(log[0].clientAddress, u"192.0.2.7");
  EXPECT_EQ(log[3].objectName, u"Shop");
  EXPECT_EQ(log[3].call, (Node{u"get_Price", {Node{u"book", {}}, Node{u"2", {}}, Node{u"n", {}}}}));
  auto counter = [](const std::u16string& id) { return std::stoul(wspeer::Narrow(id.substr(3)), nullptr, 16); };
  // Record 6 is the first one of the second session, and its id must be the next after that of
  // record 0.
  EXPECT_EQ(counter(log[6].sessionId), counter(log[0].sessionId) + 1);
}

TEST_F(SoapCycle, NoReturnTypeAndResponseHeaders) {
  wspeer::Answer ping;
  // The header text has no line break or indent of its own; the response sets it on an indented
  // line inside soap:Header.
  ping.textHeaders = {u"<h:Seen xmlns:h=\"urn:h\">1</h:Seen>"};
  wspeer::Script script;
  script.methods[u"Ping"] = ping;
  script.methods[u"get_Price"] = PriceAnswer();
  Start(script);
  HttpTestResponse resp = Post(request("<Ping xmlns=\"urn:shop\"/>"));
  // An operation without a return type still gets its PingResponse wrapper, but no PingResult
  // element in it.
  EXPECT_EQ(resp.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
            "  <soap:Header>\r\n"
            "    <h:Seen xmlns:h=\"urn:h\">1</h:Seen>\r\n"
            "  </soap:Header>\r\n"
            "  <soap:Body>\r\n"
            "    <m:PingResponse xmlns:m=\"urn:shop\">\r\n"
            "    </m:PingResponse>\r\n"
            "  </soap:Body>\r\n"
            "</soap:Envelope>");
  EXPECT_TRUE(wellFormed(resp.body, top));
  // A later request whose program adds no header must not show the one from before, so header text
  // does not outlive its request.
  EXPECT_EQ(Post(request(PRICE)).body.find("soap:Header"), std::string::npos);
}

TEST_F(SoapCycle, RequestHeaderReachesTheProgram) {
  wspeer::Answer a = PriceAnswer();
  a.askRequestHeaders = true;
  wspeer::Script script;
  script.methods[u"get_Price"] = a;
  Start(script);
  // The header declares its prefix t itself. The check below looks only for the end of the element
  // and so leaves the exact form of its start tag open.
  HttpTestResponse resp = Post(request(PRICE, "<soap:Header><t:Token xmlns:t=\"urn:t\">k</t:Token></soap:Header>"));
  EXPECT_EQ(resp.status, "200 OK");
  // Without this flag the loop would also pass if the program had received no header message at
  // all.
  bool asked = false;
  for (const auto& r : peer->Log())
    if (r.id == 511) {
      asked = true;
      EXPECT_NE(r.answerText.find(u"k</t:Token>"), std::u16string::npos) << wspeer::Narrow(r.answerText);
    }
  EXPECT_TRUE(asked);
}

TEST_F(SoapCycle, RpcStyle) {
  wspeer::Script script;
  script.methods[u"get_Price"] = PriceAnswer();
  wspeer::Answer whereAnswer;
  // A struct is a node with empty text and one child for each member. Where has a usable answer
  // scripted, so the fault below comes from the rpc style and not from a failing call.
  whereAnswer.values = {Node{u"", {Node{u"Oslo", {}}}}};
  script.methods[u"Where"] = whereAnswer;
  Start(script, u"name=\"Shop\" namespace=\"urn:shop\" soapBodyStyle=\"rpc\"");
  HttpTestResponse resp = Post(request(PRICE));
  // Only the wrapper carries the service's prefix here. The parts are unprefixed and typed, with
  // the metadata's "integer" becoming xsd:int, and the envelope declares the two extra namespaces
  // for that.
  EXPECT_EQ(resp.body,
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">\r\n"
            "  <soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">\r\n"
            "    <m:PriceResponse xmlns:m=\"urn:shop\">\r\n"
            "      <PriceResult xsi:type=\"xsd:string\">9.50 &amp; up</PriceResult>\r\n"
            "      <qty xsi:type=\"xsd:int\">3</qty>\r\n"
            "      <note xsi:type=\"xsd:string\">&lt;noted&gt;</note>\r\n"
            "    </m:PriceResponse>\r\n"
            "  </soap:Body>\r\n"
            "</soap:Envelope>");
  EXPECT_TRUE(wellFormed(resp.body, top));
  std::string where = FaultText(Post(request("<Where xmlns=\"urn:shop\"/>")));
  EXPECT_NE(where.find("RPC style services with struct/array types are not supported."), std::string::npos) << where;
}

TEST_F(SoapCycle, FaultTexts) {
  wspeer::Script script;
  wspeer::Answer fail;
  fail.fail = true;
  fail.failText = u"Out of stock & <gone>";
  script.methods[u"get_Price"] = fail;
  wspeer::Answer drop;
  drop.drop = true;
  script.methods[u"Ping"] = drop;
  script.refused[u"closed"] = u"Session denied";
  Start(script);
  // The program's own text follows a fixed beginning and is escaped for XML on the way into the
  // fault.
  EXPECT_EQ(FaultText(Post(request(PRICE))), "Error processing request: Out of stock &amp; &lt;gone&gt;");
  EXPECT_NE(FaultText(Post(request("<Ping xmlns=\"urn:shop\"/>"))).find("unexpectedly terminated"),
            std::string::npos);
  std::string nothing = FaultText(Post(request("<Nothing xmlns=\"urn:shop\"/>")));
  EXPECT_EQ(nothing, "Error processing request: No such method: Nothing");
  // Only the beginning is compared, because the rest is the parser's own wording.
  EXPECT_EQ(FaultText(Post("<not xml")).rfind("Request parse error: ", 0), 0u);
  // From here on requests go to the application whose session the peer refuses. This stays last
  // because the file is not set back.
  std::ofstream(wso) << "[WebService]\nApplication=closed\nObject=Shop\n";
  std::string refused = FaultText(Post(request(PRICE)));
  EXPECT_EQ(refused.rfind("Error during Web Application Server session initialization", 0), 0u) << refused;
  EXPECT_NE(refused.find("Session denied"), std::string::npos);
  // Failed requests are ended without detaching (the dropped and the
  // refused session send no end).
  ASSERT_TRUE(peer->WaitForEnds(3));
  for (const auto& r : peer->Log()) EXPECT_NE(r.id, 24u);
}

TEST_F(SoapCycle, Soap12IsAFault) {
  wspeer::Script script;
  script.methods[u"get_Price"] = PriceAnswer();
  Start(script);
  // A SOAP 1.1 envelope under the SOAP 1.2 content type gets through parsing and is refused
  // afterwards, so the message differs from the parse error of the real 1.2 envelope below.
  HttpTestResponse parsed = Post(request(PRICE), "application/soap+xml; charset=utf-8");
  EXPECT_EQ(FaultText(parsed), "Error processing request: SOAP 1.2 is not supported");
  EXPECT_NE(parsed.headers.find("Content-Type: application/soap+xml; charset=utf-8\r\n"), std::string::npos);
  std::string soap12 = "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>" + PRICE +
                       "</e:Body></e:Envelope>";
  HttpTestResponse refused = Post(soap12, "application/soap+xml");
  EXPECT_EQ(FaultText(refused).rfind("Request parse error: ", 0), 0u);
  // The answer takes over the SOAP 1.2 type, with a charset added although this request named
  // none.
  EXPECT_NE(refused.headers.find("Content-Type: application/soap+xml; charset=utf-8\r\n"), std::string::npos);
  // The text of a call's root node is its method name, so this shows that neither request got as
  // far as the operation.
  for (const auto& r : peer->Log()) EXPECT_NE(r.call.text, u"get_Price");
}

TEST_F(SoapCycle, ServiceNamespaceIsEscapedInItsAttribute) {
  wspeer::Script script;
  script.methods[u"Ping"] = wspeer::Answer{};
  // Once parsed, the namespace is urn:shop?a=1&b="2". It must match the request's in that form and
  // be escaped again when it is written into the response attribute.
  Start(script, u"name=\"Shop\" namespace=\"urn:shop?a=1&amp;b=&quot;2&quot;\"");
  HttpTestResponse resp = Post(request("<Ping xmlns=\"urn:shop?a=1&amp;b=&quot;2&quot;\"/>"));
  EXPECT_EQ(resp.status, "200 OK") << resp.body;
  EXPECT_NE(resp.body.find("<m:PingResponse xmlns:m=\"urn:shop?a=1&amp;b=&quot;2&quot;\">\r\n"), std::string::npos)
      << resp.body;
  EXPECT_TRUE(wellFormed(resp.body, top)) << resp.body;
}

// The application's header text is its own markup: well-formed content goes
// in unchanged, anything else is refused rather than sent as a broken or
// rewritten envelope.
TEST_F(SoapCycle, ResponseHeaderMustBeWellFormed) {
  // The soap prefix is allowed without a declaration, since the surrounding envelope declares it;
  // the prefix u is not. The text that closes the Header itself would give balanced tags once
  // pasted in, so the header has to be judged on its own. Control characters and a document type
  // are refused as well.
  struct Case {
    std::u16string header;
    bool good;
  } cases[] = {
      {u"<h:A xmlns:h=\"urn:h\">1 &amp; 2</h:A><h:B xmlns:h=\"urn:h\"/>", true},
      {u"<soap:Extra>x</soap:Extra>", true},
      {u"<h:A xmlns:h=\"urn:h\">", false},
      {u"</soap:Header><soap:Body><Fake/></soap:Body></soap:Envelope><soap:Envelope><soap:Header>", false},
      {u"<u:A>undeclared</u:A>", false},
      {u"a & b", false},
      {u"<A>\x01</A>", false},
      {u"<!DOCTYPE x [<!ENTITY e \"boom\">]><A>&e;</A>", false},
  };
  for (const Case& c : cases) {
    wspeer::Answer ping;
    ping.blobHeaders = {c.header};
    wspeer::Script script;
    script.methods[u"Ping"] = ping;
    Start(script);
    HttpTestResponse resp = Post(request("<Ping xmlns=\"urn:shop\"/>"));
    std::string shown = wspeer::Narrow(c.header);
    if (c.good) {
      EXPECT_EQ(resp.status, "200 OK") << shown;
      // The text must stand between the Header tags exactly as the program gave it, entities
      // included, with only an indent and a line end around it.
      EXPECT_NE(resp.body.find("  <soap:Header>\r\n    " + ToUtf8(c.header) + "\r\n  </soap:Header>\r\n"),
                std::string::npos)
          << shown;
      EXPECT_TRUE(wellFormed(resp.body, top)) << resp.body;
    } else {
      EXPECT_EQ(FaultText(resp),
                "Error processing request: The response header added by the application is not well-formed XML")
          << shown;
      EXPECT_EQ(resp.body.find("Fake"), std::string::npos) << shown;
      // Each case has a new peer, so its count of ends begins again and is 1 here.
      ASSERT_TRUE(peer->WaitForEnds(1)) << shown;
      for (const auto& r : peer->Log()) EXPECT_NE(r.id, 24u) << shown;
    }
    // The peer goes away before the next pass, whose Start sets up another one with that case's
    // script.
    peer.reset();
  }
}

TEST_F(SoapCycle, FaultTextKeepsToXmlCharacters) {
  wspeer::Answer fail;
  fail.fail = true;
  // U+0001 and the single low surrogate at the end are not XML characters, and each becomes
  // U+FFFD, in UTF-8 EF BF BD. The tab stays, and the proper pair D83D DE00 becomes the four bytes
  // F0 9F 98 80.
  fail.failText = u"bad\x01value\ttab \xD83D\xDE00" + std::u16string(1, u'\xDC00');
  wspeer::Script script;
  script.methods[u"get_Price"] = fail;
  Start(script);
  EXPECT_EQ(FaultText(Post(request(PRICE))),
            "Error processing request: bad\xEF\xBF\xBDvalue\ttab \xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST_F(SoapCycle, NamesXmlCannotCarryAreAFault) {
  // A blank, a "<" once the metadata is parsed, a leading digit and a second colon each make the
  // name unusable as an element. As a member of the returned struct it would have to be written
  // into the response.
  for (std::u16string member : {u"a b", u"x&lt;y", u"1st", u"a:b:c"}) {
    wspeer::Answer where;
    where.values = {Node{u"", {Node{u"Oslo", {}}}}};
    wspeer::Script script;
    script.methods[u"Where"] = where;
    script.metadata[u"Shop"] = soaptest::metadata(
        u"<struct name=\"Addr\"><member name=\"" + member + u"\" type=\"string\"/></struct>"
        u"<operation name=\"Where\" returnTypeRef=\"Addr\"/>",
        u"name=\"Shop\" namespace=\"urn:shop\"");
    Start(script);
    std::string text = FaultText(Post(request("<Where xmlns=\"urn:shop\"/>")));
    // Only the fixed beginning is compared, so the part of the message behind the colon is left
    // open.
    EXPECT_EQ(text.rfind("Error processing request: The metadata names an element that XML cannot carry: ", 0), 0u)
        << text;
    peer.reset();
  }
}
