// Windows: creation, destruction, the parent and owner tree, text, props and
// enumeration.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include "platform/user/userpriv.h"
#include "platform/user/usershare.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Size of a top-level window created with CW_USEDEFAULT as its width.
constexpr int DEFAULT_CX = 640, DEFAULT_CY = 480;

// The desktop window, made on first use; lock held.
HWND desktopLocked() {
  USER_STATE_T& s = userState();
  if (s.desktop) return s.desktop;
  userRegisterSystemClasses();
  auto c = std::make_shared<CLASS_T>();
  c->name = "#32769";
  c->proc = DefWindowProcA;
  c->system = true;
  auto w = std::make_shared<WND_T>();
  w->cls = c;
  w->proc = DefWindowProcA;
  w->style = WS_VISIBLE | WS_POPUP | WS_CLIPCHILDREN;
  w->rect = w->client = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  w->created = true;
  // The desktop does not go through userShareAdopt, so it keeps its plain slot handle.
  s.desktop = w->self = userHandleNew(USER_HK_WINDOW, w);
  return s.desktop;
}

// Does nothing when the parent is already gone. Lock held.
void unlink(HWND h, HWND parent) {
  if (auto p = userWnd(parent)) p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
}

// Frees the window's record and handle; lock held.
void freeWindow(HWND h) {
  // This reference keeps the record alive to the end of the function, past userHandleFree. The
  // other clean-up comes first, while the handle still resolves.
  auto w = userWnd(h);
  if (!w) return;
  unlink(h, w->parent);
  w->cls->windows--;
  userDestroyTimersOf(h);
  userForgetWindow(h);
  if (w->sysMenu) userDestroyMenuLocked(w->sysMenu);
  // `id` is a menu handle in a top-level window but a control id in a child, so the style is
  // tested first. userMenu skips a menu that was destroyed earlier.
  if (!(w->style & WS_CHILD) && w->id && userMenu(w->id)) userDestroyMenuLocked(w->id);
  userHandleFree(h);
}

LRESULT send(HWND h, UINT m, WPARAM wp, LPARAM lp) { return SendMessageA(h, m, wp, lp); }

// Collects the ancestors under the lock and sends after releasing it, since a window procedure may
// call back into functions that take the same mutex. Each ancestor gets the id of the window
// directly below it: for a button 5 in a panel 9 in a dialog, the panel is told 5 and the dialog
// 9, both with the button's handle.
void notifyParents(HWND h, UINT event) {
  std::vector<std::pair<HWND, uint32_t>> chain;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(h);
    while (w && (w->style & WS_CHILD) && !(w->exStyle & WS_EX_NOPARENTNOTIFY)) {
      chain.push_back({w->parent, w->id});
      w = userWnd(w->parent);
    }
  }
  for (auto& [parent, id] : chain) send(parent, WM_PARENTNOTIFY, MAKELONG(WORD(event), WORD(id)), LPARAM(h));
}

// Walks the tree below h, h included, with the lock held. Parents come first for WM_DESTROY and
// enumeration, children first for WM_NCDESTROY.
void collect(HWND h, std::vector<HWND>& out, bool parentFirst) {
  auto w = userWnd(h);
  if (!w) return;
  if (parentFirst) out.push_back(h);
  for (HWND c : w->children) collect(c, out, parentFirst);
  if (!parentFirst) out.push_back(h);
}
}  // namespace

HWND GetDesktopWindow() {
  std::lock_guard<std::mutex> g(userState().lock);
  return desktopLocked();
}

// Climbs while the window has WS_CHILD; 0 when h or a parent on the way no longer exists. The
// caller holds the lock.
HWND userTopLevel(HWND h) {
  auto w = userWnd(h);
  while (w && (w->style & WS_CHILD)) {
    h = w->parent;
    w = userWnd(h);
  }
  return w ? h : 0;
}

