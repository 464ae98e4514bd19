// The array, broadcast, clipboard and trace classes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "console.h"
#include "runtime/Ui/textmode/editint.h"
#include "platform/clipboard/clipboard.h"
#include "platform/keyqueue/keyqueue.h"
#include "textwin.h"
#include "ui_fixture.h"
#include "uistubs.h"
#include "valconv.h"

namespace {
// Class and message numbers as plain values. UNNAMED is deliberately given no name in start, which
// lets the trace test see how a nameless message is shown.
enum : int32_t {
  ARRAY_CLASS = 19, TRACE_CLASS = 20, GET_TEXT = 17, STORE = 18, COUNT = 21, SET_COUNT = 22, INSERT = 56,
  DELETE = 58, SORT = 60, STORE_TYPED = 155, GET_INTEGER = 231, BROADCAST_SET = 275, BROADCAST_MODE = 276,
  PING = 6001, PONG = 6002, UNNAMED = 6003,
};

// Texts travel in 32-bit message words, so the address has to fit into 32 bits. Both directions go
// through uint32_t, which keeps an address with the top bit set from being sign-extended on the
// way back.
int32_t word(const void* p) { return int32_t(uint32_t(uintptr_t(p))); }
std::string text(int32_t answer) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(answer))); }
// A line of an edit window read without a send (sends would be traced).
std::string lineOf(OBJECT_T* o, int32_t i) {
  int32_t n;
  bool para;
  const char* t = editLineText(editOf(o), i, &n, &para);
  return std::string(t, size_t(n));
}

// Members that record the messages they get; PING is passed on as PONG to
// the object whose id is in `pongTo`.
std::vector<std::pair<int32_t, int32_t>> got;
// 0 means that PING is not passed on.
int32_t pongTo = 0;
// Logs before passing on, so a PING stands ahead of the PONG it causes. The answer 7 is non-zero
// so that a test can see whether it leaks into the sender's result.
int32_t member(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == PING || m == PONG || m == UNNAMED) {
    got.push_back({o->id, m});
    if (m == PING && pongTo) objSend(objFromId(pongTo), PONG, 0, 0);
    return 7;
  }
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}

class BuiltinClasses : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    got.clear();
    pongTo = 0;
    platKeyClear();
  }
  // Objects are destroyed while the UI is still running, and only then does the UI end.
  void TearDown() override {
    destroyMade();
    objEndUi();
    platKeyClear();
    UiTest::TearDown();
  }
  // Message names belong to the program, so they are set in the builder before it is loaded; the
  // trace prints them later.
  void start(ProgBuilder& b) {
    b.setMessageName(PING, "PING");
    b.setMessageName(PONG, "PONG");
    load(b);
    objStartUi();
    ASSERT_FALSE(errState.pending);
    openScreen();
  }
  // The record size is asked from the class, so the same helper also serves classes derived from
  // the array. The object is put on the made() list for destroyMade in TearDown.
  static OBJECT_T* array(int32_t cls = ARRAY_CLASS) {
    OBJECT_T* o = objCreate(nullptr, objClassRecordSize(cls), cls, "LIST", 1, 0, 0);
    made().push_back(o);
    return o;
  }
  static std::string cell(OBJECT_T* a, int32_t i) { return text(objSend(a, GET_TEXT, i, 0)); }
};

