// Type conversion: the one conversion between any two data types, applied to
// the value register. valConvert reads the source type's slot and writes the
// target type's slot; it never changes valReg.type (the caller sets it).
// Several conversions pass through text and leave that text in the string
// buffer. Date-time, time-span and currency rules are Typegard's
// (typegard_load.h); every Typegard object is released before the
// conversion returns.
//
// Errors: a pair that does not convert posts VAL_ERR_NOT_CONVERTIBLE and
// leaves the register as it was; a value outside the target's range posts
// VAL_ERR_OUT_OF_RANGE and the narrowed (or kept) value is still stored. Both
// go through errQuiet, so with error suppression on the conversion completes
// silently. The NUMBER, DECIMAL and real operations it uses post their own
// errors (4135, 4136, 17); the date text posts 16.
//
// Texts converted to numbers are evaluated in restricted mode (exptext.h):
// they may hold literals, signs, arithmetic operators and parentheses only,
// since they come from fields, dialogs and web requests.
#pragma once
#include <cstdint>

#include "value.h"

enum : int32_t { VAL_ERR_OUT_OF_RANGE = 4382 };

// Converts the register's value from type `from` to type `to` (ids 0 to 25;
// 23 and ids outside that range convert to and from nothing). Equal ids do
// nothing.
void valConvert(int32_t from, int32_t to);

// A single-precision value widened to a double through its "%lg" text (six
// significant digits): the double every FLOAT in the register holds.
inline double valFloatToReal(float value) { return valWidenFloat(value); }
// A double rounded to single precision and widened again as above. Values
// beyond the single range become infinities of their sign (never an
// undefined cast); not-a-number stays not-a-number.
double valRoundFloat(double value);

// The NUMBER text form of the number slot into the string buffer, length
// set: no trailing fraction zeros, no separator left at the end, no blanks
// (12.5, 3, -0.25, 0); the separator is the decimal separator in force.
void valNumberToText();
// The DECIMAL text form of the decimal slot into the string buffer, the same
// way with all 16 fraction digits considered (12.5, 100).
void valDecimalToText();
// The CURRENCY text form of a count of ten-thousandths into `buf` (at least
// CUR_TEXT_SIZE bytes): integer part, then the decimal separator and up to
// four fraction digits without trailing zeros (12.5, -0.0001, 7, -3.25; "-0"
// keeps the sign of a negative amount above -1).
enum : int32_t { CUR_TEXT_SIZE = 32 };
void curToText(const int64_t* amount, char* buf);

// What the conversions take from the COM layer: loading the register's
// VARIANT by its own type and converting it to a target type (comVariantLoadAs).
// Until the COM layer installs it, a VARIANT source posts 4381.
struct CONV_HOOKS_T {
  void (*variantLoadAs)(int32_t to);
};
extern CONV_HOOKS_T convHooks;
void convHooksReset();
