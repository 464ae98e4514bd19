// Window procedures of the subclassed system controls: edit, static and
// button windows, masked entries, list and combo boxes with the combo's
// edit field, group boxes, scroll bars, text boxes and edit boxes. Each
// turns what matters to the program into object messages and passes the
// rest to the procedure of the system class it derives from.
#include "runtime/gui/winctlprocs.h"

#include "argstack.h"
#include "envservices.h"
#include "focus.h"
#include "items.h"
#include "platform/gdi/wingdi.h"
#include "platform/user/controls/winctl.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincolour.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/wininput.h"
#include "runtime/gui/winprocs.h"
#include "runtime/gui/winctlstd.h"
#include "value.h"
#include "vmstate.h"

namespace {
// Held clear by listSetSel while it puts selection questions to the object, then given back its
// earlier state.
enum : uint32_t { OBJF_SELECTING = 0x200 };
enum : LRESULT { HIT_TRANSPARENT = -1 };
enum : WPARAM { CHAR_TAB = 9, CHAR_CR = 13, CHAR_ESC = 27 };

// LPARAM is signed, so the value is narrowed to 32 unsigned bits before it becomes a pointer; a
// high address is then not sign-extended. An lParam of 0 gives null, which callers test before
// use.
template <typename T>
T* record(LPARAM lParam) {
  return reinterpret_cast<T*>(uintptr_t(uint32_t(lParam)));
}
int32_t focusFlag(UINT message) { return message == WM_SETFOCUS ? 1 : 0; }
// The mark is how an object's code tells a window procedure that a message is dealt with. It
// outlives one message: the combo box code sets it on a key press and looks at it again when the
// character arrives.
bool handledMark(OBJECT_T* o) {
  WINDOW_PART_T* part = guiWindowPart(o);
  return part && (part->flags & WINF_HANDLED);
}
void setHandled(OBJECT_T* o, bool on) {
  if (WINDOW_PART_T* part = guiWindowPart(o)) {
    if (on) part->flags |= WINF_HANDLED;
    else part->flags &= ~WINF_HANDLED;
  }
}
void setPointerItem(OBJECT_T* o, int32_t item) {
  if (GUI_CONTROL_FIELDS_T* f = guiControlFields(o)) f->pointerItem = item;
}
// The fallback brush for windows that are frozen, have no object, or whose object supplies no
// brush.
HBRUSH classBrush(HWND window) { return HBRUSH(GetClassLongA(window, GCL_HBRBACKGROUND)); }
// The object a window is bound to, frozen or not (silent lookup).
OBJECT_T* boundObject(HWND window) {
  WINDOW_BINDING_T* r = winBindingRecord(window);
  return r && r->objectId ? ctlSilentFromId(r->objectId) : nullptr;
}
// The value travels through the shared value register, so whatever the register held before is
// lost.
void pushInteger(int32_t v) {
  valReg.type = TYPE_INTEGER;
  valReg.integer = v;
  valPushRegister();
}
}  // namespace

// ---- The shared treatments ----

GUI_CONTROL_FIELDS_T* guiControlFields(OBJECT_T* object) {
  // The record in slot 0 is treated like no object at all, here and in the lookups below.
  if (!object || (objTable.records && object == objTable.records[0])) return nullptr;
  // The fields lie at a fixed byte offset inside the object's record. A class with a smaller
  // record does not have them, and the pointer would reach beyond the object, so such objects get
  // null.
  if (objClassRecordSize(object->classNumber) < GUI_RECORD_WITH_CONTROL) return nullptr;
  return reinterpret_cast<GUI_CONTROL_FIELDS_T*>(reinterpret_cast<uint8_t*>(object) + GUI_CONTROL_FIELDS_OFFSET);
}

GUI_LINE_WORDS_T* guiLineWords(OBJECT_T* object) {
  // Objects that keep an item list are turned away even when their record is large enough to hold
  // the line words.
  if (!object || (objTable.records && object == objTable.records[0]) || guiKeepsItemList(object)) return nullptr;
  if (objClassRecordSize(object->classNumber) < GUI_LINE_RECORD_SIZE) return nullptr;
  return reinterpret_cast<GUI_LINE_WORDS_T*>(reinterpret_cast<uint8_t*>(object) + GUI_LINE_WORDS_OFFSET);
}

GUI_TOOL_PANEL_FIELDS_T* guiToolPanelFields(OBJECT_T* object) {
  if (!object || (objTable.records && object == objTable.records[0])) return nullptr;
  if (objClassRecordSize(object->classNumber) < GUI_RECORD_WITH_TOOL_PANEL) return nullptr;
  return reinterpret_cast<GUI_TOOL_PANEL_FIELDS_T*>(reinterpret_cast<uint8_t*>(object) + GUI_TOOL_PANEL_OFFSET);
}

