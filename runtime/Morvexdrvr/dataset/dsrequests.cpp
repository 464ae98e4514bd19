// The requests of a data set that the structure itself runs: the
// constrained find step, the find that makes its result current, the clear
// of a data set and its dependants, buffer clears and the re-read.
#include <cstring>

#include "dataset.h"
#include "dsprivate.h"
#include "dbops.h"
#include "dbstubs.h"
#include "mxerror.h"

namespace {
// Searches depth first from ds through its servers and returns the first data set whose main file
// is the one asked for. It sets no marks, so it can run while a walk's marks are in use. A path
// without repeats cannot be longer than the number of registered data sets, so a greater depth
// means a cycle.
DATA_SET_T* ownerInServers(DATA_SET_T* ds, int32_t file, int32_t depth) {
  if (ds->mainFile == file) return ds;
  if (depth > dsRegistry.count) return nullptr;  // a cycle of servers
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (DATA_SET_T* owner = ownerInServers(linked(n), file, depth + 1)) return owner;
  return nullptr;
}

// Re-reads the clients that carry the server mark first, then ds, then its servers. The marks must
// come from dsMarkServers; clients without the server mark are left out.
void rereadFrom(DATA_SET_T* ds) {
  for (DS_LINK_NODE_T* n = ds->clients.first; n; n = n->next) {
    DATA_SET_T* c = linked(n);
    if (!has(c, DSF_VISITED) && has(c, DSF_MARK_SERVER)) rereadFrom(c);
  }
  // Tested only after the clients, because a client handled above walks its own servers and may
  // already have re-read ds.
  if (has(ds, DSF_VISITED) || errState.pending) return;
  ds->flags |= DSF_VISITED;
  if (!dsBufferIsCurrent(ds)) {
    dsFindRowId(ds->mainFile, &ds->rowId, has(ds, DSF_NO_RELATE));
  } else if (!has(ds, DSF_NO_RELATE) && !bufIsEmpty(&ds->rowId) && ds->extraFiles.count > 0) {
    error(DS_ERR_NOT_MAIN_FILE);
  }
  if (!bufIsEmpty(&ds->rowId)) objSend(&ds->object, DSM_HAS_RECORD, 0, 0);
  if (ds->pairs.count > 0) error(DS_ERR_NOT_MAIN_FILE);
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED)) rereadFrom(linked(n));
}
}  // namespace

// Main files in the server structure win over the extra files, and only ds's own extra files are
// looked at. The result is null when neither holds the file.
DATA_SET_T* dsOwnerOf(DATA_SET_T* ds, int32_t file) {
  if (DATA_SET_T* owner = ownerInServers(ds, file, 0)) return owner;
  for (int32_t i = 0; i < ds->extraFiles.count; ++i)
    if (ds->extraFiles.items[i] == file) return ds;
  return nullptr;
}

// Returns 0 only when a record was found; a null block counts as not found. Mode 5 goes straight
// to consFind with the block as it stands, while modes 6 and 7 seed the block and choose the index
// as FIND_GE and FIND_LE.
int32_t dsConstrainedFind(CONSTRAINT_BLOCK_T* block, int32_t mode, int32_t file, int32_t index, int32_t relateFlag) {
  if (!block) return 1;
  if (mode != 5) {
    int32_t chooseMode = mode == 6 ? FIND_GE : mode == 7 ? FIND_LE : mode;
    consChooseIndex(block, file, chooseMode, index, relateFlag);
    if (mode == 6 || mode == 7) consSeedFind(block);
    if (consPrepare(block) != 0) return 1;
  }
  int32_t r = consFind(block);
  if (r == 0 && block->noRelate && file > 0) bitsSet(bitsTouchedFiles, file);
  return r;
}

