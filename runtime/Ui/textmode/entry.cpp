// The handler of the entry-form classes: the entry-item words, the moves
// between enterable items, checks, write-back, the automatic find and the
// record rows. Other messages are the list's (kind 2) or the menu's.
#include <cstring>

#include "dataset.h"
#include "dbapi.h"
#include "entry.h"
#include "entryform.h"
#include "forms.h"
#include "mxbits.h"
#include "mxerror.h"
#include "objects.h"

namespace {
enum : int32_t {
  M_NEXT_KEY = 52, M_EDIT_KEY = 55, M_PREVIOUS_KEY = 115, M_ACTIVATE = 117, M_LEAVE = 119, M_CHOOSE = 144,
  M_SET_ENTER = 171, M_SET_FLAGS = 183, M_FLAGS = 184, M_SET_OPTION = 185, M_OPTION = 186,
  M_UPDATE = 187, M_FIND = 188, M_FIND_RELATED = 189, M_SHOW = 190, M_CLEAR = 191, M_CHECK_ALL = 192,
  M_CLEAR_FORCED = 196, M_ENTERING = 198, M_EXITING = 199, M_VALIDATE = 200, M_EDIT = 203, M_NEXT_OBJECT_KEY = 209,
  M_PREVIOUS_OBJECT_KEY = 210, M_IN_FOUND = 211, M_SET_FIRST = 233, M_FIRST = 234, M_SET_PER_ROW = 235,
  M_PER_ROW = 236, M_AUTO_FIND = 248, M_WRAP_ASK = 277, M_LEAVE_RANGE = 278, M_NEXT = 271, M_PREVIOUS = 272,
  M_FOCUS_IN = 282, M_FOCUS_OUT = 283, M_SET_WORD1 = 297, M_WORD1 = 298, M_SET_WORD2 = 299, M_WORD2 = 300,
  M_CHECK = 326, M_ENTER_FROM = 328, M_SET_UPDATING = 331, M_NOT_UPDATING = 332, M_NEXT_OBJECT = 333,
  M_PREVIOUS_OBJECT = 334, M_ROW_OF = 397, M_CURRENT_ROW = 398, M_LAST_ROW = 399, M_LAST_SHOWN = 400,
  M_LAST_ROW2 = 401, M_ROWS = 402, M_VISIBLE_ROWS = 403, M_CHANGED_ITEM = 448, M_RELATION_PATH = 453,
  M_REFRESH = 454, M_SET_CURRENT = 14, M_TEXT = 17,
  KEY_ARROW_DOWN = 273, NO_ITEM = 5, CHECK_STYLE_AUTO = 3,
};
// D_FORWARDS is set by the next key or arrow down and used up by the following move; while it is
// set, items left or passed must satisfy their checks first.
enum : uint32_t {
  D_UPDATING = 1u << 8, D_FORWARDS = 1u << 10, D_STYLE_SHIFT = 2, OBJF_ITEM_WALK = 1u << 14,
  FORM_EDIT_OPTIONS = ~7u,
};

int32_t base(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  return objKindOf(o) == KIND_LIST ? LIST_HANDLER(o, m, a1, a2) : MENU_HANDLER(o, m, a1, a2);
}

uint32_t flagsOf(const ITEM_T* item) { return uint32_t(item->words[ENT_W_FLAGS]); }
// The binding word holds the file in its high half and the field in its low half: 0x00030007 is
// file 3, field 7. An item flagged as a variable has no such pair, so it answers 0.
int32_t fileOf(const ITEM_T* item) {
  return (flagsOf(item) & ENTF_VARIABLE) ? 0 : int32_t(uint32_t(item->words[ENT_W_BINDING]) >> 16);
}
bool hasRecord(int32_t file) { return file > 0 && Get_Attribute(file, 0, 0, MX_FILE_STATUS) != 0; }

int32_t groupItems(OBJECT_T* o) { return formGroupItemCount(o->value); }
int32_t topIndex(OBJECT_T* o, ITEM_LIST_T* l) { return l->top ? itemIndexOf(o, l->top) : 0; }
// -1 for no current item lets a forward search from this value begin at item 0.
int32_t current(OBJECT_T* o, ITEM_LIST_T* l) { return l->current ? itemIndexOf(o, l->current) : -1; }

// The window of item n in the form's window group: its place from the top
// item, modulo the group's window count, from 1 (0: no windows).
int32_t windowItemOf(OBJECT_T* o, ITEM_LIST_T* l, int32_t n) {
  int32_t g = groupItems(o);
  if (g <= 0) return 0;
  // The remainder is negative for items above the top one, hence the correction below. With top 3
  // and 5 windows, item 9 gives 6 % 5 = 1, window 2; item 1 gives -2, then 3, window 4.
  int32_t p = (n - topIndex(o, l)) % g;
  return (p < 0 ? p + g : p) + 1;
}

bool inRange(OBJECT_T* o, ITEM_LIST_T* l, int32_t i) {
  // Without row items the whole list is the range. Otherwise it is one row cut off at the list's
  // end: firstShown 8, rowItems 4 and count 10 leave items 8 and 9.
  if (l->rowItems <= 0) return i >= 0 && i < l->count;
  int32_t end = l->firstShown + l->rowItems < l->count ? l->firstShown + l->rowItems : l->count;
  (void)o;
  return i >= l->firstShown && i < end;
}

// The item's own message number travels inside M_ENTERING or M_EXITING, and ENTRY_HANDLER then
// sends that number to the object with the index as argument. Zero in the word means no message
// and counts as consent; a nonzero answer refuses the step in move.
int32_t sendMessageOf(OBJECT_T* o, int32_t which, const ITEM_T* item, int32_t index) {
  int32_t message = item->words[which];
  return message ? objSend(o, which == ENT_W_ENTER ? M_ENTERING : M_EXITING, message, index) : 0;
}

// The old item may trigger the automatic find.
void mayFind(OBJECT_T* o, int32_t index) {
  if (ITEM_T* item = itemFind(o, index)) entMarkChanged(o, item, index);
}

int32_t checkAt(OBJECT_T* o, ITEM_LIST_T* l, int32_t index) {
  ITEM_T* item = itemFind(o, index);
  return item ? entCheckItem(o, item, index, windowItemOf(o, l, index), 1) : 0;
}

// Moving from item old to item new: the item the cursor goes to.
int32_t move(OBJECT_T* o, ITEM_LIST_T* l, int32_t old, int32_t nu) {
  bool forwards = l->displayFlags & D_FORWARDS;
  int32_t d = nu > old ? 1 : -1;
  // Equal indexes would otherwise count as backwards, and the search for a wrap below runs only
  // when d is 1.
  if (old == nu && old == l->count - 1 && forwards) d = 1;
  // The flag is cleared before any return, so a refused move cannot pass its checking on to a
  // later one; the local copy serves this move.
  l->displayFlags &= ~D_FORWARDS;
  ITEM_T* from = itemFind(o, old);
  if (from) {
    mayFind(o, old);
    // Backward moves skip this check, so the user can go back from an item that does not yet pass.
    if (forwards && checkAt(o, l, old)) return old;
    if (old != nu && sendMessageOf(o, ENT_W_EXIT, from, old)) return old;
  }
  // Starting one step before nu makes nu itself the first candidate: from 2 to 5 the search starts
  // at 4. If 5 cannot be entered, it goes on in the same direction.
  int32_t target = entNextEnterable(o, nu - d, d);
  bool wraps = false;
  if (target < 0 && d > 0) {
    // Past the last item the walk goes on from the first.
    target = entNextEnterable(o, -1, 1);
    wraps = target >= 0;
  }
  // With nothing enterable the target falls back to old, which skips the walk below. Without an
  // old item it stays negative and the next line returns.
  if (target < 0 || !from) target = from ? old : target;
  if (target < 0) return old;
  bool left = false;
  // Walks the items between old and target, so that jumping over several items forwards still
  // checks each one in range. The first that refuses becomes the target. The old item was handled
  // above, so the step comes first.
  for (int32_t i = old; i != target;) {
    i += d;
    if (i >= l->count || i < 0) {
      // Only one pass over the end is allowed, as wraps is cleared after it. With count 6, old 4
      // and target 1 the walk visits 5, 0 and 1. A nonzero answer to M_WRAP_ASK cancels the move.
      if (!wraps || d < 0) break;
      if (objSend(o, M_WRAP_ASK, 0, 0)) return old;
      i = 0;
      wraps = false;
    }
    if (!inRange(o, l, i)) {
      // The question is put once per move, at the first item outside the range. An answer equal to
      // the target lets the walk go on; another answer replaces the target and ends the walk.
      // Items outside the range are passed without marking or checking.
      if (!left) {
        left = true;
        int32_t answer = objSend(o, M_LEAVE_RANGE, old, target);
        if (answer != target) {
          target = answer;
          break;
        }
      }
      continue;
    }
    if (i == target) break;
    mayFind(o, i);
    if (forwards && checkAt(o, l, i)) {
      target = i;
      break;
    }
  }
  if (target == old) return old;
  if (ITEM_T* to = itemFind(o, target))
    if (sendMessageOf(o, ENT_W_ENTER, to, target)) return old;
  return base(o, M_CHOOSE, old, target);
}

// Keys next (52) and previous (115) over the enterable items.
int32_t walkKey(OBJECT_T* o, ITEM_LIST_T* l, int32_t m, int32_t a1, int32_t a2) {
  OBJECT_T* focus = objUi.focus ? objUi.focus : o;
  // Without the item walk flag on the focus object the key goes straight to the common object
  // handler, past the list and menu handlers.
  if (!(focus->flags & OBJF_ITEM_WALK)) return CUIOBJECT_HANDLER(o, m, a1, a2);
  bool next = m == M_NEXT_KEY;
  if (next) l->displayFlags |= D_FORWARDS;
  int32_t cur = current(o, l);
  mayFind(o, cur);
  // Marking the item may run the automatic find; if that left an error pending, the cursor stays
  // where it is.
  if (errState.pending) return 0;
  int32_t found = entNextEnterable(o, cur, next ? 1 : -1);
  if (found < 0) {
    // No item is left in this direction, but there is one in the other. If the object named as
    // next is this same one and the current item passes its check, the key ends here; otherwise
    // the focus object gets the key for changing objects.
    if (entNextEnterable(o, cur, next ? -1 : 1) >= 0) {
      int32_t other = objSend(o, next ? M_NEXT_OBJECT : M_PREVIOUS_OBJECT, 2, 0);
      if (other == o->id && objSend(o, M_CHECK, cur, 0) == 0) return 0;
    }
    objSend(focus, next ? M_NEXT_OBJECT_KEY : M_PREVIOUS_OBJECT_KEY, 0, 0);
    return 0;
  }
  objSend(o, M_SET_CURRENT, found, 0);
  return 0;
}

// Checks every item of the range; the first refusing item gets the cursor.
int32_t checkAll(OBJECT_T* o, ITEM_LIST_T* l, int32_t notForced) {
  int32_t first = 0, end = l->count;
  if (l->rowItems > 0) {
    first = l->firstShown;
    if (first + l->rowItems < end) end = first + l->rowItems;
  }
  for (int32_t i = first; i < end; ++i) {
    ITEM_T* item = itemFind(o, i);
    if (!item || !entCheckItem(o, item, i, windowItemOf(o, l, i), notForced ? 0 : 1)) continue;
    int32_t cur = current(o, l);
    // The answers to the exit and enter messages are ignored here: the refusing item gets the
    // cursor even if they object.
    if (ITEM_T* was = itemFind(o, cur)) sendMessageOf(o, ENT_W_EXIT, was, cur);
    sendMessageOf(o, ENT_W_ENTER, item, i);
    itemScrollTo(o, i, cur);
    return 1;
  }
  return 0;
}

// Bit 1 of how chooses forwards, bit 2 the whole list. So 3 takes the first enterable item, 2 the
// last, 1 the next one after the current row and 0 the last one before it. Returns 1 if there is
// none.
int32_t enterFrom(OBJECT_T* o, ITEM_LIST_T* l, int32_t how) {
  uint32_t style = (l->displayFlags & ITEMD_CHECK_MASK) >> D_STYLE_SHIFT;
  if (!(o->flags & OBJF_ITEM_WALK) || style == CHECK_STYLE_AUTO) return base(o, M_ENTER_FROM, how, 0);
  int32_t n;
  if (how & 2) {
    n = (how & 1) ? entNextEnterable(o, -1, 1) : entNextEnterable(o, l->count, -1);
  } else {
    int32_t first = l->rowItems > 0 ? l->firstShown : 0;
    int32_t end = l->rowItems > 0 && first + l->rowItems < l->count ? first + l->rowItems : l->count;
    n = (how & 1) ? entNextEnterable(o, end - 1, 1) : entNextEnterable(o, first, -1);
  }
  if (n < 0) return 1;
  objSend(o, M_SET_CURRENT, n, 0);
  return 0;
}

int32_t pointerOn(OBJECT_T* o, ITEM_LIST_T* l, int32_t m, int32_t a1, int32_t a2) {
  // The argument counts items from 1, and 0 stands for the current item: 3 means index 2.
  // Display-only items, and shadowed items whose file has a record, swallow the message with 0.
  int32_t n = a1 ? a1 - 1 : current(o, l);
  if (ITEM_T* item = itemFind(o, n)) {
    uint32_t f = flagsOf(item);
    if ((f & ENTF_DISPLAY_ONLY) || ((item->flags & ITEMF_SHADOWED) && hasRecord(fileOf(item)))) return 0;
  }
  return base(o, m, a1, a2);
}

// The item words of messages 171 to 186 and 297 to 300 (item a exists).
int32_t itemWord(OBJECT_T* o, ITEM_T* item, int32_t m, int32_t a1, int32_t a2) {
  // Both references point into the item's words, so assigning to them changes the item directly.
  uint32_t& flags = reinterpret_cast<uint32_t&>(item->words[ENT_W_FLAGS]);
  int32_t& binding = item->words[ENT_W_BINDING];
  switch (m) {
    case 171: item->words[ENT_W_ENTER] = a2; return 0;
    case 172: return item->words[ENT_W_ENTER];
    case 173: item->words[ENT_W_EXIT] = a2; return 0;
    case 174: return item->words[ENT_W_EXIT];
    case 175: item->words[ENT_W_VALID] = a2; return 0;
    case 176: return item->words[ENT_W_VALID];
    case 177: binding = int32_t((uint32_t(a2) << 16) | (uint32_t(binding) & 0xFFFF)); return 0;
    case 178: return fileOf(item);
    case 179: binding = int32_t((uint32_t(binding) & 0xFFFF0000u) | (uint32_t(a2) & 0xFFFF)); return 0;
    case 180: return (flags & ENTF_VARIABLE) ? 0 : int16_t(binding & 0xFFFF);
    case 181: item->words[ENT_W_WINDOW] = (item->words[ENT_W_WINDOW] & ~0xFF) | (a2 & 0xFF); return 0;
    case 182: return item->words[ENT_W_WINDOW] & 0xFF;
    case M_SET_FLAGS:
      // ENTF_WORDS_SET survives from the old flags whatever the caller passes, because only
      // messages 297 and 299 may set it.
      flags = (uint32_t(a2) & ~ENTF_WORDS_SET) | (flags & ENTF_WORDS_SET);
      entUpdateShadow(o, item, itemIndexOf(o, item));
      return 0;
    case M_FLAGS: return int32_t(flags);
    case M_SET_OPTION: case M_OPTION: {
      // Any bit in the high nibble of a2 selects the upper sixteen flags: 5 is bit 5, 0x13 is bit
      // 19.
      uint32_t bit = (a2 & 0xF0) ? (a2 & 15) + 16 : (a2 & 15);
      if (m == M_OPTION) return (flags >> bit) & 1;
      // When setting, the high half of a1 is the on or off value and its low half the item, which
      // ENTRY_HANDLER has already split off.
      if (uint32_t(a1) >> 16) flags |= 1u << bit;
      else flags &= ~(1u << bit);
      entUpdateShadow(o, item, itemIndexOf(o, item));
      return 0;
    }
    case M_SET_WORD1: item->words[ENT_W_PROGRAM1] = a2; flags |= ENTF_WORDS_SET; return 0;
    case M_WORD1: return item->words[ENT_W_PROGRAM1];
    case M_SET_WORD2: item->words[ENT_W_PROGRAM2] = a2; flags |= ENTF_WORDS_SET; return 0;
    case M_WORD2: return item->words[ENT_W_PROGRAM2];
    default: return 0;
  }
}

// Message 248: the automatic find; record-not-found errors are cleared,
// any other error stays pending for the program.
int32_t autoFind(OBJECT_T* o, int32_t mode) {
  entFind(o, mode, 0, 0);
  if (errState.pending) {
    if (errIsNotFound(errState.number)) errClear();
    return 0;
  }
  // Reached only after a find without error; a record not found ends above without showing the
  // items again.
  objSend(o, M_SHOW, 0, 0);
  return 0;
}

// Rows count from 0: with 4 items per row, item 9 is in row 2.
int32_t rowOf(ITEM_LIST_T* l, int32_t n) { return l->rowItems > 0 ? n / l->rowItems : 0; }
}  // namespace

