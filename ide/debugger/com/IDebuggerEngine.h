// IDebuggerEngine: the engine's dual command interface. Its methods follow
// IDispatch's in the order of the dispids 1 to 19. Texts are BSTRs (ANSI
// inside the engine, through the system code page); VARIANT_BOOL results
// are 1 for true. A refused command answers DISP_E_EXCEPTION with the
// thread's error object (source "CDebuggerEngine").
#pragma once
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace tracewell {
struct IDebuggerEngine : IDispatch {
  using Base = IDispatch;
  // {3BE0731B-E57B-4302-8B2E-2627FFA6B671}
  static constexpr IID IID_ = {0x3BE0731B, 0xE57B, 0x4302, {0x8B, 0x2E, 0x26, 0x27, 0xFF, 0xA6, 0xB6, 0x71}};
  // halyard and url: the web application's name and the browser's URL; a
  // missing or non-text VARIANT counts as empty.
  virtual HRESULT StartProgram(BSTR cmdLine, VARIANT halyard, VARIANT url) = 0;
  virtual HRESULT StopProgram() = 0;
  virtual HRESULT Continue() = 0;
  virtual HRESULT StepInto() = 0;
  virtual HRESULT StepOver() = 0;
  virtual HRESULT StepOut() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT SetBreakPoint(BSTR file, ULONG* line, VARIANT_BOOL* retVal) = 0;
  virtual HRESULT RemoveBreakPoint(BSTR file, ULONG line, VARIANT_BOOL* retVal) = 0;
  virtual HRESULT SelectActiveQueueLevel(int32_t queueLevel) = 0;
  virtual HRESULT Eval(BSTR expr, BSTR* result, VARIANT_BOOL* retVal) = 0;
  virtual HRESULT UpdateViews() = 0;
  virtual HRESULT AsyncEval(void* hWndListener, int32_t exprID, BSTR expression) = 0;
  virtual HRESULT RunToLine(BSTR file, ULONG line) = 0;
  virtual HRESULT GetSourceLineFromCommand(int32_t cmd, int32_t* line, BSTR* sFileName) = 0;
  virtual HRESULT GetAllMessages(SAFEARRAY** saMessages) = 0;
  virtual HRESULT IsValidSourceFile(BSTR file, VARIANT_BOOL* retVal) = 0;
  virtual HRESULT GetCommandFromSourceLine(BSTR file, ULONG line, int32_t* retVal) = 0;
  virtual HRESULT ReallocProgramBuffer(char* pData, int32_t size, char** retVal) = 0;
};
}  // namespace tracewell
