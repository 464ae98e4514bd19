// Activation and its refusals, key bindings and routing, the modal event
// loops over the scripted key queue, and object timers on a manual clock.
#include <map>
#include <vector>

#include "focus.h"
#include "objtimer.h"
#include "platform/clock/clock.h"
#include "platform/keyqueue/keyqueue.h"
#include "ui_fixture.h"
#include "uistubs.h"

namespace {
// Bases of two ranges of ten messages that recording answers itself: 900 to 909 answer their own
// number, so the answer tells which probe arrived, and 940 to 949 answer 0.
enum : int32_t { MSG_PROBE = 900, MSG_TICK = 940 };

// Log and script for the handler below. A class handler is a plain function with no place for test
// state, so it reaches the record through rec, which must point at a live Recorder before any
// object of the class gets a message.
struct Recorder {
  std::vector<HandlerCall> calls;
  // A scripted answer wins over key handling, the two ranges and the base handler. Presence
  // decides, not the value: an entry of 0 still swallows the message.
  std::map<std::pair<int32_t, int32_t>, int32_t> answers;  // (id, message) -> answer
  std::map<int32_t, int32_t> keyAnswers;                   // key -> answer of 55
  int32_t nestKey = -1;
  std::pair<int32_t, int32_t> leaves{0, 0};                // (id, message): the object leaves the focus tree on it
} * rec;

// Logs each message before anything else, so refused ones are counted too. What no script or range
// claims goes on to CUIOBJECT_HANDLER, which keeps the normal attach, focus and destroy behaviour
// in play.
int32_t recording(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  rec->calls.push_back({o->id, m, a1, a2, 0});
  // The object loses its focus node while its sender is still walking the tree. There is no return
  // here, so the message is still answered as usual.
  if (rec->leaves == std::make_pair(o->id, m)) focusForget(o);
  auto it = rec->answers.find({o->id, m});
  if (it != rec->answers.end()) return it->second;
  if (m == MSG_KEY) {
    // Runs a second event loop inside the key handler of the first. The next queued key therefore
    // goes to the inner loop while the outer one is still on the stack.
    if (a1 == rec->nestKey) {
      objEventLoopAny();
      return 0;
    }
    if (a1 == 'B') {  // two break-outs
      objSend(o, MSG_BREAK_OUT, 0, 0);
      objSend(o, MSG_BREAK_OUT, 0, 0);
      return 0;
    }
    auto k = rec->keyAnswers.find(a1);
    // An answer of 0 lets the event loop go on to the next key; a non-zero one ends it and becomes
    // its result.
    return k == rec->keyAnswers.end() ? 0 : k->second;
  }
  if (m >= MSG_TICK && m < MSG_TICK + 10) return 0;
  if (m >= MSG_PROBE && m < MSG_PROBE + 10) return m;
  return CUIOBJECT_HANDLER(o, m, a1, a2);
}

// Fixture with one recording class, an empty key queue and a manual clock starting at 1000, so
// that loops and timers depend on what a test pushes and advances rather than on real time.
class Focus : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    loadEmpty();
    objStartUi();
    rec = &rec_;
    cls_ = clsAddClass(recording, 2, 0, 0, 0, -1);
    desktop_ = objFromId(OBJ_ID_DESKTOP);
    platKeyClear();
    platClockSetManual(true, 1000);
  }
  // The key queue, the clock mode and the stop flag are global and outlive the fixture, so they
  // are reset here; the UI ends before the base fixture is torn down.
  void TearDown() override {
    platKeyClear();
    platClockSetManual(false);
    vm.stop = 0;
    objEndUi();
    UiTest::TearDown();
  }
  OBJECT_T* make(OBJECT_T* parent = nullptr) {
    OBJECT_T* o = objCreate(parent ? parent : desktop_, OBJ_RECORD_SIZE, cls_, "", 1, 0, 0);
    return o;
  }
  // Counts since the last clear of the log, so a test that wants the effect of one step clears
  // rec_.calls first.
  int32_t sent(int32_t id, int32_t m) const {
    int32_t n = 0;
    for (const HandlerCall& c : rec_.calls) n += c.id == id && c.message == m;
    return n;
  }
  Recorder rec_;
  int32_t cls_ = 0;
  OBJECT_T* desktop_ = nullptr;
};

