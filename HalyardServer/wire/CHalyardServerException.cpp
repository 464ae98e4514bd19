/*
 * Builds the failures the server family throws. Each leaf class picks its event id and passes its
 * texts up to the base class, which alone stores the id and the three insertion texts. Session
 * failures go through a middle class that adds three identity fields, overwritten later by
 * SetSession. Constructors given a Windows error code turn it into text at once through
 * GetSystemErrorText, so a catcher finds the text but no longer the number.
 */
#include "HalyardServer/wire/CHalyardServerException.h"

#include <cstdio>
#include <utility>

#include "platform/wintypes/errortext.h"

CHalyardServerException::CHalyardServerException(DWORD eventId, std::u16string text1, std::u16string text2,
                                                 std::u16string text3)
    : eventId_(eventId), text1_(std::move(text1)), text2_(std::move(text2)), text3_(std::move(text3)) {}

CHalyardServerException::~CHalyardServerException() = default;

CHalyardServerInternalError::CHalyardServerInternalError(std::u16string cause, std::u16string location)
    : CHalyardServerException(EVT_INTERNAL_ERROR, std::move(cause), std::move(location)) {}

CInvalidWebApplicationException::CInvalidWebApplicationException(std::u16string application)
    : CHalyardServerException(EVT_INVALID_WEB_APPLICATION, std::move(application)) {}

CHalyardServerSessionException::CHalyardServerSessionException(DWORD eventId, std::u16string text1,
                                                               std::u16string text2, std::u16string text3)
    : CHalyardServerException(eventId, std::move(text1), std::move(text2), std::move(text3)) {}

// Replaces all three identity fields together and leaves the event id and insertion texts alone. A
// second call overwrites the first, so the last session to call it is the one reported.
void CHalyardServerSessionException::SetSession(std::u16string application, std::u16string sessionId,
                                                std::u16string from) {
  application_ = std::move(application);
  sessionId_ = std::move(sessionId);
  from_ = std::move(from);
}

CHalyardServerConnectionError::CHalyardServerConnectionError(std::u16string reason)
    : CHalyardServerSessionException(EVT_CONNECTION_ERROR, std::move(reason)) {}

CHalyardServerConnectionError::CHalyardServerConnectionError(DWORD errorCode)
    : CHalyardServerSessionException(EVT_CONNECTION_ERROR, GetSystemErrorText(errorCode)) {}

// The path becomes the first insertion text and the system's error text the second, so GetText
// alone yields only the path.
CHalyardServerConnectChildError::CHalyardServerConnectChildError(std::u16string programPath, DWORD errorCode)
    : CHalyardServerSessionException(EVT_CONNECT_CHILD_FAILED, std::move(programPath),
                                     GetSystemErrorText(errorCode)) {}

CHalyardServerCreateChildError::CHalyardServerCreateChildError(std::u16string programPath, DWORD errorCode)
    : CHalyardServerSessionException(EVT_CREATE_CHILD_FAILED, std::move(programPath),
                                     GetSystemErrorText(errorCode)) {}

CHalyardServerIOException::CHalyardServerIOException(DWORD errorCode)
    : CHalyardServerSessionException(EVT_COMMUNICATION_ERROR, GetSystemErrorText(errorCode)) {}

CHalyardServerIOException::CHalyardServerIOException(std::u16string text)
    : CHalyardServerSessionException(EVT_COMMUNICATION_ERROR, std::move(text)) {}

// Shares its event id with the two terminated exceptions below; only the C++ type and the fixed
// text tell them apart.
CHalyardServerSessionNotAttachedException::CHalyardServerSessionNotAttachedException()
    : CHalyardServerSessionException(EVT_CHILD_SESSION_ERROR,
                                     u"Internal error: Attempt to use unattached session.") {}

CHalyardServerEndPointTerminatedException::CHalyardServerEndPointTerminatedException()
    : CHalyardServerSessionException(EVT_CHILD_SESSION_ERROR, u"Endpoint connection terminated unexpectedly.") {}

CHalyardServerChildTerminatedException::CHalyardServerChildTerminatedException()
    : CHalyardServerSessionException(EVT_CHILD_SESSION_ERROR,
                                     u"Child process connection terminated unexpectedly.") {}

CHalyardServerSessionDeniedException::CHalyardServerSessionDeniedException(std::u16string reason)
    : CHalyardServerSessionException(EVT_SESSION_DENIED, std::move(reason)) {}

CHalyardServerNoRemoteNodeError::CHalyardServerNoRemoteNodeError()
    : CHalyardServerSessionException(EVT_NO_REMOTE_NODE) {}

namespace {
std::u16string widenAscii(const char* s) {
  std::u16string out;
  // The cast to unsigned char stops sign extension where char is signed: byte 0xE9 becomes 0x00E9,
  // not 0xFFE9.
  for (; *s; ++s) out.push_back(char16_t(static_cast<unsigned char>(*s)));
  return out;
}
}  // namespace

std::u16string FormatSourceLocation(const char* file, int line) {
  // Room for the longest int: a colon, eleven characters for -2147483648 and the NUL make 13.
  char number[16];
  std::snprintf(number, sizeof number, ":%d", line);
  return widenAscii(file ? file : "") + widenAscii(number);
}

std::u16string GetSystemErrorText(DWORD errorCode) {
  const char* text = platWinErrorText(errorCode);
  return text ? widenAscii(text) : u"Unknown error";
}
