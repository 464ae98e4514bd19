// The scroll-bar objects (58 vertical, 59 horizontal): stand-alone
// "MXscrollbar" controls with a range, a position and line and page steps.
// The object's keys become scroll actions of the window, whose procedure
// moves the position with the object's words; a docked bar keeps itself at
// the right (vertical) or bottom (horizontal) edge of its parent.
#include "objects.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/classes/tabscroll.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/wininput.h"

namespace {
enum : int32_t {
  K_KEY = 55, K_CREATE = 219, K_CREATE_WINDOW = 220, K_MOVE = 502, K_SET_SIZE = 650, K_REFIT = 603,
  K_ANCHOR_TAKE = 1304,
  KEY_LEFT = 260, KEY_RIGHT = 261, KEY_UP = 272, KEY_DOWN = 273, KEY_PAGE_UP = 290, KEY_PAGE_DOWN = 291,
  KEY_FIRST_SHOWN = 298, KEY_LAST_SHOWN = 299, KEY_START = 300, KEY_END = 301,
};
enum : uint32_t { VERTICAL_STYLE = 0x54000001u, HORIZONTAL_STYLE = 0x54000000u, SBS_VERT_BIT = 1u };

HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }

// Takes the bar's thickness from the system metrics and its length from the parent's client area.
// Moves go as top, left and sizes as height, width: in a client area 300 high and 400 wide with a
// bar of 17, a vertical bar goes to 0, 383 with size 300, 17, a horizontal one to 283, 0 with size
// 17, 400. The move can run handlers that destroy the object, so its id is checked before the size
// is sent.
void dock(OBJECT_T* o, bool horizontal) {
  HWND parentWindow = HWND(uintptr_t(uint32_t(objSend(o, MSG_CHILD_WINDOW, 0, 0))));
  OBJECT_T* parent = parentWindow && IsWindow(parentWindow) ? ctlSilentObject(parentWindow) : nullptr;
  if (!parent) return;
  RECT r{};
  guiClientRect(parent, &r);
  int32_t width = r.right - r.left, height = r.bottom - r.top;
  int32_t id = o->id;
  if (horizontal) {
    int32_t bar = GetSystemMetrics(SM_CYHSCROLL);
    objSend(o, K_MOVE, height - bar, 0);
    if (winObjectAlive(o, id)) objSend(o, K_SET_SIZE, bar, width);
  } else {
    int32_t bar = GetSystemMetrics(SM_CXVSCROLL);
    objSend(o, K_MOVE, 0, width - bar);
    if (winObjectAlive(o, id)) objSend(o, K_SET_SIZE, height, bar);
  }
}

// Mode 2 makes no window here and only sets up one that exists. Otherwise the visible bit leaves
// the style while the control is made, so that it does not appear before its range, position and
// place are set; ShowWindow at the end shows it without activating it. After steps that send
// messages the object and its window are looked up again.
int32_t createWindow(OBJECT_T* o, GUI_SCROLL_BAR_T* s, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  int32_t id = o->id;
  int32_t answer = 0;
  if (mode != 2) {
    uint32_t visible = p->style & WS_VISIBLE;
    p->style &= ~uint32_t(WS_VISIBLE);
    if (p->flags & WINF_CUSTOM_CLASS) answer = MXCONTROLHANDLER(o, K_CREATE_WINDOW, mode, 0);
    else winCreateControl(o, "MXscrollbar", mode, 0);
    if (!winObjectAlive(o, id)) return answer;
    guiWindowPart(o)->style |= visible;
  }
  HWND w = liveWindow(guiWindowPart(o));
  if (!w) return answer;
  if (mode == 1) {
    guiWindowPart(o)->layout[GUI_ANCHOR_READY] = 0;
    objSend(o, K_ANCHOR_TAKE, 0, 0);
    if (!winObjectAlive(o, id) || !(w = liveWindow(guiWindowPart(o)))) return answer;
  }
  SetScrollRange(w, SB_CTL, s->scrollMin, s->scrollMax, TRUE);
  SetScrollPos(w, SB_CTL, s->scrollPos, TRUE);
  if (s->docked) objSend(o, MSG_SB_DOCK_SET, s->docked, 0);
  if (!winObjectAlive(o, id)) return answer;
  if (HWND live = liveWindow(guiWindowPart(o))) ShowWindow(live, SW_SHOWNOACTIVATE);
  return answer;
}

// The window itself gets the scroll message, with the action in the low word and its own handle as
// lParam, as a control would report it to a parent. KEY_PAGE_DOWN on a vertical bar becomes
// WM_VSCROLL with SB_PAGEDOWN; a key outside the switch leaves code at -1 and sends nothing.
void key(OBJECT_T* o, int32_t k) {
  WINDOW_PART_T* p = guiWindowPart(o);
  HWND w = liveWindow(p);
  if (!w) return;
  p->flags &= ~uint32_t(WINF_HANDLED);
  int32_t code = -1, thumb = 0;
  switch (k) {
    case KEY_UP: code = SB_LINEUP; break;
    case KEY_DOWN: code = SB_LINEDOWN; break;
    case KEY_PAGE_UP: code = SB_PAGEUP; break;
    case KEY_PAGE_DOWN: code = SB_PAGEDOWN; break;
    case KEY_FIRST_SHOWN: case KEY_LAST_SHOWN: code = SB_THUMBPOSITION; thumb = 0; break;
    case KEY_START: code = SB_TOP; break;
    case KEY_END: code = SB_BOTTOM; break;
  }
  if (code < 0) return;
  UINT message = (p->style & SBS_VERT_BIT) ? WM_VSCROLL : WM_HSCROLL;
  SendMessageA(w, message, WPARAM((uint32_t(thumb) << 16) | uint32_t(code)), LPARAM(uintptr_t(w)));
}

