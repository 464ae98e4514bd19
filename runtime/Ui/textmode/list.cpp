// The text-mode list classes: inserts, deletes and scrolling of their items,
// and the scroll-bar partner beside them. Other messages are the menu's.
#include "forms.h"
#include "items.h"
#include "mxerror.h"
#include "objects.h"
#include "runtime/gui/guistubs.h"
#include "textwin.h"

namespace {
enum : int32_t {
  L_SHOW = 4, L_SET_CURRENT = 14, L_SET_TOP = 16, L_REDISPLAY = 49, L_INSERT = 56, L_APPEND = 57,
  L_MAKE_CURRENT = 58, L_DELETE_ALL = 59, L_DELETE = 60, L_SCROLL = 68, L_SCROLL_UP = 82,
  L_SCROLL_DOWN = 83, L_FORWARD_112 = 112, L_ACTIVATE = 117, L_PARTNER_29 = 130, L_DESTROY = 204,
  L_HIT = 206, L_COLOURS = 207, L_TO_FRONT = 214, L_CREATE = 219, L_WINDOW = 220, L_WINDOW_GONE = 221,
  L_SET_PARTNER = 243, L_COPY = 404, L_COPY_SPREAD = 405, L_REPARENT = 3, L_POINTER_UP = 259,
  HIT_NONE = -1, HIT_HANDLED = -3, PARTNER_ACCESS = 0x40000000,
};
enum : uint32_t { OBJF_ITEM_WALK = 1u << 14, OBJF_COPYING = 1u << 10, D_STYLE_SHIFT = 2, D_FOLLOW_TOP = 1u << 7 };

// A row or column count of zero is taken as one, so 5 rows with 0 columns make 5 visible items.
int32_t visibleOf(const ITEM_LIST_T* l) { return (l->rows ? l->rows : 1) * (l->columns ? l->columns : 1); }
// The window is half-open: with top at position 3 and 5 visible items, positions 3 to 7 are shown.
bool shown(OBJECT_T* o, ITEM_LIST_T* l, int32_t p) {
  int32_t t = itemIndexOf(o, l->top);
  return p >= t && p < t + visibleOf(l);
}
void toPartner(ITEM_LIST_T* l, int32_t m, int32_t a1, int32_t a2) {
  if (l->scrollBar) objSend(l->scrollBar, m, a1, a2);
}

// Answers the zero-based position where the item ended up, read back after the insertion. A failed
// insertion also answers 0.
int32_t insert(OBJECT_T* o, ITEM_LIST_T* l, int32_t position, int32_t data, const char* text) {
  if (position == ITEM_CURRENT) position = l->current ? itemIndexOf(o, l->current) : 0;
  ITEM_T* item = itemInsert(o, position, data, text);
  if (!item) return 0;
  position = itemIndexOf(o, item);
  // The first item has to become top before shown() measures from it.
  if (l->count == 1) objSend(o, L_SET_TOP, 0, 0);
  if (shown(o, l, position)) {
    // An item at the end shifts nothing, so it alone is redrawn; one inserted earlier moves those
    // behind it and needs the whole display.
    if (position == l->count - 1) itemRedraw(o, item);
    else itemDisplay(o);
  } else {
    // Makes the new item the last one in the window: position 9 with 5 visible gives top 5. Near
    // the start the result goes negative and is raised to 0.
    int32_t top = position - visibleOf(l) + 1;
    itemSetTop(o, itemFind(o, top < 0 ? 0 : top));
  }
  return position;
}

// Scrolls by n items (n = 0: a page of the window group).
void scroll(OBJECT_T* o, ITEM_LIST_T* l, bool down, int32_t n) {
  if (n == 0) {
    int32_t d = l->perRow ? l->perRow : 1;
    // The factor is the second value of the menu's layout message. A group of 12 items at 2 per
    // row, with factor 1, scrolls by 12 / 2 - 1 = 5.
    n = (formGroupItemCount(o->value) / d - 1) * l->unused;
  }
  if (!down) n = -n;
  // Top and current move by the same amount, so the current item keeps its place in the window
  // unless a limit is reached.
  int32_t top = itemIndexOf(o, l->top) + n, current = itemIndexOf(o, l->current) + n;
  if (top < 0) top = 0;
  if (current < 0) current = 0;
  if (top < l->count) {
    objSend(o, L_SET_TOP, top, current < l->count ? current : l->count - 1);
    if (top == 0 && current == 0 && l->count) objSend(o, L_SET_CURRENT, 0, 0);
  } else {
    // Past the end, only current moves, to the last item. An empty list sends -1 here, which
    // makeCurrent in the menu code ignores.
    objSend(o, L_SET_CURRENT, l->count - 1, 0);
  }
}

void deleteAll(OBJECT_T* o, ITEM_LIST_T* l) {
  itemFreeAll(o);
  // Both pointed at items just freed, so they are cleared before the redisplay message goes out.
  l->top = l->current = nullptr;
  objSend(o, L_REDISPLAY, 0, 0);
}

int32_t setPartner(OBJECT_T* o, ITEM_LIST_T* l, int32_t id) {
  if (id < 0) {
    itemScrollBar(o);
    return 0;
  }
  if (id == 0) {
    // Only the link is dropped; the former partner gets no message.
    l->scrollBar = nullptr;
    return 0;
  }
  if (id > objTable.highest) {
    error(GUI_ERR_BAD_OBJECT_ID);
    return 0;
  }
  OBJECT_T* partner = objFromId(id);
  if (!partner) return 0;
  l->scrollBar = partner;
  // The node is looked up under the parent the partner has now, so it must be marked before the
  // reparent message is sent.
  if (partner->parent)
    for (CHILD_NODE_T* n = partner->parent->firstChild; n; n = n->next)
      if (n->id == id) n->access = PARTNER_ACCESS;
  objSend(partner, L_REPARENT, o->id, 0);
  return 0;
}

void copyFrom(OBJECT_T* o, int32_t id, int32_t at) {
  OBJECT_T* source = objFromId(id);
  ITEM_LIST_T* s = source ? itemList(source) : nullptr;
  if (!s) return;
  // Holds just the one bit, so the restore after the copy sets it again only if it was set before.
  uint32_t flag = o->flags & OBJF_COPYING;
  o->flags &= ~OBJF_COPYING;
  itemCopy(source, 0, o, at, s->count);
  o->flags |= flag;
  objSend(o, L_REDISPLAY, 0, 0);
}
}  // namespace

