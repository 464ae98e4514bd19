// The control base (class 35): window creation in the program's class or
// the Windows class the label names, border styles, the click that first
// asks the desktop to activate the control, and the sorted list of
// remembered texts with its "names near a text" window.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mxheap.h"
#include "objects.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wingeom.h"
#include "value.h"

// One control's remembered texts and the buffer for its last "near" answer. listOf makes it at the
// first addition and guiHistoryFree deletes it; the record holds only the pointer. Pointers handed
// out by guiHistoryName and guiHistoryNear can point into it, so they last no longer than the
// list.
struct GUI_HISTORY_LIST_T {
  std::vector<std::string> names;   // ascending by byte value
  std::string nearBlock;            // the last answer of 1332
};

namespace {
enum : int32_t {
  K_TO_PARENT = 45, K_MODAL = 206, K_CREATE = 219, K_CREATE_WINDOW = 220, K_DESTROY = 204,
  K_CLICK = 259, K_CLICK2 = 260, K_REAPPLY = 603, K_FIT_FONT = 627, K_ANCHOR_TAKE = 1304,
};
enum : uint32_t {
  OBJF_MODAL_BIT = 1u << 13,
  FRAME_BITS = 0xC40000u, FRAME_EX_BITS = 0x20301u,
  BORDER = 0x800000u, DIALOG_FRAME = 0x400000u,
  EX_DLGMODALFRAME = 0x1u, EX_CLIENTEDGE = 0x200u, EX_WINDOWEDGE = 0x100u, EX_STATICEDGE = 0x20000u,
};

// IsWindow catches a handle that is still stored although its window has been destroyed.
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
// Message words carry addresses in 32 bits. The step through uint32_t keeps a word with its top
// bit set from being sign-extended into a different 64-bit address.
const char* textAt(int32_t word) { return word ? reinterpret_cast<const char*>(uintptr_t(uint32_t(word))) : ""; }
int32_t wordOf(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }


GUI_HISTORY_LIST_T* listOf(GUI_HISTORY_T* h) {
  if (!h->list) h->list = new GUI_HISTORY_LIST_T;
  return h->list;
}

// The names of a block in the form 1332 answers.
std::vector<std::string> blockNames(const char* block) {
  std::vector<std::string> names;
  uint32_t length = 0;
  std::memcpy(&length, block, 4);
  // The length word counts only the bytes behind it. With length 5 and the bytes "AB", 0, "C", 0
  // the loop yields AB and C; a last name without its zero byte ends at the block's end.
  const char* at = block + 4;
  const char* end = at + length;
  while (at < end) {
    size_t n = strnlen(at, size_t(end - at));
    names.emplace_back(at, n);
    at += n + 1;
  }
  return names;
}

// The style bits are tested before the extended ones, so a window with several borders reports the
// first match. Each value setBorderStyle accepts reads back unchanged, except 3, which sets no bit
// and reads back as 0.
int32_t borderStyle(const WINDOW_PART_T* p) {
  if (p->style & BORDER) return 1;
  if (p->style & DIALOG_FRAME) return 2;
  if (p->exStyle & EX_CLIENTEDGE) return 4;
  if (p->exStyle & EX_WINDOWEDGE) return 5;
  if (p->exStyle & EX_STATICEDGE) return 6;
  return 0;
}

int32_t setBorderStyle(OBJECT_T* o, int32_t value) {
  WINDOW_PART_T* p = guiWindowPart(o);
  // All border bits go first, so that two border kinds never mix. This also happens for an unknown
  // value, which answers 0 and leaves the control without a border.
  p->style &= ~FRAME_BITS;
  p->exStyle &= ~FRAME_EX_BITS;
  int32_t answer = 1;
  switch (value) {
    case 0: case 3: break;
    case 1: p->style |= BORDER; break;
    case 2: p->style |= DIALOG_FRAME; p->exStyle |= EX_DLGMODALFRAME; break;
    case 4: p->exStyle |= EX_CLIENTEDGE; break;
    case 5: p->exStyle |= EX_WINDOWEDGE; break;
    case 6: p->exStyle |= EX_STATICEDGE; break;
    default: answer = 0; break;
  }
  // A hidden or missing window gets no update here; only the stored style words change.
  if (HWND w = liveWindow(p); w && IsWindowVisible(w)) guiApplyStyle(o);
  return answer;
}

// The window: the program's class when one is set, else the Windows class
// whose name is the object's label.
int32_t createWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  bool had = liveWindow(p) != 0;
  const char* name = o->label ? o->label : "";
  if (p->flags & WINF_CUSTOM_CLASS)
    if (WIN_CUSTOM_CLASS_T* c = winCustomClass(p->customClass)) name = c->name;
  int32_t answer = winCreateControl(o, name, mode, 0);
  p = guiWindowPart(o);
  // The anchor is taken again only when this call made the window. A repeated create on a live
  // window keeps the anchor-ready word as it is.
  if (mode == 1 && !had && liveWindow(p)) {
    p->layout[GUI_ANCHOR_READY] = 0;
    objSend(o, K_ANCHOR_TAKE, 0, 0);
  }
  return answer;
}

