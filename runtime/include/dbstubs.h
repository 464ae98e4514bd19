// Nothing missing: the database layer is built; this header gathers the services of it the runtime core calls.
#pragma once
#include "dbstruct.h"
#include <cstdint>

#include "deffile.h"

#include "dbapi.h"
#include "dbops.h"
#include "dbtrans.h"
#include "drvmgr.h"

// Open-file table around a nested run: push mode 0 (the nested program sees
// no files) or 1; pop mode 0, 1 or 2. Error 4099 for another mode, 4109 for a
// pop with nothing saved.
void apiPushOpenFiles(int mode);
void apiPopOpenFiles(int mode);
// Frames on the open-file stack.
int32_t apiOpenFrameDepth();
// Pops every frame as mode 0 does (at termination).
void apiDropOpenFrames();
// Reread without beginning a transaction (the caller holds the locks).
void apiRereadAll();

// Constraint blocks (constraint.h) and the data sets' snapshot (dataset.h);
// the data-set count is a runtime global that state saving takes over.
#include "constraint.h"
extern int32_t dsCount;
void dsSnapshotAll();
void dsDropSnapshot();
void dsRestoreSnapshot();

// ---- Relations ---------------------------------------------------------------
enum : uint16_t {
  REL_ERR_LENGTHS_DIFFER = 86,  // related text fields of unequal lengths
  REL_ERR_INCOMPATIBLE = 4098,  // related fields of incompatible types or lengths
  OFS_ERR_NOTHING_PUSHED = 4109,
};
// Relates the records of the other files to the file's record: every file
// gets touched byte "0", the file "2" (active record) or "1", then the walk.
void Relate(int file);
// Walks the file's relations up to its parents, each file once: fills the
// parents' relating fields and, with `find`, finds the parents again.
void apiRelateWalk(int32_t file, bool find);
// Moves the child field's value into the parent field; true when it changed.
bool apiRelateField(int32_t childFile, int32_t childField, int32_t parentFile, int32_t parentField);
// Finds the parent on `index` (equal); a not-found clears it without error.
void apiRelateFind(int32_t parent, int32_t index);
// Begins a transaction (the caller ends or aborts it) and rereads the
// active records of the open shared files when multi-user locking is on.
void Reread();
// Copies the file's relating fields from their open parent files (4098 for
// incompatible fields).
void Attach(int32_t file);

// ---- Structures, sorting, definitions (the progress callback may be null) -----
// Structures: dbstruct.h.
void Sort(int32_t file, const char* indexList, int32_t options, DB_PROGRESS_T progress);
// Deletes the open file and its companion files through its driver.
void Delete_DB(int32_t file);
// Definition files and Load_Def: deffile.h.
