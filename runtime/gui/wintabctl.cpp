// "MXSysTabControl32": the runtime's tab control over the Windows one. Its
// tool tips ask the tab window for their text, which answers with the shown
// tip text of the tab's item.
#include <cstring>

#include "platform/codepage/codepage.h"
#include "platform/comctl/commctrl.h"
#include "runtime/gui/classes/tabscroll.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/winctlstd.h"
#include "runtime/gui/wininput.h"
#include "runtime/gui/winprocs.h"

namespace {
// MSG_FOCUS_STATE goes to the tab's object with 1 when its window gains the focus and 0 when it
// loses it.
enum : int32_t { WIDE_TIP_MAX = 80, MSG_FOCUS_STATE = 654 };

// The answer travels in the request record itself, so the return value is 0 either way. Codes
// other than the two text requests leave the record untouched.
LRESULT tipRequest(HWND window, LPARAM lParam) {
  NMHDR* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) return 0;
  OBJECT_T* o = ctlSilentObject(window);
  if (hdr->code == TTN_NEEDTEXTA) {
    auto* record = reinterpret_cast<NMTTDISPINFOA*>(hdr);
    // Only a pointer is handed over here, so the tip text has to stay valid after this call
    // returns. The wide branch copies into the record instead.
    record->lpszText = const_cast<char*>(guiTabTipText(o, int32_t(hdr->idFrom)));
  } else if (hdr->code == TTN_NEEDTEXTW) {
    auto* record = reinterpret_cast<NMTTDISPINFOW*>(hdr);
    // The record's own buffer holds 80 characters with the closing zero.
    char cut[WIDE_TIP_MAX] = {};
    // At most 79 bytes are copied into a zeroed array, so the text stays terminated: a tip of 100
    // bytes keeps its first 79.
    std::strncpy(cut, guiTabTipText(o, int32_t(hdr->idFrom)), WIDE_TIP_MAX - 1);
    uint16_t* out = record->szText;
    int n = MultiByteToWideChar(CP_ACP, 0, cut, -1, reinterpret_cast<LPWSTR>(out), WIDE_TIP_MAX);
    // A failed conversion gives an empty tip rather than whatever the buffer held before.
    if (n <= 0) out[0] = 0;
    out[WIDE_TIP_MAX - 1] = 0;
    record->lpszText = out;
  }
  return 0;
}
}  // namespace

LRESULT winTabControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winBaseProcs.tabControl;
  LRESULT mapped;
  // A message the map takes ends here with the map's answer; none of the cases below sees it.
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  switch (message) {
    case WM_CREATE: return ctlBind(base, window, message, wParam, lParam);
    case WM_MOVE: case WM_SIZE: case WM_CONTEXTMENU:
    case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
      return winHandleInput(base, window, message, wParam, lParam);
    case WM_SETFOCUS: case WM_KILLFOCUS: {
      LRESULT answer = winPassToBase(base, window, message, wParam, lParam);
      // The object is looked up after the base procedure has run, since that call may already have
      // undone the binding.
      if (OBJECT_T* o = ctlObject(window)) objSend(o, MSG_FOCUS_STATE, message == WM_SETFOCUS ? 1 : 0, 0);
      return answer;
    }
    case WM_PAINT: return ctlPaint(base, window, message, wParam, lParam);
    case WM_ERASEBKGND: return ctlErase(base, window, message, wParam, lParam);
    case WM_NOTIFY: return tipRequest(window, lParam);
    case WM_NCHITTEST: {
      LRESULT answer = ctlHitTest(base, window, message, wParam, lParam);
      // HTTRANSPARENT would make Windows offer the mouse to a window beneath. As HTCLIENT the
      // mouse messages stay with this window.
      return answer == HTTRANSPARENT ? HTCLIENT : answer;
    }
    case WM_NCDESTROY: return ctlFreeBinding(base, window, message, wParam, lParam);
  }
  if (ctlIsMouse(message)) {
    OBJECT_T* o = ctlObject(window);
    if (!o) return winPassToBase(base, window, message, wParam, lParam);
    // The object's handler may delete the object or the window. The id taken beforehand lets
    // ctlLive check both before the base procedure is called.
    int32_t id = o->id;
    winMouseToObject(o, message, WPARAM(LOWORD(wParam)), lParam, window);
    if (!ctlLive(window, o, id)) return 0;
    return winCallBaseProc(base, window, message, wParam, lParam, o);
  }
  return ctlSentinel(base, window, message, wParam, lParam);
}
