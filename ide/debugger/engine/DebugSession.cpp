// The debug session: the debug thread, the start of the program, the debug
// loop with the runtime's announcements, and the end of the session.
#include <sys/mman.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/CDebuggerEngine.h"
#include "engine/DebugInfoReader.h"
#include "engine/TextHelpers.h"
#include "platform/com/comclass.h"
#include "platform/debug/debuggee.h"
#include "platform/wintypes/winerror.h"
#include "platform/shm/vxshm.h"

namespace dbg {
namespace {
const char BLOCK_PREFIX[] = "VMXCTX";
const char EVENT_PREFIX[] = "VMXBRK";
const char ANNOUNCEMENT[] = "INT03";
const char NOT_FOUND[] = ": The program file cannot be found";
const char MAPPING_FAILED[] = "Internal Error creating file mapping: ";
// With no event arriving, this is the longest the loop sleeps before it looks at the stop signal
// and the break requests again.
enum : int { LOOP_WAIT_MS = 100 };
enum : uint32_t { KILLED_EXIT = 128 + 9 };   // the exit code of a program ended by SIGKILL
enum : DWORD { SINGLE_STEP = 0x80000004 };

// The pid becomes eight upper-case hex digits: pid 4660 with "VMXCTX" gives "VMXCTX00001234". The
// names must match exactly, since the block and the break event are found by name alone.
std::string linkName(const char* prefix, pid_t pid) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%08X", prefix, unsigned(pid));
  return name;
}

struct EXCEPTION_NAME_T {
  DWORD code;
  const char* name;
};
const EXCEPTION_NAME_T EXCEPTION_NAMES[] = {
    {0x80000002, "DATATYPE_MISALIGNMENT"}, {0x80000003, "BREAKPOINT"},
    {0x80000004, "SINGLE_STEP"}, {0xC0000005, "ACCESS_VIOLATION"},
    {0xC0000006, "IN_PAGE_ERROR"}, {0xC000001D, "ILLEGAL_INSTRUCTION"},
    {0xC0000025, "NONCONTINUABLE_EXCEPTION"}, {0xC0000026, "INVALID_DISPOSITION"},
    {0xC000008C, "ARRAY_BOUNDS_EXCEEDED"}, {0xC000008D, "FLT_DENORMAL_OPERAND"},
    {0xC000008E, "FLT_DIVIDE_BY_ZERO"}, {0xC000008F, "FLT_INEXACT_RESULT"},
    {0xC0000090, "FLT_INVALID_OPERATION"}, {0xC0000091, "FLT_OVERFLOW"},
    {0xC0000092, "FLT_STACK_CHECK"}, {0xC0000093, "FLT_UNDERFLOW"},
    {0xC0000094, "INT_DIVIDE_BY_ZERO"}, {0xC0000095, "INT_OVERFLOW"},
    {0xC0000096, "PRIV_INSTRUCTION"}, {0xC00000FD, "STACK_OVERFLOW"},
};
}  // namespace

// Monotonic time, so a change of the system clock cannot move a deadline. 12 s and 345678901 ns
// give 12345.
int64_t EngineTickMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The thread is an apartment of its own: the sinks are called on it directly.
void CDebuggerEngine::DebugThreadProc() {
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A failed start has already reported itself and released what it took, so only a started
  // program goes through the loop and EndSession.
  if (StartDebuggee()) {
    DebugLoop();
    EndSession();
  }
  CloseWebSession();
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    sessionActive_ = false;
    DropBreakRequests();
  }
  // Fired after the lock is released and sessionActive_ is cleared, so a slow sink holds up no
  // other thread and already finds the session ended.
  Fire([](IDebuggerEngineEvents* s) { return s->OnProgramExit(); });
  // S_FALSE (already initialized) is a success too and needs its own CoUninitialize; a failed
  // initialization must not be balanced.
  if (com >= 0) CoUninitialize();
}

