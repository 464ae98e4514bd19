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
// Runs the item commands by hand: the virtual machine's code and operand registers are set,
// vmObjectCommands is called, and the object that comes out is examined through messages, its item
// words and the program's data. define() is the common path, issuing the count, item and end
// commands in that order for an object named beforehand as the one being built. Both argument
// lists are part of the program image, so SetUp builds them before load. Errors surface only in
// errState, which tests that provoke them clear between cases.
enum : int32_t {
  ENTRY_FORM = 21, C_ITEM_COUNT = 1090, C_ITEM_END = 1092, C_ENTRY_ITEM = 1115, PAGE = 1,
  SET_TEXT = 18, TEXT = 17, SET_FLAGS = 183, UPDATE = 187, SHOW = 190, CHECK = 326, C_INIT_NEW = 1101,
  PROMPT_WORD = 298, ZOOM_WORD = 300,
};

class EntryItemCommand : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    vmGroupTable[17] = vmObjectCommands;
    variable = b.addString(16, "kept");
    b.addTextPage("____  ______");  // fields 1 and 2
    OPERAND_T var = pbData(variable, PB_STRING);
    // In the item's words 7 lands in words[0], 1 and 2 share words[1], 3 goes to words[2], and
    // 0x11 and 0x22 share words[3]. The sixth operand names the prompt object.
    list = argList(b, {var, pbConst(7), pbConst(1), pbConst(2), pbConst(3), pbConst(0), pbConst(0),
                       pbConst(0x11), pbConst(0x22), pbConst(9)});
    // The list holds a reference to a number variable, not a value, so a test can change the
    // prompt's id after the image is loaded.
    promptRef = pbData(b.addVariable(PB_NUMBER), PB_NUMBER);
    withPrompt = argList(b, {var, pbConst(7), pbConst(1), pbConst(2), pbConst(3), promptRef, pbConst(0),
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
  // A negative items value selects the plain list, because a default argument cannot name a
  // non-static member. The object is returned even when a command raised an error, so callers look
  // at errState themselves.
  OBJECT_T* define(int32_t cls = ENTRY_FORM, int32_t items = -1) {
    OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), objClassRecordSize(cls), cls, "", PAGE, 0, 0);
    // The commands below carry no object operand, so the object they work on must be set first.
    objSetBuilding(o);
    objSetCurrent(o);
    run(C_ITEM_COUNT, pbConst(1));
    run(C_ENTRY_ITEM, pbConst(2), pbConst(items < 0 ? list : items));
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
    // The message result is a signed 32-bit word. Going through uint32_t keeps an address with its
    // top bit set from being sign-extended.
    return reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(o, TEXT, n, 0))));
  }
  static int32_t word(const char* text) { return int32_t(uint32_t(uintptr_t(text))); }

  static void writeInt(OPERAND_T op, int32_t v) {
    valReg.type = TYPE_INTEGER;
    valReg.integer = v;
    valStore(&op, TYPE_INTEGER);
  }

  ProgBuilder b;
  uint32_t variable = 0;
  int32_t list = 0;
  OPERAND_T promptRef{};   // holds the prompt object's id once it exists
  int32_t withPrompt = 0;  // an item naming that prompt object
};

