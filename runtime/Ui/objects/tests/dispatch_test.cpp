/*
 * Follows a message from the send command, an expression or a direct objSend to the method or
 * handler that answers it, and checks the arguments, answer types and state left behind. Most
 * tests build a small program, load it and attach its lines to classes as methods, with the line
 * number negated. Their handler, recordingHandler, notes what it receives in the global rec and
 * answers from there; the fixture empties rec around each test. The recurring checks are that the
 * argument stack, the call level and the current object return to what they were before the send.
 */
#include <functional>
#include <map>

#include "msgdesc.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
// The word goes through uint32_t so that a set top bit is not sign-extended into the pointer. The
// address must fit in 32 bits.
const char* textAt(int32_t word) { return reinterpret_cast<const char*>(uintptr_t(uint32_t(word))); }

// What the recording handlers saw and how they answer.
struct Recording {
  std::vector<HandlerCall> calls;
  std::vector<std::string> texts;    // argument 2 of messages whose descriptor types it STRING
  std::map<int32_t, int32_t> answers;  // by message
  // An action that answers INT32_MIN leaves the answer to the answers map; any other value is
  // final.
  std::function<int32_t(OBJECT_T*, int32_t, int32_t, int32_t)> action;  // runs first when set
};
// Global, because a class handler is a plain function pointer and has nowhere to carry state.
Recording rec;

int32_t recordingHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Creation is left out, so calls is still empty after the objects are made.
  if (m == MSG_CREATE) return 0;
  rec.calls.push_back({o->id, m, a1, a2, sysint.words[SI_CURRENT_OBJECT]});
  // Only a descriptor that types argument 2 as STRING makes a2 an address. For other messages it
  // is a plain number that must not be followed.
  if (msgDescArgType(msgDescriptor(m), 2) == TYPE_STRING) rec.texts.push_back(a2 ? textAt(a2) : "(null)");
  if (rec.action) {
    int32_t answer = rec.action(o, m, a1, a2);
    if (answer != INT32_MIN) return answer;
  }
  auto it = rec.answers.find(m);
  return it == rec.answers.end() ? 0 : it->second;
}

class Dispatch : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    rec = Recording();
    cls_ = clsAddClass(recordingHandler, 2, 0, 0, 0, -1);
  }
  void TearDown() override {
    // The action may hold references to locals of the finished test, so it is dropped before the
    // base teardown runs.
    rec = Recording();
    UiTest::TearDown();
  }
  // A method body: one return of `value`; answers its line.
  static int32_t method(ProgBuilder& b, OPERAND_T value) { return int32_t(b.add(CODE_RETURN, value)); }
  int32_t cls_ = 0;
};

TEST_F(Dispatch, SubclassMethodWinsAndSkipReachesTheStartingHandler) {
  ProgBuilder b;
  int32_t one = method(b, pbConst(1));
  int32_t two = method(b, pbConst(2));
  load(b);
  int32_t a = clsAddClass(recordingHandler, 2, 0, 0, 0, -1);
  // A null handler takes over the superclass's, so sub also ends in recordingHandler.
  int32_t sub = clsAddClass(nullptr, a, 0, 0, 0, -1);
  clsAddMethod(a, 6000, -one);
  clsAddMethod(sub, 6000, -two);
  OBJECT_T* oa = make(a);
  OBJECT_T* os = make(sub);
  EXPECT_EQ(objSend(oa, 6000, 0, 0), 1);
  EXPECT_EQ(objSend(os, 6000, 0, 0), 2);
  EXPECT_EQ(valReg.type, TYPE_INTEGER);
  EXPECT_TRUE(rec.calls.empty());
  rec.answers[6000] = 55;
  // With skip set, the lookup does not go on to a's method, which would answer 1. It goes straight
  // to the handler, and that gives 55.
  objState.skip = 1;  // the subclass's entry is passed over: its handler answers
  EXPECT_EQ(objSend(os, 6000, 3, 4), 55);
  EXPECT_EQ(objState.skip, 0);
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].id, os->id);
  EXPECT_EQ(rec.calls[0].message, 6000);
  EXPECT_EQ(rec.calls[0].a1, 3);
  EXPECT_EQ(objSend(os, 6000, 0, 0), 2);  // consumed by one lookup
}