TEST_F(Focus, ActivationAndItsRefusals) {
  OBJECT_T* a = make();
  ASSERT_EQ(objActivate(a, 0), 0);
  EXPECT_EQ(objFocusObject(), a);
  EXPECT_EQ(sent(a->id, MSG_ATTACH), 1);
  EXPECT_EQ(sent(a->id, MSG_TAKE_FOCUS), 1);
  bool told = false;
  // The log also holds the other messages of the activation, so one matching entry anywhere in it
  // is enough.
  for (const HandlerCall& c : rec_.calls) told |= c.id == a->id && c.message == MSG_FOCUS_CHANGED && c.a1 == 1 && c.a2 == FOCUS_ACTIVATE;
  EXPECT_TRUE(told);
  rec_.calls.clear();
  EXPECT_EQ(objActivate(a, 0), 0);  // the focus object: nothing is sent
  EXPECT_TRUE(rec_.calls.empty());

  OBJECT_T* b = make();
  // With all focus mode bits set the activation is refused with 5, and the last message sent is
  // MSG_WINDOW_CHANGED with 1 and 0. The bits are cleared again so that the next refusals come
  // from the scripted answers alone.
  b->flags |= OBJF_FOCUS_MODE_MASK;
  EXPECT_EQ(objActivate(b, 0), 5);
  ASSERT_FALSE(rec_.calls.empty());
  EXPECT_EQ(rec_.calls.back().message, MSG_WINDOW_CHANGED);
  EXPECT_EQ(rec_.calls.back().a1, 1);
  EXPECT_EQ(rec_.calls.back().a2, 0);
  b->flags &= ~OBJF_FOCUS_MODE_MASK;

  // The answer tells who refused: 2 when the holder will not give the focus up, 1 further down
  // when the new object will not take it. Either way a keeps the focus.
  rec_.answers[{a->id, MSG_GIVE_FOCUS}] = 1;  // the focus object refuses to let go
  EXPECT_EQ(objActivate(b, 0), 2);
  EXPECT_EQ(objFocusObject(), a);
  EXPECT_EQ(b->focusNode, nullptr);
  rec_.answers.clear();

  rec_.answers[{b->id, MSG_TAKE_FOCUS}] = 1;  // the object refuses the focus
  EXPECT_EQ(objActivate(b, 0), 1);
  EXPECT_EQ(objFocusObject(), a);
  rec_.answers.clear();
  EXPECT_EQ(objActivate(b, 0), 0);
  OBJECT_T* c = make();
  // The focus tree is not the object tree: c is a child of the desktop, yet activating it with b's
  // id puts its node below b's. Hence 291 on b answers c, and 290 on c answers b.
  ASSERT_EQ(objActivate(c, b->id), 0);
  EXPECT_EQ(objSend(c, 1340, 0, 0), 1);
  EXPECT_EQ(objSend(b, 1340, 0, 0), 1);  // on c's path
  EXPECT_EQ(objSend(a, 1340, 0, 0), 0);
  EXPECT_EQ(objSend(b, 291, 0, 0), c->id);
  EXPECT_EQ(objSend(c, 290, 0, 0), b->id);
  EXPECT_EQ(objSend(c, 113, 0, 0), c->id);
  objSend(c, MSG_DEACTIVATE, 0, 0);
  EXPECT_EQ(c->focusNode, nullptr);

  objSend(b, MSG_DEACTIVATE, 0, 0);  // b leaves: the focus goes back up
  EXPECT_EQ(b->focusNode, nullptr);
  EXPECT_NE(objFocusObject(), b);
  objSend(a, MSG_DESTROY, 0, 0);
  EXPECT_EQ(objFocusObject(), desktop_);
  // A parent destroyed under its focused child takes the child's node along.
  OBJECT_T* p = make();
  OBJECT_T* q = make(p);
  ASSERT_EQ(objActivate(p, 0), 0);
  ASSERT_EQ(objActivate(q, p->id), 0);
  // The mode bits are set when p already has its node. focusForget, called directly without
  // MSG_DESTROY, must still drop p and q together and leave the focus on the desktop.
  p->flags |= OBJF_FOCUS_MODE_MASK;
  focusForget(p);
  EXPECT_EQ(q->focusNode, nullptr);
  EXPECT_EQ(objFocusObject(), desktop_);
}

