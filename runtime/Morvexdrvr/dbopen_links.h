// What Open takes from the driver manager and the file list: driver lookup
// with loading, the data-file suffix, logical names and the read stream of
// intermediate files. Kept in one file so Open does not depend on how they
// are reached.
#pragma once
#include <cstdint>

#include "dbapi.h"

// The named driver, loaded when it is not in the list; null when there is none.
DRIVER_TABLE_T* dboGetOrLoadDriver(const char* name);
// The driver whose data-file suffix equals the extension (case does not count).
DRIVER_TABLE_T* dboFindBySuffix(const char* extension);
// The number of the first file-list entry with that logical name (entry
// copied out), -1 when none.
int32_t dboFindLogicalName(const char* name, FILELIST_ENTRY_T* entry);

// Intermediate file on read stream 0: open (0, or -1 with 4271 pending),
// next keyword (its id, 0 for none or an unknown one, -1 on error), close,
// and the name the stream was opened under.
int16_t dboIntOpen(const char* name);
int16_t dboIntRead(char* keyword, char* value);
void dboIntClose();
const char* dboIntName();

#include "intfile.h"  // INT_KW_DRIVER_NAME, INT_TEXT_SIZE
