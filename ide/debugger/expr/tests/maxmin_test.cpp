// max and min: the chosen value in the left operand's kind, the right one
// on equality and on unordered reals, and the kinds refused.
#include <limits>

#include "expr/tests/OperatorCases.h"

namespace {
using namespace optest;

// One pair of operands with the texts expected from both operators. Each text is either the
// result's kind and value or the error, so accepted and refused pairs share the same table.
struct Chosen {
  const char* name;
  // The order matters: the result takes the left operand's kind, so swapping the two can change
  // the kind and even the value.
  ResultType left, right;
  std::string max, min;
};
// Runs max and min over the same operands. Looking at both is what exposes a tie: when the values
// count as equal, both columns hold the right operand, whereas a real difference puts one operand
// in each.
void checkChoices(const std::vector<Chosen>& rows) {
  for (const Chosen& r : rows) {
    EXPECT_EQ(Eval(r.left, "max", r.right), r.max) << r.name << " (max)";
    EXPECT_EQ(Eval(r.left, "min", r.right), r.min) << r.name << " (min)";
  }
}
}  // namespace

// The right operand is converted to the left one's kind before the comparison, and that kind also
// decides whether the comparison is signed. UINTEGER 2 with INTEGER -1 compares 2 with 4294967295,
// so max gives 4294967295. INTEGER 3 with REAL 7.9 compares 3 with 7, so the fraction is lost from
// the result as well.
TEST(MaxMin, TheChosenValueInTheLeftKind) {
  // Every ordering comparison with a NaN is false, so the left value is never found greater or
  // smaller and the right one is taken. NaN with 1 gives 1 for both operators, and 1 with NaN
  // gives nan for both.
  const double NAN_ = std::numeric_limits<double>::quiet_NaN();
  const float NAN_F = std::numeric_limits<float>::quiet_NaN();
  // Rows whose operands compare equal need a visible difference to show which one was returned:
  // the sign of a zero for REAL, the fraction for DATETIME. Fractions 1 and 999 of the same second
  // count as equal, so both operators return the right one with 999. Whether a text converts
  // depends on the left kind: NUMBER reads "abc" as 0, while blanks or fifteen digits fail.
  checkChoices({
      {"INTEGER 3, 7", Int(3), Int(7), "INTEGER 7", "INTEGER 3"},
      {"INTEGER 7, 3", Int(7), Int(3), "INTEGER 7", "INTEGER 3"},
      {"INTEGER signed", Int(-5), Int(2), "INTEGER 2", "INTEGER -5"},
      {"UINTEGER unsigned", UInt(0xFFFFFFFFu), UInt(2), "UINTEGER 4294967295", "UINTEGER 2"},
      {"UINTEGER, INTEGER -1", UInt(2), Int(-1), "UINTEGER 4294967295", "UINTEGER 2"},
      {"BIGINT signed", Big(-5), Big(2), "BIGINT 2", "BIGINT -5"},
      {"UBIGINT unsigned", UBig(0xFFFFFFFFFFFFFFFFu), UBig(2), "UBIGINT 18446744073709551615", "UBIGINT 2"},
      {"SHORT signed", Short(-1), Short(1), "SHORT 1", "SHORT -1"},
      {"USHORT unsigned", UShort(0xFFFF), UShort(1), "USHORT 65535", "USHORT 1"},
      {"CHAR signed", Char(-1), Char(1), "CHAR 1", "CHAR -1"},
      {"UCHAR unsigned", UChar(255), UChar(1), "UCHAR 255", "UCHAR 1"},
      {"ADDRESS unsigned", Address(0xFFFFFFFFu), Address(1), "ADDRESS FFFFFFFF", "ADDRESS 00000001"},
      {"CURRENCY signed", Currency(-1), Currency(0), "CURRENCY #0", "CURRENCY #-1"},
      {"INTEGER, REAL: an INTEGER", Int(3), Real(7.9), "INTEGER 7", "INTEGER 3"},
      {"REAL, INTEGER: a REAL", Real(2.5), Int(2), "REAL 2.5", "REAL 2"},
      {"REAL +0, -0: the right", Real(0.0), Real(-0.0), "REAL -0", "REAL -0"},
      {"REAL -0, +0: the right", Real(-0.0), Real(0.0), "REAL 0", "REAL 0"},
      {"REAL NaN, 1", Real(NAN_), Real(1), "REAL 1", "REAL 1"},
      {"REAL 1, NaN", Real(1), Real(NAN_), "REAL nan", "REAL nan"},
      {"FLOAT NaN, 1", Float(NAN_F), Float(1), "FLOAT 1", "FLOAT 1"},
      {"FLOAT", Float(1.5f), Real(-2), "FLOAT 1.5", "FLOAT -2"},
      {"NUMBER", Number("1.25"), Number("1.5"), "NUMBER 1.5", "NUMBER 1.25"},
      {"NUMBER, text abc reads 0", Number("1"), Str("abc"), "NUMBER 1", "NUMBER 0"},
      {"NUMBER negative", Number("-3"), Int(2), "NUMBER 2", "NUMBER -3"},
      {"DECIMAL", Decimal("0.0000000000000001"), Decimal("0"), "DECIMAL 0.0000000000000001", "DECIMAL 0"},
      {"DATE", Day("732000"), Day("732001"), "DATE 732001", "DATE 732000"},
      {"DATE, NUMBER", Day("732000"), Number("5"), "DATE 732000", "DATE 5"},
      {"LOGICAL false, BOOLEAN true", Logical(false), Boolean(true), "LOGICAL true", "LOGICAL false"},
      {"BOOLEAN false, LOGICAL true", Boolean(false), Logical(true), "BOOLEAN true", "BOOLEAN false"},
      {"TIME", Time(10, 0, 0), Time(9, 59, 59), "TIME 10:0:0", "TIME 9:59:59"},
      {"DATETIME", Stamp(2006, 3, 1, 0, 0, 0, 7), Stamp(2006, 2, 28, 0, 0, 0, 9), "DATETIME 2006-3-1 0:0:0.7",
       "DATETIME 2006-2-28 0:0:0.9"},
      {"DATETIME only the fraction differs: the right", Stamp(2006, 3, 1, 12, 0, 0, 1),
       Stamp(2006, 3, 1, 12, 0, 0, 999), "DATETIME 2006-3-1 12:0:0.999", "DATETIME 2006-3-1 12:0:0.999"},
      {"INTEGER, bad text", Int(1), Str("x"), CONVERSION, CONVERSION},
      {"NUMBER, blanks", Number("1"), Str("   "), CONVERSION, CONVERSION},
      {"NUMBER, too many digits", Number("1"), Str("123456789012345"), CONVERSION, CONVERSION},
  });
}

