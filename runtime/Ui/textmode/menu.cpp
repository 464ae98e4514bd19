// The text-mode menu classes: their item messages, selections, layout and
// the keys of their items.
#include <cstring>

#include "forms.h"
#include "items.h"
#include "mxerror.h"
#include "mxheap.h"
#include "objects.h"
#include "console.h"
#include "mxini.h"
#include "sysservices.h"
#include "textwin.h"
#include "value.h"
#include "vmstate.h"

namespace {
// SI_ENTRY_COLUMN, unlike the M_ and KEY_ values, is an index into sysint.words.
enum : int32_t {
  M_CURRENT = 13, M_SET_CURRENT = 14, M_TOP = 15, M_SET_TOP = 16, M_TEXT = 17, M_SET_TEXT = 18,
  M_DATA = 19, M_SET_DATA = 20, M_COUNT = 21, M_SELECTED_COUNT = 23, M_SELECT_ALL = 24,
  M_VALUE = 25, M_SET_VALUE = 26, M_SET_STYLE = 31, M_STYLE = 32, M_SET_WRAP = 33, M_WRAP = 34,
  M_SET_SHADOW = 35, M_SHADOW = 36, M_IS_SELECTED = 37, M_SELECT = 38, M_SET_BIT3 = 39, M_BIT3 = 40,
  M_AT_POSITION = 41, M_AT_POSITION2 = 42, M_SET_MARK = 43, M_MARK = 44, M_REDISPLAY = 49, M_KEY = 55,
  M_CLEAR_TEXTS = 59, M_SEARCH = 61, M_ITEM_VALUE = 62, M_SET_ITEM_VALUE = 63, M_SEARCH_MODE = 64,
  M_SET_SEARCH_MODE = 65, M_KEY_UP = 72, M_KEY_DOWN = 73, M_SHADOW_ALL = 100, M_SET_SHADOW_ALL = 101,
  M_ACTIVATE = 117, M_LEAVE = 119, M_SET_LAYOUT = 127, M_LAYOUT = 128, M_GROUP_COUNT = 129,
  M_SET_ENTRY = 138, M_ENTRY = 139, M_CHOOSE = 144, M_CHANGED = 145, M_SET_CHANGED = 146,
  M_FOLLOW = 147, M_SET_FOLLOW = 148, M_DISPLAY_POS = 193, M_COPY_ITEMS = 194, M_SELECT_NEW = 197, M_DESTROY = 204,
  M_CREATE = 219, M_SCROLL_TO = 274, M_ENTER_FROM = 328, M_SIZE = 337, M_REDRAW_ALL = 413,
  M_REDRAW_ITEM = 414, M_SET_LAYER = 415, M_LAYER = 416, M_SET_GRID = 417, M_GRID = 418,
  M_POSITION = 440, M_SORT = 452, M_SELF = 457,
  KEY_ARROW_UP = 272, KEY_ARROW_DOWN = 273, KEY_ARROW_LEFT = 260, KEY_ARROW_RIGHT = 261, KEY_HOME = 257,
  M_STEP_DOWN = 53, M_STEP_UP = 54, M_PALETTE = 66, M_SET_PALETTE = 67, M_EDIT = 203, M_HIGHLIGHT = 213,
  M_EXTENT = 223, M_POINTER = 253, M_POINTER_UP = 256, M_POINTER_CLICK = 259, M_SET_ITEM_COLOUR = 320,
  M_ITEM_COLOUR = 321, M_WINDOW = 220, M_DESKTOP_ACTIVATE = 251, SI_ENTRY_COLUMN = 82,
};
// The D_ bits belong to the list's displayFlags, the I_ bits to an item's flags and OBJF_ITEM_WALK
// to the object's flags. D_STYLE_SHIFT is a shift count, not a mask.
enum : uint32_t {
  D_STYLE_SHIFT = 2, D_PALETTE = 1u << 5, D_SHADOW_ALL = 1u << 6, D_FOLLOW_TOP = 1u << 7, D_LAYER = 1u << 9,
  I_BIT3 = 1u << 3, I_CHANGED = 1u << 6, OBJF_ITEM_WALK = 1u << 14,
};

// Message arguments and answers are 32 bits wide, so an address travels as its low 32 bits. textAt
// rebuilds the same pointer only if the upper bits were zero.
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }
uint32_t styleOf(const ITEM_LIST_T* l) { return (l->displayFlags & ITEMD_CHECK_MASK) >> D_STYLE_SHIFT; }

