// A program run under the debugger, over ptrace. The tracing thread (the one
// that calls platDebugStart) is the only one that may wait for, continue,
// suspend or end the program: the kernel binds a tracee to its tracer thread.
//
// The start splits the command line by the Windows rules (no shell), maps the
// program's name once (missing: ERROR_FILE_NOT_FOUND) and runs a program file
// of this system (a PE file) as "vexrun PROGRAM ARGS" (VX_VEXRUN, else the
// vexrun beside the running executable). The child waits at a start gate,
// with descriptors 0 to 2 only, until platDebugResume; the tracer seizes it
// before that, following its threads and its exec and killing it when the
// tracer goes away.
//
// Stops of the program become debug events. A SIGTRAP that the program queued
// to itself with a text's address is a debug output (platform/dbgout); any
// other SIGTRAP is a breakpoint. Fault signals become exception records at
// the faulting instruction: first chance when the program catches the signal,
// else last chance. Other signals pass on to the program unseen.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "platform/wintypes/wintypes.h"

enum PLAT_DEBUG_KIND : int {
  PLAT_DEBUG_NONE = 0,
  PLAT_DEBUG_CREATE_THREAD = 2,
  PLAT_DEBUG_EXIT_THREAD = 4,
  PLAT_DEBUG_EXIT_PROCESS = 5,
  PLAT_DEBUG_OUTPUT_STRING = 8,
  PLAT_DEBUG_EXCEPTION = 1,
};

enum : DWORD {
  PLAT_EXC_DATATYPE_MISALIGNMENT = 0x80000002,
  PLAT_EXC_BREAKPOINT = 0x80000003,
  PLAT_EXC_ACCESS_VIOLATION = 0xC0000005,
  PLAT_EXC_IN_PAGE_ERROR = 0xC0000006,
  PLAT_EXC_ILLEGAL_INSTRUCTION = 0xC000001D,
  PLAT_EXC_FLT_DENORMAL_OPERAND = 0xC000008D,
  PLAT_EXC_FLT_DIVIDE_BY_ZERO = 0xC000008E,
  PLAT_EXC_FLT_INEXACT_RESULT = 0xC000008F,
  PLAT_EXC_FLT_INVALID_OPERATION = 0xC0000090,
  PLAT_EXC_FLT_OVERFLOW = 0xC0000091,
  PLAT_EXC_FLT_UNDERFLOW = 0xC0000093,
  PLAT_EXC_INT_DIVIDE_BY_ZERO = 0xC0000094,
  PLAT_EXC_INT_OVERFLOW = 0xC0000095,
  PLAT_EXC_PRIV_INSTRUCTION = 0xC0000096,
  PLAT_DEBUG_TEXT_MAX = 512,      // longest debug output text, its NUL included
};

struct PLAT_DEBUG_EVENT_T {
  int kind = PLAT_DEBUG_NONE;
  pid_t tid = 0;                  // thread of the event
  DWORD exitCode = 0;             // EXIT_PROCESS
  uint32_t textAddress = 0;       // OUTPUT_STRING: address of the text in the program
  DWORD exceptionCode = 0;        // EXCEPTION
  uint32_t exceptionAddress = 0;  // the faulting instruction (EIP)
  bool firstChance = false;
  uint32_t parameters[2] = {0, 0};   // access violation: 1 for a write, the address accessed
  int signal = 0;                 // the signal behind an exception
};

// How a stopped event goes on.
enum PLAT_DEBUG_CONTINUE : int {
  PLAT_CONTINUE_HANDLED = 0,      // the signal is dropped (a fault runs its instruction again)
  PLAT_CONTINUE_NOT_HANDLED = 1,  // the signal is delivered to the program
};

class PlatDebuggee {
 public:
  PlatDebuggee() = default;
  PlatDebuggee(const PlatDebuggee&) = delete;
  PlatDebuggee& operator=(const PlatDebuggee&) = delete;
  // Kills and reaps a program still running.
  ~PlatDebuggee();

  // Starts the program of `commandLine` held at its gate; 0 or a Windows error code.
  DWORD start(const std::string& commandLine, const char* environmentBlock = nullptr);
  // Opens the gate: the program executes.
  void resume();
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  // Waits up to `timeoutMs` (negative: no limit) for the next event; the
  // thread of the event stays stopped until continueEvent.
  bool waitEvent(PLAT_DEBUG_EVENT_T* event, int timeoutMs);
  void continueEvent(const PLAT_DEBUG_EVENT_T& event, int how);

  // Stops every running thread of the program (stops that arrive meanwhile
  // are kept for waitEvent) and lets them go again.
  void suspendAll();
  void resumeAll();
  // Threads of the program, the main thread first.
  std::vector<pid_t> threads() const;

  // True while the main thread (the runtime's) is stopped; any thread may ask
  // and read or write memory, the rest belongs to the tracing thread.
  bool mainHeld() const;
  // The program's memory; only while the main thread is held (else a read
  // gives zeros and false, a write does nothing).
  bool read(uint32_t address, void* out, size_t size) const;
  bool write(uint32_t address, const void* data, size_t size) const;
  // A NUL-ended text of at most PLAT_DEBUG_TEXT_MAX bytes; false when
  // unreadable or without a NUL there.
  bool readText(uint32_t address, std::string* text) const;

  // Kills the program and reaps every thread of it.
  void kill();

 private:
  struct THREAD_STATE_T {
    bool stopped = false;         // in a ptrace stop we have not continued
    bool suspended = false;       // stopped by suspendAll
    bool started = false;         // its first stop was seen
  };
  bool translate(pid_t tid, int code, int status, PLAT_DEBUG_EVENT_T* event);
  bool waitRaw(pid_t* tid, int* code, int* status, int timeoutMs);
  void resumeThread(pid_t tid, int signal);
  void syncHeld();   // held_ follows the main thread's stop

  pid_t pid_ = -1;
  int gate_ = -1;
  std::atomic<bool> held_{false};   // read from any thread
  bool exitReported_ = false;
  std::map<pid_t, THREAD_STATE_T> threads_;
  struct RAW_STOP_T { pid_t tid; int code; int status; };
  std::deque<RAW_STOP_T> kept_;           // stops that arrived while suspending
};

// True when the instruction at `code` (at least 16 bytes) writes memory it
// addresses: the x86 opcodes that store through their memory operand.
bool platInstructionWrites(const uint8_t* code, size_t size);

// Creates the named shared block of the debugger link anew (mode 0600).
// A block of this user under the name is removed first; another user's is
// refused (PLAT_SHM_FOREIGN). The block is the debugger's own: its name is
// removed when the debugger closes it (platShmClose) or ends.
struct PLAT_SHM_T;
int platDebugBlockCreate(const char* name, uint32_t size, PLAT_SHM_T* shm);
