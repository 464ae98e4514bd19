// NUMBER and DECIMAL text: parsing and fixed formatting.
#include <cstring>

#include "mxerror.h"
#include "number.h"
#include "numint.h"

namespace {
enum : int { MAX_DIGITS = 2 * DEC_DIGIT_BYTES };

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Packs digit `d` at digit position `at` (two per byte, high nibble first).
inline void putDigit(uint8_t* digits, int at, uint8_t d) {
  // ORs into the byte, so the target nibble must be zero beforehand.
  digits[at >> 1] |= (at & 1) ? d : static_cast<uint8_t>(d << 4);
}

// The plain form "[blanks][-]digits[<separator>digits][blanks]" in one pass
// over the terminated text, packed as it is read; false (nothing written) for
// any other text and for an integer part too long for the shape, which the
// general reader handles.
[[gnu::always_inline]] inline bool plainFromText(const char* text, bool skipBlanks, NUM_SHAPE_T shape, uint8_t* digits, uint8_t* sign) {
  const int intDigits = 2 * shape.intBytes, fracDigits = 2 * shape.fracBytes;
  const char* p = text;
  if (skipBlanks)
    while (isBlank(*p)) ++p;
  bool negative = *p == '-';
  if (negative) ++p;
  const char* intStart = p;
  while (isDigit(*p)) ++p;
  int nInt = static_cast<int>(p - intStart);
  const char* fracStart = p;
  int nFrac = 0;
  // The test for the terminator comes first so that a zero separator cannot match it and send p
  // past the end of the text.
  if (*p && *p == numFormat.decimalSeparator) {
    fracStart = ++p;
    while (isDigit(*p)) ++p;
    nFrac = static_cast<int>(p - fracStart);
  }
  if (skipBlanks)
    while (isBlank(*p)) ++p;
  // Leading zeros count toward nInt, so a long run of them also goes to the general reader.
  if (*p || nInt > intDigits) return false;
  if (nFrac > fracDigits) nFrac = fracDigits;  // dropped, not rounded
  std::memset(digits, 0, static_cast<size_t>(shape.intBytes + shape.fracBytes));
  uint8_t any = 0;
  int at = intDigits - nInt, k = 0;
  // An odd count of integer digits starts in a low nibble. "123" as a NUMBER starts at position
  // 11: 1 goes alone into byte 5, then 0x23 into byte 6.
  if (at & 1) {
    uint8_t d = static_cast<uint8_t>(intStart[k++] - '0');
    digits[at >> 1] = d;
    any = d;
    ++at;
  }
  for (; k + 1 < nInt; k += 2, at += 2) {
    uint8_t b = static_cast<uint8_t>((intStart[k] - '0') << 4 | (intStart[k + 1] - '0'));
    digits[at >> 1] = b;
    any |= b;
  }
  if (k < nInt) {
    uint8_t d = static_cast<uint8_t>(intStart[k] - '0');
    putDigit(digits, at, d);
    any |= d;
  }
  at = intDigits;  // even: the fraction starts on a byte
  for (k = 0; k + 1 < nFrac; k += 2, at += 2) {
    uint8_t b = static_cast<uint8_t>((fracStart[k] - '0') << 4 | (fracStart[k + 1] - '0'));
    digits[at >> 1] = b;
    any |= b;
  }
  if (k < nFrac) {
    uint8_t d = static_cast<uint8_t>(fracStart[k] - '0');
    putDigit(digits, at, d);
    // any gathers every stored digit, so "-0" and a negative text whose kept digits are all zero
    // get the positive sign.
    any |= d;
  }
  *sign = negative && any ? NUM_SIGN_NEGATIVE : NUM_SIGN_POSITIVE;
  return true;
}

// Digits are placed from the last one leftward: the last digit after the
// separator is the fraction digit of its count, without a separator the units
// digit; any other character takes no position.
void bcdGeneralFromText(const char* text, bool skipBlanks, NUM_SHAPE_T shape, uint8_t* digits, uint8_t* sign) {
  const int intDigits = 2 * shape.intBytes, fracDigits = 2 * shape.fracBytes;
  const char* start = text;
  const char* end = text + std::strlen(text);
  if (skipBlanks) {
    while (start < end && isBlank(*start)) ++start;
    while (end > start && isBlank(end[-1])) --end;
  }

  uint8_t dig[MAX_DIGITS] = {};
  std::memset(digits, 0, static_cast<size_t>(shape.intBytes + shape.fracBytes));
  *sign = NUM_SIGN_POSITIVE;
  const char* sep = static_cast<const char*>(std::memchr(start, numFormat.decimalSeparator, static_cast<size_t>(end - start)));
  int pos = intDigits - 1;
  if (sep) {
    // The cut counts characters, not digits, so a stray character after the separator uses up one
    // of the places.
    if (end - sep - 1 > fracDigits) end = sep + 1 + fracDigits;  // dropped, not rounded
    for (const char* p = sep + 1; p < end; ++p)
      if (isDigit(*p)) ++pos;
  }
  bool negative = false, overflow = false;
  for (const char* p = end - 1; p >= start; --p) {
    if (*p == '-') negative = true;
    if (!isDigit(*p)) continue;
    // No position is left for another integer digit. The low-order digits already placed are still
    // stored, with a positive sign.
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

void bcdFromText(const char* text, bool skipBlanks, NUM_SHAPE_T shape, uint8_t* digits, uint8_t* sign) {
  // Without blank skipping, a text with blanks fails the plain form and is read by the general
  // reader, where blanks take no position.
  if (!plainFromText(text, skipBlanks, shape, digits, sign)) bcdGeneralFromText(text, skipBlanks, shape, digits, sign);
}

// Builds the full text first, then cuts and pads it. A negative width copies it whole; otherwise
// buf receives at most width characters and a terminator.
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
  // Every fraction digit is present at this point, so the separator is found by counting back from
  // the end: "12.50000000" gives 11 - 8 - 1 = 2.
  int sepAt = len - 2 * shape.fracBytes - 1;
  // A decimals value of -1 becomes 255 here and so keeps the whole fraction.
  uint8_t dec = static_cast<uint8_t>(decimals);
  // Digits are cut, not rounded, and the sign stays: -0.004 with two decimals prints as "-0.00".
  if (dec == 0)
    len = sepAt;
  else if (dec < 2 * shape.fracBytes)
    len = sepAt + 1 + dec;
  // Text that does not fit keeps its leading characters and raises no error: "12.50" in width 4
  // becomes "12.5".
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

// Skips blanks at both ends, which lets numFromReal pass the padded text of realToText.
void numFromText(const char* text, NUMBER_T* r) {
  if (!plainFromText(text, true, NUM_SHAPE, r->digits, &r->sign))
    bcdGeneralFromText(text, true, NUM_SHAPE, r->digits, &r->sign);
}

void numToText(const NUMBER_T* a, char* buf, int width, int decimals) {
  bcdToText(a->digits, a->sign, NUM_SHAPE, buf, width, decimals);
}

// Unlike numFromText, this passes false for blank skipping.
void decFromText(const char* text, DECIMAL_T* r) { bcdFromText(text, false, DEC_SHAPE, r->digits, &r->sign); }

void decToText(const DECIMAL_T* a, char* buf, int width, int decimals) {
  bcdToText(a->digits, a->sign, DEC_SHAPE, buf, width, decimals);
}
