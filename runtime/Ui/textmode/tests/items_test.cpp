// Item lists: insertion, lookup, deletion, copies, sorting, search, the
// texts shown, the visible grid and the keys of text-mode lists.
#include <cstring>
#include <string>
#include <vector>

#include "items.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
// Exercises item lists directly through the item functions, without a program driving them. list()
// makes an object of a given class and fills it, and the tests then look at the linked chain, the
// current and top items and the display position. The keyboard tests use a class of their own
// whose handler logs messages into the fixture through a file-level pointer, which SetUp must set
// before such a list is used. Objects are destroyed before the user interface is ended.
enum : int32_t { LIST_CLASS = 6, MENU_CLASS = 3, CHECK_LIST_CLASS = 9, MSG_SELECT = 14 };

// Points at the running test's own log, because the handler is a plain function and each test gets
// a new fixture.
std::vector<HandlerCall>* calls;
// A list class that records the item messages and answers them itself.
int32_t recordingList(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == 14 || m == 197 || m == 61 || m >= 900) {
    calls->push_back({o->id, m, a1, a2, 0});
    // The search and the selection are logged but also carried out, so a key that searches gets a
    // true result and the current item really moves. The other logged messages just answer 0.
    if (m == 61) return itemSearch(o, reinterpret_cast<const char*>(uintptr_t(uint32_t(a1))), a2);
    if (m == 14) itemScrollTo(o, a1, -99);
    return 0;
  }
  return LIST_HANDLER(o, m, a1, a2);
}

class Items : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loadEmpty();
    objStartUi();
    calls = &calls_;
  }
  void TearDown() override {
    for (OBJECT_T* o : made_) objSend(o, MSG_DESTROY, 0, 0);
    objEndUi();
    UiTest::TearDown();
  }
  OBJECT_T* list(int32_t cls, std::vector<std::string> texts = {}) {
    OBJECT_T* o = objCreate(nullptr, ITEM_RECORD_SIZE, cls, "", 1, 0, 0);
    made_.push_back(o);
    // The data word is 1000 plus the insertion position, which lets the sort test tell equal texts
    // apart.
    for (const std::string& t : texts) itemInsert(o, itemList(o)->count, 1000 + itemList(o)->count, t.c_str());
    return o;
  }
  static std::string texts(OBJECT_T* o) {
    std::string s;
    // A null text is shown as "-", so it differs from an empty one.
    for (ITEM_T* i = itemList(o)->first; i; i = i->next) s += std::string(i->text ? i->text : "-") + ",";
    return s;
  }
  std::vector<HandlerCall> calls_;
  std::vector<OBJECT_T*> made_;
};

TEST_F(Items, InsertAtEveryPositionAndOutside) {
  OBJECT_T* o = list(LIST_CLASS);
  ITEM_LIST_T* l = itemList(o);
  ITEM_T* b = itemInsert(o, 0, 7, "b");
  EXPECT_EQ(l->current, b);
  EXPECT_EQ(l->top, b);
  EXPECT_EQ(b->data, 7);
  itemInsert(o, 0, 0, "a");
  itemInsert(o, 2, 0, "d");  // position count appends
  // The list is a, b, d at this point, so position 2 puts "c" before "d".
  itemInsert(o, 2, 0, "c");
  EXPECT_EQ(texts(o), "a,b,c,d,");
  EXPECT_EQ(l->count, 4);
  // Current follows the item, not its position: "b" has moved from 0 to 1.
  EXPECT_EQ(l->current, b);
  // With four items the valid insert positions are 0 to 4, so these are the nearest ones outside.
  for (int32_t bad : {-1, 5}) {
    errClear();
    EXPECT_EQ(itemInsert(o, bad, 0, "x"), nullptr);
    EXPECT_EQ(errState.number, ITEM_ERR_POSITION);
  }
  errClear();
  EXPECT_EQ(l->count, 4);
  EXPECT_EQ(itemGet(o, ITEM_CURRENT), b);
  EXPECT_EQ(itemGet(o, 0xFF9D), b);  // the lower 16 bits decide
  EXPECT_EQ(itemGet(o, 4), nullptr);
  EXPECT_EQ(errState.number, ITEM_ERR_POSITION);
  errClear();
  // itemFind is the quiet lookup: the same position that makes itemGet raise an error gives just
  // null here.
  EXPECT_EQ(itemFind(o, 4), nullptr);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(itemIndexOf(o, l->first->next->next), 2);
  OBJECT_T* empty = list(LIST_CLASS);
  // Asking an empty list for its current item is not an error, unlike asking for a position it
  // lacks.
  EXPECT_EQ(itemGet(empty, ITEM_CURRENT), nullptr);
  EXPECT_FALSE(errState.pending);
}

