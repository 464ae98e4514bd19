// Text-mode menus and lists: selections, current and top items, inserts and
// scrolling, layout from the screen page; the traversal of the focus tree.
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "focus.h"
#include "textwin.h"
#include "forms.h"
#include "items.h"
#include "navigate.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
// Class numbers and message numbers share this enum. The int32_t base lets them go straight into
// create and objSend; messages without a name here, such as 204, stand as bare numbers in the
// tests.
enum : int32_t {
  MENU_CLASS = 3, LIST_CLASS = 6, CURRENT = 13, SET_CURRENT = 14, TOP = 15, COUNT = 21, SELECTED = 23,
  SELECT_ALL = 24, STYLE = 31, IS_SELECTED = 37, SELECT = 38, TEXT = 17, APPEND = 57, SCROLL = 68,
  SET_LAYOUT = 127, LAYOUT = 128, SET_GRID = 417, GRID = 418, SELF = 457,
};

class MenusAndLists : public UiTest {
 protected:
  // The order is fixed: the pages and the closing CODE_RETURN must be in the builder before load
  // takes it, and the UI starts only on a loaded program. The tests name the pages by the numbers
  // given here, so a new page belongs after these two.
  void SetUp() override {
    UiTest::SetUp();
    b.addTextPage("_ _ _\n_ _ _\n_ _ _\n_ _ _");   // page 1: three to a row on four rows
    b.addTextPage("____\n____\n____");            // page 2: one column of three rows
    b.add(CODE_RETURN);
    load(b);
    objStartUi();
  }
  void TearDown() override {
    objEndUi();
    UiTest::TearDown();
  }
  // Each item goes in at position i, which is the end of the list at that moment, so create(cls,
  // page, 3) gives item0, item1, item2 at positions 0 to 2. The object hangs under the desktop,
  // and with items left at 0 it starts empty.
  static OBJECT_T* create(int32_t cls, int32_t page, int32_t items = 0) {
    OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, "", page, 0, 0);
    for (int32_t i = 0; i < items; ++i) itemInsert(o, i, 0, ("item" + std::to_string(i)).c_str());
    return o;
  }
  ProgBuilder b;
};

TEST_F(MenusAndLists, SeveralSelectionsOnlyWithCheckStyleTwo) {
  // Columns: the style, the number selected after items 0 and 1 were both selected, and whether
  // item 0 is still among them. Under style 2 both stay (2, 1); under 0 and 1 the second selection
  // displaces the first (1, 0).
  struct CASE_T {
    int32_t style, count, first;
  } cases[] = {{2, 2, 1}, {0, 1, 0}, {1, 1, 0}};
  for (const CASE_T& c : cases) {
    OBJECT_T* m = create(MENU_CLASS, 1, 3);
    objSend(m, STYLE, c.style, 0);
    objSend(m, SELECT, 0, 1);
    objSend(m, SELECT, 1, 1);
    EXPECT_EQ(objSend(m, SELECTED, 0, 0), c.count) << c.style;
    EXPECT_EQ(objSend(m, IS_SELECTED, 0, 0), c.first) << c.style;
    EXPECT_EQ(objSend(m, IS_SELECTED, 1, 0), 1) << c.style;
    objSend(m, SELECT, 1, 3);   // toggles
    EXPECT_EQ(objSend(m, IS_SELECTED, 1, 0), 0) << c.style;
    // Selecting all gives 3 under the single-selection styles too: the limit to one item is kept
    // by message 38, not by 24.
    objSend(m, SELECT_ALL, 1, 0);
    EXPECT_EQ(objSend(m, SELECTED, 0, 0), 3);
    objSend(m, 204, 0, 0);
  }
}

