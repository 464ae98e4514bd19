// The engine object: its state, its sinks and the commands of the host.
#include "engine/CDebuggerEngine.h"

#include <cstdlib>

#include "engine/DebuggeeReads.h"
#include "engine/ValueOperations.h"
#include "platform/msgsink/msgsink.h"

namespace dbg {
namespace {
const char ALREADY_RUNNING[] = "The debugger is already running";
const char EXIT_CAPTION[] = "Internal Error";
const char EXIT_TEXT[] = "Exiting without closing debugger";
}  // namespace

CDebuggerEngine::CDebuggerEngine() : context_(CDebuggeeContext::Get()) {
  NumShimInit();
  // CommandAddress and other code outside the class reach the session's part through the context,
  // so it stays set until the destructor has joined the debug thread.
  context_.SetPart(&part_);
}

CDebuggerEngine::~CDebuggerEngine() {
  // The flag is copied so that the message box and the join below run without the engine lock,
  // which the debug thread also takes.
  bool active;
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    active = sessionActive_;
  }
  if (active) {
    platMessageBox(EXIT_TEXT, EXIT_CAPTION, MB_ICONEXCLAMATION);
    StopProgram();
  }
  // A thread whose session has ended is still joinable, and destroying a joinable std::thread
  // terminates the process, so the join does not depend on `active`.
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
  // Fire calls a copy of this list, so a sink removed during a round may still get that round's
  // call; it must outlive it.
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it)
    if (it->first == cookie) {
      sinks_.erase(it);
      return;
    }
}

std::string CDebuggerEngine::ErrorDescription() const { return errorDescription_; }

// Reads the view and the run event together, so the callers hold the engine lock.
bool CDebuggerEngine::Paused() { return part_.view && !signals_.IsSet(SIG_RUN); }

HRESULT CDebuggerEngine::StartProgram(const std::string& cmdLine, const std::string* halyard, const std::string* url) {
  std::unique_lock<std::recursive_mutex> g(context_.Lock());
  if (sessionActive_) {
    errorDescription_ = ALREADY_RUNNING;
    return DISP_E_EXCEPTION;
  }
  // Assigning to a joinable std::thread would terminate the process, so the old thread is moved
  // out and joined first. The lock is released for the join because that thread may need it, and
  // another start can slip in meanwhile, hence the second test. The unlock gives up one level of
  // the recursive lock, so a caller must not hold it already.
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
  // The signals, the active mark and the new job queue are in place before the thread starts. The
  // stop signal must be reset because StopProgram, like the initial state, leaves it set.
  signals_.Reset(SIG_STOP);
  signals_.Set(SIG_RUN);
  sessionActive_ = true;
  jobs_ = std::make_shared<RuntimeJobQueue>();
  debugThread_ = std::thread(&CDebuggerEngine::DebugThreadProc, this);
  return S_OK;
}

// Signals the end and returns without waiting for the debug thread. The run event is set together
// with the stop event so that a paused session does not stay in its wait.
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
    // The request is written before the run event is set; the other way round the program could
    // run on with the stop request of an earlier step.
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

// Makes the same stop request as StepInto; stepMode_ alone tells the debug thread which of the two
// was meant.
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
    // The level to leave is the one the program paused at, not the one the host has selected for
    // viewing.
    part_.view->stepOutLevel = part_.pausedLevel;
    signals_.Set(SIG_RUN);
  }
  return S_OK;
}

// Needs a mapped view but no pause, and leaves the run event alone: during OnProgramInit it is
// still set from StartProgram, so Paused() would be false there.
HRESULT CDebuggerEngine::StopAtFirstLine() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (part_.view) {
    stepMode_ = 1;
    part_.view->stopRequest = 1;
  }
  return S_OK;
}

HRESULT CDebuggerEngine::Pause() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  // Resets the run event and returns; nothing here waits for the program to halt.
  if (part_.view && signals_.IsSet(SIG_RUN)) signals_.Reset(SIG_RUN);
  return S_OK;
}

HRESULT CDebuggerEngine::SelectActiveQueueLevel(int32_t queueLevel) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (!Paused()) return S_OK;
  // Levels run from 0 to the paused level inclusive. The range is checked during a pause; without
  // one the call answers S_OK and changes nothing.
  if (queueLevel < 0 || queueLevel > part_.pausedLevel) return E_INVALIDARG;
  part_.selectedLevel = queueLevel;
  signals_.Set(SIG_UPDATE);
  return S_OK;
}

HRESULT CDebuggerEngine::UpdateViews() {
  signals_.Set(SIG_UPDATE);
  return S_OK;
}

HRESULT CDebuggerEngine::GetSourceLineFromCommand(int32_t cmd, int32_t* line, std::string* sFileName) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  // The outputs are preset to -1 and an empty name, so a caller can tell "no position" although
  // the result is S_OK.
  if (line) *line = -1;
  if (sFileName) sFileName->clear();
  if (part_.view && cmd > 0 && size_t(cmd) < symbols_.commandPositions.size()) {
    // A command without a line of its own reports the line of the closest earlier command that has
    // one.
    CommandPosition p = NearestCommandPosition(cmd);
    if (p.file) {
      if (line) *line = int32_t(p.line);
      if (sFileName) *sFileName = p.file->first;
    }
  }
  return S_OK;
}

