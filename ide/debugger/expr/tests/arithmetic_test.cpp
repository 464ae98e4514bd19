// + - * / by the left operand's kind: one row per left kind, operator and
// right operand, with the result or the failure.
#include <limits>

#include "expr/tests/OperatorCases.h"

namespace {
using namespace optest;

// Check shows a DATE as its day number, so the expected cells need the number behind a calendar
// date; this gives it as text, ready to follow "DATE ".
std::string dayOf(const std::string& dateText) { return ToText(DateFromStdString(dateText).day); }
}  // namespace

// The result has the left operand's kind and keeps only the low bits that fit it: SHORT 300 * 300
// is 90000, and 90000 - 65536 = 24464. C++ promotes narrow operands to int, and USHORT 65535 *
// 65535 is beyond int, so that product needs an unsigned or wider type to give 1 without undefined
// behaviour.
TEST(Arithmetic, IntegerKindsWrapToTheirWidth) {
  const int32_t I_MIN = std::numeric_limits<int32_t>::min(), I_MAX = std::numeric_limits<int32_t>::max();
  const int64_t B_MIN = std::numeric_limits<int64_t>::min(), B_MAX = std::numeric_limits<int64_t>::max();
  // Quotients drop the fraction toward zero. The lowest value / -1 does not fit its kind, and for
  // 32 and 64 bits plain C++ division leaves it undefined, yet the expected result is the lowest
  // value again. Unsigned kinds must divide unsigned: 4294967295 / 2 is 2147483647, where the same
  // bits taken as -1 would give 0. In the mixed rows conversion comes first: for UCHAR 300 becomes
  // 44, so 200 + 300 is 244.
  Check({
      {"INTEGER", Int(7), "+", Int(2), "INTEGER 9"},
      {"INTEGER", Int(7), "-", Int(9), "INTEGER -2"},
      {"INTEGER", Int(-7), "*", Int(3), "INTEGER -21"},
      {"INTEGER", Int(7), "/", Int(2), "INTEGER 3"},
      {"INTEGER toward zero", Int(-7), "/", Int(2), "INTEGER -3"},
      {"INTEGER toward zero", Int(7), "/", Int(-2), "INTEGER -3"},
      {"INTEGER highest + 1", Int(I_MAX), "+", Int(1), "INTEGER -2147483648"},
      {"INTEGER lowest - 1", Int(I_MIN), "-", Int(1), "INTEGER 2147483647"},
      {"INTEGER product's low bits", Int(65536), "*", Int(65536), "INTEGER 0"},
      {"INTEGER lowest / -1", Int(I_MIN), "/", Int(-1), "INTEGER -2147483648"},
      {"INTEGER / -1", Int(5), "/", Int(-1), "INTEGER -5"},
      {"UINTEGER", UInt(4294967295u), "+", UInt(1), "UINTEGER 0"},
      {"UINTEGER", UInt(0), "-", UInt(1), "UINTEGER 4294967295"},
      {"UINTEGER", UInt(65536), "*", UInt(65537), "UINTEGER 65536"},
      {"UINTEGER unsigned quotient", UInt(4294967295u), "/", UInt(2), "UINTEGER 2147483647"},
      {"BIGINT", Big(B_MAX), "+", Big(1), "BIGINT -9223372036854775808"},
      {"BIGINT", Big(B_MIN), "-", Big(1), "BIGINT 9223372036854775807"},
      {"BIGINT", Big(4294967296), "*", Big(4294967296), "BIGINT 0"},
      {"BIGINT", Big(-7), "/", Big(2), "BIGINT -3"},
      {"BIGINT lowest / -1", Big(B_MIN), "/", Big(-1), "BIGINT -9223372036854775808"},
      {"UBIGINT", UBig(0), "-", UBig(1), "UBIGINT 18446744073709551615"},
      {"UBIGINT", UBig(18446744073709551615u), "+", UBig(2), "UBIGINT 1"},
      {"UBIGINT", UBig(4294967296), "*", UBig(4294967297), "UBIGINT 4294967296"},
      {"UBIGINT unsigned quotient", UBig(18446744073709551615u), "/", UBig(2), "UBIGINT 9223372036854775807"},
      {"SHORT", Short(32767), "+", Short(1), "SHORT -32768"},
      {"SHORT", Short(300), "*", Short(300), "SHORT 24464"},
      {"SHORT", Short(-7), "/", Short(2), "SHORT -3"},
      {"SHORT lowest / -1", Short(-32768), "/", Short(-1), "SHORT -32768"},
      {"USHORT", UShort(65535), "+", UShort(1), "USHORT 0"},
      {"USHORT", UShort(65535), "*", UShort(65535), "USHORT 1"},
      {"USHORT", UShort(0), "-", UShort(1), "USHORT 65535"},
      {"USHORT unsigned quotient", UShort(65535), "/", UShort(2), "USHORT 32767"},
      {"CHAR", Char(100), "+", Char(100), "CHAR -56"},
      {"CHAR", Char(-128), "-", Char(1), "CHAR 127"},
      {"CHAR", Char(16), "*", Char(16), "CHAR 0"},
      {"CHAR", Char(-7), "/", Char(2), "CHAR -3"},
      {"CHAR lowest / -1", Char(-128), "/", Char(-1), "CHAR -128"},
      {"UCHAR", UChar(200), "+", UChar(100), "UCHAR 44"},
      {"UCHAR", UChar(0), "-", UChar(1), "UCHAR 255"},
      {"UCHAR", UChar(16), "*", UChar(17), "UCHAR 16"},
      {"UCHAR unsigned quotient", UChar(255), "/", UChar(2), "UCHAR 127"},
      // The right operand takes the left kind first.
      {"INTEGER + text", Int(7), "+", Str("5"), "INTEGER 12"},
      {"INTEGER + REAL truncated", Int(7), "+", Real(2.9), "INTEGER 9"},
      {"INTEGER + NUMBER", Int(7), "*", Number("3.75"), "INTEGER 21"},
      {"INTEGER + LOGICAL", Int(7), "+", Logical(true), "INTEGER 8"},
      {"UCHAR + INTEGER low bits", UChar(200), "+", Int(300), "UCHAR 244"},
      {"SHORT + BIGINT low bits", Short(1), "+", Big(65536 + 5), "SHORT 6"},
      {"INTEGER + bad text", Int(7), "+", Str("x"), CONVERSION},
  });
}

