// The six comparisons by the left operand's kind, matches and contains.
#include <limits>

#include "expr/tests/OperatorCases.h"

namespace {
using namespace optest;

// The order matters: RefusalsAndFailures pairs these entries with its list of exact texts by
// index.
const char* const COMPARISONS[] = {"=", "<>", "<", ">", "<=", ">="};

// What each comparison answers for an order: '<' left smaller, '=' equal,
// '>' left greater, '?' unordered.
bool answer(char order, const std::string& op) {
  // An unordered pair is neither smaller, equal nor greater, so "<>" alone holds and even "<=" and
  // ">=" are false.
  if (order == '?') return op == "<>";
  if (op == "=") return order == '=';
  if (op == "<>") return order != '=';
  if (op == "<") return order == '<';
  if (op == ">") return order == '>';
  if (op == "<=") return order != '>';
  // What is left is ">=". An operator text that is not in COMPARISONS would also end here.
  return order != '<';
}

// One row states the relation of two operands once, and the answers of the six operators follow
// from it. The order must be one of the four characters that answer reads, since another one would
// be taken as neither equal, smaller nor greater.
struct Ordered {
  const char* name;
  ResultType left, right;
  char order;
};
// With order '<', for example, "<>", "<" and "<=" must give true and "=", ">" and ">=" false. The
// operator is added to the row's name, because the name alone would not tell which of the six
// failed.
void checkOrders(const std::vector<Ordered>& rows) {
  for (const Ordered& r : rows)
    for (const char* op : COMPARISONS)
      EXPECT_EQ(Eval(r.left, op, r.right), answer(r.order, op) ? "BOOLEAN true" : "BOOLEAN false")
          << r.name << " (" << op << ")";
}
}  // namespace

// The right operand is converted to the left's kind and the two are compared by that kind's order.
// STRING 10 with INTEGER 9 compares texts and '1' sorts before '9', while INTEGER 9 with text 10
// compares numbers. Both come out as '<', for different reasons.
TEST(Comparison, EachKindInItsOwnOrder) {
  // Quiet NaN in both widths, so that REAL and FLOAT are tested with a NaN of their own and FLOAT
  // also with one converted from REAL.
  const double NAN_ = std::numeric_limits<double>::quiet_NaN();
  const float NAN_F = std::numeric_limits<float>::quiet_NaN();
  // Rows with all bits set against 0 tell signed from unsigned order: INTEGER -1 is below 0, but
  // UINTEGER 0xFFFFFFFF is above it. DATETIME leaves the fraction out, so 1 and 999 count as
  // equal, and its year is signed, so -1 comes before 1.
  checkOrders({
      {"abc, abd", Str("abc"), Str("abd"), '<'},
      {"ABC, abc: capitals are smaller bytes", Str("ABC"), Str("abc"), '<'},
      {"abc, abc and a blank", Str("abc"), Str("abc "), '<'},
      {"empty, a", Str(""), Str("a"), '<'},
      {"a, A", Str("a"), Str("A"), '>'},
      {"bytes unsigned", Str("\xE9"), Str("z"), '>'},
      {"equal texts", Str("abc"), Str("abc"), '='},
      {"text 10, INTEGER 9: texts", Str("10"), Int(9), '<'},
      {"INTEGER 9, text 10: numbers", Int(9), Str("10"), '<'},
      {"NUMBER", Number("1.5"), Number("1.25"), '>'},
      {"NUMBER negative", Number("-1"), Number("0"), '<'},
      {"NUMBER, INTEGER", Number("2"), Int(2), '='},
      {"DECIMAL", Decimal("0.1"), Decimal("0.2"), '<'},
      {"DECIMAL equal", Decimal("-7.5"), Str("-7.5"), '='},
      {"DATE", Date("03/01/2006"), Date("03/02/2006"), '<'},
      {"DATE, day number", Day("732000"), Number("732000"), '='},
      {"INTEGER -1, 0", Int(-1), Int(0), '<'},
      {"UINTEGER all bits, 0", UInt(0xFFFFFFFFu), Int(0), '>'},
      {"BIGINT -1, 0", Big(-1), Big(0), '<'},
      {"UBIGINT all bits, 0", UBig(0xFFFFFFFFFFFFFFFFu), UBig(0), '>'},
      {"SHORT -1, 0", Short(-1), Short(0), '<'},
      {"USHORT all bits, 0", UShort(0xFFFF), UShort(0), '>'},
      {"CHAR -1, 0", Char(-1), Char(0), '<'},
      {"UCHAR all bits, 0", UChar(255), UChar(0), '>'},
      {"CURRENCY -1, 0", Currency(-1), Currency(0), '<'},
      {"ADDRESS unsigned", Address(0xFFFFFFFFu), Address(1), '>'},
      {"LOGICAL true, BOOLEAN false", Logical(true), Boolean(false), '>'},
      {"BOOLEAN false, LOGICAL true", Boolean(false), Logical(true), '<'},
      {"TIME", Time(10, 0, 0), Time(9, 59, 59), '>'},
      {"DATETIME only the fraction differs", Stamp(2006, 3, 1, 12, 0, 0, 1), Stamp(2006, 3, 1, 12, 0, 0, 999), '='},
      {"DATETIME signed year", Stamp(-1, 1, 1, 0, 0, 0), Stamp(1, 1, 1, 0, 0, 0), '<'},
      {"DATETIME seconds", Stamp(2006, 3, 1, 12, 0, 1), Stamp(2006, 3, 1, 12, 0, 0), '>'},
      {"REAL", Real(1.5), Real(2), '<'},
      {"REAL zeros", Real(-0.0), Real(0.0), '='},
      {"REAL NaN left", Real(NAN_), Real(1), '?'},
      {"REAL NaN right", Real(1), Real(NAN_), '?'},
      {"REAL NaN both", Real(NAN_), Real(NAN_), '?'},
      {"FLOAT NaN", Float(NAN_F), Float(0), '?'},
      {"FLOAT, REAL NaN", Float(0), Real(NAN_), '?'},
      {"FLOAT", Float(2), Real(1), '>'},
  });
}

