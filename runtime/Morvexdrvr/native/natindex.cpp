// The table's side of its indexes: index definitions from the header's
// descriptors, keys of records, the index handles and the engine's settings.
#include <cstdio>
#include <cstring>

#include "collate.h"
#include "dbapi.h"
#include "dbneeds.h"
#include "mxlocale.h"
#include "natops.h"
#include "natprivate.h"

namespace {
// Connects a table to the index engine: header descriptors become index definitions, records
// become keys, and engine calls go through the handles in cf->isfiles. dmBuildKey and dmUpdateKeys
// both start from dmIndexDef, and dmUpdateKeys reaches the engine through dmIsam, which needs an
// index opened before. Indexes are numbered from 1 while the handle array starts at 0. The open
// and update functions return true on failure, whereas dmIndexDef returns true on success.
IS_FILE_T* handleOf(const DM_FILE_T* cf, int index) {
  if (index < 1 || index > static_cast<int>(NAT_MAX_INDEXES)) return nullptr;
  return static_cast<IS_FILE_T*>(cf->isfiles[index - 1]);
}

// The collating and upper-case tables of the table: its own when the
// database interface knows the file and it has them, else the runtime's.
void tablesOf(const DM_FILE_T* cf, const uint8_t** collating, const uint8_t** upper) {
  const FILE_RECORD_T* r = cf->fileNumber ? apiGetFileRecord(cf->fileNumber) : nullptr;
  *collating = r && r->collating ? r->collating : collateGetTable();
  *upper = r && r->upper ? r->upper : apiDefaultUpperTable();
}
}  // namespace

// The engine's settings are one global for all tables, and the transaction count changes over
// time, so they are refreshed before an index is opened or used.
void dmSyncIndexEnv() {
  isEnv.sharedUse = natMultiUser;
  isEnv.multiUser = natMultiUser();
  isEnv.transactionCount = txNestingCount();
  isEnv.commitWrites = (localeFormats.formatByte & FORMAT_HIGH_INTEGRITY) != 0;
}

// When the result is false the definition may be half filled and must not be used.
bool dmIndexDef(const DM_FILE_T* cf, int index, IS_INDEX_DEF_T* out) {
  std::memset(out, 0, sizeof *out);
  if (index < 1 || index > static_cast<int>(NAT_MAX_INDEXES)) return false;
  NAT_INDEX_T x;
  dmGetIndex(cf, static_cast<uint32_t>(index), &x);
  if (x.segments == 0 || x.segments > NAT_MAX_SEGMENTS) return false;
  uint32_t count = dmFieldCount(cf);
  uint32_t length = dmRecordLength(cf);
  for (uint32_t s = 0; s < x.segments; ++s) {
    IS_SEGMENT_T& seg = out->segments[s];
    seg.flags = x.flags[s] & (IS_SEG_DESCENDING | IS_SEG_IGNORE_CASE);
    // Field 0 is the record number. It has no place in the record, so the segment's offset stays
    // 0.
    if (x.field[s] == 0) {
      seg.type = IS_SEG_RECORD_NUMBER;
      seg.length = NAT_RECNUM_KEY_LENGTH;
      continue;
    }
    if (x.field[s] > count) return false;
    NAT_FIELD_T f;
    dmGetField(cf, x.field[s], &f);
    // Field offsets count from 1. In a 20-byte record, offset 17 with length 4 ends at 16 + 4 = 20
    // and passes; length 5 gives 21 and is refused.
    if (f.offset < 1 || f.length == 0 || f.offset - 1u + f.length > length) return false;
    seg.offset = static_cast<uint16_t>(f.offset - 1);
    seg.length = f.length;
    seg.type = f.type;
  }
  out->segmentCount = x.segments;
  out->indexType = x.batch ? 1 : 0;
  tablesOf(cf, &out->collate, &out->upper);
  return isKeyLength(out) > 0 && isKeyLength(out) <= IS_MAX_KEY;
}

// Returns 0 on failure. A caller that passes defOut also gets the definition the key was built
// with; lastIndex changes only once that definition is valid.
int dmBuildKey(DM_FILE_T* cf, int index, const uint8_t* record, uint8_t* key, IS_INDEX_DEF_T* defOut) {
  IS_INDEX_DEF_T own;
  IS_INDEX_DEF_T& def = defOut ? *defOut : own;
  if (!dmIndexDef(cf, index, &def)) {
    natPostWithContext(NATERR_NO_INDEX, "Find");
    return 0;
  }
  cf->lastIndex = static_cast<uint8_t>(index);
  return isBuildKey(&def, record, dmRecordLength(cf), cf->currentRecord, key);
}

