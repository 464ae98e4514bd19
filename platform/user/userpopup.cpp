// Menu tracking: the modal loop over pop-up menu windows that
// TrackPopupMenu(Ex) runs, and the menu bar loop of F10, Alt and clicks on
// the bar. The loop takes every key and mouse message of the thread while it
// runs: arrows, Enter, Esc and mnemonics move through the menus, a click
// chooses, a press outside them ends the loop. The owner hears
// WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT and
// WM_EXITMENULOOP, and the command chosen as a posted WM_COMMAND (or
// WM_SYSCOMMAND for the system menu).
#include <algorithm>
#include <cstring>
#include <map>
#include <cctype>

#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
constexpr int SEPARATOR_HEIGHT = 8;
constexpr int MENU_CHAR_WIDTH = 7;          // the width a menu text is given per character
constexpr int POPUP_MARGIN = 36;       // check mark room, arrow room and borders
// Id 0 stands for "nothing chosen", so an item with id 0 can't be told from a cancelled menu and
// posts no command.
constexpr UINT NO_COMMAND = 0;

// The shared record of one open pop-up window, from which platUserPopupInfo answers. The tracking
// loop works from its own LEVEL_T and copies highlight changes here.
struct POPUP_T {
  HMENU menu = 0;
  int hilite = -1;
  std::vector<RECT> rects;             // client coordinates
};
// Guards popups, preset and barRects; menu contents are under userState().lock instead. The two
// are not nested here, and no message is sent or window made while this one is held, since a
// window procedure may come back for platUserPopupInfo.
std::mutex popupLock;
std::map<HWND, POPUP_T> popups;

// The next tracked menu's answer, set by the test interface.
struct PRESET_T {
  bool set = false;
  UINT id = 0;
};
PRESET_T preset;

// Bar item rectangles as the painter drew them (window coordinates).
std::map<HWND, std::vector<RECT>> barRects;

// One open pop-up of a tracking. The levels form a stack: the last is the deepest and takes the
// keys.
struct LEVEL_T {
  HMENU menu = 0;
  HWND wnd = 0;
  int hilite = -1;
};

// The state of one tracking, local to the function that starts it. Keys, mnemonics and mouse
// messages change `levels` and `barHilite` until one sets `done`; the caller then closes the
// levels and posts `chosen`. A zero `bar` means a free pop-up, where closing the last level ends
// the loop.
struct TRACK_T {
  HWND owner = 0;
  UINT flags = 0;
  bool notify = true;
  bool systemMenu = false;
  HMENU bar = 0;                       // the menu bar of a bar loop
  int barHilite = -1;
  std::vector<LEVEL_T> levels;
  bool done = false;
  UINT chosen = NO_COMMAND;
  bool chosenSystem = false;
};

struct ITEM_VIEW_T {
  UINT flags = 0, id = 0;
  HMENU sub = 0;
  std::string text;
};

// Copies the items, so the lock is free again before messages are sent. The owner may change the
// menu while handling one, so indexes are checked against a new copy. A bad handle gives an empty
// list.
std::vector<ITEM_VIEW_T> itemsOf(HMENU h) {
  std::lock_guard<std::mutex> g(userState().lock);
  std::vector<ITEM_VIEW_T> out;
  if (auto m = userMenu(h))
    for (const MENU_ITEM_T& it : m->items) out.push_back(ITEM_VIEW_T{it.flags, it.id, it.sub, it.text});
  return out;
}

// Grayed items are still selectable: the highlight stops on them, but choose and openSub refuse
// them.
bool selectable(const ITEM_VIEW_T& it) { return !(it.flags & MF_SEPARATOR); }
bool enabled(const ITEM_VIEW_T& it) { return !(it.flags & (MF_GRAYED | MF_DISABLED)); }

