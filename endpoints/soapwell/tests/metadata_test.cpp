// Reading the web-service metadata: the records of valid documents, the
// refusal of invalid ones (checked against xmllint with the same schema),
// and the lookups with their errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "soapfixture.h"

// libxml2 keeps a parser state per thread (its last error among it); the
// state of a thread that parsed and ended is not always given back before
// the leak check runs at exit. Only the library's own blocks are passed over.
extern "C" const char* __lsan_default_suppressions() { return "leak:libxml2.so\n"; }

namespace {
using soaptest::metadata;
namespace fs = std::filesystem;

// Turns UTF-16 text into UTF-8, for comparing with narrow literals and for printing in failure
// messages.
std::string narrow(const std::u16string& s) { return ToUtf8(s); }

// The message of the CParseException that `text` raises, or "(accepted)".
std::string parseError(const std::u16string& text) {
  // Only CParseException becomes a text. Any other exception passes through to the caller, which
  // matters for a missing product directory: that raises a different type and is tested without
  // this helper.
  try {
    CWebServiceMetaData md(text);
  } catch (const CWebServiceMetaData::CParseException& e) {
    return narrow(e.GetMessage());
  }
  return "(accepted)";
}

// Parsing looks up the schema file below the product directory named in the registry, so even
// tests that touch no fixture member need this base class.
class MetaData : public soaptest::ProductDir {};

TEST_F(MetaData, BodyStyleIsRpcOnlyForLowerCaseRpc) {
  struct Case {
    std::u16string attribute;
    int32_t style;
  } cases[] = {
      {u" soapBodyStyle=\"rpc\"", WS_BODY_RPC},      {u" soapBodyStyle=\"RPC\"", WS_BODY_DOCUMENT},
      {u" soapBodyStyle=\"document\"", WS_BODY_DOCUMENT}, {u" soapBodyStyle=\"\"", WS_BODY_DOCUMENT},
      {u"", WS_BODY_DOCUMENT},
  };
  // Only the exact text "rpc" selects the RPC style. Other spellings, an empty value and a missing
  // attribute all fall back to document style without an error.
  for (const auto& c : cases) {
    CWebServiceMetaData md(metadata(u"", u"name=\"Shop\" namespace=\"urn:shop\"" + c.attribute));
    EXPECT_EQ(md.GetBodyStyle(), c.style) << narrow(c.attribute);
    EXPECT_EQ(md.GetName(), u"Shop");
    EXPECT_EQ(md.GetNamespace(), u"urn:shop");
  }
}

// The odd values here, such as byref="yes" and methodType="Get", pass the schema, so the class
// itself has to settle what they mean. The document is also parsed in the thread test and given to
// xmllint, so it must stay valid.
std::u16string operationsDocument() {
  return metadata(
      u"<operation name=\"GetPrice\" methodType=\"get\" returnType=\"number\">"
      u"  <parameter name=\"item\" type=\"string\"/>"
      u"  <parameter name=\"qty\" type=\"integer\" byref=\"true\"/>"
      u"  <parameter name=\"one\" type=\"integer\" byref=\"1\"/>"
      u"  <parameter name=\"yes\" type=\"integer\" byref=\"yes\"/>"
      u"  <parameter name=\"upper\" type=\"integer\" byref=\"TRUE\"/>"
      u"  <parameter name=\"both\" typeRef=\"Address\" type=\"string\" arrayDimCount=\"2\"/>"
      u"  <parameter name=\"item\" type=\"date\"/>"
      u"</operation>"
      u"<operation name=\"SetPrice\" methodType=\"set\" returnTypeRef=\"Address\" returnTypeArrayDimCount=\"1\"/>"
      u"<operation name=\"Notify\" methodType=\"msg\"/>"
      u"<operation name=\"Upper\" methodType=\"Get\"/>"
      u"<operation name=\"Plain\"/>");
}

// Address and Find are each declared twice with different content, and Person is declared after
// the member that refers to it. The dimension counts " 3 " and "+02" are valid spellings of 3 and
// 2 for the schema.
std::u16string structsDocument() {
  return metadata(
      u"<struct name=\"Address\"><member name=\"old\" type=\"string\"/></struct>"
      u"<operation name=\"Find\" returnType=\"string\"/>"
      u"<struct name=\"Address\">"
      u"  <member name=\"street\" type=\"string\"/>"
      u"  <member name=\"zip\" type=\"integer\" arrayDimCount=\" 3 \"/>"
      u"  <member name=\"owner\" typeRef=\"Person\" type=\"string\"/>"
      u"  <member name=\"lines\" type=\"string\" arrayDimCount=\"+02\"/>"
      u"  <member name=\"flag\" type=\"boolean\" arrayDimCount=\"0\"/>"
      u"</struct>"
      u"<operation name=\"Find\" returnTypeRef=\"Address\"><parameter name=\"later\" type=\"string\"/></operation>"
      u"<struct name=\"Person\"/>");
}

// The names stand in an order that is neither sorted nor the reverse, so a map that kept document
// order would be noticed. The last name ends in a character that takes two UTF-16 code units.
std::u16string orderingDocument() {
  return metadata(u"<operation name=\"b\"/><operation name=\"\u00E4\"/><operation name=\"B\"/>"
                  u"<operation name=\"a\"/><operation name=\"Gr\u00F6\u00DFe\U0001F600\"/>");
}

// The member refers to a struct that is declared nowhere, which the schema lets pass. The comment
// and the blanks between the elements must not disturb the reading.
std::u16string lookupDocument() {
  return metadata(u"<struct name=\"Order\"><member name=\"to\" typeRef=\"Nowhere\"/></struct>"
                  u"<!-- comments and blanks between elements -->\n"
                  u"<operation name=\"Send\"><parameter name=\"order\" typeRef=\"Order\"/>"
                  u"</operation>");
}

TEST_F(MetaData, OperationsAndTheirParameters) {
  CWebServiceMetaData md(operationsDocument());
  // The prefix is set only for the exact values get, set and msg; "Get" gives an empty prefix,
  // just as a missing methodType does. A missing return type reads as a simple type with an empty
  // name.
  struct OpCase {
    std::u16string name, prefix;
    int32_t kind;
    std::u16string returnType;
    int32_t dims;
  } ops[] = {
      {u"GetPrice", u"get_", WS_TYPE_SIMPLE, u"number", 0}, {u"SetPrice", u"set_", WS_TYPE_STRUCT, u"Address", 1},
      {u"Notify", u"msg_", WS_TYPE_SIMPLE, u"", 0},         {u"Upper", u"", WS_TYPE_SIMPLE, u"", 0},
      {u"Plain", u"", WS_TYPE_SIMPLE, u"", 0},
  };
  for (const auto& c : ops) {
    const WebServiceOperation& op = md.FindOperation(c.name);
    EXPECT_EQ(op.name, c.name);
    EXPECT_EQ(op.methodPrefix, c.prefix) << narrow(c.name);
    EXPECT_EQ(op.returnType.kind, c.kind) << narrow(c.name);
    EXPECT_EQ(op.returnType.typeName, c.returnType) << narrow(c.name);
    EXPECT_EQ(op.returnType.arrayDimCount, c.dims) << narrow(c.name);
    // The owner is the address of this very md object, so it means something only as long as md
    // lives.
    EXPECT_EQ(op.owner, &md);
  }
  // Only "true" and "1" make a parameter byref. Where typeRef and type are both given, typeRef
  // wins and the type is a struct, as for "both". Two parameters of one name are both kept, in
  // document order.
  struct ParamCase {
    std::u16string name;
    int32_t kind;
    std::u16string type;
    int32_t dims;
    bool byRef;
  } params[] = {
      {u"item", WS_TYPE_SIMPLE, u"string", 0, false}, {u"qty", WS_TYPE_SIMPLE, u"integer", 0, true},
      {u"one", WS_TYPE_SIMPLE, u"integer", 0, true},  {u"yes", WS_TYPE_SIMPLE, u"integer", 0, false},
      {u"upper", WS_TYPE_SIMPLE, u"integer", 0, false}, {u"both", WS_TYPE_STRUCT, u"Address", 2, false},
      {u"item", WS_TYPE_SIMPLE, u"date", 0, false},
  };
  const WebServiceOperation& op = md.FindOperation(u"GetPrice");
  // The size is asserted first, because the loop indexes both lists by the same position.
  ASSERT_EQ(op.parameters.size(), std::size(params));
  for (size_t i = 0; i < std::size(params); i++) {
    const auto& p = op.parameters[i];
    const auto& c = params[i];
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.type.kind, c.kind) << i;
    EXPECT_EQ(p.type.typeName, c.type) << i;
    EXPECT_EQ(p.type.arrayDimCount, c.dims) << i;
    EXPECT_EQ(p.byRef, c.byRef) << i;
  }
  // The first of two parameters of one name is found.
  EXPECT_EQ(&op.FindParameter(u"item"), &op.parameters[0]);
  EXPECT_EQ(&op.FindParameter(u"both"), &op.parameters[5]);
}

