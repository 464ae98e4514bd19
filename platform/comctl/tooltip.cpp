// Tool tips: a small pop-up that shows a tool's text once the mouse has
// rested on the tool for the initial delay, and goes on leave, click or key.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/user/controls/ctlpriv.h"
#include "platform/user/userstyle.h"

namespace {
// Keeps a list of tools and the tool under the mouse for each tip window, and turns relayed mouse
// and key messages into showing and hiding it. Messages reach relay through TTM_RELAYEVENT, which
// toolWindowProc also sends for windows whose tools carry TTF_SUBCLASS. relay finds the tool and
// starts SHOW_TIMER; when that fires, show fetches the text, sizes the window and starts
// POP_TIMER, which ends in hide. The state sits in tips from WM_CREATE to WM_NCDESTROY, while
// subclassed holds what is needed to hand tool windows their own procedure back.
constexpr UINT SHOW_TIMER = 0xFFFF0021u, POP_TIMER = 0xFFFF0022u;
constexpr size_t MAX_TEXT = 65536;
constexpr UINT MOUSELEAVE = 0x02A3;

struct TOOL_T {
  UINT flags = 0;
  HWND hwnd = 0;
  // Holds a window handle instead of a plain number when flags has TTF_IDISHWND; the rect is then
  // ignored in hit tests.
  UINT id = 0;
  RECT rect{};
  bool callback = false;
  std::string text;
  LPARAM lParam = 0;
};
struct TIP_T {
  std::vector<TOOL_T> tools;
  bool active = true;
  UINT initial = 500, autopop = 5000;
  int hot = -1;       // the tool under the mouse
  bool shown = false;
  // Copy of the text taken when the tip is shown or updated, so that painting need not ask the
  // owner again.
  std::string showing;
};
std::map<HWND, TIP_T> tips;

// Windows whose tools ask for TTF_SUBCLASS: their own procedure and the tips
// that see their mouse and key messages before it does.
struct SUBCLASS_T {
  WNDPROC old = nullptr;
  std::vector<HWND> tips;
};
std::map<HWND, SUBCLASS_T> subclassed;

bool relayed(UINT m) {
  return m == WM_MOUSEMOVE || m == WM_LBUTTONDOWN || m == WM_LBUTTONUP || m == WM_RBUTTONDOWN || m == WM_RBUTTONUP ||
         m == WM_MBUTTONDOWN || m == WM_MBUTTONUP || m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == MOUSELEAVE;
}

LRESULT toolWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp);

// False when the window has been subclassed again since: then this procedure
// stays in its chain and passes every message on.
bool restoreProc(HWND w, WNDPROC old) {
  if (!IsWindow(w) || WNDPROC(uintptr_t(GetWindowLongA(w, GWL_WNDPROC))) != &toolWindowProc) return false;
  SetWindowLongA(w, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(old)));
  return true;
}

LRESULT toolWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  auto it = subclassed.find(w);
  if (it == subclassed.end()) return DefWindowProcA(w, m, wp, lp);
  // Copied out before any message is sent: a tip's notifications may lead its owner to remove
  // tools, which can erase this entry.
  WNDPROC old = it->second.old;
  if (relayed(m)) {
    MSG msg{w, m, wp, lp, 0, {}};
    // A copy for the same reason: unsubclass may shrink the stored list while the loop runs.
    std::vector<HWND> to = it->second.tips;
    for (HWND t : to)
      if (IsWindow(t)) SendMessageA(t, TTM_RELAYEVENT, 0, LPARAM(reinterpret_cast<uintptr_t>(&msg)));
  } else if (m == WM_NCDESTROY) {
    restoreProc(w, old);
    // The entry goes even if restoreProc declined, since the window is ending; the local copy of
    // the procedure still receives this last message.
    subclassed.erase(w);
  }
  return CallWindowProcA(old, w, m, wp, lp);
}

HWND toolWindow(const TOOL_T& t) { return (t.flags & TTF_IDISHWND) ? HWND(t.id) : t.hwnd; }

