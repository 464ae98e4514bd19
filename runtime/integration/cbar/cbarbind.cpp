// The command-bar library's loading, its callback and the helpers the
// command-bar classes share (see cbar.h).
#include <cstring>

#include "argstack.h"
#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"
#include "platform/module/winmodule.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/wintext.h"
#include "runtime/integration/cbar/cbar.h"
#include "uistubs.h"
#include "value.h"
#include "vmstate.h"

// Binds the runtime to the command-bar library: a use-counted load fills one shared table of entry
// points, and the wrapper calls made by the command-bar classes go through that table. In the
// other direction the library reports events to one callback, which checks the object it names and
// turns the event code into a message for it. The remaining helpers walk an object's children,
// keep library handles and convert texts. A load must come before the calls and be paired with an
// unload; the end-of-run handler releases what is left, whatever the count says.
CBAR_BINDING_T cbarBinding;

namespace {
const char CBAR_LIBRARY[] = "Barwright.dll";
const char CBAR_INITIALIZE[] = "Initialize";

// Runs before the library fills the table and again after it is freed, so a slot it left out is
// null and no slot keeps pointing into unloaded code.
void emptyTable() { std::memset(&cbarBinding.table, 0, sizeof cbarBinding.table); }

// Whether the object the library names is still a live object of the
// table. The pointer may be stale, so it is only compared, never read.
bool isLive(OBJECT_T* o) {
  // Record 0 is excluded here and the search below starts at id 1, so the object in that record
  // never receives library events.
  if (!o || !objTable.records || o == objTable.records[0]) return false;
  for (int32_t id = 1; id <= objTable.highest; ++id)
    if (objTable.records[id] == o) return true;
  return false;
}

// Maps codes 2, 3, 4 and 5 to right, left, bottom and top. The default branch stands for 5,
// because the callback asks only for these four codes.
int32_t* insetWords(OBJECT_T* o, int32_t code) {
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  if (!f) return nullptr;
  switch (code) {
    case 2: return &f->clientRight;
    case 3: return &f->clientLeft;
    case 4: return &f->clientBottom;
    default: return &f->clientTop;
  }
}

// Event 14: the grid event's numbers and texts go to 1601 as stacked
// arguments in a frame of their own; the value register is as before.
int32_t gridEvent(OBJECT_T* o, int32_t value) {
  // The event value is a 32-bit address; going through uint32_t keeps a high address from being
  // sign-extended. A zero value gives a null event, which is still sent, with empty texts and zero
  // numbers.
  const CBAR_GRID_EVENT_T* e = reinterpret_cast<const CBAR_GRID_EVENT_T*>(uintptr_t(uint32_t(value)));
  int32_t savedType = valReg.type, savedInteger = valReg.integer, savedLength = valReg.textLength;
  char* savedText = nullptr;
  // The whole buffer plus its terminator is saved, not just textLength bytes, since pushing the
  // arguments overwrites the register. Without memory for the copy an error is posted and the
  // object gets no message.
  if (!mx_new(&savedText, size_t(valReg.maxLength) + 1)) {
    apiPostError(CBAR_ERR, "");
    return 0;
  }
  std::memcpy(savedText, valReg.text, size_t(valReg.maxLength) + 1);
  char* first = e ? e->firstText : nullptr;
  char* second = e ? e->secondText : nullptr;
  // The conversion writes into the event's own text buffers, so the library's copy is changed as
  // well.
  if (first) guiTextToOem(o, first, first);
  if (second) guiTextToOem(o, second, second);
  auto pushText = [](const char* t) {
    valSetText(t ? t : "", t ? uint32_t(std::strlen(t)) : 0);
    valReg.type = TYPE_STRING;
    valPushRegister();
  };
  auto pushInteger = [](int32_t v) {
    valReg.type = TYPE_INTEGER;
    valReg.integer = v;
    valPushRegister();
  };
  // The push order is the argument order the receiver relies on: first text, second text, then the
  // numbers second, first, third. Each push goes through the value register, which is why it had
  // to be saved beforehand.
  pushText(first);
  pushText(second);
  pushInteger(e ? e->second : 0);
  pushInteger(e ? e->first : 0);
  pushInteger(e ? e->third : 0);
  vmPushFrame(0);
  // The answer is kept in a local because the register is put back before returning.
  int32_t answer = objSendStacked(o, CBAR_MSG_GRID_EVENT);
  vmPopFrame();
  std::memcpy(valReg.text, savedText, size_t(valReg.maxLength) + 1);
  valReg.textLength = savedLength;
  valReg.type = savedType;
  valReg.integer = savedInteger;
  mx_free(&savedText);
  return answer;
}

// The run's end: its objects get no destroy message, so what the
// command-bar objects still own goes here, and the library with them. A
// frame window still shown is ended by the library first: the library's
// windows must not outlive its code.
void endOfRun() {
  for (int32_t id = 1; objTable.records && id <= objTable.highest; ++id) {
    OBJECT_T* o = objTable.records[id];
    if (!o || o == objTable.records[0]) continue;
    if (CBAR_FRAME_T* f = cbarFrameOf(o)) {
      WINDOW_PART_T* part = guiWindowPart(o);
      uint32_t h = cbarHandleOf(o);
      // The library ends only windows it made itself; a window of the program's own class is left
      // alone here.
      if (h && part->window && IsWindow(part->window) && !(part->flags & WINF_CUSTOM_CLASS))
        cbarCall(CBAR_SLOT_FRAME_WINDOW_END, h);
      mx_free(&f->text1);
      mx_free(&f->text2);
    } else if (CBAR_MENU_BAR_T* b = cbarMenuBarOf(o)) {
      mx_free(&b->text);
    } else if (CBAR_MENU_ITEM_T* i = cbarMenuItemOf(o)) {
      mx_free(&i->text);
      mx_free(&i->text2);
      mx_free(&i->text3);
      mx_free(&i->imageName);
      if (i->icon) DestroyIcon(i->icon);
      i->icon = 0;
    }
  }
  // Forces the unload however many uses are still counted: from 0 the decrement gives -1, which is
  // not above 0, so the library is freed and the count is set back to 0.
  cbarBinding.useCount = 0;
  cbarUnload();
}

bool isMenuItem(OBJECT_T* c) {
  return cbarIsKindOf(c->classNumber, CBAR_CLASS_MENU_ITEM) || cbarIsKindOf(c->classNumber, CBAR_CLASS_MENU_POPUP);
}
bool isToolItem(OBJECT_T* c) {
  return cbarIsKindOf(c->classNumber, CBAR_CLASS_TOOL_ITEM) || cbarIsKindOf(c->classNumber, CBAR_CLASS_TOOL_POPUP);
}
bool isStatusPane(OBJECT_T* c) {
  return cbarIsKindOf(c->classNumber, CBAR_CLASS_STATUS_PANE) || cbarIsKindOf(c->classNumber, CBAR_CLASS_ICON_PANE);
}

// The children of `o` in child order, by id (a child destroyed by an
// earlier send is skipped).
template <typename F>
void eachChild(OBJECT_T* o, F f) {
  // Works from a snapshot of ids because `f` may send messages that destroy, move or add children
  // while the walk runs. Children added meanwhile are not visited, and if the id array cannot be
  // allocated no child is.
  if (!o) return;
  int32_t n = 0;
  for (CHILD_NODE_T* c = o->firstChild; c; c = c->next) ++n;
  if (!n) return;
  int32_t* ids = nullptr;
  if (!mx_new(&ids, sizeof(int32_t) * size_t(n))) return;
  int32_t k = 0;
  for (CHILD_NODE_T* c = o->firstChild; c && k < n; c = c->next) ids[k++] = c->id;
  // Silent lookup stays on while `f` runs, nested walks included; each walk restores the setting
  // it found.
  int32_t silent = guiSetSilentLookup(1);
  for (int32_t i = 0; i < k; ++i) {
    OBJECT_T* child = ids[i] > 0 ? objFromId(ids[i]) : nullptr;
    // The id and parent are checked again, so a child that an earlier call moved to another parent
    // is skipped too.
    if (child && child->id == ids[i] && child->parent == o) f(child);
  }
  guiSetSilentLookup(silent);
  mx_free(&ids);
}
}  // namespace

