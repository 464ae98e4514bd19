// The panel body: main windows and MDI frames with a sizing frame, the
// insets of their client area an MDI client or command bars leave free,
// and their units from the settings; panels and tool panels on top of it.
#include "focus.h"
#include "objects.h"
#include "platform/user/usermenu.h"
#include "platform/user/usermsg.h"
#include "platform/user/userstyle.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"
#include "sysui.h"

namespace {
enum : int32_t {
  K_SHOW = 29, K_CREATE = 219, K_CREATE_WINDOW = 220, K_GET_PIXEL_POS = 501, K_SET_PIXEL_POS = 502,
  K_MENU_PLACE = 622, K_ANCHOR_TAKE = 1304, K_PANEL_WORD_GET = 1358, K_PANEL_WORD_SET = 1359,
  K_LEFT_SET = 770, K_LEFT_GET = 771, K_TOP_SET = 772, K_TOP_GET = 773, K_RIGHT_SET = 774, K_RIGHT_GET = 775,
  K_BOTTOM_SET = 776, K_BOTTOM_GET = 777, TOOL_PANEL_CLASS = 68, KIND_PANEL = 1, KIND_TOOL = 3,
};

// The record can still hold a handle whose window is already gone, so the handle is checked with
// IsWindow as well; 0 means there is nothing to act on.
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }

// Climbs from the focused object's node to the root; `o` itself counts as inside. Without a
// focused object the answer is false.
bool focusInside(OBJECT_T* o) {
  for (FOCUS_NODE_T* n = objUi.focus ? focusNodeOf(objUi.focus) : nullptr; n; n = n->parent)
    if (n->object == o) return true;
  return false;
}

// After making an MDI frame: the menu of the active child, else the
// frame's own, goes to the MDI client.
void setMdiMenu(OBJECT_T* o) {
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  GUI_CONTAINER_T* c = guiContainerOf(o);
  HWND w = liveWindow(guiWindowPart(o));
  if (!f || !c || !w || !f->clientWindow || !IsWindow(f->clientWindow)) return;
  HWND active = HWND(SendMessageA(f->clientWindow, WM_MDIGETACTIVE, 0, 0));
  OBJECT_T* child = active ? winObjectFromWindow(active) : nullptr;
  GUI_CONTAINER_T* cc = child ? guiContainerOf(child) : nullptr;
  // A child without a menu of its own falls back to the frame's menu, and so does a frame with no
  // active child.
  int32_t menuId = cc && cc->menuObject ? cc->menuObject : c->menuObject;
  OBJECT_T* menu = menuId ? objFromId(menuId) : nullptr;
  if (!menu) return;
  WPARAM handle = WPARAM(uint32_t(objSend(menu, MSG_WINDOW_OF, 0, 0)));
  SendMessageA(f->clientWindow, WM_MDISETMENU, handle, 0);
  // Windows does not redraw the menu bar by itself after WM_MDISETMENU.
  DrawMenuBar(uint32_t(uintptr_t(w)));
  c->activeMenuObject = menuId;
}

// Only a plain panel with the MDI flag gets the frame class; a tool panel with that flag still
// gets MXWinClass. A custom class, when found, replaces either name. The follow-up work runs only
// if this call made the window, so a repeated call on a live window neither resets the menu nor
// takes the anchors again.
int32_t createWindow(OBJECT_T* o, int32_t mode, int32_t kind) {
  WINDOW_PART_T* p = guiWindowPart(o);
  GUI_CONTAINER_T* c = guiContainerOf(o);
  bool had = liveWindow(p) != 0;
  bool frame = c && c->mdiFlag && kind == KIND_PANEL;
  const char* name = frame ? "MXFrameClass" : "MXWinClass";
  if (p->flags & WINF_CUSTOM_CLASS)
    if (WIN_CUSTOM_CLASS_T* custom = winCustomClass(p->customClass)) name = custom->name;
  int32_t answer = winCreateTopWindow(o, name, mode, kind, 0);
  p = guiWindowPart(o);
  if (!had && liveWindow(p)) {
    if (frame) setMdiMenu(o);
    if (o->parent) {
      // The ready mark is cleared first, so the anchors of a panel with a parent are taken afresh
      // for the new window.
      p->layout[GUI_ANCHOR_READY] = 0;
      objSend(o, K_ANCHOR_TAKE, 0, 0);
    }
  }
  return answer;
}

// The visible bit in the style is kept up to date even when there is no window yet.
void show(OBJECT_T* o, bool on) {
  WINDOW_PART_T* p = guiWindowPart(o);
  HWND w = liveWindow(p);
  if (on) p->style |= WS_VISIBLE;
  else p->style &= ~WS_VISIBLE;
  if (w) {
    // A minimized window stays minimized and is not activated. Only a hidden window that contains
    // the focus object gets SW_SHOW, which activates it; the others appear through SW_SHOWNA and
    // leave the activation where it is.
    int command = !on               ? int(SW_HIDE)
                  : IsIconic(w)     ? int(SW_SHOWMINNOACTIVE)
                  : IsWindowVisible(w) || !focusInside(o) ? int(SW_SHOWNA)
                                                          : int(SW_SHOW);
    ShowWindow(w, command);
  }
  if (on) objSend(o, MSG_REPAINT_OBJECT, 0, 0);
}

