// Settings frames read from registry files in a private VX_REGISTRY_DIR: the
// defaults, switches, a nested program's section with its own working
// directory, the database path, the two-digit-year window, the typeface and
// the walk of a key.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbapi.h"
#include "mxrun.h"
#include "platform/registry/registry.h"
#include "platform/wintypes/winerror.h"
#include "runtime-ext/maskwork/maskwork.h"
#include "sysfixture.h"
#include "sysregistry.h"
#include "sysstubs.h"
#include "sysui.h"

namespace {
// Sections are subkeys of this key under HKEY_LOCAL_MACHINE. The walk test opens one without the
// leading SOFTWARE, because the registry calls there work below a root that is already SOFTWARE.
const char PRODUCT_KEY[] = "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0";

class Settings : public SysDirTest {
 protected:
  // The directory variable has to be set before the location is reset, so that no test reads
  // another test's registry. MXPATH is removed so that a value found later can only come from a
  // settings section.
  void SetUp() override {
    SysDirTest::SetUp();
    setenv("VX_REGISTRY_DIR", path("reg").c_str(), 1);
    unsetenv("MXPATH");
    sysRegResetLocation();
  }
  // The exit handlers drop the first frame, so they run while the variable still names the private
  // registry. MXPATH goes too, since loading a section can put it into this process's environment.
  void TearDown() override {
    shutRunHandlers();
    unsetenv("VX_REGISTRY_DIR");
    unsetenv("MXPATH");
    SysDirTest::TearDown();
  }
  // Creating a key that exists just opens it, so repeated calls add values to one section. The
  // caller closes the key. The check is an EXPECT because ASSERT cannot be used in a function that
  // returns a value.
  HKEY section(const std::string& name) {
    HKEY key = 0;
    DWORD disposition = 0;
    std::string path = std::string(PRODUCT_KEY) + "\\" + name;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition), ERROR_SUCCESS);
    return key;
  }
  // The size counts the terminating zero, which belongs to REG_SZ data: "off" is stored as 4
  // bytes. A second call with the same name replaces the value, which the tests with case tables
  // rely on.
  void text(const std::string& sec, const char* name, const std::string& value) {
    HKEY key = section(sec);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
    RegCloseKey(key);
  }
  void number(const std::string& sec, const char* name, int32_t value) {
    HKEY key = section(sec);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  static std::string here() {
    char cwd[PATH_MAX];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
  }
};

TEST_F(Settings, TheFirstFrameHoldsTheDefaults) {
  ASSERT_EQ(sysInitSettings(0), 1);
  SETTINGS_FRAME_T* f = sysSettingsFrame();
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f->section, "DEFAULTS");
  EXPECT_STREQ(f->typeface, "MS SANS SERIF");
  EXPECT_EQ(f->fontHeight, 12);
  EXPECT_EQ(f->useWindowsColors, 1);
  EXPECT_EQ(f->useNewScrollBars, 0);
  EXPECT_EQ(f->yieldCount, 100);
  EXPECT_EQ(f->unitMode, 2);
  EXPECT_EQ(f->accessRights, 0x2001F);
  EXPECT_EQ(sysGetRegistryAccess(), 0x2001F);
  EXPECT_EQ(f->sectionExists, 0);
  EXPECT_STREQ(f->workingDirectory, here().c_str());
  EXPECT_EQ(settingsFrameDepth(), 1);
  shutRunHandlers();   // the first frame goes at shutdown
  EXPECT_EQ(sysSettingsFrame(), nullptr);
}

TEST_F(Settings, SwitchesAndNumbersAreRead) {
  struct CASE_T {
    const char* value;
    int32_t colours;
  };
  // Only "off" and "false", in either case, clear the switch; an unknown word such as "maybe"
  // leaves the default of 1. That "on" is really read is shown by USENEWSCROLLBARS below, whose
  // default is 0.
  const CASE_T cases[] = {{"off", 0}, {"OFF", 0}, {"False", 0}, {"maybe", 1}, {"on", 1}, {"TRUE", 1}};
  for (const CASE_T& c : cases) {
    text("DEFAULTS", "USEWINDOWSCOLORS", c.value);
    text("DEFAULTS", "USENEWSCROLLBARS", "on");
    number("DEFAULTS", "FONTHEIGHTPREFERENCE", 14);
    number("DEFAULTS", "YIELDCOUNT", 0x10005);
    ASSERT_EQ(sysInitSettings(0), 1);
    EXPECT_EQ(sysGetUseWindowsColors(), c.colours) << c.value;
    EXPECT_EQ(sysUseNewScrollBars(), 1);
    EXPECT_EQ(sysSettingsFrame()->fontHeight, 14);
    EXPECT_EQ(sysYieldCount, 5);   // the low 16 bits
    EXPECT_EQ(sysSettingsFrame()->sectionExists, 1);
    // Ends the round without a frame, so that the next sysInitSettings reads the changed section
    // afresh.
    shutRunHandlers();
  }
}

