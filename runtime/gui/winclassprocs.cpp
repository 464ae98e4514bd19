// Window procedures of the runtime's own window classes: the controls it
// draws itself ("MXcontrol", "MXline", "MXmenu", "MXform"), the command-bar
// panels, the rich edit control and the top-level classes, which add their
// own messages and hand the rest to the common top-level procedure.
#include "focus.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincolour.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winctlprocs.h"
#include "runtime/gui/winctlstd.h"
#include "runtime/gui/wininput.h"
#include "runtime/gui/winprocs.h"
#include "uistubs.h"

namespace {
// Hit-test answer for a frozen window and also for one whose object takes no input. It is neither
// HTCLIENT (1) nor HTTRANSPARENT (-1), so the point does not count as client area and is not
// offered to the window beneath.
enum : LRESULT { HIT_FROZEN = -2 };

struct WIN_CLASS_PROC_STATE_T {
  // While this is nonzero, an MDI child that is activated leaves the menu bar and the focus alone
  // (see winMdiChildProc).
  int32_t menuSwitching;          // the runtime sets the MDI menus itself
};
WIN_CLASS_PROC_STATE_T classProcState;

// LPARAM is signed, so the cast goes through uint32_t to keep the low 32 bits without sign
// extension. A zero lParam becomes null, which the callers test for.
template <typename T>
T* record(LPARAM lParam) {
  return reinterpret_cast<T*>(uintptr_t(uint32_t(lParam)));
}
// The brush belongs to the window class and is only borrowed here, so a caller must not delete it.
HBRUSH classBrush(HWND window) { return HBRUSH(GetClassLongA(window, GCL_HBRBACKGROUND)); }
bool isMenuLoopMessage(UINT m) {
  return m == WM_INITMENU || m == WM_INITMENUPOPUP || m == WM_MENUSELECT || m == WM_EXITMENULOOP;
}
// GetParent answers the owner for an owned popup window, so an owned dialog's menu messages go to
// its owner. Without a parent or owner the answer is 0.
LRESULT toParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND parent = GetParent(window);
  return parent ? SendMessageA(parent, message, wParam, lParam) : 0;
}
// The window procedures pass the object on unchecked, so it can be null here; only the part looked
// up from it is tested.
void acceptDrops(HWND window, OBJECT_T* o) {
  WINDOW_PART_T* part = guiWindowPart(o);
  if (part && part->dropFiles) DragAcceptFiles(window, TRUE);
}
OBJECT_T* createParameter(LPARAM lParam) {
  auto* cs = record<CREATESTRUCTA>(lParam);
  return cs ? static_cast<OBJECT_T*>(cs->lpCreateParams) : nullptr;
}
// Run once the object has been taken out, so that the procedure called next finds null there and
// cannot take the object pointer for creation data of its own.
void zeroCreateParameter(LPARAM lParam) {
  if (auto* cs = record<CREATESTRUCTA>(lParam)) cs->lpCreateParams = nullptr;
}
}  // namespace

// Answers the previous value, so a caller can put it back afterwards and nested switches keep the
// outer one in force.
int32_t winSetMenuSwitching(int32_t on) {
  int32_t old = classProcState.menuSwitching;
  classProcState.menuSwitching = on;
  return old;
}

// ---- "MXcontrol", custom classes and the command-bar panels ----

