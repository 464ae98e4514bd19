// The entry find: the entry file by its entry field, or the main file
// through the relations from the entry file, and the relation-path search.
#include <cstring>

#include "dbcmd.h"
#include "entry.h"
#include "entrypriv.h"
#include "mxbits.h"
#include "mxerror.h"
#include "mxrun.h"

namespace {
bool touched(int32_t file) { return file >= 0 && file < int32_t(FILE_SET_BITS) && bitsTest(bitsTouchedFiles, file); }
void markTouched(int32_t file) {
  if (file >= 0 && file < int32_t(FILE_SET_BITS)) bitsSet(bitsTouchedFiles, file);
}
void emptyTouched() { std::memset(bitsTouchedFiles, 0, sizeof bitsTouchedFiles); }

// The file's record, found again after a failed find, while the find's error
// stays pending: the find runs on a fresh database error stack.
void findPreviousRecord(int32_t file) {
  ERROR_STATE_T kept = errState;
  ERROR_STACK_T* saved = apiPushErrorStack();
  Find(file, 0, FIND_EQ);
  if (saved) {
    apiRestoreErrorStack(saved);
  } else {
    apiFreeErrorStack(apiCurrentErrorStack());
    errState = kept;
  }
}

// Copies the relating fields from the parents and finds by the field's index.
void findThrough(int32_t file, int32_t field, int32_t mode) {
  Set_Attribute(file, 0, 0, MX_FILE_STATUS, 0);
  Attach(file);
  Find(file, -field, mode);
}
}  // namespace

int32_t vmFindRelationPath(int32_t from, int32_t to, int32_t toField, int32_t mode, bool find) {
  if (errState.pending) return 0;
  markTouched(from);
  int32_t upperMode = mode == FIND_LT ? FIND_LE : mode == FIND_GT ? FIND_GE : mode;
  int32_t answer = -1;
  if (from == to) {
    answer = toField;
  } else {
    int32_t count = Get_Attribute(from, 0, 0, MX_FILE_NUMBER_FIELDS);
    for (int32_t f = 1; f <= count && answer < 0 && !errState.pending; ++f) {
      int32_t parent = Get_Attribute(from, f, 0, MX_FIELD_RELATED_FILE);
      if (parent <= 0 || Get_Attribute(parent, 0, 0, MX_FILE_OPENED) != 1 || touched(parent) ||
          Get_Attribute(from, f, 0, MX_FIELD_INDEX) <= 0)
        continue;
      int32_t through = vmFindRelationPath(parent, to, toField, upperMode, find);
      if (through < 0) continue;
      answer = f;
      // A later field relating to the same parent field takes the path.
      for (int32_t later = f + 1; later <= count; ++later)
        if (Get_Attribute(from, later, 0, MX_FIELD_RELATED_FILE) == parent &&
            Get_Attribute(from, later, 0, MX_FIELD_RELATED_FIELD) == through) {
          answer = later;
          break;
        }
    }
  }
  if (find && answer >= 0 && !errState.pending) findThrough(from, answer, mode);
  return answer;
}

bool vmEntryFindArgs(int32_t* mode) {
  *mode = valGetInt(&vm.op1);
  if (errState.pending) return false;
  vm.entryFile = entrySysint(SI_CURRENT_FILE);
  vm.entryField = entrySysint(SI_CURRENT_FIELD);
  if (vm.entryField < 0 || vm.entryFile <= 0 || vm.lastFieldLine == 0) error(ENTRY_ERR_NO_BLOCK);
  return !errState.pending;
}

void vmEntryFind(int32_t mode, bool relate, int32_t target) {
  emptyTouched();
  if (entrySysint(SI_ENTRY_LINE) < vm.blockStart || vm.blockStart == 0) error(ENTRY_ERR_NO_BLOCK);
  if (errState.pending) return;
  bool hadRecord = entryHasRecord(vm.entryFile);
  if (relate && target != vm.entryFile) {
    hadRecord = entryHasRecord(target);
    if (vmFindRelationPath(target, vm.entryFile, vm.entryField, mode, true) >= 0) {
      vm.entryFile = target;
      entrySetSysint(SI_CURRENT_FILE, target);
    } else {
      error(ENTRY_ERR_NO_PATH);
    }
  } else {
    findThrough(vm.entryFile, vm.entryField, mode);
  }
  vm.indicators[IND_FIND_FAILED] = errState.pending ? 1 : 0;
  emptyTouched();
  if (errState.pending) {
    if (hadRecord) findPreviousRecord(vm.entryFile);
    return;
  }
  vmRelateFileAndMark(vm.entryFile);
  if (vm.entryFile == entrySysint(SI_MAIN_FILE)) vm.indicators[IND_MAIN_FOUND] = 1;
}
