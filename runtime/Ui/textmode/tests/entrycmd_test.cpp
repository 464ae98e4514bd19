// The entry-item command on a program image with one page: an item bound to
// a program variable, placed on the page from its form field, shown, written
// back and checked through the window's store.
#include <string>

#include "entryform.h"
#include "forms.h"
#include "items.h"
#include "ui_fixture.h"
#include "uicmds.h"
#include "uistubs.h"

namespace {
enum : int32_t {
  ENTRY_FORM = 21, C_ITEM_COUNT = 1090, C_ITEM_END = 1092, C_ENTRY_ITEM = 1115, PAGE = 1,
  SET_TEXT = 18, TEXT = 17, SET_FLAGS = 183, UPDATE = 187, SHOW = 190, CHECK = 326,
};

class EntryItemCommand : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    vmGroupTable[17] = vmObjectCommands;
    variable = b.addString(16, "kept");
    b.addTextPage("____  ______");  // fields 1 and 2
    OPERAND_T var = pbData(variable, PB_STRING);
    list = argList(b, {var, pbConst(7), pbConst(1), pbConst(2), pbConst(3), pbConst(0), pbConst(0),
                       pbConst(0x11), pbConst(0x22), pbConst(9)});
    b.add(CODE_RETURN);
    load(b);
    objStartUi();
    ASSERT_FALSE(errState.pending) << errState.number;
  }
  void TearDown() override {
    objEndUi();
    UiTest::TearDown();
  }
  OBJECT_T* define() {
    OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), objClassRecordSize(ENTRY_FORM), ENTRY_FORM, "", PAGE, 0, 0);
    objSetBuilding(o);
    objSetCurrent(o);
    run(C_ITEM_COUNT, pbConst(1));
    run(C_ENTRY_ITEM, pbConst(2), pbConst(list));
    run(C_ITEM_END, pbConst(0));
    return o;
  }
  static void run(int16_t code, OPERAND_T op1, OPERAND_T op2 = pbNone()) {
    vm.code = code;
    vm.op1 = op1;
    vm.op2 = op2;
    vmObjectCommands();
  }
  static std::string textOf(OBJECT_T* o, int32_t n) {
    return reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(o, TEXT, n, 0))));
  }
  static int32_t word(const char* text) { return int32_t(uint32_t(uintptr_t(text))); }

  ProgBuilder b;
  uint32_t variable = 0;
  int32_t list = 0;
};

TEST_F(EntryItemCommand, AVariableItemIsPlacedOnThePageShownAndWrittenBack) {
  OBJECT_T* o = define();
  ASSERT_FALSE(errState.pending) << errState.number;
  ITEM_T* item = itemFind(o, 0);
  ASSERT_TRUE(item);
  EXPECT_TRUE(uint32_t(item->words[ENT_W_FLAGS]) & ENTF_VARIABLE);
  EXPECT_EQ(item->words[ENT_W_WINDOW] & 0xFF, 2) << "the second window of the page";
  EXPECT_EQ(item->words[5] >> 16, 6) << "the form field's length";
  EXPECT_EQ(item->words[0], 7);
  EXPECT_EQ(item->words[1], (1 << 16) | 2);
  EXPECT_EQ(item->words[2], 3);
  EXPECT_EQ(item->words[3], (0x22 << 16) | 0x11);
  objSend(o, SHOW, 0, 1);
  EXPECT_EQ(textOf(o, 0), "kept");
  objSend(o, SET_TEXT, 0, word("typed"));
  objSend(o, UPDATE, 0, 1);
  EXPECT_EQ(dataText(variable).substr(0, 5), "typed");
}

TEST_F(EntryItemCommand, TheCheckStoresThroughTheWindowWithTheItemsOptions) {
  struct CASE_T {
    const char* text;
    uint32_t options;
    int32_t refused;
  } cases[] = {{"", FORM_REQUIRED, 1}, {"abc", FORM_REQUIRED, 0}, {"", 0, 0}};
  for (const CASE_T& c : cases) {
    OBJECT_T* o = define();
    objSend(o, SET_FLAGS, 0, int32_t(ENTF_VARIABLE | (c.options << 16)));
    objSend(o, SET_TEXT, 0, word(c.text));
    EXPECT_EQ(objSend(o, CHECK, 0, 0), c.refused) << c.text << " " << c.options;
    EXPECT_EQ(formField(1)->flags, c.options) << "the item's window (the first from the top) takes its options";
    errClear();
    objSend(o, MSG_DESTROY, 0, 0);
  }
}

TEST_F(EntryItemCommand, OnlyEntryFormsTakeEntryItems) {
  OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), objClassRecordSize(3), 3, "", PAGE, 0, 0);
  objSetBuilding(o);
  run(C_ITEM_COUNT, pbConst(1));
  run(C_ENTRY_ITEM, pbConst(2), pbConst(list));
  EXPECT_EQ(errState.number, ITEM_ERR_WRONG_KIND);
  errClear();
}
}  // namespace
