#include "HalyardServer/server/CHalyardServerModule.h"

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/stats/CServerStatInfo.h"
#include "platform/com/comclass.h"
#include "platform/com/local/comlocal.h"
#include "HalyardServer/wire/ServerEventIds.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/registry/registry.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/winerror.h"

namespace {
LPCWSTR wide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }

bool readDword(HKEY key, const char16_t* name, DWORD* value) {
  DWORD type = 0, size = sizeof *value;
  return RegQueryValueExW(key, wide(name), nullptr, &type, reinterpret_cast<BYTE*>(value), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}
}  // namespace

CHalyardServerModule::CHalyardServerModule()
    : listener_(applications_,
                [this] {
                  // The endpoint socket is gone for good: stop the server.
                  if (serviceThread_) PostThreadMessageA(serviceThread_, WM_QUIT, 0, 0);
                }),
      maintenance_(applications_) {}

CHalyardServerModule::~CHalyardServerModule() = default;

bool CHalyardServerModule::InitServer() {
  state_ = 0;
  HKEY key = 0;
  auto fail = [&](const char16_t* text) {
    ReportServerEvent(EVT_SERVICE_START_ERROR, 1, text);
    if (key) RegCloseKey(key);
    return false;
  };
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(HALYARD_SERVER_KEY), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    key = 0;
    return fail(u"Unable to query configuration information");
  }
  DWORD maxSessions = 0;
  readDword(key, u"MaxSessions", &maxSessions);
  applications_.SetMaxSessions(maxSessions);
  applications_.SyncApplications();
  if (!listener_.Start()) return fail(u"Failed to initialize endpoint subsystem");
  // "Listen" with "EnableSlaveNode": the slave node listener is not part of
  // this server yet.
  if (!maintenance_.Start()) return fail(u"Failed to initialize maintenance subsystem");
  // The statistics class, reached by other programs while the server runs;
  // its calls run on this thread's message loop.
  CoInitialize(nullptr);
  comInitialized_ = true;
  IClassFactory* stats = newServerStatInfoFactory(
      &applications_, [](void* self) { return static_cast<CHalyardServerModule*>(self)->state_ != 1; }, this);
  HRESULT hr = CoRegisterClassObject(CLSID_ServerStatInfo, stats, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                     &statsCookie_);
  stats->Release();
  if (FAILED(hr)) return fail(u"Failed to register class objects");
  state_ = 1;
  RegCloseKey(key);
  return true;
}

void CHalyardServerModule::StopServer() {
  state_ = 2;
  listener_.SetStopping();
  // A pool that is filling stops at its next start, so the maintenance
  // thread ends soon.
  applications_.BeginStop();
  maintenance_.Stop();
  listener_.Stop();
  applications_.StopApplications();
  listener_.WaitForConnections();
  if (statsCookie_) CoRevokeClassObject(statsCookie_);
  statsCookie_ = 0;
  if (comInitialized_) CoUninitialize();
  comInitialized_ = false;
}
