// The tracking windows of the rubber band: the frame procedure and the
// process-wide list of frames.
#include "runtime/gui/wintrack.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "objects.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/classes/tabscroll.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/winctlstd.h"
#include "runtime/gui/winprocs.h"

namespace {
// Lets a user drag frames laid over child windows to move or size them. trackCreate makes a frame
// and sets it up with private messages; winTrackProc then turns mouse input into state changes,
// from idle through a start state to moving or sizing and back. A move is sent step by step to
// every frame through tellAll, while sizing needs a single frame. The tracked window is not
// repositioned here: the new rectangle stays in the frame's record, where the owner, told at the
// end of the drag, can read it with trackGetRect.
enum : int32_t { HANDLE_SIZE = 6, HIT_TRANSPARENT = -1 };
enum : uint32_t {
  CURSOR_ARROW = 32512, CURSOR_SIZE_NWSE = 32642, CURSOR_SIZE_NESW = 32643, CURSOR_SIZE_WE = 32644,
  CURSOR_SIZE_NS = 32645, CURSOR_SIZE_ALL = 32646,
};

// One record per frame, allocated zeroed in WM_CREATE and freed in WM_DESTROY. Zero means idle, no
// flags and no grid, so a frame works before any setting arrives.
struct TRACK_T {
  HWND tracked;
  int32_t owner;
  int32_t ownerClass;      // ids are reused: the owner is the object of this class under the id
  int32_t flags;
  // 1 lets the mouse through to the window below, 2 does so depending on the right button's toggle
  // state, and other values make the inside a move area.
  int32_t insideMode;
  int32_t state;
  int32_t handle;
  int32_t minWidth, minHeight;
  int32_t moveGridX, moveGridY;
  int32_t sizeGridX, sizeGridY;
  // The pointer position, in parent coordinates, that the rectangle currently corresponds to.
  // After a grid snap it differs from the real pointer.
  int32_t lastX, lastY;
  // The tracked window's rectangle without the margin, in parent coordinates. It is filled when a
  // drag starts and changed by the drag only.
  RECT rect;
};

// In order of creation, which is the order trackFrameAt counts in. Removing a frame shifts the
// numbers of those after it.
std::vector<HWND> frames;
// The parent of the selected windows, 0 while there are no frames. mayClear compares against it.
HWND selectionParent = 0;

// The record's address is kept as 32 bits in window long 0. The answer is null before WM_CREATE
// has stored it and after WM_DESTROY has cleared it.
TRACK_T* recordOf(HWND w) { return reinterpret_cast<TRACK_T*>(uintptr_t(uint32_t(GetWindowLongA(w, 0)))); }

void setCursor(uint32_t id) { SetCursor(LoadCursorA(0, MAKEINTRESOURCEA(id))); }

// `message` to every frame, this one first.
void tellAll(HWND self, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  SendMessageA(self, message, wParam, lParam);
  // A copy, because a handler may destroy a frame and so change the list during the loop. IsWindow
  // then skips the frames that went meanwhile.
  std::vector<HWND> others = frames;
  for (HWND f : others)
    if (f != self && IsWindow(f)) SendMessageA(f, message, wParam, lParam);
}

// Asks for the cursor instead of using the message's coordinates, since a frame told by another
// one gets no mouse position. Parent coordinates do not depend on where the frame itself lies.
POINT pointerInParent(HWND w) {
  POINT p{};
  GetCursorPos(&p);
  if (HWND parent = GetParent(w)) ScreenToClient(parent, &p);
  return p;
}

// A white pen: XOR with it inverts the pixels it covers, and a second
// drawing puts them back (black would leave them as they are).
void drawXor(HWND w, const RECT& r) {
  HWND parent = GetParent(w);
  if (!parent) return;
  // Not clipped to the children: the rectangle runs over the windows it moves.
  HDC dc = GetDCEx(parent, 0, DCX_CACHE);
  if (!dc) return;
  HPEN pen = CreatePen(PS_DOT, 1, RGB(255, 255, 255));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  int oldRop = SetROP2(dc, R2_XORPEN);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  SetROP2(dc, oldRop);
  // The old objects go back before DeleteObject, because a pen still selected into a device
  // context cannot be deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  ReleaseDC(parent, dc);
}

// Nearest multiple of step, with ties going up; a step of 0 or less means no grid. Negative values
// need their own rounding because C++ division truncates toward zero. With step 8, 12 gives 16, -5
// has -8 below it and gives -8, and -4 is a tie and gives 0.
int32_t snap(int32_t v, int32_t step) {
  if (step <= 0) return v;
  int32_t below = v >= 0 ? v / step * step : -((-v + step - 1) / step) * step;
  return v - below < below + step - v ? below : below + step;
}

void sendOwner(const TRACK_T* t, int32_t message, int32_t a1) {
  // The owner may be gone while its frames stay: looked up without an error.
  OBJECT_T* owner = t->owner ? ctlSilentFromId(t->owner) : nullptr;
  if (owner && owner->classNumber == t->ownerClass) objSend(owner, message, a1, 0);
}

// With several frames nothing can be sized, whatever the flags say.
bool sizingAllowed(const TRACK_T* t) { return !(t->flags & TRACK_NO_SIZE) && frames.size() == 1; }
bool handleAllowed(const TRACK_T* t, int32_t h) { return !(t->flags & TRACK_NO_MOVE) || (h >= 1 && h <= 3); }

// Shifts the rectangle by the pointer's travel, then snaps its top left corner. The correction is
// added to lastX and lastY too, so small steps add up instead of being lost. With grid 8, left 16
// and lastX 100, a pointer at 103 gives 19, snapped back to 16, and lastX stays 100. At 105 left
// becomes 21, snaps to 24, and lastX becomes 108.
void moveRect(HWND w, TRACK_T* t) {
  POINT p = pointerInParent(w);
  int32_t dx = p.x - t->lastX, dy = p.y - t->lastY;
  OffsetRect(&t->rect, dx, dy);
  int32_t cx = snap(t->rect.left, t->moveGridX) - t->rect.left;
  int32_t cy = snap(t->rect.top, t->moveGridY) - t->rect.top;
  OffsetRect(&t->rect, cx, cy);
  t->lastX = p.x + cx;
  t->lastY = p.y + cy;
}

void sizeRect(HWND w, TRACK_T* t) {
  POINT p = pointerInParent(w);
  int32_t dx = p.x - t->lastX, dy = p.y - t->lastY;
  int32_t h = t->handle;
  // Handles run counterclockwise from the bottom left corner: 1 bottom, 2 bottom right, 3 right, 4
  // top right, 5 top, 6 top left. A corner moves two edges, a side handle one.
  bool left = h == 0 || h == 6 || h == 7, right = h == 2 || h == 3 || h == 4;
  bool top = h == 4 || h == 5 || h == 6, bottom = h == 0 || h == 1 || h == 2;
  RECT& r = t->rect;
  int32_t cx = 0, cy = 0;
  if (left) {
    r.left += dx;
    // The dragged edge gives way and the opposite one stays put. With right 100 and minWidth 20, a
    // left edge dragged to 85 is set to 80.
    if (r.right - r.left < t->minWidth) r.left = r.right - t->minWidth;
    int32_t s = snap(r.left, t->sizeGridX);
    cx = s - r.left;
    r.left = s;
  } else if (right) {
    r.right += dx;
    if (r.right - r.left < t->minWidth) r.right = r.left + t->minWidth;
    int32_t s = snap(r.right, t->sizeGridX);
    cx = s - r.right;
    r.right = s;
  }
  if (top) {
    r.top += dy;
    if (r.bottom - r.top < t->minHeight) r.top = r.bottom - t->minHeight;
    int32_t s = snap(r.top, t->sizeGridY);
    cy = s - r.top;
    r.top = s;
  } else if (bottom) {
    r.bottom += dy;
    if (r.bottom - r.top < t->minHeight) r.bottom = r.top + t->minHeight;
    int32_t s = snap(r.bottom, t->sizeGridY);
    cy = s - r.bottom;
    r.bottom = s;
  }
  t->lastX = p.x + cx;
  t->lastY = p.y + cy;
}

// Black handles can be dragged and white ones cannot, matching what buttonDown accepts. With
// TRACK_NO_MOVE alone, handles 1 to 3 are black; with several frames all are white.
void paintHandles(HWND w, const TRACK_T* t) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(w, &ps);
  RECT c{};
  GetClientRect(w, &c);
  bool single = frames.size() <= 1;
  bool allSides = t->flags == 0 && single;
  bool lowerRight = !(t->flags & TRACK_NO_SIZE) && single;
  int32_t midX = (c.right - HANDLE_SIZE) / 2, midY = (c.bottom - HANDLE_SIZE) / 2;
  int32_t farX = c.right - HANDLE_SIZE, farY = c.bottom - HANDLE_SIZE;
  struct { int32_t x, y; bool black; } handles[8] = {
      {0, farY, allSides}, {midX, farY, lowerRight}, {farX, farY, lowerRight}, {farX, midY, lowerRight},
      {farX, 0, allSides}, {midX, 0, allSides},      {0, 0, allSides},         {0, midY, allSides},
  };
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(WHITE_BRUSH));
  for (const auto& h : handles) {
    SelectObject(dc, GetStockObject(h.black ? BLACK_BRUSH : WHITE_BRUSH));
    Rectangle(dc, h.x, h.y, h.x + HANDLE_SIZE, h.y + HANDLE_SIZE);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  EndPaint(w, &ps);
}

