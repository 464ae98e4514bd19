// Attribute numbering and routing: database values kept here, file ids the
// interface answers itself, driver ids by number and the rest by the file's
// driver, with the edge cases of each range.
#include <string>

#include "dbfixture.h"

namespace {
class AttributesTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // The fake is the first driver appended after the base setup, so the tests address it as
    // driver number 1.
    drvAppend(&fakeTable, nullptr);
  }
};

enum OP_T { GET, SET, GET_STRING, SET_STRING };

// One call and what it must leave behind. The members that do not apply to the operation are
// filled with 0 or null.
struct EDGE_T {
  OP_T op;
  int32_t file, a, id;
  int32_t value;        // value to set, or buffer size
  const char* text;     // text to set
  bool report;          // MX_REPORT_UNSUPPORTED_ATTRIBUTES on
  int32_t answer;       // numeric answer of GET
  const char* result;   // buffer after GET_STRING
  uint16_t error;
  // Null leaves the error text unchecked, while "" demands an error posted without any context.
  const char* errorText;
};

// Most rows probe a limit from both sides. Buffer sizes include the closing NUL: "Recnum" fits in
// 7 bytes and is refused with 6. File 4096 is accepted as a starting point for the "next" ids,
// where 4097 and -1 are refused, but it is no valid file for the touched mark. Ids that cannot be
// answered give 0 silently, or an error when reporting is switched on.
TEST_F(AttributesTest, EdgeCases) {
  openFake(12);
  const EDGE_T cases[] = {
      {GET, 0, 0, MX_NUMBER_DRIVERS, 0, nullptr, false, 1, nullptr, 0, nullptr},
      {GET, 0, 0, MX_NUMBER_FILES_SUPPORTED, 0, nullptr, false, 4095, nullptr, 0, nullptr},
      {SET, 0, 0, MX_DATE_FORMAT, 3, nullptr, false, 0, nullptr, DBERR_BAD_VALUE, ""},
      {SET, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 2, nullptr, false, 0, nullptr, DBERR_BAD_VALUE, ""},
      {SET, 0, 0, MX_API_DISABLED, 2, nullptr, false, 0, nullptr, DBERR_BAD_VALUE, ""},
      {SET, 0, 0, MX_HIGH_DATA_INTEGRITY, -1, nullptr, false, 0, nullptr, DBERR_BAD_VALUE, ""},
      {SET, 12, 0, MX_FILE_TOUCHED, 51, nullptr, false, 0, nullptr, DBERR_BAD_VALUE, ""},
      {GET, 0, 0, MX_DRIVER_NUMBER_SERVERS, 0, nullptr, false, 0, nullptr, DBERR_BAD_ARGUMENT, ""},
      {GET, 1, 0, MX_DRIVER_NUMBER_SERVERS, 0, nullptr, false, 3, nullptr, 0, nullptr},
      {GET_STRING, 2, 0, MX_DRIVER_NAME, 20, nullptr, false, 0, "", DBERR_BAD_ARGUMENT, ""},
      {GET_STRING, 1, 0, MX_DRIVER_NAME, 20, nullptr, false, 0, "FAKE", 0, nullptr},
      {GET_STRING, 1, 0, MX_DRIVER_NAME, 4, nullptr, false, 0, "", DBERR_TEXT_TOO_LONG, ""},
      {GET_STRING, 1, 2, MX_DRIVER_SERVER_NAME, 20, nullptr, false, 0, "server2", 0, nullptr},
      {GET_STRING, 12, 0, MX_FIELD_NAME, 7, nullptr, false, 0, "Recnum", 0, nullptr},
      {GET_STRING, 12, 0, MX_FIELD_NAME, 6, nullptr, false, 0, "", DBERR_TEXT_TOO_LONG, ""},
      {GET_STRING, 0, 0, MX_ALL_FILES_TOUCHED, 100, nullptr, false, 0, "", DBERR_TEXT_TOO_LONG, ""},
      {SET_STRING, 12, 0, MX_FILE_LOGICAL_NAME, 0, "ABCDEFGHI", false, 0, nullptr, DBERR_TEXT_TOO_LONG, ""},
      {SET_STRING, 4096, 0, MX_FILE_ROOT_NAME, 0, "x", false, 0, nullptr, DBERR_BAD_FILE_ARGUMENT, ""},
      {GET_STRING, 0, 0, MX_FILE_DISPLAY_NAME, 40, nullptr, false, 0, "", DBERR_BAD_FILE_ARGUMENT, ""},
      {GET, 4095, 0, MX_FILE_NEXT_OPENED, 0, nullptr, false, 0, nullptr, 0, nullptr},
      {GET, -1, 0, MX_FILE_NEXT_OPENED, 0, nullptr, false, 0, nullptr, DBERR_BAD_FILE_ARGUMENT, ""},
      {GET, 4096, 0, MX_FILE_NEXT_USED, 0, nullptr, false, 0, nullptr, 0, nullptr},
      {GET, 4097, 0, MX_FILE_NEXT_EMPTY, 0, nullptr, false, 0, nullptr, DBERR_BAD_FILE_ARGUMENT, ""},
      {GET, 4096, 0, MX_FILE_TOUCHED, 0, nullptr, false, 0, nullptr, DBERR_BAD_FILE_ARGUMENT, ""},
      {GET, 0, 0, MX_FILE_OPENED, 0, nullptr, false, 0, nullptr, DBERR_BAD_FILE_ARGUMENT, ""},
      {GET, 0, 0, MX_RUNTIME_PROGRESS_FREQUENCY, 0, nullptr, false, 0, nullptr, 0, nullptr},
      {GET, 0, 0, MX_RUNTIME_PROGRESS_FREQUENCY, 0, nullptr, true, 0, nullptr, DBERR_UNSUPPORTED_ATTRIBUTE, ""},
      {GET, 0, 0, 29, 0, nullptr, true, 0, nullptr, DBERR_UNSUPPORTED_ATTRIBUTE, ""},
      {GET, 0, 0, -1, 0, nullptr, true, 0, nullptr, DBERR_UNSUPPORTED_ATTRIBUTE, ""},
      {SET, 0, 0, MX_OPEN_FILE_COUNT, 5, nullptr, false, 0, nullptr, 0, nullptr},
      {SET, 0, 0, MX_OPEN_FILE_COUNT, 5, nullptr, true, 0, nullptr, DBERR_UNSUPPORTED_ATTRIBUTE, ""},
      {GET_STRING, 0, 0, MX_LOCK_DELAY, 20, nullptr, true, 0, "", DBERR_UNSUPPORTED_ATTRIBUTE, ""},
      {SET_STRING, 0, 0, MX_DATE_FORMAT, 0, "1", true, 0, nullptr, DBERR_UNSUPPORTED_ATTRIBUTE, ""},
      {GET, 0, 0, MX_DRIVER_CONFORMANCE, 0, nullptr, false, 0, nullptr, DBERR_BAD_DRIVER_NUMBER,
       "Drivernumber = 0, Source = API.AttributeSetNumeric"},
      {SET, 2, 0, MX_DRIVER_CONFORMANCE, 1, nullptr, false, 0, nullptr, DBERR_BAD_DRIVER_NUMBER,
       "Drivernumber = 2, Source = API.AttributeSetNumeric"},
      {GET_STRING, -1, 0, 1300, 20, nullptr, false, 0, "", DBERR_BAD_DRIVER_NUMBER,
       "Drivernumber = -1, Source = API.AttributeSetNumeric"},
      {GET, 9, 0, MX_FILE_STATUS, 0, nullptr, false, 0, nullptr, DBERR_FILE_NOT_OPEN,
       "Tablenumber = 9, Source = API.Get_Attribute"},
      {SET, 9, 0, MX_FILE_STATUS, 0, nullptr, false, 0, nullptr, DBERR_FILE_NOT_OPEN,
       "Tablenumber = 9, Source = API.Set_Attribute"},
      {SET_STRING, -7, 0, MX_FILE_OWNER, 0, "me", false, 0, nullptr, DBERR_FILE_NOT_OPEN,
       "Tablenumber = -7, Source = API.Set_Attribute"},
  };
  for (const EDGE_T& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << c.op << " file " << c.file << " id " << c.id);
    // An error stays until it is cleared, so one left by the row before would be taken for this
    // row's result.
    apiClearErrors();
    // Set for each row, because the switch would otherwise carry over from the previous one.
    Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, c.report ? 1 : 0);
    // The old content shows that a refused string call empties the buffer rather than leaving it
    // alone.
    char buffer[64] = "junk";
    switch (c.op) {
      case GET: EXPECT_EQ(Get_Attribute(c.file, c.a, 0, c.id), c.answer); break;
      case SET: Set_Attribute(c.file, c.a, 0, c.id, c.value); break;
      case GET_STRING:
        Get_Attribute_String(c.file, c.a, 0, c.id, buffer, c.value);
        EXPECT_STREQ(buffer, c.result);
        break;
      case SET_STRING: Set_Attribute_String(c.file, c.a, 0, c.id, c.text); break;
    }
    EXPECT_EQ(apiLastError(), c.error);
    if (c.errorText) {
      EXPECT_EQ(pendingText(), c.errorText);
    }
  }
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_DATE_FORMAT), 0);  // the refused order left it alone
  // The table tried to set this mark to 51, the character '3'. The refusal must leave the original
  // '0' in place.
  EXPECT_EQ(apiGetTouched(12), '0');
}

