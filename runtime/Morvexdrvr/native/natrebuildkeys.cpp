// One index file written by the bulk build from the records in use, for the
// restructure (which puts the file in place itself).
#include <cstdio>
#include <cstring>

#include "btree.h"
#include "dbapi.h"
#include "mxheap.h"
#include "natops.h"
#include "natprivate.h"
#include "natrebuild.h"

namespace {

// Builds a single index file under the name the caller gives, without touching the table's open
// indexes. dmRebuildIndexFile creates and opens the file, scanInto adds a key for each record in
// use, and the bulk build sorts and finishes it. The table is selected for the scan because
// dmLoadRecord reads through the selection.
enum : uint32_t { RESTRUCTURE_SORT_PAGES = DM_SORT_BUFFER_MIN_KB };

// Returning 0 lets the build go on past duplicates; their number comes back through its last
// argument.
int countDuplicate(void*, uint32_t, uint32_t) { return 0; }

bool scanInto(DM_FILE_T* cf, IS_FILE_T* h, const IS_INDEX_DEF_T* def, uint32_t* unreadable, uint32_t* keys) {
  const uint32_t length = dmRecordLength(cf);
  uint8_t key[IS_KEY_BUFFER];
  for (uint32_t r = 1; r <= dmHighest(cf); ++r) {
    cf->currentRecord = r;
    if (dmLoadRecord()) {
      // Only a record whose variable-length item cannot be expanded is skipped and counted;
      // another read error ends the scan.
      if (errState.number != NATERR_VLD) return false;
      apiClearErrors();
      ++*unreadable;
      continue;
    }
    if (dmRecordEmpty(cf, cf->recordBuffer)) continue;
    std::memset(key, 0, sizeof key);
    if (!isBuildKey(def, cf->recordBuffer, length, r, key)) return false;
    if (isBulkAdd(h, key, r)) return false;
    ++*keys;
  }
  return true;
}

}  // namespace

// Returns true on failure. Both counters are added to, never reset, so the caller must set their
// starting values.
bool dmRebuildIndexFile(DM_FILE_T* cf, int index, const char* name, uint32_t* duplicates, uint32_t* unreadable) {
  if (natErrorPending()) return true;
  IS_INDEX_DEF_T def;
  if (!dmIndexDef(cf, index, &def)) {
    apiPostError(NATERR_NO_INDEX, name);
    return true;
  }
  const uint32_t maxRecords = natGet32(cf->header, HDR_MAX_RECORDS);
  if (isamcreate(name, isKeyLength(&def), maxRecords) < 0) return true;
  IS_FILE_T h;
  std::memset(&h, 0, sizeof h);
  if (isopen(&h, name, 0)) return true;
  h.fileNumber = cf->fileNumber;
  dmSyncIndexEnv();
  dmForceFile(cf);
  dmSelect(cf->fileNumber, 0);
  uint32_t keys = 0;
  bool ok = !isBulkBegin(&h, dmHighest(cf)) && scanInto(cf, &h, &def, unreadable, &keys);
  dmUnforceFile();
  cf->currentRecord = 0;
  cf->recordActive = false;
  if (ok && keys > 0) {
    char scratch[NAT_PATH_SIZE + 2];
    std::snprintf(scratch, sizeof scratch, "%ss", name);
    uint32_t dropped = 0;
    ok = !isBulkFlush(&h) && !isBulkSortLeaves(&h, RESTRUCTURE_SORT_PAGES, scratch, nullptr, nullptr) &&
         !isBulkBuild(&h, countDuplicate, nullptr, &dropped);
    *duplicates += dropped;
    uint8_t err = FIO_OK;
    if (fioFindFile(scratch)) fioDelete(scratch, &err);
  }
  bool failed = !ok || natErrorPending();
  // Closed before the file may be created a second time under the same name.
  isClose(&h);
  // No record: the empty file as created.
  if (!failed && keys == 0) failed = isamcreate(name, isKeyLength(&def), maxRecords) < 0;
  return failed || natErrorPending();
}
