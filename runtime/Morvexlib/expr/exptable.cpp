// The operation table, the promotion ranks, and the engine's own operations:
// jumps, argument passing and CONVERT.
#include <cstring>

#include "argstack.h"
#include "expfuncs.h"
#include "expprivate.h"
#include "exprops.h"
#include "mxerror.h"
#include "valhooks.h"

const uint8_t expTypeRank[TYPE_COUNT] = {
    /* STRING */ 1, /* NUMBER */ 4, /* DATE */ 2, /* INTEGER */ 3, /* BIGINT */ 6,
    /* REAL */ 5, /* LOGICAL */ 3, /* ADDRESS */ 3, /* TIME */ 7, /* DATETIME */ 7,
    /* FLOAT */ 5, /* CHAR */ 3, /* UCHAR */ 3, /* SHORT */ 3, /* USHORT */ 3,
    /* UINTEGER */ 3, /* BOOLEAN */ 3, /* UBIGINT */ 6, /* CURRENCY */ 6, /* struct */ 2,
    /* TIMESPAN */ 7, /* array */ 3, /* DECIMAL */ 7, /* unassigned */ 0, /* VARIANT */ 8,
    /* ROWID */ 0,
};

namespace {
enum : int32_t {
  SLOT_PUSH = 0,
  SLOT_POP = TYPE_COUNT,
  SLOT_ROWS = 2 * TYPE_COUNT,
  SLOT_BUILTINS = SLOT_ROWS + EXP_ROWS * EXP_COLUMNS,
};

void setRow(EXP_HANDLER_T* table, int32_t row, const EXP_HANDLER_T* cells) {
  for (int32_t c = 0; c < EXP_COLUMNS; ++c) table[SLOT_ROWS + row * EXP_COLUMNS + c] = cells[c];
}

void setOperation(EXP_HANDLER_T* table, int32_t operation, EXP_HANDLER_T handler) {
  table[SLOT_BUILTINS + operation - EXP_BUILTIN_FIRST] = handler;
}

// Every slot starts as expInvalidOp; the rows and operations built so far
// replace theirs. The slot order is fixed by the word layout (expr.h).
struct TABLE_BUILDER_T {
  TABLE_BUILDER_T() {
    EXP_HANDLER_T* t = expOpTable;
    for (int32_t i = 0; i < EXP_TABLE_SIZE; ++i) t[i] = expInvalidOp;
    for (int32_t type = 0; type < TYPE_COUNT; ++type) {
      t[SLOT_PUSH + type] = expPushEntries[type];
      t[SLOT_POP + type] = expPopEntries[type];
    }
    setRow(t, EXP_ROW_CONSTANT, expConstantRow);
    setRow(t, EXP_ROW_FIELD, expFieldRow);
    setRow(t, EXP_ROW_MESSAGE, expMessageRow);
    setRow(t, EXP_ROW_ROUTINE, expRoutineRow);
    setRow(t, EXP_ROW_OPERAND, expOperandRow);
    setRow(t, EXP_ROW_VARIABLE, expVariableRow);
    setRow(t, EXP_ROW_STORED, expStoredRow);
    setRow(t, EXP_ROW_ADD, opAddRow);
    setRow(t, EXP_ROW_SUBTRACT, opSubtractRow);
    setRow(t, EXP_ROW_MULTIPLY, opMultiplyRow);
    setRow(t, EXP_ROW_DIVIDE, opDivideRow);
    setRow(t, EXP_ROW_IAND, opIandRow);
    setRow(t, EXP_ROW_IOR, opIorRow);
    setRow(t, EXP_ROW_MIN, opMinRow);
    setRow(t, EXP_ROW_MAX, opMaxRow);
    setRow(t, EXP_ROW_NEGATE, opNegateRow);
    setRow(t, EXP_ROW_LT, opLtRow);
    setRow(t, EXP_ROW_LE, opLeRow);
    setRow(t, EXP_ROW_EQ, opEqRow);
    setRow(t, EXP_ROW_GE, opGeRow);
    setRow(t, EXP_ROW_GT, opGtRow);
    setRow(t, EXP_ROW_NE, opNeRow);
    setRow(t, EXP_ROW_ABS, opAbsRow);
    setRow(t, EXP_ROW_STRING, expStringRow);
    setRow(t, EXP_ROW_DATE, expDateRow);
    setRow(t, EXP_ROW_INTEGER, expIntegerRow);
    setRow(t, EXP_ROW_NUMBER, expNumberRow);
    setRow(t, EXP_ROW_REAL, expRealRow);
    setRow(t, EXP_ROW_ROUND, expRoundRow);
    setRow(t, EXP_ROW_LENGTH, expLengthRow);
    setRow(t, EXP_ROW_OUTPUT, expOutputRow);
    setOperation(t, EXP_OP_AND_JUMP, expOpAndJump);
    setOperation(t, EXP_OP_OR_JUMP, expOpOrJump);
    setOperation(t, EXP_OP_JUMP, expOpJump);
    setOperation(t, EXP_OP_FALSE_JUMP, expOpFalseJump);
    setOperation(t, EXP_OP_PUSH_ARGUMENT, expOpPushArgument);
    setOperation(t, EXP_OP_PENDING_ARGUMENT, expOpPendingArgument);
    setOperation(t, EXP_OP_PENDING_STRING_ARGUMENT, expOpPendingStringArgument);
    setOperation(t, EXP_OP_PUSH_STRING_ARGUMENT, expOpPushStringArgument);
    setOperation(t, EXP_OP_SAVE_ARGUMENT_COUNT, expOpSaveArgumentCount);
    setOperation(t, EXP_OP_RESTORE_ARGUMENT_COUNT, expOpRestoreArgumentCount);
    setOperation(t, EXP_OP_CONVERT, expOpConvert);
    for (uint32_t i = 0; i < expFunctionCellCount; ++i)
      setOperation(t, expFunctionCells[i].operation, expFunctionCells[i].handler);
  }
};
}  // namespace

