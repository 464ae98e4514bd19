// CUIOBJECT_HANDLER: the base of the user-interface classes. It answers
// identity, links, flags, focus mode, colours, the palette and schemes, the
// mark texts and text buffers, message names and error texts, and the
// process-wide services programs reach through any user-interface object;
// the text-window and console messages are the console layer's. Messages
// that need pages or the display list are accepted here and answer 0 until
// that layer exists;
// every message of this handler's table is caught, the rest go on to
// COBJECT_HANDLER.
#include <cstdio>
#include <cstring>

#include "editint.h"
#include "focus.h"
#include "forms.h"
#include "items.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"
#include "msgdesc.h"
#include "objects.h"
#include "runtime/gui/guistubs.h"
#include "sysui.h"
#include "textwin.h"
#include "uistubs.h"
#include "value.h"

namespace {
enum : int32_t { BEEP_HZ = 2800, BEEP_MS = 100 };

// Flag bits read and written by single messages.
enum : uint32_t {
  F_HIDDEN = 1u << 8, F_WINDOW_DRAWN = 1u << 9, F_REDRAW = 1u << 10, F_12 = 1u << 12, F_13 = 1u << 13,
  F_14 = 1u << 14, F_15 = 1u << 15, F_16 = 1u << 16, F_17 = 1u << 17, F_18 = 1u << 18, F_19 = 1u << 19,
  F_16_23 = 0xFFu << 16,
};

// Accepted with nothing to do.
const int32_t ACCEPTED[] = {55, 755, 1380, 47, 217, 50, 156, 157, 162, 213, 239, 241, 284, 285, 309, 328, 1304, 1305, 266, 467};

bool inList(const int32_t* list, size_t n, int32_t m) {
  for (size_t i = 0; i < n; ++i)
    if (list[i] == m) return true;
  return false;
}

int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }
int32_t* wordPtr(int32_t word) { return reinterpret_cast<int32_t*>(uintptr_t(uint32_t(word))); }

int32_t flag(const OBJECT_T* o, uint32_t bit) { return (o->flags & bit) ? 1 : 0; }
int32_t setFlag(OBJECT_T* o, uint32_t bit, int32_t on) {
  o->flags = on ? (o->flags | bit) : (o->flags & ~bit);
  return 0;
}

void setMark(char* dst, int32_t word) {
  const char* text = textAt(word);
  std::snprintf(dst, UI_MARK_TEXT + 1, "%s", text ? text : "");
}

// Replaces a process-wide text buffer by a copy of the text.
int32_t setText(int32_t which, int32_t word) {
  const char* text = textAt(word);
  char* copy = nullptr;
  if (!mx_stralloc(&copy, text ? text : "")) return 0;
  mx_free(&objUi.texts[which]);
  objUi.texts[which] = copy;
  return 0;
}

// The error a program hands to message 433: (number << 16) + line from an
// error delivery, or a plain number.
int32_t reportNow(OBJECT_T*, int32_t a1, int32_t a2) {
  if (objState.kind == KIND_HANDLER_CMD) {
    objArgConverted(1, MSG_ERROR, TYPE_INTEGER);
    a1 = valReg.integer;
    a2 = 0;
  }
  uint32_t u = uint32_t(a1);
  int32_t number = (u >> 16) ? int32_t(u >> 16) : a1;
  const char* extra = textAt(a2);
  errClear();
  if (extra && *extra) errorWithText(number, extra);
  else error(number);
  if ((u >> 16) && errState.pending) errState.line = int32_t(u & 0xFFFF);
  vmReportError();
  return 0;
}

int32_t errorText(int32_t number) {
  static char buffer[ERR_TEXT_BUFFER];
  errGetText(number, buffer);
  return wordOf(buffer);
}

int32_t coloursOfSelf(OBJECT_T* o) {
  int32_t normal = 0, highlight = 0;
  objSend(o, 222, wordOf(&normal), wordOf(&highlight));
  return int32_t((uint32_t(normal) << 16) + (uint32_t(highlight) & 0xFFFF));
}

