// The button bar (class 72): an item list shown as a Windows tool bar
// ("MXToolBarWindow32"). Each item is one tool-bar button with its text,
// bitmap, style and tool tip; an item with neither text nor bitmap is a
// separator. The bar adds the standard and view images and named bitmaps
// before its own buttons; what it does not answer goes to the form body.
//
// Item words of the bar (the small item's class words): 0 the tool-tip
// text as given, 1 the copy shown (ANSI), 2 the bitmap index + 1 (0: none),
// 3 the button style byte.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "mxheap.h"
#include "objects.h"
#include "platform/comctl/commctrl.h"
#include "platform/memory/guardread.h"
#include "platform/memory/guardwrite.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/wintext.h"
#include "value.h"

// Builds a tool bar from an item list and answers for it while it lives. On K_CREATE_WINDOW the
// images go in first, then the strings, then one button per item, because buttons refer to images
// and strings by index. A button's command number is its item's position, which is how command,
// notify and the tip lookup find the item again. Tips, bitmap index and style live in the item's
// words, so they can be set before any window exists. Bitmaps loaded by name belong to the bar and
// are freed with the tips on K_DESTROY.
struct GUI_BAR_BITMAPS_T {
  struct NAMED_T {
    std::string name;
    HBITMAP bitmap;
  };
  std::vector<NAMED_T> names;
};

namespace {
enum : int32_t {
  K_ITEM_SHADOW = 35, K_ITEM_IS_SELECTED = 37, K_ITEM_SELECT = 38, K_DESTROY = 204, K_CREATE = 219,
  K_CREATE_WINDOW = 220, K_SET_PIXEL_SIZE = 650,
  WORD_TIP = 0, WORD_TIP_SHOWN = 1, WORD_BITMAP = 2, WORD_STYLE = 3,
  // The image counts are passed to TB_ADDBITMAP, and named bitmaps are numbered after them.
  STD_IMAGES = 15, VIEW_IMAGES = 11, BUTTON_RECORD_SIZE = 20,
};
// STD_LARGE only chooses the size: 5 adds the large standard images, while 4 alone adds none.
enum : uint32_t { BAR_STYLE_BITS = 0x120u, STD_STANDARD = 1, STD_VIEW = 2, STD_LARGE = 4 };

// The handle can outlast its window, so IsWindow is asked each time.
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
const char* textAt(int32_t word) { return word ? reinterpret_cast<const char*>(uintptr_t(uint32_t(word))) : ""; }
// Item words have 32 bits, so an address comes back whole through ownedText only if it fits in
// them.
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
char* ownedText(const ITEM_T* item, int32_t n) { return reinterpret_cast<char*>(uintptr_t(uint32_t(item->words[n]))); }


int32_t itemCount(OBJECT_T* o) { return itemList(o) ? itemList(o)->count : 0; }
bool hasText(const ITEM_T* item) { return item->text && *item->text; }

void freeTips(ITEM_T* item) {
  for (int32_t n : {WORD_TIP, WORD_TIP_SHOWN}) {
    char* text = ownedText(item, n);
    mx_free(&text);
    // Cleared so that a freed address is neither shown nor freed again.
    item->words[n] = 0;
  }
}

void setTip(OBJECT_T* o, ITEM_T* item, const char* text) {
  freeTips(item);
  char* given = nullptr;
  char* shown = nullptr;
  size_t n = std::strlen(text);
  // If either copy cannot be made the item ends up with no tip, as the old ones are already gone.
  if (!mx_new(&given, n + 1) || !mx_new(&shown, n + 1)) {
    mx_free(&given);
    return;
  }
  std::memcpy(given, text, n + 1);
  // Only the shown copy is converted; MSG_BAR_TIP answers the text as it was given.
  if (*guiOemFlag(o)) guiTextToAnsi(o, text, shown);
  else std::memcpy(shown, text, n + 1);
  item->words[WORD_TIP] = wordOf(given);
  item->words[WORD_TIP_SHOWN] = wordOf(shown);
}

TBBUTTON buttonFor(ITEM_T* item, int32_t n, int32_t stringIndex) {
  TBBUTTON b{};
  // The word holds index + 1, so 3 is image 2 and an untouched word gives -1, no image.
  b.iBitmap = item->words[WORD_BITMAP] - 1;
  b.idCommand = n;
  b.fsState = BYTE((item->flags & ITEMF_SHADOWED) ? 0 : TBSTATE_ENABLED);
  if (item->flags & ITEMF_SELECTED) b.fsState |= TBSTATE_CHECKED;
  b.fsStyle = BYTE(item->words[WORD_STYLE]);
  // String 0 is the blank that guiBarStringsBlock puts first, used by buttons without text.
  b.iString = hasText(item) ? stringIndex : 0;
  if (!hasText(item) && !item->words[WORD_BITMAP]) {
    b.fsStyle = TBSTYLE_SEP;
    b.fsState = TBSTATE_ENABLED;
  }
  return b;
}

// The order of adding fixes the image numbers. With both standard sets, 0 to 14 are standard
// images, 15 to 25 view images and the first named bitmap is 26; with the view set alone it is 11.
void addImages(HWND w, GUI_BUTTON_BAR_T* bar) {
  bool large = bar->stdBitmaps & STD_LARGE;
  if (bar->stdBitmaps & STD_STANDARD) {
    TBADDBITMAP ab{HINST_COMMCTRL, large ? UINT(IDB_STD_LARGE_COLOR) : UINT(IDB_STD_SMALL_COLOR)};
    SendMessageA(w, TB_ADDBITMAP, STD_IMAGES, LPARAM(&ab));
  }
  if (bar->stdBitmaps & STD_VIEW) {
    TBADDBITMAP ab{HINST_COMMCTRL, large ? UINT(IDB_VIEW_LARGE_COLOR) : UINT(IDB_VIEW_SMALL_COLOR)};
    SendMessageA(w, TB_ADDBITMAP, VIEW_IMAGES, LPARAM(&ab));
  }
  if (!bar->bitmapNames) return;
  for (GUI_BAR_BITMAPS_T::NAMED_T& named : bar->bitmapNames->names) {
    // Loaded once and kept, so a window made again uses the same bitmap.
    if (!named.bitmap) {
      // The loader takes a writable buffer, so it gets a copy and the stored name stays as it was
      // added.
      std::string upper = named.name;
      named.bitmap = bmpLoadByName(upper.data());
    }
    // A name that does not load takes no image number, so those after it move down by one.
    if (!named.bitmap) continue;
    TBADDBITMAP ab{0, UINT(uintptr_t(named.bitmap))};
    SendMessageA(w, TB_ADDBITMAP, 1, LPARAM(&ab));
  }
}

}  // namespace

