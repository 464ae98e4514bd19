/*
 * Takes frame windows, menu bars and menu items through creation, realisation, removal and
 * destruction, and checks the calls that reach the recorded command bar library. The library is
 * the one that makes a frame's window, so windowHook plays that part with real windows, kept by
 * frame handle in frameWindows(). A frame gets its handle when made, its window from
 * CBAR_MSG_CREATE_WINDOW, and its waiting children are realised by CBAR_MSG_ACTIVATE; children
 * made in a shown frame are realised at once. Tests read count_() before a step and pass it to
 * calls() or slotsCalled(), which then leave out everything recorded earlier.
 */
#include <algorithm>
#include <cstring>
#include <map>

#include "runtime/gui/classes/containers.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/wincreate.h"
#include "runtime/integration/cbar/tests/cbar_fixture.h"

namespace {
// The library side of frame windows: slot 11 makes a real window bound to
// the frame object, slot 8 destroys it again.
std::map<int32_t, HWND>& frameWindows() {
  // Held outside the fixture because windowHook is a plain function with no fixture object to
  // reach. Frames::SetUp empties it, so each test starts without windows of the one before.
  static std::map<int32_t, HWND> m;
  return m;
}
// Answers true, with *answer filled in, only when it has made a window. For slot 8 it destroys the
// window but still answers false, as it does for the slots it has no part in.
bool windowHook(int32_t slot, const int32_t* args, int32_t* answer) {
  if (slot == CBAR_SLOT_FRAME_CREATE_WINDOW) {
    // The arguments used are position and size (3 to 6), the parent window (7) and the frame
    // object (9), which becomes the creation parameter. The object's address passes through
    // uint32_t first, so one with the top bit set is not sign-extended where pointers are wider
    // than 32 bits.
    HWND w = CreateWindowExA(0, "VxTestTop", "", WS_OVERLAPPEDWINDOW, args[3], args[4], args[5], args[6],
                             HWND(args[7]), 0, winClassInstance(), reinterpret_cast<void*>(uintptr_t(uint32_t(args[9]))));
    frameWindows()[args[0]] = w;
    *answer = int32_t(w);
    return true;
  }
  // The count test keeps operator[] from adding an empty entry for a frame without a window. Since
  // the entry is erased afterwards, a second call for the same handle destroys nothing.
  if (slot == CBAR_SLOT_FRAME_WINDOW_END && frameWindows().count(args[0])) {
    DestroyWindow(frameWindows()[args[0]]);
    frameWindows().erase(args[0]);
  }
  return false;
}

// Adds real frame windows to the base fixture, through the hook, and helpers to show a frame and
// to read the order in which its children were handled.
class Frames : public CommandBars {
 protected:
  void SetUp() override {
    CommandBars::SetUp();
    frameWindows().clear();
    hook_(windowHook);
  }
  // A frame whose window exists and whose bars are realised.
  OBJECT_T* shownFrame(int32_t cls = CBAR_CLASS_FRAME) {
    OBJECT_T* f = make(cls);
    objSend(f, CBAR_MSG_CREATE_WINDOW, 1, 0);
    // Creating the window is not enough: activation is the step that realises the children. With
    // both done, a bar made later in this frame gets its handle as soon as it is made.
    objSend(f, CBAR_MSG_ACTIVATE, 0, 0);
    return f;
  }
  // Walks the log in the order of sending and gives the class number of each listed object that
  // got the message. The order of the list itself does not matter, objects outside it are passed
  // over, and an object sent the message twice appears twice.
  std::vector<int32_t> realiseOrder(const std::vector<OBJECT_T*>& objects, int32_t message) const {
    std::vector<int32_t> v;
    for (const SENT_T& s : spyLog().sent)
      if (s.message == message)
        for (OBJECT_T* o : objects)
          if (o->id == s.id) v.push_back(o->classNumber);
    return v;
  }
};

TEST_F(Frames, WindowRecreatedWithTheSameHandleAndBarsRealisedAgain) {
  // The frame lives in a window of its parent's; every new window of it
  // takes its anchor distances (1304).
  spyLog().childWindow = window(nullptr);
  OBJECT_T* frame = make(spyFrame_, make(spyHolder_));
  OBJECT_T* docking = make(spyDocking_, frame);
  OBJECT_T* tool = make(spyToolBar_, frame);
  OBJECT_T* bar = make(spyBar_, frame);
  OBJECT_T* status = make(spyStatus_, frame);
  ASSERT_FALSE(errState.pending);
  uint32_t handle = cbarHandleOf(frame);
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(cbarHandleOf(bar), 0u) << "no window yet: the bar waits for the frame";
  const std::vector<OBJECT_T*> children = {docking, tool, bar, status};
  // The children were made as docking, tool bar, menu bar, status bar. Realisation is expected in
  // the reverse of that order and removal in the same order.
  const std::vector<int32_t> realised = {spyStatus_, spyBar_, spyToolBar_, spyDocking_};
  const std::vector<int32_t> removed = {spyDocking_, spyToolBar_, spyBar_, spyStatus_};

  // The second round shows that a frame whose window has ended can be given a new one. The call
  // index and the log start afresh each time, so "exactly one" holds for both rounds.
  for (int32_t round = 0; round < 2; ++round) {
    int32_t from = count_();
    spyLog().sent.clear();
    objSend(frame, CBAR_MSG_CREATE_WINDOW, 1, 0);
    ASSERT_FALSE(errState.pending) << errState.number;
    std::vector<CBARREC_CALL_T> made = calls(CBAR_SLOT_FRAME_CREATE_WINDOW, from);
    ASSERT_EQ(made.size(), 1u) << round;
    EXPECT_EQ(uint32_t(made[0].args[0]), handle);
    EXPECT_EQ(made[0].args[7], int32_t(spyLog().childWindow));
    EXPECT_EQ(made[0].args[9], word(frame));
    EXPECT_EQ(made[0].args[10], 1) << "a status bar is there";
    EXPECT_TRUE(IsWindow(guiWindowPart(frame)->window));
    // The frame takes its anchor distances once for each new window, also when the window is a
    // replacement.
    std::vector<int32_t> seen = messagesSeen(frame);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), int32_t(CBAR_MSG_ANCHOR_TAKE)), 1) << round;
    EXPECT_TRUE(calls(CBAR_SLOT_FRAME_CREATE, from).empty()) << "the frame keeps its handle";

    objSend(frame, CBAR_MSG_ACTIVATE, 0, 0);
    EXPECT_EQ(realiseOrder(children, CBAR_MSG_REALISE), realised) << round;
    EXPECT_NE(cbarHandleOf(bar), 0u);
    ASSERT_EQ(calls(CBAR_SLOT_FRAME_RECALC, from).size(), 1u) << "1397 recalculates the layout";

    spyLog().sent.clear();
    from = count_();
    objSend(frame, CBAR_MSG_DESTROY_WINDOW, 0, 0);
    EXPECT_EQ(realiseOrder(children, CBAR_MSG_REMOVE), removed) << round;
    EXPECT_EQ(calls(CBAR_SLOT_REMOVE_MENU_BAR, from).size(), 1u);
    ASSERT_EQ(calls(CBAR_SLOT_FRAME_WINDOW_END, from).size(), 1u);
    EXPECT_EQ(uint32_t(calls(CBAR_SLOT_FRAME_WINDOW_END, from)[0].args[0]), handle);
    // The handle belongs to the frame object and outlives its window. The bar's handle goes with
    // the window and is made anew at the next activation.
    EXPECT_EQ(cbarHandleOf(frame), handle);
    EXPECT_EQ(cbarHandleOf(bar), 0u);
  }
  objSend(frame, MSG_DESTROY, 0, 0);
  EXPECT_EQ(cbarBinding.useCount, 0);
}

