// Menus: items by position or command, menu templates, window menus and the
// system menu.
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Keeps menus as records behind handles, a pop-up item naming its submenu by handle, so a menu is
// a tree walked through the handle table. The item calls take the user state's lock, check the
// menu and find the item by position or command before reading or changing it. Functions whose
// names end in Locked expect the caller to hold that lock. Template reading is different: it
// builds its menus through the public calls and so runs without the lock.
constexpr UINT NO_ITEM = 0xFFFFFFFFu;
// These bits tell a call how to find or change an item. makeItem strips them so that they don't
// end up in the item's stored state.
constexpr UINT POSITION_FLAGS = MF_BYPOSITION | MF_REMOVE | MF_APPEND | MF_CHANGE | MF_DELETE;
// Limits both the nesting of templates and the search by command; the latter would otherwise never
// end in a menu that contains itself.
constexpr int TEMPLATE_DEPTH = 16;

std::shared_ptr<MENU_T> menuOrError(HMENU h) {
  auto m = userMenu(h);
  if (!m) SetLastError(ERROR_INVALID_MENU_HANDLE);
  return m;
}

HMENU newMenu(bool popup) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto m = std::make_shared<MENU_T>();
  m->popup = popup;
  return userHandleNew(USER_HK_MENU, m);
}

// Finds an item by position, or by command in the menu and its pop-ups.
struct FOUND_T {
  // The menu that holds the item, which in a search by command may be a pop-up far below the one
  // asked about; index counts within this menu.
  std::shared_ptr<MENU_T> menu;
  size_t index = 0;
};
bool findItem(HMENU h, UINT item, UINT flags, FOUND_T* out, int depth = 0) {
  auto m = userMenu(h);
  if (!m || depth > TEMPLATE_DEPTH) return false;
  // A position refers to the given menu alone; pop-ups are not entered.
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *out = FOUND_T{m, item};
    return true;
  }
  // Searched depth first in item order, so of two items with the same id the earlier is found. A
  // pop-up item has no command id and never matches itself.
  for (size_t i = 0; i < m->items.size(); i++) {
    if (!(m->items[i].flags & MF_POPUP) && m->items[i].id == item) {
      *out = FOUND_T{m, i};
      return true;
    }
    if ((m->items[i].flags & MF_POPUP) && findItem(m->items[i].sub, item, flags, out, depth + 1)) return true;
  }
  return false;
}
// findItem for a call that reports a bad menu or a missing item in the last error.
bool findItemOrError(HMENU h, UINT item, UINT flags, FOUND_T* out) {
  // findItem sets no error, so a bad menu and a missing item are told apart here.
  if (!menuOrError(h)) return false;
  if (!findItem(h, item, flags, out)) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return false;
  }
  return true;
}

MENU_ITEM_T makeItem(UINT flags, uint32_t item, LPCSTR text) {
  MENU_ITEM_T it;
  it.flags = flags & ~POSITION_FLAGS;
  // The same argument is a submenu's handle for a pop-up and a command id otherwise; of an id the
  // low 16 bits are kept.
  if (flags & MF_POPUP) it.sub = item;
  else it.id = item & 0xFFFF;
  // For separators, bitmaps and owner-drawn items the pointer need not be a string, so it is not
  // read.
  if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text) it.text = text;
  return it;
}

