// The thread's last Windows error, and the one mapping from the C library's
// error numbers to Windows codes that every platform call uses.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

DWORD GetLastError();
void SetLastError(DWORD code);

// Where the C library's error came from, for the one number it cannot tell
// apart: EACCES is "access denied" in general, a sharing violation from a
// share-mode conflict and a lock violation from a byte-range lock.
enum PLAT_ERRNO_SITE : int {
  PLAT_SITE_ANY = 0,
  PLAT_SITE_SHARE = 1,
  PLAT_SITE_LOCK = 2,
};

// The Windows code of a C library error number (0 for 0; ERROR_GEN_FAILURE
// for a number without a Windows counterpart).
DWORD platWinErrorFromErrno(int err, int site = PLAT_SITE_ANY);
// SetLastError(platWinErrorFromErrno(err, site)); answers the code.
DWORD platSetLastErrorFromErrno(int err, int site = PLAT_SITE_ANY);
