/*
 * Connects an endpoint to the server over a pipe and keeps one session open for the lifetime of an
 * object. The constructor tries the debug pipe named by the application's registry value, then the
 * common endpoint pipe, builds a transporter with time-outs read from the registry, and sends
 * MSG_OPEN_SESSION. The answer goes to a shared, stateless handler, which either accepts it or
 * throws through Transact back into the constructor. There the pipe is closed and transport
 * failures become connection errors with a readable text. The destructor sends the goodbye and
 * closes the pipe, after the transporter that uses it is gone.
 */
#include "endpoints/session/CHalyardServerEndPointSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/pipe/vxpipe.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

const char ENDPOINT_PIPE_NAME[] = "\\\\.\\pipe\\HalyardServerEndPoint120";
const char DEBUG_ENDPOINT_PIPE_PREFIX[] = "\\\\.\\pipe\\HalyardServerEndPoint120Debug";

namespace {
constexpr char16_t SERVER_KEY[] = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";
constexpr char16_t APPLICATIONS_KEY[] =
    u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server\\Web Applications";

// Closes the key on every way out of a function, early returns included; a key that was never
// opened stays 0 and is skipped.
struct OpenKey {
  HKEY key = 0;
  ~OpenKey() {
    if (key) RegCloseKey(key);
  }
};

// Four bytes of the value, whatever its type; false when it cannot be read.
bool readDword(HKEY key, const char16_t* name, DWORD& out) {
  // The zeros matter for a value shorter than four bytes, whose missing high bytes then count as
  // 0. A value longer than four bytes makes the query fail, and the caller uses its default.
  BYTE data[4] = {0, 0, 0, 0};
  DWORD type = 0, size = sizeof data;
  if (RegQueryValueExW(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
  // The low byte comes first: 10 27 00 00 gives 0x2710, which is 10000. Since the type is ignored,
  // the string "5" would read as its character code, 53.
  out = DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
  return true;
}

// The fallback covers a missing key and an unreadable value; a stored 0 is readable and is
// returned as 0.
DWORD readServerValue(const char16_t* name, DWORD fallback) {
  OpenKey server;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SERVER_KEY, 0, KEY_READ, &server.key) != ERROR_SUCCESS) return fallback;
  DWORD v = fallback;
  return readDword(server.key, name, v) ? v : fallback;
}

// The text and its NUL, cut to one character fewer than the field holds.
void copyField(WCHAR* field, size_t chars, const std::u16string& text) {
  // With a field of 255 and a text of 300 characters, n is 254 and the NUL goes to index 254. The
  // field size must be at least 1, or the subtraction wraps around.
  size_t n = std::min(text.size(), chars - 1);
  std::memcpy(field, text.data(), n * sizeof(WCHAR));
  field[n] = 0;
}
}  // namespace

DWORD GetMessageTimeout() { return readServerValue(u"MessageTimeout", ENDPOINT_DEFAULT_MESSAGE_TIMEOUT); }
DWORD GetTransactionTimeout() {
  return readServerValue(u"TransactionTimeout", ENDPOINT_DEFAULT_TRANSACTION_TIMEOUT);
}

namespace {
CSessionMessageHandler sessionHandler;
}  // namespace

std::string DebugEndPointPipeName(DWORD debugValue) {
  // The prefix has 38 characters and a DWORD at most 8 hexadecimal digits, so the name always fits
  // with its NUL.
  char name[96];
  std::snprintf(name, sizeof name, "%s%X", DEBUG_ENDPOINT_PIPE_PREFIX, unsigned(debugValue));
  return name;
}

// The platform's open waits for a free instance while the pipe is busy,
// up to the server's default wait; ERROR_PIPE_BUSY after that.
int OpenEndPointPipeByName(const char* pipeName) {
  return platEndpointOpen(pipeName, nullptr, PLAT_PIPE_DEFAULT_WAIT);
}

bool CSessionMessageHandler::HandleMessage(const BYTE* message, CMessageTransporter&) {
  // The id is checked before the ok word, since the ok and text fields have their meaning in a
  // MSG_COMPLETE record.
  if (recordMessageId(message) != MSG_COMPLETE)
    throw CHalyardServerInternalError(u"Invalid Web Application Server response message",
                                      FormatSourceLocation("hylsession", 14));
  if (!recordCompleteOk(message)) throw CHalyardServerConnectionError(recordCompleteText(message));
  return false;
}