TEST_F(MetaData, StructsAndTheLaterOfTwoNamesakes) {
  CWebServiceMetaData md(structsDocument());
  // Three struct elements leave two entries, since the second Address takes the place of the
  // first.
  ASSERT_EQ(md.GetStructs().size(), 2u);
  const WebServiceStruct& a = md.FindStruct(u"Address");
  EXPECT_EQ(a.name, u"Address");
  struct MemberCase {
    std::u16string name;
    int32_t kind;
    std::u16string type;
    int32_t dims;
  } members[] = {
      {u"street", WS_TYPE_SIMPLE, u"string", 0}, {u"zip", WS_TYPE_SIMPLE, u"integer", 3},
      {u"owner", WS_TYPE_STRUCT, u"Person", 0},  {u"lines", WS_TYPE_SIMPLE, u"string", 2},
      {u"flag", WS_TYPE_SIMPLE, u"boolean", 0},
  };
  // Five members and no "old" among them: the later Address replaces the earlier one whole, and
  // the two are not merged.
  ASSERT_EQ(a.members.size(), std::size(members));
  for (size_t i = 0; i < std::size(members); i++) {
    EXPECT_EQ(a.members[i].name, members[i].name);
    EXPECT_EQ(a.members[i].type.kind, members[i].kind) << i;
    EXPECT_EQ(a.members[i].type.typeName, members[i].type) << i;
    EXPECT_EQ(a.members[i].type.arrayDimCount, members[i].dims) << i;
    // Members carry a byRef flag like parameters do, but the schema refuses the attribute on a
    // member, so it stays false.
    EXPECT_FALSE(a.members[i].byRef);
  }
  // A struct may be declared after its first use, and one without members is valid.
  EXPECT_TRUE(md.FindStruct(u"Person").members.empty());
  // The later Find wins here too: its return type is a struct instead of the earlier string, and
  // it has a parameter.
  const WebServiceOperation& find = md.FindOperation(u"Find");
  EXPECT_EQ(find.returnType.kind, WS_TYPE_STRUCT);
  ASSERT_EQ(find.parameters.size(), 1u);
  EXPECT_EQ(find.parameters[0].name, u"later");
}

