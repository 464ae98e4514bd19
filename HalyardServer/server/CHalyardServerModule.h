// The server module: the command line (registration, installation), the
// mode decision (service or local server), the run with its message loop,
// start-up in its fixed order, the service's controls and the orderly stop.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "HalyardServer/core/CApplicationTable.h"
#include "HalyardServer/server/CEndPointListener.h"
#include "HalyardServer/server/CMaintenanceThread.h"
#include "HalyardServer/nodes/CSlaveNodeListener.h"
#include "platform/com/comerror.h"
#include "platform/service/winsvc.h"
#include "platform/wintypes/wintypes.h"

// The service name, display name and event source of the installation.
extern const char16_t HALYARD_SERVICE_NAME[];
// The server's AppID and the statistics class's entries.
extern const char HALYARD_APPID[];

class CHalyardServerModule {
 public:
  enum MODE_T { MODE_SERVICE, MODE_LOCAL_SERVER, MODE_FOREGROUND };

  CHalyardServerModule();
  ~CHalyardServerModule();

  // Registration switches: true when the server is to run; otherwise the
  // HRESULT of the registration is in *result.
  bool ParseCommandLine(const std::string& commandLine, HRESULT* result);
  // Decides the mode from the AppID and runs the server; the exit code.
  int Start();
  // The server in `mode` on this thread; the HRESULT that ends it.
  HRESULT Run(MODE_T mode);
  void HandleServiceControl(DWORD control);
  HRESULT InitializeComSecurity();

  // The thread whose message loop the quit message ends.
  void SetServiceThread(DWORD threadId) { serviceThread_ = threadId; }
  bool InitServer();
  void StopServer();
  uint32_t GetState() const { return state_; }
  CApplicationTable& Applications() { return applications_; }

  // Registration, each an HRESULT.
  HRESULT RegisterAppId(bool service);
  HRESULT UnregisterAppId();
  HRESULT RegisterClassEntries();
  HRESULT UnregisterClassEntries();
  void SetAutoStartAndDescription();
  void RegisterEventLogSource();

 private:
  static void serviceMainEntry(DWORD argc, LPWSTR* argv);
  static void serviceHandlerEntry(DWORD control);
  void ServiceMain();
  void reportStatus(DWORD state, DWORD exitCode = 0);
  HRESULT registerClassObjects();
  void revokeClassObjects();
  bool isInstalled();
  bool install();
  bool uninstall();

  std::atomic<uint32_t> state_{0};   // 0 starting, 1 running, 2 stopping
  std::atomic<DWORD> serviceThread_{0};
  bool delayShutdown_ = false;       // local-server mode: end when idle
  std::mutex statusLock_;             // the status is reported from two threads
  SERVICE_STATUS_HANDLE statusHandle_ = 0;
  SERVICE_STATUS status_{SERVICE_WIN32_OWN_PROCESS, SERVICE_STOPPED, SERVICE_ACCEPT_STOP, 0, 0, 0, 0};
  uint32_t statsCookie_ = 0;   // the statistics class object's registration
  CApplicationTable applications_;
  CEndPointListener listener_;
  CMaintenanceThread maintenance_;
  CSlaveNodeListener slaveListener_;
};
