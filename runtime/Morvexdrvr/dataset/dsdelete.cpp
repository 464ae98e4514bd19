// The delete of a data set's current record: one retried transaction that
// re-reads the structure, asks the program (353) and, with flag 2, first
// deletes the related records of the client data sets depth first; the
// servers are saved after the hooks had their say. The delete-check files
// refuse a delete while they hold a record related to the current one.
#include <cstring>

#include "dataset.h"
#include "dbops.h"
#include "dbstubs.h"
#include "dsprivate.h"
#include "mxerror.h"
#include "mxrun.h"
#include "vmstate.h"
#include "vmtran.h"

namespace {
// dsDeleteRequest decides whether a delete may run, and deleteTransaction repeats deleteSteps
// until an attempt ends without an error or the retry decision stops it. Within an attempt
// recordDelete and cascadeDelete call each other, so that related client records go before the
// record they relate to. The steps share the data sets' visited and deleting flags and look at
// errState.pending after calls that may fail; a result of 0 lets the caller go on.
// dsCheckDeleteFiles stands apart and only looks for related records, putting the searched buffers
// back.
bool pending() { return errState.pending != 0; }

// Names the data set being deleted for as long as the object lives; the destructor resets it on
// each way out of the request.
struct DELETING_T {
  explicit DELETING_T(DATA_SET_T* ds) { dsRegistry.deleting = ds; }
  ~DELETING_T() { dsRegistry.deleting = nullptr; }
};

bool relatesTo(int32_t file, int32_t parent) {
  int32_t fields = Get_Attribute(file, 0, 0, MX_FILE_NUMBER_FIELDS);
  for (int32_t f = 1; f <= fields; ++f)
    if (Get_Attribute(file, f, 0, MX_FIELD_RELATED_FILE) == parent) return true;
  return false;
}

void saveExtraFiles(DATA_SET_T* ds) {
  for (int32_t i = ds->extraFiles.count - 1; i >= 0 && !pending(); --i) Save(ds->extraFiles.items[i]);
}

// The servers' records, servers before the data sets that list them.
void saveServers(DATA_SET_T* s) {
  // Marked before the recursion, so a server shared by several data sets is saved once and a ring
  // of servers ends.
  s->flags |= DSF_VISITED2;
  for (DS_LINK_NODE_T* n = s->servers.first; n && !pending(); n = n->next)
    if (!has(linked(n), DSF_VISITED2)) saveServers(linked(n));
  saveExtraFiles(s);
  if (!pending()) objSend(&s->object, DSM_ATTACH, 0, 0);
  if (!pending()) objSend(&s->object, 365, 0, 0);
}

// The servers of a cascaded record take the records its relate brought in.
void rereadServerIds(DATA_SET_T* s) {
  // The mark keeps a server reached by two paths from being read twice and ends a ring.
  if (has(s, DSF_VISITED2)) return;
  s->flags |= DSF_VISITED2;
  dsTakeRowId(s, false, true);
  for (DS_LINK_NODE_T* n = s->servers.first; n && !pending(); n = n->next) rereadServerIds(linked(n));
}

// Declared ahead because cascadeDelete and recordDelete call each other.
int32_t recordDelete(DATA_SET_T* ds, bool all);

// Deletes every record of client C related to the parent file's record.
int32_t cascadeDelete(DATA_SET_T* c, int32_t parent) {
  // A client with nothing to delete answers 0, so the parent's delete goes on.
  if (dsIsSystemFile(c->mainFile) || !dsInCascade(c) || c->mainFile < 1 || !relatesTo(c->mainFile, parent)) return 0;
  CONSTRAINT_BLOCK_T* own = c->block;
  CONSTRAINT_BLOCK_T* related = consNewBlock(0);
  if (!related) return 1;
  consAddRelatesTo(related, c->mainFile, parent);
  // The client searches with a block holding only its relates to the parent, so its own
  // constraints cannot keep related records from being deleted.
  c->block = related;
  // The buffer is emptied and then attached, so the find starts from the parent's values and not
  // from the client's old record.
  Clear(c->mainFile);
  objSend(&c->object, DSM_ATTACH, 0, 0);
  int32_t r = pending() ? 1 : dsConstrainedFind(related, 6, c->mainFile, -1, 0);
  bool failed = false;
  // Each found record becomes the client's current one, its servers take their matching records,
  // and then it is deleted together with its own clients. A nonzero find result without a pending
  // error just means that no related record is left.
  while (r == 0 && !pending()) {
    put(c, DSF_DELETING, true);
    dsTakeRowId(c, true, true);
    if (dsMarkServers2(c) != 0) {
      failed = true;
      break;
    }
    c->flags |= DSF_VISITED2;
    for (DS_LINK_NODE_T* n = c->servers.first; n && !pending(); n = n->next) rereadServerIds(linked(n));
    // Passing true takes the cascade to each further level, whatever that client's own DSF_CASCADE
    // says.
    if (pending() || recordDelete(c, true) != 0 || pending()) {
      failed = true;
      break;
    }
    r = consFind(related);
  }
  if (failed) dsSetFindFailed(true);
  put(c, DSF_DELETING, false);
  if (!pending() && !failed) {
    if (!dsIsSystemFile(c->mainFile)) objSend(&c->object, DSM_CLEAR_MAIN, 0, 0);
    dsForgetCurrent(c);
    // Its user objects must learn that the record they show is gone.
    dsSetKind(c, DS_KIND_DELETED);
  }
  // The loop leaves by break and not by return, so the temporary block is freed and the client's
  // own block comes back after a failure too.
  consFreeBlock(related);
  c->block = own;
  return failed || pending() ? 1 : 0;
}

int32_t recordDelete(DATA_SET_T* ds, bool all) {
  // Clients go first: once this record is gone, their relating fields would point to nothing. The
  // first failing client stops the delete before this record is touched.
  if (all || has(ds, DSF_CASCADE))
    for (DS_LINK_NODE_T* n = ds->clients.first; n; n = n->next)
      if (cascadeDelete(linked(n), ds->mainFile) != 0) return 1;
  if (pending()) return 1;
  objSend(&ds->object, 352, 0, 0);
  if (pending() || dsUpdateHooks(ds) != 0 || pending()) return 1;
  if (dsMarkServers2(ds) != 0) return 1;
  ds->flags |= DSF_VISITED2;
  for (DS_LINK_NODE_T* n = ds->servers.first; n && !pending(); n = n->next) dsUpdate2(linked(n), true);
  if (pending() || dsMarkServers2(ds) != 0) return 1;
  // The data set marks itself, so saveServers does not save it when a path of servers leads back
  // to it.
  ds->flags |= DSF_VISITED2;
  for (DS_LINK_NODE_T* n = ds->servers.first; n && !pending(); n = n->next)
    if (!has(linked(n), DSF_VISITED2)) saveServers(linked(n));
  saveExtraFiles(ds);
  if (pending()) return 1;
  objSend(&ds->object, 366, 0, 0);
  return pending() ? 1 : 0;
}

void deleteRefresh() {
  for (DS_ACTIVE_NODE_T* a = dsRegistry.active; a; a = a->next) {
    DATA_SET_T* x = a->dataSet;
    // Clients handled by cascadeDelete have lost DSF_DELETING by now; they were given this kind
    // there.
    if (has(x, DSF_MARK_SERVER) || (has(x, DSF_MARK_CLIENT) && has(x, DSF_DELETING))) dsSetKind(x, DS_KIND_DELETED);
  }
}

// One attempt: 0 done (the transaction ended), else the step result.
int32_t deleteSteps(DATA_SET_T* ds) {
  int32_t r = dsRereadStructure(ds);
  if (r != 0 || pending()) return r;
  // A nonzero answer stops the delete without an error: nothing is deleted yet, and the caller
  // aborts the transaction.
  if ((r = objSend(&ds->object, 353, 0, 0)) != 0 || pending()) return r;
  put(ds, DSF_DELETING, true);
  if ((r = recordDelete(ds, false)) != 0 || pending()) return r;
  deleteRefresh();
  // Only a complete delete ends the transaction here; the earlier returns leave it to
  // deleteTransaction.
  vmEndTransaction();
  return 0;
}

int32_t abortDelete() {
  vmAbortTransaction();
  dsRestoreFileModes();
  return 1;
}

int32_t deleteTransaction(DATA_SET_T* ds) {
  if (ds->mainFile < 1) return 0;
  if (pending()) return 1;  // the caller's error stays
  DS_REQUEST_FLAG_T request;
  // After this succeeds, each way out must call dsRestoreFileModes, directly or through
  // abortDelete.
  if (dsEnterFileModes(ds, has(ds, DSF_CASCADE)) != 0) return 1;
  int32_t r = 0;
  for (;;) {
    // Emptied for each attempt, so a retry does not carry files noted by the failed one.
    std::memset(bitsTouchedFiles, 0, FILE_SET_SIZE);
    std::memset(dsClearedFiles, 0, FILE_SET_SIZE);
    vmBeginTransaction(0, TRAN_KIND_DATA_SET, vm.currentLine, vm.currentLine);
    r = pending() ? 0 : deleteSteps(ds);
    put(ds, DSF_DELETING, false);
    // Only errors reach the retry decision. A refusal, say 1 from message 353 with no error
    // pending, leaves the loop here and is aborted below.
    if (!pending()) break;
    int32_t d = dsRetryDecision();
    if (d == DS_RETRY) continue;
    if (d == DS_RETRY_NONE || d == DS_RETRY_GIVE_UP) return abortDelete();
    dsRestoreFileModes();
    return 1;
  }
  if (r != 0) return abortDelete();
  dsRestoreFileModes();
  if (!pending()) dsRefreshAll(DSM_REFRESH, DS_KIND_DELETED, 0);
  return pending() ? 1 : 0;
}
}  // namespace