// Sets each value and reads it back. The answer has its own column because a value can be
// normalised: MX_TRANABORT_ONERROR is set to 5 and reads back as 1.
TEST_F(AttributesTest, DatabaseValuesRoundTrip) {
  struct CASE_T { int32_t id, value, answer; } cases[] = {
      {MX_LOCK_DELAY, 250, 250}, {MX_LOCK_TIMEOUT, 5000, 5000}, {MX_DATE_FORMAT, 2, 2},
      {MX_DATE_SEPARATOR, '-', '-'}, {MX_DECIMAL_SEPARATOR, ',', ','},
      {MX_THOUSANDS_SEPARATOR, '.', '.'}, {MX_HIGH_DATA_INTEGRITY, 1, 1},
      {MX_REREAD_REQUIRED, 0, 0}, {MX_STRICT_ATTRIBUTES, 1, 1}, {MX_API_DISABLED_ERROR, 4444, 4444},
      {MX_TRANABORT_ONERROR, 5, 1}, {MX_DATE_4_STATE, 1, 1}, {MX_EPOCH_VALUE, 50, 50},
      {MX_SYSDATE_4_STATE, 1, 1}, {MX_SPARE_VALUE, -77, -77},
  };
  // Switching rereads off tells the built-in driver.
  DRIVER_TABLE_T builtin{};
  std::strcpy(builtin.name, "MORVEX");
  drvAppend(&builtin, nullptr);
  for (const CASE_T& c : cases) {
    Set_Attribute(0, 0, 0, c.id, c.value);
    EXPECT_EQ(Get_Attribute(0, 0, 0, c.id), c.answer) << c.id;
  }
  EXPECT_EQ(apiLastError(), 0);
  // Put the runtime core's settings back for the other tests.
  const CASE_T restore[] = {
      {MX_LOCK_DELAY, 0, 0}, {MX_LOCK_TIMEOUT, 60000, 0}, {MX_DATE_FORMAT, 0, 0},
      {MX_DATE_SEPARATOR, '/', 0}, {MX_DECIMAL_SEPARATOR, '.', 0}, {MX_THOUSANDS_SEPARATOR, ',', 0},
      {MX_HIGH_DATA_INTEGRITY, 0, 0}, {MX_REREAD_REQUIRED, 1, 0}, {MX_EPOCH_VALUE, 30, 0},
      {MX_DATE_4_STATE, 0, 0}, {MX_SYSDATE_4_STATE, 0, 0},
  };
  for (const CASE_T& c : restore) Set_Attribute(0, 0, 0, c.id, c.value);
}

