// The compare commands (bit 15 clear, bit 14 set): bits 6 to 12 name the
// indicator that receives the result, bit 13 negates it, bits 0 to 5 are the
// comparison.
#include <cstring>

#include "collate.h"
#include "dbapi.h"
#include "flow.h"
#include "mxerror.h"
#include "mxrun.h"
#include "number.h"
#include "value.h"

namespace {
// Evaluates a compare command and puts the result into an indicator. vmCmdCompare takes the
// command word apart, and evaluate picks the test by its number. Value comparisons fetch both
// operands through the one value register, so the first is copied aside before the second is
// fetched. Ordered tests share the three-way result of orderOf, and pattern tests reduce to a
// collating comparison.
enum : int32_t {
  CMP_INDICATOR_SHIFT = 6, CMP_INDICATOR_MASK = 0x7F, CMP_NEGATE = 0x2000, CMP_KIND_MASK = 0x3F,
  CMP_TYPED_LAST = 23, CMP_FALSE_TYPED_LAST = 31, CMP_INDICATORS_LAST = 39, CMP_HAS_RECORD = 41,
  CMP_FILE_LAST = 47, CMP_CONTAINS = 48,
};
// orderOf passes on the results of collateCompare and numCompare unchanged, so these values must
// agree with theirs.
enum : int { ORDER_LT = 0, ORDER_EQ = 2, ORDER_GT = 4 };
enum : int { OP_LT, OP_LE, OP_EQ, OP_GE, OP_GT, OP_NE };
enum : int { KIND_TEXT, KIND_NUMBER, KIND_INTEGER, KIND_REAL };

// Operand 1's text is copied out first: fetching operand 2 reuses the register.
struct TEXT_PAIR_T {
  char first[VAL_STRING_CAPACITY + 1];
  int32_t firstLength;
  const char* second;
  int32_t secondLength;
};
TEXT_PAIR_T pair;

void fetchTexts() {
  valFetchAs(&vm.op1, TYPE_STRING);
  int32_t n = valReg.text && valReg.textLength > 0 ? valReg.textLength : 0;
  if (n > int32_t(VAL_STRING_CAPACITY)) n = VAL_STRING_CAPACITY;
  if (n) std::memcpy(pair.first, valReg.text, size_t(n));
  pair.first[n] = 0;
  pair.firstLength = n;
  valFetchAs(&vm.op2, TYPE_STRING);
  // Points into the register, so it is good only until the next fetch.
  pair.second = valReg.text ? valReg.text : "";
  pair.secondLength = valReg.text && valReg.textLength > 0 ? valReg.textLength : 0;
}

int orderOf(int kind) {
  switch (kind) {
    case KIND_TEXT:
      fetchTexts();
      return collateCompare(pair.first, pair.second, pair.firstLength, pair.secondLength);
    case KIND_NUMBER: {
      valFetchAs(&vm.op1, TYPE_NUMBER);
      NUMBER_T a = valReg.number;
      valFetchAs(&vm.op2, TYPE_NUMBER);
      return numCompare(&a, &valReg.number);
    }
    case KIND_INTEGER: {
      int32_t a = flowGetInt(&vm.op1);
      int32_t b = flowGetInt(&vm.op2);
      return a < b ? ORDER_LT : a == b ? ORDER_EQ : ORDER_GT;
    }
    default: {
      valFetchAs(&vm.op1, TYPE_REAL);
      double a = valReg.real;
      valFetchAs(&vm.op2, TYPE_REAL);
      double b = valReg.real;
      // A NaN is neither less nor equal, so it comes out as ORDER_GT.
      return a < b ? ORDER_LT : a == b ? ORDER_EQ : ORDER_GT;
    }
  }
}

bool typedCompare(int c) {
  // The low two bits give the kind and the bits above them the operator: 9 is 2 * 4 + 1, OP_EQ on
  // numbers.
  int order = orderOf(c & 3);
  switch (c >> 2) {
    case OP_LT: return order == ORDER_LT;
    case OP_LE: return order != ORDER_GT;
    case OP_EQ: return order == ORDER_EQ;
    case OP_GE: return order != ORDER_LT;
    case OP_GT: return order == ORDER_GT;
    case OP_NE: return order != ORDER_EQ;
    default: return false;
  }
}

bool indicatorCombination(int c) {
  // Bit 2 is the flag for operand 1, bit 1 the flag for operand 2, and bit 0 chooses between and
  // and or. Number 37 thus passes 1 and 0 and needs both tests to hold.
  uint8_t a = vmTestIndicators3(&vm.op1, (c >> 2) & 1);
  uint8_t b = vmTestIndicators3(&vm.op2, (c >> 1) & 1);
  return (c & 1) ? (a && b) : (a || b);
}

bool fileHasRecord() {
  int32_t file;
  // A constant is the file number itself. Any other operand is only decoded, not fetched, and its
  // low part names the file.
  if (vm.op1.opClass == OPERAND_CONSTANT) {
    file = vm.op1.value;
  } else {
    if (!valDecodeOperand(&vm.op1)) return false;
    file = valOperand.low;
  }
  return Get_Attribute(file, 0, 0, MX_FILE_STATUS) != 0;
}

bool contains() {
  fetchTexts();
  // Operand 1 is searched for inside operand 2. An empty operand 1 is not found, so the test is
  // false.
  return vmFindBytes(pair.second, pair.secondLength, pair.first, pair.firstLength) >= 0;
}

bool patternTest() {
  fetchTexts();
  return flowPatternMatches(pair.first, pair.firstLength, pair.second, pair.secondLength);
}

bool evaluate(int c) {
  if (c <= CMP_TYPED_LAST) return typedCompare(c);
  if (c <= CMP_FALSE_TYPED_LAST) {
    // The result is fixed, but the operands are still fetched, so errors and expression side
    // effects occur as in a real comparison.
    orderOf(c & 3);
    return false;
  }
  if (c <= CMP_INDICATORS_LAST) return indicatorCombination(c);
  if (c == CMP_HAS_RECORD) return fileHasRecord();
  // Covers 40 and 42 to 47, since 41 was handled above.
  if (c <= CMP_FILE_LAST) return false;
  if (c == CMP_CONTAINS) return contains();
  return patternTest();
}
}  // namespace

