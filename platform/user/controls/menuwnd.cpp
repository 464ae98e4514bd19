// The pop-up menu window ("#32768") a menu loop shows: it paints the items
// the loop laid out (check marks, pop-up arrows, the highlighted item, grey
// disabled items, separators) and never takes the activation.
#include <cstring>
#include <string>

#include "platform/user/controls/ctlpriv.h"
#include "platform/user/userinput.h"

namespace {
// Draws the whole menu afresh for each WM_PAINT, asking platUserPopupInfo for the menu, the
// highlighted index and the item rectangles, so no item state is kept here. The window procedure
// answers activation, erasing and painting and leaves the rest to DefWindowProcA. The one font is
// created on first use and shared by later paints, so callers must not delete it.
HFONT menuFont() {
  static HFONT f = [] {
    LOGFONTA lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_NORMAL;
    std::strcpy(lf.lfFaceName, "MS Sans Serif");
    return CreateFontIndirectA(&lf);
  }();
  return f;
}

void paint(HWND h) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  HMENU menu = 0;
  int hilite = -1;
  std::vector<RECT> rects;
  if (dc && platUserPopupInfo(h, &menu, &hilite, &rects)) {
    RECT cr;
    GetClientRect(h, &cr);
    FillRect(dc, &cr, GetSysColorBrush(COLOR_MENU));
    HGDIOBJ oldFont = SelectObject(dc, menuFont());
    SetBkMode(dc, TRANSPARENT);
    int check = GetSystemMetrics(SM_CXMENUCHECK);
    // The index serves as both rectangle number and menu position, so the rectangles must come in
    // menu order.
    for (size_t i = 0; i < rects.size(); i++) {
      RECT r = rects[i];
      UINT state = GetMenuState(menu, UINT(i), MF_BYPOSITION);
      if (state & MF_SEPARATOR) {
        RECT line{r.left + 2, (r.top + r.bottom) / 2 - 1, r.right - 2, (r.top + r.bottom) / 2 + 1};
        DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
        continue;
      }
      bool hot = int(i) == hilite, grey = (state & (MF_GRAYED | MF_DISABLED)) != 0;
      if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetTextColor(dc, GetSysColor(grey ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT));
      if (state & MF_CHECKED) {
        // Centres the mark vertically: a 20 pixel item with a 13 pixel mark leaves (20 - 13) / 2 =
        // 3 pixels above it.
        RECT m{r.left + 2, r.top + (r.bottom - r.top - check) / 2, r.left + 2 + check,
               r.top + (r.bottom - r.top - check) / 2 + check};
        DrawFrameControl(dc, &m, DFC_MENU, DFCS_MENUCHECK);
      }
      char text[256] = "";
      GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
      std::string t = text, accel;
      size_t tab = t.find('\t');
      // A tab splits label from shortcut: "Open\tCtrl+O" draws "Open" at the left and "Ctrl+O" at
      // the right of the same rectangle.
      if (tab != std::string::npos) {
        accel = t.substr(tab + 1);
        t.resize(tab);
      }
      RECT tr{r.left + check + 6, r.top, r.right - 14, r.bottom};
      DrawTextA(dc, t.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
      if (!accel.empty()) DrawTextA(dc, accel.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
      if (state & MF_POPUP) {
        RECT ar{r.right - 12, r.top, r.right - 4, r.bottom};
        DrawTextA(dc, ">", 1, &ar, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
      }
    }
    SelectObject(dc, oldFont);
  }
  EndPaint(h, &ps);
}
}  // namespace

LRESULT ctlPopupMenuProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    // Claims the erase as done, because paint fills the client area itself and a separate erase
    // would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(h); return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}