LRESULT buttonDown(HWND w, TRACK_T* t, int32_t x, int32_t y) {
  // Margin 1 makes the strips 7 pixels wide, one more than in WM_NCHITTEST.
  int32_t h = trackHitTest(w, x, y, 1);
  if (h == TRACK_HANDLE_MOVE || (h == TRACK_HANDLE_INSIDE && t->insideMode != 1)) {
    if (t->flags & TRACK_NO_MOVE) return 0;
    tellAll(w, TRACK_SET_STATE, TRACK_PRESSED);
    setCursor(CURSOR_ARROW);
    tellAll(w, TRACK_SET_STATE, TRACK_MOVE_START);
    // Each frame measures its travel from its own lastX and lastY, so all of them need the
    // starting point.
    tellAll(w, TRACK_REMEMBER_POINTER);
    // With the capture, moves and the button release still arrive when the pointer leaves the
    // frame or the frame is hidden.
    SetCapture(w);
  } else if (h >= 0) {
    if (frames.size() > 1 || (t->flags & TRACK_NO_SIZE) || !handleAllowed(t, h)) return 0;
    t->handle = h;
    tellAll(w, TRACK_SET_STATE, TRACK_SIZE_START);
    SendMessageA(w, TRACK_REMEMBER_POINTER, 0, 0);
    SetCapture(w);
  }
  return 0;
}

