// Command group 3 (codes 192 to 237): finds, clear, save, delete, relate and
// attach, transactions, file deletion and copy, and the constraint commands
// of data sets. Operand 1 is decoded before each command, so the file and
// field numbers of a field operand are at hand.
#include <cstring>

#include "dbcmd.h"
#include "flow.h"
#include "mxerror.h"
#include "mxrun.h"
#include "vmtran.h"

namespace {
enum : int32_t {
  CMD_FIND_FIELD = 192, CMD_CLEAR = 193, CMD_SAVE = 194, CMD_DELETE = 195, CMD_RELATE = 196,
  CMD_ATTACH = 197, CMD_FIND_INDEX = 198, CMD_BEGIN = 199, CMD_END = 200, CMD_REREAD = 201,
  CMD_FILE_MODE = 203, CMD_FIND_REGISTER = 204, CMD_RELATING_FIELD = 205,
  CMD_SELECT_BLOCK = 208, CMD_CONS_VALUE = 209, CMD_CONS_FIELDS = 210, CMD_CONS_RELATE = 211,
  CMD_CONS_HAS_RELATE = 212, CMD_CONS_INDEX = 214, CMD_CONS_PREPARE = 215, CMD_CONS_FIND = 216,
  CMD_CONS_RELATES_TO = 217, CMD_FREE_BLOCK = 218, CMD_CONS_EXPRESSION = 219, CMD_CONS_SEED = 220,
  CMD_CONS_REFRESH = 222, CMD_CONS_TEST = 223, CMD_FILE_SET_TEST = 224, CMD_REREAD_REQUIRED = 225,
  CMD_DELETE_FILE = 226, CMD_COPY_FILE = 227, CMD_COPY_PROGRESS = 228, CMD_COPY_COMPRESSION = 229,
  CMD_TRAN_COUNT = 230, CMD_SCRATCH_FIELD = 231, CMD_SCRATCH_OPERATOR = 232,
  CMD_SCRATCH_FIELDS = 233, CMD_SCRATCH_VALUE = 234, CMD_ABORT = 235, CMD_SET_REREAD = 236,
  CMD_GET_REREAD = 237,
};

// Kept between commands: the constraint scratch and the next Copy_db's options.
struct DBCMD_STATE_T {
  // consValue and consFields leave their file, field and operator here, and the scratch commands
  // set them directly. CMD_SCRATCH_FIELDS and CMD_SCRATCH_VALUE then build a further constraint on
  // the same field without naming it again.
  int32_t scratchFile, scratchField, scratchOperator;
  int32_t copyProgress, copyCompression;
  uint8_t copyCompress;
};
DBCMD_STATE_T dbState;

int32_t sysintAt(uint32_t i) { return sysint.words && i < sysint.count ? sysint.words[i] : 0; }
void setSysint(uint32_t i, int32_t v) {
  if (sysint.words && i < sysint.count) sysint.words[i] = v;
}
void setFindIndicator(bool on) { vm.indicators[IND_FIND_FAILED] = on ? 1 : 0; }

int32_t op1Int() { return valGetInt(&vm.op1); }
int32_t op2Int() { return valGetInt(&vm.op2); }

// The file of operand 1 as decoded: a field operand's file, else its value.
int32_t op1File(int32_t* field = nullptr) {
  // Relies on valOperand still describing operand 1, so it has to be called before operand 2 is
  // decoded or fetched.
  if (vm.op1.opClass == OPERAND_FIELD) {
    if (field) *field = valOperand.high;
    return valOperand.low;
  }
  if (field) *field = 0;
  return op1Int();
}

// File and field of a field operand (decoded here).
void fieldOf(const OPERAND_T* op, int32_t* file, int32_t* field) {
  *file = *field = 0;
  // When decoding fails both numbers stay 0, and callers find the error in errState.pending.
  if (!valDecodeOperand(op)) return;
  *file = valOperand.low;
  *field = valOperand.high;
}

char* textBuffer() {
  static char text[VAL_STRING_CAPACITY + 1];
  return text;
}

void find(int32_t file, int32_t index, int32_t mode) {
  if (!errState.pending) Find(file, index, mode);
  // Runs even when an operand error kept Find from being called, so the result is recorded for
  // that case too.
  vmSetFindResult();
}

void relatingField() {
  int32_t a = op1Int(), b = op2Int();
  if (errState.pending) return;
  int32_t count = Get_Attribute(a, 0, 0, MX_FILE_NUMBER_FIELDS);
  int32_t found = 0;
  // Fields count from 1 and the lowest match wins: if fields 3 and 5 both relate to file b, the
  // answer is 3. No match, or an error on the way, gives 0 and sets the indicator.
  for (int32_t f = 1; f <= count && !errState.pending; ++f) {
    if (Get_Attribute(a, f, 0, MX_FIELD_RELATED_FILE) == b) {
      found = f;
      break;
    }
  }
  setSysint(SI_DB_ARGUMENT, found);
  setFindIndicator(found == 0);
}

void fileMode() {
  int32_t offset = sysintAt(SI_FIELD_OFFSET);
  // The field offset is held at 0 while operand 1 is decoded, so that it cannot shift the file. It
  // is put back before operand 2 is read and also after a failed decode. For this reason
  // vmCmdDatabase leaves the decoding of this command to fileMode.
  setSysint(SI_FIELD_OFFSET, 0);
  bool decoded = valDecodeOperand(&vm.op1);
  int32_t file = decoded ? op1File() : 0;
  setSysint(SI_FIELD_OFFSET, offset);
  int32_t value = op2Int();
  if (decoded && !errState.pending) Set_Attribute(file, 0, 0, MX_FILE_MODE, value);
}

// ---- Constraints -------------------------------------------------------------

// Makes a block current: the interpreter's copy of the file set goes back
// into the old block and comes from the new one.
void selectBlock(CONSTRAINT_BLOCK_T* block) {
  if (block == vmConstraintBlock) return;
  // The old block's set has to be saved before vmConstraintBlock and vmConstraintFiles change, or
  // its files would be lost. A new block without a saved set starts with no files.
  if (uint8_t* old = consSavedFileSet(vmConstraintBlock)) std::memcpy(old, vmConstraintFiles, FILE_SET_SIZE);
  vmConstraintBlock = block;
  if (uint8_t* set = consSavedFileSet(block))
    std::memcpy(vmConstraintFiles, set, FILE_SET_SIZE);
  else
    std::memset(vmConstraintFiles, 0, FILE_SET_SIZE);
}

void freeBlock() {
  int32_t id = op1Int();
  if (errState.pending) return;
  CONSTRAINT_BLOCK_T* block = consFindBlock(id);
  if (!block) return;
  // Cleared before the block is freed, so that a later selectBlock does not save the file set into
  // released memory. An id without a block is ignored.
  if (block == vmConstraintBlock) vmConstraintBlock = nullptr;
  consFreeBlock(block);
}

// Commands that add to the current block create the default one first.
bool constraintBlock() {
  vmEnsureConstraintBlock();
  return !errState.pending;
}

void consValue() {
  int32_t file, field;
  // Operand 1 goes first, since fetching operand 2 may replace the decoded numbers that op1File
  // reads.
  file = op1File(&field);
  vmFetchOperandText(&vm.op2, textBuffer(), VAL_STRING_CAPACITY);
  if (errState.pending || !constraintBlock()) return;
  dbState.scratchFile = file;
  dbState.scratchField = field;
  // The comparison operator is no operand: the program puts it into this system integer
  // beforehand.
  dbState.scratchOperator = sysintAt(SI_DB_ARGUMENT);
  consSetValue(vmConstraintBlock, file, field, dbState.scratchOperator, textBuffer());
}

void consFields() {
  int32_t file, field, otherFile, otherField;
  file = op1File(&field);
  // Decodes operand 2 over operand 1's numbers, so file and field had to be taken before.
  fieldOf(&vm.op2, &otherFile, &otherField);
  if (errState.pending || !constraintBlock()) return;
  dbState.scratchFile = file;
  dbState.scratchField = field;
  dbState.scratchOperator = sysintAt(SI_DB_ARGUMENT);
  consSetFieldCompare(vmConstraintBlock, file, field, dbState.scratchOperator, otherFile, otherField);
}

void fileSetTest() {
  int32_t file = op1Int(), selector = op2Int();
  if (errState.pending) return;
  // Selector 0 tests the touched files, any other value the file set of the current constraint
  // block.
  const uint8_t* set = selector ? vmConstraintFiles : bitsTouchedFiles;
  // The range test guards the bit lookup. A number outside the set counts as no member, which sets
  // the indicator.
  bool member = file >= 0 && file < int32_t(FILE_SET_BITS) && bitsTest(set, file);
  setFindIndicator(!member);
}

void constraintCommand(int32_t code) {
  // Handled ahead of the rest because it only asks a question: it must not create the default
  // block as the commands below do.
  if (code == CMD_CONS_HAS_RELATE) {
    int32_t file = op1Int(), other = op2Int();
    if (!errState.pending) setFindIndicator(consHasRelate(vmConstraintBlock, file, other) == 0);
    return;
  }
  int32_t a = 0, b = 0;
  if (code == CMD_CONS_INDEX || code == CMD_CONS_RELATES_TO || code == CMD_SCRATCH_FIELDS) {
    a = op1Int();
    b = op2Int();
  } else if (code == CMD_CONS_EXPRESSION) {
    a = op1Int();
    // The raw value of the operand is passed on; it is not evaluated here.
    b = vm.op2.value;
  } else if (code == CMD_SCRATCH_VALUE) {
    vmFetchOperandText(&vm.op1, textBuffer(), VAL_STRING_CAPACITY);
  }
  int32_t relateField = 0;
  int32_t relateFile = code == CMD_CONS_RELATE ? op1File(&relateField) : 0;
  // The operands are read before this point, so a bad one ends the command without creating a
  // block.
  if (errState.pending || !constraintBlock()) return;
  CONSTRAINT_BLOCK_T* block = vmConstraintBlock;
  switch (code) {
    case CMD_CONS_RELATE: consAddRelate(block, relateFile, relateField); break;
    // As with the comparison operator, one argument comes from the system integer SI_DB_ARGUMENT,
    // which has to be set before the command.
    case CMD_CONS_INDEX: consChooseIndex(block, a, sysintAt(SI_DB_ARGUMENT), b, 0); break;
    case CMD_CONS_PREPARE: setFindIndicator(consPrepare(block) != 0); break;
    case CMD_CONS_FIND: setFindIndicator(consFind(block) != 0); break;
    case CMD_CONS_RELATES_TO: setFindIndicator(consAddRelatesTo(block, a, b) != 0); break;
    case CMD_CONS_EXPRESSION: consSetExpression(block, a, b); break;
    case CMD_CONS_SEED: consSeedFind(block); break;
    case CMD_CONS_REFRESH: consRefreshValues(block); break;
    case CMD_CONS_TEST: setFindIndicator(consRejectsRecord(block) != 0); break;
    case CMD_SCRATCH_FIELDS:
      consSetFieldCompare(block, dbState.scratchFile, dbState.scratchField, dbState.scratchOperator, a, b);
      break;
    case CMD_SCRATCH_VALUE:
      consSetValue(block, dbState.scratchFile, dbState.scratchField, dbState.scratchOperator, textBuffer());
      break;
    default: break;
  }
}

// ---- Files -------------------------------------------------------------------

void deleteFile() {
  bool quiet = op2Int() != 0;
  char* text = textBuffer();
  vmFetchOperandText(&vm.op1, text, VAL_STRING_CAPACITY);
  if (!errState.pending) vmDeleteDatabaseFile(text, quiet);
}

void copyFile() {
  // Both names are needed at the same time, and textBuffer holds only one, so the source has a
  // buffer of its own.
  static char source[VAL_STRING_CAPACITY + 1];
  vmFetchOperandText(&vm.op1, source, VAL_STRING_CAPACITY);
  char* destination = textBuffer();
  vmFetchOperandText(&vm.op2, destination, VAL_STRING_CAPACITY);
  if (!errState.pending)
    Copy_db(source, destination, dbState.copyCompress, dbState.copyCompression, dbState.copyProgress);
}

void storeInt(const OPERAND_T* op, int32_t value) {
  if (errState.pending) return;
  valReg.integer = value;
  valStore(op, TYPE_INTEGER);
}
}  // namespace

