// ior and iand by the left operand's kind: the six groups that combine and
// the refusals of every other kind, in both wordings.
#include "expr/tests/OperatorCases.h"

namespace {
using namespace optest;
}  // namespace

// A row gives a label, the left operand, the operator, the right operand and the expected outcome.
// The result keeps the left operand's kind, and the right operand is converted to that kind before
// the bits are combined. UCHAR 240 ior INTEGER 4095 therefore works on 0xF0 and the low byte 0xFF
// and gives 255, and SHORT -1 iand 0x12345 keeps 0x2345, which is 9029.
TEST(Bitwise, IntegersCurrencyAndTruthValuesCombine) {
  // CURRENCY combines its raw scaled counts and not the amounts, so counts 12 and 3 give count 15.
  // A truth value on the left turns an INTEGER 0 on the right into false. Text on the right that
  // the left's kind cannot read ends in the conversion error.
  Check({
      {"INTEGER", Int(12), "ior", Int(3), "INTEGER 15"},
      {"INTEGER", Int(12), "iand", Int(10), "INTEGER 8"},
      {"INTEGER -1 iand", Int(-1), "iand", Int(255), "INTEGER 255"},
      {"INTEGER", Int(-256), "ior", Int(255), "INTEGER -1"},
      {"UINTEGER", UInt(0xF0F0F0F0u), "ior", UInt(0x0F0F0F0Fu), "UINTEGER 4294967295"},
      {"UINTEGER", UInt(0xF0F0F0F0u), "iand", Int(-1), "UINTEGER 4042322160"},
      {"BIGINT 64 bits", Big(0x100000000), "ior", Big(1), "BIGINT 4294967297"},
      {"BIGINT", Big(-1), "iand", Big(0x7FFFFFFFFFFFFFFF), "BIGINT 9223372036854775807"},
      {"UBIGINT", UBig(0x8000000000000000u), "ior", UBig(1), "UBIGINT 9223372036854775809"},
      {"UBIGINT", UBig(0xFFFF0000FFFF0000u), "iand", UBig(0x00FFFF0000FFFF00u), "UBIGINT 71776119077928960"},
      {"SHORT", Short(-32768), "ior", Short(1), "SHORT -32767"},
      {"SHORT right's low bits", Short(-1), "iand", Int(0x12345), "SHORT 9029"},
      {"USHORT", UShort(0xFF00), "ior", UShort(0x00FF), "USHORT 65535"},
      {"USHORT", UShort(0xFF00), "iand", UShort(0x0FF0), "USHORT 3840"},
      {"CHAR", Char(-128), "ior", Char(1), "CHAR -127"},
      {"CHAR", Char(-1), "iand", Char(0x0F), "CHAR 15"},
      {"UCHAR 240 ior INTEGER 4095", UChar(240), "ior", Int(4095), "UCHAR 255"},
      {"UCHAR", UChar(240), "iand", UChar(60), "UCHAR 48"},
      {"CURRENCY counts", Currency(12), "ior", Currency(3), "CURRENCY #15"},
      {"CURRENCY counts", Currency(-1), "iand", Currency(0x10000), "CURRENCY #65536"},
      {"INTEGER iand NUMBER", Int(7), "iand", Number("6"), "INTEGER 6"},
      {"INTEGER ior text", Int(8), "ior", Str("$F"), "INTEGER 15"},
      {"LOGICAL true iand false", Logical(true), "iand", Logical(false), "LOGICAL false"},
      {"LOGICAL true iand true", Logical(true), "iand", Boolean(true), "LOGICAL true"},
      {"LOGICAL false ior false", Logical(false), "ior", Logical(false), "LOGICAL false"},
      {"BOOLEAN false ior true", Boolean(false), "ior", Boolean(true), "BOOLEAN true"},
      {"BOOLEAN ior LOGICAL", Boolean(false), "ior", Logical(true), "BOOLEAN true"},
      {"BOOLEAN iand INTEGER", Boolean(true), "iand", Int(0), "BOOLEAN false"},
      {"INTEGER ior bad text", Int(1), "ior", Str("x"), CONVERSION},
      {"LOGICAL iand bad text", Logical(true), "iand", Str("maybe"), CONVERSION},
  });
}