// The range runs from WM_MOUSEMOVE (0x200) to WM_MBUTTONDBLCLK (0x209). The wheel message, 0x20A,
// lies just outside and takes the path of ordinary messages.
bool ctlIsMouse(UINT message) { return message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK; }
// Besides the key presses and releases, the range 0x100 to 0x105 takes in the character messages
// WM_CHAR and WM_DEADCHAR.
bool ctlIsKey(UINT message) { return message >= WM_KEYDOWN && message <= WM_SYSKEYUP; }
// Null means either a frozen window or one without an object. Handlers that must tell the two
// apart ask winIsFrozen as well.
OBJECT_T* ctlObject(HWND window) { return winIsFrozen(window) ? nullptr : winObjectFromWindow(window); }
OBJECT_T* ctlSilentObject(HWND window) {
  // The former setting is put back rather than cleared, so a lookup made inside another silent
  // lookup leaves the outer one silent.
  int32_t silent = guiSetSilentLookup(1);
  OBJECT_T* o = winObjectFromWindow(window);
  guiSetSilentLookup(silent);
  return o;
}
OBJECT_T* ctlSilentFromId(int32_t id) {
  int32_t silent = guiSetSilentLookup(1);
  // Ids of 0 and below are not looked up, and an answer that is record 0 is turned into null at
  // the end.
  OBJECT_T* o = id > 0 ? objFromId(id) : nullptr;
  guiSetSilentLookup(silent);
  return (o && objTable.records && o != objTable.records[0]) ? o : nullptr;
}
bool ctlIsRuntimeWindow(HWND window) { return winGetBindingWord(window, 0) == uint32_t(WIN_SIGNATURE); }
// Walks up the superclass chain, counting the class itself as its own ancestor. The walk ends at a
// class number of 0 or below or a missing record, and the limit of 1024 steps ends it if the chain
// loops.
bool ctlClassDerives(int32_t number, int32_t ancestor) {
  for (int32_t depth = 0; number > 0 && depth < 1024; ++depth) {
    if (number == ancestor) return true;
    CLASS_T* c = clsRecord(number);
    if (!c) return false;
    number = c->superclass;
  }
  return false;
}
// Object code run by objSend may destroy the window, the object or both. Callers therefore read
// the id before sending and ask here afterwards; on false they return without touching the window
// or the object again.
bool ctlLive(HWND window, OBJECT_T* object, int32_t id) {
  if (!IsWindow(window) || !winObjectAlive(object, id)) return false;
  WINDOW_PART_T* part = guiWindowPart(object);
  // An item's control lives in the object's own window.
  return part && part->window && (part->window == window || GetParent(window) == part->window);
}

LRESULT ctlBind(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* cs = record<CREATESTRUCTA>(lParam);
  if (cs && cs->lpCreateParams) {
    // The object is bound before the base procedure runs, so messages sent during creation already
    // find it. The creation argument is then cleared, so the base procedure does not see the
    // object pointer as an argument of its own.
    winBindObject(static_cast<OBJECT_T*>(cs->lpCreateParams), window, 0);
    cs->lpCreateParams = nullptr;
  }
  return winPassToBase(base, window, message, wParam, lParam);
}

// True means the caller may go on to the base procedure, also when nothing was reported because
// the object has no window part or its flags suppress the notice. False means the notice cost the
// window or the object its life.
bool ctlMoveSizeNotice(HWND window, UINT message, OBJECT_T* o) {
  WINDOW_PART_T* part = guiWindowPart(o);
  bool size = message == WM_SIZE;
  if (!part || (part->flags & (size ? WINF_NO_SIZE_REPORT : WINF_NO_MOVE_REPORT))) return true;
  RECT r{};
  GetWindowRect(window, &r);
  HWND parent = GetParent(window);
  // A child's position is told relative to its parent's client area, other windows' in screen
  // coordinates. With the parent's client origin at (100, 200), a child at screen position (130,
  // 250) is reported as top 50, left 30. The rectangle is mapped as its two corner points.
  if (!size && parent && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD))
    MapWindowPoints(0, parent, reinterpret_cast<POINT*>(&r), 2);
  int32_t id = o->id;
  // Both notices put the vertical value first: height before width, top before left.
  if (size) objSend(o, MSG_WIN_SIZED, r.bottom - r.top, r.right - r.left);
  else objSend(o, MSG_WIN_MOVED, r.top, r.left);
  return ctlLive(window, o, id);
}

LRESULT ctlMoveSize(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!ctlMoveSizeNotice(window, message, ctlObject(window))) return 0;
  return winPassToBase(base, window, message, wParam, lParam);
}

// Two messages tell of the same change, with 1 for gaining and 0 for losing the focus. The second
// is sent only if the object survived the first.
void ctlFocusNotices(OBJECT_T* o, UINT message) {
  if (!o) return;
  int32_t id = o->id;
  objSend(o, MSG_WIN_FOCUS, focusFlag(message), 0);
  if (winObjectAlive(o, id)) objSend(o, MSG_WIN_FOCUS_STATE, focusFlag(message), 0);
}

LRESULT ctlFocus(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (winIsFrozen(window)) return winPassToBase(base, window, message, wParam, lParam);
  // The base procedure goes first, so the control has finished its own focus work when the object
  // hears of it. The object is looked up afterwards, because the window may be gone or frozen by
  // then.
  LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
  if (IsWindow(window)) ctlFocusNotices(ctlObject(window), message);
  return answer;
}

LRESULT ctlPaint(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (winIsFrozen(window)) {
    winPaintFrozen(window);
    return 0;
  }
  WINDOW_PART_T* part = guiWindowPart(ctlObject(window));
  // wParam holds a device context only when the sender supplies one. For an ordinary WM_PAINT it
  // is 0 and the background colour is left alone.
  if (part && wParam) SetBkColor(HDC(wParam), guiPartColor(part->backColour));
  winPassToBase(base, window, message, wParam, lParam);
  return 0;
}

LRESULT ctlErase(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Answering 1 claims the background is erased, so the frozen picture stays on the screen.
  if (winIsFrozen(window)) return 1;
  return winPassToBase(base, window, message, wParam, lParam);
}

LRESULT ctlFreeBinding(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCDESTROY is the last message a window gets. The base procedure sees it while the binding
  // still exists; freeing the binding first would take it away in the middle of that work.
  LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
  winFreeBinding(window);
  return answer;
}

LRESULT ctlHitTest(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // HTERROR keeps the system from treating the point as client area, so a window that is frozen or
  // whose object takes no input gets no client mouse messages.
  if (winIsFrozen(window) || !guiObjectAcceptsInput(winObjectFromWindow(window))) return HTERROR;
  return winPassToBase(base, window, message, wParam, lParam);
}

LRESULT ctlMouse(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* o) {
  if (!o) return winPassToBase(base, window, message, wParam, lParam);
  int32_t id = o->id;
  // The object hears of the mouse before the control acts on it. If its code destroys the window,
  // the base procedure is not called.
  winMouseToObject(o, message, wParam, lParam, window);
  if (!ctlLive(window, o, id)) return 0;
  return winCallBaseProc(base, window, message, wParam, lParam, o);
}

