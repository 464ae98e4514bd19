/*
 * Moves fixed-size records, blobs and text lines over stream sockets. Sends and receives go
 * through WriteBytes and ReadBytes, which try the socket first and call Wait only when it would
 * block; Wait turns time-outs, the terminate event and a dead peer into exceptions. ReadMessage
 * builds on these to read a header, derive the record's size from its id and fetch the rest.
 * Transact sends an optional request and feeds incoming records to the handler, which may call
 * back into the same transporter. Blobs are never read by ReadMessage, so whoever handles a record
 * must fetch its blob.
 */
#include "HalyardServer/wire/CMessageTransporter.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
using Clock = std::chrono::steady_clock;

const char16_t PIPE_CLOSED_TEXT[] = u"Remote end of the connection has been closed.\n";
const DWORD READ_LINE_MAX = 1024;

// Milliseconds left before `deadline` as a poll time-out (-1: none).
int pollTimeout(DWORD timeOut, Clock::time_point deadline) {
  if (timeOut == INFINITE) return -1;
  // A deadline already passed gives a negative count; the clamp makes it 0, because poll takes a
  // negative time-out as waiting forever.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return int(std::clamp<long long>(left, 0, INT_MAX));
}

Clock::time_point deadlineAfter(DWORD timeOut) {
  return timeOut == INFINITE ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeOut);
}

// The other end is gone: a write hit a closed or reset stream.
bool isClosedError(int err) { return err == EPIPE || err == ECONNRESET || err == ENOTCONN; }
}  // namespace

CMessageTransporter::CMessageHandler::~CMessageHandler() = default;

CMessageTransporter::CMessageTimeOutException::CMessageTimeOutException()
    : CHalyardServerSessionException(EVT_MESSAGE_TIMEOUT) {}

CMessageTransporter::CTransactionTimeOutException::CTransactionTimeOutException()
    : CHalyardServerSessionException(EVT_TRANSACTION_TIMEOUT) {}

CMessageTransporter::COutOfBandMessageException::COutOfBandMessageException(std::u16string text)
    : CHalyardServerSessionException(EVT_CHILD_SESSION_ERROR, std::move(text)) {}

// Carries the same event id as CHalyardServerIOException but does not derive from it, so a catch
// of that type misses a closed pipe.
CMessageTransporter::CPipeClosedException::CPipeClosedException()
    : CHalyardServerSessionException(EVT_COMMUNICATION_ERROR, PIPE_CLOSED_TEXT) {}

CMessageTransporter::CMessageTransporter(int messageHandle, int blobHandle, CMessageHandler* handler,
                                         DWORD messageTimeOut, DWORD transactionTimeOut,
                                         const CManualResetEvent* terminateEvent)
    : messageHandle_(messageHandle),
      blobHandle_(blobHandle),
      handler_(handler),
      messageTimeOut_(messageTimeOut),
      transactionTimeOut_(transactionTimeOut),
      terminateEvent_(terminateEvent) {}

DWORD CMessageTransporter::MessageSize(DWORD id) {
  DWORD size = messageRecordSize(id);
  // A size of 0 is the table's answer for an unknown id.
  if (!size) HALYARD_INTERNAL_ERROR(u"invalid message ID");
  return size;
}

void CMessageTransporter::InitMessage(void* record, DWORD id, bool replyExpected, const std::u16string& objectName) {
  // MessageSize throws for an unknown id before the record is touched.
  std::memset(record, 0, MessageSize(id));
  MESSAGE_HEADER header{};
  header.replyExpected = replyExpected ? 1 : 0;
  header.senderKind = SENDER_KIND;
  // Leaving the last character of the zeroed name field unused keeps the name NUL-terminated.
  size_t n = std::min<size_t>(objectName.size(), MESSAGE_OBJECT_NAME_CHARS - 1);
  std::copy_n(objectName.data(), n, header.objectName);
  header.messageId = id;
  std::memcpy(record, &header, sizeof header);
}

void CMessageTransporter::Wait(int handle, short events, DWORD timeOut, bool watchTerminate) {
  Clock::time_point deadline = deadlineAfter(timeOut);
  bool terminate = watchTerminate && terminateEvent_;
  // poll skips negative descriptors, so a missing terminate event or peer process needs no
  // separate case.
  pollfd fds[3] = {{handle, events, 0},
                   {terminate ? terminateEvent_->Descriptor() : -1, POLLIN, 0},
                   {processFd_, POLLIN, 0}};
  for (;;) {
    // The time-out is worked out anew each round, so interrupted polls do not lengthen the wait.
    int rc = ::poll(fds, 3, pollTimeout(timeOut, deadline));
    if (rc < 0) {
      if (errno == EINTR) continue;
      throw CHalyardServerIOException(platWinErrorFromErrno(errno));
    }
    // A time-out or the terminate event gives the stream up where it stands.
    if (terminate && (fds[1].revents & POLLIN)) throw CHalyardServerTerminatingException();
    if (rc == 0) throw CMessageTimeOutException();
    // Tested before the peer's process, so data left behind by an ended peer is still read.
    // Hang-ups and errors also return here; the caller's next send or recv reports them.
    if (fds[0].revents) return;
    // The peer's process ended and left nothing more in the stream.
    if (fds[2].revents) throw CPipeClosedException();
  }
}