int32_t ENTRY_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  ITEM_LIST_T* l = o && o->id != OBJ_ID_NULL ? itemList(o) : nullptr;
  if (!l) return base(o, m, a1, a2);
  // Item word messages are settled before the switch, so a missing item is answered with 0 in one
  // place and itemWord can rely on having one.
  if ((m >= 171 && m <= 186) || (m >= M_SET_WORD1 && m <= M_WORD2)) {
    ITEM_T* item = itemGet(o, m == M_SET_OPTION ? int16_t(a1 & 0xFFFF) : a1);
    return item ? itemWord(o, item, m, a1, a2) : 0;
  }
  switch (m) {
    case M_NEXT_KEY: case M_PREVIOUS_KEY: return walkKey(o, l, m, a1, a2);
    case M_EDIT_KEY: case M_EDIT: {
      if (!l->current) return base(o, m, a1, a2);
      // Arrow down counts as moving forwards, so the move that follows checks the item; other keys
      // and M_EDIT drop the flag.
      if (m == M_EDIT_KEY && a1 == KEY_ARROW_DOWN) l->displayFlags |= D_FORWARDS;
      else l->displayFlags &= ~D_FORWARDS;
      ITEM_T* item = l->current;
      int32_t window = item->words[ENT_W_WINDOW] & 0xFF;
      if (window) l->displayPos = window;
      int32_t w = windowItemOf(o, l, itemIndexOf(o, item));
      if (w > 0) {
        // The form options are the high half of the item's flags, sign-extended, with the lowest
        // three bits cleared: 0x000F0000 gives 0x0F and then 8. They and the check word are set
        // before the base handler starts the edit.
        uint32_t options = uint32_t(int32_t(int16_t(flagsOf(item) >> 16))) & FORM_EDIT_OPTIONS;
        formChangeItemFlags(o->value, w, options, 2);
        if (FORM_FIELD_T* f = formField(formItemField(o->value, w))) f->check = uint32_t(item->words[ENT_W_CHECK]);
      }
      return base(o, m, a1, a2);
    }
    case M_ACTIVATE: {
      int32_t r = base(o, m, a1, a2);
      if (r == 0 && objUi.focus == o && l->current) {
        // Searching from one before the current item keeps it if it is enterable and otherwise
        // takes the next. With none, activation answers NO_ITEM although the base handler agreed.
        int32_t n = entNextEnterable(o, current(o, l) - 1, 1);
        if (n < 0) return NO_ITEM;
        if (n != current(o, l)) objSend(o, M_SET_CURRENT, n, 0);
      }
      return r;
    }
    case M_LEAVE: return (l->displayFlags & D_UPDATING) ? base(o, m, a1, a2) : 0;
    case M_CHOOSE: return move(o, l, a1, a2);
    case M_UPDATE: entUpdateFields(o, a1, a2); return 0;
    case M_FIND: entFind(o, a1, 0, 0); return 0;
    case M_FIND_RELATED: entFind(o, a1, 1, a2); return 0;
    case M_SHOW: entShowItems(o, reinterpret_cast<const uint8_t*>(uintptr_t(uint32_t(a1))), a2); return 0;
    case M_CLEAR: entClearItems(o, a1, 0); return 0;
    case M_CLEAR_FORCED: entClearItems(o, a1, 1); return 0;
    case M_CHECK_ALL: return checkAll(o, l, a1);
    case M_ENTERING: case M_EXITING: case M_VALIDATE: return a1 ? objSend(o, a1, a2, 0) : 0;
    // The file number is bounded before the bit test, so 0, negative and too large numbers answer
    // 0.
    case M_IN_FOUND: return a1 > 0 && a1 < int32_t(FILE_SET_BITS) && bitsTest(dsFoundFiles, a1) ? 1 : 0;
    case M_SET_FIRST: l->firstShown = a1; return 0;
    case M_FIRST: return l->firstShown;
    case M_SET_PER_ROW: l->rowItems = a1; return 0;
    case M_PER_ROW: return l->rowItems;
    case M_AUTO_FIND: return autoFind(o, a1);
    case 253: case 256: case 259: case 262: return pointerOn(o, l, m, a1, a2);
    case M_NEXT: return entNextEnterable(o, current(o, l), 1);
    case M_PREVIOUS: return entNextEnterable(o, current(o, l), -1);
    // This and the next answer are the defaults for the questions move sends: 0 permits the wrap,
    // and returning a2 keeps the target.
    case M_WRAP_ASK: return 0;
    case M_LEAVE_RANGE: return a2;
    case M_FOCUS_IN: {
      int32_t r = CUIOBJECT_HANDLER(o, m, a1, a2);
      // The enter message goes out only once the focus change has succeeded, and its answer is not
      // used.
      if (r == 0 && l->current) sendMessageOf(o, ENT_W_ENTER, l->current, current(o, l));
      return r;
    }
    case M_FOCUS_OUT: {
      int32_t refused = 0;
      if (l->current) {
        int32_t cur = current(o, l);
        mayFind(o, cur);
        // The exit message is sent only if the check passes. The common handler runs even after a
        // refusal, and either nonzero result is reported to the caller.
        refused = entCheckItem(o, l->current, cur, l->displayPos, 1);
        if (!refused) refused = sendMessageOf(o, ENT_W_EXIT, l->current, cur);
      }
      int32_t r = CUIOBJECT_HANDLER(o, m, a1, a2);
      if (!refused && !r) l->displayFlags &= ~D_FORWARDS;
      return refused | r;
    }
    case M_CHECK: {
      ITEM_T* item = itemFind(o, a1);
      return item ? entCheckItem(o, item, a1, windowItemOf(o, l, a1), 1) : 0;
    }
    case M_ENTER_FROM: return enterFrom(o, l, a1);
    case M_SET_UPDATING:
      // The bit is stored inverted: a nonzero argument clears it, and message 332 answers 1 while
      // it is clear.
      l->displayFlags = a1 ? l->displayFlags & ~D_UPDATING : l->displayFlags | D_UPDATING;
      return 0;
    case M_NOT_UPDATING: return (l->displayFlags & D_UPDATING) ? 0 : 1;
    case M_ROW_OF: return rowOf(l, a1);
    case M_CURRENT_ROW:
      return l->rowItems > 0 ? rowOf(l, current(o, l)) : topIndex(o, l) + groupItems(o) - 1;
    case M_LAST_ROW: case M_LAST_ROW2: return rowOf(l, topIndex(o, l) + groupItems(o) - 1);
    // With top item 3 and 5 windows this is 7, the last index the window group can hold; the list
    // itself may end earlier.
    case M_LAST_SHOWN: return topIndex(o, l) + groupItems(o) - 1;
    // Only full rows count: 10 items at 4 per row give 2.
    case M_ROWS: return l->rowItems > 0 ? l->count / l->rowItems : 0;
    case M_VISIBLE_ROWS: return l->rowItems > 0 ? groupItems(o) / l->rowItems : 0;
    case M_CHANGED_ITEM: return entState.changedItem;
    case M_RELATION_PATH: {
      ITEM_T* item = itemFind(o, a2);
      // A variable has no file or field to find a path to, so it answers -1 like a missing item.
      if (!item || (flagsOf(item) & ENTF_VARIABLE)) return -1;
      return vmFindRelationPath(a1, fileOf(item), int16_t(item->words[ENT_W_BINDING] & 0xFFFF), 3, false);
    }
    case M_REFRESH:
      // Mode 3 clears with force and stops there; other modes clear without force and then show
      // the items again.
      if (a1 == 3) return objSend(o, M_CLEAR_FORCED, 1, 0);
      objSend(o, M_CLEAR, 1, 0);
      objSend(o, M_SHOW, 0, 0);
      return 0;
    case MSG_RECORD_SIZE: return ITEM_RECORD_SIZE;
    default: return base(o, m, a1, a2);
  }
}