// The old string is freed before the new one is copied, so text must not point into the item's own
// string. A null text is stored as an empty string, and a failed allocation ends in the fatal
// error, so callers may count on item->text afterwards.
void setText(ITEM_T* item, const char* text) {
  mx_free(&item->text);
  mx_stralloc(&item->text, text ? text : "");
  if (!item->text) sysFatalError(__FILE__, __LINE__, "item->mi_name != ((void *)0)");
}

// Copies items from another menu, list or item object; the send's argument
// list gives the source position, the source object, the destination
// position and the count.
int32_t copyItems(OBJECT_T* o, int32_t m) {
  // The argument list is read only for these two kinds of call; otherwise nothing is copied and
  // the answer is 0.
  if (objState.kind != KIND_HANDLER_CMD && objState.kind != KIND_HANDLER_C) return 0;
  int32_t args[4];
  for (int32_t i = 0; i < 4; ++i) {
    // Arguments are numbered from 1. A conversion error stops here, before anything has been
    // copied.
    objArgConverted(i + 1, m, TYPE_INTEGER);
    if (errState.pending) return 0;
    args[i] = valReg.integer;
  }
  // The id is checked against the table's range before the lookup. A missing source gets kind -1
  // and leaves by the same test as an object of the wrong kind.
  OBJECT_T* source = args[1] > 0 && args[1] <= objTable.highest ? objFromId(args[1]) : nullptr;
  int32_t k = source ? objKindOf(source) : -1;
  if (k != KIND_MENU && k != KIND_LIST && k != KIND_ITEMS) return 0;
  itemCopy(source, args[0], o, args[2], args[3]);
  return 0;
}

// The colour scheme of the object's class, or of the nearest parent's that has one.
int32_t schemeOf(OBJECT_T* o) {
  // The walk starts at the object itself, so its own class wins over its parents. Classes without
  // a record or with scheme 0 are passed over, and 0 comes back if none has one.
  for (OBJECT_T* p = o; p; p = p->parent)
    if (CLASS_T* c = clsRecord(p->classNumber))
      if (c->scheme) return c->scheme;
  return 0;
}

// A bit of item n: read, or written with f & 1 (and the item redrawn).
int32_t itemBit(OBJECT_T* o, int32_t n, uint32_t bit, bool write, int32_t f) {
  // A missing item reads as 0, the same answer as a clear bit. On writing only the lowest bit of f
  // counts, so 2 clears the bit.
  ITEM_T* item = itemGet(o, n);
  if (!item) return 0;
  if (!write) return (item->flags & bit) ? 1 : 0;
  item->flags = (f & 1) ? item->flags | bit : item->flags & ~bit;
  itemRedraw(o, item);
  return 0;
}

// In contrast to itemBit, any nonzero f sets the bit, 2 included, and nothing is redrawn; a caller
// that needs a new display must ask for it.
int32_t displayBit(ITEM_LIST_T* l, uint32_t bit, bool write, int32_t f) {
  if (!write) return (l->displayFlags & bit) ? 1 : 0;
  l->displayFlags = f ? l->displayFlags | bit : l->displayFlags & ~bit;
  return 0;
}

// Selects item n (f & 3; 3 toggles). Outside the check style of several
// selections, a change clears the others first.
int32_t selectItem(OBJECT_T* o, ITEM_LIST_T* l, int32_t n, int32_t f) {
  // The answer is 1 only when there is no such item; an item already in the wanted state answers 0
  // without a redraw.
  ITEM_T* item = n == ITEM_CURRENT ? l->current : itemFind(o, n);
  if (!item) return 1;
  bool was = item->flags & ITEMF_SELECTED;
  // 3 inverts the present state, 1 selects, and 0 or 2 clears.
  bool want = (f & 3) == 3 ? !was : (f & 1);
  if (want == was) return 0;
  uint32_t style = styleOf(l);
  if (style != 2) {
    for (ITEM_T* i = l->first; i; i = i->next)
      if (i != item && (i->flags & ITEMF_SELECTED)) {
        i->flags &= ~ITEMF_SELECTED;
        itemRedraw(o, i);
      }
    // With the others cleared, the count stands for this item alone. If it was selected and is now
    // to be cleared in style 0 or 1, the count goes from 1 to 0 below.
    l->selected = was ? 1 : 0;
    if (style == 3) want = true;
  }
  if (want) {
    item->flags |= ITEMF_SELECTED;
    ++l->selected;
  } else {
    item->flags &= ~ITEMF_SELECTED;
    if (l->selected > 0) --l->selected;
  }
  itemRedraw(o, item);
  return 0;
}