// The answer is 0 on each path. The outcome of a delete that ran is in the error indicator, and
// refusals are reported through dsRefuse.
int32_t dsDeleteRequest(DATA_SET_T* ds) {
  if (dsRegistry.operation != DS_OP_NONE) return 0;
  OPERATION_T running(ds, DS_OP_DELETE);
  DELETING_T deleting(ds);
  if (has(ds, DSF_CASCADE)) dsActivateForCascade(ds);
  else if (!dsIsActive(ds)) dsActivate(ds);
  int32_t refusal = 0;
  // The first reason that applies is reported. The no-transaction flag is also looked for along
  // the cascade, the save and delete flags only on this data set.
  if (bufIsEmpty(&ds->rowId)) refusal = DS_ERR_NO_RECORD;
  else if (dsAnyHas(ds, DSF_NO_TRANSACTION, has(ds, DSF_CASCADE))) refusal = DS_ERR_NO_TRANSACTION;
  else if (has(ds, DSF_NO_SAVE) || has(ds, DSF_NO_DELETE)) refusal = DS_ERR_DELETE_REFUSED;
  if (refusal) {
    dsRefuse(ds, refusal);
    return 0;
  }
  if (dsIsSystemFile(ds->mainFile)) return 0;
  int32_t r = deleteTransaction(ds);
  vm.indicators[IND_ERROR] = r != 0 || pending() ? 1 : 0;
  return 0;
}

