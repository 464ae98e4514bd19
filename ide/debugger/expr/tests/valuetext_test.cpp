// The texts of values of every kind, values read back from typed text, and
// the values the program's VARIANTs hold, over a byte map of the program.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>

#include "engine/tests/FakeMemory.h"
#include "expr/ValueText.h"
#include "platform/com/vartext.h"

namespace {
using expr::ResultType;

// A packed decimal of `text` ("-12.345"), built digit by digit: `whole`
// integer and `fractions` fraction digits, then the sign byte.
template <typename T>
T packed(const std::string& text, size_t whole, size_t fractions) {
  bool negative = text[0] == '-';
  std::string digits = negative ? text.substr(1) : text;
  size_t point = digits.find('.');
  // Without a point the fraction must be set to empty by hand: npos + 1 wraps to 0, and substr
  // would return the integer digits a second time.
  std::string integer = digits.substr(0, point), fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  // Zeros pad the integer on the left and the fraction on the right. For a NUMBER, "-12.345"
  // becomes 12 zeros, "12", "345" and 5 zeros, 22 digits in all. The text may have no more digits
  // than `whole` and `fractions` allow, or the subtraction wraps and the string cannot be built.
  std::string all = std::string(whole - integer.size(), '0') + integer + fraction + std::string(fractions - fraction.size(), '0');
  T v{};
  auto* b = reinterpret_cast<uint8_t*>(&v);
  // Two digits share a byte, the first in the high half, so "12" becomes 0x12. This needs an even
  // number of digits, which 14 + 8 and 16 + 16 both give.
  for (size_t i = 0; i < all.size(); i += 2) b[i / 2] = uint8_t((all[i] - '0') << 4 | (all[i + 1] - '0'));
  b[sizeof v - 1] = negative ? 255 : 0;
  return v;
}
expr::MXBCD_T number(const std::string& text) { return packed<expr::MXBCD_T>(text, 14, 8); }
expr::SUPERBCD_s decimal(const std::string& text) { return packed<expr::SUPERBCD_s>(text, 16, 16); }
// The argument is a day number in digits, not a calendar date: 693975 is 1 January 1900, and 31
// more, 694006, is 1 February.
expr::CMXDate date(const std::string& day) { return expr::CMXDate{number(day)}; }

// Any standard exception counts here and only its text is returned, so a test that cares about the
// class has to check it separately.
std::string failure(const std::function<void()>& f) {
  try {
    f();
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A throw becomes part of the text, so one table can list values that print and values that are
// refused.
std::string text(const ResultType& r) {
  try {
    return expr::ResultToText(r);
  } catch (const std::exception& e) {
    return std::string("throws ") + e.what();
  }
}

// Counts the calls of the date-time text conversion while it lives.
struct CountedDateText {
  static int calls;
  // The converter is a global, so the replacement affects every conversion until the destructor
  // puts VarBstrFromDate back. The counter restarts with each object.
  CountedDateText() { expr::DateTextConverter = count, calls = 0; }
  ~CountedDateText() { expr::DateTextConverter = VarBstrFromDate; }
  static HRESULT count(DATE d, LCID l, uint32_t f, BSTR* out) {
    calls++;
    // Passing the call on keeps the real texts, so a test can check the wording and the number of
    // calls together.
    return VarBstrFromDate(d, l, f, out);
  }
};
int CountedDateText::calls = 0;

// A VARIANT of `vt` at `at` with the 32-bit value `word` (and `high`).
void variant(FakeMemory& m, uint32_t at, uint16_t vt, uint32_t word, uint32_t high = 0) {
  m.put32(at, vt);
  m.put32(at + 4, 0);
  m.put32(at + 8, word);
  m.put32(at + 12, high);
}
std::string variantText(uint32_t at) { return text(ResultType::Lvalue(TYPE_VARIANT, at, false)); }
}  // namespace

TEST(ValueText, TheTextOfEachKind) {
  FakeMemory m;
  enum : uint32_t { NONE = 0xFFFFFFFFu };
  // The array cases share this descriptor. It has one dimension of extent 0, so the count follows
  // from the data size: 0, 4 and 8 bytes of 4-byte elements give 0, 1 and 2, and the text uses the
  // singular just for 1.
  m.put32(0x2000, 3), m.put32(0x2004, NONE), m.put32(0x2008, 0), m.put32(0x200c, 1), m.put32(0x2010, 0);
  // The row id is a length, 2, and the address of its bytes, which are printed as two lower-case
  // hexadecimal digits each.
  m.put32(0x100, 2), m.put32(0x104, 0x200);
  m.put(0x200, "\x1a\x0b");
  variant(m, 0x300, VT_I4, 5);
  struct Case {
    const char* name;
    ResultType value;
    std::string text;
  } cases[] = {
      {"STRING", ResultType(TYPE_STRING, std::string("abc")), "abc"},
      {"NUMBER 0", ResultType(TYPE_NUMBER, number("0")), "0"},
      {"NUMBER -0.5", ResultType(TYPE_NUMBER, number("-0.5")), "-0.5"},
      {"NUMBER 12.345", ResultType(TYPE_NUMBER, number("12.345")), "12.345"},
      {"NUMBER 1000", ResultType(TYPE_NUMBER, number("1000")), "1000"},
      {"NUMBER 1e-8", ResultType(TYPE_NUMBER, number("0.00000001")), "0.00000001"},
      {"NUMBER 14 digits", ResultType(TYPE_NUMBER, number("99999999999999.99999999")), "99999999999999.99999999"},
      {"DECIMAL 0.25", ResultType(TYPE_DECIMAL, decimal("0.25")), "0.25"},
      {"DECIMAL 16 fraction digits", ResultType(TYPE_DECIMAL, decimal("-7.1234567890123456")), "-7.1234567890123456"},
      {"DATE 1 January 1900", ResultType(TYPE_DATE, date("693975")), "01/01/1900"},
      {"DATE 1 February 1900", ResultType(TYPE_DATE, date("694006")), "02/01/1900"},
      {"DATE 0", ResultType(TYPE_DATE, date("0")), ""},
      {"DATE -5", ResultType(TYPE_DATE, date("-5")), ""},
      {"TIME", ResultType(TYPE_TIME, expr::TIME_STRUCT{13, 5, 9}), "1:05:09 PM"},
      {"TIME refused", ResultType(TYPE_TIME, expr::TIME_STRUCT{24, 0, 0}), "Invalid DateTime"},
      {"DATETIME", ResultType(TYPE_DATETIME, expr::DateTime{2006, 3, 1, 12, 0, 0, 999}), "3/1/2006 12:00:00 PM"},
      {"DATETIME negative year", ResultType(TYPE_DATETIME, expr::DateTime{-1, 3, 1, 12, 0, 0, 0}), "Invalid DateTime"},
      {"TIMESPAN", ResultType(TYPE_TIMESPAN, expr::TimeSpan{5, 6, 1, 2, 3, 4, 7}), "1:2:3:4"},
      {"CURRENCY", ResultType(TYPE_CURRENCY, expr::CY{125000}), "12.5"},
      {"CURRENCY negative", ResultType(TYPE_CURRENCY, expr::CY{-1}), "-0.0001"},
      {"INTEGER", ResultType(TYPE_INTEGER, int32_t(-5)), "-5"},
      {"BIGINT", ResultType(TYPE_BIGINT, int64_t(-9000000000)), "-9000000000"},
      {"UBIGINT", ResultType(TYPE_UBIGINT, uint64_t(18446744073709551615u)), "18446744073709551615"},
      {"SHORT", ResultType(TYPE_SHORT, int16_t(-3)), "-3"},
      {"USHORT", ResultType(TYPE_USHORT, uint16_t(65535)), "65535"},
      {"UINTEGER", ResultType(TYPE_UINTEGER, uint32_t(4294967295u)), "4294967295"},
      {"REAL 0.1", ResultType(TYPE_REAL, 0.1), "0.1"},
      {"REAL 15 digits", ResultType(TYPE_REAL, 1.0 / 3), "0.333333333333333"},
      {"FLOAT 6 digits", ResultType(TYPE_FLOAT, 3.14159265f), "3.14159"},
      {"LOGICAL", ResultType(TYPE_LOGICAL, true), "true"},
      {"BOOLEAN", ResultType(TYPE_BOOLEAN, false), "false"},
      {"CHAR 65", ResultType(TYPE_CHAR, char(65)), "A"},
      {"UCHAR 66", ResultType(TYPE_UCHAR, static_cast<unsigned char>(66)), "B"},
      {"ADDRESS", ResultType(TYPE_ADDRESS, expr::ProgramAddress{4660}), "00001234"},
      {"struct without descriptor", ResultType(TYPE_STRUCT, expr::CMXStruct()), "(struct ??? )"},
      {"array of 0", ResultType(TYPE_ARRAY, expr::CMXArray(0, 0x2000, 0, 0, 0x3000)), "Array of 0 elements"},
      {"array of 1", ResultType(TYPE_ARRAY, expr::CMXArray(0, 0x2000, 0, 4, 0x3000)), "Array of 1 element"},
      {"array of 2", ResultType(TYPE_ARRAY, expr::CMXArray(0, 0x2000, 0, 8, 0x3000)), "Array of 2 elements"},
      {"row id", ResultType::Lvalue(TYPE_ROWID, 0x100, false), "1a0b"},
      {"VARIANT", ResultType::Lvalue(TYPE_VARIANT, 0x300, false), "5"},
      {"not initialised", ResultType(), "throws unhandled type"},
      {"kind 23", ResultType(23, int32_t(1)), "throws unhandled type"},
      {"kind 26", ResultType(26, int32_t(1)), "throws unhandled type"},
      {"kind and value apart", ResultType(TYPE_REAL, 1.5f),
       "throws boost::any_cast() failed unexpectedly. Contained type, if any, is incorrect"},
  };
  // CURRENCY counts ten-thousandths, so 125000 prints as 12.5 and -1 as -0.0001. The last cases
  // fail for different reasons: 23 and 26 are no kinds, whatever they hold, while the REAL is a
  // known kind holding a float instead of a double, which the exact cast refuses.
  for (const Case& c : cases) EXPECT_EQ(text(c.value), c.text) << c.name;
}

TEST(ValueText, RefusedDateTimeFieldsAreNotConverted) {
  CountedDateText counted;
  // Month 13, 30 February and minute 60 each break one field's range, the second only in
  // combination with its month.
  for (expr::DateTime bad : {expr::DateTime{2006, 13, 1, 0, 0, 0, 0}, expr::DateTime{2006, 2, 30, 0, 0, 0, 0},
                             expr::DateTime{2006, 3, 1, 0, 60, 0, 0}})
    EXPECT_EQ(expr::ToText(bad), "Invalid DateTime");
  EXPECT_EQ(expr::ToText(expr::TIME_STRUCT{0, 0, 60}), "Invalid DateTime");
  // The fields are checked before the platform is asked, so the refused values must leave the
  // count at 0. The two valid ones below raise it to 2, which proves that the counter is really in
  // the path.
  EXPECT_EQ(CountedDateText::calls, 0);
  // Midnight is left out of a DATETIME's text, but a TIME of all zeros still prints its clock
  // time.
  EXPECT_EQ(expr::ToText(expr::DateTime{2006, 3, 1, 0, 0, 0, 0}), "3/1/2006");
  EXPECT_EQ(expr::ToText(expr::TIME_STRUCT{0, 0, 0}), "12:00:00 AM");
  EXPECT_EQ(CountedDateText::calls, 2);
}

TEST(ValueText, TypedTextReadBack) {
  // TIMESPAN: four numbers, white space before each, the rest ignored.
  struct SpanCase {
    const char* text;
    bool ok;
    uint16_t day, hour, minute, second;
  } spans[] = {
      {"1:2:3:4", true, 1, 2, 3, 4},
      {" 1: 2:\t3: 4 and more", true, 1, 2, 3, 4},
      {"70000:0:0:-1", true, 4464, 0, 0, 65535},
      {"1:2:3", false, 9, 9, 9, 9},
      {"1 :2:3:4", false, 9, 9, 9, 9},
      {"", false, 9, 9, 9, 9},
  };
  // The fields are 16 bits wide and keep the low bits: 70000 - 65536 = 4464, and -1 becomes 65535.
  // White space may stand before a number but not before a colon, so "1 :2:3:4" fails.
  for (const SpanCase& c : spans) {
    // The 9s show what a failure leaves behind. "1:2:3" reads three numbers before it fails, yet
    // the day is still 9, so the fields are stored only once all four have been read.
    expr::TimeSpan s{1999, 12, 9, 9, 9, 9, 77};
    std::istringstream in(c.text);
    in >> s;
    // Only fail() tells success here: a read that reaches the end of the text may set the end flag
    // as well and still be good.
    EXPECT_EQ(!in.fail(), c.ok) << c.text;
    EXPECT_EQ((std::array<unsigned, 4>{s.day, s.hour, s.minute, s.second}),
              (std::array<unsigned, 4>{c.day, c.hour, c.minute, c.second}))
        << c.text;
    // A TimeSpan also has a year, a month and a fraction, which the text does not mention and
    // reading must not touch, on success or failure.
    EXPECT_TRUE(s.year == 1999 && s.month == 12 && s.fraction == 77) << c.text;
  }
  expr::TimeSpan back{};
  std::istringstream(expr::ToText(expr::TimeSpan{0, 0, 1, 2, 3, 4, 0})) >> back;
  EXPECT_EQ(expr::ToText(back), "1:2:3:4");

  // CURRENCY: the platform's text both ways; a failure keeps the value.
  expr::CY cy{7};
  std::istringstream(expr::ToText(expr::CY{125000})) >> cy;
  EXPECT_EQ(cy.int64, 125000);
  // The value from the good read, 125000, has to survive each failed one, including the empty text
  // and the blanks.
  for (const char* bad : {"abc", "", "  "}) {
    std::istringstream in(bad);
    in >> cy;
    EXPECT_TRUE(in.fail()) << bad;
    EXPECT_EQ(cy.int64, 125000) << bad;
  }

  // NUMBER and DECIMAL: one token.
  expr::MXBCD_T n{};
  std::istringstream twoWords("12.5 more");
  twoWords >> n;
  EXPECT_FALSE(twoWords.fail());
  EXPECT_EQ(expr::ToText(n), "12.5");
  // 15 integer digits are one more than a NUMBER holds, and the read fails rather than dropping a
  // digit. The DECIMAL below has room for 16, so its 16 digits and the fraction come back
  // unchanged.
  std::istringstream tooLong("123456789012345");
  tooLong >> n;
  EXPECT_TRUE(tooLong.fail());
  expr::SUPERBCD_s d{};
  std::istringstream sixteen("1234567890123456.5");
  sixteen >> d;
  EXPECT_FALSE(sixteen.fail());
  EXPECT_EQ(expr::ToText(d), "1234567890123456.5");

  // DATETIME and TIME: the rest of the line; the fraction is 0.
  expr::DateTime at{0, 0, 0, 0, 0, 0, 55};
  std::istringstream line("3/1/2006 12:00:00 PM\nnext");
  line >> at;
  EXPECT_FALSE(line.fail());
  EXPECT_EQ(expr::ToText(at), "3/1/2006 12:00:00 PM");
  EXPECT_EQ(at.fraction, 0u);
  expr::TIME_STRUCT t{};
  std::istringstream time("1:05:09 PM");
  time >> t;
  EXPECT_EQ(t.hour * 10000 + t.minute * 100 + t.second, 130509);
  for (const char* bad : {"", "13/1/2006", "tomorrow"}) {
    std::istringstream in(bad);
    in >> at;
    EXPECT_TRUE(in.fail()) << bad;
  }

  // DATE: the whole text, never failing; an invalid date is not reported.
  expr::CMXDate day{};
  std::istringstream whole("3/1/2006");
  whole >> day;
  EXPECT_FALSE(whole.fail());
  EXPECT_EQ(expr::ToText(day), "03/01/2006");
  // Two-digit years turn over between 29 and 30: 29 is taken as 2029 and 30 as 1930.
  EXPECT_EQ(expr::ToText(expr::DateFromStdString("1/1/29")), "01/01/2029");
  EXPECT_EQ(expr::ToText(expr::DateFromStdString("1/1/30")), "01/01/1930");
  EXPECT_EQ(failure([] { expr::DateFromStdString("13/45/2006"); }), "");
  // Thousands of blanks and a stray word after the date do not spoil it, while 90 other characters
  // in front leave no date, which prints as the empty text.
  EXPECT_EQ(expr::ToText(expr::DateFromStdString("3/1/2006" + std::string(5000, ' ') + "junk")), "03/01/2006");
  EXPECT_EQ(expr::ToText(expr::DateFromStdString(std::string(90, 'x') + "3/1/2006")), "");

  expr::CMXDate copied{};
  expr::MXBCD_T dayNumber = number("693975");
  // A DATE wraps the same packed number as a NUMBER, so copying the bytes of 693975 yields a valid
  // date without any conversion.
  expr::CopyValue12(&copied, &dayNumber);
  EXPECT_EQ(expr::ToText(copied), "01/01/1900");
}

TEST(ValueText, IntegerAndNumberConversions) {
  struct Case {
    const char* text;
    std::string failure;
    int32_t value;
  } longs[] = {
      {"$ff", "", 255},        {"$0xFF", "", 255},     {"ff", "type conversion error", 0},
      {"12abc", "", 12},       {"", "", 0},            {"4294967296", "type conversion error", 0},
      {" $ff", "type conversion error", 0},            {"-2147483648", "", INT32_MIN},
      {"  -7", "", -7},        {"$", "type conversion error", 0},
  };
  // A leading "$" means hexadecimal, with or without "0x", and must be the very first character,
  // though a decimal number may follow blanks. Reading stops at the first foreign character, so
  // "12abc" is 12. Empty text is 0, but "$" alone and 4294967296, which does not fit 32 bits, are
  // errors.
  for (const Case& c : longs) {
    int32_t v = 0;
    EXPECT_EQ(failure([&] { v = expr::ConvertTextToLong(c.text); }), c.failure) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  struct BcdCase {
    const char* text;
    std::string failure, value;
  } bcds[] = {
      {"", "", "0"},
      {"12.5 more", "", "12.5"},
      {"   ", "type conversion error", ""},
      {"123456789012345", "type conversion error", ""},
      {"-3", "", "-3"},
  };
  // Both functions must agree on the whole table. Empty text is the number 0, but blanks alone are
  // an error.
  for (const BcdCase& c : bcds) {
    std::string value;
    EXPECT_EQ(failure([&] { value = expr::ToText(expr::ConvertTextToBcd(c.text)); }), c.failure) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    // Without this the second conversion could fail to store anything and still pass on the first
    // one's text.
    value.clear();
    EXPECT_EQ(failure([&] { value = expr::ToText(expr::BcdFromText(c.text)); }), c.failure) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // A conversion error is a runtime error, the others logic errors.
  EXPECT_THROW(expr::ConvertTextToBcd("   "), std::runtime_error);
}

TEST(ValueText, TheValuesVariantsHold) {
  FakeMemory m;
  const double NOON_1_MARCH_2006 = 38777.5;
  uint64_t noon;
  // The double's bits are split into two 32-bit words for the table. A VT_DATE counts days from 30
  // December 1899 with the time as the fraction, so .5 is noon.
  std::memcpy(&noon, &NOON_1_MARCH_2006, 8);
  const double TWO_AND_A_HALF = 2.5;
  uint64_t half;
  std::memcpy(&half, &TWO_AND_A_HALF, 8);
  // A BSTR holds 16-bit characters: h, i and a zero to end it. The explicit length keeps the zero
  // bytes that a plain literal would lose.
  m.put(0x600, std::string("h\0i\0\0\0", 6));
  m.put32(0x700, 0x800), m.put32(0x704, 0x900), m.put32(0x708, 1);   // a struct record: descriptor, data, count
  struct Case {
    const char* name;
    uint16_t vt;
    uint32_t word, high;
    int32_t kind;
    std::string text;
  } cases[] = {
      {"EMPTY", VT_EMPTY, 0, 0, TYPE_STRING, ""},
      {"I4", VT_I4, 7, 0, TYPE_INTEGER, "7"},
      {"INT", VT_INT, uint32_t(-2), 0, TYPE_INTEGER, "-2"},
      {"I2", VT_I2, 0xFFFF, 0, TYPE_SHORT, "-1"},
      {"BOOL true", VT_BOOL, 0xFFFF, 0, TYPE_BOOLEAN, "true"},
      {"BOOL false", VT_BOOL, 0, 0, TYPE_BOOLEAN, "false"},
      {"R8", VT_R8, uint32_t(half), uint32_t(half >> 32), TYPE_REAL, "2.5"},
      {"R4", VT_R4, 0x40200000, 0, TYPE_FLOAT, "2.5"},
      {"CY", VT_CY, 125000, 0, TYPE_CURRENCY, "12.5"},
      {"DATE", VT_DATE, uint32_t(noon), uint32_t(noon >> 32), TYPE_DATETIME, "3/1/2006 12:00:00 PM"},
      {"BSTR", VT_BSTR, 0x600, 0, TYPE_STRING, "hi"},
      {"unreadable BSTR", VT_BSTR, 0x6000, 0, TYPE_STRING, ""},
      {"DISPATCH", VT_DISPATCH, 0xABC, 0, TYPE_ADDRESS, "00000ABC"},
      {"UNKNOWN", VT_UNKNOWN, 0xABD, 0, TYPE_ADDRESS, "00000ABD"},
      {"I1", VT_I1, 65, 0, TYPE_CHAR, "A"},
      {"UI1", VT_UI1, 66, 0, TYPE_UCHAR, "B"},
      {"UI2", VT_UI2, 65535, 0, TYPE_USHORT, "65535"},
      {"UI4", VT_UI4, 4294967295u, 0, TYPE_UINTEGER, "4294967295"},
      {"UINT", VT_UINT, 3, 0, TYPE_UINTEGER, "3"},
      {"RECORD", VT_RECORD, 0x700, 0, TYPE_STRUCT, "(struct  )"},
      {"null RECORD", VT_RECORD, 0, 0, TYPE_STRUCT, "(struct ??? )"},
      {"null ARRAY", VT_ARRAY, 0, 0, TYPE_ARRAY, "Array of 0 elements"},
  };
  // Narrow types take only the low bits of the word: 0xFFFF is -1 as VT_I2 and true as VT_BOOL.
  // The R4 word 0x40200000 is the float 2.5, and a null record or array becomes an empty value
  // instead of an error.
  for (const Case& c : cases) {
    variant(m, 0x500, c.vt, c.word, c.high);
    // The count is taken just before the conversion, so the difference covers that one call and
    // not the text made from the result later.
    int before = m.reads;
    ResultType r = expr::ResultFromVariant(expr::CMXVariant(0x500));
    if (c.word == 0 && (c.vt == VT_RECORD || c.vt == VT_ARRAY)) {
      EXPECT_EQ(m.reads - before, 1) << c.name;   // the variant alone: nothing at 0
    }
    EXPECT_EQ(r.Kind(), c.kind) << c.name;
    // The result is a value of its own, not a reference into the program, so later changes to the
    // variant do not reach it.
    EXPECT_FALSE(r.IsLValue()) << c.name;
    EXPECT_EQ(text(r), c.text) << c.name;
  }
  variant(m, 0x500, VT_DATE, uint32_t(noon), uint32_t(noon >> 32));
  expr::DateTime at = expr::ResultFromVariant(expr::CMXVariant(0x500)).GetValue<TYPE_DATETIME>();
  EXPECT_EQ(at.year * 10000 + at.month * 100 + at.day, 20060301);
  EXPECT_EQ(at.hour * 10000 + at.minute * 100 + at.second, 120000);
  EXPECT_EQ(at.fraction, 0u);
  // The struct takes its descriptor and data addresses from the first two words of the record at
  // 0x700, not from the variant, which holds only the record's address.
  variant(m, 0x520, VT_RECORD, 0x700);
  expr::CMXStruct s = expr::ResultFromVariant(expr::CMXVariant(0x520)).GetValue<TYPE_STRUCT>();
  EXPECT_EQ(s.Descriptor(), 0x800u);
  EXPECT_EQ(s.Data(), 0x900u);

  // A DECIMAL of 1.25 (scale 2, 125) becomes the NUMBER 1.25.
  m.put(0x540, std::string("\x0e\x00\x02\x00\x00\x00\x00\x00\x7d\x00\x00\x00\x00\x00\x00\x00", 16));
  ResultType dec = expr::ResultFromVariant(expr::CMXVariant(0x540));
  EXPECT_EQ(dec.Kind(), TYPE_NUMBER);
  EXPECT_EQ(expr::ToText(dec.GetValue<TYPE_NUMBER>()), "1.25");
  // Offset 2 of the variant is the scale, whose largest valid value is 28. The rest still says
  // 125, so only the scale can cause the error.
  m.bytes[0x542] = 29;   // a scale no DECIMAL has
  EXPECT_EQ(failure([] { expr::ResultFromVariant(expr::CMXVariant(0x540)); }), "type conversion error");

  // Unreadable variant bytes are an empty variant.
  EXPECT_EQ(variantText(0x7000), "");
  for (uint16_t vt : std::initializer_list<uint16_t>{VT_NULL, VT_ERROR, VT_VARIANT, uint16_t(15), VT_I8, VT_UI8, VT_VOID, uint16_t(35), uint16_t(37),
                      uint16_t(VT_ARRAY | VT_I4), uint16_t(VT_BYREF | VT_I4), uint16_t(VT_ARRAY + 1), uint16_t(0xFFFF)}) {
    // The value points at the readable text at 0x600, so the refusal comes from the type alone.
    // Types must match in full: bare VT_ARRAY is accepted above, but VT_ARRAY combined with an
    // element type is not.
    variant(m, 0x500, vt, 0x600);
    EXPECT_EQ(variantText(0x500), "throws unhandled variant type") << vt;
  }
}

TEST(ValueText, ABstrWithoutItsEndStopsAtTheTextBound) {
  // A VT_BSTR at 0x1000 pointing at 0x2000, from where every character of
  // the program reads as "a".
  dbg::CDebuggeeContext::Get().SetReader([](uint32_t a, void* out, size_t n) {
    auto* b = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; i++) {
      uint32_t at = a + uint32_t(i);
      // The byte 0x20 at 0x1009 makes the little-endian pointer 0x2000. Beyond the variant even
      // addresses give 'a' and odd ones 0, so each 16-bit character is an "a" and no terminator
      // ever comes.
      b[i] = at < 0x1000 + 16 ? (at == 0x1000 ? VT_BSTR : at == 0x1009 ? 0x20 : 0) : (at % 2 ? 0 : 'a');
    }
    // Every read succeeds, so a failed read cannot end the text either. Only the limit can stop
    // the loop.
    return true;
  });
  std::string bstr = expr::ResultFromVariant(expr::CMXVariant(0x1000)).GetValue<TYPE_STRING>();
  // The reader is global and is removed before the checks, so that it does not stay in place for
  // the tests that follow.
  dbg::CDebuggeeContext::Get().SetReader(nullptr);
  EXPECT_EQ(bstr.size(), size_t(dbg::DBG_TEXT_LIMIT));
  // The length alone would not show a stray character at the cut; this checks that the text is
  // made of "a" to its last place.
  EXPECT_EQ(bstr.find_first_not_of('a'), std::string::npos);
}
