// The GUI start-up and its exit handlers: the registered messages, the
// system-menu template from USER32's menu 1, the first settings frame, and
// what the exit handlers take down; a program sees the registry settings of
// its start-up and of its own section.
#include <sys/resource.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "mxrun.h"
#include "platform/module/winmodule.h"
#include "platform/registry/registry.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/winerror.h"
#include "sysextern.h"
#include "sysstartup.h"
#include "sysstubs.h"
#include "sysui.h"
#include "vexrun_fixture.h"

namespace {
class GuiStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/vxstartXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    setenv("VX_REGISTRY_DIR", (dir_ + "/reg").c_str(), 1);
  }
  void TearDown() override {
    // The handlers run first, while the registry directory still exists. The error code passed to
    // remove_all keeps a failed removal from throwing out of the teardown.
    shutRunHandlers();
    unsetenv("VX_REGISTRY_DIR");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
};

TEST_F(GuiStartup, RegistersTheSevenMessagesWithFixedNumbers) {
  ASSERT_EQ(sysGuiStartup(), 1);
  UINT first[SYS_REGISTERED_MESSAGES];
  for (int32_t i = 0; i < SYS_REGISTERED_MESSAGES; ++i) {
    first[i] = sysRegisteredMessages[i];
    // Windows gives registered messages numbers from 0xC000 to 0xFFFF. Registering a name again
    // answers the number it already has, which the next line uses to check the table.
    EXPECT_GE(first[i], 0xC000u) << sysRegisteredMessageNames[i];
    EXPECT_EQ(RegisterWindowMessageA(sysRegisteredMessageNames[i]), first[i]);
    for (int32_t j = 0; j < i; ++j) EXPECT_NE(first[i], first[j]);
  }
  // A second registration must leave the numbers as they were, since code may already hold them.
  sysRegisterMessages();
  for (int32_t i = 0; i < SYS_REGISTERED_MESSAGES; ++i) EXPECT_EQ(sysRegisteredMessages[i], first[i]);
  EXPECT_STREQ(sysRegisteredMessageNames[6], "MXM_DATA_CHANGE_SENTINEL");
}

TEST_F(GuiStartup, TheTemplateHoldsUser32sSystemMenu) {
  ASSERT_EQ(sysGuiStartup(), 1);
  ASSERT_NE(sysMenuTemplate, nullptr);
  struct ITEM_T {
    const char* text;
    uint32_t id, flags;
  };
  // The separator has no text and id 0, and is known only by its flag. The tab in the last text
  // divides the caption from its shortcut and counts towards the text length.
  const ITEM_T items[] = {{"&Restore", SC_RESTORE, 0},   {"&Move", SC_MOVE, 0},         {"&Size", SC_SIZE, 0},
                          {"Mi&nimize", SC_MINIMIZE, 0}, {"Ma&ximize", SC_MAXIMIZE, 0}, {"", 0, SYS_MENU_ITEM_NO_TEXT},
                          {"&Close\tAlt+F4", SC_CLOSE, 0}};
  ASSERT_EQ(sysMenuTemplateCount, 7);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_STREQ(sysMenuTemplate[i].text, items[i].text) << i;
    EXPECT_EQ(sysMenuTemplate[i].id, items[i].id) << i;
    // Only the low 16 bits are compared, so a difference in the upper bits does not fail the test.
    EXPECT_EQ(sysMenuTemplate[i].flags & 0xFFFF, items[i].flags) << i;
    EXPECT_EQ(sysMenuTemplate[i].textLength, std::strlen(items[i].text)) << i;
  }
  EXPECT_EQ(sysMenuTemplate[7].id, 0u);   // the rest of the 896 bytes is zero
}

TEST_F(GuiStartup, StartUpPreparesAndTheExitHandlersTakeDown) {
  rlimit limit{};
  ASSERT_EQ(sysGuiStartup(), 1);
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  EXPECT_GE(limit.rlim_cur, rlim_t(SYS_FILE_HANDLES));
  ASSERT_NE(sysSettingsFrame(), nullptr);
  EXPECT_STREQ(sysSettingsFrame()->section, "DEFAULTS");
  EXPECT_EQ(sysOsVersion.ntFamily, 1);
  EXPECT_EQ(sysOsVersion.win32s, 0);
  EXPECT_EQ(sysProcessAttach(), 1);
  // Declares an external function with immediate loading, so that the exit handlers run with one
  // in place.
  extDeclareFunction("USER32.DLL", "GetSystemMetrics", 1, EXT_LOAD_NOW, 3, 0);
  shutRunHandlers();
  EXPECT_EQ(sysSettingsFrame(), nullptr);
  EXPECT_EQ(sysMenuTemplate, nullptr);
  // Handlers are gone once they have run, so the second call in TearDown has nothing left to do.
  EXPECT_EQ(shutHandlerCount(), 0);
}