TEST_F(BuiltinClasses, ArrayCellsGrowAndKeepTheirTypes) {
  ProgBuilder b;
  b.add(CODE_RETURN);
  start(b);
  OBJECT_T* a = array();
  EXPECT_EQ(objSend(a, MSG_RECORD_SIZE, 0, 0), 300);
  EXPECT_EQ(int32_t(a->flags & OBJF_DELEGATION_MASK), 1);
  // Storing at 100 in an empty array grows it to 101 cells, and the 100 skipped ones read as empty
  // texts.
  objSend(a, STORE, 100, word("last"));
  EXPECT_EQ(objSend(a, COUNT, 0, 0), 101);
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(cell(a, i), "") << i;
  EXPECT_EQ(cell(a, 100), "last");
  EXPECT_EQ(cell(a, 500), "") << "outside the count";

  objSend(a, STORE, -1, word("x"));
  EXPECT_EQ(objSend(a, COUNT, 0, 0), 101) << "a negative index does nothing";
  // Too large an index raises error 67 for a store and for an insert alike. The error is cleared
  // in between so that the second check sees its own.
  objSend(a, STORE, 268435453, word("x"));
  EXPECT_EQ(errState.number, 67);
  errClear();
  objSend(a, INSERT, 268435453, word("x"));
  EXPECT_EQ(errState.number, 67);
  errClear();
  objSend(a, STORE, 3, word("42"));
  EXPECT_EQ(objSend(a, GET_INTEGER, 3, 0), 42) << "a text converts for the INTEGER read";

  // Cut to 2 cells, the array gets one at the front, which moves the others up. The insert at 99
  // is appended at index 3 instead of leaving a gap, so the count is 4.
  objSend(a, SET_COUNT, 2, 0);
  objSend(a, INSERT, 0, word("first"));
  objSend(a, INSERT, 99, word("end"));
  EXPECT_EQ(objSend(a, COUNT, 0, 0), 4);
  EXPECT_EQ(cell(a, 0), "first");
  EXPECT_EQ(cell(a, 3), "end");
  objSend(a, DELETE, 0, 0);
  EXPECT_EQ(cell(a, 2), "end");
  objSend(a, 59, 0, 0);
  EXPECT_EQ(objSend(a, COUNT, 0, 0), 0);
  EXPECT_FALSE(errState.pending);
}

