// The server's maintenance thread: the web applications follow the registry
// when the server key changes, and the periodic maintenance runs after every
// change and at least once a period.
#pragma once
#include <atomic>
#include <thread>

#include "HalyardServer/core/CApplicationTable.h"
#include "platform/wintypes/wintypes.h"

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

// The maintenance period in ms: 30000, or the test setting
// VX_HALYARD_MAINTENANCE_MS (a shorter period for tests).
DWORD MaintenancePeriod();