TEST_F(Settings, ANestedSectionChangesTheDirectoryAndThePopRestoresIt) {
  // Taken before any section is loaded, since loading one may change the directory of the whole
  // test process.
  std::string outer = here();
  ASSERT_EQ(mkdir(path("work").c_str(), 0700), 0);
  text("NESTED", "WORKINGDIRECTORY", path("Work"));   // found without regard to case
  text("NESTED", "MXPATH", "/data/nested");
  ASSERT_EQ(sysInitSettings(0), 1);
  // Pushes a second frame, so that the section loaded next changes that one and the restore can go
  // back to the first.
  ASSERT_EQ(sysSaveSettings(), 1);
  EXPECT_EQ(settingsFrameDepth(), 2);
  EXPECT_EQ(sysLoadSettingsSection("nested"), 1);
  SETTINGS_FRAME_T* f = sysSettingsFrame();
  EXPECT_STREQ(f->section, "NESTED");
  std::string upper = path("Work");
  // The frame keeps the path in upper case although the directory on disk is "work"; the current
  // directory below still shows the real name. The cast matters because toupper is undefined for
  // negative char values.
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_STREQ(f->workingDirectory, upper.c_str());
  EXPECT_EQ(here(), path("work"));
  ASSERT_NE(std::getenv("MXPATH"), nullptr);
  EXPECT_STREQ(std::getenv("MXPATH"), "/data/nested");
  sysRestoreSettings();
  EXPECT_EQ(settingsFrameDepth(), 1);
  EXPECT_EQ(here(), outer);
  EXPECT_STREQ(sysSettingsFrame()->section, "DEFAULTS");
}

TEST_F(Settings, UnitModeMinusOneTakesTheOuterFrames) {
  ASSERT_EQ(sysInitSettings(0), 1);
  sysSetUnitMode(5);
  ASSERT_EQ(sysPushSettings(), 1);
  EXPECT_EQ(sysGetUnitMode(), 2);   // a pushed frame starts with 2
  // -1 is not stored as a mode to be answered: the read looks through to the outer frame, so 5
  // comes back rather than the 2 this frame began with.
  sysSetUnitMode(-1);
  EXPECT_EQ(sysGetUnitMode(), 5);
  sysPopSettings();
}

TEST_F(Settings, TheYearWindowReachesMaskworkAndTheAttributes) {
  text("DEFAULTS", "USEEPOCH", "on");
  number("DEFAULTS", "EPOCH", 37);
  ASSERT_EQ(sysInitSettings(0), 1);
  // Starting at -1 makes an output that was never filled in fail the checks below.
  int32_t state = -1, epoch = -1;
  MaskworkGetEpoch(&state, &epoch);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(epoch, 37);
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_DATE_4_STATE), 1);
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_EPOCH_VALUE), 37);
}

// The face is checked when it is first read, with the choice an immediate
// check after each read of settings makes: the newest installed preference,
// else the face before.
TEST_F(Settings, AnInstalledTypefaceReplacesTheDefault) {
  struct CASE_T {
    const char* defaults;   // TypefacePreference of DEFAULTS
    const char* program;    // of the section read next, or null for none
    const char* face;
  };
  // Rows two and four trace the rule: "Nonesuch Sans" is not installed, so the built-in face
  // stays, and a program's installed face then replaces it. An empty preference counts as none.
  // The DejaVu faces must be installed on the machine running the test.
  const CASE_T cases[] = {
      {"DejaVu Serif", nullptr, "DejaVu Serif"},
      {"Nonesuch Sans", nullptr, "MS SANS SERIF"},
      {"DejaVu Serif", "Nonesuch Sans", "DejaVu Serif"},
      {"Nonesuch Sans", "DejaVu Sans Mono", "DejaVu Sans Mono"},
      {"DejaVu Serif", "DejaVu Sans Mono", "DejaVu Sans Mono"},
      {"", "", "MS SANS SERIF"},
  };
  for (const CASE_T& c : cases) {
    text("DEFAULTS", "TypefacePreference", c.defaults);
    if (c.program) text("PROG", "TypefacePreference", c.program);
    ASSERT_EQ(sysInitSettings(0), 1);
    if (c.program) ASSERT_EQ(sysLoadSettingsSection("PROG"), 1);
    // The faces are compared only after this call, because loading a section merely notes the
    // preference.
    sysResolveTypeface();
    EXPECT_STREQ(sysSettingsFrame()->typeface, c.face) << c.defaults << " / " << (c.program ? c.program : "-");
    EXPECT_STREQ(settingsFrame.typeface, c.face) << "the font lookup's copy";
    shutRunHandlers();
  }
}

