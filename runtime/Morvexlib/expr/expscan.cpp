// The number-and-date literal scanner: classifies a literal by its digits and
// separators and copies its text into the scanner's token.
#include <cstring>

#include "datetime.h"
#include "exptext.h"
#include "mxerror.h"
#include "number.h"
#include "valconv.h"
#include "value.h"

EXP_SCAN_T expScan;

namespace {
enum : int32_t {
  INTEGER_DIGITS_MAX = 8,     // more integer digits: NUMBER
  NUMBER_DIGITS_MAX = 14,     // more: DECIMAL
  DECIMAL_DIGITS_MAX = 16,    // more: REAL
  NUMBER_FRACTION_MAX = 8,    // more fraction digits: DECIMAL
  DECIMAL_FRACTION_MAX = 16,  // more: REAL
  EXPONENT_MAX = 308,
  DATE_FIRST_MAX = 4, DATE_MIDDLE_MAX = 2, DATE_LAST_MAX = 4,
  HEX_DIGITS_MAX = 8,
  EXPONENT_LIMIT = 100000,    // saturation of a long exponent
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c >= 1 && c <= ' '; }
int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
int digitRun(const char* p) {
  int n = 0;
  while (isDigit(p[n])) ++n;
  return n;
}

// The wider of two literal types in the order NUMBER, DECIMAL, REAL.
int32_t wider(int32_t a, int32_t b) {
  auto rank = [](int32_t t) { return t == TYPE_REAL ? 3 : t == TYPE_DECIMAL ? 2 : 1; };
  return rank(a) >= rank(b) ? a : b;
}

int32_t typeOfIntegerDigits(int n, bool withFraction) {
  if (n > DECIMAL_DIGITS_MAX) return TYPE_REAL;
  if (n > NUMBER_DIGITS_MAX) return TYPE_DECIMAL;
  if (n > INTEGER_DIGITS_MAX || withFraction) return TYPE_NUMBER;
  return TYPE_INTEGER;
}

// A date written with the date separator: 1-4 digits, separator, 1-2 digits,
// separator, 1-4 digits, starting at the first separator `p`. Answers the end
// of the date or null.
const char* dateTail(const char* p, char separator) {
  if (*p != separator) return nullptr;
  int middle = digitRun(p + 1);
  if (middle < 1 || middle > DATE_MIDDLE_MAX || p[1 + middle] != separator) return nullptr;
  const char* last = p + 2 + middle;
  int year = digitRun(last);
  if (year < 1 || year > DATE_LAST_MAX) return nullptr;
  return last + year;
}

// The token: the text from start to end, with a hexadecimal exponent (if
// any, starting at hexAt) written in decimal.
void setToken(const char* start, const char* end, const char* hexAt, long exponent) {
  size_t n = size_t(end - start);
  size_t keep = hexAt ? size_t(hexAt - start) : n;
  if (n > EXP_TOKEN_MAX) {
    error(EXP_ERR_SYNTAX);
    if (keep > size_t(EXP_TOKEN_MAX)) keep = size_t(EXP_TOKEN_MAX);
    hexAt = nullptr;
  }
  std::memcpy(expScan.token, start, keep);
  size_t length = keep;
  if (hexAt) {
    char digits[24];
    int w = 0;   // the exponent's sign is already in the token
    char reversed[16];
    int r = 0;
    unsigned long v = static_cast<unsigned long>(exponent);
    do {
      reversed[r++] = char('0' + v % 10);
      v /= 10;
    } while (v && r < int(sizeof reversed));
    while (r) digits[w++] = reversed[--r];
    size_t room = size_t(EXP_TOKEN_MAX) - length;
    size_t put = size_t(w) < room ? size_t(w) : room;
    std::memcpy(expScan.token + length, digits, put);
    length += put;
  }
  expScan.token[length] = 0;
  expScan.tokenLength = int32_t(length);
}
}  // namespace

int32_t expScanNumber() {
  const char* p = expScan.cursor ? expScan.cursor : "";
  while (isBlank(*p)) ++p;
  const char* start = p;
  const char decimal = numFormat.decimalSeparator;
  const char dateSeparator = dateSettings.separator;
  // A separator set to NUL would match the text's end: it separates nothing.
  const bool hasDecimal = decimal != 0, hasDateSeparator = dateSeparator != 0;
  bool negative = *p == '-';
  if (negative) ++p;
  int intDigits = digitRun(p);
  bool fractionOnly = intDigits == 0 && hasDecimal && *p == decimal && isDigit(p[1]);
  if (intDigits == 0 && !fractionOnly) {
    // Not a number: only a leading "-" is taken.
    expScan.cursor = p;
    setToken(start, p, nullptr, 0);
    return expScan.literalType = TYPE_STRING;
  }
  p += intDigits;
  int32_t type = typeOfIntegerDigits(intDigits, false);

  if (!negative && intDigits <= DATE_FIRST_MAX && hasDateSeparator && dateSeparator != decimal &&
      *p == dateSeparator) {
    if (const char* end = dateTail(p, dateSeparator)) {
      expScan.cursor = end;
      setToken(start, end, nullptr, 0);
      return expScan.literalType = TYPE_DATE;
    }
  }

  bool fraction = false;
  if (hasDecimal && *p == decimal) {
    int fractionDigits = digitRun(p + 1);
    if (intDigits > 0 && fractionDigits >= 1 && fractionDigits <= DATE_MIDDLE_MAX && p[1 + fractionDigits] == decimal) {
      // A date written with the decimal separator.
      const char* last = p + 2 + fractionDigits;
      int year = digitRun(last);
      if (year == 0) error(EXP_ERR_EXPECTED);
      expScan.cursor = last + year;
      setToken(start, last + year, nullptr, 0);
      return expScan.literalType = TYPE_DATE;
    }
    fraction = true;
    p += 1 + fractionDigits;
    type = typeOfIntegerDigits(intDigits, true);
    if (fractionDigits > DECIMAL_FRACTION_MAX)
      type = TYPE_REAL;
    else if (fractionDigits > NUMBER_FRACTION_MAX)
      type = wider(type, TYPE_DECIMAL);
  }

  const char* hexAt = nullptr;
  long exponent = 0;
  if (*p == 'E' || *p == 'e') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    bool digits = false;
    if (isDigit(*q)) {
      while (isDigit(*q)) {
        if (exponent < EXPONENT_LIMIT) exponent = exponent * 10 + (*q - '0');
        ++q;
      }
      digits = true;
    } else if (*q == '$' && hexValue(q[1]) >= 0) {
      hexAt = q;
      int n = 0;
      ++q;
      for (; hexValue(*q) >= 0; ++q, ++n)
        if (exponent < EXPONENT_LIMIT) exponent = exponent * 16 + hexValue(*q);
      if (n > HEX_DIGITS_MAX) exponent = EXPONENT_LIMIT;
      digits = true;
    }
    if (digits) {
      p = q;
      type = TYPE_REAL;
      if (fraction && exponent > EXPONENT_MAX) errQuiet(VAL_ERR_OUT_OF_RANGE);
    } else {
      hexAt = nullptr;
      exponent = 0;
    }
  }
  expScan.cursor = p;
  setToken(start, p, hexAt, exponent);
  return expScan.literalType = type;
}

const char* expScanLiteral(const char** text, int32_t* type) {
  expScan.cursor = text && *text ? *text : "";
  int32_t t = expScanNumber();
  while (isBlank(*expScan.cursor)) ++expScan.cursor;
  if (text) *text = expScan.cursor;
  if (type) *type = t;
  return expScan.token;
}
