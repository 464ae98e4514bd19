// Focus, activation, capture and enabling.
#include "platform/user/userpriv.h"
#include "platform/user/usershare.h"
#include "platform/wintypes/lasterror.h"

namespace {
bool activatable(const WND_T& w) { return (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED) && !w.destroying; }

// The next top-level window to activate when `gone` leaves: its owner, or
// the topmost visible enabled one.
HWND nextActive(HWND gone) {
  USER_STATE_T& s = userState();
  auto w = userWnd(gone);
  if (w && w->owner) {
    auto o = userWnd(w->owner);
    if (o && activatable(*o)) return w->owner;
  }
  auto d = userWnd(s.desktop);
  if (!d) return 0;
  for (HWND c : d->children) {
    auto cw = userWnd(c);
    if (c != gone && cw && activatable(*cw)) return c;
  }
  return 0;
}
}  // namespace

bool userInputAllowed(HWND h) {
  for (auto w = userWnd(h); w; w = userWnd(w->parent)) {
    if (w->style & WS_DISABLED) return false;
    if (!(w->style & WS_CHILD)) return true;
  }
  return false;
}

void userForgetWindow(HWND h) {
  USER_STATE_T& s = userState();
  if (s.focus == h) s.focus = 0;
  if (s.capture == h) s.capture = 0;
  if (s.active == h) s.active = 0;
  if (s.lastClickWnd == h) s.lastClickWnd = 0;
  if (s.caretWnd == h) {   // the caret goes with its window, undrawn
    s.caretWnd = 0;
    s.caretOn = false;
    s.caretHidden = 1;
  }
}

// Makes `h` (a top-level window, or 0 for the next one) the active window.
void userActivate(HWND h, bool mouse) {
  USER_STATE_T& s = userState();
  HWND old;
  {
    std::lock_guard<std::mutex> g(s.lock);
    old = s.active;
    if (h == 0 && old) h = nextActive(old);
    else if (h) h = userTopLevel(h);
    if (h == old) return;
  }
  if (h) {
    CBTACTIVATESTRUCT cbt{mouse, old};
    if (userCallHooks(WH_CBT, HCBT_ACTIVATE, WPARAM(h), userPtrParam(&cbt))) return;
  }
  if (old && IsWindow(old)) {
    SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageA(old, WM_ACTIVATE, MAKELONG(WA_INACTIVE, 0), LPARAM(h));
  }
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.active = userWnd(h) ? h : 0;
  }
  // The focus in the old window moves when the new one takes it during its
  // WM_ACTIVATE (WM_KILLFOCUS then names the new focus); a new window that
  // takes none leaves the old focus with nowhere to go.
  HWND f = GetFocus();
  bool leaves = f && f != h && !IsChild(h, f) && old && (f == old || IsChild(old, f));
  if (h) {
    SendMessageA(h, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(h, WM_ACTIVATE, MAKELONG(mouse ? WA_CLICKACTIVE : WA_ACTIVE, IsIconic(h) ? 1 : 0), LPARAM(old));
  }
  if (leaves) {
    {
      std::lock_guard<std::mutex> g(s.lock);
      if (s.focus != f) return;
      s.focus = 0;
    }
    if (IsWindow(f)) SendMessageA(f, WM_KILLFOCUS, 0, 0);
  }
}

bool userFocusIn(HWND h) {
  for (auto w = userWnd(userState().focus); w; w = userWnd(w->parent)) {
    if (w->self == h) return true;
    if (!(w->style & WS_CHILD)) break;
  }
  return false;
}

void userFocusLeave(HWND h) {
  HWND parent = 0;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    if (!userFocusIn(h)) return;
    auto w = userWnd(h);
    if (w && (w->style & WS_CHILD)) parent = w->parent;
  }
  SetFocus(parent);
}

HWND SetFocus(HWND h) {
  USER_STATE_T& s = userState();
  HWND old;
  {
    std::lock_guard<std::mutex> g(s.lock);
    old = s.focus;
    if (h && !userWndOrError(h)) return 0;
    if (h == old) return old;
  }
  if (userCallHooks(WH_CBT, HCBT_SETFOCUS, WPARAM(h), LPARAM(old))) return 0;
  if (h) {
    HWND top;
    bool active;
    {
      std::lock_guard<std::mutex> g(s.lock);
      top = userTopLevel(h);
      active = s.active == top;
    }
    if (!active) userActivate(top, false);
    std::lock_guard<std::mutex> g(s.lock);
    if (s.focus == h) return old;   // activation gave it the focus already
    old = s.focus;
  }
  // The focus moves before the old window hears of it, so that what the old
  // window does meanwhile (destroying itself, as an in-place editor does)
  // sees the new focus; a kill that moves the focus on ends the change.
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.focus = userWnd(h) ? h : 0;
  }
  if (old && IsWindow(old)) SendMessageA(old, WM_KILLFOCUS, WPARAM(h), 0);
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!h || s.focus != h) return old;
  }
  SendMessageA(h, WM_SETFOCUS, WPARAM(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userState().focus;
}

HWND SetActiveWindow(HWND h) {
  HWND old = GetActiveWindow();
  if (h && !IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  userActivate(h, false);
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userState().active;
}

BOOL SetForegroundWindow(HWND h) {
  if (userIsForeign(h)) return userForeignForeground(h);
  if (!IsWindow(h)) return FALSE;
  userActivate(h, false);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

HWND SetCapture(HWND h) {
  USER_STATE_T& s = userState();
  HWND old;
  {
    std::lock_guard<std::mutex> g(s.lock);
    old = s.capture;
    if (h && !userWnd(h)) return 0;
    s.capture = h;
  }
  if (old && old != h) SendMessageA(old, WM_CAPTURECHANGED, 0, LPARAM(h));
  return old;
}

HWND GetCapture() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userState().capture;
}

BOOL ReleaseCapture() {
  SetCapture(0);
  return TRUE;
}

BOOL EnableWindow(HWND h, BOOL enable) {
  USER_STATE_T& s = userState();
  bool wasDisabled, change, hadFocus;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWndOrError(h);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    change = wasDisabled == bool(enable);
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
    hadFocus = !enable && s.focus && (s.focus == h);
  }
  if (!enable) {
    // A window being disabled leaves any mode it is in (a capture, a drag)
    // first; its capture goes whatever its procedure does with WM_CANCELMODE.
    if (change) SendMessageA(h, WM_CANCELMODE, 0, 0);
    if (GetCapture() == h) ReleaseCapture();
  }
  if (hadFocus) SetFocus(0);
  if (change) SendMessageA(h, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}
