// Databases of the registry file: logins, and files named by URIs.
#include <crypt.h>

#include <fstream>

#include "rmtest.h"

namespace {

// Every test gets a registry that names two databases over one directory, srv/sales with a user
// and a hashed password and open without either, plus a dictionary file with a single row and the
// table file it points to. The tests make their calls through h, whose client id carries a login
// from one call to the next.
class RmDbTest : public RmTest {
 protected:
  std::string db;  // the database directory
  RmHandle h{2};

  void SetUp() override {
    RmTest::SetUp();
    db = file("data");
    std::filesystem::create_directory(db);
    // A null source of random bytes lets crypt_gensalt_rn draw its own, and a count of 0 takes the
    // default cost. The salt differs on each run, so the hash is made here and not written into
    // the test as a constant.
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    ASSERT_NE(crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt), nullptr);
    registry("; databases of the tests\n[srv/sales]\ndirectory = " + db + "\nuser = ann\npassword = " +
             crypt("s3cret", salt) + "\n[open]\ndirectory=" + db + "\n");
    // The variable names the directory that holds recmgr-databases.ini, not the file itself.
    setenv("VX_RECMGR_CONFIG", dir.c_str(), 1);
    // FILE.DDF lists the table CUSTOMER in CUST.BTR.
    ASSERT_EQ(create(db + "/FILE.DDF", rmSpec(97, {{{1, 2, RM_TYPE_INTEGER}}})), RM_OK);
    RmHandle w;
    ASSERT_EQ(w.open(db + "/FILE.DDF"), RM_OK);
    std::string row(97, ' ');
    // The row has a 2-byte id at offset 0, the table name at 2 and the file name at 22, the rest
    // padded with spaces. The id's second byte is zero, so the string needs its explicit length 2;
    // as a plain literal it would end after one byte.
    row.replace(0, 2, std::string("\x01\0", 2));
    row.replace(2, 8, "CUSTOMER");
    row.replace(22, 8, "CUST.BTR");
    ASSERT_EQ(w.write(RM_OP_INSERT, row, 0), RM_OK);
    ASSERT_EQ(w.close(), RM_OK);
    ASSERT_EQ(create(db + "/CUST.BTR", rmSpec(40, {})), RM_OK);
  }
  // Reset comes first because a login outlives the call that made it; without it a test could
  // start with the client already logged in.
  void TearDown() override {
    uint32_t len = 0;
    BTRCALLID(RM_OP_RESET, nullptr, nullptr, &len, nullptr, 0, 0, h.client);
    unsetenv("VX_RECMGR_CONFIG");
    RmTest::TearDown();
  }
  void registry(const std::string& text) { std::ofstream(file("recmgr-databases.ini")) << text; }
  // The URI travels in the key buffer, cleared first so that no tail of a longer, earlier URI is
  // left behind it. Empty data is passed as a null pointer with length 0. The copies have no
  // bounds of their own: the caller keeps the URI and the data within h's buffers.
  int16_t uriCall(uint16_t op, const std::string& uri, int8_t keyNumber, const std::string& data = "") {
    std::memset(h.key, 0, sizeof h.key);
    std::memcpy(h.key, uri.data(), uri.size());
    std::memcpy(h.data.data(), data.data(), data.size());
    h.length = uint32_t(data.size());
    return BTRCALLID(op, h.block, data.empty() ? nullptr : h.data.data(), &h.length, h.key, 255, keyNumber, h.client);
  }
  int16_t login(const std::string& uri) { return uriCall(RM_OP_LOGIN, uri, 0); }
  // A successful open is closed at once, because Open refuses a position block that still holds an
  // open file and the next case uses the same one.
  int16_t openUri(const std::string& uri) {
    const int16_t status = uriCall(RM_OP_OPEN, uri, 0);
    if (status == RM_OK) EXPECT_EQ(h.close(), RM_OK);
    return status;
  }
};

TEST_F(RmDbTest, LoginsChecksUserAndPassword) {
  // Scheme, database and parameter names match in either case. A wrong user, a wrong password and
  // no password share one status, while an unknown database, another scheme or an empty name is a
  // bad name.
  const struct {
    const char* uri;
    int16_t status;
  } cases[] = {
      {"btrv://ann@srv/sales?pwd=s3cret", RM_OK},
      {"BTRV://ann@srv/SALES?PWD=s3cret", RM_OK},
      {"btrv://ann@srv/sales?pwd=wrong", RM_LOGIN_REFUSED},
      {"btrv://bob@srv/sales?pwd=s3cret", RM_LOGIN_REFUSED},
      {"btrv://ann@srv/sales", RM_LOGIN_REFUSED},
      {"btrv://open", RM_OK},  // a database without a user admits anyone
      {"btrv://ann@srv/unknown?pwd=s3cret", RM_BAD_NAME},
      {"http://ann@srv/sales?pwd=s3cret", RM_BAD_NAME},
      {"btrv://", RM_BAD_NAME},
  };
  for (const auto& c : cases) EXPECT_EQ(login(c.uri), c.status) << c.uri;
  // With key number 1 the call succeeds on the secured database although the URI carries neither
  // user nor password.
  EXPECT_EQ(uriCall(RM_OP_LOGIN, "btrv://srv/sales", 1), RM_OK);
}

