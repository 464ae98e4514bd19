// The multiple-document interface: the "MDICLIENT" window and its children,
// the default frame and child procedures, and the MDI keys. The client keeps
// its children in the order they were made (their command ids follow it)
// and which one is active; the frame's menu carries the window list and, while
// a child is maximised, the child's system menu and caption buttons.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Runs an MDI client window from one record per client, kept in a map under one mutex. Messages
// reach clientProc, which hands requests to helpers; these copy the record, change it in short
// locked steps and send their own messages with the mutex released, because such messages come
// back into this code. The frame and child default procedures turn menu commands, focus and system
// commands into requests to the client. A change in the children or in the active one ends in
// relist, which brings the command ids and the window list back in step with the record.
constexpr int LISTED_MAX = 9;    // children named in the window menu
// Or'ed into the style in create, so a child gets its caption, system menu and sizing frame even
// when the caller asked for none of them.
constexpr UINT CHILD_STYLES = WS_CHILD | WS_CLIPSIBLINGS | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                              WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// A plain value that snapshot can copy whole. windowMenu is where the list should go and listedIn
// is where it is now; the two can differ while setMenu swaps menus.
struct CLIENT_T {
  HMENU windowMenu = 0;
  // The child at index i has the id firstId + i: with 100 here, the third child made is 102, until
  // an earlier one goes and relist moves it to 101.
  UINT firstId = 0;
  std::vector<HWND> children;    // in the order made
  HWND active = 0;
  HWND maximized = 0;
  // 0 while nothing is merged. It names the bar itself, so unmerge cleans the menu that was
  // changed and not whichever one the frame has by then.
  HMENU mergedInto = 0;          // the frame menu the maximised child's buttons are in
  HMENU listedIn = 0;            // the window menu that holds the list
  int listed = 0;                // the list's items there, its separator not counted
  bool separatorAdded = false;
};
// Not recursive: sending a message while holding it would deadlock as soon as the handler called
// snapshot on the same thread.
std::mutex lock;
std::map<HWND, CLIENT_T> clients;

// Runs f on the live record under the lock and makes an empty record if the client has none. f
// must not call anything that takes the lock again, such as snapshot or another withClient.
template <class F>
auto withClient(HWND h, F f) -> decltype(f(*static_cast<CLIENT_T*>(nullptr))) {
  std::lock_guard<std::mutex> g(lock);
  return f(clients[h]);
}

// Returns a copy that goes stale with the next change, so callers take a new one after a step that
// may alter the record. An unknown client gives an empty record and adds nothing to the map.
CLIENT_T snapshot(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  auto it = clients.find(h);
  return it == clients.end() ? CLIENT_T{} : it->second;
}

HWND frameOf(HWND client) { return GetParent(client); }

// Drops children that are gone; the live ones in their order.
std::vector<HWND> liveChildren(HWND client) {
  // The result is a copy, so callers can walk it while messages they send add or remove children.
  return withClient(client, [](CLIENT_T& c) {
    c.children.erase(std::remove_if(c.children.begin(), c.children.end(), [](HWND w) { return !IsWindow(w); }),
                     c.children.end());
    if (c.active && !IsWindow(c.active)) c.active = 0;
    if (c.maximized && !IsWindow(c.maximized)) c.maximized = 0;
    return c.children;
  });
}

std::string titleOf(HWND h) {
  // The buffer has one byte more than the length for the terminator, and the resize drops that
  // byte again.
  int n = GetWindowTextLengthA(h);
  std::string s(size_t(n) + 1, '\0');
  GetWindowTextA(h, s.data(), n + 1);
  s.resize(size_t(n));
  return s;
}

// Takes the window list out of the menu it is in.
void unlist(HWND client) {
  CLIENT_T c = snapshot(client);
  // The program may have destroyed the menu in the meantime; then there are no items to take out
  // and just the record is reset.
  if (!c.listedIn || !IsMenu(c.listedIn)) {
    withClient(client, [](CLIENT_T& k) { k.listedIn = 0, k.listed = 0, k.separatorAdded = false; return 0; });
    return;
  }
  // All nine ids are tried, however long the list was; for an id without an item DeleteMenu
  // returns FALSE and changes nothing.
  for (int i = 0; i < LISTED_MAX; i++) DeleteMenu(c.listedIn, c.firstId + UINT(i), MF_BYCOMMAND);
  // The separator was added with id 0, so it can't be picked out by command. It is taken by
  // position, and only if a separator is still the last item.
  if (c.separatorAdded) {
    int n = GetMenuItemCount(c.listedIn);
    if (n > 0 && (GetMenuState(c.listedIn, UINT(n - 1), MF_BYPOSITION) & MF_SEPARATOR))
      DeleteMenu(c.listedIn, UINT(n - 1), MF_BYPOSITION);
  }
  withClient(client, [](CLIENT_T& k) { k.listedIn = 0, k.listed = 0, k.separatorAdded = false; return 0; });
}

