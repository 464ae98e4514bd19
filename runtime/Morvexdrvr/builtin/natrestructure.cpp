// The restructure of an open native table whose records must be converted
// or whose indexes must be rebuilt, and the header-only changes that switch
// compression on or off for a table without records in use.
//
// A conversion builds the new files under temporary names (".da!", ".vl!",
// ".hd!", the new ".tag" and the rebuilt index files), beside the table or in
// a given directory, while the old files stay untouched; the temporaries then
// replace the table's files in one step (dmReplaceFiles, the data file last),
// so a failure, a cancel or a stopped process leaves the table as it was or
// as it is meant to be. Record numbers are kept: a record that is not in use
// stays deleted in the new file. Indexes rebuilt for records that stay as
// they are go the same way, the new header reaching the data file as a step
// of the rename list.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "btree.h"
#include "builtin.h"
#include "dbstruct.h"
#include "mxerror.h"
#include "mxheap.h"
#include "natcompress.h"
#include "natops.h"
#include "natrebuild.h"
#include "natrestruct.h"

namespace {
enum : int32_t {
  FLAG_CONVERT = 1, FLAG_NEW_TABLE = 2, FLAG_NO_REBUILD = 8,
  MSG_COPYING = 3, MSG_DELETE_FAILED = 4, MSG_TAG_FAILED = 5,
};
enum : uint8_t {
  COMPRESSION_NONE = 0, COMPRESSION_STANDARD = 2, COMPRESSION_CUSTOM = 3,
  MODE_FROZEN = NAT_MODE_NO_REREAD | NAT_MODE_NO_LOCKS | NAT_MODE_NO_CHANGE | NAT_MODE_NO_DELETE | NAT_MODE_NO_NEW,
};
enum : uint16_t { ERR_TEMP_CREATE = 4254, ERR_CANCELLED = 4121 };

struct CONVERSION_T {
  NATIVE_FILE_RECORD_T* open;
  DM_FILE_T* of;               // the open table
  DM_FILE_T* cf;               // its new structure, writing the temporaries
  const NAT_STRUCTURE_CHANGE_T* change;
  int32_t flags;
  DB_PROGRESS_T progress;
  char root[NAT_PATH_SIZE];    // the table's files, without extension
  char temp[NAT_PATH_SIZE];    // the temporaries' root (in the given directory)
  char da[NAT_PATH_SIZE], vl[NAT_PATH_SIZE], hd[NAT_PATH_SIZE], tagRoot[NAT_PATH_SIZE], tag[NAT_PATH_SIZE];
  uint16_t built;              // index temporaries written
  uint32_t lost, unreadable, duplicates;
  NAT_REPLACE_T set;
};

bool pending() { return errState.pending != 0; }

void deleteQuietly(const char* name) {
  uint8_t err;
  if (fioFindFile(name)) fioDelete(name, &err);
}

void deleteWithMessage(const char* name, DB_PROGRESS_T progress) {
  if (!fioFindFile(name)) return;
  uint8_t err = FIO_OK;
  fioDelete(name, &err);
  if (err != FIO_OK) natStatusMessage(progress, MSG_DELETE_FAILED, name);
}

void indexTemp(const char* root, uint32_t i, char* out) {
  natIndexFileName(root, i, out);
  size_t n = std::strlen(out);
  if (n + 1 < NAT_PATH_SIZE) {
    out[n] = '!';
    out[n + 1] = 0;
  }
}

// The temporaries' root: the table's base name in `directory`, else the root.
void tempRootFor(const char* root, const char* directory, char* out) {
  if (!directory || !directory[0]) {
    std::snprintf(out, NAT_PATH_SIZE, "%s", root);
    return;
  }
  const char* base = root;
  for (const char* p = root; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  size_t n = std::strlen(directory);
  bool sep = directory[n - 1] == '\\' || directory[n - 1] == '/' || directory[n - 1] == ':';
  std::string joined = std::string(directory) + (sep ? "" : "\\") + base;
  std::snprintf(out, NAT_PATH_SIZE, "%s", joined.c_str());
}

bool createFile(FIO_FILE_T* f, const char* name) {
  fioInitRecord(f, name);
  uint8_t err = FIO_OK;
  if (fioCreate(f, name, &err) == FIO_OK) return false;
  apiPostError(ERR_TEMP_CREATE, name);
  return true;
}

void closeFile(FIO_FILE_T* f) {
  uint8_t err;
  fioCommit(f);
  fioClose(f, &err);
}

// Reads record r of the open table; false for a record not in use. Error 8
// (an item that cannot be read) is taken back and counted.
bool readOld(CONVERSION_T* c, uint32_t r) {
  dmUnforceFile();
  if (dmSelect(c->of->fileNumber, 0)) return false;
  c->of->currentRecord = r;
  if (dmLoadRecord()) {
    if (errState.number == NATERR_VLD) {
      apiClearErrors();
      ++c->unreadable;
    }
    return false;
  }
  return dmRecordStatus(c->of->fileNumber) >= NAT_STATUS_SAVED_COPY;
}

void selectNew(CONVERSION_T* c, uint32_t r) {
  dmForceFile(c->cf);
  dmSelect(c->cf->fileNumber, 0);
  c->cf->currentRecord = r;
}

// The compression table of a new custom-compressed file (owned by cf).
bool customTable(CONVERSION_T* c, uint8_t* table) {
  const DM_FILE_T* of = c->of;
  if (of->header[HDR_COMPRESSION] == COMPRESSION_CUSTOM && of->huffmanTable && !(c->flags & FLAG_NEW_TABLE)) {
    std::memcpy(table, of->huffmanTable, HUF_TABLE_SIZE);
    return false;
  }
  if (natGet32(of->header, HDR_USED) < DM_SMALL_TABLE_RECORDS) {
    std::memcpy(table, dmStandardTable, HUF_TABLE_SIZE);
    return false;
  }
  dmTableBegin(table);
  uint32_t unreadable = c->unreadable;  // counted once, by the copy
  for (uint32_t r = 1; r <= dmHighest(of) && !pending(); ++r)
    if (readOld(c, r)) dmTableCount(of->recordBuffer, dmRecordLength(of));
  c->unreadable = unreadable;
  dmUnforceFile();
  if (pending()) {
    dmTableEnd();
    return true;
  }
  return dmTableEnd() == nullptr;
}

// Steps up to the complete new data: temporaries, table, records, header.
bool buildData(CONVERSION_T* c) {
  DM_FILE_T* cf = c->cf;
  uint32_t length = dmRecordLength(cf);
  if (createFile(&cf->dataFile, c->da)) return true;
  if (dmIsCompressed(cf)) {
    if (createFile(&cf->vldFile, c->vl)) return true;
    cf->vldOpen = true;
    if (vldInit(&cf->vldFile)) return true;
    if (cf->header[HDR_COMPRESSION] == COMPRESSION_STANDARD) cf->huffmanTable = dmStandardTable;
    if (cf->header[HDR_COMPRESSION] == COMPRESSION_CUSTOM) {
      uint8_t* table = nullptr;
      if (!mx_new(&table, HUF_TABLE_SIZE)) return true;
      cf->huffmanTable = table;
      if (customTable(c, table) || dmStoreTable(cf, &cf->vldFile, table)) return true;
    }
  }
  uint32_t highest = dmHighest(c->of);
  natPut32(cf->header, HDR_HIGHEST, highest);
  natPut32(cf->header, HDR_CHAIN, 0);
  natPut32(cf->header, HDR_USED, 0);
  if (dmWriteHeaderPlain(cf)) return true;
  uint8_t* zero = nullptr;
  if (!mx_newzero(&zero, length)) return true;
  uint8_t err = FIO_OK;
  isHeldWriteAt(&cf->dataFile, zero, &err, length, static_cast<int64_t>(NAT_BLOCK_SIZE) * cf->header[HDR_BLOCKS]);
  mx_free(&zero);
  if (err != FIO_OK) {
    apiPostError(NATERR_CREATE_WRITE, c->da);
    return true;
  }
  if (natStatusMessage(c->progress, MSG_COPYING, nullptr) ||
      apiProgressStart(c->progress, static_cast<int32_t>(highest), MSG_RECORDS_COPIED)) {
    apiPostError(ERR_CANCELLED, nullptr);
    return true;
  }
  uint32_t used = 0;
  for (uint32_t r = 1; r <= highest; ++r) {
    bool inUse = readOld(c, r);
    if (pending()) break;
    if (inUse) c->lost += natConvertRecord(c->of, cf, c->open->oldNumbers);
    selectNew(c, r);
    if (inUse) {
      dmPut(NAT_PUT_FRESH);
      ++used;
    } else {
      dmRemoveRecord(true);
    }
    dmUnforceFile();
    if (pending()) break;
    apiProgressStep(static_cast<int32_t>(r));
    if (pending()) break;
  }
  dmUnforceFile();
  if (pending()) return true;
  natPut32(cf->header, HDR_USED, used);
  cf->currentRecord = 0;
  cf->recordActive = false;
  if (dmWriteHeaderPlain(cf)) return true;
  if (dmHasIntegrity(cf)) {
    uint8_t image[NAT_HEADER_SIZE];
    uint32_t n = dmEncodeHeader(cf, image);
    FIO_FILE_T copy;
    if (createFile(&copy, c->hd)) return true;
    fioWriteAt(&copy, image, &err, n, 0);
    closeFile(&copy);
    if (err != FIO_OK) {
      apiPostError(NATERR_HDR_WRITE, c->hd);
      return true;
    }
  }
  return false;
}

// Rebuilds the marked indexes of `t` into temporaries and adds their renames.
bool buildIndexes(CONVERSION_T* c, DM_FILE_T* t, uint16_t mask) {
  if (c->flags & FLAG_NO_REBUILD) return false;
  dmCloseIndexes(t);
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    if (!(mask >> (i - 1) & 1) || !dmIndexKeyLength(t, i)) continue;
    char name[NAT_PATH_SIZE], final[NAT_PATH_SIZE];
    indexTemp(c->temp, i, name);
    c->built |= static_cast<uint16_t>(1u << (i - 1));
    if (dmRebuildIndexFile(t, static_cast<int>(i), name, &c->duplicates, &c->unreadable)) return true;
    natIndexFileName(c->root, i, final);
    dmReplaceAdd(&c->set, name, final);
  }
  return false;
}

void removeTemporaries(CONVERSION_T* c) {
  DM_FILE_T* cf = c->cf;
  uint8_t err;
  isReleaseFile(&cf->dataFile);
  fioClose(&cf->dataFile, &err);
  if (cf->vldOpen) isReleaseFile(&cf->vldFile);
  if (cf->vldOpen) fioClose(&cf->vldFile, &err);
  cf->vldOpen = false;
  for (const char* name : {c->da, c->vl, c->hd, c->tag}) deleteQuietly(name);
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    if (!(c->built >> (i - 1) & 1)) continue;
    char name[NAT_PATH_SIZE];
    indexTemp(c->temp, i, name);
    deleteQuietly(name);
  }
  for (uint32_t s = 0; s < c->set.count; ++s)
    if (c->set.step[s].from[0]) deleteQuietly(c->set.step[s].from);
}

