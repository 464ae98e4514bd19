// Item lists: insertion, lookup, deletion, copies, sorting, pattern search,
// display texts and colours, scrolling within the visible grid, and the
// keys of text-mode menus and lists.
#include "items.h"

#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "collate.h"
#include "forms.h"
#include "mxerror.h"
#include "mxheap.h"
#include "sysfile.h"
#include "textwin.h"
#include "uistubs.h"
#include "vmstate.h"

namespace {
// Key codes start above 255, which lets itemKeys tell them from typed characters in 0 to 255.
enum : int32_t {
  MSG_ITEM_TEXT = 17, MSG_SELECT = 14, MSG_SET_RANGE = 16, MSG_ITEM_SEARCH = 61, MSG_PAGE = 68,
  MSG_TOGGLE = 197, MSG_SCROLL_STATE = 208, MSG_WINDOW_REDRAW = 413, MSG_WINDOW_ITEM = 414, MSG_HOME = 328,
  SCROLL_CLASS = 5, SCROLL_RECORD = 296, SCROLL_ACCESS = 0x40000000, SI_ENTRY_CURSOR = 82,
  KEY_ENTER = 257, KEY_LEFT = 260, KEY_RIGHT = 261, KEY_UP = 272, KEY_DOWN = 273, KEY_SEARCH_BACK = 278,
  KEY_PAGE_UP = 290, KEY_PAGE_DOWN = 291, KEY_ITEM_START = 294, KEY_ITEM_END = 295, KEY_FIRST = 298,
  KEY_LAST_SHOWN = 299, KEY_HOME = 300, KEY_END = 301,
  TEXT_ROOM = 4096, PATTERN_ROOM = 256,
};
enum : uint32_t { OBJF_SHOWN = 1u << 10, OBJF_WINDOW_LAYER = 1u << 8 };

// Message arguments are 32 bits wide, so a pointer survives the trip through wordOf and textAt
// only if its address fits in 32 bits.
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }

// Only the low 16 bits count, so -99 and 65437 both mean the current item. Test for it before any
// range check, which would refuse it.
bool isCurrent(int32_t position) { return (position & 0xFFFF) == 0xFF9D; }
// These families carry the larger item record with the entry words; see itemSizeFor.
bool entryFamily(int32_t f) { return f == 10 || f == 11 || f == 21 || f == 22; }
bool markFamily(int32_t f) { return f == 8 || f == 9 || f == 24 || f == 25; }

// The text of an item as shown: asked of the object while it has the focus.
const char* shownText(OBJECT_T* o, int32_t position, const ITEM_T* item) {
  if (objFocusObject() == o) {
    const char* t = textAt(objSend(o, MSG_ITEM_TEXT, position, 0));
    return t ? t : "";
  }
  return item->text ? item->text : "";
}

// Items per row (the visible columns when 0) and the visible rows; never 0.
int32_t perRowOf(const ITEM_LIST_T* l) { return l->perRow ? l->perRow : (l->columns ? l->columns : 1); }
int32_t columnsOf(const ITEM_LIST_T* l) { return l->columns ? l->columns : 1; }
int32_t rowsOf(const ITEM_LIST_T* l) { return l->rows ? l->rows : 1; }

// The cell (1-based) of position p with the top at t.
int32_t cellOf(const ITEM_LIST_T* l, int32_t p, int32_t t) {
  int32_t w = perRowOf(l);
  // The row distance times the visible columns, plus the column distance. With 4 items per row, 2
  // columns, top 1 and position 6 this is (1 - 0) * 2 - 1 + 2 + 1 = 4. A position off the grid
  // gives a number outside the cells or even another item's cell, so callers check visibility
  // themselves.
  return (p / w - t / w) * columnsOf(l) - t % w + p % w + 1;
}

// The record comes zeroed and sized for the object's family. If the text cannot be copied the
// record is released too, so a caller gets a whole item or null.
ITEM_T* newItem(OBJECT_T* o, const char* text) {
  ITEM_T* item = nullptr;
  if (!mx_newzero(&item, size_t(itemSizeFor(o)))) return nullptr;
  if (text && !mx_stralloc(&item->text, text)) {
    mx_free(&item);
    return nullptr;
  }
  return item;
}

// Flags of a new item for the object's family.
void familyFlags(OBJECT_T* o, ITEM_T* item) {
  int32_t f = objFamilyOf(o);
  if (entryFamily(f)) item->flags |= ITEMF_ENTRY;
  // The flip acts as a set here because a new item starts with all flags clear.
  if (markFamily(f)) item->flags ^= ITEMF_MARKED;
}

// Frees the value only if the item owns it. Clearing the flag and the word afterwards makes a
// second call harmless.
void releaseValue(ITEM_T* item) {
  if (item->flags & ITEMF_OWNED) {
    void* block = const_cast<char*>(textAt(item->value));
    mx_free(&block);
  }
  item->flags &= ~ITEMF_OWNED;
  item->value = 0;
}

