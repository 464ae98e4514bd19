// The common procedure of the runtime's top-level window classes: each
// Windows message becomes the object message its object expects, and what
// the object leaves goes on to the class's base procedure.
#include <cstring>

#include "focus.h"
#include "platform/gdi/wingdi.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincolour.h"
#include "runtime/gui/winctlprocs.h"
#include "runtime/gui/winctlstd.h"
#include "runtime/gui/wininput.h"
#include "runtime/gui/winprocs.h"
#include "uistubs.h"

namespace {
// The PLACE values are the ways onEraseBackground can lay out a background bitmap.
// MENU_COMMAND_LIMIT is the first command id that is no longer taken as a menu pick.
enum : int32_t {
  SYSTEM_COLOUR_BIT = int32_t(0x80000000u),
  MENU_COMMAND_LIMIT = 512,
  MENU_SYSTEM = 0x2000,           // WM_MENUSELECT flag: the system menu
  PLACE_AT = 0, PLACE_STRETCHED = 1, PLACE_CENTRED = 2, PLACE_TILED = 3,
};

// A live window that is not one of the runtime's own. A null or dead handle is not foreign, so
// callers that test this first never reflect to one.
bool foreign(HWND window) { return window && IsWindow(window) && !ctlIsRuntimeWindow(window); }
// The offset lets a control tell a message about itself, sent back by its parent, from the same
// message meant for it as a parent.
LRESULT reflect(HWND child, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageA(child, message + WIN_REFLECT, wParam, lParam);
}
template <typename T>
T* record(LPARAM lParam) {
  // Only the low 32 bits of lParam form the address, extended with zeros. A value that was
  // sign-extended on its way through an int32_t therefore still gives the right pointer.
  return reinterpret_cast<T*>(uintptr_t(uint32_t(lParam)));
}
// 0 stands for no command bar, which the callers use as a plain yes or no.
int32_t commandBarOf(OBJECT_T* o) {
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  return f ? f->commandBarId : 0;
}
// Whether `inner` is `outer` or lies inside it through child windows.
bool inside(HWND inner, HWND outer) {
  // GetParent answers the owner for a window that is not a child, so the walk stops at the first
  // window without WS_CHILD. A popup owned by `outer` is thus not inside it.
  for (HWND w = inner; w; w = (GetWindowLongA(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : 0)
    if (w == outer) return true;
  return false;
}
// The window of the object that holds the runtime's focus, which need not be the window that holds
// the Windows focus; 0 when there is none or it is already destroyed.
HWND focusObjectWindow() {
  WINDOW_PART_T* part = guiWindowPart(objFocusObject());
  return part && IsWindow(part->window) ? part->window : 0;
}

// Tells the object its new size or position in Windows' own terms, then either lays out the client
// window or lets the base procedure finish. An iconic window is not reported, as its rectangle is
// not the one to restore.
LRESULT onMoveSize(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* o) {
  WINDOW_PART_T* part = guiWindowPart(o);
  bool size = message == WM_SIZE;
  if (!part || IsIconic(window) || (part->flags & (size ? WINF_NO_SIZE_REPORT : WINF_NO_MOVE_REPORT)))
    return winPassToBase(base, window, message, wParam, lParam);
  int32_t id = o->id;
  RECT r{};
  GetWindowRect(window, &r);
  bool movable = ctlClassDerives(o->classNumber, UI_CLASS_MOVABLE);
  HWND parent = GetParent(window);
  // GetWindowRect answers screen coordinates. A child's position is reported relative to its
  // parent's client area, so both corners are mapped; a top-level window keeps screen coordinates.
  if (movable && parent && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD))
    MapWindowPoints(0, parent, reinterpret_cast<POINT*>(&r), 2);
  GUI_WINDOW_FIELDS_T* f = movable ? guiWindowFields(o) : nullptr;
  // The mark stands at 1 while the object handles the report, so that code run from there can tell
  // a change made by Windows from one it asked for.
  int32_t* mark = f ? (size ? &f->sizeFromWindows : &f->moveFromWindows) : nullptr;
  if (mark) *mark = 1;
  if (size) {
    objSend(o, MSG_WIN_SIZED, r.bottom - r.top, r.right - r.left);
  } else {
    // If the handler moves the window itself, the nested WM_MOVE meets this flag at the top of the
    // method and goes straight to the base procedure, so reports do not recurse.
    part->flags |= WINF_NO_MOVE_REPORT;
    objSend(o, MSG_WIN_MOVED, r.top, r.left);
  }
  // The handler may have destroyed the window or the object. `mark` and `part` belong to the
  // object, so neither may be touched before this check.
  if (!IsWindow(window) || !winObjectAlive(o, id)) return 0;
  if (mark) *mark = 0;
  if (!size) part->flags &= ~WINF_NO_MOVE_REPORT;
  GUI_WINDOW_FIELDS_T* fields = guiWindowFields(o);
  OBJECT_T* client = fields && fields->clientWindow ? ctlSilentObject(fields->clientWindow) : nullptr;
  if (client) {
    // With a client window the default procedure takes the message in place of the class's base
    // procedure, and its answer is kept until the client has been laid out.
    LRESULT answer = DefWindowProcA(window, message, wParam, lParam);
    RECT c{};
    GetClientRect(window, &c);
    int32_t clientId = client->id;
    // The client fills what the margins leave: a client area 400 high with a top margin of 30 and
    // a bottom margin of 20 gives it a height of 350. Height goes before width, as in the report
    // above.
    objSend(client, MSG_WIN_SIZED, c.bottom - fields->clientTop - fields->clientBottom,
            c.right - fields->clientLeft - fields->clientRight);
    if (winObjectAlive(client, clientId)) objSend(client, MSG_WIN_MOVED, fields->clientTop, fields->clientLeft);
    return answer;
  }
  // A stretched or centred bitmap depends on the window's size, so a strip of new area is not
  // enough: the whole client area is erased and drawn again.
  if (size && part->backBitmap) InvalidateRect(window, nullptr, TRUE);
  return winPassToBase(base, window, message, wParam, lParam);
}

// Keeps the Windows focus in step with the runtime's focus object. The default handling would give
// the focus to the activated window itself, so the base procedure is left out once there is a
// focus object with a window, even if that lies elsewhere.
LRESULT onActivate(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (winIsFrozen(window) || LOWORD(wParam) == WA_INACTIVE || IsIconic(window))
    return winPassToBase(base, window, message, wParam, lParam);
  HWND focus = focusObjectWindow();
  if (!focus) return winPassToBase(base, window, message, wParam, lParam);
  if (inside(focus, window)) {
    guiCheckFocus(objFocusObject());
    HWND now = GetFocus();
    // A focus already on the object's window or on a child within it, such as the edit field of a
    // combo box, stays where it is.
    if (!now || !inside(now, focus)) winFocusWindow(now, focus);
  }
  return 0;
}

// The background: the brush unless a bitmap covers it all, then the bitmap.
LRESULT onEraseBackground(HWND window, WPARAM wParam, OBJECT_T* o) {
  WINDOW_PART_T* part = guiWindowPart(o);
  // 1 tells Windows that the background is done, so it does not erase it again.
  if (IsIconic(window) || winIsFrozen(window) || !part) return 1;
  HDC dc = HDC(wParam);
  RECT client{};
  GetClientRect(window, &client);
  // A centred bitmap or one placed at a point can leave parts of the client area bare, so those
  // placements need the brush first. Skipping it for the other two avoids painting every point
  // twice.
  bool covered = part->backBitmap && (part->bitmapPlacement == PLACE_STRETCHED || part->bitmapPlacement == PLACE_TILED);
  if (!covered && part->backBrush) {
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    FillRect(dc, &client, part->backBrush);
  }
  if (!part->backBitmap) return 1;
  BITMAP info{};
  GetObjectA(part->backBitmap, int(sizeof info), &info);
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return 1;
  // The palette has to be selected and realized before the bitmap is drawn, or its colours would
  // be matched against the old one.
  HPALETTE oldPalette = part->palette ? SelectPalette(dc, part->palette, FALSE) : 0;
  if (part->palette) RealizePalette(dc);
  HGDIOBJ old = SelectObject(mem, part->backBitmap);
  int w = info.bmWidth, h = info.bmHeight;
  switch (part->bitmapPlacement) {
    case PLACE_STRETCHED: StretchBlt(dc, 0, 0, client.right, client.bottom, mem, 0, 0, w, h, SRCCOPY); break;
    // A bitmap 100 wide in a client area 300 wide starts at 100. One 300 wide in an area of 100
    // starts at -100, so it is cut equally on both sides.
    case PLACE_CENTRED: BitBlt(dc, (client.right - w) / 2, (client.bottom - h) / 2, w, h, mem, 0, 0, SRCCOPY); break;
    case PLACE_TILED:
      // If GetObjectA fails, width and height stay 0. The tests on h and w then end the loops,
      // which would otherwise step by 0 forever.
      for (int y = 0; h > 0 && y < client.bottom; y += h)
        for (int x = 0; w > 0 && x < client.right; x += w) BitBlt(dc, x, y, w, h, mem, 0, 0, SRCCOPY);
      break;
    default: BitBlt(dc, part->bitmapX, part->bitmapY, w, h, mem, 0, 0, SRCCOPY); break;
  }
  // The bitmap has to leave the memory DC before that is deleted, since a bitmap can be selected
  // into only one DC at a time and the next erase selects it again.
  SelectObject(mem, old);
  if (oldPalette) SelectPalette(dc, oldPalette, FALSE);
  DeleteDC(mem);
  return 1;
}

LRESULT onNotify(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  NMHDR* header = record<NMHDR>(lParam);
  if (!header || !header->hwndFrom) return winPassToBase(base, window, message, wParam, lParam);
  HWND sender = header->hwndFrom;
  // The sender's own answer to the reflected notice is dropped; the answer comes from the target
  // object or the base procedure.
  if (foreign(sender)) reflect(sender, message, wParam, lParam);
  // The identifier names the target: a live object id, or a runtime window of an object.
  OBJECT_T* target = ctlSilentFromId(int32_t(header->idFrom));
  if (!target && ctlIsRuntimeWindow(HWND(header->idFrom))) target = ctlSilentObject(HWND(header->idFrom));
  if (!target) {
    HWND parent = IsWindow(sender) ? GetParent(sender) : 0;
    // When the identifier names no object, the notice goes to the object of the sender's parent if
    // that is a runtime window, else to the sender's own.
    target = ctlSilentObject(ctlIsRuntimeWindow(parent) ? parent : sender);
  }
  int32_t targetId = target ? target->id : 0;
  // The base procedure runs first and may delete the target, hence the id taken before it. A
  // target that survives gives the answer in place of the base procedure.
  LRESULT answer = IsWindow(window) ? winPassToBase(base, window, message, wParam, lParam) : 0;
  if (target && winObjectAlive(target, targetId)) return objSend(target, MSG_WIN_NOTIFY, int32_t(wParam), lParam);
  return answer;
}

LRESULT onNcButtonDown(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* o) {
  if (!winFormatTest()) return winPassToBase(base, window, message, wParam, lParam);
  if (winIsFrozen(window)) return HTERROR;
  int32_t id = o ? o->id : 0;
  // The object hears of the press before Windows acts on it, and may close the window in response.
  winMouseToObject(o, message, wParam, lParam, window);
  if (!IsWindow(window)) return 0;
  // The default handling of a press on the caption or the size box runs its own loop until the
  // button is let go, so this call can last for the whole drag.
  LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
  if (!IsWindow(window) || IsIconic(window) || message != WM_NCLBUTTONDOWN) return answer;
  if (wParam != HTCAPTION && wParam != HTGROWBOX) return answer;
  if (OBJECT_T* focus = objFocusObject()) objSend(focus, MSG_WIN_FOCUS_STATE, 0, 0);
  // After the press on the caption or size box has been handled, the object gets a button press
  // and release at 0, 0. Each is checked for separately, because the focus object's handler or the
  // press may delete the object.
  if (o && winObjectAlive(o, id)) objSend(o, MSG_LBUTTON_DOWN, 0, 0);
  if (o && winObjectAlive(o, id)) objSend(o, MSG_LBUTTON_UP, 0, 0);
  return answer;
}

// A zero lParam means a menu or an accelerator, anything else the control that reports. Menu picks
// go to the command bar or the tracked menu, control reports to the control's object or else to
// the window's.
LRESULT onCommand(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* o) {
  HWND control = HWND(uint32_t(lParam));
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  if (!control) {
    if (!o) return winPassToBase(base, window, message, wParam, lParam);
    int32_t id = int32_t(LOWORD(wParam));
    // The high word is 0 for a menu and 1 for an accelerator, so accelerators skip the menu
    // objects even when their id is small.
    if (HIWORD(wParam) == 0 && id < MENU_COMMAND_LIMIT) {
      if (f && f->commandBarId) {
        int32_t oid = o->id;
        if (OBJECT_T* bar = ctlSilentFromId(f->commandBarId)) objSend(bar, MSG_WIN_COMMAND, int32_t(wParam), 0);
        if (!IsWindow(window)) return 0;
        // `f` belongs to the object and is written again below, so a deleted object has to leave
        // here. If it lives, the command goes on to the base procedure after the bar has seen it.
        if (!winObjectAlive(o, oid)) return winPassToBase(base, window, message, wParam, lParam);
      } else if (f && f->trackedMenuId) {
        OBJECT_T* menu = ctlSilentFromId(f->trackedMenuId);
        // Cleared before the sends: the pick may delete the window's object, and `f` with it, or
        // open another menu that is then tracked.
        f->trackedMenuId = 0;
        if (menu) {
          int32_t mid = menu->id;
          // Command ids are one higher than the pick the menu gets: command 5 arrives as pick 4.
          objSend(menu, MSG_MENU_PICK, id - 1, 0);
          if (winObjectAlive(menu, mid)) objSend(menu, MSG_MENU_KEY, MENU_PICK_KEY, 0);
        }
        return 0;
      }
    }
    if (f) f->trackedMenuId = 0;
    return winPassToBase(base, window, message, wParam, lParam);
  }
  OBJECT_T* target = ctlSilentObject(control);
  // A control without an object of its own reports to the object of the window.
  if (!target) target = o;
  // Asked before the send, which may destroy the control; the reflection afterwards only has to
  // check that it still exists.
  bool foreignControl = foreign(control);
  if (!target) {
    LRESULT answer = winCallBaseProc(base, window, message, wParam, lParam, o);
    if (foreignControl && IsWindow(control)) reflect(control, message, wParam, lParam);
    return answer;
  }
  objSend(target, MSG_WIN_COMMAND, int32_t(wParam), lParam);
  if (foreignControl && IsWindow(control)) reflect(control, message, wParam, lParam);
  return 0;
}

// Sizing commands and closing are turned into requests to the object, and the base procedure is
// not called for them. The window changes only if the object acts.
LRESULT onSysCommand(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* o) {
  if (winIsFrozen(window)) return 0;
  if (!winFormatTest() || !o) return winPassToBase(base, window, message, wParam, lParam);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  // Windows uses the low four bits of the command for itself, so they are masked off before
  // comparing: 0xF063 is still SC_CLOSE, 0xF060.
  switch (wParam & 0xFFF0) {
    case SC_CLOSE: {
      // GetParent also answers an owner, so an owned popup is closed as a child, just like a
      // window whose closeWord is set.
      bool top = !GetParent(window) && !(f && f->closeWord);
      objSend(o, MSG_WIN_CLOSE, top ? MSG_CLOSE_TOP : MSG_CLOSE_CHILD, 0);
      return 0;
    }
    case SC_MINIMIZE: objSend(o, MSG_WIN_SHOW_STATE, 1, 0); return 0;
    case SC_MAXIMIZE: objSend(o, MSG_WIN_SHOW_STATE, 2, 0); return 0;
    case SC_RESTORE: {
      objSend(o, MSG_WIN_SHOW_STATE, 0, 0);
      HWND focus = focusObjectWindow();
      // The object's handler may have destroyed the window, so it is checked before the focus is
      // looked at.
      if (IsWindow(window) && focus && inside(focus, window)) guiCheckFocus(objFocusObject());
      return 0;
    }
    case SC_KEYMENU:
      // A set boundKey swallows one SC_KEYMENU and is cleared by it; the next one reaches the menu
      // as usual.
      if (focusState.boundKey) {
        focusState.boundKey = 0;
        return 0;
      }
      break;
  }
  return winPassToBase(base, window, message, wParam, lParam);
}

LRESULT onScroll(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = HWND(uint32_t(lParam));
  // Without a control the message comes from the window's own scroll bars and is treated as input
  // to the window.
  if (!control) return winHandleInput(base, window, message, wParam, lParam);
  if (!IsWindow(control)) return 0;
  // The first send may destroy the control, so its kind is settled beforehand.
  bool foreignControl = foreign(control);
  SendMessageA(control, message, wParam, lParam);
  // A foreign scroll bar also gets the message reflected, and that answer is the answer.
  if (foreignControl && IsWindow(control)) return reflect(control, message, wParam, lParam);
  return 0;
}

// The menu object whose menu handle (the window-part word after the
// window) is `menu`: the window's active menu object, else its menu object,
// searched with its children depth first.
OBJECT_T* menuObjectIn(OBJECT_T* o, uint32_t menu, int32_t depth) {
  // The depth limit ends the search even if the child lists should form a loop.
  if (!o || depth > 64) return nullptr;
  if (WINDOW_PART_T* p = guiWindowPart(o))
    if (menu && uint32_t(p->reserved1) == menu) return o;
  for (CHILD_NODE_T* c = o->firstChild; c; c = c->next)
    if (OBJECT_T* found = menuObjectIn(ctlSilentFromId(c->id), menu, depth + 1)) return found;
  return nullptr;
}
OBJECT_T* menuObjectOf(OBJECT_T* o, uint32_t menu) {
  GUI_CONTAINER_T* k = guiContainerOf(o);
  if (!k) return nullptr;
  // The active menu object wins over the plain one. If either is set the search ends with it; the
  // system menu is compared only when both are 0.
  int32_t start = k->activeMenuObject ? k->activeMenuObject : k->menuObject;
  if (start) return menuObjectIn(ctlSilentFromId(start), menu, 0);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  OBJECT_T* sys = f ? ctlSilentFromId(f->sysMenuId) : nullptr;
  return sys && uint32_t(guiWindowPart(sys)->reserved1) == menu ? sys : nullptr;
}

// Notes in trackedMenuId which menu object is open, so that onCommand can send it the pick and
// WM_EXITMENULOOP can tell it the menu has closed.
LRESULT onMenuPopup(HWND window, WPARAM wParam, LPARAM lParam, OBJECT_T* o) {
  if (winIsFrozen(window) || !o) return 0;
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  if (!f) return 0;
  bool systemMenu = HIWORD(lParam) != 0;
  // A command bar handles its own menus, so nothing is tracked for them. The system menu is not
  // the bar's and goes on below.
  if (f->commandBarId && !systemMenu) {
    if (OBJECT_T* bar = ctlSilentFromId(f->commandBarId)) objSend(bar, MSG_BAR_MENU_POPUP, int32_t(wParam), lParam);
    return 0;
  }
  if (!systemMenu) {
    // A menu without an object leaves the id as it was, so a submenu unknown to the runtime still
    // counts towards the menu noted before it.
    if (OBJECT_T* menu = menuObjectOf(o, uint32_t(wParam))) f->trackedMenuId = menu->id;
    return 0;
  }
  OBJECT_T* menu = ctlSilentFromId(f->sysMenuId);
  if (!menu) return 0;
  f->trackedMenuId = menu->id;
  objSend(menu, MSG_SYSMENU_INIT, int32_t(wParam), 0);
  return 0;
}

// Answers the brush for a control's background. A foreign control may choose its own; otherwise
// the control's object decides, and without one the base procedure or the window class.
LRESULT onColour(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = HWND(uint32_t(lParam));
  if (foreign(control)) {
    LRESULT answer = reflect(control, message, wParam, lParam);
    // 0 means that the control offered no brush, so the search goes on.
    if (answer) return answer;
  }
  OBJECT_T* co = control ? ctlSilentObject(control) : nullptr;
  WINDOW_PART_T* part = guiWindowPart(co);
  bool texted = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORBTN || message == WM_CTLCOLORSTATIC;
  if (!part) {
    if (texted) return winPassToBase(base, window, message, wParam, lParam);
    return LRESULT(GetClassLongA(control ? control : window, GCL_HBRBACKGROUND));
  }
  if (texted) {
    uint32_t c = part->textColour;
    // The top bit marks an index into the system colours: 0x80000008 uses GetSysColor(8), while
    // 0x000000FF is used as it stands, pure red.
    SetTextColor(HDC(wParam), (c & uint32_t(SYSTEM_COLOUR_BIT)) ? GetSysColor(int(c & 0xFF)) : c);
  }
  // A transparent control lets its parent show through: the hollow brush.
  if (control && (GetWindowLongA(control, GWL_EXSTYLE) & WS_EX_TRANSPARENT))
    return LRESULT(guiControlBrush(co, HDC(wParam)));
  LRESULT brush = part->backBrush ? LRESULT(part->backBrush) : LRESULT(GetClassLongA(control, GCL_HBRBACKGROUND));
  // The message is also passed on as input for a list box, but the answer of that call is dropped
  // and the brush chosen above returned.
  if (message == WM_CTLCOLORLISTBOX) winHandleInput(base, window, message, wParam, lParam);
  return brush;
}

// Records of message 1135 come only from winPostSystemCommand: a small pool
// the handler can recognise, so no other pointer is ever read.
struct SYSCMD_RECORD_T {
  // `used` is set from the moment of posting until the window's procedure has taken a copy, so a
  // waiting record cannot be overwritten.
  int32_t message, wParam, lParam;
  bool used;
};
enum : int32_t { SYSCMD_POOL = 32 };
SYSCMD_RECORD_T sysCmdPool[SYSCMD_POOL];

// Only the address is compared, and `used` is read from the pool's own entry. A record that was
// already taken gives null, so one post cannot run twice.
SYSCMD_RECORD_T* poolRecord(LPARAM lParam) {
  auto* r = record<SYSCMD_RECORD_T>(lParam);
  for (SYSCMD_RECORD_T& p : sysCmdPool)
    if (&p == r && p.used) return r;
  return nullptr;
}
}  // namespace

// Posts a message that is to reach the base procedure later, from the message loop. FALSE if all
// 32 records are still waiting or the post itself fails.
BOOL winPostSystemCommand(HWND window, int32_t message, int32_t wParam, int32_t lParam) {
  for (SYSCMD_RECORD_T& p : sysCmdPool) {
    if (p.used) continue;
    p = {message, wParam, lParam, true};
    if (PostMessageA(window, WIN_MSG_SYSCOMMAND_RECORD, 0, LPARAM(uintptr_t(&p)))) return TRUE;
    // No message will come to free this record, so it is given back at once.
    p.used = false;
    return FALSE;
  }
  return FALSE;
}

LRESULT winTopLevelProc(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool frozen = winIsFrozen(window);
  // During WM_CREATE the window is not bound yet. `o` and `frozen` hold the state at entry, so
  // cases that send to an object have to check again before using it.
  OBJECT_T* o = message == WM_CREATE ? nullptr : winObjectFromWindow(window);
  switch (message) {
    case WM_CREATE: {
      auto* cs = record<CREATESTRUCTA>(lParam);
      OBJECT_T* owner = cs ? static_cast<OBJECT_T*>(cs->lpCreateParams) : nullptr;
      if (owner) {
        // The binding is made before the base procedure runs, so messages it causes already find
        // the object. The parameter is then cleared, which keeps the object's pointer from the
        // base procedure.
        winBindObject(owner, window, 0);
        cs->lpCreateParams = nullptr;
      }
      // Windows expects a window's properties to be removed before it is gone; WM_NCDESTROY does
      // so for both.
      SetPropA(window, "DIALOG", 0);
      SetPropA(window, "CONTAINER", 0);
      if (WINDOW_PART_T* part = guiWindowPart(owner); part && part->dropFiles) DragAcceptFiles(window, TRUE);
      return winPassToBase(base, window, message, wParam, lParam);
    }
    // Messages of their own handling never reach a custom class's message map.
    case WM_DESTROY: case WM_ENABLE: case WM_GETMINMAXINFO:
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_MOVE: case WM_SIZE: return onMoveSize(base, window, message, wParam, lParam, o);
    case WM_ACTIVATE: return onActivate(base, window, message, wParam, lParam);
    case WM_SETFOCUS: case WM_KILLFOCUS: {
      LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
      // The base procedure may have destroyed the window, so the object is told only while that
      // still exists.
      if (!frozen && o && IsWindow(window)) objSend(o, MSG_WIN_FOCUS, message == WM_SETFOCUS ? 1 : 0, 0);
      return answer;
    }
    case WM_PAINT:
      if (frozen) {
        winPaintFrozen(window);
        return 0;
      }
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_QUERYENDSESSION:
      // An answer of 0 refuses the end of the session, and the base procedure is then not asked.
      if (o && objSend(o, MSG_WIN_END_SESSION, 0, 0) == 0) return 0;
      return IsWindow(window) ? winPassToBase(base, window, message, wParam, lParam) : 0;
    case WM_ERASEBKGND: return onEraseBackground(window, wParam, o);
    case WM_SHOWWINDOW: return frozen ? 0 : winPassToBase(base, window, message, wParam, lParam);
    case WM_ACTIVATEAPP: {
      if (frozen) return winPassToBase(base, window, message, wParam, lParam);
      // Every window of this window system belongs to this process.
      bool focusOurs = GetFocus() != 0;
      // When the activation and the focus agree, there is nothing to tell the object. It hears of
      // the change only if the application becomes active without a focus window or goes inactive
      // while one still has the focus.
      if ((wParam && focusOurs) || (!wParam && !focusOurs)) return winPassToBase(base, window, message, wParam, lParam);
      // The object in the table's first record is left out of this message.
      if (o && !(objTable.records && objTable.highest >= 1 && o == objTable.records[1])) {
        int32_t silent = guiSetSilentLookup(1);
        objSend(o, MSG_WIN_ACTIVATE_APP, int32_t(wParam), 0);
        // The earlier setting is put back rather than 0, so a caller that had already turned
        // silent lookup on keeps it.
        guiSetSilentLookup(silent);
        if (!IsWindow(window)) return 0;
      }
      return winPassToBase(base, window, message, wParam, lParam);
    }
    case WM_DRAWITEM: {
      auto* item = record<DRAWITEMSTRUCT>(lParam);
      // A zero wParam means a menu item, which the command bar draws; other values name a control.
      if (wParam == 0 && commandBarOf(o)) {
        if (OBJECT_T* bar = ctlSilentFromId(commandBarOf(o))) objSend(bar, MSG_BAR_DRAW, int32_t(wParam), lParam);
        return 1;
      }
      if (!item || !IsWindow(item->hwndItem)) return winPassToBase(base, window, message, wParam, lParam);
      // A foreign control gets the message twice, reflected and then plain. The plain send gives
      // the answer, provided the control is still there.
      if (foreign(item->hwndItem)) reflect(item->hwndItem, message, wParam, lParam);
      return IsWindow(item->hwndItem) ? SendMessageA(item->hwndItem, message, wParam, lParam) : 0;
    }
    case WM_MEASUREITEM:
      if (wParam == 0 && commandBarOf(o)) {
        if (OBJECT_T* bar = ctlSilentFromId(commandBarOf(o))) objSend(bar, MSG_BAR_MEASURE, int32_t(wParam), lParam);
        return 1;
      }
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_DELETEITEM: {
      auto* item = record<DELETEITEMSTRUCT>(lParam);
      if (item && foreign(item->hwndItem)) {
        LRESULT answer = reflect(item->hwndItem, message, wParam, lParam);
        // 0 counts as not handled, so the base procedure still gets its turn.
        if (answer) return answer;
      }
      return winPassToBase(base, window, message, wParam, lParam);
    }
    case WM_VKEYTOITEM: case WM_CHARTOITEM: {
      HWND list = HWND(uint32_t(lParam));
      if (!foreign(list)) return winPassToBase(base, window, message, wParam, lParam);
      return reflect(list, message, wParam, lParam);
    }
    case WM_COMPAREITEM: {
      auto* item = record<COMPAREITEMSTRUCT>(lParam);
      if (!item || !foreign(item->hwndItem)) return winPassToBase(base, window, message, wParam, lParam);
      return reflect(item->hwndItem, message, wParam, lParam);
    }
    case WM_QUERYDRAGICON: {
      GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
      // The object's own small icon comes before the icon of the window class.
      uint32_t icon = f && f->smallIcon ? f->smallIcon : uint32_t(GetClassLongA(window, GCL_HICON));
      return LRESULT(icon & 0xFFFF);
    }
    case WM_NOTIFY: return onNotify(base, window, message, wParam, lParam);
    case WM_DROPFILES:
      winDropFiles(window, HDROP(wParam));
      return 0;
    case WM_CONTEXTMENU: case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
      return winHandleInput(base, window, message, wParam, lParam);
    case WM_NCDESTROY: {
      RemovePropA(window, "DIALOG");
      RemovePropA(window, "CONTAINER");
      LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
      // WM_NCDESTROY is the last message a window gets. The binding goes only after the base
      // procedure, which may still need to find the object from the window.
      winFreeBinding(window);
      return answer;
    }
    case WM_NCCALCSIZE: return winPassToBase(base, window, message, wParam, lParam);
    case WM_NCHITTEST:
      // HTERROR: a frozen window, or one outside the modal object, swallows the click.
      if (frozen || !guiObjectAcceptsInput(o)) return HTERROR;
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_NCLBUTTONDOWN: case WM_NCRBUTTONDOWN: case WM_NCMBUTTONDOWN:
      return onNcButtonDown(base, window, message, wParam, lParam, o);
    case WM_NCLBUTTONDBLCLK: case WM_NCRBUTTONDBLCLK: case WM_NCMBUTTONDBLCLK:
      // Outside the format test the double click goes to the base procedure even for a frozen
      // window.
      if (winFormatTest() && (frozen || !guiObjectAcceptsInput(o))) return HTERROR;
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_COMMAND: return onCommand(base, window, message, wParam, lParam, o);
    case WM_SYSCOMMAND: return onSysCommand(base, window, message, wParam, lParam, o);
    case WM_HSCROLL: case WM_VSCROLL: return onScroll(base, window, message, wParam, lParam);
    case WM_INITMENUPOPUP: return onMenuPopup(window, wParam, lParam, o);
    case WM_INITMENU:
      if (o && !winIsFrozen(window) && !commandBarOf(o))
        if (GUI_WINDOW_FIELDS_T* f = guiWindowFields(o))
          if (OBJECT_T* menu = menuObjectOf(o, uint32_t(wParam))) f->trackedMenuId = menu->id;
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_MENUSELECT: {
      // Ids above 0xF000 are system commands such as SC_MOVE, 0xF010, and belong to the base
      // procedure.
      if (LOWORD(wParam) > 0xF000) return winPassToBase(base, window, message, wParam, lParam);
      // A zero menu handle is what Windows sends when the menu closes, so there is no item to
      // report.
      if (lParam == 0) return 0;
      bool systemMenu = (HIWORD(wParam) & MENU_SYSTEM) != 0;
      if (commandBarOf(o) && !systemMenu)
        if (OBJECT_T* bar = ctlSilentFromId(commandBarOf(o))) objSend(bar, MSG_BAR_MENU_SELECT, int32_t(wParam), lParam);
      return 0;
    }
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN: case WM_CTLCOLORSTATIC: case WM_CTLCOLORLISTBOX:
      return onColour(base, window, message, wParam, lParam);
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
      // Only presses are refused. Moves and releases still pass, so an object that saw a press
      // also sees its end.
      if (frozen || !guiObjectAcceptsInput(o)) return HTERROR;
      [[fallthrough]];
    case WM_MOUSEMOVE: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONUP: case WM_MBUTTONDBLCLK: {
      int32_t id = o ? o->id : 0;
      winMouseToObject(o, message, wParam, lParam, window);
      // Once the object is deleted by its own handler, the base procedure must not be called with
      // it. A window that never had an object goes on as usual.
      if (o && !winObjectAlive(o, id)) return 0;
      return winCallBaseProc(base, window, message, wParam, lParam, o);
    }
    case WM_PARENTNOTIFY: {
      HWND child = HWND(uint32_t(lParam));
      // Reflected to every live child, runtime window or not, unlike the other reflected messages
      // here.
      if (IsWindow(child)) SendMessageA(child, message + WIN_REFLECT, wParam, lParam);
      if (!IsWindow(window)) return 0;
      return winDefaultHandling(base, window, message, wParam, lParam);
    }
    case WM_EXITMENULOOP: {
      GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
      // wParam is 0 for the window's own menu and not for a shortcut menu. trackedMenuId stays
      // set, because onCommand reads it when the pick's WM_COMMAND arrives.
      if (!frozen && wParam == 0 && f && f->trackedMenuId)
        if (OBJECT_T* menu = ctlSilentFromId(f->trackedMenuId)) objSend(menu, MSG_MENU_EXIT, 0, 0);
      return IsWindow(window) ? winPassToBase(base, window, message, wParam, lParam) : 0;
    }
    case WIN_MSG_SYSCOMMAND_RECORD: {
      SYSCMD_RECORD_T* r = ctlIsRuntimeWindow(window) ? poolRecord(lParam) : nullptr;
      if (!r) return 0;
      // The record is copied and freed before the call, which can run a message loop of its own
      // and post further commands. The message goes straight to the base procedure, so
      // onSysCommand does not turn it into a request again.
      SYSCMD_RECORD_T copy = *r;
      r->used = false;
      return winPassToBase(base, window, UINT(copy.message), WPARAM(copy.wParam), LPARAM(copy.lParam));
    }
  }
  return winDefaultHandling(base, window, message, wParam, lParam);
}
