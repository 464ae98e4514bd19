// The message pump of the runtime's windows (see winpump.h).
#include "runtime/gui/winpump.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console.h"
#include "dbglink.h"
#include "focus.h"
#include "mxheap.h"
#include "mxini.h"
#include "objects.h"
#include "objtimer.h"
#include "platform/clock/clock.h"
#include "platform/keyqueue/keyqueue.h"
#include "platform/user/userinput.h"
#include "platform/user/usermsg.h"
#include "runtime/gui/winbind.h"
#include "uistubs.h"
#include "value.h"
#include "vmstate.h"

namespace {
struct WIN_IDLE_STATE_T {
  UINT lastMoveKind;                // 0 before the first mouse move
  POINT lastMovePoint;
  bool active;                      // user activity since the last idle update
};
WIN_IDLE_STATE_T idleState;

struct WIN_PUMP_STATE_T {
  CBAR_FUNCS_T emptyBars;           // no command-bar library: every slot null
  CBAR_FUNCS_T* bars = &emptyBars;
  HWND consoleDialog = 0;
  WIN_ACCELERATOR_T accelerator = nullptr;
  WIN_PUMP_WAIT_T wait = nullptr;
  UINT keyMessage = 0, tickMessage = 0;
};
WIN_PUMP_STATE_T pumpState;

// What a nested run of program code may change, kept around one
// window-system call.
struct WIN_INTERP_STATE_T {
  int32_t valueType;
  int32_t textColour;
  int32_t commandCode;
  uint8_t reentered;
  OBJECT_T* current;
  int32_t currentId;
  char* text;                       // copies of the string registers (null: not kept)
  char* scratch;
  uint32_t size;                    // bytes copied from each
  int32_t textLength;
};

int32_t currentObjectWord() {
  return sysint.words && SI_CURRENT_OBJECT < sysint.count ? sysint.words[SI_CURRENT_OBJECT] : 0;
}

void restoreValues(const WIN_INTERP_STATE_T& s) {
  valReg.type = s.valueType;
  if (termGetTextColor() != s.textColour) termSetTextColor(s.textColour);
  vm.code = s.commandCode;
  vm.reentered = s.reentered;
  objCurrent = s.current;
  if (sysint.words && SI_CURRENT_OBJECT < sysint.count) sysint.words[SI_CURRENT_OBJECT] = s.currentId;
}

// false when a copy cannot be made: error 10 is pending, nothing changed.
bool saveState(WIN_INTERP_STATE_T* s) {
  *s = WIN_INTERP_STATE_T{};
  s->valueType = valReg.type;
  s->textColour = termGetTextColor();
  s->commandCode = vm.code;
  s->reentered = vm.reentered;
  s->current = objCurrent;
  s->currentId = currentObjectWord();
  if (valReg.text && valReg.scratch) {
    s->size = valReg.maxLength + 1;
    s->textLength = valReg.textLength;
    if (!mx_new(&s->text, s->size) || !mx_new(&s->scratch, s->size)) {
      mx_free(&s->text);
      mx_free(&s->scratch);
      return false;
    }
    std::memcpy(s->text, valReg.text, s->size);
    std::memcpy(s->scratch, valReg.scratch, s->size);
  }
  vm.reentered = 1;
  return true;
}

// Copies a kept register back; a register the nested run made smaller
// takes what fits and stays terminated.
void putBack(char* into, const char* from, uint32_t size) {
  uint32_t room = valReg.maxLength + 1;
  if (size <= room) {
    std::memcpy(into, from, size);
    return;
  }
  std::memcpy(into, from, room - 1);
  into[room - 1] = '\0';
}

void restoreState(WIN_INTERP_STATE_T* s) {
  if (s->text && valReg.text && valReg.scratch) {
    putBack(valReg.text, s->text, s->size);
    putBack(valReg.scratch, s->scratch, s->size);
    valReg.textLength = std::min<int32_t>(s->textLength, int32_t(valReg.maxLength));
  }
  mx_free(&s->text);
  mx_free(&s->scratch);
  restoreValues(*s);
}

DWORD systemWait(DWORD timeoutMs) {
  if (platClockIsManual() && timeoutMs != INFINITE) {
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT) != WAIT_TIMEOUT) return WAIT_OBJECT_0;
    Sleep(timeoutMs);
    return WAIT_TIMEOUT;
  }
  return MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs, QS_ALLINPUT);
}

