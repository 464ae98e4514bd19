/*
 * Checks character order, both built in and read from a file, and the calls that a console mode
 * switch makes. collateReadFile takes no path, so the file cases work inside a temporary directory
 * of their own. The weights and errState belong to the whole process: each case clears the error
 * before it acts, and tear-down puts the built-in order back. collateInit runs in a forked child,
 * so what it sets never reaches the parent.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "collate.h"
#include "fileio.h"
#include "fiotestdir.h"
#include "mxerror.h"

namespace {
class CollateFile : public ::testing::Test {
 protected:
  FIO_TEST_DIR_T dir;
  char cwd[1024];
  void SetUp() override {
    if (!getcwd(cwd, sizeof cwd)) FAIL();
    if (chdir(dir.path.c_str()) != 0) FAIL();
    errClear();
  }
  void TearDown() override {
    // The directory is removed once the fixture goes, so a failed return would leave later tests
    // in a directory that no longer exists.
    if (chdir(cwd) != 0) std::abort();
    collateUseBuiltIn();
    errClear();
  }
};
}  // namespace

TEST(CollateBuiltIn, OrderOfLettersDigitsAndPadding) {
  collateUseBuiltIn();
  const uint8_t* w = collateGetTable();
  EXPECT_EQ(w['A'] + 1, w['a']);
  EXPECT_LT(w['a'], w['B']);
  for (int c = 0; c < 256; ++c)
    if (!std::isdigit(c) && !std::isalpha(c) && c != 64) {
      EXPECT_LT(w[c], w[48]) << c;
    }
  // The shorter text counts as filled up with blanks, so the longer one is not always the greater:
  // "ab\x01" compares 1 with the blank's 32 and comes first.
  struct CASE_T { const char *a, *b; int expect; } cases[] = {
      {"abc", "abc   ", COLLATE_EQ}, {"abc", "abd", COLLATE_LT}, {"B", "a", COLLATE_GT},
      {"A", "a", COLLATE_LT}, {"ab", "ab!", COLLATE_LT},  // "!" (33) weighs more than the blank pad (32)
      {"ab\x01", "ab", COLLATE_LT}, {"9", "A", COLLATE_LT}, {"", "", COLLATE_EQ},
  };
  for (const CASE_T& c : cases)
    EXPECT_EQ(collateCompare(c.a, c.b, static_cast<int32_t>(std::strlen(c.a)), static_cast<int32_t>(std::strlen(c.b))),
              c.expect)
        << c.a << " / " << c.b;
  EXPECT_EQ(collateCompareChars('a', 'A'), 1);
}

TEST_F(CollateFile, FilesValidAndMalformed) {
  struct CASE_T { const char* text; int error; const char* extra; } cases[] = {
      {"RANGE 0 255\n", 0, ""},
      {"// comment\n\nrange 0 64\nRANGE 65 255\n", 0, ""},
      {"RANGE 0 64\nRANGE 64 255\n", ERR_COLLATE_TWICE, "2"},
      {"RANGE 0 254\n", ERR_COLLATE_MISSING, ""},
      {"RANGE 10 5\n", ERR_COLLATE_SYNTAX, "1"},
      {"SINGLE 300\n", ERR_COLLATE_SYNTAX, "1"},
      {"RANGE 0 1 2\n", ERR_COLLATE_SYNTAX, "1"},
      {"ORDER 1\n", ERR_COLLATE_SYNTAX, "1"},
      {"TEXT \"ba\"\nRANGE 0 96\nRANGE 99 255\n", 0, ""},
      {"TEXT a b\n", ERR_COLLATE_SYNTAX, "1"},
  };
  for (const CASE_T& c : cases) {
    errClear();
    fioTestWrite(dir / "collate.cfg", c.text);
    bool failed = collateReadFile();
    EXPECT_EQ(failed, c.error != 0) << c.text;
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.text;
    if (c.error && c.extra[0]) {
      EXPECT_STREQ(errState.extra, c.extra) << c.text;
    }
  }
  // The last good file: "b" weighs 0, "a" 1, then the ranges.
  errClear();
  // Weights follow the order of mention: after "b" and "a", codes 0 to 96 take 2 to 98, and 99 to
  // 255 keep their own numbers.
  fioTestWrite(dir / "collate.cfg", "TEXT \"ba\"\nRANGE 0 96\nRANGE 99 255\n");
  ASSERT_FALSE(collateReadFile());
  EXPECT_TRUE(collateIsLoaded());
  EXPECT_EQ(collateOrder('b'), 0);
  EXPECT_EQ(collateOrder('a'), 1);
  EXPECT_EQ(collateOrder(0), 2);
  EXPECT_EQ(collateOrder(255), 255);
  fioTestWrite(dir / "collate.cfg", "RANGE 0 255\n");
  ASSERT_FALSE(collateReadFile());
  for (int c = 0; c < 256; ++c) EXPECT_EQ(collateOrder(c), c);
}

TEST_F(CollateFile, FirstFileWinsAndStartUpMapsFailuresTo4173) {
  // This file leaves out 255 and the other is complete, so the result tells which one was read.
  fioTestWrite(dir / "mx_collate.cfg", "RANGE 0 254\n");
  fioTestWrite(dir / "collate.cfg", "RANGE 0 255\n");
  EXPECT_TRUE(collateReadFile());  // mx_collate.cfg is read, not collate.cfg
  EXPECT_EQ(errState.number, ERR_COLLATE_MISSING);
  errClear();
  EXPECT_EQ(fioTestInChild([&] {
    errClear();
    collateInit();
    return errState.pending && errState.number == ERR_COLLATE_FAILED ? 0 : 1;
  }), 0);
  std::remove((dir / "mx_collate.cfg").c_str());
  std::remove((dir / "collate.cfg").c_str());
  EXPECT_EQ(fioTestInChild([&] {
    errClear();
    collateInit();  // no file: the built-in sequence, no error
    return !errState.pending && collateOrder('A') == 204 ? 0 : 1;
  }), 0);
}

TEST(ConsoleMode, SwitchesOnlyOnChangeWithTheStandardConsole) {
  // Static, so that the lambdas below can use them without a capture.
  static std::string log;
  static bool stdConsole;
  log.clear();
  stdConsole = false;
  conModeHooks = {[] { return stdConsole; },
                  [](const char* in, const char* out) { log += std::string("init ") + in + out + ";"; return false; },
                  [] { log += "save;"; }, [] { log += "restore;"; }};
  conSetMode(1);
  EXPECT_EQ(log, "");
  stdConsole = true;
  conSetMode(0);
  conSetMode(0);
  conSetMode(1);
  // Three calls but two changes of mode: the repeated 0 adds nothing to the log.
  EXPECT_EQ(log, "save;init cwindow:cwin32:;init cwindow:cwin32:;restore;");
  EXPECT_EQ(conGetMode(), 1);
  // The hooks are global and would otherwise stay in place for later tests.
  conModeHooks = {};
}
