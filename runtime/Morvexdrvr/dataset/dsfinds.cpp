// The finds of a data set beyond the request find: into the buffer only,
// by field, by record number and row id, the next constrained find, the
// adoption of a buffer, the clear of a whole structure and the relate.
#include <cstring>

#include "dataset.h"
#include "dsprivate.h"
#include "dbops.h"
#include "dbstubs.h"
#include "mxerror.h"
#include "number.h"

namespace {
// Most paths here activate the data set, pick the owner of the file, find into the file's buffer
// and report through dsSetFindFailed. The request finds then check the constraints, compute the
// marks and make the buffer current, after which servers and clients follow. dsFindIntoBuffer,
// dsFindNext and dsNotifyFind stop after notifying and take no record as current themselves.
// Requests that test running() do nothing while another operation is on. The paths share the
// touched, cleared and found file sets and the visited marks, which therefore have to be reset
// before a walk.
bool running() { return dsRegistry.operation != DS_OP_NONE; }
void activated(DATA_SET_T* ds) {
  if (!dsIsActive(ds)) dsActivate(ds);
}
// Falls back to the given data set when no owner is found, so callers need no null check.
DATA_SET_T* ownerOr(DATA_SET_T* ds, int32_t file) {
  DATA_SET_T* owner = dsOwnerOf(ds, file);
  return owner ? owner : ds;
}

// Status 0, then the relating fields from the parents (361 for the main file).
void attachFile(DATA_SET_T* d, int32_t file) {
  Set_Attribute(file, 0, 0, MX_FILE_STATUS, 0);
  if (file == d->mainFile) objSend(&d->object, DSM_ATTACH, 0, 0);
  else Attach(file);
}

bool findRecordNumber(int32_t file, int32_t recordNumber, bool noRelate) {
  Clear(file);
  // Number 0 stands for no record: the buffer stays cleared and the find counts as failed.
  if (recordNumber == 0) {
    dsSetFindFailed(true);
    return false;
  }
  NUMBER_T n;
  numFromInt(recordNumber, &n);
  // Field 0 holds the record number and index 0 orders by it, so an equal find there reads exactly
  // this record.
  Set_Field_BCD(file, 0, &n);
  Find(file, 0, FIND_EQ);
  return dsAfterFind(file, noRelate);
}

// Steps 6 and 7 of the request find: D's buffer becomes current and the
// structure follows.
int32_t takeAndPropagate(DATA_SET_T* d, bool changed, int32_t r) {
  // The new record must be current before the structure follows it, and the refresh comes last so
  // that it shows the final state. The given r is passed through; only a pending error marks the
  // find as failed.
  d->flags |= DSF_VISITED;
  dsTakeCurrent(d, DS_KIND_NEW_RECORD, true);
  dsPropagateFrom(d, changed);
  if (!errState.pending) dsRefreshAll(DSM_REFRESH, 0, 0);
  dsSetFindFailed(errState.pending != 0);
  return r;
}

// A buffer holding another record than the current one, in a data set
// with dependent clients, here or in a server (depth first).
bool heldElsewhere(DATA_SET_T* ds, int32_t depth) {
  // The depth limit ends the recursion when servers form a ring.
  if (depth > dsRegistry.count) return false;
  if (ds->dependents > 0 && !dsBufferIsCurrent(ds)) return true;
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (heldElsewhere(linked(n), depth + 1)) return true;
  return false;
}
// Starts at the servers, so the data set's own buffer is not judged here.
bool serversHeldElsewhere(DATA_SET_T* ds) {
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (heldElsewhere(linked(n), 1)) return true;
  return false;
}
// True as soon as the constraints of a server, at whatever level, reject the record in its buffer.
bool serverRejects(DATA_SET_T* ds, int32_t depth) {
  for (DS_LINK_NODE_T* n = ds->servers.first; n && depth <= dsRegistry.count; n = n->next)
    if (consRejectsRecord(linked(n)->block) || serverRejects(linked(n), depth + 1)) return true;
  return false;
}

// Relate constraints from C's main file to the main files of its servers
// with the second visited mark, a server's own servers first.
void addServerRelates(DATA_SET_T* c, DATA_SET_T* from, int32_t depth) {
  for (DS_LINK_NODE_T* n = from->servers.first; n && depth <= dsRegistry.count; n = n->next) {
    DATA_SET_T* s = linked(n);
    // A server passed over here also hides its own servers from the walk.
    if (!has(s, DSF_VISITED2) || dsIsSystemFile(s->mainFile)) continue;
    addServerRelates(c, s, depth + 1);
    // The relate always starts at C's main file, though the walk has moved on to servers of
    // servers.
    consAddRelatesTo(c->block, c->mainFile, s->mainFile);
  }
}

void clearAndRefind(DATA_SET_T* c, int32_t m);

void clearAndRefindClients(DATA_SET_T* d) {
  for (DS_LINK_NODE_T* n = d->clients.first; n && !errState.pending; n = n->next) {
    DATA_SET_T* x = linked(n);
    if (dsIsActive(x) && has(x, DSF_MARK_CLIENT2) && !has(x, DSF_VISITED2)) clearAndRefind(x, FIND_GE);
  }
}

void clearFlag14(DATA_SET_T* d) {
  // Clears the flag here and in the direct clients only; deeper clients keep theirs.
  d->flags &= ~DSF_SERVER_CHANGED;
  for (DS_LINK_NODE_T* n = d->clients.first; n; n = n->next) linked(n)->flags &= ~DSF_SERVER_CHANGED;
}

void refreshServersOf(DATA_SET_T* d) {
  for (DS_LINK_NODE_T* n = d->servers.first; n && !errState.pending; n = n->next) {
    DATA_SET_T* s = linked(n);
    if (!has(s, DSF_VISITED) && has(s, DSF_MARK_SERVER) && dsIsActive(s)) dsRefreshServer(s);
  }
}

void clearAndRefind(DATA_SET_T* c, int32_t m) {
  // Servers settle first, because the finds below take their values from the servers' records.
  for (DS_LINK_NODE_T* n = c->servers.first; n && !errState.pending; n = n->next) {
    DATA_SET_T* s = linked(n);
    if (has(s, DSF_MARK_CLIENT2) && !has(s, DSF_VISITED2)) clearAndRefind(s, m);
  }
  // Tested only after the server loop: a server refinds its clients at its end, so this data set
  // may already have been handled in there.
  if (has(c, DSF_VISITED2) || errState.pending) return;
  c->flags |= DSF_VISITED2;
  for (int32_t i = c->extraFiles.count - 1; i >= 0 && !errState.pending; --i) {
    int32_t f = c->extraFiles.items[i];
    if (dsIsSystemFile(f)) continue;
    Clear(f);
    dsRefreshUsers(c, true, DSM_MOVE_VALUES, f, 1);
    Attach(f);
    int32_t fields = Get_Attribute(f, 0, 0, MX_FILE_NUMBER_FIELDS);
    for (int32_t k = 1; k <= fields && !errState.pending; ++k) {
      int32_t related = Get_Attribute(f, k, 0, MX_FIELD_RELATED_FILE);
      // A parent limits the find only while it is open and holds an active record; an empty parent
      // buffer would give a relate with no real value.
      if (related > 0 && Get_Attribute(related, 0, 0, MX_FILE_OPENED) == 1 && statusOf(related) == 1)
        consAddRelatesTo(c->block, f, related);
    }
    if (dsConstrainedFind(c->block, m, f, -1, 0) == 0) dsMarkSystemFiles(c);
    objSend(&c->object, DSM_REBUILD, 0, 0);
  }
  if (dsIsSystemFile(c->mainFile)) return;
  objSend(&c->object, DSM_CLEAR_MAIN, 0, 0);
  dsRefreshUsers(c, true, DSM_MOVE_VALUES, c->mainFile, 1);
  objSend(&c->object, DSM_ATTACH, 0, 0);
  bool found = false;
  int32_t walked = dsMarkServers(c);
  // A nonzero answer from the marking skips the find, and the data set ends up cleared below.
  if (walked == 0) {
    addServerRelates(c, c, 0);
    int32_t r = dsConstrainedFind(c->block, m, c->mainFile, -1, 0);
    // A find that gets nothing from the position in the buffer is tried once more without it being
    // the final word: FIND_GE goes on with mode 6, FIND_LE with mode 7. Other modes get no second
    // try.
    if (r != 0 && (m == FIND_GE || m == FIND_LE)) r = dsConstrainedFind(c->block, m == FIND_GE ? 6 : 7, c->mainFile, -1, 0);
    found = r == 0;
    if (found) {
      dsMarkSystemFiles(c);
      // The file counted as cleared until a record was found for it.
      bitsClear(dsClearedFiles, c->mainFile);
    }
  }
  objSend(&c->object, DSM_REBUILD, 0, 0);
  if (found) walked = dsMarkAll(c);
  c->flags |= DSF_VISITED;
  // The record becomes current only if it was found and the marking succeeded; otherwise the data
  // set is cleared, so no old record stays on show.
  if (found && walked == 0) dsTakeCurrent(c, DS_KIND_NEW_RECORD, true);
  else dsClear(c, DS_KIND_NEW_RECORD, true);
  refreshServersOf(c);
  clearFlag14(c);
  if (!errState.pending) dsRefreshAll(DSM_REFRESH, 0, 0);
  // Clients come last, since they relate to the record just settled here.
  clearAndRefindClients(c);
}

void clearStructureFrom(DATA_SET_T* ds) {
  // Marked before the recursion. Servers are cleared before this data set and clients after it,
  // and the mark keeps connected data sets from calling each other endlessly.
  ds->flags |= DSF_VISITED;
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED)) clearStructureFrom(linked(n));
  dsClear(ds, DS_KIND_STRUCTURE_CLEARED, true);
  for (DS_LINK_NODE_T* n = ds->clients.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED)) clearStructureFrom(linked(n));
}
}  // namespace

