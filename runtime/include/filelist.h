// The file list ("filelist.cfg" unless renamed): one 128-byte entry per file
// number 1..4095 at offset number * 128, naming what a file number opens
// (root name), its display name and its logical name. The list is found
// along the database search path, opened on first use and kept open until
// it is renamed or the database layer ends. A list shorter than an entry
// that is written (or read with extension) is first extended to 4096
// entries.
#pragma once
#include <cstdint>

// 128-byte entry of the file list, one per file number.
struct FILELIST_ENTRY_T {
  char rootName[41];     // driver name ":" table, an ".int" file, or a data file; empty = unused
  char displayName[33];
  char logicalName[9];   // used to open a file by name
  uint8_t unused[45];    // written back as read
};
static_assert(sizeof(FILELIST_ENTRY_T) == 128, "file list entry is 128 bytes");

enum : int32_t {
  FL_ROOT_NAME_MAX = 40, FL_DISPLAY_NAME_MAX = 32, FL_LOGICAL_NAME_MAX = 8, FL_NAME_SIZE = 260,
  FL_LAST_ENTRY = 4095,
};

enum FL_ERROR : uint16_t {
  FLERR_CANT_OPEN_FILE = 75,  // an entry cannot be read while searching by name
  FLERR_CANT_OPEN_LIST = 4257,
};

// 0, or 4257 (posted with the list's name) when the list cannot be opened.
int16_t flOpen();
void flClose();
// Renames the list: a name of FL_NAME_SIZE characters or more is ignored;
// otherwise the list is reopened under the new name, and when that fails
// the old name is kept (4257 stays pending).
void flSetName(const char* name);
const char* flGetName();
// 0, or -1 when the list cannot be opened (4257) or the entry read. With
// extend, a list too short is extended and the entry read again.
int16_t flReadEntry(int32_t file, FILELIST_ENTRY_T* entry, bool extend);
// Extends when needed and writes the entry; 0 or -1.
int16_t flWriteEntry(int32_t file, const FILELIST_ENTRY_T* entry);
// Writes a zero entry 4095 when that entry cannot be read.
void flClearEntry();
// The number of the first entry whose logical name equals the name, case
// not counting (entry copied out); -1 when none. An entry that cannot be
// read ends the search with error 75.
int16_t flFindByName(const char* name, FILELIST_ENTRY_T* entry);
