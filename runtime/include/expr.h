// The expression engine: the code area, the value stack above it and the
// evaluator that runs expression code.
//
// Expression code is a sequence of little-endian 16-bit words ended by a 0
// word. A word w selects one entry of the operation table expOpTable:
//   -52 + t   push entry of type t (register -> value stack)
//   -26 + t   pop entry of type t (value stack -> register)
//   1..1023   operator row w >> 5, type column w & 31
//   1024..1163  built-in operation w - 992 (operations 32 to 171)
// Handlers take no arguments: they read their inline words at the instruction
// pointer, pop their operands from the value stack (right operand on top) and
// push one result; they report failure by posting an error and returning.
//
// Code runs from two places: the program image's data area (written by the
// outside compiler) and the engine's own code area (written by the runtime's
// compiler through expEmit). The value stack grows upward from the area's top
// in bytes, without tags: the code's type columns fix every value's size.
// Strings live apart: the top string is always the value register's string
// buffer; the ones below it are spilled onto the byte stack.
//
// The area only grows, and growing it moves it. Instruction positions and the
// top are therefore held as offsets, so every active run stays valid when a
// handler enlarges the area in the middle of a nested run. Everything here is
// process-wide and runs on the interpreter's thread.
#pragma once
#include <cstdint>

#include "value.h"

// Errors posted by the engine.
enum : int32_t {
  EXP_ERR_NO_MEMORY = 10,       // the area cannot grow (also posted by mx_new)
  EXP_ERR_INVALID = 50,         // no operation in the cell; no string to pop; unbalanced stack
  EXP_ERR_STRING_DIVIDE = 56,
  EXP_ERR_NO_ROOM = 57,         // the area cannot be enlarged at a run's start; expEmit at the limit
  EXP_ERR_BAD_CODE = VAL_ERR_BAD_IMAGE,  // code or inline words run past their memory
};
#define EXP_STACK_TEXT "STACK"  // extra text of an unbalanced stack

// Code-word layout.
enum : int32_t {
  EXP_PUSH_BASE = -52,           // push entry t is word -52 + t
  EXP_POP_BASE = -26,            // pop entry t is word -26 + t
  EXP_ROW_SHIFT = 5,
  EXP_COLUMNS = 32,              // type columns per row
  EXP_ROWS = 32,                 // row 0 holds nothing
  EXP_BUILTIN_FIRST = 32,
  EXP_BUILTIN_LAST = 171,
  EXP_BUILTIN_BIAS = 992,        // word of operation n is n + 992
  EXP_TABLE_BIAS = 52,           // table index of word w is w + 52
  EXP_TABLE_SIZE = 2 * TYPE_COUNT + EXP_ROWS * EXP_COLUMNS + (EXP_BUILTIN_LAST - EXP_BUILTIN_FIRST + 1),
};
static_assert(EXP_TABLE_SIZE == 1216, "26 push, 26 pop, 1024 row cells, 140 built-ins");

// Area sizes.
enum : uint32_t {
  EXP_AREA_START = 4096,         // first allocation and the least size
  EXP_AREA_STEP = 2048,          // growth beyond the need
  EXP_AREA_SLACK = 1000,         // bytes kept free above the top after a need
  EXP_AREA_MAX = 64u << 20,      // the area never grows beyond this (error 10)
};

// Operator rows.
enum EXP_ROW : int32_t {
  EXP_ROW_CONSTANT = 1, EXP_ROW_FIELD = 2, EXP_ROW_MESSAGE = 3, EXP_ROW_ROUTINE = 4,
  EXP_ROW_OPERAND = 5, EXP_ROW_VARIABLE = 6, EXP_ROW_STORED = 7,
  EXP_ROW_ADD = 8, EXP_ROW_SUBTRACT = 9, EXP_ROW_MULTIPLY = 10, EXP_ROW_DIVIDE = 11,
  EXP_ROW_IAND = 12, EXP_ROW_IOR = 13, EXP_ROW_MIN = 14, EXP_ROW_MAX = 15, EXP_ROW_NEGATE = 16,
  EXP_ROW_LT = 17, EXP_ROW_LE = 18, EXP_ROW_EQ = 19, EXP_ROW_GE = 20, EXP_ROW_GT = 21,
  EXP_ROW_NE = 22, EXP_ROW_ABS = 23,
  EXP_ROW_STRING = 24, EXP_ROW_DATE = 25, EXP_ROW_INTEGER = 26, EXP_ROW_NUMBER = 27,
  EXP_ROW_REAL = 28, EXP_ROW_ROUND = 29, EXP_ROW_LENGTH = 30, EXP_ROW_OUTPUT = 31,
};