namespace {
// The base of "MXcontrol" and of the custom classes: the procedure saved in
// the binding record, before binding the one of the window's custom class,
// else DefWindowProc.
WNDPROC controlClassBase(HWND window) {
  WNDPROC base = winGetSavedBaseProc(window);
  // Two bytes over the 47-character limit, so GetClassNameA can return 48 characters. A longer
  // class name cut to fit therefore still has 48 and cannot match a custom class by its first 47.
  char name[WIN_CUSTOM_NAME_MAX + 2];
  if (!base && GetClassNameA(window, name, int(sizeof name)) > 0)
    if (WINCLASS_DEF_T* d = winCustomClassDef(winFindCustomClass(name))) base = d->baseProc;
  // A class derived from "MXcontrol" ends in the default procedure, not in this one again.
  return base == &winControlClassProc ? nullptr : base;
}

// Common procedure of the drawn controls. `base` can be null when no base procedure was found. The
// frozen state is read once, before any handler runs, and holds for the whole message.
LRESULT drawnControlProc(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool frozen = winIsFrozen(window);
  switch (message) {
    case WM_NCCREATE: {
      // Binding happens at WM_NCCREATE rather than WM_CREATE, so the messages Windows sends
      // between the two already find the object.
      if (OBJECT_T* o = createParameter(lParam)) winBindObject(o, window, 0);
      zeroCreateParameter(lParam);
      // The caller looked up `base` before the window was bound. If it found none, the lookup is
      // repeated now that a binding record may hold one.
      return winPassToBase(base ? base : controlClassBase(window), window, message, wParam, lParam);
    }
    case WM_CREATE:
      zeroCreateParameter(lParam);
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_MOVE: case WM_SIZE: return ctlMoveSize(base, window, message, wParam, lParam);
    case WM_PAINT:
      // Only a frozen window is painted here; otherwise WM_PAINT leaves the switch and reaches
      // winDefaultHandling like an ordinary message.
      if (!frozen) break;
      winPaintFrozen(window);
      return 0;
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_CONTEXTMENU:
      return winHandleInput(base, window, message, wParam, lParam);
    case WM_NCDESTROY: return ctlFreeBinding(base, window, message, wParam, lParam);
    case WM_NCHITTEST:
      if (frozen || !guiObjectAcceptsInput(winObjectFromWindow(window))) return HIT_FROZEN;
      break;
  }
  if (ctlIsMouse(message)) {
    OBJECT_T* o = ctlObject(window);
    WINDOW_PART_T* part = guiWindowPart(o);
    // Only windows flagged as custom class report the mouse to their object from here; for the
    // others the base procedure gets the message directly.
    if (!part || !(part->flags & WINF_CUSTOM_CLASS)) return winPassToBase(base, window, message, wParam, lParam);
    LRESULT answer;
    if (ctlMessageMap(window, message, wParam, lParam, &answer)) return answer;
    // The id is taken before the object hears of the mouse, because its handler may destroy the
    // object or the window. ctlLive is asked with that id, and the base procedure is skipped if
    // either is gone.
    int32_t id = o->id;
    winMouseToObject(o, message, wParam, lParam, window);
    if (!ctlLive(window, o, id)) return 0;
    return winCallBaseProc(base, window, message, wParam, lParam, o);
  }
  // The data-change message and the message map, then the base.
  if (!frozen) return winDefaultHandling(base, window, message, wParam, lParam);
  // A frozen window gets neither the data-change message nor the message map, just its base
  // procedure.
  return winPassToBase(base, window, message, wParam, lParam);
}
}  // namespace

// The base is looked up anew for each message. A custom class derived from "button", for example,
// has the Windows button procedure as its base; that matches nothing in the list below, so
// drawnControlProc does the binding and routing.
LRESULT winControlClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = controlClassBase(window);
  // A class derived from a top-level class, a subclassed control or a
  // control the runtime draws: that class's procedure binds, maps and
  // routes the messages itself (here as well, the program would hear each
  // message twice).
  for (WNDPROC own : {&winWinClassProc, &winDialogClassProc, &winFrameClassProc, &winMdiChildProc, &winMdiClientProc,
                      &winEditProc, &winStaticProc, &winButtonProc, &winEntryProc, &winListboxProc,
                      &winComboboxProc, &winGroupProc, &winScrollbarProc, &winTextboxProc, &winEditboxProc,
                      &winLineProc, &winMenuFormProc})
    if (base == own) return winPassToBase(base, window, message, wParam, lParam);
  return drawnControlProc(base, window, message, wParam, lParam);
}

// The base is fixed here, so no binding record or custom class is consulted, not even at
// WM_NCCREATE.
LRESULT winBarPanelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return drawnControlProc(DefWindowProcA, window, message, wParam, lParam);
}

// ---- "MXline" ----

