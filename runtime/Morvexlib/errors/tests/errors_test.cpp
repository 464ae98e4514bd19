/*
 * Checks how the global error state accepts, replaces, drops and clears errors, how numbers fall
 * into the three lists, and which exit codes the abort services raise. The state is shared by the
 * whole process, so tests that post an error clear it first: one left pending would make error()
 * drop the next non-fatal number. Aborts arrive as VX_ABORT_T exceptions, which abortExitCode
 * turns into plain numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mxerror.h"
#include "platform/abort/vxabort.h"
#include "vmstate.h"

namespace {
struct ErrorRuleCase {
  int first, second, expected;
};

class ErrorRule : public ::testing::TestWithParam<ErrorRuleCase> {};

TEST_P(ErrorRule, FirstErrorAndFatalReplacement) {
  const ErrorRuleCase& c = GetParam();
  errClear();
  error(c.first);
  error(c.second);
  EXPECT_EQ(errState.pending, 1);
  EXPECT_EQ(errState.number, c.expected);
  errClear();
}

INSTANTIATE_TEST_SUITE_P(Rules, ErrorRule,
                         ::testing::Values(ErrorRuleCase{25, 31, 25},     // first stays
                                           ErrorRuleCase{25, 10, 10},     // fatal replaces non-fatal
                                           ErrorRuleCase{10, 4131, 10},   // nothing replaces fatal
                                           ErrorRuleCase{4131, 25, 4131},
                                           ErrorRuleCase{4173, 28674, 4173}));

TEST(Error, RecordsLineAndClearsExtraText) {
  errClear();
  vm.errorLine = 17;
  errorWithText(31, "CUSTOMER");
  EXPECT_STREQ(errState.extra, "CUSTOMER");
  EXPECT_EQ(errState.line, 17);
  errClear();
  errorWithText(25, "first");
  error(10);  // a fatal error replaces it and clears the extra text
  EXPECT_EQ(errState.number, 10);
  EXPECT_STREQ(errState.extra, "");
  // Error 10 is still pending and fatal, so record() returns false and the text is never copied.
  errorWithText(31, "dropped");  // not recorded: the text stays clear
  EXPECT_STREQ(errState.extra, "");
  vm.errorLine = 0;
  errClear();
}

TEST(Error, ExtraTextIsCut) {
  errClear();
  std::string longText(3000, 'x');
  errorWithText(31, longText.c_str());
  EXPECT_EQ(std::strlen(errState.extra), size_t(ERR_EXTRA_SIZE));
  errClear();
}

TEST(Error, QuietFlagSuppresses) {
  errClear();
  errSetQuiet(true);
  errQuiet(4381);
  EXPECT_EQ(errState.pending, 0);
  errSetQuiet(false);
  errQuiet(4381);
  EXPECT_EQ(errState.number, 4381);
  errClear();
}

// 19 and 4224 sit on two lists at once, so the answers are independent of each other; 0 ends the
// lists and must be on none.
TEST(Error, Lists) {
  struct {
    int number;
    bool notFound, retry, fatal;
  } cases[] = {
      {25, true, false, false}, {41, true, false, false},   {42, true, false, false},
      {19, false, true, true},  {4106, false, true, false}, {4224, false, true, true},
      {4257, false, false, true}, {28677, false, false, true}, {0, false, false, false},
      {31, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(errIsNotFound(c.number), c.notFound) << c.number;
    EXPECT_EQ(errIsRetryError(c.number), c.retry) << c.number;
    EXPECT_EQ(errIsFatal(c.number), c.fatal) << c.number;
  }
}

int abortExitCode(void (*f)()) {
  try {
    f();
  } catch (const VX_ABORT_T& a) {
    EXPECT_EQ(a.code, VM_ABORT_EXCEPTION);
    return a.exitCode;
  }
  // Reached only when f returned without an abort; -1 matches none of the expected exit codes.
  return -1;
}

int displayCalls;
void countingDisplay() {
  ++displayCalls;
  // Clears the error as the default display does, so nothing stays pending after the last check.
  errClear();
}

TEST(ErrorAbort, ExitCodes) {
  EXPECT_EQ(abortExitCode([] { errAbortCode(8); }), 0);
  EXPECT_EQ(abortExitCode([] { errAbortCode(42); }), 42);
  // The hook is taken only if the error system has not been started yet in this process; otherwise
  // displayCalls would stay at 0.
  errInit(countingDisplay);
  displayCalls = 0;
  errClear();
  EXPECT_EQ(abortExitCode([] { errAbort(); }), 223);
  EXPECT_EQ(displayCalls, 0);  // nothing pending: nothing shown
  error(31);
  EXPECT_EQ(abortExitCode([] { errAbort(); }), 223);
  EXPECT_EQ(displayCalls, 1);
}
}  // namespace