TEST_F(MetaData, MapsAreOrderedByCodeUnitsAndNamesKeepTheirCharacters) {
  CWebServiceMetaData md(orderingDocument());
  std::vector<std::u16string> names;
  // The map sorts by the value of the UTF-16 code units, not by any language's rules: B is 0x42, G
  // 0x47, a 0x61, b 0x62 and the a-umlaut 0xE4. Capitals therefore come before small letters, and
  // the umlaut comes last.
  for (const auto& [name, op] : md.GetOperations()) names.push_back(name);
  std::vector<std::u16string> expected = {u"B", u"Gr\u00F6\u00DFe\U0001F600", u"a", u"b", u"\u00E4"};
  EXPECT_EQ(names, expected);
}

TEST_F(MetaData, LookupErrors) {
  CWebServiceMetaData md(lookupDocument());
  // An undefined struct is accepted until it is looked up.
  const std::u16string missing = md.FindStruct(u"Order").members[0].type.typeName;
  // The flag tells errors in the caller's request, such as an unknown method or parameter, from
  // errors in the service's own metadata, such as an undefined struct. Names are matched with
  // their case: "send" does not find Send, nor "Order" the parameter order.
  struct Case {
    const char* what;
    std::function<void()> lookup;
    std::u16string message;
    bool request;
  } cases[] = {
      {"operation", [&] { md.FindOperation(u"send"); }, u"No such method: send", true},
      {"struct", [&] { md.FindStruct(missing); },
       u"Internal web service error: use of undefined struct type 'Nowhere'", false},
      {"parameter", [&] { md.FindOperation(u"Send").FindParameter(u"Order"); }, u"Unexpected parameter 'Order'",
       true},
  };
  for (const auto& c : cases) {
    try {
      c.lookup();
      // Reached only when the lookup returns without throwing.
      ADD_FAILURE() << c.what;
    } catch (const CWebServiceException& e) {
      EXPECT_EQ(e.GetMessage(), c.message) << c.what;
      // The cast is made on a pointer, so a different type gives null instead of raising
      // std::bad_cast.
      EXPECT_EQ(dynamic_cast<const CRequestException*>(&e) != nullptr, c.request) << c.what;
    }
  }
  // The loop above tells only whether an error belongs to the request errors; these lines pin the
  // exact types that callers can catch.
  EXPECT_THROW(md.FindStruct(missing), CUnknownTypeException);
  EXPECT_THROW(md.FindOperation(u"x"), CWebServiceMetaData::CNoSuchMethodException);
  EXPECT_THROW(md.FindOperation(u"Send").FindParameter(u"x"), CUnexpectedParameterException);
}

