// The failures of the server family. Every failure is an exception of the
// CHalyardServerException family: it carries the event id of the server's
// message table and up to three insertion texts, so whoever catches it can
// write it to the event log with one call (LogServerException) and tell an
// endpoint the text. Session exceptions add the identity of the session,
// "N/A" until the session that catches them fills it in. Thrown by value,
// caught by reference; copies copy every text.
//
// CHalyardServerTerminatingException stands outside the family: a wait ended
// on the signalled terminate event, and whoever catches it ends its work
// without logging.
#pragma once
#include <string>

#include "HalyardServer/wire/ServerEventIds.h"
#include "platform/wintypes/wintypes.h"

class CHalyardServerException {
 public:
  CHalyardServerException(DWORD eventId, std::u16string text1 = {}, std::u16string text2 = {},
                          std::u16string text3 = {});
  virtual ~CHalyardServerException();

  DWORD GetEventId() const { return eventId_; }
  std::u16string GetText() const { return text1_; }
  std::u16string GetText2() const { return text2_; }
  std::u16string GetText3() const { return text3_; }

 private:
  DWORD eventId_;
  std::u16string text1_, text2_, text3_;
};

// An internal check failed: the cause and the source location ("%S:%d").
class CHalyardServerInternalError : public CHalyardServerException {
 public:
  CHalyardServerInternalError(std::u16string cause, std::u16string location);
};

// Throws CHalyardServerInternalError with the cause and this source line.
#define HALYARD_INTERNAL_ERROR(cause) \
  throw CHalyardServerInternalError((cause), FormatSourceLocation(__FILE_NAME__, __LINE__))

class CInvalidWebApplicationException : public CHalyardServerException {
 public:
  explicit CInvalidWebApplicationException(std::u16string application);
};

// A failure of one session. The session texts fill %1 to %3 of its event.
class CHalyardServerSessionException : public CHalyardServerException {
 public:
  CHalyardServerSessionException(DWORD eventId, std::u16string text1 = {}, std::u16string text2 = {},
                                 std::u16string text3 = {});

  std::u16string GetApplication() const { return application_; }
  std::u16string GetSessionId() const { return sessionId_; }
  std::u16string GetFrom() const { return from_; }
  // Called by the session that catches the exception.
  void SetSession(std::u16string application, std::u16string sessionId, std::u16string from);

 private:
  std::u16string application_ = u"N/A";
  std::u16string sessionId_ = u"N/A";
  std::u16string from_ = u"N/A";
};

// A session could not be set up: the reason, or the system's text of the
// Windows error code that stopped it.
class CHalyardServerConnectionError : public CHalyardServerSessionException {
 public:
  explicit CHalyardServerConnectionError(std::u16string reason);
  explicit CHalyardServerConnectionError(DWORD errorCode);
};

// The server could not reach a child process it started: the program path
// and the system's text of the Windows error code.
class CHalyardServerConnectChildError : public CHalyardServerSessionException {
 public:
  CHalyardServerConnectChildError(std::u16string programPath, DWORD errorCode);
};

// The server could not start a child process.
class CHalyardServerCreateChildError : public CHalyardServerSessionException {
 public:
  CHalyardServerCreateChildError(std::u16string programPath, DWORD errorCode);
};

// A pipe or socket read or write failed: the system's text of the Windows
// error code, or a text of its own.
class CHalyardServerIOException : public CHalyardServerSessionException {
 public:
  explicit CHalyardServerIOException(DWORD errorCode);
  explicit CHalyardServerIOException(std::u16string text);
};

class CHalyardServerSessionNotAttachedException : public CHalyardServerSessionException {
 public:
  CHalyardServerSessionNotAttachedException();
};

class CHalyardServerEndPointTerminatedException : public CHalyardServerSessionException {
 public:
  CHalyardServerEndPointTerminatedException();
};

class CHalyardServerChildTerminatedException : public CHalyardServerSessionException {
 public:
  CHalyardServerChildTerminatedException();
};

// The session was refused: the reason.
class CHalyardServerSessionDeniedException : public CHalyardServerSessionException {
 public:
  explicit CHalyardServerSessionDeniedException(std::u16string reason);
};

class CHalyardServerNoRemoteNodeError : public CHalyardServerSessionException {
 public:
  CHalyardServerNoRemoteNodeError();
};

// A wait ended on the terminate event of the session or of the service.
class CHalyardServerTerminatingException {};

// "file:line" of a source location.
std::u16string FormatSourceLocation(const char* file, int line);
// The system's text of a Windows error code (ending in CR LF, inserts left
// as they stand), or "Unknown error" for a code without one.
std::u16string GetSystemErrorText(DWORD errorCode);
