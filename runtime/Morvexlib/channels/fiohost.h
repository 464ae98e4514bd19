// Neighbour services used by the file layer, the collating sequence and the
// channels (private to those modules).
#pragma once

enum : int { FIO_FATAL_EXIT_CODE = 5 };

// Registers a shutdown handler with the runtime's shutdown list.
void fioAtShutdown(void (*handler)());
// A failed internal check: shows "Program Aborted at ..." and ends the run
// with exit code 5.
[[noreturn]] void fioFatalCheck(const char* source, int line, const char* condition);

struct FIO_FILE_T;
// Gives the record the next use stamp.
void fioTouch(FIO_FILE_T* f);
// Reopens a record closed by the open-file limit (keeping its pinned flag) or
// stamps an open one; false when it cannot be reopened.
bool fioEnsureOpen(FIO_FILE_T* f);
// Closes the least recently used unpinned file; false (error 7) when none.
bool fioCloseOldestFile();