TEST_F(Dispatch, ForwardSendStartsAtTheSuperclass) {
  ProgBuilder b;
  int32_t inSuper = method(b, pbConst(1));
  int32_t inClass = method(b, pbConst(2));
  load(b);
  int32_t super = clsAddClass(recordingHandler, 2, 0, 0, 0, -1);
  // The handler turns 7000 into 7001 and forwards the rest unchanged. Each forward begins at the
  // superclass of the class whose handler is running, not at the object's own class.
  int32_t c = clsAddClass(
      [](OBJECT_T* o, int32_t m, int32_t, int32_t) -> int32_t {
        return m == 7000 ? objForwardSend(o, 7001, 0, 0) : objForwardSend(o, m, 0, 0);
      },
      super, 0, 0, 0, -1);
  clsAddMethod(super, 7001, -inSuper);
  clsAddMethod(c, 7001, -inClass);
  OBJECT_T* o = make(c);
  EXPECT_EQ(objSend(o, 7001, 0, 0), 2);
  // A search from the object's own class would find inClass and answer 2.
  EXPECT_EQ(objSend(o, 7000, 0, 0), 1);  // C's handler forwards past C's own method
  rec.answers[7002] = 9;
  EXPECT_EQ(objSend(o, 7002, 0, 0), 9);  // and unanswered messages to the superclass's handler
  ASSERT_EQ(rec.calls.size(), 1u);
  EXPECT_EQ(rec.calls[0].message, 7002);
}

// Numbers from 0x40000000 up name a child by its access code. The search starts at the receiver
// and climbs until an ancestor's list has the code.
TEST_F(Dispatch, ChildAccessSearchesUpTheParents) {
  const int32_t access = 0x40000020, absent = 0x40000021, scopedAccess = 0x40000022;
  OBJECT_T* grand = make(2);
  OBJECT_T* parent = make(2, grand);
  OBJECT_T* o = make(2, parent);
  OBJECT_T* named = make(2, grand, "x", access);
  // Neither o nor parent has such a child; it is found one level higher, in grand's list.
  EXPECT_EQ(objSend(o, access, 0, 0), named->id);
  EXPECT_EQ(objState.childNotFound, 0);
  EXPECT_EQ(valReg.type, TYPE_INTEGER);
  EXPECT_EQ(objSend(o, absent, 0, 0), 0);
  // The flag tells a missing child from an ordinary answer of 0, and no error is raised.
  EXPECT_EQ(objState.childNotFound, 1);
  EXPECT_FALSE(errState.pending);
  // A scope's list names descendants that are not its children.
  OBJECT_T* scope = make(2);
  scope->flags = (scope->flags | OBJF_SCOPE_COLLECT) & ~OBJF_SCOPE_STOP;
  OBJECT_T* inner = make(2, scope);
  inner->flags &= ~OBJF_SCOPE_STOP;
  // deep is made after the flags are set on scope and inner. It is a grandchild of scope, so
  // sibling can reach it only through the list that scope collects, not through a child list.
  OBJECT_T* deep = make(2, inner, "", scopedAccess);
  OBJECT_T* sibling = make(2, scope);
  EXPECT_EQ(objSend(sibling, scopedAccess, 0, 0), deep->id);
}

