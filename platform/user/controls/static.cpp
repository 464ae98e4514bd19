// The static control: text (left, centred, right, simple, without word
// wrap), a bitmap or an icon, rectangles and frames. It is transparent to
// the mouse unless SS_NOTIFY, which reports clicks (STN_CLICKED, STN_DBLCLK).
#include <map>
#include <mutex>

#include "platform/user/controls/ctlpriv.h"

namespace {
// What a static keeps besides its window, found by HWND in statics: the entry is reset at
// WM_CREATE, read by painting and the get messages, and erased at WM_NCDESTROY. One image slot
// serves bitmaps and icons, and imageType tells which it holds. The font and image handles are
// stored without being owned; nothing here deletes them.
struct STATIC_T {
  HFONT font = 0;
  HANDLE image = 0;
  UINT imageType = IMAGE_BITMAP;
};
// Not recursive, so it has to be released before a call that can send this control a message, such
// as SetWindowPos in setImage.
std::mutex lock;
std::map<HWND, STATIC_T> statics;

// Returns a copy, so painting runs without the lock. The lookup adds a default entry for an
// unknown handle, so even a read needs the lock.
STATIC_T get(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  return statics[h];
}
DWORD styleOf(HWND h) { return DWORD(GetWindowLongA(h, GWL_STYLE)); }

// Painted when the queue is next read, after a parent that covers it.
void redraw(HWND h) { InvalidateRect(h, nullptr, TRUE); }

// Turns the style into DrawText flags. SS_CENTER with SS_CENTERIMAGE first gets DT_CENTER |
// DT_WORDBREAK, then loses the word break and gains DT_SINGLELINE | DT_VCENTER.
UINT textFormat(DWORD style) {
  UINT f = DT_EXPANDTABS;
  switch (style & SS_TYPEMASK) {
    case SS_CENTER: f |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: f |= DT_RIGHT | DT_WORDBREAK; break;
    // Assigned, not added, so a simple text also loses DT_EXPANDTABS.
    case SS_SIMPLE: f = DT_LEFT | DT_SINGLELINE; break;
    case SS_LEFTNOWORDWRAP: f |= DT_LEFT; break;
    default: f |= DT_LEFT | DT_WORDBREAK; break;
  }
  if (style & SS_NOPREFIX) f |= DT_NOPREFIX;
  // DT_VCENTER works with DT_SINGLELINE alone, so the word break has to go.
  if (style & SS_CENTERIMAGE) f = (f & ~UINT(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
  return f;
}

void paintImage(HWND h, HDC dc, const STATIC_T& s, const RECT& r, DWORD style) {
  if (!s.image) return;
  bool centre = (style & SS_CENTERIMAGE) != 0;
  if (s.imageType == IMAGE_ICON) {
    // The client rectangle starts at 0, 0, so right and bottom are its size. A width of 100 gives
    // x = 34; a width of 20 gives -6, and the icon is cut on both sides.
    int x = centre ? (r.right - 32) / 2 : 0, y = centre ? (r.bottom - 32) / 2 : 0;
    DrawIconEx(dc, x, y, HICON(s.image), 32, 32, 0, 0, DI_NORMAL);
    return;
  }
  BITMAP bm{};
  if (!GetObjectA(HGDIOBJ(s.image), sizeof bm, &bm)) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, HGDIOBJ(s.image));
  int x = centre ? (r.right - bm.bmWidth) / 2 : 0, y = centre ? (r.bottom - bm.bmHeight) / 2 : 0;
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  // The bitmap belongs to the program and can be in one memory DC at a time, so it is taken out
  // before the DC goes.
  SelectObject(mem, old);
  DeleteDC(mem);
  (void)h;
}

void paint(HWND h, HDC dc) {
  STATIC_T s = get(h);
  DWORD style = styleOf(h), kind = style & SS_TYPEMASK;
  RECT r;
  GetClientRect(h, &r);
  HBRUSH brush = ctlColor(h, WM_CTLCOLORSTATIC, dc);
  switch (kind) {
    case SS_BLACKRECT: FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYRECT: FillRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITERECT: FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_BLACKFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME)); return;
    case SS_GRAYFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_BTNSHADOW)); return;
    case SS_WHITEFRAME: FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOW)); return;
    case SS_ETCHEDHORZ: case SS_ETCHEDVERT: case SS_ETCHEDFRAME: {
      RECT e = r;
      DrawEdge(dc, &e, EDGE_ETCHED, kind == SS_ETCHEDHORZ ? UINT(BF_TOP) : kind == SS_ETCHEDVERT ? UINT(BF_LEFT) : UINT(BF_RECT));
      return;
    }
    case SS_OWNERDRAW: {
      DRAWITEMSTRUCT di{0x5 /* ODT_STATIC */, UINT(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE,
                        IsWindowEnabled(h) ? 0u : UINT(ODS_DISABLED), h, dc, r, 0};
      // The record is on the stack and the send waits for the parent, so the pointer holds just
      // for the call. The background is not filled first.
      if (HWND parent = GetParent(h)) SendMessageA(parent, WM_DRAWITEM, WPARAM(di.CtlID), LPARAM(uintptr_t(&di)));
      return;
    }
  }
  FillRect(dc, &r, brush);
  // These kinds return before the text is drawn; an icon static's text is its resource name.
  if (kind == SS_BITMAP || kind == SS_ICON) {
    paintImage(h, dc, s, r, style);
    return;
  }
  char text[4096];
  int n = GetWindowTextA(h, text, sizeof text);
  if (n <= 0) return;
  HGDIOBJ oldFont = SelectObject(dc, ctlFont(s.font));
  SetBkMode(dc, TRANSPARENT);
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  DrawTextA(dc, text, n, &r, textFormat(style));
  SelectObject(dc, oldFont);
}

