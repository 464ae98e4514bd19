// The engine object: its state, its sinks and the commands of the host.
#include "engine/CDebuggerEngine.h"

#include "platform/msgsink/msgsink.h"

namespace dbg {
namespace {
const char ALREADY_RUNNING[] = "The debugger is already running";
const char EXIT_CAPTION[] = "Internal Error";
const char EXIT_TEXT[] = "Exiting without closing debugger";
}  // namespace

CDebuggerEngine::CDebuggerEngine() : context_(CDebuggeeContext::Get()) { context_.SetPart(&part_); }

CDebuggerEngine::~CDebuggerEngine() {
  bool active;
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    active = sessionActive_;
  }
  if (active) {
    platMessageBox(EXIT_TEXT, EXIT_CAPTION, MB_ICONEXCLAMATION);
    StopProgram();
  }
  if (debugThread_.joinable()) debugThread_.join();
  context_.SetPart(nullptr);
}

uint32_t CDebuggerEngine::Advise(IDebuggerEngineEvents* sink) {
  std::lock_guard<std::mutex> g(sinkLock_);
  sinks_.emplace_back(nextCookie_, sink);
  return nextCookie_++;
}

void CDebuggerEngine::Unadvise(uint32_t cookie) {
  std::lock_guard<std::mutex> g(sinkLock_);
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
    if (it->first == cookie) {
      sinks_.erase(it);
      return;
    }
}

std::string CDebuggerEngine::ErrorDescription() const { return errorDescription_; }

bool CDebuggerEngine::Paused() { return part_.view && !signals_.IsSet(SIG_RUN); }

HRESULT CDebuggerEngine::StartProgram(const std::string& cmdLine, const std::string* halyard, const std::string* url) {
  std::unique_lock<std::recursive_mutex> g(context_.Lock());
  if (sessionActive_) {
    errorDescription_ = ALREADY_RUNNING;
    return DISP_E_EXCEPTION;
  }
  if (debugThread_.joinable()) {
    // The last session's thread has cleared its mark; let it finish firing.
    std::thread old = std::move(debugThread_);
    g.unlock();
    old.join();
    g.lock();
    if (sessionActive_) {
      errorDescription_ = ALREADY_RUNNING;
      return DISP_E_EXCEPTION;
    }
  }
  stepMode_ = 0;
  commandLine_ = cmdLine;
  webApplication_ = halyard ? *halyard : "";
  url_ = url ? *url : "";
  signals_.Reset(SIG_STOP);
  signals_.Set(SIG_RUN);
  sessionActive_ = true;
  debugThread_ = std::thread(&CDebuggerEngine::DebugThreadProc, this);
  return S_OK;
}

HRESULT CDebuggerEngine::StopProgram() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (sessionActive_) {
    stepMode_ = 0;
    signals_.Set(SIG_STOP | SIG_RUN);
  }
  return S_OK;
}

HRESULT CDebuggerEngine::Continue() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (Paused()) {
    stepMode_ = 0;
    part_.view->stopRequest = 0;
    signals_.Set(SIG_RUN);
  }
  return S_OK;
}

HRESULT CDebuggerEngine::StepInto() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (Paused()) {
    stepMode_ = 1;
    part_.view->stopRequest = 1;
    signals_.Set(SIG_RUN);
  }
  return S_OK;
}

HRESULT CDebuggerEngine::StepOver() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (Paused()) {
    stepMode_ = 2;
    part_.view->stopRequest = 1;
    signals_.Set(SIG_RUN);
  }
  return S_OK;
}

HRESULT CDebuggerEngine::StepOut() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (Paused()) {
    stepMode_ = 3;
    part_.view->stopRequest = 0;
    part_.view->stepOutLevel = part_.pausedLevel;
    signals_.Set(SIG_RUN);
  }
  return S_OK;
}

HRESULT CDebuggerEngine::Pause() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (part_.view && signals_.IsSet(SIG_RUN)) signals_.Reset(SIG_RUN);
  return S_OK;
}

// Without debug information no file is known: nothing can be set or removed.
HRESULT CDebuggerEngine::SetBreakPoint(const std::string&, uint32_t*, bool* retVal) {
  if (retVal) *retVal = false;
  return S_OK;
}

HRESULT CDebuggerEngine::RemoveBreakPoint(const std::string&, uint32_t, bool* retVal) {
  if (retVal) *retVal = false;
  return S_OK;
}

HRESULT CDebuggerEngine::SelectActiveQueueLevel(int32_t queueLevel) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (!Paused()) return S_OK;
  if (queueLevel < 0 || queueLevel > part_.pausedLevel) return E_INVALIDARG;
  part_.selectedLevel = queueLevel;
  signals_.Set(SIG_UPDATE);
  return S_OK;
}

// Evaluation and buffer requests need the runtime jobs, which are not here:
// they answer as with nothing loaded.
HRESULT CDebuggerEngine::Eval(const std::string&, std::string* result, bool* retVal) {
  if (result) result->clear();
  if (retVal) *retVal = false;
  return E_FAIL;
}

HRESULT CDebuggerEngine::UpdateViews() {
  signals_.Set(SIG_UPDATE);
  return S_OK;
}

HRESULT CDebuggerEngine::AsyncEval(void*, int32_t, const std::string&) { return E_FAIL; }

// No file has a line table before debug information is loaded.
HRESULT CDebuggerEngine::RunToLine(const std::string&, uint32_t) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  return S_OK;
}

HRESULT CDebuggerEngine::GetSourceLineFromCommand(int32_t, int32_t* line, std::string* sFileName) {
  if (line) *line = 0;
  if (sFileName) sFileName->clear();
  return S_OK;
}

HRESULT CDebuggerEngine::GetAllMessages(std::vector<std::string>* saMessages) {
  if (saMessages) saMessages->clear();
  return S_OK;
}

HRESULT CDebuggerEngine::IsValidSourceFile(const std::string&, bool* retVal) {
  if (retVal) *retVal = false;
  return S_OK;
}

HRESULT CDebuggerEngine::GetCommandFromSourceLine(const std::string&, uint32_t, int32_t* retVal) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (retVal) *retVal = 0;
  return S_OK;
}

HRESULT CDebuggerEngine::ReallocProgramBuffer(uint32_t, int32_t, uint32_t* retVal) {
  if (retVal) *retVal = 0;
  return E_FAIL;
}

int32_t CDebuggerEngine::RunState() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  return part_.runState;
}

int32_t CDebuggerEngine::SelectedLevel() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  return part_.selectedLevel;
}

std::vector<pid_t> CDebuggerEngine::ThreadTable() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  std::vector<pid_t> ids;
  for (auto& [tid, handle] : part_.threadTable) ids.push_back(tid);
  return ids;
}

uint32_t CDebuggerEngine::ExitCode() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  return part_.exitCode;
}

bool CDebuggerEngine::SessionActive() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  return sessionActive_;
}
}  // namespace dbg

namespace dbg {
pid_t CDebuggerEngine::ProcessId() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  return part_.processId;
}
}  // namespace dbg
