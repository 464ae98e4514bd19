// Object timers on the platform's monotonic millisecond clock. Periods
// and due times are 64-bit: an interval of up to 2^31 hundredths is
// 2^31 * 10 ms and does not overflow.
#include "objtimer.h"

#include "mxerror.h"
#include "mxheap.h"
#include "objects.h"
#include "platform/clock/clock.h"
#include "sysstubs.h"
#include "textwin.h"
#include "value.h"
#include "vmstate.h"

// Runs timers that send a message to an object once their time has passed. timerSet creates or
// changes a timer, and timerPoll has to be called regularly, because nothing fires by itself.
// timerInput restarts the quiet time that idle timers wait for. The list, the armed flag and the
// idle base are shared state, which timerSaveState sets aside and timerRestoreState brings back.
TIMER_STATE_T timerState;

namespace {
void rearm() {
  timerState.armed = 0;
  for (TIMER_T* t = timerState.head; t; t = t->next)
    if (t->kind == TIMER_ONCE || t->kind == TIMER_PERIODIC || t->kind == TIMER_IDLE) timerState.armed = 1;
}
void freeList(TIMER_T* t) {
  while (t) {
    TIMER_T* next = t->next;
    mx_free(&t);
    t = next;
  }
}
}  // namespace

int32_t timerSet(int32_t handle, int32_t object, int32_t message, int32_t interval, int32_t kind) {
  if (handle < 0 || handle > timerState.count) return 0;
  TIMER_T* t = nullptr;
  if (handle == 0) {
    int32_t h = timerState.count;
    // New timers go in at the head, so handles fall along the list: with three timers the head is
    // 3 and the last is 1. Switched-off timers stay linked and are reused, which keeps the other
    // handles valid.
    for (TIMER_T* p = timerState.head; p; p = p->next, --h)
      if (p->kind == TIMER_OFF) {
        t = p;
        handle = h;
        break;
      }
    if (!t) {
      if (!mx_newzero(&t, sizeof *t)) sysFatalError(__FILE__, __LINE__, "slot != ((void *)0)");
      t->object = OBJ_ID_DESKTOP;
      t->next = timerState.head;
      timerState.head = t;
      handle = ++timerState.count;
    }
  } else {
    t = timerState.head;
    for (int32_t h = timerState.count; h > handle; --h) t = t->next;
  }
  t->object = object;
  t->message = message;
  t->kind = uint8_t(kind);
  uint64_t now = platClockNow();
  if (kind != TIMER_OFF) {
    // Widened before multiplying. An interval of 50 hundredths gives 500 ms, while 0 or a negative
    // interval becomes 1 ms.
    int64_t period = int64_t(interval) * 1000 / 100;
    t->period = period < 1 ? 1 : uint64_t(period);
    t->due = now + t->period;
  }
  rearm();
  timerState.base = now;
  return handle;
}

int32_t timerPoll() {
  if (!timerState.armed) return vm.stop;
  uint64_t now = platClockNow();
  for (TIMER_T* t = timerState.head; t; t = t->next) {
    // A timer set at 1000 with a period of 500 is due at 1500 and fires from 1501 on. The busy
    // mark stops a poll made during its own message from firing it again.
    if (t->kind == TIMER_SPENT || t->kind == TIMER_OFF || t->busy || t->due >= now) continue;
    if (t->kind != TIMER_IDLE || now - timerState.base >= t->period) {
      t->busy = 1;
      ++timerState.fired;
      OBJECT_T* o = objFromId(t->object);
      int32_t answer = o && o != objTable.records[0] ? objSendPreserving(o, t->message, 0, 0) : 0;
      t->busy = 0;
      // Timers further down the list are not reached in this poll.
      if (answer) return vm.stop;  // fires again at the next poll
    }
    if (t->kind == TIMER_ONCE) t->kind = TIMER_SPENT;
    else if (t->kind == TIMER_IDLE) t->due = now + t->period;
    else if (t->kind == TIMER_PERIODIC) t->due += t->period;
  }
  rearm();
  return vm.stop;
}

void timerInput() {
  if (timerState.armed) timerState.base = platClockNow();
}
bool timerArmed() { return timerState.armed != 0; }
uint32_t timerFiredCount() { return timerState.fired; }

uint64_t timerNextDue() {
  uint64_t now = platClockNow();
  uint64_t best = 0;
  bool any = false;
  for (TIMER_T* t = timerState.head; t; t = t->next) {
    if (t->kind != TIMER_ONCE && t->kind != TIMER_PERIODIC && t->kind != TIMER_IDLE) continue;
    uint64_t at = t->due + 1;  // fires once the due time is past
    // An idle timer also needs its full quiet period: with input at 1400 and a period of 500, it
    // waits until 1900.
    if (t->kind == TIMER_IDLE && timerState.base + t->period > at) at = timerState.base + t->period;
    if (!any || at < best) best = at;
    any = true;
  }
  // Also answers now when no timer is active, so callers need timerArmed to tell that from a timer
  // already due.
  return any && best > now ? best : now;
}

void* timerSaveState() {
  TIMER_STATE_T* copy = nullptr;
  if (!mx_new(&copy, sizeof *copy)) sysFatalError(__FILE__, __LINE__, "saved_time != ((void *)0)");
  *copy = timerState;
  // The copy now owns the list, so the live state must let go of it. The caller has to hand the
  // copy to timerRestoreState, which frees it.
  timerState = TIMER_STATE_T{};
  timerState.fired = copy->fired;
  return copy;
}

void timerRestoreState(void* saved) {
  TIMER_STATE_T* copy = static_cast<TIMER_STATE_T*>(saved);
  if (!copy) return;
  // Timers set since the save are dropped here, but the fired count carries on.
  freeList(timerState.head);
  uint32_t fired = timerState.fired;
  timerState = *copy;
  timerState.fired = fired;
  mx_free(&copy);
  timerState.base = platClockNow();
}

void timerFreeAll() {
  freeList(timerState.head);
  uint32_t fired = timerState.fired;
  timerState = TIMER_STATE_T{};
  timerState.fired = fired;
}

// The current form field joins this save with the screen forms.
int32_t objSendPreserving(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  TWIN_SAVE_T screen;
  termSaveScreenState(&screen);
  OBJECT_T* current = objCurrent;
  int32_t currentId = sysint.words && SI_CURRENT_OBJECT < sysint.count ? sysint.words[SI_CURRENT_OBJECT] : 0;
  int32_t type = valReg.type;
  int32_t answer = objSend(o, message, a1, a2);
  valReg.type = type;
  // Put back directly, because objSetCurrent would read the id from an object that the message may
  // have destroyed.
  objCurrent = current;
  if (sysint.words && SI_CURRENT_OBJECT < sysint.count) sysint.words[SI_CURRENT_OBJECT] = currentId;
  termRestoreScreenState(&screen);
  return answer;
}
