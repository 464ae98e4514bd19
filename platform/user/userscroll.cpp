// Scroll bar state: a window's two bars and a scroll bar control's own, with
// the calls that set and read it. Drawing and the mouse are the control
// layer's; this file keeps the numbers consistent and asks for repainting.
#include <algorithm>

#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Keeps range, page, position, drag position and disabled arrows for a window's bars and for a
// scroll bar control. The setters funnel into SetScrollInfo, which changes the stored state under
// the user state lock, clamps it, and only after releasing the lock shows, hides or repaints the
// bar. The getters go through GetScrollInfo and so see clamped values. The lock is not recursive,
// so the helpers that repaint or change styles must be called without it.
DWORD barStyle(int bar) { return bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL; }

// Brings page and position into the range.
void clampBar(SCROLL_T& b) {
  // The sums are 64-bit because max - min + 1 can exceed an int. With 0..99 and page 10 the last
  // position is 99 - 9 = 90, so 95 becomes 90; page 0 allows 99, and a page filling the range
  // leaves only min.
  if (b.max < b.min) b.max = b.min;
  int64_t span = int64_t(b.max) - b.min + 1;
  if (int64_t(b.page) > span) b.page = UINT(span);
  int64_t top = int64_t(b.max) - std::max<int64_t>(int64_t(b.page) - 1, 0);
  b.pos = int(std::clamp<int64_t>(b.pos, b.min, std::max<int64_t>(top, b.min)));
  b.trackPos = int(std::clamp<int64_t>(b.trackPos, b.min, std::max<int64_t>(top, b.min)));
}

// Whether the bar has anything to scroll.
bool needed(const SCROLL_T& b) { return b.max > b.min && (b.page == 0 || int64_t(b.page) <= int64_t(b.max) - b.min); }

// For SB_CTL the handle is the control itself, so its client area is repainted; a window's own
// bars belong to its frame.
void redrawBar(HWND h, int bar) {
  if (bar == SB_CTL) {
    InvalidateRect(h, nullptr, TRUE);
    return;
  }
  platUserFrameChanged(h);
  const USER_DRAW_HOOKS_T* draw = platUserDrawHooks();
  if (draw && draw->frameNow) draw->frameNow(h);
}

// Shows or hides a window's bar by its style bit, recomputing the client area.
void showBar(HWND h, int bar, bool show) {
  DWORD bit = barStyle(bar);
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWnd(h);
    // A bar already in the wanted state ends here, so the frame is not recomputed for nothing.
    if (!w || ((w->style & bit) != 0) == show) return;
    if (show) w->style |= bit;
    else w->style &= ~bit;
  }
  // Runs after the lock is released, since a frame change can call window procedures, and those
  // take the same lock.
  SetWindowPos(h, 0, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

bool validBar(int bar) { return bar == SB_HORZ || bar == SB_VERT || bar == SB_CTL; }
}  // namespace

int SetScrollInfo(HWND h, int bar, const SCROLLINFO* si, BOOL redraw) {
  // The size four bytes short is the structure without nTrackPos, which is not read here.
  if (!si || !validBar(bar) || (si->cbSize != sizeof(SCROLLINFO) && si->cbSize != sizeof(SCROLLINFO) - 4)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int pos;
  bool show = false, hide = false, changed = false;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWndOrError(h);
    if (!w) return 0;
    SCROLL_T& b = w->scroll[bar];
    SCROLL_T before = b;
    if (si->fMask & SIF_RANGE) {
      b.min = si->nMin;
      b.max = std::max(si->nMin, si->nMax);
    }
    if (si->fMask & SIF_PAGE) b.page = si->nPage;
    if (si->fMask & SIF_POS) b.pos = si->nPos;
    // Clamping waits until the fields are stored, so a position given along with a new range is
    // judged against the new range.
    clampBar(b);
    // A call that sets only the position neither shows, hides, greys nor enables the bar.
    if (si->fMask & (SIF_RANGE | SIF_PAGE)) {
      b.disableNoScroll = (si->fMask & SIF_DISABLENOSCROLL) != 0;
      if (needed(b)) {
        // autoDisabled marks greying done below for want of a range. Without SIF_DISABLENOSCROLL
        // only that greying is undone, and arrows disabled through EnableScrollBar stay so.
        if (b.disableNoScroll || b.autoDisabled) b.disabled = ESB_ENABLE_BOTH;   // greyed for want of a range
        b.autoDisabled = false;
        show = bar != SB_CTL && !(w->style & barStyle(bar));
      } else if (b.disableNoScroll) {
        b.disabled = ESB_DISABLE_BOTH;   // kept in sight, greyed
        b.autoDisabled = true;
      } else if (bar != SB_CTL) {
        hide = (w->style & barStyle(bar)) != 0;
      }
    }
    changed = b.min != before.min || b.max != before.max || b.page != before.page || b.pos != before.pos ||
              b.disabled != before.disabled;
    // The clamped position is returned, which may differ from the one asked for.
    pos = b.pos;
  }
  // Showing or hiding happens even when redraw is FALSE, and makes a separate repaint needless.
  if (show || hide) showBar(h, bar, show);
  else if (redraw && changed) redrawBar(h, bar);
  return pos;
}

