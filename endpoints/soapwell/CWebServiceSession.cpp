/*
 * Carries one web-service request over a server pipe: a call goes out as an encoded tree of texts
 * and its answer is decoded back into a WebServiceValue. The constructor hands the session itself
 * to the transporter as message handler, so HandleMessage serves the program's own requests
 * through the same transporter. requestHeaders must therefore be filled before the call that may
 * ask for them, and responseHeaders is read after it. AttachSession belongs before the calls and
 * DetachSession after them.
 */
#include "endpoints/soapwell/CWebServiceSession.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "HalyardServer/wire/CallTree.h"
#include "HalyardServer/wire/ServerEventLog.h"

namespace {
constexpr size_t RESPONSE_HEADER_TEXT_CHARS = 256;  // the text field of message 512
std::atomic<uint32_t> sessionCounter;
std::once_flag counterSet;

// Copies the tree, because the parameters stay the caller's; fromNode moves the texts out instead,
// because the decoded tree is dropped afterwards. Both recurse once per nesting level and keep the
// order of the items.
CallTreeNode toNode(const WebServiceValue& v) {
  CallTreeNode n{v.text, {}};
  n.items.reserve(v.items.size());
  for (const WebServiceValue& i : v.items) n.items.push_back(toNode(i));
  return n;
}

WebServiceValue fromNode(CallTreeNode&& n) {
  WebServiceValue v{std::move(n.text), {}};
  v.items.reserve(n.items.size());
  for (CallTreeNode& i : n.items) v.items.push_back(fromNode(std::move(i)));
  return v;
}

// Widens each char to one code unit, which is right for 7-bit text alone; both callers build
// theirs with snprintf from ASCII formats.
std::u16string ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

// Code units up to the first NUL (all of them without one); an odd last
// byte is no code unit.
std::u16string blobText(const std::vector<BYTE>& blob) {
  std::u16string t;
  for (size_t p = 0; p + 1 < blob.size(); p += 2) {
    // The low byte comes first: the bytes 41 00 42 00 00 00 give "AB", and the zero unit ends the
    // text.
    char16_t c = char16_t(blob[p] | blob[p + 1] << 8);
    if (!c) break;
    t.push_back(c);
  }
  return t;
}
}  // namespace

std::u16string NextWebServiceSessionId() {
  // Threads that arrive together wait here until the start value is stored, so no id is taken from
  // an unset counter. Each rand() gives 15 bits: r1 = 1 and r2 = 2 start the counter at 0x10002,
  // and the first id is "WS:10002", the next "WS:10003".
  std::call_once(counterSet, [] {
    uint32_t r1 = uint32_t(std::rand()) & 0x7FFF;
    uint32_t r2 = uint32_t(std::rand()) & 0x7FFF;
    sessionCounter.store(r1 << 16 | r2);
  });
  char id[16];
  std::snprintf(id, sizeof id, "WS:%X", unsigned(sessionCounter.fetch_add(1)));
  return ascii(id);
}

CWebServiceSession::CWebServiceSession(const std::u16string& application, const std::u16string& sessionId,
                                       const std::u16string& clientAddress)
    : CHalyardServerEndPointSession(application, sessionId, clientAddress),
      application_(application),
      sessionId_(sessionId),
      clientAddress_(clientAddress) {
  // On a debug pipe both limits are lifted, so a program halted in a debugger does not run into a
  // time-out.
  DWORD messageTimeOut = IsDebugPipe() ? INFINITE : GetMessageTimeout();
  DWORD transactionTimeOut = IsDebugPipe() ? INFINITE : GetTransactionTimeout();
  call_ = std::make_unique<CMessageTransporter>(PipeHandle(), PipeHandle(), this, messageTimeOut, transactionTimeOut,
                                                nullptr);
}

// The transporter goes first, while the pipe handles and the message handler it was given still
// belong to a whole session object.
CWebServiceSession::~CWebServiceSession() { call_.reset(); }