TEST_F(EntryItemCommand, AVariableItemIsPlacedOnThePageShownAndWrittenBack) {
  OBJECT_T* o = define();
  ASSERT_FALSE(errState.pending) << errState.number;
  ITEM_T* item = itemFind(o, 0);
  ASSERT_TRUE(item);
  EXPECT_TRUE(uint32_t(item->words[ENT_W_FLAGS]) & ENTF_VARIABLE);
  EXPECT_EQ(item->words[ENT_W_WINDOW] & 0xFF, 2) << "the second window of the page";
  // The page text has runs of four and six underscores, and the item sits on the second run.
  EXPECT_EQ(item->words[5] >> 16, 6) << "the form field's length";
  EXPECT_EQ(item->words[0], 7);
  EXPECT_EQ(item->words[1], (1 << 16) | 2);
  EXPECT_EQ(item->words[2], 3);
  // The later operand takes the upper half here, giving 0x220011, while words[1] puts the earlier
  // one there, giving 0x10002.
  EXPECT_EQ(item->words[3], (0x22 << 16) | 0x11);
  objSend(o, SHOW, 0, 1);
  EXPECT_EQ(textOf(o, 0), "kept");
  objSend(o, SET_TEXT, 0, word("typed"));
  objSend(o, UPDATE, 0, 1);
  // Only the five typed characters are compared, as the variable is 16 long.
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
    // The options travel in the upper 16 bits of the flags word, beside ENTF_VARIABLE, and reach
    // the window shifted down again.
    objSend(o, SET_FLAGS, 0, int32_t(ENTF_VARIABLE | (c.options << 16)));
    objSend(o, SET_TEXT, 0, word(c.text));
    EXPECT_EQ(objSend(o, CHECK, 0, 0), c.refused) << c.text << " " << c.options;
    EXPECT_EQ(formField(1)->flags, c.options) << "the item's window (the first from the top) takes its options";
    errClear();
    objSend(o, MSG_DESTROY, 0, 0);
  }
}

TEST_F(EntryItemCommand, OnlyEntryFormsAndEntryListsTakeEntryItems) {
  struct CASE_T {
    int32_t cls, error;
  } cases[] = {{3, ITEM_ERR_WRONG_KIND}, {10, ITEM_ERR_WRONG_KIND}, {11, ITEM_ERR_WRONG_KIND}, {21, 0}, {22, 0}};
  for (const CASE_T& c : cases) {
    errClear();
    OBJECT_T* o = define(c.cls);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.cls;
    errClear();
    // The object exists before the item command can refuse its class, so failing cases have one to
    // destroy too.
    objSend(o, MSG_DESTROY, 0, 0);
  }
}

TEST_F(EntryItemCommand, PromptObjectsNamedBeforeTheyExistAreResolvedWhenTheDefinitionsEnd) {
  for (int32_t cls : {21, 22}) {
    // The second pass would otherwise start with the first pass's prompt id and have nothing left
    // to resolve.
    writeInt(promptRef, 0);
    OBJECT_T* o = define(cls, withPrompt);
    ASSERT_FALSE(errState.pending) << errState.number;
    ITEM_T* item = itemFind(o, 0);
    ASSERT_TRUE(item);
    EXPECT_FALSE(uint32_t(item->words[ENT_W_FLAGS]) & ENTRYF_PROMPT) << "still to resolve";
    // The bit says the reference is settled, not that an object exists: it is set here although
    // ZOOM_WORD answers 0 below.
    EXPECT_TRUE(uint32_t(item->words[ENT_W_FLAGS]) & ENTRYF_ZOOM) << "no zoom object named";
    run(C_INIT_NEW, pbNone());
    // An unresolved prompt leaves the whole object uninitialised, which lets the second C_INIT_NEW
    // below pick it up once the variable holds a real id.
    EXPECT_FALSE(o->flags & OBJF_INITIALISED) << "tried again next time";
    OBJECT_T* prompt = objCreate(objFromId(OBJ_ID_DESKTOP), OBJ_RECORD_SIZE, 2, "", 1, 0, 0);
    writeInt(promptRef, prompt->id);
    run(C_INIT_NEW, pbNone());
    EXPECT_TRUE(o->flags & OBJF_INITIALISED) << cls;
    EXPECT_EQ(objSend(o, PROMPT_WORD, 0, 0), prompt->id) << cls;
    EXPECT_EQ(objSend(o, ZOOM_WORD, 0, 0), 0);
    EXPECT_TRUE(uint32_t(item->words[ENT_W_FLAGS]) & ENTRYF_PROMPT);
    // Named when it exists already: stored at once.
    OBJECT_T* again = define(cls, withPrompt);
    EXPECT_EQ(objSend(again, PROMPT_WORD, 0, 0), prompt->id);
    EXPECT_FALSE(errState.pending);
    objSend(again, MSG_DESTROY, 0, 0);
    objSend(o, MSG_DESTROY, 0, 0);
  }
}
}  // namespace