// The use is counted even when loading fails, so a caller pairs each call with cbarUnload
// regardless of the answer. A later call tries again, because the module is still null.
int32_t cbarLoad() {
  objAddEndHandler(endOfRun);
  ++cbarBinding.useCount;
  if (cbarBinding.module) return 1;
  HMODULE module = LoadLibraryA(CBAR_LIBRARY);
  if (!module) return 0;
  cbarBinding.module = module;
  // The table is cleared and registered before the library's initialiser runs. If that export is
  // absent, the load still answers 1 and the slots stay null.
  emptyTable();
  winSetCommandBarFuncs(&cbarBinding.table);
  if (auto init = reinterpret_cast<CBAR_INITIALIZE_T>(reinterpret_cast<void*>(GetProcAddress(module, CBAR_INITIALIZE)))) {
    CBAR_CALLBACKS_T callbacks{cbarCallback};
    init(&cbarBinding.table, &callbacks);
  }
  return 1;
}

// With two uses the first call lowers the count to 1 and returns; the second reaches 0 and frees
// the library.
int32_t cbarUnload() {
  if (--cbarBinding.useCount > 0) return 1;
  if (cbarBinding.module) FreeLibrary(cbarBinding.module);
  cbarBinding.module = 0;
  emptyTable();
  // The registration is withdrawn only if it still points at this table, so another table set
  // since then is kept.
  if (winCommandBarFuncs() == &cbarBinding.table) winSetCommandBarFuncs(nullptr);
  cbarBinding.useCount = 0;
  return 1;
}

