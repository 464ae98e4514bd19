// The default window procedure: what a window does with a message its own
// procedure passes on.
#include <algorithm>
#include <cstring>

#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"

namespace {
// Turns a message's LPARAM back into the pointer it carries; 0 gives null, which the callers that
// allow it test for.
template <class T>
T* as(LPARAM l) { return reinterpret_cast<T*>(uintptr_t(l)); }

// The frame part under a screen point of a window.
LRESULT hitTest(HWND h, POINT p) {
  // Rectangles and style are copied under the lock, and the tests then run on the copies with the
  // lock free, as they call other window functions.
  RECT wr, cr;
  DWORD style;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(h);
    if (!w) return HTNOWHERE;
    if (w->style & WS_DISABLED) return HTERROR;
    wr = userWindowScreen(*w);
    POINT o = userClientOrigin(*w);
    // The client rectangle moved to the screen: an origin of x = 104 and a client width of 200
    // give 104 to 304.
    cr = RECT{o.x, o.y, o.x + w->client.right - w->client.left, o.y + w->client.bottom - w->client.top};
    style = w->style;
  }
  // Left and top edges belong to the rectangle, right and bottom do not, so a point on a shared
  // edge falls in one part only.
  auto in = [](const RECT& r, POINT q) { return q.x >= r.left && q.x < r.right && q.y >= r.top && q.y < r.bottom; };
  if (!in(wr, p)) return HTNOWHERE;
  if (in(cr, p)) return HTCLIENT;
  if (style & WS_THICKFRAME) {
    int f = GetSystemMetrics(SM_CXFRAME);
    bool l = p.x < wr.left + f, r = p.x >= wr.right - f, t = p.y < wr.top + f, b = p.y >= wr.bottom - f;
    // Corners go before sides, since a corner point lies on two sides at once. With a left edge of
    // 100 and a frame of 4, x from 100 to 103 counts as left.
    if (t && l) return HTTOPLEFT;
    if (t && r) return HTTOPRIGHT;
    if (b && l) return HTBOTTOMLEFT;
    if (b && r) return HTBOTTOMRIGHT;
    if (l) return HTLEFT;
    if (r) return HTRIGHT;
    if (t) return HTTOP;
    if (b) return HTBOTTOM;
  }
  // The scroll bars lie just outside the client area, beside its right edge and below its bottom
  // edge. A sizing frame has been tested already and wins where both would match.
  if ((style & WS_VSCROLL) && p.x >= cr.right && p.y >= cr.top && p.y < cr.bottom) return HTVSCROLL;
  if ((style & WS_HSCROLL) && p.y >= cr.bottom && p.x >= cr.left && p.x < cr.right) return HTHSCROLL;
  // WS_CAPTION is made of two bits, one of them WS_BORDER, so both must be set; a bare border is
  // no caption.
  if ((style & WS_CAPTION) == WS_CAPTION && p.y < cr.top) {
    int cap = GetSystemMetrics(SM_CYCAPTION);
    // Counts upwards from the client area: menu bar first, then caption. With cr.top at 142, a
    // menu of 19 and a caption of 18, y from 123 to 141 is the menu and 105 to 122 the caption.
    // Without a menu, `top` equals cr.top and the menu test cannot match. A child is left out
    // because it has an identifier in place of a menu.
    int top = cr.top - ((GetMenu(h) && !(style & WS_CHILD)) ? GetSystemMetrics(SM_CYMENU) : 0);
    if (p.y >= top) return HTMENU;
    if (p.y >= top - cap) {
      int size = GetSystemMetrics(SM_CXSIZE);
      if ((style & WS_SYSMENU) && p.x < wr.left + size + 4) return HTSYSMENU;
      if ((style & WS_SYSMENU) && p.x >= wr.right - size - 4) return HTCLOSE;
      return HTCAPTION;
    }
  }
  return HTBORDER;
}

// Headless, a move or size ends where it began: the window is told of the
// loop, and a training hook of the rectangle it ends with.
void moveSize(HWND h) {
  SendMessageA(h, WM_ENTERSIZEMOVE, 0, 0);
  RECT r{};
  GetWindowRect(h, &r);
  // The hook's answer is not used, and changes it makes to this copy of the rectangle do not move
  // the window.
  userCallHooks(WH_CBT, HCBT_MOVESIZE, WPARAM(h), userPtrParam(&r));
  SendMessageA(h, WM_EXITSIZEMOVE, 0, 0);
}

