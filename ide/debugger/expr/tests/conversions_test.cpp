// Conversions of results and typed texts to the operand types: one row per
// source and target, the value's text or the failure's kind and text.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/FakeMemory.h"
#include "expr/CMXStruct.h"
#include "expr/Conversions.h"
#include "expr/ValueText.h"

namespace {
using namespace expr;

// The order of the branches matters. bool and the char types are integral too, so they must be
// caught before the integral branch, or true would print as 1 and 'A' as 65. The tests are made at
// compile time, so members such as v.day need to exist just for the type whose branch is chosen.
template <typename T>
std::string show(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
  else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, unsigned char>) return std::string(1, char(v));
  else if constexpr (std::is_floating_point_v<T>) {
    std::ostringstream s;
    // Seventeen significant digits tell any two doubles apart. The default format drops trailing
    // zeros, so -12.9 still prints as "-12.9" and 2.0 as "2", but a value such as 0.1 would print
    // as 0.10000000000000001.
    s.precision(17);
    s << v;
    return s.str();
  } else if constexpr (std::is_integral_v<T>) return std::to_string(v);
  else if constexpr (std::is_same_v<T, CMXDate>) return "day " + ToText(v.day);
  else if constexpr (std::is_same_v<T, ProgramAddress>) return "@" + std::to_string(v.value);
  else return ToText(v);
}

// The value's text, or "logic: " / "runtime: " and the failure's text.
std::string outcome(const std::function<std::string()>& f) {
  // runtime_error and logic_error are separate branches of std::exception, so each needs its own
  // handler. An exception outside both, such as std::bad_any_cast, passes through to the test.
  try {
    return f();
  } catch (const std::runtime_error& e) {
    return std::string("runtime: ") + e.what();
  } catch (const std::logic_error& e) {
    return std::string("logic: ") + e.what();
  }
}

// T is the target type, which has to be named at the call. Conversion and printing both run inside
// outcome, so a failure becomes a text that a row can compare.
template <typename T>
std::string as(const ResultType& r) {
  return outcome([&] { return show(ConvertResult<T>(r)); });
}
// Goes straight to the text conversion without a ResultType around it, which lets TextInput test
// the parsing alone.
template <typename T>
std::string fromText(const std::string& text) {
  return outcome([&] { return show(ConvertTextTo<T>(text)); });
}

ResultType str(const std::string& s) { return ResultType(TYPE_STRING, s); }
// Runs outside outcome, because arguments are evaluated before as is entered. Bad digits here
// would throw out of the test and not appear as a row's result, so the texts passed in must be
// valid numbers.
MXBCD_T bcd(const std::string& s) { return ConvertTextToBcd(s); }
ResultType number(const std::string& s) { return ResultType(TYPE_NUMBER, bcd(s)); }

// The prefix is the one outcome adds. A value that does not fit or parse is a runtime error, while
// a kind for which no conversion exists is a logic error.
const std::string FAILS = "runtime: type conversion error";
const std::string UNHANDLED = "logic: unhandled type";

// got is computed while the table is being built, before check looks at the first row. Anything a
// row reads, such as fake memory, must be set up before the table.
struct Row {
  const char* name;
  std::string got, expected;
};
void check(const std::vector<Row>& rows) {
  for (const Row& r : rows) EXPECT_EQ(r.got, r.expected) << r.name;
}
}  // namespace

// Three ways to have no usable kind: a default result, TYPE_UNASSIGNED with an empty value, and
// kind 26, which does hold an int. The last shows that the kind alone decides, as the stored 1 is
// not converted for any of the targets listed.
TEST(Conversions, ResultsWithoutAKindConvertToNothing) {
  for (const ResultType& r : {ResultType(), ResultType(TYPE_UNASSIGNED, std::any()), ResultType(26, 1)}) {
    check({{"int", as<int32_t>(r), UNHANDLED}, {"__int64", as<int64_t>(r), UNHANDLED},
           {"double", as<double>(r), UNHANDLED}, {"float", as<float>(r), UNHANDLED},
           {"char", as<char>(r), UNHANDLED}, {"unsigned char", as<unsigned char>(r), UNHANDLED},
           {"short", as<int16_t>(r), UNHANDLED}, {"unsigned short", as<uint16_t>(r), UNHANDLED},
           {"unsigned", as<uint32_t>(r), UNHANDLED}, {"unsigned __int64", as<uint64_t>(r), UNHANDLED},
           {"bool", as<bool>(r), UNHANDLED}, {"NUMBER", as<MXBCD_T>(r), UNHANDLED},
           {"DATE", as<CMXDate>(r), UNHANDLED}, {"address", as<ProgramAddress>(r), UNHANDLED},
           {"TIME", as<TIME_STRUCT>(r), UNHANDLED}, {"DATETIME", as<DateTime>(r), UNHANDLED},
           {"CURRENCY", as<CY>(r), UNHANDLED}, {"TIMESPAN", as<TimeSpan>(r), UNHANDLED},
           {"DECIMAL", as<SUPERBCD_s>(r), UNHANDLED}});
  }
}

