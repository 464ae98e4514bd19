// The container class: units for its children (scaling modes 0 to 3),
// passing size changes on to anchored children, its font from the
// settings and dropped files.
#include <cstring>

#include "focus.h"
#include "objects.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/guiclasses.h"
#include "runtime/gui/guistubs.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winctlprocs.h"
#include "runtime/gui/winfont.h"
#include "sysui.h"


namespace {
// Answers the messages of windows that hold other objects, mostly by letting MXUIWINDOWHANDLER act
// first and then bringing units, font, menu and children into line. The units record holds a mode:
// in client mode the units follow the client size, in the two font modes they follow the font.
// When they change, guiRescaleChildren sends MSG_UNITS_CHANGED to the container itself, and its
// handler broadcasts that to the children. Size changes take a second path, an anchor message
// carrying the new client size and the units.
enum : int32_t {
  K_ACTIVATE = 117, K_LEAVE = 119, K_CREATE = 219, K_DESTROY = 204, K_CHECK_FOCUS = 259, K_CHECK_FOCUS2 = 843,
  K_FOCUS_TO = 251, K_ATTACH = 279, K_SET_FACE = 471, K_SET_SIZE = 473, K_SET_WEIGHT = 475, K_SET_ITALIC = 477,
  K_SET_UNDERLINE = 479, K_SET_CELL = 631, K_USE_FONT = 653, K_SET_PIXEL_POS = 502, K_BACK_BITMAP = 562,
  K_MENU_PLACE = 622, K_FOLLOW = 625, K_FIT_FONT = 627, K_SET_PIXEL_SIZE = 650, K_NO_WINDOW_ANSWER = 723,
  K_ANCHOR_TAKE = 1304, K_ANCHOR_FOLLOW = 1305, K_GET_DROP = 1608, K_SET_DROP = 1609, K_DROPPED = 1611,
  K_MENU_FOCUS_LOST = 52,
  RESCALE_ORIGIN = 0, RESCALE_MODE = 4, RESCALE_UNITS = 5, RESCALE_FONT = 6,
};
enum : uint32_t { OBJF_CONTAINER = 1u << 12 };

// Tests the handle with IsWindow as well, because a stored handle can outlive its window.
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
bool isDesktop(OBJECT_T* o) { return o->id == OBJ_ID_DESKTOP || o->classNumber == GUI_DESKTOP_CLASS; }

// Vertical unit in the high half, horizontal in the low: 16 and 8 give 0x00100008. A unit of 0
// counts as GUI_UNIT_PIXELS, and the mask keeps a negative horizontal value out of the high half.
int32_t packedUnits(OBJECT_T* o) {
  GUI_UNITS_T* u = guiUnitsOf(o);
  if (!u) return guiPack(GUI_UNIT_PIXELS, GUI_UNIT_PIXELS);
  int32_t h = u->horizontal ? u->horizontal : GUI_UNIT_PIXELS, v = u->vertical ? u->vertical : GUI_UNIT_PIXELS;
  return int32_t((uint32_t(v) << 16) | (uint32_t(h) & 0xFFFFu));
}

// The nearest ancestor's font index, 0 when none has one.
int32_t ancestorFont(OBJECT_T* o) {
  for (OBJECT_T* a = o->parent; a; a = a->parent)
    if (WINDOW_PART_T* p = guiWindowPart(a); p && p->font) return p->font;
  return 0;
}

// Gives a new container its font. The nearest ancestor's font is the starting point, then the
// typeface and height of the settings are applied, each replacing the index only if the table
// answers with one.
void takeFont(OBJECT_T* o) {
  WINDOW_PART_T* p = guiWindowPart(o);
  SETTINGS_FRAME_T* frame = sysSettingsFrame();
  int32_t inherited = ancestorFont(o);
  // With no font above it the container takes the stock OEM font, and the settings are not
  // applied.
  if (!inherited) {
    p->font = fontTableAddFont(HFONT(GetStockObject(OEM_FIXED_FONT)));
    return;
  }
  int32_t index = fontTableAddFont(fontTableHandle(inherited));
  if (!index) return;
  p->font = index;
  // Has to run before the frame's typeface is read below.
  sysResolveTypeface();
  if (frame && frame->typeface && *frame->typeface)
    if (int32_t changed = fontTableSetFace(index, frame->typeface, 1)) p->font = changed;
  int32_t height = frame ? frame->fontHeight : SETTINGS_DEFAULT_FONT_HEIGHT;
  if (height > 0) {
    if (int32_t changed = fontTableScale(p->font, 0, height, 1)) p->font = changed;
  } else if (int32_t changed = fontTableMatchCell(p->font, HFONT(GetStockObject(SYSTEM_FONT)), 1)) {
    p->font = changed;  // no preferred height: the system font's
  }
  objSend(o, K_FOLLOW, 1, 0);
}

// Whether the focus object lies inside the container (walking the focus parents).
bool focusInside(OBJECT_T* o) {
  // The walk starts at the focus object's own node, so a container that has the focus itself
  // counts as inside. Without a focus object the answer is false.
  OBJECT_T* focus = objUi.focus;
  for (FOCUS_NODE_T* n = focus ? focusNodeOf(focus) : nullptr; n; n = n->parent)
    if (n->object == o) return true;
  return false;
}

// Matters only in the two font modes. The same mode is set again before the children are told to
// rescale; in the other modes a font change ends here.
void fontChanged(OBJECT_T* o) {
  GUI_UNITS_T* u = guiUnitsOf(o);
  if (!u || (u->mode != GUI_UNIT_MODE_FONT && u->mode != GUI_UNIT_MODE_OWN_FONT)) return;
  guiSetUnitMode(o, u->mode);
  guiRescaleChildren(o, RESCALE_FONT);
}

// Height in the high half and width in the low, or 0 without a live window.
int32_t clientSize(OBJECT_T* o) {
  HWND w = liveWindow(guiWindowPart(o));
  if (!w) return 0;
  RECT r{};
  GetClientRect(w, &r);
  return guiPack(r.bottom - r.top, r.right - r.left);
}

int32_t sizeChanged(OBJECT_T* o, int32_t a1, int32_t a2) {
  GUI_UNITS_T* u = guiUnitsOf(o);
  // Taken before the base handler applies the size, to tell at the end whether the units really
  // changed.
  int32_t before = u ? packedUnits(o) : 0;
  MXUIWINDOWHANDLER(o, K_SET_PIXEL_SIZE, a1, a2);
  WINDOW_PART_T* p = guiWindowPart(o);
  HWND w = liveWindow(p);
  if (!w) return 0;
  RECT r{};
  GetClientRect(w, &r);
  // An empty client area, as in a minimized window, is not passed on, so the children keep their
  // places.
  if (r.right <= 0 || r.bottom <= 0) return 0;
  uint32_t delegation = o->flags & OBJF_DELEGATION_MASK;
  // The delegation bits are off while the container is asked for its units and are put back right
  // after; only the bits saved here are restored.
  o->flags &= ~OBJF_DELEGATION_MASK;
  int32_t units = objSend(o, MSG_OBJECT_UNITS, 0, 0);
  o->flags |= delegation;
  objBroadcast(o, K_ANCHOR_FOLLOW, guiPack(r.bottom, r.right), units, 0);
  // The anchored children have been told by now, with the units from before this update. In client
  // mode the units depend on the size, and the children are rescaled only if the packed value
  // differs.
  if (u && u->mode == GUI_UNIT_MODE_CLIENT) {
    guiUpdateClientUnits(o);
    if (packedUnits(o) != before) guiRescaleChildren(o, RESCALE_ORIGIN);
  }
  return 0;
}
}  // namespace