// Chooses the cursor by the same tests as buttonDown, so the arrow shows where a press would start
// no drag.
void idleCursor(HWND w, TRACK_T* t, int32_t x, int32_t y) {
  int32_t h = trackHitTest(w, x, y, 1);
  if (h == TRACK_HANDLE_INSIDE && t->insideMode != 1) h = TRACK_HANDLE_MOVE;
  if (h == TRACK_HANDLE_MOVE) {
    setCursor((t->flags & TRACK_NO_MOVE) ? CURSOR_ARROW : CURSOR_SIZE_ALL);
    return;
  }
  if (h < 0 || !sizingAllowed(t) || !handleAllowed(t, h)) {
    setCursor(CURSOR_ARROW);
    return;
  }
  static const uint32_t byHandle[8] = {CURSOR_SIZE_NESW, CURSOR_SIZE_NS, CURSOR_SIZE_NWSE, CURSOR_SIZE_WE,
                                       CURSOR_SIZE_NESW, CURSOR_SIZE_NS, CURSOR_SIZE_NWSE, CURSOR_SIZE_WE};
  setCursor(byHandle[h]);
}

LRESULT mouseMove(HWND w, TRACK_T* t, int32_t x, int32_t y) {
  // tellAll also changes this frame's own record, so the switch below already sees the new state.
  if (t->state == TRACK_PRESSED) tellAll(w, TRACK_SET_STATE, TRACK_MOVE_START);
  switch (t->state) {
    case TRACK_MOVE_START:
      // The first move of a drag. The frames are hidden and the tracked windows repainted at once,
      // before the first XOR drawing; a later repaint would wipe parts of the rectangle, and the
      // next drawing would then leave marks instead of erasing it.
      tellAll(w, TRACK_SHOW, SW_HIDE);
      tellAll(w, TRACK_REPAINT_TRACKED);
      tellAll(w, TRACK_SET_STATE, TRACK_MOVING);
      tellAll(w, TRACK_TAKE_RECT);
      tellAll(w, TRACK_DRAW);
      SetFocus(w);
      return 0;
    case TRACK_SIZE_START: {
      SendMessageA(w, TRACK_SHOW, SW_HIDE, 0);
      SendMessageA(w, TRACK_REPAINT_TRACKED, 0, 0);
      t->state = TRACK_SIZING;
      SendMessageA(w, TRACK_TAKE_RECT, 0, 0);
      SendMessageA(w, TRACK_DRAW, 0, 0);
      SetFocus(w);
      return 0;
    }
    case TRACK_MOVING:
      // Drawing again at the old place erases the rectangles, so this must come before the records
      // change.
      tellAll(w, TRACK_DRAW);
      tellAll(w, TRACK_MOVE_RECT);
      tellAll(w, TRACK_DRAW);
      return 0;
    case TRACK_SIZING:
      drawXor(w, t->rect);
      sizeRect(w, t);
      drawXor(w, t->rect);
      return 0;
    case TRACK_IDLE: idleCursor(w, t, x, y); return 0;
  }
  return 0;
}