TEST_F(Dispatch, HandlerArgumentsFromTheSendCommand) {
  static const char FIVE[] = "five";
  ProgBuilder b;
  uint32_t text = b.addString(40, "");
  uint32_t abc = b.addString(10, "abc");
  int32_t listShort = argList(b, {pbConst(56), pbConst(7)});
  int32_t listFull = argList(b, {pbConst(56), pbConst(7), pbData(abc, PB_STRING), pbConst(3)});
  // Message 17 answers into its operand 2, so the text variable receives "five".
  int32_t listText = argList(b, {pbConst(17), pbConst(5), pbData(text, PB_STRING)});
  // One variable is both argument and target: the handler gets the 9 in it, and the answer 42 then
  // overwrites it.
  int32_t listInt = argList(b, {pbConst(1), pbSysint(1000)});
  int32_t listHigh = argList(b, {pbConst(5000), pbConst(11), pbConst(22)});
  load(b);
  OBJECT_T* o = make(cls_);
  rec.answers[17] = int32_t(uint32_t(uintptr_t(FIVE)));
  rec.answers[1] = 42;
  int32_t highArg = 0, highFlag = 0;
  rec.action = [&](OBJECT_T*, int32_t m, int32_t a1, int32_t) -> int32_t {
    if (m == 5000) {
      // For an unconverted message a1 is the argument list itself. commandArgs tells the handler
      // so, and it fetches the operands on its own.
      highFlag = objState.commandArgs;
      highArg = objArgFetch(a1, 1);
    }
    return INT32_MIN;
  };
  sysint.words[1000] = 9;
  struct Case {
    int32_t list, store, a1;
    const char* text;  // argument 2 as text, null when not a text
  };
  const Case cases[] = {
      {listShort, 0, 7, ""},               // a missing STRING is an empty text
      {listFull, 0, (3 << 16) | 7, "abc"}, // argument 3 rides above argument 1
      {listText, 1, 5, nullptr},
      {listInt, 1, 9, nullptr},
      {listHigh, 0, listHigh, nullptr},    // above 1618: unconverted
  };
  for (const Case& c : cases) {
    // The recording is emptied for each case, so the single call checked below belongs to this
    // list.
    rec.calls.clear();
    rec.texts.clear();
    sendCommand(o->id, c.list, c.store);
    ASSERT_FALSE(errState.pending) << errState.number;
    ASSERT_EQ(rec.calls.size(), 1u) << c.list;
    EXPECT_EQ(rec.calls[0].a1, c.a1) << c.list;
    EXPECT_EQ(rec.calls[0].current, o->id) << c.list;
    if (c.text) {
      ASSERT_EQ(rec.texts.size(), 1u);
      EXPECT_EQ(rec.texts[0], c.text);
    }
  }
  EXPECT_EQ(dataText(text), "five");
  EXPECT_EQ(sysint.words[1000], 42);
  EXPECT_EQ(highFlag, 1);
  EXPECT_EQ(highArg, 11);
  // The flag holds only during the send; left on, it would make a later plain argument look like a
  // list.
  EXPECT_EQ(objState.commandArgs, 0);
}

TEST_F(Dispatch, MethodArgumentsFromTheSendCommand) {
  ProgBuilder b;
  // A method reads its arguments at negative stack offsets: -2 is the first, -3 the second and -4
  // the third.
  int32_t first = method(b, pbStack(-2, PB_INTEGER));
  int32_t second = method(b, pbStack(-3, PB_INTEGER));
  int32_t echo = method(b, pbStack(-2, PB_STRING));
  uint32_t hey = b.addString(10, "hey");
  uint32_t out = b.addString(10, "");
  // The method sees 3 and 4; the trailing variable receives the answer. The first method returns
  // 3, the second 4.
  int32_t l1 = argList(b, {pbConst(6100), pbConst(3), pbConst(4), pbSysint(1001)});
  int32_t l2 = argList(b, {pbConst(6101), pbConst(3), pbConst(4), pbSysint(1001)});
  int32_t l3 = argList(b, {pbConst(6102), pbData(hey, PB_STRING), pbData(out, PB_STRING)});
  load(b);
  clsAddMethod(cls_, 6100, -first);
  clsAddMethod(cls_, 6101, -second);
  clsAddMethod(cls_, 6102, -echo);
  OBJECT_T* o = make(cls_);
  int32_t top = argStack.top;
  sendCommand(o->id, l1, 1);
  EXPECT_EQ(sysint.words[1001], 3);
  sendCommand(o->id, l2, 1);
  EXPECT_EQ(sysint.words[1001], 4);
  sendCommand(o->id, l3, 1);
  EXPECT_EQ(dataText(out), "hey");
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(argStack.top, top);  // the frames are gone with their arguments
  // The return ended the method only and did not stop the machine.
  EXPECT_EQ(vm.stop, 0);
}

