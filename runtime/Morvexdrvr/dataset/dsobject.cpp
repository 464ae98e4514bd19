// The data-set class handler: the record's life cycle, activation, the
// links between data sets, the constraint rebuild and the message table.
#include <cstdlib>
#include <cstring>

#include "dataset.h"
#include "dsprivate.h"
#include "dbops.h"
#include "dbstubs.h"
#include "mxerror.h"
#include "mxrun.h"
#include "vmstate.h"

// The array of all data sets holds plain pointers to records the registry does not own, while the
// nodes of the active list are allocated and freed here.
DS_REGISTRY_T dsRegistry;
uint8_t dsClearedFiles[FILE_SET_SIZE];
uint8_t dsFoundFiles[FILE_SET_SIZE];
int32_t dsCount;

namespace {
// A file number below 1 answers false without asking for the attribute, so a data set with no main
// file is not marked as lacking transactions.
bool noTransaction(int32_t file) { return file > 0 && Get_Attribute(file, 0, 0, MX_FILE_TRANSACTION) == 0; }

// ---- Registries ---------------------------------------------------------------
bool registerDataSet(DATA_SET_T* ds) {
  DS_REGISTRY_T& r = dsRegistry;
  if (r.count >= r.capacity) {
    auto* grown = static_cast<DATA_SET_T**>(std::realloc(r.all, (r.capacity + 10) * sizeof(DATA_SET_T*)));
    if (!grown) return false;
    r.all = grown;
    r.capacity += 10;
  }
  r.all[r.count++] = ds;
  dsCount = r.count;
  // The shutdown handler is added with the first data set only. dsResetRegistry zeroes this mark
  // too, so a data set registered afterwards adds the handler again.
  if (!r.shutdownSet) {
    shutAddHandler(dsResetRegistry);
    r.shutdownSet = 1;
  }
  return true;
}

void unregisterDataSet(DATA_SET_T* ds) {
  DS_REGISTRY_T& r = dsRegistry;
  for (int32_t i = 0; i < r.count; ++i) {
    if (r.all[i] != ds) continue;
    // Later entries move down one place, which keeps the order of registration.
    for (int32_t j = i + 1; j < r.count; ++j) r.all[j - 1] = r.all[j];
    --r.count;
    break;
  }
  dsCount = r.count;
}

// New nodes go to the front, so the list runs from the most recently activated data set to the
// oldest.
void pushActive(DATA_SET_T* ds) {
  auto* node = static_cast<DS_ACTIVE_NODE_T*>(std::calloc(1, sizeof(DS_ACTIVE_NODE_T)));
  if (!node) {
    error(DS_ERR_NO_MEMORY);
    return;
  }
  node->dataSet = ds;
  node->next = dsRegistry.active;
  dsRegistry.active = node;
}

void unlinkActive(DATA_SET_T* ds) {
  // Walking the address of each link lets the head and an inner node be unlinked by the same
  // assignment.
  for (DS_ACTIVE_NODE_T** p = &dsRegistry.active; *p; p = &(*p)->next) {
    if ((*p)->dataSet != ds) continue;
    DS_ACTIVE_NODE_T* gone = *p;
    *p = gone->next;
    std::free(gone);
    return;
  }
}


// ---- Life cycle -----------------------------------------------------------------
void initialise(DATA_SET_T* ds) {
  ds->object.flags |= OBJF_ACTIVE_CHILDREN;
  ds->orderIndex = ds->fallbackIndex = ds->fileModeOverride = -1;
  ds->tranFileMode = 91;
  ds->flags = (ds->flags & ~(DSF_ALWAYS_CHANGE | DSF_TRAN_MODE)) | DSF_CASCADE | DSF_NOT_DEPENDENT;
  ds->block = consNewBlock(0);
  dsIntInit(&ds->extraFiles);
  dsIntInit(&ds->secondFiles);
  dsIntInit(&ds->deleteCheck);
  ds->clients = {nullptr, nullptr, ds, 0};
  ds->servers = {nullptr, nullptr, ds, 0};
  ds->users = {nullptr, nullptr, ds, 0};
  ds->pairs = {};
  if (!registerDataSet(ds)) error(DS_ERR_NO_MEMORY);
  ds->flags |= DSF_FIRST_RELATED | DSF_DEFAULT_CONSTRAINTS;
  ds->savedRecordNumber = 0;
  ds->savedPairs = {};
}

// Undoes link: both lists lose their entry, and the server's count of dependents drops only if ds
// is a dependent client. Answers -1, with nothing changed, when server was not listed.
int32_t removeServer(DATA_SET_T* ds, DATA_SET_T* server) {
  if (dsLinkRemove(&ds->servers, &server->object) < 0) return -1;
  dsLinkRemove(&server->clients, &ds->object);
  if (!has(ds, DSF_NOT_DEPENDENT) && server->dependents > 0) --server->dependents;
  return 0;
}

// What a data set owns besides its links to other data sets.
void freeOwned(DATA_SET_T* ds) {
  consFreeBlock(ds->block);
  ds->block = nullptr;
  dsIntFree(&ds->extraFiles);
  dsIntFree(&ds->secondFiles);
  dsIntFree(&ds->deleteCheck);
  dsPairFree(&ds->pairs);
  dsPairFree(&ds->savedPairs);
}

void destroy(DATA_SET_T* ds) {
  // freeOwned comes first and leaves null pointers and zero counts behind, so the dsPairClear in
  // the later dsDeactivate finds an empty list.
  freeOwned(ds);
  while (ds->clients.first) removeServer(linked(ds->clients.first), ds);
  while (ds->servers.first) removeServer(ds, linked(ds->servers.first));
  dsLinkFree(&ds->clients);
  dsLinkFree(&ds->servers);
  dsLinkFree(&ds->users);
  // Clients and users are gone by now, so neither can make dsDeactivate refuse. The servers are
  // unlinked as well, so the call does not travel on to them.
  dsDeactivate(ds);
  // A data set destroyed under its user objects still leaves the active
  // list: a later walk or refresh must never reach its freed record.
  if (has(ds, DSF_ACTIVE)) {
    put(ds, DSF_ACTIVE, false);
    unlinkActive(ds);
  }
  bufFree(&ds->rowId);
  bufFree(&ds->savedRowId);
  unregisterDataSet(ds);
}

// ---- Links between data sets ------------------------------------------------------
// The data set of object id `id` for a link: 0 (answer 1) for a pending
// error, the data set itself, or an object that is not a data set with a
// main file (error 69 with the object's label).
DATA_SET_T* linkTarget(DATA_SET_T* ds, int32_t id) {
  OBJECT_T* other = objFromId(id);
  if (errState.pending || !other || other == &ds->object) return nullptr;
  // The delegation bits are set to 1 just for the question below and then put back, so the other
  // object keeps its own setting.
  uint32_t mode = other->flags & OBJF_DELEGATION_MASK;
  other->flags = (other->flags & ~OBJF_DELEGATION_MASK) | 1;
  int32_t answer = objSend(other, DSM_OWNER_ID, 0, 0);
  other->flags = (other->flags & ~OBJF_DELEGATION_MASK) | mode;
  DATA_SET_T* target = dsFromObject(other);
  if (answer == 0 || !target) {
    errorWithText(DS_ERR_NOT_DATA_SET, other->label ? other->label : "");
    return nullptr;
  }
  return target;
}

// client lists server as a server; server lists client as a client.
int32_t link(DATA_SET_T* client, DATA_SET_T* server) {
  // The two lists must mirror each other, so a failed second add takes back the first. An existing
  // link answers 2 before the count of dependents is touched, which keeps one client from being
  // counted twice.
  int32_t r = dsLinkAdd(&client->servers, &server->object);
  if (r) return r;
  r = dsLinkAdd(&server->clients, &client->object);
  if (r) {
    dsLinkRemove(&client->servers, &server->object);
    return r;
  }
  if (!has(client, DSF_NOT_DEPENDENT)) ++server->dependents;
  return 0;
}

// A client must not stay inactive under an active server, so a new link activates ds when the
// other side is already active. Answers 1 for an unusable id or lack of memory and 2 for a link
// that exists.
int32_t addServer(DATA_SET_T* ds, int32_t id) {
  DATA_SET_T* other = linkTarget(ds, id);
  if (!other) return 1;
  int32_t r = link(ds, other);
  if (r == 0 && has(other, DSF_ACTIVE) && !has(ds, DSF_ACTIVE)) dsActivate(ds);
  return r;
}

// The same link as addServer with the roles exchanged: here ds is the server, and the other data
// set is the one that may be activated.
int32_t addClient(DATA_SET_T* ds, int32_t id) {
  DATA_SET_T* other = linkTarget(ds, id);
  if (!other) return 1;
  int32_t r = link(other, ds);
  if (r == 0 && has(ds, DSF_ACTIVE) && !has(other, DSF_ACTIVE)) dsActivate(other);
  return r;
}

DATA_SET_T* dataSetOfId(int32_t id) {
  OBJECT_T* o = objFromId(id);
  return errState.pending ? nullptr : dsFromObject(o);
}

// ---- Constraints ----------------------------------------------------------------------
void rebuildConstraints(DATA_SET_T* ds) {
  // Tells defaultConstraints that this data set, and not one of its clients, started the rebuild.
  // It has to be set before the message below is sent.
  put(ds, DSF_REBUILDING, true);
  consFreeBlock(ds->block);
  ds->block = consNewBlock(0);
  if (!ds->block) {
    error(DS_ERR_NO_MEMORY);
    return;
  }
  // The message sent below fills whatever block is current, so the new block must be made current
  // first. Pointers to the old block are invalid from here on.
  consCurrentBlock = ds->block;
  ds->block->noRelate = flag(ds, DSF_NO_RELATE);
  objSend(&ds->object, DSM_DEFAULT_CONSTRAINTS, 0, 0);
}

// An entry counts only if it has a first constraint; a bare file entry is ignored.
bool blockNamesOtherFile(CONSTRAINT_BLOCK_T* block, int32_t file) {
  if (!block) return false;
  for (CONSTRAINT_FILE_T* n = block->files; n; n = n->next)
    if (n->first && n->file != file) return true;
  return false;
}

void defaultConstraints(DATA_SET_T* ds) {
  if (!has(ds, DSF_DEFAULT_CONSTRAINTS)) return;
  // The check for foreign files runs before the servers add to the same block, since their
  // relations may rightly name other files. Servers reached through the loop below normally have
  // no rebuild of their own under way and skip the check.
  if (has(ds, DSF_REBUILDING)) {
    if (blockNamesOtherFile(consCurrentBlock, ds->mainFile)) error(DS_ERR_OTHER_FILE);
    put(ds, DSF_REBUILDING, false);
  }
  // Each server answers by adding its own constraints to the current block and asking its servers
  // in turn, so the block gathers the whole chain above the data set that began the rebuild.
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next) objSend(n->object, DSM_DEFAULT_CONSTRAINTS, 0, 0);
  if (has(ds, DSF_CONSTRAINED) && consCurrentBlock) consAddRelatesTo(consCurrentBlock, ds->mainFile, ds->constrainTo);
}

