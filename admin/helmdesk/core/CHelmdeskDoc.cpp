/*
 * Asks the Windows service manager about the server's service, reads the application names from
 * the registry and hands out one cached statistics object. Service calls go through a table of
 * function pointers, so another table can take the platform's place. Refresh and the start/stop
 * path keep the same order: drop the list and the object, reload the list, then tell the views,
 * which so find the new list.
 */
#include "admin/helmdesk/core/CHelmdeskDoc.h"

#include "admin/helmdesk/core/HelmNames.h"
#include "HalyardServer/stats/CServerStatInfo.h"
#include "platform/clock/clock.h"
#include "platform/com/comclass.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/errortext.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace helm {
namespace {
constexpr DWORD START_STOP_ACCESS = SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS;  // 0x34
constexpr DWORD POLL_MS = 1000;

LPCWSTR wide(const char16_t* s) { return reinterpret_cast<LPCWSTR>(s); }

// A manager and a service handle, both closed at the end.
struct SERVICE_HANDLES_T {
  const HELM_SCM_T& scm;
  SC_HANDLE manager = 0;
  SC_HANDLE service = 0;
  // A failed open of either handle leaves service null, so callers test that one alone; the
  // destructor closes whatever was opened.
  SERVICE_HANDLES_T(const HELM_SCM_T& s, DWORD access) : scm(s) {
    manager = scm.openManager(nullptr, wide(SERVICE_DATABASE), SC_GENERIC_EXECUTE);
    if (manager) service = scm.openService(manager, wide(SERVICE_NAME), access);
  }
  ~SERVICE_HANDLES_T() {
    if (service) scm.close(service);
    if (manager) scm.close(manager);
  }
};
}  // namespace

const HELM_SCM_T& helmPlatformScm() {
  static const HELM_SCM_T scm{OpenSCManagerW, OpenServiceW, CloseServiceHandle, StartServiceW, ControlService,
                              QueryServiceStatus};
  return scm;
}

// A service that is still starting, or that cannot be opened or queried, counts as not running.
bool IsServiceRunning(const HELM_SCM_T& scm) {
  SERVICE_HANDLES_T h(scm, SERVICE_QUERY_STATUS);
  if (!h.service) return false;
  SERVICE_STATUS status{};
  return scm.query(h.service, &status) && status.dwCurrentState == SERVICE_RUNNING;
}

std::string helmErrorText(DWORD code) {
  const char* t = platWinErrorText(code);
  if (!t) return "Error " + std::to_string(code);
  std::string s(t);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

CHelmdeskDoc::CHelmdeskDoc(IHelmPrompt& prompt, const HELM_SCM_T& scm) : m_prompt(prompt), m_scm(scm) {
  LoadApplicationList();
}

CHelmdeskDoc::~CHelmdeskDoc() { ReleaseStatInfo(); }

void CHelmdeskDoc::LoadApplicationList() {
  m_appList.clear();
  HKEY key = 0;
  m_loadError = RegCreateKeyExA(HKEY_LOCAL_MACHINE, APPLICATIONS_KEY, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr);
  if (m_loadError != ERROR_SUCCESS) return;
  DWORD count = 0;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr) == ERROR_SUCCESS) {
    // The unsigned index counts down without wrapping: a count of 3 visits 2, 1, 0, and a count of
    // 0 visits nothing.
    for (DWORD i = count; i-- > 0;) {
      // A key name's full length, 255 characters, with its end.
      char name[257] = {};
      // Goes in as the buffer's room and comes back as the name's length without its end, so it
      // must be set again for each key.
      DWORD size = 256;
      if (RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        m_appList.emplace_back(name, size);
    }
  }
  RegCloseKey(key);
}

ComRef<IDispatch> CHelmdeskDoc::GetStatInfo() {
  if (!IsServiceRunning()) {
    ReleaseStatInfo();
    return {};
  }
  if (!m_statInfo) {
    void* p = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ServerStatInfo, nullptr, CLSCTX_ALL, IID_IServerStatInfo_12_0, &p)) || !p)
      return {};
    m_statInfo = ComRef<IDispatch>::Adopt(static_cast<IDispatch*>(p));
  }
  return m_statInfo;
}

void CHelmdeskDoc::ReleaseStatInfo() {
  // The member is emptied before the reference goes, so a call that re-enters during the release
  // finds no object. An exception ends here because the destructor uses this method too.
  ComRef<IDispatch> held = std::move(m_statInfo);
  m_statInfo = {};
  try {
    held = {};
  } catch (...) {
  }
}

void CHelmdeskDoc::Refresh() {
  FreeApplicationList();
  ReleaseStatInfo();
  LoadApplicationList();
  UpdateAllViews();
}

bool CHelmdeskDoc::ControlServerService(bool start) {
  bool result = false;
  {
    SERVICE_HANDLES_T h(m_scm, START_STOP_ACCESS);
    if (!h.service) return false;
    FreeApplicationList();
    ReleaseStatInfo();
    SERVICE_STATUS status{};
    BOOL ok = start ? m_scm.start(h.service, 0, nullptr) : m_scm.control(h.service, SERVICE_CONTROL_STOP, &status);
    if (ok) {
      DWORD pending = start ? SERVICE_START_PENDING : SERVICE_STOP_PENDING;
      bool known = m_scm.query(h.service, &status) != 0;
      // A failed query ends the wait as well, and the result is then false.
      while (known && status.dwCurrentState == pending) {
        Sleep(POLL_MS);
        known = m_scm.query(h.service, &status) != 0;
      }
      // Tells whether the service ended up running, so a completed stop gives false;
      // StopServerService ignores the value.
      result = known && status.dwCurrentState == SERVICE_RUNNING;
    } else {
      // The error code is read before the handles close, since closing them could overwrite it.
      m_prompt.Ask(helmErrorText(GetLastError()), TITLE, MB_OK);
    }
  }
  LoadApplicationList();
  UpdateAllViews();
  return result;
}

bool CHelmdeskDoc::StartServerService() { return ControlServerService(true); }
void CHelmdeskDoc::StopServerService() { ControlServerService(false); }
}  // namespace helm
