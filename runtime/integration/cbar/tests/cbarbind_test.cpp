/*
 * Checks how the command bar library is loaded, counted and let go, and how events fired through
 * its callback turn into messages to runtime objects. The tests work the binding directly with
 * cbarLoad and cbarUnload, or through frames that take a use when made and drop it when destroyed.
 * A recording library stands behind the slots, so calls() tells what reached it, while the spy
 * classes log what objects were sent in spyLog(). The callback is only fetched once the library is
 * loaded, and the spy log is cleared before a step so that the checks after it see that step
 * alone.
 */
#include <cstring>

#include "runtime/gui/winpump.h"
#include "runtime/integration/cbar/tests/cbar_fixture.h"

namespace {
// A failed load still raises the use count, so each cbarLoad is paired with a cbarUnload whatever
// it answered. Here the load answers 0 and leaves the module at 0, yet the unload answers 1 and
// brings the count from 1 back to 0.
TEST_F(CommandBars, AMissingLibraryStillCountsItsUse) {
  platModuleSetAbsent("Barwright.dll", true);
  EXPECT_EQ(cbarLoad(), 0);
  EXPECT_EQ(cbarBinding.useCount, 1);
  EXPECT_EQ(cbarBinding.module, 0u);
  EXPECT_EQ(cbarUnload(), 1);
  EXPECT_EQ(cbarBinding.useCount, 0);

  // A frame without the library: error 10, no handle, no window and every
  // slot operation answers 0.
  OBJECT_T* frame = make(CBAR_CLASS_FRAME);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, 10);
  EXPECT_STREQ(errState.extra, "Cannot load Barwright.dll");
  errClear();
  EXPECT_EQ(cbarHandleOf(frame), 0u);
  EXPECT_EQ(objSend(frame, CBAR_MSG_1602, 5, 0), 0);
  objSend(frame, CBAR_MSG_CREATE_WINDOW, 1, 0);
  EXPECT_EQ(guiWindowPart(frame)->window, 0u);
  objSend(frame, MSG_DESTROY, 0, 0);
  // The count has to come back to exactly 0: a frame whose load failed may neither keep a use nor
  // drop one more than it took.
  EXPECT_EQ(cbarBinding.useCount, 0);
}

// The library of this path loads, so cbarLoad answers 1, but its slots stay null. cbarCall
// therefore has to look at the slot before calling through it, and answers 0 for an empty one.
TEST_F(CommandBars, WithoutInitializeTheTableStaysEmpty) {
  usePath("cbarrec-noinit");
  ASSERT_EQ(cbarLoad(), 1);
  for (void* slot : cbarBinding.table.slot) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(cbarCall(CBAR_SLOT_FRAME_CREATE), 0);
  cbarUnload();
  EXPECT_EQ(cbarBinding.module, 0u);
}

