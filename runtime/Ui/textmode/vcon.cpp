// The virtual console class: an object that owns a text window and writes
// lines of text into it, moves its cursor, scrolls and clears it, apart
// from the console and the screen pages.
#include <cstring>

#include "dbapi.h"
#include "objects.h"
#include "textwin.h"

namespace {
// VCON_HANDLER sorts a message in two passes: first those that make sense with or without a
// window, then those that act on the window kept in o->textWindow. Between the passes an object
// with no window answers 0 to its own messages. MSG_CREATE makes the window hidden, VC_VISIBLE
// records whether it may be seen, and only show brings it up. Whatever is not handled goes to
// CUIOBJECT_HANDLER.
enum : int32_t {
  VC_WRITE_AT_ROW = 18, VC_SHOW = 220, VC_KEY = 55, VC_CLEAR = 59, VC_SCROLL = 68,
  VC_UP = 72, VC_DOWN = 73, VC_RIGHT = 74, VC_LEFT = 75, VC_HOME = 76, VC_HOME2 = 78, VC_LINE_START = 80,
  VC_ROW = 85, VC_ROW_COLUMN = 86, VC_WRITE = 92, VC_VISIBLE = 112, VC_POINTER = 206,
  VC_HIDE = 221, VC_ATTRIBUTES = 222, VC_PLACE = 224, VC_ANSWER_ZERO = 225, VC_FILL = 273,
  KEY_LEAVE = 257, FOCUS_MODE_OUTSIDE = 1,
};
// VC_VISIBLE sets and clears F_SHOWN, and show does nothing without it; F_PAGE_FREE is set once at
// creation.
enum : uint32_t { F_PAGE_FREE = 1u << 9, F_SHOWN = 1u << 10 };

TEXT_WINDOW_T* windowOf(OBJECT_T* o) { return static_cast<TEXT_WINDOW_T*>(o->textWindow); }
// Going through uint32_t keeps an address with its top bit set from being sign-extended where
// pointers are wider; 0 becomes a null pointer.
const char* textArg(int32_t a) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(a))); }
int32_t* wordAt(int32_t a) { return reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a))); }

bool printable(uint8_t c) {
  const uint16_t* classes = apiDefaultClassTable();
  // Without a class table, 32 to 254 count as printable except 127.
  return classes ? (classes[c] & CC_PRINT) != 0 : !(c < 32 || c == 127 || c == 255);
}

// Runs of printable characters go out as text; every other character, and
// the last one, through write char (which acts on bell, backspace, line
// feed and carriage return).
void writeText(TEXT_WINDOW_T* w, const char* text) {
  if (!text) return;
  size_t n = std::strlen(text), at = 0;
  while (at < n) {
    // The run stops at n - 1 at the latest, so "ab\ncd" goes out as text "ab", char line feed,
    // text "c", char "d".
    size_t run = at;
    while (run < n - 1 && printable(uint8_t(text[run]))) ++run;
    if (run > at) termWindowWriteText(w, text + at, int32_t(run - at));
    termWindowWriteChar(w, uint8_t(text[run]));
    at = run + 1;
  }
}

// The focus object is told to leave (key 257).
int32_t leaveKey() {
  if (objUi.focus) objSend(objUi.focus, MSG_LEAVE, 0, 0);
  return 1;
}

void show(OBJECT_T* o, TEXT_WINDOW_T* w, int32_t f) {
  if (f != 1 || !w || !(o->flags & F_SHOWN) || (o->flags & OBJF_NO_VALUE)) return;
  TEXT_WINDOW_T* previous = termCurrentWindow();
  // Keeps the wrap bit alone, which drops TWIN_HIDDEN from creation and any TWIN_SUSPENDED.
  termSetWindowFlags(w, termGetWindowFlags(w) & TWIN_WRAP);
  termRefreshWindow(w);
  termRaiseSelectWindow(w);
  // Raising also selects, so the window that was current before is selected again.
  termSelectWindow(previous);
}

// Each scroll of a blank window leaves it blank: after its rows nothing changes.
void scroll(TEXT_WINDOW_T* w, int32_t n) {
  // Anything below 1 scrolls once; 100 on a window of 25 rows scrolls 25 times.
  int32_t times = n < 1 ? 1 : n > w->rows ? w->rows : n;
  for (int32_t i = 0; i < times; ++i) termScrollWindowUp(w);
}

int32_t create(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  const CLASS_T* c = clsRecord(o->classNumber);
  // The window is stored before the base handler sees MSG_CREATE, and starts as one hidden cell.
  o->textWindow = termCreateWindow(0, 0, 1, 1, c ? c->colour1 : 0, ' ', TWIN_HIDDEN | TWIN_WRAP);
  o->value = 0;
  o->flags |= F_PAGE_FREE;
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}
}  // namespace

