// "btrv://" addresses: the parser's table of forms, masking, the data-file
// form, and delete, rename and temporary names by address on the real
// engine with a database of the registry.
#include <cstring>
#include <filesystem>
#include <string>

#include "btrfixture.h"
#include "platform/clock/clock.h"
#include "platform/recmgr/recmgr.h"

namespace {
// Keeps a part that is missing apart from one that is empty, as "pwd=" gives "" and no pwd gives
// null. It also spares std::string a null pointer, which it must not be given.
std::string part(const char* p) { return p ? p : "(none)"; }

// Returns the masked form as a string, so that it can be compared directly and used to build
// expected error texts.
std::string masked(const std::string& uri) {
  char out[BTR_PATH_SIZE];
  mxbtrUriMask(out, sizeof out, uri.c_str());
  return out;
}

bool exists(const std::string& file) { return std::filesystem::exists(file); }
}  // namespace

// The rows show the rules: scheme and keys match in any case, unknown keys and pairs without "="
// are skipped, and the last of two equal keys wins. Without a "/" the single name is the database,
// not the host.
TEST_F(BtrTest, UriParts) {
  struct CASE_T {
    const char* uri;
    const char* user;
    const char* host;
    const char* database;
    const char* table;
    const char* dbfile;
    const char* pwd;
  };
  const CASE_T cases[] = {
      {"btrv://u@h/db?TABLE=Cust&Pwd=abc&mode=x", "u", "h", "db", "Cust", nullptr, "abc"},
      {"BTRV://h/db?dbfile=CUST.BTR", nullptr, "h", "db", nullptr, "CUST.BTR", nullptr},
      {"btrv://db?table=t", nullptr, nullptr, "db", "t", nullptr, nullptr},
      {"btrv://u@db?table=t", "u", nullptr, "db", "t", nullptr, nullptr},
      {"btrv://h/db", nullptr, "h", "db", nullptr, nullptr, nullptr},
      {"btrv://h/db?table=a&table=b&noequals&pwd=", nullptr, "h", "db", "b", nullptr, ""},
      {"btrv://", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
      {"btrv://h/db?table=a/b", nullptr, "h", "db", "a/b", nullptr, nullptr},
      // "@" and "/" are looked for in the whole rest.
      {"btrv://h/db?pwd=a@b", "h/db?pwd=a", nullptr, "b", nullptr, nullptr, nullptr},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.uri);
    BTR_URI_T u{};
    ASSERT_EQ(mxbtrUriParse(&u, c.uri), 0);
    EXPECT_EQ(part(u.user), part(c.user));
    EXPECT_EQ(part(u.host), part(c.host));
    EXPECT_EQ(part(u.database), part(c.database));
    EXPECT_EQ(part(u.table), part(c.table));
    EXPECT_EQ(part(u.dbfile), part(c.dbfile));
    EXPECT_EQ(part(u.pwd), part(c.pwd));
    // The parts belong to the parsed structure until this call, which also sets them back to null.
    mxbtrUriFree(&u);
    EXPECT_EQ(u.user, nullptr);
  }
  for (const char* notUri : {"", "btrv:/", "http://h/db", "C:\\data\\cust.btr"}) {
    BTR_URI_T u{};
    EXPECT_EQ(mxbtrUriParse(&u, notUri), -1) << notUri;
  }
  BTR_URI_T none{};
  EXPECT_EQ(mxbtrUriParse(&none, nullptr), -1);
}

// The token is copied out and the return value points behind the separator. At the end of the text
// it points to the empty rest and not to null, so a loop can stop on an empty string.
TEST_F(BtrTest, UriTokens) {
  char out[8];
  const char* rest = mxbtrUriToken(out, sizeof out, "abc&def", '&');
  EXPECT_STREQ(out, "abc");
  EXPECT_STREQ(rest, "def");
  rest = mxbtrUriToken(out, sizeof out, rest, '&');
  EXPECT_STREQ(out, "def");
  EXPECT_STREQ(rest, "");
  // The buffer size counts the terminator: 4 leaves room for "abc", and the rest of the token is
  // cut.
  mxbtrUriToken(out, 4, "abcdefgh", '&');
  EXPECT_STREQ(out, "abc");
}

