// Header integrity of native files: the state of a data file's checksums and
// the repair that takes the header copy, recounts the records and rebuilds
// every index.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "btree.h"
#include "builtin.h"
#include "dbapi.h"
#include "dbops.h"
#include "dbstubs.h"
#include "fileio.h"
#include "mxerror.h"
#include "natops.h"

namespace {

enum : uint16_t { ERR_CANNOT_OPEN = 4265, ERR_CANNOT_CHECK = 4266, ERR_COPY_READ = 4116, ERR_BAD_COPY = 4149 };
enum : int32_t { REPAIR_FILE = 251, OPEN_EXCLUSIVE = 1, FIRST_READ = 128 };

// Only a true result leaves a file for the caller to close; on failure the error is posted here
// with the full path.
bool openNamed(FIO_FILE_T* f, const char* name, const char* ext) {
  char path[NAT_PATH_SIZE];
  natCompanionName(name, ext, path);
  fioInitRecord(f, path);
  uint8_t err = FIO_OK;
  fioOpen(f, path, &err);
  if (err != FIO_OK) apiPostError(ERR_CANNOT_OPEN, path);
  return err == FIO_OK;
}

// A short read counts as a failure, so a file that ends too early is never taken for a complete
// header.
bool readWhole(FIO_FILE_T* f, void* buffer, uint32_t count) {
  uint8_t err = FIO_OK;
  return fioReadAt(f, buffer, &err, count, 0) == static_cast<int32_t>(count) && err == FIO_OK;
}

// The close result is dropped so that it cannot replace an error already found.
void closeQuietly(FIO_FILE_T* f) {
  uint8_t err = FIO_OK;
  fioClose(f, &err);
}

// A file number the program does not use: 251 unless that one is open.
int32_t repairFileNumber() {
  if (!natRecordFor(REPAIR_FILE)) return REPAIR_FILE;
  // A number must be free in both lookups. If none is, the 0 returned makes natRepairFile leave
  // before the rebuild.
  for (int32_t n = 4095; n > 0; --n)
    if (!natRecordFor(n) && !dmFileFor(n)) return n;
  return 0;
}

// Clears split markers that a stopped process left in the table's indexes.
void clearSplitMarks(const char* name) {
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    char index[NAT_PATH_SIZE];
    natIndexFileName(name, i, index);
    // Index numbers may have gaps, so a missing file does not end the search.
    if (!fioFindFile(index)) continue;
    // An error in one index is cleared so that it does not stop the others or the repair.
    if (isClearSplitMark(index) < 0) apiClearErrors();
  }
}

}  // namespace

int32_t natCheckIntegrity(const char* name) {
  FIO_FILE_T f;
  if (!openNamed(&f, name, ".dat")) return NAT_INTEGRITY_UNREADABLE;
  uint8_t raw[NAT_HEADER_SIZE];
  int32_t state = NAT_INTEGRITY_UNREADABLE;
  // The version is judged from the first 128 bytes alone. An old-version file shorter than a full
  // header is thus reported as not checked rather than unreadable.
  if (readWhole(&f, raw, FIRST_READ)) {
    if (raw[HDR_VERSION] == NAT_VERSION_OLD) state = NAT_INTEGRITY_NOT_CHECKED;
    else if (!readWhole(&f, raw, NAT_HEADER_SIZE)) state = NAT_INTEGRITY_UNREADABLE;
    else if (raw[HDR_INTEGRITY] != NAT_INTEGRITY_ON) state = NAT_INTEGRITY_NOT_CHECKED;
    else state = dmHeaderCheckState(raw);
  }
  closeQuietly(&f);
  return state;
}