// The record is built and linked under the lock, which is then dropped because hooks and window
// procedures run from here on. They may destroy the window, so each later step looks the handle up
// again. The order is the CBT hook, WM_GETMINMAXINFO for a top-level window, WM_NCCREATE, the
// client area, WM_CREATE, WM_SIZE, WM_MOVE, and showing last.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  USER_STATE_T& s = userState();
  std::unique_lock<std::mutex> g(s.lock);
  // Comes before the class lookup, because making the desktop also registers the system classes.
  HWND desk = desktopLocked();
  auto cls = userFindClass(className, instance);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return 0;
  }
  HWND owner = 0;
  if (style & WS_CHILD) {
    if (!userWnd(parent) || parent == 0) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
  } else {
    if (parent && !userWnd(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    // An owner must be top-level, so a child passed as parent is replaced by the top-level window
    // it sits in. The desktop counts as no owner.
    owner = parent && parent != desk ? userTopLevel(parent) : 0;
    parent = desk;
  }
  bool topLevel = !(style & WS_CHILD);
  if (topLevel && !(style & WS_POPUP)) style |= WS_CLIPSIBLINGS | WS_CAPTION;
  // x alone decides for both coordinates; a y passed with CW_USEDEFAULT is ignored. The width
  // below decides for the height in the same way.
  if (uint32_t(x) == CW_USEDEFAULT) x = y = topLevel ? 0 : 0;
  if (uint32_t(cx) == CW_USEDEFAULT) {
    cx = topLevel ? DEFAULT_CX : 0;
    cy = topLevel ? DEFAULT_CY : 0;
  }
  auto w = std::make_shared<WND_T>();
  w->cls = cls;
  // Visibility is held back until ShowWindow at the end, so the window is not shown before
  // WM_CREATE has succeeded.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->text = windowName ? windowName : "";
  w->parent = parent;
  w->owner = owner;
  // A negative size becomes 0: x 10 with cx -5 gives right 10, so the rectangle is never inverted.
  w->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
  w->client = w->rect;
  w->proc = cls->proc;
  w->instance = instance;
  w->id = menu;
  w->extra.assign(size_t(cls->wndExtra), 0);
  // EnumThreadWindows and GetWindowThreadProcessId read the window's thread from this queue.
  w->queue = userQueueLocked();
  HWND h = w->self = userHandleNew(USER_HK_WINDOW, w);
  if (!h) return 0;
  // From here h may be the shared handle. It is what the parent's list, the messages and the
  // caller get, and userHandleGet maps it back to the slot.
  if (topLevel) h = w->self = userShareAdopt(h);
  // Balanced by the decrement in freeWindow, so a failure after this point has to go through
  // `fail` or DestroyWindow.
  cls->windows++;
  auto p = userWnd(parent);
  // The front of the list is the top of the z-order: a new top-level window goes on top, a new
  // child below its siblings.
  if (topLevel) p->children.insert(p->children.begin(), h);
  else p->children.push_back(h);
  // Copied under the lock, because the menu is loaded after it is released.
  std::string menuName = cls->menuName;
  uint32_t menuId = cls->menuId;
  g.unlock();

  if (topLevel && !menu && (menuId || !menuName.empty())) {
    HMENU m = LoadMenuA(instance, menuId ? MAKEINTRESOURCEA(menuId) : menuName.c_str());
    std::lock_guard<std::mutex> g2(s.lock);
    if (auto ww = userWnd(h)) ww->id = m;
  }

  CREATESTRUCTA cs{param, instance, menu, topLevel ? owner : parent, cy, cx, y, x, LONG(style), windowName, className,
                   exStyle};
  CBT_CREATEWNDA cbt{&cs, 0};
  // Undoes a creation that stopped early. WM_NCDESTROY is sent only if WM_NCCREATE was, so a
  // hook's refusal frees the window without it.
  auto fail = [&](bool ncdestroy) -> HWND {
    if (ncdestroy) send(h, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> g2(s.lock);
    freeWindow(h);
    return 0;
  };
  if (userCallHooks(WH_CBT, HCBT_CREATEWND, WPARAM(h), userPtrParam(&cbt))) return fail(false);
  if (topLevel) {
    MINMAXINFO mm{};
    mm.ptMaxSize = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    mm.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
    mm.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
    send(h, WM_GETMINMAXINFO, 0, userPtrParam(&mm));
    if (style & WS_THICKFRAME) {
      // The inner max keeps the upper bound at or above the lower one, which std::clamp requires:
      // with minimum 200 and maximum 100, a width of 500 becomes 200. cs is changed as well, so
      // WM_NCCREATE and WM_CREATE report the adjusted size.
      cs.cx = std::clamp<int>(cs.cx, mm.ptMinTrackSize.x, std::max(mm.ptMinTrackSize.x, mm.ptMaxTrackSize.x));
      cs.cy = std::clamp<int>(cs.cy, mm.ptMinTrackSize.y, std::max(mm.ptMinTrackSize.y, mm.ptMaxTrackSize.y));
      std::lock_guard<std::mutex> g2(s.lock);
      if (auto ww = userWnd(h)) ww->rect = RECT{cs.x, cs.y, cs.x + cs.cx, cs.y + cs.cy};
    }
  }
  if (!send(h, WM_NCCREATE, 0, userPtrParam(&cs))) return fail(true);
  userNcCalc(h);
  {
    std::lock_guard<std::mutex> g2(s.lock);
    if (auto ww = userWnd(h)) ww->created = true;
  }
  // By now the window may have children of its own, so a refusal takes the full DestroyWindow path
  // instead of `fail`.
  if (send(h, WM_CREATE, 0, userPtrParam(&cs)) == -1) {
    DestroyWindow(h);
    return 0;
  }
  // The procedure may have destroyed the window during WM_CREATE and still returned success.
  if (!IsWindow(h)) return 0;
  RECT rc{};
  GetClientRect(h, &rc);
  POINT origin{};
  {
    std::lock_guard<std::mutex> g2(s.lock);
    if (auto ww = userWnd(h)) origin = {ww->client.left, ww->client.top};
  }
  send(h, WM_SIZE, SIZE_RESTORED, LPARAM(MAKELONG(WORD(rc.right), WORD(rc.bottom))));
  send(h, WM_MOVE, 0, LPARAM(MAKELONG(WORD(origin.x), WORD(origin.y))));
  if (!topLevel) notifyParents(h, WM_CREATE);
  if (!IsWindow(h)) return 0;
  if (topLevel && !owner) userCallHooks(WH_SHELL, HSHELL_WINDOWCREATED, WPARAM(h), 0);
  if (style & WS_VISIBLE) {
    // Uses the requested style, as the record's WS_VISIBLE was cleared. Maximized wins when both
    // state bits are set.
    int cmd = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
    ShowWindow(h, cmd);
  }
  return IsWindow(h) ? h : 0;
}

// Runs in stages and takes the lock only for short stretches, since hooks and messages run in
// between. If a callback has finished the destruction meanwhile, the next lookup finds nothing and
// the call reports success. Owned windows go first, then the window is hidden and loses
// activation, focus and capture, then the tree gets WM_DESTROY and at last WM_NCDESTROY.
BOOL DestroyWindow(HWND h) {
  USER_STATE_T& s = userState();
  std::vector<HWND> owned;
  bool topLevel;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWndOrError(h);
    if (!w || h == s.desktop) {
      if (w) SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A nested call, for example from the window's own WM_DESTROY, succeeds without starting over.
    if (w->destroying) return TRUE;
    topLevel = !(w->style & WS_CHILD);
    std::vector<HWND> all;   // owned windows are top-level, or were moved under another window
    collect(s.desktop, all, true);
    for (HWND o : all) {
      auto ow = userWnd(o);
      if (ow && ow->owner == h && !ow->destroying) owned.push_back(o);
    }
  }
  // Asked before `destroying` is set, so a refusal leaves the window as it was.
  if (userCallHooks(WH_CBT, HCBT_DESTROYWND, WPARAM(h), 0)) return FALSE;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWnd(h);
    if (!w) return TRUE;
    w->destroying = true;
  }
  if (topLevel) userCallHooks(WH_SHELL, HSHELL_WINDOWDESTROYED, WPARAM(h), 0);
  else notifyParents(h, WM_DESTROY);
  for (HWND o : owned) DestroyWindow(o);
  // Hidden first, as ShowWindow hides, so that activation, focus and
  // capture leave it and its parent repaints its place.
  bool wasActive, visible;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWnd(h);
    if (!w) return TRUE;
    visible = (w->style & WS_VISIBLE) != 0;
  }
  if (visible) {
    send(h, WM_SHOWWINDOW, FALSE, 0);
    userSetPosNoLock(h, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  }
  bool captured;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto w = userWnd(h);
    if (!w) return TRUE;
    w->style &= ~WS_VISIBLE;
    wasActive = s.active == h;
    captured = false;
    // Climbs from the capture window through its parents, so a capture held by a descendant of h
    // counts too.
    for (auto c = userWnd(s.capture); c && !captured; c = (c->style & WS_CHILD) ? userWnd(c->parent) : nullptr)
      captured = c->self == h;
  }
  if (wasActive) userActivate(0, false);
  userFocusLeave(h);   // a focus the hide and the activation left in it
  if (captured) ReleaseCapture();
  std::vector<HWND> order;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // The whole subtree is marked before the first WM_DESTROY, so a handler that calls
    // DestroyWindow on one of its children does not send that child the messages twice.
    collect(h, order, true);
    for (HWND c : order)
      if (auto cw = userWnd(c)) cw->destroying = true;
  }
  for (HWND c : order)
    if (IsWindow(c)) send(c, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> g(s.lock);
    order.clear();
    // Collected again, because WM_DESTROY handlers may have added, moved or freed windows.
    // Children come first, so a parent's record is still there when they are unlinked from it.
    collect(h, order, false);
  }
  for (HWND c : order) {
    if (IsWindow(c)) send(c, WM_NCDESTROY, 0, 0);
    std::lock_guard<std::mutex> g(s.lock);
    freeWindow(c);
  }
  return TRUE;
}