// Each character of every password becomes one star, and key and order stay as written. The result
// therefore fits wherever the address itself did.
TEST_F(BtrTest, MaskingKeepsTheLength) {
  const std::pair<const char*, const char*> cases[] = {
      {"btrv://u@h/db?table=t&pwd=abc", "btrv://u@h/db?table=t&pwd=***"},
      {"btrv://u@h/db?PwD=secret&table=t", "btrv://u@h/db?PwD=******&table=t"},
      {"btrv://h/db?pwd=a&pwd=bb", "btrv://h/db?pwd=*&pwd=**"},
      {"btrv://h/db?table=t", "btrv://h/db?table=t"},
      {"btrv://h/db?pwd=", "btrv://h/db?pwd="},
      {"", ""},
  };
  for (const auto& [uri, shown] : cases) {
    EXPECT_EQ(masked(uri), shown);
    EXPECT_EQ(std::strlen(shown), std::strlen(uri));
  }
}

TEST_F(BtrTest, DataFileForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"btrv://u@h/db?table=Cust&pwd=pw", "btrv://u@h/db?dbFile=Cust.BTR&pwd=pw"},
      {"btrv://db?table=Cust", "btrv:///db?dbFile=Cust.BTR"},
      {"btrv://h/db?dbfile=X.DAT&pwd=p", "btrv://h/db?dbfile=X.DAT&pwd=p"},
  };
  for (const auto& [uri, form] : cases) {
    char out[BTR_KEY_BUFFER];
    EXPECT_EQ(mxbtrConvertTableUriTodbFileUri(out, sizeof out, uri), 0);
    EXPECT_STREQ(out, form);
  }
  char out[BTR_KEY_BUFFER];
  EXPECT_EQ(mxbtrConvertTableUriTodbFileUri(out, sizeof out, "btr://h/db?table=t&pwd=xyz"), BTRERR_BAD_URI);
  EXPECT_EQ(pending(), BTRERR_BAD_URI);
  // The address is quoted in the error even though its scheme is wrong, and its password is masked
  // there too.
  EXPECT_EQ(pendingText(), "btr://h/db?table=t&pwd=***");
  clearErrors();
  // Neither table nor data file: nothing to name.
  EXPECT_EQ(mxbtrConvertTableUriTodbFileUri(out, sizeof out, "btrv://h/db?pwd=xyz"), BTRERR_BAD_URI);
  EXPECT_EQ(pendingText(), "btrv://h/db?pwd=***");
  clearErrors();
  // A form that no key buffer holds.
  std::string longUri = "btrv://h/db?table=" + std::string(250, 'T') + "&pwd=xyz";
  // The 250 letters do not fit the buffer with the rest of the address: the call refuses instead
  // of giving a shortened name, which could be that of another file.
  EXPECT_EQ(mxbtrConvertTableUriTodbFileUri(out, sizeof out, longUri.c_str()), BTRERR_BAD_URI);
  EXPECT_EQ(pendingText(), masked(longUri));
}

