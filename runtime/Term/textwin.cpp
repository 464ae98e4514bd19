// Text windows: buffers, stacking, fitting and clipped drawing.
#include "textwin.h"

#include <cstring>

#include "console.h"
#include "mxerror.h"
#include "mxheap.h"
#include "mxrun.h"

namespace {
// Keeps a doubly linked stack of windows, each with its own character and attribute buffers, and
// one shared record of the top, base and current window. Content calls change the buffers first
// and then send the changed cells. These go through clipping against the windows above, unless the
// window is topmost or unclipped, and end in termDrawWindowRect, which checks the flags and writes
// to the console. Moving, shrinking or deleting a window repaints the uncovered area from the
// windows below it. A window must be linked in the stack, with its geometry up to date, before it
// is drawn clipped.
struct TWIN_STATE_T {
  TEXT_WINDOW_T* top;
  // Flag bits added to those of each window when drawing is decided. A forced repaint sets them
  // for its duration and then puts the old value back.
  int32_t global;
  TEXT_WINDOW_T* base;
  TEXT_WINDOW_T* current;
  // baseCreated stays set when the base window alone is deleted, so no second one is built before
  // termFreeAllWindows. shutdownAdded outlasts that call, because the handler is still registered
  // then.
  bool baseCreated, shutdownAdded;
};
TWIN_STATE_T tw;

// A TWIN_NO_DRAW window is not sent and covers nothing. A TWIN_HELD window is not sent either, but
// it still covers the windows below, and TWIN_FORCED overrides the hold.
enum : int32_t { TWIN_NO_DRAW = TWIN_HIDDEN | TWIN_HIDDEN2, TWIN_HELD = TWIN_SUSPENDED | TWIN_FROZEN };

// Callers use the window right after this check, so they depend on errAbort not coming back.
void check(TEXT_WINDOW_T* w) {
  if (w) return;
  error(ERR_TWIN_INTERNAL);
  errAbort();
}

void fail() {
  error(ERR_TWIN_INTERNAL);
  errAbort();
}

int32_t cells(int32_t rows, int32_t columns) {
  // A window of no rows or columns still gets one cell, so its buffers exist and can be filled.
  int64_t n = static_cast<int64_t>(rows) * columns;
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

bool hiddenFlags(int32_t f) { return (f & TWIN_NO_DRAW) != 0; }

void sizeFit(int32_t row, int32_t column, int32_t* rows, int32_t* columns) {
  int32_t sr = termScreenRows(), sc = termScreenColumns();
  // The place stays and the size gives way: 10 rows at row 20 of a 25-row screen become 5. A place
  // past the edge gives a negative size, which is raised to 0.
  if (row + *rows > sr) *rows = sr - row;
  if (column + *columns > sc) *columns = sc - column;
  if (*rows < 0) *rows = 0;
  if (*columns < 0) *columns = 0;
}

void positionFit(int32_t* row, int32_t* column, int32_t rows, int32_t columns) {
  int32_t sr = termScreenRows(), sc = termScreenColumns();
  if (*row < 0) *row = 0;
  if (*column < 0) *column = 0;
  // Here the size stays and the place gives way: 10 rows at row 20 of 25 move to row 15.
  if (*row + rows > sr) *row = sr - rows;
  if (*column + columns > sc) *column = sc - columns;
}

void setCursorPointers(TEXT_WINDOW_T* w) {
  // The pointers go to the start of the cursor's row, not to its cell. With the cursor outside the
  // buffers, as at the column just past a full row, they keep their old values.
  if (w->cursorRow >= 0 && w->cursorRow < w->rows && w->cursorColumn >= 0 && w->cursorColumn < w->columns) {
    w->cursorChars = w->chars + w->cursorRow * w->columns;
    w->cursorAttrs = w->attrs + w->cursorRow * w->columns;
  }
}

void physGoto(int32_t row, int32_t column) { termPhysicalEntry(CON_GOTO, row, column); }

bool overlaps(const TEXT_WINDOW_T* v, int32_t row, int32_t column, int32_t rows, int32_t columns) {
  // Ends are exclusive, so windows that only touch, such as columns 0 to 5 beside a window at
  // column 6, do not overlap. An empty rectangle overlaps nothing.
  return rows > 0 && columns > 0 && v->rows > 0 && v->columns > 0 && row < v->row + v->rows &&
         v->row < row + rows && column < v->column + v->columns && v->column < column + columns;
}

// Sends the rectangle after clipping it against `up` and the windows above it.
void clipFrom(TEXT_WINDOW_T* w, TEXT_WINDOW_T* up, int32_t row, int32_t column, int32_t rows, int32_t columns) {
  // Each pass takes one window above and cuts the rectangle around it. Recursion handles the
  // strips over, under and left of it, and the loop goes on with the right one. For a 3 x 6 window
  // at (0, 0) under a 3 x 6 window at (1, 2), this sends row 0 whole and then columns 0 and 1 of
  // rows 1 and 2.
  while (rows > 0 && columns > 0) {
    if (!up) {
      termDrawWindowRect(w, row, column, rows, columns);
      return;
    }
    // A suspended or frozen window is not skipped here, so its place stays reserved while it is
    // held.
    if (hiddenFlags(up->flags | tw.global) || !overlaps(up, row, column, rows, columns)) {
      up = up->above;
      continue;
    }
    int32_t top = up->row, bottom = up->row + up->rows, left = up->column, right = up->column + up->columns;
    int32_t end = row + rows, endColumn = column + columns;
    // The strips continue from up->above, since they are already clear of this window.
    if (row < top) clipFrom(w, up->above, row, column, top - row, columns);
    if (bottom < end) clipFrom(w, up->above, bottom, column, end - bottom, columns);
    // The side strips use only the rows shared with the covering window; the rest went out with
    // the strips over and under it.
    int32_t midTop = row > top ? row : top, midEnd = end < bottom ? end : bottom;
    if (column < left) clipFrom(w, up->above, midTop, column, midEnd - midTop, left - column);
    if (right >= endColumn) return;
    row = midTop;
    rows = midEnd - midTop;
    column = right > column ? right : column;
    columns = endColumn - column;
    up = up->above;
  }
}

void linkOnTop(TEXT_WINDOW_T* w) {
  // The window must not be in the stack already, because its old links are overwritten without
  // repairing its neighbours.
  w->above = nullptr;
  w->below = tw.top;
  if (tw.top) {
    tw.top->above = w;
    // The top field mirrors tw.top and lets drawing skip the clipping, so it must change together
    // with the stack.
    tw.top->top = 0;
  }
  tw.top = w;
  w->top = 1;
}

void unlink(TEXT_WINDOW_T* w) {
  if (w->above) w->above->below = w->below;
  if (w->below) w->below->above = w->above;
  if (tw.top == w) {
    tw.top = w->below;
    if (tw.top) tw.top->top = 1;
  }
  // The links are cleared, so a caller that still needs a neighbour has to save it first.
  w->above = w->below = nullptr;
  w->top = 0;
}

void rememberColours(TEXT_WINDOW_T* w) {
  // There may be no base window, and then the colours stay as they are.
  if (!w) return;
  termSetTextColor(w->textAttr);
  termSetFillColor(w->fillAttr);
}

// Nothing lies over the top window, and an unclipped one is drawn even across the windows above
// it.
bool drawnDirect(const TEXT_WINDOW_T* w) { return w->top || (w->flags & TWIN_UNCLIPPED); }

void drawWhole(TEXT_WINDOW_T* w) { termDrawWindowVisible(w, w->row, w->column, w->rows, w->columns); }

void freeWindow(TEXT_WINDOW_T* w) {
  // The attributes are the second half of the same block, so this frees both.
  mx_free(&w->chars);
  mx_free(&w);
}

// The end of a run frees the windows; the next run's console builds a new base window.
void freeCurrentAtShutdown() {
  termFreeAllWindows();
  // Lets the next base window register the handler again for the new run.
  tw.shutdownAdded = false;
}

// Writes a text that fits between the cursor and the right edge.
void writeFitting(TEXT_WINDOW_T* w, const char* text, int32_t n) {
  // Returning here also covers a full row, where the room is 0 and the cell pointers below would
  // start past its end. The caller has checked that the row is inside the window.
  if (n <= 0) return;
  setCursorPointers(w);
  uint8_t* ch = w->chars + w->cursorRow * w->columns + w->cursorColumn;
  uint8_t* at = w->attrs + w->cursorRow * w->columns + w->cursorColumn;
  // A negative text attribute means that the cells keep the attributes they have.
  bool keepAttrs = w->textAttr < 0;
  uint8_t attr = static_cast<uint8_t>(w->textAttr);
  // Held and hidden windows only collect the text in their buffers. The cursor advances as usual,
  // so later writes land in the right place.
  if ((w->flags | tw.global) & (TWIN_HELD | TWIN_NO_DRAW)) {
    for (int32_t i = 0; i < n; ++i) {
      ch[i] = static_cast<uint8_t>(text[i]);
      if (!keepAttrs) at[i] = attr;
    }
    w->cursorColumn += n;
    return;
  }
  auto same = [&](int32_t i) { return ch[i] == static_cast<uint8_t>(text[i]) && (keepAttrs || at[i] == attr); };
  // Trims equal cells from both ends, so only the span from the first to the last difference is
  // sent. Writing "hallo" over "hello" gives lead 1 and trail 2, one cell. This relies on the
  // screen already showing what the buffers held.
  int32_t lead = 0, trail = n;
  while (lead < n && same(lead)) ++lead;
  while (trail > lead && same(trail - 1)) --trail;
  for (int32_t i = lead; i < trail; ++i) {
    ch[i] = static_cast<uint8_t>(text[i]);
    if (!keepAttrs) at[i] = attr;
  }
  if (trail > lead) {
    int32_t r = w->row + w->cursorRow, c = w->column + w->cursorColumn + lead;
    if (drawnDirect(w)) termDrawWindowRect(w, r, c, 1, trail - lead);
    else termDrawWindowVisible(w, r, c, 1, trail - lead);
  }
  // The cursor moves even when nothing was sent, and after a full row it stands at w->columns.
  w->cursorColumn += n;
}
}  // namespace

// ---- Creation and stacking ------------------------------------------------------------
TEXT_WINDOW_T* termCreateWindow(int32_t row, int32_t column, int32_t rows, int32_t columns, int32_t attribute,
                                int32_t fillChar, int32_t flags) {
  // The size is cut before the place is adjusted, so a window near the edge keeps its place and
  // gets smaller. One asked for at row 30 of 25 ends with 0 rows at row 25.
  sizeFit(row, column, &rows, &columns);
  positionFit(&row, &column, rows, columns);
  sizeFit(row, column, &rows, &columns);
  positionFit(&row, &column, rows, columns);
  TEXT_WINDOW_T* w = nullptr;
  // Zeroed memory puts the cursor at row 0, column 0, which the code below does not set.
  if (!mx_newzero(&w, sizeof *w)) fail();
  int32_t n = cells(rows, columns);
  // One block holds n characters followed by n attributes.
  if (!mx_new(&w->chars, static_cast<size_t>(n) * 2)) {
    mx_free(&w);
    fail();
  }
  w->attrs = w->chars + n;
  std::memset(w->chars, fillChar, static_cast<size_t>(n));
  std::memset(w->attrs, attribute, static_cast<size_t>(n));
  w->row = row;
  w->column = column;
  w->rows = rows;
  w->columns = columns;
  w->textAttr = w->fillAttr = attribute;
  w->fillChar = fillChar;
  w->cursorChars = w->chars;
  w->cursorAttrs = w->attrs;
  w->flags = flags;
  linkOnTop(w);
  // The new window is on top, so it can be sent without clipping.
  if (!((flags | tw.global) & (TWIN_HELD | TWIN_NO_DRAW))) termDrawWindowRect(w, row, column, rows, columns);
  return w;
}

TEXT_WINDOW_T* termOpenWindow(int32_t row, int32_t column, int32_t rows, int32_t columns, int32_t attribute,
                              int32_t flags) {
  TEXT_WINDOW_T* w = termCreateWindow(row, column, rows, columns, attribute, ' ', flags);
  // A new window becomes the current one, and its attribute becomes the console's text and fill
  // colour.
  tw.current = w ? w : tw.base;
  rememberColours(tw.current);
  return w;
}

void termDeleteWindow(TEXT_WINDOW_T* w) {
  check(w);
  // Saved first because unlink clears it. The repaint comes after the unlinking, so this window no
  // longer covers the area, and before the freeing, since it reads the window's geometry.
  TEXT_WINDOW_T* below = w->below;
  unlink(w);
  if (below && !(w->flags & (TWIN_SUSPENDED | TWIN_HIDDEN))) termRepaintArea(below, w->row, w->column, w->rows, w->columns);
  if (tw.current == w) tw.current = nullptr;
  if (tw.base == w) tw.base = nullptr;
  freeWindow(w);
}

void termCloseWindow(TEXT_WINDOW_T* w) {
  check(w);
  // Must be read before the deletion, which clears tw.current. Closing the base window leaves no
  // current window.
  bool wasCurrent = tw.current == w;
  termDeleteWindow(w);
  if (wasCurrent) {
    tw.current = tw.base;
    rememberColours(tw.base);
  }
}

void termRaiseWindow(TEXT_WINDOW_T* w) {
  check(w);
  if (!((w->flags | tw.global) & TWIN_NO_DRAW)) {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    bool any = false;
    // Collects one rectangle around all the parts that visible windows cover. Cells between two
    // such parts are sent again, but a window that nothing covers sends nothing.
    for (TEXT_WINDOW_T* up = w->above; up; up = up->above) {
      if (hiddenFlags(up->flags | tw.global) || !overlaps(up, w->row, w->column, w->rows, w->columns)) continue;
      int32_t t = up->row > w->row ? up->row : w->row, l = up->column > w->column ? up->column : w->column;
      int32_t b = up->row + up->rows < w->row + w->rows ? up->row + up->rows : w->row + w->rows;
      int32_t r = up->column + up->columns < w->column + w->columns ? up->column + up->columns : w->column + w->columns;
      if (!any) {
        top = t, left = l, bottom = b, right = r;
        any = true;
      } else {
        top = t < top ? t : top, left = l < left ? l : left;
        bottom = b > bottom ? b : bottom, right = r > right ? r : right;
      }
    }
    // Drawn without clipping, because the window is about to lie over the others.
    if (any) termDrawWindowRect(w, top, left, bottom - top, right - left);
  }
  if (tw.top != w) {
    unlink(w);
    linkOnTop(w);
  }
}

void termRaiseSelectWindow(TEXT_WINDOW_T* w) {
  termRaiseWindow(w);
  termSelectWindow(w);
}

// Puts w directly below the reference, or on top when there is none, and draws nothing. It returns
// the window that was above w, which can be passed back as the reference to undo the change while
// that window exists.
TEXT_WINDOW_T* termRestackWindow(TEXT_WINDOW_T* w, TEXT_WINDOW_T* reference) {
  check(w);
  TEXT_WINDOW_T* above = w->above;
  if (reference == w) return above;   // a window cannot go below itself
  if (!reference) {
    if (tw.top != w) {
      unlink(w);
      linkOnTop(w);
    }
    return above;
  }
  if (above == reference) return above;
  // Taken out first, so that reference->below is read from a stack that no longer holds w.
  unlink(w);
  w->above = reference;
  w->below = reference->below;
  if (reference->below) reference->below->above = w;
  reference->below = w;
  return above;
}

void termSelectWindow(TEXT_WINDOW_T* w) {
  // A null window selects the base window, which may itself be null.
  tw.current = (!w || w == tw.base) ? tw.base : w;
  rememberColours(tw.current);
}

TEXT_WINDOW_T* termCurrentWindow() { return tw.current; }
TEXT_WINDOW_T* termBaseWindow() { return tw.base; }
TEXT_WINDOW_T* termTopWindow() { return tw.top; }

void termApplyWindowColors() {
  if (!tw.current) return;
  termPhysicalEntry(CON_TEXT_ATTR, tw.current->textAttr);
  termPhysicalEntry(CON_FILL_ATTR, tw.current->fillAttr);
}

// ---- Geometry ------------------------------------------------------------------------------
void termMoveWindow(TEXT_WINDOW_T* w, int32_t row, int32_t column) {
  check(w);
  positionFit(&row, &column, w->rows, w->columns);
  int32_t oldRow = w->row, oldColumn = w->column;
  // The new place is stored before the repaint, so the windows below are clipped against it and
  // cells that w covers again are not sent twice.
  w->row = row;
  w->column = column;
  if (w->flags & TWIN_HIDDEN) return;
  if (w->below) termRepaintArea(w->below, oldRow, oldColumn, w->rows, w->columns);
  drawWhole(w);
}

void termResizeWindow(TEXT_WINDOW_T* w, int32_t rows, int32_t columns) {
  check(w);
  // The upper left corner stays fixed, and the new size is cut to the screen.
  sizeFit(w->row, w->column, &rows, &columns);
  if (rows == w->rows && columns == w->columns) return;
  int32_t n = cells(rows, columns);
  uint8_t* chars = nullptr;
  if (!mx_new(&chars, static_cast<size_t>(n) * 2)) fail();
  uint8_t* attrs = chars + n;
  std::memset(chars, w->fillChar, static_cast<size_t>(n));
  std::memset(attrs, w->fillAttr, static_cast<size_t>(n));
  int32_t commonRows = rows < w->rows ? rows : w->rows, commonColumns = columns < w->columns ? columns : w->columns;
  // Rows are copied one at a time because the row length differs between the two buffers. Cells
  // outside the common part keep the fill character and attribute set above.
  for (int32_t r = 0; r < commonRows; ++r) {
    std::memcpy(chars + r * columns, w->chars + r * w->columns, static_cast<size_t>(commonColumns));
    std::memcpy(attrs + r * columns, w->attrs + r * w->columns, static_cast<size_t>(commonColumns));
  }
  mx_free(&w->chars);
  int32_t oldRows = w->rows, oldColumns = w->columns;
  w->chars = chars;
  w->attrs = attrs;
  w->rows = rows;
  w->columns = columns;
  if (w->cursorRow >= rows) w->cursorRow = rows > 0 ? rows - 1 : 0;
  if (w->cursorColumn >= columns) w->cursorColumn = columns > 0 ? columns - 1 : 0;
  // Set before the next call, which leaves the pointers alone in a window without cells; they
  // would otherwise still point into the freed block.
  w->cursorChars = chars;
  w->cursorAttrs = attrs;
  setCursorPointers(w);
  if (w->flags & TWIN_HIDDEN) return;
  // Rows are handled over the full width and columns only over the common rows, so the corner is
  // not sent twice. From 5 x 10 to 3 x 8 this repaints rows 3 and 4 over 10 columns, then columns
  // 8 and 9 over 3 rows.
  if (rows < oldRows) {
    if (w->below) termRepaintArea(w->below, w->row + rows, w->column, oldRows - rows, oldColumns);
  } else if (rows > oldRows) {
    termDrawWindowVisible(w, w->row + oldRows, w->column, rows - oldRows, columns);
  }
  if (columns < oldColumns) {
    if (w->below) termRepaintArea(w->below, w->row, w->column + columns, commonRows, oldColumns - columns);
  } else if (columns > oldColumns) {
    termDrawWindowVisible(w, w->row, w->column + oldColumns, commonRows, columns - oldColumns);
  }
}

// ---- Drawing --------------------------------------------------------------------------------
void termDrawWindowRect(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns) {
  // The flags are tested here for every path that sends cells, but other windows are not
  // considered: a caller with windows above must clip first.
  check(w);
  int32_t f = w->flags | tw.global;
  if (f & TWIN_NO_DRAW) return;
  if ((f & TWIN_HELD) && !(f & TWIN_FORCED)) return;
  // Only cells of the window's own buffers are sent.
  int32_t r0 = row > w->row ? row : w->row, c0 = column > w->column ? column : w->column;
  int32_t r1 = row + rows < w->row + w->rows ? row + rows : w->row + w->rows;
  int32_t c1 = column + columns < w->column + w->columns ? column + columns : w->column + w->columns;
  for (int32_t r = r0; r < r1; ++r) {
    if (c0 >= c1) return;
    physGoto(r, c0);
    const uint8_t* ch = w->chars + (r - w->row) * w->columns;
    const uint8_t* at = w->attrs + (r - w->row) * w->columns;
    // Neighbouring cells with the same attribute go out as one block: attributes 7 7 7 2 2 make
    // two blocks, of 3 and 2 cells. The length is passed along because the buffer has no
    // terminator.
    for (int32_t c = c0; c < c1;) {
      int32_t e = c + 1;
      while (e < c1 && at[e - w->column] == at[c - w->column]) ++e;
      termPhysicalEntry(CON_TEXT_ATTR, at[c - w->column]);
      termPhysicalEntry(CON_WRITE_BLOCK, reinterpret_cast<intptr_t>(ch + (c - w->column)), e - c);
      c = e;
    }
  }
}

void termDrawWindowVisible(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns) {
  check(w);
  if (w->top) termDrawWindowRect(w, row, column, rows, columns);
  else clipFrom(w, w->above, row, column, rows, columns);
}

void termRepaintArea(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns) {
  check(w);
  // Walks from w down the stack. Each window is clipped against all those above it, so a cell is
  // sent from the uppermost window that covers it, and the order of painting does not matter.
  for (TEXT_WINDOW_T* v = w; v; v = v->below) {
    if (!overlaps(v, row, column, rows, columns)) continue;
    int32_t r0 = row > v->row ? row : v->row, c0 = column > v->column ? column : v->column;
    int32_t r1 = row + rows < v->row + v->rows ? row + rows : v->row + v->rows;
    int32_t c1 = column + columns < v->column + v->columns ? column + columns : v->column + v->columns;
    termDrawWindowVisible(v, r0, c0, r1 - r0, c1 - c0);
  }
}

void termRedrawAllWindows() {
  int32_t saved = tw.global;
  // Replaces the shared flags instead of adding to them, so held windows are painted too, while
  // windows hidden by their own flags stay out.
  tw.global = TWIN_FORCED;
  if (tw.top) termRepaintArea(tw.top, 0, 0, 255, 255);
  tw.global = saved;
}

void termRefreshWindow(TEXT_WINDOW_T* w) {
  check(w);
  // A suspended window can be refreshed in this way, but a frozen one is left alone.
  if (w->flags & TWIN_FROZEN) return;
  int32_t saved = tw.global;
  tw.global = TWIN_FORCED;
  drawWhole(w);
  tw.global = saved;
}

void termSetWindowFlags(TEXT_WINDOW_T* w, int32_t flags) {
  check(w);
  int32_t old = w->flags;
  w->flags = (flags & ~TWIN_FROZEN) | (old & TWIN_FROZEN);
  // Starts at w and goes down, which serves both cases: a window now shown is sent itself, and one
  // now hidden uncovers those below. Ending a suspension brings out what was written meanwhile.
  if (((old ^ w->flags) & TWIN_HIDDEN) || (old & TWIN_SUSPENDED)) termRepaintArea(w, w->row, w->column, w->rows, w->columns);
}

int32_t termGetWindowFlags(TEXT_WINDOW_T* w) {
  check(w);
  return w->flags;
}

void termChangeWindowFlags(TEXT_WINDOW_T* w, int32_t bits, int on) {
  check(w);
  termSetWindowFlags(w, on ? (w->flags | bits) : (w->flags & ~bits));
}

// ---- Content --------------------------------------------------------------------------------
void termSetWindowCursor(TEXT_WINDOW_T* w, int32_t row, int32_t column) {
  check(w);
  if ((w->flags & TWIN_WRAP) && w->columns > 0 && column >= w->columns) {
    // Rows at once, from a column no further than the end of the buffer:
    // past it the place is below the last row whatever the column was.
    int64_t cells = int64_t(w->rows > 0 ? w->rows : 0) * w->columns;
    int64_t c = column < cells ? column : cells;
    // Added in 64 bits, since a row near INT32_MAX plus the extra rows would not fit in 32.
    int64_t r = int64_t(row) + c / w->columns;
    row = r > INT32_MAX ? INT32_MAX : int32_t(r);
    column = int32_t(c % w->columns);
  }
  // Negative positions would reach before the buffers.
  w->cursorRow = row < 0 ? 0 : row;
  w->cursorColumn = column < 0 ? 0 : column;
  setCursorPointers(w);
  // The console cursor moves even when the window is hidden or held.
  physGoto(w->row + w->cursorRow, w->column + w->cursorColumn);
}

void termSetWindowTextAttr(TEXT_WINDOW_T* w, int32_t attribute) {
  check(w);
  w->textAttr = attribute;
}

void termSetWindowFillAttr(TEXT_WINDOW_T* w, int32_t attribute) {
  check(w);
  w->fillAttr = attribute;
}

void termWindowWriteText(TEXT_WINDOW_T* w, const char* text, int32_t length) {
  check(w);
  while (length > 0) {
    // Tested in each pass, because the cursor may have been placed below the last row. Such text
    // is dropped.
    if (w->cursorRow >= w->rows || w->columns <= 0) return;
    int32_t room = w->columns - w->cursorColumn;
    // Without wrapping the cursor can stand to the right of the window, which would make the room
    // negative.
    if (room < 0) room = 0;
    if (length <= room) {
      writeFitting(w, text, length);
      return;
    }
    if (!(w->flags & TWIN_WRAP)) {
      writeFitting(w, text, room);
      return;
    }
    // This may write nothing when the row is already full. The newline then sets the column to 0,
    // so the next pass has room and the loop makes progress.
    writeFitting(w, text, room);
    text += room;
    length -= room;
    termWindowNewLine(w);
  }
}

void termWindowWriteChar(TEXT_WINDOW_T* w, int c) {
  check(w);
  switch (c) {
    case 7: termPhysicalEntry(CON_WRITE_CHAR, 7); break;
    // Backspace moves the cursor without erasing and stops at column 0. Like the carriage return,
    // it changes only the window's cursor and does not move the console's.
    case 8: if (w->cursorColumn > 0) --w->cursorColumn; break;
    case 10: termWindowNewLine(w); break;
    case 13: w->cursorColumn = 0; break;
    default: {
      char one = static_cast<char>(c);
      termWindowWriteText(w, &one, 1);
    }
  }
}

void termWindowNewLine(TEXT_WINDOW_T* w) {
  check(w);
  w->cursorColumn = 0;
  // On the last row the text moves up and the cursor stays on that row.
  if (w->cursorRow + 1 >= w->rows) {
    termScrollWindowUp(w);
    w->cursorRow = w->rows > 0 ? w->rows - 1 : 0;
  } else {
    ++w->cursorRow;
  }
  setCursorPointers(w);
}

void termScrollWindowUp(TEXT_WINDOW_T* w) {
  check(w);
  if (w->rows <= 0 || w->columns <= 0) return;
  // All rows but the first move up by one. The source and target overlap, hence memmove.
  size_t moved = static_cast<size_t>((w->rows - 1) * w->columns);
  std::memmove(w->chars, w->chars + w->columns, moved);
  std::memmove(w->attrs, w->attrs + w->columns, moved);
  std::memset(w->chars + moved, w->fillChar, static_cast<size_t>(w->columns));
  std::memset(w->attrs + moved, w->fillAttr, static_cast<size_t>(w->columns));
  // A hidden window is not drawn and covers nothing; a held one is painted
  // from its buffers when it is let go.
  int32_t f = w->flags | tw.global;
  if (f & TWIN_NO_DRAW) return;
  // The console can scroll the rectangle itself only when nothing lies over it. Under other
  // windows that would shift their cells as well, so everything is repainted from the buffers,
  // held windows included.
  if (w->top) {
    if (!(f & TWIN_HELD) || (f & TWIN_FORCED))
      termPhysicalEntry(CON_SCROLL_UP, conPair(w->row, w->column), conPair(w->rows, w->columns));
  } else {
    termRedrawAllWindows();
  }
}

void termClearWindow(TEXT_WINDOW_T* w) {
  check(w);
  int32_t n = cells(w->rows, w->columns);
  std::memset(w->chars, w->fillChar, static_cast<size_t>(n));
  std::memset(w->attrs, w->fillAttr, static_cast<size_t>(n));
  w->cursorRow = w->cursorColumn = 0;
  setCursorPointers(w);
  int32_t f = w->flags | tw.global;
  // The full-screen clear goes straight to the console, past the tests in termDrawWindowRect, so
  // they are repeated here.
  bool drawable = !(f & TWIN_NO_DRAW) && (!(f & TWIN_HELD) || (f & TWIN_FORCED));
  if (!drawnDirect(w)) {
    drawWhole(w);
  } else if (drawable && w->rows == termScreenRows() && w->columns == termScreenColumns()) {
    termPhysicalEntry(CON_FILL_ATTR, w->fillAttr);
    termPhysicalEntry(CON_CLEAR);
  } else {
    termDrawWindowRect(w, w->row, w->column, w->rows, w->columns);
  }
  physGoto(w->row, w->column);
}

void termClearWindowToEnd(TEXT_WINDOW_T* w, int32_t row, int32_t column) {
  check(w);
  termSetWindowCursor(w, row, column);
  if (row < 0 || column < 0) return;   // the cursor went to 0, nothing is cleared
  // Read back because a wrapping window may have turned a large column into rows.
  row = w->cursorRow;
  column = w->cursorColumn;
  // A column equal to the width is allowed: the clearing then begins with the next row, or covers
  // no cells on the last one.
  if (row >= w->rows || column > w->columns) return;
  int32_t from = row * w->columns + column, n = w->rows * w->columns - from;
  std::memset(w->chars + from, w->fillChar, static_cast<size_t>(n));
  std::memset(w->attrs + from, w->fillAttr, static_cast<size_t>(n));
  auto draw = (w->flags & TWIN_UNCLIPPED) ? termDrawWindowRect : termDrawWindowVisible;
  // Two rectangles cover the cleared cells. In a 3 x 8 window from (0, 6) they are 2 cells of row
  // 0 and then 2 rows of 8, which matches the 18 cells set above.
  draw(w, w->row + row, w->column + column, 1, w->columns - column);
  draw(w, w->row + row + 1, w->column, w->rows - row - 1, w->columns);
  physGoto(w->row + row, w->column + column);
}

void termFillWindowAttr(TEXT_WINDOW_T* w, int32_t attribute, int32_t row, int32_t column, int32_t rows,
                        int32_t columns) {
  check(w);
  int32_t r0 = row < 0 ? 0 : row, c0 = column < 0 ? 0 : column;
  // The ends come from the place as given, so a part before the window is lost and not shifted in:
  // row -1 with 3 rows fills rows 0 and 1. The characters stay unchanged.
  int32_t r1 = row + rows < w->rows ? row + rows : w->rows, c1 = column + columns < w->columns ? column + columns : w->columns;
  if (r0 >= r1 || c0 >= c1) return;
  for (int32_t r = r0; r < r1; ++r) std::memset(w->attrs + r * w->columns + c0, attribute, static_cast<size_t>(c1 - c0));
  termDrawWindowVisible(w, w->row + r0, w->column + c0, r1 - r0, c1 - c0);
}

void termSaveScreenState(TWIN_SAVE_T* save) {
  // Only the pointer is kept, not the window, so it may be gone when the state is restored.
  save->window = tw.current;
  save->cursorRow = tw.current ? tw.current->cursorRow : 0;
  save->cursorColumn = tw.current ? tw.current->cursorColumn : 0;
  save->textColour = termGetTextColor();
}

void termRestoreScreenState(const TWIN_SAVE_T* save) {
  bool alive = false;
  // Looks for the saved pointer in the stack without reading through it, since the window may have
  // been freed since the save.
  for (TEXT_WINDOW_T* v = tw.top; v && !alive; v = v->below) alive = v == save->window;
  if (alive) {
    termSelectWindow(save->window);
    save->window->cursorRow = save->cursorRow;
    save->window->cursorColumn = save->cursorColumn;
    setCursorPointers(save->window);
  }
  // Comes last, because selecting the window sets the text colour to the window's own.
  termSetTextColor(save->textColour);
}

void termCreateBaseWindow() {
  if (tw.baseCreated) return;
  tw.baseCreated = true;
  int32_t attr = termGetHighlightColor();
  // Created suspended, so creation sends nothing. Setting the flags below ends the suspension, and
  // that paints the blank window once.
  TEXT_WINDOW_T* w = termCreateWindow(0, 0, termPhysicalEntry(CON_ROWS), termPhysicalEntry(CON_COLUMNS), attr, ' ',
                                      TWIN_SUSPENDED);
  termSetWindowFlags(w, TWIN_WRAP);
  tw.base = tw.current = w;
  rememberColours(w);
  if (!tw.shutdownAdded) {
    tw.shutdownAdded = true;
    shutAddHandler(freeCurrentAtShutdown);
  }
}

void termFreeAllWindows() {
  // Nothing is repainted, so the screen keeps its last contents.
  while (TEXT_WINDOW_T* w = tw.top) {
    unlink(w);
    freeWindow(w);
  }
  tw.base = tw.current = nullptr;
  tw.baseCreated = false;
  tw.global = 0;
}