// Fills only the fields named in fMask and leaves the others as the caller had them.
BOOL GetScrollInfo(HWND h, int bar, SCROLLINFO* si) {
  if (!si || !validBar(bar)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWndOrError(h);
  if (!w) return FALSE;
  const SCROLL_T& b = w->scroll[bar];
  if (si->fMask & SIF_RANGE) {
    si->nMin = b.min;
    si->nMax = b.max;
  }
  if (si->fMask & SIF_PAGE) si->nPage = b.page;
  if (si->fMask & SIF_POS) si->nPos = b.pos;
  if (si->fMask & SIF_TRACKPOS) si->nTrackPos = b.trackPos;
  return TRUE;
}

int SetScrollPos(HWND h, int bar, int pos, BOOL redraw) {
  int old = GetScrollPos(h, bar);
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
  SetScrollInfo(h, bar, &si, redraw);
  return old;
}

// 0 is also the answer on failure; the last error tells it from a real position 0.
int GetScrollPos(HWND h, int bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(h, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND h, int bar, int minPos, int maxPos, BOOL redraw) {
  // Subtracted in 64 bits: -2147483648..0 spans 2147483648 and is refused. A reversed range passes
  // and SetScrollInfo turns it into an empty one at minPos.
  if (int64_t(maxPos) - minPos > 0x7FFFFFFF) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  SCROLLINFO si{sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
  // Checked here because SetScrollInfo returns a position, whose 0 would not tell a failure.
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  SetScrollInfo(h, bar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND h, int bar, int* minPos, int* maxPos) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!minPos || !maxPos || !GetScrollInfo(h, bar, &si)) return FALSE;
  *minPos = si.nMin;
  *maxPos = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND h, int bar, BOOL show) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  switch (bar) {
    case SB_CTL: ShowWindow(h, show ? int(SW_SHOW) : int(SW_HIDE)); return TRUE;
    case SB_HORZ: case SB_VERT: showBar(h, bar, show != 0); return TRUE;
    case SB_BOTH:
      showBar(h, SB_HORZ, show != 0);
      showBar(h, SB_VERT, show != 0);
      return TRUE;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL EnableScrollBar(HWND h, UINT bar, UINT arrows) {
  if (bar > UINT(SB_BOTH) || arrows > ESB_DISABLE_BOTH) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    auto w = userWndOrError(h);
    if (!w) return FALSE;
    for (int b = 0; b < 3; b++) {
      // SB_BOTH means the window's two bars and leaves the control's entry alone.
      if (!(int(bar) == b || (bar == UINT(SB_BOTH) && b != SB_CTL))) continue;
      changed = changed || w->scroll[b].disabled != arrows;
      w->scroll[b].disabled = arrows;
    }
  }
  if (!changed) return FALSE;   // nothing to change answers FALSE
  // Repainting the frame covers both window bars, so SB_VERT stands for either.
  if (bar == UINT(SB_CTL)) redrawBar(h, SB_CTL);
  else redrawBar(h, SB_VERT);
  return TRUE;
}

// For the control layer: the bar's arrows disabled and its thumb position
// while dragging, without a message.
void platUserScrollTrack(HWND h, int bar, int trackPos) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWnd(h);
  if (!w || !validBar(bar)) return;
  w->scroll[bar].trackPos = trackPos;
  // Holds the dragged thumb to the same limits as the position.
  clampBar(w->scroll[bar]);
}

UINT platUserScrollDisabled(HWND h, int bar) {
  std::lock_guard<std::mutex> g(userState().lock);
  auto w = userWnd(h);
  // An unknown window or bar counts as fully disabled.
  return w && validBar(bar) ? w->scroll[bar].disabled : ESB_DISABLE_BOTH;
}
