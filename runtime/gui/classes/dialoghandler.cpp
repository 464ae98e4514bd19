// The dialog body: top-level windows with a border style, caption, boxes,
// system menu, window state and icons, run modally or as MDI children.
#include "focus.h"
#include "objects.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/usermsg.h"
#include "platform/user/userstyle.h"
#include "platform/user/usersyscmd.h"
#include "runtime/gui/classes/containers.h"
#include "runtime/gui/guiclasses.h"
#include "runtime/gui/winbitmap.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wininput.h"

namespace {
// Messages for a dialog object arrive at guiDialogBody, which changes the stored style, frame
// kind, menu and icons and then brings a live window into line with them. Without a window the
// stored values simply wait for its creation. Creation, destruction and activation take separate
// paths for MDI children, which go through the MDI client window. Messages not handled here go to
// the container handler, and several cases call it first and add their own work afterwards.
enum : int32_t {
  K_SET_SIZE = 11, K_ACTIVATE = 117, K_LEAVE = 119, K_DEACTIVATE = 120, K_DESTROY = 204, K_CREATE = 219,
  K_CREATE_WINDOW = 220, K_REACTIVATE = 289, K_END_DEFINITION = 459, K_CAPTION_GET = 509, K_CAPTION_SET = 510,
  K_MINBOX_GET = 511, K_MINBOX_SET = 512, K_MAXBOX_GET = 513, K_MAXBOX_SET = 514, K_SYSMENU_GET = 515,
  K_SYSMENU_SET = 516, K_ICON = 599, K_NC_ACTIVATE = 633, K_NO_ANSWER = 700, K_ANCHOR_TAKE = 1304,
  RESCALE_BORDER = 2, RESCALE_CAPTION = 3,
};
enum : WPARAM { ICON_SMALL_KIND = 0, ICON_BIG_KIND = 1 };
enum : uint32_t {
  OBJF_MODAL = 1u << 13, OBJF_DIALOG = 1u << 17, OBJF_DISPLAYED = 1u << 10,
  CAPTION_BITS = 0xC00000, SIZING_FRAME = 0x40000, FRAME_EX_BITS = 0x201, EDGE_EX_BITS = 0x20301,
};

// Answers 0 for a handle whose window has already gone, so callers can test the result instead of
// the stored field.
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
bool isMdiChild(OBJECT_T* o) {
  GUI_CONTAINER_T* c = guiContainerOf(o);
  return c && c->mdiFlag;
}

// The MDI client window of an MDI child's parent (the frame keeps it),
// else the window the parent gives its children.
HWND mdiClientOf(OBJECT_T* o) {
  // The nearest ancestor wins: its live MDI client window if it has one, else its own window if it
  // is of class 74 or a kind of it.
  for (OBJECT_T* up = o->parent; up; up = up->parent) {
    GUI_WINDOW_FIELDS_T* f = guiWindowFields(up);
    if (f && f->clientWindow && IsWindow(f->clientWindow)) return f->clientWindow;
    if (up->classNumber == 74 || clsIsKindOf(up->classNumber, 74)) {
      HWND w = liveWindow(guiWindowPart(up));
      if (w) return w;
    }
  }
  return 0;
}

// The fields own both icons: the old pair is destroyed before the new one is stored, and K_DESTROY
// frees the last pair.
void loadIcons(OBJECT_T* o, const char* name) {
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  if (!f) return;
  if (f->smallIcon) DestroyIcon(HICON(f->smallIcon));
  if (f->bigIcon) DestroyIcon(HICON(f->bigIcon));
  f->smallIcon = uint32_t(bmpLoadIcon(name, 16, 16));
  f->bigIcon = uint32_t(bmpLoadIcon(name, 32, 32));
}

void applyIfVisible(OBJECT_T* o) {
  HWND w = liveWindow(guiWindowPart(o));
  if (w && IsWindowVisible(w)) guiApplyStyle(o);
}
void applyLive(OBJECT_T* o) {
  if (liveWindow(guiWindowPart(o))) guiApplyStyle(o);
}

// A dialog frame under a caption needs just the extended bit. Other cases strip the frame, build
// the new one and put the caption back. An unknown value answers 0.
int32_t setBorderStyle(OBJECT_T* o, int32_t value) {
  WINDOW_PART_T* p = guiWindowPart(o);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  if (f) f->frameKind = value;
  p->style &= ~SIZING_FRAME;
  p->exStyle &= ~FRAME_EX_BITS;
  // Both bits must be set: 0x800000 alone is a plain border and 0x400000 alone a dialog frame.
  // This is read before the bits are cleared below.
  bool caption = (p->style & CAPTION_BITS) == CAPTION_BITS;
  if (caption && value == GUI_FRAME_DLG) {
    p->exStyle |= WS_EX_DLGMODALFRAME;
  } else {
    p->style &= ~CAPTION_BITS;
    p->exStyle &= ~EDGE_EX_BITS;
    switch (value) {
      case GUI_FRAME_NONE: break;
      case GUI_FRAME_BORDER: p->style |= WS_BORDER; break;
      case GUI_FRAME_DLG: p->style |= WS_DLGFRAME; p->exStyle |= WS_EX_DLGMODALFRAME; break;
      case GUI_FRAME_THICK: p->style |= WS_THICKFRAME; break;
      case GUI_FRAME_CLIENT_EDGE: p->exStyle |= WS_EX_CLIENTEDGE; break;
      case GUI_FRAME_WINDOW_EDGE: p->exStyle |= WS_EX_WINDOWEDGE; break;
      case GUI_FRAME_STATIC_EDGE: p->exStyle |= WS_EX_STATICEDGE; break;
      default:
        // Kept as the border style with the frame bits gone, but the live
        // window keeps its frame: stored and shown differ until the next
        // valid style.
        return 0;
    }
    if (caption) p->style |= CAPTION_BITS;
  }
  applyIfVisible(o);
  guiRescaleChildren(o, RESCALE_BORDER);
  return 1;
}

int32_t setBox(OBJECT_T* o, uint32_t bit, int32_t on) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (on) p->style |= bit;
  else p->style &= ~bit;
  applyLive(o);
  return 0;
}