int OpenDebugEndPointPipe(const std::u16string& application) {
  OpenKey applications, app;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, APPLICATIONS_KEY, 0, KEY_READ, &applications.key) != ERROR_SUCCESS)
    return -1;
  if (RegOpenKeyExW(applications.key, application.c_str(), 0, KEY_READ, &app.key) != ERROR_SUCCESS) return -1;
  DWORD debug = 0;
  // A Debug value of 0 means the same as none: the application has no debug pipe.
  if (!readDword(app.key, u"Debug", debug) || debug == 0) return -1;
  return OpenEndPointPipeByName(DebugEndPointPipeName(debug).c_str());
}

int CHalyardServerEndPointSession::ConnectEndPoint(const std::u16string& application) {
  int fd = OpenDebugEndPointPipe(application);
  if (fd >= 0) {
    debugPipe_ = true;
    return fd;
  }
  debugPipe_ = false;
  // This open comes last, so after a failure the thread's last error describes the endpoint pipe
  // and not the debug pipe.
  return OpenEndPointPipeByName(ENDPOINT_PIPE_NAME);
}

CHalyardServerEndPointSession::CHalyardServerEndPointSession(const std::u16string& application,
                                                             const std::u16string& sessionId,
                                                             const std::u16string& clientAddress) {
  pipe_ = ConnectEndPoint(application);
  if (pipe_ < 0) {
    // Read at once, before another call can replace the thread's last error.
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND)
      throw CHalyardServerConnectionError(
          u"The Visual Morvex 12.0 Web Application Server service is not running. Please start the Visual Morvex "
          u"12.0 Web Application Server service and try again.");
    throw CHalyardServerConnectionError(error);
  }
  try {
    // The pipe carries both directions, so the same descriptor is passed for reading and for
    // writing.
    transporter_ = std::make_unique<CMessageTransporter>(pipe_, pipe_, &sessionHandler, GetMessageTimeout(),
                                                         GetTransactionTimeout(), nullptr);
    MSG_OPEN_SESSION_T open;
    CMessageTransporter::InitMessage(&open, MSG_OPEN_SESSION, true);
    copyField(open.application, 255, application);
    copyField(open.sessionId, 255, sessionId);
    copyField(open.clientAddress, 256, clientAddress);
    transporter_->Transact(false, nullptr, &open);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the clean-up is done
    // here, with the transporter released before its pipe is closed.
    transporter_.reset();
    platPipeClose(pipe_);
    pipe_ = -1;
    try {
      // Throws the caught exception again so that the clauses below can sort it by type. A
      // refusal, already a CHalyardServerConnectionError from the handler, matches none of them
      // and reaches the caller with the server's own text.
      throw;
    } catch (const CHalyardServerIOException& e) {
      throw CHalyardServerConnectionError(u"Communication error: " + e.GetText());
    } catch (const CHalyardServerInternalError& e) {
      throw CHalyardServerConnectionError(u"Internal error: " + e.GetText() + u" " + e.GetText2());
    } catch (const CMessageTransporter::CMessageTimeOutException&) {
      throw CHalyardServerConnectionError(u"Message time out. The server may be too busy to handle the request.");
    } catch (const CMessageTransporter::CTransactionTimeOutException&) {
      throw CHalyardServerConnectionError(
          u"Message transaction time out. The server may be too busy to handle the request.");
    } catch (const CMessageTransporter::COutOfBandMessageException& e) {
      throw CHalyardServerConnectionError(u"Internal error: " + e.GetText());
    } catch (const CMessageTransporter::CPipeClosedException&) {
      throw CHalyardServerConnectionError(u"Web Application Server connection was abruptly terminated.");
    }
  }
}

CHalyardServerEndPointSession::~CHalyardServerEndPointSession() {
  if (transporter_) {
    // The server may have closed its end already, in which case sending fails; no exception may
    // leave a destructor, so the failure is dropped. No reply is requested, so nothing is waited
    // for.
    try {
      BYTE end[MESSAGE_BUFFER_SIZE];
      CMessageTransporter::InitMessage(end, MSG_END_SESSION, false);
      transporter_->SendMessage(end);
    } catch (...) {
    }
  }
  transporter_.reset();
  if (pipe_ >= 0) platPipeClose(pipe_);
}
