// The tab control: one row of tabs over a display area; the row scrolls
// with two arrows when it is wider than the control.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/user/controls/ctlpriv.h"

namespace {
// Keeps the state of each tab window in the map tabctls, keyed by its handle, and answers the
// window's messages from it. Geometry is not stored: rowHeight, tabWidth and layout work it out
// again for painting, hit tests, scrolling and tooltips, so a changed text, font or image list
// needs only a repaint. A click or key goes through select, which asks the parent, changes cur,
// scrolls the tab into view and then tells the parent; TCM_SETCURSEL skips the asking and telling.
// WM_CREATE sets the state up and WM_NCDESTROY drops it.
constexpr int ARROW = 16;      // width of each scroll arrow
constexpr int PAD_X = 6;       // text inset either side of a tab
constexpr int EDGE = 2;        // the frame around the display area
// The most bytes takeItem reads from a caller's string, so one without a terminator cannot be
// scanned without end.
constexpr int MAX_TEXT = 65536;

struct TAB_T {
  std::string text;
  // Index into the control's image list; a negative value means the tab has no image and gets no
  // room for one.
  int image = -1;
  LPARAM lParam = 0;
};
struct TABCTL_T {
  std::vector<TAB_T> tabs;
  // Index of the selected tab, or -1 for none. Inserting and deleting tabs shift it so that it
  // stays with the same tab.
  int cur = -1;
  int first = 0;   // the first tab shown when the row scrolls
  HIMAGELIST images = nullptr;
  // Either made in WM_CREATE for TCS_TOOLTIPS or handed in with TCM_SETTOOLTIPS; 0 turns the
  // relaying off.
  HWND tips = 0;
  HFONT font = 0;
};
// Looking up with [] creates a default entry for an unknown handle, so a lookup does not fail but
// can add to the map.
std::map<HWND, TABCTL_T> tabctls;

// The taller of the font's line and the image, plus 6 pixels: a 13-pixel font with 16-pixel images
// gives 22. Every tab gets this height, with or without an image of its own.
int rowHeight(HWND h) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, ctlFont(tabctls[h].font));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  // The old font goes back before the DC is released, since the DC must not be given up with the
  // control's font still selected.
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  int ih = 0;
  if (tabctls[h].images) {
    int cx = 0;
    ImageList_GetIconSize(tabctls[h].images, &cx, &ih);
  }
  return std::max(int(tm.tmHeight), ih) + 6;
}

// Text width plus the inset on both sides, plus the image and a 3-pixel gap: text 40 wide with a
// 16-pixel image gives 40 + 12 + 16 + 3 = 71. The image condition and the gap must stay the same
// as in paint, or the text no longer fits its tab.
int tabWidth(HWND h, const TABCTL_T& s, const TAB_T& t) {
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, ctlFont(s.font));
  SIZE ext{};
  GetTextExtentPoint32A(dc, t.text.c_str(), int(t.text.size()), &ext);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  int w = int(ext.cx) + 2 * PAD_X;
  if (s.images && t.image >= 0) {
    int cx = 0, cy = 0;
    ImageList_GetIconSize(s.images, &cx, &cy);
    w += cx + 3;
  }
  return w;
}

// Adds up all the tabs from index 0, not from s.first, so the arrows do not vanish once the row
// has been scrolled far enough for the rest to fit.
bool needsArrows(HWND h, const TABCTL_T& s) {
  RECT c{};
  GetClientRect(h, &c);
  int total = EDGE;
  for (const TAB_T& t : s.tabs) total += tabWidth(h, s, t);
  return total > c.right;
}

// Rectangles of every tab in the row (tabs scrolled off to the left are
// empty), the row starting after the first shown.
std::vector<RECT> layout(HWND h, const TABCTL_T& s) {
  std::vector<RECT> out(s.tabs.size(), RECT{0, 0, 0, 0});
  int height = rowHeight(h);
  int x = EDGE;
  // With first = 1 and widths 50, 60 and 70, tab 0 stays empty, tab 1 spans 2 to 62 and tab 2
  // spans 62 to 132. Rectangles may run past the right edge; callers cut them off at their own
  // limit.
  for (size_t i = size_t(std::max(0, s.first)); i < s.tabs.size(); i++) {
    int w = tabWidth(h, s, s.tabs[i]);
    out[i] = RECT{x, EDGE, x + w, EDGE + height};
    x += w;
  }
  return out;
}

