// Entry forms over real native tables: moves between enterable items,
// checks, clears, values shown from the record buffers and written back,
// the automatic find and the record rows. The tables are the data-set
// fixture's (orders relate to customers) and a "visit" table of a numeric
// key, a customer code and a date.
#include <map>
#include <string>
#include <vector>

#include "datetime.h"
#include "entryform.h"
#include "items.h"
#include "runtime/Morvexdrvr/dataset/tests/ds_fixture.h"

namespace {
// Drives entry forms by message against real record buffers. Each test builds a form whose items
// are bound to a file and field, sends moves, checks, clears, finds or updates, and compares item
// texts with the buffers. The forms belong to a class added over the entry form class, whose
// handler logs the wrap question and the automatic find and can answer in their place. That log,
// the answer table and entState outlive a single test, so SetUp resets them. The last test reaches
// a form through a data set instead of by direct messages.
enum : int32_t {
  VISIT = 8, V_NO = 1, V_CODE = 2, V_DAY = 3, ENTRY_FORM = 21, NOT_OPEN = 9,
  SET_TEXT = 18, TEXT = 17, CURRENT = 13, SET_CURRENT = 14, SELECT = 38, IS_SELECTED = 37, CHANGED = 145,
  SET_CHANGED = 146, CHOOSE = 144, UPDATE = 187, FIND = 188, FIND_RELATED = 189, SHOW = 190, CLEAR = 191,
  CHECK_ALL = 192, CLEAR_FORCED = 196, AUTO_FIND = 248, NEXT = 271, PREVIOUS = 272, WRAP_ASK = 277,
  CHECK = 326, ROW_OF = 397, ROWS = 402, SET_PER_ROW = 235, SET_OPTION = 185, OPTION = 186, FLAGS = 184,
};
enum : uint32_t { FORWARDS = 1u << 10 };

class EntryForms : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    makeTables();
    // The three fields fill the record of 10 exactly: 2 from position 1, 4 from 3 and 4 from 7.
    // CODE relates to the customer code, so the customer table is made first.
    DM_FILE_T* v = table(10, 3, "visit");
    field(v, V_NO, 1, 2, NAT_NUMERIC, 1, 0, 0, "VNO");
    field(v, V_CODE, 3, 4, NAT_ASCII, 0, CUST, C_CODE, "CODE");
    field(v, V_DAY, 7, 4, NAT_DATE, 0, 0, 0, "DAY");
    index(v, 1, V_NO, false);
    create(v, "visit", VISIT);
    Clear(VISIT);
    setNumber(VISIT, V_NO, 7);
    setText(VISIT, V_CODE, "B2");
    NUMBER_T day;
    dateFromText("03/04/2025", &day);
    Set_Field_BCD(VISIT, V_DAY, &day);
    Save(VISIT);
    ASSERT_FALSE(errState.pending) << errState.number;
    // The saved record stays in the table but not in the buffer, so a test sees its values only
    // after a find.
    Clear(VISIT);
    std::memset(dsFoundFiles, 0, FILE_SET_SIZE);
    entState.changedItem = ENT_NONE;
    sent().clear();
    answers().clear();
    recordClass = clsAddClass(recorder, ENTRY_FORM, 0, 0, 0, -1);
  }
  void TearDown() override {
    // Forms are remembered by id, not pointer: one already destroyed by its test is no longer
    // found and is passed over.
    for (int32_t id : forms)
      if (OBJECT_T* o = objFromId(id)) objSend(o, MSG_DESTROY, 0, 0);
    DsTest::TearDown();
  }

  // Static because the class handler is a plain function with no fixture to reach.
  static std::vector<int32_t>& sent() {
    static std::vector<int32_t> list;
    return list;
  }
  static std::map<int32_t, int32_t>& answers() {
    static std::map<int32_t, int32_t> table;
    return table;
  }
  // Records the wrap question and the automatic find; answers from the table.
  static int32_t recorder(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
    if (o->id != OBJ_ID_NULL && (m == WRAP_ASK || m == AUTO_FIND)) sent().push_back(m);
    // An entry in the table replaces the normal handling altogether. Without one, the message is
    // logged and still carried out by ENTRY_HANDLER. Looking with count() first avoids inserting a
    // zero answer.
    if (o->id != OBJ_ID_NULL && answers().count(m)) return answers()[m];
    return ENTRY_HANDLER(o, m, a1, a2);
  }

  struct ITEM_SPEC {
    uint32_t flags;
    int32_t file, field;
    const char* text;
  };
  // Items are inserted in list order, so a spec's index is also its item number in the messages.
  OBJECT_T* form(const std::vector<ITEM_SPEC>& items) {
    OBJECT_T* o = objCreate(nullptr, objClassRecordSize(recordClass), recordClass, "", 0, 0, 0);
    EXPECT_TRUE(o) << errState.number;
    forms.push_back(o->id);
    for (size_t i = 0; i < items.size(); ++i) {
      ITEM_T* item = itemInsert(o, int32_t(i), 0, items[i].text);
      item->words[ENT_W_FLAGS] = int32_t(items[i].flags);
      // The file takes the upper half and the field the lower: VISIT and V_DAY give 0x80003. The
      // mask keeps a negative field from spilling into the file number.
      item->words[ENT_W_BINDING] = (items[i].file << 16) | (items[i].field & 0xFFFF);
    }
    return o;
  }
  static std::string textOf(OBJECT_T* o, int32_t n) {
    return reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(o, TEXT, n, 0))));
  }
  static int32_t word(const char* text) { return int32_t(uint32_t(uintptr_t(text))); }
  static void forwards(OBJECT_T* o) { itemList(o)->displayFlags |= FORWARDS; }
  void findCustomer(const char* code) {
    Clear(CUST);
    setText(CUST, C_CODE, code);
    Find(CUST, -C_CODE, FIND_EQ);
    ASSERT_FALSE(errState.pending) << errState.number;
  }

  int32_t recordClass = 0;
  std::vector<int32_t> forms;
};