// Renumbers the children from the first id and lists them in the window menu.
void relist(HWND client) {
  // The old list must go before windowMenu gets new items, or the children would be listed twice.
  unlist(client);
  auto kids = liveChildren(client);
  // Copied after liveChildren, which may just have cleared a dead active child.
  CLIENT_T c = snapshot(client);
  // Children past the ninth get ids too, although the menu doesn't show them. If the first of
  // three goes, ids 101 and 102 become 100 and 101.
  for (size_t i = 0; i < kids.size(); i++) SetWindowLongA(kids[i], GWL_ID, LONG(c.firstId + UINT(i)));
  // With no window menu or no children the ids are still set, but neither a separator nor a list
  // is added.
  if (!c.windowMenu || !IsMenu(c.windowMenu) || kids.empty()) return;
  // An empty window menu gets no separator, so its list starts at the top.
  bool sep = GetMenuItemCount(c.windowMenu) > 0;
  if (sep) AppendMenuA(c.windowMenu, MF_SEPARATOR, 0, nullptr);
  int n = std::min(int(kids.size()), LISTED_MAX);
  for (int i = 0; i < n; i++) {
    // The digit is the item's access key: a second child titled Notes is listed as "&2 Notes" with
    // the id firstId + 1.
    std::string text = "&" + std::to_string(i + 1) + " " + titleOf(kids[size_t(i)]);
    AppendMenuA(c.windowMenu, MF_STRING | (kids[size_t(i)] == c.active ? UINT(MF_CHECKED) : 0u), c.firstId + UINT(i),
                text.c_str());
  }
  // unlist works from these three fields, so they are written as soon as the items are in the
  // menu.
  withClient(client, [&](CLIENT_T& k) {
    k.listedIn = c.windowMenu, k.listed = n, k.separatorAdded = sep;
    return 0;
  });
}

// The maximised child's system menu first and its buttons last on the frame's bar.
void merge(HWND client) {
  CLIENT_T c = snapshot(client);
  HWND frame = frameOf(client);
  HMENU bar = frame ? GetMenu(frame) : 0;
  // The last test makes a repeated call harmless: a bar that already has the buttons doesn't get a
  // second set. A frame without a menu gets nothing merged.
  if (!c.maximized || !bar || c.mergedInto == bar) return;
  // This is the child's own menu, not a copy, so it must leave the bar through RemoveMenu before
  // the bar is destroyed; destroying a menu destroys its pop-ups.
  HMENU sys = GetSystemMenu(c.maximized, FALSE);
  if (sys) InsertMenuA(bar, 0, MF_BYPOSITION | MF_POPUP | MF_BITMAP, sys, nullptr);
  // The ids are the system commands themselves, which lie at 0xF000 and above; DefFrameProcA knows
  // them by that and passes them to the child.
  for (UINT sc : {UINT(SC_MINIMIZE), UINT(SC_RESTORE), UINT(SC_CLOSE)})
    AppendMenuA(bar, MF_BITMAP | MF_RIGHTJUSTIFY, sc, nullptr);
  withClient(client, [&](CLIENT_T& k) { k.mergedInto = bar; return 0; });
  DrawMenuBar(frame);
}

void unmerge(HWND client) {
  CLIENT_T c = snapshot(client);
  HMENU bar = c.mergedInto;
  // Cleared before the bar is touched, so a second call finds nothing to do.
  withClient(client, [](CLIENT_T& k) { k.mergedInto = 0; return 0; });
  if (!bar || !IsMenu(bar)) return;
  for (UINT sc : {UINT(SC_MINIMIZE), UINT(SC_RESTORE), UINT(SC_CLOSE)}) {
    int n = GetMenuItemCount(bar);
    // Searched from the end, where merge appended the buttons. Asking for MF_BITMAP as well leaves
    // alone a text item of the program's own that uses the same command id.
    for (int i = n - 1; i >= 0; i--)
      if (GetMenuItemID(bar, i) == sc && (GetMenuState(bar, UINT(i), MF_BYPOSITION) & MF_BITMAP)) {
        RemoveMenu(bar, UINT(i), MF_BYPOSITION);
        break;
      }
  }
  // The first item counts as the system menu only if it is both a bitmap and a pop-up. Both bits
  // lie in the low byte, which GetMenuState keeps for pop-ups.
  if (GetMenuItemCount(bar) > 0 && (GetMenuState(bar, 0, MF_BYPOSITION) & MF_BITMAP) &&
      (GetMenuState(bar, 0, MF_BYPOSITION) & MF_POPUP))
    RemoveMenu(bar, 0, MF_BYPOSITION);   // the system menu stays the child's
  if (HWND frame = frameOf(client)) DrawMenuBar(frame);
}