// Temporaries made in another directory are copied beside the table first,
// so that every replacement is a rename within one directory.
bool moveBeside(CONVERSION_T* c) {
  if (std::strcmp(c->temp, c->root) == 0) return false;
  for (uint32_t s = 0; s < c->set.count; ++s) {
    char* from = c->set.step[s].from;
    if (!from[0]) continue;
    char beside[NAT_PATH_SIZE];
    std::snprintf(beside, sizeof beside, "%s%s", c->root, from + std::strlen(c->temp));
    if (dmCopyFile(from, beside)) {
      deleteQuietly(beside);
      return true;
    }
    deleteQuietly(from);
    std::snprintf(from, NAT_PATH_SIZE, "%s", beside);
  }
  return false;
}

void warnCounts(const CONVERSION_T* c) {
  char text[API_ERROR_TEXT_SIZE];
  if (c->lost) {
    std::snprintf(text, sizeof text, "%u values could not be converted", c->lost);
    natRestructureWarning(c->progress, text);
  }
  if (c->unreadable) {
    std::snprintf(text, sizeof text, "%u records could not be read", c->unreadable);
    natRestructureWarning(c->progress, text);
  }
  if (c->duplicates) {
    std::snprintf(text, sizeof text, "%u duplicate keys left out of the indexes", c->duplicates);
    natRestructureWarning(c->progress, text);
  }
}