// Between start and resume the shared block is created under the new pid, so it exists before the
// program is let go. Errors are collected in a message and fired once the lock is free.
bool CDebuggerEngine::StartDebuggee() {
  DWORD err = part_.process.start(commandLine_);
  if (err != 0) {
    std::string message = err == ERROR_FILE_NOT_FOUND ? commandLine_ + NOT_FOUND : GetWin32ErrorText(err);
    Fire([&](IDebuggerEngineEvents* s) { return s->OnProgramStartupError(message.c_str()); });
    return false;
  }
  std::string message;
  {
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    part_.processId = part_.process.pid();
    // On Linux the first thread's id equals the process id.
    part_.mainThreadId = part_.process.pid();
    part_.programWindow = nullptr;
    part_.exitCode = 0;
    part_.exited = false;
    int rc = platDebugBlockCreate(linkName(BLOCK_PREFIX, part_.processId).c_str(), DBG_SHARED_SIZE, &part_.block);
    if (rc == PLAT_SHM_OK) {
      part_.view = static_cast<DBG_SHARED_T*>(part_.block.view);
    } else {
      message = MAPPING_FAILED + GetWin32ErrorText(rc == PLAT_SHM_FOREIGN ? ERROR_ACCESS_DENIED : ERROR_NOT_ENOUGH_MEMORY);
      // The program has been started by now, so this kills it and resets the ids set above.
      CloseSession();
    }
  }
  if (!message.empty()) {
    Fire([&](IDebuggerEngineEvents* s) { return s->OnProgramStartupError(message.c_str()); });
    return false;
  }
  // Left over from an earlier program, a true done_ would end the new loop before its first event.
  done_ = false;
  pauseDeadline_ = 0;
  repositionStop_ = false;
  context_.Forget();
  part_.process.resume();
  return true;
}

// Each turn obtains one event, by breaking in or by waiting, handles it and continues it. The
// turns that leave early through continue have no event to give back. HandleEvent may block for a
// whole pause, and the program stays stopped meanwhile because its event is continued only
// afterwards.
void CDebuggerEngine::DebugLoop() {
  while (!done_) {
    if (signals_.IsSet(SIG_STOP)) break;
    ServeBreakRequests();
    breakFlag_ = false;
    PLAT_DEBUG_EVENT_T event;
    int32_t runState = RunState();
    // A program that is unloaded or running without SIG_RUN set is to be halted, so the loop
    // breaks in instead of waiting. In a pause, or with SIG_RUN set, it just waits for the next
    // event.
    if ((runState == RUN_NONE || runState == RUN_RUNNING) && !signals_.IsSet(SIG_RUN)) {
      // The first break that yields an event sets the deadline and later ones leave it alone. Set
      // at 10000, it is 12000; from 12001 on the loop breaks in without asking for an event and
      // starts over.
      if (pauseDeadline_ && EngineTickMs() > pauseDeadline_) {
        BreakIntoProgram(nullptr);
        pauseDeadline_ = 0;
        continue;
      }
      if (!BreakIntoProgram(&event)) {
        pauseDeadline_ = 0;
        continue;
      }
      breakFlag_ = true;
      if (!pauseDeadline_) pauseDeadline_ = EngineTickMs() + 2000;
    } else {
      pauseDeadline_ = 0;
      if (!part_.process.waitEvent(&event, LOOP_WAIT_MS)) continue;
    }
    {
      std::lock_guard<std::recursive_mutex> g(context_.Lock());
      // An event of another thread need not mean that the main thread is stopped, so this is asked
      // anew for each event.
      programHeld_ = part_.process.mainHeld();
    }
    int how = PLAT_CONTINUE_HANDLED;
    HandleEvent(event, &how);
    ContinueProgramEvent(event, how);
  }
}

// Under the lock, so that no holder of it writes while the program goes on.
void CDebuggerEngine::ContinueProgramEvent(const PLAT_DEBUG_EVENT_T& event, int how) {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  programHeld_ = false;
  context_.Forget();   // the program runs: what was read of it is old
  part_.process.continueEvent(event, how);
}

// The caller presets how to handled; only exceptions change it.
void CDebuggerEngine::HandleEvent(PLAT_DEBUG_EVENT_T& event, int* how) {
  switch (event.kind) {
    case PLAT_DEBUG_CREATE_THREAD: {
      std::lock_guard<std::recursive_mutex> g(context_.Lock());
      // The main thread is kept out of the table, so erasing it on exit simply finds nothing.
      if (event.tid != part_.mainThreadId) part_.threadTable[event.tid] = event.tid;
      break;
    }
    case PLAT_DEBUG_EXIT_THREAD: {
      std::lock_guard<std::recursive_mutex> g(context_.Lock());
      part_.threadTable.erase(event.tid);
      break;
    }
    case PLAT_DEBUG_EXIT_PROCESS: {
      std::lock_guard<std::recursive_mutex> g(context_.Lock());
      part_.exitCode = event.exitCode;
      // CloseSession relies on this flag to keep the program's own exit code instead of the killed
      // one.
      part_.exited = true;
      done_ = true;
      break;
    }
    case PLAT_DEBUG_OUTPUT_STRING: {
      std::string text;
      // Only this exact text from the main thread is an announcement; other output is dropped. The
      // text carries no detail: the state number is in the shared block.
      if (event.tid == part_.mainThreadId && part_.process.readText(event.textAddress, &text) && text == ANNOUNCEMENT &&
          part_.view)
        HandleState(part_.view->state);
      break;
    }
    case PLAT_DEBUG_EXCEPTION:
      // These stay handled, so the program's own handlers do not get them.
      if (event.exceptionCode == PLAT_EXC_BREAKPOINT || event.exceptionCode == SINGLE_STEP) break;
      // On the first chance the program's own handlers go first; only a fault they leave comes
      // back as a second chance.
      if (event.firstChance) {
        *how = PLAT_CONTINUE_NOT_HANDLED;
      } else if (RunState() == RUN_RUNNING) {
        // During a run the fault is reported and the program broken into. Here how stays handled,
        // unlike in the other two branches.
        std::string text = DescribeException(event);
        Fire([&](IDebuggerEngineEvents* s) { return s->OnUnhandledProgramException(text.c_str()); });
        pauseDeadline_ = 0;
        BreakIntoProgram(nullptr);
      } else {
        // Outside a run the fault takes its course as it would undebugged;
        // running it again would only bring it back unreported.
        *how = PLAT_CONTINUE_NOT_HANDLED;
      }
      break;
    default:
      break;
  }
}

