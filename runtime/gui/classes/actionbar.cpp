// The menus built from item lists: the action bar (the menu bar of its
// parent window) and the pull-downs that hang under a bar item or pop up
// at a position. Each item is one menu entry; a command entry's id is the
// item's position + 1, and a chosen entry runs the item's message.
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/module/winmodule.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/usermenu.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/classes/menus.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/wininput.h"

namespace {
// Keeps a Windows menu in step with an object's item list. M_CREATE builds the menu from the
// items, and from then on barCommon repeats each insertion, deletion or state change in the menu
// by position. An item that opens a pull-down names another object, which owns its own menu
// handle, so such entries are detached and not deleted. A bar hangs on its parent's window and
// runs its current item; a pull-down is popped up by message 290 and sends the chosen item's
// message. The edit and system menus differ in where their items come from.
enum : int32_t {
  M_ITEM_TEXT = 18, M_ITEM_DATA = 19, M_ITEM_VALUE = 62, M_CURRENT = 13,
  M_CREATE = 220, M_DESTROY_WINDOW = 221, M_RUN = 620, M_PREPARE = 758, M_LINKED = 759,
  KEY_MENU = 257, TEXT_ROOM = 512,
};

// Looks an id up with silent mode on, so that an id whose object is gone just answers null. The
// earlier mode is put back, which lets calls nest, and the object found must still carry the id
// asked for.
OBJECT_T* silentObject(int32_t id) {
  if (id <= OBJ_ID_DESKTOP) return nullptr;
  int32_t silent = guiSetSilentLookup(1);
  OBJECT_T* o = objFromId(id);
  guiSetSilentLookup(silent);
  return (o && o->id == id) ? o : nullptr;
}

HMENU_T menuOf(OBJECT_T* o) { return HMENU_T(guiWindowPart(o)->reserved1); }
// The handle is written to both fields, but menuOf reads reserved1 alone; 0 there means that no
// menu is built.
void setMenuHandle(OBJECT_T* o, HMENU_T menu) {
  WINDOW_PART_T* p = guiWindowPart(o);
  p->window = HWND(menu);
  p->reserved1 = int32_t(menu);
}

// The pull-down an item opens, or null.
OBJECT_T* pulldownOf(ITEM_T* item) {
  // The value is an object to open only while data is 0 or MENU_DATA_POPUP; with another message
  // in data, it can name the object the message goes to.
  if (!item || (item->data != 0 && item->data != MENU_DATA_POPUP)) return nullptr;
  return silentObject(item->value);
}

// The menu text of an item, from the object's OEM texts when it asks.
uint32_t entryOf(OBJECT_T* o, ITEM_T* item, char* text, int32_t size) {
  uint32_t flags = guiMenuEntry(item, text, size);
  // OemToCharA may convert in place, so one buffer is enough.
  if (*guiOemFlag(o)) OemToCharA(text, text);
  return flags;
}

// Inserts (position >= 0) or appends the entry of item `index`.
void addEntry(OBJECT_T* o, HMENU_T menu, int32_t index, bool insert) {
  ITEM_T* item = itemGet(o, index);
  if (!item || !menu) return;
  char text[TEXT_ROOM];
  uint32_t flags = entryOf(o, item, text, TEXT_ROOM);
  uint32_t id = uint32_t(index + 1);
  if (OBJECT_T* pulldown = pulldownOf(item)) {
    // The pull-down must have its menu before its handle can be used here; one already built
    // answers 0 and keeps its menu.
    objSend(pulldown, M_CREATE, 1, 0);
    // For a pop-up entry Windows takes the submenu handle in place of a command id. If the
    // pull-down has no menu, the entry stays a plain command.
    if (HMENU_T sub = menuOf(pulldown)) flags |= MF_POPUP, id = sub;
  } else if (!(flags & MF_SEPARATOR) && (item->data == 0 || item->data == MENU_DATA_POPUP) &&
             !(item->flags & ITEMF_BOUND)) {
    // An entry that opens nothing, has no message and is not bound gets this one as its message;
    // separators and bound items keep their data.
    item->data = MENU_DATA_SELECT_ALL;
  }
  const char* label = (flags & MF_SEPARATOR) ? nullptr : text;
  if (insert) InsertMenuA(menu, UINT(index), flags | MF_BYPOSITION, id, label);
  else AppendMenuA(menu, flags, id, label);
}

// Command ids follow the positions again.
void renumber(HMENU_T menu) {
  int n = GetMenuItemCount(menu);
  char text[TEXT_ROOM];
  for (int i = 0; i < n; ++i) {
    UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
    // A pop-up entry holds its submenu where a command holds an id, so it is passed over, as are
    // separators.
    if (state == 0xFFFFFFFFu || (state & MF_POPUP) || (state & MF_SEPARATOR)) continue;
    GetMenuStringA(menu, UINT(i), text, TEXT_ROOM, MF_BYPOSITION);
    // ModifyMenuA replaces the whole entry, so text and state are read first and handed back.
    // After an insertion at position 1 of a menu with ids 1, 2, 3, the ids run 1, 2, 2, 3 and
    // become 1, 2, 3, 4.
    ModifyMenuA(menu, UINT(i), MF_BYPOSITION | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), UINT(i + 1), text);
  }
}

