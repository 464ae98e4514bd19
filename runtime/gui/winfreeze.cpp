// Freezing the runtime's windows below a modal level: while a child
// program, the companion program or the debugger runs modally above the
// current program, every runtime window of the thread shows a snapshot of
// itself, has no object and ignores input; when that level ends, only the
// windows it froze come back to life.
#include "runtime/gui/winfreeze.h"

#include <vector>

#include "platform/process/winprocess.h"
#include "platform/user/userstyle.h"
#include "platform/user/winuser.h"
#include "runtime/gui/guistubs.h"
#include "runtime/gui/winbind.h"

namespace {
enum : int32_t { MODAL_DEPTH_MAX = 64 };
struct WIN_FREEZE_STATE_T {
  int32_t levels[MODAL_DEPTH_MAX];  // levels frozen, innermost last
  int32_t depth;
};
WIN_FREEZE_STATE_T freezeState;

// The windows disabled together by one disabling, latest last.
struct WIN_OWNED_STATE_T {
  std::vector<std::vector<HWND>> frames;
  bool busy;
};
WIN_OWNED_STATE_T ownedState;

BOOL collectChild(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}
BOOL collectTop(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  EnumChildWindows(window, collectChild, list);
  return TRUE;
}

// Every runtime window of the thread with its descendants, listed before
// any of them changes.
std::vector<HWND> threadRuntimeWindows() {
  std::vector<HWND> all, runtime;
  EnumThreadWindows(GetCurrentThreadId(), collectTop, LPARAM(&all));
  for (HWND w : all)
    if (IsWindow(w) && winGetBindingWord(w, 0) == uint32_t(WIN_SIGNATURE)) runtime.push_back(w);
  return runtime;
}

void freezeLevel(int32_t level) {
  for (HWND w : threadRuntimeWindows()) {
    WINDOW_BINDING_T* r = winBindingRecord(w);
    if (r && r->snapshot) continue;
    if (IsWindowVisible(w)) {
      UpdateWindow(w);
      SendMessageA(w, WM_NCACTIVATE, FALSE, 0);
    }
    winFreezeWindow(w);
    r = winBindingRecord(w);
    if (r) r->modalLevel = level;
  }
}

void thawLevel(int32_t level) {
  for (HWND w : threadRuntimeWindows()) {
    WINDOW_BINDING_T* r = winBindingRecord(w);
    if (!r || r->modalLevel != level) continue;
    winThawWindow(w);
    r = winBindingRecord(w);
    if (r) r->modalLevel = 0;
    InvalidateRect(w, nullptr, TRUE);
    UpdateWindow(w);
  }
}
}  // namespace

void winSetModalLevel(int32_t level) {
  if (level > 0) {
    freezeLevel(level);
    if (freezeState.depth < MODAL_DEPTH_MAX) freezeState.levels[freezeState.depth++] = level;
  } else if (level < 0) {
    thawLevel(-level);
    for (int32_t i = freezeState.depth - 1; i >= 0; --i) {
      if (freezeState.levels[i] != -level) continue;
      for (int32_t j = i; j + 1 < freezeState.depth; ++j) freezeState.levels[j] = freezeState.levels[j + 1];
      --freezeState.depth;
      break;
    }
  }
}

int32_t winModalLevel() { return freezeState.depth ? freezeState.levels[freezeState.depth - 1] : 0; }

void winDisableOwnedWindows(int32_t enable, HWND owner) {
  if (ownedState.busy) return;
  ownedState.busy = true;
  if (!enable) {
    std::vector<HWND> all, frame;
    EnumThreadWindows(GetCurrentThreadId(), collectChild, LPARAM(&all));
    for (HWND w : all) {
      if (w == owner || !IsWindow(w) || winGetBindingWord(w, 0) != uint32_t(WIN_SIGNATURE)) continue;
      if (!IsWindowEnabled(w) || GetWindow(w, GW_OWNER) != owner) continue;
      EnableWindow(w, FALSE);
      frame.push_back(w);
    }
    ownedState.frames.push_back(std::move(frame));
  } else if (!ownedState.frames.empty()) {
    std::vector<HWND> frame = std::move(ownedState.frames.back());
    ownedState.frames.pop_back();
    for (HWND w : frame)
      if (IsWindow(w)) EnableWindow(w, TRUE);
  }
  ownedState.busy = false;
}
