// Rigwatch: the web-application session library of the debugger engine. The
// engine opens a session for a program that runs as a web application,
// hands over a table of six callbacks, and ends the session with its debug
// session. This library stands in for the web application server's side: it
// keeps the session's name, process id and callbacks, and listens on a
// private socket for the lines the server sends (rigwatchctl sends one):
//   accept           another session asks to be debugged (entry 1; the
//                    answer "accept N" gives what entry 1 returned)
//   log ID TEXT      a new event-log entry (entry 4)
//   error TEXT       a fatal error of the web application (entry 5)
//   end              the web application's session ended (entry 6)
// Each line is served on the socket's own thread and answered "ok" (or the
// accept answer); unknown lines, lines over RIGWATCH_LINE_MAX bytes and
// peers of another user are dropped and logged.
//
// The socket is RIGWATCH_SOCKET_NAME in the directory of the setting
// VX_RIGWATCH_DIR, else "rigwatch" under the user's runtime directory
// (XDG_RUNTIME_DIR, else /tmp/rigwatch-UID). The directory is made 0700 and
// refused unless it is the user's own and closed to everybody else. What the
// library does is written, one line each, to RIGWATCH_LOG_NAME beside the
// socket.
//
// The browser is the program of the setting VX_BROWSER (split at blanks, no
// shell), given the URL as its last argument; without it the URL goes to
// the log as "browser: URL".
#pragma once
#include <cstdint>

#define RIGWATCH_CALL __attribute__((stdcall))
#define RIGWATCH_EXPORT extern "C" __attribute__((visibility("default")))

enum : uint32_t { RIGWATCH_LINE_MAX = 4096 };
#define RIGWATCH_SOCKET_NAME "session"
#define RIGWATCH_LOG_NAME "rigwatch.log"

// The engine's callbacks, each given the context of the session first.
struct RIGWATCH_CALLBACKS_T {
  int32_t(RIGWATCH_CALL* acceptSession)(void* context);   // nonzero: accepted
  int32_t(RIGWATCH_CALL* reserved2)(void* context);
  int32_t(RIGWATCH_CALL* reserved3)(void* context);
  int32_t(RIGWATCH_CALL* logEntry)(void* context, int32_t eventId, const char* text);
  int32_t(RIGWATCH_CALL* fatalError)(void* context, const char* text);
  int32_t(RIGWATCH_CALL* sessionEnded)(void* context);
};

// Opens the web-application session `name` of process `pid`: from now on
// the callbacks of `table` (copied) are called with `context` until the
// session ends. A session still open is ended first. 0 on success, -1 when
// the socket cannot be made (logged when the directory can be).
RIGWATCH_EXPORT int32_t RIGWATCH_CALL StartHalyardDebugSession(const char* name, uint32_t pid,
                                                               const RIGWATCH_CALLBACKS_T* table, void* context);
// Starts the browser at `url` (its process is not waited for); 0, or -1
// when it cannot start.
RIGWATCH_EXPORT int32_t RIGWATCH_CALL StartWebBrowser(const char* url);
// Brings the browser forward (there are no windows here: logged only).
RIGWATCH_EXPORT int32_t RIGWATCH_CALL SetBrowserForegroundWindow();
// Ends the session: no callback is called after it returns. Also without an
// open session.
RIGWATCH_EXPORT int32_t RIGWATCH_CALL EndHalyardDebugSession();

// The directory of the socket (made when missing); false when none can be
// used. For rigwatchctl.
RIGWATCH_EXPORT bool rigwatchDirectory(char* out, uint32_t size);