TEST_F(EntryForms, ADisplayOnlyItemIsSkippedByEveryMoveAndNeverChecked) {
  // No customer has been found, so a check that did reach the middle item would fail on its find
  // requirement.
  OBJECT_T* o = form({{0, CUST, C_CODE, "a"},
                      {ENTF_DISPLAY_ONLY | ENTF_FIND_REQUIRED, CUST, C_NAME, "b"},
                      {0, CUST, C_NAME, "c"}});
  objSend(o, SET_CURRENT, 0, 0);
  EXPECT_EQ(objSend(o, NEXT, 0, 0), 2);
  objSend(o, SET_CURRENT, 2, 0);
  EXPECT_EQ(objSend(o, PREVIOUS, 0, 0), 0);
  forwards(o);
  EXPECT_EQ(objSend(o, CHOOSE, 0, 1), 2) << "a move onto it goes past it";
  EXPECT_EQ(objSend(o, CHECK_ALL, 0, 0), 0) << "its find requirement is never checked";
  EXPECT_EQ(objSend(o, CHECK, 1, 0), 0);
  EXPECT_FALSE(errState.pending) << errState.number;
}

TEST_F(EntryForms, ClearsKeepRetainedItemsUnlessForcedAndAlwaysClearAndMarkBitFive) {
  struct CASE_T {
    int32_t message;
    const char* texts[4];
    // Expected changed marks after the clear. The retained "b" keeps its text and gets a mark
    // under CLEAR, but loses both under CLEAR_FORCED, while the two always-clear items end empty
    // and marked either way.
    int32_t marks[4];
  } cases[] = {
      {CLEAR, {"", "b", "", ""}, {0, 1, 1, 1}},
      {CLEAR_FORCED, {"", "", "", ""}, {0, 0, 1, 1}},
  };
  for (const CASE_T& c : cases) {
    OBJECT_T* o = form({{0, CUST, C_CODE, "a"},
                        {ENTF_RETAIN, CUST, C_NAME, "b"},
                        {ENTF_ALWAYS_CLEAR, CUST, C_NAME, "c"},
                        {ENTF_ALWAYS_CLEAR | ENTF_RETAIN, CUST, C_NAME, "d"}});
    objSend(o, c.message, 0, 0);
    for (int32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(textOf(o, i), c.texts[i]) << c.message << " item " << i;
      EXPECT_EQ(objSend(o, CHANGED, i, 0), c.marks[i]) << c.message << " item " << i;
    }
    objSend(o, MSG_DESTROY, 0, 0);
  }
}

TEST_F(EntryForms, ACheckItemShowsOneAsSelectedAndWritesZeroWhenCleared) {
  findCustomer("A1");
  setText(CUST, C_NAME, "1");
  OBJECT_T* o = form({{0, CUST, C_NAME, ""}});
  // The mark turns the item into a check item, so it must be set before SHOW for the buffer's "1"
  // to become a selection.
  itemFind(o, 0)->flags |= ITEMF_MARKED;
  objSend(o, SHOW, 0, 1);
  EXPECT_EQ(objSend(o, IS_SELECTED, 0, 0), 1);
  objSend(o, CLEAR, 0, 0);
  EXPECT_EQ(objSend(o, IS_SELECTED, 0, 0), 0);
  // A clear leaves a plain item unmarked as changed. The last argument, 1, writes it all the same,
  // where 0 would skip it.
  objSend(o, UPDATE, 0, 1);
  EXPECT_EQ(text(CUST, C_NAME), "0");
}

