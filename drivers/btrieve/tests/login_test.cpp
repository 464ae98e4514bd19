// Connections on the real engine: file-mode logins by name, database-mode
// logins to a secured database of the registry, the clean-up of a failed
// login, engine versions, server names, automatic logout, owner names and
// the driver log.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "btrfixture.h"
#include "platform/recmgr/recmgr.h"
#include "tests/support/testfiles.h"

namespace {
// The buffer starts empty, so a call that writes nothing gives "", which cannot be told from a
// connection whose name is empty.
std::string serverName(int32_t index) {
  char name[64] = "";
  btrGetServerName(index, name, sizeof name);
  return name;
}

// Opens a file by address with the client id of serial `serial` and closes
// it again: the engine's status (218 when the client is not logged in).
int16_t openAs(uint16_t serial, const std::string& uri) {
  uint8_t client[BTR_CLIENT_ID], block[BTR_POSITION_BLOCK] = {};
  // The serial ends up in bytes 14 (low) and 15 (high) of the client id, so a test can act as a
  // connection that has already gone.
  mxbtrClientIdMake(client, serial);
  char key[BTR_KEY_BUFFER] = {};
  std::snprintf(key, sizeof key, "%s", uri.c_str());
  int16_t status = mxbtrCall(BOP_OPEN, block, nullptr, nullptr, key, 0, client);
  // Closed with the same position block and client that opened it. A file left open would keep an
  // engine handle after the probe.
  if (status == 0) mxbtrCall(BOP_CLOSE, block, nullptr, nullptr, nullptr, 0, client);
  return status;
}

// Stands in for the opening of the dictionaries. It posts and returns the same code, so the login
// can be checked both by its result and by the pending error.
int16_t failingOpen(BTR_CONNECTION_T*, const char*, const char*) {
  ldrPostError(20575, "No URI specified for secured database");
  return 20575;
}
int closes = 0;
// Posts a second, different error during the clean-up, so a test can see whether the first one
// survives.
void failingClose(BTR_CONNECTION_T*) {
  ++closes;
  ldrPostError(4118, "");
}
}  // namespace

TEST_F(BtrTest, FileModeLoginsByNameAndTheEmptyNameLogsOutAll) {
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
  ASSERT_EQ(btrLogin("Second", "", ""), 0) << pendingText();
  // Index 0 with no buffer only asks for the number of connections.
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 2);
  EXPECT_EQ(serverName(1), "Second");
  EXPECT_EQ(serverName(2), "");
  BTR_CONNECTION_T* first = mxbtrConnectionFind("");
  // The lookup ignores case: the login used "Second".
  BTR_CONNECTION_T* second = mxbtrConnectionFind("SECOND");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Serials start at 2 and go up by one with each login, so the two connections can be told apart
  // in the engine.
  EXPECT_EQ(first->clientId[14], 2);
  EXPECT_EQ(second->clientId[14], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(second->clientId + 12), 2), "MX");
  EXPECT_EQ(second->client, second->clientId);
  // A login in file mode sets up the dictionary tables and ties them to their connection, but
  // leaves their files unopened.
  for (BTR_TABLE_T* t : first->dictionary) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->connection, first);
    EXPECT_FALSE(t->fileOpen);
  }
  // The empty name again: every connection goes before the new login.
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0);
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 1);
  EXPECT_EQ(mxbtrConnectionFind("second"), nullptr);
  ASSERT_EQ(btrLogin("third", nullptr, nullptr), 0);
  EXPECT_EQ(btrLogout(""), 0);
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 0);
  EXPECT_TRUE(mxbtrIsInitialized());
}