// Runs each case through objBroadcastFocus and then objBroadcast and expects the same answer from
// both.
TEST_F(Focus, FocusBroadcastWalksTheActivatedChildrenAsTheChildBroadcastDoes) {
  enum : int32_t { M = 950, SAID = 5 };
  OBJECT_T* parent = make();
  ASSERT_EQ(objActivate(parent, 0), 0);
  OBJECT_T* first = make(parent);
  OBJECT_T* second = make(parent);
  OBJECT_T* third = make(parent);
  // With flags 0 the first non-zero answer ends the walk and is returned: first says 5, so second
  // and third hear nothing. With BCAST_GO_ON the same 5 is passed over, all three are reached and
  // the result is 0.
  struct Case {
    int32_t flags;
    int32_t firstSays;
    bool secondLeaves;  // the message takes the second child out of the focus tree
    std::vector<OBJECT_T*> reached;
    int32_t answer;
  } cases[] = {
      {0, 0, false, {first, second, third}, 0},
      {0, SAID, false, {first}, SAID},
      {BCAST_GO_ON, SAID, false, {first, second, third}, 0},
      {0, 0, true, {first, second, third}, 0},
  };
  for (const Case& c : cases) {
    // Attaching is repeated for each case; a child that still has its node from the case before
    // must answer 0 as well.
    for (OBJECT_T* child : {first, second, third}) ASSERT_EQ(objAttach(child, parent), 0);
    rec_.answers[{first->id, M}] = c.firstSays;
    rec_.leaves = c.secondLeaves ? std::make_pair(second->id, int32_t(M)) : std::make_pair(0, 0);
    rec_.calls.clear();
    int32_t focusAnswer = objBroadcastFocus(parent, M, 0, 0, c.flags);
    std::vector<OBJECT_T*> reached;
    for (const HandlerCall& call : rec_.calls)
      if (call.message == M) reached.push_back(objFromId(call.id));
    EXPECT_EQ(reached, c.reached) << c.flags << " " << c.firstSays;
    EXPECT_EQ(second->focusNode == nullptr, c.secondLeaves);
    // Reset before the second broadcast, or the recorder would call focusForget on the child
    // again.
    rec_.leaves = {0, 0};
    EXPECT_EQ(objBroadcast(parent, M, 0, 0, c.flags), c.answer) << "the child broadcast answers the same";
    EXPECT_EQ(focusAnswer, c.answer);
  }
  // Only activated children hear it; without a focus node nothing is sent.
  focusForget(third);
  rec_.calls.clear();
  objBroadcastFocus(parent, M, 0, 0, BCAST_GO_ON);
  EXPECT_EQ(sent(third->id, M), 0);
  EXPECT_EQ(sent(first->id, M), 1);
  OBJECT_T* lone = make();
  make(lone);
  rec_.calls.clear();
  EXPECT_EQ(objBroadcastFocus(lone, M, 0, 0, 0), 0);
  EXPECT_TRUE(rec_.calls.empty());
}

