// Where the client session meets the server: the session pipe of a runtime
// process and the server's time-outs.
#pragma once
#include <cstdio>
#include <string>

#include "platform/wintypes/wintypes.h"

// "\\.\pipe\HalyardServerSession120" and the process id in upper-case
// hexadecimal without leading zeros.
inline std::string hookwellSessionPipeName(DWORD processId) {
  char name[64];
  std::snprintf(name, sizeof name, "%s%X", "\\\\.\\pipe\\HalyardServerSession120", unsigned(processId));
  return name;
}

enum : DWORD {
  HOOKWELL_DEFAULT_MESSAGE_TIMEOUT = 20000,
  HOOKWELL_DEFAULT_TRANSACTION_TIMEOUT = 120000,
  HOOKWELL_INPUT_IDLE_WAIT = 20000,   // the session waits this long for the program's loop
  HOOKWELL_THREAD_END_WAIT = 5000,    // destruction waits this long for the session thread
};

// The server's "MessageTimeout" and "TransactionTimeout" (four bytes each,
// whatever their type); the default when the value or the key is missing.
DWORD GetMessageTimeout();
DWORD GetTransactionTimeout();
