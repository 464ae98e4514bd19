// The root handlers with a started user interface: delegation, identity,
// the class change, destruction and the user-interface services.
#include "dbapi.h"
#include "focus.h"
#include "sysui.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
// PROBE lies past the last message descriptor (1618), so its arguments are not typed. The two
// values differ from each other and from 0, so the answers 77, 6000 (the message itself) and 0
// tell three outcomes apart.
enum : int32_t { PROBE = 6000, PROBE_ANSWER = 77 };

// A parent class that answers the probe message and leaves the rest to the base.
int32_t probesAnswered;
// Each probe is counted in probesAnswered, which is not reset between tests, so a test that reads
// the count must zero it first.
int32_t answeringHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  // Creation, identity and parent messages still go through the base handler, so objects of such a
  // class can be built and placed in the tree as usual.
  if (m != PROBE) return CUIOBJECT_HANDLER(o, m, a1, a2);
  ++probesAnswered;
  return PROBE_ANSWER;
}

// The program is loaded before the interface starts, and the interface ends before the base
// fixture is torn down. Tests that need their own program derive from UiTest instead and do this
// themselves.
class BaseHandlers : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loadEmpty();
    objStartUi();
    // A fatal failure here makes googletest skip the test body, but TearDown still runs.
    ASSERT_FALSE(errState.pending);
    desktop_ = objFromId(OBJ_ID_DESKTOP);
  }
  void TearDown() override {
    objEndUi();
    UiTest::TearDown();
  }
  // Borrowed from the object table and never refreshed, so a test that tears the desktop down for
  // good must not use it afterwards.
  OBJECT_T* desktop_ = nullptr;
};

// Message 169 sets the delegation mode and 168 reads it. Mode 0 passes an unanswered message to
// the parent (77), mode 3 answers the message number itself (6000), mode 2 answers 0 and shows an
// error, and the others answer 0 silently.
TEST_F(BaseHandlers, DelegationModes) {
  // After the handler and the superclass come two colours, where 0 keeps the superclass's, then
  // the private flag and the kind, where -1 takes the superclass's.
  int32_t answering = clsAddClass(answeringHandler, 2, 0, 0, 0, -1);
  OBJECT_T* parent = make(answering, desktop_);
  OBJECT_T* child = make(2, parent);
  for (int32_t mode = 0; mode < 16; ++mode) {
    // Shown errors pile up, so they are dropped before each mode to let the sizes below count this
    // round alone.
    shown().clear();
    objSend(child, 169, mode, 0);
    int32_t expected = mode == 0 ? PROBE_ANSWER : mode == 3 ? PROBE : 0;
    EXPECT_EQ(objSend(child, PROBE, 0, 0), expected) << mode;
    EXPECT_EQ(objSend(child, 168, 0, 0), mode);
    EXPECT_EQ(shown().size(), mode == 2 ? 1u : 0u) << mode;
    if (mode == 2) EXPECT_EQ(shown()[0].number, OBJ_ERR_NOT_UNDERSTOOD);
    // A quiet send never delegates nor raises the error.
    EXPECT_EQ(objSendQuiet(child, PROBE, 0, 0), 0) << mode;
    // In mode 2 the count is still 1, left by the plain send above; the quiet send added nothing.
    EXPECT_EQ(shown().size(), mode == 2 ? 1u : 0u) << mode;
  }
  // 0x13 is binary 1 0011: the upper bit is dropped and 3 remains.
  EXPECT_EQ(objSend(child, 169, 0x13, 0), 0);
  EXPECT_EQ(objSend(child, 168, 0, 0), 3) << "only the low four bits are the mode";
}

