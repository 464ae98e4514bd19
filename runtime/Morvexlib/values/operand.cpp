// Decoding of command operands, including indirect operands.
#include <cstring>

#include "argstack.h"
#include "mxerror.h"
#include "valhooks.h"
#include "value.h"
#include "vmstate.h"

namespace {
enum : int32_t {
  FIELD_KIND_NUMERIC = 1, FIELD_KIND_DATE = 2, FIELD_KIND_TEXT0 = 0, FIELD_KIND_TEXT3 = 3,
  FIELD_KIND_TEXT = 5, FIELD_KIND_BINARY = 6,
  FILE_CURRENT_0 = 0, FILE_CURRENT_255 = 255,
  FORM_TYPE_TEXT = 255, FORM_TYPE_DATE = 128,
  FORM_FORMAT_OFFSET = 8, FORM_TYPE_OFFSET = 19,
  SI_FORM_FIELD_COUNT = 29,
};

// A missing table or an index past its end reads as 0, so an offset taken from it then adds
// nothing.
int32_t sysintAt(uint32_t index) {
  return sysint.words && index < sysint.count ? sysint.words[index] : 0;
}

// Keeps the whole value and its two signed 16-bit halves in step: 0x00030002 gives low 2 and high
// 3, and a half of 0xFFFF becomes -1.
void setValue(int32_t value) {
  valOperand.value = value;
  valOperand.low = static_cast<int16_t>(value & 0xFFFF);
  valOperand.high = static_cast<int16_t>(static_cast<uint32_t>(value) >> 16);
}

// Database field: offset the field, take the current file, ask the field's kind.
void resolveField() {
  int32_t file = valOperand.low;
  int32_t field = valOperand.high + sysintAt(SI_FIELD_OFFSET);
  // File numbers 0 and 255 both stand for the current file, which is looked up at run time.
  if (file == FILE_CURRENT_0 || file == FILE_CURRENT_255) file = sysintAt(SI_CURRENT_FILE);
  // The adjusted pair is packed again: field 3 with offset 10 in current file 7 becomes 13 * 65536
  // + 7 = 851975.
  valOperand.value = static_cast<int32_t>((static_cast<uint32_t>(field) << 16) | (static_cast<uint32_t>(file) & 0xFFFF));
  valOperand.low = file;
  valOperand.high = field;
  switch (valHooks.getAttribute(file, field, 0, FIELD_TYPE_ATTRIBUTE)) {
    case FIELD_KIND_NUMERIC: valReg.type = TYPE_NUMBER; break;
    case FIELD_KIND_DATE: valReg.type = TYPE_DATE; break;
    case FIELD_KIND_TEXT0: case FIELD_KIND_TEXT3: case FIELD_KIND_TEXT: case FIELD_KIND_BINARY:
      valReg.type = TYPE_STRING;
      break;
    // An unlisted kind leaves the type as it was in the operand.
    default: break;
  }
}

// Argument-stack local holding k: designates the argument cell k below the link.
bool resolveStack() {
  int32_t index = argStack.frameBase + valOperand.value;
  // The cell at top itself is valid, hence the strict comparison.
  if (!argStack.values || index < 0 || index > argStack.top) {
    error(VAL_ERR_ARGUMENT);
    setValue(0);
    return false;
  }
  // Argument cells are written as negative numbers so that cell 0 has one too: 0 becomes -1 and 4
  // becomes -5.
  setValue(-1 - argStack.values[index]);
  return true;
}

// Screen-form field: offset by the window offset, then classify by the field record.
bool resolveFormField() {
  int32_t field = valOperand.value + sysintAt(SI_WINDOW_OFFSET);
  // Fields count from 1. The number must fit both the count held in the system integers and the
  // loaded record table, since the record is read next.
  if (field < 1 || field > sysintAt(SI_FORM_FIELD_COUNT) || !prog.fields ||
      static_cast<uint32_t>(field) >= prog.fieldCount) {
    setValue(0);
    error(VAL_ERR_FORM_FIELD);
    return false;
  }
  const uint8_t* record = prog.fields + static_cast<size_t>(field) * PROG_FORM_FIELD_SIZE;
  int32_t format;
  // The record is a plain byte run, so the format is copied out rather than read through a
  // possibly misaligned pointer.
  std::memcpy(&format, record + FORM_FORMAT_OFFSET, sizeof format);
  setValue(field);
  // The type byte decides first; for other types the sign of the format separates real from
  // number.
  if (record[FORM_TYPE_OFFSET] == FORM_TYPE_TEXT) {
    valOperand.opClass = OPERAND_FORM_TEXT;
    valReg.type = TYPE_STRING;
  } else if (record[FORM_TYPE_OFFSET] == FORM_TYPE_DATE) {
    valOperand.opClass = OPERAND_FORM_NUMBER;
    valReg.type = TYPE_DATE;
  } else if (format < 0) {
    valOperand.opClass = OPERAND_FORM_REAL;
    valReg.type = TYPE_REAL;
  } else {
    valOperand.opClass = OPERAND_FORM_NUMBER;
    valReg.type = TYPE_NUMBER;
  }
  return true;
}
}  // namespace

// Decodes into the globals valOperand and valReg, so each call replaces the previous operand.
// False means that a stack or form-field operand could not be resolved, and its error has already
// been raised.
bool valDecodeOperand(const OPERAND_T* op) {
  setValue(op->value);
  valOperand.opClass = op->opClass;
  valReg.type = op->type;
  bool ok = true;
  // Here the type member holds a number and not a type, so this test must precede the
  // TYPE_INDIRECT check, which could match by chance.
  if (op->opClass == OPERAND_INDICATOR) {
    setValue(op->type);
    valOperand.opClass = OPERAND_SYSINT;
    valReg.type = TYPE_LOGICAL;
  } else if (op->type & TYPE_INDIRECT) {
    if (op->opClass == OPERAND_FIELD) resolveField();
    else if (op->opClass == OPERAND_STACK) ok = resolveStack();
    else ok = resolveFormField();
  }
  // Combined last because the steps above may change both the type and the class.
  valOperand.classType = valReg.type * 65536 + valOperand.opClass;
  return ok;
}
