// Routines the database command groups share: the find result, the default
// constraint block, full names and context texts of files, the runtime's
// own attribute and operand texts.
#include <cstdio>
#include <cstring>

#include "dbcmd.h"
#include "mxerror.h"
#include "mxrun.h"

// Gives database commands one way to report finds, name files and read or write operands. Most
// routines work through shared state instead of return values: errState says whether a step
// failed, valReg carries the current value, and vm holds the indicators and the runtime attribute.
// A caller therefore runs its database call first and then the helper that interprets the pending
// error.
CONSTRAINT_BLOCK_T* vmConstraintBlock;
uint8_t vmConstraintFiles[FILE_SET_SIZE];

namespace {
enum : uint32_t { CLIP_LENGTH = 255, RECORD_TEXT_SIZE = 64 };

// Removes blanks around a field text (numbers come right-aligned).
void trimBlanks(char* text) {
  // Trailing control characters go as well as blanks, but at the front only spaces do: "   42 "
  // becomes "42".
  size_t n = std::strlen(text);
  while (n > 0 && static_cast<uint8_t>(text[n - 1]) <= ' ') text[--n] = 0;
  size_t lead = 0;
  while (text[lead] == ' ') ++lead;
  if (lead) std::memmove(text, text + lead, std::strlen(text + lead) + 1);
}

// Reads what a context text needs while an error may be pending: the
// reads run on a fresh error stack that is dropped afterwards, so the
// pending error and its stack stay as they were.
void readFileNames(int32_t file, char* physical, char* record) {
  // This copy is needed only when no fresh stack could be pushed; then the errors of the reads are
  // cleared and the copy is put back.
  ERROR_STATE_T kept = errState;
  ERROR_STACK_T* saved = apiPushErrorStack();
  Get_Attribute_String(file, 0, 0, MX_FILE_PHYSICAL_NAME, physical, API_NAME_SIZE);
  int32_t n = Get_Field_Value(file, 0, record, 0, RECORD_TEXT_SIZE - 1);
  // A failed or empty read gives n of 0 or less, which leaves an empty text.
  record[n > 0 && n < int32_t(RECORD_TEXT_SIZE) ? n : 0] = 0;
  trimBlanks(record);
  if (saved) {
    apiRestoreErrorStack(saved);
  } else {
    apiClearErrors();
    errState = kept;
  }
}
}  // namespace

void vmSetFindResult() {
  // The indicator is set before the error is cleared, so a record that was not found leaves
  // indicator 1 and no pending error, while any other error stays pending.
  vm.indicators[IND_FIND_FAILED] = errState.pending ? 1 : 0;
  if (errState.pending && errIsNotFound(errState.number)) apiClearErrors();
}

void vmEnsureConstraintBlock() {
  // The saved file set is copied only when the block is first obtained; later calls leave
  // vmConstraintFiles as it is.
  if (vmConstraintBlock) return;
  vmConstraintBlock = consGetBlock(1);
  if (uint8_t* set = consSavedFileSet(vmConstraintBlock)) std::memcpy(vmConstraintFiles, set, FILE_SET_SIZE);
}

void vmFileDriverName(int32_t file, char* out, int32_t size) {
  char driver[API_NAME_SIZE], physical[API_NAME_SIZE];
  Get_Attribute_String(file, 0, 0, MX_FILE_DRIVER, driver, sizeof driver);
  Get_Attribute_String(file, 0, 0, MX_FILE_PHYSICAL_NAME, physical, sizeof physical);
  if (errState.pending) return;
  // The two added ones are the colon and the terminator: names of 6 and 10 characters need 18
  // bytes.
  if (std::strlen(driver) + 1 + std::strlen(physical) + 1 > static_cast<size_t>(size)) {
    if (size > 0) out[0] = 0;
    apiPostError(DBCMD_ERR_NAME_TOO_LONG, nullptr);
    return;
  }
  std::snprintf(out, size, "%s:%s", driver, physical);
}

char* vmErrorContextText(char* out, const char* source, int32_t file) {
  if (apiGetFileRecord(file) && file > 0) {
    char physical[API_NAME_SIZE] = "", record[RECORD_TEXT_SIZE] = "";
    readFileNames(file, physical, record);
    std::snprintf(out, API_CONTEXT_SIZE, "%s = %s (%d), %s = %s, %s = %s.%s", "Table", physical, int(file),
                  "Record", record, "Source", "VEXCORE", source);
  } else {
    std::snprintf(out, API_CONTEXT_SIZE, "%s = %d, %s = %s.%s", "Tablenumber", int(file), "Source", "VEXCORE",
                  source);
  }
  return out;
}

void vmContextFileNotOpen(const char* source, int32_t file) {
  if (!errState.pending || errState.number != DBCMD_ERR_NOT_OPEN) return;
  char text[API_CONTEXT_SIZE];
  vmErrorContextText(text, source, file);
  errSetExtraText(text);
  if (ERROR_STACK_T* s = apiCurrentErrorStack()) {
    // Only the first matching entry of the stack gets the context text.
    for (int16_t i = 0; i < s->count; ++i)
      if (s->entry[i].number == DBCMD_ERR_NOT_OPEN) {
        std::snprintf(s->entry[i].text, API_ERROR_TEXT_SIZE, "%s", text);
        break;
      }
  }
}

void vmClipStringRegister() {
  // A text of 300 characters is cut to 255, with its terminator at index 255; shorter ones stay
  // untouched.
  if (valReg.text && valReg.textLength > int32_t(CLIP_LENGTH)) {
    valReg.textLength = CLIP_LENGTH;
    valReg.text[CLIP_LENGTH] = 0;
  }
}

bool vmIsRuntimeAttribute(int32_t id) { return id == RUNTIME_ATTRIBUTE; }

void vmSetRuntimeAttribute(int32_t id, const OPERAND_T* op) {
  if (!vmIsRuntimeAttribute(id)) return;
  int32_t value = valGetInt(op);
  // A failed conversion keeps the old attribute value.
  if (!errState.pending) vm.runtimeAttr4097 = value;
}

void vmGetRuntimeAttribute(int32_t id, const OPERAND_T* op) {
  if (!vmIsRuntimeAttribute(id)) return;
  valReg.integer = vm.runtimeAttr4097;
  valStore(op, TYPE_INTEGER);
}

// The out buffer needs max + 1 bytes, because a text of max characters without trailing blanks
// puts the terminator at out[max].
void vmFetchOperandText(const OPERAND_T* op, char* out, uint32_t max) {
  valFetchAs(op, TYPE_STRING);
  uint32_t n = valReg.text && valReg.textLength > 0 ? static_cast<uint32_t>(valReg.textLength) : 0;
  if (n > max) n = max;
  if (n) std::memcpy(out, valReg.text, n);
  while (n > 0 && static_cast<uint8_t>(out[n - 1]) <= ' ') --n;
  out[n] = 0;
}
