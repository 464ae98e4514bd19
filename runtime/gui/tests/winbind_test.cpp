// Windows bound to their objects: the window part and binding record, the
// lookups from a window to its object and the frozen windows.
#include "window_fixture.h"

#include "mxlocale.h"

namespace {
using WindowBinding = WindowLayer;

TEST_F(WindowBinding, TheWindowPartLiesAfterTheCommonFieldsAndTheOemFlagAfterIt) {
  OBJECT_T* o = object();
  EXPECT_EQ(reinterpret_cast<uint8_t*>(guiWindowPart(o)), reinterpret_cast<uint8_t*>(o) + 72);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(guiOemFlag(o)), reinterpret_cast<uint8_t*>(o) + 72 + 204);
  EXPECT_EQ(guiWindowPart(nullptr), nullptr);
  EXPECT_EQ(guiWindowHandleOf(nullptr), HWND(-1));
  EXPECT_EQ(guiWindowHandleOf(o), HWND(0));
  guiWindowPart(o)->layout[13] = 5;
  guiWindowPart(o)->dropFiles = 7;
  guiClearWindowPart(o, WIN_PART_CLEAR_SIZE);
  EXPECT_EQ(guiWindowPart(o)->layout[13], 0);
  EXPECT_EQ(guiWindowPart(o)->dropFiles, 0);
  // A record of the base size has no room for the window fields.
  EXPECT_EQ(guiWindowFields(make(2)), nullptr);
  EXPECT_NE(guiWindowFields(o), nullptr);
}

TEST_F(WindowBinding, WmCreateBindsTheWindowAndWmNcDestroyFreesTheRecord) {
  OBJECT_T* o = object();
  guiWindowPart(o)->backBrush = 99;
  HWND w = window(o, "MXWinClass");
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(guiWindowPart(o)->window, w);
  EXPECT_EQ(guiWindowPart(o)->backBrush, 0u);
  EXPECT_EQ(winGetBindingWord(w, 0), uint32_t(WIN_SIGNATURE));
  WINDOW_BINDING_T* r = winBindingRecord(w);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(winGetBindingWord(w, 4), uint32_t(uintptr_t(r)));
  EXPECT_EQ(r->objectId, o->id);
  EXPECT_EQ(winObjectFromWindow(w), o);
  EXPECT_EQ(winBindingField(w, WIN_BINDING_OBJECT_ID), o->id);
  EXPECT_EQ(GetPropA(w, "DIALOG"), HANDLE(0));
  DestroyWindow(w);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(winObjectFromWindow(w), nullptr);
}

TEST_F(WindowBinding, WindowsThatLeadToNoObject) {
  OBJECT_T* o = object();
  HWND foreignWindow = window(nullptr, "VxForeign");
  HWND unbound = window(nullptr, "MXWinClass");   // a runtime window created without its object
  HWND frozen = window(object(), "MXWinClass");
  HWND dead = window(o, "MXWinClass");
  winSetBindingField(frozen, 4, 0x1234);          // a snapshot: frozen
  DestroyWindow(dead);
  HWND reused = window(nullptr, "VxForeign");     // may take the dead window's slot
  struct {
    const char* what;
    HWND window;
  } cases[] = {
      {"no handle", 0}, {"foreign class", foreignWindow}, {"before WM_CREATE bound it", unbound},
      {"frozen", frozen}, {"dead", dead}, {"no window at all", 0x7777},
  };
  for (const auto& c : cases) {
    errClear();
    EXPECT_EQ(winObjectFromWindow(c.window), nullptr) << c.what;
    EXPECT_FALSE(errState.pending) << c.what;
    EXPECT_EQ(winGetBindingWord(c.window, 0) == uint32_t(WIN_SIGNATURE), c.window == frozen) << c.what;
  }
  EXPECT_NE(reused, dead);
  winSetBindingField(frozen, 4, 0);
}

// What a window's lookup gave while it was being created, before WM_CREATE.
struct CREATION_SEEN_T {
  HWND window;
  OBJECT_T* object;
  uint32_t signature;
};
std::vector<CREATION_SEEN_T> creationSeen;
LRESULT creationHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND)
    creationSeen.push_back({HWND(wParam), winObjectFromWindow(HWND(wParam)), winGetBindingWord(HWND(wParam), 0)});
  return CallNextHookEx(0, code, wParam, lParam);
}

