// The edit window's line store: lines with paragraph marks, typing with
// word wrap, pulling words back, blocks between edit windows, search and
// replace through the wildcard pattern, loading from and writing to channels.
#include <cstdio>
#include <utility>
#include <cstring>

#include "editint.h"
#include "mxerror.h"
#include "mxheap.h"
#include "dbapi.h"
#include "seqdev.h"
#include "sysfile.h"

// One typing mode serves the edit windows together: KEY_MODE toggles it, and code that must insert
// sets it to 1 and puts it back.
int32_t editInsertMode = 1;

namespace {
const char CR = 13;
bool blank(char c) { return uint8_t(c) <= 32; }
// No width set yet: lines do not wrap.
bool wraps(const EDIT_T* e) { return editWidth(e) > 0; }

// Makes room for `count` line pointers. The capacity is not stored but worked out from lastLine,
// rounded up to 32: with 32 lines room is 32, so a count of 33 allocates 64. After deletions the
// result can be lower than the real size, which costs an early reallocation but cannot overrun the
// array.
bool growArray(EDIT_T* e, int32_t count) {
  int32_t room = (e->lastLine + 1 + EDIT_LINE_STEP - 1) / EDIT_LINE_STEP * EDIT_LINE_STEP;
  if (e->lines && count <= room) return true;
  int32_t want = (count + EDIT_LINE_STEP - 1) / EDIT_LINE_STEP * EDIT_LINE_STEP;
  char** grown = nullptr;
  if (!mx_newzero(&grown, size_t(want) * sizeof(char*))) return false;
  if (e->lines && e->lastLine >= 0) std::memcpy(grown, e->lines, size_t(e->lastLine + 1) * sizeof(char*));
  mx_free(&e->lines);
  e->lines = grown;
  return true;
}

char* newLine(const char* text, int32_t length, bool paraEnd) {
  char* p = nullptr;
  // Two bytes more than the text, for the carriage return and the terminating zero.
  if (!mx_new(&p, size_t(length) + 2)) return nullptr;
  if (length) std::memcpy(p, text, size_t(length));
  int32_t n = length;
  if (paraEnd) p[n++] = CR;
  p[n] = 0;
  return p;
}

// A copy of line i as an owned text (the caller frees it).
char* copyOf(const EDIT_T* e, int32_t i, int32_t* length, bool* paraEnd) {
  const char* t = editLineText(e, i, length, paraEnd);
  return newLine(t, *length, false);
}
}  // namespace

int32_t editLineCount(const EDIT_T* e) { return e->lastLine + 1; }

const char* editLineText(const EDIT_T* e, int32_t i, int32_t* length, bool* paraEnd) {
  // The returned pointer belongs to the store and goes stale once the line is replaced or deleted,
  // so code that edits a line works on a copy from copyOf.
  if (i < 0 || i > e->lastLine || !e->lines || !e->lines[i]) {
    *length = 0;
    *paraEnd = true;
    return "";
  }
  const char* t = e->lines[i];
  int32_t n = int32_t(std::strlen(t));
  *paraEnd = n > 0 && t[n - 1] == CR;
  *length = *paraEnd ? n - 1 : n;
  return t;
}

bool editPutLine(EDIT_T* e, int32_t i, const char* text, int32_t length, bool paraEnd) {
  if (i < 0) return false;
  if (i > e->lastLine) {
    if (!growArray(e, i + 1)) return false;
    while (e->lastLine < i) {
      char* empty = newLine("", 0, true);
      if (!empty) return false;
      e->lines[++e->lastLine] = empty;
    }
  }
  // The new text is built before the old one is freed, so `text` may point into the line being
  // replaced, and a failed allocation leaves that line as it was.
  char* p = newLine(text, length, paraEnd);
  if (!p) return false;
  mx_free(&e->lines[i]);
  e->lines[i] = p;
  return true;
}

bool editInsertLine(EDIT_T* e, int32_t at, const char* text, int32_t length, bool paraEnd) {
  if (at > e->lastLine) return editPutLine(e, at, text, length, paraEnd);
  if (at < 0) at = 0;
  char* p = newLine(text, length, paraEnd);
  if (!p || !growArray(e, e->lastLine + 2)) {
    mx_free(&p);
    return false;
  }
  std::memmove(&e->lines[at + 1], &e->lines[at], size_t(e->lastLine + 1 - at) * sizeof(char*));
  e->lines[at] = p;
  ++e->lastLine;
  return true;
}

