// The expression compiler: the parser that turns an expression text into a
// tree of tuples, the type inference over that tree, and the code generator
// that writes expression code (expr.h) into the engine's code area.
//
// Texts come from debugger requests, texts converted to values and the EVAL
// function; a name in a text may be a symbol of the program, whose text
// (written by the outside compiler) is parsed in its place, and references
// to variables, fields and constants use the notation that starts with "|".
//
// Precedence: every arithmetic operator (with IAND, IOR, MIN, MAX, "^",
// MATCHES, CONTAINS) binds equally from left to right, comparisons bind
// less tightly, AND and OR least: a + b * c is (a + b) * c.
//
// Errors are posted and left pending; a text that fails to parse compiles to
// no code. The scanner state is process-wide (one thread); nested parses of
// symbol texts save and restore the cursor around themselves.
#pragma once
#include <cstdint>

#include "msgdesc.h"
#include "value.h"

// Errors posted by the compiler.
enum : int32_t {
  EXP_ERR_DATE_SEPARATOR = 16,     // "|CD" date with another separator
  EXP_ERR_MISSING = 51,            // expected character missing; bad hexadecimal literal
  EXP_ERR_OPERATOR = 52,           // unknown operator
  EXP_ERR_NAME = 54,               // characters left; unknown name; bad "&"; too long or too deep
  EXP_ERR_REFERENCE = 55,          // unknown type letter, reference class or constant type
  EXP_ERR_NOT_VARIABLE = 56,       // "%" reference to an entry that is not a plain variable
  EXP_ERR_NO_ARGUMENT = 4145,      // CONVERT or CAST without both arguments
  EXP_ERR_MEMBER = 4328,           // unknown struct member name
  EXP_ERR_UNKNOWN = 4367,          // unknown name before "("
  EXP_ERR_ARGUMENTS = 4379,        // wrong argument count of an array function or built-in message
  EXP_ERR_SUBSCRIPT = 4507,        // "." after an array of structs still needing subscripts
};
#define EXP_NOT_ARRAY_TEXT "Argument does not evaluate to array type"

// Node kinds. Built-in functions are 23 + their position in the built-in
// name table, the same numbers as their operations.
enum EXP_KIND : int32_t {
  EXK_GROUP = 0, EXK_CONSTANT = 1, EXK_FIELD = 2, EXK_FIELD_REF = 3, EXK_VARIABLE = 4,
  EXK_OPERAND = 5, EXK_DATA = 6, EXK_STORED = 7,
  EXK_ADD = 8, EXK_SUBTRACT = 9, EXK_MULTIPLY = 10, EXK_DIVIDE = 11, EXK_IAND = 12, EXK_IOR = 13,
  EXK_MIN = 14, EXK_MAX = 15, EXK_NEGATE = 16,
  EXK_LT = 17, EXK_LE = 18, EXK_EQ = 19, EXK_GE = 20, EXK_GT = 21, EXK_NE = 22,
  EXK_ABS = 23, EXK_STRING = 24, EXK_DATE = 25, EXK_INTEGER = 26, EXK_NUMBER = 27, EXK_REAL = 28,
  EXK_ROUND = 29, EXK_LENGTH = 30, EXK_OUTPUT = 31,
  EXK_POWER = 41, EXK_NOT = 47, EXK_MID = 53,
  EXK_IF = 68, EXK_PAIR = 71, EXK_CALL = 72, EXK_AND = 77, EXK_OR = 78,
  EXK_MATCHES = 84, EXK_CONTAINS = 85,
  EXK_ISDATEVALID = 109, EXK_ADDRESSOF = 119, EXK_DATESETDAY = 120, EXK_DATESETHOUR = 125,
  EXK_CONVERT = 126, EXK_CAST = 128, EXK_BYREF = 129,
  EXK_STRUCT_REF = 134, EXK_ARRAY_REF = 135,
  EXK_SIZEOFARRAY = 143, EXK_RESIZEARRAY = 144, EXK_ADDRESSOF_STRUCT = 145, EXK_ADDRESSOF_ARRAY = 146,
  EXK_STRUCT_REF_SIZE = 147, EXK_ARRAY_REF_SIZE = 148, EXK_STRUCT_REF_BYREF = 149,
  EXK_ARRAY_REF_BYREF = 150, EXK_SIZEOFTYPE = 152,
  EXK_SORTARRAY = 153, EXK_SORTARRAY_EX = 154, EXK_BINARYSEARCHARRAY = 156, EXK_COUNTARRAY = 158,
  EXK_SEARCHARRAY = 160, EXK_MINARRAY = 162, EXK_MAXARRAY = 164, EXK_RESIZEARRAY_EX = 168,
  EXK_FILLARRAY = 169, EXK_FILLARRAY_EX = 170,
  EXK_LAST = 171,
  EXK_BUILTIN_FIRST = 23,
  EXK_BUILTIN_NAMES = 148,         // kinds 23 to 170
};

