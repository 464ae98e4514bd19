// The structure of data sets: the walks and their marks, the taking and
// forgetting of a current record, the propagation of a change to servers
// and clients, and the refresh of user objects.
#include <cstdlib>
#include <cstring>

#include "dataset.h"
#include "dsprivate.h"
#include "dbops.h"
#include "dbstubs.h"
#include "mxerror.h"
#include "number.h"

namespace {
// ---- Walks ------------------------------------------------------------------------
struct QUEUE_NODE_T {
  QUEUE_NODE_T* next;
  DATA_SET_T* dataSet;
};
// Head and tail are both null when the queue is empty.
struct QUEUE_T {
  QUEUE_NODE_T* head;
  QUEUE_NODE_T* tail;
};

// Returns false when memory runs out and leaves the queue unchanged; walk then stops and reports
// 1.
bool enqueue(QUEUE_T* q, DATA_SET_T* ds) {
  auto* n = static_cast<QUEUE_NODE_T*>(std::calloc(1, sizeof(QUEUE_NODE_T)));
  if (!n) return false;
  n->dataSet = ds;
  if (q->tail) q->tail->next = n;
  else q->head = n;
  q->tail = n;
  return true;
}

DATA_SET_T* dequeue(QUEUE_T* q) {
  QUEUE_NODE_T* n = q->head;
  if (!n) return nullptr;
  q->head = n->next;
  // Without this reset the next enqueue would write through a pointer to the freed node.
  if (!q->head) q->tail = nullptr;
  DATA_SET_T* ds = n->dataSet;
  std::free(n);
  return ds;
}

void drain(QUEUE_T* q) {
  while (dequeue(q)) {
  }
}

enum WALK_DIRECTION { WALK_SERVERS, WALK_CLIENTS, WALK_BOTH };

// May queue the same data set more than once; walk drops the repeats when it takes them out.
bool queueList(QUEUE_T* q, const DS_LINK_LIST_T* list, bool activeOnly) {
  for (DS_LINK_NODE_T* n = list->first; n; n = n->next)
    if ((!activeOnly || dsIsActive(linked(n))) && !enqueue(q, linked(n))) return false;
  return true;
}

// Spreads from start breadth first and gives each data set it reaches one side mark, that of the
// queue from which it is first taken. With WALK_BOTH from A, a server B gets the server mark and
// B's other client E the client mark. The marks must be cleared beforehand, since a marked data
// set is skipped with everything behind it. A result of 1 means memory ran out and the marks are
// incomplete.
int32_t walk(DATA_SET_T* start, bool second, WALK_DIRECTION direction, bool serverSide) {
  // The second walk has its own bits, so it can run inside a pass that still relies on the first
  // walk's marks.
  const uint32_t sm = second ? DSF_MARK_SERVER2 : DSF_MARK_SERVER;
  const uint32_t cm = second ? DSF_MARK_CLIENT2 : DSF_MARK_CLIENT;
  const bool both = direction == WALK_BOTH;
  QUEUE_T servers{}, clients{};
  bool ok = true;
  start->flags |= serverSide ? sm : cm;
  if (serverSide) {
    ok = queueList(&servers, &start->servers, false) && (!both || queueList(&clients, &start->clients, false));
  } else {
    ok = queueList(&clients, &start->clients, true) && (!both || queueList(&servers, &start->servers, false));
  }
  while (ok && (servers.head || clients.head)) {
    while (ok && servers.head) {
      DATA_SET_T* ds = dequeue(&servers);
      // Testing the marks here drops repeats and ends cycles, among them the way back to start,
      // which was marked before the loop.
      if (ds->flags & (sm | cm)) continue;
      ds->flags |= sm;
      ok = queueList(&servers, &ds->servers, false) && (!both || queueList(&clients, &ds->clients, false));
    }
    while (ok && clients.head) {
      DATA_SET_T* ds = dequeue(&clients);
      if (ds->flags & (sm | cm)) continue;
      ds->flags |= cm;
      ok = queueList(&clients, &ds->clients, true) && (!both || queueList(&servers, &ds->servers, false));
    }
  }
  // After a failed walk the queues may still hold nodes, which are freed here.
  drain(&servers);
  drain(&clients);
  return ok ? 0 : 1;
}

// Works through the active list only. With users set, the refresh kinds of the user objects are
// zeroed too, but not the data set's own kind.
void clearOnActive(uint32_t bits, bool users) {
  for (DS_ACTIVE_NODE_T* a = dsRegistry.active; a; a = a->next) {
    a->dataSet->flags &= ~bits;
    if (!users) continue;
    for (DS_LINK_NODE_T* n = a->dataSet->users.first; n; n = n->next) dsSetKindOf(n->object, 0);
  }
}

// Side marks: servers and clients the propagation may visit.
bool serverSideActive(DATA_SET_T* ds) { return !has(ds, DSF_VISITED) && has(ds, DSF_MARK_SERVER) && dsIsActive(ds); }
bool clientSideActive(DATA_SET_T* ds) { return !has(ds, DSF_VISITED) && has(ds, DSF_MARK_CLIENT) && dsIsActive(ds); }

void refreshServers(DATA_SET_T* ds) {
  for (DS_LINK_NODE_T* n = ds->servers.first; n && !errState.pending; n = n->next)
    if (serverSideActive(linked(n))) dsRefreshServer(linked(n));
}

// Only clients whose constraints relate them to ds are found again; the others keep their records.
void refindClients(DATA_SET_T* ds) {
  for (DS_LINK_NODE_T* n = ds->clients.first; n && !errState.pending; n = n->next) {
    DATA_SET_T* x = linked(n);
    if (clientSideActive(x) && dsRelatedTo(x, ds)) dsRefindClient(x);
  }
}

void setClientsChanged(DATA_SET_T* ds, bool on) {
  for (DS_LINK_NODE_T* n = ds->clients.first; n; n = n->next) put(linked(n), DSF_SERVER_CHANGED, on);
}

// A file number below 1 counts as empty.
bool rowIdEmpty(int32_t file) {
  if (file < 1) return true;
  BUFFER_T id{};
  GetRowID(file, &id);
  bool empty = bufIsEmpty(&id);
  bufFree(&id);
  return empty;
}

// Puts every file of ds and its servers into the cleared or the touched set, depending on whether
// its buffer has a row id. Nothing is removed from either set, so dsFillFileSets empties them
// first.
void fillFrom(DATA_SET_T* ds) {
  ds->flags |= DSF_VISITED;
  for (int32_t i = 0; i < ds->extraFiles.count; ++i) {
    int32_t f = ds->extraFiles.items[i];
    bitsSet(rowIdEmpty(f) ? dsClearedFiles : bitsTouchedFiles, f);
  }
  if (ds->mainFile > 0) bitsSet(rowIdEmpty(ds->mainFile) ? dsClearedFiles : bitsTouchedFiles, ds->mainFile);
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED)) fillFrom(linked(n));
}

