// The server's table of web applications, kept in line with the registry:
// one application per subkey of the Web Applications key, started while its
// DWORD "Disable" is 0 or absent (a value of another type counts as 0).
// Only one thread (the maintenance thread) changes the table while the
// server runs; FindApplication may be called from any thread. It also
// admits sessions against the server's limit of concurrent sessions.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HalyardServer/core/CHalyardApplication.h"
#include "HalyardServer/wire/CManualResetEvent.h"

class CApplicationTable {
 public:
  CApplicationTable() = default;
  ~CApplicationTable();   // StopApplications
  CApplicationTable(const CApplicationTable&) = delete;
  CApplicationTable& operator=(const CApplicationTable&) = delete;

  // The application with a use reference taken; throws
  // CHalyardServerTerminatingException once stopping,
  // CInvalidWebApplicationException for a name not in the table.
  CHalyardApplication* FindApplication(const std::u16string& name);
  // Adds, removes, starts and stops applications after the registry.
  void SyncApplications();
  // SyncApplications, then every application's RefreshConfig.
  void RefreshApplications();
  void MaintainApplications();
  // The server begins to stop: the pools start no more processes, and a
  // start in progress gives up (it watches the stop event).
  void BeginStop() {
    closing_ = true;
    stopEvent_.Set();
  }
  bool IsClosing() const { return closing_; }
  const CManualResetEvent& StopEvent() const { return stopEvent_; }
  // Stops and removes every application; FindApplication refuses after it.
  void StopApplications();

  // The limit of concurrent sessions (0: none) and its admission, under the
  // server's lock; AdmitSession throws CHalyardServerSessionDeniedException.
  void SetMaxSessions(uint32_t maxSessions);
  void AdmitSession();
  void ReleaseSession();
  uint32_t GetSessionCount() const;

 private:
  std::mutex applicationsLock_;
  bool stopping_ = false;
  std::atomic<bool> closing_{false};
  CManualResetEvent stopEvent_;
  std::map<std::u16string, std::unique_ptr<CHalyardApplication>> applications_;
  mutable std::mutex serverLock_;
  uint32_t maxSessions_ = 0;
  uint32_t sessions_ = 0;
};
