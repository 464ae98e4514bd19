// Creating the windows of objects: parent choice, the creation modes,
// top-level and command-bar windows, modal windows and their local loop.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gdi/wingdi.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/wincreate.h"
#include "runtime/gui/winfont.h"
#include "runtime/gui/winpump.h"

namespace {
// One message as recordingProc received it. world().heard keeps them in order of arrival.
struct WIN_MSG_T {
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
// What the objects of the creating class answer, and what the windows of
// the recording window class heard.
struct CREATE_WORLD_T {
  std::map<int32_t, HWND> childWindow;   // 580 by object id
  std::map<int32_t, HWND> ownWindow;     // 652 by object id
  int32_t mainId = 0;                    // 879
  std::vector<SENT_T> sent;
  std::vector<WIN_MSG_T> heard;
  LPVOID createParams = nullptr;
  // A copy, because the creation parameter need not outlive WM_CREATE.
  CLIENTCREATESTRUCT client{};
  OBJECT_T* creatingAtCreate = nullptr;
  // One of the END_ values. With -1 recordingProc posts nothing, and the window takes no part in
  // ending a loop.
  int32_t loopCase = -1;                 // what the modal window does once it runs
  // Starts as true so that a test expecting a disabled owner fails if LOOP_ACT was never handled.
  bool ownerEnabledInLoop = true;
  bool loopWentOn = false;
  OBJECT_T* modal = nullptr;
};
CREATE_WORLD_T& world() {
  static CREATE_WORLD_T w;
  return w;
}

// The record size is asked for without needing an object, so it is answered before the null check
// and not recorded. Other messages that carry an object are recorded first and then answered from
// world().
int32_t createHandler(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) {
  if (m == TEST_MSG_RECORD_SIZE) return TEST_RECORD_SIZE;
  if (!o) return 0;
  world().sent.push_back({o->id, m, a1, a2});
  switch (m) {
    // The map's operator[] adds a zero entry for an unknown id, so an object that the test has not
    // set up answers "no window".
    case MSG_CHILD_WINDOW: return int32_t(world().childWindow[o->id]);
    case MSG_WINDOW_OF: return int32_t(world().ownWindow[o->id]);
    case MSG_MAIN_WINDOW_ID: return world().mainId;
  }
  return 0;
}

// The two numbers are consecutive, since the modal test removes both with a single PeekMessage
// range.
enum : UINT { LOOP_ACT = WM_USER + 1, LOOP_WENT_ON = WM_USER + 2 };
// These are values for loopCase and start at 0, which keeps them apart from -1 for "do nothing".
enum : int32_t { END_QUIT, END_ERROR, END_MODAL_EXIT, END_KEY_TARGET };

// Drives the modal loop from inside. WM_CREATE posts LOOP_ACT, which the loop later dispatches;
// LOOP_ACT sets up one end condition and posts LOOP_WENT_ON. A loop that ends in time leaves that
// message in the queue. A loop that misses its condition dispatches it, which sets loopWentOn and
// quits, so the test fails instead of hanging.
LRESULT recordingProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  CREATE_WORLD_T& cw = world();
  cw.heard.push_back({w, m, wp, lp});
  if (m == WM_CREATE) {
    // The cast through uint32_t widens the 32-bit address with zeros; without it a value with the
    // top bit set would be sign-extended.
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(uintptr_t(uint32_t(lp)));
    cw.createParams = cs->lpCreateParams;
    // For the MDI client the creation parameter is a CLIENTCREATESTRUCT and not an object, and the
    // identifier tells the two apart.
    if (GetDlgCtrlID(w) == WIN_MDI_CLIENT_ID && cs->lpCreateParams)
      cw.client = *static_cast<CLIENTCREATESTRUCT*>(cs->lpCreateParams);
    cw.creatingAtCreate = guiGetCreatingObject();
    // Posted, not sent: it waits in the queue until the window is finished and a loop runs.
    if (cw.loopCase >= 0) PostMessageA(w, LOOP_ACT, 0, 0);
  } else if (m == LOOP_ACT) {
    HWND owner = GetWindow(w, GW_OWNER);
    cw.ownerEnabledInLoop = owner && IsWindowEnabled(owner);
    switch (cw.loopCase) {
      // Returns without posting LOOP_WENT_ON. WM_QUIT is delivered only after the posted messages,
      // so that message would come out first and report a loop that had not gone wrong.
      case END_QUIT: PostQuitMessage(0); return 0;
      case END_ERROR: error(4402); break;
      // Two and not one, so that the test can see the loop count it down to 1 instead of clearing
      // it.
      case END_MODAL_EXIT: objUi.breakOut = 2; break;
      case END_KEY_TARGET: objSetKeyTarget(77); break;
    }
    PostMessageA(w, LOOP_WENT_ON, 0, 0);
  } else if (m == WM_NCDESTROY) {
    winFreeBinding(w);   // as every runtime window class does
  } else if (m == LOOP_WENT_ON) {
    // The loop should have ended before this: end it all the same.
    cw.loopWentOn = true;
    PostQuitMessage(0);
  }
  return DefWindowProcA(w, m, wp, lp);
}

// The command-bar library's slots as the creation calls them.
struct CBAR_SEEN_T {
  int32_t frames = 0;
  uint32_t frame = 0, panel = 0;
  DWORD style = 0;
  HWND parent = 0;
  int32_t extra = 0;
  OBJECT_T* object = nullptr;
  int32_t slot = 0;
};
CBAR_SEEN_T& cbarSeen() {
  static CBAR_SEEN_T s;
  return s;
}
// The first frame is 0xF01 and the next would be 0xF02, so a frame made twice shows both in the
// number and in the count.
uint32_t newFrame() { return 0xF00 + uint32_t(++cbarSeen().frames); }
HWND makeWindow(DWORD style, int x, int y, int w, int h, HWND parent, OBJECT_T* o) {
  return CreateWindowExA(0, "VxRecord", "", style, x, y, w, h, parent, 0, winClassInstance(), o);
}
// The slots are untyped pointers, so the compiler cannot check this parameter list against the
// call; it has to be kept in step by hand.
HWND frameWindow(uint32_t frame, DWORD, DWORD style, int x, int y, int w, int h, HWND parent, int32_t, OBJECT_T* o,
                 int32_t extra) {
  CBAR_SEEN_T& s = cbarSeen();
  s.frame = frame;
  s.style = style;
  s.parent = parent;
  s.extra = extra;
  s.object = o;
  return makeWindow(style, x, y, w, h, parent, o);
}
// One instance for each slot: every instance has its own address and records its own number, which
// shows the slot that the creation picked.
template <int SLOT>
HWND panelWindow(uint32_t panel, DWORD, DWORD style, int x, int y, int w, int h, HWND parent, OBJECT_T* o) {
  cbarSeen().panel = panel;
  cbarSeen().slot = SLOT;
  cbarSeen().object = o;
  return makeWindow(style, x, y, w, h, parent, o);
}
// What the latest call of mdiCreate was given, and the creation object at that moment.
struct MDI_SEEN_T {
  DWORD style = 0;
  HWND parent = 0;
  std::string title;
  OBJECT_T* creating = nullptr;
};
MDI_SEEN_T& mdiSeen() {
  static MDI_SEEN_T s;
  return s;
}
// The window is created with a null parameter, as an MDI child's creation record does not carry
// the object. The creation has to make the object known through guiGetCreatingObject while this
// call runs, and that is recorded before the window exists.
HWND mdiCreate(LPCSTR cls, LPCSTR title, DWORD style, int x, int y, int w, int h, HWND parent, HINSTANCE module,
               LPARAM) {
  mdiSeen().style = style;
  mdiSeen().parent = parent;
  mdiSeen().title = title ? title : "";
  mdiSeen().creating = guiGetCreatingObject();
  return CreateWindowExA(WS_EX_MDICHILD, cls, title, style | WS_CHILD, x, y, w, h, parent, 0, module, nullptr);
}

// Fixture for the creation calls. It registers the window class VxRecord, whose procedure writes
// to world(), and an object class answered by createHandler, so a test can follow one creation
// from both the object's and the window's side.
class Creation : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    world() = CREATE_WORLD_T{};
    cbarSeen() = CBAR_SEEN_T{};
    mdiSeen() = MDI_SEEN_T{};
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.hInstance = winClassInstance();
    wc.cbWndExtra = WIN_WINDOW_EXTRA;
    wc.lpszClassName = "VxRecord";
    ASSERT_NE(RegisterClassA(&wc), 0);
    created_ = clsAddClass(createHandler, 2, 0, 0, 0, -1);
    // With all slots null the command-bar library counts as absent until a test fills the slots it
    // needs.
    std::memset(&cbar_, 0, sizeof cbar_);
    winSetCommandBarFuncs(&cbar_);
  }
  void TearDown() override {
    // cbar_ is a member of the fixture, so the runtime must let go of it before the fixture is
    // destroyed. The settings below are global as well and would carry over into the next test.
    winSetCommandBarFuncs(nullptr);
    winSetMdiCreator(nullptr);
    while (winOwnerDepth() > 0) winEnableOwner();
    objUi.focus = nullptr;
    objUi.breakOut = 0;
    objSetKeyTarget(0);
    errClear();
    fontFreeTables();
    WindowLayer::TearDown();
    // The titles are freed last, because the window parts hold these pointers while the base layer
    // is taken down.
    for (char* t : owned_) free(t);
  }
  // An object of the creating class with a window part to create from.
  OBJECT_T* thing(OBJECT_T* parent = nullptr, DWORD style = WS_CHILD | WS_VISIBLE, const char* title = "T") {
    // An object without a given parent hangs directly below the desktop object.
    OBJECT_T* o = objCreate(parent ? parent : objFromId(OBJ_ID_DESKTOP), TEST_RECORD_SIZE, created_, "", 1, 0, 0);
    WINDOW_PART_T* p = guiWindowPart(o);
    p->style = style;
    p->x = 5;
    p->y = 6;
    p->width = 70;
    p->height = 20;
    // The title is a heap copy, and owned_ keeps the pointer for TearDown to free.
    p->title = strdup(title);
    owned_.push_back(p->title);
    return o;
  }
  // The window is created without an object. Tests use it as a parent, an owner or the answer of
  // an object.
  HWND topWindow(DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE) {
    HWND w = CreateWindowExA(0, "VxRecord", "top", style, 50, 50, 300, 200, 0, 0, winClassInstance(), nullptr);
    windows_.push_back(w);
    return w;
  }
  int32_t heard(HWND w, UINT m) const {
    int32_t n = 0;
    // The comparison gives 0 or 1, so the sum is the number of matches.
    for (const WIN_MSG_T& h : world().heard) n += h.window == w && h.message == m;
    return n;
  }
  int32_t heardAny(UINT m) const {
    int32_t n = 0;
    for (const WIN_MSG_T& h : world().heard) n += h.message == m;
    return n;
  }
  static std::string text(HWND w) {
    char b[64] = {};
    GetWindowTextA(w, b, sizeof b);
    return b;
  }
  static DWORD styleOf(HWND w) { return DWORD(GetWindowLongA(w, GWL_STYLE)); }
  int32_t created_ = 0;
  CBAR_FUNCS_T cbar_;
  std::vector<char*> owned_;
};

