// Registration of the runtime's window classes in the window system: the
// static table with its styles, cursors and extra bytes, the prompt, spin
// and tracking classes, the failures and their boxes, the live table's end
// marker, and unregistration at exit.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mxerror.h"
#include "mxlocale.h"
#include "mxrun.h"
#include "platform/cmdline/cmdline.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "platform/user/usererror.h"
#include "runtime-ext/maskwork/maskwork.h"
#include "runtime/gui/winclass.h"
#include "runtime/gui/winprocs.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"
#include "typegard_load.h"
#include "winclass_fixture.h"

namespace {
// Compared directly with hCursor, so a predefined cursor's handle is expected to equal its number.
enum : uint32_t { ARROW = 32512, IBEAM = 32513 };

// For a class with a base, the style holds only the bits added to the base's own, and the cursor
// is not looked at because the base's is expected.
struct CLASS_CASE_T {
  const char* name;
  const char* base;   // null: a class of its own
  uint32_t style;
  uint32_t cursor;    // of a class of its own
};

// The static table as registered, in its order.
const CLASS_CASE_T STATIC_CLASSES[] = {
    {"MXWinClass", nullptr, 0x8, ARROW},
    {"MXDialogClass", nullptr, 0x8, ARROW},
    {"MXscrollbar", "scrollbar", 0x88, 0},
    {"MXcontrol", nullptr, 0x88, ARROW},
    {"MXmenu", nullptr, 0x88, ARROW},
    {"MXtextbox", "static", 0x88, 0},
    {"MXvconsole", nullptr, 0x88, ARROW},
    {"MXeditbox", "edit", 0x88, 0},
    {"MXline", nullptr, 0x88, ARROW},
    {"MXgroup", "button", 0x88, 0},
    {"MXform", nullptr, 0x88, IBEAM},
    {"MXedit", "edit", 0x88, 0},
    {"MXstatic", "static", 0x88, 0},
    {"MXbutton", "button", 0x88, 0},
    {"MXlistbox", "listbox", 0x88, 0},
    {"MXcombobox", "combobox", 0x88, 0},
    {"MXSysTabControl32", "SysTabControl32", 0x8, 0},
    {"MXToolBarWindow32", "ToolBarWindow32", 0x8, 0},
    {"MXformlist", nullptr, 0x88, ARROW},
    {"MXentrylist", nullptr, 0x88, ARROW},
    {"MXlistedit", "HEdit_SS", 0x8, 0},
    {"MXFrameClass", nullptr, 0x8, ARROW},
    {"MXMDIClient", "MDICLIENT", 0x8, 0},
    {"MXentry", "HEdit_SS", 0x8, 0},
    {"MXMDIChildClass", nullptr, 0x8, ARROW},
    {"MXFormListHeader", "SysHeader32", 0x88, 0},
    {"MXDesignCtrl", nullptr, 0x88, ARROW},
    {"MXComDocumentObject", nullptr, 0x88, ARROW},
    {"MXRichEditCtrl", "RICHEDIT20A", 0x88, 0},
    {"MXComboGrid", "COMBOBOX", 0x88, 0},
    {"MXCJFrameClass", nullptr, 0x4008, ARROW},
    {"MXCJTaskPanelClass", nullptr, 0x4088, ARROW},
    {"MXCJPropertiesPanelClass", nullptr, 0x4088, ARROW},
};
// The tests index this table and the live one with the same number, so a class added to the live
// table stops the build until it has a row here.
static_assert(sizeof STATIC_CLASSES / sizeof STATIC_CLASSES[0] == WIN_CLASS_COUNT, "33 classes");

// GetClassInfoA also finds system and global classes that belong to other modules, so the owner is
// compared as well.
bool registered(const char* name, HINSTANCE instance) {
  WNDCLASSA wc{};
  return GetClassInfoA(instance, name, &wc) && wc.hInstance == instance;
}

using WinClasses = WinClassTest;

TEST_F(WinClasses, EveryClassIsRegisteredUnderTheProgramModuleWithItsStyleCursorAndExtraBytes) {
  ASSERT_EQ(winRegisterClasses(instance(), 0), 1);
  EXPECT_TRUE(platMessageLog().empty());
  for (int32_t i = 0; i < WIN_CLASS_COUNT; ++i) {
    const CLASS_CASE_T& c = STATIC_CLASSES[i];
    SCOPED_TRACE(c.name);
    // The order is checked first: the rest of the round reads the live record by the same index.
    ASSERT_STREQ(winClassDef(i)->className, c.name);
    WNDCLASSA wc{};
    ASSERT_TRUE(GetClassInfoA(instance(), c.name, &wc));
    EXPECT_EQ(wc.hInstance, instance());
    EXPECT_EQ(wc.lpfnWndProc, winClassDef(i)->proc);
    // A derived class starts from its base as the system has it and adds its style bits, 4 class
    // bytes and 8 window bytes. The base's own extra bytes stay in the total, because its
    // procedure goes on using them.
    if (c.base) {
      WNDCLASSA base{};
      ASSERT_TRUE(GetClassInfoA(0, c.base, &base));
      EXPECT_EQ(wc.style, base.style | c.style);
      EXPECT_EQ(wc.hCursor, base.hCursor);
      EXPECT_EQ(wc.cbClsExtra, base.cbClsExtra + 4);
      EXPECT_EQ(wc.cbWndExtra, base.cbWndExtra + 8);
      // Registration fills in baseProc, the procedure of the class derived from.
      EXPECT_EQ(winClassDef(i)->baseProc, base.lpfnWndProc);
    } else {
      EXPECT_EQ(wc.style, c.style);
      EXPECT_EQ(wc.hCursor, c.cursor);
      EXPECT_EQ(wc.cbClsExtra, 4);
      EXPECT_EQ(wc.cbWndExtra, 8);
    }
  }
  struct BUTTON_CASE_T {
    const char* name;
    const char* base;
    WNDPROC proc;
  };
  for (const BUTTON_CASE_T& b : {BUTTON_CASE_T{"HPromptBtn", "button", winPromptButtonProc},
                                 BUTTON_CASE_T{"HSpinBtn", "msctls_updown32", winSpinButtonProc}}) {
    SCOPED_TRACE(b.name);
    WNDCLASSA wc{}, base{};
    ASSERT_TRUE(GetClassInfoA(instance(), b.name, &wc));
    ASSERT_TRUE(GetClassInfoA(0, b.base, &base));
    // Unlike the table's derived classes, these two have a fixed style and the arrow in place of
    // their base's values, and they add no extra bytes.
    EXPECT_EQ(wc.style, 0x400Bu);
    EXPECT_EQ(wc.lpfnWndProc, b.proc);
    EXPECT_EQ(wc.hCursor, ARROW);
    EXPECT_EQ(wc.cbClsExtra, base.cbClsExtra);
    EXPECT_EQ(wc.cbWndExtra, base.cbWndExtra);
  }
  WNDCLASSA track{};
  ASSERT_TRUE(GetClassInfoA(instance(), "mxtrack", &track));
  EXPECT_EQ(track.style, 0u);
  EXPECT_EQ(track.lpfnWndProc, winTrackProc);
  EXPECT_EQ(track.cbClsExtra, 0);
  EXPECT_EQ(track.cbWndExtra, 8);
  // The masked-entry classes the two entry classes derive from are global.
  WNDCLASSA edit{}, masked{};
  ASSERT_TRUE(GetClassInfoA(0, "edit", &edit));
  for (const char* name : {"HEdit", "HEdit_SS"}) {
    // 0x1234 is not the instance the classes were registered for, so only a global class is found
    // under it.
    ASSERT_TRUE(GetClassInfoA(0x1234, name, &masked)) << name;
    EXPECT_EQ(masked.style, 0x400Bu) << name;  // redraws, double clicks, global
    EXPECT_NE(masked.lpfnWndProc, edit.lpfnWndProc) << name;
    EXPECT_EQ(masked.cbWndExtra, edit.cbWndExtra + 4) << name;  // and the control's record
  }
  // The eleven words the control procedures call.
  struct WORD_CASE_T {
    WNDPROC word;
    int32_t index;
  };
  const WORD_CASE_T words[] = {
      {winBaseProcs.scrollbar, WINCLS_SCROLLBAR}, {winBaseProcs.button, WINCLS_BUTTON},
      {winBaseProcs.editbox, WINCLS_EDITBOX},     {winBaseProcs.staticText, WINCLS_STATIC},
      {winBaseProcs.tabControl, WINCLS_TABCONTROL}, {winBaseProcs.listbox, WINCLS_LISTBOX},
      {winBaseProcs.combobox, WINCLS_COMBOBOX},   {winBaseProcs.entry, WINCLS_ENTRY},
      {winBaseProcs.toolBar, WINCLS_TOOLBAR},     {winBaseProcs.mdiClient, WINCLS_MDICLIENT},
      {winBaseProcs.richEdit, WINCLS_RICHEDIT},
  };
  for (const WORD_CASE_T& w : words) {
    // A null word would pass the comparison below if the table's baseProc were null too, so it is
    // ruled out first.
    EXPECT_NE(w.word, nullptr) << w.index;
    EXPECT_EQ(w.word, winClassDef(w.index)->baseProc) << w.index;
  }
}

// Registration hands Maskwork the four-digit-year state in force and the
// first epoch 30, whatever window it had before.
TEST_F(WinClasses, RegistrationHandsMaskworkItsFirstYearWindow) {
  // The date format and the epoch are shared by the whole process, so both are saved here and put
  // back at the end.
  uint8_t savedState = localeFormats.date4State;
  int32_t savedFourDigit = 0, savedEpoch = 0;
  MaskworkGetEpoch(&savedFourDigit, &savedEpoch);
  for (uint8_t state : {uint8_t(1), uint8_t(0)}) {
    // The classes of the round before have to go first, as a name that is still registered makes
    // the registration fail.
    winUnregisterClasses();
    // Sets the opposite flag and an epoch of 75, so that neither expected value can be a leftover.
    SendEpochToMaskwork(state ? 0 : 1, 75);
    localeFormats.date4State = state;
    ASSERT_EQ(winRegisterClasses(instance(), 0), 1);
    int32_t fourDigit = -1, epoch = -1;
    MaskworkGetEpoch(&fourDigit, &epoch);
    EXPECT_EQ(fourDigit, state);
    EXPECT_EQ(epoch, 30);
  }
  localeFormats.date4State = savedState;
  SendEpochToMaskwork(savedFourDigit, savedEpoch);
}

TEST_F(WinClasses, CommandEntriesAreTheLiveRecordsTwentyEightBytesApart) {
  for (int32_t i = 0; i < WIN_CLASS_COUNT; ++i)
    EXPECT_EQ(guiWindowClassEntry(i), reinterpret_cast<uint8_t*>(winClassDef(i))) << i;
  // An entry is the live record itself and not a copy, so what is written through it changes the
  // next registration.
  EXPECT_EQ(guiWindowClassEntry(1) - guiWindowClassEntry(0), 28);
  // 33, the count itself, is the first index past the end; it gives null and not the memory behind
  // the table.
  for (int32_t outside : {-1, int32_t{WIN_CLASS_COUNT}, 1000}) {
    EXPECT_EQ(guiWindowClassEntry(outside), nullptr) << outside;
    EXPECT_EQ(winClassDef(outside), nullptr) << outside;
  }
}

TEST_F(WinClasses, AnEntryWithANullNameEndsTheTable) {
  // The table is shared by all tests in the process, so the entry is saved and put back before
  // anything is checked.
  WINCLASS_DEF_T saved = *winClassDef(WINCLS_FORM);
  // Zeroing the entry makes its name null. That is a regular end and not a failure, so the
  // registration still returns 1.
  std::memset(guiWindowClassEntry(WINCLS_FORM), 0, GUI_CLASS_ENTRY_SIZE);
  EXPECT_EQ(winRegisterClasses(instance(), 0), 1);
  *winClassDef(WINCLS_FORM) = saved;
  // MXgroup stands just before the cleared entry and MXedit just after it. The tracking class is
  // not in the table and is registered all the same.
  EXPECT_TRUE(registered("MXgroup", instance()));
  EXPECT_FALSE(registered("MXedit", instance()));
  EXPECT_FALSE(registered("MXCJPropertiesPanelClass", instance()));
  EXPECT_TRUE(registered("mxtrack", instance()));
}

// Only the low half of an entry's style word is a class style: what a
// program writes above it is not registered.
TEST_F(WinClasses, OnlyTheLowHalfOfAStyleWordIsRegistered) {
  // The upper halves are arbitrary, while the lower halves keep the 0x88 that both classes
  // normally have.
  struct CASE_T {
    int32_t index;
    const char* name;
    uint32_t word;
    const char* base;   // null: a class of its own
  };
  const CASE_T cases[] = {{WINCLS_LINE, "MXline", 0xABCD0088, nullptr}, {WINCLS_EDIT, "MXedit", 0x12340088, "edit"}};
  std::vector<WINCLASS_DEF_T> saved;
  for (const CASE_T& c : cases) {
    saved.push_back(*winClassDef(c.index));
    winClassDef(c.index)->style = c.word;
  }
  EXPECT_EQ(winRegisterClasses(instance(), 0), 1);
  // Put back before the checks, since a failing ASSERT would leave the test with the changed
  // styles still in the table.
  for (size_t i = 0; i < saved.size(); ++i) *winClassDef(cases[i].index) = saved[i];
  for (const CASE_T& c : cases) {
    WNDCLASSA wc{}, base{};
    ASSERT_TRUE(GetClassInfoA(instance(), c.name, &wc)) << c.name;
    if (c.base) ASSERT_TRUE(GetClassInfoA(0, c.base, &base));
    // For a class of its own the base stays zeroed, so one formula serves both cases: MXline must
    // come out as 0x0088.
    EXPECT_EQ(wc.style, base.style | (c.word & 0xFFFF)) << c.name;
  }
}

TEST_F(WinClasses, AFailingClassShowsItsBoxAndStopsTheRegistration) {
  // The name is taken under the same instance beforehand, so the registration gets as far as
  // MXline and fails there because the class exists.
  WNDCLASSA taken{};
  taken.lpfnWndProc = DefWindowProcA;
  taken.hInstance = instance();
  taken.lpszClassName = "MXline";
  ASSERT_NE(RegisterClassA(&taken), 0);
  EXPECT_EQ(winRegisterClasses(instance(), 0), 0);
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].caption, "CRITICAL MX ERROR");
  // The code is shown in hexadecimal: 0x582 = 1280 + 128 + 2.
  EXPECT_EQ(platMessageLog()[0].text, "Cannot initialize Windows Class MXline, ApiErr: 582");   // 1410
  EXPECT_TRUE(registered("MXeditbox", instance()));   // the classes before it stay
  EXPECT_FALSE(registered("MXgroup", instance()));
  EXPECT_FALSE(registered("mxtrack", instance()));
  // A registration that stopped halfway does not count as done, yet unregistering still removes
  // what it left behind.
  EXPECT_FALSE(winClassesRegistered());
  winUnregisterClasses();   // the classes registered before it, and the one in its way, go
  EXPECT_FALSE(registered("MXeditbox", instance()));
  EXPECT_FALSE(registered("MXline", instance()));
}

