// COMCTL32's version export, found by name as programs find it.
#include <gtest/gtest.h>

#include "platform/comctl/comctl.h"
#include "platform/module/winmodule.h"

namespace {
// Registers the exports, loads the library by name and calls DllGetVersion through the pointer it
// finds.
TEST(CommonControls, DllGetVersionAnswersFivePointEightyTwo) {
  platComctlRegisterExports();
  HMODULE comctl = LoadLibraryA("comctl32.dll");
  ASSERT_NE(comctl, 0u);
  auto get = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(comctl, "DllGetVersion"));
  ASSERT_NE(get, nullptr);
  DLLVERSIONINFO info{};
  info.cbSize = sizeof info;
  EXPECT_EQ(get(&info), S_OK);
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 82u);
  DLLVERSIONINFO small{};
  // A size of 8 is too small for the structure, so the call must refuse it, as it does a null
  // pointer.
  small.cbSize = 8;
  EXPECT_EQ(get(&small), E_INVALIDARG);
  EXPECT_EQ(get(nullptr), E_INVALIDARG);
  FreeLibrary(comctl);
}
}  // namespace
