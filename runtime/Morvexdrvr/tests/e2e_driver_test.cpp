// The built-in driver's own behaviour behind the interface: names, opens
// through intermediate files, handle-only closes, driver functions and the
// attributes it reads from the native header.
#include <fstream>

#include "e2e_fixture.h"
#include "intfile.h"

// Opens native tables through the public calls and checks what the layer and the built-in driver
// report about them or refuse. A case usually opens a table, reads or sets attributes by number,
// and compares both the value and the global errState, which stays pending until it is cleared.
// Open takes the file number by pointer; a null name leaves the choice of table to that number's
// file list entry. Expected lengths, offsets and key sizes follow from the tables the fixture
// builds, so a change to that layout changes the numbers here as well.
TEST_F(E2eTest, AnUpperCaseNameIsStoredNormalisedInLowerCase) {
  int32_t file = 8;
  Open("ORDERS", 0, &file);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  char name[API_NAME_SIZE] = "";
  Get_Attribute_String(8, 0, 0, MX_FILE_PHYSICAL_NAME, name, sizeof name);
  EXPECT_STREQ(name, "orders");
  char small[4] = "";
  Get_Attribute_String(8, 0, 0, MX_FILE_PHYSICAL_NAME, small, sizeof small);
  EXPECT_EQ(errState.number, DBERR_TEXT_TOO_LONG);
}

TEST_F(E2eTest, AnIntermediateFileNamesTheTableAndItsRelations) {
  // The unnamed stream is destroyed at the end of this statement, which puts the text on disk
  // before Open reads it. The second FIELD_NUMBER 2 leaves the index state again, so related field
  // 4 counts and the 9 does not.
  std::ofstream(root("ord.int")) << "DRIVER_NAME MORVEX\r\n"
                                 << "DATABASE_NAME orders\r\n"
                                 << "FIELD_NUMBER 2\r\nFIELD_RELATED_FILE 300\r\n"
                                 << "INDEX_NUMBER 1\r\nFIELD_RELATED_FIELD 9\r\n"  // index state: ignored
                                 << "FIELD_NUMBER 2\r\nFIELD_RELATED_FIELD 4\r\n"
                                 << "FIELD_NUMBER 3\r\nFIELD_RELATED_FILE 6\r\nFIELD_RELATED_FIELD 1\r\n";
  listEntry(9, "ord.int", "ord");
  int32_t file = 9;
  Open(nullptr, 0, &file);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  EXPECT_EQ(file, 9);
  EXPECT_STREQ(apiIntFileName(INT_STREAM_READ), "");  // the driver closed the stream
  EXPECT_EQ(Get_Attribute(9, F_CUSTOMER, 0, MX_FIELD_RELATED_FILE), 300);
  EXPECT_EQ(Get_Attribute(9, F_CUSTOMER, 0, MX_FIELD_RELATED_FIELD), 4);
  EXPECT_EQ(Get_Attribute(9, F_AMOUNT, 0, MX_FIELD_RELATED_FILE), 6);
  // File number 300 does not fit in one byte, and with it present the header is expected to carry
  // revision 40.
  EXPECT_EQ(natRecordFor(9)->cfile->header[HDR_REVISION], NAT_REVISION_40);
  EXPECT_EQ(Get_Attribute(9, 0, 0, MX_FILE_NUMBER_RELATED_FIELDS), 2);
  // Two relations of three numbers each: field, related file, related field. That takes 24 bytes,
  // so the 12-byte buffer below, with room for one relation, must be refused.
  uint32_t table[6] = {};
  Get_Attribute_String(9, 0, 0, MX_FILE_RELATED_FIELDS, reinterpret_cast<char*>(table), sizeof table);
  EXPECT_EQ(std::vector<uint32_t>(table, table + 6), (std::vector<uint32_t>{2, 300, 4, 3, 6, 1}));
  char tooSmall[12];
  Get_Attribute_String(9, 0, 0, MX_FILE_RELATED_FIELDS, tooSmall, sizeof tooSmall);
  EXPECT_EQ(errState.number, DBERR_TEXT_TOO_LONG);
  apiClearErrors();
  // Relating back to a small file number returns the header to revision 30.
  Set_Attribute(9, F_CUSTOMER, 0, MX_FIELD_RELATED_FILE, 5);
  EXPECT_EQ(natRecordFor(9)->cfile->header[HDR_REVISION], NAT_REVISION_30);
  // Related file 0 ends the relation: the related field drops from 4 to 0 as well, and just the
  // relation on F_AMOUNT is still counted.
  Set_Attribute(9, F_CUSTOMER, 0, MX_FIELD_RELATED_FILE, 0);
  EXPECT_EQ(Get_Attribute(9, F_CUSTOMER, 0, MX_FIELD_RELATED_FIELD), 0);
  EXPECT_EQ(Get_Attribute(9, 0, 0, MX_FILE_NUMBER_RELATED_FIELDS), 1);
}