BOOL IsWindow(HWND h) {
  // Decided before the lock is taken, as the share functions expect it not to be held.
  if (userIsForeign(h)) return userForeignIs(h);
  std::lock_guard<std::mutex> g(userState().lock);
  return userWnd(h) != nullptr;
}

// The climb stops at the first window without WS_CHILD, so a top-level window is not a child of
// the desktop here, and a window is not its own child.
BOOL IsChild(HWND parent, HWND h) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWnd(h);
  while (w && (w->style & WS_CHILD)) {
    if (w->parent == parent) return TRUE;
    w = userWnd(w->parent);
  }
  return FALSE;
}

// WS_VISIBLE is needed at each level up to the top-level window; a hidden parent hides its
// children. Lock held.
bool userVisible(HWND h) {
  for (auto w = userWnd(h); w; w = userWnd(w->parent)) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!(w->style & WS_CHILD)) return true;
  }
  return false;
}

BOOL IsWindowVisible(HWND h) {
  std::lock_guard<std::mutex> g(userState().lock);
  return userVisible(h);
}

// Looks at the window's own flag; a disabled parent makes no difference.
BOOL IsWindowEnabled(HWND h) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWnd(h);
  return w && !(w->style & WS_DISABLED);
}

BOOL IsIconic(HWND h) { return (DWORD(GetWindowLongA(h, GWL_STYLE)) & WS_MINIMIZE) != 0; }
BOOL IsZoomed(HWND h) { return (DWORD(GetWindowLongA(h, GWL_STYLE)) & WS_MAXIMIZE) != 0; }

