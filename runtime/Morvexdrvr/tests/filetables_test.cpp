// File numbers and handles, registration into the open-file tables, the
// disabled switch, the context texts and the driver table's slot order.
#include <cstddef>
#include <string>
#include <vector>

#include "dbfixture.h"

namespace {
// Checks the tables that map file handles to records, along with the state kept beside them: the
// ascending open list, field counts, touched bytes and the disabled counter. Tests register fake
// records through openFake or apiRegisterFile, then look at what lookups, unregistering and the
// context texts make of them. Positive handles and negative new-file handles go to separate
// tables, and only the positive ones appear on the open list. The last test fixes the byte layout
// of the shared structures.
class FileTablesTest : public DbTest {
 protected:
  std::vector<int32_t> openList() {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < apiOpenFileCount(); ++i) v.push_back(apiOpenFileAt(i));
    return v;
  }
};

TEST_F(FileTablesTest, RegistrationKeepsOpenListAscending) {
  openFake(3);
  openFake(12);
  openFake(7);
  EXPECT_EQ(openList(), (std::vector<int32_t>{3, 7, 12}));
  // Gives file 3 a count to lose: unregistering must bring it back to 0.
  apiSetFieldCount(3, 9);
  apiUnregisterFile(3);
  EXPECT_EQ(openList(), (std::vector<int32_t>{7, 12}));
  EXPECT_EQ(apiOpenFileCount(), 2);
  EXPECT_EQ(apiGetFieldCount(3), 0);
  EXPECT_EQ(apiGetFileRecord(3), nullptr);
  apiUnregisterFile(3);  // not open: ignored
  apiUnregisterFile(5000);
  EXPECT_EQ(apiOpenFileCount(), 2);
  // An index equal to the count, or a negative one, yields 0 and not a file number.
  EXPECT_EQ(apiOpenFileAt(2), 0);
  EXPECT_EQ(apiOpenFileAt(-1), 0);
}

