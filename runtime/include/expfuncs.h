// Built-in functions of the expression engine for numbers, texts, date-times
// and time spans (operations 32 to 62, 79 to 88 and 101 to 125), and for
// memory, conversion, COM values, row ids, structs and arrays (89 to 100,
// 119 and 127 to 170). exptable.cpp lays the cells below into expOpTable.
//
// Every handler follows the engine's conventions (expr.h): arguments come off
// the value stack with the last one on top, exactly one result goes back.
// Text arguments follow the string discipline: the last text is the value
// register's string, earlier ones are taken with popStringInPlace or
// popString, so afterwards only the result string (or none) is left of them.
// A text result is the register's string, NUL-terminated and never longer
// than the maximum string length (valReg.maxLength). Character positions are
// 1-based; lengths count bytes.
//
// like, escape, subquery, notquery and subone have no handler: their cells
// keep expInvalidOp.
#pragma once
#include <cstdint>

#include "expr.h"

// Operation numbers of the functions here.
enum EXP_FUNCTION : int32_t {
  FN_LOG = 32, FN_EXP = 33, FN_SIN = 34, FN_ASIN = 35, FN_COS = 36, FN_ACOS = 37, FN_TAN = 38,
  FN_ATAN = 39, FN_SQRT = 40, FN_POWER = 41, FN_UPPERCASE = 42, FN_LOWERCASE = 43, FN_TRIM = 44,
  FN_ASCII = 45, FN_CHARACTER = 46, FN_NOT = 47, FN_APPEND = 48, FN_POS = 49, FN_LEFT = 50,
  FN_RIGHT = 51, FN_PAD = 52, FN_MID = 53, FN_EVAL = 54, FN_REPEAT = 55, FN_REPLACE = 56,
  FN_REPLACES = 57, FN_INSERT = 58, FN_REMOVE = 59, FN_LTRIM = 60, FN_RTRIM = 61, FN_CENTER = 62,
  FN_HI = 79, FN_LOW = 80, FN_RANDOM = 81, FN_MOD = 82, FN_OVERSTRIKE = 83, FN_MATCHES = 84,
  FN_CONTAINS = 85, FN_KEY_PHYSICAL = 86, FN_KEY_LOGICAL = 87, FN_SYSCONF = 88,
  FN_DATEGETDAYOFWEEK = 101, FN_DATEGETDAYOFYEAR = 102, FN_DATEGETDAY = 103, FN_DATEGETMONTH = 104,
  FN_DATEGETYEAR = 105, FN_DATEGETSECOND = 106, FN_DATEGETMINUTE = 107, FN_DATEGETHOUR = 108,
  FN_ISDATEVALID = 109, FN_SPANSECONDS = 110, FN_SPANMINUTES = 111, FN_SPANHOURS = 112,
  FN_SPANDAYS = 113, FN_SPANTOTALSECONDS = 114, FN_SPANTOTALMINUTES = 115, FN_SPANTOTALHOURS = 116,
  FN_SPANTOTALDAYS = 117, FN_CURRENTDATETIME = 118, FN_DATESETDAY = 120, FN_DATESETMONTH = 121,
  FN_DATESETYEAR = 122, FN_DATESETSECOND = 123, FN_DATESETMINUTE = 124, FN_DATESETHOUR = 125,
  FN_DEREFC = 89, FN_DEREFW = 90, FN_DEREFDW = 91, FN_STOREC = 92, FN_STOREW = 93, FN_STOREDW = 94,
  FN_MEMCOPY = 95, FN_MEMSET = 96, FN_MEMCOMPARE = 97, FN_ALLOC = 98, FN_FREE = 99, FN_REALLOC = 100,
  FN_ADDRESSOF = 119, FN_INVOKEXML = 127, FN_CAST = 128, FN_ARGBYREF = 129, FN_NOVALUE = 130,
  FN_ISNULLCOMOBJECT = 131, FN_ISSAMECOMOBJECT = 132, FN_NULLCOMOBJECT = 133,
  FN_STRUCTREFARG = 134, FN_ARRAYREFARG = 135, FN_ISNULLROWID = 136, FN_ISSAMEROWID = 137,
  FN_NULLROWID = 138, FN_GETROWID = 139, FN_FINDBYROWID = 140, FN_SERIALIZEROWID = 141,
  FN_DESERIALIZEROWID = 142, FN_SIZEOFARRAY = 143, FN_RESIZEARRAY = 144, FN_ADDRESSOFSTRUCT = 145,
  FN_ADDRESSOFARRAY = 146, FN_STRUCTREFSIZEOFARRAY = 147, FN_ARRAYREFSIZEOFARRAY = 148,
  FN_STRUCTREFBYREF = 149, FN_ARRAYREFBYREF = 150, FN_CSTRINGLENGTH = 151, FN_SORTARRAY = 153,
  FN_SORTARRAYEX = 154, FN_COPYARRAY = 155, FN_BINARYSEARCHARRAY = 156, FN_BINARYSEARCHARRAYEX = 157,
  FN_COUNTARRAY = 158, FN_COUNTARRAYEX = 159, FN_SEARCHARRAY = 160, FN_SEARCHARRAYEX = 161,
  FN_MINARRAY = 162, FN_MINARRAYEX = 163, FN_MAXARRAY = 164, FN_MAXARRAYEX = 165,
  FN_REVERSEARRAY = 166, FN_SHUFFLEARRAY = 167, FN_RESIZEARRAYEX = 168, FN_FILLARRAY = 169,
  FN_FILLARRAYEX = 170,
};

// Inline words of the operations above: ADDRESSOF three (the operand's value,
// type and class words), the by-reference argument four (an 8-byte operand
// record), the struct and array reference operations eight (item count, class
// word, variable index, descriptor offset, 32 bits each), and the searches,
// counts and fills of arrays one (the value's type). SIZEOFTYPE (152) is
// folded by the compiler and has no handler.

// Errors the functions post.
enum : int32_t {
  FN_ERR_POWER_ZERO = 59,        // 0 to the power 0 (the result is 0.0)
};

// Inline words after ISDATEVALID and each DATESET operation: the argument's
// value word, its operation-type word (low 6 bits: its type) and its
// operand-class word.
enum : uint32_t { FN_INLINE_ARGUMENT_WORDS = 3, FN_INLINE_TYPE_MASK = 0x3F };

// One cell of the operation table.
struct EXP_FUNCTION_CELL_T {
  int32_t operation;
  EXP_HANDLER_T handler;
};
extern const EXP_FUNCTION_CELL_T expFunctionCells[];
extern const uint32_t expFunctionCellCount;

// The MATCHES test over byte texts: "*" ends it with a match, "?" matches
// any character, a text longer than the pattern matches only when the rest
// is blanks (code 32). Used by the MATCHES operator.
bool fnMatches(const char* text, uint32_t textLength, const char* pattern, uint32_t patternLength);