// Offers a message to the object's own message map. True means the message is finished and the
// caller returns *answer; false means normal treatment follows, even though *answer may have been
// written by a handler that did not mark the message as handled.
bool ctlMessageMap(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* answer) {
  OBJECT_T* o = ctlObject(window);
  WINDOW_PART_T* part = guiWindowPart(o);
  if (!part || !(part->flags & WINF_CUSTOM_CLASS)) return false;
  int32_t mapped = winFindMappedMessage(part->customClass, int32_t(message));
  if (!mapped) return false;
  int32_t id = o->id;
  // The handler can also find the two message parameters on the stack, wParam on top of lParam.
  // They sit in a frame of their own, so vmPopFrame drops them whatever the handler did.
  vmPushFrame(0);
  pushInteger(lParam);
  pushInteger(int32_t(wParam));
  // Cleared before the send, so a mark left from an earlier message is not mistaken for this
  // handler's answer.
  part->flags &= ~WINF_HANDLED;
  *answer = objSend(o, mapped, int32_t(wParam), lParam);
  vmPopFrame();
  // A vanished window or object counts as finished, which stops the caller from passing the
  // message on.
  if (!ctlLive(window, o, id)) return true;
  if (!(part->flags & WINF_HANDLED)) return false;
  part->flags &= ~WINF_HANDLED;
  return true;
}

LRESULT ctlSentinel(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The number of this message comes from a function at run time, so it cannot be a case label and
  // is compared here, at the tail of the procedures.
  if (message == winDataChangeMessage()) {
    if (OBJECT_T* o = ctlObject(window)) {
      int32_t id = o->id;
      objSend(o, MSG_DATA_CHANGE, int32_t(wParam), lParam);
      if (!ctlLive(window, o, id)) return 0;
    }
  }
  return winPassToBase(base, window, message, wParam, lParam);
}

// ---- The common control procedure ----

namespace {
// The position of the list's current item: the item list's when the object
// keeps one, else the list box's caret.
int32_t currentItem(OBJECT_T* o, HWND window) {
  // An item list without a current item gives position 0.
  if (ITEM_LIST_T* l = itemList(o)) return l->current ? itemIndexOf(o, l->current) : 0;
  return int32_t(SendMessageA(window, LB_GETCARETINDEX, 0, 0));
}

// LB_SETSEL: the selection goes through the object (37 asks, 38 selects);
// with Shift the items between the index and the anchor follow it.
LRESULT listSetSel(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  OBJECT_T* o = ctlObject(window);
  GUI_CONTROL_FIELDS_T* f = guiControlFields(o);
  if (!f) return winPassToBase(base, window, message, wParam, lParam);
  // While the Shift walk below runs, selecting an item can bring LB_SETSEL back to this window.
  // Such nested calls are dropped, or the walk would start again inside itself.
  if (f->selection.busy) return 0;
  int32_t id = o->id;
  uint32_t remembered = o->flags & OBJF_SELECTING;
  LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
  if (!ctlLive(window, o, id)) return answer;
  // The flag stays off while the object is asked and told about items, and gets its remembered
  // state back at the end.
  o->flags &= ~OBJF_SELECTING;
  int32_t index = int32_t(lParam);
  // A special index stands for the current item. Only the low 16 bits are compared, as the sender
  // may fill the upper half differently.
  if (int16_t(index & 0xFFFF) == WIN_CURRENT_ITEM) index = currentItem(o, window);
  bool shift = GetKeyState(VK_SHIFT) < 0;
  if (!shift) {
    // An item the object already reports as selected is not selected again. With wParam 0, a
    // deselection, the object is not asked and just the anchor moves.
    if (wParam && objSend(o, MSG_ITEM_IS_SELECTED, index, 0) == 0 && winObjectAlive(o, id))
      objSend(o, MSG_ITEM_SELECT, index, int32_t(wParam));
  } else if (wParam) {
    int32_t count = int32_t(SendMessageA(window, LB_GETCOUNT, 0, 0));
    int32_t anchor = f->selection.anchor;
    // The walk starts at the index and goes towards the anchor, leaving the anchor itself out.
    // Anchor 2 and index 5 visit 5, 4 and 3; anchor 5 and index 2 visit 2, 3 and 4; equal values
    // visit nothing.
    int32_t step = anchor < index ? -1 : 1;
    f->selection.busy = 1;
    // An anchor left behind by a list that shrank ends the walk at its last item.
    for (int32_t p = index; p != anchor && p >= 0 && p < count && winObjectAlive(o, id); p += step)
      if (objSend(o, MSG_ITEM_IS_SELECTED, p, 0) == 0 && winObjectAlive(o, id)) objSend(o, MSG_ITEM_SELECT, p, int32_t(wParam));
    // Fields of an object that died during the walk are not written, so even the busy word is left
    // as it is.
    if (!winObjectAlive(o, id)) return answer;
    f->selection.busy = 0;
    objSend(o, MSG_ITEM_CURRENT, index, 0);
  }
  if (!winObjectAlive(o, id)) return answer;
  // The anchor follows every completed call, with Shift or without, so the next Shift range starts
  // from this index.
  f->selection.anchor = index;
  o->flags = (o->flags & ~OBJF_SELECTING) | remembered;
  return answer;
}

LRESULT entryMessage(HWND window, int32_t objectMessage, LPARAM lParam) {
  OBJECT_T* o = ctlObject(window);
  if (!o) return 0;
  // The control's identifier goes along as the first argument, which tells an object with several
  // item controls which one is meant.
  return objSend(o, objectMessage, GetDlgCtrlID(window), lParam);
}
}  // namespace