namespace {
// Draws one line along the left or top edge and, if there is a second colour, a parallel one
// beside it. The caller has already checked that `l` exists and has a first colour.
void drawLine(HWND window, OBJECT_T* o, const GUI_LINE_WORDS_T* l) {
  WINDOW_PART_T* part = guiWindowPart(o);
  PAINTSTRUCT ps{};
  HDC dc = BeginPaint(window, &ps);
  int32_t width = l->width;
  bool vertical = l->horizontal == 0;
  // The colours are GetSysColor indexes, not RGB values. Index 0 cannot be used for either line,
  // since 0 means "none" both here and in winLineProc.
  HPEN pen = CreatePen(PS_SOLID, width, GetSysColor(l->colour1));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, 0, 0, nullptr);
  // LineTo leaves out its end point, so a one-pixel line in a part 40 high fills rows 0 to 39.
  if (vertical) LineTo(dc, 0, part->height);
  else LineTo(dc, part->width, 0);
  HPEN shadow = 0;
  if (l->colour2) {
    // The second line is offset by the pen width: with width 1 the first fills column 0 and the
    // second column 1. A width of 0 still makes a one-pixel pen, but the offset is then 0 and the
    // second line covers the first.
    shadow = CreatePen(PS_SOLID, width, GetSysColor(l->colour2));
    SelectObject(dc, shadow);
    if (vertical) {
      MoveToEx(dc, width, 0, nullptr);
      LineTo(dc, width, part->height);
    } else {
      MoveToEx(dc, 0, width, nullptr);
      LineTo(dc, part->width, width);
    }
  }
  // The original pen has to go back first, because a pen still selected into a device context must
  // not be deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
  if (shadow) DeleteObject(shadow);
  EndPaint(window, &ps);
}
}  // namespace

LRESULT winLineProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT mapped;
  // The message map comes before everything else, so a mapped message replaces the built-in
  // handling, creation and painting included.
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  bool frozen = winIsFrozen(window);
  OBJECT_T* o = ctlObject(window);
  switch (message) {
    // Reports the background as erased without filling it, so whatever is already behind the line
    // stays visible.
    case WM_ERASEBKGND: return 1;
    case WM_CREATE: return ctlBind(nullptr, window, message, wParam, lParam);
    case WM_MOVE: case WM_SIZE:
      // The notice decides whether the default procedure still runs; the answer is 0 either way.
      if (ctlMoveSizeNotice(window, message, o)) DefWindowProcA(window, message, wParam, lParam);
      return 0;
    case WM_SETFOCUS: case WM_KILLFOCUS:
      DefWindowProcA(window, message, wParam, lParam);
      // The notices go out after the default handling, and only if the window has survived it.
      if (!frozen && IsWindow(window)) ctlFocusNotices(o, message);
      return 0;
    case WM_PAINT: {
      if (frozen) {
        winPaintFrozen(window);
        return 0;
      }
      GUI_LINE_WORDS_T* l = guiLineWords(o);
      // BeginPaint has not been called at this point, so a line without a first colour goes on to
      // ctlSentinel with its update region untouched.
      if (!l || !l->colour1) break;
      drawLine(window, o, l);
      return 0;
    }
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_CONTEXTMENU:
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_NCDESTROY:
      winFreeBinding(window);
      return 0;
    case WM_NCHITTEST:
      if (frozen || !guiObjectAcceptsInput(o)) return HIT_FROZEN;
      // The default procedure is not asked, so the whole window counts as client area, any border
      // included.
      return HTCLIENT;
  }
  if (ctlIsMouse(message)) {
    // The object may be null here. The mouse message is then still handed to winMouseToObject and
    // the default procedure, without the survival check.
    int32_t id = o ? o->id : 0;
    winMouseToObject(o, message, wParam, lParam, window);
    if (o && !ctlLive(window, o, id)) return 0;
    return DefWindowProcA(window, message, wParam, lParam);
  }
  return ctlSentinel(nullptr, window, message, wParam, lParam);
}

// ---- "MXmenu" and "MXform" ----