// Stable merge sort of a linked run of n items.
ITEM_T* mergeSort(ITEM_T* head, int32_t n, int32_t direction) {
  // The halves are not cut apart before the recursion; ending each single item's chain here does
  // it. That is why the start of the right half is found before the left half is sorted.
  if (n < 2) {
    if (head) head->next = nullptr;
    return head;
  }
  int32_t half = n / 2;
  ITEM_T* right = head;
  for (int32_t i = 0; i < half; ++i) right = right->next;
  ITEM_T* a = mergeSort(head, half, direction);
  ITEM_T* b = mergeSort(right, n - half, direction);
  ITEM_T anchor{};
  ITEM_T* tail = &anchor;
  while (a && b) {
    const char* ta = a->text ? a->text : "";
    const char* tb = b->text ? b->text : "";
    int c = collateCompare(tb, ta, int32_t(std::strlen(tb)), int32_t(std::strlen(ta)));
    // The right item goes first only when it is strictly ahead, so equal texts keep their order.
    bool takeRight = direction >= 0 ? c == COLLATE_LT : c == COLLATE_GT;
    // A reference to the list head itself, so stepping it below advances whichever run gave the
    // item.
    ITEM_T*& from = takeRight ? b : a;
    tail->next = from;
    tail = from;
    from = from->next;
  }
  tail->next = a ? a : b;
  return anchor.next;
}

void send(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { objSend(o, m, a1, a2); }
}  // namespace

// Answers 0 for a null object or one without a class record, which no item list check matches.
int32_t objKindOf(const OBJECT_T* o) {
  CLASS_T* c = o ? clsRecord(o->classNumber) : nullptr;
  return c ? int32_t(c->kind & CLS_KIND_MASK) : 0;
}
int32_t objFamilyOf(const OBJECT_T* o) {
  CLASS_T* c = o ? clsRecord(o->classNumber) : nullptr;
  return c ? c->family : 0;
}

// The list header lies inside the object's own record, and only these three kinds have one. Null,
// also for a null object, is how the functions here recognise an object without items.
ITEM_LIST_T* itemList(OBJECT_T* o) {
  int32_t k = objKindOf(o);
  if (!o || o->id == OBJ_ID_NULL || (k != KIND_MENU && k != KIND_LIST && k != KIND_ITEMS)) return nullptr;
  return reinterpret_cast<ITEM_LIST_T*>(reinterpret_cast<uint8_t*>(o) + ITEM_LIST_OFFSET);
}

int32_t itemSizeFor(const OBJECT_T* o) { return entryFamily(objFamilyOf(o)) ? ITEM_ENTRY_SIZE : ITEM_SMALL_SIZE; }

// Positions run from 0 to count, and count appends. Null comes back for an object without items, a
// bad position or lack of memory, but only the bad position raises an error here.
ITEM_T* itemInsert(OBJECT_T* o, int32_t position, int32_t data, const char* text) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return nullptr;
  if (position < 0 || position > l->count) {
    error(ITEM_ERR_POSITION);
    return nullptr;
  }
  ITEM_T* item = newItem(o, text ? text : nullptr);
  if (!item) return nullptr;
  item->data = data;
  // Entry items made here name no prompt or zoom object still to resolve.
  if (objFamilyOf(o) == 21 || objFamilyOf(o) == 22) item->words[6] |= int32_t(ENTRYF_PROMPT | ENTRYF_ZOOM);
  familyFlags(o, item);
  if (position == 0) {
    item->next = l->first;
    l->first = item;
  } else {
    // Exists for every position let through above, since position - 1 is below the count.
    ITEM_T* before = itemFind(o, position - 1);
    item->next = before->next;
    before->next = item;
  }
  // The first item of an empty list becomes both current and top, in display cell 1.
  if (l->count == 0) {
    l->current = l->top = item;
    l->displayPos = 1;
  }
  ++l->count;
  return item;
}

// Walks the chain from the head, so the cost grows with the position. A bad position gives null
// without an error; itemGet is the variant that raises one.
ITEM_T* itemFind(OBJECT_T* o, int32_t position) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return nullptr;
  if (isCurrent(position)) return l->current;
  if (position < 0 || position >= l->count) return nullptr;
  ITEM_T* item = l->first;
  for (int32_t i = 0; item && i < position; ++i) item = item->next;
  return item;
}

ITEM_T* itemGet(OBJECT_T* o, int32_t position) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return nullptr;
  // In an empty list this is null, and no error is raised for it.
  if (isCurrent(position)) return l->current;
  ITEM_T* item = itemFind(o, position);
  if (!item) error(ITEM_ERR_POSITION);
  return item;
}

