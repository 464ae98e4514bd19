// The least message pump of a system without a window system: the next
// message is the next code of the scripted key queue; while it is empty
// the pump runs its idle step (the debugger's break check, the timer
// poll, a sleep until the next timer is due). With no timer armed no
// input can come, and the pump answers quit.
#pragma once
#include <cstdint>

enum : int32_t { WIN_MSG_TICK = 0, WIN_MSG_KEY = 1 };

struct WIN_MESSAGE_T {
  int32_t kind;     // WIN_MSG_TICK after a timer fired; WIN_MSG_KEY with a key number
  int32_t key;
};

// 1 with the next message, 0 for quit.
int32_t winGetMessage(WIN_MESSAGE_T* msg);
// Routes a key to the focus object, keeping the current object.
void winProcessMessage(const WIN_MESSAGE_T* msg);
// Compares the window system's focus with the focus object (none here).
void guiCheckFocus();