// The parent: the parent object's window for children (580), else the
// desktop's main window object's window (879, 652), else none.
TEST_F(Creation, TheParentIsTheParentsChildWindowOrTheMainWindow) {
  HWND top = topWindow(), main = topWindow();
  OBJECT_T* parent = thing();
  OBJECT_T* mainObject = thing();
  OBJECT_T* child = thing(parent);
  // Only mainObject answers with a window of its own. The second case below therefore passes only
  // if the id from message 879 leads to that object and its 652 answer is used.
  world().ownWindow[mainObject->id] = main;
  struct CASE_T {
    HWND childWindow;
    int32_t mainId;
    HWND expected;
  } cases[] = {
      {top, mainObject->id, top},
      {0, mainObject->id, main},
      {0, 0, 0},
  };
  for (const CASE_T& c : cases) {
    world().childWindow[parent->id] = c.childWindow;
    world().mainId = c.mainId;
    EXPECT_EQ(winChooseParent(child), c.expected);
  }
  // The parent object still answers with the old handle after the window is destroyed. With no
  // main window to fall back on, the result is 0 only if the handle itself is checked.
  world().childWindow[parent->id] = top;
  DestroyWindow(top);
  world().mainId = 0;
  EXPECT_EQ(winChooseParent(child), 0u) << "a dead window is no parent";
}