TEST_F(WindowBinding, ARuntimeWindowHasNoObjectBeforeWmCreate) {
  creationSeen.clear();
  HHOOK hook = SetWindowsHookExA(WH_CBT, creationHook, 0, 0);
  ASSERT_NE(hook, HHOOK(0));
  OBJECT_T* o = object();
  HWND w = window(o, "MXWinClass");
  UnhookWindowsHookEx(hook);
  ASSERT_EQ(creationSeen.size(), 1u);
  EXPECT_EQ(creationSeen[0].window, w);
  EXPECT_EQ(creationSeen[0].object, nullptr);
  EXPECT_EQ(creationSeen[0].signature, 0u);
  EXPECT_EQ(winObjectFromWindow(w), o);
}

TEST_F(WindowBinding, AnIdBeyondTheTableRaises69UnlessTheLookupIsSilent) {
  OBJECT_T* o = object();
  HWND w = window(o, "MXWinClass");
  winBindingRecord(w)->objectId = objTable.highest + 10;
  errClear();
  EXPECT_EQ(winObjectFromWindow(w), nullptr);
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, GUI_ERR_BAD_OBJECT_ID);
  errClear();
  int32_t old = guiSetSilentLookup(1);
  EXPECT_EQ(winObjectFromWindow(w), nullptr);
  EXPECT_FALSE(errState.pending);
  guiSetSilentLookup(old);
  winBindingRecord(w)->objectId = 0;
  EXPECT_EQ(winObjectFromWindow(w), nullptr);
  EXPECT_FALSE(errState.pending);
}

TEST_F(WindowBinding, BindingFieldsGiveASignedWindowAnEmptyRecordFirst) {
  HWND unbound = window(object(), "MXWinClass");
  winFreeBinding(unbound);   // signed, without a record
  ASSERT_EQ(winGetBindingWord(unbound, 0), uint32_t(WIN_SIGNATURE));
  ASSERT_EQ(winBindingRecord(unbound), nullptr);
  EXPECT_EQ(winGetBindingField(unbound, WIN_BINDING_MODAL_LEVEL * 4), 0);
  ASSERT_NE(winBindingRecord(unbound), nullptr);
  winSetBindingField(unbound, 8, 3);
  EXPECT_EQ(winBindingField(unbound, 8), 3);
  EXPECT_EQ(winBindingField(unbound, 20), 0);     // beyond the record
  EXPECT_EQ(winBindingField(unbound, 2), 0);      // not a word
  HWND foreignWindow = window(nullptr, "VxForeign");
  EXPECT_EQ(winGetBindingField(foreignWindow, 0), 0);
  EXPECT_EQ(winGetSavedBaseProc(foreignWindow), nullptr);
}

TEST_F(WindowBinding, ACustomClassRecordKeepsItsBaseProcedure) {
  int32_t index = winRegisterCustomClass("VxCustomWin", "MXWinClass");
  ASSERT_GT(index, 0);
  ASSERT_LT(index, WIN_CUSTOM_FAILED);
  OBJECT_T* o = object();
  guiWindowPart(o)->flags |= WINF_CUSTOM_CLASS;
  guiWindowPart(o)->customClass = index;
  HWND w = window(o, "VxCustomWin");
  ASSERT_TRUE(IsWindow(w));
  EXPECT_EQ(winObjectFromWindow(w), o);
  EXPECT_EQ(winGetSavedBaseProc(w), winCustomClassDef(index)->baseProc);
  EXPECT_NE(winGetSavedBaseProc(w), nullptr);
}

TEST_F(WindowBinding, RebindingAControlGivesItTheObjectsIdentifier) {
  OBJECT_T* o = object();
  HWND control = window(nullptr, "MXbutton");
  ASSERT_TRUE(IsWindow(control));
  EXPECT_EQ(winRebindWindow(o, control), 1);
  EXPECT_EQ(winObjectFromWindow(control), o);
  EXPECT_EQ(GetWindowLongA(control, GWL_ID), o->id);
}

TEST_F(WindowBinding, AFrozenWindowHasASnapshotAndNoObjectUntilThawed) {
  OBJECT_T* o = object();
  HWND w = window(o, "MXWinClass");
  ASSERT_TRUE(winFreezeWindow(w));
  EXPECT_TRUE(winIsFrozen(w));
  EXPECT_EQ(winObjectFromWindow(w), nullptr);
  InvalidateRect(w, nullptr, TRUE);
  winPaintFrozen(w);
  RECT update{};
  EXPECT_FALSE(GetUpdateRect(w, &update, FALSE));
  winThawWindow(w);
  EXPECT_FALSE(winIsFrozen(w));
  EXPECT_EQ(winObjectFromWindow(w), o);
  ASSERT_TRUE(winFreezeWindow(w));
  DestroyWindow(w);   // the record and its snapshot go with the window
}