void CMessageTransporter::WriteBytes(int handle, const void* bytes, DWORD count, DWORD timeOut,
                                     bool ignoreTerminate) {
  bool watchTerminate = terminateEvent_ && !ignoreTerminate;
  // Checked up front because a socket with room would never reach Wait, and the event would go
  // unnoticed.
  if (watchTerminate && terminateEvent_->IsSet()) throw CHalyardServerTerminatingException();
  // One write: the whole record within the time-out.
  Clock::time_point deadline = deadlineAfter(timeOut);
  const BYTE* p = static_cast<const BYTE*>(bytes);
  while (count) {
    // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE. MSG_DONTWAIT returns
    // EAGAIN on a full socket, so that the waiting happens in Wait, where the terminate event is
    // watched.
    ssize_t n = ::send(handle, p, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      p += n;
      count -= DWORD(n);
      continue;
    }
    int err = n < 0 ? errno : EPIPE;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      // Only the remaining time is passed on: with a time-out of 5000 ms and 2000 already spent,
      // this wait gets at most 3000.
      DWORD left = timeOut == INFINITE ? INFINITE : DWORD(pollTimeout(timeOut, deadline));
      Wait(handle, POLLOUT, left, watchTerminate);
      continue;
    }
    if (isClosedError(err)) throw CPipeClosedException();
    throw CHalyardServerIOException(platWinErrorFromErrno(err));
  }
}

DWORD CMessageTransporter::ReadBytes(int handle, void* buffer, DWORD count, DWORD timeOut) {
  // Must come before recv, whose result of 0 is taken below as the end of the stream.
  if (!count) return 0;
  if (terminateEvent_ && terminateEvent_->IsSet()) throw CHalyardServerTerminatingException();
  Clock::time_point deadline = deadlineAfter(timeOut);
  for (;;) {
    ssize_t n = ::recv(handle, buffer, count, MSG_DONTWAIT);
    if (n > 0) return DWORD(n);
    if (n == 0) throw CPipeClosedException();
    int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      DWORD left = timeOut == INFINITE ? INFINITE : DWORD(pollTimeout(timeOut, deadline));
      Wait(handle, POLLIN, left, true);
      continue;
    }
    if (err == ECONNRESET) throw CPipeClosedException();
    throw CHalyardServerIOException(platWinErrorFromErrno(err));
  }
}

// Each piece gets the full time-out afresh, so a record arriving in four pieces may take nearly
// four time-outs in all.
void CMessageTransporter::ReadFully(int handle, BYTE* buffer, DWORD count, DWORD timeOut) {
  while (count) {
    DWORD n = ReadBytes(handle, buffer, count, timeOut);
    buffer += n;
    count -= n;
  }
}

void CMessageTransporter::SendMessage(const void* record, const void* blob, DWORD blobLength) {
  const BYTE* bytes = static_cast<const BYTE*>(record);
  DWORD id = recordMessageId(bytes);
  // The record goes out as it stands: the caller must have set its blob length, since InitMessage
  // leaves it 0 and blobLength is not copied into it.
  WriteBytes(messageHandle_, bytes, MessageSize(id), messageTimeOut_, id == MSG_END_SESSION);
  if (blob && blobLength) WriteBytes(blobHandle_, blob, blobLength, messageTimeOut_, false);
}

