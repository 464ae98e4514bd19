// The Windows version this platform presents: the NT family, version 5.1.
#pragma once
#include "platform/wintypes/wintypes.h"

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;   // set by the caller to the record's size
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
struct OSVERSIONINFOEXA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
  WORD wServicePackMajor;
  WORD wServicePackMinor;
  WORD wSuiteMask;
  BYTE wProductType;
  BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA is 148 bytes");
static_assert(sizeof(OSVERSIONINFOEXA) == 156, "OSVERSIONINFOEXA is 156 bytes");

enum : DWORD {
  VER_PLATFORM_WIN32s = 0,
  VER_PLATFORM_WIN32_WINDOWS = 1,
  VER_PLATFORM_WIN32_NT = 2,
  VER_NT_WORKSTATION = 1,
};

// Fills the record, whose size field must name one of the two forms; FALSE
// with ERROR_INSUFFICIENT_BUFFER otherwise.
BOOL GetVersionExA(OSVERSIONINFOA* info);
// The packed form: major in the low byte, minor in the next, build above.
DWORD GetVersion();
