// Data sets: objects of the built-in class DATA_SET_HANDLER that stand
// between a program's user-interface objects and the database interface.
//
// A data set owns one main file, optional extra files, the identity of its
// current record (row id, and the record number of record-number tables),
// a constraint block that limits what its finds see, and its place in a
// structure: its servers (data sets of parent files), its clients (data sets
// that list it as a server) and its user objects (objects that display its
// records). When one data set's current record changes the structure
// follows: servers adopt the parents the relate brought in, clients re-find
// a related record or are cleared, and every touched user object receives
// message 454 with its pending refresh kind (bits 20 to 22 of its object
// flags). User objects agree with data sets through messages only: 381
// attach, 382 detach, 422 (asked: automatic find wanted), 423, 454, 187, 192.
#pragma once
#include <cstddef>
#include <cstdint>

#include "constraint.h"
#include "mxbits.h"
#include "mxbuffer.h"
#include "objects.h"

struct DATA_SET_T;

#pragma pack(push, 4)
// A doubly linked list of objects (clients, servers or user objects).
struct DS_LINK_NODE_T {
  DS_LINK_NODE_T* prev;
  DS_LINK_NODE_T* next;
  OBJECT_T* object;
};
struct DS_LINK_LIST_T {
  DS_LINK_NODE_T* first;
  DS_LINK_NODE_T* last;
  DATA_SET_T* owner;
  int32_t count;
};
// A set of file numbers in insertion order.
struct DS_INT_LIST_T {
  int32_t capacity;
  int32_t count;
  int32_t* items;
};
// {key, value} pairs: found parents {file, record number}.
struct DS_PAIR_T {
  int32_t key;
  int32_t value;
};
struct DS_PAIR_LIST_T {
  int32_t capacity;
  int32_t count;
  DS_PAIR_T* pairs;
};

struct DATA_SET_T {
  OBJECT_T object;
  int32_t mainFile;          // 0 while none is set
  int32_t orderIndex;        // index of finds that name none; -1 automatic
  int32_t fallbackIndex;     // first automatic find when orderIndex is -1; -1 none
  int32_t fileModeOverride;  // -1: the file's saved mode
  int32_t tranFileMode;      // mode of every open file in transaction file mode
  uint32_t flags;            // DSF_*
  int32_t constrainTo;       // parent file of the default constraints (DSF_CONSTRAINED)
  int32_t userAnswers;       // attached user objects that answered 422 non-zero
  int32_t dependents;        // clients without DSF_NOT_DEPENDENT
  CONSTRAINT_BLOCK_T* block; // owned; owner id 0
  int32_t recordNumber;      // of record-number tables, else 0
  BUFFER_T rowId;            // empty: no current record
  DS_INT_LIST_T extraFiles;
  DS_INT_LIST_T secondFiles; // kept for the program only
  DS_INT_LIST_T deleteCheck;
  DS_PAIR_LIST_T pairs;      // found parents
  DS_LINK_LIST_T clients;
  DS_LINK_LIST_T servers;
  DS_LINK_LIST_T users;
  int32_t savedRecordNumber; // snapshot copies
  BUFFER_T savedRowId;
  DS_PAIR_LIST_T savedPairs;
};
#pragma pack(pop)
static_assert(sizeof(DS_LINK_NODE_T) == 12 && sizeof(DS_LINK_LIST_T) == 16, "link lists");
static_assert(sizeof(DS_INT_LIST_T) == 12 && sizeof(DS_PAIR_LIST_T) == 12, "file and pair lists");
static_assert(offsetof(DATA_SET_T, mainFile) == 288, "the data-set fields follow the object record");
static_assert(sizeof(DATA_SET_T) == 460, "DATA_SET_T is 460 bytes");

