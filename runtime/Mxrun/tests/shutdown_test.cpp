/*
 * Checks the order in which shutdown handlers run and the limit of 256 registrations. The handlers
 * append digits to a shared vector, which the test compares after the pass. Both tests run the
 * handlers before they end, which empties the list for the next one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mxrun.h"
#include "platform/abort/vxabort.h"
#include "platform/msgsink/msgsink.h"

namespace {
std::vector<int> order;
void h1() { order.push_back(1); }
void h2() { order.push_back(2); }
void h3() { order.push_back(3); }
void addsAnother() {
  order.push_back(4);
  shutAddHandler(h3);
}
void nothing() {}

TEST(Shutdown, RunsLastRegisteredFirstAndInTheSamePass) {
  order.clear();
  shutAddHandler(h1);
  shutAddHandler(nullptr);  // a null handler is skipped
  shutAddHandler(addsAnother);
  shutAddHandler(h2);
  // h2 gives 2, addsAnother gives 4 and registers h3, which is now the newest and gives 3, then h1
  // gives 1.
  shutRunHandlers();
  EXPECT_EQ(order, (std::vector<int>{2, 4, 3, 1}));
  EXPECT_EQ(shutHandlerCount(), 0);
}

TEST(Shutdown, The257thHandlerIsAFatalInternalError) {
  platMessageSetEcho(false);
  platMessageLogClear();
  for (int i = 1; i <= 256; ++i) ASSERT_EQ(shutAddHandler(nothing), i);
  // Stays -1 if no exception is thrown.
  int32_t exitCode = -1;
  try {
    shutAddHandler(nothing);
  } catch (const VX_ABORT_T& a) {
    exitCode = a.exitCode;
  }
  EXPECT_EQ(exitCode, 5);
  EXPECT_EQ(shutHandlerCount(), 256);
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].caption, "Morvex Internal Error");
  EXPECT_EQ(platMessageLog()[0].text.rfind("Program Aborted at Shutdown:", 0), 0u) << platMessageLog()[0].text;
  EXPECT_NE(platMessageLog()[0].text.find(", shutdownCount < 256, errno="), std::string::npos);
  shutRunHandlers();
}
}  // namespace
