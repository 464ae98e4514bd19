// The scroll bar: the "scrollbar" control (SBS_HORZ, SBS_VERT) and the bars
// of WS_HSCROLL/WS_VSCROLL windows share the geometry, the drawing and the
// mouse: arrows scroll a line, the track a page, both repeating while held
// on the window's timer; the thumb is dragged (SB_THUMBTRACK as it moves,
// SB_THUMBPOSITION where it is let go); SB_ENDSCROLL ends each press. The
// control reports to its parent (lParam its handle), a window bar to its
// window (lParam 0). The position itself is the receiver's to set.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/user/controls/ctlpriv.h"
#include "platform/user/userinput.h"

namespace {
// Turns a bar's SCROLLINFO into pixel geometry that serves both drawing and hit testing, so what
// is seen and what is pressed agree. A press stores its state in a map keyed by window; moves and
// timer ticks work on copies of it, and the release removes it and sends the closing
// notifications. A control is driven by its own messages under mouse capture, a window bar by a
// message loop that lasts as long as the press. Both take the same path through press, move,
// repeat and release.
constexpr UINT REPEAT_TIMER = 0xFFFF0002u;
constexpr UINT REPEAT_FIRST_MS = 400, REPEAT_NEXT_MS = 50;

// The parts are numbered in the order they lie from the top or left end. Zero means nothing is
// pressed, which the drawing code relies on.
enum PART_T : int { PART_NONE = 0, PART_LESS, PART_PAGELESS, PART_THUMB, PART_PAGEMORE, PART_MORE };

// Where arrows, track and thumb lie along a bar of `len` pixels.
struct GEOM_T {
  // Offsets in pixels from the bar's top or left end, with the end offsets exclusive. A thumbLen
  // of 0 means there is no thumb, and thumbStart then means nothing.
  int arrow, trackStart, trackEnd, thumbStart, thumbLen;
};

// Example: length 200, breadth 16, range 0 to 99, page 10, position 45. The arrows take 16 each
// and leave a track of 168; the thumb is 168 * 10 / 100 = 16 long, and it starts at 16 + 152 * 45
// / 90 = 92.
GEOM_T geometry(int len, int breadth, const SCROLLINFO& si) {
  GEOM_T g{};
  // A bar too short for two square arrows is shared between them: length 20 and breadth 16 give 10
  // each and no track.
  g.arrow = std::min(breadth, len / 2);
  g.trackStart = g.arrow;
  g.trackEnd = len - g.arrow;
  int track = g.trackEnd - g.trackStart;
  // Widened to 64 bits first, since nMax - nMin can overflow an int when the range is very wide.
  int64_t span = int64_t(si.nMax) - si.nMin + 1;
  int64_t room = span - std::max<int64_t>(int64_t(si.nPage), 1);   // positions beyond the first
  if (track < 8 || span <= 0 || (si.nPage && int64_t(si.nPage) >= span)) {
    g.thumbLen = 0;   // nothing to drag
    return g;
  }
  // The thumb is never shorter than 8 pixels, so it can still be grabbed: page 10 of 1000 on a
  // track of 168 would otherwise give 1. Without a page size it is as long as the bar is broad.
  g.thumbLen = si.nPage ? int(std::max<int64_t>(int64_t(track) * si.nPage / span, 8)) : std::min(breadth, track);
  if (g.thumbLen > track) g.thumbLen = track;
  int64_t off = room > 0 ? int64_t(track - g.thumbLen) * (int64_t(si.nPos) - si.nMin) / room : 0;
  // The clamp keeps the thumb on the track when nPos lies beyond the last full page, such as 95
  // where the last is 90.
  g.thumbStart = g.trackStart + int(std::clamp<int64_t>(off, 0, track - g.thumbLen));
  return g;
}

// The position a thumb whose start is at `start` stands for.
int posAt(const GEOM_T& g, const SCROLLINFO& si, int start) {
  int track = g.trackEnd - g.trackStart - g.thumbLen;
  int64_t span = int64_t(si.nMax) - si.nMin + 1;
  int64_t room = span - std::max<int64_t>(int64_t(si.nPage), 1);
  // With no travel for the thumb there is only one position, and the division below would be by
  // zero.
  if (track <= 0 || room <= 0) return si.nMin;
  int64_t off = std::clamp(start - g.trackStart, 0, track);
  // Inverts geometry, with track / 2 added to round to the nearest position. In the example there,
  // a start of 92 gives (76 * 90 + 76) / 152 = 45, and a start of 93 gives 46.
  return int(si.nMin + (off * room + track / 2) / track);
}

// Looks only at the distance along the bar; move checks the other axis itself. Without a thumb the
// track is split at the middle, so both halves still page.
int partAt(const GEOM_T& g, int len, int at) {
  if (at < 0 || at >= len) return PART_NONE;
  if (at < g.arrow) return PART_LESS;
  if (at >= len - g.arrow) return PART_MORE;
  if (g.thumbLen == 0) return at < len / 2 ? PART_PAGELESS : PART_PAGEMORE;
  if (at < g.thumbStart) return PART_PAGELESS;
  if (at >= g.thumbStart + g.thumbLen) return PART_PAGEMORE;
  return PART_THUMB;
}

// The left and right codes have the same values as the up and down ones, so one table serves both
// directions.
UINT codeOf(int part) {
  switch (part) {
    case PART_LESS: return SB_LINEUP;
    case PART_MORE: return SB_LINEDOWN;
    case PART_PAGELESS: return SB_PAGEUP;
    case PART_PAGEMORE: return SB_PAGEDOWN;
  }
  return SB_ENDSCROLL;
}

SCROLLINFO infoOf(HWND h, int bar) {
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
  GetScrollInfo(h, bar, &si);
  return si;
}

// One press being tracked: on a control (captured) or a window bar.
struct TRACK_T {
  // A default TRACK_T names neither window bar, which ctlDrawWindowBars uses when no press is
  // tracked.
  int bar = SB_CTL;
  bool vertical = true;
  // Client coordinates for a control, screen coordinates for a window bar.
  RECT r{};           // the bar, in the coordinates mouse points arrive in
  int part = PART_NONE;
  int grab = 0;       // where in the thumb it was taken
  // The last position reported while dragging, sent again on release. It starts as nPos, so a
  // thumb pressed and let go unmoved reports its old place.
  int thumbPos = 0;
  // False while the pointer is off the pressed part: the part is then drawn unpressed and
  // repeating pauses. Thumb drags leave it true.
  bool inside = true;
  POINT at{};         // where the pointer last was
};
// Guards tracks. It must not be held while a message is sent, because a receiver that causes a
// repaint comes back through pressedOf and this mutex is not recursive.
std::mutex lock;
std::map<HWND, TRACK_T> tracks;

int along(const TRACK_T& t, POINT p) { return t.vertical ? p.y - t.r.top : p.x - t.r.left; }
int lengthOf(const TRACK_T& t) { return t.vertical ? t.r.bottom - t.r.top : t.r.right - t.r.left; }
int breadthOf(const TRACK_T& t) { return t.vertical ? t.r.right - t.r.left : t.r.bottom - t.r.top; }

// The message carries only the low 16 bits of pos, so 70000 arrives as 4464. For the thumb, press
// and move also pass the full value to platUserScrollTrack.
void send(HWND h, const TRACK_T& t, UINT code, int pos) {
  UINT msg = t.vertical ? WM_VSCROLL : WM_HSCROLL;
  WPARAM wp = MAKELONG(WORD(code), WORD(pos));
  if (t.bar == SB_CTL) {
    if (HWND parent = GetParent(h)) SendMessageA(parent, msg, wp, LPARAM(h));
  } else {
    SendMessageA(h, msg, wp, 0);
  }
}

// A control repaints its client area at once. A window bar lies in the frame, so it is redrawn
// through WM_NCPAINT, where 1 stands for the whole frame.
void redraw(HWND h, int bar) {
  if (bar == SB_CTL) {
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
  } else {
    platUserFrameChanged(h);
    SendMessageA(h, WM_NCPAINT, 1, 0);
  }
}

int pressedOf(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  auto it = tracks.find(h);
  return it == tracks.end() || !it->second.inside ? PART_NONE : it->second.part;
}

// A press at `p` begins tracking; false when it hit nothing.
bool press(HWND h, TRACK_T t, POINT p) {
  SCROLLINFO si = infoOf(h, t.bar);
  UINT disabled = platUserScrollDisabled(h, t.bar);
  GEOM_T g = geometry(lengthOf(t), breadthOf(t), si);
  t.part = partAt(g, lengthOf(t), along(t, p));
  t.at = p;
  if (t.part == PART_NONE || disabled == ESB_DISABLE_BOTH) return false;
  // A single disabled arrow refuses the press, while the track, the thumb and the other arrow
  // still work.
  if ((t.part == PART_LESS && (disabled & ESB_DISABLE_LTUP)) || (t.part == PART_MORE && (disabled & ESB_DISABLE_RTDN)))
    return false;
  if (t.part == PART_THUMB) {
    // Keeping the offset within the thumb stops it from jumping to the pointer: a press at 97 on a
    // thumb starting at 92 stores 5, which move subtracts again.
    t.grab = along(t, p) - g.thumbStart;
    t.thumbPos = si.nPos;
    platUserScrollTrack(h, t.bar, si.nPos);
  }
  {
    std::lock_guard<std::mutex> gl(lock);
    // Stored before the first message goes out, so a repaint caused by the receiver already shows
    // the part as pressed.
    tracks[h] = t;
  }
  if (t.part != PART_THUMB) {
    send(h, t, codeOf(t.part), 0);
    // The first scroll has just been sent; the longer first delay keeps a short click from
    // scrolling twice.
    SetTimer(h, REPEAT_TIMER, REPEAT_FIRST_MS, nullptr);
  }
  redraw(h, t.bar);
  return true;
}

void move(HWND h, POINT p) {
  TRACK_T t;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = tracks.find(h);
    if (it == tracks.end()) return;
    t = it->second;
  }
  SCROLLINFO si = infoOf(h, t.bar);
  GEOM_T g = geometry(lengthOf(t), breadthOf(t), si);
  if (t.part == PART_THUMB) {
    int pos = posAt(g, si, along(t, p) - t.grab);
    // Several pixels can stand for one position, so the receiver hears only of real changes.
    if (pos == t.thumbPos) return;
    {
      std::lock_guard<std::mutex> gl(lock);
      tracks[h].thumbPos = pos;
    }
    platUserScrollTrack(h, t.bar, pos);
    send(h, t, SB_THUMBTRACK, pos);
    return;
  }
  {
    std::lock_guard<std::mutex> gl(lock);
    // Kept even when nothing needs redrawing, as repeat tests this point against the thumb's new
    // place.
    tracks[h].at = p;
  }
  bool inside = partAt(g, lengthOf(t), along(t, p)) == t.part &&
                (t.vertical ? p.x >= t.r.left && p.x < t.r.right : p.y >= t.r.top && p.y < t.r.bottom);
  if (inside == t.inside) return;
  {
    std::lock_guard<std::mutex> gl(lock);
    tracks[h].inside = inside;
  }
  redraw(h, t.bar);
}

