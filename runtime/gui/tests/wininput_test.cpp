// Windows messages of top-level windows as object messages: mouse input
// injected into the headless window system, the top-level procedure's
// cases, message maps by modal level, and objects that destroy their
// window while they handle its message.
#include "window_fixture.h"

#include "mxini.h"

namespace {
using TopLevel = WindowLayer;

// Screen points for the injected mouse: one inside the client area of a fixture window, one on its
// caption.
enum : int { CLIENT_X = 200, CLIENT_Y = 200, CAPTION_X = 150, CAPTION_Y = 110 };

// The press is pumped through before the release is injected, so whatever the window does on the
// press is finished by then.
void click(int x, int y, UINT button = VK_LBUTTON) {
  platUserMouse(x, y, button, true);
  platUserPump();
  platUserMouse(x, y, button, false);
  platUserPump();
}

TEST_F(TopLevel, ALeftClickSendsThePositionFirstThenTheButtonMessages) {
  OBJECT_T* o = object();
  HWND w = window(o);
  // Creating the window sends messages too. They are cleared so that the lists below hold just the
  // click.
  winRecord().sent.clear();
  winRecord().base.clear();
  click(CLIENT_X, CLIENT_Y);
  EXPECT_EQ(messagesTo(o), (std::vector<int32_t>{MSG_POINTER_POSITION, MSG_LBUTTON_DOWN, MSG_POINTER_POSITION,
                                                 MSG_LBUTTON_UP}));
  // The position message comes first and is entry 0, so entry 1 is the button going down.
  const SENT_T& down = winRecord().sent[1];
  EXPECT_EQ(down.a1, 11);
  EXPECT_EQ(down.a2, 22);
  // The object did not mark the click as handled, so the base procedure gets both halves as well.
  EXPECT_EQ(baseCalls(WM_LBUTTONDOWN), 1);
  EXPECT_EQ(baseCalls(WM_LBUTTONUP), 1);
  EXPECT_EQ(winMouse.lastLeftId, o->id);
  EXPECT_EQ(winMouse.lastWindow, w);
  EXPECT_FALSE(guiWindowPart(o)->flags & WINF_HANDLED);
}

TEST_F(TopLevel, AHandledClickSkipsTheBaseProcedure) {
  OBJECT_T* o = object();
  window(o);
  // Makes the object mark the press as handled. The release is not marked and still goes to the
  // base, which shows that the mark lasts for one message.
  winRecord().behave.markOnClick = true;
  winRecord().base.clear();
  click(CLIENT_X, CLIENT_Y);
  EXPECT_EQ(baseCalls(WM_LBUTTONDOWN), 0);
  EXPECT_EQ(baseCalls(WM_LBUTTONUP), 1);
  EXPECT_FALSE(guiWindowPart(o)->flags & WINF_HANDLED);   // cleared after the pass
}

TEST_F(TopLevel, AMoveWithoutTheLeftButtonSendsNothing) {
  OBJECT_T* o = object();
  window(o);
  winRecord().sent.clear();
  platUserMouse(CLIENT_X, CLIENT_Y, 0, false);
  platUserPump();
  platUserMouse(CLIENT_X + 5, CLIENT_Y + 5, 0, false);
  platUserPump();
  EXPECT_TRUE(messagesTo(o).empty());
  // The same small move is now made with the left button held, and this time it must reach the
  // object.
  platUserMouse(CLIENT_X, CLIENT_Y, VK_LBUTTON, true);
  platUserPump();
  platUserMouse(CLIENT_X + 5, CLIENT_Y + 5, 0, false);
  platUserPump();
  std::vector<int32_t> seen = messagesTo(o);
  EXPECT_NE(std::find(seen.begin(), seen.end(), MSG_POINTER_MOVE), seen.end());
  // Releases the button again, so the injected mouse state is not left pressed.
  platUserMouse(CLIENT_X, CLIENT_Y, VK_LBUTTON, false);
  platUserPump();
}

TEST_F(TopLevel, WithDragCaptureMovesGoOnlyToTheLastLeftDownObject) {
  OBJECT_T* a = object();
  OBJECT_T* b = object();
  HWND wa = window(a);
  HWND wb = window(b);
  // While this is on, a move is compared with the object that last got a left press, here a. Of
  // the three moves, the first to wb is dropped, the one to wa arrives, and the second to wb
  // arrives because the capture is off by then.
  winSetDragCapture(1);
  winMouse.lastLeftId = a->id;
  winRecord().sent.clear();
  // The 1 in wParam says the left button is down; without it a move sends nothing, whatever the
  // capture.
  SendMessageA(wb, WM_MOUSEMOVE, 1, 0);
  SendMessageA(wa, WM_MOUSEMOVE, 1, 0);
  winSetDragCapture(0);
  SendMessageA(wb, WM_MOUSEMOVE, 1, 0);
  EXPECT_EQ(messagesTo(a), (std::vector<int32_t>{MSG_POINTER_POSITION, MSG_POINTER_MOVE}));
  EXPECT_EQ(messagesTo(b), (std::vector<int32_t>{MSG_POINTER_POSITION, MSG_POINTER_MOVE}));
}

TEST_F(TopLevel, ACaptionDragReportsTheFocusAndAClickAfterTheMove) {
  OBJECT_T* focus = object();
  // The focus is shared state outside the fixture's windows, so the test puts the old one back at
  // the end.
  OBJECT_T* savedFocus = objUi.focus;
  objUi.focus = focus;
  OBJECT_T* o = object();
  window(o);
  struct {
    int32_t format, x;
    std::vector<int32_t> expected;
  } rows[] = {
      {WIN_FORMAT_LEVEL, CAPTION_X, {MSG_POINTER_POSITION, MSG_NC_LBUTTON_DOWN, MSG_LBUTTON_DOWN, MSG_LBUTTON_UP}},
      {WIN_FORMAT_LEVEL - 1, CAPTION_X + 40, {}},   // no non-client mouse reaches the object
  };
  for (const auto& r : rows) {
    setFormat(r.format);
    winRecord().sent.clear();
    winRecord().base.clear();
    click(r.x, CAPTION_Y);
    std::vector<int32_t> seen = messagesTo(o);
    // The click may also move the window focus. Those messages are taken out because the table
    // lists just the mouse messages.
    seen.erase(std::remove(seen.begin(), seen.end(), MSG_WIN_FOCUS), seen.end());
    EXPECT_EQ(seen, r.expected) << r.format;
    // The base procedure gets the caption press at both formats, since it is what moves the
    // window.
    EXPECT_EQ(baseCalls(WM_NCLBUTTONDOWN), 1) << r.format;
    // Compares two truths: the focus object gets exactly one focus report from WIN_FORMAT_LEVEL
    // on, and below it does not.
    EXPECT_EQ(messagesTo(focus) == std::vector<int32_t>{MSG_WIN_FOCUS_STATE}, r.format >= WIN_FORMAT_LEVEL)
        << r.format;
  }
  objUi.focus = savedFocus;
}

TEST_F(TopLevel, AFrozenWindowOrOneOutsideTheModalObjectSwallowsClicks) {
  OBJECT_T* o = object();
  HWND w = window(o);
  OBJECT_T* modal = object();
  // While an object is modal, input is accepted for it and for objects below it. The window of o
  // lies outside and is refused although it is not frozen.
  modalPush(modal);
  EXPECT_EQ(guiObjectAcceptsInput(o), 0);
  EXPECT_EQ(guiObjectAcceptsInput(modal), 1);
  EXPECT_EQ(guiObjectAcceptsInput(object(modal)), 1);
  // No object means nothing to refuse.
  EXPECT_EQ(guiObjectAcceptsInput(nullptr), 1);
  // HTERROR from the hit test is what keeps an injected click from becoming button messages for
  // this window.
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELONG(CLIENT_X, CLIENT_Y)), LRESULT(HTERROR));
  winRecord().sent.clear();
  click(CLIENT_X, CLIENT_Y);
  EXPECT_TRUE(messagesTo(o).empty());
  // The modal object is removed before the frozen state is tried, so that the next HTERROR can
  // come just from the binding field.
  modalRemove(modal);
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELONG(CLIENT_X, CLIENT_Y)), LRESULT(HTCLIENT));
  winSetBindingField(w, 4, 0x55);   // frozen
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELONG(CLIENT_X, CLIENT_Y)), LRESULT(HTERROR));
  // Sent directly, with no hit test before it, the press must still be turned away.
  EXPECT_EQ(SendMessageA(w, WM_LBUTTONDOWN, 1, 0), LRESULT(HTERROR));
  // The field was set by hand and not by a modal level, so it has to be cleared by hand.
  winSetBindingField(w, 4, 0);
}

