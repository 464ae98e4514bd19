// The command-bar frame window (class 114): a panel whose window the
// command-bar library makes and in which the menu bar, tool bars, status
// bar and docking panels are realised when it is activated (see cbar.h).
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincreate.h"
#include "runtime/integration/cbar/cbar.h"

namespace {
const char FRAME_WINDOW_CLASS[] = "CVMXFrameWnd";
const char NO_LIBRARY[] = "Cannot load Barwright.dll";
enum : int32_t { LAYOUT_WORD_36 = 36 - 31 };

// What the frame does not answer itself goes to the panel body.
int32_t super(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { return panelCommonHandler(o, m, a1, a2); }

// The frame's own fields follow the panel record.
int32_t fieldsOffset() { return super(nullptr, CBAR_MSG_RECORD_SIZE, CBAR_CLASS_FRAME, 0); }

const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }

void freeTexts(CBAR_FRAME_T* f) {
  mx_free(&f->text1);
  mx_free(&f->text2);
}

// 1547 and 1552: the text stored, then its ANSI copy to the slot.
void setText(OBJECT_T* o, char** slot, int32_t word, int32_t librarySlot) {
  if (!cbarReplaceText(slot, textAt(word))) return;
  CBAR_ANSI_T ansi(o, *slot);
  if (!ansi.failed) cbarCall(librarySlot, ansi.get());
}

int32_t createWindow(OBJECT_T* o, CBAR_FRAME_T* f, int32_t mode) {
  WINDOW_PART_T* part = guiWindowPart(o);
  OBJECT_T* statusBar = objFindChildOfClass(o, CBAR_CLASS_STATUS_BAR);
  f->statusBarId = objGetId(statusBar);
  HWND before = part->window && IsWindow(part->window) ? part->window : 0;
  if (part->flags & WINF_CUSTOM_CLASS) {
    WIN_CUSTOM_CLASS_T* c = winCustomClass(part->customClass);
    winCreateTopWindow(o, c ? c->name : FRAME_WINDOW_CLASS, mode, 1, 0);
  } else {
    winCreateFrameBarWindow(o, FRAME_WINDOW_CLASS, mode, 1, 0, statusBar ? 1 : 0);
    part = guiWindowPart(o);
    if (part->window && super(o, MSG_MDI_GET, 0, 0)) part->creationFlags |= WIN_CREATED_MDI;
    f->mdiClientId = objGetId(objFindChildOfClass(o, CBAR_CLASS_MDI_CLIENT));
  }
  part = guiWindowPart(o);
  if (part->window && IsWindow(part->window) && !before && GetParent(part->window)) {
    part->layout[LAYOUT_WORD_36] = 0;
    objSend(o, CBAR_MSG_ANCHOR_TAKE, 0, 0);
  }
  return 0;
}

// 221: the bars go (docking panels first, the status bar last), then the
// library's window side; the frame handle stays for a later 220. The panel
// body's window end then forgets the window the library ended and destroys
// one it left (a window of the program's own class is not the library's).
void destroyWindow(OBJECT_T* o, CBAR_FRAME_T* f) {
  const int32_t order[] = {CBAR_CLASS_DOCKING_PANEL, CBAR_CLASS_TOOL_BAR, CBAR_CLASS_MENU_BAR, CBAR_CLASS_STATUS_BAR};
  for (int32_t c : order) cbarBroadcast(o, CBAR_MSG_REMOVE, c);
  if (uint32_t h = cbarHandleOf(o)) cbarCall(CBAR_SLOT_FRAME_WINDOW_END, h);
  if ((f = cbarFrameOf(o))) freeTexts(f);
  super(o, CBAR_MSG_DESTROY_WINDOW, 0, 0);
}

int32_t activate(OBJECT_T* o, int32_t a1, int32_t a2) {
  int32_t answer = super(o, CBAR_MSG_ACTIVATE, a1, a2);
  const int32_t order[] = {CBAR_CLASS_STATUS_BAR, CBAR_CLASS_MENU_BAR, CBAR_CLASS_TOOL_BAR, CBAR_CLASS_DOCKING_PANEL};
  for (int32_t c : order) cbarBroadcast(o, CBAR_MSG_REALISE, c);
  objSend(o, CBAR_MSG_RECALC, 0, 0);
  return answer;
}
}  // namespace

