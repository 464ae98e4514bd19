// The up-down control: two arrows that step a position within a range, ask
// the parent first (UDN_DELTAPOS), tell it after (WM_VSCROLL or WM_HSCROLL)
// and show the position in a buddy window.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/comctl/commctrl.h"

namespace {
// Turns mouse and key input into steps of a position. A press, the repeat timer and the arrow keys
// lead to step, which takes up the buddy's text, asks the parent, applies range and wrapping, then
// updates the buddy and reports the result. Release or loss of the capture stops the repeat and
// sends SB_ENDSCROLL. State sits in controls from WM_CREATE to WM_NCDESTROY. The range may run
// either way, so its ends are sorted before a position is compared with them.
constexpr UINT REPEAT_TIMER = 0xFFFF0011u;
constexpr UINT REPEAT_FIRST_MS = 500, REPEAT_NEXT_MS = 100;

struct UPDOWN_T {
  int lower = 100, upper = 0;   // the control's range starts reversed
  int pos = 0;
  HWND buddy = 0;
  int pressed = 0;   // +1 the up arrow held, -1 the down arrow, 0 none
};
std::map<HWND, UPDOWN_T> controls;

UPDOWN_T& state(HWND h) { return controls[h]; }
DWORD style(HWND h) { return DWORD(GetWindowLongA(h, GWL_STYLE)); }

// Accepts a reversed range: with lower 100 and upper 0, 120 gives 100 and -5 gives 0.
int clampPos(const UPDOWN_T& u, int p) {
  int lo = u.lower < u.upper ? u.lower : u.upper, hi = u.lower < u.upper ? u.upper : u.lower;
  return p < lo ? lo : p > hi ? hi : p;
}

void showInBuddy(HWND h, UPDOWN_T& u) {
  if (!u.buddy || !(style(h) & UDS_SETBUDDYINT)) return;
  char text[16];
  snprintf(text, sizeof text, "%d", u.pos);
  SetWindowTextA(u.buddy, text);
}

// The position the buddy's text holds, when it holds a number in range.
void readBuddy(HWND h, UPDOWN_T& u) {
  if (!u.buddy || !(style(h) & UDS_SETBUDDYINT)) return;
  char text[32] = {};
  GetWindowTextA(u.buddy, text, sizeof text);
  char* end = nullptr;
  long v = strtol(text, &end, 10);
  // The whole text must be a number; an empty one or "12a" leaves the position alone. A number
  // outside the range is clamped: "150" in 0 to 100 counts as 100.
  if (end != text && !*end) u.pos = clampPos(u, int(v));
}

// One step of the arrows: `dir` +1 up (towards the upper end), -1 down.
void step(HWND h, int dir) {
  UPDOWN_T& u = state(h);
  readBuddy(h, u);
  // Up always heads for the upper end, so in a reversed range it subtracts: with lower 100 and
  // upper 0, up from 50 proposes -1 and leads to 49.
  int delta = u.upper >= u.lower ? dir : -dir;
  NMUPDOWN nm{{h, UINT(GetDlgCtrlID(h)), UDN_DELTAPOS}, u.pos, delta};
  HWND parent = GetParent(h);
  if (parent && SendMessageA(parent, WM_NOTIFY, WPARAM(GetDlgCtrlID(h)), LPARAM(reinterpret_cast<uintptr_t>(&nm))))
    return;   // the parent refused the change
  UPDOWN_T& v = state(h);
  // Range and position are read after the notification, so changes made by the parent's handler
  // count, as does a new value it puts into iDelta.
  int lo = v.lower < v.upper ? v.lower : v.upper, hi = v.lower < v.upper ? v.upper : v.lower;
  long next = long(v.pos) + nm.iDelta;
  // Wrapping lands on the opposite end and drops the excess: in 0 to 100, a delta of 5 from 98
  // gives 0, not 2.
  if (next > hi) next = (style(h) & UDS_WRAP) ? lo : hi;
  if (next < lo) next = (style(h) & UDS_WRAP) ? hi : lo;
  // At an end without wrapping nothing changes, so neither buddy nor parent hears of it.
  if (next == v.pos) return;
  v.pos = int(next);
  showInBuddy(h, v);
  if (parent)
    SendMessageA(parent, (style(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, WORD(v.pos)),
                 LPARAM(h));
}

void endScroll(HWND h) {
  HWND parent = GetParent(h);
  UPDOWN_T& u = state(h);
  if (parent)
    SendMessageA(parent, (style(h) & UDS_HORZ) ? WM_HSCROLL : WM_VSCROLL, MAKELONG(SB_ENDSCROLL, WORD(u.pos)),
                 LPARAM(h));
}

// Which arrow a client point is on: +1 up or right, -1 down or left.
int arrowAt(HWND h, int x, int y) {
  RECT r{};
  GetClientRect(h, &r);
  // Halves are split at the same midpoint as in paint, so the arrow drawn under the mouse is the
  // one that steps.
  if (style(h) & UDS_HORZ) return x >= r.right / 2 ? 1 : -1;
  return y < r.bottom / 2 ? 1 : -1;
}

// Places the control at the buddy's right or left side, over the buddy's width.
void attach(HWND h, UPDOWN_T& u) {
  DWORD s = style(h);
  if (!u.buddy || !(s & (UDS_ALIGNRIGHT | UDS_ALIGNLEFT))) return;
  RECT br{}, me{};
  GetWindowRect(u.buddy, &br);
  GetWindowRect(h, &me);
  HWND parent = GetParent(h);
  POINT tl{br.left, br.top};
  // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its parent's
  // client area.
  if (parent) ScreenToClient(parent, &tl);
  int width = me.right - me.left, height = br.bottom - br.top, bw = br.right - br.left;
  // A control as wide as its buddy would leave the buddy no room, so neither is moved.
  if (width <= 0 || width >= bw) return;
  if (s & UDS_ALIGNRIGHT) {
    // Together they fill the buddy's former width with an overlap of 2: a buddy of 100 and a
    // control of 16 become 86 wide at 0 and 16 wide at 84.
    SetWindowPos(u.buddy, 0, tl.x, tl.y, bw - width + 2, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, 0, tl.x + bw - width, tl.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetWindowPos(u.buddy, 0, tl.x + width - 2, tl.y, bw - width + 2, height, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(h, 0, tl.x, tl.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Returns the previous buddy, which UDM_SETBUDDY passes back. With 0 the control is detached, and
// attach and showInBuddy do nothing.
HWND setBuddy(HWND h, HWND buddy) {
  UPDOWN_T& u = state(h);
  HWND old = u.buddy;
  u.buddy = buddy;
  attach(h, u);
  showInBuddy(h, u);
  return old;
}

void paint(HWND h) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  RECT r{};
  GetClientRect(h, &r);
  UPDOWN_T& u = state(h);
  bool horz = style(h) & UDS_HORZ;
  RECT more = r, less = r;
  if (horz) {
    // With an odd size the spare pixel goes to the second half: a height of 15 splits into 7 and
    // 8.
    less.right = r.right / 2;
    more.left = less.right;
  } else {
    more.bottom = r.bottom / 2;
    less.top = more.bottom;
  }
  UINT disabled = IsWindowEnabled(h) ? 0u : DFCS_INACTIVE;
  DrawFrameControl(dc, &more, DFC_SCROLL,
                   (horz ? DFCS_SCROLLRIGHT : DFCS_SCROLLUP) | disabled | (u.pressed > 0 ? DFCS_PUSHED : 0u));
  DrawFrameControl(dc, &less, DFC_SCROLL,
                   (horz ? DFCS_SCROLLLEFT : DFCS_SCROLLDOWN) | disabled | (u.pressed < 0 ? DFCS_PUSHED : 0u));
  EndPaint(h, &ps);
}
}  // namespace

LRESULT ccUpDownProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: {
      state(h) = UPDOWN_T{};
      if (style(h) & UDS_AUTOBUDDY) {
        // The buddy is the sibling just before the control in the Z order, and has to exist when
        // the control is created.
        HWND prev = GetWindow(h, GW_HWNDPREV);
        if (prev) setBuddy(h, prev);
      }
      return 0;
    }
    case WM_NCDESTROY:
      controls.erase(h);
      break;
    case WM_PAINT:
      paint(h);
      return 0;
    case WM_LBUTTONDBLCLK:   // a quick second press steps again
    case WM_LBUTTONDOWN: {
      if (!IsWindowEnabled(h)) return 0;
      UPDOWN_T& u = state(h);
      u.pressed = arrowAt(h, short(LOWORD(lp)), short(HIWORD(lp)));
      // With the capture the release arrives even if the mouse has left the control by then.
      SetCapture(h);
      InvalidateRect(h, nullptr, FALSE);
      step(h, state(h).pressed);
      SetTimer(h, REPEAT_TIMER, REPEAT_FIRST_MS, nullptr);
      return 0;
    }
    case WM_TIMER:
      if (wp == REPEAT_TIMER) {
        UPDOWN_T& u = state(h);
        // The timer can outlive the press: if the parent's handler takes the capture during the
        // first step, pressed is cleared before WM_LBUTTONDOWN starts the timer. It is stopped
        // here.
        if (!u.pressed) {
          KillTimer(h, REPEAT_TIMER);
          return 0;
        }
        // Setting the same timer id again replaces the long first wait with the short repeat
        // interval.
        SetTimer(h, REPEAT_TIMER, REPEAT_NEXT_MS, nullptr);
        step(h, u.pressed);
        return 0;
      }
      break;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      UPDOWN_T& u = state(h);
      if (!u.pressed) return 0;
      // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back into this case; that
      // nested call then returns early and SB_ENDSCROLL goes out once.
      u.pressed = 0;
      KillTimer(h, REPEAT_TIMER);
      if (m == WM_LBUTTONUP) ReleaseCapture();
      InvalidateRect(h, nullptr, FALSE);
      endScroll(h);
      return 0;
    }
    case WM_KEYDOWN:
      if ((style(h) & UDS_ARROWKEYS) && (wp == VK_UP || wp == VK_DOWN)) {
        step(h, wp == VK_UP ? 1 : -1);
        endScroll(h);
        return 0;
      }
      break;
    case UDM_SETRANGE:
      // Each bound is a signed 16-bit half, so 0xFFF6 means -10. A new range leaves the position
      // as it is until the next step or UDM_SETPOS.
      state(h).lower = short(HIWORD(lp));
      state(h).upper = short(LOWORD(lp));
      return 0;
    case UDM_GETRANGE:
      return MAKELONG(WORD(state(h).upper), WORD(state(h).lower));
    case UDM_SETRANGE32:
      state(h).lower = int(wp);
      state(h).upper = int(lp);
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = state(h).lower;
      if (lp) *reinterpret_cast<int*>(lp) = state(h).upper;
      return 0;
    case UDM_SETPOS: {
      UPDOWN_T& u = state(h);
      int old = u.pos;
      // The buddy is updated but the parent gets no message, unlike after a step.
      u.pos = clampPos(u, short(LOWORD(lp)));
      showInBuddy(h, u);
      return WORD(old);
    }
    case UDM_GETPOS: {
      UPDOWN_T& u = state(h);
      // Unlike readBuddy, this does not clamp: with "150" in a range of 0 to 100, the stored
      // position stays and is returned with the high word set to 1.
      if (u.buddy && (style(h) & UDS_SETBUDDYINT)) {
        char text[32] = {};
        GetWindowTextA(u.buddy, text, sizeof text);
        char* end = nullptr;
        long v = strtol(text, &end, 10);
        // A buddy text that is no number in range answers with the high word set.
        if (end == text || *end || v != clampPos(u, int(v))) return MAKELONG(WORD(u.pos), 1);
        u.pos = int(v);
      }
      return WORD(u.pos);
    }
    case UDM_SETBUDDY:
      return LRESULT(setBuddy(h, HWND(wp)));
    case UDM_GETBUDDY:
      return LRESULT(state(h).buddy);
  }
  return DefWindowProcA(h, m, wp, lp);
}