// Type words: bits 0-5 a type id (63: no type yet), bit 7 fixed (not raised
// by promotion), bits 8-30 the set of types accepted without conversion
// (bit 8 + t for type t, ids 0 to 22).
enum : uint32_t {
  EXP_TYPE_MASK = 0x3F, EXP_TYPE_NONE = 63, EXP_FIXED = 0x80, EXP_SET_SHIFT = 8,
  EXP_SET_MASK = 0x7FFFFF00u,
};
constexpr uint32_t expSetBit(int32_t t) { return t >= 0 && t <= 22 ? 1u << (EXP_SET_SHIFT + t) : 0u; }
constexpr int32_t expWordType(uint32_t w) { return int32_t(w & EXP_TYPE_MASK); }
constexpr bool expWordFixed(uint32_t w) { return (w & EXP_FIXED) != 0; }
constexpr uint32_t expWordWithType(uint32_t w, int32_t t) { return (w & ~EXP_TYPE_MASK) | (uint32_t(t) & EXP_TYPE_MASK); }

// One tree node. `text` holds a constant's literal (NUL-terminated, of any
// length up to the maximum string length); other tuples have none.
struct EXPR_TUPLE_T {
  EXPR_TUPLE_T* first;    // left operand, first argument cell, IF condition, unary operand
  EXPR_TUPLE_T* next;     // right operand, next argument cell, IF's then-else pair
  int32_t kind;
  uint32_t opType;        // the type the node computes in (its code's type column)
  uint32_t wanted;        // the type its consumer needs
  int32_t opClass;        // operand class written with references
  int32_t argCount;       // argument cells below `first`
  int32_t value;          // offset, variable number, operand value, message number, member id
  int32_t extra;          // fields: field (low half) and file (high half); operands:
                          // indirect flag (low) and class (high); struct refs: struct id;
                          // constants: the literal's own type
  char text[4];
};

// ---- Compiling ------------------------------------------------------------------
// Compiles a text for the wanted type (-1: its own) into the code area: the
// program's code, then 0x0160 and a 0 word when the result type is 0 or
// more (after a failed parse with a type given these two words are all the
// code, and running it posts 56). Answers the result type (0 for a negative
// one). In restricted mode only literals, signs, + - * / and parentheses are
// accepted; anything else posts 4381 quietly and emits nothing.
int32_t expCompileText(const char* text, int32_t type, int restricted);
// Parses a whole text (error 54 when characters are left) and infers its
// types, giving the root the wanted type when one is given (-1: none);
// answers the root, or null. The caller frees the tree.
EXPR_TUPLE_T* expParseText(const char* text, int32_t type);
// Emits the tree's code: operation 77 when the text calls messages, the
// code, OUTPUT of the root's type, operation 78 when it calls messages, a 0
// word. Answers the root's type.
int32_t expGenProgram(EXPR_TUPLE_T* root);
void expFreeTree(EXPR_TUPLE_T* tuple);
// Stores a 32-bit value that the compiler keeps but does not read.
void expSetOptionSwitch(int32_t value);
int32_t expOptionSwitch();