// The click first asks the desktop to activate the control; a desktop that
// takes it ends the click with the handled flag as it was.
int32_t click(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  WINDOW_PART_T* p = guiWindowPart(o);
  // The flag is kept aside and cleared for the click. It comes back only when the desktop takes
  // the click; otherwise the base handler starts with it clear.
  uint32_t handled = p->flags & WINF_HANDLED;
  p->flags &= ~WINF_HANDLED;
  int32_t id = o->id;
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  if (desktop && desktop != o && objSend(desktop, MSG_DESKTOP_ACTIVATE, id, 0)) {
    // The send can destroy the control, so the identifier must still lead to the same object
    // before its window words are written.
    if (objFromId(id) == o) guiWindowPart(o)->flags |= handled;
    return 0;
  }
  if (objFromId(id) != o) return 0;
  return MXUIWINDOWHANDLER(o, m, a1, a2);
}

// The nearest container that makes a window of its own, or the object.
OBJECT_T* topLevelOf(OBJECT_T* o) {
  for (OBJECT_T* a = o; a; a = a->parent) {
    WINDOW_PART_T* p = guiWindowPart(a);
    if (p && (p->flags & WINF_TOP_LEVEL)) return a;
  }
  return o;
}

int32_t reapply(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Without a live window at the top there is nothing to place the control in, so the message ends
  // here with 0.
  if (!liveWindow(guiWindowPart(topLevelOf(o)))) return 0;
  int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
  // In client mode the units follow the client size, so the font is fitted again after the new
  // geometry is in place.
  if (guiUnitModeOf(o) == GUI_UNIT_MODE_CLIENT && guiWindowPart(o)->font) objSend(o, K_FIT_FONT, 0, 0);
  return answer;
}
}  // namespace

GUI_HISTORY_T* guiHistoryOf(OBJECT_T* o) {
  // The record size of the class decides. Classes with shorter records, such as the line, get null
  // here, and the history words are never read beyond their record.
  if (!o || objClassRecordSize(o->classNumber) < GUI_CONTROL_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_HISTORY_T*>(reinterpret_cast<uint8_t*>(o) + GUI_HISTORY_OFFSET);
}

void guiHistoryAdd(OBJECT_T* o, const char* text) {
  GUI_HISTORY_T* h = guiHistoryOf(o);
  if (!h || !text) return;
  std::vector<std::string>& names = listOf(h)->names;
  std::string s(text);
  // The list stays sorted because each text goes in at its lower bound: B added to A, C lands
  // between them. guiHistoryNear relies on this order. A text already present changes nothing, and
  // the on word is not consulted.
  auto at = std::lower_bound(names.begin(), names.end(), s);
  if (at != names.end() && *at == s) return;
  names.insert(at, s);
  h->count = int32_t(names.size());
}

const char* guiHistoryName(OBJECT_T* o, int32_t n) {
  GUI_HISTORY_T* h = guiHistoryOf(o);
  if (!h || n < 0) return "";
  // A block set by message 1333 takes precedence over the sorted list. The split names are
  // temporary, so the chosen one is copied to a static string that lasts until the next such call
  // for any control.
  if (h->text) {
    static std::string name;
    std::vector<std::string> names = blockNames(h->text);
    if (size_t(n) >= names.size()) return "";
    name = names[size_t(n)];
    return name.c_str();
  }
  if (!h->list || n >= h->count || size_t(n) >= h->list->names.size()) return "";
  return h->list->names[size_t(n)].c_str();
}

const char* guiHistoryNear(OBJECT_T* o, const char* text) {
  GUI_HISTORY_T* h = guiHistoryOf(o);
  // The window must be at least 1 and smaller than the number of names; with 3 names a window of 3
  // answers null.
  if (!h || !text || !*text || h->window < 1 || h->window >= h->count || !h->list) return nullptr;
  const std::vector<std::string>& names = h->list->names;
  size_t room = size_t(h->window);
  std::vector<const std::string*> ring;
  // Keeps the last `room` names by dropping the oldest. The pointers stay valid because the list
  // does not change during this call.
  auto put = [&](const std::string& s) {
    if (ring.size() == room) ring.erase(ring.begin());
    ring.push_back(&s);
  };
  std::string wanted(text);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] < wanted) {
      put(names[i]);
      continue;
    }
    // With A to E, a window of 3 and the text C, the ring holds A, B, C; one more name is due ((3
    // + 1) / 2 - 1 = 1), which pushes A out and leaves B, C, D.
    if (names[i] == wanted) {
      // The name, then enough of the next names to centre it.
      size_t after = (room + 1) / 2 - 1;
      put(names[i]);
      for (size_t k = 1; k <= after && i + k < names.size(); ++k) put(names[i + k]);
    } else {
      // Without an exact match the next greater name goes in, and later names only fill free room.
      // A text behind all names never gets here and leaves the last `room` names.
      put(names[i]);
      for (size_t k = i + 1; k < names.size() && ring.size() < room; ++k) put(names[k]);
    }
    break;
  }
  std::string& block = h->list->nearBlock;
  // Four bytes are reserved for the length, which is known only once the names are in. AB and C
  // give length 5 in a block of 9 bytes.
  block.assign(4, '\0');
  for (const std::string* s : ring) block.append(s->c_str(), s->size() + 1);
  uint32_t length = uint32_t(block.size() - 4);
  std::memcpy(block.data(), &length, 4);
  return block.data();
}

