// Operand rows: constants (1), database fields (2), message and routine
// answers (3, 4), operands (5), direct variables (6), stored expressions (7),
// and the result row OUTPUT (31).
#include <algorithm>
#include <cstring>

#include "datetime.h"
#include "expprivate.h"
#include "mxerror.h"
#include "number.h"
#include "valdata.h"
#include "valhooks.h"
#include "vmstate.h"

namespace {
EXPR_ENGINE_T& e = expEngine;

// An indicator number uses the low seven bits, and 128 asks for the opposite state: 133 is
// indicator 5 negated.
enum : int32_t { SYSVALUE_BIT = 0x8000, INDICATOR_MASK = 127, INDICATOR_NEGATE = 128 };
// Must cover the largest value plus skipped bytes that inlineToStack reads, and the largest zero
// value that field pushes.
enum : uint32_t { CELL_BYTES_MAX = 20 };

// Types narrower than four bytes are widened to a full 32-bit cell, the size expStackSizeOf gives
// for them.
EXP_CELL_BODY void push32(int32_t v) { expPushBytes(&v, sizeof v); }

// Copies n inline bytes (then `skip` more are stepped past) onto the stack.
EXP_CELL_BODY void inlineToStack(uint32_t n, uint32_t skip = 0) {
  uint8_t cell[CELL_BYTES_MAX];
  // If the inline bytes cannot be read, nothing is pushed.
  if (!expInlineBytes(cell, n + skip)) return;
  expPushBytes(cell, n);
}

// The type the fetch or conversion of a call row produces for a column whose
// stack bytes are those of another type.
int32_t fetchTypeOf(int32_t t) {
  if (t == TYPE_DATE) return TYPE_NUMBER;
  if (t == TYPE_LOGICAL) return TYPE_INTEGER;
  return t;
}

// The text is cut to maxLength, and the zero goes behind it, so the buffer needs maxLength + 1
// bytes. The source may overlap the register's buffer or be that buffer.
EXP_CELL_BODY void setRegisterText(const char* text, uint32_t length) {
  if (length > valReg.maxLength) length = valReg.maxLength;
  if (text != valReg.text) expMoveBytes(valReg.text, text, length);
  valReg.text[length] = 0;
  valReg.textLength = int32_t(length);
}

// ---- Row 1 -------------------------------------------------------------------

EXP_CELL_BODY void constant(int32_t t) {
  switch (t) {
    case TYPE_STRING: {
      // The text stays in the code; the spill may move the area, so it is
      // found again by its offset after the spill.
      uint32_t n = uint16_t(expInlineWord());
      // Origin and offset are saved before expInlineSpan moves the instruction position past the
      // text.
      const uint8_t* origin = e.codeOrigin;
      uint32_t at = e.ip;
      // Texts fill whole 16-bit code words, so an odd length is rounded up: 5 characters take 6
      // bytes.
      if (!expInlineSpan((n + 1) & ~1u)) return;
      if (!expPushStringInline()) return;
      // Without a separate origin the code lies in the engine's own area, so e.base is read only
      // now, after the spill.
      const uint8_t* text = (origin ? origin : e.base) + at;
      setRegisterText(reinterpret_cast<const char*>(text), n);
      break;
    }
    case TYPE_NUMBER: inlineToStack(sizeof(NUMBER_T)); break;
    case TYPE_DATE: {
      NUMBER_T day;
      if (!expInlineBytes(&day, sizeof day)) return;
      // The century is settled each time the constant is run, not when the code is built.
      dateFixCentury(&day);
      expPushBytes(&day, sizeof day);
      break;
    }
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_ADDRESS: case TYPE_FLOAT: case TYPE_UINTEGER:
      inlineToStack(4);
      break;
    case TYPE_BIGINT: case TYPE_REAL: case TYPE_UBIGINT: case TYPE_CURRENCY: inlineToStack(8); break;
    case TYPE_TIME: inlineToStack(sizeof(TIME_OF_DAY_T)); break;
    case TYPE_DATETIME: case TYPE_TIMESPAN: inlineToStack(sizeof(DATETIME_T)); break;
    case TYPE_CHAR: case TYPE_UCHAR: push32(int8_t(expInlineWord() & 0xFF)); break;
    case TYPE_SHORT: case TYPE_USHORT: push32(uint16_t(expInlineWord())); break;
    case TYPE_BOOLEAN: push32(expInlineWord() & 1); break;
    case TYPE_DECIMAL: inlineToStack(sizeof(DECIMAL_T), 1); break;
    default: expInvalidOp(); break;
  }
}

// ---- Row 2 -------------------------------------------------------------------

// The field's text into `buffer` (maxLength + 1 bytes); its length.
uint32_t fieldText(int32_t file, int32_t field, char* buffer) {
  // A negative result counts as an empty text, and a longer one is cut to maxLength before the
  // zero is set.
  int32_t n = valHooks.getFieldValue(file, field, buffer, 0, int32_t(valReg.maxLength));
  if (n < 0) n = 0;
  if (uint32_t(n) > valReg.maxLength) n = int32_t(valReg.maxLength);
  buffer[n] = 0;
  return uint32_t(n);
}

void field(int32_t t) {
  // Both words are read before the type is looked at, so that every column consumes the same
  // operands.
  int32_t file = expInlineWord();
  int32_t number = expInlineWord();
  switch (t) {
    case TYPE_STRING:
      // The string slot is taken first, because the field's text then overwrites the register's
      // buffer.
      if (!expPushString()) return;
      valReg.textLength = int32_t(fieldText(file, number, valReg.text));
      break;
    case TYPE_NUMBER: case TYPE_DATE: {
      // Starts as zero, so a hook that stores nothing leaves a defined value to push.
      NUMBER_T value{};
      valHooks.getFieldBCD(file, number, &value);
      expPushBytes(&value, sizeof value);
      break;
    }
    case TYPE_DECIMAL: {
      // The field's text read as a DECIMAL.
      DECIMAL_T value{};
      // No string slot is taken in this case, so the text goes to the scratch buffer and a live
      // string in the register survives.
      fieldText(file, number, valReg.scratch);
      decFromText(valReg.scratch, &value);
      expPushBytes(&value, sizeof value);
      break;
    }
    case TYPE_STRUCT: case TYPE_ARRAY: case TYPE_VARIANT: case TYPE_ROWID:
      expInvalidOp();
      break;
    default: {
      // The typed read only checks the file and field: the value is zero.
      fieldText(file, number, valReg.scratch);
      uint8_t zero[CELL_BYTES_MAX] = {};
      expPushBytes(zero, expStackSize(t));
      break;
    }
  }
}

// ---- Rows 3 and 4 ---------------------------------------------------------------

// A STRING answer is the address of its text; it ends in the register.
void takeTextAnswer(int32_t answer, bool hasLength) {
  // Other answer types need no work here: the callers have already stored the answer in
  // valReg.integer.
  if (valReg.type != TYPE_STRING) return;
  if (answer == 0) {
    setRegisterText("", 0);
    return;
  }
  const char* text = reinterpret_cast<const char*>(uintptr_t(uint32_t(answer)));
  // Without a usable length the text is measured, but never beyond maxLength, so a missing zero
  // cannot make the search run on.
  uint32_t length = hasLength && valReg.textLength >= 0 ? uint32_t(valReg.textLength)
                                                        : uint32_t(strnlen(text, valReg.maxLength));
  setRegisterText(text, length);
}

// Steps 7 and 8 of a call row: the error stop, or the answer converted to
// the column's type and pushed.
void finishCall(int32_t t) {
  if (errState.pending) {
    expErrorStop();
    return;
  }
  // A DATE column converts the answer to NUMBER and a LOGICAL column to INTEGER; the push below
  // then uses the column's own type.
  int32_t as = fetchTypeOf(t);
  if (valReg.type != as) expConvert(valReg.type, as);
  valReg.type = as;
  // The callers took a string slot before the call. A STRING answer keeps it as its own; any other
  // type gives it back before its value is pushed.
  if (t != TYPE_STRING) {
    popString();
    expRegisterPush(t);
  }
}

// Takes the message number from the code and the object id from the stack. The id is popped before
// expPushString, whose spill works on the same area.
void message(int32_t t) {
  int32_t m = expInline32();
  int32_t id = expPop32();
  if (!expPushString()) return;
  // The flag is saved and restored because the call may itself run expressions; an enclosing call
  // then finds its own state again.
  int32_t savedFlag = e.expressionCall;
  e.expressionCall = 1;
  int32_t answer = expHooks.objSend(expHooks.objFromId(id), m, e.pendingArgument, 0);
  valReg.integer = answer;
  takeTextAnswer(answer, expHooks.objAnswerHasLength() != 0);
  // A pending argument belongs to one message only and must not reach the next one.
  e.pendingArgument = 0;
  e.expressionCall = savedFlag;
  finishCall(t);
}

// Works like message, but the code names the routine, and neither an object nor a pending argument
// is involved.
void routine(int32_t t) {
  int32_t r = expInline32();
  if (!expPushString()) return;
  int32_t savedFlag = e.expressionCall;
  e.expressionCall = 1;
  int32_t answer = expHooks.objCallRoutine(r);
  valReg.integer = answer;
  // An answer that is the register's own buffer keeps the length the routine set.
  takeTextAnswer(answer, reinterpret_cast<const char*>(uintptr_t(uint32_t(answer))) == valReg.text);
  e.expressionCall = savedFlag;
  finishCall(t);
}

// ---- Row 5 -------------------------------------------------------------------

void operand(int32_t t) {
  // The slot is taken before the fetch, because valFetchAs leaves its result in the register and a
  // string held there would be lost.
  if (!expPushString()) return;
  uint8_t record[8];
  if (!expInlineBytes(record, sizeof record)) return;
  OPERAND_T op;
  // The record is copied rather than cast, since code bytes need not be aligned for OPERAND_T.
  std::memcpy(&op, record, sizeof op);
  // TIMESPAN is fetched as DATETIME, which has the same stack size, and is pushed as TIMESPAN
  // below.
  valFetchAs(&op, t == TYPE_TIMESPAN ? TYPE_DATETIME : fetchTypeOf(t));
  if (t != TYPE_STRING) {
    popString();
    expRegisterPush(t);
  }
  // Unlike in finishCall, the error is looked at only after the value has been pushed.
  if (errState.pending) expErrorStop();
}

// ---- Row 6 -------------------------------------------------------------------

EXP_CELL_BODY void pushStored(const uint8_t* p, int32_t t) {
  // p is null when the variable does not lie within the data area; a zero or empty value is then
  // pushed, so the stack still grows as expected.
  switch (t) {
    case TYPE_CHAR: case TYPE_UCHAR: push32(p ? int8_t(p[0]) : 0); return;
    case TYPE_SHORT: case TYPE_USHORT: {
      uint16_t v = 0;
      if (p) std::memcpy(&v, p, sizeof v);
      push32(v);
      return;
    }
    case TYPE_BOOLEAN: push32(p && p[0] != 0); return;
    case TYPE_VARIANT: {
      VARIANT_T v{};
      if (p) std::memcpy(&v, p, sizeof v);
      expPushVariant(&v);
      return;
    }
    case TYPE_ROWID: {
      BUFFER_T b{};
      if (p) std::memcpy(&b, p, sizeof b);
      expPushBuffer(&b);
      return;
    }
    case TYPE_ADDRESS:
      // The address also stays in the register, besides being pushed with the other plain types
      // below.
      if (p) std::memcpy(&valReg.address, p, sizeof valReg.address);
      break;
    default: break;
  }
  // The stored bytes straight onto the stack (zeros when there are none).
  const uint32_t n = expStackSizeOf(t);
  if (!expStackRoom(n)) return;
  // e.base is read after expStackRoom, because making room can move the area.
  uint8_t* to = e.base + e.top;
  if (p)
    std::memcpy(to, p, n);
  else
    std::memset(to, 0, n);
  e.top += n;
}

// Size in the data area, which can be smaller than on the stack: a SHORT is 2 bytes stored and 4
// pushed. It must agree with what pushStored reads, as the range check relies on it.
EXP_CELL_BODY uint32_t variableSize(int32_t t) {
  switch (t) {
    case TYPE_CHAR: case TYPE_UCHAR: case TYPE_BOOLEAN: return 1;
    case TYPE_SHORT: case TYPE_USHORT: return 2;
    case TYPE_VARIANT: return sizeof(VARIANT_T);
    case TYPE_ROWID: return sizeof(BUFFER_T);
    default: return expStackSizeOf(t);
  }
}

EXP_CELL_BODY void variable(int32_t t) {
  int32_t w = expInline32();
  switch (t) {
    case TYPE_INTEGER: {
      int32_t v = 0;
      // Numbers with the system bit are answered by the hook, others by the sysint table; a number
      // outside the table gives 0.
      if (w & SYSVALUE_BIT)
        v = valHooks.systemValue(w);
      else if (sysint.words && w >= 0 && uint32_t(w) < sysint.count)
        v = sysint.words[w];
      push32(v);
      return;
    }
    case TYPE_LOGICAL: {
      // With w = 133 this tests indicator 5, and the set 128 bit then pushes 0 if it is on and 1
      // if it is off.
      int32_t on = vm.indicators[w & INDICATOR_MASK] != 0;
      push32((w & INDICATOR_NEGATE) ? !on : on);
      return;
    }
    case TYPE_STRING: {
      // w is the variable's 1-based offset: maximum, length, then the text.
      if (!expPushStringInline()) return;
      // For w = 101 the header takes offsets 101 to 108, with the length at 105, and the text
      // starts at 109. The sums are made in 64 bits so that a damaged length cannot wrap to a
      // small one and pass the check.
      const uint8_t* head = valDataAt(w, 8);
      uint32_t length = 0;
      if (head) std::memcpy(&length, head + 4, sizeof length);
      const uint8_t* text = head ? valDataAt(int64_t(w) + 8, uint64_t(length) + 1) : nullptr;
      if (text)
        setRegisterText(reinterpret_cast<const char*>(text), length);
      else
        setRegisterText("", 0);
      return;
    }
    case TYPE_STRUCT: case TYPE_ARRAY:
      expInvalidOp();
      return;
    default:
      // w addresses the variable's first byte from 0.
      pushStored(valDataFrom0(w, variableSize(t)), t);
      return;
  }
}

// ---- Row 7 -------------------------------------------------------------------

void stored(int32_t t) {
  // The slot is taken before the nested run, because that run leaves its result in the register.
  if (!expPushString()) return;
  int32_t w = expInline32();
  // The offset in the code counts from 0, while valDataAt counts from 1. With an error already
  // pending nothing is run.
  const uint8_t* code = errState.pending ? nullptr : valDataAt(int64_t(w) + 1, sizeof(int16_t));
  if (code) expRun(reinterpret_cast<const int16_t*>(code));
  if (t != TYPE_STRING) {
    popString();
    expRegisterPush(t);
  }
  if (errState.pending) expErrorStop();
}

// ---- Row 31 ------------------------------------------------------------------

EXP_CELL_BODY void output(int32_t t) {
  switch (t) {
    case TYPE_STRING:
      if (e.liveStrings == 1)
        e.liveStrings = 0;   // the register's own string: nothing moves
      else
        popString();
      break;
    // The pop entries of the usual result types, in place.
    case TYPE_NUMBER: expPopBytes(&valReg.number, sizeof valReg.number); break;
    case TYPE_INTEGER: case TYPE_LOGICAL: case TYPE_UINTEGER: valReg.integer = expPop32(); break;
    case TYPE_DATE:
      expPopToRegister(TYPE_DATE);
      dateFixCentury(&valReg.number);
      break;
    // Only the low byte counts, and any nonzero value there becomes 1.
    case TYPE_BOOLEAN: valReg.integer = (expPop32() & 0xFF) != 0; break;
    case TYPE_DATETIME:
      expPopToRegister(TYPE_DATETIME);
      // The time of day is copied as well, so the register's time view agrees with the DATETIME
      // just popped.
      valReg.time.hour = valReg.datetime.hour;
      valReg.time.minute = valReg.datetime.minute;
      valReg.time.second = valReg.datetime.second;
      break;
    case TYPE_ROWID:
      // The old row id is freed first, since the pop overwrites it and its memory would otherwise
      // be lost.
      bufFree(&valReg.rowid);
      expPopBuffer(&valReg.rowid);
      break;
    default:
      if (!expIsValueType(t)) {
        expInvalidOp();
        return;
      }
      expPopToRegister(t);
      break;
  }
  // Set last, once the value is in place; finishCall and expRunStored compare this type to decide
  // on a conversion.
  valReg.type = t;
}

// Bodies marked EXP_CELL_BODY are folded into each cell for its type; the others remain one shared
// function that receives the column number.
template <int32_t T> void constantCell() { constant(T); }
template <int32_t T> void fieldCell() { field(T); }
template <int32_t T> void messageCell() { message(T); }
template <int32_t T> void routineCell() { routine(T); }
template <int32_t T> void operandCell() { operand(T); }
template <int32_t T> void variableCell() { variable(T); }
template <int32_t T> void storedCell() { stored(T); }
template <int32_t T> void outputCell() { output(T); }

constexpr bool hasConstant(int32_t t) { return expIsPlainType(t); }
constexpr bool hasField(int32_t t) { return expIsPlainType(t); }
// Wider than the plain types: VARIANT and ROWID have cells in these rows, while STRUCT and ARRAY
// do not.
constexpr bool hasOperand(int32_t t) { return expIsValueType(t) && t != TYPE_STRUCT && t != TYPE_ARRAY; }
}  // namespace

