// A runtime process of a web application on this machine. The constructor
// starts the program suspended, makes its session pipe, lets it run, waits
// for its connection and greets it (MSG_HELLO); it returns only with a
// process that answered, and otherwise ends the process and rethrows.
//
// The session pipe is the socket "HalyardServerSession120" + the process id
// in upper-case hexadecimal, in the pipe directory (MXPIPEDIR). It takes one
// connection: the first whose peer is the child itself; any other peer is
// closed unread, and once connected the socket's name is removed. Every wait
// also watches the child's exit, so a child that dies is noticed at once.
#pragma once
#include <string>

#include "HalyardServer/core/CProcess.h"
#include "HalyardServer/wire/CDescriptor.h"

class CLocalProcess : public CProcess {
 public:
  // Throws CHalyardServerCreateChildError, CHalyardServerConnectChildError,
  // CHalyardServerConnectionError, CMessageTransporter::CPipeClosedException
  // or CHalyardServerTerminatingException (the terminate event, when given).
  CLocalProcess(std::u16string programPath, std::u16string programParameters, DWORD messageTimeOut,
                DWORD transactionTimeOut, const CManualResetEvent* terminateEvent);
  ~CLocalProcess() override;

  std::unique_ptr<CMessageTransporter> Connect(CMessageTransporter::CMessageHandler* handler, DWORD messageTimeOut,
                                               DWORD transactionTimeOut,
                                               const CManualResetEvent* terminateEvent) override;

  // Sends MSG_END_SESSION, waits up to GracefulTerminate for the exit and
  // closes the session pipe; never throws.
  void EndGracefully();
  // EndGracefully, then kills a process that still runs (event 0x800000C9
  // with the program path) and closes its handles; may run again.
  void Terminate();

  // The event that its later waits watch (null: none).
  void SetTerminateEvent(const CManualResetEvent* terminateEvent) { terminateEvent_ = terminateEvent; }

  DWORD GetProcessId() const { return processId_; }
  const std::u16string& GetProgramPath() const { return programPath_; }

  // The command line: the quoted path, and a blank and the parameters when
  // there are any.
  static std::u16string CommandLine(const std::u16string& programPath, const std::u16string& parameters);
  // The session pipe's name for a process id.
  static std::string SessionPipeName(DWORD processId);

 private:
  void Start();
  void WaitForConnection();
  void Handshake();

  std::u16string programPath_;
  std::u16string programParameters_;
  DWORD messageTimeOut_;
  DWORD transactionTimeOut_;
  const CManualResetEvent* terminateEvent_;
  HANDLE process_ = 0;
  HANDLE thread_ = 0;
  DWORD processId_ = 0;
  DWORD threadId_ = 0;
  CDescriptor listener_;       // the session pipe until its connection
  std::string listenerPath_;
  CDescriptor session_;        // the connection
};