void CMessageTransporter::ReadMessage(BYTE* buffer, DWORD timeOut) {
  // The first two bytes decide between an ordinary header and an out-of-band text, so no more may
  // be read before the test.
  ReadFully(messageHandle_, buffer, 2, timeOut);
  if (buffer[0] == (OUT_OF_BAND_MARKER & 0xFF) && buffer[1] == (OUT_OF_BAND_MARKER >> 8)) {
    DWORD n = 2;
    while (buffer[n - 1] != 0 && n < MESSAGE_BUFFER_SIZE) n += ReadBytes(messageHandle_, buffer + n, 1, timeOut);
    const char* text = reinterpret_cast<const char*>(buffer + 2);
    int length = int(n - 2);
    std::u16string wide(size_t(length), u'\0');
    // The length includes the received NUL, and the last resize cuts the text there. A failed
    // conversion leaves an empty text.
    int converted = length ? MultiByteToWideChar(CP_WESTERN_ANSI, 0, text, length, wide.data(), length) : 0;
    wide.resize(size_t(std::max(converted, 0)));
    wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
    throw COutOfBandMessageException(std::move(wide));
  }
  ReadFully(messageHandle_, buffer + 2, MESSAGE_HEADER_SIZE - 2, timeOut);
  // The size comes from the id and not from the sender; an unknown id throws with only the header
  // consumed.
  DWORD size = MessageSize(recordMessageId(buffer));
  ReadFully(messageHandle_, buffer + MESSAGE_HEADER_SIZE, size - MESSAGE_HEADER_SIZE, timeOut);
  DWORD blobLength = recordBlobLength(buffer);
  if (blobLength > MESSAGE_MAX_BLOB_LENGTH) {
    std::string text = "malformed message: blob of " + std::to_string(blobLength) + " bytes for message " +
                       std::to_string(recordMessageId(buffer)) + ", at most " +
                       std::to_string(MESSAGE_MAX_BLOB_LENGTH) + " allowed";
    throw CHalyardServerIOException(std::u16string(text.begin(), text.end()));
  }
}

void CMessageTransporter::ReadBlob(void* buffer, DWORD length) {
  ReadFully(blobHandle_, static_cast<BYTE*>(buffer), length, messageTimeOut_);
}

std::vector<BYTE> CMessageTransporter::ReadBlob(DWORD length) {
  if (length > MESSAGE_MAX_BLOB_LENGTH) {
    std::string text = "malformed blob message, " + std::to_string(length) + " bytes exceed the limit of " +
                       std::to_string(MESSAGE_MAX_BLOB_LENGTH);
    throw CHalyardServerIOException(std::u16string(text.begin(), text.end()));
  }
  std::vector<BYTE> blob(length);
  ReadBlob(blob.data(), length);
  return blob;
}

void CMessageTransporter::Transact(bool useTransactionTimeOut, BYTE* lastMessage, const void* message,
                                   const void* blob, DWORD blobLength) {
  // Checked before sending, so a missing handler leaves the stream untouched.
  if (!handler_) HALYARD_INTERNAL_ERROR(u"no message handler");
  if (message) SendMessage(message, blob, blobLength);
  // Each nesting level reads into its own buffer on its own stack frame.
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  bool more = true;
  while (more) {
    // Cleared for every record, so the bytes behind a short one are zero and not the remains of a
    // longer predecessor.
    std::memset(buffer, 0, sizeof buffer);
    // Without the transaction time-out this waits indefinitely; the terminate event, a closed
    // stream or the peer's end still break it off.
    ReadMessage(buffer, useTransactionTimeOut ? transactionTimeOut_ : INFINITE);
    more = handler_->HandleMessage(buffer, *this);
  }
  if (lastMessage) std::memcpy(lastMessage, buffer, sizeof buffer);
}

void CMessageTransporter::SendComplete(bool ok, const std::u16string& text) {
  MSG_COMPLETE_T record;
  InitMessage(&record, MSG_COMPLETE, false);
  record.ok = ok ? 1 : 0;
  // The cut leaves the last character zero from InitMessage, so the text stays terminated.
  std::copy_n(text.data(), std::min<size_t>(text.size(), MESSAGE_COMPLETE_TEXT_CHARS - 1), record.text);
  WriteBytes(messageHandle_, &record, sizeof record, messageTimeOut_, false);
}

void CMessageTransporter::SendOutOfBandMessage(const std::string& text) {
  // Low byte first, the order in which ReadMessage compares the marker.
  const BYTE marker[2] = {OUT_OF_BAND_MARKER & 0xFF, OUT_OF_BAND_MARKER >> 8};
  WriteBytes(messageHandle_, marker, 2, messageTimeOut_, false);
  // The extra byte is the NUL that ends the receiver's loop.
  WriteBytes(messageHandle_, text.c_str(), DWORD(text.size() + 1), messageTimeOut_, false);
}

std::string CMessageTransporter::ReadLine() {
  std::string line;
  while (line.size() < READ_LINE_MAX) {
    char c;
    // One byte at a time, so that whatever follows the LF stays in the stream for the next read.
    // The time-out applies to each byte, not to the line.
    ReadBytes(messageHandle_, &c, 1, transactionTimeOut_);
    if (c == '\n') break;
    if (c != '\r') line.push_back(c);
  }
  return line;
}

void CMessageTransporter::WriteLine(const std::string& text) {
  WriteBytes(messageHandle_, text.data(), DWORD(text.size()), messageTimeOut_, false);
  WriteBytes(messageHandle_, "\r\n", 2, messageTimeOut_, false);
}