// Answers 0 both for the first item and for one that is not in the list, so the result cannot
// serve as a membership test.
int32_t itemIndexOf(OBJECT_T* o, const ITEM_T* item) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return 0;
  int32_t i = 0;
  for (ITEM_T* p = l->first; p; p = p->next, ++i)
    if (p == item) return i;
  return 0;
}

// Does not unlink the item; the caller must have taken it out of its list or be discarding the
// whole list.
void itemFree(ITEM_T* item) {
  if (!item) return;
  releaseValue(item);
  mx_free(&item->text);
  mx_free(&item->graphic);
  mx_free(&item);
}

// The current and top pointers are moved off the item before it is unlinked and freed. Current
// goes to the next item, or to the previous one at the end of the list.
bool itemDelete(OBJECT_T* o, int32_t position) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return false;
  if (isCurrent(position)) position = itemIndexOf(o, l->current);
  if (!l->count || position < 0 || position >= l->count) {
    error(ITEM_ERR_POSITION);
    return false;
  }
  ITEM_T* prev = position ? itemFind(o, position - 1) : nullptr;
  ITEM_T* gone = prev ? prev->next : l->first;
  if (gone == l->current) {
    if (gone->next) {
      // The display position stays, because the next item moves up into the freed cell.
      l->current = gone->next;
    } else {
      l->current = prev;
      if (l->displayPos > 1) --l->displayPos;
      if (l->top == gone && l->count >= 2) l->top = prev;  // scroll back one
    }
  }
  if (l->top == gone) l->top = gone->next;
  if (prev) prev->next = gone->next;
  else l->first = gone->next;
  if (gone->flags & ITEMF_SELECTED) --l->selected;
  --l->count;
  itemFree(gone);
  // Applies when the only item was removed; top is null by then too, so the list ends with
  // neither.
  if (!l->current) l->current = l->top;
  if (!l->count) l->displayPos = 0;
  return true;
}

void itemFreeAll(OBJECT_T* o) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return;
  for (ITEM_T* item = l->first; item;) {
    // Read before the item is freed.
    ITEM_T* next = item->next;
    itemFree(item);
    item = next;
  }
  l->first = l->current = l->top = nullptr;
  l->count = l->selected = l->displayPos = 0;
}

// With owned set, the item takes over the block and later frees it with mx_free. The old value is
// released first, so the new one must not be the block the item already owns.
void itemSetValue(ITEM_T* item, int32_t value, bool owned) {
  if (!item) return;
  releaseValue(item);
  item->value = value;
  item->flags |= ITEMF_RESOLVED;
  if (owned) item->flags |= ITEMF_OWNED;
}

// Copies one item at a time and stops at the first that cannot be read, placed or allocated; items
// already copied stay. Lists and item objects grow by appending at their end, whereas a menu must
// already have the target item.
void itemCopy(OBJECT_T* src, int32_t sp, OBJECT_T* dst, int32_t dp, int32_t n) {
  int32_t dk = objKindOf(dst);
  for (int32_t i = 0; i < n; ++i) {
    ITEM_T* from = itemFind(src, sp + i);
    if (!from) return;
    ITEM_T* to = itemFind(dst, dp + i);
    ITEM_LIST_T* dl = itemList(dst);
    if (!to && dl && (dk == KIND_LIST || dk == KIND_ITEMS) && dp + i >= 0 && dp + i <= dl->count) {
      to = itemInsert(dst, dp + i, ITEM_DEFINED_DATA, "");
    }
    if (!to) return;
    char* text = nullptr;
    if (!mx_stralloc(&text, from->text ? from->text : "")) return;
    // One owner per block: an owned value is duplicated.
    int32_t value = from->value;
    if (from->flags & ITEMF_OWNED) {
      const void* block = textAt(from->value);
      // The value's length is not recorded anywhere, so the size is taken from the heap block.
      size_t size = block ? malloc_usable_size(const_cast<void*>(block)) : 0;
      void* copy = nullptr;
      if (block && !mx_new(&copy, size)) {
        mx_free(&text);
        return;
      }
      if (block) std::memcpy(copy, block, size);
      value = wordOf(copy);
    }
    // Nothing of the target is released until both copies exist, so running out of memory leaves
    // it intact.
    releaseValue(to);
    mx_free(&to->text);
    // These belong to the target's place in its own list and must outlive the raw copy below.
    ITEM_T* keep = to->next;
    void* graphic = to->graphic;
    uint32_t linked = to->flags & ITEMF_LINKED;
    // Entry records are larger than small ones, so only the part both have is copied.
    std::memcpy(to, from, size_t(std::min(itemSizeFor(src), itemSizeFor(dst))));
    to->next = keep;
    to->graphic = graphic;  // a control's bitmap stays with its own item
    to->text = text;
    to->value = value;
    // Link group membership goes with the object and position, not with the content, so the target
    // keeps its own flag.
    to->flags = (to->flags & ~ITEMF_LINKED) | linked;
    if ((from->flags & ITEMF_SELECTED) && dl) ++dl->selected;
  }
}