// The letter after the single '&' of a menu text, 0 when none.
char mnemonicOf(const std::string& t) {
  // In "Save && E&xit" the doubled '&' is skipped as a literal one and the answer is 'x'. A '&' at
  // the very end counts for nothing.
  for (size_t i = 0; i + 1 < t.size(); i++) {
    if (t[i] != '&') continue;
    if (t[i + 1] == '&') {
      i++;
      continue;
    }
    return char(std::tolower(static_cast<unsigned char>(t[i + 1])));
  }
  return 0;
}

int textWidth(const std::string& t) {
  // A mnemonic's '&' takes no room and a doubled one counts once: "&File" is 4 characters, 28
  // pixels, and "A&&B" is 3, 21 pixels.
  int n = 0;
  for (size_t i = 0; i < t.size(); i++)
    if (t[i] != '&' || (i + 1 < t.size() && t[i + 1] == '&')) n++;
  return n * MENU_CHAR_WIDTH;
}

// Lays a pop-up's items out in a column: their rectangles and the size.
SIZE layoutPopup(HMENU menu, std::vector<RECT>* rects) {
  auto items = itemsOf(menu);
  int itemH = GetSystemMetrics(SM_CYMENU);
  // The least width. A text of 4 characters asks for 28 + 36 = 64 and gets 80; one of 10
  // characters gets 106.
  int w = 80;
  for (const ITEM_VIEW_T& it : items) w = std::max(w, textWidth(it.text) + POPUP_MARGIN);
  int y = 0;
  rects->clear();
  for (const ITEM_VIEW_T& it : items) {
    int hgt = (it.flags & MF_SEPARATOR) ? SEPARATOR_HEIGHT : itemH;
    rects->push_back(RECT{0, y, w, y + hgt});
    y += hgt;
  }
  // The rectangles are client coordinates, while the returned size is the whole window's, hence
  // the border. A menu without items still gets half an item's height.
  int border = 2 * GetSystemMetrics(SM_CXBORDER) + 2;
  return SIZE{w + border, std::max(y, itemH / 2) + border};
}

void send(const TRACK_T& t, UINT m, WPARAM wp, LPARAM lp) {
  // The owner is tested each time, because the handler of an earlier notice may have destroyed it.
  if (t.notify && t.owner && IsWindow(t.owner)) SendMessageA(t.owner, m, wp, lp);
}

void menuSelect(const TRACK_T& t, HMENU menu, int index) {
  auto items = itemsOf(menu);
  if (index < 0 || size_t(index) >= items.size()) return;
  const ITEM_VIEW_T& it = items[size_t(index)];
  // WM_MENUSELECT names a pop-up by its position and a command by its id.
  WORD idOrPos = (it.flags & MF_POPUP) ? WORD(index) : WORD(it.id);
  WORD f = WORD((it.flags & (MF_POPUP | MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_SEPARATOR)) | MF_HILITE |
                (t.systemMenu ? 0x2000 : 0));
  send(t, WM_MENUSELECT, MAKELONG(idOrPos, f), LPARAM(menu));
}

void setHilite(TRACK_T& t, LEVEL_T& lv, int index) {
  // Mouse moves within one item end here, without another repaint or WM_MENUSELECT.
  if (lv.hilite == index) return;
  lv.hilite = index;
  {
    // The shared copy changes before the repaint is requested, so painting finds the new
    // highlight.
    std::lock_guard<std::mutex> g(popupLock);
    auto it = popups.find(lv.wnd);
    if (it != popups.end()) it->second.hilite = index;
  }
  if (lv.wnd) InvalidateRect(lv.wnd, nullptr, TRUE);
  if (index >= 0) menuSelect(t, lv.menu, index);
}