HRESULT CDebuggerEngine::GetAllMessages(std::vector<std::string>* saMessages) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (!saMessages) return E_INVALIDARG;
  saMessages->clear();
  for (auto& [id, name] : symbols_.messageNames) saMessages->push_back(name);
  return S_OK;
}

HRESULT CDebuggerEngine::IsValidSourceFile(const std::string& file, bool* retVal) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (retVal) *retVal = symbols_.FindFile(file) != nullptr;
  return S_OK;
}

HRESULT CDebuggerEngine::GetCommandFromSourceLine(const std::string& file, uint32_t line, int32_t* retVal) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  const auto* f = symbols_.FindFile(file);
  // 0 stands for no command: an unknown file, a line past the table, or a slot that no command
  // filled.
  if (retVal) *retVal = f && line < f->second.size() ? int32_t(f->second[line]) : 0;
  return S_OK;
}

bool CDebuggerEngine::FindFirstLineWithCode(const std::string& file, uint32_t line, uint32_t* found) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  const auto* f = symbols_.FindFile(file);
  if (!f) return false;
  for (uint32_t l = line; l < f->second.size() && l - line < 10; l++)
    if (f->second[l]) {
      *found = l;
      return true;
    }
  return false;
}

CommandPosition CDebuggerEngine::NearestCommandPosition(int32_t cmd) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  // An index past the table is drawn back to its last entry. With an empty table this gives -1,
  // the loop does not run and an empty position is returned.
  if (cmd >= int32_t(symbols_.commandPositions.size())) cmd = int32_t(symbols_.commandPositions.size()) - 1;
  for (int32_t c = cmd; c >= 1; c--)
    if (symbols_.commandPositions[size_t(c)].line != 0) return symbols_.commandPositions[size_t(c)];
  return CommandPosition();
}

// The result is a command index despite the name. The innermost level takes it from the current
// index; an outer level takes the call command stored in its frame record, 40 bytes per level, so
// level 2 lies 80 bytes into the frame table.
int32_t CDebuggerEngine::GetSelectedLevelLine() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (!part_.view) return 0;
  int32_t level = ReadCallLevel();
  if (part_.selectedLevel != level)
    return ReadCallFrame(part_.view->framesAddress ? part_.view->framesAddress + 40u * uint32_t(part_.selectedLevel) : 0)
        .callLine;
  return ReadCurrentIndex();
}

int32_t CDebuggerEngine::GetSelectedLevelLineOrOuter() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  int32_t line = GetSelectedLevelLine();
  if (line != 0 || !part_.view || !part_.view->framesAddress) return line;
  // A level without a command index borrows that of the nearest lower level that has one; 0 when
  // none does.
  for (int32_t l = part_.selectedLevel - 1; l >= 0; l--) {
    int32_t c = ReadCallFrame(part_.view->framesAddress + 40u * uint32_t(l)).callLine;
    if (c) return c;
  }
  return 0;
}

int32_t CDebuggerEngine::GetSelectedFrameBase() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (!part_.view || !part_.view->framesAddress) return 0;
  return ReadCallFrame(part_.view->framesAddress + 40u * uint32_t(part_.selectedLevel)).frameBase;
}

std::optional<SymbolRecord> CDebuggerEngine::FindLocalSymbol(const std::string& name) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  int32_t cmd = GetSelectedLevelLine();
  int32_t base = GetSelectedFrameBase();
  if (cmd == 0 || base == 0) return std::nullopt;
  bool countRead = false;
  int32_t argCount = 0;
  for (const SymbolRecord* r : ProgramSymbols::Records(symbols_.localSymbols, name)) {
    // Both ends of the procedure's range belong to it. ResolveLocalScopes filled them in when the
    // symbols were loaded.
    if (cmd < r->scopeFirst || cmd > r->scopeLast) continue;
    // The reference's number follows '|', the class and the type letter.
    long number = r->icode.size() >= 4 && r->icode[0] == '|' ? std::strtol(r->icode.c_str() + 3, nullptr, 10) : 0;
    if (number < 0) {
      // The count is fetched from the program at most once per search, and not at all unless a
      // negative number turns up.
      if (!countRead) {
        // The frame base cell holds the number of arguments of the frame.
        uint32_t cells = context_.ReadU32(part_.view->argValuesAddress);
        argCount = cells ? int32_t(context_.ReadU32(cells + 4u * uint32_t(base))) : 0;
        countRead = true;
      }
      // With two arguments, number -3 still counts and -4 is passed over, so the search goes on to
      // the next record of that name.
      if (-int64_t(number) > int64_t(argCount) + 1) continue;
    }
    return *r;
  }
  return std::nullopt;
}

size_t CDebuggerEngine::QueuedJobs() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  // There is no queue before the first start.
  return jobs_ ? jobs_->Queued() : 0;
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

// False may come while the last debug thread is still finishing; the next StartProgram or the
// destructor joins it.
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
