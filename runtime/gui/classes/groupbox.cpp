// The group box (class 57): a framed "MXgroup" window whose children are
// laid out as a container's, its label the frame's caption.
#include "objects.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/wintext.h"

namespace {
enum : int32_t { K_SET_LABEL = 18, K_CREATE = 219, K_CREATE_WINDOW = 220, K_ANCHOR_TAKE = 1304 };

HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }

// The caption: the text given with 18 (what 17 answers), else the object's label.
void showLabel(OBJECT_T* o) {
  WINDOW_PART_T* p = guiWindowPart(o);
  const char* text = p && p->title && *p->title ? p->title : o->label ? o->label : "";
  if (HWND w = liveWindow(p)) winSetText(w, text, 1);
}

int32_t createWindow(OBJECT_T* o, int32_t mode) {
  bool had = liveWindow(guiWindowPart(o)) != 0;
  int32_t answer = winCreateControl(o, "MXgroup", mode, 0);
  showLabel(o);
  WINDOW_PART_T* p = guiWindowPart(o);
  if (!had && liveWindow(p)) {
    p->layout[GUI_ANCHOR_READY] = 0;
    objSend(o, K_ANCHOR_TAKE, 0, 0);
  }
  return answer;
}
}  // namespace

int32_t MXGROUPBOXHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXGUICONTAINERHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXGUICONTAINERHANDLER(o, m, a1, a2);
      guiWindowPart(o)->style |= GUI_GROUP_BUTTON_STYLE;
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, a1);
    case K_SET_LABEL: {
      int32_t answer = MXGUICONTAINERHANDLER(o, m, a1, a2);
      showLabel(o);
      return answer;
    }
    case MSG_BORDER_SET: return 0;
  }
  return MXGUICONTAINERHANDLER(o, m, a1, a2);
}