// ---- Parts of the compiler, for its own files and tests --------------------------
EXPR_TUPLE_T* expParseExpression();
void expInferTypes(EXPR_TUPLE_T* tuple, int32_t wanted);
void expPushDownType(EXPR_TUPLE_T* tuple, int32_t type);
void expPrepareCalls(EXPR_TUPLE_T* root);
// Emits the tuple's code; answers its wanted type.
int32_t expGenerate(EXPR_TUPLE_T* tuple);
// kind * 32 + type for kinds below 32, kind + 992 otherwise.
void expEmitOp(int32_t kind, int32_t type);
// The five-word conversion sequence, unless the types are equal.
void expEmitConvert(int32_t from, int32_t to);
// A conversion from a produced type to a wanted one where one is needed.
void expEmitCoerce(int32_t produced, int32_t wanted);

// Signature of a node kind: operation-type word, result-type word and the
// argument list (count -1: variable, the last listed type repeating; type
// -1: the argument keeps its own type).
struct EXP_SIGNATURE_T {
  uint32_t opType;
  uint32_t resultType;
  int8_t argCount;
  int8_t listed;          // types in `args`
  int8_t args[7];
};
const EXP_SIGNATURE_T* expSignature(int32_t kind);
// The built-in name at kind k (23 to 170), "" outside.
const char* expBuiltinName(int32_t kind);
// Kind of a built-in name (exact, case-sensitive), or -1.
int32_t expBuiltinKind(const char* name);

// Names and symbols.
// The symbol's text (at most 255 characters) in the shared symbol buffer,
// or null when the program has none or no such symbol.
const char* expLookupSymbol(const char* name);
// Number of the program message "GET_" + name; 0 when there is none.
int32_t expFindGetMessage(const char* name);
// Data type id of a type name (the same letters in the same case), or -1.
int32_t expTypeFromName(const char* name);
// Data-area offset of form-field entry n (its word at offset 4); an entry
// whose kind bits (low two bits of byte 8) are not 1 posts 56 and still
// answers it; an n beyond the segment posts 56 and answers 0.
int32_t progVarOffset(int32_t n);

// ---- Message and routine calls ----------------------------------------------------
// A call pattern: the result type, the argument list counting the target
// object (count -1: any number, the last listed type repeating; type -1: the
// argument keeps its own) and the send flag (off: a routine call).
struct MSG_CALL_PATTERN {
  int32_t result;
  int8_t argCount;
  int8_t listed;
  int8_t args[3];
  uint8_t send;
};
enum : int32_t {
  MSG_PATTERN_COUNT = 25, MSG_PATTERN_VARIABLE = 22, MSG_PATTERN_PROGRAM = 23,
  MSG_PATTERN_ROUTINE = 24, MSG_PATTERN_NONE = -1,
  MSG_DESCRIBED_LAST = MSG_DESCRIPTOR_COUNT - 1,   // built-in messages with descriptors: 1..1618
  MSG_REAL_ANSWER = 232,           // a built-in message typed REAL whatever its descriptor
  MSG_IMPLICIT_TARGET_BIT = 1 << 30,  // a property read of the program: without "()" sent to the implicit object
  MSG_BUILTIN_RANGE_END = 4095,    // built-in ranges: 0..4095 and 268435456 upward
  MSG_BUILTIN_HIGH = 268435456,
};
extern const MSG_CALL_PATTERN msgCallPatterns[MSG_PATTERN_COUNT];
// The descriptors the patterns are read from: MSG_DESCRIPTOR_COUNT entries by
// message number; null puts the object system's table (msgdesc.h) back.
void msgSetDescriptorTable(const MSG_DESCRIPTOR_T* table);
int32_t msgCallPattern(int32_t m);               // 0..24 or MSG_PATTERN_NONE
const MSG_CALL_PATTERN* msgPatternArgs(int32_t m);
int32_t msgPatternResult(int32_t m);
bool msgPatternIsSend(int32_t m);
// True for message numbers of the built-in ranges.
constexpr bool msgIsBuiltinRange(int32_t m) { return (m >= 0 && m <= MSG_BUILTIN_RANGE_END) || m >= MSG_BUILTIN_HIGH; }
// The wanted type of each argument cell of a list, in order (at most `size`).
int32_t expArgTypes(const EXPR_TUPLE_T* firstCell, int32_t* types, int32_t size);
