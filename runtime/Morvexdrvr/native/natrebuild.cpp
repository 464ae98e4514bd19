// The index rebuild of a native table: the request, the scan of the records
// and the bulk build of every requested index under a temporary name.
#include <cstdio>
#include <cstring>

#include "btree.h"
#include "dbapi.h"
#include "dbstruct.h"
#include "mxheap.h"
#include "natops.h"
#include "natprivate.h"
#include "natrebuild.h"
#include "platform/fileio/platfile.h"

namespace {

// Rebuilds the indexes a request names, or every defined index when it names none.
// dmRebuildIndexes settles the wanted set, opens a temporary file for each, reads the records once
// while adding a key to each file, then sorts and builds the trees one after another. Only when
// all are finished are they renamed over the old files and opened; a failure leads to discard.
// REBUILD_T carries the state shared by these steps. The helpers that do a step return true for
// success, whereas message and the exported function return true when the work must stop or has
// failed.
struct BUILD_T {
  IS_FILE_T* handle;
  IS_INDEX_DEF_T def;
  char temp[NAT_PATH_SIZE];    // the file being built
  char final[NAT_PATH_SIZE];   // the index file it replaces
  bool checkDuplicates;
};

// Must start out zeroed: discard tells by null handles and empty names which builds were ever
// started. Index numbers count from 1, so entry 0 of both arrays stays unused.
struct REBUILD_T {
  DM_FILE_T* cf;
  const DM_REBUILD_T* request;
  BUILD_T builds[NAT_MAX_INDEXES + 1];
  bool wanted[NAT_MAX_INDEXES + 1];
  // True when the request names no index. Beyond choosing all indexes, it lets the scan check
  // records, remove empty or unreadable ones and correct the header counters.
  bool full;
  int index;                   // the index being sorted or built
};

void text(char* out, size_t size, long v) { std::snprintf(out, size, "%ld", v); }

// Missing arguments go out as empty strings. A true result tells the caller to stop.
bool message(const REBUILD_T* rb, int32_t n, const char* a = nullptr, const char* b = nullptr, const char* c = nullptr) {
  const char* args[] = {a ? a : "", b ? b : "", c ? c : ""};
  return dmProgressMessage(rb->request->progress, n, args, 3);
}

// The temporary file stands beside the one it will replace, so "a.k01" is built as "a.k01!".
void tempName(const char* final, char* out) { std::snprintf(out, NAT_PATH_SIZE, "%s!", final); }

// Turns an index engine failure of the build into 4117 with the file's name
// (read and write failures); other errors stay as posted.
void toWriteError(const BUILD_T* b) {
  if (errState.number == IS_ERR_READ || errState.number == IS_ERR_WRITE || errState.number == IS_ERR_CANT_OPEN) {
    apiClearErrors();
    apiPostError(DMERR_REBUILD_WRITE, b->final);
  }
}

// An index that is named but not defined, or is beyond what the old table version holds, fails the
// whole request instead of being passed over.
bool requests(REBUILD_T* rb) {
  DM_FILE_T* cf = rb->cf;
  const bool old = cf->header[HDR_VERSION] == NAT_VERSION_OLD;
  bool any = false;
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    if (!rb->request->indexes[i]) continue;
    any = true;
    if ((old && i > static_cast<int>(NAT_OLD_MAX_INDEXES)) || !dmIndexKeyLength(cf, static_cast<uint32_t>(i))) {
      char t[16];
      text(t, sizeof t, i);
      apiPostError(DMERR_BAD_REQUEST, t);
      return false;
    }
    rb->wanted[i] = true;
  }
  // A table without indexes still counts as full here: nothing is wanted, yet the scan runs and
  // the counters are corrected.
  rb->full = !any;
  if (rb->full)
    for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) rb->wanted[i] = dmIndexKeyLength(cf, static_cast<uint32_t>(i)) != 0;
  return true;
}

