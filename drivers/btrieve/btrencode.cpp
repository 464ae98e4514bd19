// The encoders of Btrieve's value types: packed decimals, overpunched and
// signed digit text, MSBIN floats, dates, times, scaled 64-bit integers and
// the runtime's own packed BCD. Each works on the bytes it is given and
// writes only after the whole value has been checked.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "btrdrv.h"
#include "btrencint.h"

namespace {
// Table and field that error texts name. Both are borrowed pointers, so they must stay alive for
// as long as an encoder may still post an error.
struct BTR_ENCODE_CONTEXT_T {
  const BTR_TABLE_T* table;
  const BTR_FIELD_T* field;
};
// One context shared by all encoders. mxbtrEncodeContextSet has to run before a value is
// converted, or an error names the table and field of an earlier conversion.
BTR_ENCODE_CONTEXT_T encodeContext;

// Days before month m in a common year. Entry 0 is a filler so that months index from 1; leap days
// are added or taken off by the date functions.
const int32_t DAYS_BEFORE[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 366};
// POWERS[n] is 10 to the n for n = 0..8, which also bounds the scaleDigits that mxbtrNumberToInt64
// accepts.
const int64_t POWERS[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The NUMBER position of the k-th of `digits` field digits (most significant
// first) when the last `decimals` of them follow the point; -1 outside.
// (In 64 bits: the decimals come from the definition and may be anything.)
int32_t numberPosition(int32_t k, int32_t digits, int32_t decimals) {
  // Aligns the field on the decimal point between places 13 and 14. With 5 digits and 2 decimals
  // there are 3 integer digits, so k = 0 gives place 11 and k = 3 gives place 14. With 2 digits
  // and 4 decimals integerDigits is -2, and k = 0 lands on place 16, the third fraction digit.
  int64_t integerDigits = int64_t{digits} - decimals;
  int64_t p = k < integerDigits ? BTR_NUMBER_INTEGER_DIGITS - integerDigits + k
                                : BTR_NUMBER_INTEGER_DIGITS + (k - integerDigits);
  return p >= 0 && p < BTR_NUMBER_INTEGER_DIGITS + BTR_NUMBER_FRACTION_DIGITS ? static_cast<int32_t>(p) : -1;
}

// Every digit of the NUMBER has a place among the field's digits, or is 0
// (fraction digits checked only when asked).
bool numberFits(const NUMBER_T* n, int32_t digits, int32_t decimals, bool fractionToo) {
  // With 5 digits and 2 decimals the field covers integer places 11..13, so 1234 fails on its
  // digit at place 10 while 999 passes.
  int64_t integerDigits = int64_t{digits} - decimals;
  for (int32_t p = 0; p < BTR_NUMBER_INTEGER_DIGITS; ++p)
    if (p < BTR_NUMBER_INTEGER_DIGITS - integerDigits && bcdDigit(n, p)) return false;
  // Negative decimals would start the scan inside the integer digits, so it begins at fraction
  // place 0 in that case.
  if (fractionToo)
    for (int32_t j = decimals > 0 ? decimals : 0; j < BTR_NUMBER_FRACTION_DIGITS; ++j)
      if (bcdDigit(n, BTR_NUMBER_INTEGER_DIGITS + j)) return false;
  return true;
}

// Lets a caller post the error and leave in one statement; the answer is the error code, which is
// never 0 for a failed conversion.
uint16_t overflow() { return mxbtrPostFieldError(BTRERR_OVERFLOW); }

// For errors described by a fixed text instead of the table and field of the context.
uint16_t postText(uint16_t error, const char* text) {
  ldrPostError(error, text);
  return error;
}

// Field digits (values 0..9) into a NUMBER; 11 for a nonzero digit without a place.
uint16_t digitsToNumber(const uint8_t* digit, int32_t digits, int32_t decimals, bool negative, bool strict,
                        NUMBER_T* number) {
  // Built in a local so that *number keeps its old value when a digit is refused.
  NUMBER_T n{};
  for (int32_t k = 0; k < digits; ++k) {
    int32_t p = numberPosition(k, digits, decimals);
    // A field may be wider than the NUMBER. Strict callers refuse a nonzero digit that has no
    // place; the others drop it silently.
    if (p >= 0) bcdSetDigit(&n, p, digit[k]);
    else if (strict && digit[k]) return overflow();
  }
  // Zero digits with a negative sign become plain zero, so a NUMBER made here is never a negative
  // zero.
  n.sign = negative && !bcdIsZero(&n) ? 0xFF : 0;
  *number = n;
  return 0;
}

// The NUMBER's digits in the field's places; 11 when an integer digit has none.
uint16_t numberToDigits(const NUMBER_T* n, int32_t digits, int32_t decimals, uint8_t* digit) {
  // Fraction digits are left out of the check, so surplus decimals are cut, not rounded: 1.239
  // into 5 digits with 2 decimals gives 00123. Callers that must not lose decimals check for them
  // first.
  if (!numberFits(n, digits, decimals, false)) return overflow();
  for (int32_t k = 0; k < digits; ++k) {
    // Field digits beyond the NUMBER's range, such as the leading ones of a very wide field, are
    // written as 0.
    int32_t p = numberPosition(k, digits, decimals);
    digit[k] = static_cast<uint8_t>(p >= 0 ? bcdDigit(n, p) : 0);
  }
  return 0;
}

// The sign nibbles come from the configuration, with the built-in constants standing in while
// there is none. Reading and writing both ask here, so they agree on the sign.
uint8_t signPositive() {
  BTR_CONFIG_T* c = mxbtrConfig();
  return c ? c->comp3SignPos : static_cast<uint8_t>(BTR_COMP3_SIGN_POS);
}
uint8_t signNegative() {
  BTR_CONFIG_T* c = mxbtrConfig();
  return c ? c->comp3SignNeg : static_cast<uint8_t>(BTR_COMP3_SIGN_NEG);
}
// Without a configuration the sign check is on.
bool signCheck() {
  BTR_CONFIG_T* c = mxbtrConfig();
  return c ? c->signCheck != 0 : true;
}

// Least significant byte first, whatever the byte order of the machine; length is at most 8.
uint64_t load(const uint8_t* bytes, int32_t length) {
  uint64_t v = 0;
  for (int32_t i = length; i-- > 0;) v = v << 8 | bytes[i];
  return v;
}
// Counterpart of load: writes the low `length` bytes of v, lowest first, and ignores higher bits.
void store(uint64_t v, uint8_t* bytes, int32_t length) {
  for (int32_t i = 0; i < length; ++i, v >>= 8) bytes[i] = static_cast<uint8_t>(v);
}
}  // namespace

// ---- NUMBER digits and the error context ------------------------------------------

int32_t bcdDigit(const NUMBER_T* n, int32_t p) {
  // Two digits share a byte, the even place in the high nibble: place 13 is the low nibble of byte
  // 6, place 14 the high nibble of byte 7.
  uint8_t b = n->digits[p / 2];
  return p % 2 ? b & 0x0F : b >> 4;
}

void bcdSetDigit(NUMBER_T* n, int32_t p, int32_t digit) {
  uint8_t& b = n->digits[p / 2];
  // Replaces one nibble and keeps its neighbour. The digit is not masked, so callers must pass
  // 0..9.
  b = p % 2 ? static_cast<uint8_t>((b & 0xF0) | digit) : static_cast<uint8_t>((b & 0x0F) | digit << 4);
}

bool bcdIsZero(const NUMBER_T* n) {
  // Looks at the digits alone; the sign byte has no say.
  for (uint8_t b : n->digits)
    if (b) return false;
  return true;
}

bool bcdIsNegative(const NUMBER_T* n) { return n->sign != 0 && !bcdIsZero(n); }

int64_t bcdIntegerPart(const NUMBER_T* n) {
  int64_t v = 0;
  // Fourteen digits are at most 99,999,999,999,999, so the sum cannot overflow 64 bits.
  for (int32_t p = 0; p < BTR_NUMBER_INTEGER_DIGITS; ++p) v = v * 10 + bcdDigit(n, p);
  return v;
}

bool bcdHasFraction(const NUMBER_T* n, int32_t from) {
  // With from = 4 the scan covers places 18..21, the fifth to eighth decimals; from = 8 leaves
  // nothing to scan and answers false.
  for (int32_t p = BTR_NUMBER_INTEGER_DIGITS + from; p < BTR_NUMBER_INTEGER_DIGITS + BTR_NUMBER_FRACTION_DIGITS; ++p)
    if (bcdDigit(n, p)) return true;
  return false;
}

void mxbtrEncodeContextSet(const BTR_TABLE_T* table, const BTR_FIELD_T* field) {
  encodeContext = BTR_ENCODE_CONTEXT_T{table, field};
}

uint16_t mxbtrPostFieldError(uint16_t error) {
  std::string text = mxbtrTableName(encodeContext.table);
  text += ".";
  // A field without a name leaves the text as "table.", so the post still goes out.
  if (encodeContext.field && encodeContext.field->name) text += encodeContext.field->name;
  ldrPostError(error, text.c_str());
  return error;
}

uint16_t mxbtrPostFieldNameError(uint16_t error) {
  mxbtrFieldPostError(encodeContext.field, error, nullptr);
  return error;
}

// ---- Packed decimal -------------------------------------------------------------
// More than 8 decimals count as 8: the point stays where the NUMBER's last
// fraction digit is, both ways, as the files written so far have it.
static int32_t decimalPlaces(int32_t decimals) {
  // Only the upper side is limited; negative decimals pass through to numberPosition unchanged.
  return std::min(decimals, static_cast<int32_t>(BTR_NUMBER_FRACTION_DIGITS));
}

uint16_t mxbtrDecimalToNumber(const uint8_t* bytes, int32_t length, int32_t decimals, NUMBER_T* number) {
  if (length < 1) return overflow();
  if (length > BTR_RECORD_MAX) return overflow();
  // Each byte holds two digits except the last, whose low nibble is the sign: 12 34 5C is five
  // digits, 12345, and with 2 decimals 123.45.
  int32_t digits = 2 * length - 1;
  std::string digit(static_cast<size_t>(digits), '\0');
  for (int32_t k = 0; k < digits; ++k) {
    digit[k] = static_cast<char>(k % 2 ? bytes[k / 2] & 0x0F : bytes[k / 2] >> 4);
    // A nibble of 10..15 in a digit position means the bytes are no packed decimal.
    if (digit[k] > 9) return overflow();
  }
  uint8_t sign = bytes[length - 1] & 0x0F;
  uint8_t pos = signPositive(), neg = signNegative();
  // Only the nibbles F and C are refused, and only when configured neither as the positive nor as
  // the negative sign. Other nibbles pass and count as positive unless they equal the negative
  // one.
  if (signCheck() && sign != neg && (sign == 0x0F || sign == 0x0C) && sign != pos)
    return mxbtrPostFieldError(BTRERR_COMP3_SIGN);
  // Not strict: leading digits too large for the NUMBER, and decimals past its eighth, are dropped
  // without an error.
  return digitsToNumber(reinterpret_cast<const uint8_t*>(digit.data()), digits, decimalPlaces(decimals), sign == neg,
                        false, number);
}

uint16_t mxbtrNumberToDecimal(const NUMBER_T* number, uint8_t* bytes, int32_t length, int32_t decimals) {
  if (length < 1 || length > BTR_RECORD_MAX) return overflow();
  int32_t digits = 2 * length - 1;
  std::string digit(static_cast<size_t>(digits), '\0');
  if (uint16_t e = numberToDigits(number, digits, decimalPlaces(decimals), reinterpret_cast<uint8_t*>(digit.data())))
    return e;
  // The digits are ORed in below, so old contents must be cleared first. This comes after the
  // range check, which leaves the record bytes untouched on overflow.
  std::memset(bytes, 0, static_cast<size_t>(length));
  // The digit count is odd, so the last digit falls in a high nibble and leaves the low nibble of
  // the last byte free for the sign.
  for (int32_t k = 0; k < digits; ++k) bytes[k / 2] |= static_cast<uint8_t>(k % 2 ? digit[k] : digit[k] << 4);
  bytes[length - 1] |= bcdIsNegative(number) ? signNegative() : signPositive();
  return 0;
}

// ---- Digit text: overpunch, sign in bit 0x40, trailing sign ------------------------

uint16_t mxbtrNumericToNumber(const uint8_t* bytes, int32_t size, int32_t decimals, NUMBER_T* number) {
  if (size < 1 || size > BTR_RECORD_MAX) return overflow();
  std::string digit(static_cast<size_t>(size), '\0');
  bool negative = false;
  for (int32_t k = 0; k < size; ++k) {
    uint8_t c = bytes[k];
    // Plain digits are valid everywhere. The last position may also carry the sign: { and A..I are
    // +0..+9, } and J..R are -0..-9, so "12C" is 123 and "12L" is -123.
    if (c >= '0' && c <= '9') digit[k] = static_cast<char>(c - '0');
    else if (k < size - 1) return overflow();
    else if (c >= 'A' && c <= 'I') digit[k] = static_cast<char>(c - 'A' + 1);
    else if (c >= 'J' && c <= 'R') digit[k] = static_cast<char>(c - 'J' + 1), negative = true;
    else if (c == '{') digit[k] = 0;
    else if (c == '}') digit[k] = 0, negative = true;
    else return overflow();
  }
  return digitsToNumber(reinterpret_cast<const uint8_t*>(digit.data()), size, decimals, negative, true, number);
}

uint16_t mxbtrNumberToNumeric(const NUMBER_T* number, uint8_t* bytes, int32_t size, int32_t decimals) {
  if (size < 1 || size > BTR_RECORD_MAX) return overflow();
  std::string digit(static_cast<size_t>(size), '\0');
  if (uint16_t e = numberToDigits(number, size, decimals, reinterpret_cast<uint8_t*>(digit.data()))) return e;
  for (int32_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>('0' + digit[k]);
  // '1' + 25 is 'J' and '9' + 25 is 'R', so -123 ends in 'L'. '0' does not fit that run and
  // becomes '}'. Positive values keep the plain digit, which the reader accepts too.
  if (bcdIsNegative(number)) bytes[size - 1] = bytes[size - 1] == '0' ? '}' : static_cast<uint8_t>(bytes[size - 1] + 25);
  return 0;
}

uint16_t mxbtrNumericSaToNumber(const uint8_t* bytes, int32_t size, int32_t decimals, NUMBER_T* number) {
  if (size < 1 || size > BTR_RECORD_MAX) return overflow();
  std::string digit(static_cast<size_t>(size), '\0');
  for (int32_t k = 0; k < size; ++k) {
    // Masking takes the sign bit off the last byte, so 0x73 is read as the digit 0x33, '3'.
    uint8_t c = k == size - 1 ? static_cast<uint8_t>(bytes[k] & 0x3F) : bytes[k];
    if (c < '0' || c > '9') return overflow();
    digit[k] = static_cast<char>(c - '0');
  }
  bool negative = (bytes[size - 1] & 0x40) != 0;
  return digitsToNumber(reinterpret_cast<const uint8_t*>(digit.data()), size, decimals, negative, true, number);
}

uint16_t mxbtrNumberToNumericSa(const NUMBER_T* number, uint8_t* bytes, int32_t size, int32_t decimals) {
  if (size < 1 || size > BTR_RECORD_MAX) return overflow();
  std::string digit(static_cast<size_t>(size), '\0');
  if (uint16_t e = numberToDigits(number, size, decimals, reinterpret_cast<uint8_t*>(digit.data()))) return e;
  for (int32_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>('0' + digit[k]);
  // Digit characters 0x30..0x39 have bit 0x40 clear, so setting it loses nothing: the '3' of -123
  // becomes 0x73.
  if (bcdIsNegative(number)) bytes[size - 1] |= 0x40;
  return 0;
}

uint16_t mxbtrNumericStsToNumber(const uint8_t* bytes, int32_t size, int32_t decimals, NUMBER_T* number) {
  if (size < 1 || size > BTR_RECORD_MAX) return overflow();
  std::string digit(static_cast<size_t>(size), '\0');
  for (int32_t k = 0; k < size; ++k) {
    if (bytes[k] < '0' || bytes[k] > '9') return overflow();
    digit[k] = static_cast<char>(bytes[k] - '0');
  }
  // Here size counts the digits alone and the sign follows them at bytes[size], so the buffer must
  // hold size + 1 bytes. "123-" has size 3.
  if (bytes[size] != '+' && bytes[size] != '-') return overflow();
  return digitsToNumber(reinterpret_cast<const uint8_t*>(digit.data()), size, decimals, bytes[size] == '-', true,
                        number);
}

uint16_t mxbtrNumberToNumericSts(const NUMBER_T* number, uint8_t* bytes, int32_t size, int32_t decimals) {
  if (size < 1 || size > BTR_RECORD_MAX) return overflow();
  std::string digit(static_cast<size_t>(size), '\0');
  if (uint16_t e = numberToDigits(number, size, decimals, reinterpret_cast<uint8_t*>(digit.data()))) return e;
  for (int32_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>('0' + digit[k]);
  // The sign is always written, '+' for zero too, since the reader refuses a value without one.
  bytes[size] = bcdIsNegative(number) ? '-' : '+';
  return 0;
}

// ---- MSBIN ------------------------------------------------------------------------
// Single: exponent byte 3 (bias 129 for a 1.m mantissa), sign bit 7 of byte 2,
// 23 mantissa bits. Double: exponent byte 7, sign bit 7 of byte 6, 55 bits.

uint16_t mxbtrMsbinToDouble(const uint8_t* bytes, int32_t length, double* value) {
  if (length != 4 && length != 8) return postText(BTRERR_OVERFLOW, "MSBIN to IEEE");
  int32_t exponent = bytes[length - 1];
  // Exponent 0 means zero whatever the mantissa and sign bits hold.
  if (exponent == 0) {
    *value = 0.0;
    return 0;
  }
  bool negative = bytes[length - 2] & 0x80;
  double v;
  if (length == 4) {
    uint32_t mantissa = static_cast<uint32_t>(load(bytes, 3)) & 0x7FFFFF;
    // ORs in the leading 1 that the format does not store, where the sign bit sat. For 00 00 00 81
    // the mantissa is 2^23 and the exponent 129, which gives 2^(23 + 129 - 129 - 23) = 1.0.
    v = std::ldexp(static_cast<double>(mantissa | 0x800000u), exponent - 129 - 23);
  } else {
    uint64_t mantissa = load(bytes, 7) & ((uint64_t{1} << 55) - 1);
    // IEEE keeps the upper 52 of the 55 bits.
    v = std::ldexp(static_cast<double>((mantissa >> 3) | (uint64_t{1} << 52)), exponent - 129 - 52);
  }
  *value = negative ? -v : v;
  return 0;
}

uint16_t mxbtrDoubleToMsbin(double value, uint8_t* bytes, int32_t length) {
  uint8_t out[8] = {};
  if (length == 4) {
    // Narrowing rounds to single precision first; the bits taken apart below are those of the
    // rounded value.
    float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    int32_t exponent = bits >> 23 & 0xFF;
    // The exponent grows by 2 below and must stay within a byte: 253 becomes 255, 254 would not
    // fit. Infinity and NaN carry 255 and are refused here as well.
    if (exponent >= 254) return postText(BTRERR_OVERFLOW, "IEEE to MSBIN");
    if (exponent != 0) {  // IEEE zero and denormals below MSBIN's range give zero
      store(bits & 0x7FFFFF, out, 3);
      out[2] |= static_cast<uint8_t>(bits >> 31 << 7);
      // The IEEE bias is 127 and the MSBIN bias 129, hence the 2.
      out[3] = static_cast<uint8_t>(exponent + 2);
    }
  } else if (length == 8) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    int32_t exponent = static_cast<int32_t>(bits >> 52 & 0x7FF);
    // 894 is the difference of the biases, 1023 - 129. Exponent 1149 becomes 255, the largest that
    // fits; infinity and NaN have 2047 and are refused.
    if (exponent >= 1150) return postText(BTRERR_OVERFLOW, "IEEE to MSBIN");
    if (exponent - 894 > 0) {  // below MSBIN's range: zero
      // Widens the 52 mantissa bits to 55 with three zero bits, exactly those the reader shifts
      // out, so a double in MSBIN's range comes back unchanged.
      store((bits & ((uint64_t{1} << 52) - 1)) << 3, out, 7);
      out[6] = static_cast<uint8_t>((out[6] & 0x7F) | (bits >> 63) << 7);
      out[7] = static_cast<uint8_t>(exponent - 894);
    }
  } else {
    return postText(BTRERR_OVERFLOW, "IEEE to MSBIN");
  }
  // Copied only now, so a refused value leaves the caller's bytes as they were.
  std::memcpy(bytes, out, static_cast<size_t>(length));
  return 0;
}

// ---- Dates and times ------------------------------------------------------------

uint16_t mxbtrBtrDateToJulian(const uint8_t* bytes, int32_t* day) {
  // Byte 0 is the day, byte 1 the month, bytes 2 and 3 the year, low byte first.
  int32_t d = bytes[0], m = bytes[1], y = bytes[2] | bytes[3] << 8;
  *day = 0;
  // Four zero bytes are the empty date, day number 0; mxbtrJulianToBtrDate turns it back into
  // zeros.
  if (d == 0 && m == 0 && y == 0) return 0;
  if (m > 12 || d >= 32 || y > 3000 || d == 0 || m == 0) return postText(BTRERR_INVALID_DATE, "mxbtrBtrDateToJulian");
  // Counts in hundredths of a day with years of 365.25 days. The 25 makes the extra day fall after
  // a leap year: 31 December 1999 gives 730499, 1 January 2000 gives 730500 and 1 January 2001
  // gives 730866.
  int32_t n = (DAYS_BEFORE[m] * 100 + d * 100 + y * 36525 - 25) / 100;
  // DAYS_BEFORE is for a common year, so from March on a leap year needs one more. Every fourth
  // year counts as leap, century years included; the reverse function must keep the same rule.
  if (m >= 3 && y % 4 == 0) ++n;
  *day = n;
  return 0;
}

uint16_t mxbtrJulianToBtrDate(int32_t day, uint8_t* bytes) {
  if (day > BTR_DAY_MAX) return postText(BTRERR_INVALID_DATE, "mxbtrJulianToBtrDate");
  if (day < 1) {
    std::memset(bytes, 0, 4);
    return 0;
  }
  // The product is taken in 64 bits, as day * 100 may exceed 32.
  int32_t year = static_cast<int32_t>(int64_t{day} * 100 / 36525);
  // n is the day of the year from 1: day 730560 is year 2000 and 730560 - 730499 = 61. For year 0
  // the division cuts -25 / 100 to 0 instead of -1, which the added 1 makes up for.
  int32_t n = day - static_cast<int32_t>((int64_t{year} * 36525 - 25) / 100) + (year == 0 ? 1 : 0);
  bool leapDay = false;
  // In a leap year day 60 is 29 February, which the table cannot express. Later days move back by
  // one to fit it: 61 becomes 60, which is 1 March.
  if (year % 4 == 0 && n >= 60) {
    leapDay = n == 60;
    --n;
  }
  int32_t month = 1, dayOfMonth;
  if (leapDay) {
    month = 2;
    dayOfMonth = 29;
  } else {
    // Keeps the last month that starts before day n; for n = 60 that is March, with 59 days before
    // it.
    for (int32_t m = 1; m <= 12; ++m)
      if (DAYS_BEFORE[m] < n) month = m;
    dayOfMonth = n - DAYS_BEFORE[month];
  }
  bytes[0] = static_cast<uint8_t>(dayOfMonth);
  bytes[1] = static_cast<uint8_t>(month);
  bytes[2] = static_cast<uint8_t>(year);
  bytes[3] = static_cast<uint8_t>(year >> 8);
  return 0;
}

int32_t mxbtrBtrTimeToHundredths(const uint8_t* bytes) {
  // Bytes run from hundredths up to hours: 25, 30, 45, 13 is 13:45:30.25, or 4,953,025 hundredths.
  // The parts are not range-checked.
  return bytes[3] * 360000 + bytes[2] * 6000 + bytes[1] * 100 + bytes[0];
}

uint16_t mxbtrHundredthsToBtrTime(int32_t hundredths, uint8_t* bytes) {
  // 24:00:00.00 is already too large; the last valid value is 8,639,999.
  if (hundredths < 0 || hundredths >= 24 * 360000) return overflow();
  bytes[0] = static_cast<uint8_t>(hundredths % 100);
  bytes[1] = static_cast<uint8_t>(hundredths / 100 % 60);
  bytes[2] = static_cast<uint8_t>(hundredths / 6000 % 60);
  bytes[3] = static_cast<uint8_t>(hundredths / 360000);
  return 0;
}

uint16_t mxbtrBtrTimeToText(const uint8_t* bytes, char* text, int32_t size) {
  // "hhmmss", the separator, "cc" and the terminating zero.
  if (size < 10) {
    if (size > 0) text[0] = '\0';
    return postText(BTRERR_BUFFER_TOO_SMALL, "Time needs len of 8!");
  }
  char separator = static_cast<char>(ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR));
  if (!separator) separator = ',';
  // The remainders hold each part to two digits, so the text is always 9 characters, such as
  // "134530,25", and fits the size checked above.
  std::snprintf(text, static_cast<size_t>(size), "%02d%02d%02d%c%02d", bytes[3] % 100, bytes[2] % 100,
                bytes[1] % 100, separator, bytes[0] % 100);
  return 0;
}

uint16_t mxbtrTextToBtrTime(const char* text, uint8_t* bytes) {
  char separator = static_cast<char>(ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR));
  std::string digits;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') --n;
  // Accepts "hhmmss", "hhmmsscc" and "hhmmss,cc". A separator is allowed only right after the six
  // digits, as a comma or the configured character.
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') digits += c;
    else if (i != 6 || (c != ',' && c != separator)) return overflow();
  }
  // Empty or blank text becomes four zero bytes, the same as midnight.
  if (n == 0) {
    std::memset(bytes, 0, 4);
    return 0;
  }
  if (digits.size() != 6 && digits.size() != 8) return overflow();
  // Answers 0 past the end, so a text without hundredths gets 00. The size test above leaves 6 or
  // 8 digits, so a pair is never half there.
  auto two = [&](size_t at) { return at < digits.size() ? (digits[at] - '0') * 10 + (digits[at + 1] - '0') : 0; };
  int32_t h = two(0), m = two(2), s = two(4), c = two(6);
  if (h > 23 || m > 59 || s > 59) return overflow();
  return mxbtrHundredthsToBtrTime(h * 360000 + m * 6000 + s * 100 + c, bytes);
}

// ---- Scaled 64-bit integers -----------------------------------------------------

uint16_t mxbtrInt64ToNumber(int64_t value, int32_t scaleDigits, NUMBER_T* number) {
  // Negated in unsigned arithmetic because the magnitude of INT64_MIN does not fit int64_t.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  NUMBER_T n{};
  int32_t p = BTR_NUMBER_INTEGER_DIGITS + scaleDigits - 1;  // the place of the last digit
  // Fills digits from the right: 1234500 with scale 4 starts at place 17 and ends as 123.45.
  // Running out of places means more than 14 integer digits, an overflow.
  for (; magnitude; magnitude /= 10, --p) {
    if (p < 0) return overflow();
    bcdSetDigit(&n, p, static_cast<int32_t>(magnitude % 10));
  }
  n.sign = value < 0 ? 0xFF : 0;
  *number = n;
  return 0;
}

uint16_t mxbtrNumberToInt64(const NUMBER_T* number, int32_t scaleDigits, bool strict, int64_t* value) {
  // Strict refuses a nonzero decimal beyond the scale; otherwise such decimals are cut off.
  if (strict && bcdHasFraction(number, scaleDigits)) return overflow();
  uint64_t v = static_cast<uint64_t>(bcdIntegerPart(number));
  // Compared before the multiplication so that the product cannot pass INT64_MAX. With scale 7 the
  // integer part may be at most 922,337,203,685.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) / static_cast<uint64_t>(POWERS[scaleDigits]);
  if (v > limit) return overflow();
  v *= static_cast<uint64_t>(POWERS[scaleDigits]);
  // Decimal k weighs 10^(scaleDigits - 1 - k): with scale 4 the first counts 1000 and the fourth
  // 1.
  for (int32_t k = 0; k < scaleDigits; ++k)
    v += static_cast<uint64_t>(bcdDigit(number, BTR_NUMBER_INTEGER_DIGITS + k) * POWERS[scaleDigits - 1 - k]);
  // An integer part right at the limit can still be pushed over by its decimals. The bound is the
  // same for both signs, so INT64_MIN itself cannot be written.
  if (v > static_cast<uint64_t>(INT64_MAX)) return overflow();
  *value = bcdIsNegative(number) ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return 0;
}

uint16_t mxbtrCurrencyToNumber(const uint8_t* bytes, NUMBER_T* number) {
  return mxbtrInt64ToNumber(static_cast<int64_t>(load(bytes, 8)), 4, number);
}

uint16_t mxbtrNumberToCurrency(const NUMBER_T* number, uint8_t* bytes) {
  int64_t v;
  // Strict with 4 decimals: 1.2345 is stored as 12345, while 1.23456 is an error.
  if (uint16_t e = mxbtrNumberToInt64(number, 4, true, &v)) return e;
  store(static_cast<uint64_t>(v), bytes, 8);
  return 0;
}

uint16_t mxbtrTimestampToNumber(const uint8_t* bytes, NUMBER_T* number) {
  return mxbtrInt64ToNumber(static_cast<int64_t>(load(bytes, 8)), 7, number);
}

uint16_t mxbtrNumberToTimestamp(const NUMBER_T* number, uint8_t* bytes) {
  int64_t v;
  // Not strict: of the NUMBER's 8 decimals the last is dropped, since the file keeps 7.
  if (uint16_t e = mxbtrNumberToInt64(number, 7, false, &v)) return e;
  store(static_cast<uint64_t>(v), bytes, 8);
  return 0;
}

// ---- The runtime's packed BCD and bits ------------------------------------------
// 2 x length digits of which the last `decimals` follow the point. The high
// nibble of the first byte carries the sign with the top digit: the digit + 1
// for a value that is zero or positive, 0 for a negative value (whose top
// digit must then be 0). So a first byte below 16 marks a negative value.

uint16_t mxbtrMxBcdToNumber(const uint8_t* bytes, int32_t length, int32_t decimals, NUMBER_T* number) {
  if (length < 1 || length > BTR_RECORD_MAX) return overflow();
  int32_t digits = 2 * length;
  bool negative = bytes[0] < 16;
  std::string digit(static_cast<size_t>(digits), '\0');
  for (int32_t k = 0; k < digits; ++k) {
    int32_t nibble = k % 2 ? bytes[k / 2] & 0x0F : bytes[k / 2] >> 4;
    // Takes off the 1 added for zero and positive values. The nibble is at least 1 here, because a
    // first byte below 16 counts as negative.
    if (k == 0 && !negative) --nibble;
    if (nibble > 9) return overflow();
    digit[k] = static_cast<char>(nibble);
  }
  return digitsToNumber(reinterpret_cast<const uint8_t*>(digit.data()), digits, decimals, negative, false, number);
}

uint16_t mxbtrNumberToMxBcd(const NUMBER_T* number, uint8_t* bytes, int32_t length, int32_t decimals) {
  if (length < 1 || length > BTR_RECORD_MAX) return overflow();
  int32_t digits = 2 * length;
  // Unlike the packed decimal and digit text writers, this one also refuses decimals the field
  // cannot hold. Having passed, numberToDigits cannot fail, so its answer is not looked at.
  if (!numberFits(number, digits, decimals, true)) return mxbtrPostFieldError(BTRERR_OVERFLOW);
  std::string digit(static_cast<size_t>(digits), '\0');
  numberToDigits(number, digits, decimals, reinterpret_cast<uint8_t*>(digit.data()));
  bool negative = bcdIsNegative(number);
  // A negative value gives up the top digit: two bytes with 2 decimals hold -2.34 as 02 34 but
  // cannot hold -12.34.
  if (negative && digit[0] != 0) return mxbtrPostFieldError(BTRERR_OVERFLOW);
  std::memset(bytes, 0, static_cast<size_t>(length));
  for (int32_t k = 0; k < digits; ++k) bytes[k / 2] |= static_cast<uint8_t>(k % 2 ? digit[k] : digit[k] << 4);
  // Adds 1 to the top nibble: 12.34 packs as 12 34 and is stored as 22 34. The largest first byte,
  // 99, becomes A9, so nothing carries out.
  if (!negative) bytes[0] = static_cast<uint8_t>(bytes[0] + 16);
  return 0;
}

// Tests the mask within the first byte alone; with several bits in the mask, one set bit is enough
// for 1.
int32_t mxbtrBitToNumber(const uint8_t* bytes, int32_t mask) { return (bytes[0] & mask) ? 1 : 0; }

void mxbtrNumberToBit(const NUMBER_T* number, uint8_t* bytes, int32_t mask) {
  // Zero clears the mask bits and a nonzero value of either sign sets them. The other bits stay as
  // they are, so the byte must hold valid contents beforehand.
  if (bcdIsZero(number)) bytes[0] = static_cast<uint8_t>(bytes[0] & ~mask);
  else bytes[0] = static_cast<uint8_t>(bytes[0] | mask);
}