namespace {
// Passes a control's notification to the control's own object, or to the form's object `o` if the
// control has none. The default procedure's answer is returned only if neither exists; otherwise
// the object's answer to MSG_WIN_COMMAND is.
LRESULT formCommand(HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* o) {
  HWND control = HWND(uint32_t(lParam));
  // Menu and accelerator commands carry no control handle and get the default handling alone.
  if (!control) return DefWindowProcA(window, message, wParam, 0);
  if (winIsFrozen(window)) return DefWindowProcA(window, message, wParam, lParam);
  LRESULT answer = DefWindowProcA(window, message, wParam, lParam);
  // Checked after the default procedure has run, since the control may be gone by then.
  OBJECT_T* target = IsWindow(control) ? ctlSilentObject(control) : nullptr;
  if (!target) target = o;
  if (!target) return answer;
  int32_t id = target->id;
  answer = objSend(target, MSG_WIN_COMMAND, int32_t(wParam), lParam);
  objSetKeyTarget(answer);
  // The notification code is in the high word and the control id in the low word: 0x03000065 is
  // EN_CHANGE (0x0300) from control 101. MSG_ENTRY_CHANGE_DONE follows only if MSG_ENTRY_CHANGED
  // answers 0 and the target is still alive, and neither changes the answer returned.
  if (HIWORD(wParam) == EN_CHANGE && winObjectAlive(target, id)) {
    int32_t controlId = LOWORD(wParam);
    if (objSend(target, MSG_ENTRY_CHANGED, controlId, 0) == 0 && winObjectAlive(target, id))
      objSend(target, MSG_ENTRY_CHANGE_DONE, controlId, 1);
  }
  return answer;
}

// Windows paints the control's background with the brush answered here and its text with the
// colours left in `dc`. A frozen form or control gets its class brush without its object being
// consulted.
LRESULT formColour(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = HWND(uint32_t(lParam));
  HDC dc = HDC(wParam);
  if (!control || !IsWindow(control)) return DefWindowProcA(window, message, wParam, lParam);
  if (winIsFrozen(window) || winIsFrozen(control)) return LRESULT(classBrush(control));
  OBJECT_T* co = ctlSilentObject(control);
  if (!co) return LRESULT(classBrush(control));
  HBRUSH brush = guiControlBrush(co, dc);
  // List boxes keep the text colour already set in `dc`; they take only the brush from here.
  if (message != WM_CTLCOLORLISTBOX && dc) SetTextColor(dc, guiPartColor(guiWindowPart(co)->textColour));
  return LRESULT(brush ? brush : classBrush(control));
}
}  // namespace

LRESULT winMenuFormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT mapped;
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  bool frozen = winIsFrozen(window);
  OBJECT_T* o = ctlObject(window);
  switch (message) {
    case WM_CREATE: return ctlBind(nullptr, window, message, wParam, lParam);
    case WM_MOVE: case WM_SIZE: return ctlMoveSize(nullptr, window, message, wParam, lParam);
    case WM_SETFOCUS: case WM_KILLFOCUS: {
      // The default handling runs first and its answer is returned, whatever the object does with
      // the two focus messages.
      LRESULT answer = DefWindowProcA(window, message, wParam, lParam);
      if (frozen || !o || !IsWindow(window)) return answer;
      int32_t id = o->id;
      objSend(o, MSG_WIN_FOCUS, message == WM_SETFOCUS ? 1 : 0, 0);
      if (winObjectAlive(o, id)) objSend(o, MSG_WIN_FOCUS_STATE, 0, 0);
      return answer;
    }
    case WM_PAINT: {
      if (frozen) {
        winPaintFrozen(window);
        return 0;
      }
      if (!o) return DefWindowProcA(window, message, wParam, lParam);
      PAINTSTRUCT ps{};
      // BeginPaint validates the update region, without which Windows would keep sending WM_PAINT.
      // It also sends any pending WM_ERASEBKGND, so the background is painted before the object
      // hears MSG_REPAINT.
      BeginPaint(window, &ps);
      objSend(o, MSG_REPAINT, 0, 0);
      // The object's repaint handler may have destroyed the window.
      if (IsWindow(window)) EndPaint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      // Claims the erase without painting; winPaintFrozen takes care of a frozen window at
      // WM_PAINT.
      if (frozen) return 1;
      if (!o) return DefWindowProcA(window, message, wParam, lParam);
      guiPaintBackground(o, HDC(wParam), 0);
      return 1;
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_CONTEXTMENU:
      return winHandleInput(nullptr, window, message, wParam, lParam);
    case WM_COMMAND: return formCommand(window, message, wParam, lParam, o);
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN: case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      return formColour(window, message, wParam, lParam);
    case WM_NCDESTROY: return ctlFreeBinding(nullptr, window, message, wParam, lParam);
    case WM_NCHITTEST:
      if (frozen || !guiObjectAcceptsInput(winObjectFromWindow(window))) return HIT_FROZEN;
      return DefWindowProcA(window, message, wParam, lParam);
  }
  if (ctlIsMouse(message)) {
    if (!o) return DefWindowProcA(window, message, wParam, lParam);
    int32_t id = o->id;
    winMouseToObject(o, message, wParam, lParam, window);
    if (!ctlLive(window, o, id)) return 0;
    return winCallBaseProc(DefWindowProcA, window, message, wParam, lParam, o);
  }
  return ctlSentinel(nullptr, window, message, wParam, lParam);
}