namespace {
// The common procedure after the message map: the list and combo boxes
// come here with the map already offered.
LRESULT controlProc(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_CONTEXTMENU:
      return winHandleInput(base, window, message, wParam, lParam);
    case WM_CREATE: {
      auto* cs = record<CREATESTRUCTA>(lParam);
      // Unlike ctlBind, this rebinds the window and leaves the creation argument in place for the
      // base procedure.
      if (cs && cs->lpCreateParams) winRebindWindow(static_cast<OBJECT_T*>(cs->lpCreateParams), window);
      return winPassToBase(base, window, message, wParam, lParam);
    }
    case WM_SETFOCUS: case WM_KILLFOCUS: return ctlFocus(base, window, message, wParam, lParam);
    case WM_PAINT: return ctlPaint(base, window, message, wParam, lParam);
    case WM_ERASEBKGND: return ctlErase(base, window, message, wParam, lParam);
    case WM_NCDESTROY: return ctlFreeBinding(base, window, message, wParam, lParam);
    case WM_NCHITTEST: return ctlHitTest(base, window, message, wParam, lParam);
    case WM_VSCROLL:
      // Only the final thumb position is reported, as an unsigned 16-bit value. Other scroll codes
      // end here too, and the base procedure sees none of them.
      if (LOWORD(wParam) == SB_THUMBPOSITION) entryMessage(window, MSG_CTL_SPUN, HIWORD(wParam));
      return 0;
    case LB_SETSEL: return listSetSel(base, window, message, wParam, lParam);
    case WIN_MSG_ENTRY_SPIN: entryMessage(window, MSG_CTL_SPUN, 0); return 0;
    case WIN_MSG_ENTRY_PROMPT: entryMessage(window, MSG_CTL_PROMPT, 0); return 0;
    case WIN_MSG_ENTRY_VALIDATE: return entryMessage(window, MSG_CTL_VALIDATE, lParam);
  }
  if (ctlIsMouse(message)) {
    OBJECT_T* o = ctlObject(window);
    // The object learns which of its item controls the pointer is over from the control's
    // identifier. It is set before ctlMouse, whose handlers may read it.
    setPointerItem(o, GetDlgCtrlID(window));
    return ctlMouse(base, window, message, wParam, lParam, o);
  }
  return ctlSentinel(base, window, message, wParam, lParam);
}
}  // namespace

LRESULT winControlProc(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT mapped;
  // The map comes first, so an object can replace the treatment of any message, creation and
  // painting included.
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  return controlProc(base, window, message, wParam, lParam);
}

LRESULT winEditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return winControlProc(winClassBaseProc(WINCLS_EDIT), window, message, wParam, lParam);
}
LRESULT winStaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return winControlProc(winBaseProcs.staticText, window, message, wParam, lParam);
}
LRESULT winButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return winControlProc(winBaseProcs.button, window, message, wParam, lParam);
}
LRESULT winEntryProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return winControlProc(winBaseProcs.entry, window, message, wParam, lParam);
}

// ---- Item painters ----

WIN_ITEM_PAINTERS_T winItemPainters;

// ---- List box ----

LRESULT winListboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winBaseProcs.listbox;
  LRESULT mapped;
  // The map is offered here and the remaining messages go to controlProc, not winControlProc;
  // otherwise an object would be offered the same message twice.
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  OBJECT_T* o = ctlObject(window);
  switch (message) {
    case WM_DRAWITEM: {
      auto* item = record<DRAWITEMSTRUCT>(lParam);
      if (item && o) {
        // The painter gets one structure and no object, so the item data is overwritten with the
        // object's id for it to look up. The answer is 1 even when no painter is set.
        item->itemData = DWORD(o->id);
        if (winItemPainters.listbox) winItemPainters.listbox(item);
      }
      return 1;
    }
    case WM_MOVE: case WM_SIZE: case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
      return winHandleInput(base, window, message, wParam, lParam);
    case WM_PAINT: return ctlPaint(base, window, message, wParam, lParam);
    case WM_ERASEBKGND: return ctlErase(base, window, message, wParam, lParam);
    case WM_VSCROLL:
      // The top row's item is noted before the base procedure handles the scroll. An index without
      // an item leaves the old top in place.
      if (ITEM_LIST_T* l = o ? itemList(o) : nullptr)
        if (ITEM_T* top = itemFind(o, int32_t(SendMessageA(window, LB_GETTOPINDEX, 0, 0)))) l->top = top;
      return winPassToBase(base, window, message, wParam, lParam);
  }
  if (ctlIsMouse(message)) {
    int32_t height = int32_t(SendMessageA(window, LB_GETITEMHEIGHT, 0, 0));
    // The row is counted from the top edge of the window, starting at 0: with rows 16 high, a
    // pointer at y 40 is on row 2. A height that is 0 or an error code would spoil the division,
    // so row 0 is used.
    setPointerItem(o, height > 0 ? GET_Y_LPARAM(lParam) / height : 0);
    return ctlMouse(base, window, message, wParam, lParam, o);
  }
  return controlProc(base, window, message, wParam, lParam);
}

// ---- Combo box and its edit field ----

namespace {
LRESULT comboColour(HWND window, UINT message, WPARAM wParam, OBJECT_T* o, bool frozen) {
  HDC dc = HDC(wParam);
  // The drop-down list gets the object's brush as it is, with no text colour set here and no
  // fallback to the class brush.
  if (message == WM_CTLCOLORLISTBOX) return LRESULT(!frozen && o ? guiControlBrush(o, dc) : classBrush(window));
  if (frozen || !o) return LRESULT(classBrush(window));
  HBRUSH brush = guiControlBrush(o, dc);
  if (dc) SetTextColor(dc, guiPartColor(guiWindowPart(o)->textColour));
  return LRESULT(brush ? brush : classBrush(window));
}
}  // namespace

