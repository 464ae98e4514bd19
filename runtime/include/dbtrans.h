// Transactions of the database interface and the undo log.
//
// One transaction runs at a time, with a nesting count. The outermost begin
// locks every open file and starts a transaction in every driver that has
// driver data; the outermost end saves the files on the save list, commits
// in those drivers and unlocks; an abort replays the undo log newest first,
// aborts in the drivers and unlocks. Drivers that cannot undo their own work
// push undo records (txPushUndo); the abort calls each record's function,
// which fetches its data bytes with txPopUndo.
#pragma once
#include <cstdint>

enum : int32_t {
  TX_SAVE_LIST_SIZE = 4096,
  TX_CHUNK_SIZE = 10240,  // data bytes of one undo-log chunk
};

enum TX_ERROR : uint16_t {
  TX_ERR_UNDO_FULL = 4252,  // an undo record cannot be stored
};

struct UNDO_RECORD_T;
// A driver's undo function; -1 ends the replay.
using UNDO_FUNCTION_T = int16_t (*)(UNDO_RECORD_T* record);

// One record of the undo log, written on top of its data bytes.
struct UNDO_RECORD_T {
  UNDO_FUNCTION_T function;
  uint16_t code;       // the driver's own kind of undo
  uint32_t dataSize;   // data bytes written just before the record, 0 for none
  uint32_t value1, value2, value3;
};
static_assert(sizeof(UNDO_RECORD_T) == 24, "an undo record is 24 bytes in the log");

// ---- Transactions ----------------------------------------------------------

// Returns while disabled or an error is pending; nested begins only count.
void Begin_Transaction();
// Ends one level. With an error pending the outermost level aborts instead;
// a failing save of the save list or driver commit aborts too.
void End_Transaction();
// Replays the undo log, aborts in the drivers, unlocks; runs while an error
// is pending, does nothing without a transaction.
void Abort_Transaction();

int16_t txNestingCount();  // 0 = no transaction
bool txIsAborting();       // from the start of an abort until the next outermost begin
int32_t txUndoEntries();   // entries in the log (a record with data counts two)

// Records an undo record (with its data first when dataSize is not 0);
// nothing outside a transaction or during an abort. 4252 when the log cannot
// grow (the log is empty afterwards). Never leaves a record without its data
// nor data without its record.
void txPushUndo(UNDO_FUNCTION_T function, uint16_t code, uint32_t dataSize, uint32_t value1,
                uint32_t value2, uint32_t value3, const void* data);
// The topmost size bytes of the log, in the order written; one entry less.
// 0, or -1 when the log holds fewer bytes.
int16_t txPopUndo(void* buffer, int32_t size);

// Files whose current record is saved at the outermost commit, each once,
// in the order added.
void txClearSaveList();
void txAddSaveList(int32_t file);
int32_t txSaveListCount();

// Driver file locks over every open file in ascending order; unlocking does
// nothing while a transaction runs.
void txLockAll();
void txUnlockAll();

// Back to no transaction with an empty log (start of a run, tests).
void txReset();

// ---- The undo log: a byte stack in chunks ------------------------------------

// Pushes n bytes; -1 (and the whole log reset) when a chunk cannot be had.
int16_t txUndoWrite(const void* data, uint32_t n);
// Pops the topmost n bytes in the order they were written; -1 when the log
// holds fewer.
int16_t txUndoRead(void* buffer, uint32_t n);
// Frees every chunk but the bottom one and empties it.
void txUndoReset();
uint32_t txUndoBytes();   // bytes held
int32_t txUndoChunks();   // chunks allocated