RECT screenRectOf(HWND wnd, const RECT& client) {
  POINT a{client.left, client.top}, b{client.right, client.bottom};
  ClientToScreen(wnd, &a);
  ClientToScreen(wnd, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

// Shows `menu` as a pop-up with its top-left corner near (x, y), as the
// alignment flags place it and the screen allows.
void openLevel(TRACK_T& t, HMENU menu, int x, int y, int indexInParent, UINT align) {
  // Sent before the layout, so the owner can still fill or change the pop-up. The handler may also
  // destroy it, which is why the handle is tested afterwards.
  send(t, WM_INITMENUPOPUP, WPARAM(menu), LPARAM(MAKELONG(WORD(indexInParent), WORD(t.systemMenu ? 1 : 0))));
  if (!IsMenu(menu)) return;
  POPUP_T p;
  p.menu = menu;
  SIZE sz = layoutPopup(menu, &p.rects);
  if (align & TPM_CENTERALIGN) x -= sz.cx / 2;
  else if (align & TPM_RIGHTALIGN) x -= sz.cx;
  if (align & TPM_VCENTERALIGN) y -= sz.cy / 2;
  else if (align & TPM_BOTTOMALIGN) y -= sz.cy;
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // Pushes the pop-up back onto the screen: 200 wide at x 700 on an 800 pixel screen moves to 600.
  // The inner max keeps the range valid for a pop-up larger than the screen, which then starts at
  // 0.
  x = std::clamp(x, 0, std::max(0, sw - int(sz.cx)));
  y = std::clamp(y, 0, std::max(0, sh - int(sz.cy)));
  HWND wnd = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, "#32768", "", WS_POPUP | WS_BORDER, x, y, sz.cx, sz.cy,
                             0, 0, 0, nullptr);
  // Registered before it is shown, so the first paint can already look up its items.
  if (wnd) {
    std::lock_guard<std::mutex> g(popupLock);
    popups[wnd] = p;
  }
  if (wnd) {
    SetWindowPos(wnd, HWND(HWND_TOPMOST_VALUE), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE);
    UpdateWindow(wnd);
    // With the capture, the loop also hears the mouse outside the pop-up, where a press ends it.
    SetCapture(wnd);
  }
  t.levels.push_back(LEVEL_T{menu, wnd, -1});
}

void closeLevel(TRACK_T& t) {
  if (t.levels.empty()) return;
  HWND wnd = t.levels.back().wnd;
  t.levels.pop_back();
  if (wnd) {
    {
      // The entry goes before the window, so messages during its destruction find no record of it.
      std::lock_guard<std::mutex> g(popupLock);
      popups.erase(wnd);
    }
    DestroyWindow(wnd);
  }
  // The parent pop-up takes the mouse back.
  if (!t.levels.empty() && t.levels.back().wnd) SetCapture(t.levels.back().wnd);
}

void closeAll(TRACK_T& t) {
  while (!t.levels.empty()) closeLevel(t);
}

// Opens the pop-up of the highlighted item of the last level.
bool openSub(TRACK_T& t) {
  if (t.levels.empty()) return false;
  // A copy, because openLevel adds to the vector and could leave a reference dangling. The false
  // results below let key() try something else: the next bar item, or choosing.
  LEVEL_T lv = t.levels.back();
  auto items = itemsOf(lv.menu);
  if (lv.hilite < 0 || size_t(lv.hilite) >= items.size()) return false;
  const ITEM_VIEW_T& it = items[size_t(lv.hilite)];
  if (!(it.flags & MF_POPUP) || !enabled(it)) return false;
  RECT r{};
  {
    std::lock_guard<std::mutex> g(popupLock);
    auto p = popups.find(lv.wnd);
    if (p != popups.end() && size_t(lv.hilite) < p->second.rects.size()) r = p->second.rects[size_t(lv.hilite)];
  }
  RECT s = screenRectOf(lv.wnd, r);
  // Overlaps the parent by two pixels, level with the item's top edge.
  openLevel(t, it.sub, s.right - 2, s.top, lv.hilite, 0);
  return true;
}

void choose(TRACK_T& t, const ITEM_VIEW_T& it) {
  // A disabled item is ignored without setting `done`, so the menu stays open.
  if (!enabled(it) || (it.flags & (MF_POPUP | MF_SEPARATOR))) return;
  t.chosen = it.id;
  t.chosenSystem = t.systemMenu;
  t.done = true;
}

// Steps the highlight of a level to the next selectable item.
void step(TRACK_T& t, LEVEL_T& lv, int dir) {
  auto items = itemsOf(lv.menu);
  int n = int(items.size());
  if (!n) return;
  int i = lv.hilite;
  // At most n tries, so a menu of nothing but separators ends the search with the highlight
  // unchanged. The sum wraps: of 4 items, 3 goes down to 0 and 0 goes up to 3. With no highlight
  // the search begins at the first or last item, by direction.
  for (int k = 0; k < n; k++) {
    i = i < 0 ? (dir > 0 ? 0 : n - 1) : (i + dir + n) % n;
    if (selectable(items[size_t(i)])) {
      setHilite(t, lv, i);
      return;
    }
  }
}

RECT barItemRect(HWND h, int index, int count) {
  {
    // The painter's rectangles win, so hits agree with what is on screen.
    std::lock_guard<std::mutex> g(popupLock);
    auto it = barRects.find(h);
    if (it != barRects.end() && index < int(it->second.size())) return it->second[size_t(index)];
  }
  // Not painted yet: the bar is laid out as the painter would, by text length.
  auto items = itemsOf(GetMenu(h));
  int x = GetSystemMetrics(SM_CXFRAME), y = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME);
  for (int i = 0; i < count && i < int(items.size()); i++) {
    // "&File" takes 28 + 16 = 44 pixels, so the next item starts 44 further right.
    int w = textWidth(items[size_t(i)].text) + 16;
    if (i == index) return RECT{x, y, x + w, y + GetSystemMetrics(SM_CYMENU)};
    x += w;
  }
  return RECT{0, 0, 0, 0};
}

