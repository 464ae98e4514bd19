// Header control: items in and out, the divider drag and its notifications,
// clicks, the layout for a font, hit tests and the picture of the items.
#include <cstdlib>

#include <functional>

#include "platform/comctl/commctrl.h"
#include "platform/gdi/gdiscreen.h"
#include "platform/user/controls/ctlpriv.h"
#include "platform/user/controls/tests/ctlfixture.h"

namespace {
// Drives a header control with mouse input and messages and compares the notifications its parent
// receives with those expected. The fixture puts its own handler in front of the parent's: each
// WM_NOTIFY becomes an HDNOTE_T in hd_, and the handler can refuse one code or run a callback in
// the middle of a change. Most tests start from three(), whose items span 0 to 60, 60 to 140 and
// 140 to 210, and the coordinates in the tests follow from those widths.
struct HDNOTE_T {
  UINT code;
  int item;
  int width;   // the record's width, -1 without one
};

class HeaderTest : public CtlTest {
 protected:
  void SetUp() override {
    CtlTest::SetUp();
    // The former handler is copied before proc is replaced; the new one passes it everything but
    // WM_NOTIFY.
    auto record = proc;
    proc = [this, record](HWND w, UINT m, WPARAM wp, LPARAM lp, LRESULT* r) {
      if (m == WM_NOTIFY) {
        auto* nm = reinterpret_cast<NMHEADERA*>(lp);
        // The width is read only when the record is present and its mask names it, since cxy has
        // no meaning otherwise.
        hd_.push_back({nm->hdr.code, nm->iItem, nm->pitem && (nm->pitem->mask & HDI_WIDTH) ? nm->pitem->cxy : -1});
        *r = nm->hdr.code == refuse_ ? 1 : 0;
        // Runs after the notification is recorded and before the control gets its answer, so a
        // callback can change the header while the control waits.
        if (nm->hdr.code == HDN_ITEMCHANGINGA && onChanging_) onChanging_(nm->hdr.hwndFrom);
        return true;
      }
      return record(w, m, wp, lp, r);
    };
  }
  // A header with three items 60, 80 and 70 wide.
  HWND three(DWORD style = HDS_BUTTONS) {
    HWND h = ctl(WC_HEADERA, "", style, 0, 0, 300, 22, 9);
    const char* names[] = {"Name", "Size", "Kind"};
    int widths[] = {60, 80, 70};
    for (int i = 0; i < 3; i++) {
      HDITEMA it{};
      it.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_LPARAM;
      it.pszText = const_cast<LPSTR>(names[i]);
      it.cxy = widths[i];
      it.fmt = HDF_STRING | (i == 1 ? HDF_CENTER : i == 2 ? HDF_RIGHT : HDF_LEFT);
      it.lParam = 100 + i;
      EXPECT_EQ(SendMessageA(h, HDM_INSERTITEMA, WPARAM(i), ctlPtr(&it)), i);
    }
    // Drops whatever creating and filling the header sent, so a test sees only its own
    // notifications.
    hd_.clear();
    return h;
  }
  // Asks the control itself; -1 means it refused the index.
  int width(HWND h, int i) {
    HDITEMA it{};
    it.mask = HDI_WIDTH;
    return SendMessageA(h, HDM_GETITEMA, WPARAM(i), ctlPtr(&it)) ? it.cxy : -1;
  }
  std::vector<HDNOTE_T> hd_;
  // The code answered with 1, which refuses the action; 0 matches no header notification and so
  // allows them all.
  UINT refuse_ = 0;
  std::function<void(HWND)> onChanging_;
};

// EXPECT_EQ needs this to compare whole lists of notes, and PrintTo below makes a failure readable
// as code/item/width.
bool operator==(const HDNOTE_T& a, const HDNOTE_T& b) {
  return a.code == b.code && a.item == b.item && a.width == b.width;
}
void PrintTo(const HDNOTE_T& n, std::ostream* os) { *os << int(n.code) << "/" << n.item << "/" << n.width; }

TEST_F(HeaderTest, DraggingTheSecondDividerNotifiesAndSetsTheNewWidth) {
  HWND h = three();
  // The divider after item 1 is at 60 + 80 = 140.
  press(h, 140, 10);
  // The simulated mouse takes screen coordinates, hence the conversion. Moving from 140 to 160
  // adds 20 to the width of 80.
  POINT p{160, 10};
  ClientToScreen(h, &p);
  platUserMouse(p.x, p.y, 0, false);
  platUserPump();
  release(h, 160, 10);
  std::vector<HDNOTE_T> want = {{HDN_BEGINTRACKA, 1, 80}, {HDN_TRACKA, 1, 100}, {HDN_TRACKA, 1, 100},
                                {HDN_ENDTRACKA, 1, 100},  {HDN_ITEMCHANGINGA, 1, 100},
                                {HDN_ITEMCHANGEDA, 1, 100}};
  // The release may or may not bring a move of its own first.
  std::vector<HDNOTE_T> got;
  // Runs of HDN_TRACK are folded into one, and the second HDN_TRACK is taken out of the expected
  // list to match, so the number of moves does not matter but the order does.
  for (const HDNOTE_T& n : hd_)
    if (!(n.code == HDN_TRACKA && !got.empty() && got.back().code == HDN_TRACKA)) got.push_back(n);
  want.erase(want.begin() + 2);
  EXPECT_EQ(got, want);
  EXPECT_EQ(width(h, 1), 100);
  RECT r{};
  SendMessageA(h, HDM_GETITEMRECT, 2, ctlPtr(&r));
  // Item 2 now starts at 60 + 100 = 160.
  EXPECT_EQ(r.left, 160) << "the items after move along";
}

TEST_F(HeaderTest, TheParentMayRefuseTheDragOrTheChange) {
  struct {
    UINT refuse;
    int width;
  } cases[] = {{HDN_BEGINTRACKA, 80}, {HDN_ITEMCHANGINGA, 80}, {0, 50}};
  for (const auto& c : cases) {
    HWND h = three();
    refuse_ = c.refuse;
    press(h, 140, 10);
    release(h, 110, 10);
    EXPECT_EQ(width(h, 1), c.width) << int(c.refuse);
    // Each case makes a header of its own, so a width changed in one does not reach the next.
    DestroyWindow(h);
  }
}

// A parent that removes the item while asked about its change leaves
// nothing to change.
TEST_F(HeaderTest, AnItemRemovedWhileAskedIsNotChanged) {
  HWND h = three();
  // Deletes the very item whose width is being set, so the index is out of range by the time the
  // parent has answered.
  onChanging_ = [](HWND from) { SendMessageA(from, HDM_DELETEITEM, 2, 0); };
  HDITEMA it{};
  it.mask = HDI_WIDTH;
  it.cxy = 40;
  EXPECT_FALSE(SendMessageA(h, HDM_SETITEMA, 2, ctlPtr(&it)));
  EXPECT_EQ(SendMessageA(h, HDM_GETITEMCOUNT, 0, 0), 2);
  // The neighbour keeps its width; the 40 meant for the removed item must not land on it.
  EXPECT_EQ(width(h, 1), 80);
}

TEST_F(HeaderTest, FullDragChangesTheWidthAsTheMouseMoves) {
  HWND h = three(HDS_BUTTONS | HDS_FULLDRAG);
  press(h, 60, 10);
  POINT p{90, 10};
  ClientToScreen(h, &p);
  platUserMouse(p.x, p.y, 0, false);
  platUserPump();
  // Read while the button is still down: 60 + 30 = 90 must already be in force, unlike a drag
  // without HDS_FULLDRAG.
  EXPECT_EQ(width(h, 0), 90) << "before the release";
  release(h, 90, 10);
  EXPECT_EQ(width(h, 0), 90);
}

TEST_F(HeaderTest, ClicksAndDoubleClicksOnItemsAndDividers) {
  HWND h = three();
  click(h, 100, 10);
  ASSERT_FALSE(hd_.empty());
  EXPECT_EQ(hd_.back(), (HDNOTE_T{HDN_ITEMCLICKA, 1, -1}));
  hd_.clear();
  SendMessageA(h, WM_LBUTTONDBLCLK, 0, MAKELONG(100, 10));
  // 61 lies just inside item 1 but still counts as the divider after item 0, because a divider can
  // be caught from both sides.
  SendMessageA(h, WM_LBUTTONDBLCLK, 0, MAKELONG(61, 10));
  EXPECT_EQ(hd_, (std::vector<HDNOTE_T>{{HDN_ITEMDBLCLICKA, 1, -1}, {HDN_DIVIDERDBLCLICKA, 0, -1}}));
}

TEST_F(HeaderTest, HitTestsOrderAndBadIndexes) {
  HWND h = three();
  struct {
    int x, y;
    UINT flags;
    int item;
  } cases[] = {{30, 10, HHT_ONHEADER, 0}, {59, 10, HHT_ONDIVIDER, 0}, {100, 10, HHT_ONHEADER, 1},
               {250, 10, HHT_NOWHERE, -1}, {30, 40, HHT_NOWHERE, -1}};
  for (const auto& c : cases) {
    HDHITTESTINFO ht{{c.x, c.y}, 0, -1};
    EXPECT_EQ(SendMessageA(h, HDM_HITTEST, 0, ctlPtr(&ht)), c.item) << c.x << "," << c.y;
    EXPECT_EQ(ht.flags, c.flags) << c.x << "," << c.y;
  }
  HDITEMA it{};
  it.mask = HDI_ORDER;
  it.iOrder = 0;
  // Moves item 2 to the front of the display order; its index stays 2, which is what
  // HDM_ORDERTOINDEX must answer for place 0.
  EXPECT_TRUE(SendMessageA(h, HDM_SETITEMA, 2, ctlPtr(&it)));
  EXPECT_EQ(SendMessageA(h, HDM_ORDERTOINDEX, 0, 0), 2);
  EXPECT_EQ(SendMessageA(h, HDM_ORDERTOINDEX, 3, 0), -1);
  EXPECT_FALSE(SendMessageA(h, HDM_GETITEMA, 3, ctlPtr(&it)));
  EXPECT_FALSE(SendMessageA(h, HDM_DELETEITEM, 5, 0));
  EXPECT_TRUE(SendMessageA(h, HDM_DELETEITEM, 0, 0));
  EXPECT_EQ(SendMessageA(h, HDM_GETITEMCOUNT, 0, 0), 2);
  it.mask = HDI_LPARAM;
  SendMessageA(h, HDM_GETITEMA, 0, ctlPtr(&it));
  // Deletion goes by index, not by place: item 0 with lParam 100 is gone and the one with 101 has
  // moved up to index 0.
  EXPECT_EQ(it.lParam, 101);
}

TEST_F(HeaderTest, TheLayoutAnswersTheHeightForTheFont) {
  HWND h = three();
  HDC dc = GetDC(h);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  ReleaseDC(h, dc);
  RECT r{0, 0, 300, 200};
  WINDOWPOS wp{};
  // The layout record only points at the rectangle and the position, so the control writes its
  // answers straight into r and wp.
  HDLAYOUT l{&r, &wp};
  ASSERT_TRUE(SendMessageA(h, HDM_LAYOUT, 0, ctlPtr(&l)));
  EXPECT_GT(wp.cy, int(tm.tmHeight));
  EXPECT_EQ(r.top, wp.cy) << "the rest of the rectangle is below the header";
  EXPECT_EQ(wp.cx, 300);
}

TEST_F(HeaderTest, Picture) {
  HWND h = three();
  HDITEMA it{};
  // The mask leaves out the width, so only the text and alignment of item 0 change in the picture.
  it.mask = HDI_TEXT | HDI_FORMAT;
  it.pszText = const_cast<LPSTR>("Mid");
  it.fmt = HDF_STRING | HDF_CENTER;
  SendMessageA(h, HDM_SETITEMA, 0, ctlPtr(&it));
  // Painting has to be finished before the pixels are compared.
  UpdateWindow(parent_);
  platUserPump();
  const std::string path = golden("header.png");
  // With the variable set the reference picture is written anew first, and the comparison below
  // then runs against it.
  if (std::getenv("VX_UPDATE_GOLDEN")) {
    ASSERT_TRUE(platGdiSnapshot(parent_, path.c_str()));
  }
  long differing = -1;
  EXPECT_TRUE(platGdiMatchesPng(parent_, path.c_str(), &differing)) << differing << " pixels differ from " << path;
}
}  // namespace