// Makes the parent's data set a server of ds and then records its file as the one to relate to. If
// the parent reports no owner id, or an error is pending, ds stays unconstrained.
void constrainToParent(DATA_SET_T* ds) {
  objSend(&ds->object, DSM_PARENT_CHILD, 1, 0);
  OBJECT_T* parent = ds->object.parent;
  if (!parent) return;
  objSend(parent, DSM_PARENT_SET, 1, 0);
  int32_t id = objSend(parent, DSM_OWNER_ID, 0, 0);
  if (id == 0 || errState.pending) return;
  objSend(&ds->object, DSM_ADD_SERVER, id, 0);
  put(ds, DSF_CONSTRAINED, true);
  // A data set answers message 348 with its main file.
  ds->constrainTo = objSend(parent, 348, 0, 0);
}

// The new file is stored before any message goes out, so receivers that ask see the new number. A
// first assignment, with no file before it, sends nothing.
int32_t setMainFile(DATA_SET_T* ds, int32_t file) {
  int32_t old = ds->mainFile;
  if (has(ds, DSF_ACTIVE) && noTransaction(file)) put(ds, DSF_NO_TRANSACTION, true);
  ds->mainFile = file;
  if (old < 1) return 0;
  int32_t answer = objBroadcast(&ds->object, DSM_CONSTRAIN_TO, file, 0, 0);
  // An active data set must not keep showing a record of the old file: it adopts the new file's
  // buffer if its status is 1 and clears itself otherwise, which includes file 0.
  if (answer == 0 && has(ds, DSF_ACTIVE))
    objSend(&ds->object, file > 0 && statusOf(file) == 1 ? DSM_ADOPT : DSM_CLEAR, 0, 0);
  return answer;
}

