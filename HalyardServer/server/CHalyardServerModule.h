// The server in the foreground: start-up in its fixed order, the message
// loop of the starting thread, and the orderly stop.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "HalyardServer/core/CApplicationTable.h"
#include "HalyardServer/server/CEndPointListener.h"
#include "platform/wintypes/wintypes.h"

// Keeps the application table in line with the registry: a refresh when
// the server key changes, and a maintenance pass at least every period.
class CMaintenanceThread {
 public:
  explicit CMaintenanceThread(CApplicationTable& applications) : applications_(applications) {}
  ~CMaintenanceThread() { Stop(); }
  bool Start();
  void Stop();

 private:
  void Run();
  CApplicationTable& applications_;
  HANDLE wake_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class CHalyardServerModule {
 public:
  CHalyardServerModule();
  ~CHalyardServerModule();
  // The thread whose message loop the quit message ends.
  void SetServiceThread(DWORD threadId) { serviceThread_ = threadId; }
  bool InitServer();
  void StopServer();
  uint32_t GetState() const { return state_; }
  CApplicationTable& Applications() { return applications_; }

 private:
  std::atomic<uint32_t> state_{0};   // 0 starting, 1 running, 2 stopping
  DWORD serviceThread_ = 0;
  CApplicationTable applications_;
  CEndPointListener listener_;
  CMaintenanceThread maintenance_;
};

// The maintenance period in ms: 30000, or the test setting
// VX_HALYARD_MAINTENANCE_MS.
DWORD MaintenancePeriod();