TEST_F(MenusAndLists, TheRecordOfAMenuOrListIs340Bytes) {
  // Classes built on them place their own data after these 340 bytes.
  for (int32_t cls : {int32_t(MENU_CLASS), int32_t(LIST_CLASS), 7, 9, 21, 22}) {
    // The class answers the size that create hands to objCreate, and the live object must answer
    // the same through its handler. A difference would put a derived class's data at the wrong
    // offset.
    EXPECT_EQ(objClassRecordSize(cls), 340) << cls;
    OBJECT_T* o = create(cls, 1, 2);
    EXPECT_EQ(objSend(o, MSG_RECORD_SIZE, 0, 0), 340) << cls;
    objSend(o, 204, 0, 0);
  }
}

TEST_F(MenusAndLists, PositionsOutsideTheMenuChangeNothing) {
  OBJECT_T* m = create(MENU_CLASS, 1, 3);
  // With three items the valid positions are 0 to 2, so 2 is the last that is accepted and 3, the
  // count itself, the first that is ignored. That case raises no error, while asking for the text
  // at position 5 answers 0 and leaves an error pending.
  objSend(m, SET_CURRENT, 2, 0);
  EXPECT_EQ(objSend(m, CURRENT, 0, 0), 2);
  objSend(m, SET_CURRENT, 3, 0);
  EXPECT_EQ(objSend(m, CURRENT, 0, 0), 2) << "14 with the count changes nothing";
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(objSend(m, TEXT, 5, 0), 0);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, ITEM_ERR_POSITION);
  // The expected error is dropped here so that it does not stay pending during the sends that
  // follow.
  errClear();
  EXPECT_EQ(objSend(m, SELECT, 7, 1), 1) << "a missing item answers 1";
  EXPECT_EQ(objSend(m, SELF, 0, 0), m->id);
  // The text comes back as an int32_t. Going through uint32_t first keeps an address with its top
  // bit set from being sign-extended when it widens to a 64-bit pointer.
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(m, TEXT, 1, 0)))), "item1");
}

TEST_F(MenusAndLists, TheLayoutComesFromThePageWindows) {
  OBJECT_T* m = create(MENU_CLASS, 1);
  // Two values packed in one word, the second argument of 417 in the high half: 1 * 65536 + 3 =
  // 65539. No item exists yet, so these numbers can only come from the page, with three windows
  // across and four down.
  EXPECT_EQ(objSend(m, GRID, 0, 0), 1 * 65536 + 3) << "417 (3, 1)";
  EXPECT_EQ(objSend(m, LAYOUT, 0, 0), 3) << "127 (3, 4)";
  // The second value of message 127 is kept in the field `unused`, so that field carries the row
  // count of the layout and must not be dropped or reused.
  EXPECT_EQ(itemList(m)->unused, 4);
  EXPECT_EQ(objSend(m, 129, 0, 0), 12);
  // Position 4 is counted from 0: 4 / 3 gives row 1, and 4 % 3 gives the second window of that
  // row. The windows stand at columns 0, 2 and 4, hence column 2.
  EXPECT_EQ(objSend(m, 440, 4, 0), 1 * 65536 + 2) << "item 5 stands on row 1, column 2";
  objSend(m, 320, 4, 0x4F);
  EXPECT_EQ(objSend(m, 321, 4, 0), 0x4F);
  // Both start at -1, which is no valid answer, so a handler that forgets to write through the
  // addresses is noticed.
  int32_t row = -1, column = -1;
  EXPECT_EQ(objSend(m, 223, int32_t(uintptr_t(&row)), int32_t(uintptr_t(&column))), 4) << "rows from first to last";
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 1) << "the column after the first item";
}