void openBarItem(TRACK_T& t, int index) {
  // One bar menu is open at a time. A plain or disabled bar item is just highlighted, leaving
  // `levels` empty.
  closeAll(t);
  auto items = itemsOf(t.bar);
  if (index < 0 || size_t(index) >= items.size()) return;
  t.barHilite = index;
  const ITEM_VIEW_T& it = items[size_t(index)];
  menuSelect(t, t.bar, index);
  if (!(it.flags & MF_POPUP) || !enabled(it)) return;
  RECT r = barItemRect(t.owner, index, int(items.size()));
  RECT wr;
  GetWindowRect(t.owner, &wr);
  openLevel(t, it.sub, wr.left + r.left, wr.top + r.bottom, index, 0);
  // The first selectable item is highlighted at once, so Enter and the arrows have a place to
  // start.
  if (!t.levels.empty()) step(t, t.levels.back(), 1);
}

void stepBar(TRACK_T& t, int dir, bool open) {
  int n = GetMenuItemCount(t.bar);
  if (n <= 0) return;
  // With nothing highlighted, either direction lands on item 0. Otherwise it wraps: of 3 items,
  // left from 0 gives 2.
  int i = t.barHilite < 0 ? 0 : (t.barHilite + dir + n) % n;
  if (open) openBarItem(t, i);
  else {
    t.barHilite = i;
    menuSelect(t, t.bar, i);
  }
}

