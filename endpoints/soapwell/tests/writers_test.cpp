// The value writers of document-style responses, against golden texts.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "endpoints/soapwell/ExceptionText.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "endpoints/soapwell/ValueWriters.h"
#include "soapfixture.h"

namespace {
using soaptest::metadata;

// A leaf value: it has text and no items.
WebServiceValue text(const std::u16string& t) { return WebServiceValue{t, {}}; }
// A struct or array value. It does not say which of the two it is: the type reference passed along
// decides whether the items are read as members in declared order or as array elements.
WebServiceValue items(std::vector<WebServiceValue> v) { return WebServiceValue{u"", std::move(v)}; }
WebServiceTypeRef simple(const std::u16string& name, int32_t dims = 0) { return {WS_TYPE_SIMPLE, name, dims}; }
WebServiceTypeRef structRef(const std::u16string& name, int32_t dims = 0) { return {WS_TYPE_STRUCT, name, dims}; }

class Writers : public soaptest::ProductDir {
 protected:
  std::unique_ptr<CWebServiceMetaData> md;
  void SetUp() override {
    // GoogleTest calls only the most derived SetUp, so the base class has to be set up by hand,
    // before the metadata is built.
    soaptest::ProductDir::SetUp();
    // "Lost" refers to a struct that is declared nowhere. Loading accepts this, so the error
    // appears only when such a value is written, which ValuesThatDoNotFitTheirTypeFail relies on.
    md = std::make_unique<CWebServiceMetaData>(metadata(
        u"<struct name=\"Address\"><member name=\"street\" type=\"string\"/><member name=\"zip\" type=\"integer\"/>"
        u"</struct>"
        u"<struct name=\"Person\"><member name=\"name\" type=\"string\"/><member name=\"home\" typeRef=\"Address\"/>"
        u"<member name=\"tags\" type=\"string\" arrayDimCount=\"1\"/><member name=\"note\" type=\"xml\"/></struct>"
        u"<struct name=\"Lost\"><member name=\"where\" typeRef=\"Nowhere\"/></struct>"
        u"<operation name=\"Get\"/>"));
  }
  // The reference points into md and is valid only as long as md is.
  const WebServiceOperation& op() { return md->FindOperation(u"Get"); }
};

// The items carry no names, so their order must match the members of "Address": street first, then
// zip.
WebServiceValue address(const std::u16string& street, const std::u16string& zip) {
  return items({text(street), text(zip)});
}

TEST_F(Writers, ElementsOfEveryKind) {
  struct Case {
    const char* what;
    WebServiceTypeRef type;
    WebServiceValue value;
    std::string golden;
  };
  // Array items are named after their type: a simple item takes its XSD name, as in m:int, and a
  // struct item its own name. While dimensions remain, the name is that of the inner array, so a
  // two-dimensional integer array holds m:ArrayOfInt elements with m:int inside. Text of type
  // "xml" goes out unescaped, even a bare "&". An empty array still gets its opening and closing
  // tags, on two lines.
  const std::vector<Case> cases = {
      {"simple", simple(u"integer"), text(u"42"), "  <m:result>42</m:result>\r\n"},
      {"escaped", simple(u"string"), text(u"a<b & \"c\" 'd'"),
       "  <m:result>a&lt;b &amp; &quot;c&quot; 'd'</m:result>\r\n"},
      {"utf-8", simple(u"string"), text(u"Gr\u00FC\u00DFe \U0001F600"),
       "  <m:result>Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80</m:result>\r\n"},
      {"xml raw", simple(u"xml"), text(u"<order id=\"1\">&amp;</order>"),
       "  <m:result><order id=\"1\">&amp;</order></m:result>\r\n"},
      {"struct with nested struct",
       structRef(u"Person"),
       items({text(u"Ann"), address(u"Main St & 5th", u"12345"), items({text(u"a"), text(u"b")}), text(u"<x/>")}),
       "  <m:result>\r\n"
       "    <m:name>Ann</m:name>\r\n"
       "    <m:home>\r\n"
       "      <m:street>Main St &amp; 5th</m:street>\r\n"
       "      <m:zip>12345</m:zip>\r\n"
       "    </m:home>\r\n"
       "    <m:tags>\r\n"
       "      <m:string>a</m:string>\r\n"
       "      <m:string>b</m:string>\r\n"
       "    </m:tags>\r\n"
       "    <m:note><x/></m:note>\r\n"
       "  </m:result>\r\n"},
      {"two-dimensional int array", simple(u"integer", 2),
       items({items({text(u"1"), text(u"2")}), items({text(u"3")}), items({})}),
       "  <m:result>\r\n"
       "    <m:ArrayOfInt>\r\n"
       "      <m:int>1</m:int>\r\n"
       "      <m:int>2</m:int>\r\n"
       "    </m:ArrayOfInt>\r\n"
       "    <m:ArrayOfInt>\r\n"
       "      <m:int>3</m:int>\r\n"
       "    </m:ArrayOfInt>\r\n"
       "    <m:ArrayOfInt>\r\n"
       "    </m:ArrayOfInt>\r\n"
       "  </m:result>\r\n"},
      {"struct array", structRef(u"Address", 1), items({address(u"A", u"1"), address(u"B", u"2")}),
       "  <m:result>\r\n"
       "    <m:Address>\r\n"
       "      <m:street>A</m:street>\r\n"
       "      <m:zip>1</m:zip>\r\n"
       "    </m:Address>\r\n"
       "    <m:Address>\r\n"
       "      <m:street>B</m:street>\r\n"
       "      <m:zip>2</m:zip>\r\n"
       "    </m:Address>\r\n"
       "  </m:result>\r\n"},
      {"two-dimensional struct array", structRef(u"Address", 2), items({items({address(u"A", u"1")})}),
       "  <m:result>\r\n"
       "    <m:ArrayOfAddress>\r\n"
       "      <m:Address>\r\n"
       "        <m:street>A</m:street>\r\n"
       "        <m:zip>1</m:zip>\r\n"
       "      </m:Address>\r\n"
       "    </m:ArrayOfAddress>\r\n"
       "  </m:result>\r\n"},
      {"xml array", simple(u"xml", 1), items({text(u"<a/>"), text(u"&")}),
       "  <m:result>\r\n"
       "    <m:anyType><a/></m:anyType>\r\n"
       "    <m:anyType>&</m:anyType>\r\n"
       "  </m:result>\r\n"},
      {"empty array", simple(u"string", 1), items({}), "  <m:result>\r\n  </m:result>\r\n"},
  };
  for (const auto& c : cases) {
    // The text already present shows that the writer appends to its output and does not replace
    // it.
    std::string out = "<m:Response>\r\n";
    // A level stands for two spaces, so level 1 indents m:result by two and its members by four.
    // Nested writers share this variable by reference and must bring it back to 1, or the elements
    // that follow would be indented wrongly.
    int level = 1;
    EXPECT_TRUE(WriteValueElement(out, level, op(), u"m:result", c.type, c.value)) << c.what;
    EXPECT_EQ(out, "<m:Response>\r\n" + c.golden) << c.what;
    EXPECT_EQ(level, 1) << c.what;
  }
}

// An empty type name means that the operation returns nothing. The false result is how the caller
// learns that no element was written, even though a value was passed.
TEST_F(Writers, NoReturnValueWritesNothing) {
  std::string out = "before";
  int level = 2;
  EXPECT_FALSE(WriteValueElement(out, level, op(), u"m:result", simple(u""), text(u"ignored")));
  EXPECT_EQ(out, "before");
  EXPECT_EQ(level, 2);
}

TEST_F(Writers, SimpleValuesAndStructMembersAlone) {
  std::string out;
  // Both calls append to the same string, so the expected text shows the escaped form followed
  // directly by the raw one.
  WriteSimpleValue(out, simple(u"string"), text(u"<&>"));
  WriteSimpleValue(out, simple(u"xml"), text(u"<&>"));
  EXPECT_EQ(out, "&lt;&amp;&gt;<&>");
  out.clear();
  int level = 0;
  // Writes the members without an element around them, so at level 0 they start at the left
  // margin. WriteArrayItems below does the same for the items of an array.
  WriteStructMembers(out, level, op(), md->FindStruct(u"Address"), address(u"x", u"9"));
  EXPECT_EQ(out, "<m:street>x</m:street>\r\n<m:zip>9</m:zip>\r\n");
  out.clear();
  WriteArrayItems(out, level, op(), simple(u"number", 1), items({text(u"1.5")}));
  EXPECT_EQ(out, "<m:decimal>1.5</m:decimal>\r\n");
}

TEST_F(Writers, ValuesThatDoNotFitTheirTypeFail) {
  struct Case {
    const char* what;
    WebServiceTypeRef type;
    WebServiceValue value;
    std::u16string text;
  };
  const std::u16string bad = u"Error processing request: Internal web service error: return value does not conform "
                             u"to the return type";
  const std::u16string noXml =
      u"Error processing request: A value returned by the application holds a character that XML cannot carry";
  // A struct value needs exactly as many items as the struct has members, at any depth: "Person"
  // fails because its nested address has one item where two are needed. The value for "Lost" has
  // the right count, so that only the unknown member type can fail. The character check covers raw
  // xml too, where nothing is escaped.
  const std::vector<Case> cases = {
      {"one item too few", structRef(u"Address"), items({text(u"Main St")}), bad},
      {"one item too many", structRef(u"Address"), items({text(u"a"), text(u"b"), text(u"c")}), bad},
      {"short nested struct", structRef(u"Person"),
       items({text(u"Ann"), items({text(u"x")}), items({}), text(u"")}), bad},
      {"short struct in an array", structRef(u"Address", 1), items({address(u"a", u"1"), items({})}), bad},
      {"unknown struct", structRef(u"Nowhere"), items({}),
       u"Error processing request: Internal web service error: use of undefined struct type 'Nowhere'"},
      {"unknown member struct", structRef(u"Lost"), items({items({})}),
       u"Error processing request: Internal web service error: use of undefined struct type 'Nowhere'"},
      {"control character", simple(u"string"), text(u"a\x01b"), noXml},
      {"control character in raw xml", simple(u"xml"), text(u"<a>\x1F</a>"), noXml},
      {"lone surrogate in an array", simple(u"string", 1), items({text(u"ok"), text(std::u16string(1, u'\xD800'))}),
       noXml},
      {"U+FFFF in a struct member", structRef(u"Address"), address(u"x", u"\xFFFF"), noXml},
  };
  for (const auto& c : cases) {
    std::string out;
    int level = 0;
    try {
      WriteValueElement(out, level, op(), u"m:result", c.type, c.value);
      ADD_FAILURE() << c.what;
    } catch (...) {
      // GetExceptionText takes no argument and works on the exception being handled, so it must be
      // called inside the catch block. Converting both sides to UTF-8 keeps a failure message
      // readable.
      EXPECT_EQ(ToUtf8(GetExceptionText()), ToUtf8(c.text)) << c.what;
    }
  }
  std::string out;
  int level = 0;
  // The message cases above do not see the exception classes. The same empty value gives a
  // different class for each type: a count mismatch for the known struct, an unknown type for the
  // other.
  EXPECT_THROW(WriteValueElement(out, level, op(), u"m:r", structRef(u"Address"), items({})), CBadReturnDataException);
  EXPECT_THROW(WriteValueElement(out, level, op(), u"m:r", structRef(u"Nowhere"), items({})), CUnknownTypeException);
}
}  // namespace