void setNotDependent(DATA_SET_T* ds, bool on) {
  // The servers' counts are adjusted while the flag still has its old value, and only on a real
  // change; setting the same value twice must not count twice.
  if (has(ds, DSF_ACTIVE) && on != has(ds, DSF_NOT_DEPENDENT)) {
    for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next) {
      DATA_SET_T* s = linked(n);
      if (on) {
        if (s->dependents > 0) --s->dependents;
      } else {
        ++s->dependents;
      }
    }
  }
  put(ds, DSF_NOT_DEPENDENT, on);
}

// Asks from near to far: the data set's own changes, then its mark for a changed server, then the
// servers, each of which repeats the search through message 430. The first answer other than 0
// ends it.
int32_t changedAnywhere(DATA_SET_T* ds) {
  int32_t r = objSend(&ds->object, DSM_CHANGED, 0, 0);
  if (r) return r;
  if (has(ds, DSF_SERVER_CHANGED)) return 1;
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next)
    if (int32_t s = objSend(n->object, 430, 0, 0)) return s;
  return 0;
}

// Answers the object id at a position counted from 0. Outside the list it raises an error and
// answers 0.
int32_t linkItem(const DS_LINK_LIST_T* list, int32_t position) {
  OBJECT_T* o = dsLinkAt(list, position);
  if (!o) {
    error(DS_ERR_POSITION);
    return 0;
  }
  return o->id;
}

