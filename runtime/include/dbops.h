// Record and field operations of the database interface: open, close,
// clear and empty a file, find by index and mode or by row id, save and
// delete the current record inside a transaction, and read and write field
// values as text or NUMBER_T. Every operation returns at once while the
// interface is disabled; those marked "pending" also while an error is
// pending. A file that is not open is error 72 with the file's context text;
// errors the drivers post pass through unchanged.
#pragma once
#include <cstdint>

#include "dbapi.h"

// Find modes.
enum FIND_MODE : int32_t {
  FIND_LT = 0, FIND_LE = 1, FIND_EQ = 2, FIND_GE = 3, FIND_GT = 4,
};

// MX_FILE_MODE bits the operations test.
enum FILE_MODE_BIT : int32_t {
  FMODE_NO_REREAD = 1,     // skipped by rereads
  FMODE_NO_EDIT = 8,       // no save of an existing record (nor sort, restructure)
  FMODE_NO_DELETE = 16,
  FMODE_NO_FIND = 32,
  FMODE_NO_CREATE = 64,    // no save of a new record
};

// Error numbers of the record and field operations.
enum OPS_ERROR : uint16_t {
  OPS_ERR_NUMBER_TOO_BIG = 11,     // a value does not fit the field
  OPS_ERR_NO_RECORD = 42,          // find of the first record of an empty file
  OPS_ERR_DELETE_DENIED = 63,
  OPS_ERR_FIND_DENIED = 64,
  OPS_ERR_CREATE_DENIED = 65,
  OPS_ERR_EDIT_DENIED = 66,
  OPS_ERR_NO_ACTIVE_RECORD = 71,
  OPS_ERR_CANT_OPEN = 75,
  OPS_ERR_FIELD_NOT_INDEXED = 79,
  OPS_ERR_NO_SUCH_FIELD = 4100,    // Field_Map: no field of that name
  OPS_ERR_DRIVER_NOT_FOUND = 4103,
  OPS_ERR_STOPPED = 4121,          // stopped by the progress callback
  OPS_ERR_IN_TRANSACTION = 4143,
  OPS_ERR_BAD_INDEX = 4267,
  OPS_ERR_IDENTITY_OPEN = 4290,    // identity system file cannot be opened
  OPS_ERR_IDENTITY_ASSIGN = 4291,  // a record identity cannot be assigned
  OPS_ERR_SYSTEM_FILE_RECORDS = 4518,
  OPS_ERR_SYSTEM_FILE_SAVE = 4519,
};

// ---- Driver operations as the interface calls them ---------------------------

using DRV_FILE_T = void (*)(int32_t file);
using DRV_FILE_OPEN_T = void (*)(char* name, int32_t mode, int32_t* file);
using DRV_FILE_CLOSE_T = void (*)(int32_t file, int32_t mode);
using DRV_RECORD_FIND_T = void (*)(int32_t file, int32_t index, int32_t mode);
using DRV_FIELD_PUT_STRING_T = void (*)(int32_t file, int32_t field, const char* text,
                                        int32_t offset, int32_t length, int32_t flag);
using DRV_FIELD_GET_BCD_T = void (*)(int32_t file, int32_t field, NUMBER_T* value);
using DRV_FIELD_PUT_BCD_T = void (*)(int32_t file, int32_t field, const NUMBER_T* value);
using DRV_FIELD_FILL_T = void (*)(int32_t file, int32_t field, int32_t which);
using DRV_FIELD_MAP_T = int32_t (*)(int32_t file, const char* name, int32_t flag);
using DRV_TRANSACTION_T = void (*)();
using DRV_ROW_ID_T = int32_t (*)(int32_t file, BUFFER_T* rowId);

// Slot helpers: a typed operation into and out of its DRV_OP_T slot.
template <class F>
inline F drvOp(DRV_OP_T slot) { return reinterpret_cast<F>(slot); }
template <class F>
inline DRV_OP_T drvSlot(F op) { return reinterpret_cast<DRV_OP_T>(op); }

// ---- Files -----------------------------------------------------------------

// Opens by number (file list root name, or `name` when given) or, with
// *file 0, by logical name; chooses the driver from a "DRIVER:" prefix, an
// ".int" file's DRIVER_NAME, the data-file suffix, else the first driver.
// On failure *file is the caller's number again. Pending.
void Open(const char* name, int32_t mode, int32_t* file);
// 4143 inside a transaction, 4105 outside 1..4095. Runs while an error is pending.
void Close(int32_t file);
// Empties the record buffer; the record status becomes 0. Runs while an
// error is pending.
void Clear(int32_t file);
// Deletes every record; 4143 inside a transaction. Pending.
void ZeroFile(int32_t file);
// Clears every open file, ascending.
void apiClearAllFiles();
// Closes every open file from the highest number down (mode 0 closes, 1
// closes only the operating-system handles); 4143 inside a transaction.
void apiCloseAllFiles(int mode);

// ---- Records ---------------------------------------------------------------

// Index 0 is record-number order, a negative index -f the main index of
// field f; modes FIND_LT..FIND_GT. After a failure MX_FILE_STATUS is 0. Pending.
void Find(int32_t file, int32_t index, int32_t mode);
int32_t FindByRowID(int32_t file, BUFFER_T* rowId);  // pending
int32_t GetRowID(int32_t file, BUFFER_T* rowId);     // pending
// Saves a changed record in the running transaction or one of its own, with
// the identity counter for new records. Pending.
void Save(int32_t file);
// Deletes the active record (71 without one), in a transaction as Save. Pending.
void Delete(int32_t file);

// A caller's progress callback: (text, kind) -> non-zero asks to stop. Kind
// 8 is a step whose text is "count,total".
using DB_PROGRESS_T = int16_t (*)(const char* text, int32_t kind);
using DRV_SORT_T = void (*)(int32_t file, const char* indexList, int32_t options, DB_PROGRESS_T progress);

// Copies records from the current (or first) record of source on, in index
// order, into target through the fields both have by name, each saved;
// at most `maximum` when it is from 1 to the source's record count. A file
// into itself is 4099. Answers the count copied. Pending.
int32_t Copy_Records(int32_t source, int32_t target, int32_t maximum, int32_t index,
                     DB_PROGRESS_T progress);

// ---- Fields (file 1..4095 open, field 0..field count, else 72 or 77) ---------

// Whole value with length 0, else a piece from offset; answers bytes delivered.
int32_t Get_Field_Value(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length);
void Set_Field_Value(int32_t file, int32_t field, const char* buffer, int32_t offset,
                     int32_t length, int32_t flag);
void Get_Field_BCD(int32_t file, int32_t field, NUMBER_T* value);
void Set_Field_BCD(int32_t file, int32_t field, const NUMBER_T* value);
// which: 1 lowest value, 0 highest.
void Fill_Field(int32_t file, int32_t field, int32_t which);
// Only the checks of Get_Field_Value; answers 0.
int32_t apiCheckFieldRef(int32_t file, int32_t field, int32_t, int32_t, int32_t, int32_t);
// The field number of a name; accepts restructure and new-file handles.
// No pending test.
int32_t Field_Map(int32_t handle, const char* name);