// ---- Rich edit ----

LRESULT winRichEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Read for each message, because the pointer is null until the classes are registered.
  WNDPROC base = winBaseProcs.richEdit;
  switch (message) {
    // Sorted out before the object lookup, so these reach winHandleInput even when the window has
    // no object.
    case WM_CREATE: case WM_MOVE: case WM_SIZE: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_CONTEXTMENU:
    case WM_NCDESTROY: case WM_NCHITTEST:
      return winHandleInput(base, window, message, wParam, lParam);
  }
  if (ctlIsKey(message) || ctlIsMouse(message)) return winHandleInput(base, window, message, wParam, lParam);
  OBJECT_T* o = ctlObject(window);
  if (!o) return winPassToBase(base, window, message, wParam, lParam);
  return winCallBaseProc(base, window, message, wParam, lParam, o);
}

// ---- Top-level classes ----

namespace {
// WM_MOVE and WM_SIZE of dialogs and MDI children: 502 (in the parent's
// client area for a child window, further move notices off meanwhile) or
// 650, then 630; the default procedure in every case.
LRESULT dialogMoveSize(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  OBJECT_T* o = ctlObject(window);
  WINDOW_PART_T* part = guiWindowPart(o);
  bool size = message == WM_SIZE;
  // A minimised window is left out because its rectangle is not its real place or size; Windows
  // parks it far off screen.
  if (part && !IsIconic(window) && !(part->flags & (size ? WINF_NO_SIZE_REPORT : WINF_NO_MOVE_REPORT))) {
    int32_t id = o->id;
    RECT r{};
    GetWindowRect(window, &r);
    if (size) {
      // Height goes before width, and below top before left. A window rectangle from (100,50) to
      // (500,350) is reported as size 300, 400 and, if it is not a child, as position 50, 100.
      objSend(o, MSG_WIN_SIZED, r.bottom - r.top, r.right - r.left);
    } else {
      HWND parent = GetParent(window);
      // Turns both corners from screen into parent client coordinates. With the parent's client
      // area starting at (80,30), a corner at (100,50) becomes (20,20).
      if ((part->style & WS_CHILD) && parent) MapWindowPoints(0, parent, reinterpret_cast<POINT*>(&r), 2);
      // If the handler moves the window again, the nested WM_MOVE finds this flag set and goes
      // straight to the base procedure instead of reporting again. The flag is cleared only while
      // the object still exists, as `part` belongs to it.
      part->flags |= WINF_NO_MOVE_REPORT;
      objSend(o, MSG_WIN_MOVED, r.top, r.left);
      if (winObjectAlive(o, id)) part->flags &= ~WINF_NO_MOVE_REPORT;
    }
    if (!ctlLive(window, o, id)) return 0;
    objSend(o, MSG_WIN_PLACED, 0, 0);
    if (!IsWindow(window)) return 0;
  }
  return winPassToBase(base, window, message, wParam, lParam);
}

LRESULT trackSize(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The base procedure runs first, so the object's limits are applied over its values and not
  // overwritten by them.
  winPassToBase(base, window, message, wParam, lParam);
  OBJECT_T* o = ctlObject(window);
  auto* info = record<MINMAXINFO>(lParam);
  if (o && info) winApplyTrackSize(o, guiWindowPart(o), &info->ptMinTrackSize, &info->ptMaxTrackSize);
  return 0;
}
}  // namespace

