// Page-bound text windows of text-mode objects and the list of displayed
// text-mode objects (ids in display order, negated while hidden).
#include <cstdlib>

#include "focus.h"
#include "formpriv.h"
#include "mxerror.h"
#include "mxheap.h"
#include "objects.h"
#include "textwin.h"
#include "vmstate.h"

namespace {
// Each page record counts the displayed objects that use its text window, from bit 2 of its flags
// upward; the low two bits belong to other uses and must survive every change. PAGE_USER_STEP is
// one user, so flags of 5 mean low bits 1 with one user, and 9 the same with two.
// formOpenPageWindow adds a step, while formClosePageWindow and formReleasePageWindow take one
// off.
enum : int32_t {
  MSG_REPAINT_ITEMS = 49, MSG_WINDOW_MAKE = 220, MSG_WINDOW_DROP = 221, MSG_TO_FRONT = 214,
  MSG_POSITION = 224, MSG_MOVE = 225, PAGE_USER_STEP = 4, TW_SUSPENDED = 1,
};
enum : uint32_t { OBJF_HIDDEN = 1u << 8, OBJF_VIRTUAL_CONSOLE = 1u << 9 };

// Works for groups and pages alike: formWindowIndex turns either kind of value into a zero-based
// page index, and formPage wants the number, hence the + 1.
SCREEN_PAGE_T* pageOfObject(const OBJECT_T* o) { return o ? formPage(formWindowIndex(o->value) + 1) : nullptr; }
TEXT_WINDOW_T* windowOf(const OBJECT_T* o) { return static_cast<TEXT_WINDOW_T*>(o->textWindow); }
int32_t entryOf(const OBJECT_T* o) { return (o->flags & OBJF_HIDDEN) ? -o->id : o->id; }
}  // namespace

// Answers the object's own window, or adopts that of another displayed object on the same page and
// stores it in o. Adopting does not count o as a user; only formOpenPageWindow does that.
TEXT_WINDOW_T* formFindPageWindow(OBJECT_T* o) {
  if (!o) return nullptr;
  if (o->textWindow) return windowOf(o);
  int32_t page = formWindowIndex(o->value);
  for (int32_t i = 0; i < objUi.displayedCount; ++i) {
    OBJECT_T* other = objFromId(std::abs(objUi.displayed[i]));
    // Objects with value 0 have no page. Their index is -1, the same as for a missing group, so
    // without this test unrelated objects could match.
    if (other && other != o && other->id != OBJ_ID_NULL && other->textWindow && other->value != 0 &&
        formWindowIndex(other->value) == page) {
      o->textWindow = other->textWindow;
      return windowOf(o);
    }
  }
  return nullptr;
}

// The first user opens the window and draws the page in it; later users join the window already
// open. If the page has users but no window can be found, nothing is counted.
void formOpenPageWindow(OBJECT_T* o) {
  SCREEN_PAGE_T* p = pageOfObject(o);
  if (!p) return;
  TEXT_WINDOW_T* w;
  int32_t earlier;
  if (p->flags >> 2) {
    w = formFindPageWindow(o);
    if (!w) return;
    earlier = termGetWindowFlags(w);
    // Suspended while the items are repainted, so that the single refresh at the end shows the
    // finished result.
    termSetWindowFlags(w, earlier | TW_SUSPENDED);
  } else {
    int32_t colour = p->pageColour == FORM_COLOUR_DEFAULT ? 2 : p->pageColour;
    int32_t row = p->row == FORM_NO_POSITION ? 0 : p->row, column = p->column == FORM_NO_POSITION ? 0 : p->column;
    w = termOpenWindow(row, column, p->height ? p->height : 1, p->width ? p->width : 1, colour, TW_SUSPENDED);
    if (!w) return;
    earlier = 0;
    // Stored before the page is drawn and the repaint message goes out, so a handler already finds
    // the window in the object.
    o->textWindow = w;
    formShowPageInWindow(formWindowIndex(o->value));
  }
  objSend(o, MSG_REPAINT_ITEMS, 0, 0);
  p->flags = uint8_t(p->flags + PAGE_USER_STEP);
  // The window always ends unsuspended, even if it was suspended when this object joined it.
  termSetWindowFlags(w, earlier & ~TW_SUSPENDED);
  termRefreshWindow(w);
}