// Flags 0 stays with the direct children. BCAST_BEFORE visits a child's own children ahead of it
// and BCAST_AFTER behind it; in both cases the sibling comes after that whole branch.
TEST_F(Focus, FocusBroadcastGoesIntoTheActivatedGrandchildren) {
  enum : int32_t { M = 951 };
  OBJECT_T* parent = make();
  ASSERT_EQ(objActivate(parent, 0), 0);
  OBJECT_T* child = make(parent);
  OBJECT_T* grandchild = make(child);
  OBJECT_T* sibling = make(parent);
  ASSERT_EQ(objAttach(child, parent), 0);
  ASSERT_EQ(objAttach(grandchild, child), 0);
  ASSERT_EQ(objAttach(sibling, parent), 0);
  struct Case {
    int32_t flags;
    std::vector<OBJECT_T*> reached;
  } cases[] = {
      {0, {child, sibling}},
      {BCAST_BEFORE, {grandchild, child, sibling}},
      {BCAST_AFTER, {child, grandchild, sibling}},
  };
  for (const Case& c : cases) {
    rec_.calls.clear();
    objBroadcastFocus(parent, M, 0, 0, c.flags);
    std::vector<OBJECT_T*> reached;
    for (const HandlerCall& call : rec_.calls)
      if (call.message == M) reached.push_back(objFromId(call.id));
    EXPECT_EQ(reached, c.reached) << c.flags;
  }
}

TEST_F(Focus, KeyLookupThroughTheChain) {
  OBJECT_T* parent = make();
  OBJECT_T* child = make(parent);
  OBJECT_T* other = make();
  keyBind(parent, 'A', MSG_PROBE, 0, 0);
  keyBind(parent, 'P', MSG_PROBE + 1, 0, KEYB_PRIVATE);
  keyBind(parent, 'O', MSG_PROBE + 2, other->id, KEYB_OBJECT | KEYB_RESOLVED);
  // The child's entry ends the search for 'A' at the child, so the parent's binding is hidden from
  // it while the parent itself still answers 900.
  keyBind(child, 'A', KEY_UNBIND, 0, 0);
  struct Case {
    OBJECT_T* at;
    int32_t key;
    int32_t answer;     // what the routed send answered
    uint8_t bound;
  } cases[] = {
      {parent, 'a', MSG_PROBE, 1},      // typed keys are upper-cased
      {child, 'A', 0, 0},               // 111 on the child unbinds it
      {parent, 'P', MSG_PROBE + 1, 1},
      {child, 'P', 0, 0},               // private: not for the children
      {child, 'O', MSG_PROBE + 2, 1},   // the binding's own target
  };
  for (const Case& c : cases) {
    rec_.calls.clear();
    // Probes answer their own number, so 901 proves that the 'P' binding was used. An unbound key
    // arrives at the object as MSG_KEY and gets 0, since keyAnswers is empty here.
    EXPECT_EQ(objDispatchKey(c.at, c.key, c.key), c.answer) << char(c.key);
    EXPECT_EQ(focusState.boundKey, c.bound) << char(c.key);
    if (!c.bound) EXPECT_EQ(sent(c.at->id, MSG_KEY), 1) << char(c.key);
  }
  rec_.calls.clear();
  objDispatchKey(child, 'O', 'O');
  EXPECT_EQ(sent(other->id, MSG_PROBE + 2), 1);
  EXPECT_EQ(objGetKeyTarget(), MSG_PROBE + 2);
  EXPECT_EQ(sysint.words[SI_KEY_TARGET], MSG_PROBE + 2);
  objSetKeyTarget(0);

  // Without KEYB_RESOLVED the 12 is not taken as an object id, and using the key raises the error
  // instead of sending.
  keyBind(other, 'U', MSG_PROBE, 12, KEYB_OBJECT);  // not resolved yet
  errClear();
  objDispatchKey(other, 'U', 'U');
  EXPECT_EQ(errState.number, ERR_KEY_UNRESOLVED);
  errClear();
  // Two objects naming each other as the next one searched.
  objSend(other, 449, parent->id, 0);
  objSend(parent, 449, other->id, 0);
  rec_.calls.clear();
  objDispatchKey(other, 'Z', 'Z');
  EXPECT_EQ(sent(other->id, MSG_KEY), 1);
}

