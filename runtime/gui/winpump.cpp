// The message pump of the runtime's windows (see winpump.h).
#include "runtime/gui/winpump.h"

#include "platform/user/usermsg.h"

namespace {
struct WIN_IDLE_STATE_T {
  UINT lastMoveKind;                // 0 before the first mouse move
  POINT lastMovePoint;
};
WIN_IDLE_STATE_T idleState;
}  // namespace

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
