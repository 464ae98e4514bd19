/*
 * Runs one child program and talks to it over a socket, in three steps that build on each other:
 * Start fills process_, processId_ and listener_, WaitForConnection trades listener_ for session_,
 * and Handshake tries session_ with one exchange. A failure in any step leads to Terminate, which
 * copes with whichever fields are set by then. Afterwards Connect lends session_ to transporters,
 * until Terminate asks the child to end, closes the socket and kills what still runs.
 */
#include "HalyardServer/core/CLocalProcess.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "HalyardServer/core/ServerSettings.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "platform/handles/handles.h"
#include "platform/pipe/vxpipe.h"
#include "platform/process/winprocess.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
const char SESSION_PIPE_PREFIX[] = "\\\\.\\pipe\\HalyardServerSession120";
const DWORD STARTF_FORCE_OFF_FEEDBACK = 0x80;

// Reads the answer to MSG_HELLO: only MSG_COMPLETE, and ok 1 ends the wait.
class ChildConnectHandler final : public CMessageTransporter::CMessageHandler {
 public:
  bool HandleMessage(const BYTE* message, CMessageTransporter&) override {
    if (recordMessageId(message) != MSG_COMPLETE)
      HALYARD_INTERNAL_ERROR(u"Invalid Web Application Server response message");
    // False stops the transporter's wait. A refusal carries the child's own text into the
    // exception, so the caller sees the child's reason and not a general failure.
    if (recordCompleteOk(message)) return false;
    throw CHalyardServerConnectionError(recordCompleteText(message));
  }
};

// Null when the variable is unset. Start passes the same result to platPipePath and
// platPipeListen, so the stored path and the socket agree.
const char* pipeDirectory() { return std::getenv("MXPIPEDIR"); }

// Turns the fixed deadline into poll's argument: with a time-out of 5000 and 1200 ms gone it gives
// 3800. A deadline already passed gives 0, because a negative number would make poll wait without
// end; that is wanted for INFINITE only.
int remainingMs(std::chrono::steady_clock::time_point deadline, DWORD timeOut) {
  if (timeOut == INFINITE) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : int(left.count());
}
}  // namespace

std::u16string CLocalProcess::CommandLine(const std::u16string& programPath, const std::u16string& parameters) {
  // The quotes keep a path with blanks in one piece: CreateProcessA gets no separate program name
  // and takes the program from the start of this line.
  std::u16string line = u"\"" + programPath + u"\"";
  if (!parameters.empty()) line += u" " + parameters;
  return line;
}

std::string CLocalProcess::SessionPipeName(DWORD processId) {
  // The prefix has 32 characters and a DWORD at most 8 hexadecimal digits, so 41 bytes with the
  // terminator fit. Process 6699 gives a name ending in "HalyardServerSession1201A2B".
  char name[64];
  std::snprintf(name, sizeof name, "%s%X", SESSION_PIPE_PREFIX, unsigned(processId));
  return name;
}

CLocalProcess::CLocalProcess(std::u16string programPath, std::u16string programParameters, DWORD messageTimeOut,
                             DWORD transactionTimeOut, const CManualResetEvent* terminateEvent)
    : programPath_(std::move(programPath)),
      programParameters_(std::move(programParameters)),
      messageTimeOut_(messageTimeOut),
      transactionTimeOut_(transactionTimeOut),
      terminateEvent_(terminateEvent) {
  // A constructor that throws gets no destructor call, so the process, its handles and the socket
  // must be released here before the exception goes on.
  try {
    Start();
    WaitForConnection();
    Handshake();
  } catch (...) {
    Terminate();
    throw;
  }
}

CLocalProcess::~CLocalProcess() { Terminate(); }

void CLocalProcess::Start() {
  std::string commandLine = ToUtf8(CommandLine(programPath_, programParameters_));
  std::string directory = ToUtf8(GetProductBinDirectory());
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_FORCE_OFF_FEEDBACK;
  PROCESS_INFORMATION info{};
  // The service's own environment: the pipe directory and the platform's
  // settings reach the child as they are.
  if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &info))
    throw CHalyardServerCreateChildError(programPath_, GetLastError());
  // Stored before the next step that can throw, so that the constructor's Terminate finds the
  // process and its handles.
  process_ = info.hProcess;
  thread_ = info.hThread;
  processId_ = info.dwProcessId;
  threadId_ = info.dwThreadId;

  // The name needs the process id, which exists only after creation. That is why the child starts
  // suspended: it cannot look for its pipe before the socket listens.
  std::string name = SessionPipeName(processId_);
  char path[PIPE_PATH_SIZE];
  int fd = platPipePath(name.c_str(), pipeDirectory(), path, sizeof path) == 0
               ? platPipeListen(name.c_str(), pipeDirectory())
               : -1;
  if (fd < 0) {
    // The error is read before ResumeThread, which may change it; a last error of 0 is replaced so
    // that the exception carries a real code.
    DWORD error = GetLastError() ? GetLastError() : DWORD(ERROR_PATH_NOT_FOUND);
    ResumeThread(thread_);
    throw CHalyardServerConnectChildError(programPath_, error);
  }
  listener_ = CDescriptor(fd);
  listenerPath_ = path;
  ResumeThread(thread_);
}