void formClosePageWindow(OBJECT_T* o) {
  SCREEN_PAGE_T* p = pageOfObject(o);
  if (!p || (p->flags >> 2) == 0) return;
  // True for exactly one remaining user: flags 5 give 4 and close the window, flags 9 give 8 and
  // only lower the count to 5.
  if ((p->flags & ~3u) == PAGE_USER_STEP && o->textWindow) {
    // The last user closes the window; the others leave it to it.
    TEXT_WINDOW_T* w = windowOf(o);
    // Other objects may still hold the pointer through formFindPageWindow without being counted,
    // so it is cleared in them before the window goes.
    for (int32_t i = 0; i < objUi.displayedCount; ++i) {
      OBJECT_T* other = objFromId(std::abs(objUi.displayed[i]));
      if (other && other != o && other->textWindow == w) other->textWindow = nullptr;
    }
    termCloseWindow(w);
  }
  o->textWindow = nullptr;
  p->flags = uint8_t(p->flags - PAGE_USER_STEP);
}

// Gives up one use without closing anything. The object loses its pointer only if another
// displayed object holds the same window; otherwise it keeps it, and the window stays open.
void formReleasePageWindow(OBJECT_T* o) {
  SCREEN_PAGE_T* p = pageOfObject(o);
  if (!o || !o->textWindow || !p || (p->flags >> 2) == 0) return;
  p->flags = uint8_t(p->flags - PAGE_USER_STEP);
  for (int32_t i = 0; i < objUi.displayedCount; ++i) {
    OBJECT_T* other = objFromId(std::abs(objUi.displayed[i]));
    if (other && other != o && other->textWindow == o->textWindow) {
      o->textWindow = nullptr;   // another user keeps the window open
      return;
    }
  }
}

void formGetObjectPosition(OBJECT_T* o, int32_t* row, int32_t* column) {
  if (o && (o->flags & OBJF_VIRTUAL_CONSOLE)) {
    objSend(o, MSG_POSITION, int32_t(uintptr_t(row)), int32_t(uintptr_t(column)));
    return;
  }
  // The raw record values are passed on, so the answer can be FORM_NO_POSITION; formObjectExtent
  // turns that into 0.
  const SCREEN_PAGE_T* p = pageOfObject(o);
  if (row) *row = p ? p->row : 0;
  if (column) *column = p ? p->column : 0;
}

// Changes only the position in the page record; an open window stays where it is.
// formRelocateObject is the one that moves the window too.
void formMoveObject(OBJECT_T* o, int32_t dRow, int32_t dColumn) {
  if (o && (o->flags & OBJF_VIRTUAL_CONSOLE)) {
    objSend(o, MSG_MOVE, dRow, dColumn);
    return;
  }
  SCREEN_PAGE_T* p = pageOfObject(o);
  if (!p) return;
  // A page that stands for the whole screen starts from row and column 0.
  int32_t row = p->row == FORM_NO_POSITION ? 0 : p->row, column = p->column == FORM_NO_POSITION ? 0 : p->column;
  // An open window's real position wins over the record: with the record at row 5, the window at 7
  // and dRow 2, the record becomes 9.
  if (o->textWindow) {
    row = windowOf(o)->row;
    column = windowOf(o)->column;
  }
  p->row = uint8_t(row + dRow);
  p->column = uint8_t(column + dColumn);
}

void formRelocateObject(OBJECT_T* o, int32_t dRow, int32_t dColumn, TEXT_WINDOW_T* w) {
  if (!w) return;
  termMoveWindow(w, w->row + dRow, w->column + dColumn);
  if (SCREEN_PAGE_T* p = pageOfObject(o)) {
    // Read back from the window after the move, so the record follows the position the window
    // really took.
    p->row = uint8_t(w->row);
    p->column = uint8_t(w->column);
  }
}

// Answers the number of rows from the first item to the last, and the place just right of the
// first item on its row. With the page at row 3 and items on rows 2 to 6, row is 5 and the answer
// is 5. No items give 0.
int32_t formObjectExtent(OBJECT_T* o, int32_t* row, int32_t* column) {
  int32_t g = o ? o->value : 0, count = formGroupItemCount(g);
  int32_t pageRow = 0, pageColumn = 0;
  formGetObjectPosition(o, &pageRow, &pageColumn);
  if (pageRow == FORM_NO_POSITION) pageRow = 0;
  if (pageColumn == FORM_NO_POSITION) pageColumn = 0;
  int32_t firstRow = 0, firstColumn = 0, lastRow = 0;
  formItemPosition(g, 1, &firstRow, &firstColumn);
  const FORM_FIELD_T* first = formField(formItemField(g, 1));
  int32_t lastColumn = 0;
  formItemPosition(g, count, &lastRow, &lastColumn);
  if (row) *row = pageRow + firstRow;
  if (column) *column = pageColumn + firstColumn + (first ? first->length : 0);
  return count ? lastRow - firstRow + 1 : 0;
}