// Marks as saved the data sets that are changed or have no current record, or every one reached
// when q is 1. With q 3 the files of those marked also enter the touched set.
void moveValuesFrom(DATA_SET_T* ds, int32_t q) {
  ds->flags |= DSF_VISITED;
  if (has(ds, DSF_CHANGED) || bufIsEmpty(&ds->rowId) || q == 1) {
    dsSetKindOf(&ds->object, DS_KIND_SAVED);
    for (DS_LINK_NODE_T* n = ds->users.first; n; n = n->next) dsSetKindOf(n->object, DS_KIND_SAVED);
    if (q == 3) {
      for (int32_t i = 0; i < ds->extraFiles.count; ++i) bitsSet(bitsTouchedFiles, ds->extraFiles.items[i]);
      if (ds->mainFile > 0) bitsSet(bitsTouchedFiles, ds->mainFile);
    }
  }
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED)) moveValuesFrom(linked(n), q);
}

// Servers' users are asked before ds's own, and the first nonzero answer ends the whole round.
int32_t askUsers(DATA_SET_T* ds) {
  ds->flags |= DSF_VISITED;
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next) {
    if (has(linked(n), DSF_VISITED)) continue;
    if (int32_t r = askUsers(linked(n))) return r;
  }
  for (int32_t i = 0; i < ds->users.count; ++i)
    if (int32_t r = objSend(dsLinkAt(&ds->users, i), DSM_ASK_USER, 1, 0)) return r;
  return 0;
}
}  // namespace

