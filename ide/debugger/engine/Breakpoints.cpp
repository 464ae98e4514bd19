// Breakpoints by file and line, their changes while the program runs, and
// running to a line.
#include "engine/CDebuggerEngine.h"

namespace dbg {
// `line` goes in as the wanted line and comes out as the one used; it is left alone when no line
// with code is found.
bool CDebuggerEngine::AddBreakpoint(const std::string& file, uint32_t* line) {
  std::unique_lock<std::recursive_mutex> g(context_.Lock());
  uint32_t found = 0;
  if (!FindFirstLineWithCode(file, *line, &found)) return false;
  *line = found;
  ChangeBreakpoint(symbols_.FindFile(file)->second[found], true);
  return true;
}

// True means that the line has code, whether or not a breakpoint was there. Index 0 stands for a
// line without code.
bool CDebuggerEngine::RemoveBreakpointAt(const std::string& file, uint32_t line) {
  std::unique_lock<std::recursive_mutex> g(context_.Lock());
  const auto* f = symbols_.FindFile(file);
  if (!f || line >= f->second.size() || f->second[line] == 0) return false;
  if (breakpoints_.Contains(f->second[line])) ChangeBreakpoint(f->second[line], false);
  return true;
}

// With the engine lock held once. The program held by the debug thread (or
// none there): the table changes at once. A running program: the debug
// thread interrupts it for the change; the host's thread waits for that.
void CDebuggerEngine::ChangeBreakpoint(uint32_t index, bool arm) {
  if (programHeld_ || !part_.view) {
    if (arm) breakpoints_.Arm(index);
    else breakpoints_.Disarm(index);
    return;
  }
  // The table may be trusted only while nothing is queued, since a waiting request could still
  // change this entry.
  if (breakRequests_.empty() && breakpoints_.Contains(index) == arm) return;   // nothing to write
  breakRequests_.push_back({index, arm});
  uint64_t ticket = ++breakQueued_;
  // The debug thread serves the queue, so waiting here would block it on itself.
  if (std::this_thread::get_id() == debugThread_.get_id()) {
    ServeBreakRequests();
    return;
  }
  // Takes over the lock the caller already holds so that the wait can give it up. A second hold on
  // the recursive mutex would keep the debug thread out. release() then leaves the lock to the
  // caller's own guard.
  std::unique_lock<std::recursive_mutex> g(context_.Lock(), std::adopt_lock);
  breakDone_.wait(g, [&] { return breakServed_ >= ticket || !sessionActive_; });
  g.release();
}

void CDebuggerEngine::ServeBreakRequests() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  if (breakRequests_.empty()) return;
  // A program that is already held stays held; only one stopped here is resumed.
  bool wasHeld = programHeld_;
  if (!wasHeld) {
    part_.process.suspendAll();
    programHeld_ = part_.process.mainHeld();
  }
  for (const BREAK_REQUEST_T& r : breakRequests_) {
    if (r.arm) breakpoints_.Arm(r.index);
    else breakpoints_.Disarm(r.index);
  }
  breakRequests_.clear();
  if (!wasHeld) {
    programHeld_ = false;
    context_.Forget();
    part_.process.resumeAll();
  }
  // Covers each ticket given out so far, so all waiting threads wake.
  breakServed_ = breakQueued_;
  breakDone_.notify_all();
}

// Frees the waiting threads without making their changes.
void CDebuggerEngine::DropBreakRequests() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  breakRequests_.clear();
  breakServed_ = breakQueued_;
  breakDone_.notify_all();
}

std::vector<uint32_t> CDebuggerEngine::Breakpoints() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  return breakpoints_.Indexes();
}

HRESULT CDebuggerEngine::SetBreakPoint(const std::string& file, uint32_t* line, bool* retVal) {
  if (!line) return E_INVALIDARG;
  bool set = AddBreakpoint(file, line);
  // The call succeeds even when no breakpoint could be set; `retVal` tells that.
  if (retVal) *retVal = set;
  return S_OK;
}

HRESULT CDebuggerEngine::RemoveBreakPoint(const std::string& file, uint32_t line, bool* retVal) {
  bool hasCode = RemoveBreakpointAt(file, line);
  if (retVal) *retVal = hasCode;
  return S_OK;
}

HRESULT CDebuggerEngine::RunToLine(const std::string& file, uint32_t line) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  uint32_t found = 0;
  if (!FindFirstLineWithCode(file, line, &found)) return S_OK;
  uint32_t index = symbols_.FindFile(file)->second[found];
  // Acts only on a stopped program; otherwise the request is ignored with S_OK.
  if (part_.view && (part_.runState == RUN_PAUSED || part_.runState == RUN_LIMITED) && index != 0) {
    part_.view->breakLine = int32_t(index);
    signals_.Set(SIG_RUN);
  }
  return S_OK;
}
}  // namespace dbg