// Built-in operations the engine itself handles (control flow, calls and the
// conversion the compiler inserts). The other numbers from 32 to 171 belong to
// the built-in function modules.
enum EXP_OPERATION : int32_t {
  EXP_OP_AND_JUMP = 68, EXP_OP_OR_JUMP = 69, EXP_OP_JUMP = 70, EXP_OP_FALSE_JUMP = 71,
  EXP_OP_NOTHING = 72,
  EXP_OP_PUSH_ARGUMENT = 73, EXP_OP_PENDING_ARGUMENT = 74, EXP_OP_PENDING_STRING_ARGUMENT = 75,
  EXP_OP_PUSH_STRING_ARGUMENT = 76, EXP_OP_SAVE_ARGUMENT_COUNT = 77,
  EXP_OP_RESTORE_ARGUMENT_COUNT = 78,
  EXP_OP_CONVERT = 126,
};

constexpr int16_t expPushWord(int32_t type) { return int16_t(EXP_PUSH_BASE + type); }
constexpr int16_t expPopWord(int32_t type) { return int16_t(EXP_POP_BASE + type); }
constexpr int16_t expRowWord(int32_t row, int32_t type) { return int16_t(row << EXP_ROW_SHIFT | type); }
constexpr int16_t expOpWord(int32_t operation) { return int16_t(operation + EXP_BUILTIN_BIAS); }

// Engine state; one instance. Offsets are in bytes from the area base.
struct EXPR_ENGINE_T {
  uint8_t* base;               // the area: code, then the value stack; null before the first growth
  uint32_t limit;              // last usable offset: (size rounded down to even) - 2
  uint32_t size;               // bytes allocated
  uint32_t maxSize;            // growth beyond this posts error 10 (EXP_AREA_MAX)
  uint32_t top;                // end of the used part; the value stack grows from here
  const uint8_t* codeOrigin;   // memory the running code lies in; null: the area itself
  uint32_t ip;                 // instruction pointer: offset from the origin of the next word
  uint32_t codeEnd;            // bytes readable from the origin
  uint32_t floor;              // stack offset where the innermost run's values start
  uint32_t emitted;            // words appended by expEmit (callers reset it)
  uint16_t liveStrings;        // STRING values on the stack, the register's one included
  int32_t depth;               // expRun calls active
  uint32_t poppedLength;       // length of the string last taken off by popStringInPlace or pop entry 0
  int32_t expressionCall;      // 1 while a method or routine called from an expression runs
  int32_t pendingArgument;     // the 32-bit argument the next message send passes
  uint8_t restricted;          // texts compiled by expEvalTextAs accept only literal arithmetic
  NUMBER_T numberZero;         // comparands of the operator handlers
  DECIMAL_T decimalZero;
};
extern EXPR_ENGINE_T expEngine;

// A handler of the operation table.
typedef void (*EXP_HANDLER_T)();
// Index: word + EXP_TABLE_BIAS. Slots: push entries 0..25, pop entries
// 26..51, row r column c at 52 + 32 r + c, built-in n at 52 + 1024 + n - 32.
extern EXP_HANDLER_T expOpTable[EXP_TABLE_SIZE];
// Promotion rank of each type (a larger rank wins), indexed by type id.
extern const uint8_t expTypeRank[TYPE_COUNT];

