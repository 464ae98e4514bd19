// Conversions of lengths and colours, text copies and the line-break split.
#include <gtest/gtest.h>

#include "print/quillpress/qptext.h"
#include "print/quillpress/qpunits.h"

namespace {
TEST(QpUnits, DeviceUnitsRoundHalfUpInSinglePrecision) {
  struct CASE_T {
    int32_t value, dpi, device, back;
  } cases[] = {
      {100, 300, 300, 100}, {1, 300, 3, 1}, {50, 96, 48, 50}, {-100, 300, -300, -100}, {33, 600, 198, 33}, {0, 0, 0, 0},
  };
  for (const CASE_T& c : cases) {
    EXPECT_EQ(qpToDevice(c.value, c.dpi), c.device) << c.value << " at " << c.dpi;
    EXPECT_EQ(qpFromDevice(c.device, c.dpi), c.back) << c.device << " at " << c.dpi;
  }
  // 0.01 is a little less in single precision, but 150 times it rounds to
  // 1.5 again, whatever the build's optimisation.
  EXPECT_EQ(qpToDevice(1, 150), 2);
  EXPECT_EQ(qpToDevice(-1, 150), -1);
  EXPECT_EQ(qpToDevice(1000, 96), 960);
  // Lengths whose device units pass 32 bits stay at the end of the range.
  EXPECT_EQ(qpToDevice(INT32_MAX, 600), INT32_MAX);
  EXPECT_EQ(qpToDevice(INT32_MIN, 600), INT32_MIN);
  EXPECT_EQ(qpFromDevice(INT32_MAX, 1), INT32_MAX);
  EXPECT_EQ(qpFromDevice(INT32_MIN, 1), INT32_MIN);
}

// The millimetre exports' conversion, truncated toward zero, with the
// sentinels kept where asked.
TEST(QpUnits, MillimetresTruncateAndKeepSentinels) {
  struct CASE_T {
    int32_t mm;
    bool keepCurrent, keepEdge;
    int32_t inch;
  } cases[] = {
      {254, true, true, 100},     {253, false, false, 99},   {-254, false, false, -100},
      {-999, true, false, -999},  {-998, true, false, -394}, {-998, false, true, -998},
      {-999, false, true, -394},  {1, true, true, 0},        {10000, false, false, 3952},
  };
  for (const CASE_T& c : cases)
    EXPECT_EQ(qpMmToInchKeep(c.mm, c.keepCurrent, c.keepEdge), c.inch) << c.mm;
}

TEST(QpUnits, PrintColours) {
  EXPECT_EQ(qpPrintColor(255, 0, 0), 65280);
  EXPECT_EQ(uint32_t(qpPrintColor(0x12, 0x34, 0x56)), 0x56341200u);
  EXPECT_EQ(qpPrintColor(256 + 1, 0, 0), 256);   // each part taken as 8 bits
  EXPECT_EQ(qpColor(qpPrintColor(0x12, 0x34, 0x56)), 0x563412u);
  EXPECT_EQ(qpColor(int32_t(0xffffffffu)), 0xffffffu);   // the low byte is ignored
}

TEST(QpText, CopiesStopAtTheLengthOrANul) {
  const char text[] = "abc\0def";
  EXPECT_EQ(qpCopyText(text, 2), "ab");
  EXPECT_EQ(qpCopyText(text, 7), "abc");
  EXPECT_EQ(qpCopyText(text, 100), "abc");   // the NUL ends it before the length
  EXPECT_EQ(qpCopyText(text, 0), "");
  EXPECT_EQ(qpCopyText(text, -5), "");
  EXPECT_EQ(qpCopyText(nullptr, 10), "");
}

TEST(QpText, LinesEndAtEveryKindOfBreak) {
  using L = std::vector<std::string>;
  struct CASE_T {
    const char* text;
    L lines;
  } cases[] = {
      {"A\r\n\r\nB", {"A", "", "B"}}, {"A\rB", {"A", "B"}},       {"A\nB", {"A", "B"}},
      {"A\n\rB", {"A", "B"}},         {"A\n\nB", {"A", "", "B"}}, {"A\r\rB", {"A", "", "B"}},
      {"A\n\r\nB", {"A", "", "B"}},   {"A\r\n", {"A", ""}},       {"", {""}},
      {"plain", {"plain"}},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(qpSplitLines(c.text), c.lines) << c.text;
}

TEST(QpText, NamesLoseTrailingSpacesButNotTheirFirstCharacter) {
  EXPECT_EQ(qpTrimName("logo.bmp   "), "logo.bmp");
  EXPECT_EQ(qpTrimName("   "), " ");
  EXPECT_EQ(qpTrimName(" a b "), " a b");
  EXPECT_EQ(qpTrimName(""), "");
}
}  // namespace