// A value of 1 also creates the menu object if there is none; other nonzero values set just the
// style bit. Zero removes the bit and destroys the menu.
int32_t setSystemMenu(OBJECT_T* o, int32_t on) {
  WINDOW_PART_T* p = guiWindowPart(o);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  if (on) {
    p->style |= WS_SYSMENU;
    if (on == 1 && f && !f->sysMenuId) {
      int32_t cls = guiGetSysMenuClass();
      OBJECT_T* menu = objCreate(o, objClassRecordSize(cls), cls, "SYSMENU", 0, 0, 0);
      // The new menu is recorded only if creation succeeded and it still hangs under this dialog.
      if (menu && menu != objCreateFailed() && menu->parent == o) {
        f = guiWindowFields(o);
        f->sysMenuId = menu->id;
        objSend(menu, K_END_DEFINITION, 0, 0);
      }
    }
  } else {
    p->style &= ~WS_SYSMENU;
    if (f && f->sysMenuId) {
      OBJECT_T* menu = objFromId(f->sysMenuId);
      // The id is cleared before the destroy message, so code run by that message no longer finds
      // the menu here.
      f->sysMenuId = 0;
      if (menu) objSend(menu, K_DESTROY, 0, 0);
    }
  }
  applyLive(o);
  return 0;
}

// State 0 is restored, 1 minimized and 2 maximized. The style bits serve a window made later; a
// live one gets a posted system command. Other values are stored but post nothing.
int32_t setWindowState(OBJECT_T* o, int32_t state) {
  WINDOW_PART_T* p = guiWindowPart(o);
  if (GUI_CONTAINER_T* c = guiContainerOf(o)) c->windowState = state;
  p->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
  if (state == 1) p->style |= WS_MINIMIZE;
  if (state == 2) p->style |= WS_MAXIMIZE;
  HWND w = liveWindow(p);
  if (!w) return 0;
  int32_t command = state == 0 ? int32_t(SC_RESTORE) : state == 1 ? int32_t(SC_MINIMIZE) : state == 2 ? int32_t(SC_MAXIMIZE) : 0;
  if (command) winPostSystemCommand(w, WM_SYSCOMMAND, command, 0);
  return 0;
}

// An MDI child is activated by asking its client window, as SetActiveWindow is meant for top-level
// windows. Modal dialogs are left alone.
void activateWindow(OBJECT_T* o) {
  HWND w = liveWindow(guiWindowPart(o));
  if (!w || (o->flags & OBJF_MODAL)) return;
  if (isMdiChild(o)) {
    if (HWND client = GetParent(w)) SendMessageA(client, WM_MDIACTIVATE, WPARAM(w), 0);
  } else {
    SetActiveWindow(w);
  }
}