void editDeleteLine(EDIT_T* e, int32_t at) {
  if (at < 0 || at > e->lastLine) return;
  mx_free(&e->lines[at]);
  std::memmove(&e->lines[at], &e->lines[at + 1], size_t(e->lastLine - at) * sizeof(char*));
  e->lines[e->lastLine--] = nullptr;
}

void editFreeLines(EDIT_T* e) {
  for (int32_t i = 0; e->lines && i <= e->lastLine; ++i) mx_free(&e->lines[i]);
  mx_free(&e->lines);
  e->lastLine = -1;
}

void editMarkChanged(EDIT_T* e) { e->flags |= EF_CHANGED | EF_LINE_CHANGED; }

// Each pass cuts one overlong line and moves on to the line that took the rest, until a line fits,
// the line limit is reached or an error is pending. Width 10 with "hello world foo": the last
// space among the first ten characters is at 5, so cut is 6, "hello " stays and "world foo" goes
// to the next line.
void editWrap(EDIT_T* e, int32_t i) {
  int32_t w = editWidth(e);
  while (wraps(e) && i < e->lineLimit && !errState.pending) {
    int32_t n;
    bool para;
    char* t = copyOf(e, i, &n, &para);
    if (!t) return;
    if (n <= w) {
      mx_free(&t);
      return;
    }
    // Without a space in the first w characters the word is broken at the width. The space stays
    // on the upper line, so joining the lines again restores the text with nothing added.
    int32_t cut = w;
    for (int32_t k = w - 1; k >= 0; --k)
      if (t[k] == ' ') {
        cut = k + 1;
        break;
      }
    bool ok = true;
    // Within a paragraph the rest goes in front of the following line; otherwise it becomes a new
    // line and takes the paragraph mark, if there is one, with it.
    if (!para && i < e->lastLine) {
      int32_t m;
      bool nextPara;
      const char* next = editLineText(e, i + 1, &m, &nextPara);
      char* joined = nullptr;
      ok = mx_new(&joined, size_t(n - cut + m) + 1) != nullptr;
      if (ok) {
        std::memcpy(joined, t + cut, size_t(n - cut));
        std::memcpy(joined + n - cut, next, size_t(m));
        ok = editPutLine(e, i + 1, joined, n - cut + m, nextPara);
      }
      mx_free(&joined);
    } else {
      ok = editInsertLine(e, i + 1, t + cut, n - cut, para);
    }
    // Line i is shortened only after its rest has been stored below, so a failure here loses no
    // text.
    ok = ok && editPutLine(e, i, t, cut, false);
    mx_free(&t);
    if (!ok) return;
    if (e->line == i && e->column >= cut) {
      ++e->line;
      e->column -= cut;
      e->redraw |= RD_ALL;   // the line the cursor left changed too
    }
    e->redraw |= RD_TO_END;
    ++i;
  }
}

// Refills line i alone, word by word, while the next word fits; the lines below are not repacked
// in turn. It stops at a paragraph end, and the cursor keeps its line and column.
void editPull(EDIT_T* e, int32_t i) {
  int32_t w = editWidth(e);
  while (!errState.pending && i < e->lastLine) {
    int32_t n, m;
    bool para, nextPara;
    editLineText(e, i, &n, &para);
    if (para) return;
    const char* next = editLineText(e, i + 1, &m, &nextPara);
    // k covers the leading blanks and one word of the next line. With width 10, "one " above "two
    // three" takes "two" (4 + 3 = 7); the remaining " three" would need 13 columns, so it stays.
    int32_t k = 0;
    while (k < m && next[k] == ' ') ++k;
    while (k < m && next[k] != ' ') ++k;
    int32_t rest = k;
    while (rest < m && next[rest] == ' ') ++rest;
    if (rest == m) k = m;   // trailing blanks go with the last word
    if (k == 0 && m > 0) return;
    if (wraps(e) && n + k > w) return;
    char* t = nullptr;
    if (!mx_new(&t, size_t(n + m) + 1)) return;
    std::memcpy(t, editLineText(e, i, &n, &para), size_t(n));
    std::memcpy(t + n, next, size_t(k));
    char* tail = newLine(next + k, m - k, false);
    bool emptied = k == m;
    bool ok = tail && editPutLine(e, i, t, n + k, emptied && nextPara);
    if (ok && emptied) editDeleteLine(e, i + 1);
    else if (ok) ok = editPutLine(e, i + 1, tail, m - k, nextPara);
    mx_free(&t);
    mx_free(&tail);
    e->redraw |= RD_TO_END;
    if (!ok) return;
  }
}

