// Input routing shared by the runtime's window procedures: mouse messages
// to object messages, the handled mark and the base procedure, the message
// maps of custom classes, the mouse capture and the controls' input handling.
#include "runtime/gui/wininput.h"

#include "argstack.h"
#include "envservices.h"
#include "focus.h"
#include "mxerror.h"
#include "mxheap.h"
#include "runtime/gui/guistubs.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/winprocs.h"
#include "value.h"
#include "vmstate.h"

// Turns mouse, key, focus, size and custom-class messages of the runtime's windows into object
// messages, then decides whether the window's base procedure still sees them. The handled bit in
// the window part carries that decision: it is preset before a send, program code may change it
// during the send, and the code after the send reads it. Because a send can destroy the window or
// its object, ids are saved beforehand and checked through winObjectAlive or IsWindow afterwards.
// Custom classes add message pairs with winMapMessage, which winDefaultHandling looks up at the
// current modal level.
WIN_MOUSE_STATE_T winMouse;

namespace {
enum : int32_t { MAP_STEP = 4, MK_LEFT = 1 };

bool isDesktop(OBJECT_T* o) {
  return objTable.records && objTable.highest >= OBJ_ID_DESKTOP && o == objTable.records[OBJ_ID_DESKTOP];
}

void setHandled(OBJECT_T* o, bool on) {
  if (WINDOW_PART_T* part = guiWindowPart(o)) {
    if (on) part->flags |= WINF_HANDLED;
    else part->flags &= ~WINF_HANDLED;
  }
}

// Looks the object up from the window again, so after a send the mark is read from whatever object
// is bound now and not through a pointer kept from before.
bool handled(HWND window) {
  OBJECT_T* o = winObjectFromWindow(window);
  WINDOW_PART_T* part = guiWindowPart(o);
  return part && (part->flags & WINF_HANDLED);
}

void pushInteger(int32_t v) {
  valReg.type = TYPE_INTEGER;
  valReg.integer = v;
  valPushRegister();
}

void windowRect(HWND window, RECT* r, bool toParent) {
  GetWindowRect(window, r);
  HWND parent = GetParent(window);
  // GetParent answers the owner for a popup, so only real children are converted; other windows
  // keep screen coordinates. A RECT is two POINTs in a row, hence the count of 2. A child at
  // screen (110, 220) in a parent whose client area starts at (100, 200) gives left 10, top 20.
  if (toParent && parent && (GetWindowLongA(window, GWL_STYLE) & WS_CHILD))
    MapWindowPoints(0, parent, reinterpret_cast<POINT*>(r), 2);
}

int32_t focusFlag(UINT message) { return message == WM_SETFOCUS ? 1 : 0; }
}  // namespace

// Only compares the pointer and never reads through it, so a stale pointer may be passed. The id
// must therefore be read from the object before the send that might destroy it.
bool winObjectAlive(OBJECT_T* o, int32_t id) {
  int32_t silent = guiSetSilentLookup(1);
  OBJECT_T* now = objFromId(id);
  guiSetSilentLookup(silent);
  return o && now == o;
}

// Registered once, on the first call. The number is known only at run time, so it cannot be a case
// label, and callers compare it outside their switch.
UINT winDataChangeMessage() {
  static UINT message = RegisterWindowMessageA("MXM_DATA_CHANGE_SENTINEL");
  return message;
}

bool winFormatTest() {
  return sysint.words && sysint.count > uint32_t(WIN_FORMAT_SYSINT) && sysint.words[WIN_FORMAT_SYSINT] >= WIN_FORMAT_LEVEL;
}

int32_t winMouseMessage(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE: return MSG_POINTER_MOVE;
    case WM_LBUTTONDOWN: return MSG_LBUTTON_DOWN;
    case WM_LBUTTONUP: return MSG_LBUTTON_UP;
    case WM_LBUTTONDBLCLK: return MSG_LBUTTON_DBLCLK;
    case WM_RBUTTONDOWN: return MSG_RBUTTON_DOWN;
    case WM_RBUTTONUP: return MSG_RBUTTON_UP;
    case WM_RBUTTONDBLCLK: return MSG_RBUTTON_DBLCLK;
    case WM_MBUTTONDOWN: return MSG_MBUTTON_DOWN;
    case WM_MBUTTONUP: return MSG_MBUTTON_UP;
    case WM_MBUTTONDBLCLK: return MSG_MBUTTON_DBLCLK;
    case WM_NCMOUSEMOVE: return MSG_NC_MOVE;
    case WM_NCLBUTTONDOWN: return MSG_NC_LBUTTON_DOWN;
    case WM_NCLBUTTONUP: return MSG_NC_LBUTTON_UP;
    case WM_NCLBUTTONDBLCLK: return MSG_NC_LBUTTON_DBLCLK;
    case WM_NCRBUTTONDOWN: return MSG_NC_RBUTTON_DOWN;
    case WM_NCRBUTTONUP: return MSG_NC_RBUTTON_UP;
    case WM_NCRBUTTONDBLCLK: return MSG_NC_RBUTTON_DBLCLK;
    case WM_NCMBUTTONDOWN: return MSG_NC_MBUTTON_DOWN;
    case WM_NCMBUTTONUP: return MSG_NC_MBUTTON_UP;
    case WM_NCMBUTTONDBLCLK: return MSG_NC_MBUTTON_DBLCLK;
  }
  return 0;
}

