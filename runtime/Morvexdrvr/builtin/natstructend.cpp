// Writing a structure: a new structure becomes a new table; the structure
// of an open file is written over it. A change that leaves every stored
// record and every index key as it was (names, relations, header settings,
// removed indexes, any index of a table without records in use) rewrites
// only the header, the ".tag" file and the changed index files here; any
// other change goes to the restructure, which converts the records and
// rebuilds the indexes. The file is closed afterwards in every case.
#include <cstdio>
#include <cstring>

#include "btree.h"
#include "builtin.h"
#include "natrestruct.h"
#include "natops.h"
#include "dbstruct.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxheap.h"
#include "sysnwtts.h"

namespace {
enum : int32_t {
  FLAG_CONVERT = 1, FLAG_NEW_TABLE = 2,
  COMPRESSION_CUSTOM = 3,
  MSG_DELETE_FAILED = 4, MSG_TAG_FAILED = 5,
};

struct END_STATE_T {
  char warning[API_ERROR_TEXT_SIZE];  // the last file that could not be deleted or written
};
END_STATE_T endState;

void postNoRecord(int32_t file) {
  char context[API_CONTEXT_SIZE];
  apiPostError(NATERR_FILE_NOT_OPEN, dmErrorContext(context, "Structure_End", file));
}

void deleteFile(const char* name, DB_PROGRESS_T progress) {
  if (!fioFindFile(name)) return;
  uint8_t err = FIO_OK;
  fioDelete(name, &err);
  if (err != FIO_OK) natStatusMessage(progress, MSG_DELETE_FAILED, name);
}

void endNew(NATIVE_FILE_RECORD_T* r) {
  DM_FILE_T* cf = r->cfile;
  uint8_t* h = cf->header;
  uint8_t version = h[HDR_REVISION] == NAT_REVISION_40 ? NAT_VERSION_40 : NAT_VERSION_30;
  h[HDR_REVISION] = h[HDR_VERSION] = version;
  h[HDR_BLOCKS] = NAT_HEADER_BLOCKS;
  h[HDR_BYTE_ORDER] = NAT_LITTLE_ENDIAN;
  if (natRecomputeLayout(cf)) return;
  dmSetRootName(cf, cf->tableName);
  dmCreate(cf->tableName, cf);
}

}  // namespace

// The open file takes the structure's header and names and writes them.
void natWriteHeaderOnly(NATIVE_FILE_RECORD_T* open, const NAT_STRUCTURE_CHANGE_T* change, DB_PROGRESS_T progress) {
  DM_FILE_T* of = open->cfile;
  DM_FILE_T* cf = open->restructure->cfile;
  bool integrityDropped = dmHasIntegrity(of) && !dmHasIntegrity(cf);
  uint32_t count = dmFieldCount(cf);
  char* names = nullptr;
  if (count && !mx_newzero(reinterpret_cast<void**>(&names), NAT_FIELD_NAME_SIZE * count)) return;
  if (count) std::memcpy(names, cf->fieldNames, NAT_FIELD_NAME_SIZE * count);
  uint8_t counters[NAT_COUNTERS_SIZE];
  std::memcpy(counters, of->header, sizeof counters);
  // A table without records in use may still hold deleted records; with a
  // new record length or header size their chain would be read at the wrong
  // places, so numbering starts afresh.
  bool moved = dmRecordLength(of) != dmRecordLength(cf) || of->header[HDR_BLOCKS] != cf->header[HDR_BLOCKS] ||
               of->header[HDR_COMPRESSION] != cf->header[HDR_COMPRESSION];
  bool empty = natGet32(of->header, HDR_USED) == 0;
  // The counters stay the file's, but for the maximum number of records,
  // which is the structure's.
  std::memcpy(of->header, cf->header, NAT_HEADER_SIZE);
  std::memcpy(of->header, counters, HDR_MAX_RECORDS);
  if (moved) {
    natPut32(of->header, HDR_HIGHEST, 0);
    natPut32(of->header, HDR_CHAIN, 0);
  }
  mx_free(&of->fieldNames);
  of->fieldNames = names;
  char root[NAT_PATH_SIZE];
  dmRootPath(of, root);
  dmCloseIndexes(of);
  if (dmWriteHeader(of)) return;
  if (dmWriteTag(of, root) != 0) {
    char tag[NAT_PATH_SIZE];
    natCompanionName(root, ".tag", tag);
    natStatusMessage(progress, MSG_TAG_FAILED, tag);
  }
  char name[NAT_PATH_SIZE];
  if (integrityDropped) {
    natCompanionName(root, ".hdr", name);
    deleteFile(name, progress);
  }
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    natIndexFileName(root, i, name);
    if (change->deleted >> (i - 1) & 1) deleteFile(name, progress);
    // Without records in use a changed index is an empty one; the
    // restructure rebuilds those of a table with records.
    else if (empty && (change->rebuild >> (i - 1) & 1))
      isamcreate(name, static_cast<int>(dmIndexKeyLength(of, i)), natGet32(of->header, HDR_MAX_RECORDS));
  }
}