// Sends synchronously, so the record may live on the stack. Without a parent the answer is 0,
// which select takes as permission.
LRESULT notify(HWND h, UINT code) {
  HWND parent = GetParent(h);
  if (!parent) return 0;
  NMHDR nm{h, UINT(GetDlgCtrlID(h)), code};
  return SendMessageA(parent, WM_NOTIFY, WPARAM(GetDlgCtrlID(h)), LPARAM(reinterpret_cast<uintptr_t>(&nm)));
}

// Scrolls the row so the tab `index` is shown whole before the arrows.
void bringIntoView(HWND h, TABCTL_T& s, int index) {
  if (index < 0 || index >= int(s.tabs.size())) return;
  // A tab left of the first one shown becomes the first itself.
  if (index < s.first) s.first = index;
  if (!needsArrows(h, s)) return;
  // Each pass drops one tab from the left and lays the row out again. In a control 100 wide the
  // limit is 68; with tabs 40 wide, index 2 ends at 122, then 82, then 42, so first becomes 2. A
  // tab wider than the room stops the loop by becoming the first.
  RECT c{};
  GetClientRect(h, &c);
  while (s.first < index && layout(h, s)[size_t(index)].right > c.right - 2 * ARROW) s.first++;
}

// A selection change the user makes: asked first, told after.
void select(HWND h, int index) {
  TABCTL_T& s = tabctls[h];
  // Choosing the current tab again sends nothing, which also makes the arrow keys quiet at either
  // end of the row.
  if (index < 0 || index >= int(s.tabs.size()) || index == s.cur) return;
  if (notify(h, TCN_SELCHANGING)) return;
  // The parent's handler may have added or removed tabs while it was asked, so the state is looked
  // up and the index checked again before it is used.
  TABCTL_T& t = tabctls[h];
  if (index >= int(t.tabs.size())) return;
  t.cur = index;
  bringIntoView(h, t, index);
  InvalidateRect(h, nullptr, TRUE);
  // Sent last, so a parent that answers with TCM_GETCURSEL already reads the new index.
  notify(h, TCN_SELCHANGE);
}

// Returns the tab's index or -1 and sets the flags to match. Tabs scrolled off to the left have
// left equal to right and so cannot match.
int hitTest(HWND h, TCHITTESTINFO* ht) {
  TABCTL_T& s = tabctls[h];
  std::vector<RECT> rs = layout(h, s);
  RECT c{};
  GetClientRect(h, &c);
  // The last 32 pixels belong to the arrows when they show, so the part of a tab lying there does
  // not count as a hit.
  int limit = needsArrows(h, s) ? c.right - 2 * ARROW : c.right;
  for (size_t i = 0; i < rs.size(); i++) {
    const RECT& r = rs[i];
    if (ht->pt.x >= r.left && ht->pt.x < r.right && ht->pt.x < limit && ht->pt.y >= r.top && ht->pt.y < r.bottom) {
      ht->flags = TCHT_ONITEM;
      return int(i);
    }
  }
  ht->flags = TCHT_NOWHERE;
  return -1;
}

