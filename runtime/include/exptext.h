// Literal texts: the number-and-date literal scanner of the expression parser,
// the literal path of turning a text into a value (expEvalLiteral, which
// expEvalTextAs tries first), and restricted evaluation for conversions.
//
// Texts that conversions turn into numbers come from outside (database
// fields, dialog entries, web requests). They are evaluated in restricted
// mode: the expression compiler then accepts literals, signs, the arithmetic
// operators and parentheses only, and answers VAL_ERR_NOT_CONVERTIBLE for
// names, calls, "|" references and built-in functions. Full evaluation stays
// for the places that ask for it (the EVAL function, the debugger).
#pragma once
#include <cstdint>

enum : int32_t {
  EXP_ERR_EXPECTED = 51,     // a date literal with the decimal separator ends without digits
  EXP_ERR_SYNTAX = 54,       // a literal longer than EXP_TOKEN_MAX characters
  EXP_TOKEN_MAX = 255,
};

// The scanner's state: cursor, the last token (NUL-terminated) and the type
// of the last literal. One process-wide record; the parser shares it.
struct EXP_SCAN_T {
  const char* cursor;
  char token[EXP_TOKEN_MAX + 1];
  int32_t tokenLength;
  int32_t literalType;
};
extern EXP_SCAN_T expScan;

// Scans one literal at expScan.cursor after blanks (characters 1 to 32) and
// moves the cursor past it; the token holds its text, the answer (also in
// literalType) is its type:
//   - optional "-", then digits: up to 8 digits INTEGER, 9 to 14 NUMBER, 15
//     or 16 DECIMAL, more REAL; with the decimal separator and fraction
//     digits: NUMBER (DECIMAL, REAL by the integer digits as before), more
//     than 8 fraction digits DECIMAL, more than 16 REAL; an exponent ("E" or
//     "e", optional sign, digits or "$" and hexadecimal digits) makes it REAL,
//     and after a fraction an exponent beyond 308 either way posts 4382;
//   - 1 to 4 digits, the date separator, 1 or 2 digits, the date separator,
//     1 to 4 digits: DATE (an incomplete date is the INTEGER before the
//     first separator); digits, the decimal separator, 1 or 2 digits, the
//     decimal separator, digits: DATE (no digits at the end posts 51);
//   - anything else: STRING, consuming nothing but a leading "-".
// A hexadecimal exponent is written into the token in decimal.
int32_t expScanNumber();
// Scans one literal at *text, skips the blanks after it, advances *text,
// stores the literal's type and answers the token.
const char* expScanLiteral(const char** text, int32_t* type);

// The literal path: when the whole text (blanks around it allowed) is one
// literal, fills the register's slot of `type` (-1: the literal's own type)
// from it, sets valReg.type and answers 1; otherwise answers 0 and changes
// nothing. An empty or blank text is a literal of every type's empty value.
int expEvalLiteral(const char* text, int32_t type);
// expEvalTextAs (expr.h) in restricted mode: expEngine.restricted is 1 for
// the call and as it was afterwards. The text may be the register's own
// string buffer.
void expEvalRestricted(const char* text, int32_t type);

// The CURRENCY reading of a text: blanks skipped, a leading "-" negates,
// digits accumulate, the decimal separator (or ".") starts the fraction,
// which stops after its fourth digit, other characters are skipped; the
// result is in ten-thousandths.
int64_t expReadCurrency(const char* text);