// Positive sorts ascending, negative descending, and 0 does nothing. Current and top still point
// to the same items, whose positions may have changed.
void itemSort(OBJECT_T* o, int32_t direction) {
  ITEM_LIST_T* l = itemList(o);
  if (!l || l->count < 2 || direction == 0) return;
  l->first = mergeSort(l->first, l->count, direction);
}

// The pattern is tied to the start of the text, and the search runs from the start position to the
// end without wrapping. A pattern that does not compile answers -1, as does finding nothing.
int32_t itemSearch(OBJECT_T* o, const char* pattern, int32_t start) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return -1;
  char anchored[PATTERN_ROOM + 2];
  std::snprintf(anchored, sizeof anchored, "^%s", pattern ? pattern : "");
  if (sysWildcardCompile(anchored) != 0) return -1;
  int32_t p = isCurrent(start) ? itemIndexOf(o, l->current) : start;
  if (p < 0) p = 0;
  for (ITEM_T* item = itemFind(o, p); item; item = item->next, ++p)
    if (sysWildcardMatch(shownText(o, p, item))) return p;
  return -1;
}

// The result lies in a static buffer that the next call overwrites. A selected checkbox item with
// text Copy gives "[X] Copy"; an unmarked item gets no prefix.
const char* itemDisplayText(OBJECT_T* o, int32_t position, ITEM_T* item, uint32_t checkStyle) {
  static char buffer[TEXT_ROOM];
  const char* text = item ? shownText(o, position, item) : "";
  const char* mark = "";
  static const char radioOn[] = {'(', char(ITEM_MARK_CHAR), ')', ' ', 0};
  if (item && (item->flags & ITEMF_MARKED)) {
    bool on = item->flags & ITEMF_SELECTED;
    if ((checkStyle & ITEMD_CHECK_MASK) == ITEMD_RADIO) mark = on ? radioOn : "( ) ";
    else mark = on ? "[X] " : "[ ] ";
  }
  std::snprintf(buffer, sizeof buffer, "%s%s", mark, text);
  return buffer;
}

int32_t itemColour(OBJECT_T* o, const ITEM_T* item, int32_t current) {
  int32_t scheme = 0;
  // The nearest object up the parent chain with a nonzero scheme decides.
  for (OBJECT_T* p = o; p && !scheme; p = p->parent) {
    CLASS_T* c = clsRecord(p->classNumber);
    if (c) scheme = c->scheme;
  }
  if (!item) return 0;
  uint32_t f = item->flags;
  if (!(f & (ITEMF_SHADOWED | ITEMF_SELECTED))) return current ? clsPaletteGet(scheme, 2) : 0;
  // Builds a palette index from three bits: shadowed 1, current 2, selected 4. A shadowed, current
  // and selected item gives 7. An item with a mark shows its selection by that mark, so it does
  // not add the 4.
  int32_t element = ((f & ITEMF_SHADOWED) ? 1 : 0) + 2 * (current ? 1 : 0) +
                    4 * (((f & ITEMF_SELECTED) && !(f & ITEMF_MARKED)) ? 1 : 0);
  return clsPaletteGet(scheme, element);
}

// Created on first use and then kept in the list. After a failed creation the pointer stays null
// and the next call tries again.
OBJECT_T* itemScrollBar(OBJECT_T* o) {
  ITEM_LIST_T* l = itemList(o);
  int32_t k = objKindOf(o);
  if (!l || (k != KIND_LIST && k != KIND_ITEMS)) return nullptr;
  if (!l->scrollBar) {
    OBJECT_T* s = objCreate(o, SCROLL_RECORD, SCROLL_CLASS, "SCROLL_BAR", 1, 0, SCROLL_ACCESS);
    if (s != objCreateFailed()) l->scrollBar = s;
  }
  return l->scrollBar;
}

