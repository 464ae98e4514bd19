// Window positions: system metrics, frames, coordinates, z-order, showing
// and moving.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/user/usershare.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// The one fixed table of system metrics of the virtual screen.
struct METRIC_T {
  int index, value;
};
const METRIC_T METRICS[] = {
    {SM_CXSCREEN, 1024}, {SM_CYSCREEN, 768}, {SM_CXVSCROLL, 16}, {SM_CYHSCROLL, 16}, {SM_CYCAPTION, 19},
    {SM_CXBORDER, 1}, {SM_CYBORDER, 1}, {SM_CXDLGFRAME, 3}, {SM_CYDLGFRAME, 3}, {SM_CYVTHUMB, 16},
    {SM_CXHTHUMB, 16}, {SM_CXICON, 32}, {SM_CYICON, 32}, {SM_CXCURSOR, 32}, {SM_CYCURSOR, 32},
    {SM_CYMENU, 19}, {SM_CXFULLSCREEN, 1024}, {SM_CYFULLSCREEN, 749}, {SM_MOUSEPRESENT, 1},
    {SM_CYVSCROLL, 16}, {SM_CXHSCROLL, 16}, {SM_DEBUG, 0}, {SM_SWAPBUTTON, 0}, {SM_CXMIN, 112},
    {SM_CYMIN, 27}, {SM_CXSIZE, 18}, {SM_CYSIZE, 18}, {SM_CXFRAME, 4}, {SM_CYFRAME, 4},
    {SM_CXMINTRACK, 112}, {SM_CYMINTRACK, 27}, {SM_CXDOUBLECLK, 4}, {SM_CYDOUBLECLK, 4},
    {SM_CXICONSPACING, 75}, {SM_CYICONSPACING, 75}, {SM_MENUDROPALIGNMENT, 0}, {SM_CMOUSEBUTTONS, 3},
    {SM_CXEDGE, 2}, {SM_CYEDGE, 2}, {SM_CXSMICON, 16}, {SM_CYSMICON, 16}, {SM_CYSMCAPTION, 15},
    {SM_CXSMSIZE, 12}, {SM_CYSMSIZE, 14}, {SM_CXMENUSIZE, 18}, {SM_CYMENUSIZE, 18}, {SM_CXMINIMIZED, 160},
    {SM_CYMINIMIZED, 24}, {SM_CXMAXTRACK, 1036}, {SM_CYMAXTRACK, 780}, {SM_CXMAXIMIZED, 1032},
    {SM_CYMAXIMIZED, 776}, {SM_CXMENUCHECK, 13}, {SM_CYMENUCHECK, 13},
};

// Frame thickness of a style: a sizing frame, a dialog frame or a border.
int frameOf(DWORD style, DWORD exStyle) {
  // The tests run in order and the first match wins. WS_CAPTION contains both the WS_BORDER and
  // WS_DLGFRAME bits, so a captioned window without a sizing frame gets 3, not 1.
  if (style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}
int edgeOf(DWORD exStyle) {
  // The two edges add up: a window with both styles gets 2 + 1 = 3 on top of its frame.
  return ((exStyle & WS_EX_CLIENTEDGE) ? GetSystemMetrics(SM_CXEDGE) : 0) +
         ((exStyle & WS_EX_STATICEDGE) ? GetSystemMetrics(SM_CXBORDER) : 0);
}
int captionOf(DWORD style, DWORD exStyle) {
  // WS_CAPTION is two bits, so the whole mask is compared; a plain & test would give a caption to
  // a window with just a border.
  if ((style & WS_CAPTION) != WS_CAPTION) return 0;
  return GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
}
}  // namespace

void platUserScreenSize(int* width, int* height) {
  // Read once, on the first call, and kept for the life of the process: changing VX_SCREEN later
  // has no effect.
  static const std::pair<int, int> size = [] {
    int w = 0, h = 0;
    const char* s = std::getenv("VX_SCREEN");
    // Both numbers must parse and lie within 640..4096 by 480..4096. "800x600" is taken; "320x200"
    // or an unset variable gives 1024 x 768.
    if (s && std::sscanf(s, "%dx%d", &w, &h) == 2 && w >= 640 && h >= 480 && w <= 4096 && h <= 4096) return std::make_pair(w, h);
    return std::make_pair(1024, 768);
  }();
  if (width) *width = size.first;
  if (height) *height = size.second;
}

