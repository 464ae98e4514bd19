// The GUI form (class 43): a list object whose items are shown and edited
// through controls of their own ("MXentry", "MXbutton", "MXstatic") in an
// "MXform" window. Values go to the controls formatted by the entry value
// helpers; typed texts come back into the items on moves and on removal of
// the window. The combo forms, button bars, grids and tab dialogs use it as
// their body.
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "runtime-ext/maskwork/maskwork.h"
#include "mxerror.h"
#include "mxlocale.h"
#include "uistubs.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "platform/user/usermsg.h"
#include "platform/user/uservkey.h"
#include "platform/user/winuser.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/classes/formpriv.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/wincolour.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/wintext.h"

namespace {
// Routes a form's messages between its items and the controls that show them. MXFORMHANDLER looks
// up the window records of the addressed and the current item, does the control's part, and leaves
// the rest to the list or menu handlers. A value exists twice, in the item and in its control:
// guiFormSetValue sets the item and then refreshes the control, while guiFormTakeTypedText copies
// the typed text back. guiFormMove therefore reads back the item being left before the current
// item changes. The entry-form flags sit outside the objects, in a map keyed by object id.
enum : int32_t {
  M_END_KEY = 81, M_PASTE = 89, M_CUT = 90, M_COPY = 91, M_UNDO = 760, M_CLEAR = 761, M_SELECT_ALL = 856,
  M_FOCUS_IN = 282, M_FOCUS_IN2 = 284, M_RADIO = 414, M_SET_LIMIT = 595, M_LIMIT = 596,
  M_SET_PASSWORD = 766, M_PASSWORD = 767, M_SET_MASK = 829, M_MASK = 830, M_SET_PROMPT = 831,
  M_SET_PROMPT_TEXT = 832, M_PROMPT_VALUE = 1324, M_PROMPT_TEXT = 1325, M_PROMPT_BUTTON = 865,
  M_SET_ALIGN = 866, M_ALIGN = 867, M_SET_PROMPT_BITMAP = 869, M_PROMPT_BITMAP = 1326, M_FORMATTED = 835,
  M_NOTHING = 875, M_SET_VALUE = 876, M_VALUE = 877, M_COLOUR_SYNC = 49,
  KEY_SPECIAL_A = 5127, KEY_SPECIAL_B = 5128, TYPE_TEXT = 255, TYPE_DATE = 128,
  FORMATTED_MAX = 4096,
};
enum : uint32_t { OPT_SELECT_ALL = 1u << 29, OBJF_REDISPLAY_BIT = 1u << 10, SYSCOLOUR_BIT = 1u << 31 };

char decimalSeparator() { return localeFormats.decimalSeparator ? localeFormats.decimalSeparator : '.'; }
char dateSeparator() { return localeFormats.dateSeparator ? localeFormats.dateSeparator : '/'; }

// An entry stays until guiDropEntryFormFlags erases it or the end handler clears the map.
std::unordered_map<int32_t, uint32_t>& entryFlags() {
  static std::unordered_map<int32_t, uint32_t> flags;
  return flags;
}
void dropEntryFlags() { entryFlags().clear(); }

int32_t oemOf(OBJECT_T* o) { return *guiOemFlag(o); }

// Texts travel as 32-bit message arguments, so an address survives the round trip only if it fits
// in 32 bits. The unsigned steps keep a high address from being sign-extended on the way back.
int32_t textArg(const char* text) { return int32_t(uint32_t(uintptr_t(text))); }
const char* argText(int32_t a) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(a))); }