namespace {
enum : uint32_t { SI_PAGE_SHOWN = 9 };

// Writes the item shown in each window of the object's group or page into
// its text window: the current item and selections in their colours, marks
// before the texts, windows past the last item blank.
void drawItems(OBJECT_T* o, ITEM_LIST_T* l, int32_t top, int32_t current) {
  int32_t g = o->value, cells = formGroupItemCount(g);
  if (!g || cells <= 0) return;
  int32_t cols = columnsOf(l), w = perRowOf(l);
  // The page becomes current only while its windows are written.
  TEXT_WINDOW_T* before = termCurrentWindow();
  // Showing the cells switches the current page, its record and the form colours, so they are
  // saved here and put back after the loop, even when an error ends it early.
  int32_t page = vm.currentPage, shown = sysint.words && sysint.count > SI_PAGE_SHOWN ? sysint.words[SI_PAGE_SHOWN] : 0;
  uint8_t record[sizeof vm.pageRecord];
  std::memcpy(record, vm.pageRecord, sizeof record);
  FORM_STATE_T state = formState;
  termSelectWindow(static_cast<TEXT_WINDOW_T*>(o->textWindow));
  formSelectPageQuiet(g);
  for (int32_t c = 1; c <= cells && !errState.pending; ++c) {
    int32_t row = (c - 1) / cols, col = (c - 1) % cols;
    // With 5 items per row, 3 columns and top 6, cell 5 is row 1, column 1, so the position is (1
    // + 1) * 5 + 1 + 1 = 12.
    int32_t p = (top / w + row) * w + top % w + col;
    // Columns beyond the end of a row stay blank; without this test they would show the first
    // items of the next row.
    ITEM_T* item = top % w + col < w ? itemFind(o, p) : nullptr;
    if (item)
      formShowItemValue(g, c, itemDisplayText(o, p, item, l->displayFlags), itemColour(o, item, p == current), 1, nullptr);
    else
      formShowItemValue(g, -c, "", 0, 1, nullptr);
  }
  termSelectWindow(before);
  vm.currentPage = page;
  std::memcpy(vm.pageRecord, record, sizeof record);
  // Only these four settings are put back; the rest of formState keeps what the drawing left
  // there.
  formState.pageRow = state.pageRow;
  formState.pageColumn = state.pageColumn;
  formState.pageColour = state.pageColour;
  formState.windowColour = state.windowColour;
  if (sysint.words && sysint.count > SI_PAGE_SHOWN) sysint.words[SI_PAGE_SHOWN] = shown;
}
}  // namespace

// Text-mode drawing needs the object's text window and form page; an
// object without a shown text window keeps its stored display position.
int32_t itemDisplay(OBJECT_T* o) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return 0;
  // Objects on the window layer draw themselves, so they get a message at most and keep their
  // stored position.
  if (o->flags & OBJF_WINDOW_LAYER) {
    if (o->flags & OBJF_SHOWN) send(o, MSG_WINDOW_REDRAW, 0, 0);
    return l->displayPos;
  }
  if (!o->textWindow || !(o->flags & OBJF_SHOWN)) return l->displayPos;
  int32_t t = itemIndexOf(o, l->top);
  int32_t cur = itemIndexOf(o, l->current);
  int32_t visible = rowsOf(l) * columnsOf(l);
  int32_t k = objKindOf(o);
  if (k == KIND_LIST || k == KIND_ITEMS) {
    if (OBJECT_T* bar = itemScrollBar(o)) {
      // Tells the bar whether items lie above and below the visible part. It is repainted only
      // when it answers nonzero.
      if (objSend(bar, MSG_SCROLL_STATE, t > 0 ? 1 : 0, t + visible < l->count ? 1 : 0)) send(bar, MSG_REPAINT, 0, 0);
    }
  }
  drawItems(o, l, t, cur);
  int32_t cell = cellOf(l, cur, t);
  // If the current item is not within the grid, cell 1 is reported.
  l->displayPos = cell >= 1 && cell <= visible && cur >= t ? cell : 1;
  return l->displayPos;
}

// On the window layer a single item is redrawn; in text mode the whole visible grid is.
void itemRedraw(OBJECT_T* o, ITEM_T* item) {
  ITEM_LIST_T* l = itemList(o);
  if (!l || !item) return;
  if (o->flags & OBJF_WINDOW_LAYER) send(o, MSG_WINDOW_ITEM, itemIndexOf(o, item), 0);
  else if (o->textWindow && (o->flags & OBJF_SHOWN)) itemDisplay(o);
}

// Leaves the current item alone, which may therefore end up outside the grid.
void itemSetTop(OBJECT_T* o, ITEM_T* item) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return;
  l->top = item;
  itemDisplay(o);
}