// Metrics that depend on the screen size are computed in the switch, before the table is searched,
// so a change to one of them belongs in the switch. The rest come from the table.
int GetSystemMetrics(int index) {
  int w, h;
  platUserScreenSize(&w, &h);
  // The screen's own metrics follow its size: a 1024 x 768 screen has the table's.
  switch (index) {
    case SM_CXSCREEN: case SM_CXFULLSCREEN: return w;
    case SM_CYSCREEN: return h;
    case SM_CYFULLSCREEN: return h - 19;
    case SM_CXMAXTRACK: return w + 12;
    case SM_CYMAXTRACK: return h + 12;
    case SM_CXMAXIMIZED: return w + 8;
    case SM_CYMAXIMIZED: return h + 8;
  }
  for (const METRIC_T& m : METRICS)
    if (m.index == index) return m.value;
  // An unknown index gives 0, which a caller can't tell from a metric whose value is 0.
  return 0;
}

// Grows a wanted client rect into the window rect around it. With WS_CAPTION, a menu and no
// extended style, {0, 0, 200, 100} becomes {-3, -41, 203, 103}: 3 of frame on each side, plus 19
// of caption and 19 of menu at the top. Scroll bars are not counted, though platUserDefaultClient
// takes them off.
BOOL AdjustWindowRectEx(RECT* r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) return FALSE;
  int f = frameOf(style, exStyle) + edgeOf(exStyle);
  r->left -= f;
  r->right += f;
  r->top -= f + captionOf(style, exStyle) + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  r->bottom += f;
  return TRUE;
}

BOOL AdjustWindowRect(RECT* r, DWORD style, BOOL menu) { return AdjustWindowRectEx(r, style, menu, 0); }

// The client area that the default frame leaves inside a window rect.
void platUserDefaultClient(HWND h, RECT* r) {
  // The styles are copied under the lock and the arithmetic is done after it. For an unknown
  // handle r stays as it came.
  DWORD style = 0, exStyle = 0;
  bool menu = false;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(h);
    if (!w) return;
    style = w->style;
    exStyle = w->exStyle;
    // For a child, id is its child id and not a menu, so WS_CHILD is tested first; otherwise a
    // child id that matched a menu handle would reserve a menu bar.
    menu = !(style & WS_CHILD) && w->id && userMenu(w->id);
  }
  int f = frameOf(style, exStyle) + edgeOf(exStyle);
  r->left += f;
  r->right -= f;
  r->top += f + captionOf(style, exStyle) + (menu ? GetSystemMetrics(SM_CYMENU) : 0);
  r->bottom -= f;
  if (style & WS_VSCROLL) r->right -= GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) r->bottom -= GetSystemMetrics(SM_CYHSCROLL);
  // A window smaller than its frame gets an empty client area, not a negative one: a width of 5
  // with a frame of 4 gives left 4 and right 1, and right is set back to 4.
  if (r->right < r->left) r->right = r->left;
  if (r->bottom < r->top) r->bottom = r->top;
}

// Call it without the lock: it takes the lock itself, and the mutex is not recursive.
void userNcCalc(HWND h) {
  RECT r;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(h);
    if (!w) return;
    r = w->rect;
  }
  // The window procedure turns the window rect into the client rect in place. Both are in the
  // parent's client coordinates, so the result can be stored as it is.
  SendMessageA(h, WM_NCCALCSIZE, FALSE, userPtrParam(&r));
  std::lock_guard<std::mutex> g(userState().lock);
  // The window is looked up again because its procedure may have destroyed it during the message.
  if (auto w = userWnd(h)) w->client = r;
}

POINT userClientOrigin(const WND_T& w) {
  POINT p{w.client.left, w.client.top};
  // Every client rect is relative to the parent's client area, so the origins add up along the
  // chain. A client at (10, 20) in a parent whose client is at (104, 123) on the screen starts at
  // (114, 143).
  for (auto a = userWnd(w.parent); a; a = userWnd(a->parent)) {
    p.x += a->client.left;
    p.y += a->client.top;
  }
  return p;
}

