// Dropped files: names dropped at a screen point reach the window that takes
// them, and the drop block answers for its names and point.
#include <string>

#include "platform/globalmem/globalmem.h"
#include "platform/user/tests/userfixture.h"

namespace {
using Drop = UserTest;

std::string nameOf(HDROP d, UINT i) {
  // Without a buffer the call answers the length of the name, not counting the terminator. The
  // buffer is made one byte longer for it, and the copy must report the same length.
  UINT n = DragQueryFileA(d, i, nullptr, 0);
  std::string s(n + 1, '\0');
  EXPECT_EQ(DragQueryFileA(d, i, s.data(), n + 1), n);
  s.resize(n);
  return s;
}

TEST_F(Drop, NamesDroppedOnAnAcceptingWindowArriveInADropBlock) {
  HWND target = make(WS_POPUP | WS_VISIBLE, 0, 10, 10, 200, 100);
  HWND inner = make(WS_CHILD | WS_VISIBLE, target, 20, 20, 50, 30);
  HWND other = make(WS_POPUP | WS_VISIBLE, 0, 300, 10, 100, 100);
  DragAcceptFiles(target, TRUE);
  EXPECT_TRUE(GetWindowLongA(target, GWL_EXSTYLE) & WS_EX_ACCEPTFILES);

  const std::vector<std::string> names = {"C:\\DATA\\A.DBF", "C:\\My Files\\b.txt", "D:\\c"};
  // The child covers 30 to 80 across and 30 to 60 down on the screen, so 40, 40 hits it. It does
  // not accept files, and the search moves up to target.
  EXPECT_TRUE(platUserDropFiles(40, 40, names));   // over the child: its parent takes the files
  platUserPump();
  std::vector<SPY_T> got = spyOf(WM_DROPFILES);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].hwnd, target);
  HDROP d = HDROP(got[0].wParam);
  // The index 0xFFFFFFFF asks for the number of names.
  EXPECT_EQ(DragQueryFileA(d, 0xFFFFFFFF, nullptr, 0), 3u);
  for (UINT i = 0; i < 3; i++) EXPECT_EQ(nameOf(d, i), names[i]);
  char small[6];
  // Six bytes hold five characters and the terminator, so the name is cut to "C:\My" and the
  // answer counts only what was copied.
  EXPECT_EQ(DragQueryFileA(d, 1, small, sizeof small), 5u);
  EXPECT_STREQ(small, "C:\\My");
  EXPECT_EQ(DragQueryFileA(d, 3, small, sizeof small), 0u) << "past the names";
  POINT p{};
  EXPECT_TRUE(DragQueryPoint(d, &p));
  // The point is in client coordinates of the window that took the drop, not of the child under
  // it: 40 - 10 = 30.
  EXPECT_EQ(p.x, 30);
  EXPECT_EQ(p.y, 30);
  EXPECT_NE(GlobalSize(d), 0u) << "the drop is a global memory block";
  // The receiver owns the block and ends its life here, so all names and the point have to be read
  // before this.
  DragFinish(d);
  EXPECT_EQ(DragQueryFileA(d, 0xFFFFFFFF, nullptr, 0), 0u) << "finished";
  (void)inner;

  // A drop on the frame: outside the client area, the point is on the screen.
  HWND framed = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 10, 150, 200, 120, 0, WS_EX_ACCEPTFILES);
  RECT fr;
  GetWindowRect(framed, &fr);
  // Two pixels below the top edge is still the frame. DragQueryPoint then answers false but fills
  // in the point all the same, in screen coordinates.
  EXPECT_TRUE(platUserDropFiles(fr.left + 30, fr.top + 2, names));
  platUserPump();
  got = spyOf(WM_DROPFILES);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].hwnd, framed);
  d = HDROP(got[1].wParam);
  EXPECT_FALSE(DragQueryPoint(d, &p));
  EXPECT_EQ(p.x, fr.left + 30);
  EXPECT_EQ(p.y, fr.top + 2);
  DragFinish(d);

  // Windows that do not take files get nothing.
  EXPECT_FALSE(platUserDropFiles(320, 40, names));
  // The drop at 320, 40 was over other, which never accepted files. Now target withdraws, and the
  // spot that worked before is refused as well.
  DragAcceptFiles(target, FALSE);
  EXPECT_FALSE(platUserDropFiles(40, 40, names));
  EXPECT_FALSE(platUserDropFiles(900, 700, names)) << "no window there";
  platUserPump();
  EXPECT_EQ(spyOf(WM_DROPFILES).size(), 2u);
  (void)other;
}

TEST_F(Drop, AHandleThatIsNoDropAnswersNothing) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
  char buf[8];
  POINT p{7, 7};
  // A null handle, a live memory block that holds no drop, and a number that belongs to nothing
  // must all be turned down by each of the calls.
  for (HDROP h : {HDROP(0), HDROP(block), HDROP(0x12345678)}) {
    EXPECT_EQ(DragQueryFileA(h, 0xFFFFFFFF, nullptr, 0), 0u);
    EXPECT_EQ(DragQueryFileA(h, 0, buf, sizeof buf), 0u);
    EXPECT_FALSE(DragQueryPoint(h, &p));
    DragFinish(h);
  }
  EXPECT_EQ(GlobalSize(block), 64u) << "DragFinish leaves a block that is not a drop";
  GlobalFree(block);
}
}  // namespace