// A control's identifier is its object id; title and font are set; a
// visible control in a minimised parent is shown without activation.
TEST_F(Creation, AControlIsMadeInItsParentAndShownWithoutActivation) {
  HWND top = topWindow();
  ShowWindow(top, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(top));
  HWND active = GetActiveWindow();
  OBJECT_T* parent = thing(nullptr, WS_OVERLAPPEDWINDOW);
  world().childWindow[parent->id] = top;
  OBJECT_T* o = thing(parent, WS_CHILD | WS_VISIBLE, "Name");
  LOGFONTA lf{};
  lf.lfHeight = -11;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  // The part stores the font as the number from the font table, not as the handle.
  HFONT f = fontCreate(0, &lf);
  guiWindowPart(o)->font = fontTableAddFont(f);
  // Set to something other than 0 to show that the creation of a control clears it.
  guiWindowPart(o)->creationArgument = 9;
  // Forgets the messages from making and minimising the parent, so that the WM_ACTIVATE count
  // covers the control alone.
  world().heard.clear();
  // No parent is passed, so the window has to be found through the parent object, which answers
  // with top.
  EXPECT_EQ(winCreateControl(o, "VxRecord", 1, 0), 1);
  HWND w = guiWindowPart(o)->window;
  ASSERT_NE(w, 0u);
  windows_.push_back(w);
  EXPECT_EQ(GetParent(w), top);
  EXPECT_EQ(GetDlgCtrlID(w), o->id);
  EXPECT_EQ(world().createParams, o) << "the object is the creation parameter";
  EXPECT_EQ(guiWindowPart(o)->creationArgument, 0);
  EXPECT_EQ(text(w), "Name");
  EXPECT_EQ(heard(w, WM_SETFONT), 1);
  EXPECT_TRUE(styleOf(w) & WS_VISIBLE);
  EXPECT_TRUE(guiWindowPart(o)->style & WS_VISIBLE);
  EXPECT_EQ(heardAny(WM_ACTIVATE), 0);
  EXPECT_EQ(GetActiveWindow(), active);
}