void mnemonic(TRACK_T& t, char ch) {
  ch = char(std::tolower(static_cast<unsigned char>(ch)));
  // The letter is looked up in the deepest open pop-up, or in the bar when none is open; the first
  // selectable match wins.
  HMENU menu = t.levels.empty() ? t.bar : t.levels.back().menu;
  auto items = itemsOf(menu);
  for (size_t i = 0; i < items.size(); i++) {
    if (mnemonicOf(items[i].text) != ch || !selectable(items[i])) continue;
    if (t.levels.empty()) {
      openBarItem(t, int(i));
      // openBarItem has already opened a pop-up item; a plain bar item counts as chosen right
      // away.
      if (!(items[i].flags & MF_POPUP)) choose(t, items[i]);
      return;
    }
    setHilite(t, t.levels.back(), int(i));
    if (items[i].flags & MF_POPUP) openSub(t);
    else choose(t, items[i]);
    return;
  }
  // Not a mnemonic: the owner may answer for it.
  if (!t.notify) return;
  WORD kind = t.levels.empty() ? 0 : WORD(MF_POPUP);
  LRESULT r = SendMessageA(t.owner, WM_MENUCHAR, MAKELONG(WORD(static_cast<unsigned char>(ch)), kind), LPARAM(menu));
  // The owner answers with an action in the high word and an item position in the low word. Select
  // and execute apply to an open pop-up, not to the bar alone; other answers leave the menu as it
  // is.
  WORD action = HIWORD(DWORD(r)), index = LOWORD(DWORD(r));
  if ((action == MNC_EXECUTE || action == MNC_SELECT) && index < items.size() && !t.levels.empty()) {
    setHilite(t, t.levels.back(), index);
    if (action == MNC_EXECUTE) choose(t, items[index]);
  } else if (action == MNC_CLOSE) {
    t.done = true;
  }
}

void key(TRACK_T& t, WPARAM vk) {
  // Either key leaves the whole menu, however many levels are open.
  if (vk == VK_MENU || vk == VK_F10) {
    t.done = true;
    return;
  }
  if (t.levels.empty()) {
    // The bar alone is highlighted.
    switch (vk) {
      case VK_LEFT: stepBar(t, -1, false); break;
      case VK_RIGHT: stepBar(t, 1, false); break;
      case VK_DOWN: case VK_UP: case VK_RETURN: {
        auto items = itemsOf(t.bar);
        if (t.barHilite >= 0 && size_t(t.barHilite) < items.size()) {
          if (items[size_t(t.barHilite)].flags & MF_POPUP) openBarItem(t, t.barHilite);
          else if (vk == VK_RETURN) choose(t, items[size_t(t.barHilite)]);
        }
        break;
      }
      case VK_ESCAPE: t.done = true; break;
    }
    return;
  }
  // This refers into t.levels, which openSub, closeLevel and stepBar can change. The Enter case
  // reads it after openSub just when that returned false and so added no level.
  LEVEL_T& lv = t.levels.back();
  switch (vk) {
    case VK_DOWN: step(t, lv, 1); break;
    case VK_UP: step(t, lv, -1); break;
    case VK_RIGHT:
      // On an item with no pop-up to open, Right moves on to the next bar menu and opens it. A
      // free pop-up has no bar, so nothing happens.
      if (!openSub(t) && t.bar) stepBar(t, 1, true);
      break;
    case VK_LEFT:
      if (t.levels.size() > 1) closeLevel(t);
      else if (t.bar) stepBar(t, -1, true);
      break;
    case VK_RETURN: {
      auto items = itemsOf(lv.menu);
      if (lv.hilite < 0 || size_t(lv.hilite) >= items.size()) break;
      if (!openSub(t)) choose(t, items[size_t(lv.hilite)]);
      break;
    }
    case VK_ESCAPE:
      // Esc goes back one level. In a bar loop the bar stays highlighted after the last pop-up
      // closes, and another Esc ends the loop.
      closeLevel(t);
      if (t.levels.empty() && !t.bar) t.done = true;
      break;
  }
}

bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

