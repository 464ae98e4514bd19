// Edges and frame controls: DrawEdge and DrawFrameControl in the system
// colours, and the rectangle helpers.
#include <algorithm>

#include "platform/gdi/gdipriv.h"

namespace {
// Fills a strip one pixel high from x0 up to but not including x1. It goes through FillRect with a
// system colour brush, so the pen and brush selected into the DC play no part.
void hline(HDC dc, int x0, int x1, int y, int color) {
  RECT r{x0, y, x1, y + 1};
  FillRect(dc, &r, GetSysColorBrush(color));
}
void vline(HDC dc, int x, int y0, int y1, int color) {
  RECT r{x, y0, x + 1, y1};
  FillRect(dc, &r, GetSysColorBrush(color));
}

// One ring of an edge: the top and left in one colour, the bottom and right in another.
void ring(HDC dc, RECT& r, UINT flags, int topLeft, int bottomRight) {
  // The order settles the corners: bottom and right are drawn last, so they own the top right and
  // bottom left pixels. For {0, 0, 10, 10} the top strip covers (9, 0) and the right strip then
  // paints over it.
  if (flags & BF_TOP) hline(dc, r.left, r.right, r.top, topLeft);
  if (flags & BF_LEFT) vline(dc, r.left, r.top, r.bottom, topLeft);
  if (flags & BF_BOTTOM) hline(dc, r.left, r.right, r.bottom - 1, bottomRight);
  if (flags & BF_RIGHT) vline(dc, r.right - 1, r.top, r.bottom, bottomRight);
  // The box shrinks only after all four strips are drawn, since each needs the full bounds, and
  // only on the flagged sides. The next ring called with the same r then nests inside this one.
  if (flags & BF_TOP) r.top++;
  if (flags & BF_LEFT) r.left++;
  if (flags & BF_BOTTOM) r.bottom--;
  if (flags & BF_RIGHT) r.right--;
}

// Draws a caption button's symbol about the middle of r, reaching s pixels each way. A 16 x 14 box
// gives s = 14 / 4 = 3; tiny boxes still get 2.
void glyphLines(HDC dc, const RECT& r, UINT kind, int color) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int s = std::max<int>(2, std::min<int>(r.right - r.left, r.bottom - r.top) / 4);
  HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(color));
  HGDIOBJ old = SelectObject(dc, pen);
  switch (kind) {
    case DFCS_CAPTIONCLOSE:
      // Each diagonal is drawn twice, one pixel apart, to thicken it. LineTo leaves out its end
      // point, so aiming at cy + s + 1 makes the stroke finish on row cy + s.
      for (int k = 0; k < 2; k++) {
        MoveToEx(dc, cx - s + k, cy - s, nullptr);
        LineTo(dc, cx + s + 1 + k, cy + s + 1);
        MoveToEx(dc, cx + s + k, cy - s, nullptr);
        LineTo(dc, cx - s - 1 + k, cy + s + 1);
      }
      break;
    case DFCS_CAPTIONMIN:
      hline(dc, cx - s, cx + s, cy + s - 1, color);
      hline(dc, cx - s, cx + s, cy + s, color);
      break;
    case DFCS_CAPTIONMAX: {
      RECT b{cx - s, cy - s, cx + s + 1, cy + s + 1};
      FrameRect(dc, &b, GetSysColorBrush(color));
      hline(dc, b.left, b.right, b.top + 1, color);
      break;
    }
    case DFCS_CAPTIONRESTORE: {
      // Two outlines of equal size, the second two pixels up and to the right of the first.
      // Together they span the same square as the maximize symbol.
      RECT b{cx - s, cy - s + 2, cx + s - 1, cy + s + 1};
      FrameRect(dc, &b, GetSysColorBrush(color));
      RECT c{cx - s + 2, cy - s, cx + s + 1, cy + s - 1};
      FrameRect(dc, &c, GetSysColorBrush(color));
      break;
    }
  }
  // The old pen goes back first, because a pen must not be deleted while it is selected into a DC.
  SelectObject(dc, old);
  DeleteObject(pen);
}