TEST(Arithmetic, IntegerDivisionByZeroIsAnError) {
  for (const ResultType& left : {Int(1), UInt(1), Big(1), UBig(1), Short(1), UShort(1), Char(1), UChar(1)}) {
    EXPECT_EQ(Eval(left, "/", Int(0)), BY_ZERO) << KindLabel(left.Kind());
    EXPECT_EQ(Eval(left, "/", Str("")), BY_ZERO) << KindLabel(left.Kind());
  }
  // A divisor whose low bits are 0 in the left kind is 0 too.
  EXPECT_EQ(Eval(UChar(1), "/", Int(256)), BY_ZERO);
}

// A CURRENCY is an integer count of 1/10000, and the # in the expected cells marks that raw count.
// Sums need no scaling, but a product is a * b / 10000 and a quotient a * 10000 / b: 25000 * 40000
// / 10000 = 100000, which is 10.
TEST(Arithmetic, CurrencyScalesProductsAndQuotientsExactly) {
  const int64_t C_MIN = std::numeric_limits<int64_t>::min(), C_MAX = std::numeric_limits<int64_t>::max();
  // Multiplying comes before dividing, so the middle value needs 128 bits: highest * 10000
  // overflows 64 although the final result fits. Only the final result is cut to 64 bits: highest
  // * 2 is 2^64 - 2, which reads as -2, and lowest / 0.0001 is a multiple of 2^64, which leaves 0.
  // An INTEGER right operand is scaled on conversion, 4 to 40000, before the rule applies.
  Check({
      {"2.5 + 4", Currency(25000), "+", Currency(40000), "CURRENCY #65000"},
      {"2.5 - 4", Currency(25000), "-", Currency(40000), "CURRENCY #-15000"},
      {"+ wraps", Currency(C_MAX), "+", Currency(1), "CURRENCY #-9223372036854775808"},
      {"2.5 * 4", Currency(25000), "*", Currency(40000), "CURRENCY #100000"},
      {"-2.5 * 4", Currency(-25000), "*", Currency(40000), "CURRENCY #-100000"},
      {"-2.5 * -4", Currency(-25000), "*", Currency(-40000), "CURRENCY #100000"},
      {"0.0001 * 0.0001 truncated", Currency(1), "*", Currency(1), "CURRENCY #0"},
      {"-0.0001 * 0.0001 toward zero", Currency(-1), "*", Currency(1), "CURRENCY #0"},
      {"0.0003 * 0.5 toward zero", Currency(3), "*", Currency(5000), "CURRENCY #1"},
      {"-0.0003 * 0.5 toward zero", Currency(-3), "*", Currency(5000), "CURRENCY #-1"},
      {"highest * 1 in 128 bits", Currency(C_MAX), "*", Currency(10000), "CURRENCY #9223372036854775807"},
      {"lowest * 1 in 128 bits", Currency(C_MIN), "*", Currency(10000), "CURRENCY #-9223372036854775808"},
      {"highest * 2 keeps the low bits", Currency(C_MAX), "*", Currency(20000), "CURRENCY #-2"},
      {"10 / 4", Currency(100000), "/", Currency(40000), "CURRENCY #25000"},
      {"10 / 3 truncated", Currency(100000), "/", Currency(30000), "CURRENCY #33333"},
      {"-10 / 3 toward zero", Currency(-100000), "/", Currency(30000), "CURRENCY #-33333"},
      {"10 / -3 toward zero", Currency(100000), "/", Currency(-30000), "CURRENCY #-33333"},
      {"highest / 1 in 128 bits", Currency(C_MAX), "/", Currency(10000), "CURRENCY #9223372036854775807"},
      {"lowest / 0.0001 keeps the low bits", Currency(C_MIN), "/", Currency(1), "CURRENCY #0"},
      {"1 / 0.0001", Currency(10000), "/", Currency(1), "CURRENCY #100000000"},
      {"highest / lowest", Currency(C_MAX), "/", Currency(C_MIN), "CURRENCY #-9999"},
      {"lowest / lowest", Currency(C_MIN), "/", Currency(C_MIN), "CURRENCY #10000"},
      {"/ 0", Currency(10000), "/", Currency(0), BY_ZERO},
      {"/ text 0", Currency(10000), "/", Str("0"), BY_ZERO},
      {"2.5 * INTEGER 4", Currency(25000), "*", Int(4), "CURRENCY #100000"},
      {"+ bad text", Currency(1), "+", Str("x"), CONVERSION},
  });
}