TEST_F(Focus, EventLoopsAndTheirExits) {
  OBJECT_T* o = make();
  EXPECT_EQ(objEventLoopFocused(), 1);  // the desktop has the focus
  EXPECT_EQ(objUi.modalDepth, 0);
  EXPECT_EQ(objEventLoopAny(), 0);      // nothing queued, no timer: quit
  ASSERT_EQ(objActivate(o, 0), 0);
  rec_.keyAnswers['K'] = 77;
  // 'x' is answered with 0 and the loop goes on, 'K' ends it with 77, and 'y' is never read, which
  // leaves one key queued.
  for (int k : {'x', 'K', 'y'}) platKeyPush(k);
  EXPECT_EQ(objEventLoopFocused(), 77);
  EXPECT_EQ(sysint.words[SI_KEY_TARGET], 77);
  EXPECT_EQ(objGetKeyTarget(), 0);
  EXPECT_EQ(platKeyCount(), 1u);
  platKeyClear();
  // A nested loop and two break-outs: both loops end, the rest stays queued.
  rec_.nestKey = 'N';
  // The outer loop reads 'N' and nests, and the inner loop reads 'B', whose handler asks for two
  // break-outs. Each loop uses up one, so breakOut and modalDepth are back at 0 and 'z' is still
  // queued.
  for (int k : {'N', 'B', 'z'}) platKeyPush(k);
  EXPECT_EQ(objEventLoopAny(), 0);
  EXPECT_EQ(objUi.breakOut, 0);
  EXPECT_EQ(platKeyCount(), 1u);
  EXPECT_EQ(objUi.modalDepth, 0);
}

TEST_F(Focus, ExtendedCodesBecomeKeyNumbers) {
  OBJECT_T* o = make();
  ASSERT_EQ(objActivate(o, 0), 0);
  platKeyPush(65);
  objEventLoopAny();
  ASSERT_EQ(sent(o->id, MSG_KEY), 1);
  for (const HandlerCall& c : rec_.calls)
    if (c.message == MSG_KEY) EXPECT_EQ(c.a1, 65);
}

