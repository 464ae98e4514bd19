// The tool bar: a row of buttons with images from added bitmaps and texts
// from added string blocks, check buttons and groups, separators, and
// WM_COMMAND with the button's id on a click.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/comctl/commctrl.h"
#include "platform/module/winmodule.h"
#include "platform/module/winresource.h"
#include "platform/user/controls/ctlpriv.h"

namespace {
// Keeps the state of each tool bar in bars, keyed by its window, and answers the bar's messages
// from it. ccToolbarProc creates the entry on WM_CREATE and removes it with its images and tip
// window on WM_NCDESTROY. Painting, hit tests, TB_GETITEMRECT and the tips' areas all take
// positions from buttonRect, so they agree with each other. Changes that affect the look
// invalidate the window and are drawn by the next WM_PAINT. A program has to send
// TB_BUTTONSTRUCTSIZE before it adds buttons. ccStandardStripDib is separate and draws the
// built-in pictures in memory.
constexpr int SEP_WIDTH = 8;
// Limits in bytes how far a string block is read when its closing double zero does not come.
constexpr size_t MAX_BLOCK = 65536;

// Buttons refer to pictures and texts by index, so entries are added at the end and a single one
// is not taken out; removing one would shift the meaning of the later indexes.
struct TOOLBAR_T {
  std::vector<TBBUTTON> buttons;
  std::vector<std::string> strings;
  HIMAGELIST images = nullptr;
  // The size of one picture. It may change while the image list is empty and is fixed once the
  // list holds a picture.
  int bmpCx = 16, bmpCy = 15;
  int btnCx = 24, btnCy = 22;
  // Stays 0 until the program tells its record size, and insertButtons refuses buttons until then.
  UINT structSize = 0;
  // Index of the button the mouse went down on, or -1 when none is held.
  int pressed = -1;
  HWND tips = 0;
  // What was last registered with the tip window, compared on mouse messages to see whether the
  // buttons have changed.
  std::vector<std::pair<UINT, RECT>> tipTools;   // the tools the tips know
};
// References to an entry stay good while other bars come and go, but bars[h] makes an empty entry
// for a window that has none.
std::map<HWND, TOOLBAR_T> bars;

// Adds the pictures of bm and returns the index of the first, or -1 on failure. The bitmap remains
// the caller's to delete. The list is created at the first need, with the picture size valid at
// that moment.
int addImages(HWND h, TOOLBAR_T& s, HBITMAP bm, COLORREF mask) {
  if (!s.images) s.images = ImageList_Create(s.bmpCx, s.bmpCy, ILC_COLOR32 | ILC_MASK, 16, 16);
  // The count before adding is the index the first new picture will get.
  int first = ImageList_GetImageCount(s.images);
  if (ImageList_AddMasked(s.images, bm, mask) < 0) return -1;
  InvalidateRect(h, nullptr, TRUE);
  return first;
}

// Adds up the widths of the buttons before index, which must be in range. With buttons 40 wide and
// a separator at index 2, button 3 starts at 40 + 40 + 8 = 88 and ends at 128.
RECT buttonRect(const TOOLBAR_T& s, int index) {
  int x = 0;
  for (int i = 0; i < index; i++)
    if (!(s.buttons[size_t(i)].fsState & TBSTATE_HIDDEN))
      x += (s.buttons[size_t(i)].fsStyle & TBSTYLE_SEP) ? SEP_WIDTH : s.btnCx;
  const TBBUTTON& b = s.buttons[size_t(index)];
  // A hidden button keeps its index but gets no width, so painting skips it and no point can hit
  // it.
  int w = (b.fsState & TBSTATE_HIDDEN) ? 0 : (b.fsStyle & TBSTYLE_SEP) ? SEP_WIDTH : s.btnCx;
  return RECT{x, 2, x + w, 2 + s.btnCy};
}

// Right and bottom edges are outside, so at a width of 40 the point x 40 belongs to the second
// button. Separators are never hit, but a disabled button is, and the caller has to check its
// state.
int buttonAt(const TOOLBAR_T& s, int x, int y) {
  for (size_t i = 0; i < s.buttons.size(); i++) {
    RECT r = buttonRect(s, int(i));
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom && !(s.buttons[i].fsStyle & TBSTYLE_SEP))
      return int(i);
  }
  return -1;
}