TEST(Arithmetic, RealsAndFloatsAreIeee) {
  const double NAN_ = std::numeric_limits<double>::quiet_NaN();
  // The rounded-once rows guard against x87 registers with a 64-bit significand. 1 +
  // 0x1.0000000000001p-53 lies just above the midpoint between 1 and the next double and must
  // round up; the wider register drops the last bit, leaves an exact tie, and the second rounding
  // goes to the even 1. FLOAT results must be cut to single precision: 16777217 needs 25 bits, so
  // 16777216 + 1 stays 16777216.
  Check({
      {"REAL", Real(1.5), "+", Real(2.25), "REAL 3.75"},
      {"REAL", Real(1), "-", Real(0.5), "REAL 0.5"},
      {"REAL", Real(3), "*", Real(0.5), "REAL 1.5"},
      {"REAL", Real(1), "/", Real(3), "REAL 0.33333333333333331"},
      {"REAL / 0", Real(1), "/", Real(0), "REAL inf"},
      {"REAL / -0", Real(1), "/", Real(-0.0), "REAL -inf"},
      {"REAL -1 / 0", Real(-1), "/", Int(0), "REAL -inf"},
      {"REAL 0 / 0", Real(0), "/", Real(0), "REAL nan"},
      {"REAL NaN + 1", Real(NAN_), "+", Real(1), "REAL nan"},
      {"REAL / INTEGER", Real(7), "/", Int(2), "REAL 3.5"},
      {"REAL + text", Real(1), "+", Str("2.5"), "REAL 3.5"},
      // Exact results just off the midway point between two doubles: rounded
      // once, as IEEE does, not first to a wider significand.
      {"REAL + rounded once", Real(1), "+", Real(0x1.0000000000001p-53), "REAL 1.0000000000000002"},
      {"REAL - rounded once", Real(1), "-", Real(0x1.0000000000001p-54), "REAL 0.99999999999999989"},
      {"REAL * rounded once", Real(0x1.a4c1acp+0), "*", Real(0x1.6b0dff3094786p+0), "REAL 2.3308963865262418"},
      {"REAL / rounded once", Real(0x1.3799a7a4p+0), "/", Real(0x1.1044c0583264ap+0), "REAL 1.1444590381883215"},
      {"FLOAT in single precision", Float(1), "/", Float(3), "FLOAT 0.333333343"},
      {"FLOAT stored as single", Float(16777216.0f), "+", Float(1), "FLOAT 16777216"},
      {"FLOAT right rounded to single", Float(0), "+", Real(0.1), "FLOAT 0.100000001"},
      {"FLOAT / 0", Float(1), "/", Float(0), "FLOAT inf"},
      {"FLOAT 0 / 0", Float(0), "/", Float(0), "FLOAT nan"},
      {"FLOAT", Float(2.5f), "*", Float(4), "FLOAT 10"},
      {"FLOAT", Float(2.5f), "-", Float(4), "FLOAT -1.5"},
  });
}

