// Text forms: date-time texts "YYYY-MM-DD HH:MM:SS" and currency amounts.
#include <cstdio>
#include <cstring>
#include "tgint.h"

namespace {
// Parses date-time and amount texts and prints date-times. The small readers take a position and
// answer the one after what they read, or null, so the parsers can chain them and then check that
// nothing unexpected is left. The parsers write their result only on success, and a blank text
// succeeds with a zero value. Digit counts and separators are checked while reading, ranges
// afterwards, which separates syntax errors from range errors.
enum : int32_t { TG_AMOUNT_DECIMALS = 4, TG_TEXT_MAX = 48, TG_ROUND_DIGIT = 5 };
const int64_t TG_AMOUNT_MAX = INT64_MAX;

bool tgIsDigit(char c) { return c >= '0' && c <= '9'; }
bool tgIsBlank(char c) { return c == ' ' || c == '\t'; }

const char* tgSkipBlanks(const char* p) {
  while (tgIsBlank(*p)) p++;
  return p;
}

// Reads minDigits..maxDigits digits; answers the position after them or null.
const char* tgReadDigits(const char* p, int minDigits, int maxDigits, int32_t* value) {
  int n = 0;
  int32_t v = 0;
  while (n < maxDigits && tgIsDigit(p[n])) {
    v = v * 10 + (p[n] - '0');
    n++;
  }
  // A further digit fails rather than being left over: "12345" is no year, instead of 1234
  // followed by "5".
  if (n < minDigits || tgIsDigit(p[n])) return nullptr;
  *value = v;
  return p + n;
}

// A time "H[H]:MM[:SS]".
const char* tgReadTime(const char* p, TG_DATETIME_T* out) {
  int32_t h, m, s = 0;
  if ((p = tgReadDigits(p, 1, 2, &h)) == nullptr || *p++ != ':') return nullptr;
  if ((p = tgReadDigits(p, 2, 2, &m)) == nullptr) return nullptr;
  // Seconds may be missing, but a second colon must be followed by exactly two digits.
  if (*p == ':' && (p = tgReadDigits(p + 1, 2, 2, &s)) == nullptr) return nullptr;
  out->hour = (uint16_t)h;
  out->minute = (uint16_t)m;
  out->second = (uint16_t)s;
  return p;
}

// A date "Y[YYY]-M[M]-D[D]" with "-", "/" or "." as the separator.
const char* tgReadDate(const char* p, TG_DATETIME_T* out) {
  int32_t y, m, d;
  if ((p = tgReadDigits(p, 1, 4, &y)) == nullptr) return nullptr;
  char sep = *p;
  if (sep != '-' && sep != '/' && sep != '.') return nullptr;
  // Both separators must be the same: "2024-1/5" is refused.
  if ((p = tgReadDigits(p + 1, 1, 2, &m)) == nullptr || *p != sep) return nullptr;
  if ((p = tgReadDigits(p + 1, 1, 2, &d)) == nullptr) return nullptr;
  out->year = (int16_t)y;
  out->month = (uint16_t)m;
  out->day = (uint16_t)d;
  return p;
}

bool tgTimeInRange(const TG_DATETIME_T* t) { return t->hour < 24 && t->minute < 60 && t->second < 60; }
}  // namespace

int32_t tgParseDateTime(const char* text, int32_t flag, TG_DATETIME_T* out) {
  // Starts at zero, so a time alone keeps a zero date and a date alone means midnight.
  TG_DATETIME_T v = {};
  const char* p = tgSkipBlanks(text);
  if (*p == '\0') {
    *out = v;
    return TG_OK;
  }
  if (flag == TG_PARSE_TIME) {
    if ((p = tgReadTime(p, &v)) == nullptr) return TG_ERR_SYNTAX;
  } else {
    if ((p = tgReadDate(p, &v)) == nullptr) return TG_ERR_SYNTAX;
    // After "T" a time is required at once; after blanks it is optional, so trailing blanks behind
    // a date are accepted.
    if (*p == 'T') {
      if ((p = tgReadTime(p + 1, &v)) == nullptr) return TG_ERR_SYNTAX;
    } else if (tgIsBlank(*p) && *tgSkipBlanks(p) != '\0') {
      if ((p = tgReadTime(tgSkipBlanks(p), &v)) == nullptr) return TG_ERR_SYNTAX;
    }
  }
  if (*tgSkipBlanks(p) != '\0') return TG_ERR_SYNTAX;
  if (!tgTimeInRange(&v)) return TG_ERR_RANGE;
  // A month outside 1..12 has length 0, so any day in it is out of range.
  if (flag != TG_PARSE_TIME && (v.year < 1 || v.day < 1 || v.day > tgMonthLength(v.year, v.month)))
    return TG_ERR_RANGE;
  *out = v;
  return TG_OK;
}