// Has no running() test and starts no operation, so it also works while another request is on.
int32_t dsFindIntoBuffer(DATA_SET_T* ds, int32_t mode, int32_t index, int32_t file) {
  activated(ds);
  DATA_SET_T* d = ownerOr(ds, file);
  // A negative index means the data set's own order, which fits only its main file; for another
  // file the negative value is passed on.
  if (index < 0 && file == d->mainFile) index = d->orderIndex;
  dsClearFileSets();
  attachFile(d, file);
  int32_t r = dsConstrainedFind(d->block, mode, file, index, has(d, DSF_RELATE_AFTER));
  // A failed find leaves the seed values in the buffer, and clearing keeps them from passing for a
  // record.
  if (r != 0 && !errState.pending) Clear(file);
  if (r == 0 || errState.pending) dsMarkSystemFiles(d);
  dsClearVisited();
  dsNotify(d);
  dsFillFileSets(d);
  dsSetFindFailed(r != 0 || errState.pending);
  return r;
}

int32_t dsFindByField(DATA_SET_T* ds, int32_t mode, int32_t field, int32_t file) {
  if (running() || file == 0) return 0;
  activated(ds);
  int32_t index = 0;
  if (field != 0) {
    // Field 0 keeps index 0. A field without an index falls back to the data set's order if the
    // file is its main file and an order is set; otherwise the find ends with an error before the
    // buffer is touched.
    index = Get_Attribute(file, field, 0, MX_FIELD_INDEX);
    if (index == 0) {
      if (ds->orderIndex >= 0 && file == ds->mainFile) {
        index = ds->orderIndex;
      } else {
        error(OPS_ERR_FIELD_NOT_INDEXED);
        dsSetFindFailed(true);
        return 1;
      }
    }
  }
  OPERATION_T op(ds, DS_OP_FIND);
  dsClearFileSets();
  dsClearMarks2();
  // Noted before the buffer is changed, so a failed find can bring the old record back.
  BUFFER_T kept{};
  GetRowID(file, &kept);
  DATA_SET_T* d = ownerOr(ds, file);
  Set_Attribute(file, 0, 0, MX_FILE_STATUS, 0);
  dsRefreshUsers(d, true, DSM_MOVE_VALUES, file, 1);
  if (file == d->mainFile) objSend(&d->object, DSM_ATTACH, 0, 0);
  else Attach(file);
  int32_t r = dsConstrainedFind(d->block, mode, file, index, 1);
  dsMarkSystemFiles(d);
  bool failed = errState.pending || r != 0;
  // A find in a file that is not the owner's main file ends as an error even when it found a
  // record, and so takes the restoring path below.
  if (!failed && file != d->mainFile) {
    error(DS_ERR_NOT_MAIN_FILE);
    failed = true;
  }
  if (!failed && (dsMarkClients2(d) != 0 || errState.pending)) failed = true;
  if (failed) {
    // The buffer gets back the record it held before the find.
    Clear(file);
    if (!bufIsEmpty(&kept)) {
      // A pending error is set aside while the old record is read, so the outcome of that read can
      // be judged, and is then put back for the caller.
      ERROR_STATE_T pendingError = errState;
      bool hadError = errState.pending;
      if (hadError) errClear();
      FindByRowID(file, &kept);
      if (!errState.pending) objSend(&d->object, DSM_HAS_RECORD, 0, 0);
      if (hadError) errState = pendingError;
    }
    bufFree(&kept);
    dsSetFindFailed(true);
    // The find itself may have answered 0 and a later check failed, so 1 stands in for 0.
    return r != 0 ? r : 1;
  }
  bufFree(&kept);
  // Keeps the client walk at the end from clearing and finding this data set again.
  d->flags |= DSF_VISITED2;
  int32_t walked = dsMarkAll(d);
  d->flags |= DSF_VISITED;
  dsTakeCurrent(d, DS_KIND_NEW_RECORD, true);
  int32_t answer = walked;
  // Servers are refreshed before the clients are found again, because a client's find may depend
  // on their records.
  if (walked == 0 && !errState.pending) {
    refreshServersOf(d);
    clearFlag14(d);
    if (!errState.pending) dsRefreshAll(DSM_REFRESH, 0, 0);
    clearAndRefindClients(d);
  }
  dsSetFindFailed(answer != 0 || errState.pending);
  return answer;
}