TEST_F(MetaData, DeclaredEncodingsDoNotChangeTheText) {
  for (const char16_t* declared : {u"UTF-8", u"UTF-16", u"windows-1252", u"ISO-8859-1"}) {
    // The text is already UTF-16 in memory, so the declared name must have no effect. The euro
    // sign shows it: U+20AC has no place in ISO-8859-1 and is the single byte 0x80 in
    // windows-1252, so a parser that followed the declaration could not give it back.
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"" + std::u16string(declared) +
                          u"\"?><webServiceObject xmlns=\"" + WEB_SERVICE_METADATA_NS +
                          u"\" name=\"Caf\u00E9 \u20AC\" namespace=\"urn:x\"/>";
    // The exception is caught inside the loop so that one failing encoding does not keep the
    // others from being tried.
    try {
      CWebServiceMetaData md(text);
      EXPECT_EQ(md.GetName(), u"Caf\u00E9 \u20AC") << narrow(declared);
    } catch (const CWebServiceException& e) {
      ADD_FAILURE() << narrow(declared) << ": " << narrow(e.GetMessage());
    }
  }
}

// Documents the class refuses, with the message after "Error parsing Web
// Service Meta Data: "; `schema` marks those that xmllint refuses with the
// same message (the others it refuses in its own words).
struct BadCase {
  const char* what;
  std::u16string text;
  std::string message;
  // When true, xmllint's output must contain this message. When false, xmllint must still refuse
  // the document, but its wording is not compared.
  bool sameAsXmllint;
};

const std::u16string NS = WEB_SERVICE_METADATA_NS;

// "{metadata namespace}name", and libxml2's "Element '{...}name'".
std::string Q(const char* name) { return "{" + narrow(NS) + "}" + name; }
std::string E(const char* name) { return "Element '" + Q(name) + "'"; }

