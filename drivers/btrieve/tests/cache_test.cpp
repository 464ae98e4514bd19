// The definition cache: written by an open that read the dictionary, read
// by the next one, dropped and rewritten when it is of another version,
// outdated or damaged; its paths.
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include "btrddfdb.h"
#include "platform/fileio/platfiletime.h"
#include "platform/recmgr/recmgr.h"
#include "tests/support/testfiles.h"

namespace {
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// Sets the file's modification time to `seconds` since the epoch.
void setTime(const std::string& path, time_t seconds) {
  struct utimbuf times {seconds, seconds};
  utime(path.c_str(), &times);
}

// Whether two tables carry the same definition.
void expectSameDefinition(const BTR_TABLE_T* a, const BTR_TABLE_T* b) {
  // Counts are asserted first because the loops index both arrays by the first table's count.
  // Field 0 and index 0 are compared too, as the counts leave them out.
  ASSERT_EQ(a->def.fieldCount, b->def.fieldCount);
  for (int32_t i = 0; i <= a->def.fieldCount; ++i) {
    const BTR_FIELD_T &x = a->def.fields[i], &y = b->def.fields[i];
    EXPECT_EQ(std::string(x.name ? x.name : ""), std::string(y.name ? y.name : "")) << i;
    EXPECT_EQ(x.offset, y.offset) << i;
    EXPECT_EQ(x.length, y.length) << i;
    EXPECT_EQ(x.size, y.size) << i;
    EXPECT_EQ(x.mxType, y.mxType) << i;
    EXPECT_EQ(x.btrType, y.btrType) << i;
    EXPECT_EQ(x.mainIndex, y.mainIndex) << i;
    EXPECT_EQ(x.ddfId, y.ddfId) << i;
  }
  ASSERT_EQ(a->def.indexCount, b->def.indexCount);
  for (int32_t i = 0; i <= a->def.indexCount; ++i) {
    const BTR_INDEX_T &x = a->def.indexes[i], &y = b->def.indexes[i];
    ASSERT_EQ(x.segmentCount, y.segmentCount) << i;
    EXPECT_EQ(x.keyNumber, y.keyNumber) << i;
    EXPECT_EQ(x.keyLength, y.keyLength) << i;
    EXPECT_EQ(x.exists, y.exists) << i;
    for (int32_t s = 1; s <= x.segmentCount; ++s) {
      EXPECT_EQ(x.segments[s].field, y.segments[s].field) << i << "/" << s;
      EXPECT_EQ(x.segments[s].keyFlags, y.segments[s].keyFlags) << i << "/" << s;
    }
  }
  EXPECT_EQ(a->def.recordLength, b->def.recordLength);
  EXPECT_EQ(a->def.maxDataLength, b->def.maxDataLength);
  EXPECT_EQ(a->saveKey, b->saveKey);
  EXPECT_STREQ(a->dataFile, b->dataFile);
}

class CacheTest : public DdfTest {
 protected:
  void SetUp() override {
    DdfTest::SetUp();
    // The .int file the cache is keyed by, older than anything written later.
    writeFile("CUSTOMER.INT", "DDF_NAME CUSTOMER\r\n");
    setTime(path("CUSTOMER.INT"), 1000000000);
  }
  // Opens the customer table, keeps what the open answered and closes it again.
  struct Opened {
    uint16_t error;
    uint8_t fromCache;
  };
  // With keep and a successful open, the table stays open and the pending error stays readable;
  // the caller discards the table or leaves it to TearDown. Otherwise an opened table is closed,
  // errors are cleared and keep is not written, so a failed open leaves the caller's null pointer.
  Opened openAndClose(BTR_TABLE_T** keep = nullptr) {
    BTR_TABLE_T* t = open("CUSTOMER");
    Opened o{pending(), static_cast<uint8_t>(t ? t->fromCache : 0)};
    if (t && keep) {
      *keep = t;
      return o;
    }
    if (t) {
      mxbtrTableDiscard(t);
      --mxbtrConfig()->openTables;
    }
    clearErrors();
    return o;
  }
  std::string cache() const { return path("CUSTOMER.CCH"); }
};
}  // namespace

