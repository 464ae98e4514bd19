// Injected input: keys to the focus window, the mouse to the window under
// it (or the capture window), with activation, cursor and double clicks;
// the key state of the thread; cursors.
#include <cstdlib>

#include "platform/clock/clock.h"
#include "platform/module/winresource.h"
#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"

// Turns injected key and mouse events into messages on the target window's queue, and keeps the
// cursor and key state they change. Keys go to the focus window or else the active one; the mouse
// goes to the capture window, or else through a hit test, a cursor message and possible
// activation. asyncKeys changes at the moment of injection, while GetKeyState reads a separate
// table in the thread's queue. Messages are sent with the shared lock released, because window
// procedures may call functions that take it.
UINT platUserScanOf(UINT vk);
bool platUserKeyOfChar(char c, UINT* vk, bool* shift);

namespace {
constexpr UINT DOUBLE_CLICK_MS = 500;

bool held(const BYTE* keys, UINT vk) { return (keys[vk] & 0x80) != 0; }

WPARAM mouseKeys(const BYTE* k) {
  return (held(k, VK_LBUTTON) ? MK_LBUTTON : 0) | (held(k, VK_RBUTTON) ? MK_RBUTTON : 0) |
         (held(k, VK_MBUTTON) ? MK_MBUTTON : 0) | (held(k, VK_SHIFT) ? MK_SHIFT : 0) |
         (held(k, VK_CONTROL) ? MK_CONTROL : 0);
}

UINT buttonMessage(UINT button, bool down) {
  switch (button) {
    case VK_LBUTTON: return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case VK_RBUTTON: return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case VK_MBUTTON: return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  }
  return WM_MOUSEMOVE;
}
}  // namespace

void platUserKey(UINT vk, bool down) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  vk &= 0xFF;
  bool wasDown = held(s.asyncKeys, vk);
  bool altAlone = s.altAlone;
  if (down) s.asyncKeys[vk] |= 0x80;
  else s.asyncKeys[vk] &= ~0x80;
  // Tracks whether Alt is pressed and released with no other key between. Alt down, Alt up ends in
  // WM_SYSKEYUP; Alt down, F down, Alt up ends in WM_KEYUP for Alt.
  if (vk == VK_MENU && down && !wasDown) s.altAlone = true;
  else if (down && vk != VK_MENU) s.altAlone = false;
  // asyncKeys has already lost Alt when its release gets here, so that case is added back.
  bool alt = held(s.asyncKeys, VK_MENU) || (vk == VK_MENU && !down);
  bool ctrl = held(s.asyncKeys, VK_CONTROL);
  HWND target = s.focus ? s.focus : s.active;
  // The key state is updated before this return, so it stays correct even when no window can take
  // the key.
  if (!target || !userWnd(target) || !userInputAllowed(target)) return;
  bool sys = (alt && !ctrl) || vk == VK_F10 || !s.focus;
  if (vk == VK_MENU && !down) sys = altAlone;
  UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  // Bits 16 and up hold the scan code, bit 29 Alt, bit 30 the earlier state and bit 31 a release.
  // For 'A' (scan 0x1E) without Alt, the first press gives 0x001E0001, a repeat 0x401E0001 and the
  // release 0xC01E0001.
  DWORD lp = 1 | (platUserScanOf(vk) << 16) | ((alt && !ctrl && vk != VK_MENU) || (vk == VK_MENU && down) ? (1u << 29) : 0) |
             (down ? (wasDown ? (1u << 30) : 0) : 0xC0000000u);
  userPostInput(userWnd(target)->queue, MSG{target, msg, vk, LPARAM(lp), GetTickCount(), s.cursor});
}

void platUserType(const char* text) {
  for (; text && *text; ++text) {
    UINT vk;
    bool shift;
    if (!platUserKeyOfChar(*text, &vk, &shift)) continue;
    // The down state is the sign bit, hence the test below zero. A Shift that was already held is
    // neither pressed again nor released.
    bool shiftHeld = GetAsyncKeyState(VK_SHIFT) < 0;
    if (shift && !shiftHeld) platUserKey(VK_SHIFT, true);
    platUserKey(vk, true);
    platUserKey(vk, false);
    if (shift && !shiftHeld) platUserKey(VK_SHIFT, false);
  }
}