void subclass(HWND tip, const TOOL_T& t) {
  HWND w = toolWindow(t);
  if (!(t.flags & TTF_SUBCLASS) || !IsWindow(w)) return;
  auto it = subclassed.find(w);
  if (it == subclassed.end()) {
    WNDPROC old = WNDPROC(uintptr_t(GetWindowLongA(w, GWL_WNDPROC)));
    // Without a procedure to pass messages on to, the window is left as it is.
    if (!old) return;
    // Recorded before the switch below, so that toolWindowProc finds its entry from its first
    // message on.
    it = subclassed.emplace(w, SUBCLASS_T{old, {}}).first;
    SetWindowLongA(w, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(&toolWindowProc)));
  }
  auto& list = it->second.tips;
  // One entry per tip, however many of its tools share the window; otherwise the tip would get
  // each message several times.
  if (std::find(list.begin(), list.end(), tip) == list.end()) list.push_back(tip);
}

// Lets go of the window of a removed tool once no other subclassing tool of
// the tip lives on it, and gives the window its own procedure back when no
// tip is left.
void unsubclass(HWND tip, const TIP_T& s, const TOOL_T& gone) {
  HWND w = toolWindow(gone);
  if (!(gone.flags & TTF_SUBCLASS)) return;
  // Tools are told apart by address, so the removed tool must still be an element of s.tools when
  // this is called; a copy would match itself and keep the window subclassed.
  for (const TOOL_T& t : s.tools)
    if (&t != &gone && (t.flags & TTF_SUBCLASS) && toolWindow(t) == w) return;
  auto it = subclassed.find(w);
  if (it == subclassed.end()) return;
  auto& list = it->second.tips;
  list.erase(std::remove(list.begin(), list.end(), tip), list.end());
  // If the procedure cannot be taken out of the chain, the entry stays with an empty list:
  // toolWindowProc still needs the old procedure, and a later subclass call reuses the entry
  // instead of installing itself twice.
  if (list.empty() && restoreProc(w, it->second.old)) subclassed.erase(it);
}

bool sameTool(const TOOL_T& t, HWND hwnd, UINT id) { return t.hwnd == hwnd && t.id == id; }

int findTool(const TIP_T& s, const TOOLINFOA* ti) {
  if (!ti) return -1;
  for (size_t i = 0; i < s.tools.size(); i++)
    if (sameTool(s.tools[i], ti->hwnd, ti->uId)) return int(i);
  return -1;
}

void takeText(TOOL_T* t, LPSTR text) {
  // The callback value is a marker and not an address, so it is tested before anything reads
  // through the pointer. Null and resource ids give an empty text, for which show displays
  // nothing.
  t->callback = text == LPSTR_TEXTCALLBACKA;
  t->text = t->callback || !text || IS_INTRESOURCE(text) ? "" : std::string(text, strnlen(text, MAX_TEXT));
}

// The tool under a point of the window `w` (client coordinates).
int toolAt(const TIP_T& s, HWND w, POINT p) {
  // The first match wins, so where rectangles overlap the tool added earlier is chosen. Right and
  // bottom edges are outside: a rect from 10 to 20 takes x = 19 but not x = 20.
  for (size_t i = 0; i < s.tools.size(); i++) {
    const TOOL_T& t = s.tools[i];
    if (t.flags & TTF_IDISHWND) {
      if (HWND(t.id) == w) return int(i);
    } else if (t.hwnd == w && p.x >= t.rect.left && p.x < t.rect.right && p.y >= t.rect.top && p.y < t.rect.bottom) {
      return int(i);
    }
  }
  return -1;
}

LRESULT send(HWND h, const TOOL_T& t, NMHDR* nm) {
  // The tool's owner; a window tool without one asks the window's parent.
  HWND to = t.hwnd;
  if (!to && (t.flags & TTF_IDISHWND)) to = GetParent(HWND(t.id));
  return to ? SendMessageA(to, WM_NOTIFY, WPARAM(nm->idFrom), LPARAM(reinterpret_cast<uintptr_t>(nm))) : 0;
  (void)h;
}

