#include "HalyardServer/server/CHalyardServerModule.h"

#include <unistd.h>

#include <mutex>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/stats/CServerStatInfo.h"
#include "HalyardServer/wire/ServerEventIds.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/clock/clock.h"
#include "platform/com/comclass.h"
#include "platform/com/local/comlocal.h"
#include "platform/eventlog/eventlog.h"
#include "platform/process/winprocess.h"
#include "platform/registry/registry.h"
#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

const char16_t HALYARD_SERVICE_NAME[] = u"Visual Morvex 12.0 Web Application Server";
const char HALYARD_APPID[] = "{CC92D55B-32ED-46E5-92BD-04502E5096EE}";

namespace {
constexpr DWORD IDLE_TIMEOUT_MS = 5000;   // a local server ends this long after its last client
constexpr DWORD IDLE_PAUSE_MS = 1000;

CHalyardServerModule* theModule = nullptr;   // the one module of the process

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
                  if (DWORD thread = serviceThread_) {
                    if (statusHandle_) reportStatus(SERVICE_STOP_PENDING);
                    PostThreadMessageA(thread, WM_QUIT, 0, 0);
                  }
                }),
      maintenance_(applications_),
      slaveListener_(applications_) {
  theModule = this;
}

CHalyardServerModule::~CHalyardServerModule() {
  if (theModule == this) theModule = nullptr;
}

int CHalyardServerModule::Start() {
  HKEY appIds = 0, appId = 0;
  LSTATUS rc = RegOpenKeyExA(HKEY_CLASSES_ROOT, "AppID", 0, KEY_READ, &appIds);
  if (rc != ERROR_SUCCESS) return int(rc);
  rc = RegOpenKeyExA(appIds, HALYARD_APPID, 0, KEY_READ, &appId);
  RegCloseKey(appIds);
  if (rc != ERROR_SUCCESS) return int(rc);
  char16_t value[261] = {};
  DWORD type = 0, size = sizeof value - 2;
  bool service = RegQueryValueExW(appId, wide(u"LocalService"), nullptr, &type, reinterpret_cast<BYTE*>(value),
                                  &size) == ERROR_SUCCESS;
  RegCloseKey(appId);
  if (service) {
    static char16_t name[256];
    std::char_traits<char16_t>::copy(name, HALYARD_SERVICE_NAME, std::char_traits<char16_t>::length(HALYARD_SERVICE_NAME) + 1);
    SERVICE_TABLE_ENTRYW table[] = {{reinterpret_cast<LPWSTR>(name), serviceMainEntry}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) return int(GetLastError());
    std::lock_guard<std::mutex> hold(statusLock_);
    return int(status_.dwWin32ExitCode);
  }
  if (FAILED(CoInitialize(nullptr))) return -1;
  HRESULT hr = Run(MODE_LOCAL_SERVER);
  CoUninitialize();
  return int(hr);
}

void CHalyardServerModule::serviceMainEntry(DWORD, LPWSTR*) {
  if (theModule) theModule->ServiceMain();
}
void CHalyardServerModule::serviceHandlerEntry(DWORD control) {
  if (theModule) theModule->HandleServiceControl(control);
}

void CHalyardServerModule::reportStatus(DWORD state, DWORD exitCode) {
  std::lock_guard<std::mutex> hold(statusLock_);
  status_.dwCurrentState = state;
  status_.dwWin32ExitCode = exitCode;
  status_.dwCheckPoint = 0;
  status_.dwWaitHint = 0;
  SetServiceStatus(statusHandle_, &status_);
}

void CHalyardServerModule::ServiceMain() {
  statusHandle_ = RegisterServiceCtrlHandlerW(wide(HALYARD_SERVICE_NAME), serviceHandlerEntry);
  if (!statusHandle_) {
    ReportServerEvent(EVT_SERVICE_START_ERROR, 1, u"Handler not installed");
    return;
  }
  reportStatus(SERVICE_START_PENDING);
  if (FAILED(CoInitialize(nullptr))) return;
  delayShutdown_ = false;   // a service does not end with its last client
  HRESULT hr = Run(MODE_SERVICE);
  CoUninitialize();
  reportStatus(SERVICE_STOPPED, DWORD(hr));
}