TEST_F(BuiltinClasses, ArraySortGroupsByTypeAndOrdersWideValuesByValue) {
  ProgBuilder b;
  uint32_t big = b.addVariable(PB_BIGINT);
  uint32_t dec = b.addVariable(PB_DECIMAL);
  uint32_t str = b.addString(20, "");
  // The lists name their operands, not values: word 1000 holds the index and 1001 the integer,
  // both read when the list is sent. One list can so store many different cells.
  int32_t storeBig = argList(b, {pbConst(STORE_TYPED), pbSysint(1000), pbData(big, PB_BIGINT)});
  int32_t storeDec = argList(b, {pbConst(STORE_TYPED), pbSysint(1000), pbData(dec, PB_DECIMAL)});
  int32_t storeStr = argList(b, {pbConst(STORE_TYPED), pbSysint(1000), pbData(str, PB_STRING)});
  int32_t storeInt = argList(b, {pbConst(STORE_TYPED), pbSysint(1000), pbSysint(1001)});
  b.add(CODE_RETURN);
  start(b);
  OBJECT_T* a = array();
  int32_t next = 0;
  // Each call stores at the next free index, 0, 1, 2 and so on, whatever the type of the value.
  auto put = [&](int32_t list) {
    sysint.words[1000] = next++;
    sendCommand(a->id, list, 0);
    ASSERT_FALSE(errState.pending) << errState.number;
  };
  auto setBig = [&](int64_t v) {
    OPERAND_T op = pbData(big, PB_BIGINT);
    valReg.type = TYPE_BIGINT;
    valReg.big = v;
    valStore(&op, TYPE_BIGINT);
  };
  // The value is built as an integer and converted, because valReg has to hold a real decimal
  // before it is stored as one.
  auto setDec = [&](int32_t v) {
    OPERAND_T op = pbData(dec, PB_DECIMAL);
    valReg.type = TYPE_INTEGER;
    valReg.integer = v;
    valConvert(TYPE_INTEGER, TYPE_DECIMAL);
    valReg.type = TYPE_DECIMAL;
    valStore(&op, TYPE_DECIMAL);
  };
  auto setStr = [&](const char* s) {
    OPERAND_T op = pbData(str, PB_STRING);
    valReg.type = TYPE_STRING;
    valSetText(s, uint32_t(std::strlen(s)));
    valStore(&op, TYPE_STRING);
  };
  // Value words of the wide types are block addresses: allocation order
  // must not decide their order.
  setBig(3000000000LL); put(storeBig);
  setDec(2); put(storeDec);
  setStr("b"); put(storeStr);
  sysint.words[1001] = 5; put(storeInt);
  setBig(-2); put(storeBig);
  setStr(""); put(storeStr);
  setDec(-1); put(storeDec);
  setBig(7); put(storeBig);
  setStr("a"); put(storeStr);

  objSend(a, SORT, 0, 0);
  std::vector<std::string> order;
  for (int32_t i = 0; i < objSend(a, COUNT, 0, 0); ++i) order.push_back(cell(a, i));
  // Type decides before value: texts, then the integer 5, then the big integers, then the
  // decimals. So -2 stands after 5 and -1 after 3000000000. Sorting with 1 reverses the whole
  // list, groups included.
  const std::vector<std::string> ascending = {"", "a", "b", "5", "-2", "7", "3000000000", "-1", "2"};
  EXPECT_EQ(order, ascending);
  objSend(a, SORT, 1, 0);
  order.clear();
  for (int32_t i = 0; i < objSend(a, COUNT, 0, 0); ++i) order.push_back(cell(a, i));
  EXPECT_EQ(order, std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

TEST_F(BuiltinClasses, BroadcastPassesEveryMessageToItsIntegerCells) {
  ProgBuilder b;
  b.add(CODE_RETURN);
  start(b);
  int32_t cls = clsAddClass(member, 2, 0, 0, 0, -1);
  OBJECT_T* m1 = make(cls);
  OBJECT_T* m2 = make(cls);
  OBJECT_T* plain = make(2);
  plain->flags = (plain->flags & ~OBJF_DELEGATION_MASK) | 2;   // not understood: error 98
  // A class with the broadcast handler on top of the array class, so the group's members are kept
  // in ordinary array cells.
  int32_t bc = clsAddClass(clsFindHandler("BROADCAST_HANDLER"), ARRAY_CLASS, 0, 0, 0, -1);
  OBJECT_T* group = array(bc);
  objSend(group, STORE_TYPED, 0, m1->id);           // sent from code: an INTEGER
  objSend(group, STORE, 1, word("not an id"));
  objSend(group, STORE_TYPED, 2, m2->id);
  objSend(group, STORE_TYPED, 3, plain->id);
  EXPECT_EQ(objSend(group, BROADCAST_MODE, 0, 0), 0);
  EXPECT_EQ(objSend(group, COUNT, 0, 0), 4);

  // While the mode is on, COUNT goes to the members and answers 0 instead of 4. The two mode
  // messages are still handled by the group itself, or the mode could not be read or switched off.
  objSend(group, BROADCAST_SET, 1, 0);
  EXPECT_EQ(objSend(group, BROADCAST_MODE, 0, 0), 1);
  EXPECT_EQ(objSend(group, PING, 0, 0), 0);
  // The text in cell 1 is passed over, and the object in cell 3 leaves no entry since it is not of
  // the recording class.
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int32_t>>{{m1->id, PING}, {m2->id, PING}}));
  EXPECT_EQ(objSend(group, COUNT, 0, 0), 0) << "a member's answer is not the group's";
  EXPECT_FALSE(errState.pending);
  EXPECT_TRUE(shown().empty()) << "members that do not understand are sent quietly";

  objSend(group, BROADCAST_SET, 0, 0);
  EXPECT_EQ(objSend(group, COUNT, 0, 0), 4);
}

TEST_F(BuiltinClasses, ClipboardRoundTripsThroughTheDeviceWithoutAFile) {
  char dir[] = "/tmp/clipXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string here = std::filesystem::current_path();
  // The test works from an empty directory, so a file created by a relative path would show up in
  // the is_empty check.
  std::filesystem::current_path(dir);
  ProgBuilder b;
  b.add(CODE_RETURN);
  start(b);
  OBJECT_T* clip = objFromId(OBJ_ID_CLIPBOARD);
  const std::string original = "first line\r\nsecond\r\n";
  platClipboardSetText(original.data(), original.size());
  objSend(clip, 594, 0, 0);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(text(objSend(clip, GET_TEXT, 0, 0)), "first line");
  EXPECT_EQ(text(objSend(clip, GET_TEXT, 1, 0)), "second");
  EXPECT_EQ(objSend(clip, 59, 0, 0), 0);
  EXPECT_EQ(text(objSend(clip, GET_TEXT, 0, 0)), "first line") << "clear is ignored";
  // The device is emptied first, so the text found after 593 can only come from the object. It
  // must match to the byte, including the final line break.
  platClipboardSetText("", 0);
  objSend(clip, 593, 0, 0);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(platClipboardGetText(), original);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::current_path(here);
  std::filesystem::remove_all(dir);
}