TEST_F(MenusAndLists, AppendsAndPagesOfAList) {
  OBJECT_T* l = create(LIST_CLASS, 2);
  const char* first = "first";
  EXPECT_EQ(objSend(l, APPEND, 0, int32_t(uintptr_t(first))), 0);
  EXPECT_EQ(objSend(l, COUNT, 0, 0), 1);
  EXPECT_EQ(objSend(l, CURRENT, 0, 0), 0);
  EXPECT_EQ(objSend(l, TOP, 0, 0), 0);
  // The answers 0 above could also come from a list that holds nothing, so the pointers are
  // compared as well: the first append has to make its item current and top at once.
  ITEM_LIST_T* list = itemList(l);
  EXPECT_EQ(list->current, list->first);
  EXPECT_EQ(list->top, list->first);
  for (int32_t i = 1; i < 10; ++i) objSend(l, APPEND, i, int32_t(uintptr_t("more")));
  objSend(l, SET_GRID, 1, 3);     // one column, three rows
  objSend(l, SET_LAYOUT, 1, 1);
  // Appending can move the list down to the new item, so the current item is put back to 0 before
  // paging is measured.
  objSend(l, SET_CURRENT, 0, 0);
  objSend(l, 16, 0, 0);
  // A page keeps one row in sight: with three rows of one item each it moves by 2, taking both the
  // top and the current item from 0 to 2.
  objSend(l, SCROLL, 1, 0);       // a page: (3 / 1 - 1) x 1 items
  EXPECT_EQ(objSend(l, TOP, 0, 0), 2);
  EXPECT_EQ(objSend(l, CURRENT, 0, 0), 2);
  // From 2 a step of 5 upwards would end at -3; the list stops at its first item instead.
  objSend(l, SCROLL, 0, 5);       // up past the start: clamped at 0
  EXPECT_EQ(objSend(l, TOP, 0, 0), 0);
  objSend(l, 204, 0, 0);
}

TEST_F(MenusAndLists, ShownItemsAreWrittenIntoTheirWindows) {
  openScreen();
  OBJECT_T* l = create(LIST_CLASS, 2);
  objSend(l, SET_GRID, 1, 3);     // one column, three rows
  objSend(l, SET_LAYOUT, 1, 1);
  // Message 4 with 1 displays the list and opens its text window. The rows can be read from the
  // screen only after this.
  objSend(l, 4, 1, 0);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 4), "____") << "no item: the fill character";
  ASSERT_NE(l->textWindow, nullptr);
  const char* texts[] = {"ab", "cd", "ef", "gh"};
  // Each append passes 0 as first argument, yet the rows below show the texts in the order sent,
  // so a new item goes to the end. Four items on three rows push the top to item 1, and a
  // two-letter text is padded with blanks, not with the fill character.
  for (const char* t : texts) objSend(l, APPEND, 0, int32_t(uintptr_t(t)));
  auto row = [](int32_t r) { return std::string(vscreenRowText(r)).substr(0, 4); };
  EXPECT_EQ(row(0), "cd  ") << "appending below the window scrolls the new item into view";
  EXPECT_EQ(row(1), "ef  ");
  EXPECT_EQ(row(2), "gh  ");
  objSend(l, SET_CURRENT, 0, 0);
  EXPECT_EQ(row(0), "ab  ");
  EXPECT_EQ(row(2), "ef  ");
  // Item 1 is on row 1 because the list is back at its top. The mark \"[ ] \" alone takes the four
  // columns, so nothing of \"cd\" is left to see.
  objSend(l, 43, 1, 1);    // a mark shows before the text
  EXPECT_EQ(row(1), "[ ] ") << "cut at the window width";
  objSend(l, SELECT, 1, 1);
  EXPECT_EQ(row(1), "[X] ");
  // Row 2 is checked because its item has no mark: with the text gone the fill character shows
  // again.
  objSend(l, 59, 0, 0);    // every text emptied
  EXPECT_EQ(row(2), "____");
  objSend(l, 204, 0, 0);
}

