// Window texts between the runtime's OEM texts and the ANSI windows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage/codepage.h"
#include "runtime/gui/tests/window_fixture.h"
#include "runtime/gui/wintext.h"

namespace {
// "Größe ÄÖÜ" in the ANSI page 1252.
const char* const ANSI_TEXT = "Gr\xF6\xDF" "e \xC4\xD6\xDC";

class WindowText : public WindowLayer {
 protected:
  void SetUp() override {
    WindowLayer::SetUp();
    char oem[32];
    CharToOemA(ANSI_TEXT, oem);
    oem_ = oem;
    ASSERT_NE(oem_, ANSI_TEXT) << "the OEM page spells it differently";
    w_ = window(nullptr, "VxForeign");
  }
  std::string held() const {
    char b[64] = {};
    GetWindowTextA(w_, b, sizeof b);
    return b;
  }
  std::string oem_;
  HWND w_ = 0;
};

// An OEM text set and read back is unchanged, the window holding its 1252
// form; with the flag off the bytes go through as they are.
TEST_F(WindowText, OemTextsRoundTripAndPlainTextsPassUnchanged) {
  struct CASE_T {
    int32_t oem;
    std::string in, window;
  } cases[] = {
      {1, oem_, ANSI_TEXT},
      {0, oem_, oem_},
      {0, ANSI_TEXT, ANSI_TEXT},
      {1, "plain", "plain"},
      {1, "", ""},
  };
  for (const CASE_T& c : cases) {
    std::string caller = c.in;
    EXPECT_EQ(winSetText(w_, caller.c_str(), c.oem), TRUE);
    EXPECT_EQ(caller, c.in) << "the caller's text is left alone";
    EXPECT_EQ(held(), c.window);
    char back[64];
    std::memset(back, 'x', sizeof back);
    EXPECT_EQ(winGetText(w_, back, sizeof back, c.oem), LRESULT(c.in.size()));
    EXPECT_EQ(std::string(back), c.in);
  }
}

// A dead window, a null text or buffer, or a size of 0: 0 and nothing
// written; a short buffer gets the text cut and terminated.
TEST_F(WindowText, BadArgumentsAndShortBuffers) {
  winSetText(w_, "abcdef", 0);
  char b[8] = "keep";
  EXPECT_EQ(winGetText(w_, b, 0, 0), 0);
  EXPECT_STREQ(b, "keep");
  EXPECT_EQ(winGetText(w_, nullptr, 8, 0), 0);
  EXPECT_EQ(winGetText(w_, b, 4, 0), 3);
  EXPECT_STREQ(b, "abc");
  // Buffers of exactly the size given: nothing past them is written.
  for (int32_t size = 1; size <= 8; size++) {
    for (int32_t oem : {0, 1}) {
      std::unique_ptr<char[]> exact(new char[size_t(size)]);
      int32_t want = size - 1 < 6 ? size - 1 : 6;
      EXPECT_EQ(winGetText(w_, exact.get(), size, oem), want) << size;
      EXPECT_EQ(std::string(exact.get()), std::string("abcdef", size_t(want))) << size;
    }
  }
  HWND dead = window(nullptr, "VxForeign");
  DestroyWindow(dead);
  std::strcpy(b, "keep");
  EXPECT_EQ(winGetText(dead, b, 8, 1), 0);
  EXPECT_STREQ(b, "keep");
  EXPECT_EQ(winSetText(dead, "x", 1), 0);
  for (int32_t oem : {1, 0}) {
    EXPECT_EQ(winSetText(w_, nullptr, oem), 0) << oem;
    EXPECT_EQ(held(), "abcdef") << "a null text changes nothing";
  }
}

TEST_F(WindowText, ObjectTextsFollowTheObjectsOemFlag) {
  OBJECT_T* o = object();
  char out[64];
  for (int32_t flag : {1, 0}) {
    *guiOemFlag(o) = flag;
    ASSERT_EQ(guiTextToOem(o, ANSI_TEXT, out), 1);
    EXPECT_EQ(std::string(out), flag ? oem_ : std::string(ANSI_TEXT)) << flag;
    ASSERT_EQ(guiTextToAnsi(o, oem_.c_str(), out), 1);
    EXPECT_EQ(std::string(out), flag ? std::string(ANSI_TEXT) : oem_) << flag;
    // In place, and from nothing.
    std::strcpy(out, ANSI_TEXT);
    guiTextToOem(o, out, out);
    EXPECT_EQ(std::string(out), flag ? oem_ : std::string(ANSI_TEXT));
    std::strcpy(out, "old");
    guiTextToAnsi(o, nullptr, out);
    EXPECT_STREQ(out, "");
    // At most `length` characters.
    std::memset(out, '-', sizeof out);
    guiTextToOemN(o, ANSI_TEXT, out, 3);
    EXPECT_EQ(std::string(out, 4), (flag ? oem_.substr(0, 3) : std::string(ANSI_TEXT, 3)) + "-");
    guiTextToAnsiN(o, "ab", out, 10);
    EXPECT_STREQ(out, "ab") << "a shorter text is terminated";
  }
  EXPECT_EQ(guiTextToOem(o, "x", nullptr), 0);
}
}  // namespace