// Digits past the last place, the 8th for NUMBER and the 16th for DECIMAL, are cut off and not
// rounded: 2 / 3 ends in 6. Dividing by zero gives 0, not the error of the integer kinds.
TEST(Arithmetic, NumbersAndDecimalsUseTheRuntimesArithmetic) {
  // 99999999999999 + 1 needs 15 integer digits, and the result is 0, not a wrapped or capped
  // value. Texts on the right differ: abc counts as 0, so 1 + abc is 1, but a text of blanks is a
  // conversion failure.
  Check({
      {"NUMBER 1 / 3 cut off", Number("1"), "/", Number("3"), "NUMBER 0.33333333"},
      {"NUMBER 2 / 3 cut off", Number("2"), "/", Number("3"), "NUMBER 0.66666666"},
      {"NUMBER / 0", Number("10"), "/", Number("0"), "NUMBER 0"},
      {"NUMBER / INTEGER 0", Number("10"), "/", Int(0), "NUMBER 0"},
      {"NUMBER", Number("1.5"), "+", Number("2.25"), "NUMBER 3.75"},
      {"NUMBER", Number("1"), "-", Number("3"), "NUMBER -2"},
      {"NUMBER", Number("0.5"), "*", Number("-0.5"), "NUMBER -0.25"},
      {"NUMBER product cut off", Number("0.00000001"), "*", Number("0.5"), "NUMBER 0"},
      {"NUMBER integer digits lost", Number("99999999999999"), "+", Number("1"), "NUMBER 0"},
      {"NUMBER + INTEGER", Number("1.5"), "+", Int(2), "NUMBER 3.5"},
      {"NUMBER + text without digits", Number("1"), "+", Str("abc"), "NUMBER 1"},
      {"NUMBER + blanks", Number("1"), "+", Str("   "), CONVERSION},
      {"DECIMAL / 0", Decimal("10"), "/", Decimal("0"), "DECIMAL 0"},
      {"DECIMAL 1 / 3 cut off", Decimal("1"), "/", Decimal("3"), "DECIMAL 0.3333333333333333"},
      {"DECIMAL", Decimal("1.5"), "+", Decimal("2.25"), "DECIMAL 3.75"},
      {"DECIMAL", Decimal("1"), "-", Decimal("1.0000000000000001"), "DECIMAL -0.0000000000000001"},
      {"DECIMAL", Decimal("12.5"), "*", Int(-2), "DECIMAL -25"},
  });
}

