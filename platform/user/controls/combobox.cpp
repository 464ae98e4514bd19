// The combo box: a selection field over a list. CBS_SIMPLE shows an edit
// field (identifier 1001) above a list that is always there; CBS_DROPDOWN an
// edit field and a button that drops the list below; CBS_DROPDOWNLIST a field
// showing the current item, the list dropped by the field itself. The list is
// a "ComboLBox" that reports to the combo; the combo tells its parent in
// CBN_* notifications. A dropped list is a pop-up the combo owns; it holds
// the mouse, so that a press outside it closes it, and it closes when the
// focus leaves the combo.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/user/controls/ctlpriv.h"

namespace {
// Runs the combo box by steering its edit field and its list, and keeps in COMBO_T what those
// windows do not hold. The list is the one store of items and selection: most CB_ messages become
// LB_ messages, and showSelection copies the chosen text to the field. drop and closeUp open and
// close the list, and openSel, saved by drop, is what a cancel returns to. The child windows
// report back through WM_COMMAND, ctlComboListChanged and ctlComboListDone. Calls nest through
// messages, so the lock guards just the map.
constexpr int LIST_ID = 1000;
constexpr int MAX_ITEM_HEIGHT = 255;

// OK keeps the list's selection, CANCEL restores the one from the time of the drop, and QUIET
// keeps it without sending CBN_SELENDOK or CBN_SELENDCANCEL. CBN_CLOSEUP follows in each case.
enum CLOSE_KIND { CLOSE_OK, CLOSE_CANCEL, CLOSE_QUIET };

// The current item is not kept here but asked of the list each time. edit stays 0 for
// CBS_DROPDOWNLIST, and the code uses that as its test for an edit field.
struct COMBO_T {
  HWND edit = 0, list = 0;
  bool dropped = false;
  int dropHeight = 0;        // the whole height asked for at creation
  int fieldItem = 0;         // the height of the selection field's text
  int openSel = -1;          // the selection as the list was dropped
  HFONT font = 0;
  bool focused = false;      // the combo or its edit field has the focus
  // While this is set, EN_UPDATE and EN_CHANGE are not passed on, so the combo's own writes are
  // not reported as typing.
  bool settingText = false;  // the combo itself is changing the edit field
  bool extendedUi = false;
  bool pressed = false;
};
std::mutex lock;
std::map<HWND, std::shared_ptr<COMBO_T>> combos;

// Makes the state on first use and shares it: the pointer keeps COMBO_T alive even when a handler
// destroys the combo and WM_NCDESTROY erases the entry.
std::shared_ptr<COMBO_T> get(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  auto& c = combos[h];
  if (!c) c = std::make_shared<COMBO_T>();
  return c;
}
// Gives null for a combo without state, for callers that may run when it is gone; get would leave
// a new entry behind.
std::shared_ptr<COMBO_T> find(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  auto it = combos.find(h);
  return it == combos.end() ? nullptr : it->second;
}

DWORD styleOf(HWND h) { return DWORD(GetWindowLongA(h, GWL_STYLE)); }
// The three kinds are the values 1 to 3 of the low two bits, so they are compared and not tested
// as flags.
DWORD kindOf(HWND h) { return styleOf(h) & 0x3; }
bool simple(HWND h) { return kindOf(h) == CBS_SIMPLE; }
bool dropList(HWND h) { return kindOf(h) == CBS_DROPDOWNLIST; }
bool ownerDrawn(HWND h) { return (styleOf(h) & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) != 0; }

void notify(HWND h, WORD code) { ctlNotify(h, code); }

// Measured on the screen's DC, because the height is needed before the combo paints. The old font
// goes back before the DC is released; 16 is used when no height is reported.
int fontHeight(HFONT font) {
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, ctlFont(font));
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

// Three pixels above and three below the text: a text height of 16 gives a field of 22. layout
// places the edit field at 3 to match.
int fieldHeight(const COMBO_T& c) { return c.fieldItem + 6; }
int buttonWidth() { return GetSystemMetrics(SM_CXVSCROLL); }

// Places the edit field, the button's room and a simple combo's list.
void layout(HWND h, COMBO_T& c) {
  RECT cr;
  GetClientRect(h, &cr);
  int fh = fieldHeight(c);
  // A combo that drops its list is just as high as its field, whatever height was asked for.
  // WM_SIZE calls layout for a simple combo alone, so this SetWindowPos does not lead back here.
  if (!simple(h) && cr.bottom != fh) {
    RECT wr;
    GetWindowRect(h, &wr);
    SetWindowPos(h, 0, 0, 0, wr.right - wr.left, fh, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetClientRect(h, &cr);
  }
  // With a client area 100 wide and a 16-pixel button, editRight is 100 - 3 - 16 = 81 and the edit
  // field is 78 wide.
  int editRight = simple(h) ? cr.right - 3 : cr.right - 3 - buttonWidth();
  if (c.edit) MoveWindow(c.edit, 3, 3, std::max(0, editRight - 3), c.fieldItem, TRUE);
  if (simple(h) && c.list) MoveWindow(c.list, 0, fh, cr.right, std::max(0, int(cr.bottom) - fh), TRUE);
}

// LB_ERR and CB_ERR are both -1, so the list's answer can be returned as the combo's own; without
// a list the answer is that same error.
LRESULT toList(const COMBO_T& c, UINT m, WPARAM wp, LPARAM lp) {
  return c.list ? SendMessageA(c.list, m, wp, lp) : CB_ERR;
}

// Asks for the length first, then reads into one byte more for the NUL, which is cut off again. An
// index that the list refuses gives an empty text.
std::string itemText(const COMBO_T& c, int i) {
  LRESULT n = toList(c, LB_GETTEXTLEN, WPARAM(i), 0);
  if (n < 0) return "";
  std::string s(size_t(n) + 1, '\0');
  toList(c, LB_GETTEXT, WPARAM(i), ctlPtr(s.data()));
  s.resize(size_t(n));
  return s;
}

// Shows the list's selection in the selection field.
void showSelection(HWND h, COMBO_T& c) {
  if (c.edit) {
    int cur = int(toList(c, LB_GETCURSEL, 0, 0));
    std::string t = cur >= 0 && !ownerDrawn(h) ? itemText(c, cur) : cur >= 0 ? itemText(c, cur) : "";
    // The edit field reports a change when its text is set; the flag has to be up around the call,
    // or childCommand would tell the parent of an edit.
    c.settingText = true;
    SetWindowTextA(c.edit, t.c_str());
    SendMessageA(c.edit, EM_SETSEL, 0, -1);
    c.settingText = false;
  }
  // Without an edit field this is the whole update: paint asks the list for its selection and
  // draws it.
  InvalidateRect(h, nullptr, TRUE);
}

// An index out of range or already current changes nothing, so pressing Up on the first item sends
// no CBN_SELCHANGE.
void selectItem(HWND h, COMBO_T& c, int i, bool tell) {
  int count = int(toList(c, LB_GETCOUNT, 0, 0));
  if (i < 0 || i >= count) return;
  if (toList(c, LB_GETCURSEL, 0, 0) == i) return;
  toList(c, LB_SETCURSEL, WPARAM(i), 0);
  showSelection(h, c);
  if (tell) notify(h, CBN_SELCHANGE);
}

void drop(HWND h, COMBO_T& c, bool byMouse) {
  if (simple(h) || c.dropped || !c.list) return;
  // Sent before the selection and the item height are read, so a parent can fill the list or
  // select an item in its handler.
  notify(h, CBN_DROPDOWN);
  c.openSel = int(toList(c, LB_GETCURSEL, 0, 0));
  RECT wr;
  GetWindowRect(h, &wr);
  int itemH = std::max(1, int(toList(c, LB_GETITEMHEIGHT, 0, 0)));
  // What the asked height leaves below the field, but at least one item and 2 pixels: 200 with a
  // window 22 high gives a list of 178.
  int listH = std::max(itemH + 2, c.dropHeight - int(wr.bottom - wr.top));
  SetWindowPos(c.list, HWND(HWND_TOPMOST_VALUE), wr.left, wr.bottom, wr.right - wr.left, listH,
               SWP_SHOWWINDOW | SWP_NOACTIVATE);
  if (c.openSel >= 0) toList(c, LB_SETTOPINDEX, WPARAM(c.openSel), 0);
  c.dropped = true;
  SetCapture(c.list);
  // The press that opened the list has yet to be released, and with the capture that release goes
  // to the list.
  if (byMouse) ctlListIgnoreNextUp(c.list);
  InvalidateRect(h, nullptr, TRUE);
}

void closeUp(HWND h, COMBO_T& c, CLOSE_KIND kind) {
  if (!c.dropped) return;
  // Cleared first, so a closeUp reached through the calls below returns at the test above and
  // CBN_CLOSEUP is not sent twice.
  c.dropped = false;
  if (GetCapture() == c.list) ReleaseCapture();
  ShowWindow(c.list, SW_HIDE);
  if (kind == CLOSE_CANCEL) {
    // Keys move the selection while the list is open, so a cancel has to put openSel back. It may
    // be -1, for no selection.
    if (toList(c, LB_GETCURSEL, 0, 0) != c.openSel) {
      toList(c, LB_SETCURSEL, WPARAM(c.openSel), 0);
      showSelection(h, c);
    }
    notify(h, CBN_SELENDCANCEL);
  } else if (kind == CLOSE_OK) {
    // Writes the chosen item over what may have been typed meanwhile; with no item chosen, the
    // typed text stays.
    if (c.edit && toList(c, LB_GETCURSEL, 0, 0) >= 0) showSelection(h, c);
    notify(h, CBN_SELENDOK);
  }
  InvalidateRect(h, nullptr, TRUE);
  notify(h, CBN_CLOSEUP);
}

// The combo's keys, from the combo itself or its edit field; true when taken.
bool keyDown(HWND h, COMBO_T& c, WPARAM vk, bool alt) {
  // F4 alone, or Alt with Up or Down, opens and closes the list. Alt+F4 is left out because the
  // system uses it to close the window.
  bool toggle = (vk == VK_F4 && !alt) || (alt && (vk == VK_DOWN || vk == VK_UP));
  if (toggle) {
    if (simple(h)) return false;
    if (c.dropped) closeUp(h, c, CLOSE_OK);
    else drop(h, c, false);
    return true;
  }
  if (alt) return false;
  if (c.dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
    closeUp(h, c, vk == VK_RETURN ? CLOSE_OK : CLOSE_CANCEL);
    return true;
  }
  int count = int(toList(c, LB_GETCOUNT, 0, 0));
  // On an empty list Up and Down still count as taken, so they do not move the caret in the edit
  // field; other keys go on to it.
  if (!count) return vk == VK_UP || vk == VK_DOWN;
  int cur = int(toList(c, LB_GETCURSEL, 0, 0));
  int page = 8, to;
  switch (vk) {
    // With nothing selected, Up and Down both choose the first item.
    case VK_UP: to = cur < 0 ? 0 : cur - 1; break;
    case VK_DOWN: to = cur < 0 ? 0 : cur + 1; break;
    case VK_PRIOR: to = cur - page; break;
    case VK_NEXT: to = cur + page; break;
    // While the list is closed, Home and End belong to the caret of the edit field.
    case VK_HOME: if (c.edit && !c.dropped) return false; to = 0; break;
    case VK_END: if (c.edit && !c.dropped) return false; to = count - 1; break;
    default: return false;
  }
  // The steps may pass the ends: Page Up from item 2 gives 2 - 8 = -6, which becomes 0. selectItem
  // then notifies just when the item differs.
  selectItem(h, c, std::clamp(to, 0, count - 1), true);
  return true;
}

// A letter on a drop-down list finds the next item that begins with it.
void charIn(HWND h, COMBO_T& c, WPARAM ch) {
  // A combo with an edit field takes letters there. Codes below 0x20, such as Enter and Escape,
  // are not letters to look for.
  if (c.edit || ch < 0x20) return;
  char s[2] = {char(ch), 0};
  int cur = int(toList(c, LB_GETCURSEL, 0, 0));
  // The search begins after the current item, so the same letter typed again moves on to the next
  // match; with no selection, -1 begins at the top.
  LRESULT i = toList(c, LB_FINDSTRING, WPARAM(cur), ctlPtr(s));
  if (i >= 0) selectItem(h, c, int(i), true);
}

// The edit field's procedure under the combo: the combo's keys first.
LRESULT comboEditProc(HWND e, UINT m, WPARAM wp, LPARAM lp) {
  HWND h = GetParent(e);
  auto c = find(h);
  if (c) {
    // Bit 29 of lParam is set while Alt is down; WM_SYSKEYDOWN alone does not prove it, since F10
    // also arrives that way.
    if ((m == WM_KEYDOWN || m == WM_SYSKEYDOWN) && keyDown(h, *c, wp, m == WM_SYSKEYDOWN && (lp & (1 << 29))))
      return 0;
    if (m == WM_CHAR && (wp == '\r' || wp == 0x1B)) return 0;   // the key did its work as it went down
    // Claims Enter and Escape while the list is open; a dialog would otherwise use them for its
    // own buttons.
    if (m == WM_GETDLGCODE && c->dropped) return ctlEditProc(e, m, wp, lp) | DLGC_WANTALLKEYS;
  }
  return ctlEditProc(e, m, wp, lp);
}

// A dropped list is owned by the combo but is not its child, so IsChild misses it and it needs its
// own comparison. A null f counts as outside.
bool focusInside(HWND h, const COMBO_T& c, HWND f) { return f && (f == h || f == c.list || IsChild(h, f)); }

// The flag lets CBN_SETFOCUS out once, until loseFocus clears it, however often the combo or its
// edit field reports the focus.
void gainFocus(HWND h, COMBO_T& c) {
  if (c.focused) return;
  c.focused = true;
  InvalidateRect(h, nullptr, TRUE);
  notify(h, CBN_SETFOCUS);
}
// A move to one of the combo's own windows is not a loss. Otherwise an open list is cancelled
// first, so CBN_SELENDCANCEL and CBN_CLOSEUP come before CBN_KILLFOCUS.
void loseFocus(HWND h, COMBO_T& c, HWND to) {
  if (!c.focused || focusInside(h, c, to)) return;
  c.focused = false;
  closeUp(h, c, CLOSE_CANCEL);
  InvalidateRect(h, nullptr, TRUE);
  notify(h, CBN_KILLFOCUS);
}

// What the edit field and the list tell the combo.
void childCommand(HWND h, COMBO_T& c, WORD code, HWND from) {
  if (from == c.edit) {
    switch (code) {
      case EN_SETFOCUS: gainFocus(h, c); break;
      // EN_KILLFOCUS does not say where the focus went, so it has to be asked for.
      case EN_KILLFOCUS: loseFocus(h, c, GetFocus()); break;
      case EN_UPDATE: if (!c.settingText) notify(h, CBN_EDITUPDATE); break;
      case EN_CHANGE:
        if (c.settingText) break;
        notify(h, CBN_EDITCHANGE);
        if (c.dropped) {
          // The list follows what is typed, without choosing.
          int n = GetWindowTextLengthA(c.edit);
          std::string t(size_t(n) + 1, '\0');
          GetWindowTextA(c.edit, t.data(), n + 1);
          // The search from -1 begins at the top. An empty text is not looked for, as it is the
          // beginning of every item.
          LRESULT i = n ? toList(c, LB_FINDSTRING, WPARAM(-1), ctlPtr(t.c_str())) : -1;
          if (i >= 0) toList(c, LB_SETCARETINDEX, WPARAM(i), 0);
        }
        break;
    }
  } else if (from == c.list) {
    switch (code) {
      case LBN_SELCHANGE:
        // The field is filled first, so a parent that reads the combo's text on CBN_SELCHANGE gets
        // the new item.
        showSelection(h, c);
        notify(h, CBN_SELCHANGE);
        break;
      case LBN_DBLCLK: notify(h, CBN_DBLCLK); break;
    }
  }
}

// Owner-drawn requests of the list, passed to the combo's parent as the combo's own.
LRESULT forwardOwnerDraw(HWND h, UINT m, WPARAM, LPARAM lp) {
  HWND parent = GetParent(h);
  UINT id = UINT(GetDlgCtrlID(h));
  if (!parent || !lp) return 0;
  switch (m) {
    case WM_DRAWITEM: {
      DRAWITEMSTRUCT* d = reinterpret_cast<DRAWITEMSTRUCT*>(uintptr_t(lp));
      d->CtlType = ODT_COMBOBOX;
      d->CtlID = id;
      d->hwndItem = h;
      break;
    }
    case WM_MEASUREITEM: {
      MEASUREITEMSTRUCT* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(uintptr_t(lp));
      mi->CtlType = ODT_COMBOBOX;
      mi->CtlID = id;
      break;
    }
    case WM_DELETEITEM: {
      DELETEITEMSTRUCT* d = reinterpret_cast<DELETEITEMSTRUCT*>(uintptr_t(lp));
      d->CtlType = ODT_COMBOBOX;
      d->CtlID = id;
      d->hwndItem = h;
      break;
    }
    case WM_COMPAREITEM: {
      COMPAREITEMSTRUCT* ci = reinterpret_cast<COMPAREITEMSTRUCT*>(uintptr_t(lp));
      ci->CtlType = ODT_COMBOBOX;
      ci->CtlID = id;
      ci->hwndItem = h;
      break;
    }
  }
  return SendMessageA(parent, m, WPARAM(id), lp);
}

void paint(HWND h, COMBO_T& c) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (dc) {
    RECT cr;
    GetClientRect(h, &cr);
    bool enabled = IsWindowEnabled(h) != 0;
    HBRUSH brush = ctlColor(h, (dropList(h) || !enabled) ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc);
    RECT field{0, 0, cr.right, fieldHeight(c)};
    // Covers the whole client area, which in a simple combo reaches below the field; the field is
    // then filled over it.
    FillRect(dc, &cr, GetSysColorBrush(COLOR_BTNFACE));
    FillRect(dc, &field, dropList(h) ? GetSysColorBrush(COLOR_WINDOW) : brush);
    DrawEdge(dc, &field, EDGE_SUNKEN, BF_RECT);
    if (!simple(h)) {
      // With a client area 100 wide and a 16-pixel button this is 82 to 98. WM_LBUTTONDOWN tests
      // against the same left edge, so the two must change together.
      RECT b{field.right - 2 - buttonWidth(), 2, field.right - 2, field.bottom - 2};
      DrawFrameControl(dc, &b, DFC_SCROLL, DFCS_SCROLLDOWN | (c.pressed || c.dropped ? UINT(DFCS_PUSHED) : 0u) |
                                                 (enabled ? 0u : UINT(DFCS_INACTIVE)));
    }
    if (dropList(h)) {
      RECT t{3, 3, field.right - 3 - buttonWidth(), field.bottom - 3};
      int cur = int(toList(c, LB_GETCURSEL, 0, 0));
      // While the list is open it shows the current item itself, so the field drops its highlight.
      bool hot = c.focused && !c.dropped;
      if (ownerDrawn(h)) {
        DWORD data = cur >= 0 ? DWORD(toList(c, LB_GETITEMDATA, WPARAM(cur), 0)) : 0;
        // Without a selection the item number is UINT(-1) and the data 0, so the parent must check
        // the number before it uses it. ODS_COMBOBOXEDIT tells the field from a row of the list.
        DRAWITEMSTRUCT di{ODT_COMBOBOX, UINT(GetDlgCtrlID(h)), UINT(cur), ODA_DRAWENTIRE,
                          UINT(ODS_COMBOBOXEDIT) | (hot ? UINT(ODS_SELECTED | ODS_FOCUS) : 0u) |
                              (enabled ? 0u : UINT(ODS_DISABLED)),
                          h, dc, t, data};
        if (HWND parent = GetParent(h)) SendMessageA(parent, WM_DRAWITEM, WPARAM(di.CtlID), ctlPtr(&di));
      } else {
        if (hot) FillRect(dc, &t, GetSysColorBrush(COLOR_HIGHLIGHT));
        HGDIOBJ oldFont = SelectObject(dc, ctlFont(c.font));
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(!enabled ? COLOR_GRAYTEXT : hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        std::string s = cur >= 0 ? itemText(c, cur) : "";
        TextOutA(dc, t.left + 1, t.top, s.data(), int(s.size()));
        SelectObject(dc, oldFont);
        if (hot) DrawFocusRect(dc, &t);
      }
    }
  }
  EndPaint(h, &ps);
}

void create(HWND h, COMBO_T& c, const CREATESTRUCTA* cs) {
  DWORD st = styleOf(h);
  c.dropHeight = cs ? cs->cy : 100;
  c.fieldItem = fontHeight(0);
  HINSTANCE inst = HINSTANCE(GetWindowLongA(h, GWL_HINSTANCE));
  if (ownerDrawn(h)) {
    // Item -1 asks for the height of the field, the same number that CB_SETITEMHEIGHT uses for it.
    // An answer outside 1 to 255 leaves the height of the font.
    MEASUREITEMSTRUCT mi{ODT_COMBOBOX, UINT(GetDlgCtrlID(h)), UINT(-1), 0, UINT(c.fieldItem), 0};
    if (HWND parent = GetParent(h)) SendMessageA(parent, WM_MEASUREITEM, WPARAM(mi.CtlID), ctlPtr(&mi));
    if (mi.itemHeight > 0 && mi.itemHeight <= UINT(MAX_ITEM_HEIGHT)) c.fieldItem = int(mi.itemHeight);
  }
  if (!dropList(h)) {
    DWORD es = WS_CHILD | WS_VISIBLE | ES_LEFT;
    if (st & CBS_AUTOHSCROLL) es |= ES_AUTOHSCROLL;
    if (st & CBS_UPPERCASE) es |= ES_UPPERCASE;
    if (st & CBS_LOWERCASE) es |= ES_LOWERCASE;
    if (st & CBS_OEMCONVERT) es |= ES_OEMCONVERT;
    c.edit = CreateWindowExA(0, "edit", "", es, 0, 0, 10, 10, h, HMENU(COMBO_EDIT_ID), inst, nullptr);
    // From here on comboEditProc sees the edit field's messages first and hands on what it does
    // not take. The address fits a LONG because this target has 32-bit addresses.
    if (c.edit) SetWindowLongA(c.edit, GWL_WNDPROC, LONG(reinterpret_cast<uintptr_t>(&comboEditProc)));
  }
  DWORD ls = DWORD(LBS_NOTIFY) | DWORD(WS_VSCROLL | WS_BORDER);
  if (st & CBS_OWNERDRAWFIXED) ls |= LBS_OWNERDRAWFIXED;
  if (st & CBS_OWNERDRAWVARIABLE) ls |= LBS_OWNERDRAWVARIABLE;
  if (st & CBS_HASSTRINGS) ls |= LBS_HASSTRINGS;
  if (st & CBS_SORT) ls |= LBS_SORT;
  if (st & CBS_DISABLENOSCROLL) ls |= LBS_DISABLENOSCROLL;
  if (st & CBS_NOINTEGRALHEIGHT) ls |= LBS_NOINTEGRALHEIGHT;
  ls |= simple(h) ? DWORD(WS_CHILD | WS_VISIBLE) : DWORD(WS_POPUP);
  // For a pop-up the menu argument would mean a real menu, so just the simple combo's child list
  // gets an identifier. h is the parent or the owner, and is also handed over as the creation
  // parameter.
  c.list = CreateWindowExA(0, "ComboLBox", "", ls, 0, 0, cs ? cs->cx : 100, 100, h, simple(h) ? HMENU(LIST_ID) : 0,
                           inst, reinterpret_cast<LPVOID>(uintptr_t(h)));
  if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName) && c.edit) {
    c.settingText = true;
    SetWindowTextA(c.edit, cs->lpszName);
    c.settingText = false;
  }
  // Has to come last: it uses fieldItem and moves the windows made above.
  layout(h, c);
}

