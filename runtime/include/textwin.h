// Text windows: overlapping rectangles of character cells, each with its own
// character and attribute buffers, composed on the physical console in one
// stacking order. Only cells that no window above covers are sent.
#pragma once
#include <cstdint>

enum : int { ERR_TWIN_INTERNAL = 28680 };   // "Internal Morvex Window System Error!!"

enum TWIN_FLAGS : int32_t {
  TWIN_SUSPENDED = 1, TWIN_HIDDEN = 2, TWIN_FORCED = 4, TWIN_HIDDEN2 = 8, TWIN_WRAP = 16,
  TWIN_UNCLIPPED = 32, TWIN_FROZEN = 64,
};

struct TEXT_WINDOW_T {
  int32_t row, column, rows, columns;
  uint8_t* chars;
  uint8_t* attrs;
  uint8_t* cursorChars;
  uint8_t* cursorAttrs;
  int32_t textAttr, fillAttr, fillChar;
  int32_t cursorRow, cursorColumn;
  TEXT_WINDOW_T* above;
  TEXT_WINDOW_T* below;
  int32_t top;
  int32_t flags;
};
static_assert(sizeof(TEXT_WINDOW_T) == 68, "TEXT_WINDOW_T is seventeen 32-bit fields");

TEXT_WINDOW_T* termCreateWindow(int32_t row, int32_t column, int32_t rows, int32_t columns, int32_t attribute,
                                int32_t fillChar, int32_t flags);
TEXT_WINDOW_T* termOpenWindow(int32_t row, int32_t column, int32_t rows, int32_t columns, int32_t attribute,
                              int32_t flags);
void termDeleteWindow(TEXT_WINDOW_T* w);
void termCloseWindow(TEXT_WINDOW_T* w);
void termRaiseWindow(TEXT_WINDOW_T* w);
void termRaiseSelectWindow(TEXT_WINDOW_T* w);
// Places w directly below reference (null: on top); answers the window that
// was directly above it. Nothing is redrawn.
TEXT_WINDOW_T* termRestackWindow(TEXT_WINDOW_T* w, TEXT_WINDOW_T* reference = nullptr);
void termSelectWindow(TEXT_WINDOW_T* w);
TEXT_WINDOW_T* termCurrentWindow();
TEXT_WINDOW_T* termBaseWindow();
TEXT_WINDOW_T* termTopWindow();
void termApplyWindowColors();

void termMoveWindow(TEXT_WINDOW_T* w, int32_t row, int32_t column);
void termResizeWindow(TEXT_WINDOW_T* w, int32_t rows, int32_t columns);

void termDrawWindowRect(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns);
void termDrawWindowVisible(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns);
void termRepaintArea(TEXT_WINDOW_T* w, int32_t row, int32_t column, int32_t rows, int32_t columns);
void termRedrawAllWindows();
void termRefreshWindow(TEXT_WINDOW_T* w);
void termSetWindowFlags(TEXT_WINDOW_T* w, int32_t flags);
int32_t termGetWindowFlags(TEXT_WINDOW_T* w);
void termChangeWindowFlags(TEXT_WINDOW_T* w, int32_t bits, int on);

void termSetWindowCursor(TEXT_WINDOW_T* w, int32_t row, int32_t column);
void termSetWindowTextAttr(TEXT_WINDOW_T* w, int32_t attribute);
void termSetWindowFillAttr(TEXT_WINDOW_T* w, int32_t attribute);
void termWindowWriteText(TEXT_WINDOW_T* w, const char* text, int32_t length);
void termWindowWriteChar(TEXT_WINDOW_T* w, int c);
void termWindowNewLine(TEXT_WINDOW_T* w);
void termScrollWindowUp(TEXT_WINDOW_T* w);
void termClearWindow(TEXT_WINDOW_T* w);
void termClearWindowToEnd(TEXT_WINDOW_T* w, int32_t row, int32_t column);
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