void CLocalProcess::WaitForConnection() {
  // Fixed once, before the loop, so that an interrupted poll continues with the time left and does
  // not start the whole time-out again.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(transactionTimeOut_);
  int exited = platProcessDescriptor(process_);
  // poll skips negative descriptors, so -1 stands for an absent terminate event and the indexes
  // stay the same.
  pollfd fds[3] = {{listener_.Get(), POLLIN, 0},
                   {terminateEvent_ ? terminateEvent_->Descriptor() : -1, POLLIN, 0},
                   {exited, POLLIN, 0}};
  for (;;) {
    int rc = ::poll(fds, 3, remainingMs(deadline, transactionTimeOut_));
    if (rc < 0 && errno == EINTR) continue;
    // The order of the tests matters: termination wins over a connection, and a connection wins
    // over the child's exit. A child that connected, wrote its error and ended is therefore still
    // accepted, and Handshake can read what it left.
    if (rc > 0 && (fds[1].revents & POLLIN)) throw CHalyardServerTerminatingException();
    if (rc > 0 && fds[0].revents) {
      CDescriptor peer(platPipeAccept(listener_.Get()));
      PLAT_PIPE_PEER_T who{};
      // Any process that can reach the socket may connect, so the peer's process id is compared
      // with that of the child just started.
      if (peer.IsValid() && platPipePeer(peer.Get(), &who) == 0 && DWORD(who.pid) == processId_) {
        session_ = std::move(peer);
        break;
      }
      continue;   // not the child: closed unread
    }
    // A time-out, or the child ended without a connection waiting.
    if (rc <= 0 || fds[2].revents) throw CHalyardServerConnectionError(u"Connection time out occurred during handshake");
  }
  ::unlink(listenerPath_.c_str());
  listener_.Close();
}

void CLocalProcess::Handshake() {
  ChildConnectHandler handler;
  CMessageTransporter transporter(session_.Get(), session_.Get(), &handler, messageTimeOut_, transactionTimeOut_,
                                  terminateEvent_);
  transporter.SetPeerProcess(platProcessDescriptor(process_));
  alignas(4) BYTE hello[MESSAGE_BUFFER_SIZE];
  CMessageTransporter::InitMessage(hello, MSG_HELLO, true);
  // The inner try forgives only a pipe closed during the send, so that Transact still runs and can
  // fetch the child's last record. The outer handlers turn four kinds of failure into
  // CHalyardServerConnectionError with a text naming the stage; exceptions of other types pass
  // through unchanged.
  try {
    try {
      transporter.SendMessage(hello);
    } catch (const CMessageTransporter::CPipeClosedException&) {
      // A child that wrote its fatal error and closed: its record is still
      // to be read.
    }
    transporter.Transact(true);
  } catch (const CMessageTransporter::CMessageTimeOutException&) {
    throw CHalyardServerConnectionError(u"Message time out occurred during handshake");
  } catch (const CMessageTransporter::COutOfBandMessageException& e) {
    throw CHalyardServerConnectionError(u"Fatal error occurred during child process initialization: " + e.GetText());
  } catch (const CHalyardServerIOException& e) {
    throw CHalyardServerConnectionError(u"Communication error occurred during handshake: " + e.GetText());
  } catch (const CHalyardServerInternalError& e) {
    throw CHalyardServerConnectionError(u"Internal error occurred during handshake: " + e.GetText());
  }
}

std::unique_ptr<CMessageTransporter> CLocalProcess::Connect(CMessageTransporter::CMessageHandler* handler,
                                                            DWORD messageTimeOut, DWORD transactionTimeOut,
                                                            const CManualResetEvent* terminateEvent) {
  // No new connection is made: the transporter works on session_, which stays owned by this
  // object, so it is of no use after EndGracefully. The time-outs and the event are the caller's,
  // not those kept from the constructor.
  auto transporter = std::make_unique<CMessageTransporter>(session_.Get(), session_.Get(), handler, messageTimeOut,
                                                           transactionTimeOut, terminateEvent);
  transporter->SetPeerProcess(platProcessDescriptor(process_));
  return transporter;
}

void CLocalProcess::EndGracefully() {
  // Without an accepted connection there is nobody to send to, and the wait for a voluntary end is
  // skipped too.
  if (process_ && session_.IsValid()) {
    try {
      CMessageTransporter transporter(session_.Get(), session_.Get(), nullptr, messageTimeOut_, transactionTimeOut_,
                                      terminateEvent_);
      alignas(4) BYTE end[MESSAGE_BUFFER_SIZE];
      CMessageTransporter::InitMessage(end, MSG_END_SESSION, false);
      transporter.SendMessage(end);
      // Exceptions from this block are dropped because the destructor comes through here, and the
      // socket must be closed whatever happened to the message.
      WaitForSingleObject(process_, GetGracefulTerminateTimeout());
    } catch (...) {
    }
  }
  if (session_.IsValid()) {
    ::shutdown(session_.Get(), SHUT_RDWR);
    session_.Close();
  }
  // Still open only when the start failed between listening and accepting; on success
  // WaitForConnection has already removed the path.
  if (listener_.IsValid()) {
    ::unlink(listenerPath_.c_str());
    listener_.Close();
  }
}

void CLocalProcess::Terminate() {
  EndGracefully();
  // A wait of 0 only asks for the state: WAIT_TIMEOUT means that the child outlived the graceful
  // end, or that there was no connection to ask it over.
  if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
    ReportServerEvent(EVT_CHILD_NOT_RESPONDING, 1, programPath_);
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 1000);   // collect its end when it comes at once
  }
  if (thread_) CloseHandle(thread_);
  if (process_) CloseHandle(process_);
  // Cleared so that the destructor, running after an explicit Terminate, neither waits on nor
  // closes the old handles again.
  thread_ = 0;
  process_ = 0;
}