int32_t dsAdoptBuffer(DATA_SET_T* ds, int32_t file) {
  if (running()) return 1;
  activated(ds);
  OPERATION_T op(ds, DS_OP_FIND);
  // The files touched so far are kept as the found files before the set is emptied for the marks
  // of this adoption.
  std::memcpy(dsFoundFiles, bitsTouchedFiles, FILE_SET_SIZE);
  std::memset(bitsTouchedFiles, 0, FILE_SET_SIZE);
  std::memset(dsClearedFiles, 0, FILE_SET_SIZE);
  if (file == 0) file = ds->mainFile;
  DATA_SET_T* d = ownerOr(ds, file);
  bool main = file == d->mainFile;
  bool refused;
  // Adopting must not pull a record from under dependent clients. It is refused if this data set
  // or a server has dependents and its buffer no longer holds the current record.
  if (main) refused = (d->dependents > 0 && !dsBufferIsCurrent(d)) || serversHeldElsewhere(d);
  else refused = has(d, DSF_NOT_DEPENDENT) ? serversHeldElsewhere(d) : true;
  if (!refused) {
    if (!main) {
      refused = serverRejects(d, 0);
    } else if (consRejectsRecord(d->block)) {
      // A rejected record gets one more chance: a constrained equal find from the same buffer. If
      // that fails too, the buffer is cleared and the adoption refused.
      Set_Attribute(d->mainFile, 0, 0, MX_FILE_STATUS, 0);
      objSend(&d->object, DSM_ATTACH, 0, 0);
      if (dsConstrainedFind(d->block, FIND_EQ, d->mainFile, d->orderIndex, has(d, DSF_RELATE_AFTER)) != 0 ||
          errState.pending) {
        Clear(d->mainFile);
        refused = true;
      } else {
        dsMarkSystemFiles(d);
      }
    }
  }
  if (refused) {
    dsSetFindFailed(true);
    return 1;
  }
  if (!main) {
    error(DS_ERR_NOT_MAIN_FILE);
    dsSetFindFailed(true);
    return 1;
  }
  BUFFER_T id{};
  GetRowID(d->mainFile, &id);
  // An empty row id means the caller left no record, so the file goes into the cleared set and not
  // the touched one.
  bitsSet(bufIsEmpty(&id) ? dsClearedFiles : bitsTouchedFiles, d->mainFile);
  bufFree(&id);
  dsMarkSystemFiles(d);
  if (dsMarkAll(d) != 0) {
    dsSetFindFailed(true);
    return 1;
  }
  // Has to be asked before takeAndPropagate, which makes the buffer current and so removes the
  // difference.
  bool same = dsBufferIsCurrent(d);
  takeAndPropagate(d, !same, 0);
  return errState.pending ? 1 : 0;
}

