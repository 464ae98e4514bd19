// The server in the foreground: start-up in its fixed order, the message
// loop of the starting thread, and the orderly stop.
#pragma once
#include <atomic>
#include <cstdint>

#include "HalyardServer/core/CApplicationTable.h"
#include "HalyardServer/server/CEndPointListener.h"
#include "HalyardServer/server/CMaintenanceThread.h"
#include "platform/wintypes/wintypes.h"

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
  uint32_t statsCookie_ = 0;   // the statistics class object's registration
  bool comInitialized_ = false;
  CApplicationTable applications_;
  CEndPointListener listener_;
  CMaintenanceThread maintenance_;
};