// The kind inside a VARIANT decides the comparison just as a plain operand's kind does. With the
// text 10 on the left, 9 becomes text and "10" sorts before "9"; with INTEGER 9 on the left, the
// text becomes the number 10. Swapping the operands therefore leaves the order at '<'.
TEST(Comparison, VariantsAreUnwrappedFirst) {
  Variants v;
  checkOrders({
      {"VARIANT text, STRING", Variants::At(Variants::BSTR_ABC), Str("abc"), '='},
      {"STRING, VARIANT text", Str("abd"), Variants::At(Variants::BSTR_ABC), '>'},
      {"INTEGER, VARIANT text 10", Int(9), Variants::At(Variants::BSTR_10), '<'},
      {"VARIANT text 10, INTEGER", Variants::At(Variants::BSTR_10), Int(9), '<'},
      {"VARIANTs holding integers", Variants::At(Variants::I4_7), Variants::At(Variants::I4_5), '>'},
  });
}

// The same failures are expected from each of the six operators. TIMESPAN is refused even for
// equal spans, but the right operand is converted first, so text that is no span reports the
// conversion. Struct, array and row id are refused without converting the right operand, though a
// failing VARIANT there still comes first.
TEST(Comparison, RefusalsAndFailures) {
  Variants v;
  for (const char* op : COMPARISONS) {
    Check({
        {"TIMESPAN refused even when equal", Span(1, 2, 3, 4), op, Span(1, 2, 3, 4), NotSupported(op, "TimeSpan")},
        {"TIMESPAN, right not a span", Span(1, 2, 3, 4), op, Str("x"), CONVERSION},
        {"struct", Struct(), op, Int(1), STRUCT_REFUSED},
        {"struct, right not initialised", Struct(), op, None(), STRUCT_REFUSED},
        {"array, right not initialised", Array(), op, None(), ARRAY_REFUSED},
        {"row id, right not initialised", RowId(), op, None(), ROWID_REFUSED},
        {"struct, right VARIANT without kind", Struct(), op, Variants::At(Variants::NULL_VALUE), BAD_VARIANT},
        {"not initialised", None(), op, Int(1), UNHANDLED},
        {"kind 23", ResultType(TYPE_UNASSIGNED, 1), op, Int(1), UNHANDLED},
        {"kind 26", ResultType(26, 1), op, Int(1), UNHANDLED},
        {"right not initialised", Int(1), op, None(), UNHANDLED},
        {"left's failure first", Unreadable(), op, None(), BAD_CAST},
        {"both VARIANTs fail: the left first", Variants::At(Variants::NULL_VALUE), op,
         Variants::At(Variants::BAD_DECIMAL), BAD_VARIANT},
        {"both VARIANTs fail: the left first", Variants::At(Variants::BAD_DECIMAL), op,
         Variants::At(Variants::NULL_VALUE), CONVERSION},
        {"INTEGER, bad text", Int(1), op, Str("x"), CONVERSION},
    });
  }
  // The exact texts of the six refusals.
  const char* const TEXTS[] = {"binary operator '=' not supported by type TimeSpan",
                               "binary operator '<>' not supported by type TimeSpan",
                               "binary operator '<' not supported by type TimeSpan",
                               "binary operator '>' not supported by type TimeSpan",
                               "binary operator '<=' not supported by type TimeSpan",
                               "binary operator '>=' not supported by type TimeSpan"};
  // The bound of 6 and the shared index tie TEXTS to COMPARISONS. An operator added to or moved in
  // one array needs the same change in the other.
  for (int i = 0; i < 6; i++)
    EXPECT_EQ(Eval(Span(0, 0, 0, 0), COMPARISONS[i], Span(0, 0, 0, 0)), std::string("runtime: ") + TEXTS[i]);
}

