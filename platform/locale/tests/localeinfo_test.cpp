// Day and month names of US English (every other locale is refused) and the
// user's number separators.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/locale/localeinfo.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

// The first and last entries of the name ranges catch an index that is off by one. Each item is
// read twice, once into a buffer and once with size 0, and both must give the length with the NUL.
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

// Three refusals: a locale other than the known ones, the item just past December, and "Monday",
// which needs 7 bytes and gets 4.
TEST(LocaleInfo, OtherLocalesItemsAndShortBuffersAreRefused) {
  char buf[4] = "x";
  struct { LCID locale; LCTYPE type; int size; DWORD error; } cases[] = {
      {0x407, LOCALE_SDAYNAME1, 4, ERROR_INVALID_PARAMETER},
      {0x409, LOCALE_SABBREVMONTHNAME1 + 12, 4, ERROR_INVALID_PARAMETER},
      {0x409, LOCALE_SDAYNAME1, 4, ERROR_INSUFFICIENT_BUFFER}};
  for (auto& c : cases) {
    // Cleared so that an error left by the case before cannot pass for this one's.
    SetLastError(0);
    EXPECT_EQ(GetLocaleInfoA(c.locale, c.type, buf, c.size), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// The user's separators come from the control panel's values in the
// registry; US English keeps its own whatever the user chose.
TEST(LocaleInfo, UserSeparatorsFollowTheControlPanel) {
  // A writable array, since mkdtemp puts the name it made in place of the X's.
  char tmpl[] = "/tmp/vxlocaleXXXXXX";
  std::string dir = mkdtemp(tmpl);
  // Set before the first lookup below, and unset at the end so that later tests do not run with a
  // directory that is gone.
  setenv("VX_REGISTRY_DIR", dir.c_str(), 1);
  // Joins the count and the text, so one comparison checks both: "2:." is one character and its
  // NUL.
  auto item = [](LCID locale, LCTYPE type) {
    char buf[8] = "?";
    int n = GetLocaleInfoA(locale, type, buf, sizeof buf);
    return std::to_string(n) + ":" + buf;
  };
  // No separator has been stored yet, so the defaults must come back.
  EXPECT_EQ(item(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL), "2:.");
  EXPECT_EQ(item(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND), "2:,");
  HKEY k = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Control Panel\\International", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // The sizes count the NUL: 2 for the comma, 1 for the empty text.
  RegSetValueExA(k, "sDecimal", 0, REG_SZ, reinterpret_cast<const BYTE*>(","), 2);
  RegSetValueExA(k, "sThousand", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1);
  RegCloseKey(k);
  // The values show at once, because each call for the user's locale opens the registry key anew.
  EXPECT_EQ(item(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL), "2:,");
  EXPECT_EQ(item(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND), "1:");   // the user chose none
  // These two locales must not pick up the values just stored.
  EXPECT_EQ(item(LOCALE_US_ENGLISH, LOCALE_SDECIMAL), "2:.");
  EXPECT_EQ(item(LOCALE_SYSTEM_DEFAULT, LOCALE_STHOUSAND), "2:,");
  unsetenv("VX_REGISTRY_DIR");
  std::filesystem::remove_all(dir);
}