void winMouseToObject(OBJECT_T* object, UINT message, WPARAM wParam, LPARAM, HWND window) {
  // Recorded before any filtering, so the last target can also be a null object, the desktop or a
  // move that is then dropped.
  winMouse.lastWindow = window;
  winMouse.lastObject = object;
  if (!object || isDesktop(object) || (objTable.records && object == objTable.records[0])) return;
  int32_t mapped = winMouseMessage(message);
  if (!mapped) return;
  // Moves count only while the left button is down. During a drag capture they go only to the
  // object that took the last left press, even when the pointer is over another one.
  if (message == WM_MOUSEMOVE) {
    if (!(wParam & MK_LEFT)) return;
    if (winGetDragCapture() && object->id != winMouse.lastLeftId) return;
  }
  if (message == WM_NCMOUSEMOVE && !(wParam & 1)) return;
  if (message == WM_LBUTTONDOWN) winMouse.lastLeftId = object->id;
  if (message == WM_RBUTTONDOWN) winMouse.lastRightId = object->id;
  if (message == WM_MBUTTONDOWN) winMouse.lastMiddleId = object->id;
  setHandled(object, true);
  int32_t id = object->id;
  // The handler answers the first word of the position and writes the other through this address;
  // it stays 0 when nothing is written.
  int32_t second = 0;
  int32_t first = objSend(object, MSG_POINTER_POSITION, int32_t(uintptr_t(&second)), 0);
  // The position message may have run program code that destroyed the object.
  if (!winObjectAlive(object, id)) return;
  // The button message starts with the mark clear: the base procedure runs
  // unless the object's handler takes the message by setting it.
  setHandled(object, false);
  objSend(object, mapped, first, second);
}

LRESULT winCallBaseProc(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam, OBJECT_T* object) {
  if (!IsWindow(window)) return 0;
  WINDOW_PART_T* part = guiWindowPart(object);
  LRESULT answer = 0;
  if (part && part->window && !(part->flags & WINF_HANDLED))
    answer = winPassToBase(base, window, message, wParam, lParam);
  // Tested again because the base procedure may have destroyed the window. The mark is cleared
  // even when the base was skipped, otherwise it would also hold back the next message. The lookup
  // goes through the window since the object passed in may be the parent's.
  if (IsWindow(window)) setHandled(winObjectFromWindow(window), false);
  return answer;
}

int32_t guiObjectAcceptsInput(OBJECT_T* object) {
  if (!object) return 1;
  OBJECT_T* scope = modalTop();
  if (!scope || (objTable.records && scope == objTable.records[0])) return 1;
  // The walk starts at the object itself, so the modal object accepts input as well as everything
  // below it.
  for (OBJECT_T* o = object; o; o = o->parent)
    if (o == scope) return 1;
  return 0;
}

// Appends without looking for an earlier entry. The search takes the first match, so mapping the
// same message twice at one level leaves the first mapping in force.
void winMapMessage(int32_t classIndex, int32_t windowsMessage, int32_t objectMessage) {
  WIN_CUSTOM_CLASS_T* c = classIndex > 0 ? winCustomClass(classIndex) : nullptr;
  if (!c) {
    error(ERR_NO_CUSTOM_CLASS);
    return;
  }
  // The three arrays run in parallel and grow together, for example from 4 to 8 entries of 4
  // bytes, 32 bytes each. Each new pointer is stored at once because the block may have moved, but
  // the capacity rises only after all three succeeded, so a partial failure is simply retried by
  // the next call.
  if (c->mapCount == c->mapCapacity) {
    size_t room = size_t(c->mapCapacity + MAP_STEP) * sizeof(int32_t);
    void* w = mx_resize(c->windowsMessages, room);
    if (w) c->windowsMessages = static_cast<int32_t*>(w);
    void* o = w ? mx_resize(c->objectMessages, room) : nullptr;
    if (o) c->objectMessages = static_cast<int32_t*>(o);
    void* l = o ? mx_resize(c->modalLevels, room) : nullptr;
    if (l) c->modalLevels = static_cast<int32_t*>(l);
    if (!l) return;   // out of memory: the map stays as it was
    c->mapCapacity += MAP_STEP;
  }
  c->windowsMessages[c->mapCount] = windowsMessage;
  c->objectMessages[c->mapCount] = objectMessage;
  c->modalLevels[c->mapCount] = winModalLevel();
  ++c->mapCount;
}