HWND parentWindowOf(OBJECT_T* o) {
  OBJECT_T* parent = o->parent;
  return parent && parent->id != OBJ_ID_DESKTOP ? guiWindowPart(parent)->window : HWND(0);
}

void redrawBar(OBJECT_T* o) {
  // Windows does not repaint a changed menu bar by itself.
  if (HWND w = parentWindowOf(o)) DrawMenuBar(w);
}

void destroyEntries(OBJECT_T* o) {
  HMENU_T menu = menuOf(o);
  ITEM_LIST_T* l = itemList(o);
  // Runs from the last entry to the first, so removing one does not shift the positions still to
  // be visited.
  for (int32_t i = (l ? l->count : 0) - 1; i >= 0; --i) {
    if (OBJECT_T* pulldown = pulldownOf(itemGet(o, i))) {
      // RemoveMenu only detaches the submenu, where DeleteMenu would destroy it. The pull-down
      // still holds that handle and destroys it itself on M_DESTROY_WINDOW.
      if (menu) RemoveMenu(menu, UINT(i), MF_BYPOSITION);
      objSend(pulldown, M_DESTROY_WINDOW, 0, 0);
    } else if (menu) {
      DeleteMenu(menu, UINT(i), MF_BYPOSITION);
    }
  }
}

int32_t runCurrent(OBJECT_T* o) {
  ITEM_LIST_T* l = itemList(o);
  if (!l || !l->current || pulldownOf(l->current)) return 0;
  // Message and value are read before M_CURRENT is sent, because both reads address the current
  // item.
  int32_t message = objSend(o, M_ITEM_DATA, ITEM_CURRENT, 0);
  int32_t bound = (l->current->flags & ITEMF_BOUND) ? objSend(o, M_ITEM_VALUE, ITEM_CURRENT, 0) : 0;
  objSend(o, M_CURRENT, 0, 0);
  // An unbound item goes to the focus object. If a bound object is gone the message is dropped,
  // not sent to the focus instead.
  OBJECT_T* target = bound ? silentObject(bound) : objUi.focus;
  if (target && message) objSend(target, message, 0, 0);
  return 0;
}

// Messages the bar answers with 0.
bool quietMessage(int32_t m) {
  // Tested after the switch in barCommon, so a number handled there does not get this far.
  // M_PREPARE (758) is in the list because only the edit pull-down acts on it.
  static const int32_t QUIET[] = {213, 214, 413, 603, 622, 625, 626, 627, 650, 655, 702, 758, 1304, 1305};
  for (int32_t q : QUIET)
    if (q == m) return true;
  return false;
}