void editReflow(EDIT_T* e) {
  // Join each paragraph into its first line, then wrap it again.
  for (int32_t i = 0; i <= e->lastLine && !errState.pending; ++i) {
    int32_t n;
    bool para;
    editLineText(e, i, &n, &para);
    // The lines still hold the blanks at which they were wrapped, so nothing is put between them.
    // The joined line takes the mark of the line it absorbs, which ends the loop at the
    // paragraph's end.
    while (!para && i < e->lastLine && !errState.pending) {
      int32_t m;
      bool nextPara;
      char* t = copyOf(e, i, &n, &para);
      const char* next = editLineText(e, i + 1, &m, &nextPara);
      char* joined = nullptr;
      if (t && mx_new(&joined, size_t(n + m) + 1)) {
        std::memcpy(joined, t, size_t(n));
        std::memcpy(joined + n, next, size_t(m));
        if (editPutLine(e, i, joined, n + m, nextPara)) editDeleteLine(e, i + 1);
      }
      mx_free(&t);
      mx_free(&joined);
      editLineText(e, i, &n, &para);
    }
    e->line = i;
    editWrap(e, i);
    while (i < e->lastLine && !(editLineText(e, i, &n, &para), para)) ++i;
  }
  e->line = e->column = e->topLine = e->leftColumn = 0;
  e->redraw |= RD_ALL;
}

// ---- Editing at the cursor ----------------------------------------------------------
void editTypeChar(EDIT_T* e, int c) {
  int32_t n;
  bool para;
  char* t = copyOf(e, e->line, &n, &para);
  if (!t) return;
  int32_t col = e->column;
  int32_t w = editWidth(e);
  bool lastAllowed = e->line >= e->lineLimit;
  char* grown = nullptr;
  // Room for the text or the gap up to the cursor, whichever is longer, plus the new character.
  // With three characters and the cursor at column 5, blanks fill columns 3 and 4 and the
  // character lands in 5.
  int32_t size = (col > n ? col : n) + 1;
  if (!mx_new(&grown, size_t(size) + 1)) {
    mx_free(&t);
    return;
  }
  std::memcpy(grown, t, size_t(n));
  for (int32_t k = n; k < col; ++k) grown[k] = ' ';
  int32_t len = col > n ? col : n;
  if (editInsertMode) {
    if (lastAllowed && wraps(e) && len >= w) {
      mx_free(&t);
      mx_free(&grown);
      return;
    }
    std::memmove(grown + col + 1, grown + col, size_t(len - col));
    ++len;
  } else if (col == len) {
    ++len;
  }
  grown[col] = char(c);
  mx_free(&t);
  bool ok = editPutLine(e, e->line, grown, len, para);
  mx_free(&grown);
  if (!ok) return;
  editMarkChanged(e);
  e->redraw |= RD_LINE;
  int32_t line = e->line;
  editRight(e);
  // editRight may already have sent the cursor to the next line, so it is set back and then
  // carried by editWrap. With width 10, ten characters without a space and one more typed at
  // column 10, the column becomes 11, the wrap cuts at 10 and the cursor lands in column 1 of the
  // next line.
  if (wraps(e) && len > w && !lastAllowed) {
    // The cursor rides with the wrapped text: place it by the character typed.
    e->line = line;
    e->column = col + 1;
    editWrap(e, line);
    editGoTo(e, e->line, e->column);
  }
}

