// The buttons: item-list objects each of whose items is one Windows button
// ("MXbutton") in the object's window, its check state following the item's
// selected flag and its enabling the shadowed flag. Push buttons (38, 53)
// run the item's message when clicked; check boxes (40, 48), radio buttons
// (41, 49) and three-state boxes (42, 52) show the item's state and answer
// clicks; the combo button (39) answers nothing (its name is bound to the
// empty handler). What they do not answer goes down the chain three-state,
// check box, button, and from the button to the GUI list.
#include "objects.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/guiforms.h"

namespace {
enum : int32_t {
  K_ITEM_SHADOW = 35, K_ITEM_IS_SELECTED = 37, K_ITEM_SELECT = 38, K_CHECK_STYLE = 31, K_ITEM_BIT0 = 41,
  K_CREATE = 219, K_CREATE_WINDOW = 220, K_DESTROY_WINDOW = 221, K_COLOURS = 207, K_ITEM_KIND = 563,
  K_CLEAR_HANDLED = 253, K_CLEAR_HANDLED2 = 837, K_APPEND = 57,
  BUTTON_FACE_COLOUR = 4096 + 15,
  LIST_KIND_OFFSET = 128,           // an owner-painted button outside the menu family
};
// The item buttons are children of the object's window, which leaves
// their area alone when it paints.
enum : uint32_t { BUTTON_STYLE = 0x56000000u, LIST_BUTTON_STYLE = 0x56200000u };

bool menuFamily(OBJECT_T* o) { return objKindOf(o) == KIND_MENU; }
int32_t kindFor(OBJECT_T* o, int32_t kind) { return menuFamily(o) ? kind : kind + LIST_KIND_OFFSET; }

ITEM_T* itemAt(OBJECT_T* o, int32_t n) { return itemFind(o, n); }

// The button control of item n; 0 when it has none.
HWND buttonOf(OBJECT_T* o, int32_t n) {
  if (n == ITEM_CURRENT) n = itemIndexOf(o, itemList(o) ? itemList(o)->current : nullptr);
  if (n < 0 || n >= guiItemWindowCount(o)) return 0;
  ITEM_WINDOW_T* r = guiItemWindow(o, n);
  return r && r->control && IsWindow(r->control) ? r->control : 0;
}

}  // namespace

int32_t guiItemOfControl(OBJECT_T* o, HWND control, int32_t otherwise) {
  for (int32_t i = 0, n = control ? guiItemWindowCount(o) : 0; i < n; ++i)
    if (ITEM_WINDOW_T* r = guiItemWindow(o, i); r && r->control == control) return i;
  return otherwise;
}

namespace {
bool checked(OBJECT_T* o, int32_t n) {
  ITEM_T* item = itemAt(o, n);
  return item && (item->flags & ITEMF_SELECTED);
}

bool shadowed(OBJECT_T* o, int32_t n) {
  ITEM_T* item = itemAt(o, n);
  return item && (item->flags & ITEMF_SHADOWED);
}

void setCheck(OBJECT_T* o, int32_t n, WPARAM state) {
  if (HWND b = buttonOf(o, n)) SendMessageA(b, BM_SETCHECK, state, 0);
}

// A button notification (the item's control in the second argument, its
// identifier in the first's low half and the code in its high half): true
// for a click, with the item.
bool clicked(OBJECT_T* o, int32_t a1, int32_t a2, int32_t* n) {
  *n = guiItemOfControl(o, HWND(uint32_t(a2)), int32_t(uint32_t(a1) & 0xFFFFu));
  return (uint32_t(a1) >> 16) == BN_CLICKED && itemFind(o, *n);
}

// The item's message with (0, 0) to its bound object, else to the object.
int32_t runItem(OBJECT_T* o, int32_t n) {
  ITEM_T* item = itemFind(o, n);
  if (!item || !item->data) return 0;
  OBJECT_T* target = (item->flags & ITEMF_BOUND) ? ctlSilentFromId(item->value) : o;
  return target ? objSend(target, item->data, 0, 0) : 0;
}

// A click on a box: a check box turns its item over, a radio button chooses
// it, a three-state box goes on from unchecked to checked to indeterminate
// (the item shadowed) and back; then the item's message runs.
int32_t boxClicked(OBJECT_T* o, int32_t a1, int32_t a2) {
  int32_t n = 0;
  if (!clicked(o, a1, a2, &n)) return 0;
  int32_t id = o->id;
  int32_t cls = o->classNumber;
  if (ctlClassDerives(cls, 42) || ctlClassDerives(cls, 52)) {
    int32_t state = shadowed(o, n) ? 2 : checked(o, n) ? 1 : 0;
    int32_t next = (state + 1) % 3;
    objSend(o, K_ITEM_SHADOW, n, next == 2 ? 1 : 0);
    if (objFromId(id) == o) objSend(o, K_ITEM_SELECT, n, next == 1 ? 1 : 0);
  } else if (ctlClassDerives(cls, 41) || ctlClassDerives(cls, 49)) {
    objSend(o, K_ITEM_SELECT, n, 1);
  } else {
    objSend(o, K_ITEM_SELECT, n, checked(o, n) ? 0 : 1);
  }
  return objFromId(id) == o ? runItem(o, n) : 0;
}

int32_t createCommon(OBJECT_T* o, int32_t (*body)(OBJECT_T*, int32_t, int32_t, int32_t), int32_t kind) {
  int32_t answer = body(o, K_CREATE, 0, 0);
  objSend(o, K_ITEM_KIND, 0, kindFor(o, kind));
  return answer;
}
}  // namespace