// Mode 2 repaints; mode 1 again raises without a second window; a failed
// creation keeps the object without a window (and visible) for the next try.
TEST_F(Creation, ModesAndAFailedCreation) {
  HWND top = topWindow();
  OBJECT_T* o = thing();
  // The result does not tell whether a window was made: here it is 1 without one, and for the
  // hidden object below it is 0 although its window exists. Callers have to look at the part's
  // window field.
  EXPECT_EQ(winCreateControl(o, "NoSuchClass", 1, top), 1);
  EXPECT_EQ(guiWindowPart(o)->window, 0u);
  EXPECT_TRUE(guiWindowPart(o)->style & WS_VISIBLE);
  EXPECT_EQ(winCreateControl(o, "VxRecord", 2, top), 1) << "mode 2 without a window makes none";
  EXPECT_EQ(guiWindowPart(o)->window, 0u);
  // The object was left as it was by the failed attempt, so the same call with a known class now
  // succeeds.
  EXPECT_EQ(winCreateControl(o, "VxRecord", 1, top), 1);
  HWND w = guiWindowPart(o)->window;
  ASSERT_NE(w, 0u);
  EXPECT_EQ(GetDlgCtrlID(w), o->id);
  // Paints what the creation left invalid, so that the single WM_PAINT counted below belongs to
  // mode 2.
  UpdateWindow(w);
  world().heard.clear();
  winCreateControl(o, "VxRecord", 2, top);
  EXPECT_EQ(heard(w, WM_PAINT), 1);
  RECT r;
  // Nothing is left to paint: mode 2 repaints within the call and does not wait for the message
  // loop.
  EXPECT_FALSE(GetUpdateRect(w, &r, FALSE));
  winCreateControl(o, "VxRecord", 1, top);
  winCreateControl(o, "VxRecord", 7, top);
  EXPECT_EQ(guiWindowPart(o)->window, w);
  // An invisible object's window stays hidden.
  OBJECT_T* hidden = thing(nullptr, WS_CHILD);
  EXPECT_EQ(winCreateControl(hidden, "VxRecord", 1, top), 0);
  EXPECT_FALSE(IsWindowVisible(guiWindowPart(hidden)->window));
  EXPECT_EQ(GetDlgCtrlID(guiWindowPart(hidden)->window), hidden->id);
}

// Top-level windows: kind 2 has no parent; frame kind 2 adds the modal
// frame; kind bit 0 drops WS_POPUP from a captioned style; icons by
// WM_SETICON 0 and 1.
TEST_F(Creation, TopWindowsTakeTheirKindsStyles) {
  HWND top = topWindow();
  OBJECT_T* o = thing(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE, "Dialog");
  // These settings lie outside the window part and must be filled in before the window is made.
  GUI_WINDOW_FIELDS_T* fields = guiWindowFields(o);
  ASSERT_NE(fields, nullptr);
  fields->frameKind = WIN_FRAME_KIND_MODAL;
  // Plain marker numbers and not real icons; the test only looks for them in the lParam of
  // WM_SETICON.
  fields->smallIcon = 0x11;
  fields->bigIcon = 0x22;
  // top is passed on purpose: kind 2 has to ignore it, so the window ends up with neither parent
  // nor owner.
  EXPECT_EQ(winCreateTopWindow(o, "VxRecord", 1, WIN_KIND_NO_PARENT | WIN_KIND_NO_POPUP, top), 1);
  HWND w = guiWindowPart(o)->window;
  ASSERT_NE(w, 0u);
  windows_.push_back(w);
  EXPECT_EQ(GetParent(w), 0u);
  EXPECT_EQ(GetWindow(w, GW_OWNER), 0u);
  EXPECT_FALSE(styleOf(w) & WS_POPUP);
  EXPECT_TRUE(DWORD(GetWindowLongA(w, GWL_EXSTYLE)) & WS_EX_DLGMODALFRAME);
  EXPECT_EQ(text(w), "Dialog");
  std::vector<std::pair<WPARAM, LPARAM>> icons;
  for (const WIN_MSG_T& h : world().heard)
    if (h.window == w && h.message == WM_SETICON) icons.push_back({h.wParam, h.lParam});
  // The order counts too: the small icon is sent before the big one.
  EXPECT_EQ(icons, (std::vector<std::pair<WPARAM, LPARAM>>{{0, 0x11}, {1, 0x22}}));
  // Without frame kind 2 or without a caption nothing changes.
  OBJECT_T* plain = thing(nullptr, WS_POPUP | WS_BORDER);
  winCreateTopWindow(plain, "VxRecord", 1, WIN_KIND_NO_POPUP, top);
  HWND pw = guiWindowPart(plain)->window;
  EXPECT_TRUE(styleOf(pw) & WS_POPUP);
  EXPECT_FALSE(DWORD(GetWindowLongA(pw, GWL_EXSTYLE)) & WS_EX_DLGMODALFRAME);
  // Without kind 2 the window passed in becomes the owner of the popup.
  EXPECT_EQ(GetWindow(pw, GW_OWNER), top);
}