int32_t intItem(const DS_INT_LIST_T* list, int32_t position) {
  if (position < 0 || position >= list->count) {
    error(DS_ERR_POSITION);
    return 0;
  }
  return list->items[position];
}

int32_t addExtraFile(DATA_SET_T* ds, int32_t file) {
  // The main file is silently accepted but not stored, so it never stands in both places through
  // this call.
  if (file == ds->mainFile) return 0;
  int32_t r = dsIntAdd(&ds->extraFiles, file);
  // The mark can only be raised here; removing an extra file does not lower it. dsActivate works
  // it out afresh from all files.
  if (has(ds, DSF_ACTIVE) && noTransaction(file)) put(ds, DSF_NO_TRANSACTION, true);
  return r;
}

// The callers pass the message number less the first of its group of four: 678 less 676 is 2 and
// reads an item, 683 less 680 is 3 and gives the count.
int32_t intListOp(DS_INT_LIST_T* list, int32_t which, int32_t arg) {
  switch (which) {
    case 0: return dsIntAdd(list, arg);
    case 1: return dsIntRemove(list, arg);
    case 2: return intItem(list, arg);
    default: return list->count;
  }
}

void registerMessages(int32_t classNumber) {
  if (!progCheckVersionRange(&prog.header, DS_VERSION_WORD)) {
    error(DS_ERR_VERSION);
    return;
  }
  // Each message is registered under its own number, so the handler's switch sees the same value
  // that was sent.
  for (int32_t m : dsRegisteredMessages) clsAddMethod(classNumber, m, m);
}


// Get and set messages of single flags: {get, set, bit}.
struct FLAG_MESSAGE_T {
  // The numbers are stored as a pair because neither follows from the other: 125 reads and 126
  // sets, but 665 reads and 664 sets.
  int32_t get, set;
  uint32_t bit;
};
const FLAG_MESSAGE_T flagMessages[] = {
    {125, 126, DSF_NO_SAVE},    {410, 411, DSF_NO_DELETE},       {424, 425, DSF_RELATE_AFTER},
    {665, 664, DSF_ALWAYS_CHANGE}, {668, 667, DSF_TRAN_MODE},  {674, 673, DSF_CASCADE},
    {1344, 1345, DSF_FIRST_RELATED}, {1402, 1403, DSF_DEFAULT_CONSTRAINTS},
};

// Answers whether m was a flag message, apart from the value in answer, because 0 is a valid flag
// value. Any non-zero argument switches the flag on.
bool flagMessage(DATA_SET_T* ds, int32_t m, int32_t a1, int32_t* answer) {
  for (const FLAG_MESSAGE_T& f : flagMessages) {
    if (m == f.get) {
      *answer = flag(ds, f.bit);
      return true;
    }
    if (m == f.set) {
      put(ds, f.bit, a1 != 0);
      *answer = 0;
      return true;
    }
  }
  return false;
}

// Declared ahead because DATA_SET_HANDLER calls it before its definition at the end.
int32_t hookOrStructure(DATA_SET_T* ds, OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, bool* handled);
}  // namespace

// The list must match DS_REGISTERED_COUNT: a larger count would pad the array with zeros, and
// registerMessages would add those as message 0.
const int32_t dsRegisteredMessages[DS_REGISTERED_COUNT] = {
    337, 395, 219, 204, 430, 100, 101, 338, 339, 340, 279, 280, 341, 344, 1496, 1497, 342, 427, 384, 392,
    393, 390, 1500, 391, 1499, 389, 385, 388, 412, 345, 421, 347, 383, 348, 346, 349, 350, 351, 352, 353,
    354, 355, 357, 358, 359, 360, 375, 363, 364, 190, 187, 191, 196, 365, 366, 361, 356, 125, 126, 410,
    411, 367, 368, 369, 370, 377, 378, 379, 380, 381, 382, 386, 387, 425, 424, 426, 432, 431, 434, 437,
    436, 438, 439, 445, 451, 458, 460, 461, 658, 659, 660, 661, 662, 663, 664, 665, 666, 667, 668, 669,
    670, 671, 672, 673, 674, 675, 686, 676, 677, 678, 679, 680, 681, 682, 683, 684, 685, 687, 1498, 1344,
    1345, 1402, 1403,
};