// A filled triangle pointing in a direction (0 up, 1 down, 2 left, 3 right).
void arrow(HDC dc, const RECT& r, int dir, int color) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int s = std::max<int>(2, std::min<int>(r.right - r.left, r.bottom - r.top) / 4);
  // Each pass steps one pixel away from the tip and widens the strip by one pixel on both sides.
  // With s = 3 an up arrow has rows 1, 3 and 5 pixels wide, at cy - 1, cy and cy + 1.
  for (int k = 0; k < s; k++) {
    switch (dir) {
      case 0: hline(dc, cx - k, cx + k + 1, cy - s / 2 + k, color); break;
      case 1: hline(dc, cx - k, cx + k + 1, cy + s / 2 - k, color); break;
      case 2: vline(dc, cx - s / 2 + k, cy - k, cy + k + 1, color); break;
      case 3: vline(dc, cx + s / 2 - k, cy - k, cy + k + 1, color); break;
    }
  }
}
}  // namespace

// Draws the outer ring, then the inner one, on a copy of the rectangle that ring() shrinks as it
// goes. EDGE_RAISED with BF_RECT turns {0, 0, 20, 20} into {2, 2, 18, 18}; BF_MIDDLE fills that
// remainder, and the caller sees it only with BF_ADJUST.
BOOL DrawEdge(HDC dc, RECT* rc, UINT edge, UINT flags) {
  if (!rc) return FALSE;
  RECT r = *rc;
  if (flags & (BF_FLAT | BF_MONO)) {
    int c = (flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW;
    if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) ring(dc, r, flags, c, c);
    if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
      int in = (flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE;
      ring(dc, r, flags, in, in);
    }
  } else {
    // If both the raised and sunken bits of a ring are set, raised wins.
    if (edge & BDR_RAISEDOUTER) ring(dc, r, flags, COLOR_3DLIGHT, COLOR_3DDKSHADOW);
    else if (edge & BDR_SUNKENOUTER) ring(dc, r, flags, COLOR_3DSHADOW, COLOR_3DHILIGHT);
    if (edge & BDR_RAISEDINNER) ring(dc, r, flags, COLOR_3DHILIGHT, COLOR_3DSHADOW);
    else if (edge & BDR_SUNKENINNER) ring(dc, r, flags, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
  }
  if ((flags & BF_MIDDLE) && r.right > r.left && r.bottom > r.top) FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (flags & BF_ADJUST) *rc = r;
  return TRUE;
}

// Works on a copy, so the caller's rectangle is never changed, even though BF_ADJUST is passed to
// DrawEdge below. That flag shrinks the local r to the area inside the edge, where the symbol is
// then placed.
BOOL DrawFrameControl(HDC dc, RECT* rc, UINT type, UINT state) {
  if (!rc) return FALSE;
  RECT r = *rc;
  bool pushed = (state & DFCS_PUSHED) != 0, flat = (state & (DFCS_FLAT | DFCS_MONO)) != 0;
  int glyph = (state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT;
  switch (type) {
    case DFC_BUTTON: {
      UINT kind = state & 0x1F;
      if (kind == DFCS_BUTTONPUSH) {
        DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST | (flat ? UINT(BF_FLAT) : 0u));
        return TRUE;
      }
      // Check and radio boxes: a square (or round) box at the left, centred vertically.
      int size = std::min<int>(13, std::min(r.right - r.left, r.bottom - r.top));
      RECT b{r.left, r.top + ((r.bottom - r.top) - size) / 2, 0, 0};
      b.right = b.left + size;
      b.bottom = b.top + size;
      bool checked = (state & DFCS_CHECKED) != 0;
      if ((kind & DFCS_BUTTONRADIO) == DFCS_BUTTONRADIO) {
        HGDIOBJ oldBrush = SelectObject(dc, GetSysColorBrush(pushed ? COLOR_BTNFACE : COLOR_WINDOW));
        HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ oldPen = SelectObject(dc, pen);
        Ellipse(dc, b.left, b.top, b.right, b.bottom);
        if (checked) {
          SelectObject(dc, GetSysColorBrush(glyph));
          // Without the null pen the dot would get the grey outline still selected for the circle.
          SelectObject(dc, GetStockObject(NULL_PEN));
          Ellipse(dc, b.left + 4, b.top + 4, b.right - 3, b.bottom - 3);
        }
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        return TRUE;
      }
      if (flat) FrameRect(dc, &b, GetSysColorBrush(COLOR_BTNSHADOW));
      else DrawEdge(dc, &b, EDGE_SUNKEN, BF_RECT);
      // The interior starts inside the border just drawn: one pixel for the flat frame, two for
      // the sunken edge's two rings. A 13 pixel box at 0 leaves {2, 2, 11, 11}.
      RECT in{b.left + (flat ? 1 : 2), b.top + (flat ? 1 : 2), b.right - (flat ? 1 : 2), b.bottom - (flat ? 1 : 2)};
      FillRect(dc, &in, GetSysColorBrush(pushed || (state & DFCS_INACTIVE) ? COLOR_BTNFACE : COLOR_WINDOW));
      if (checked) {
        // The tick: a short stroke down and a long one up, three pixels thick.
        int x = in.left + 1, y = in.top + (in.bottom - in.top) / 2 - 1;
        // For that interior x = 3 and y = 2 + 9 / 2 - 1 = 5. The short stroke takes columns 3 to
        // 5, ending on rows 7 to 9; the long one takes columns 6 to 9, ending on rows 3 to 5.
        for (int k = 0; k < 3; k++) {
          vline(dc, x + k, y + k, y + k + 3, glyph);
        }
        for (int k = 0; k < 4; k++) vline(dc, x + 3 + k, y + 1 - k, y + 4 - k, glyph);
      }
      return TRUE;
    }
    case DFC_CAPTION:
      DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST | (flat ? UINT(BF_FLAT) : 0u));
      glyphLines(dc, r, state & 0xF, glyph);
      return TRUE;
    case DFC_SCROLL:
      DrawEdge(dc, &r, pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST | (flat ? UINT(BF_FLAT) : 0u));
      // The low two bits of the state are arrow()'s direction. DFCS_SCROLLCOMBOBOX is 5, and 5 & 3
      // = 1, so it gets the down arrow.
      arrow(dc, r, int(state & 0x3), glyph);
      return TRUE;
    case DFC_MENU:
      FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
      if ((state & 0xF) == DFCS_MENUCHECK) {
        int x = r.left + 2, y = (r.top + r.bottom) / 2 - 1;
        for (int k = 0; k < 3; k++) vline(dc, x + k, y + k, y + k + 3, COLOR_MENUTEXT);
        for (int k = 0; k < 4; k++) vline(dc, x + 3 + k, y + 1 - k, y + 4 - k, COLOR_MENUTEXT);
      }
      return TRUE;
  }
  return FALSE;
}