LRESULT sysCommand(HWND h, WPARAM cmd, LPARAM lp) {
  if (userCallHooks(WH_CBT, HCBT_SYSCOMMAND, cmd, lp)) return 0;   // a training hook refused it
  // The low four bits are not part of the command. A press on the system box sends SC_MOUSEMENU |
  // 3, which must still match SC_MOUSEMENU; the menu code gets the unmasked value.
  switch (cmd & 0xFFF0) {
    case SC_MOVE: case SC_SIZE: moveSize(h); return 0;
    // Closing is only asked for: the window's procedure sees WM_CLOSE first and may refuse, and
    // passing it on to DefWindowProcA destroys the window.
    case SC_CLOSE: return SendMessageA(h, WM_CLOSE, 0, 0);
    case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); return 0;
    case SC_MAXIMIZE: ShowWindow(h, SW_MAXIMIZE); return 0;
    case SC_RESTORE: ShowWindow(h, SW_RESTORE); return 0;
    case SC_KEYMENU: case SC_MOUSEMENU: userMenuBarTrack(h, UINT(cmd), lp); return 0;
  }
  return 0;
}

// Gives 0 for a window that is gone or is no child. The lock is released on return, so callers can
// send messages to the result.
HWND parentOf(HWND h) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWnd(h);
  return w && (w->style & WS_CHILD) ? w->parent : 0;
}
}  // namespace

