// The open-file snapshot of the debugger block: every open file's names,
// record state and field values, read through the database attributes.
#include <cstring>

#include "dbapi.h"
#include "dbglink.h"
#include "dbneeds.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {
enum : int32_t { STATUS_CURRENT = 1, STATUS_CHANGED = 2, FIELD_TYPE_NO_TEXT = 3 };

// The field tables of the last snapshot, as this side allocated them: the
// addresses in the shared block are for the debugger to read and are never
// taken back from there (another process can write them).
struct SNAPSHOT_T {
  DBG_FIELD_T* fields[DBG_FILE_MAX];
  int32_t used;  // entries written by the last snapshot
};
SNAPSHOT_T snapshot;

// Frees the last snapshot's field tables and clears the entries it wrote.
void freeFields() {
  for (int32_t k = 0; k < snapshot.used; ++k) {
    mx_free(&snapshot.fields[k]);
    if (dbgShared) std::memset(&dbgShared->files[k], 0, sizeof dbgShared->files[k]);
  }
  snapshot.used = 0;
}

void readFields(int32_t k, DBG_FILE_ENTRY_T* entry, int32_t file, int32_t count) {
  bool withIdentity = Get_Attribute(file, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) != 0;
  int32_t first = withIdentity ? 0 : 1;
  int32_t records = withIdentity ? count + 1 : count;
  DBG_FIELD_T* fields = nullptr;
  if (!mx_newzero(&fields, size_t(records) * sizeof(DBG_FIELD_T))) {
    // A file without fields in the snapshot; the program goes on.
    if (errState.pending && errState.number == ERR_OUT_OF_MEMORY) errClear();
    return;
  }
  for (int32_t i = 0; i < records; ++i) {
    DBG_FIELD_T& f = fields[i];
    int32_t field = first + i;
    f.number = field;
    f.type = Get_Attribute(file, field, 0, MX_FIELD_TYPE);
    Get_Attribute_String(file, field, 0, MX_FIELD_NAME, f.name, DBG_FIELD_TEXT);
    f.name[DBG_FIELD_TEXT - 1] = 0;
    if (f.type != FIELD_TYPE_NO_TEXT) {
      int32_t n = Get_Field_Value(file, field, f.value, 0, DBG_FIELD_TEXT - 1);
      if (n < 0) n = 0;
      if (n > int32_t(DBG_FIELD_TEXT) - 1) n = DBG_FIELD_TEXT - 1;
      f.value[n] = 0;
    }
  }
  snapshot.fields[k] = fields;
  entry->fieldCount = records;
  entry->fields = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fields));
}

void nameInto(int32_t file, int32_t id, char* out, int32_t size) {
  Get_Attribute_String(file, 0, 0, id, out, size);
  out[size - 1] = 0;
}
}  // namespace

void dbgSnapshotFiles() {
  if (!dbgShared || Get_Attribute(0, 0, 0, MX_API_DISABLED) != 0) return;
  freeFields();
  int32_t count = Get_Attribute(0, 0, 0, MX_OPEN_FILE_COUNT);
  if (count < 0) count = 0;
  if (count > int32_t(DBG_FILE_MAX)) count = DBG_FILE_MAX;
  dbgShared->fileCount = 0;
  int32_t file = 0;
  for (int32_t k = 0; k < count; ++k) {
    int32_t next = Get_Attribute(file, 0, 0, MX_FILE_NEXT_OPENED);
    if (next <= 0 || next == file) break;
    file = next;
    DBG_FILE_ENTRY_T& e = dbgShared->files[k];
    std::memset(&e, 0, sizeof e);
    snapshot.used = k + 1;
    e.fileNumber = file;
    nameInto(file, MX_FILE_DISPLAY_NAME, e.displayName, sizeof e.displayName);
    nameInto(file, MX_FILE_LOGICAL_NAME, e.logicalName, sizeof e.logicalName);
    nameInto(file, MX_FILE_ROOT_NAME, e.rootName, sizeof e.rootName);
    nameInto(file, MX_FILE_PHYSICAL_NAME, e.physicalName, sizeof e.physicalName);
    int32_t fields = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS);
    if (fields < 0) fields = 0;
    if (fields > 0) {
      int32_t status = Get_Attribute(file, 0, 0, MX_FILE_STATUS);
      e.hasRecord = (status == STATUS_CURRENT || status == STATUS_CHANGED) ? 1 : 0;
      e.statusTwo = status == STATUS_CHANGED ? 1 : 0;
      readFields(k, &e, file, fields);
    }
    dbgShared->fileCount = k + 1;
  }
  dbgShared->fileCount = count < dbgShared->fileCount ? count : dbgShared->fileCount;
}

void dbgFreeSnapshot() { freeFields(); }