LRESULT winComboboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winBaseProcs.combobox;
  LRESULT mapped;
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  bool frozen = winIsFrozen(window);
  OBJECT_T* o = ctlObject(window);
  switch (message) {
    case WM_CREATE:
      // The base procedure's answer is dropped; 0 lets the creation continue.
      ctlBind(base, window, message, wParam, lParam);
      return 0;
    case WM_SIZE: {
      // An object with height 0 gets no size notice, but the message still reaches the base
      // procedure.
      WINDOW_PART_T* part = guiWindowPart(o);
      // The window is taller while the list is down: the program's own height is told.
      if (part && part->height && !(part->flags & WINF_NO_SIZE_REPORT)) {
        RECT r{};
        GetWindowRect(window, &r);
        int32_t id = o->id;
        objSend(o, MSG_WIN_SIZED, part->height, r.right - r.left);
        if (!ctlLive(window, o, id)) return 0;
      }
      return winPassToBase(base, window, message, wParam, lParam);
    }
    case WM_MOVE: return ctlMoveSize(base, window, message, wParam, lParam);
    case WM_SETFOCUS:
      winPassToBase(base, window, message, wParam, lParam);
      // Gaining the focus is told even for a frozen window, hence the lookup through the binding
      // record. Losing it while frozen is dropped entirely, before the base procedure.
      if (IsWindow(window)) ctlFocusNotices(boundObject(window), message);
      return 0;
    case WM_KILLFOCUS:
      if (frozen) return 0;
      winPassToBase(base, window, message, wParam, lParam);
      if (IsWindow(window)) ctlFocusNotices(ctlObject(window), message);
      return 0;
    case WM_PAINT: return ctlPaint(base, window, message, wParam, lParam);
    case WM_ERASEBKGND: return ctlErase(base, window, message, wParam, lParam);
    case WM_DRAWITEM: {
      auto* item = record<DRAWITEMSTRUCT>(lParam);
      if (item && o) {
        // Order matters: the item's own data moves into itemID before itemData is overwritten with
        // the object's id.
        item->itemID = item->itemData;
        item->itemData = DWORD(o->id);
        if (winItemPainters.combo) winItemPainters.combo(item);
      }
      return 0;
    }
    case WM_KEYDOWN:
      // Set before the key is handed on; the edit field's key handling below uses the same mark.
      setHandled(o, true);
      return winHandleInput(base, window, message, wParam, lParam);
    case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN:
      return winHandleInput(base, window, message, wParam, lParam);
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN: case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      return comboColour(window, message, wParam, o, frozen);
    case WM_NCDESTROY: return ctlFreeBinding(base, window, message, wParam, lParam);
  }
  if (ctlIsMouse(message)) {
    if (frozen) return 0;
    if (!o) return winPassToBase(base, window, message, wParam, lParam);
    setPointerItem(o, 0);
    int32_t id = o->id;
    winMouseToObject(o, message, wParam, lParam, window);
    if (!ctlLive(window, o, id)) return 0;
    // A handler that marked the mouse message keeps it from the base procedure. The mark is used
    // up here, so it does not swallow a later message.
    if (handledMark(o)) {
      setHandled(o, false);
      return 0;
    }
    return winPassToBase(base, window, message, wParam, lParam);
  }
  return controlProc(base, window, message, wParam, lParam);
}

namespace {
// The edit field belongs to the system's combo box and is not bound to an object. Two window
// properties carry what its procedure needs: the combo box window and the procedure that was
// replaced.
const char COMBO_CONTROL[] = "ComboControl";
const char COMBO_EDIT_BASE[] = "ComboEditBase";

WNDPROC comboEditBase(HWND edit) { return reinterpret_cast<WNDPROC>(uintptr_t(GetPropA(edit, COMBO_EDIT_BASE))); }

// After a key went to the combo box's object: nothing more when the object
// took it or the window went, else the edit field's own procedure.
LRESULT afterComboKey(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* co, int32_t id, bool consumed) {
  // The mark is read but not cleared: it must still stand when the WM_CHAR of the same key press
  // arrives, so that the character is dropped as well.
  if (consumed || !IsWindow(edit) || !winObjectAlive(co, id) || handledMark(co)) return 0;
  winPassToBase(comboEditBase(edit), edit, message, wParam, lParam);
  return 0;
}
}  // namespace

// May be called repeatedly for the same combo box. The property shows that the field is already
// taken over; replacing the procedure twice would record winComboEditProc as its own base and make
// it call itself without end.
HWND winSubclassComboEdit(HWND combo) {
  HWND edit = winComboEditOf(combo);
  if (!edit || GetPropA(edit, COMBO_CONTROL)) return edit;
  // Both properties are set before the procedure is switched, because the new procedure reads them
  // on its first message.
  SetPropA(edit, COMBO_EDIT_BASE, HANDLE(GetWindowLongA(edit, GWL_WNDPROC)));
  SetPropA(edit, COMBO_CONTROL, HANDLE(combo));
  SetWindowLongA(edit, GWL_WNDPROC, LONG(uintptr_t(&winComboEditProc)));
  return edit;
}

