// Internals shared by the expression engine's files: the handler rows that
// exptable.cpp lays into expOpTable, and the conversion used by the rows.
#pragma once
#include "expr.h"

// Handlers by type column of the rows built so far; cells a row does not
// support hold expInvalidOp. Filled with constants, so they are ready before
// any dynamic initialisation.
extern const EXP_HANDLER_T expPushEntries[TYPE_COUNT];
extern const EXP_HANDLER_T expPopEntries[TYPE_COUNT];
extern const EXP_HANDLER_T expConstantRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expFieldRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expMessageRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expRoutineRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expOperandRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expVariableRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expStoredRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expOutputRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expStringRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expDateRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expIntegerRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expNumberRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expRealRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expRoundRow[EXP_COLUMNS];
extern const EXP_HANDLER_T expLengthRow[EXP_COLUMNS];

// Internal operations of the engine (control flow, calls, CONVERT).
void expOpAndJump();
void expOpOrJump();
void expOpJump();
void expOpFalseJump();
void expOpPushArgument();
void expOpPendingArgument();
void expOpPendingStringArgument();
void expOpPushStringArgument();
void expOpSaveArgumentCount();
void expOpRestoreArgumentCount();
void expOpConvert();

// Bytes a value of the type occupies on the stack (expStackSize).
constexpr uint32_t expStackSizeOf(int32_t type) {
  switch (type) {
    case TYPE_NUMBER: case TYPE_DATE: return sizeof(NUMBER_T);
    case TYPE_DECIMAL: return sizeof(DECIMAL_T);
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_CHAR: case TYPE_UCHAR: case TYPE_SHORT:
    case TYPE_USHORT: case TYPE_UINTEGER: case TYPE_BOOLEAN: case TYPE_ADDRESS: case TYPE_FLOAT:
      return 4;
    case TYPE_BIGINT: case TYPE_UBIGINT: case TYPE_CURRENCY: case TYPE_REAL: return 8;
    case TYPE_TIME: return sizeof(TIME_OF_DAY_T);
    case TYPE_DATETIME: case TYPE_TIMESPAN: return sizeof(DATETIME_T);
    case TYPE_STRUCT: return sizeof(STRUCT_VALUE_T);
    case TYPE_ARRAY: return sizeof(ARRAY_VALUE_T);
    default: return 0;
  }
}

// Moves n bytes that may overlap: short texts (the usual operands) by whole
// words, every byte read before any is written; longer ones by memmove.
inline void expMoveBytes(void* to, const void* from, uint32_t n) {
  uint8_t* d = static_cast<uint8_t*>(to);
  const uint8_t* s = static_cast<const uint8_t*>(from);
  if (n > 16) {
    __builtin_memmove(d, s, n);
  } else if (n >= 8) {
    uint32_t a[2], b[2];
    __builtin_memcpy(a, s, 8);
    __builtin_memcpy(b, s + n - 8, 8);
    __builtin_memcpy(d, a, 8);
    __builtin_memcpy(d + n - 8, b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    __builtin_memcpy(&a, s, 4);
    __builtin_memcpy(&b, s + n - 4, 4);
    __builtin_memcpy(d, &a, 4);
    __builtin_memcpy(d + n - 4, &b, 4);
  } else if (n > 0) {
    uint8_t a = s[0], b = s[n / 2], c = s[n - 1];
    d[0] = a;
    d[n / 2] = b;
    d[n - 1] = c;
  }
}

// expPushString with the first live string counted in place.
inline bool expPushStringInline() {
  if (expEngine.liveStrings == 0) {
    expEngine.liveStrings = 1;
    return true;
  }
  return expPushString();
}

// A handler body that each type column's cell takes in whole, so that the
// column's type is a constant in it.
#define EXP_CELL_BODY [[gnu::always_inline]] inline

// The one conversion of the register between two types.
void expConvert(int32_t from, int32_t to);

// A row of 32 cells from a handler template F<T>: column T holds F<T> when
// HAS(T) is true, else expInvalidOp.
#define EXP_CELL(F, HAS, T) (HAS(T) ? static_cast<EXP_HANDLER_T>(F<T>) : expInvalidOp)
#define EXP_ROW_CELLS(F, HAS)                                                                   \
  {EXP_CELL(F, HAS, 0),  EXP_CELL(F, HAS, 1),  EXP_CELL(F, HAS, 2),  EXP_CELL(F, HAS, 3),       \
   EXP_CELL(F, HAS, 4),  EXP_CELL(F, HAS, 5),  EXP_CELL(F, HAS, 6),  EXP_CELL(F, HAS, 7),       \
   EXP_CELL(F, HAS, 8),  EXP_CELL(F, HAS, 9),  EXP_CELL(F, HAS, 10), EXP_CELL(F, HAS, 11),      \
   EXP_CELL(F, HAS, 12), EXP_CELL(F, HAS, 13), EXP_CELL(F, HAS, 14), EXP_CELL(F, HAS, 15),      \
   EXP_CELL(F, HAS, 16), EXP_CELL(F, HAS, 17), EXP_CELL(F, HAS, 18), EXP_CELL(F, HAS, 19),      \
   EXP_CELL(F, HAS, 20), EXP_CELL(F, HAS, 21), EXP_CELL(F, HAS, 22), EXP_CELL(F, HAS, 23),      \
   EXP_CELL(F, HAS, 24), EXP_CELL(F, HAS, 25), EXP_CELL(F, HAS, 26), EXP_CELL(F, HAS, 27),      \
   EXP_CELL(F, HAS, 28), EXP_CELL(F, HAS, 29), EXP_CELL(F, HAS, 30), EXP_CELL(F, HAS, 31)}

// Column sets shared by several rows.
constexpr bool expIsValueType(int32_t t) { return t >= 0 && t < TYPE_COUNT && t != TYPE_UNASSIGNED; }
constexpr bool expIsPlainType(int32_t t) {   // not struct, array, VARIANT or ROWID
  return expIsValueType(t) && t != TYPE_STRUCT && t != TYPE_ARRAY && t != TYPE_VARIANT && t != TYPE_ROWID;
}