// In mode 4 the message follows the activation chain and not the child list. The owner is a plain
// class 2 object, so the answer 77 can only have come through focusParent.
TEST_F(BaseHandlers, FocusParentDelegationReachesTheObjectActivatedAbove) {
  int32_t answering = clsAddClass(answeringHandler, 2, 0, 0, 0, -1);
  OBJECT_T* focusParent = make(answering, desktop_);
  OBJECT_T* owner = make(2, desktop_);    // the child-list parent answers nothing
  OBJECT_T* child = make(2, owner);
  objSend(child, 169, 4, 0);
  EXPECT_EQ(objSend(child, PROBE, 0, 0), 0) << "not activated: no focus parent";
  // The focus parent is activated first, because the child's activation names it by id.
  ASSERT_EQ(objActivate(focusParent, 0), 0);
  ASSERT_EQ(objActivate(child, focusParent->id), 0);
  probesAnswered = 0;
  EXPECT_EQ(objSend(child, PROBE, 0, 0), PROBE_ANSWER);
  EXPECT_EQ(probesAnswered, 1);
  // The list was never cleared, so this also covers the first probe, which found no focus parent.
  EXPECT_TRUE(shown().empty());
}

TEST_F(BaseHandlers, SetLocationLeavesObjectsOfTheWindowLayerAlone) {
  OBJECT_T* o = make(2, desktop_);
  o->flags |= 1u << 9;   // placed by the window layer, no text window
  objSend(o, MSG_SET_LOCATION, 3, 4);
  EXPECT_TRUE(shown().empty()) << "nothing is told to move";
  // Bit 8 has to stay clear too: the message must leave no trace in the flags.
  EXPECT_FALSE(o->flags & (1u << 8));
}

// b hands the probe to a, and a to the desktop. The whole chain yields one error, not one for each
// level.
TEST_F(BaseHandlers, UnansweredChainEndsAtTheDesktopWithNotUnderstood) {
  OBJECT_T* a = make(2, desktop_);
  OBJECT_T* b = make(2, a);
  EXPECT_EQ(objSend(b, PROBE, 0, 0), 0);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].number, OBJ_ERR_NOT_UNDERSTOOD);
}

TEST_F(BaseHandlers, IdentityAndTree) {
  OBJECT_T* a = make(2, desktop_, "a");
  OBJECT_T* b = make(2, a, "b");
  OBJECT_T* c = make(1, a, "c");
  // Ids 0 to 2 exist once the interface has started, as the first object a test makes gets id 3.
  // None of them has a parent.
  for (int32_t id : {0, 1, 2}) EXPECT_EQ(objSend(objFromId(id), MSG_PARENT, 0, 0), 0) << id;
  EXPECT_EQ(objSend(b, MSG_PARENT, 0, 0), a->id);
  EXPECT_EQ(objSend(b, MSG_ID, 0, 0), b->id);
  EXPECT_EQ(objSend(a, MSG_CHILD_COUNT, 0, 0), 2);
  EXPECT_EQ(objSend(b, MSG_CLASS, 0, 0), 2);
  // Texts travel as 32-bit words, so their addresses must fit in 32 bits. Going through uint32_t
  // first keeps a set top bit from being sign-extended when the word is widened to a pointer.
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(b, MSG_FULL_NAME, 0, 0)))), "a.b");
  char label[] = "renamed";
  objSend(b, MSG_SET_LABEL, int32_t(uintptr_t(label)), 0);
  EXPECT_STREQ(b->label, "renamed");
  // Re-parenting: under the desktop, then detached; never under a descendant.
  objSend(b, MSG_REPARENT, desktop_->id, 0);
  EXPECT_EQ(b->parent, desktop_);
  // a had b and c; only c is left.
  EXPECT_EQ(a->childCount, 1);
  // c is a child of a, so obeying would close a loop in the tree. The message is ignored and a
  // keeps its parent.
  objSend(a, MSG_REPARENT, c->id, 0);
  EXPECT_EQ(a->parent, desktop_) << "a would sit under its own child";
  // Id 0 detaches: the parent becomes a null pointer, not the object with id 0.
  objSend(b, MSG_REPARENT, 0, 0);
  EXPECT_EQ(b->parent, nullptr);
  // Focus mode: class 1 objects cannot take the focus and refuse the message.
  EXPECT_EQ(c->flags & OBJF_FOCUS_MODE_MASK, OBJF_FOCUS_MODE_MASK);
  objSend(a, MSG_FOCUS_MODE, 2, 0);
  EXPECT_EQ(objSend(a, 28, 0, 0), 2);
  EXPECT_EQ(objSend(a, 1337, 0, 0), 2) << "created with the scope stop bit";
  // 1338 writes the setting that 1337 reads, so the 2 from creation turns into 1.
  objSend(a, 1338, 1, 0);
  EXPECT_EQ(objSend(a, 1337, 0, 0), 1);
}

