// The engine's outgoing events. A host connects sinks with
// CDebuggerEngine::Advise; the engine calls them in connection order on its
// debug thread. A sink that answers a failure stops that one firing. A null
// text (no file) is passed as nullptr. The web-application events come
// from Rigwatch's callbacks, on the thread that calls them.
#pragma once
#include <cstdint>

#include "engine/HResult.h"

namespace dbg {
class IDebuggerEngineEvents {
 public:
  virtual ~IDebuggerEngineEvents() = default;
  virtual HRESULT OnProgramInit() { return S_OK; }
  virtual HRESULT OnProgramExit() { return S_OK; }
  virtual HRESULT OnProgramStartupError(const char* /*errorMessage*/) { return S_OK; }
  virtual HRESULT OnProgramInitError(const char* /*errorMessage*/) { return S_OK; }
  virtual HRESULT OnProgramPaused(const char* /*file*/, uint32_t /*line*/, bool /*limitedBreakMode*/) { return S_OK; }
  virtual HRESULT OnProgramContinue() { return S_OK; }
  virtual HRESULT OnUpdateView(const char* /*file*/, uint32_t /*line*/) { return S_OK; }
  virtual HRESULT OnNewMessage(int /*bSteppin*/) { return S_OK; }
  virtual HRESULT OnUnhandledProgramException(const char* /*description*/) { return S_OK; }
  // A VARIANT_BOOL, 0 on entry: VARIANT_TRUE (-1) accepts the new session.
  virtual HRESULT OnAcceptHalyardSession(int16_t* /*acceptNewSession*/) { return S_OK; }
  virtual HRESULT OnHalyardError(const char* /*description*/) { return S_OK; }
  virtual HRESULT OnHalyardLog(int32_t /*eventId*/, const char* /*text*/) { return S_OK; }
};
}  // namespace dbg
