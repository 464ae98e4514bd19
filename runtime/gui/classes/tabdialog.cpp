// The tab dialog (class 71): a list whose items are the tabs of a tab
// control ("MXSysTabControl32"). Picking a tab makes its item current and
// sends the item's message to the bound object or the dialog; the dialog is
// the parent of its pages and places a page in its display area on request.
//
// Item words: 0 the tool-tip text as given, 1 the copy shown (ANSI), 2 the
// image index + 1 (0: none).
#include <cstring>
#include <unordered_map>

#include "mxheap.h"
#include "objects.h"
#include "platform/memory/guardread.h"
#include "platform/comctl/commctrl.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/classes/guiforms.h"
#include "runtime/gui/classes/tabscroll.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/wintext.h"
#include "value.h"

namespace {
enum : int32_t {
  K_CURRENT_POS = 13, K_MAKE_CURRENT = 14, K_DESTROY = 204, K_CREATE = 219, K_CREATE_WINDOW = 220,
  K_POSITION = 501, K_MOVE = 502, K_SIZE = 649, K_SET_SIZE = 650, K_OWN_WINDOW = 652,
  K_ANCHOR_TAKE = 1304, K_ANCHOR_FOLLOW = 1305,
  WORD_TIP = 0, WORD_TIP_SHOWN = 1, WORD_IMAGE = 2,
};
enum : uint32_t { TAB_STYLE_ON = 0x02004000u, TAB_STYLE_OFF = 0x00200000u };

HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
const char* textAt(int32_t word) { return word ? reinterpret_cast<const char*>(uintptr_t(uint32_t(word))) : ""; }
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
// Each tip text belongs to the item that made it. Item words are copied
// between lists as plain words (message 194), so a word is a tip of this
// item only when the text was made for it: a copy neither shows nor frees
// its source's texts, and words that were never tips are left alone.
std::unordered_map<uint32_t, const ITEM_T*>& tipOwners() {
  static std::unordered_map<uint32_t, const ITEM_T*> owners;
  return owners;
}
// Suppose item A's word is copied to item B: the map still names A as the owner, so A gets the
// text and B gets null. A word of 0 is not looked up.
char* ownedText(const ITEM_T* item, int32_t n) {
  uint32_t word = uint32_t(item->words[n]);
  auto found = word ? tipOwners().find(word) : tipOwners().end();
  return found != tipOwners().end() && found->second == item ? reinterpret_cast<char*>(uintptr_t(word)) : nullptr;
}

// The map entry goes before the memory: the allocator may hand the same address out again, and a
// stale entry would make another text look like this item's. A word the item does not own is only
// set to 0.
void freeTips(ITEM_T* item) {
  for (int32_t n : {WORD_TIP, WORD_TIP_SHOWN}) {
    if (char* text = ownedText(item, n)) {
      tipOwners().erase(uint32_t(wordOf(text)));
      mx_free(&text);
    }
    item->words[n] = 0;
  }
}

// Both copies are allocated before the old tip is freed, so when memory runs out the item keeps
// the tip it had.
void setTip(OBJECT_T* o, ITEM_T* item, const char* text) {
  size_t n = std::strlen(text);
  char* given = nullptr;
  char* shown = nullptr;
  if (!mx_new(&given, n + 1) || !mx_new(&shown, n + 1)) {
    mx_free(&given);
    return;
  }
  freeTips(item);
  std::memcpy(given, text, n + 1);
  std::memcpy(shown, text, n + 1);
  if (*guiOemFlag(o)) guiTextToAnsi(o, given, shown);
  item->words[WORD_TIP] = wordOf(given);
  item->words[WORD_TIP_SHOWN] = wordOf(shown);
  tipOwners()[uint32_t(wordOf(given))] = item;
  tipOwners()[uint32_t(wordOf(shown))] = item;
}

// The width goes first here, unlike K_SET_SIZE, which takes the height first.
void sizeChildren(OBJECT_T* o) {
  RECT r{};
  guiClientRect(o, &r);
  objBroadcast(o, K_ANCHOR_TAKE, r.right - r.left, r.bottom - r.top, 0);
}

void addTabs(OBJECT_T* o, HWND w) {
  int32_t n = 0;
  for (ITEM_T* item = itemList(o)->first; item; item = item->next, ++n) {
    const char* text = item->text ? item->text : "";
    size_t length = std::strlen(text);
    char* label = nullptr;
    if (!mx_new(&label, length + 1)) continue;
    std::memcpy(label, text, length + 1);
    if (*guiOemFlag(o)) guiTextToAnsi(o, text, label);
    TCITEMA tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = label;
    // An answer of -1 means no image; TCIF_IMAGE then stays out of the mask and the control
    // ignores iImage.
    int32_t image = objSend(o, MSG_TAB_IMAGE, n, 0);
    if (image != -1) {
      tab.mask |= TCIF_IMAGE;
      tab.iImage = image;
    }
    SendMessageA(w, TCM_INSERTITEMA, WPARAM(n), LPARAM(&tab));
    // The control has made its own copy of the label by now.
    mx_free(&label);
  }
}

// A custom window class leaves the making to the form handler; otherwise only mode 1 without a
// live window goes on. The font and the image list come before the tabs, which are sized by them,
// and the selection comes after, since there must be a tab to select. TCM_SETCURSEL raises no
// TCN_SELCHANGE, so no item message goes out here. The object is checked again after sends that
// may destroy it.
int32_t createWindow(OBJECT_T* o, GUI_TAB_DIALOG_T* tab, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (p->flags & WINF_CUSTOM_CLASS) {
    sizeChildren(o);
    return MXFORMHANDLER(o, K_CREATE_WINDOW, mode, 0);
  }
  if (mode != 1 || liveWindow(p)) return 0;
  int32_t id = o->id;
  winCreateControl(o, "MXSysTabControl32", 1, 0);
  if (!winObjectAlive(o, id)) return 0;
  HWND w = liveWindow(guiWindowPart(o));
  if (!w) return 0;
  if (FONT_TABLE_ENTRY_T* font = fontOfObject(o)) SendMessageA(w, WM_SETFONT, WPARAM(uintptr_t(font->font)), 1);
  guiWindowPart(o)->layout[GUI_ANCHOR_READY] = 0;
  objSend(o, K_ANCHOR_TAKE, 0, 0);
  if (!winObjectAlive(o, id) || !(w = liveWindow(guiWindowPart(o)))) return 0;
  OBJECT_T* images = tab->imageListObject ? ctlSilentFromId(tab->imageListObject) : nullptr;
  if (GUI_IMAGE_LIST_T* list = guiImageListOf(images))
    SendMessageA(w, TCM_SETIMAGELIST, 0, LPARAM(uintptr_t(list->imageList)));
  addTabs(o, w);
  SendMessageA(w, TCM_SETCURSEL, WPARAM(objSend(o, K_CURRENT_POS, 0, 0)), 0);
  if (HWND tips = HWND(SendMessageA(w, TCM_GETTOOLTIPS, 0, 0))) {
    TOOLINFOA ti{sizeof ti, TTF_IDISHWND, w, UINT(uintptr_t(tips)), {}, 0, LPSTR_TEXTCALLBACKA, 0};
    SendMessageA(tips, TTM_UPDATETIPTEXTA, 0, LPARAM(&ti));
  }
  if (HWND parent = GetParent(w)) {
    RECT r{};
    GetClientRect(parent, &r);
    guiWindowPart(o)->layout[GUI_ANCHOR_READY] = 0;
    objSend(o, K_ANCHOR_TAKE, r.right - r.left, r.bottom - r.top);
    if (!winObjectAlive(o, id)) return 0;
  }
  sizeChildren(o);
  return 0;
}

// The user picked a tab: its item becomes current, then its message.
int32_t picked(OBJECT_T* o, HWND w) {
  // The control has already changed its selection, so the index is read from it. The item is
  // looked up only after K_MAKE_CURRENT, whose handlers may change the list or destroy the dialog.
  // A bound item's value is an object id, resolved with the dialog pushed as self; if that object
  // is gone, nothing is sent and the answer is 0.
  int32_t i = int32_t(SendMessageA(w, TCM_GETCURSEL, 0, 0));
  int32_t id = o->id;
  objSend(o, K_MAKE_CURRENT, i, 0);
  if (!winObjectAlive(o, id)) return 0;
  ITEM_T* item = i >= 0 ? itemFind(o, i) : nullptr;
  if (!item) return 0;
  OBJECT_T* target = o;
  if (item->flags & ITEMF_BOUND) {
    objPushSelf(o->id);
    target = ctlSilentFromId(item->value);
    objPopSelf();
  }
  return target ? objSend(target, item->data, 0, 0) : 0;
}

// Answers the tab's index plus 1, so the third tab gives 3 and 0 is left to mean no tab or no
// window.
int32_t underMouse(HWND w) {
  if (!w) return 0;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(w, &p);
  TCHITTESTINFO ht{p, 0};
  int32_t i = int32_t(SendMessageA(w, TCM_HITTEST, 0, LPARAM(&ht)));
  return i < 0 || ht.flags == TCHT_NOWHERE ? 0 : i + 1;
}

// The opposite of placePage: the arguments describe the wanted display area, and TCM_ADJUSTRECT
// with TRUE widens it to the whole control including the tabs. Position and size carry top and
// height in the high word.
void fit(OBJECT_T* o, HWND w, int32_t position, int32_t size) {
  if (!w) return;
  RECT r{guiLow(position), guiHigh(position), 0, 0};
  r.right = r.left + guiLow(size);
  r.bottom = r.top + guiHigh(size);
  SendMessageA(w, TCM_ADJUSTRECT, TRUE, LPARAM(&r));
  int32_t id = o->id;
  objSend(o, K_MOVE, r.top, r.left);
  if (winObjectAlive(o, id)) objSend(o, K_SET_SIZE, r.bottom - r.top, r.right - r.left);
}

void placePage(OBJECT_T* o, HWND w, int32_t pageId) {
  if (!w) return;
  int32_t id = o->id;
  objSend(o, K_POSITION, 0, 0);
  if (!winObjectAlive(o, id)) return;
  int32_t size = objSend(o, K_SIZE, 0, 0);
  if (!winObjectAlive(o, id)) return;
  OBJECT_T* page = ctlSilentFromId(pageId);
  // The page and the window are fetched after the sends above, which could have destroyed either.
  // The rectangle starts at 0, 0 because the page is placed inside the dialog; TCM_ADJUSTRECT with
  // FALSE cuts the tabs off and leaves the display area.
  if (!page || !(w = liveWindow(guiWindowPart(o)))) return;
  RECT r{0, 0, guiLow(size), guiHigh(size)};
  SendMessageA(w, TCM_ADJUSTRECT, FALSE, LPARAM(&r));
  int32_t pid = page->id;
  objSend(page, K_MOVE, r.top, r.left);
  if (winObjectAlive(page, pid)) objSend(page, K_SET_SIZE, r.bottom - r.top, r.right - r.left);
}
}  // namespace

