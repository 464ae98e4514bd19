/*
 * Runs the Windows event and file mapping calls against real shared blocks and futexes. The event
 * tests go from waits, resets and a set from another thread to names shared with platEventOpen;
 * the mapping test checks views, their offsets and their lifetime. The checks that a name is gone
 * depend on the handles and views being released before them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include "platform/clock/clock.h"
#include "platform/event/vxevent.h"
#include "platform/event/winevent.h"
#include "platform/handles/handles.h"
#include "platform/shm/winmapping.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace {
// The process id keeps runs at the same time from meeting in each other's named objects.
std::string uniqueName(const char* stem) { return std::string(stem) + std::to_string(getpid()); }

TEST(WinEvent, ManualAndAutoReset) {
  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE autoReset = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  ASSERT_NE(manual, 0u);
  ASSERT_NE(autoReset, 0u);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoReset, 0), WAIT_TIMEOUT);   // the wait took the signal
  ASSERT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);     // stays set
  ASSERT_TRUE(ResetEvent(manual));
  // Another thread sets it while this one waits.
  std::thread setter([&] {
    Sleep(30);
    SetEvent(autoReset);
  });
  EXPECT_EQ(WaitForSingleObject(autoReset, 5000), WAIT_OBJECT_0);
  setter.join();
  // On the manual clock the wait moves the time itself: 250 ms are added to 0 and the timeout
  // comes without sleeping. The real clock is put back for the tests that follow.
  platClockSetManual(true, 0);
  EXPECT_EQ(WaitForSingleObject(manual, 250), WAIT_TIMEOUT);
  EXPECT_EQ(platClockNow(), 250u);
  platClockSetManual(false);
  EXPECT_TRUE(CloseHandle(manual));
  EXPECT_TRUE(CloseHandle(autoReset));
  EXPECT_FALSE(SetEvent(manual));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(WinEvent, NamedEventsMeetThePlatformEvent) {
  std::string name = uniqueName("VXTESTEVT");
  // The prefix is dropped from the name, so this handle and the unprefixed ones below share one
  // block.
  HANDLE a = CreateEventA(nullptr, TRUE, FALSE, ("Global\\" + name).c_str());
  ASSERT_NE(a, 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  HANDLE b = CreateEventA(nullptr, TRUE, TRUE, name.c_str());
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);   // the existing state holds
  HANDLE c = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(c, 0u);
  PLAT_EVENT_T plain;
  ASSERT_EQ(platEventOpen(name.c_str(), &plain), PLAT_SHM_OK);
  platEventSet(&plain);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
  // The reset goes through a, yet plain sees it, since both map the same word 0.
  ResetEvent(a);
  EXPECT_FALSE(platEventIsSet(&plain));
  platEventClose(&plain);
  CloseHandle(c);
  CloseHandle(b);
  CloseHandle(a);
  // Handle a created the block and is closed last; the name goes with it, so the open finds
  // nothing.
  EXPECT_EQ(OpenEventA(EVENT_ALL_ACCESS, FALSE, name.c_str()), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "bad/name"), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST(WinMapping, NamedViewsShareBytes) {
  std::string name = uniqueName("VXTESTMAP");
  HANDLE m = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 200000, name.c_str());
  ASSERT_NE(m, 0u);
  HANDLE other = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name.c_str());
  ASSERT_NE(other, 0u);
  char* first = static_cast<char*>(MapViewOfFile(m, FILE_MAP_WRITE, 0, 0, 0));
  // Offset 65536 is one step of the 64 KiB granularity, so second[0] and first[65536] are the same
  // byte.
  char* second = static_cast<char*>(MapViewOfFile(other, FILE_MAP_READ, 0, 65536, 1000));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::strcpy(first + 65536, "shared");
  EXPECT_STREQ(second, "shared");
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 100, 0), nullptr);        // not on the granularity
  // 196608 is 3 * 65536 and so well aligned, but 196608 + 10000 = 206608 lies beyond the 200000
  // bytes.
  EXPECT_EQ(MapViewOfFile(m, FILE_MAP_READ, 0, 196608, 10000), nullptr);   // past the end
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_FAILED);                      // not waitable
  // The view outlives the handle.
  EXPECT_TRUE(CloseHandle(m));
  first[0] = 'x';
  EXPECT_TRUE(UnmapViewOfFile(first));
  EXPECT_FALSE(UnmapViewOfFile(first));
  EXPECT_TRUE(UnmapViewOfFile(second));
  EXPECT_TRUE(CloseHandle(other));

  HANDLE ro = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READONLY, 0, 4096, nullptr);
  ASSERT_NE(ro, 0u);
  EXPECT_EQ(MapViewOfFile(ro, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(ro);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), 0u);   // the creator removed the name
  // A handle other than INVALID_HANDLE_VALUE asks for the mapping of a file, which is refused as
  // not supported.
  EXPECT_EQ(CreateFileMappingA(5, nullptr, PAGE_READWRITE, 0, 10, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}
}  // namespace
