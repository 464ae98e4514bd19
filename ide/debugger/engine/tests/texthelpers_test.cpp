/*
 * Checks the engine's text helpers: changing a file name's extension, giving the text for a system
 * error number, and converting strings between code pages. The tests share no state and compare
 * results with literal bytes, so a failure points at one conversion.
 */
#include <gtest/gtest.h>

#include "engine/TextHelpers.h"

using namespace dbg;

// A dot in a directory name is no extension: "C:\my.dir\order" gets ".dbg" appended, while
// "a.b.exe" loses what follows its last dot.
TEST(TextHelpers, ReplaceExtension) {
  struct Case {
    const char *name, *want;
  } cases[] = {
      {"C:\\prog\\order.exe", "C:\\prog\\order.dbg"},
      {"C:\\my.dir\\order", "C:\\my.dir\\order.dbg"},
      {"/home/my.dir/order", "/home/my.dir/order.dbg"},
      {"order.", "order.dbg"},
      {"", ".dbg"},
      {"a.b.exe", "a.b.dbg"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceExtension(c.name, "dbg"), c.want) << c.name;
}

TEST(TextHelpers, ErrorTexts) {
  EXPECT_EQ(GetWin32ErrorText(2), "No such file or directory\n");
  EXPECT_EQ(GetWin32ErrorText(5), "Permission denied\n");
  // The fallback text has no newline at its end, unlike the two system texts above.
  EXPECT_EQ(GetWin32ErrorText(0xDEADBEEF), "Unknown error");
}

TEST(TextHelpers, CodePageConversions) {
  // The conversion ends at the first NUL, so the five bytes give "ab".
  EXPECT_EQ(ToAnsiString(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(ToAnsiString("\x81"), "\xFC");   // OEM 437 u-umlaut
  EXPECT_EQ(ToOemString("\xFC"), "\x81");
  EXPECT_EQ(BstrToString(nullptr), "");
  EXPECT_EQ(BstrToString(u"Gr\u00fc\u00dfe"), "Gr\xFC\xDF" "e");
  EXPECT_EQ(WideToAnsiString(u"x\u20ACy"), "x\x80y");
}