// `depth` levels of operation elements, one inside the other.
std::u16string deepNesting(int depth) {
  std::u16string text;
  // Each opened element is closed again, so the text is well-formed and its depth is what stops
  // the parser.
  for (int i = 0; i < depth; i++) text += u"<operation name=\"a\">";
  for (int i = 0; i < depth; i++) text += u"</operation>";
  return text;
}

std::vector<BadCase> badDocuments() {
  // The length 23 keeps the zeros in the string: 21 characters of markup, the written zero and the
  // literal's own terminator. Without a length the text would end before the first zero and be
  // valid. The largest dimension count is 32. The value 4294967297 is 2^32 + 1, which would turn
  // into a harmless-looking 1 if it were cut to 32 bits before the range check.
  return {
      {"not well-formed", metadata(u"<operation name=\"a\">"), "Opening and ending tag mismatch: operation line 2 and webServiceObject", false},
      {"empty text", u"", "Start tag expected, '<' not found", false},
      {"zero character", metadata(std::u16string(u"<operation name=\"a\"/>\0", 23)),
       "Premature end of data in tag webServiceObject line 2", false},
      {"deep nesting", metadata(deepNesting(100000)),
       "Excessive depth in document: 256 use XML_PARSE_HUGE option", false},
      {"wrong document element", u"<service xmlns=\"" + NS + u"\" name=\"a\" namespace=\"b\"/>",
       "missing webServiceObject document element", false},
      {"wrong namespace", u"<webServiceObject xmlns=\"urn:other\" name=\"a\" namespace=\"b\"/>", "Element '{urn:other}webServiceObject': No matching global declaration available for the validation root.", true},
      {"no namespace", u"<webServiceObject name=\"a\" namespace=\"b\"/>", "Element 'webServiceObject': No matching global declaration available for the validation root.", true},
      {"missing name", metadata(u"", u"namespace=\"urn:shop\""), E("webServiceObject") + ": The attribute 'name' is required but missing.", true},
      {"missing namespace", metadata(u"", u"name=\"Shop\""), E("webServiceObject") + ": The attribute 'namespace' is required but missing.", true},
      {"unknown attribute", metadata(u"", u"name=\"a\" namespace=\"b\" style=\"rpc\""), E("webServiceObject") + ", attribute 'style': The attribute 'style' is not allowed.", true},
      {"operation without name", metadata(u"<operation/>"), E("operation") + ": The attribute 'name' is required but missing.", true},
      {"member outside a struct", metadata(u"<member name=\"a\" type=\"string\"/>"), E("member") + ": This element is not expected. Expected is one of ( " + Q("struct") + ", " + Q("operation") + " ).", true},
      {"struct inside a struct", metadata(u"<struct name=\"a\"><struct name=\"b\"/></struct>"), E("struct") + ": This element is not expected. Expected is ( " + Q("member") + " ).", true},
      {"parameter in a struct", metadata(u"<struct name=\"a\"><parameter name=\"b\"/></struct>"), E("parameter") + ": This element is not expected. Expected is ( " + Q("member") + " ).", true},
      {"byref on a member", metadata(u"<struct name=\"a\"><member name=\"b\" byref=\"1\"/></struct>"), E("member") + ", attribute 'byref': The attribute 'byref' is not allowed.", true},
      {"foreign element", metadata(u"<x:note xmlns:x=\"urn:x\"/>"), "Element '{urn:x}note': This element is not expected. Expected is one of ( " + Q("struct") + ", " + Q("operation") + " ).", true},
      {"text content", metadata(u"<operation name=\"a\">text</operation>"), E("operation") + ": Character content other than whitespace is not allowed because the content type is 'element-only'.", true},
      {"arrayDimCount 33", metadata(u"<struct name=\"a\"><member name=\"b\" arrayDimCount=\"33\"/></struct>"), E("member") + ", attribute 'arrayDimCount': [facet 'maxInclusive'] The value '33' is greater than the maximum value allowed ('32').",
       true},
      {"arrayDimCount -1", metadata(u"<struct name=\"a\"><member name=\"b\" arrayDimCount=\"-1\"/></struct>"), E("member") + ", attribute 'arrayDimCount': '-1' is not a valid value of the atomic type '" + Q("dimensionCount") + "'.",
       true},
      {"arrayDimCount huge",
       metadata(u"<operation name=\"a\"><parameter name=\"b\" arrayDimCount=\"4294967297\"/></operation>"), E("parameter") + ", attribute 'arrayDimCount': [facet 'maxInclusive'] The value '4294967297' is greater than the maximum value allowed ('32').",
       true},
      {"returnTypeArrayDimCount 33", metadata(u"<operation name=\"a\" returnTypeArrayDimCount=\"33\"/>"), E("operation") + ", attribute 'returnTypeArrayDimCount': [facet 'maxInclusive'] The value '33' is greater than the maximum value allowed ('32').", true},
      {"returnTypeArrayDimCount text", metadata(u"<operation name=\"a\" returnTypeArrayDimCount=\"two\"/>"), E("operation") + ", attribute 'returnTypeArrayDimCount': 'two' is not a valid value of the atomic type '" + Q("dimensionCount") + "'.",
       true},
  };
}