void fullConversion(CONVERSION_T* c) {
  DM_FILE_T* of = c->of;
  DM_FILE_T* cf = c->cf;
  if (!mx_newzero(&cf->recordBuffer, dmRecordLength(cf))) return;
  of->header[HDR_MODE] |= MODE_FROZEN;
  bool failed = buildData(c);
  // A record that could not be read is gone from the new file: every index
  // loses its key.
  uint16_t rebuild = c->change->rebuild;
  if (c->unreadable)
    for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i)
      if (dmIndexKeyLength(cf, i)) rebuild |= static_cast<uint16_t>(1u << (i - 1));
  if (!failed) failed = buildIndexes(c, cf, rebuild);
  if (!failed && dmWriteTag(cf, c->tagRoot) != 0) {
    char name[NAT_PATH_SIZE];
    natCompanionName(c->root, ".tag", name);
    natStatusMessage(c->progress, MSG_TAG_FAILED, name);
    c->tag[0] = 0;
  }
  if (failed) {
    removeTemporaries(c);
    return;
  }
  uint8_t err;
  closeFile(&cf->dataFile);
  if (cf->vldOpen) closeFile(&cf->vldFile);
  cf->vldOpen = false;
  if (of->headerLocked) dmUnlockHeader(of);
  char oldVld[NAT_PATH_SIZE], name[NAT_PATH_SIZE];
  natCompanionName(c->root, ".vld", oldVld);
  if (of->vldOpen) std::snprintf(oldVld, sizeof oldVld, "%s", of->vldFile.name);
  dmCloseIndexes(of);
  isReleaseFile(&of->dataFile);
  fioClose(&of->dataFile, &err);
  if (of->vldOpen) isReleaseFile(&of->vldFile);
  if (of->vldOpen) fioClose(&of->vldFile, &err);
  of->vldOpen = false;
  if (dmIsCompressed(cf)) dmReplaceAdd(&c->set, c->vl, oldVld);
  if (dmHasIntegrity(cf)) {
    natCompanionName(c->root, ".hdr", name);
    dmReplaceAdd(&c->set, c->hd, name);
  }
  if (c->tag[0]) {
    natCompanionName(c->root, ".tag", name);
    dmReplaceAdd(&c->set, c->tag, name);
  }
  natCompanionName(c->root, ".dat", name);
  dmReplaceAdd(&c->set, c->da, name);
  uint32_t firstDelete = c->set.count;
  if (dmIsCompressed(of) && !dmIsCompressed(cf)) dmReplaceAdd(&c->set, nullptr, oldVld);
  if (dmHasIntegrity(of) && !dmHasIntegrity(cf)) {
    natCompanionName(c->root, ".hdr", name);
    dmReplaceAdd(&c->set, nullptr, name);
  }
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    if (!(c->change->deleted >> (i - 1) & 1)) continue;
    natIndexFileName(c->root, i, name);
    dmReplaceAdd(&c->set, nullptr, name);
  }
  int replaced = moveBeside(c) ? NAT_NOT_REPLACED : dmReplaceFiles(c->root, &c->set);
  if (replaced == NAT_NOT_REPLACED) removeTemporaries(c);
  if (replaced != NAT_REPLACED) return;
  for (uint32_t s = firstDelete; s < c->set.count; ++s)
    if (fioFindFile(c->set.step[s].to)) natStatusMessage(c->progress, MSG_DELETE_FAILED, c->set.step[s].to);
  warnCounts(c);
}