int32_t dsFindRowIdRequest(DATA_SET_T* ds, int32_t file, BUFFER_T* rowId) {
  if (running()) return 0;
  activated(ds);
  OPERATION_T op(ds, DS_OP_FIND);
  DATA_SET_T* d = ownerOr(ds, file);
  // An empty row id for the main file is treated as a clear. The operation is ended first, since
  // requests that test running() would do nothing while it is on.
  if (file == d->mainFile && bufIsEmpty(rowId)) {
    dsEndOperation();
    dsSetFindFailed(true);
    int32_t answer = objSend(&d->object, DSM_CLEAR, 0, 0);
    // Set again because handling the clear message may have changed it.
    dsSetFindFailed(true);
    return answer;
  }
  dsClearFileSets();
  if (!dsFindRowId(file, rowId, has(d, DSF_NO_RELATE))) {
    dsSetFindFailed(true);
    // The answer is 0 here as well; a failed find shows only in the find-failed state.
    return 0;
  }
  dsMarkSystemFiles(d);
  if (file != d->mainFile) {
    error(DS_ERR_NOT_MAIN_FILE);
    dsSetFindFailed(true);
    return 0;
  }
  int32_t r = consRejectsRecord(d->block);
  if (r != 0 || dsMarkAll(d) != 0) {
    dsSetFindFailed(true);
    return r;
  }
  bool same = dsBufferIsCurrent(d);
  return takeAndPropagate(d, !same, 0);
}