int32_t createWindow(OBJECT_T* o, int32_t mode) {
  WINDOW_PART_T* p = guiWindowPart(o);
  bool had = liveWindow(p) != 0;
  const char* name = isMdiChild(o) ? "MXMDIChildClass" : "MXDialogClass";
  if (p->flags & WINF_CUSTOM_CLASS)
    if (WIN_CUSTOM_CLASS_T* c = winCustomClass(p->customClass)) name = c->name;
  HWND parent = 0;
  if (isMdiChild(o)) {
    p->exStyle |= WS_EX_MDICHILD;
    parent = mdiClientOf(o);
  }
  int32_t answer = winCreateTopWindow(o, name, mode, 0, parent);
  p = guiWindowPart(o);
  // Anchors are taken when this call made the window, not when it already existed, and just for
  // objects with a parent.
  if (!had && liveWindow(p) && o->parent) {
    p->layout[GUI_ANCHOR_READY] = 0;
    objSend(o, K_ANCHOR_TAKE, 0, 0);
  }
  return answer;
}

// An MDI child has to be destroyed by its client through WM_MDIDESTROY. This path bypasses the
// container handler, so it frees the background brush itself.
int32_t destroyWindow(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  WINDOW_PART_T* p = guiWindowPart(o);
  HWND w = liveWindow(p);
  HWND client = w ? GetParent(w) : 0;
  if (!w || !isMdiChild(o) || !client) return MXGUICONTAINERHANDLER(o, m, a1, a2);
  // The handle is forgotten before the message goes out, so handlers that run during the
  // destruction see no live window.
  p->window = 0;
  SendMessageA(client, WM_MDIDESTROY, WPARAM(w), 0);
  p = guiWindowPart(o);
  if (p->backBrush) {
    DeleteObject(p->backBrush);
    p->backBrush = 0;
  }
  if (HWND main = GetParent(client)) UpdateWindow(main);
  return 0;
}

// Level 0 runs nothing. The class name is chosen as in createWindow, a program's own class taking
// precedence over the two built-in names.
int32_t modalRun(OBJECT_T* o, int32_t level, int32_t mode) {
  if (!level) return 0;
  WINDOW_PART_T* p = guiWindowPart(o);
  bool had = liveWindow(p) != 0;
  const char* name = isMdiChild(o) ? "MXMDIChildClass" : "MXDialogClass";
  if (p->flags & WINF_CUSTOM_CLASS)
    if (WIN_CUSTOM_CLASS_T* c = winCustomClass(p->customClass)) name = c->name;
  int32_t answer = isMdiChild(o) ? winCreateModalMdiChild(o, name, level, 0) : winCreateModalWindow(o, name, level, 0);
  p = guiWindowPart(o);
  if (!had && liveWindow(p) && o->parent) objSend(o, K_ANCHOR_TAKE, 0, 0);
  if (mode == 1 && liveWindow(p)) {
    RECT r{};
    GetClientRect(p->window, &r);
    // With a client area of one pixel or less in either direction there is no useful size to take
    // anchors from.
    if (r.right > 1 && r.bottom > 1) objBroadcast(o, K_ANCHOR_TAKE, 0, 0, 0);
  }
  return answer;
}
}  // namespace