// For a top-level window this is the owner, not the desktop. A result of 0 without an error means
// it has no owner.
HWND GetParent(HWND h) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w) return 0;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Moves the window in the tree but leaves WS_CHILD and the owner alone. No parent means the
// desktop.
HWND SetParent(HWND h, HWND parent) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto w = userWndOrError(h);
  if (!parent) parent = desktopLocked();
  auto p = userWndOrError(parent);
  if (!w || !p || h == s.desktop) return 0;
  // Climbs from the new parent. Meeting h means h would end up below itself, and the loops that
  // walk up the tree would not end.
  for (auto a = p; a; a = userWnd(a->parent))
    if (a->self == h) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  HWND old = w->parent;
  unlink(h, old);
  w->parent = parent;
  if (parent == s.desktop) p->children.insert(p->children.begin(), h);
  else p->children.push_back(h);
  return old;
}

// GA_PARENT gives the desktop for a top-level window, where GetParent gives the owner. For a
// button in a dialog owned by a frame, GA_ROOT gives the dialog and GA_ROOTOWNER goes on to the
// frame. Other kinds are treated as GA_ROOT.
HWND GetAncestor(HWND h, UINT kind) {
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  auto w = userWndOrError(h);
  if (!w || h == s.desktop) return 0;
  if (kind == GA_PARENT) return w->parent;
  HWND root = userTopLevel(h);
  if (kind == GA_ROOTOWNER)
    for (auto r = userWnd(root); r && r->owner; r = userWnd(r->owner)) root = r->owner;
  return root;
}