DWORD pumpWait(DWORD timeoutMs) { return (pumpState.wait ? pumpState.wait : systemWait)(timeoutMs); }

bool isRuntimeWindow(HWND w) { return w && IsWindow(w) && winGetBindingWord(w, 0) == uint32_t(WIN_SIGNATURE); }

BOOL visibleRuntime(HWND w, LPARAM found) {
  if (isRuntimeWindow(w) && IsWindowVisible(w)) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}
bool anyVisibleRuntimeWindow() {
  bool found = false;
  EnumThreadWindows(GetCurrentThreadId(), visibleRuntime, LPARAM(&found));
  return found;
}

// Types the key into the focus window; false when it has no key of the
// keyboard.
bool typeKey(int32_t key) {
  if (key >= ' ' && key < 127) {
    char text[2] = {char(key), 0};
    platUserType(text);
    return true;
  }
  int32_t vk = winRuntimeKeyToVk(key);
  if (!vk) return false;
  platUserKey(UINT(vk), true);
  platUserKey(UINT(vk), false);
  return true;
}

// Moves one key of the scripted queue into the window system; false when
// the queue is empty.
bool feedScriptedKey() {
  int code;
  if (!platKeyPop(&code)) return false;
  int32_t key = code >= 512 ? keyFromCode(code) : code;
  if (isRuntimeWindow(GetFocus()) && typeKey(key)) return true;
  PostThreadMessageA(GetCurrentThreadId(), winPumpKeyMessage(), WPARAM(key), 0);
  return true;
}

bool isInput(UINT m) {
  return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) ||
         (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK) || m == winPumpKeyMessage();
}

// The timeout of one idle wait: the next object timer, the debugger's
// break check when one is attached; INFINITE for neither.
DWORD idleTimeout() {
  DWORD timeout = INFINITE;
  if (timerArmed()) {
    uint64_t due = timerNextDue(), now = platClockNow();
    uint64_t left = due > now ? due - now : 0;
    timeout = left >= INFINITE ? INFINITE - 1 : DWORD(left);
  }
  if (dbgIsAttached()) timeout = std::min<DWORD>(timeout, WIN_BREAK_CHECK_MS);
  return timeout;
}

// Runs the due timers; after one fired the pump wakes its loop with a tick
// so that the caller sees what the timer's method did.
void pollTimers() {
  uint32_t fired = timerFiredCount();
  timerPoll();
  if (timerFiredCount() != fired || vm.stop) PostThreadMessageA(GetCurrentThreadId(), winPumpTickMessage(), 0, 0);
}

// Waits until a message for the caller waits; false when none can ever come
// (the window asked for is gone, or nothing can bring input).
bool waitForMessage(MSG* msg, HWND window, UINT first, UINT last, int32_t idleUpdates) {
  for (;;) {
    if (PeekMessageA(msg, window, first, last, PM_NOREMOVE)) return true;
    if (window && !IsWindow(window)) return false;
    if (feedScriptedKey()) continue;
    CBAR_IDLE_T idle = reinterpret_cast<CBAR_IDLE_T>(pumpState.bars->slot[CBAR_SLOT_IDLE]);
    if (idleUpdates && idleState.active && idle) {
      if (pumpWait(WIN_IDLE_QUIET_MS) == WAIT_TIMEOUT) {
        idle();
        idleState.active = false;
      }
      dbgWaitEvent();
      continue;
    }
    pollTimers();
    if (PeekMessageA(msg, window, first, last, PM_NOREMOVE)) return true;
    // What a filtered look passed over can never be the caller's message.
    bool filtered = window || first || last;
    if (!timerArmed() && !platKeyCount() && (filtered || !HIWORD(GetQueueStatus(QS_ALLINPUT))) &&
        !anyVisibleRuntimeWindow())
      return false;
    pumpWait(idleTimeout());
    dbgWaitEvent();
  }
}

bool forConsoleDialog(const MSG* msg) {
  HWND dialog = pumpState.consoleDialog;
  return dialog && msg->hwnd && IsWindow(dialog) && (msg->hwnd == dialog || IsChild(dialog, msg->hwnd));
}

void routeScriptedKey(int32_t key) {
  OBJECT_T* current = objCurrent;
  int32_t currentId = currentObjectWord();
  objDispatchKey(objFocusObject(), key, key);
  objCurrent = current;
  if (sysint.words && SI_CURRENT_OBJECT < sysint.count) sysint.words[SI_CURRENT_OBJECT] = currentId;
}
}  // namespace

