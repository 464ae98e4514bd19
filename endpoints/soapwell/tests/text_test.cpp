// UTF-8 conversions, XML escaping, the type-name tables and the product
// directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "endpoints/soapwell/RootDir.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "endpoints/soapwell/XmlText.h"
#include "soapfixture.h"

namespace {
// Prints bytes as two hex digits and a space, so that a failed comparison names the exact byte.
// The loop variable must be unsigned char: a signed char holding 0xC3 would widen to a negative
// int and print as FFFFFFC3, cut off by the buffer.
std::string hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

// The same for UTF-16 code units: U+20AC gives "20AC ", five characters plus the NUL in a buffer
// of eight. A surrogate pair shows up as two groups, such as "D83D DE00 ".
std::string units(const std::u16string& s) {
  std::string out;
  char b[8];
  for (char16_t c : s) {
    std::snprintf(b, sizeof b, "%04X ", unsigned(c));
    out += b;
  }
  return out;
}

TEST(Utf8Text, RoundTrips) {
  struct Case {
    const char* what;
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {"empty", u"", ""},
      {"ascii", u"Order 42", "Order 42"},
      {"latin and euro", u"Gr\u00FC\u00DFe \u20AC", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
      {"last of the BMP", u"\uFFFC", "\xEF\xBF\xBC"},
      {"surrogate pair", u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
      {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  // The rows are used in both directions, so a new row must be well-formed UTF-16 together with
  // its shortest UTF-8 form. Input that does not survive a round trip belongs in the tests below.
  for (const auto& c : cases) {
    EXPECT_EQ(hex(ToUtf8(c.wide)), hex(c.utf8)) << c.what;
    EXPECT_EQ(units(FromUtf8(c.utf8)), units(c.wide)) << c.what;
  }
}

// The longest piece that could still begin a valid sequence becomes one U+FFFD, and decoding
// resumes right after it. E2 82 is a valid start, so it yields one. After E0 the next byte must be
// A0 to BF, so in E0 80 AF no two bytes belong together and three replacements result.
TEST(Utf8Text, InvalidUtf8BecomesOneReplacementPerMaximalPiece) {
  struct Case {
    std::string utf8;
    std::u16string wide;
  } cases[] = {
      {"\xC3(", u"\uFFFD("},
      {"\x80", u"\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong: C0 starts nothing
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},   // overlong three-byte form
      {"\xE2\x82", u"\uFFFD"},                   // truncated at the end
      {"\xE2\x82x", u"\uFFFDx"},                 // truncated before a character
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},   // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"a\xFF" "b\xFE", u"a\uFFFDb\uFFFD"},
      {"\xC3\xA9\xA9", u"\u00E9\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(units(FromUtf8(c.utf8)), units(c.wide)) << hex(c.utf8);
}

TEST(Utf8Text, LoneSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(hex(ToUtf8(u"\xD800x")), hex("\xEF\xBF\xBDx"));
  EXPECT_EQ(hex(ToUtf8(u"x\xDC00")), hex("x\xEF\xBF\xBD"));
  EXPECT_EQ(hex(ToUtf8(u"\xDC00\xD800")), hex("\xEF\xBF\xBD\xEF\xBF\xBD"));
}

TEST(Utf8Text, ConversionsStopAtTheFirstZero) {
  // The explicit length keeps the zero and the tail in the string. Built from the bare literal it
  // would end at "ab", and the test would prove nothing.
  EXPECT_EQ(ToUtf8(std::u16string(u"ab\0cd", 5)), "ab");
  EXPECT_EQ(FromUtf8(std::string("ab\0cd", 5)), u"ab");
  std::string out = "head ";
  // Six units: the accented letter, the zero and "tail". What the string held before must stay in
  // front, and appending an empty text must change nothing.
  AppendUtf8(out, std::u16string(u"\u00E9\0tail", 6));
  EXPECT_EQ(out, "head \xC3\xA9");
  AppendUtf8(out, u"");
  EXPECT_EQ(out, "head \xC3\xA9");
}

// Escaping works in place and does not recognise text that is already escaped: "&amp;" turns into
// "&amp;amp;". It must therefore run once per text. The apostrophe stays as it is.
TEST(XmlText, EscapeXml) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"", u""},
      {u"plain", u"plain"},
      {u"a<b>c&d\"e", u"a&lt;b&gt;c&amp;d&quot;e"},
      {u"it's", u"it's"},
      {u"&amp;", u"&amp;amp;"},
      {u"&&<<", u"&amp;&amp;&lt;&lt;"},
      {u"\"", u"&quot;"},
  };
  for (auto c : cases) {
    std::u16string text = c.in;
    EscapeXml(text);
    EXPECT_EQ(text, c.out) << std::string(c.in.begin(), c.in.end());
  }
}

struct TypeCase {
  std::u16string metadata, xsd, array;
};
// The lookup is case-sensitive: "integer" becomes "int", while "Integer" is taken for some other
// type's name and kept. Several metadata names share one XSD type, for example "number",
// "currency" and "decimal", so the mapping cannot be reversed.
const std::vector<TypeCase> TYPES = {
    {u"string", u"string", u"String"},       {u"number", u"decimal", u"Decimal"},
    {u"date", u"date", u"Date"},             {u"integer", u"int", u"Int"},
    {u"real", u"double", u"Double"},         {u"bigint", u"long", u"Long"},
    {u"address", u"string", u"String"},      {u"time", u"time", u"Time"},
    {u"datetime", u"dateTime", u"DateTime"}, {u"float", u"float", u"Float"},
    {u"char", u"byte", u"Byte"},             {u"uchar", u"unsignedByte", u"UnsignedByte"},
    {u"short", u"short", u"Short"},          {u"ushort", u"unsignedShort", u"UnsignedShort"},
    {u"uinteger", u"unsignedInt", u"UnsignedInt"}, {u"boolean", u"boolean", u"Boolean"},
    {u"ubigint", u"unsignedLong", u"UnsignedLong"}, {u"currency", u"decimal", u"Decimal"},
    {u"decimal", u"decimal", u"Decimal"},    {u"xml", u"anyType", u"AnyType"},
    // Names that are no simple type come back as they are.
    {u"Integer", u"Integer", u"Integer"},    {u"Address", u"Address", u"Address"},
    {u"", u"", u""},
};

// Tab, CR and LF pass while other control characters such as 0x1F do not. Surrogates are judged in
// pairs: D83D DE00 is fine, but either half alone is bad, at the start or the end of the text.
// U+FFFD is the last good unit before FFFE and FFFF.
TEST(XmlText, NonXmlCharacters) {
  struct Case {
    std::u16string text;
    bool bad;
  } cases[] = {
      {u"plain \t\r\n text \xE9\xFFFD", false},
      {u"pair \xD83D\xDE00 ok", false},
      {u"\x01", true},
      {u"x\x1F", true},
      {std::u16string(1, u'\xD800') + u"x", true},
      {u"x" + std::u16string(1, u'\xD800'), true},
      {std::u16string(1, u'\xDC00'), true},
      {u"\xFFFE", true},
      {u"\xFFFF", true},
  };
  for (const Case& c : cases) EXPECT_EQ(HasNonXmlCharacter(c.text), c.bad) << ToUtf8(c.text);
}

TEST(XmlText, XsdAndArrayTypeNames) {
  for (const auto& t : TYPES) {
    std::string name(t.metadata.begin(), t.metadata.end());
    EXPECT_EQ(XsdTypeName(t.metadata), t.xsd) << name;
    // With no dimensions the result is just the capitalised name. Each dimension then puts one
    // more "ArrayOf" in front, so "integer" with two gives "ArrayOfArrayOfInt".
    EXPECT_EQ(ArrayTypeName(t.metadata, 0), t.array) << name;
    EXPECT_EQ(ArrayTypeName(t.metadata, 1), u"ArrayOf" + t.array) << name;
  }
  EXPECT_EQ(ArrayTypeName(u"Address", 1), u"ArrayOfAddress");
  EXPECT_EQ(ArrayTypeName(u"number", 0), u"Decimal");
  EXPECT_EQ(ArrayTypeName(u"integer", 2), u"ArrayOfArrayOfInt");
}

TEST(XmlText, QualifiedXsdTypeName) {
  EXPECT_EQ(QualifiedXsdTypeName(u"xsd", u"integer"), u"xsd:int");
  EXPECT_EQ(QualifiedXsdTypeName(u"s0", u"Address"), u"s0:Address");
  try {
    QualifiedXsdTypeName(u"", u"integer");
    ADD_FAILURE() << "no internal error";
  } catch (const CHalyardServerInternalError& e) {
    EXPECT_EQ(e.GetText(), u"nsprefix is empty");
    // Kept in a local so that begin and end below belong to the same string.
    const std::u16string location = e.GetText2();
    std::string where(location.begin(), location.end());
    // The second text is a source position. "XmlText.cpp:" has 12 characters, so a size above 12
    // demands at least one character after the colon, and the search from index 12 demands that
    // only digits follow.
    EXPECT_TRUE(where.rfind("XmlText.cpp:", 0) == 0 && where.size() > 12 &&
                where.find_first_not_of("0123456789", 12) == std::string::npos)
        << where;
  }
}

class RootDir : public soaptest::ProductDir {};

// An empty string counts as a successful read, and a trailing backslash is neither added nor
// removed. The 259-character row is the longest that fits; one more character is tested as a
// failure below.
TEST_F(RootDir, ReadsTheValueAsStored) {
  struct Case {
    DWORD type;
    std::u16string value;
  } cases[] = {
      {REG_SZ, u"C:\\Program Files\\Visual Morvex\\"},
      {REG_EXPAND_SZ, u"%VMXROOT%\\"},   // never expanded
      {REG_SZ, std::u16string(259, u'x')},  // 260 characters with the NUL
      {REG_SZ, u""},
  };
  for (const auto& c : cases) {
    soaptest::setRootValue(c.type, c.value);
    EXPECT_EQ(GetRootDir(), c.value);
  }
}

TEST_F(RootDir, AnUnreadableValueIsAnInternalError) {
  const std::u16string text =
      u"Unable to read HKLM\\SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults\\VMXRootDir";
  // Checks one broken state of the registry. The error names the full path of the value in its
  // first text and leaves the second one empty, unlike the internal error of QualifiedXsdTypeName.
  auto expectUnreadable = [&](const char* what) {
    try {
      GetRootDir();
      ADD_FAILURE() << what;
    } catch (const CHalyardServerInternalError& e) {
      EXPECT_EQ(e.GetText(), text) << what;
      EXPECT_EQ(e.GetText2(), u"") << what;
    }
  };
  // With its NUL this takes 261 characters, one over the limit. The value must be refused, not cut
  // short.
  soaptest::setRootValue(REG_SZ, std::u16string(260, u'x'));
  expectUnreadable("261 characters");
  soaptest::setRootValue(REG_SZ, u"C:\\root\\", false);
  expectUnreadable("no NUL");
  soaptest::setRootValue(REG_BINARY, u"C:\\root\\");
  expectUnreadable("binary");
  // The states go from a bad value to no value to no key. The key has to go last, because the
  // steps before it still open it or write to it.
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, soaptest::DEFAULTS_KEY, 0, KEY_ALL_ACCESS, &key), 0);
  ASSERT_EQ(RegDeleteValueW(key, u"VMXRootDir"), 0);
  RegCloseKey(key);
  expectUnreadable("no value");
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, soaptest::DEFAULTS_KEY), 0);
  expectUnreadable("no key");
}
}  // namespace