TEST_F(CacheTest, WrittenByTheFirstOpenAndReadByTheNext) {
  BTR_TABLE_T* first = nullptr;
  ASSERT_EQ(openAndClose(&first).fromCache, 0);
  ASSERT_NE(first, nullptr) << pendingText();
  std::string bytes = readAll(cache());
  ASSERT_GT(bytes.size(), 68u);
  // The header opens with a 28-character title and its null, then two blanks in bytes 29 and 30,
  // 0x1A in byte 31 and the version text from byte 32. Lengths are given explicitly so that the
  // nulls are compared too.
  EXPECT_EQ(bytes.substr(0, 29), std::string("TARNGATE Morvex Driver Cache\0", 29));
  EXPECT_EQ(bytes[31], '\x1A');
  EXPECT_EQ(bytes.substr(32, 9), std::string("12.0.0.1\0", 9));
  EXPECT_EQ(bytes.substr(29, 2), "  ");
  EXPECT_EQ(std::string(first->cachePath), found("CUSTOMER.CCH"));
  BTR_TABLE_T* second = nullptr;
  ASSERT_EQ(openAndClose(&second).fromCache, 1) << pendingText();
  ASSERT_NE(second, nullptr);
  expectSameDefinition(first, second);
  EXPECT_EQ(std::string(second->path), found("CUSTOMER.BTR"));
  EXPECT_EQ(std::string(second->intPath), found("CUSTOMER.INT"));
  // The cached open writes no cache again.
  EXPECT_EQ(readAll(cache()), bytes);
  // Created under the process's umask, never writable by others.
  struct stat st {};
  ASSERT_EQ(stat(cache().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWOTH, 0u);
}

TEST_F(CacheTest, TheCacheKeepsNoOwnerNameAndNoPassword) {
  writeFile("CUSTOMER.INT", "OWNER secret1\r\n");
  // Writing the file again gave it the current time, which could equal the cache's, and equal
  // times count as outdated. Setting it back keeps the second open on the cache.
  setTime(path("CUSTOMER.INT"), 1000000000);
  ASSERT_EQ(rmCreateFile(path("CUSTOMER.BTR"), 38, keySegmentsOf(customer_), "secret1"), 0);
  ASSERT_EQ(openAndClose().error, 0) << pendingText();
  EXPECT_EQ(readAll(cache()).find("secret1"), std::string::npos);
  // The cached open still takes the owner name from the .int file.
  BTR_TABLE_T* t = nullptr;
  Opened o = openAndClose(&t);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(o.fromCache, 1);
  EXPECT_STREQ(t->owner, "secret1");
}

TEST_F(CacheTest, AnotherVersionIsDroppedAndRewritten) {
  ASSERT_EQ(openAndClose().error, 0);
  std::string bytes = readAll(cache());
  std::string other = bytes;
  // The replacement has the same nine bytes as the original version, so nothing behind it moves
  // and only the version differs.
  other.replace(32, 9, std::string("11.9.9.9\0", 9));
  writeAll(cache(), other);
  BTR_TABLE_T* t = nullptr;
  uint16_t error = mxbtrCacheRead(t = static_cast<BTR_TABLE_T*>(std::calloc(1, sizeof(BTR_TABLE_T))),
                                  path("CUSTOMER.INT").c_str());
  EXPECT_EQ(error, BTRERR_CACHE_VERSION);
  EXPECT_EQ(pendingText(), cache());
  mxbtrTableFree(t);
  clearErrors();
  Opened o = openAndClose();
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.fromCache, 0);
  // Equal to the first cache byte for byte, so the content must not depend on when it is written.
  EXPECT_EQ(readAll(cache()), bytes);
}

TEST_F(CacheTest, MissingIsSilentAndEqualTimesAreOutdated) {
  config();
  BTR_TABLE_T probe{};
  EXPECT_EQ(mxbtrCacheRead(&probe, path("CUSTOMER.INT").c_str()), BTRERR_CACHE_MISSING);
  clearErrors();
  ASSERT_EQ(openAndClose().error, 0);
  // A cache as old as the newest dictionary file is outdated.
  btrLogout("");
  // The login records the newest write time of the three dictionary files, so the times are
  // changed between logout and login. Here FILE.DDF at 1500000000 decides, and the cache gets
  // exactly that time.
  setTime(path("FILE.DDF"), 1500000000);
  setTime(path("FIELD.DDF"), 1400000000);
  setTime(path("INDEX.DDF"), 1400000000);
  setTime(cache(), 1500000000);
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0);
  EXPECT_EQ(mxbtrConnectionFind("")->dictionaryTime, platFileWriteTime(path("FILE.DDF").c_str()));
  EXPECT_EQ(mxbtrCacheRead(&probe, path("CUSTOMER.INT").c_str()), BTRERR_CACHE_OUTDATED);
  clearErrors();
  Opened o = openAndClose();
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.fromCache, 0);
  // Rewritten, it is newer and read.
  EXPECT_EQ(openAndClose().fromCache, 1);
  // A .int file newer than the cache outdates it too.
  setTime(cache(), 1600000000);
  // Equal to the cache again, and both are later than the dictionary's 1500000000, so only the
  // .int file can be what outdates it.
  setTime(path("CUSTOMER.INT"), 1600000000);
  EXPECT_EQ(mxbtrCacheRead(&probe, path("CUSTOMER.INT").c_str()), BTRERR_CACHE_OUTDATED);
  clearErrors();
  // The probe lives on the stack, so only the definition it holds is freed, not the table itself.
  mxbtrTableDefFree(&probe);
}