// The handler must notice that the window is gone once the object returns. It may not go on to the
// base procedure with a dead handle, and the object lookup must find nothing for it.
TEST_F(TopLevel, AnObjectThatDestroysItsWindowOnTheClickStopsTheHandling) {
  OBJECT_T* o = object();
  HWND w = window(o);
  winRecord().behave.destroyOnClick = true;
  winRecord().base.clear();
  platUserMouse(CLIENT_X, CLIENT_Y, VK_LBUTTON, true);
  platUserPump();
  // By now there is no window under the pointer; the release must pass without harm.
  platUserMouse(CLIENT_X, CLIENT_Y, VK_LBUTTON, false);
  platUserPump();
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(baseCalls(WM_LBUTTONDOWN), 0);
  EXPECT_EQ(winObjectFromWindow(w), nullptr);
}

TEST_F(TopLevel, EndSessionIsRefusedWhenTheObjectAnswersZero) {
  OBJECT_T* o = object();
  HWND w = window(o);
  for (int32_t answer : {0, 1}) {
    winRecord().behave.endSession = answer;
    winRecord().base.clear();
    LRESULT r = SendMessageA(w, WM_QUERYENDSESSION, 0, 0);
    // The answer doubles as the expected count: 0 stops the message before the base procedure, 1
    // lets it through once.
    EXPECT_EQ(baseCalls(WM_QUERYENDSESSION), answer) << answer;
    if (!answer) {
      EXPECT_EQ(r, 0);
    }
  }
}