BOOL insertAt(HMENU h, UINT position, UINT flags, uint32_t item, LPCSTR text) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto m = menuOrError(h);
  if (!m) return FALSE;
  // Checked before anything is stored, so a pop-up item can't be added with a handle that names no
  // menu.
  if ((flags & MF_POPUP) && !userMenu(item)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  MENU_ITEM_T it = makeItem(flags, item, text);
  // AppendMenuA passes this value as the position to mean the end of the menu.
  if (position == NO_ITEM) {
    m->items.push_back(it);
    return TRUE;
  }
  FOUND_T f;
  // By command, the new item goes in front of the one found, in whichever pop-up holds it, not
  // necessarily in h itself.
  if (!findItem(h, position, flags, &f)) {
    if (flags & MF_BYPOSITION) {
      m->items.push_back(it);   // past the end: appended
      return TRUE;
    }
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  f.menu->items.insert(f.menu->items.begin() + long(f.index), it);
  return TRUE;
}

BOOL removeItem(HMENU h, UINT position, UINT flags, bool destroy) {
  std::lock_guard<std::mutex> g(userState().lock);
  FOUND_T f;
  if (!findItemOrError(h, position, flags, &f)) return FALSE;
  // Read before the erase, after which the item is gone. DeleteMenu destroys the submenu;
  // RemoveMenu leaves its handle valid, which the MDI code needs for the child's system menu.
  HMENU sub = f.menu->items[f.index].sub;
  f.menu->items.erase(f.menu->items.begin() + long(f.index));
  if (destroy && sub) userDestroyMenuLocked(sub);
  return TRUE;
}

// Reads one level of a menu template; false for a malformed one.
bool parseLevel(const uint8_t*& p, const uint8_t* end, HMENU into, int depth) {
  if (depth > TEMPLATE_DEPTH) return false;
  for (;;) {
    // Reads a little-endian word and moves p, which all levels share; bytes 34 12 in hex give
    // 0x1234. It refuses to read past the end.
    auto word = [&](WORD* w) {
      if (end - p < 2) return false;
      *w = WORD(p[0] | (p[1] << 8));
      p += 2;
      return true;
    };
    WORD flags, id = 0;
    if (!word(&flags)) return false;
    // Pop-up entries have no id word: their text follows the flags directly.
    if (!(flags & MF_POPUP) && !word(&id)) return false;
    std::u16string wide;
    for (WORD c;;) {
      if (!word(&c)) return false;
      if (!c) break;
      wide.push_back(char16_t(c));
    }
    char text[512] = "";
    if (!wide.empty())
      WideCharToMultiByte(GetACP(), 0, reinterpret_cast<LPCWSTR>(wide.c_str()), -1, text, sizeof text, nullptr, nullptr);
    // MF_END marks the last entry of a level and is not part of the item's state.
    UINT itemFlags = flags & ~MF_END;
    if (flags & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      // The submenu is filled before it is attached. If that fails it is destroyed on the spot,
      // because the caller's cleanup of the parent wouldn't reach it.
      if (!parseLevel(p, end, sub, depth + 1)) {
        DestroyMenu(sub);
        return false;
      }
      AppendMenuA(into, itemFlags, sub, text);
    } else if (!id && !text[0] && !(flags & ~MF_END)) {
      // An entry with no flags, id or text stands for a separator.
      AppendMenuA(into, MF_SEPARATOR, 0, nullptr);
    } else {
      AppendMenuA(into, itemFlags, id, text);
    }
    if (flags & MF_END) return true;
  }
}

HMENU fromTemplate(const void* data, DWORD size) {
  if (!data || size < 4) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // The header is two words, a version and the number of bytes to skip before the first item; an
  // offset of 0 puts the items at byte 4.
  WORD version = WORD(p[0] | (p[1] << 8)), offset = WORD(p[2] | (p[3] << 8));
  if (version != 0 || DWORD(offset) + 4 > size) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  const uint8_t* at = p + 4 + offset;
  HMENU m = CreateMenu();
  // A malformed template gives no partial menu: what was built is destroyed along with its
  // attached pop-ups.
  if (!parseLevel(at, p + size, m, 0)) {
    DestroyMenu(m);
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  return m;
}
}  // namespace

void userDestroyMenuLocked(HMENU h) {
  auto m = userMenu(h);
  if (!m) return;
  // The handle is freed first; m keeps the record alive while its pop-ups are destroyed in turn.
  userHandleFree(h);
  for (auto& it : m->items)
    if (it.sub) userDestroyMenuLocked(it.sub);
}

HMENU userCopyMenuLocked(HMENU h) {
  auto m = userMenu(h);
  if (!m) return 0;
  // Copying the record copies just the submenu handles, so each submenu is copied as well.
  // Otherwise destroying one menu would take away the other's pop-ups.
  auto copy = std::make_shared<MENU_T>(*m);
  for (auto& it : copy->items)
    if (it.sub) it.sub = userCopyMenuLocked(it.sub);
  return userHandleNew(USER_HK_MENU, copy);
}

HMENU CreateMenu() { return newMenu(false); }
HMENU CreatePopupMenu() { return newMenu(true); }

BOOL DestroyMenu(HMENU h) {
  std::lock_guard<std::mutex> g(userState().lock);
  if (!menuOrError(h)) return FALSE;
  userDestroyMenuLocked(h);
  return TRUE;
}

BOOL IsMenu(HMENU h) {
  std::lock_guard<std::mutex> g(userState().lock);
  return userMenu(h) != nullptr;
}

BOOL AppendMenuA(HMENU h, UINT flags, uint32_t item, LPCSTR text) {
  return insertAt(h, NO_ITEM, flags & ~MF_BYPOSITION, item, text);
}
BOOL InsertMenuA(HMENU h, UINT position, UINT flags, uint32_t item, LPCSTR text) {
  return insertAt(h, position, flags, item, text);
}

BOOL ModifyMenuA(HMENU h, UINT position, UINT flags, uint32_t item, LPCSTR text) {
  std::lock_guard<std::mutex> g(userState().lock);
  FOUND_T f;
  if (!findItemOrError(h, position, flags, &f)) return FALSE;
  MENU_ITEM_T& it = f.menu->items[f.index];
  // The whole item is replaced, text and flags included. Its old submenu is destroyed unless the
  // new item names the same one, so it has to be remembered first.
  HMENU oldSub = it.sub;
  it = makeItem(flags, item, text);
  if (oldSub && oldSub != it.sub) userDestroyMenuLocked(oldSub);
  return TRUE;
}

BOOL DeleteMenu(HMENU h, UINT position, UINT flags) { return removeItem(h, position, flags, true); }
BOOL RemoveMenu(HMENU h, UINT position, UINT flags) { return removeItem(h, position, flags, false); }

int GetMenuItemCount(HMENU h) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto m = menuOrError(h);
  return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU h, int position) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto m = menuOrError(h);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return NO_ITEM;
  const MENU_ITEM_T& it = m->items[size_t(position)];
  // A pop-up has no id and gives the same value as a bad position.
  return (it.flags & MF_POPUP) ? NO_ITEM : it.id;
}