// File ids must reach the driver of the file with the file number, both sub-numbers and the
// restructure flag intact, for all four attribute calls.
TEST_F(AttributesTest, FileAttributesRouteToTheFilesDriver) {
  openFake(12);
  openFake(-2);
  // A handle of -16384 minus the file number means the restructure side of an open file, so -16396
  // arrives as file 12 with flag 1. A small negative handle such as -2 keeps its number and also
  // has flag 1.
  struct CASE_T { int32_t handle, file, flag; } cases[] = {{12, 12, 0}, {-16396, 12, 1}, {-2, -2, 1}};
  for (const CASE_T& c : cases) {
    fake.calls = 0;
    // The fake answers a numeric attribute with 1000 plus its id, which shows that the id arrived
    // unchanged.
    EXPECT_EQ(Get_Attribute(c.handle, 3, 1, MX_FIELD_TYPE), 1000 + MX_FIELD_TYPE);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.file, c.file);
    EXPECT_EQ(fake.a, 3);
    EXPECT_EQ(fake.b, 1);
    EXPECT_EQ(fake.flag, c.flag);
    Set_Attribute(c.handle, 0, 0, MX_FILE_MODE, 8);
    EXPECT_EQ(fake.value, 8);
    EXPECT_EQ(fake.flag, c.flag);
    Set_Attribute_String(c.handle, 0, 0, MX_FILE_OWNER, "owner");
    EXPECT_EQ(fake.text, "owner");
    char buffer[32];
    Get_Attribute_String(c.handle, 0, 0, MX_FILE_PHYSICAL_NAME, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "cust.dat");
    EXPECT_EQ(fake.flag, c.flag);
  }
  EXPECT_EQ(apiLastError(), 0);
}