TEST_F(TopLevel, NotifyReachesTheObjectNamedByTheIdentifier) {
  OBJECT_T* o = object();
  OBJECT_T* target = object();
  HWND w = window(o);
  // The sender has no object of its own, so the runtime has to look to its parent when the
  // identifier leads nowhere.
  HWND control = window(nullptr, "VxForeign", w);
  struct {
    const char* what;
    UINT id;
    OBJECT_T* reached;
  } rows[] = {
      {"an object id", UINT(target->id), target},
      {"an id beyond the table", UINT(objTable.highest + 50), o},   // the sender's runtime parent
  };
  for (const auto& r : rows) {
    // An identifier outside the object table is an ordinary case here and must leave no error
    // pending, so each row starts without one.
    errClear();
    winRecord().sent.clear();
    winRecord().foreign.clear();
    NMHDR nm{control, r.id, 5};
    LRESULT answer = SendMessageA(w, WM_NOTIFY, 3, LPARAM(uintptr_t(&nm)));
    EXPECT_EQ(answer, 77) << r.what;
    EXPECT_FALSE(errState.pending) << r.what;
    ASSERT_EQ(messagesTo(r.reached), std::vector<int32_t>{MSG_WIN_NOTIFY}) << r.what;
    // The first argument is the message's wParam; the 3 sent above arrives unchanged.
    EXPECT_EQ(winRecord().sent[0].a1, 3);
    ASSERT_EQ(winRecord().foreign.size(), 1u) << r.what;
    // Besides the object's message, the control gets its own notification back, with WIN_REFLECT
    // added to the number.
    EXPECT_EQ(winRecord().foreign[0].message, UINT(WM_NOTIFY + WIN_REFLECT));
  }
}

