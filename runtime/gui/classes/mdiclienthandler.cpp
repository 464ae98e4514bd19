// The MDI client: the window MDI children live in, placed in its frame's
// client area less the frame's four insets.
#include "objects.h"
#include "platform/user/usermsg.h"
#include "platform/user/userstyle.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winpump.h"

namespace {
enum : int32_t {
  K_SCROLL_BARS = 130, K_REACTIVATED = 214, K_CREATE = 219, K_CREATE_WINDOW = 220, K_SET_PIXEL_POS = 502,
  K_SET_PIXEL_SIZE = 650, K_ARRANGE = 780, K_CASCADE = 781, K_TILE_HORIZONTAL = 782, K_TILE_VERTICAL = 783,
  K_NEXT = 784, K_PREVIOUS = 785, K_ANCHOR_TAKE = 1304,
  COMMAND_BAR_FRAME_CLASS = 114, CBAR_SLOT_MDI_CLIENT = 4,
};
enum : uint32_t { SCROLL_BITS = 0x300000 };

typedef void (*CBAR_MDI_CLIENT_T)(uint32_t frame, HWND client);

HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }

void send(OBJECT_T* o, UINT message, WPARAM wParam, LPARAM lParam) {
  // Without a live window the message is dropped, so the arrange, cascade and tile cases need no
  // check of their own.
  if (HWND w = liveWindow(guiWindowPart(o))) SendMessageA(w, message, wParam, lParam);
}

// The new client window goes to its frame's object: the frame keeps it,
// a command-bar frame hands it to the command-bar library, and the client
// fills the frame's client area less the insets.
void joinFrame(OBJECT_T* o, HWND client) {
  HWND parent = GetParent(client);
  // A parent that is no window of the runtime, or has no window fields, ends the joining, and the
  // client keeps the place it was created with.
  OBJECT_T* frame = parent ? winObjectFromWindow(parent) : nullptr;
  GUI_WINDOW_FIELDS_T* f = frame ? guiWindowFields(frame) : nullptr;
  if (!f) return;
  f->clientWindow = client;
  if (frame->classNumber == COMMAND_BAR_FRAME_CLASS || clsIsKindOf(frame->classNumber, COMMAND_BAR_FRAME_CLASS)) {
    CBAR_FUNCS_T* table = winCommandBarFuncs();
    // Either the library's function table or this slot may be empty. The hand-over is then
    // skipped, but the client is still sized and placed.
    auto hand = table ? reinterpret_cast<CBAR_MDI_CLIENT_T>(table->slot[CBAR_SLOT_MDI_CLIENT]) : nullptr;
    if (hand) hand(uint32_t(f->commandBarId), client);
  }
  f = guiWindowFields(frame);
  RECT r{};
  GetClientRect(parent, &r);
  // With a client area of 640 by 480, a top inset of 30 and a bottom inset of 20, the client
  // becomes 640 wide and 430 high.
  int32_t width = r.right - r.left - f->clientLeft - f->clientRight;
  int32_t height = r.bottom - r.top - f->clientTop - f->clientBottom;
  // Both messages take the vertical value first. The floor of 1 keeps the size positive when the
  // insets use up the whole frame.
  objSend(o, K_SET_PIXEL_SIZE, height > 1 ? height : 1, width > 1 ? width : 1);
  objSend(o, K_SET_PIXEL_POS, f->clientTop, f->clientLeft);
}
}  // namespace

int32_t MXMDICLIENTHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return guiDialogBody(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return guiDialogBody(o, m, a1, a2);
  WINDOW_PART_T* p = guiWindowPart(o);
  switch (m) {
    case K_CREATE: {
      int32_t answer = guiDialogBody(o, m, a1, a2);
      guiWindowPart(o)->style &= ~SCROLL_BITS;
      return answer;
    }
    case K_SCROLL_BARS:
      if (a1) p->style |= SCROLL_BITS;
      else p->style &= ~SCROLL_BITS;
      // Without a window the bits simply stay in the record's style word.
      if (liveWindow(p)) guiApplyStyle(o);
      return 0;
    case K_REACTIVATED: return 0;
    case K_CREATE_WINDOW: {
      bool had = liveWindow(p) != 0;
      // The styles have to be in the record before the create call below. MDIS_ALLCHILDSTYLES lets
      // MDI children have any combination of window styles instead of the standard child set.
      p->style |= uint32_t(WS_CLIPCHILDREN) | uint32_t(MDIS_ALLCHILDSTYLES);
      int32_t answer = winCreateTopWindow(o, "MXMDIClient", a1, WIN_KIND_MDI_CLIENT, 0);
      p = guiWindowPart(o);
      // Joining is for a window made by this call; one that was already live is not moved again.
      // The anchors are taken after joinFrame, so they are measured from the final position.
      if (HWND w = liveWindow(p); w && !had) {
        joinFrame(o, w);
        if (a1 == 1) objSend(o, K_ANCHOR_TAKE, 0, 0);
      }
      return answer;
    }
    case K_ARRANGE: send(o, WM_MDIICONARRANGE, 0, 0); return 0;
    case K_CASCADE: send(o, WM_MDICASCADE, 0, 0); return 0;
    case K_TILE_HORIZONTAL: send(o, WM_MDITILE, MDITILE_HORIZONTAL, 0); return 0;
    case K_TILE_VERTICAL: send(o, WM_MDITILE, MDITILE_VERTICAL, 0); return 0;
    case K_NEXT: case K_PREVIOUS: {
      HWND w = liveWindow(p);
      if (!w) return 0;
      // The active child is the starting point for the move, and a nonzero last argument of
      // WM_MDINEXT asks for the previous child.
      HWND active = HWND(SendMessageA(w, WM_MDIGETACTIVE, 0, 0));
      SendMessageA(w, WM_MDINEXT, WPARAM(active), m == K_PREVIOUS ? 1 : 0);
      return 0;
    }
  }
  return guiDialogBody(o, m, a1, a2);
}
