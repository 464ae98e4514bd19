// The database commands of the interpreter: groups 3 (find, save, delete,
// relate, transactions, file deletion and copy, constraints), 6 (open and
// close), 12 (file-list names, status, zero-file, file-server flags), 13
// (file, index and field information, definitions, relations) and 20 (the
// database interface operation by operation through argument registers),
// with the routines they share. vmCmdDatabase, vmCmdGroup6, vmCmdGroup12,
// vmCmdRelate and vmCmdDbApi are declared in mxrun.h.
#pragma once
#include <cstdint>

#include "dbstubs.h"
#include "mxbits.h"
#include "value.h"

struct OBJECT_T;

enum : int32_t {
  RUNTIME_ATTRIBUTE = 4097,        // the one attribute the runtime keeps itself
  RUNTIME_ATTRIBUTE_AT_LOAD = 100,
  DBCMD_NAME_LIMIT = 261,          // full "driver:physical" name of the delete command
  DBCMD_MAX_NAME_LIMIT = 260,      // the same for the maximum-record command
  DBCMD_COPY_NAME_MAX = 1279,      // destination text split by Copy_db
  DBCMD_OPTIONS_MAX = 4096,        // definition options text
  DBCMD_AUX_NAME_MAX = 260,
  MSG_PROGRESS = 462,
  PROGRESS_START = 7, PROGRESS_STEP = 8,
  API_DISABLED_BY_PROGRESS = 4289, // what a database call gets while the program handles 462
};

// Errors posted by the database commands.
enum DBCMD_ERROR : int32_t {
  DBCMD_ERR_CANT_COPY = 75,            // Copy_db: no two free file numbers
  DBCMD_ERR_BAD_FIELD = 77,
  DBCMD_ERR_NOT_OPEN = 72,
  DBCMD_ERR_NAME_TOO_LONG = 4101,
  DBCMD_ERR_BAD_FILE = 4105,
  DBCMD_ERR_CANT_OPEN = 4118,
  DBCMD_ERR_BAD_MAX_RECORDS = 4129,
  DBCMD_ERR_EXCLUSIVE = 4177,
};

// ---- Shared routines -----------------------------------------------------------
// Indicator 126 = an error is pending; a pending record-not-found error is
// then cleared (the find reports only through the indicator).
void vmSetFindResult();
// The default constraint block (data set 1) becomes current when none is.
void vmEnsureConstraintBlock();
// "%s:%s" of the file's driver and physical name into out (size bytes);
// 4101 posted instead when it does not fit.
void vmFileDriverName(int32_t file, char* out, int32_t size);
// The extra text of database errors raised by commands: for an open file
// "Table = NAME (N), Record = R, Source = VEXCORE.source", else
// "Tablenumber = N, Source = VEXCORE.source". out holds API_CONTEXT_SIZE bytes.
char* vmErrorContextText(char* out, const char* source, int32_t file);
// Replaces the pending error 72's extra text by the file context of `source`.
void vmContextFileNotOpen(const char* source, int32_t file);
// Cuts the value register's string to 255 characters.
void vmClipStringRegister();
// Runtime attribute 4097 (the progress frequency), 100 at load.
bool vmIsRuntimeAttribute(int32_t id);
void vmSetRuntimeAttribute(int32_t id, const OPERAND_T* op);
void vmGetRuntimeAttribute(int32_t id, const OPERAND_T* op);
// Operand as text with trailing bytes of code 32 or less removed, cut to max.
void vmFetchOperandText(const OPERAND_T* op, char* out, uint32_t max);

// ---- Database API group ----------------------------------------------------------
// 1 for a string attribute id, 2 for a numeric one.
int32_t vmAttributeKind(int32_t id);
// The operand as INTEGER, or the current file (system integer 15) for 0.
int32_t vmFileOrCurrent(const OPERAND_T* op);
// The progress callback handed to the database interface: message 462 to the
// progress object (start, the last step and every frequency-th step), with
// the database interface disabled while the program handles it.
int16_t vmRestructureProgress(const char* text, int32_t code);
// The progress target of the callback (null: none).
void vmSetProgressObject(OBJECT_T* object);
OBJECT_T* vmGetProgressObject();
// The argument registers back to 0 (start of a run, tests).
void vmDbApiReset();

// ---- Database commands' own state --------------------------------------------
// The constraint block the constraint commands add to, and its file set.
extern CONSTRAINT_BLOCK_T* vmConstraintBlock;
extern uint8_t vmConstraintFiles[FILE_SET_SIZE];

// Copies the records of source into destination (both names as Open takes
// them), creating the destination with the source's structure when it does
// not open. Closes what it opened and keeps the first error.
void Copy_db(const char* source, const char* destination, uint8_t compress, int32_t compression,
             int32_t progressObject);
// Deletes the database file named by the text (a number or a name).
void vmDeleteDatabaseFile(const char* text, bool quiet);
// Sets the file's maximum record count (the text read as a number, 4129
// below 1) by a restructure, then reopens it as it was.
void vmSetMaxRecords(int32_t file, const char* countText);