// Data-set flags (DATA_SET_T.flags).
enum : uint32_t {
  DSF_NO_SAVE = 1u << 0,         // save does nothing, delete refused, out of cascades
  DSF_NO_DELETE = 1u << 1,
  DSF_CASCADE = 1u << 2,
  DSF_NO_RELATE = 1u << 3,       // finds only mark the found file
  DSF_NOT_DEPENDENT = 1u << 4,
  DSF_CHANGED = 1u << 5,
  DSF_RELATE_AFTER = 1u << 6,    // relate constraints tested after the relate
  DSF_ALWAYS_CHANGE = 1u << 7,
  DSF_TRAN_MODE = 1u << 8,
  DSF_LAST_USER = 1u << 9,       // argument of 423 when the last counted user leaves
  DSF_CONSTRAINED = 1u << 10,
  DSF_NO_RECORD_AT_SAVE = 1u << 11,
  DSF_DELETING = 1u << 12,
  DSF_ACTIVE = 1u << 13,
  DSF_SERVER_CHANGED = 1u << 14,
  DSF_MARK_SERVER = 1u << 15, DSF_MARK_CLIENT = 1u << 16, DSF_VISITED = 1u << 17,
  DSF_MARK_SERVER2 = 1u << 18, DSF_MARK_CLIENT2 = 1u << 19, DSF_VISITED2 = 1u << 20,
  DSF_REBUILDING = 1u << 21,
  DSF_NO_TRANSACTION = 1u << 22, // a file answers MX_FILE_TRANSACTION 0
  DSF_SAVED_CHANGED = 1u << 23, DSF_SAVED_SERVER_CHANGED = 1u << 24,
  DSF_FIRST_RELATED = 1u << 25,  // a client's automatic find takes the first related record
  DSF_DEFAULT_CONSTRAINTS = 1u << 26,
};

// Pending refresh kinds (bits 20-22 of the object flags).
enum : int32_t {
  DS_KIND_CLEARED = 1, DS_KIND_NEW_RECORD = 2, DS_KIND_STRUCTURE_CLEARED = 3,
  DS_KIND_DELETED = 4, DS_KIND_SAVED = 5,
};

// The data-set operation in progress (mirrored in system integer 99).
enum : int32_t { DS_OP_NONE = 0, DS_OP_FIND = 1, DS_OP_CLEAR = 2, DS_OP_SAVE = 4, DS_OP_DELETE = 5, DS_OP_CLEAR_ALL = 8 };

// Messages of the data-set vocabulary the code names.
enum : int32_t {
  DSM_CHANGED = 100, DSM_SET_CHANGED = 101, DSM_MOVE_VALUES = 187, DSM_ASK_USER = 192,
  DSM_ATTACH_TREE = 279, DSM_DETACH_TREE = 280, DSM_ACTIVE = 338, DSM_ACTIVATE = 339,
  DSM_CLEAR = 342, DSM_REBUILD = 345, DSM_DEFAULT_CONSTRAINTS = 346, DSM_SET_MAIN = 347,
  DSM_OWNER_ID = 349, DSM_HAS_RECORD = 356, DSM_ADOPT = 359, DSM_ATTACH = 361,
  DSM_ADD_SERVER = 377, DSM_REMOVE_SERVER = 378, DSM_ADD_CLIENT = 379, DSM_REMOVE_CLIENT = 380,
  DSM_ADD_USER = 381, DSM_REMOVE_USER = 382, DSM_CONSTRAIN_TO = 383, DSM_FIND = 385,
  DSM_WANTS_FIND = 422, DSM_USERS_GONE = 423, DSM_REFRESH = 454, DSM_CLEAR_MAIN = 460,
  DSM_ERROR = 686, DSM_RECORD_NUMBER_CHANGED = 687, DSM_ROW_ID_CHANGED = 1498,
  DSM_PARENT_CHILD = 372, DSM_PARENT_SET = 374, DSM_NO_CLEAR = 371, DSM_CLOSE = 78,
};

// Errors of the data sets.
enum : int32_t {
  DS_ERR_NOT_MAIN_FILE = 4508,   // a request names a file that is not the owner's main file
  DS_ERR_POSITION = 4150,        // list position outside the list
  DS_ERR_VERSION = 4133,         // program of an unsupported data-set version
  DS_ERR_OTHER_FILE = 4154,      // default constraints over a block naming another file
  DS_ERR_NOT_DATA_SET = 69,
  DS_ERR_NO_MEMORY = 10,
  DS_ERR_NO_RECORD = 71,         // delete without a current record
  DS_ERR_CHECK_NOT_OPEN = 4139,  // a delete-check file is not open
  DS_ERR_RELATED_EXISTS = 4140,  // a delete-check file holds a related record
  DS_ERR_NO_TRANSACTION = 4141,  // the structure holds a file without transactions
  DS_ERR_DELETE_REFUSED = 4144,  // flag 0 or 1 forbids the delete
};

// The version word (index 2 of the program header) the registration checks.
enum : int { DS_VERSION_WORD = 2 };
enum : int32_t { DS_REGISTERED_COUNT = 123 };
extern const int32_t dsRegisteredMessages[DS_REGISTERED_COUNT];

int32_t DATA_SET_HANDLER(OBJECT_T* object, int32_t message, int32_t arg1, int32_t arg2);

