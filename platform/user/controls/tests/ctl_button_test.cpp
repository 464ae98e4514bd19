// The button control: clicks by mouse and Space, automatic checks and radio
// groups, states, owner drawing and its picture.
#include <cstdlib>

#include "platform/user/controls/tests/ctlfixture.h"

namespace {
using ButtonTest = CtlTest;

// Two gestures on one button: a press and release inside, then a press inside released elsewhere.
// The press takes the capture, so the button hears of a release outside its rectangle and can drop
// the pushed state without reporting a click.
TEST_F(ButtonTest, APressReleasedInsideClicksOnceAndOneReleasedOutsideDoesNot) {
  HWND b = ctl("button", "OK", BS_PUSHBUTTON, 10, 10, 80, 24, 7);
  click(b, 20, 10);
  EXPECT_EQ(codes(b), std::vector<WORD>{BN_CLICKED});
  // Ends up at the last WM_COMMAND recorded. It points into notes_, so it has to be read before
  // the clear below.
  const NOTE_T* n = nullptr;
  for (const NOTE_T& x : notes_)
    if (x.message == WM_COMMAND) n = &x;
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(LOWORD(n->wParam), 7) << "the identifier in the low word";
  EXPECT_EQ(GetCapture(), 0u) << "the release lets the mouse go";

  notes_.clear();
  press(b, 20, 10);
  EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED, LRESULT(BST_PUSHED));
  EXPECT_EQ(GetCapture(), b);
  // A screen point away from the button. release takes client coordinates, hence the conversion.
  POINT out{200, 200};
  ScreenToClient(b, &out);
  release(b, out.x, out.y);
  EXPECT_TRUE(codes(b).empty());
  EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
}

// Pumps after each key so that the state can be read between the press and the release of Space.
// BS_NOTIFY is what makes the button report the focus as well as the click.
TEST_F(ButtonTest, SpaceOnTheFocusedButtonClicksItOnRelease) {
  HWND b = ctl("button", "Go", BS_PUSHBUTTON | BS_NOTIFY, 10, 10, 80, 24, 3);
  SetFocus(b);
  platUserPump();
  platUserKey(VK_SPACE, true);
  platUserPump();
  // Compared whole, without a mask, so a stray check bit would fail it too.
  EXPECT_EQ(SendMessageA(b, BM_GETSTATE, 0, 0), LRESULT(BST_PUSHED | BST_FOCUS));
  EXPECT_EQ(codes(b), std::vector<WORD>{BN_SETFOCUS}) << "nothing until Space comes up";
  platUserKey(VK_SPACE, false);
  platUserPump();
  EXPECT_EQ(codes(b), (std::vector<WORD>{BN_SETFOCUS, BN_CLICKED}));
  SetFocus(parent_);
  EXPECT_EQ(codes(b).back(), BN_KILLFOCUS);
}

// WS_GROUP on the first button opens the group, and on the button made after the three it opens
// the next one, which bounds the first. Without it the fourth button would belong with the others.
TEST_F(ButtonTest, AnAutomaticRadioGroupKeepsOneChecked) {
  HWND r[3];
  for (int i = 0; i < 3; i++)
    r[i] = ctl("button", "Choice", DWORD(BS_AUTORADIOBUTTON) | (i == 0 ? DWORD(WS_GROUP) : 0u), 10, 10 + 24 * i, 100, 20, 10 + i);
  HWND other = ctl("button", "Apart", DWORD(BS_AUTORADIOBUTTON) | DWORD(WS_GROUP), 10, 90, 100, 20, 20);
  // Checked beforehand, so that a click reaching past its own group would show as a lost check.
  SendMessageA(other, BM_SETCHECK, BST_CHECKED, 0);
  // Goes back, then forward, then clicks the checked button again, which must stay checked.
  for (int pick : {1, 0, 2, 2}) {
    click(r[pick], 5, 5);
    for (int i = 0; i < 3; i++) EXPECT_EQ(SendMessageA(r[i], BM_GETCHECK, 0, 0), i == pick ? 1 : 0) << pick << i;
  }
  EXPECT_EQ(SendMessageA(other, BM_GETCHECK, 0, 0), 1) << "another group is left alone";
}