// Serves bars and pull-downs; popup chooses the kind of menu and whether a parent window is
// involved. The menu handle is read once at the start, so a case that builds a menu must update
// its local copy.
int32_t barCommon(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2, bool popup) {
  if (message == 337) return GUI_ACTIONBAR_RECORD_SIZE;
  GUI_CONTROL_FIELDS_T* c = guiControlFields(o);
  GUI_ACTIONBAR_FIELDS_T* b = guiActionBarFields(o);
  if (!b || !c) return MXMENUHANDLER(o, message, a1, a2);
  HMENU_T menu = menuOf(o);
  int32_t answer = 0;
  switch (message) {
    case MSG_CREATE:
      objSend(o, 419, 1, 0);
      objSend(o, 249, 1, 0);
      objSend(o, 307, 1, 0);
      return MXMENUHANDLER(o, message, a1, a2);
    case M_CREATE: {
      // A menu is built once, so a second M_CREATE does no harm and addEntry can send it without
      // asking.
      if (a1 != 1 || menu) return 0;
      HWND parent = parentWindowOf(o);
      if (!popup && !parent) return 0;
      menu = popup ? CreatePopupMenu() : CreateMenu();
      // Stored before the entries are added: an M_CREATE that comes back to this object through
      // its pull-downs then finds a menu and stops.
      setMenuHandle(o, menu);
      ITEM_LIST_T* l = itemList(o);
      for (int32_t i = 0; l && i < l->count; ++i) addEntry(o, menu, i, false);
      if (!popup) {
        GUI_CONTAINER_T* k = guiContainerOf(o->parent);
        // The first bar built becomes the window's menu; a later one in the same container builds
        // its menu but is not attached.
        if (k && !k->menuObject) {
          SetMenu(uint32_t(parent), menu);
          DrawMenuBar(uint32_t(parent));
          k->menuObject = o->id;
        }
      }
      return 0;
    }
    case MSG_DESTROY:
      // A menu still shown goes first, so that no window keeps it for an object that is gone.
      if (menu) objSend(o, M_DESTROY_WINDOW, 0, 0);
      return MXMENUHANDLER(o, message, a1, a2);
    case M_DESTROY_WINDOW: {
      // Detaches the pull-downs first, since DestroyMenu also destroys the submenus still
      // attached.
      destroyEntries(o);
      if (!popup) {
        GUI_CONTAINER_T* k = guiContainerOf(o->parent);
        // Only the bar that was attached takes the menu off the window, and does so before the
        // handle is destroyed.
        if (k && k->menuObject == o->id) {
          if (HWND w = parentWindowOf(o)) SetMenu(uint32_t(w), 0), DrawMenuBar(uint32_t(w));
          k->menuObject = 0;
        }
      }
      if (menu) DestroyMenu(menu);
      // With the handle at 0, M_CREATE can build the menu again and MSG_DESTROY does not come back
      // here.
      setMenuHandle(o, 0);
      return 0;
    }
    case M_ITEM_TEXT: {
      // The base handler runs first, so that the entry is then made from the item as it now
      // stands.
      answer = MXMENUHANDLER(o, message, a1, a2);
      int32_t index = a1 == ITEM_CURRENT ? itemIndexOf(o, itemList(o)->current) : a1;
      ITEM_T* item = itemGet(o, index);
      if (menu && item) {
        char text[TEXT_ROOM];
        entryOf(o, item, text, TEXT_ROOM);
        UINT state = GetMenuState(menu, UINT(index), MF_BYPOSITION);
        // Pop-up entries are left alone, because ModifyMenuA would destroy the submenu it
        // replaces.
        if (state != 0xFFFFFFFFu && !(state & MF_POPUP))
          ModifyMenuA(menu, UINT(index), MF_BYPOSITION | (state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)),
                      GetMenuItemID(menu, index), text);
        redrawBar(o);
      }
      return answer;
    }
    case 35: case 38: {
      int32_t index = a1 == ITEM_CURRENT && itemList(o) ? itemIndexOf(o, itemList(o)->current) : a1;
      // A nonzero a2 greys the entry for 35 and checks it for 38; MENU_HANDLER then gets the same
      // message for the item.
      if (menu && message == 35) EnableMenuItem(menu, UINT(index), MF_BYPOSITION | (a2 ? MF_GRAYED | MF_DISABLED : MF_ENABLED));
      if (menu && message == 38) CheckMenuItem(menu, UINT(index), MF_BYPOSITION | (a2 ? MF_CHECKED : MF_UNCHECKED));
      return MENU_HANDLER(o, message, a1, a2);
    }
    case 31: case 36: case 37: return MENU_HANDLER(o, message, a1, a2);
    case 55:
      if (a1 == KEY_MENU) return objSend(o, M_RUN, 0, 0);
      return MXMENUHANDLER(o, message, a1, a2);
    case 56: {
      // The position is in the high word of a1. ITEM_CURRENT is resolved before the insertion,
      // which could change the index of the current item, and with no current item it counts as 0.
      int32_t position = guiHigh(a1);
      if (position == ITEM_CURRENT) position = itemList(o) && itemList(o)->current ? itemIndexOf(o, itemList(o)->current) : 0;
      answer = MXMENUHANDLER(o, message, a1, a2);
      // Called directly and not sent: the M_ITEM_TEXT case above would change the old entry at
      // this position, as the new one is not in the menu yet.
      if (a2) MXMENUHANDLER(o, M_ITEM_TEXT, position, a2);
      if (menu) {
        addEntry(o, menu, position, true);
        // The entries behind the new one still carry ids one too low.
        renumber(menu);
        redrawBar(o);
      }
      return answer;
    }
    case 57:
      answer = MXMENUHANDLER(o, message, a1, a2);
      if (menu && itemList(o)) {
        // The new item is the last one and gets the next free id, so nothing needs renumbering.
        addEntry(o, menu, itemList(o)->count - 1, false);
        redrawBar(o);
      }
      return answer;
    case 58: {
      int32_t index = a1 == ITEM_CURRENT && itemList(o) ? itemIndexOf(o, itemList(o)->current) : a1;
      // Looked up before the item is deleted. The pull-down object itself lives on; only its entry
      // goes.
      OBJECT_T* pulldown = pulldownOf(itemGet(o, index));
      if (!itemDelete(o, index)) return 0;
      if (menu) {
        if (pulldown) RemoveMenu(menu, UINT(index), MF_BYPOSITION);
        else DeleteMenu(menu, UINT(index), MF_BYPOSITION);
        renumber(menu);
        redrawBar(o);
      }
      return answer;
    }
    case 59:
      // Must come before the base handler, because the pull-downs are found through the items.
      destroyEntries(o);
      return MXMENUHANDLER(o, message, a1, a2);
    case 63:
      answer = MXMENUHANDLER(o, message, a1, a2);
      // From here on the item's message goes to the object named by its value and no longer to the
      // focus object.
      if (ITEM_T* item = itemGet(o, a1 == ITEM_CURRENT ? itemIndexOf(o, itemList(o)->current) : a1)) item->flags |= ITEMF_BOUND;
      return answer;
    case M_RUN: return popup ? 0 : runCurrent(o);
    case 623: return b->barWord;
    case 624: b->barWord = a1; return 0;
    case 753: b->linkedObject = a1; return 0;
    case 754: return b->linkedObject;
    case 757: return int32_t(menu);
    case M_LINKED:
      if (OBJECT_T* linked = silentObject(b->linkedObject)) return objSend(linked, M_LINKED, a1, a2);
      return 0;
    case 778: c->windowListId = a1; return 0;
    case 779: return c->windowListId;
    case 914: {
      ITEM_LIST_T* l = itemList(o);
      int32_t index = l ? l->count : 0;
      ITEM_T* item = itemInsert(o, index, 0, reinterpret_cast<const char*>(a2));
      if (!item) return 0;
      // Set before addEntry, which reads the value to learn whether the entry opens a pull-down.
      item->value = a1;
      if (menu) addEntry(o, menu, index, false), redrawBar(o);
      return 0;
    }
    default: break;
  }
  if (quietMessage(message)) return 0;
  return MXMENUHANDLER(o, message, a1, a2);
}
}  // namespace