// Only the blanks at the join are dropped by - and *: the trailing ones of the left text and the
// leading ones of the right. The outer ones stay, so " a " - " b " is " ab ". * then puts one
// blank in, even when both texts were nothing but blanks.
TEST(Arithmetic, TextsJoinAndTrimBlanks) {
  // The right operand becomes text before the operator is judged, so / with an uninitialised
  // operand reports that failure and not the refusal. Numbers join in their printed form: NUMBER
  // 2.50 arrives as 2.5.
  Check({
      {"+ keeps every blank", Str("abc  "), "+", Str("  def"), "STRING \"abc    def\""},
      {"- trims between", Str("abc  "), "-", Str("  def"), "STRING \"abcdef\""},
      {"* one blank between", Str("abc  "), "*", Str("  def"), "STRING \"abc def\""},
      {"- keeps the outer blanks", Str(" a "), "-", Str(" b "), "STRING \" ab \""},
      {"blanks * blanks", Str("   "), "*", Str("   "), "STRING \" \""},
      {"blanks - blanks", Str("   "), "-", Str("   "), "STRING \"\""},
      {"tabs are not blanks", Str("a\t "), "-", Str(" \tb"), "STRING \"a\t\tb\""},
      {"+ INTEGER", Str("a"), "+", Int(1), "STRING \"a1\""},
      {"+ LOGICAL", Str("a"), "+", Logical(false), "STRING \"afalse\""},
      {"+ NUMBER", Str("n="), "+", Number("2.50"), "STRING \"n=2.5\""},
      {"/ refused", Str("a"), "/", Str("b"), NotSupported("/", "String")},
      {"/ refused after the right text", Str("a"), "/", None(), UNHANDLED},
      {"+ right without text", Str("a"), "+", Unreadable(), BAD_CAST},
  });
}

TEST(Arithmetic, TruthValuesAndAddresses) {
  // An INTEGER added to an ADDRESS goes through its decimal digits, which are then read as hex:
  // 255 becomes 0x255, and 0x10 + 0x255 = 0x265, not 0x10F. The refusals of * and / come only
  // after the right operand converts, so bad text gives the conversion failure.
  Check({
      {"true - true", Logical(true), "-", Logical(true), "LOGICAL false"},
      {"true - false", Logical(true), "-", Logical(false), "LOGICAL true"},
      {"true + false", Logical(true), "+", Logical(false), "LOGICAL true"},
      {"false + false", Logical(false), "+", Logical(false), "LOGICAL false"},
      {"LOGICAL + BOOLEAN", Logical(false), "+", Boolean(true), "LOGICAL true"},
      {"BOOLEAN + LOGICAL", Boolean(false), "+", Logical(true), "BOOLEAN true"},
      {"BOOLEAN + INTEGER", Boolean(false), "+", Int(2), "BOOLEAN true"},
      {"BOOLEAN - text", Boolean(true), "-", Str("TRUE"), "BOOLEAN false"},
      {"LOGICAL *", Logical(true), "*", Logical(true), NotSupported("*", "Boolean")},
      {"LOGICAL /", Logical(true), "/", Logical(true), NotSupported("/", "Boolean")},
      {"BOOLEAN *", Boolean(true), "*", Logical(true), NotSupported("*", "Boolean")},
      {"BOOLEAN /", Boolean(true), "/", Logical(true), NotSupported("/", "Boolean")},
      {"LOGICAL * bad text", Logical(true), "*", Str("yes"), CONVERSION},
      {"ADDRESS +", Address(0x10), "+", Address(0x20), "ADDRESS 00000030"},
      {"ADDRESS + wraps", Address(0xFFFFFFFF), "+", Address(2), "ADDRESS 00000001"},
      {"ADDRESS - wraps", Address(0), "-", Address(1), "ADDRESS FFFFFFFF"},
      {"ADDRESS + INTEGER read as hex", Address(0x10), "+", Int(255), "ADDRESS 00000265"},
      {"ADDRESS *", Address(2), "*", Address(2), NotSupported("*", "Address")},
      {"ADDRESS /", Address(2), "/", Address(2), NotSupported("/", "Address")},
      {"ADDRESS / bad text", Address(2), "/", Str("xyz"), CONVERSION},
  });
}

