/*
 * Admits and runs the sessions of one web application and keeps count of them and of their runtime
 * processes. A connection's thread enters RunSession, which checks and registers the session in
 * one locked step, runs it without the lock, and unregisters it before destroying it. SetStarted
 * reaches sessions through the same registry, so each is either refused or told to stop. Sessions
 * report back through AddProcess, RemoveProcess and the Count methods, which take the lock
 * themselves and so must be called without it.
 */
#include "HalyardServer/core/CHalyardApplication.h"

#include <algorithm>
#include <tuple>
#include <vector>

#include "HalyardServer/core/CApplicationTable.h"
#include "HalyardServer/core/CHalyardServerSession.h"
#include "HalyardServer/eventlog/CHalyardEventLog.h"
#include "HalyardServer/nodes/CHalyardServerSlaveSession.h"
#include "HalyardServer/wire/ServerEventLog.h"

namespace {
enum : DWORD { ACCESS_ENTRY_TYPE = 1 };
}

CHalyardApplication::CHalyardApplication(const std::u16string& name, CApplicationTable* table)
    : table_(table), configuration_(name), name_(name), startTime_(ServerTimeNow()), lastAccess_(startTime_) {
  if (!configuration_.LogFile.empty()) {
    // A log that cannot be opened is reported and left null; the application still runs, and
    // LogAccess tests for it.
    try {
      eventLog_ = std::make_unique<CHalyardEventLog>(configuration_.LogFile, configuration_.MaxLogEntries);
    } catch (const CHalyardEventLog::CEventLogError& e) {
      ReportServerEvent(EVT_APPLICATION_LOG_INIT_FAILED, 1, e.GetText());
    }
  }
  rotation_ = std::make_unique<NodeRotation>(configuration_);
  pool_ = std::make_unique<CProcessPool>(*this, configuration_);
}

// Sessions are told to end first, then the wait lets every holder of a use reference leave before
// the members it may touch are freed. A thread that still holds a reference of its own would wait
// here forever.
CHalyardApplication::~CHalyardApplication() {
  closing_ = true;
  SetStarted(false);
  {
    std::unique_lock<std::mutex> hold(lock_);
    idle_.wait(hold, [this] { return useCount_ == 0; });
  }
  pool_.reset();
  rotation_.reset();
  processes_.clear();
  eventLog_.reset();
}

void CHalyardApplication::AddRef() {
  std::lock_guard<std::mutex> hold(lock_);
  useCount_++;
}

void CHalyardApplication::Release() {
  std::lock_guard<std::mutex> hold(lock_);
  // A surplus Release leaves the count at 0 instead of wrapping to 4294967295. The notify happens
  // under the lock because the destructor may free idle_ as soon as it can take the lock and see
  // 0.
  if (useCount_ && --useCount_ == 0) idle_.notify_all();
}

// RunSession checks started_ and registers under this same lock, so a session registered earlier
// is signalled here and a later one is refused.
void CHalyardApplication::SetStarted(bool started) {
  std::lock_guard<std::mutex> hold(lock_);
  started_ = started;
  if (!started) {
    for (auto& [id, session] : sessions_) session->Terminate();
    for (CHalyardServerSlaveSession* session : slaveSessions_) session->Terminate();
  }
}

bool CHalyardApplication::IsStarted() const {
  std::lock_guard<std::mutex> hold(lock_);
  return started_;
}

CHalyardConfig CHalyardApplication::GetConfig() const {
  std::lock_guard<std::mutex> hold(lock_);
  return configuration_;
}

void CHalyardApplication::LogAccess(const CHalyardConfig& configuration, const std::u16string& sessionId,
                                    const std::u16string& clientAddress, const char16_t* what) {
  if (configuration.LogAccess && eventLog_) eventLog_->Write(ACCESS_ENTRY_TYPE, sessionId, clientAddress, what);
}