// The write is dropped when the array is absent or the index lies outside it, so callers need no
// check of their own.
void setSysint(int32_t i, int32_t v) {
  if (sysint.words && i >= 0 && uint32_t(i) < sysint.count) sysint.words[i] = v;
}

// Steps the focus object's current item by a key, as message 55.
int32_t stepFocus(bool down) {
  // Works on the focus object, whichever object received the step message.
  OBJECT_T* focus = objUi.focus;
  if (!focus) return 0;
  objSend(focus, M_LEAVE, 0, 0);
  ITEM_LIST_T* fl = itemList(focus);
  // A list with a column count moves along its row: with 3 columns, a step down sends the right
  // arrow, 261, instead of 273.
  bool sideways = fl && fl->columns > 0;
  int32_t key = down ? (sideways ? KEY_ARROW_RIGHT : KEY_ARROW_DOWN) : (sideways ? KEY_ARROW_LEFT : KEY_ARROW_UP);
  objSend(focus, M_KEY, key, 0);
  objSend(focus, M_KEY, KEY_HOME, 0);
  return 0;
}

// The pointer on shown row r: the item there, and the entry column x.
ITEM_T* pointerItem(OBJECT_T* o, ITEM_LIST_T* l, int32_t r) {
  // Rows count from 1 at the top item: with top at position 4, row 3 is position 6. Rows below 1
  // have no item.
  if (r < 1) return nullptr;
  return itemFind(o, itemIndexOf(o, l->top) + r - 1);
}
void entryColumn(ITEM_LIST_T* l, ITEM_T* item, int32_t x) {
  // Nothing is written unless the current item is an entry. The column is then kept only if the
  // pointer is on that same item and it is not shadowed; otherwise 0 is stored.
  if (l->current && (l->current->flags & ITEMF_ENTRY))
    setSysint(SI_ENTRY_COLUMN, item == l->current && !(item->flags & ITEMF_SHADOWED) ? x : 0);
}

// Edits the current item in its window (the shown value is taken back) or,
// for a shadowed item, waits for a key.
int32_t editItem(OBJECT_T* o, ITEM_LIST_T* l) {
  // Answers the key that the wait or the edit returned, or 0 when there is no current item.
  ITEM_T* item = l->current;
  if (!item) return 0;
  if (item->flags & ITEMF_SHADOWED) {
    // The highlight is switched on for the wait and off again after the key. It goes to the focus
    // object, or to this one when nothing has the focus.
    OBJECT_T* focus = objUi.focus ? objUi.focus : o;
    objSend(focus, M_HIGHLIGHT, 1, 0);
    int32_t key = termReadKey();
    objSend(focus, M_HIGHLIGHT, 0, 0);
    return key;
  }
  // The form functions count items from 1 while the list counts from 0, hence the + 1 here and the
  // n - 1 for the link propagation below.
  int32_t n = itemIndexOf(o, item) + 1;
  formChangeItemFlags(o->value, n, 1u << 13, (item->flags & I_BIT3) ? 1 : 0);
  if (o->textWindow) termSelectWindow(static_cast<TEXT_WINDOW_T*>(o->textWindow));
  CLASS_T* c = clsRecord(o->classNumber);
  int32_t key = formEditItemValue(o->value, n, item->text, c ? c->colour2 : 0, c ? c->colour1 : 0);
  FORM_FIELD_T* f = formField(vm.currentField);
  // The edited value is taken over only when both bits of 0xC0 are set in the field type: 0xC3
  // passes, 0x83 does not. Without a field or a text the item keeps its old string.
  if (f && (f->type & 0xC0) == 0xC0 && valReg.text) {
    setText(item, valReg.text);
    // Besides the item's changed bit, this message turns on the list-wide one. The propagation
    // follows setText, so linked items are handed the new text.
    objSend(o, M_SET_CHANGED, ITEM_CURRENT, 1);
    if (item->flags & ITEMF_LINKED) itemLinkPropagate(o, n - 1, item->text);
  }
  if (iniOptions.screenOption == 1) setSysint(SI_ENTRY_COLUMN, 0);
  return key;
}