// ---- Lists -----------------------------------------------------------------------
// Link lists: add appends (2 already there, 1 no memory, 0 added); remove
// answers -1 for an absent object, else 0.
int32_t dsLinkAdd(DS_LINK_LIST_T* list, OBJECT_T* object);
int32_t dsLinkRemove(DS_LINK_LIST_T* list, OBJECT_T* object);
bool dsLinkHas(const DS_LINK_LIST_T* list, const OBJECT_T* object);
OBJECT_T* dsLinkAt(const DS_LINK_LIST_T* list, int32_t position);
void dsLinkFree(DS_LINK_LIST_T* list);
// File lists: created with capacity 1; add answers 2 for a present item, 1
// without memory; remove answers -1 for an absent item.
int32_t dsIntInit(DS_INT_LIST_T* list);
int32_t dsIntAdd(DS_INT_LIST_T* list, int32_t item);
int32_t dsIntRemove(DS_INT_LIST_T* list, int32_t item);
void dsIntFree(DS_INT_LIST_T* list);
// Pair lists: a present key takes the new value; copy replaces the target.
int32_t dsPairSet(DS_PAIR_LIST_T* list, int32_t key, int32_t value);
int32_t dsPairCopy(DS_PAIR_LIST_T* target, const DS_PAIR_LIST_T* source);
void dsPairClear(DS_PAIR_LIST_T* list);
void dsPairFree(DS_PAIR_LIST_T* list);

// ---- Registries and file sets ------------------------------------------------------
struct DS_ACTIVE_NODE_T {
  DS_ACTIVE_NODE_T* next;
  DATA_SET_T* dataSet;
};
struct DS_REGISTRY_T {
  DATA_SET_T** all;          // creation order
  int32_t count, capacity;
  DS_ACTIVE_NODE_T* active;  // newest first
  int32_t operation;         // DS_OP_*
  uint8_t snapshot;          // a snapshot is held
  uint8_t refreshing;        // a refresh-all is running
  uint8_t shutdownSet;       // the end of the run frees the data sets
  BUFFER_T sharedRowId;      // answer of message 1496
  DATA_SET_T* deleting;      // the data set whose delete request runs
};
extern DS_REGISTRY_T dsRegistry;
// The touched-file set is bitsTouchedFiles; these two belong to the data sets.
extern uint8_t dsClearedFiles[FILE_SET_SIZE];
extern uint8_t dsFoundFiles[FILE_SET_SIZE];
void dsClearFileSets();

// The data set behind an object, 0 when the object's class is not one.
DATA_SET_T* dsFromObject(OBJECT_T* object);
bool dsIsActive(const DATA_SET_T* ds);
void dsActivate(DATA_SET_T* ds);
void dsDeactivate(DATA_SET_T* ds);
// Starts and ends a request: operation, system integers 99 and 108.
void dsBeginOperation(DATA_SET_T* ds, int32_t operation);
void dsEndOperation();
// Raises a data set's own refusal: 686 (number) to itself, then indicator 127.
void dsRefuse(DATA_SET_T* ds, int32_t number);

// ---- Structure walks and refresh ---------------------------------------------------
void dsClearMarks();
void dsClearMarks2();
void dsClearVisited();
// The walks answer 1 when a queue node cannot be made, else 0.
int32_t dsMarkAll(DATA_SET_T* ds);
int32_t dsMarkServers(DATA_SET_T* ds);
int32_t dsMarkServers2(DATA_SET_T* ds);
int32_t dsMarkClients2(DATA_SET_T* ds);
// Pending refresh kinds.
int32_t dsKindOf(const OBJECT_T* object);
void dsSetKindOf(OBJECT_T* object, int32_t kind);
void dsSetKind(DATA_SET_T* ds, int32_t kind);
// The main file's buffer becomes the current record.
void dsTakeCurrent(DATA_SET_T* ds, int32_t kind, bool force);
void dsForgetCurrent(DATA_SET_T* ds);
void dsClear(DATA_SET_T* ds, int32_t kind, bool force);
// Propagation after a data set's record changed (marks set by the caller).
void dsAdopt(DATA_SET_T* ds);
void dsClearAndPropagate(DATA_SET_T* ds, int32_t kind);
void dsRefreshServer(DATA_SET_T* ds);
void dsRefindClient(DATA_SET_T* ds);
// The propagation of a request to D's servers and clients once D took its
// record (`changed`: D's record differs from its previous one).
void dsPropagateFrom(DATA_SET_T* ds, bool changed);
void dsRefreshUsers(DATA_SET_T* ds, bool all, int32_t message, int32_t arg1, int32_t arg2);
void dsRefreshAll(int32_t message, int32_t arg1, int32_t arg2);
void dsFillFileSets(DATA_SET_T* ds);
void dsMarkSystemFiles(DATA_SET_T* ds);
void dsNotify(DATA_SET_T* ds);
// Whether the buffer of the main file holds the data set's current record.
bool dsBufferIsCurrent(DATA_SET_T* ds);
bool dsIsSystemFile(int32_t file);
// A relate constraint from the client's main file to the server's.
bool dsRelatedTo(DATA_SET_T* client, DATA_SET_T* server);
int32_t dsMoveValues(DATA_SET_T* ds, int32_t arg1, int32_t arg2);
int32_t dsAttachUser(DATA_SET_T* ds, int32_t id, int32_t noAuto);
int32_t dsDetachUser(DATA_SET_T* ds, int32_t id, int32_t noAuto);
int32_t dsRereadAndAsk(DATA_SET_T* ds);
// Clients activated for a cascade delete, then the data set itself.
void dsActivateForCascade(DATA_SET_T* ds);