// `planned` is the upper limit of keys the scan can add, handed to the bulk build before the first
// key.
bool startIndex(REBUILD_T* rb, int i, uint32_t planned) {
  DM_FILE_T* cf = rb->cf;
  BUILD_T* b = &rb->builds[i];
  char root[NAT_PATH_SIZE];
  dmRootPath(cf, root);
  natIndexFileName(root, static_cast<uint32_t>(i), b->final);
  tempName(b->final, b->temp);
  // isfiles counts from 0, so index 3 is isfiles[2]. The table's own handle is given up here,
  // before the build; install fills the slot again.
  IS_FILE_T** open = reinterpret_cast<IS_FILE_T**>(&cf->isfiles[i - 1]);
  isFreeIndex(open);
  if (!dmIndexDef(cf, i, &b->def)) {
    apiPostError(NATERR_NO_INDEX, b->final);
    return false;
  }
  NAT_INDEX_T desc;
  dmGetIndex(cf, static_cast<uint32_t>(i), &desc);
  // When the last segment has field number 0, finishIndex passes no duplicate callback to the
  // build.
  b->checkDuplicates = desc.field[desc.segments - 1] != 0;
  if (message(rb, DM_MSG_CREATING, b->final)) return false;
  if (isamcreate(b->temp, isKeyLength(&b->def), natGet32(cf->header, HDR_MAX_RECORDS)) < 0) return false;
  if (!mx_newzero(&b->handle, sizeof *b->handle)) return false;
  if (isopen(b->handle, b->temp, 0) || isBulkBegin(b->handle, planned)) {
    toWriteError(b);
    return false;
  }
  b->handle->fileNumber = cf->fileNumber;
  return true;
}

// Reads record r into the buffer; false (error cleared, logged) when it cannot be read.
bool readRecord(DM_FILE_T* cf, uint32_t r, bool* vldError) {
  // dmLoadRecord works on the selected table, so cf must have been selected before the scan
  // begins.
  cf->currentRecord = r;
  if (!dmLoadRecord()) return true;
  *vldError = errState.number == NATERR_VLD;
  // Clearing lets the scan go on past a bad record. An error still pending when this function
  // returns ends the scan.
  apiClearErrors();
  dmLogBad(cf, r, 0, *vldError ? DM_BAD_VLD : DM_BAD_DATA_FILE);
  return false;
}

bool inUse(const DM_FILE_T* cf) { return !dmRecordEmpty(cf, cf->recordBuffer); }

// Logs every duplicate pair, then returns nonzero only if duplicates count as errors. rb->index
// must already name the index being built, since the error text is taken from it.
int onDuplicate(void* context, uint32_t kept, uint32_t dropped) {
  auto* rb = static_cast<REBUILD_T*>(context);
  dmLogBad(rb->cf, kept, dropped, DM_BAD_DUPLICATE);
  if (rb->request->options & DM_OPT_DUPLICATE_IS_ERROR) {
    if (!natErrorPending()) apiPostError(IS_ERR_DUPLICATE, rb->builds[rb->index].final);
    return 1;
  }
  return 0;
}

int onSortStep(void*, int32_t percent) { return apiProgressStep(percent) != 0 || natErrorPending(); }

// Sorts and builds one index whose keys are all in its leaves.
bool finishIndex(REBUILD_T* rb, int i) {
  BUILD_T* b = &rb->builds[i];
  // Set before the build because onDuplicate receives only rb and finds the file name through this
  // number.
  rb->index = i;
  char t[16], scratch[NAT_PATH_SIZE + 2];
  text(t, sizeof t, i);
  if (message(rb, DM_MSG_INDEX, t)) return false;
  // The order is fixed: flush after the last key, then sort the leaves, then build the tree from
  // them.
  if (isBulkFlush(b->handle)) {
    toWriteError(b);
    return false;
  }
  text(t, sizeof t, rb->request->sortBufferKb);
  if (message(rb, DM_MSG_BUFFERING, t)) return false;
  if (apiProgressStart(rb->request->progress, 100, DM_MSG_PERCENT)) {
    apiPostError(DMERR_CANCELLED, nullptr);
    return false;
  }
  // One letter is added to the temporary name, as in "a.k01!s", which is why the buffer is larger
  // than a path.
  std::snprintf(scratch, sizeof scratch, "%ss", b->temp);
  int rc = isBulkSortLeaves(b->handle, static_cast<uint32_t>(rb->request->sortBufferKb), scratch, onSortStep, rb);
  // Done before the result is looked at, so a failed or cancelled sort leaves no scratch file
  // behind.
  if (platFileKind(scratch) == PLAT_KIND_FILE) platDeleteFile(scratch);
  if (rc || natErrorPending()) {
    toWriteError(b);
    return false;
  }
  uint32_t duplicates = 0;
  if (isBulkBuild(b->handle, b->checkDuplicates ? onDuplicate : nullptr, rb, &duplicates) || natErrorPending()) {
    toWriteError(b);
    return false;
  }
  if (duplicates) {
    char name[NAT_PATH_SIZE];
    dmRootPath(rb->cf, name);
    if (message(rb, DM_MSG_DUPLICATE, name, t)) return false;
  }
  return true;
}