// A nested program's frame starts from its caller's unchecked face and checks
// its own; the pop shows the caller's face again, checked when read.
TEST_F(Settings, ATypefaceReadAfterAPushOrPopIsTheFramesOwn) {
  text("DEFAULTS", "TypefacePreference", "DejaVu Serif");
  text("NESTED", "TypefacePreference", "DejaVu Sans Mono");
  // This section does exist; it is its typeface that is not installed. The third frame therefore
  // keeps "DejaVu Sans Mono" from the frame that pushed it.
  text("MISSING", "TypefacePreference", "Nonesuch Sans");
  ASSERT_EQ(sysInitSettings(0), 1);
  // Pushed before the face is first checked, so the outer frame still holds an unchecked
  // preference when both pops are done.
  ASSERT_EQ(sysSaveSettings(), 1);
  sysResolveTypeface();
  EXPECT_STREQ(settingsFrame.typeface, "DejaVu Serif");
  ASSERT_EQ(sysLoadSettingsSection("NESTED"), 1);
  sysResolveTypeface();
  EXPECT_STREQ(sysSettingsFrame()->typeface, "DejaVu Sans Mono");
  ASSERT_EQ(sysSaveSettings(), 1);
  ASSERT_EQ(sysLoadSettingsSection("MISSING"), 1);
  sysResolveTypeface();
  EXPECT_STREQ(settingsFrame.typeface, "DejaVu Sans Mono");
  sysRestoreSettings();
  sysRestoreSettings();
  EXPECT_EQ(settingsFrameDepth(), 1);
  sysResolveTypeface();
  EXPECT_STREQ(sysSettingsFrame()->typeface, "DejaVu Serif");
  EXPECT_STREQ(settingsFrame.typeface, "DejaVu Serif");
}

TEST_F(Settings, AFileThatDoesNotParseLeavesTheDefaults) {
  // The file is written directly, not through the registry calls, so its directory has to be made
  // first.
  ASSERT_EQ(mkdir(path("reg").c_str(), 0700), 0);
  std::ofstream(path("reg/hklm.reg")) << "this is not a registry file\n[\n";
  ASSERT_EQ(sysInitSettings(0), 1);
  EXPECT_EQ(sysSettingsFrame()->fontHeight, 12);
  // Reading the settings must not replace a file it could not parse, or the user's text would be
  // lost.
  std::ifstream in(path("reg/hklm.reg"));
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "this is not a registry file");
}

TEST_F(Settings, TheProgramsSectionIsItsFileName) {
  number("REPORTS", "FONTHEIGHTPREFERENCE", 9);
  ASSERT_EQ(sysInitSettings(0), 1);
  // The directory and the extension are dropped and the rest is put in upper case:
  // "C:\apps\Reports.exe" gives REPORTS, whose font height 9 replaces the default 12.
  sysLoadProgramSettings("C:\\apps\\Reports.exe");
  EXPECT_STREQ(sysProgramSectionName(), "REPORTS");
  EXPECT_EQ(sysProgramSectionExists(), 1);
  EXPECT_EQ(sysSettingsFrame()->fontHeight, 9);
}

// The walk of a key: each value once in order, a 0 answer stops.
std::vector<std::string> walked;
// The number of values after which sink answers 0. With 0 the walk never stops early, since sink
// compares after adding an entry and the count is then at least 1.
int32_t answerFor;
int32_t sink(int32_t message, const char* name, uint32_t, int32_t number, const char* text) {
  walked.push_back(std::to_string(message) + " " + name + "=" + (text ? text : std::to_string(number)));
  return walked.size() == size_t(answerFor) ? 0 : 1;
}

TEST_F(Settings, TheWalkOfAKeySendsItsValues) {
  text("WALK", "first", "one");
  text("WALK", "second", "two");
  ASSERT_EQ(sysInitSettings(0), 1);
  struct CASE_T {
    int32_t stopAt;
    std::vector<std::string> seen;
  };
  const CASE_T cases[] = {{0, {"917 first=one", "917 second=two"}}, {1, {"917 first=one"}}};
  for (const CASE_T& c : cases) {
    walked.clear();
    answerFor = c.stopAt;
    uint32_t key = sysRegOpenKey("Tellmarch Worldwide\\Visual Morvex\\12.0\\WALK");
    ASSERT_NE(key, 0u);
    // The answer is 0 both when the walk reaches its end and when sink stops it, so only the
    // collected entries tell the two apart.
    EXPECT_EQ(sysRegEnumKey(key, 1, 0, sink), 0);
    sysRegCloseKey(key);
    EXPECT_EQ(walked, c.seen);
  }
}

TEST_F(Settings, AFirstElementBeyond255CharactersIsRefused) {
  uint32_t root = 0;
  char base[300];
  // One character over the limit. The refused call leaves the earlier root in place, so SOFTWARE
  // is read back.
  sysRegSetRoot(HKEY_LOCAL_MACHINE, std::string(256, 'A').c_str());
  sysRegGetRoot(&root, base, sizeof base);
  EXPECT_STREQ(base, "SOFTWARE");
  // The root is shared by the whole process, so it is set again in case the long name was taken
  // after all.
  sysRegSetRoot(HKEY_LOCAL_MACHINE, "SOFTWARE");
}
}  // namespace