// Both operands have the same kind, so no conversion can fail first and the refusal itself is what
// the row sees.
TEST(Bitwise, OtherKindsAreRefusedInTheirWording) {
  struct Refused {
    ResultType left, right;
    const char* type;
    // Picks the wording. The two rows with true, TimeSpan and Decimal, expect the general text for
    // binary operators; the others expect the text that names a bitwise operator.
    bool binaryWording;
  };
  const Refused kinds[] = {
      {Str("1"), Str("1"), "String", false},
      {Number("3"), Number("3"), "Number", false},
      {Day("3"), Day("3"), "Date", false},
      {Real(3), Real(3), "Real", false},
      {Float(3), Float(3), "Float", false},
      {Address(3), Address(3), "Address", false},
      {Time(1, 2, 3), Time(1, 2, 3), "Time", false},
      {Stamp(2006, 3, 1, 0, 0, 0), Stamp(2006, 3, 1, 0, 0, 0), "DateTime", false},
      {Span(1, 2, 3, 4), Span(1, 2, 3, 4), "TimeSpan", true},
      {Decimal("3"), Decimal("3"), "Decimal", true},
  };
  for (const Refused& k : kinds) {
    for (std::string op : {"ior", "iand"}) {
      // The operator's name is part of both wordings, so the text is built anew for ior and for
      // iand.
      std::string expected = k.binaryWording ? NotSupported(op, k.type)
                                             : "runtime: bitwise '" + op + "' operator not supported by type " + k.type;
      EXPECT_EQ(Eval(k.left, op, k.right), expected) << k.type;
    }
  }
  // Exact texts of the two wordings.
  EXPECT_EQ(Eval(Span(0, 0, 0, 0), "ior", Span(0, 0, 0, 0)), "runtime: binary operator 'ior' not supported by type TimeSpan");
  // These literals do not go through NotSupported or the concatenation in the loop, so a slip in
  // how the loop builds its expectation still shows here.
  EXPECT_EQ(Eval(Time(0, 0, 0), "ior", Time(0, 0, 0)), "runtime: bitwise 'ior' operator not supported by type Time");
}

// The right operand is brought to the left's kind before that kind's refusal is raised. DECIMAL
// with blanks on the right thus reports the conversion, not the operator. In the last row INTEGER
// 1 does convert to text, so the refusal follows, and it names String, the kind found inside the
// VARIANT.
TEST(Bitwise, ConversionsComeBeforeTheRefusal) {
  Variants v;
  Check({
      {"DECIMAL, right not a DECIMAL", Decimal("3"), "iand", Str("   "), CONVERSION},
      {"DECIMAL, right too wide", Decimal("3"), "ior", Str("12345678901234567"), CONVERSION},
      {"TIMESPAN, right not a span", Span(1, 0, 0, 0), "ior", Str("x"), CONVERSION},
      {"NUMBER, right blanks", Number("3"), "ior", Str("  "), CONVERSION},
      {"STRING, right without a text", Str("a"), "iand", None(), UNHANDLED},
      {"STRING from a VARIANT", Variants::At(Variants::BSTR_ABC), "iand", Int(1),
       "runtime: bitwise 'iand' operator not supported by type String"},
  });
}

// Fixes the order of the steps ahead of the per-kind rules. VARIANTs are unwrapped first, so a
// struct with a VARIANT without a kind on the right reports the VARIANT. Then the left's kind is
// looked at, so a struct, array or row id is refused even when the right operand could not be
// converted.
TEST(Bitwise, TheDispatchBeforeAnyRule) {
  Variants v;
  for (const char* op : {"ior", "iand"}) {
    // The last two rows hold the same pair of failing VARIANTs in both orders. The message follows
    // the left one: a bad VARIANT in the first, a conversion error in the second.
    Check({
        {"struct, right fails", Struct(), op, None(), STRUCT_REFUSED},
        {"array, right fails", Array(), op, Str("x"), ARRAY_REFUSED},
        {"row id", RowId(), op, Int(1), ROWID_REFUSED},
        {"struct, right VARIANT without kind", Struct(), op, Variants::At(Variants::NULL_VALUE), BAD_VARIANT},
        {"not initialised", None(), op, Int(1), UNHANDLED},
        {"kind 23", ResultType(TYPE_UNASSIGNED, 1), op, Int(1), UNHANDLED},
        {"kind 30", ResultType(30, 1), op, Int(1), UNHANDLED},
        {"right not initialised", Int(1), op, None(), UNHANDLED},
        {"both VARIANTs fail: the left first", Variants::At(Variants::NULL_VALUE), op,
         Variants::At(Variants::BAD_DECIMAL), BAD_VARIANT},
        {"both VARIANTs fail: the left first", Variants::At(Variants::BAD_DECIMAL), op,
         Variants::At(Variants::NULL_VALUE), CONVERSION},
    });
  }
  // A VARIANT on the left lends the kind of its content to the result, so 7 iand 3 is INTEGER 3.
  // On the right it is converted like a plain value, and 8 ior 5 stays UCHAR with 13.
  Check({
      {"VARIANT INTEGER on the left", Variants::At(Variants::I4_7), "iand", Int(3), "INTEGER 3"},
      {"VARIANT INTEGER on the right", UChar(8), "ior", Variants::At(Variants::I4_5), "UCHAR 13"},
  });
}