LRESULT buttonUp(HWND w, TRACK_T* t) {
  if (t->state == TRACK_MOVING || t->state == TRACK_SIZING) {
    // The rectangle is erased before the owner hears of the end, while the pixels under it are
    // still those it was drawn on.
    if (t->state == TRACK_MOVING) tellAll(w, TRACK_DRAW);
    else drawXor(w, t->rect);
    sendOwner(t, MSG_BAND_DONE, 0);
    // The owner may have destroyed this frame in its handler, and then the record is freed and
    // must not be touched.
    if (!IsWindow(w)) return 0;
    setCursor(CURSOR_ARROW);
  } else if (t->state == TRACK_MOVE_START || t->state == TRACK_PRESSED) {
    // A click without a move deselects the window.
    if (GetCapture() == w) ReleaseCapture();
    // Frees the record through WM_DESTROY, so t is invalid from here on. The remaining frames were
    // put into the move state by the press and have to be made idle again.
    DestroyWindow(w);
    std::vector<HWND> others = frames;
    for (HWND f : others)
      if (IsWindow(f)) SendMessageA(f, TRACK_SET_STATE, TRACK_IDLE, 0);
    return 0;
  } else if (t->state == TRACK_IDLE) {
    return 0;
  }
  // Also reached from TRACK_SIZE_START, where a handle was pressed and released without a move:
  // the frame just becomes idle again.
  tellAll(w, TRACK_SET_STATE, TRACK_IDLE);
  if (GetCapture() == w) ReleaseCapture();
  tellAll(w, TRACK_SHOW, SW_SHOW);
  return 0;
}

// Forgetting a frame twice does no harm, so WM_DESTROY and the destroying functions can each call
// it.
void forget(HWND w) {
  frames.erase(std::remove(frames.begin(), frames.end(), w), frames.end());
  if (frames.empty()) selectionParent = 0;
}

bool mayClear(HWND window) {
  return frames.empty() || GetParent(window) != selectionParent;
}
}  // namespace

// The whole edge counts, not just the drawn square. For a client area 112 wide and 62 high with
// margin 0, the strip is 6: (3, 30) is handle 7, (50, 3) is 5 and (106, 60) is 2.
int32_t trackHitTest(HWND w, int32_t x, int32_t y, int32_t margin) {
  RECT c{};
  GetClientRect(w, &c);
  int32_t strip = margin + TRACK_MARGIN;
  bool top = y < strip, bottom = y >= c.bottom - strip;
  if (x < strip) {
    if (x < 0 || y < 0) return TRACK_HANDLE_MOVE;
    return top ? 6 : bottom ? 0 : 7;
  }
  if (x >= c.right - strip) return top ? 4 : bottom ? 2 : 3;
  return top ? 5 : bottom ? 1 : TRACK_HANDLE_INSIDE;
}

