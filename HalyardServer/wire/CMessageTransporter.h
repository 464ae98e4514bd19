// One message channel over a stream socket (a named pipe of the server
// family or a TCP connection between server machines). Records are written
// with one send loop of their exact size; reads ask for the rest of a record
// and loop on short reads. Every wait is one poll on the stream and, when
// the transporter has one, the terminate event, bounded by the time-out.
// After any failure the position in the stream is undefined and the owner
// gives the connection up; a transporter never retries.
//
// The transporter owns neither descriptor nor the handler nor the terminate
// event. It is used by one thread at a time.
#pragma once
#include <string>
#include <vector>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "HalyardServer/wire/CManualResetEvent.h"
#include "HalyardServer/wire/MessageProtocol.h"

class CMessageTransporter {
 public:
  // Receives the messages that Transact reads.
  class CMessageHandler {
   public:
    virtual ~CMessageHandler();
    // `message` is the received record in a buffer of MESSAGE_BUFFER_SIZE
    // bytes; true reads on, false ends the Transact call.
    virtual bool HandleMessage(const BYTE* message, CMessageTransporter& transporter) = 0;
  };

  // A wait of a single read or write passed its time-out.
  class CMessageTimeOutException : public CHalyardServerSessionException {
   public:
    CMessageTimeOutException();
  };
  // Named by the handlers of a whole transaction; the transport reports
  // every time-out as CMessageTimeOutException and never throws this.
  class CTransactionTimeOutException : public CHalyardServerSessionException {
   public:
    CTransactionTimeOutException();
  };
  // A runtime process wrote its fatal error in place of a message.
  class COutOfBandMessageException : public CHalyardServerSessionException {
   public:
    explicit COutOfBandMessageException(std::u16string text);
  };
  // The other end closed the stream.
  class CPipeClosedException : public CHalyardServerSessionException {
   public:
    CPipeClosedException();
  };

  // The sender kind this build stamps into every header.
  static const WORD SENDER_KIND;

  // Time-outs in milliseconds, INFINITE for none. The message time-out bounds
  // each write and each read of a blob; the transaction time-out each read
  // while Transact waits (when asked for) and each byte of ReadLine.
  CMessageTransporter(int messageHandle, int blobHandle, CMessageHandler* handler, DWORD messageTimeOut,
                      DWORD transactionTimeOut, const CManualResetEvent* terminateEvent);
  CMessageTransporter(const CMessageTransporter&) = delete;
  CMessageTransporter& operator=(const CMessageTransporter&) = delete;

  int GetMessageHandle() const { return messageHandle_; }
  void SetHandler(CMessageHandler* handler) { handler_ = handler; }
  // A descriptor that polls readable once the peer's process has ended (or
  // -1 for none): a wait that finds it so while the stream has nothing to
  // give throws CPipeClosedException at once.
  void SetPeerProcess(int processDescriptor) { processFd_ = processDescriptor; }

  // Zero-fills MessageSize(id) bytes of `record` and sets the header: the
  // reply flag, this build's sender kind, the object name (cut to 49
  // characters) and the id; the blob length stays 0.
  static void InitMessage(void* record, DWORD id, bool replyExpected, const std::u16string& objectName = {});
  // The record size of an id; CHalyardServerInternalError "invalid message
  // ID" for an id that is not in the table.
  static DWORD MessageSize(DWORD id);

  // Writes the record, then the blob when both blob and length are given.
  // MSG_END_SESSION is written even while the terminate event is set.
  void SendMessage(const void* record, const void* blob = nullptr, DWORD blobLength = 0);
  // Reads one record into `buffer` (MESSAGE_BUFFER_SIZE bytes); the blob is
  // left in the stream. Throws COutOfBandMessageException for an
  // out-of-band record, CHalyardServerIOException for a blob length above
  // MESSAGE_MAX_BLOB_LENGTH.
  void ReadMessage(BYTE* buffer, DWORD timeOut);
  // Reads exactly `length` bytes of blob.
  void ReadBlob(void* buffer, DWORD length);
  // The blob of a received record, refused unallocated when it is longer
  // than MESSAGE_MAX_BLOB_LENGTH.
  std::vector<BYTE> ReadBlob(DWORD length);
  // Sends `message` (with its blob) when one is given, then hands every
  // message read to the handler until it answers false; copies the last
  // record (MESSAGE_BUFFER_SIZE bytes) to `lastMessage` when one is given.
  void Transact(bool useTransactionTimeOut, BYTE* lastMessage = nullptr, const void* message = nullptr,
                const void* blob = nullptr, DWORD blobLength = 0);
  // Sends MSG_COMPLETE with the ok flag and at most 254 characters of text.
  void SendComplete(bool ok, const std::u16string& text = {});
  // Writes an out-of-band record: the marker and the text with its NUL.
  void SendOutOfBandMessage(const std::string& text);
  // A text line: CR dropped, ended by LF or after 1024 characters (the rest
  // stays in the stream).
  std::string ReadLine();
  // Writes the text and CR LF.
  void WriteLine(const std::string& text);

  // One write of `count` bytes, honouring the terminate event unless told to
  // ignore it.
  void WriteBytes(int handle, const void* bytes, DWORD count, DWORD timeOut, bool ignoreTerminate);
  // One read of at most `count` bytes; the count read, never 0.
  DWORD ReadBytes(int handle, void* buffer, DWORD count, DWORD timeOut);

 private:
  void ReadFully(int handle, BYTE* buffer, DWORD count, DWORD timeOut);
  // Waits until `handle` is ready for `events` (POLLIN or POLLOUT); throws on
  // time-out and on the terminate event.
  void Wait(int handle, short events, DWORD timeOut, bool watchTerminate);

  int messageHandle_;
  int blobHandle_;
  CMessageHandler* handler_;
  DWORD messageTimeOut_;
  DWORD transactionTimeOut_;
  const CManualResetEvent* terminateEvent_;
  int processFd_ = -1;
};