// The flag only chooses the edge for docking. The setters keep their values in the record even
// while a window shows them, because createWindow applies them to the next window.
int32_t verticalBar(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, bool horizontal) {
  if (m == MSG_RECORD_SIZE) return GUI_SCROLL_BAR_RECORD_SIZE;
  GUI_SCROLL_BAR_T* s = o && o != objTable.records[0] ? guiScrollBarOf(o) : nullptr;
  if (!s || !guiWindowPart(o)) return MXCONTROLHANDLER(o, m, a1, a2);
  HWND w = liveWindow(guiWindowPart(o));
  switch (m) {
    case K_KEY: key(o, a1); return 0;
    case K_CREATE: {
      int32_t id = o->id;
      MXCONTROLHANDLER(o, m, a1, a2);
      if (!winObjectAlive(o, id)) return 0;
      guiWindowPart(o)->style = VERTICAL_STYLE;
      // The defaults go as messages to the object and not straight into the record, so a handler
      // in front of this one can see them.
      objSend(o, MSG_SB_PAGE_SET, 10, 0);
      objSend(o, MSG_SB_LINE_SET, 1, 0);
      objSend(o, MSG_SB_RANGE_SET, 0, 100);
      objSend(o, MSG_SCROLL_SET, 0, 0);
      objSend(o, K_MOVE, 0, 0);
      objSend(o, K_SET_SIZE, 1, 1);
      objSend(o, MSG_SB_DOCK_SET, 1, 0);
      return 0;
    }
    case K_CREATE_WINDOW: return createWindow(o, s, a1);
    case MSG_SCROLL_RANGE: {
      int32_t low = s->scrollMin, high = s->scrollMax;
      if (w) {
        int lo = 0, hi = 0;
        GetScrollRange(w, SB_CTL, &lo, &hi);
        low = lo;
        high = hi;
      }
      // The minimum takes the high word: a range of 5 to 20 packs to 5 * 65536 + 20 = 327700.
      return guiPack(low, high);
    }
    case MSG_SB_RANGE_SET:
      s->scrollMin = a1;
      s->scrollMax = a2;
      if (w) SetScrollRange(w, SB_CTL, a1, a2, TRUE);
      return 0;
    case MSG_SCROLL_PAGE: return s->pageStep;
    case MSG_SB_PAGE_SET: s->pageStep = a1; return 0;
    case MSG_SCROLL_LINE: return s->lineStep;
    case MSG_SB_LINE_SET: s->lineStep = a1; return 0;
    case MSG_SCROLL_SET:
      s->scrollPos = a1;
      if (w) SetScrollPos(w, SB_CTL, a1, TRUE);
      return 0;
    case MSG_SCROLL_VALUE: return w ? GetScrollPos(w, SB_CTL) : s->scrollPos;
    case MSG_SB_DOCK_SET:
      s->docked = a1 != 0;
      if (s->docked && w) dock(o, horizontal);
      return 0;
    case MSG_SB_DOCKED: return s->docked;
    case K_REFIT:
      // A docked bar's place follows from its parent's present client area, so it docks again and
      // skips the base handling.
      if (!s->docked) return MXCONTROLHANDLER(o, m, a1, a2);
      objSend(o, MSG_SB_DOCK_SET, 1, 0);
      return 0;
  }
  return MXCONTROLHANDLER(o, m, a1, a2);
}
}  // namespace

GUI_SCROLL_BAR_T* guiScrollBarOf(OBJECT_T* o) {
  if (!o || objClassRecordSize(o->classNumber) < GUI_SCROLL_BAR_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_SCROLL_BAR_T*>(reinterpret_cast<uint8_t*>(o) + GUI_SCROLL_BAR_OFFSET);
}

int32_t MXSCROLLBARHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  return verticalBar(o, m, a1, a2, false);
}

int32_t MXHORZSCROLLBARHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // The branches below use the window part without a test, so calls that have none go to the
  // shared handler here.
  if (!o || o == objTable.records[0] || !guiWindowPart(o)) return verticalBar(o, m, a1, a2, true);
  switch (m) {
    case K_CREATE: {
      int32_t id = o->id;
      verticalBar(o, m, a1, a2, true);
      // The shared creation has just set the vertical style; key() reads this bit to choose
      // WM_HSCROLL.
      if (winObjectAlive(o, id)) guiWindowPart(o)->style = HORIZONTAL_STYLE;
      return 0;
    }
    case K_KEY:
      guiWindowPart(o)->flags &= ~uint32_t(WINF_HANDLED);
      // Keys across the bar do nothing. Left and right are renamed because key() knows only up and
      // down: KEY_LEFT, 260, becomes 272 and so SB_LINEUP.
      if (a1 == KEY_UP || a1 == KEY_DOWN) return 0;
      if (a1 == KEY_LEFT) a1 = KEY_UP;
      else if (a1 == KEY_RIGHT) a1 = KEY_DOWN;
      return verticalBar(o, m, a1, a2, true);
    case MSG_SCROLL_KEY: return objSend(o, MSG_SB_HSCROLL_EVENT, a1, a2);
  }
  return verticalBar(o, m, a1, a2, true);
}
