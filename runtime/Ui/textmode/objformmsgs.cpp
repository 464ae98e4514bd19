// The base handler's messages for text-mode objects on screen pages: the
// displayed list, redisplay, hit tests, colours, the form context and the
// focus navigation between objects.
#include "console.h"
#include "focus.h"
#include "forms.h"
#include "items.h"
#include "navigate.h"
#include "objects.h"
#include "textwin.h"

namespace {
// The M_ names are message numbers. HIT_OUTSIDE and SHOW_REFUSED are answers, and the LOC_ values
// are the location modes that message 6 keeps in the object's flags.
enum : int32_t {
  M_SHOW = 4, M_LOCATION = 5, M_SET_HIDDEN = 29, M_JUSTIFY = 41, M_JUSTIFY_OTHER = 42, M_REDISPLAY = 49,
  M_NEXT_ITEM = 52, M_PREV_ITEM = 115, M_REFUSES_SHOW = 157, M_HIT = 206, M_COLOURS = 207,
  M_FOCUS_NEXT = 209, M_FOCUS_PREV = 210, M_TO_FRONT = 214, M_DROP_LAST = 215, M_WINDOW = 220,
  M_GET_COLOURS = 222, M_PARENT_LOCATION = 224, M_ACTIVATE_ID = 251, M_SELECT_CONTEXT = 270,
  M_FORWARD = 286, M_BACKWARD = 287, M_GROUP_NEXT = 313, M_GROUP_PREV = 314, M_NEXT_OBJECT = 333,
  M_PREV_OBJECT = 334, M_CONTEXT_WORD = 464, M_SELECT_CONTEXT_OF = 465, M_LAYER_COLOURS = 273,
  M_CLOSE_WINDOW = 221, M_DESTROY = 204, M_SET_LOCATION = 6, HIT_OUTSIDE = -1, SHOW_REFUSED = 3,
  LOC_ABSOLUTE = 0, LOC_PARENT = 1, LOC_PARENT_ITEM = 2,
};
// The location mode fills bits 4 and 5, so mode 2 is stored as 2 << 4 = 32.
enum : uint32_t {
  F_LOCATION_SHIFT = 4, F_LOCATION_MODE = 3u << 4, F_HIDDEN = 1u << 8, F_LAYER = 1u << 9, F_HIT_OUTSIDE = 1u << 13,
};

// Holds an object id, 0 until message 270 or 465 first finds a target.
int32_t contextWord;   // the current form context (message 464)

// Message arguments are 32 bits wide, so a variable's address travels as a number. The step
// through uint32_t keeps an address with its top bit set from being sign-extended.
int32_t* wordAt(int32_t a) { return reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a))); }
TEXT_WINDOW_T* windowOf(OBJECT_T* o) { return static_cast<TEXT_WINDOW_T*>(o->textWindow); }

// Redisplay: 1 opens the page window; 2 shows the page again in it.
void redisplay(OBJECT_T* o, int32_t how) {
  if (o->flags & F_LAYER) return;
  if (how == 1) {
    if (!o->textWindow) formOpenPageWindow(o);
    return;
  }
  // An object that is hidden, off the displayed list or without a window has nothing to show
  // again.
  if (how != 2 || formDisplayFind(o->id) < 0 || (o->flags & F_HIDDEN) || !o->textWindow) return;
  // The selected window outlives this call, so it is remembered here and put back once the page is
  // shown.
  TEXT_WINDOW_T* before = termCurrentWindow();
  termSelectWindow(windowOf(o));
  termMoveCursor(0, 0);
  formShowPageInWindow(formWindowIndex(o->value));
  termSelectWindow(before);
}

// The item of the object's page under the pointer (row << 16 | column), from 1.
int32_t hitTest(OBJECT_T* o, int32_t at) {
  if (o->flags & F_LAYER) return HIT_OUTSIDE;
  // Both halves are read unsigned: 0x0003000A is row 3, column 10.
  int32_t row = int32_t(uint32_t(at) >> 16), column = at & 0xFFFF, pageRow = 0, pageColumn = 0;
  formGetObjectPosition(o, &pageRow, &pageColumn);
  if (pageRow == FORM_NO_POSITION) pageRow = 0;
  if (pageColumn == FORM_NO_POSITION) pageColumn = 0;
  int32_t g = o->value, count = formGroupItemCount(g);
  for (int32_t i = 1; i <= count; ++i) {
    const FORM_FIELD_T* f = formField(formItemField(g, i));
    // The right edge is exclusive: page column 5, field column 2 and length 4 cover columns 7 to
    // 10. Where fields overlap, the lowest item number wins.
    if (!f || pageRow + f->row != row || column < pageColumn + f->column || column >= pageColumn + f->column + f->length)
      continue;
    // An object in focus mode 1 answers -1 even when the pointer is on one of its items.
    return ((o->flags & OBJF_FOCUS_MODE_MASK) >> 6) == 1 ? HIT_OUTSIDE : i;
  }
  return (o->flags & F_HIT_OUTSIDE) ? HIT_OUTSIDE : 0;
}