void mouse(TRACK_T& t, UINT m, POINT pt) {
  bool press = m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_NCLBUTTONDOWN || m == WM_NCRBUTTONDOWN;
  bool release = m == WM_LBUTTONUP || ((t.flags & TPM_RIGHTBUTTON) && m == WM_RBUTTONUP) || m == WM_NCLBUTTONUP;
  // Deepest first, because a pop-up overlaps its parent and lies on top. The pop-up under the
  // mouse becomes the last level: deeper ones are closed before its items are tested.
  for (int k = int(t.levels.size()) - 1; k >= 0; k--) {
    RECT wr;
    if (!GetWindowRect(t.levels[size_t(k)].wnd, &wr) || !inside(wr, pt)) continue;
    while (int(t.levels.size()) > k + 1) closeLevel(t);
    LEVEL_T& lv = t.levels.back();
    POINT c = pt;
    ScreenToClient(lv.wnd, &c);
    std::vector<RECT> rects;
    {
      std::lock_guard<std::mutex> g(popupLock);
      auto p = popups.find(lv.wnd);
      if (p != popups.end()) rects = p->second.rects;
    }
    auto items = itemsOf(lv.menu);
    for (size_t i = 0; i < rects.size() && i < items.size(); i++) {
      if (!inside(rects[i], c) || !selectable(items[i])) continue;
      setHilite(t, lv, int(i));
      if (items[i].flags & MF_POPUP) {
        // A press just highlights a pop-up item; moving over it or releasing opens it.
        if (m == WM_MOUSEMOVE || release) openSub(t);
      } else if (release) {
        choose(t, items[i]);
      }
      return;
    }
    // A point on the border or a separator still belongs to the pop-up, so it must not reach the
    // test for outside presses below.
    return;
  }
  if (t.bar) {
    RECT wr;
    GetWindowRect(t.owner, &wr);
    int n = GetMenuItemCount(t.bar);
    for (int i = 0; i < n; i++) {
      RECT r = barItemRect(t.owner, i, n);
      // Bar rectangles are relative to the window; the mouse point is in screen coordinates.
      r = RECT{r.left + wr.left, r.top + wr.top, r.right + wr.left, r.bottom + wr.top};
      if (!inside(r, pt)) continue;
      if (press && i == t.barHilite && !t.levels.empty()) {
        t.done = true;   // a second press on the open item closes the menu
      } else if (press || (m == WM_MOUSEMOVE && !t.levels.empty() && i != t.barHilite)) {
        openBarItem(t, i);
      } else if (release && t.levels.empty()) {
        // A plain bar item was highlighted by the press and is chosen on release.
        auto items = itemsOf(t.bar);
        if (size_t(i) < items.size()) choose(t, items[size_t(i)]);
      }
      return;
    }
  }
  if (press) t.done = true;   // a press outside the menus ends the loop
}

bool isMouse(UINT m) {
  // The bar lies outside the client area, so non-client messages count as mouse input too.
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK);
}

// Takes the preset answer of the test interface, if there is one.
bool takePreset(UINT* id) {
  std::lock_guard<std::mutex> g(popupLock);
  if (!preset.set) return false;
  *id = preset.id;
  // An answer serves one tracking; the next runs the real loop again.
  preset = PRESET_T{};
  return true;
}

// Whether `id` is a command of `menu` (or its pop-ups) that can be chosen.
bool choosable(HMENU menu, UINT id, int depth = 0) {
  if (depth > 16) return false;
  for (const ITEM_VIEW_T& it : itemsOf(menu)) {
    if (it.flags & MF_POPUP) {
      if (enabled(it) && choosable(it.sub, id, depth + 1)) return true;
    } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
      // The first item with this id in a menu decides for that menu, even when disabled; a later
      // duplicate is not tried.
      return enabled(it);
    }
  }
  return false;
}

