// The clipboard's pictures: one owner at a time, handles taken over and
// freed when replaced or emptied.
#include <gtest/gtest.h>

#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/globalmem/globalmem.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Handles passed to the deleter, in order. They sit in a static because the deleter is a plain
// function pointer and its lambda can capture nothing.
std::vector<HANDLE>& deleted() {
  static std::vector<HANDLE> d;
  return d;
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    // The deleter goes in before the reset, so a bitmap left over from earlier lands in the list,
    // which is then cleared.
    platClipboardSetBitmapDeleter([](HANDLE h) { deleted().push_back(h); });
    platClipboardReset();
    deleted().clear();
  }
  void TearDown() override {
    // Reset comes first, while the deleter can still receive a bitmap the test left behind.
    platClipboardReset();
    platClipboardSetBitmapDeleter(nullptr);
  }
};

TEST_F(Clipboard, PicturesAreTakenOverAndFreedWhenReplacedOrEmptied) {
  // Bitmap handles here are plain numbers, because the store only compares them and passes them to
  // the deleter.
  EXPECT_EQ(SetClipboardData(CF_BITMAP, 77), 0u) << "not open";
  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_FALSE(OpenClipboard(0)) << "one owner at a time";
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SetClipboardData(CF_BITMAP, 77), 77u);
  // This one must be a real global block, since the store releases it with GlobalFree.
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, 64);
  EXPECT_EQ(SetClipboardData(CF_DIB, dib), dib);
  EXPECT_EQ(SetClipboardData(99, 5), 0u) << "a format it does not keep";
  EXPECT_EQ(SetClipboardData(CF_BITMAP, 78), 78u);
  EXPECT_EQ(deleted(), (std::vector<HANDLE>{77})) << "the bitmap it held is deleted";
  EXPECT_EQ(GetClipboardData(CF_BITMAP), 78u);
  EXPECT_EQ(GetClipboardData(CF_DIB), dib);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardData(CF_BITMAP), 0u) << "closed";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));

  ASSERT_TRUE(OpenClipboard(0));
  EXPECT_TRUE(EmptyClipboard());
  // Emptying needed the clipboard open; the closing checks below need it closed again.
  EXPECT_TRUE(CloseClipboard());
  EXPECT_EQ(deleted(), (std::vector<HANDLE>{77, 78}));
  EXPECT_EQ(GlobalSize(dib), 0u) << "the block is freed";
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
  EXPECT_FALSE(EmptyClipboard()) << "not open";
  EXPECT_FALSE(CloseClipboard());
}

TEST_F(Clipboard, HeldByOneWindowAtATime) {
  const HWND a = HWND(0x1001), b = HWND(0x1002);
  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_TRUE(OpenClipboard(a)) << "its holder may open it again";
  for (HWND other : {b, HWND(0)}) {
    // Cleared so that the check below sees the error of this call and not of the one before.
    SetLastError(0);
    EXPECT_FALSE(OpenClipboard(other));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  // Two opens by `a` made the depth 2. This close leaves 1, so `b` is still refused until the
  // second close.
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(OpenClipboard(b)) << "still open once";
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(OpenClipboard(b));
  EXPECT_TRUE(CloseClipboard());
}
}  // namespace