// For matches, '?' stands for exactly one character and '*' ends the comparison, so "a*z" accepts
// "abc" although it has no z. Trailing blanks of the text are ignored, but a blank in the pattern
// needs a blank in the text: "abc  " matches "abc", while "abc" does not match "abc ". Both
// operators work on texts, so numbers and even a struct are turned into text first.
TEST(Comparison, MatchesAndContainTexts) {
  Variants v;
  // The rows where both operands fail fix the order: the right text is made first, so a VARIANT
  // without a kind is reported ahead of the uninitialised left. Once the right operand is good,
  // the left's own failure comes through.
  Check({
      {"a*", Str("abc"), "matches", Str("a*"), "BOOLEAN true"},
      {"nothing after * is looked at", Str("abc"), "matches", Str("a*z"), "BOOLEAN true"},
      {"? one character", Str("abc"), "matches", Str("a?c"), "BOOLEAN true"},
      {"? needs a character", Str("ab"), "matches", Str("ab?"), "BOOLEAN false"},
      {"* after the text", Str("ab"), "matches", Str("ab*"), "BOOLEAN true"},
      {"trailing blanks of the text", Str("abc  "), "matches", Str("abc"), "BOOLEAN true"},
      {"a blank of the pattern must match", Str("abc"), "matches", Str("abc "), "BOOLEAN false"},
      {"empty, empty", Str(""), "matches", Str(""), "BOOLEAN true"},
      {"empty, *", Str(""), "matches", Str("*"), "BOOLEAN true"},
      {"case counts", Str("abc"), "matches", Str("A*"), "BOOLEAN false"},
      {"other characters of the text", Str("abcd"), "matches", Str("abc"), "BOOLEAN false"},
      {"a number's text", Int(125), "matches", Str("1?5"), "BOOLEAN true"},
      {"VARIANT text", Variants::At(Variants::BSTR_ABC), "matches", Str("?b?"), "BOOLEAN true"},
      {"abc contains empty", Str("abc"), "contains", Str(""), "BOOLEAN true"},
      {"empty contains empty", Str(""), "contains", Str(""), "BOOLEAN true"},
      {"Hello contains ell", Str("Hello"), "contains", Str("ell"), "BOOLEAN true"},
      {"abc contains abcd", Str("abc"), "contains", Str("abcd"), "BOOLEAN false"},
      {"Hello contains ELL", Str("Hello"), "contains", Str("ELL"), "BOOLEAN false"},
      {"at the end", Str("Hello"), "contains", Str("lo"), "BOOLEAN true"},
      {"a number's text", Real(2.5), "contains", Int(5), "BOOLEAN true"},
      {"the right text is made first", None(), "matches", Variants::At(Variants::NULL_VALUE), BAD_VARIANT},
      {"the right text is made first", None(), "contains", Variants::At(Variants::NULL_VALUE), BAD_VARIANT},
      {"then the left", None(), "matches", Str("a"), UNHANDLED},
      {"then the left", Unreadable(), "contains", Str("a"), BAD_CAST},
      {"any left kind", Struct(), "contains", Str("struct"), "BOOLEAN true"},
  });
}

// Both strings are read from the fake memory while the operators run. 'H' (0x48) sorts before 'e'
// (0x65), so "Hello" > "ell" is false.
TEST(Comparison, LvalueOperandsAreReadAndLeftAsTheyAre) {
  FakeMemory m;
  // The length 5 lies at 0x204 and the characters start at 0x208.
  m.put32(0x200, 8), m.put32(0x204, 5), m.put(0x208, "Hello");
  m.put32(0x300, 0x310), m.put32(0x310, 3), m.put(0x314, "ell");   // a cell's string block
  // A full copy taken before the first evaluation, so a write by any of the operators shows up in
  // the comparison at the end.
  auto before = m.bytes;
  // With false the string lies at the given address itself. With true, as for the cell below, the
  // address holds a pointer: 0x300 leads to 0x310, where the length 3 is followed by the
  // characters.
  ResultType text = ResultType::Lvalue(TYPE_STRING, 0x200, false);
  ResultType cell = ResultType::Lvalue(TYPE_STRING, 0x300, true);
  Check({
      {"lvalue texts", text, ">", cell, "BOOLEAN false"},
      {"lvalue texts", text, "contains", cell, "BOOLEAN true"},
      {"lvalue texts", cell, "matches", Str("e*"), "BOOLEAN true"},
  });
  EXPECT_EQ(m.bytes, before);
}
