/*
 * Checks the state left by start-up, its release through the shutdown handlers, and changes of the
 * string capacity that fail or succeed.
 */
#include "argstack.h"
#include "mxinit.h"
#include "objects.h"
#include "value.h"
#include "mxrun_fixture.h"

namespace {
using StartUp = RuntimeTest;

TEST_F(StartUp, RecordsAfterStartUp) {
  ASSERT_EQ(sysint.count, SYSINT_START_COUNT);
  // The chain word is -1; the highest object id is 1 (the clipboard).
  for (uint32_t i = 0; i < sysint.count; ++i)
    ASSERT_EQ(sysint.words[i], i == SI_CHAIN ? -1 : i == SI_HIGHEST_OBJECT ? 1 : 0) << i;
  EXPECT_NE(argStack.types, nullptr);
  EXPECT_GE(argStack.capacity, 128);
  EXPECT_EQ(valReg.maxLength, VM_STRING_CAPACITY);
  EXPECT_NE(infile, nullptr);
  EXPECT_NE(outfile, nullptr);
  EXPECT_GT(shutHandlerCount(), 0);
  // After this call sysint.words is null, so the checks on its contents have to come before it.
  shutRunHandlers();
  EXPECT_EQ(sysint.words, nullptr);
  EXPECT_EQ(argStack.types, nullptr);
  EXPECT_EQ(infile, nullptr);
}

TEST_F(StartUp, StringCapacityKeepsTheOldBuffersOnFailure) {
  char* old = valReg.text;
  // A request this close to the 32-bit limit fails, and a failure must leave pointer and capacity
  // as they were.
  EXPECT_FALSE(vmSetStringCapacity(0xFFFFFFF0u));
  EXPECT_EQ(valReg.text, old);
  EXPECT_EQ(valReg.maxLength, VM_STRING_CAPACITY);
  errClear();
  EXPECT_TRUE(vmSetStringCapacity(100));
  EXPECT_EQ(valReg.maxLength, 100u);
}
}  // namespace