// Empty text gives the target's zero, but text of blanks is an error. '$' starts hexadecimal for
// int, though not after a blank and not for __int64. As a truth value, true and false count in any
// case and otherwise a number is read, so "2" is true. A char takes the first character after
// leading blanks, so "65" gives '6'.
TEST(Conversions, Strings) {
  ResultType empty = str("");
  // The address row reads its digits as hexadecimal: 255 becomes 0x255, that is 2 * 256 + 5 * 16 +
  // 5 = 597. The row for '' as char prints the code, because show would give a one-character
  // string holding a zero byte and not "0".
  check({
      {"$1F as int", as<int32_t>(str("$1F")), "31"},
      {"$1F as __int64", as<int64_t>(str("$1F")), FAILS},
      {"' $1F' as int", as<int32_t>(str(" $1F")), FAILS},
      {"12abc as int", as<int32_t>(str("12abc")), "12"},
      {"'' as int", as<int32_t>(empty), "0"},
      {"'' as __int64", as<int64_t>(empty), "0"},
      {"'' as double", as<double>(empty), "0"},
      {"'' as unsigned short", as<uint16_t>(empty), "0"},
      {"'' as char", outcome([&] { return std::to_string(int(ConvertResult<char>(empty))); }), "0"},
      {"'' as bool", as<bool>(empty), "false"},
      {"'' as NUMBER", as<MXBCD_T>(empty), "0"},
      {"blanks as int", as<int32_t>(str("   ")), FAILS},
      {"blanks as double", as<double>(str("   ")), FAILS},
      {"blanks as char", as<char>(str("   ")), FAILS},
      {"blanks as NUMBER", as<MXBCD_T>(str("   ")), FAILS},
      {"blanks as bool", as<bool>(str("   ")), FAILS},
      {"TRUE", as<bool>(str("TRUE")), "true"},
      {"False", as<bool>(str("False")), "false"},
      {"2", as<bool>(str("2")), "true"},
      {"$0", as<bool>(str("$0")), "false"},
      {"' true'", as<bool>(str(" true")), FAILS},
      {"yes", as<bool>(str("yes")), FAILS},
      {"65 as char", as<char>(str("65")), "6"},
      {"' x' as unsigned char", as<unsigned char>(str(" x")), "x"},
      {"70000 as short", as<int16_t>(str("70000")), FAILS},
      {"-1 as unsigned", as<uint32_t>(str("-1")), "4294967295"},
      {"12.75 as double", as<double>(str("12.75")), "12.75"},
      {"12.75 as NUMBER", as<MXBCD_T>(str("12.75")), "12.75"},
      {"255 as address", as<ProgramAddress>(str("255")), "@597"},
      {"date text", as<CMXDate>(str("03/01/2006")), "day " + ToText(DateFromStdString("03/01/2006").day)},
  });
  // The date row takes its expected day from DateFromStdString, so it can show just that the two
  // agree. Here the day goes back to text and is compared with a literal.
  EXPECT_EQ(ToText(ConvertResult<CMXDate>(str("03/01/2006"))), "03/01/2006");
}