int32_t winFindMappedMessage(int32_t classIndex, int32_t windowsMessage) {
  WIN_CUSTOM_CLASS_T* c = classIndex > 0 ? winCustomClass(classIndex) : nullptr;
  if (!c || !c->mapCount) return 0;
  int32_t level = winModalLevel();
  // An entry made at another modal level is passed over, so a mapping rests while the level
  // differs and applies again when the level returns.
  for (int32_t i = 0; i < c->mapCount; ++i)
    if (c->windowsMessages[i] == windowsMessage && c->modalLevels[i] == level) return c->objectMessages[i];
  return 0;
}

void winSetMouseCapture(HWND window) { SetCapture(window); }

void winReleaseMouseCapture() {
  if (GetCapture()) ReleaseCapture();
}

int32_t winCaptureObjectId() {
  HWND window = GetCapture();
  if (!window || HINSTANCE(GetWindowLongA(window, GWL_HINSTANCE)) != winClassInstance()) return 0;
  int32_t silent = guiSetSilentLookup(1);
  OBJECT_T* o = winObjectFromWindow(window);
  guiSetSilentLookup(silent);
  return o ? o->id : 0;
}

namespace {
// The mapped message whose saved base procedure is running: a custom class
// derived from a top-level class reaches this handling again through that
// procedure, and then the message goes straight to the base.
struct WIN_MAPPED_PASS_T {
  HWND window;
  UINT message;
};
WIN_MAPPED_PASS_T mappedPass;
}  // namespace

LRESULT winDefaultHandling(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Ends the recursion: when the saved base procedure leads back here with the same window and
  // message, the object has already been asked. The window test keeps the idle, all-zero record
  // from matching a null window.
  if (mappedPass.window == window && mappedPass.message == message && window)
    return winPassToBase(base, window, message, wParam, lParam);
  OBJECT_T* o = winIsFrozen(window) ? nullptr : winObjectFromWindow(window);
  WINDOW_PART_T* part = guiWindowPart(o);
  if (!part) return winPassToBase(base, window, message, wParam, lParam);
  if (message == winDataChangeMessage()) {
    objSend(o, MSG_DATA_CHANGE, int32_t(wParam), lParam);
    if (!IsWindow(window)) return 0;
  }
  int32_t mapped = (part->flags & WINF_CUSTOM_CLASS) ? winFindMappedMessage(part->customClass, int32_t(message)) : 0;
  if (!mapped) return winPassToBase(base, window, message, wParam, lParam);
  int32_t id = o->id;
  // The frame holds lParam and then wParam on top, besides the two arguments of the send. It is
  // popped before any of the returns below, so the stack stays balanced even when the handler
  // destroyed the window.
  vmPushFrame(0);
  pushInteger(lParam);
  pushInteger(int32_t(wParam));
  // Starts clear, so the handler takes the message by setting the mark. If it does not, its answer
  // is dropped and the base procedure's answer is returned.
  part->flags &= ~WINF_HANDLED;
  int32_t answer = objSend(o, mapped, int32_t(wParam), lParam);
  vmPopFrame();
  if (!IsWindow(window) || !winObjectAlive(o, id)) return answer;
  if (part->flags & WINF_HANDLED) {
    part->flags &= ~WINF_HANDLED;
    return answer;
  }
  // Saved and put back instead of zeroed, because the base procedure may cause another mapped
  // message to pass through here before this one is finished.
  WIN_MAPPED_PASS_T saved = mappedPass;
  mappedPass = {window, message};
  LRESULT passed = winCallBaseProc(winGetSavedBaseProc(window), window, message, wParam, lParam, o);
  mappedPass = saved;
  return passed;
}

