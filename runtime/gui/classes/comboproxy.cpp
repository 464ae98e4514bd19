// The combo proxy: the body of the combo-box form (51) and the combo-box
// entry (73). Item 0 of the form is the combo's value; the drop-down is
// filled from a list object, by default a hidden "Combobox_Proxy" list of
// the combo's own. Entries of another list are owner-drawn rows whose item
// data is their position in that list.
#include <cstring>
#include <string>

#include "entryform.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/usermsg.h"
#include "platform/user/userstyle.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/classes/formpriv.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winctlprocs.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/wintext.h"
#include "value.h"

namespace {
// Runs two combo classes through one message function, comboProxy, which gets the class's own
// handler as inner and hands it whatever it does not answer itself. The state lives in the combo
// fields of the object record: proxyObject is the list the combo made for itself, proxyList the
// list it shows now. When the two ids are equal the rows carry text; otherwise they only carry
// positions in the other list. Creation makes the own list, showing builds the window and then
// fills it through GMSG_SET_PROXY, and a selection change ends in chosen, which copies the row's
// text to the window and to item 0.
enum : int32_t {
  M_INSERT = 56, M_APPEND = 57, M_DELETE = 58, M_EMPTY = 59, M_OPTIONS = 459, M_SET_DISPLAY = 27,
  M_SET_VISIBLE = 29, M_MOUSE_A = 253, M_MOUSE_B = 256, M_MOUSE_C = 259, M_MOUSE_D = 262, M_FOCUS = 702,
  M_FOCUS_IN = 282, M_PARENT_CLIENT = 1336, GUI_LIST_CLASS = 46, PROXY_ACCESS = 1,
  SELECTION_CHANGE = 1, OWNER_ITEM_KIND = 128,
};
enum : uint32_t {
  COMBO_STYLE = 0x54A00000u, OPT_CAPITALS_ITEM = 1u << 19, OPT_CAPITALS_RECORD = 1u << 8,
};
const char PROXY_LABEL[] = "Combobox_Proxy";

bool isKey(int32_t key) { return key == 272 || key == 273 || key == 290 || key == 291; }
// Message arguments are 32 bits wide, so a text pointer survives textArg and argText only when its
// address fits in 32 bits.
const char* argText(int32_t a) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(a))); }
int32_t textArg(const char* t) { return int32_t(uint32_t(uintptr_t(t))); }

HWND comboWindow(OBJECT_T* o) { return guiWindowPart(o)->window; }
// False when both ids are 0, although the plain comparisons in entries and show then still take
// the branch for rows with text.
bool ownProxy(GUI_COMBO_FIELDS_T* c) { return c->proxyList && c->proxyList == c->proxyObject; }

ITEM_T* item0(OBJECT_T* o) { return itemFind(o, 0); }
// The entry flag of item 0 decides between an editable combo and a list-only one, for the window
// style as well as for the keys.
bool hasEditField(OBJECT_T* o) {
  ITEM_T* i = item0(o);
  return i && (i->flags & ITEMF_ENTRY);
}