int32_t VCON_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return CUIOBJECT_HANDLER(o, m, a1, a2);
  TEXT_WINDOW_T* w = windowOf(o);
  switch (m) {
    case MSG_CREATE: return create(o, m, a1, a2);
    case MSG_REPAINT: case VC_SHOW: show(o, w, a1); return 0;
    case VC_KEY: return a1 == KEY_LEAVE ? leaveKey() : 0;
    case VC_ANSWER_ZERO: return 0;
    case VC_POINTER:
      // No console here reports a pointer position: never inside.
      return ((o->flags & OBJF_FOCUS_MODE_MASK) >> 6) == FOCUS_MODE_OUTSIDE ? -1 : 0;
    case VC_HIDE:
      // With a window the key in a1 is not looked at; only an object without one treats 257 as the
      // leave key.
      if (w) termChangeWindowFlags(w, TWIN_HIDDEN, 1);
      else if (a1 == KEY_LEAVE) return leaveKey();
      return 0;
    case VC_VISIBLE:
      // The flag is recorded even when there is no window. TWIN_HIDDEN is not touched here, so a
      // window never shown stays hidden.
      o->flags = a1 ? (o->flags | F_SHOWN) : (o->flags & ~F_SHOWN);
      if (w) {
        termChangeWindowFlags(w, TWIN_SUSPENDED, a1 ? 0 : 1);
        if (a1) termRefreshWindow(w);
      }
      return 0;
    case MSG_DESTROY:
      // Deselected first, so it is no longer the current window while the base handler destroys
      // the object.
      if (w && w == termCurrentWindow()) termSelectWindow(nullptr);
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    default: break;
  }
  // A message added to the switch below must be listed here too, or without a window it reaches
  // the base handler.
  if (!w) {
    switch (m) {
      case VC_WRITE_AT_ROW: case VC_CLEAR: case VC_SCROLL: case VC_UP: case VC_DOWN: case VC_RIGHT:
      case VC_LEFT: case VC_HOME: case VC_HOME2: case VC_LINE_START: case VC_ROW: case VC_ROW_COLUMN:
      case VC_WRITE: case VC_ATTRIBUTES: case VC_PLACE: case VC_FILL:
        return 0;
      default: return CUIOBJECT_HANDLER(o, m, a1, a2);
    }
  }
  switch (m) {
    case VC_WRITE_AT_ROW:
      termSetWindowCursor(w, a1, 0);
      writeText(w, textArg(a2));
      return 0;
    case VC_WRITE: writeText(w, textArg(a1)); return 0;
    case VC_CLEAR: termClearWindow(w); return 0;
    // The count comes in a2, not in a1.
    case VC_SCROLL: scroll(w, a2); return 0;
    // From the top row this passes -1; limits are left to termSetWindowCursor.
    case VC_UP: termSetWindowCursor(w, w->cursorRow - 1, w->cursorColumn); return 0;
    case VC_DOWN:
      // With 25 rows, row 24 scrolls the text and row 23 moves to 24.
      if (w->cursorRow >= w->rows - 1) termScrollWindowUp(w);
      else termSetWindowCursor(w, w->cursorRow + 1, w->cursorColumn);
      return 0;
    case VC_RIGHT: termSetWindowCursor(w, w->cursorRow, w->cursorColumn + 1); return 0;
    case VC_LEFT: termSetWindowCursor(w, w->cursorRow, w->cursorColumn - 1); return 0;
    case VC_HOME: case VC_HOME2: termSetWindowCursor(w, 0, 0); return 0;
    case VC_LINE_START: termSetWindowCursor(w, w->cursorRow, 0); return 0;
    case VC_ROW: termSetWindowCursor(w, a1, 0); return 0;
    case VC_ROW_COLUMN: termSetWindowCursor(w, a1, a2); return 0;
    case VC_ATTRIBUTES:
      // Either address may be 0, and that value is then not stored.
      if (int32_t* p = wordAt(a1)) *p = w->textAttr;
      if (int32_t* q = wordAt(a2)) *q = w->fillAttr;
      return 0;
    case VC_PLACE:
      if (int32_t* p = wordAt(a1)) *p = w->row;
      if (int32_t* q = wordAt(a2)) *q = w->column;
      return 0;
    case VC_FILL:
      termSetWindowTextAttr(w, a1);
      termSetWindowFillAttr(w, a2);
      // Cells already on screen all take a2; a1 counts only for text written later.
      termFillWindowAttr(w, a2, 0, 0, w->rows, w->columns);
      return 0;
    default: return CUIOBJECT_HANDLER(o, m, a1, a2);
  }
}