// A name the program wrote into an entry may be of any length: the box
// names it whole.
TEST_F(WinClasses, TheFailureBoxNamesALongClassWhole) {
  // The table entry holds a pointer into this string and not a copy of the text, so the string
  // must live as long as the entry uses it.
  static const std::string name = "MXline" + std::string(120, 'q');
  WINCLASS_DEF_T saved = *winClassDef(WINCLS_LINE);
  winClassDef(WINCLS_LINE)->className = name.c_str();
  WNDCLASSA taken{};
  taken.lpfnWndProc = DefWindowProcA;
  taken.hInstance = instance();
  taken.lpszClassName = name.c_str();
  ASSERT_NE(RegisterClassA(&taken), 0);
  EXPECT_EQ(winRegisterClasses(instance(), 0), 0);
  *winClassDef(WINCLS_LINE) = saved;
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].text, "Cannot initialize Windows Class " + name + ", ApiErr: 582");
  // With the entry restored the table no longer has this name, so the fixture's clean-up would not
  // find it and the test removes it itself.
  EXPECT_TRUE(UnregisterClassA(name.c_str(), instance()));
}

TEST_F(WinClasses, AFailingPromptClassShowsTheExtClassesBox) {
  WNDCLASSA taken{};
  // A global class of another instance holds the name, and it stands in the way because HPromptBtn
  // is registered as a global class too.
  taken.style = CS_GLOBALCLASS;
  taken.lpfnWndProc = DefWindowProcA;
  taken.hInstance = 0x4321;
  taken.lpszClassName = "HPromptBtn";
  ASSERT_NE(RegisterClassA(&taken), 0);
  EXPECT_EQ(winRegisterClasses(instance(), 0), 0);
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].caption, "ERROR");
  // This box shows the same error in decimal, where the box for a table class shows 582.
  EXPECT_EQ(platMessageLog()[0].text, "Cannot init ExtClasses - Error: 1410");
  // The prompt class comes before the table, so not even the table's first class has been
  // registered.
  EXPECT_FALSE(registered("MXWinClass", instance()));
  EXPECT_TRUE(UnregisterClassA("HPromptBtn", 0x4321));
}