// Kind 4 makes the MDI client (identifier 3244, first child 512) with the
// object as the creation object meanwhile; MDI children go through the
// window system's MDI creation, maximised afterwards.
TEST_F(Creation, MdiClientAndChildren) {
  HWND frame = topWindow();
  OBJECT_T* client = thing(nullptr, WS_CHILD | WS_VISIBLE);
  EXPECT_EQ(winCreateTopWindow(client, "VxRecord", 1, WIN_KIND_MDI_CLIENT, frame), 1);
  HWND cw = guiWindowPart(client)->window;
  ASSERT_NE(cw, 0u);
  EXPECT_EQ(GetDlgCtrlID(cw), WIN_MDI_CLIENT_ID);
  EXPECT_EQ(world().client.idFirstChild, UINT(WIN_MDI_FIRST_CHILD));
  EXPECT_EQ(world().client.hWindowMenu, 0u);
  // Read during WM_CREATE. Together with the next check it shows that the creation object is set
  // for just the time of the call; a leftover would be taken for the object of a later window.
  EXPECT_EQ(world().creatingAtCreate, client);
  EXPECT_EQ(guiGetCreatingObject(), nullptr);
  EXPECT_EQ(guiWindowPart(client)->creationFlags & WIN_CREATED_MDI, WIN_CREATED_MDI);
  OBJECT_T* child = thing(nullptr, WS_CHILD | WS_VISIBLE | WS_MAXIMIZE | WS_CAPTION, "Doc");
  // The extended style in the part, and not the kind argument, sends this creation to the MDI
  // creator.
  guiWindowPart(child)->exStyle = WS_EX_MDICHILD;
  EXPECT_EQ(winCreateTopWindow(child, "VxRecord", 1, 0, cw), 1);
  // The call returns 1 here as well, with no window made. The same object is then used again once
  // a creator is set.
  EXPECT_EQ(guiWindowPart(child)->window, 0u) << "no MDI creation in the window system yet: nothing made";
  winSetMdiCreator(mdiCreate);
  EXPECT_EQ(winCreateTopWindow(child, "VxRecord", 1, 0, cw), 1);
  HWND mw = guiWindowPart(child)->window;
  ASSERT_NE(mw, 0u);
  // The maximised style is held back while the window is made and applied afterwards, which
  // IsZoomed confirms below.
  EXPECT_EQ(mdiSeen().style & WS_MAXIMIZE, 0u);
  EXPECT_EQ(mdiSeen().parent, cw);
  EXPECT_EQ(mdiSeen().creating, child);
  EXPECT_TRUE(IsZoomed(mw));
  EXPECT_EQ(text(mw), "Doc");
  EXPECT_EQ(guiWindowPart(child)->creationFlags & WIN_CREATED_MDI, WIN_CREATED_MDI);
}

// With the window system's own MDI client, the client and its children are
// bound to their objects (their creation records are the system's, not the
// objects), the client keeps its record, and the children follow its rules.
TEST_F(Creation, TheRuntimesMdiClassesBindTheObjectsUnderCreation) {
  HWND frame = topWindow();
  OBJECT_T* client = thing(nullptr, WS_CHILD | WS_VISIBLE);
  ASSERT_EQ(winCreateTopWindow(client, "MXMDIClient", 1, WIN_KIND_MDI_CLIENT, frame), 1);
  HWND cw = guiWindowPart(client)->window;
  ASSERT_NE(cw, 0u);
  // The binding cannot come from the creation parameter, which is the client's own structure; it
  // has to come from the creation object.
  EXPECT_EQ(winObjectFromWindow(cw), client);
  winSetMdiCreator(CreateMDIWindowA);
  OBJECT_T* one = thing(nullptr, WS_CHILD | WS_VISIBLE | WS_CAPTION, "One");
  OBJECT_T* two = thing(nullptr, WS_CHILD | WS_VISIBLE | WS_CAPTION, "Two");
  for (OBJECT_T* o : {one, two}) {
    guiWindowPart(o)->exStyle = WS_EX_MDICHILD;
    ASSERT_EQ(winCreateTopWindow(o, "MXMDIChildClass", 1, 0, cw), 1);
    HWND w = guiWindowPart(o)->window;
    ASSERT_NE(w, 0u);
    EXPECT_EQ(winObjectFromWindow(w), o);
    // The client numbers its children upwards from the first identifier: one gets 512 and two gets
    // 513. This works only if the CLIENTCREATESTRUCT has reached the client.
    EXPECT_EQ(GetDlgCtrlID(w), WIN_MDI_FIRST_CHILD + (o == two ? 1 : 0)) << "the client's first identifier";
  }
  EXPECT_EQ(guiGetCreatingObject(), nullptr);
  HWND w1 = guiWindowPart(one)->window;
  // The child made last is the active one.
  EXPECT_EQ(HWND(SendMessageA(cw, WM_MDIGETACTIVE, 0, 0)), guiWindowPart(two)->window);
  SendMessageA(w1, WM_CHILDACTIVATE, 0, 0);
  EXPECT_EQ(HWND(SendMessageA(cw, WM_MDIGETACTIVE, 0, 0)), w1) << "the child's default is the MDI child's";
}