LRESULT winComboEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = comboEditBase(edit);
  HWND combo = HWND(GetPropA(edit, COMBO_CONTROL));
  bool comboFrozen = winIsFrozen(combo);
  // Null when the combo box is frozen or has no object; the edit field has no frozen state of its
  // own.
  OBJECT_T* co = comboFrozen ? nullptr : winObjectFromWindow(combo);
  if (message == WM_NCDESTROY) {
    // The properties go after the base procedure has seen the last message. The base was already
    // read above, so removing them does not disturb this call.
    LRESULT answer = winPassToBase(base, edit, message, wParam, lParam);
    RemovePropA(edit, COMBO_CONTROL);
    RemovePropA(edit, COMBO_EDIT_BASE);
    return answer;
  }
  if (ctlIsMouse(message)) {
    if (!co) return winPassToBase(base, edit, message, wParam, lParam);
    setPointerItem(co, 0);
    int32_t id = co->id;
    winMouseToObject(co, message, wParam, lParam, edit);
    if (!IsWindow(edit) || !winObjectAlive(co, id)) return 0;
    if (handledMark(co)) {
      setHandled(co, false);
      return 0;
    }
    return winPassToBase(base, edit, message, wParam, lParam);
  }
  switch (message) {
    case WM_CHAR: case WM_SYSCHAR:
      if (comboFrozen) return 0;
      // A key the object took on WM_KEYDOWN leaves the mark standing. The character made from it
      // is dropped here and the mark cleared, so the next untaken key types normally.
      if (handledMark(co)) {
        setHandled(co, false);
        return 0;
      }
      // The dialog keys stay out of the edit field, which would beep at them.
      if (wParam == CHAR_TAB || wParam == CHAR_CR || wParam == CHAR_ESC) return DefWindowProcA(edit, message, wParam, lParam);
      return winPassToBase(base, edit, message, wParam, lParam);
    case WM_KEYDOWN: case WM_SYSKEYDOWN: {
      if (!co) return winPassToBase(base, edit, message, wParam, lParam);
      // The mark is set before the dispatch, and if it still stands afterwards the key counts as
      // taken. An unmarked key goes on to the edit field.
      setHandled(co, true);
      int32_t id = co->id;
      bool system = message == WM_SYSKEYDOWN;
      int32_t bound = winDispatchKey(co, int32_t(wParam), system);
      // The dispatcher's answer counts only for system keys; for plain keys the mark alone
      // decides.
      return afterComboKey(edit, message, wParam, lParam, co, id, system && bound);
    }
    case WM_SYSKEYUP: {
      if (!co) return winPassToBase(base, edit, message, wParam, lParam);
      setHandled(co, true);
      int32_t id = co->id;
      objSend(co, MSG_SYSKEY_UP, int32_t(wParam), lParam);
      return afterComboKey(edit, message, wParam, lParam, co, id, focusState.boundKey != 0);
    }
    case WM_SETFOCUS: case WM_KILLFOCUS: {
      LRESULT answer = winPassToBase(base, edit, message, wParam, lParam);
      // Same rule as in the combo box itself: a frozen one is told when it gains the focus but not
      // when it loses it.
      if (message == WM_KILLFOCUS && comboFrozen) return answer;
      if (IsWindow(edit)) ctlFocusNotices(boundObject(combo), message);
      return answer;
    }
    case WM_ERASEBKGND:
      if (comboFrozen) return 1;
      if (!co) return winPassToBase(base, edit, message, wParam, lParam);
      // The field is painted with the combo box object's background, so the two match.
      guiPaintBackground(co, HDC(wParam), 0);
      return 1;
    case WM_NCHITTEST:
      if (comboFrozen || !guiObjectAcceptsInput(co)) return HTERROR;
      return winPassToBase(base, edit, message, wParam, lParam);
  }
  return winPassToBase(base, edit, message, wParam, lParam);
}

// ---- Group box ----

namespace {
LRESULT brushOfWindow(HWND control, HDC dc) {
  OBJECT_T* co = ctlSilentObject(control);
  // The lookup is silent because the control may have no object. The fallback is the brush of the
  // control's own class, not the group's.
  HBRUSH brush = co ? guiControlBrush(co, dc) : 0;
  return LRESULT(brush ? brush : classBrush(control));
}

LRESULT groupColour(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND control = HWND(uint32_t(lParam));
  HDC dc = HDC(wParam);
  // Without a living control there is nothing to ask for colours, so the base procedure answers.
  if (!control || !IsWindow(control)) return winPassToBase(base, window, message, wParam, lParam);
  switch (message) {
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLORDLG: case WM_CTLCOLORSCROLLBAR: return brushOfWindow(control, dc);
    case WM_CTLCOLORLISTBOX: {
      // The brush is fetched before the message is handed on, and the answer of winHandleInput is
      // not used.
      LRESULT brush = brushOfWindow(control, dc);
      winHandleInput(base, window, message, wParam, lParam);
      return brush;
    }
  }
  // A child of another window class colours itself when it answers the reflection.
  if (!ctlIsRuntimeWindow(control)) {
    // A nonzero answer is taken as the brush and returned at once. Zero means the control did not
    // answer, and the object's colours are tried.
    LRESULT answer = SendMessageA(control, message + WIN_REFLECT, wParam, lParam);
    if (answer) return answer;
  }
  OBJECT_T* co = ctlSilentObject(control);
  WINDOW_PART_T* part = guiWindowPart(co);
  // Reached for edit fields, buttons and static texts; the other kinds have returned above without
  // a text colour.
  if (part && dc) SetTextColor(dc, guiPartColor(part->textColour));
  return brushOfWindow(control, dc);
}
}  // namespace

