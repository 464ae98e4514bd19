// The debugger block's snapshot of open native files: names, numbers, the
// record flags and the field records with their values.
#include <string>

#include "dbglink.h"
#include "nativefiles_fixture.h"

namespace {
// The link opens after the native files are set up and closes before they go, so the tables exist
// as long as a snapshot can be taken.
class DebuggerSnapshot : public NativeFilesTest {
 protected:
  void SetUp() override {
    NativeFilesTest::SetUp();
    ASSERT_TRUE(dbgInit());
  }
  void TearDown() override {
    dbgClose();
    NativeFilesTest::TearDown();
  }
};

struct FIELD_WANT_T {
  int32_t number, type;
  const char* name;
  const char* value;
};

// Walks the field array in step with the wanted list, so the order counts as well as the content.
// A failed ASSERT leaves just this helper, and the calling test goes on.
void expectFields(const DBG_FILE_ENTRY_T& e, std::initializer_list<FIELD_WANT_T> want) {
  ASSERT_EQ(e.fieldCount, int32_t(want.size())) << e.fileNumber;
  ASSERT_NE(e.fields, 0u);
  const DBG_FIELD_T* f = reinterpret_cast<const DBG_FIELD_T*>(uintptr_t(e.fields));
  for (const FIELD_WANT_T& w : want) {
    EXPECT_EQ(f->number, w.number) << e.fileNumber;
    EXPECT_EQ(f->type, w.type) << e.fileNumber << "." << w.number;
    EXPECT_STREQ(f->name, w.name) << e.fileNumber << "." << w.number;
    std::string value = f->value;
    // Values come padded with blanks, which are cut before comparing. For a value of blanks alone
    // the search finds nothing, and npos + 1 wraps to 0, which gives an empty text.
    EXPECT_EQ(value.substr(0, value.find_last_not_of(' ') + 1), w.value) << e.fileNumber << "." << w.number;
    ++f;
  }
}

TEST_F(DebuggerSnapshot, EveryOpenFileWithItsNamesRecordAndFields) {
  open(PEOPLE);
  open(PLACES);
  addPerson(3, "ADA");
  // Leaves the file open without a current record: its entry is still listed, but with hasRecord
  // 0, Recnum 0 and a blank city.
  Clear(PLACES);
  dbgSnapshotFiles();
  ASSERT_EQ(dbgShared->fileCount, 2);
  const DBG_FILE_ENTRY_T& people = dbgShared->files[0];
  const DBG_FILE_ENTRY_T& places = dbgShared->files[1];
  EXPECT_EQ(people.fileNumber, PEOPLE);
  EXPECT_STREQ(people.displayName, "People");
  EXPECT_STREQ(people.logicalName, "PEOPLE");
  EXPECT_STREQ(people.rootName, "people");
  EXPECT_STREQ(people.physicalName, "people");
  EXPECT_EQ(people.hasRecord, 1);
  EXPECT_EQ(people.statusTwo, 0);
  // The record identity comes first as field 0.
  expectFields(people, {{0, NAT_NUMERIC, "Recnum", "1"}, {1, NAT_NUMERIC, "ID", "3"}, {2, NAT_ASCII, "NAME", "ADA"}});
  EXPECT_EQ(places.fileNumber, PLACES);
  EXPECT_STREQ(places.displayName, "Places");
  EXPECT_STREQ(places.logicalName, "PLACES");
  EXPECT_EQ(places.hasRecord, 0);
  EXPECT_EQ(places.statusTwo, 0);
  expectFields(places, {{0, NAT_NUMERIC, "Recnum", "0"}, {1, NAT_ASCII, "CITY", ""}});
  EXPECT_EQ(dbgShared->files[2].fileNumber, 0) << "nothing past the open files";
}

TEST_F(DebuggerSnapshot, ANewSnapshotReplacesTheLast) {
  open(PEOPLE);
  open(PLACES);
  addPerson(4, "ADA");
  dbgSnapshotFiles();
  ASSERT_EQ(dbgShared->fileCount, 2);
  // A changed record and a closed file show in the next snapshot.
  Set_Field_Value(PEOPLE, F_NAME, "BEA", 0, 0, 0);
  Close(PLACES);
  ASSERT_FALSE(errState.pending) << errState.number;
  dbgSnapshotFiles();
  ASSERT_EQ(dbgShared->fileCount, 1);
  const DBG_FILE_ENTRY_T& people = dbgShared->files[0];
  EXPECT_EQ(people.fileNumber, PEOPLE);
  EXPECT_EQ(people.hasRecord, 1);
  // The new name has been set but not saved, and the flag is 1. Right after adding a record, as in
  // the test above, it is 0. Recnum stays 1, since it is still the same record.
  EXPECT_EQ(people.statusTwo, 1);
  expectFields(people, {{0, NAT_NUMERIC, "Recnum", "1"}, {1, NAT_NUMERIC, "ID", "4"}, {2, NAT_ASCII, "NAME", "BEA"}});
  // The slot PLACES had must be emptied, not just left out of the count; otherwise it would still
  // show a file that is closed.
  const DBG_FILE_ENTRY_T& gone = dbgShared->files[1];
  EXPECT_EQ(gone.fileNumber, 0);
  EXPECT_EQ(gone.fields, 0u);
  EXPECT_STREQ(gone.displayName, "");
}
}  // namespace
