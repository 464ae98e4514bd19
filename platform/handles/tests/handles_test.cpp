/*
 * Makes handles, looks them up by kind, waits on them and closes them, and checks that closed or
 * invented values fail. The table is shared by the whole process, so the live count is compared
 * with its starting value, not with 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "platform/handles/handles.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// Succeeds at once. Passing it makes a handle waitable, as WaitForSingleObject refuses an entry
// without a wait function.
DWORD signalledWait(const std::shared_ptr<void>&, DWORD) { return WAIT_OBJECT_0; }

TEST(Handles, GenerationsMakeClosedHandlesStale) {
  uint32_t before = platHandleCount();
  auto object = std::make_shared<int>(7);
  HANDLE h = platHandleNew(PLAT_HK_EVENT, object, signalledWait);
  ASSERT_NE(h, 0u);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(*platHandleGet<int>(h, PLAT_HK_EVENT), 7);
  // Another kind does not see it.
  EXPECT_EQ(platHandleGet<int>(h, PLAT_HK_PROCESS), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(object.use_count(), 1);   // the table let go

  // A new handle never takes the closed one's value.
  HANDLE again = platHandleNew(PLAT_HK_EVENT, std::make_shared<int>(8));
  EXPECT_NE(again, h);
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_FAILED);   // not waitable
  EXPECT_EQ(platHandleGet<int>(h, PLAT_HK_EVENT), nullptr);
  EXPECT_TRUE(CloseHandle(again));
  EXPECT_EQ(platHandleCount(), before);
}

TEST(Handles, NonKernelKindsAndForgedValues) {
  HANDLE key = platHandleNew(PLAT_HK_KEY, std::make_shared<int>(1));
  EXPECT_FALSE(CloseHandle(key));   // registry keys close with their own call
  // The refused CloseHandle left the entry live, so closing it by its own kind still works.
  EXPECT_TRUE(platHandleClose(key, PLAT_HK_KEY));
  // 0 has an empty slot field; 1, 3 and INVALID_HANDLE_VALUE have low bits set, which no handle
  // has. 0x7FFFFFFC names slot 65535, past the 65534 entries the table can hold.
  for (HANDLE forged : {0u, 1u, 3u, INVALID_HANDLE_VALUE, 0x7FFFFFFCu}) {
    EXPECT_EQ(platHandleKind(forged), 0u) << forged;
    EXPECT_FALSE(CloseHandle(forged)) << forged;
  }
}

TEST(Handles, ManyLiveHandlesAreDistinct) {
  std::set<HANDLE> seen;
  std::vector<HANDLE> all;
  for (int i = 0; i < 2000; i++) {
    HANDLE h = platHandleNew(PLAT_HK_MAPPING, std::make_shared<int>(i));
    ASSERT_TRUE(seen.insert(h).second);
    all.push_back(h);
  }
  for (size_t i = 0; i < all.size(); i++) ASSERT_EQ(*platHandleGet<int>(all[i], PLAT_HK_MAPPING), int(i));
  for (HANDLE h : all) ASSERT_TRUE(CloseHandle(h));
}
// Once the table has its 65534 entries, closed slots are reused. Each serves about 15 handles
// here, far fewer than the 16383 generations after which a value would return.
TEST(Handles, AMillionCyclesNeverReviveAHandle) {
  auto object = std::make_shared<int>(1);
  std::vector<HANDLE> seen;
  seen.reserve(1000000);
  for (int i = 0; i < 1000000; i++) {
    HANDLE h = platHandleNew(PLAT_HK_EVENT, object, signalledWait);
    ASSERT_NE(h, 0u);
    seen.push_back(h);
    ASSERT_TRUE(CloseHandle(h));
  }
  // Sorting puts equal values side by side, where adjacent_find sees them.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a closed handle named a new object";
  EXPECT_EQ(object.use_count(), 1);
}
}  // namespace