// An object without an item list goes straight to the menu handler. Several cases below call
// CUIOBJECT_HANDLER directly, so the menu's own work for those messages, such as its create
// defaults, does not run for a list.
int32_t LIST_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  ITEM_LIST_T* l = o && o->id != OBJ_ID_NULL ? itemList(o) : nullptr;
  if (!l) return MENU_HANDLER(o, m, a1, a2);
  switch (m) {
    case L_SHOW: case L_ACTIVATE:
      itemScrollBar(o);
      return MENU_HANDLER(o, m, a1, a2);
    // The upper half of a1 is the signed position and the lower half the data: 0x00020041 inserts
    // at position 2 with data 65.
    case L_INSERT: return insert(o, l, int16_t(uint32_t(a1) >> 16), int32_t(uint32_t(a1) & 0xFFFF), "");
    case L_APPEND: {
      const char* text = reinterpret_cast<const char*>(uintptr_t(uint32_t(a2)));
      return insert(o, l, l->count, int32_t(uint32_t(a1) & 0xFFFF), text);
    }
    case L_MAKE_CURRENT: {
      ITEM_T* item = itemGet(o, a1);
      if (!item) return 0;
      // Set directly, without the choose step or scrolling of the set-current message, so the new
      // current item may lie outside the window.
      l->current = item;
      if (shown(o, l, itemIndexOf(o, item))) objSend(o, L_REDISPLAY, 0, 0);
      return 0;
    }
    case L_DELETE_ALL: deleteAll(o, l); return 0;
    case L_DELETE: {
      if (!l->current) return 0;
      int32_t former = itemIndexOf(o, l->current);
      // The neighbour is fetched while the item is still linked. A nonzero a1 prefers the one
      // after it, zero the one before, and the other side serves when the preferred one is
      // missing.
      ITEM_T* next = a1 ? l->current->next : itemFind(o, former - 1);
      if (!next) next = a1 ? itemFind(o, former - 1) : l->current->next;
      if (!itemDelete(o, former)) return 0;
      l->current = next;
      if (l->top && itemIndexOf(o, l->top) >= l->count) l->top = itemFind(o, l->count - 1);
      if (!l->top) l->top = l->first;
      // Deleting the last of five items leaves former at 4 and count at 4, so position 3 is used.
      if (l->count) objSend(o, L_SET_TOP, former < l->count ? former : l->count - 1, 0);
      objSend(o, L_REDISPLAY, 0, 0);
      return 0;
    }
    case L_SCROLL: scroll(o, l, a1 != 0, a2); return 0;
    case L_SCROLL_UP: case L_SCROLL_DOWN: scroll(o, l, m == L_SCROLL_DOWN, a1); return 0;
    case L_FORWARD_112: {
      int32_t answer = MENU_HANDLER(o, m, a1, a2);
      toPartner(l, m, a1, a2);
      return answer;
    }
    case L_PARTNER_29:
      if (OBJECT_T* bar = itemScrollBar(o)) objSend(bar, 29, a1, 0);
      return 0;
    case L_DESTROY:
      if (a1) o->flags &= ~OBJF_COPYING;
      // The partner is destroyed and unlinked first, so the item cleanup and the base handler no
      // longer find it through this list.
      if (l->scrollBar) objSend(l->scrollBar, L_DESTROY, 0, 0);
      l->scrollBar = nullptr;
      deleteAll(o, l);
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    case L_HIT: {
      // The partner sees the hit first; 0 or HIT_NONE passes it on to the base handler. Other
      // answers except HIT_HANDLED are a one-based top position, used only on pointer up: with top
      // 4, answer 11 means target 10 and scrolls down by 6.
      int32_t answer = l->scrollBar ? objSend(l->scrollBar, L_HIT, a1, a2) : 0;
      if (answer != 0 && answer != HIT_NONE) {
        if (answer != HIT_HANDLED && a2 == L_POINTER_UP) {
          int32_t top = itemIndexOf(o, l->top), target = answer - 1;
          scroll(o, l, target >= top, target >= top ? target - top : top - target);
        }
        return HIT_HANDLED;
      }
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    }
    case L_COLOURS: {
      int32_t answer = CUIOBJECT_HANDLER(o, m, a1, a2);
      toPartner(l, m, a1, a2);
      return answer;
    }
    case L_TO_FRONT: {
      // Bringing the form to the front may select another window, so the earlier one is selected
      // again at the end.
      TEXT_WINDOW_T* before = termCurrentWindow();
      formDisplayToFront(o->id, a1);
      toPartner(l, m, a1, a2);
      if (before) termSelectWindow(before);
      return 0;
    }
    case L_CREATE: {
      l->count = l->selected = 0;
      l->first = l->current = l->top = nullptr;
      l->displayPos = 1;
      l->perRow = 1;
      l->displayFlags = (l->displayFlags & ~ITEMD_SEARCH_MASK) | 1u;
      int32_t family = objFamilyOf(o);
      uint32_t style = family == 9 ? 2 : family == 25 ? 3 : 0;
      l->displayFlags = (l->displayFlags & ~ITEMD_CHECK_MASK) | (style << D_STYLE_SHIFT);
      if (family == 11 || family == 22) o->flags |= OBJF_ITEM_WALK;
      formShowItems(o);
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    }
    case L_WINDOW: case L_WINDOW_GONE: {
      if (m == L_WINDOW) itemScrollBar(o);
      int32_t answer = CUIOBJECT_HANDLER(o, m, a1, a2);
      toPartner(l, m, a1, a2);
      return answer;
    }
    case L_SET_PARTNER: return setPartner(o, l, a1);
    case L_COPY: copyFrom(o, a1, l->count); return 0;
    case L_COPY_SPREAD: {
      OBJECT_T* source = objFromId(a1);
      ITEM_LIST_T* s = source ? itemList(source) : nullptr;
      if (!s) return 0;
      // Counts in blocks of the source's size: 4 source items and a2 = 2 give position 8, where 4
      // empty items are inserted before the copy.
      int32_t at = s->count * a2;
      for (int32_t i = 0; i < s->count; ++i) itemInsert(o, at, 0, "");
      copyFrom(o, a1, at);
      return 0;
    }
    default: return MENU_HANDLER(o, m, a1, a2);
  }
}