std::string guiBarStringsBlock(OBJECT_T* o) {
  // The length 2 takes in the terminator. Items "Open", a separator and "Save" give " ", "Open",
  // "Save" as strings 0, 1 and 2, each ended by a zero, with one more zero closing the block.
  std::string block(" ", 2);
  bool any = false;
  for (ITEM_T* item = itemList(o)->first; item; item = item->next)
    if (hasText(item)) {
      block.append(item->text, std::strlen(item->text) + 1);
      any = true;
    }
  if (!any) return std::string();
  block.push_back('\0');
  return block;
}

namespace {

void addButtons(OBJECT_T* o, HWND w) {
  std::string strings = guiBarStringsBlock(o);
  if (!strings.empty()) SendMessageA(w, TB_ADDSTRINGA, 0, LPARAM(strings.data()));
  // n counts each item, separators too, and so equals the item's position; stringIndex moves on
  // only for items with text, in step with the block.
  int32_t n = 0, stringIndex = 1;
  std::vector<int32_t> disabled;
  for (ITEM_T* item = itemList(o)->first; item; item = item->next, ++n) {
    TBBUTTON b = buttonFor(item, n, stringIndex);
    if (hasText(item)) ++stringIndex;
    SendMessageA(w, TB_ADDBUTTONSA, 1, LPARAM(&b));
    if (b.fsStyle != TBSTYLE_SEP && (item->flags & ITEMF_SHADOWED)) disabled.push_back(n);
  }
  // Sent once all the buttons are in place; separators were left out of the list.
  for (int32_t d : disabled) SendMessageA(w, TB_ENABLEBUTTON, WPARAM(d), 0);
}

int32_t createWindow(OBJECT_T* o, GUI_BUTTON_BAR_T* bar, int32_t m, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  // An object with a window class of its own gets no tool bar; the form handler creates its
  // window.
  if (p->flags & WINF_CUSTOM_CLASS) return MXFORMHANDLER(o, m, mode, 0);
  if (liveWindow(p)) return 0;
  int32_t answer = winCreateControl(o, "MXToolBarWindow32", mode, 0);
  HWND w = liveWindow(guiWindowPart(o));
  if (!w) return answer;
  // The tool bar has to know the record size before it is given any button.
  SendMessageA(w, TB_BUTTONSTRUCTSIZE, BUTTON_RECORD_SIZE, 0);
  LPARAM size = LPARAM(guiPack(bar->bitmapHeight, bar->bitmapWidth));
  // The bitmap size must be set before images are added. The message wants the width in the low
  // word and the height in the high word.
  SendMessageA(w, TB_SETBITMAPSIZE, 0, size);
  SendMessageA(w, TB_SETBUTTONSIZE, 0, size);
  addImages(w, bar);
  addButtons(o, w);
  return answer;
}

// A button's command: the item's message to its bound object or the bar.
int32_t command(OBJECT_T* o, int32_t n) {
  ITEM_T* item = itemFind(o, n);
  if (!item || !item->data) return 0;
  // Without a binding the bar itself gets the message; if the bound object is gone, nothing is
  // sent.
  OBJECT_T* target = (item->flags & ITEMF_BOUND) ? ctlSilentFromId(item->value) : o;
  return target ? objSend(target, item->data, 0, 0) : 0;
}

// The notice may come from a program's send as well as from the tool bar:
// it is read and written back through the guard, so a bad address answers
// 0 and writes nothing.
int32_t notify(OBJECT_T* o, int32_t lParam) {
  const uintptr_t at = uintptr_t(uint32_t(lParam));
  NMHDR hdr{};
  // The header is read alone first, since its code decides whether a longer record follows.
  if (!at || platReadGuarded(at, reinterpret_cast<char*>(&hdr), sizeof hdr) != sizeof hdr) return 0;
  // Answering 1 lets the tool bar insert or delete the button while the user customizes it.
  if (hdr.code == TBN_QUERYINSERT || hdr.code == TBN_QUERYDELETE) return 1;
  if (hdr.code != TBN_GETBUTTONINFOA) return 0;
  NMTOOLBARA record{};
  if (platReadGuarded(at, reinterpret_cast<char*>(&record), sizeof record) != sizeof record) return 0;
  int32_t n = record.iItem;
  // The tool bar asks for 0, 1, 2 and so on while customizing; the 0 for a number past the last
  // item ends the questions.
  if (n < 0 || n >= itemCount(o)) return 0;
  ITEM_T* item = itemFind(o, n);
  if (!item) return 0;
  TBBUTTON b = buttonFor(item, n, 0);
  // Starts from the caller's record, so the fields not set below go back unchanged.
  TBBUTTON answer = record.tbButton;
  answer.iBitmap = b.iBitmap;
  answer.idCommand = b.idCommand;
  answer.fsState = b.fsState;
  answer.fsStyle = b.fsStyle;
  const uintptr_t button = at + offsetof(NMTOOLBARA, tbButton);
  if (platWriteGuarded(button, reinterpret_cast<const char*>(&answer), sizeof answer) != sizeof answer) return 0;
  if (record.pszText && record.cchText > 0) {
    std::string tip(guiBarTipText(o, n));
    // One place is kept for the terminator: with cchText 8, "Open file" becomes "Open fi" and a
    // zero.
    if (tip.size() > size_t(record.cchText) - 1) tip.resize(size_t(record.cchText) - 1);
    platWriteGuarded(uintptr_t(record.pszText), tip.c_str(), tip.size() + 1);
  }
  return 1;
}

void freeBitmaps(GUI_BUTTON_BAR_T* bar) {
  if (!bar->bitmapNames) return;
  for (GUI_BAR_BITMAPS_T::NAMED_T& named : bar->bitmapNames->names)
    if (named.bitmap) DeleteObject(named.bitmap);
  delete bar->bitmapNames;
  // Cleared so that a name added later starts a new list.
  bar->bitmapNames = nullptr;
}
}  // namespace

