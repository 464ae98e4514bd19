// Web-application sessions: the engine's side of Rigwatch. The session is
// opened at the program's load announcement, the browser brought forward at
// each continue, and the session ended with the debug session; Rigwatch's
// callbacks become the engine's web-application events.
#include "engine/CDebuggerEngine.h"
#include "rigwatch/rigwatch.h"

namespace dbg {
namespace {
// The `this` that OpenWebSession hands to Rigwatch comes back here, so the engine has to outlive
// the session.
CDebuggerEngine* engineOf(void* context) { return static_cast<CDebuggerEngine*>(context); }

int32_t RIGWATCH_CALL acceptSession(void* context) { return engineOf(context)->AcceptWebSession(); }
int32_t RIGWATCH_CALL nothing(void*) { return 0; }
int32_t RIGWATCH_CALL logEntry(void* context, int32_t eventId, const char* text) {
  engineOf(context)->WebSessionLog(eventId, text);
  return 0;
}
int32_t RIGWATCH_CALL fatalError(void* context, const char* text) {
  engineOf(context)->WebSessionError(text);
  return 0;
}
int32_t RIGWATCH_CALL sessionEnded(void* context) {
  engineOf(context)->WebSessionEnded();
  return 0;
}

// The entries go by position. The second and third share `nothing`, which answers 0 without
// telling the sinks.
const RIGWATCH_CALLBACKS_T CALLBACKS = {acceptSession, nothing, nothing, logEntry, fatalError, sessionEnded};
}  // namespace

void CDebuggerEngine::OpenWebSession() {
  // The web application alone decides: a `url_` without one opens neither a session nor a browser.
  // CloseWebSession makes the same test, so the value must not change in between.
  if (webApplication_.empty()) return;
  StartHalyardDebugSession(webApplication_.c_str(), uint32_t(ProcessId()), &CALLBACKS, this);
  if (!url_.empty()) StartWebBrowser(url_.c_str());
}

void CDebuggerEngine::WebContinue() { SetBrowserForegroundWindow(); }

void CDebuggerEngine::CloseWebSession() {
  if (!webApplication_.empty()) EndHalyardDebugSession();
}

int32_t CDebuggerEngine::AcceptWebSession() {
  // The answer stays 0 unless a sink writes another one.
  int16_t accept = 0;
  Fire([&](IDebuggerEngineEvents* s) { return s->OnAcceptHalyardSession(&accept); });
  return int32_t(accept);
}

void CDebuggerEngine::WebSessionLog(int32_t eventId, const char* text) {
  Fire([&](IDebuggerEngineEvents* s) { return s->OnHalyardLog(eventId, text); });
}

void CDebuggerEngine::WebSessionError(const char* text) {
  Fire([&](IDebuggerEngineEvents* s) { return s->OnHalyardError(text); });
}

void CDebuggerEngine::WebSessionEnded() {
  // The command is copied under the lock and run after its release. `stopCommandLock_` is not
  // recursive, so a command that called SetStopCommand while it was held would block itself.
  std::function<HRESULT()> stop;
  {
    std::lock_guard<std::mutex> g(stopCommandLock_);
    stop = stopCommand_;
  }
  // An engine without a stop command ends the program itself.
  if (stop) stop();
  else StopProgram();
}

void CDebuggerEngine::SetStopCommand(std::function<HRESULT()> stop) {
  std::lock_guard<std::mutex> g(stopCommandLock_);
  stopCommand_ = std::move(stop);
}
}  // namespace dbg
