// The item, key-binding, wait, popup, timer and item-link commands, and
// the deferred resolution of object references.
#include <string>
#include <vector>

#include "focus.h"
#include "items.h"
#include "objtimer.h"
#include "platform/keyqueue/keyqueue.h"
#include "ui_fixture.h"
#include "uicmds.h"
#include "uistubs.h"

namespace {
// The values match the codes that objLayerCommand switches on; the 16-bit type lets them go into
// vm.code through run without a cast.
enum : int16_t {
  C_ITEM_COUNT = 1090, C_ITEM = 1091, C_ITEM_END = 1092, C_KEY = 1094, C_WAIT = 1097, C_ITEM_OBJECT = 1105,
  C_POPUP = 1106, C_TIMER = 1117, C_GROUP = 1122, C_LINK = 1123,
};
enum : int32_t { MENU_CLASS = 3, LIST_CLASS = 6, PLAIN_CLASS = 2 };

// Answers every key with 42 (so a loop it waits in ends with 42).
int32_t answering(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  return m == MSG_KEY ? 42 : CUIOBJECT_HANDLER(o, m, a1, a2);
}

// The commands are driven here without a running program. The operands come from a loaded
// program's data, run puts them in vm and calls the handler directly, and the tests then read the
// object structures.
class UiCommands : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    vmGroupTable[17] = vmObjectCommands;
    // The queue is emptied before and after a test, because a key left over from one test could
    // end an event loop in the next.
    platKeyClear();
  }
  void TearDown() override {
    platKeyClear();
    objEndUi();
    UiTest::TearDown();
  }
  // Strings, variables and argument lists have to be in the builder before this call, since it
  // loads the program. A failed assertion here leaves only this helper, and the test goes on.
  void start(ProgBuilder& b) {
    b.add(CODE_RETURN);
    load(b);
    objStartUi();
    ASSERT_FALSE(errState.pending);
  }
  static void run(int16_t code, OPERAND_T op1, OPERAND_T op2 = pbNone()) {
    vm.code = code;
    vm.op1 = op1;
    vm.op2 = op2;
    vmObjectCommands();
  }
  static OPERAND_T text(ProgBuilder& b, const std::string& value) {
    return pbData(b.addString(uint32_t(value.size() + 8), value), PB_STRING);
  }
  static OPERAND_T intVar(ProgBuilder& b) { return pbData(b.addVariable(PB_NUMBER), PB_NUMBER); }
  static int32_t readInt(OPERAND_T op) { return valGetInt(&op); }
  static void writeInt(OPERAND_T op, int32_t v) {
    valReg.type = TYPE_INTEGER;
    valReg.integer = v;
    valStore(&op, TYPE_INTEGER);
  }
  // Item commands act on objUi.building and the key command on objCurrent, so the new object is
  // made both.
  OBJECT_T* build(int32_t cls) {
    OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), ITEM_RECORD_SIZE, cls, "", 1, 0, 0);
    objSetBuilding(o);
    objSetCurrent(o);
    return o;
  }
};

TEST_F(UiCommands, ItemDefinitionByKind) {
  ProgBuilder b;
  OPERAND_T one = text(b, "one"), two = text(b, "two");
  start(b);
  OBJECT_T* menu = build(MENU_CLASS);
  run(C_ITEM_COUNT, pbConst(4));
  EXPECT_EQ(itemList(menu)->count, 4);
  EXPECT_EQ(itemList(menu)->current, nullptr);
  run(C_ITEM, pbConst(901), one);
  run(C_ITEM, pbConst(902), two);
  // Four records were allocated and two filled, so the end command frees the last two and the
  // count falls from 4 to 2.
  run(C_ITEM_END, pbConst(0));
  ASSERT_FALSE(errState.pending) << errState.number;
  ITEM_LIST_T* l = itemList(menu);
  EXPECT_EQ(l->count, 2);
  EXPECT_EQ(l->current, l->first);
  EXPECT_EQ(l->displayPos, 1);
  EXPECT_STREQ(l->first->text, "one");
  EXPECT_EQ(l->first->next->data, 902);
  EXPECT_EQ(l->first->next->next, nullptr);

  OBJECT_T* list = build(LIST_CLASS);
  // For a list the count command returns before it allocates, so the 9 leaves no trace.
  run(C_ITEM_COUNT, pbConst(9));  // lists append instead
  EXPECT_EQ(itemList(list)->count, 0);
  run(C_ITEM, pbConst(5), two);
  EXPECT_EQ(itemList(list)->count, 1);
  EXPECT_STREQ(itemList(list)->first->text, "two");

  build(PLAIN_CLASS);
  for (int16_t code : {C_ITEM_COUNT, C_ITEM_END, C_ITEM}) {
    // An error left from the previous code would make the next handler return early, so it is
    // cleared before each run.
    errClear();
    run(code, pbConst(1), one);
    EXPECT_EQ(errState.number, ITEM_ERR_WRONG_KIND) << code;
  }
  errClear();
}

