// The message pump of the runtime's windows. Every window message of a
// running program is fetched and dispatched here; the interpreter runs
// inside the dispatch (object messages run program methods), so every
// window-system call of the pump keeps the interpreter state a nested run
// may change: the value register's type, the console's text colour, the
// command code, the re-entrancy flag (1 during the call), the current
// object and both string registers.
//
// While nothing waits the pump blocks until input comes, the next object
// timer is due or (with a debugger attached) the debugger's break check is
// due, running the timer poll and the debugger's idle routine on each wake.
// Keys of the scripted key queue are typed into the focus window when a
// runtime window has the focus; otherwise they come as a thread message of
// the pump's own that is routed to the focus object. With no visible
// runtime window, no armed timer and nothing queued no input can ever
// come, and the pump answers quit.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"

enum : UINT { WM_SYSTIMER = 0x0118, WM_IDLE_NOTICE = 0x036A };
enum : DWORD { WIN_BREAK_CHECK_MS = 50, WIN_IDLE_QUIET_MS = 10 };

// The functions of the command-bar library, by slot; a null slot is a
// function the library does not supply. The pump calls slot 2 (pre-
// translation: nonzero when it took the message) and slot 3 (the idle
// update of the bars).
enum : int32_t { CBAR_FUNC_COUNT = 120, CBAR_SLOT_PRETRANSLATE = 2, CBAR_SLOT_IDLE = 3 };
struct CBAR_FUNCS_T {
  void* slot[CBAR_FUNC_COUNT];
};
typedef int32_t (*CBAR_PRETRANSLATE_T)(MSG* msg);
typedef void (*CBAR_IDLE_T)();
// The table the pump reads (a null-filled one of the window layer until
// the command-bar library points the pump at its own).
CBAR_FUNCS_T* winCommandBarFuncs();
void winSetCommandBarFuncs(CBAR_FUNCS_T* table);

// The console's dialog window (0: none): its messages go to the dialog's
// keyboard interface first and are never dispatched by winDispatchMessage.
void winSetConsoleDialog(HWND dialog);
HWND winConsoleDialog();
// The UI-active control's accelerator translation: 1 when it took the
// message. Null while no control is UI-active.
typedef int32_t (*WIN_ACCELERATOR_T)(MSG* msg);
void winSetAcceleratorHook(WIN_ACCELERATOR_T hook);

// The wait of the idle pump: WAIT_TIMEOUT, or WAIT_OBJECT_0 when input
// came. Null restores the window system's own wait (on a manual clock it
// lets the time-out pass at once unless input waits).
typedef DWORD (*WIN_PUMP_WAIT_T)(DWORD timeoutMs);
void winSetPumpWait(WIN_PUMP_WAIT_T wait);

// The next message for `window` (0: any) within first..last (0, 0: all):
// 1, 0 for WM_QUIT and for a pump that can never get input, -1 with the
// record zeroed when the interpreter state cannot be saved (error 10 is
// then pending) or `window` is not a window (or is destroyed while the
// pump waits). With `idleUpdates` the command-bar idle update runs once
// after each burst of activity, when 10 ms pass without input.
int32_t winGetMessage(MSG* msg, HWND window, UINT first, UINT last, int32_t idleUpdates);
// A waiting message without blocking: 1 with it, 0 when none waits or the
// state cannot be saved.
int32_t winPeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlags);
// Handles one fetched message: the console dialog, the UI-active control's
// accelerators, the command-bar pre-translation, then translation and
// dispatch. A scripted key without a runtime window goes to the focus
// object.
void winProcessMessage(MSG* msg);
// Dispatches one message with the interpreter state kept; messages of the
// console dialog are left alone (answer 0).
LRESULT winDispatchMessage(const MSG* msg);

// 1 when `msg` counts as user activity. Thread messages, repaints and the
// system's own timer and idle notices do not; a mouse move counts only when
// its kind or position differs from the last mouse move seen (which it
// becomes).
int32_t winIsIdleActivity(const MSG* msg);
// Forgets the last mouse move and the activity since the last idle update.
void winResetIdleActivity();

// The pump's own thread messages: a scripted key (wParam the key number)
// and the wake after an object timer fired.
UINT winPumpKeyMessage();
UINT winPumpTickMessage();
