// The pictures of a tracked pop-up menu and of an MDI frame whose maximised
// child's buttons are merged into the menu bar.
#include <cstdlib>
#include <string>

#include "platform/user/controls/tests/ctlfixture.h"

namespace {
using MenuPicture = CtlTest;

// With VX_UPDATE_GOLDEN set, the picture is written to path first and the comparison still runs,
// so an updating run also checks that the new file reads back as the same picture. A failed
// ASSERT_TRUE here returns from this helper only; the calling test goes on.
void matches(HWND h, const std::string& path) {
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(h, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(h, path.c_str(), &differing)) << differing << " pixels differ from " << path;
}

TEST_F(MenuPicture, ATrackedPopupWithAHighlightMatchesItsGolden) {
  HMENU more = CreatePopupMenu(), menu = CreatePopupMenu();
  AppendMenuA(more, MF_STRING, 201, "&Deep");
  AppendMenuA(menu, MF_STRING | MF_CHECKED, 101, "&Open");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, 102, "&Save\tCtrl+S");
  AppendMenuA(menu, MF_STRING | MF_GRAYED, 103, "E&xit");
  AppendMenuA(menu, MF_POPUP, more, "&More");
  // Tracking is modal: TrackPopupMenuEx does not return while the menu is open, so the picture has
  // to be taken from inside the parent's procedure. The flag limits it to the first highlight of
  // item 102 and proves afterwards that the highlight came at all.
  bool checked = false;
  auto base = proc;
  proc = [&](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
    if (m == WM_MENUSELECT && LOWORD(wp) == 102 && !checked) {
      checked = true;
      std::vector<HWND> open = platUserOpenPopups();
      EXPECT_EQ(open.size(), 1u);
      if (!open.empty()) {
        UpdateWindow(open[0]);
        matches(open[0], golden("popup.png"));
      }
    }
    return base(h, m, wp, lp, r);
  };
  SetActiveWindow(parent_);
  SetFocus(parent_);
  // The keys are queued before tracking starts, because nothing here runs again until it ends. The
  // first Down highlights 101, the second passes over the separator to 102, and Escape closes the
  // menu without a command, hence the result 0.
  for (UINT vk : {VK_DOWN, VK_DOWN, VK_ESCAPE}) {
    platUserKey(vk, true);
    platUserKey(vk, false);
  }
  EXPECT_EQ(TrackPopupMenuEx(menu, TPM_RETURNCMD, 60, 60, parent_, nullptr), 0);
  EXPECT_TRUE(checked);
  // The lambda holds checked and base by reference, so it must be replaced before they go out of
  // scope.
  proc = base;
}

LRESULT kidProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefMDIChildProcA(h, m, wp, lp); }

TEST_F(MenuPicture, AFrameWithAMaximisedChildMatchesItsGolden) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = kidProc;
  wc.hInstance = 0x1234;
  wc.hbrBackground = HBRUSH(COLOR_WINDOW + 1);
  wc.lpszClassName = "PictureKid";
  ASSERT_TRUE(RegisterClassA(&wc));
  HMENU bar = CreateMenu(), file = CreatePopupMenu(), window = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 1, "&New");
  AppendMenuA(bar, MF_POPUP, file, "&File");
  AppendMenuA(bar, MF_POPUP, window, "&Window");
  HWND frame = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 20, 20, 360, 240, bar);
  CLIENTCREATESTRUCT ccs{window, 100};
  RECT fc;
  GetClientRect(frame, &fc);
  HWND client = CreateWindowExA(0, "MDICLIENT", "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, fc.right,
                                fc.bottom, frame, HMENU(1), 0x1234, &ccs);
  ASSERT_NE(client, 0u);
  HWND kid = CreateMDIWindowA("PictureKid", "Report", 0, 10, 10, 150, 90, client, 0x1234, 0);
  // Created last and maximised, this child is the active one, and it is its system menu that joins
  // the frame's bar. That menu takes position 0, which moves File to position 1.
  HWND notes = CreateMDIWindowA("PictureKid", "Notes", WS_MAXIMIZE, 30, 30, 150, 90, client, 0x1234, 0);
  ASSERT_NE(kid, 0u);
  EXPECT_NE(GetSystemMenu(notes, FALSE), 0u);
  EXPECT_EQ(GetSubMenu(bar, 0), GetSystemMenu(notes, FALSE)) << "the system box first on the bar";
  UpdateWindow(frame);
  platUserPump();
  matches(frame, golden("mdiframe.png"));
}
}  // namespace
