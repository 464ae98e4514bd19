// Environment commands over a registry in a temporary directory.
#include <cstdlib>
#include <string>
#include <vector>

#include "cmd_fixture.h"
#include "runtime/gui/winclass.h"
#include "sysregistry.h"

// Declared by hand so the test can look into the buffer directly; it has to match the definition's
// signature.
const uint8_t* vmKeyStateBuffer();

namespace {
enum : int32_t {
  DRIVE_TYPE = 1345, PREPARE = 1346, READ = 1347, LOCATION = 1348, WRITE = 1349, RESET = 1350,
  ROOT = 1363, GET_ROOT = 1364, READ_NUMBER = 1370, WRITE_NUMBER = 1371, KEY_CREATE = 1376,
  KEY_OPEN = 1377, KEY_CLOSE = 1378, VK_SCAN = 1386, KEYS_CLEAR = 1389, KEY_SET = 1390,
  KEY_GET = 1391, TO_ASCII = 1393, WINDOW_CLASS = 1366, CLASS_ADDRESS = 1367,
};
enum : int32_t { OUT = 200 };

// Each test works on its own empty registry directory, named by VX_REGISTRY_DIR, and passes
// operands through the two string variables a_ and z_ or the system integer OUT.
class Environment : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vxregXXXXXX";
    dir_ = mkdtemp(pattern) ? pattern : "";
    setenv("VX_REGISTRY_DIR", dir_.c_str(), 1);
    // The location is process-wide state and may still be that of an earlier test, so it is reset
    // once the new directory is in place.
    sysRegResetLocation();
    ProgBuilder b;
    a_ = b.addString(200);
    z_ = b.addString(200);
    load(b);
  }
  void TearDown() override {
    sysRegResetLocation();
    // A test may have moved the root, as RegistryNumbersAndKeys does with Software\Test. The root
    // is not tied to the directory and has to be put back separately.
    sysRegSetRoot(SYS_REG_ROOT_MACHINE, "SOFTWARE");
    unsetenv("VX_REGISTRY_DIR");
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    CommandTest::TearDown();
  }
  // Sets both variables on every call, so an omitted z is an empty text and not what the previous
  // command left there.
  void run(int32_t code, const std::string& a, const std::string& z = "") {
    setText(a_, a);
    setText(z_, z);
    exec(vmCmdEnvironment, code, str(a_), str(z_));
  }
  std::string dir_;
  uint32_t a_ = 0, z_ = 0;
};

TEST_F(Environment, RegistryTextsFallBackToTheDefaultsSection) {
  run(WRITE, "Colour", "blue");                 // into DEFAULTS
  run(LOCATION, "", "Mine");
  run(WRITE, "Colour", "red");
  run(WRITE, "Only", "here");
  run(LOCATION, "", "");

  // inDefaults tells whether the name exists in DEFAULTS, not where the value came from:
  // Mine/Colour reads "red" from its own section and still expects 1. Only here is in Mine alone
  // and expects 0.
  struct Case { std::string section, name, value; int32_t inDefaults; uint8_t empty; };
  const std::vector<Case> cases = {
      {"Mine", "Colour", "red", 1, 0}, {"Other", "Colour", "blue", 1, 0},
      {"Mine", "Only", "here", 0, 0}, {"Mine", "Missing", "", 0, 1},
  };
  for (const Case& c : cases) {
    run(PREPARE, c.section, c.name);
    // The old text shows that a missing name empties the variable instead of leaving it as it was.
    setText(a_, "stale");
    exec(vmCmdEnvironment, READ, str(a_));
    EXPECT_EQ(text(a_), c.value) << c.section << "/" << c.name;
    EXPECT_EQ(sysint.words[SI_RESULT], c.inDefaults) << c.name;
    EXPECT_EQ(vm.indicators[IND_FIND_FAILED], c.empty) << c.name;
  }
  EXPECT_FALSE(errState.pending);
}

