// Reading SOAP 1.1 requests into calls against one service's metadata: the
// values of each kind, the envelope's structure, every refusal with its
// text, hostile bodies, and the same call however the body is delivered.
#include <cxxabi.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "endpoints/soapwell/CSaxParseException.h"
#include "endpoints/soapwell/CWebServiceException.h"
#include "endpoints/soapwell/SoapRequestParser.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "soapfixture.h"

namespace {
using soaptest::metadata;
namespace fs = std::filesystem;

std::string narrow(const std::u16string& s) { return ToUtf8(s); }

const std::string ENV = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string XSI = "http://www.w3.org/2001/XMLSchema-instance";

// The service's operations: every kind of value, one with no parameters,
// one whose struct type is not defined.
const std::u16string SERVICE =
    u"<struct name=\"Address\">"
    u"<member name=\"street\" type=\"string\"/><member name=\"city\" type=\"string\"/>"
    u"<member name=\"zip\" type=\"string\"/></struct>"
    u"<struct name=\"Customer\">"
    u"<member name=\"name\" type=\"string\"/><member name=\"address\" typeRef=\"Address\"/>"
    u"<member name=\"note\" type=\"xml\"/></struct>"
    u"<operation name=\"Order\">"
    u"<parameter name=\"item\" type=\"string\"/><parameter name=\"doc\" type=\"xml\"/>"
    u"<parameter name=\"customer\" typeRef=\"Customer\"/>"
    u"<parameter name=\"grid\" type=\"integer\" arrayDimCount=\"2\"/></operation>"
    u"<operation name=\"Echo\"><parameter name=\"item\" type=\"string\"/></operation>"
    u"<operation name=\"Ping\"/>"
    u"<operation name=\"Broken\"><parameter name=\"p\" typeRef=\"Missing\"/></operation>"
    u"<operation name=\"Crowd\"><parameter name=\"people\" typeRef=\"Customer\" arrayDimCount=\"1\"/></operation>";

// The envelope used by most cases: prefixes soap, xsi and t (urn:types).
const std::string ENVELOPE_START = "<soap:Envelope xmlns:soap=\"" + ENV + "\" xmlns:xsi=\"" + XSI +
                                   "\" xmlns:t=\"urn:types\">";
// The declarations in scope inside the body entry <Order xmlns="urn:shop">,
// as the XML values repeat them.
const std::string IN_SCOPE =
    " xmlns=\"urn:shop\" xmlns:soap=\"" + ENV + "\" xmlns:t=\"urn:types\" xmlns:xsi=\"" + XSI + "\"";

std::string request(const std::string& entry, const std::string& header = "") {
  return ENVELOPE_START + header + "<soap:Body>" + entry + "</soap:Body></soap:Envelope>";
}
std::string order(const std::string& parameters, const std::string& ns = "urn:shop") {
  return request("<Order xmlns=\"" + ns + "\">" + parameters + "</Order>");
}

const std::string ITEM = "<item>pen</item>";
const std::string DOC = "<doc><t:a>1</t:a></doc>";
const std::string CUSTOMER = "<customer><name>Ann</name></customer>";
const std::string GRID = "<grid><r><i>1</i><i>2</i></r><r><i>3</i></r></grid>";

// A value tree as text: 'text' for a leaf, [item,item] for items.
std::string dump(const WebServiceValue& v) {
  if (v.items.empty()) return "'" + narrow(v.text) + "'";
  std::string text = "[";
  for (size_t i = 0; i < v.items.size(); i++) text += (i ? "," : "") + dump(v.items[i]);
  return text + "]" + (v.text.empty() ? "" : "+'" + narrow(v.text) + "'");
}

std::string dump(const WebServiceCall& call) {
  std::string text = narrow(call.operation->name) + "(";
  for (size_t i = 0; i < call.parameters.size(); i++) text += (i ? " " : "") + dump(call.parameters[i]);
  return text + ")";
}

std::string className(const std::type_info& type) {
  int status = 0;
  char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string text = status == 0 && name ? name : type.name();
  std::free(name);
  return text;
}

// What a request comes to: the call, or the exception's class and text
// (with the position of a parse error).
std::string outcome(const CWebServiceMetaData& md, const std::string& body, int32_t piece = 0) {
  CMemoryRequestInput input(body, piece);
  try {
    WebServiceCall call = ParseSoapRequest(md, input);
    if (call.envelopeKind != WS_CALL_SOAP11) return "wrong envelope kind";
    return dump(call);
  } catch (const CSaxParseException& e) {
    return "parse " + std::to_string(e.GetLineNumber()) + ":" + std::to_string(e.GetColumnNumber()) + ": " +
           narrow(e.GetMessage());
  } catch (const CWebServiceException& e) {
    return className(typeid(e)) + ": " + narrow(e.GetMessage());
  } catch (const std::runtime_error& e) {
    return std::string("runtime_error: ") + e.what();
  }
}

// Only the message of a parse error, without its position.
std::string withoutPosition(const std::string& text) {
  if (text.rfind("parse ", 0) != 0) return text;
  return "parse: " + text.substr(text.find(": ") + 2);
}

class SoapRequest : public soaptest::ProductDir {
 protected:
  std::unique_ptr<CWebServiceMetaData> document, rpc;
  void SetUp() override {
    soaptest::ProductDir::SetUp();
    document = std::make_unique<CWebServiceMetaData>(metadata(SERVICE));
    rpc = std::make_unique<CWebServiceMetaData>(
        metadata(SERVICE, u"name=\"Shop\" namespace=\"urn:shop\" soapBodyStyle=\"rpc\""));
  }
};

struct Case {
  const char* what;
  std::string body;
  std::string result;
};

TEST_F(SoapRequest, ValuesOfEachKindComeOutInTheMetadataOrder) {
  const std::string DOC_TEXT = "'<t:a" + IN_SCOPE + ">1</t:a>'";
  const std::string CUSTOMER_TEXT = "['Ann','','']";
  const std::string GRID_TEXT = "[['1','2'],['3']]";
  const std::string ALL = "Order('pen' " + DOC_TEXT + " " + CUSTOMER_TEXT + " " + GRID_TEXT + ")";
  const Case cases[] = {
      {"in order", order(ITEM + DOC + CUSTOMER + GRID), ALL},
      {"any order", order(GRID + CUSTOMER + ITEM + DOC), ALL},
      {"prefixed body entry, parameters in other namespaces",
       request("<s:Order xmlns:s=\"urn:shop\"><s:item>pen</s:item><t:doc><t:a>1</t:a></t:doc>" + CUSTOMER + GRID +
               "</s:Order>"),
       "Order('pen' '<t:a xmlns:s=\"urn:shop\" xmlns:soap=\"" + ENV + "\" xmlns:t=\"urn:types\" xmlns:xsi=\"" + XSI +
           "\">1</t:a>' " + CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
      {"repeated simple parameter concatenates", order("<item>ab</item>" + DOC + CUSTOMER + GRID + "<item>cd</item>"),
       "Order('abcd' " + DOC_TEXT + " " + CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
      {"repeated array parameter collects both", order(ITEM + DOC + CUSTOMER + GRID + "<grid><x><y>4</y></x></grid>"),
       "Order('pen' " + DOC_TEXT + " " + CUSTOMER_TEXT + " [['1','2'],['3'],['4']])"},
      {"simple text unchanged: blanks, line ends, references, CDATA",
       order("<item> a&amp;b&#65;&lt;&gt;&quot;&apos;<![CDATA[<x>&amp;]]>\r\n\t</item>" + DOC + CUSTOMER + GRID),
       "Order(' a&bA<>\"'<x>&amp;\n\t' " + DOC_TEXT + " " + CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
      {"empty and nil simple values", order("<item/>" + DOC + CUSTOMER + GRID + "<item xsi:nil=\"true\"></item>"),
       "Order('' " + DOC_TEXT + " " + CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
      {"xml value: every top-level element carries the declarations in scope, text and attributes escaped",
       order(ITEM +
             "<doc>lead &amp; <t:a x=\"1&amp;2&lt;&quot;'\" xmlns:u=\"urn:u\"><u:b t:y=\"v\"/>&lt;c&gt;<!-- gone --></t:a>"
             "<t:e/><![CDATA[&]]></doc>" +
             CUSTOMER + GRID),
       "Order('pen' 'lead &amp; <t:a xmlns=\"urn:shop\" xmlns:soap=\"" + ENV +
           "\" xmlns:t=\"urn:types\" xmlns:u=\"urn:u\" xmlns:xsi=\"" + XSI +
           "\" x=\"1&amp;2&lt;&quot;'\"><u:b t:y=\"v\"></u:b>&lt;c&gt;</t:a><t:e" + IN_SCOPE +
           "></t:e>&amp;' " + CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
      {"xml value: inner declarations stay as written",
       order(ITEM + "<doc><a><b xmlns=\"urn:b\" xmlns:t=\"urn:other\" q=\"&amp;\"/></a></doc>" + CUSTOMER + GRID),
       "Order('pen' '<a" + IN_SCOPE + "><b xmlns=\"urn:b\" xmlns:t=\"urn:other\" q=\"&amp;\"></b></a>' " +
           CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
      {"xml value: a namespace URI with special characters is escaped",
       order(ITEM + "<doc><a xmlns:q=\"urn:a&amp;b&quot;\"/></doc>" + CUSTOMER + GRID),
       "Order('pen' '<a xmlns=\"urn:shop\" xmlns:q=\"urn:a&amp;b&quot;\" xmlns:soap=\"" + ENV +
           "\" xmlns:t=\"urn:types\" xmlns:xsi=\"" + XSI + "\"></a>' " + CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
      {"struct: nested struct, xml member, indentation dropped",
       order(ITEM + DOC +
             "<customer>\n  <name>Ann</name>\n  <address>\n    <street>Main</street>\n    <city>X</city>\n"
             "    <zip>1</zip>\n  </address>\n  <note><p>hi</p></note>\n</customer>" +
             GRID),
       "Order('pen' " + DOC_TEXT + " ['Ann',['Main','X','1'],'<p" + IN_SCOPE + ">hi</p>'] " + GRID_TEXT + ")"},
      {"struct: trailing members missing stay empty",
       order(ITEM + DOC + "<customer><name>Ann</name><address><street>Main</street></address></customer>" + GRID),
       "Order('pen' " + DOC_TEXT + " ['Ann',['Main','',''],''] " + GRID_TEXT + ")"},
      {"struct: empty element", order(ITEM + DOC + "<customer/>" + GRID),
       "Order('pen' " + DOC_TEXT + " ['','',''] " + GRID_TEXT + ")"},
      {"struct read as struct whatever xsi:type says",
       order(ITEM + DOC + "<customer xsi:type=\"t:string\"><name>Ann</name></customer>" + GRID),
       "Order('pen' " + DOC_TEXT + " " + CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
      {"xsi:type: bare name with a default namespace in scope, and a name ending in a colon",
       order("<item xsi:type=\"string\">pen</item><doc xsi:type=\"anyType:\"><t:a>1</t:a></doc>" + CUSTOMER + GRID),
       ALL},
      {"array: free element names, blanks dropped, empty rows",
       order(ITEM + DOC + CUSTOMER + "<grid>\n <row>\n  <a>1</a> <b>2</b>\n </row>\n <z/>\n</grid>"),
       "Order('pen' " + DOC_TEXT + " " + CUSTOMER_TEXT + " [['1','2'],''])"},
      {"array of structs with xml members",
       request("<Crowd xmlns=\"urn:shop\"><people><c><name>A</name><address/><note><n>1</n></note></c>"
               "<c><name>B</name></c></people></Crowd>"),
       "Crowd([['A',['','',''],'<n" + IN_SCOPE + ">1</n>'],['B','','']])"},
      {"no parameters", request("<Ping xmlns=\"urn:shop\"/>"), "Ping()"},
      {"blanks and text around the envelope parts ignored",
       "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + ENVELOPE_START +
           "\n text <soap:Body>\n <Echo xmlns=\"urn:shop\">\n <item>x</item>\n</Echo>\n</soap:Body>\n</soap:Envelope>\n",
       "Echo('x')"},
      {"Body before Header, a second Body without entry",
       ENVELOPE_START + "<soap:Body><Echo xmlns=\"urn:shop\"><item>x</item></Echo></soap:Body><soap:Header/>" +
           "<soap:Body/></soap:Envelope>",
       "Echo('x')"},
      {"non-ASCII text", order("<item>gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80</item>" + DOC + CUSTOMER + GRID),
       "Order('gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80' " + DOC_TEXT + " " + CUSTOMER_TEXT + " " + GRID_TEXT + ")"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(*document, c.body), c.result) << c.what;
}

// The request's Header comes out whole, with the declarations in scope on
// its start tag; a second Header is added after the first one.
TEST_F(SoapRequest, TheHeaderElementComesOutWhole) {
  const std::string ECHO = "<Echo xmlns=\"urn:shop\"><item>x</item></Echo>";
  const std::string OPEN = "<soap:Header xmlns:soap=\"" + ENV + "\" xmlns:t=\"urn:types\" xmlns:xsi=\"" + XSI + "\"";
  struct HeaderCase {
    const char* what;
    std::string body, header;
  } cases[] = {
      {"none", request(ECHO), ""},
      {"nested entries",
       request(ECHO, "<soap:Header><h:Auth xmlns:h=\"urn:h\" soap:mustUnderstand=\"1\"><h:User>u&amp;v</h:User>"
                     "<h:Pass/></h:Auth></soap:Header>"),
       OPEN + "><h:Auth xmlns:h=\"urn:h\" soap:mustUnderstand=\"1\"><h:User>u&amp;v</h:User><h:Pass></h:Pass>"
              "</h:Auth></soap:Header>"},
      {"own declaration and attribute",
       request(ECHO, "<soap:Header xmlns:k=\"urn:k\" k:a=\"1\">text</soap:Header>"),
       "<soap:Header xmlns:k=\"urn:k\" xmlns:soap=\"" + ENV + "\" xmlns:t=\"urn:types\" xmlns:xsi=\"" + XSI +
           "\" k:a=\"1\">text</soap:Header>"},
      {"two headers, after the Body",
       ENVELOPE_START + "<soap:Header><a/></soap:Header><soap:Body>" + ECHO +
           "</soap:Body><soap:Header><b/></soap:Header></soap:Envelope>",
       OPEN + "><a></a></soap:Header>" + OPEN + "><b></b></soap:Header>"},
  };
  for (const auto& c : cases) {
    CMemoryRequestInput input(c.body);
    WebServiceCall call = ParseSoapRequest(*document, input);
    EXPECT_EQ(narrow(call.requestHeader), c.header) << c.what;
    EXPECT_EQ(dump(call), "Echo('x')") << c.what;
  }
}

TEST_F(SoapRequest, RpcStyleTakesSimpleParametersOnly) {
  const std::string RPC_TEXT =
      "runtime_error: RPC style services with struct/array types are not supported. Please use document style "
      "service with struct/array types.";
  const Case cases[] = {
      {"simple", request("<Echo xmlns=\"urn:shop\"><item>x</item></Echo>"), "Echo('x')"},
      {"simple and xml, struct missing", order(ITEM + DOC),
       "CMissingParameterException: Missing parameter 'customer'"},
      {"struct parameter", order(ITEM + CUSTOMER), RPC_TEXT},
      {"array parameter", order(GRID), RPC_TEXT},
      {"array of structs", request("<Crowd xmlns=\"urn:shop\"><people/></Crowd>"), RPC_TEXT},
      {"unknown parameter before the restriction", order("<bogus/>" + GRID),
       "CUnexpectedParameterException: Unexpected parameter 'bogus'"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(*rpc, c.body), c.result) << c.what;
}

// Every refusal with its text; the order of the checks decides which of
// two faults is reported.
TEST_F(SoapRequest, RefusedRequestsGiveTheirText) {
  const std::string ENVS = ENV + ":";
  const Case cases[] = {
      {"root without namespace", "<Envelope><Body/></Envelope>",
       "parse: Unknown XML Message, invalid root element 'Envelope'"},
      {"root in another namespace", "<e:Envelope xmlns:e=\"urn:other\"/>",
       "parse: Unknown XML Message, invalid root element 'urn:other:Envelope'"},
      {"root with an unbound prefix", "<soap:Envelope/>",
       "parse: Unknown XML Message, invalid root element 'Envelope'"},
      {"other root in the envelope namespace", "<soap:Body xmlns:soap=\"" + ENV + "\"/>",
       "parse: Unknown XML Message, invalid root element '" + ENVS + "Body'"},
      {"other Envelope child", ENVELOPE_START + "<soap:Fault/></soap:Envelope>",
       "parse: Unexpected SOAP 1.1 Envelope child element '" + ENVS + "Fault'"},
      {"Envelope child without namespace", ENVELOPE_START + "<Body/></soap:Envelope>",
       "parse: Unexpected SOAP 1.1 Envelope child element 'Body'"},
      {"Envelope child in another namespace", ENVELOPE_START + "<t:Body/></soap:Envelope>",
       "parse: Unexpected SOAP 1.1 Envelope child element 'urn:types:Body'"},
      {"missing Body", ENVELOPE_START + "<soap:Header/></soap:Envelope>", "parse: Missing SOAP 1.1 Body element"},
      {"empty Envelope", ENVELOPE_START + "</soap:Envelope>", "parse: Missing SOAP 1.1 Body element"},
      {"missing entry", request(" text "), "parse: Missing SOAP 1.1 Body entry"},
      {"second entry", request("<Ping xmlns=\"urn:shop\"/><Other xmlns=\"urn:x\"/>"),
       "parse: Unexpected additional SOAP 1.1 Body entry 'urn:x:Other'"},
      {"second entry without namespace", request("<Ping xmlns=\"urn:shop\"/><Other xmlns=\"\"/>"),
       "parse: Unexpected additional SOAP 1.1 Body entry 'Other'"},
      {"entry in a second Body",
       ENVELOPE_START + "<soap:Body><Ping xmlns=\"urn:shop\"/></soap:Body><soap:Body><Ping/></soap:Body></soap:Envelope>",
       "parse: Unexpected additional SOAP 1.1 Body entry 'Ping'"},
      {"unbound xsi:type prefix", order("<item xsi:type=\"q:string\">x</item>"),
       "parse: The prefix 'q' refers to an undefined namespace prefix"},
      {"bare xsi:type name without default namespace",
       request("<s:Order xmlns:s=\"urn:shop\"><item xsi:type=\"string\">x</item></s:Order>"),
       "parse: The prefix '' refers to an undefined namespace prefix"},
      {"xsi:type only in the xsi namespace counts", order("<item type=\"q:string\" t:type=\"q:x\">x</item>" + DOC +
                                                          CUSTOMER + GRID),
       "Order('x' '<t:a" + IN_SCOPE + ">1</t:a>' ['Ann','',''] [['1','2'],['3']])"},
      {"child element in a simple value", order("<item>a<b>c</b></item>"), "parse: Unexpected element 'b'"},
      {"prefixed child element in a simple value", order("<item><t:b/></item>"), "parse: Unexpected element 't:b'"},
      {"child element in a simple struct member", order("<customer><name><x/></name></customer>"),
       "parse: Unexpected element 'x'"},
      {"child element in an array item", order("<grid><r><i><deep/></i></r></grid>"),
       "parse: Unexpected element 'deep'"},
      {"member out of order", order("<customer><address/><name>A</name></customer>"),
       "parse: Unexpected element 'address'"},
      {"member out of order, prefixed", order("<customer><t:address/></customer>"),
       "parse: Unexpected element 'address'"},
      {"member repeated", order("<customer><name>A</name><name>B</name></customer>"),
       "parse: Unexpected element 'name'"},
      {"superfluous member", order("<customer><name/><address/><note/><extra/></customer>"),
       "parse: Unexpected element 'extra'"},
      {"undefined struct", request("<Broken xmlns=\"urn:shop\"><p/></Broken>"),
       "CUnknownTypeException: Internal web service error: use of undefined struct type 'Missing'"},
      {"unknown operation with a parameter element", request("<Nope xmlns=\"urn:shop\"><a/></Nope>"),
       "CWebServiceMetaData::CNoSuchMethodException: No such method: Nope"},
      {"unknown operation in another namespace with a parameter element", request("<Nope xmlns=\"urn:x\"><a/></Nope>"),
       "CWebServiceMetaData::CNoSuchMethodException: No such method: Nope"},
      {"unknown operation without parameter elements", request("<Nope xmlns=\"urn:shop\"> </Nope>"),
       "CWebServiceMetaData::CNoSuchMethodException: No such method: Nope"},
      {"operation names are exact", request("<ping xmlns=\"urn:shop\"/>"),
       "CWebServiceMetaData::CNoSuchMethodException: No such method: ping"},
      {"unexpected parameter", order(ITEM + "<Item/>"), "CUnexpectedParameterException: Unexpected parameter 'Item'"},
      {"wrong operation namespace", order(ITEM + DOC + CUSTOMER + GRID, "urn:x"),
       "CInvalidNamespace: Invalid namespace 'urn:x' expected 'urn:shop'"},
      {"operation without namespace", request("<Ping/>"),
       "CInvalidNamespace: Invalid namespace '' expected 'urn:shop'"},
      {"wrong operation namespace and unknown operation", request("<Nope xmlns=\"urn:x\"/>"),
       "CInvalidNamespace: Invalid namespace 'urn:x' expected 'urn:shop'"},
      {"wrong operation namespace and a missing parameter", order(ITEM, "urn:x"),
       "CInvalidNamespace: Invalid namespace 'urn:x' expected 'urn:shop'"},
      {"wrong operation namespace after a structural error", order("<item><b/></item>", "urn:x"),
       "parse: Unexpected element 'b'"},
      {"wrong operation namespace before a missing Body element",
       ENVELOPE_START + "<soap:Header/></soap:Envelope>", "parse: Missing SOAP 1.1 Body element"},
      {"missing parameter, the first declared", order(DOC + GRID),
       "CMissingParameterException: Missing parameter 'item'"},
      {"missing parameter, the last declared", order(ITEM + DOC + CUSTOMER),
       "CMissingParameterException: Missing parameter 'grid'"},
      {"empty body", "", "parse: Document is empty"},
      {"not XML", "hello", "parse: Start tag expected, '<' not found"},
      {"truncated", order(ITEM).substr(0, order(ITEM).size() - 16), "parse: Premature end of data in tag Envelope line 1"},
      {"undefined entity", order("<item>&nope;</item>"), "parse: Entity 'nope' not defined"},
      {"duplicate attribute", request("<Ping xmlns=\"urn:shop\" a=\"1\" a=\"2\"/>"),
       "parse: Attribute a redefined"},
      {"content after the document element", request("<Ping xmlns=\"urn:shop\"/>") + "<x/>",
       "parse: Extra content at the end of the document"},
  };
  for (const auto& c : cases) EXPECT_EQ(withoutPosition(outcome(*document, c.body)), c.result) << c.what;
}

// Parse errors name the line and column of the fault.
TEST_F(SoapRequest, ParseErrorsCarryTheirPosition) {
  const Case cases[] = {
      {"mismatched end tag", ENVELOPE_START + "\n<soap:Body>\n  <Ping xmlns=\"urn:shop\">\n</Pong>",
       "parse 4:8: Opening and ending tag mismatch: Ping line 3 and Pong"},
      {"handler error at the offending start tag", ENVELOPE_START + "\n<soap:Body>\n<Order xmlns=\"urn:shop\">\n"
                                                                     "  <item><bad/></item>",
       "parse 4:13: Unexpected element 'bad'"},
      {"missing Body at the end of the Envelope", ENVELOPE_START + "\n\n  </soap:Envelope>",
       "parse 3:19: Missing SOAP 1.1 Body element"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(*document, c.body), c.result) << c.what;
}

// Whole, one byte per read, in 1024-byte pieces: the same call, or the same
// error.
TEST_F(SoapRequest, TheSameRequestReadInPiecesGivesTheSameCall) {
  std::string big(5000, 'x');
  const std::string bodies[] = {
      order(ITEM + "<doc><t:a x=\"&amp;\">" + big + "&lt;</t:a></doc>" +
            "<customer><name>A&#233;</name><address><street>" + big + "</street></address></customer>" + GRID),
      "\xEF\xBB\xBF" + request("<Echo xmlns=\"urn:shop\"><item>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</item></Echo>"),
      order("<item>a<b/></item>"),
      order(ITEM + "<doc>" + big + "<t:a></t:b></doc>"),
  };
  for (const auto& body : bodies) {
    std::string whole = outcome(*document, body);
    EXPECT_EQ(outcome(*document, body, 1), whole);
    EXPECT_EQ(outcome(*document, body, 1024), whole);
  }
  // A UTF-16 body with its byte order mark reads like the UTF-8 one.
  std::u16string text = FromUtf8(bodies[1].substr(3));
  std::string utf16 = "\xFF\xFE";
  for (char16_t unit : text) utf16 += {char(unit & 0xFF), char(unit >> 8)};
  EXPECT_EQ(outcome(*document, utf16, 1), outcome(*document, bodies[1]));
}

// Requests are parsed on many threads at once: each parse keeps its own
// values, failure and position.
TEST_F(SoapRequest, ParsesOnSeveralThreadsKeepTheirOwnOutcome) {
  const std::vector<std::string> bodies = {
      order(ITEM + DOC + CUSTOMER + GRID), order("<item><b/></item>"), "<x>", order(ITEM, "urn:x"),
      "<!DOCTYPE x>" + order(ITEM), request("<Nope xmlns=\"urn:shop\"><a/></Nope>"),
  };
  std::vector<std::string> expected;
  for (const auto& body : bodies) expected.push_back(outcome(*document, body));
  std::vector<std::future<bool>> runs;
  for (size_t t = 0; t < 4; t++) {
    runs.push_back(std::async(std::launch::async, [&, t] {
      bool same = true;
      for (int round = 0; round < 50; round++)
        for (size_t i = t % 2; i < bodies.size(); i++) same = same && outcome(*document, bodies[i], 64) == expected[i];
      return same;
    }));
  }
  for (auto& run : runs) EXPECT_TRUE(run.get());
}

// A body that cannot be read, or whose reader throws, fails the parse.
TEST_F(SoapRequest, AFailingBodyFailsTheParse) {
  struct Failing : CSoapRequestInput {
    Failing(std::string h, bool t) : head(std::move(h)), throws(t) {}
    std::string head;
    bool throws;
    size_t at = 0;
    int32_t Read(char* buffer, int32_t maximum) override {
      if (at < head.size()) {
        int32_t n = std::min<int32_t>(maximum, int32_t(head.size() - at));
        std::copy_n(head.data() + at, n, buffer);
        at += size_t(n);
        return n;
      }
      if (throws) throw std::runtime_error("connection lost");
      return -1;
    }
  };
  const std::string head = ENVELOPE_START + "<soap:Body><Echo xmlns=\"urn:shop\"><item>x";
  Failing reading(head, false);
  EXPECT_THROW(ParseSoapRequest(*document, reading), CSaxParseException);
  Failing throwing(head, true);
  try {
    ParseSoapRequest(*document, throwing);
    ADD_FAILURE() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "connection lost");
  }
}

// Runs `parse` in a child process with its address space limited to what the
// test process uses plus `headroomMb` and a time-out of 60 seconds; answers
// the text the child produced, or why it produced none. Proxy settings
// point at an unroutable address, so any network access would hang until
// the time-out.
std::string inChild(const std::function<std::string()>& parse, long headroomMb = 256) {
  int out[2];
  if (pipe(out) != 0) return "(no pipe)";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    alarm(60);
    for (const char* name : {"http_proxy", "HTTP_PROXY", "ftp_proxy", "FTP_PROXY", "all_proxy"})
      setenv(name, "http://192.0.2.1:9", 1);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
      std::fclose(statm);
    }
#ifdef __SANITIZE_ADDRESS__
    headroomMb *= 4;  // the sanitizer pads every block and keeps freed ones in quarantine
#endif
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(headroomMb) << 20);
    setrlimit(RLIMIT_AS, &limit);
    std::string text;
    try {
      text = parse();
    } catch (const std::bad_alloc&) {
      text = "(out of memory)";
    }
    size_t at = 0;
    while (at < text.size()) {
      ssize_t n = write(out[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += size_t(n);
    }
    _exit(0);
  }
  close(out[1]);
  std::string text;
  char block[4096];
  for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) text.append(block, size_t(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "(child ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  return text;
}

// A DOCTYPE of any kind ends the request where it stands: no entity is
// expanded, nothing it names is opened (the names lead to a FIFO, whose
// opening would block until the time-out) and no address is reached.
TEST_F(SoapRequest, ADoctypeIsRefusedAndNothingItNamesIsRead) {
  const fs::path fifo = top / "secret";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string path = fifo.string();
  const std::string echo = request("<Echo xmlns=\"urn:shop\"><item>&x;</item></Echo>");
  std::string bomb = "<!DOCTYPE soap:Envelope [<!ENTITY x0 \"lol\">";
  for (int i = 1; i <= 30; i++)
    bomb += "<!ENTITY x" + std::to_string(i) + " \"&x" + std::to_string(i - 1) + ";&x" + std::to_string(i - 1) + ";\">";
  bomb += "<!ENTITY x \"&x30;\">]>";
  const Case cases[] = {
      {"entity bomb in the internal subset", bomb + echo, ""},
      {"external entity naming a local file", "<!DOCTYPE soap:Envelope [<!ENTITY x SYSTEM \"file://" + path + "\">]>" + echo, ""},
      {"external entity by plain path", "<!DOCTYPE soap:Envelope [<!ENTITY x SYSTEM \"" + path + "\">]>" + echo, ""},
      {"external DTD by path", "<!DOCTYPE soap:Envelope SYSTEM \"" + path + "\">" + order(ITEM), ""},
      {"external DTD by URL", "<?xml version=\"1.0\"?>\n<!DOCTYPE soap:Envelope PUBLIC \"-//x//y\" "
                              "\"http://192.0.2.1/soap.dtd\">" + order(ITEM), ""},
      {"external entity by URL", "<!DOCTYPE soap:Envelope [<!ENTITY x SYSTEM \"http://192.0.2.1/x\">]>" + echo, ""},
      {"parameter entity", "<!DOCTYPE soap:Envelope [<!ENTITY % p SYSTEM \"" + path + "\"> %p;]>" + echo, ""},
      {"empty DOCTYPE", "<!DOCTYPE soap:Envelope>" + order(ITEM), ""},
  };
  for (const auto& c : cases) {
    std::string body = c.body;
    std::string got = inChild([this, body] { return withoutPosition(outcome(*document, body, 7)); });
    EXPECT_EQ(got, "parse: DOCTYPE is not allowed in a SOAP message") << c.what;
  }
}

// Hostile sizes and depths end in a parse error or are read whole, in
// bounded memory and time; nothing grows out of proportion to the body.
TEST_F(SoapRequest, DeepAndHugeRequestsAreBounded) {
  auto nest = [](int depth, const std::string& name) {
    std::string text;
    for (int i = 0; i < depth; i++) text += "<" + name + ">";
    for (int i = 0; i < depth; i++) text += "</" + name + ">";
    return text;
  };
  const std::string big(11 * 1000 * 1000, 'x');  // beyond the library's limit for one attribute or section
  const std::string manyAmps = [] {
    std::string text;
    for (int i = 0; i < 1000000; i++) text += "&amp;";
    return text;
  }();
  // 2000 declarations in scope, repeated on each outermost element of an xml
  // value and on each Header: a body of some 100 KB that would come to
  // hundreds of millions of characters.
  const std::string manyDeclarations = [] {
    std::string text;
    for (int i = 0; i < 2000; i++) text += " xmlns:n" + std::to_string(i) + "=\"urn:n\"";
    return text;
  }();
  auto repeated = [](const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; i++) all += text;
    return all;
  };
  auto crowded = [&](const std::string& header, const std::string& doc) {
    return "<soap:Envelope xmlns:soap=\"" + ENV + "\"" + manyDeclarations + ">" + header +
           "<soap:Body><Order xmlns=\"urn:shop\">" + ITEM + "<doc>" + doc + "</doc>" + CUSTOMER + GRID +
           "</Order></soap:Body></soap:Envelope>";
  };
  const std::string TOO_MUCH_TEXT = "parse: The request's header and values exceed 33554432 characters";
  struct HostileCase {
    const char* what;
    std::function<std::string()> body;
    std::string result;  // an exact outcome, or a prefix ending in "..."
  } cases[] = {
      {"10000 levels in an xml value", [&] { return order(ITEM + "<doc>" + nest(10000, "a") + "</doc>"); },
       "parse: Excessive depth in document: 256 use XML_PARSE_HUGE option"},
      {"10000 levels in a two-dimensional array value: the third is refused",
       [&] { return order(ITEM + DOC + CUSTOMER + "<grid>" + nest(10000, "r") + "</grid>"); },
       "parse: Unexpected element 'r'"},
      {"10000 levels below the Envelope", [&] { return ENVELOPE_START + nest(10000, "soap:Header") + "</soap:Envelope>"; },
       "parse: Excessive depth in document: 256 use XML_PARSE_HUGE option"},
      {"huge attribute value", [&] { return order(ITEM + "<doc><a v=\"" + big + "\"/></doc>"); },
       "parse: AttValue length too long"},
      {"huge CDATA section", [&] { return order("<item><![CDATA[" + big + "]]></item>"); },
       "parse: CData section too big found"},
      {"huge element name", [&] { return order("<" + big + "/>"); }, "parse: ..."},
      {"huge text is read whole", [&] { return order("<item>" + big + "</item>" + DOC + CUSTOMER + GRID); },
       "Order('" + big + "' '<t:a" + IN_SCOPE + ">1</t:a>' ['Ann','',''] [['1','2'],['3']])"},
      {"a million escaped ampersands in an xml attribute",
       [&] { return order(ITEM + "<doc><a v=\"" + manyAmps + "\"/></doc>" + CUSTOMER + GRID); },
       "Order('pen' '<a" + IN_SCOPE + " v=\"" + manyAmps + "\"></a>' ['Ann','',''] [['1','2'],['3']])"},
      {"declarations repeated on 5000 outermost elements of an xml value",
       [&] { return crowded("", repeated("<a/>", 5000)); }, TOO_MUCH_TEXT},
      {"declarations repeated on 5000 Header elements",
       [&] { return crowded(repeated("<soap:Header/>", 5000), ""); }, TOO_MUCH_TEXT},
      {"declarations repeated on the outermost elements of the xml members of 5000 structs",
       [&] {
         return "<soap:Envelope xmlns:soap=\"" + ENV + "\"" + manyDeclarations +
                "><soap:Body><Crowd xmlns=\"urn:shop\"><people>" +
                repeated("<c><name/><address/><note><n/></note></c>", 5000) + "</people></Crowd></soap:Body></soap:Envelope>";
       },
       TOO_MUCH_TEXT},
  };
  for (const auto& c : cases) {
    auto body = c.body;
    std::string got = inChild([this, body] { return withoutPosition(outcome(*document, body(), 1024)); });
    if (c.result.size() > 3 && c.result.compare(c.result.size() - 3, 3, "...") == 0)
      EXPECT_EQ(got.substr(0, c.result.size() - 3), c.result.substr(0, c.result.size() - 3)) << c.what;
    else
      EXPECT_TRUE(got == c.result) << c.what << ": " << got.substr(0, 300);
  }
}
}  // namespace