int32_t cbarCallback(OBJECT_T* o, int32_t code, int32_t value) {
  // Must come before any access through `o`, since the library may name an object that has already
  // been destroyed.
  if (!isLive(o)) return 0;
  switch (code) {
    case 2: case 3: case 4: case 5: {
      if (int32_t* inset = insetWords(o, code)) *inset = value;
      if (code == 2)
        if (OBJECT_T* client = cbarFrameMdiClient(o)) objSend(client, CBAR_MSG_SET_RIGHT_INSET, value, 0);
      return 0;
    }
    case 6: cbarAttachPaneWindow(o); return 0;
    case 7: return objSend(o, CBAR_MSG_EVENT_7, value, 0);
    case 8: {
      CBAR_FRAME_T* f = cbarFrameOf(o);
      if (f && f->event8) objSend(o, CBAR_MSG_EVENT_8, 0, 0);
      return 0;
    }
    // The second argument is the code counted from 9, so code 11 arrives as 2. Code 17 shares the
    // message but passes 17 itself.
    case 9: case 10: case 11: case 12: case 13: return objSend(o, CBAR_MSG_EVENT, value, code - 9);
    case 14: return gridEvent(o, value);
    case 15: {
      int32_t m = cbarSecondMessageOf(o);
      return m ? objSend(o, m, 0, 0) : 0;
    }
    case 16: return objSend(o, CBAR_MSG_EVENT_16, value, 0);
    case 17: return objSend(o, CBAR_MSG_EVENT, value, 17);
    case 18: return objSend(o, CBAR_MSG_END_SESSION, 0, 0);
    // Other codes send the message number stored in the object; 0 means none is set and nothing is
    // sent.
    default: {
      int32_t m = cbarMessageOf(o);
      return m ? objSend(o, m, 0, 0) : 0;
    }
  }
}

// Zero means that the object has no library counterpart, and the command-bar classes use it as
// their test for not being realised.
uint32_t cbarHandleOf(OBJECT_T* o) {
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  return f ? uint32_t(f->commandBarId) : 0;
}
void cbarSetHandle(OBJECT_T* o, uint32_t handle) {
  if (GUI_WINDOW_FIELDS_T* f = guiWindowFields(o)) f->commandBarId = int32_t(handle);
}

// Class numbers below 1 answer 0 without a lookup, so callers may pass 0 for a missing parent. The
// result is exactly 1 or 0 and can be stored as a flag.
int32_t cbarIsKindOf(int32_t a, int32_t b) { return a >= 1 && clsIsKindOf(a, b) ? 1 : 0; }