CBAR_FUNCS_T* winCommandBarFuncs() { return pumpState.bars; }
void winSetCommandBarFuncs(CBAR_FUNCS_T* table) { pumpState.bars = table ? table : &pumpState.emptyBars; }
void winSetConsoleDialog(HWND dialog) { pumpState.consoleDialog = dialog; }
HWND winConsoleDialog() { return pumpState.consoleDialog; }
void winSetAcceleratorHook(WIN_ACCELERATOR_T hook) { pumpState.accelerator = hook; }
void winSetPumpWait(WIN_PUMP_WAIT_T wait) { pumpState.wait = wait; }

UINT winPumpKeyMessage() {
  if (!pumpState.keyMessage) pumpState.keyMessage = RegisterWindowMessageA("VxPumpScriptedKey");
  return pumpState.keyMessage;
}
UINT winPumpTickMessage() {
  if (!pumpState.tickMessage) pumpState.tickMessage = RegisterWindowMessageA("VxPumpTimerTick");
  return pumpState.tickMessage;
}

int32_t winGetMessage(MSG* msg, HWND window, UINT first, UINT last, int32_t idleUpdates) {
  WIN_INTERP_STATE_T saved;
  if (!saveState(&saved)) {
    *msg = MSG{};
    return -1;
  }
  int32_t result = 0;
  if (!waitForMessage(msg, window, first, last, idleUpdates)) {
    *msg = MSG{};
    // A window that is not (or no longer) one: the window system's answer.
    if (window && !IsWindow(window)) result = GetMessageA(msg, window, first, last);
  } else {
    if (idleUpdates && winIsIdleActivity(msg)) idleState.active = true;
    result = GetMessageA(msg, window, first, last) ? 1 : 0;
    if (result && isInput(msg->message)) timerInput();
  }
  restoreState(&saved);
  return result;
}

int32_t winPeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlags) {
  WIN_INTERP_STATE_T saved;
  if (!saveState(&saved)) {
    *msg = MSG{};
    return 0;
  }
  BOOL got = PeekMessageA(msg, window, first, last, removeFlags);
  if (!got && feedScriptedKey()) got = PeekMessageA(msg, window, first, last, removeFlags);
  restoreState(&saved);
  return got ? 1 : 0;
}

void winProcessMessage(MSG* msg) {
  if (!msg) return;
  if (!msg->hwnd && msg->message == winPumpKeyMessage()) {
    routeScriptedKey(int32_t(msg->wParam));
    return;
  }
  if (!msg->hwnd && msg->message == winPumpTickMessage()) return;
  if (forConsoleDialog(msg)) {
    if (!IsDialogMessageA(pumpState.consoleDialog, msg)) {
      TranslateMessage(msg);
      DispatchMessageA(msg);
    }
    return;
  }
  if (pumpState.accelerator && pumpState.accelerator(msg)) return;
  CBAR_PRETRANSLATE_T pre = reinterpret_cast<CBAR_PRETRANSLATE_T>(pumpState.bars->slot[CBAR_SLOT_PRETRANSLATE]);
  if (pre && pre(msg)) return;
  TranslateMessage(msg);
  winDispatchMessage(msg);
}

LRESULT winDispatchMessage(const MSG* msg) {
  if (!msg || forConsoleDialog(msg)) return 0;
  WIN_INTERP_STATE_T saved;
  if (!saveState(&saved)) return 0;
  LRESULT result = DispatchMessageA(msg);
  restoreState(&saved);
  return result;
}

int32_t winIsIdleActivity(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  switch (msg->message) {
    case WM_MOUSEMOVE: case WM_NCMOUSEMOVE: {
      bool same = idleState.lastMoveKind == msg->message && idleState.lastMovePoint.x == msg->pt.x &&
                  idleState.lastMovePoint.y == msg->pt.y;
      idleState.lastMoveKind = msg->message;
      idleState.lastMovePoint = msg->pt;
      return same ? 0 : 1;
    }
    case WM_PAINT: case WM_SYSTIMER: case WM_IDLE_NOTICE: return 0;
  }
  return 1;
}

void winResetIdleActivity() { idleState = WIN_IDLE_STATE_T{}; }
