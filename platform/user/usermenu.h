// Menus: menu bars and pop-ups as handles of the window system's tables.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

enum : uint32_t {
  MF_INSERT = 0x0, MF_CHANGE = 0x80, MF_APPEND = 0x100, MF_DELETE = 0x200, MF_REMOVE = 0x1000,
  MF_BYCOMMAND = 0x0, MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800, MF_ENABLED = 0x0, MF_GRAYED = 0x1,
  MF_DISABLED = 0x2, MF_UNCHECKED = 0x0, MF_CHECKED = 0x8, MF_STRING = 0x0, MF_BITMAP = 0x4,
  MF_OWNERDRAW = 0x100, MF_POPUP = 0x10, MF_MENUBARBREAK = 0x20, MF_MENUBREAK = 0x40,
  MF_UNHILITE = 0x0, MF_HILITE = 0x80, MF_DEFAULT = 0x1000, MF_RIGHTJUSTIFY = 0x4000,
  MF_END = 0x80,   // the last item of a menu template level
};

typedef uint32_t HMENU_T;
HMENU_T CreateMenu();
HMENU_T CreatePopupMenu();
// Destroys the menu and its pop-ups.
BOOL DestroyMenu(HMENU_T menu);
BOOL IsMenu(HMENU_T menu);
// `item` is the command id, or the pop-up's handle with MF_POPUP.
BOOL AppendMenuA(HMENU_T menu, UINT flags, uint32_t item, LPCSTR text);
BOOL InsertMenuA(HMENU_T menu, UINT position, UINT flags, uint32_t item, LPCSTR text);
BOOL ModifyMenuA(HMENU_T menu, UINT position, UINT flags, uint32_t item, LPCSTR text);
// DeleteMenu destroys a pop-up it removes; RemoveMenu leaves it.
BOOL DeleteMenu(HMENU_T menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU_T menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU_T menu);
// The id of the item at `position`; -1 (0xFFFFFFFF) for a pop-up or none.
UINT GetMenuItemID(HMENU_T menu, int position);
HMENU_T GetSubMenu(HMENU_T menu, int position);
// The item's flags (a pop-up's with its item count in the high byte);
// 0xFFFFFFFF when there is none.
UINT GetMenuState(HMENU_T menu, UINT item, UINT flags);
int GetMenuStringA(HMENU_T menu, UINT item, LPSTR buffer, int size, UINT flags);
// The previous state, or 0xFFFFFFFF when there is no such item.
UINT EnableMenuItem(HMENU_T menu, UINT item, UINT enable);
DWORD CheckMenuItem(HMENU_T menu, UINT item, UINT check);
// A menu from a menu template resource of the module, or from memory.
HMENU_T LoadMenuA(HINSTANCE instance, LPCSTR name);
HMENU_T LoadMenuIndirectA(const void* menuTemplate);
// Window menus (declared here with the window handle as a plain id).
BOOL SetMenu(uint32_t hwnd, HMENU_T menu);
HMENU_T GetMenu(uint32_t hwnd);
// The window's own copy of the system menu (USER32's menu 1); `revert`
// throws the copy away and answers 0.
HMENU_T GetSystemMenu(uint32_t hwnd, BOOL revert);
BOOL DrawMenuBar(uint32_t hwnd);