OBJECT_T* objFindChildOfClass(OBJECT_T* o, int32_t classNumber) {
  OBJECT_T* found = nullptr;
  eachChild(o, [&](OBJECT_T* c) {
    if (!found && cbarIsKindOf(c->classNumber, classNumber)) found = c;
  });
  return found;
}

// The receiver gets the sender's id and the frame kind, which a bar uses on realising to find its
// frame's handle.
void cbarBroadcast(OBJECT_T* o, int32_t message, int32_t classNumber) {
  eachChild(o, [&](OBJECT_T* c) {
    if (cbarIsKindOf(c->classNumber, classNumber)) objSend(c, message, objGetId(o), CBAR_KIND_FRAME);
  });
}

void cbarSendToMenuItems(OBJECT_T* o, int32_t message, int32_t kind) {
  eachChild(o, [&](OBJECT_T* c) {
    if (isMenuItem(c)) objSend(c, message, objGetId(o), kind);
  });
}
void cbarSendToToolItems(OBJECT_T* o, int32_t message, int32_t kind) {
  eachChild(o, [&](OBJECT_T* c) {
    if (isToolItem(c)) objSend(c, message, objGetId(o), kind);
  });
}
void cbarSendToStatusPanes(OBJECT_T* o, int32_t message) {
  eachChild(o, [&](OBJECT_T* c) {
    if (isStatusPane(c)) objSend(c, message, objGetId(o), CBAR_KIND_STATUS_BAR);
  });
}

// Starts at the parent, so `o` itself is not considered, and stops at the nearest match even if
// that object's handle is still 0.
uint32_t cbarAncestorHandle(OBJECT_T* o, int32_t classNumber) {
  for (OBJECT_T* p = o ? o->parent : nullptr; p; p = p->parent)
    if (cbarIsKindOf(p->classNumber, classNumber)) return cbarHandleOf(p);
  return 0;
}

int32_t cbarPaneIdOf(OBJECT_T* o) { return o ? objSend(o, CBAR_MSG_GET_ID, 0, 0) : 0; }
int32_t cbarBarIdOf(OBJECT_T* o) { return o ? objSend(o, CBAR_MSG_GET_ID, 0, 0) : 0; }

void cbarAttachPaneWindow(OBJECT_T* panel) {
  WINDOW_PART_T* part = guiWindowPart(panel);
  if (!part) return;
  if (!part->window) {
    // Cleared before the message that asks for the window, so that the style no longer requests a
    // visible one; the window is then read again from the part.
    part->style &= ~WS_VISIBLE;
    objSend(panel, CBAR_MSG_ACTIVATE_POPUP, 0, 0);
  }
  uint32_t pane = cbarHandleOf(panel);
  if (pane && cbarHasSlot(CBAR_SLOT_PANE_ATTACH) && part->window)
    cbarCall(CBAR_SLOT_PANE_ATTACH, pane, cbarPaneIdOf(panel), part->window);
}

// A null source leaves the text null without setting `failed`, which reports only a failed copy.
// The converted text lives as long as this object, so it must stay in scope during the library
// call.
CBAR_ANSI_T::CBAR_ANSI_T(OBJECT_T* object, const char* source) : failed(false), text(nullptr) {
  if (!source) return;
  if (!mx_stralloc(&text, source)) {
    failed = true;
    return;
  }
  guiTextToAnsi(object, text, text);
}
CBAR_ANSI_T::~CBAR_ANSI_T() { mx_free(&text); }

bool cbarReplaceText(char** slot, const char* text) {
  // The copy is made before the old text is freed, so a failure leaves the slot unchanged. A null
  // text empties the slot and counts as success.
  char* copy = nullptr;
  if (text && !mx_stralloc(&copy, text)) return false;
  objAddEndHandler(endOfRun);
  mx_free(slot);
  *slot = copy;
  return true;
}

// Returns the address of the value register's own text, so the answer holds only until the
// register is set again. Null is answered as an empty string.
int32_t cbarStringAnswer(const char* text) {
  valSetText(text ? text : "", text ? uint32_t(std::strlen(text)) : 0);
  valReg.type = TYPE_STRING;
  return int32_t(uintptr_t(valReg.text));
}