// What the form's masked data types are parsed and formatted with.
bool maskedLetters(uint32_t dataType, char* type, char* storage) {
  struct MASKED_T { uint32_t dataType; char type, storage; };
  static const MASKED_T MASKED[] = {{512, 'b', 'h'},   {1024, 'k', 'a'},  {2048, 'c', 'd'},  {4096, 'd', 'D'},
                                    {8192, 'a', 'D'},  {16384, 'm', 's'}, {32768, 'n', 'd'}, {65536, 'b', 'D'}};
  for (const MASKED_T& m : MASKED)
    if (m.dataType == dataType) {
      *type = m.type;
      *storage = m.storage;
      // A storage the library does not keep for the type: the type's own.
      if (!IsSubtypeLetter(m.type, m.storage)) {
        // Used only when the library refuses the table's storage letter: type 'k' then gets 'T'
        // instead of 'a'. A type not listed here keeps the letter from the table.
        static const char OWN[][2] = {{'d', 'l'}, {'k', 'T'}, {'b', 'l'}};
        for (const auto& own : OWN)
          if (own[0] == m.type) *storage = own[1];
      }
      return true;
    }
  return false;
}

// Holds the last formatted answer. The address given to the caller points into this string, so it
// is good only until the next formatted value is asked for.
std::string& formattedText() {
  static std::string text;
  return text;
}

// The text of item n's value formatted by its mask (no control).
int32_t formattedValue(OBJECT_T* o, int32_t n, ITEM_WINDOW_T* r) {
  std::string& out = formattedText();
  if (r && r->control) {
    char cls[16] = {0};
    GetClassNameA(r->control, cls, sizeof cls);
    // Only a masked-entry window keeps a text of its own; any other control
    // (a combo's edit field) shows what it holds.
    if (std::strcmp(cls, "MXentry") != 0) {
      out = guiFormControlText(o, r);
      return textArg(out.c_str());
    }
    const char* shown = reinterpret_cast<const char*>(SendMessageA(r->control, HEM_TEXT, 0, 0));
    out = shown ? shown : "";
    return textArg(out.c_str());
  }
  char type = 0, storage = 0;
  // Without a mask, or with a data type outside the table, the answer is the list handler's plain
  // text.
  if (!r || !r->mask || !*r->mask || !maskedLetters(r->dataType, &type, &storage))
    return MXLISTHANDLER(o, GMSG_TEXT, n, 0);
  ITEM_T* item = itemFind(o, n);
  const char* value = item && item->text ? item->text : "";
  // The value passes through work: ParseData fills it from the text and FormatData lays it out
  // again, so both calls need the same type and storage letters.
  alignas(8) char work[FORMATTED_MAX + 8] = {};
  ParseData(work, type, storage, r->mask, value, 1);
  // The output room is what the mask lays out, never less than the value.
  size_t room = std::strlen(r->mask) + std::strlen(value) + 2;
  // A 10-character mask and an 8-character value give 20, which is raised to 64.
  if (room < 64) room = 64;
  std::string buffer(room, '\0');
  FormatData(work, type, storage, r->mask, buffer.data(), int32_t(room), nullptr, 0);
  // Drops the unused room, so the blanking below covers just the formatted text.
  buffer.resize(std::strlen(buffer.c_str()));
  // For these two types an empty value shows as blanks of the formatted length, with the mask's
  // own characters blanked too.
  if ((r->dataType == 4096 || r->dataType == 8192) && !*value)
    for (char& c : buffer) c = ' ';
  out = buffer;
  return textArg(out.c_str());
}

// Turns a caller's alignment code into the stored form, which alignmentCode turns back: 64 is kept
// as 0x800 and read as 64 again. Codes 4, 8, 12 and 16 leave the old setting alone, reported
// through changed. An unlisted code is stored as it is, though alignmentCode may then answer 0 for
// it.
int32_t alignmentOf(int32_t code, uint32_t old, bool* changed) {
  *changed = true;
  switch (code) {
    case 0: case 32: return 0;
    case 1: return 1;
    case 2: return 2;
    case 64: return 0x800;
    case 4: case 8: case 12: case 16: *changed = false; return int32_t(old);
    default: return code;
  }
}

