// Operand conversions: the value of a result of any kind, or a typed text,
// as one of the value types the operators and the value editors work with.
//
// A binary number (the integer kinds, REAL, FLOAT, LOGICAL and BOOLEAN)
// converts to an integer or floating-point type numerically: integers wrap
// to the target's width, reals are truncated toward zero and saturate at the
// target's limits (NaN gives 0). Every other pair goes through the source's
// text, read back as the target, except a STRING to bool (its truth value)
// and the pairs of DATE and NUMBER (the day number moves unchanged). The
// source is never changed.
//
// Targets: int32_t, int64_t, double, float, char, unsigned char, int16_t,
// uint16_t, uint32_t, uint64_t, bool, MXBCD_T, CMXDate, ProgramAddress,
// TIME_STRUCT, DateTime, CY, TimeSpan and SUPERBCD_s.
#pragma once
#include <string>

#include "expr/ResultType.h"

namespace expr {
// The result's value as T; an lvalue is read now. Throws logic_error
// "unhandled type" for a kind outside 0 to 25 or 23 (a result that is not
// initialised too), runtime_error "type conversion error" when a text does
// not read as T; the failures of reading the value pass through.
template <typename T>
T ConvertResult(const ResultType& result);

// A typed text as T (every target but bool and CMXDate): "" is T's zero;
// otherwise leading blanks are skipped (int alone reads hexadecimal after a
// first "$", blanks not skipped) and one T is read, the rest ignored.
// Integers must fit T; the unsigned types take a negative magnitude's two's
// complement; char and unsigned char are the first non-blank character;
// ProgramAddress reads up to 32 bits of hexadecimal. Throws runtime_error
// "type conversion error".
template <typename T>
T ConvertTextTo(const std::string& text);

// The truth value of a text: "true" and "false" in any case, else whether
// ConvertTextToLong of it is not 0 ("" is false).
bool TextToLogical(const std::string& text);
}  // namespace expr
