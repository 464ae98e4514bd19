// Internals shared by the expression compiler's files: the parser's state
// beside the literal scanner's (exptext.h), tuple allocation and the
// scanner helpers.
#pragma once
#include <cstdint>

#include "expparse.h"
#include "exptext.h"

enum : int32_t {
  EXP_NEST_MAX = 200,       // nested expressions (parentheses, arguments, symbol texts)
  EXP_TUPLES_MAX = 4096,    // tuples of one parse: the tree walks recurse on them
  EXP_IMPLICIT_OBJECT = 85, // system integer holding the object of calls without arguments
};

// The parser's part of the one scanner state; the cursor and the token are
// expScan's.
struct EXP_PARSER_T {
  char lookup[EXP_TOKEN_MAX + 1];   // the token for symbol and message lookups (with "@n")
  int32_t lookupLength;
  int32_t lastInteger;              // value of the last integer read
  int32_t messageCalls;             // message calls seen by this parse
  char* symbolBuffer;               // 256 bytes, allocated on first use
  int32_t depth;                    // nested expressions now open
  int32_t tuples;                   // tuples made by this parse
  uint8_t restricted;               // only literal arithmetic is accepted
  uint8_t refused;                  // a restricted parse met something else
  uint8_t itemComma;                // ITEM in operator position ended the expression
  const uint16_t* classes;          // the runtime's character-class table
  const uint8_t* upper;             // and its upper-case table
};
extern EXP_PARSER_T expParser;

// True once the parse must stop: an error is pending or a restricted parse refused.
bool expParseStopped();
// Refuses the text in restricted mode (4381, quietly).
void expRefuse();

// A zero-filled tuple with room for a text of `textLength` characters
// (and two more for a sign); running out of memory is fatal.
EXPR_TUPLE_T* expNewTuple(int32_t kind, uint32_t textLength = 0);
EXPR_TUPLE_T* expNewConstant(int32_t type, const char* text, uint32_t length);
EXPR_TUPLE_T* expWrapCell(EXPR_TUPLE_T* argument);
void expMarkFixed(EXPR_TUPLE_T* tuple);

// Scanner helpers over expScan.cursor.
inline char expCurrent() { return *expScan.cursor; }
void expSkipBlanks();
bool expIsNameChar(char c);
bool expIsLetter(char c);
bool expIsDigit(char c);
char expUpper(char c);
// Expects character c (error 51 "%c expected %c" when another one is found).
void expExpectChar(char c);
// An integer: "$" and 1 to 8 hexadecimal digits, or an optional "-" and
// decimal digits; sets lastInteger.
int32_t expScanInteger();
// "$" and 1 to 8 hexadecimal digits at the cursor (past the "$"); error 51
// without digits or with more than 8.
int32_t expScanHex();
// Scans a name into the token and tries it as a program message (with the
// "@n" arity suffix); answers the message number or 0.
int32_t expScanName();
// A plain word (name characters, upper-cased) into the token, no lookups.
void expScanWord();

// The reference notation after "|"; the cursor is past the "|".
EXPR_TUPLE_T* expParseReference();
// A reference starting at its class letter (element-reference index cells).
EXPR_TUPLE_T* expParseClassReference();
// Arguments in parentheses for kind k: count -1 variable, else exactly count.
void expParseArguments(EXPR_TUPLE_T* call, int32_t count);
