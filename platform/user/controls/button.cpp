// The button control: push buttons, check boxes, radio buttons (three-state
// and automatic kinds), group boxes, owner-drawn and bitmap buttons. A press
// (mouse inside, or Space) pushes it; letting go inside clicks it: automatic
// kinds change their check, then BN_CLICKED goes to the parent.
#include <map>
#include <mutex>

#include "platform/user/controls/ctlpriv.h"

namespace {
// Handles the messages of button windows, with one BUTTON_T per window handle in a map.
// ctlButtonProc turns mouse and key messages into the pushed flag, which setPushed stores and
// shows; a release inside then reaches click, which changes checks by sending BM_SETCHECK and
// notifies the parent last. paint works from a copy of the state and from the style bits, read
// afresh, so a style change shows at the next paint. The lock is not recursive and handlers nest
// through SendMessageA, so it is held just while the map is read or changed, not across a message.
struct BUTTON_T {
  UINT check = BST_UNCHECKED;
  bool pushed = false, focused = false;
  // mouseDown lasts from the press to the release or the loss of capture, even while the pointer
  // is outside; pushed tells whether the button is drawn down.
  bool mouseDown = false, spaceDown = false;
  HFONT font = 0;
  // The caller's bitmap or icon, told apart by imageType; the button draws it but does not delete
  // it.
  HANDLE image = 0;
  UINT imageType = IMAGE_BITMAP;
};
std::mutex lock;
std::map<HWND, BUTTON_T> buttons;

// Gives a copy, so callers read it without the lock, but it does not follow later changes. An
// unknown handle gets a default entry.
BUTTON_T get(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  return buttons[h];
}
// Runs f on the stored state with the lock held. f must not call get or change or send a message
// to a button, or the thread would wait for itself.
template <class F>
void change(HWND h, F f) {
  std::lock_guard<std::mutex> g(lock);
  f(buttons[h]);
}

DWORD styleOf(HWND h) { return DWORD(GetWindowLongA(h, GWL_STYLE)); }
DWORD kindOf(HWND h) { return styleOf(h) & BS_TYPEMASK; }
bool checkable(DWORD k) {
  return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON ||
         k == BS_3STATE || k == BS_AUTO3STATE;
}
bool radio(DWORD k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }

// UpdateWindow paints before it returns, so a press is seen even if the parent's handler then
// takes long.
void redraw(HWND h) {
  InvalidateRect(h, nullptr, FALSE);
  UpdateWindow(h);
}

// Does nothing when the state is the same, so mouse moves and repeated key-downs during a press do
// not repaint each time.
void setPushed(HWND h, bool on) {
  bool was = get(h).pushed;
  if (was == on) return;
  change(h, [&](BUTTON_T& b) { b.pushed = on; });
  redraw(h);
}

// Unchecks the other automatic radio buttons of the group `h` is in: the
// siblings from the WS_GROUP before it up to the next WS_GROUP.
void uncheckGroup(HWND h) {
  HWND first = h;
  // A button that carries WS_GROUP starts its own group; with no WS_GROUP before it, the group
  // starts at the first sibling.
  while (!(GetWindowLongA(first, GWL_STYLE) & WS_GROUP)) {
    HWND prev = GetWindow(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (c != first && (GetWindowLongA(c, GWL_STYLE) & WS_GROUP)) break;
    // The kind is asked by message, so other controls in the group are passed over. dlgCode gives
    // DLGC_RADIOBUTTON for BS_RADIOBUTTON as well as BS_AUTORADIOBUTTON, so both lose their check.
    if (c != h && (SendMessageA(c, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
      SendMessageA(c, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// The check changes before BN_CLICKED goes out, so a parent that asks BM_GETCHECK in its handler
// gets the new value. BS_AUTO3STATE goes 0, 1, 2 and back: from 2, (2 + 1) % 3 is 0. Kinds that
// are not automatic just notify and leave the check to the parent.
void click(HWND h) {
  DWORD k = kindOf(h);
  UINT check = get(h).check;
  if (k == BS_AUTOCHECKBOX) SendMessageA(h, BM_SETCHECK, check ? BST_UNCHECKED : BST_CHECKED, 0);
  else if (k == BS_AUTO3STATE) SendMessageA(h, BM_SETCHECK, (check + 1) % 3, 0);
  else if (k == BS_AUTORADIOBUTTON) {
    SendMessageA(h, BM_SETCHECK, BST_CHECKED, 0);
    uncheckGroup(h);
  }
  ctlNotify(h, BN_CLICKED);
}

// The right and bottom edges lie outside: in a client area 80 wide, x 79 is inside and 80 is not.
// The coordinates keep their sign, so a captured pointer left of the button gives a negative x.
bool inside(HWND h, LPARAM lp) {
  RECT r;
  GetClientRect(h, &r);
  int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void drawText(HWND h, HDC dc, RECT r, UINT format, bool enabled) {
  char text[512];
  int n = GetWindowTextA(h, text, sizeof text);
  if (n <= 0) return;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
  DrawTextA(dc, text, n, &r, format);
}

// A shift of 1 moves the image with the pushed face. An icon is drawn 32 by 32, so its corner lies
// 16 before the centre; a bitmap keeps its size, and one 20 wide on a face from 0 to 100 starts at
// (100 - 20) / 2 = 40, or 41 when pushed.
void drawImage(HDC dc, const BUTTON_T& b, const RECT& r, int shift) {
  if (!b.image) return;
  if (b.imageType == IMAGE_ICON) {
    DrawIconEx(dc, (r.left + r.right) / 2 - 16 + shift, (r.top + r.bottom) / 2 - 16 + shift, HICON(b.image), 32, 32,
               0, 0, DI_NORMAL);
    return;
  }
  BITMAP bm{};
  if (!GetObjectA(HGDIOBJ(b.image), sizeof bm, &bm)) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, HGDIOBJ(b.image));
  int x = (r.left + r.right - bm.bmWidth) / 2 + shift, y = (r.top + r.bottom - bm.bmHeight) / 2 + shift;
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  DeleteDC(mem);
}

// Where a group box's caption lies (empty without text); the font chosen on `dc`.
RECT groupCaption(HWND h, HDC dc) {
  RECT r;
  GetClientRect(h, &r);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  char text[256];
  int n = GetWindowTextA(h, text, sizeof text);
  if (n <= 0) return RECT{0, 0, 0, 0};
  RECT calc{0, 0, 0, 0};
  DrawTextA(dc, text, n, &calc, DT_SINGLELINE | DT_CALCRECT);
  // Starts 8 pixels in and leaves 4 spare, of which paint puts 2 before the text: a text 50 wide
  // gives 8 to 62.
  return RECT{r.left + 8, r.top, r.left + 8 + calc.right + 4, r.top + tm.tmHeight};
}

// A group box's caption in its parent's coordinates (empty when the box is
// hidden or has none).
RECT captionInParent(HWND h) {
  RECT rc{0, 0, 0, 0};
  HWND parent = GetParent(h);
  if (!parent || !IsWindowVisible(h)) return rc;
  HDC dc = GetDC(h);
  // The width has to be measured in the button's own font, or the area to repaint would not match
  // the caption drawn.
  HGDIOBJ old = SelectObject(dc, ctlFont(get(h).font));
  rc = groupCaption(h, dc);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  MapWindowPoints(h, parent, reinterpret_cast<POINT*>(&rc), 2);
  return rc;
}

void paint(HWND h, HDC dc) {
  BUTTON_T b = get(h);
  DWORD style = styleOf(h), k = style & BS_TYPEMASK;
  bool enabled = IsWindowEnabled(h) != 0;
  RECT r;
  GetClientRect(h, &r);
  if (k == BS_OWNERDRAW) {
    // The parent draws everything, so no brush or font is set up. SendMessageA returns after the
    // drawing, so the record can live on the stack.
    DRAWITEMSTRUCT di{ODT_BUTTON, UINT(GetDlgCtrlID(h)), 0, ODA_DRAWENTIRE,
                      (b.pushed ? ODS_SELECTED : 0u) | (b.focused ? ODS_FOCUS : 0u) | (enabled ? 0u : ODS_DISABLED),
                      h, dc, r, 0};
    if (HWND parent = GetParent(h)) SendMessageA(parent, WM_DRAWITEM, WPARAM(di.CtlID), LPARAM(uintptr_t(&di)));
    return;
  }
  bool push = k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON || k == BS_USERBUTTON;
  HBRUSH brush = ctlColor(h, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, dc);
  HGDIOBJ oldFont = SelectObject(dc, ctlFont(b.font));
  if (push) {
    FillRect(dc, &r, brush);
    RECT face = r;
    if (k == BS_DEFPUSHBUTTON) {
      FrameRect(dc, &face, GetSysColorBrush(COLOR_WINDOWFRAME));
      ctlInset(&face, 1);
    }
    DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (b.pushed ? UINT(DFCS_PUSHED) : 0u));
    int shift = b.pushed ? 1 : 0;
    RECT tr{face.left + shift, face.top + shift, face.right + shift, face.bottom + shift};
    if ((style & (BS_BITMAP | BS_ICON)) && b.image) drawImage(dc, b, face, shift);
    else drawText(h, dc, tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE, enabled);
    if (b.focused) {
      RECT f = face;
      ctlInset(&f, 4);
      DrawFocusRect(dc, &f);
    }
  } else if (k == BS_GROUPBOX) {
    // Only the frame and its caption: the inside is the parent's, and the
    // controls the box holds lie there.
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    // The top line runs at half the text height, through the middle of the caption, whose
    // rectangle is filled afterwards to break the line behind the text.
    RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    RECT tr = groupCaption(h, dc);
    if (tr.right > tr.left) {
      FillRect(dc, &tr, brush);
      tr.left += 2;
      drawText(h, dc, tr, DT_LEFT | DT_SINGLELINE, enabled);
    }
  } else {
    FillRect(dc, &r, brush);
    int box = 13;
    bool leftText = (style & BS_LEFTTEXT) != 0;
    // Centres the 13-pixel box: in a client area 21 high, top is (21 - 13) / 2 = 4.
    int top = (r.top + r.bottom - box) / 2;
    RECT br = leftText ? RECT{r.right - box, top, r.right, top + box} : RECT{r.left, top, r.left + box, top + box};
    UINT state = radio(k) ? UINT(DFCS_BUTTONRADIO) : UINT(DFCS_BUTTONCHECK);
    if (b.check == BST_CHECKED) state |= DFCS_CHECKED;
    // Assigned, not added: the third state is a control type of its own and replaces the check box
    // bits. It must come before the pushed and inactive flags are added.
    if (b.check == BST_INDETERMINATE) state = DFCS_BUTTON3STATE | DFCS_CHECKED;
    if (b.pushed) state |= DFCS_PUSHED;
    if (!enabled) state |= DFCS_INACTIVE;
    DrawFrameControl(dc, &br, DFC_BUTTON, state);
    RECT tr = leftText ? RECT{r.left, r.top, r.right - box - 4, r.bottom} : RECT{r.left + box + 4, r.top, r.right, r.bottom};
    drawText(h, dc, tr, DT_LEFT | DT_VCENTER | DT_SINGLELINE, enabled);
    if (b.focused) {
      char text[256];
      int n = GetWindowTextA(h, text, sizeof text);
      RECT calc{0, 0, 0, 0};
      DrawTextA(dc, text, n, &calc, DT_SINGLELINE | DT_CALCRECT);
      int ty = (r.top + r.bottom - calc.bottom) / 2;
      RECT f{tr.left - 1, ty - 1, tr.left + calc.right + 1, ty + calc.bottom + 1};
      DrawFocusRect(dc, &f);
    }
  }
  SelectObject(dc, oldFont);
}

LRESULT dlgCode(HWND h) {
  DWORD k = kindOf(h);
  if (k == BS_GROUPBOX) return DLGC_STATIC;
  if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
  if (k == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
  if (radio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
  return DLGC_BUTTON;
}
}  // namespace

LRESULT ctlButtonProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE: change(h, [](BUTTON_T& b) { b = BUTTON_T{}; }); return 0;
    case WM_NCDESTROY: {
      std::lock_guard<std::mutex> g(lock);
      buttons.erase(h);
      break;
    }
    case WM_NCHITTEST:
      if (kindOf(h) == BS_GROUPBOX) return HTTRANSPARENT;   // clicks go to what lies under the box
      break;
    case WM_GETDLGCODE: return dlgCode(h);
    case WM_SETFONT:
      change(h, [&](BUTTON_T& b) { b.font = HFONT(wp); });
      if (lp) redraw(h);
      return 0;
    case WM_GETFONT: return LRESULT(get(h).font);
    case WM_SETTEXT: {
      // The box paints no background: the parent paints again where the old
      // caption was, and the box over it.
      RECT old = kindOf(h) == BS_GROUPBOX ? captionInParent(h) : RECT{0, 0, 0, 0};
      LRESULT r = DefWindowProcA(h, m, wp, lp);
      if (old.right > old.left) RedrawWindow(GetParent(h), &old, 0, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
      redraw(h);
      return r;
    }
    case WM_ENABLE: redraw(h); return 0;
    // Reports the erasing as done: paint fills what it needs, and a separate erase would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) paint(h, dc);
      EndPaint(h, &ps);
      return 0;
    }
    // A quick second press arrives as a double click. Kinds that report BN_DBLCLK stop here; the
    // others take it as a normal press, so two fast clicks on a check box change it twice.
    case WM_LBUTTONDBLCLK: {
      DWORD k = kindOf(h);
      if ((styleOf(h) & BS_NOTIFY) || radio(k) || k == BS_OWNERDRAW) {
        ctlNotify(h, BN_DBLCLK);
        return 0;
      }
      [[fallthrough]];
    }
    case WM_LBUTTONDOWN:
      if (kindOf(h) == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      // With the capture, moves and the release reach the button even when the pointer is outside.
      SetCapture(h);
      change(h, [](BUTTON_T& b) { b.mouseDown = true; });
      setPushed(h, true);
      return 0;
    case WM_MOUSEMOVE:
      if (get(h).mouseDown) setPushed(h, inside(h, lp));
      return 0;
    case WM_LBUTTONUP: {
      BUTTON_T b = get(h);
      if (!b.mouseDown) return 0;
      change(h, [](BUTTON_T& s) { s.mouseDown = false; });
      // Decided before setPushed clears the flag it depends on.
      bool clicked = b.pushed && inside(h, lp);
      setPushed(h, false);
      // mouseDown is already false, so the WM_CAPTURECHANGED that this causes finds nothing to
      // cancel.
      if (GetCapture() == h) ReleaseCapture();
      // Comes last, because the parent's handler may do as it likes, even destroy the button.
      if (clicked) click(h);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // The capture went elsewhere during a press, so the press ends without a click.
      if (get(h).mouseDown) {
        change(h, [](BUTTON_T& s) { s.mouseDown = false; });
        setPushed(h, false);
      }
      return 0;
    case WM_KEYDOWN:
      if (wp == VK_SPACE && kindOf(h) != BS_GROUPBOX) {
        change(h, [](BUTTON_T& b) { b.spaceDown = true; });
        setPushed(h, true);
      }
      return 0;
    case WM_KEYUP:
      // spaceDown makes sure that the key went down on this button and not on one that had the
      // focus before.
      if (wp == VK_SPACE && get(h).spaceDown) {
        change(h, [](BUTTON_T& b) { b.spaceDown = false; });
        bool was = get(h).pushed;
        setPushed(h, false);
        if (was) click(h);
      }
      return 0;
    case WM_CHAR: return 0;
    case WM_SETFOCUS:
      change(h, [](BUTTON_T& b) { b.focused = true; });
      redraw(h);
      if (styleOf(h) & BS_NOTIFY) ctlNotify(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      change(h, [](BUTTON_T& b) {
        b.focused = false;
        b.spaceDown = false;
      });
      // A Space press ends with the focus and its key-up will not click; a mouse press goes on,
      // since it depends on the capture.
      if (get(h).pushed && !get(h).mouseDown) setPushed(h, false);
      redraw(h);
      if (styleOf(h) & BS_NOTIFY) ctlNotify(h, BN_KILLFOCUS);
      return 0;
    case BM_GETCHECK: return checkable(kindOf(h)) ? get(h).check : 0;
    case BM_SETCHECK: {
      DWORD k = kindOf(h);
      if (!checkable(k)) return 0;
      UINT v = UINT(wp);
      // An unknown value, or the third state on a two-state kind, becomes checked: 2 on a
      // BS_AUTOCHECKBOX is stored as 1.
      if (v > BST_INDETERMINATE || (v == BST_INDETERMINATE && k != BS_3STATE && k != BS_AUTO3STATE)) v = BST_CHECKED;
      if (get(h).check != v) {
        change(h, [&](BUTTON_T& b) { b.check = v; });
        redraw(h);
      }
      return 0;
    }
    case BM_GETSTATE: {
      BUTTON_T b = get(h);
      // The check lies in the low two bits: a checked, pushed button without the focus gives 1 + 4
      // = 5.
      return LRESULT((checkable(kindOf(h)) ? b.check : 0u) | (b.pushed ? BST_PUSHED : 0u) |
                     (b.focused ? BST_FOCUS : 0u));
    }
    case BM_SETSTATE: setPushed(h, wp != 0); return 0;
    case BM_SETSTYLE: {
      // The low 16 bits are the button's own styles; the WS_ bits above them stay as they are.
      DWORD style = (styleOf(h) & ~DWORD(0xFFFF)) | (DWORD(wp) & 0xFFFF);
      SetWindowLongA(h, GWL_STYLE, LONG(style));
      if (lp) redraw(h);
      return 0;
    }
    case BM_CLICK: {
      // As a press and a release inside would.
      SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessageA(h, WM_LBUTTONUP, 0, 0);
      return 0;
    }
    case BM_GETIMAGE: {
      BUTTON_T b = get(h);
      return b.imageType == UINT(wp) ? LRESULT(b.image) : 0;
    }
    case BM_SETIMAGE: {
      if (wp != IMAGE_BITMAP && wp != IMAGE_ICON) return 0;
      HANDLE old = 0;
      change(h, [&](BUTTON_T& b) {
        // The old image is handed back just when it has the type being set, so a caller does not
        // take an icon for a bitmap.
        old = b.imageType == UINT(wp) ? b.image : 0;
        b.image = HANDLE(lp);
        b.imageType = UINT(wp);
      });
      redraw(h);
      return LRESULT(old);
    }
  }
  return DefWindowProcA(h, m, wp, lp);
}
