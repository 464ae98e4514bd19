// Exact decimal numbers: NUMBER (14 integer and 8 fraction digits) and
// DECIMAL (16 + 16 digits) as packed-BCD records, their arithmetic,
// comparisons and conversions to and from integers, reals, text and the
// packed fields of native data files; plus the 64-bit integer operations of
// the BIGINT and UBIGINT operators.
//
// Every operation works on records passed by address, never allocates, and
// reports failure by posting a runtime error (mxerror.h) and returning. A
// result record may be the same record as an operand. No operation produces
// a negative zero. NUMBER arithmetic never posts an error (overflow wraps the
// integer part, division by zero gives 0); DECIMAL addition and
// multiplication post NUM_ERR_DECIMAL_OVERFLOW.
#pragma once
#include <cstddef>
#include <cstdint>

#include "valrecords.h"

// Error numbers posted by this module.
enum : int {
  NUM_ERR_FIELD = 11,              // packed field shape, size or sign does not fit
  NUM_ERR_TEXT = 17,               // too many integer digits; real text wider than its width
  NUM_ERR_INT_RANGE = 4135,        // integer part outside the 32-bit range
  NUM_ERR_REAL_RANGE = 4136,       // real outside the 32-bit range
  NUM_ERR_OUT_OF_RANGE = 4382,     // unsigned 64-bit product overflows
  NUM_ERR_DECIMAL_OVERFLOW = 4517  // DECIMAL integer part overflows 16 digits
};

enum : uint8_t { NUM_SIGN_POSITIVE = 0, NUM_SIGN_NEGATIVE = 255 };

enum : int {
  NUM_INT_BYTES = 7,   // 14 integer digits, most significant byte first
  NUM_FRAC_BYTES = 4,  // 8 fraction digits; byte 7 holds tenths and hundredths
  NUM_DIGIT_BYTES = NUM_INT_BYTES + NUM_FRAC_BYTES,
  DEC_INT_BYTES = 8,
  DEC_FRAC_BYTES = 8,
  DEC_DIGIT_BYTES = DEC_INT_BYTES + DEC_FRAC_BYTES,
  NUM_TEXT_SIZE = 26,  // buffer for numToText with a negative width
  DEC_TEXT_SIZE = 36   // buffer for decToText with a negative width
};

// NUMBER_T (12 bytes: 11 bytes of packed BCD, two digits a byte, high nibble
// first, then the sign byte: 0 zero or positive, 255 negative) and DECIMAL_T
// (17 bytes: 16 integer and 16 fraction digits packed the same way, then the
// sign byte) are the value records of valrecords.h.
static_assert(sizeof(NUMBER_T) == 12 && sizeof(NUMBER_T::digits) == NUM_DIGIT_BYTES, "NUMBER_T layout");
static_assert(sizeof(DECIMAL_T) == 17 && sizeof(DECIMAL_T::digits) == DEC_DIGIT_BYTES, "DECIMAL_T layout");

// The number-text settings this module reads: the decimal separator of number
// texts ("." until the locale is read at start-up). One process-wide record;
// the locale settings write it.
struct NUM_FORMAT_T {
  char decimalSeparator;
};
extern NUM_FORMAT_T numFormat;

// ---- NUMBER ----
void numClear(NUMBER_T* r);
bool numIsZero(const NUMBER_T* a);
// Flips the sign of a non-zero value in place; zero stays positive.
void numNegate(NUMBER_T* a);
// r = a + b, a - b, a * b, a / b; truncated toward zero to 8 fraction digits,
// integer digits beyond 14 dropped; b = 0 gives r = 0. Never posts an error.
void numAdd(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r);
void numSub(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r);
void numMul(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r);
void numDiv(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r);
// Exact order: 0 when a < b, 2 when equal, 4 when a > b.
int numCompare(const NUMBER_T* a, const NUMBER_T* b);
// -1, 0 or 1 from comparing the values as reals.
int numCompareReal(const NUMBER_T* a, const NUMBER_T* b);

void numFromInt(int32_t v, NUMBER_T* r);
// Fraction dropped toward zero; NUM_ERR_INT_RANGE and 0 when out of range.
int32_t numToInt(const NUMBER_T* a);
void numFromUInt(uint32_t v, NUMBER_T* r);
// From the magnitude of the integer part (sign not looked at);
// NUM_ERR_INT_RANGE and 0 above 4294967295.
uint32_t numToUInt(const NUMBER_T* a);
// Integer part with the sign, fraction dropped; always fits.
void numToBigInt(const NUMBER_T* a, int64_t* dest);
// Rounded to 8 fraction digits through text; NUM_ERR_TEXT from 10^14 on.
NUMBER_T* numFromReal(double v, NUMBER_T* r);
double numToReal(const NUMBER_T* a);