GUI_TAB_DIALOG_T* guiTabDialogOf(OBJECT_T* o) {
  if (!o || objClassRecordSize(o->classNumber) < GUI_TAB_DIALOG_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_TAB_DIALOG_T*>(reinterpret_cast<uint8_t*>(o) + GUI_TAB_DIALOG_OFFSET);
}

const char* guiTabTipText(OBJECT_T* o, int32_t n) {
  ITEM_T* item = o && itemList(o) && n >= 0 ? itemFind(o, n) : nullptr;
  const char* shown = item ? ownedText(item, WORD_TIP_SHOWN) : nullptr;
  return shown ? shown : "";
}

int32_t MXTABDIALOGHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return GUI_TAB_DIALOG_RECORD_SIZE;
  GUI_TAB_DIALOG_T* tab = o && o != objTable.records[0] && itemList(o) ? guiTabDialogOf(o) : nullptr;
  if (!tab) return MXFORMHANDLER(o, m, a1, a2);
  HWND w = liveWindow(guiWindowPart(o));
  switch (m) {
    // The list changes first, then the control follows if it shows another tab. When the change
    // comes from picked() the two already agree and nothing is sent.
    case K_MAKE_CURRENT: {
      int32_t id = o->id;
      int32_t answer = MXFORMHANDLER(o, m, a1, a2);
      if (!winObjectAlive(o, id)) return answer;
      if (HWND live = liveWindow(guiWindowPart(o)); live && SendMessageA(live, TCM_GETCURSEL, 0, 0) != a1)
        SendMessageA(live, TCM_SETCURSEL, WPARAM(a1), 0);
      return answer;
    }
    case MSG_TAB_UNDER_MOUSE: return underMouse(w);
    case K_CREATE: {
      tab->tabData = 0;
      int32_t answer = MXFORMHANDLER(o, m, a1, a2);
      if (WINDOW_PART_T* p = guiWindowPart(o)) p->style = (p->style | TAB_STYLE_ON) & ~TAB_STYLE_OFF;
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, tab, a1);
    case MSG_TAB_PAGE_PARENT: return MXFORMHANDLER(o, K_OWN_WINDOW, 0, 0);
    // These go straight to the container handler, past the form handler, and answer 0 whatever it
    // says.
    case K_SET_SIZE: case K_ANCHOR_TAKE: case K_ANCHOR_FOLLOW:
      MXGUICONTAINERHANDLER(o, m, a1, a2);
      return 0;
    case MSG_TAB_NOTIFY: {
      // The header may come from a program's send: read through the guard.
      NMHDR hdr{};
      if (!a2 || platReadGuarded(uintptr_t(uint32_t(a2)), reinterpret_cast<char*>(&hdr), sizeof hdr) != sizeof hdr)
        return 0;
      if (hdr.code != TCN_SELCHANGE || !w) return 0;
      return picked(o, w);
    }
    case MSG_TAB_DATA_SET: tab->tabData = a1; return 0;
    case MSG_TAB_DATA: return tab->tabData;
    case MSG_TAB_IMAGES_SET: tab->imageListObject = a1; return 0;
    case MSG_TAB_FIT: fit(o, w, a1, a2); return 0;
    case MSG_TAB_PLACE_PAGE: placePage(o, w, a1); return 0;
    case K_DESTROY:
      // The tips are freed while the items still exist; the form handler runs afterwards.
      for (ITEM_T* item = itemList(o)->first; item; item = item->next) freeTips(item);
      return MXFORMHANDLER(o, m, a1, a2);
  }
  // For other messages a1 need not be an item index, so no item is looked up. An index without an
  // item gives null, which each case below tests.
  ITEM_T* item = (m >= MSG_TAB_TIP_SET && m <= MSG_TAB_IMAGE) ? itemFind(o, a1) : nullptr;
  switch (m) {
    case MSG_TAB_TIP_SET: if (item) setTip(o, item, textAt(a2)); return 0;
    case MSG_TAB_TIP: return item && ownedText(item, WORD_TIP) ? guiStringAnswer(ownedText(item, WORD_TIP)) : 0;
    // Storing the index plus 1 lets a word of 0 mean no image: index 0 is kept as 1, and -1 is
    // kept as 0 and read back as -1.
    case MSG_TAB_IMAGE_SET: if (item) item->words[WORD_IMAGE] = a2 + 1; return 0;
    case MSG_TAB_IMAGE: return item ? item->words[WORD_IMAGE] - 1 : 0;
  }
  return MXFORMHANDLER(o, m, a1, a2);
}