// Also returns 0 when another operation is running, so 0 alone does not prove that a find took
// place.
int32_t dsRequestFind(DATA_SET_T* ds, int32_t mode, int32_t index, int32_t file) {
  if (dsRegistry.operation != DS_OP_NONE) return 0;
  if (!dsIsActive(ds)) dsActivate(ds);
  OPERATION_T running(ds, DS_OP_FIND);
  dsClearMarks();
  DATA_SET_T* d = dsOwnerOf(ds, file);
  if (!d) d = ds;
  if (index < 0 && file == d->mainFile) index = d->orderIndex;
  dsClearFileSets();
  Set_Attribute(file, 0, 0, MX_FILE_STATUS, 0);
  if (file == d->mainFile) objSend(&d->object, DSM_ATTACH, 0, 0);
  else Attach(file);
  int32_t r = dsConstrainedFind(d->block, mode, file, index, has(d, DSF_RELATE_AFTER));
  if (errState.pending || r == 0) dsMarkSystemFiles(d);
  else Clear(file);
  if (errState.pending || r != 0) {
    dsSetFindFailed(true);
    return r;
  }
  if (file != d->mainFile) {
    error(DS_ERR_NOT_MAIN_FILE);
    dsRefreshUsers(d, true, DSM_REFRESH, DS_KIND_NEW_RECORD, 0);
    dsSetFindFailed(true);
    return 0;
  }
  // Must precede dsTakeCurrent: marking resets the refresh kinds of the users, which dsTakeCurrent
  // then sets.
  if (dsMarkAll(d) != 0) {
    dsSetFindFailed(true);
    return 1;
  }
  // Compared before dsTakeCurrent, which copies the buffer's row id into d and would make the two
  // equal.
  bool same = dsBufferIsCurrent(d);
  d->flags |= DSF_VISITED;
  dsTakeCurrent(d, DS_KIND_NEW_RECORD, true);
  dsPropagateFrom(d, !same);
  if (!errState.pending) dsRefreshAll(DSM_REFRESH, 0, 0);
  dsSetFindFailed(errState.pending != 0);
  return r;
}

int32_t dsClearRequest(DATA_SET_T* ds) {
  if (dsRegistry.operation != DS_OP_NONE) return 0;
  if (!dsIsActive(ds)) dsActivate(ds);
  OPERATION_T running(ds, DS_OP_CLEAR);
  dsClearFileSets();
  int32_t r = dsMarkAll(ds);
  // The clear runs even when marking failed; only the propagation below depends on complete marks.
  dsClear(ds, DS_KIND_CLEARED, true);
  ds->flags &= ~DSF_SERVER_CHANGED;
  // Done here because dsPropagateFrom with false leaves the clients' flags as they are.
  for (DS_LINK_NODE_T* n = ds->clients.first; n; n = n->next) linked(n)->flags &= ~DSF_SERVER_CHANGED;
  if (r == 0) {
    ds->flags |= DSF_VISITED;
    dsPropagateFrom(ds, false);
  }
  dsRefreshAll(DSM_REFRESH, 0, 0);
  return r;
}

// Moves the file out of the touched and found sets into the cleared set, so later steps do not
// take it for a found record. File numbers below 1 are ignored.
void dsClearBuffer(int32_t file) {
  if (file < 1) return;
  Clear(file);
  bitsClear(bitsTouchedFiles, file);
  bitsClear(dsFoundFiles, file);
  bitsSet(dsClearedFiles, file);
}

// The buffer is cleared first, so an empty row id leaves no old record behind and counts as a
// failed find.
bool dsFindRowId(int32_t file, BUFFER_T* rowId, bool noRelate) {
  Clear(file);
  if (bufIsEmpty(rowId)) {
    dsSetFindFailed(true);
    return false;
  }
  FindByRowID(file, rowId);
  return dsAfterFind(file, noRelate);
}

// Success is judged by the pending error alone, so an error raised before the find also counts as
// a failure.
bool dsAfterFind(int32_t file, bool noRelate) {
  if (errState.pending) {
    dsSetFindFailed(true);
    return false;
  }
  dsSetFindFailed(false);
  if (noRelate) bitsSet(bitsTouchedFiles, file);
  else vmRelateFileAndMark(file);
  return true;
}

void dsReread(DATA_SET_T* ds) {
  dsMarkServers(ds);
  rereadFrom(ds);
}