// Compression switched on or off, or changed, for a table without records
// in use: a new empty ".vld" file (with its own table for custom
// compression), or the old one deleted.
bool switchCompression(CONVERSION_T* c) {
  DM_FILE_T* of = c->of;
  DM_FILE_T* cf = c->cf;
  if (of->header[HDR_COMPRESSION] == cf->header[HDR_COMPRESSION]) return false;
  char name[NAT_PATH_SIZE];
  natCompanionName(c->root, ".vld", name);
  if (of->vldOpen) {
    std::snprintf(name, sizeof name, "%s", of->vldFile.name);
    uint8_t err;
    isReleaseFile(&of->vldFile);
    fioClose(&of->vldFile, &err);
    of->vldOpen = false;
  }
  if (cf->header[HDR_COMPRESSION] == COMPRESSION_NONE) {
    deleteWithMessage(name, c->progress);
    return false;
  }
  FIO_FILE_T store;
  if (createFile(&store, name)) return true;
  bool failed = vldInit(&store) ||
                (cf->header[HDR_COMPRESSION] == COMPRESSION_CUSTOM && dmStoreTable(cf, &store, dmStandardTable));
  closeFile(&store);
  return failed;
}

// The open table takes the new header in memory (its counters kept, but for
// the maximum number of records); `saved` receives what it had.
struct TAKEN_HEADER_T {
  uint8_t header[NAT_HEADER_SIZE];
  char* names;
};
bool takeHeader(CONVERSION_T* c, TAKEN_HEADER_T* saved) {
  DM_FILE_T* of = c->of;
  DM_FILE_T* cf = c->cf;
  uint32_t count = dmFieldCount(cf);
  char* names = nullptr;
  if (count && !mx_newzero(reinterpret_cast<void**>(&names), NAT_FIELD_NAME_SIZE * count)) return true;
  if (count) std::memcpy(names, cf->fieldNames, NAT_FIELD_NAME_SIZE * count);
  std::memcpy(saved->header, of->header, NAT_HEADER_SIZE);
  saved->names = of->fieldNames;
  std::memcpy(of->header, cf->header, NAT_HEADER_SIZE);
  std::memcpy(of->header, saved->header, HDR_MAX_RECORDS);
  of->fieldNames = names;
  return false;
}
void giveBackHeader(CONVERSION_T* c, TAKEN_HEADER_T* saved) {
  std::memcpy(c->of->header, saved->header, NAT_HEADER_SIZE);
  mx_free(&c->of->fieldNames);
  c->of->fieldNames = saved->names;
}

