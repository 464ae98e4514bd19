/*
 * Checks the code page tables and the conversion calls built on them. The tables are compared byte
 * by byte with the C library's iconv, so the expected values come from an independent source. The
 * other tests use short texts with known bytes to pin down sizes, default characters, invalid
 * input and the choice of OEM page.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "platform/codepage/codepage.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// The C library's own conversion of one byte to UTF-16; false when unmappable.
bool iconvByte(const char* charset, uint8_t byte, char16_t* out) {
  // Naming the byte order keeps iconv from writing a byte order mark, so one character yields just
  // its own bytes.
  iconv_t cd = iconv_open("UTF-16LE", charset);
  if (cd == iconv_t(-1)) return false;
  char in[1] = {char(byte)};
  char buf[8];
  char* ip = in;
  char* op = buf;
  size_t il = 1, ol = sizeof buf;
  size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  // Exactly two output bytes means one UTF-16 unit; anything else counts as unmappable.
  if (r == size_t(-1) || sizeof buf - ol != 2) return false;
  *out = char16_t(uint8_t(buf[0]) | (uint8_t(buf[1]) << 8));
  return true;
}

TEST(CodePage, TablesAgreeWithTheCLibrary) {
  struct PageCase {
    UINT cp;
    const char* charset;
  };
  for (const PageCase& c : {PageCase{437, "IBM437"}, PageCase{850, "IBM850"}, PageCase{1252, "CP1252"}}) {
    int mapped = 0;
    for (int b = 0; b < 256; b++) {
      char16_t want;
      // Bytes the C library leaves undefined have nothing to compare with and are skipped.
      if (!iconvByte(c.charset, uint8_t(b), &want)) continue;
      mapped++;
      char in = char(b);
      char16_t got = 0;
      ASSERT_EQ(MultiByteToWideChar(c.cp, 0, &in, 1, &got, 1), 1);
      EXPECT_EQ(got, want) << c.charset << " byte " << b;
      char back = 0;
      // The way back must give the same byte, which also shows that no other byte took its place
      // in the reverse map.
      ASSERT_EQ(WideCharToMultiByte(c.cp, 0, &got, 1, &back, 1, nullptr, nullptr), 1);
      EXPECT_EQ(uint8_t(back), b) << c.charset << " byte " << b;
    }
    // 251 is 256 less the five undefined bytes of page 1252, which the next test covers.
    EXPECT_GE(mapped, 251) << c.charset;   // the C library must really have answered
  }
}

TEST(CodePage, UndefinedAnsiBytesAreC1Controls) {
  for (uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) {
    char in = char(b);
    char16_t got = 0;
    ASSERT_EQ(MultiByteToWideChar(1252, 0, &in, 1, &got, 1), 1);
    EXPECT_EQ(got, char16_t(b));
  }
}

TEST(CodePage, SizesShortBuffersAndDefaults) {
  char16_t w[8];
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);   // with the NUL
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 0), 3);
  SetLastError(0);
  // Three units are one short of "abc" with its NUL.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(777, 0, "abc", -1, w, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  // Page 1252 has the euro sign at 0x80 but no Han character, while 437 has neither. That is why
  // the results below differ.
  const char16_t euroAndHan[] = {0x20AC, 0x4E2D, 'x', 0};
  char out[8];
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(1252, 0, euroAndHan, -1, out, 8, nullptr, &used), 4);
  EXPECT_STREQ(out, "\x80?x");
  EXPECT_TRUE(used);
  EXPECT_EQ(WideCharToMultiByte(437, 0, euroAndHan, -1, out, 8, "#", &used), 4);
  EXPECT_STREQ(out, "##x");
  // UTF-8 takes no default character, so passing one is an error.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, euroAndHan, -1, out, 8, "#", nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePage, Utf8) {
  const char text[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";   // a é € U+1F600
  char16_t w[16];
  int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, w, 16);
  // One unit each for a, é and €, two for U+1F600, and the NUL.
  ASSERT_EQ(n, 6);
  EXPECT_EQ(w[1], 0xE9);
  EXPECT_EQ(w[2], 0x20AC);
  EXPECT_EQ(w[3], 0xD83D);
  EXPECT_EQ(w[4], 0xDE00);
  char back[16];
  // 1 + 2 + 3 + 4 bytes and the NUL make 11, the size of the original array.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, w, n, back, 16, nullptr, nullptr), int(sizeof text));
  EXPECT_STREQ(back, text);

  // Invalid input: replaced, or refused when asked.
  const char bad[] = "x\xC0\xAFy\xED\xA0\x80";   // overlong "/", an encoded surrogate
  // The explicit length leaves out the array's NUL.
  n = MultiByteToWideChar(CP_UTF8, 0, bad, int(sizeof bad - 1), w, 16);
  ASSERT_GT(n, 2);
  EXPECT_EQ(w[0], 'x');
  EXPECT_EQ(w[1], 0xFFFD);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, -1, w, 16), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  const char16_t lone[] = {'a', 0xDC00, 0};
  // One byte for a, three for U+FFFD in place of the lone surrogate, and the NUL.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, -1, back, 16, nullptr, nullptr), 5);
  EXPECT_STREQ(back, "a\xEF\xBF\xBD");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, back, 16, nullptr, nullptr), 0);
}

TEST(CodePage, OemAndAnsi) {
  platSetOemCodePage(437);
  EXPECT_EQ(GetOEMCP(), 437u);
  char buf[16];
  // é is 0xE9 in 1252 and 0x82 in 437; the euro sign has no OEM form.
  ASSERT_TRUE(CharToOemA("\xE9\x80z", buf));
  EXPECT_STREQ(buf, "\x82?z");
  ASSERT_TRUE(OemToCharA("\x82\xC9", buf));   // é and a box corner, which 1252 lacks
  EXPECT_STREQ(buf, "\xE9?");
  // In place, by length, with a NUL inside.
  char same[] = {'\xE9', 0, '\xE9'};
  ASSERT_TRUE(CharToOemBuffA(same, same, 3));
  // Both strings are built with a length, since the NUL in the middle would otherwise end them.
  EXPECT_EQ(std::string(same, 3), std::string("\x82\0\x82", 3));
  EXPECT_FALSE(CharToOemA(nullptr, buf));

  platSetOemCodePage(850);   // 850 has Ø (0x9D), 437 has ¥ there
  ASSERT_TRUE(CharToOemA("\xD8", buf));
  EXPECT_STREQ(buf, "\x9D");
  setenv("VX_OEM_CODEPAGE", "850", 1);
  // 0 forgets the 850 set above, so the answer below really comes from the environment.
  platSetOemCodePage(0);
  EXPECT_EQ(GetOEMCP(), 850u);
  unsetenv("VX_OEM_CODEPAGE");
  // Clears the remembered page once the setting is gone, so later tests start from the default
  // 437.
  platSetOemCodePage(0);
  EXPECT_EQ(GetOEMCP(), 437u);
}
}  // namespace