void repeat(HWND h) {
  TRACK_T t;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = tracks.find(h);
    if (it == tracks.end()) {
      // Stops a timer that outlived its press, for instance when the receiver ended the press
      // before press had set the timer.
      KillTimer(h, REPEAT_TIMER);
      return;
    }
    t = it->second;
  }
  // Setting the same timer id replaces the first delay with the shorter one. This comes before the
  // checks below, so repeating resumes when the pointer returns to the part.
  SetTimer(h, REPEAT_TIMER, REPEAT_NEXT_MS, nullptr);
  if (!t.inside || t.part == PART_THUMB) return;
  // Paging stops once the thumb has come under the pointer.
  if (t.part == PART_PAGELESS || t.part == PART_PAGEMORE) {
    GEOM_T g = geometry(lengthOf(t), breadthOf(t), infoOf(h, t.bar));
    // The geometry is fresh because earlier messages may have moved the thumb. Once it reaches or
    // passes the pointer, the part there differs from the pressed one.
    if (partAt(g, lengthOf(t), along(t, t.at)) != t.part) return;
  }
  send(h, t, codeOf(t.part), 0);
}

void release(HWND h) {
  TRACK_T t;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = tracks.find(h);
    if (it == tracks.end()) return;
    t = it->second;
    // Removed before any message is sent, so a nested or second release finds nothing and
    // SB_ENDSCROLL goes out once per press.
    tracks.erase(it);
  }
  KillTimer(h, REPEAT_TIMER);
  if (t.part == PART_THUMB) send(h, t, SB_THUMBPOSITION, t.thumbPos);
  send(h, t, SB_ENDSCROLL, 0);
  redraw(h, t.bar);
}

