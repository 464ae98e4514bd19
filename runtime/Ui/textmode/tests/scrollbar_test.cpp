// The text-mode scroll bar beside a list, drawn on the character screen.
#include <string>

#include "console.h"
#include "textwin.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
// The bar asks its list for EXTENT; SCROLL and PARTNER are what the list is told by the bar.
enum : int32_t { SCROLL_CLASS = 5, EXTENT = 223, PARTNER = 243, SCROLL = 68 };

// A list stand-in: shown from (3, 20), `listRows` rows high; it records the
// scrolls and partner changes it is told of.
int32_t listRows = 0;
std::vector<std::pair<int32_t, int32_t>> told;
// Answers the extent with a start of row 3, column 20, and the height set by the test. Of a scroll
// or partner message only the first argument is kept, in order of arrival.
int32_t listHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == EXTENT) {
    *reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a1))) = 3;
    *reinterpret_cast<int32_t*>(uintptr_t(uint32_t(a2))) = 20;
    return listRows;
  }
  if (m == SCROLL || m == PARTNER) {
    told.push_back({m, a1});
    return 0;
  }
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}

class ScrollBars : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    startOnScreen();
    told.clear();
    list_ = make(clsAddClass(listHandler, 2, 0, 0, 0, -1), objFromId(OBJ_ID_DESKTOP));
  }
  void TearDown() override {
    objEndUi();
    UiTest::TearDown();
  }
  OBJECT_T* bar(int32_t rows) {
    // Set before the bar is made, since the bar takes its height from the list. The value is
    // shared, so the latest call decides for all bars.
    listRows = rows;
    OBJECT_T* b = objCreate(list_, objClassRecordSize(SCROLL_CLASS), SCROLL_CLASS, "SCROLL_BAR", 1, 0, 0);
    objSend(b, 273, 0x70, 0x07);
    return b;
  }
  static std::string column(int32_t c, int32_t from, int32_t rows) {
    std::string s;
    for (int32_t r = from; r < from + rows; ++r) s += vscreenRowText(r)[c];
    return s;
  }
  OBJECT_T* list_ = nullptr;
};

TEST_F(ScrollBars, TheBarStandsRightOfTheListWithArrowsAroundTheTrack) {
  OBJECT_T* b = bar(3);
  EXPECT_EQ(objSend(b, MSG_RECORD_SIZE, 0, 0), 296);
  objSend(b, 220, 1, 0);
  // Three list rows give five cells, rows 3 to 7: the arrows are added to the track, not taken
  // from it.
  EXPECT_EQ(column(20, 3, 5), "\x1e\xb0\xb0\xb0\x1f");
  EXPECT_EQ(vscreenAttr(3, 20), 0x70);
  EXPECT_EQ(vscreenAttr(4, 20), 0x07);
  int32_t row = 0, col = 0;
  // Message 224 takes the column address first, the reverse of 223.
  objSend(b, 224, int32_t(uintptr_t(&col)), int32_t(uintptr_t(&row)));
  EXPECT_EQ(row, 3);
  EXPECT_EQ(col, 20);

  OBJECT_T* empty = bar(0);
  // The first bar and its cells must be gone, or they would show below the short one.
  objSend(b, MSG_DESTROY, 0, 0);
  termClearScreen();
  objSend(empty, 220, 1, 0);
  EXPECT_EQ(column(20, 3, 3), "\x1e\x1f ") << "a track of length 0: only the two arrows";
}

TEST_F(ScrollBars, ArrowsHitTestAndPresses) {
  OBJECT_T* b = bar(4);
  // Message 208 answers 1 only if an arrow changed; 3 leaves that arrow as it is.
  EXPECT_EQ(objSend(b, 208, 3, 3), 0) << "3 keeps both";
  EXPECT_EQ(objSend(b, 208, 3, 0), 1);
  EXPECT_EQ(objSend(b, 208, 3, 0), 0) << "no change the second time";
  // With four rows the up arrow is on row 3, the track on 4 to 7 and the down arrow on 8. An arrow
  // that is off answers -3 like the track.
  struct { int32_t row, column, answer; } hits[] = {
      {3, 20, 1}, {8, 20, -3} /* the down arrow is off */, {5, 20, -3}, {5, 21, 0}, {9, 20, 0},
  };
  for (auto h : hits) EXPECT_EQ(objSend(b, 206, (h.row << 16) + h.column, 0), h.answer) << h.row << "," << h.column;
  objSend(b, 208, 1, 1);
  EXPECT_EQ(objSend(b, 206, (8 << 16) + 20, 0), 2);
  list_->flags |= OBJF_MODAL_STOP;
  EXPECT_EQ(objSend(b, 206, 0, 0), -1) << "outside, under a modal-stop list";

  objSend(b, 253, 2, 0);
  objSend(b, MSG_DESTROY, 0, 0);
  // The scroll comes from message 253; destroying the bar then tells the list that its partner is
  // 0.
  EXPECT_EQ(told, (std::vector<std::pair<int32_t, int32_t>>{{SCROLL, 1}, {PARTNER, 0}}));
}
}  // namespace
