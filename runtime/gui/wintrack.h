// The tracking windows ("mxtrack"): frames 6 pixels larger on every side
// than the windows they select, with eight size handles. Dragging the
// inside moves the selection, dragging a handle sizes it; a dotted XOR
// rectangle follows the mouse in the parent window. At the end the owner
// object gets 1594; a frame that goes away while it still tracks a window
// sends 1595 (the tracked window's object id). Several frames form a
// multiple selection: what one does, the others repeat.
#pragma once
#include <cstdint>

#include "platform/user/winuser.h"

enum : int32_t {
  TRACK_MARGIN = 6, TRACK_MAX = 500,
  // The frames' private messages.
  TRACK_SET_OWNER = 1025, TRACK_SET_STATE = 1026, TRACK_REMEMBER_POINTER = 1027, TRACK_DRAW = 1028,
  TRACK_SHOW = 1029, TRACK_REPAINT_TRACKED = 1030, TRACK_TAKE_RECT = 1031, TRACK_MOVE_RECT = 1032,
  TRACK_SET_FLAGS = 1033, TRACK_SET_INSIDE = 1034, TRACK_SET_MOVE_GRID = 1035, TRACK_SET_SIZE_GRID = 1036,
  TRACK_SET_MINIMUM = 1037, TRACK_START_MOVE = 1038,
  // Flags: no sizing; no moving and sizing only from the right, bottom and bottom-right.
  TRACK_NO_SIZE = 1, TRACK_NO_MOVE = 2,
  // Handles besides 0 (bottom-left) to 7 (left): a move point, the inside.
  TRACK_HANDLE_MOVE = -1, TRACK_HANDLE_INSIDE = -2,
  // States.
  TRACK_IDLE = 0, TRACK_PRESSED = 1, TRACK_MOVE_START = 2, TRACK_SIZE_START = 3, TRACK_MOVING = 4, TRACK_SIZING = 5,
};

// Adds `window` to the selection: with Ctrl or Shift held the selection is
// cleared first only when the window has another parent; else always.
HWND trackSelect(int32_t owner, HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t insideMode, int32_t flags, int32_t minWidth, int32_t minHeight);
// With `add`: as with Ctrl held; without: added, nothing cleared.
HWND trackSelectEx(int32_t owner, HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t insideMode, int32_t flags, int32_t minWidth, int32_t minHeight, int32_t add);
// A new frame around (x, y, width, height) in `window`'s parent; 0 when it
// cannot be made or TRACK_MAX frames exist.
HWND trackCreate(int32_t owner, HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t insideMode, int32_t flags, int32_t minWidth, int32_t minHeight, int32_t clearFirst);
// The tracked window of frame i (from 1), 0 for none.
HWND trackWindowAt(int32_t i);
// Frame i (from 1), 0 for none.
HWND trackFrameAt(int32_t i);
int32_t trackCount();
// The tracked window of the only frame; -1 unless exactly one exists.
int32_t trackSingle();
// Left, top, right, bottom of the tracked rectangle; 0 for no frame.
int32_t trackGetRect(HWND frame, int32_t rect[4]);
void trackPlace(HWND frame, int32_t x, int32_t y, int32_t width, int32_t height);
// Removes a frame without telling its owner.
void trackDestroy(HWND frame);
// Destroys every frame; each still tracking a window tells its owner.
void trackDestroyAll();
// The handle under (x, y) of the frame's client area with strips margin + 6 wide.
int32_t trackHitTest(HWND frame, int32_t x, int32_t y, int32_t margin);

LRESULT winTrackProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