// A text item for the list; CBS_UPPERCASE and CBS_LOWERCASE hold for the
// list's items as for the edit field.
LRESULT addText(HWND h, const COMBO_T& c, UINT m, WPARAM wp, LPARAM lp) {
  DWORD st = styleOf(h);
  const char* s = reinterpret_cast<const char*>(uintptr_t(lp));
  bool strings = !ownerDrawn(h) || (st & CBS_HASSTRINGS);
  if (!s || !strings || !(st & (CBS_UPPERCASE | CBS_LOWERCASE))) return toList(c, m, wp, lp);
  std::string t(s);
  std::transform(t.begin(), t.end(), t.begin(), (st & CBS_UPPERCASE) ? ctlUpper1252 : ctlLower1252);
  return toList(c, m, wp, ctlPtr(t.c_str()));
}

// Selections made by these messages send no CBN_SELCHANGE; the sender already knows of them.
LRESULT comboMessage(HWND h, COMBO_T& c, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case CB_ADDSTRING: return addText(h, c, LB_ADDSTRING, 0, lp);
    case CB_INSERTSTRING: return addText(h, c, LB_INSERTSTRING, wp, lp);
    case CB_DELETESTRING: {
      // Asked before the deletion, because afterwards the same index may name another item.
      bool wasCur = toList(c, LB_GETCURSEL, 0, 0) == LRESULT(int(wp));
      LRESULT r = toList(c, LB_DELETESTRING, wp, lp);
      if (r >= 0 && wasCur) InvalidateRect(h, nullptr, TRUE);
      return r;
    }
    case CB_RESETCONTENT:
      toList(c, LB_RESETCONTENT, 0, 0);
      if (c.edit) {
        c.settingText = true;
        SetWindowTextA(c.edit, "");
        c.settingText = false;
      }
      InvalidateRect(h, nullptr, TRUE);
      return CB_OKAY;
    case CB_GETCOUNT: return toList(c, LB_GETCOUNT, 0, 0);
    case CB_GETLBTEXT: return toList(c, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN: return toList(c, LB_GETTEXTLEN, wp, lp);
    case CB_FINDSTRING: return toList(c, LB_FINDSTRING, wp, lp);
    case CB_FINDSTRINGEXACT: return toList(c, LB_FINDSTRINGEXACT, wp, lp);
    case CB_SELECTSTRING: {
      LRESULT i = toList(c, LB_FINDSTRING, wp, lp);
      if (i < 0) return CB_ERR;
      toList(c, LB_SETCURSEL, WPARAM(i), 0);
      showSelection(h, c);
      return i;
    }
    case CB_SETCURSEL: {
      LRESULT r = toList(c, LB_SETCURSEL, wp, 0);
      // An index of -1 clears the list's selection, and showSelection then empties the edit field
      // as well.
      showSelection(h, c);
      return r;
    }
    case CB_GETCURSEL: return toList(c, LB_GETCURSEL, 0, 0);
    case CB_SHOWDROPDOWN:
      if (wp) drop(h, c, false);
      else closeUp(h, c, CLOSE_QUIET);
      return TRUE;
    case CB_GETDROPPEDSTATE: return c.dropped ? TRUE : FALSE;
    case CB_GETDROPPEDCONTROLRECT: {
      RECT* r = reinterpret_cast<RECT*>(uintptr_t(lp));
      if (!r) return CB_ERR;
      GetWindowRect(h, r);
      // Gives the size of the open combo even while it is closed: a window 22 high with a
      // dropHeight of 200 answers 200.
      r->bottom = r->top + std::max(c.dropHeight, int(r->bottom - r->top));
      return TRUE;
    }
    case CB_GETITEMDATA: return toList(c, LB_GETITEMDATA, wp, 0);
    case CB_SETITEMDATA: return toList(c, LB_SETITEMDATA, wp, lp);
    case CB_SETITEMHEIGHT: {
      int hgt = int(lp);
      if (hgt <= 0 || hgt > MAX_ITEM_HEIGHT) return CB_ERR;
      // -1 means the selection field, whose height also sets that of the window, hence the new
      // layout. Other numbers are not told apart: the height goes to the list under index 0.
      if (int(wp) == -1) {
        c.fieldItem = hgt;
        layout(h, c);
        InvalidateRect(h, nullptr, TRUE);
        return CB_OKAY;
      }
      return toList(c, LB_SETITEMHEIGHT, 0, LPARAM(hgt));
    }
    case CB_GETITEMHEIGHT: return int(wp) == -1 ? c.fieldItem : toList(c, LB_GETITEMHEIGHT, 0, 0);
    case CB_LIMITTEXT:
      if (!c.edit) return CB_ERR;
      SendMessageA(c.edit, EM_LIMITTEXT, wp, 0);
      return TRUE;
    case CB_GETEDITSEL: {
      if (!c.edit) return CB_ERR;
      DWORD a = 0, b = 0;
      SendMessageA(c.edit, EM_GETSEL, WPARAM(uintptr_t(&a)), ctlPtr(&b));
      // Either address may be null and is then skipped. The full positions go there, while the
      // answer holds just the low 16 bits of each.
      if (DWORD* pa = reinterpret_cast<DWORD*>(uintptr_t(wp))) *pa = a;
      if (DWORD* pb = reinterpret_cast<DWORD*>(uintptr_t(lp))) *pb = b;
      return LRESULT(MAKELONG(WORD(a), WORD(b)));
    }
    case CB_SETEDITSEL:
      if (!c.edit) return CB_ERR;
      // The halves keep their sign, so an lp of 0xFFFF0000 gives 0 and -1, which selects the whole
      // text.
      SendMessageA(c.edit, EM_SETSEL, WPARAM(int16_t(LOWORD(DWORD(lp)))), LPARAM(int16_t(HIWORD(DWORD(lp)))));
      return TRUE;
    case CB_SETEXTENDEDUI: c.extendedUi = wp != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return c.extendedUi;
  }
  return CB_ERR;
}
}  // namespace

