// The compatibility layer on a driver of conformance 0 loaded from its
// library: the copied table, the answered attributes, refusals, row ids.
#include <cstring>

#include "dbops.h"
#include "drvfixture.h"

namespace {
// Gives each test the TDOLD driver loaded and its file 7 open.
class CompatTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    // Pushes the error stack and frees it at once, so that an error left from before cannot fail
    // the check after Load_Driver.
    apiFreeErrorStack(apiPushErrorStack());
    Load_Driver("TDOLD");
    // A failed ASSERT here skips the test body, and the driver's text is printed as the reason.
    ASSERT_FALSE(errState.pending) << errState.extra;
    table = drvFindByName("TDOLD");
    ASSERT_NE(table, nullptr);
    int32_t file = FILE_NUMBER;
    // Calls the driver's slot directly, not through Open. The slot has a general function type, so
    // the cast must spell out the real signature. The file number goes by pointer, hence the local
    // variable: an enumerator has no address.
    reinterpret_cast<void (*)(char*, int32_t, int32_t*)>(table->FileOpen)(nullptr, 0, &file);
    ASSERT_NE(apiGetFileRecord(FILE_NUMBER), nullptr);
  }
  void TearDown() override {
    // Google Test runs TearDown after a failed SetUp too, so file 7 may not be registered at this
    // point.
    apiUnregisterFile(FILE_NUMBER);
    DriverTest::TearDown();
  }
  enum : int32_t { FILE_NUMBER = 7 };
  DRIVER_TABLE_T* table = nullptr;
};

TEST_F(CompatTest, OldDriverGetsACopiedTableWithTheLayersOperations) {
  void* library = nullptr;
  // The two lookups report success differently: drvFindModule answers 1, sysLibraryProc answers 0.
  ASSERT_EQ(drvFindModule("TDOLD", &library), 1);
  void* own = nullptr;
  ASSERT_EQ(sysLibraryProc(library, "TDAttributeGetNumeric", &own), 0);
  // The library's own export is compared with the table's entry: they differ for the attribute
  // call, yet are equal for RecordFind below. So the layer replaces chosen operations and leaves
  // others to the driver.
  EXPECT_NE(reinterpret_cast<void*>(table->AttributeGetNumeric), own);  // the runtime's copy
  EXPECT_EQ(table->AttributeGetNumeric, compatAttributeGetNumeric);
  EXPECT_EQ(table->AttributeSetString, compatAttributeSetString);
  EXPECT_EQ(table->FindByRowID, reinterpret_cast<DRV_OP_T>(&compatFindByRowID));
  EXPECT_EQ(table->GetRowID, reinterpret_cast<DRV_OP_T>(&compatGetRowID));
  void* find = nullptr;
  ASSERT_EQ(sysLibraryProc(library, "TDRecordFind", &find), 0);
  EXPECT_EQ(reinterpret_cast<void*>(table->RecordFind), find);
  EXPECT_STREQ(table->name, "TDOLD");
  EXPECT_TRUE(compatKnowsDriver("TDOLD"));
}

TEST_F(CompatTest, AnsweredAttributesAndRefusals) {
  EXPECT_EQ(Get_Attribute(FILE_NUMBER, 0, 0, MX_FILE_RECNUM_TABLE_TYPE), 1);
  EXPECT_EQ(Get_Attribute(1, 0, 0, MX_DRIVER_CONFORMANCE), 0);  // by driver number
  // A driver-level id refused with 72 leaves no error when not reported ...
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
  // The answer is 0 and nothing is pending, so a caller cannot tell this refusal from a real value
  // of 0.
  EXPECT_EQ(Get_Attribute(1, 0, 0, 1100), 0);
  EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  Set_Attribute(1, 0, 0, MX_DRIVER_CONFORMANCE, 1);
  EXPECT_FALSE(errState.pending);
  // ... and 4285 naming the driver and the wrapper when reported.
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 1);
  // The first number is a driver number for driver-level ids and a file number for file-level
  // ones, and the text follows it: "Driver = TDOLD (1)" against "Table = td.dat (7)".
  const struct { int32_t file, id; const char* text; } cases[] = {
      {1, 1100,
       "Database and Driver level attributes not supported by this version of the TDOLD database driver. "
       "Source = COMPAT.AttributeGetNumeric"},
      {1, MX_DRIVER_CONFORMANCE,
       "Attribute = MX_DRIVER_CONFORMANCE, Driver = TDOLD (1), Source = COMPAT.AttributeSetNumeric"},
      {FILE_NUMBER, MX_FILE_RECNUM_TABLE_TYPE,
       "Table = td.dat (7), Attribute = MX_FILE_RECNUM_TABLE_TYPE, Source = COMPAT.AttributeSetNumeric"},
  };
  for (const auto& c : cases) {
    apiClearErrors();
    // Only 1100 is tested by reading; the other two ids can be read, so it is setting them that is
    // refused.
    if (c.id == 1100)
      Get_Attribute(c.file, 0, 0, c.id);
    else
      Set_Attribute(c.file, 0, 0, c.id, 1);
    EXPECT_EQ(errState.number, DBERR_UNSUPPORTED_ATTRIBUTE) << c.id;
    EXPECT_STREQ(errState.extra, c.text);
  }
  apiClearErrors();
  // Puts the switch back to 0, so that reporting does not stay on after this test.
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
}