RECT userWindowScreen(const WND_T& w) {
  POINT o{0, 0};
  // The offset is the parent's client origin, not the window's own, because rect is kept in the
  // parent's client coordinates.
  if (auto p = userWnd(w.parent)) o = userClientOrigin(*p);
  return RECT{w.rect.left + o.x, w.rect.top + o.y, w.rect.right + o.x, w.rect.bottom + o.y};
}

BOOL GetWindowRect(HWND h, RECT* r) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w || !r) return FALSE;
  *r = userWindowScreen(*w);
  return TRUE;
}

BOOL GetClientRect(HWND h, RECT* r) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w || !r) return FALSE;
  *r = RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return TRUE;
}

BOOL ClientToScreen(HWND h, POINT* p) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w || !p) return FALSE;
  POINT o = userClientOrigin(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND h, POINT* p) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w || !p) return FALSE;
  POINT o = userClientOrigin(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

// A zero handle on either side stands for screen coordinates. Both windows are resolved before a
// point is touched, so a bad handle leaves the points unchanged.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
  std::lock_guard<std::mutex> g(userState().lock);
  POINT a{0, 0}, b{0, 0};
  if (from) {
    auto w = userWndOrError(from);
    if (!w) return 0;
    a = userClientOrigin(*w);
  }
  if (to) {
    auto w = userWndOrError(to);
    if (!w) return 0;
    b = userClientOrigin(*w);
  }
  // One offset serves all points: from an origin of (100, 50) to one of (30, 20) it is (70, 30).
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; points && i < count; i++) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // The low word holds dx and the high word dy, each cut to 16 bits. A result of 0 may mean
  // failure or simply no shift.
  return int(MAKELONG(WORD(dx), WORD(dy)));
}

namespace {
// Left and top belong to the rect, right and bottom do not, so two windows side by side don't both
// claim the shared edge.
bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The deepest visible window under a screen point, asking each candidate's
// WM_NCHITTEST; a transparent answer passes to the window below.
HWND hitWindow(HWND parent, POINT p) {
  // Candidates are gathered under the lock and asked after it is released, since a window
  // procedure must not run with the lock held. The children are stored topmost first, so kids
  // keeps that order.
  std::vector<HWND> kids;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(parent);
    if (!w) return 0;
    for (HWND c : w->children) {
      auto cw = userWnd(c);
      if (cw && (cw->style & WS_VISIBLE) && inside(userWindowScreen(*cw), p)) kids.push_back(c);
    }
  }
  for (HWND c : kids) {
    LRESULT ht = SendMessageA(c, WM_NCHITTEST, 0, LPARAM(MAKELONG(WORD(p.x), WORD(p.y))));
    if (ht == HTTRANSPARENT) continue;
    // Only a client hit goes down into the children; a hit on the frame or caption ends the search
    // at this window.
    if (ht == HTCLIENT) {
      HWND deeper = hitWindow(c, p);
      return deeper ? deeper : c;
    }
    return c;
  }
  return 0;
}
}  // namespace

HWND WindowFromPoint(POINT p) {
  HWND d = GetDesktopWindow();
  HWND h = hitWindow(d, p);
  // The desktop is the answer when no child takes the point; it is not sent WM_NCHITTEST itself.
  return h ? h : d;
}

// Takes p in the parent's client coordinates and looks at direct children only. Hidden children
// count too, and no messages are sent, so the lock can be held throughout.
HWND ChildWindowFromPoint(HWND parent, POINT p) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(parent);
  if (!w) return 0;
  if (!inside(RECT{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top}, p)) return 0;
  for (HWND c : w->children) {
    auto cw = userWnd(c);
    if (cw && inside(cw->rect, p)) return c;
  }
  return parent;
}