HWND trackCreate(int32_t owner, HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t insideMode, int32_t flags, int32_t minWidth, int32_t minHeight, int32_t clearFirst) {
  // Done before the checks, so a call with a null window still clears the selection, and the limit
  // counts only what is left.
  if (clearFirst) trackDestroyAll();
  if (!window || !IsWindow(window) || frames.size() >= size_t(TRACK_MAX)) return 0;
  HWND parent = GetParent(window);
  // The given position is in the parent's coordinates. A window at (10, 20) of 100 by 50 gets a
  // frame at (4, 14) of 112 by 62.
  HWND frame = CreateWindowExA(WS_EX_TRANSPARENT, "mxtrack", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                               x - TRACK_MARGIN, y - TRACK_MARGIN, width + 2 * TRACK_MARGIN,
                               height + 2 * TRACK_MARGIN, parent, 0, winClassInstance(), nullptr);
  if (!frame) return 0;
  // Above the window it tracks, so that its inside takes the mouse.
  SetWindowPos(frame, HWND(HWND_TOP_VALUE), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  frames.push_back(frame);
  // The second frame ends sizing, so the first has to repaint its handles white. Further frames
  // change nothing in the others.
  if (frames.size() == 2) {
    for (HWND f : frames)
      if (f != frame) InvalidateRect(f, nullptr, TRUE);
  } else if (frames.size() == 1) {
    selectionParent = parent;
  }
  SendMessageA(frame, TRACK_SET_OWNER, WPARAM(owner), LPARAM(uintptr_t(window)));
  SendMessageA(frame, TRACK_SET_FLAGS, WPARAM(flags), 0);
  SendMessageA(frame, TRACK_SET_INSIDE, WPARAM(insideMode), 0);
  SendMessageA(frame, TRACK_SET_MINIMUM, WPARAM(minWidth), LPARAM(minHeight));
  ShowWindow(frame, SW_SHOW);
  return frame;
}

HWND trackSelectEx(int32_t owner, HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                   int32_t insideMode, int32_t flags, int32_t minWidth, int32_t minHeight, int32_t add) {
  bool clear = add && window && mayClear(window);
  return trackCreate(owner, window, x, y, width, height, insideMode, flags, minWidth, minHeight, clear);
}

HWND trackSelect(int32_t owner, HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t insideMode, int32_t flags, int32_t minWidth, int32_t minHeight) {
  // A negative key state means that the key is down.
  bool held = GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_SHIFT) < 0;
  bool clear = !held || (window && mayClear(window));
  return trackCreate(owner, window, x, y, width, height, insideMode, flags, minWidth, minHeight, clear);
}

HWND trackFrameAt(int32_t i) { return i >= 1 && i <= int32_t(frames.size()) ? frames[size_t(i - 1)] : 0; }

HWND trackWindowAt(int32_t i) {
  HWND f = trackFrameAt(i);
  TRACK_T* t = f && IsWindow(f) ? recordOf(f) : nullptr;
  return t ? t->tracked : 0;
}

int32_t trackCount() { return int32_t(frames.size()); }

int32_t trackSingle() { return frames.size() == 1 ? int32_t(uintptr_t(trackWindowAt(1))) : -1; }

int32_t trackGetRect(HWND f, int32_t rect[4]) {
  // Only listed frames are accepted, because window long 0 of another window would be taken for a
  // record's address.
  TRACK_T* t = f && IsWindow(f) && std::find(frames.begin(), frames.end(), f) != frames.end() ? recordOf(f) : nullptr;
  if (!t) return 0;
  // All zeros until the frame's first drag; trackPlace does not change these values.
  rect[0] = t->rect.left;
  rect[1] = t->rect.top;
  rect[2] = t->rect.right;
  rect[3] = t->rect.bottom;
  return 1;
}

void trackPlace(HWND f, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!f || !IsWindow(f)) return;
  ShowWindow(f, SW_HIDE);
  SetWindowPos(f, 0, x - TRACK_MARGIN, y - TRACK_MARGIN, width + 2 * TRACK_MARGIN, height + 2 * TRACK_MARGIN,
               SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(f, SW_SHOW);
}

void trackDestroy(HWND f) {
  if (!f) return;
  if (IsWindow(f)) {
    // Without a tracked window, WM_DESTROY sends the owner nothing.
    if (TRACK_T* t = recordOf(f)) t->tracked = 0;
    ShowWindow(f, SW_HIDE);
    DestroyWindow(f);
  }
  forget(f);
}

void trackDestroyAll() {
  // A copy, since each WM_DESTROY removes its frame from the list. An owner's handler may also
  // destroy frames still to come, hence the IsWindow test.
  std::vector<HWND> all = frames;
  for (HWND f : all) {
    if (!IsWindow(f)) continue;
    ShowWindow(f, SW_HIDE);
    DestroyWindow(f);
  }
  // Each destroyed frame left the list as it went; a frame that an owner
  // made while hearing of another's going stays.
  for (HWND f : all) forget(f);
  // A frame made while others still existed did not set the parent itself, so it is taken from the
  // first one left.
  if (!frames.empty()) selectionParent = GetParent(frames.front());
}