// Between binary integers the low bits are kept: 70000 as short is 70000 - 65536 = 4464, where the
// text "70000" fails. Reals are cut toward zero, so -2.75 gives -2, and 0.5 is false because its
// whole part is 0. INTEGER 65 as char is the character with that code, 'A'.
TEST(Conversions, BinaryNumbers) {
  // Kept out of the table so that the last group can test it next to the reals beyond the target's
  // range.
  ResultType nan(TYPE_REAL, std::numeric_limits<double>::quiet_NaN());
  // Widening follows the source's sign: SHORT -1 becomes 64 set bits, while USHORT 65535 stays
  // 65535. An INTEGER becomes an address by way of its decimal text read as hexadecimal, so 255
  // gives 597. Reals do not wrap as integers do: REAL -5 as unsigned stops at 0, though INTEGER -1
  // gives 4294967295.
  check({
      {"INTEGER 65 as char", as<char>(ResultType(TYPE_INTEGER, 65)), "A"},
      {"REAL 2.75 as int", as<int32_t>(ResultType(TYPE_REAL, 2.75)), "2"},
      {"REAL -2.75 as int", as<int32_t>(ResultType(TYPE_REAL, -2.75)), "-2"},
      {"REAL 0.5 as bool", as<bool>(ResultType(TYPE_REAL, 0.5)), "false"},
      {"REAL 1.5 as bool", as<bool>(ResultType(TYPE_REAL, 1.5)), "true"},
      {"FLOAT -7.9 as short", as<int16_t>(ResultType(TYPE_FLOAT, -7.9f)), "-7"},
      {"INTEGER 70000 as short", as<int16_t>(ResultType(TYPE_INTEGER, 70000)), "4464"},
      {"INTEGER -1 as unsigned", as<uint32_t>(ResultType(TYPE_INTEGER, -1)), "4294967295"},
      {"SHORT -1 as unsigned __int64", as<uint64_t>(ResultType(TYPE_SHORT, int16_t(-1))), "18446744073709551615"},
      {"USHORT 65535 as int", as<int32_t>(ResultType(TYPE_USHORT, uint16_t(65535))), "65535"},
      {"UCHAR 200 as int", as<int32_t>(ResultType(TYPE_UCHAR, static_cast<unsigned char>(200))), "200"},
      {"CHAR -56 as int", as<int32_t>(ResultType(TYPE_CHAR, char(-56))), "-56"},
      {"UINTEGER 4294967295 as double", as<double>(ResultType(TYPE_UINTEGER, 4294967295u)), "4294967295"},
      {"BIGINT 2^32 as bool", as<bool>(ResultType(TYPE_BIGINT, int64_t(4294967296))), FAILS},
      {"BIGINT 2^32 as double", as<double>(ResultType(TYPE_BIGINT, int64_t(4294967296))), "4294967296"},
      {"BIGINT 2^32 as int", as<int32_t>(ResultType(TYPE_BIGINT, int64_t(4294967297))), "1"},
      {"LOGICAL true as int", as<int32_t>(ResultType(TYPE_LOGICAL, true)), "1"},
      {"BOOLEAN true as double", as<double>(ResultType(TYPE_BOOLEAN, true)), "1"},
      {"BOOLEAN false as bool", as<bool>(ResultType(TYPE_BOOLEAN, false)), "false"},
      {"LOGICAL true as NUMBER", as<MXBCD_T>(ResultType(TYPE_LOGICAL, true)), "0"},
      {"INTEGER 255 as address", as<ProgramAddress>(ResultType(TYPE_INTEGER, 255)), "@597"},
      {"INTEGER 42 as NUMBER", as<MXBCD_T>(ResultType(TYPE_INTEGER, 42)), "42"},
      {"INTEGER 42 as DATE", as<CMXDate>(ResultType(TYPE_INTEGER, 42)), "day 42"},
      {"INTEGER 3 as TIMESPAN", as<TimeSpan>(ResultType(TYPE_INTEGER, 3)), FAILS},
      // Reals beyond the target's range stop at its limits; NaN is 0.
      {"REAL 1e20 as int", as<int32_t>(ResultType(TYPE_REAL, 1e20)), "2147483647"},
      {"REAL -1e20 as int", as<int32_t>(ResultType(TYPE_REAL, -1e20)), "-2147483648"},
      {"REAL -5 as unsigned", as<uint32_t>(ResultType(TYPE_REAL, -5.0)), "0"},
      {"REAL 3e9 as unsigned", as<uint32_t>(ResultType(TYPE_REAL, 3e9)), "3000000000"},
      {"REAL 1e30 as unsigned __int64", as<uint64_t>(ResultType(TYPE_REAL, 1e30)), "18446744073709551615"},
      {"REAL NaN as int", as<int32_t>(nan), "0"},
      {"REAL 1e300 as float", as<float>(ResultType(TYPE_REAL, 1e300)), "inf"},
      {"FLOAT 0.5 as double", as<double>(ResultType(TYPE_FLOAT, 0.5f)), "0.5"},
  });
}

