/*
 * Checks system services of the runtime: text answers to numbered queries, float formatting within
 * a width, menu records read from a library, and the starting of programs and sounds. The first
 * three tests call the services directly and compare tables of inputs with exact results. The last
 * one works in the directory of the SysDirTest fixture and sets or clears COMSPEC before each
 * group of starts, so the order of its steps matters.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mxerror.h"
#include "platform/fileio/platfile.h"
#include "platform/module/winmodule.h"
#include "platform/wintypes/winerror.h"
#include "sysfixture.h"
#include "sysservices.h"

namespace {
TEST(SysSystemValue, TextsByQuery) {
  struct Case {
    int32_t query;
    int32_t size;
    const char* text;
    int error;
  };
  // Size counts the terminator: query 5 with 4 bytes gives "WIN", three characters and a null, and
  // reports no error. Unknown queries give an empty text and an error.
  const Case cases[] = {
      {0, 16, "1", 0},         {1, 16, "\\", 0},      {2, 16, "WIN32", 0},     {6, 16, "WIN32", 0},
      {9, 16, "WIN32", 0},     {3, 16, "5", 0},       {4, 16, "1", 0},         {5, 16, "WINDOWS NT", 0},
      {5, 4, "WIN", 0},        {7, 16, "*.*", 0},     {8, 16, "12.0", 0},      {10, 16, ";", 0},
      {99, 16, "", SYS_ERR_NO_SYSTEM_VALUE},          {-1, 16, "", SYS_ERR_NO_SYSTEM_VALUE},
  };
  for (const Case& c : cases) {
    errClear();
    char buffer[16];
    // The filler makes an untouched buffer differ from the empty text that unknown queries must
    // write.
    std::memset(buffer, 'x', sizeof buffer);
    sysGetSystemValue(c.query, buffer, c.size);
    EXPECT_STREQ(buffer, c.text) << c.query;
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.query;
  }
  errClear();
  platSetProgramFile("/opt/apps/orders.exe");
  char file[64];
  sysGetSystemValue(11, file, sizeof file);
  EXPECT_STREQ(file, "/opt/apps/orders.exe");
  sysGetSystemValue(11, file, 5);
  EXPECT_STREQ(file, "/opt");
  platSetProgramFile(nullptr);
  char zone[32];
  sysGetSystemValue(12, zone, sizeof zone);
  EXPECT_EQ(std::string(zone), std::to_string(long(timezone)));
}

TEST(SysFormatFloat, FixedOrExponentWithinTheWidth) {
  struct Case {
    double value;
    int32_t width, decimals;
    int32_t result;
    const char* text;
  };
  // A number that does not fit gives result 1 and an empty text: "1234.50" has 7 characters, so
  // width 6 fails and width 7 passes, while the sign makes "-1234.50" too long for 7.
  const Case cases[] = {
      {1234.5, 6, 2, 1, ""},
      {1234.5, 8, 2, 0, "1234.50"},
      {1234.5, 7, 2, 0, "1234.50"},    // exactly the width
      {3.14159, 10, 3, 0, "3.142"},
      {-1234.5, 7, 2, 1, ""},
      {-2.5, 12, 1, 0, "     -2.5"},  // field width 12 - 1 - 2
      {1.5, 40, 2, 0, "                           1.500000e+00"},   // 43 > 39: "%*e" of 39
      {1.5e300, 10, 30, 1, ""},
  };
  for (const Case& c : cases) {
    // One byte beyond the width leaves room for the terminator when the text fills the width.
    std::vector<char> out(size_t(c.width) + 1, 'x');
    EXPECT_EQ(sysFormatFloat(c.value, out.data(), c.width, c.decimals), c.result) << c.value << "/" << c.width;
    EXPECT_STREQ(out.data(), c.text) << c.value << "/" << c.width;
  }
}

TEST(SysMenu, FirstPopupOfAMenuAsRecords) {
  SYS_MENU_ITEM_T items[16];
  // Fields the loader leaves unwritten would keep this pattern and fail the comparisons below.
  std::memset(items, 0xAB, sizeof items);
  int32_t count = sysMenuLoadFromLibrary("USER32.DLL", MAKEINTRESOURCEA(1), 0, items, sizeof items);
  ASSERT_EQ(count, 7);
  struct Expect {
    uint32_t flags, id;
    const char* text;
  };
  const Expect expected[] = {
      {0, 0xF120, "&Restore"}, {0, 0xF010, "&Move"}, {0, 0xF000, "&Size"}, {0, 0xF020, "Mi&nimize"},
      {0, 0xF030, "Ma&ximize"}, {1, 0, ""},          {0, 0xF060, "&Close\tAlt+F4"},
  };
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(items[i].flags, expected[i].flags) << i;
    EXPECT_EQ(items[i].id, expected[i].id) << i;
    EXPECT_STREQ(items[i].text, expected[i].text) << i;
    EXPECT_EQ(items[i].textLength, std::strlen(expected[i].text)) << i;
  }
  EXPECT_EQ(items[5].state, 0x800u);   // a separator
  // Room for three of the seven records gives 0, not a shortened menu.
  EXPECT_EQ(sysMenuLoadFromLibrary("USER32.DLL", MAKEINTRESOURCEA(1), 0, items, 3 * sizeof items[0]), 0);
  EXPECT_EQ(sysMenuLoadFromLibrary("USER32.DLL", MAKEINTRESOURCEA(2), 0, items, sizeof items), 0);
  EXPECT_EQ(sysMenuLoadFromLibrary("NOSUCHLIB.DLL", MAKEINTRESOURCEA(1), 0, items, sizeof items), 0);
}

TEST_F(SysDirTest, ProgramStartsAndSounds) {
  EXPECT_EQ(sysRunCommand(0, 0, "/bin/sh -c \"exit 7\""), 7);
  EXPECT_EQ(sysRunCommand(0, 1, "/bin/sh -c \"exit 7\""), 0);    // no wait
  EXPECT_EQ(sysRunCommand(0, 0, "~/bin/sh -c \"exit 7\""), 0);   // "~": no wait
  EXPECT_EQ(sysRunProgram("~/bin/sh -c \"exit 7\"", 0, 1), 0);   // whatever the caller asked
  EXPECT_EQ(sysRunDetached(1, 0, "/bin/sh -c \"exit 3\""), 0);
  // Without COMSPEC there is no interpreter to fall back on, so a failed start comes back as an
  // error code.
  unsetenv("COMSPEC");
  EXPECT_EQ(sysRunProgram("no-such-program-here", 0, 1), int32_t(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(sysRunProgram("job.BAT one", 0, 1), int32_t(ERROR_FILE_NOT_FOUND));

  // Names with ".BAT" go through the command interpreter with "/c".
  {
    // The script records its arguments and exits with 4, so a result of 4 shows that it ran and
    // was waited for. The inner block closes the stream, which writes the text out before the
    // script is started.
    std::ofstream script(path("shell"));
    script << "#!/bin/sh\necho \"$@\" > " << path("args.txt") << "\nexit 4\n";
  }
  ASSERT_EQ(chmod(path("shell").c_str(), 0755), 0);
  setenv("COMSPEC", path("shell").c_str(), 1);
  EXPECT_EQ(sysRunProgram("job.BAT one two", 0, 1), 4);
  std::ifstream args(path("args.txt"));
  std::string line;
  std::getline(args, line);
  EXPECT_EQ(line, "/c job.BAT one two");
  EXPECT_EQ(sysRunProgram("missing-program x", 0, 1), 4);   // not startable: through the interpreter
  unsetenv("COMSPEC");
  char cwd[PLAT_PATH_MAX];
  ASSERT_EQ(platGetCurrentDir(cwd, sizeof cwd), 0);
  // The starts above must leave the current directory as it was.
  EXPECT_EQ(std::string(cwd), dir_);

  touch("ding.wav");
  EXPECT_EQ(sysPlaySound("ding.wav", 0), 1);
  EXPECT_EQ(sysPlaySound("silent.wav", 0), 0);
  EXPECT_EQ(sysPlaySound(nullptr, 0), 0);
}
}  // namespace