namespace {
// Top-level order across processes: ours in z-order, then the other
// processes' shared windows.
HWND foreignAfter(HWND h) {
  // With 0 it gives the first foreign window; after the last one, or for a window no longer
  // listed, 0.
  std::vector<HWND> list = userForeignWindows();
  if (!h) return list.empty() ? 0 : list.front();
  auto at = std::find(list.begin(), list.end(), h);
  return at != list.end() && at + 1 != list.end() ? *(at + 1) : 0;
}
}  // namespace

HWND GetWindow(HWND h, UINT relation) {
  if (userIsForeign(h)) {
    if (relation == GW_HWNDNEXT) return foreignAfter(h);
    if (relation == GW_HWNDFIRST) return GetTopWindow(0);
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // Set when h is our last top-level window, whose successor is the first foreign one. That lookup
  // must wait until the lock is released, hence the flag and the inner block.
  bool topNext = false;
  {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w) return 0;
  auto d = userWnd(desktopLocked());
  topNext = relation == GW_HWNDNEXT && w->parent == d->self && !d->children.empty() && d->children.back() == h;
  if (!topNext) {
  if (relation == GW_CHILD) return w->children.empty() ? 0 : w->children.front();
  if (relation == GW_OWNER) return w->owner;
  auto p = userWnd(w->parent);
  if (!p) return 0;
  auto& sib = p->children;
  auto at = std::find(sib.begin(), sib.end(), h);
  switch (relation) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    case GW_HWNDNEXT: return at != sib.end() && at + 1 != sib.end() ? *(at + 1) : 0;
    case GW_HWNDPREV: return at != sib.begin() && at != sib.end() ? *(at - 1) : 0;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return 0;
  }
  }
  return foreignAfter(0);
}

HWND GetTopWindow(HWND h) {
  if (h) return GetWindow(h, GW_CHILD);
  // Foreign windows come after ours, so one is the top window only when this process has none.
  HWND own = GetWindow(GetDesktopWindow(), GW_CHILD);
  return own ? own : foreignAfter(0);
}
HWND GetNextWindow(HWND h, UINT relation) { return GetWindow(h, relation); }

namespace {
// Works on a copied list without the lock, so the callback may create or destroy windows. Windows
// that are gone by their turn are skipped. A callback that returns FALSE ends the walk with FALSE;
// an empty list gives TRUE.
BOOL enumList(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM param) {
  if (!proc) return FALSE;
  for (HWND h : list)
    if (IsWindow(h) && !proc(h, param)) return FALSE;
  return TRUE;
}
}  // namespace

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    list = userWnd(desktopLocked())->children;
  }
  std::vector<HWND> others = userForeignWindows();
  list.insert(list.end(), others.begin(), others.end());
  return enumList(list, proc, param);
}

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    if (!parent) parent = desktopLocked();
    collect(parent, list, true);
    // collect puts the parent itself first, and it is not one of its own children. The rest are
    // descendants at any depth.
    if (!list.empty()) list.erase(list.begin());
  }
  return enumList(list, proc, param);
}

// Covers the top-level windows of this process; a thread of another process matches nothing.
BOOL EnumThreadWindows(DWORD thread, WNDENUMPROC proc, LPARAM param) {
  std::vector<HWND> list;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    for (HWND h : userWnd(desktopLocked())->children) {
      auto w = userWnd(h);
      if (w && w->queue && w->queue->thread == thread) list.push_back(h);
    }
  }
  return enumList(list, proc, param);
}