int32_t MXACTIONBARHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  return barCommon(o, message, a1, a2, false);
}

int32_t MXPULLDOWNHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  WINDOW_PART_T* p = guiWindowPart(o);
  switch (message) {
    case 502:
      // The row comes first: a1 is y and a2 is x, used when 290 pops the menu up.
      p->y = a1, p->x = a2;
      return 0;
    case 290: {
      if (!menuOf(o)) objSend(o, M_CREATE, 1, 0);
      HMENU_T menu = menuOf(o);
      if (!menu) return 0;
      // Both M_PREPARE and the menu loop can run code that destroys this object, so its id is kept
      // and looked up again before o is used.
      int32_t id = o->id;
      objSend(o, M_PREPARE, int32_t(menu), 0);
      if (!silentObject(id)) return 0;
      SetCursor(LoadCursorA(0, reinterpret_cast<LPCSTR>(uintptr_t(IDC_ARROW_ID))));
      HWND owner = winMouse.lastWindow;
      // Remembered as an id before the menu is tracked, since the object may be gone, or the mouse
      // over another one, by the time an entry is chosen.
      int32_t lastMouseId = winMouse.lastObject && winObjectAlive(winMouse.lastObject, winMouse.lastObject->id)
                                ? winMouse.lastObject->id : 0;
      // With TPM_RETURNCMD the chosen id comes back as the result, 0 when the menu is dismissed;
      // id 3 means item 2.
      UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, p->x, p->y, 0, owner, nullptr));
      if (!chosen || !silentObject(id)) return 0;
      ITEM_T* item = itemGet(o, int32_t(chosen) - 1);
      if (!item) return 0;
      int32_t msg = item->data;
      if (item->flags & ITEMF_BOUND) {
        OBJECT_T* target = silentObject(item->value);
        if (target && msg) objSend(target, msg, int32_t(chosen) - 1, 0);
      } else if (OBJECT_T* target = silentObject(lastMouseId)) {
        if (msg) objSend(target, msg, int32_t(chosen) - 1, 0);
      }
      return 0;
    }
    default: return barCommon(o, message, a1, a2, true);
  }
}

