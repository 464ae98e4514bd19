// Start-up: the locale's separators, the settings from the registry key or
// from quillet.ini, the shortcut texts and the number texts they govern.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"
#include "print/quillpress/qpsettings.h"

namespace {
// Every test gets its own temporary directory, and both environment variables point at it. The
// keys a test writes through the registry calls and the quillet.ini it drops there are therefore
// the ones qpSettingsRead finds, and nothing carries over between tests.
class QpSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vxqpsetXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("VX_PROFILE_DIR", dir_.c_str(), 1);
    setenv("VX_REGISTRY_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_PROFILE_DIR");
    unsetenv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir_);
  }
  // Opens the key or creates it. The caller owns the handle and closes it; on failure the test is
  // marked failed but goes on with a handle of 0.
  HKEY key(HKEY root, const char* path) {
    HKEY k = 0;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr), ERROR_SUCCESS);
    return k;
  }
  // The size counts the terminating NUL, as REG_SZ data should: "Weiter" is stored as 7 bytes.
  void text(HKEY k, const char* name, const std::string& value) {
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  }
  // Stores the four bytes of the value as they stand, so the zoom of -1 goes in as 0xFFFFFFFF and
  // has to come back negative to be refused.
  void number(HKEY k, const char* name, int32_t value) {
    RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
  }
  // Decimal comma and thousands point, as a German user has them.
  void germanLocale() {
    HKEY k = key(HKEY_CURRENT_USER, "Control Panel\\International");
    text(k, "sDecimal", ",");
    text(k, "sThousand", ".");
    RegCloseKey(k);
  }
  // Creating the key matters even when nothing is put in it: with the platform flag set, a key
  // that opens keeps read(true) on the registry, while a missing one sends it to the INI file.
  HKEY settingsKey() { return key(HKEY_LOCAL_MACHINE, QP_SETTINGS_KEY); }
  // Each call truncates the file, so it replaces earlier settings and does not add to them. The
  // temporary stream closes at the end of the statement, which gets the text to disk before the
  // next read.
  void ini(const std::string& lines) { std::ofstream(dir_ + "/quillet.ini") << "[SETTINGS]\n" << lines; }
  // With platformFlag false the INI file is read even if the settings key exists. runtimeLoaded
  // chooses between the settings key and the root.
  QP_SETTINGS_T read(bool runtimeLoaded, bool platformFlag = true) {
    QP_STARTUP_T facts;
    facts.runtimeLoaded = runtimeLoaded;
    facts.platformFlag = platformFlag;
    QP_SETTINGS_T s;
    qpSettingsRead(facts, &s);
    return s;
  }
  std::string dir_;
};

TEST_F(QpSettings, TheLocalesSeparatorsAndTheInputDecimal) {
  germanLocale();
  // An empty key is enough here. Without it the INI defaults would apply and decimalOut would be
  // '.' in place of the locale's ','.
  RegCloseKey(settingsKey());
  QP_SETTINGS_T s = read(true);
  EXPECT_EQ(s.decimalOut, ',');
  EXPECT_EQ(s.thousands, '.');
  EXPECT_EQ(s.decimalIn, ',');
  double v = 0;
  ASSERT_TRUE(qpReadNumber("1234,5", s.decimalIn, &v));
  EXPECT_DOUBLE_EQ(v, 1234.5);
  // Without the runtime the values sit directly under the root, and the
  // input decimal is the comma all the same.
  HKEY root = key(HKEY_LOCAL_MACHINE, "");
  RegCloseKey(root);
  s = read(false);
  EXPECT_EQ(s.decimalIn, ',');
  EXPECT_EQ(s.decimalOut, ',');
}

// The same ';' from the locale gives two input decimals: ';' with the runtime and ',' without it.
TEST_F(QpSettings, AUserDecimalOtherThanACommaIsTheInputDecimalOnlyWithTheRuntime) {
  HKEY k = key(HKEY_CURRENT_USER, "Control Panel\\International");
  text(k, "sDecimal", ";");
  RegCloseKey(k);
  RegCloseKey(settingsKey());
  EXPECT_EQ(read(true).decimalIn, ';');
  EXPECT_EQ(read(false).decimalIn, ',');
}

