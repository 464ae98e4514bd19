// Window procedures of the prompt and spin buttons and the console class,
// and the entry points of the classes whose handling lives with their
// class handlers (grids, the tab control and tool bar, COM windows, the
// tracking rectangle), which hand every message on to their base. The
// controls' procedures are in winctlprocs.cpp, those of the runtime's own
// classes in winclassprocs.cpp.
#include "runtime/gui/winprocs.h"

#include "runtime/gui/guistubs.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/wininput.h"

namespace {
// Hit-test answer of a button whose parent is frozen: the click is dropped.
enum : LRESULT { HIT_FROZEN = -2 };

struct WIN_PROMPT_PROCS_T {
  WNDPROC prompt, spin;   // "button" and "msctls_updown32"
};
WIN_PROMPT_PROCS_T promptProcs;
}  // namespace

LRESULT winPassToBase(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return base ? CallWindowProcA(base, window, message, wParam, lParam) : DefWindowProcA(window, message, wParam, lParam);
}

bool winIsFrozen(HWND window) {
  if (!window || !IsWindow(window)) return false;
  int32_t extra = int32_t(GetClassLongA(window, GCL_CBWNDEXTRA));
  if (extra < WIN_WINDOW_EXTRA) return false;
  if (GetWindowLongA(window, extra - WIN_SIGNATURE_FROM_END) != WIN_SIGNATURE) return false;
  const int32_t* binding =
      reinterpret_cast<const int32_t*>(uintptr_t(uint32_t(GetWindowLongA(window, extra - WIN_BINDING_FROM_END))));
  return binding && binding[WIN_BINDING_SNAPSHOT] != 0;
}

void winSetPromptBaseProcs(WNDPROC prompt, WNDPROC spin) { promptProcs = {prompt, spin}; }

LRESULT winPromptButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND parent = GetParent(window);
  switch (message) {
    case WM_KILLFOCUS: {
      LRESULT r = winPassToBase(promptProcs.prompt, window, message, wParam, lParam);
      if (parent && HWND(wParam) != parent) SendMessageA(parent, WM_KILLFOCUS, wParam, lParam);
      return r;
    }
    case WM_NCHITTEST:
      if (winIsFrozen(parent)) return HIT_FROZEN;
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      if (winIsFrozen(parent)) return 0;
      if (parent) SendMessageA(parent, WIN_MSG_PROMPT_CLICK, wParam, lParam);
      return winPassToBase(promptProcs.prompt, window, message, wParam, lParam);
  }
  return winPassToBase(promptProcs.prompt, window, message, wParam, lParam);
}

LRESULT winSpinButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND parent = GetParent(window);
  switch (message) {
    case WM_NCHITTEST:
      if (winIsFrozen(parent)) return HIT_FROZEN;
      return DefWindowProcA(window, message, wParam, lParam);
    case WM_LBUTTONDOWN:
      if (parent) SendMessageA(parent, WIN_MSG_PROMPT_CLICK, wParam, lParam);
      break;
  }
  return winPassToBase(promptProcs.spin, window, message, wParam, lParam);
}

LRESULT guiReturnZero(HWND, UINT, WPARAM, LPARAM) { return 0; }

namespace {
// Passes the message on; a window's binding record goes with its WM_NCDESTROY.
LRESULT passOn(WNDPROC base, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT r = winPassToBase(base, window, message, wParam, lParam);
  if (message == WM_NCDESTROY) winFreeBinding(window);
  return r;
}
}  // namespace

#define WIN_OWN_CLASS_PROC(f) \
  LRESULT f(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { \
    return passOn(nullptr, window, message, wParam, lParam); \
  }
WIN_OWN_CLASS_PROC(winFormListProc)
WIN_OWN_CLASS_PROC(comDesignCtrlProc)
WIN_OWN_CLASS_PROC(comDocumentObjectProc)
#undef WIN_OWN_CLASS_PROC

// Derived classes whose base procedure is one of the process-wide words.
#define WIN_WORD_BASE_PROC(f, word) \
  LRESULT f(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { \
    return passOn(winBaseProcs.word, window, message, wParam, lParam); \
  }
#undef WIN_WORD_BASE_PROC

// Derived classes whose base procedure stays in their table record.
#define WIN_RECORD_BASE_PROC(f, index) \
  LRESULT f(HWND window, UINT message, WPARAM wParam, LPARAM lParam) { \
    return passOn(winClassBaseProc(index), window, message, wParam, lParam); \
  }
WIN_RECORD_BASE_PROC(winListEditProc, WINCLS_LISTEDIT)
WIN_RECORD_BASE_PROC(winFormListHeaderProc, WINCLS_FORMLISTHEADER)
WIN_RECORD_BASE_PROC(winComboGridProc, WINCLS_COMBOGRID)
#undef WIN_RECORD_BASE_PROC
