// The default error display and its destinations: the debugger, the web
// application server's session pipe and the message box.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "errneighbours.h"
#include "mxerror.h"
#include "mxini.h"
#include "platform/msgsink/msgsink.h"
#include "platform/pipe/vxpipe.h"
#include "vmstate.h"

namespace {
enum : uint16_t { OUT_OF_BAND_MARKER = 0xBAAD };
enum : uint32_t { OOB_RECORD_SIZE = 4096, OOB_HEADER = 2 };
const char SESSION_PIPE_PREFIX[] = "\\\\.\\pipe\\HalyardServerSession120";
const char ERROR_CAPTION[] = "Error";

// Message of a non-fatal error: its text, a blank and the extra text.
void composeMessage(char* message, const char* text, int found, const char* extra) {
  if (!*extra) {
    std::snprintf(message, ERR_TEXT_BUFFER, "%s", text);
  } else if (!found) {
    std::snprintf(message, ERR_TEXT_BUFFER, "%s", extra);
  } else if (size_t t = std::strlen(text), e = std::strlen(extra); t + e + 1 < ERR_TEXT_BUFFER) {
    std::memcpy(message, text, t);
    message[t] = ' ';
    std::memcpy(message + t + 1, extra, e + 1);
  } else {
    std::snprintf(message, ERR_TEXT_BUFFER, "%s", text);
  }
}
}  // namespace

void errDefaultDisplay() {
  if (errState.pending) {
    int number = errState.number;
    if (errIsFatal(number)) {
      sysShowFatalError(number, errState.extra[0] ? errState.extra : nullptr);
    } else {
      static char text[ERR_TEXT_BUFFER];
      static char message[ERR_TEXT_BUFFER];
      int found = errGetText(number, text);
      errState.pending = 0;
      errState.number = 0;
      // The saved state is restored also when the message ends the run (the
      // server pipe path raises the abort), so nothing is left behind.
      struct SAVED_GLOBALS_T {
        void* record;
        ~SAVED_GLOBALS_T() {
          if (record) vmPopGlobals(record);
        }
      } saved{vmPushGlobals()};
      composeMessage(message, text, found, errState.extra);
      errMessageBox(nullptr, message, ERROR_CAPTION, ERR_BOX_STYLE, number);
      void* record = saved.record;
      saved.record = nullptr;
      if (record && !vmPopGlobals(record))
        errMessageBox(nullptr, "pop Globals failed", ERROR_CAPTION, ERR_BOX_POP_STYLE, 0);
    }
  }
  vm.errorLine = 0;
  errState.word1 = 0;
  errState.word2 = 0;
  errState.pending = 0;
  errState.number = 0;
  errState.extra[0] = 0;
}

int errMessageBox(void* window, const char* text, const char* caption, uint32_t style, int number) {
  (void)window;
  if (dbgIsAttached()) {
    dbgSetErrorText(text);
    return 0;
  }
  if (errSendErrorToServer(number, text)) return 0;
  return platMessageBox(text, caption, style);
}

int errSendErrorToServer(int number, const char* text) {
  static char line[ERR_TEXT_BUFFER];
  std::snprintf(line, sizeof line, "error %d on line %d : %s", number, vm.errorLine, text ? text : "");
  return errSendToServerPipe(line);
}

void errServerPipeName(char* buffer, uint32_t size) {
  std::snprintf(buffer, size, "%s%X", SESSION_PIPE_PREFIX, static_cast<unsigned>(::getpid()));
}

int errSendToServerPipe(const char* text) {
  // A process whose client module holds the session connection writes there:
  // the server reads the record in place of the answer it waits for.
  int fd = platPipeSessionConnection();
  bool own = fd < 0;
  if (own) {
    char name[128];
    errServerPipeName(name, sizeof name);
    fd = platPipeOpen(name, iniGetSetting("MXPIPEDIR"));
    if (fd < 0) return 0;
  }
  static uint8_t record[OOB_RECORD_SIZE];
  record[0] = OUT_OF_BAND_MARKER & 0xFF;
  record[1] = OUT_OF_BAND_MARKER >> 8;
  size_t n = text ? std::strlen(text) : 0;
  if (n > OOB_RECORD_SIZE - OOB_HEADER - 1) n = OOB_RECORD_SIZE - OOB_HEADER - 1;
  if (n) std::memcpy(record + OOB_HEADER, text, n);
  record[OOB_HEADER + n] = 0;
  platPipeWrite(fd, record, static_cast<uint32_t>(OOB_HEADER + n + 1));
  if (own) platPipeClose(fd);
  errAbortCode(EXIT_ERROR_ABORT);
}