int32_t dsFindRecordRequest(DATA_SET_T* ds, int32_t file, int32_t recordNumber) {
  if (running()) return 0;
  activated(ds);
  OPERATION_T op(ds, DS_OP_FIND);
  DATA_SET_T* d = ownerOr(ds, file);
  if (file == d->mainFile && recordNumber == 0) {
    dsEndOperation();
    int32_t answer = objSend(&d->object, DSM_CLEAR, 0, 0);
    dsSetFindFailed(true);
    return answer;
  }
  dsClearFileSets();
  if (!findRecordNumber(file, recordNumber, has(d, DSF_NO_RELATE))) {
    dsSetFindFailed(true);
    return 0;
  }
  dsMarkSystemFiles(d);
  if (file != d->mainFile) {
    // For a file other than the main one, its record number is noted in the data set's pairs.
    dsPairSet(&d->pairs, file, bufferRecordNumber(file));
    // Only a main record that relates to this file and no longer fits is found anew. Otherwise the
    // main record stays, the users are refreshed and the request ends.
    if (consHasRelate(d->block, d->mainFile, file) && consRejectsRecord(d->block)) {
      Set_Attribute(d->mainFile, 0, 0, MX_FILE_STATUS, 0);
      objSend(&d->object, DSM_ATTACH, 0, 0);
      int32_t r = dsConstrainedFind(d->block, FIND_EQ, d->mainFile, d->orderIndex, has(d, DSF_RELATE_AFTER));
      if (r != 0) {
        Clear(d->mainFile);
        dsSetFindFailed(true);
        return r;
      }
    } else {
      dsRefreshUsers(d, true, DSM_REFRESH, DS_KIND_NEW_RECORD, 0);
      dsSetFindFailed(false);
      return 0;
    }
  }
  int32_t r = consRejectsRecord(d->block);
  if (r != 0 || errState.pending) {
    dsSetFindFailed(true);
    return r;
  }
  dsMarkAll(d);
  // Compared before the record is taken, because taking it makes the two numbers equal.
  bool changed = d->recordNumber != bufferRecordNumber(d->mainFile);
  return takeAndPropagate(d, changed, 0);
}

void dsNotifyFind(DATA_SET_T* ds, int32_t file, int32_t recordNumber, BUFFER_T* rowId) {
  activated(ds);
  DATA_SET_T* d = ownerOr(ds, file);
  // A row id, when given, takes precedence over the record number.
  bool found = rowId ? dsFindRowId(file, rowId, has(d, DSF_NO_RELATE))
                     : findRecordNumber(file, recordNumber, has(d, DSF_NO_RELATE));
  if (!found || errState.pending) return;
  if (file == d->mainFile) {
    dsClearVisited();
    dsNotify(d);
    dsSetFindFailed(false);
  }
  // Comes last so that a rejection overrides the success set above; the record stays in the
  // buffer.
  if (consRejectsRecord(d->block)) dsSetFindFailed(true);
}

int32_t dsFindNext(DATA_SET_T* ds) {
  int32_t r = consFind(ds->block);
  dsSetFindFailed(r != 0);
  if (r == 0 && !errState.pending) {
    dsClearVisited();
    // The owner is looked up by the file the block last searched, which may be another than the
    // main file.
    dsNotify(ownerOr(ds, ds->block ? ds->block->file : 0));
  }
  return r;
}

int32_t dsClearStructure(DATA_SET_T* ds) {
  if (running()) return 0;
  activated(ds);
  OPERATION_T op(ds, DS_OP_CLEAR_ALL);
  dsClearFileSets();
  int32_t r = dsMarkAll(ds);
  // The structure is cleared only if it could be marked; the refresh below goes out either way.
  if (r == 0) {
    dsClearVisited();
    clearStructureFrom(ds);
  }
  dsRefreshAll(DSM_REFRESH, DS_KIND_STRUCTURE_CLEARED, 0);
  return r;
}

void dsRelateFrom(DATA_SET_T* ds, int32_t file) {
  if (file == 0) file = ds->mainFile;
  vmRelateAndMarkFiles(file, 0);
  // The starting file itself counts as touched and no longer as cleared, and the touched files are
  // then added to the found ones.
  bitsSet(bitsTouchedFiles, file);
  bitsClear(dsClearedFiles, file);
  bitsUnion(dsFoundFiles, bitsTouchedFiles);
}