bool tracking(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  return tracks.count(h) != 0;
}

// ---- The control ----

bool vertical(HWND h) { return (DWORD(GetWindowLongA(h, GWL_STYLE)) & SBS_VERT) != 0; }

TRACK_T controlTrack(HWND h) {
  TRACK_T t;
  t.bar = SB_CTL;
  t.vertical = vertical(h);
  GetClientRect(h, &t.r);
  return t;
}

void paintControl(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (!dc) return;
  RECT r;
  GetClientRect(h, &r);
  ctlColor(h, WM_CTLCOLORSCROLLBAR, dc);
  // A disabled window is drawn as if both arrows were disabled, which also hides the thumb.
  UINT disabled = IsWindowEnabled(h) ? platUserScrollDisabled(h, SB_CTL) : UINT(ESB_DISABLE_BOTH);
  ctlDrawScrollBar(dc, r, vertical(h), infoOf(h, SB_CTL), disabled, pressedOf(h));
  EndPaint(h, &ps);
}

// Keys of a focused bar scroll as its arrows and ends do.
void key(HWND h, WPARAM vk) {
  TRACK_T t = controlTrack(h);
  UINT code;
  switch (vk) {
    case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
    case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
    case VK_PRIOR: code = SB_PAGEUP; break;
    case VK_NEXT: code = SB_PAGEDOWN; break;
    case VK_HOME: code = SB_TOP; break;
    case VK_END: code = SB_BOTTOM; break;
    default: return;
  }
  // Sends the same pair of messages as a short click but tracks nothing and sets no timer; a held
  // key repeats through further WM_KEYDOWN messages.
  send(h, t, code, 0);
  send(h, t, SB_ENDSCROLL, 0);
}
}  // namespace