TEST_F(BuiltinClasses, TraceShowsSendsAndCommandsAndStepModeStops) {
  ProgBuilder b;
  b.add(CODE_RETURN);
  start(b);
  int32_t cls = clsAddClass(member, 2, 0, 0, 0, -1);
  OBJECT_T* first = make(cls, nullptr, "FIRST");
  OBJECT_T* second = make(cls, nullptr, "SECOND");
  OBJECT_T* trace = objCreate(nullptr, objClassRecordSize(TRACE_CLASS), TRACE_CLASS, "TRACE", 1, 0, 0);
  ASSERT_EQ(objTraceObject, trace);
  EXPECT_EQ(objSend(trace, 12, 0, 0), (4 << 16) | 76);
  EXPECT_EQ(objSend(trace, 158, 1, 0), trace->id);
  ASSERT_EQ(objTraceActive, 1);
  objSend(trace, 59, 0, 0);   // its own sends are traced too: the cleared window tells its scroll bar
  // The clearing has already left traced lines behind, so the expected lines are counted from the
  // current one and not from 0.
  const int32_t base = editOf(trace)->line;
  EXPECT_EQ(lineOf(trace, 0).substr(0, 17), "( 2) #    0  (<TR");
  pongTo = second->id;
  vm.currentLine = 12;
  objSend(first, PING, 0, 0);
  EXPECT_EQ(got.size(), 2u) << "traced sends still run";
  std::string one = lineOf(trace, base);
  std::string two = lineOf(trace, base + 1);
  // The number in brackets is the nesting depth: the test's own send is 1 with an empty sender,
  // and the PONG sent from inside FIRST's handler is 2. The 12 is vm.currentLine.
  EXPECT_EQ(one, "( 1) #   12  (<> PING) --> (<FIRST> PING)");
  EXPECT_EQ(two, "( 2) #   12  (<FIRST> PONG) --> (<SECOND> PONG)");
  EXPECT_EQ(std::string(vscreenRowText(20 + base)).substr(0, one.size()), one) << "the trace window sits at row 20";

  objSend(second, UNNAMED, 0, 0);
  EXPECT_EQ(lineOf(trace, base + 2), "( 1) #   12  (<> MSG_6003) --> (<SECOND> MSG_6003)");
  // The command code is printed in lower-case hexadecimal, and with no send in progress the depth
  // is 0.
  vm.code = 0x4C1;
  vm.currentLine = 3;
  EXPECT_EQ(TRACE_HANDLER(nullptr, MSG_TRACE_LINE, 0, 0), 0);
  EXPECT_EQ(lineOf(trace, base + 3), "( 0) #    3  Command: 4c1");

  // Step mode: each line waits for a key; 282 stops the program and the send.
  objSend(trace, 160, 1, 0);
  got.clear();
  // The key is queued before the send, because the traced line waits for one before the message is
  // delivered.
  platKeyPush(' ');
  objSend(second, PONG, 0, 0);
  EXPECT_EQ(vm.stop, 0);
  EXPECT_EQ(got.size(), 1u);
  // The send answers 1 and the member logs nothing. The stop flag stays set until the test clears
  // it.
  platKeyPush(282);
  got.clear();
  EXPECT_EQ(objSend(second, PONG, 0, 0), 1);
  EXPECT_EQ(vm.stop, 1);
  EXPECT_TRUE(got.empty()) << "the stopped send does not run";
  vm.stop = 0;

  // Destroying the trace object must also clear the global pointer and flag, as sends go on after
  // it is gone.
  objSend(trace, MSG_DESTROY, 0, 0);
  EXPECT_EQ(objTraceActive, 0);
  EXPECT_EQ(objTraceObject, nullptr);
}
}  // namespace