// The file is opened past the driver's tables, directly with the connection's client, and is not
// closed here. The handle count dropping from 1 to 0 therefore comes from the logout alone.
TEST_F(BtrTest, LogoutResetsTheConnectionsClient) {
  ASSERT_EQ(btrLogin("a", nullptr, nullptr), 0);
  ASSERT_EQ(createFile(path("t.btr")), 0);
  BTR_CONNECTION_T* c = mxbtrConnectionFind("a");
  uint8_t block[BTR_POSITION_BLOCK] = {};
  char key[BTR_KEY_BUFFER] = {};
  std::snprintf(key, sizeof key, "%s", path("t.btr").c_str());
  ASSERT_EQ(mxbtrCall(BOP_OPEN, block, nullptr, nullptr, key, 0, c->client), 0);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 1);
  EXPECT_EQ(btrLogout("A"), 0);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 0);
}

TEST_F(BtrTest, ServerNamesInLoginOrderNewestFirst) {
  ASSERT_EQ(btrLogin("older", nullptr, nullptr), 0);
  ASSERT_EQ(btrLogin("newer", nullptr, nullptr), 0);
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 2);
  EXPECT_EQ(serverName(2), "older");
  // "older" needs six bytes with its terminator, so five are one too few and the array of six
  // below just fits.
  char small[5] = "";
  // The count is returned even when the name does not fit. Only the pending error tells the caller
  // of the failure.
  EXPECT_EQ(btrGetServerName(2, small, sizeof small), 2);
  EXPECT_EQ(pending(), BTRERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(pendingText(), "GetServerName");
  clearErrors();
  char fits[6] = "";
  EXPECT_EQ(btrGetServerName(2, fits, sizeof fits), 2);
  EXPECT_STREQ(fits, "older");
  // With two connections the valid indexes are 0 for the count and 1 to 2 for names; -1 and 3 lie
  // just outside on either side.
  for (int32_t bad : {-1, 3}) {
    EXPECT_EQ(btrGetServerName(bad, fits, sizeof fits), 2);
    EXPECT_EQ(pending(), BTRERR_BAD_ARGUMENT);
    clearErrors();
  }
}

TEST_F(BtrTest, DatabaseLoginWithAWrongPasswordPostsTheMaskedAddress) {
  writeConfig("DATABASE_MODE 1\n");
  addDatabase("srv/sales", "ann", "right");
  EXPECT_EQ(btrLogin("srv/sales", "ann", "wrong"), 21218);
  EXPECT_EQ(pending(), 21218);
  // The mask has one asterisk for each character of the password, here five for "wrong".
  EXPECT_EQ(pendingText(), "Login failed with URI: (btrv://ann@srv/sales?pwd=*****)");
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 0);
}

TEST_F(BtrTest, DatabaseLoginAndLogout) {
  writeConfig("DATABASE_MODE 1\n");
  std::string folder = addDatabase("srv/sales", "ann", "right");
  ASSERT_EQ(createFile(folder + "/CUST.BTR"), 0);
  ASSERT_EQ(btrLogin("srv/sales", "ann", "right"), 0) << pendingText();
  BTR_CONNECTION_T* c = mxbtrConnectionFind("SRV/SALES");
  ASSERT_NE(c, nullptr);
  // Kept for the logout without the password.
  EXPECT_STREQ(c->loginUri, "btrv://ann@srv/sales?");
  // Low byte first. The serial is copied out now because the connection is gone after the logout,
  // when it is needed once more.
  const uint16_t serial = static_cast<uint16_t>(c->clientId[14] | c->clientId[15] << 8);
  EXPECT_EQ(openAs(serial, "btrv://srv/sales?dbfile=CUST.BTR"), 0);
  // The versions come from the engine's Version answer.
  uint8_t answer[BTR_VERSION_SIZE] = {};
  uint16_t length = sizeof answer;
  ASSERT_EQ(mxbtrCall(BOP_VERSION, nullptr, answer, &length, nullptr, 0, c->client), 0);
  // Each entry of the answer takes five bytes: version and revision as 16-bit values, low byte
  // first, then a type character. The second entry thus starts at byte 5, with its type at byte 9.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(c->versions[i].version, answer[5 * i] | answer[5 * i + 1] << 8);
    EXPECT_EQ(c->versions[i].revision, answer[5 * i + 2] | answer[5 * i + 3] << 8);
    EXPECT_EQ(c->versions[i].type, static_cast<char>(answer[5 * i + 4]));
  }
  // Without this an answer of nothing but zeros would pass the loop above.
  EXPECT_NE(c->versions[0].type, 0);
  EXPECT_EQ(btrLogout("srv/sales"), 0);
  // The same serial opened this file before the logout, so 218 now shows that the engine itself
  // has dropped the login.
  EXPECT_EQ(openAs(serial, "btrv://srv/sales?dbfile=CUST.BTR"), 218);
}