// Sets the image; a bitmap static takes the bitmap's size unless it centres it.
HANDLE setImage(HWND h, UINT type, HANDLE image) {
  HANDLE old = 0;
  {
    std::lock_guard<std::mutex> g(lock);
    STATIC_T& s = statics[h];
    // The old image is handed back if it was of the same type; a bitmap set over an icon returns
    // 0.
    old = s.imageType == type ? s.image : 0;
    s.image = image;
    s.imageType = type;
  }
  DWORD style = styleOf(h);
  if (type == IMAGE_BITMAP && image && !(style & SS_CENTERIMAGE)) {
    BITMAP bm{};
    if (GetObjectA(HGDIOBJ(image), sizeof bm, &bm))
      SetWindowPos(h, 0, 0, 0, bm.bmWidth, bm.bmHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  redraw(h);
  return old;
}
}  // namespace

LRESULT ctlStaticProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: {
      {
        std::lock_guard<std::mutex> g(lock);
        // This block ends before the icon is loaded, because setImage takes the lock again.
        statics[h] = STATIC_T{};
      }
      // An icon static names its icon resource in its text.
      const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(uintptr_t(lp));
      if ((styleOf(h) & SS_TYPEMASK) == SS_ICON && cs && cs->lpszName && *cs->lpszName)
        if (HICON icon = LoadIconA(cs->hInstance, cs->lpszName)) setImage(h, IMAGE_ICON, HANDLE(icon));
      return 0;
    }
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(lock);
      statics.erase(h);
      break;
    }
    case WM_NCHITTEST:
      // Passes the mouse on to the window beneath.
      if (!(styleOf(h) & SS_NOTIFY)) return HTTRANSPARENT;
      break;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONDOWN:
      if (styleOf(h) & SS_NOTIFY) ctlNotify(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (styleOf(h) & SS_NOTIFY) ctlNotify(h, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      if (styleOf(h) & SS_NOTIFY) ctlNotify(h, wp ? STN_ENABLE : STN_DISABLE);
      redraw(h);
      return 0;
    case WM_SETFONT: {
      std::lock_guard<std::mutex> g(lock);
      statics[h].font = HFONT(wp);
    }
      if (lp) redraw(h);
      return 0;
    case WM_GETFONT: return LRESULT(get(h).font);
    case WM_SETTEXT: {
      // The default procedure stores the text first, so that the repaint shows the new one.
      LRESULT r = DefWindowProcA(h, m, wp, lp);
      redraw(h);
      return r;
    }
    // Reported as erased: paint fills the background itself for text and images, while frames and
    // etched lines leave their inside as it was.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) paint(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    case STM_SETIMAGE:
      if (wp != IMAGE_BITMAP && wp != IMAGE_ICON) return 0;
      return LRESULT(setImage(h, UINT(wp), HANDLE(lp)));
    case STM_GETIMAGE: {
      STATIC_T s = get(h);
      return s.imageType == UINT(wp) ? LRESULT(s.image) : 0;
    }
    case STM_SETICON: return LRESULT(setImage(h, IMAGE_ICON, HANDLE(wp)));
    case STM_GETICON: {
      STATIC_T s = get(h);
      return s.imageType == IMAGE_ICON ? LRESULT(s.image) : 0;
    }
  }
  return DefWindowProcA(h, m, wp, lp);
}