// Reports a change that the list has already made to its selection; a handle without combo state
// is ignored.
void ctlComboListChanged(HWND combo) {
  auto c = find(combo);
  if (!c) return;
  showSelection(combo, *c);
  notify(combo, CBN_SELCHANGE);
}

// Harmless when the list is already closed, since closeUp then returns without a notification.
void ctlComboListDone(HWND combo, bool ok) {
  if (auto c = find(combo)) closeUp(combo, *c, ok ? CLOSE_OK : CLOSE_CANCEL);
}

LRESULT ctlComboBoxProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  // Has to come before get, which would make a new entry for a window that is going away.
  if (m == WM_NCDESTROY) {
    {
      std::lock_guard<std::mutex> g(lock);
      combos.erase(h);
    }
    return DefWindowProcA(h, m, wp, lp);
  }
  if (m == WM_NCCREATE) return DefWindowProcA(h, m, wp, lp);
  // Held for the whole message: a notification sent below may destroy the combo, and c has to
  // outlive that.
  std::shared_ptr<COMBO_T> cp = get(h);
  COMBO_T& c = *cp;
  if (m >= CB_GETEDITSEL && m <= CB_FINDSTRINGEXACT) return comboMessage(h, c, m, wp, lp);
  switch (m) {
    case WM_CREATE: create(h, c, reinterpret_cast<const CREATESTRUCTA*>(uintptr_t(lp))); return 0;
    case WM_DESTROY:
      if (c.list && !simple(h)) DestroyWindow(c.list);   // a pop-up is not destroyed with its owner's children
      // From here on toList answers CB_ERR instead of sending to a window that is gone.
      c.list = 0;
      return 0;
    case WM_SETFONT:
      c.font = HFONT(wp);
      // An owner-drawn combo keeps the field height that its parent gave.
      if (!ownerDrawn(h)) c.fieldItem = fontHeight(c.font);
      if (c.edit) SendMessageA(c.edit, WM_SETFONT, wp, lp);
      if (c.list) SendMessageA(c.list, WM_SETFONT, wp, lp);
      layout(h, c);
      if (lp) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return LRESULT(c.font);
    case WM_SIZE: if (simple(h)) layout(h, c); return 0;
    case WM_SETTEXT:
      if (c.edit) return SendMessageA(c.edit, WM_SETTEXT, wp, lp);
      // Without an edit field, setting the text means selecting the item with exactly that text;
      // when there is none, the selection stays.
      if (LRESULT i = toList(c, LB_FINDSTRINGEXACT, WPARAM(-1), lp); i >= 0) {
        toList(c, LB_SETCURSEL, WPARAM(i), 0);
        InvalidateRect(h, nullptr, TRUE);
        return TRUE;
      }
      return CB_ERR;
    case WM_GETTEXT: case WM_GETTEXTLENGTH: {
      if (c.edit) return SendMessageA(c.edit, m, wp, lp);
      int cur = int(toList(c, LB_GETCURSEL, 0, 0));
      std::string t = cur >= 0 ? itemText(c, cur) : "";
      if (m == WM_GETTEXTLENGTH) return LRESULT(t.size());
      char* buf = reinterpret_cast<char*>(uintptr_t(lp));
      if (!buf || !wp) return 0;
      // wp counts the NUL: "Berlin" with wp 4 gives "Ber" and the answer 3. A wp of 0 is turned
      // away above, because wp - 1 would wrap to a huge size.
      size_t n = std::min(t.size(), size_t(wp - 1));
      std::memcpy(buf, t.data(), n);
      buf[n] = 0;
      return LRESULT(n);
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS | (c.dropped ? UINT(DLGC_WANTALLKEYS) : 0u);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(h, c); return 0;
    case WM_ENABLE:
      if (c.edit) EnableWindow(c.edit, BOOL(wp));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETFOCUS:
      // The edit field takes the focus in the combo's place, and gainFocus runs when its
      // EN_SETFOCUS arrives.
      if (c.edit) {
        SetFocus(c.edit);
        SendMessageA(c.edit, EM_SETSEL, 0, -1);
        return 0;
      }
      gainFocus(h, c);
      return 0;
    case WM_KILLFOCUS: loseFocus(h, c, HWND(wp)); return 0;
    case WM_KEYDOWN: if (keyDown(h, c, wp, false)) return 0; break;
    case WM_SYSKEYDOWN: if (keyDown(h, c, wp, (lp & (1 << 29)) != 0)) return 0; break;
    case WM_CHAR: charIn(h, c, wp); return 0;
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: {
      if (GetFocus() != h && !focusInside(h, c, GetFocus())) SetFocus(h);
      int x = GET_X_LPARAM(lp);
      RECT cr;
      GetClientRect(h, &cr);
      // A drop-down list opens from a press anywhere on it, a combo with an edit field just from
      // its button.
      if (!simple(h) && (dropList(h) || x >= cr.right - 2 - buttonWidth())) {
        if (c.dropped) closeUp(h, c, CLOSE_CANCEL);
        else drop(h, c, true);
      }
      return 0;
    }
    case WM_COMMAND: childCommand(h, c, HIWORD(wp), HWND(lp)); return 0;
    case WM_DRAWITEM: case WM_MEASUREITEM: case WM_DELETEITEM: case WM_COMPAREITEM:
      return forwardOwnerDraw(h, m, wp, lp);
    case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORSTATIC: {
      HWND parent = GetParent(h);
      // The edit field and the list ask the combo for their colours; the parent decides, and an
      // answer of 0 leaves the default brush.
      LRESULT b = parent ? SendMessageA(parent, m, wp, lp) : 0;
      return b ? b : DefWindowProcA(h, m, wp, lp);
    }
  }
  return DefWindowProcA(h, m, wp, lp);
}