LRESULT winHandleInput(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  bool frozen = winIsFrozen(window);
  OBJECT_T* o = frozen ? nullptr : winObjectFromWindow(window);
  WINDOW_PART_T* part = guiWindowPart(o);
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(uintptr_t(uint32_t(lParam)));
      if (cs && cs->lpCreateParams) {
        // The object pointer arrives as the creation parameter and is bound before the base
        // procedure runs. It is then nulled so that no later procedure in the chain takes it for
        // its own. The answer is 0 whatever the base says, which lets the creation go on.
        winBindObject(static_cast<OBJECT_T*>(cs->lpCreateParams), window, 0);
        cs->lpCreateParams = nullptr;
      }
      winPassToBase(base, window, message, wParam, lParam);
      return 0;
    }
    case WM_MOVE: case WM_SIZE: {
      // The two flags let a size or move go through without a report to the object. The reported
      // size comes from the window rectangle and so includes the borders, unlike the client size
      // in lParam of WM_SIZE.
      if (part && !(part->flags & (message == WM_SIZE ? WINF_NO_SIZE_REPORT : WINF_NO_MOVE_REPORT))) {
        RECT r{};
        windowRect(window, &r, message == WM_MOVE);
        if (message == WM_SIZE) objSend(o, MSG_WIN_SIZED, r.bottom - r.top, r.right - r.left);
        else objSend(o, MSG_WIN_MOVED, r.top, r.left);
        if (!IsWindow(window)) return 0;
      }
      return winPassToBase(base, window, message, wParam, lParam);
    }
    case WM_SETFOCUS: case WM_KILLFOCUS: {
      // The base goes first, so the control has finished its own focus change before program code
      // runs.
      LRESULT r = winPassToBase(base, window, message, wParam, lParam);
      if (o) {
        int32_t id = o->id;
        objSend(o, MSG_WIN_FOCUS, focusFlag(message), 0);
        if (winObjectAlive(o, id)) objSend(o, MSG_WIN_FOCUS_STATE, focusFlag(message), 0);
      }
      return r;
    }
    case WM_CONTEXTMENU:
      if (frozen) return 0;
      if (!part) {
        winPassToBase(base, window, message, wParam, lParam);
        return 0;
      }
      // Preset to handled: the base procedure gets the message only when the object's handler
      // clears the mark, the reverse of the button messages.
      part->flags |= WINF_HANDLED;
      objSend(o, MSG_CONTEXT_MENU, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (IsWindow(window) && !handled(window)) winPassToBase(base, window, message, wParam, lParam);
      return 0;
    case WM_NCDESTROY: {
      // This is the last message a window receives, so the binding is freed here, and only after
      // the base has run.
      LRESULT r = winPassToBase(base, window, message, wParam, lParam);
      winFreeBinding(window);
      return r;
    }
    case WM_NCHITTEST:
      if (frozen || !guiObjectAcceptsInput(o)) return HTERROR;
      return winPassToBase(base, window, message, wParam, lParam);
    case WM_NCLBUTTONDOWN: case WM_NCLBUTTONUP: case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN: case WM_NCRBUTTONUP: case WM_NCRBUTTONDBLCLK:
    case WM_NCMBUTTONDOWN: case WM_NCMBUTTONUP: case WM_NCMBUTTONDBLCLK:
      return winCallBaseProc(base, window, message, wParam, lParam, o);
    case WM_KEYDOWN: case WM_SYSKEYDOWN: case WM_KEYUP: case WM_SYSKEYUP: {
      if (!part) return 0;
      // Keys also start as handled, and the mark is deliberately not cleared on the way out: a key
      // the handler kept leaves it set for the WM_CHAR that follows.
      part->flags |= WINF_HANDLED;
      bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
      bool system = message == WM_SYSKEYDOWN || message == WM_SYSKEYUP;
      int32_t bound;
      if (up) {
        objSend(o, message == WM_KEYUP ? MSG_KEY_UP : MSG_SYSKEY_UP, int32_t(wParam), lParam);
        bound = focusState.boundKey;
      } else {
        bound = winDispatchKey(o, int32_t(wParam), system);
      }
      if (!IsWindow(window)) return 0;
      // A system key with a binding stops here whatever the mark says, so the base does not act on
      // it as well.
      if (system && bound) return 0;
      // Object and part are fetched anew, since the key's handler may have replaced or destroyed
      // them while the window lived on.
      o = winObjectFromWindow(window);
      part = guiWindowPart(o);
      if (!part || !part->window || (part->flags & WINF_HANDLED)) return 0;
      winPassToBase(base, window, message, wParam, lParam);
      return 0;
    }
    case WM_CHAR:
      if (!part) return 0;
      // A set mark swallows one character and is used up by it; with the mark clear the character
      // reaches the base.
      if (!(part->flags & WINF_HANDLED)) return winPassToBase(base, window, message, wParam, lParam);
      part->flags &= ~WINF_HANDLED;
      return 0;
    case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK: case WM_RBUTTONDOWN:
    case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK: {
      int32_t id = o ? o->id : 0;
      winMouseToObject(o, message, wParam, lParam, window);
      if (o && !winObjectAlive(o, id)) return 0;
      winCallBaseProc(base, window, message, wParam, lParam, o);
      return 0;
    }
  }
  if (part && message == winDataChangeMessage()) {
    objSend(o, MSG_DATA_CHANGE, int32_t(wParam), lParam);
    if (!IsWindow(window)) return 0;
  }
  return winPassToBase(base, window, message, wParam, lParam);
}