// Frames and panels of the command-bar library: nothing without its
// slots; with them the frame is made once and kept.
TEST_F(Creation, CommandBarWindowsGoThroughTheLibrarysSlots) {
  HWND top = topWindow();
  OBJECT_T* o = thing(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE, "Frame");
  // With empty slots the call still returns 1 and leaves the object without a window.
  EXPECT_EQ(winCreateFrameBarWindow(o, "MXFrameClass", 1, 0, top, 5), 1);
  EXPECT_EQ(guiWindowPart(o)->window, 0u);
  cbar_.slot[CBAR_SLOT_NEW_FRAME] = reinterpret_cast<void*>(&newFrame);
  cbar_.slot[CBAR_SLOT_FRAME_WINDOW] = reinterpret_cast<void*>(&frameWindow);
  EXPECT_EQ(winCreateFrameBarWindow(o, "MXFrameClass", 1, 0, top, 5), 1);
  HWND w = guiWindowPart(o)->window;
  ASSERT_NE(w, 0u);
  EXPECT_EQ(cbarSeen().frames, 1);
  // The frame's number is kept in the object's fields and handed to the window slot as its first
  // argument.
  EXPECT_EQ(uint32_t(guiWindowFields(o)->commandBarId), 0xF01u);
  EXPECT_EQ(cbarSeen().frame, 0xF01u);
  EXPECT_EQ(cbarSeen().extra, 5);
  EXPECT_EQ(cbarSeen().object, o);
  EXPECT_EQ(cbarSeen().parent, top);
  EXPECT_EQ(text(w), "Frame");
  EXPECT_TRUE(IsWindowVisible(w));

  // Slot 0 stands for a class name that neither panel slot serves.
  struct CASE_T {
    const char* className;
    int32_t slot;
  } cases[] = {{"MXCJTaskPanelClass", CBAR_SLOT_TASK_PANEL}, {"MXCJPropertiesPanelClass", CBAR_SLOT_PROPERTIES_PANEL},
               {"OtherClass", 0}};
  cbar_.slot[CBAR_SLOT_TASK_PANEL] = reinterpret_cast<void*>(&panelWindow<CBAR_SLOT_TASK_PANEL>);
  cbar_.slot[CBAR_SLOT_PROPERTIES_PANEL] = reinterpret_cast<void*>(&panelWindow<CBAR_SLOT_PROPERTIES_PANEL>);
  for (const CASE_T& c : cases) {
    OBJECT_T* p = thing(nullptr, WS_CHILD | WS_VISIBLE, "Panel");
    // Cleared in each round, so that the slot of the previous class cannot satisfy the check when
    // nothing is called.
    cbarSeen().slot = 0;
    // Without a panel handle in commandBarId no window is made, even though the slots are filled.
    // The visible style has to survive for the second attempt.
    EXPECT_EQ(winCreatePanelControl(p, c.className, 1, top), 1) << "no panel handle";
    EXPECT_EQ(guiWindowPart(p)->window, 0u);
    EXPECT_TRUE(guiWindowPart(p)->style & WS_VISIBLE);
    // An arbitrary number: the creation only passes it on to the slot.
    guiWindowFields(p)->commandBarId = 0xAB;
    EXPECT_EQ(winCreatePanelControl(p, c.className, 1, top), 1);
    EXPECT_EQ(cbarSeen().slot, c.slot) << c.className;
    EXPECT_EQ(guiWindowPart(p)->window != 0, c.slot != 0) << c.className;
    if (c.slot) {
      EXPECT_EQ(cbarSeen().panel, 0xABu);
      EXPECT_EQ(text(guiWindowPart(p)->window), "Panel");
    }
  }
}