TEST_F(BtrTest, RefusedEngineLogoutPostsTheAddressAndTheConnectionGoes) {
  writeConfig("DATABASE_MODE 1\n");
  addDatabase("srv/sales", "ann", "right");
  ASSERT_EQ(btrLogin("srv/sales", "ann", "right"), 0) << pendingText();
  // Logging out goes through the same engine operation as logging in, so the status may be forced
  // only after the login has succeeded.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_LOGIN, 219);
  // The driver reports the engine's status plus 21000: 219 becomes 21219.
  EXPECT_EQ(btrLogout(""), 21219);
  EXPECT_EQ(pendingText(), "Can't logout with URI btrv://ann@srv/sales?");
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 0);
}

TEST_F(BtrTest, FailedLoginCleansUpAndKeepsItsFirstError) {
  writeConfig("DATABASE_MODE 1\n");
  std::string folder = addDatabase("srv/sales", "ann", "right");
  ASSERT_EQ(createFile(folder + "/CUST.BTR"), 0);
  mxbtrDictionaryHooks = {failingOpen, failingClose};
  // The counter is shared by the whole file, so it is reset before it is used.
  closes = 0;
  // The result is the code of the failed open, not the 4118 that the close hook posts later.
  EXPECT_EQ(btrLogin("srv/sales", "ann", "right"), 20575);
  EXPECT_EQ(pending(), 20575);
  EXPECT_EQ(pendingText(), "No URI specified for secured database");
  // The clean-up ran with a clean error state: the dictionaries were closed,
  // the engine login undone and the connection removed.
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 0);
  // The first login of a test draws serial 2, so this asks the engine about the very client the
  // failed login used.
  EXPECT_EQ(openAs(2, "btrv://srv/sales?dbfile=CUST.BTR"), 218);
}

TEST_F(BtrTest, AutomaticLogoutWhenTheLastTableCloses) {
  ASSERT_EQ(btrLogin("a", nullptr, nullptr), 0);
  ASSERT_EQ(btrLogin("b", nullptr, nullptr), 0);
  // The table count is set by hand, so no file is needed. Logout needs both conditions: the
  // setting on and no table open. The first two calls each miss one of them and leave both
  // connections in place.
  mxbtrConfig()->autoLogout = 0;
  mxbtrOpenTablesChanged();
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 2);
  mxbtrConfig()->autoLogout = 1;
  mxbtrConfig()->openTables = 1;
  mxbtrOpenTablesChanged();
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 2);
  mxbtrConfig()->openTables = 0;
  mxbtrOpenTablesChanged();
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 0);
}