TEST_F(TopLevel, AForeignControlGetsItsParentsCommandReflected) {
  OBJECT_T* o = object();
  HWND w = window(o);
  HWND control = window(nullptr, "VxForeign", w);
  ASSERT_EQ(winRecord().foreign.size(), 1u);   // its creation, told to the parent, came back to it
  EXPECT_EQ(winRecord().foreign[0].message, UINT(WM_PARENTNOTIFY + WIN_REFLECT));
  // Drops the reflected creation message, so the single entry expected below can be just the
  // command.
  winRecord().foreign.clear();
  winRecord().sent.clear();
  // The control is named in lParam. Since it has no object, the message goes to the parent's
  // object and the control still gets the reflected copy.
  SendMessageA(w, WM_COMMAND, MAKELONG(7, 0), LPARAM(control));
  ASSERT_EQ(messagesTo(o), std::vector<int32_t>{MSG_WIN_COMMAND});   // the control has no object
  EXPECT_EQ(winRecord().sent[0].a1, int32_t(MAKELONG(7, 0)));
  ASSERT_EQ(winRecord().foreign.size(), 1u);
  EXPECT_EQ(winRecord().foreign[0].message, UINT(WM_COMMAND + WIN_REFLECT));
  EXPECT_EQ(winRecord().foreign[0].wParam, WPARAM(MAKELONG(7, 0)));
}

enum : WPARAM { SCROLL_LINE_DOWN = 1 };   // SB_LINEDOWN

// A bar without an object gets the scroll message twice, first under its plain number and then
// with WIN_REFLECT added, and the sender receives the bar's own answer.
TEST_F(TopLevel, AScrollBarControlGetsItsParentsScrollMessage) {
  OBJECT_T* o = object();
  HWND w = window(o);
  HWND foreignBar = window(nullptr, "VxForeign", w);
  for (UINT message : {UINT(WM_HSCROLL), UINT(WM_VSCROLL)}) {
    winRecord().foreign.clear();
    EXPECT_EQ(SendMessageA(w, message, SCROLL_LINE_DOWN, LPARAM(foreignBar)), LRESULT(FOREIGN_SCROLL_ANSWER));
    ASSERT_EQ(winRecord().foreign.size(), 2u) << message;
    EXPECT_EQ(winRecord().foreign[0].message, message);
    EXPECT_EQ(winRecord().foreign[1].message, UINT(message + WIN_REFLECT));
    EXPECT_EQ(winRecord().foreign[1].wParam, WPARAM(SCROLL_LINE_DOWN));
  }
}

// A control's window procedure with the recording base behind it, so that baseCalls shows which
// messages winHandleInput lets through.
LRESULT controlInputProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return winHandleInput(recordingBase, window, message, wParam, lParam);
}

// Input needs an object to take it. Without one, keys and button releases are dropped, while other
// messages go on to the base procedure as if nothing stood between.
TEST_F(TopLevel, AControlWithoutAnObjectPassesAllButItsInput) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = controlInputProc;
  wc.cbWndExtra = WIN_WINDOW_EXTRA;
  wc.hInstance = winClassInstance();
  wc.lpszClassName = "VxTestControl";
  ASSERT_NE(RegisterClassA(&wc), 0);
  HWND w = window(nullptr, "VxTestControl");
  // The rows below mean something just as long as no object is bound to this window.
  ASSERT_EQ(winObjectFromWindow(w), nullptr);
  struct {
    UINT message;
    int32_t baseCalls;
  } rows[] = {
      {WM_NCMOUSEMOVE, 1}, {WM_USER + 3, 1},                           // no input: the base procedure
      {WM_KEYDOWN, 0}, {WM_CHAR, 0}, {WM_NCLBUTTONUP, 0}, {WM_LBUTTONUP, 0},   // input without a taker: dropped
  };
  for (const auto& r : rows) {
    winRecord().base.clear();
    SendMessageA(w, r.message, 0, 0);
    EXPECT_EQ(baseCalls(r.message), r.baseCalls) << r.message;
  }
}