LRESULT winGroupProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winClassBaseProc(WINCLS_GROUP);
  LRESULT mapped;
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  bool frozen = winIsFrozen(window);
  OBJECT_T* o = ctlObject(window);
  switch (message) {
    case WM_CREATE: return ctlBind(base, window, message, wParam, lParam);
    case WM_MOVE: case WM_SIZE:
      if (!o) return winPassToBase(base, window, message, wParam, lParam);
      if (!ctlMoveSizeNotice(window, message, o)) return 0;
      return winCallBaseProc(base, window, message, wParam, lParam, o);
    case WM_SETFOCUS: case WM_KILLFOCUS: return ctlFocus(base, window, message, wParam, lParam);
    case WM_PAINT:
      // An unfrozen group leaves the switch and is painted by the base procedure through
      // ctlSentinel.
      if (!frozen) break;
      winPaintFrozen(window);
      return 0;
    case WM_ERASEBKGND:
      if (frozen) return 1;
      if (!o) return winPassToBase(base, window, message, wParam, lParam);
      guiPaintBackground(o, HDC(wParam), 0);
      return 1;
    case WM_DRAWITEM: {
      auto* item = record<DRAWITEMSTRUCT>(lParam);
      // The system asks the parent to draw an owner-drawn item. The request goes back to the
      // control, where the list and combo box procedures above prepare it for their painters.
      if (item && IsWindow(item->hwndItem)) return SendMessageA(item->hwndItem, message, wParam, lParam);
      return winPassToBase(base, window, message, wParam, lParam);
    }
    case WM_COMMAND: {
      HWND control = HWND(uint32_t(lParam));
      // Commands from menus and accelerators carry no control window and take the ordinary path.
      if (!control) break;
      OBJECT_T* target = ctlSilentObject(control);
      // A control without an object of its own reports to the group's object.
      if (!target) target = o;
      if (target) {
        objSend(target, MSG_WIN_COMMAND, int32_t(wParam), lParam);
        if (!IsWindow(window)) return 0;
      }
      return winPassToBase(base, window, message, wParam, lParam);
    }
    case WM_HSCROLL: case WM_VSCROLL: {
      HWND control = HWND(uint32_t(lParam));
      // A null lParam means the window's own scroll bar, which takes the ordinary path. A scroll
      // bar control gets its message back and handles the step itself, see winScrollbarProc.
      if (!control) break;
      if (IsWindow(control)) SendMessageA(control, message, wParam, lParam);
      return 0;
    }
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLOREDIT: case WM_CTLCOLORLISTBOX: case WM_CTLCOLORBTN: case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR: case WM_CTLCOLORSTATIC:
      return groupColour(base, window, message, wParam, lParam);
    case WIN_PRINTCLIENT: {
      HDC dc = HDC(wParam);
      // The device context belongs to the sender, so the changes made to it by the base procedure
      // are undone afterwards.
      int level = SaveDC(dc);
      LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
      RestoreDC(dc, level);
      return answer;
    }
    case WM_NOTIFY: {
      LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
      NMHDR* header = record<NMHDR>(lParam);
      OBJECT_T* sender = header && IsWindow(header->hwndFrom) ? ctlSilentObject(header->hwndFrom) : nullptr;
      // The answer of the sending control's object replaces that of the base procedure, which
      // stands only when the sender has no object.
      return sender ? objSend(sender, MSG_WIN_NOTIFY, int32_t(wParam), lParam) : answer;
    }
    case WM_NCHITTEST: {
      LRESULT answer = ctlHitTest(base, window, message, wParam, lParam);
      // A transparent answer would send the mouse to a window underneath. Turning it into HTCLIENT
      // lets the group's object receive the mouse.
      return answer == HIT_TRANSPARENT ? HTCLIENT : answer;
    }
    case WM_KEYDOWN: case WM_CHAR: case WM_SYSKEYDOWN: case WM_CONTEXTMENU:
      return winHandleInput(base, window, message, wParam, lParam);
    case WM_KEYUP: case WM_SYSKEYUP: return winPassToBase(base, window, message, wParam, lParam);
    case WM_NCDESTROY: return ctlFreeBinding(base, window, message, wParam, lParam);
  }
  if (ctlIsMouse(message)) {
    if (!o) return winPassToBase(base, window, message, wParam, lParam);
    // With an object bound, the mouse ends here and the base procedure does not see it.
    winMouseToObject(o, message, wParam, lParam, window);
    return 0;
  }
  return ctlSentinel(base, window, message, wParam, lParam);
}

// ---- Scroll bar ----

namespace {
LRESULT scrollTo(HWND window, UINT code, WPARAM wParam, OBJECT_T* o) {
  // Each question to the object runs its code, which may destroy it, so its life is checked
  // between the steps.
  int32_t id = o->id;
  int32_t value = objSend(o, MSG_SCROLL_VALUE, 0, 0);
  if (!winObjectAlive(o, id)) return 0;
  int32_t range = objSend(o, MSG_SCROLL_RANGE, 0, 0);
  if (!winObjectAlive(o, id)) return 0;
  // The range comes packed in one integer, the lower bound in the high word and the upper in the
  // low word, both signed: 0xFFF60064 means -10 to 100.
  int32_t low = int16_t(uint32_t(range) >> 16), high = int16_t(uint32_t(range) & 0xFFFF);
  int32_t target = value;
  switch (code) {
    case SB_LINEUP: case SB_LINEDOWN: {
      int32_t line = objSend(o, MSG_SCROLL_LINE, 0, 0);
      target = code == SB_LINEUP ? value - line : value + line;
      break;
    }
    case SB_PAGEUP: case SB_PAGEDOWN: {
      int32_t page = objSend(o, MSG_SCROLL_PAGE, 0, 0);
      target = code == SB_PAGEUP ? value - page : value + page;
      break;
    }
    // The thumb position is signed as well, so 0xFFFB is -5 and negative ranges work.
    case SB_THUMBPOSITION: target = int16_t(HIWORD(wParam)); break;
    case SB_TOP: target = low; break;
    case SB_BOTTOM: target = high; break;
  }
  // Covers the line and page questions above, which may also have ended the object.
  if (!winObjectAlive(o, id)) return 0;
  // Value 95 with a page of 10 in the range 0 to 100 aims at 105 and is held at 100.
  if (target < low) target = low;
  if (target > high) target = high;
  // The position is set even when it did not change, but the key message is sent only for a real
  // move. It carries the distance after limiting: from 95 to 100 it reports down by 5, not by the
  // page of 10.
  objSend(o, MSG_SCROLL_SET, target, 0);
  if (target != value && winObjectAlive(o, id))
    objSend(o, MSG_SCROLL_KEY, target > value ? WIN_KEY_SCROLL_DOWN : WIN_KEY_SCROLL_UP,
            target > value ? target - value : value - target);
  (void)window;
  return 0;
}
}  // namespace

LRESULT winScrollbarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winBaseProcs.scrollbar;
  LRESULT mapped;
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  switch (message) {
    case WM_HSCROLL: case WM_VSCROLL: {
      UINT code = LOWORD(wParam);
      OBJECT_T* o = ctlObject(window);
      // Codes 0 to 7 are steps except 5, the thumb being dragged. That one, the end-of-scroll code
      // 8 and messages without an object go to the general input handling.
      bool stepped = code <= SB_BOTTOM && code != SB_THUMBTRACK;
      if (!o || !stepped) return winHandleInput(base, window, message, wParam, lParam);
      return scrollTo(window, code, wParam, o);
    }
    case WM_PAINT: return ctlPaint(base, window, message, wParam, lParam);
    case WM_ERASEBKGND: return ctlErase(base, window, message, wParam, lParam);
  }
  if (ctlIsMouse(message)) {
    if (winIsFrozen(window)) return 1;
    OBJECT_T* o = ctlObject(window);
    if (!o) return winPassToBase(base, window, message, wParam, lParam);
    // The mouse is not reported to the object; the system's scroll bar follows it alone and turns
    // it into scroll codes.
    return winCallBaseProc(base, window, message, wParam, lParam, o);
  }
  return winHandleInput(base, window, message, wParam, lParam);
}

