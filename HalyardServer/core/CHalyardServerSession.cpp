/*
 * Relays one endpoint's messages to a runtime process and back, on the thread that calls Run. Open
 * gives an unpooled session its process; a pooled one borrows its process in Attach and returns it
 * in Detach. Run sends the opening answer and stays in one outer transaction, whose handler gets
 * the endpoint's messages until one ends the session. A message that wants a reply opens a nested
 * transaction on the other side. While process_ is set, pooled_ tells whether it came from the
 * pool, which decides how it is let go.
 */
#include "HalyardServer/core/CHalyardServerSession.h"

#include <exception>

#include "HalyardServer/core/CHalyardApplication.h"
#include "HalyardServer/core/ProcessFactory.h"
#include "HalyardServer/core/ServerSettings.h"
#include "HalyardServer/eventlog/CHalyardEventLog.h"
#include "HalyardServer/pool/CProcessPool.h"
#include "HalyardServer/wire/ServerEventLog.h"

namespace {
const char16_t PROCESSING_ERROR[] = u"An error occurred during processing.";
const char16_t SHUTTING_DOWN[] = u"The service is currently shutting down.";
const char16_t INITIALIZATION_ERROR[] = u"An error occurred during child process initialization.";
enum : DWORD { ERROR_ANSWER_MESSAGE_TIMEOUT = 1000, ERROR_ANSWER_TRANSACTION_TIMEOUT = 5000 };
enum : size_t { LOG_EVENT_TYPE_AT = 112, LOG_EVENT_TEXT_AT = 116, LOG_EVENT_TEXT_CHARS = 256 };

// A failure from outside the server family, as the internal error it is.
CHalyardServerInternalError InternalError(const std::exception& e) {
  return CHalyardServerInternalError(FromUtf8(e.what()), FormatSourceLocation(__FILE_NAME__, __LINE__));
}

// Little-endian. The top byte is made unsigned before the shift, since a value from 0x80 up
// shifted by 24 does not fit an int; FF FF FF FF gives 0xFFFFFFFF and so -1.
int32_t readI32(const BYTE* p) { return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
}  // namespace

// RunSession calls this under the application's lock, so it must not use application methods that
// take it. The configuration is a copy that a refresh does not touch; pooled_ is kept apart from
// it because Attach may clear it.
CHalyardServerSession::CHalyardServerSession(CHalyardApplication& application, const CHalyardConfig& configuration,
                                             std::u16string sessionId, std::u16string clientAddress)
    : application_(application),
      configuration_(configuration),
      pooled_(configuration.UseConnectorPool),
      sessionId_(std::move(sessionId)),
      clientAddress_(std::move(clientAddress)),
      startTime_(ServerTimeNow()),
      lastAccess_(startTime_),
      endPointHandler_(*this, &CHalyardServerSession::HandleEndPointMessage),
      childHandler_(*this, &CHalyardServerSession::HandleChildMessage) {}

// Deals with a process that is still attached, as after a normal end; after a failed relay
// DropProcess has already cleared process_. The transporter goes before a pooled process is
// released, for another session may then borrow that process.
CHalyardServerSession::~CHalyardServerSession() {
  CProcess* attached = process_.get();
  if (attached && pooled_) {
    child_.reset();
    application_.GetPool().Release(process_.release(), false);
  } else if (attached) {
    application_.RemoveProcess(attached);
  }
  endPoint_.reset();
  child_.reset();
  process_.reset();   // ends the runtime process
}

void CHalyardServerSession::LogSessionException(const CHalyardServerException& e) {
  if (auto* s = dynamic_cast<const CHalyardServerSessionException*>(&e)) {
    CHalyardServerSessionException copy(*s);
    copy.SetSession(configuration_.Name, sessionId_, clientAddress_);
    LogServerException(copy);
    return;
  }
  LogServerException(e);
}

// Uses a transporter of its own, so it also works from Open, before endPoint_ exists. Failures are
// swallowed: the endpoint may be gone, and the callers are already handling another error.
void CHalyardServerSession::ErrorAnswer(int endpointPipe, const std::u16string& text) {
  // Without the terminate event: the answer of a stopped session is the
  // shutdown text, and the message time-out bounds the write.
  try {
    CMessageTransporter answer(endpointPipe, endpointPipe, &endPointHandler_, ERROR_ANSWER_MESSAGE_TIMEOUT,
                               ERROR_ANSWER_TRANSACTION_TIMEOUT, nullptr);
    answer.SendComplete(false, text);
  } catch (...) {
  }
}

std::unique_ptr<CProcess> CHalyardServerSession::CreateOwnProcess() {
  std::unique_ptr<CProcess> process = CreateRuntimeProcess(configuration_, &terminate_, nullptr, &application_.GetRotation());
  application_.AddProcess(process.get());
  return process;
}

void CHalyardServerSession::AttachOwnProcess() {
  child_.reset();
  if (process_) application_.RemoveProcess(process_.get());
  process_ = CreateOwnProcess();
  // If Connect throws, process_ stays set without child_; Attach tests both, and the destructor
  // lets the process go.
  child_ = process_->Connect(&childHandler_, configuration_.MessageTimeout, configuration_.TransactionTimeout,
                             &terminate_);
}

bool CHalyardServerSession::Open(int endpointPipe) {
  // A pooled session takes no process until MSG_ATTACH_SESSION arrives.
  if (pooled_) return true;
  try {
    AttachOwnProcess();
    return true;
  } catch (const CHalyardServerCreateChildError& e) {
    LogSessionException(e);
    ErrorAnswer(endpointPipe, std::u16string(INITIALIZATION_ERROR) + u" " + e.GetText());
  } catch (const CHalyardServerConnectionError& e) {
    LogSessionException(e);
    ErrorAnswer(endpointPipe, e.GetText());
  } catch (const CHalyardServerException& e) {
    LogSessionException(e);
    ErrorAnswer(endpointPipe, INITIALIZATION_ERROR);
  } catch (const CHalyardServerTerminatingException&) {
    ErrorAnswer(endpointPipe, SHUTTING_DOWN);
  } catch (const std::exception& e) {
    LogServerException(InternalError(e));
    ErrorAnswer(endpointPipe, INITIALIZATION_ERROR);
  }
  return false;
}

void CHalyardServerSession::Run(int endpointPipe) {
  if (!Open(endpointPipe)) return;
  bool failed = true;
  try {
    endPoint_ = std::make_unique<CMessageTransporter>(endpointPipe, endpointPipe, &endPointHandler_,
                                                      configuration_.MessageTimeout,
                                                      configuration_.TransactionTimeout, &terminate_);
    alignas(4) BYTE opened[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(opened, MSG_COMPLETE, false);
    opened[MESSAGE_HEADER_SIZE] = 1;   // ok
    // Sends the opening answer and then serves the whole session: it returns once
    // HandleEndPointMessage returns false, for instance on MSG_END_SESSION.
    endPoint_->Transact(false, nullptr, opened);
    failed = false;
  } catch (const CMessageTransporter::CPipeClosedException& e) {
    LogSessionException(e);
  } catch (const CHalyardServerEndPointTerminatedException& e) {
    LogSessionException(e);
  } catch (const CMessageTransporter::COutOfBandMessageException& e) {
    LogSessionException(e);
    ErrorAnswer(endpointPipe, e.GetText());
  } catch (const CHalyardServerException& e) {
    LogSessionException(e);
    ErrorAnswer(endpointPipe, PROCESSING_ERROR);
  } catch (const CHalyardServerTerminatingException&) {
    ErrorAnswer(endpointPipe, SHUTTING_DOWN);
  } catch (const std::exception& e) {
    // Out of memory, say: the session ends like any failed one, and its
    // application takes it out of its table.
    LogServerException(InternalError(e));
    ErrorAnswer(endpointPipe, PROCESSING_ERROR);
  }
  endPoint_.reset();
  // After a normal end the process is left to the destructor, which may return it for reuse; after
  // a failure it may be in the middle of a transaction, so it is discarded.
  if (failed) DropProcess();
}

void CHalyardServerSession::DropProcess() {
  if (!process_) return;
  child_.reset();
  if (pooled_) {
    application_.GetPool().Release(process_.release(), true);
  } else {
    application_.RemoveProcess(process_.get());
    process_.reset();
  }
}

bool CHalyardServerSession::HandleEndPointMessage(const BYTE* message, CMessageTransporter& transporter) {
  CountMessage(SIDE_ENDPOINT);
  switch (recordMessageId(message)) {
    case MSG_END_SESSION:
      return false;
    case MSG_ATTACH_SESSION:
      Attach(message, transporter);
      return true;
    case MSG_DETACH_SESSION:
      Detach(message, transporter);
      return true;
    default:
      return Relay(SIDE_ENDPOINT, message, transporter);
  }
}

bool CHalyardServerSession::HandleChildMessage(const BYTE* message, CMessageTransporter& transporter) {
  CountMessage(SIDE_CHILD);
  switch (recordMessageId(message)) {
    case MSG_END_SESSION:
      // The runtime ends its session while the endpoint waits for an answer:
      // the endpoint is told at once and the session ends.
      throw CHalyardServerChildTerminatedException();
    case MSG_LOG_EVENT: {
      // The blob is read even though it is not logged, so that the next read starts at a new
      // record.
      if (DWORD n = recordBlobLength(message)) transporter.ReadBlob(n);
      if (CHalyardEventLog* log = application_.GetEventLog())
        log->Write(DWORD(readI32(message + LOG_EVENT_TYPE_AT)), sessionId_, clientAddress_,
                   recordTextField(message, LOG_EVENT_TEXT_AT, LOG_EVENT_TEXT_CHARS));
      return true;
    }
    default:
      return Relay(SIDE_CHILD, message, transporter);
  }
}

void CHalyardServerSession::CountMessage(SIDE_T from) {
  uint32_t now = ServerTimeNow();
  (from == SIDE_ENDPOINT ? endPointMessages_ : childMessages_)++;
  lastAccess_ = now;
  // A pooled session that is not attached has no process, so its messages count for the session
  // and the application alone.
  if (process_) {
    (from == SIDE_ENDPOINT ? process_->serverMessages : process_->clientMessages)++;
    process_->lastAccessTime = now;
  }
  if (from == SIDE_ENDPOINT)
    application_.CountEndPointMessage();
  else
    application_.CountChildMessage();
}

// Example of the nesting: the endpoint sends a request that wants a reply, and Forward opens a
// transaction on child_. The child asks something back, which opens a second one on endPoint_. The
// endpoint's MSG_COMPLETE is passed to the child and returns false, closing the inner transaction;
// the child's own MSG_COMPLETE then goes to the endpoint and closes the outer one, and Run's
// transaction waits for the next message.
bool CHalyardServerSession::Relay(SIDE_T from, const BYTE* message, CMessageTransporter& source) {
  switch (recordMessageId(message)) {
    case MSG_COMPLETE:
      ForwardFrom(from, message, source);
      return false;
    case MSG_HELLO:
      // The sender gets its answer from here, so a greeting works without an attached process.
      if (DWORD n = recordBlobLength(message)) source.ReadBlob(n);
      source.SendComplete(true, u"Hello");
      return true;
    default:
      ForwardFrom(from, message, source);
      return true;
  }
}

std::vector<BYTE> CHalyardServerSession::ReadBlobOf(const BYTE* message, CMessageTransporter& source) {
  DWORD length = recordBlobLength(message);
  return length ? source.ReadBlob(length) : std::vector<BYTE>();
}

void CHalyardServerSession::Forward(const BYTE* message, const std::vector<BYTE>& blob, CMessageTransporter& target) {
  const void* data = blob.empty() ? nullptr : blob.data();
  if (recordReplyExpected(message) == 1)
    target.Transact(true, nullptr, message, data, DWORD(blob.size()));
  else
    target.SendMessage(message, data, DWORD(blob.size()));
}

// The blob is read before the record goes on: a side that closes in the
// middle of its own blob is the side that ended.
void CHalyardServerSession::ForwardFrom(SIDE_T from, const BYTE* message, CMessageTransporter& source) {
  // Reached when a pooled session sends before attaching or after detaching.
  if (from == SIDE_ENDPOINT && !child_) throw CHalyardServerSessionNotAttachedException();
  if (from == SIDE_CHILD && !endPoint_) HALYARD_INTERNAL_ERROR(u"Attempt to forward message to unconnected endpoint");
  // A pipe that closes is reported as the end of the side it belongs to.
  auto ended = [](SIDE_T side) {
    if (side == SIDE_ENDPOINT) throw CHalyardServerEndPointTerminatedException();
    throw CHalyardServerChildTerminatedException();
  };
  SIDE_T to = from == SIDE_ENDPOINT ? SIDE_CHILD : SIDE_ENDPOINT;
  std::vector<BYTE> blob;
  try {
    blob = ReadBlobOf(message, source);
  } catch (const CMessageTransporter::CPipeClosedException&) {
    // The lambda throws for either side, so Forward is not reached with a blob that was cut off.
    ended(from);
  }
  try {
    Forward(message, blob, to == SIDE_CHILD ? *child_ : *endPoint_);
  } catch (const CMessageTransporter::CPipeClosedException&) {
    ended(to);
  }
}

void CHalyardServerSession::Attach(const BYTE* message, CMessageTransporter& endpoint) {
  // Drained now unless the attach may still be forwarded, because ForwardFrom reads the blob
  // itself.
  if (DWORD n = recordBlobLength(message); n && !(pooled_ && !process_)) endpoint.ReadBlob(n);
  if (pooled_ && !process_) {
    try {
      CProcessPool& pool = application_.GetPool();
      CProcess* borrowed = pool.Get();
      try {
        child_ = borrowed->Connect(&childHandler_, configuration_.MessageTimeout, configuration_.TransactionTimeout,
                                   &terminate_);
      } catch (...) {
        // Until it is connected the process is held by a bare pointer, so it must be handed back
        // here, to be discarded; process_ takes it over afterwards.
        pool.Release(borrowed, true);
        throw;
      }
      process_.reset(borrowed);
    } catch (const CProcessPool::CNotPooledException&) {
      // Cleared before the session starts a process of its own, so that the destructor and
      // DropProcess do not hand that process to the pool.
      pooled_ = false;
      try {
        AttachOwnProcess();
      } catch (const CHalyardServerException& e) {
        LogServerException(e);
      } catch (const CHalyardServerTerminatingException&) {
      }
    } catch (const CHalyardServerException& e) {
      LogServerException(e);
    }
    if (process_ && child_) {
      ForwardFrom(SIDE_ENDPOINT, message, endpoint);
    } else {
      // The refusal does not end the session: when the borrowing failed, pooled_ and process_ are
      // unchanged, and a later attach tries again.
      if (DWORD n = recordBlobLength(message)) endpoint.ReadBlob(n);
      endpoint.SendComplete(false);
    }
    return;
  }
  endpoint.SendComplete(true);
}

void CHalyardServerSession::Detach(const BYTE* message, CMessageTransporter& endpoint) {
  if (pooled_ && process_) {
    // The runtime gets the detach while still connected; if this throws, process_ stays set and
    // Run discards the process.
    ForwardFrom(SIDE_ENDPOINT, message, endpoint);
    child_.reset();
    application_.GetPool().Release(process_.release(), false);
    return;
  }
  // Without a borrowed process the detach is answered here; a process of the session's own stays
  // attached until the session ends.
  if (DWORD n = recordBlobLength(message)) endpoint.ReadBlob(n);
  endpoint.SendComplete(true);
}
