// WORD_HANDLER: the text-mode edit window. Its messages and keys work on
// the line store of editstore.cpp; after each message a shown window is
// redisplayed by its redraw bits, with the status line and the scroll-bar
// partner.
#include <cstdio>
#include <utility>
#include <cstring>

#include "console.h"
#include "editint.h"
#include "mxerror.h"
#include "mxheap.h"
#include "sysservices.h"
#include "textwin.h"
#include "uistubs.h"
#include "value.h"

namespace {
const char EDIT_SOURCE[] = "editwin";
// Message numbers and key numbers are separate sets that overlap: 273 is KEY_DOWN as the argument
// of MSG_KEY, but as a message it sets the two colours.
enum : int32_t {
  MSG_SET_TEXT = 18, MSG_BEEP_FULL = 48, MSG_KEY = 55, MSG_CLEAR = 59, MSG_SCROLL = 68, MSG_PARTNER = 243,
  MSG_STATUS = 446, MSG_KEY_CHECK = 201, MSG_CHANGED_SET = 101, MSG_OPEN = 220, MSG_CLOSE = 221,
  MSG_SB_ARROWS = 208, MSG_HIT = 206, MSG_SHOW = 29, MSG_LOAD = 140, MSG_WRITE = 141, MSG_NAME = 109,
  SCROLL_CLASS = 5, SCROLL_SIZE = 296, SCROLL_ACCESS = 0x40000000, CURRENT = -99, OPEN_CREATE = 1,
  KEY_LEFT = 260, KEY_RIGHT = 261, KEY_UP = 272, KEY_DOWN = 273, KEY_MODE = 276, KEY_PGUP = 290,
  KEY_PGDN = 291, KEY_SCROLL_LEFT = 292, KEY_SCROLL_RIGHT = 293, KEY_WORD_LEFT = 302, KEY_WORD_RIGHT = 303,
  KEY_BLOCK = 310, KEY_ENTER = 257, KEY_DELETE = 277, KEY_BACKSPACE = 278, KEY_CUT_LINE = 279, KEY_TAB = 296,
  KEY_DELETE_END = 297, KEY_PASTE = 305, KEY_COPY = 306, KEY_CUT = 307,
};
enum : uint32_t { OBJF_REDRAWN = 1u << 10, OBJF_OUTSIDE_REFUSED = 1u << 13, OBJF_EDIT_INIT = 1u << 9 };

// The text answered by message 17.
char* lineAnswer;

TEXT_WINDOW_T* windowOf(OBJECT_T* o) { return static_cast<TEXT_WINDOW_T*>(o->textWindow); }
// Message arguments are 32-bit words, so texts travel as addresses, and word() is the way back. A
// zero argument becomes a null pointer.
const char* textArg(int32_t a) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(a))); }
int32_t word(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
// Tells whether an object still exists after a message that may have destroyed it. The id must be
// read before that message is sent; `o` itself is only compared here, not read.
bool alive(int32_t id, OBJECT_T* o) {
  return objTable.records && id > 0 && id <= objTable.highest && objTable.records[id] == o;
}
// The partner is held by id and looked up each time, so one that has left the object table gives
// null. A slot equal to records[0] counts as empty.
OBJECT_T* scrollBarOf(EDIT_T* e) {
  if (!e->scrollBar || !objTable.records || e->scrollBar > objTable.highest) return nullptr;
  OBJECT_T* s = objTable.records[e->scrollBar];
  return s && s != objTable.records[0] ? s : nullptr;
}
// The class kind is checked before editOf, because the word behind the object's record is an
// EDIT_T pointer only for an edit object. The result can still be null when the window's text has
// been freed.
EDIT_T* editOfId(int32_t id) {
  if (!objTable.records || id <= 0 || id > objTable.highest) return nullptr;
  OBJECT_T* t = objTable.records[id];
  if (!t || t == objTable.records[0]) return nullptr;
  CLASS_T* c = clsRecord(t->classNumber);
  if (!c || int32_t(c->kind & CLS_KIND_MASK) != KIND_EDIT) return nullptr;
  return editOf(t);
}

void makeScrollBar(OBJECT_T* o, EDIT_T* e) {
  if (scrollBarOf(e)) return;
  OBJECT_T* s = objCreate(o, SCROLL_SIZE, SCROLL_CLASS, "SCROLL_BAR", 1, 0, SCROLL_ACCESS);
  if (s && s != objCreateFailed()) e->scrollBar = s->id;
}

// ---- Redisplay -----------------------------------------------------------------------------
bool inBlock(const EDIT_T* e, int32_t line, int32_t column) {
  if (e->blockStartLine == EDIT_NO_BLOCK) return false;
  int32_t l1 = e->blockStartLine, c1 = e->blockStartColumn, l2 = e->blockEndLine, c2 = e->blockEndColumn;
  if (l2 == EDIT_OPEN_BLOCK) {
    l2 = e->line;
    c2 = e->column;
  }
  if (l1 > l2 || (l1 == l2 && c1 > c2)) {
    std::swap(l1, l2);
    std::swap(c1, c2);
  }
  if (line < l1 || line > l2) return false;
  switch (e->flags & EF_BLOCK_MODE) {
    case EDIT_BLOCK_LINE: return true;
    case EDIT_BLOCK_COLUMN: {
      int32_t a = c1 < c2 ? c1 : c2, b = c1 < c2 ? c2 : c1;
      return column >= a && column < b;
    }
    default:
      if (line == l1 && column < c1) return false;
      if (line == l2 && column >= c2) return false;
      return true;
  }
}

// Writes each cell singly, since the colour can change from one to the next. Columns past the text
// and rows past the last line are written as blanks and so wipe what stood there.
void drawRow(EDIT_T* e, TEXT_WINDOW_T* w, int32_t row) {
  int32_t line = e->topLine + row, n;
  bool para;
  const char* t = editLineText(e, line, &n, &para);
  if (line > e->lastLine) n = 0;
  for (int32_t k = 0; k < e->winColumns; ++k) {
    int32_t c = e->leftColumn + k;
    char ch = c < n ? t[c] : ' ';
    if (ch == '\r' || ch == '\n' || ch == 0) ch = ' ';
    termSetWindowTextAttr(w, inBlock(e, line, c) ? e->blockColour : e->normalColour);
    termSetWindowCursor(w, row, k);
    termWindowWriteText(w, &ch, 1);
  }
}

void statusLine(OBJECT_T* o, EDIT_T* e, TEXT_WINDOW_T* w) {
  // On the row below the text the line fits the window; sent as 446 it is
  // as wide as the window with its scroll bar.
  int32_t width = (e->flags & EF_STATUS_ROW) ? e->winColumns : e->winColumns + 1 + (scrollBarOf(e) ? 2 : 0);
  char right[48];
  std::snprintf(right, sizeof right, " %d : %d [%s]", e->line + 1, e->column + 1, editInsertMode ? "INS" : "OVR");
  char* text = nullptr;
  int32_t rlen = int32_t(std::strlen(right));
  int32_t size = width > rlen + 1 ? width : rlen + 1;
  if (!mx_new(&text, size_t(size) + 1)) return;
  std::memset(text, ' ', size_t(size));
  int32_t nameRoom = width - 3 > 0 ? width - 3 : 0;
  int32_t nlen = e->name ? int32_t(std::strlen(e->name)) : 0;
  if (nlen > nameRoom) nlen = nameRoom;
  if (nlen) std::memcpy(text, e->name, size_t(nlen));
  text[nlen] = (e->flags & EF_CHANGED) ? '*' : ' ';
  int32_t at = size - rlen > nlen + 1 ? size - rlen : nlen + 1;
  std::memcpy(text + at, right, size_t(rlen));
  text[at + rlen] = 0;
  if (e->flags & EF_STATUS_ROW) {
    termSetWindowTextAttr(w, e->normalColour);
    // winRows is one less than the number of rows, so this is the first row below the text: with
    // 25 rows of text, 0 to 24, it is row 25.
    termSetWindowCursor(w, e->winRows + 1, 0);
    termWindowWriteText(w, text, e->winColumns < at + rlen ? e->winColumns : at + rlen);
  } else {
    // The text is freed as soon as the message returns, so a receiver that needs it longer must
    // copy it.
    objSend(o, MSG_STATUS, word(text), 0);
  }
  mx_free(&text);
}

// Draws by the widest redraw bit set, then the scroll bar, the status line and last the cursor,
// which the drawing has moved. Without a window it returns with the bits kept, so they are carried
// out once one is open.
void redisplay(OBJECT_T* o, EDIT_T* e) {
  TEXT_WINDOW_T* w = windowOf(o);
  if (!w) return;
  termHoldUpdates(1);
  int32_t rows = e->winRows + 1;
  if (e->redraw & RD_ALL) {
    for (int32_t r = 0; r < rows; ++r) drawRow(e, w, r);
  } else if (e->redraw & RD_TO_END) {
    // RD_TO_END starts at the cursor's line, so an operation that also changed a line above must
    // ask for RD_ALL.
    for (int32_t r = e->line - e->topLine; r < rows; ++r)
      if (r >= 0) drawRow(e, w, r);
  } else if (e->redraw & RD_LINE) {
    if (e->line >= e->topLine && e->line < e->topLine + rows) drawRow(e, w, e->line - e->topLine);
  } else if (e->line >= e->topLine && e->line < e->topLine + rows) {
    drawRow(e, w, e->line - e->topLine);
  }
  if (OBJECT_T* s = scrollBarOf(e)) {
    // Text remains below when the first line under the window exists: top 0 and 25 rows give 1
    // with lastLine 25 and 0 with lastLine 24. The bar is repainted only if it answers non-zero.
    int32_t below = e->topLine + rows <= e->lastLine ? 1 : 0;
    if (objSend(s, MSG_SB_ARROWS, e->topLine != 0 ? 1 : 0, below)) objSend(s, MSG_REPAINT, 0, 0);
  }
  if ((e->flags & EF_STATUS_MASK) && (e->redraw & (RD_CURSOR | RD_ALL | RD_LINE | RD_TO_END)))
    statusLine(o, e, w);
  termSetWindowCursor(w, e->line - e->topLine, e->column - e->leftColumn);
  termHoldUpdates(0);
  e->redraw = 0;
}

// ---- Messages ---------------------------------------------------------------------------------
void create(OBJECT_T* o) {
  EDIT_T** slot = reinterpret_cast<EDIT_T**>(reinterpret_cast<uint8_t*>(o) + OBJ_RECORD_SIZE);
  EDIT_T* e = nullptr;
  if (!mx_newzero(&e, sizeof(EDIT_T))) sysFatalError(EDIT_SOURCE, __LINE__, "( ( EDIT_T * ) object )->edit != ((void *)0)");
  if (!mx_newzero(&e->lines, EDIT_LINE_STEP * sizeof(char*)))
    sysFatalError(EDIT_SOURCE, __LINE__, "( ( EDIT_T * ) object )->edit->line != ((void *)0)");
  if (!mx_newzero(&e->buffer, EDIT_BUFFER_START))
    sysFatalError(EDIT_SOURCE, __LINE__, "( ( EDIT_T * ) object )->edit->buffer != ((void *)0)");
  // There are no lines and no width yet: with lastColumn -1 editWidth is 0, so nothing wraps until
  // a width is set.
  e->lastLine = -1;
  e->lineLimit = EDIT_LINE_LIMIT;
  e->step = 1;
  e->blockStartLine = EDIT_NO_BLOCK;
  e->blockEndLine = EDIT_OPEN_BLOCK;
  e->redraw = RD_ALL;
  e->winRows = 0;
  e->winColumns = 1;
  e->lastColumn = -1;
  e->paraEnd = 1;
  int32_t pair = clsGetColours(o->classNumber);
  // The class answers both colours in one word: 0x00070070 gives 0x07 as normal and 0x70 as block
  // colour.
  e->normalColour = int32_t(uint32_t(pair) >> 16);
  e->blockColour = pair & 0xFFFF;
  *slot = e;
  o->value = 0;
  o->flags |= OBJF_EDIT_INIT;
}

// The scroll bar is found through the record, so it must go first. Clearing the pointer behind the
// object makes WORD_HANDLER hand later messages to the base handler instead of using the freed
// record.
void destroy(OBJECT_T* o, EDIT_T* e) {
  if (OBJECT_T* s = scrollBarOf(e)) objSend(s, MSG_DESTROY, 0, 0);
  editFreeLines(e);
  mx_free(&e->buffer);
  mx_free(&e->name);
  mx_free(&e);
  *reinterpret_cast<EDIT_T**>(reinterpret_cast<uint8_t*>(o) + OBJ_RECORD_SIZE) = nullptr;
  // The buffer is shared by the edit windows, so a text answered by message 17 ends with the
  // destruction of any of them.
  mx_free(&lineAnswer);
}

void setName(EDIT_T* e, const char* text) {
  mx_free(&e->name);
  size_t n = text ? std::strlen(text) : 0;
  if (!mx_new(&e->name, n + 1)) sysFatalError(EDIT_SOURCE, __LINE__, "( ( EDIT_T * ) object )->edit->wind.name != ((void *)0)");
  if (n) std::memcpy(e->name, text, n);
  e->name[n] = 0;
}

void resize(OBJECT_T* o, EDIT_T* e, int32_t rows, int32_t columns) {
  int32_t maxRows = termScreenRows(), maxCols = termScreenColumns();
  if (rows <= 0) rows = 1;
  if (columns <= 0) columns = 1;
  if (maxRows > 0 && rows > maxRows) rows = maxRows;
  if (maxCols > 0 && columns > maxCols) columns = maxCols;
  e->winRows = rows - 1;
  e->winColumns = columns;
  // The scroll bar takes its place and length from the new size.
  OBJECT_T* bar = scrollBarOf(e);
  if (bar) objSend(bar, MSG_CREATE, 0, 0);
  if (TEXT_WINDOW_T* w = windowOf(o)) {
    TEXT_WINDOW_T* current = termCurrentWindow();
    int32_t flags = termGetWindowFlags(w);
    // The window is marked suspended while it changes size and then gets its former flags back;
    // the window that was current before is selected again at the end.
    termSetWindowFlags(w, flags | TWIN_SUSPENDED);
    termResizeWindow(w, rows + ((e->flags & EF_STATUS_ROW) ? 1 : 0), columns);
    termSetWindowFlags(w, flags);
    e->redraw |= RD_ALL;
    if ((bar = scrollBarOf(e))) {
      objSend(bar, MSG_CLOSE, 0, 0);
      objSend(bar, MSG_OPEN, OPEN_CREATE, 0);
    }
    termSelectWindow(current);
  }
  // The first size also sets the wrap width, one less than the columns: 80 columns give lastColumn
  // 78 and width 79, so the cursor can stand after a full line, in column 79, without scrolling.
  // Once a width is set, later sizes leave it alone.
  if (e->lastColumn < 0) e->lastColumn = columns - 2;
  e->redraw |= RD_ALL;
  editGoTo(e, e->line, e->column);
}

void setWidth(EDIT_T* e, int32_t n) {
  // A width of 1 stands for the cursor's own column: at column 39 the width becomes 40. Zero,
  // negative or unchanged widths do nothing.
  if (n == 1) n = e->column + 1;
  if (n < 1 || n == editWidth(e)) return;
  int32_t old = editWidth(e);
  e->lastColumn = n - 1;
  if (n > old) {
    char* grown = nullptr;
    if (mx_newzero(&grown, size_t(n - 1) * 2 + 5)) {
      mx_free(&e->buffer);
      e->buffer = grown;
    }
  }
  editReflow(e);
}

void openWindow(OBJECT_T* o, EDIT_T* e, int32_t f) {
  // A request other than OPEN_CREATE does not make a window; it only has an effect on one that is
  // already open. The window current before stays selected.
  if (f == OPEN_CREATE && !windowOf(o)) {
    TEXT_WINDOW_T* current = termCurrentWindow();
    int32_t rows = e->winRows + 1 + ((e->flags & EF_STATUS_ROW) ? 1 : 0);
    o->textWindow = termOpenWindow(e->winRow, e->winColumn, rows, e->winColumns, e->normalColour, 0);
    if (current) termSelectWindow(current);
  }
  if (windowOf(o)) {
    makeScrollBar(o, e);
    e->redraw |= RD_ALL;
    if (OBJECT_T* s = scrollBarOf(e)) objSend(s, MSG_OPEN, f, 0);
  }
}

// Words: blanks are codes up to 32.
bool blankAt(EDIT_T* e, int32_t line, int32_t column) {
  int32_t n;
  bool para;
  const char* t = editLineText(e, line, &n, &para);
  // The end of a line counts as blank, so a word ends there even if nothing separates it from the
  // next line.
  return column >= n || uint8_t(t[column]) <= 32;
}
void wordRight(EDIT_T* e) {
  int32_t line = e->line, column = e->column, last = e->lastLine;
  // Goes one place on, stopping at the line's end before the next line, and answers false at the
  // end of the text. In "ab  cd" from column 0 the first loop below stops at 2 and the second at
  // 4.
  auto step = [&]() {
    int32_t n;
    bool para;
    editLineText(e, line, &n, &para);
    if (column < n) ++column;
    else if (line < last) ++line, column = 0;
    else return false;
    return true;
  };
  while (!blankAt(e, line, column) && step()) {}
  while (blankAt(e, line, column) && step()) {}
  editGoTo(e, line, column);
}
void wordLeft(EDIT_T* e) {
  int32_t line = e->line, column = e->column;
  auto step = [&]() {
    if (column > 0) --column;
    else if (line > 0) {
      --line;
      int32_t n;
      bool para;
      editLineText(e, line, &n, &para);
      column = n;
    } else return false;
    return true;
  };
  // One step back comes first, so that a cursor on a word's first letter goes to the word before.
  // From column 4 of "ab  cd" the blanks are passed down to column 1, and the last loop ends at 0.
  step();
  while (blankAt(e, line, column) && step()) {}
  while (column > 0 && !blankAt(e, line, column - 1)) --column;
  editGoTo(e, line, column);
}

void page(EDIT_T* e, int32_t down, int32_t n) {
  if (n == 0) n = e->winRows + 1;
  int32_t d = down ? n : -n;
  int32_t top = e->topLine + d, line = e->line + d;
  if (top < 0) top = 0;
  if (line < 0) line = 0;
  if (line > e->lineLimit) line = e->lineLimit;
  // The line may have been held at the limit, and a top beyond it would leave the cursor outside
  // the window.
  if (top > line) top = line;
  e->topLine = top;
  e->redraw |= RD_ALL;
  editGoTo(e, line, e->column);
}

bool lastLineFull(const EDIT_T* e) {
  // Only the last allowed line can count as full, as a line before it wraps its surplus into the
  // next.
  if (e->line < e->lineLimit || editWidth(e) <= 0) return false;
  int32_t n;
  bool para;
  editLineText(e, e->line, &n, &para);
  return n >= editWidth(e) && e->column >= editWidth(e) - 1;
}

void toClipboard(OBJECT_T* o, EDIT_T* e, bool cut);

void pasteClipboard(EDIT_T* e) {
  EDIT_T* clip = editOfId(OBJ_ID_CLIPBOARD);
  if (!clip || clip == e || clip->lastLine < 0) return;
  int32_t n;
  bool para;
  editLineText(clip, clip->lastLine, &n, &para);
  // Marks the whole clipboard as a stream block and copies it without cutting. Such a copy leaves
  // the clipboard's flags alone, so putting them all back undoes just the temporary mode;
  // editCopyBlock itself clears the block.
  int32_t savedFlags = clip->flags;
  clip->flags = (clip->flags & ~EF_BLOCK_MODE) | EDIT_BLOCK_STREAM;
  clip->blockStartLine = 0;
  clip->blockStartColumn = 0;
  clip->blockEndLine = clip->lastLine;
  clip->blockEndColumn = n;
  editCopyBlock(clip, e, false);
  clip->flags = savedFlags;
}

int32_t keys(OBJECT_T* o, EDIT_T* e, int32_t key, int32_t arg) {
  // Kept to tell the first change from later ones: MSG_CHANGED_SET goes out only when a key turns
  // an unchanged text into a changed one.
  bool wasChanged = (e->flags & EF_CHANGED) != 0;
  int32_t id = o->id;
  switch (key) {
    case KEY_LEFT: editLeft(e); break;
    case KEY_RIGHT: editRight(e); break;
    case KEY_UP: editGoTo(e, e->line - 1, e->column); break;
    case KEY_DOWN: editGoTo(e, e->line + 1, e->column); break;
    case KEY_MODE: editInsertMode = !editInsertMode; e->redraw |= RD_CURSOR; break;
    case KEY_PGUP: page(e, 0, 0); break;
    case KEY_PGDN: page(e, 1, 0); break;
    case KEY_SCROLL_LEFT: case KEY_SCROLL_RIGHT: {
      int32_t left = e->leftColumn + (key == KEY_SCROLL_LEFT ? -e->winColumns : e->winColumns);
      if (left < 0) left = 0;
      e->leftColumn = left;
      e->redraw |= RD_ALL;
      editGoTo(e, e->line, left);
      break;
    }
    // These keys stand for messages: line start and end, window top and bottom, text start and
    // end. They leave the text alone, so returning past the change report at the end loses
    // nothing.
    case 294: return WORD_HANDLER(o, 80, 0, 0);
    case 295: return WORD_HANDLER(o, 81, 0, 0);
    case 298: return WORD_HANDLER(o, 78, 0, 0);
    case 299: return WORD_HANDLER(o, 79, 0, 0);
    case 300: return WORD_HANDLER(o, 76, 0, 0);
    case 301: return WORD_HANDLER(o, 77, 0, 0);
    case KEY_WORD_LEFT: wordLeft(e); break;
    case KEY_WORD_RIGHT: wordRight(e); break;
    case KEY_BLOCK: return WORD_HANDLER(o, e->blockStartLine == EDIT_NO_BLOCK ? 88 : 237, 0, 0);
    case KEY_ENTER:
      if (editInsertMode) editSplitLine(e);
      else editGoTo(e, e->line + 1, 0);
      break;
    case KEY_DELETE: editDeleteChar(e); break;
    case KEY_BACKSPACE: {
      int32_t line = e->line, column = e->column;
      editLeft(e);
      // At the start of the text editLeft does not move, and then nothing may be deleted. From
      // column 0 of a later line the cursor goes up, and deleting right after a paragraph's last
      // character joins the two lines.
      if (e->line != line || e->column != column) editDeleteChar(e);
      break;
    }
    case KEY_CUT_LINE:
      editCutToEnd(e);
      editGoTo(e, e->line + 1, 0);
      break;
    case KEY_TAB: {
      int32_t n = arg ? arg : 4;
      int32_t blanks = n - e->column % n;
      if (editInsertMode)
        for (int32_t k = 0; k < blanks && !errState.pending; ++k) editTypeChar(e, ' ');
      else
        editGoTo(e, e->line, e->column + blanks);
      break;
    }
    case KEY_DELETE_END: editCutToEnd(e); break;
    case KEY_PASTE: pasteClipboard(e); break;
    case KEY_COPY: case KEY_CUT: toClipboard(o, e, key == KEY_CUT); break;
    default:
      if (key < 0 || key > 255) return 0;
      if (lastLineFull(e)) {
        objSend(o, MSG_BEEP_FULL, 0, 0);
        return 0;
      }
      // A non-zero answer drops the key, and this class's own answer to 201 is 1. The position is
      // packed as in message 133; with the default limit of 32766 lines the product stays within a
      // signed 32-bit word.
      if ((e->flags & EF_KEY_CHECK) && objSend(o, MSG_KEY_CHECK, key, e->line * 65536 + e->column)) return 0;
      // The check may have destroyed the object or its record, so both are tested before typing.
      if (!alive(id, o) || !editOf(o)) return 0;
      editTypeChar(e, key);
      break;
  }
  if (alive(id, o) && editOf(o) == e && !wasChanged && (e->flags & EF_CHANGED)) objSend(o, MSG_CHANGED_SET, 1, 0);
  return 0;
}

void toClipboard(OBJECT_T* o, EDIT_T* e, bool cut) {
  EDIT_T* clip = editOfId(OBJ_ID_CLIPBOARD);
  if (!clip || clip == e) return;
  bool noBlock = e->blockStartLine == EDIT_NO_BLOCK;
  int32_t savedFlags = e->flags;
  if (noBlock) {
    e->flags = (e->flags & ~EF_BLOCK_MODE) | EDIT_BLOCK_LINE;
    e->blockStartLine = e->blockEndLine = e->line;
  }
  editFreeLines(clip);
  clip->line = clip->column = clip->topLine = clip->leftColumn = 0;
  // The clipboard takes over the width, so that text typed into it wraps there as it does here.
  clip->lastColumn = e->lastColumn;
  editCopyBlock(e, clip, cut);
  // Only the block mode is restored: writing back all the saved flags would wipe the EF_CHANGED
  // that a cut has just set.
  if (noBlock) e->flags = (e->flags & ~EF_BLOCK_MODE) | (savedFlags & EF_BLOCK_MODE);
  (void)o;
}

// Message 89 to 91: copy the block to the edit window `id`.
void copyTo(OBJECT_T* o, EDIT_T* e, int32_t m, int32_t how, int32_t id) {
  EDIT_T* target = editOfId(id);
  if (m == 89 && e->blockStartLine == EDIT_NO_BLOCK) {
    EDIT_T* clip = editOfId(OBJ_ID_CLIPBOARD);
    if (clip && clip != e) {
      int32_t n;
      bool para;
      editLineText(clip, clip->lastLine, &n, &para);
      clip->blockStartLine = clip->blockStartColumn = 0;
      clip->blockEndLine = clip->lastLine < 0 ? 0 : clip->lastLine;
      clip->blockEndColumn = n;
    }
  }
  if (!target || target == e) return;
  // The low half of `how` asks for the target to be emptied first, the high half for a cut:
  // 0x10001 does both.
  if (how & 0xFFFF) {
    editFreeLines(target);
    target->line = target->column = target->topLine = target->leftColumn = 0;
  }
  if (id == OBJ_ID_CLIPBOARD) target->lastColumn = e->lastColumn;
  editCopyBlock(e, target, (uint32_t(how) >> 16) != 0);
  (void)o;
}

// Messages 226 and 227: the operand names a screen-form window or a
// database field, which is loaded (227) or written (226); any other operand
// is the name.
void formValue(OBJECT_T* o, int32_t m) {
  OPERAND_T op;
  if (objState.kind != KIND_HANDLER_CMD || !objArgOperand(objArgValue(), 1, &op)) return;
  if (!valDecodeOperand(&op)) return;
  char name[48];
  switch (valOperand.opClass) {
    case OPERAND_FIELD:
      std::snprintf(name, sizeof name, "DBMS:FS%d,%d", valOperand.low, valOperand.high);
      break;
    case OPERAND_FORM_TEXT: case OPERAND_FORM_NUMBER: case OPERAND_FORM_REAL:
      std::snprintf(name, sizeof name, "IMAGE:%d", valOperand.value);
      break;
    default:
      valFetchAs(&op, TYPE_STRING);
      // Here only the window's name is set; nothing is loaded or written.
      if (!errState.pending) WORD_HANDLER(o, MSG_NAME, word(valReg.text), 0);
      return;
  }
  WORD_HANDLER(o, m == 227 ? MSG_LOAD : MSG_WRITE, word(name), 0);
}

// Answers one message. `passed` is set where the base handler did the work, and WORD_HANDLER then
// leaves out the redisplay; redraw bits set in such a case wait for a later message.
int32_t handle(OBJECT_T* o, EDIT_T* e, int32_t m, int32_t a1, int32_t a2, bool* passed) {
  switch (m) {
    case MSG_SIZE: resize(o, e, a1, a2); return 0;
    // Rows go in the high half and columns in the low: 25 by 80 gives 1638480.
    case 12: return (e->winRows + 1) * 65536 + e->winColumns;
    case 17: {
      int32_t line = a1 == CURRENT ? e->line : a1, n;
      bool para;
      const char* t = editLineText(e, line, &n, &para);
      // The previous answer ends here, so a caller must be done with it before sending message 17
      // again.
      mx_free(&lineAnswer);
      if (!mx_new(&lineAnswer, size_t(n) + 1)) return 0;
      std::memcpy(lineAnswer, t, size_t(n));
      lineAnswer[n] = 0;
      valSetText(lineAnswer, uint32_t(n));
      valReg.type = TYPE_STRING;
      objState.answerHasLength = 1;
      return word(lineAnswer);
    }
    case MSG_SET_TEXT: {
      int32_t line = a1 == CURRENT ? e->line : a1, n;
      bool para;
      editLineText(e, line, &n, &para);
      const char* t = textArg(a2);
      int32_t len = t ? int32_t(std::strlen(t)) : 0;
      // The text is cut to the width rather than wrapped, and the line keeps its paragraph mark. A
      // line past the end is stored as a paragraph end, with empty ones filling the gap before it.
      if (editWidth(e) > 0 && len > editWidth(e)) len = editWidth(e);
      if (line >= 0 && line <= e->lineLimit && editPutLine(e, line, t ? t : "", len, para)) editMarkChanged(e);
      e->redraw |= RD_ALL;
      return 0;
    }
    case MSG_REPAINT: e->redraw |= RD_ALL; return 0;
    case MSG_KEY: return keys(o, e, a1, a2);
    case MSG_CLEAR:
      editFreeLines(e);
      e->line = e->column = e->topLine = e->leftColumn = 0;
      editClearBlock(e);
      e->flags &= ~EF_CHANGED;
      e->redraw |= RD_ALL;
      return 0;
    case MSG_SCROLL: page(e, a1, a2); return 0;
    case 71: e->step = a1; return 0;
    case 72: editGoTo(e, e->line - 1, e->column); return 0;
    case 73: editGoTo(e, e->line + 1, e->column); return 0;
    case 74: editRight(e); return 0;
    case 75: editLeft(e); return 0;
    case 76: editGoTo(e, 0, 0); return 0;
    case 77: {
      int32_t n;
      bool para;
      int32_t last = e->lastLine < 0 ? 0 : e->lastLine;
      editLineText(e, last, &n, &para);
      editGoTo(e, last, n);
      return 0;
    }
    case 78: editGoTo(e, e->topLine, 0); return 0;
    case 79: {
      int32_t line = e->topLine + e->winRows, n;
      bool para;
      editLineText(e, line, &n, &para);
      editGoTo(e, line, n);
      return 0;
    }
    case 80: editGoTo(e, e->line, 0); return 0;
    case 81: {
      int32_t n;
      bool para;
      editLineText(e, e->line, &n, &para);
      editGoTo(e, e->line, n);
      return 0;
    }
    case 82: page(e, 0, 0); return 0;
    case 83: page(e, 1, 0); return 0;
    case 84: {
      *passed = true;
      int32_t answer = CUIOBJECT_HANDLER(o, m, a1, a2);
      // The base handler may have destroyed the record, so it is fetched again.
      if (editOf(o)) editOf(o)->redraw |= RD_CURSOR;
      return answer;
    }
    case 85: editGoTo(e, a1, 0); return 0;
    case 86: editGoTo(e, a1, a2); return 0;
    case 87: editGoTo(e, e->line + a1, e->column + a2); return 0;
    case 88:
      e->blockStartLine = e->line;
      e->blockStartColumn = e->column;
      e->blockEndLine = EDIT_OPEN_BLOCK;
      e->redraw |= RD_ALL;
      return 0;
    case 89: case 90: case 91: copyTo(o, e, m, a1, a2); return 0;
    case 92:
      if (lastLineFull(e)) {
        objSend(o, MSG_BEEP_FULL, 0, 0);
        return 0;
      }
      editInsertText(e, textArg(a1));
      e->redraw |= RD_ALL;
      return 0;
    case 93: editDeleteChar(e); return 0;
    case 94:
      editDeleteLine(e, e->line);
      editMarkChanged(e);
      e->redraw |= RD_TO_END;
      editGoTo(e, e->line, 0);
      return 0;
    case 95: editCutToEnd(e); return 0;
    case 96: return editSearch(e, textArg(a1), nullptr);
    // A null replacement would make editSearch only search, so an absent text is passed as an
    // empty one, which replaces the match with nothing.
    case 97: return editSearch(e, textArg(a1), textArg(a2) ? textArg(a2) : "");
    case 98: return WORD_HANDLER(o, MSG_WRITE, word("lst:"), 0);
    case 99: return e->blockStartLine * 65536 + e->blockStartColumn;
    case 100: return (e->flags & EF_CHANGED) ? 1 : 0;
    case MSG_CHANGED_SET:
      e->flags = a1 ? e->flags | EF_CHANGED : e->flags & ~EF_CHANGED;
      e->redraw |= RD_CURSOR;
      return 0;
    case 102: setWidth(e, a1); return 0;
    case 103: return e->lastLine + 1;
    case 104:
      e->flags = (e->flags & ~EF_STATUS_MASK) | ((a1 << 8) & EF_STATUS_MASK);
      // The status row needs a row of its own in the window, so the window is resized at once. An
      // a1 of 1 puts the line below the text, 2 sends it as message 446.
      resize(o, e, e->winRows + 1, e->winColumns);
      return 0;
    case 107: e->flags = (e->flags & ~EF_BLOCK_MODE) | (a1 & 3); return 0;
    case 108: return e->flags & EF_BLOCK_MODE;
    case MSG_NAME: setName(e, textArg(a1)); e->redraw |= RD_CURSOR; return 0;
    case 110: return word(e->name ? e->name : "");
    case 117:
      makeScrollBar(o, e);
      *passed = true;
      return CUIOBJECT_HANDLER(o, m, a1, a2);
    case 125: return (e->flags & EF_KEY_CHECK) ? 1 : 0;
    case 126: e->flags = a1 ? e->flags | EF_KEY_CHECK : e->flags & ~EF_KEY_CHECK; return 0;
    case 130:
      makeScrollBar(o, e);
      if (OBJECT_T* s = scrollBarOf(e)) objSend(s, MSG_SHOW, a1, 0);
      return 0;
    case 131:
      if (a1 > e->lineLimit) return 0;
      editGoTo(e, a1, a2);
      e->topLine = e->line;
      e->leftColumn = e->column;
      e->redraw |= RD_ALL;
      return 0;
    case 132: return e->topLine * 65536 + e->leftColumn;
    case 133: return e->line * 65536 + e->column;
    case MSG_LOAD: {
      const char* name = textArg(a1) && *textArg(a1) ? textArg(a1) : e->name;
      if (name) editLoad(e, name);
      return 0;
    }
    case MSG_WRITE: {
      const char* name = textArg(a1) && *textArg(a1) ? textArg(a1) : e->name;
      editWrite(e, name ? name : "", a2 != 0);
      return 0;
    }
    case 167: return editWidth(e);
    case MSG_KEY_CHECK: return 1;
    case MSG_HIT: {
      if (OBJECT_T* s = scrollBarOf(e)) {
        int32_t hit = objSend(s, MSG_HIT, a1, a2);
        if (hit != 0 && hit != -1) {
          // The direction is hit - 1: a hit of 1 scrolls one line up, a hit of 2 one line down.
          if (a2 == 259 && hit != -3) page(e, hit - 1, 1);
          return -3;
        }
      }
      // No pointer source: every position is outside.
      if (((o->flags & OBJF_FOCUS_MODE_MASK) >> 6) == 1) return -1;
      return (o->flags & OBJF_OUTSIDE_REFUSED) ? -1 : 0;
    }
    case MSG_SET_COLOURS: {
      *passed = true;
      int32_t answer = CUIOBJECT_HANDLER(o, m, a1, a2);
      if (editOf(o)) {
        if (OBJECT_T* s = scrollBarOf(editOf(o))) objSend(s, m, a1, a2);
      }
      return answer;
    }
    case 212: return (e->flags & EF_STATUS_MASK) >> 8;
    case 213:
      if (TEXT_WINDOW_T* w = windowOf(o)) {
        termSelectWindow(w);
        termSetWindowCursor(w, e->line - e->topLine, e->column - e->leftColumn);
      }
      return 0;
    case 214: {
      TEXT_WINDOW_T* current = termCurrentWindow();
      if (TEXT_WINDOW_T* w = windowOf(o)) termRaiseWindow(w);
      if (OBJECT_T* s = scrollBarOf(e)) objSend(s, 214, a1, 0);
      if (current) termSelectWindow(current);
      return 0;
    }
    case MSG_OPEN: openWindow(o, e, a1); return 0;
    case MSG_CLOSE:
      if (OBJECT_T* s = scrollBarOf(e)) objSend(s, MSG_CLOSE, 0, 0);
      if (TEXT_WINDOW_T* w = windowOf(o)) {
        termCloseWindow(w);
        // The text stays in the record, and MSG_OPEN can show it again in a new window.
        o->textWindow = nullptr;
      }
      return 0;
    case 222:
      if (int32_t* p = reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a1)))) *p = e->normalColour;
      if (int32_t* q = reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a2)))) *q = e->blockColour;
      return 0;
    case 273:
      e->normalColour = a1;
      e->blockColour = a2;
      e->redraw |= RD_ALL;
      return 0;
    case 223:
      if (uint8_t* p = reinterpret_cast<uint8_t*>(uintptr_t(uint32_t(a1)))) *p = uint8_t(e->winRow);
      if (uint8_t* q = reinterpret_cast<uint8_t*>(uintptr_t(uint32_t(a2)))) *q = uint8_t(e->winColumn + e->winColumns);
      return e->winRows;
    case 224:
      if (int32_t* p = reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a1)))) *p = e->winRow;
      if (int32_t* q = reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a2)))) *q = e->winColumn;
      return 0;
    case 225:
      e->winRow += a1;
      e->winColumn += a2;
      if (TEXT_WINDOW_T* w = windowOf(o)) termMoveWindow(w, e->winRow, e->winColumn);
      return 0;
    case 226: case 227: formValue(o, m); return 0;
    case 237: editClearBlock(e); return 0;
    case MSG_PARTNER: e->scrollBar = a1; return 0;
    case 244: return (e->output & OUT_AS_STORED) ? 1 : 0;
    case 245: e->output = a1 ? e->output | OUT_AS_STORED : e->output & ~OUT_AS_STORED; return 0;
    case 246: return e->output & OUT_MARGIN;
    case 247: e->output = (e->output & OUT_AS_STORED) | (a1 & OUT_MARGIN); return 0;
    case 259: case 262: {
      OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
      // Rows count from 1 here, and the desktop refuses the move by a non-zero answer. 259 drops
      // the block, while 262 starts one at the old cursor position if there is none, and the move
      // then stretches its open end.
      if ((desktop && objSend(desktop, 251, o->id, 0)) || a1 < 1) return 0;
      if (m == 259) editClearBlock(e);
      else if (e->blockStartLine == EDIT_NO_BLOCK) WORD_HANDLER(o, 88, 0, 0);
      editGoTo(e, a1 - 1, a2);
      return 0;
    }
    // The argument is a count of lines, while the record holds the highest index: 10 lines give a
    // limit of 9.
    case 268: e->lineLimit = a1 - 1; return 0;
    case 269: return e->lineLimit + 1;
    case MSG_RECORD_SIZE: return EDIT_RECORD_SIZE;
    case MSG_STATUS: return 0;
    default:
      *passed = true;
      return CUIOBJECT_HANDLER(o, m, a1, a2);
  }
}
}  // namespace