TEST_F(WinClasses, ATopLevelRuntimeWindowKeepsEveryClassAtExit) {
  // The library may already be loaded by something else, so the counts are compared with this
  // starting value and not with 0.
  uint32_t richEdit = platModuleLoadCount("RICHED20");
  ASSERT_EQ(winEnsureClasses(), 1);
  EXPECT_EQ(winClassInstance(), instance());
  EXPECT_EQ(platModuleLoadCount("RICHED20"), richEdit + 1);
  // The second call finds the classes registered and does not load the library again, so one
  // unregistration is enough to release it.
  EXPECT_EQ(winEnsureClasses(), 1);   // once
  EXPECT_EQ(platModuleLoadCount("RICHED20"), richEdit + 1);
  HWND top = CreateWindowExA(0, "MXWinClass", "top", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, 0, 0, instance(), nullptr);
  ASSERT_TRUE(top);
  // One living top-level window is enough to keep the whole set: no class goes, not even those
  // without windows, and the state stays registered.
  winUnregisterClasses();
  for (const CLASS_CASE_T& c : STATIC_CLASSES) EXPECT_TRUE(registered(c.name, instance())) << c.name;
  EXPECT_TRUE(registered("mxtrack", instance()));
  EXPECT_TRUE(winClassesRegistered());
  EXPECT_TRUE(DestroyWindow(top));
  winUnregisterClasses();
  for (const CLASS_CASE_T& c : STATIC_CLASSES) EXPECT_FALSE(registered(c.name, instance())) << c.name;
  for (const char* name : {"mxtrack", "HPromptBtn", "HSpinBtn"}) EXPECT_FALSE(registered(name, instance())) << name;
  EXPECT_FALSE(winClassesRegistered());
  // Unregistering gives back the one load that winEnsureClasses took.
  EXPECT_EQ(platModuleLoadCount("RICHED20"), richEdit);
  ASSERT_EQ(winEnsureClasses(), 1);   // and a later start registers them again
  EXPECT_TRUE(registered("MXWinClass", instance()));
}