LRESULT winTrackProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  TRACK_T* t = recordOf(w);
  if (message == WM_CREATE) {
    t = static_cast<TRACK_T*>(std::calloc(1, sizeof(TRACK_T)));
    // -1 makes CreateWindowExA fail, and trackCreate then answers 0.
    if (!t) return -1;
    SetWindowLongA(w, 0, LONG(uintptr_t(t)));
    return 0;
  }
  if (!t) return DefWindowProcA(w, message, wParam, lParam);
  // The casts keep the sign: with the mouse captured, positions left of or above the frame are
  // negative.
  int32_t x = int16_t(LOWORD(lParam)), y = int16_t(HIWORD(lParam));
  switch (message) {
    case WM_DESTROY: {
      // The record is detached and the frame unlisted before the owner is told, so calls the owner
      // makes from its handler no longer find this frame. The record itself is freed last because
      // sendOwner reads it.
      SetWindowLongA(w, 0, 0);
      forget(w);
      if (t->tracked) {
        if (GetCapture() == w) ReleaseCapture();
        if (OBJECT_T* tracked = IsWindow(t->tracked) ? ctlSilentObject(t->tracked) : nullptr)
          sendOwner(t, MSG_BAND_GONE, tracked->id);
      }
      std::free(t);
      return 0;
    }
    case TRACK_SET_OWNER: {
      t->owner = int32_t(wParam);
      OBJECT_T* owner = t->owner ? ctlSilentFromId(t->owner) : nullptr;
      t->ownerClass = owner ? owner->classNumber : 0;
      t->tracked = HWND(lParam);
      return 0;
    }
    case TRACK_SET_STATE: t->state = int32_t(wParam); return 0;
    case TRACK_REMEMBER_POINTER: {
      POINT p = pointerInParent(w);
      t->lastX = p.x;
      t->lastY = p.y;
      return 0;
    }
    case TRACK_DRAW: drawXor(w, t->rect); return 0;
    case TRACK_SHOW: ShowWindow(w, int(wParam)); return 0;
    case TRACK_REPAINT_TRACKED:
      if (t->tracked && IsWindow(t->tracked))
        RedrawWindow(t->tracked, nullptr, 0, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
      return 0;
    case TRACK_TAKE_RECT: {
      RECT c{};
      GetClientRect(w, &c);
      // Converts both corners to parent coordinates, then takes the margin off. A frame at (4, 14)
      // of 112 by 62 gives (10, 20, 110, 70).
      MapWindowPoints(w, GetParent(w), reinterpret_cast<POINT*>(&c), 2);
      InflateRect(&c, -TRACK_MARGIN, -TRACK_MARGIN);
      t->rect = c;
      return 0;
    }
    case TRACK_MOVE_RECT: moveRect(w, t); return 0;
    case TRACK_SET_FLAGS: t->flags = int32_t(wParam); InvalidateRect(w, nullptr, TRUE); return 0;
    case TRACK_SET_INSIDE: t->insideMode = int32_t(wParam); return 0;
    case TRACK_SET_MOVE_GRID: t->moveGridX = int32_t(wParam); t->moveGridY = int32_t(lParam); return 0;
    case TRACK_SET_SIZE_GRID: t->sizeGridX = int32_t(wParam); t->sizeGridY = int32_t(lParam); return 0;
    case TRACK_SET_MINIMUM: t->minWidth = int32_t(wParam); t->minHeight = int32_t(lParam); return 0;
    // Starts a move without a button press; the next mouse move hides the frames and begins the
    // drawing.
    case TRACK_START_MOVE:
      if (t->flags & TRACK_NO_MOVE) return 0;
      tellAll(w, TRACK_SET_STATE, TRACK_MOVE_START);
      tellAll(w, TRACK_REMEMBER_POINTER);
      SetCapture(w);
      return 0;
    case WM_PAINT: paintHandles(w, t); return 0;
    case WM_NCHITTEST: {
      if (t->state != TRACK_IDLE) return HTCLIENT;
      POINT p{x, y};
      ScreenToClient(w, &p);
      if (trackHitTest(w, p.x, p.y, 0) != TRACK_HANDLE_INSIDE) return HTCLIENT;
      if (t->insideMode == 1) return HIT_TRANSPARENT;
      // The low bit of the key state flips with each press of the right button, so presses switch
      // between passing the mouse on and keeping it.
      if (t->insideMode == 2) return (GetKeyState(VK_RBUTTON) & 1) ? HIT_TRANSPARENT : HTCLIENT;
      return HTCLIENT;
    }
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) return buttonUp(w, t);
      return 0;
    case WM_LBUTTONDOWN: return buttonDown(w, t, x, y);
    case WM_MOUSEMOVE: return mouseMove(w, t, x, y);
    case WM_LBUTTONUP: return buttonUp(w, t);
    // Swallowing WM_SETCURSOR keeps the default handling from replacing the cursor that idleCursor
    // chose.
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_SETCURSOR: case WM_COMMAND: return 0;
  }
  return DefWindowProcA(w, message, wParam, lParam);
}