// For ids in the driver range the first argument is a driver number, not a file number.
TEST_F(AttributesTest, DriverAttributesGoToTheNumberedDriver) {
  fake.calls = 0;
  EXPECT_EQ(Get_Attribute(1, 4, 5, MX_DRIVER_CONFORMANCE), 1000 + MX_DRIVER_CONFORMANCE);
  EXPECT_EQ(fake.file, 0);  // a driver's own table is called with file 0
  EXPECT_EQ(fake.a, 4);
  Set_Attribute(1, 0, 0, 1300, 9);
  EXPECT_EQ(fake.value, 9);
  Set_Attribute_String(1, 0, 0, 1300, "x");
  EXPECT_EQ(fake.text, "x");
  // One Get and two Sets make three calls, so none was repeated or answered without the driver.
  EXPECT_EQ(fake.calls, 3);
  EXPECT_EQ(apiLastError(), 0);
}

// These ids are answered from the runtime's own tables. File 5 and file 12 are open as ordinary
// files, and -2 as a new restructure file, which the open list and the open count of 2 leave out.
TEST_F(AttributesTest, RuntimeAnswersFileIdsFromItsTables) {
  openFake(5);
  openFake(12);
  openFake(-2);
  // MX_FILE_NEXT_OPENED takes a file number and goes 0, 5, 12, then 0 at the end.
  // MX_FILE_OPEN_LIST_ENTRY takes a position from zero instead, so 0 gives 5, 1 gives 12 and 2 is
  // past the end. Handle -16389 belongs to the open file 5, while -16390 belongs to the closed
  // file 6 and so has no type.
  struct CASE_T { int32_t file, id, answer; } cases[] = {
      {5, MX_FILE_HANDLE_TYPE, HANDLE_OPEN_FILE}, {6, MX_FILE_HANDLE_TYPE, HANDLE_CLOSED_FILE},
      {-16389, MX_FILE_HANDLE_TYPE, HANDLE_RESTRUCTURE_OPEN}, {-16390, MX_FILE_HANDLE_TYPE, HANDLE_NONE},
      {-2, MX_FILE_HANDLE_TYPE, HANDLE_RESTRUCTURE_NEW}, {-3, MX_FILE_HANDLE_TYPE, HANDLE_NONE},
      {0, MX_FILE_HANDLE_TYPE, HANDLE_NONE},
      {0, MX_FILE_NEXT_OPENED, 5}, {5, MX_FILE_NEXT_OPENED, 12}, {12, MX_FILE_NEXT_OPENED, 0},
      {0, MX_FILE_OPEN_LIST_ENTRY, 5}, {1, MX_FILE_OPEN_LIST_ENTRY, 12}, {2, MX_FILE_OPEN_LIST_ENTRY, 0},
      {5, MX_FILE_OPENED, 1}, {6, MX_FILE_OPENED, 0}, {0, MX_OPEN_FILE_COUNT, 2},
      {5, MX_FILE_TOUCHED, '0'},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(Get_Attribute(c.file, 0, 0, c.id), c.answer) << c.file << " " << c.id;
  Set_Attribute(5, 0, 0, MX_FILE_TOUCHED, '1');
  EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_TOUCHED), '1');
  // One character for each file and no room for a NUL, so this is an array of marks and not a C
  // string.
  char touched[API_MAX_FILES];
  Get_Attribute_String(0, 0, 0, MX_ALL_FILES_TOUCHED, touched, sizeof touched);
  // File n sits at index n - 1, so index 4 is the file 5 marked above.
  EXPECT_EQ(touched[4], '1');
  EXPECT_EQ(touched[0], '0');
  EXPECT_EQ(apiLastError(), 0);
}