// Also zeroes the users' refresh kinds. Called between dsSetKind and dsRefreshAll, it would make
// those users miss their refresh, because users of kind 0 are skipped there.
void dsClearMarks() { clearOnActive(DSF_MARK_SERVER | DSF_MARK_CLIENT | DSF_VISITED, true); }
void dsClearMarks2() { clearOnActive(DSF_MARK_SERVER2 | DSF_MARK_CLIENT2 | DSF_VISITED2, false); }
// Keeps the side marks, so another pass can run over the same walk's result.
void dsClearVisited() { clearOnActive(DSF_VISITED, false); }

// The start itself gets the client mark here, but the server mark in dsMarkServers and
// dsMarkServers2.
int32_t dsMarkAll(DATA_SET_T* ds) {
  dsClearMarks();
  return walk(ds, false, WALK_BOTH, false);
}
int32_t dsMarkServers(DATA_SET_T* ds) {
  dsClearMarks();
  return walk(ds, false, WALK_SERVERS, true);
}
int32_t dsMarkServers2(DATA_SET_T* ds) {
  dsClearMarks2();
  return walk(ds, true, WALK_SERVERS, true);
}
int32_t dsMarkClients2(DATA_SET_T* ds) {
  dsClearMarks2();
  return walk(ds, true, WALK_CLIENTS, false);
}

int32_t dsKindOf(const OBJECT_T* o) { return int32_t((o->flags & OBJF_REFRESH_MASK) >> OBJF_REFRESH_SHIFT); }

// Masking after the shift keeps an oversized kind from spilling into the object's other flags.
void dsSetKindOf(OBJECT_T* o, int32_t kind) {
  o->flags = (o->flags & ~OBJF_REFRESH_MASK) | ((uint32_t(kind) << OBJF_REFRESH_SHIFT) & OBJF_REFRESH_MASK);
}

// The data set's kind is replaced, while a user's kind is only raised: a user holding 2 stays at 2
// when kind is 1.
void dsSetKind(DATA_SET_T* ds, int32_t kind) {
  dsSetKindOf(&ds->object, kind);
  for (DS_LINK_NODE_T* n = ds->users.first; n; n = n->next)
    if (kind > dsKindOf(n->object)) dsSetKindOf(n->object, kind);
}

bool dsIsSystemFile(int32_t file) { return file > 0 && Get_Attribute(file, 0, 0, MX_FILE_IS_SYSTEM_FILE) != 0; }

// The direction matters: it is the client's constraint block that is searched for a relation to
// the server's main file.
bool dsRelatedTo(DATA_SET_T* client, DATA_SET_T* server) {
  return consHasRelate(client->block, client->mainFile, server->mainFile) != 0;
}

// Without a main file, the data set counts as current only when it has no row id.
bool dsBufferIsCurrent(DATA_SET_T* ds) {
  if (ds->mainFile < 1) return bufIsEmpty(&ds->rowId);
  BUFFER_T id{};
  GetRowID(ds->mainFile, &id);
  bool same = bufEqual(&id, &ds->rowId) != 0;
  bufFree(&id);
  return same;
}

