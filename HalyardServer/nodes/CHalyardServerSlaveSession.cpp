/*
 * Relays messages between a master on a socket and a child process started for it. Run starts and
 * connects the child first, then builds the master's transporter and announces success with an ok
 * MSG_COMPLETE; the session takes place within that one Transact. HandleMasterMessage and
 * HandleChildMessage are the two directions: each answers MSG_HELLO itself and passes everything
 * else on through Forward. They share child_ and master_, which must be set before anything is
 * forwarded to that side. Failures are mostly logged and answered through Refuse, which needs
 * neither of them.
 */
#include "HalyardServer/nodes/CHalyardServerSlaveSession.h"

#include "HalyardServer/wire/ServerEventLog.h"

namespace {
// Used by Refuse in place of the configured time-outs, so that a master that does not read its
// answer holds the session up only briefly.
enum : DWORD { ANSWER_MESSAGE_MS = 1000, ANSWER_TRANSACTION_MS = 5000 };
const char16_t DOUBLE_FAULT[] =
    u"Double fault, error occurred during error handling. Please see previous error message for more information";
const char16_t SHUTTING_DOWN[] = u"The service is currently shutting down.";
}  // namespace

CHalyardServerSlaveSession::CHalyardServerSlaveSession(CHalyardApplication& application,
                                                       const CHalyardConfig& configuration)
    : application_(application), configuration_(configuration) {}

// child_ came from process_->Connect, so it is released before the process.
CHalyardServerSlaveSession::~CHalyardServerSlaveSession() {
  // The process goes first: its end is what the runtime waits for.
  child_.reset();
  process_.reset();
  master_.reset();
}

// Works on the bare socket with a transporter of its own, so it can be called before master_
// exists or after it failed. It is called from exception handlers: a failure to send is reported
// as an event and not passed on.
void CHalyardServerSlaveSession::Refuse(int socket, const std::u16string& text) {
  try {
    // Not bound to the terminate event: once it is set (the application
    // stops), this answer is what tells the master why; the message
    // time-out bounds it.
    CMessageTransporter t(socket, socket, nullptr, ANSWER_MESSAGE_MS, ANSWER_TRANSACTION_MS, nullptr);
    t.SendComplete(false, text);
  } catch (...) {
    ReportServerEvent(EVT_INTERNAL_ERROR, 2, DOUBLE_FAULT, FormatSourceLocation(__FILE_NAME__, __LINE__));
  }
}

// Returns true only with the process started and connected. On false the master has already been
// given the reason, so the caller must not answer again.
bool CHalyardServerSlaveSession::StartChild(int socket) {
  try {
    // make_unique finishes before the assignment drops the old value, so without this reset two
    // processes would exist for a moment.
    process_.reset();
    process_ = std::make_unique<CLocalProcess>(configuration_.ProgramPath, configuration_.ProgramParameters,
                                               configuration_.MessageTimeout, configuration_.TransactionTimeout,
                                               &terminate_);
    child_ = process_->Connect(&childHandler_, configuration_.MessageTimeout, configuration_.TransactionTimeout,
                               &terminate_);
    return true;
  } catch (const CHalyardServerCreateChildError& e) {
    LogServerException(e);
    Refuse(socket, u"An error occurred during child process initialization. " + e.GetText());
  } catch (const CHalyardServerConnectionError& e) {
    LogServerException(e);
    Refuse(socket, e.GetText());
  } catch (const CHalyardServerException& e) {
    LogServerException(e);
    Refuse(socket, u"An error occurred during child process initialization.");
  } catch (const CHalyardServerTerminatingException&) {
    // A shutdown is no error, so it is answered but not logged.
    Refuse(socket, SHUTTING_DOWN);
  }
  return false;
}