TEST_F(Dispatch, AMethodSendsAndGoesOnAtItsNextLine) {
  ProgBuilder b;
  int32_t inner = method(b, pbStack(-3, PB_INTEGER));
  int32_t list = argList(b, {pbConst(6101), pbConst(3), pbConst(4), pbSysint(1004)});
  int32_t outer = int32_t(b.add(CODE_SEND_STORE, pbSysint(1003), pbConst(list)));
  // This line must directly follow the send, as the method goes on here. inner returns its second
  // argument, 4, which the send stores in word 1004 for this return to pass on.
  method(b, pbSysint(1004));
  load(b);
  clsAddMethod(cls_, 6101, -inner);
  clsAddMethod(cls_, 6500, -outer);
  OBJECT_T* o = make(cls_);
  OBJECT_T* other = make(cls_);
  sysint.words[1003] = other->id;
  // The current object is set to one that takes no part in the sends, so a missing restore would
  // be noticed.
  objSetCurrent(objTable.records[OBJ_ID_CLIPBOARD]);
  EXPECT_EQ(objSend(o, 6500, 0, 0), 4);
  EXPECT_EQ(sysint.words[SI_CURRENT_OBJECT], OBJ_ID_CLIPBOARD);
  EXPECT_EQ(objCurrent, objTable.records[OBJ_ID_CLIPBOARD]);
  EXPECT_EQ(vm.callLevel, 0);
}

TEST_F(Dispatch, MethodWithTypedCArguments) {
  ProgBuilder b;
  int32_t first = method(b, pbStack(-2, PB_INTEGER));
  int32_t third = method(b, pbStack(-4, PB_INTEGER));
  int32_t text = method(b, pbStack(-3, PB_STRING));
  load(b);
  clsAddMethod(cls_, 17, -first);  // (INTEGER) answering STRING
  clsAddMethod(cls_, 56, -third);  // (INTEGER, STRING, INTEGER) with argument 3 packed
  clsAddMethod(cls_, 18, -text);   // (INTEGER, STRING), no answer type: INTEGER
  OBJECT_T* o = make(cls_);
  // The method returns the integer 5, but the descriptor promises a STRING. The answer is
  // therefore converted to "5", and the word returned is the address of the text in valReg.
  int32_t answer = objSend(o, 17, 5, 0);
  EXPECT_EQ(valReg.type, TYPE_STRING);
  EXPECT_EQ(textAt(answer), valReg.text);
  EXPECT_STREQ(textAt(answer), "5");
  EXPECT_EQ(objState.answerHasLength, 1);
  static const char S[] = "s";
  // The third argument travels in the high word: (9 << 16) | 7 is unpacked into 7 and 9, and the
  // method reads the 9 at offset -4.
  EXPECT_EQ(objSend(o, 56, (9 << 16) | 7, int32_t(uint32_t(uintptr_t(S)))), 9);
  EXPECT_EQ(valReg.type, TYPE_INTEGER);
  static const char N[] = "31";
  // Without an answer type the answer is an INTEGER, so the text "31" becomes the number 31.
  EXPECT_EQ(objSend(o, 18, 0, int32_t(uint32_t(uintptr_t(N)))), 31);
}