TEST_F(Environment, RegistryNumbersAndKeys) {
  // The number commands carry no name, so PREPARE names the value ahead of each read and write.
  run(PREPARE, "", "Count");
  exec(vmCmdEnvironment, READ_NUMBER, pbConst(-5), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], -5) << "the default when missing";
  run(PREPARE, "", "Count");
  exec(vmCmdEnvironment, WRITE_NUMBER, pbConst(42));
  run(PREPARE, "", "Count");
  exec(vmCmdEnvironment, READ_NUMBER, pbConst(-5), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 42);

  setText(a_, "Software\\Test");
  exec(vmCmdEnvironment, ROOT, pbConst(1), str(a_));
  exec(vmCmdEnvironment, GET_ROOT, pbSysint(OUT), str(z_));
  EXPECT_EQ(sysint.words[OUT], 1);
  EXPECT_EQ(text(z_), "Software\\Test");
  setText(a_, "A\\B");
  // Opening does not create: the key gives 0 until KEY_CREATE has made it, and the same open
  // succeeds afterwards.
  exec(vmCmdEnvironment, KEY_OPEN, str(a_), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 0);
  exec(vmCmdEnvironment, KEY_CREATE, str(a_), pbSysint(OUT));
  int32_t key = sysint.words[OUT];
  EXPECT_NE(key, 0);
  exec(vmCmdEnvironment, KEY_CLOSE, pbConst(key));
  exec(vmCmdEnvironment, KEY_OPEN, str(a_), pbSysint(OUT));
  EXPECT_NE(sysint.words[OUT], 0);
  exec(vmCmdEnvironment, KEY_CLOSE, pbConst(sysint.words[OUT]));
  // Closing key 0, the result of a failed open, must not raise an error.
  exec(vmCmdEnvironment, KEY_CLOSE, pbConst(0));
  EXPECT_FALSE(errState.pending);
}

// Name and text are copied into strings, so the checks after the walk do not depend on the
// callback's pointers.
struct Seen { int32_t message; std::string name, text; int32_t number; };
std::vector<Seen> seen;
// Number of the call that answers 0, counted from 1. The size is at least 1 once an item is added,
// so 0 means the walk is never stopped.
int32_t stopAt = 0;
// A plain function without captures, which is why its results and the stop position are globals
// that each walk has to reset. A value without text arrives as a null pointer and is kept as an
// empty string.
int32_t record(int32_t message, const char* name, uint32_t, int32_t number, const char* text) {
  seen.push_back({message, name, text ? text : "", number});
  return int32_t(seen.size()) == stopAt ? 0 : 1;
}

TEST_F(Environment, WalkOffersValuesThenSubKeys) {
  sysRegSetLocation("Walk", "Top");
  sysRegWriteString("Name", "text");
  sysRegWriteNumber(nullptr, "Size", 7);
  sysRegSetLocation("Walk", "Top\\Inner");
  sysRegWriteString("Deep", "x");
  uint32_t key = sysRegOpenKey("Walk\\Top");
  ASSERT_NE(key, 0u);
  seen.clear();
  stopAt = 0;
  EXPECT_EQ(sysRegEnumKey(key, 1, 1, record), 1);
  // The recursive walk gives the text Name, the number Size, the sub-key Inner and then Inner's
  // own value Deep.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].message, 917);
  EXPECT_EQ(seen[0].text, "text");
  EXPECT_EQ(seen[1].message, 916);
  EXPECT_EQ(seen[1].number, 7);
  EXPECT_EQ(seen[2].message, 915);
  EXPECT_EQ(seen[2].name, "Inner");
  EXPECT_EQ(seen[3].name, "Deep");

  seen.clear();
  EXPECT_EQ(sysRegEnumKey(key, 0, 0, record), 1) << "not recursive, no values";
  EXPECT_EQ(seen.size(), 1u);
  seen.clear();
  // The first call refuses Name, so Size is not offered. The sub-keys are still walked, which
  // leaves Name, Inner and Deep: three calls, and the result stays 1.
  stopAt = 1;
  EXPECT_EQ(sysRegEnumKey(key, 1, 1, record), 1) << "a 0 answer stops the value walk";
  EXPECT_EQ(seen.size(), 3u);
  sysRegCloseKey(key);
  EXPECT_EQ(sysRegEnumKey(0, 1, 1, record), 0);
}