TEST_F(CacheTest, WithoutIntFileTheCacheIsWrittenButNeverRead) {
  std::filesystem::remove(path("CUSTOMER.INT"));
  // The second round is the one that matters: the first has left a cache, and it must still not be
  // used.
  for (int i = 0; i < 2; ++i) {
    Opened o = openAndClose();
    EXPECT_EQ(o.error, 0) << pendingText();
    EXPECT_EQ(o.fromCache, 0);
    EXPECT_TRUE(std::filesystem::exists(cache()));
  }
  // Without USE_INT_FILE the cache written under the table name is read.
  writeConfig("USE_INT_FILE 0\r\n");
  // The driver has to go down before the changed configuration is read.
  btrLogout("");
  btrDeinitialize();
  EXPECT_EQ(openAndClose().fromCache, 1);
}

TEST_F(CacheTest, ALargeCacheIsReadFromTheFileWithTheSameDefinition) {
  DdfTable big{2, "BIG", "BIG.BTR", {}, {}};
  // Columns of 2 bytes follow the 4-byte ID: the last, number 1499, starts at 3002 and ends the
  // record at 3004. Ids from 1000 and numbered names keep the dictionary's unique keys satisfied.
  for (uint16_t i = 0; i < 1500; ++i)
    big.columns.push_back({static_cast<uint16_t>(1000 + i), "COLUMN_WITH_NAME" + std::to_string(i), 0,
                           static_cast<uint16_t>(4 + i * 2), 2});
  big.columns.insert(big.columns.begin(), DdfColumn{999, "ID", 1, 0, 4});
  big.keys = {{999, 0, 0, 0}};
  ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, big), 0);
  ASSERT_EQ(rmCreateFile(path("BIG.BTR"), 3004, keySegmentsOf(big)), 0);
  writeFile("BIG.INT", "DDF_NAME BIG\r\n");
  setTime(path("BIG.INT"), 1000000000);
  BTR_TABLE_T* first = open("BIG", 5);
  ASSERT_NE(first, nullptr) << pendingText();
  ASSERT_GE(std::filesystem::file_size(path("BIG.CCH")), 65536u);
  BTR_TABLE_T* second = open("BIG", 6);
  ASSERT_NE(second, nullptr) << pendingText();
  EXPECT_EQ(second->fromCache, 1);
  expectSameDefinition(first, second);
}

TEST_F(CacheTest, ACacheWhoseWriteFailsPartWayIsDeleted) {
  // A table whose cache is larger than the files the open itself writes to,
  // and a file-size limit below the cache's size: the write stops part-way.
  DdfTable big{2, "BIG", "BIG.BTR", {}, {}};
  for (uint16_t i = 0; i < 1500; ++i)
    big.columns.push_back({static_cast<uint16_t>(1000 + i), "COLUMN_WITH_NAME" + std::to_string(i), 0,
                           static_cast<uint16_t>(4 + i * 2), 2});
  big.columns.insert(big.columns.begin(), DdfColumn{999, "ID", 1, 0, 4});
  big.keys = {{999, 0, 0, 0}};
  ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, big), 0);
  ASSERT_EQ(rmCreateFile(path("BIG.BTR"), 3004, keySegmentsOf(big)), 0);
  writeFile("BIG.INT", "DDF_NAME BIG\r\n");
  setTime(path("BIG.INT"), 1000000000);
  writeConfig("REPORT_CACHE_ERRORS 0\r\n");
  ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
  // Going over the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error instead.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit old {}, limited {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  limited = old;
  // Only the soft limit is lowered, since a process may raise that again up to the hard limit.
  limited.rlim_cur = 40000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  BTR_TABLE_T* t = open("BIG", 5);
  // Limit and signal handling are restored before the first check on the table, because a failing
  // ASSERT leaves the test at once.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  // The short write is dropped (cache errors not reported), and no cut cache stays.
  ASSERT_NE(t, nullptr) << pending() << " " << pendingText();
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(t->cachePath, nullptr);
  EXPECT_FALSE(std::filesystem::exists(path("BIG.CCH")));
  // The next open writes it whole.
  ASSERT_NE(open("BIG", 6), nullptr) << pendingText();
  EXPECT_GT(std::filesystem::file_size(path("BIG.CCH")), 40000u);
}