LRESULT winDialogClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_GETMINMAXINFO: return trackSize(DefWindowProcA, window, message, wParam, lParam);
    case WM_CREATE: {
      OBJECT_T* o = createParameter(lParam);
      // Dialogs bind here and go straight to the default procedure; their WM_CREATE does not pass
      // through winTopLevelProc.
      if (o) winBindObject(o, window, 0);
      zeroCreateParameter(lParam);
      SetPropA(window, "DIALOG", 0);
      SetPropA(window, "CONTAINER", 0);
      acceptDrops(window, o);
      return DefWindowProcA(window, message, wParam, lParam);
    }
    case WM_MOVE: case WM_SIZE: return dialogMoveSize(DefWindowProcA, window, message, wParam, lParam);
  }
  if (isMenuLoopMessage(message)) return toParent(window, message, wParam, lParam);
  return winTopLevelProc(DefWindowProcA, window, message, wParam, lParam);
}

namespace {
// 1525: a docking tool panel whose gate is open takes the focus back from
// the desktop unless the focus already lies inside it.
void toolPanelFocus(HWND window) {
  OBJECT_T* o = ctlObject(window);
  GUI_TOOL_PANEL_FIELDS_T* f = guiToolPanelFields(o);
  if (!f || !ctlClassDerives(o->classNumber, UI_CLASS_TOOL_PANEL) || !f->gate) return;
  // Cleared as soon as the gate is found open, even if the focus then stays where it is.
  f->state &= ~TOOL_PANEL_STATE_BIT;
  if (!o->focusNode) return;
  OBJECT_T* focus = objFocusObject();
  OBJECT_T* desktop = ctlSilentFromId(OBJ_ID_DESKTOP);
  auto* start = focus ? static_cast<FOCUS_NODE_T*>(focus->focusNode) : nullptr;
  int32_t steps = 0;
  // A node that is its own parent ends the chain, and the step limit stops the walk if the links
  // form a longer loop.
  for (FOCUS_NODE_T* n = start; n && steps < OBJ_TABLE_LIMIT; n = n->parent == n ? nullptr : n->parent, ++steps) {
    if (n->object && n->object->id == o->id) {
      guiCheckFocus(focus);
      return;
    }
    if (n->object == desktop) break;
  }
  if (desktop) objSend(desktop, MSG_DESKTOP_ACTIVATE, o->id, 0);
}
}  // namespace

LRESULT winWinClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == UINT(MSG_TOOL_PANEL_FOCUS)) {
    toolPanelFocus(window);
    return 0;
  }
  return winTopLevelProc(DefWindowProcA, window, message, wParam, lParam);
}

// Gives DefFrameProcA, which also needs the MDI client's handle, the shape of an ordinary window
// procedure, so that winFrameClassProc can hand it to winTopLevelProc as the base.
LRESULT winMdiFrameDefProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (winIsFrozen(window)) return DefWindowProcA(window, message, wParam, lParam);
  OBJECT_T* o = winObjectFromWindow(window);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(o);
  // WM_GETMINMAXINFO can arrive before the frame has a client, and during destruction the client
  // may be gone, so these messages are passed on with a null client handle.
  bool withoutClient = !o || message == WM_DESTROY || message == WM_NCDESTROY || message == WM_GETMINMAXINFO;
  HWND client = !withoutClient && f && IsWindow(f->clientWindow) ? f->clientWindow : 0;
  return DefFrameProcA(window, client, message, wParam, lParam);
}

LRESULT winFrameClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return winTopLevelProc(winMdiFrameDefProc, window, message, wParam, lParam);
}