TEST_F(Environment, KeyStateBufferAndKeys) {
  exec(vmCmdEnvironment, KEYS_CLEAR);
  // Key and state are both cut to one byte: 300 - 256 = 44, and 0x1FF becomes 0xFF.
  exec(vmCmdEnvironment, KEY_SET, pbConst(300), pbConst(0x1FF));
  EXPECT_EQ(vmKeyStateBuffer()[44], 0xFF);
  exec(vmCmdEnvironment, KEY_GET, pbConst(44), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 0xFF);
  exec(vmCmdEnvironment, KEYS_CLEAR);
  exec(vmCmdEnvironment, KEY_SET, pbConst(0x10), pbConst(0x80));   // shift down
  exec(vmCmdEnvironment, TO_ASCII, pbConst('A'), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 'A');
  exec(vmCmdEnvironment, KEYS_CLEAR);
  exec(vmCmdEnvironment, TO_ASCII, pbConst('A'), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 'a');
  exec(vmCmdEnvironment, VK_SCAN, pbConst('~'), pbSysint(OUT));
  // The low byte is the virtual key and the 1 in the high byte says that shift is needed to type
  // the character.
  EXPECT_EQ(sysint.words[OUT], 0x100 | 0xC0);
  exec(vmCmdEnvironment, DRIVE_TYPE, pbConst(0), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 0);
}
// Entry 6 of the window-class table renamed by the program before the
// classes are registered: the new name is what gets registered.
TEST_F(Environment, AClassEntryWrittenBeforeStartUpIsWhatGetsRegistered) {
  // Classes may already be registered by an earlier test, and a change of the table has to come
  // before registration.
  winUnregisterClasses();
  // A copy of the entry, not the pointer, because the command below overwrites the table in place.
  const WINCLASS_DEF_T saved = *winClassDef(WINCLS_VCONSOLE);
  // The table keeps this pointer and not a copy of the text, so the name must outlive the command;
  // static storage ensures that.
  static const char renamed[] = "MXownconsole";
  WINCLASS_DEF_T entry = saved;
  entry.className = renamed;
  int32_t index = WINCLS_VCONSOLE;
  // The command takes a 4-byte index followed by the raw entry. A std::string with explicit length
  // carries the zero bytes inside it.
  std::string bytes(4 + GUI_CLASS_ENTRY_SIZE, '\0');
  std::memcpy(&bytes[0], &index, 4);
  std::memcpy(&bytes[4], &entry, GUI_CLASS_ENTRY_SIZE);
  run(WINDOW_CLASS, "", bytes);
  EXPECT_EQ(winClassDef(WINCLS_VCONSOLE)->className, renamed);
  exec(vmCmdEnvironment, CLASS_ADDRESS, pbConst(index), pbSysint(OUT));
  // A system integer has 32 bits, so only the low half of a 64-bit address can be compared.
  EXPECT_EQ(uint32_t(sysint.words[OUT]), uint32_t(reinterpret_cast<uintptr_t>(winClassDef(WINCLS_VCONSOLE))));
  // The count is one past the last valid index and gives address 0 without an error.
  exec(vmCmdEnvironment, CLASS_ADDRESS, pbConst(WIN_CLASS_COUNT), pbSysint(OUT));
  EXPECT_EQ(sysint.words[OUT], 0);
  EXPECT_FALSE(errState.pending);

  ASSERT_EQ(winEnsureClasses(), 1);
  WNDCLASSA wc{};
  EXPECT_TRUE(GetClassInfoA(winClassInstance(), renamed, &wc));
  EXPECT_EQ(wc.lpfnWndProc, saved.proc);
  EXPECT_FALSE(GetClassInfoA(winClassInstance(), "MXvconsole", &wc));
  // The classes are unregistered while the table still holds the new name; restoring the entry
  // first would leave the renamed class without its table entry.
  winUnregisterClasses();
  EXPECT_FALSE(GetClassInfoA(winClassInstance(), renamed, &wc));
  *winClassDef(WINCLS_VCONSOLE) = saved;
}

}  // namespace
