// The header control: a row of titled items over the columns of a list or
// grid, with dividers the mouse drags to change an item's width.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/user/controls/ctlpriv.h"

namespace {
// Keeps one HEADER_T per header window and drives it from ccHeaderProc, which answers the item
// messages, paints, and turns mouse input into notifications to the parent. Items are stored by
// index while a separate list gives their order on screen, and positions are worked out from both
// instead of being stored. A press either starts a divider drag or pushes an item, and holds the
// mouse capture until release or until another window takes it. Notifications are sent
// synchronously, so the parent may change the header before they return.
constexpr int DIVIDER_GRIP = 4;   // pixels either side of a divider that take the drag
constexpr int MAX_TEXT = 65536;
constexpr uint32_t IDC_SIZEWE_ID = 32644;   // the west-east sizing arrows

// The image starts at -1 because 0 is a valid index into an image list.
struct ITEM_T {
  int width = 0;
  std::string text;
  int fmt = HDF_LEFT | HDF_STRING;
  LPARAM lParam = 0;
  int image = -1;
  HBITMAP bitmap = 0;
};
// The order list holds each index of items exactly once. Insertion, deletion and placeAt keep the
// two in step, and the painting and hit-test loops index items through it without a check.
struct HEADER_T {
  std::vector<ITEM_T> items;   // by index
  std::vector<int> order;      // indexes left to right
  HIMAGELIST images = nullptr;
  HFONT font = 0;
  // The divider drag: the item, where the press was and the item's width then.
  int tracking = -1, trackX = 0, trackWidth = 0;
  int pressed = -1;   // the item a button press started on
};
// An entry is set up at WM_CREATE and dropped at WM_NCDESTROY. A std::map keeps a reference to one
// entry valid while others come and go, which handlers rely on across notifications. Note that
// headers[h] makes an empty entry for an unknown window, where find does not.
std::map<HWND, HEADER_T> headers;

DWORD style(HWND h) { return DWORD(GetWindowLongA(h, GWL_STYLE)); }

// Items' rectangles by index.
RECT itemRect(HWND h, const HEADER_T& s, int index) {
  RECT c{};
  GetClientRect(h, &c);
  int x = 0;
  // An item's left edge is the sum of the widths before it in display order: with widths 50, 70
  // and 30 and the order 2, 0, 1, item 0 spans x 30 to 80. An index missing from the order gives
  // an empty rectangle.
  for (int i : s.order) {
    if (i == index) return RECT{x, 0, x + s.items[size_t(i)].width, c.bottom};
    x += s.items[size_t(i)].width;
  }
  return RECT{0, 0, 0, 0};
}

void fill(const ITEM_T& it, HDITEMA* out, int order) {
  if (out->mask & HDI_WIDTH) out->cxy = it.width;
  if ((out->mask & HDI_TEXT) && out->pszText && out->cchTextMax > 0) {
    // One place is kept for the terminator, so a cchTextMax of 5 cuts "Column" to "Colu".
    size_t n = std::min(it.text.size(), size_t(out->cchTextMax - 1));
    memcpy(out->pszText, it.text.data(), n);
    out->pszText[n] = 0;
  }
  if (out->mask & HDI_FORMAT) out->fmt = it.fmt;
  if (out->mask & HDI_LPARAM) out->lParam = it.lParam;
  if (out->mask & HDI_IMAGE) out->iImage = it.image;
  if (out->mask & HDI_BITMAP) out->hbm = it.bitmap;
  if (out->mask & HDI_ORDER) out->iOrder = order;
}

// Takes the fields `in` names; a text is read up to its end or MAX_TEXT.
void take(ITEM_T* it, const HDITEMA& in) {
  // A negative width becomes zero, so the running sums of widths cannot step backwards. HDI_ORDER
  // is not handled here; the callers pass it to placeAt.
  if (in.mask & HDI_WIDTH) it->width = std::max(0, in.cxy);
  if (in.mask & HDI_TEXT) {
    if (!in.pszText) it->text.clear();
    else it->text.assign(in.pszText, strnlen(in.pszText, MAX_TEXT));
  }
  if (in.mask & HDI_FORMAT) it->fmt = in.fmt;
  if (in.mask & HDI_LPARAM) it->lParam = in.lParam;
  if (in.mask & HDI_IMAGE) it->image = in.iImage;
  if (in.mask & HDI_BITMAP) it->bitmap = in.hbm;
}

int orderOf(const HEADER_T& s, int index) {
  auto p = std::find(s.order.begin(), s.order.end(), index);
  return p == s.order.end() ? -1 : int(p - s.order.begin());
}

// Moves an index to a display position, or enters a new one. It is taken out first, so the
// position counts among the others: in 0, 1, 2, moving item 0 to position 2 leaves 1, 2 and then
// gives 1, 2, 0. Positions outside the row are clamped to its ends.
void placeAt(HEADER_T& s, int index, int order) {
  s.order.erase(std::remove(s.order.begin(), s.order.end(), index), s.order.end());
  order = std::clamp(order, 0, int(s.order.size()));
  s.order.insert(s.order.begin() + order, index);
}

// Returns the parent's answer, which callers read as a refusal when it is not zero; a header
// without a parent gets 0, so nothing is refused. The record lives on this stack frame and is
// valid for the parent just during the call.
LRESULT notify(HWND h, UINT code, int item, HDITEMA* pitem, int button = 0) {
  HWND parent = GetParent(h);
  if (!parent) return 0;
  NMHEADERA nm{{h, UINT(GetDlgCtrlID(h)), code}, item, button, pitem};
  return SendMessageA(parent, WM_NOTIFY, WPARAM(GetDlgCtrlID(h)), LPARAM(reinterpret_cast<uintptr_t>(&nm)));
}

// Changes an item's width through HDN_ITEMCHANGING (refusable) and HDN_ITEMCHANGED.
void changeWidth(HWND h, int index, int width) {
  HDITEMA hi{};
  hi.mask = HDI_WIDTH;
  hi.cxy = std::max(0, width);
  if (notify(h, HDN_ITEMCHANGINGA, index, &hi)) return;
  // The parent may have destroyed the header or removed the item while asked, so the state is
  // looked up afresh, with find so that a dead window gets no new entry. The width stored is read
  // back from hi, so a value the parent wrote there takes effect.
  auto p = headers.find(h);
  if (p == headers.end() || index >= int(p->second.items.size())) return;
  p->second.items[size_t(index)].width = hi.cxy;
  InvalidateRect(h, nullptr, TRUE);
  notify(h, HDN_ITEMCHANGEDA, index, &hi);
}

void hitTest(HWND h, const HEADER_T& s, HDHITTESTINFO* ht) {
  RECT c{};
  GetClientRect(h, &c);
  ht->flags = 0;
  ht->iItem = -1;
  if (ht->pt.y < 0 || ht->pt.y >= c.bottom) {
    ht->flags = HHT_NOWHERE;
    return;
  }
  if (ht->pt.x < 0) {
    ht->flags = HHT_TOLEFT;
    return;
  }
  // A divider's grip wins over the items on either side; of two grips, the
  // later one (a zero-width item can be widened again).
  int x = 0;
  // The loop runs on after a match, which is how the later grip wins. With widths 50, 0 and 70 the
  // dividers lie at 50, 50 and 120; a press at x 48 matches item 0 and then item 1, so the
  // zero-width item 1 is the one dragged.
  for (int i : s.order) {
    x += s.items[size_t(i)].width;
    if (ht->pt.x >= x - DIVIDER_GRIP && ht->pt.x < x + DIVIDER_GRIP) {
      ht->flags = HHT_ONDIVIDER;
      ht->iItem = i;
    }
  }
  if (ht->flags) return;
  for (int i : s.order) {
    RECT r = itemRect(h, s, i);
    if (ht->pt.x >= r.left && ht->pt.x < r.right) {
      ht->flags = HHT_ONHEADER;
      ht->iItem = i;
      return;
    }
  }
  ht->flags = HHT_NOWHERE;
}

// The coordinates are read as signed 16-bit values, since under capture the mouse can be left of
// or above the window: a low word of 0xFFFB is x -5, not 65531.
HDHITTESTINFO hitAt(HWND h, LPARAM lp) {
  HDHITTESTINFO ht{{short(LOWORD(lp)), short(HIWORD(lp))}, 0, -1};
  hitTest(h, headers[h], &ht);
  return ht;
}

void paint(HWND h) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  HEADER_T& s = headers[h];
  RECT c{};
  GetClientRect(h, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  HGDIOBJ oldFont = SelectObject(dc, ctlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  for (int i : s.order) {
    const ITEM_T& it = s.items[size_t(i)];
    RECT r = itemRect(h, s, i);
    RECT edge = r;
    DrawEdge(dc, &edge, (style(h) & HDS_BUTTONS) && s.pressed == i ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    // This rectangle is what remains for content: the image and then the bitmap each move its left
    // edge past themselves and a 4-pixel gap, and the text gets the rest. A pushed item shifts it
    // all by one pixel, to match its sunken edge.
    RECT inner{r.left + 6, r.top + 2, r.right - 6, r.bottom - 2};
    if (s.pressed == i && (style(h) & HDS_BUTTONS)) OffsetRect(&inner, 1, 1);
    if ((it.fmt & HDF_IMAGE) && s.images && it.image >= 0) {
      int cx = 0, cy = 0;
      ImageList_GetIconSize(s.images, &cx, &cy);
      ImageList_Draw(s.images, it.image, dc, inner.left, inner.top + (inner.bottom - inner.top - cy) / 2,
                     ILD_TRANSPARENT);
      inner.left += cx + 4;
    }
    if ((it.fmt & HDF_BITMAP) && it.bitmap) {
      BITMAP bm{};
      GetObjectA(it.bitmap, sizeof bm, &bm);
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, it.bitmap);
      int w = std::min(int(bm.bmWidth), int(inner.right - inner.left));
      BitBlt(dc, inner.left, inner.top + (inner.bottom - inner.top - bm.bmHeight) / 2, w, bm.bmHeight, mem, 0, 0,
             SRCCOPY);
      // The item's bitmap has to leave the memory DC before that is deleted, as the bitmap is
      // still needed for later paints.
      SelectObject(mem, old);
      DeleteDC(mem);
      inner.left += w + 4;
    }
    if ((it.fmt & HDF_STRING) && inner.right > inner.left) {
      int j = it.fmt & HDF_JUSTIFYMASK;
      UINT align = j == HDF_CENTER ? DT_CENTER : j == HDF_RIGHT ? DT_RIGHT : DT_LEFT;
      DrawTextA(dc, it.text.c_str(), int(it.text.size()), &inner, align | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}
}  // namespace

// Cases that return have settled the message; those that break pass it on to DefWindowProcA as
// well.
LRESULT ccHeaderProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE:
      headers[h] = HEADER_T{};
      return 0;
    case WM_NCDESTROY:
      headers.erase(h);
      break;
    case WM_SETFONT:
      headers[h].font = HFONT(wp);
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT:
      return LRESULT(headers[h].font);
    case WM_PAINT:
      paint(h);
      return 0;
    case HDM_GETITEMCOUNT:
      return LRESULT(headers[h].items.size());
    case HDM_INSERTITEMA: {
      HEADER_T& s = headers[h];
      const auto* in = reinterpret_cast<const HDITEMA*>(lp);
      if (!in || int(wp) < 0) return -1;
      int index = std::min(int(wp), int(s.items.size()));
      ITEM_T it;
      take(&it, *in);
      s.items.insert(s.items.begin() + index, it);
      // Indexes at or after the new item move up by one before it gets its own place: inserting at
      // 1 into the order 1, 0 gives 2, 0 and then, without HDI_ORDER, 2, 0, 1. Doing it after
      // placeAt would renumber the new item too.
      for (int& o : s.order)
        if (o >= index) o++;
      placeAt(s, index, (in->mask & HDI_ORDER) ? in->iOrder : int(s.order.size()));
      InvalidateRect(h, nullptr, TRUE);
      return index;
    }
    case HDM_DELETEITEM: {
      HEADER_T& s = headers[h];
      int index = int(wp);
      if (index < 0 || index >= int(s.items.size())) return FALSE;
      s.items.erase(s.items.begin() + index);
      s.order.erase(std::remove(s.order.begin(), s.order.end(), index), s.order.end());
      // Closes the gap in the numbering: deleting item 0 from the order 2, 0, 1 leaves 2, 1, which
      // becomes 1, 0.
      for (int& o : s.order)
        if (o > index) o--;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case HDM_GETITEMA: {
      HEADER_T& s = headers[h];
      auto* out = reinterpret_cast<HDITEMA*>(lp);
      if (!out || int(wp) < 0 || int(wp) >= int(s.items.size())) return FALSE;
      fill(s.items[wp], out, orderOf(s, int(wp)));
      return TRUE;
    }
    case HDM_SETITEMA: {
      HEADER_T& s = headers[h];
      auto* in = reinterpret_cast<const HDITEMA*>(lp);
      int index = int(wp);
      if (!in || index < 0 || index >= int(s.items.size())) return FALSE;
      // The parent is shown a copy, so what it writes there does not reach the item; take reads
      // the caller's record.
      HDITEMA copy = *in;
      if (notify(h, HDN_ITEMCHANGINGA, index, &copy)) return FALSE;
      // The parent may have removed the item, or the header, while asked.
      if (!IsWindow(h) || index >= int(headers[h].items.size())) return FALSE;
      take(&s.items[size_t(index)], *in);
      if (in->mask & HDI_ORDER) placeAt(s, index, in->iOrder);
      InvalidateRect(h, nullptr, TRUE);
      notify(h, HDN_ITEMCHANGEDA, index, &copy);
      return TRUE;
    }
    case HDM_LAYOUT: {
      auto* l = reinterpret_cast<HDLAYOUT*>(lp);
      if (!l || !l->prc || !l->pwpos) return FALSE;
      HDC dc = GetDC(h);
      HGDIOBJ old = SelectObject(dc, ctlFont(headers[h].font));
      TEXTMETRICA tm{};
      GetTextMetricsA(dc, &tm);
      SelectObject(dc, old);
      ReleaseDC(h, dc);
      // The height follows the font, so a text height of 13 gives a 19-pixel header. The caller's
      // rectangle then starts below it, leaving the room for the list or grid; a hidden header
      // takes nothing from it.
      int height = (style(h) & HDS_HIDDEN) ? 0 : int(tm.tmHeight) + 6;
      RECT& r = *l->prc;
      *l->pwpos = WINDOWPOS{h, 0, r.left, r.top, r.right - r.left, height, SWP_NOZORDER | SWP_NOACTIVATE};
      r.top += height;
      return TRUE;
    }
    case HDM_HITTEST: {
      auto* ht = reinterpret_cast<HDHITTESTINFO*>(lp);
      if (!ht) return -1;
      hitTest(h, headers[h], ht);
      return ht->iItem;
    }
    case HDM_GETITEMRECT: {
      HEADER_T& s = headers[h];
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || int(wp) < 0 || int(wp) >= int(s.items.size())) return FALSE;
      *r = itemRect(h, s, int(wp));
      return TRUE;
    }
    case HDM_SETIMAGELIST: {
      HIMAGELIST old = headers[h].images;
      headers[h].images = reinterpret_cast<HIMAGELIST>(lp);
      InvalidateRect(h, nullptr, TRUE);
      return LRESULT(reinterpret_cast<uintptr_t>(old));
    }
    case HDM_GETIMAGELIST:
      return LRESULT(reinterpret_cast<uintptr_t>(headers[h].images));
    case HDM_ORDERTOINDEX: {
      HEADER_T& s = headers[h];
      if (int(wp) < 0 || int(wp) >= int(s.order.size())) return -1;
      return s.order[wp];
    }
    case WM_SETCURSOR: {
      POINT p{};
      GetCursorPos(&p);
      ScreenToClient(h, &p);
      HDHITTESTINFO ht{p, 0, -1};
      hitTest(h, headers[h], &ht);
      // Returning TRUE keeps the sizing arrows; elsewhere the default handling picks the cursor.
      if (ht.flags & HHT_ONDIVIDER) {
        SetCursor(LoadCursorA(0, MAKEINTRESOURCEA(IDC_SIZEWE_ID)));
        return TRUE;
      }
      break;
    }
    case WM_LBUTTONDOWN: {
      HDHITTESTINFO ht = hitAt(h, lp);
      HEADER_T& s = headers[h];
      if (ht.flags & HHT_ONDIVIDER) {
        HDITEMA hi{};
        hi.mask = HDI_WIDTH;
        hi.cxy = s.items[size_t(ht.iItem)].width;
        if (notify(h, HDN_BEGINTRACKA, ht.iItem, &hi)) return 0;   // the parent refused the drag
        HEADER_T& t = headers[h];
        // The parent may have deleted items while handling HDN_BEGINTRACK, so the index is checked
        // again before the drag is recorded.
        if (ht.iItem >= int(t.items.size())) return 0;
        t.tracking = ht.iItem;
        t.trackX = ht.pt.x;
        t.trackWidth = t.items[size_t(ht.iItem)].width;
        SetCapture(h);
      } else if ((ht.flags & HHT_ONHEADER) && (style(h) & HDS_BUTTONS)) {
        s.pressed = ht.iItem;
        SetCapture(h);
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      HEADER_T& s = headers[h];
      if (s.tracking < 0) break;
      HDITEMA hi{};
      hi.mask = HDI_WIDTH;
      // The width is worked out from where the drag began, not from the last move, so errors do
      // not add up. An 80-pixel item pressed at x 100 is 110 wide at x 130; at x 10 the sum is
      // -10, held to 0.
      hi.cxy = std::max(0, s.trackWidth + short(LOWORD(lp)) - s.trackX);
      int item = s.tracking;
      if (notify(h, HDN_TRACKA, item, &hi)) {
        // The parent ends the drag where it is.
        headers[h].tracking = -1;
        ReleaseCapture();
        return 0;
      }
      // Without HDS_FULLDRAG the item keeps its width until the button is released.
      if (style(h) & HDS_FULLDRAG) changeWidth(h, item, hi.cxy);
      return 0;
    }
    case WM_LBUTTONUP: {
      HEADER_T& s = headers[h];
      if (s.tracking >= 0) {
        int item = s.tracking;
        HDITEMA hi{};
        hi.mask = HDI_WIDTH;
        hi.cxy = std::max(0, s.trackWidth + short(LOWORD(lp)) - s.trackX);
        // The drag is cleared before the capture is released, because ReleaseCapture sends
        // WM_CAPTURECHANGED, whose handler would otherwise take it for a cancelled drag. The item
        // and final width are already held in locals.
        s.tracking = -1;
        ReleaseCapture();
        notify(h, HDN_ENDTRACKA, item, &hi);
        changeWidth(h, item, hi.cxy);
        return 0;
      }
      if (s.pressed >= 0) {
        int item = s.pressed;
        s.pressed = -1;
        ReleaseCapture();
        InvalidateRect(h, nullptr, TRUE);
        // It counts as a click when the release is over the item that was pressed; letting go
        // elsewhere, or on a divider's grip, just lifts the item.
        HDHITTESTINFO ht = hitAt(h, lp);
        if ((ht.flags & HHT_ONHEADER) && ht.iItem == item) notify(h, HDN_ITEMCLICKA, item, nullptr);
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      HDHITTESTINFO ht = hitAt(h, lp);
      if (ht.flags & HHT_ONDIVIDER) notify(h, HDN_DIVIDERDBLCLICKA, ht.iItem, nullptr);
      else if (ht.flags & HHT_ONHEADER) notify(h, HDN_ITEMDBLCLICKA, ht.iItem, nullptr);
      return 0;
    }
    case WM_CAPTURECHANGED: {
      HEADER_T& s = headers[h];
      // Losing the capture to another window abandons the drag or press without HDN_ENDTRACK or a
      // click, and a width already applied by full dragging stays.
      if (HWND(lp) != h && (s.tracking >= 0 || s.pressed >= 0)) {
        s.tracking = -1;
        s.pressed = -1;
        InvalidateRect(h, nullptr, TRUE);
      }
      return 0;
    }
  }
  return DefWindowProcA(h, m, wp, lp);
}
