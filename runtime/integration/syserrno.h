// Operating-system error numbers: the file and lock services fail the way the
// C library does, with errno and its companion, the operating-system error
// number, set from a Windows error code.
#pragma once
#include <cstdint>

enum : int32_t {
  SYS_WIN_ERROR_TABLE_SIZE = 299,   // Windows codes 0 .. 298 have a row
  SYS_ERRNO_BOUND = 43,             // a negative code above -43 is an errno value itself
};

// Sets errno and the operating-system error number from `code` (a Windows
// code, or the negation of an errno value); answers -1.
int sysSetErrnoFromOsError(int32_t code);
// The same for the low 16 bits of the thread's last Windows error.
int sysSetErrnoFromLastError();
// The operating-system error number set last on this thread.
int32_t sysOsErrorNumber();
