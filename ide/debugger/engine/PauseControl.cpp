// The pause: waking the runtime through the break event, the forced pause
// with the threads suspended (limited break), the pause decision before a
// command, the reports of pause and continue and the paused wait.
#include "engine/CDebuggerEngine.h"

namespace dbg {
int64_t EngineTickMs();

namespace {
enum : int { RUNTIME_ANSWER_MS = 2000 };
}  // namespace

bool CDebuggerEngine::BreakIntoProgram(PLAT_DEBUG_EVENT_T* slot) {
  // Before the runtime announced itself there is no event to signal: the
  // stop request alone, and the time budget, remain.
  repositionStop_ = false;
  if (part_.view) part_.view->stopRequest = 1;
  if (breakEventOpen_) platEventSet(&breakEvent_);
  if (slot && part_.process.waitEvent(slot, RUNTIME_ANSWER_MS)) {
    if (breakEventOpen_) platEventReset(&breakEvent_);
    return true;
  }
  // A stop asked for meanwhile wins over the pause still pending.
  if (signals_.IsSet(SIG_STOP)) {
    if (breakEventOpen_) platEventReset(&breakEvent_);
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    part_.process.suspendAll();
    programHeld_ = part_.process.mainHeld();
  }
  if (breakEventOpen_) platEventReset(&breakEvent_);
  ReportPause(true);
  WaitWhilePaused();
  ReportContinue();
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    programHeld_ = false;
    context_.Forget();
    part_.process.resumeAll();
  }
  return false;
}

void CDebuggerEngine::PauseDecision(int32_t commandIndex) {
  if (repositionStop_ && part_.view) {
    // The stop was asked for the command a break record gave back. When
    // another command comes first, that command's indicators failed and it
    // was skipped: no stop here unless one was wanted anyway.
    DBG_SHARED_T* v = part_.view;
    repositionStop_ = false;
    bool wanted = stopBeforeReposition_ != 0 || breakFlag_ || (v->breakLine != 0 && commandIndex == v->breakLine);
    if (commandIndex != v->pendingBreak && !wanted) {
      v->stopRequest = 0;
      return;
    }
  }
  COMMAND_T record{};
  if (part_.view && part_.view->commandsAddress && commandIndex > 0)
    context_.Read(part_.view->commandsAddress + 18u * uint32_t(commandIndex), &record, sizeof record);
  uint16_t code = uint16_t(record.code);
  if (int16_t(code) == CODE_BREAK_RECORD) return;   // the break record's own announcement follows
  uint32_t sourceLine = 0;
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    if (commandIndex > 0 && size_t(commandIndex) < symbols_.commandPositions.size())
      sourceLine = symbols_.commandPositions[size_t(commandIndex)].line;
  }
  if (sourceLine == 0 && !breakFlag_) return;
  pauseDeadline_ = 0;
  ReportPause(false);
  WaitWhilePaused();
  ContinueAfterWait();
}

void CDebuggerEngine::ReportPause(bool limited) {
  int32_t current = ReadCurrentIndex();
  int32_t level = ReadCallLevel();
  std::string file;
  uint32_t line = 0;
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    part_.runState = limited ? RUN_LIMITED : RUN_PAUSED;
    repositionStop_ = false;
    part_.selectedLevel = level;
    part_.pausedLevel = level;
    if (part_.view) {
      part_.view->stopRequest = 0;
      part_.view->breakLine = 0;
      part_.view->stepOutLevel = 0;
    }
    if (!part_.programWindow && webApplication_.empty()) part_.programWindow = FindProgramWindow();
    signals_.Reset(SIG_RUN);
    CommandPosition p = current > 0 ? NearestCommandPosition(current) : CommandPosition();
    if (p.file) file = p.file->first, line = p.line;
  }
  const char* name = current > 0 && !file.empty() ? file.c_str() : nullptr;
  Fire([&](IDebuggerEngineEvents* s) { return s->OnProgramPaused(name, line, limited); });
}

void CDebuggerEngine::ReportContinue() {
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    part_.runState = RUN_RUNNING;
  }
  Fire([](IDebuggerEngineEvents* s) { return s->OnProgramContinue(); });
  if (stepMode_ == 0 && !webApplication_.empty()) WebContinue();
  if (stepMode_ == 0 && webApplication_.empty()) {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    if (!part_.programWindow) part_.programWindow = FindProgramWindow();
    part_.programWindow = nullptr;   // brought forward and forgotten (there are no windows here)
  }
}

// The program's windows: this platform has none to find.
void* CDebuggerEngine::FindProgramWindow() { return nullptr; }

// Ends when the program is to run again or the session to stop.
void CDebuggerEngine::WaitWhilePaused() {
  for (;;) {
    unsigned set = signals_.WaitAny(SIG_RUN | SIG_STOP | SIG_UPDATE | SIG_JOB);
    if (set & (SIG_RUN | SIG_STOP)) return;
    if (set & SIG_UPDATE) {
      std::string file;
      uint32_t line = 0;
      {
        std::lock_guard<std::recursive_mutex> g(context_.Lock());
        signals_.Reset(SIG_UPDATE);
        int32_t cmd = GetSelectedLevelLine();
        CommandPosition p = cmd > 0 ? NearestCommandPosition(cmd) : CommandPosition();
        if (p.file) file = p.file->first, line = p.line;
      }
      const char* name = file.empty() ? nullptr : file.c_str();
      Fire([&](IDebuggerEngineEvents* s) { return s->OnUpdateView(name, line); });
    }
    if ((set & SIG_JOB) && ServeJob()) return;
  }
}
}  // namespace dbg