TEST_F(Focus, TimerPeriodsAndKinds) {
  OBJECT_T* o = make();
  // The period is ten times the interval: 250 gives 2500. Interval 0 is raised to 1, and the
  // largest interval gives 21474836470, which needs a 64-bit period.
  struct Case {
    int32_t interval;
    uint64_t period;
  } periods[] = {{0, 1}, {1, 10}, {250, 2500}, {2147483647, 21474836470ull}};
  for (const Case& c : periods) {
    int32_t h = timerSet(0, o->id, MSG_TICK, c.interval, TIMER_ONCE);
    TIMER_T* t = timerState.head;
    EXPECT_EQ(h, timerState.count);
    EXPECT_EQ(t->period, c.period) << c.interval;
    timerSet(h, o->id, MSG_TICK, 0, TIMER_OFF);
  }
  timerFreeAll();
  // Handle 0 takes the newest stopped record; bad handles change nothing.
  for (int32_t h = 1; h <= 3; ++h) EXPECT_EQ(timerSet(0, o->id, MSG_TICK, 1, TIMER_ONCE), h);
  timerSet(1, o->id, MSG_TICK, 0, TIMER_OFF);
  timerSet(2, o->id, MSG_TICK, 0, TIMER_OFF);
  // With 1 and 2 stopped, the three calls get 2, then 1, and only then a new record, 4. The
  // handles -1 and 5 lie outside 1 to 4, so they answer 0 and add nothing.
  EXPECT_EQ(timerSet(0, o->id, MSG_TICK, 1, TIMER_ONCE), 2);
  EXPECT_EQ(timerSet(0, o->id, MSG_TICK, 1, TIMER_ONCE), 1);
  EXPECT_EQ(timerSet(0, o->id, MSG_TICK, 1, TIMER_ONCE), 4);
  EXPECT_EQ(timerSet(-1, o->id, MSG_TICK, 1, TIMER_ONCE), 0);
  EXPECT_EQ(timerSet(5, o->id, MSG_TICK, 1, TIMER_ONCE), 0);
  EXPECT_EQ(timerState.count, 4);
  timerFreeAll();

  // A once timer fires once.
  timerSet(0, o->id, MSG_TICK, 1, TIMER_ONCE);
  // 11 is just past the period of 10. The second poll and the one 100 later must stay silent,
  // because the record is spent after firing.
  platClockAdvance(11);
  timerPoll();
  timerPoll();
  platClockAdvance(100);
  timerPoll();
  EXPECT_EQ(sent(o->id, MSG_TICK), 1);
  EXPECT_EQ(timerState.head->kind, TIMER_SPENT);
  EXPECT_FALSE(timerArmed());
  timerFreeAll();
  rec_.calls.clear();

  // A periodic timer three periods behind: once per poll, by whole periods.
  timerSet(0, o->id, MSG_TICK, 10, TIMER_PERIODIC);  // 100 ms
  uint64_t due = timerState.head->due;
  // At 350 past the start the timer was due at 100. Three polls fire and move due to 200, 300 and
  // 400; the fourth finds 400 still ahead and does nothing.
  platClockAdvance(350);
  for (int poll = 1; poll <= 4; ++poll) {
    timerPoll();
    EXPECT_EQ(sent(o->id, MSG_TICK), poll < 4 ? poll : 3) << poll;
    EXPECT_EQ(timerState.head->due, due + 100u * uint64_t(poll < 4 ? poll : 3));
  }
  timerFreeAll();
  rec_.calls.clear();

  // An idle timer waits for a period without input.
  timerSet(0, o->id, MSG_TICK, 10, TIMER_IDLE);
  // 300 pass in total, but never more than 60 since the last input, so the period of 100 is not
  // reached until the 120 that follow.
  for (int i = 0; i < 5; ++i) {
    platClockAdvance(60);
    timerInput();
    timerPoll();
  }
  EXPECT_EQ(sent(o->id, MSG_TICK), 0);
  platClockAdvance(120);
  timerPoll();
  EXPECT_EQ(sent(o->id, MSG_TICK), 1);
  timerFreeAll();
  rec_.calls.clear();

  // A non-zero answer ends the poll; the record fires again next time.
  OBJECT_T* refuser = make();
  rec_.answers[{refuser->id, MSG_TICK + 3}] = 1;  // refuses once
  timerSet(0, o->id, MSG_TICK, 1, TIMER_ONCE);
  timerSet(0, refuser->id, MSG_TICK + 3, 1, TIMER_ONCE);  // newest: polled first
  platClockAdvance(20);
  timerPoll();
  EXPECT_EQ(sent(refuser->id, MSG_TICK + 3), 1);
  EXPECT_EQ(sent(o->id, MSG_TICK), 0);
  // Without the script the recorder answers the tick with 0, so this poll gets past the refuser
  // and reaches o's timer too.
  rec_.answers.clear();
  timerPoll();
  EXPECT_EQ(sent(refuser->id, MSG_TICK + 3), 2);
  EXPECT_EQ(sent(o->id, MSG_TICK), 1);
  timerFreeAll();
}

TEST_F(Focus, ATimerEndsAWaitingLoop) {
  OBJECT_T* o = make();
  ASSERT_EQ(objActivate(o, 0), 0);
  // The queue is empty, but the armed timer keeps the loop waiting. The test never advances the
  // clock, so the wait itself has to move the manual clock by the 500 of interval 50.
  timerSet(0, o->id, 165, 50, TIMER_ONCE);  // 165 requests a stop
  uint64_t start = platClockNow();
  EXPECT_EQ(objEventLoopAny(), 0);
  EXPECT_EQ(vm.stop, 1);
  EXPECT_GE(platClockNow() - start, 500u);
  vm.stop = 0;
}
}  // namespace
