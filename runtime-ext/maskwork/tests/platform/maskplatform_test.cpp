// The edit-mask library over the platform layers: the locale of WIN.INI's
// "Intl" section and the pointer-to-character measure in a fixed font.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/wingdi.h"
#include "platform/locale/localeinfo.h"
#include "platform/profile/profile.h"
#include "runtime-ext/maskwork/maskwork.h"

namespace fs = std::filesystem;

// The library binds these from the program, as it binds them from the
// runtime: keep them in the program.
extern const void* const maskPlatformCalls[];
// Taking the addresses makes the linker bring these functions into the program. The extern
// declaration above is needed because a const array at namespace scope would otherwise be private
// to this source file.
const void* const maskPlatformCalls[] = {
    reinterpret_cast<const void*>(&GetProfileStringA), reinterpret_cast<const void*>(&GetProfileIntA),
    reinterpret_cast<const void*>(&GetTextExtentPoint32A), reinterpret_cast<const void*>(&GetTextMetricsA), reinterpret_cast<const void*>(&GetLocaleInfoA)};

namespace {
// The process id in the directory name keeps parallel test processes from overwriting one
// another's WIN.INI.
class IntlSection : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("maskwork_intl_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("VX_PROFILE_DIR", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_PROFILE_DIR");
    fs::remove_all(dir);
    // This must follow the removal of the variable and the file, or the last test's locale would
    // stay in the library for the next test.
    MaskworkReadLocale();  // back to the defaults
    SendEpochToMaskwork(0, 0);
  }
  void intl(const std::string& lines) {
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before the library reads it.
    std::ofstream(dir / "WIN.INI") << "[Intl]\n" << lines;
    MaskworkReadLocale();
  }
  fs::path dir;
};

std::string format(const void* v, char type, char storage, const char* mask, int edit = 0) {
  char out[128];
  FormatData(v, type, storage, mask, out, sizeof out, nullptr, edit);
  return out;
}
}  // namespace

TEST_F(IntlSection, ShortDateAndSeparatorsComeFromWinIni) {
  intl("sShortDate=dd.MM.yyyy\nsDate=.\nsThousand=.\nsDecimal=,\niTLZero=1\niTime=1\n");
  // The order of day and month comes from sShortDate, not from the mask: "02.01.2029" under
  // "mm/dd/yyyy" is still 2 January, stored as 20290102.
  struct { const char* text; const char* mask; int y, m, d; } cases[] = {
      {"02.01.2029", "mm/dd/yyyy", 2029, 1, 2}, {"2.1.2029", "dd/mm/yyyy", 2029, 1, 2}, {"31.12.1999", "", 1999, 12, 31}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t l = 0;
    EXPECT_EQ(ParseData(&l, 'd', 'l', c.mask, c.text, 0), 0);
    EXPECT_EQ(l, c.y * 10000 + c.m * 100 + c.d);
  }
  int32_t l = 20290102;
  EXPECT_EQ(format(&l, 'd', 'l', ""), "2.1.2029");
  EXPECT_EQ(format(&l, 'd', 'l', "dd/mm/yyyy"), "02.01.2029");
  double n = 1234.5;
  // In a mask the comma and the point stand for the thousands and decimal separators, whatever
  // characters the locale puts there.
  EXPECT_EQ(format(&n, 'n', 'd', "#,##0.00"), "1.234,50");
  double back = 0;
  EXPECT_EQ(ParseData(&back, 'n', 'd', "#,##0.00", "1.234,50", 0), 0);
  EXPECT_DOUBLE_EQ(back, 1234.5);
  DATETIME_PARTS t{2029, 1, 2, 7, 5, 9, 0, 0};
  EXPECT_EQ(format(&t, 'a', 'D', "", 1), "2.1.2029 07:05:09");  // iTLZero=1, 24-hour clock
}

TEST_F(IntlSection, MissingSectionKeepsTheDefaults) {
  intl("");
  int32_t l = 20290102;
  EXPECT_EQ(format(&l, 'd', 'l', ""), "1/2/2029");
  DATETIME_PARTS t{2029, 1, 2, 13, 5, 9, 0, 0};
  EXPECT_EQ(format(&t, 'a', 'D', "", 1), "1/2/2029 1:05:09 pm");
  int32_t leap = 20040229;  // the names come through the platform's locale
  EXPECT_EQ(format(&leap, 'd', 'l', "dddd ddd, mmmm mmm"), "Sunday Sun, February Feb");
}

TEST(ClosestChar, FixedFontBoundaries) {
  ASSERT_STREQ(std::getenv("VX_FIXED_FONTS"), "1");
  HDC dc = CreateCompatibleDC(0);
  ASSERT_NE(dc, 0u);
  const char* text = "abcdefghij";
  int32_t rect[4] = {0, 0, 200, 20};
  // Right-aligned, the text's last character ends at the right edge: the
  // mirror boundaries are counted from there.
  struct { int32_t x; int32_t left, right; } cases[] = {{0, 0, 0},     {3, 0, 0},     {4, 1, 0},    {70, 10, 0},
                                                         {200, 10, 10}, {197, 10, 10}, {196, 10, 9}, {130, 10, 0},
                                                         {-5, 0, 0},    {25, 4, 0},    {172, 10, 6}};
  // The expected values fit a character width of 7 pixels with rounding to the nearest boundary: x
  // = 3 gives 0, x = 4 gives 1 and x = 25 gives 4. Right-aligned, the 70 pixels of text begin at
  // 130, so x = 172 is 42 pixels in, boundary 6.
  for (auto& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(GetClosestChar(dc, rect, text, 10, c.x, 0), c.left);
    EXPECT_EQ(GetClosestChar(dc, rect, text, 10, c.x, 1), c.right);
  }
  // An empty text or a null rectangle answers 0, although x = 30 would otherwise fall on boundary
  // 4.
  EXPECT_EQ(GetClosestChar(dc, rect, text, 0, 30, 0), 0);
  EXPECT_EQ(GetClosestChar(dc, nullptr, text, 10, 30, 0), 0);
  DeleteDC(dc);
}