// Moves, sizes, reorders, shows or hides a window, telling it through
// WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
void userSetPosNoLock(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  // The caller must not hold the lock: it is taken here in two stretches, with messages sent
  // before, between and after changes to the window.
  USER_STATE_T& s = userState();
  WINDOWPOS wp{h, after, x, y, cx, cy, flags};
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWnd(h);
    if (!w) return;
    // Current values replace the ones the flags say to ignore, so the program sees real numbers in
    // wp and the new rect can be built without testing these flags again.
    if (flags & SWP_NOMOVE) {
      wp.x = w->rect.left;
      wp.y = w->rect.top;
    }
    if (flags & SWP_NOSIZE) {
      wp.cx = w->rect.right - w->rect.left;
      wp.cy = w->rect.bottom - w->rect.top;
    }
  }
  // The handler may edit wp, so from here on the code reads wp.flags and not the flags argument.
  if (!(flags & SWP_NOSENDCHANGING)) SendMessageA(h, WM_WINDOWPOSCHANGING, 0, userPtrParam(&wp));
  bool sized, shown = false, activate = false, hidChild = false;
  HWND uncoveredIn = 0;                // a child that moved or hid leaves its old place to its parent
  RECT uncovered{};
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWnd(h);
    if (!w) return;
    RECT old = w->rect;
    bool wasVisible = (w->style & WS_VISIBLE) != 0;
    w->rect = RECT{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
    // A pure move counts as sized as well, because the client rect is in the parent's coordinates
    // and must be recomputed when the window moves.
    sized = old.right - old.left != w->rect.right - w->rect.left || old.bottom - old.top != w->rect.bottom - w->rect.top ||
            old.left != w->rect.left || old.top != w->rect.top;
    if (!(wp.flags & SWP_NOZORDER)) {
      auto p = userWnd(w->parent);
      if (p) {
        auto& sib = p->children;
        // The window is taken out before the new place is searched for. With A, B, C on the
        // parent, putting C after A gives A, B and then A, C, B. If the given handle is not among
        // the siblings, the window goes on top.
        sib.erase(std::remove(sib.begin(), sib.end(), h), sib.end());
        uint32_t a = wp.hwndInsertAfter;
        if (a == HWND_BOTTOM_VALUE) sib.push_back(h);
        else if (a == HWND_TOP_VALUE || a == HWND_TOPMOST_VALUE || a == HWND_NOTOPMOST_VALUE) sib.insert(sib.begin(), h);
        else {
          auto at = std::find(sib.begin(), sib.end(), HWND(a));
          sib.insert(at == sib.end() ? sib.begin() : at + 1, h);
        }
        if (a == HWND_TOPMOST_VALUE) w->exStyle |= WS_EX_TOPMOST;
        if (a == HWND_NOTOPMOST_VALUE) w->exStyle &= ~WS_EX_TOPMOST;
      }
    }
    if ((wp.flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE)) {
      w->style |= WS_VISIBLE;
      shown = true;
    }
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    hidChild = (wp.flags & SWP_HIDEWINDOW) && (w->style & WS_CHILD);
    // wasVisible was read before the style changed, so a child hidden by this call is still
    // caught. The old rect is already in the parent's client coordinates, as InvalidateRect on the
    // parent expects.
    if ((w->style & WS_CHILD) && wasVisible && (sized || !(w->style & WS_VISIBLE))) {
      uncoveredIn = w->parent;
      uncovered = old;
    }
    activate = !(w->style & WS_CHILD) && !(wp.flags & SWP_NOACTIVATE) && (w->style & WS_VISIBLE) &&
               !(wp.flags & SWP_HIDEWINDOW);
  }
  // The client rect must be renewed before the invalidation below, which clips to the client size,
  // and before the program hears WM_WINDOWPOSCHANGED.
  if (sized || (wp.flags & SWP_FRAMECHANGED)) userNcCalc(h);
  if (uncoveredIn && !(wp.flags & SWP_NOREDRAW)) InvalidateRect(uncoveredIn, &uncovered, TRUE);
  if ((shown || sized || (wp.flags & SWP_FRAMECHANGED)) && !(wp.flags & SWP_NOREDRAW)) {
    platUserFrameChanged(h);
    InvalidateRect(h, nullptr, TRUE);
  }
  SendMessageA(h, WM_WINDOWPOSCHANGED, 0, userPtrParam(&wp));
  // A hidden child gives a focus inside it to its parent; a hidden top-level
  // window's focus moves with the activation.
  if (hidChild) userFocusLeave(h);
  if (activate) userActivate(h, false);
}

