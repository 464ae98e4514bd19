// Rows 17 to 22: LT LE EQ GE GT NE. Each compares the left operand with the
// right one in its column's type and pushes a LOGICAL cell of 1 or 0. Texts
// order by the collating sequence but are equal only byte for byte, trailing
// blanks and NULs aside.
#include <cstring>

#include "collate.h"
#include "number.h"
#include "oparith.h"

namespace {

// Reduces two popped operands to a three-way sign, or to a separate outcome for pairs without an
// order, and then asks whether the row's relation holds for it. The column type picks the routine
// and a cell template fixes the row. Library comparers answer on two scales, which are brought to
// one sign before the relation is tested. String equality and EQ on BOOLEAN settle the truth
// directly, and VARIANT operands are promoted first and then compared by the same row's handler
// for the common type.
enum : int { UNORDERED = 9 };   // a pair with a NaN: only NE holds

bool holds(int32_t row, int c) {
  // This test has to come first: 9 is positive, so GT, GE and NE would otherwise hold for a NaN.
  if (c == UNORDERED) return row == EXP_ROW_NE;
  switch (row) {
    case EXP_ROW_LT: return c < 0;
    case EXP_ROW_LE: return c <= 0;
    case EXP_ROW_EQ: return c == 0;
    case EXP_ROW_GE: return c >= 0;
    case EXP_ROW_GT: return c > 0;
    default: return c != 0;   // NE
  }
}

bool isEquality(int32_t row) { return row == EXP_ROW_EQ || row == EXP_ROW_NE; }

// A NaN fails all three tests and falls through to UNORDERED; integers cannot get there.
template <class V>
int order(V a, V b) { return a < b ? -1 : (b < a ? 1 : (a == b ? 0 : UNORDERED)); }
int fromAnswer(int answer) { return (answer - 2) / 2; }   // 0/2/4 to -1/0/1

void pushTruth(bool truth) { expPush32(truth ? 1 : 0); }

template <class V>
bool popPair(V* l, V* r) { return opPopPair(l, r); }

// ---- Texts ------------------------------------------------------------------

bool blankOrNul(const char* p, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (p[i] != ' ' && p[i] != 0) return false;
  return true;
}

// The common length must match byte for byte, and the longer text may then go on with blanks and
// NULs alone: "ab" equals "ab  " but not "ab c". With equal lengths the tail is empty and passes.
bool textsEqual(const char* a, uint32_t la, const char* b, uint32_t lb) {
  uint32_t n = la < lb ? la : lb;
  if (std::memcmp(a, b, n) != 0) return false;
  return la > lb ? blankOrNul(a + n, la - n) : blankOrNul(b + n, lb - n);
}

void compareStrings(int32_t row) {
  const char* left = popStringInPlace();
  uint32_t l = expEngine.poppedLength;
  // A length of zero or below counts as an empty text.
  uint32_t r = valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
  bool truth;
  if (isEquality(row)) {
    // For NE the right side is false, so the truth is the opposite of textsEqual.
    truth = textsEqual(left, l, valReg.text, r) == (row == EXP_ROW_EQ);
  } else {
    int answer = collateCompare(left, valReg.text, int32_t(l), int32_t(r));
    valReg.integer = answer;
    truth = holds(row, fromAnswer(answer));
  }
  // This waits until the comparison is done, because it refills the text register that held the
  // right operand.
  popString();
  pushTruth(truth);
}

// ---- 32-bit cells -------------------------------------------------------------

void compare32(int32_t t, int32_t row) {
  int32_t l, r;
  if (!popPair(&l, &r)) return;
  bool eq = isEquality(row);
  int c;
  switch (t) {
    case TYPE_BOOLEAN:
      // EQ takes the cells as truth values; the other relations their 32 bits.
      if (row == EXP_ROW_EQ) return pushTruth((l != 0) == (r != 0));
      c = order(l, r);
      break;
    case TYPE_ADDRESS: case TYPE_UINTEGER: c = order(uint32_t(l), uint32_t(r)); break;
    // Signedness matters for order but not for equality: byte 200 reads as -56 and sorts below
    // 100, while equal bytes match under either reading.
    case TYPE_CHAR: c = eq ? order(opUnsignedByte(l), opUnsignedByte(r)) : order(opSignedByte(l), opSignedByte(r)); break;
    case TYPE_UCHAR: c = order(opUnsignedByte(l), opUnsignedByte(r)); break;
    case TYPE_SHORT: c = eq ? order(opUnsignedHalf(l), opUnsignedHalf(r)) : order(opSignedHalf(l), opSignedHalf(r)); break;
    case TYPE_USHORT: c = order(opUnsignedHalf(l), opUnsignedHalf(r)); break;
    default: c = order(l, r); break;   // INTEGER, LOGICAL
  }
  pushTruth(holds(row, c));
}

// The flag must fit the comparer's scale: an "equal" answer of 2 taken as a plain sign would count
// as greater.
template <class V>
void compareBy(int32_t row, int (*fn)(const V*, const V*), bool answers024) {
  V l, r;
  if (!popPair(&l, &r)) return;
  int c = fn(&l, &r);
  pushTruth(holds(row, answers024 ? fromAnswer(c) : c));
}

// Gives the unsigned comparison the signed pointer signature that compareBy expects.
int ubigOrder(const int64_t* a, const int64_t* b) {
  uint64_t x = uint64_t(*a), y = uint64_t(*b);
  return ubigCompare(&x, &y);
}

// Uses order() directly because its fourth outcome is what keeps NaN pairs apart.
template <class V>
void compareReal(int32_t row) {
  V l, r;
  if (!popPair(&l, &r)) return;
  pushTruth(holds(row, order(l, r)));
}

void compare(int32_t t, int32_t row) {
  switch (t) {
    case TYPE_STRING: compareStrings(row); break;
    case TYPE_NUMBER: case TYPE_DATE: compareBy<NUMBER_T>(row, numCompare, true); break;
    case TYPE_DECIMAL: compareBy<DECIMAL_T>(row, decCompare, true); break;
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_BOOLEAN: case TYPE_ADDRESS: case TYPE_UINTEGER:
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT: case TYPE_USHORT:
      compare32(t, row);
      break;
    case TYPE_BIGINT: case TYPE_CURRENCY: compareBy<int64_t>(row, bigCompare, false); break;
    case TYPE_UBIGINT: compareBy<int64_t>(row, ubigOrder, false); break;
    case TYPE_REAL: compareReal<double>(row); break;
    case TYPE_FLOAT: compareReal<float>(row); break;
    case TYPE_TIME: compareBy<TIME_OF_DAY_T>(row, timeCompare, false); break;
    case TYPE_DATETIME: compareBy<DATETIME_T>(row, dateTimeCompare, false); break;
    case TYPE_VARIANT: opVariantCompare(row); break;
    default: expInvalidOp(); break;
  }
}

// The four types excluded here have no case in compare() and would end in expInvalidOp.
constexpr bool hasCompare(int32_t t) {
  return expIsValueType(t) && t != TYPE_STRUCT && t != TYPE_ARRAY && t != TYPE_ROWID && t != TYPE_TIMESPAN;
}

template <int32_t T> void ltCell() { compare(T, EXP_ROW_LT); }
template <int32_t T> void leCell() { compare(T, EXP_ROW_LE); }
template <int32_t T> void eqCell() { compare(T, EXP_ROW_EQ); }
template <int32_t T> void geCell() { compare(T, EXP_ROW_GE); }
template <int32_t T> void gtCell() { compare(T, EXP_ROW_GT); }
template <int32_t T> void neCell() { compare(T, EXP_ROW_NE); }

}  // namespace

const EXP_HANDLER_T opLtRow[EXP_COLUMNS] = EXP_ROW_CELLS(ltCell, hasCompare);
const EXP_HANDLER_T opLeRow[EXP_COLUMNS] = EXP_ROW_CELLS(leCell, hasCompare);
const EXP_HANDLER_T opEqRow[EXP_COLUMNS] = EXP_ROW_CELLS(eqCell, hasCompare);
const EXP_HANDLER_T opGeRow[EXP_COLUMNS] = EXP_ROW_CELLS(geCell, hasCompare);
const EXP_HANDLER_T opGtRow[EXP_COLUMNS] = EXP_ROW_CELLS(gtCell, hasCompare);
const EXP_HANDLER_T opNeRow[EXP_COLUMNS] = EXP_ROW_CELLS(neCell, hasCompare);