void wordFreeEdit(OBJECT_T* o) {
  EDIT_T* e = o ? editOf(o) : nullptr;
  if (!e) return;
  e->scrollBar = 0;   // its partner goes with the object table
  destroy(o, e);
}

int32_t WORD_HANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // The record size is asked of any object made of the class for the call.
  if (m == MSG_RECORD_SIZE) return EDIT_RECORD_SIZE;
  if (!o || o == objTable.records[0]) return CUIOBJECT_HANDLER(o, m, a1, a2);
  if (m == MSG_CREATE) {
    create(o);
    return CUIOBJECT_HANDLER(o, m, a1, a2);
  }
  EDIT_T* e = editOf(o);
  // Before creation and after destruction there is no record, and the base handler answers alone.
  if (!e) return m == MSG_RECORD_SIZE ? EDIT_RECORD_SIZE : CUIOBJECT_HANDLER(o, m, a1, a2);
  if (m == MSG_DESTROY) {
    if (a1) {
      o->flags &= ~OBJF_REDRAWN;
      if (TEXT_WINDOW_T* w = windowOf(o)) w->flags |= TWIN_SUSPENDED;
    }
    // Asked before anything is freed, as a refusal must leave the window with its text.
    if (o->focusNode && objSend(o, MSG_LEAVE, 0, 0)) return 1;
    destroy(o, e);
    return CUIOBJECT_HANDLER(o, m, a1, a2);
  }
  int32_t id = o->id;
  bool passed = false;
  int32_t answer = handle(o, e, m, a1, a2, &passed);
  // The message may have destroyed the object, hence the test with the id read beforehand.
  if (!passed && alive(id, o) && editOf(o)) redisplay(o, editOf(o));
  return answer;
}