TEST_F(Items, DeleteMovesCurrentAndTop) {
  struct Case {
    int32_t n, cur, top, del;
    const char* current;  // text of the current item afterwards ("" none)
    const char* topText;
    int32_t count, pos;   // pos -1: not checked
  } cases[] = {
      {1, 0, 0, 0, "", "", 0, 0},
      {2, 0, 0, 0, "b", "b", 1, 1},
      {2, 1, 0, 1, "a", "a", 1, 1},
      {2, 1, 1, 1, "a", "a", 1, 1},       // the top item was the last: back one
      {3, 1, 0, 1, "c", "a", 2, 2},
      {3, 0, 0, 2, "a", "a", 2, 1},
      {3, 2, 0, 2, "b", "a", 2, 2},
      {3, 2, 1, 1, "c", "c", 2, -1},
      {3, 0, 0, 1, "a", "a", 2, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> all = {"a", "b", "c"};
    OBJECT_T* o = list(LIST_CLASS, std::vector<std::string>(all.begin(), all.begin() + c.n));
    ITEM_LIST_T* l = itemList(o);
    // One column of three rows holds every case completely, so the display position is the
    // distance from the top item plus one. Deleting the last of three while it is current takes it
    // from 3 to 2.
    l->rows = 3;
    l->columns = 1;
    l->current = itemFind(o, c.cur);
    l->top = itemFind(o, c.top);
    l->displayPos = c.cur - c.top + 1;
    ASSERT_TRUE(itemDelete(o, c.del));
    std::string tag = std::to_string(c.n) + "/" + std::to_string(c.cur) + "/" + std::to_string(c.top) + "/" + std::to_string(c.del);
    EXPECT_EQ(std::string(l->current ? l->current->text : ""), c.current) << tag;
    EXPECT_EQ(std::string(l->top ? l->top->text : ""), c.topText) << tag;
    EXPECT_EQ(l->count, c.count) << tag;
    if (c.pos >= 0) EXPECT_EQ(l->displayPos, c.pos) << tag;
  }
  OBJECT_T* o = list(LIST_CLASS, {"a"});
  // Position 1 equals the count, which is valid for an insert but not for a delete.
  EXPECT_FALSE(itemDelete(o, 1));
  EXPECT_EQ(errState.number, ITEM_ERR_POSITION);
  errClear();
  itemDelete(o, 0);
  EXPECT_FALSE(itemDelete(o, 0));
  EXPECT_EQ(errState.number, ITEM_ERR_POSITION);
  errClear();
}

TEST_F(Items, SortIsStableBothWays) {
  OBJECT_T* o = list(LIST_CLASS, {"b", "a", "b", "c", "a"});
  itemSort(o, 1);
  std::string order;
  for (ITEM_T* i = itemList(o)->first; i; i = i->next) order += std::string(i->text) + std::to_string(i->data - 1000);
  EXPECT_EQ(order, "a1a4b0b2c3");
  // Stable here means equal texts keep their order in the descending sort too: b0 stays before b2,
  // where merely reversing the ascending list would give b2 before b0.
  itemSort(o, -1);
  order.clear();
  for (ITEM_T* i = itemList(o)->first; i; i = i->next) order += std::string(i->text) + std::to_string(i->data - 1000);
  EXPECT_EQ(order, "c3b0b2a1a4");
}

TEST_F(Items, SearchIsAnchored) {
  OBJECT_T* o = list(LIST_CLASS, {"apple", "banana", "cherry", "band"});
  struct Case {
    const char* pattern;
    // The pattern must cover the whole text, so "an*" misses "banana" and "ban" alone misses
    // "band". Letter case is ignored, and -1 means nothing was found.
    int32_t start, found;
  } cases[] = {{"ban*", 0, 1}, {"ban*", 2, 3}, {"an*", 0, -1}, {"*an*", 0, 1}, {"CHERRY", 0, 2}, {"ch?rry", 0, 2},
               {"band", 0, 3}, {"ban", 0, -1}, {"b*", ITEM_CURRENT, 1}};
  for (const Case& c : cases) EXPECT_EQ(itemSearch(o, c.pattern, c.start), c.found) << c.pattern << " " << c.start;
}

TEST_F(Items, DisplayTextsCarryTheirMarks) {
  OBJECT_T* o = list(LIST_CLASS, {"x"});
  ITEM_T* i = itemFind(o, 0);
  struct Case {
    uint32_t flags, style;
    std::string shown;
  } cases[] = {
      {0, 4, "x"},
      {ITEMF_MARKED, 4, "[ ] x"},
      {ITEMF_MARKED | ITEMF_SELECTED, 4, "[X] x"},
      {ITEMF_MARKED, ITEMD_RADIO, "( ) x"},
      {ITEMF_MARKED | ITEMF_SELECTED, ITEMD_RADIO, std::string("(\xFE) x")},
  };
  for (const Case& c : cases) {
    // Flags are replaced whole for each case, so no mark is left over from the one before.
    i->flags = c.flags;
    EXPECT_EQ(itemDisplayText(o, 0, i, c.style), c.shown) << c.flags;
  }
  OBJECT_T* check = list(CHECK_LIST_CLASS, {"y"});
  EXPECT_TRUE(itemFind(check, 0)->flags & ITEMF_MARKED);  // family 9 marks its items
}

TEST_F(Items, ScrollToKeepsTheCellInTheGrid) {
  OBJECT_T* o = list(LIST_CLASS);
  for (int32_t n = 0; n < 20; ++n) itemInsert(o, n, n, std::to_string(n).c_str());
  ITEM_LIST_T* l = itemList(o);
  // Twenty items at four per row make five rows, of which two are visible.
  l->perRow = 4;
  l->columns = 4;
  l->rows = 2;
  struct Case {
    int32_t top, p, pos, newTop;
  } cases[] = {
      {0, 5, 6, 0},     // row 1, column 1
      {4, 11, 8, 4},    // (2 - 1) * 4 - 0 + 3 + 1
      {8, 1, 2, 0},     // above: the top row becomes p's row
      {0, 13, 6, 8},    // below: p's row becomes the last visible row
  };
  for (const Case& c : cases) {
    l->top = itemFind(o, c.top);
    // The result is the cell within the visible grid, counted from 1. For item 13 the top becomes
    // item 8, so 13 lies one row down in the second column: 4 + 1 + 1 = 6.
    EXPECT_EQ(itemScrollTo(o, c.p, c.p), c.pos) << c.p;
    EXPECT_EQ(itemIndexOf(o, l->top), c.newTop) << c.p;
    EXPECT_EQ(l->current, itemFind(o, c.p));
  }
}

TEST_F(Items, CopyDuplicatesOwnedBlocksAndTexts) {
  OBJECT_T* a = list(LIST_CLASS, {"one", "two"});
  OBJECT_T* b = list(LIST_CLASS, {"old"});
  char* block = nullptr;
  mx_stralloc(&block, "block");
  // The last argument hands the block to the item. The copy must therefore get a block of its own,
  // or both lists would hold the same one as theirs.
  itemSetValue(itemFind(a, 1), int32_t(uintptr_t(block)), true);
  // Two items are copied into a list of one: "old" is overwritten and a second item is added at
  // the end.
  itemCopy(a, 0, b, 0, 2);  // the second destination item is made
  EXPECT_EQ(texts(b), "one,two,");
  ITEM_T* from = itemFind(a, 1);
  ITEM_T* to = itemFind(b, 1);
  EXPECT_NE(to->text, from->text);
  EXPECT_NE(to->value, from->value);
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(to->value))), "block");
  EXPECT_EQ(to->next, nullptr);
  OBJECT_T* menu = list(MENU_CLASS, {"m"});
  itemCopy(a, 0, menu, 0, 2);  // a menu gets no new items
  EXPECT_EQ(texts(menu), "one,");
}