TEST_F(MenusAndLists, SetLocationMovesTheListAndItsWindow) {
  openScreen();
  SCREEN_PAGE_T* page = formPage(2);
  // The page is resized before message 4 opens the window, so that the window takes the small size
  // and its move leaves blanks behind.
  page->row = page->column = 0;   // a page of its own size, not the whole screen
  page->width = 4;
  OBJECT_T* l = create(LIST_CLASS, 2);
  objSend(l, 4, 1, 0);
  ASSERT_NE(l->textWindow, nullptr);
  auto at = [](int32_t r, int32_t c) { return std::string(vscreenRowText(r)).substr(size_t(c), 4); };
  ASSERT_EQ(at(0, 0), "____");
  // Message 6 takes row and column apart, while 5 answers them in one word with the row in the
  // high half: (5 << 16) + 10 = 327690. Bits 4 and 5 of the flags keep the mode, 0 for absolute.
  objSend(l, 6, 5, 10);
  EXPECT_EQ(objSend(l, 5, 0, 0), (5 << 16) + 10);
  EXPECT_EQ(at(5, 10), "____") << "the window stands at its new place";
  EXPECT_EQ(at(6, 10), "____");
  EXPECT_EQ(at(0, 0), "    ") << "and has left the old one";
  EXPECT_EQ((l->flags >> 4) & 3, 0u) << "absolute";
  // Relative to the parent (mode 1 in bits 16-17 of the row), also for an
  // object without a window of its own: its page moves.
  OBJECT_T* child = objCreate(l, objClassRecordSize(MENU_CLASS), MENU_CLASS, "", 1, 0, 0);
  // The parent stands at row 5, column 10, so the offsets 2 and 3 lead to 7 and 13. Message 5
  // answers the resulting absolute place, not the offsets.
  objSend(child, 6, (1 << 16) | 2, 3);
  EXPECT_EQ(objSend(child, 5, 0, 0), (7 << 16) + 13);
  EXPECT_EQ(formPage(1)->row, 7);
  EXPECT_EQ(formPage(1)->column, 13);
  EXPECT_EQ((child->flags >> 4) & 3, 1u);
  // The low 16 bits of the row are read as signed: 0xFFFF is -1, giving 5 - 1 = 4, and the column
  // is 10 + 1 = 11. The mode bits lie above them and are not touched by the sign.
  objSend(child, 6, (1 << 16) | 0xFFFF, 1);   // a signed row: one above the parent's
  EXPECT_EQ(objSend(child, 5, 0, 0), (4 << 16) + 11);
  objSend(child, 6, 1, 1);
  EXPECT_EQ(objSend(child, 5, 0, 0), (1 << 16) + 1) << "mode 0 again: absolute";
  EXPECT_EQ((child->flags >> 4) & 3, 0u);
  objSend(child, 204, 0, 0);
  objSend(l, 204, 0, 0);
}

TEST_F(MenusAndLists, ScrollOffsetsGoToTheListsScrollBar) {
  OBJECT_T* l = create(LIST_CLASS, 2, 3);
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  // The desktop gets an offset of its own first. If the list passed 142 on to it instead of to a
  // bar, the 9 checked further down would be gone.
  objSend(desktop, 142, 9, 0);
  EXPECT_EQ(objSend(l, 143, 0, 0), 0) << "no partner yet: nothing to ask";
  EXPECT_EQ(itemList(l)->scrollBar, nullptr);
  // Setting an offset creates the missing scroll bar, whereas merely asking with 143 answered 0
  // and created none. From then on the list answers with what its bar holds.
  EXPECT_EQ(objSend(l, 142, 3, 0), 0);
  OBJECT_T* bar = itemList(l)->scrollBar;
  ASSERT_NE(bar, nullptr) << "the partner is made for the offset";
  EXPECT_EQ(objSend(bar, 143, 0, 0), 3);
  EXPECT_EQ(objSend(l, 143, 0, 0), 3);
  EXPECT_EQ(objSend(desktop, 143, 0, 0), 9) << "the desktop keeps its own";
  OBJECT_T* menu = create(MENU_CLASS, 1, 1);
  EXPECT_EQ(objSend(menu, 142, 4, 0), 0);
  EXPECT_EQ(objSend(menu, 143, 0, 0), 0) << "a menu has no scroll bar";
  EXPECT_EQ(menu->childCount, 0);
  objSend(menu, 204, 0, 0);
  objSend(l, 204, 0, 0);
}

