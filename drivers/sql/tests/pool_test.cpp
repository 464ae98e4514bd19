// The statement pool: limits as each data source reports them, reuse of the
// least recently used statement, and the owners' variables.
#include "sqlfixture.h"

namespace {
using OWNER_T = SQL_TEST_STATEMENT_T;
int16_t allocate(DRV_CONNECTION_T* c, OWNER_T& owner) { return sqlTestAllocate(c, owner); }
}  // namespace

TEST_F(SqlTest, PoolLimitFromTheDataSourceAndTheConfiguration) {
  struct CASE_T {
    const char* name;
    int32_t activities;      // SQL_MAX_CONCURRENT_ACTIVITIES, -1 unanswered
    const char* config;      // RILLGATE.INT
    int32_t handleLimit;     // statement handles the driver gives, 0 any number
    // The limit the pool ends up with, where 0 means no limit.
    uint16_t limit;
  };
  // An unanswered question gives 1, while an answer of 0 makes the login probe by allocating
  // statements until the driver refuses: with 5 handles to give the limit is 5, and without a
  // refusal it stops at 250.
  const CASE_T cases[] = {
      {"one active statement", 1, "", 0, 1},
      {"unanswered counts as one", -1, "", 0, 1},
      {"configuration wins", 3, "MAX_ACTIVE_STATEMENTS 7", 0, 7},
      {"configured zero is no limit", 1, "MAX_ACTIVE_STATEMENTS 0", 0, 0},
      {"no stated limit: probe", 0, "", 5, 5},
      {"no stated limit and no refusal", 0, "", 0, 250},
      {"first probe refused", 0, "", 1, 1},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    fake->reset();
    if (c.activities < 0) fake->removeInfo(SQL_MAX_CONCURRENT_ACTIVITIES);
    else fake->setInfoNumber(SQL_MAX_CONCURRENT_ACTIVITIES, c.activities, 2);
    fake->setStatementLimit(c.handleLimit);
    // Written before the login, which fixes the pool's limit; an empty text leaves the driver's
    // own answer to decide.
    writeFile("RILLGATE.INT", c.config);
    DRV_CONNECTION_T* conn = login("DSN=VXFAKE");
    ASSERT_NE(conn, nullptr) << pendingText();
    EXPECT_EQ(conn->pool->limit, c.limit);
    // Handles taken by the probe are freed again before the login returns.
    EXPECT_EQ(fake->count("stmtLive"), 0);
    ODBCDeinitialize();
  }
}

TEST_F(SqlTest, LimitOneTakesTheFirstOwnersStatement) {
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->pool->limit, 1);
  OWNER_T first, second;
  ASSERT_EQ(allocate(c, first), 0);
  ASSERT_NE(first.handle, nullptr);
  ASSERT_EQ(allocate(c, second), 0);
  // The pool clears the handle and the entry of the owner that loses its statement, so an owner
  // learns of the loss by testing for null.
  EXPECT_EQ(first.handle, nullptr);
  EXPECT_EQ(first.entry, nullptr);
  EXPECT_NE(second.handle, nullptr);
  EXPECT_EQ(c->pool->count, 1);
  EXPECT_EQ(fake->count("stmtLive"), 1);
  drvStatementFree(c->pool, second.entry);
  EXPECT_EQ(second.handle, nullptr);
  EXPECT_EQ(second.entry, nullptr);
  EXPECT_EQ(c->pool->count, 0);
  EXPECT_EQ(fake->count("stmtLive"), 0);
}

TEST_F(SqlTest, LimitZeroNeverTakesAStatement) {
  writeFile("RILLGATE.INT", "MAX_ACTIVE_STATEMENTS 0");
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr);
  OWNER_T owners[5];
  for (OWNER_T& o : owners) ASSERT_EQ(allocate(c, o), 0);
  for (OWNER_T& o : owners) EXPECT_NE(o.handle, nullptr);
  EXPECT_EQ(c->pool->count, 5);
  // Logout frees the five statements and clears their owners' variables as well.
  ODBCLogout("");
  EXPECT_EQ(fake->count("stmtLive"), 0);
  for (OWNER_T& o : owners) EXPECT_EQ(o.handle, nullptr);
}

TEST_F(SqlTest, TouchedStatementIsTakenLast) {
  writeFile("RILLGATE.INT", "MAX_ACTIVE_STATEMENTS 2");
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr);
  OWNER_T a, b, d;
  allocate(c, a);
  allocate(c, b);
  // The list runs a, b from oldest to newest; the touch turns it into b, a, so the third statement
  // takes b's and leaves a, d.
  drvStatementTouch(c->pool, a.entry);
  allocate(c, d);
  EXPECT_NE(a.handle, nullptr);
  EXPECT_EQ(b.handle, nullptr);
  EXPECT_NE(d.handle, nullptr);
  EXPECT_EQ(c->pool->newest, d.entry);
  EXPECT_EQ(c->pool->oldest, a.entry);
}

TEST_F(SqlTest, RefusedStatementLeavesTheOwnerEmpty) {
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr);
  OWNER_T taken, refused;
  ASSERT_EQ(allocate(c, taken), 0);
  // A handle held outside the pool uses up what the driver gives.
  SQLHSTMT elsewhere = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, c->handle, &elsewhere);
  // One handle is live outside the pool and one inside. Giving up the one inside leaves one, which
  // already fills the limit of 1, so the next allocation is refused.
  fake->setStatementLimit(1);
  // A refusal still returns 0 and leaves no pending error; the null handle is the sign of it.
  EXPECT_EQ(allocate(c, refused), 0);
  EXPECT_EQ(refused.handle, nullptr);
  EXPECT_EQ(refused.entry, nullptr);
  EXPECT_EQ(taken.handle, nullptr);  // taken for the new owner before the refusal
  EXPECT_EQ(c->pool->count, 0);
  EXPECT_EQ(pending(), 0);
  SQLFreeHandle(SQL_HANDLE_STMT, elsewhere);
}
