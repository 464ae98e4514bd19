// Switching a configured web application on and off for the administration
// program: its registry record's "Disable" value, which the server follows,
// and on the way off a wait until the server reports no runtime process of
// it any more.
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "HalyardServer/stats/CServerStatInfo.h"
#include "platform/clock/clock.h"
#include "platform/codepage/codepage.h"
#include "platform/com/bstr.h"
#include "platform/com/comclass.h"
#include "platform/com/variant.h"
#include "platform/registry/registry.h"
#include "platform/service/winsvc.h"
#include "platform/wintypes/winerror.h"

namespace {
const char16_t APPLICATIONS_KEY[] =
    u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server\\Web Applications\\";
const char16_t SERVICE_NAME[] = u"Visual Morvex 12.0 Web Application Server";
constexpr DWORD FIRST_WAIT_MS = 200;
constexpr DWORD QUERY_WAIT_MS = 1000;
constexpr int QUERIES = 10;

struct STATS_FAILED_T : std::exception {};

LPCWSTR wide(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

// The name from the ANSI code page.
std::u16string fromAnsi(const char* name) {
  if (!name) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, name, -1, nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(size_t(n), u'\0');
  MultiByteToWideChar(CP_ACP, 0, name, -1, reinterpret_cast<LPWSTR>(out.data()), n);
  out.resize(size_t(n - 1));
  return out;
}

// The application's key, opened for reading, creating subkeys and setting
// values; 0 when it does not exist (it is never created here).
HKEY openApplication(const std::u16string& name) {
  if (name.empty()) return 0;
  std::u16string path = APPLICATIONS_KEY + name;
  HKEY key = 0;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path.c_str()), 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, &key) !=
      ERROR_SUCCESS)
    return 0;
  return key;
}

void setDisable(HKEY key, DWORD value) {
  RegSetValueExW(key, wide(u"Disable"), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

bool IsServerServiceRunning() {
  SC_HANDLE manager = OpenSCManagerW(nullptr, wide(u"ServicesActive"), SC_GENERIC_EXECUTE);
  if (!manager) return false;
  bool running = false;
  if (SC_HANDLE service = OpenServiceW(manager, wide(SERVICE_NAME), SERVICE_QUERY_STATUS)) {
    SERVICE_STATUS status{};
    running = QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
    CloseServiceHandle(service);
  }
  CloseServiceHandle(manager);
  return running;
}

// The application's current process count (the fourth counter of
// GetHalyardInfo); throws when the call fails.
uint32_t currentProcesses(IDispatch* stats, const std::u16string& name) {
  uint32_t counts[8] = {};
  double dates[2] = {};
  VARIANT args[11];
  for (VARIANT& v : args) VariantInit(&v);
  // Arguments last to first: the two dates, the eight counters, the name.
  for (int i = 0; i < 8; ++i) {
    args[9 - i].vt = VT_UI4 | VT_BYREF;
    args[9 - i].byref = &counts[i];
  }
  for (int i = 0; i < 2; ++i) {
    args[1 - i].vt = VT_R8 | VT_BYREF;
    args[1 - i].byref = &dates[i];
  }
  args[10].vt = VT_BSTR;
  args[10].bstrVal = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(name.data()), uint32_t(name.size()));
  DISPPARAMS params{args, nullptr, 11, 0};
  HRESULT hr = stats->Invoke(DISPID_STAT_GET_INFO, IID{}, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  VariantClear(&args[10]);
  if (FAILED(hr)) throw STATS_FAILED_T();
  return counts[3];
}

// 1 when the application has no process left (or nothing can be asked),
// 0 when it still has one after the last query.
int32_t WaitForApplicationStop(const std::u16string& name) {
  if (!IsServerServiceRunning()) return 1;
  void* p = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_ALL, IID_IServerStatInfo_12_0, &p)) || !p)
    return 1;
  auto* stats = static_cast<IDispatch*>(p);
  struct RELEASE_T {
    IDispatch* p;
    ~RELEASE_T() { p->Release(); }
  } release{stats};
  Sleep(FIRST_WAIT_MS);
  for (int i = 0; i < QUERIES; ++i) {
    if (currentProcesses(stats, name) == 0) return 1;
    Sleep(QUERY_WAIT_MS);
  }
  return 0;
}
}  // namespace

// 1 once "Disable" is 0, 0 when the application's key cannot be opened.
extern "C" __attribute__((visibility("default"))) int32_t StartWebApplication(const char* name) {
  HKEY key = openApplication(fromAnsi(name));
  if (!key) return 0;
  setDisable(key, 0);
  return 1;
}

// 1 once "Disable" is 1 and the application has stopped; 0 when the key
// cannot be opened or it does not stop in time.
extern "C" __attribute__((visibility("default"))) int32_t StopWebApplication(const char* name) {
  try {
    std::u16string app = fromAnsi(name);
    HKEY key = openApplication(app);
    if (!key) return 0;
    setDisable(key, 1);
    return WaitForApplicationStop(app);
  } catch (...) {
    return IsServerServiceRunning() ? 0 : 1;
  }
}