// Makes p current and scrolls only if it is out of view. q is the position the move came from and
// matters only for sideways scrolling. The answer is the display cell.
int32_t itemScrollTo(OBJECT_T* o, int32_t p, int32_t q) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return 0;
  ITEM_T* item = itemGet(o, p);
  if (!item) return l->displayPos;
  // Resolved to a real index because the row and column arithmetic below needs one.
  if (isCurrent(p)) p = itemIndexOf(o, item);
  l->current = item;
  int32_t w = perRowOf(l), cols = columnsOf(l), rows = rowsOf(l);
  int32_t t = itemIndexOf(o, l->top);
  int32_t topRow = t / w, firstCol = t % w, row = p / w, col = p % w;
  bool rowIn = row >= topRow && row < topRow + rows;
  bool colIn = col >= firstCol && col < firstCol + cols;
  // Already visible: the current item and cell change, but nothing is drawn here.
  if (rowIn && colIn) {
    l->displayPos = (row - topRow) * cols - firstCol + col + 1;
    return l->displayPos;
  }
  // Above the grid, p's row becomes the top row; below it, the last one. In one column of 5 rows,
  // moving to position 7 gives top 7 - 5 + 1 = 3. Sideways, the top shifts by as much as the
  // position did.
  int32_t newTop;
  if (row < topRow) newTop = row * cols;
  else if (row >= topRow + rows) newTop = (row - rows + 1) * cols;
  else newTop = t + (p - q);
  if (newTop < 0) newTop = 0;
  // The count is at least 1 here, since itemGet found an item.
  if (newTop >= l->count) newTop = l->count - 1;
  l->top = itemFind(o, newTop);
  itemDisplay(o);
  // Set again because itemDisplay leaves the old cell when it has no shown text window to draw in.
  l->displayPos = cellOf(l, p, newTop);
  return l->displayPos;
}

// Answers 1 when the key was used and 0 when it is left to others. Movement keys and searches only
// work out a target; the selection itself is sent once at the end, so the object's own handling of
// MSG_SELECT makes the move.
int32_t itemKeys(OBJECT_T* o, int32_t key) {
  ITEM_LIST_T* l = itemList(o);
  if (!l) return 0;
  // Typed characters go on with an incremental search; other keys end it.
  if (key != KEY_SEARCH_BACK && (key < 0 || key > 255 || (l->displayFlags & ITEMD_SEARCH_MASK) != 1)) l->cursorColumn = 0;
  int32_t count = l->count;
  int32_t cur = itemIndexOf(o, l->current);
  int32_t w = perRowOf(l);
  int32_t target = -1;
  // Typed characters are refused on a shadowed entry item, while movement keys still work so that
  // it can be left.
  bool entryShadowed = l->current && (l->current->flags & ITEMF_ENTRY) && (l->current->flags & ITEMF_SHADOWED);
  if (key >= 0 && key <= 255) {
    if (entryShadowed || !count) return 0;
    if (key == ' ' && (l->displayFlags & ITEMD_CHECK_MASK)) {
      send(o, MSG_TOGGLE, ITEM_CURRENT, 3);
      return 1;
    }
    uint32_t mode = l->displayFlags & ITEMD_SEARCH_MASK;
    int upper = std::toupper(key);
    if (mode == 0 || mode == 2) {
      for (int32_t step = 1; step <= count && target < 0; ++step) {
        // Starts after the current item, wraps, and tries the current one last: from 3 among 5
        // items the order is 4, 0, 1, 2, 3. Pressing the same letter again thus steps through its
        // matches.
        int32_t i = (cur + step) % count;
        const char* t = itemFind(o, i)->text;
        if (!t) continue;
        // Mode 2 looks past leading punctuation and blanks, so "[Save]" answers to S.
        if (mode == 2)
          while (*t && !std::isalnum(static_cast<unsigned char>(*t))) ++t;
        if (*t && std::toupper(static_cast<unsigned char>(*t)) == upper) target = i;
      }
      if (target < 0) return 1;
    } else if (mode == 1) {
      char pattern[PATTERN_ROOM];
      const char* t = l->current->text ? l->current->text : "";
      // The part typed so far is taken from the current item's text. With Delta current, 2
      // characters matched and m typed, the pattern is "DeM*".
      int32_t n = std::min<int32_t>(l->cursorColumn, int32_t(std::strlen(t)));
      // Leaves room for the new character, the star and the terminator.
      n = std::min<int32_t>(n, PATTERN_ROOM - 4);
      std::memcpy(pattern, t, size_t(n));
      std::snprintf(pattern + n, sizeof pattern - size_t(n), "%c*", upper);
      int32_t found = objSend(o, MSG_ITEM_SEARCH, wordOf(pattern), ITEM_CURRENT);
      if (found < 0 || found >= count) return 1;
      // Reached only on a match, so a wrong key leaves the matched length as it was.
      l->cursorColumn = n + 1;
      target = found;
    } else {
      return 1;
    }
  } else {
    switch (key) {
      case KEY_ENTER: {
        ITEM_T* item = l->current;
        if (!item || (item->flags & ITEMF_SHADOWED)) return 1;
        // An unbound item sends its message to this object. A bound one holds an object id in its
        // value and sends it there, with this object as the current one for the time of the call.
        if (!(item->flags & ITEMF_BOUND)) send(o, item->data, 0, 0);
        else if (OBJECT_T* bound = objFromId(item->value)) {
          OBJECT_T* saved = objCurrent;
          objSetCurrent(o);
          send(bound, item->data, 0, 0);
          objSetCurrent(saved);
        }
        return 1;
      }
      case KEY_LEFT: case KEY_RIGHT:
        if (w < 2 || !count) return 0;
        // At the left edge wrapping goes to the end of the same row, or to the last item if the
        // row is short: with 4 per row, 10 items and position 8 it is min(11, 9) = 9.
        if (key == KEY_LEFT) target = cur % w ? cur - 1 : ((l->displayFlags & ITEMD_WRAP) ? std::min(cur + w - 1, count - 1) : cur);
        else if (cur % w == w - 1 || cur == count - 1) target = (l->displayFlags & ITEMD_WRAP) ? cur - cur % w : cur;
        else target = cur + 1;
        break;
      case KEY_UP: case KEY_DOWN: {
        if (!count) return 0;
        int32_t lastRow = (count - 1) / w;
        if (key == KEY_UP) {
          // From the top row wrapping keeps the column in the last row, cut to the last item: with
          // 4 per row and 10 items, position 3 goes to min(8 + 3, 9) = 9.
          if (cur >= w) target = cur - w;
          else if (l->displayFlags & ITEMD_WRAP) target = std::min(lastRow * w + cur % w, count - 1);
          else target = cur;
        } else {
          // When the next row is too short for this column, its last item is taken: with 4 per row
          // and 10 items, 7 goes to 9. Only the last row wraps or stays.
          if (cur + w < count) target = cur + w;
          else if (cur / w < lastRow) target = count - 1;
          else target = (l->displayFlags & ITEMD_WRAP) ? cur % w : cur;
        }
        break;
      }
      case KEY_PAGE_UP: case KEY_PAGE_DOWN: {
        int32_t k = objKindOf(o);
        if (k == KIND_LIST || k == KIND_ITEMS) send(o, MSG_PAGE, key == KEY_PAGE_DOWN ? 1 : 0, 0);
        return 1;
      }
      case KEY_ITEM_START: case KEY_ITEM_END:
        if (sysint.words && SI_ENTRY_CURSOR < int32_t(sysint.count)) {
          const char* t = l->current && l->current->text ? l->current->text : "";
          // The start is 0 and the end is the length plus 1, so abc gives 4.
          sysint.words[SI_ENTRY_CURSOR] = key == KEY_ITEM_START ? 0 : int32_t(std::strlen(t)) + 1;
        }
        return 1;
      case KEY_FIRST: send(o, MSG_SELECT, itemIndexOf(o, l->top), 0); return 1;
      case KEY_LAST_SHOWN: {
        int32_t last = itemIndexOf(o, l->top) + rowsOf(l) * columnsOf(l) - 1;
        send(o, MSG_SELECT, last < count ? last : count, 0);
        return 1;
      }
      case KEY_HOME: send(o, MSG_HOME, 3, 0); return 1;
      case KEY_END: {
        // The last screenful: 10 items on a grid of 4 give the range 6 to 9.
        int32_t visible = std::min(count, rowsOf(l) * columnsOf(l));
        send(o, MSG_SET_RANGE, count - visible, count - 1);
        send(o, MSG_REPAINT, 0, 0);
        return 1;
      }
      default: return 0;
    }
  }
  // A move that ends where it began sends nothing, yet the key still counts as used.
  if (target >= 0 && target != cur) send(o, MSG_SELECT, target, 0);
  return 1;
}