// Runs a list of clicks on a fresh button of each style. BS_AUTO3STATE goes 0, 1, 2, 0, 1,
// BS_AUTOCHECKBOX goes between 1 and 0, and the other two stay at 0 while still reporting their
// clicks.
TEST_F(ButtonTest, ChecksOfEachKindFollowTheirClicks) {
  struct CASE_T {
    DWORD style;
    std::vector<LRESULT> after;   // BM_GETCHECK after each click
  } cases[] = {
      {BS_AUTO3STATE, {1, 2, 0, 1}},
      {BS_AUTOCHECKBOX, {1, 0, 1}},
      {BS_CHECKBOX, {0, 0}},        // the parent checks a plain box itself
      {BS_PUSHBUTTON, {0, 0}},
  };
  for (const CASE_T& c : cases) {
    HWND b = ctl("button", "Box", c.style, 10, 10, 100, 20, 1);
    for (LRESULT want : c.after) {
      SendMessageA(b, BM_CLICK, 0, 0);
      EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), want) << c.style;
    }
    EXPECT_EQ(codes(b).size(), c.after.size()) << "each click reports BN_CLICKED";
    DestroyWindow(b);
  }
  HWND two = ctl("button", "Two", BS_CHECKBOX, 10, 10, 100, 20, 1);
  // BST_INDETERMINATE is 2; a two-state box turns it into 1.
  SendMessageA(two, BM_SETCHECK, BST_INDETERMINATE, 0);
  EXPECT_EQ(SendMessageA(two, BM_GETCHECK, 0, 0), 1) << "only three-state boxes hold the third state";
}