// An MDI client made in the frame's window hands that window to the
// library (slot 4); the window part of an MDI frame records the window.
TEST_F(Frames, TheMdiClientIsHandedToTheLibrary) {
  OBJECT_T* frame = make(CBAR_CLASS_FRAME);
  // The flag goes on before the window is made, because WIN_CREATED_MDI is noted at creation.
  objSend(frame, MSG_MDI_SET, 1, 0);
  objSend(frame, CBAR_MSG_CREATE_WINDOW, 1, 0);
  ASSERT_TRUE(IsWindow(guiWindowPart(frame)->window));
  EXPECT_TRUE(guiWindowPart(frame)->creationFlags & WIN_CREATED_MDI);
  OBJECT_T* client = make(CBAR_CLASS_MDI_CLIENT, frame);
  objSend(client, CBAR_MSG_CREATE_WINDOW, 1, 0);
  ASSERT_FALSE(errState.pending) << errState.number;
  HWND w = guiWindowPart(client)->window;
  ASSERT_TRUE(IsWindow(w));
  std::vector<CBARREC_CALL_T> handed = calls(CBAR_SLOT_MDI_CLIENT);
  ASSERT_EQ(handed.size(), 1u);
  // The client's window is handed over under the frame's handle, not under one of the client.
  EXPECT_EQ(uint32_t(handed[0].args[0]), cbarHandleOf(frame));
  EXPECT_EQ(handed[0].args[1], int32_t(w));

  // A frame without the MDI flag records nothing.
  OBJECT_T* plain = make(CBAR_CLASS_FRAME);
  objSend(plain, CBAR_MSG_CREATE_WINDOW, 1, 0);
  EXPECT_FALSE(guiWindowPart(plain)->creationFlags & WIN_CREATED_MDI);
}