void CHalyardServerModule::HandleServiceControl(DWORD control) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
      reportStatus(SERVICE_STOP_PENDING);
      if (DWORD thread = serviceThread_) PostThreadMessageA(thread, WM_QUIT, 0, 0);
      break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE:
    case SERVICE_CONTROL_INTERROGATE:
    case SERVICE_CONTROL_SHUTDOWN:
      break;
    default: {
      // An information entry under the service's name, outside the
      // server's message table.
      HANDLE source = RegisterEventSourceW(nullptr, wide(HALYARD_SERVICE_NAME));
      if (source) {
        LPCWSTR text[1] = {wide(u"Bad service request")};
        ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, text, nullptr);
        DeregisterEventSource(source);
      }
    }
  }
}

HRESULT CHalyardServerModule::InitializeComSecurity() {
  // The owner and group are this process's; the administrators (root) and
  // the service's own account are admitted.
  COM_SECURITY_T rule{};
  rule.owner = uint32_t(::geteuid());
  rule.group = uint32_t(::getegid());
  rule.admitted[rule.count++] = 0;
  if (rule.owner != 0) rule.admitted[rule.count++] = rule.owner;
  return CoInitializeSecurity(&rule, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE,
                              nullptr, EOAC_NONE, nullptr);
}

HRESULT CHalyardServerModule::registerClassObjects() {
  IClassFactory* stats = newServerStatInfoFactory(
      &applications_, [](void* self) { return static_cast<CHalyardServerModule*>(self)->state_ != 1; }, this);
  HRESULT hr = CoRegisterClassObject(CLSID_ServerStatInfo, stats, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                     &statsCookie_);
  stats->Release();
  return hr;
}

void CHalyardServerModule::revokeClassObjects() {
  if (statsCookie_) CoRevokeClassObject(statsCookie_);
  statsCookie_ = 0;
}

HRESULT CHalyardServerModule::Run(MODE_T mode) {
  const DWORD thread = GetCurrentThreadId();
  // The thread's queue is made before any stop request can be posted to it.
  MSG first;
  PeekMessageA(&first, 0, 0, 0, PM_NOREMOVE);
  // The stop request and the endpoint listener's failure end this loop; a
  // local server has no such thread and ends when idle.
  if (mode != MODE_LOCAL_SERVER) serviceThread_ = thread;
  if (mode == MODE_SERVICE) {
    HRESULT hr = InitializeComSecurity();
    if (FAILED(hr)) return hr;
  }
  // The foreground server takes its class once it serves, as a second
  // server on the same endpoint must fail at the endpoint.
  if (mode != MODE_FOREGROUND) {
    HRESULT hr = registerClassObjects();
    if (FAILED(hr)) return hr;
    delayShutdown_ = mode == MODE_LOCAL_SERVER;
  }
  bool started = InitServer();
  if (started && mode == MODE_FOREGROUND) {
    HRESULT hr = registerClassObjects();
    if (FAILED(hr)) {
      ReportServerEvent(EVT_SERVICE_START_ERROR, 1, u"Failed to register class objects");
      StopServer();
      state_ = 0;
      return hr;
    }
  }
  if (started) {
    if (mode == MODE_SERVICE) {
      ReportServerEvent(EVT_MESSAGE, 1, u"Service started");
      reportStatus(SERVICE_RUNNING);
    }
    // The idle time counts from here: a start-up that takes long does not
    // end the server before its first client is served.
    if (delayShutdown_) comLocalStartIdleMonitor(thread, IDLE_TIMEOUT_MS);
    MSG msg;
    while (GetMessageA(&msg, 0, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    StopServer();
    if (mode == MODE_SERVICE) ReportServerEvent(EVT_MESSAGE, 1, u"Service stopped");
  }
  comLocalStopIdleMonitor();
  revokeClassObjects();
  if (delayShutdown_) Sleep(IDLE_PAUSE_MS);
  return S_OK;
}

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
  // A slave node that cannot listen is reported; the server runs on
  // without it.
  DWORD enableSlave = 0, listenPort = 0;
  readDword(key, u"EnableSlaveNode", &enableSlave);
  if (enableSlave && readDword(key, u"Listen", &listenPort)) slaveListener_.Start(uint16_t(listenPort));
  if (!maintenance_.Start()) return fail(u"Failed to initialize maintenance subsystem");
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
  slaveListener_.Stop();
  applications_.StopApplications();
  listener_.WaitForConnections();
}