// A modal window disables its owner (the focus tree's top-level window)
// and runs its loop until WM_QUIT, a pending error, a pending modal exit
// (counted down by one) or a key target.
TEST_F(Creation, AModalWindowsLoopEndsOnEachOfItsFourConditions) {
  for (int32_t end : {END_QUIT, END_ERROR, END_MODAL_EXIT, END_KEY_TARGET}) {
    HWND owner = topWindow();
    OBJECT_T* focus = thing();
    // The owner is found by way of the focus object, whose answer to message 580 is this window.
    world().childWindow[focus->id] = owner;
    objUi.focus = focus;
    OBJECT_T* dialog = thing(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE, "Modal");
    // The flag changes which start message the object gets. It is tested along with the key target
    // and has nothing to do with how that loop ends.
    if (end == END_KEY_TARGET) dialog->flags |= OBJF_MODAL_STOPPING;
    world().loopCase = end;
    world().loopWentOn = false;
    world().sent.clear();
    // The call returns only after the loop has ended, so what follows sees the state the loop left
    // behind.
    EXPECT_EQ(winCreateModalWindow(dialog, "VxRecord", 42, 0), 1) << end;
    HWND w = guiWindowPart(dialog)->window;
    ASSERT_NE(w, 0u);
    windows_.push_back(w);
    EXPECT_FALSE(world().loopWentOn) << end;
    // Sampled by LOOP_ACT inside the loop, so it shows that the owner was disabled before the loop
    // began.
    EXPECT_FALSE(world().ownerEnabledInLoop) << end;
    EXPECT_EQ(GetWindow(w, GW_OWNER), owner);
    EXPECT_EQ(text(w), "Modal");
    EXPECT_EQ(guiWindowPart(dialog)->creationArgument, 42);
    EXPECT_FALSE(styleOf(w) & WS_VISIBLE) << "shown by its object, not here " << end;
    int32_t start = end == END_KEY_TARGET ? MSG_MODAL_START_STOPPING : MSG_MODAL_START;
    bool told = false;
    for (const SENT_T& s : world().sent) told |= s.id == dialog->id && s.message == start;
    EXPECT_TRUE(told) << end;
    switch (end) {
      case END_ERROR: EXPECT_TRUE(errState.pending); break;
      case END_MODAL_EXIT: EXPECT_EQ(objUi.breakOut, 1) << "counted down by one"; break;
      case END_KEY_TARGET: EXPECT_EQ(objGetKeyTarget(), 77); break;
    }
    // A condition left standing would end the next loop at once and leave its own case untested.
    errClear();
    objUi.breakOut = 0;
    objSetKeyTarget(0);
    // The end of the loop does not enable the owner. It stays disabled and on the stack until
    // winEnableOwner takes it off, so each modal window that ran needs one such call.
    EXPECT_FALSE(IsWindowEnabled(owner));
    EXPECT_EQ(winOwnerDepth(), 1);
    winEnableOwner();
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(winOwnerDepth(), 0);
    // Asked again with its window: repainted, no second loop.
    world().loopCase = -1;
    // The result is 0 for a window that already exists, and the owner is not disabled a second
    // time.
    EXPECT_EQ(winCreateModalWindow(dialog, "VxRecord", 42, 0), 0);
    EXPECT_EQ(winOwnerDepth(), 0);
    // What the ended loop left waiting goes before the next case.
    MSG left;
    // Except after END_QUIT a LOOP_WENT_ON is still waiting. The next case's loop would dispatch
    // it, set loopWentOn and quit for the wrong reason. A leftover WM_QUIT would also end that
    // loop early.
    while (PeekMessageA(&left, 0, LOOP_ACT, LOOP_WENT_ON, PM_REMOVE) ||
           PeekMessageA(&left, 0, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
  }
}

// The owner is the top-level window above the focus object's window, or
// that window's owner.
TEST_F(Creation, TheModalOwnerIsTheTopLevelWindowsOwner) {
  // The chain is inner, a child of owned, which is a popup owned by root. From the focus window
  // the search goes up to owned and then to its owner, so root is disabled while owned stays
  // enabled.
  HWND root = topWindow();
  HWND owned = CreateWindowExA(0, "VxRecord", "", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, root, 0, winClassInstance(),
                               nullptr);
  windows_.push_back(owned);
  HWND inner = CreateWindowExA(0, "VxRecord", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, owned, 0,
                               winClassInstance(), nullptr);
  OBJECT_T* focus = thing();
  world().childWindow[focus->id] = inner;
  objUi.focus = focus;
  OBJECT_T* dialog = thing(nullptr, WS_POPUP | WS_CAPTION);
  world().loopCase = END_QUIT;
  winCreateModalWindow(dialog, "VxRecord", 0, 0);
  windows_.push_back(guiWindowPart(dialog)->window);
  EXPECT_EQ(GetWindow(guiWindowPart(dialog)->window, GW_OWNER), root);
  EXPECT_FALSE(IsWindowEnabled(root));
  EXPECT_TRUE(IsWindowEnabled(owned));
}

// A modal window whose creation fails runs no loop and disables nothing.
TEST_F(Creation, AModalWindowThatCannotBeMadeRunsNoLoop) {
  HWND owner = topWindow();
  OBJECT_T* focus = thing();
  world().childWindow[focus->id] = owner;
  objUi.focus = focus;
  OBJECT_T* dialog = thing(nullptr, WS_POPUP | WS_CAPTION | WS_VISIBLE);
  // If a loop ran on a window of the recording class, the key target would become 77. The check
  // for 0 below relies on this.
  world().loopCase = END_KEY_TARGET;
  world().sent.clear();
  EXPECT_EQ(winCreateModalWindow(dialog, "NoSuchClass", 0, 0), 0);
  EXPECT_EQ(guiWindowPart(dialog)->window, 0u);
  EXPECT_EQ(objGetKeyTarget(), 0) << "no loop ran";
  for (const SENT_T& m : world().sent) {
    EXPECT_NE(m.message, MSG_MODAL_START);
    EXPECT_NE(m.message, MSG_MODAL_START_STOPPING);
  }
  // The owner must not be left disabled, as there is no modal window whose closing would enable it
  // again.
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(winOwnerDepth(), 0);
  EXPECT_TRUE(guiWindowPart(dialog)->style & WS_VISIBLE) << "the visible setting stays";
}

// With 256 owners disabled a further modal window is refused: destroyed
// again, error 10, no loop, nothing written past the stack.
TEST_F(Creation, TheOwnerStackHoldsTwoHundredAndFiftySix) {
  HWND owner = topWindow();
  OBJECT_T* focus = thing();
  world().childWindow[focus->id] = owner;
  objUi.focus = focus;
  // An owner of 0 takes a place on the stack without disabling a window, so the stack can be
  // filled without 256 windows.
  for (int i = 0; i < WIN_OWNER_STACK_ROOM; i++) ASSERT_TRUE(winDisableOwner(0));
  EXPECT_FALSE(winDisableOwner(0));
  OBJECT_T* dialog = thing(nullptr, WS_POPUP | WS_CAPTION);
  world().loopCase = END_KEY_TARGET;
  EXPECT_EQ(winCreateModalWindow(dialog, "VxRecord", 0, 0), 0);
  EXPECT_EQ(guiWindowPart(dialog)->window, 0u);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, GUI_ERR_NO_RESOURCES);
  EXPECT_EQ(objGetKeyTarget(), 0) << "no loop ran";
  EXPECT_TRUE(IsWindowEnabled(owner));
  // The refused window leaves the depth as it was: neither pushed nor taken off. TearDown empties
  // the stack.
  EXPECT_EQ(winOwnerDepth(), WIN_OWNER_STACK_ROOM);
}

// A modal MDI child is bound, shown and run; its owner stays enabled.
TEST_F(Creation, AModalMdiChildRunsTheSameLoop) {
  HWND frame = topWindow();
  OBJECT_T* parent = thing();
  world().childWindow[parent->id] = frame;
  OBJECT_T* child = thing(parent, WS_CHILD | WS_VISIBLE | WS_CAPTION, "Child");
  world().loopCase = END_KEY_TARGET;
  // The same object is used for both attempts, so the failed one must leave it fit for another.
  EXPECT_EQ(winCreateModalMdiChild(child, "VxRecord", 3, 0), 0) << "no MDI creation: nothing made";
  winSetMdiCreator(mdiCreate);
  EXPECT_EQ(winCreateModalMdiChild(child, "VxRecord", 3, 0), 1);
  HWND w = guiWindowPart(child)->window;
  ASSERT_NE(w, 0u);
  // mdiCreate passes no object to the window, so this binding was made by the modal creation
  // itself.
  EXPECT_EQ(winObjectFromWindow(w), child);
  // 77 is set only by LOOP_ACT, which proves that the loop ran and dispatched it.
  EXPECT_EQ(objGetKeyTarget(), 77);
  EXPECT_FALSE(world().loopWentOn);
  EXPECT_TRUE(IsWindowEnabled(frame));
  // Unlike a modal top-level window, the child puts nothing on the owner stack, so no
  // winEnableOwner call is due.
  EXPECT_EQ(winOwnerDepth(), 0);
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_EQ(text(w), "Child");
}

TEST_F(Creation, DestroyingResourcesFreesFontBitmapAndPalette) {
  OBJECT_T* o = thing();
  WINDOW_PART_T* p = guiWindowPart(o);
  LOGFONTA lf{};
  lf.lfHeight = -11;
  std::strcpy(lf.lfFaceName, "DejaVu Sans");
  HFONT f = fontCreate(0, &lf);
  p->font = fontTableAddFont(f);
  // The creator's reference is given up here, so the table entry is the last one and the font has
  // to die with it.
  fontRelease(f);
  p->backBitmap = CreateBitmap(2, 2, 1, 32, nullptr);
  PALETTEENTRY entries[1] = {};
  // Laid out like a LOGPALETTE with one entry: the version 0x300, the count and then the entries.
  struct {
    WORD version, count;
    PALETTEENTRY e[1];
  } pal{0x300, 1, {entries[0]}};
  p->palette = CreatePalette(reinterpret_cast<LOGPALETTE*>(&pal));
  // The handles are kept aside because the call clears the fields, and the objects behind them
  // must be shown to be gone too.
  HGDIOBJ bitmap = p->backBitmap, palette = p->palette;
  world().sent.clear();
  winDestroyWindowResources(o);
  ASSERT_FALSE(world().sent.empty());
  // The object hears about it before anything else is sent to it.
  EXPECT_EQ(world().sent[0].message, MSG_DESTROY_WINDOW);
  EXPECT_EQ(p->font, 0);
  EXPECT_EQ(fontTableCount(), 0);
  EXPECT_FALSE(GetObjectA(f, sizeof lf, &lf));
  EXPECT_EQ(p->backBitmap, 0u);
  EXPECT_EQ(p->palette, 0u);
  EXPECT_EQ(GetObjectType(bitmap), 0u);
  EXPECT_EQ(GetObjectType(palette), 0u);
}

TEST_F(Creation, InvalidatingAndTheComboEditField) {
  HWND top = topWindow();
  OBJECT_T* o = thing();
  winInvalidateObject(o, nullptr, 1);   // no window: nothing
  winCreateControl(o, "VxRecord", 1, top);
  HWND w = guiWindowPart(o)->window;
  // Clears the update region from the creation, so that the one found below was caused by
  // winInvalidateObject.
  UpdateWindow(w);
  winInvalidateObject(o, nullptr, 1);
  RECT r;
  EXPECT_TRUE(GetUpdateRect(w, &r, FALSE));
  // For a child window the menu argument is the control identifier, and winComboEditOf finds the
  // edit field by it.
  HWND edit = CreateWindowExA(0, "VxRecord", "", WS_CHILD, 0, 0, 5, 5, w, HMENU(WIN_COMBO_EDIT_ID),
                              winClassInstance(), nullptr);
  EXPECT_EQ(winComboEditOf(w), edit);
  EXPECT_EQ(winComboEditOf(0), 0u);
}
}  // namespace
