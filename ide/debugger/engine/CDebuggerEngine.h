// The debugger engine: debugs one compiled program at a time. Commands come
// from the host's thread; each session runs on a debug thread of its own,
// which starts the program under ptrace with the debugger link's shared
// block in place, answers the runtime's announcements and reports everything
// to the connected sinks (IDebuggerEngineEvents), in connection order, on
// that thread.
//
// Commands answer S_OK also when they refuse for lack of a paused program;
// real failures answer DISP_E_EXCEPTION with a text (ErrorDescription),
// E_INVALIDARG or E_FAIL. "Paused" means a block is mapped and the run event
// is not set.
#pragma once
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CBreakpointTable.h"
#include "engine/DebuggeeContext.h"
#include "engine/DebuggerEvents.h"
#include "engine/EngineSignals.h"
#include "engine/ProgramSymbols.h"
#include "engine/RuntimeJobs.h"
#include "engine/HResult.h"
#include "platform/event/vxevent.h"

namespace dbg {
class CDebuggerEngine {
 public:
  CDebuggerEngine();
  // During a session: shows "Exiting without closing debugger", then stops
  // the session and waits for its thread.
  ~CDebuggerEngine();
  CDebuggerEngine(const CDebuggerEngine&) = delete;
  CDebuggerEngine& operator=(const CDebuggerEngine&) = delete;

  // Sinks, called in connection order; the cookie disconnects.
  uint32_t Advise(IDebuggerEngineEvents* sink);
  void Unadvise(uint32_t cookie);

  HRESULT StartProgram(const std::string& cmdLine, const std::string* halyard = nullptr,
                       const std::string* url = nullptr);
  HRESULT StopProgram();
  HRESULT Continue();
  HRESULT StepInto();
  HRESULT StepOver();
  HRESULT StepOut();
  HRESULT Pause();
  // For a sink's OnProgramInit (the runtime is held): the program stops at
  // its first command that has a source line, as a step into would.
  HRESULT StopAtFirstLine();
  // Breakpoints may be set and removed while the program runs or is paused
  // (not while the caller holds the engine lock): a running program is
  // interrupted by the debug thread for the write and resumed at once.
  HRESULT SetBreakPoint(const std::string& file, uint32_t* line, bool* retVal);
  HRESULT RemoveBreakPoint(const std::string& file, uint32_t line, bool* retVal);
  HRESULT SelectActiveQueueLevel(int32_t queueLevel);
  HRESULT Eval(const std::string& expr, std::string* result, bool* retVal);
  HRESULT UpdateViews();
  HRESULT AsyncEval(void* hWndListener, int32_t exprID, const std::string& expression);
  HRESULT RunToLine(const std::string& file, uint32_t line);
  HRESULT GetSourceLineFromCommand(int32_t cmd, int32_t* line, std::string* sFileName);
  HRESULT GetAllMessages(std::vector<std::string>* saMessages);
  HRESULT IsValidSourceFile(const std::string& file, bool* retVal);
  HRESULT GetCommandFromSourceLine(const std::string& file, uint32_t line, int32_t* retVal);
  HRESULT ReallocProgramBuffer(uint32_t pData, int32_t size, uint32_t* retVal);

  // Web-application sessions (a session started with a web application
  // name): Rigwatch's callbacks land here, on its thread. The accept answer
  // is the VARIANT_BOOL the sinks left, widened with its sign; the end of
  // Rigwatch's session stops the debug session through the stop command
  // (StopProgram unless the host gives its own face's).
  int32_t AcceptWebSession();
  void WebSessionLog(int32_t eventId, const char* text);
  void WebSessionError(const char* text);
  void WebSessionEnded();
  void SetStopCommand(std::function<HRESULT()> stop);

  // The text of the last DISP_E_EXCEPTION (its source is "CDebuggerEngine").
  std::string ErrorDescription() const;

  // For hosts and tests: the run state, the selected call level, the thread
  // table's ids, the exit code of the last program, whether a session runs and
  // the program's process id (0 without one).
  int32_t RunState();
  int32_t SelectedLevel();
  std::vector<pid_t> ThreadTable();
  uint32_t ExitCode();
  bool SessionActive();
  pid_t ProcessId();
  // The runtime jobs of the session still waiting to be served.
  size_t QueuedJobs();
  // While the runtime answers a job the paused program runs, and nothing of
  // it can be read. Readers of the host take the engine lock here (holding
  // none): once the answer is in or the session has ended, and no further
  // job lets the program run while they keep it. Not for a caller that then
  // waits for the debug thread (an evaluation by the runtime, a breakpoint
  // change of a running program). At once on the debug thread.
  std::unique_lock<std::recursive_mutex> LockHeldProgram();