int32_t guiDialogBody(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXGUICONTAINERHANDLER(o, m, a1, a2);
  if (m == MSG_RECORD_SIZE) return MXGUICONTAINERHANDLER(o, m, a1, a2);
  WINDOW_PART_T* p = guiWindowPart(o);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  GUI_CONTAINER_T* c = guiContainerOf(o);
  switch (m) {
    case K_CREATE: {
      int32_t answer = MXGUICONTAINERHANDLER(o, m, a1, a2);
      // The container handler has run in between, so all three pointers are fetched again before
      // use.
      p = guiWindowPart(o);
      f = guiWindowFields(o);
      c = guiContainerOf(o);
      p->style |= GUI_DIALOG_STYLE;
      o->flags |= OBJF_DIALOG;
      if (f) {
        f->frameKind = GUI_FRAME_DLG;
        f->sysMenuId = 0;
      }
      loadIcons(o, "0");
      if (c) c->savedRect = RECT{};
      if (p->style & WS_SYSMENU) setSystemMenu(o, 1);
      objSend(o, K_SET_SIZE, 1, 1);
      objSend(o, MSG_STATE_SET, 0, 0);
      return answer;
    }
    case K_CREATE_WINDOW: return createWindow(o, a1);
    case MSG_DESTROY_WINDOW: return destroyWindow(o, m, a1, a2);
    case K_ACTIVATE: {
      // Activating a modal dialog that has no focus node yet starts its modal run instead of the
      // plain activation.
      if (!o->focusNode && (o->flags & OBJF_MODAL)) {
        objRunModal(o, 1);
        return 1;
      }
      int32_t answer = MXGUICONTAINERHANDLER(o, m, a1, a2);
      activateWindow(o);
      return answer;
    }
    case K_LEAVE: case K_DEACTIVATE: {
      HWND w = liveWindow(p);
      bool modal = w && (o->flags & OBJF_MODAL) && winOwnerDepth() > 0 && (m == K_DEACTIVATE || !a1);
      // The owner is enabled before the dialog goes, because Windows cannot activate a disabled
      // window and would pick another one.
      if (modal) winEnableOwner();
      int32_t answer = MXGUICONTAINERHANDLER(o, m, a1, a2);
      // When K_LEAVE gives a nonzero answer and the window still stands, the dialog stays modal
      // and its owner is disabled again.
      if (modal && m == K_LEAVE && answer && IsWindow(w)) winDisableOwner(w);
      return answer;
    }
    case K_DESTROY:
      if (f) {
        if (f->smallIcon) DestroyIcon(HICON(f->smallIcon));
        if (f->bigIcon) DestroyIcon(HICON(f->bigIcon));
        // Zeroed handles keep a later loadIcons or a second K_DESTROY from destroying the same
        // icons twice.
        f->smallIcon = f->bigIcon = 0;
      }
      return MXGUICONTAINERHANDLER(o, m, a1, a2);
    case K_REACTIVATE: {
      int32_t answer = MXGUICONTAINERHANDLER(o, m, a1, a2);
      activateWindow(o);
      return answer;
    }
    case K_END_DEFINITION: {
      int32_t answer = MXGUICONTAINERHANDLER(o, m, a1, a2);
      f = guiWindowFields(o);
      // A second chance for the menu: the style bit may have been set during the definition
      // without a menu object being made.
      if ((guiWindowPart(o)->style & WS_SYSMENU) && f && !f->sysMenuId) setSystemMenu(o, 1);
      return answer;
    }
    case MSG_BORDER_GET: return f ? f->frameKind : 0;
    case MSG_BORDER_SET: return setBorderStyle(o, a1);
    case K_CAPTION_GET: return (p->style & CAPTION_BITS) == CAPTION_BITS ? 1 : 0;
    case K_CAPTION_SET:
      if (a1) {
        p->style |= CAPTION_BITS;
        applyLive(o);
        guiRescaleChildren(o, RESCALE_CAPTION);
      } else {
        p->style &= ~CAPTION_BITS;
        // Clearing the caption also cleared the border bits it shares, so the frame is rebuilt
        // from the stored kind.
        setBorderStyle(o, f ? f->frameKind : 0);
        // setBorderStyle applies the style to visible windows; this call also covers a live but
        // hidden one.
        applyLive(o);
      }
      return 0;
    case K_MINBOX_GET: return (p->style & WS_MINIMIZEBOX) ? 1 : 0;
    case K_MINBOX_SET: return setBox(o, WS_MINIMIZEBOX, a1);
    case K_MAXBOX_GET: return (p->style & WS_MAXIMIZEBOX) ? 1 : 0;
    case K_MAXBOX_SET: return setBox(o, WS_MAXIMIZEBOX, a1);
    case K_SYSMENU_GET: return f ? f->sysMenuId : 0;
    case K_SYSMENU_SET: return setSystemMenu(o, a1);
    case MSG_STATE_GET: return c ? c->windowState : 0;
    case MSG_STATE_SET: return setWindowState(o, a1);
    case K_ICON: {
      const char* name = a1 ? reinterpret_cast<const char*>(uintptr_t(uint32_t(a1))) : "";
      loadIcons(o, name);
      f = guiWindowFields(o);
      if (HWND w = liveWindow(guiWindowPart(o)); w && f) {
        SendMessageA(w, WM_SETICON, ICON_SMALL_KIND, LPARAM(f->smallIcon));
        SendMessageA(w, WM_SETICON, ICON_BIG_KIND, LPARAM(f->bigIcon));
        if (o->flags & OBJF_DISPLAYED) {
          // SW_SHOWNA shows the window without activating it, so a change of icon does not move
          // the focus.
          ShowWindow(w, SW_SHOWNA);
          UpdateWindow(w);
        }
      }
      return 0;
    }
    case K_NC_ACTIVATE:
      // This changes how the title bar is drawn, active or inactive, and not which window is
      // active.
      if (HWND w = liveWindow(p)) SendMessageA(w, WM_NCACTIVATE, a1 ? TRUE : FALSE, 0);
      return 0;
    case K_NO_ANSWER: return 0;
    case MSG_MODAL_RUN: return modalRun(o, a1, a2);
    case MSG_MDI_SET:
      if (c) c->mdiFlag = a1;
      return 0;
    case MSG_MDI_GET: return c ? c->mdiFlag : 0;
  }
  return MXGUICONTAINERHANDLER(o, m, a1, a2);
}

int32_t MXDIALOGHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { return guiDialogBody(o, m, a1, a2); }
