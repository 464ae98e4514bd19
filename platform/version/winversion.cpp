// Windows version queries.
#include "platform/version/winversion.h"

#include <cstring>

#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Answers version queries with three fixed numbers, either unpacked into the caller's record or
// packed into one DWORD, so both forms agree.
enum : DWORD { VERSION_MAJOR = 5, VERSION_MINOR = 1, VERSION_BUILD = 2600 };
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (!info) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD size = info->dwOSVersionInfoSize;
  if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // Clears all but the caller's size field, which leaves szCSDVersion an empty string and the
  // service pack numbers zero.
  std::memset(reinterpret_cast<char*>(info) + sizeof(DWORD), 0, size - sizeof(DWORD));
  info->dwMajorVersion = VERSION_MAJOR;
  info->dwMinorVersion = VERSION_MINOR;
  info->dwBuildNumber = VERSION_BUILD;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  if (size == sizeof(OSVERSIONINFOEXA)) reinterpret_cast<OSVERSIONINFOEXA*>(info)->wProductType = VER_NT_WORKSTATION;
  return TRUE;
}

// 5, 1 and 2600 (0xA28) pack to 0x0A280105.
DWORD GetVersion() { return VERSION_MAJOR | (VERSION_MINOR << 8) | (VERSION_BUILD << 16); }
