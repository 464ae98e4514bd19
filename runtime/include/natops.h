// Record operations of the native engine: finds by index and by record
// number, saves that keep every index up to date, deletes with their keys,
// the copy of the record as read while key fields change, and the lazy
// completion of records found through an index (the buffer then holds only
// the fields of the found key).
//
// They work on the table's control block (DM_FILE_T, natfile.h) through the
// current selection, and reach each index through dmIsam, which hands the
// index engine (btree.h) the handle of one index at a time. Like the record
// store, every operation returns at once while an error is pending and
// answers whether an error is pending afterwards.
//
// Index upkeep guarantees:
// - a save that fails on a duplicate key (28) leaves the stored record and
//   every index exactly as before (no index file is written);
// - a save that fails later (a record or key write) takes back the keys it
//   inserted and puts the keys of the stored record back;
// - a delete whose key removal fails puts back the keys it removed, leaves
//   the record in place and posts the error;
// - a save rewrites only the index files whose keys changed.
#pragma once
#include <cstdint>

#include "btree.h"
#include "natfile.h"

// Find modes (the index engine's IS_MODE values).
enum NAT_FIND_MODE : int {
  NAT_FIND_LT = IS_LESS, NAT_FIND_LE = IS_LESS_EQUAL, NAT_FIND_EQ = IS_EQUAL,
  NAT_FIND_GE = IS_GREATER_EQUAL, NAT_FIND_GT = IS_GREATER,
};

// State of one field of a key-only buffer (DM_FILE_T::fieldState).
enum NAT_FIELD_STATE : uint8_t {
  NAT_FIELD_NOT_LOADED = 0,  // the buffer's bytes are not the record's
  NAT_FIELD_UPPER = 1,       // taken from a segment that ignores case (upper case)
  NAT_FIELD_EXACT = 2,       // the exact value, taken from the key
};

// Find-read mode, database-wide (the driver's Driver operation sets it).
enum NAT_FIND_READ : int {
  NAT_READ_ON_NEED = 1,      // read the record when a field not exactly loaded is needed
  NAT_READ_ACCEPT_UPPER = 2, // upper-cased key values count as loaded
  NAT_READ_ALWAYS = 3,       // read the whole record after every find through an index
};

// Error numbers of the record operations.
enum NAT_OPS_ERROR : uint16_t {
  NATERR_DUPLICATE = 28,
  NATERR_NOTHING_BEFORE = 41,
  NATERR_NO_DELETE = 63,     // mode bit 16, or no active record
  NATERR_NO_FIND = 64,       // mode bit 32
  NATERR_NO_NEW = 65,        // mode bit 64
  NATERR_NO_CHANGE = 66,     // mode bit 8
  NATERR_NO_INDEX = 79,      // the index does not exist or has no segments
  NATERR_NOT_REREAD = 4155,  // a change to a record not read under lock
  NATERR_INDEX_NOT_OPEN = 4262,
};

enum : uint16_t { NAT_ALL_INDEXES = 0xFFFF };

// ---- Finds, saves, deletes ---------------------------------------------------

// Finds a record of `file` and makes it current. index: 0 by record number,
// 1..16 that index, -f the main index of field f. mode: NAT_FIND_MODE.
// Not found: 25 (equal), 41 (nothing before), 42 (nothing after); on failure
// the buffer keeps its content unless it was empty, and is not active.
bool dmFind(int32_t file, int index, int mode);
// Stores the buffer when it changed: a new record with the keys of every
// index, or the changed record with the keys of the indexes it touched.
// On failure the error's text is the table name.
bool dmSave(int32_t file);
// Deletes the current record and its keys (context "Delete").
bool dmDelete(int32_t file);
// Makes the buffer a new record that keeps its content: the next save adds it.
void dmDetach(int32_t file);

// ---- Key-only buffers ----------------------------------------------------------

// Reads the whole record when the buffer holds only key fields.
void dmComplete(DM_FILE_T* cf);
// As dmComplete, unless the field's state and the find-read mode make the
// read unnecessary.
void dmCompleteForField(DM_FILE_T* cf, uint32_t field);
// Marks the buffer key-only with every field not loaded.
void dmMarkKeyOnly(DM_FILE_T* cf);
// Sets a field's state; an overlap field also marks the fields inside it.
void dmMarkField(DM_FILE_T* cf, uint32_t field, uint8_t state);
void dmClearKeyOnly(DM_FILE_T* cf);
// Writes the fields of `key` (found in index `index`) into the buffer and
// makes it an active, unchanged, key-only record. `def`: the index's
// definition when the caller has it at hand (else it is made here).
void dmUnpackKey(DM_FILE_T* cf, int index, const uint8_t* key, const IS_INDEX_DEF_T* def = nullptr);

void dmSetFindReadMode(int mode);
int dmFindReadMode();

// ---- Keys and index files -------------------------------------------------------

// The index engine's definition of index `index` (1..16) of the table: its
// segments from the field descriptors, with the file's collating and
// upper-case tables. False (nothing posted) when the index is not defined or
// a segment names a field the table does not have or that lies outside the
// record.
bool dmIndexDef(const DM_FILE_T* cf, int index, IS_INDEX_DEF_T* out);
// Builds index `index`'s key of `record` (currentRecord for record-number
// segments) into `key` (IS_KEY_BUFFER bytes); lastIndex becomes the index.
// Answers the key length, or 0 after error 79. The definition used goes to
// *defOut when it is given.
int dmBuildKey(DM_FILE_T* cf, int index, const uint8_t* record, uint8_t* key, IS_INDEX_DEF_T* defOut = nullptr);
// isam on the handle of index `index`, with the engine's settings taken from
// the runtime first; 4262 (the index number as text) when it is not open.
int dmIsam(DM_FILE_T* cf, int index, uint8_t* key, int32_t* number, int operation, int mode);
// After a failed IS_OP_DELETE: the record has no entry of its own in that
// unique index, because another record holds the key (a rebuild left this one
// out as a duplicate) or the key is not there at all (the record that kept it
// is gone). Clears the error and answers true; false (any other failure)
// leaves it pending.
bool dmHeldByOther();
// While set, a save whose new key a unique index holds for another record
// leaves that key out of the index instead of refusing with 28. An abort's
// replay sets it: undone newest first, such a record had no entry there
// before (a rebuild left it out as a duplicate).
extern bool dmLeaveOutHeldKeys;
// Inserts (IS_OP_INSERT) or deletes (IS_OP_DELETE) the keys of `record` for
// currentRecord in the touched indexes 1..limit that are kept up to date
// (type 0). Stops at the first error; *lastDone receives the last index whose
// key went in or out (0 for none).
bool dmUpdateKeys(DM_FILE_T* cf, const uint8_t* record, int operation, int limit, int* lastDone);

// Opens index file root + ".k" + index (root null: dmRootPath) with up to
// `wanted` cached levels, as limited by free memory.
bool dmOpenIndex(DM_FILE_T* cf, const char* root, int index, int wanted);
// Opens every defined index: `chosen` with chosenWanted cached levels, the
// others with otherWanted. A failure stops the opening for an index of type
// 0 and is cleared for an index of type 1 (left closed).
bool dmOpenIndexes(DM_FILE_T* cf, const char* root, int chosen, int chosenWanted, int otherWanted);
// Closes every index handle of the table (also done when it is freed).
void dmCloseIndexes(DM_FILE_T* cf);
// Copies the multi-user option, the transaction count and the commit setting
// into the index engine's settings (isEnv).
void dmSyncIndexEnv();