TEST_F(CompatTest, RowIdsAreRecordNumbers) {
  NUMBER_T n;
  apiLongToNumber(1234, &n);
  // Field 0 carries the record number, and the Find on index 0 looks that number up.
  Set_Field_BCD(FILE_NUMBER, 0, &n);
  Find(FILE_NUMBER, 0, 2);
  ASSERT_FALSE(errState.pending) << errState.extra;
  BUFFER_T rowId{};
  EXPECT_EQ(GetRowID(FILE_NUMBER, &rowId), 0);
  ASSERT_EQ(rowId.length, 4u);
  // 1234 is 0x04D2, stored as four bytes with the lowest first: D2 04 00 00.
  EXPECT_EQ(std::memcmp(rowId.bytes, "\xD2\x04\x00\x00", 4), 0);
  // Empties the record first, so the 1234 read below can only come from FindByRowID.
  Clear(FILE_NUMBER);
  EXPECT_EQ(FindByRowID(FILE_NUMBER, &rowId), 0);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(Get_Attribute(FILE_NUMBER, 0, 0, MX_FILE_STATUS), 1);
  Get_Field_BCD(FILE_NUMBER, 0, &n);
  EXPECT_EQ(apiNumberToLong(&n), 1234);

  // A cleared record has no row id.
  Clear(FILE_NUMBER);
  // The return value is 0 here as well, so callers must look at the buffer to learn whether there
  // is a row id.
  EXPECT_EQ(GetRowID(FILE_NUMBER, &rowId), 0);
  EXPECT_TRUE(apiBufIsEmpty(&rowId));
  apiBufFree(&rowId);
}

TEST_F(CompatTest, BadRowIdsLeaveTheirErrorOverAnEmptyBuffer) {
  // A wrong size, an empty id, and an id of the right size whose record is missing each take a
  // different way to fail.
  const struct { uint32_t length; uint16_t error; const char* text; } cases[] = {
      {6, COMPAT_ERR_ROW_ID_SIZE, "Table = td.dat (7), Rowid size = 6, Source = COMPAT.FindByRowID"},
      {0, COMPAT_ERR_NO_ROW_ID, "Table = td.dat (7), Rowid = NULL, Source = COMPAT.FindByRowID"},
      {4, 25, "record not found"},  // record 9999 does not exist
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    apiClearErrors();
    NUMBER_T n;
    // Makes record 5 active first. The failed search must then drop it, which the status of 0 and
    // the zero in field 0 show afterwards.
    apiLongToNumber(5, &n);
    Set_Field_BCD(FILE_NUMBER, 0, &n);
    Find(FILE_NUMBER, 0, 2);
    ASSERT_EQ(Get_Attribute(FILE_NUMBER, 0, 0, MX_FILE_STATUS), 1);
    BUFFER_T rowId{};
    // With length 0 the buffer stays as it was initialised, which is the empty row id of the
    // second case.
    if (c.length) {
      apiBufResize(&rowId, c.length);
      uint32_t missing = 9999;
      std::memcpy(rowId.bytes, &missing, 4);
    }
    FindByRowID(FILE_NUMBER, &rowId);
    EXPECT_EQ(errState.number, c.error);
    EXPECT_STREQ(errState.extra, c.text);
    apiClearErrors();
    EXPECT_EQ(Get_Attribute(FILE_NUMBER, 0, 0, MX_FILE_STATUS), 0);  // no active record
    Get_Field_BCD(FILE_NUMBER, 0, &n);
    EXPECT_EQ(apiNumberToLong(&n), 0);
    apiBufFree(&rowId);
  }
}

TEST_F(CompatTest, RemovingAnEntryMovesLaterFilesDown) {
  // Two separate copies, since installing changes the table it is given. They are locals, so both
  // drivers must be removed before the test ends.
  DRIVER_TABLE_T first = fakeTable, second = fakeTable;  // answer 1000 + id
  compatInstall("FAKEA", &first);
  compatInstall("FAKEB", &second);
  compatBindFile(8, "FAKEB");
  compatBindFile(9, "FAKEA");
  EXPECT_EQ(compatAttributeGetNumeric(8, 0, 0, MX_FILE_STATUS, 0), 1000 + MX_FILE_STATUS);
  compatRemoveDriver("FAKEA");  // the entry before FAKEB's
  // FAKEB's entry has moved down by one, and file 8 must still reach it and not the place it had
  // before.
  EXPECT_EQ(compatAttributeGetNumeric(8, 0, 0, MX_FILE_STATUS, 0), 1000 + MX_FILE_STATUS);
  EXPECT_EQ(compatAttributeGetNumeric(9, 0, 0, MX_FILE_STATUS, 0), 0);  // its entry is gone
  // A table wrapped already is not wrapped again (it would call itself).
  compatInstall("FAKEC", &second);
  EXPECT_FALSE(compatKnowsDriver("FAKEC"));
  compatRemoveDriver("FAKEB");
  // With its driver removed, file 8 answers 0 just as file 9 did, while TDOLD's entry outlives
  // both removals.
  EXPECT_EQ(compatAttributeGetNumeric(8, 0, 0, MX_FILE_STATUS, 0), 0);
  EXPECT_TRUE(compatKnowsDriver("TDOLD"));
  // Drops the bindings made above, so that they do not reach later tests.
  compatForgetFile(8);
  compatForgetFile(9);
}
}  // namespace