TEST_F(BtrTest, OwnerNames) {
  ASSERT_FALSE(mxbtrIsInitialized());
  // Nine characters, one more than an owner name may have. The refused name leaves the list empty.
  EXPECT_EQ(mxbtrOwnerAdd("toolong99"), BTRERR_OWNER_TOO_LONG);
  EXPECT_TRUE(mxbtrIsInitialized());
  EXPECT_EQ(pendingText(), "OWNER");
  EXPECT_EQ(mxbtrConfig()->owners, nullptr);
  clearErrors();
  EXPECT_EQ(mxbtrOwnerAdd("same"), 0);
  // A duplicate is accepted without an error but not stored again: the list below holds just two
  // names, in the order they were added.
  EXPECT_EQ(mxbtrOwnerAdd("same"), 0);
  // The quotes are removed before the length is checked: ten characters as given, eight as stored.
  EXPECT_EQ(mxbtrOwnerAdd("'eightchr'"), 0);
  ASSERT_NE(mxbtrConfig()->owners, nullptr);
  EXPECT_STREQ(mxbtrConfig()->owners->name, "same");
  ASSERT_NE(mxbtrConfig()->owners->next, nullptr);
  EXPECT_STREQ(mxbtrConfig()->owners->next->name, "eightchr");
  EXPECT_EQ(mxbtrConfig()->owners->next->next, nullptr);
  EXPECT_EQ(mxbtrDdfOwnerSet("Ab1:Cd2e"), 0);
  EXPECT_STREQ(mxbtrConfig()->ddfOwners[0], "Ab1:Cd2e");
  EXPECT_EQ(pending(), 0);
}

