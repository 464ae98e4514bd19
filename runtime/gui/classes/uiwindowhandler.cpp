// The UI window class: showing and hiding, the display state, help
// requests, the mouse (position, pointer, capture) and key presses.
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/wininput.h"
#include "runtime/integration/com/comsite.h"

namespace {
enum : int32_t {
  K_DISPLAY = 4, K_SHOW = 29, K_IS_SHOWN = 30, K_HELP_ON_HELP = 47, K_DISPLAYED = 112,
  K_POINTER_IN_CLIENT = 265, K_MOVE_POINTER = 266, K_CREATE_WINDOW = 220, K_HELP_KEY = 605,
  K_HELP_CONTEXT = 642, K_CAPTURE = 643, K_CAPTURE_HOLDER = 644, K_RELEASE_CAPTURE = 645,
  K_SET_HANDLED = 755, K_GET_HANDLED = 756, K_PRESS_KEY = 908, K_PRESS_RUNTIME_KEY = 909,
  K_KEY_STATE_WORD = 1003, K_KEY_MODIFIERS = 1004,
  HELP_CONTEXT = 1, HELP_HELPONHELP = 4, HELP_PARTIALKEY = 0x105,
};
enum : uint32_t { OBJF_DISPLAYED = 1u << 10 };

// Answers 0 for a null record, an empty handle and a handle whose window is already gone, so
// callers have one value to test.
HWND liveWindow(const WINDOW_PART_T* p) { return p && p->window && IsWindow(p->window) ? p->window : 0; }
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }

// Takes two steps: the object is asked for the main window's id, then the object with that id for
// its handle. A missing link gives 0, and WinHelpA then runs without an owner.
HWND helpOwner(OBJECT_T* o) {
  int32_t id = objSend(o, MSG_MAIN_WINDOW_ID, 0, 0);
  OBJECT_T* owner = id ? objFromId(id) : nullptr;
  return owner ? HWND(uint32_t(objSend(owner, MSG_WINDOW_OF, 0, 0))) : 0;
}

int32_t help(OBJECT_T* o, const char* file, UINT command, DWORD data) {
  return WinHelpA(helpOwner(o), file, command, data) ? 1 : 0;
}

void show(OBJECT_T* o, bool on) {
  WINDOW_PART_T* p = guiWindowPart(o);
  // The style word is changed with or without a window, because K_IS_SHOWN answers from this word
  // and not from the window.
  if (on) p->style |= WS_VISIBLE;
  else p->style &= ~WS_VISIBLE;
  // A minimised window stays minimised when shown, and neither show command activates the window.
  if (HWND w = liveWindow(p)) ShowWindow(w, !on ? SW_HIDE : IsIconic(w) ? SW_SHOWMINNOACTIVE : SW_SHOWNA);
  if (on) objSend(o, MSG_REPAINT_OBJECT, 0, 0);
}

void pressKey(OBJECT_T* o, int32_t vk, int32_t modifiers) {
  // The bits 1, 2 and 4 travel as three separate arguments: modifiers 5 passes 1, 0 and 4.
  if (HWND w = liveWindow(guiWindowPart(o))) winSendKey(w, vk, modifiers & 1, modifiers & 2, modifiers & 4);
}
}  // namespace

int32_t MXUIWINDOWHANDLER(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (!o) return MXWINDOWHANDLER(o, m, a1, a2);
  WINDOW_PART_T* p = guiWindowPart(o);
  switch (m) {
    case K_DISPLAY: {
      // A nonzero answer from this handler ends the message before a window is made or destroyed.
      if (int32_t answer = CUIOBJECT_HANDLER(o, m, a1, a2)) return answer;
      objSend(o, a1 ? K_CREATE_WINDOW : MSG_DESTROY_WINDOW, a1 ? 1 : 0, 0);
      return 0;
    }
    case K_SHOW: show(o, a1 != 0); return 0;
    case K_IS_SHOWN: return (p->style & WS_VISIBLE) ? 1 : 0;
    case K_HELP_ON_HELP: return help(o, nullptr, HELP_HELPONHELP, 0);
    case K_HELP_KEY:
      // WinHelp takes the keyword as an address in its data word. A null or empty keyword opens
      // the help on help instead.
      if (a2 && *textAt(a2)) return help(o, a1 ? textAt(a1) : nullptr, HELP_PARTIALKEY, DWORD(uint32_t(a2)));
      return help(o, a1 ? textAt(a1) : nullptr, HELP_HELPONHELP, 0);
    case K_HELP_CONTEXT: return help(o, a1 ? textAt(a1) : nullptr, HELP_CONTEXT, DWORD(uint32_t(a2)));
    case 55: case 912: case 913: p->flags &= ~WINF_HANDLED; return 0;
    case K_DISPLAYED:
      // The flag is set before the create message goes out, so code run by the creation already
      // sees it. Clearing it leaves an existing window alone.
      if (a1) o->flags |= OBJF_DISPLAYED;
      else o->flags &= ~OBJF_DISPLAYED;
      if (a1) objSend(o, K_CREATE_WINDOW, 2, 0);
      return 0;
    case 206: return -1;
    case K_POINTER_IN_CLIENT: {
      POINT pt{};
      GetCursorPos(&pt);
      // Without a live window the answer stays in screen coordinates.
      if (HWND w = liveWindow(p)) ScreenToClient(w, &pt);
      return guiPack(pt.y, pt.x);
    }
    case K_MOVE_POINTER: SetCursorPos(a1, a2); return 0;
    case 270: case 648: return 0;
    // Without a focus node bit 0 is always set, so a base answer of 0 becomes 1.
    case 282: case 284: return MXOBJECTHANDLER(o, m, a1, a2) | (o->focusNode ? 0 : 1);
    case K_CAPTURE:
      if (HWND w = liveWindow(p)) winSetMouseCapture(w);
      return 0;
    case K_CAPTURE_HOLDER: return winCaptureObjectId();
    case K_RELEASE_CAPTURE: winReleaseMouseCapture(); return 0;
    case K_SET_HANDLED:
      // Only bit 0 counts: -1 sets the flag, while 2 clears it.
      if (a1 & 1) p->flags |= WINF_HANDLED;
      else p->flags &= ~WINF_HANDLED;
      return 0;
    case K_GET_HANDLED: return (p->flags & WINF_HANDLED) ? -1 : 0;
    case K_PRESS_KEY: pressKey(o, a1, a2); return 0;
    case K_PRESS_RUNTIME_KEY: pressKey(o, winRuntimeKeyToVk(a1), a2); return 0;
    case K_KEY_STATE_WORD: return p ? p->lastKey : 0;
    // The OLE container and in-place frame objects the sites of hosted
    // controls ask their parent for.
    case SITE_MSG_CONTAINER: return int32_t(uint32_t(reinterpret_cast<uintptr_t>(comCreateContainerObject(o))));
    case SITE_MSG_FRAME: return int32_t(uint32_t(reinterpret_cast<uintptr_t>(comCreateFrameObject(o))));
    case K_KEY_MODIFIERS:
      // The held keys add up: shift with control gives 1024 + 2048 = 3072.
      return ((p->flags & WINF_SHIFT) ? 1024 : 0) + ((p->flags & WINF_CTRL) ? 2048 : 0) +
             ((p->flags & WINF_ALT) ? 512 : 0);
  }
  return MXWINDOWHANDLER(o, m, a1, a2);
}