// Makes the record in the buffer the current one and announces it. Users get the new kind only
// when the row id changed, or when force or DSF_ALWAYS_CHANGE says so; otherwise a later
// dsRefreshAll passes them by.
void dsTakeCurrent(DATA_SET_T* ds, int32_t kind, bool force) {
  // The old row id's storage passes to previous, and the field is emptied so that GetRowID fills a
  // fresh buffer. It is freed only after the messages below, which carry its address.
  BUFFER_T previous = ds->rowId;
  ds->rowId = {};
  GetRowID(ds->mainFile, &ds->rowId);
  bool recnum = isRecnumTable(ds->mainFile);
  int32_t oldNumber = ds->recordNumber;
  if (recnum) ds->recordNumber = bufferRecordNumber(ds->mainFile);
  bool changed = force || has(ds, DSF_ALWAYS_CHANGE) || !bufEqual(&ds->rowId, &previous);
  objSend(&ds->object, DSM_HAS_RECORD, 0, 0);
  if (changed) {
    objSend(&ds->object, DSM_ROW_ID_CHANGED, addressOf(&previous), addressOf(&ds->rowId));
    if (recnum) objSend(&ds->object, DSM_RECORD_NUMBER_CHANGED, oldNumber, ds->recordNumber);
  }
  bufFree(&previous);
  dsPairClear(&ds->pairs);
  if (changed) dsSetKind(ds, kind);
  objSend(&ds->object, DSM_SET_CHANGED, 0, 0);
}

// The fields are emptied before the messages go out, so a hook that looks at ds sees no current
// record.
void dsForgetCurrent(DATA_SET_T* ds) {
  int32_t oldNumber = ds->recordNumber;
  ds->recordNumber = 0;
  BUFFER_T previous = ds->rowId;
  ds->rowId = {};
  objSend(&ds->object, DSM_ROW_ID_CHANGED, addressOf(&previous), addressOf(&ds->rowId));
  if (isRecnumTable(ds->mainFile)) objSend(&ds->object, DSM_RECORD_NUMBER_CHANGED, oldNumber, 0);
  bufFree(&previous);
}

// Buffers of system files are left alone. A pending error stops the buffer clears, but the pairs,
// the kind and the closing message are still handled.
void dsClear(DATA_SET_T* ds, int32_t kind, bool force) {
  for (int32_t i = 0; i < ds->extraFiles.count && !errState.pending; ++i) {
    int32_t f = ds->extraFiles.items[i];
    if (dsIsSystemFile(f)) continue;
    Clear(f);
    bitsSet(dsClearedFiles, f);
  }
  bool systemMain = dsIsSystemFile(ds->mainFile);
  if (!errState.pending && !systemMain) objSend(&ds->object, DSM_CLEAR_MAIN, 0, 0);
  // Without force, the current row id is dropped only when the buffer no longer holds that record
  // after the clear.
  if (!systemMain && (force || !dsBufferIsCurrent(ds))) dsForgetCurrent(ds);
  dsPairClear(&ds->pairs);
  dsSetKind(ds, kind);
  objSend(&ds->object, DSM_SET_CHANGED, 0, 0);
}

// Expects the side marks of dsMarkAll. Servers are settled first, so that the clients are found
// again against refreshed servers. When changed is false, the clients' DSF_SERVER_CHANGED flags
// stay as they were.
void dsPropagateFrom(DATA_SET_T* ds, bool changed) {
  refreshServers(ds);
  put(ds, DSF_SERVER_CHANGED, false);
  if (changed) setClientsChanged(ds, true);
  refindClients(ds);
}

// Takes over the record already in the main file's buffer. The comparison must come first, because
// dsTakeCurrent makes buffer and row id agree.
void dsAdopt(DATA_SET_T* ds) {
  bool same = dsBufferIsCurrent(ds);
  dsMarkSystemFiles(ds);
  dsTakeCurrent(ds, DS_KIND_NEW_RECORD, false);
  dsPropagateFrom(ds, !same);
}

void dsClearAndPropagate(DATA_SET_T* ds, int32_t kind) {
  dsClear(ds, kind, true);
  refreshServers(ds);
  setClientsChanged(ds, false);
  refindClients(ds);
}