// Null when the class record is too small for the container part, so callers test the result
// before using it.
GUI_CONTAINER_T* guiContainerOf(OBJECT_T* o) {
  if (!o) return nullptr;
  if (objClassRecordSize(o->classNumber) < GUI_CONTAINER_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_CONTAINER_T*>(reinterpret_cast<uint8_t*>(o) + GUI_CONTAINER_OFFSET);
}

// Client units are computed from the window's size, so choosing that mode needs the update as
// well.
void guiSetScaleMode(OBJECT_T* o, int32_t mode) {
  guiSetUnitMode(o, mode);
  if (mode == GUI_UNIT_MODE_CLIENT) guiUpdateClientUnits(o);
}

// Sent to the container itself with its own id as the first argument, by which the handler knows
// that the change is its own.
void guiRescaleChildren(OBJECT_T* o, int32_t mode) { objSend(o, MSG_UNITS_CHANGED, o->id, mode); }

int32_t MXGUICONTAINERHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXUIWINDOWHANDLER(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return GUI_CONTAINER_RECORD_SIZE;
  WINDOW_PART_T* p = guiWindowPart(o);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  GUI_CONTAINER_T* c = guiContainerOf(o);
  GUI_UNITS_T* u = guiUnitsOf(o);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      // The base handler's creation comes first, so that the values set below are the ones that
      // stay. The font is in place before the unit mode is set.
      p = guiWindowPart(o);
      p->flags |= WINF_TOP_LEVEL;
      p->style = GUI_CONTAINER_STYLE;
      p->dropFiles = 0;
      if (c) *c = GUI_CONTAINER_T{};
      takeFont(o);
      // The desktop stays in pixels whatever unit mode the settings name.
      if (!isDesktop(o)) {
        SETTINGS_FRAME_T* frame = sysSettingsFrame();
        guiSetScaleMode(o, frame ? frame->unitMode : SETTINGS_DEFAULT_UNIT_MODE);
      } else if (u) {
        guiSetUnitMode(o, GUI_UNIT_MODE_PIXELS);
      }
      o->flags |= OBJF_CONTAINER;
      if (f) f->frameKind = 0;
      return answer;
    }
    case K_ACTIVATE: {
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      OBJECT_T* menu = c && c->menuObject ? objFromId(c->menuObject) : nullptr;
      // If the container's menu still has the focus after activation, it is told to give it up.
      // Only if it keeps it does the focus go to the parent, when the container lies under one
      // with a focus node, or else back to the menu.
      if (menu && objUi.focus == menu) {
        objSend(menu, K_MENU_FOCUS_LOST, 0, 0);
        if (objUi.focus == menu) {
          bool fromParent = (o->flags & OBJF_UNDER_PARENT) && o->parent && o->parent->focusNode;
          objActivate(o, fromParent ? o->parent->id : menu->id);
        }
      }
      return answer;
    }
    case K_LEAVE: {
      HWND w = liveWindow(p);
      // With a first argument of 0 a visible window is hidden before the base handler is asked. A
      // nonzero answer brings it back without activating it, provided the window still exists.
      bool hid = !a1 && w && IsWindowVisible(w);
      if (hid) ShowWindow(w, SW_HIDE);
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      if (hid && answer && IsWindow(w)) ShowWindow(w, SW_SHOWNA);
      // Leaving went through and the focus ended on the desktop while a modal level is open, so
      // the break-out count goes up.
      if (!answer && objUi.focus == objFromId(OBJ_ID_DESKTOP) && winModalLevel() > 0) ++objUi.breakOut;
      return answer;
    }
    case K_CHECK_FOCUS: case K_CHECK_FOCUS2:
      p->flags &= ~WINF_HANDLED;
      // An object without a focus node cannot take the focus. If the focus is already inside, it
      // is only checked again; otherwise the desktop is asked to move it here.
      if (!o->focusNode) return 0;
      if (focusInside(o)) {
        guiCheckFocus(objUi.focus);
        return 0;
      }
      if (OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP)) objSend(desktop, K_FOCUS_TO, o->id, 0);
      return 0;
    case K_ATTACH: {
      uint32_t visible = p->style & WS_VISIBLE;
      // The visible bit is taken out while the base handler runs, so that showing the window is
      // left to the code below, which picks the command. The bit is restored afterwards.
      p->style &= ~WS_VISIBLE;
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      p = guiWindowPart(o);
      p->style |= visible;
      if (HWND w = liveWindow(p); w && visible) {
        HWND focus = GetFocus();
        // Minimized and maximized windows keep their state. Otherwise the window is shown without
        // activation if the focus window carries the runtime's signature, and activated if not.
        int command = IsIconic(w)   ? int(SW_SHOWMINNOACTIVE)
                      : IsZoomed(w) ? int(SW_SHOWMAXIMIZED)
                      : focus && winGetBindingWord(focus, 0) == uint32_t(WIN_SIGNATURE) ? int(SW_SHOWNOACTIVATE)
                                                                                         : int(SW_SHOW);
        ShowWindow(w, command);
        UpdateWindow(w);
      }
      return answer;
    }
    case MSG_SCALE_MODE_SET: {
      if (!u) return 0;
      guiSetScaleMode(o, a1);
      if (a1 == GUI_UNIT_MODE_CLIENT) {
        int32_t units = packedUnits(o);
        // Restates the pixel size in the new units: a height of 300 with a vertical unit of twice
        // GUI_UNIT_PIXELS gives 150. The product is formed in 64 bits so that it cannot overflow,
        // and a unit of 0 divides by 1.
        p->unitHeight = int32_t(int64_t(p->height) * GUI_UNIT_PIXELS / (guiHigh(units) ? uint16_t(guiHigh(units)) : 1));
        p->unitWidth = int32_t(int64_t(p->width) * GUI_UNIT_PIXELS / (guiLow(units) ? uint16_t(guiLow(units)) : 1));
      }
      guiRescaleChildren(o, RESCALE_MODE);
      return 0;
    }
    case MSG_SCALE_MODE_GET: return u ? u->mode : 0;
    case K_SET_FACE: case K_SET_SIZE: case K_SET_WEIGHT: case K_SET_ITALIC: case K_SET_UNDERLINE:
    case K_SET_CELL: case K_USE_FONT: {
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      fontChanged(o);
      return answer;
    }
    case K_SET_PIXEL_POS: {
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      // The menu is placed again whenever its container moves.
      if (c && c->menuObject)
        if (OBJECT_T* menu = objFromId(c->menuObject)) objSend(menu, K_MENU_PLACE, o->id, 0);
      return answer;
    }
    case MSG_OBJECT_UNITS:
      // In own-font mode the mode is set again at each question, before the units are read.
      if (u && u->mode == GUI_UNIT_MODE_OWN_FONT) guiSetUnitMode(o, u->mode);
      return packedUnits(o);
    case MSG_UNITS_SET: {
      if (!u) return 0;
      int32_t before = packedUnits(o);
      u->vertical = a1;
      u->horizontal = a2;
      // Packed values are compared, so replacing a unit of 0 by GUI_UNIT_PIXELS is no change and
      // causes no rescale.
      if (u->mode == GUI_UNIT_MODE_CLIENT && packedUnits(o) != before) guiRescaleChildren(o, RESCALE_UNITS);
      return 0;
    }
    case K_BACK_BITMAP: {
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      if (HWND w = liveWindow(guiWindowPart(o))) InvalidateRect(w, nullptr, TRUE);
      return answer;
    }
    case MSG_CHILD_WINDOW: case MSG_WINDOW_OF: return int32_t(uintptr_t(liveWindow(p)));
    case MSG_UNITS_CHANGED: {
      if (u && u->mode == GUI_UNIT_MODE_CLIENT && p->font) objSend(o, K_FIT_FONT, 0, 0);
      // A different id means that the change began in another container, and the base handler
      // deals with it. For its own change the container places its menu and updates client units
      // before telling the children, who may ask for them.
      if (a1 != o->id) return MXUIWINDOWHANDLER(o, m, a1, a2);
      if (c && c->menuObject)
        if (OBJECT_T* menu = objFromId(c->menuObject)) objSend(menu, K_MENU_PLACE, o->id, 0);
      if (u && u->mode == GUI_UNIT_MODE_CLIENT) guiUpdateClientUnits(o);
      objBroadcast(o, m, a1, a2, BCAST_GO_ON);
      return 0;
    }
    case K_SET_PIXEL_SIZE: return sizeChanged(o, a1, a2);
    case K_NO_WINDOW_ANSWER: return 0;
    case K_ANCHOR_TAKE: MXUIWINDOWHANDLER(o, m, a1, a2); return 0;
    case K_ANCHOR_FOLLOW: {
      // The size before the base handler runs shows whether following the parent changed anything;
      // a mere move tells the children nothing.
      int32_t before = guiPack(p->height, p->width);
      int32_t answer = MXUIWINDOWHANDLER(o, m, a1, a2);
      p = guiWindowPart(o);
      // Without a window of its own the children are told the container's
      // new client size, in its own units.
      if (!liveWindow(p) && guiPack(p->height, p->width) != before) {
        RECT r{};
        guiClientRectFromSize(o, &r);
        objBroadcast(o, m, guiPack(r.bottom - r.top, r.right - r.left), objSend(o, MSG_OBJECT_UNITS, 0, 0), 0);
      }
      return answer;
    }
    case MSG_CLIENT_SIZE: return clientSize(o);
    case K_GET_DROP: return p->dropFiles;
    case K_SET_DROP:
      // The wish is stored as 0 or 1 even without a window; Windows is told only when there is
      // one.
      p->dropFiles = a1 ? 1 : 0;
      if (HWND w = liveWindow(p)) DragAcceptFiles(w, a1 ? TRUE : FALSE);
      return 0;
    case K_DROPPED:
      // The files go to this object through its window; without one the drop is only finished.
      if (a1) winDropFiles(liveWindow(p), HDROP(uint32_t(a1)));
      return 0;
  }
  return MXUIWINDOWHANDLER(o, m, a1, a2);
}