int32_t vmFindBytes(const char* hay, int32_t hayLength, const char* needle, int32_t needleLength) {
  if (needleLength <= 0 || !hay || !needle || hayLength < needleLength) return -1;
  for (int32_t i = 0; i + needleLength <= hayLength; ++i)
    if (hay[i] == needle[0] && std::memcmp(hay + i, needle, size_t(needleLength)) == 0) return i;
  return -1;
}

bool flowPatternMatches(const char* pattern, int32_t patternLength, const char* text, int32_t textLength) {
  static char prepared[VAL_STRING_CAPACITY + 1];
  if (textLength > int32_t(VAL_STRING_CAPACITY)) textLength = VAL_STRING_CAPACITY;
  // The first star ends the comparison for both sides: AB* against ABCDE compares AB with AB.
  // Whatever follows the star in the pattern is ignored.
  const void* star = std::memchr(pattern, '*', size_t(patternLength));
  if (star) {
    int32_t cut = int32_t(static_cast<const char*>(star) - pattern);
    patternLength = cut;
    if (textLength > cut) textLength = cut;
  }
  std::memcpy(prepared, text, size_t(textLength));
  int32_t shorter = patternLength < textLength ? patternLength : textLength;
  // Each question mark is copied over the character at its place, so A?C against ABC compares A?C
  // with itself. This is done on a copy because the text may be the register's own buffer.
  for (int32_t i = 0; i < shorter; ++i)
    if (pattern[i] == '?') prepared[i] = '?';
  return collateCompare(pattern, prepared, patternLength, textLength) == COLLATE_EQ;
}

void vmCmdCompare() {
  int32_t code = vm.code;
  bool result = evaluate(code & CMP_KIND_MASK);
  // Negation comes last and so also turns the fixed false results into true. For example, 0x6148
  // stores the negated result of comparison 8, text equality, in indicator 5.
  if (code & CMP_NEGATE) result = !result;
  vm.indicators[(code >> CMP_INDICATOR_SHIFT) & CMP_INDICATOR_MASK] = result ? 1 : 0;
}
