/*
 * Follows moveable, fixed and discarded blocks from allocation through locking and resizing to
 * freeing. The steps of a test build on each other, since lock counts, sizes and the last error
 * carry over from call to call. Freed handles are used again on purpose, to see them refused.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/globalmem/globalmem.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
TEST(GlobalMem, MoveableBlockLocksGrowsAndFrees) {
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(h & 7, 4u);   // never an address
  char* p = static_cast<char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; i++) EXPECT_EQ(p[i], 0);
  // 15 bytes include the terminator, which the string comparison after the resize relies on.
  std::memcpy(p, "moveable bytes", 15);
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 2u);
  EXPECT_EQ(GlobalHandle(p), h);

  // Locked: it may not move, so it cannot grow past its size ...
  EXPECT_EQ(GlobalReAlloc(h, 10000, GMEM_ZEROINIT), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(GlobalSize(h), 100u);
  EXPECT_TRUE(GlobalUnlock(h));
  // Any value but NO_ERROR, to show that the unlock itself writes it: FALSE alone does not tell
  // the last unlock from one too many.
  SetLastError(1);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);

  // ... unlocked it grows, keeps its bytes and its handle.
  EXPECT_EQ(GlobalReAlloc(h, 10000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
  EXPECT_EQ(GlobalSize(h), 10000u);
  p = static_cast<char*>(GlobalLock(h));
  EXPECT_STREQ(p, "moveable bytes");
  EXPECT_EQ(p[9999], 0);
  GlobalUnlock(h);

  EXPECT_EQ(GlobalFree(h), 0u);
  for (int step = 0; step < 4; step++) {
    // Cleared each time, so an error left by the previous step cannot pass for this one's.
    SetLastError(0);
    switch (step) {
      case 0: EXPECT_EQ(GlobalLock(h), nullptr); break;
      case 1: EXPECT_EQ(GlobalSize(h), 0u); break;
      case 2: EXPECT_EQ(GlobalFlags(h), UINT(GMEM_INVALID_HANDLE)); break;
      case 3: EXPECT_EQ(GlobalFree(h), h); break;
    }
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << step;
  }
  // A new block in the same slot does not answer to the old handle.
  HGLOBAL next = GlobalAlloc(GMEM_MOVEABLE, 8);
  // The last freed slot is handed out first, so both handles name the same slot and differ only in
  // generation.
  EXPECT_NE(next, h);
  EXPECT_EQ(GlobalSize(h), 0u);
  GlobalFree(next);
}

TEST(GlobalMem, FixedBlockIsItsAddress) {
  HGLOBAL h = GlobalAlloc(GPTR, 32);
  ASSERT_NE(h, 0u);
  char* p = static_cast<char*>(GlobalLock(h));
  EXPECT_EQ(HGLOBAL(uintptr_t(p)), h);
  EXPECT_EQ(GlobalFlags(h), 0u);
  EXPECT_TRUE(GlobalUnlock(h));
  std::memcpy(p, "fixed", 6);
  EXPECT_EQ(GlobalReAlloc(h, 4096, 0), 0u);   // a fixed block grows only when it may move
  HGLOBAL moved = GlobalReAlloc(h, 4096, GMEM_MOVEABLE);
  ASSERT_NE(moved, 0u);
  EXPECT_STREQ(static_cast<char*>(GlobalLock(moved)), "fixed");
  EXPECT_EQ(GlobalSize(moved), 4096u);
  // realloc may also grow the block where it is, and then the old handle is still the live one.
  if (moved != h) {
    EXPECT_EQ(GlobalSize(h), 0u);
  }
  EXPECT_EQ(LocalFree(moved), 0u);
  EXPECT_EQ(GlobalFree(moved), moved);   // twice: refused, not a double free
}

TEST(GlobalMem, DiscardedBlocks) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GlobalLock(h), nullptr);
  EXPECT_EQ(GlobalFlags(h) & GMEM_DISCARDED, UINT(GMEM_DISCARDED));
  EXPECT_EQ(GlobalReAlloc(h, 16, GMEM_MOVEABLE), h);
  EXPECT_NE(GlobalLock(h), nullptr);
  GlobalUnlock(h);
  // Discards the block only because it was unlocked just before; a locked one would keep its
  // memory.
  EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MOVEABLE), h);
  EXPECT_EQ(GlobalSize(h), 0u);
  GlobalFree(h);
  EXPECT_EQ(GlobalHandle(nullptr), 0u);
}
}  // namespace