TEST_F(E2eTest, AnIntermediateFileWithTooManyFieldsFailsAndFreesTheRecord) {
  std::ofstream out(root("wide.int"));
  out << "DRIVER_NAME MORVEX\r\n";
  for (int f = 1; f <= 256; ++f) out << "FIELD_NUMBER " << f << "\r\n";
  // The named stream has to be closed here, or part of the text could still sit in its buffer when
  // Open reads the file.
  out.close();
  listEntry(9, "wide.int", "wide");
  int32_t file = 9;
  Open(nullptr, 0, &file);
  EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
  EXPECT_EQ(apiGetFileRecord(9), nullptr);
  EXPECT_STREQ(apiIntFileName(INT_STREAM_READ), "");
}

TEST_F(E2eTest, AHandleOnlyCloseKeepsTheFileRegisteredAndUsable) {
  openOrders();
  addOrder(10, "ADAMS");
  apiCloseAllFiles(1);
  ASSERT_FALSE(errState.pending);
  ASSERT_NE(apiGetFileRecord(ORDERS), nullptr);
  // The stamp of 0 shows the handle is gone while the record stays; the Find below has to open the
  // data file again by itself.
  EXPECT_EQ(natRecordFor(ORDERS)->cfile->dataFile.stamp, 0);
  Clear(ORDERS);
  Find(ORDERS, 1, FIND_GE);
  ASSERT_FALSE(errState.pending) << errState.number;
  EXPECT_EQ(number(ORDERS, F_ORDNO), 10);
}

TEST_F(E2eTest, DriverFunctions) {
  openOrders();
  char t1[8] = "", t2[8] = "";
  // The fifth argument carries the number a set function works on. File 0 with the driver's name
  // reaches the same setting as an open file does.
  EXPECT_EQ(Call_Driver(ORDERS, "MORVEX", t1, t2, 0, nullptr, NAT_FN_GET_SORT_BUFFER), NAT_SORT_BUFFER_MIN);
  Call_Driver(0, "MORVEX", t1, t2, 8192, nullptr, NAT_FN_SET_SORT_BUFFER);
  EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
  EXPECT_EQ(pendingText(), "8192");
  apiClearErrors();
  EXPECT_EQ(Call_Driver(0, "MORVEX", t1, t2, 0, nullptr, NAT_FN_GET_SORT_BUFFER), NAT_SORT_BUFFER_MIN);
  Call_Driver(0, "MORVEX", t1, t2, 32768, nullptr, NAT_FN_SET_SORT_BUFFER);
  EXPECT_EQ(Call_Driver(0, "MORVEX", t1, t2, 0, nullptr, NAT_FN_GET_SORT_BUFFER), 32768);
  Call_Driver(0, "MORVEX", t1, t2, NAT_SORT_BUFFER_MIN, nullptr, NAT_FN_SET_SORT_BUFFER);
  // These set calls return the previous value, so the second call of a pair confirms the change
  // made by the first and puts the old setting back.
  EXPECT_EQ(Call_Driver(0, "MORVEX", t1, t2, NAT_READ_ALWAYS, nullptr, NAT_FN_SET_FIND_READ), NAT_READ_ON_NEED);
  EXPECT_EQ(Call_Driver(0, "MORVEX", t1, t2, NAT_READ_ON_NEED, nullptr, NAT_FN_SET_FIND_READ), NAT_READ_ALWAYS);
  EXPECT_EQ(Call_Driver(0, "MORVEX", t1, t2, 0, nullptr, NAT_FN_SET_TX_REQUIRED), 1);
  EXPECT_EQ(Call_Driver(0, "MORVEX", t1, t2, 1, nullptr, NAT_FN_SET_TX_REQUIRED), 0);
  EXPECT_FALSE(errState.pending);
  // With reporting on, the unknown function 99 raises an error; with it off, the same call returns
  // 0 and leaves no error.
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 1);
  Call_Driver(0, "MORVEX", t1, t2, 0, nullptr, 99);
  EXPECT_EQ(errState.number, DBERR_UNSUPPORTED_ATTRIBUTE);
  apiClearErrors();
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
  EXPECT_EQ(Call_Driver(0, "MORVEX", t1, t2, 0, nullptr, 99), 0);
  EXPECT_FALSE(errState.pending);
}