// ---- Area and code ----------------------------------------------------------
// Start-up: allocates the area, registers expShutdown, clears the zeros and
// seeds the pseudo-random generator.
void expInit();
// Frees the area.
void expShutdown();
// Makes sure more than EXP_AREA_SLACK bytes stay free above the top after
// `need` bytes; answers 1 when an error is pending afterwards, else 0. A
// failure to grow (error 10) leaves the area as it was.
int expGrowCode(uint32_t need);
// Appends a word at the top; answers the new emitted-word count, or posts 57
// and writes nothing when the top has reached the limit.
uint32_t expEmit(int16_t word);
// The top as a word index from the base.
int32_t expCodeIndex();
// Stores at word `index` the distance in words from it to the top.
void expPatchJump(int32_t index);
// Borrows s = (n + 5) with bits 0 and 2 cleared bytes above the top; answers
// the old top as a word index, or -1 (error pending) when the area cannot hold them.
int32_t expReserve(uint16_t n);
// top := word index (gives back reserved or compiled space).
void expSetCodeTop(int32_t index);
// Address of word `index` of the area; valid until the area next grows.
int16_t* expCodeAddress(int32_t index);

// ---- Running ----------------------------------------------------------------
// Runs code until its 0 word; the value is left in the register (row 31).
// Code inside the area or the data area is bounded by that memory; a word
// read past it posts EXP_ERR_BAD_CODE and ends the run.
void expRun(const int16_t* code);
// Turns a text into a value of `type` (-1: the text's own type) in the value
// register, with its current type set: a single literal is read directly,
// anything else is compiled and run.
void expEvalTextAs(const char* text, int32_t type);
// The literal path of expEvalTextAs: 1 when the whole text was one literal
// and its value is in the register, 0 when the text must be compiled.
int expEvalLiteral(const char* text, int32_t type);
// Runs the expression stored at a 1-based data-area offset (operand class 9)
// and leaves its value in the register as `type`.
void expRunStored(int32_t offset, int32_t type);
// The handler of every cell without an operation: posts 50 and ends the run.
void expInvalidOp();

