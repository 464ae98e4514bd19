// Built-in text functions that work on one text in place, the position
// search, EVAL, and the MATCHES and CONTAINS operators.
#include <cstring>

#include "dbapi.h"
#include "flow.h"
#include "funcprivate.h"
#include "mxstr.h"

namespace {
// Maps every character of the register's string through a 256-entry table.
void mapText(const uint8_t* table) {
  if (!table) return;
  uint32_t n = fnTextLength();
  for (uint32_t i = 0; i < n; ++i) valReg.text[i] = char(table[uint8_t(valReg.text[i])]);
}

uint32_t smaller(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Keeps the first n characters of the register's string (n at most its length).
void keepFirst(uint32_t n) { fnSetTextLength(n); }

// Keeps the n characters from 0-based position `from` on.
void keepFrom(uint32_t from, uint32_t n) {
  if (from) std::memmove(valReg.text, valReg.text + from, n);
  fnSetTextLength(n);
}

// Drops the two texts of a two-text operator after its answer is known and
// pushes the LOGICAL or INTEGER answer.
void answerPair(int32_t answer) {
  popString();
  expPush32(answer);
}
}  // namespace

void fnUppercase() {
  uint8_t* upper = nullptr;
  GetCharacterTables(0, nullptr, &upper, nullptr, nullptr);
  mapText(upper);
}

void fnLowercase() {
  uint8_t* lower = nullptr;
  GetCharacterTables(0, nullptr, nullptr, &lower, nullptr);
  mapText(lower);
}

void fnLtrim() { valReg.textLength = strTrimLeftN(valReg.text, int(fnTextLength())); }

void fnTrim() {
  int n = strTrimRightN(valReg.text, int(fnTextLength()));
  valReg.textLength = strTrimLeftN(valReg.text, n);
}

void fnAscii() {
  int32_t code = fnTextLength() ? int32_t(uint8_t(valReg.text[0])) : 0;
  popString();
  expPush32(code);
}

void fnCharacter() {
  int32_t code = expPop32();
  if (!expPushString()) return;
  valReg.text[0] = char(code & 0xFF);
  fnSetTextLength(valReg.maxLength ? 1 : 0);
}

void fnPos() {
  char* sub = popStringInPlace();
  uint32_t subLength = expEngine.poppedLength;
  int32_t at = vmFindBytes(valReg.text, int32_t(fnTextLength()), sub, int32_t(subLength));
  answerPair(at + 1);   // -1 (absent or an empty text) gives 0
}

void fnLeft() {
  uint32_t n = uint32_t(expPop32());
  if (n < fnTextLength()) keepFirst(n);
}

void fnRight() {
  uint32_t n = uint32_t(expPop32());
  uint32_t length = fnTextLength();
  if (n < length) keepFrom(length - n, n);
}

void fnPad() {
  uint32_t n = smaller(uint32_t(expPop32()), valReg.maxLength);
  uint32_t length = fnTextLength();
  if (n > length) std::memset(valReg.text + length, ' ', n - length);
  fnSetTextLength(n);
}

void fnMid() {
  int32_t position = expPop32();
  int32_t count = expPop32();
  uint32_t length = fnTextLength();
  uint32_t from = position < 1 ? 0 : uint32_t(position) - 1;
  if (count < 1 || from >= length) {
    fnSetTextLength(0);
    return;
  }
  keepFrom(from, smaller(uint32_t(count), length - from));
}

// The text evaluated as an expression for the type STRING; a text that does
// not compile leaves the compiler's errors pending and itself as the result.
void fnEval() { expEvalTextAs(valReg.text, TYPE_STRING); }

void fnRepeat() {
  uint32_t count = uint32_t(expPop32());
  uint32_t length = fnTextLength();
  if (count == 0 || length == 0) {
    fnSetTextLength(0);
    return;
  }
  if (uint64_t(count) * length > valReg.maxLength) count = valReg.maxLength / length;
  for (uint32_t k = 1; k < count; ++k) std::memcpy(valReg.text + k * length, valReg.text, length);
  fnSetTextLength(count * length);
}

void fnRemove() {
  int32_t count = expPop32();
  int32_t position = expPop32();
  uint32_t length = fnTextLength();
  uint32_t from = position < 1 ? 0 : uint32_t(position) - 1;
  if (count < 1 || from >= length) return;
  uint32_t n = smaller(uint32_t(count), length - from);
  std::memmove(valReg.text + from, valReg.text + from + n, length - from - n);
  fnSetTextLength(length - n);
}

void fnCenter() {
  int32_t width = expPop32();
  int n = strTrimRightN(valReg.text, int(fnTextLength()));
  uint32_t length = uint32_t(strTrimLeftN(valReg.text, n));
  if (width < 0) {
    fnSetTextLength(0);
    return;
  }
  uint32_t w = smaller(uint32_t(width), valReg.maxLength);
  if (length >= w) {
    fnSetTextLength(w);
    return;
  }
  uint32_t front = (w - length) / 2;
  std::memmove(valReg.text + front, valReg.text, length);
  std::memset(valReg.text, ' ', front);
  std::memset(valReg.text + front + length, ' ', w - front - length);
  fnSetTextLength(w);
}

bool fnMatches(const char* text, uint32_t textLength, const char* pattern, uint32_t patternLength) {
  uint32_t n = smaller(textLength, patternLength);
  uint32_t i = 0;
  for (; i < n; ++i) {
    if (pattern[i] == '*') return true;
    if (pattern[i] != '?' && pattern[i] != text[i]) return false;
  }
  if (i < patternLength) return pattern[i] == '*';   // the text is shorter
  for (; i < textLength; ++i)
    if (text[i] != ' ') return false;
  return true;
}

void fnMatchesOp() {
  char* text = popStringInPlace();
  uint32_t textLength = expEngine.poppedLength;
  answerPair(fnMatches(text, textLength, valReg.text, fnTextLength()) ? 1 : 0);
}

void fnContains() {
  char* text = popStringInPlace();
  uint32_t textLength = expEngine.poppedLength;
  answerPair(vmFindBytes(text, int32_t(textLength), valReg.text, int32_t(fnTextLength())) >= 0 ? 1 : 0);
}