TEST_F(EntryForms, RecordRowsCountItemsPerRow) {
  OBJECT_T* o = form(std::vector<ITEM_SPEC>(6, {0, CUST, C_NAME, "x"}));
  EXPECT_EQ(objSend(o, ROWS, 0, 0), 0) << "one range";
  objSend(o, SET_PER_ROW, 3, 0);
  // Six items at three per row make two rows, and item 4 is in row 4 / 3 = 1, counted from 0.
  EXPECT_EQ(objSend(o, ROWS, 0, 0), 2);
  EXPECT_EQ(objSend(o, ROW_OF, 4, 0), 1);
}

TEST_F(EntryForms, MovingPastTheLastItemAsksBeforeWrappingToTheFirst) {
  // An answer of 0 lets the move wrap to the first item; 1 keeps it on the last.
  struct CASE_T {
    int32_t answer, landsOn;
  } cases[] = {{0, 0}, {1, 2}};
  for (const CASE_T& c : cases) {
    sent().clear();
    answers()[WRAP_ASK] = c.answer;
    OBJECT_T* o = form(std::vector<ITEM_SPEC>(3, {0, CUST, C_NAME, "x"}));
    objSend(o, SET_CURRENT, 2, 0);
    forwards(o);
    // Items run from 0 to 2, so a move to 3 is one past the end.
    EXPECT_EQ(objSend(o, CHOOSE, 2, 3), c.landsOn) << c.answer;
    EXPECT_EQ(sent(), std::vector<int32_t>{WRAP_ASK}) << c.answer;
    objSend(o, MSG_DESTROY, 0, 0);
  }
}

TEST_F(EntryForms, FindErrorsOfRequiredAndRelatedItems) {
  OBJECT_T* required = form({{ENTF_FIND_REQUIRED, CUST, C_CODE, "A1"}});
  EXPECT_EQ(objSend(required, CHECK, 0, 0), 1);
  EXPECT_EQ(errState.number, ENT_ERR_REQUIRED);
  errClear();
  findCustomer("A1");
  EXPECT_EQ(objSend(required, CHECK, 0, 0), 0) << "with an active record";

  OBJECT_T* related = form({{ENTF_FIND_RELATED, ORD, O_ORDNO, "10"}});
  // Orders relate to customers but not the other way round, so starting from a customer there is
  // no relation to follow to an order.
  objSend(related, FIND_RELATED, FIND_EQ, CUST);
  EXPECT_EQ(errState.number, ENT_ERR_NO_PATH) << "customers reach no order";
  errClear();
}

TEST_F(EntryForms, AFailedFindAfterAnActiveRecordFindsThatRecordAgainAndKeepsTheError) {
  findCustomer("B2");
  OBJECT_T* o = form({{ENTF_FIND, CUST, C_CODE, "ZZ"}});
  // The key "ZZ" matches no customer. The checks below show the earlier record active again, with
  // both key and name back in the buffer, while the error stays pending for the caller.
  objSend(o, FIND, FIND_EQ, 0);
  EXPECT_TRUE(errState.pending);
  EXPECT_TRUE(errIsNotFound(errState.number)) << errState.number;
  errClear();
  EXPECT_NE(Get_Attribute(CUST, 0, 0, MX_FILE_STATUS), 0);
  EXPECT_EQ(text(CUST, C_CODE), "B2");
  EXPECT_EQ(text(CUST, C_NAME), "Firm B2");
}

TEST_F(EntryForms, TheAutomaticFindClearsOnlyNotFoundErrors) {
  struct CASE_T {
    int32_t file;
    int32_t pending;
  } cases[] = {{CUST, 0}, {NOT_OPEN, 72}};
  for (const CASE_T& c : cases) {
    OBJECT_T* o = form({{ENTF_FIND, c.file, 1, "ZZ"}});
    // The find message carries no item number, so the item it works from is made current first.
    objSend(o, SET_CURRENT, 0, 0);
    objSend(o, AUTO_FIND, FIND_EQ, 0);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.pending) << c.file;
    errClear();
    objSend(o, MSG_DESTROY, 0, 0);
  }
}