// "Customers" has nine characters and needs ten bytes. With nine the call fails and gives an empty
// string, not a shortened name.
TEST_F(AttributesTest, FileListNames) {
  Set_Attribute_String(3, 0, 0, MX_FILE_ROOT_NAME, "cust");
  Set_Attribute_String(3, 0, 0, MX_FILE_LOGICAL_NAME, "CUST");
  Set_Attribute_String(3, 0, 0, MX_FILE_DISPLAY_NAME, "Customers");
  struct CASE_T { int32_t id; int32_t size; const char* text; uint16_t error; } cases[] = {
      {MX_FILE_ROOT_NAME, 10, "cust", 0}, {MX_FILE_LOGICAL_NAME, 10, "CUST", 0},
      {MX_FILE_DISPLAY_NAME, 10, "Customers", 0}, {MX_FILE_DISPLAY_NAME, 9, "", DBERR_TEXT_TOO_LONG},
  };
  for (const CASE_T& c : cases) {
    apiClearErrors();
    char buffer[16];
    Get_Attribute_String(3, 0, 0, c.id, buffer, c.size);
    EXPECT_STREQ(buffer, c.text) << c.id;
    EXPECT_EQ(apiLastError(), c.error) << c.id;
  }
  // The last case ends with an error on purpose, and the check at the end of the test expects
  // none.
  apiClearErrors();
  char buffer[16] = "junk";
  Get_Attribute_String(4, 0, 0, MX_FILE_ROOT_NAME, buffer, sizeof buffer);  // unused entry
  EXPECT_STREQ(buffer, "");
  // Entry 3 is the sole used one here, so the search from 0 finds it and the search from 3 finds
  // nothing. The search for an empty entry after 2 has to step over it to 4.
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_FILE_NEXT_USED), 3);
  EXPECT_EQ(Get_Attribute(3, 0, 0, MX_FILE_NEXT_USED), 0);
  EXPECT_EQ(Get_Attribute(2, 0, 0, MX_FILE_NEXT_EMPTY), 4);
  EXPECT_EQ(apiLastError(), 0);
  Set_Attribute_String(3, 0, 0, MX_FILE_ROOT_NAME, "");  // leave the list as found
}

// An empty part between two semicolons is dropped when the path is stored, while the closing
// backslashes stay.
TEST_F(AttributesTest, OpenPathAndFileListName) {
  Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, "C:\\data\\;;D:\\x\\");
  char buffer[64];
  Get_Attribute_String(0, 0, 0, MX_OPEN_PATH, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "C:\\data\\;D:\\x\\");
  // The stored path has 14 characters, so ten bytes are too few and the buffer comes back empty.
  Get_Attribute_String(0, 0, 0, MX_OPEN_PATH, buffer, 10);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(apiLastError(), DBERR_TEXT_TOO_LONG);
  apiClearErrors();
  Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, "");

  Get_Attribute_String(0, 0, 0, MX_FILELIST_NAME, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "filelist.cfg");
  // The name has exactly 12 characters, which leaves no byte for the NUL.
  Get_Attribute_String(0, 0, 0, MX_FILELIST_NAME, buffer, 12);
  EXPECT_EQ(apiLastError(), DBERR_TEXT_TOO_LONG);
}

// While the interface is disabled, file calls give 0 or an empty string without reaching the
// driver and without posting an error.
TEST_F(AttributesTest, DisabledInterface) {
  openFake(12);
  Set_Attribute(0, 0, 0, MX_API_DISABLED, 1);
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_API_DISABLED), 1);
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_OPEN_FILE_COUNT), 1);  // database ids still answer
  fake.calls = 0;
  EXPECT_EQ(Get_Attribute(12, 0, 0, MX_FILE_STATUS), 0);
  Set_Attribute(12, 0, 0, MX_FILE_STATUS, 0);
  char buffer[16] = "junk";
  Get_Attribute_String(12, 0, 0, MX_FILE_PHYSICAL_NAME, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  // Covers the Get, the Set and the string call above together.
  EXPECT_EQ(fake.calls, 0);
  Set_Attribute(0, 0, 0, MX_DATE_FORMAT, 1);  // refused while disabled
  EXPECT_EQ(apiLastError(), 0);
  // This switch must still be accepted while everything else is refused, or the interface could
  // not be enabled again.
  Set_Attribute(0, 0, 0, MX_API_DISABLED, 0);
  EXPECT_FALSE(apiIsDisabled());
  // Read after enabling, so the 0 shows that the earlier Set was dropped and not merely postponed.
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_DATE_FORMAT), 0);
}
}  // namespace