// Class 1 objects leave the refusal as a pending error instead of showing it, so the test pops it
// to read its text.
TEST_F(BaseHandlers, NonVisualObjectsRefuseSizeAndFocusMode) {
  OBJECT_T* plain = make(1, desktop_);
  struct Case {
    int32_t message;
    const char* text;
  } cases[] = {{MSG_SIZE, "Object does not support Size property."},
               {MSG_FOCUS_MODE, "Object does not support Focus_Mode property."}};
  for (const Case& c : cases) {
    // The pending state outlives a case, so without this the second case could pass on the first
    // one's error.
    errClear();
    objSend(plain, c.message, 1, 1);
    ASSERT_TRUE(errState.pending) << c.message;
    EXPECT_EQ(errState.number, OBJ_ERR_NO_PROPERTY);
    uint16_t number = 0;
    char text[ERR_EXTRA_SIZE + 256] = "";
    apiPopError(&number, text);
    EXPECT_NE(std::string(text).find(c.text), std::string::npos) << text;
  }
  errClear();
}

TEST_F(BaseHandlers, ClassChangeOnlyWithinTheKind) {
  OBJECT_T* o = make(2, desktop_);
  objSend(o, MSG_CHANGE_CLASS, 3, 0);  // a menu class: another kind
  EXPECT_EQ(o->classNumber, 2);
  // Class 12 is a direct subclass of 2 in the class table, and the change goes through.
  objSend(o, MSG_CHANGE_CLASS, 12, 0);
  EXPECT_EQ(o->classNumber, 12);
  // No class has this number, so the object keeps class 12.
  objSend(o, MSG_CHANGE_CLASS, 100000, 0);
  EXPECT_EQ(o->classNumber, 12);
}

TEST_F(BaseHandlers, DestructionMovesChildrenUpAndFreesTheId) {
  OBJECT_T* a = make(2, desktop_, "a");
  OBJECT_T* b = make(2, a, "b");
  OBJECT_T* c1 = make(2, b, "c1");
  OBJECT_T* c2 = make(2, b, "c2");
  // The ids are copied now, because b's record must not be read once b is destroyed.
  int32_t idB = b->id, id1 = c1->id, id2 = c2->id;
  // The 1 makes the class private to its object. It gets a method so that there is a table to
  // free, and it is written straight into b's field to bypass the class change message.
  int32_t priv = clsAddClass(nullptr, 2, 0, 0, 1, -1);
  clsAddMethod(priv, PROBE, -1);
  b->classNumber = priv;
  EXPECT_EQ(objSend(b, MSG_DESTROY, 0, 0), 0);
  // A freed id resolves to the null object, not to a null pointer.
  EXPECT_EQ(objFromId(idB), objFromId(0));
  EXPECT_EQ(objFromId(id1), c1);
  EXPECT_EQ(objFromId(id2), c2);
  EXPECT_EQ(c1->parent, a);
  EXPECT_EQ(c2->parent, a);
  // a loses b but gains c1 and c2, so its count goes from 1 to 2.
  EXPECT_EQ(a->childCount, 2);
  EXPECT_EQ(clsRecord(priv)->methods, nullptr) << "the private class's methods went with it";
  EXPECT_EQ(make(2, a)->id, idB) << "the id is handed out again";
  EXPECT_STREQ(objFullName(c2), "a.c2");
}

// A parent that reads the raw argument of message 194 from the frame.
int32_t rawRead;
int32_t rawReader(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m != 194) return CUIOBJECT_HANDLER(o, m, a1, a2);
  // Message 194 is flagged raw in its descriptor, so a1 carries no converted value. The operand is
  // fetched from the current frame and lands in valReg as an integer.
  objArgConverted(1, m, TYPE_INTEGER);
  rawRead = valReg.integer;
  return 0;
}