// An empty index in place of the planned one (no record to index).
bool emptyIndex(REBUILD_T* rb, int i) {
  // The planned handle is dropped before the file is created again under the same temporary name;
  // install then renames it like a built one.
  BUILD_T* b = &rb->builds[i];
  isFreeIndex(&b->handle);
  return isamcreate(b->temp, isKeyLength(&b->def), natGet32(rb->cf->header, HDR_MAX_RECORDS)) >= 0;
}

// `counted` grows by one for each record in use and later becomes the header's used count.
bool scan(REBUILD_T* rb, uint32_t highest, uint32_t* counted) {
  DM_FILE_T* cf = rb->cf;
  const int32_t options = rb->request->options;
  const bool check = rb->full && !(options & DM_OPT_NO_CHECK);
  uint8_t key[IS_KEY_BUFFER];
  const uint32_t length = dmRecordLength(cf);
  for (uint32_t r = 1; r <= highest; ++r) {
    bool vld = false;
    const bool readable = readRecord(cf, r, &vld);
    if (natErrorPending()) return false;
    if (readable && (apiProgressStep(static_cast<int32_t>(r)) || natErrorPending())) {
      if (!natErrorPending()) apiPostError(DMERR_CANCELLED, nullptr);
      return false;
    }
    if (!readable || !inUse(cf)) {
      // A full rebuild had its chain head set to 0 beforehand, so these removals link the deleted
      // records anew. In an uncompressed chained table with records 3 and 7 empty, 3 stores link 0
      // and becomes head, then 7 stores link 3 and becomes head.
      if (rb->full && (dmReusesDeleted(cf) || !readable)) {
        cf->currentRecord = r;
        // For an item that could not be expanded the slot is overwritten without being read, so
        // the damaged item is not passed to freeItem.
        if (dmRemoveRecord(vld)) {
          apiClearErrors();
          apiPostError(DMERR_REBUILD_WRITE, cf->dataFile.name);
          return false;
        }
      }
      continue;
    }
    if (check) {
      uint8_t* kept = nullptr;
      // A copy is needed only when bad data is merely reported. Repair wants the scrubbed buffer,
      // and with bad data as an error the scan ends at the first bad record.
      const bool repair = options & (DM_OPT_REPAIR | DM_OPT_BAD_IS_ERROR);
      if (!repair && !mx_new(&kept, length)) return false;
      if (kept) std::memcpy(kept, cf->recordBuffer, length);
      const bool bad = dmScrubRecord(cf, r);
      if (kept) {
        // Reported only: the keys come from the record as it is stored.
        std::memcpy(cf->recordBuffer, kept, length);
        mx_free(&kept);
      }
      if (natErrorPending()) return false;
      if (bad && (options & DM_OPT_BAD_IS_ERROR)) {
        apiPostError(DMERR_BAD_DATA, cf->dataFile.name);
        return false;
      }
      // The repaired record is stored before its keys are built, so the keys match what is in the
      // file.
      if (bad && (options & DM_OPT_REPAIR)) {
        cf->currentRecord = r;
        cf->recordActive = true;
        if (dmPut(NAT_PUT_REWRITE)) {
          apiClearErrors();
          apiPostError(DMERR_REBUILD_WRITE, cf->dataFile.name);
          return false;
        }
      }
    }
    ++*counted;
    for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
      if (!rb->wanted[i]) continue;
      BUILD_T* b = &rb->builds[i];
      // Keeps bytes of the previous key out of any part isBuildKey does not fill.
      std::memset(key, 0, sizeof key);
      if (!isBuildKey(&b->def, cf->recordBuffer, length, r, key)) return false;
      if (isBulkAdd(b->handle, key, r)) {
        toWriteError(b);
        return false;
      }
    }
  }
  return true;
}

// Handles are freed before their files are deleted. Builds that never got a name are skipped, and
// indexes already renamed into place are not touched because their temporary file is gone.
void discard(REBUILD_T* rb) {
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    BUILD_T* b = &rb->builds[i];
    if (b->handle) isFreeIndex(&b->handle);
    if (rb->wanted[i] && b->temp[0] && platFileKind(b->temp) == PLAT_KIND_FILE) platDeleteFile(b->temp);
  }
}

// Puts every finished index in place of the old one and opens it.
bool install(REBUILD_T* rb) {
  char root[NAT_PATH_SIZE];
  dmRootPath(rb->cf, root);
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) {
    if (!rb->wanted[i]) continue;
    BUILD_T* b = &rb->builds[i];
    // The new file must be closed before the rename; if closing fails, the old index file stays in
    // place.
    if (isFreeIndex(&b->handle)) return false;
    if (platRenameFile(b->temp, b->final) != 0) {
      apiPostError(DMERR_REBUILD_WRITE, b->final);
      return false;
    }
    // Fills the isfiles slot that startIndex emptied.
    if (dmOpenIndex(rb->cf, root, i, IS_MAX_LEVELS)) return false;
  }
  return true;
}

}  // namespace

