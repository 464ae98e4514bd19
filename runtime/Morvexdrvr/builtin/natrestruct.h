// What the restructure's files share.
#pragma once
#include <cstdint>

#include "builtin.h"
#include "natfile.h"

// Blanks, numeric and date fields zero (first byte 16), text and binary zero.
void natClearBuffer(DM_FILE_T* cf);
// Fills the new record from the old one through the old-number table; answers
// the number of values the new fields could not hold.
uint32_t natConvertRecord(const DM_FILE_T* old, DM_FILE_T* fresh, const uint32_t* oldNumbers);
// A warning of the restructure: to the callback (kind 6) and kept for error
// 4256 at the end.
void natRestructureWarning(DB_PROGRESS_T progress, const char* text);
// The open file takes its structure's header and field names and writes
// them in place, with the ".tag" file; deleted indexes lose their files and
// changed ones of a table without records in use become empty.
void natWriteHeaderOnly(NATIVE_FILE_RECORD_T* open, const NAT_STRUCTURE_CHANGE_T* change, DB_PROGRESS_T progress);
