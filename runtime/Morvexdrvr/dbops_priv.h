// Private to the record and field operations.
#pragma once
#include <cstdint>

#include "dbops.h"

// The record of open file 1..4095, else null with 72 and the operation's
// file context posted.
FILE_RECORD_T* dboOpenRecord(int32_t file, const char* operation);
// The record of an open file, without posting anything.
FILE_RECORD_T* dboRecord(int32_t file);
bool dboInTransaction();
// MX_FILE_STATUS 0: no active record.
void dboStatusZero(int32_t file);
// Replaces the pending errors by `number` with "<physical name> (err=<newest>)"
// upper-cased; closes the file first when asked (without touching the
// driver's open count).
void dboReportFailedOpen(int32_t file, uint16_t number, bool closeFile);
// True when an error became pending since `wasPending` was taken.
bool dboNewError(bool wasPending);

// The open-file table as a whole (slots 1..4095 of `table`, slot 0 unused):
// copied out, or put in place of the current one, rebuilding the ascending
// list of open files and their field counts from it. Records leave or enter
// the table without their drivers closing or opening anything.
void apiCopyOpenTable(FILE_RECORD_T** table);
void apiReplaceOpenTable(FILE_RECORD_T* const* table);
