// The messages of the user-interface base handler that act on an object's
// text window or on the console: size, visibility, flags, attributes, the
// forced redraw, clearing and refreshing the screen, printing it, and the
// key hook that reads keys through the focus object.
#include "console.h"
#include "objects.h"
#include "objtimer.h"
#include "textwin.h"

namespace {
enum : int32_t {
  MSG_WINDOW_SIZE = 12, MSG_SET_VISIBLE = 112, MSG_CLEAR_REFRESH = 114, MSG_KEY_HOOK = 149,
  MSG_READ_KEY = 150, MSG_PRINT_SCREEN = 166, MSG_REDRAW = 220, MSG_CLOSE_WINDOW = 221,
  MSG_CHANGE_WINDOW_FLAGS = 310, MSG_WINDOW_FLAGS = 311, MSG_FILL_ATTRIBUTE = 312, MSG_FORCED_REDRAW = 327,
  MSG_NO_INPUT = 466,
  REDRAW_REPAINT = 2,
};
// Object flag 10: the object may be drawn; its text window is suspended
// while it is clear.
enum : uint32_t { F_DRAWABLE = 1u << 10 };

TEXT_WINDOW_T* windowOf(OBJECT_T* o) { return static_cast<TEXT_WINDOW_T*>(o->textWindow); }

int32_t low16(int32_t v) { return int16_t(uint32_t(v) & 0xFFFF); }
int32_t high16(int32_t v) { return int16_t(uint32_t(v) >> 16); }

// The key hook of message 149: each key is read by the focus object (the
// desktop while none has the focus) through message 150.
int32_t keyThroughFocus() {
  OBJECT_T* target = objUi.focus ? objUi.focus : objFromId(OBJ_ID_DESKTOP);
  if (!target) return termReadKey();
  return objSendPreserving(target, MSG_READ_KEY, objUi.keyHookWord - 1, 0);
}
}  // namespace

bool termObjectMessage(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t* answer) {
  TEXT_WINDOW_T* w = windowOf(o);
  *answer = 0;
  switch (m) {
    case MSG_SIZE:
      if (w) termResizeWindow(w, a1 ? a1 : 1, a2 ? a2 : 1);
      objSend(o, MSG_REDRAW, REDRAW_REPAINT, 0);
      return true;
    case MSG_WINDOW_SIZE:
      if (w) *answer = int32_t((uint32_t(w->rows) << 16) + (uint32_t(w->columns) & 0xFFFF));
      return true;
    case MSG_SET_VISIBLE:
      o->flags = a1 ? (o->flags | F_DRAWABLE) : (o->flags & ~F_DRAWABLE);
      if (w) {
        termChangeWindowFlags(w, TWIN_SUSPENDED, a1 ? 0 : 1);
        objSend(o, MSG_REPAINT, 0, 0);
      }
      return true;
    case MSG_CLEAR_REFRESH:
      if (a1 == 0) termClearScreen();
      termRefreshScreen();
      return true;
    case MSG_KEY_HOOK: termSetKeyHook(a1 ? keyThroughFocus : nullptr); return true;
    case MSG_READ_KEY: *answer = termReadKey(); return true;
    // The physical console's entry: the logical "dummy" console leaves it
    // not implemented (which ends the run) and "cwindow" relays it there.
    case MSG_PRINT_SCREEN: *answer = termPhysicalEntry(CON_PRINT_SCREEN, a1); return true;
    case MSG_CLOSE_WINDOW:
      if (w) {
        o->textWindow = nullptr;
        termCloseWindow(w);
      }
      return true;
    case MSG_CHANGE_WINDOW_FLAGS:
      if (w) termChangeWindowFlags(w, a1, a2);
      return true;
    case MSG_WINDOW_FLAGS:
      if (w) *answer = termGetWindowFlags(w) & a1;
      return true;
    case MSG_FILL_ATTRIBUTE:
      // Top row and left column in a1, bottom row and right column in a2,
      // each (high << 16) + low, both corners inside the rectangle.
      if (w)
        termFillWindowAttr(w, termGetTextColor(), high16(a1), low16(a1), high16(a2) - high16(a1) + 1,
                           low16(a2) - low16(a1) + 1);
      return true;
    case MSG_FORCED_REDRAW: {
      uint32_t saved = o->flags & F_DRAWABLE;
      o->flags |= F_DRAWABLE;
      objSend(o, MSG_REPAINT, 0, 0);
      if (TEXT_WINDOW_T* now = windowOf(o)) termRefreshWindow(now);
      o->flags = (o->flags & ~F_DRAWABLE) | saved;
      return true;
    }
    case MSG_NO_INPUT: *answer = termCheckKey() == 0 ? 1 : 0; return true;
    default: return false;
  }
}
