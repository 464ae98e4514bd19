// Unloading the driver: connections, environment and block go, twice is
// nothing more, and the next use initialises again.
#include "sqlfixture.h"

TEST_F(SqlTest, DeinitializeLogsOutAndFreesOnce) {
  ASSERT_NE(login("DSN=VXFAKE;A=1"), nullptr) << pendingText();
  ASSERT_NE(login("DSN=VXFAKE;A=2"), nullptr) << pendingText();
  ODBCDeinitialize();
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_FALSE(drvIsInitialized());
  EXPECT_EQ(drvDriverTable()->driverData, nullptr);
  EXPECT_EQ(fake->count("disconnect"), 2);
  EXPECT_EQ(fake->count("stmtLive"), 0);
  // The first call left no connections behind, so this one has nothing to log out: the disconnect
  // count stays at 2 and no error is posted.
  ODBCDeinitialize();
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(fake->count("disconnect"), 2);
  // Asking for a server name with a null buffer after unloading returns 0.
  EXPECT_EQ(ODBCGetServerName(0, nullptr, 0), 0);
  ASSERT_NE(login("DSN=VXFAKE"), nullptr) << pendingText();
  EXPECT_TRUE(drvIsInitialized());
}

TEST_F(SqlTest, DeinitializeFreesAConnectionThatRefusesToDisconnect) {
  ASSERT_NE(login("DSN=VXFAKE"), nullptr);
  fake->refuse("disconnect", "08S01", "[fake]link down");
  ODBCDeinitialize();
  // The refused disconnect posts 12294, but the unload still runs to its end, so the driver counts
  // as uninitialised afterwards.
  EXPECT_EQ(pending(), 12294);
  EXPECT_FALSE(drvIsInitialized());
}