TEST_F(Dispatch, PropertiesAndAMissingProperty) {
  static const char NAME[] = "GET_WIDTH";
  int32_t deskClass = clsAddClass(
      [](OBJECT_T*, int32_t m, int32_t, int32_t) -> int32_t {
        return m == MSG_NAME_OF ? int32_t(uint32_t(uintptr_t(NAME))) : 0;
      },
      2, 0, 0, 0, -1);
  ProgBuilder b;
  b.add(0);
  int32_t getList = argList(b, {pbConst(6201), pbSysint(1002)});
  int32_t setList = argList(b, {pbConst(6200), pbConst(44)});
  load(b);
  // The interface is not started here, so the first object made takes the desktop's id. It has to
  // be this one, because the desktop is asked for the name of the missing property.
  ASSERT_EQ(make(deskClass)->id, OBJ_ID_DESKTOP);
  OBJECT_T* o = make(cls_);
  EXPECT_EQ(objSend(o, 0x10000005, 0, 0), 0);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].number, OBJ_ERR_NOT_UNDERSTOOD);
  EXPECT_EQ(shown()[0].extra, NAME);
  EXPECT_EQ(valReg.type, TYPE_INTEGER);
  // A property of the object, reached through its class's get and set entries.
  ASSERT_TRUE(mx_newzero(&o->properties, sizeof(PROPERTY_TABLE_T)));
  ASSERT_TRUE(mx_newzero(&o->properties->entries, sizeof(PROPERTY_T)));
  o->properties->count = 1;
  o->properties->entries[0] = PROPERTY_T{TYPE_INTEGER, {}, 0, 7};
  // A positive entry redirects the message to an access code: 0x30000007 sets property 7 and
  // 0x10000007 reads it.
  clsAddMethod(cls_, 6200, 0x30000007);
  clsAddMethod(cls_, 6201, 0x10000007);
  EXPECT_EQ(objSend(o, 6200, 33, 0), 0);
  EXPECT_EQ(objSend(o, 6201, 0, 0), 33);
  // The same property is now written and read through the send command, with 44 in place of 33.
  sendCommand(o->id, setList, 0);
  sendCommand(o->id, getList, 1);
  EXPECT_EQ(sysint.words[1002], 44);
  // This is still the error from the missing property at the top; the four accesses added none.
  EXPECT_EQ(shown().size(), 1u);
  // The test built this table by hand and frees it the same way, entries first, because their
  // pointer lies in the table.
  mx_free(&o->properties->entries);
  mx_free(&o->properties);
}

TEST_F(Dispatch, CurrentObjectComesBackAfterNestedSends) {
  OBJECT_T* o = make(cls_);
  OBJECT_T* other = make(cls_);
  std::vector<int32_t> seen;
  rec.action = [&](OBJECT_T*, int32_t m, int32_t, int32_t) -> int32_t {
    seen.push_back(sysint.words[SI_CURRENT_OBJECT]);
    if (m == 6400) {
      objSend(other, 6401, 0, 0);
      // Noted again after the inner send has returned, which is where a current object left at
      // other would show.
      seen.push_back(sysint.words[SI_CURRENT_OBJECT]);
    }
    return 0;
  };
  objSetCurrent(objTable.records[OBJ_ID_CLIPBOARD]);
  objSend(o, 6400, 0, 0);
  EXPECT_EQ(seen, (std::vector<int32_t>{o->id, other->id, o->id}));
  EXPECT_EQ(sysint.words[SI_CURRENT_OBJECT], OBJ_ID_CLIPBOARD);
  EXPECT_EQ(objState.nesting, 0);
  EXPECT_EQ(vm.callLevel, 0);
}