// Parses a number text: leading and trailing white space skipped, digits
// placed around the first decimal separator, every other character (signs,
// thousands separators) skipped; fraction digits past 8 dropped; a "-"
// anywhere makes it negative. NUM_ERR_TEXT when more than 14 integer digits.
void numFromText(const char* text, NUMBER_T* r);
// Formats a: "-", integer digits (at least "0"), separator, 8 fraction digits.
// width < 0: that text whole. Otherwise cut after `decimals` fraction digits
// (0 drops the separator too; above 8 keeps all) and right-justified in width
// characters, or cut to width when longer. buf holds max(width, 25) + 1 bytes.
void numToText(const NUMBER_T* a, char* buf, int width, int decimals);

// Packed field of a native data file: `length` bytes, the last `fractionBytes`
// of them two fraction digits each; the sign shares the first byte's high
// nibble (top digit + 1 for zero and positive values, 0 for negative ones).
// NUM_ERR_FIELD for a shape that does not fit a NUMBER or a malformed field
// (the result stays zero), a value too large for the field or no room for the
// sign of a negative value.
void numFromBCD(const uint8_t* field, int length, int fractionBytes, NUMBER_T* r);
void numToBCD(uint8_t* field, const NUMBER_T* a, int length, int fractionBytes);

// ---- DECIMAL: the same contracts on 16 + 16 digits ----
void decClear(DECIMAL_T* r);
void decNegate(DECIMAL_T* a);
// decAdd (and decSub when it adds magnitudes) and decMul post
// NUM_ERR_DECIMAL_OVERFLOW when the integer part overflows; the wrapped or
// truncated value is still stored.
void decAdd(const DECIMAL_T* a, const DECIMAL_T* b, DECIMAL_T* r);
void decSub(const DECIMAL_T* a, const DECIMAL_T* b, DECIMAL_T* r);
void decMul(const DECIMAL_T* a, const DECIMAL_T* b, DECIMAL_T* r);
void decDiv(const DECIMAL_T* a, const DECIMAL_T* b, DECIMAL_T* r);
int decCompare(const DECIMAL_T* a, const DECIMAL_T* b);
void decFromInt(int32_t v, DECIMAL_T* r);
int32_t decToInt(const DECIMAL_T* a);
uint32_t decToUInt(const DECIMAL_T* a);
double decToReal(const DECIMAL_T* a);
// As numFromText with 16 + 16 digits, but white space is an ordinary
// non-digit character.
void decFromText(const char* text, DECIMAL_T* r);
void decToText(const DECIMAL_T* a, char* buf, int width, int decimals);

// ---- reals, integers and their text ----
// -2147483648.0 to 2147483647.0, nudged up by 3e-14 relative and truncated
// toward zero; NUM_ERR_REAL_RANGE and 0 outside.
int32_t realToInt(double v);
// "%*.*f" (or "%*e" for wide requests) in width characters (0 means 18); the
// first "." becomes the decimal separator. NUM_ERR_TEXT and an empty buffer
// when the text is wider. buf holds width + 1 bytes.
void realToText(double v, char* buf, int width, int decimals);
double realFromText(const char* text);
// Skip to the first digit or "-", then a decimal integer.
int32_t strToInt(const char* text);
long strToLong(const char* text);
// "%d" / "%ld" into buf, or into the shared number-text buffer when buf is 0
// (the next such call overwrites it); returns the buffer.
char* strFormatInt(int32_t v, char* buf);
char* strFormatLong(long v, char* buf);

// ---- 64-bit integers (BIGINT signed, UBIGINT unsigned) ----
// The result is written to *a and to *r.
void bigAnd(int64_t* a, const int64_t* b, int64_t* r);
void bigOr(int64_t* a, const int64_t* b, int64_t* r);
// Wrapping two's-complement arithmetic.
void bigAdd(const int64_t* a, const int64_t* b, int64_t* r);
void bigSub(const int64_t* a, const int64_t* b, int64_t* r);
void bigMul(const int64_t* a, const int64_t* b, int64_t* r);
void bigNegate(const int64_t* a, int64_t* r);
// Wrapping product; NUM_ERR_OUT_OF_RANGE when the exact product exceeds
// 2^64 - 1 (the wrapped product is still stored).
void ubigMulChecked(const uint64_t* a, const uint64_t* b, uint64_t* r);
// Quotient toward zero, remainder with the dividend's sign; a zero divisor
// gives 0 and 0 without error.
void bigDivMod(const int64_t* a, const int64_t* b, int64_t* quotient, int64_t* remainder);
void ubigDivMod(const uint64_t* a, const uint64_t* b, uint64_t* quotient, uint64_t* remainder);
// -1, 0, 1.
int bigCompare(const int64_t* a, const int64_t* b);
int ubigCompare(const uint64_t* a, const uint64_t* b);