// The tool's text, asked of its owner when it gives it through the callback:
// the ANSI record first, the wide one when the ANSI one brings nothing.
std::string textOf(HWND h, const TOOL_T& t) {
  if (!t.callback) return t.text;
  NMTTDISPINFOA a{};
  a.hdr = NMHDR{h, t.id, TTN_GETDISPINFOA};
  // The owner may fill szText in place or point lpszText at its own buffer; starting at szText
  // makes both work.
  a.lpszText = a.szText;
  a.uFlags = t.flags;
  a.lParam = t.lParam;
  send(h, t, &a.hdr);
  if (a.lpszText && a.lpszText != LPSTR_TEXTCALLBACKA && !IS_INTRESOURCE(a.lpszText) && *a.lpszText) {
    if (a.lpszText == a.szText) return std::string(a.szText, strnlen(a.szText, sizeof a.szText));
    return std::string(a.lpszText, strnlen(a.lpszText, MAX_TEXT));
  }
  NMTTDISPINFOW w{};
  w.hdr = NMHDR{h, t.id, TTN_GETDISPINFOW};
  w.lpszText = w.szText;
  w.uFlags = t.flags;
  w.lParam = t.lParam;
  send(h, t, &w.hdr);
  std::string out;
  const uint16_t* p = w.lpszText == w.szText ? w.szText : w.lpszText;
  // The built-in buffer need not be terminated, so it is read for 80 units at most; a buffer of
  // the owner's is read up to MAX_TEXT.
  size_t limit = p == w.szText ? 80 : MAX_TEXT;
  for (size_t i = 0; p && !IS_INTRESOURCE(reinterpret_cast<LPCSTR>(p)) && i < limit && p[i]; i++)
    out += p[i] < 0x100 ? char(p[i]) : '?';
  return out;
}

void hide(HWND h) {
  TIP_T& s = tips[h];
  // Both timers stop even when nothing is visible, which cancels a tip still waiting for its
  // initial delay.
  KillTimer(h, SHOW_TIMER);
  KillTimer(h, POP_TIMER);
  if (!s.shown) return;
  s.shown = false;
  ShowWindow(h, SW_HIDE);
  // Reads s.hot to tell the owner which tool's tip went, so callers change hot or erase the tool
  // only after hide.
  if (s.hot >= 0 && s.hot < int(s.tools.size())) {
    NMHDR nm{h, s.tools[size_t(s.hot)].id, TTN_POP};
    send(h, s.tools[size_t(s.hot)], &nm);
  }
}

void show(HWND h) {
  TIP_T& s = tips[h];
  // Window timers repeat until killed; this makes the delay fire once per entry into a tool.
  KillTimer(h, SHOW_TIMER);
  if (!s.active || s.hot < 0 || s.hot >= int(s.tools.size())) return;
  // A copy, because the owner is asked for the text and may add or remove tools meanwhile, which
  // would invalidate a reference into the vector.
  TOOL_T t = s.tools[size_t(s.hot)];
  std::string text = textOf(h, t);
  TIP_T& v = tips[h];
  if (text.empty()) return;
  v.showing = text;
  HDC dc = GetDC(h);
  SIZE ext{};
  GetTextExtentPoint32A(dc, text.c_str(), int(text.size()), &ext);
  ReleaseDC(h, dc);
  POINT p{};
  GetCursorPos(&p);
  NMHDR nm{h, t.id, TTN_SHOW};
  v.shown = true;
  // A nonzero answer to TTN_SHOW means the owner has placed the window itself. Otherwise it goes
  // 20 below the cursor, with the margins paint uses: a text of 50 by 13 gives a window of 58 by
  // 17.
  if (!send(h, t, &nm))
    SetWindowPos(h, HWND(HWND_TOPMOST_VALUE), p.x, p.y + 20, int(ext.cx) + 8, int(ext.cy) + 4, SWP_NOACTIVATE);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  InvalidateRect(h, nullptr, TRUE);
  SetTimer(h, POP_TIMER, v.autopop, nullptr);
}

void relay(HWND h, const MSG& msg) {
  TIP_T& s = tips[h];
  switch (msg.message) {
    case WM_MOUSEMOVE: {
      // The casts to short keep coordinates left of or above the window negative: 0xFFFF becomes
      // -1, not 65535.
      POINT p{short(LOWORD(msg.lParam)), short(HIWORD(msg.lParam))};
      int at = toolAt(s, msg.hwnd, p);
      // Moves within one tool do not restart the delay. As a click, a key or the pop timer leaves
      // hot set, the tip also stays away until the mouse has left the tool.
      if (at == s.hot) return;
      hide(h);
      tips[h].hot = at;
      if (at >= 0 && tips[h].active) SetTimer(h, SHOW_TIMER, tips[h].initial, nullptr);
      return;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case MOUSELEAVE:
      hide(h);
      // Forgetting the tool lets the next move onto it count as a new entry.
      if (msg.message == MOUSELEAVE) tips[h].hot = -1;
      return;
  }
}

void paint(HWND h) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  RECT c{};
  GetClientRect(h, &c);
  HBRUSH b = CreateSolidBrush(RGB(255, 255, 225));
  FillRect(dc, &c, b);
  DeleteObject(b);
  FrameRect(dc, &c, HBRUSH(GetStockObject(BLACK_BRUSH)));
  SetBkMode(dc, TRANSPARENT);
  RECT r{c.left + 4, c.top + 2, c.right - 4, c.bottom - 2};
  const std::string& t = tips[h].showing;
  DrawTextA(dc, t.c_str(), int(t.size()), &r, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
  EndPaint(h, &ps);
}
}  // namespace

