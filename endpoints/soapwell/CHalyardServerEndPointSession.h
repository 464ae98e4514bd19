// An endpoint's session on the server: the connection to the server's
// endpoint pipe (or to the application's debug pipe), the transporter on it
// and the opening and closing messages of the session.
#pragma once
#include <memory>
#include <string>

#include "HalyardServer/wire/CMessageTransporter.h"

// "\\.\pipe\HalyardServerEndPoint120"; the debug pipe adds the
// application's "Debug" value in upper-case hexadecimal.
extern const char ENDPOINT_PIPE_NAME[];
extern const char DEBUG_ENDPOINT_PIPE_PREFIX[];

enum : DWORD {
  ENDPOINT_DEFAULT_MESSAGE_TIMEOUT = 20000,
  ENDPOINT_DEFAULT_TRANSACTION_TIMEOUT = 120000,
};

// The server's "MessageTimeout" and "TransactionTimeout" in milliseconds
// (four bytes whatever their type; the default when missing).
DWORD GetMessageTimeout();
DWORD GetTransactionTimeout();

// The application's debug pipe, or -1 when its "Debug" value is 0 or
// missing or the pipe cannot be opened.
int OpenDebugEndPointPipe(const std::u16string& application);

class CHalyardServerEndPointSession {
 public:
  // Connects and opens the session; returns only once the server accepted
  // it, else throws CHalyardServerConnectionError.
  CHalyardServerEndPointSession(const std::u16string& application, const std::u16string& sessionId,
                                const std::u16string& clientAddress);
  CHalyardServerEndPointSession(const CHalyardServerEndPointSession&) = delete;
  CHalyardServerEndPointSession& operator=(const CHalyardServerEndPointSession&) = delete;
  // Ends the session (MSG_END_SESSION) and closes the pipe; never throws.
  virtual ~CHalyardServerEndPointSession();

  int PipeHandle() const { return pipe_; }
  CMessageTransporter& Transporter() { return *transporter_; }
  bool IsDebugPipe() const { return debugPipe_; }

 private:
  // The pipe, or -1 with the last error; sets the debug-pipe flag.
  int ConnectEndPoint(const std::u16string& application);

  int pipe_ = -1;
  std::unique_ptr<CMessageTransporter> transporter_;
  bool debugPipe_ = false;
};