// Destroying a frame whose window is still there ends that window first,
// while the library is loaded: its bars are removed, the library ends the
// window (slot 8), and only then is the library use dropped. A frame whose
// window has ended already is not ended twice.
TEST_F(Frames, DestroyEndsALiveWindowBeforeTheLibraryGoes) {
  for (bool endedFirst : {false, true}) {
    OBJECT_T* frame = shownFrame();
    OBJECT_T* bar = make(CBAR_CLASS_MENU_BAR, frame);
    objSend(frame, 18, 0, word("Title"));
    HWND w = guiWindowPart(frame)->window;
    ASSERT_TRUE(IsWindow(w));
    ASSERT_NE(cbarHandleOf(bar), 0u);
    if (endedFirst) objSend(frame, CBAR_MSG_DESTROY_WINDOW, 0, 0);
    // Read after the early end of the window, so in the second pass the two calls made by that end
    // are not counted and the destroy has to add none.
    int32_t from = count_();
    objSend(frame, MSG_DESTROY, 0, 0);
    EXPECT_FALSE(IsWindow(w)) << endedFirst;
    EXPECT_EQ(cbarHandleOf(bar), 0u) << endedFirst;
    // The order matters: the bar is removed while the library still has the frame's window, and
    // only then is that window ended.
    std::vector<int32_t> want = {CBAR_SLOT_REMOVE_MENU_BAR, CBAR_SLOT_FRAME_WINDOW_END};
    if (endedFirst) want.clear();
    EXPECT_EQ(slotsCalled(from), want) << endedFirst;
    EXPECT_EQ(cbarBinding.useCount, 0);
    objSend(bar, MSG_DESTROY, 0, 0);
  }
}

// 221 leaves the frame without a window: the one the library ended is
// forgotten (a bar made meanwhile waits for the next activation), and a
// window of a program's own class, which the library knows nothing of,
// goes too.
TEST_F(Frames, WindowEndLeavesNoWindowBehind) {
  OBJECT_T* frame = shownFrame();
  objSend(frame, CBAR_MSG_DESTROY_WINDOW, 0, 0);
  EXPECT_EQ(guiWindowPart(frame)->window, 0u);
  OBJECT_T* bar = make(CBAR_CLASS_MENU_BAR, frame);
  EXPECT_EQ(cbarHandleOf(bar), 0u) << "no window: the bar waits";
  objSend(frame, CBAR_MSG_CREATE_WINDOW, 1, 0);
  objSend(frame, CBAR_MSG_ACTIVATE, 0, 0);
  EXPECT_NE(cbarHandleOf(bar), 0u);

  // Only an index from 1 to 65534 counts as a registered class here. The frame needs both the flag
  // and this index to use the class for its window.
  int32_t index = winRegisterCustomClass("VxCbarFrame", "MXWinClass");
  ASSERT_GT(index, 0);
  ASSERT_LT(index, 65535);
  OBJECT_T* custom = make(CBAR_CLASS_FRAME);
  guiWindowPart(custom)->flags |= WINF_CUSTOM_CLASS;
  guiWindowPart(custom)->customClass = index;
  objSend(custom, CBAR_MSG_CREATE_WINDOW, 1, 0);
  HWND w = guiWindowPart(custom)->window;
  ASSERT_TRUE(IsWindow(w));
  // Counted over the whole test: the first frame's window was made twice, so a total of 2 means
  // that the custom frame added no call.
  EXPECT_TRUE(calls(CBAR_SLOT_FRAME_CREATE_WINDOW).size() == 2u) << "the library makes no window of a program's class";
  objSend(custom, CBAR_MSG_DESTROY_WINDOW, 0, 0);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(guiWindowPart(custom)->window, 0u);
}

