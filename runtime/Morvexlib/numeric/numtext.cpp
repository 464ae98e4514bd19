// NUMBER and DECIMAL text: parsing and fixed formatting.
#include <cstring>

#include "mxerror.h"
#include "number.h"
#include "numint.h"

namespace {
enum : int { MAX_DIGITS = 2 * DEC_DIGIT_BYTES };

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits are placed from the last one leftward: the last digit after the
// separator is the fraction digit of its count, without a separator the units
// digit; any other character takes no position.
void bcdFromText(const char* text, bool skipBlanks, NUM_SHAPE_T shape, uint8_t* digits, uint8_t* sign) {
  const int intDigits = 2 * shape.intBytes, fracDigits = 2 * shape.fracBytes;
  uint8_t dig[MAX_DIGITS] = {};
  std::memset(digits, 0, static_cast<size_t>(shape.intBytes + shape.fracBytes));
  *sign = NUM_SIGN_POSITIVE;

  const char* start = text;
  const char* end = text + std::strlen(text);
  if (skipBlanks) {
    while (start < end && isBlank(*start)) ++start;
    while (end > start && isBlank(end[-1])) --end;
  }
  const char* sep = static_cast<const char*>(std::memchr(start, numFormat.decimalSeparator, static_cast<size_t>(end - start)));
  int pos = intDigits - 1;
  if (sep) {
    if (end - sep - 1 > fracDigits) end = sep + 1 + fracDigits;  // dropped, not rounded
    for (const char* p = sep + 1; p < end; ++p)
      if (isDigit(*p)) ++pos;
  }
  bool negative = false, overflow = false;
  for (const char* p = end - 1; p >= start; --p) {
    if (*p == '-') negative = true;
    if (!isDigit(*p)) continue;
    if (pos < 0) {
      error(NUM_ERR_TEXT);
      overflow = true;
      break;
    }
    dig[pos--] = static_cast<uint8_t>(*p - '0');
  }
  if (!overflow && !negative) negative = std::memchr(start, '-', static_cast<size_t>(end - start)) != nullptr;
  uint8_t any = 0;
  for (int i = 0; i < intDigits + fracDigits; i += 2) {
    digits[i / 2] = static_cast<uint8_t>(dig[i] << 4 | dig[i + 1]);
    any |= digits[i / 2];
  }
  if (negative && !overflow && any) *sign = NUM_SIGN_NEGATIVE;
}

void bcdToText(const uint8_t* digits, uint8_t sign, NUM_SHAPE_T shape, char* buf, int width, int decimals) {
  char text[MAX_DIGITS + 4];
  char* p = text;
  const int total = shape.intBytes + shape.fracBytes;
  if (sign == NUM_SIGN_NEGATIVE) *p++ = '-';
  int i = 0;
  while (i < shape.intBytes && digits[i] == 0) ++i;
  if (i == shape.intBytes) {
    *p++ = '0';
  } else {
    if (digits[i] >> 4) *p++ = static_cast<char>('0' + (digits[i] >> 4));
    *p++ = static_cast<char>('0' + (digits[i] & 15));
    ++i;
  }
  for (; i < total; ++i) {
    if (i == shape.intBytes) *p++ = numFormat.decimalSeparator;
    *p++ = static_cast<char>('0' + (digits[i] >> 4));
    *p++ = static_cast<char>('0' + (digits[i] & 15));
  }
  *p = 0;
  int len = static_cast<int>(p - text);
  if (width < 0) {
    std::memcpy(buf, text, static_cast<size_t>(len) + 1);
    return;
  }
  int sepAt = len - 2 * shape.fracBytes - 1;
  uint8_t dec = static_cast<uint8_t>(decimals);
  if (dec == 0)
    len = sepAt;
  else if (dec < 2 * shape.fracBytes)
    len = sepAt + 1 + dec;
  if (len >= width) {
    std::memcpy(buf, text, static_cast<size_t>(width));
    buf[width] = 0;
    return;
  }
  int pad = width - len;
  std::memset(buf, ' ', static_cast<size_t>(pad));
  std::memcpy(buf + pad, text, static_cast<size_t>(len));
  buf[width] = 0;
}
}  // namespace

void numFromText(const char* text, NUMBER_T* r) { bcdFromText(text, true, NUM_SHAPE, r->digits, &r->sign); }

void numToText(const NUMBER_T* a, char* buf, int width, int decimals) {
  bcdToText(a->digits, a->sign, NUM_SHAPE, buf, width, decimals);
}

void decFromText(const char* text, DECIMAL_T* r) { bcdFromText(text, false, DEC_SHAPE, r->digits, &r->sign); }

void decToText(const DECIMAL_T* a, char* buf, int width, int decimals) {
  bcdToText(a->digits, a->sign, DEC_SHAPE, buf, width, decimals);
}
