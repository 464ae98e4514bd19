/*
 * Raises two errors in a row and checks which number stays pending: the first one holds unless a
 * fatal error follows a non-fatal one.
 */
#include <gtest/gtest.h>

#include "mxerror.h"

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
  EXPECT_EQ(errState.number, c.expected);
  // The state is global, so it is cleared again to keep the error from leaking into the next test.
  errClear();
}

INSTANTIATE_TEST_SUITE_P(Rules, ErrorRule,
                         ::testing::Values(ErrorRuleCase{25, 31, 25},     // first stays
                                           ErrorRuleCase{25, 10, 10},     // fatal replaces non-fatal
                                           ErrorRuleCase{10, 4131, 10},   // nothing replaces fatal
                                           ErrorRuleCase{4131, 25, 4131}));
}  // namespace