// Decides whether server s takes the record in its buffer, is cleared or stays as it is, once its
// clients on the server side are settled.
void dsRefreshServer(DATA_SET_T* s) {
  if (has(s, DSF_VISITED)) return;
  for (DS_LINK_NODE_T* n = s->clients.first; n && !errState.pending; n = n->next)
    if (serverSideActive(linked(n))) dsRefreshServer(linked(n));
  // A client refreshed in the loop propagates to its own servers, so s may have been handled in
  // the meantime.
  if (has(s, DSF_VISITED)) return;
  for (DS_LINK_NODE_T* n = s->clients.first; n; n = n->next) {
    DATA_SET_T* c = linked(n);
    // A client with the same main file shares the buffer with s, so the buffer's status settles
    // the matter without looking at relations.
    if (!has(c, DSF_MARK_SERVER) || !dsIsActive(c) || c->mainFile != s->mainFile) continue;
    if (Get_Attribute(s->mainFile, 0, 0, MX_FILE_STATUS) == 1) dsAdopt(s);
    else dsClearAndPropagate(s, DS_KIND_CLEARED);
    s->flags |= DSF_VISITED;
    return;
  }
  // Only visited clients count, in list order. One with an active record means ADOPT and ends the
  // search; one without a record but related to s means KEEP and ends it too. An unrelated one
  // without a record sets CLEAR, which a later client can still override. With no visited client,
  // s is kept.
  enum { KEEP, ADOPT, CLEAR } decision = KEEP;
  for (DS_LINK_NODE_T* n = s->clients.first; n; n = n->next) {
    DATA_SET_T* c = linked(n);
    if (!has(c, DSF_VISITED)) continue;
    if (c->mainFile > 0 && Get_Attribute(c->mainFile, 0, 0, MX_FILE_STATUS) == 1) {
      decision = ADOPT;
      break;
    }
    if (dsRelatedTo(c, s)) {
      decision = KEEP;
      break;
    }
    decision = CLEAR;
  }
  s->flags |= DSF_VISITED;
  if (decision == ADOPT) dsAdopt(s);
  else if (decision == CLEAR) dsClearAndPropagate(s, DS_KIND_CLEARED);
}

// Settles the servers on the client side before x, since x's find depends on their records. The
// visited mark is set on entry, which ends cycles.
void dsRefindClient(DATA_SET_T* x) {
  if (has(x, DSF_VISITED)) return;
  x->flags |= DSF_VISITED;
  for (DS_LINK_NODE_T* n = x->servers.first; n && !errState.pending; n = n->next) {
    DATA_SET_T* s = linked(n);
    if (!has(s, DSF_VISITED) && has(s, DSF_MARK_CLIENT)) dsRefindClient(s);
  }
  // Only servers already visited in this propagation can make a new find necessary.
  bool related = false;
  for (DS_LINK_NODE_T* n = x->servers.first; n && !related; n = n->next)
    related = has(linked(n), DSF_VISITED) && dsRelatedTo(x, linked(n));
  if (errState.pending) return;
  bool automatic = objSend(&x->object, DSM_WANTS_FIND, 0, 0) != 0;
  // The record stays when no visited server is related, or when it still meets the constraints.
  if (!related || (!bufIsEmpty(&x->rowId) && consRejectsRecord(x->block) == 0)) return;
  // A data set that does not want automatic finds is emptied rather than left with a record that
  // no longer fits.
  if (!automatic) {
    dsClearAndPropagate(x, DS_KIND_NEW_RECORD);
    return;
  }
  Clear(x->mainFile);
  objSend(&x->object, DSM_ATTACH, 0, 0);
  // Mode 6 searches upward from the seeded values and mode 7 downward, so the flag picks which end
  // of the related records is taken.
  int32_t mode = has(x, DSF_FIRST_RELATED) ? 6 : 7;
  if (dsConstrainedFind(x->block, mode, x->mainFile, x->orderIndex, has(x, DSF_RELATE_AFTER)) == 0) dsAdopt(x);
  else dsClearAndPropagate(x, DS_KIND_NEW_RECORD);
}

