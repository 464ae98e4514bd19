// The common-controls library's version: COMCTL32 answers 5.82, the
// version of the controls without visual styles, so no program binds the
// visual-styles functions and every control is drawn unthemed.
#pragma once
#include "platform/com/comerror.h"
#include "platform/wintypes/wintypes.h"

enum : DWORD { COMCTL_VERSION_MAJOR = 5, COMCTL_VERSION_MINOR = 82, COMCTL_VERSION_BUILD = 2900, DLLVER_PLATFORM_NT = 2 };

struct DLLVERSIONINFO {
  DWORD cbSize;
  DWORD dwMajorVersion, dwMinorVersion, dwBuildNumber, dwPlatformID;
};
typedef HRESULT (*DLLGETVERSIONPROC)(DLLVERSIONINFO* info);

// Fills the record (its cbSize at least the record's size); E_INVALIDARG otherwise.
HRESULT DllGetVersion(DLLVERSIONINFO* info);
// Makes DllGetVersion an export of COMCTL32 (done when the window layer starts).
void platComctlRegisterExports();
