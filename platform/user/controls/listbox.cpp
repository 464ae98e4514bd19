// The list box: a column of items of one height, each a text (or, owner-
// drawn without strings, a 32-bit value) with a value of its own; one
// selection (the current item), many (LBS_MULTIPLESEL: clicks toggle) or
// extended ones (LBS_EXTENDEDSEL: an anchor, Shift for a range, Ctrl to
// toggle); a caret item (the focus rectangle) and a top item scrolled by the
// window's vertical bar. LBS_NODATA lists hold only a count (LB_SETCOUNT) and
// the selection. The same procedure drives a combo box's list ("ComboLBox"),
// which tells its combo instead of its parent.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <strings.h>
#include <vector>

#include "platform/user/controls/ctlpriv.h"

namespace {
constexpr int MAX_ITEM_HEIGHT = 255;
// An insert into a list already this long answers LB_ERRSPACE, while LB_SETCOUNT answers LB_ERR
// for a larger count.
constexpr int MAX_ITEMS = 0x7FFFFFF;

// An insert fills text or data according to hasStrings, so a string item's data stays 0 until
// LB_SETITEMDATA. The sel flag counts in multiple-selection lists; a single-selection list goes by
// LIST_T::cur.
struct ITEM_T {
  std::string text;
  DWORD data = 0;
  bool sel = false;
};

struct LIST_T {
  std::vector<ITEM_T> items;
  int cur = -1;              // the selected item of a single-selection list
  // An anchor of -1 means none yet. The caret has no such value: it rests at 0 even in an empty
  // list, so check count or valid before using it as an index.
  int caret = 0, anchor = -1, top = 0;
  // 0 until WM_CREATE measures it; the itemHeight function answers 16 in the meantime, which keeps
  // divisions by the height valid.
  int itemHeight = 0;
  HFONT font = 0;
  bool focused = false;
  bool tracking = false;     // a button press is being followed
  bool changed = false;      // the selection changed since the press
  HWND combo = 0;            // the combo box a combo's list serves
  bool bar = false;          // made with WS_VSCROLL (the bit goes while the bar is hidden)
  // Set through ctlListIgnoreNextUp: the next button release, if outside the list, then does not
  // close the combo. Either kind of release clears it.
  bool comboIgnoreUp = false;
};
// Guards the map, not the LIST_T objects in it. It is held for the lookup alone, so a message sent
// by a handler can re-enter the procedure without deadlock.
std::mutex lock;
std::map<HWND, std::shared_ptr<LIST_T>> lists;

// Creates the state on first use. The caller's shared_ptr keeps it alive if a notification
// destroys the window and WM_NCDESTROY erases the map entry while a handler is still running.
std::shared_ptr<LIST_T> get(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  auto& l = lists[h];
  if (!l) l = std::make_shared<LIST_T>();
  return l;
}
// Unlike get, this never adds an entry, so a handle without list state yields null.
std::shared_ptr<LIST_T> find(HWND h) {
  std::lock_guard<std::mutex> g(lock);
  auto it = lists.find(h);
  return it == lists.end() ? nullptr : it->second;
}

// The style is read from the window at each call rather than cached, so a changed style bit takes
// effect with the next message.
DWORD styleOf(HWND h) { return DWORD(GetWindowLongA(h, GWL_STYLE)); }
bool ownerDrawn(HWND h) { return (styleOf(h) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) != 0; }
// A list that is not owner-drawn has strings whether or not LBS_HASSTRINGS is set.
bool hasStrings(HWND h) { return !ownerDrawn(h) || (styleOf(h) & LBS_HASSTRINGS); }
// LBS_NODATA counts only together with owner drawing and without LBS_HASSTRINGS; otherwise the bit
// is ignored.
bool noData(HWND h) { return (styleOf(h) & LBS_NODATA) && ownerDrawn(h) && !(styleOf(h) & LBS_HASSTRINGS); }
bool multiSel(HWND h) { return (styleOf(h) & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
bool extended(HWND h) { return (styleOf(h) & LBS_EXTENDEDSEL) != 0; }
int count(const LIST_T& l) { return int(l.items.size()); }
bool valid(const LIST_T& l, int i) { return i >= 0 && i < count(l); }

// Where notifications and owner-draw requests go: the parent, or the combo.
HWND owner(HWND h, const LIST_T& l) { return l.combo ? l.combo : GetParent(h); }

// Selection and double-click codes need LBS_NOTIFY unless a combo is served; focus codes go out
// regardless. SendMessageA returns after the owner has handled the code, so the owner may have
// changed the list by then.
void notify(HWND h, const LIST_T& l, WORD code) {
  HWND to = owner(h, l);
  if (!to) return;
  if (code == LBN_SELCHANGE || code == LBN_DBLCLK || code == LBN_SELCANCEL)
    if (!(styleOf(h) & LBS_NOTIFY) && !l.combo) return;
  SendMessageA(to, WM_COMMAND, MAKELONG(WORD(GetDlgCtrlID(h)), code), LPARAM(h));
}

int fontHeight(HFONT font) {
  HDC dc = GetDC(0);
  HGDIOBJ old = SelectObject(dc, ctlFont(font));
  // Zeroed so that a failed GetTextMetricsA leaves height 0 and the fallback of 16 applies.
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(0, dc);
  return tm.tmHeight > 0 ? tm.tmHeight : 16;
}

int itemHeight(const LIST_T& l) { return l.itemHeight > 0 ? l.itemHeight : 16; }
// Counts whole items, and at least one so that scrolling still works in a tiny window: a client
// height of 100 with items of 16 gives 6.
int visible(HWND h, const LIST_T& l) {
  RECT r;
  GetClientRect(h, &r);
  return std::max(1, int(r.bottom - r.top) / itemHeight(l));
}
// The largest top that leaves no blank rows at the end: 20 items with 6 visible give 14, and 4
// items give 0.
int maxTop(HWND h, const LIST_T& l) { return std::max(0, count(l) - visible(h, l)); }

void updateBar(HWND h, LIST_T& l) {
  if (!l.bar) return;
  // With the page set, a scroll bar stops at maximum - page + 1, which equals maxTop: for 20 items
  // and 6 visible, 19 - 6 + 1 = 14.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS, 0, std::max(0, count(l) - 1), UINT(visible(h, l)), l.top, 0};
  if (styleOf(h) & LBS_DISABLENOSCROLL) si.fMask |= SIF_DISABLENOSCROLL;
  SetScrollInfo(h, SB_VERT, &si, TRUE);
}

void redraw(HWND h) {
  if (!(styleOf(h) & LBS_NOREDRAW)) InvalidateRect(h, nullptr, TRUE);
}

// Clamps first, so callers may pass positions past either end. Code that assigns l.top directly
// has to call updateBar and redraw itself where needed.
bool setTop(HWND h, LIST_T& l, int top) {
  top = std::clamp(top, 0, maxTop(h, l));
  if (top == l.top) return false;
  l.top = top;
  updateBar(h, l);
  redraw(h);
  return true;
}

// Scrolls so that item i is whole in view.
void showItem(HWND h, LIST_T& l, int i) {
  if (!valid(l, i)) return;
  // Scrolls by the least amount: an item above the view becomes the top one, an item below it the
  // last whole one. With top 0 and 6 visible, item 9 gives top 4, showing 4 to 9.
  if (i < l.top) setTop(h, l, i);
  else if (i >= l.top + visible(h, l)) setTop(h, l, i - visible(h, l) + 1);
}

// The index must be valid, since the multiple-selection case reads the item without a check.
bool isSelected(const LIST_T& l, HWND h, int i) { return multiSel(h) ? l.items[size_t(i)].sel : l.cur == i; }

// Selects exactly the items lo..hi (none when lo > hi); true when that changed anything.
bool selectOnly(LIST_T& l, int lo, int hi) {
  bool any = false;
  for (int i = 0; i < count(l); i++) {
    bool want = i >= lo && i <= hi;
    // Compared before the flag is overwritten. Choosing an item that is already the sole selection
    // therefore reports no change, and no LBN_SELCHANGE follows.
    any = any || l.items[size_t(i)].sel != want;
    l.items[size_t(i)].sel = want;
  }
  return any;
}

// Takes -1 to clear the selection and does no range check. The caret and the scroll position are
// left to the caller.
bool setCur(HWND h, LIST_T& l, int i) {
  if (l.cur == i) return false;
  l.cur = i;
  redraw(h);
  return true;
}

int compareText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()); }

// Where a new item goes in a sorted list: after those that do not sort after it.
int sortedPlace(HWND h, const LIST_T& l, const ITEM_T& it) {
  // A binary search, so the items must already be in order. Adding "b" to a, b, b, c tests index 2
  // (equal, lo = 3), then index 3 (greater, hi = 3), and answers 3, after its equals.
  int lo = 0, hi = count(l);
  HWND to = owner(h, l);
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    int c;
    if (hasStrings(h)) {
      c = compareText(l.items[size_t(mid)].text, it.text);
    } else {
      // The owner compares the stored item with the new one, whose index is given as -1 because it
      // is not in the list yet. With no owner the result is 0 and the new item ends up last.
      COMPAREITEMSTRUCT ci{ODT_LISTBOX, UINT(GetDlgCtrlID(h)), h, UINT(mid), l.items[size_t(mid)].data,
                           UINT(-1), it.data, 0};
      c = to ? int(SendMessageA(to, WM_COMPAREITEM, WPARAM(ci.CtlID), ctlPtr(&ci))) : 0;
    }
    if (c <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

LRESULT insert(HWND h, LIST_T& l, int at, LPARAM lp, bool sorted) {
  // -1 means append, and the count itself is also a valid place. A sorted insert replaces `at`
  // with the place it finds.
  if (at < -1 || at > count(l)) return LB_ERR;
  if (count(l) >= MAX_ITEMS) return LB_ERRSPACE;
  ITEM_T it;
  if (hasStrings(h)) {
    const char* s = reinterpret_cast<const char*>(uintptr_t(lp));
    it.text = s ? s : "";
  } else {
    it.data = DWORD(lp);
  }
  if (sorted) at = sortedPlace(h, l, it);
  else if (at == -1) at = count(l);
  // This comes before the index updates because it may throw: the indices then still match the
  // unchanged items when listProc answers LB_ERRSPACE.
  l.items.insert(l.items.begin() + at, it);
  // Indices at or after the new item move with their items. A cur or anchor of -1 stays, since
  // `at` is at least 0 here.
  if (l.cur >= at) l.cur++;
  if (l.anchor >= at) l.anchor++;
  // The count is already the new one. The first item of an empty list must leave the caret at 0,
  // or it would point past the end.
  if (l.caret >= at && count(l) > 1) l.caret++;
  updateBar(h, l);
  redraw(h);
  return at;
}

// The value is passed in because the item has already left the list when this is called. Lists
// that are not owner-drawn or hold no data send nothing.
void tellDeleted(HWND h, const LIST_T& l, int i, DWORD data) {
  if (!ownerDrawn(h) || noData(h)) return;
  HWND to = owner(h, l);
  DELETEITEMSTRUCT di{ODT_LISTBOX, UINT(GetDlgCtrlID(h)), UINT(i), h, data};
  if (to) SendMessageA(to, WM_DELETEITEM, WPARAM(di.CtlID), ctlPtr(&di));
}

LRESULT remove(HWND h, LIST_T& l, int i) {
  if (!valid(l, i)) return LB_ERR;
  DWORD data = l.items[size_t(i)].data;
  l.items.erase(l.items.begin() + i);
  // Deleting the selected item clears the selection without a notification; deleting an earlier
  // one moves the index down with its item.
  if (l.cur == i) l.cur = -1;
  else if (l.cur > i) l.cur--;
  if (l.anchor == i) l.anchor = -1;
  else if (l.anchor > i) l.anchor--;
  // With five items and the caret at 4, deleting item 2 or item 4 gives 3. With the caret at 2,
  // deleting item 2 leaves it there, now on the item that followed.
  if (l.caret > i || l.caret >= count(l)) l.caret = std::max(0, l.caret - 1);
  // A shorter list can put top past its limit: 20 items, 6 visible and top 14 become 19 items and
  // top 13.
  l.top = std::min(l.top, maxTop(h, l));
  // Sent once the indices are consistent again, so an owner that queries the list while handling
  // WM_DELETEITEM sees it without the item.
  tellDeleted(h, l, i, data);
  updateBar(h, l);
  redraw(h);
  return count(l);
}

void reset(HWND h, LIST_T& l) {
  std::vector<ITEM_T> gone;
  // The items are moved out before the owner is told of each one, so its handlers find an empty
  // list and cannot disturb the loop over `gone`.
  gone.swap(l.items);
  l.cur = -1;
  l.caret = 0;
  l.anchor = -1;
  l.top = 0;
  for (size_t i = 0; i < gone.size(); i++) tellDeleted(h, l, int(i), gone[i].data);
  updateBar(h, l);
  redraw(h);
}

// An empty `s` has length 0 and so matches every item.
bool prefixOf(const std::string& text, const char* s) { return strncasecmp(text.c_str(), s, strlen(s)) == 0; }

// The first item from after `start` (wrapping) that begins with (or, exact,
// equals) `s`; a list without strings compares the values.
LRESULT findString(HWND h, const LIST_T& l, int start, LPARAM lp, bool exact) {
  int n = count(l);
  if (!n) return LB_ERR;
  // -1 or an index out of range makes the search begin at item 0, as (-1 + 1) % n is 0. The start
  // item itself is tried last: with n = 5 and start 3 the order is 4, 0, 1, 2, 3.
  if (start < -1 || start >= n) start = -1;
  for (int k = 1; k <= n; k++) {
    int i = (start + k) % n;
    const ITEM_T& it = l.items[size_t(i)];
    if (!hasStrings(h)) {
      if (it.data == DWORD(lp)) return i;
      continue;
    }
    const char* s = reinterpret_cast<const char*>(uintptr_t(lp));
    if (!s) return LB_ERR;
    if (exact ? compareText(it.text, s) == 0 : prefixOf(it.text, s)) return i;
  }
  return LB_ERR;
}

// No size is passed, so the caller's buffer must hold the length LB_GETTEXTLEN reports plus one
// byte for the terminator, or a DWORD in a list without strings.
LRESULT getText(HWND h, const LIST_T& l, int i, LPARAM lp) {
  char* buf = reinterpret_cast<char*>(uintptr_t(lp));
  if (!valid(l, i) || !buf) return LB_ERR;
  if (!hasStrings(h)) {
    std::memcpy(buf, &l.items[size_t(i)].data, sizeof(DWORD));
    return sizeof(DWORD);
  }
  const std::string& t = l.items[size_t(i)].text;
  std::memcpy(buf, t.c_str(), t.size() + 1);
  return LRESULT(t.size());
}

RECT itemRect(HWND h, const LIST_T& l, int i) {
  RECT cr;
  GetClientRect(h, &cr);
  // Relative to the top item, so items scrolled off above get negative positions: top 4, item 2
  // and height 16 give y = -32. The index is not checked, which lets an empty list answer for item
  // 0.
  int y = (i - l.top) * itemHeight(l);
  return RECT{0, y, cr.right, y + itemHeight(l)};
}

// The item under a client point: its index (the nearest one), and whether
// the point is outside the items.
int itemAt(HWND h, const LIST_T& l, int x, int y, bool* outside) {
  RECT cr;
  GetClientRect(h, &cr);
  bool out = x < 0 || x >= cr.right || y < 0 || y >= cr.bottom;
  // A negative y is handled apart because integer division rounds toward zero: -5 / 16 is 0, which
  // would name the top item instead of the one above it.
  int i = y < 0 ? l.top - 1 : l.top + y / itemHeight(l);
  if (i >= count(l)) out = true;
  // An empty list yields index 0 with `out` already true, so callers must test one or the other
  // before using the item.
  i = std::clamp(i, 0, std::max(0, count(l) - 1));
  if (outside) *outside = out;
  return i;
}

LRESULT setSel(HWND h, LIST_T& l, bool on, int i) {
  if (!multiSel(h)) return LB_ERR;
  // -1 sets or clears all items and leaves the anchor alone; a single item becomes the anchor.
  // Neither moves the caret nor notifies the owner.
  if (i == -1) {
    for (ITEM_T& it : l.items) it.sel = on;
  } else {
    if (!valid(l, i)) return LB_ERR;
    l.items[size_t(i)].sel = on;
    l.anchor = i;
  }
  redraw(h);
  return LB_OKAY;
}

// The selection a click, a key or a drag makes of item i: `shift` extends
// from the anchor, `ctrl` toggles; true when the selection changed.
bool choose(HWND h, LIST_T& l, int i, bool shift, bool ctrl, bool toggle) {
  // `toggle` is true for a button press and the space bar, and false for arrow keys, drags and
  // typed characters. Without it an LBS_MULTIPLESEL list only moves its caret. Notifying is left
  // to the caller.
  if (!valid(l, i)) return false;
  bool changed = false;
  if (!multiSel(h)) {
    changed = setCur(h, l, i);
  } else if (!extended(h)) {
    if (toggle) {
      l.items[size_t(i)].sel = !l.items[size_t(i)].sel;
      changed = true;
    }
  } else if (shift) {
    // Without an anchor yet the range starts at the caret, which becomes it.
    if (!valid(l, l.anchor)) l.anchor = valid(l, l.caret) ? l.caret : i;
    // The anchor stays put while a range is extended, so the range can swing around it: from
    // anchor 3, Shift to 6 selects 3 to 6, and Shift to 2 then selects 2 to 3.
    int a = l.anchor;
    // Ctrl adds the range to what is selected; without it the range replaces the selection.
    if (ctrl) {
      for (int k = std::min(a, i); k <= std::max(a, i); k++) {
        changed = changed || !l.items[size_t(k)].sel;
        l.items[size_t(k)].sel = true;
      }
    } else {
      changed = selectOnly(l, std::min(a, i), std::max(a, i));
    }
  } else if (ctrl) {
    if (toggle) {
      l.items[size_t(i)].sel = !l.items[size_t(i)].sel;
      changed = true;
      l.anchor = i;
    }
  } else {
    changed = selectOnly(l, i, i);
    l.anchor = i;
  }
  // Tested before the caret is stored, so the focus rectangle is redrawn even when the selection
  // stays the same.
  if (l.caret != i) redraw(h);
  l.caret = i;
  if (changed) redraw(h);
  showItem(h, l, i);
  return changed;
}

bool keyHeld(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

void keyDown(HWND h, LIST_T& l, WPARAM vk) {
  if ((styleOf(h) & LBS_WANTKEYBOARDINPUT) && !l.combo) {
    HWND to = owner(h, l);
    // The owner answers -2 when it has handled the key, an index to choose that item, or -1 for
    // the default action, which is also used when there is no owner.
    LRESULT r = to ? SendMessageA(to, WM_VKEYTOITEM, MAKELONG(WORD(vk), WORD(l.caret)), LPARAM(h)) : -1;
    if (r == -2) return;
    if (r >= 0) {
      if (choose(h, l, int(r), false, false, false)) notify(h, l, LBN_SELCHANGE);
      return;
    }
  }
  // Tested after the owner has been asked, since its handler may have emptied the list. The clamp
  // below needs at least one item, or its upper bound would be less than its lower.
  if (!count(l)) return;
  // One item less than a full view, so a row of the old page stays visible: 6 visible rows move
  // the caret by 5.
  int page = std::max(1, visible(h, l) - 1), to = l.caret;
  switch (vk) {
    case VK_UP: to = l.caret - 1; break;
    case VK_DOWN: to = l.caret + 1; break;
    case VK_PRIOR: to = l.caret - page; break;
    case VK_NEXT: to = l.caret + page; break;
    case VK_HOME: to = 0; break;
    case VK_END: to = count(l) - 1; break;
    case VK_SPACE:
      // Toggles the caret item in an LBS_MULTIPLESEL list or with Ctrl; in an extended list Space
      // alone selects just that item and Shift selects a range.
      if (multiSel(h) && choose(h, l, l.caret, keyHeld(VK_SHIFT), keyHeld(VK_CONTROL), true))
        notify(h, l, LBN_SELCHANGE);
      return;
    default: return;
  }
  to = std::clamp(to, 0, count(l) - 1);
  // With nothing selected yet, Down selects the caret item instead of skipping it: caret 0 gives
  // to = 1, which is cut back to 0.
  if (!multiSel(h) && l.cur < 0) to = std::max(0, std::min(to, l.caret));
  bool ctrl = keyHeld(VK_CONTROL), shift = keyHeld(VK_SHIFT);
  if (multiSel(h) && (!extended(h) || (ctrl && !shift))) {
    // The caret moves alone.
    l.caret = to;
    showItem(h, l, to);
    redraw(h);
    return;
  }
  if (choose(h, l, to, shift, false, false)) notify(h, l, LBN_SELCHANGE);
}

void charIn(HWND h, LIST_T& l, WPARAM ch) {
  if ((styleOf(h) & LBS_WANTKEYBOARDINPUT) && !hasStrings(h) && !l.combo) {
    HWND to = owner(h, l);
    // An index answered by the owner is chosen; a negative answer does nothing, as there is no
    // text to search.
    LRESULT r = to ? SendMessageA(to, WM_CHARTOITEM, MAKELONG(WORD(ch), WORD(l.caret)), LPARAM(h)) : -1;
    if (r >= 0 && choose(h, l, int(r), false, false, false)) notify(h, l, LBN_SELCHANGE);
    return;
  }
  if (!hasStrings(h) || ch < 0x20) return;
  char s[2] = {char(ch), 0};
  // The search starts after the caret item, so repeating a letter cycles through its matches: in
  // Ada, Bob, Ann with the caret at 0, "a" goes to 2 and then back to 0.
  LRESULT i = findString(h, l, l.caret, ctlPtr(s), false);
  if (i >= 0 && choose(h, l, int(i), false, false, false)) notify(h, l, LBN_SELCHANGE);
  else if (i >= 0) showItem(h, l, int(i));
}

void press(HWND h, LIST_T& l, WPARAM keys, LPARAM lp) {
  int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  bool outside;
  int i = itemAt(h, l, x, y, &outside);
  if (l.combo) {
    // While dropped the list holds the mouse: a press outside it closes it.
    RECT cr;
    GetClientRect(h, &cr);
    if (x < 0 || y < 0 || x >= cr.right || y >= cr.bottom) {
      ctlComboListDone(l.combo, false);
      return;
    }
    // A simple combo's list is its child: a click there focuses the combo.
    HWND f = GetFocus();
    if (!(styleOf(h) & WS_POPUP) && f != l.combo && !IsChild(l.combo, f)) SetFocus(l.combo);
    l.tracking = true;
    if (!outside && choose(h, l, i, false, false, false)) ctlComboListChanged(l.combo);
    return;
  }
  // Comes before the count test so that an empty list can take the focus too. The focus
  // notification may change the list, which is why choose checks `i` again.
  if (GetFocus() != h) SetFocus(h);
  if (!count(l)) return;
  l.tracking = true;
  l.changed = false;
  // Keeps moves and the release coming to this window when the pointer leaves it; without them
  // tracking would not end properly.
  SetCapture(h);
  bool shift = (keys & MK_SHIFT) != 0, ctrl = (keys & MK_CONTROL) != 0;
  // The change is only recorded here. An ordinary list notifies its parent on release, while a
  // combo's list reports each change at once.
  l.changed = choose(h, l, i, shift, ctrl, true);
}

void drag(HWND h, LIST_T& l, LPARAM lp) {
  int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
  bool outside;
  int i = itemAt(h, l, x, y, &outside);
  if (l.combo) {
    RECT cr;
    GetClientRect(h, &cr);
    // tracking is not tested, so the selection in a combo's list follows the pointer even with no
    // button held.
    if (x >= 0 && y >= 0 && x < cr.right && y < cr.bottom && !outside && choose(h, l, i, false, false, false))
      ctlComboListChanged(l.combo);
    return;
  }
  // An LBS_MULTIPLESEL list is not changed by dragging, and moves within the caret item are
  // dropped. Below, choose stands before `|| l.changed` so that it still runs once a change has
  // been recorded.
  if (!l.tracking || !count(l) || (multiSel(h) && !extended(h)) || i == l.caret || outside) return;
  // Dragging over the items extends the selection from the anchor.
  l.changed = choose(h, l, i, extended(h), false, false) || l.changed;
}

void releaseButton(HWND h, LIST_T& l, LPARAM lp) {
  if (l.combo) {
    RECT cr;
    GetClientRect(h, &cr);
    int x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp);
    bool inside = x >= 0 && y >= 0 && x < cr.right && y < cr.bottom;
    l.tracking = false;
    // The flag excuses one release outside the list; a release inside clears it as well but still
    // finishes the combo's choice.
    if (l.comboIgnoreUp && !inside) {
      l.comboIgnoreUp = false;
      return;
    }
    l.comboIgnoreUp = false;
    if (inside) ctlComboListDone(l.combo, true);
    return;
  }
  if (!l.tracking) return;
  // Cleared before ReleaseCapture, which sends WM_CAPTURECHANGED back to this procedure. A drag
  // across several items ends in a single LBN_SELCHANGE.
  l.tracking = false;
  if (GetCapture() == h) ReleaseCapture();
  if (l.changed) notify(h, l, LBN_SELCHANGE);
  l.changed = false;
}

void vscroll(HWND h, LIST_T& l, WORD code, WORD thumb) {
  int page = std::max(1, visible(h, l) - 1);
  switch (code) {
    case SB_LINEUP: setTop(h, l, l.top - 1); break;
    case SB_LINEDOWN: setTop(h, l, l.top + 1); break;
    case SB_PAGEUP: setTop(h, l, l.top - page); break;
    case SB_PAGEDOWN: setTop(h, l, l.top + page); break;
    case SB_TOP: setTop(h, l, 0); break;
    case SB_BOTTOM: setTop(h, l, maxTop(h, l)); break;
    // The position comes in the high word of wParam. setTop limits it, as it does the line and
    // page steps.
    case SB_THUMBTRACK: case SB_THUMBPOSITION: setTop(h, l, thumb); break;
  }
}

void paint(HWND h, LIST_T& l) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (dc) {
    HBRUSH brush = ctlColor(h, WM_CTLCOLORLISTBOX, dc);
    RECT cr;
    GetClientRect(h, &cr);
    // Fills the whole client area, because WM_ERASEBKGND claims the erasing is done without
    // drawing anything.
    FillRect(dc, &cr, brush);
    bool enabled = IsWindowEnabled(h) != 0;
    // Read after ctlColor has handled WM_CTLCOLORLISTBOX, so a text colour set on dc there is kept
    // for an enabled list.
    COLORREF text = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
    HGDIOBJ oldFont = SelectObject(dc, ctlFont(l.font));
    HWND to = owner(h, l);
    for (int i = l.top; i < count(l); i++) {
      RECT r = itemRect(h, l, i);
      // Stops at the first row that starts below the view, so a row cut by the bottom edge is
      // still drawn.
      if (r.top >= cr.bottom) break;
      bool sel = isSelected(l, h, i), caret = l.focused && i == l.caret;
      if (ownerDrawn(h)) {
        // The owner draws the whole item, including highlight and focus rectangle, from these
        // state bits; the text drawing below is skipped.
        DRAWITEMSTRUCT di{ODT_LISTBOX, UINT(GetDlgCtrlID(h)), UINT(i), ODA_DRAWENTIRE,
                          (sel ? UINT(ODS_SELECTED) : 0u) | (caret ? UINT(ODS_FOCUS) : 0u) |
                              (enabled ? 0u : UINT(ODS_DISABLED)),
                          h, dc, r, l.items[size_t(i)].data};
        if (to) SendMessageA(to, WM_DRAWITEM, WPARAM(di.CtlID), ctlPtr(&di));
        continue;
      }
      if (sel) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : text);
      const std::string& t = l.items[size_t(i)].text;
      TextOutA(dc, r.left + 2, r.top, t.data(), int(t.size()));
      if (caret) DrawFocusRect(dc, &r);
    }
    SelectObject(dc, oldFont);
  }
  // Called even when no DC was obtained, as each BeginPaint needs its EndPaint.
  EndPaint(h, &ps);
}

void measure(HWND h, LIST_T& l) {
  l.itemHeight = fontHeight(l.font);
  if (!ownerDrawn(h)) return;
  HWND to = owner(h, l);
  // The font height is offered as the default, so an owner that leaves the structure alone gets
  // it. Answers outside 1 to MAX_ITEM_HEIGHT are dropped.
  MEASUREITEMSTRUCT mi{ODT_LISTBOX, UINT(GetDlgCtrlID(h)), 0, 0, UINT(l.itemHeight), 0};
  if (to) SendMessageA(to, WM_MEASUREITEM, WPARAM(mi.CtlID), ctlPtr(&mi));
  if (mi.itemHeight > 0 && mi.itemHeight <= UINT(MAX_ITEM_HEIGHT)) l.itemHeight = int(mi.itemHeight);
}

// Without LBS_NOINTEGRALHEIGHT the list is cut to whole items.
void integralHeight(HWND h, const LIST_T& l) {
  if (styleOf(h) & (LBS_NOINTEGRALHEIGHT | LBS_OWNERDRAWVARIABLE)) return;
  RECT cr, wr;
  GetClientRect(h, &cr);
  // A client height of 100 with items of 16 leaves 4, so the window shrinks by 4. The resulting
  // WM_SIZE comes back here with 96, finds no remainder and stops. A list shorter than one item is
  // left as it is.
  int extra = int(cr.bottom) % itemHeight(l);
  if (!extra || cr.bottom < itemHeight(l)) return;
  GetWindowRect(h, &wr);
  SetWindowPos(h, 0, 0, 0, wr.right - wr.left, wr.bottom - wr.top - extra,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT listMessage(HWND h, LIST_T& l, UINT m, WPARAM wp, LPARAM lp) {
  int i = int(wp);
  switch (m) {
    // LBS_SORT is ignored for a list without data, which has nothing to compare.
    case LB_ADDSTRING: return insert(h, l, -1, lp, (styleOf(h) & LBS_SORT) && !noData(h));
    case LB_INSERTSTRING: return insert(h, l, i, lp, false);
    case LB_DELETESTRING: return remove(h, l, i);
    case LB_RESETCONTENT: reset(h, l); return LB_OKAY;
    case LB_GETCOUNT: return count(l);
    case LB_SETCOUNT: {
      if (!noData(h) || int(wp) < 0 || int(wp) > MAX_ITEMS) return LB_ERR;
      // Items that remain keep their selection and new ones start unselected. The resize may
      // throw, so it precedes the index changes.
      l.items.resize(size_t(wp));
      if (l.cur >= int(wp)) l.cur = -1;
      if (l.anchor >= int(wp)) l.anchor = -1;
      l.caret = std::min(l.caret, std::max(0, int(wp) - 1));
      l.top = std::min(l.top, maxTop(h, l));
      updateBar(h, l);
      redraw(h);
      return LB_OKAY;
    }
    // Reserves nothing; the answer is just the current count plus the number asked for.
    case LB_INITSTORAGE: return count(l) + int(wp);
    case LB_GETTEXT: return getText(h, l, i, lp);
    case LB_GETTEXTLEN:
      if (!valid(l, i)) return LB_ERR;
      return hasStrings(h) ? LRESULT(l.items[size_t(i)].text.size()) : LRESULT(sizeof(DWORD));
    case LB_FINDSTRING: return findString(h, l, i, lp, false);
    case LB_FINDSTRINGEXACT: return findString(h, l, i, lp, true);
    case LB_SELECTSTRING: {
      LRESULT at = findString(h, l, i, lp, false);
      if (at < 0) return LB_ERR;
      // In a multiple-selection list the match is added to the selection and becomes the anchor;
      // the caret does not move.
      if (multiSel(h)) return setSel(h, l, true, int(at)) == LB_OKAY ? at : LB_ERR;
      setCur(h, l, int(at));
      l.caret = int(at);
      showItem(h, l, int(at));
      return at;
    }
    case LB_SETCURSEL:
      if (multiSel(h)) return LB_ERR;
      if (i == -1) {
        setCur(h, l, -1);
        return LB_ERR;   // as documented: -1 clears and answers LB_ERR
      }
      if (!valid(l, i)) return LB_ERR;
      setCur(h, l, i);
      l.caret = i;
      showItem(h, l, i);
      return i;
    case LB_GETCURSEL:
      // With multiple selection there is no single current item, so the caret's index is given.
      if (multiSel(h)) return count(l) ? l.caret : LB_ERR;
      return l.cur;
    case LB_SETSEL: return setSel(h, l, wp != 0, int(lp));
    case LB_GETSEL:
      if (!valid(l, int(wp))) return LB_ERR;
      return isSelected(l, h, i) ? 1 : 0;
    case LB_GETSELCOUNT: {
      if (!multiSel(h)) return LB_ERR;
      return LRESULT(std::count_if(l.items.begin(), l.items.end(), [](const ITEM_T& it) { return it.sel; }));
    }
    case LB_GETSELITEMS: {
      if (!multiSel(h)) return LB_ERR;
      int* out = reinterpret_cast<int*>(uintptr_t(lp));
      if (!out && wp) return LB_ERR;
      int n = 0;
      // Writes at most wParam indices, in ascending order, and answers how many were written.
      for (int k = 0; k < count(l) && n < int(wp); k++)
        if (l.items[size_t(k)].sel) out[n++] = k;
      return n;
    }
    case LB_SELITEMRANGE: case LB_SELITEMRANGEEX: {
      if (!multiSel(h)) return LB_ERR;
      bool words = m == LB_SELITEMRANGE;   // the range in lParam's words, else in wParam and lParam
      int a = words ? LOWORD(DWORD(lp)) : int(wp), b = words ? HIWORD(DWORD(lp)) : int(lp);
      // In the EX form the order of the ends carries the flag: 2 and 5 select items 2 to 5, while
      // 5 and 2 deselect them. The loop then cuts the range to existing items.
      bool on = m == LB_SELITEMRANGE ? wp != 0 : b >= a;
      for (int k = std::max(0, std::min(a, b)); k <= std::min(count(l) - 1, std::max(a, b)); k++)
        l.items[size_t(k)].sel = on;
      redraw(h);
      return LB_OKAY;
    }
    case LB_SETCARETINDEX:
      if (!valid(l, i)) return LB_ERR;
      l.caret = i;
      // In a single-selection list the selection moves with the caret, without a notification.
      if (!multiSel(h)) setCur(h, l, i);
      if (!LOWORD(DWORD(lp))) showItem(h, l, i);
      redraw(h);
      return LB_OKAY;
    case LB_GETCARETINDEX: return count(l) ? l.caret : 0;
    case LB_SETANCHORINDEX:
      if (!valid(l, i)) return LB_ERR;
      l.anchor = i;
      return LB_OKAY;
    case LB_GETANCHORINDEX: return l.anchor;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list, although no such item exists.
      if (!valid(l, i) && !(i == 0 && !count(l))) return LB_ERR;
      setTop(h, l, i);
      return LB_OKAY;
    case LB_GETTOPINDEX: return l.top;
    case LB_GETITEMHEIGHT: return itemHeight(l);
    case LB_SETITEMHEIGHT: {
      int hgt = LOWORD(DWORD(lp));
      if (hgt <= 0 || hgt > MAX_ITEM_HEIGHT) return LB_ERR;
      l.itemHeight = hgt;
      l.top = std::min(l.top, maxTop(h, l));
      updateBar(h, l);
      redraw(h);
      return LB_OKAY;
    }
    case LB_GETITEMRECT: {
      RECT* r = reinterpret_cast<RECT*>(uintptr_t(lp));
      if (!r || (!valid(l, i) && !(i == 0 && !count(l)))) return LB_ERR;
      *r = itemRect(h, l, i);
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      bool outside;
      int at = itemAt(h, l, GET_X_LPARAM(lp), GET_Y_LPARAM(lp), &outside);
      return LRESULT(MAKELONG(WORD(at), WORD(outside ? 1 : 0)));
    }
    case LB_GETITEMDATA:
      if (!valid(l, i)) return LB_ERR;
      return LRESULT(l.items[size_t(i)].data);
    case LB_SETITEMDATA:
      if (!valid(l, i)) return LB_ERR;
      // A list without data accepts the message but stores nothing.
      if (!noData(h)) l.items[size_t(i)].data = DWORD(lp);
      return LB_OKAY;
    case LB_GETHORIZONTALEXTENT: return 0;
    case LB_SETHORIZONTALEXTENT: case LB_SETCOLUMNWIDTH: case LB_SETTABSTOPS: return 0;
  }
  return LB_ERR;
}

LRESULT listProc(HWND h, UINT m, WPARAM wp, LPARAM lp, bool comboList) {
  // Handled before get is called, which would otherwise create a new entry for a window that is
  // going away.
  if (m == WM_NCDESTROY) {
    {
      std::lock_guard<std::mutex> g(lock);
      lists.erase(h);
    }
    return DefWindowProcA(h, m, wp, lp);
  }
  if (m == WM_NCCREATE) return DefWindowProcA(h, m, wp, lp);
  std::shared_ptr<LIST_T> lptr = get(h);
  LIST_T& l = *lptr;
  if (m >= LB_ADDSTRING && m <= LB_ITEMFROMPOINT) {
    // Items that do not fit in memory are refused; the list stays as it was.
    try {
      return listMessage(h, l, m, wp, lp);
    } catch (const std::bad_alloc&) {
      return LB_ERRSPACE;
    } catch (const std::length_error&) {
      return LB_ERRSPACE;
    }
  }
  switch (m) {
    case WM_CREATE: {
      l.bar = (styleOf(h) & WS_VSCROLL) != 0;
      if (comboList) {
        const CREATESTRUCTA* cs = reinterpret_cast<const CREATESTRUCTA*>(uintptr_t(lp));
        // The combo may be passed as the creation parameter; without one the parent window is
        // taken as the combo.
        l.combo = cs && cs->lpCreateParams ? HWND(uintptr_t(cs->lpCreateParams)) : GetParent(h);
      }
      // The order matters: the cut to whole items needs the item height, and the bar's page size
      // needs the final window height.
      measure(h, l);
      integralHeight(h, l);
      updateBar(h, l);
      return 0;
    }
    case WM_SETFONT:
      l.font = HFONT(wp);
      // An owner-drawn list keeps the height its owner gave or LB_SETITEMHEIGHT set, whatever the
      // font.
      if (!ownerDrawn(h)) l.itemHeight = fontHeight(l.font);
      integralHeight(h, l);
      updateBar(h, l);
      if (lp) redraw(h);
      return 0;
    case WM_GETFONT: return LRESULT(l.font);
    case WM_SIZE:
      integralHeight(h, l);   // the size it is cut to comes back here
      // A taller window lowers the limit for top: with 20 items, going from 6 to 10 visible rows
      // moves top from 14 to 10.
      l.top = std::min(l.top, maxTop(h, l));
      updateBar(h, l);
      return 0;
    case WM_STYLECHANGED: redraw(h); return 0;
    case WM_SETREDRAW: return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: paint(h, l); return 0;
    case WM_SETFOCUS:
      l.focused = true;
      redraw(h);
      notify(h, l, LBN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      l.focused = false;
      redraw(h);
      notify(h, l, LBN_KILLFOCUS);
      return 0;
    case WM_ENABLE: redraw(h); return 0;
    // Keeps a click on the list from activating it, so the combo's window stays active.
    case WM_MOUSEACTIVATE: if (l.combo) return MA_NOACTIVATE; break;
    case WM_KEYDOWN: keyDown(h, l, wp); return 0;
    case WM_CHAR: charIn(h, l, wp); return 0;
    case WM_LBUTTONDOWN: press(h, l, wp, lp); return 0;
    case WM_MOUSEMOVE: drag(h, l, lp); return 0;
    case WM_LBUTTONUP: releaseButton(h, l, lp); return 0;
    // Losing the capture ends the gesture: the later release finds tracking false and sends no
    // LBN_SELCHANGE.
    case WM_CAPTURECHANGED: if (!l.combo) l.tracking = false; return 0;
    case WM_LBUTTONDBLCLK:
      // The second click of a double click acts as a full press first, so LBN_DBLCLK reaches the
      // owner with the selection already updated and before the release.
      press(h, l, wp, lp);
      notify(h, l, LBN_DBLCLK);
      return 0;
    case WM_VSCROLL: vscroll(h, l, LOWORD(wp), HIWORD(wp)); return 0;
    // The distance is signed, with 120 for one notch, and each notch moves three items: 240
    // scrolls up by 6, -120 scrolls down by 3.
    case WM_MOUSEWHEEL: setTop(h, l, l.top - int16_t(HIWORD(wp)) / 120 * 3); return 0;
  }
  return DefWindowProcA(h, m, wp, lp);
}
}  // namespace

LRESULT ctlListBoxProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return listProc(h, m, wp, lp, false); }
LRESULT ctlComboLBoxProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return listProc(h, m, wp, lp, true); }

// Uses find, so a handle that has no list state is ignored instead of gaining an entry.
void ctlListIgnoreNextUp(HWND list) {
  if (auto l = find(list)) l->comboIgnoreUp = true;
}