  // Source positions (under the engine lock): the first line with code at
  // or after `line` (ten lines at most), the position of the nearest command
  // at or before `cmd` that has a line, and the command index and frame base
  // of the selected call level.
  bool FindFirstLineWithCode(const std::string& file, uint32_t line, uint32_t* found);
  CommandPosition NearestCommandPosition(int32_t cmd);
  int32_t GetSelectedLevelLine();
  int32_t GetSelectedLevelLineOrOuter();
  int32_t GetSelectedFrameBase();
  // The local symbol `name` visible at the selected call level: the first
  // record of that name, in table order, whose procedure range holds the
  // level's command index. An icode numbered -k (an argument or the frame
  // link) counts only when k is at most one more than the frame's argument
  // count. None when the level has no command index or no frame base.
  std::optional<SymbolRecord> FindLocalSymbol(const std::string& name);
  ProgramSymbols& Symbols() { return symbols_; }
  // The armed command indexes, in ascending order (under the engine lock).
  std::vector<uint32_t> Breakpoints();

  // Arms the breakpoint of `line` (or of the first of the next nine lines
  // with code, written back to `line`); false for an unknown file or no code.
  bool AddBreakpoint(const std::string& file, uint32_t* line);
  // Disarms the breakpoint of `line`; false for an unknown file or a line
  // without code, true also when none stood there.
  bool RemoveBreakpointAt(const std::string& file, uint32_t line);

 private:
  void DebugThreadProc();
  bool StartDebuggee();
  void DebugLoop();
  void EndSession();
  void CloseSession();
  void HandleEvent(PLAT_DEBUG_EVENT_T& event, int* how);
  void HandleState(int32_t state);
  bool LoadDebugInfo();
  std::string DescribeException(const PLAT_DEBUG_EVENT_T& event);
  bool BreakIntoProgram(PLAT_DEBUG_EVENT_T* slot);
  void PauseDecision(int32_t commandIndex);
  void ReportPause(bool limited);
  void ReportContinue();
  void WaitWhilePaused();
  void* FindProgramWindow();
  void ContinueAfterWait();
  int32_t ReadCurrentIndex();
  int32_t ReadCallLevel();
  bool Paused();
  void ChangeBreakpoint(uint32_t index, bool arm);
  void ServeBreakRequests();
  void DropBreakRequests();
  void ContinueProgramEvent(const PLAT_DEBUG_EVENT_T& event, int how);
  // The runtime's value of `text` (empty when the session ends first).
  std::string RunExpressionJob(const std::string& text);
  // Serves the next job in the paused wait; true when the runtime is to run
  // for it (the wait ends without a continue).
  bool ServeJob();
  void AnswerExpressionJob(RuntimeExprJob* job, const std::string& text, int32_t type);
  void TakeExpressionResult();
  void TakeBufferResult();

  template <typename F>
  void Fire(F call);
  // Rigwatch's side of the session: opened at the load announcement, the
  // browser's turn at continue, the end after the session's lock is gone.
  void OpenWebSession();
  void WebContinue();
  void CloseWebSession();

  CDebuggeeContext& context_;
  std::mutex sinkLock_;
  std::vector<std::pair<uint32_t, IDebuggerEngineEvents*>> sinks_;
  uint32_t nextCookie_ = 1;
  std::string errorDescription_;
  std::mutex stopCommandLock_;
  std::function<HRESULT()> stopCommand_;

  std::string commandLine_;
  std::string webApplication_;
  std::string url_;
  std::thread debugThread_;
  bool sessionActive_ = false;        // the debug thread exists
  EngineSignals signals_{SIG_STOP | SIG_RUN};
  DebuggeePart part_;
  ProgramSymbols symbols_;
  int32_t stepMode_ = 0;              // 0 run, 1 into, 2 over, 3 out
  CBreakpointTable breakpoints_;

  // The runtime's thread is held by the debug thread (at an event or
  // suspended); set and cleared under the engine lock, so a holder of the
  // lock that sees it set may write the program's memory.
  bool programHeld_ = false;
  // Breakpoint changes of the host while the program runs, served by the
  // debug thread with the program interrupted.
  struct BREAK_REQUEST_T {
    uint32_t index;
    bool arm;
  };
  std::vector<BREAK_REQUEST_T> breakRequests_;
  uint64_t breakQueued_ = 0, breakServed_ = 0;
  std::condition_variable_any breakDone_;

  // Loop variables of the debug thread.
  bool done_ = false;
  bool breakFlag_ = false;
  // The stop request set when a break record gave its command back: pending
  // until that command's stop, with the request as it was before.
  bool repositionStop_ = false;
  int32_t stopBeforeReposition_ = 0;
  int64_t pauseDeadline_ = 0;         // ms of the monotonic clock, 0 none
  PLAT_EVENT_T breakEvent_{{-1, nullptr, 0, false, {}}};
  bool breakEventOpen_ = false;
  // The runtime jobs of the session (made anew at each start; callers that
  // wait keep theirs alive).
  std::shared_ptr<RuntimeJobQueue> jobs_;
  // A job was handed to the runtime and its answer (state 8 or 9) is not in.
  bool runtimeAnswering_ = false;
  std::condition_variable_any runtimeAnswered_;
  void RuntimeAnswered();
};

template <typename F>
inline void CDebuggerEngine::Fire(F call) {
  std::vector<std::pair<uint32_t, IDebuggerEngineEvents*>> sinks;
  {
    std::lock_guard<std::mutex> g(sinkLock_);
    sinks = sinks_;
  }
  for (auto& [cookie, sink] : sinks)
    if (Failed(call(sink))) return;
}
}  // namespace dbg