TEST_F(BtrTest, DriverLogLinesOfAFailedFind) {
  writeConfig("LOGFILE_PATH " + path("tarn.log") + "\n");
  // The umask decides which permission bits a new file keeps, so it is fixed for the login that
  // creates the log. The old one is put back at once because it applies to the whole process.
  mode_t old = umask(022);
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
  umask(old);
  ASSERT_GE(mxbtrConfig()->logHandle, 0);
  BTR_TABLE_T table{};
  std::snprintf(table.ddfName, sizeof table.ddfName, "%s", "CUSTOMER");
  mxbtrLogFindFailure(&table, BST_KEY_NOT_FOUND);
  // Without a table the line is still written, with an empty last field.
  mxbtrLogFindFailure(nullptr, BST_RECORD_GONE);
  mxbtrLogFindFailure(&table, BST_END_OF_FILE);  // not a logged status
  const std::string user = mxbtrUserName();
  EXPECT_FALSE(user.empty());
  EXPECT_EQ(tsReadFile(path("tarn.log")), "25;\"B_KEY_VALUE_NOT_FOUND, mxbtrfnd\";\"" + user + "\";\"CUSTOMER\"\r\n"
                                          "25;\"B_INVALID_RECORD_ADDRESS, mxbtrfnd\";\"" + user + "\";\"\"\r\n");
  struct stat st {};
  ASSERT_EQ(stat(path("tarn.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Closed with the last connection.
  EXPECT_EQ(btrLogout(""), 0);
  EXPECT_EQ(mxbtrConfig()->logHandle, -1);
}

TEST_F(BtrTest, DriverLogStaysOpenWhileAnyConnectionIs) {
  writeConfig("LOGFILE_PATH " + path("tarn.log") + "\n");
  ASSERT_EQ(btrLogin("a", nullptr, nullptr), 0) << pendingText();
  const int handle = mxbtrConfig()->logHandle;
  ASSERT_GE(handle, 0);
  ASSERT_EQ(btrLogin("b", nullptr, nullptr), 0) << pendingText();
  EXPECT_EQ(mxbtrConfig()->logHandle, handle);  // one handle for all
  // This connection's login opened the log, yet its logout must not close it while "b" is still
  // there.
  EXPECT_EQ(btrLogout("a"), 0);
  EXPECT_EQ(mxbtrConfig()->logHandle, handle);
  BTR_TABLE_T table{};
  std::snprintf(table.ddfName, sizeof table.ddfName, "%s", "T");
  mxbtrLogFindFailure(&table, BST_KEY_NOT_FOUND);
  EXPECT_NE(tsReadFile(path("tarn.log")).find("\"T\"\r\n"), std::string::npos);
  EXPECT_EQ(btrLogout("b"), 0);
  EXPECT_EQ(mxbtrConfig()->logHandle, -1);
}

TEST_F(BtrTest, DriverLogTakesWholeLinesFromTwoProcessesAtOnce) {
  writeConfig("LOGFILE_PATH " + path("tarn.log") + "\n");
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
  const int lines = 400;
  BTR_TABLE_T mine{}, theirs{};
  std::snprintf(mine.ddfName, sizeof mine.ddfName, "%s", "PARENT");
  std::snprintf(theirs.ddfName, sizeof theirs.ddfName, "%s", "CHILD");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another process: a log handle of its own.
    int handle = -1;
    // A handle inherited through fork would share its file position with the parent. Only a
    // separate one shows whether writers with independent positions overwrite each other.
    if (mxbtrLogOpen(&handle, path("tarn.log").c_str()) != 0) _exit(1);
    for (int i = 0; i < lines; ++i) mxbtrLogWrite(handle, &theirs, 25, "from the child");
    // _exit skips the exit handlers and buffered output copied from the parent, so the child
    // cannot run the test program's own shutdown.
    _exit(0);
  }
  for (int i = 0; i < lines; ++i) mxbtrLogWrite(mxbtrConfig()->logHandle, &mine, 25, "from the parent");
  int status = -1;
  // The log is read only after the child has ended, so that all its lines are there.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string user = mxbtrUserName();
  const std::string parentLine = "25;\"from the parent\";\"" + user + "\";\"PARENT\"\r\n";
  const std::string childLine = "25;\"from the child\";\"" + user + "\";\"CHILD\"\r\n";
  std::string log = tsReadFile(path("tarn.log"));
  int parents = 0, children = 0;
  // At each position the log must continue with one whole line of either process, and the walk
  // moves on by that line's length. A torn or mixed line matches neither, and with no known place
  // to resume the walk ends.
  for (size_t at = 0; at < log.size();) {
    if (log.compare(at, parentLine.size(), parentLine) == 0) {
      ++parents;
      at += parentLine.size();
    } else if (log.compare(at, childLine.size(), childLine) == 0) {
      ++children;
      at += childLine.size();
    } else {
      ADD_FAILURE() << "broken line at " << at;
      break;
    }
  }
  // A line overwritten as a whole would leave a well-formed log, so only the counts reveal a loss.
  EXPECT_EQ(parents, lines);
  EXPECT_EQ(children, lines);
}

TEST_F(BtrTest, ALogThatCannotBeOpenedIsReportedOnceAndTheDriverGoesOn) {
  writeConfig("LOGFILE_PATH " + path("no/such/folder/tarn.log") + "\n");
  // The login returns the log's error although the connection was made, as the count of 1 shows. A
  // caller must not take this code to mean that there is no connection.
  EXPECT_EQ(btrLogin("", nullptr, nullptr), BTRERR_LOG_OPEN);
  EXPECT_EQ(pendingText(), path("no/such/folder/tarn.log"));
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 1);
  clearErrors();
  EXPECT_EQ(btrLogin("other", nullptr, nullptr), 0);
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 2);
  EXPECT_EQ(mxbtrConfig()->logHandle, -1);
  // Writing without a log does nothing.
  BTR_TABLE_T table{};
  mxbtrLogFindFailure(&table, BST_KEY_NOT_FOUND);
  EXPECT_EQ(pending(), 0);
}