const EXP_HANDLER_T expConstantRow[EXP_COLUMNS] = EXP_ROW_CELLS(constantCell, hasConstant);
const EXP_HANDLER_T expFieldRow[EXP_COLUMNS] = EXP_ROW_CELLS(fieldCell, hasField);
const EXP_HANDLER_T expMessageRow[EXP_COLUMNS] = EXP_ROW_CELLS(messageCell, expIsValueType);
const EXP_HANDLER_T expRoutineRow[EXP_COLUMNS] = EXP_ROW_CELLS(routineCell, expIsValueType);
const EXP_HANDLER_T expOperandRow[EXP_COLUMNS] = EXP_ROW_CELLS(operandCell, hasOperand);
const EXP_HANDLER_T expVariableRow[EXP_COLUMNS] = EXP_ROW_CELLS(variableCell, hasOperand);
const EXP_HANDLER_T expStoredRow[EXP_COLUMNS] = EXP_ROW_CELLS(storedCell, expIsValueType);
const EXP_HANDLER_T expOutputRow[EXP_COLUMNS] = EXP_ROW_CELLS(outputCell, expIsValueType);

// Leaves the result in the register instead of on the stack. The offset counts from 1, and a
// negative type accepts whatever type the expression yields. If no code lies at the offset, the
// register stays as it was.
void expRunStored(int32_t offset, int32_t type) {
  const uint8_t* code = valDataAt(offset, sizeof(int16_t));
  if (!code) return;
  expRun(reinterpret_cast<const int16_t*>(code));
  // After an error the register is not converted, since its content may not be a finished result.
  if (errState.pending || type < 0 || valReg.type == type) return;
  expConvert(valReg.type, type);
  valReg.type = type;
}