// Sends m to the users with a refresh kind, or to all of them with all. For DSM_REFRESH with p 0,
// a user's own kind replaces p: kind 2 arrives as 2, whereas a p of 5 would arrive as 5.
void dsRefreshUsers(DATA_SET_T* ds, bool all, int32_t m, int32_t p, int32_t q) {
  uint8_t* savedTouched = static_cast<uint8_t*>(std::malloc(FILE_SET_SIZE));
  uint8_t* savedCleared = static_cast<uint8_t*>(std::malloc(FILE_SET_SIZE));
  if (!savedTouched || !savedCleared) {
    std::free(savedTouched);
    std::free(savedCleared);
    error(DS_ERR_NO_MEMORY);
    return;
  }
  std::memcpy(savedTouched, bitsTouchedFiles, FILE_SET_SIZE);
  std::memcpy(savedCleared, dsClearedFiles, FILE_SET_SIZE);
  // By position: a user object may detach itself while it handles the message.
  for (int32_t i = 0; i < ds->users.count; ++i) {
    OBJECT_T* u = dsLinkAt(&ds->users, i);
    int32_t kind = dsKindOf(u);
    if (kind == 0 && !all) continue;
    int32_t first = !all && m == DSM_REFRESH && p == 0 ? kind : p;
    // Reset before the send, so that a kind set while the message is handled survives for the next
    // round.
    dsSetKindOf(u, 0);
    objSend(u, m, first, q);
    // Restored after each user, so that every user starts from the same file sets whatever the
    // previous handler did to them.
    std::memcpy(bitsTouchedFiles, savedTouched, FILE_SET_SIZE);
    std::memcpy(dsClearedFiles, savedCleared, FILE_SET_SIZE);
  }
  std::free(savedTouched);
  std::free(savedCleared);
}

void dsRefreshAll(int32_t m, int32_t p, int32_t q) {
  // A hook method that starts another refresh while one runs gets its data
  // sets refreshed by the running one.
  if (dsRegistry.refreshing) return;
  dsRegistry.refreshing = 1;
  // Handlers see the found files as touched, so callers must have filled dsFoundFiles before this
  // point.
  std::memcpy(bitsTouchedFiles, dsFoundFiles, FILE_SET_SIZE);
  for (;;) {
    // The search restarts at the head of the list each time, because handlers may activate,
    // deactivate or mark data sets while the loop runs.
    DATA_SET_T* next = nullptr;
    for (DS_ACTIVE_NODE_T* a = dsRegistry.active; a && !next; a = a->next)
      if (dsKindOf(&a->dataSet->object) != 0) next = a->dataSet;
    if (!next) break;
    // Without this reset the same data set would be picked again and the loop would not end.
    dsSetKindOf(&next->object, 0);
    dsRefreshUsers(next, false, m, p, q);
  }
  dsRegistry.refreshing = 0;
}

void dsFillFileSets(DATA_SET_T* ds) {
  dsClearFileSets();
  dsMarkServers(ds);
  fillFrom(ds);
}

// System files count as touched even though no find touched them. The union carries the touched
// files into the found set, from which dsRefreshAll starts.
void dsMarkSystemFiles(DATA_SET_T* ds) {
  for (int32_t i = 0; i < ds->extraFiles.count; ++i)
    if (dsIsSystemFile(ds->extraFiles.items[i])) bitsSet(bitsTouchedFiles, ds->extraFiles.items[i]);
  if (dsIsSystemFile(ds->mainFile)) bitsSet(bitsTouchedFiles, ds->mainFile);
  bitsUnion(dsFoundFiles, bitsTouchedFiles);
}

// Does not clear the visited marks itself; servers still marked from an earlier pass get no
// message.
void dsNotify(DATA_SET_T* ds) {
  ds->flags |= DSF_VISITED;
  objSend(&ds->object, DSM_HAS_RECORD, 0, 0);
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (!has(linked(n), DSF_VISITED)) dsNotify(linked(n));
}