// The block holds only the address of the index; the value lies in the program's memory and reads
// as 0 unless the main thread is held.
int32_t CDebuggerEngine::ReadCurrentIndex() { return part_.view ? int32_t(context_.ReadU32(part_.view->currentLineAddress)) : 0; }

int32_t CDebuggerEngine::ReadCallLevel() { return part_.view ? int32_t(context_.ReadU32(part_.view->callLevelAddress)) : 0; }

// Returns false after the sinks have been told why. The lock is held for the whole load, so no
// other holder sees half-filled tables, and is released before the message is fired.
bool CDebuggerEngine::LoadDebugInfo() {
  std::string message;
  {
    DebugInfoReader reader(symbols_);
    std::lock_guard<std::recursive_mutex> g(context_.Lock());
    // A name that fills the whole field has no closing NUL, hence the bounded length.
    std::string program(part_.view->programName, strnlen(part_.view->programName, DBG_NAME_SIZE));
    reader.SetHighestCommand(uint32_t(part_.view->highestLine > 0 ? part_.view->highestLine : 0));
    try {
      reader.Load(program, ReplaceExtension(program, "dbg"));
      // bad_alloc derives from std::exception, so its handler has to come first to give its own
      // text.
      return true;
    } catch (const std::bad_alloc&) {
      message = "Not enough memory to load the debug information of " + program + ".";
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "Unable to load the debug information of " + program + ".";
    }
  }
  Fire([&](IDebuggerEngineEvents* s) { return s->OnProgramInitError(message.c_str()); });
  return false;
}

// Runs on the debug thread while the announcing main thread is stopped, so block and program
// memory can be changed before it goes on.
void CDebuggerEngine::HandleState(int32_t state) {
  DBG_SHARED_T* v = part_.view;
  int32_t current = ReadCurrentIndex();
  switch (state) {
    case DBG_STATE_OPENED:
      v->attached = 1;
      if (!breakEventOpen_) {
        // The runtime made the break event; the debugger only opens it.
        breakEventOpen_ =
            platShmOpenExisting(linkName(EVENT_PREFIX, part_.processId).c_str(), &breakEvent_.shm) == PLAT_SHM_OK;
      }
      break;
    case DBG_STATE_LOADED: {
      bool loaded = false;
      // Loading is accepted only from RUN_NONE. A failed load, or this state while a program is
      // loaded, leaves loaded false and ends the loop.
      if (RunState() == RUN_NONE && LoadDebugInfo()) {
        std::lock_guard<std::recursive_mutex> g(context_.Lock());
        part_.runState = RUN_RUNNING;
        loaded = true;
      }
      if (loaded) OpenWebSession();
      if (loaded) Fire([](IDebuggerEngineEvents* s) { return s->OnProgramInit(); });
      else done_ = true;
      break;
    }
    case DBG_STATE_STOPPED:
      PauseDecision(current);
      break;
    case DBG_STATE_REWRITE_BREAK: {
      // The restored command has run: arm it again unless it was removed.
      std::lock_guard<std::recursive_mutex> g(context_.Lock());
      if (v->pendingBreak > 0 && breakpoints_.Contains(uint32_t(v->pendingBreak)))
        breakpoints_.WriteBreakCommand(uint32_t(v->pendingBreak));
      v->pendingBreak = 0;
      break;
    }
    case DBG_STATE_CALL:
      // The level is recorded at the first call only, so nested calls do not overwrite it, and the
      // stop request is dropped to let the called code run through.
      if (stepMode_ == 2 && v->stepOutLevel == 0) {
        v->stepOutLevel = ReadCallLevel();
        v->stopRequest = 0;
      }
      if (v->reportCalls) {
        int stepping = stepMode_ != 0 ? 1 : 0;
        Fire([&](IDebuggerEngineEvents* s) { return s->OnNewMessage(stepping); });
      }
      break;
    case DBG_STATE_RETURN:
      // With no level recorded, the stepped code itself is returning: stop at once, in mode 3.
      // Otherwise wait until the level falls below the recorded one: with 4 recorded, a return at
      // 4 goes on and one at 3 stops.
      if (stepMode_ == 2 && v->stepOutLevel == 0) {
        stepMode_ = 3;
        v->stopRequest = 1;
      } else if ((stepMode_ == 2 || stepMode_ == 3) && ReadCallLevel() < v->stepOutLevel) {
        v->stepOutLevel = 0;
        v->stopRequest = 1;
      }
      break;
    case DBG_STATE_REPOSITION: {
      // The program met a break record: its own command goes back for the
      // run again, which stops before it; state 4 re-arms it afterwards.
      std::lock_guard<std::recursive_mutex> g(context_.Lock());
      // A command given back before and skipped by its indicators has not
      // had its state 4: arm it again now.
      if (v->pendingBreak > 0 && v->pendingBreak != current && breakpoints_.Contains(uint32_t(v->pendingBreak)))
        breakpoints_.WriteBreakCommand(uint32_t(v->pendingBreak));
      if (current > 0) breakpoints_.Restore(uint32_t(current));
      // With 12 pending and 40 met, 12 is armed again, 40 gets its own command back and becomes
      // the pending one.
      v->pendingBreak = current;
      repositionStop_ = true;
      // The earlier request is saved before the forced stop overwrites it.
      stopBeforeReposition_ = v->stopRequest;
      v->stopRequest = 1;
      break;
    }
    case DBG_STATE_RESULT:
    case DBG_STATE_BUFFER:
      // The runtime answered the job being served: the program is paused
      // again where it was.
      if (state == DBG_STATE_RESULT) TakeExpressionResult();
      else TakeBufferResult();
      WaitWhilePaused();
      ContinueAfterWait();
      break;
    default:
      break;
  }
}