LRESULT ccToolTipProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE:
      tips[h] = TIP_T{};
      return 0;
    case WM_NCDESTROY: {
      TIP_T& s = tips[h];
      // Removing tools one by one lets unsubclass see the last tool on each window, which is when
      // that window is released.
      while (!s.tools.empty()) {
        unsubclass(h, s, s.tools.back());
        s.tools.pop_back();
      }
      tips.erase(h);
      break;
    }
    case WM_PAINT:
      paint(h);
      return 0;
    case WM_TIMER:
      if (wp == SHOW_TIMER) show(h);
      else if (wp == POP_TIMER) hide(h);
      else break;
      return 0;
    case TTM_ACTIVATE:
      tips[h].active = wp != 0;
      if (!wp) hide(h);
      return 0;
    case TTM_SETDELAYTIME: {
      TIP_T& s = tips[h];
      // The delay is a signed 16-bit value, and a negative one restores the default.
      // TTDT_AUTOMATIC derives the display time from the delay: 300 gives 300 and 3000.
      int ms = short(LOWORD(lp));
      if (wp == TTDT_INITIAL) s.initial = ms < 0 ? 500 : UINT(ms);
      else if (wp == TTDT_AUTOPOP) s.autopop = ms < 0 ? 5000 : UINT(ms);
      else if (wp == TTDT_AUTOMATIC) {
        s.initial = ms < 0 ? 500 : UINT(ms);
        s.autopop = ms < 0 ? 5000 : UINT(ms) * 10;
      }
      return 0;
    }
    case TTM_ADDTOOLA: {
      const auto* ti = reinterpret_cast<const TOOLINFOA*>(lp);
      // A tool with the same window and id as an existing one is refused. The shorter record
      // without lParam is accepted, and lParam is read further down only if the size covers it.
      if (!ti || ti->cbSize < 40 || findTool(tips[h], ti) >= 0) return FALSE;
      TOOL_T t;
      t.flags = ti->uFlags;
      t.hwnd = ti->hwnd;
      t.id = ti->uId;
      t.rect = ti->rect;
      takeText(&t, ti->lpszText);
      if (ti->cbSize >= sizeof(TOOLINFOA)) t.lParam = ti->lParam;
      tips[h].tools.push_back(t);
      subclass(h, t);
      return TRUE;
    }
    case TTM_DELTOOLA: {
      TIP_T& s = tips[h];
      int i = findTool(s, reinterpret_cast<const TOOLINFOA*>(lp));
      if (i < 0) return 0;
      // Hidden while the index still names this tool, so that TTN_POP carries its id.
      if (i == s.hot) hide(h);
      unsubclass(h, s, s.tools[size_t(i)]);
      s.tools.erase(s.tools.begin() + i);
      // Keeps hot on the same tool after the vector closes up: with hot 3, removing tool 1 makes
      // it 2.
      if (s.hot == i) s.hot = -1;
      else if (s.hot > i) s.hot--;
      return 0;
    }
    case TTM_UPDATETIPTEXTA: {
      TIP_T& s = tips[h];
      const auto* ti = reinterpret_cast<const TOOLINFOA*>(lp);
      int i = findTool(s, ti);
      if (i < 0) return 0;
      takeText(&s.tools[size_t(i)], ti->lpszText);
      if (s.shown && i == s.hot) {
        s.showing = textOf(h, s.tools[size_t(i)]);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case TTM_GETTOOLCOUNT:
      return LRESULT(tips[h].tools.size());
    case TTM_RELAYEVENT:
      if (lp) relay(h, *reinterpret_cast<const MSG*>(lp));
      return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}
