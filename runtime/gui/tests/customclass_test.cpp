// Window classes a program derives at run time: indexes, refusals, the
// table's limit, and the procedure that hands a custom window's messages to
// its base.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gui/winprocs.h"
#include "winclass_fixture.h"

namespace {
// Derives window classes through winRegisterCustomClass and checks the indexes answered, the
// stored definitions and the classes Windows then knows. The fixture registers the runtime's own
// classes before each test, so they can serve as bases too. For message passing, baseProc stands
// at the bottom of the chain and notes what reaches it in baseSeen, which the test clears before
// each window.
std::vector<UINT> baseSeen;

LRESULT baseProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Windows sends its own messages below WM_USER during creation; leaving them out lets the test
  // expect an exact list.
  if (message >= WM_USER) baseSeen.push_back(message);
  return DefWindowProcA(window, message, wParam, lParam);
}

class CustomClasses : public WinClassTest {
 protected:
  void SetUp() override {
    WinClassTest::SetUp();
    ASSERT_EQ(winRegisterClasses(instance(), 0), 1);
  }
  void TearDown() override {
    // A test may have registered neither name; UnregisterClassA then merely fails.
    for (const char* name : {"SpyBase", "HugeBase"}) UnregisterClassA(name, instance());
    WinClassTest::TearDown();
  }
  void registerBase(const char* name, int windowExtra) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = baseProc;
    wc.cbWndExtra = windowExtra;
    wc.hInstance = instance();
    wc.lpszClassName = name;
    ASSERT_NE(RegisterClassA(&wc), 0);
  }
  static bool exists(const char* name) {
    WNDCLASSA wc{};
    return GetClassInfoA(instance(), name, &wc);
  }
};

TEST_F(CustomClasses, IndexesCountFromOneAndRefusalsRegisterNothing) {
  // 47 characters is the longest name accepted, 48 the first refused.
  const std::string longest(47, 'k'), tooLong(48, 'k');
  struct CASE_T {
    const char* name;
    const char* base;
    int32_t index;
  };
  // The rows run in order on one table: the refusals between index 3 and "Totals" use up no index,
  // so "Totals" gets 4.
  const CASE_T cases[] = {
      {"Orders", "edit", 1},
      {"Orders", "edit", 1},                 // registered before: the same index
      {"Orders", "button", 1},
      {"Lines", "MXedit", 2},                // a runtime class of the program's module as base
      {longest.c_str(), "static", 3},
      {"edit", "button", 65535},             // a Windows class it did not register
      {"MXedit", "edit", 65535},
      {tooLong.c_str(), "edit", 65535},
      {nullptr, "edit", 65535},
      {"", "edit", 65535},
      {"NoBase", nullptr, 65535},
      {"NoBase", "", 65535},
      {"NoBase", "NoSuchClass", 65535},
      {"Totals", "static", 4},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    EXPECT_EQ(winRegisterCustomClass(c.name, c.base), c.index);
  }
  EXPECT_FALSE(exists(tooLong.c_str()));
  EXPECT_FALSE(exists("NoBase"));
  WNDCLASSA lines{}, edit{};
  ASSERT_TRUE(GetClassInfoA(instance(), "Lines", &lines));
  ASSERT_TRUE(GetClassInfoA(instance(), "MXedit", &edit));
  // The class itself runs the shared procedure; the base's own one is kept in the definition,
  // checked below.
  EXPECT_EQ(lines.lpfnWndProc, winControlClassProc);
  EXPECT_EQ(lines.hInstance, instance());
  // A derived class keeps the base's extra bytes and adds 4 to the class and 8 to each window.
  EXPECT_EQ(lines.cbClsExtra, edit.cbClsExtra + 4);
  EXPECT_EQ(lines.cbWndExtra, edit.cbWndExtra + 8);
  ASSERT_NE(winCustomClassDef(2), nullptr);
  EXPECT_EQ(winCustomClassDef(2)->baseProc, winEditProc);
  EXPECT_STREQ(winCustomClass(3)->name, longest.c_str());
  EXPECT_EQ(winCustomClass(0), nullptr);
  // Four classes were registered, so 5 is the first index past the end, and 0 is never an index.
  EXPECT_EQ(winCustomClass(5), nullptr);
}

TEST_F(CustomClasses, TheTableHoldsIndexes1To255) {
  for (int32_t i = 1; i <= 255; ++i)
    ASSERT_EQ(winRegisterCustomClass(("Custom" + std::to_string(i)).c_str(), "static"), i);
  EXPECT_EQ(winRegisterCustomClass("OneTooMany", "static"), 65535);
  EXPECT_FALSE(exists("OneTooMany"));
  EXPECT_EQ(winRegisterCustomClass("Custom200", "static"), 65535);   // a full table answers nothing more
}

TEST_F(CustomClasses, AFailedRegistrationKeepsItsIndexButNotItsName) {
  // 39995 + 8 = 40003 extra bytes, so the base registers but a class derived from it can't.
  registerBase("HugeBase", 39995);   // plus 8 is more than a window may have
  EXPECT_EQ(winRegisterCustomClass("First", "static"), 1);
  EXPECT_EQ(winRegisterCustomClass("TooBig", "HugeBase"), 65535);
  EXPECT_EQ(winFindCustomClass("TooBig"), 0);
  EXPECT_EQ(winCustomClassDef(2)->className, nullptr);
  // Index 2 stays spent on the failure, so the next class gets 3.
  EXPECT_EQ(winRegisterCustomClass("Next", "static"), 3);
}

TEST_F(CustomClasses, ACustomWindowHandsItsMessagesToItsBase) {
  registerBase("SpyBase", 0);
  ASSERT_EQ(winRegisterCustomClass("SpyCustom", "SpyBase"), 1);
  // Its messages pass through two custom classes before they reach baseProc.
  ASSERT_EQ(winRegisterCustomClass("SpyCustom2", "SpyCustom"), 2);   // derived from a custom class
  for (const char* name : {"SpyCustom", "SpyCustom2"}) {
    baseSeen.clear();
    HWND w = CreateWindowExA(0, name, "", WS_OVERLAPPED, 0, 0, 30, 30, 0, 0, instance(), nullptr);
    ASSERT_TRUE(w) << name;
    SendMessageA(w, WM_USER + 7, 0, 0);
    // Exactly one entry: the message was neither lost nor delivered twice, even over two levels.
    EXPECT_EQ(baseSeen, std::vector<UINT>{WM_USER + 7}) << name;
    DestroyWindow(w);
  }
}
}  // namespace
