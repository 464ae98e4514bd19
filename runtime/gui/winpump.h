// The message pump of the runtime's windows: what counts as user activity
// for the idle update of the command bars.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"

enum : UINT { WM_SYSTIMER = 0x0118, WM_IDLE_NOTICE = 0x036A };

// 1 when `msg` counts as user activity. Thread messages, repaints and the
// system's own timer and idle notices do not; a mouse move counts only when
// its kind or position differs from the last mouse move seen (which it
// becomes).
int32_t winIsIdleActivity(const MSG* msg);
// Forgets the last mouse move.
void winResetIdleActivity();