TEST_F(CacheTest, EveryCutOfTheCacheIsDroppedAndRewritten) {
  ASSERT_EQ(openAndClose().error, 0);
  const std::string bytes = readAll(cache());
  const std::string copy = path("CUT.CCH");
  // The cache's name follows from the .int file's, so CUT.INT leads to CUT.CCH and CUSTOMER's own
  // pair is left alone. The content of CUT.INT does not matter here, only its time.
  writeFile("CUT.INT", "x");
  setTime(path("CUT.INT"), 1000000000);
  // From the empty file up to one byte short. Even a cut inside the title must answer the version
  // error, not the one for a file that is no cache.
  for (size_t n = 0; n < bytes.size(); ++n) {
    writeAll(copy, bytes.substr(0, n));
    BTR_TABLE_T* t = static_cast<BTR_TABLE_T*>(std::calloc(1, sizeof(BTR_TABLE_T)));
    uint16_t error = mxbtrCacheRead(t, path("CUT.INT").c_str());
    EXPECT_EQ(error, BTRERR_CACHE_VERSION) << n;
    EXPECT_FALSE(t->fromCache) << n;
    mxbtrTableFree(t);
    clearErrors();
  }
  // A whole copy reads.
  writeAll(copy, bytes);
  BTR_TABLE_T* t = static_cast<BTR_TABLE_T*>(std::calloc(1, sizeof(BTR_TABLE_T)));
  EXPECT_EQ(mxbtrCacheRead(t, path("CUT.INT").c_str()), 0) << pendingText();
  mxbtrTableFree(t);
  // Through the open: a cut cache is rewritten whole.
  writeAll(cache(), bytes.substr(0, bytes.size() / 2));
  Opened o = openAndClose();
  EXPECT_EQ(o.error, 0) << pendingText();
  EXPECT_EQ(o.fromCache, 0);
  EXPECT_EQ(readAll(cache()), bytes);
}

TEST_F(CacheTest, ACacheCutInItsStringsKeepsTheIntPathFoundByTheOpen) {
  writeFile("CUSTOMER.INT", "DDF_NAME CUSTOMER+\r\n");
  setTime(path("CUSTOMER.INT"), 1000000000);
  ASSERT_EQ(openAndClose().error, 0);
  const std::string bytes = readAll(cache());
  const std::string kept = found("CUSTOMER.INT");
  // The path's text follows its 4-byte length word, so the cuts run from just before that word to
  // one character short of the full path, four more than the path has characters.
  const size_t at = bytes.find(kept);
  ASSERT_NE(at, std::string::npos);
  // Cut in the length word and in the text of the .int path.
  for (size_t n = at - 4; n < at + kept.size(); ++n) {
    SCOPED_TRACE(n);
    writeAll(cache(), bytes.substr(0, n));
    BTR_TABLE_T* t = nullptr;
    Opened o = openAndClose(&t);
    ASSERT_NE(t, nullptr) << o.error;
    EXPECT_EQ(o.fromCache, 0);
    // A cache refused in the middle of its strings must cost the open neither the .int path nor
    // recnumSupport.
    EXPECT_STREQ(t->intPath, kept.c_str());
    EXPECT_TRUE(t->recnumSupport);
    mxbtrTableDiscard(t);
    --mxbtrConfig()->openTables;
    EXPECT_EQ(readAll(cache()), bytes);
  }
}

TEST_F(CacheTest, AnIndexNamingACollatingTableTheCacheLacksIsRefused) {
  BTR_TABLE_T* t = nullptr;
  ASSERT_EQ(openAndClose(&t).error, 0);
  ASSERT_NE(t, nullptr);
  writeFile("ACS.INT", "x");
  setTime(path("ACS.INT"), 1000000000);
  // Changed in memory only. The index now names collating table 0 while acsCount is 0, so the
  // number leads nowhere. Writing lets this pass; reading has to refuse it.
  t->def.indexes[1].ownAcs = 1;
  t->def.indexes[1].acsNumber = 0;
  ASSERT_EQ(t->def.acsCount, 0);
  ASSERT_EQ(mxbtrCacheWrite(t, path("ACS.INT").c_str()), 0) << pendingText();
  BTR_TABLE_T* r = static_cast<BTR_TABLE_T*>(std::calloc(1, sizeof(BTR_TABLE_T)));
  EXPECT_EQ(mxbtrCacheRead(r, path("ACS.INT").c_str()), BTRERR_CACHE_VERSION);
  EXPECT_FALSE(r->fromCache);
  mxbtrTableFree(r);
  clearErrors();
}