// A window without a parent reports MSG_CLOSE_TOP and a child MSG_CLOSE_CHILD; a nonzero closeWord
// makes even a window without a parent report MSG_CLOSE_CHILD. The choice travels in the first
// argument of MSG_WIN_CLOSE.
TEST_F(TopLevel, CloseChoosesTheMessageByParentAndCloseWord) {
  OBJECT_T* top = object();
  OBJECT_T* child = object();
  OBJECT_T* worded = object();
  HWND wt = window(top);
  HWND wc = window(child, "VxTestTop", wt);
  HWND ww = window(worded);
  guiWindowFields(worded)->closeWord = 1;
  struct {
    HWND window;
    OBJECT_T* o;
    int32_t expected;
  } rows[] = {{wt, top, MSG_CLOSE_TOP}, {wc, child, MSG_CLOSE_CHILD}, {ww, worded, MSG_CLOSE_CHILD}};
  for (const auto& r : rows) {
    winRecord().sent.clear();
    winRecord().base.clear();
    EXPECT_EQ(SendMessageA(r.window, WM_SYSCOMMAND, SC_CLOSE, 0), 0);
    ASSERT_EQ(messagesTo(r.o), std::vector<int32_t>{MSG_WIN_CLOSE});
    EXPECT_EQ(winRecord().sent[0].a1, r.expected);
    EXPECT_EQ(baseCalls(WM_SYSCOMMAND), 0);
    // Closing is left to the object: the command is used up and the window stands until the object
    // acts.
    EXPECT_TRUE(IsWindow(r.window));
  }
  setFormat(0);   // without the format the system command goes to the base
  winRecord().sent.clear();
  winRecord().base.clear();
  SendMessageA(ww, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_TRUE(messagesTo(worded).empty());
  EXPECT_EQ(baseCalls(WM_SYSCOMMAND), 1);
}

TEST_F(TopLevel, ABoundAltLetterDoesNotOpenTheMenu) {
  OBJECT_T* o = object();
  HWND w = window(o);
  BYTE keys[256] = {};
  // The high bit marks a key as held, so the key messages below are read as pressed together with
  // Alt.
  keys[VK_MENU] = 0x80;
  SetKeyboardState(keys);
  keyBind(o, keyFromCode('F' | KEY_ALT), 900, 0, 0);
  struct {
    int32_t vk;
    int32_t baseKeyDowns;
  } rows[] = {{'F', 0}, {'G', 1}};
  for (const auto& r : rows) {
    // F is bound: its key message stays away from the base procedure and boundKey remains set. The
    // SC_KEYMENU that follows is then swallowed and clears it. G is not bound, so both messages
    // reach the base.
    winRecord().base.clear();
    SendMessageA(w, WM_SYSKEYDOWN, WPARAM(r.vk), winKeyDownParam(r.vk, 1));
    EXPECT_EQ(baseCalls(WM_SYSKEYDOWN), r.baseKeyDowns) << char(r.vk);
    // Read before the system command is sent, because handling that command sets boundKey back to
    // 0.
    bool bound = focusState.boundKey != 0;
    SendMessageA(w, WM_SYSCOMMAND, SC_KEYMENU, r.vk);
    EXPECT_EQ(baseCalls(WM_SYSCOMMAND), bound ? 0 : 1) << char(r.vk);
    EXPECT_EQ(focusState.boundKey, 0);
  }
  // The keyboard state outlives the window, so the held Alt is released for later tests.
  BYTE none[256] = {};
  SetKeyboardState(none);
}

TEST_F(TopLevel, TheKeypadPointsCharacterStillReachesTheWindow) {
  OBJECT_T* o = object();
  HWND w = window(o);
  winRecord().base.clear();
  SendMessageA(w, WM_KEYDOWN, VK_DECIMAL, winKeyDownParam(VK_DECIMAL, 0));
  // The character is a comma although the key is the keypad's point; the difference must not make
  // the runtime drop it.
  SendMessageA(w, WM_CHAR, ',', 0);
  EXPECT_EQ(baseCalls(WM_KEYDOWN), 1);
  EXPECT_EQ(baseCalls(WM_CHAR), 1);
  winRecord().base.clear();
  // Now the object keeps its keys. Neither the key message nor the character that follows it may
  // reach the base procedure, and the handled mark must not be left behind.
  winRecord().behave.passKeys = false;
  SendMessageA(w, WM_KEYDOWN, 'A', winKeyDownParam('A', 0));   // a key the object took
  SendMessageA(w, WM_CHAR, 'a', 0);
  EXPECT_EQ(baseCalls(WM_KEYDOWN), 0);
  EXPECT_EQ(baseCalls(WM_CHAR), 0);
  EXPECT_FALSE(guiWindowPart(o)->flags & WINF_HANDLED);
}

TEST_F(TopLevel, AMessageMappedAtOneModalLevelFiresOnlyThere) {
  int32_t index = winRegisterCustomClass("VxMapped", "MXWinClass");
  // A usable class index lies above 0 and below WIN_CUSTOM_FAILED; anything else means the
  // registration did not succeed.
  ASSERT_GT(index, 0);
  ASSERT_LT(index, WIN_CUSTOM_FAILED);
  OBJECT_T* o = object();
  // The part names its custom class before the window is created; the map is then looked up by
  // that same index.
  guiWindowPart(o)->flags |= WINF_CUSTOM_CLASS;
  guiWindowPart(o)->customClass = index;
  HWND w = window(o, "VxMapped");
  ASSERT_EQ(winObjectFromWindow(w), o);
  const UINT message = WM_USER + 5;
  // The entry belongs to the modal level in force now, which is 0. At level 1 the lookup gives 0
  // and the object gets nothing; back at level 0 the entry is found again without being mapped
  // anew.
  winMapMessage(index, int32_t(message), 900);
  EXPECT_EQ(winFindMappedMessage(index, int32_t(message)), 900);
  winRecord().sent.clear();
  SendMessageA(w, message, 1, 2);
  ASSERT_EQ(messagesTo(o), std::vector<int32_t>{900});
  EXPECT_EQ(winRecord().sent[0].a1, 1);
  EXPECT_EQ(winRecord().sent[0].a2, 2);
  winSetModalLevel(1);
  EXPECT_EQ(winFindMappedMessage(index, int32_t(message)), 0);
  winRecord().sent.clear();
  SendMessageA(w, message, 1, 2);
  EXPECT_TRUE(messagesTo(o).empty());
  winSetModalLevel(-1);
  EXPECT_EQ(winFindMappedMessage(index, int32_t(message)), 900);
  for (int32_t i = 0; i < 9; ++i) winMapMessage(index, int32_t(WM_USER + 100 + i), 1000 + i);   // the map grows
  EXPECT_EQ(winFindMappedMessage(index, int32_t(WM_USER + 108)), 1008);
  // Ten entries are in the map by now, and the first one must have survived the growth.
  EXPECT_EQ(winFindMappedMessage(index, int32_t(message)), 900);
}

TEST_F(TopLevel, MessagesOfTheirOwnHandlingAreNeverMapped) {
  int32_t index = winRegisterCustomClass("VxMappedOwn", "MXWinClass");
  ASSERT_GT(index, 0);
  ASSERT_LT(index, WIN_CUSTOM_FAILED);
  OBJECT_T* o = object();
  guiWindowPart(o)->flags |= WINF_CUSTOM_CLASS;
  guiWindowPart(o)->customClass = index;
  HWND w = window(o, "VxMappedOwn");
  const UINT own[] = {WM_ENABLE, WM_GETMINMAXINFO, WM_DESTROY};
  // Each message is mapped to 900 plus its own number, so a delivery through the map would be
  // recognised in the record.
  for (UINT m : own) winMapMessage(index, int32_t(m), 900 + int32_t(m));
  winRecord().sent.clear();
  // From here on the mapped messages are raised in turn: WM_ENABLE by both calls, then the size
  // limits, and WM_DESTROY last because it ends the window.
  EnableWindow(w, FALSE);
  EnableWindow(w, TRUE);
  MINMAXINFO limits{};
  SendMessageA(w, WM_GETMINMAXINFO, 0, LPARAM(&limits));
  DestroyWindow(w);
  EXPECT_FALSE(IsWindow(w));
  for (const SENT_T& s : winRecord().sent)
    for (UINT m : own) EXPECT_NE(s.message, 900 + int32_t(m)) << m;
}

TEST_F(TopLevel, MappingWithoutACustomClassIsError4384) {
  // Index 1 could be a registered class, so the test needs to start with none registered; the
  // others are refused as well.
  for (int32_t index : {0, -1, 1, 200}) {
    // An error left from the previous index would let this one pass without raising its own.
    errClear();
    winMapMessage(index, int32_t(WM_USER), 900);
    EXPECT_TRUE(errState.pending) << index;
    EXPECT_EQ(errState.number, ERR_NO_CUSTOM_CLASS) << index;
    EXPECT_EQ(winFindMappedMessage(index, int32_t(WM_USER)), 0);
  }
  errClear();
}

TEST_F(TopLevel, SystemCommandRecordsAreReadOnlyFromTheRuntimesOwnPost) {
  OBJECT_T* o = object();
  HWND w = window(o);
  winRecord().base.clear();
  // The posted record is delivered by the pump and unpacked into the plain message, which the base
  // procedure sees once.
  ASSERT_TRUE(winPostSystemCommand(w, WM_USER + 9, 4, 5));
  platUserPump();
  ASSERT_EQ(baseCalls(WM_USER + 9), 1);
  // Holds the same three values, message and both parameters, but arrives by SendMessage with a
  // pointer of the caller's. It must be answered with 0 and not read.
  int32_t forged[3] = {int32_t(WM_USER + 9), 4, 5};
  EXPECT_EQ(SendMessageA(w, WIN_MSG_SYSCOMMAND_RECORD, 0, LPARAM(uintptr_t(forged))), 0);
  EXPECT_EQ(SendMessageA(w, WIN_MSG_SYSCOMMAND_RECORD, 0, 0), 0);
  // Still the one call from the proper post; neither direct message added another.
  EXPECT_EQ(baseCalls(WM_USER + 9), 1);
}

TEST_F(TopLevel, TheCaptureNamesTheRuntimeWindowsObject) {
  OBJECT_T* o = object();
  HWND w = window(o);
  EXPECT_EQ(winCaptureObjectId(), 0);
  winSetMouseCapture(w);
  EXPECT_EQ(winCaptureObjectId(), o->id);
  winReleaseMouseCapture();
  EXPECT_EQ(winCaptureObjectId(), 0);
  // A window without an object can hold the capture, but there is no object to name, so the answer
  // is 0 as if there were none.
  HWND f = window(nullptr, "VxForeign");
  winSetMouseCapture(f);
  EXPECT_EQ(winCaptureObjectId(), 0);
  winReleaseMouseCapture();
}

// The reports name the vertical value first: a window moved to x 120, y 130 with width 320 and
// height 210 reports the size as 210, 320 and the position as 130, 120.
TEST_F(TopLevel, SizeAndMoveAreReportedUnlessSuppressed) {
  OBJECT_T* o = object();
  HWND w = window(o);
  winRecord().sent.clear();
  MoveWindow(w, 120, 130, 320, 210, TRUE);
  std::vector<int32_t> seen = messagesTo(o);
  ASSERT_NE(std::find(seen.begin(), seen.end(), MSG_WIN_SIZED), seen.end());
  ASSERT_NE(std::find(seen.begin(), seen.end(), MSG_WIN_MOVED), seen.end());
  for (const SENT_T& s : winRecord().sent) {
    if (s.message == MSG_WIN_SIZED) {
      EXPECT_EQ(std::make_pair(s.a1, s.a2), std::make_pair(210, 320));
    }
    if (s.message == MSG_WIN_MOVED) {
      EXPECT_EQ(std::make_pair(s.a1, s.a2), std::make_pair(130, 120));
    }
  }
  // The two flags silence the reports of size and position, though the window still moves; new
  // values are used so that there is a change to report.
  guiWindowPart(o)->flags |= WINF_NO_SIZE_REPORT | WINF_NO_MOVE_REPORT;
  winRecord().sent.clear();
  MoveWindow(w, 140, 150, 330, 220, TRUE);
  seen = messagesTo(o);
  EXPECT_EQ(std::find(seen.begin(), seen.end(), MSG_WIN_SIZED), seen.end());
  EXPECT_EQ(std::find(seen.begin(), seen.end(), MSG_WIN_MOVED), seen.end());
}
}  // namespace
