// The thin callbacks through which drivers use the runtime's NUMBER
// arithmetic, number and date texts and growable buffers without linking
// the runtime core.
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"

namespace {
// Forwards each driver call to the matching number, date or buffer routine of the runtime, adding
// checks and layout only where texts are involved. Number text is checked before it is converted,
// and a refusal clears the result and posts an error. Number output is first built in a local work
// area, then trimmed or padded into the caller's buffer. No state is kept here; errors go through
// the runtime's shared error state.
enum : int32_t {
  NUMTEXT_MAX_WIDTH = 255,
  NUMTEXT_MAX_DECIMALS = 8,
  NUMTEXT_DEFAULT_WIDTH = 28,
  NUMTEXT_WORK_SIZE = 300,
};

bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }
}  // namespace

int32_t apiTextToDate(const char* text) {
  // Only an error raised by this conversion may force the result to 0. If one was pending already,
  // the two cannot be told apart and the converted day is returned as it is.
  bool wasPending = errState.pending != 0;
  NUMBER_T day;
  numClear(&day);
  dateFromText(text ? text : "", &day);
  if (!wasPending && errState.pending) return 0;
  return numToInt(&day);
}

void apiDateToText(int32_t day, char* text) {
  NUMBER_T n;
  numFromInt(day, &n);
  dateToText(&n, text);
}

int32_t apiNumberToLong(const NUMBER_T* number) { return numToInt(number); }
void apiLongToNumber(int32_t value, NUMBER_T* number) { numFromInt(value, number); }
double apiNumberToDouble(const NUMBER_T* number) { return numToReal(number); }
void apiDoubleToNumber(double value, NUMBER_T* number) { numFromReal(value, number); }

// Answers 0 for acceptable text and -1 otherwise. Null and blank text pass and count as zero.
// Blanks and tabs are skipped in front, but only blanks at the end.
int16_t apiCheckNumberText(const char* text) {
  if (!text) return 0;
  while (isBlankOrTab(*text)) ++text;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  if (n == 0) return 0;
  const uint16_t* classes = apiDefaultClassTable();
  char separator = numGetDecimalSeparator();
  bool separatorSeen = false;
  // Scanning from the end leaves index 0 for last, the one place where a sign is allowed: "12-"
  // fails at its first step.
  for (size_t i = n; i-- > 0;) {
    char c = text[i];
    // The cast keeps the index from going negative for bytes above 127 where char is signed.
    if (classes[static_cast<uint8_t>(c)] & CC_DIGIT) continue;
    if (c == separator && !separatorSeen) {
      separatorSeen = true;
      continue;
    }
    if (i == 0 && (c == '+' || c == '-')) continue;
    return -1;
  }
  return 0;
}

void apiTextToNumber(const char* text, NUMBER_T* number) {
  if (apiCheckNumberText(text) != 0) {
    numClear(number);
    apiPostError(DBERR_BAD_NUMBER_TEXT, nullptr);
    return;
  }
  numFromText(text ? text : "", number);
}

// The text buffer must hold width + 1 bytes. A width below 1 means unpadded text, and decimals
// below 1 mean up to 8 decimals without trailing zeros.
void apiNumberToText(const NUMBER_T* number, char* text, int32_t width, int32_t decimals) {
  std::strcpy(text, "0");
  if (width > NUMTEXT_MAX_WIDTH || decimals > NUMTEXT_MAX_DECIMALS) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  int32_t workWidth = width < 1 ? NUMTEXT_DEFAULT_WIDTH : width;
  int32_t workDecimals = decimals < 1 ? NUMTEXT_MAX_DECIMALS : decimals;
  // The extra width makes room for decimals that are trimmed again below. For 12.5 with width 6
  // the work text is 14 wide, "   12.50000000"; trimming leaves "   12.5", and its last 6
  // characters are the result.
  if (width >= 1 && decimals < 1) {
    workWidth += workDecimals;
    if (workWidth > NUMTEXT_MAX_WIDTH) workWidth = NUMTEXT_MAX_WIDTH;
  }
  char work[NUMTEXT_WORK_SIZE];
  numToText(number, work, workWidth, workDecimals);
  work[NUMTEXT_WORK_SIZE - 1] = 0;

  size_t n = std::strlen(work);
  // The separator test protects the zeros of a whole number: 100 must not become 1.
  if (decimals < 1 && std::strchr(work, numGetDecimalSeparator())) {
    while (n > 0 && work[n - 1] == '0') --n;
    if (n > 0 && work[n - 1] == numGetDecimalSeparator()) --n;
    work[n] = 0;
    if (n == 0) std::strcpy(work, "0"), n = 1;
  }

  if (width < 1) {
    const char* start = work;
    while (*start == ' ') ++start;
    size_t length = std::strlen(start);
    while (length > 0 && start[length - 1] == ' ') --length;
    std::memmove(text, start, length);
    text[length] = 0;
    if (length == 0) std::strcpy(text, "0");
    return;
  }
  size_t w = static_cast<size_t>(width);
  // Text that is too long loses characters on the left; shorter text is padded there, so the
  // digits stay right-aligned.
  if (n >= w) {
    std::memcpy(text, work + (n - w), w);
  } else {
    std::memset(text, ' ', w - n);
    std::memcpy(text + (w - n), work, n);
  }
  text[w] = 0;
}

void apiNumberAdd(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* result) { numAdd(a, b, result); }
void apiNumberSubtract(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* result) { numSub(a, b, result); }
void apiNumberDivide(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* result) { numDiv(a, b, result); }
void apiNumberMultiply(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* result) { numMul(a, b, result); }
void apiNumberClear(NUMBER_T* number) { numClear(number); }
bool apiNumberIsZero(const NUMBER_T* number) { return numIsZero(number); }
int32_t apiNumberCompare(const NUMBER_T* a, const NUMBER_T* b) { return numCompareReal(a, b); }

void apiBufAlloc(BUFFER_T* buffer, uint32_t size) { bufAllocZero(buffer, size); }
uint32_t apiBufResize(BUFFER_T* buffer, uint32_t size) { return bufResize(buffer, size); }
void apiBufFree(BUFFER_T* buffer) { bufFree(buffer); }
bool apiBufIsEmpty(const BUFFER_T* buffer) { return bufIsEmpty(buffer); }
bool apiBufEqual(const BUFFER_T* a, const BUFFER_T* b) { return bufEqual(a, b); }
void apiBufCopy(BUFFER_T* target, const BUFFER_T* source) { bufCopy(target, source); }
void apiBufSwap(BUFFER_T* a, BUFFER_T* b) { bufSwap(a, b); }
int32_t apiBufToHex(const BUFFER_T* buffer, char* text) { return bufToHex(text, buffer); }
int32_t apiBufFromHex(BUFFER_T* buffer, const char* text) { return bufFromHex(buffer, text); }