// The right operand decides the kind of a difference: DATE - DATE is a NUMBER of days, while DATE
// minus a number or a numeric text is a DATE.
TEST(Arithmetic, DatesComputeOnDayNumbers) {
  ResultType march1 = Date("03/01/2006");
  std::string day = dayOf("03/01/2006");
  Variants v;
  // 2006 is no leap year, so 1 March - 1 is 28 February. Results are not held to valid dates: 1 -
  // 3 gives day -2, and + 0.5 keeps a fraction in the day number.
  Check({
      {"DATE - DATE", march1, "-", march1, "NUMBER 0"},
      {"DATE - earlier DATE", march1, "-", Date("02/01/2006"), "NUMBER 28"},
      {"DATE - 1", march1, "-", Int(1), "DATE " + dayOf("02/28/2006")},
      {"DATE - text 1", march1, "-", Str("1"), "DATE " + dayOf("02/28/2006")},
      {"DATE - VARIANT holding 7", march1, "-", Variants::At(Variants::I4_7), "DATE " + dayOf("02/22/2006")},
      {"DATE + 0.5", march1, "+", Real(0.5), "DATE " + day + ".5"},
      {"DATE + text 2", march1, "+", Str("2"), "DATE " + dayOf("03/03/2006")},
      {"DATE - NUMBER stays unchecked", Day("1"), "-", Number("3"), "DATE -2"},
      {"DATE * DATE", Day("3"), "*", Day("4"), "DATE 12"},
      {"DATE * NUMBER", Day("3"), "*", Number("4"), "DATE 12"},
      {"DATE / DATE", Day("12"), "/", Day("5"), "DATE 2.4"},
      {"DATE / 0", Day("12"), "/", Day("0"), "DATE 0"},
      {"DATE / INTEGER 0", Day("12"), "/", Int(0), "DATE 0"},
      {"DATE + blanks", march1, "+", Str("  "), CONVERSION},
  });
  // Goes around Check, which would show only a day number, to prove that the sum is still a DATE
  // that turns back into the calendar text it came from.
  EXPECT_EQ(ToText(expr::impl::PlusFunctor()(march1, Int(0)).GetValue<TYPE_DATE>()), "03/01/2006");
}