TEST_F(RmDbTest, UrisOpenDictionaryTablesAndFiles) {
  // A secured database opens with the password in the URI or after a login.
  EXPECT_EQ(openUri("btrv://srv/sales?table=X$FILE"), RM_LOGIN_REFUSED);
  EXPECT_EQ(openUri("btrv://ann@srv/sales?table=X$FILE&pwd=s3cret"), RM_OK);
  ASSERT_EQ(login("btrv://ann@srv/sales?pwd=s3cret"), RM_OK);
  // Table names are looked up in FILE.DDF without regard to case, and one without a row there
  // answers no file. A dbfile with a path separator is refused as a name, and so is a URI that
  // names neither table nor file.
  const struct {
    const char* uri;
    int16_t status;
  } cases[] = {
      {"btrv://srv/sales?table=X$FILE", RM_OK},
      {"btrv://srv/sales?table=x$field", RM_NO_FILE},  // FIELD.DDF is not there
      {"btrv://srv/sales?table=customer", RM_OK},
      {"btrv://srv/sales?table=supplier", RM_NO_FILE},
      {"btrv://srv/sales?dbfile=CUST.BTR", RM_OK},
      {"btrv://srv/sales?dbfile=../x", RM_BAD_NAME},
      {"btrv://srv/sales?dbfile=a/b", RM_BAD_NAME},
      {"btrv://srv/sales?dbfile=a\\b", RM_BAD_NAME},
      {"btrv://srv/sales", RM_BAD_NAME},
      {"btrv://srv/other?table=X$FILE", RM_BAD_NAME},
  };
  for (const auto& c : cases) EXPECT_EQ(openUri(c.uri), c.status) << c.uri;
  // Reset logs the client out.
  uint32_t len = 0;
  ASSERT_EQ(BTRCALLID(RM_OP_RESET, nullptr, nullptr, &len, nullptr, 0, 0, h.client), RM_OK);
  EXPECT_EQ(openUri("btrv://srv/sales?table=X$FILE"), RM_LOGIN_REFUSED);
}

TEST_F(RmDbTest, CreateRenameAndDeleteByUri) {
  ASSERT_EQ(login("btrv://ann@srv/sales?pwd=s3cret"), RM_OK);
  std::vector<uint8_t> layout = rmSpec(20, {});
  std::memset(h.key, 0, sizeof h.key);
  const std::string made = "btrv://srv/sales?dbFile=BNEW1.BTR";
  std::memcpy(h.key, made.data(), made.size());
  uint32_t len = uint32_t(layout.size());
  // Key number -1 creates only when no such file exists. The call is made directly since uriCall
  // takes its data as text and the layout is a byte vector.
  ASSERT_EQ(BTRCALLID(RM_OP_CREATE, nullptr, layout.data(), &len, h.key, 255, -1, h.client), RM_OK);
  EXPECT_TRUE(std::filesystem::exists(db + "/BNEW1.BTR"));

  // These key numbers turn Create into a rename or a delete. For a rename the key buffer holds the
  // new name and the data buffer the existing one, here made.
  const int8_t RENAME = -127, DELETE = -128;
  EXPECT_EQ(uriCall(RM_OP_CREATE, "btrv://srv/sales?dbfile=CUST.BTR", RENAME, made), RM_FILE_EXISTS);
  // The forced status answers one Create without running it, so both names must be as they were;
  // the same rename then succeeds below.
  recmgrTestControl(RM_TEST_FORCE_STATUS, RM_OP_CREATE, 175);
  EXPECT_EQ(uriCall(RM_OP_CREATE, "btrv://srv/sales?dbfile=BOLD1.BTR", RENAME, made), 175);
  EXPECT_TRUE(std::filesystem::exists(db + "/BNEW1.BTR"));
  EXPECT_FALSE(std::filesystem::exists(db + "/BOLD1.BTR"));
  ASSERT_EQ(uriCall(RM_OP_CREATE, "btrv://srv/sales?dbfile=BOLD1.BTR", RENAME, made), RM_OK);
  EXPECT_FALSE(std::filesystem::exists(db + "/BNEW1.BTR"));
  EXPECT_EQ(openUri("btrv://srv/sales?dbfile=BOLD1.BTR"), RM_OK);

  EXPECT_EQ(uriCall(RM_OP_CREATE, "btrv://srv/sales?dbfile=../BOLD1.BTR", DELETE), RM_BAD_NAME);
  ASSERT_EQ(uriCall(RM_OP_CREATE, "btrv://srv/sales?dbfile=BOLD1.BTR", DELETE), RM_OK);
  EXPECT_FALSE(std::filesystem::exists(db + "/BOLD1.BTR"));
  EXPECT_EQ(uriCall(RM_OP_CREATE, "btrv://srv/sales?dbfile=BOLD1.BTR", DELETE), RM_NO_FILE);
  // The table's file by its name in FILE.DDF.
  ASSERT_EQ(uriCall(RM_OP_CREATE, "btrv://srv/sales?table=customer", DELETE), RM_OK);
  EXPECT_FALSE(std::filesystem::exists(db + "/CUST.BTR"));
}

TEST_F(RmDbTest, ARegistryThatDoesNotParseRefusesEveryLogin) {
  const std::string bad = "[srv/sales]\ndirectory = " + db + "\nthis line has no value\n";
  registry(bad);
  EXPECT_EQ(login("btrv://ann@srv/sales?pwd=s3cret"), RM_REGISTRY);
  // This registry has no section open, yet the answer is not a bad name: the registry's own
  // failure comes before the lookup.
  EXPECT_EQ(login("btrv://open"), RM_REGISTRY);
  // Each line here is well formed, but a directory that is not absolute is refused with the same
  // status.
  registry("[rel]\ndirectory = relative/path\n");
  EXPECT_EQ(login("btrv://rel"), RM_REGISTRY);
  registry(bad);
  std::ifstream in(file("recmgr-databases.ini"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bad);
}

}  // namespace