// ---- Item link groups ----------------------------------------------------------
ITEM_LINKS_T itemLinks;

// Opens a group and makes it the one itemLinkAdd fills. Room counts pairs and is only a first
// size. On lack of memory the groups stay as they were.
bool itemLinkStart(int32_t room) {
  ITEM_LINK_GROUP_T* g = nullptr;
  if (!mx_newzero(&g, sizeof *g)) return false;
  if (room < 1) room = 1;
  if (!mx_newzero(&g->pairs, size_t(room) * 2 * sizeof(int32_t))) {
    mx_free(&g);
    return false;
  }
  g->room = room;
  g->next = itemLinks.groups;
  itemLinks.groups = g;
  itemLinks.current = g;
  return true;
}

namespace {
// Pair i takes two words: the object id at 2 * i and the item position after it.
bool hasPair(const ITEM_LINK_GROUP_T* g, int32_t id, int32_t item) {
  for (int32_t i = 0; i < g->count; ++i)
    if (g->pairs[2 * i] == id && g->pairs[2 * i + 1] == item) return true;
  return false;
}
bool appendPair(ITEM_LINK_GROUP_T* g, int32_t id, int32_t item) {
  if (g->count >= g->room) {
    int32_t room = g->room + 4;
    void* p = mx_resize(g->pairs, size_t(room) * 2 * sizeof(int32_t));
    // The old block is still in place after a failed resize, so the group remains usable.
    if (!p) return false;
    g->pairs = static_cast<int32_t*>(p);
    g->room = room;
  }
  g->pairs[2 * g->count] = id;
  g->pairs[2 * g->count + 1] = item;
  ++g->count;
  return true;
}
void dropGroup(ITEM_LINK_GROUP_T* gone) {
  // Walking the addresses of the links lets the first group be unlinked like any other.
  for (ITEM_LINK_GROUP_T** p = &itemLinks.groups; *p; p = &(*p)->next) {
    if (*p == gone) {
      *p = gone->next;
      break;
    }
  }
  // itemLinks.current is not adjusted here, so a caller must not drop the current group without
  // resetting it.
  mx_free(&gone->pairs);
  mx_free(&gone);
}
// The object that holds an object's items (asked with 457; itself when none answers).
OBJECT_T* itemHolder(OBJECT_T* o) {
  if (itemList(o)) return o;
  OBJECT_T* h = objFromId(objSend(o, 457, 0, 0));
  // An answer that is not an object with items gives null.
  return h && itemList(h) ? h : nullptr;
}
}  // namespace