CBAR_FRAME_T* cbarFrameOf(OBJECT_T* o) {
  if (!o || !cbarIsKindOf(o->classNumber, CBAR_CLASS_FRAME)) return nullptr;
  return reinterpret_cast<CBAR_FRAME_T*>(reinterpret_cast<uint8_t*>(o) + fieldsOffset());
}

OBJECT_T* cbarFrameMdiClient(OBJECT_T* frame) {
  CBAR_FRAME_T* f = cbarFrameOf(frame);
  if (!f || !f->mdiClientId) return nullptr;
  int32_t silent = guiSetSilentLookup(1);
  OBJECT_T* client = objFromId(f->mdiClientId);
  guiSetSilentLookup(silent);
  return client && client->id == f->mdiClientId && client->parent == frame ? client : nullptr;
}

int32_t CVMXFRAMEWNDHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == CBAR_MSG_RECORD_SIZE) return fieldsOffset() + int32_t(sizeof(CBAR_FRAME_T));
  CBAR_FRAME_T* f = cbarFrameOf(o);
  if (!f) return super(o, m, a1, a2);
  uint32_t h = cbarHandleOf(o);
  switch (m) {
    case CBAR_MSG_DESTROY: {
      // The window side ends while the library is still loaded: a live
      // window goes through 221 (the bars are removed, the library ends its
      // window); a stale handle is only forgotten.
      // The panel body then frees what the window part holds (title, font,
      // icons) and destroys the record; the library use goes last.
      WINDOW_PART_T* part = guiWindowPart(o);
      if (part->window && IsWindow(part->window)) objSend(o, CBAR_MSG_DESTROY_WINDOW, 0, 0);
      else super(o, CBAR_MSG_DESTROY_WINDOW, 0, 0);
      if ((f = cbarFrameOf(o))) freeTexts(f);
      super(o, m, a1, a2);
      cbarUnload();
      return 0;
    }
    case CBAR_MSG_CREATE: {
      int32_t answer = super(o, m, a1, a2);
      f = cbarFrameOf(o);
      std::memset(f, 0, sizeof *f);
      cbarSetHandle(o, 0);
      if (!cbarLoad()) apiPostError(CBAR_ERR, NO_LIBRARY);
      else cbarSetHandle(o, uint32_t(cbarCall(CBAR_SLOT_FRAME_CREATE)));
      f->event8 = 1;
      return answer;
    }
    case CBAR_MSG_CREATE_WINDOW: return createWindow(o, f, a1);
    case CBAR_MSG_DESTROY_WINDOW: destroyWindow(o, f); return 0;
    case CBAR_MSG_ACTIVATE: return activate(o, a1, a2);
    case CBAR_MSG_RECALC:
      objSend(o, CBAR_MSG_EVENT_8, 0, 0);
      cbarCall(3);
      if (h) cbarCall(CBAR_SLOT_FRAME_RECALC, h);
      return 0;
    case CBAR_MSG_1541: if (h) cbarCall(CBAR_SLOT_FRAME_1541, h, a1); return 0;
    case CBAR_MSG_1542: if (h) cbarCall(CBAR_SLOT_FRAME_1542, h, a1); return 0;
    case CBAR_MSG_1543: if (h) cbarCall(CBAR_SLOT_FRAME_1543, h, a1); return 0;
    case CBAR_MSG_SET_TEXT1: setText(o, &f->text1, a1, CBAR_SLOT_FRAME_TEXT1); return 0;
    case CBAR_MSG_GET_TEXT1: return cbarStringAnswer(f->text1);
    case CBAR_MSG_SET_TEXT2: setText(o, &f->text2, a1, CBAR_SLOT_FRAME_TEXT2); return 0;
    case CBAR_MSG_GET_TEXT2: return cbarStringAnswer(f->text2);
    case CBAR_MSG_EVENT_8: return 0;
    case CBAR_MSG_SET_EVENT_8: f->event8 = a1; return 0;
    case CBAR_MSG_GET_EVENT_8: return f->event8;
    case CBAR_MSG_1602: return h ? cbarCall(CBAR_SLOT_FRAME_1602, h, a1) : 0;
    case CBAR_MSG_1603: return h ? cbarCall(CBAR_SLOT_FRAME_1603, h, a1) : 0;
    case CBAR_MSG_1618: if (h) cbarCall(CBAR_SLOT_FRAME_RECALC, h); return 0;
    default: return super(o, m, a1, a2);
  }
}