namespace {
void endOpen(NATIVE_FILE_RECORD_T* open, int32_t flags, const char* directory, DB_PROGRESS_T progress) {
  DM_FILE_T* of = open->cfile;
  DM_FILE_T* cf = open->restructure->cfile;
  sysNwSetFileTransactional(open, false);
  if (natRecomputeLayout(cf)) return;
  dmRefreshCounters(of);
  if (errState.pending) return;
  NAT_STRUCTURE_CHANGE_T change;
  natCompareStructure(of, cf, open->oldNumbers, &change);
  bool newCustomTable = cf->header[HDR_COMPRESSION] == COMPRESSION_CUSTOM && (flags & FLAG_NEW_TABLE);
  bool empty = natGet32(of->header, HDR_USED) == 0;
  bool headerOnly = !change.convert && (!change.rebuild || empty) && !(flags & FLAG_CONVERT) && !newCustomTable &&
                    of->header[HDR_COMPRESSION] == cf->header[HDR_COMPRESSION];
  if (headerOnly) natWriteHeaderOnly(open, &change, progress);
  else natRestructure(open, &change, flags, directory, progress);
}
}  // namespace

int16_t natStatusMessage(DB_PROGRESS_T progress, int32_t code, const char* name) {
  char text[API_ERROR_TEXT_SIZE];
  const char* args[] = {name ? name : ""};
  apiFormatOptionText(code, text, sizeof text, args, 1);
  if (code == MSG_DELETE_FAILED || code == MSG_TAG_FAILED) std::snprintf(endState.warning, sizeof endState.warning, "%s", text);
  return progress ? progress(text, apiGetOptionNumber(code)) : 0;
}

void natRestructureWarning(DB_PROGRESS_T progress, const char* text) {
  std::snprintf(endState.warning, sizeof endState.warning, "%s", text);
  if (progress) progress(text, apiGetOptionNumber(MSG_DELETE_FAILED));
}

void natStructureEnd(int32_t file, int32_t flags, const char* directory, DB_PROGRESS_T progress) {
  if (errState.pending) return;
  NATIVE_FILE_RECORD_T* r = file != 0 ? natRecordFor(file) : nullptr;
  if (!r || !r->cfile) {
    postNoRecord(file);
    return;
  }
  if (file > 0 && !r->restructure) {
    apiPostError(NAT_ERR_NO_STRUCTURE, nullptr);
    return;
  }
  endState.warning[0] = 0;
  if (file < 0) {
    endNew(r);
    natFreeFileRecord(r);
  } else {
    endOpen(r, flags, directory, progress);
    DRIVER_TABLE_T* table = r->common.table;
    natFreeFileRecord(r);
    if (table && table->openCount > 0) --table->openCount;
  }
  if (endState.warning[0] && !errState.pending) apiPostError(NAT_ERR_DELETE_WARNING, endState.warning);
  endState.warning[0] = 0;
}
