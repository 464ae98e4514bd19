// The STRING column of rows 8 to 11 and 16: concatenation, the two joins that
// drop the white space between their operands, the refused division and the
// right trim of unary minus. The left string is used where it lies spilled;
// the result is built in the register's buffer, the right string kept whole.
#include <cstring>

#include "mxstr.h"
#include "oparith.h"

namespace {

enum : char { BLANK = ' ' };

// Builds left (L bytes, then one blank when `blank`) followed by the register's
// text as the register's string; the left part is cut at its end when both do
// not fit the maximum string length.
EXP_CELL_BODY void join(const char* left, uint32_t l, bool blank) {
  uint32_t max = valReg.maxLength;
  uint32_t r = valReg.textLength > 0 ? uint32_t(valReg.textLength) : 0;
  if (r > max) r = max;
  uint32_t head = l + (blank ? 1 : 0);
  if (head > max - r) head = max - r;
  char* text = valReg.text;
  expMoveBytes(text + head, text, r);
  uint32_t copied = head < l ? head : l;
  expMoveBytes(text, left, copied);
  if (head > copied) text[copied] = BLANK;
  valReg.textLength = int32_t(head + r);
  text[head + r] = 0;
}

// The left operand, copied aside when it is the register's own text (a lone
// string: malformed code, handled without overlap).
EXP_CELL_BODY const char* takeLeft(uint32_t* length) {
  char* left = popStringInPlace();
  *length = expEngine.poppedLength;
  if (left == valReg.text) {
    std::memcpy(valReg.scratch, left, *length);
    left = valReg.scratch;
  }
  return left;
}

uint32_t withoutTrailingBlanks(const char* text, uint32_t n) {
  while (n > 0 && text[n - 1] == BLANK) --n;
  return n;
}

void trimmedJoin(bool blank) {
  uint32_t l;
  const char* left = takeLeft(&l);
  l = withoutTrailingBlanks(left, l);
  int32_t r = valReg.textLength > 0 ? valReg.textLength : 0;
  valReg.textLength = strTrimLeftN(valReg.text, r);
  join(left, l, blank && l > 0);
}

}  // namespace

void opConcat() {
  uint32_t l;
  const char* left = takeLeft(&l);
  join(left, l, false);
}

void opStringTrimJoin() { trimmedJoin(false); }

void opStringBlankJoin() { trimmedJoin(true); }

// Strings do not divide: 56, and the result is the empty string.
void opStringDivide() {
  error(EXP_ERR_STRING_DIVIDE);
  popString();
  valReg.text[0] = 0;
  valReg.textLength = 0;
}

void opTrimRight() {
  int32_t n = valReg.textLength > 0 ? valReg.textLength : 0;
  valReg.textLength = strTrimRightN(valReg.text, n);
}