// Climbs from the object's class through its superclasses until one uses DATA_SET_HANDLER, so
// objects of derived classes are accepted too. Null and destroyed ids give null.
DATA_SET_T* dsFromObject(OBJECT_T* o) {
  if (!o || o->id == OBJ_ID_NULL) return nullptr;
  int32_t steps = 0;
  // The step limit ends the climb even if the superclass numbers form a circle.
  for (int32_t c = o->classNumber; c > 0 && steps <= clsTable.count; ++steps) {
    CLASS_T* rec = clsRecord(c);
    if (!rec) break;
    if (rec->handler == DATA_SET_HANDLER) return reinterpret_cast<DATA_SET_T*>(o);
    c = rec->superclass;
  }
  return nullptr;
}

bool dsIsActive(const DATA_SET_T* ds) { return has(ds, DSF_ACTIVE); }

void dsClearFileSets() {
  std::memset(bitsTouchedFiles, 0, FILE_SET_SIZE);
  std::memset(dsClearedFiles, 0, FILE_SET_SIZE);
  std::memset(dsFoundFiles, 0, FILE_SET_SIZE);
}

void dsSetFindFailed(bool failed) { vm.indicators[IND_FIND_FAILED] = failed ? 1 : 0; }

void dsBeginOperation(DATA_SET_T* ds, int32_t operation) {
  dsRegistry.operation = operation;
  // Index 108 is the higher of the two written, so a count above 108 covers both. Shorter arrays
  // are left alone, while the registry still learns the operation.
  if (sysint.words && sysint.count > 108) {
    sysint.words[99] = operation;
    sysint.words[108] = ds ? ds->object.id : 0;
  }
}

void dsEndOperation() { dsBeginOperation(nullptr, DS_OP_NONE); }

void dsRefuse(DATA_SET_T* ds, int32_t number) {
  objSend(&ds->object, DSM_ERROR, number, 0);
  // Raised after the message, so the indicator is set whatever the receiver of DSM_ERROR does.
  vm.indicators[IND_ERROR] = 1;
}

// Brings up the servers first, rebuilds the constraints, joins the active list and then settles
// which record to show: one that is found, the one in the buffer, or none. A second call on an
// active data set does nothing.
void dsActivate(DATA_SET_T* ds) {
  if (has(ds, DSF_ACTIVE)) return;
  // An order index of -1 means none was chosen: -1 with a fallback of 2 gives 2, while 3 with a
  // fallback of 2 gives 3.
  int32_t index = ds->orderIndex == -1 ? ds->fallbackIndex : ds->orderIndex;
  bool noTran = noTransaction(ds->mainFile);
  // One file without transactions is enough to mark the whole data set.
  for (int32_t i = 0; i < ds->extraFiles.count; ++i) noTran = noTransaction(ds->extraFiles.items[i]) || noTran;
  put(ds, DSF_NO_TRANSACTION, noTran);
  // The flag goes up before the servers are visited, so a circle of links ends at the early return
  // instead of recursing forever.
  put(ds, DSF_ACTIVE, true);
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next) dsActivate(linked(n));
  objSend(&ds->object, DSM_REBUILD, 0, 0);
  // Servers activated above have already been pushed, so ds lands in front of them.
  pushActive(ds);
  if (ds->mainFile < 1) return;
  for (int32_t i = ds->extraFiles.count - 1; i >= 0; --i) {
    int32_t f = ds->extraFiles.items[i];
    // Extra files that already have status 1 keep their buffer; only the others are reset and
    // attached.
    if (statusOf(f) == 1) continue;
    Set_Attribute(f, 0, 0, MX_FILE_STATUS, 0);
    Attach(f);
  }
  // Read before the attach below, because the later choice depends on whether the buffer held a
  // record on entry, not on what attaching made of it.
  bool active = statusOf(ds->mainFile) == 1;
  if (!active) {
    Set_Attribute(ds->mainFile, 0, 0, MX_FILE_STATUS, 0);
    objSend(&ds->object, DSM_ATTACH, 0, 0);
  }
  // The constraint test runs only for an active buffer; an inactive one cannot fit.
  bool fits = active && consRejectsRecord(ds->block) == 0;
  if (!fits && objSend(&ds->object, DSM_WANTS_FIND, 0, 0) != 0) {
    // A find that does not succeed must not leave an unsuitable record showing, so the data set is
    // cleared instead.
    if (dsRequestFind(ds, 6, index, ds->mainFile) != 0) objSend(&ds->object, DSM_CLEAR, 0, 0);
    return;
  }
  // Reached when no find is wanted. A fitting record, or a buffer just attached, is taken over; an
  // active record that breaks the constraints falls through to the clear at the end.
  if (fits || !active) {
    for (int32_t i = 0; i < ds->extraFiles.count; ++i) error(DS_ERR_NOT_MAIN_FILE);
    // The old row id is set aside rather than freed because the change message carries both old
    // and new. It may be freed only after that message has returned.
    BUFFER_T previous = ds->rowId;
    ds->rowId = {};
    GetRowID(ds->mainFile, &ds->rowId);
    bool empty = bufIsEmpty(&ds->rowId);
    objSend(&ds->object, empty ? DSM_CLEAR_MAIN : DSM_HAS_RECORD, 0, 0);
    objSend(&ds->object, DSM_ROW_ID_CHANGED, addressOf(&previous), addressOf(&ds->rowId));
    // Record numbers are kept only for files where this attribute is not 0; an empty row id gives
    // number 0.
    if (Get_Attribute(ds->mainFile, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) != 0) {
      int32_t old = ds->recordNumber;
      ds->recordNumber = empty ? 0 : bufferRecordNumber(ds->mainFile);
      objSend(&ds->object, DSM_RECORD_NUMBER_CHANGED, old, ds->recordNumber);
    }
    bufFree(&previous);
    // The main file enters exactly one of the two sets here, depending on whether a row was found.
    bitsSet(empty ? dsClearedFiles : bitsTouchedFiles, ds->mainFile);
    dsFillFileSets(ds);
    dsRefreshUsers(ds, true, DSM_REFRESH, DS_KIND_NEW_RECORD, 0);
    return;
  }
  objSend(&ds->object, DSM_CLEAR, 0, 0);
}

