// Menu items as MENUITEMINFO records: reading, changing and inserting the
// parts a record's mask names.
#include <algorithm>
#include <cstring>

#include "platform/user/userpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Bounds the descent of findItem, so a menu linked into its own pop-ups can't recurse without end.
// Depths 0 to 16 are searched.
constexpr int MENU_DEPTH = 16;
// An item keeps its type and state in one flags word. These two masks pick out the halves a record
// sees as fType and fState. MF_POPUP is in neither, so a caller can't set it through those fields;
// apply derives it from hSubMenu.
constexpr UINT TYPE_BITS = MFT_BITMAP | MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_OWNERDRAW | MFT_RADIOCHECK |
                           MFT_SEPARATOR | MFT_RIGHTORDER | MFT_RIGHTJUSTIFY;
constexpr UINT STATE_BITS = MFS_GRAYED | MFS_CHECKED | MFS_HILITE | MFS_DEFAULT;

// The item by position, or by command in the menu and its pop-ups; lock held.
MENU_ITEM_T* findItem(HMENU h, UINT item, bool byPosition, std::shared_ptr<MENU_T>* owner, int depth = 0) {
  auto m = userMenu(h);
  if (!m || depth > MENU_DEPTH) return nullptr;
  if (byPosition) {
    if (item >= m->items.size()) return nullptr;
    *owner = m;
    return &m->items[item];
  }
  // Depth first, in item order: a match inside an earlier pop-up wins over a later item of this
  // same menu. A pop-up item's own id is never compared.
  for (MENU_ITEM_T& it : m->items) {
    if (!(it.flags & MF_POPUP) && it.id == item) {
      *owner = m;
      return &it;
    }
    if (it.flags & MF_POPUP)
      if (MENU_ITEM_T* in = findItem(it.sub, item, false, owner, depth + 1)) return in;
  }
  return nullptr;
}

bool validRecord(const MENUITEMINFOA* info) {
  // A record one 32-bit field short of the full structure is accepted too.
  if (!info || info->cbSize < sizeof(MENUITEMINFOA) - sizeof(uint32_t)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

// Applies the masked parts of `info` to `it`; false for a bad pop-up handle.
bool apply(MENU_ITEM_T& it, const MENUITEMINFOA* info) {
  UINT mask = info->fMask;
  // The one part that can fail comes first, so a bad handle leaves the item unchanged. A zero
  // handle turns a pop-up back into an ordinary item; the old pop-up is unlinked here, not
  // destroyed.
  if (mask & MIIM_SUBMENU) {
    if (info->hSubMenu && !userMenu(info->hSubMenu)) {
      SetLastError(ERROR_INVALID_MENU_HANDLE);
      return false;
    }
    it.sub = info->hSubMenu;
    if (it.sub) it.flags |= MF_POPUP;
    else it.flags &= ~UINT(MF_POPUP);
  }
  if (mask & (MIIM_TYPE | MIIM_FTYPE)) it.flags = (it.flags & ~TYPE_BITS) | (info->fType & TYPE_BITS);
  // Bits outside the mask survive: a checked separator, 0x808, given fState 0 becomes 0x800.
  if (mask & MIIM_STATE) it.flags = (it.flags & ~STATE_BITS) | (info->fState & STATE_BITS);
  // Ids are kept to 16 bits, so 0x12345 is stored as 0x2345.
  if (mask & MIIM_ID) it.id = info->wID & 0xFFFF;
  if (mask & MIIM_DATA) it.data = info->dwItemData;
  // With MIIM_TYPE, dwTypeData is read as a string just for plain text items, since for a bitmap
  // item it doesn't point to text. MIIM_STRING reads it whatever the type.
  bool plainType = !(info->fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW));
  bool textual = (mask & MIIM_STRING) || ((mask & MIIM_TYPE) && plainType);
  if (textual) it.text = info->dwTypeData ? info->dwTypeData : "";
  if ((mask & MIIM_TYPE) && (info->fType & MFT_SEPARATOR)) it.text.clear();
  return true;
}
}  // namespace

BOOL GetMenuItemInfoA(HMENU h, UINT item, BOOL byPosition, MENUITEMINFOA* info) {
  if (!validRecord(info)) return FALSE;
  // Held to the end, because the item pointer from findItem points into the owner's vector.
  std::lock_guard<std::mutex> g(userState().lock);
  if (!userMenu(h)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  std::shared_ptr<MENU_T> owner;
  MENU_ITEM_T* it = findItem(h, item, byPosition != 0, &owner);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  UINT mask = info->fMask;
  if (mask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = it->flags & TYPE_BITS;
  if (mask & MIIM_STATE) info->fState = it->flags & STATE_BITS;
  // A pop-up answers with its menu handle in place of an id.
  if (mask & MIIM_ID) info->wID = (it->flags & MF_POPUP) ? it->sub : it->id;
  if (mask & MIIM_SUBMENU) info->hSubMenu = it->sub;
  if (mask & MIIM_DATA) info->dwItemData = it->data;
  if (mask & MIIM_CHECKMARKS) info->hbmpChecked = info->hbmpUnchecked = 0;
  if (mask & MIIM_BITMAP) info->hbmpItem = 0;
  if (mask & (MIIM_STRING | MIIM_TYPE)) {
    // For "Options" and cch 5 the buffer gets "Opti" and a zero, and cch comes back as 7. A null
    // buffer just measures; the caller needs room for cch + 1.
    if (info->dwTypeData && info->cch > 0) {
      size_t n = std::min(it->text.size(), size_t(info->cch - 1));
      std::memcpy(info->dwTypeData, it->text.data(), n);
      info->dwTypeData[n] = 0;
    }
    info->cch = UINT(it->text.size());
  }
  return TRUE;
}

BOOL SetMenuItemInfoA(HMENU h, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
  if (!validRecord(info)) return FALSE;
  std::lock_guard<std::mutex> g(userState().lock);
  if (!userMenu(h)) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  std::shared_ptr<MENU_T> owner;
  MENU_ITEM_T* it = findItem(h, item, byPosition != 0, &owner);
  if (!it) {
    SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
    return FALSE;
  }
  return apply(*it, info) ? TRUE : FALSE;
}

BOOL InsertMenuItemA(HMENU h, UINT item, BOOL byPosition, const MENUITEMINFOA* info) {
  if (!validRecord(info)) return FALSE;
  std::lock_guard<std::mutex> g(userState().lock);
  auto m = userMenu(h);
  if (!m) {
    SetLastError(ERROR_INVALID_MENU_HANDLE);
    return FALSE;
  }
  MENU_ITEM_T fresh;
  // Built before the menu is touched, so a bad pop-up handle inserts nothing.
  if (!apply(fresh, info)) return FALSE;
  std::shared_ptr<MENU_T> owner = m;
  size_t at = m->items.size();
  if (byPosition) {
    // A position past the end, such as 0xFFFFFFFF, appends.
    at = std::min(size_t(item), m->items.size());
  } else if (MENU_ITEM_T* before = findItem(h, item, false, &owner)) {
    // The command may sit in a nested pop-up; findItem has then pointed owner at that menu and the
    // new item goes there. An unknown command appends to `h` itself. The index is taken before the
    // insertion, which may move the vector's storage.
    at = size_t(before - owner->items.data());
  }
  owner->items.insert(owner->items.begin() + long(at), fresh);
  return TRUE;
}
