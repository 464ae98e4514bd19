// Day and month names and number separators of US English; every other locale is refused.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/locale/localeinfo.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

TEST(LocaleInfo, NamesOfUsEnglish) {
  struct { LCID locale; LCTYPE type; const char* text; } cases[] = {
      {0x409, LOCALE_SDAYNAME1, "Monday"},           {0x409, LOCALE_SDAYNAME1 + 6, "Sunday"},
      {0x409, LOCALE_SABBREVDAYNAME1 + 2, "Wed"},    {0x409, LOCALE_SMONTHNAME1 + 1, "February"},
      {0x409, LOCALE_SABBREVMONTHNAME1 + 11, "Dec"}, {LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1, "January"},
      {0x409, LOCALE_SDECIMAL, "."},                 {LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, ","}};
  for (auto& c : cases) {
    char buf[32] = "";
    EXPECT_EQ(GetLocaleInfoA(c.locale, c.type, buf, sizeof buf), int(std::strlen(c.text)) + 1);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(GetLocaleInfoA(c.locale, c.type, nullptr, 0), int(std::strlen(c.text)) + 1);
  }
}

TEST(LocaleInfo, OtherLocalesItemsAndShortBuffersAreRefused) {
  char buf[4] = "x";
  struct { LCID locale; LCTYPE type; int size; DWORD error; } cases[] = {
      {0x407, LOCALE_SDAYNAME1, 4, ERROR_INVALID_PARAMETER},
      {0x409, LOCALE_SABBREVMONTHNAME1 + 12, 4, ERROR_INVALID_PARAMETER},
      {0x409, LOCALE_SDAYNAME1, 4, ERROR_INSUFFICIENT_BUFFER}};
  for (auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoA(c.locale, c.type, buf, c.size), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}
