// The least message pump over the scripted key queue and the object timers.
#include "pump.h"

#include "dbglink.h"
#include "focus.h"
#include "mxini.h"
#include "objtimer.h"
#include "platform/clock/clock.h"
#include "platform/keyqueue/keyqueue.h"
#include "uistubs.h"
#include "vmstate.h"

// Turns queued keys and timer firings into messages, and routes the keys to the focus object. Keys
// come first: timers are polled only while the queue is empty. A tick's work is already done in
// timerPoll, so winProcessMessage ignores it.
int32_t winGetMessage(WIN_MESSAGE_T* msg) {
  for (;;) {
    int code;
    if (platKeyPop(&code)) {
      msg->kind = WIN_MSG_KEY;
      msg->key = code >= 512 ? keyFromCode(code) : code;
      timerInput();
      return 1;
    }
    dbgWaitEvent();
    if (!timerArmed()) return 0;
    // Read before the poll, so that a changed count shows a firing; a stop request also returns,
    // as a tick.
    uint32_t fired = timerFiredCount();
    timerPoll();
    if (timerFiredCount() != fired || vm.stop) {
      msg->kind = WIN_MSG_TICK;
      msg->key = 0;
      return 1;
    }
    uint64_t due = timerNextDue();
    uint64_t now = platClockNow();
    // A timer already due skips the sleep, as the unsigned difference would wrap.
    if (due > now) Sleep(DWORD(due - now > 1000 ? 1000 : due - now));
  }
}

void winProcessMessage(const WIN_MESSAGE_T* msg) {
  if (msg->kind != WIN_MSG_KEY) return;
  // The handler may change the current object, so the pointer and its sysint word are both
  // restored.
  OBJECT_T* current = objCurrent;
  int32_t currentId = sysint.words && SI_CURRENT_OBJECT < sysint.count ? sysint.words[SI_CURRENT_OBJECT] : 0;
  objDispatchKey(objFocusObject(), msg->key, msg->key);
  objCurrent = current;
  if (sysint.words && SI_CURRENT_OBJECT < sysint.count) sysint.words[SI_CURRENT_OBJECT] = currentId;
}

void guiCheckFocus() {}
