// Small helpers shared by the data-set sources: flag bits, link nodes,
// pointer arguments of hook messages and the request's operation scope.
#pragma once
#include <cstdint>

#include "dataset.h"
#include "dbapi.h"
#include "dbops.h"
#include "number.h"

inline bool has(const DATA_SET_T* ds, uint32_t bit) { return (ds->flags & bit) != 0; }
inline void put(DATA_SET_T* ds, uint32_t bit, bool on) { ds->flags = on ? ds->flags | bit : ds->flags & ~bit; }
inline int32_t flag(const DATA_SET_T* ds, uint32_t bit) { return has(ds, bit) ? 1 : 0; }
inline DATA_SET_T* linked(DS_LINK_NODE_T* n) { return reinterpret_cast<DATA_SET_T*>(n->object); }
// A pointer as the 32-bit message argument that carries it.
inline int32_t addressOf(const void* p) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p)); }
inline int32_t statusOf(int32_t file) { return Get_Attribute(file, 0, 0, MX_FILE_STATUS); }
// The record number in the file's buffer (field 0).
inline int32_t bufferRecordNumber(int32_t file) {
  NUMBER_T n;
  numClear(&n);
  Get_Field_BCD(file, 0, &n);
  return numToInt(&n);
}
inline bool isRecnumTable(int32_t file) { return file > 0 && Get_Attribute(file, 0, 0, MX_FILE_RECNUM_TABLE_TYPE) != 0; }

// After a find into the file's buffer: the find-error indicator set from
// the pending error, and a found record related (only marked with
// noRelate); false when the find failed.
bool dsAfterFind(int32_t file, bool noRelate);

// Sets the operation for the request's life time; resets it on every exit.
struct OPERATION_T {
  OPERATION_T(DATA_SET_T* ds, int32_t op) { dsBeginOperation(ds, op); }
  ~OPERATION_T() { dsEndOperation(); }
};

// ---- The transaction frame of saves and deletes ----------------------------------
// After an error inside a save or delete transaction: 1 retry, 2 the
// interpreter unwinds, 3 no retry, 4 give up (the transaction is then
// already aborted and the snapshot restored).
enum : int32_t { DS_RETRY = 1, DS_RETRY_UNWIND = 2, DS_RETRY_NONE = 3, DS_RETRY_GIVE_UP = 4 };
int32_t dsRetryDecision();
// System integer 101 is 1 while a save or delete transaction runs.
struct DS_REQUEST_FLAG_T {
  int32_t kept;
  DS_REQUEST_FLAG_T();
  ~DS_REQUEST_FLAG_T();
};
// Whether every data set of D's server structure (and, with `clients`, of
// its cascade clients) has the flag, or whether any has it. Uses the
// first walk's visited marks.
bool dsAllHave(DATA_SET_T* ds, uint32_t bit, bool clients);
bool dsAnyHas(DATA_SET_T* ds, uint32_t bit, bool clients);
// Clients a cascade delete reaches: neither flag 0 nor flag 1.
bool dsInCascade(const DATA_SET_T* ds);
// The transaction file mode: every open file's mode kept and replaced by
// the data set's transaction file mode (0, or 1 without memory); message
// 666 for one data set; every kept mode put back.
int32_t dsSaveFileModes(DATA_SET_T* ds);
// When D's structure (with `clients`, its cascade too) is all in
// transaction file mode: keeps the modes and sends 666; 1 when that failed
// (the modes are back then).
int32_t dsEnterFileModes(DATA_SET_T* ds, bool clients);
void dsApplyFileModes(DATA_SET_T* ds);
void dsRestoreFileModes();
bool dsFileModesHeld();
void dsFreeFileModes();
// Sends 666 to D's servers (servers first), to D and, with `clients`, to
// its cascade clients after D; uses the first walk's visited marks.
void dsSendFileModes(DATA_SET_T* ds, bool clients);

// ---- Re-reading a structure under the transaction's locks --------------------------
// Brings D and its servers back to their current records (0, 1 when a
// walk failed).
int32_t dsRefind(DATA_SET_T* ds);
// The first steps of every attempt: D's servers marked, D re-found, every
// open file re-read (0, or the failing step's result).
int32_t dsRereadStructure(DATA_SET_T* ds);
// 363 to D's server structure (servers first) whose main file has a record.
int32_t dsUpdateHooks(DATA_SET_T* ds);
// The buffer of X or of a client on the second walk's server side holds
// another record than its current one.
bool dsChangedTest(DATA_SET_T* ds);
// 364 over the second walk from X (always: to every data set reached).
void dsUpdate2(DATA_SET_T* ds, bool always);
// The buffer's row id and record number become the data set's current
// ones; 356 follows with `hasRecord`, then 1498 and 687 when `notify` or
// when the row id changed.
bool dsTakeRowId(DATA_SET_T* ds, bool notify, bool hasRecord);