// ---- Rectangles ----

BOOL SetRect(RECT* r, int l, int t, int rt, int b) {
  if (!r) return FALSE;
  *r = RECT{l, t, rt, b};
  return TRUE;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
BOOL CopyRect(RECT* d, const RECT* s) {
  if (!d || !s) return FALSE;
  *d = *s;
  return TRUE;
}
// Negative amounts shrink the rectangle, and nothing stops the sides from crossing: {0, 0, 10, 10}
// by -6 becomes {6, 6, 4, 4}, which IsRectEmpty reports as empty.
BOOL InflateRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}
BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top; }
// Rectangles that only touch do not intersect; the result is then all zeros. The answer is built
// in a local first, so d may be the same rectangle as a or b.
BOOL IntersectRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&r)) {
    *d = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *d = r;
  return TRUE;
}
BOOL UnionRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  // An empty rectangle is left out rather than merged, or its coordinates would stretch the
  // result.
  if (IsRectEmpty(a)) *d = *b;
  else if (IsRectEmpty(b)) *d = *a;
  else *d = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
  return !IsRectEmpty(d);
}
BOOL SubtractRect(RECT* d, const RECT* a, const RECT* b) {
  if (!d || !a || !b) return FALSE;
  RECT r = *a, i;
  // Only a cut that leaves a rectangle changes it.
  if (IntersectRect(&i, a, b)) {
    // The overlap spans a's full height, so a side can be cut off: {0, 0, 10, 10} less {6, 0, 12,
    // 10} leaves {0, 0, 6, 10}. If b covers a entirely, left moves to a's right side and the
    // result is empty. A hole, a notch or a middle band leaves a unchanged.
    if (i.top <= a->top && i.bottom >= a->bottom) {
      if (i.left <= a->left) r.left = i.right;
      else if (i.right >= a->right) r.right = i.left;
    } else if (i.left <= a->left && i.right >= a->right) {
      if (i.top <= a->top) r.top = i.bottom;
      else if (i.bottom >= a->bottom) r.bottom = i.top;
    }
  }
  *d = r;
  return !IsRectEmpty(d);
}
// Two null pointers do not count as equal.
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
// The left and top sides are inside, the right and bottom outside, so a point on the border shared
// by two adjacent rectangles belongs to just one.
BOOL PtInRect(const RECT* r, POINT p) { return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom; }
