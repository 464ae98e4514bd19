/*
 * Drives runtime start-up with stub callbacks that each append a letter to one shared string, so
 * the string shows which steps ran and in what order. A pending error has to stop the sequence
 * before any stub runs, and database start has to take its reread setting from the environment.
 * The error state and the string are global, so the start-up tests clear both before they call.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "tests/support/testfiles.h"
#include "typegard_load.h"

namespace {
std::string calls;
void startA() { calls += "A"; }
void startB() { calls += "B"; }
void collate() { calls += "C"; }
// A "?" would show that a file name arrived, so the "S" also proves that the null name was passed
// on.
void readSettings(const char* name) { calls += name ? "?" : "S"; }

TEST(IniStart, RunsItsStepsInOrder) {
  sysSetTypesLibraryDir((tsBuildDir() + "/lib").c_str());   // this test program is the runtime; Typegard is the build's
  errClear();
  calls.clear();
  EXPECT_FALSE(iniStartRuntime(nullptr, nullptr, readSettings, nullptr, nullptr, nullptr, collate, startA,
                               startB, static_cast<void (*)()>(nullptr)));
  EXPECT_EQ(calls, "ABCS");  // further start-ups, collating sequence, settings file
  EXPECT_TRUE(localeFormats.localeRead);
}

TEST(IniStart, StopsAtAPendingError) {
  calls.clear();
  errClear();
  error(31);
  EXPECT_TRUE(iniStartRuntime(nullptr, nullptr, readSettings, nullptr, nullptr, nullptr, collate, startA,
                              static_cast<void (*)()>(nullptr)));
  EXPECT_EQ(calls, "");
  errClear();
}

TEST(IniStart, DatabaseStartReadsTheRereadSetting) {
  setenv("MXREREADOPT", "1", 1);
  // Starts at 1 so that the 0 checked below must come from the environment variable.
  localeFormats.rereadRequired = 1;
  vmInitDatabase();
  EXPECT_EQ(localeFormats.rereadRequired, 0);
  unsetenv("MXREREADOPT");
  localeFormats.rereadRequired = 1;
}
}  // namespace
