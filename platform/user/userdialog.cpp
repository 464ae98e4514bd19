// The dialog keyboard interface, message boxes, beeps and help requests.
#include "platform/msgsink/msgsink.h"
#include "platform/user/userinput.h"
#include "platform/user/userpriv.h"

namespace {
// Beeps and help requests are only noted down here, for platUserBeeps and platUserHelpRequests to
// show. The user lock guards additions, and platUserReset empties both lists.
struct RECORDS_T {
  std::vector<UINT> beeps;
  std::vector<USER_HELP_T> help;
};
RECORDS_T& records() {
  // Made on first use and never deleted, so it can still be used while static objects are being
  // destroyed.
  static RECORDS_T* r = new RECORDS_T;
  return *r;
}

// The dialog's controls in tab order (its children, top of the z-order first).
std::vector<HWND> controls(HWND dialog) {
  // Returns a copy, so the callers can go through it with the lock free. A dialog that is gone
  // gives an empty list.
  std::lock_guard<std::mutex> g(userState().lock);
  auto d = userWnd(dialog);
  return d ? d->children : std::vector<HWND>{};
}

// Visible and enabled are required in any case; `need` adds style bits, and 0 adds none.
// GetWindowLongA takes the user lock, so it must not be held here.
bool usable(HWND h, DWORD need) {
  DWORD style = DWORD(GetWindowLongA(h, GWL_STYLE));
  return (style & WS_VISIBLE) && !(style & WS_DISABLED) && (style & need) == need;
}

// The dialog's child that holds `h` (or `h` itself).
HWND controlOf(HWND dialog, HWND h) {
  while (h && GetParent(h) != dialog && IsChild(dialog, h)) h = GetParent(h);
  // With the focus in the edit field of a combo box, this gives the combo box, which is what the
  // dialog's list holds. A window outside the dialog comes back unchanged.
  return h;
}

}  // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> list = controls(dialog);
  if (list.empty()) return 0;
  size_t n = list.size(), at = n;
  for (size_t i = 0; i < n; i++)
    if (list[i] == control) at = i;
  // A control not in the list starts one place before the end to be tried first: forwards, n - 1
  // leads to index 0; backwards, 0 leads to n - 1.
  if (at == n) at = previous ? 0 : n - 1;
  // Goes once round and ends on the starting place. With four controls and a start at 1, forwards
  // tries 2, 3, 0, 1. Adding n before subtracting keeps the unsigned index from wrapping.
  for (size_t step = 1; step <= n; step++) {
    size_t i = previous ? (at + n - step) % n : (at + step) % n;
    if (usable(list[i], WS_TABSTOP)) return list[i];
  }
  return control;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> list = controls(dialog);
  size_t n = list.size(), at = n;
  for (size_t i = 0; i < n; i++)
    if (list[i] == control) at = i;
  // Without a place in the list there is no group to search, so unlike the tab search this gives
  // 0.
  if (at == n) return 0;
  // The group runs from a WS_GROUP control to the next one.
  size_t first = at;
  while (first > 0 && !(DWORD(GetWindowLongA(list[first], GWL_STYLE)) & WS_GROUP)) first--;
  // One past the group's end. It starts after `at`, so a WS_GROUP bit on the control itself does
  // not end its own group.
  size_t last = at + 1;
  while (last < n && !(DWORD(GetWindowLongA(list[last], GWL_STYLE)) & WS_GROUP)) last++;
  size_t size = last - first;
  for (size_t step = 1; step <= size; step++) {
    // Wraps within the group. For a group at 2 to 4, forwards from 4 gives 2 + (2 + 1) % 3 = 2,
    // and backwards from 2 gives 2 + (0 + 3 - 1) % 3 = 4.
    size_t i = first + (previous ? (at - first + size - step) % size : (at - first + step) % size);
    if (usable(list[i], 0)) return list[i];
  }
  return control;
}