// An index without a handle posts an error and returns its number; otherwise the engine's own
// result is passed on, 0 for success.
int dmIsam(DM_FILE_T* cf, int index, uint8_t* key, int32_t* number, int operation, int mode) {
  IS_FILE_T* h = handleOf(cf, index);
  if (!h) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", index);
    apiPostError(NATERR_INDEX_NOT_OPEN, text);
    return NATERR_INDEX_NOT_OPEN;
  }
  dmSyncIndexEnv();
  h->fileNumber = cf->fileNumber;
  int rc = isam(h, key, number, operation, mode);
  // A change that failed may have left cached blocks that the file does not
  // hold: they are read again.
  if (rc && (operation == IS_OP_INSERT || operation == IS_OP_DELETE) && rc != IS_ERR_DUPLICATE &&
      rc != IS_ERR_NOT_FOUND)
    isSetBuffers(h, h->bufferCount);
  return rc;
}

// True only when the pending error is "not found", which is then cleared. Another error stays
// posted and gives false.
bool dmHeldByOther() {
  if (errState.number != IS_ERR_NOT_FOUND) return false;
  apiClearErrors();
  return true;
}

// Applies one operation to the touched indexes up to limit, where bit i - 1 stands for index i.
// With bits 101 and limit 3, indexes 1 and 3 are handled; if 3 fails, lastDone is 1. Used as the
// limit of another call, lastDone covers just the indexes that were done.
bool dmUpdateKeys(DM_FILE_T* cf, const uint8_t* record, int operation, int limit, int* lastDone) {
  *lastDone = 0;
  if (natErrorPending()) return true;
  uint8_t key[IS_KEY_BUFFER];
  for (int i = 1; i <= limit && i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    if (!(cf->touchedIndexes >> (i - 1) & 1)) continue;
    NAT_INDEX_T x;
    dmGetIndex(cf, static_cast<uint32_t>(i), &x);
    if (x.batch || x.segments < 1 || x.segments > NAT_MAX_SEGMENTS) continue;
    IS_INDEX_DEF_T def;
    if (!dmIndexDef(cf, i, &def)) {
      natPostWithContext(NATERR_NO_INDEX, "Save");
      return true;
    }
    // The buffer is shared by all rounds, so bytes of a longer earlier key must not remain behind
    // a shorter one.
    std::memset(key, 0, sizeof key);
    if (!isBuildKey(&def, record, dmRecordLength(cf), cf->currentRecord, key)) return true;
    // The engine gets a pointer to a copy, so it cannot change the table's current record.
    int32_t number = static_cast<int32_t>(cf->currentRecord);
    if (dmIsam(cf, i, key, &number, operation, IS_EQUAL)) return true;
    *lastDone = i;
  }
  return false;
}

bool dmOpenIndex(DM_FILE_T* cf, const char* root, int index, int wanted) {
  if (natErrorPending()) return true;
  char path[NAT_PATH_SIZE];
  if (!root) {
    dmRootPath(cf, path);
    root = path;
  }
  if (index < 1 || index > static_cast<int>(NAT_MAX_INDEXES)) {
    apiPostError(NATERR_NO_INDEX, nullptr);
    return true;
  }
  IS_FILE_T* h = handleOf(cf, index);
  isFreeIndex(&h);
  // The slot is emptied before the open is tried, so a failure does not leave the freed handle in
  // it.
  cf->isfiles[index - 1] = nullptr;
  dmSyncIndexEnv();
  if (isOpenIndex(&h, root, index, wanted)) return true;
  h->fileNumber = cf->fileNumber;
  cf->isfiles[index - 1] = h;
  return false;
}

// Stops at the first index that fails and is not a batch one; indexes opened before it stay open.
// The chosen index gets its own wanted value.
bool dmOpenIndexes(DM_FILE_T* cf, const char* root, int chosen, int chosenWanted, int otherWanted) {
  if (natErrorPending()) return true;
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    NAT_INDEX_T x;
    dmGetIndex(cf, static_cast<uint32_t>(i), &x);
    if (x.segments == 0) continue;
    if (!dmOpenIndex(cf, root, i, i == chosen ? chosenWanted : otherWanted)) continue;
    if (!x.batch) return true;
    // An error left pending would also make the next dmOpenIndex fail at once.
    apiClearErrors();  // an index kept by the rebuild only may be missing
  }
  return false;
}

// Emptied slots let dmIsam report a closed index instead of using a freed handle.
void dmCloseIndexes(DM_FILE_T* cf) {
  for (uint32_t i = 0; i < NAT_MAX_INDEXES; ++i) {
    IS_FILE_T* h = static_cast<IS_FILE_T*>(cf->isfiles[i]);
    isFreeIndex(&h);
    cf->isfiles[i] = nullptr;
  }
}