TEST_F(WindowBinding, FocusGoesToTheWindowUnlessSuppressed) {
  HWND a = window(object(), "MXWinClass");
  HWND b = window(object(), "MXWinClass");
  winFocusWindow(0, a);
  EXPECT_EQ(GetFocus(), a);
  int32_t old = winSuppressFocus(1);
  winFocusWindow(0, b);
  EXPECT_EQ(GetFocus(), a);
  winSuppressFocus(old);
  winFocusWindow(0, b);
  EXPECT_EQ(GetFocus(), b);
  winFocusWindow(0, 0x7777);
  EXPECT_EQ(GetFocus(), b);
}

// The focus check tells an object whose window lacks the focus (702 with
// the focused window and its own window) and answers what the object
// answers; otherwise it answers the focused window.
TEST_F(WindowBinding, TheFocusCheckTellsAnObjectWhoseWindowLacksTheFocus) {
  OBJECT_T* a = object();
  HWND wa = window(a, "MXWinClass");
  OBJECT_T* b = object();
  HWND wb = window(b, "MXWinClass");
  OBJECT_T* windowless = object();
  SetFocus(wa);
  winRecord().sent.clear();
  EXPECT_EQ(guiCheckFocus(a), int32_t(wa));
  EXPECT_EQ(guiCheckFocus(windowless), int32_t(wa));
  EXPECT_EQ(guiCheckFocus(nullptr), -1);
  EXPECT_TRUE(winRecord().sent.empty());
  EXPECT_EQ(guiCheckFocus(b), 0);   // the recording class answers 0
  ASSERT_EQ(winRecord().sent.size(), 1u);
  const SENT_T& told = winRecord().sent.front();
  EXPECT_EQ(told.id, b->id);
  EXPECT_EQ(told.message, MSG_FOCUS_ELSEWHERE);
  EXPECT_EQ(told.a1, int32_t(wa));
  EXPECT_EQ(told.a2, int32_t(wb));
}

// A closing object hands the focus back to the object that took it from
// it when that object's window is a runtime window, else to the next one.
TEST_F(WindowBinding, AClosingObjectResumesTheObjectOfARuntimeWindow) {
  struct {
    const char* what;
    bool windowed;
  } rows[] = {{"runtime window", true}, {"no window", false}};
  for (const auto& r : rows) {
    OBJECT_T* closing = object();
    OBJECT_T* sibling = object();
    OBJECT_T* returning = object();
    if (r.windowed) window(returning, "MXWinClass");
    ASSERT_EQ(objActivate(sibling, 0), 0) << r.what;
    ASSERT_EQ(objActivate(closing, 0), 0) << r.what;
    ASSERT_EQ(objUi.focus, closing) << r.what;
    focusNodeOf(closing)->returnObject = returning;
    winRecord().sent.clear();
    objDeactivate(closing);
    std::vector<int32_t> seen = messagesTo(returning);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), int32_t(MSG_ACTIVATE_CHILD)), r.windowed ? 1 : 0) << r.what;
  }
}
}  // namespace

#include "tests/support/progasm.h"

namespace {
// After a nested run the focus object's window takes the keyboard focus
// back (the run here fails to load its program, as a missing one does).
TEST_F(WindowBinding, ANestedRunGivesTheFocusBackToTheFocusObjectsWindow) {
  ProgBuilder b;
  PASM_OUTPUT_T out;
  ASSERT_TRUE(pasmAssemble(R"(
.string next 200 "vx-no-such-program.exe"
        RUN data:next const:0
        1104 const:0 none
)",
                           b, &out))
      << out.error;
  objEndUi();
  progUnload();
  load(b);
  objStartUi();
  OBJECT_T* o = object();
  HWND w = window(o, "MXWinClass");
  HWND other = window(object(), "MXWinClass");
  SetFocus(other);
  OBJECT_T* savedFocus = objUi.focus;
  objUi.focus = o;
  vmInterpret();
  EXPECT_EQ(GetFocus(), w);
  objUi.focus = savedFocus;
  errClear();
}
}  // namespace