TEST_F(ButtonTest, OwnerDrawnButtonsAskTheParentAndGroupBoxesLetClicksThrough) {
  HWND od = ctl("button", "", BS_OWNERDRAW, 10, 10, 60, 20, 5);
  // Nothing is pumped after ctl, so the draw request must have been recorded by the time ctl
  // returns.
  bool drawn = false;
  for (const NOTE_T& n : notes_)
    if (n.message == WM_DRAWITEM && n.wParam == 5) {
      auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(uintptr_t(n.lParam));
      (void)di;   // the record lives only during the message
      drawn = true;
    }
  EXPECT_TRUE(drawn);
  HWND group = ctl("button", "Group", BS_GROUPBOX, 100, 10, 150, 100, 6);
  EXPECT_EQ(SendMessageA(group, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
  EXPECT_EQ(SendMessageA(group, WM_GETDLGCODE, 0, 0), LRESULT(DLGC_STATIC));
  EXPECT_EQ(SendMessageA(od, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON, LRESULT(DLGC_BUTTON));
}

// Compares the check box's pixels before and after a group box is made around it and repainted,
// which catches a frame that fills its inside.
TEST_F(ButtonTest, AGroupBoxLeavesWhatItFramesInSight) {
  ctl("button", "Inside", BS_AUTOCHECKBOX, 30, 40, 80, 24, 1);
  // What the parent shows where the check box is.
  auto pixels = [&] {
    // The rectangle of the check box, 80 by 24 at 30, 40, which makes 1920 pixels.
    std::vector<COLORREF> out;
    HDC dc = GetDC(parent_);
    for (int y = 40; y < 64; y++)
      for (int x = 30; x < 110; x++) out.push_back(GetPixel(dc, x, y));
    ReleaseDC(parent_, dc);
    return out;
  };
  std::vector<COLORREF> alone = pixels();
  HWND group = ctl("button", "Group", BS_GROUPBOX, 10, 10, 200, 100, 2);
  // The frame painted again on its own, as when its text changes.
  InvalidateRect(group, nullptr, TRUE);
  UpdateWindow(group);
  platUserPump();
  std::vector<COLORREF> framed = pixels();
  long differing = 0;
  for (size_t i = 0; i < alone.size(); i++) differing += framed[i] != alone[i];
  EXPECT_EQ(differing, 0) << "pixels of the check box painted over";
  HDC dc = GetDC(parent_);
  // The group box starts at x = 10, so x = 5 is the bare parent and x = 10 the left edge. A frame
  // that was not drawn at all would otherwise pass the comparison.
  COLORREF background = GetPixel(dc, 5, 60), edge = GetPixel(dc, 10, 60);
  ReleaseDC(parent_, dc);
  EXPECT_NE(edge, background) << "the frame is drawn";
}

// Shortens a caption in place and compares the top band with a group box made with the short
// caption from the start. The first box is destroyed before the second is made, since both take
// the same rectangle.
TEST_F(ButtonTest, AGroupBoxGivenAShorterCaptionShowsOnlyIt) {
  auto pixels = [&] {
    std::vector<COLORREF> out;
    HDC dc = GetDC(parent_);
    for (int y = 10; y < 40; y++)
      for (int x = 10; x < 210; x++) out.push_back(GetPixel(dc, x, y));
    ReleaseDC(parent_, dc);
    return out;
  };
  HWND group = ctl("button", "A rather long caption", BS_GROUPBOX, 10, 10, 200, 100, 1);
  SetWindowTextA(group, "G");
  UpdateWindow(parent_);
  platUserPump();
  std::vector<COLORREF> changed = pixels();
  DestroyWindow(group);
  UpdateWindow(parent_);
  ctl("button", "G", BS_GROUPBOX, 10, 10, 200, 100, 2);
  std::vector<COLORREF> fresh = pixels();
  long differing = 0;
  for (size_t i = 0; i < fresh.size(); i++) differing += changed[i] != fresh[i];
  EXPECT_EQ(differing, 0) << "pixels of the old caption left";
}

// A push button asks with WM_CTLCOLORBTN, a check box with WM_CTLCOLORSTATIC. The handle in lParam
// tells whose request it was.
TEST_F(ButtonTest, ButtonsAskTheParentForTheirColours) {
  HWND push = ctl("button", "P", BS_PUSHBUTTON, 10, 10, 60, 20, 1);
  HWND box = ctl("button", "C", BS_CHECKBOX, 10, 40, 60, 20, 2);
  bool btn = false, stat = false;
  for (const NOTE_T& n : notes_) {
    btn = btn || (n.message == WM_CTLCOLORBTN && HWND(n.lParam) == push);
    stat = stat || (n.message == WM_CTLCOLORSTATIC && HWND(n.lParam) == box);
  }
  EXPECT_TRUE(btn);
  EXPECT_TRUE(stat);
}

TEST_F(ButtonTest, BitmapButtonsTakeTheirImage) {
  HWND b = ctl("button", "", BS_PUSHBUTTON | BS_BITMAP, 10, 10, 40, 40, 1);
  HDC screen = GetDC(0);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 10, 10);
  ReleaseDC(0, screen);
  // Returns the former image, which is 0 the first time.
  EXPECT_EQ(SendMessageA(b, BM_SETIMAGE, IMAGE_BITMAP, LPARAM(bmp)), 0);
  EXPECT_EQ(HBITMAP(SendMessageA(b, BM_GETIMAGE, IMAGE_BITMAP, 0)), bmp);
  // The test owns the bitmap, and deletes it after the button that shows it is gone.
  DestroyWindow(b);
  DeleteObject(bmp);
}

// Draws the four kinds in two rows, plain above, checked and pushed below. Column 3 of row 1 is
// the group box at 236, 68. Neither state is reached by clicks, so the picture does not depend on
// the mouse.
TEST_F(ButtonTest, PushCheckRadioAndGroupInBothStatesMatchTheirGolden) {
  const DWORD kinds[] = {BS_PUSHBUTTON, BS_CHECKBOX, BS_RADIOBUTTON, BS_GROUPBOX};
  const char* names[] = {"Push", "Check", "Radio", "Group"};
  for (int row = 0; row < 2; row++)
    for (int i = 0; i < 4; i++) {
      HWND b = ctl("button", names[i], kinds[i], 8 + 76 * i, 8 + 60 * row, 70, i == 3 ? 50 : 24, 1 + i);
      if (row == 1) {
        SendMessageA(b, BM_SETCHECK, BST_CHECKED, 0);
        SendMessageA(b, BM_SETSTATE, TRUE, 0);
      }
    }
  UpdateWindow(parent_);
  platUserPump();
  const std::string path = golden("buttons.png");
  // With the variable set the picture is written first and then compared with itself, so such a
  // run renews the golden and proves nothing about the drawing.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(parent_, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(parent_, path.c_str(), &differing)) << differing << " pixels differ from " << path;
}
}  // namespace