bool writeImage(const char* name, const uint8_t* image, uint32_t length, uint16_t error) {
  FIO_FILE_T f;
  if (createFile(&f, name)) return true;
  uint8_t err = FIO_OK;
  fioWriteAt(&f, image, &err, length, 0);
  closeFile(&f);
  if (err == FIO_OK) return false;
  apiPostError(error, name);
  return true;
}

// Indexes rebuilt for a table whose records stay as they are. The new
// indexes, ".tag", ".hdr" and the header image are built under temporary
// names while the table's files stay untouched; the header then goes into
// the data file and the rest into place through the rename list, so a stop
// or a failure leaves the old table or the new one, never a mix.
void indexChange(CONVERSION_T* c) {
  DM_FILE_T* of = c->of;
  // Beside the table: renames stay within one directory.
  tempRootFor(c->root, nullptr, c->temp);
  natCompanionName(c->temp, ".da!", c->da);
  natCompanionName(c->temp, ".vl!", c->vl);
  natCompanionName(c->temp, ".hd!", c->hd);
  natCompanionName(c->temp, ".tg!", c->tagRoot);
  natCompanionName(c->tagRoot, ".tag", c->tag);
  TAKEN_HEADER_T saved;
  if (takeHeader(c, &saved)) return;
  char name[NAT_PATH_SIZE], image[NAT_PATH_SIZE];
  natCompanionName(c->temp, ".dh!", image);
  bool integrityDropped = dmHasIntegrity(of) == false && saved.header[HDR_INTEGRITY] == NAT_INTEGRITY_ON;
  bool failed = buildIndexes(c, of, c->change->rebuild);
  if (!failed) {
    if (of->header[HDR_VERSION] != NAT_VERSION_OLD) of->header[HDR_VERSION] = of->header[HDR_REVISION];
    uint8_t bytes[NAT_HEADER_SIZE];
    uint32_t length = dmEncodeHeader(of, bytes);
    failed = writeImage(image, bytes, length, NATERR_CREATE_WRITE) ||
             (dmHasIntegrity(of) && length == NAT_HEADER_SIZE && writeImage(c->hd, bytes, length, NATERR_HDR_WRITE));
  }
  if (!failed && dmWriteTag(of, c->tagRoot) != 0) {
    natCompanionName(c->root, ".tag", name);
    natStatusMessage(c->progress, MSG_TAG_FAILED, name);
    c->tag[0] = 0;
  }
  if (failed) {
    // The error stays pending; the table is the old one, in memory too.
    removeTemporaries(c);
    deleteQuietly(image);
    giveBackHeader(c, &saved);
    return;
  }
  mx_free(&saved.names);
  uint8_t err;
  if (of->headerLocked) dmUnlockHeader(of);
  dmCloseIndexes(of);
  isReleaseFile(&of->dataFile);
  fioClose(&of->dataFile, &err);
  if (of->vldOpen) isReleaseFile(&of->vldFile);
  if (of->vldOpen) fioClose(&of->vldFile, &err);
  of->vldOpen = false;
  if (dmHasIntegrity(of)) {
    natCompanionName(c->root, ".hdr", name);
    dmReplaceAdd(&c->set, c->hd, name);
  }
  if (c->tag[0]) {
    natCompanionName(c->root, ".tag", name);
    dmReplaceAdd(&c->set, c->tag, name);
  }
  natCompanionName(c->root, ".dat", name);
  dmReplaceAddHeader(&c->set, image, name);
  dmReplaceAdd(&c->set, nullptr, image);
  uint32_t firstDelete = c->set.count;
  if (integrityDropped) {
    natCompanionName(c->root, ".hdr", name);
    dmReplaceAdd(&c->set, nullptr, name);
  }
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    if (!(c->change->deleted >> (i - 1) & 1)) continue;
    natIndexFileName(c->root, i, name);
    dmReplaceAdd(&c->set, nullptr, name);
  }
  int replaced = dmReplaceFiles(c->root, &c->set);
  if (replaced == NAT_NOT_REPLACED) {
    removeTemporaries(c);
    deleteQuietly(image);
  }
  if (replaced != NAT_REPLACED) return;
  for (uint32_t s = firstDelete; s < c->set.count; ++s)
    if (fioFindFile(c->set.step[s].to)) natStatusMessage(c->progress, MSG_DELETE_FAILED, c->set.step[s].to);
  warnCounts(c);
}