// Refuses while a user object is attached or a client is still active. A server with two active
// clients therefore survives the first one's deactivation and goes down with the second.
void dsDeactivate(DATA_SET_T* ds) {
  if (!has(ds, DSF_ACTIVE) || ds->users.count > 0) return;
  for (DS_LINK_NODE_T* n = ds->clients.first; n; n = n->next)
    if (has(linked(n), DSF_ACTIVE)) return;
  // Must be cleared before the servers are asked below, since each of them checks whether its
  // clients are still active.
  put(ds, DSF_ACTIVE, false);
  ds->recordNumber = 0;
  bufFree(&ds->rowId);
  dsPairClear(&ds->pairs);
  objSend(&ds->object, DSM_SET_CHANGED, 0, 0);
  for (DS_LINK_NODE_T* n = ds->servers.first; n; n = n->next) dsDeactivate(linked(n));
  unlinkActive(ds);
}

// Releases the storage held by every registered data set but not the records themselves. Links are
// dropped without unlinking each side, as all lists go together.
void dsResetRegistry() {
  for (int32_t i = 0; i < dsRegistry.count; ++i) {
    DATA_SET_T* ds = dsRegistry.all[i];
    freeOwned(ds);
    dsLinkFree(&ds->clients);
    dsLinkFree(&ds->servers);
    dsLinkFree(&ds->users);
    bufFree(&ds->rowId);
    bufFree(&ds->savedRowId);
  }
  while (dsRegistry.active) unlinkActive(dsRegistry.active->dataSet);
  std::free(dsRegistry.all);
  bufFree(&dsRegistry.sharedRowId);
  dsFreeFileModes();
  dsRegistry = {};
  dsCount = 0;
}