// TRUE means the message has been dealt with, by the dialog keys or by dispatching it at the end,
// so the caller must not dispatch it again.
BOOL IsDialogMessageA(HWND dialog, MSG* msg) {
  if (!msg || !IsWindow(dialog) || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd))) return FALSE;
  if (CallMsgFilterA(msg, MSGF_DIALOGBOX)) return TRUE;
  if (msg->message == WM_KEYDOWN) {
    // The control that gets the key is asked which keys it wants for itself. Those leave the
    // switch and reach it through the dispatch below.
    LRESULT code = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, userPtrParam(msg));
    if (!(code & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE))) {
      switch (msg->wParam) {
        case VK_TAB:
          if (!(code & DLGC_WANTTAB)) {
            HWND from = controlOf(dialog, GetFocus());
            HWND next = GetNextDlgTabItem(dialog, from, GetKeyState(VK_SHIFT) < 0);
            if (next) SetFocus(next);
            return TRUE;
          }
          break;
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN:
          if (!(code & DLGC_WANTARROWS)) {
            HWND next = GetNextDlgGroupItem(dialog, controlOf(dialog, GetFocus()),
                                            msg->wParam == VK_LEFT || msg->wParam == VK_UP);
            if (next) SetFocus(next);
            return TRUE;
          }
          break;
        case VK_RETURN: {
          LRESULT def = SendMessageA(dialog, DM_GETDEFID, 0, 0);
          // The high word says whether the dialog named a default button; without that mark the
          // low word means nothing and IDOK is used.
          WORD id = HIWORD(DWORD(def)) == DC_HASDEFID ? LOWORD(DWORD(def)) : IDOK;
          HWND button = GetDlgItem(dialog, id);
          // A disabled button swallows Enter. If no such button exists, the command is still sent,
          // with a zero handle.
          if (!button || IsWindowEnabled(button))
            SendMessageA(dialog, WM_COMMAND, MAKELONG(id, 0), LPARAM(button));
          return TRUE;
        }
        case VK_ESCAPE:
          SendMessageA(dialog, WM_COMMAND, MAKELONG(IDCANCEL, 0), LPARAM(GetDlgItem(dialog, IDCANCEL)));
          return TRUE;
      }
    }
  }
  TranslateMessage(msg);
  DispatchMessageA(msg);
  return TRUE;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style) {
  return platMessageBox(text, caption ? caption : "Error", style);
}

BOOL MessageBeep(UINT type) {
  std::lock_guard<std::mutex> g(userState().lock);
  records().beeps.push_back(type);
  return TRUE;
}

BOOL WinHelpA(HWND, LPCSTR file, UINT command, DWORD data) {
  std::lock_guard<std::mutex> g(userState().lock);
  records().help.push_back(USER_HELP_T{file ? file : "", command, data});
  return TRUE;
}

// Refers to the live list and takes no lock; later beeps show up in it and platUserReset empties
// it.
const std::vector<UINT>& platUserBeeps() { return records().beeps; }
const std::vector<USER_HELP_T>& platUserHelpRequests() { return records().help; }

void platUserReset() {
  std::vector<HWND> tops;
  {
    std::lock_guard<std::mutex> g(userState().lock);
    // The list is copied because destroying windows changes it, and DestroyWindow has to run with
    // the lock free.
    if (auto d = userWnd(userState().desktop)) tops = d->children;
  }
  // Windows go first, so anything their destruction posts is swept out with the queues below.
  for (HWND h : tops) DestroyWindow(h);
  userPopupReset();
  USER_STATE_T& s = userState();
  std::lock_guard<std::mutex> g(s.lock);
  for (auto& [thread, q] : s.queues) {
    // The hooks' handles are given back before the list that holds them is cleared.
    for (const HOOK_T& hk : q->hooks) userHandleFree(hk.self);
    q->hooks.clear();
    q->posted.clear();
    q->input.clear();
    q->timers.clear();
    q->quit = false;
    std::fill(q->keys, q->keys + 256, 0);
  }
  std::vector<std::shared_ptr<CLASS_T>> kept;
  // System classes stay, so the list is not filled a second time. A class that still counts
  // windows stays as well.
  for (auto& c : s.classes)
    if (c->system || c->windows > 0) kept.push_back(c);
  s.classes = kept;
  std::fill(s.asyncKeys, s.asyncKeys + 256, 0);
  s.focus = s.active = s.capture = 0;
  s.altAlone = false;
  s.lastClickMsg = 0;
  s.menuBarsDrawn.clear();
  records().beeps.clear();
  records().help.clear();
}