// Requests are served on many threads at once: each parse reports its own
// first message.
TEST_F(MetaData, ParsesOnSeveralThreadsKeepTheirOwnMessages) {
  std::vector<BadCase> bad = badDocuments();
  std::vector<std::future<bool>> runs;
  for (size_t t = 0; t < 4; t++) {
    // The list is shared by reference and declared before the futures. A future from std::async
    // waits for its thread when destroyed, so the list outlives all the runs. The index t is
    // copied because the loop goes on changing it.
    runs.push_back(std::async(std::launch::async, [&bad, t] {
      bool same = true;
      for (int round = 0; round < 10; round++) {
        // Even threads take the documents with even index and odd threads those with odd index.
        // Threads 0 and 1 thus meet different errors at the same time, while 0 and 2 work on the
        // same documents.
        for (size_t i = t; i < bad.size(); i += 2)
          same = same && parseError(bad[i].text) == "Error parsing Web Service Meta Data: " + bad[i].message;
        // A valid document comes right after the refused ones on the same thread, so an error left
        // over from an earlier parse would show up here.
        same = same && parseError(operationsDocument()) == "(accepted)";
      }
      return same;
    }));
  }
  // The assertion runs in the test's own thread. An exception in a worker is raised again by
  // get().
  for (auto& run : runs) EXPECT_TRUE(run.get());
}

TEST_F(MetaData, InvalidDocumentsAreRefused) {
  // The thread test reports just one yes or no for each run; this pass over the same list names
  // the document that fails.
  for (const auto& c : badDocuments()) {
    std::string got = parseError(c.text);
    EXPECT_EQ(got, "Error parsing Web Service Meta Data: " + c.message) << c.what;
  }
}

// Namespace errors leave libxml2 with a document that the schema may well
// accept; they are errors all the same, and the first one is the message.
TEST_F(MetaData, NamespaceErrorsAreRefused) {
  // In the case with two errors the xml prefix stands first and the empty binding second, and the
  // message expected is that of the xml prefix, so a later error must not overwrite the first.
  struct Case {
    const char* what;
    std::u16string bindings;
    std::string message;
  } cases[] = {
      {"empty prefix binding", u"xmlns:p=\"\"", "xmlns:p: Empty XML namespace is not allowed"},
      {"xml prefix bound elsewhere", u"xmlns:xml=\"urn:x\"", "xml namespace prefix mapped to wrong URI"},
      {"two errors", u"xmlns:xml=\"urn:x\" xmlns:p=\"\"", "xml namespace prefix mapped to wrong URI"},
  };
  for (const auto& c : cases) {
    // The bindings go on the document element, next to its two required attributes, so the
    // document has no other fault.
    std::u16string text = metadata(u"<operation name=\"a\"/>", u"name=\"a\" namespace=\"b\" " + c.bindings);
    EXPECT_EQ(parseError(text), "Error parsing Web Service Meta Data: " + c.message) << c.what;
  }
  // A relative namespace name is only a warning.
  EXPECT_EQ(parseError(metadata(u"", u"name=\"a\" namespace=\"b\" xmlns:p=\"rel\"")), "(accepted)");
}