void runLoop(TRACK_T& t) {
  while (!t.done) {
    MSG msg;
    if (!GetMessageA(&msg, 0, 0, 0)) {
      PostQuitMessage(int(msg.wParam));   // the loop ends; the quit is for the caller's loop
      break;
    }
    // Tested after each wait, since the owner may be destroyed while the loop runs. The message in
    // hand is dropped.
    if (t.owner && !IsWindow(t.owner)) break;
    switch (msg.message) {
      case WM_KEYDOWN: case WM_SYSKEYDOWN:
        TranslateMessage(&msg);   // the characters of mnemonics
        key(t, msg.wParam);
        continue;
      case WM_CHAR: case WM_SYSCHAR:
        // Control characters and the space are left out; Enter and Esc were already handled as
        // keys.
        if (msg.wParam > ' ') mnemonic(t, char(msg.wParam));
        continue;
      case WM_KEYUP: case WM_SYSKEYUP: continue;
    }
    if (isMouse(msg.message)) {
      mouse(t, msg.message, msg.pt);
      continue;
    }
    // Other messages, such as paints and timers, go to their windows as usual while the menu is
    // open.
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Runs a whole tracking: the notices, the loop (or the preset answer) and the command.
UINT track(TRACK_T& t, HMENU popup, int x, int y) {
  bool popupMode = popup != 0;
  send(t, WM_ENTERMENULOOP, popupMode ? TRUE : FALSE, 0);
  send(t, WM_INITMENU, WPARAM(popupMode ? popup : t.bar), 0);
  UINT pre;
  if (takePreset(&pre)) {
    if (popupMode) send(t, WM_INITMENUPOPUP, WPARAM(popup), LPARAM(MAKELONG(0, WORD(t.systemMenu ? 1 : 0))));
    // A preset of 0, or one that is missing or disabled in the menu, acts like a cancelled menu:
    // the notices go out but no command follows. No window is opened on this path.
    if (pre && choosable(popupMode ? popup : t.bar, pre)) {
      t.chosen = pre;
      t.chosenSystem = t.systemMenu;
    }
  } else {
    HWND oldCapture = GetCapture();
    if (popupMode) openLevel(t, popup, x, y, 0, t.flags);
    runLoop(t);
    // A choice or an outside press ends the loop with pop-ups still open.
    closeAll(t);
    if (GetCapture() && GetCapture() != oldCapture) ReleaseCapture();
  }
  // Tells the owner that the menu has closed and nothing is highlighted.
  send(t, WM_MENUSELECT, MAKELONG(0, 0xFFFF), 0);
  send(t, WM_EXITMENULOOP, popupMode ? TRUE : FALSE, 0);
  return t.chosen;
}

void postCommand(const TRACK_T& t) {
  // Posted rather than sent, so the owner handles it from its own message loop after the closing
  // notices.
  if (!t.chosen || !t.owner || !t.notify) return;
  if (t.chosenSystem || (t.chosen >= 0xF000 && t.systemMenu)) PostMessageA(t.owner, WM_SYSCOMMAND, t.chosen, 0);
  else PostMessageA(t.owner, WM_COMMAND, t.chosen & 0xFFFF, 0);
}
}  // namespace

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, const TPMPARAMS*) {
  if (!IsMenu(menu)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  if (!IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  TRACK_T t;
  t.owner = owner;
  t.flags = flags;
  t.notify = !(flags & TPM_NONOTIFY);
  HMENU sys = 0;
  {
    // Must be released before track(), which takes this same non-recursive mutex through itemsOf.
    std::lock_guard<std::mutex> g(userState().lock);
    if (auto w = userWnd(owner)) sys = w->sysMenu;
  }
  t.systemMenu = sys && sys == menu;
  UINT chosen = track(t, menu, x, y);
  // The caller gets the id itself and no command is posted. Without this flag the result is just
  // whether something was chosen.
  if (flags & TPM_RETURNCMD) return BOOL(chosen);
  postCommand(t);
  return chosen ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

void userMenuBarTrack(HWND h, UINT command, LPARAM lp) {
  // The low four bits tell where the press was, 3 being the system box. They are cleared so that
  // 0xF093 compares equal to SC_MOUSEMENU, 0xF090.
  bool systemBox = (command & 0xF) == 3;
  command &= 0xFFF0;
  HMENU bar = GetMenu(h);
  TRACK_T t;
  t.owner = h;
  if (!bar || systemBox || (command == SC_KEYMENU && lp == ' ')) {
    // Alt+Space and a press on the system box open the system menu.
    if (command == SC_KEYMENU && lp != ' ') return;
    if (command == SC_MOUSEMENU && !systemBox) return;
    HMENU sys = GetSystemMenu(h, FALSE);
    if (!sys) return;
    RECT wr;
    GetWindowRect(h, &wr);
    t.systemMenu = true;
    track(t, sys, wr.left, wr.top + GetSystemMetrics(SM_CYCAPTION));
    postCommand(t);
    return;
  }
  t.bar = bar;
  bool hasPreset;
  {
    std::lock_guard<std::mutex> g(popupLock);
    // Just looked at here; track() below takes it.
    hasPreset = preset.set;
  }
  if (!hasPreset) {
    // The loop starts where it was asked for: at the item under the mouse,
    // at the item of a mnemonic, or on the first item.
    send(t, WM_ENTERMENULOOP, FALSE, 0);
    send(t, WM_INITMENU, WPARAM(bar), 0);
    if (command == SC_MOUSEMENU) {
      // The press that started the loop is replayed through the normal hit test, which opens the
      // item under it. If it hits none, `done` is set and the loop is skipped.
      mouse(t, WM_LBUTTONDOWN, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
    } else if (lp) {
      mnemonic(t, char(lp));
    } else {
      stepBar(t, 1, false);
    }
    HWND oldCapture = GetCapture();
    if (!t.done) {
      // An open pop-up has taken the capture already; with the bar alone, the owner takes it.
      if (t.levels.empty()) SetCapture(h);
      runLoop(t);
    }
    closeAll(t);
    if (GetCapture() && GetCapture() != oldCapture) ReleaseCapture();
    send(t, WM_MENUSELECT, MAKELONG(0, 0xFFFF), 0);
    send(t, WM_EXITMENULOOP, FALSE, 0);
  } else {
    track(t, 0, 0, 0);
  }
  postCommand(t);
}

void userPopupReset() {
  std::lock_guard<std::mutex> g(popupLock);
  // Open pop-ups stay listed, since closeLevel removes them.
  preset = PRESET_T{};
  barRects.clear();
}

void platUserMenuChoose(UINT id) {
  std::lock_guard<std::mutex> g(popupLock);
  // Replaces an answer not yet used.
  preset = PRESET_T{true, id};
}

BOOL platUserPopupInfo(HWND popup, HMENU* menu, int* hilite, std::vector<RECT>* rects) {
  std::lock_guard<std::mutex> g(popupLock);
  auto it = popups.find(popup);
  if (it == popups.end()) return FALSE;
  if (menu) *menu = it->second.menu;
  if (hilite) *hilite = it->second.hilite;
  if (rects) *rects = it->second.rects;
  return TRUE;
}

std::vector<HWND> platUserOpenPopups() {
  std::lock_guard<std::mutex> g(popupLock);
  std::vector<HWND> out;
  // In the order of the handles, not the order of opening.
  for (auto& p : popups) out.push_back(p.first);
  return out;
}

void platUserSetMenuBarItems(HWND hwnd, const std::vector<RECT>& rects) {
  std::vector<HWND> known;
  {
    std::lock_guard<std::mutex> g(popupLock);
    for (auto& b : barRects) known.push_back(b.first);
  }
  std::vector<HWND> gone;
  // IsWindow is called between the two locked sections, not under popupLock.
  for (HWND h : known)
    if (h != hwnd && !IsWindow(h)) gone.push_back(h);
  std::lock_guard<std::mutex> g(popupLock);
  for (HWND h : gone) barRects.erase(h);   // the bars of destroyed windows
  // Without an entry, barItemRect goes back to its own layout.
  if (rects.empty()) barRects.erase(hwnd);
  else barRects[hwnd] = rects;
}
