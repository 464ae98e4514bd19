// Starting programs from the runtime: directly, or through the command
// interpreter, waiting for them or not.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/fileio/platfile.h"
#include "platform/handles/handles.h"
#include "platform/process/winprocess.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"
#include "fileio.h"
#include "seqdev.h"
#include "sysservices.h"

namespace {
const char* const INTERPRETED_ENDINGS[] = {".EXE", ".COM", ".BAT"};

// A name holding one of the endings after its first character (case counts).
bool needsInterpreter(const std::string& name) {
  for (const char* ending : INTERPRETED_ENDINGS) {
    size_t at = name.find(ending);
    if (at != std::string::npos && at > 0) return true;
  }
  return false;
}

// Creates the process running and answers 0, else the Windows error code.
DWORD start(const std::string& commandLine, int32_t minimized, PROCESS_INFORMATION* process) {
  STARTUPINFOA info{};
  info.cb = sizeof info;
  info.dwX = info.dwY = info.dwXSize = info.dwYSize = CW_USEDEFAULT;
  info.dwFlags = STARTF_USESHOWWINDOW;
  info.wShowWindow = minimized ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL;
  std::vector<char> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr, &info,
                     process))
    return 0;
  DWORD code = GetLastError();
  return code ? code : ERROR_FILE_NOT_FOUND;
}

// The line run by the command interpreter named by COMSPEC ("/c"); none
// without the setting.
DWORD startInterpreted(const std::string& commandLine, int32_t minimized, PROCESS_INFORMATION* process) {
  const char* interpreter = std::getenv("COMSPEC");
  if (!interpreter || !*interpreter) return ERROR_FILE_NOT_FOUND;
  return start(std::string(interpreter) + " /c " + commandLine, minimized, process);
}
}  // namespace

int32_t sysRunProgram(const char* commandLine, int32_t minimized, int32_t wait) {
  const char* line = commandLine ? commandLine : "";
  if (*line == '~') {   // started without waiting, whatever the caller asked
    ++line;
    wait = 0;
  }
  char cwd[PLAT_PATH_MAX];
  bool haveCwd = platGetCurrentDir(cwd, sizeof cwd) == 0;
  std::string text(line);
  size_t end = 0;
  while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ') ++end;
  seqFlushPendingWrites();  // the program finds what the channels have passed on
  PROCESS_INFORMATION process{};
  DWORD code;
  if (needsInterpreter(text.substr(0, end))) code = startInterpreted(text, minimized, &process);
  else if ((code = start(text, minimized, &process)) != 0) {
    DWORD direct = code;
    code = startInterpreted(text, minimized, &process);
    if (code != 0) code = direct;
  }
  int32_t result = static_cast<int32_t>(code);
  if (code == 0) {
    if (wait) {
      DWORD exitCode = 0;
      WaitForSingleObject(process.hProcess, INFINITE);
      GetExitCodeProcess(process.hProcess, &exitCode);
      result = static_cast<int32_t>(exitCode);
    } else {
      Sleep(0);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    fioNoteOutsideChange();  // copies of file bytes taken before are read again
  }
  if (haveCwd) platSetCurrentDir(cwd);
  return result;
}

int32_t sysRunCommand(int32_t minimized, int32_t noWait, const char* commandLine) {
  return sysRunProgram(commandLine, minimized, !noWait);
}

int32_t sysRunDetached(int32_t minimized, int32_t, const char* commandLine) {
  return sysRunProgram(commandLine, minimized, 0);
}
