// The handle table and the entry's checks of handles, kinds and operations.
#include <vector>
#include "tgcall.h"

// The calls give no values, and the zeros that stand in for them are accepted by all three kinds.
// The count goes from 0 to 1 and back for one kind at a time, and a second release finds no
// object.
TEST_F(TypegardTest, EveryKindCreatesAndReleasesItsObject) {
  for (int32_t kind : {TG_KIND_DATETIME, TG_KIND_SPAN, TG_KIND_CURRENCY}) {
    TG_HANDLE_T h = 0;
    ASSERT_EQ(tgCall(TG_OP_CREATE, kind, (TG_ARG_T)&h), TG_OK) << kind;
    EXPECT_NE(h, 0);
    EXPECT_EQ(TypesOpenObjects(), 1);
    EXPECT_EQ(tgCall(TG_OP_RELEASE, kind, h), TG_OK);
    EXPECT_EQ(TypesOpenObjects(), 0);
    EXPECT_EQ(tgCall(TG_OP_RELEASE, kind, h), TG_ERR_HANDLE) << "released twice";
  }
}

// The low 16 bits of a handle stay the same when a slot is reused, while the whole handle differs.
// That difference lets the library refuse an old handle instead of reaching the new object.
TEST_F(TypegardTest, StaleHandleDoesNotReachTheSlotsNextObject) {
  TG_HANDLE_T old = tgNewDateTime(2004, 3, 1);
  tgRelease(TG_KIND_DATETIME, old);
  TG_HANDLE_T fresh = tgNewDateTime(1999, 12, 31);
  EXPECT_NE(fresh, old);
  EXPECT_EQ((fresh & 0xFFFF), (old & 0xFFFF)) << "the slot is reused";
  EXPECT_EQ(tgCall(TG_OP_YEAR, TG_KIND_DATETIME, old), TG_NO_VALUE);
  EXPECT_EQ(tgCall(TG_OP_TEST, TG_KIND_DATETIME, old), TG_ERR_HANDLE);
  EXPECT_EQ(tgCall(TG_OP_RELEASE, TG_KIND_DATETIME, old), TG_ERR_HANDLE);
  // Shows that the refused release through the old handle did not free the new object.
  EXPECT_EQ(tgCall(TG_OP_YEAR, TG_KIND_DATETIME, fresh), 1999);
  tgRelease(TG_KIND_DATETIME, fresh);
}

// The values include 0, a negative number, one just above the table size, one with all low 16 bits
// clear, and 0x7FFF0001, which has small low bits under a large upper half. The fixture starts
// with no open objects, so none of them can match.
TEST_F(TypegardTest, HandlesThatWereNeverGivenOutAreRefused) {
  for (TG_ARG_T h : {0, -1, 1, TG_MAX_OBJECTS + 1, 0x10000, 0x7FFF0001}) {
    EXPECT_EQ(tgCall(TG_OP_TEST, TG_KIND_DATETIME, h), TG_ERR_HANDLE) << h;
    EXPECT_EQ(tgCall(TG_OP_DAY, TG_KIND_DATETIME, h), TG_NO_VALUE) << h;
    EXPECT_EQ(tgCall(TG_OP_RELEASE, TG_KIND_CURRENCY, h), TG_ERR_HANDLE) << h;
  }
}

TEST_F(TypegardTest, FullTableCreatesNothingAndWritesZero) {
  std::vector<TG_HANDLE_T> handles;
  for (int i = 0; i < TG_MAX_OBJECTS; i++) handles.push_back(tgNewSpan(i, 0, 0, 0));
  // Starts as a value other than 0, so the check below proves that the refused create wrote the
  // zero.
  TG_HANDLE_T h = 12345;
  EXPECT_EQ(tgCall(TG_OP_CREATE, TG_KIND_CURRENCY, (TG_ARG_T)&h), TG_ERR_FULL);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(TypesOpenObjects(), TG_MAX_OBJECTS);
  // The table must be emptied again, or the fixture reports the objects as left behind.
  for (TG_HANDLE_T s : handles) tgRelease(TG_KIND_SPAN, s);
}