void makeCurrent(OBJECT_T* o, ITEM_LIST_T* l, int32_t n) {
  // Positions outside the list are ignored, so callers may send count - 1 for an empty list.
  if (n < 0 || n >= l->count) return;
  int32_t old = itemIndexOf(o, l->current);
  // The move goes through a message whose answer is the position really scrolled to, so a handler
  // can send current elsewhere. MENU_HANDLER answers n unchanged, after selecting the item in
  // style 3.
  int32_t take = objSend(o, M_CHOOSE, old, n);
  itemScrollTo(o, take, old);
}
}  // namespace

// Without an item list only the size message is answered here and all others go to the base
// handler, so the cases below can use the list unchecked. Steps that another handler may want to
// change are sent with objSend instead of being called directly.
int32_t MENU_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  ITEM_LIST_T* l = o && o->id != OBJ_ID_NULL ? itemList(o) : nullptr;
  if (!l) return m == M_SIZE ? ITEM_RECORD_SIZE : CUIOBJECT_HANDLER(o, m, a1, a2);
  int32_t family = objFamilyOf(o);
  switch (m) {
    case M_CURRENT: return itemIndexOf(o, l->current);
    case M_SET_CURRENT: makeCurrent(o, l, a1); return 0;
    case M_TOP: return itemIndexOf(o, l->top);
    case M_SET_TOP: {
      ITEM_T* item = itemGet(o, a1);
      if (!item) return 0;
      itemSetTop(o, item);
      // A zero a2 counts as not given: 5 and 7 set top 5 and current 7, while 5 and 0 set both to
      // 5.
      objSend(o, M_SET_CURRENT, a2 ? a2 : a1, 0);
      return 0;
    }
    case M_TEXT: {
      ITEM_T* item = itemGet(o, a1);
      // The answer is the address of the item's own string, which setText frees, so it must not be
      // used after the text has been replaced.
      return item ? wordOf(item->text ? item->text : "") : 0;
    }
    case M_SET_TEXT: {
      ITEM_T* item = itemGet(o, a1);
      if (!item) return 0;
      setText(item, textAt(a2));
      itemRedraw(o, item);
      return 0;
    }
    case M_DATA: case M_SET_DATA: {
      ITEM_T* item = itemGet(o, a1);
      if (!item) return 0;
      if (m == M_DATA) return item->data;
      item->data = a2;
      return 0;
    }
    case M_COUNT: return l->count;
    case 22: return 0;
    case M_SELECTED_COUNT: return l->selected;
    case M_SELECT_ALL:
      // The count is rebuilt in the loop. Selecting passes over shadowed items but still counts
      // those already selected: of 5 items with 2 shadowed, one of them selected before, the
      // result is 4. Clearing applies to shadowed items as well.
      l->selected = 0;
      for (ITEM_T* i = l->first; i; i = i->next) {
        if (a1 && !(i->flags & ITEMF_SHADOWED)) i->flags |= ITEMF_SELECTED;
        else if (!a1) i->flags &= ~ITEMF_SELECTED;
        if (i->flags & ITEMF_SELECTED) ++l->selected;
      }
      objSend(o, M_REDISPLAY, 0, 0);
      return 0;
    case M_VALUE: return l->menuValue;
    case M_SET_VALUE: l->menuValue = a1; return 0;
    case M_SET_STYLE: {
      uint32_t style = uint32_t(a1) & 3;
      l->displayFlags = (l->displayFlags & ~ITEMD_CHECK_MASK) | (style << D_STYLE_SHIFT);
      int32_t kind = objKindOf(o);
      // This only turns the bit on. Style 3, lists and item objects keep whatever setting they
      // had.
      if (kind != KIND_LIST && kind != KIND_ITEMS && style != 3) l->displayFlags |= D_FOLLOW_TOP;
      // For family 8 the walk bit follows the style: style 2 sets it and the others clear it.
      if (family == 8) o->flags = style == 2 ? o->flags | OBJF_ITEM_WALK : o->flags & ~OBJF_ITEM_WALK;
      return 0;
    }
    case M_STYLE: return int32_t(styleOf(l));
    case M_SET_WRAP: return displayBit(l, ITEMD_WRAP, true, a1);
    case M_WRAP: return displayBit(l, ITEMD_WRAP, false, 0);
    case M_SET_SHADOW: return itemBit(o, a1, ITEMF_SHADOWED, true, a2);
    case M_SHADOW: return itemBit(o, a1, ITEMF_SHADOWED, false, 0);
    case M_IS_SELECTED: return itemBit(o, a1, ITEMF_SELECTED, false, 0);
    case M_SELECT: return selectItem(o, l, a1, a2);
    case M_SET_BIT3: return itemBit(o, a1, I_BIT3, true, a2);
    case M_BIT3: return itemBit(o, a1, I_BIT3, false, 0);
    case M_AT_POSITION: case M_AT_POSITION2:
      // displayPos counts from 1 and the base handler is given a position from 0, so display
      // position 1 becomes 0.
      if (a1 == ITEM_CURRENT) a1 = l->displayPos - 1;
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    case M_SET_MARK: {
      ITEM_T* item = itemGet(o, a1);
      if (!item) return 0;
      // Marking an item takes away its entry bit; removing the mark later does not bring that bit
      // back.
      if (a2 & 1) item->flags = (item->flags | ITEMF_MARKED) & ~ITEMF_ENTRY;
      else item->flags &= ~ITEMF_MARKED;
      itemRedraw(o, item);
      return 0;
    }
    case M_MARK: return itemBit(o, a1, ITEMF_MARKED, false, 0);
    case M_REDISPLAY: return itemDisplay(o);
    case M_KEY: return l->current ? itemKeys(o, a1) : 0;
    case M_KEY_UP: return objSend(o, M_KEY, KEY_ARROW_UP, 0);
    case M_KEY_DOWN: return objSend(o, M_KEY, KEY_ARROW_DOWN, 0);
    case M_CLEAR_TEXTS:
      for (ITEM_T* i = l->first; i; i = i->next) setText(i, "");
      itemDisplay(o);
      return 0;
    case M_SEARCH: return itemSearch(o, textAt(a1), a2);
    case M_ITEM_VALUE: {
      ITEM_T* item = itemGet(o, a1);
      return item ? item->value : 0;
    }
    case M_SET_ITEM_VALUE: {
      // The lower half of a1 is the signed item number, and any nonzero upper half passes true as
      // the last argument: 0x00010003 means item 3 with true.
      ITEM_T* item = itemGet(o, int16_t(a1 & 0xFFFF));
      if (item) itemSetValue(item, a2, (uint32_t(a1) >> 16) != 0);
      return 0;
    }
    case M_SEARCH_MODE: return int32_t(l->displayFlags & ITEMD_SEARCH_MASK);
    case M_SET_SEARCH_MODE:
      l->displayFlags = (l->displayFlags & ~ITEMD_SEARCH_MASK) | (uint32_t(a1) & ITEMD_SEARCH_MASK);
      l->cursorColumn = a2;
      return 0;
    case M_SHADOW_ALL: return displayBit(l, D_SHADOW_ALL, false, 0);
    case M_SET_SHADOW_ALL:
      displayBit(l, D_SHADOW_ALL, true, a1);
      // A nonzero a2 also writes the changed bit of each item. M_SET_CHANGED sends 0 there, so the
      // other items keep theirs.
      if (a2)
        for (ITEM_T* i = l->first; i; i = i->next) i->flags = a1 ? i->flags | I_CHANGED : i->flags & ~I_CHANGED;
      return 0;
    case M_ACTIVATE: case M_LEAVE:
      l->cursorColumn = 0;
      // Follow-top moves current before the style 3 check, so that check works on the item current
      // by then. Leaving skips this step but still makes sure that style 3 has its current item
      // selected.
      if (m == M_ACTIVATE && (l->displayFlags & D_FOLLOW_TOP) && l->count)
        objSend(o, M_SET_CURRENT, itemIndexOf(o, l->top), 0);
      if (styleOf(l) == 3 && l->count && l->current && !(l->current->flags & ITEMF_SELECTED))
        objSend(o, M_SELECT, ITEM_CURRENT, 1);
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    case M_SET_LAYOUT:
      // A zero leaves the old value in place. Only the low 8 bits are stored, so values should
      // stay within 1 to 255.
      if (a1) l->perRow = uint8_t(a1);
      if (a2) l->unused = uint8_t(a2);
      return 0;
    case M_LAYOUT: return l->perRow;
    case M_GROUP_COUNT: return formGroupItemCount(o->value);
    case M_SET_ENTRY: return itemBit(o, a1, ITEMF_ENTRY, true, a2);
    case M_ENTRY: return itemBit(o, a1, ITEMF_ENTRY, false, 0);
    case M_CHOOSE: {
      ITEM_T* item = itemFind(o, a2);
      // In style 3 the selection travels with the current item. M_SELECT_NEW is used instead of
      // M_SELECT because it also sets the item's changed bit.
      if (styleOf(l) == 3 && item && !(item->flags & ITEMF_SELECTED)) objSend(o, M_SELECT_NEW, a2, 1);
      return a2;
    }
    case M_CHANGED: return itemBit(o, a1, I_CHANGED, false, 0);
    case M_SET_CHANGED: {
      ITEM_T* item = itemGet(o, a1);
      if (!item) return 0;
      item->flags = (a2 & 1) ? item->flags | I_CHANGED : item->flags & ~I_CHANGED;
      // The first changed item turns on the list-wide bit. Clearing an item's bit leaves the
      // list-wide one as it is.
      if ((a2 & 1) && !(l->displayFlags & D_SHADOW_ALL)) objSend(o, M_SET_SHADOW_ALL, 1, 0);
      return 0;
    }
    case M_FOLLOW: return displayBit(l, D_FOLLOW_TOP, false, 0);
    case M_SET_FOLLOW: return displayBit(l, D_FOLLOW_TOP, true, a1);
    case M_DISPLAY_POS: return l->displayPos;
    case M_COPY_ITEMS: return copyItems(o, m);
    case M_SELECT_NEW: {
      ITEM_T* item = itemFind(o, a1);
      if (item && !(item->flags & ITEMF_SELECTED)) {
        objSend(o, M_SELECT, a1, a2);
        objSend(o, M_SET_CHANGED, a1, 1);
      }
      return 0;
    }
    case M_DESTROY:
      // Must come before the items are freed, because the leave code reads the current item and
      // may select it.
      objSend(o, M_LEAVE, 0, 0);
      itemFreeAll(o);
      l->firstShown = 0;
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    case M_CREATE: {
      l->perRow = 1;
      l->displayFlags = (l->displayFlags & ~ITEMD_SEARCH_MASK) | 2u;
      // Families 24 and 8 have a fixed style; the others keep the one already in displayFlags. The
      // style is settled first because follow-top depends on it: family 24 gets style 3 and so no
      // follow-top.
      uint32_t style = family == 24 ? 3 : family == 8 ? 2 : styleOf(l);
      l->displayFlags = (l->displayFlags & ~ITEMD_CHECK_MASK) | (style << D_STYLE_SHIFT);
      displayBit(l, D_FOLLOW_TOP, true, family != 21 && style < 3);
      if (family == 7 || family == 10 || family == 21) o->flags |= OBJF_ITEM_WALK;
      formShowItems(o);
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    }
    case M_SCROLL_TO: return itemScrollTo(o, a1, itemIndexOf(o, l->current));
    case M_ENTER_FROM:
      // Bit 1 of a1 forces the entry. Without it, style 3 and objects lacking the walk bit keep
      // their current item. Bit 0 then picks the first item instead of the last, so 3 goes to the
      // first in any case.
      if (!(a1 & 2) && (styleOf(l) == 3 || !(o->flags & OBJF_ITEM_WALK))) return 0;
      if (l->count) objSend(o, M_SET_CURRENT, (a1 & 1) ? 0 : l->count - 1, 0);
      return 0;
    case M_SIZE: return ITEM_RECORD_SIZE;
    case M_REDRAW_ALL: case M_REDRAW_ITEM: {
      // The layer bit is off only while drawing. Just that bit is saved, so other flags changed by
      // the drawing survive the restore.
      uint32_t saved = l->displayFlags & D_LAYER;
      l->displayFlags &= ~D_LAYER;
      if (m == M_REDRAW_ALL) itemDisplay(o);
      else if (ITEM_T* item = itemGet(o, a1)) itemRedraw(o, item);
      l->displayFlags |= saved;
      return 0;
    }
    case M_SET_LAYER: return displayBit(l, D_LAYER, true, a1);
    case M_LAYER: return displayBit(l, D_LAYER, false, 0);
    case M_SET_GRID:
      l->columns = uint8_t(a1);
      l->rows = uint8_t(a2);
      return 0;
    // Rows go in the upper half and columns in the lower: 5 rows and 2 columns answer 327682.
    case M_GRID: return l->rows * 65536 + l->columns;
    case M_POSITION: {
      int32_t row = 0, column = 0;
      // The position is passed counted from 1. Row 3 and column 10 are answered as 196618, packed
      // like the grid.
      formItemPosition(o->value, a1 + 1, &row, &column);
      return row * 65536 + column;
    }
    case M_SORT: itemSort(o, 1); return 0;
    case M_SELF: return o->id;
    case M_STEP_DOWN: return stepFocus(true);
    case M_STEP_UP: return stepFocus(false);
    case M_PALETTE: return displayBit(l, D_PALETTE, false, 0);
    case M_SET_PALETTE:
      displayBit(l, D_PALETTE, true, a1);
      // Page colours are set only when the bit is turned on, with palette entry 0 for both; the
      // window message below is sent either way.
      if (a1) {
        int32_t colour = clsPaletteGet(schemeOf(o), 0);
        formSetPageColors(o->value, colour, colour);
      }
      objSend(o, M_WINDOW, 2, 0);
      return 0;
    case M_EDIT: return editItem(o, l);
    case M_HIGHLIGHT:
      if (o->textWindow) termSelectWindow(static_cast<TEXT_WINDOW_T*>(o->textWindow));
      if (l->current) itemRedraw(o, l->current);
      // cursorColumn counts from 1 and the window from 0, so 5 becomes 4, and an unset 0 also
      // lands in column 0.
      if (a1) formCursorInWindow(l->cursorColumn > 0 ? l->cursorColumn - 1 : 0);
      return 0;
    case M_EXTENT: return formObjectExtent(o, reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a1))),
                                           reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a2))));
    case M_POINTER: case M_POINTER_UP: {
      ITEM_T* item = pointerItem(o, l, a1);
      if (!item) return 0;
      entryColumn(l, item, a2);   // both messages end here: neither toggles the item
      return 0;
    }
    case M_POINTER_CLICK: {
      // The desktop is asked first, and a nonzero answer drops the click.
      if (objSend(objFromId(OBJ_ID_DESKTOP), M_DESKTOP_ACTIVATE, o->id, 0) != 0) return 0;
      // The item is looked up before the set-current message, which may scroll the top that the
      // row is counted from.
      ITEM_T* item = pointerItem(o, l, a1);
      if (!item) return 0;
      objSend(o, M_SET_CURRENT, itemIndexOf(o, item), 0);
      if (item->flags & ITEMF_ENTRY) setSysint(SI_ENTRY_COLUMN, (item->flags & ITEMF_SHADOWED) ? 0 : a2);
      return 0;
    }
    case M_SET_ITEM_COLOUR: {
      // The colour is set with the object's own window selected, and the window current before is
      // selected again afterwards.
      TEXT_WINDOW_T* before = termCurrentWindow();
      if (o->textWindow) termSelectWindow(static_cast<TEXT_WINDOW_T*>(o->textWindow));
      formSetItemColor(o->value, a1 + 1, a2);
      termSelectWindow(before);
      return 0;
    }
    case M_ITEM_COLOUR: return formItemColor(o->value, a1 + 1);
    default: return CUIOBJECT_HANDLER(o, m, a1, a2);
  }
}