BOOL SetWindowPos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  userSetPosNoLock(h, after, x, y, cx, cy, flags);
  return TRUE;
}

BOOL MoveWindow(HWND h, int x, int y, int cx, int cy, BOOL repaint) {
  // SWP_NOZORDER makes the zero insert-after handle meaningless; without it the window would jump
  // to the top.
  return SetWindowPos(h, 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// A zero insert-after handle is HWND_TOP. SWP_NOACTIVATE is not given, so a visible top-level
// window is activated too.
BOOL BringWindowToTop(HWND h) { return SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL ShowWindow(HWND h, int cmd) {
  if (userIsForeign(h)) return userForeignShow(h, cmd);
  USER_STATE_T& s = userState();
  bool wasVisible;
  DWORD style;
  // The area a maximised window fills: the whole screen, unless a parent is found below, whose
  // client size then replaces it.
  RECT rect, restore, parentClient{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWndOrError(h);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    style = w->style;
    rect = w->rect;
    restore = w->restore;
    if (auto p = userWnd(w->parent)) parentClient = RECT{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
  }
  bool minimise = cmd == SW_MINIMIZE || cmd == SW_SHOWMINIMIZED || cmd == SW_SHOWMINNOACTIVE;
  bool maximise = cmd == SW_SHOWMAXIMIZED;
  // On a window neither minimised nor maximised these commands are a plain show, which keeps its
  // place and size.
  bool restoreNow = (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL) && (style & (WS_MINIMIZE | WS_MAXIMIZE));
  if ((minimise || maximise || restoreNow) && userCallHooks(WH_CBT, HCBT_MINMAX, WPARAM(h), LPARAM(cmd)))
    return wasVisible;   // a training hook refused it: nothing changes
  bool show = cmd != SW_HIDE;
  bool noActivate = cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE || cmd == SW_MINIMIZE ||
                    (style & WS_CHILD);
  // Sent when the visibility is about to change, while WS_VISIBLE still has its old value;
  // userSetPosNoLock changes it later.
  if (show != wasVisible) SendMessageA(h, WM_SHOWWINDOW, show, 0);
  UINT flags = (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | (noActivate || !show ? SWP_NOACTIVATE : 0) | SWP_NOZORDER;
  RECT to = rect;
  if (minimise || maximise || restoreNow) {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWnd(h);
    if (!w) return FALSE;
    // The normal place is saved only when leaving the normal state. Going from minimised to
    // maximised keeps the earlier one, so a later restore doesn't return to the 160 x 24 minimised
    // rect.
    if (!(style & (WS_MINIMIZE | WS_MAXIMIZE))) w->restore = restore = rect;
    w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
    if (minimise) {
      w->style |= WS_MINIMIZE;
      // A minimised window shrinks at its own top left corner. Only the target is set here;
      // userSetPosNoLock stores it, so that it can compare it with the old rect.
      to = RECT{rect.left, rect.top, rect.left + GetSystemMetrics(SM_CXMINIMIZED), rect.top + GetSystemMetrics(SM_CYMINIMIZED)};
    } else if (maximise) {
      w->style |= WS_MAXIMIZE;
      to = parentClient;
    } else {
      to = restore;
    }
  } else {
    flags |= SWP_NOMOVE | SWP_NOSIZE;
  }
  userSetPosNoLock(h, 0, to.left, to.top, to.right - to.left, to.bottom - to.top, flags);
  if (!show) {
    bool active;
    {
      std::lock_guard<std::mutex> g(s.lock);
      // userSetPosNoLock activates windows it shows but does not deactivate one it hides, so
      // hiding the active window is dealt with here, outside the lock.
      active = s.active == h;
    }
    if (active) userActivate(0, false);
  }
  // The result is whether the window was visible before the call, not whether the call succeeded.
  return wasVisible;
}