// A run whose rich-edit library cannot be loaded, in a child process of its
// own: the box, and the run's end with 223.
TEST_F(WinClasses, WithoutTheRichEditLibraryTheRunEndsWith223) {
  // The process number keeps test runs that go on at the same time from sharing the file.
  std::string err = "/tmp/vxwinclass" + std::to_string(getpid()) + ".err";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it does not go on into the remaining tests or
  // run the parent's exit handlers. 100 means that stderr could not be redirected and 101 that the
  // box was missing; both differ from the expected 223.
  if (child == 0) {
    std::FILE* f = std::freopen(err.c_str(), "w", stderr);
    if (!f) _exit(100);
    platModuleSetAbsent("RICHED20", true);
    // The fixture turned the echo off; here the box's text must reach stderr, which the parent
    // reads from the file.
    platMessageSetEcho(true);
    platSetCommandLine("prog.exe");
    sysSetTypesLibraryDir((tsBuildDir() + "/lib").c_str());
    // A program of a single END has nothing of its own that could fail, so the exit code comes
    // from the missing library.
    ProgBuilder b;
    b.add(64);   // END
    std::vector<uint8_t> image = b.image();
    int32_t code = MorvexRunProgramEx(image.data());
    bool boxed = false;
    for (const MSG_SINK_ENTRY_T& m : platMessageLog())
      boxed = boxed || (m.caption == "Failure" && m.text == "Cannot find RICHED20.DLL");
    // _exit does not flush stdio, so text still in the buffer would be lost.
    std::fflush(stderr);
    _exit(boxed ? code : 101);
  }
  int status = 0;
  // The child must have ended before its file is read, or the text could be incomplete.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  std::string text = tsReadFile(err);
  // Removed before the assertions, so that a failure leaves no file behind; the text is already in
  // memory for the messages.
  std::remove(err.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 223) << text;
  EXPECT_NE(text.find("Failure: Cannot find RICHED20.DLL"), std::string::npos) << text;
}
}  // namespace