TEST_F(MenusAndLists, ThePaletteFlagTakesElementZeroOfTheScheme) {
  OBJECT_T* m = create(MENU_CLASS, 2);
  ASSERT_TRUE(clsSetScheme(MENU_CLASS, 4));
  // Elements 0 and 1 get different colours so that the result shows which one was taken; 0x1E has
  // to reach both the window and the page colour.
  clsPaletteSet(4, 0, 0x1E);
  clsPaletteSet(4, 1, 0x2F);
  objSend(m, 67, 1, 0);
  EXPECT_EQ(objSend(m, 66, 0, 0), 1);
  int32_t window = 0, page = 0;
  formGetPageColors(2, &window, &page);
  EXPECT_EQ(window, 0x1E);
  EXPECT_EQ(page, 0x1E);
  objSend(m, 67, 0, 0);    // clearing the flag leaves the colours
  EXPECT_EQ(objSend(m, 66, 0, 0), 0);
  formGetPageColors(2, &window, &page);
  EXPECT_EQ(window, 0x1E);
  objSend(m, 204, 0, 0);
}

TEST_F(MenusAndLists, ObjectsOfOnePageShareItsTextWindow) {
  openScreen();
  OBJECT_T* first = create(MENU_CLASS, 2);
  OBJECT_T* second = create(MENU_CLASS, 2);
  SCREEN_PAGE_T* page = formPage(2);
  EXPECT_EQ(objSend(first, 4, 1, 0), 0);
  ASSERT_NE(first->textWindow, nullptr);
  // The bits of the page flags from bit 2 up count the objects using the page's window; the two
  // lowest bits are not part of the count, hence the shift.
  EXPECT_EQ(page->flags >> 2, 1);
  EXPECT_EQ(objSend(second, 4, 1, 0), 0);
  EXPECT_EQ(second->textWindow, first->textWindow);
  EXPECT_EQ(page->flags >> 2, 2);
  EXPECT_EQ(formDisplayFind(second->id), 1);
  EXPECT_EQ(std::string(vscreenRowText(0)).substr(0, 4), "____") << "the page is drawn in the window";

  struct HIT_T {
    // Page 2 is four columns wide and three rows high, with one item to a row, so row r answers r
    // + 1. Column 5 lies to the right of the window and row 3 below it: both answer 0.
    int32_t row, column, answer;
  } hits[] = {{0, 0, 1}, {1, 3, 2}, {2, 0, 3}, {0, 5, 0}, {3, 0, 0}};
  for (const HIT_T& h : hits) EXPECT_EQ(objSend(first, 206, (h.row << 16) | h.column, 0), h.answer) << h.row;
  // With flag 13 set, a position outside the window answers -1 instead of 0.
  first->flags |= 1u << 13;
  EXPECT_EQ(objSend(first, 206, 5 << 16, 0), -1);

  formClosePageWindow(first);
  EXPECT_EQ(first->textWindow, nullptr);
  EXPECT_NE(second->textWindow, nullptr) << "the window stays with its last user";
  formClosePageWindow(second);
  EXPECT_EQ(second->textWindow, nullptr);
  EXPECT_EQ(page->flags >> 2, 0);
  EXPECT_EQ(termTopWindow(), termBaseWindow()) << "the last user closed it";

  // Hiding leaves the entry in its place in the display list and only turns its sign, so showing
  // the object again brings it back at the same position.
  objSend(second, 29, 0, 0);
  EXPECT_EQ(objUi.displayed[1], -second->id) << "hidden: negated";
  objSend(second, 29, 1, 0);
  EXPECT_EQ(objUi.displayed[1], second->id);
  objSend(first, 214, 0, 0);
  EXPECT_EQ(objUi.displayed[1], first->id) << "to the front: last";
  objSend(first, 215, 0, 0);
  EXPECT_EQ(formDisplayFind(first->id), -1);

  // Destroying the users of a shared window closes it once, with the last.
  objSend(first, 4, 1, 0);
  objSend(second, 220, 1, 0);
  ASSERT_EQ(second->textWindow, first->textWindow);
  objSend(first, 204, 0, 0);
  EXPECT_NE(termTopWindow(), termBaseWindow());
  objSend(second, 204, 0, 0);
  EXPECT_EQ(termTopWindow(), termBaseWindow());
  EXPECT_EQ(page->flags >> 2, 0);
}