int32_t classScheme(int32_t classNumber) {
  CLASS_T* c = clsRecord(classNumber);
  return c ? c->scheme : 0;
}

bool hasWindow(OBJECT_T* o) {
  WINDOW_PART_T* part = guiWindowPart(o);
  return part && part->window;
}

// The scroll-bar object of a list (kinds 2 and 5, made when `make` asks
// for it) or of an edit window (kind 3); 0 for other objects.
OBJECT_T* scrollPartner(OBJECT_T* o, bool make) {
  int32_t kind = objKindOf(o);
  if (kind == KIND_LIST || kind == KIND_ITEMS) {
    ITEM_LIST_T* l = itemList(o);
    if (l && l->scrollBar) return l->scrollBar;
    return make ? itemScrollBar(o) : nullptr;
  }
  if (kind != KIND_EDIT) return nullptr;
  EDIT_T* e = editOf(o);
  if (!e || e->scrollBar <= 0 || !objTable.records || e->scrollBar > objTable.highest) return nullptr;
  OBJECT_T* bar = objTable.records[e->scrollBar];
  return bar != objTable.records[0] ? bar : nullptr;
}
}  // namespace

int32_t CUIOBJECT_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return 0;
  int32_t focusAnswer;
  if (focusMessage(o, m, a1, a2, &focusAnswer)) return focusAnswer;
  if (formObjectMessage(o, m, a1, a2, &focusAnswer)) return focusAnswer;
  if (termObjectMessage(o, m, a1, a2, &focusAnswer)) return focusAnswer;
  if (inList(ACCEPTED, sizeof ACCEPTED / sizeof ACCEPTED[0], m)) return 0;
  if ((m >= 253 && m <= 264) || m == 273 || (m >= 837 && m <= 848)) {
    if (hasWindow(o)) objSend(o, MSG_WINDOW_CHANGED, a1, a2);
    return 0;
  }
  switch (m) {
    case MSG_HAS_FOCUS_NODE: return o->focusNode ? 1 : 0;
    case 7: return o->link1;
    case 8: return o->link2;
    case 9: o->link1 = a1; return 0;
    case 10: o->link2 = a1; return 0;
    case MSG_FOCUS_MODE:
      o->flags = (o->flags & ~OBJF_FOCUS_MODE_MASK) | ((uint32_t(a1) & 3u) << 6);
      return 0;
    case 28: return int32_t((o->flags & OBJF_FOCUS_MODE_MASK) >> 6);
    case 30: return flag(o, F_HIDDEN) ? 0 : 1;
    case MSG_BREAK_OUT: ++objUi.breakOut; return 1;
    case MSG_NAME_OF: return wordOf(progMessageName(a1));
    case MSG_BEEP: sysBeep(BEEP_HZ, BEEP_MS); return 0;
    case 51: {
      int32_t link = o->link2;
      o->link2 = 0;
      objSend(o, MSG_LEAVE, 0, 0);
      if (objFromId(o->id) == o) o->link2 = link;  // unless the object went meanwhile
      return 0;
    }
    case 69: clsSetColours(a1 & 0xFFFF, a2, int32_t(uint32_t(a1) >> 16)); return 0;
    case 105: return setFlag(o, F_13, a1);
    case 106: return flag(o, F_13);
    case 121: return setFlag(o, F_14, a1);
    case 122: return flag(o, F_14);
    case 123: return setFlag(o, F_12, a1);
    case 124: return flag(o, F_12);
    case 249: return setFlag(o, F_15, a1);
    case 250: return flag(o, F_15);
    case 113: return objUi.focus ? objUi.focus->id : 0;
    case 116:
      setMark(objUi.checkMarks[0], a1);
      setMark(objUi.checkMarks[1], a2);
      return 0;
    case 137:
      setMark(objUi.radioMarks[0], a1);
      setMark(objUi.radioMarks[1], a2);
      return 0;
    case 142: case 143: {
      // The scroll-bar column offset: the desktop's process-wide one; lists
      // and edit windows keep theirs in their scroll-bar partner.
      if (o->id == OBJ_ID_DESKTOP) {
        if (m == 143) return objUi.scrollOffset;
        objUi.scrollOffset = a1;
        return 0;
      }
      OBJECT_T* bar = scrollPartner(o, m == 142);
      return bar ? objSend(bar, m, a1, a2) : 0;
    }
    case 151: return objUi.uiFlag;
    case 84: objUi.uiFlag = a1 ? 1 : 0; return 0;
    case 164: return wordOf(objFullName(o));
    case 165: vm.stop = 1; return 0;
    case 195: return o->value;
    case MSG_END_PROGRAM:
      objUi.focus = nullptr;
      objUi.previousFocus = nullptr;
      if (OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP)) objSend(desktop, MSG_LEAVE, 0, 0);
      objUi.modalDepth = 0;
      objUi.modalCount = 0;
      return 0;
    case MSG_CREATE: {
      // The location is set where the object stands (nothing moves); an
      // object on a window group states it relative to its parent.
      int32_t row = 0, column = 0;
      formObjectLocation(o, &row, &column);
      if (o->value < 0 && o->parent && o->id != OBJ_ID_DESKTOP) {
        int32_t parentRow = 0, parentColumn = 0;
        formObjectLocation(o->parent, &parentRow, &parentColumn);
        row -= parentRow;
        column -= parentColumn;
      }
      objSend(o, MSG_SET_LOCATION, row & 0xFFFF, column);
      objSend(o, MSG_SET_COLOURS, 0, 0);
      o->flags |= F_REDRAW;
      return 0;
    }
    case 225:
      if (!(o->flags & F_HIDDEN)) {
        o->flags |= F_HIDDEN;
        objNotUnderstood(o, a1, 0, 0);
      }
      return 0;
    case 238: sysProcessFlag = uint8_t(a1); return 0;
    case 444: return sysProcessFlag;
    case 292:
      if (a1) o->flags |= F_16 | OBJF_FOCUS_MODE_MASK;
      else o->flags &= ~F_16;
      return 0;
    case 293: return int32_t((o->flags & F_16_23) >> 16);
    case 294: return setFlag(o, F_17, a1);
    case 295: return flag(o, F_17);
    case 307: return setFlag(o, F_18, a1);
    case 308: return flag(o, F_18);
    case 419: return setFlag(o, F_19, a1);
    case 420: return flag(o, F_19);
    case 315: return setText(0, a1);
    case 316: return wordOf(objUi.texts[0] ? objUi.texts[0] : "");
    case 317: return setText(1, a1);
    case 318: return wordOf(objUi.texts[1] ? objUi.texts[1] : "");
    case 330: return coloursOfSelf(o);
    case 335: return clsGetColours(a1);
    case MSG_RECORD_SIZE: return OBJ_RECORD_SIZE;
    case 406: clsPaletteSet(a1 & 0xFFFF, a2, int32_t(uint32_t(a1) >> 16)); return 0;
    case 407: return clsPaletteGet(a1, a2);
    case 408: clsSetScheme(a1, a2); return 0;
    case 409: return classScheme(a1);
    case MSG_ERROR: return reportNow(o, a1, a2);
    case 435: case 456: return errorText(a1);
    case 441: {
      int32_t word = objUi.pendingWord;
      objUi.pendingWord = 0;
      return word;
    }
    case 449:
      if (o->keys) o->keys->nextObject = a1;
      return 0;
    case 450: return o->keys ? o->keys->nextObject : 0;
    case 455: {
      OBJECT_T* target = objFromId(a1);
      return target ? objSend(target, a2, 0, 0) : 0;
    }
    case 463: return errIsFatal(a1) ? 1 : 0;
    case 1006: return o->access;
    case 1339: return a1;
    default: return COBJECT_HANDLER(o, m, a1, a2);
  }
}