// The units by the settings' coordinate mode: a top-level panel has no
// parent to ask.
int32_t panelUnits(OBJECT_T* o) {
  // Without a settings frame the default unit mode applies; a mode not listed below answers 0.
  SETTINGS_FRAME_T* frame = sysSettingsFrame();
  int32_t mode = frame ? frame->unitMode : SETTINGS_DEFAULT_UNIT_MODE;
  switch (mode) {
    case GUI_UNIT_MODE_PIXELS: return guiPack(GUI_UNIT_PIXELS, GUI_UNIT_PIXELS);
    case GUI_UNIT_MODE_FONT: case GUI_UNIT_MODE_OWN_FONT: {
      FONT_TABLE_ENTRY_T* e = fontOfObject(o);
      int32_t units = e ? guiFontUnits(liveWindow(guiWindowPart(o)), HFONT(e->font)) : 0;
      if (GUI_UNITS_T* u = guiUnitsOf(o); u && units) {
        // The vertical units sit in the upper 16 bits, the horizontal ones in the lower:
        // 0x00100008 stores 16 and 8. An answer of 0 leaves the stored units as they were.
        u->vertical = int32_t(uint32_t(units) >> 16);
        u->horizontal = units & 0xFFFF;
      }
      return units;
    }
    case GUI_UNIT_MODE_CLIENT:
      // 10000 logical units are the whole screen.
      return guiPack(GetSystemMetrics(SM_CYSCREEN), GetSystemMetrics(SM_CXSCREEN));
  }
  return 0;
}

// The set and get messages of one side share a field. Anything else lands on the bottom inset, so
// callers must pass only the eight inset messages.
int32_t* insetWord(GUI_WINDOW_FIELDS_T* f, int32_t m) {
  switch (m) {
    case K_LEFT_SET: case K_LEFT_GET: return &f->clientLeft;
    case K_TOP_SET: case K_TOP_GET: return &f->clientTop;
    case K_RIGHT_SET: case K_RIGHT_GET: return &f->clientRight;
    default: return &f->clientBottom;
  }
}
}  // namespace

int32_t panelCommonHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return guiDialogBody(o, m, a1, a2);
  // The record size is answered before the window fields and container are looked up, since it
  // needs neither.
  if (m == MSG_RECORD_SIZE) return guiDialogBody(o, m, a1, a2);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  GUI_CONTAINER_T* c = guiContainerOf(o);
  switch (m) {
    case K_CREATE: {
      // The dialog body creates first; the style, frame kind and MDI flag set afterwards replace
      // whatever it left there. Both field pointers are fetched again after that call instead of
      // reusing the earlier ones.
      int32_t answer = guiDialogBody(o, m, a1, a2);
      guiWindowPart(o)->style = uint32_t(GUI_PANEL_STYLE);
      if ((f = guiWindowFields(o))) f->frameKind = GUI_FRAME_THICK;
      if ((c = guiContainerOf(o))) c->mdiFlag = 0;
      objSend(o, MSG_STATE_SET, 0, 0);
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, a1, KIND_PANEL);
    case K_SHOW: show(o, a1 != 0); return 0;
    case K_GET_PIXEL_POS: return MXUIWINDOWHANDLER(o, m, a1, a2);
    case K_SET_PIXEL_POS: {
      // The panel moves first, then its menu is told to place itself, so the menu works from the
      // new position.
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      if (c && c->menuObject)
        if (OBJECT_T* menu = objFromId(c->menuObject)) objSend(menu, K_MENU_PLACE, o->id, 0);
      return answer;
    }
    case MSG_FONT_UNITS: return panelUnits(o);
    case K_LEFT_SET: case K_TOP_SET: case K_RIGHT_SET: case K_BOTTOM_SET:
      // The inset is stored even without a window; only a live one is sent WM_MOVE.
      if (!f) return 0;
      *insetWord(f, m) = a1;
      // The client area is laid out again.
      if (HWND w = liveWindow(guiWindowPart(o))) SendMessageA(w, WM_MOVE, 0, 0);
      return 0;
    case K_LEFT_GET: case K_TOP_GET: case K_RIGHT_GET: case K_BOTTOM_GET: return f ? *insetWord(f, m) : 0;
  }
  return guiDialogBody(o, m, a1, a2);
}

// Handles the panel word and the in-place frame, and leaves the rest to the common body, creation
// and showing included.
int32_t MXPANELHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return panelCommonHandler(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return panelCommonHandler(o, m, a1, a2);
  GUI_CONTAINER_T* c = guiContainerOf(o);
  switch (m) {
    case K_PANEL_WORD_GET: return c ? c->panelWord : 0;
    case K_PANEL_WORD_SET:
      if (c) c->panelWord = a1;
      return 0;
    // The in-place frame object of ActiveX controls belongs to the UI window
    // class, which makes it on first use.
    case MSG_IN_PLACE_FRAME: return MXUIWINDOWHANDLER(o, m, a1, a2);
  }
  return panelCommonHandler(o, m, a1, a2);
}

int32_t MXTOOLPANELHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXPANELHANDLER(o, m, a1, a2);
  switch (m) {
    case K_CREATE: {
      // The panel's creation has to come first because it assigns the style and clears the MDI
      // flag. The tool window bit is then added to the extended style without losing other bits,
      // and the state message goes out a second time, now with the tool settings in place.
      int32_t answer = MXPANELHANDLER(o, m, a1, a2);
      if (GUI_CONTAINER_T* c = guiContainerOf(o)) c->toolWindow = 1;
      guiWindowPart(o)->exStyle |= WS_EX_TOOLWINDOW;
      objSend(o, MSG_STATE_SET, 0, 0);
      return answer;
    }
    // Caught here so that the common body does not create the window with KIND_PANEL.
    case K_CREATE_WINDOW: return createWindow(o, a1, KIND_TOOL);
  }
  return MXPANELHANDLER(o, m, a1, a2);
}
