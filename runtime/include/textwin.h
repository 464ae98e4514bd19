// Text windows: overlapping rectangles of character cells, each with its own
// character and attribute buffers, composed on the physical console in one
// stacking order. Only cells that no window above covers are sent.
#pragma once
#include <cstdint>

enum : int { ERR_TWIN_INTERNAL = 28680 };   // "Internal Morvex Window System Error!!"

// Window flags. Suspended and frozen windows are drawn only by a forced
// redraw (the forced bit lives in the global flag word only); hidden ones
// are never drawn and cover nothing; a wrapping window continues text on the
// next row; an unclipped one is drawn as if it were on top; frozen is given
// at creation only.
enum TWIN_FLAGS : int32_t {
  TWIN_SUSPENDED = 1, TWIN_HIDDEN = 2, TWIN_FORCED = 4, TWIN_HIDDEN2 = 8, TWIN_WRAP = 16,
  TWIN_UNCLIPPED = 32, TWIN_FROZEN = 64,
};

struct TEXT_WINDOW_T {
  int32_t row, column;         // screen cell of the top-left corner
  int32_t rows, columns;
  uint8_t* chars;              // rows x columns (at least 1), row after row; owns the allocation
  uint8_t* attrs;              // follows the characters in the same allocation
  uint8_t* cursorChars;        // start of the cursor's row
  uint8_t* cursorAttrs;
  int32_t textAttr;            // negative: characters only, the cells keep their attributes
  int32_t fillAttr, fillChar;  // of cleared cells
  int32_t cursorRow, cursorColumn;   // within the window
  TEXT_WINDOW_T* above;        // null for the topmost window
  TEXT_WINDOW_T* below;
  int32_t top;                 // 1 for the topmost window
  int32_t flags;
};
static_assert(sizeof(TEXT_WINDOW_T) == 68, "TEXT_WINDOW_T is seventeen 32-bit fields");

// Every operation that takes a window posts 28680 and aborts the run on a
// null one; screen coordinates for drawing, window coordinates for the cursor.

// ---- Creation and stacking ----------------------------------------------------------
// Fits the rectangle to the logical console's screen (size, position, and
// both once more), fills it with the fill character and attribute, puts it
// on top and draws it unless it is suspended, hidden or frozen. A failed
// allocation is 28680 too.
TEXT_WINDOW_T* termCreateWindow(int32_t row, int32_t column, int32_t rows, int32_t columns, int32_t attribute,
                                int32_t fillChar, int32_t flags);
// Creates a blank window and makes it current; its attributes become the console colours.
TEXT_WINDOW_T* termOpenWindow(int32_t row, int32_t column, int32_t rows, int32_t columns, int32_t attribute,
                              int32_t flags);
// Unlinks and frees the window, repainting what it covered (unless suspended
// or hidden); Close also makes the base window current when it was.
void termDeleteWindow(TEXT_WINDOW_T* w);
void termCloseWindow(TEXT_WINDOW_T* w);
// Draws the parts of the window that windows above covered and puts it on top.
void termRaiseWindow(TEXT_WINDOW_T* w);
void termRaiseSelectWindow(TEXT_WINDOW_T* w);
// Places w directly below reference (null: on top; w itself: nothing);
// answers the window that was directly above it. Nothing is redrawn.
TEXT_WINDOW_T* termRestackWindow(TEXT_WINDOW_T* w, TEXT_WINDOW_T* reference = nullptr);
// Makes the window current (null: the base window) and remembers its attributes as the console colours.
void termSelectWindow(TEXT_WINDOW_T* w);
TEXT_WINDOW_T* termCurrentWindow();
TEXT_WINDOW_T* termBaseWindow();
TEXT_WINDOW_T* termTopWindow();
// Gives the current window's text and fill attributes to the physical console.
void termApplyWindowColors();

// ---- Geometry ---------------------------------------------------------------------------
// Move fits the position, resize the size (contents kept for the common
// cells); both repaint what was uncovered and draw what is new.
void termMoveWindow(TEXT_WINDOW_T* w, int32_t row, int32_t column);
void termResizeWindow(TEXT_WINDOW_T* w, int32_t rows, int32_t columns);

// ---- Drawing ----------------------------------------------------------------------------
// Sends a screen rectangle of the window's cells: Rect as they are, Visible
// without the cells of windows above; Repaint draws the area from this
// window downwards; the forced forms draw suspended windows too.
void termDrawWindowRect(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns);
void termDrawWindowVisible(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns);
void termRepaintArea(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns);
void termRedrawAllWindows();
void termRefreshWindow(TEXT_WINDOW_T* w);
// Stores new flags (the frozen bit keeps its value); a change of the hidden
// bit, or leaving the suspended state, repaints the window's area.
void termSetWindowFlags(TEXT_WINDOW_T* w, int32_t flags);
int32_t termGetWindowFlags(TEXT_WINDOW_T* w);
void termChangeWindowFlags(TEXT_WINDOW_T* w, int32_t bits, int on);

// ---- Content ----------------------------------------------------------------------------
// Moves the cursor (a wrapping window turns a column beyond the width into
// rows; negative places become 0) and the physical cursor with it.
void termSetWindowCursor(TEXT_WINDOW_T* w, int32_t row, int32_t column);
void termSetWindowTextAttr(TEXT_WINDOW_T* w, int32_t attribute);
void termSetWindowFillAttr(TEXT_WINDOW_T* w, int32_t attribute);
// Writes at the cursor: a wrapping window continues on the next rows, any
// other cuts the text at the right edge; nothing below the last row; only
// the cells that change are sent.
void termWindowWriteText(TEXT_WINDOW_T* w, const char* text, int32_t length);
// 7 rings, 8 steps back, 10 starts a new line, 13 returns to column 0.
void termWindowWriteChar(TEXT_WINDOW_T* w, int c);
// The next row, column 0; below the last row the window scrolls up.
void termWindowNewLine(TEXT_WINDOW_T* w);
void termScrollWindowUp(TEXT_WINDOW_T* w);
// Fills the window (a full-screen window on top clears the screen in one call); cursor (0, 0).
void termClearWindow(TEXT_WINDOW_T* w);
// Clears from the cell to the end of the window (nothing for a place outside it).
void termClearWindowToEnd(TEXT_WINDOW_T* w, int32_t row, int32_t column);
// Sets the attribute of a rectangle in window coordinates, cut to the window, and draws it.
void termFillWindowAttr(TEXT_WINDOW_T* w, int32_t attribute, int32_t row, int32_t column, int32_t rows,
                        int32_t columns);

// The current window, its cursor and the console's text colour, kept
// around a send from outside the interpreter's flow; a window closed in
// the meantime is not selected again.
struct TWIN_SAVE_T {
  TEXT_WINDOW_T* window;
  int32_t cursorRow, cursorColumn;
  int32_t textColour;
};
void termSaveScreenState(TWIN_SAVE_T* save);
void termRestoreScreenState(const TWIN_SAVE_T* save);
// Creates the base window once (the "cwindow" console's first open).
void termCreateBaseWindow();
// Frees every window without drawing and forgets the base window (tests and
// the shutdown).
void termFreeAllWindows();

// The base handler's text-window and console messages (size 11 and 12,
// visibility 112, clear and refresh 114, key hook 149 and key 150, print
// 166, close 221, window flags 310 and 311, attributes 312, forced redraw
// 327, input check 466): true when `m` is one of them, its answer in *answer.
struct OBJECT_T;
bool termObjectMessage(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, int32_t* answer);