GUI_BUTTON_BAR_T* guiButtonBarOf(OBJECT_T* o) {
  // The bar's fields lie inside the object record at GUI_BAR_OFFSET, so a class with a smaller
  // record has none.
  if (!o || objClassRecordSize(o->classNumber) < GUI_BAR_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_BUTTON_BAR_T*>(reinterpret_cast<uint8_t*>(o) + GUI_BAR_OFFSET);
}

const char* guiBarTipText(OBJECT_T* o, int32_t n) {
  ITEM_T* item = o && itemList(o) && n >= 0 ? itemFind(o, n) : nullptr;
  const char* shown = item ? ownedText(item, WORD_TIP_SHOWN) : nullptr;
  return shown ? shown : "";
}

int32_t MXBTNBARHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Answered before o is looked at, so no object is needed.
  if (m == MSG_RECORD_SIZE) return GUI_BAR_RECORD_SIZE;
  GUI_BUTTON_BAR_T* bar = o && itemList(o) ? guiButtonBarOf(o) : nullptr;
  if (!bar) return MXFORMHANDLER(o, m, a1, a2);
  HWND w = liveWindow(guiWindowPart(o));
  switch (m) {
    case K_CREATE: {
      bar->barData = 0;
      bar->stdBitmaps = STD_STANDARD | STD_VIEW;
      int32_t answer = MXFORMHANDLER(o, m, a1, a2);
      // Added after the form handler has run, to whatever style it leaves behind.
      guiWindowPart(o)->style |= BAR_STYLE_BITS;
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, bar, m, a1);
    case K_ITEM_SHADOW:
      // The sense is reversed: a2 says shadowed, the tool bar wants enabled. The form handler
      // still gets the message for the item.
      if (w) SendMessageA(w, TB_ENABLEBUTTON, WPARAM(a1), a2 == 0 ? 1 : 0);
      return MXFORMHANDLER(o, m, a1, a2);
    case K_ITEM_IS_SELECTED:
      if (!w) return MXFORMHANDLER(o, m, a1, a2);
      return SendMessageA(w, TB_GETSTATE, WPARAM(a1), 0) == 1 ? 1 : 0;
    case K_ITEM_SELECT: {
      int32_t answer = MXFORMHANDLER(o, m, a1, a2);
      // The window is looked up again, since the form handler ran in between.
      if (HWND live = liveWindow(guiWindowPart(o))) SendMessageA(live, TB_CHECKBUTTON, WPARAM(a1), LPARAM(a2 & 0xFFFF));
      return answer;
    }
    case K_DESTROY:
      // Bitmaps and tips go first, while the item list can still be walked.
      freeBitmaps(bar);
      for (ITEM_T* item = itemList(o)->first; item; item = item->next) freeTips(item);
      return MXFORMHANDLER(o, m, a1, a2);
    // The low word of a1 is the button's command number, which is the item's position.
    case MSG_WIN_COMMAND: return command(o, int32_t(uint32_t(a1) & 0xFFFFu));
    case K_SET_PIXEL_SIZE: {
      int32_t answer = MXFORMHANDLER(o, m, a1, a2);
      // The tool bar's own size change comes back as 650: it sizes once.
      static bool sizing = false;
      if (HWND live = liveWindow(guiWindowPart(o)); live && !sizing) {
        sizing = true;
        SendMessageA(live, TB_AUTOSIZE, 0, 0);
        sizing = false;
      }
      return answer;
    }
    case MSG_BAR_NOTIFY: return notify(o, a2);
    case MSG_IMAGE_SIZE:
      bar->bitmapWidth = a1;
      bar->bitmapHeight = a2;
      if (w) SendMessageA(w, TB_SETBITMAPSIZE, 0, LPARAM(guiPack(a2, a1)));
      return 0;
    case MSG_IMAGE_ADD_NAME: {
      std::string name = textAt(a1);
      if (name.empty()) return 0;
      if (!bar->bitmapNames) bar->bitmapNames = new GUI_BAR_BITMAPS_T;
      // The comparison is exact, case included. The bitmap itself is loaded in addImages, when a
      // window is made.
      for (const GUI_BAR_BITMAPS_T::NAMED_T& named : bar->bitmapNames->names)
        if (named.name == name) return 0;
      bar->bitmapNames->names.push_back({name, 0});
      return 0;
    }
    case MSG_BAR_DATA_SET: bar->barData = a1; return 0;
    case MSG_BAR_DATA: return bar->barData;
    case MSG_BAR_STD_SET: bar->stdBitmaps = a1; return 0;
    case MSG_BAR_STD: return bar->stdBitmaps;
  }
  // Only in this range is a1 an item number. A new item message for the switch below must lie
  // between these two, or item stays null.
  ITEM_T* item = (m >= MSG_BAR_TIP_SET && m <= MSG_BAR_STYLE) ? itemFind(o, a1) : nullptr;
  switch (m) {
    case MSG_BAR_TIP_SET: if (item) setTip(o, item, textAt(a2)); return 0;
    case MSG_BAR_TIP: return guiStringAnswer(item && ownedText(item, WORD_TIP) ? ownedText(item, WORD_TIP) : "");
    // Index -1 stores 0, no bitmap. Only the item's word changes here; no message goes to an
    // existing tool bar.
    case MSG_BAR_BITMAP_SET: if (item) item->words[WORD_BITMAP] = a2 + 1; return 0;
    case MSG_BAR_BITMAP: return item ? item->words[WORD_BITMAP] - 1 : 0;
    case MSG_BAR_STYLE_SET: if (item) item->words[WORD_STYLE] = a2 & 0xFF; return 0;
    case MSG_BAR_STYLE: return item ? item->words[WORD_STYLE] : 0;
  }
  return MXFORMHANDLER(o, m, a1, a2);
}
