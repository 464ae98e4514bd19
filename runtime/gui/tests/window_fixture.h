// A started runtime with its window classes, objects of a recording class
// whose windows run the top-level procedure over a recording base
// procedure, and a foreign window class.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "focus.h"
#include "platform/user/userinput.h"
#include "runtime/gui/winfont.h"
#include "runtime/Ui/objects/tests/ui_fixture.h"
#include "runtime/gui/guistubs.h"
#include "runtime/gui/winbind.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wininput.h"
#include "runtime/gui/wingeom.h"
#include "runtime/gui/winprocs.h"
#include "vmstate.h"

// Runs the top-level window procedure on real windows and records what comes out on each side. A
// message sent to a test window enters testTopProc; what reaches the bound object lands in `sent`
// through windowHandler, what is passed on lands in `base` through recordingBase, and foreignProc
// fills `foreign`. All three lists and the switches in `behave` live in one static record, which
// SetUp clears for each test. A test therefore sets `behave` after SetUp, acts on a window, then
// reads the lists.
struct SENT_T {
  int32_t id, message, a1, a2;
};
struct BASE_CALL_T {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// What the recording class answers and does.
struct WIN_BEHAVIOUR_T {
  int32_t endSession = 1;          // answer to 632
  int32_t notifyAnswer = 77;       // answer to 723
  int32_t positionFirst = 11, positionSecond = 22;   // answer and word of 206
  bool markOnClick = false;        // 259 sets the handled mark
  bool destroyOnClick = false;     // 259 destroys the window
  bool passKeys = true;            // 55 (an unbound key) clears the handled mark
};

struct WIN_RECORD_T {
  std::vector<SENT_T> sent;
  std::vector<BASE_CALL_T> base;
  std::vector<BASE_CALL_T> foreign;
  WIN_BEHAVIOUR_T behave;
};
inline WIN_RECORD_T& winRecord() {
  static WIN_RECORD_T r;
  return r;
}

// The class answers message 337 with the same size that object() passes to objCreate, so the two
// must change together.
enum : int32_t { TEST_RECORD_SIZE = GUI_RECORD_WITH_UNITS, TEST_MSG_RECORD_SIZE = 337 };

inline int32_t windowHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  WIN_RECORD_T& r = winRecord();
  // Answered before the null check, so the size can be asked without an object; such calls are not
  // recorded.
  if (m == TEST_MSG_RECORD_SIZE) return TEST_RECORD_SIZE;
  if (!o) return 0;
  // Recorded before the switch acts, so a click that destroys the window stands ahead of the
  // messages its destruction sends.
  r.sent.push_back({o->id, m, a1, a2});
  switch (m) {
    // a1 carries a 32-bit address. Going through uint32_t keeps a high bit from being
    // sign-extended: 0x80001000 stays that and does not become 0xFFFFFFFF80001000.
    case MSG_POINTER_POSITION:
      *reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a1))) = r.behave.positionSecond;
      return r.behave.positionFirst;
    case MSG_WIN_END_SESSION: return r.behave.endSession;
    case MSG_WIN_NOTIFY: return r.behave.notifyAnswer;
    case MSG_KEY:
      if (r.behave.passKeys) guiWindowPart(o)->flags &= ~WINF_HANDLED;
      return 0;
    case MSG_LBUTTON_DOWN:
      if (r.behave.markOnClick) guiWindowPart(o)->flags |= WINF_HANDLED;
      // The window goes while its own click is still being handled, so the calling procedure
      // resumes with a dead handle.
      if (r.behave.destroyOnClick) DestroyWindow(guiWindowPart(o)->window);
      return 0;
  }
  return 0;
}

