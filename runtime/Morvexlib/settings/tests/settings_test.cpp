/*
 * Feeds small settings files to the reader and checks the global state they change: date and
 * number formats, options, key codes, class defaults, character tables and fallback error texts. A
 * line's number is section times 256 plus item, and the tests cover values that are cut, ignored
 * or out of range. The fixture saves part of the global state and clears the environment, while
 * tests that touch other globals put those back themselves. Further tests cover the order in which
 * settings files are found, environment lookups and the packed format byte.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>

#include "errneighbours.h"
#include "tests/support/errtextfile.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"

namespace {
class Settings : public ::testing::Test {
 protected:
  // Without MXINI, HOME and a search list, the reader can find no settings file except the one a
  // test supplies.
  void SetUp() override {
    saved = localeFormats;
    savedOptions = iniOptions;
    unsetenv("MXINI");
    unsetenv("HOME");
    pathSetSearchList("");
  }
  // Key codes are zeroed rather than restored, and HOME gets a fixed value rather than its earlier
  // one, so later tests must not count on either surviving.
  void TearDown() override {
    localeFormats = saved;
    iniOptions = savedOptions;
    std::memset(iniKeyCodes, 0, sizeof iniKeyCodes);
    unsetenv("MXINI");
    setenv("HOME", "/root", 1);
    pathSetSearchList("");
  }
  // The null name makes the reader turn to MXINI, which points at the file just written. Nothing
  // is reset between two calls in one test, so settings from an earlier call stay unless the new
  // lines replace them.
  void read(const std::string& lines) {
    setenv("MXINI", dir.write("s.cfg", lines).c_str(), 1);
    iniReadConfigFile(nullptr);
  }
  ScratchDir dir;
  LOCALE_FORMATS_T saved;
  INI_OPTIONS_T savedOptions;
};

TEST_F(Settings, DateOrderLine) {
  // 2562 is 10 * 256 + 2, section 10 item 2. The line sets the separator together with the order.
  read("2562=2\n");
  EXPECT_EQ(dateGetFormat(), DATE_YMD);
  EXPECT_EQ(localeFormats.dateSeparator, '.');
  read("2562=1\n");
  EXPECT_EQ(dateGetFormat(), DATE_DMY);
  EXPECT_EQ(localeFormats.dateSeparator, '/');
}

TEST_F(Settings, CommentsAndLinesWithoutEquals) {
  // The order starts as MDY, so a line wrongly applied would show up as YMD. The last line also
  // carries a carriage return before its line feed.
  dateSetFormat(DATE_MDY);
  read("   //2562=2\n2562\n\n  /2562=2\r\n");
  EXPECT_EQ(dateGetFormat(), DATE_MDY);
  EXPECT_EQ(localeFormats.dateSeparator, saved.dateSeparator);
}

TEST_F(Settings, StrictDates) {
  struct {
    const char* line;
    uint8_t strict;
  } cases[] = {{"3340=Y\n", 1}, {"3340=no\n", 0}, {"3340=  true\n", 1}, {"3340=1\n", 1}, {"3340=\n", 0}};
  // The cases run in sequence on one option, so a 0 after a 1 shows that the line really switches
  // it off.
  for (const auto& c : cases) {
    read(c.line);
    EXPECT_EQ(iniOptions.strictDates, c.strict) << c.line;
  }
}

TEST_F(Settings, SectionAndItemArithmetic) {
  // 261 = section 1 item 5; 2566 = section 10 item 6; 2563 = section 10 item 3;
  // 3329 = section 13 item 1; 3330 = section 13 item 2; 3344 = section 13 item 16.
  read("261 = 600\n2566=EURO-EURO-EURO-EURO-EURO\n2563=1\n3329=Weiter\n3330=66\n3344=7\n");
  EXPECT_EQ(iniKeyCodes[5], 600);
  EXPECT_EQ(std::string(iniOptions.currency), "EURO-EURO-EURO-EURO-");  // cut at 20
  EXPECT_EQ(iniOptions.currencyLength, 20);
  // One setting flips both separators: value 1 gives the decimal comma and the thousands dot.
  EXPECT_EQ(localeFormats.decimalSeparator, ',');
  EXPECT_EQ(localeFormats.thousandsSeparator, '.');
  EXPECT_STREQ(iniOptions.continuePrompt, "Weiter");
  EXPECT_EQ(iniOptions.pageValues[0], 66);
  EXPECT_EQ(iniOptions.dbOption, 7);
}

TEST_F(Settings, NumbersOutsideTheirTablesAreIgnored) {
  // A snapshot of the whole structure catches a stray write into any slot, not just the ones a bad
  // number might be expected to hit.
  INI_CLASS_DEFAULTS_T before = iniClassDefaults;
  uint8_t* upper = nullptr;
  GetCharacterTables(0, nullptr, &upper, nullptr, nullptr);
  uint8_t upperA = upper['a'];
  // 320 = section 1 item 64; 2160 = section 8 item 112; 2304 = section 9
  // item 0 with row 99; 2312 = section 9 item 8; 2816 = section 11 item 0
  // with character code 300; -5 = a negative section.
  read("320=1\n2160=1 2 3\n2304=99 5\n2312=0 5\n2816=19660865\n-5=1\n");
  EXPECT_EQ(std::memcmp(&before, &iniClassDefaults, sizeof before), 0);
  EXPECT_EQ(upper['a'], upperA);
  std::string longMarker(40, 'm');
  // These numbers lie inside their tables. 2147 is 8 * 256 + 99, and its three values end with the
  // slot's value, 9. Item 16 of section 9 lands in markers[0] and item 33 in defaultOptions[1].
  read("2147=3 4 9\n2306=2 77\n2320=" + longMarker + "\n2337=5\n");  // 8/99, 9/2, 9/16, 9/33
  EXPECT_EQ(iniClassDefaults.slots[99].value, 9);
  EXPECT_EQ(iniClassDefaults.slots[99].colour2, 4);
  EXPECT_EQ(iniClassDefaults.options[2][2], 77);
  EXPECT_EQ(std::strlen(iniClassDefaults.markers[0]), size_t(CLS_MARKER_SIZE - 1));
  EXPECT_EQ(iniClassDefaults.defaultOptions[1], 5);
  // The class defaults are not among the fixture's saved copies, so they are put back here.
  iniClassDefaults = before;
}

TEST_F(Settings, CharacterTableEntry) {
  uint8_t* upper = nullptr;
  GetCharacterTables(0, nullptr, &upper, nullptr, nullptr);
  // The pointer leads into the live table, which the fixture does not save; the old entry is kept
  // to restore it at the end.
  uint8_t old = upper[0xE9];
  read("2816=" + std::to_string((0xE9 << 16) | 0xC9) + "\n");  // section 11 item 0
  EXPECT_EQ(upper[0xE9], 0xC9);
  upper[0xE9] = old;
}

TEST_F(Settings, FallbackErrorTexts) {
  read("3334=Bad error number\n");  // section 13 item 6
  char buffer[ERR_TEXT_BUFFER];
  errGetText(0, buffer);
  EXPECT_STREQ(buffer, "Bad error number");
  // The text is global and outlives the fixture, so it is set back for later tests.
  errSetFallbackText(ERR_FALLBACK_RANGE, "Error number out of range");
}

TEST_F(Settings, FileLookupOrder) {
  ScratchDir home, pathDir;
  home.write("mxini.cfg", "3330=1\n");
  pathDir.write("mxini.cfg", "3330=2\n");
  pathSetSearchList(pathDir.path().c_str());
  setenv("HOME", home.path().c_str(), 1);
  iniReadConfigFile(nullptr);
  EXPECT_EQ(iniOptions.pageValues[0], 1);  // HOME before the search list
  // A HOME that already ends in a slash must find the same file. The value is zeroed first, so the
  // second 1 has to come from a new read.
  setenv("HOME", (home.path() + "/").c_str(), 1);
  iniOptions.pageValues[0] = 0;
  iniReadConfigFile(nullptr);
  EXPECT_EQ(iniOptions.pageValues[0], 1);
  // With no file in HOME the lookup goes on to the search list, which holds the value 2.
  setenv("HOME", dir.path().c_str(), 1);  // no settings file there
  iniReadConfigFile(nullptr);
  EXPECT_EQ(iniOptions.pageValues[0], 2);
  setenv("MXINI", dir.write("named.cfg", "3330=3\n").c_str(), 1);  // MXINI first
  iniReadConfigFile(nullptr);
  EXPECT_EQ(iniOptions.pageValues[0], 3);
  iniReadConfigFile(dir.write("given.cfg", "3330=4\n").c_str());  // a given name first
  EXPECT_EQ(iniOptions.pageValues[0], 4);
  iniReadConfigFile(dir.file("missing.cfg").c_str());  // skipped silently
  EXPECT_EQ(iniOptions.pageValues[0], 4);
}

TEST_F(Settings, KeyCodes) {
  // Slot 3 serves key 259 because 259 & 63 is 3; 323 & 63 is 3 as well. The reverse lookup answers
  // 256 + 3.
  iniKeyCodes[3] = 700;
  EXPECT_EQ(keyToCode(259), 700);
  EXPECT_EQ(keyToCode(259 + 64), 700);  // number & 63
  EXPECT_EQ(keyToCode(65), 65);
  EXPECT_EQ(keyFromCode(700), 259);
  EXPECT_EQ(keyFromCode(701), 701);  // not in the table
  EXPECT_EQ(keyFromCode(300), 300);
}

TEST(SettingsEnvironment, GetSetting) {
  setenv("MXSOMETHING", "value", 1);
  EXPECT_STREQ(iniGetSetting("MXSOMETHING"), "value");
  unsetenv("MXSOMETHING");
  EXPECT_EQ(iniGetSetting("MXSOMETHING"), nullptr);
  EXPECT_EQ(iniGetSetting(""), nullptr);
}

TEST(Locale, FormatByte) {
  // This test runs without the fixture, so it saves and restores the formats itself.
  LOCALE_FORMATS_T saved = localeFormats;
  fioSetCommitWrites(true);
  dateSetFormat(DATE_DMY);
  EXPECT_EQ(localeFormats.formatByte, int(FORMAT_HIGH_INTEGRITY) | int(DATE_DMY));
  // Changing the date order must replace the date bits alone; the integrity flag set above has to
  // survive.
  dateSetFormat(DATE_YMD);
  EXPECT_EQ(localeFormats.formatByte, int(FORMAT_HIGH_INTEGRITY) | int(DATE_YMD));
  // Clearing the flag lets the initialisation run again, which drops the integrity bit and brings
  // rereadRequired back to 1.
  localeFormats.localeRead = false;
  dateInitLocaleFormats();
  EXPECT_EQ(localeFormats.formatByte & FORMAT_HIGH_INTEGRITY, 0);
  EXPECT_EQ(localeFormats.rereadRequired, 1);
  localeFormats = saved;
}
}  // namespace
