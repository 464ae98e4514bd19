// The GUI classes 28 to 126 in the object system's class table: numbers and
// superclasses, handlers found by name, default colours by the settings
// frame, and the error of a class that lands out of order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mxerror.h"
#include "objects.h"
#include "runtime/gui/classes/guibase.h"
#include "runtime/gui/guiclasses.h"
#include "sysui.h"

namespace {
struct CALL_T {
  int32_t message, arg1, arg2;
};
std::vector<CALL_T> calls;

int32_t recordingHandler(OBJECT_T*, int32_t message, int32_t arg1, int32_t arg2) {
  calls.push_back({message, arg1, arg2});
  return 77;
}

// The superclass of each class from 28 on, in number order.
const int32_t SUPERCLASSES[] = {
    2,  28, 29, 30, 31, 32, 33, 30, 3,  7,  37, 38, 8,  24, 40, 10, 21, 43, 6,  11,   // 28-47
    9,  25, 22, 10, 48, 6,  46, 54, 55, 35, 5,  58, 35, 35, 4,  29, 29, 28, 35, 26,   // 48-67
    33, 28, 19, 46, 46, 44, 32, 6,  55, 35, 1,  78, 78, 1,  1,  1,  1,  1,  81, 81,   // 68-87
    81, 88, 89, 88, 81, 81, 81, 81, 81, 81, 81, 28, 28, 28, 28, 28, 28, 1,  1,  1,    // 88-107
    2,  2,  2,  1,  35, 35, 32, 1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  35, 35,       // 108-126
};
static_assert(sizeof SUPERCLASSES / sizeof SUPERCLASSES[0] == GUI_LAST_CLASS - GUI_FIRST_CLASS + 1, "99 classes");

class GuiClassTable : public ::testing::Test {
 protected:
  void SetUp() override {
    errClear();
    calls.clear();
    ASSERT_TRUE(clsSetCount(0));
    ASSERT_TRUE(clsSetCount(CLS_STATIC_COUNT));
  }
  void TearDown() override {
    clsBindHandler("MXPUSHBUTTONHANDLER", nullptr);
    sysSetUseWindowsColors(1);
    clsSetCount(0);
    errClear();
  }
  static CLASS_T* cls(int32_t n) { return clsRecord(n); }
};

TEST_F(GuiClassTable, ClassesTakeTheirNumbersSuperclassesAndKinds) {
  EXPECT_EQ(guiRegisterClasses(), 126);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(clsTable.count, 127);
  for (int32_t n = GUI_FIRST_CLASS; n <= GUI_LAST_CLASS; ++n) {
    ASSERT_NE(cls(n), nullptr) << n;
    EXPECT_EQ(cls(n)->superclass, SUPERCLASSES[n - GUI_FIRST_CLASS]) << n;
  }
  EXPECT_EQ(cls(47)->kind & CLS_KIND_MASK, uint32_t(KIND_ITEMS));
  EXPECT_EQ(cls(46)->kind & CLS_KIND_MASK, cls(6)->kind & CLS_KIND_MASK);   // the superclass's
  EXPECT_EQ(cls(126)->kind & CLS_PRIVATE, 0u);
  EXPECT_EQ(guiGetSysMenuClass(), 56);
}

TEST_F(GuiClassTable, HandlersAreFoundByName) {
  ASSERT_TRUE(clsBindHandler("MXPUSHBUTTONHANDLER", recordingHandler));
  EXPECT_FALSE(clsBindHandler("MXNOSUCHHANDLER", recordingHandler));
  EXPECT_EQ(guiRegisterClasses(), 126);
  for (int32_t n : {38, 53}) {   // two classes of the same name
    ASSERT_EQ(cls(n)->handler, recordingHandler) << n;
    calls.clear();
    OBJECT_T object{};
    object.classNumber = n;
    EXPECT_EQ(cls(n)->handler(&object, 4242, 1, 2), 77);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, 4242);
  }
  // A name whose handler is not built yet keeps the superclass's.
  EXPECT_EQ(cls(28)->handler, MXOBJECTHANDLER);
  EXPECT_EQ(cls(50)->handler, cls(22)->handler) << "by the superclass chain";
  EXPECT_EQ(cls(47)->handler, cls(11)->handler);
  for (int32_t n : {45, 67}) EXPECT_EQ(cls(n)->handler, HELP_HANDLER) << n;   // names the table binds so
  for (int32_t n : {64, 66, 99, 100, 101, 102, 103, 104}) EXPECT_EQ(cls(n)->handler, NULL_HANDLER) << n;
}

TEST_F(GuiClassTable, DefaultColoursAreWindowsSystemColoursOrNone) {
  struct CASE_T {
    int32_t cls, text, background;
  };
  const CASE_T cases[] = {
      {28, 8, 5},  {37, 8, 5},  {38, 18, 5}, {39, 18, 15}, {53, 18, 5}, {54, 7, 4},   {55, 7, 4},
      {56, 7, 4},  {58, 0, 0},  {59, 0, 0},  {62, 8, 5},   {76, 7, 4},  {77, 7, 4},   {126, 8, 5},
  };
  EXPECT_EQ(guiRegisterClasses(), 126);
  for (const CASE_T& c : cases) {
    EXPECT_EQ(cls(c.cls)->colour1, 4096 + c.text) << c.cls;
    EXPECT_EQ(cls(c.cls)->colour2, 4096 + c.background) << c.cls;
  }
  ASSERT_TRUE(clsSetCount(0));
  ASSERT_TRUE(clsSetCount(CLS_STATIC_COUNT));
  sysSetUseWindowsColors(0);
  EXPECT_EQ(guiRegisterClasses(), 126);
  for (int32_t n = GUI_FIRST_CLASS; n <= GUI_LAST_CLASS; ++n) {
    EXPECT_EQ(cls(n)->colour1, 0) << n;   // also class 62, whose superclass 4 has colours of its own
    EXPECT_EQ(cls(n)->colour2, 0) << n;
  }
}

TEST_F(GuiClassTable, AClassOutOfOrderRaises999AndTheRestFollow) {
  ASSERT_EQ(clsAddClass(nullptr, 2, 0, 0, 0, -1), GUI_FIRST_CLASS);   // takes the first GUI number
  EXPECT_EQ(guiRegisterClasses(), 126);
  ASSERT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, 999);
  EXPECT_EQ(clsTable.count, 128);
  EXPECT_EQ(cls(127)->superclass, 35);   // class 126's record, one further on
}
}  // namespace