namespace {
struct AttrCase {
  // a is a field or index number and b a second field or a segment number, depending on id;
  // expected is not looked at when error is set.
  int32_t a, b, id, expected;
  uint16_t error;  // 0 for none
};
}  // namespace

TEST_F(E2eTest, AttributesReadFromTheNativeHeader) {
  // Fields lie end to end: ORDNO takes bytes 1 to 3, so CUSTOMER starts at 4, and the five lengths
  // add up to the record's 51. Index 2 joins the 10 bytes of CUSTOMER with a 3-byte record number,
  // which gives a key of 13. The error rows step past the limits: field 6 of 5, segment 3 of 2,
  // index 3 of 2.
  const AttrCase cases[] = {
      {0, 0, MX_FILE_MAX_RECORDS, 10000, 0},
      {0, 0, MX_FILE_RECORD_LENGTH, 51, 0},
      {0, 0, MX_FILE_MULTIUSER, 0, 0},
      {0, 0, MX_FILE_TRANSACTION, 1, 0},  // stored kind 0: client atomic
      {0, 0, MX_FILE_IS_SYSTEM_FILE, 0, 0},
      {0, 0, MX_FILE_COMMITTED, 1, 0},
      {0, 0, MX_FILE_RECORD_LENGTH_USED, 3 + 10 + 3 + 32 + 3, 0},  // numbers and dates count half their digits
      {0, 0, MX_FILE_NUMBER, ORDERS, 0},
      {0, 0, MX_FILE_IDENTITY_SYSTEM_FILE, 0, 0},
      {F_ORDNO, 0, MX_FIELD_TYPE, NAT_NUMERIC, 0},
      {F_ORDNO, 0, MX_FIELD_LENGTH, 6, 0},
      {F_AMOUNT, 0, MX_FIELD_PRECISION, 2, 0},
      {F_AMOUNT, 0, MX_FIELD_NATIVE_LENGTH, 3, 0},
      {F_NOTE, 0, MX_FIELD_NATIVE_LENGTH, 32, 0},
      {F_CUSTOMER, 0, MX_FIELD_OFFSET, 4, 0},
      {F_CUSTOMER, 0, MX_FIELD_INDEX, 2, 0},
      {F_AMOUNT, 0, MX_FIELD_INDEX, 0, 0},
      {0, 0, MX_FIELD_LENGTH, 8, 0},
      {0, 0, MX_FIELD_NATIVE_LENGTH, 4, 0},
      {0, 0, MX_FIELD_OFFSET, 0, 0},
      {F_CUSTOMER, F_CUSTOMER, MX_FIELD_OVERLAP, 1, 0},
      {F_CUSTOMER, F_AMOUNT, MX_FIELD_OVERLAP, 0, 0},
      {6, 0, MX_FIELD_TYPE, 0, DBERR_BAD_FIELD},
      {0, 0, MX_INDEX_NUMBER_SEGMENTS, 1, 0},
      {0, 0, MX_INDEX_KEY_LENGTH, 3, 0},
      {2, 0, MX_INDEX_NUMBER_SEGMENTS, 2, 0},
      {2, 0, MX_INDEX_KEY_LENGTH, 13, 0},
      {2, 0, MX_INDEX_LEVELS, 3, 0},  // 1020 / 13 / 2 = 39 keys a level: 10000 / 39 / 39 / 39
      {2, 2, MX_INDEX_SEGMENT_FIELD, 0, 0},
      {2, 1, MX_INDEX_SEGMENT_DIRECTION, 0, 0},
      {2, 3, MX_INDEX_SEGMENT_FIELD, 0, DBERR_BAD_ARGUMENT},
      {3, 0, MX_INDEX_TYPE, 0, DBERR_BAD_ARGUMENT},
      {16, 0, MX_INDEX_NUMBER_SEGMENTS, 0, DBERR_BAD_ARGUMENT},
  };
  openOrders();
  for (const AttrCase& c : cases) {
    SCOPED_TRACE("id " + std::to_string(c.id) + " of " + std::to_string(c.a) + "/" + std::to_string(c.b));
    int32_t value = Get_Attribute(ORDERS, c.a, c.b, c.id);
    if (c.error) {
      EXPECT_EQ(errState.number, c.error);
      apiClearErrors();
    } else {
      EXPECT_FALSE(errState.pending) << errState.number;
      EXPECT_EQ(value, c.expected);
    }
  }
  char text[32];
  Get_Attribute_String(ORDERS, 0, 0, MX_FILE_DRIVER, text, sizeof text);
  EXPECT_STREQ(text, "MORVEX");
  Get_Attribute_String(ORDERS, 0, 0, MX_FILE_REVISION, text, sizeof text);
  EXPECT_STREQ(text, "3.0");
  Get_Attribute_String(ORDERS, F_NOTE, 0, MX_FIELD_NAME, text, sizeof text);
  EXPECT_STREQ(text, "NOTE");
  // Field 0 is the record number, which has a name although the table defines names just for
  // fields 1 to 5.
  Get_Attribute_String(ORDERS, 0, 0, MX_FIELD_NAME, text, sizeof text);
  EXPECT_STREQ(text, "Recnum");
  EXPECT_GT(Get_Attribute(ORDERS, 1, 0, MX_INDEX_NUMBER_BUFFERS), 0);
  // Changes that need a structure have none to work on.
  Set_Attribute(ORDERS, 0, 0, MX_FILE_MAX_RECORDS, 5);
  EXPECT_EQ(errState.number, NAT_ERR_NO_STRUCTURE);
  apiClearErrors();
  Set_Attribute_String(ORDERS, 0, 0, MX_FILE_PHYSICAL_NAME, "other");
  EXPECT_EQ(errState.number, NAT_ERR_OPEN_FILE_NAME);
  apiClearErrors();
}

TEST_F(E2eTest, TheAliasBitAndTheFileModeStayTogether) {
  openOrders();
  Set_Attribute(ORDERS, 0, 0, MX_FILE_ALIAS, 2);
  // Alias 2 switches the no-locks bit on, and a mode of 0 set afterwards does not take it away;
  // alias 0 does. A value of 3 is refused.
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_MODE) & NAT_MODE_NO_LOCKS, NAT_MODE_NO_LOCKS);
  Set_Attribute(ORDERS, 0, 0, MX_FILE_MODE, 0);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_MODE), NAT_MODE_NO_LOCKS);
  Set_Attribute(ORDERS, 0, 0, MX_FILE_ALIAS, 0);
  EXPECT_EQ(Get_Attribute(ORDERS, 0, 0, MX_FILE_MODE), 0);
  Set_Attribute(ORDERS, 0, 0, MX_FILE_ALIAS, 3);
  EXPECT_EQ(errState.number, DBERR_BAD_VALUE);
}