void CHalyardServerSlaveSession::Run(int socket) {
  // StartChild has already answered the master.
  if (!StartChild(socket)) return;
  try {
    master_ = std::make_unique<CMessageTransporter>(socket, socket, &masterHandler_, configuration_.MessageTimeout,
                                                    configuration_.TransactionTimeout, &terminate_);
    MSG_COMPLETE_T opened;
    CMessageTransporter::InitMessage(&opened, MSG_COMPLETE, false);
    opened.ok = 1;
    master_->Transact(false, nullptr, &opened);
    // Reached only when the session ended normally; after an exception master_ stays until the
    // destructor.
    master_.reset();
  } catch (const CMessageTransporter::CPipeClosedException& e) {
    // The master's end is gone, here and in the next handler, so there is nobody left to answer.
    LogServerException(e);
  } catch (const CHalyardServerEndPointTerminatedException& e) {
    LogServerException(e);
  } catch (const CHalyardServerException& e) {
    LogServerException(e);
    Refuse(socket, u"An error occurred during processing.");
  } catch (const CHalyardServerTerminatingException&) {
    Refuse(socket, SHUTTING_DOWN);
  }
}

// The result says whether the exchange goes on: false once a MSG_COMPLETE or MSG_END_SESSION has
// been forwarded.
bool CHalyardServerSlaveSession::HandleMasterMessage(const BYTE* message, CMessageTransporter& master) {
  switch (recordMessageId(message)) {
    case MSG_HELLO:
      // The blob is not used, but it has to be read, or its bytes would be taken for the next
      // message.
      if (DWORD n = recordBlobLength(message)) master.ReadBlob(n);
      master.SendComplete(true, u"Hello");
      return true;
    case MSG_COMPLETE:
    case MSG_END_SESSION:
      ForwardToChild(message, master);
      return false;
    default:
      ForwardToChild(message, master);
      return true;
  }
}

bool CHalyardServerSlaveSession::HandleChildMessage(const BYTE* message, CMessageTransporter& child) {
  switch (recordMessageId(message)) {
    case MSG_HELLO:
      if (DWORD n = recordBlobLength(message)) child.ReadBlob(n);
      child.SendComplete(true, u"Hello");
      return true;
    case MSG_COMPLETE:
    case MSG_END_SESSION:
      ForwardToMaster(message, child);
      return false;
    default:
      ForwardToMaster(message, child);
      return true;
  }
}

void CHalyardServerSlaveSession::ForwardToChild(const BYTE* message, CMessageTransporter& source) {
  if (!child_) throw CHalyardServerSessionNotAttachedException();
  try {
    Forward(message, source, *child_);
  } catch (const CMessageTransporter::CPipeClosedException&) {
    // Translated because Run takes a CPipeClosedException for the master's pipe and would end
    // without an answer.
    throw CHalyardServerChildTerminatedException();
  }
}

void CHalyardServerSlaveSession::ForwardToMaster(const BYTE* message, CMessageTransporter& source) {
  if (!master_) HALYARD_INTERNAL_ERROR(u"Attempt to forward message to unconnected master node");
  try {
    Forward(message, source, *master_);
  } catch (const CMessageTransporter::CPipeClosedException&) {
    // Tells Run that it was the master that went away, so it logs this and sends no refusal.
    throw CHalyardServerEndPointTerminatedException();
  }
}

void CHalyardServerSlaveSession::Forward(const BYTE* message, CMessageTransporter& source,
                                         CMessageTransporter& target) {
  std::vector<BYTE> blob;
  // Read in full before anything is sent, so a source that fails halfway leaves the target without
  // a partial message.
  if (DWORD length = recordBlobLength(message)) blob = source.ReadBlob(length);
  const void* data = blob.empty() ? nullptr : blob.data();
  // Only a value of exactly 1 makes this wait for the target's reply; otherwise the message is
  // sent and the call returns.
  if (recordReplyExpected(message) == 1)
    target.Transact(true, nullptr, message, data, DWORD(blob.size()));
  else
    target.SendMessage(message, data, DWORD(blob.size()));
}
