/*
 * Exercises the allocation helpers, which work on the caller's own pointer: allocating fills it in
 * and freeing puts it back to null. A request that cannot be met returns null and leaves its mark
 * in the error state.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "mxerror.h"
#include "mxheap.h"

namespace {
TEST(Heap, FreeSetsNullAndIgnoresNull) {
  char* p = nullptr;
  mx_free(&p);
  EXPECT_EQ(p, nullptr);
  ASSERT_NE(mx_new(&p, 10), nullptr);
  mx_free(&p);
  EXPECT_EQ(p, nullptr);
  mx_free(static_cast<void**>(nullptr));
}

TEST(Heap, ZeroedAllocationsAndGrowth) {
  uint8_t* p = nullptr;
  ASSERT_NE(mx_newzero(&p, 16), nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], 0);
  std::memset(p, 0xAB, 16);
  // The old size goes in with the new one so that bytes 0 to 15 keep 0xAB and only bytes 16 to
  // 4095 are zeroed.
  p = static_cast<uint8_t*>(mx_resizezero(p, 16, 4096));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[15], 0xAB);
  for (int i = 16; i < 4096; ++i) ASSERT_EQ(p[i], 0) << i;
  mx_free(&p);
}

TEST(Heap, StringCopy) {
  char* s = nullptr;
  ASSERT_NE(mx_stralloc(&s, "ORDERS"), nullptr);
  EXPECT_STREQ(s, "ORDERS");
  mx_free(&s);
}

TEST(Heap, OutOfMemoryIsErrorTen) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "the sanitizer's allocator aborts instead of failing";
#endif
  errClear();
  char* big = nullptr;
  EXPECT_EQ(mx_new(&big, size_t(-1) - 64), nullptr);
  EXPECT_EQ(big, nullptr);
  EXPECT_EQ(errState.number, ERR_OUT_OF_MEMORY);
  errClear();
}
}  // namespace
