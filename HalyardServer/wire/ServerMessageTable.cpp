// The server's message table: the text of every event it reports. %1 to %5
// are the insertion texts, %n a line break; every message ends in CR LF when
// it is formatted.
#include "HalyardServer/wire/ServerEventLog.h"

namespace {
// The placeholders depend on the order in which LogServerException passes its texts. For a session
// exception these are application, session id and client address, then the exception's own texts
// from %4 on. With two texts, EVT_CONNECT_CHILD_FAILED gets five insertions: the first text fills
// %4 and the second %5. Where a placeholder touches the next word, as in "%4Session", a non-empty
// text must bring its own separator, while an empty one leaves the sentence intact.
const PLAT_EVENT_MESSAGE_T SERVER_MESSAGES[] = {
    {EVT_MESSAGE, u"%1."},
    {EVT_APPLICATION_STARTED, u"Web application %1 started."},
    {EVT_APPLICATION_STOPPED, u"Web application %1 stopped."},
    {EVT_SERVICE_STARTED, u"Service started."},
    {EVT_SERVICE_STOPPED, u"Service stopped."},
    {EVT_START_DENIED_SHUTTING_DOWN, u"StartWebApplication denied, the server is currently shutting down."},
    {EVT_CHILD_NOT_RESPONDING,
     u"A child process does not respond, unconditionally terminating the process (%1)."},
    {EVT_TRANSACTION_TIMEOUT,
     u"Application: %1%nSession: %2%nFrom: %3%nA timeout occured during transaction call. Session aborted and "
     u"all pending i/o cancelled."},
    {EVT_MESSAGE_TIMEOUT,
     u"Application: %1%nSession: %2%nFrom: %3%nA timeout occured during message transfer. Session aborted and "
     u"all pending i/o cancelled."},
    {EVT_BAD_SERVICE_REQUEST, u"Bad service request."},
    {EVT_SESSION_DENIED, u"Application: %1%nSession: %2%nFrom: %3%nSession denied, %4."},
    {EVT_COMMUNICATION_ERROR,
     u"Application: %1%nSession: %2%nFrom: %3%nA communication error occured. %4Session aborted and all "
     u"pending i/o cancelled."},
    {EVT_CHILD_SESSION_ERROR,
     u"Application: %1%nSession: %2%nFrom: %3%nA fatal session error occured in the child process. %4 Session "
     u"aborted and all pending i/o cancelled."},
    {EVT_REMOTE_NODE_FAILED,
     u"Connection with remote node %1 failed: %2. Please Verify the IP address, port number, and the network "
     u"connection."},
    {EVT_MASTER_REJECTED,
     u"Incoming connection from %1 rejected. %1 is not in the list of valid master nodes allowed to connect to "
     u"this machine. See the load balancing tab in the options dialog in Halyard Server Administrator."},
    {EVT_INVALID_WEB_APPLICATION,
     u"Invalid web application %1. Please verify that the spelling is correct and that the specific web "
     u"application has been correctly configured."},
    {EVT_CONNECT_CHILD_FAILED,
     u"Application: %1%nSession: %2%nFrom: %3%nFailed to establish communication source with child process "
     u"%4: %5"},
    {EVT_CREATE_CHILD_FAILED, u"Application: %1%nSession: %2%nFrom: %3%nFailed to start child process %4: %5"},
    {EVT_ENDPOINT_REQUEST_FAILED,
     u"Unable to handle endpoint request. Server may be too busy, or there may be too many concurrent "
     u"sessions. %1"},
    {EVT_SERVICE_START_ERROR, u"Error starting service: %1."},
    {EVT_INTERNAL_ERROR, u"Visual Morvex Web Application Server panic, cause: %1, location: %2."},
    {EVT_CONNECTION_ERROR, u"Application: %1%nSession: %2%nFrom: %3%nSession failed to initialize: %4"},
    {EVT_ENDPOINT_SOURCE_FAILED, u"Failed to establish endpoint communication source. %1"},
    {EVT_ENDPOINT_SOURCE_FATAL,
     u"Second chance failure to establish endpoint communication source. %1Shutting down service abnormally."},
    {EVT_APPLICATION_LOG_INIT_FAILED, u"Failed to initialize application event log: %1"},
    {EVT_APPLICATION_LOG_WRITE_FAILED, u"Failed to write to application event log %1. Log message: %2."},
    {EVT_NO_REMOTE_NODE,
     u"Application: %1%nSession: %2%nFrom: %3%nNo remote node currently available. All remote nodes appear "
     u"offline or busy."},
    {EVT_MASTER_SOCKET_FAILED, u"Unable to initialize load balancing master node tcp/ip socket connection. %1"},
    {EVT_KEEPALIVE_FAILED, u"Failed to set keep-alive socket option for connection with slave node. %1"},
    {EVT_UNSUPPORTED_OPERATION,
     u"Application: %1%nSession: %2%nFrom: %3%nAttempt to invoke unsupported endpoint subsystem operation, %4."},
};
}  // namespace

// The count is computed from the array, so a new row needs no second edit. It is written without a
// null check, so the caller must pass a valid pointer.
const PLAT_EVENT_MESSAGE_T* GetServerMessageTable(uint32_t* count) {
  *count = uint32_t(sizeof SERVER_MESSAGES / sizeof SERVER_MESSAGES[0]);
  // The array has static storage: the pointer stays valid for the life of the program, and the
  // caller must not free it.
  return SERVER_MESSAGES;
}

// Returns the raw template, with %1 and %n still in it; filling them in is left to the caller.
const char16_t* GetServerMessageText(DWORD eventId) {
  // The whole id is compared, unlike in ServerEventType, which looks at the low 16 bits alone. The
  // first match wins, so a second row with the same id would never be found here; otherwise the
  // order of rows does not matter.
  for (const PLAT_EVENT_MESSAGE_T& m : SERVER_MESSAGES)
    if (m.id == eventId) return m.text;
  // Callers must test for null before using the text as a string.
  return nullptr;
}