// A null argument matches anything. Class names compare without case, titles exactly. Our windows
// are tried first, from the top of the z-order.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  {
    std::lock_guard<std::mutex> g(userState().lock);
    for (HWND h : userWnd(desktopLocked())->children) {
      auto w = userWnd(h);
      if (!w || w->destroying) continue;
      if (className && strcasecmp(w->cls->name.c_str(), className) != 0) continue;
      if (windowName && w->text != windowName) continue;
      return h;
    }
  }
  for (HWND h : userForeignWindows()) {
    // Used for the class and then the title, so the class must be compared before the text
    // overwrites it.
    char buf[256];
    if (className && (!userForeignClass(h, buf, sizeof buf) || strcasecmp(buf, className) != 0)) continue;
    if (windowName && (!GetWindowTextA(h, buf, sizeof buf) || std::strcmp(buf, windowName) != 0)) continue;
    return h;
  }
  return 0;
}

DWORD GetWindowThreadProcessId(HWND h, LPDWORD processId) {
  if (userIsForeign(h)) return userForeignThread(h, processId);
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w) return 0;
  if (processId) *processId = DWORD(getpid());
  // Thread 0 stands for a window without a queue.
  return w->queue ? w->queue->thread : 0;
}

BOOL SetWindowTextA(HWND h, LPCSTR text) { return BOOL(SendMessageA(h, WM_SETTEXT, 0, userPtrParam(text))); }

int GetWindowTextA(HWND h, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Leaves an empty string when nothing answers the message.
  buffer[0] = 0;
  return int(SendMessageA(h, WM_GETTEXT, WPARAM(size), userPtrParam(buffer)));
}

int GetWindowTextLengthA(HWND h) { return int(SendMessageA(h, WM_GETTEXTLENGTH, 0, 0)); }

namespace {
// An integer name such as 42 becomes "#42". Other names are upper-cased, so "Icon" and "ICON" are
// one property.
std::string propKey(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return userUpper(name);
}
}  // namespace

BOOL SetPropA(HWND h, LPCSTR name, HANDLE data) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w || !name) return FALSE;
  std::string key = propKey(name);
  // Replacing an existing entry keeps each key unique, which lets GetPropA and RemovePropA stop at
  // the first match.
  for (auto& p : w->props)
    if (p.first == key) {
      p.second = data;
      return TRUE;
    }
  w->props.push_back({key, data});
  return TRUE;
}

HANDLE GetPropA(HWND h, LPCSTR name) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWnd(h);
  if (!w || !name) return 0;
  std::string key = propKey(name);
  for (auto& p : w->props)
    if (p.first == key) return p.second;
  return 0;
}

// Hands the stored value back without freeing it; what it refers to stays the caller's to release.
HANDLE RemovePropA(HWND h, LPCSTR name) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWnd(h);
  if (!w || !name) return 0;
  std::string key = propKey(name);
  for (size_t i = 0; i < w->props.size(); i++)
    if (w->props[i].first == key) {
      HANDLE d = w->props[i].second;
      w->props.erase(w->props.begin() + long(i));
      return d;
    }
  return 0;
}

// The style test matters because `id` holds the menu in a window without WS_CHILD; such a window
// gives 0.
int GetDlgCtrlID(HWND h) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  return w && (w->style & WS_CHILD) ? int(w->id) : 0;
}

// Searches direct children in list order, so the first wins when ids repeat. The comparison is
// unsigned: id -1 finds a control stored as 0xFFFFFFFF.
HWND GetDlgItem(HWND dialog, int id) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto d = userWndOrError(dialog);
  if (!d) return 0;
  for (HWND c : d->children) {
    auto w = userWnd(c);
    if (w && w->id == uint32_t(id)) return c;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND_VALUE);
  return 0;
}

// GetDlgItem has released the lock before the message goes out. A missing control gives 0, the
// same as a control that answers 0; the last error is set just for the former.
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageA(c, message, wParam, lParam) : 0;
}
