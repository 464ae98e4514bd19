// "MXToolBarWindow32": the runtime's tool bar over the Windows tool bar.
// Notices from the bar and its tool tips go to the bar's object (or, for a
// bar without the runtime's signature inside a runtime window, to the
// parent's) as 723; tool-tip requests are answered with the tip text of the
// button item the request names.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codepage/codepage.h"
#include "platform/comctl/commctrl.h"
#include "runtime/gui/classes/controls.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/winctlstd.h"
#include "runtime/gui/winprocs.h"

namespace {
enum : int32_t { WIDE_TIP_MAX = 129 };
uint16_t wideTip[WIDE_TIP_MAX + 1];   // shared by every tool bar, as the request's text points at it

LRESULT notice(WNDPROC base, HWND window, WPARAM wParam, LPARAM lParam) {
  if (winIsFrozen(window)) return 0;
  NMHDR* hdr = reinterpret_cast<NMHDR*>(lParam);
  OBJECT_T* o = ctlSilentObject(window);
  if (!ctlIsRuntimeWindow(window)) {
    HWND parent = GetParent(window);
    if (parent && ctlIsRuntimeWindow(parent)) o = ctlSilentObject(parent);
  }
  if (!hdr || !hdr->hwndFrom) return winPassToBase(base, window, WM_NOTIFY, wParam, lParam);
  int32_t id = o ? o->id : 0;
  LRESULT answer = o ? objSend(o, MSG_BAR_NOTIFY, int32_t(wParam), int32_t(lParam)) : lParam;
  if (o && ctlSilentFromId(id) != o) return answer;
  if (hdr->code == TTN_GETDISPINFOA) {
    auto* record = reinterpret_cast<NMTTDISPINFOA*>(hdr);
    record->lpszText = const_cast<char*>(guiBarTipText(o, int32_t(hdr->idFrom)));
  } else if (hdr->code == TTN_GETDISPINFOW) {
    auto* record = reinterpret_cast<NMTTDISPINFOW*>(hdr);
    const char* tip = guiBarTipText(o, int32_t(hdr->idFrom));
    // A longer tip is cut to the buffer's characters.
    int n = MultiByteToWideChar(CP_ACP, 0, tip, -1, nullptr, 0);
    std::vector<uint16_t> all(size_t(n > 0 ? n : 1), 0);
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, tip, -1, reinterpret_cast<LPWSTR>(all.data()), n);
    size_t length = std::min(all.size() - 1, size_t(WIDE_TIP_MAX));
    std::copy(all.begin(), all.begin() + long(length), wideTip);
    wideTip[length] = 0;
    record->lpszText = wideTip;
  }
  return answer;
}
}  // namespace

LRESULT winToolBarProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC base = winBaseProcs.toolBar;
  LRESULT mapped;
  if (ctlMessageMap(window, message, wParam, lParam, &mapped)) return mapped;
  switch (message) {
    case WM_CREATE: return ctlBind(base, window, message, wParam, lParam);
    case WM_MOVE: case WM_SIZE: ctlMoveSizeNotice(window, message, ctlObject(window)); return 0;
    case WM_SETFOCUS: case WM_KILLFOCUS: return ctlFocus(base, window, message, wParam, lParam);
    case WM_PAINT: return ctlPaint(base, window, message, wParam, lParam);
    case WM_ERASEBKGND: return ctlErase(base, window, message, wParam, lParam);
    case WM_NOTIFY: return notice(base, window, wParam, lParam);
    case WM_NCDESTROY: return ctlFreeBinding(base, window, message, wParam, lParam);
    case WM_NCHITTEST: return ctlHitTest(base, window, message, wParam, lParam);
  }
  return ctlSentinel(base, window, message, wParam, lParam);
}