void editSplitLine(EDIT_T* e) {
  if (e->line >= e->lineLimit) return;
  int32_t n;
  bool para;
  char* t = copyOf(e, e->line, &n, &para);
  if (!t) return;
  int32_t col = e->column < n ? e->column : n;
  // The lower part is inserted first, while the line above still holds everything, so a failed
  // insertion leaves that line whole. The upper part becomes a paragraph end and the lower part
  // keeps the old mark.
  bool ok = editInsertLine(e, e->line + 1, t + col, n - col, para) && editPutLine(e, e->line, t, col, true);
  mx_free(&t);
  if (!ok) return;
  editMarkChanged(e);
  ++e->line;
  e->column = 0;
  editPull(e, e->line);
  e->redraw |= RD_ALL;   // the line above changed too
  editGoTo(e, e->line, 0);
}

void editDeleteChar(EDIT_T* e) {
  int32_t n;
  bool para;
  char* t = copyOf(e, e->line, &n, &para);
  if (!t) return;
  if (e->column < n) {
    std::memmove(t + e->column, t + e->column + 1, size_t(n - e->column));
    editPutLine(e, e->line, t, n - 1, para);
    editMarkChanged(e);
  } else if (para && e->line < e->lastLine) {
    // At the end of a paragraph the next line joins this one.
    editPutLine(e, e->line, t, n, false);
    editMarkChanged(e);
  }
  mx_free(&t);
  // A shortened continuation line has room for more words, and a paragraph end that has just lost
  // its mark takes in the next line's words here.
  editPull(e, e->line);
  e->redraw |= RD_TO_END;
}

void editCutToEnd(EDIT_T* e) {
  int32_t n;
  bool para;
  char* t = copyOf(e, e->line, &n, &para);
  if (!t) return;
  if (e->column < n) {
    editPutLine(e, e->line, t, e->column, para);
    editMarkChanged(e);
  }
  mx_free(&t);
  editPull(e, e->line);
  e->redraw |= RD_TO_END;
}

void editInsertText(EDIT_T* e, const char* text) {
  // Carriage returns are dropped, so that a carriage return with a line feed makes one line break.
  for (const char* p = text; p && *p && !errState.pending; ++p) {
    if (*p == '\n') {
      int32_t mode = editInsertMode;
      editInsertMode = 1;
      editSplitLine(e);
      editInsertMode = mode;
    } else if (*p != CR) {
      int32_t mode = editInsertMode;
      editInsertMode = 1;
      editTypeChar(e, uint8_t(*p));
      editInsertMode = mode;
    }
  }
}

// Sets the cursor and scrolls as far as needed to keep it in the window. A line above the limit is
// refused with nothing changed, while negative values are raised to 0. The line may lie past the
// last one; it comes into being when text is stored there.
void editGoTo(EDIT_T* e, int32_t line, int32_t column) {
  if (line > e->lineLimit) return;
  if (line < 0) line = 0;
  if (column < 0) column = 0;
  if (wraps(e) && column > editWidth(e)) column = editWidth(e);
  e->line = line;
  e->column = column;
  int32_t rows = e->winRows + 1, cols = e->winColumns;
  if (line < e->topLine) {
    e->topLine = line;
    e->redraw |= RD_ALL;
  } else if (line >= e->topLine + rows) {
    e->topLine = line - rows + 1;
    e->redraw |= RD_ALL;
  }
  if (column < e->leftColumn) {
    e->leftColumn = column;
    e->redraw |= RD_ALL;
  } else if (cols > 0 && column >= e->leftColumn + cols) {
    // Step 1 shows the cursor in the last window column, a larger step leaves room to its right.
    // With 80 columns and the cursor at 80, step 10 gives 10 and the cursor appears in window
    // column 70.
    e->leftColumn = column - cols + (e->step > 0 ? e->step : 1);
    e->redraw |= RD_ALL;
  }
  e->redraw |= RD_CURSOR;
}

void editRight(EDIT_T* e) {
  if (wraps(e) && e->column + 1 > editWidth(e)) {
    if (e->line >= e->lineLimit) {
      editGoTo(e, e->line, editWidth(e));
      return;
    }
    editGoTo(e, e->line + 1, 0);
    return;
  }
  editGoTo(e, e->line, e->column + 1);
}

void editLeft(EDIT_T* e) {
  if (e->column > 0) {
    editGoTo(e, e->line, e->column - 1);
    return;
  }
  if (e->line == 0) return;
  int32_t n;
  bool para;
  const char* t = editLineText(e, e->line - 1, &n, &para);
  while (n > 0 && blank(t[n - 1])) --n;
  editGoTo(e, e->line - 1, n);
}