TEST_F(FileTablesTest, HandlesMapToTheirTables) {
  FILE_RECORD_T* open5 = openFake(5);
  FILE_RECORD_T* new2 = openFake(-2);
  // Neither 2 nor -5 finds a record although -2 and 5 are registered, so the sign selects the
  // table. INT32_MIN has no positive int32_t counterpart, so a lookup must not depend on negating
  // it first.
  struct CASE_T { int32_t handle; FILE_RECORD_T* record; } cases[] = {
      {5, open5}, {-2, new2}, {2, nullptr}, {-5, nullptr}, {0, nullptr},
      {4096, nullptr}, {-4096, nullptr}, {-16389, nullptr}, {INT32_MIN, nullptr},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(apiGetFileRecord(c.handle), c.record) << c.handle;
  EXPECT_EQ(apiOpenFileCount(), 1);  // new-file handles stay off the open list
  apiUnregisterFile(-2);
  EXPECT_EQ(apiGetFileRecord(-2), nullptr);
}

TEST_F(FileTablesTest, RestructureHandlesResolveToTheirFile) {
  // Below -16384 the file number is -16384 minus the handle: -16389 gives 5. The handles -3 and
  // -16384 come back unchanged, but still with the flag set.
  struct CASE_T { int32_t handle, number, flag; } cases[] = {
      {5, 5, 0}, {-16389, 5, 1}, {-3, -3, 1}, {-16384, -16384, 1}, {0, 0, 0},
  };
  for (const CASE_T& c : cases) {
    int32_t flag = -1;
    EXPECT_EQ(apiResolveHandle(c.handle, &flag), c.number) << c.handle;
    EXPECT_EQ(flag, c.flag) << c.handle;
  }
}

TEST_F(FileTablesTest, RegistrationRebindsToListedTable) {
  DRIVER_TABLE_T listed = fakeTable;
  drvAppend(&listed, nullptr);
  DRIVER_TABLE_T own = fakeTable;
  // Pointing at itself makes the data recognisable after registration has moved it to the listed
  // table.
  own.driverData = &own;
  FILE_RECORD_T r{};
  r.table = &own;
  // The record arrives with its own copy of the table and leaves bound to the listed one, so files
  // of one driver share a single table.
  apiRegisterFile(9, &r);
  EXPECT_EQ(r.table, &listed);
  EXPECT_EQ(listed.driverData, &own);  // taken while the listed one had none
}

TEST_F(FileTablesTest, DisabledSwitchCountsAndPostsItsError) {
  EXPECT_EQ(apiCheckDisabled(), 0);
  apiDisable();
  apiDisable();
  EXPECT_TRUE(apiIsDisabled());
  EXPECT_EQ(apiCheckDisabled(), -1);
  EXPECT_EQ(errState.pending, 0);  // no disabled error set
  // Two disables and one enable leave the counter at 1, hence still disabled.
  apiEnable();
  EXPECT_TRUE(apiIsDisabled());
  apiSetDisabledError(4321);
  EXPECT_EQ(apiGetDisabledError(), 4321);
  EXPECT_EQ(apiCheckDisabled(), -1);
  EXPECT_EQ(errState.number, 4321);
  EXPECT_EQ(pendingText(), "");
  apiEnable();
  // If the counter dropped to -1 here, the single disable below would only bring it to 0 and the
  // last check would fail.
  apiEnable();  // never below 0
  EXPECT_FALSE(apiIsDisabled());
  apiDisable();
  EXPECT_TRUE(apiIsDisabled());
}

TEST_F(FileTablesTest, TouchedBytesStartAsZeroCharacters) {
  EXPECT_EQ(apiGetTouched(1), '0');
  EXPECT_EQ(apiGetTouched(4095), '0');
  apiSetTouched(4095, TOUCHED_TWICE);
  // The byte for file n sits at index n - 1, so file 4095 is at 4094.
  EXPECT_EQ(apiTouchedBytes()[4094], '2');
  apiSetTouched(4096, TOUCHED_YES);  // outside: ignored
  EXPECT_EQ(apiGetTouched(4096), '0');
}

TEST_F(FileTablesTest, ContextTextsOfFilesThatAreNotOpen) {
  char out[API_CONTEXT_SIZE];
  EXPECT_STREQ(apiFormatFileContext(out, "Find", 0), "Tablenumber = 0, Source = API.Find");
  // The handle is printed as passed in, not as the file number 5 it resolves to.
  EXPECT_STREQ(apiFormatFileContext(out, "Save", -16389), "Tablenumber = -16389, Source = API.Save");
  EXPECT_STREQ(apiFormatFieldContext(out, "Set_Field_Value", 12, 3),
               "Tablenumber = 12 Fieldnumber = 3, Source = API.Set_Field_Value");
}

TEST_F(FileTablesTest, ContextTextsOfOpenFiles) {
  openFake(12);
  char out[API_CONTEXT_SIZE];
  EXPECT_STREQ(apiFormatFileContext(out, "Find", 12), "Table = cust.dat (12), Source = API.Find");
  // With this and the field count set, the file text gains the record number and the field text
  // can name field 3.
  fake.recnumTableType = 1;
  apiSetFieldCount(12, 4);
  EXPECT_STREQ(apiFormatFileContext(out, "Find", 12),
               "Table = cust.dat (12), Record = 42, Source = API.Find");
  EXPECT_STREQ(apiFormatFieldContext(out, "Set_Field_Value", 12, 3),
               "Field = cust.dat.NAME (12.3), Source = API.Set_Field_Value");
}

TEST_F(FileTablesTest, FieldContextLeavesErrorsAsTheyWere) {
  openFake(12);
  apiPushErrorStack();
  apiPostError(77, "bad field");
  char out[API_CONTEXT_SIZE];
  // Formatting must leave the pending error and the stack untouched, so a context can be built
  // while an error is already posted.
  apiFormatFieldContext(out, "Get_Field_Value", 12, 3);
  EXPECT_EQ(errState.number, 77);
  EXPECT_EQ(pendingText(), "bad field");
  EXPECT_EQ(apiLastError(), 77);
  EXPECT_EQ(apiCurrentErrorStack()->count, 1);
}

TEST(DriverTableLayout, SlotsStayInOrder) {
  struct SLOT_T { size_t offset; int slot; } slots[] = {
      {offsetof(DRIVER_TABLE_T, Deinitialize), 0},
      {offsetof(DRIVER_TABLE_T, FileOpen), 4},
      {offsetof(DRIVER_TABLE_T, RecordFind), 12},
      {offsetof(DRIVER_TABLE_T, FieldGetString), 13},
      {offsetof(DRIVER_TABLE_T, TransactionStart), 23},
      {offsetof(DRIVER_TABLE_T, StructureCopy), 29},
      {offsetof(DRIVER_TABLE_T, AttributeGetNumeric), 30},
      {offsetof(DRIVER_TABLE_T, AttributeSetString), 33},
      {offsetof(DRIVER_TABLE_T, Driver), 36},
      {offsetof(DRIVER_TABLE_T, GetServerName), 37},
      {offsetof(DRIVER_TABLE_T, GetRowID), 39},
  };
  // Slots are 4 bytes wide after a 24-byte head, so slot 36 lies at 168. Adding, removing or
  // reordering a member shifts the later slots and fails here, as does a build with 8-byte
  // pointers.
  for (const SLOT_T& s : slots) EXPECT_EQ(s.offset, 24u + 4u * s.slot) << s.slot;
  EXPECT_EQ(offsetof(DRIVER_TABLE_T, openCount), 4u);
  EXPECT_EQ(offsetof(DRIVER_TABLE_T, name), 6u);
  EXPECT_EQ(offsetof(DRIVER_TABLE_T, suffix), 19u);
  EXPECT_EQ(offsetof(FILE_RECORD_T, classes), 16u);
  EXPECT_EQ(offsetof(FILE_RECORD_T, identityField), 24u);
  // An entry takes 1026 bytes: 1024 for 1023 characters and the terminator, and two more for the
  // number.
  EXPECT_EQ(offsetof(ERROR_STACK_T, entry[1]) - offsetof(ERROR_STACK_T, entry[0]), 1026u);
}
}  // namespace