TEST_F(BtrTest, DatabaseLoginRefusesTextsThatWouldChangeTheAddress) {
  writeConfig("DATABASE_MODE 1\n");
  addDatabase("srv/sales", "ann", "right");
  addDatabase("other/db", "ann", "right");
  struct CASE_T {
    const char* server;
    const char* user;
    const char* password;
    const char* shown;
  };
  // In each case a separator sits where it would be read as part of the address: an "@" in the
  // user name would move the host to other/db, an "&" would add a parameter, an "@" in a password
  // without a user would end a user part, and a "?" in the server name would start the parameters
  // early.
  const CASE_T cases[] = {
      {"srv/sales", "ann@other/db?", "right", "btrv://ann@other/db?@srv/sales?pwd=*****"},
      // The whole password is masked, also what follows its "&".
      {"srv/sales", "ann", "right&table=X", "btrv://ann@srv/sales?pwd=*************"},
      {"srv/sales", "", "ri@ght", "btrv://srv/sales?pwd=******"},
      {"srv/sales?dbfile=A", "ann", "right", "btrv://ann@srv/sales?dbfile=A?pwd=*****"},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(btrLogin(c.server, c.user, c.password), BTRERR_BAD_URI);
    EXPECT_EQ(pendingText(), c.shown);
    EXPECT_EQ(btrGetServerName(0, nullptr, 0), 0);
    clearErrors();
  }
  // Without a "/" in the server name, a "/" of the password would end the
  // host part: the address would name database "db" with no password.
  addDatabase("sales", "ann", "right");
  addDatabase("db");
  // Database "db" has no password, so a login that misread the address would succeed here instead
  // of failing.
  EXPECT_EQ(btrLogin("sales", "ann", "wrong/db"), BTRERR_BAD_URI);
  EXPECT_EQ(pendingText(), "btrv://ann@sales?pwd=********");
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 0);
  clearErrors();
  // A password may hold "@" and "/" when a user comes first.
  EXPECT_EQ(createFile(addDatabase("third/db", "bob", "p@ss/word") + "/X.BTR"), 0);
  EXPECT_EQ(btrLogin("third/db", "bob", "p@ss/word"), 0) << pendingText();
}

namespace {
// How many of the process's descriptors name the file.
int descriptorsOf(const std::string& file) {
  int count = 0;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    // The overload with an error code does not throw: a descriptor that cannot be read gives an
    // empty path and is not counted. Paths are compared as written, so the file must be given as
    // the full path the link shows.
    if (std::filesystem::read_symlink(e.path(), error) == file) ++count;
  }
  return count;
}
}  // namespace

TEST_F(BtrTest, DeinitializeAfterARefusedLogoutLeavesNoLoginBehind) {
  writeConfig("DATABASE_MODE 1\nLOGFILE_PATH " + path("tarn.log") + "\n");
  std::string folder = addDatabase("srv/sales", "ann", "right");
  addDatabase("other/db");
  ASSERT_EQ(createFile(folder + "/CUST.BTR"), 0);
  ASSERT_EQ(btrLogin("srv/sales", "ann", "right"), 0) << pendingText();
  ASSERT_EQ(btrLogin("other/db", nullptr, nullptr), 0) << pendingText();
  // Two connections share a single log descriptor.
  ASSERT_EQ(descriptorsOf(path("tarn.log")), 1);
  // As the runtime unloads the driver: every connection logged out, then
  // Deinitialize. The engine refuses the first logout, so the older
  // connection is still there.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_LOGIN, 219);
  EXPECT_EQ(btrLogout(""), 21219);
  EXPECT_EQ(btrGetServerName(0, nullptr, 0), 1);
  clearErrors();
  // Deinitialize has to end the leftover login in the engine as well as close the log; the checks
  // below look at both.
  EXPECT_EQ(btrDeinitialize(), 0);
  EXPECT_EQ(descriptorsOf(path("tarn.log")), 0);
  // The first login after a new start draws the old connection's client
  // again: it reaches only the database it logged in to.
  ASSERT_EQ(btrLogin("other/db", nullptr, nullptr), 0) << pendingText();
  // Serials start again at 2, the one srv/sales had before. Had its engine login survived, the
  // open below would succeed with this client.
  EXPECT_EQ(mxbtrConnectionFind("other/db")->clientId[14], 2);
  EXPECT_EQ(openAs(2, "btrv://srv/sales?dbfile=CUST.BTR"), 218);
}
