/*
 * Pins the path predicates and the lower-casing helper of utils to fixed inputs. The path table
 * runs every row through both predicates, so a new row must state both answers for its name.
 */
#include <gtest/gtest.h>

#include "utils/FileNames.h"
#include "utils/StringCase.h"

namespace {

TEST(FileNames, AbsoluteAndExtension) {
  struct Case {
    const char* name;
    bool absolute;
    bool extension;
  };
  const Case cases[] = {
      {"", false, false},
      {"C", false, false},
      {"C:", true, false},
      {"C:\\ws\\Window.pkg", true, true},
      {"\\\\server\\share\\a", true, false},
      {"\\lib\\Window", false, false},  // a single backslash is relative
      {"/usr/lib.old/Window", true, true},  // '/' is no separator for the extension
      {"Window", false, false},
      {"Window.inc", false, true},
      {"lib.old\\Window", false, false},
      {"lib.old/Window", false, true},
      {"x.", false, true},
      {".\\x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::IsAbsolutePath(c.name), c.absolute) << c.name;
    EXPECT_EQ(utils::HasExtension(c.name), c.extension) << c.name;
  }
}

// Digits, '_' and '$' have no lower case, and the byte 0x82 lies outside ASCII, so all must come
// through unchanged.
TEST(StringCase, ToLowerKeepsOtherBytes) {
  EXPECT_EQ(utils::ToLower("RowId_9$\x82"), "rowid_9$\x82");
  EXPECT_EQ(utils::ToLower(""), "");
}

}  // namespace