// ---- Blocks -----------------------------------------------------------------------------
void editClearBlock(EDIT_T* e) {
  // An open end means that the block runs to wherever the cursor is, so cursor movement alone
  // extends it.
  e->blockStartLine = EDIT_NO_BLOCK;
  e->blockEndLine = EDIT_OPEN_BLOCK;
  e->blockStartColumn = e->blockEndColumn = 0;
  e->redraw |= RD_ALL;
}

namespace {
struct RANGE_T {
  int32_t l1, c1, l2, c2;
};
RANGE_T blockRange(const EDIT_T* e) {
  RANGE_T r{e->blockStartLine, e->blockStartColumn, e->blockEndLine, e->blockEndColumn};
  if (r.l2 == EDIT_OPEN_BLOCK) {
    r.l2 = e->line;
    r.c2 = e->column;
  }
  if (r.l1 > r.l2) {
    std::swap(r.l1, r.l2);
    std::swap(r.c1, r.c2);
  } else if (r.l1 == r.l2 && r.c1 > r.c2) {
    std::swap(r.c1, r.c2);
  }
  // A rectangle may be marked from any corner. Start 2,10 and end 5,4 need no swap of lines, but
  // the columns become 4 to 10; in stream mode the same block keeps 10 as its start and 4 as its
  // end.
  if ((e->flags & EF_BLOCK_MODE) == EDIT_BLOCK_COLUMN && r.c1 > r.c2) std::swap(r.c1, r.c2);
  return r;
}

// Replaces line i by its text without the columns [from, to).
void cutColumns(EDIT_T* e, int32_t i, int32_t from, int32_t to) {
  int32_t n;
  bool para;
  char* t = copyOf(e, i, &n, &para);
  if (!t) return;
  if (from < n) {
    int32_t end = to < n ? to : n;
    std::memmove(t + from, t + end, size_t(n - end));
    editPutLine(e, i, t, n - (end - from), para);
  }
  mx_free(&t);
}

// Inserts text of `length` bytes into line i of the target at column c (padding with blanks).
void insertAt(EDIT_T* e, int32_t i, int32_t c, const char* text, int32_t length) {
  int32_t n;
  bool para;
  char* t = copyOf(e, i, &n, &para);
  if (!t) return;
  // With "ab" and c = 4, base is 4, two blanks are added and "XY" makes the line six characters
  // long. Nothing is wrapped here.
  int32_t base = c > n ? c : n;
  char* joined = nullptr;
  if (mx_new(&joined, size_t(base + length) + 1)) {
    std::memcpy(joined, t, size_t(n < c ? n : c));
    for (int32_t k = n; k < c; ++k) joined[k] = ' ';
    std::memcpy(joined + c, text, size_t(length));
    if (c < n) std::memcpy(joined + c + length, t + c, size_t(n - c));
    editPutLine(e, i, joined, base + length, para);
  }
  mx_free(&t);
  mx_free(&joined);
}
}  // namespace