// The library is loaded once for both frames and goes with the last; then
// the pump finds its pre-translation and idle slots empty again.
TEST_F(CommandBars, TwoFramesShareOneLoad) {
  // Read before the first frame, so the check below measures growth: two frames raise it by 1, not
  // by 2.
  int32_t initialized = initialized_();
  OBJECT_T* first = make(CBAR_CLASS_FRAME);
  OBJECT_T* second = make(CBAR_CLASS_FRAME);
  ASSERT_FALSE(errState.pending);
  EXPECT_EQ(initialized_(), initialized + 1);
  EXPECT_EQ(platModuleLoadCount("Barwright.dll"), 1u);
  EXPECT_EQ(cbarBinding.useCount, 2);
  EXPECT_NE(cbarHandleOf(first), cbarHandleOf(second));
  EXPECT_EQ(calls(CBAR_SLOT_FRAME_CREATE).size(), 2u);
  EXPECT_EQ(reinterpret_cast<void*>(callback_()), reinterpret_cast<void*>(&cbarCallback));

  // The pump is given the address of the binding's own table, not a copy. That is why slots
  // emptied by the unload are seen by the pump without further notice.
  ASSERT_EQ(winCommandBarFuncs(), &cbarBinding.table);
  MSG msg{};
  msg.message = WM_USER;
  winProcessMessage(&msg);
  ASSERT_EQ(calls(CBAR_SLOT_PRETRANSLATE).size(), 1u);
  EXPECT_EQ(calls(CBAR_SLOT_PRETRANSLATE)[0].args[0], word(&msg));

  // The first destroy only takes the count from 2 to 1. Module and slots must stay, because the
  // second frame still calls through them.
  objSend(first, MSG_DESTROY, 0, 0);
  EXPECT_NE(cbarBinding.module, 0u);
  EXPECT_NE(cbarBinding.table.slot[CBAR_SLOT_PRETRANSLATE], nullptr);
  objSend(second, MSG_DESTROY, 0, 0);
  EXPECT_EQ(cbarBinding.module, 0u);
  EXPECT_EQ(cbarBinding.useCount, 0);
  EXPECT_EQ(platModuleLoadCount("Barwright.dll"), 0u);
  EXPECT_EQ(winCommandBarFuncs()->slot[CBAR_SLOT_PRETRANSLATE], nullptr);
  EXPECT_EQ(winCommandBarFuncs()->slot[CBAR_SLOT_IDLE], nullptr);
  winProcessMessage(&msg);
  EXPECT_EQ(calls(CBAR_SLOT_PRETRANSLATE).size(), 1u) << "the pump no longer calls the library";
}

TEST_F(CommandBars, CallbackEventsBecomeObjectMessages) {
  ASSERT_EQ(cbarLoad(), 1);
  CBARREC_CALLBACK_T fire = callback_();
  OBJECT_T* o = make(spyItem_);
  ASSERT_FALSE(errState.pending);
  // The spy builds its answer for CBAR_MSG_EVENT as base + 100 * a1 + a2, so code 11 with value 2
  // gives 5000 + 200 + 2 = 5202. The expected answer thus shows which codes hand the object's
  // answer back to the library and which, such as 7 and 16, answer 0 although the message was
  // sent.
  spyLog().answerBase = 5000;
  const struct {
    int32_t code, value;
    // The callback passes value on as a1. For CBAR_MSG_EVENT the code chooses a2: 9 gives 0, 11
    // gives 2, 13 gives 4 and 17 gives 17.
    int32_t message, a1, a2, answer;
  } cases[] = {
      {7, 3, CBAR_MSG_EVENT_7, 3, 0, 0},     {9, 2, CBAR_MSG_EVENT, 2, 0, 5200},
      {11, 2, CBAR_MSG_EVENT, 2, 2, 5202},   {13, 1, CBAR_MSG_EVENT, 1, 4, 5104},
      {16, 8, CBAR_MSG_EVENT_16, 8, 0, 0},   {17, 1, CBAR_MSG_EVENT, 1, 17, 5117},
      {18, 0, CBAR_MSG_END_SESSION, 0, 0, 5001},
  };
  for (const auto& c : cases) {
    spyLog().sent.clear();
    EXPECT_EQ(fire(o, c.code, c.value), c.answer) << c.code;
    ASSERT_EQ(spyLog().sent.size(), 1u) << c.code;
    EXPECT_EQ(spyLog().sent[0].message, c.message) << c.code;
    EXPECT_EQ(spyLog().sent[0].a1, c.a1) << c.code;
    EXPECT_EQ(spyLog().sent[0].a2, c.a2) << c.code;
  }

  // Codes outside 2 to 18 send the object's message once one is set.
  for (int32_t code : {0, 19, 200}) {
    spyLog().sent.clear();
    EXPECT_EQ(fire(o, code, 0), 0);
    EXPECT_TRUE(spyLog().sent.empty()) << code;
  }
  objSend(o, CBAR_MSG_SET_MESSAGE, 0, 7777);
  for (int32_t code : {0, 19, 200}) {
    spyLog().sent.clear();
    fire(o, code, 0);
    EXPECT_EQ(messagesSeen(o), std::vector<int32_t>{7777}) << code;
  }
  // Nothing to send for event 15 without a second message.
  spyLog().sent.clear();
  EXPECT_EQ(fire(o, 15, 0), 0);
  EXPECT_TRUE(spyLog().sent.empty());

  // No object, or one that is gone: every code answers 0 and nothing is sent.
  OBJECT_T* gone = make(spyItem_);
  objSend(gone, MSG_DESTROY, 0, 0);
  spyLog().sent.clear();
  // The range takes in the codes on both sides of 2 to 18. gone still holds the address of a
  // destroyed object, so the callback has to find out that the object is dead before it sends
  // anything.
  for (int32_t code = 0; code <= 20; ++code) {
    EXPECT_EQ(fire(nullptr, code, 1), 0) << code;
    EXPECT_EQ(fire(gone, code, 1), 0) << code;
  }
  EXPECT_TRUE(spyLog().sent.empty());
}