// A client rectangle starts at 0,0, so callers read right and bottom as width and height.
RECT clientArea(HWND client) {
  RECT r;
  GetClientRect(client, &r);
  return r;
}

// The window rectangle that gives a child the client's whole area as its own client area.
RECT maximizedRect(HWND client, HWND child) {
  // The rectangle grows outward by the frame, so the caption and borders fall outside the client
  // and are clipped. With a 4-pixel border and an 18-pixel caption, a 400 by 300 client gives -4,
  // -22, 404, 304.
  RECT r = clientArea(client);
  AdjustWindowRectEx(&r, DWORD(GetWindowLongA(child, GWL_STYLE)) & ~DWORD(WS_MAXIMIZE), FALSE,
                     DWORD(GetWindowLongA(child, GWL_EXSTYLE)));
  return r;
}

bool isChildOf(const CLIENT_T& c, HWND child) {
  return std::find(c.children.begin(), c.children.end(), child) != c.children.end();
}

void maximize(HWND client, HWND child) {
  CLIENT_T c = snapshot(client);
  // Returning for a child that is already maximised also protects its saved position: a second
  // pass would store the maximised rectangle as the one to restore.
  if (c.maximized == child || !isChildOf(c, child)) return;
  if (c.maximized) {
    // One child is maximised at a time; the next takes its place.
    HWND old = c.maximized;
    // Must come before the new child's merge, which returns early while the record still names
    // this bar and would leave the old child's system menu there.
    unmerge(client);
    withClient(client, [](CLIENT_T& k) { k.maximized = 0; return 0; });
    SetWindowLongA(old, GWL_STYLE, GetWindowLongA(old, GWL_STYLE) & ~LONG(WS_MAXIMIZE));
  }
  RECT wr;
  GetWindowRect(child, &wr);
  // GetWindowRect gives screen coordinates, but a child is placed relative to its parent, so the
  // corner is converted. Width and height are the same in both.
  POINT o{wr.left, wr.top};
  ScreenToClient(client, &o);
  // The properties hold the numbers themselves in place of handles; restore reads them back under
  // the same four names.
  SetPropA(child, "MdiRestoreX", HANDLE(o.x));
  SetPropA(child, "MdiRestoreY", HANDLE(o.y));
  SetPropA(child, "MdiRestoreW", HANDLE(wr.right - wr.left));
  SetPropA(child, "MdiRestoreH", HANDLE(wr.bottom - wr.top));
  // Recorded before merge runs, since merge takes its own snapshot and does nothing while no child
  // is maximised.
  withClient(client, [&](CLIENT_T& k) { k.maximized = child; return 0; });
  SetWindowLongA(child, GWL_STYLE, GetWindowLongA(child, GWL_STYLE) | LONG(WS_MAXIMIZE));
  RECT r = maximizedRect(client, child);
  SetWindowPos(child, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  merge(client);
}

void restore(HWND client, HWND child) {
  CLIENT_T c = snapshot(client);
  if (!isChildOf(c, child)) return;
  // A child that isn't maximised may still be minimised, and restoring then means showing it
  // normally; otherwise there is nothing to do.
  if (c.maximized != child) {
    if (IsIconic(child)) ShowWindow(child, SW_RESTORE);
    return;
  }
  // The menu items leave the bar before the record forgets the child, and the style bit is cleared
  // before the window takes its saved rectangle.
  unmerge(client);
  withClient(client, [](CLIENT_T& k) { k.maximized = 0; return 0; });
  SetWindowLongA(child, GWL_STYLE, GetWindowLongA(child, GWL_STYLE) & ~LONG(WS_MAXIMIZE));
  int x = int(GetPropA(child, "MdiRestoreX")), y = int(GetPropA(child, "MdiRestoreY"));
  int w = int(GetPropA(child, "MdiRestoreW")), hgt = int(GetPropA(child, "MdiRestoreH"));
  SetWindowPos(child, 0, x, y, w, hgt, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Makes `child` the active child: the old one hears WM_NCACTIVATE and
// WM_MDIACTIVATE (old, new) first, then the new one both and WM_CHILDACTIVATE.
void activate(HWND client, HWND child) {
  // A child of 0 is accepted and leaves no child active; a window that isn't in the list is
  // refused.
  CLIENT_T c = snapshot(client);
  if (child && std::find(c.children.begin(), c.children.end(), child) == c.children.end()) return;
  HWND old = c.active && IsWindow(c.active) ? c.active : 0;
  // Also ends the recursion: WM_CHILDACTIVATE, sent below, brings DefMDIChildProcA back here, and
  // because the record already names the child, that call returns.
  if (old == child) return;
  // Must be set before the messages go out, so that handlers asking for the active child get the
  // new one.
  withClient(client, [&](CLIENT_T& k) { k.active = child; return 0; });
  if (old) {
    SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageA(old, WM_MDIACTIVATE, WPARAM(old), LPARAM(child));
  }
  if (child) {
    // A maximised child hands the maximised state on to the one that comes up.
    if (c.maximized && c.maximized == old) maximize(client, child);
    // Raising the child matters beyond its looks, since neighbour and next choose by z-order.
    SetWindowPos(child, HWND(HWND_TOP_VALUE), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(child, WM_NCACTIVATE, TRUE, 0);
    SendMessageA(child, WM_MDIACTIVATE, WPARAM(old), LPARAM(child));
    SendMessageA(child, WM_CHILDACTIVATE, 0, 0);
    // Focus moves only while the frame is the active window, so activating a child in the
    // background doesn't take the keyboard from another top-level window.
    HWND frame = frameOf(client);
    if (frame && GetActiveWindow() == frame) SetFocus(child);
  }
  // Moves the check mark in the window list to the new active child.
  relist(client);
}

// The child after (or before) `from` among the visible children, by z-order.
HWND neighbour(HWND client, HWND from, bool previous) {
  auto kids = liveChildren(client);
  std::vector<HWND> order;
  // GW_CHILD gives the topmost child and GW_HWNDNEXT the one below it, so order runs from top to
  // bottom.
  for (HWND w = GetWindow(client, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (std::find(kids.begin(), kids.end(), w) != kids.end() && IsWindowVisible(w)) order.push_back(w);
  if (order.empty()) return 0;
  auto it = std::find(order.begin(), order.end(), from);
  // A window that is hidden, 0 or already off the list has no place in the order; the topmost
  // child stands in. userMdiChildGone relies on this, having dropped its child before asking.
  if (it == order.end()) return order.front();
  size_t i = size_t(it - order.begin()), n = order.size();
  // Wraps at both ends. With three windows, the one before index 0 is (0 + 3 - 1) % 3 = 2; adding
  // n first keeps the unsigned index from going below zero. A lone window gets itself back.
  return order[previous ? (i + n - 1) % n : (i + 1) % n];
}

void next(HWND client, HWND from, bool previous) {
  CLIENT_T c = snapshot(client);
  // WM_MDINEXT may come without a window, which means starting from the active child.
  if (!from) from = c.active;
  HWND to = previous ? neighbour(client, from, true) : 0;
  if (!previous) {
    // The next window comes up; the one that was active goes to the bottom.
    auto kids = liveChildren(client);
    std::vector<HWND> order;
    for (HWND w = GetWindow(client, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
      if (std::find(kids.begin(), kids.end(), w) != kids.end() && IsWindowVisible(w)) order.push_back(w);
    auto it = std::find(order.begin(), order.end(), from);
    if (it != order.end() && order.size() > 1) to = order[size_t(it - order.begin() + 1) % order.size()];
  }
  if (!to || to == from) return;
  activate(client, to);
  // Without this move, repeated steps would swap two windows for ever. From A, B, C the raise
  // gives B, A, C and this makes it B, C, A, so the next step reaches C. Going backwards needs no
  // such move, as it picks the bottom window each time.
  if (!previous && from)
    SetWindowPos(from, HWND(HWND_BOTTOM_VALUE), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND create(HWND client, const MDICREATESTRUCTA* mc) {
  if (!mc || !mc->szClass) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  CLIENT_T c = snapshot(client);
  auto kids = liveChildren(client);
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  RECT area = clientArea(client);
  int n = int(kids.size());
  int x = mc->x, y = mc->y, cx = mc->cx, cy = mc->cy;
  // A default x sets y as well. The third child (n = 2) with a step of 22 starts at 44, 44; after
  // eight places the ninth starts at 0, 0 again.
  if (x == int(CW_USEDEFAULT)) x = y = (n % 8) * step;
  // A default or non-positive size becomes three quarters of the client, but at least 100 wide and
  // 60 high: a 640-pixel client gives 480.
  if (cx == int(CW_USEDEFAULT) || cx <= 0) cx = std::max(100, int(area.right) * 3 / 4);
  if (cy == int(CW_USEDEFAULT) || cy <= 0) cy = std::max(60, int(area.bottom) * 3 / 4);
  // The maximised and minimised bits are held back until the child is in the list, because
  // maximize refuses a window it doesn't find there.
  DWORD style = (mc->style & ~DWORD(WS_POPUP | WS_MAXIMIZE | WS_MINIMIZE)) | CHILD_STYLES;
  HWND child = CreateWindowExA(WS_EX_MDICHILD, mc->szClass, mc->szTitle, style, x, y, cx, cy, client,
                               HMENU(c.firstId + UINT(n)), HINSTANCE(mc->hOwner),
                               const_cast<MDICREATESTRUCTA*>(mc));
  if (!child) return 0;
  // Must come before activate, which ignores unknown windows. While the child handles its own
  // WM_CREATE it is not yet in the list.
  withClient(client, [&](CLIENT_T& k) { k.children.push_back(child); return 0; });
  ShowWindow(child, SW_SHOW);
  activate(client, child);
  // A child made while another is maximised comes up maximised too. If activate has already passed
  // the state on, maximize returns at once.
  if ((mc->style & WS_MAXIMIZE) || snapshot(client).maximized) maximize(client, child);
  else if (mc->style & WS_MINIMIZE) ShowWindow(child, SW_MINIMIZE);
  relist(client);
  return child;
}

void destroyChild(HWND client, HWND child) {
  CLIENT_T c = snapshot(client);
  if (std::find(c.children.begin(), c.children.end(), child) == c.children.end()) return;
  if (c.maximized == child) {
    unmerge(client);
    withClient(client, [](CLIENT_T& k) { k.maximized = 0; return 0; });
  }
  if (c.active == child) {
    // Another child is activated while this one still exists, so it can hear that it loses the
    // activation. neighbour gives the child itself when it is the only visible one, and that
    // counts as none.
    HWND to = neighbour(client, child, false);
    if (to == child) to = 0;
    if (to) activate(client, to);
    else {
      withClient(client, [](CLIENT_T& k) { k.active = 0; return 0; });
      SendMessageA(child, WM_MDIACTIVATE, WPARAM(child), 0);
    }
  }
  // Taken off the list before DestroyWindow: WM_DESTROY leads to userMdiChildGone, which then
  // finds the child unknown and doesn't do the same work twice.
  withClient(client, [&](CLIENT_T& k) {
    k.children.erase(std::remove(k.children.begin(), k.children.end(), child), k.children.end());
    return 0;
  });
  DestroyWindow(child);
  relist(client);
}

// The children an arrangement moves: visible, not minimised, and (when asked) enabled.
std::vector<HWND> arranged(HWND client, bool skipDisabled, bool iconic) {
  std::vector<HWND> out;
  // Keeps the order of creation. iconic chooses between the two groups: arrangeIcons asks for the
  // minimised children, cascade and tile for the others.
  for (HWND w : liveChildren(client))
    if (IsWindowVisible(w) && (IsIconic(w) != 0) == iconic && !(skipDisabled && !IsWindowEnabled(w)))
      out.push_back(w);
  return out;
}

void cascade(HWND client, WPARAM how) {
  auto kids = arranged(client, (how & MDITILE_SKIPDISABLED) != 0, false);
  // A maximised child is restored first, so that its style bit and its items on the menu bar are
  // gone before it gets a new place.
  if (HWND m = snapshot(client).maximized) restore(client, m);
  RECT area = clientArea(client);
  int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  int n = int(kids.size());
  // Sized so that the last window just reaches the client's edge: with a width of 640, a step of
  // 22 and three windows, each is 596 wide and the last starts at 44.
  int cx = std::max(100, int(area.right) - step * (n - 1)), cy = std::max(60, int(area.bottom) - step * (n - 1));
  // The active child ends on top: the others are placed bottom first.
  HWND active = snapshot(client).active;
  // Each window placed goes to the top, so the active one is moved to the end; the others keep
  // their order.
  std::stable_partition(kids.begin(), kids.end(), [&](HWND w) { return w != active; });
  for (int i = 0; i < n; i++)
    SetWindowPos(kids[size_t(i)], HWND(HWND_TOP_VALUE), i * step, i * step, cx, cy, SWP_NOACTIVATE);
}

// Tiles the children in columns (vertical) or rows (horizontal): up to three
// side by side, more in a grid whose last lines take the extra windows.
void tile(HWND client, WPARAM how) {
  auto kids = arranged(client, (how & MDITILE_SKIPDISABLED) != 0, false);
  if (kids.empty()) return;
  if (HWND m = snapshot(client).maximized) restore(client, m);
  RECT area = clientArea(client);
  bool horizontal = (how & MDITILE_HORIZONTAL) != 0;
  int n = int(kids.size());
  // Four to eight windows make two lines and nine to fifteen make three, as the root is cut down
  // to a whole number.
  int lines = n <= 3 ? n : int(std::sqrt(double(n)));
  int W = area.right, H = area.bottom;
  int k = 0;
  for (int line = 0; line < lines; line++) {
    // Each line's share of the windows; the later lines take the remainder.
    int inLine = n / lines + (line >= lines - n % lines ? 1 : 0);
    for (int j = 0; j < inLine; j++, k++) {
      int x, y, cx, cy;
      if (horizontal) {
        // The far edge is computed like the next line's start, so rounding leaves no gaps: a
        // height of 100 in three lines splits at 33 and 66, giving 33, 33 and 34.
        y = H * line / lines, cy = H * (line + 1) / lines - y;
        x = W * j / inLine, cx = W * (j + 1) / inLine - x;
      } else {
        x = W * line / lines, cx = W * (line + 1) / lines - x;
        y = H * j / inLine, cy = H * (j + 1) / inLine - y;
      }
      SetWindowPos(kids[size_t(k)], 0, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
}

void arrangeIcons(HWND client) {
  auto icons = arranged(client, false, true);
  RECT area = clientArea(client);
  int w = GetSystemMetrics(SM_CXMINIMIZED), h = GetSystemMetrics(SM_CYMINIMIZED);
  // A client narrower than one icon still gets one per row, and the inner max avoids dividing by
  // zero.
  int perRow = std::max(1, int(area.right) / std::max(1, w));
  for (size_t i = 0; i < icons.size(); i++) {
    int col = int(i) % perRow, row = int(i) / perRow;
    // Rows fill from the bottom up: with four to a row, the fifth icon goes to the left end of the
    // second row from the bottom.
    SetWindowPos(icons[i], 0, col * w, area.bottom - (row + 1) * h, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

LRESULT setMenu(HWND client, HMENU frameMenu, HMENU windowMenu) {
  HWND frame = frameOf(client);
  HMENU old = frame ? GetMenu(frame) : 0;
  // Both handles are checked before anything changes, so a bad one leaves the menus and the list
  // as they were.
  if (frameMenu && !IsMenu(frameMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return 0;
  }
  if (windowMenu && !IsMenu(windowMenu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return 0;
  }
  bool wasMerged = snapshot(client).mergedInto != 0;
  // Must come before windowMenu is replaced, so the list leaves the menu it is in.
  unlist(client);
  if (frameMenu && frameMenu != old) {
    // The child's items leave the old bar while it is still the frame's. Left there, the child's
    // system menu would be destroyed along with the old menu.
    if (wasMerged) unmerge(client);
    if (frame) SetMenu(frame, frameMenu);
  }
  if (windowMenu) withClient(client, [&](CLIENT_T& k) { k.windowMenu = windowMenu; return 0; });
  relist(client);
  // Does nothing if the bar stayed the same, since merge sees that its items are already there.
  if (snapshot(client).maximized) merge(client);
  return LRESULT(old);
}

LRESULT clientProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: {
      const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(uintptr_t(lp));
      const CLIENTCREATESTRUCT* ccs = cs ? static_cast<const CLIENTCREATESTRUCT*>(cs->lpCreateParams) : nullptr;
      // Starts from an empty record; without a CLIENTCREATESTRUCT there is no window menu and the
      // ids count from 0.
      withClient(h, [&](CLIENT_T& c) {
        c = CLIENT_T{};
        if (ccs) c.windowMenu = ccs->hWindowMenu, c.firstId = ccs->idFirstChild;
        return 0;
      });
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(lock);
      clients.erase(h);
      break;
    }
    case WM_MDICREATE: return LRESULT(create(h, reinterpret_cast<const MDICREATESTRUCTA*>(uintptr_t(lp))));
    case WM_MDIDESTROY: destroyChild(h, HWND(wp)); return 0;
    case WM_MDIACTIVATE: activate(h, HWND(wp)); return 0;
    case WM_MDIGETACTIVE: {
      CLIENT_T c = snapshot(h);
      HWND a = c.active && IsWindow(c.active) ? c.active : 0;
      // lp may be 0 when the caller doesn't want the flag; with no active child the flag is FALSE.
      if (BOOL* maxed = reinterpret_cast<BOOL*>(uintptr_t(lp))) *maxed = a && a == c.maximized;
      return LRESULT(a);
    }
    case WM_MDINEXT: next(h, HWND(wp), lp != 0); return 0;
    case WM_MDIMAXIMIZE: maximize(h, HWND(wp)); return 0;
    case WM_MDIRESTORE: restore(h, HWND(wp)); return 0;
    case WM_MDICASCADE: cascade(h, wp); return TRUE;
    case WM_MDITILE: tile(h, wp); return TRUE;
    case WM_MDIICONARRANGE: arrangeIcons(h); return 0;
    case WM_MDISETMENU: return setMenu(h, HMENU(wp), HMENU(lp));
    case WM_MDIREFRESHMENU: {
      relist(h);
      HWND frame = frameOf(h);
      return LRESULT(frame ? GetMenu(frame) : 0);
    }
    case WM_SIZE: {
      // The maximised child is fitted again whenever the client changes size, so it keeps filling
      // it.
      HWND mx = snapshot(h).maximized;
      if (mx) {
        RECT r = maximizedRect(h, mx);
        SetWindowPos(mx, 0, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      }
      break;
    }
    case WM_SETFOCUS:
      // The client passes the focus on to its active child, unless that one is minimised.
      if (HWND a = snapshot(h).active; a && IsWindow(a) && !IsIconic(a)) SetFocus(a);
      return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}

// Installed as the program starts, as the control layer installs its classes.
const bool installedAtStart = (platUserSetSystemClassProc("MDICLIENT", clientProc), true);
}  // namespace

// A child destroyed without WM_MDIDESTROY: its merged items leave the frame's
// bar (its system menu goes with it), another child comes up unless the
// client itself is going, and the window list is made again.
void userMdiChildGone(HWND child) {
  // Reached from DefMDIChildProcA on WM_DESTROY. For a child that destroyChild is removing, known
  // stays false and nothing is done twice.
  HWND client = GetParent(child);
  bool known = false, wasMaximized = false, wasActive = false;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = clients.find(client);
    known = it != clients.end() && isChildOf(it->second, child);
    if (known) {
      CLIENT_T& c = it->second;
      c.children.erase(std::remove(c.children.begin(), c.children.end(), child), c.children.end());
      wasMaximized = c.maximized == child;
      wasActive = c.active == child;
      if (wasMaximized) c.maximized = 0;
      if (wasActive) c.active = 0;
    }
  }
  if (!known) return;
  // Called once the lock is released, because unmerge takes it.
  if (wasMaximized) unmerge(client);
  bool clientGoing;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(client);
    clientGoing = !w || w->destroying;
  }
  // While the client itself is being destroyed no sibling is activated, as it is about to go as
  // well.
  if (wasActive && !clientGoing)
    if (HWND to = neighbour(client, child, false); to && to != child) activate(client, to);
  relist(client);
}

void userMdiChildPressed(HWND h) {
  // The pressed window may be a control deep inside a child, so the walk goes up until a window is
  // in its parent's list, and gives up at one without WS_CHILD.
  for (HWND w = h; w && IsWindow(w); w = GetParent(w)) {
    if (!(DWORD(GetWindowLongA(w, GWL_STYLE)) & WS_CHILD)) return;
    HWND client = GetParent(w);
    bool inactiveChild;
    {
      std::lock_guard<std::mutex> g(lock);
      auto it = clients.find(client);
      if (it == clients.end() || !isChildOf(it->second, w)) continue;
      inactiveChild = it->second.active != w;
    }
    // Sent after the lock is released, since handling it takes the lock again.
    if (inactiveChild) SendMessageA(client, WM_MDIACTIVATE, WPARAM(w), 0);
    return;
  }
}

HWND CreateMDIWindowA(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND client,
                      HINSTANCE instance, LPARAM param) {
  // The structure can live on the stack because SendMessageA returns only after the client has
  // handled the message.
  MDICREATESTRUCTA mc{className, title, HANDLE(instance), x, y, width, height, style, param};
  return HWND(SendMessageA(client, WM_MDICREATE, 0, userPtrParam(&mc)));
}

LRESULT DefFrameProcA(HWND frame, HWND client, UINT m, WPARAM wp, LPARAM lp) {
  if (client && IsWindow(client)) {
    switch (m) {
      case WM_COMMAND: {
        CLIENT_T c = snapshot(client);
        // lp is 0 for a menu command; a control's notification carries its window there and is
        // left to the default, even with an id in these ranges.
        UINT id = LOWORD(wp);
        // The merged system menu and buttons of a maximised child act on the child.
        if (!lp && id >= 0xF000 && c.maximized && IsWindow(c.maximized))
          return SendMessageA(c.maximized, WM_SYSCOMMAND, id, 0);
        if (!lp && id >= c.firstId && id < c.firstId + LISTED_MAX) {
          // Indexed in the same order relist used for the ids: with a first id of 100, command 102
          // activates the third child. An id beyond the last child goes to the default.
          auto kids = liveChildren(client);
          size_t i = id - c.firstId;
          if (i < kids.size()) {
            SendMessageA(client, WM_MDIACTIVATE, WPARAM(kids[i]), 0);
            return 0;
          }
        }
        break;
      }
      // The first link of a chain: the frame gives the focus to the client, and the client to its
      // active child.
      case WM_SETFOCUS: SetFocus(client); return 0;
      case WM_SIZE: {
        RECT r;
        GetClientRect(frame, &r);
        MoveWindow(client, 0, 0, r.right, r.bottom, TRUE);
        return 0;
      }
      case WM_NCACTIVATE:
        // The active child's title bar changes along with the frame's; the frame's own is then
        // done by the default.
        if (HWND a = snapshot(client).active; a && IsWindow(a)) SendMessageA(a, WM_NCACTIVATE, wp, lp);
        break;
    }
  }
  return DefWindowProcA(frame, m, wp, lp);
}

LRESULT DefMDIChildProcA(HWND child, UINT m, WPARAM wp, LPARAM lp) {
  HWND client = GetParent(child);
  switch (m) {
    case WM_CHILDACTIVATE:
      if (client) activate(client, child);
      return 0;
    case WM_SETFOCUS:
      if (client && snapshot(client).active != child) activate(client, child);
      break;
    case WM_CLOSE:
      // Closing goes through the client, so activation, menu and list are settled before the
      // window is destroyed.
      if (client) SendMessageA(client, WM_MDIDESTROY, WPARAM(child), 0);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are used by the system itself and must be masked off
      // before comparing.
      switch (UINT(wp) & 0xFFF0) {
        case SC_MAXIMIZE: if (client) SendMessageA(client, WM_MDIMAXIMIZE, WPARAM(child), 0); return 0;
        case SC_RESTORE: if (client) SendMessageA(client, WM_MDIRESTORE, WPARAM(child), 0); return 0;
        case SC_NEXTWINDOW: if (client) SendMessageA(client, WM_MDINEXT, WPARAM(child), 0); return 0;
        case SC_PREVWINDOW: if (client) SendMessageA(client, WM_MDINEXT, WPARAM(child), 1); return 0;
        case SC_MINIMIZE:
          // Restored first, so that a minimised child doesn't leave its buttons on the frame's
          // bar.
          if (client && snapshot(client).maximized == child) restore(client, child);
          ShowWindow(child, SW_MINIMIZE);
          return 0;
      }
      break;
    case WM_SETTEXT: {
      // The default stores the new title first; relist then reads it for the menu.
      LRESULT r = DefWindowProcA(child, m, wp, lp);
      if (client) relist(client);
      return r;
    }
    case WM_DESTROY: userMdiChildGone(child); break;
  }
  return DefWindowProcA(child, m, wp, lp);
}

BOOL TranslateMDISysAccel(HWND client, MSG* msg) {
  if (!msg || !client || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  // Ctrl must be down and Alt must not, so Ctrl+Alt combinations stay with the program.
  if (!(GetKeyState(VK_CONTROL) & 0x8000) || (GetKeyState(VK_MENU) & 0x8000)) return FALSE;
  HWND active = snapshot(client).active;
  // With no active child, or a disabled one, the key is left to the caller.
  if (!active || !IsWindow(active) || !IsWindowEnabled(active)) return FALSE;
  UINT sc;
  switch (msg->wParam) {
    case VK_F4: sc = SC_CLOSE; break;
    case VK_F6: case VK_TAB: sc = (GetKeyState(VK_SHIFT) & 0x8000) ? SC_PREVWINDOW : SC_NEXTWINDOW; break;
    default: return FALSE;
  }
  // Goes to the child as a system command, so Ctrl+F6 passes through DefMDIChildProcA to the
  // client as WM_MDINEXT. TRUE tells the caller that the message is used up.
  SendMessageA(active, WM_SYSCOMMAND, sc, LPARAM(msg->wParam));
  return TRUE;
}
