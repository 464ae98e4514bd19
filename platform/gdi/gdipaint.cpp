// Painting: BeginPaint and EndPaint, RedrawWindow, and the default
// procedure's drawing (the frame, caption, buttons, menu bar and scroll bars
// of WM_NCPAINT, the class brush of WM_ERASEBKGND, the control colours).
#include <cstring>
#include <vector>

#include "platform/gdi/gdipriv.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/user/controls/ctlpriv.h"
#include "platform/user/usermenu.h"
#include "platform/user/userinput.h"
#include "platform/wintypes/lasterror.h"

namespace {
// The frame's thickness in pixels, with the thickest style tested first. WS_CAPTION contains the
// WS_DLGFRAME bit, so a captioned window without a sizing border gets the dialog frame.
int frameOf(DWORD style, DWORD ex) {
  if (style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME);
  if ((style & WS_DLGFRAME) || (ex & WS_EX_DLGMODALFRAME)) return GetSystemMetrics(SM_CXDLGFRAME);
  if (style & WS_BORDER) return GetSystemMetrics(SM_CXBORDER);
  return 0;
}

// "MS Sans Serif" of character height 11 in `weight`: the caption's and the menu bar's.
HFONT frameFont(int weight) {
  LOGFONTA lf{};
  lf.lfHeight = -11;
  lf.lfWeight = weight;
  std::strcpy(lf.lfFaceName, "MS Sans Serif");
  return CreateFontIndirectA(&lf);
}
// Created at the first use and kept for the life of the program, so painting does not make a new
// font each time.
HFONT captionFont() {
  static HFONT f = frameFont(FW_BOLD);
  return f;
}
HFONT menuFont() {
  static HFONT f = frameFont(FW_NORMAL);
  return f;
}

// The right and bottom edges are not painted, so rectangles that share an edge neither overlap nor
// leave a gap.
void fill(HDC dc, int l, int t, int r, int b, int sysColor) {
  RECT rc{l, t, r, b};
  FillRect(dc, &rc, GetSysColorBrush(sysColor));
}

// Draws the frame of a window: in window coordinates, the client area left out.
void ncPaint(HWND h, int active) {
  if (!IsWindowVisible(h)) return;
  DWORD style = DWORD(GetWindowLongA(h, GWL_STYLE)), ex = DWORD(GetWindowLongA(h, GWL_EXSTYLE));
  RECT wr, cr;
  GetWindowRect(h, &wr);
  GetClientRect(h, &cr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  int W = wr.right - wr.left, H = wr.bottom - wr.top;
  // Moves the client area from screen to window coordinates: with the window at x 100 and the
  // client origin at 104, left is 4.
  RECT client{o.x - wr.left, o.y - wr.top, o.x - wr.left + cr.right, o.y - wr.top + cr.bottom};
  HDC dc = GetWindowDC(h);
  if (!dc) return;
  // Keeps the frame drawing below out of the client area.
  ExcludeClipRect(dc, client.left, client.top, client.right, client.bottom);
  // A negative value means the caller does not know the state; WM_NCACTIVATE passes its own
  // instead.
  if (active < 0) active = GetActiveWindow() == h;
  int f = frameOf(style, ex);
  if (f > 0) {
    RECT outer{0, 0, W, H};
    FrameRect(dc, &outer, GetSysColorBrush(COLOR_WINDOWFRAME));
    // A one-pixel frame is just the outline. With f = 4 the bands fill pixels 1 to 3 inside it,
    // and the side bands run only between the top and bottom ones.
    if (f > 1) {
      int border = active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER;
      fill(dc, 1, 1, W - 1, f, border);
      fill(dc, 1, H - f, W - 1, H - 1, border);
      fill(dc, 1, f, f, H - f, border);
      fill(dc, W - f, f, W - 1, H - f, border);
    }
  }
  // From here y is the top of the next strip, moved down past the caption once that is drawn.
  int y = f;
  bool child = (style & WS_CHILD) != 0;
  // WS_CAPTION is two bits, so the whole mask is compared; a plain WS_BORDER window would pass a
  // simple non-zero test.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    int cap = GetSystemMetrics((ex & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
    fill(dc, f, y, W - f, y + cap - 1, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    fill(dc, f, y + cap - 1, W - f, y + cap, COLOR_BTNFACE);
    // The right end of the free caption space. Each button drawn moves it left, and the title
    // stops there.
    int right = W - f - 2;
    if (style & WS_SYSMENU) {
      // With a caption height of 19 the buttons are 16 by 14.
      int bw = cap - 3, bh = cap - 5;
      RECT b{right - bw, y + 2, right, y + 2 + bh};
      DrawFrameControl(dc, &b, DFC_CAPTION, DFCS_CAPTIONCLOSE);
      right = b.left - 2;
      // Either style brings both buttons, and the one whose style is missing is drawn inactive.
      if (style & (WS_MAXIMIZEBOX | WS_MINIMIZEBOX)) {
        RECT mx{right - bw, y + 2, right, y + 2 + bh};
        DrawFrameControl(dc, &mx, DFC_CAPTION, (IsZoomed(h) ? UINT(DFCS_CAPTIONRESTORE) : UINT(DFCS_CAPTIONMAX)) |
                                                   ((style & WS_MAXIMIZEBOX) ? 0u : UINT(DFCS_INACTIVE)));
        RECT mn{mx.left - bw, y + 2, mx.left, y + 2 + bh};
        DrawFrameControl(dc, &mn, DFC_CAPTION, DFCS_CAPTIONMIN | ((style & WS_MINIMIZEBOX) ? 0u : UINT(DFCS_INACTIVE)));
        right = mn.left - 2;
      }
    }
    char title[256];
    // A title longer than 255 characters is cut to fit the buffer.
    GetWindowTextA(h, title, sizeof title);
    HGDIOBJ oldFont = SelectObject(dc, captionFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT tr{f + 4, y, right, y + cap - 1};
    DrawTextA(dc, title, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
    SelectObject(dc, oldFont);
    y += cap;
  }
  // A child window has no menu bar; its menu value is its control id.
  HMENU_T menu = child ? 0 : GetMenu(h);
  if (menu) {
    int mh = GetSystemMetrics(SM_CYMENU);
    fill(dc, f, y, W - f, y + mh, COLOR_MENU);
    HGDIOBJ oldFont = SelectObject(dc, menuFont());
    SetBkMode(dc, TRANSPARENT);
    // Places the items first: text items and a maximised MDI child's system
    // box from the left, its right-justified caption buttons from the right.
    int n = GetMenuItemCount(menu), x = f, right = W - f, bw = mh - 2;
    // GetMenuItemCount gives -1 on failure, which must not become a huge vector size.
    std::vector<RECT> items(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; i++) {
      UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
      if ((state & MF_BITMAP) && (state & MF_RIGHTJUSTIFY)) continue;
      if (state & MF_BITMAP) {
        items[size_t(i)] = RECT{x, y + 1, x + bw, y + mh - 1};
      } else {
        char text[128];
        GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
        RECT calc{0, 0, 0, 0};
        DrawTextA(dc, text, -1, &calc, DT_SINGLELINE | DT_CALCRECT);
        // The 16 extra pixels become 8 on each side when the text is centred below: 30 pixels of
        // text make an item 46 wide.
        items[size_t(i)] = RECT{x, y, x + calc.right + 16, y + mh - 1};
      }
      x = items[size_t(i)].right + ((state & MF_BITMAP) ? 2 : 0);
    }
    // Goes backwards because the places are handed out from the right edge, which keeps the items
    // in menu order from left to right.
    for (int i = n - 1; i >= 0; i--) {
      UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
      if (!((state & MF_BITMAP) && (state & MF_RIGHTJUSTIFY))) continue;
      items[size_t(i)] = RECT{right - bw - 1, y + 1, right - 1, y + mh - 1};
      right = items[size_t(i)].left;
    }
    for (int i = 0; i < n; i++) {
      UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
      RECT ir = items[size_t(i)];
      if (state & MF_BITMAP) {
        UINT id = GetMenuItemID(menu, i);
        UINT kind = id == SC_MINIMIZE ? DFCS_CAPTIONMIN : id == SC_RESTORE ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONCLOSE;
        // A bitmap item with a popup is the system box and gets a filled square; the others are
        // drawn as caption buttons chosen by their command id.
        if (state & MF_POPUP) fill(dc, ir.left + 2, ir.top + 2, ir.right - 2, ir.bottom - 2, COLOR_ACTIVECAPTION);
        else DrawFrameControl(dc, &ir, DFC_CAPTION, kind);
        continue;
      }
      char text[128];
      GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
      SetTextColor(dc, GetSysColor((state & (MF_GRAYED | MF_DISABLED)) ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
      DrawTextA(dc, text, -1, &ir, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
    // Passes on the rectangles just used for drawing, in window coordinates.
    platUserSetMenuBarItems(h, items);
    SelectObject(dc, oldFont);
  }
  if (ex & WS_EX_CLIENTEDGE) {
    RECT e{client.left - 2, client.top - 2, client.right + 2, client.bottom + 2};
    // The scroll bars lie outside the client rectangle, so the sunken edge is widened to go round
    // them as well.
    if (style & WS_VSCROLL) e.right += GetSystemMetrics(SM_CXVSCROLL);
    if (style & WS_HSCROLL) e.bottom += GetSystemMetrics(SM_CYHSCROLL);
    DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT);
  }
  ctlDrawWindowBars(h, dc, client);
  ReleaseDC(h, dc);
}

// Takes the caret off `h` while it paints (true when it was its caret), so
// that painting over it leaves no mark when it is put back.
bool hideCaretFor(HWND h) {
  // HideCaret can change the last error when the caret is not this window's, and painting should
  // not show through in the caller's error.
  DWORD err = GetLastError();
  bool hid = HideCaret(h) != 0;
  SetLastError(err);
  return hid;
}

// The background of the update area, and the frame, before WM_PAINT.
void eraseNow(HWND h) {
  RECT upd;
  BOOL erase = FALSE, frame = FALSE;
  platUserTakePaint(h, &upd, &erase, &frame, FALSE);
  // The frame comes before the test on erase, as either can be due without the other.
  if (frame) SendMessageA(h, WM_NCPAINT, 1, 0);
  if (!erase) return;
  // Limits the DC to the update area, so a window procedure that fills its whole client area
  // changes only what was due.
  REGION_T clip = gdiRegionRect(upd);
  HDC dc = gdiWindowDc(h, false, &clip);
  if (!dc) return;
  bool caret = hideCaretFor(h);
  SendMessageA(h, WM_ERASEBKGND, WPARAM(dc), 0);
  ReleaseDC(h, dc);
  // Hiding the caret is counted, so it is shown again only if it was hidden here.
  if (caret) ShowCaret(h);
}

// The drawing part of the default window procedure. It returns true with the result in res when it
// has handled the message, and false to leave it to the caller.
bool defProc(HWND h, UINT m, WPARAM wp, LPARAM, LRESULT* res) {
  switch (m) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair does the needed work by itself: BeginPaint has the frame and background drawn,
      // and nothing is painted on top.
      if (BeginPaint(h, &ps)) EndPaint(h, &ps);
      *res = 0;
      return true;
    }
    case WM_NCPAINT:
      ncPaint(h, -1);
      *res = 0;
      return true;
    case WM_NCACTIVATE:
      ncPaint(h, wp ? 1 : 0);
      *res = TRUE;
      return true;
    case WM_ERASEBKGND: {
      HBRUSH brush = HBRUSH(GetClassLongA(h, GCL_HBRBACKGROUND));
      *res = 0;
      // Without a class brush the result stays 0, which makes BeginPaint report in fErase that the
      // background is still to be erased.
      if (!brush) return true;
      RECT cr;
      GetClientRect(h, &cr);
      *res = FillRect(HDC(wp), &cr, brush) ? 1 : 0;
      return true;
    }
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLORBTN: case WM_CTLCOLORDLG: case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORSCROLLBAR: {
      int face = (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORLISTBOX) ? COLOR_WINDOW
                 : m == WM_CTLCOLORSCROLLBAR                       ? COLOR_SCROLLBAR
                                                                   : COLOR_3DFACE;
      // For a scroll bar the text background is the window colour, although the brush returned is
      // the scroll bar's.
      SetBkColor(HDC(wp), GetSysColor(face == COLOR_SCROLLBAR ? COLOR_WINDOW : face));
      SetTextColor(HDC(wp), GetSysColor(COLOR_WINDOWTEXT));
      *res = LRESULT(GetSysColorBrush(face));
      return true;
    }
  }
  return false;
}

void frameNow(HWND h) {
  // Sent as a message rather than drawn directly, so a window procedure that paints its own frame
  // gets its turn.
  if (IsWindowVisible(h)) SendMessageA(h, WM_NCPAINT, 1, 0);
}

void invert(HWND h, const RECT* r, bool grey) {
  HDC dc = GetDC(h);
  if (!dc) return;
  // PATINVERT combines each pixel with the grey by exclusive or: 0 becomes 128 and 255 becomes
  // 127. Either form undoes itself when applied twice.
  if (grey) {
    HBRUSH b = CreateSolidBrush(RGB(128, 128, 128));
    HGDIOBJ old = SelectObject(dc, b);
    PatBlt(dc, r->left, r->top, r->right - r->left, r->bottom - r->top, PATINVERT);
    // The brush must leave the DC first, since DeleteObject refuses a selected object.
    SelectObject(dc, old);
    DeleteObject(b);
  } else {
    PatBlt(dc, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
  }
  ReleaseDC(h, dc);
}

// The entries are matched by position to the fields of USER_DRAW_HOOKS_T, so their order matters.
const USER_DRAW_HOOKS_T HOOKS = {eraseNow, defProc, frameNow, platGdiPollDisplay, invert, ctlWindowScrollBar};

// Only marks windows and leaves the painting to updateTree. The rectangle is in the top window's
// coordinates, so it applies there alone and children are marked whole.
void redrawTree(HWND h, const RECT* r, UINT flags, bool top) {
  if (flags & RDW_INVALIDATE) InvalidateRect(h, top ? r : nullptr, (flags & RDW_ERASE) != 0);
  if (flags & RDW_VALIDATE) ValidateRect(h, top ? r : nullptr);
  if (flags & RDW_FRAME) platUserFrameChanged(h);
  if (flags & RDW_ALLCHILDREN)
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) redrawTree(c, nullptr, flags & ~RDW_UPDATENOW & ~RDW_ERASENOW, false);
}
// Goes from parent to children, so a child paints after the window beneath it. RDW_UPDATENOW takes
// precedence over RDW_ERASENOW in each window.
void updateTree(HWND h, UINT flags) {
  if (flags & RDW_UPDATENOW) UpdateWindow(h);
  else if (flags & RDW_ERASENOW) eraseNow(h);
  if (flags & RDW_ALLCHILDREN)
    for (HWND c = GetWindow(h, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) updateTree(c, flags);
}
}  // namespace

void gdiPaintInstall() { platUserSetDrawHooks(&HOOKS); }

// Takes the window's update area, has the frame and background drawn, and returns a DC clipped to
// that area. The caller must hand the same PAINTSTRUCT to EndPaint, which releases the DC and
// restores the caret.
HDC BeginPaint(HWND h, PAINTSTRUCT* ps) {
  if (!ps || !IsWindow(h)) return 0;
  // Makes sure the module is set up before any painting call.
  gdiState();
  RECT upd;
  BOOL erase = FALSE, frame = FALSE;
  platUserTakePaint(h, &upd, &erase, &frame, TRUE);
  if (frame) SendMessageA(h, WM_NCPAINT, 1, 0);
  REGION_T clip = gdiRegionRect(upd);
  HDC dc = gdiWindowDc(h, false, &clip);
  if (!dc) return 0;
  {
    GDI_LOCK;
    gdiDc(dc)->paint = true;
  }
  std::memset(ps, 0, sizeof *ps);
  ps->hdc = dc;
  ps->rcPaint = upd;
  // Done before the erase message, so the background is not drawn over a visible caret.
  ps->fRestore = hideCaretFor(h);   // shown again by EndPaint
  // The answer is turned round: a window procedure that returns non-zero has erased, so fErase is
  // FALSE.
  if (erase) ps->fErase = SendMessageA(h, WM_ERASEBKGND, WPARAM(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  ReleaseDC(h, ps->hdc);
  // Only after the DC is released, when the painting is over.
  if (ps->fRestore) ShowCaret(h);
  return TRUE;
}

BOOL RedrawWindow(HWND h, const RECT* r, HRGN rgn, UINT flags) {
  if (!h) h = GetDesktopWindow();
  if (!IsWindow(h)) return FALSE;
  RECT box;
  // A region is reduced to its bounding box: squares at 0 to 10 and 20 to 30 on both axes redraw 0
  // to 30. An explicit rectangle takes precedence over it.
  if (!r && rgn && GetRgnBox(rgn, &box) != RGN_ERROR) r = &box;
  // The whole tree is marked before updateTree paints any of it.
  redrawTree(h, r, flags, true);
  // Without an invalidation the frame is sent its message directly, and for this window only, not
  // its children.
  if ((flags & RDW_FRAME) && !(flags & RDW_INVALIDATE) && (flags & (RDW_UPDATENOW | RDW_ERASENOW))) frameNow(h);
  updateTree(h, flags);
  return TRUE;
}