void CHalyardApplication::RunSession(const std::u16string& sessionId, const std::u16string& clientAddress,
                                     int endpointPipe) {
  std::unique_ptr<CHalyardServerSession> session;
  // Checks, admission, registration and counting share one hold of the lock, so two connections
  // with the same id cannot both pass the duplicate test.
  CHalyardConfig configuration = [&] {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_)
      throw CHalyardServerSessionDeniedException(
          u"Web Application '" + configuration_.Name +
          u"' is not started. Select Start Web Application in the Visual Morvex Web Application Server "
          u"Administrator to start the Web Application");
    if (sessions_.count(sessionId))
      throw CHalyardServerSessionDeniedException(u"Duplicate session ID, " + sessionId + u" already exist");
    // Admission comes after the local refusals, which thus have no place to give back. It stands
    // outside the try, so that ReleaseSession is called just for an admission that succeeded.
    if (table_) table_->AdmitSession();
    try {
      session = std::make_unique<CHalyardServerSession>(*this, configuration_, sessionId, clientAddress);
      sessions_.emplace(sessionId, session.get());
    } catch (...) {
      if (table_) table_->ReleaseSession();
      throw;
    }
    currentSessions_++;
    totalSessions_++;
    if (currentSessions_ > peakSessions_) peakSessions_ = currentSessions_;
    lastAccess_ = ServerTimeNow();
    return configuration_;
  }();
  LogAccess(configuration, sessionId, clientAddress, u"Session Started");
  session->Run(endpointPipe);
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Unregistering under the lock before the session is destroyed keeps TerminateSession,
    // SetStarted and GetNextSessionInfo from following a dead pointer.
    sessions_.erase(sessionId);
    currentSessions_--;
    lastAccess_ = ServerTimeNow();
  }
  LogAccess(configuration, sessionId, clientAddress, u"Session Closed");
  if (table_) table_->ReleaseSession();
  // Destroyed outside the lock: the session's destructor may call RemoveProcess, which takes the
  // same non-recursive lock.
  session.reset();
}

void CHalyardApplication::RunSlaveSession(int socket) {
  std::unique_ptr<CHalyardServerSlaveSession> session;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!started_)
      throw CHalyardServerSessionDeniedException(u"Web Application '" + configuration_.Name +
                                                 u"' is not started on the slave node");
    session = std::make_unique<CHalyardServerSlaveSession>(*this, configuration_);
    slaveSessions_.insert(session.get());
  }
  session->Run(socket);
  {
    std::lock_guard<std::mutex> hold(lock_);
    slaveSessions_.erase(session.get());
  }
}

void CHalyardApplication::TerminateSession(const std::u16string& sessionId) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = sessions_.find(sessionId);
  if (it != sessions_.end()) it->second->Terminate();
}

void CHalyardApplication::AddProcess(CProcess* process) {
  std::lock_guard<std::mutex> hold(lock_);
  // A process already listed is not counted twice; RemoveProcess likewise ignores one that is not
  // listed, so currentProcesses_ cannot drop below 0.
  if (!processes_.insert(process).second) return;
  currentProcesses_++;
  totalProcesses_++;
  if (currentProcesses_ > peakProcesses_) peakProcesses_ = currentProcesses_;
  lastAccess_ = ServerTimeNow();
}

void CHalyardApplication::RemoveProcess(CProcess* process) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!processes_.erase(process)) return;
  currentProcesses_--;
  lastAccess_ = ServerTimeNow();
}

void CHalyardApplication::CountChildMessage() {
  childMessages_.fetch_add(1);
  std::lock_guard<std::mutex> hold(lock_);
  lastAccess_ = ServerTimeNow();
}

void CHalyardApplication::CountEndPointMessage() {
  endPointMessages_.fetch_add(1);
  std::lock_guard<std::mutex> hold(lock_);
  lastAccess_ = ServerTimeNow();
}