TEST_F(Dispatch, Broadcasts) {
  struct Case {
    int32_t flags;
    std::map<std::string, int32_t> answers;
    std::string destroys;  // a child that destroys itself on the message
    std::vector<std::string> order;
    int32_t answer;
  };
  // Under p stand c1, c2 and c3, and d is the child of c2. The first answer other than 0 ends the
  // broadcast unless BCAST_GO_ON is set, in which case the result is 0. The before and after flags
  // bring in the grandchildren ahead of or behind their parent. With both after and go on, c2's
  // answer of 5 still keeps d out.
  const Case cases[] = {
      {0, {}, "", {"c1", "c2", "c3"}, 0},
      {0, {{"c1", 5}}, "", {"c1"}, 5},
      {BCAST_GO_ON, {{"c1", 5}}, "", {"c1", "c2", "c3"}, 0},
      {BCAST_BEFORE, {}, "", {"c1", "d", "c2", "c3"}, 0},
      {BCAST_AFTER, {}, "", {"c1", "c2", "d", "c3"}, 0},
      {BCAST_AFTER | BCAST_GO_ON, {{"c2", 5}}, "", {"c1", "c2", "c3"}, 0},
      {0, {}, "c2", {"c1", "c2", "c3", "d"}, 0},  // its child moves up, to the end
      {0, {}, "c3", {"c1", "c2", "c3"}, 0},
  };
  ASSERT_EQ(make(2)->id, OBJ_ID_DESKTOP);
  for (const Case& c : cases) {
    OBJECT_T* p = make(2);
    OBJECT_T* c1 = make(cls_, p, "c1");
    objAddChild(p, OBJ_ID_DESKTOP, 0);  // the desktop is never sent to
    OBJECT_T* c2 = make(cls_, p, "c2");
    make(cls_, c2, "d");
    make(cls_, p, "c3");
    std::vector<std::string> order;
    rec.action = [&](OBJECT_T* o, int32_t m, int32_t, int32_t) -> int32_t {
      // Other messages, such as those a destruction sends, must not enter the order.
      if (m != 6300) return 0;
      // The label is copied first, because o may be destroyed two lines further on.
      std::string label = o->label;
      order.push_back(label);
      EXPECT_EQ(objState.quiet, 1);
      if (label == c.destroys) destroy(o);
      auto it = c.answers.find(label);
      return it == c.answers.end() ? 0 : it->second;
    };
    EXPECT_EQ(objBroadcast(p, 6300, 0, 0, c.flags), c.answer) << c.flags;
    EXPECT_EQ(order, c.order) << c.flags << " " << c.destroys;
    EXPECT_EQ(objFromId(c1->id), c1);
    // The action refers to the order list of this round, so it goes before the list does.
    rec.action = nullptr;
  }
}

TEST_F(Dispatch, BroadcastFromTheSendCommand) {
  ProgBuilder b;
  int32_t list = argList(b, {pbConst(6300), pbConst(1)});
  load(b);
  OBJECT_T* p = make(2);
  make(cls_, p, "c1");
  make(cls_, p, "c2");
  rec.answers[6300] = 1;
  // The options are a one-time setting that the send resets to 0, so they are set again before the
  // second send.
  sysint.words[SI_SEND_OPTIONS] = SEND_BROADCAST | SEND_BCAST_GO_ON;
  sendCommand(p->id, list, 0);
  // c1 answers 1, yet c2 is asked too because of the go-on option. Without that option the second
  // send below stops after c1.
  EXPECT_EQ(rec.calls.size(), 2u);
  EXPECT_EQ(sysint.words[SI_SEND_OPTIONS], 0);
  rec.calls.clear();
  sysint.words[SI_SEND_OPTIONS] = SEND_BROADCAST;
  sendCommand(p->id, list, 0);
  EXPECT_EQ(rec.calls.size(), 1u);
}