// Sends a record without a blob and swallows any exception after logging it under the name in
// `what`. The caller gets no sign of the failure and simply goes on with its next step.
void CWebServiceSession::Exchange(DWORD id, const char* what) {
  try {
    BYTE message[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(message, id, true);
    call_->Transact(true, nullptr, message);
  } catch (...) {
    char text[96];
    std::snprintf(text, sizeof text, "CWebServiceSession::%s() thread: %d, exception", what,
                  int(syscall(SYS_gettid)));
    ReportServerEvent(1, 1, ascii(text));
  }
}

void CWebServiceSession::AttachSession() { Exchange(MSG_ATTACH_SESSION, "AttachSession"); }
void CWebServiceSession::DetachSession() { Exchange(MSG_DETACH_SESSION, "DetachSession"); }

// `result` is untouched when Transact throws. After that it is emptied first, so an answer without
// a blob, or a damaged one, leaves no values of an earlier call in it.
void CWebServiceSession::Call(WebServiceValue& result, const std::u16string& objectName,
                              const std::u16string& methodName, const std::vector<WebServiceValue>& parameters) {
  std::vector<CallTreeNode> nodes;
  nodes.reserve(parameters.size());
  for (const WebServiceValue& p : parameters) nodes.push_back(toNode(p));
  std::vector<BYTE> blob = EncodeCallTree(methodName, nodes);
  BYTE message[MESSAGE_BUFFER_SIZE];
  CMessageTransporter::InitMessage(message, MSG_CALL, true, objectName);
  // The record announces the blob's length and Transact gets the same length with the bytes; the
  // two must agree, since the receiver learns the size from the record.
  recordSetBlobLength(message, DWORD(blob.size()));
  BYTE last[MESSAGE_BUFFER_SIZE];
  call_->Transact(true, last, message, blob.data(), DWORD(blob.size()));
  result = WebServiceValue{};
  DWORD length = recordBlobLength(last);
  if (!length) return;
  std::vector<BYTE> answer = call_->ReadBlob(length);
  CallTreeNode root;
  if (!DecodeCallTree(answer.data(), answer.size(), root))
    throw CHalyardServerIOException(u"the answer of the call is damaged");
  result = fromNode(std::move(root));
}

std::u16string CWebServiceSession::GetWebServiceMetaData(const std::u16string& objectName) {
  WebServiceValue result;
  Call(result, objectName, u"get_WebServiceMetaData", {});
  return result.items.empty() ? std::u16string() : result.items.front().text;
}

// Returns false for MSG_COMPLETE alone, and true for the requests that are served or refused here.
// A completion that reports failure becomes an exception carrying the program's text.
bool CWebServiceSession::HandleMessage(const BYTE* message, CMessageTransporter& transporter) {
  switch (recordMessageId(message)) {
    case MSG_COMPLETE:
      if (!recordCompleteOk(message)) throw CHalyardServerConnectionError(recordCompleteText(message));
      return false;
    case MSG_GET_WEB_SERVICE_REQUEST_HEADERS:
      // Headers too long for the text field of the completion record travel as a blob behind it.
      // The blob is zero-filled and one unit longer than the text, which leaves a closing NUL: 3
      // units make 8 bytes.
      if (requestHeaders.size() >= MESSAGE_COMPLETE_TEXT_CHARS - 1) {
        BYTE answer[MESSAGE_BUFFER_SIZE];
        CMessageTransporter::InitMessage(answer, MSG_COMPLETE, false);
        answer[offsetof(MSG_COMPLETE_T, ok)] = 1;
        std::vector<BYTE> blob((requestHeaders.size() + 1) * 2, 0);
        for (size_t i = 0; i < requestHeaders.size(); ++i) {
          blob[2 * i] = BYTE(requestHeaders[i]);
          blob[2 * i + 1] = BYTE(requestHeaders[i] >> 8);
        }
        recordSetBlobLength(answer, DWORD(blob.size()));
        transporter.SendMessage(answer, blob.data(), DWORD(blob.size()));
      } else {
        transporter.SendComplete(true, requestHeaders);
      }
      return true;
    case MSG_ADD_WEB_SERVICE_RESPONSE_HEADER:
      // A blob takes precedence over the text field. Either way the text is appended, so several
      // added headers stay in the order of their arrival.
      if (DWORD length = recordBlobLength(message))
        responseHeaders += blobText(transporter.ReadBlob(length));
      else
        responseHeaders += recordTextField(message, MESSAGE_HEADER_SIZE, RESPONSE_HEADER_TEXT_CHARS);
      return true;
    default:
      ReportServerEvent(0xC0000142, 4, application_, sessionId_, clientAddress_, u"unknown request");
      // A blob of a message not served is read past, so the next record is read whole.
      if (DWORD length = recordBlobLength(message)) transporter.ReadBlob(length);
      if (recordReplyExpected(message) == 1)
        transporter.SendComplete(false, u"Unsupported Web Service endpoint subsystem operation");
      return true;
  }
}
