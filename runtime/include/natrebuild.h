// Index rebuild of native tables: one pass over the records, the keys of the
// requested indexes appended unsorted to leaf blocks laid out in advance,
// sorted in place, and the upper levels written bottom-up (btree.h's bulk
// build). Findings go to the table's ".BAD" log, messages and progress to
// the caller's callback (the database option texts 2 and 7 to 15).
#pragma once
#include <cstdint>

#include "dbops.h"

struct DM_FILE_T;

// Options of a rebuild (bits of the options word).
enum DM_REBUILD_OPTION : int32_t {
  DM_OPT_NO_CHECK = 8,          // records are not checked
  DM_OPT_REPAIR = 16,           // records with bad data are rewritten with blanks
  DM_OPT_REPORT = 32,           // bad data is logged
  DM_OPT_BAD_IS_ERROR = 64,     // bad data stops the rebuild (4259)
  DM_OPT_REPORT_DUPLICATES = 0x80,
  DM_OPT_DUPLICATE_IS_ERROR = 0x100,  // the first duplicate key stops it (28)
};

// Error numbers of the rebuild.
enum DM_REBUILD_ERROR : uint16_t {
  DMERR_SORT_READ = 4116,
  DMERR_REBUILD_WRITE = 4117,
  DMERR_CANCELLED = 4121,
  DMERR_PLAN = 4258,
  DMERR_BAD_DATA = 4259,
  DMERR_BAD_REQUEST = 4260,
};

// Message numbers of the rebuild (database option texts).
enum DM_REBUILD_MESSAGE : int32_t {
  DM_MSG_PERCENT = 2, DM_MSG_BUFFERING = 7, DM_MSG_READING = 8, DM_MSG_RECORDS_READ = 9,
  DM_MSG_EMPTY = 10, DM_MSG_CREATING = 11, DM_MSG_ALLOCATION = 12, DM_MSG_INDEX = 13,
  DM_MSG_DUPLICATE = 14, DM_MSG_NO_ACTIVE = 15,
};

enum : int32_t { DM_SORT_BUFFER_MIN_KB = 16384 };

struct DM_REBUILD_T {
  uint8_t indexes[17];          // entries 1..16 name the indexes; all clear: a full rebuild
  int32_t options;
  DB_PROGRESS_T progress;       // may be null
  int32_t sortBufferKb;         // the sort cache in 1 KB pages (at least 16384)
};

// Rebuilds the requested indexes of the open table `file`. A full rebuild
// rebuilds every defined index, relinks the empty records into the
// deleted-record chain (tables that reuse them) and stores the records in use.
// Each index is built under a temporary name and renamed over the old file
// when it is complete; the rebuilt indexes are open afterwards. Errors: 4260
// (bad request), 4121, 4117, 4116, 4259, 4258, 28, 10. True on failure.
bool dmRebuildIndexes(int32_t file, const DM_REBUILD_T* request);

// Writes index `index` of the table `cf` (its data files open) into a new
// index file `name`, with the key of every record in use. Duplicate keys are
// left out and counted into *duplicates, records that cannot be read into
// *unreadable. True with an error pending on failure.
bool dmRebuildIndexFile(DM_FILE_T* cf, int index, const char* name, uint32_t* duplicates, uint32_t* unreadable);

// ---- The ".BAD" log of a rebuild ----------------------------------------------
enum DM_BAD_KIND : int { DM_BAD_FIELD = 1, DM_BAD_VLD = 2, DM_BAD_DATA_FILE = 3, DM_BAD_DUPLICATE = 4 };
// Logs and blanks the control characters (below 32) of the ASCII fields of
// record `record` in the buffer; answers whether any were found.
bool dmScrubRecord(DM_FILE_T* cf, uint32_t record);
// One line of the log of `cf` (opened at the first line): a bad field (with
// its dump; `second` is the field), an unreadable compressed record, an
// unreadable record, or a duplicate (`second` the other record number).
void dmLogBad(DM_FILE_T* cf, uint32_t record, uint32_t second, int kind);
void dmCloseBadLog();
// Message n with its arguments (texts) to the callback; 4121 on a nonzero
// answer. True when cancelled.
bool dmProgressMessage(DB_PROGRESS_T progress, int32_t n, const char* const* args, int32_t count);