// A message is tried against the flag table, then the switch, then hookOrStructure, and what none
// of them handles is forwarded. Adding a number to the flag table therefore hides any case for it
// further down.
int32_t DATA_SET_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o || o->id == OBJ_ID_NULL) return objForwardSend(o, m, a1, a2);
  auto* ds = reinterpret_cast<DATA_SET_T*>(o);
  int32_t answer = 0;
  if (flagMessage(ds, m, a1, &answer)) return answer;
  switch (m) {
    case MSG_CREATE:
      // The forwarded creation has to succeed before the data set's own fields are set up and
      // registered.
      answer = objForwardSend(o, m, a1, a2);
      if (answer == 0) initialise(ds);
      return answer;
    case MSG_DESTROY:
      // Own cleanup comes before forwarding, as it still needs the record and its links.
      destroy(ds);
      return objForwardSend(o, m, a1, a2);
    case MSG_RECORD_SIZE: return sizeof(DATA_SET_T);
    case MSG_CLASS_OPTION: registerMessages(a1); return 0;
    case DSM_ATTACH_TREE:
      objSend(o, DSM_ACTIVATE, 1, 0);
      return objForwardSend(o, m, a1, a2);
    case DSM_DETACH_TREE:
      // The reverse order of attaching: the tree is detached first, since dsDeactivate refuses as
      // long as user objects remain.
      answer = objForwardSend(o, m, a1, a2);
      objSend(o, DSM_ACTIVATE, 0, 0);
      return answer;
    case DSM_CHANGED: return has(ds, DSF_CHANGED) || ds->pairs.count > 0 ? 1 : 0;
    case DSM_SET_CHANGED:
      put(ds, DSF_CHANGED, a1 != 0);
      // Clearing the change mark also forgets changes noted for a server; setting it leaves that
      // mark alone.
      if (a1 == 0) put(ds, DSF_SERVER_CHANGED, false);
      return 0;
    case DSM_ACTIVE: return flag(ds, DSF_ACTIVE);
    case DSM_ACTIVATE:
      if (a1) dsActivate(ds);
      else dsDeactivate(ds);
      return 0;
    case 340: return 0;
    case 341:
      // With clearing permitted, the data set clears and then closes. Otherwise the request passes
      // to the parent, if there is one.
      if (objSend(o, DSM_NO_CLEAR, 0, 0) == 0) {
        objSend(o, DSM_CLEAR, 0, 0);
        objSend(o, DSM_CLOSE, 0, 0);
      } else if (o->parent) {
        objSend(o->parent, 341, a1, a2);
      }
      return 0;
    case 344: return ds->recordNumber;
    case DSM_REBUILD: rebuildConstraints(ds); return 0;
    case DSM_DEFAULT_CONSTRAINTS: defaultConstraints(ds); return 0;
    case DSM_SET_MAIN: return setMainFile(ds, a1);
    case 348: return ds->mainFile;
    // Without a main file the answer is 0, which is how linkTarget recognises an object that
    // cannot be linked.
    case DSM_OWNER_ID: case 350: return ds->mainFile == 0 ? 0 : objSend(o, MSG_ID, 0, 0);
    case 351: constrainToParent(ds); return 0;
    case 353: return has(ds, DSF_CASCADE) ? 0 : objSend(o, 675, 0, 0);
    case DSM_ATTACH: Attach(ds->mainFile); return 0;
    case 365: Save(ds->mainFile); return 0;
    case 366: Delete(ds->mainFile); return 0;
    case 367: return flag(ds, DSF_NOT_DEPENDENT);
    case 368: setNotDependent(ds, a1 != 0); return 0;
    case 369: ds->orderIndex = a1; return 0;
    case 370: return ds->orderIndex;
    case DSM_ADD_SERVER: return addServer(ds, a1);
    case DSM_REMOVE_SERVER: {
      DATA_SET_T* other = dataSetOfId(a1);
      return other ? removeServer(ds, other) : -1;
    }
    case DSM_ADD_CLIENT: return addClient(ds, a1);
    case DSM_REMOVE_CLIENT: {
      DATA_SET_T* other = dataSetOfId(a1);
      // The roles are exchanged: ds is the server and the other data set the client that loses it.
      return other ? removeServer(other, ds) : -1;
    }
    case DSM_CONSTRAIN_TO:
      // setMainFile broadcasts this, so a data set that is not constrained must ignore it.
      if (has(ds, DSF_CONSTRAINED)) {
        ds->constrainTo = a1;
        objSend(o, DSM_REBUILD, 0, 0);
      }
      return 0;
    case 384:
      // For the main file this asks whether ds has dependents; for any other file, whether ds is
      // itself dependent and holds a row.
      if (a1 == ds->mainFile) return ds->dependents > 0 ? 1 : 0;
      return has(ds, DSF_NOT_DEPENDENT) ? 0 : !bufIsEmpty(&ds->rowId);
    case 386: return addExtraFile(ds, a1);
    case 387: return dsIntRemove(&ds->extraFiles, a1);
    case 392:
      if (!has(ds, DSF_ACTIVE)) dsActivate(ds);
      // The first argument packs two numbers, the upper one signed: 0x00020005 gives 5 and 2,
      // while 0xFFFF0005 gives 5 and -1.
      consChooseIndex(ds->block, a2 & 0xFFFF, a1 & 0xFFFF, int16_t(uint32_t(a1) >> 16), flag(ds, DSF_RELATE_AFTER));
      return consPrepare(ds->block);
    case 430: return changedAnywhere(ds);
    case 432: return consRejectsRecord(ds->block) ? 0 : 1;
    case 436: return ds->fallbackIndex;
    case 437: ds->fallbackIndex = a1; return 0;
    case 438: return flag(ds, DSF_NO_RELATE);
    case 439:
      put(ds, DSF_NO_RELATE, a1 != 0);
      // The present block is updated too, so the change works at once; rebuildConstraints copies
      // the flag into each new block.
      if (ds->block) ds->block->noRelate = a1 != 0;
      return 0;
    case 445: return objSend(o, DSM_CHANGED, 0, 0) ? 1 : flag(ds, DSF_SERVER_CHANGED);
    case 451:
      if (ds->mainFile == 0 || !has(ds, DSF_ACTIVE)) return 0;
      return !has(ds, DSF_NO_SAVE) && !has(ds, DSF_NO_DELETE) ? 1 : 0;
    case 658: return linkItem(&ds->servers, a1);
    case 659: return linkItem(&ds->clients, a1);
    case 660: return linkItem(&ds->users, a1);
    case 661: return ds->servers.count;
    case 662: return ds->clients.count;
    case 663: return ds->users.count;
    case 669: ds->fileModeOverride = a1; return 0;
    case 670: return ds->fileModeOverride;
    case 671: ds->tranFileMode = a1; return 0;
    case 672: return ds->tranFileMode;
    case 676: case 677: case 678: case 679: return intListOp(&ds->deleteCheck, m - 676, a1);
    case 680: case 681: case 682: case 683: return intListOp(&ds->secondFiles, m - 680, a1);
    case 684: return intItem(&ds->extraFiles, a1);
    case 685: return ds->extraFiles.count;
    case DSM_ERROR:
      if (a1 != 0) error(a1);
      return 0;
    case 1496:
      // The caller receives the address of one buffer shared by all data sets, so its content
      // lasts only until the next message 1496.
      bufCopy(&dsRegistry.sharedRowId, &ds->rowId);
      return addressOf(&dsRegistry.sharedRowId);
    case 1497: return !bufIsEmpty(&ds->rowId);
    // Answered with 0 here and not forwarded, so these messages stop at this class.
    case 187: case 190: case 191: case 196: case 352: case 355: case DSM_HAS_RECORD: case 360: case 363:
    case 364: case 426: case 428: case 429: case DSM_RECORD_NUMBER_CHANGED: case DSM_ROW_ID_CHANGED:
      return 0;
    default: break;
  }
  bool handled = false;
  answer = hookOrStructure(ds, o, m, a1, a2, &handled);
  // The separate mark is needed because 0 is also a valid answer of a handled message.
  return handled ? answer : objForwardSend(o, m, a1, a2);
}