// ---- Traversal over a hand-built focus tree -----------------------------------
std::vector<HandlerCall> asked;
int32_t replaceWith = 0, stopAtRing = 0;
// Records the two questions the traversal puts to a ring and answers them from the globals above;
// other messages go on to the base handler. A handler is a plain function without access to the
// fixture, which is why the answers are globals.
int32_t ringHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == 309 || m == 1339) {
    asked.push_back({o->id, m, a1, a2, 0});
    return m == 309 ? stopAtRing : replaceWith;
  }
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}

// Not built on MenusAndLists, whose SetUp has already loaded a program: the argument lists here
// must be added before load.
class ItemCopy : public UiTest {};

TEST_F(ItemCopy, TheSendsArgumentsNameSourceDestinationAndCount) {
  ProgBuilder b;
  // (source position, source object 3, destination position, count)
  int32_t intoMenu = argList(b, {pbConst(194), pbConst(1), pbConst(3), pbConst(0), pbConst(5)});
  int32_t intoList = argList(b, {pbConst(194), pbConst(0), pbConst(3), pbConst(1), pbConst(2)});
  int32_t noSource = argList(b, {pbConst(194), pbConst(0), pbConst(99), pbConst(0), pbConst(1)});
  b.add(CODE_RETURN);
  load(b);
  objStartUi();
  auto make = [](int32_t cls, std::vector<const char*> texts) {
    OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, "", 0, 0, 0);
    for (size_t i = 0; i < texts.size(); ++i) itemInsert(o, int32_t(i), 0, texts[i]);
    return o;
  };
  auto texts = [](OBJECT_T* o) {
    std::string all;
    for (ITEM_T* i = itemList(o)->first; i; i = i->next) all += std::string(i->text) + ",";
    return all;
  };
  OBJECT_T* source = make(LIST_CLASS, {"a", "b", "c"});
  // The argument lists were built with the id 3 before any object existed, so the source has to be
  // the first object made. This assertion stops the test if the ids shift.
  ASSERT_EQ(source->id, 3);
  OBJECT_T* menu = make(MENU_CLASS, {"x", "y"});
  OBJECT_T* list = make(LIST_CLASS, {"x", "y"});
  // Five items are asked for from position 1, but the source has only b and c left there; they
  // replace x and y.
  sendCommand(menu->id, intoMenu, 0);
  EXPECT_EQ(texts(menu), "b,c,") << "a menu keeps its item count";
  // Two items from position 0 go to position 1: a replaces y, and b goes past the old end, so the
  // list grows to three.
  sendCommand(list->id, intoList, 0);
  EXPECT_EQ(texts(list), "x,a,b,") << "a list grows at its end";
  // Object 99 does not exist. The copy then changes nothing and raises no error.
  sendCommand(list->id, noSource, 0);
  EXPECT_EQ(texts(list), "x,a,b,");
  EXPECT_FALSE(errState.pending);
  objEndUi();
}