inline LRESULT recordingBase(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  winRecord().base.push_back({window, message, wParam, lParam});
  return DefWindowProcA(window, message, wParam, lParam);
}
inline LRESULT testTopProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return winTopLevelProc(recordingBase, window, message, wParam, lParam);
}
// Not 0, so the reply to a reflected scroll can be told from a default answer of 0.
enum : int32_t { FOREIGN_SCROLL_ANSWER = 0x55 };
inline bool isScroll(UINT message) { return message == WM_HSCROLL || message == WM_VSCROLL; }
// Records what reaches a foreign window from its parent: reflected messages
// and scroll messages sent to it directly.
inline LRESULT foreignProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The >= test must come first: message is unsigned, and subtracting from a smaller value would
  // wrap.
  bool scroll = isScroll(message), reflectedScroll = message >= WIN_REFLECT && isScroll(message - WIN_REFLECT);
  if (message >= WIN_REFLECT || scroll) winRecord().foreign.push_back({window, message, wParam, lParam});
  if (reflectedScroll) return FOREIGN_SCROLL_ANSWER;
  return DefWindowProcA(window, message, wParam, lParam);
}

class WindowLayer : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loadEmpty();
    objStartUi();
    ASSERT_FALSE(errState.pending);
    // The layer's cases count and index fonts from an empty table: the
    // desktop's own font goes.
    if (WINDOW_PART_T* desktop = guiWindowPart(objFromId(OBJ_ID_DESKTOP)); desktop && desktop->font) {
      fontTableFree(desktop->font);
      // Freed indexes are handed out again, so a kept one would name some later font.
      desktop->font = 0;
    }
    platUserReset();
    winUnregisterClasses();
    ASSERT_EQ(winEnsureClasses(), 1);
    WNDCLASSA wc{};
    wc.lpfnWndProc = testTopProc;
    wc.cbWndExtra = WIN_WINDOW_EXTRA;
    wc.hInstance = winClassInstance();
    wc.lpszClassName = "VxTestTop";
    ASSERT_NE(RegisterClassA(&wc), 0);
    wc.lpfnWndProc = foreignProc;
    // wc is reused, so the extra bytes must be set back to 0 for the foreign class.
    wc.cbWndExtra = 0;
    wc.lpszClassName = "VxForeign";
    ASSERT_NE(RegisterClassA(&wc), 0);
    winRecord() = WIN_RECORD_T{};
    cls_ = clsAddClass(windowHandler, 2, 0, 0, 0, -1);
    setFormat(WIN_FORMAT_LEVEL);
  }
  void TearDown() override {
    // Windows go first, since a class cannot be unregistered while windows of it exist. IsWindow
    // skips those a test, or a parent's destruction, already removed.
    for (HWND w : windows_)
      if (IsWindow(w)) DestroyWindow(w);
    platUserReset();
    winUnregisterClasses();
    winCustomClassesReset();
    objEndUi();
    UiTest::TearDown();
  }
  static void setFormat(int32_t value) {
    // Does nothing when the table is absent or too short to hold the word.
    if (sysint.words && sysint.count > uint32_t(WIN_FORMAT_SYSINT)) sysint.words[WIN_FORMAT_SYSINT] = value;
  }
  OBJECT_T* object(OBJECT_T* parent = nullptr) {
    return objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), TEST_RECORD_SIZE, cls_, "", 1, 0, 0);
  }
  // A visible top-level window of `className` at (100, 100), 300 x 200, bound to `o`.
  HWND window(OBJECT_T* o, const char* className = "VxTestTop", HWND parent = 0, DWORD style = 0) {
    // Style 0 means the default; a child is then placed at (10, 10), 50 x 30.
    if (!style) style = parent ? (WS_CHILD | WS_VISIBLE) : (WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND w = CreateWindowExA(0, className, "", style, parent ? 10 : 100, parent ? 10 : 100, parent ? 50 : 300,
                             parent ? 30 : 200, parent, 0, winClassInstance(), o);
    windows_.push_back(w);
    return w;
  }
  // Keeps the order of arrival. Reads o->id, so the object must still exist.
  std::vector<int32_t> messagesTo(OBJECT_T* o) const {
    std::vector<int32_t> v;
    for (const SENT_T& s : winRecord().sent)
      if (s.id == o->id) v.push_back(s.message);
    return v;
  }
  int32_t baseCalls(UINT message) const {
    int32_t n = 0;
    for (const BASE_CALL_T& b : winRecord().base) n += b.message == message;
    return n;
  }
  int32_t cls_ = 0;
  std::vector<HWND> windows_;
};