// The touched set starts empty and is filled only for q 3, so with other values the users see no
// touched files.
int32_t dsMoveValues(DATA_SET_T* ds, int32_t p, int32_t q) {
  dsClearMarks();
  dsClearFileSets();
  moveValuesFrom(ds, q);
  std::memcpy(dsFoundFiles, bitsTouchedFiles, FILE_SET_SIZE);
  dsRefreshAll(DSM_MOVE_VALUES, p, q);
  return 0;
}

// A first user activates the data set and gets no refresh from here. Later ones cause a find when
// both want and lack a record, or else are shown the current state.
int32_t dsAttachUser(DATA_SET_T* ds, int32_t id, int32_t noAuto) {
  OBJECT_T* u = objFromId(id);
  if (errState.pending || !u) return 1;
  int32_t r = dsLinkAdd(&ds->users, u);
  if (r) return r;
  int32_t answer = 0;
  if (!noAuto) {
    answer = objSend(u, DSM_WANTS_FIND, 0, 0);
    if (answer != 0) {
      if (objSend(&ds->object, DSM_WANTS_FIND, 0, 0) == 0) {
        put(ds, DSF_LAST_USER, false);
        objSend(&ds->object, DSM_USERS_GONE, 1, 0);
      }
      // Counts the users that answered nonzero to DSM_WANTS_FIND; dsDetachUser counts them down
      // again.
      ++ds->userAnswers;
    }
  }
  if (!dsIsActive(ds)) {
    dsActivate(ds);
    return 0;
  }
  if (!noAuto && answer != 0 && bufIsEmpty(&ds->rowId)) {
    // An order index of -1 means none is set, so the fallback index is used.
    int32_t index = ds->orderIndex == -1 ? ds->fallbackIndex : ds->orderIndex;
    if (dsRequestFind(ds, 6, index, ds->mainFile) != 0) objSend(&ds->object, DSM_CLEAR, 0, 0);
    return 0;
  }
  // The new user missed earlier changes, so the file sets are rebuilt from what the buffers hold
  // now.
  dsFillFileSets(ds);
  objSend(u, DSM_REFRESH, DS_KIND_NEW_RECORD, 0);
  return 0;
}

// Returns -1 when the object is unknown or was not attached. noAuto should match the value given
// to dsAttachUser, or userAnswers no longer fits the attached users.
int32_t dsDetachUser(DATA_SET_T* ds, int32_t id, int32_t noAuto) {
  OBJECT_T* u = objFromId(id);
  if (errState.pending || !u || dsLinkRemove(&ds->users, u) < 0) return -1;
  if (!noAuto && objSend(u, DSM_WANTS_FIND, 0, 0) != 0) {
    // Sent before the count drops, so 1 means that the last user wanting finds is leaving.
    if (ds->userAnswers == 1) objSend(&ds->object, DSM_USERS_GONE, has(ds, DSF_LAST_USER) ? 1 : 0, 0);
    if (ds->userAnswers > 0) --ds->userAnswers;
  }
  if (ds->users.count == 0) dsDeactivate(ds);
  return 0;
}

int32_t dsRereadAndAsk(DATA_SET_T* ds) {
  dsMarkServers(ds);
  dsReread(ds);
  dsFillFileSets(ds);
  // Cleared files are added to the touched ones, so the users asked below see both as touched.
  bitsUnion(bitsTouchedFiles, dsClearedFiles);
  // dsFillFileSets leaves the servers marked as visited, and askUsers would skip them.
  dsClearMarks();
  return askUsers(ds);
}

// Activates clients before ds. A client with DSF_NO_SAVE or DSF_NO_DELETE is left out together
// with the clients behind it, but ds itself is not tested. A client reached by two paths is walked
// twice and activated once.
void dsActivateForCascade(DATA_SET_T* ds) {
  for (DS_LINK_NODE_T* n = ds->clients.first; n; n = n->next)
    if (!has(linked(n), DSF_NO_SAVE) && !has(linked(n), DSF_NO_DELETE)) dsActivateForCascade(linked(n));
  if (!dsIsActive(ds)) dsActivate(ds);
}