// Separators are passed over because their id may equal a command, such as 0. If two buttons share
// a command, the first is found.
int indexOf(const TOOLBAR_T& s, int command) {
  for (size_t i = 0; i < s.buttons.size(); i++)
    if (s.buttons[i].idCommand == command && !(s.buttons[i].fsStyle & TBSTYLE_SEP)) return int(i);
  return -1;
}

// Checks a button of a group and clears the others of its run.
void checkInGroup(TOOLBAR_T& s, int index) {
  // The group style consists of several bits, so the whole value is compared. The walk goes
  // outwards from index and stops at the first button without it, which is how a separator splits
  // two groups.
  auto inGroup = [&](int i) {
    const TBBUTTON& b = s.buttons[size_t(i)];
    return (b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP;
  };
  for (int i = index - 1; i >= 0 && inGroup(i); i--) s.buttons[size_t(i)].fsState &= BYTE(~TBSTATE_CHECKED);
  for (int i = index + 1; i < int(s.buttons.size()) && inGroup(i); i++)
    s.buttons[size_t(i)].fsState &= BYTE(~TBSTATE_CHECKED);
  s.buttons[size_t(index)].fsState |= TBSTATE_CHECKED;
}

// Fills in the header anew on each call and waits for the parent, so what the parent writes into
// nm can be read on return. Without a parent the answer is 0, the same as a no.
LRESULT notify(HWND h, UINT code, NMTOOLBARA* nm) {
  HWND parent = GetParent(h);
  nm->hdr = NMHDR{h, UINT(GetDlgCtrlID(h)), code};
  return parent ? SendMessageA(parent, WM_NOTIFY, WPARAM(GetDlgCtrlID(h)), LPARAM(reinterpret_cast<uintptr_t>(nm)))
                : 0;
}

void paint(HWND h) {
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(h, &ps);
  TOOLBAR_T& s = bars[h];
  RECT c{};
  GetClientRect(h, &c);
  FillRect(dc, &c, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, ctlFont(0));
  for (size_t i = 0; i < s.buttons.size(); i++) {
    const TBBUTTON& b = s.buttons[i];
    RECT r = buttonRect(s, int(i));
    // Hidden buttons have an empty rectangle.
    if (r.right <= r.left) continue;
    if (b.fsStyle & TBSTYLE_SEP) {
      // A strip two pixels wide in the middle of the gap: from 3 to 5 for a width of 8.
      RECT e{r.left + SEP_WIDTH / 2 - 1, r.top + 1, r.left + SEP_WIDTH / 2 + 1, r.bottom - 1};
      DrawEdge(dc, &e, EDGE_ETCHED, BF_LEFT);
      continue;
    }
    // A checked button looks the same as one held down; the picture and text then move by one
    // pixel as well.
    bool down = (b.fsState & (TBSTATE_PRESSED | TBSTATE_CHECKED)) != 0;
    RECT e = r;
    DrawEdge(dc, &e, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    int off = down ? 1 : 0;
    // An index outside the added texts, such as -1, means a button with just a picture.
    bool hasText = b.iString >= 0 && b.iString < int(s.strings.size());
    // With a text the picture sits 3 pixels from the top; without one it is centred, at (36 - 16)
    // / 2 = 10 for a button 36 high and a picture of 16.
    int imgY = r.top + (hasText ? 3 : (s.btnCy - s.bmpCy) / 2) + off;
    if (s.images && b.iBitmap >= 0)
      ImageList_Draw(s.images, b.iBitmap, dc, r.left + (s.btnCx - s.bmpCx) / 2 + off, imgY, ILD_TRANSPARENT);
    if (hasText) {
      // The text takes the room from the picture's lower edge down to the button's.
      RECT t{r.left + 1 + off, imgY + s.bmpCy, r.right - 1 + off, r.bottom - 1};
      SetTextColor(dc, GetSysColor((b.fsState & TBSTATE_ENABLED) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      const std::string& text = s.strings[size_t(b.iString)];
      DrawTextA(dc, text.c_str(), int(text.size()), &t, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  SelectObject(dc, oldFont);
  EndPaint(h, &ps);
}

bool insertButtons(HWND h, int at, int count, const TBBUTTON* in) {
  TOOLBAR_T& s = bars[h];
  // The records are read as an array of TBBUTTON, so a program that told another size, or none,
  // would have its fields read from the wrong places.
  if (s.structSize != sizeof(TBBUTTON) || !in || count < 0) return false;
  // A position past the end appends, and a negative one goes to the front.
  at = std::clamp(at, 0, int(s.buttons.size()));
  s.buttons.insert(s.buttons.begin() + at, in, in + count);
  InvalidateRect(h, nullptr, TRUE);
  return true;
}
}  // namespace

// The built-in strips: 15 standard pictures or 11 view pictures, each a
// simple figure of its own colour and shape on the transparent magenta, kept
// as bitmap resources of the module (a 24-bit bottom-up DIB).
std::vector<uint8_t> ccStandardStripDib(UINT id) {
  bool large = id == IDB_STD_LARGE_COLOR || id == IDB_VIEW_LARGE_COLOR;
  bool view = id == IDB_VIEW_SMALL_COLOR || id == IDB_VIEW_LARGE_COLOR;
  // An id that names none of the four strips gives an empty result.
  if (id != IDB_STD_SMALL_COLOR && !large && !view) return {};
  int n = view ? 11 : 15, size = large ? 24 : 16, width = n * size;
  std::vector<COLORREF> px(size_t(width) * size_t(size), RGB(255, 0, 255));
  // Fills a rectangle in strip coordinates with y going down; right and bottom are outside, and
  // parts beyond the strip are cut off.
  auto fill = [&](int l, int t, int r, int b, COLORREF c) {
    for (int y = std::max(0, t); y < std::min(size, b); y++)
      for (int x = std::max(0, l); x < std::min(width, r); x++) px[size_t(y) * size_t(width) + size_t(x)] = c;
  };
  static const COLORREF colours[] = {RGB(0, 0, 128), RGB(0, 128, 0), RGB(128, 0, 0), RGB(0, 128, 128),
                                     RGB(128, 0, 128), RGB(128, 128, 0), RGB(0, 0, 0)};
  for (int p = 0; p < n; p++) {
    // View pictures continue the numbering at 15, so they do not repeat the look of the first
    // standard ones. The margin m is 2 pixels for size 16 and 3 for size 24.
    int k = p + (view ? 15 : 0), x = p * size, m = size / 8;
    // Seven colours and three shapes have no common factor, so a pair of them comes back after 21
    // pictures; the mark drawn below then tells such pictures apart.
    COLORREF c = colours[k % 7];
    int l = x + m, t = m, r = x + size - m, b = size - m;
    switch (k % 3) {
      case 0:
        fill(l, t, r, b, c);
        break;
      case 1: {
        // A full upper half on a narrow stem. At size 16 the figure runs from 2 to 14, mid is 8
        // and the stem covers 6 to 10 across.
        int mid = t + (b - t) / 2, third = (r - l) / 3;
        fill(l, t, r, mid, c);
        fill(l + third, mid, r - third, b, c);
        break;
      }
      default:
        // Each row is one pixel high and loses i / 2 on both sides. At size 16 the first row is 12
        // wide and the last, with i at 11, is 2 wide.
        for (int i = 0; i < b - t; i++) fill(l + i / 2, t + i, r - i / 2, t + i + 1, c);
    }
    // A mark of the picture's number keeps each one distinct.
    for (int i = 0; i <= k / 3; i++) fill(x + m + 1 + 2 * i, size - m - 2, x + m + 2 + 2 * i, size - m - 1, RGB(255, 255, 255));
  }
  // Rows of a DIB take a multiple of four bytes; 240 pixels need 720, which already is one.
  size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
  // The pixels follow the header directly, as a 24-bit DIB of this kind has no colour table.
  std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + stride * size_t(size));
  BITMAPINFOHEADER bh{};
  bh.biSize = sizeof bh;
  bh.biWidth = width;
  bh.biHeight = size;
  bh.biPlanes = 1;
  bh.biBitCount = 24;
  bh.biCompression = BI_RGB;
  memcpy(dib.data(), &bh, sizeof bh);
  for (int y = 0; y < size; y++) {
    // A positive height means the bottom row is stored first, so at size 16 row 0 of the picture
    // goes to stored row 15.
    uint8_t* row = dib.data() + sizeof bh + stride * size_t(size - 1 - y);
    for (int x = 0; x < width; x++) {
      COLORREF c = px[size_t(y) * size_t(width) + size_t(x)];
      // A DIB stores blue first and red last, the reverse of the order in a COLORREF.
      row[3 * x] = GetBValue(c);
      row[3 * x + 1] = GetGValue(c);
      row[3 * x + 2] = GetRValue(c);
    }
  }
  return dib;
}

// In messages about one button wp is an index for TB_GETBUTTON, TB_DELETEBUTTON and
// TB_GETITEMRECT, but a command id for the state, check and enable messages, which look it up with
// indexOf. Cases that break, and messages not listed, go on to DefWindowProcA.
LRESULT ccToolbarProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_CREATE:
      bars[h] = TOOLBAR_T{};
      if (GetWindowLongA(h, GWL_STYLE) & TBSTYLE_TOOLTIPS)
        bars[h].tips = CreateWindowExA(0, TOOLTIPS_CLASSA, "", WS_POPUP, 0, 0, 0, 0, h, 0, 0, nullptr);
      return 0;
    case WM_NCDESTROY: {
      // The handles are taken from a copy, because the entry is erased before they are destroyed.
      TOOLBAR_T s = bars[h];
      bars.erase(h);
      if (s.images) ImageList_Destroy(s.images);
      // The tip is owned by the bar and may already have gone with it.
      if (s.tips && IsWindow(s.tips)) DestroyWindow(s.tips);
      break;
    }
    case WM_NOTIFY: {
      // The tips' questions go to the parent with the button's command as the id.
      auto* nm = reinterpret_cast<NMHDR*>(lp);
      HWND parent = GetParent(h);
      // The structure is passed on as it is, so a text the parent writes into it reaches the tip.
      // Notifications from other windows are answered with 0.
      if (nm && parent && nm->hwndFrom == bars[h].tips) return SendMessageA(parent, WM_NOTIFY, wp, lp);
      return 0;
    }
    case WM_PAINT:
      paint(h);
      return 0;
    case TB_BUTTONSTRUCTSIZE:
      bars[h].structSize = UINT(wp);
      return 0;
    case TB_SETBITMAPSIZE: {
      TOOLBAR_T& s = bars[h];
      if (s.images && ImageList_GetImageCount(s.images)) return FALSE;   // sized before the first bitmap
      s.bmpCx = std::max(1, int(LOWORD(lp)));
      s.bmpCy = std::max(1, int(HIWORD(lp)));
      // The button grows to hold the picture with a border but never shrinks here: pictures 24
      // wide raise the default 24 to 31.
      s.btnCx = std::max(s.btnCx, s.bmpCx + 7);
      s.btnCy = std::max(s.btnCy, s.bmpCy + 7);
      return TRUE;
    }
    case TB_SETBUTTONSIZE: {
      TOOLBAR_T& s = bars[h];
      // This message may also make buttons smaller, down to two pixels more than the picture.
      s.btnCx = std::max(int(LOWORD(lp)), s.bmpCx + 2);
      s.btnCy = std::max(int(HIWORD(lp)), s.bmpCy + 2);
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TB_ADDBITMAP: {
      TOOLBAR_T& s = bars[h];
      const auto* ab = reinterpret_cast<const TBADDBITMAP*>(lp);
      if (!ab) return -1;
      // With this marker nID names a built-in strip, which is loaded from the module's resources
      // like any other bitmap.
      if (ab->hInst == HINST_COMMCTRL) {
        HBITMAP bm = HBITMAP(uintptr_t(LoadImageA(GetModuleHandleA("COMCTL32"),
                                                  MAKEINTRESOURCEA(CC_STRIP_RESOURCE + ab->nID), IMAGE_BITMAP, 0, 0, 0)));
        if (!bm) return -1;
        bool large = ab->nID == IDB_STD_LARGE_COLOR || ab->nID == IDB_VIEW_LARGE_COLOR;
        // The strip decides the picture size while no picture is held. An empty list made for the
        // earlier size is dropped, so that addImages creates one that fits.
        if (!s.images || !ImageList_GetImageCount(s.images)) {
          if (s.images) ImageList_Destroy(s.images);
          s.images = nullptr;
          s.bmpCx = s.bmpCy = large ? 24 : 16;
          s.btnCx = std::max(s.btnCx, s.bmpCx + 7);
          s.btnCy = std::max(s.btnCy, s.bmpCy + 7);
        }
        int first = addImages(h, s, bm, RGB(255, 0, 255));
        // The image list has copied the pixels, so the loaded bitmap is no longer needed.
        DeleteObject(bm);
        return first;
      }
      // With no module given, nID is itself the handle of a bitmap.
      HBITMAP bm = ab->hInst ? HBITMAP(uintptr_t(LoadImageA(ab->hInst, MAKEINTRESOURCEA(ab->nID), IMAGE_BITMAP, 0,
                                                            0, 0)))
                             : HBITMAP(ab->nID);
      if (!bm) return -1;
      int first = addImages(h, s, bm, RGB(192, 192, 192));
      // A bitmap passed in as a handle still belongs to the program; just the one loaded here is
      // deleted.
      if (ab->hInst) DeleteObject(bm);
      return first;
    }
    case TB_ADDSTRINGA: {
      TOOLBAR_T& s = bars[h];
      int first = int(s.strings.size());
      // A nonzero wp is the module whose string resource lp names; otherwise lp points at a block
      // of texts in memory.
      if (wp) {
        char text[256] = {};
        if (!LoadStringA(HINSTANCE(wp), UINT(LOWORD(lp)), text, sizeof text)) return -1;
        s.strings.emplace_back(text);
        return first;
      }
      const char* p = reinterpret_cast<const char*>(lp);
      if (!p) return -1;
      // Texts one after another, each ending with a zero, the block with two.
      size_t at = 0;
      // For "New\0Open\0Bold\0" at goes 0, 4, 9 and 14, where the closing zero stops it. An empty
      // text therefore cannot be part of a block.
      while (at < MAX_BLOCK && p[at]) {
        // The search for the zero is bounded by what is left of the limit.
        size_t len = strnlen(p + at, MAX_BLOCK - at);
        s.strings.emplace_back(p + at, len);
        at += len + 1;
      }
      return first;
    }
    case TB_ADDBUTTONSA:
      return insertButtons(h, int(bars[h].buttons.size()), int(wp), reinterpret_cast<const TBBUTTON*>(lp));
    case TB_INSERTBUTTONA:
      return insertButtons(h, int(wp), 1, reinterpret_cast<const TBBUTTON*>(lp));
    case TB_DELETEBUTTON: {
      TOOLBAR_T& s = bars[h];
      // The cast turns a wp of -1 into a negative number, which the first test catches.
      if (int(wp) < 0 || int(wp) >= int(s.buttons.size())) return FALSE;
      s.buttons.erase(s.buttons.begin() + int(wp));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TB_BUTTONCOUNT:
      return LRESULT(bars[h].buttons.size());
    case TB_GETBUTTON: {
      TOOLBAR_T& s = bars[h];
      auto* out = reinterpret_cast<TBBUTTON*>(lp);
      if (!out || int(wp) < 0 || int(wp) >= int(s.buttons.size())) return FALSE;
      *out = s.buttons[wp];
      return TRUE;
    }
    case TB_COMMANDTOINDEX:
      return indexOf(bars[h], int(wp));
    case TB_GETITEMRECT: {
      TOOLBAR_T& s = bars[h];
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || int(wp) < 0 || int(wp) >= int(s.buttons.size())) return FALSE;
      *r = buttonRect(s, int(wp));
      return TRUE;
    }
    case TB_GETSTATE: {
      int i = indexOf(bars[h], int(wp));
      // -1 tells an unknown command apart from a button whose state is 0.
      return i < 0 ? -1 : bars[h].buttons[size_t(i)].fsState;
    }
    case TB_SETSTATE: {
      int i = indexOf(bars[h], int(wp));
      if (i < 0) return FALSE;
      // The whole state is replaced, so bits missing from lp are cleared.
      bars[h].buttons[size_t(i)].fsState = BYTE(LOWORD(lp));
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TB_ENABLEBUTTON:
    case TB_CHECKBUTTON: {
      TOOLBAR_T& s = bars[h];
      int i = indexOf(s, int(wp));
      if (i < 0) return FALSE;
      BYTE flag = m == TB_ENABLEBUTTON ? TBSTATE_ENABLED : TBSTATE_CHECKED;
      if (LOWORD(lp)) {
        // A button of a group goes through checkInGroup so that the others are cleared. Unchecking
        // takes the other branch and may leave a group with none checked.
        if (m == TB_CHECKBUTTON && (s.buttons[size_t(i)].fsStyle & TBSTYLE_GROUP)) checkInGroup(s, i);
        else s.buttons[size_t(i)].fsState |= flag;
      } else {
        s.buttons[size_t(i)].fsState &= BYTE(~flag);
      }
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case TB_AUTOSIZE: {
      HWND parent = GetParent(h);
      if (!parent) return 0;
      RECT pc{};
      GetClientRect(parent, &pc);
      // The bar goes to the top of the parent at its full width. The 6 extra pixels surround the
      // buttons, which start at y 2: a height of 36 gives 42.
      SetWindowPos(h, 0, 0, 0, pc.right, bars[h].btnCy + 6, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case TB_GETTOOLTIPS:
      return LRESULT(bars[h].tips);
    case TB_CUSTOMIZE: {
      // Asks the parent for the buttons it offers and which of the bar's may
      // be removed or have others put before them; the answers are for the
      // parent's own customising window, the bar itself is left as it is.
      if (!(GetWindowLongA(h, GWL_STYLE) & CCS_ADJUSTABLE)) return 0;
      NMTOOLBARA nm{};
      notify(h, TBN_BEGINADJUST, &nm);
      char text[128];
      // The parent ends the questions by answering 0; the limit stops one that keeps saying yes.
      for (int i = 0; i < 1024; i++) {
        nm = NMTOOLBARA{};
        nm.iItem = i;
        nm.pszText = text;
        nm.cchText = sizeof text;
        // Emptied before each question so that the text of the previous button is not left in it.
        text[0] = 0;
        if (!notify(h, TBN_GETBUTTONINFOA, &nm)) break;
      }
      // The entry is looked up again on each round, since the parent may add or delete buttons
      // while it answers.
      for (size_t i = 0; i < bars[h].buttons.size(); i++) {
        nm = NMTOOLBARA{};
        nm.iItem = int(i);
        nm.tbButton = bars[h].buttons[i];
        notify(h, TBN_QUERYDELETE, &nm);
        notify(h, TBN_QUERYINSERT, &nm);
      }
      nm = NMTOOLBARA{};
      notify(h, TBN_ENDADJUST, &nm);
      return 0;
    }
    case WM_LBUTTONDBLCLK:   // a quick second click is a click of its own
      m = WM_LBUTTONDOWN;
      [[fallthrough]];
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      TOOLBAR_T& s = bars[h];
      // The coordinates are signed: with the mouse captured, a point left of or above the bar is
      // negative.
      int x = short(LOWORD(lp)), y = short(HIWORD(lp));
      if (s.tips) {
        // The tips learn the buttons again only when they have changed, so a
        // tip already up stays up while the mouse moves within its button.
        std::vector<std::pair<UINT, RECT>> want;
        for (size_t i = 0; i < s.buttons.size(); i++)
          if (!(s.buttons[i].fsStyle & TBSTYLE_SEP)) want.emplace_back(UINT(s.buttons[i].idCommand), buttonRect(s, int(i)));
        auto same = [](const std::pair<UINT, RECT>& a, const std::pair<UINT, RECT>& b) {
          return a.first == b.first && a.second.left == b.second.left && a.second.top == b.second.top &&
                 a.second.right == b.second.right && a.second.bottom == b.second.bottom;
        };
        if (!std::equal(want.begin(), want.end(), s.tipTools.begin(), s.tipTools.end(), same)) {
          // The old tools go before the new ones come, because the tip refuses a second tool with
          // an id it already holds.
          for (auto& [id, r] : s.tipTools) {
            TOOLINFOA ti{sizeof ti, 0, h, id, r, 0, LPSTR_TEXTCALLBACKA, 0};
            SendMessageA(s.tips, TTM_DELTOOLA, 0, LPARAM(reinterpret_cast<uintptr_t>(&ti)));
          }
          for (auto& [id, r] : want) {
            // The tool's id is the button's command, which is how the parent learns which text is
            // wanted, and the callback value makes the tip ask for it when needed.
            TOOLINFOA ti{sizeof ti, 0, h, id, r, 0, LPSTR_TEXTCALLBACKA, 0};
            SendMessageA(s.tips, TTM_ADDTOOLA, 0, LPARAM(reinterpret_cast<uintptr_t>(&ti)));
          }
          s.tipTools = std::move(want);
        }
        // The tip gets the message before the click is dealt with, so it can hide on a press, even
        // on a disabled button.
        MSG msg{h, m, wp, lp, 0, {}};
        SendMessageA(s.tips, TTM_RELAYEVENT, 0, LPARAM(reinterpret_cast<uintptr_t>(&msg)));
      }
      if (m == WM_LBUTTONDOWN) {
        int i = buttonAt(s, x, y);
        // pressed stays -1 here, so the release that follows does nothing either.
        if (i < 0 || !(s.buttons[size_t(i)].fsState & TBSTATE_ENABLED)) return 0;
        s.pressed = i;
        s.buttons[size_t(i)].fsState |= TBSTATE_PRESSED;
        // The capture brings the release to this window even if the mouse has left it by then.
        SetCapture(h);
        InvalidateRect(h, nullptr, TRUE);
      } else if (m == WM_LBUTTONUP && s.pressed >= 0) {
        int i = s.pressed;
        // Reset before the capture is released, so that messages sent by that call no longer find
        // a button held.
        s.pressed = -1;
        ReleaseCapture();
        // Buttons may have been deleted while the mouse was down, leaving the index past the end.
        if (i >= int(s.buttons.size())) return 0;
        s.buttons[size_t(i)].fsState &= BYTE(~TBSTATE_PRESSED);
        InvalidateRect(h, nullptr, TRUE);
        // Letting go elsewhere cancels the click: a press on button 1 that ends over button 3
        // sends no command.
        if (buttonAt(s, x, y) != i) return 0;
        TBBUTTON& b = s.buttons[size_t(i)];
        // The whole value is compared because a plain check button shares a bit with it. A group
        // button stays checked on a second click, while a plain one toggles.
        if ((b.fsStyle & TBSTYLE_CHECKGROUP) == TBSTYLE_CHECKGROUP) checkInGroup(s, i);
        else if (b.fsStyle & TBSTYLE_CHECK) b.fsState ^= TBSTATE_CHECKED;
        // The command is read before the message goes out and nothing of the state is used after
        // it, as the parent may change or destroy the bar in response.
        int command = b.idCommand;
        HWND parent = GetParent(h);
        if (parent) SendMessageA(parent, WM_COMMAND, MAKELONG(WORD(command), 0), LPARAM(h));
      }
      return 0;
    }
  }
  return DefWindowProcA(h, m, wp, lp);
}