// While an expression or buffer request is posted, the program is let go only to serve it, so no
// continue is reported.
void CDebuggerEngine::ContinueAfterWait() {
  if (part_.view && part_.view->expressionRequest != 1 && part_.view->bufferRequest == 0) ReportContinue();
}

std::string CDebuggerEngine::DescribeException(const PLAT_DEBUG_EVENT_T& event) {
  const char* name = "UNKNOWN";
  for (const EXCEPTION_NAME_T& n : EXCEPTION_NAMES)
    if (n.code == event.exceptionCode) name = n.name;
  char text[160];
  int n = std::snprintf(text, sizeof text, "%s(0x%08x) at address 0x%08X", name, unsigned(event.exceptionCode),
                        unsigned(event.exceptionAddress));
  // Parameter 0 is the kind of access, parameter 1 its address, giving for example
  // "ACCESS_VIOLATION(0xc0000005) at address 0x00401000 while writing to address 0x00000010".
  if (event.exceptionCode == PLAT_EXC_ACCESS_VIOLATION)
    std::snprintf(text + n, sizeof text - size_t(n), " while%s address 0x%08x",
                  event.parameters[0] == 0 ? " reading from" : " writing to", unsigned(event.parameters[1]));
  return text;
}

void CDebuggerEngine::EndSession() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  part_.runState = RUN_NONE;
  CloseSession();
}

// Serves both a failed start and a normal end. The lock is recursive, so callers may already hold
// it.
void CDebuggerEngine::CloseSession() {
  std::lock_guard<std::recursive_mutex> g(context_.Lock());
  // Has to be asked before kill, after which a killed program could not be told from one that had
  // ended.
  bool killed = part_.process.running() && !part_.exited;
  if (killed) part_.exitCode = KILLED_EXIT;
  part_.process.kill();
  context_.Forget();
  if (breakEventOpen_) platShmClose(&breakEvent_.shm);
  breakEventOpen_ = false;
  // A program that did not end through its own shutdown (killed here, by a
  // signal, or stopped by the tool) cannot remove the break event it made;
  // after a normal end the name is gone already.
  if (part_.processId) platShmRemove(linkName(EVENT_PREFIX, part_.processId).c_str());
  platShmClose(&part_.block);
  // The mapping is gone; a null view is what the readers of the block test for.
  part_.view = nullptr;
  part_.processId = part_.mainThreadId = 0;
  part_.threadTable.clear();
  breakpoints_.Clear();
  DropBreakRequests();
  // Callers waiting for the runtime are released without an answer.
  if (jobs_) jobs_->DrainJobs();
  RuntimeAnswered();
  programHeld_ = false;
  symbols_.Clear();
}
}  // namespace dbg
