// The messages sent to one window of the test's thread, recorded by a
// WH_CALLWNDPROC hook. A fixture derives from MessageWatch and calls
// stopWatching() in its TearDown, before the window layer goes.
#pragma once
#include <vector>

#include "platform/user/winuser.h"

inline std::vector<UINT>& watchedMessages() {
  static std::vector<UINT> v;
  return v;
}
inline HWND& watchedWindow() {
  static HWND w = 0;
  return w;
}
inline LRESULT watchHook(int code, WPARAM wParam, LPARAM lParam) {
  const CWPSTRUCT* c = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code >= 0 && c && c->hwnd == watchedWindow()) watchedMessages().push_back(c->message);
  return CallNextHookEx(0, code, wParam, lParam);
}

class MessageWatch {
 protected:
  // Records the messages sent to `w` from now on (and no others).
  void watch(HWND w) {
    watchedWindow() = w;
    watchedMessages().clear();
    if (!hook_) hook_ = SetWindowsHookExA(WH_CALLWNDPROC, watchHook, 0, GetCurrentThreadId());
  }
  const std::vector<UINT>& seen() const { return watchedMessages(); }
  void stopWatching() {
    if (hook_) UnhookWindowsHookEx(hook_);
    hook_ = 0;
  }

 private:
  HHOOK hook_ = 0;
};