// No locale values are written, so the separators are the defaults. The one decimalIn read here
// must accept both "1234.5" and "1234,5", and reading stops at a second separator: "12,5,1" gives
// 12.5.
TEST_F(QpSettings, AnEnglishLocaleTakesBothDecimalPoints) {
  RegCloseKey(settingsKey());
  QP_SETTINGS_T s = read(true);
  EXPECT_EQ(s.decimalOut, '.');
  EXPECT_EQ(s.thousands, ',');
  struct CASE_T {
    const char* text;
    bool ok;
    double value;
  } cases[] = {{"1234.5", true, 1234.5}, {"1234,5", true, 1234.5}, {" -2,25", true, -2.25},
               {"12,5,1", true, 12.5},   {"abc", false, 0},        {"", false, 0}};
  for (const CASE_T& c : cases) {
    double v = 0;
    EXPECT_EQ(qpReadNumber(c.text, s.decimalIn, &v), c.ok) << c.text;
    // The value is compared only for texts that parse; what a refused text leaves in v is not part
    // of the check.
    if (c.ok) EXPECT_DOUBLE_EQ(v, c.value) << c.text;
  }
}

TEST_F(QpSettings, RegistryValuesReplaceTheirDefaults) {
  HKEY k = settingsKey();
  number(k, "INITIAL_ZOOM", 13);
  // Sixty characters go in and 49 are kept, so the caption is cut and not refused.
  text(k, "CAPTION", std::string(60, 'c'));
  text(k, "NEXT", "Weiter");
  number(k, "NEXT_WIDTH", 90);
  number(k, "SHOW_MAXBUTTON", 0);
  text(k, "THOUSANDSEPARATOR", "'");
  // Only the first character of a separator text counts: ",x" gives ','.
  text(k, "DECIMALSPECIFIER", ",x");
  text(k, "BitmapPath", "c:\\pics;d:\\more");
  text(k, "PRINT_SHORTCUT", "[Ctrl]+[Shift]+Q");
  text(k, "ZOOM_SHORTCUT", "[Shift]+1");   // names no key: no shortcut, the text is shown
  RegCloseKey(k);
  QP_SETTINGS_T s = read(true);
  EXPECT_EQ(s.initialZoom, 0);   // outside 0 to 12
  EXPECT_EQ(s.caption, std::string(49, 'c'));
  // The shortcut text is appended in parentheses with its square brackets turned into spaces, so
  // "[PgDwn]" becomes "( PgDwn )". NEXT and its neighbours show shortcuts that the test never set,
  // which are the defaults; Copy has none.
  EXPECT_EQ(s.labels[QP_LABEL_NEXT], "Weiter( PgDwn )");
  EXPECT_EQ(s.labels[QP_LABEL_PREVIOUS], "Previous( PgUp )");
  EXPECT_EQ(s.labels[QP_LABEL_PRINT], "Print( Ctrl + Shift +Q)");
  EXPECT_EQ(s.labels[QP_LABEL_ZOOM], "Zoom( Shift +1)");
  EXPECT_EQ(s.labels[QP_LABEL_COPY], "Copy");
  EXPECT_EQ(s.widths[QP_WIDTH_NEXT], 90);
  EXPECT_EQ(s.widths[QP_WIDTH_PRINTSETUP], 75);
  EXPECT_EQ(s.showMaxButton, 0);
  EXPECT_EQ(s.showMinButton, 1);
  EXPECT_EQ(s.thousands, '\'');
  EXPECT_EQ(s.decimalOut, ',');
  EXPECT_EQ(s.picturePath, "c:\\pics;d:\\more");
  const QP_SHORTCUT_T& print = s.shortcuts[QP_SHORTCUT_PRINT];
  EXPECT_EQ(print.control, 1);
  EXPECT_EQ(print.shift, 1);
  EXPECT_EQ(print.key, 'Q');
  // A key of 0 stands for no shortcut, although the label above still shows the text.
  EXPECT_EQ(s.shortcuts[QP_SHORTCUT_ZOOM].key, 0);
  EXPECT_EQ(s.shortcuts[QP_SHORTCUT_ZOOM].control, 0);
  EXPECT_EQ(s.shortcuts[QP_SHORTCUT_NEXT].key, QP_KEY_PAGEDOWN);
}