int32_t tgFormatDateTime(const TG_OBJECT_T* object, int32_t format, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 1) return TG_ERR_ARGUMENT;
  // Emptied before the remaining checks, so a caller with a usable buffer gets a terminated string
  // on errors too.
  buffer[0] = '\0';
  if (format != TG_FORMAT_DATETIME && format != TG_FORMAT_TIME && format != TG_FORMAT_DATE) return TG_ERR_ARGUMENT;
  if (!object->hasValue) return TG_ERR_INVALID;
  const TG_DATETIME_T* d = &object->dt;
  // Only the empty answer matters here: a time without a date tests as invalid but is still
  // printed.
  if (tgTestDateTime(object) == TG_EMPTY) return TG_OK;
  char text[TG_TEXT_MAX];
  if (format == TG_FORMAT_TIME)
    snprintf(text, sizeof text, "%02u:%02u:%02u", d->hour, d->minute, d->second);
  else if (format == TG_FORMAT_DATE)
    snprintf(text, sizeof text, "%04d-%02u-%02u", d->year, d->month, d->day);
  else
    snprintf(text, sizeof text, "%04d-%02u-%02u %02u:%02u:%02u", d->year, d->month, d->day, d->hour, d->minute,
             d->second);
  size_t length = strlen(text);
  // A short buffer gets what fits: with size 5, "2024-01-05" becomes "2024" and TG_ERR_SPACE.
  if (length > (size_t)(size - 1)) {
    memcpy(buffer, text, (size_t)(size - 1));
    buffer[size - 1] = '\0';
    return TG_ERR_SPACE;
  }
  memcpy(buffer, text, length + 1);
  return TG_OK;
}

int32_t tgParseAmount(const char* text, int32_t flag, TG_AMOUNT_T* out) {
  // Only this mode accepts blanks around a number and a leading "+".
  bool program = flag != TG_PARSE_NUMBER_TEXT;
  const char* p = program ? tgSkipBlanks(text) : text;
  if (*tgSkipBlanks(p) == '\0') {
    *out = 0;
    return TG_OK;
  }
  bool negative = false;
  if (*p == '-' || (program && *p == '+')) negative = *p++ == '-';
  // The magnitude is gathered as a negative count so that the 64-bit minimum fits.
  int64_t units = 0;
  int digits = 0;
  for (; tgIsDigit(*p); p++, digits++) {
    int d = *p - '0';
    // Tests that units * 10 - d stays at or above INT64_MIN before computing it, since signed
    // overflow is undefined.
    if (units < (INT64_MIN + d) / 10) return TG_ERR_RANGE;
    units = units * 10 - d;
  }
  // Four decimals are kept, the fifth decides the rounding and later ones are only skipped:
  // "1.23455" gives fraction 2345 and roundUp 1, so 12346.
  int32_t fraction = 0, roundUp = 0, fractionDigits = 0;
  if (*p == '.' || *p == ',') {
    for (p++; tgIsDigit(*p); p++, digits++, fractionDigits++) {
      if (fractionDigits < TG_AMOUNT_DECIMALS)
        fraction = fraction * 10 + (*p - '0');
      else if (fractionDigits == TG_AMOUNT_DECIMALS)
        roundUp = *p - '0' >= TG_ROUND_DIGIT;
    }
  }
  // Fills up to four places: the "5" of "1.5" becomes 5000.
  for (; fractionDigits < TG_AMOUNT_DECIMALS; fractionDigits++) fraction *= 10;
  if (program) p = tgSkipBlanks(p);
  // Digits on either side of the separator count, so ".5" and "5." pass while "-" and "." do not.
  if (digits == 0 || *p != '\0') return TG_ERR_SYNTAX;
  const int64_t scale = 10000;
  // The same guard for the scaling step. Fraction and rounding are included, since 9999 + 1
  // carries into the units: "0.99995" gives 10000.
  if (units < (INT64_MIN + fraction + roundUp) / scale) return TG_ERR_RANGE;
  int64_t amount = units * scale - fraction - roundUp;  // the negative magnitude
  if (!negative) {
    // The minimum has no positive counterpart, so its magnitude is accepted only with a minus
    // sign.
    if (amount < -TG_AMOUNT_MAX) return TG_ERR_RANGE;
    amount = -amount;
  }
  *out = amount;
  return TG_OK;
}