// An item belongs to one group: if it is already linked elsewhere, that whole group is merged into
// the current one. With A1 and B2 linked earlier, adding A1 to a new group brings B2 along.
void itemLinkAdd(int32_t id, int32_t item) {
  ITEM_LINK_GROUP_T* g = itemLinks.current;
  OBJECT_T* o = objFromId(id);
  if (!g || !o) return;
  OBJECT_T* holder = itemHolder(o);
  ITEM_T* it = holder ? itemFind(holder, item) : nullptr;
  if (it && (it->flags & ITEMF_LINKED)) {
    for (ITEM_LINK_GROUP_T* other = itemLinks.groups; other; other = other->next) {
      if (other == g || !hasPair(other, id, item)) continue;
      for (int32_t i = 0; i < other->count; ++i)
        if (!hasPair(g, other->pairs[2 * i], other->pairs[2 * i + 1])) appendPair(g, other->pairs[2 * i], other->pairs[2 * i + 1]);
      dropGroup(other);
      // The group has just been freed, so the loop must not go on to its next pointer.
      break;
    }
  }
  // The merge may already have brought this pair in.
  if (hasPair(g, id, item)) return;
  if (appendPair(g, id, item) && it) it->flags |= ITEMF_LINKED;
}

// Passes a new text to the linked items of other objects. Pairs of the sending object are skipped,
// even for a different item, and so are objects without a focus node.
void itemLinkPropagate(OBJECT_T* o, int32_t item, const char* text) {
  int32_t id = o ? o->id : 0;
  for (ITEM_LINK_GROUP_T* g = itemLinks.groups; g; g = g->next) {
    if (!hasPair(g, id, item)) continue;
    for (int32_t i = 0; i < g->count; ++i) {
      int32_t other = g->pairs[2 * i], n = g->pairs[2 * i + 1];
      if (other == id) continue;
      OBJECT_T* m = objFromId(other);
      ITEM_LIST_T* l = m ? itemList(itemHolder(m)) : nullptr;
      if (!m || !m->focusNode || !l || !itemFind(itemHolder(m), n)) continue;
      // The stored position counts from the first shown item, so firstShown is added. The numbers
      // 18 and 146 equal M_SET_TEXT and M_SET_CHANGED in entryitems.cpp.
      objSend(m, 18, l->firstShown + n, wordOf(text));
      objSend(m, 146, l->firstShown + n, 1);
    }
  }
}

// The reverse direction: each linked item of this object takes its text from the first other
// object in the group that still has the item. The text is replaced directly, without a message.
void itemLinkRefresh(OBJECT_T* o) {
  OBJECT_T* mine = o ? itemHolder(o) : nullptr;
  if (!mine) return;
  for (ITEM_LINK_GROUP_T* g = itemLinks.groups; g; g = g->next) {
    for (int32_t i = 0; i < g->count; ++i) {
      if (g->pairs[2 * i] != o->id) continue;
      ITEM_T* item = itemFind(mine, g->pairs[2 * i + 1]);
      if (!item) continue;
      for (int32_t j = 0; j < g->count; ++j) {
        OBJECT_T* other = g->pairs[2 * j] == o->id ? nullptr : objFromId(g->pairs[2 * j]);
        OBJECT_T* holder = other && other != objTable.records[0] ? itemHolder(other) : nullptr;
        ITEM_T* from = holder ? itemFind(holder, g->pairs[2 * j + 1]) : nullptr;
        if (!from) continue;
        char* copy = nullptr;
        // Copied before the old text is freed, so a failed allocation keeps the old one.
        if (mx_stralloc(&copy, from->text ? from->text : "")) {
          mx_free(&item->text);
          item->text = copy;
        }
        break;
      }
    }
  }
}

void itemLinkFreeAll() {
  while (itemLinks.groups) dropGroup(itemLinks.groups);
  // dropGroup leaves this pointer alone, and it would otherwise refer to a freed group.
  itemLinks.current = nullptr;
}