TEST_F(QpSettings, ZoomsOutsideTheListAreTheWholePage) {
  struct CASE_T {
    int32_t zoom, kept;
  } cases[] = {{0, 0}, {12, 12}, {13, 0}, {-1, 0}, {5, 5}};
  // Each value goes through both sources. The key stays in place for the INI read, so it is the
  // false platform flag that selects the file.
  for (const CASE_T& c : cases) {
    HKEY k = settingsKey();
    number(k, "INITIAL_ZOOM", c.zoom);
    RegCloseKey(k);
    EXPECT_EQ(read(true).initialZoom, c.kept) << c.zoom;
    ini("INITIAL_ZOOM=" + std::to_string(c.zoom) + "\n");
    EXPECT_EQ(read(true, false).initialZoom, c.kept) << c.zoom;
  }
}

// A key that does not open falls back to the INI file, with its own
// defaults: labels of at most 14 characters, a thousands separator only
// when named ("s" is a space), the file's separators over the locale's.
TEST_F(QpSettings, AMissingKeyReadsTheIniFile) {
  germanLocale();
  ini("CAPTION=Seitenansicht\nPRINTSETUP=Druckereinrichtung\nTHOUSANDSEPARATOR=s\n"
      "NEXT_SHORTCUT=[Shift]\nPRINT_SHORTCUT=[Ctrl]+D\nPRINT_WIDTH=50\n");
  QP_SETTINGS_T s = read(true);
  EXPECT_EQ(s.caption, "Seitenansicht");
  // The label is cut before the shortcut is added: "Druckereinrichtung" has 18 characters, its
  // first 14 are "Druckereinrich", and "( Ctrl +S)" follows whole.
  EXPECT_EQ(s.labels[QP_LABEL_PRINTSETUP], "Druckereinrich( Ctrl +S)");
  EXPECT_EQ(s.labels[QP_LABEL_PRINT], "Print( Ctrl +D)");
  EXPECT_EQ(s.labels[QP_LABEL_NEXT], "Next");   // names no key: nothing appended, no shortcut
  EXPECT_EQ(s.shortcuts[QP_SHORTCUT_NEXT].key, 0);
  EXPECT_EQ(s.shortcuts[QP_SHORTCUT_PRINT].key, 'D');
  EXPECT_EQ(s.widths[QP_WIDTH_PRINT], 50);
  EXPECT_EQ(s.thousands, ' ');
  // The file names no decimal, yet its default '.' wins over the locale's ','. The input decimal
  // below still follows the locale.
  EXPECT_EQ(s.decimalOut, '.');
  EXPECT_EQ(s.picturePath, ".\\");
  EXPECT_EQ(s.decimalIn, ',');
  // Without a file: the INI defaults.
  std::filesystem::remove(dir_ + "/quillet.ini");
  s = read(true);
  EXPECT_EQ(s.caption, "Print Preview");
  // 0 means no thousands separator, even though the German locale set here has one.
  EXPECT_EQ(s.thousands, 0);
  EXPECT_EQ(s.labels[QP_LABEL_PRINT], "Print( Ctrl +P)");
}

TEST_F(QpSettings, WindowsThreeReadsTheIniFileWhateverTheRegistry) {
  HKEY k = settingsKey();
  text(k, "CAPTION", "from the registry");
  RegCloseKey(k);
  ini("CAPTION=from the file\n");
  EXPECT_EQ(read(true).caption, "from the registry");
  QP_SETTINGS_T s = read(true, false);
  EXPECT_EQ(s.caption, "from the file");
  EXPECT_EQ(s.platformFlag, 0);
}