// ---- For handlers -----------------------------------------------------------
// Posts EXP_ERR_BAD_CODE and ends the run: an inline read past the code's memory.
void expBadCode();
// Memory the running code's offsets count from.
inline const uint8_t* expCodeBase() {
  return expEngine.codeOrigin ? expEngine.codeOrigin : expEngine.base;
}
// Address of the next n inline bytes, stepped past; null (run ended) past the
// code's memory. Copy them before anything can grow the area.
inline const uint8_t* expInlineSpan(uint32_t n) {
  EXPR_ENGINE_T& e = expEngine;
  if (__builtin_expect(e.ip > e.codeEnd || e.codeEnd - e.ip < n, 0)) {
    expBadCode();
    return nullptr;
  }
  const uint8_t* span = expCodeBase() + e.ip;
  e.ip += n;
  return span;
}
// Inline words at the instruction pointer; past the code's memory they post
// EXP_ERR_BAD_CODE, end the run and answer 0 (the bytes 0).
inline int16_t expInlineWord() {
  const uint8_t* p = expInlineSpan(2);
  int16_t w = 0;
  if (p) __builtin_memcpy(&w, p, sizeof w);
  return w;
}
inline int32_t expInline32() {
  const uint8_t* p = expInlineSpan(4);
  int32_t v = 0;
  if (p) __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline bool expInlineBytes(void* out, uint32_t n) {
  const uint8_t* span = expInlineSpan(n);
  if (!span) {
    __builtin_memset(out, 0, n);
    return false;
  }
  __builtin_memcpy(out, span, n);
  return true;
}
// Moves the instruction pointer by `words` from the current position.
void expJump(int32_t words);
// Points the instruction pointer at a 0 word: the run ends after this handler.
void expStopRun();
// The error stop of the operand rows: ends the run and leaves an empty STRING
// in the register with its integer slot 0.
void expErrorStop();

// Makes room for n more bytes on the value stack; false (error pending, run
// ended) when the area cannot hold them.
bool expStackRoomSlow(uint32_t n);
inline bool expStackRoom(uint32_t n) {
  const EXPR_ENGINE_T& e = expEngine;
  return (e.base && e.top <= e.limit && e.limit - e.top >= n) || expStackRoomSlow(n);
}
// Posts 50 and ends the run: a pop below the running code's first value.
void expStackUnderflow();
// Address of the n bytes on top of the stack, or null (50, run ended).
inline uint8_t* expStackTop(uint32_t n) {
  const EXPR_ENGINE_T& e = expEngine;
  if (e.top < e.floor || e.top - e.floor < n) {
    expStackUnderflow();
    return nullptr;
  }
  return e.base + e.top - n;
}
// Raw value-stack moves (inline: the sizes are mostly constants).
inline bool expPushBytes(const void* bytes, uint32_t n) {
  if (!expStackRoom(n)) return false;
  __builtin_memcpy(expEngine.base + expEngine.top, bytes, n);
  expEngine.top += n;
  return true;
}
inline bool expPopBytes(void* out, uint32_t n) {
  uint8_t* p = expStackTop(n);
  if (!p) {
    __builtin_memset(out, 0, n);
    return false;
  }
  __builtin_memcpy(out, p, n);
  expEngine.top -= n;
  return true;
}
inline void expPush32(int32_t value) { expPushBytes(&value, sizeof value); }
inline int32_t expPop32() {
  int32_t v;
  expPopBytes(&v, sizeof v);
  return v;
}

// Padded size of a spilled string of n bytes: (n + 5) with bits 0 and 2 cleared.
constexpr uint32_t expSpillSize(uint32_t n) { return (n + 5) & ~5u; }
// The spill step (push entry 0): counts a new string; when one was live, its
// text is first spilled from the register onto the byte stack. False when the
// area cannot hold the spill (error pending, run ended by the error stop).
bool expPushString();
// Drops the top string; a spilled one below moves back into the register.
// Posts 50 when no string is live.
void popString();
// Takes the string below the top off the byte stack without moving it: it
// stays above the new top, NUL-terminated, and its address is answered (the
// register's string remains the top string). With one string live that
// string is taken and the register's buffer answered. Sets poppedLength.
char* popStringInPlace();

// The push and pop entries by type (register slot <-> stack).
void expPushFromRegister(int32_t type);
void expPopToRegister(int32_t type);
// The register push of the operand rows: the slot of `type` onto the stack;
// for STRING nothing (the register's string is already the top string).
void expRegisterPush(int32_t type);
// Typed stack forms of VARIANT (16-byte record, then its type word on top),
// ROWID (bytes, then the length on top) and array values (20 bytes, by exchange).
void expPushVariant(const VARIANT_T* v);
VARIANT_T* expPopVariant(VARIANT_T* v);
void expPushBuffer(const BUFFER_T* buffer);
void expPopBuffer(BUFFER_T* buffer);
void expPopArray(ARRAY_VALUE_T* array);

// Bytes a value of the type occupies on the stack; 0 for STRING, VARIANT,
// ROWID (variable) and id 23.
uint32_t expStackSize(int32_t type);

// ---- Services of neighbouring layers -------------------------------------------
// The object system, the expression compiler and the database field check
// install their functions; until then the least forms answer as a program
// without objects, routines or compiler would.
struct EXP_HOOKS_T {
  // The object record of an id: null for the null object (ids <= 0).
  void* (*objFromId)(int32_t id);
  // Sends a message; answers 32 bits and sets the register's type to the
  // answer's (a STRING answer is the address of its text).
  int32_t (*objSend)(void* object, int32_t message, int32_t first, int32_t second);
  // Calls a routine of the program; answers as objSend does.
  int32_t (*objCallRoutine)(int32_t routine);
  // 1 when the object system put the answer text and its length into the register itself.
  int (*objAnswerHasLength)();
  // Compiles a text into the area for the wanted type (-1: none), ending it
  // with OUTPUT; in restricted mode only literals, signs, arithmetic and
  // parentheses are accepted. Answers the result type.
  int32_t (*compileText)(const char* text, int32_t type, int restricted);
};
extern EXP_HOOKS_T expHooks;
void expHooksReset();
