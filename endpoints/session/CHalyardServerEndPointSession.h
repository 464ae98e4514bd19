// An endpoint's session on the server: the connection to the server's
// endpoint pipe (or to the application's debug pipe), the transporter on it
// and the opening and closing messages of the session. The ASP endpoint and
// the web-service endpoint each link the build of their own sender kind.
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

// The server's "MessageTimeout" and "TransactionTimeout" in milliseconds,
// read from the registry at each call (four bytes whatever their type; the
// default when the value or its key is missing).
DWORD GetMessageTimeout();
DWORD GetTransactionTimeout();

// The debug pipe's name for a "Debug" value: the prefix and the value in
// upper-case hexadecimal without leading zeros.
std::string DebugEndPointPipeName(DWORD debugValue);
// Opens a pipe by name, waiting for a free instance while it is busy; the
// descriptor, or -1 with the Windows error of the last failure as the
// thread's last error.
int OpenEndPointPipeByName(const char* pipeName);
// The application's debug pipe, or -1 when its "Debug" value is 0 or
// missing or the pipe cannot be opened.
int OpenDebugEndPointPipe(const std::u16string& application);

// The handler of the server's answer to MSG_OPEN_SESSION; stateless, one
// instance serves every session of the process.
class CSessionMessageHandler : public CMessageTransporter::CMessageHandler {
 public:
  // False for MSG_COMPLETE ok 1; CHalyardServerConnectionError with the
  // answer's text for a refusal; CHalyardServerInternalError for any other
  // message.
  bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) override;
};

class CHalyardServerEndPointSession {
 public:
  // Connects and opens the session; returns only once the server accepted
  // it, else throws CHalyardServerConnectionError with nothing left open.
  // Texts longer than their fields (254, 254 and 255 characters) are cut.
  CHalyardServerEndPointSession(const std::u16string& application, const std::u16string& sessionId,
                                const std::u16string& clientAddress);
  CHalyardServerEndPointSession(const CHalyardServerEndPointSession&) = delete;
  CHalyardServerEndPointSession& operator=(const CHalyardServerEndPointSession&) = delete;
  // Ends the session (MSG_END_SESSION) and closes the pipe; never throws.
  virtual ~CHalyardServerEndPointSession();

  // The connected pipe; other transporters may be built on it but never own it.
  int PipeHandle() const { return pipe_; }
  CMessageTransporter& Transporter() { return *transporter_; }
  // Set when the session went to the application's debug pipe.
  bool IsDebugPipe() const { return debugPipe_; }

  // The debug pipe when it opens, else the endpoint pipe (a failure of the
  // debug pipe is never reported); -1 with the last error. Sets the
  // debug-pipe flag.
  int ConnectEndPoint(const std::u16string& application);

 private:
  int pipe_ = -1;
  std::unique_ptr<CMessageTransporter> transporter_;
  bool debugPipe_ = false;
};