class Traversal : public MenusAndLists {
 protected:
  void SetUp() override {
    MenusAndLists::SetUp();
    asked.clear();
    replaceWith = stopAtRing = 0;
    cls_ = clsAddClass(ringHandler, 2, 0, 0, 0, -1);
  }
  void TearDown() override {
    // The nodes belong to the fixture's vector, not to the objects, so the pointers are cleared
    // before the base class ends the UI. A node that was made but never passed to link has no
    // object to clear here.
    for (auto& n : nodes_) n.object->focusNode = nullptr;
    MenusAndLists::TearDown();
  }
  // An object with a node under `parent` (null: a root).
  OBJECT_T* node(OBJECT_T* parent, uint32_t flags = 0) {
    // The object itself always hangs under the desktop. Its place in the focus tree comes from
    // link alone, which pairs entry i of its list with the i-th node made, so both must keep the
    // same order.
    OBJECT_T* o = make(cls_, objFromId(OBJ_ID_DESKTOP));
    o->flags |= flags;
    nodes_.push_back(FOCUS_NODE_T{});
    return o;
  }
  // Links the nodes once all are made (the vector no longer moves).
  void link(const std::vector<std::pair<OBJECT_T*, OBJECT_T*>>& tree) {
    // The first pass gives each object its node, so the second can find a parent through focusNode
    // wherever it stands in the list. Children are appended behind lastChild, which makes the
    // order of the list the order of siblings.
    for (size_t i = 0; i < tree.size(); ++i) {
      FOCUS_NODE_T* n = &nodes_[i];
      n->object = tree[i].first;
      tree[i].first->focusNode = n;
    }
    for (size_t i = 0; i < tree.size(); ++i) {
      if (!tree[i].second) continue;
      FOCUS_NODE_T* n = &nodes_[i];
      FOCUS_NODE_T* p = static_cast<FOCUS_NODE_T*>(tree[i].second->focusNode);
      n->parent = p;
      n->prev = p->lastChild;
      if (p->lastChild) p->lastChild->next = n;
      else p->firstChild = n;
      p->lastChild = n;
    }
  }
  int32_t cls_ = 0;
  std::vector<FOCUS_NODE_T> nodes_;
};

TEST_F(Traversal, DepthFirstPassingOverFlagNineteenAndAskingAtTheClosingRing) {
  // Reserved up front, as focusNode points into this vector and growth would move its elements.
  nodes_.reserve(8);
  OBJECT_T* root = node(nullptr, OBJF_RING);
  OBJECT_T* a = node(root);
  OBJECT_T* a1 = node(a);
  OBJECT_T* a2 = node(a);
  OBJECT_T* skipped = node(root, 1u << 19);
  OBJECT_T* c = node(root);
  link({{root, nullptr}, {a, root}, {a1, a}, {a2, a}, {skipped, root}, {c, root}});
  std::vector<OBJECT_T*> order;
  // Only the step from c back to a closes the ring, so exactly one pair of questions is recorded.
  // The step after the fifth push, from a to a1, asks nothing.
  for (OBJECT_T* at = a; order.size() < 5; at = objNextInOrder(at, 0)) order.push_back(at);
  EXPECT_EQ(order, (std::vector<OBJECT_T*>{a, a1, a2, c, a}));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].message, 309);
  EXPECT_EQ(asked[0].a1, 1);
  EXPECT_EQ(asked[1].message, 1339);
  EXPECT_EQ(asked[1].a1, a->id);
  replaceWith = c->id;
  EXPECT_EQ(objNextInOrder(c, 0), c) << "1339 names the replacement";
  // Backwards is not the forward order reversed: a follows c going forward, but going back from a
  // leads down to its last child a2 and then to a1.
  EXPECT_EQ(objPrevInOrder(a, 0), a2) << "backwards: the last child first";
  EXPECT_EQ(objPrevInOrder(a2, 0), a1);
  stopAtRing = 1;
  EXPECT_EQ(objNextInOrder(c, 0)->id, OBJ_ID_NULL) << "309 stops the walk";
  EXPECT_EQ(objSend(a, 333, 0, 0), a1->id);
}

TEST_F(Traversal, ARingOfPassedOverObjectsEnds) {
  nodes_.reserve(4);
  OBJECT_T* root = node(nullptr);
  OBJECT_T* x = node(root, 1u << 19);
  OBJECT_T* y = node(root, 1u << 19);
  link({{root, nullptr}, {x, root}, {y, root}});
  EXPECT_EQ(objNextInOrder(x, 0), x) << "back at the start";
  // Both children carry flag 19 and the root is not reached again, so no step can end this walk.
  // It must give up and return the null object, not a null pointer.
  EXPECT_EQ(objNextInOrder(root, 1)->id, OBJ_ID_NULL) << "the walk never meets its start: limited";
  EXPECT_EQ(objPrevInOrder(root, 1)->id, OBJ_ID_NULL);
}
}  // namespace