HMENU GetSubMenu(HMENU h, int position) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto m = menuOrError(h);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return 0;
  return m->items[size_t(position)].sub;
}

UINT GetMenuState(HMENU h, UINT item, UINT flags) {
  std::lock_guard<std::mutex> g(userState().lock);
  FOUND_T f;
  if (!menuOrError(h) || !findItem(h, item, flags, &f)) return NO_ITEM;
  const MENU_ITEM_T& it = f.menu->items[f.index];
  if (it.flags & MF_POPUP) {
    auto sub = userMenu(it.sub);
    // For a pop-up the item count sits above the low byte of flags: three items and the flag 0x10
    // give 0x310.
    return ((sub ? UINT(sub->items.size()) : 0) << 8) | (it.flags & 0xFF);
  }
  return it.flags;
}

int GetMenuStringA(HMENU h, UINT item, LPSTR buffer, int size, UINT flags) {
  std::lock_guard<std::mutex> g(userState().lock);
  FOUND_T f;
  if (!menuOrError(h) || !findItem(h, item, flags, &f)) return 0;
  const std::string& t = f.menu->items[f.index].text;
  // Without a buffer the answer is the text's length, terminator not counted. With one, the text
  // is cut to fit: "Open" into 3 bytes gives "Op" and returns 2.
  if (!buffer || size <= 0) return int(t.size());
  size_t n = std::min(t.size(), size_t(size - 1));
  std::memcpy(buffer, t.data(), n);
  buffer[n] = 0;
  return int(n);
}