// The buffer is sized from the source text, so this relies on the conversion not lengthening it;
// the result is then cut at its terminator. A null text gets a buffer of one byte.
std::string ansi(OBJECT_T* o, const char* text) {
  std::string out(std::strlen(text ? text : "") + 1, '\0');
  guiTextToAnsi(o, text, out.data());
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Item data from `from` on: each entry's position.
void numberEntries(HWND w, int32_t from) {
  int32_t count = int32_t(SendMessageA(w, CB_GETCOUNT, 0, 0));
  // An insertion or deletion shifts every later row, so all rows from that place on are numbered
  // again. Inserting at 2 into five rows makes six: rows 2 to 5 are rewritten, 0 and 1 keep their
  // data.
  for (int32_t i = from < 0 ? 0 : from; i < count; ++i) SendMessageA(w, CB_SETITEMDATA, WPARAM(i), LPARAM(i));
}

// Rebuilds the drop-down from the list in proxyList. Without a window nothing happens; show sends
// GMSG_SET_PROXY once there is one. A list id that no longer resolves leaves the box empty.
void fill(OBJECT_T* o, GUI_COMBO_FIELDS_T* c) {
  HWND w = comboWindow(o);
  if (!w) return;
  SendMessageA(w, CB_RESETCONTENT, 0, 0);
  OBJECT_T* list = c->proxyList ? objFromId(c->proxyList) : nullptr;
  if (!list || !itemList(list)) return;
  if (ownProxy(c)) {
    for (ITEM_T* it = itemList(list)->first; it; it = it->next)
      SendMessageA(w, CB_ADDSTRING, 0, LPARAM(ansi(o, it->text).c_str()));
    return;
  }
  // Another list is asked only for its count. Its texts are not copied here; chosen fetches the
  // one it needs through the row's item data.
  int32_t n = objSend(list, GMSG_COUNT, 0, 0);
  for (int32_t i = 0; i < n; ++i) SendMessageA(w, CB_ADDSTRING, 0, LPARAM(""));
  numberEntries(w, 0);
}

// Applies an insert, append, delete or empty to the own list and to the window. When another list
// is shown, only the window's rows change and the answer is 0.
int32_t entries(OBJECT_T* o, GUI_COMBO_FIELDS_T* c, int32_t m, int32_t a1, int32_t a2) {
  HWND w = comboWindow(o);
  OBJECT_T* proxy = ownProxy(c) ? objFromId(c->proxyObject) : nullptr;
  // The own proxy keeps the entries, so that a new window shows them again.
  int32_t answer = proxy ? objSend(proxy, m, a1, a2) : 0;
  if (!w) return answer;
  int32_t count = int32_t(SendMessageA(w, CB_GETCOUNT, 0, 0));
  switch (m) {
    case M_INSERT: case M_APPEND: {
      // A negative index, or one at or past the end, turns an insert into an append: with four
      // rows, both -1 and 4 add a fifth.
      bool append = m == M_APPEND || a1 < 0 || a1 >= count;
      int32_t at = append ? count : a1;
      if (c->proxyList == c->proxyObject) {
        std::string text = ansi(o, argText(a2));
        SendMessageA(w, append ? CB_ADDSTRING : CB_INSERTSTRING, WPARAM(at), LPARAM(text.c_str()));
      } else {
        SendMessageA(w, append ? CB_ADDSTRING : CB_INSERTSTRING, WPARAM(at), LPARAM(""));
        numberEntries(w, at);
      }
      return answer;
    }
    case M_DELETE:
      // The own list has already had the message by now; this range test protects only the
      // window's rows.
      if (a1 < 0 || a1 >= count) return answer;
      SendMessageA(w, CB_DELETESTRING, WPARAM(a1), 0);
      if (c->proxyList != c->proxyObject) numberEntries(w, a1);
      return answer;
    // Only M_EMPTY arrives here, since comboProxy passes just four messages to this function.
    default:
      SendMessageA(w, CB_RESETCONTENT, 0, 0);
      return answer;
  }
}

// The chosen entry's text becomes the combo's text and item 0's.
int32_t chosen(OBJECT_T* o, GUI_COMBO_FIELDS_T* c, CLASS_HANDLER inner) {
  HWND w = comboWindow(o);
  if (!w) return 0;
  LRESULT sel = SendMessageA(w, CB_GETCURSEL, 0, 0);
  // CB_GETCURSEL answers CB_ERR, which is negative, when no row is chosen; the combo's text and
  // the remembered selection then stay as they are.
  if (sel < 0) return 0;
  // Remembered so that show can choose the same row again when a list-only combo gets a new
  // window.
  c->comboSelection = int32_t(sel);
  std::string text;
  OBJECT_T* list = ownProxy(c) || !c->proxyList ? nullptr : objFromId(c->proxyList);
  if (list && itemList(list)) {
    // The rows of another list hold no text of their own: the entry's item
    // data is the position of the list item it shows.
    int32_t index = int32_t(SendMessageA(w, CB_GETITEMDATA, WPARAM(sel), 0));
    int32_t answer = itemFind(list, index) ? objSend(list, GMSG_TEXT, index, 0) : 0;
    // The list's text is the runtime's own: the window shows it converted.
    if (answer && valReg.type == TYPE_STRING) text = ansi(o, argText(answer));
  } else {
    // The length excludes the terminator, so five characters need a buffer of six bytes. An error
    // answer is negative and yields an empty text.
    LRESULT n = SendMessageA(w, CB_GETLBTEXTLEN, WPARAM(sel), 0);
    text.assign(size_t(n > 0 ? n : 0) + 1, '\0');
    if (n > 0) SendMessageA(w, CB_GETLBTEXT, WPARAM(sel), LPARAM(text.data()));
    text.resize(std::strlen(text.c_str()));
  }
  // The window takes the ANSI text, the runtime's item the OEM form, so both are kept.
  std::string oem(text.size() + 1, '\0');
  guiTextToOem(o, text.c_str(), oem.data());
  oem.resize(std::strlen(oem.c_str()));
  SetWindowTextA(w, text.c_str());
  ITEM_T* i0 = item0(o);
  // The flag marks item 0 for the length of the inner call. Its earlier state is put back
  // afterwards, so a flag set by an outer caller is not cleared here, and the item is looked up
  // again rather than reusing the pointer from before the call.
  uint32_t held = i0 ? i0->flags & ITEMF_SETTING_TEXT : 0;
  if (i0) i0->flags |= ITEMF_SETTING_TEXT;
  inner(o, GMSG_SET_TEXT, 0, textArg(oem.c_str()));
  if ((i0 = item0(o))) i0->flags = (i0->flags & ~ITEMF_SETTING_TEXT) | held;
  return 0;
}

// Measures the live edit control and falls back to the stored height when there is none. Taking
// and following the bottom anchor both use this, so that the two calculations agree.
int32_t editHeight(GUI_COMBO_FIELDS_T* c, WINDOW_PART_T* p) {
  RECT r{};
  if (c->comboEdit && IsWindow(c->comboEdit) && GetWindowRect(c->comboEdit, &r)) return r.bottom - r.top;
  return p->height;
}

int32_t show(OBJECT_T* o, GUI_COMBO_FIELDS_T* c, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  bool edit = hasEditField(o);
  // CBS_DROPDOWNLIST is 3 and covers the bit of CBS_DROPDOWN, which is 2, so one mask clears
  // whichever kind was set before.
  p->style = (p->style & ~uint32_t(CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED)) | (edit ? CBS_DROPDOWN : CBS_DROPDOWNLIST);
  if (c->proxyList != c->proxyObject) p->style |= CBS_OWNERDRAWFIXED;
  bool before = p->window != 0;
  int32_t answer = winCreateControl(o, "MXcombobox", mode, winChooseParent(o));
  HWND w = p->window;
  // The setup below is for a window just created by this call, and only in mode 1; showing an
  // existing window again keeps its rows and text.
  if (!w || before || mode != 1) return answer;
  if (int32_t* fontWord = fontIndexWordOf(o))
    if (HFONT font = fontTableHandle(*fontWord)) SendMessageA(w, WM_SETFONT, WPARAM(font), 0);
  c->comboEdit = winSubclassComboEdit(w);
  if (ITEM_WINDOW_T* r0 = guiFormRecord(o, 0)) r0->control = c->comboEdit;
  // The anchors are taken again now because the bottom gap is computed only when comboEdit is set,
  // which has just happened.
  p->layout[GUI_ANCHOR_READY] = 0;
  objSend(o, GMSG_ANCHOR_TAKE, 0, 0);
  // The message above can run other handlers, so the window is tested again before use.
  if (!IsWindow(w)) return answer;
  // Filling resets the box and drops its selection, so it has to come before CB_SETCURSEL below.
  objSend(o, GMSG_SET_PROXY, c->proxyList, 0);
  ITEM_T* i0 = item0(o);
  if (i0 && (i0->flags & ITEMF_SHADOWED)) EnableWindow(w, FALSE);
  if (edit) {
    winSetText(w, i0 && i0->text ? i0->text : "", *guiOemFlag(o));
    ITEM_WINDOW_T* r0 = guiFormRecord(o, 0);
    // Capitals can be asked for by the item or by the form's record. The size test comes first
    // because only a large enough item has the flag word to read.
    bool capitals = (i0 && itemSizeFor(o) >= ITEM_ENTRY_SIZE && (uint32_t(i0->words[ENT_W_FLAGS]) & OPT_CAPITALS_ITEM)) ||
                    (r0 && (r0->options & OPT_CAPITALS_RECORD));
    if (capitals) {
      if (c->comboEdit)
        SetWindowLongA(c->comboEdit, GWL_STYLE, LONG(GetWindowLongA(c->comboEdit, GWL_STYLE) | LONG(ES_UPPERCASE)));
      SetWindowLongA(w, GWL_STYLE, LONG(GetWindowLongA(w, GWL_STYLE) | LONG(CBS_UPPERCASE)));
    }
  } else {
    SendMessageA(w, CB_SETCURSEL, WPARAM(c->comboSelection), 0);
  }
  return answer;
}

int32_t create(OBJECT_T* o, GUI_COMBO_FIELDS_T* c, int32_t a1, int32_t a2, CLASS_HANDLER inner) {
  int32_t answer = inner(o, GMSG_CREATE, a1, a2);
  objSend(o, GMSG_ITEM_KIND, 0, OWNER_ITEM_KIND);
  // Set after the inner handler's creation, so that this style is the one that stays.
  guiWindowPart(o)->style = COMBO_STYLE;
  OBJECT_T* proxy = objCreate(o, objClassRecordSize(GUI_LIST_CLASS), GUI_LIST_CLASS, PROXY_LABEL, 0, 0, PROXY_ACCESS);
  c = guiComboFields(o);
  if (proxy && proxy != objCreateFailed() && c) {
    objSend(proxy, M_OPTIONS, 0, 0);
    objSend(proxy, M_SET_DISPLAY, 3, 0);
    objSend(proxy, M_SET_VISIBLE, 0, 0);
    // Equal ids are what ownProxy looks for. If the list could not be created, neither field is
    // touched.
    c->proxyObject = c->proxyList = proxy->id;
  }
  return answer;
}

// Hides the vertical anchors from the inner handler, restores them, and then does the bottom
// anchor itself with the edit's height. A parent 200 high with the combo at 156 and an edit of 24
// had a gap of 20; when the parent grows to 300, y becomes 300 - 20 - 24 = 256. With a top anchor
// set as well, y is not changed here.
int32_t followParent(OBJECT_T* o, GUI_COMBO_FIELDS_T* c, int32_t a1, int32_t a2, CLASS_HANDLER inner) {
  WINDOW_PART_T* p = guiWindowPart(o);
  int32_t top = p->layout[GUI_ANCHOR_TOP], bottom = p->layout[GUI_ANCHOR_BOTTOM];
  p->layout[GUI_ANCHOR_TOP] = p->layout[GUI_ANCHOR_BOTTOM] = 0;
  int32_t answer = inner(o, GMSG_ANCHOR_FOLLOW, a1, a2);
  p = guiWindowPart(o);
  p->layout[GUI_ANCHOR_TOP] = top;
  p->layout[GUI_ANCHOR_BOTTOM] = bottom;
  if (bottom && !top && p->layout[GUI_ANCHOR_READY]) {
    int32_t y = guiHigh(a1) - p->layout[GUI_ANCHOR_BOTTOM_GAP] - editHeight(c, p);
    if (y != p->y) {
      p->y = y;
      if (p->window) SetWindowPos(p->window, 0, p->x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  return answer;
}

int32_t comboProxy(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2, CLASS_HANDLER inner) {
  // Answered before the object is looked at, so it works with a null object too.
  if (m == GMSG_RECORD_SIZE) return GUI_COMBO_RECORD_SIZE;
  GUI_COMBO_FIELDS_T* c = guiComboFields(o);
  WINDOW_PART_T* p = o ? guiWindowPart(o) : nullptr;
  if (!c || !p) return inner(o, m, a1, a2);
  switch (m) {
    case GMSG_CREATE: return create(o, c, a1, a2, inner);
    case GMSG_SHOW: return show(o, c, a1);
    case GMSG_HIDE: {
      int32_t answer = inner(o, m, a1, a2);
      // Cleared after the inner handler has run, together with record 0's control, so that neither
      // keeps the handle of the hidden combo's edit; show sets both again.
      if ((c = guiComboFields(o))) c->comboEdit = 0;
      if (ITEM_WINDOW_T* r0 = guiFormRecord(o, 0)) r0->control = 0;
      return answer;
    }
    case GMSG_SET_SHADOW: {
      int32_t answer = inner(o, m, a1, a2);
      if (HWND w = comboWindow(o)) EnableWindow(w, a2 ? FALSE : TRUE);
      return answer;
    }
    case GMSG_KEY:
      // The listed keys, and every key in a list-only combo, bypass the inner handler and are
      // marked as not handled.
      if (isKey(a1) || !hasEditField(o)) {
        p->flags &= ~WINF_HANDLED;
        return 0;
      }
      return inner(o, m, a1, a2);
    case M_INSERT: case M_APPEND: case M_DELETE: case M_EMPTY: return entries(o, c, m, a1, a2);
    // These go to the control handler instead of inner. A selection change in the high half also
    // runs chosen, whose result is dropped in favour of the control handler's answer.
    case M_MOUSE_A: case M_MOUSE_B: case M_MOUSE_D: {
      int32_t answer = MXCONTROLHANDLER(o, m, a1, a2);
      if (guiHigh(a1) == SELECTION_CHANGE && (c = guiComboFields(o))) chosen(o, c, inner);
      return answer;
    }
    case M_MOUSE_C: case M_FOCUS: return MXCONTROLHANDLER(o, m, a1, a2);
    case M_FOCUS_IN: return inner(o, m, a1, a2);
    case GMSG_REPAINT: return 0;
    // Replaces only the list being shown. The own list stays in proxyObject, so sending its id
    // brings its entries back, while 0 leaves the box empty.
    case GMSG_SET_PROXY:
      c->proxyList = a1;
      if (HWND w = comboWindow(o)) SendMessageA(w, CB_RESETCONTENT, 0, 0);
      if (a1) fill(o, c);
      return 0;
    case GMSG_GET_PROXY: return c->proxyList;
    case GMSG_NOTIFY:
      if (guiHigh(a1) == SELECTION_CHANGE) return chosen(o, c, inner);
      return 0;
    case GMSG_ANCHOR_TAKE: {
      int32_t answer = inner(o, m, a1, a2);
      p = guiWindowPart(o);
      if (p->layout[GUI_ANCHOR_READY] && c->comboEdit) {
        int32_t client = o->parent ? objSendQuiet(o->parent, M_PARENT_CLIENT, 0, 0) : 0;
        int32_t gap = guiHigh(client) - p->y - editHeight(c, p);
        // A combo reaching below the parent's client area gets a gap of 0, not a negative one.
        p->layout[GUI_ANCHOR_BOTTOM_GAP] = gap > 0 ? gap : 0;
      }
      return answer;
    }
    case GMSG_ANCHOR_FOLLOW: return followParent(o, c, a1, a2, inner);
    default: return inner(o, m, a1, a2);
  }
}
}  // namespace

// Null for a null object, for the null id and for a class whose record is too small to hold the
// fields; comboProxy then leaves the message to the inner handler.
GUI_COMBO_FIELDS_T* guiComboFields(OBJECT_T* o) {
  if (!o || o->id == OBJ_ID_NULL) return nullptr;
  if (objClassRecordSize(o->classNumber) < GUI_COMBO_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_COMBO_FIELDS_T*>(reinterpret_cast<uint8_t*>(o) + GUI_COMBO_FIELDS_OFFSET);
}

int32_t MXCOMBOBOXFORMHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  return comboProxy(o, m, a1, a2, MXFORMHANDLER);
}
int32_t MXCOMBOBOXENTRYHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  return comboProxy(o, m, a1, a2, MXENTRYHANDLER);
}
