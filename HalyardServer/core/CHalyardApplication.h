// One configured web application: its configuration, pool and optional
// event log, its running sessions and processes with their counts. Sessions
// run only while it is started; stopping it ends every running session at
// its next wait and refuses new ones. Every field but the use count's event
// and the two message counts is guarded by the application's lock; the
// lock order is the table's lock, then this one, then the server's.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "HalyardServer/config/CHalyardConfig.h"
#include "HalyardServer/core/CProcess.h"
#include "HalyardServer/nodes/NodeRotation.h"
#include "HalyardServer/pool/CProcessPool.h"

class CHalyardEventLog;
class CHalyardServerSession;
class CHalyardServerSlaveSession;
class CApplicationTable;

class CHalyardApplication {
 public:
  // One running session as the statistics list it.
  struct SessionInfo {
    std::u16string sessionId;
    std::u16string clientAddress;
    uint32_t childMessages = 0, endPointMessages = 0, startTime = 0, lastAccess = 0;
  };
  struct ProcessInfo {
    std::u16string node;
    uint32_t clientMessages = 0, serverMessages = 0, createTime = 0, lastAccess = 0;
  };

  // Reads the configuration of `name` (throws CHalyardConfig::CReadConfigException);
  // `table` admits sessions against the server's limit (none: no limit).
  explicit CHalyardApplication(const std::u16string& name, CApplicationTable* table = nullptr);
  // Stops the application and waits until no thread uses it.
  ~CHalyardApplication();
  CHalyardApplication(const CHalyardApplication&) = delete;
  CHalyardApplication& operator=(const CHalyardApplication&) = delete;

  void AddRef();
  void Release();
  // false signals every running session to end.
  void SetStarted(bool started);
  bool IsStarted() const;

  // Admits, runs and ends one endpoint session on `endpointPipe` (after its
  // MSG_OPEN_SESSION); throws CHalyardServerSessionDeniedException for a
  // refusal (not started, duplicate id, the server's limit).
  void RunSession(const std::u16string& sessionId, const std::u16string& clientAddress, int endpointPipe);
  // Runs one session that a master opened on `socket` (after its
  // MSG_OPEN_SESSION); throws CHalyardServerSessionDeniedException when the
  // application is not started. Not counted against the server's limit.
  void RunSlaveSession(int socket);
  // Ends the session of that id, when it runs.
  void TerminateSession(const std::u16string& sessionId);

  void AddProcess(CProcess* process);
  void RemoveProcess(CProcess* process);
  void CountChildMessage();
  void CountEndPointMessage();

  // Reads the configuration anew (the old one stays when it cannot be read)
  // and hands it to the pool; a changed set of load-balancing nodes purges
  // the pool.
  void RefreshConfig();
  // The pool's periodic work.
  void Maintain();
  // Whether the application is being destroyed or the server stops: no new
  // process is started for the pool then.
  bool IsClosing() const;
  // The event of the server's stop, which a process start of the pool
  // watches (none without a table).
  const CManualResetEvent* StopEvent() const;
  // Whether the load-balancing nodes that sessions are spread over differ
  // between two configurations (none outside master mode).
  static bool NodesChanged(const CHalyardConfig& before, const CHalyardConfig& after);

  // The session after the one named in `info` (the first for an empty id).
  bool GetNextSessionInfo(SessionInfo& info);
  // The process above `cursor` (the first for 0), in address order.
  bool GetNextProcessInfo(uintptr_t& cursor, ProcessInfo& info);

  const std::u16string& GetName() const { return name_; }
  CHalyardConfig GetConfig() const;
  CHalyardEventLog* GetEventLog() const { return eventLog_.get(); }
  CProcessPool& GetPool() { return *pool_; }
  // The rotation of the load-balancing nodes (empty outside master mode).
  NodeRotation& GetRotation() { return *rotation_; }

  // The counts, read under the lock.
  struct Counts {
    uint32_t currentSessions, peakSessions, totalSessions;
    uint32_t currentProcesses, peakProcesses, totalProcesses;
    uint32_t childMessages, endPointMessages, startTime, lastAccess;
  };
  Counts GetCounts() const;

 private:
  void LogAccess(const CHalyardConfig& configuration, const std::u16string& sessionId,
                 const std::u16string& clientAddress, const char16_t* what);

  CApplicationTable* table_;
  std::atomic<bool> closing_{false};
  mutable std::mutex lock_;
  std::condition_variable idle_;
  std::map<std::u16string, CHalyardServerSession*> sessions_;
  std::set<CHalyardServerSlaveSession*> slaveSessions_;
  bool started_ = false;
  uint32_t useCount_ = 0;
  CHalyardConfig configuration_;
  std::u16string name_;
  uint32_t currentSessions_ = 0, peakSessions_ = 0, totalSessions_ = 0;
  uint32_t currentProcesses_ = 0, peakProcesses_ = 0, totalProcesses_ = 0;
  std::atomic<uint32_t> childMessages_{0}, endPointMessages_{0};
  uint32_t startTime_, lastAccess_;
  std::unique_ptr<CHalyardEventLog> eventLog_;
  std::set<CProcess*> processes_;
  std::unique_ptr<NodeRotation> rotation_;   // before the pool, whose processes use it
  std::unique_ptr<CProcessPool> pool_;
};

// A use reference held for a scope.
class CHalyardApplicationRef {
 public:
  explicit CHalyardApplicationRef(CHalyardApplication* application) : application_(application) {}
  ~CHalyardApplicationRef() {
    if (application_) application_->Release();
  }
  CHalyardApplicationRef(const CHalyardApplicationRef&) = delete;
  CHalyardApplicationRef& operator=(const CHalyardApplicationRef&) = delete;
  CHalyardApplication* operator->() const { return application_; }
  CHalyardApplication& operator*() const { return *application_; }

 private:
  CHalyardApplication* application_;
};