EXP_HANDLER_T expOpTable[EXP_TABLE_SIZE];
namespace {
const TABLE_BUILDER_T tableBuilder;
}

void expConvert(int32_t from, int32_t to) { valHooks.convert(from, to); }

// ---- Jumps: the offset word follows the operation word ---------------------------

namespace {
// The 32-bit value on top, or false when there is none (run ended).
bool peekTop(int32_t* value) {
  uint8_t* p = expStackTop(sizeof *value);
  if (!p) return false;
  std::memcpy(value, p, sizeof *value);
  return true;
}

void takeJump() { expJump(expInlineWord() - 1); }   // from the offset word itself
void skipOffset() { expInlineWord(); }
}  // namespace

void expOpAndJump() {
  int32_t v;
  if (!peekTop(&v)) return;
  if (v == 0) {
    takeJump();
  } else {
    expPop32();
    skipOffset();
  }
}

void expOpOrJump() {
  int32_t v;
  if (!peekTop(&v)) return;
  if (v != 0) {
    takeJump();
  } else {
    expPop32();
    skipOffset();
  }
}

void expOpJump() { takeJump(); }

void expOpFalseJump() {
  int32_t v;
  if (!peekTop(&v)) return;
  expPop32();
  if (v == 0)
    takeJump();
  else
    skipOffset();
}

// ---- Arguments of message and routine calls ---------------------------------------

void expOpPushArgument() { valPushRegister(); }

void expOpPendingArgument() { expEngine.pendingArgument = expPop32(); }

void expOpPendingStringArgument() {
  popString();
  expEngine.pendingArgument = int32_t(reinterpret_cast<uintptr_t>(valReg.text));
}

void expOpPushStringArgument() {
  valReg.type = TYPE_STRING;
  valPushRegister();
  popString();
}

void expOpSaveArgumentCount() {
  expPush32(argStack.pending);
  argStack.pending = 0;
}

void expOpRestoreArgumentCount() { argStack.pending = expPop32(); }

// ---- CONVERT: the target type is on the stack, the source type inline --------------

void expOpConvert() {
  int32_t from = expInlineWord();
  int32_t to = expPop32();
  if (from == to) return;
  if (from < 0 || from >= TYPE_COUNT || to < 0 || to >= TYPE_COUNT) {
    expInvalidOp();
    return;
  }
  if (from != TYPE_STRING) expPopToRegister(from);
  if (to == TYPE_STRING) expPushString();
  expConvert(from, to);
  valReg.type = to;
  if (from == TYPE_STRING) popString();
  if (to != TYPE_STRING) expPushFromRegister(to);
}