void ctlDrawScrollBar(HDC dc, const RECT& r, bool vert, const SCROLLINFO& si, UINT disabled, int pressed) {
  int len = vert ? r.bottom - r.top : r.right - r.left;
  int breadth = vert ? r.right - r.left : r.bottom - r.top;
  if (len <= 0 || breadth <= 0) return;
  GEOM_T g = geometry(len, breadth, si);
  // Maps a stretch along the bar to a rectangle across its full breadth: on a vertical bar at left
  // 100, top 50 and 16 wide, span(16, 184) is {100, 66, 116, 234}.
  auto span = [&](int a, int b) {
    return vert ? RECT{r.left, r.top + a, r.right, r.top + b} : RECT{r.left + a, r.top, r.left + b, r.bottom};
  };
  RECT track = span(g.trackStart, g.trackEnd);
  FillRect(dc, &track, GetSysColorBrush(COLOR_SCROLLBAR));
  // The paged side is shaded only when there is a thumb to bound it.
  if (pressed == PART_PAGELESS && g.thumbLen) {
    RECT p = span(g.trackStart, g.thumbStart);
    FillRect(dc, &p, GetSysColorBrush(COLOR_3DDKSHADOW));
  } else if (pressed == PART_PAGEMORE && g.thumbLen) {
    RECT p = span(g.thumbStart + g.thumbLen, g.trackEnd);
    FillRect(dc, &p, GetSysColorBrush(COLOR_3DDKSHADOW));
  }
  bool off = disabled == ESB_DISABLE_BOTH;
  RECT less = span(0, g.arrow), more = span(len - g.arrow, len);
  UINT lessState = (vert ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | ((off || (disabled & ESB_DISABLE_LTUP)) ? DFCS_INACTIVE : 0u) |
                   (pressed == PART_LESS ? UINT(DFCS_PUSHED) : 0u);
  UINT moreState = (vert ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | ((off || (disabled & ESB_DISABLE_RTDN)) ? DFCS_INACTIVE : 0u) |
                   (pressed == PART_MORE ? UINT(DFCS_PUSHED) : 0u);
  if (g.arrow > 0) {
    DrawFrameControl(dc, &less, DFC_SCROLL, lessState);
    DrawFrameControl(dc, &more, DFC_SCROLL, moreState);
  }
  if (g.thumbLen && !off) {
    RECT thumb = span(g.thumbStart, g.thumbStart + g.thumbLen);
    DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
}

// The bars lie just outside the client rectangle, to its right and below it, so client must be
// given in the coordinates of dc.
void ctlDrawWindowBars(HWND h, HDC dc, const RECT& client) {
  DWORD style = DWORD(GetWindowLongA(h, GWL_STYLE));
  int sb = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  int pressed = pressedOf(h);
  TRACK_T t;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = tracks.find(h);
    if (it != tracks.end()) t = it->second;
  }
  if (style & WS_VSCROLL) {
    RECT r{client.right, client.top, client.right + sb, client.bottom};
    ctlDrawScrollBar(dc, r, true, infoOf(h, SB_VERT), platUserScrollDisabled(h, SB_VERT),
                     t.bar == SB_VERT ? pressed : 0);
  }
  if (style & WS_HSCROLL) {
    RECT r{client.left, client.bottom, client.right, client.bottom + sh};
    ctlDrawScrollBar(dc, r, false, infoOf(h, SB_HORZ), platUserScrollDisabled(h, SB_HORZ),
                     t.bar == SB_HORZ ? pressed : 0);
  }
  // The square where the two bars meet belongs to neither, so it is filled here.
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
    RECT c{client.right, client.bottom, client.right + sb, client.bottom + sh};
    FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  }
}

// A press on a window's bar is tracked in a loop of its own until the button
// comes up, as the window's procedure never sees those mouse messages.
bool ctlWindowScrollBar(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m != WM_NCLBUTTONDOWN || (wp != HTVSCROLL && wp != HTHSCROLL)) return false;
  TRACK_T t;
  t.bar = wp == HTVSCROLL ? SB_VERT : SB_HORZ;
  t.vertical = t.bar == SB_VERT;
  RECT cr;
  GetClientRect(h, &cr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  int sb = GetSystemMetrics(SM_CXVSCROLL), sh = GetSystemMetrics(SM_CYHSCROLL);
  // Built in screen coordinates, because the press in lParam and the msg.pt values read below are
  // screen points.
  t.r = t.vertical ? RECT{o.x + cr.right, o.y, o.x + cr.right + sb, o.y + cr.bottom}
                   : RECT{o.x, o.y + cr.bottom, o.x + cr.right, o.y + cr.bottom + sh};
  POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  // A press that starts no tracking, as on a disabled arrow, still counts as handled.
  if (!press(h, t, p)) return true;
  SetCapture(h);
  MSG msg;
  // Also ends when a dispatched message takes the capture away or ends the press.
  while (tracking(h) && GetCapture() == h) {
    if (!PeekMessageA(&msg, 0, 0, 0, PM_REMOVE)) {
      if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) break;   // let go with nothing left to read
      WaitMessage();
      continue;
    }
    POINT at = msg.pt;
    if (msg.message == WM_MOUSEMOVE || msg.message == WM_NCMOUSEMOVE) move(h, at);
    else if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) break;
    else if (msg.message == WM_TIMER && msg.hwnd == h && msg.wParam == REPEAT_TIMER) repeat(h);
    else if (msg.message == WM_QUIT) {
      // Posts the quit again, since this loop has taken it from the queue and the outer loop still
      // needs to see it.
      PostQuitMessage(int(msg.wParam));
      break;
    } else if (msg.message < WM_KEYFIRST || msg.message > WM_MOUSELAST) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  if (GetCapture() == h) ReleaseCapture();
  // Reached however the loop ended, so the receiver gets its closing messages; does nothing if the
  // press is already gone.
  release(h);
  return true;
}