// The keys that edit the text of an entry field, plain or with Shift:
// backspace, left, right, home, end, insert and delete.
bool editingKey(int32_t key) {
  // Any bit besides the marker, Shift and the low byte rules the key out.
  if (!(key & KEY_NOT_CHAR) || (key & ~(KEY_NOT_CHAR | KEY_SHIFT | 0xFF))) return false;
  switch (key & 0xFF) {
    case 3: case 7: case 8: case 9: case 0x0A: case 0x0D: case 0x0E: return true;
    default: return false;
  }
}

int32_t alignmentCode(uint32_t stored) {
  switch (stored) {
    case 1: return 1;
    case 2: return 2;
    case 0x800: return 64;
    default: return 0;
  }
}

}  // namespace

// An item without a record counts as text and takes every key. Types from 255 up are unfiltered
// too, except 2048 and 32768, which go through the same tests as the numbers.
bool guiFormKeyPasses(OBJECT_T* o, int32_t key) {
  ITEM_WINDOW_T* r = guiFormRecord(o, ITEM_CURRENT);
  uint32_t t = r ? r->dataType : uint32_t(TYPE_TEXT);
  if (t >= 255 && t != 2048 && t != 32768) return true;
  if (key >= '0' && key <= '9') return true;
  // The plain keys that edit the text are the window layer's codes of the
  // runtime's named keys (256 to 511): they pass as those do.
  if (editingKey(key) && !(key & KEY_SHIFT)) return true;
  // A date field takes only its separator besides the digits; the other filtered types take blank,
  // minus and the decimal separator.
  if (key < 256) {
    if (t == TYPE_DATE) return key == dateSeparator();
    return key == ' ' || key == '-' || key == decimalSeparator();
  }
  if (key < 512) return true;
  if (t == TYPE_DATE) return false;
  return key == KEY_SPECIAL_A || key == KEY_SPECIAL_B;
}

namespace {

// The wanted colour may be a system colour, marked by the top bit with its index in the low byte.
// It is resolved first, since the control answers with a real colour and is only told to change
// when the two differ.
void syncTextColour(OBJECT_T* o) {
  ITEM_WINDOW_T* r = guiFormRecord(o, ITEM_CURRENT);
  WINDOW_PART_T* p = guiWindowPart(o);
  if (!r || !r->control) return;
  uint32_t want = p->textColour;
  if (want & SYSCOLOUR_BIT) want = uint32_t(GetSysColor(int(want & 0xFF)));
  uint32_t have = uint32_t(SendMessageA(r->control, HEM_TEXT_COLOUR, 0, 0));
  if (have != want) SendMessageA(r->control, HEM_SET_TEXT_COLOUR, 0, LPARAM(want));
}

// The record owns the copy. Copying before freeing also lets text be the slot's own current text,
// and null is stored as an empty text.
void setRecordText(char** slot, const char* text) {
  char* copy = strdup(text ? text : "");
  if (!copy) return;   // the old text stays
  std::free(*slot);
  *slot = copy;
}

// The form window is made before its item controls are. Mode 1 creates those controls, other modes
// only place them, and a form with a custom class leaves it all to the list handler.
int32_t makeWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (p->flags & WINF_CUSTOM_CLASS) return MXLISTHANDLER(o, GMSG_SHOW, mode, 0);
  winCreateControl(o, "MXform", mode, winChooseParent(o));
  if (mode == 1) guiCreateItemControls(o);
  else guiPlaceItemControls(o);
  if (p->window && mode == 1) {
    // Cleared before the message, so that anchoring is taken afresh now that the window and its
    // controls exist.
    p->layout[GUI_ANCHOR_READY] = 0;
    objSend(o, GMSG_ANCHOR_TAKE, 0, 0);
  }
  return 0;
}
}  // namespace