// The run's end sends no destroy messages; a frame window still shown
// is ended by the library (slot 8) before the library is freed, which
// would otherwise leave windows behind whose procedure is gone.
TEST_F(Frames, TheRunsEndEndsShownFrameWindowsBeforeTheLibraryGoes) {
  OBJECT_T* shown = shownFrame();
  // This frame's window has ended already, so the end of the run must not ask the library to end
  // it again: exactly one ending is expected, with the handle of the other frame.
  OBJECT_T* ended = shownFrame();
  objSend(ended, CBAR_MSG_DESTROY_WINDOW, 0, 0);
  // Handle and window are read before objEndUi, so the checks after it need nothing from the frame
  // object.
  uint32_t handle = cbarHandleOf(shown);
  HWND w = guiWindowPart(shown)->window;
  ASSERT_TRUE(IsWindow(w));
  int32_t from = count_();
  objEndUi();
  EXPECT_EQ(cbarBinding.module, 0u);
  std::vector<CBARREC_CALL_T> endings = calls(CBAR_SLOT_FRAME_WINDOW_END, from);
  ASSERT_EQ(endings.size(), 1u);
  EXPECT_EQ(uint32_t(endings[0].args[0]), handle);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(Frames, FrameMessagesPassTheirValues) {
  OBJECT_T* frame = make(CBAR_CLASS_FRAME);
  uint32_t h = cbarHandleOf(frame);
  // The scripted numbers stand in for the library's answers and must come back to the sender
  // unchanged.
  answer_(CBAR_SLOT_FRAME_1602, 55);
  answer_(CBAR_SLOT_FRAME_1603, 66);
  EXPECT_EQ(objSend(frame, CBAR_MSG_1602, 3, 0), 55);
  EXPECT_EQ(objSend(frame, CBAR_MSG_1603, 4, 0), 66);
  const struct {
    int32_t message, slot;
  } passed[] = {{CBAR_MSG_1541, CBAR_SLOT_FRAME_1541}, {CBAR_MSG_1542, CBAR_SLOT_FRAME_1542},
                {CBAR_MSG_1543, CBAR_SLOT_FRAME_1543}, {CBAR_MSG_1602, CBAR_SLOT_FRAME_1602}};
  for (const auto& p : passed) {
    int32_t from = count_();
    objSend(frame, p.message, 9, 0);
    // Slot -1 asks for the calls of all slots, so a size of 1 also proves that the message caused
    // no call besides the expected one.
    std::vector<CBARREC_CALL_T> c = calls(-1, from);
    ASSERT_EQ(c.size(), 1u) << p.message;
    EXPECT_EQ(c[0].slot, p.slot);
    EXPECT_EQ(uint32_t(c[0].args[0]), h);
    EXPECT_EQ(c[0].args[1], 9);
  }
  int32_t from = count_();
  objSend(frame, CBAR_MSG_1618, 0, 0);
  EXPECT_EQ(slotsCalled(from), std::vector<int32_t>{CBAR_SLOT_FRAME_RECALC});

  // The frame's texts: stored as given, the library gets the ANSI copy.
  objSend(frame, M_OEM_SET, 1, 0);
  // With the OEM flag on, the stored byte 0x81 goes out as 0xfc, while reading the text back gives
  // 0x81 again, as it was stored.
  from = count_();
  objSend(frame, CBAR_MSG_SET_TEXT1, word("Gr\x81n"), 0);
  objSend(frame, CBAR_MSG_SET_TEXT2, word("two"), 0);
  ASSERT_EQ(calls(-1, from).size(), 2u);
  EXPECT_STREQ(calls(CBAR_SLOT_FRAME_TEXT1, from)[0].texts[0], "Gr\xfcn");
  EXPECT_STREQ(calls(CBAR_SLOT_FRAME_TEXT2, from)[0].texts[0], "two");
  objSend(frame, CBAR_MSG_GET_TEXT1, 0, 0);
  EXPECT_STREQ(valReg.text, "Gr\x81n");

  // Without a handle nothing reaches the library.
  cbarSetHandle(frame, 0);
  from = count_();
  // The answer scripted for this slot above was 55, so the 0 shows that the library was not asked
  // at all.
  EXPECT_EQ(objSend(frame, CBAR_MSG_1602, 3, 0), 0);
  objSend(frame, CBAR_MSG_1541, 3, 0);
  objSend(frame, CBAR_MSG_1618, 0, 0);
  EXPECT_TRUE(calls(-1, from).empty());
}

TEST_F(Frames, MenuBarStyleAndProperties) {
  OBJECT_T* loose = make(CBAR_CLASS_MENU_BAR);
  // This bar has no frame and so no handle: the values are only kept in the object, ready for a
  // later realisation.
  objSend(loose, CBAR_MSG_STYLE, 0, 0);
  EXPECT_EQ(cbarMenuBarOf(loose)->style, 0x40) << "bit 0x40 is always set";
  EXPECT_EQ(cbarMenuBarOf(loose)->visible, 1);

  OBJECT_T* frame = shownFrame();
  int32_t from = count_();
  OBJECT_T* bar = make(CBAR_CLASS_MENU_BAR, frame);
  uint32_t h = cbarHandleOf(bar);
  ASSERT_NE(h, 0u) << "created inside a shown frame: realised at once";
  // The frame is first asked for a bar it already has, then one is created, and after that the
  // bar's stored state is handed over. These later calls need the new handle, so they cannot come
  // earlier.
  EXPECT_EQ(slotsCalled(from), (std::vector<int32_t>{CBAR_SLOT_FRAME_MENU_BAR, CBAR_SLOT_MENU_BAR_CREATE,
                                                     CBAR_SLOT_BAR_STYLE, CBAR_SLOT_BAR_1544, CBAR_SLOT_BAR_VISIBLE}));
  // The default style is 127, or 0x7f, which already contains the 0x40 bit.
  EXPECT_EQ(calls(CBAR_SLOT_BAR_STYLE, from)[0].args[1], 127);
  // Bit n of nullMask stands for argument n, so 2 says that argument 1, the text, was null.
  EXPECT_EQ(calls(CBAR_SLOT_MENU_BAR_CREATE, from)[0].nullMask, 2u) << "no text yet";

  const struct {
    // passed is what the library should get, which differs from value only for the style: 0
    // becomes 0x40 and 3 becomes 0x43.
    int32_t message, value, slot, passed;
  } cases[] = {{CBAR_MSG_STYLE, 0, CBAR_SLOT_BAR_STYLE, 0x40}, {CBAR_MSG_STYLE, 3, CBAR_SLOT_BAR_STYLE, 0x43},
               {CBAR_MSG_1544, 8, CBAR_SLOT_BAR_1544, 8},      {CBAR_MSG_SET_VISIBLE, 0, CBAR_SLOT_BAR_VISIBLE, 0},
               {CBAR_MSG_SET_ID, 5, CBAR_SLOT_BAR_ID, 5}};
  for (const auto& c : cases) {
    from = count_();
    objSend(bar, c.message, c.value, 0);
    std::vector<CBARREC_CALL_T> got = calls(-1, from);
    ASSERT_EQ(got.size(), 1u) << c.message;
    EXPECT_EQ(got[0].slot, c.slot);
    EXPECT_EQ(uint32_t(got[0].args[0]), h);
    EXPECT_EQ(got[0].args[1], c.passed);
  }
  EXPECT_EQ(objSend(bar, CBAR_MSG_GET_ID, 0, 0), 5);
  // Visibility is read from the library and not from the object: the last visible value sent was
  // 0, yet the scripted 1 comes back.
  answer_(CBAR_SLOT_BAR_IS_VISIBLE, 1);
  EXPECT_EQ(objSend(bar, CBAR_MSG_GET_VISIBLE, 0, 0), 1);

  // An existing bar of the frame is taken rather than a new one made.
  answer_(CBAR_SLOT_FRAME_MENU_BAR, 0x4242);
  // The scripted answer becomes the handle of the new object as it is, so two bar objects can
  // belong to one frame with different handles.
  OBJECT_T* second = make(CBAR_CLASS_MENU_BAR, frame);
  EXPECT_EQ(cbarHandleOf(second), 0x4242u);

  from = count_();
  objSend(bar, MSG_DESTROY, 0, 0);
  ASSERT_EQ(calls(CBAR_SLOT_REMOVE_MENU_BAR, from).size(), 1u);
  EXPECT_EQ(uint32_t(calls(CBAR_SLOT_REMOVE_MENU_BAR, from)[0].args[1]), h);
}

TEST_F(Frames, RealisationErrors) {
  OBJECT_T* frame = shownFrame();
  const struct {
    int32_t cls;        // created inside the frame, or loose (negative)
    int32_t refuseSlot; // scripted to answer 0, -1 none
    const char* text;
  } cases[] = {
      {-CBAR_CLASS_MENU_BAR, -1, "MenuBar must be created inside VMXFrameWnd!"},
      {CBAR_CLASS_MENU_BAR, CBAR_SLOT_MENU_BAR_CREATE, "MenuBar cant be created!"},
      {-CBAR_CLASS_MENU_ITEM, -1, "Object of this class must have either CVMXMenuBar or CVMXMenuItemPopup as parent"},
      {CBAR_CLASS_MENU_ITEM, CBAR_SLOT_MENU_ITEM_CREATE, "Cannot create MenuItem"},
  };
  OBJECT_T* bar = make(CBAR_CLASS_MENU_BAR, frame);
  for (const auto& c : cases) {
    reset_();
    if (c.refuseSlot >= 0) answer_(c.refuseSlot, 0);
    // The sign only tells where the object is made: a negative class is made without a parent, a
    // positive one in the container that fits it, the frame for a menu bar and the bar for an
    // item.
    int32_t cls = c.cls < 0 ? -c.cls : c.cls;
    OBJECT_T* parent = c.cls < 0 ? nullptr : cls == CBAR_CLASS_MENU_BAR ? frame : bar;
    OBJECT_T* o = make(cls, parent);
    if (c.cls < 0) {
      EXPECT_FALSE(errState.pending) << "a loose object waits quietly";
      // The kind is a valid one but the container id is 0, so what fails is the missing container.
      // For the cases with a parent no message is needed, since being made in a shown frame
      // realises them at once.
      objSend(o, CBAR_MSG_REALISE, 0, cls == CBAR_CLASS_MENU_BAR ? CBAR_KIND_FRAME : CBAR_KIND_MENU_BAR);
    }
    EXPECT_TRUE(errState.pending) << c.text;
    EXPECT_EQ(errState.number, 10);
    EXPECT_STREQ(errState.extra, c.text);
    EXPECT_EQ(cbarHandleOf(o), 0u);
    // A pending error would otherwise carry over and break the check that the next loose object
    // waits without one.
    errClear();
  }
}

// Items realised in a bar and a popup: the state stored before goes to the
// library; property messages pass their values while realised.
TEST_F(Frames, MenuItemsTakeTheirContainers) {
  OBJECT_T* frame = shownFrame();
  OBJECT_T* bar = make(CBAR_CLASS_MENU_BAR, frame);
  uint32_t barHandle = cbarHandleOf(bar);
  int32_t from = count_();
  OBJECT_T* popup = make(CBAR_CLASS_MENU_POPUP, bar);
  OBJECT_T* item = make(CBAR_CLASS_MENU_ITEM, popup);
  ASSERT_FALSE(errState.pending);
  std::vector<CBARREC_CALL_T> made = calls(CBAR_SLOT_MENU_ITEM_CREATE, from);
  ASSERT_EQ(made.size(), 2u);
  // The arguments are the handle of the menu bar, the handle and kind of the direct container, 1
  // for a popup or 0 for a plain item, and the object. For the item in the popup the first is
  // still the bar, while the second is the popup.
  const int32_t popupWant[] = {int32_t(barHandle), int32_t(barHandle), CBAR_KIND_MENU_BAR, 1, word(popup)};
  const int32_t itemWant[] = {int32_t(barHandle), int32_t(cbarHandleOf(popup)), CBAR_KIND_MENU_POPUP, 0, word(item)};
  for (int32_t n = 0; n < 5; ++n) {
    EXPECT_EQ(made[0].args[n], popupWant[n]) << n;
    EXPECT_EQ(made[1].args[n], itemWant[n]) << n;
  }
  uint32_t h = cbarHandleOf(item);
  // The defaults handed over at realisation.
  std::vector<CBARREC_CALL_T> after = calls(-1, from);
  std::vector<int32_t> itemSlots;
  // Calls with four arguments and the item's handle in second place carry a property. Slot and
  // value are packed into one number as slot * 10 + value, so 403 is slot 40 with value 3 and 370
  // is slot 37 with 0; this works while the values stay below 10.
  for (const auto& c : after)
    if (c.count == 4 && uint32_t(c.args[1]) == h) itemSlots.push_back(c.slot * 10 + c.args[3]);
  EXPECT_EQ(itemSlots, (std::vector<int32_t>{391, 370, 360, 403, 381}));

  const struct {
    int32_t message, value, slot;
    // Whether a call is expected. 1538 is passed on only when the value changes: 0 is what the
    // item already has and the second 5 repeats the first, so neither calls. 1539 is passed on
    // even when 0 is sent twice.
    bool calls;
  } cases[] = {{CBAR_MSG_1538, 0, CBAR_SLOT_MENU_ITEM_1538, false}, {CBAR_MSG_1538, 5, CBAR_SLOT_MENU_ITEM_1538, true},
               {CBAR_MSG_1538, 5, CBAR_SLOT_MENU_ITEM_1538, false}, {CBAR_MSG_1539, 0, CBAR_SLOT_MENU_ITEM_1539, true},
               {CBAR_MSG_1539, 0, CBAR_SLOT_MENU_ITEM_1539, true},  {CBAR_MSG_1537, 2, CBAR_SLOT_MENU_ITEM_1537, true},
               {CBAR_MSG_1550, 7, CBAR_SLOT_MENU_ITEM_1550, true},  {CBAR_MSG_SET_VISIBLE, 0, CBAR_SLOT_MENU_ITEM_VISIBLE, true}};
  for (const auto& c : cases) {
    from = count_();
    objSend(item, c.message, c.value, 0);
    std::vector<CBARREC_CALL_T> got = calls(-1, from);
    ASSERT_EQ(got.size(), c.calls ? 1u : 0u) << c.message << " " << c.value;
    // An empty result has no first call to look at, so the cases without a call end here.
    if (!c.calls) continue;
    EXPECT_EQ(got[0].slot, c.slot);
    const int32_t p[] = {int32_t(barHandle), int32_t(h), 0, c.value};
    for (int32_t n = 0; n < 4; ++n) EXPECT_EQ(got[0].args[n], p[n]) << c.message;
  }

  // The popup's removal takes its item first.
  from = count_();
  objSend(popup, CBAR_MSG_REMOVE, 0, 0);
  std::vector<CBARREC_CALL_T> gone = calls(CBAR_SLOT_MENU_ITEM_REMOVE, from);
  ASSERT_EQ(gone.size(), 2u);
  // The item goes while the popup that contains it still exists. Its own handle is argument 3 of
  // the removal; in the popup's removal argument 4 is 1, the value that also marked the popup at
  // its creation.
  EXPECT_EQ(uint32_t(gone[0].args[3]), h);
  EXPECT_EQ(gone[1].args[4], 1);
  EXPECT_EQ(cbarHandleOf(item), 0u);
}

TEST_F(Frames, AnItemRightInTheFrameIsNeverRealised) {
  OBJECT_T* frame = make(CBAR_CLASS_FRAME);
  objSend(frame, CBAR_MSG_CREATE_WINDOW, 1, 0);
  OBJECT_T* item = make(CBAR_CLASS_MENU_ITEM, frame);
  // Kind 0 means that the item found no menu to belong to. Activation passes over such an item
  // without an error, whereas an explicit CBAR_MSG_REALISE without a container reports one.
  EXPECT_EQ(cbarMenuItemOf(item)->containerKind, 0);
  objSend(frame, CBAR_MSG_ACTIVATE, 0, 0);
  EXPECT_TRUE(calls(CBAR_SLOT_MENU_ITEM_CREATE).empty());
  EXPECT_EQ(cbarHandleOf(item), 0u);
  EXPECT_FALSE(errState.pending);
}

TEST_F(Frames, ImageByNameOrIcon) {
  OBJECT_T* frame = shownFrame();
  OBJECT_T* bar = make(CBAR_CLASS_MENU_BAR, frame);
  OBJECT_T* item = make(CBAR_CLASS_MENU_ITEM, bar);
  CBAR_MENU_ITEM_T* i = cbarMenuItemOf(item);
  int32_t from = count_();
  // The second argument chooses how the text is taken: 0 loads an icon from it, 1 keeps it as a
  // name. The item holds one or the other, so each change has to drop what was there before.
  objSend(item, CBAR_MSG_IMAGE, word("32512"), 0);
  ASSERT_NE(i->icon, 0u) << "0: an icon is loaded";
  EXPECT_EQ(i->imageName, nullptr);
  objSend(item, CBAR_MSG_IMAGE, word("open.bmp"), 1);
  EXPECT_EQ(i->icon, 0u) << "1: the loaded icon goes";
  EXPECT_STREQ(i->imageName, "open.bmp");
  objSend(item, CBAR_MSG_IMAGE, word("32512"), 0);
  EXPECT_EQ(i->imageName, nullptr) << "0: the name goes";
  std::vector<CBARREC_CALL_T> images = calls(CBAR_SLOT_MENU_ITEM_IMAGE, from);
  ASSERT_EQ(images.size(), 3u);
  // The library gets both places in each call and the unused one is blank: an empty name next to
  // an icon, or a 0 icon next to a name.
  EXPECT_STREQ(images[0].texts[3], "");
  EXPECT_NE(images[0].args[5], 0);
  EXPECT_STREQ(images[1].texts[3], "open.bmp");
  EXPECT_EQ(images[1].args[5], 0);

  // Realised later, an item hands over the name it keeps.
  objSend(item, CBAR_MSG_IMAGE, word("open.bmp"), 1);
  objSend(item, CBAR_MSG_REMOVE, 0, 0);
  from = count_();
  // Realising takes the id and the kind of the container. The item lost its handle with the
  // removal, but the image name stayed in the object and is handed over again without being set
  // anew.
  objSend(item, CBAR_MSG_REALISE, objGetId(bar), CBAR_KIND_MENU_BAR);
  images = calls(CBAR_SLOT_MENU_ITEM_IMAGE, from);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_STREQ(images[0].texts[3], "open.bmp");
  objSend(item, MSG_DESTROY, 0, 0);
}

// Texts reach the library as ANSI copies when the object's OEM flag is on
// and as stored when it is off; the stored text stays OEM.
TEST_F(Frames, ItemTextsGoAsAnsiCopies) {
  OBJECT_T* frame = shownFrame();
  OBJECT_T* bar = make(CBAR_CLASS_MENU_BAR, frame);
  for (int32_t oem : {1, 0}) {
    OBJECT_T* item = make(CBAR_CLASS_MENU_ITEM, bar);
    // The flag is set before the texts, because the copy for the library is made when a text is
    // passed on.
    objSend(item, M_OEM_SET, oem, 0);
    int32_t from = count_();
    objSend(item, CBAR_MSG_SET_TEXT, word("Gr\x81n"), 0);
    objSend(item, CBAR_MSG_SECOND_TEXT, word("Gr\x81n"), 0);
    objSend(item, CBAR_MSG_THIRD_TEXT, word("Gr\x81n"), 0);
    // The letter is 0x81 in the OEM character set and 0xfc in the ANSI one. With the flag off the
    // bytes go out untouched, so 0x81 is expected then.
    const char* want = oem ? "Gr\xfcn" : "Gr\x81n";
    for (int32_t slot : {CBAR_SLOT_MENU_ITEM_TEXT, CBAR_SLOT_MENU_ITEM_TEXT2, CBAR_SLOT_MENU_ITEM_TEXT3}) {
      ASSERT_EQ(calls(slot, from).size(), 1u) << slot;
      EXPECT_STREQ(calls(slot, from)[0].texts[3], want) << slot << " oem " << oem;
    }
    EXPECT_STREQ(cbarMenuItemOf(item)->text, "Gr\x81n");
    // 1556 without a text drops the second text and tells the library nothing.
    from = count_();
    objSend(item, CBAR_MSG_SECOND_TEXT, 0, 0);
    EXPECT_EQ(cbarMenuItemOf(item)->text2, nullptr);
    EXPECT_TRUE(calls(-1, from).empty());
  }
  // The bar's caption as well.
  objSend(bar, M_OEM_SET, 1, 0);
  int32_t from = count_();
  objSend(bar, CBAR_MSG_SET_TEXT, word("Gr\x81n"), 0);
  ASSERT_EQ(calls(CBAR_SLOT_BAR_CAPTION, from).size(), 1u);
  // The caption is argument 1 here, since only the bar's handle comes before it, while the item
  // texts above are argument 3.
  EXPECT_STREQ(calls(CBAR_SLOT_BAR_CAPTION, from)[0].texts[1], "Gr\xfcn");
}
}  // namespace