namespace {
enum : int32_t {
  EDIT_UNDO = 760, EDIT_CUT = 90, EDIT_COPY = 91, EDIT_PASTE = 89, EDIT_DELETE = 761,
  SELECT_ALL_ID = 177, USER_EDIT_MENU = 1,
};
struct EDIT_ITEM_T {
  uint32_t id;                 // the entry of the system's edit menu (0: a separator)
  int32_t message;
};
// The order here is the order of the items in the menu.
const EDIT_ITEM_T EDIT_ITEMS[] = {{0x304, EDIT_UNDO},  {0, 0},          {0x300, EDIT_CUT},
                                  {0x301, EDIT_COPY},  {0x302, EDIT_PASTE}, {0x303, EDIT_DELETE},
                                  {0, 0},              {SELECT_ALL_ID, MENU_DATA_SELECT_ALL}};

// The text of entry `id` in any pop-up of the system's edit menu resource.
bool editText(uint32_t id, char* text, int size) {
  // Reading the texts from USER32 gives the entries the system's own wording. The loaded copy
  // belongs to this function and is destroyed below.
  HMENU_T menu = LoadMenuA(GetModuleHandleA("USER32"), MAKEINTRESOURCEA(USER_EDIT_MENU));
  bool found = false;
  for (int p = 0; menu && !found && p < GetMenuItemCount(menu); ++p) {
    HMENU_T sub = GetSubMenu(menu, p);
    for (int i = 0; sub && !found && i < GetMenuItemCount(sub); ++i)
      if (GetMenuItemID(sub, i) == id) found = GetMenuStringA(sub, UINT(i), text, size, MF_BYPOSITION) > 0;
  }
  if (menu) DestroyMenu(menu);
  return found;
}

void setShadow(OBJECT_T* o, HMENU_T menu, int32_t index, bool shadowed) {
  ITEM_T* item = itemGet(o, index);
  if (!item) return;
  // Flag and menu entry change together; without a menu the flag alone is kept, by position in the
  // list.
  item->flags = shadowed ? item->flags | ITEMF_SHADOWED : item->flags & ~ITEMF_SHADOWED;
  if (menu) EnableMenuItem(menu, UINT(index), MF_BYPOSITION | (shadowed ? MF_GRAYED | MF_DISABLED : MF_ENABLED));
}

// The items follow the edit control that has the focus.
void prepareEditItems(OBJECT_T* o, HMENU_T menu) {
  HWND focus = GetFocus();
  bool canUndo = focus && SendMessageA(focus, EM_CANUNDO, 0, 0) != 0;
  // A caret without a selection gives equal ends, such as 4 and 4. If nothing fills them in, both
  // stay 0, which also counts as no selection.
  DWORD start = 0, end = 0;
  if (focus) SendMessageA(focus, EM_GETSEL, WPARAM(&start), LPARAM(&end));
  bool selection = focus && start != end;
  ITEM_LIST_T* l = itemList(o);
  int32_t i = 0;
  // The index i moves with the list because setShadow addresses the menu by position; items with
  // other messages keep their state.
  for (ITEM_T* item = l ? l->first : nullptr; item; item = item->next, ++i) {
    switch (item->data) {
      case EDIT_UNDO: setShadow(o, menu, i, !canUndo); break;
      case EDIT_CUT: case EDIT_COPY: case EDIT_DELETE: setShadow(o, menu, i, !selection); break;
      case EDIT_PASTE: case MENU_DATA_SELECT_ALL: setShadow(o, menu, i, false); break;
      default: break;
    }
  }
}
}  // namespace

int32_t MXEDITPULLDOWNHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  switch (message) {
    case MSG_CREATE: {
      // The base handler goes first, since the items are added to the list found afterwards.
      int32_t answer = MXPULLDOWNHANDLER(o, message, a1, a2);
      for (const EDIT_ITEM_T& e : EDIT_ITEMS) {
        char text[128] = {0};
        ITEM_LIST_T* l = itemList(o);
        if (!l) break;
        if (!e.id) {
          // Separators go in regardless, while a command whose text is not found is left out.
          itemInsert(o, l->count, 0, "");
        } else if (editText(e.id, text, sizeof text)) {
          itemInsert(o, l->count, e.message, text);
        }
      }
      return answer;
    }
    case M_PREPARE:
      // Sent by message 290 just before the menu appears, with the menu handle in a1, so the
      // greying matches the focus of that moment.
      prepareEditItems(o, HMENU_T(uint32_t(a1)));
      return 0;
    default: return MXPULLDOWNHANDLER(o, message, a1, a2);
  }
}

// The system menu of a dialog: its items are the entries of the parent
// window's system menu, each with the entry's command id as its message.
int32_t MXSYSMENUHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  switch (message) {
    case 337: return GUI_ACTIONBAR_RECORD_SIZE;
    case MSG_CREATE: {
      int32_t answer = MXMENUHANDLER(o, message, a1, a2);
      objSend(o, 27, 3, 0);
      if (GUI_ACTIONBAR_FIELDS_T* b = guiActionBarFields(o)) b->linkedObject = 0;
      return answer;
    }
    case M_CREATE: {
      // The parent's system menu is the object's window: no list window of
      // its own is made, which its menu handle would hide.
      int32_t answer = 0;
      HWND parent = parentWindowOf(o);
      if (!parent || menuOf(o)) return answer;
      // FALSE returns the window's own copy of its system menu, which may be changed but belongs
      // to the window.
      HMENU_T menu = GetSystemMenu(uint32_t(parent), FALSE);
      if (!menu) return answer;
      setMenuHandle(o, menu);
      char text[TEXT_ROOM];
      for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        UINT id = GetMenuItemID(menu, i);
        text[0] = 0;
        GetMenuStringA(menu, UINT(i), text, TEXT_ROOM, MF_BYPOSITION);
        ITEM_LIST_T* l = itemList(o);
        // GetMenuItemID gives 0xFFFFFFFF for an entry that opens a submenu, and such an item gets
        // message 0. A close entry with id 0xF060 gets message 61536.
        if (l) itemInsert(o, l->count, id == 0xFFFFFFFFu ? 0 : int32_t(id), text);
      }
      return answer;
    }
    case M_DESTROY_WINDOW:
      // TRUE puts the default system menu back and destroys the window's copy, so the handle is
      // only forgotten here and not passed to DestroyMenu.
      if (HWND parent = parentWindowOf(o)) GetSystemMenu(uint32_t(parent), TRUE);
      setMenuHandle(o, 0);
      return 0;
    case 413: case 758: case 794: return 0;
    default: return MXPULLDOWNHANDLER(o, message, a1, a2);
  }
}