// Differences of TIMEs and DATETIMEs are distances without a sign: 10:00:00 - 12:30:15 and its
// reverse both give 0:2:30:15, in days, hours, minutes and seconds.
TEST(Arithmetic, TimesDateTimesAndSpans) {
  // Fractions of a second are left out: stamps that differ only in 5 and 900 are 0 apart, and 31
  // January + 1 day loses its 77. For + the right operand of a DATETIME is converted to a span. A
  // TIMESPAN on the left refuses all four operators, but only after the right side converts:
  // 1:2:3:4 reaches the refusal, x does not.
  Check({
      {"TIME - later TIME", Time(10, 0, 0), "-", Time(12, 30, 15), "TIMESPAN 0:2:30:15"},
      {"TIME - earlier TIME", Time(12, 30, 15), "-", Time(10, 0, 0), "TIMESPAN 0:2:30:15"},
      {"TIME - itself", Time(12, 30, 15), "-", Time(12, 30, 15), "TIMESPAN 0:0:0:0"},
      {"TIME +", Time(1, 0, 0), "+", Time(1, 0, 0), NotSupported("+", "Time")},
      {"TIME *", Time(1, 0, 0), "*", Time(1, 0, 0), NotSupported("*", "Time")},
      {"TIME /", Time(1, 0, 0), "/", Time(1, 0, 0), NotSupported("/", "Time")},
      {"TIME + bad text", Time(1, 0, 0), "+", Str("x"), CONVERSION},
      {"equal DATETIMEs, other fractions", Stamp(2006, 3, 1, 12, 0, 0, 5), "-", Stamp(2006, 3, 1, 12, 0, 0, 900),
       "TIMESPAN 0:0:0:0"},
      {"DATETIME - later", Stamp(2006, 3, 1, 12, 0, 0), "-", Stamp(2006, 3, 2, 13, 1, 2), "TIMESPAN 1:1:1:2"},
      {"DATETIME - earlier", Stamp(2006, 3, 2, 13, 1, 2), "-", Stamp(2006, 3, 1, 12, 0, 0), "TIMESPAN 1:1:1:2"},
      {"31 January + 1 day", Stamp(2006, 1, 31, 8, 0, 0, 77), "+", Span(1, 0, 0, 0), "DATETIME 2006-2-1 8:0:0.0"},
      {"+ carries into the next year", Stamp(2006, 12, 31, 23, 59, 59), "+", Span(0, 0, 0, 1),
       "DATETIME 2007-1-1 0:0:0.0"},
      {"DATETIME *", Stamp(2006, 1, 1, 0, 0, 0), "*", Stamp(2006, 1, 1, 0, 0, 0), NotSupported("*", "DateTime")},
      {"DATETIME /", Stamp(2006, 1, 1, 0, 0, 0), "/", Stamp(2006, 1, 1, 0, 0, 0), NotSupported("/", "DateTime")},
      {"DATETIME * bad text", Stamp(2006, 1, 1, 0, 0, 0), "*", Str("x"), CONVERSION},
      {"DATETIME + bad span", Stamp(2006, 1, 1, 0, 0, 0), "+", Str("x"), CONVERSION},
      {"TIMESPAN +", Span(1, 0, 0, 0), "+", Span(1, 0, 0, 0), NotSupported("+", "TimeSpan")},
      {"TIMESPAN -", Span(1, 0, 0, 0), "-", Span(1, 0, 0, 0), NotSupported("-", "TimeSpan")},
      {"TIMESPAN *", Span(1, 0, 0, 0), "*", Span(1, 0, 0, 0), NotSupported("*", "TimeSpan")},
      {"TIMESPAN /", Span(1, 0, 0, 0), "/", Span(1, 0, 0, 0), NotSupported("/", "TimeSpan")},
      {"TIMESPAN + text span", Span(1, 0, 0, 0), "+", Str("1:2:3:4"), NotSupported("+", "TimeSpan")},
      {"TIMESPAN + bad span", Span(1, 0, 0, 0), "+", Str("x"), CONVERSION},
  });
}