// ---- Finds --------------------------------------------------------------------------
// The data set that owns a file in D's structure (D's main file, then D's
// servers depth first, then D's extra files); 0 when none.
DATA_SET_T* dsOwnerOf(DATA_SET_T* ds, int32_t file);
// 0 found, else 1, 2 or 3 (consFind) or 1 when the preparation failed.
int32_t dsConstrainedFind(CONSTRAINT_BLOCK_T* block, int32_t mode, int32_t file, int32_t index, int32_t relateFlag);
// Message 385: the find that makes its result current (also the automatic
// find of activation and attachment with mode 6).
int32_t dsRequestFind(DATA_SET_T* ds, int32_t mode, int32_t index, int32_t file);
// Message 342: clears the data set and its dependants (0, 1 when the walk failed).
int32_t dsClearRequest(DATA_SET_T* ds);
// Clears a file's buffer and moves it from the touched and found sets to
// the cleared set (messages 460, 461).
void dsClearBuffer(int32_t file);
// Finds a row id into the file's buffer and relates it (only marks it with
// noRelate); false when it failed (find-error indicator set).
bool dsFindRowId(int32_t file, BUFFER_T* rowId, bool noRelate);
// Message 389: a find into the file's buffer; the current record stays.
int32_t dsFindIntoBuffer(DATA_SET_T* ds, int32_t mode, int32_t index, int32_t file);
// Message 388: a find on a field's index that keeps the old record when it fails.
int32_t dsFindByField(DATA_SET_T* ds, int32_t mode, int32_t field, int32_t file);
// Message 359: the record in the file's buffer becomes current (0, 1 refused).
int32_t dsAdoptBuffer(DATA_SET_T* ds, int32_t file);
// Messages 1499 and 391: by row id and by record number, made current.
int32_t dsFindRowIdRequest(DATA_SET_T* ds, int32_t file, BUFFER_T* rowId);
int32_t dsFindRecordRequest(DATA_SET_T* ds, int32_t file, int32_t recordNumber);
// Messages 390 and 1500: a find that only notifies (rowId 0: by record number).
void dsNotifyFind(DATA_SET_T* ds, int32_t file, int32_t recordNumber, BUFFER_T* rowId);
// Message 393: the next record of the prepared constrained find.
int32_t dsFindNext(DATA_SET_T* ds);
// Message 427: clears every data set of the structure.
int32_t dsClearStructure(DATA_SET_T* ds);
// Message 434: relates from the file (0: the main file) and marks the files.
void dsRelateFrom(DATA_SET_T* ds, int32_t file);
// Re-read of the structure from D (message 458 and the first step of 421).
void dsReread(DATA_SET_T* ds);
void dsSetFindFailed(bool failed);

// ---- Save and delete ---------------------------------------------------------------
// Message 375: saves the current record with its structure in one retried
// transaction (0 success, else the failing step's result).
int32_t dsSaveRequest(DATA_SET_T* ds);
// Message 354: deletes the current record (the clients' related records
// first with flag 2); results through the error indicator.
int32_t dsDeleteRequest(DATA_SET_T* ds);
// Message 675: 1 when a delete-check file refuses the delete.
int32_t dsCheckDeleteFiles(DATA_SET_T* ds);

// ---- Snapshot of every data set around a transaction ---------------------------------
void dsSnapshotAll();
void dsDropSnapshot();
void dsRestoreSnapshot();

// Frees what every data set still owns and the registries (the end of a
// run, before the object records go).
void dsResetRegistry();