// Moves an object by a difference. Objects that keep their place in their
// own record (flag 9: edit windows, virtual consoles) are told with 225; a
// window that did not follow is moved here. Other objects with flag 9 are
// placed by the window layer. Page-bound objects move their text window and
// their page, or only the page while they have no window.
void moveBy(OBJECT_T* o, int32_t dRow, int32_t dColumn) {
  if (dRow == 0 && dColumn == 0) return;
  if (o->flags & F_LAYER) {
    TEXT_WINDOW_T* w = windowOf(o);
    if (!w && objKindOf(o) != KIND_EDIT) return;
    // The old place is noted before the object is told, because that is how a window that did not
    // follow is recognised. The pointer is compared before the window is read again, so one that
    // was closed or replaced during the move is not touched.
    int32_t row = w ? w->row : 0, column = w ? w->column : 0;
    formMoveObject(o, dRow, dColumn);
    if (w && windowOf(o) == w && w->row == row && w->column == column) termMoveWindow(w, row + dRow, column + dColumn);
    return;
  }
  if (TEXT_WINDOW_T* w = windowOf(o)) formRelocateObject(o, dRow, dColumn, w);
  else formMoveObject(o, dRow, dColumn);
}

// Message 6: row in the low half of a1 (signed) with the location mode in
// bits 16-17, column a2. Mode 1 is relative to the parent, mode 2 to the
// parent's current item; an object on a window group always uses mode 1.
void setLocation(OBJECT_T* o, int32_t a1, int32_t a2) {
  // The row is sign-extended from 16 bits: a1 = 0x0001FFFF means row -1 in mode 1.
  int32_t row = int16_t(a1 & 0xFFFF), column = a2;
  uint32_t mode = (uint32_t(a1) >> 16) & 3u;
  if (o->value < 0) mode = LOC_PARENT;
  // The mode is stored before the parent is looked up, so an object without a parent keeps it
  // although its coordinates are then taken as absolute.
  o->flags = (o->flags & ~F_LOCATION_MODE) | (mode << F_LOCATION_SHIFT);
  OBJECT_T* parent = o->id != OBJ_ID_DESKTOP ? o->parent : nullptr;
  if ((mode == LOC_PARENT || mode == LOC_PARENT_ITEM) && parent) {
    int32_t parentRow = 0, parentColumn = 0;
    formObjectLocation(parent, &parentRow, &parentColumn);
    row += parentRow;
    column += parentColumn;
    int32_t kind = objKindOf(parent);
    ITEM_LIST_T* l = itemList(parent);
    // When the parent has no current item or is of another kind, mode 2 falls back to the parent's
    // own position.
    if (mode == LOC_PARENT_ITEM && l && l->current &&
        (kind == KIND_PLAIN || kind == KIND_MENU || kind == KIND_LIST || kind == KIND_ITEMS)) {
      int32_t itemRow = 0, itemColumn = 0;
      formItemPosition(parent->value, l->displayPos > 0 ? l->displayPos : 1, &itemRow, &itemColumn);
      row += itemRow;
      column += itemColumn;
    }
  }
  // The target is absolute by now, but moveBy takes a difference. With the parent at (5, 10), mode
  // 1, row 2 and column 3 the target is (7, 13); an object now at (4, 13) moves by (3, 0).
  int32_t nowRow = 0, nowColumn = 0;
  formObjectLocation(o, &nowRow, &nowColumn);
  moveBy(o, row - nowRow, column - nowColumn);
}

// Two zeros ask the parent for its pair; whatever is still zero then comes from the class. With
// (7, 0) the parent is not asked, and the highlight takes the class's colour2.
void colours(OBJECT_T* o, int32_t normal, int32_t highlight) {
  // Noted before the defaults are filled in, so that only colours given by the sender cause a
  // redisplay.
  int32_t redraw = normal || highlight;
  if (!normal && !highlight && o->parent) {
    objSend(o->parent, M_GET_COLOURS, int32_t(uintptr_t(&normal)), int32_t(uintptr_t(&highlight)));
  }
  CLASS_T* c = clsRecord(o->classNumber);
  if (!normal && c) normal = c->colour1;
  if (!highlight && c) highlight = c->colour2;
  if (o->flags & F_LAYER) objSend(o, M_LAYER_COLOURS, normal, highlight);
  else formSetPageColors(o->value, normal, highlight);
  if (redraw) objSend(o, M_WINDOW, 2, 0);
}
}  // namespace