namespace {
// The messages of the structure and the requests.
int32_t hookOrStructure(DATA_SET_T* ds, OBJECT_T*, int32_t m, int32_t a1, int32_t a2, bool* handled) {
  *handled = true;
  switch (m) {
    case 357: case 358: dsRefreshUsers(ds, true, DSM_REFRESH, DS_KIND_NEW_RECORD, 0); return 0;
    case DSM_ADD_USER: return dsAttachUser(ds, a1, a2);
    case 354: return dsDeleteRequest(ds);
    case 375: return dsSaveRequest(ds);
    case 666: dsApplyFileModes(ds); return 0;
    case 675: return dsCheckDeleteFiles(ds);
    case DSM_REMOVE_USER: return dsDetachUser(ds, a1, a2);
    case 412: return dsMoveValues(ds, a1, a2);
    case 421: return dsRereadAndAsk(ds);
    case 458: dsReread(ds); return 0;
    case DSM_FIND: return dsRequestFind(ds, a1 & 0xFFFF, int16_t(uint32_t(a1) >> 16), a2);
    case DSM_CLEAR: return dsClearRequest(ds);
    case DSM_ADOPT: return dsAdoptBuffer(ds, a1);
    // Unlike DSM_FIND, the upper half is taken unsigned here: 0xFFFF arrives as 65535, not -1.
    case 388: return dsFindByField(ds, a1 & 0xFFFF, int32_t(uint32_t(a1) >> 16), a2);
    case 389: return dsFindIntoBuffer(ds, a1 & 0xFFFF, int16_t(uint32_t(a1) >> 16), a2);
    case 390: dsNotifyFind(ds, a1, a2, nullptr); return 0;
    case 391: return dsFindRecordRequest(ds, a1, a2);
    case 393: return dsFindNext(ds);
    case 427: return dsClearStructure(ds);
    case 434: dsRelateFrom(ds, a1); return 0;
    case 1499: return dsFindRowIdRequest(ds, a1, reinterpret_cast<BUFFER_T*>(uintptr_t(uint32_t(a2))));
    case 1500: {
      // Going through uint32_t keeps an address with its top bit set from being sign-extended
      // where pointers are wider than 32 bits.
      BUFFER_T* rowId = reinterpret_cast<BUFFER_T*>(uintptr_t(uint32_t(a2)));
      BUFFER_T empty{};
      // A null row id is replaced by an empty one, so this call differs from message 390, which
      // passes no row id at all.
      dsNotifyFind(ds, a1, 0, rowId ? rowId : &empty);
      return 0;
    }
    case DSM_CLEAR_MAIN: dsClearBuffer(ds->mainFile); return 0;
    case 461: if (a1 >= 1) dsClearBuffer(a1); return 0;
    case 431: {
      DATA_SET_T* owner = dsOwnerOf(ds, a1);
      return owner ? objSend(&owner->object, MSG_ID, 0, 0) : 0;
    }
    // Takes back the mark set on entry, which makes the handler forward the message.
    default: *handled = false; return 0;
  }
}
}  // namespace