// The expected error shows how far the evaluation got. VARIANT operands are opened first, left
// before right, so a struct with a bad VARIANT reports the VARIANT. Structs, arrays and row ids
// are then refused before the right operand is converted. Texts and spans convert it first: a text
// with an uninitialised right operand gives UNHANDLED, not the message about the operator.
// Changing the order of these steps changes which error the user sees.
TEST(MaxMin, TextsAndSpansAreRefusedAfterTheirConversions) {
  Variants v;
  // Equal operands are included because equality must not serve as a shortcut that returns the
  // right one for a kind without an order. The last row shows that a VARIANT as such is accepted:
  // the kind it holds decides, and 7 and 5 compare as INTEGER.
  checkChoices({
      {"equal texts", Str("abc"), Str("abc"), NotSupported("max", "String"), NotSupported("min", "String")},
      {"text, INTEGER", Str("abc"), Int(1), NotSupported("max", "String"), NotSupported("min", "String")},
      {"VARIANT text", Variants::At(Variants::BSTR_ABC), Int(1), NotSupported("max", "String"),
       NotSupported("min", "String")},
      {"text, right without a text", Str("abc"), None(), UNHANDLED, UNHANDLED},
      {"equal spans", Span(1, 2, 3, 4), Span(1, 2, 3, 4), NotSupported("max", "TimeSpan"),
       NotSupported("min", "TimeSpan")},
      {"span, right not a span", Span(1, 2, 3, 4), Str("x"), CONVERSION, CONVERSION},
      {"struct, right not initialised", Struct(), None(), STRUCT_REFUSED, STRUCT_REFUSED},
      {"array", Array(), Int(1), ARRAY_REFUSED, ARRAY_REFUSED},
      {"row id, right fails", RowId(), Str("x"), ROWID_REFUSED, ROWID_REFUSED},
      {"struct, right VARIANT without kind", Struct(), Variants::At(Variants::NULL_VALUE), BAD_VARIANT, BAD_VARIANT},
      {"not initialised", None(), Int(1), UNHANDLED, UNHANDLED},
      {"kind 23", ResultType(TYPE_UNASSIGNED, 1), Int(1), UNHANDLED, UNHANDLED},
      {"kind 26", ResultType(26, 1), Int(1), UNHANDLED, UNHANDLED},
      {"left's failure first", Unreadable(), None(), BAD_CAST, BAD_CAST},
      {"both VARIANTs fail: the left first", Variants::At(Variants::NULL_VALUE), Variants::At(Variants::BAD_DECIMAL),
       BAD_VARIANT, BAD_VARIANT},
      {"both VARIANTs fail: the left first", Variants::At(Variants::BAD_DECIMAL), Variants::At(Variants::NULL_VALUE),
       CONVERSION, CONVERSION},
      {"VARIANTs holding integers", Variants::At(Variants::I4_7), Variants::At(Variants::I4_5), "INTEGER 7",
       "INTEGER 5"},
  });
  // The messages are written out in full here, while the rows above build theirs with
  // NotSupported, so a mistake in that helper's wording cannot hide behind itself.
  EXPECT_EQ(Eval(Str(""), "max", Str("")), "runtime: binary operator 'max' not supported by type String");
  EXPECT_EQ(Eval(Str(""), "min", Str("")), "runtime: binary operator 'min' not supported by type String");
  EXPECT_EQ(Eval(Span(0, 0, 0, 0), "max", Span(0, 0, 0, 0)), "runtime: binary operator 'max' not supported by type TimeSpan");
  EXPECT_EQ(Eval(Span(0, 0, 0, 0), "min", Span(0, 0, 0, 0)), "runtime: binary operator 'min' not supported by type TimeSpan");
}

// Operands that stand for memory must be read through their addresses, and choosing one must not
// write to either. The larger value belongs to the right operand and the smaller to the left, so
// each of them is the chosen one once.
TEST(MaxMin, LvalueOperandsGiveRvalues) {
  FakeMemory m;
  // The cast stores -4 as its 32-bit pattern 0xFFFFFFFC. Read back as INTEGER it must be negative
  // again; taken as unsigned it would beat 9 and swap both results.
  m.put32(0x100, uint32_t(-4));
  m.put32(0x104, 9);
  // A copy taken after the two values are stored, to be compared with the memory once both
  // operators have run.
  auto before = m.bytes;
  // The last argument is true for a and false for b, so the operators meet lvalues of both
  // settings.
  ResultType a = ResultType::Lvalue(TYPE_INTEGER, 0x100, true);
  ResultType b = ResultType::Lvalue(TYPE_INTEGER, 0x104, false);
  EXPECT_EQ(Eval(a, "max", b), "INTEGER 9");
  EXPECT_EQ(Eval(a, "min", b), "INTEGER -4");
  EXPECT_EQ(m.bytes, before);
}
