// COMCTL32's version export.
#include "platform/comctl/comctl.h"

#include "platform/module/winmodule.h"

// Answers version queries with fixed numbers, refusing a null or undersized record before writing
// to it; the one-entry table publishes the function by name once platComctlRegisterExports hands
// it to the module layer.
HRESULT DllGetVersion(DLLVERSIONINFO* info) {
  if (!info || info->cbSize < sizeof(DLLVERSIONINFO)) return E_INVALIDARG;
  info->dwMajorVersion = COMCTL_VERSION_MAJOR;
  info->dwMinorVersion = COMCTL_VERSION_MINOR;
  info->dwBuildNumber = COMCTL_VERSION_BUILD;
  info->dwPlatformID = DLLVER_PLATFORM_NT;
  return S_OK;
}

namespace {
const PLAT_EXPORT_T VERSION_EXPORTS[] = {{"DllGetVersion", reinterpret_cast<void*>(&DllGetVersion)}};
}  // namespace

void platComctlRegisterExports() { platModuleAddExports("COMCTL32", VERSION_EXPORTS, 1); }