namespace {
// The MDI client and its children are made with the window system's own
// creation records, not an object: their object is the one under creation.
OBJECT_T* bindCreatingObject(HWND window) {
  OBJECT_T* o = guiGetCreatingObject();
  if (!o) return nullptr;
  // Cleared before binding so that the object is used up by this one window; another window
  // created meanwhile cannot bind to it as well.
  guiSetCreatingObject(nullptr);
  winBindObject(o, window, 0);
  return o;
}

// Activation of an MDI child: its menu (or its frame's) goes into the
// frame's menu bar, and the focus moves into the child when it is outside.
void mdiActivated(HWND child) {
  OBJECT_T* o = ctlObject(child);
  if (!o) return;
  int32_t id = o->id;
  // An MDI child's parent is the client window, and the client's parent is the frame.
  HWND client = GetParent(child);
  HWND frame = client ? GetParent(client) : 0;
  OBJECT_T* frameObject = frame ? ctlSilentObject(frame) : nullptr;
  GUI_CONTAINER_T* own = guiContainerOf(o);
  GUI_CONTAINER_T* frameWords = guiContainerOf(frameObject);
  // The child's own menu wins if its id is nonzero, else the frame's: ids 12 and 7 give 12, ids 0
  // and 7 give 7. With neither the id is 0.
  int32_t menuId = own && own->menuObject ? own->menuObject : frameWords ? frameWords->menuObject : 0;
  OBJECT_T* menu = ctlSilentFromId(menuId);
  WINDOW_PART_T* menuPart = guiWindowPart(menu);
  // Without a menu that has a handle, the frame's menu bar stays as it is.
  if (menuPart && menuPart->window) {
    GUI_CONTROL_FIELDS_T* mf = guiControlFields(menu);
    WINDOW_PART_T* listPart = guiWindowPart(mf ? ctlSilentFromId(mf->windowListId) : nullptr);
    // The second handle is the submenu to which Windows adds the list of open MDI children; null
    // names none.
    SendMessageA(client, WM_MDISETMENU, WPARAM(menuPart->window), LPARAM(listPart ? listPart->window : 0));
    // WM_MDISETMENU does not redraw the bar itself.
    if (frame) DrawMenuBar(frame);
    if (frameWords) frameWords->activeMenuObject = menuId;
  }
  if (!winObjectAlive(o, id)) return;
  if (!objIsInParentChain(objFocusObject(), o)) objSend(o, MSG_CHILD_ACTIVATE, 0, 0);
  if (!winObjectAlive(o, id)) return;
  // Read again, because the child's handler for MSG_CHILD_ACTIVATE may have moved the focus.
  OBJECT_T* focus = objFocusObject();
  if (focus && focus != o) guiCheckFocus(focus);
}
}  // namespace

LRESULT winMdiClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winBaseProcs.mdiClient;
  switch (message) {
    case WM_CREATE:
      // The object is bound before the base procedure sees WM_CREATE. With no object under
      // creation the window stays unbound, and creation goes on.
      acceptDrops(window, bindCreatingObject(window));
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_GETMINMAXINFO: return trackSize(base, window, message, wParam, lParam);
  }
  if (isMenuLoopMessage(message)) return toParent(window, message, wParam, lParam);
  return winTopLevelProc(base, window, message, wParam, lParam);
}

LRESULT winMdiChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      acceptDrops(window, bindCreatingObject(window));
      SetPropA(window, "DIALOG", 0);
      SetPropA(window, "CONTAINER", 0);
      return DefMDIChildProcA(window, message, wParam, lParam);
    // Both messages end in DefMDIChildProcA, which needs them to keep a maximised child and the
    // client's scroll bars in order.
    case WM_MOVE: case WM_SIZE: return dialogMoveSize(DefMDIChildProcA, window, message, wParam, lParam);
    case WM_GETMINMAXINFO: return trackSize(DefMDIChildProcA, window, message, wParam, lParam);
    case WM_MDIACTIVATE:
      // Windows sends this to the child losing activation as well as to the one gaining it; lParam
      // names the one gaining it, so only that one acts.
      if (HWND(uint32_t(lParam)) == window && !classProcState.menuSwitching) mdiActivated(window);
      // The handlers run by mdiActivated may have closed the child, and then nothing more may be
      // done with its handle.
      if (!IsWindow(window)) return 0;
      break;
  }
  if (isMenuLoopMessage(message)) return toParent(window, message, wParam, lParam);
  return winTopLevelProc(DefMDIChildProcA, window, message, wParam, lParam);
}
