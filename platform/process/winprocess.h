// Child processes in the Windows manner. CreateProcessA splits the command
// line by the Windows quoting rules, maps the program's name once
// (platMapName; a bare name is looked for along PATH, never in the current
// directory; ".exe" is tried when the name has no extension) and starts it
// with posix_spawn. A program file of this system (a PE file) runs through
// the launcher vexrun. The child inherits descriptors 0 to 2 and nothing else.
//
// A child created suspended waits before it executes the program until
// ResumeThread. Process and thread handles are waitable (the thread's ends
// with the process); waits and time-outs run on the platform clock.
#pragma once
#include <string>
#include <vector>

#include "platform/event/winevent.h"
#include "platform/wintypes/wintypes.h"

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX, dwY, dwXSize, dwYSize;
  DWORD dwXCountChars, dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput, hStdOutput, hStdError;
};
static_assert(sizeof(STARTUPINFOA) == 68, "STARTUPINFOA is 68 bytes");

struct PROCESS_INFORMATION {
  HANDLE hProcess;
  HANDLE hThread;
  DWORD dwProcessId;
  DWORD dwThreadId;
};

enum : DWORD {
  DEBUG_PROCESS = 0x1,
  DEBUG_ONLY_THIS_PROCESS = 0x2,
  CREATE_SUSPENDED = 0x4,
  DETACHED_PROCESS = 0x8,
  CREATE_NEW_CONSOLE = 0x10,
  NORMAL_PRIORITY_CLASS = 0x20,
  CREATE_NEW_PROCESS_GROUP = 0x200,
  CREATE_NO_WINDOW = 0x08000000,
  STARTF_USESHOWWINDOW = 0x1,
  STARTF_USESIZE = 0x2,
  STARTF_USEPOSITION = 0x4,
  STARTF_USESTDHANDLES = 0x100,
  CW_USEDEFAULT = 0x80000000u,
};
enum : WORD { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMINNOACTIVE = 7 };

// Starts a process (see above). The environment, when given, is a block of
// "NAME=value" texts each ended by a NUL, ended by an empty one. The show
// mode, position and console flags have no effect here; standard handles of
// STARTUPINFOA and the debugging flags are refused (ERROR_NOT_SUPPORTED).
// FALSE with ERROR_FILE_NOT_FOUND, ERROR_BAD_EXE_FORMAT, ERROR_ACCESS_DENIED,
// ERROR_INVALID_PARAMETER or a code of the system's failure.
BOOL CreateProcessA(LPCSTR applicationName, LPSTR commandLine, SECURITY_ATTRIBUTES* processAttributes,
                    SECURITY_ATTRIBUTES* threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                    LPVOID environment, LPCSTR currentDirectory, STARTUPINFOA* startupInfo,
                    PROCESS_INFORMATION* processInformation);
// Lets a suspended child go on; the previous suspend count (1, or 0 when it
// ran already); 0xFFFFFFFF with ERROR_INVALID_HANDLE.
DWORD ResumeThread(HANDLE thread);
// STILL_ACTIVE while the process runs, else its exit code (the code given to
// TerminateProcess, or 128 + the signal when a signal ended it).
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
// Ends the process with SIGKILL; FALSE with ERROR_ACCESS_DENIED when it has
// ended already.
BOOL TerminateProcess(HANDLE process, UINT exitCode);
// There is no input queue to wait for here: a running or ended process
// answers 0 at once; a suspended one WAIT_TIMEOUT after the time-out, which
// is bounded (INFINITE included) by PLAT_INPUT_IDLE_LIMIT_MS.
enum : DWORD { PLAT_INPUT_IDLE_LIMIT_MS = 5000 };
DWORD WaitForInputIdle(HANDLE process, DWORD timeoutMs);
// A handle on a running process of this user, found by id, to wait for and
// to ask for its exit code (STILL_ACTIVE while it runs; 0 once a process
// this one did not start has ended, its code being unknown here). Access is
// SYNCHRONIZE and the query rights only; others answer 0 with
// ERROR_ACCESS_DENIED, as does another user's process. An id of no process
// answers 0 with ERROR_INVALID_PARAMETER.
enum : DWORD {
  PROCESS_TERMINATE = 0x0001,
  PROCESS_QUERY_INFORMATION = 0x0400,
  PROCESS_QUERY_LIMITED_INFORMATION = 0x1000,
};
HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
DWORD GetProcessId(HANDLE process);
// A descriptor that polls readable once the process has ended (owned by the
// handle, never closed by the caller), or -1 when there is none.
int platProcessDescriptor(HANDLE process);
DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();

// Splits a command line as Windows programs do: blanks and tabs separate
// arguments, double quotes group, 2n backslashes before a quote are n and the
// quote groups, 2n + 1 are n and a literal quote; the first argument (the
// program) ends at the first blank outside quotes and takes no escapes.
std::vector<std::string> platSplitWindowsCommandLine(const char* commandLine);