TEST_F(CommandBars, InsetEventsAndTheFrameHooks) {
  OBJECT_T* frame = make(spyFrame_);
  OBJECT_T* client = make(spyMdi_, frame);
  objSend(frame, CBAR_MSG_CREATE_WINDOW, 1, 0);
  ASSERT_FALSE(errState.pending);
  CBARREC_CALLBACK_T fire = callback_();
  // Indexed by event code, hence the two unused zeros in front: code 2 carries 11 for the right
  // inset, 3 carries 12 for the left, 4 carries 13 for the bottom and 5 carries 14 for the top.
  const int32_t values[] = {0, 0, 11, 12, 13, 14};
  spyLog().sent.clear();
  for (int32_t code = 2; code <= 5; ++code) EXPECT_EQ(fire(frame, code, values[code]), 0);
  GUI_WINDOW_FIELDS_T* f = guiWindowFields(frame);
  EXPECT_EQ(f->clientRight, 11);
  EXPECT_EQ(f->clientLeft, 12);
  EXPECT_EQ(f->clientBottom, 13);
  EXPECT_EQ(f->clientTop, 14);
  // All four insets are stored in the frame's window fields, but only the right one is also sent
  // on to the MDI client.
  ASSERT_EQ(messagesSeen(client), std::vector<int32_t>{CBAR_MSG_SET_RIGHT_INSET});
  EXPECT_EQ(spyLog().sent.back().a1, 11);

  // Event 8 reaches the frame's hook while its flag is set.
  EXPECT_EQ(objSend(frame, CBAR_MSG_GET_EVENT_8, 0, 0), 1);
  spyLog().sent.clear();
  fire(frame, 8, 0);
  EXPECT_EQ(messagesSeen(frame), std::vector<int32_t>{CBAR_MSG_EVENT_8});
  // The flag was 1 without the test setting it, so a new frame passes event 8 on until it is told
  // not to.
  objSend(frame, CBAR_MSG_SET_EVENT_8, 0, 0);
  spyLog().sent.clear();
  fire(frame, 8, 0);
  EXPECT_TRUE(messagesSeen(frame).empty());
}