TEST_F(Dispatch, ErrorsReachTheErrorObject) {
  // A method as the error object passes its arguments on to message 7100 of
  // the recording object; a handler gets the pair and the text.
  ProgBuilder b;
  int32_t packedList = argList(b, {pbConst(7100), pbStack(-2, PB_INTEGER), pbStack(-3, PB_STRING)});
  // The split form has one operand more: error number, line and text instead of the packed pair
  // and text.
  int32_t splitList =
      argList(b, {pbConst(7100), pbStack(-2, PB_INTEGER), pbStack(-3, PB_INTEGER), pbStack(-4, PB_STRING)});
  int32_t packedMethod = int32_t(b.add(CODE_SEND, pbSysint(1006), pbConst(packedList)));
  method(b, pbConst(0));
  int32_t splitMethod = int32_t(b.add(CODE_SEND, pbSysint(1006), pbConst(splitList)));
  method(b, pbConst(0));
  load(b);
  OBJECT_T* recorder = make(cls_);
  // The methods read the recorder's id from this word when they run, since the program was built
  // before the object existed.
  sysint.words[1006] = recorder->id;
  int32_t packedClass = clsAddClass(nullptr, 2, 0, 0, 0, -1);
  int32_t splitClass = clsAddClass(nullptr, 2, 0, 0, 0, -1);
  clsAddMethod(packedClass, MSG_ERROR, -packedMethod);
  clsAddMethod(splitClass, MSG_ERROR, -splitMethod);
  std::vector<int32_t> ints;
  std::string text;
  rec.action = [&](OBJECT_T*, int32_t m, int32_t a1, int32_t a2) -> int32_t {
    if (m == MSG_ERROR) {
      // The error is taken off before its report is sent, so the handler starts without one
      // pending.
      EXPECT_FALSE(errState.pending);
      ints.push_back(a1);
      text = textAt(a2);
    } else if (m == 7100) {
      int32_t count = objArgCount(a1);
      // The count includes the message at index 0, and the text comes last. A packed list of 3
      // gives one integer at index 1; a split list of 4 gives two, at 1 and 2.
      for (int32_t n = 1; n < count - 1; ++n) ints.push_back(objArgFetch(a1, n));
      objArgStore(a1, count - 1, TYPE_STRING);
      text.assign(valReg.text, size_t(valReg.textLength));
    }
    return 0;
  };
  struct Case {
    OBJECT_T* target;
    uint8_t split;
    std::vector<int32_t> ints;
  };
  const Case cases[] = {
      {make(cls_), 0, {(4099 << 16) + 12}},
      {make(cls_), 1, {(4099 << 16) + 12}},   // a handler always gets the pair
      {make(packedClass), 0, {(4099 << 16) + 12}},
      {make(splitClass), 1, {4099, 12}},
  };
  for (const Case& c : cases) {
    ints.clear();
    text.clear();
    // The setting changes what a method receives: 4099 and 12 as two arguments, or one word, (4099
    // << 16) + 12 = 268632076.
    errSetReportArgsSplit(c.split);
    sysint.words[SI_ERROR_OBJECT] = c.target->id;
    vm.errorLine = 12;
    errorWithText(4099, "ctx");
    int32_t top = argStack.top;
    vmDispatchError();
    EXPECT_FALSE(errState.pending);
    EXPECT_EQ(ints, c.ints) << c.target->id;
    EXPECT_EQ(text, "ctx") << c.target->id;
    EXPECT_EQ(argStack.top, top);
    EXPECT_TRUE(shown().empty());
  }
  // The setting is global, so later tests need the packed form back.
  errSetReportArgsSplit(0);
  // Object 0 as the target reports the error the default way.
  errorWithText(4099, "ctx");
  objSendFromVm(0, 4099, 12);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].number, 4099);
}

TEST_F(Dispatch, StackedSendsUseTheCallersFrame) {
  ProgBuilder b;
  int32_t second = method(b, pbStack(-3, PB_INTEGER));
  load(b);
  clsAddMethod(cls_, 6600, -second);
  OBJECT_T* o = make(cls_);
  int32_t read = 0;
  rec.action = [&](OBJECT_T*, int32_t m, int32_t a1, int32_t a2) -> int32_t {
    EXPECT_EQ(a1, 0);
    EXPECT_EQ(a2, 0);
    objArgConverted(2, m, TYPE_INTEGER);  // a raw message reads the frame
    read = valReg.integer;
    return 0;
  };
  int32_t top = argStack.top;
  // The last value pushed is the first argument, so 10 is argument 1 and 20 is argument 2.
  for (int32_t v : {20, 10}) {
    valReg.type = TYPE_INTEGER;
    valReg.integer = v;
    valPushRegister();
  }
  // The frame is opened after its arguments are pushed. Both sends below run in it without a new
  // one, and popping it removes the two values as well.
  vmPushFrame(0);
  EXPECT_EQ(objSendStacked(o, 6600), 20);  // the method runs in this frame
  // A raw message gets 0 for both arguments, so the action has to read the second one from the
  // frame.
  EXPECT_EQ(objSendStacked(o, 194), 0);    // 194 takes raw arguments
  EXPECT_EQ(read, 20);
  vmPopFrame();
  EXPECT_EQ(argStack.top, top);
  EXPECT_EQ(objState.stacked, 0);
  EXPECT_EQ(vm.callLevel, 0);
}