// Copies to the target, deletes here when cutting, then drops the block in either case. The target
// must be another record than `e`, since line texts of `e` are read in place while the target is
// edited; the callers refuse the same window.
void editCopyBlock(EDIT_T* e, EDIT_T* target, bool cut) {
  if (e->blockStartLine == EDIT_NO_BLOCK) return;
  RANGE_T r = blockRange(e);
  int32_t mode = e->flags & EF_BLOCK_MODE;
  if (target) {
    if (mode == EDIT_BLOCK_LINE) {
      for (int32_t i = r.l1; i <= r.l2 && !errState.pending; ++i) {
        int32_t n;
        bool para;
        const char* t = editLineText(e, i, &n, &para);
        if (editInsertLine(target, target->line, t, n, para)) ++target->line;
      }
    } else if (mode == EDIT_BLOCK_COLUMN) {
      int32_t width = r.c2 - r.c1;
      char* piece = nullptr;
      if (width > 0 && mx_new(&piece, size_t(width) + 1)) {
        for (int32_t i = r.l1; i <= r.l2 && !errState.pending; ++i) {
          int32_t n;
          bool para;
          const char* t = editLineText(e, i, &n, &para);
          for (int32_t k = 0; k < width; ++k) piece[k] = r.c1 + k < n ? t[r.c1 + k] : ' ';
          insertAt(target, target->line + (i - r.l1), target->column, piece, width);
        }
      }
      mx_free(&piece);
    } else {
      for (int32_t i = r.l1; i <= r.l2 && !errState.pending; ++i) {
        int32_t n;
        bool para;
        const char* t = editLineText(e, i, &n, &para);
        int32_t from = i == r.l1 ? (r.c1 < n ? r.c1 : n) : 0;
        int32_t to = i == r.l2 ? (r.c2 < n ? r.c2 : n) : n;
        if (to > from) {
          char* piece = newLine(t + from, to - from, false);
          if (!piece) break;
          int32_t mode = editInsertMode;
          editInsertMode = 1;
          for (int32_t k = 0; piece[k] && !errState.pending; ++k) editTypeChar(target, uint8_t(piece[k]));
          editInsertMode = mode;
          mx_free(&piece);
        }
        // Continuation lines follow on without a break, so the target wraps the paragraph at its
        // own width. The last line adds no break, even when it ends a paragraph.
        if (i < r.l2 && para) editInsertText(target, "\n");
      }
    }
    editMarkChanged(target);
    target->redraw |= RD_ALL;
  }
  if (cut) {
    if (mode == EDIT_BLOCK_LINE) {
      // Goes from the bottom up, so that the numbers of the lines still to be deleted do not
      // shift.
      for (int32_t i = r.l2; i >= r.l1; --i) editDeleteLine(e, i);
      e->line = r.l1;
      e->column = 0;
    } else if (mode == EDIT_BLOCK_COLUMN) {
      for (int32_t i = r.l1; i <= r.l2; ++i) cutColumns(e, i, r.c1, r.c2);
      e->line = r.l1;
      e->column = r.c1;
    } else {
      int32_t n, m;
      bool para, lastPara;
      // Both ends are copied before any line is deleted. For the single line "hello world" with
      // columns 2 to 8, "he" and "rld" remain and are joined to "herld".
      char* head = copyOf(e, r.l1, &n, &para);
      char* tail = copyOf(e, r.l2, &m, &lastPara);
      if (head && tail) {
        int32_t c1 = r.c1 < n ? r.c1 : n, c2 = r.c2 < m ? r.c2 : m;
        for (int32_t i = r.l2; i > r.l1; --i) editDeleteLine(e, i);
        char* joined = nullptr;
        if (mx_new(&joined, size_t(c1 + m - c2) + 1)) {
          std::memcpy(joined, head, size_t(c1));
          std::memcpy(joined + c1, tail + c2, size_t(m - c2));
          editPutLine(e, r.l1, joined, c1 + m - c2, lastPara);
        }
        mx_free(&joined);
      }
      mx_free(&head);
      mx_free(&tail);
      e->line = r.l1;
      e->column = r.c1;
      editPull(e, r.l1);
    }
    editMarkChanged(e);
  }
  editClearBlock(e);
  editGoTo(e, e->line, e->column);
}

// ---- Search ---------------------------------------------------------------------------
int32_t editSearch(EDIT_T* e, const char* pattern, const char* replacement) {
  if (!pattern || !*pattern) return 0;
  char compiled[300];
  std::snprintf(compiled, sizeof compiled, "^%s*", pattern);
  if (sysWildcardCompile(compiled) < 0) return 0;
  // The first character serves as a quick test before the full match is tried; a leading '~' is
  // skipped for it, and '?' lets each column through.
  const char* first = pattern[0] == '~' && pattern[1] ? pattern + 1 : pattern;
  int32_t line = e->line, column = e->column;
  int32_t n;
  bool para;
  editLineText(e, line, &n, &para);
  // The search begins at the cursor itself, so a match right there is found again. With the cursor
  // past the text it begins on the next line, and it does not go round to the start.
  if (column > n || (wraps(e) && column >= editWidth(e))) {
    ++line;
    column = 0;
  }
  for (; line <= e->lastLine; ++line, column = 0) {
    const char* t = editLineText(e, line, &n, &para);
    char* text = newLine(t, n, false);
    if (!text) return 0;
    for (int32_t c = column; c < n; ++c) {
      if (*first != '?' && apiUpperChar(0, uint8_t(text[c])) != apiUpperChar(0, uint8_t(*first))) continue;
      if (!sysWildcardMatch(text + c)) continue;
      mx_free(&text);
      editGoTo(e, line, c);
      if (replacement) {
        int32_t plen = int32_t(std::strlen(pattern));
        cutColumns(e, line, c, c + plen);
        insertAt(e, line, c, replacement, int32_t(std::strlen(replacement)));
        editMarkChanged(e);
        editWrap(e, line);
        editPull(e, line);
        e->line = line;
        e->column = c;
        e->redraw |= RD_TO_END;
      }
      return 1;
    }
    mx_free(&text);
  }
  editGoTo(e, e->line, e->column);
  return 0;
}