void headerChange(CONVERSION_T* c) {
  if (switchCompression(c)) return;
  bool keepsLayout = dmRecordLength(c->of) == dmRecordLength(c->cf) &&
                     c->of->header[HDR_BLOCKS] == c->cf->header[HDR_BLOCKS] &&
                     c->of->header[HDR_COMPRESSION] == c->cf->header[HDR_COMPRESSION];
  if (natGet32(c->of->header, HDR_USED) == 0 || !c->change->rebuild) natWriteHeaderOnly(c->open, c->change, c->progress);
  else if (!keepsLayout) fullConversion(c);
  else indexChange(c);
}
}  // namespace

void natRestructure(NATIVE_FILE_RECORD_T* open, const NAT_STRUCTURE_CHANGE_T* change, int32_t flags,
                    const char* directory, DB_PROGRESS_T progress) {
  if (pending()) return;
  CONVERSION_T* c = nullptr;
  if (!mx_newzero(&c, sizeof *c)) return;
  c->open = open;
  c->of = open->cfile;
  c->cf = open->restructure->cfile;
  c->change = change;
  c->flags = flags;
  c->progress = progress;
  dmRootPath(c->of, c->root);
  tempRootFor(c->root, directory, c->temp);
  natCompanionName(c->temp, ".da!", c->da);
  natCompanionName(c->temp, ".vl!", c->vl);
  natCompanionName(c->temp, ".hd!", c->hd);
  natCompanionName(c->temp, ".tg!", c->tagRoot);
  natCompanionName(c->tagRoot, ".tag", c->tag);
  bool newTable = c->cf->header[HDR_COMPRESSION] == COMPRESSION_CUSTOM && (flags & FLAG_NEW_TABLE);
  if (change->convert || (flags & FLAG_CONVERT) || newTable) fullConversion(c);
  else headerChange(c);
  mx_free(&c);
}