class RawDelegation : public UiTest {};

TEST_F(RawDelegation, TheParentReadsTheSendCommandsOperands) {
  ProgBuilder b;
  // An argument list begins with the message number; the arguments follow it.
  int32_t raw = argList(b, {pbConst(194), pbConst(55)});
  b.add(CODE_RETURN);
  load(b);
  objStartUi();
  OBJECT_T* parent = make(clsAddClass(rawReader, 2, 0, 0, 0, -1), objFromId(OBJ_ID_DESKTOP));
  OBJECT_T* child = make(2, parent);
  // The depth is taken before the send, so a leftover operand or frame would show as a difference
  // afterwards.
  int32_t top = argStack.top;
  rawRead = 0;
  sendCommand(child->id, raw, 0);
  EXPECT_EQ(rawRead, 55);
  EXPECT_EQ(argStack.top, top) << "the pushed operands and the frame are gone";
  EXPECT_TRUE(shown().empty());
  objEndUi();
}

class SelfDestruction : public UiTest {};

// The method of object 3 destroys its own object, then probes object 5, whose parent 4 answers,
// and returns 1. Getting that 1 shows the method ran on to its last line.
TEST_F(SelfDestruction, AMethodThatDestroysItsObjectGoesOnSafely) {
  // Ids: the desktop 2, the object 3, then a parent 4 and its child 5.
  ProgBuilder b;
  int32_t destroy = argList(b, {pbConst(MSG_DESTROY), pbConst(0)});
  // The last operand is also the place where the storing form of the send puts the answer.
  int32_t probe = argList(b, {pbConst(PROBE), pbSysint(220)});
  int32_t body = int32_t(b.add(CODE_SEND, pbSysint(SI_CURRENT_OBJECT), pbConst(destroy)));
  b.add(CODE_SEND_STORE, pbConst(5), pbConst(probe));  // delegated with the dead sender current
  b.add(CODE_RETURN, pbConst(1));
  load(b);
  objStartUi();
  int32_t cls = clsAddClass(nullptr, 2, 0, 0, 0, -1);
  // A negative method entry is a program line: -body runs the code from line body on.
  clsAddMethod(cls, PROBE + 1, -body);
  OBJECT_T* desktop = objFromId(OBJ_ID_DESKTOP);
  OBJECT_T* self = make(cls, desktop);
  OBJECT_T* parent = make(clsAddClass(answeringHandler, 2, 0, 0, 0, -1), desktop);
  OBJECT_T* child = make(2, parent);
  // The program was built before the objects and has id 5 written into it, so the ids are checked
  // before anything runs.
  ASSERT_EQ(self->id, 3);
  ASSERT_EQ(child->id, 5);
  probesAnswered = 0;
  EXPECT_EQ(objSend(self, PROBE + 1, 0, 0), 1);
  EXPECT_EQ(probesAnswered, 1) << "the child's parent answered";
  EXPECT_EQ(objFromId(3), objFromId(0));
  EXPECT_TRUE(shown().empty());
  objEndUi();
}

TEST_F(BaseHandlers, DesktopAndNullObjectSurviveDestruction) {
  EXPECT_EQ(objSend(desktop_, MSG_DESTROY, 0, 0), 0);
  EXPECT_EQ(objFromId(OBJ_ID_DESKTOP), desktop_);
  // The null object cannot be destroyed, since freed and unknown ids resolve to it.
  EXPECT_EQ(objSend(objFromId(0), MSG_DESTROY, 0, 0), 0);
  EXPECT_STREQ(objFromId(0)->label, "NULL");
  OBJECT_T* child = make(2, desktop_);
  // With 2 as the argument the desktop really goes. Having no parent of its own, it leaves its
  // children detached instead of moving them up. TearDown still calls objEndUi afterwards, with
  // the desktop already gone.
  objSend(desktop_, MSG_DESTROY, 2, 0);
  EXPECT_EQ(objFromId(OBJ_ID_DESKTOP), objFromId(0));
  EXPECT_EQ(child->parent, nullptr);
  EXPECT_STREQ(objFromId(0)->label, "NULL") << "the teardown leaves the shared label";
}