TEST_F(CacheTest, HugeCountsAndBadReferencesAreRefused) {
  ASSERT_EQ(openAndClose().error, 0);
  const std::string bytes = readAll(cache());
  writeFile("BAD.INT", "x");
  setTime(path("BAD.INT"), 1000000000);
  auto patched = [&](size_t at, const std::string& with) {
    std::string b = bytes;
    b.replace(at, with.size(), with);
    return b;
  };
  // The table image starts after the header: field count, index count, ACS count.
  const std::string huge("\xff\xff\xff\x7f", 4), negative("\xff\xff\xff\xff", 4);
  // Read as low-byte-first 32-bit numbers, huge is 2147483647 and negative is -1. Trailing bytes
  // behind a whole cache are refused as well.
  const std::string cases[] = {
      patched(68, huge), patched(68, negative), patched(72, huge), patched(76, huge),
      bytes + "trailing", patched(0, "TARNGATE Other"),
  };
  // Matched to the cases by position. Only the wrong title answers that the file is no cache.
  const uint16_t errors[] = {BTRERR_CACHE_VERSION, BTRERR_CACHE_VERSION, BTRERR_CACHE_VERSION,
                             BTRERR_CACHE_VERSION, BTRERR_CACHE_VERSION, BTRERR_CACHE_NOT_CACHE};
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    writeAll(path("BAD.CCH"), cases[i]);
    BTR_TABLE_T* t = static_cast<BTR_TABLE_T*>(std::calloc(1, sizeof(BTR_TABLE_T)));
    EXPECT_EQ(mxbtrCacheRead(t, path("BAD.INT").c_str()), errors[i]) << i;
    mxbtrTableFree(t);
    clearErrors();
  }
  // Every 4-byte word set to a huge value in turn: refused or read, never past the end.
  for (size_t at = 68; at + 4 <= bytes.size(); at += 1) {
    // The position moves one byte at a time, so the value also straddles neighbouring fields.
    writeAll(path("BAD.CCH"), patched(at, huge));
    BTR_TABLE_T* t = static_cast<BTR_TABLE_T*>(std::calloc(1, sizeof(BTR_TABLE_T)));
    uint16_t error = mxbtrCacheRead(t, path("BAD.INT").c_str());
    EXPECT_TRUE(error == 0 || error == BTRERR_CACHE_VERSION) << at << " " << error;
    // Not every changed value can be recognised as wrong, so a patched cache may still read. The
    // field numbers in its segments must then stay within the field count, as they index the
    // fields array.
    if (error == 0) {
      for (int32_t x = 0; x <= t->def.indexCount; ++x)
        for (int32_t s = 1; s <= t->def.indexes[x].segmentCount; ++s)
          EXPECT_LE(t->def.indexes[x].segments[s].field, t->def.fieldCount);
    }
    mxbtrTableFree(t);
    clearErrors();
  }
}

TEST_F(CacheTest, Paths) {
  struct Case {
    const char* config;
    const char* key;
    std::string expected;
  };
  std::filesystem::create_directories(path("sub"));
  // An existing cache in the second folder of the open path is found there, while T, which exists
  // in neither, goes to the first.
  writeFile("sub/FOUND.CCH", "");
  // Without CACHE_PATH a key with a folder keeps it; with one, only the key's file name is used.
  // DDF: is accepted in capitals or small letters, with or without a backslash, and here leads to
  // the test's folder. The characters ? and * become underscores, so T?* gives T__.
  const Case cases[] = {
      {"", "C:\\data\\T.INT", "C:\\data\\T.CCH"},
      {"", "T", found("T.CCH")},
      {"", "FOUND", path("sub") + "\\FOUND.CCH"},
      {"CACHE_PATH C:\\cache\r\n", "C:\\data\\T.INT", "C:\\cache\\T.CCH"},
      {"CACHE_PATH DDF:\\cc\r\n", "C:\\data\\T.INT", found("cc\\T.CCH")},
      {"CACHE_PATH ddf:cc\r\n", "T?*", found("cc\\T__.CCH")},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.key);
    btrLogout("");
    btrDeinitialize();
    writeConfig(k.config);
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, (dir_ + ";" + path("sub")).c_str());
    ASSERT_EQ(btrLogin("", nullptr, nullptr), 0) << pendingText();
    char out[BTR_PATH_SIZE];
    ASSERT_EQ(mxbtrCachePath(out, sizeof out, k.key, 0), 0);
    EXPECT_EQ(std::string(out), k.expected);
  }
}