TEST_F(BtrTest, DeleteByUri) {
  std::string folder = addDatabase("srv/sales");
  ASSERT_EQ(createFile(folder + "/CUST.BTR"), 0);
  // A second file in the same folder, to show that only the named one is deleted.
  ASSERT_EQ(createFile(folder + "/KEEP.BTR"), 0);
  EXPECT_EQ(mxbtrUriRemove(nullptr, "btrv://srv/sales?table=CUST"), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_FALSE(exists(folder + "/CUST.BTR"));
  EXPECT_TRUE(exists(folder + "/KEEP.BTR"));
  // Gone already: the engine refuses, the error names the address masked.
  EXPECT_EQ(mxbtrUriRemove(nullptr, "btrv://srv/sales?dbfile=CUST.BTR&pwd=abc"), BTRERR_CANNOT_DELETE);
  EXPECT_EQ(pendingText(), "btrv://srv/sales?dbfile=CUST.BTR&pwd=***");
  clearErrors();
  // With no table or data file named, the error has an empty text.
  for (const char* nothing : {"", "btrv://srv/sales"}) {
    EXPECT_EQ(mxbtrUriRemove(nullptr, nothing), BTRERR_CANNOT_DELETE) << nothing;
    EXPECT_EQ(pendingText(), "");
    clearErrors();
  }
  // Without the scheme this is no address at all, so the error differs from that of a failed
  // delete.
  EXPECT_EQ(mxbtrUriRemove(nullptr, "srv/sales?table=KEEP"), BTRERR_BAD_URI);
  EXPECT_TRUE(exists(folder + "/KEEP.BTR"));
}

TEST_F(BtrTest, RenameByUri) {
  std::string folder = addDatabase("srv/sales");
  ASSERT_EQ(createFile(folder + "/OLD.BTR"), 0);
  EXPECT_EQ(UriRename(nullptr, "btrv://srv/sales?table=OLD", "btrv://srv/sales?table=NEW"), 0);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_FALSE(exists(folder + "/OLD.BTR"));
  EXPECT_TRUE(exists(folder + "/NEW.BTR"));
  // An engine that cannot rename: 21175 for the restructure, both files as they were.
  ASSERT_EQ(createFile(folder + "/OLD.BTR"), 0);
  // A rename by address goes to the engine as a create operation, so the status is forced on that
  // one.
  recmgrTestControl(RM_TEST_FORCE_STATUS, BOP_CREATE, BST_CANNOT_RENAME);
  // This code of its own lets the caller tell an engine that cannot rename from a rename that
  // failed.
  EXPECT_EQ(UriRename(nullptr, "btrv://srv/sales?table=OLD&pwd=abc", "btrv://srv/sales?table=TMP"), 21175);
  EXPECT_EQ(pending(), 21175);
  EXPECT_EQ(pendingText(), "UriRename (btrv://srv/sales?table=OLD&pwd=***)");
  EXPECT_TRUE(exists(folder + "/OLD.BTR"));
  EXPECT_TRUE(exists(folder + "/NEW.BTR"));
  EXPECT_FALSE(exists(folder + "/TMP.BTR"));
  clearErrors();
  // Any other refusal: 4120 with the from address.
  EXPECT_EQ(UriRename(nullptr, "btrv://srv/sales?table=OLD", "btrv://srv/sales?table=NEW"), BTRERR_CANNOT_RENAME);
  EXPECT_EQ(pendingText(), "btrv://srv/sales?table=OLD");
  EXPECT_TRUE(exists(folder + "/OLD.BTR"));
}

namespace {
// Makes the drawn numbers predictable: attempt 0 gives A0 and attempt 9 gives A9.
uint32_t fixedNumbers(uint32_t, int32_t attempt) { return 0xA0 + static_cast<uint32_t>(attempt); }
}  // namespace

TEST_F(BtrTest, TemporaryNamesByUri) {
  std::string folder = addDatabase("srv/sales");
  char out[BTR_KEY_BUFFER];
  // Drawn names are free ones of the same database.
  ASSERT_EQ(mxbtrUriMakeTemp(nullptr, out, sizeof out, "btrv://srv/sales?table=CUST&pwd=p", "BNEW"), 0);
  std::string made = out;
  EXPECT_EQ(made.rfind("btrv://srv/sales?dbfile=BNEW", 0), 0u) << made;
  // The password is carried over, so the new address can be used as it stands. The tail compared
  // is ten characters long.
  EXPECT_EQ(made.substr(made.size() - 10), ".BTR&pwd=p");
  // Two calls within one step of the clock draw different names.
  platClockSetManual(true, 50000);
  char again[BTR_KEY_BUFFER];
  ASSERT_EQ(mxbtrUriMakeTemp(nullptr, out, sizeof out, "btrv://srv/sales?table=CUST", "BNEW"), 0);
  ASSERT_EQ(mxbtrUriMakeTemp(nullptr, again, sizeof again, "btrv://srv/sales?table=CUST", "BNEW"), 0);
  // The clock is released before the names are compared, so a difference there does not leave it
  // standing still.
  platClockSetManual(false);
  EXPECT_STRNE(out, again);
  // From here on the numbers come from fixedNumbers, so the names to be tried are known
  // beforehand.
  mxbtrTempNumberHook = fixedNumbers;
  // Nine taken: the tenth is the answer.
  for (int i = 0; i < 9; ++i) {
    char name[32];
    // Takes BOLDA0 to BOLDA8, the names of attempts 0 to 8.
    std::snprintf(name, sizeof name, "/BOLD%X.BTR", 0xA0 + i);
    ASSERT_EQ(createFile(folder + name), 0);
  }
  ASSERT_EQ(mxbtrUriMakeTemp(nullptr, out, sizeof out, "btrv://srv/sales?table=CUST", "BOLD"), 0);
  EXPECT_STREQ(out, "btrv://srv/sales?dbfile=BOLDA9.BTR");
  // The tenth taken too: no name.
  ASSERT_EQ(createFile(folder + "/BOLDA9.BTR"), 0);
  EXPECT_EQ(mxbtrUriMakeTemp(nullptr, out, sizeof out, "btrv://srv/sales?table=CUST&pwd=p", "BOLD"),
            BTRERR_NO_TEMP_NAME);
  EXPECT_EQ(pending(), BTRERR_NO_TEMP_NAME);
  // The error names the last address tried, with its password masked.
  EXPECT_EQ(pendingText(), "btrv://srv/sales?dbfile=BOLDA9.BTR&pwd=*");
  clearErrors();
  // Every probe was closed again.
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 0);
  EXPECT_EQ(mxbtrUriMakeTemp(nullptr, out, sizeof out, "sales?table=CUST", "BOLD"), BTRERR_BAD_URI);
}