// Builds a header in memory from the .hdr copy, corrects its counters from the data file and
// writes it back. The file is then reopened by name and sorted to rebuild the indexes. Each step
// runs only while no error is pending, so a bad copy never reaches the data file.
void natRepairFile(const char* name, bool noRebuild, int32_t options, DB_PROGRESS_T progress) {
  if (errState.pending) return;
  const int32_t state = natCheckIntegrity(name);
  if (state == NAT_INTEGRITY_UNREADABLE) {
    // The check may have left its own open error, which is replaced here by one that names the
    // table.
    apiClearErrors();
    apiPostError(ERR_CANNOT_CHECK, name);
    return;
  }
  // Placed before the early return, so split markers are cleared even when the header needs no
  // repair.
  clearSplitMarks(name);
  if (state == 0 || state == NAT_INTEGRITY_NOT_CHECKED) return;
  DM_FILE_T* cf = dmNewFile();
  if (!cf) return;
  bool opened = openNamed(&cf->dataFile, name, ".dat");
  FIO_FILE_T copy;
  if (opened && openNamed(&copy, name, ".hdr")) {
    uint8_t raw[NAT_HEADER_SIZE];
    if (!readWhole(&copy, raw, NAT_HEADER_SIZE)) {
      apiPostError(ERR_COPY_READ, copy.name);
    } else if (LocalReadDATHeader(&copy, cf->header)) {
      apiClearErrors();
      apiPostError(ERR_BAD_COPY, copy.name);
    }
    closeQuietly(&copy);
  }
  // States with bit 0 set have their records recounted: state 1 rewrites only the counters, a
  // higher odd state the whole header. State 2 keeps the data file's counters and takes the rest
  // from the copy.
  if (!errState.pending && (state & 1)) {
    const int32_t count = dmRecordCountFromSize(cf);
    if (count < 0) {
      apiPostError(ERR_COPY_READ, cf->dataFile.name);
    } else {
      // The count comes from the file size. Highest and used both take it and the chain is
      // emptied, so every record position counts as used.
      natPut32(cf->header, HDR_HIGHEST, static_cast<uint32_t>(count));
      natPut32(cf->header, HDR_USED, static_cast<uint32_t>(count));
      natPut32(cf->header, HDR_CHAIN, 0);
      // The maximum is raised when the count exceeds it but never lowered.
      if (natGet32(cf->header, HDR_MAX_RECORDS) < static_cast<uint32_t>(count))
        natPut32(cf->header, HDR_MAX_RECORDS, static_cast<uint32_t>(count));
      if (state == 1) dmWriteCounters(cf);
      else dmWriteHeader(cf);
    }
  } else if (!errState.pending && state == 2) {
    // The counters as the data file holds them, under the copy's header.
    uint8_t counters[NAT_COUNTERS_SIZE];
    if (!readWhole(&cf->dataFile, counters, NAT_COUNTERS_SIZE)) {
      apiPostError(ERR_COPY_READ, cf->dataFile.name);
    } else {
      const bool big = cf->header[HDR_BYTE_ORDER] != NAT_LITTLE_ENDIAN;
      for (uint32_t at = 0; at < NAT_COUNTERS_CHECKED; at += 4) {
        uint32_t v = natGet32(counters, at);
        // Words from a file not marked little-endian are swapped before they go into the in-memory
        // header.
        if (big) v = __builtin_bswap32(v);
        natPut32(cf->header, at, v);
      }
      dmWriteHeader(cf);
    }
  }
  // Closed here because the exclusive Open below needs the data file to itself.
  if (opened) closeQuietly(&cf->dataFile);
  dmFreeFile(cf);
  if (noRebuild || errState.pending) return;
  int32_t file = repairFileNumber();
  if (!file) return;
  Open(name, OPEN_EXCLUSIVE, &file);
  if (errState.pending) return;
  Sort(file, "", options, progress);
  // The sort error is saved because Close runs with a cleared error state. Posting it again
  // afterwards lets the caller see the sort's failure rather than one from Close.
  const int16_t failed = errState.pending ? errState.number : 0;
  char text[ERR_EXTRA_SIZE + 1];
  std::snprintf(text, sizeof text, "%s", errState.extra);
  apiClearErrors();
  Close(file);
  if (failed) {
    apiClearErrors();
    apiPostError(static_cast<uint16_t>(failed), text);
  }
}