// Asks by message instead of reading the window, so a handler that answers message 5 itself is
// respected. The halves are read as signed, and a missing position counts as 0.
void formObjectLocation(OBJECT_T* o, int32_t* row, int32_t* column) {
  int32_t at = objSend(o, M_LOCATION, 0, 0);
  *row = int16_t(uint32_t(at) >> 16);
  *column = int16_t(at & 0xFFFF);
  if (*row == FORM_NO_POSITION) *row = 0;
  if (*column == FORM_NO_POSITION) *column = 0;
}

// True means the message is finished and *answer holds its result, which is 0 unless a case sets
// it. False leaves the message to the caller.
bool formObjectMessage(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t* answer) {
  *answer = 0;
  switch (m) {
    case M_SHOW:
      if (a1 != 1) return true;
      // An object already displayed is brought to the front instead of being added a second time.
      // Otherwise it may refuse through message 157, and the sender gets 3.
      if (formDisplayFind(o->id) >= 0) {
        objSend(o, M_TO_FRONT, 0, 0);
      } else if (objSend(o, M_REFUSES_SHOW, 0, 0) != 0) {
        *answer = SHOW_REFUSED;
      } else {
        formDisplayAdd(o);
      }
      return true;
    case M_LOCATION: {
      int32_t row = 0, column = 0;
      // An open window's own position counts; the page's position is used only while there is no
      // window.
      if (o->textWindow) {
        row = windowOf(o)->row;
        column = windowOf(o)->column;
      } else {
        formGetObjectPosition(o, &row, &column);
      }
      *answer = (row << 16) + column;
      return true;
    }
    case M_SET_LOCATION: setLocation(o, a1, a2); return true;
    case M_SET_HIDDEN: formDisplaySetHidden(o, a1); return true;
    case M_JUSTIFY: case M_JUSTIFY_OTHER:
      *answer = formJustifyItem(o->value, a1 + 1, a2, m == M_JUSTIFY ? 1 : 0);
      return true;
    case M_REDISPLAY: case M_WINDOW: redisplay(o, a1); return true;
    case M_HIT: *answer = hitTest(o, a1); return true;
    case M_COLOURS: colours(o, a1, a2); return true;
    case M_TO_FRONT: {
      TEXT_WINDOW_T* before = termCurrentWindow();
      formDisplayToFront(o->id, a1);
      termSelectWindow(before);
      return true;
    }
    case M_DROP_LAST: formDisplayDropLast(); return true;
    case M_GET_COLOURS:
      if (o->flags & F_LAYER) {
        // Either address may be 0 when the sender wants just one of the colours.
        if (a1) *wordAt(a1) = termGetNormalColor();
        if (a2) *wordAt(a2) = termGetHighlightColor();
      } else {
        int32_t w = 0, p = 0;
        formGetPageColors(o->value, &w, &p);
        if (a1) *wordAt(a1) = w;
        if (a2) *wordAt(a2) = p;
      }
      return true;
    case M_PARENT_LOCATION: {
      int32_t row = 0, column = 0;
      if (o->id != OBJ_ID_DESKTOP && o->parent) {
        int32_t at = objSend(o->parent, M_LOCATION, 0, 0);
        row = at >> 16;
        column = at & 0xFFFF;
      }
      if (a1) *wordAt(a1) = row;
      if (a2) *wordAt(a2) = column;
      return true;
    }
    case M_ACTIVATE_ID: *answer = objActivateById(a1); return true;
    // Message 270 takes the receiver, 465 the object whose id is in a1. A target without a window
    // still becomes the context; with no target nothing changes.
    case M_SELECT_CONTEXT: case M_SELECT_CONTEXT_OF: {
      OBJECT_T* target = m == M_SELECT_CONTEXT ? o : objFromId(a1);
      if (target && target->textWindow) termSelectWindow(windowOf(target));
      if (target) contextWord = target->id;
      return true;
    }
    case M_CONTEXT_WORD: *answer = contextWord; return true;
    case M_NEXT_OBJECT: *answer = objNextInOrder(o, a1)->id; return true;
    case M_PREV_OBJECT: *answer = objPrevInOrder(o, a1)->id; return true;
    case M_FOCUS_NEXT: *answer = objFocusForwardAll(o, a1); return true;
    case M_FOCUS_PREV: *answer = objFocusBackwardAll(o, a1); return true;
    case M_FORWARD: *answer = objFocusForward(o, a1, objFromId(a2)); return true;
    case M_BACKWARD: *answer = objFocusBackward(o, a1, objFromId(a2)); return true;
    case M_GROUP_NEXT: case M_GROUP_PREV: *answer = objFocusOtherGroup(m == M_GROUP_NEXT); return true;
    case M_NEXT_ITEM: case M_PREV_ITEM: *answer = objNextItemOrObject(o, m); return true;
    // Only the page window is released here. The answer false lets the rest of closing or
    // destroying go on.
    case M_CLOSE_WINDOW: case M_DESTROY:
      formReleasePageWindow(o);   // a shared page window stays with its other users
      return false;
    default: return false;
  }
}