// NUMBER loses its fraction toward zero for int but keeps it for double. Unlike an INTEGER, 70000
// does not wrap into short but fails, and as a truth value it must fit an int, so 5000000000
// fails. As char it gives the first character of its text, hence '-' for -12.9. A DATE converts as
// its day number.
TEST(Conversions, NumbersAndDates) {
  ResultType date(TYPE_DATE, CMXDate{bcd("38777")});   // 03/01/2006
  // Day number 0 is the one case that makes a DATE false.
  ResultType noDate(TYPE_DATE, CMXDate{bcd("0")});
  check({
      {"NUMBER 12.9 as int", as<int32_t>(number("12.9")), "12"},
      {"NUMBER -12.9 as int", as<int32_t>(number("-12.9")), "-12"},
      {"NUMBER -12.9 as double", as<double>(number("-12.9")), "-12.9"},
      {"NUMBER -12.9 as char", as<char>(number("-12.9")), "-"},
      {"NUMBER -1 as unsigned short", as<uint16_t>(number("-1")), "65535"},
      {"NUMBER 70000 as short", as<int16_t>(number("70000")), FAILS},
      {"NUMBER 0.5 as bool", as<bool>(number("0.5")), "false"},
      {"NUMBER 5000000000 as bool", as<bool>(number("5000000000")), FAILS},
      {"NUMBER 0 as DATE", as<CMXDate>(number("0")), "day 0"},
      {"NUMBER 38777 as DATE", as<CMXDate>(number("38777")), "day 38777"},
      {"DATE as int", as<int32_t>(date), "38777"},
      {"DATE as double", as<double>(date), "38777"},
      {"DATE as NUMBER", as<MXBCD_T>(date), "38777"},
      {"DATE as bool", as<bool>(date), "true"},
      {"DATE 0 as bool", as<bool>(noDate), "false"},
      {"DATE as DATE", as<CMXDate>(date), "day 38777"},
  });
}

// These kinds are first turned into text, and the target then reads that text. Address 4660 is
// 0x1234, so as int it reads the digits 1234, yet as an address it keeps its value. TIMESPAN
// 1:2:3:4 as int stops at the first colon and gives 1. A struct's text starts with '(', which is a
// valid char but no number.
TEST(Conversions, KindsReadFromText) {
  FakeMemory m;
  // The VARIANT at 0x100: its type comes first and the value 5 sits eight bytes in, at 0x108.
  // CMXVariant gets just the address, so these words have to be in place before the table converts
  // it.
  m.put32(0x100, VT_I4);
  m.put32(0x104, 0);
  m.put32(0x108, 5);
  m.put32(0x10C, 0);
  ResultType variant(TYPE_VARIANT, CMXVariant(0x100));
  ResultType address(TYPE_ADDRESS, ProgramAddress{4660});
  // CURRENCY counts ten-thousandths, so 125000 stands for 12.5.
  ResultType currency(TYPE_CURRENCY, CY{125000});
  ResultType span(TYPE_TIMESPAN, TimeSpan{0, 0, 1, 2, 3, 4, 0});
  ResultType decimal(TYPE_DECIMAL, ConvertTextTo<SUPERBCD_s>("-3.25"));
  check({
      {"ADDRESS 4660 as int", as<int32_t>(address), "1234"},
      {"ADDRESS 4660 as address", as<ProgramAddress>(address), "@4660"},
      {"ADDRESS 4660 as char", as<char>(address), "0"},
      {"CURRENCY 12.5 as int", as<int32_t>(currency), "12"},
      {"CURRENCY 12.5 as double", as<double>(currency), "12.5"},
      {"CURRENCY 12.5 as NUMBER", as<MXBCD_T>(currency), "12.5"},
      {"TIMESPAN 1:2:3:4 as int", as<int32_t>(span), "1"},
      {"TIMESPAN as TIMESPAN", as<TimeSpan>(span), "1:2:3:4"},
      {"DECIMAL -3.25 as int", as<int32_t>(decimal), "-3"},
      {"DECIMAL -3.25 as NUMBER", as<MXBCD_T>(decimal), "-3.25"},
      {"VARIANT 5 as int", as<int32_t>(variant), "5"},
      {"VARIANT 5 as bool", as<bool>(variant), "true"},
      {"VARIANT 5 as DATE", as<CMXDate>(variant), "day 5"},
      {"struct as int", as<int32_t>(ResultType(TYPE_STRUCT, CMXStruct())), FAILS},
      {"struct as bool", as<bool>(ResultType(TYPE_STRUCT, CMXStruct())), FAILS},
      {"struct as char", as<char>(ResultType(TYPE_STRUCT, CMXStruct())), "("},
  });
  // An lvalue converts the value it reads at that moment.
  m.put32(0x200, 7);
  // Built once and converted twice. Had it copied the 7 when it was made, the second conversion
  // would not see the 9 written in between. The two target types also show that the read does not
  // depend on the target.
  ResultType lvalue = ResultType::Lvalue(TYPE_INTEGER, 0x200, false);
  EXPECT_EQ(as<int16_t>(lvalue), "7");
  m.put32(0x200, 9);
  EXPECT_EQ(as<double>(lvalue), "9");
}