LRESULT DefWindowProcA(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  USER_STATE_T& s = userState();
  const USER_DRAW_HOOKS_T* draw = platUserDrawHooks();
  LRESULT drawn = 0;
  // The drawing layer sees each message first. When it reports one as handled, its result is
  // returned and nothing below runs.
  if (draw && draw->defProc && draw->defProc(h, m, wp, lp, &drawn)) return drawn;
  if (m == WM_NCLBUTTONDOWN && draw && draw->scrollBar && draw->scrollBar(h, m, wp, lp)) return 0;
  switch (m) {
    case WM_NCCREATE: return TRUE;
    case WM_NCCALCSIZE: {
      // A non-zero `wp` means a NCCALCSIZE_PARAMS, whose first rectangle is the one to work on;
      // otherwise `lp` is a plain RECT. The rectangle is changed in place.
      RECT* r = wp ? &as<NCCALCSIZE_PARAMS>(lp)->rgrc[0] : as<RECT>(lp);
      if (r) platUserDefaultClient(h, r);
      return 0;
    }
    case WM_NCHITTEST: return hitTest(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    case WM_SETTEXT: {
      {
        std::lock_guard<std::mutex> g(s.lock);
        auto w = userWnd(h);
        if (!w) return FALSE;
        w->text = lp ? as<const char>(lp) : "";
        w->frame = true;
      }
      // Called after the inner block has closed, so the hook runs without the user lock.
      if (draw && draw->frameNow) draw->frameNow(h);   // the caption shows the new text
      return TRUE;
    }
    case WM_GETTEXT: {
      char* buf = as<char>(lp);
      if (!buf || wp == 0) return 0;
      std::lock_guard<std::mutex> g(s.lock);
      auto w = userWnd(h);
      if (!w) return 0;
      // `wp` is the buffer size with the zero byte counted: "Hello" with 3 gives "He" and returns
      // 2. A `wp` of 0 was turned away above, as `wp - 1` would wrap round.
      size_t n = std::min(w->text.size(), size_t(wp - 1));
      std::memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> g(s.lock);
      auto w = userWnd(h);
      return w ? LRESULT(w->text.size()) : 0;
    }
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_NCLBUTTONDOWN:
      // A press on the menu bar, or on the system box, opens the menu loop there.
      if (wp == WPARAM(HTMENU) || wp == WPARAM(HTSYSMENU))
        SendMessageA(h, WM_SYSCOMMAND, SC_MOUSEMENU | (wp == WPARAM(HTSYSMENU) ? 3 : 0), lp);
      return 0;
    case WM_SYSCOMMAND: return sysCommand(h, wp, lp);
    case WM_SYSCHAR:
      // Alt with a character opens the menu bar on it; Alt+Space the system menu.
      if (lp & (1 << 29)) {
        HWND top;
        {
          std::lock_guard<std::mutex> g(s.lock);
          top = userTopLevel(h);
        }
        SendMessageA(top ? top : h, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(wp));
      }
      return 0;
    case WM_SYSKEYDOWN:
      if (wp == VK_F4 && (lp & (1 << 29))) {
        HWND top;
        {
          std::lock_guard<std::mutex> g(s.lock);
          top = userTopLevel(h);
        }
        // Posted, not sent, so this key message is finished before the close begins.
        if (top) PostMessageA(top, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_SYSKEYUP:
    case WM_KEYUP:
      // Alt (or F10) pressed and released alone selects the menu bar.
      if ((wp == VK_MENU || wp == VK_F10) && m == WM_SYSKEYUP) {
        bool alone;
        {
          std::lock_guard<std::mutex> g(s.lock);
          // F10 counts without a look at altAlone, while Alt needs the flag still set. Clearing it
          // here means one press opens the menu once.
          alone = s.altAlone || wp == VK_F10;
          s.altAlone = false;
        }
        if (alone) SendMessageA(h, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SETCURSOR: {
      // A child asks its parent first, and a true answer settles the matter. The parent's own
      // default handling does the same, so the question can climb several levels.
      if (HWND p = parentOf(h))
        if (SendMessageA(p, WM_SETCURSOR, wp, lp)) return TRUE;
      if (LOWORD(DWORD(lp)) == HTCLIENT) {
        HCURSOR c = HCURSOR(GetClassLongA(h, GCL_HCURSOR));
        if (c) {
          SetCursor(c);
          return TRUE;
        }
      }
      if (LOWORD(DWORD(lp)) != HTCLIENT) SetCursor(IDC_ARROW_ID);
      return FALSE;
    }
    case WM_MOUSEACTIVATE: {
      if (HWND p = parentOf(h)) {
        // A zero answer means the parent has made no choice, and the window decides for itself.
        LRESULT r = SendMessageA(p, WM_MOUSEACTIVATE, wp, lp);
        if (r) return r;
      }
      return (LOWORD(DWORD(lp)) == HTCAPTION) ? MA_ACTIVATE : MA_ACTIVATE;
    }
    case WM_CONTEXTMENU:
      // Each child hands the message to its parent until a procedure handles it or a top-level
      // window ends the chain.
      if (HWND p = parentOf(h)) SendMessageA(p, WM_CONTEXTMENU, wp, lp);
      return 0;
    case WM_RBUTTONUP: {
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      ClientToScreen(h, &pt);
      // The button message carries client coordinates, the context menu message screen ones. Each
      // is packed in 16 bits, which keeps a negative value: -5 becomes 0xFFFB and GET_X_LPARAM
      // reads it as -5 again.
      SendMessageA(h, WM_CONTEXTMENU, WPARAM(h), LPARAM(MAKELONG(WORD(pt.x), WORD(pt.y))));
      return 0;
    }
    case WM_WINDOWPOSCHANGED: {
      WINDOWPOS* wpos = as<WINDOWPOS>(lp);
      if (!wpos) return 0;
      RECT c{};
      bool child = false;
      DWORD style = 0;
      {
        std::lock_guard<std::mutex> g(s.lock);
        auto w = userWnd(h);
        if (!w) return 0;
        c = w->client;
        style = w->style;
        child = true;
      }
      if (!child) return 0;
      // A window learns of moves and sizes through this message, so a procedure that keeps it from
      // DefWindowProcA gets no WM_MOVE or WM_SIZE from here. A changed frame sends both, as the
      // client area may differ though the window stayed put.
      if (!(wpos->flags & SWP_NOMOVE) || (wpos->flags & SWP_FRAMECHANGED))
        SendMessageA(h, WM_MOVE, 0, LPARAM(MAKELONG(WORD(c.left), WORD(c.top))));
      if (!(wpos->flags & SWP_NOSIZE) || (wpos->flags & SWP_FRAMECHANGED)) {
        // The minimized bit is tested first, so a window with both bits set is reported as
        // minimized.
        WPARAM kind = (style & WS_MINIMIZE) ? SIZE_MINIMIZED : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessageA(h, WM_SIZE, kind, LPARAM(MAKELONG(WORD(c.right - c.left), WORD(c.bottom - c.top))));
      }
      return 0;
    }
    case WM_ACTIVATE:
      // A minimized window becomes active without taking the focus.
      if (LOWORD(wp) != WA_INACTIVE && !IsIconic(h)) SetFocus(h);
      return 0;
    case WM_NCACTIVATE: return TRUE;
    case WM_CANCELMODE:
      // Releases the capture only if this window holds it; another window's is left alone.
      if (GetCapture() == h) ReleaseCapture();
      return 0;
    // The pending update must be taken even though nothing is drawn, or the window would go on
    // being asked to paint.
    case WM_PAINT: platUserTakeUpdate(h, nullptr); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_GETDLGCODE: return 0;
    case WM_VKEYTOITEM: case WM_CHARTOITEM: return -1;   // the list box does what the key means
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      return 0;
  }
  return 0;
}