void guiHistoryFree(OBJECT_T* o) {
  GUI_HISTORY_T* h = guiHistoryOf(o);
  if (!h) return;
  delete h->list;
  h->list = nullptr;
  h->count = 0;
  mx_free(&h->text);
}

int32_t MXCONTROLHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXUIWINDOWHANDLER(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return GUI_CONTROL_RECORD_SIZE;
  WINDOW_PART_T* p = guiWindowPart(o);
  GUI_HISTORY_T* h = guiHistoryOf(o);
  switch (m) {
    case K_TO_PARENT: return o->parent ? objSend(o->parent, m, a1, a2) : 0;
    case K_MODAL: return (o->flags & OBJF_MODAL_BIT) ? -1 : 0;
    case K_CREATE: {
      int32_t answer = MXWINDOWHANDLER(o, m, a1, a2);
      guiWindowPart(o)->style = GUI_CONTROL_STYLE;
      // The words are overwritten without freeing anything, so this belongs only to creation, when
      // the record owns no texts yet.
      if (h) *h = GUI_HISTORY_T{};
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, a1);
    case K_DESTROY:
      // The texts live outside the record and must go while the record can still be read.
      guiHistoryFree(o);
      return MXUIWINDOWHANDLER(o, m, a1, a2);
    case K_CLICK: case K_CLICK2: return click(o, m, a1, a2);
    case MSG_BORDER_GET: return borderStyle(p);
    case MSG_BORDER_SET: return setBorderStyle(o, a1);
    case K_REAPPLY: return reapply(o, m, a1, a2);
    case MSG_WIN_COMMAND: return 0;
  }
  // Records without history words send the history messages on to the base handler.
  if (!h) return MXUIWINDOWHANDLER(o, m, a1, a2);
  switch (m) {
    case MSG_CTL_HISTORY_ADD: guiHistoryAdd(o, textAt(a1)); return 0;
    case MSG_CTL_HISTORY_ON: h->on = a1 ? 1 : 0; return 0;
    case MSG_CTL_HISTORY_IS_ON: return h->on;
    case MSG_CTL_HISTORY_COUNT: return h->count;
    case MSG_CTL_HISTORY_NAME: return guiStringAnswer(guiHistoryName(o, a1));
    case MSG_CTL_HISTORY_NEAR: return wordOf(guiHistoryNear(o, textAt(a1)));
    case MSG_CTL_HISTORY_TEXT: {
      mx_free(&h->text);
      if (!a1) return 0;
      const char* block = textAt(a1);
      uint32_t length = 0;
      std::memcpy(&length, block, 4);
      // Room for the length word, the names and one extra zero byte: length 5 takes 10 bytes, of
      // which 9 are copied and the last is set to zero. An argument of 0 only drops the old block,
      // after which names come from the list again.
      if (mx_new(&h->text, size_t(length) + 5)) {
        std::memcpy(h->text, block, size_t(length) + 4);
        h->text[length + 4] = 0;
      }
      return 0;
    }
    case MSG_CTL_HISTORY_WINDOW_SET: h->window = a1; return 0;
    case MSG_CTL_HISTORY_WINDOW: return h->window;
  }
  return MXUIWINDOWHANDLER(o, m, a1, a2);
}