TEST_F(BaseHandlers, UserInterfaceServices) {
  OBJECT_T* o = make(2, desktop_, "svc");
  OBJECT_T* other = make(2, desktop_);
  // Links, flags and values.
  objSend(o, 9, other->id, 0);
  EXPECT_EQ(objSend(o, 7, 0, 0), other->id);
  struct FlagCase {
    int32_t set, get;
  } flags[] = {{105, 106}, {121, 122}, {123, 124}, {249, 250}, {294, 295}, {307, 308}, {419, 420}};
  // Each flag is switched on and off again, so a getter stuck at either value fails.
  for (const FlagCase& f : flags) {
    objSend(o, f.set, 1, 0);
    EXPECT_EQ(objSend(o, f.get, 0, 0), 1) << f.set;
    objSend(o, f.set, 0, 0);
    EXPECT_EQ(objSend(o, f.get, 0, 0), 0) << f.set;
  }
  objSend(o, 292, 1, 0);
  EXPECT_EQ(objSend(o, 293, 0, 0) & 1, 1);
  EXPECT_EQ(objSend(o, 28, 0, 0), 3) << "flag 16 takes the object out of the focus";
  EXPECT_EQ(objSend(o, 195, 0, 0), 1);
  EXPECT_EQ(objSend(o, 1339, 42, 0), 42);
  // Palette and schemes.
  objSend(o, 406, (99 << 16) | 2, 5);
  // The 99 was sent in the high word, with the place (2, 5) in the low word and the second
  // argument.
  EXPECT_EQ(objSend(o, 407, 2, 5), 99);
  objSend(o, 408, 12, 4);
  EXPECT_EQ(objSend(o, 409, 12, 0), 4);
  objSend(o, 69, (7 << 16) | 13, 9);
  // The 7 went in above the 13 and comes back in the low word, with the 9 above it.
  EXPECT_EQ(objSend(o, 335, 13, 0), (9 << 16) | 7);
  // Text buffers and marks.
  char text[] = "kept";
  objSend(o, 315, int32_t(uintptr_t(text)), 0);
  // Changing the caller's buffer must not change the answer, which shows the object keeps its own
  // copy.
  text[0] = 'X';
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(o, 316, 0, 0)))), "kept");
  // A text that was never set answers an empty string, not null.
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(o, 318, 0, 0)))), "");
  char longMark[] = "a mark longer than fifteen";
  objSend(o, 116, int32_t(uintptr_t(longMark)), 0);
  // The mark has 26 characters and is cut to UI_MARK_TEXT.
  EXPECT_EQ(std::strlen(objUi.checkMarks[0]), size_t(UI_MARK_TEXT));
  // Process words and the process flag.
  EXPECT_EQ(objSend(o, 151, 0, 0), 1);
  objSend(o, 84, 5, 0);
  // 5 reads back as 1: any setting but 0 counts as on.
  EXPECT_EQ(objSend(o, 151, 0, 0), 1);
  objSend(o, 84, 0, 0);
  EXPECT_EQ(objSend(o, 151, 0, 0), 0);
  objSend(o, 238, 1, 0);
  EXPECT_EQ(sysProcessFlag, 1);
  EXPECT_EQ(objSend(o, 444, 0, 0), 1);
  objSend(desktop_, 142, 6, 0);
  EXPECT_EQ(objSend(desktop_, 143, 0, 0), 6);
  // The value belongs to one object: the 6 set on the desktop does not show on its child.
  EXPECT_EQ(objSend(o, 143, 0, 0), 0);
  EXPECT_EQ(objSend(o, MSG_BREAK_OUT, 0, 0), 1);
  EXPECT_EQ(objUi.breakOut, 1);
  // The beep is recorded.
  sysBeepClear();
  objSend(o, MSG_BEEP, 0, 0);
  ASSERT_EQ(sysBeepCount(), 1);
  // With both arguments 0 the beep takes these default values.
  EXPECT_EQ(sysBeepAt(0).frequency, 2800);
  EXPECT_EQ(sysBeepAt(0).duration, 100);
  // Error texts and the stop request.
  char expected[ERR_TEXT_BUFFER];
  errGetText(98, expected);
  EXPECT_STREQ(reinterpret_cast<const char*>(uintptr_t(uint32_t(objSend(o, 435, 98, 0)))), expected);
  objSend(o, 165, 0, 0);
  EXPECT_EQ(vm.stop, 1);
  // vm is global, so the stop request is withdrawn before teardown and later tests meet it.
  vm.stop = 0;
  EXPECT_TRUE(shown().empty());
}

