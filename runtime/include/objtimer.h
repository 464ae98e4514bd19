// Object timers: a message sent to an object once, repeatedly, or after a
// period without user input. Timers are polled (by the console's key wait
// and the message pump's idle step) on the platform's monotonic
// millisecond clock. Handles count from the oldest record (1); records are
// never freed while a program runs.
#pragma once
#include <cstdint>

struct OBJECT_T;

enum : int32_t { TIMER_SPENT = 0, TIMER_ONCE = 1, TIMER_PERIODIC = 2, TIMER_IDLE = 3, TIMER_OFF = 4 };

struct TIMER_T {
  int32_t object;          // receiver's id (the desktop until set)
  int32_t message;
  uint64_t due;            // milliseconds of the clock
  uint64_t period;         // milliseconds, at least 1
  uint8_t kind;
  uint8_t busy;            // its message is being sent
  uint8_t unused[2];
  TIMER_T* next;
};
struct TIMER_STATE_T {
  TIMER_T* head;           // newest first
  int32_t count;
  uint64_t base;           // the last timer change or user input
  uint8_t armed;           // some record is of kind 1, 2 or 3
  uint32_t fired;          // messages sent so far (the pump's tick test)
};
extern TIMER_STATE_T timerState;

// Sets timer `handle` (0: a stopped record or a new one); the handle, or
// 0 for a bad handle (nothing changes). Interval in hundredths of a second.
int32_t timerSet(int32_t handle, int32_t object, int32_t message, int32_t interval, int32_t kind);
// Fires what is due; answers the interpreter's stop flag.
int32_t timerPoll();
// User input: restarts the idle count while a timer is armed.
void timerInput();
bool timerArmed();
uint32_t timerFiredCount();
// The earliest time a timer may fire (the clock's now when none is armed).
uint64_t timerNextDue();
// The state moved out (an empty one stays) / put back (the copy is freed).
void* timerSaveState();
void timerRestoreState(void* saved);
void timerFreeAll();
// Sends a message from outside the interpreter's flow, keeping the
// current object and the value register's type.
int32_t objSendPreserving(OBJECT_T* object, int32_t message, int32_t a1, int32_t a2);
