// Test helpers: calls of TypesProc with the runtime's tag and context, and a
// fixture that fails when a test leaves an object behind.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include "platform/typegard/typegard.h"

// Arguments left out become 0, which TypesProc takes as the number zero or as a null address,
// depending on the operation.
inline int32_t tgCall(int32_t op, int32_t kind, TG_ARG_T handle, TG_ARG_T v1 = 0, TG_ARG_T v2 = 0,
                      TG_ARG_T v3 = 0, TG_ARG_T v4 = 0, TG_ARG_T v5 = 0, TG_ARG_T v6 = 0) {
  return TypesProc("No object", 1000, op, kind, handle, v1, v2, v3, v4, v5, v6);
}

// Uses EXPECT_EQ because googletest's ASSERT macros need a function returning void. After a failed
// create the test goes on with handle 0.
inline TG_HANDLE_T tgNewDateTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  TG_HANDLE_T handle = 0;
  EXPECT_EQ(tgCall(TG_OP_CREATE, TG_KIND_DATETIME, (TG_ARG_T)&handle, y, mo, d, h, mi, s), TG_OK);
  return handle;
}

inline TG_HANDLE_T tgNewSpan(int d, int h, int mi, int s) {
  TG_HANDLE_T handle = 0;
  EXPECT_EQ(tgCall(TG_OP_CREATE, TG_KIND_SPAN, (TG_ARG_T)&handle, d, h, mi, s), TG_OK);
  return handle;
}

// Passes only for a live object of this kind; a second release of the same handle fails here.
inline void tgRelease(int32_t kind, TG_HANDLE_T handle) { EXPECT_EQ(tgCall(TG_OP_RELEASE, kind, handle), TG_OK); }

struct TG_FIELDS_T {
  int32_t year, month, day, hour, minute, second;
  bool operator==(const TG_FIELDS_T&) const = default;
};

// Makes six separate reads, so an object without a value shows TG_NO_VALUE in all six fields.
inline TG_FIELDS_T tgFields(TG_HANDLE_T h) {
  return {tgCall(TG_OP_YEAR, TG_KIND_DATETIME, h),   tgCall(TG_OP_MONTH, TG_KIND_DATETIME, h),
          tgCall(TG_OP_DAY, TG_KIND_DATETIME, h),    tgCall(TG_OP_HOUR, TG_KIND_DATETIME, h),
          tgCall(TG_OP_MINUTE, TG_KIND_DATETIME, h), tgCall(TG_OP_SECOND, TG_KIND_DATETIME, h)};
}

// Lets googletest print readable dates when a comparison of fields fails.
inline std::ostream& operator<<(std::ostream& os, const TG_FIELDS_T& f) {
  return os << f.year << "-" << f.month << "-" << f.day << " " << f.hour << ":" << f.minute << ":" << f.second;
}

class TypegardTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp skips the test body, so a leftover object is not blamed on this test.
  void SetUp() override { ASSERT_EQ(TypesOpenObjects(), 0) << "an earlier test left an object behind"; }
  void TearDown() override { EXPECT_EQ(TypesOpenObjects(), 0) << "objects left behind"; }
};