// A DOCTYPE is refused where it stands: nothing it names is opened. The
// names lead to a FIFO, whose opening for reading would block until the test
// opened its other end; each parse gets a bounded wait.
TEST_F(MetaData, ADoctypeIsRefusedAndNothingItNamesIsOpened) {
  const fs::path fifo = top / "secret";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::u16string path = soaptest::widen(fifo.string());
  // This local text hides the fixture's root directory for the rest of the test.
  const std::u16string root = u"<webServiceObject xmlns=\"" + NS + u"\" name=\"a\" namespace=\"b\">";
  // The names appear as a file URL, a bare path, an external subset and a parameter entity. The
  // last two documents name no file: one has a bare DOCTYPE after the XML declaration, the other
  // only internal entities that are never used. Since the message is the same for all, the DOCTYPE
  // itself must be what is refused, and before any content: text in an operation would otherwise
  // give a schema error.
  const std::u16string documents[] = {
      u"<!DOCTYPE webServiceObject [<!ENTITY x SYSTEM \"file://" + path + u"\">]>" + root +
          u"<operation name=\"x\">&x;</operation></webServiceObject>",
      u"<!DOCTYPE webServiceObject [<!ENTITY x SYSTEM \"" + path + u"\">]>" + root + u"&x;</webServiceObject>",
      u"<!DOCTYPE webServiceObject SYSTEM \"" + path + u"\">" + root + u"</webServiceObject>",
      u"<!DOCTYPE webServiceObject [<!ENTITY % p SYSTEM \"" + path + u"\"> %p;]>" + root + u"</webServiceObject>",
      u"<?xml version=\"1.0\"?>\n<!DOCTYPE webServiceObject>" + root + u"</webServiceObject>",
      u"<!DOCTYPE webServiceObject [<!ENTITY a \"&#38;b;&#38;b;\"><!ENTITY b \"x\">]>" + root +
          u"</webServiceObject>",
  };
  for (const auto& text : documents) {
    // The text is captured by reference, which holds because get() below waits for the thread
    // within the same round of the loop.
    auto parse = std::async(std::launch::async, [&text] { return parseError(text); });
    if (parse.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      // With O_NONBLOCK, opening a FIFO for writing fails at once if nobody is reading, instead of
      // blocking. If the parser does hang in its own open, this call releases it, and the close
      // then gives it end of file. Without that, get() below would wait forever.
      int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the reader see an empty file
      if (writer >= 0) close(writer);
      ADD_FAILURE() << "the parser opened the file: " << narrow(text);
    }
    EXPECT_EQ(parse.get(), "Error parsing Web Service Meta Data: DOCTYPE is not allowed") << narrow(text);
  }
}