bool dmRebuildIndexes(int32_t file, const DM_REBUILD_T* request) {
  if (natErrorPending()) return true;
  DM_FILE_T* cf = dmFileFor(file);
  if (!cf) {
    apiPostError(NATERR_FILE_NOT_OPEN, nullptr);
    return true;
  }
  if (request->sortBufferKb < DM_SORT_BUFFER_MIN_KB) {
    apiPostError(NATERR_OUT_OF_MEMORY, nullptr);
    return true;
  }
  REBUILD_T rb{};
  rb.cf = cf;
  rb.request = request;
  if (!requests(&rb)) return true;
  bool anyIndex = false;
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES); ++i) anyIndex |= rb.wanted[i];
  if (!rb.full && !anyIndex) return false;

  // No path returns between here and the end, so the dmUnforceFile and dmCloseBadLog calls there
  // run on success and failure alike.
  dmSyncIndexEnv();
  dmForceFile(cf);
  // dmLoadRecord, dmPut and dmRemoveRecord take their table from the selection, not from a
  // parameter.
  dmSelect(file, 0);
  dmRefreshCounters(cf);
  // Planned from the highest record number: the records-in-use counter may
  // be stale after a crash, and the scan never yields more keys than records.
  uint32_t highest = dmHighest(cf);
  if (!dmIsCompressed(cf)) {
    int32_t present = dmRecordCountFromSize(cf);
    // The header may claim more records than the file holds. With 120 in the header and room for
    // 100, the scan stops at 100, and a full rebuild also lowers the header value.
    if (present >= 0 && static_cast<uint32_t>(present) < highest) {
      if (rb.full) {
        char name[NAT_PATH_SIZE], was[16], now[16];
        dmRootPath(cf, name);
        text(was, sizeof was, highest);
        text(now, sizeof now, present);
        message(&rb, DM_MSG_ALLOCATION, name, was, now);
        if (!natErrorPending()) natPut32(cf->header, HDR_HIGHEST, static_cast<uint32_t>(present));
      }
      highest = static_cast<uint32_t>(present);
    }
  }
  bool ok = !natErrorPending();
  for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES) && ok; ++i)
    if (rb.wanted[i]) ok = startIndex(&rb, i, highest);

  uint32_t counted = 0;
  if (ok) {
    cf->currentRecord = 0;
    // The old chain is dropped because the scan builds a new one; keeping the head would tie stale
    // links into it.
    if (rb.full && dmReusesDeleted(cf)) natPut32(cf->header, HDR_CHAIN, 0);
    char name[NAT_PATH_SIZE], t[16];
    dmRootPath(cf, name);
    text(t, sizeof t, highest);
    ok = highest == 0 ? !message(&rb, DM_MSG_EMPTY, name) : !message(&rb, DM_MSG_READING, t);
    if (ok && apiProgressStart(request->progress, static_cast<int32_t>(highest), DM_MSG_RECORDS_READ)) {
      apiPostError(DMERR_CANCELLED, nullptr);
      ok = false;
    }
    if (ok) ok = scan(&rb, highest, &counted);
  }
  // Without keys there is nothing to sort, so the planned files are replaced by empty ones.
  if (ok && counted == 0) {
    if (highest != 0) ok = !message(&rb, DM_MSG_NO_ACTIVE);
    for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES) && ok; ++i)
      if (rb.wanted[i]) ok = emptyIndex(&rb, i);
  } else {
    for (int i = 1; i <= static_cast<int>(NAT_MAX_INDEXES) && ok; ++i)
      if (rb.wanted[i]) ok = finishIndex(&rb, i);
  }
  if (ok) ok = install(&rb) && !natErrorPending();
  if (!ok) discard(&rb);
  if (ok && rb.full) {
    // The scan's count replaces a used counter that may have been wrong, and goes to disk only
    // after the indexes are in place.
    natPut32(cf->header, HDR_USED, counted);
    ok = !dmWriteCounters(cf);
  }
  dmUnforceFile();
  // The scan went through the table's own record buffer, so no current record is left to the
  // caller.
  cf->currentRecord = 0;
  cf->recordActive = false;
  dmCloseBadLog();
  return !ok || natErrorPending();
}