int32_t dsCheckDeleteFiles(DATA_SET_T* ds) {
  bool refused = false;
  for (int32_t i = 0; i < ds->deleteCheck.count && !pending() && !refused; ++i) {
    int32_t f = ds->deleteCheck.items[i];
    // A check file that is not open refuses the delete, since its related records cannot be looked
    // for.
    if (f < 1 || f > API_MAX_FILES || Get_Attribute(f, 0, 0, MX_FILE_OPENED) != 1) {
      dsRefuse(ds, DS_ERR_CHECK_NOT_OPEN);
      refused = true;
      break;
    }
    CONSTRAINT_BLOCK_T* related = consNewBlock(0);
    if (!related) {
      error(DS_ERR_NO_MEMORY);
      break;
    }
    related->noRelate = 1;
    // When no relate can be added there is nothing to search by, so this file is passed over and
    // the next one is checked.
    if (consAddRelatesTo(related, f, ds->mainFile) != 0) {
      consFreeBlock(related);
      continue;
    }
    int32_t status = statusOf(f);
    // The search overwrites the file's buffer, so its status and row id are noted first.
    BUFFER_T kept{}, found{};
    GetRowID(f, &kept);
    Clear(f);
    Attach(f);
    bool hit = dsConstrainedFind(related, 6, f, -1, 0) == 0 && !pending();
    GetRowID(f, &found);
    // The file's buffer gets back what it held before the check.
    if (!hit || !bufEqual(&found, &kept)) {
      Clear(f);
      // Read again only if a record was active before; otherwise the buffer stays cleared. If the
      // find hit the very record held before, this is skipped, as the buffer is already right.
      if (status == 1 && !pending()) FindByRowID(f, &kept);
    }
    bufFree(&kept);
    bufFree(&found);
    consFreeBlock(related);
    if (hit && !pending()) {
      dsRefuse(ds, DS_ERR_RELATED_EXISTS);
      refused = true;
    }
  }
  return refused || pending() ? 1 : 0;
}
