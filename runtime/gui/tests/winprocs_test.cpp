// The prompt and spin buttons inside a live and a frozen parent, the console
// class, and the procedures that hand messages on to their base.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/gui/guistubs.h"
#include "runtime/gui/winprocs.h"
#include "winclass_fixture.h"

namespace {
struct SEEN_T {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<SEEN_T> seen;

LRESULT recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KILLFOCUS || message == WIN_MSG_PROMPT_CLICK || message >= WM_USER)
    seen.push_back({window, message, wParam, lParam});
  return DefWindowProcA(window, message, wParam, lParam);
}

// A parent of a class with the runtime's extra bytes, frozen or not by its
// binding record.
class PromptButtons : public WinClassTest {
 protected:
  void SetUp() override {
    WinClassTest::SetUp();
    seen.clear();
    ASSERT_EQ(winRegisterClasses(instance(), 0), 1);
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.cbWndExtra = WIN_WINDOW_EXTRA;
    wc.hInstance = instance();
    wc.lpszClassName = "PromptParent";
    ASSERT_NE(RegisterClassA(&wc), 0);
    parent_ = CreateWindowExA(0, "PromptParent", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, 0, 0,
                              instance(), nullptr);
    ASSERT_TRUE(parent_);
    SetWindowLongA(parent_, 0, WIN_SIGNATURE);
    SetWindowLongA(parent_, 4, LONG(reinterpret_cast<uintptr_t>(binding_)));
    for (const char* name : {"HPromptBtn", "HSpinBtn"}) {
      HWND b = CreateWindowExA(0, name, "", WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, parent_, 0, instance(), nullptr);
      ASSERT_TRUE(b) << name;
      buttons_.push_back(b);
    }
    other_ = CreateWindowExA(0, "PromptParent", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, 0, 0, instance(), nullptr);
  }
  void TearDown() override {
    DestroyWindow(other_);
    DestroyWindow(parent_);
    UnregisterClassA("PromptParent", instance());
    WinClassTest::TearDown();
  }
  // As a modal level freezes a window: a snapshot, tagged with the level.
  void freeze(int32_t level) {
    binding_[WIN_BINDING_SNAPSHOT] = level ? 0x5A5A : 0;
    binding_[WIN_BINDING_MODAL_LEVEL] = level;
  }
  HWND prompt() const { return buttons_[0]; }
  HWND parent_ = 0, other_ = 0;
  std::vector<HWND> buttons_;
  int32_t binding_[5] = {7, 0, 0, 0, 0};
};

TEST_F(PromptButtons, AClickReachesTheLiveParentAsPromptClick) {
  EXPECT_FALSE(winIsFrozen(parent_));
  for (HWND b : buttons_) {
    SetFocus(b);   // a pressed button takes the focus: the parent's loss of it is not the click
    seen.clear();
    SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(3, 4));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].window, parent_);
    EXPECT_EQ(seen[0].message, 0x444u);
    EXPECT_EQ(seen[0].wParam, WPARAM(MK_LBUTTON));
    EXPECT_EQ(seen[0].lParam, LPARAM(MAKELONG(3, 4)));
    EXPECT_NE(SendMessageA(b, WM_NCHITTEST, 0, MAKELONG(15, 15)), -2);
  }
}

TEST_F(PromptButtons, AFrozenParentMakesThePromptButtonIgnoreClicks) {
  freeze(3);
  EXPECT_TRUE(winIsFrozen(parent_));
  struct CASE_T {
    size_t button;           // 0 prompt, 1 spin
    size_t clicksReported;   // a spin button reports its click all the same
  };
  for (const CASE_T& c : {CASE_T{0, 0}, CASE_T{1, 1}}) {
    seen.clear();
    HWND b = buttons_[c.button];
    EXPECT_EQ(SendMessageA(b, WM_NCHITTEST, 0, MAKELONG(15, 15)), -2);
    EXPECT_EQ(SendMessageA(b, WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(3, 4)), 0);
    EXPECT_EQ(seen.size(), c.clicksReported);
  }
  freeze(0);
  EXPECT_FALSE(winIsFrozen(parent_));
}

// The snapshot is what makes a window frozen; a level tag without one (its
// capture failed) leaves the window live.
TEST_F(PromptButtons, TheSnapshotWordIsTheFrozenState) {
  struct CASE_T {
    int32_t snapshot, level;
    bool frozen;
  };
  for (const CASE_T& c : {CASE_T{0x5A5A, 2, true}, CASE_T{0x5A5A, 0, true}, CASE_T{0, 2, false}}) {
    binding_[WIN_BINDING_SNAPSHOT] = c.snapshot;
    binding_[WIN_BINDING_MODAL_LEVEL] = c.level;
    EXPECT_EQ(winIsFrozen(parent_), c.frozen) << c.snapshot << " " << c.level;
    EXPECT_EQ(SendMessageA(prompt(), WM_NCHITTEST, 0, MAKELONG(15, 15)) == -2, c.frozen);
  }
}

TEST_F(PromptButtons, LosingTheFocusIsToldToTheParentUnlessTheFocusGoesThere) {
  SendMessageA(prompt(), WM_KILLFOCUS, WPARAM(other_), 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].window, parent_);
  EXPECT_EQ(seen[0].message, UINT(WM_KILLFOCUS));
  EXPECT_EQ(seen[0].wParam, WPARAM(other_));
  seen.clear();
  SendMessageA(prompt(), WM_KILLFOCUS, WPARAM(parent_), 0);
  EXPECT_TRUE(seen.empty());
}

TEST(WinProcs, ASignatureWithoutBindingOrAForeignWindowIsNotFrozen) {
  EXPECT_FALSE(winIsFrozen(0));
  EXPECT_FALSE(winIsFrozen(0x12345678));
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.cbWndExtra = 4;
  wc.hInstance = 0x77;
  wc.lpszClassName = "ShortExtra";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = CreateWindowExA(0, "ShortExtra", "", WS_OVERLAPPED, 0, 0, 10, 10, 0, 0, 0x77, nullptr);
  ASSERT_TRUE(w);
  EXPECT_FALSE(winIsFrozen(w));
  DestroyWindow(w);
  UnregisterClassA("ShortExtra", 0x77);
}

TEST_F(WinClassTest, TheConsoleClassAnswersZeroAndTheOthersHandMessagesOn) {
  ASSERT_EQ(winRegisterClasses(instance(), 0), 1);
  struct CASE_T {
    const char* name;
    LRESULT hitTest;   // a visible window's answer at a point inside it
  };
  for (UINT m : {UINT(WM_NCCREATE), UINT(WM_NCHITTEST), UINT(WM_USER + 1)}) EXPECT_EQ(guiReturnZero(0, m, 1, 2), 0);
  for (const CASE_T& c : {CASE_T{"MXWinClass", HTCLIENT}, CASE_T{"MXedit", HTCLIENT},
                          CASE_T{"MXentry", HTCLIENT}, CASE_T{"MXRichEditCtrl", HTCLIENT},
                          CASE_T{"MXlistedit", HTCLIENT}}) {
    HWND w = CreateWindowExA(0, c.name, "", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, 0, 0, instance(), nullptr);
    ASSERT_TRUE(w) << c.name;
    EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELONG(5, 5)), c.hitTest) << c.name;
    DestroyWindow(w);
  }
}
}  // namespace