TEST_F(TypegardTest, WrongKindIsRefusedButReleaseStillFrees) {
  TG_HANDLE_T span = tgNewSpan(1, 0, 0, 0);
  double total = 0;
  EXPECT_EQ(tgCall(TG_OP_TEST, TG_KIND_DATETIME, span), TG_ERR_KIND);
  EXPECT_EQ(tgCall(TG_OP_DAY, TG_KIND_DATETIME, span), TG_NO_VALUE);
  EXPECT_EQ(tgCall(TG_OP_AMOUNT, TG_KIND_CURRENCY, span, (TG_ARG_T)&total), TG_ERR_KIND);
  // The answer is an error, yet the object is gone, so no tgRelease follows.
  EXPECT_EQ(tgCall(TG_OP_RELEASE, TG_KIND_CURRENCY, span), TG_ERR_KIND);
  EXPECT_EQ(TypesOpenObjects(), 0);
}

// Most rows go just past one limit, such as 32768 or -32769 for the year and 65536 for a month.
// The two currency rows use modes that are neither 0 nor TG_AMOUNT_INTEGER. The 777 in the handle
// has to be overwritten with 0.
TEST_F(TypegardTest, CreateWithBadValuesMakesNoObject) {
  struct Case {
    int32_t kind;
    TG_ARG_T v1, v2, v3, v4, v5, v6;
  } cases[] = {
      {TG_KIND_DATETIME, 32768, 1, 1, 0, 0, 0},  {TG_KIND_DATETIME, -32769, 1, 1, 0, 0, 0},
      {TG_KIND_DATETIME, 2004, 65536, 1, 0, 0, 0}, {TG_KIND_DATETIME, 2004, 1, -1, 0, 0, 0},
      {TG_KIND_DATETIME, 2004, 1, 1, 0, 0, 65536}, {TG_KIND_SPAN, -1, 0, 0, 0, 0, 0},
      {TG_KIND_SPAN, 0, 0, 0, 70000, 0, 0},        {TG_KIND_CURRENCY, 1, 5, 0, 0, 0, 0},
      {TG_KIND_CURRENCY, 3, 5, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TG_HANDLE_T h = 777;
    EXPECT_EQ(tgCall(TG_OP_CREATE, c.kind, (TG_ARG_T)&h, c.v1, c.v2, c.v3, c.v4, c.v5, c.v6), TG_ERR_ARGUMENT)
        << c.kind << " " << c.v1 << " " << c.v2;
    EXPECT_EQ(h, 0);
  }
  EXPECT_EQ(tgCall(TG_OP_CREATE, TG_KIND_DATETIME, 0), TG_ERR_ARGUMENT) << "null address";
  EXPECT_EQ(TypesOpenObjects(), 0);
}

TEST_F(TypegardTest, UnknownOperationsAndKindsAreRefused) {
  TG_HANDLE_T dt = tgNewDateTime(2004, 3, 1);
  TG_HANDLE_T span = tgNewSpan(1, 0, 0, 0);
  TG_HANDLE_T h = 0;
  EXPECT_EQ(tgCall(TG_OP_CREATE, 0, (TG_ARG_T)&h), TG_ERR_OPERATION);
  EXPECT_EQ(tgCall(TG_OP_CREATE, 4, (TG_ARG_T)&h), TG_ERR_OPERATION);
  EXPECT_EQ(h, 0);
  // The object is live and of the right kind, so only the operation code can be the reason for the
  // refusal here and in the span loop below.
  for (int32_t op : {3, 5, 6, 7, 10, 21, -1})
    EXPECT_EQ(tgCall(op, TG_KIND_DATETIME, dt), TG_ERR_OPERATION) << op;
  for (int32_t op : {4, 5, 8, 13, 19})
    EXPECT_EQ(tgCall(op, TG_KIND_SPAN, span), TG_ERR_OPERATION) << op;
  tgRelease(TG_KIND_DATETIME, dt);
  tgRelease(TG_KIND_SPAN, span);
}

// Calls TypesProc directly because tgCall fixes both arguments; a null tag and differing contexts
// must not change the answers.
TEST_F(TypegardTest, TagAndContextAreNotInterpreted) {
  TG_HANDLE_T h = 0;
  ASSERT_EQ(TypesProc(nullptr, 42, TG_OP_CREATE, TG_KIND_DATETIME, (TG_ARG_T)&h, 2004, 3, 1, 0, 0, 0), TG_OK);
  EXPECT_EQ(TypesProc("other", -7, TG_OP_MONTH, TG_KIND_DATETIME, h, 0, 0, 0, 0, 0, 0), 3);
  EXPECT_EQ(TypesProc(nullptr, 0, TG_OP_RELEASE, TG_KIND_DATETIME, h, 0, 0, 0, 0, 0, 0), TG_OK);
}