TEST_F(EntryForms, SettingTheKeyAndMovingOnFindsTheRecordAndShowsParentAndChild) {
  OBJECT_T* o = form({{ENTF_FIND, VISIT, V_NO, ""},
                      {0, VISIT, V_DAY, ""},
                      {0, VISIT, V_CODE, ""},
                      {0, CUST, C_NAME, ""}});
  objSend(o, SET_CURRENT, 0, 0);
  objSend(o, SET_TEXT, 0, word("7"));
  objSend(o, SET_CHANGED, 0, 1);
  // Leaving the key item triggers the find: key 7 brings in the visit, its code "B2" leads to the
  // customer, and all four items are then shown from the two buffers.
  EXPECT_EQ(objSend(o, CHOOSE, 0, 1), 1);
  EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  EXPECT_EQ(sent(), std::vector<int32_t>{AUTO_FIND});
  NUMBER_T day;
  dateFromText("03/04/2025", &day);
  char dayText[DATE_TEXT_SIZE];
  // The expected text comes from the same conversion the form's date must match, so the comparison
  // does not depend on the order of day and month.
  dateToText(&day, dayText);
  EXPECT_EQ(textOf(o, 0), "7");
  EXPECT_EQ(textOf(o, 1), dayText);
  EXPECT_NE(std::string(dayText).find("2025"), std::string::npos) << "the full year";
  EXPECT_EQ(textOf(o, 2), "B2");
  EXPECT_EQ(textOf(o, 3), "Firm B2");
  EXPECT_EQ(objSend(o, CHANGED, 0, 0), 0) << "a shown item is no longer changed";
}

TEST_F(EntryForms, UpdateInModeZeroSkipsUnchangedItemsWithoutBitSeven) {
  findCustomer("A1");
  OBJECT_T* o = form({{0, CUST, C_CODE, "Q9"}, {ENTF_ALWAYS_UPDATE, CUST, C_NAME, "Always"}});
  // Neither item is marked changed, so "Q9" stays in the form and the buffer keeps "A1". The
  // always-update item is written regardless.
  objSend(o, UPDATE, CUST, 0);
  EXPECT_EQ(text(CUST, C_CODE), "A1");
  EXPECT_EQ(text(CUST, C_NAME), "Always");
  objSend(o, SET_CHANGED, 0, 1);
  objSend(o, UPDATE, CUST, 0);
  EXPECT_EQ(text(CUST, C_CODE), "Q9");
}

TEST_F(EntryForms, ItemWordsOfAMissingItemAnswerZeroAndOptionsAddressTheirBits) {
  OBJECT_T* o = form({{0, CUST, C_NAME, "x"}});
  // The form has only item 0, so item 5 is missing for each of these messages.
  for (int32_t m = 171; m <= 186; ++m) EXPECT_EQ(objSend(o, m, 5, 1), 0) << m;
  errClear();
  // In these cases the low four bits choose the bit and a nonzero upper digit moves it to the
  // upper half: 0x13 gives 16 + 3 = 19 and 0x8F gives 16 + 15 = 31.
  struct CASE_T {
    int32_t option;
    uint32_t bit;
  } cases[] = {{3, 1u << 3}, {0x13, 1u << 19}, {0x8F, 1u << 31}, {0, 1u}};
  for (const CASE_T& c : cases) {
    // The upper half of the first argument is the on or off value and the lower half the item
    // number. The later call with 0 switches the option off again, so the next case sees its own
    // bit alone.
    objSend(o, SET_OPTION, 1 << 16, c.option);
    EXPECT_EQ(uint32_t(objSend(o, FLAGS, 0, 0)), c.bit) << c.option;
    EXPECT_EQ(objSend(o, OPTION, 0, c.option), 1) << c.option;
    objSend(o, SET_OPTION, 0, c.option);
    EXPECT_EQ(objSend(o, FLAGS, 0, 0), 0) << c.option;
  }
}

TEST_F(EntryForms, AsADataSetsUserTheFormWritesBackBeforeAFindAndShowsTheRefresh) {
  DATA_SET_T* ds = makeDataSet("CUSTOMERS");
  send(ds, DSM_SET_MAIN, CUST, 0);
  OBJECT_T* o = form({{0, CUST, C_CODE, "C3"}, {0, CUST, C_NAME, "typed"}});
  ASSERT_EQ(send(ds, DSM_ADD_USER, o->id, 0), 0) << errState.number;
  // The find is sent to the data set, not the form. As its user the form first writes "C3" and
  // "typed" to the buffer, the find uses the key, and the refresh replaces "typed" with the stored
  // name.
  send(ds, 388, (C_CODE << 16) | FIND_EQ, CUST);  // find by a field
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(text(CUST, C_CODE), "C3") << "the typed key reached the buffer";
  EXPECT_EQ(textOf(o, 1), "Firm C3") << "the refresh showed the found record";
}
}  // namespace