TEST_F(UiCommands, ReferencesToLaterObjectsResolveOnALaterPass) {
  ProgBuilder b;
  OPERAND_T ref = intVar(b);
  OPERAND_T name = text(b, "later");
  // Both lists carry the reference as operand 1, the position that objInitNew evaluates again on a
  // later pass.
  int32_t keys = argList(b, {pbConst('K'), ref});
  int32_t items = argList(b, {pbConst(903), ref});
  start(b);
  OBJECT_T* holder = build(LIST_CLASS);
  run(C_KEY, pbConst(904), pbConst(keys));
  run(C_ITEM_OBJECT, name, pbConst(items));
  ASSERT_FALSE(errState.pending) << errState.number;
  // A reference to the record, not a copy, so the checks after the second pass see its new flags
  // and target.
  const KEY_BINDING_T& r = *static_cast<KEY_BINDING_T*>(holder->keys->records);
  EXPECT_EQ(r.flags, KEYB_OBJECT);
  // The variable holds no object's id yet, so this pass takes the initialised flag back and the
  // holder stays due for another.
  objInitNew();
  EXPECT_FALSE(holder->flags & OBJF_INITIALISED);
  OBJECT_T* later = objCreate(objFromId(OBJ_ID_DESKTOP), OBJ_RECORD_SIZE, PLAIN_CLASS, "", 1, 0, 0);
  // Storing the id is enough: the unresolved binding and item still hold their argument lists,
  // which read this variable when the next pass evaluates them.
  writeInt(ref, later->id);
  objInitNew();
  EXPECT_TRUE(holder->flags & OBJF_INITIALISED);
  EXPECT_EQ(r.flags, KEYB_OBJECT | KEYB_RESOLVED);
  EXPECT_EQ(r.target, later->id);
  ITEM_T* item = itemList(holder)->first;
  EXPECT_EQ(item->flags & (ITEMF_BOUND | ITEMF_RESOLVED), ITEMF_BOUND | ITEMF_RESOLVED);
  EXPECT_EQ(item->value, later->id);
  EXPECT_FALSE(errState.pending);
}

TEST_F(UiCommands, WaitsPopupsAndTimers) {
  ProgBuilder b;
  OPERAND_T result = intVar(b);
  OPERAND_T handle = intVar(b);
  int32_t popupList = argList(b, {pbConst(0), result});
  int32_t timerList = argList(b, {pbConst(TIMER_PERIODIC), pbConst(OBJ_ID_DESKTOP), pbConst(165), pbConst(100)});
  start(b);
  run(C_WAIT, pbConst(0));
  EXPECT_EQ(::sysint.words[SI_KEY_TARGET], 1);  // the desktop has the focus
  int32_t cls = clsAddClass(answering, PLAIN_CLASS, 0, 0, 0, -1);
  OBJECT_T* o = objCreate(objFromId(OBJ_ID_DESKTOP), OBJ_RECORD_SIZE, cls, "", 1, 0, 0);
  // The key is queued before the popup starts, so the modal loop finds it, gets 42 from the
  // handler and ends; the command stores that 42 through operand 1 of its list.
  platKeyPush('x');
  run(C_POPUP, pbConst(o->id), pbConst(popupList));
  EXPECT_EQ(readInt(result), 42);
  run(C_TIMER, handle, pbConst(timerList));
  EXPECT_EQ(readInt(handle), 1);
  // The interval argument of 100 becomes a period of 1000, ten times as much.
  EXPECT_EQ(timerState.head->period, 1000u);
  EXPECT_TRUE(timerArmed());
}

TEST_F(UiCommands, LinkGroupsMerge) {
  ProgBuilder b;
  start(b);
  OBJECT_T* lists[3];
  for (OBJECT_T*& l : lists) {
    l = build(LIST_CLASS);
    itemInsert(l, 0, 0, "x");
  }
  run(C_GROUP, pbConst(2));
  run(C_LINK, pbConst(lists[0]->id), pbConst(0));
  run(C_LINK, pbConst(lists[1]->id), pbConst(0));
  // The first two lists are in one group by now. This opens a second, which takes the third list;
  // linking the first list again then joins the groups, leaving one with three members.
  run(C_GROUP, pbConst(1));
  run(C_LINK, pbConst(lists[2]->id), pbConst(0));
  run(C_LINK, pbConst(lists[0]->id), pbConst(0));  // already in the first group: it merges
  run(C_LINK, pbConst(lists[1]->id), pbConst(0));  // present: not added again
  ASSERT_NE(itemLinks.groups, nullptr);
  EXPECT_EQ(itemLinks.groups->next, nullptr);
  EXPECT_EQ(itemLinks.groups->count, 3);
  for (OBJECT_T* l : lists) EXPECT_TRUE(itemList(l)->first->flags & ITEMF_LINKED);
  // The item owns its text, so the old one is freed before the new one takes its place. The change
  // is made behind the group's back, and the refresh has to carry it over.
  mx_free(&itemList(lists[2])->first->text);
  mx_stralloc(&itemList(lists[2])->first->text, "new");
  itemLinkRefresh(lists[0]);  // a shown member takes the group's text
  EXPECT_STREQ(itemList(lists[0])->first->text, "new");
}
}  // namespace