void paint(HWND h) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  TABCTL_T& s = tabctls[h];
  RECT c{};
  GetClientRect(h, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  int height = rowHeight(h);
  // The frame begins where the row ends; it is drawn before the tabs so that they can overlap its
  // top edge.
  RECT area{0, EDGE + height, c.right, c.bottom};
  DrawEdge(dc, &area, EDGE_RAISED, BF_RECT);
  HGDIOBJ oldFont = SelectObject(dc, ctlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  bool arrows = needsArrows(h, s);
  int limit = arrows ? c.right - 2 * ARROW : c.right;
  std::vector<RECT> rs = layout(h, s);
  for (size_t i = 0; i < rs.size(); i++) {
    RECT r = rs[i];
    // Skips tabs scrolled off to the left and those that begin under the arrows or past the right
    // edge.
    if (r.right <= r.left || r.left >= limit) continue;
    // The selected tab is drawn with a negative inset of EDGE, while the others reach one pixel
    // down over the frame.
    if (int(i) == s.cur) ctlInset(&r, -EDGE);
    else r.bottom += 1;
    RECT e = r;
    // There is no bottom edge, so a tab stays open towards the display area.
    DrawEdge(dc, &e, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT);
    RECT inner{r.left + PAD_X, r.top + 2, r.right - PAD_X, r.bottom};
    if (s.images && s.tabs[i].image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s.images, &cx, &cy);
      ImageList_Draw(s.images, s.tabs[i].image, dc, inner.left, inner.top + (inner.bottom - inner.top - cy) / 2,
                     ILD_TRANSPARENT);
      inner.left += cx + 3;
    }
    DrawTextA(dc, s.tabs[i].text.c_str(), int(s.tabs[i].text.size()), &inner,
              DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  // Drawn after the tabs, because a tab that starts before the limit may run on under the arrows.
  if (arrows) {
    RECT l{c.right - 2 * ARROW, EDGE, c.right - ARROW, EDGE + ARROW};
    RECT r{c.right - ARROW, EDGE, c.right, EDGE + ARROW};
    DrawFrameControl(dc, &l, DFC_SCROLL, DFCS_SCROLLLEFT | (s.first <= 0 ? DFCS_INACTIVE : 0u));
    DrawFrameControl(dc, &r, DFC_SCROLL,
                     DFCS_SCROLLRIGHT | (s.first >= int(s.tabs.size()) - 1 ? DFCS_INACTIVE : 0u));
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

// Keeps one tool a tab in the tips, and passes them the mouse and keys.
void relayToTips(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  TABCTL_T& s = tabctls[h];
  if (!s.tips) return;
  std::vector<RECT> rs = layout(h, s);
  // The tools are removed and added again for each relayed message, because scrolling, new texts
  // or a new font may have moved the tabs since the last one. A tool's id is its tab's index.
  int have = int(SendMessageA(s.tips, TTM_GETTOOLCOUNT, 0, 0));
  for (int i = 0; i < have; i++) {
    TOOLINFOA ti{sizeof ti, 0, h, UINT(i), {}, 0, nullptr, 0};
    SendMessageA(s.tips, TTM_DELTOOLA, 0, LPARAM(reinterpret_cast<uintptr_t>(&ti)));
  }
  for (size_t i = 0; i < rs.size(); i++) {
    // The text is left to a callback: the tips ask this window with WM_NOTIFY, and ccTabProc hands
    // the question to the parent.
    TOOLINFOA ti{sizeof ti, 0, h, UINT(i), rs[i], 0, LPSTR_TEXTCALLBACKA, 0};
    SendMessageA(s.tips, TTM_ADDTOOLA, 0, LPARAM(reinterpret_cast<uintptr_t>(&ti)));
  }
  // Relayed only after the tools are renewed, so the tips compare the mouse with the current
  // rectangles.
  MSG msg{h, m, wp, lp, 0, {}};
  SendMessageA(s.tips, TTM_RELAYEVENT, 0, LPARAM(reinterpret_cast<uintptr_t>(&msg)));
}

// Copies only the fields the mask names, so TCM_SETITEMA leaves the others as they were and a new
// tab keeps its defaults. The text is copied, and a null pointer gives an empty one.
void takeItem(TAB_T* t, const TCITEMA& in) {
  if (in.mask & TCIF_TEXT) t->text = in.pszText ? std::string(in.pszText, strnlen(in.pszText, MAX_TEXT)) : "";
  if (in.mask & TCIF_IMAGE) t->image = in.iImage;
  if (in.mask & TCIF_PARAM) t->lParam = in.lParam;
}
}  // namespace

LRESULT ccTabProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE:
      // Assigns a fresh state, so nothing is left over if the handle was in the map before.
      tabctls[h] = TABCTL_T{};
      if (GetWindowLongA(h, GWL_STYLE) & TCS_TOOLTIPS)
        tabctls[h].tips = CreateWindowExA(0, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, h, 0, 0, nullptr);
      return 0;
    case WM_NCDESTROY: {
      // The handle is read before the erase takes it away. Tips are destroyed only if they still
      // exist and belong to this window; tips shared from another owner are left alone.
      HWND tips = tabctls[h].tips;
      tabctls.erase(h);
      if (tips && IsWindow(tips) && GetParent(tips) == h) DestroyWindow(tips);
      break;
    }
    case WM_NOTIFY: {
      // The tips' questions about the tabs go to the parent, tagged with the tab.
      auto* nm = reinterpret_cast<NMHDR*>(lp);
      HWND parent = GetParent(h);
      if (nm && parent && nm->hwndFrom == tabctls[h].tips) return SendMessageA(parent, WM_NOTIFY, wp, lp);
      return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      relayToTips(h, m, wp, lp);
      // A move ends here, while a button release also goes on to the default handling.
      if (m != WM_LBUTTONUP) return 0;
      break;
    case WM_SETFONT:
      tabctls[h].font = HFONT(wp);
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return LRESULT(tabctls[h].font);
    case WM_PAINT:
      paint(h);
      return 0;
    case TCM_GETITEMCOUNT:
      return LRESULT(tabctls[h].tabs.size());
    case TCM_INSERTITEMA: {
      TABCTL_T& s = tabctls[h];
      const auto* in = reinterpret_cast<const TCITEMA*>(lp);
      if (!in || int(wp) < 0) return -1;
      // An index past the end appends: 10 in a row of three tabs becomes 3, and that is the index
      // returned.
      int index = std::min(int(wp), int(s.tabs.size()));
      TAB_T t;
      takeItem(&t, *in);
      s.tabs.insert(s.tabs.begin() + index, t);
      // The first tab inserted becomes the selected one without a notification. Otherwise, with
      // cur = 2, inserting at 1 or 2 moves cur to 3.
      if (s.cur < 0) s.cur = 0;
      else if (index <= s.cur) s.cur++;
      InvalidateRect(h, nullptr, TRUE);
      return index;
    }
    case TCM_DELETEITEM: {
      TABCTL_T& s = tabctls[h];
      int index = int(wp);
      if (index < 0 || index >= int(s.tabs.size())) return FALSE;
      s.tabs.erase(s.tabs.begin() + index);
      // With cur = 3, deleting tab 1 makes cur 2; deleting tab 3 itself leaves nothing selected,
      // and no neighbour takes its place.
      if (index < s.cur) s.cur--;
      else if (index == s.cur) s.cur = -1;
      // Keeps first on an existing tab, or at 0 when the row is empty.
      s.first = std::min(s.first, std::max(0, int(s.tabs.size()) - 1));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_DELETEALLITEMS: {
      TABCTL_T& s = tabctls[h];
      s.tabs.clear();
      s.cur = -1;
      s.first = 0;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_GETITEMA: {
      TABCTL_T& s = tabctls[h];
      auto* out = reinterpret_cast<TCITEMA*>(lp);
      if (!out || int(wp) < 0 || int(wp) >= int(s.tabs.size())) return FALSE;
      const TAB_T& t = s.tabs[wp];
      if ((out->mask & TCIF_TEXT) && out->pszText && out->cchTextMax > 0) {
        // Leaves room for the terminator: eight characters into a buffer of 5 copy 4 and end with
        // a zero.
        size_t n = std::min(t.text.size(), size_t(out->cchTextMax - 1));
        memcpy(out->pszText, t.text.data(), n);
        out->pszText[n] = 0;
      }
      if (out->mask & TCIF_IMAGE) out->iImage = t.image;
      if (out->mask & TCIF_PARAM) out->lParam = t.lParam;
      return TRUE;
    }
    case TCM_SETITEMA: {
      TABCTL_T& s = tabctls[h];
      const auto* in = reinterpret_cast<const TCITEMA*>(lp);
      if (!in || int(wp) < 0 || int(wp) >= int(s.tabs.size())) return FALSE;
      takeItem(&s.tabs[wp], *in);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TCM_GETCURSEL:
      return tabctls[h].cur;
    case TCM_SETCURSEL: {
      // A program's choice: no notifications.
      TABCTL_T& s = tabctls[h];
      int index = int(wp);
      if (index < 0 || index >= int(s.tabs.size())) return -1;
      int old = s.cur;
      s.cur = index;
      bringIntoView(h, s, index);
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TCM_GETITEMRECT: {
      TABCTL_T& s = tabctls[h];
      auto* r = reinterpret_cast<RECT*>(lp);
      // A tab scrolled off to the left succeeds too, with an empty rectangle.
      if (!r || int(wp) < 0 || int(wp) >= int(s.tabs.size())) return FALSE;
      *r = layout(h, s)[wp];
      return TRUE;
    }
    case TCM_HITTEST: {
      auto* ht = reinterpret_cast<TCHITTESTINFO*>(lp);
      if (!ht) return -1;
      return hitTest(h, ht);
    }
    case TCM_SETIMAGELIST: {
      // The former list goes back to the caller; the control destroys neither list.
      HIMAGELIST old = tabctls[h].images;
      tabctls[h].images = reinterpret_cast<HIMAGELIST>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return LRESULT(reinterpret_cast<uintptr_t>(old));
    }
    case TCM_GETIMAGELIST:
      return LRESULT(reinterpret_cast<uintptr_t>(tabctls[h].images));
    case TCM_GETTOOLTIPS:
      return LRESULT(tabctls[h].tips);
    case TCM_SETTOOLTIPS:
      tabctls[h].tips = HWND(wp);
      return 0;
    case TCM_ADJUSTRECT: {
      // TRUE: the window rectangle for a display area; FALSE: the reverse.
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return 0;
      int top = EDGE + rowHeight(h) + EDGE;
      // With a row 20 high, FALSE turns 0, 0, 200, 100 into 4, 26, 196, 96, and TRUE turns that
      // back.
      int d = wp ? -1 : 1;
      r->left += d * 2 * EDGE;
      r->right -= d * 2 * EDGE;
      r->top += d * (top + EDGE);
      r->bottom -= d * 2 * EDGE;
      return 0;
    }
    case WM_LBUTTONDOWN: {
      relayToTips(h, m, wp, lp);
      // The casts to short keep the sign, so coordinates left of or above the window stay
      // negative.
      int x = short(LOWORD(lp)), y = short(HIWORD(lp));
      TABCTL_T& s = tabctls[h];
      RECT c{};
      GetClientRect(h, &c);
      // In a control 200 wide, x from 168 to 183 is the left arrow and from 184 on the right one.
      // A click scrolls by one tab and leaves the selection alone.
      if (needsArrows(h, s) && y >= EDGE && y < EDGE + ARROW && x >= c.right - 2 * ARROW) {
        if (x < c.right - ARROW) s.first = std::max(0, s.first - 1);
        else s.first = std::min(int(s.tabs.size()) - 1, s.first + 1);
        InvalidateRect(h, nullptr, TRUE);
        return 0;
      }
      TCHITTESTINFO ht{{x, y}, 0};
      int i = hitTest(h, &ht);
      if (i >= 0) {
        SetFocus(h);
        select(h, i);
      }
      return 0;
    }
    case WM_GETDLGCODE:
      // Asks the dialog manager to leave the arrow keys to the control, which WM_KEYDOWN needs in
      // a dialog.
      return DLGC_WANTARROWS;
    case WM_KEYDOWN: {
      relayToTips(h, m, wp, lp);
      TABCTL_T& s = tabctls[h];
      int n = int(s.tabs.size());
      if (!n) break;
      // With nothing selected the keys count from tab 0, so Left selects tab 0 and Right selects
      // tab 1 if there is one.
      int cur = s.cur < 0 ? 0 : s.cur;
      // Left and Right stop at the ends, while Ctrl+Tab wraps: of three tabs, forward from 2 gives
      // 0, and with Shift back from 0 gives 2.
      if (wp == VK_LEFT) select(h, std::max(0, cur - 1));
      else if (wp == VK_RIGHT) select(h, std::min(n - 1, cur + 1));
      else if (wp == VK_TAB && GetKeyState(VK_CONTROL) < 0)
        select(h, GetKeyState(VK_SHIFT) < 0 ? (cur + n - 1) % n : (cur + 1) % n);
      else break;
      return 0;
    }
  }
  return DefWindowProcA(h, m, wp, lp);
}