int32_t MXBUTTONHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o || !itemList(o)) return MXLISTHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXLISTHANDLER(o, m, a1, a2);
      guiWindowPart(o)->style = menuFamily(o) ? BUTTON_STYLE : LIST_BUTTON_STYLE;
      objSend(o, K_COLOURS, BUTTON_FACE_COLOUR, BUTTON_FACE_COLOUR);
      return answer;
    }
    case K_CREATE_WINDOW: {
      // One button per item.
      if (int32_t count = itemList(o)->count; count > guiItemWindowCount(o)) guiResizeItemWindows(o, count);
      int32_t answer = MXLISTHANDLER(o, m, a1, a2);
      int32_t id = o->id;
      for (int32_t i = 0, n = itemList(o) ? itemList(o)->count : 0; i < n && objFromId(id) == o; ++i)
        setCheck(o, i, objSend(o, K_ITEM_IS_SELECTED, i, 0) ? BST_CHECKED : BST_UNCHECKED);
      return answer;
    }
    case K_ITEM_SHADOW: {
      if (!itemAt(o, a1)) return 1;
      int32_t answer = MXLISTHANDLER(o, m, a1, a2);
      if (HWND b = buttonOf(o, a1)) EnableWindow(b, shadowed(o, a1) ? FALSE : TRUE);
      return answer;
    }
    case K_ITEM_IS_SELECTED: case K_ITEM_SELECT: case K_DESTROY_WINDOW: return MXMENUHANDLER(o, m, a1, a2);
    case K_APPEND: {
      // Every item has its record from the start, so that its place can be set.
      int32_t answer = MXLISTHANDLER(o, m, a1, a2);
      if (ITEM_LIST_T* l = itemList(o); l && l->count > guiItemWindowCount(o)) guiResizeItemWindows(o, l->count);
      return answer;
    }
  }
  return MXLISTHANDLER(o, m, a1, a2);
}

int32_t MXPUSHBUTTONHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o || !itemList(o)) return MXBUTTONHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      int32_t answer = createCommon(o, MXBUTTONHANDLER, ITEMW_KIND_BUTTON);
      objSend(o, K_ITEM_BIT0, 0, 1);
      return answer;
    }
    case K_ITEM_SELECT: {
      int32_t answer = MXBUTTONHANDLER(o, m, a1, a2);
      if (HWND b = buttonOf(o, a1)) SendMessageA(b, BM_SETSTATE, checked(o, a1) ? 1 : 0, 0);
      return answer;
    }
    case MSG_WIN_COMMAND: {
      int32_t n = 0;
      if (!clicked(o, a1, a2, &n)) return 0;
      return runItem(o, n);
    }
    case K_CLEAR_HANDLED: case K_CLEAR_HANDLED2:
      guiWindowPart(o)->flags &= ~WINF_HANDLED;
      return 0;
  }
  return MXBUTTONHANDLER(o, m, a1, a2);
}

int32_t MXCHECKBOXHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o || !itemList(o)) return MXBUTTONHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXBUTTONHANDLER(o, m, a1, a2);
      objSend(o, K_CHECK_STYLE, 2, 0);
      objSend(o, K_ITEM_KIND, 0, kindFor(o, ITEMW_KIND_CHECK));
      return answer;
    }
    case K_ITEM_SELECT: {
      int32_t answer = MXBUTTONHANDLER(o, m, a1, a2);
      setCheck(o, a1, checked(o, a1) ? BST_CHECKED : BST_UNCHECKED);
      if (HWND b = buttonOf(o, a1)) SendMessageA(b, BM_SETSTATE, 0, 0);
      return answer;
    }
    case MSG_WIN_COMMAND: return boxClicked(o, a1, a2);
  }
  return MXBUTTONHANDLER(o, m, a1, a2);
}

int32_t MXRADIOBUTTONHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o || !itemList(o)) return MXCHECKBOXHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXCHECKBOXHANDLER(o, m, a1, a2);
      objSend(o, K_ITEM_KIND, 0, kindFor(o, ITEMW_KIND_RADIO));
      objSend(o, K_CHECK_STYLE, 3, 0);
      return answer;
    }
    case K_ITEM_IS_SELECTED:
      if (HWND b = buttonOf(o, a1)) return SendMessageA(b, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
      return MXCHECKBOXHANDLER(o, m, a1, a2);
    case K_ITEM_SELECT: {
      setCheck(o, a1, a2 ? BST_CHECKED : BST_UNCHECKED);
      int32_t answer = MXCHECKBOXHANDLER(o, m, a1, a2);
      // Choosing one clears the others of the group: their buttons follow.
      for (int32_t i = 0, n = itemList(o) ? itemList(o)->count : 0; i < n; ++i)
        setCheck(o, i, checked(o, i) ? BST_CHECKED : BST_UNCHECKED);
      return answer;
    }
  }
  return MXCHECKBOXHANDLER(o, m, a1, a2);
}

int32_t MXTRISTATEHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o || !itemList(o)) return MXCHECKBOXHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXCHECKBOXHANDLER(o, m, a1, a2);
      objSend(o, K_ITEM_KIND, 0, kindFor(o, ITEMW_KIND_THREE_STATE));
      return answer;
    }
    case K_ITEM_SHADOW: case K_ITEM_SELECT: {
      int32_t answer = MXMENUHANDLER(o, m, a1, a2);
      WPARAM state = shadowed(o, a1) ? BST_INDETERMINATE : checked(o, a1) ? BST_CHECKED : BST_UNCHECKED;
      setCheck(o, a1, state);
      return answer;
    }
  }
  return MXCHECKBOXHANDLER(o, m, a1, a2);
}