void platUserMouse(int x, int y, UINT button, bool down) {
  USER_STATE_T& s = userState();
  POINT p{x, y};
  HWND capture;
  {
    std::lock_guard<std::mutex> g(s.lock);
    s.cursor = p;
    if (button) {
      if (down) s.asyncKeys[button] |= 0x80;
      else s.asyncKeys[button] &= ~0x80;
    }
    capture = s.capture;
  }
  HWND target = capture;
  // With a capture there is no hit test: the point counts as client area even outside the window,
  // so coordinates may be negative.
  LRESULT hit = HTCLIENT;
  if (!target) {
    target = WindowFromPoint(p);
    if (target == GetDesktopWindow()) return;
    hit = SendMessageA(target, WM_NCHITTEST, 0, LPARAM(MAKELONG(WORD(x), WORD(y))));
  }
  UINT msg = buttonMessage(button, down);
  {
    std::lock_guard<std::mutex> g(s.lock);
    // The hit test ran the window's own code, which may have destroyed or disabled it, so the
    // target is checked again.
    if (!userWnd(target) || !userInputAllowed(target)) return;
  }
  if (hit == HTERROR || hit == HTNOWHERE) return;
  if (!capture) SendMessageA(target, WM_SETCURSOR, WPARAM(target), LPARAM(MAKELONG(WORD(hit), WORD(msg))));
  if (button && down) {
    HWND top, active;
    {
      std::lock_guard<std::mutex> g(s.lock);
      top = userTopLevel(target);
      active = s.active;
    }
    if (top != active) {
      LRESULT ma = SendMessageA(target, WM_MOUSEACTIVATE, WPARAM(top), LPARAM(MAKELONG(WORD(hit), WORD(msg))));
      if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) userActivate(top, true);
      // The two "eat" answers drop the press whether or not the window was activated; with
      // MA_NOACTIVATE it is still posted.
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return;
    }
    userMdiChildPressed(target);
  }
  std::lock_guard<std::mutex> g(s.lock);
  auto w = userWnd(target);
  if (!w) return;
  bool client = hit == HTCLIENT;
  if (button && down) {
    uint64_t now = platClockNow();
    // A double click needs the same button and window, at most 500 ms, and a move within half the
    // metric on each axis. CS_DBLCLKS is asked for only in the client area.
    bool dbl = msg == s.lastClickMsg && target == s.lastClickWnd && now - s.lastClickTime <= DOUBLE_CLICK_MS &&
               std::abs(p.x - s.lastClickPt.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(p.y - s.lastClickPt.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2 &&
               (!client || (w->cls->style & CS_DBLCLKS));
    if (dbl) {
      msg += 2;   // the DBLCLK message follows DOWN and UP
      // Forgetting the press makes a third quick click start over: down, double click, down.
      s.lastClickMsg = 0;
    } else {
      s.lastClickMsg = msg;
      s.lastClickWnd = target;
      s.lastClickTime = now;
      s.lastClickPt = p;
    }
  }
  MSG m{target, msg, 0, 0, GetTickCount(), p};
  if (client) {
    POINT o = userClientOrigin(*w);
    m.wParam = mouseKeys(s.asyncKeys);
    m.lParam = LPARAM(MAKELONG(WORD(x - o.x), WORD(y - o.y)));
  } else {
    // Shifts the message to its non-client twin: WM_LBUTTONDOWN 0x0201 - 0x0200 + 0x00A0 = 0x00A1,
    // WM_NCLBUTTONDOWN. These carry the hit code and screen coordinates.
    m.message = msg - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
    m.wParam = WPARAM(hit);
    m.lParam = LPARAM(MAKELONG(WORD(x), WORD(y)));
  }
  userPostInput(w->queue, m);
}

int16_t GetKeyState(int vk) {
  auto q = userQueue();
  std::lock_guard<std::mutex> g(userState().lock);
  BYTE b = q->keys[vk & 0xFF];
  // A held key gives a negative value and bit 0 is the toggle: held and toggled is 0xFF81.
  return int16_t(((b & 0x80) ? 0xFF80 : 0) | (b & 0x01));
}

int16_t GetAsyncKeyState(int vk) {
  std::lock_guard<std::mutex> g(userState().lock);
  return (userState().asyncKeys[vk & 0xFF] & 0x80) ? int16_t(0x8000) : 0;
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  auto q = userQueue();
  std::lock_guard<std::mutex> g(userState().lock);
  std::copy(q->keys, q->keys + 256, state);
  return TRUE;
}

BOOL SetKeyboardState(const BYTE* state) {
  if (!state) return FALSE;
  auto q = userQueue();
  std::lock_guard<std::mutex> g(userState().lock);
  // Only the thread's table changes; GetAsyncKeyState does not see it.
  std::copy(state, state + 256, q->keys);
  return TRUE;
}

UINT GetDoubleClickTime() { return DOUBLE_CLICK_MS; }

BOOL GetCursorPos(POINT* p) {
  if (!p) return FALSE;
  std::lock_guard<std::mutex> g(userState().lock);
  *p = userState().cursor;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  std::lock_guard<std::mutex> g(userState().lock);
  // Moves the stored position without posting a mouse message.
  userState().cursor = POINT{x, y};
  return TRUE;
}

HCURSOR SetCursor(HCURSOR c) {
  std::lock_guard<std::mutex> g(userState().lock);
  HCURSOR old = userState().currentCursor;
  userState().currentCursor = c;
  return old;
}

HCURSOR GetCursor() {
  std::lock_guard<std::mutex> g(userState().lock);
  return userState().currentCursor;
}

// System cursors and icons are their numbers; a module's are its resources.
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  if (!instance && IS_INTRESOURCE(name)) return HCURSOR(reinterpret_cast<uintptr_t>(name));
  return HCURSOR(FindResourceA(instance, name, MAKEINTRESOURCEA(RT_GROUP_CURSOR_ID)));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  if (!instance && IS_INTRESOURCE(name)) return HICON(reinterpret_cast<uintptr_t>(name));
  return HICON(FindResourceA(instance, name, RT_GROUP_ICON));
}

int ShowCursor(BOOL show) {
  std::lock_guard<std::mutex> g(userState().lock);
  return show ? ++userState().cursorShow : --userState().cursorShow;
}

int platUserPump() {
  MSG m;
  int n = 0;
  // The cap ends the loop when handlers keep posting new messages.
  while (n < 100000 && PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The quit is posted again so that an outer message loop still sees it; it is not counted.
      PostQuitMessage(int(m.wParam));
      break;
    }
    TranslateMessage(&m);
    DispatchMessageA(&m);
    n++;
  }
  return n;
}