void vmCmdDatabase() {
  int32_t code = vm.code;
  // The handlers called below may count on valOperand describing operand 1. If decoding fails the
  // command ends here with its error.
  if (code != CMD_FILE_MODE && !valDecodeOperand(&vm.op1)) return;
  int32_t field = 0;
  switch (code) {
    case CMD_FIND_FIELD: {
      int32_t file = op1File(&field);
      int32_t mode = op2Int();
      // Field 3 goes to Find as -3, while CMD_FIND_INDEX passes 3 as it stands, so the sign tells
      // a field from an index number.
      find(file, -field, mode);
      break;
    }
    case CMD_FIND_INDEX: {
      int32_t file = op1File(&field);
      int32_t mode = op2Int();
      find(file, field, mode);
      break;
    }
    case CMD_FIND_REGISTER: {
      int32_t file = op1Int(), mode = op2Int();
      // The index comes from the system integer that relatingField also writes, so a
      // CMD_RELATING_FIELD in between replaces it.
      find(file, sysintAt(SI_DB_ARGUMENT), mode);
      break;
    }
    case CMD_CLEAR: Clear(op1File()); break;
    case CMD_SAVE: if (int32_t f = op1File(); !errState.pending) Save(f); break;
    case CMD_DELETE: if (int32_t f = op1File(); !errState.pending) Delete(f); break;
    case CMD_RELATE: if (int32_t f = op1File(); !errState.pending) vmRelateFileAndMark(f); break;
    case CMD_ATTACH: if (int32_t f = op1File(); !errState.pending) Attach(f); break;
    case CMD_BEGIN:
    case CMD_REREAD: {
      int32_t giveUp = op1Int();
      // Both commands start a transaction in the same way; only the first argument tells a reread
      // from a plain begin.
      if (!errState.pending) vmBeginTransaction(code == CMD_REREAD, TRAN_KIND_COMMAND, vm.currentLine, giveUp);
      break;
    }
    case CMD_END: vmEndTransaction(); break;
    case CMD_ABORT: vmAbortTransaction(); break;
    case CMD_FILE_MODE: fileMode(); break;
    case CMD_RELATING_FIELD: relatingField(); break;
    case CMD_SELECT_BLOCK: {
      int32_t id = op1Int();
      if (errState.pending) break;
      CONSTRAINT_BLOCK_T* block = consGetBlock(id);
      // If the block could not be had, the former one stays current.
      if (!errState.pending) selectBlock(block);
      break;
    }
    case CMD_CONS_VALUE: consValue(); break;
    case CMD_CONS_FIELDS: consFields(); break;
    case CMD_FREE_BLOCK: freeBlock(); break;
    case CMD_CONS_RELATE: case CMD_CONS_HAS_RELATE: case CMD_CONS_INDEX: case CMD_CONS_PREPARE:
    case CMD_CONS_FIND: case CMD_CONS_RELATES_TO: case CMD_CONS_EXPRESSION: case CMD_CONS_SEED:
    case CMD_CONS_REFRESH: case CMD_CONS_TEST: case CMD_SCRATCH_FIELDS: case CMD_SCRATCH_VALUE:
      constraintCommand(code);
      break;
    case CMD_FILE_SET_TEST: fileSetTest(); break;
    case CMD_REREAD_REQUIRED: {
      int32_t on = op1Int();
      if (!errState.pending) Set_Attribute(0, 0, 0, MX_REREAD_REQUIRED, on ? 1 : 0);
      break;
    }
    case CMD_DELETE_FILE: deleteFile(); break;
    case CMD_COPY_FILE: copyFile(); break;
    case CMD_COPY_PROGRESS: dbState.copyProgress = op1Int(); break;
    case CMD_COPY_COMPRESSION:
      dbState.copyCompression = op1Int();
      // Only the low byte is kept, so 1 switches it on and 256 counts as 0. Both settings hold for
      // each later CMD_COPY_FILE until they are changed.
      dbState.copyCompress = static_cast<uint8_t>(op2Int() & 0xFF);
      break;
    case CMD_TRAN_COUNT: storeInt(&vm.op1, Get_Attribute(0, 0, 0, MX_TRAN_COUNT)); break;
    case CMD_SCRATCH_FIELD:
      dbState.scratchFile = op1Int();
      dbState.scratchField = op2Int();
      break;
    case CMD_SCRATCH_OPERATOR: dbState.scratchOperator = op1Int(); break;
    case CMD_SET_REREAD: vm.reread = static_cast<uint8_t>(op1Int() & 0xFF); break;
    case CMD_GET_REREAD: storeInt(&vm.op1, vm.reread); break;
    default: break;
  }
}