UINT EnableMenuItem(HMENU h, UINT item, UINT enable) {
  std::lock_guard<std::mutex> g(userState().lock);
  FOUND_T f;
  // One argument carries both the new state and the choice between position and command.
  if (!menuOrError(h) || !findItem(h, item, enable, &f)) return NO_ITEM;
  MENU_ITEM_T& it = f.menu->items[f.index];
  UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
  // Both bits are replaced together, so passing neither enables the item; the previous two are
  // returned.
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD CheckMenuItem(HMENU h, UINT item, UINT check) {
  std::lock_guard<std::mutex> g(userState().lock);
  FOUND_T f;
  if (!menuOrError(h) || !findItem(h, item, check, &f)) return NO_ITEM;
  MENU_ITEM_T& it = f.menu->items[f.index];
  DWORD old = it.flags & MF_CHECKED;
  it.flags = (it.flags & ~MF_CHECKED) | (check & MF_CHECKED);
  return old;
}

HMENU LoadMenuA(HINSTANCE instance, LPCSTR name) {
  HRSRC r = FindResourceA(instance, name, RT_MENU);
  if (!r) return 0;
  HGLOBAL data = LoadResource(instance, r);
  if (!data) return 0;
  return fromTemplate(LockResource(data), SizeofResource(instance, r));
}

HMENU LoadMenuIndirectA(const void* tmpl) {
  // The template's length is not given: read it as far as its structure goes.
  return fromTemplate(tmpl, 0x10000);
}

BOOL SetMenu(uint32_t hwnd, HMENU menu) {
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWndOrError(hwnd);
    if (!w) return FALSE;
    // A window's id field holds the menu handle for a top-level window, so a child is refused here
    // and GetMenu answers 0 for it.
    if (w->style & WS_CHILD) {
      SetLastError(ERROR_CHILD_WINDOW_MENU);
      return FALSE;
    }
    if (menu && !menuOrError(menu)) return FALSE;
    w->id = menu;
  }
  // The menu bar changes the client area.
  SetWindowPos(hwnd, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

HMENU GetMenu(uint32_t hwnd) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(hwnd);
  return w && !(w->style & WS_CHILD) ? w->id : 0;
}

HMENU GetSystemMenu(uint32_t hwnd, BOOL revert) {
  USER_STATE_T& s = userState();
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HMENU tmpl;
  {
    std::lock_guard<std::mutex> g(s.lock);
    // Looked up again on each call, so a template whose handle no longer names a menu is loaded
    // anew.
    tmpl = userMenu(s.systemMenuTemplate) ? s.systemMenuTemplate : 0;
  }
  if (!tmpl) {
    // USER32's menu 1 holds the system menu as its first pop-up.
    HMENU bar = LoadMenuA(GetModuleHandleA("USER32"), MAKEINTRESOURCEA(1));
    std::lock_guard<std::mutex> g(s.lock);
    auto m = userMenu(bar);
    if (m && !m->items.empty() && m->items[0].sub) {
      tmpl = m->items[0].sub;
      // Detached from the bar, so that destroying the bar below doesn't destroy the pop-up just
      // kept.
      m->items[0].sub = 0;
      if (auto t = userMenu(tmpl)) t->popup = true;
      s.systemMenuTemplate = tmpl;
    }
    userDestroyMenuLocked(bar);
  }
  std::lock_guard<std::mutex> g(s.lock);
  // The lock was released in between, so the window is looked up again and may be gone.
  auto w = userWnd(hwnd);
  if (!w) return 0;
  // Reverting discards the window's own copy and returns 0; the next call without revert makes a
  // new one from the template.
  if (revert) {
    if (w->sysMenu) userDestroyMenuLocked(w->sysMenu);
    w->sysMenu = 0;
    return 0;
  }
  // Copied on first use, so a program's changes to one window's system menu don't show in
  // another's.
  if (!w->sysMenu) w->sysMenu = userCopyMenuLocked(tmpl);
  return w->sysMenu;
}

BOOL DrawMenuBar(uint32_t hwnd) {
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWndOrError(hwnd);
    if (!w) return FALSE;
    userState().menuBarsDrawn.push_back(hwnd);
    w->frame = true;
  }
  // The hook is called after the lock is released, and a platform without one simply skips the
  // drawing.
  const USER_DRAW_HOOKS_T* draw = platUserDrawHooks();
  if (draw && draw->frameNow) draw->frameNow(hwnd);
  return TRUE;
}

const std::vector<HWND>& platUserMenuBarsDrawn() { return userState().menuBarsDrawn; }
