// The image list (class 70): an array of bitmap names that becomes a
// Windows image list on demand, and the drag image over a target object's
// window. Everything else is the array's: the names are ordinary elements.
#include <cstring>

#include "objects.h"
#include "platform/comctl/commctrl.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/winbitmap.h"

namespace {
// Keeps the settings of an image list in the object's record and builds the Windows list from them
// only when the create message comes. The size, growth and flag messages merely store values, so
// they must arrive before create; a list that exists is kept until it is destroyed. The drag
// messages work on that list and look the target object up by its id when a window is needed.
enum : int32_t { K_DESTROY = 204, NAME_ROOM = 260 };

HIMAGELIST listOf(const GUI_IMAGE_LIST_T* w) { return reinterpret_cast<HIMAGELIST>(uintptr_t(w->imageList)); }

// The window of the drag target; 0 when the target is gone or has none.
HWND targetWindow(const GUI_IMAGE_LIST_T* w) {
  OBJECT_T* target = w->dragTarget ? ctlSilentFromId(w->dragTarget) : nullptr;
  WINDOW_PART_T* p = target ? guiWindowPart(target) : nullptr;
  return p && p->window && IsWindow(p->window) ? p->window : 0;
}

void create(OBJECT_T* o, GUI_IMAGE_LIST_T* w) {
  if (w->imageList) return;
  HIMAGELIST list = ImageList_Create(w->imageWidth, w->imageHeight, UINT(w->imageFlags), w->imageInitial, w->imageGrow);
  if (!list) return;
  w->imageList = uint32_t(uintptr_t(list));
  char name[NAME_ROOM];
  for (int32_t i = 0, n = objArrayCount(o); i < n; ++i) {
    // A name that cannot be read or loaded is skipped and the later images move up: of three names
    // with the second failing, the third becomes image 1, counted from 0.
    if (!objArrayText(o, i, name, sizeof name)) continue;
    HBITMAP bitmap = bmpLoadByName(name);
    if (!bitmap) continue;
    ImageList_Add(list, bitmap, 0);
    // ImageList_Add copies the bitmap, so this one is released here.
    DeleteObject(bitmap);
  }
}

int32_t destroy(GUI_IMAGE_LIST_T* w) {
  if (!w->imageList) return 0;
  int32_t answer = ImageList_Destroy(listOf(w)) ? 1 : 0;
  // Cleared even when the call fails, so that create can build a new list.
  w->imageList = 0;
  return answer;
}
}  // namespace

GUI_IMAGE_LIST_T* guiImageListOf(OBJECT_T* o) {
  if (!o || objClassRecordSize(o->classNumber) < GUI_IMAGE_LIST_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_IMAGE_LIST_T*>(reinterpret_cast<uint8_t*>(o) + GUI_IMAGE_LIST_OFFSET);
}

int32_t MXIMAGELISTHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == MSG_RECORD_SIZE) return GUI_IMAGE_LIST_RECORD_SIZE;
  GUI_IMAGE_LIST_T* w = o && o != objTable.records[0] ? guiImageListOf(o) : nullptr;
  if (!w) return ATOM_HANDLER(o, m, a1, a2);
  switch (m) {
    case MSG_IMAGE_SIZE: w->imageWidth = a1; w->imageHeight = a2; return 0;
    case MSG_IMAGE_GROWTH: w->imageInitial = a1; w->imageGrow = a2; return 0;
    case MSG_IMAGE_FLAGS: w->imageFlags = a1; return 0;
    case MSG_IMAGE_CREATE: create(o, w); return 0;
    case MSG_IMAGE_DESTROY: return destroy(w);
    case MSG_IMAGE_ADD_NAME: {
      const char* name = a1 ? reinterpret_cast<const char*>(uintptr_t(uint32_t(a1))) : "";
      // Only the array grows; a list already built shows the new name after destroy and create.
      objArrayAppendText(o, name);
      return 0;
    }
    case MSG_DRAG_BEGIN: return w->imageList && ImageList_BeginDrag(listOf(w), a1, 0, 0) ? 1 : 0;
    case MSG_DRAG_TARGET_SET: w->dragTarget = a1; return 0;
    case MSG_DRAG_ENTER: return ImageList_DragEnter(targetWindow(w), a1, a2) ? 1 : 0;
    case MSG_DRAG_MOVE: return ImageList_DragMove(a1, a2) ? 1 : 0;
    // The window is looked up again, so the target must not change between enter and leave.
    case MSG_DRAG_LEAVE: return ImageList_DragLeave(targetWindow(w)) ? 1 : 0;
    case MSG_DRAG_END: ImageList_EndDrag(); return 0;
    case MSG_DRAG_TARGET: return w->dragTarget;
    case MSG_IMAGE_LIST: return int32_t(w->imageList);
    case K_DESTROY:
      destroy(w);
      return ATOM_HANDLER(o, m, a1, a2);
  }
  return ATOM_HANDLER(o, m, a1, a2);
}
