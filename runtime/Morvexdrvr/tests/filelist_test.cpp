// The file list on disk: extension to 4096 entries, entries at number * 128,
// names that match without case, renaming, and the errors.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "dbfixture.h"
#include "filelist.h"

namespace {
// Runs the file list functions against small list files made in the test directory. flSetName
// chooses the list that later reads, writes and name searches work on, so a test that needs its
// own list creates the file first and then names it. The raw bytes are compared only after
// flClose, and teardown goes back to filelist.cfg before the base fixture cleans up.
class FileListTest : public DbTest {
 protected:
  void useEmptyList(const char* name) {
    // The file has to exist before flSetName, which reports an error for a missing list; the
    // temporary stream closes it at the end of this statement.
    std::ofstream(dir / name, std::ios::binary);
    flSetName(name);
    ASSERT_FALSE(errState.pending) << errState.extra;
  }
  std::string bytes(const char* name) {
    flClose();  // let the file layer's writes reach the file
    std::ifstream in(dir / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void TearDown() override {
    flSetName("filelist.cfg");
    DbTest::TearDown();
  }
};

FILELIST_ENTRY_T entry(const char* root, const char* display, const char* logical) {
  // Zeroed first, so the bytes behind each name are 0 in the written entry.
  FILELIST_ENTRY_T e{};
  std::strcpy(e.rootName, root);
  std::strcpy(e.displayName, display);
  std::strcpy(e.logicalName, logical);
  return e;
}

TEST_F(FileListTest, LastEntryIntoAnEmptyListExtendsItTo4096Entries) {
  useEmptyList("empty.cfg");
  FILELIST_ENTRY_T e = entry("ODBC:orders", "Orders", "ORDERS");
  e.unused[0] = 0x5A;
  ASSERT_EQ(flWriteEntry(4095, &e), 0);
  std::string b = bytes("empty.cfg");
  ASSERT_EQ(b.size(), 4096u * 128u);
  // Entry 4095 begins at 4095 * 128 = 524160; the display name lies 41 bytes in, the logical name
  // 74 and the unused bytes 83.
  EXPECT_EQ(b.substr(4095 * 128, 11), std::string("ODBC:orders"));
  EXPECT_EQ(b.substr(4095 * 128 + 41, 6), "Orders");
  EXPECT_EQ(b.substr(4095 * 128 + 74, 6), "ORDERS");
  EXPECT_EQ(static_cast<uint8_t>(b[4095 * 128 + 83]), 0x5A);  // kept as given
  // The first nonzero byte is the start of the last entry, so the extension filled all earlier
  // entries with zeros.
  EXPECT_EQ(b.find_first_not_of('\0'), 4095u * 128u);
}

TEST_F(FileListTest, ReadsExtendOnlyWhenAsked) {
  useEmptyList("short.cfg");
  FILELIST_ENTRY_T e;
  // Entry 7 would start at byte 896 of an empty file; without extension the read fails but posts
  // no error.
  EXPECT_EQ(flReadEntry(7, &e, false), -1);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(flReadEntry(7, &e, true), 0);
  EXPECT_EQ(e.rootName[0], 0);
  EXPECT_EQ(bytes("short.cfg").size(), 4096u * 128u);
  EXPECT_EQ(flReadEntry(4096, &e, true), -1);
  EXPECT_EQ(flReadEntry(-1, &e, true), -1);
}

TEST_F(FileListTest, LogicalNamesMatchWithoutCase) {
  FILELIST_ENTRY_T written = entry("cust", "Customers", "CUST");
  ASSERT_EQ(flWriteEntry(12, &written), 0);
  FILELIST_ENTRY_T found;
  EXPECT_EQ(flFindByName("cust", &found), 12);
  EXPECT_STREQ(found.displayName, "Customers");
  // The whole name must match, and finding none is no error.
  EXPECT_EQ(flFindByName("CUSTX", &found), -1);
  EXPECT_FALSE(errState.pending);
}

TEST_F(FileListTest, UnreadableEntryEndsTheNameSearchWith75) {
  useEmptyList("none.cfg");
  FILELIST_ENTRY_T found;
  // Here the list has no entry to read, so the search fails with an error, unlike a search that
  // merely finds no match.
  EXPECT_EQ(flFindByName("cust", &found), -1);
  EXPECT_EQ(errState.number, FLERR_CANT_OPEN_FILE);
  EXPECT_STREQ(errState.extra, "Table = cust, Source = API.Open");
}

TEST_F(FileListTest, RenamingToAMissingListKeepsTheOldName) {
  flSetName("absent.cfg");
  EXPECT_EQ(errState.number, FLERR_CANT_OPEN_LIST);
  EXPECT_STREQ(errState.extra, "absent.cfg");
  EXPECT_STREQ(flGetName(), "filelist.cfg");
  apiClearErrors();
  // FL_NAME_SIZE characters leave no room for the terminator; such a name is ignored without an
  // error.
  std::string tooLong(FL_NAME_SIZE, 'a');
  flSetName(tooLong.c_str());
  EXPECT_STREQ(flGetName(), "filelist.cfg");
  EXPECT_FALSE(errState.pending);
  FILELIST_ENTRY_T e;
  EXPECT_EQ(flReadEntry(1, &e, false), 0);  // the old list is open again
}
}  // namespace