// ---- Text box and edit box ----

LRESULT winTextboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winClassBaseProc(WINCLS_TEXTBOX);
  LRESULT mapped;
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  bool frozen = winIsFrozen(window);
  OBJECT_T* o = ctlObject(window);
  switch (message) {
    case WM_CREATE: return ctlBind(base, window, message, wParam, lParam);
    case WM_MOVE: case WM_SIZE: return ctlMoveSize(base, window, message, wParam, lParam);
    case WM_SETFOCUS: case WM_KILLFOCUS: return ctlFocus(base, window, message, wParam, lParam);
    case WM_PAINT: return ctlPaint(base, window, message, wParam, lParam);
    case WM_NCDESTROY: return ctlFreeBinding(base, window, message, wParam, lParam);
    case WM_ERASEBKGND: {
      if (frozen) return 1;
      WINDOW_PART_T* part = guiWindowPart(o);
      if (!part) {
        // The base procedure erases here, yet the answer is still 1 and not its own.
        winPassToBase(base, window, message, wParam, lParam);
      } else if (part->exStyle & WS_EX_TRANSPARENT) {
        // A transparent box shows its parent's background where it lies.
        HWND parent = GetParent(window);
        OBJECT_T* under = parent ? ctlSilentObject(parent) : nullptr;
        if (!guiWindowPart(under)) return winPassToBase(base, window, message, wParam, lParam);
        POINT at{0, 0}, origin{};
        // The box's client origin is expressed in the parent's coordinates and the drawing origin
        // moved back by it. For a box at (20, 30), the parent's point (20, 30) then lands on the
        // box's (0, 0), so the background joins up with its surroundings.
        MapWindowPoints(window, parent, &at, 1);
        OffsetViewportOrgEx(HDC(wParam), -at.x, -at.y, &origin);
        guiPaintBackground(under, HDC(wParam), 0);
        // The shifted origin is put back, because later drawing in the same device context counts
        // from the box's own corner.
        SetViewportOrgEx(HDC(wParam), origin.x, origin.y, nullptr);
      } else {
        guiPaintBackground(o, HDC(wParam), 0);
      }
      return 1;
    }
    case WM_NCHITTEST:
      if (frozen || !guiObjectAcceptsInput(o)) return HTERROR;
      // The whole window counts as client area, and the base procedure is not asked.
      return HTCLIENT;
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP: case WM_CONTEXTMENU:
      return winHandleInput(base, window, message, wParam, lParam);
  }
  if (ctlIsMouse(message)) {
    // The id is read before the handlers run, since the object may be gone afterwards.
    int32_t id = o ? o->id : 0;
    winMouseToObject(o, message, wParam, lParam, window);
    if (o && !ctlLive(window, o, id)) return 0;
    return winPassToBase(base, window, message, wParam, lParam);
  }
  return ctlSentinel(base, window, message, wParam, lParam);
}

namespace {
// The edit box's caret as the object keeps it: 1-based line and column.
void updateCaret(HWND window, OBJECT_T* o, int32_t id) {
  // Callers run this after input handling that may have destroyed the window or the object, so
  // they pass the id they read beforehand.
  if (!ctlLive(window, o, id)) return;
  GUI_CONTROL_FIELDS_T* f = guiControlFields(o);
  if (!f) return;
  DWORD start = 0, end = 0;
  // The positions are fetched through pointers because the packed answer of EM_GETSEL has just 16
  // bits for each. The end of the selection is taken as the caret.
  SendMessageA(window, EM_GETSEL, WPARAM(uintptr_t(&start)), LPARAM(uintptr_t(&end)));
  int32_t line = int32_t(SendMessageA(window, EM_LINEFROMCHAR, WPARAM(end), 0));
  int32_t lineStart = int32_t(SendMessageA(window, EM_LINEINDEX, WPARAM(line), 0));
  f->caret.line = line + 1;
  f->caret.column = int32_t(end) - lineStart + 1;
}
}  // namespace

LRESULT winEditboxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winBaseProcs.editbox;
  LRESULT mapped;
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  OBJECT_T* o = ctlObject(window);
  switch (message) {
    case WM_CREATE: return ctlBind(base, window, message, wParam, lParam);
    case WM_SETFOCUS: case WM_KILLFOCUS: return ctlFocus(base, window, message, wParam, lParam);
    case WM_PAINT: return ctlPaint(base, window, message, wParam, lParam);
    case WM_ERASEBKGND: return ctlErase(base, window, message, wParam, lParam);
    case WM_NCDESTROY: return ctlFreeBinding(base, window, message, wParam, lParam);
    case WM_NCHITTEST: return ctlHitTest(base, window, message, wParam, lParam);
    case WM_KEYDOWN: case WM_CHAR: case WM_SYSKEYDOWN: {
      if (winIsFrozen(window)) return 0;
      int32_t id = o ? o->id : 0;
      // The caret is read after the key has been handled, so the stored position includes the move
      // or the typed character.
      LRESULT answer = winHandleInput(base, window, message, wParam, lParam);
      if (o) updateCaret(window, o, id);
      return answer;
    }
    case WM_MOVE: case WM_SIZE: case WM_CONTEXTMENU: case WM_KEYUP: case WM_SYSKEYUP:
      return winHandleInput(base, window, message, wParam, lParam);
  }
  if (ctlIsMouse(message)) {
    int32_t id = o ? o->id : 0;
    LRESULT answer = ctlMouse(base, window, message, wParam, lParam, o);
    // Pressing the button places the caret, and the base procedure has done so by now. Other mouse
    // messages leave the stored position as it was.
    if (o && message == WM_LBUTTONDOWN) updateCaret(window, o, id);
    return answer;
  }
  return ctlSentinel(base, window, message, wParam, lParam);
}
