// Starting and abandoning structures of the built-in driver: the restructure
// copy of an open file (opened again exclusively for the duration) and the
// record of a new file with its defaults.
#include <cstdio>
#include <cstring>

#include "builtin.h"
#include "natfile.h"
#include "collate.h"
#include "dbops.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {
enum : int32_t {
  NEW_MAX_RECORDS = 10000,
  MODE_EXCLUSIVE = 1,
};
const char* const DEFAULT_PHYSICAL_NAME = "mxdeflt";

void postNoRecord(const char* operation, int32_t file) {
  char context[API_CONTEXT_SIZE];
  apiPostError(NATERR_FILE_NOT_OPEN, dmErrorContext(context, operation, file));
}

NATIVE_FILE_RECORD_T* newRecord(int32_t number) {
  NATIVE_FILE_RECORD_T* r = nullptr;
  if (!mx_newzero(&r, sizeof *r)) return nullptr;
  r->common.table = &natDriverTable;
  r->common.collating = const_cast<uint8_t*>(collateGetTable());
  r->common.upper = apiDefaultUpperTable();
  r->common.lower = apiDefaultLowerTable();
  r->common.classes = apiDefaultClassTable();
  r->fileNumber = number;
  r->committed = 1;
  return r;
}

// Version bytes of a copy: 30 unless they are 30 or 40.
uint8_t currentVersion(uint8_t v) {
  return v == NAT_VERSION_30 || v == NAT_VERSION_40 ? v : static_cast<uint8_t>(NAT_VERSION_30);
}

// The restructure copy of the open file's record, with its old-number table.
void buildCopy(NATIVE_FILE_RECORD_T* open) {
  DM_FILE_T* of = open->cfile;
  dmRefreshCounters(of);
  dmLoadFieldNames(of);
  if (errState.pending) return;
  NATIVE_FILE_RECORD_T* copy = newRecord(open->fileNumber);
  if (!copy) return;
  copy->common = open->common;
  copy->openMode = open->openMode;
  DM_FILE_T* cf = natNewStructureBlock();
  uint32_t* oldNumbers = nullptr;
  if (!cf || !mx_newzero(&oldNumbers, NAT_MAX_FIELDS * sizeof(uint32_t))) {
    if (cf) dmFreeFile(cf);
    mx_free(&copy);
    return;
  }
  std::memcpy(cf->header, of->header, NAT_HEADER_SIZE);
  cf->header[HDR_VERSION] = currentVersion(cf->header[HDR_VERSION]);
  cf->header[HDR_REVISION] = currentVersion(cf->header[HDR_REVISION]);
  cf->header[HDR_BLOCKS] = NAT_HEADER_BLOCKS;
  std::memcpy(cf->tableName, of->tableName, sizeof cf->tableName);
  uint32_t count = dmFieldCount(of);
  if (of->fieldNames) std::memcpy(cf->fieldNames, of->fieldNames, NAT_FIELD_NAME_SIZE * count);
  dmBuildFieldIndexMap(cf);
  cf->fileNumber = open->fileNumber;
  copy->cfile = cf;
  natBuildRelated(copy);
  for (uint32_t f = 1; f <= count; ++f) oldNumbers[f - 1] = f;
  mx_free(&open->oldNumbers);
  open->oldNumbers = oldNumbers;
  open->restructure = copy;
}

// Closes the open file and opens it again exclusively. When the exclusive
// open fails (another process has the file open) the file is opened again
// as it was, so the program keeps it, and the refusal stays pending.
void reopenExclusive(int32_t file) {
  NATIVE_FILE_RECORD_T* r = natRecordFor(file);
  char name[API_NAME_SIZE] = "";
  Get_Attribute_String(file, 0, 0, MX_FILE_PHYSICAL_NAME, name, sizeof name);
  if (errState.pending) return;
  int32_t oldMode = r->openMode;
  Close(file);
  if (errState.pending) return;
  int32_t number = file;
  Open(name, MODE_EXCLUSIVE, &number);
  if (!errState.pending) return;
  uint16_t refused = errState.number;
  char text[sizeof errState.extra];
  std::snprintf(text, sizeof text, "%s", errState.extra);
  apiClearErrors();
  number = file;
  Open(name, oldMode, &number);
  uint16_t again = errState.pending ? apiLastError() : 0;
  char againText[sizeof errState.extra] = "";
  if (again) std::snprintf(againText, sizeof againText, "%s", errState.extra);
  apiClearErrors();
  apiPostError(refused, text);
  if (again) apiPostError(again, againText);
}

void startNew(int32_t handle) {
  if (natRecordFor(handle)) {  // a structure is already under this handle
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  NATIVE_FILE_RECORD_T* r = newRecord(handle);
  if (!r) return;
  r->cfile = natNewStructureBlock();
  if (!r->cfile) {
    mx_free(&r);
    return;
  }
  apiRegisterFile(handle, &r->common);
  dmRegister(handle, r->cfile);
  Set_Attribute(handle, 0, 0, MX_FILE_INTEGRITY_CHECK, 1);
  Set_Attribute(handle, 0, 0, MX_FILE_LOCK_TYPE, 1);
  Set_Attribute(handle, 0, 0, MX_FILE_MAX_RECORDS, NEW_MAX_RECORDS);
  Set_Attribute(handle, 0, 0, MX_FILE_MULTIUSER, 1);
  Set_Attribute_String(handle, 0, 0, MX_FILE_PHYSICAL_NAME, DEFAULT_PHYSICAL_NAME);
  Set_Attribute(handle, 0, 0, MX_FILE_REUSE_DELETED, 1);
  Set_Attribute(handle, 0, 0, MX_FILE_TRANSACTION, 1);
}
}  // namespace

NATIVE_FILE_RECORD_T* natStructureFor(int32_t file, const char* operation) {
  NATIVE_FILE_RECORD_T* r = file != 0 ? natRecordFor(file) : nullptr;
  if (!r || !r->cfile) {
    postNoRecord(operation, file);
    return nullptr;
  }
  if (file > 0) {
    if (!r->restructure || !r->restructure->cfile) {
      apiPostError(NAT_ERR_NO_STRUCTURE, nullptr);
      return nullptr;
    }
    return r->restructure;
  }
  return r;
}

void natStructureStart(int32_t* file, const char* driver) {
  (void)driver;
  if (errState.pending || !file || !natConfig()) return;
  int32_t handle = *file;
  if (handle == 0) return;
  if (handle < 0) {
    startNew(handle);
    return;
  }
  if (!natRecordFor(handle)) {
    postNoRecord("Structure_Start", handle);
    return;
  }
  reopenExclusive(handle);
  if (errState.pending) return;
  NATIVE_FILE_RECORD_T* r = natRecordFor(handle);
  if (!r || !r->cfile) {
    postNoRecord("Structure_Start", handle);
    return;
  }
  buildCopy(r);
}

void natStructureAbort(int32_t file) {
  NATIVE_FILE_RECORD_T* r = file != 0 ? natRecordFor(file) : nullptr;
  if (!r) return;
  if (file < 0) {
    natFreeFileRecord(r);
    return;
  }
  if (r->restructure) {
    r->restructure->fileNumber = 0;  // the open file stays registered under the number
    natFreeFileRecord(r->restructure);
    r->restructure = nullptr;
  }
  mx_free(&r->oldNumbers);
}

void natStructureCopy(int32_t, int32_t) {}