// Event 14: the record's numbers and texts reach 1601 as stacked arguments
// (third number, first, second, second text, first text); the value
// register is as it was.
TEST_F(CommandBars, GridEventArgumentsAndTheRegister) {
  ASSERT_EQ(cbarLoad(), 1);
  OBJECT_T* o = make(spyItem_);
  objSend(o, M_OEM_SET, 1, 0);
  // An event can arrive while the register holds a value still in use, so the callback must put
  // back both type and text after using it for the arguments.
  valSetText("pending", 7);
  valReg.type = TYPE_STRING;
  std::string before(valReg.text, size_t(valReg.textLength));
  char first[] = "Gr\xfcn", second[] = "two";
  const struct {
    char* firstText;
    char* secondText;
    const char* wantFirst;
    const char* wantSecond;
  } cases[] = {{nullptr, nullptr, "", ""}, {first, second, "Gr\x81n", "two"}};
  // Null texts must arrive as empty strings that still have the string type. In the second case
  // the OEM flag is on, so the ANSI byte 0xfc reaches the object as 0x81.
  for (const auto& c : cases) {
    CBAR_GRID_EVENT_T e{10, 20, c.firstText, c.secondText, 30};
    EXPECT_EQ(callback_()(o, 14, word(&e)), 1601);
    ASSERT_EQ(spyLog().gridArgs.size(), 5u);
    const SPY_ARG_T* a = spyLog().gridArgs.data();
    EXPECT_EQ(a[0].integer, 30);
    EXPECT_EQ(a[1].integer, 10);
    EXPECT_EQ(a[2].integer, 20);
    for (int32_t n : {0, 1, 2}) EXPECT_EQ(a[n].type, TYPE_INTEGER);
    EXPECT_EQ(a[3].type, TYPE_STRING);
    EXPECT_EQ(a[4].type, TYPE_STRING);
    EXPECT_EQ(a[3].text, c.wantSecond);
    EXPECT_EQ(a[4].text, c.wantFirst);
    EXPECT_EQ(valReg.type, TYPE_STRING);
    EXPECT_EQ(std::string(valReg.text, size_t(valReg.textLength)), before);
  }
  // A text longer than the string register is cut at its capacity.
  std::string longText(valReg.maxLength + 10, 'x');
  CBAR_GRID_EVENT_T e{1, 2, longText.data(), nullptr, 3};
  callback_()(o, 14, word(&e));
  ASSERT_EQ(spyLog().gridArgs.size(), 5u);
  EXPECT_EQ(spyLog().gridArgs[4].text.size(), size_t(valReg.maxLength));
  EXPECT_EQ(std::string(valReg.text, size_t(valReg.textLength)), before);
}

// Event 6 takes one of two ways. Without a handle and a window it asks the panel to activate its
// popup and clears WS_VISIBLE; with both it asks for the panel's id and attaches the window under
// that id.
TEST_F(CommandBars, APaneWindowIsActivatedAndAttached) {
  ASSERT_EQ(cbarLoad(), 1);
  OBJECT_T* panel = make(spyDocking_);
  guiWindowPart(panel)->style = WS_VISIBLE | WS_CHILD;
  spyLog().sent.clear();
  callback_()(panel, 6, 0);
  EXPECT_EQ(messagesSeen(panel), std::vector<int32_t>{CBAR_MSG_ACTIVATE_POPUP});
  EXPECT_EQ(guiWindowPart(panel)->style & WS_VISIBLE, 0u);
  EXPECT_TRUE(calls(CBAR_SLOT_PANE_ATTACH).empty()) << "no window, no handle";

  // With a handle and a window the window is attached.
  HWND w = window(nullptr);
  guiWindowPart(panel)->window = w;
  cbarSetHandle(panel, 0x77);
  spyLog().sent.clear();
  callback_()(panel, 6, 0);
  EXPECT_EQ(messagesSeen(panel), std::vector<int32_t>{CBAR_MSG_GET_ID});
  ASSERT_EQ(calls(CBAR_SLOT_PANE_ATTACH).size(), 1u);
  EXPECT_EQ(calls(CBAR_SLOT_PANE_ATTACH)[0].args[0], 0x77);
  EXPECT_EQ(calls(CBAR_SLOT_PANE_ATTACH)[0].args[1], SPY_PANE_ID);
  EXPECT_EQ(calls(CBAR_SLOT_PANE_ATTACH)[0].args[2], int32_t(w));
  // The window was lent by the test and is not the panel's own, so it is taken out again before
  // the objects are torn down.
  guiWindowPart(panel)->window = 0;
}
}  // namespace
