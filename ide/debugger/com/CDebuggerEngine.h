// The debugger engine as a COM class: one object per process, made by the
// singleton class factory of libtracewell.so. It wraps the engine
// (engine/CDebuggerEngine.h) and turns its events into calls of the sinks
// connected to _IDebuggerEngineEvents. Interfaces: IDebuggerEngine (also
// for IDispatch), IProvideClassInfo(2), IConnectionPointContainer (the
// events and IPropertyNotifySink, which is never fired) and
// ISupportErrorInfo (S_OK for IDebuggerEngine alone).
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "com/EventPoint.h"
#include "com/IDebuggerEngine.h"
#include "engine/CDebuggerEngine.h"
#include "platform/com/classinfo.h"
#include "platform/com/connpoint.h"

namespace tracewell {
class CDebuggerEngine final : public IDebuggerEngine,
                              public IProvideClassInfo2,
                              public IConnectionPointContainer,
                              public ISupportErrorInfo,
                              private dbg::IDebuggerEngineEvents {
 public:
  // The one object of the process, made on first use under the factory's
  // lock and kept by the factory (one reference); each call hands out a new
  // reference to it through `iid`. CLASS_E_NOAGGREGATION with an outer
  // unknown.
  static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out);
  // The factory lets go of the object (the module shuts down).
  static void ReleaseKept();

  // IUnknown: the count is guarded by a lock of the object; while anybody
  // but the factory holds it, the module is locked.
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch: no type information; names and dispids of IDebuggerEngine.
  HRESULT GetTypeInfoCount(uint32_t* count) override;
  HRESULT GetTypeInfo(uint32_t index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID reserved, LPOLESTR* names, uint32_t count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID reserved, LCID lcid, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, uint32_t* argError) override;

  // IDebuggerEngine
  HRESULT StartProgram(BSTR cmdLine, VARIANT halyard, VARIANT url) override;
  HRESULT StopProgram() override;
  HRESULT Continue() override;
  HRESULT StepInto() override;
  HRESULT StepOver() override;
  HRESULT StepOut() override;
  HRESULT Pause() override;
  HRESULT SetBreakPoint(BSTR file, ULONG* line, VARIANT_BOOL* retVal) override;
  HRESULT RemoveBreakPoint(BSTR file, ULONG line, VARIANT_BOOL* retVal) override;
  HRESULT SelectActiveQueueLevel(int32_t queueLevel) override;
  HRESULT Eval(BSTR expr, BSTR* result, VARIANT_BOOL* retVal) override;
  HRESULT UpdateViews() override;
  HRESULT AsyncEval(void* hWndListener, int32_t exprID, BSTR expression) override;
  HRESULT RunToLine(BSTR file, ULONG line) override;
  HRESULT GetSourceLineFromCommand(int32_t cmd, int32_t* line, BSTR* sFileName) override;
  HRESULT GetAllMessages(SAFEARRAY** saMessages) override;
  HRESULT IsValidSourceFile(BSTR file, VARIANT_BOOL* retVal) override;
  HRESULT GetCommandFromSourceLine(BSTR file, ULONG line, int32_t* retVal) override;
  HRESULT ReallocProgramBuffer(char* pData, int32_t size, char** retVal) override;

  // IProvideClassInfo2: no type information yet; the events IID.
  HRESULT GetClassInfo(ITypeInfo** info) override;
  HRESULT GetGUID(uint32_t kind, GUID* guid) override;

  // IConnectionPointContainer
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

  // ISupportErrorInfo
  HRESULT InterfaceSupportsErrorInfo(REFIID iid) override;

 private:
  CDebuggerEngine();
  ~CDebuggerEngine();

  // Sets the thread's error object (source "CDebuggerEngine") and answers
  // DISP_E_EXCEPTION.
  HRESULT Fail(const std::string& description);
  // The engine's answer: DISP_E_EXCEPTION carries its text.
  HRESULT Answer(HRESULT hr);
  // Invoke's member calls (DispatchCommands.cpp).
  HRESULT InvokeCommand(DISPID id, DISPPARAMS* params, VARIANT* result, uint32_t* argError);

  // The engine's events, fired into the connected sinks.
  dbg::HRESULT OnProgramInit() override;
  dbg::HRESULT OnProgramExit() override;
  dbg::HRESULT OnProgramStartupError(const char* errorMessage) override;
  dbg::HRESULT OnProgramInitError(const char* errorMessage) override;
  dbg::HRESULT OnProgramPaused(const char* file, uint32_t line, bool limitedBreakMode) override;
  dbg::HRESULT OnProgramContinue() override;
  dbg::HRESULT OnUpdateView(const char* file, uint32_t line) override;
  dbg::HRESULT OnNewMessage(int bSteppin) override;
  dbg::HRESULT OnUnhandledProgramException(const char* description) override;
  dbg::HRESULT OnAcceptHalyardSession(int16_t* acceptNewSession) override;
  dbg::HRESULT OnHalyardError(const char* description) override;
  dbg::HRESULT OnHalyardLog(int32_t eventId, const char* text) override;
  // Fires an event whose only arguments are texts (in natural order).
  dbg::HRESULT FireTexts(DISPID id, std::initializer_list<const char*> texts);

  std::mutex countLock_;
  ULONG count_ = 1;
  EventPoint* events_;
  ConnectionPointImpl* propertySink_;
  std::unique_ptr<dbg::CDebuggerEngine> engine_;
};
}  // namespace tracewell