TEST_F(BaseHandlers, EveryMessageOfTheUserInterfaceTableIsAnswered) {
  // Messages whose work waits for later layers still never reach the
  // delegation (which would raise 98 at the desktop).
  OBJECT_T* o = make(2, desktop_);
  const int32_t messages[] = {1,   4,   5,   12,  29,  41,  42,  47,  49,  50,  52,  114, 115, 117, 118, 119,
                              120, 149, 150, 156, 157, 162, 166, 206, 207, 209, 210, 213, 214, 215, 217, 220,
                              221, 224, 239, 240, 241, 242, 251, 253, 264, 266, 270, 273, 279, 283, 284, 291,
                              296, 301, 303, 306, 309, 310, 312, 322, 325, 327, 328, 333, 464, 465, 466, 467,
                              837, 848, 1304, 1305, 1340, 1341};
  // The desktop ends the delegation chain, so a message it does not know would show an error at
  // once. The second loop sends the same messages to an ordinary object.
  for (int32_t m : messages) objSend(desktop_, m, 0, 0);
  for (int32_t m : messages) objSend(o, m, 0, 0);
  // The streamed part runs only on failure, so front() is not reached while the list is empty.
  EXPECT_TRUE(shown().empty()) << shown().front().number;
}

TEST_F(BaseHandlers, ErrorReportedNowAndFirstTimeNotUnderstood) {
  OBJECT_T* o = make(2, desktop_);
  objSend(o, 225, PROBE, 0);
  objSend(o, 225, PROBE, 0);
  ASSERT_EQ(shown().size(), 1u) << "only the first time";
  shown().clear();
  objSend(o, MSG_ERROR, (12 << 16) + 3, 0);
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].number, 12);
  EXPECT_FALSE(errState.pending);
}

TEST_F(BaseHandlers, SendThroughTheBoundMessage) {
  int32_t answering = clsAddClass(answeringHandler, 2, 0, 0, 0, -1);
  OBJECT_T* target = make(answering, desktop_);
  OBJECT_T* o = make(2, desktop_);
  // The first argument names the receiver and the second the message. o itself could not give 77,
  // as neither it nor the desktop answers the probe.
  EXPECT_EQ(objSend(o, 455, target->id, PROBE), PROBE_ANSWER);
}

TEST_F(BaseHandlers, NullHandlerAnswersTheRecordSizeThroughItsSuperclass) {
  int32_t nullClass = clsAddClass(NULL_HANDLER, 2, 0, 0, 0, -1);
  // NULL_HANDLER answers nothing, so the size has to come from superclass 2, and asking for it
  // shows no error.
  EXPECT_EQ(objClassRecordSize(nullClass), OBJ_RECORD_SIZE);
  EXPECT_TRUE(shown().empty());
  OBJECT_T* o = make(nullClass, desktop_);
  EXPECT_EQ(shown().size(), 1u) << "the creation message is not understood either";
  EXPECT_EQ(objSend(o, MSG_ID, 0, 0), 0);
  objSend(o, PROBE, 0, 0);
  // One error came from the creation and one from this probe, so MSG_ID added none although it
  // went unanswered.
  EXPECT_EQ(shown().size(), 2u);
}
}  // namespace