TEST_F(CacheTest, DdfFolderHoldsTheCachesOfFileMode) {
  // The folder must exist beforehand; the last test below shows that an open does not create a
  // missing one.
  std::filesystem::create_directories(path("cc"));
  writeConfig("CACHE_PATH DDF:\\cc\r\n");
  ASSERT_EQ(openAndClose().error, 0) << pendingText();
  EXPECT_TRUE(std::filesystem::exists(path("cc/CUSTOMER.CCH")));
  EXPECT_FALSE(std::filesystem::exists(cache()));
  EXPECT_EQ(openAndClose().fromCache, 1);
}

TEST_F(CacheTest, UriFoldersAreCreatedAndAnExistingOneIsNoError) {
  btrDeinitialize();
  writeConfig("DATABASE_MODE 1\r\nURI_OPEN_AS_CACHE_PATH " + path("uc") + "\r\n");
  // The server folder exists already and the database folder does not, so the call meets both
  // situations.
  std::filesystem::create_directories(path("uc/srv"));
  mxbtrInitialize();
  char out[BTR_PATH_SIZE];
  // Server, database and table name the folders and the file; user and password leave no trace in
  // the path.
  ASSERT_EQ(mxbtrCacheUriPath(out, sizeof out, "btrv://ann@srv/sales?table=T&pwd=x", 1), 0) << pendingText();
  EXPECT_EQ(std::string(out), path("uc") + "\\srv\\sales\\T.CCH");
  EXPECT_TRUE(std::filesystem::is_directory(path("uc/srv/sales")));
  ASSERT_EQ(mxbtrCacheUriPath(out, sizeof out, "btrv://sales?table=T", 1), 0);
  EXPECT_EQ(std::string(out), path("uc") + "\\sales\\T.CCH");
  struct Case {
    const char* uri;
    std::string text;
  };
  // Server, database and table must each be a plain name, so .. and extra path parts are refused.
  // The password is masked in the error text, which otherwise repeats the address unchanged.
  const Case refused[] = {
      {"btrv://srv/sales?pwd=x", "No table specified"},
      {"btrv://srv/sales?table=../x&pwd=secret", "btrv://srv/sales?table=../x&pwd=******"},
      {"btrv://srv/a/b?table=x", "btrv://srv/a/b?table=x"},
      {"btrv://../sales?table=x", "btrv://../sales?table=x"},
  };
  for (const Case& k : refused) {
    SCOPED_TRACE(k.uri);
    EXPECT_EQ(mxbtrCacheUriPath(out, sizeof out, k.uri, 1), BTRERR_BAD_URI);
    EXPECT_EQ(pendingText(), k.text);
    clearErrors();
  }
  // A plain file stands where the server's folder would go, so this failure is a real one and not
  // an existing folder.
  writeFile("uc/file", "");
  EXPECT_EQ(mxbtrCacheUriPath(out, sizeof out, "btrv://file/db?table=T", 1), BTRERR_CACHE_CREATE);
  EXPECT_EQ(pendingText(), " Could not create folder " + path("uc") + "\\file\\");
}

TEST_F(CacheTest, AnUnwritableCacheFailsTheOpenOnlyWhenCacheErrorsAreReported) {
  writeConfig("CACHE_PATH " + path("missing") + "\r\n");
  Opened o = openAndClose();
  EXPECT_EQ(o.error, BTRERR_CACHE_CREATE);
  // 5 is the number open uses by default; a failed open must leave no record under it.
  EXPECT_EQ(ldrGetFileRecord(5), nullptr);
  btrLogout("");
  btrDeinitialize();
  writeConfig("CACHE_PATH " + path("missing") + "\r\nREPORT_CACHE_ERRORS 0\r\n");
  o = openAndClose();
  // The folder is still missing. With reporting off the open succeeds and simply goes without a
  // cache.
  EXPECT_EQ(o.error, 0);
  EXPECT_FALSE(std::filesystem::exists(path("missing")));
}