TEST_F(Items, TypedCharactersSearchByMode) {
  int32_t cls = clsAddClass(recordingList, LIST_CLASS, 0, 0, 0, -1);
  struct Case {
    uint32_t mode;
    // In mode 0 the search begins after the current item and wraps: from "banana" the key b goes
    // on to "berry", and from "berry" back to "banana".
    int32_t key, start, expect;  // expect -1: no move
  } cases[] = {
      {0, 'b', 0, 1}, {0, 'b', 1, 3}, {0, 'b', 3, 1}, {0, 'z', 0, -1},
      {2, 'c', 0, 2},             // first letter after the punctuation
      {1, 'b', 0, 1}, {3, 'b', 0, -1},
  };
  for (const Case& c : cases) {
    OBJECT_T* o = list(cls, {"apple", "banana", "-cherry", "berry"});
    ITEM_LIST_T* l = itemList(o);
    l->displayFlags = c.mode;
    l->rows = 4;
    l->columns = 1;
    l->current = itemFind(o, c.start);
    calls_.clear();
    // The key counts as handled even when no item matches.
    EXPECT_EQ(itemKeys(o, c.key), 1);
    // Moves are read from the logged select messages, so -1 remains when the key sent none.
    int32_t moved = -1;
    for (const HandlerCall& h : calls_)
      if (h.message == MSG_SELECT) moved = h.a1;
    EXPECT_EQ(moved, c.expect) << c.mode << " " << char(c.key) << " " << c.start;
  }
  // The incremental search grows by one character per found key.
  OBJECT_T* o = list(cls, {"bat", "bee", "bed"});
  ITEM_LIST_T* l = itemList(o);
  l->displayFlags = 1;
  itemKeys(o, 'b');
  // The column counts the characters matched so far. After "b" and "e" the search text is "be",
  // which passes over "bat" and stops at "bee".
  EXPECT_EQ(l->cursorColumn, 1);
  itemKeys(o, 'e');
  EXPECT_EQ(itemIndexOf(o, l->current), 1);
  EXPECT_EQ(l->cursorColumn, 2);
}

