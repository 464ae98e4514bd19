// The identities of the debugger engine's COM class and interfaces, and the
// dispids of its commands and events.
#pragma once
#include "platform/com/interfaces.h"

namespace tracewell {
// {5FB27CB3-4FB0-4C24-8399-BC472CA1F5E3}
constexpr CLSID CLSID_DebuggerEngine = {0x5FB27CB3, 0x4FB0, 0x4C24, {0x83, 0x99, 0xBC, 0x47, 0x2C, 0xA1, 0xF5, 0xE3}};
// {A5436A87-3D34-4391-9C92-4B0912C9A4F8}, the type library VMXDebugger.
constexpr GUID LIBID_VMXDebugger = {0xA5436A87, 0x3D34, 0x4391, {0x9C, 0x92, 0x4B, 0x09, 0x12, 0xC9, 0xA4, 0xF8}};
// {E72C6179-7A74-459A-9498-1939F5092B9B}, _IDebuggerEngineEvents.
constexpr IID DIID_IDebuggerEngineEvents = {0xE72C6179, 0x7A74, 0x459A, {0x94, 0x98, 0x19, 0x39, 0xF5, 0x09, 0x2B, 0x9B}};
// {9BFBBC02-EFF1-101A-84ED-00AA00341D07}
constexpr IID IID_IPropertyNotifySink = {0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// IDebuggerEngine's members, in the order of its table.
enum : DISPID {
  DISPID_StartProgram = 1, DISPID_StopProgram, DISPID_Continue, DISPID_StepInto, DISPID_StepOver,
  DISPID_StepOut, DISPID_Pause, DISPID_SetBreakPoint, DISPID_RemoveBreakPoint, DISPID_SelectActiveQueueLevel,
  DISPID_Eval, DISPID_UpdateViews, DISPID_AsyncEval, DISPID_RunToLine, DISPID_GetSourceLineFromCommand,
  DISPID_GetAllMessages, DISPID_IsValidSourceFile, DISPID_GetCommandFromSourceLine, DISPID_ReallocProgramBuffer,
};

// _IDebuggerEngineEvents.
enum : DISPID {
  DISPID_OnProgramInit = 1, DISPID_OnProgramExit, DISPID_OnProgramStartupError, DISPID_OnProgramInitError,
  DISPID_OnProgramPaused, DISPID_OnProgramContinue, DISPID_OnUpdateView, DISPID_OnNewMessage,
  DISPID_OnUnhandledProgramException, DISPID_OnAcceptHalyardSession, DISPID_OnHalyardError, DISPID_OnHalyardLog,
};
}  // namespace tracewell