// An unsigned target accepts one sign, checks the digits against its range and then negates modulo
// its size. For unsigned short, -1 gives 65535, but -70000 fails because 70000 is already too
// large, and for 64 bits -18446744073709551615 gives 1. Addresses are hexadecimal with or without
// 0x and take no minus sign; "100000000" is 2^32 and needs one bit too many.
TEST(Conversions, TextInput) {
  // The CURRENCY row looks at the scaled count itself, 12.5 * 10000 = 125000. "1.5e3x" shows that
  // a double stops at the first character that does not belong to it, while "x" alone has no
  // number to read and fails.
  check({
      {"__int64 large", fromText<int64_t>("-9223372036854775808"), "-9223372036854775808"},
      {"__int64 too large", fromText<int64_t>("9223372036854775808"), FAILS},
      {"short", fromText<int16_t>(" -32768"), "-32768"},
      {"unsigned short -1", fromText<uint16_t>("-1"), "65535"},
      {"unsigned short 70000", fromText<uint16_t>("70000"), FAILS},
      {"unsigned short -70000", fromText<uint16_t>("-70000"), FAILS},
      {"unsigned short --1", fromText<uint16_t>("--1"), FAILS},
      {"unsigned +7", fromText<uint32_t>("+7"), "7"},
      {"unsigned __int64 max", fromText<uint64_t>("18446744073709551615"), "18446744073709551615"},
      {"unsigned __int64 -max", fromText<uint64_t>("-18446744073709551615"), "1"},
      {"unsigned __int64 too large", fromText<uint64_t>("-18446744073709551616"), FAILS},
      {"double exponent", fromText<double>("1.5e3x"), "1500"},
      {"double text", fromText<double>("x"), FAILS},
      {"float", fromText<float>("0.25"), "0.25"},
      {"address 0x1F", fromText<ProgramAddress>(" 0x1F"), "@31"},
      {"address 33 bits", fromText<ProgramAddress>("100000000"), FAILS},
      {"address -1", fromText<ProgramAddress>("-1"), FAILS},
      {"CURRENCY", outcome([] { return std::to_string(ConvertTextTo<CY>("12.5").int64); }), "125000"},
      {"TIMESPAN", fromText<TimeSpan>("1:2:3:4"), "1:2:3:4"},
      {"TIMESPAN short", fromText<TimeSpan>("1:2"), FAILS},
      {"DECIMAL", fromText<SUPERBCD_s>("-3.25"), "-3.25"},
      {"empty TIMESPAN", fromText<TimeSpan>(""), "0:0:0:0"},
      {"empty address", fromText<ProgramAddress>(""), "@0"},
      {"empty DECIMAL", fromText<SUPERBCD_s>(""), "0"},
  });
  // Empty text gives zero fields for TIME and DATETIME too, so neither reports an error. The
  // fields are added up, so one comparison covers three of them.
  TIME_STRUCT t = ConvertTextTo<TIME_STRUCT>("");
  EXPECT_EQ(t.hour + t.minute + t.second, 0);
  DateTime d = ConvertTextTo<DateTime>("");
  EXPECT_EQ(d.year + d.month + d.day, 0);
}