TEST_F(Items, EnterArrowsAndCheckSpace) {
  int32_t cls = clsAddClass(recordingList, LIST_CLASS, 0, 0, 0, -1);
  OBJECT_T* o = list(cls);
  // Key 257 sends the current item's data word as a message. Starting at 900 puts these in the
  // range the handler logs, so item 2 gives 902.
  for (int32_t n = 0; n < 5; ++n) itemInsert(o, n, 900 + n, "i");
  ITEM_LIST_T* l = itemList(o);
  l->rows = 5;
  l->columns = 1;
  l->current = itemFind(o, 2);
  itemKeys(o, 257);
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].message, 902);  // the data word is the message
  struct Case {
    uint32_t flags;
    // Key 272 goes back and 273 forward. At either end the current item stays put unless
    // ITEMD_WRAP is set, which carries it to the other end.
    int32_t start, key, expect;
  } cases[] = {{0, 0, 272, 0}, {ITEMD_WRAP, 0, 272, 4}, {0, 4, 273, 4}, {ITEMD_WRAP, 4, 273, 0}, {0, 1, 273, 2}};
  for (const Case& c : cases) {
    l->displayFlags = c.flags;
    l->current = itemFind(o, c.start);
    itemKeys(o, c.key);
    EXPECT_EQ(itemIndexOf(o, l->current), c.expect) << c.flags << " " << c.start << " " << c.key;
  }
  l->displayFlags = 4;
  // The arrow keys above may have logged messages of their own, and the count below must cover the
  // space key alone.
  calls_.clear();
  itemKeys(o, ' ');
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].message, 197);
  EXPECT_EQ(calls_[0].a1, ITEM_CURRENT);
}
}  // namespace