TEST_F(MetaData, TheSchemaFileIsFoundUnderTheProductDirectory) {
  const std::u16string good = metadata(u"<operation name=\"a\"/>");
  // A Windows-style product directory is found through the drive mapping.
  std::string windows = "C:" + root.string() + "/";
  std::replace(windows.begin(), windows.end(), '/', '\\');
  soaptest::setRootValue(REG_SZ, soaptest::widen(windows));
  EXPECT_EQ(parseError(good), "(accepted)");

  // The parse above succeeded with this file, so a failure now shows that the schema is looked up
  // anew for each document and not kept from an earlier one.
  fs::remove(root / "Lib" / "WebServiceMetaData.xsd");
  EXPECT_EQ(parseError(good), "Error parsing Web Service Meta Data: Failed to locate the main schema resource at '" +
                                  windows + "Lib\\WebServiceMetaData.xsd'.");
  fs::create_directory(root / "Lib" / "WebServiceMetaData.xsd");  // a directory is no schema file
  EXPECT_EQ(parseError(good), "Error parsing Web Service Meta Data: Failed to locate the main schema resource at '" +
                                  windows + "Lib\\WebServiceMetaData.xsd'.");
  // The directory has to go before a file of the same name can be created. fs::remove deletes a
  // directory only when it is empty, as this one is.
  fs::remove(root / "Lib" / "WebServiceMetaData.xsd");
  {
    // The inner block closes the stream, so the text is on disk before the next parse reads it.
    // The schema is cut short: its document element is never closed.
    std::ofstream broken(root / "Lib" / "WebServiceMetaData.xsd");
    broken << "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/>";
  }
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the parser's own words open.
  EXPECT_EQ(parseError(good).rfind("Error parsing Web Service Meta Data: ", 0), 0u);
  EXPECT_NE(parseError(good), "(accepted)");

  // Deleting the registry value comes last, because every parse above needs it to find the product
  // directory.
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, soaptest::DEFAULTS_KEY, 0, KEY_ALL_ACCESS, &key), 0);
  ASSERT_EQ(RegDeleteValueW(key, u"VMXRootDir"), 0);
  RegCloseKey(key);
  // Without a product directory the error is the server's internal error and not a parse error, so
  // parseError would not catch it and the constructor is called directly.
  EXPECT_THROW(CWebServiceMetaData md(good), CHalyardServerInternalError);
}

// xmllint with the same schema file accepts the documents that the class
// reads and refuses those it refuses; the schema's own messages are the
// class's.
TEST_F(MetaData, XmllintAgreesWithTheSchemaFile) {
  // The environment variable can name another xmllint; without it the shell searches its path.
  const char* xmllint = std::getenv("VX_XMLLINT");
  if (!xmllint) xmllint = "xmllint";
  const fs::path file = top / "metadata.xml", errors = top / "xmllint.txt";
  // Runs xmllint on the document, stored as UTF-8; answers its exit status
  // and leaves its messages in `errors`.
  auto lint = [&](const std::u16string& text) {
    std::string utf8 = ToUtf8(text);
    // The document is stored as UTF-8, so a declaration of UTF-16 would contradict the bytes and
    // xmllint could refuse a document for that alone. Text without such a declaration is written
    // unchanged.
    const std::string utf16 = "encoding=\"UTF-16\"";
    size_t declared = utf8.find(utf16);
    if (declared != std::string::npos) utf8.replace(declared, utf16.size(), "encoding=\"UTF-8\"");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before xmllint opens it.
    std::ofstream(file, std::ios::binary) << utf8;
    std::string command = std::string(xmllint) + " --noout --nonet --schema " + soaptest::schemaSource().string() +
                          " " + file.string() + " >/dev/null 2>" + errors.string();
    int status = std::system(command.c_str());
    // std::system returns a wait status, from which the exit code must be extracted. A run ended
    // by a signal gives -1, which is not mistaken for acceptance.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::vector<std::u16string> good = {operationsDocument(), structsDocument(), orderingDocument(), lookupDocument(),
                                      metadata(u"", u"name=\"a\" namespace=\"b\" soapBodyStyle=\"rpc\"")};
  // These documents also prove that xmllint runs at all. A shell that cannot find it exits with
  // 127, which the loop over the bad documents would take for a refusal.
  for (const auto& text : good) {
    EXPECT_EQ(parseError(text), "(accepted)");
    EXPECT_EQ(lint(text), 0) << soaptest::readText(errors);
  }
  for (const auto& c : badDocuments()) {
    EXPECT_NE(lint(c.text), 0) << c.what;
    if (c.sameAsXmllint) {
      // The message is searched for instead of compared whole, since xmllint puts file and line
      // before it and adds lines of its own.
      EXPECT_NE(soaptest::readText(errors).find(c.message), std::string::npos) << c.what << ": " << soaptest::readText(errors);
    }
  }
}
}  // namespace
