// The caret: one per process, owned by a window, inverted on its client area
// while shown and blinking on the platform clock through a timer of its
// window.
#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr UINT CARET_TIMER = 0xFFFF0001u;   // beyond the ids SetTimer hands out

// Inverts the caret's rectangle and flips its drawn mark; lock not held.
void toggle() {
  USER_STATE_T& s = userState();
  HWND h;
  RECT r;
  bool grey;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.caretWnd) return;
    h = s.caretWnd;
    r = RECT{s.caretX, s.caretY, s.caretX + s.caretW, s.caretY + s.caretH};
    grey = s.caretGrey;
    // The mark flips on each call, with or without a hook, so toggles have to pair up on an
    // unchanged rectangle for the second inversion to undo the first.
    s.caretOn = !s.caretOn;
  }
  const USER_DRAW_HOOKS_T* draw = platUserDrawHooks();
  if (draw && draw->invert) draw->invert(h, &r, grey);
}

bool drawn() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userState().caretOn;
}

void blink(HWND, UINT, UINT, DWORD) {
  bool shown;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    shown = userState().caretWnd && userState().caretHidden == 0;
  }
  // toggle() takes the lock itself, so it must be called outside the scope above.
  if (shown) toggle();
}

// Setting the timer afresh starts a full blink period from now.
void startBlink(HWND h) {
  KillTimer(h, CARET_TIMER);
  SetTimer(h, CARET_TIMER, GetCaretBlinkTime(), blink);
}

// The caret's window when it is the calling window's (or any, for 0).
bool owns(HWND h) {
  std::lock_guard<std::mutex> g(userState().lock);
  HWND c = userState().caretWnd;
  return c && (h == 0 || h == c);
}
}  // namespace

BOOL CreateCaret(HWND h, uint32_t bitmap, int width, int height) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // At most one caret exists, so an earlier one is erased and its timer stopped first. With none
  // there this call fails, which is ignored.
  DestroyCaret();
  USER_STATE_T& s = userState();
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.caretWnd = h;
    s.caretW = width > 0 ? width : GetSystemMetrics(SM_CXBORDER);
    s.caretH = height > 0 ? height : GetSystemMetrics(SM_CYBORDER);
    s.caretX = s.caretY = 0;
    s.caretHidden = 1;   // a new caret is hidden until shown
    s.caretOn = false;
    s.caretGrey = bitmap == 1;
  }
  return TRUE;
}

BOOL DestroyCaret() {
  HWND h;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    h = userState().caretWnd;
  }
  if (!h) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Erased while the owner is still set, because toggle() does nothing once caretWnd is 0.
  if (drawn()) toggle();
  KillTimer(h, CARET_TIMER);
  std::lock_guard<std::mutex> g(userState().lock);
  userState().caretWnd = 0;
  userState().caretHidden = 1;
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  if (!owns(0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool wasOn = drawn();
  // Inverted off at the old place before the coordinates change, or that inversion would stay on
  // the screen.
  if (wasOn) toggle();
  HWND h;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    userState().caretX = x;
    userState().caretY = y;
    h = userState().caretWnd;
  }
  if (wasOn) {
    toggle();
    startBlink(h);   // a moved caret stays on for a full period
  }
  return TRUE;
}

BOOL GetCaretPos(POINT* p) {
  if (!p) return FALSE;
  std::lock_guard<std::mutex> g(userState().lock);
  if (!userState().caretWnd) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  *p = POINT{userState().caretX, userState().caretY};
  return TRUE;
}

BOOL ShowCaret(HWND h) {
  if (!owns(h)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  bool now = false;
  HWND w;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    USER_STATE_T& s = userState();
    // Hides are counted: a new caret starts at 1, so after one HideCaret the count is 2 and two
    // ShowCaret calls are needed. The count stops at 0, and a caret already drawn is not inverted
    // again.
    if (s.caretHidden > 0) s.caretHidden--;
    now = s.caretHidden == 0 && !s.caretOn;
    w = s.caretWnd;
  }
  if (now) {
    toggle();
    startBlink(w);
  }
  return TRUE;
}

BOOL HideCaret(HWND h) {
  if (!owns(h)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> g(userState().lock);
    // Raised before erasing, so a blink that starts in between leaves the caret alone. The timer
    // keeps running, but blink() does nothing while the count is above 0.
    userState().caretHidden++;
  }
  if (drawn()) toggle();
  return TRUE;
}

BOOL SetCaretBlinkTime(UINT ms) {
  if (ms == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  HWND h;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    userState().caretBlink = ms;
    // For a hidden caret only the new period is stored; ShowCaret() picks it up when it restarts
    // the timer.
    h = userState().caretHidden == 0 ? userState().caretWnd : 0;
  }
  if (h) startBlink(h);
  return TRUE;
}

UINT GetCaretBlinkTime() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userState().caretBlink;
}