bool CHalyardApplication::NodesChanged(const CHalyardConfig& before, const CHalyardConfig& after) {
  // Each node with a share of the sessions, in an order of their own.
  auto nodes = [](const CHalyardConfig& c) {
    std::vector<std::tuple<std::u16string, uint16_t, uint32_t>> out;
    if (c.OperationMode != HALYARD_MODE_MASTER) return out;
    // Nodes of weight 0 are left out, so adding one is no change. After sorting, (a, 80, 1), (b,
    // 80, 2) equals the same pair listed in reverse, while raising b's weight to 3 makes a
    // difference.
    for (const CHalyardConfig::NodeConfig& node : c.Nodes)
      if (node.Weight) out.emplace_back(node.Name, node.Port, node.Weight);
    std::sort(out.begin(), out.end());
    return out;
  };
  return nodes(before) != nodes(after);
}

void CHalyardApplication::RefreshConfig() {
  bool nodesChanged = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    try {
      // Read into a local first: if the constructor throws, configuration_, the rotation and the
      // pool still hold the old settings. Running sessions keep the copies they were built with.
      CHalyardConfig fresh(name_);
      configuration_ = fresh;
      nodesChanged = rotation_->Refresh(configuration_);
      pool_->UpdateConfig(configuration_);
    } catch (const CHalyardConfig::CReadConfigException&) {
      return;   // the previous configuration stays
    }
  }
  // Processes started for the old nodes are not reused.
  if (nodesChanged) pool_->Reset();
}

void CHalyardApplication::Maintain() {
  pool_->Maintain();
  ReconnectOfflineNodes();
}

bool CHalyardApplication::IsClosing() const { return closing_ || (table_ && table_->IsClosing()); }

const CManualResetEvent* CHalyardApplication::StopEvent() const { return table_ ? &table_->StopEvent() : nullptr; }

bool CHalyardApplication::GetNextSessionInfo(SessionInfo& info) {
  std::lock_guard<std::mutex> hold(lock_);
  if (sessions_.empty()) return false;
  auto it = sessions_.begin();
  if (!info.sessionId.empty()) {
    it = sessions_.find(info.sessionId);
    // With sessions a, b and c, an empty id yields a, a yields b, and c yields false with info
    // unchanged.
    if (it == sessions_.end() || ++it == sessions_.end()) return false;
  }
  const CHalyardServerSession& s = *it->second;
  info.sessionId = s.GetSessionId();
  info.clientAddress = s.GetClientAddress();
  info.childMessages = s.GetChildMessages();
  info.endPointMessages = s.GetEndPointMessages();
  info.startTime = s.GetStartTime();
  info.lastAccess = s.GetLastAccess();
  return true;
}

bool CHalyardApplication::GetNextProcessInfo(uintptr_t& cursor, ProcessInfo& info) {
  std::lock_guard<std::mutex> hold(lock_);
  if (processes_.empty()) return false;
  // The cursor is compared as an address and not followed, so the process it names may be gone:
  // with processes at 0x1000 and 0x3000, a cursor of 0x1000 leads to 0x3000 even after the first
  // was removed.
  auto it = cursor ? processes_.upper_bound(reinterpret_cast<CProcess*>(cursor)) : processes_.begin();
  if (it == processes_.end()) return false;
  cursor = reinterpret_cast<uintptr_t>(*it);
  info.node = (*it)->node;
  info.clientMessages = (*it)->clientMessages;
  info.serverMessages = (*it)->serverMessages;
  info.createTime = (*it)->createTime;
  info.lastAccess = (*it)->lastAccessTime;
  return true;
}

CHalyardApplication::Counts CHalyardApplication::GetCounts() const {
  std::lock_guard<std::mutex> hold(lock_);
  // Filled by position, so the order must match the fields of Counts.
  return Counts{currentSessions_, peakSessions_,  totalSessions_,      currentProcesses_,    peakProcesses_,
                totalProcesses_,  childMessages_, endPointMessages_, startTime_, lastAccess_};
}
