/*
 * Checks the string helpers and a few numeric ones against fixed results, including cut, empty and
 * out-of-range input. The trimming, padding and case helpers change the caller's buffer, so they
 * get writable arrays, and some checks go on from the text the one before left behind. Positions
 * come in two styles: strPos counts from 0 and gives -1 for no match, while strFindChar counts
 * from 1 and gives 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mxstr.h"

namespace {
TEST(StrHelp, Delete) {
  // The start counts from 1, so 3 and 2 remove "cd". A start of 0 acts like 1, a count past the
  // end stops at the end, and a start past the end or a negative count removes nothing.
  struct {
    const char* text;
    int start, count;
    const char* expected;
  } cases[] = {
      {"abcdef", 3, 2, "abef"}, {"abcdef", 0, 2, "cdef"},  {"abcdef", 7, 2, "abcdef"},
      {"abcdef", 5, 9, "abcd"}, {"abcdef", 2, -1, "abcdef"}, {"", 1, 1, ""},
  };
  for (const auto& c : cases) {
    char buf[16];
    std::strcpy(buf, c.text);
    EXPECT_STREQ(strDelete(buf, c.start, c.count), c.expected) << c.text << " " << c.start << " " << c.count;
  }
}

TEST(StrHelp, SearchAndSkip) {
  EXPECT_EQ(strPos("cd", "abcdef"), 2);
  EXPECT_EQ(strPos("xy", "abcdef"), -1);
  EXPECT_EQ(strFindChar('c', "abcabc", 1), 3);
  EXPECT_EQ(strFindChar('c', "abcabc", 4), 6);
  // A start below 1 searches from the first character.
  EXPECT_EQ(strFindChar('c', "abcabc", -3), 3);
  EXPECT_EQ(strFindChar('c', "abcabc", 7), 0);
  EXPECT_EQ(strFindChar('x', "abc", 1), 0);
  const char* t = "  first second";
  // Leading blanks are skipped before the word, and the result stops at the blank after it.
  EXPECT_STREQ(strSkipWord(t), " second");
  EXPECT_STREQ(strSkipWord(""), "");
}

TEST(StrHelp, Trims) {
  char a[] = "\t abc \r\n";
  EXPECT_STREQ(strTrimRight(a), "\t abc");
  EXPECT_STREQ(strTrimLeft(a), "abc");
  char b[8] = {'x', 'y', ' ', '\0', ' ', '\0', 'q', 'q'};
  // Counting back from the sixth byte passes NUL, blank, NUL and blank and stops at 'y', which
  // leaves 2. The two q's lie outside the count.
  EXPECT_EQ(strTrimRightN(b, 6), 2);  // blanks and NULs from the end
  EXPECT_STREQ(b, "xy");
  char c[] = "   ab  ";
  // Of the first 5 characters 3 are blanks, so 2 remain; they are moved to the front of the array
  // and ended with a NUL.
  EXPECT_EQ(strTrimLeftN(c, 5), 2);
  EXPECT_STREQ(c, "ab");
  char d[] = "abc   zzz";
  EXPECT_STREQ(strTrimRightSized(d, 7), "abc");
}

TEST(StrHelp, PadRight) {
  char buf[300];
  std::strcpy(buf, "ab");
  EXPECT_STREQ(strPadRight(buf, 5), "ab   ");
  std::strcpy(buf, "abcdef");
  EXPECT_STREQ(strPadRight(buf, 3), "abc");
  std::strcpy(buf, "x");
  // The padding stops at the limit rather than at the requested 280.
  EXPECT_EQ(std::strlen(strPadRight(buf, 280)), size_t(STR_PAD_LIMIT - 1));
}

TEST(StrHelp, CaseAndCompare) {
  char t[] = "Morvex 12\xe9";
  EXPECT_STREQ(strUpper(t), "MORVEX 12\xc9");
  EXPECT_STREQ(strLower(t), "morvex 12\xe9");
  EXPECT_EQ(strCompareNoCase("ABC", "abc"), 0);
  EXPECT_EQ(strCompareNoCase("abc", "ABD"), -1);
  EXPECT_EQ(strCompareNoCase("abd", "ABC"), 1);
  EXPECT_EQ(strCompareNoCase("ab", "abc"), -1);
  EXPECT_EQ(strCompareNoCaseN("abcX", "ABCy", 3), 0);
  EXPECT_EQ(strCompareNoCaseN("a", "b", 0), 0);
}

TEST(StrHelp, Concatenation) {
  EXPECT_STREQ(strConcatTemp("ORDERS", ".dat"), "ORDERS.dat");
  char dest[32] = "base";
  // The destination may also be the first source, which appends to it. The null pointer ends the
  // list; a null destination, as used below, still yields a joined text.
  EXPECT_STREQ(strConcatList(dest, dest, "/", "name", nullptr), "base/name");
  EXPECT_STREQ(strConcatList(dest, "x", "y", nullptr), "xy");
  EXPECT_STREQ(strConcatList(nullptr, "a", "b", "c", nullptr), "abc");
  // The first text alone fills the temporary buffer, so the result is cut to leave room for the
  // NUL and "tail" is lost.
  std::string longText(STR_TEMP_SIZE, 'q');
  EXPECT_EQ(std::strlen(strConcatTemp(longText.c_str(), "tail")), size_t(STR_TEMP_SIZE - 1));
}

TEST(StrHelp, NumericHelpers) {
  EXPECT_EQ(utilMax(-3, 2), 2);
  EXPECT_EQ(utilMin(-3, 2), -3);
  EXPECT_EQ(utilPackTwoBytes("\x01\x02"), 0x0201);
  char out[2];
  utilUnpackTwoBytes(0xBEEF, out);
  EXPECT_EQ(uint8_t(out[0]), 0xEF);
  EXPECT_EQ(uint8_t(out[1]), 0xBE);
  // January and February give 31 + 28 = 59, so no leap day is counted.
  EXPECT_EQ(dateDaysBeforeMonth(3), 59);
  EXPECT_EQ(dateDaysBeforeMonth(13), 366);
  EXPECT_EQ(dateDaysBeforeMonth(15), 1000);
  EXPECT_EQ(dateDaysBeforeMonth(16), 0);
}
}  // namespace