TEST_F(Dispatch, ArgumentListsOutsideTheAreaAreRefused) {
  ProgBuilder b;
  argList(b, {pbConst(6000), pbConst(1)});
  std::vector<uint8_t> liar = {200, 0, 0};  // a count past the area's end
  int32_t bad = int32_t(b.addArgList(liar.data(), uint32_t(liar.size())));
  load(b);
  OBJECT_T* o = make(cls_);
  // Three ways to leave the area: a count of 200 with two bytes behind it, an offset past the end,
  // and a negative offset.
  for (int32_t list : {bad, 100000, -1}) {
    sendCommand(o->id, list, 0);
    EXPECT_TRUE(errState.pending) << list;
    EXPECT_EQ(errState.number, OBJ_ERR_BAD_ARGLIST) << list;
    // Each list has to raise its own error, so the last one is cleared first.
    errClear();
  }
  // The list is checked before the dispatch, so the handler was not reached.
  EXPECT_TRUE(rec.calls.empty());
}

TEST_F(Dispatch, RoutineCalls) {
  ProgBuilder b;
  int32_t line = method(b, pbConst(8));
  load(b);
  // A negative number calls a program line and a positive one an external function. A failed call
  // answers 0 as an INTEGER and leaves its error pending.
  EXPECT_EQ(objCallRoutine(-line), 8);
  EXPECT_EQ(valReg.type, TYPE_INTEGER);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(objCallRoutine(5), 0);  // no external function is declared
  EXPECT_EQ(errState.number, 4355);
  EXPECT_EQ(valReg.type, TYPE_INTEGER);
  errClear();
  EXPECT_EQ(vm.callLevel, 0);
}
}  // namespace

#include "expr.h"
#include "tests/support/exprasm.h"

namespace {
TEST_F(Dispatch, ExpressionsSendThroughTheEngineHooks) {
  ProgBuilder b;
  int32_t first = method(b, pbStack(-2, PB_INTEGER));
  int32_t eight = method(b, pbConst(8));
  load(b);
  clsAddMethod(cls_, 17, -first);  // (INTEGER) answering STRING
  OBJECT_T* o = make(cls_);
  struct Case {
    std::string code;
    std::string text;
  };
  // In the first case 5 waits as an argument until the message takes it, and the method's answer
  // comes back as the text "5". In the second the routine answers 8, which is turned into text and
  // joined to "x".
  const Case cases[] = {
      {"CONST INTEGER 5; OP pending-argument; CONST INTEGER " + std::to_string(o->id) +
           "; MESSAGE STRING 17; OUTPUT STRING", "5"},
      {"CONST STRING \"x\"; ROUTINE INTEGER " + std::to_string(-eight) + "; STRING INTEGER; ADD STRING; OUTPUT STRING",
       "x8"},
  };
  for (const Case& c : cases) {
    std::string problem;
    std::vector<int16_t> code = exasmCode(c.code, &problem);
    // Fatal, so code that did not assemble is never run.
    ASSERT_TRUE(problem.empty()) << problem;
    expRun(code.data());
    ASSERT_FALSE(errState.pending) << errState.number;
    EXPECT_EQ(std::string(valReg.text, size_t(valReg.textLength)), c.text) << c.code;
    // The mark of a call made from an expression must be gone once the expression ends.
    EXPECT_EQ(expEngine.expressionCall, 0);
  }
}
}  // namespace