// ---- Channels -----------------------------------------------------------------------------
namespace {
bool atTextEnd(const EDIT_T* e) {
  int32_t n;
  bool para;
  editLineText(e, e->line, &n, &para);
  return e->line >= e->lastLine && e->column >= n;
}
}  // namespace

void editLoad(EDIT_T* e, const char* name) {
  sfcbtype* b = nullptr;
  if (!mx_newzero(&b, seqBlockSize())) return;
  seqOpen(b, name, SEQ_INPUT);
  if (!errState.pending) {
    // A line feed that ends the input at the end of the text opens no
    // empty line, so that text written and loaded again stays as it was.
    bool lineFeedDue = false;
    for (;;) {
      int c = 0;
      seqReadChar(b, &c);
      if (seqState.eof) break;
      if (errState.pending) continue;   // a character read while an error is pending is dropped
      // A held line feed takes effect with the next character. For "a", line feed, "b", line feed,
      // loaded into an empty window, the first is carried out when "b" arrives and the second is
      // still held at the end of input, which leaves two lines.
      if (lineFeedDue && c != CR) {
        lineFeedDue = false;
        if (editInsertMode) editSplitLine(e);
        else editGoTo(e, e->line + 1, 0);
      }
      if (c == '\n') {
        if (atTextEnd(e)) lineFeedDue = true;
        else if (editInsertMode) editSplitLine(e);
        else editGoTo(e, e->line + 1, 0);
      } else if (c == '\t') {
        int32_t n = 8, blanks = n - e->column % n;
        if (editInsertMode)
          for (int32_t k = 0; k < blanks; ++k) editTypeChar(e, ' ');
        else
          editGoTo(e, e->line, e->column + blanks);
      } else if (c != CR) {
        editTypeChar(e, c);
      }
    }
    seqClose(b);
  }
  mx_free(&b);
  e->redraw |= RD_ALL;
}

void editWrite(EDIT_T* e, const char* name, bool append) {
  sfcbtype* b = nullptr;
  if (!mx_newzero(&b, seqBlockSize())) return;
  seqOpen(b, name, append ? SEQ_APPEND : SEQ_OUTPUT);
  if (errState.pending) {
    errClear();
    error(EDIT_ERR_OUTPUT);
    mx_free(&b);
    return;
  }
  char margin[OUT_MARGIN + 1];
  // The mask limits the margin to 127, which with its terminating zero fills the 128 bytes at
  // most.
  int32_t blanks = e->output & OUT_MARGIN;
  std::memset(margin, ' ', size_t(blanks));
  margin[blanks] = 0;
  // Every line, a paragraph's continuation lines too, starts with the margin.
  for (int32_t i = 0; i <= e->lastLine && !errState.pending; ++i) {
    int32_t n;
    bool para;
    const char* t = editLineText(e, i, &n, &para);
    if (blanks) seqWriteString(b, margin);
    // As stored, each window line becomes an output line, and a paragraph's carriage return goes
    // out with its text. Otherwise only paragraph ends write a line end, so a wrapped paragraph
    // comes out as one line.
    if (e->output & OUT_AS_STORED) {
      seqWriteLine(b, t);
      continue;
    }
    char* text = newLine(t, n, false);
    if (!text) break;
    if (para) seqWriteLine(b, text);
    else seqWriteString(b, text);
    mx_free(&text);
  }
  seqClose(b);
  mx_free(&b);
}
