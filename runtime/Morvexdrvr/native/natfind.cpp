// Finds of the native engine: through an index, continuing from the leaf
// position of the previous find, or by record number skipping empty and
// deleted records.
#include <cstring>

#include "dbapi.h"
#include "natops.h"
#include "natprivate.h"

namespace {
enum : uint32_t { EMPTY_KEY_FILL = 255 };

bool hasData(const DM_FILE_T* cf) { return !dmRecordEmpty(cf, cf->recordBuffer); }

bool findByIndex(DM_FILE_T* cf, int index, int mode, bool empty) {
  int operation = IS_OP_FIND;
  // The leaf position can be continued only while the buffer still holds the record found through
  // this same index. A change, a cleared record or another index forces a search from the key.
  if (!cf->recordChanged && cf->recordActive && cf->lastIndex == index) {
    operation = IS_OP_FIND_NEXT;
  } else if (cf->keyOnly) {
    // Only the key was unpacked last time, so the rest of the record is fetched before a key for
    // another search is built from the buffer.
    dmComplete(cf);
    if (natErrorPending()) return true;
  }
  uint8_t key[IS_KEY_BUFFER];
  std::memset(key, 0, sizeof key);
  IS_INDEX_DEF_T def;
  bool built = false;  // def holds the index's definition
  if (empty && mode != NAT_FIND_EQ) {
    if (!dmIndexDef(cf, index, &def)) {
      natPostWithContext(NATERR_NO_INDEX, "Find");
      return true;
    }
    built = true;
    // An empty buffer means start at one end: zeros sort lowest for the upward modes, 0xFF highest
    // for the downward ones. An equal find still builds its key from the buffer.
    std::memset(key, mode == NAT_FIND_GE || mode == NAT_FIND_GT ? 0x00 : 0xFF, EMPTY_KEY_FILL);
    cf->lastIndex = static_cast<uint8_t>(index);
  } else if (!dmBuildKey(cf, index, cf->recordBuffer, key, &def)) {
    return true;
  } else {
    built = true;
  }
  // The number goes in as the current record and comes back as the record found.
  int32_t number = static_cast<int32_t>(cf->currentRecord);
  if (dmIsam(cf, index, key, &number, operation, mode)) return true;
  cf->currentRecord = static_cast<uint32_t>(number);
  if (dmFindReadMode() == NAT_READ_ALWAYS) return dmLoadRecord();
  dmUnpackKey(cf, index, key, built ? &def : nullptr);
  return false;
}

// *readAny: a record was read, so the buffer no longer holds what it did.
bool findByNumber(DM_FILE_T* cf, int mode, bool empty, bool* readAny) {
  // Forgets the indexed walk, so a later find by index searches again instead of continuing from
  // an old leaf position.
  cf->lastIndex = 0;
  uint32_t r = cf->currentRecord;
  if (empty && (mode == NAT_FIND_LT || mode == NAT_FIND_LE)) r = NAT_FIND_LAST;
  for (bool first = true;; first = false) {
    switch (mode) {
      // LE and GE accept the starting number itself on the first pass and step only afterwards; LT
      // and GT step at once. GE from 0 moves to 1, the first valid number.
      case NAT_FIND_LT: r = r ? r - 1 : 0; break;
      case NAT_FIND_LE: if (!first) r = r ? r - 1 : 0; break;
      case NAT_FIND_EQ: break;
      case NAT_FIND_GE: if (!first || r == 0) ++r; break;
      default: ++r; break;
    }
    // The highest number in memory may be out of date when other processes add records, so it is
    // refreshed before the search is cut off.
    if (r > dmHighest(cf)) {
      dmRefreshCountersLocked(cf);
      if (natErrorPending()) return true;
      if (r > dmHighest(cf) && (mode == NAT_FIND_LT || mode == NAT_FIND_LE)) {
        // A downward search from beyond the end resumes at the last record. With 50 records, LT
        // from 80 first tries 79, is moved to 50, reads that, and goes on to 49 if it is empty.
        r = dmHighest(cf);
        mode = NAT_FIND_LT;
      }
    }
    if (r < 1) {
      natPostWithContext(NATERR_NO_NEXT, "Find");
      return true;
    }
    cf->currentRecord = r;  // past the end, the read posts 42
    if (dmLoadRecord()) return true;
    *readAny = true;
    if (hasData(cf)) return false;
    if (mode == NAT_FIND_EQ) {
      natPostWithContext(NATERR_NOT_FOUND, "Find");
      return true;
    }
  }
}
}  // namespace

// True means failure. A positive index selects that index, 0 searches by record number, and -f
// uses the main index of field f.
bool dmFind(int32_t file, int index, int mode) {
  if (natErrorPending()) return true;
  if (mode < NAT_FIND_LT || mode > NAT_FIND_GT) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return true;
  }
  if (dmSelect(file, 0)) return true;
  DM_FILE_T* cf = dmSel.cfile;
  if (cf->header[HDR_MODE] & NAT_MODE_NO_FIND) {
    natPostWithContext(NATERR_NO_FIND, "Find");
    return true;
  }
  dmRelease();
  uint32_t remembered = cf->currentRecord;
  bool empty = !cf->recordChanged && !cf->recordActive;
  if (index < 0) {
    uint32_t f = static_cast<uint32_t>(-index);
    index = f <= dmFieldCount(cf) ? static_cast<int>(dmMainIndex(cf, f)) : 0;
    if (index == 0) {
      natPostWithContext(NATERR_NO_INDEX, "Find");
      return true;
    }
  }
  if (index > static_cast<int>(NAT_MAX_INDEXES)) {
    natPostWithContext(NATERR_NO_INDEX, "Find");
    return true;
  }
  bool readAny = false;
  bool failed = index ? findByIndex(cf, index, mode, empty) : findByNumber(cf, mode, empty, &readAny);
  cf->originalSaved = false;
  cf->touchedIndexes = 0;
  if (!failed) return false;
  // Once a record was read the caller's values are gone, so the buffer is cleared. Otherwise they
  // stay and are marked changed, which makes the next find start from them. The record number is
  // put back after the clearing.
  empty = empty || readAny;
  if (empty) dmClearRecord(file);
  cf->currentRecord = remembered;
  cf->recordActive = false;
  cf->recordChanged = !empty;
  cf->originalSaved = false;
  cf->touchedIndexes = 0;
  cf->keyOnly = false;
  return true;
}