TEST_F(QpSettings, WithoutTheRuntimeTheValuesSitUnderTheRoot) {
  HKEY k = settingsKey();
  text(k, "CAPTION", "in the key");
  RegCloseKey(k);
  // An empty path opens the root itself. The caption differs in the two places, so each read shows
  // which one it used.
  HKEY root = key(HKEY_LOCAL_MACHINE, "");
  text(root, "CAPTION", "at the root");
  RegCloseKey(root);
  EXPECT_EQ(read(false).caption, "at the root");
  EXPECT_EQ(read(true).caption, "in the key");
}

TEST_F(QpSettings, TheFactsOfThisProcess) {
  QP_STARTUP_T facts = qpStartupFacts();
  EXPECT_TRUE(facts.platformFlag);      // the platform answers 5.1
  EXPECT_FALSE(facts.runtimeLoaded);    // the test program has no runtime library
  // Once the runtime library is in the process, by whatever path, it counts.
  std::string runtime = std::string(std::getenv("VX_BUILD_DIR")) + "/lib/libvexcore.so";
  // RTLD_LOCAL keeps the library's symbols out of the global scope, so the check has to notice the
  // loaded library and cannot rely on finding its symbols there.
  void* m = dlopen(runtime.c_str(), RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(m, nullptr) << dlerror();
  EXPECT_TRUE(qpStartupFacts().runtimeLoaded);
  dlclose(m);
}

// Tags match in either case and a letter key is stored as a capital. A digit is not a key, and an
// unknown tag such as [Alt] is passed over. Modifiers are still reported when the text is invalid,
// so callers have to look at the return value or the key.
TEST(QpShortcut, TextsParseFromTheLeft) {
  struct CASE_T {
    const char* text;
    bool valid;
    uint8_t control, shift, key;
  } cases[] = {
      {"[Ctrl]+[Shift]+Q", true, 1, 1, 'Q'},
      {"[ctrl]+p", true, 1, 0, 'P'},
      {"[PgUp]", true, 0, 0, QP_KEY_PAGEUP},
      {"[PgDwn]", true, 0, 0, QP_KEY_PAGEDOWN},
      {"[PgDwn]X", true, 0, 0, 'X'},         // the last key named wins
      {"[PgUp]X", true, 0, 0, QP_KEY_PAGEUP},   // the character after [PgUp] is skipped
      {"[Ctrl]", false, 1, 0, 0},
      {"[Shift]+7", false, 0, 1, 0},
      {"", false, 0, 0, 0},
      {"[Alt]+X", true, 0, 0, 'X'},
  };
  for (const CASE_T& c : cases) {
    QP_SHORTCUT_T s;
    EXPECT_EQ(qpParseShortcut(c.text, &s), c.valid) << c.text;
    EXPECT_EQ(s.control, c.control) << c.text;
    EXPECT_EQ(s.shift, c.shift) << c.text;
    EXPECT_EQ(s.key, c.key) << c.text;
  }
}

TEST(QpShortcut, LabelsGetTheirShortcutWhileThereIsRoom) {
  std::string label = "Print";
  qpAppendShortcut(label, "[Ctrl]+P");
  EXPECT_EQ(label, "Print( Ctrl +P)");
  std::string full(40, 'x');
  qpAppendShortcut(full, "[Ctrl]+P");   // 40 + 8 is not below 48
  EXPECT_EQ(full, std::string(40, 'x'));
  // The room check counts the label and the raw shortcut text but not the parentheses: 39 + 8 = 47
  // is below 48, and the result is 39 + 10 = 49 characters long.
  std::string fits(39, 'x');
  qpAppendShortcut(fits, "[Ctrl]+P");
  EXPECT_EQ(fits, std::string(39, 'x') + "( Ctrl +P)");
}
}  // namespace