LRESULT ctlScrollBarProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: {
      SCROLLINFO si{sizeof si, SIF_RANGE | SIF_POS, 0, 0, 0, 0, 0};   // a new control's range is empty
      SetScrollInfo(h, SB_CTL, &si, FALSE);
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(lock);
      tracks.erase(h);
      break;
    }
    case WM_PAINT: paintControl(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    // The second click of a fast pair arrives as a double click and must scroll like any other
    // press.
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
      if (press(h, controlTrack(h), POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) SetCapture(h);
      return 0;
    }
    case WM_MOUSEMOVE: move(h, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}); return 0;
    case WM_LBUTTONUP:
      if (tracking(h)) {
        // The release comes first: ReleaseCapture sends WM_CAPTURECHANGED, which then finds no
        // press to end.
        release(h);
        if (GetCapture() == h) ReleaseCapture();
      }
      return 0;
    case WM_CAPTURECHANGED:
      // Losing the capture to another window ends the press as letting go of the button would.
      if (tracking(h)) release(h);
      return 0;
    case WM_TIMER:
      if (wp == REPEAT_TIMER) {
        repeat(h);
        return 0;
      }
      break;
    case WM_KEYDOWN: key(h, wp); return 0;
    case WM_ENABLE: InvalidateRect(h, nullptr, FALSE); return 0;
    case SBM_SETPOS: return SetScrollPos(h, SB_CTL, int(wp), BOOL(lp));
    case SBM_GETPOS: return GetScrollPos(h, SB_CTL);
    case SBM_SETRANGE: case SBM_SETRANGEREDRAW: {
      int old = GetScrollPos(h, SB_CTL);
      SetScrollRange(h, SB_CTL, int(wp), int(lp), m == SBM_SETRANGEREDRAW);
      return old;
    }
    case SBM_GETRANGE: {
      int lo = 0, hi = 0;
      GetScrollRange(h, SB_CTL, &lo, &hi);
      // Either pointer may be null when the caller wants only one end of the range.
      if (wp) *reinterpret_cast<int*>(uintptr_t(wp)) = lo;
      if (lp) *reinterpret_cast<int*>(uintptr_t(lp)) = hi;
      return 0;
    }
    case SBM_ENABLE_ARROWS: return EnableScrollBar(h, SB_CTL, UINT(wp));
    case SBM_SETSCROLLINFO:
      return SetScrollInfo(h, SB_CTL, reinterpret_cast<const SCROLLINFO*>(uintptr_t(lp)), BOOL(wp));
    case SBM_GETSCROLLINFO: return GetScrollInfo(h, SB_CTL, reinterpret_cast<SCROLLINFO*>(uintptr_t(lp)));
  }
  return DefWindowProcA(h, m, wp, lp);
}