// Masked types and controls other than "MXentry" are read through their window text. A missing or
// dead control gives an empty text, the same answer as an empty field.
std::string guiFormControlText(OBJECT_T* o, const ITEM_WINDOW_T* r) {
  if (!r || !r->control || !IsWindow(r->control)) return "";
  std::string text;
  char cls[16] = {0};
  GetClassNameA(r->control, cls, sizeof cls);
  const char* typed = nullptr;
  // An entry field of plain data holds the typed text until it commits it.
  if (r->dataType <= 255 && std::strcmp(cls, "MXentry") == 0)
    typed = reinterpret_cast<const char*>(SendMessageA(r->control, HEM_TEXT, 0, 0));
  if (typed) {
    // One byte more than the text, for the ending zero that the conversion writes.
    text.assign(std::strlen(typed) + 1, '\0');
    guiTextToOem(o, typed, text.data());
  } else {
    int32_t n = GetWindowTextLengthA(r->control);
    text.assign(size_t(n < 0 ? 0 : n) + 1, '\0');
    winGetText(r->control, text.data(), int32_t(text.size()), oemOf(o));
  }
  // Cuts the ending zero and any spare room, so size() is the length of the text.
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Asking creates the entry with no flags set. The pointer stays good while other forms are added,
// since map elements do not move, but not after this form's entry is erased.
uint32_t* guiEntryFormFlags(OBJECT_T* o) {
  if (!o) return nullptr;
  static bool registered = false;
  if (!registered) {
    objAddEndHandler(dropEntryFlags);
    registered = true;
  }
  return &entryFlags()[o->id];
}
void guiDropEntryFormFlags(OBJECT_T* o) {
  if (o) entryFlags().erase(o->id);
}

// With no current item, ITEM_CURRENT falls back to item 0, so the first record is answered if
// there is one.
ITEM_WINDOW_T* guiFormRecord(OBJECT_T* o, int32_t n) {
  int32_t count = guiItemWindowCount(o);
  if (n == ITEM_CURRENT) {
    ITEM_LIST_T* l = itemList(o);
    n = l && l->current ? itemIndexOf(o, l->current) : 0;
  }
  if (count <= 0 || n < 0 || n >= count) return nullptr;
  return guiItemWindow(o, n);
}

// Other indexes pass through unchecked; the callers test what itemFind and guiFormRecord answer
// for them.
int32_t guiFormIndex(OBJECT_T* o, int32_t n) {
  if (n != ITEM_CURRENT) return n;
  ITEM_LIST_T* l = itemList(o);
  return l && l->current ? itemIndexOf(o, l->current) : 0;
}

// The item is set first and the control is then filled from the item's own text, so it shows what
// inner really stored. Without a control only the item changes.
int32_t guiFormSetValue(OBJECT_T* o, int32_t n, const char* text, CLASS_HANDLER inner) {
  int32_t answer = inner(o, GMSG_SET_TEXT, n, textArg(text));
  int32_t index = guiFormIndex(o, n);
  ITEM_WINDOW_T* r = guiFormRecord(o, index);
  ITEM_T* item = itemFind(o, index);
  if (!r || !r->control || !item) return answer;
  // The flag marks the item while its control's text is being replaced. Its earlier state is put
  // back at the end, so a nested call does not clear it for the outer one.
  uint32_t held = item->flags & ITEMF_SETTING_TEXT;
  item->flags |= ITEMF_SETTING_TEXT;
  int32_t family = objFamilyOf(o);
  const char* value = item->text ? item->text : "";
  bool entryFamily = family == 21 || family == 22;
  // Only plain entry fields of the two entry families get the display form, right-aligned unless
  // the type is 255. Everything else shows the raw value.
  if (entryFamily && (r->kind & 0x7F) == ITEMW_KIND_ENTRY && r->dataType <= 255) {
    uint32_t* flags = guiEntryFormFlags(o);
    bool readBack = flags && (*flags & GUI_ENTRY_READ_BACK);
    bool before = errState.pending;
    char shown[FORMATTED_MAX];
    guiEntryDisplayText(o, value, item, r, r->dataType != 255, shown, int32_t(sizeof shown));
    // During read-back, an error newly raised by the formatting is only noted in the flags, and
    // the control keeps what the user typed.
    if (readBack && errState.pending && !before) *flags |= GUI_ENTRY_CONVERSION_ERROR;
    else winSetText(r->control, shown, oemOf(o));
  } else {
    winSetText(r->control, value, oemOf(o));
  }
  item->flags = (item->flags & ~ITEMF_SETTING_TEXT) | held;
  return answer;
}

// Sets the item through the menu handler rather than guiFormSetValue, so the control is not
// rewritten with a formatted text while its typed text is being read.
void guiFormTakeTypedText(OBJECT_T* o, int32_t n) {
  ITEM_WINDOW_T* r = guiFormRecord(o, n);
  if (!r || !r->control || !itemFind(o, guiFormIndex(o, n))) return;
  std::string text = guiFormControlText(o, r);
  MXMENUHANDLER(o, GMSG_SET_TEXT, guiFormIndex(o, n), textArg(text.c_str()));
}

int32_t guiFormMove(OBJECT_T* o, int32_t from, int32_t to, CLASS_HANDLER inner) {
  guiFormTakeTypedText(o, from);
  ITEM_LIST_T* l = itemList(o);
  int32_t top = l && l->top ? itemIndexOf(o, l->top) : 0;
  int32_t shown = l ? int32_t(l->rows) * int32_t(l->columns) : 0;
  int32_t answer;
  // With top 10, 5 rows and 2 columns, items 10 to 19 are in view.
  if (to >= top && to <= top + shown - 1) {
    answer = inner(o, GMSG_MOVE, from, to);
  } else {
    // The displayed state is saved from the object's flag before being switched off, so a form
    // that was already off stays off after the move.
    int32_t saved = (o->flags & OBJF_REDISPLAY_BIT) ? 1 : 0;
    objSend(o, GMSG_DISPLAYED, 0, 0);
    answer = inner(o, GMSG_MOVE, from, to);
    objSend(o, GMSG_DISPLAYED, saved, 0);
  }
  ITEM_WINDOW_T* r = guiFormRecord(o, to);
  // Start 0 and end -1 select the whole text of the item just reached.
  if (r && r->control && (r->options & OPT_SELECT_ALL)) SendMessageA(r->control, EM_SETSEL, 0, -1);
  return answer;
}

// The record size is answered before o is looked at, because the object may still be null then.
// Objects without a window part or menu fields go straight to the list handler.
int32_t MXFORMHANDLER(OBJECT_T* o, int32_t message, int32_t a1, int32_t a2) {
  if (message == GMSG_RECORD_SIZE) return MXLISTHANDLER(o, message, a1, a2);
  WINDOW_PART_T* p = o ? guiWindowPart(o) : nullptr;
  if (!p || !guiMenuFields(o)) return MXLISTHANDLER(o, message, a1, a2);
  // r is the item named by a1 and cur the current one. Where a1 is a key or a mode instead, r
  // means nothing and must not be used.
  ITEM_WINDOW_T* r = guiFormRecord(o, a1);
  ITEM_WINDOW_T* cur = guiFormRecord(o, ITEM_CURRENT);
  HWND control = cur ? cur->control : 0;
  switch (message) {
    case GMSG_SET_TEXT: case M_SET_VALUE: return guiFormSetValue(o, a1, argText(a2), MXLISTHANDLER);
    case GMSG_TEXT: case M_VALUE:
      // An entry form's controls show formatted texts: the item's value is
      // what was set, until the typed texts are read back.
      if (objFamilyOf(o) == 21 || objFamilyOf(o) == 22)
        return objKindOf(o) == KIND_MENU ? MENU_HANDLER(o, GMSG_TEXT, a1, a2) : LIST_HANDLER(o, GMSG_TEXT, a1, a2);
      return MXLISTHANDLER(o, GMSG_TEXT, a1, a2);
    case GMSG_SET_SHADOW: {
      int32_t answer = MXMENUHANDLER(o, message, a1, a2);
      ITEM_T* item = itemFind(o, guiFormIndex(o, a1));
      if (guiItemWindowCount(o) > 0 && control && item) EnableWindow(control, (item->flags & ITEMF_SHADOWED) ? FALSE : TRUE);
      return answer;
    }
    case GMSG_IS_SELECTED: return MXMENUHANDLER(o, message, a1, a2);
    case GMSG_SELECT: {
      ITEM_T* item = itemFind(o, guiFormIndex(o, a1));
      if (!item) return 1;
      int32_t answer = MENU_HANDLER(o, message, a1, a2);
      if (cur && control && (cur->kind & 0x7F) == ITEMW_KIND_CHECK)
        SendMessageA(control, BM_SETCHECK, (item->flags & ITEMF_SELECTED) ? 1 : 0, 0);
      return answer;
    }
    case M_COLOUR_SYNC: case GMSG_REPAINT:
      syncTextColour(o);
      return MXMENUHANDLER(o, message, a1, a2);
    case GMSG_KEY:
      // A refused key ends here with WINF_HANDLED untouched, whereas a key meant for the control
      // has that flag cleared below.
      if (!guiFormKeyPasses(o, a1)) return 0;
      // A typed character belongs to the current item's control, never to
      // the item search of the text-mode list.
      if (control && ((a1 >= ' ' && a1 < 256) || editingKey(a1))) {
        p->flags &= ~WINF_HANDLED;
        return 0;
      }
      return MXLISTHANDLER(o, message, a1, a2);
    case M_END_KEY:
      if (control) {
        // The key moves the caret to the end, and the second message then scrolls it into view.
        winSendKey(control, VK_END, 0, 0, 0);
        SendMessageA(control, EM_SCROLLCARET, 0, 0);
      }
      return 0;
    // Each edit message is passed on as its Windows counterpart; without a control nothing happens
    // and the answer is still 0.
    case M_PASTE: case M_CUT: case M_COPY: case M_UNDO: case M_CLEAR: {
      static const struct { int32_t message; UINT windows; } EDITS[] = {
          {M_PASTE, WM_PASTE}, {M_CUT, WM_CUT}, {M_COPY, WM_COPY}, {M_UNDO, WM_UNDO}, {M_CLEAR, WM_CLEAR}};
      for (const auto& e : EDITS)
        if (e.message == message && control) SendMessageA(control, e.windows, 0, 0);
      return 0;
    }
    case M_SELECT_ALL:
      if (control) SendMessageA(control, EM_SETSEL, 0, LPARAM(GetWindowTextLengthA(control)));
      return 0;
    case GMSG_MOVE: return guiFormMove(o, a1, a2, MXLISTHANDLER);
    case GMSG_CREATE: {
      bool entryKind = objKindOf(o) == KIND_MENU;
      // Set before and again after the list handler's creation, so mode 2 holds during it and also
      // afterwards, whatever that handler sets.
      if (entryKind) guiSetLayoutMode(o, 2);
      MXLISTHANDLER(o, message, a1, a2);
      if (entryKind) guiSetLayoutMode(o, 2);
      objSend(o, GMSG_ITEM_KIND, 0, entryKind ? ITEMW_KIND_ENTRY : ITEMW_KIND_ENTRY | ITEMW_OWNER_PAINTED);
      return 0;
    }
    case GMSG_SHOW: return makeWindow(o, a1);
    case GMSG_HIDE:
      guiFormTakeTypedText(o, 0);
      return MXLISTHANDLER(o, message, a1, a2);
    case M_FOCUS_IN: case M_FOCUS_IN2:
      if (cur && control && (cur->options & OPT_SELECT_ALL)) SendMessageA(control, EM_SETSEL, 0, -1);
      return MXLISTHANDLER(o, message, a1, a2);
    // The list handler goes first, as the button copies the selected flag that the item has
    // afterwards.
    case M_RADIO: {
      int32_t answer = MXLISTHANDLER(o, message, a1, a2);
      ITEM_T* item = itemFind(o, a1);
      if (item && r && r->control && (r->kind & 0x7F) == ITEMW_KIND_RADIO)
        SendMessageA(r->control, BM_SETCHECK, (item->flags & ITEMF_SELECTED) ? 1 : 0, 0);
      return answer;
    }
    case M_SET_LIMIT:
      if (!r) return 0;
      r->textLimit = uint32_t(a2);
      // With this flag guiEntryWidth uses the limit instead of measuring the font, so the limit
      // also sets how wide values are formatted.
      r->setFlags |= ITEMW_LIMIT;
      if (r->control) SendMessageA(r->control, EM_LIMITTEXT, WPARAM(a2), 0);
      return 0;
    case M_LIMIT: return r ? int32_t(r->textLimit) : 0;
    case M_SET_PASSWORD:
      // Only bit 0 is the switch; the other bits of the word are kept.
      if (r) r->password = a2 ? r->password | 1u : r->password & ~1u;
      return 0;
    case M_PASSWORD: return r && (r->password & 1) ? -1 : 0;
    case M_SET_MASK:
      if (!r) return 0;
      setRecordText(&r->mask, argText(a2));
      // The control is given the record's copy, not the caller's text, which may not outlive this
      // message.
      if (r->control && r->mask) SendMessageA(r->control, HEM_SET_MASK, 1, LPARAM(r->mask));
      return 0;
    case M_MASK: return r && r->mask ? textArg(r->mask) : 0;
    case M_SET_PROMPT:
      if (!r) return 0;
      r->promptOn = a2 ? 1 : 0;
      // The value doubles as the switch: 0 turns the prompt off. The control gets the prompt text
      // stored so far along with it.
      r->promptValue = a2 ? uint32_t(a2) : 0;
      if (r->control) SendMessageA(r->control, HEM_SET_BUTTON, WPARAM(r->promptValue), LPARAM(r->promptText));
      return 0;
    case M_SET_PROMPT_TEXT:
      // This only stores the text. A control that already exists gets it with the next
      // M_SET_PROMPT, so send the text first.
      if (r) setRecordText(&r->promptText, argText(a2));
      return 0;
    case M_PROMPT_VALUE: return r && r->promptOn ? int32_t(r->promptValue) : 0;
    // No prompt text answers an empty text, while M_MASK answers 0 when there is no mask.
    case M_PROMPT_TEXT: return textArg(r && r->promptText ? r->promptText : "");
    case M_PROMPT_BUTTON: return r && r->control ? int32_t(SendMessageA(r->control, HEM_BUTTON, 0, 0)) : 0;
    case M_SET_ALIGN: {
      if (!r) return 0;
      bool changed = false;
      uint32_t stored = uint32_t(alignmentOf(a2, r->alignment, &changed));
      // For a code that alignmentOf ignores, such as 4, alignmentSet stays as it was too.
      if (changed) {
        r->alignment = stored;
        r->alignmentSet = 1;
      }
      return 0;
    }
    case M_ALIGN: return r ? alignmentCode(r->alignment) : 0;
    case M_SET_PROMPT_BITMAP: {
      if (guiItemWindowCount(o) <= 0 || !r) return 0;
      // The record owns its bitmap, so the old one is released before the handle is replaced. A
      // null or empty name just removes it.
      if (r->promptBitmap) DeleteObject(HGDIOBJ(uintptr_t(r->promptBitmap)));
      r->promptBitmap = 0;
      const char* name = argText(a2);
      if (name && *name) r->promptBitmap = uint32_t(uintptr_t(bmpLoad(name)));
      return 0;
    }
    case M_PROMPT_BITMAP: return r ? int32_t(r->promptBitmap) : 0;
    // The index is resolved here because formattedValue hands n on to itemFind and the list
    // handler.
    case M_FORMATTED: return formattedValue(o, guiFormIndex(o, a1), r);
    case M_NOTHING: return 0;
    default: return MXLISTHANDLER(o, message, a1, a2);
  }
}
