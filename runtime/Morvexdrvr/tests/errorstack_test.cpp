// Posting, reading, popping and restoring database errors with and without
// an error stack, and the step-keeping with errors the runtime records.
#include <string>

#include "dbfixture.h"
#include "vmstate.h"

namespace {
// Exercises the error interface against the two places an error can live: the pending error in
// errState and, once apiPushErrorStack has been called, the current stack of up to five entries.
// With a stack, errState shows the oldest entry while apiLastError returns the newest, and each
// pop shortens the stack from the newest end. Errors the runtime records, or a pending flag it
// resets, touch errState alone; the stack catches up when apiLastError is next called. Pushing,
// restoring and freeing change which stack is current, and the pending error follows a push or
// restore.
class ErrorStackTest : public DbTest {};

TEST_F(ErrorStackTest, WithoutStackFirstErrorStaysAndNothingIsKept) {
  // A result of -1 means the error went onto no stack; the first one still becomes pending, and
  // the second does not replace it.
  EXPECT_EQ(apiPostError(4099, "first"), -1);
  EXPECT_EQ(apiPostError(77, "second"), -1);
  EXPECT_EQ(apiLastError(), 4099);
  EXPECT_EQ(pendingText(), "first");
  // Popping without a stack reads the pending error and clears nothing.
  char text[API_ERROR_TEXT_SIZE];
  uint16_t number = 0;
  EXPECT_EQ(apiPopError(&number, text), 4099);
  EXPECT_EQ(number, 4099);
  EXPECT_STREQ(text, "first");
  EXPECT_EQ(errState.pending, 1);
}

TEST_F(ErrorStackTest, WithStackPopsComeBackNewestFirst) {
  // A push returns the stack that was current before it, here none.
  EXPECT_EQ(apiPushErrorStack(), nullptr);
  EXPECT_EQ(apiPostError(4099, "first"), 0);
  EXPECT_EQ(apiPostError(77, "second"), 0);
  EXPECT_EQ(errState.number, 4099);
  EXPECT_EQ(apiLastError(), 77);
  char text[API_ERROR_TEXT_SIZE];
  EXPECT_EQ(apiPopError(nullptr, text), 77);
  EXPECT_STREQ(text, "second");
  // Popping 77 leaves 4099 on the stack, so the error stays pending until that entry is popped
  // too.
  EXPECT_EQ(errState.pending, 1);
  EXPECT_EQ(apiPopError(nullptr, text), 4099);
  EXPECT_STREQ(text, "first");
  EXPECT_EQ(errState.pending, 0);
  // Starts at 1 so that the 0 below shows the pop of an empty stack really writes the number.
  uint16_t number = 1;
  EXPECT_EQ(apiPopError(&number, text), 0);
  EXPECT_EQ(number, 0);
  EXPECT_STREQ(text, "");
}

TEST_F(ErrorStackTest, SixthPostIsNotKept) {
  apiPushErrorStack();
  const uint16_t numbers[] = {101, 102, 103, 104, 105};
  for (uint16_t n : numbers) EXPECT_EQ(apiPostError(n, nullptr), 0);
  // With five entries the stack is full: 106 is refused, and the entries, the pending error and
  // the last error stay as they were.
  EXPECT_EQ(apiPostError(106, nullptr), -1);
  ERROR_STACK_T* s = apiCurrentErrorStack();
  ASSERT_EQ(s->count, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s->entry[i].number, numbers[i]);
  EXPECT_EQ(errState.number, 101);
  EXPECT_EQ(apiLastError(), 105);
}

TEST_F(ErrorStackTest, RuntimeErrorUnderEmptyStackBecomesEntryZero) {
  apiPushErrorStack();
  error(31);
  // error() has set only errState; the apiLastError call that follows copies 31 into entry 0.
  EXPECT_EQ(apiCurrentErrorStack()->count, 0);
  EXPECT_EQ(apiLastError(), 31);
  ASSERT_EQ(apiCurrentErrorStack()->count, 1);
  EXPECT_EQ(apiCurrentErrorStack()->entry[0].number, 31);
}

TEST_F(ErrorStackTest, RuntimeFatalErrorOverStackedOneTakesEntryZero) {
  apiPushErrorStack();
  apiPostError(4099, "old");
  error(DBERR_OUT_OF_MEMORY);  // fatal: replaces the pending error outside the stack
  // Reading drops the stacked 4099 instead of adding to it, so the count ends at 1 and not 2.
  EXPECT_EQ(apiLastError(), DBERR_OUT_OF_MEMORY);
  ASSERT_EQ(apiCurrentErrorStack()->count, 1);
  EXPECT_EQ(apiCurrentErrorStack()->entry[0].number, DBERR_OUT_OF_MEMORY);
}

TEST_F(ErrorStackTest, HandedOnErrorIsForgotten) {
  // Without a stack: the flag was reset by the runtime, the number lingers.
  apiPostError(4099, "gone");
  errState.pending = 0;
  // This read also wipes the lingering number and text, which the two checks after it rely on.
  EXPECT_EQ(apiLastError(), 0);
  EXPECT_EQ(errState.number, 0);
  EXPECT_STREQ(errState.extra, "");
  // With a stack: its entries go too.
  apiPushErrorStack();
  apiPostError(77, nullptr);
  errState.pending = 0;
  EXPECT_EQ(apiLastError(), 0);
  EXPECT_EQ(apiCurrentErrorStack()->count, 0);
}

TEST_F(ErrorStackTest, PushClearsAndRestoreReinstates) {
  apiPushErrorStack();
  apiPostError(4100, "oldest");
  apiPostError(77, "newer");
  vm.errorLine = 12;
  // The second push hands back the stack holding 4100 and 77 and makes an empty one current, with
  // nothing pending.
  ERROR_STACK_T* saved = apiPushErrorStack();
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(errState.pending, 0);
  EXPECT_EQ(apiLastError(), 0);
  apiPostError(55, "nested");
  EXPECT_EQ(errState.line, 12);
  // Differs from the 12 already in errState.line, so a restore that took the line afresh would
  // show up as 99.
  vm.errorLine = 99;

  // Restoring null leaves the current stack, and its error 55, in place.
  EXPECT_EQ(apiRestoreErrorStack(nullptr), 0);
  EXPECT_EQ(apiLastError(), 55);

  apiRestoreErrorStack(saved);
  EXPECT_EQ(apiCurrentErrorStack(), saved);
  EXPECT_EQ(errState.pending, 1);
  EXPECT_EQ(errState.number, 4100);
  EXPECT_EQ(pendingText(), "oldest");
  EXPECT_EQ(errState.line, 12);  // the line is not changed by a restore
  EXPECT_EQ(apiLastError(), 77);
  vm.errorLine = 0;
}

TEST_F(ErrorStackTest, RestoringEmptyStackClearsPendingError) {
  apiPushErrorStack();
  // This returns the first stack, still empty; the 4099 posted next goes onto the second one.
  ERROR_STACK_T* empty = apiPushErrorStack();
  apiPostError(4099, nullptr);
  apiRestoreErrorStack(empty);
  EXPECT_EQ(errState.pending, 0);
  EXPECT_EQ(apiLastError(), 0);
}

TEST_F(ErrorStackTest, ClearEmptiesStackAndPendingError) {
  apiPushErrorStack();
  apiPostError(4099, "x");
  apiPostError(77, "y");
  EXPECT_EQ(apiClearErrors(), 0);
  EXPECT_EQ(errState.pending, 0);
  EXPECT_EQ(apiCurrentErrorStack()->count, 0);
}

TEST_F(ErrorStackTest, TextsAreCutTo1023Characters) {
  std::string longText(2000, 'x');
  apiPushErrorStack();
  apiPostError(4099, longText.c_str());
  // Of 2000 characters 1023 remain, in the pending text and in the stack entry alike; the
  // terminator makes it 1024 bytes.
  EXPECT_EQ(std::string(errState.extra).size(), 1023u);
  EXPECT_EQ(std::string(apiCurrentErrorStack()->entry[0].text).size(), 1023u);
}

TEST_F(ErrorStackTest, PopAllEndsWithAndWithoutStack) {
  apiPushErrorStack();
  apiPostError(4100, nullptr);
  apiPostError(77, nullptr);
  // The result is the last error popped, which is the oldest: 4100, not 77.
  EXPECT_EQ(apiPopAllErrors(), 4100);
  EXPECT_EQ(errState.pending, 0);

  // Freeing the current stack leaves none current, so the next post reaches only errState.
  apiFreeErrorStack(apiCurrentErrorStack());
  EXPECT_EQ(apiCurrentErrorStack(), nullptr);
  apiPostError(4099, nullptr);
  EXPECT_EQ(apiPopAllErrors(), 4099);
  EXPECT_EQ(errState.pending, 0);
  EXPECT_EQ(apiPopAllErrors(), 0);
}
}  // namespace