void formCloseObjectWindow(TEXT_WINDOW_T* w) {
  if (w) termCloseWindow(w);
}

void formDisplayAdd(OBJECT_T* o) {
  if (!o) return;
  // The list must have been allocated before; this function only enlarges it.
  if (!objUi.displayed) return;
  if (objUi.displayedCount >= objUi.displayedRoom) {
    int32_t room = objUi.displayedRoom + UI_DISPLAYED_STEP;
    // Kept in a separate pointer so that a failed resize leaves the old list and its room valid.
    void* grown = mx_resize(objUi.displayed, size_t(room) * sizeof(int32_t));
    if (!grown) {
      error(OBJ_ERR_NO_MEMORY);
      return;
    }
    objUi.displayed = static_cast<int32_t*>(grown);
    objUi.displayedRoom = room;
  }
  // Entered before the message is sent, so the handler sees the object in the list. There is no
  // check for duplicates; a hidden object is listed but gets no message.
  objUi.displayed[objUi.displayedCount++] = entryOf(o);
  if (!(o->flags & OBJF_HIDDEN)) objSend(o, MSG_WINDOW_MAKE, 1, 0);
}

int32_t formDisplayFind(int32_t id) {
  for (int32_t i = 0; i < objUi.displayedCount; ++i)
    if (std::abs(objUi.displayed[i]) == id) return i;
  return -1;
}

void formDisplayRemove(OBJECT_T* o, int32_t notify) {
  if (!o) return;
  int32_t i = formDisplayFind(o->id);
  if (i < 0) return;
  int32_t* d = objUi.displayed;
  // Read before the entries move down, because the shift overwrites this slot.
  bool shown = d[i] > 0;
  for (int32_t k = i; k + 1 < objUi.displayedCount; ++k) d[k] = d[k + 1];
  --objUi.displayedCount;
  if (notify && shown) objSend(o, MSG_WINDOW_DROP, 0, 0);
}

// Only shortens the list: the object gets no message and its flags stay as they are.
void formDisplayDropLast() {
  if (objUi.displayedCount > 0) --objUi.displayedCount;
}

// The front is the end of the list: moving 3 in 3, 5, -7 gives 5, -7, 3. A hidden object changes
// its place but no window is touched.
void formDisplayToFront(int32_t id, int32_t selectOnly) {
  int32_t i = formDisplayFind(id);
  if (i < 0) return;
  int32_t* d = objUi.displayed;
  int32_t count = objUi.displayedCount, entry = d[i];
  for (int32_t k = i; k + 1 < count; ++k) d[k] = d[k + 1];
  d[count - 1] = entry;
  OBJECT_T* o = objFromId(id);
  if (entry < 0 || !o) return;
  bool onlySelect = selectOnly != 0;
  // For a group, the nearest shown object before it that has a page or group decides. If that one
  // uses the same window, the window is selected without being raised.
  if (o->value < 0) {
    for (int32_t k = count - 2; k >= 0; --k) {
      OBJECT_T* other = d[k] > 0 ? objFromId(d[k]) : nullptr;
      if (!other || other->value == 0) continue;
      if (other->textWindow == o->textWindow) onlySelect = true;
      break;
    }
  }
  if (o->textWindow) {
    if (onlySelect) termSelectWindow(windowOf(o));
    else termRaiseSelectWindow(windowOf(o));
  }
  if (FOCUS_NODE_T* node = focusNodeOf(o))
    for (FOCUS_NODE_T* c = node->firstChild; c; c = c->next)
      if (c->object) objSend(c->object, MSG_TO_FRONT, selectOnly, 0);
}

void formDisplaySetHidden(OBJECT_T* o, int32_t shown) {
  if (!o) return;
  // Changed even when the object is not displayed, so that a later formDisplayAdd enters it with
  // the right sign. It must also come before entryOf, which reads the flag.
  o->flags = shown ? o->flags & ~OBJF_HIDDEN : o->flags | OBJF_HIDDEN;
  int32_t i = formDisplayFind(o->id);
  if (i < 0) return;
  int32_t entry = entryOf(o);
  // An unchanged entry sends no message, so repeated calls do not make or drop the window twice.
  if (objUi.displayed[i] == entry) return;
  objUi.displayed[i] = entry;
  objSend(o, shown ? MSG_WINDOW_MAKE : MSG_WINDOW_DROP, shown ? 1 : 0, 0);
}