TEST(SysSmall, BitsOfAByteArray) {
  const uint8_t bytes[] = {0x01, 0x80};
  struct CASE_T {
    int32_t index, set;
  };
  // Bits count from the lowest of each byte: index 15 is byte 1, bit 7, which 0x80 sets. Indexes 7
  // and 8 would be set if the count began at the highest bit.
  const CASE_T cases[] = {{0, 1}, {1, 0}, {7, 0}, {8, 0}, {15, 1}};
  // Both sides are reduced to zero or not zero, so the function may answer a set bit with a value
  // other than 1.
  for (const CASE_T& c : cases) EXPECT_EQ(sysTestBit(bytes, c.index) != 0, c.set != 0) << c.index;
  EXPECT_EQ(sysReturnTrue(), 1);
  EXPECT_EQ(sysGetProcessModule(), GetModuleHandleA(nullptr));
}

// A program run by vexrun: the start-up's DEFAULTS section and the program's
// own section (its file name) set the working directory; command 1382 names
// the program's section.
class ProgramSettings : public VexrunTest {
 protected:
  // The variable is set only while this process writes the value. The program run later gets its
  // own setting on the command line built in runFull.
  void value(const std::string& section, const char* name, const std::string& text) {
    setenv("VX_REGISTRY_DIR", (dir_ + "/reg").c_str(), 1);
    HKEY key = 0;
    DWORD disposition = 0;
    std::string path = "SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\" + section;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              &disposition), ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
    RegCloseKey(key);
    unsetenv("VX_REGISTRY_DIR");
  }
  // The program named with its full path: the start-up changes the directory
  // before the program is read.
  RUN_T runFull() {
    std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    // A printer set in the caller's environment would take the output away from stdout, and a
    // library path could change which libraries are loaded, so both are removed for this run.
    std::string cmd = "cd " + dir_ + " && env -u MXPRINTER -u VX_LIBRARY_PATH VX_REGISTRY_DIR=" + dir_ + "/reg " +
                      tsBuildDir() + "/bin/vexrun " + dir_ + "/prog.exe > " + out + " 2> " + err;
    int status = std::system(cmd.c_str());
    // An exit code of -1 stands for a run that did not end normally, such as one the shell could
    // not complete.
    return RUN_T{WIFEXITED(status) ? WEXITSTATUS(status) : -1, tsReadFile(out), tsReadFile(err)};
  }
};

TEST_F(ProgramSettings, TheRegistryDecidesTheWorkingDirectory) {
  std::filesystem::create_directories(dir_ + "/start");
  std::filesystem::create_directories(dir_ + "/own");
  // Prints two lines: the working directory, fetched by 1359, and then the name of the program's
  // section, fetched by 1382.
  program(".string d 250 \"\"\n.string s 60 \"\"\n"
          " 1359 data:d none\n 261 data:d none\n 1382 data:s none\n 261 data:s none\n END\n");
  RUN_T none = runFull();
  EXPECT_EQ(none.exitCode, 0) << none.err;
  // Cutting at the first line end drops the directory, which differs from run to run. What stays
  // is that line end followed by an empty second line.
  EXPECT_EQ(none.out.substr(none.out.find("\r\n")), "\r\n\r\n");   // no section of its own

  value("DEFAULTS", "WORKINGDIRECTORY", dir_ + "/start");
  RUN_T defaults = runFull();
  EXPECT_NE(defaults.out.find("/start\r\n"), std::string::npos) << defaults.out << defaults.err;

  // The DEFAULTS value from the step before is still there, so this run shows that the program's
  // own section wins. PROG comes from the file name prog.exe.
  value("PROG", "WORKINGDIRECTORY", dir_ + "/own");
  RUN_T own = runFull();
  EXPECT_NE(own.out.find("/own\r\n"), std::string::npos) << own.out << own.err;
  // The line end in front makes sure that PROG is a whole line and not the tail of a longer one.
  EXPECT_NE(own.out.find("\r\nPROG\r\n"), std::string::npos) << own.out;
}
}  // namespace