// Fixes the order of the steps shared by the four operators: VARIANTs are replaced by what they
// hold, left before right; then a struct, array or row id on the left is refused; only then is the
// right operand converted.
TEST(Arithmetic, TheDispatchBeforeAnyRule) {
  Variants v;
  for (const char* op : {"+", "-", "*", "/"}) {
    // A struct with an uninitialised right side gives the struct refusal, because the right side
    // is not converted by then, but a VARIANT that can't be unwrapped wins over it. The two
    // both-fail rows swap the same operands, and the failure follows whichever stands on the left.
    Check({
        {"struct", Struct(), op, Int(1), STRUCT_REFUSED},
        {"struct, right fails", Struct(), op, None(), STRUCT_REFUSED},
        {"array, right fails", Array(), op, Str("x"), ARRAY_REFUSED},
        {"row id, right fails", RowId(), op, None(), ROWID_REFUSED},
        {"struct, right VARIANT without kind", Struct(), op, Variants::At(Variants::NULL_VALUE), BAD_VARIANT},
        {"not initialised", None(), op, Int(1), UNHANDLED},
        {"kind 23", ResultType(TYPE_UNASSIGNED, 1), op, Int(1), UNHANDLED},
        {"kind 26", ResultType(26, 1), op, Int(1), UNHANDLED},
        {"kind -2", ResultType(-2, 1), op, Int(1), UNHANDLED},
        {"right not initialised", Int(1), op, None(), UNHANDLED},
        {"left VARIANT without kind", Variants::At(Variants::NULL_VALUE), op, Int(1), BAD_VARIANT},
        {"both VARIANTs fail: the left first", Variants::At(Variants::NULL_VALUE), op,
         Variants::At(Variants::BAD_DECIMAL), BAD_VARIANT},
        {"both VARIANTs fail: the left first", Variants::At(Variants::BAD_DECIMAL), op,
         Variants::At(Variants::NULL_VALUE), CONVERSION},
    });
  }
  // Once unwrapped, the held value's kind picks the rule: a held 7 / 2 is INTEGER 3, and a held
  // text + 1 is a join.
  Check({
      {"VARIANT holding an INTEGER on the left", Variants::At(Variants::I4_7), "/", Int(2), "INTEGER 3"},
      {"VARIANT holding an INTEGER on the right", Int(1), "+", Variants::At(Variants::I4_5), "INTEGER 6"},
      {"VARIANTs on both sides", Variants::At(Variants::I4_7), "-", Variants::At(Variants::I4_5), "INTEGER 2"},
      {"VARIANT holding a text on the left", Variants::At(Variants::BSTR_ABC), "+", Int(1), "STRING \"abc1\""},
      {"VARIANT text on the right of a text", Str("x"), "-", Variants::At(Variants::BSTR_10), "STRING \"x10\""},
      {"VARIANT date-time on the left", Variants::At(Variants::NOON), "+", Span(0, 1, 0, 0),
       "DATETIME 2006-3-1 13:0:0.0"},
  });
}

TEST(Arithmetic, LvalueOperandsAreReadAndLeftAsTheyAre) {
  FakeMemory m;
  m.put32(0x100, 7);
  m.put32(0x104, 5);
  m.put32(0x200, 10), m.put32(0x204, 3), m.put(0x208, "abc");   // a data-area string
  // A full copy of the memory, taken before the operators run, so the comparison after them
  // catches a write to any address.
  auto before = m.bytes;
  ResultType a = ResultType::Lvalue(TYPE_INTEGER, 0x100, false);
  ResultType b = ResultType::Lvalue(TYPE_INTEGER, 0x104, true);
  ResultType s = ResultType::Lvalue(TYPE_STRING, 0x200, false);
  Check({
      {"INTEGER lvalues", a, "-", b, "INTEGER 2"},
      {"lvalue text", s, "*", a, "STRING \"abc 7\""},
      {"INTEGER lvalue + lvalue text", b, "*", s, CONVERSION},
  });
  EXPECT_EQ(m.bytes, before);
  EXPECT_TRUE(a.IsLValue());
  // The operand still names its address, so evaluating did not turn a into the value it read.
  EXPECT_EQ(a.GetLvalue<TYPE_INTEGER>().address, 0x100u);
  // A later read sees the program's new value.
  m.put32(0x100, 9);
  EXPECT_EQ(Eval(a, "-", b), "INTEGER 4");
}
