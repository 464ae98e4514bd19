// Saves and deletes re-read every involved record once the transaction's
// locks are taken, then call the hooks in which the program's classes
// adjust the records: 363 after the records are read again, 364 over the
// structure whose records are about to be written.
#include <cstring>

#include "dataset.h"
#include "dbops.h"
#include "dbstubs.h"
#include "dsprivate.h"
#include "mxerror.h"
#include "number.h"

namespace {
bool touchedOrCleared(int32_t file) { return bitsTest(bitsTouchedFiles, file) || bitsTest(dsClearedFiles, file); }

// From D over the second walk: clients on the server side first, then the
// data set itself, then its servers.
void refindPass(DATA_SET_T* x) {
  for (DS_LINK_NODE_T* n = x->clients.first; n && !errState.pending; n = n->next) {
    DATA_SET_T* c = linked(n);
    if (has(c, DSF_MARK_SERVER2) && !has(c, DSF_VISITED2)) refindPass(c);
  }
  if (!has(x, DSF_VISITED2) && !errState.pending) {
    x->flags |= DSF_VISITED2;
    int32_t main = x->mainFile;
    if (main > 0 && !touchedOrCleared(main)) {
      bool have = statusOf(main) == 1 && dsBufferIsCurrent(x);
      if (!have && !bufIsEmpty(&x->rowId)) {
        Clear(main);
        FindByRowID(main, &x->rowId);
        have = !errState.pending;
        bitsSet(bitsTouchedFiles, main);
      }
      if (have && !has(x, DSF_NO_RELATE)) vmRelateAndMarkFiles(main, 1);
    }
    if (!errState.pending) objSend(&x->object, main > 0 && statusOf(main) == 1 ? DSM_HAS_RECORD : DSM_CLEAR_MAIN, 0, 0);
  }
  for (DS_LINK_NODE_T* n = x->servers.first; n && !errState.pending; n = n->next)
    if (!has(linked(n), DSF_VISITED2)) refindPass(linked(n));
}

void hooks363(DATA_SET_T* x) {
  x->flags |= DSF_VISITED2;
  for (DS_LINK_NODE_T* n = x->servers.first; n && !errState.pending; n = n->next)
    if (!has(linked(n), DSF_VISITED2)) hooks363(linked(n));
  if (!errState.pending && x->mainFile > 0 && statusOf(x->mainFile) != 0) objSend(&x->object, 363, 0, 0);
}

bool changedFrom(DATA_SET_T* x, int32_t depth) {
  if (!dsBufferIsCurrent(x)) return true;
  if (depth > dsRegistry.count) return false;  // a cycle of clients
  for (DS_LINK_NODE_T* n = x->clients.first; n; n = n->next) {
    DATA_SET_T* c = linked(n);
    if (has(c, DSF_MARK_SERVER2) && !has(c, DSF_VISITED2) && changedFrom(c, depth + 1)) return true;
  }
  return false;
}
}  // namespace

int32_t dsRefind(DATA_SET_T* ds) {
  if (bufIsEmpty(&ds->rowId)) {
    objSend(&ds->object, DSM_CLEAR_MAIN, 0, 0);
    return 0;
  }
  std::memset(dsClearedFiles, 0, FILE_SET_SIZE);
  std::memset(bitsTouchedFiles, 0, FILE_SET_SIZE);
  // A buffer whose record is no longer active (a failed write of an earlier
  // attempt) holds no record: it is found again like any other.
  if (statusOf(ds->mainFile) != 1 || !dsBufferIsCurrent(ds)) dsFindRowId(ds->mainFile, &ds->rowId, has(ds, DSF_NO_RELATE));
  else if (!has(ds, DSF_NO_RELATE)) vmRelateFileAndMark(ds->mainFile);
  if (dsMarkServers2(ds) != 0) return 1;
  refindPass(ds);
  return 0;
}

int32_t dsRereadStructure(DATA_SET_T* ds) {
  if (dsMarkServers(ds) != 0) return 1;
  ds->flags |= DSF_VISITED;
  int32_t r = dsRefind(ds);
  if (r != 0 || errState.pending) return r;
  apiRereadAll();
  return 0;
}

int32_t dsUpdateHooks(DATA_SET_T* ds) {
  if (dsMarkServers2(ds) != 0) return 1;
  hooks363(ds);
  return 0;
}

bool dsChangedTest(DATA_SET_T* ds) { return changedFrom(ds, 0); }

void dsUpdate2(DATA_SET_T* x, bool always) {
  for (DS_LINK_NODE_T* n = x->clients.first; n && !errState.pending; n = n->next) {
    DATA_SET_T* c = linked(n);
    if (has(c, DSF_MARK_SERVER2) && !has(c, DSF_VISITED2)) dsUpdate2(c, always);
  }
  if (!has(x, DSF_VISITED2) && !errState.pending) {
    x->flags |= DSF_VISITED2;
    if (always || (dsChangedTest(x) && x->mainFile > 0 && statusOf(x->mainFile) == 1)) objSend(&x->object, 364, 0, 0);
  }
  for (DS_LINK_NODE_T* n = x->servers.first; n && !errState.pending; n = n->next)
    if (!has(linked(n), DSF_VISITED2)) dsUpdate2(linked(n), always);
}

bool dsTakeRowId(DATA_SET_T* ds, bool notify, bool hasRecord) {
  BUFFER_T previous = ds->rowId;
  ds->rowId = {};
  GetRowID(ds->mainFile, &ds->rowId);
  bool changed = !bufEqual(&ds->rowId, &previous);
  int32_t oldNumber = ds->recordNumber;
  bool recnum = isRecnumTable(ds->mainFile);
  if (recnum) ds->recordNumber = bufIsEmpty(&ds->rowId) ? 0 : bufferRecordNumber(ds->mainFile);
  if (hasRecord) objSend(&ds->object, DSM_HAS_RECORD, 0, 0);
  if (notify || changed) {
    objSend(&ds->object, DSM_ROW_ID_CHANGED, addressOf(&previous), addressOf(&ds->rowId));
    if (recnum) objSend(&ds->object, DSM_RECORD_NUMBER_CHANGED, oldNumber, ds->recordNumber);
  }
  bufFree(&previous);
  return changed;
}
