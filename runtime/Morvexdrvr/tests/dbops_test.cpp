// Record and field operations over the scripted driver.
#include <cstring>

#include "dbopsfake.h"
#include "mxini.h"
#include "mxrun.h"

namespace {
using Strings = std::vector<std::string>;

std::string pending() { return errState.pending ? errState.extra : ""; }

void writeEntry(int32_t file, const char* root, const char* logical) {
  FILELIST_ENTRY_T e{};
  std::strcpy(e.rootName, root);
  std::strcpy(e.logicalName, logical);
  ASSERT_EQ(flWriteEntry(file, &e), 0);
}

class OpenTest : public OpsTest {
 protected:
  void TearDown() override {
    for (int32_t n = 1; n <= 12; ++n) writeEntry(n, "", "");
    OpsTest::TearDown();
  }
};

TEST_F(OpenTest, AFileListEntryOpensItsRootNameUnderItsNumber) {
  writeEntry(5, "orders.ops", "ORDERS");
  int32_t file = 5;
  Open(nullptr, 0, &file);
  ASSERT_FALSE(errState.pending) << errState.number << " " << pending();
  EXPECT_EQ(file, 5);
  EXPECT_EQ(taken(), (Strings{"open orders.ops 0 5", "clear 5", "status 5 0", "status 5 0"}));
  EXPECT_EQ(opsTable.openCount, 1);
  EXPECT_EQ(apiGetFieldCount(5), 4);
  Close(5);
  EXPECT_EQ(opsTable.openCount, 0);
  EXPECT_EQ(apiGetFieldCount(5), 0);
}

TEST_F(OpenTest, ALogicalNameFindsItsNumberAndAnOpenOneDoesNothing) {
  writeEntry(7, "orders", "ORDERS");
  int32_t file = 0;
  Open("orders", 1, &file);
  ASSERT_FALSE(errState.pending) << pending();
  EXPECT_EQ(file, 7);
  EXPECT_EQ(taken().front(), "open orders 1 7");
  file = 0;
  Open("Orders", 0, &file);
  EXPECT_FALSE(errState.pending);
  EXPECT_EQ(file, 7);
  EXPECT_TRUE(taken().empty());
}

// A second driver, chosen by its suffix "OTH".
DRIVER_TABLE_T otherTable;
FILE_RECORD_T otherRecord;
std::string otherOpened;

void otherOpen(char* name, int32_t, int32_t* file) {
  otherOpened = name;
  otherRecord = FILE_RECORD_T{&otherTable};
  apiRegisterFile(*file, &otherRecord);
}

void otherClose(int32_t file, int32_t) { apiUnregisterFile(file); }

TEST_F(OpenTest, TheDriverComesFromAPrefixOrTheSuffixOrTheListsFirstEntry) {
  otherTable = DRIVER_TABLE_T{};
  std::strcpy(otherTable.name, "OTHER");
  std::strcpy(otherTable.suffix, "OTH");
  otherTable.FileOpen = drvSlot(otherOpen);
  otherTable.FileClose = drvSlot(otherClose);
  drvAppend(&otherTable, nullptr);
  struct Case {
    const char* name;
    const char* given;  // the name the driver got
    DRIVER_TABLE_T* driver;
  } cases[] = {
      {"opsfake:orders", "orders", &opsTable},
      {"OTHER:orders.ops", "orders.ops", &otherTable},  // the prefix wins over the suffix
      {"C:data\\orders.oth", "C:data\\orders.oth", &otherTable},  // "C" names no driver
      {"dir/orders", "dir/orders", &opsTable},
      {"dir.oth/orders", "dir.oth/orders", &opsTable},  // a dot in the directory is no suffix
  };
  for (const Case& c : cases) {
    int32_t file = 3;
    otherOpened.clear();
    taken();
    Open(c.name, 0, &file);
    ASSERT_FALSE(errState.pending) << c.name << " " << pending();
    ASSERT_TRUE(apiGetFileRecord(3));
    EXPECT_EQ(apiGetFileRecord(3)->table, c.driver) << c.name;
    if (c.driver == &opsTable) EXPECT_EQ(taken().front(), std::string("open ") + c.given + " 0 3");
    else EXPECT_EQ(otherOpened, c.given);
    EXPECT_EQ(c.driver->openCount, 1);
    Close(3);
    EXPECT_EQ(c.driver->openCount, 0);
  }
}

TEST_F(OpenTest, BadArgumentsAndFailuresGiveTheCallerItsNumberBack) {
  openFile(4);
  struct Case {
    const char* name;
    int32_t mode, file;
    uint16_t error;
  } cases[] = {
      {nullptr, 0, 0, DBERR_BAD_ARGUMENT},
      {"x", 2, 6, DBERR_BAD_ARGUMENT},
      {"x", 0, 4, DBERR_BAD_ARGUMENT},     // already open
      {"x", 0, 4096, DBERR_BAD_ARGUMENT},
      {"nosuch", 0, 0, OPS_ERR_CANT_OPEN},  // no such logical name
  };
  for (const Case& c : cases) {
    int32_t file = c.file;
    Open(c.name, c.mode, &file);
    EXPECT_EQ(errState.number, c.error) << c.file;
    EXPECT_EQ(file, c.file);
    apiClearErrors();
  }
  int32_t file = 0;
  Open("nosuch", 0, &file);
  EXPECT_EQ(pending(), "Table = nosuch (0), Source = API.Open");
  apiClearErrors();
  ops.failOn["open y 0 6"] = 75;
  file = 6;
  Open("y", 0, &file);
  EXPECT_EQ(errState.number, 75);
  EXPECT_EQ(file, 6);
  EXPECT_EQ(opsTable.openCount, 0);
}

TEST_F(OpenTest, NoOpenCloseOrZeroFileInsideATransaction) {
  openFile(4);
  Begin_Transaction();
  int32_t file = 6;
  Open("y", 0, &file);
  EXPECT_EQ(errState.number, OPS_ERR_IN_TRANSACTION);
  apiClearErrors();
  Close(4);
  EXPECT_EQ(errState.number, OPS_ERR_IN_TRANSACTION);
  apiClearErrors();
  ZeroFile(4);
  EXPECT_EQ(errState.number, OPS_ERR_IN_TRANSACTION);
  apiClearErrors();
  apiCloseAllFiles(0);
  EXPECT_EQ(errState.number, OPS_ERR_IN_TRANSACTION);
  apiClearErrors();
  End_Transaction();
  ZeroFile(4);
  EXPECT_EQ(taken().back(), "zero 4");
}

TEST_F(OpenTest, AnIdentityFileIsOpenedWithTheFileAndMayNotBeTheFileItself) {
  writeEntry(9, "counter", "");
  ops.identityOf["orders"] = 9;
  int32_t file = 5;
  Open("orders", 0, &file);
  ASSERT_FALSE(errState.pending) << pending();
  EXPECT_TRUE(apiGetFileRecord(9));
  EXPECT_EQ(apiGetFileRecord(5)->identityFile, 9);
  EXPECT_EQ(opsTable.openCount, 2);

  ops.identityOf["self"] = 6;
  file = 6;
  Open("self", 0, &file);
  EXPECT_EQ(errState.number, OPS_ERR_IDENTITY_OPEN);
  EXPECT_EQ(pending(), "SELF (ERR=0)");
  EXPECT_FALSE(apiGetFileRecord(6));
  EXPECT_EQ(opsTable.openCount, 2);
}

TEST_F(OpenTest, ASystemFileLoadsItsRecordThroughTheFirstIndexWithSegments) {
  ops.isSystem = 1;
  ops.failOn["find 8 0 4"] = OPS_ERR_NO_RECORD;  // no record yet: not an error
  int32_t file = 8;
  Open("sys", 0, &file);
  EXPECT_FALSE(errState.pending) << pending();
  EXPECT_EQ(taken(), (Strings{"open sys 0 8", "clear 8", "status 8 0", "find 8 0 4", "status 8 0"}));
}

TEST_F(OpenTest, ASystemFileWithMoreThanOneRecordIsReported) {
  int32_t file = 8;
  ops.isSystem = 1;
  Open("sys", 0, &file);
  ASSERT_FALSE(errState.pending);
  Close(8);
  // An open file of the same kind that already holds two records.
  openFile(8).isSystem = 1;
  ops.files[8].recordsUsed = 2;
  writeEntry(8, "sys", "SYS");
  file = 0;
  Open("sys", 0, &file);
  EXPECT_EQ(errState.number, OPS_ERR_SYSTEM_FILE_RECORDS);
  EXPECT_EQ(pending(), "Table = sys (8), Source = API.Open");
}

TEST_F(OpsTest, CloseAndClearCheckTheirFileAndRunWhileAnErrorIsPending) {
  Close(0);
  EXPECT_EQ(errState.number, DBERR_BAD_FILE_ARGUMENT);
  apiClearErrors();
  Close(12);
  EXPECT_EQ(errState.number, DBERR_FILE_NOT_OPEN);
  EXPECT_EQ(pending(), "Tablenumber = 12, Source = API.Close");
  apiClearErrors();
  Clear(12);
  EXPECT_EQ(pending(), "Tablenumber = 12, Source = API.Clear");
  apiClearErrors();
  openFile(3).status = 1;
  openFile(4);
  apiPostError(25, nullptr);
  Clear(3);
  Close(4);
  EXPECT_EQ(taken(), (Strings{"clear 3", "status 3 0", "close 4 0"}));
  EXPECT_FALSE(apiGetFileRecord(4));
}

TEST_F(OpsTest, CloseAllGoesFromTheHighestNumberDown) {
  openFile(3);
  openFile(9);
  openFile(5);
  apiCloseAllFiles(2);
  EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
  apiClearErrors();
  apiCloseAllFiles(1);
  EXPECT_EQ(taken(), (Strings{"close 9 1", "close 5 1", "close 3 1"}));
  EXPECT_EQ(apiOpenFileCount(), 3);
  apiClearAllFiles();
  EXPECT_EQ(taken(), (Strings{"clear 3", "clear 5", "clear 9"}));
  apiCloseAllFiles(0);
  EXPECT_EQ(apiOpenFileCount(), 0);
}

TEST_F(OpsTest, FindChecksModeFileModeAndIndex) {
  OPS_FAKE_FILE_T& f = openFile(5);
  f.fieldIndex[2] = 1;
  struct Case {
    int32_t index, mode, fileMode;
    uint16_t error;
    const char* call;  // the driver's find, or null
  } cases[] = {
      {1, FIND_GE, 0, 0, "find 5 1 3"},
      {0, FIND_GT, 0, 0, "find 5 0 4"},
      {-2, FIND_EQ, 0, 0, "find 5 1 2"},  // the main index of field 2
      {1, 5, 0, DBERR_BAD_ARGUMENT, nullptr},
      {1, -1, 0, DBERR_BAD_ARGUMENT, nullptr},
      {1, FIND_EQ, FMODE_NO_FIND, OPS_ERR_FIND_DENIED, nullptr},
      {3, FIND_EQ, 0, OPS_ERR_BAD_INDEX, nullptr},
      {-5, FIND_EQ, 0, DBERR_BAD_FIELD, nullptr},
      {-3, FIND_EQ, 0, OPS_ERR_FIELD_NOT_INDEXED, nullptr},
  };
  for (const Case& c : cases) {
    f.mode = c.fileMode;
    f.status = 1;
    taken();
    Find(5, c.index, c.mode);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.index << " " << c.mode;
    Strings log = taken();
    if (c.call) {
      EXPECT_EQ(log, (Strings{c.call})) << c.index;
      EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_STATUS), 1);
    } else {
      EXPECT_EQ(log, (Strings{"status 5 0"})) << c.index;
    }
    apiClearErrors();
  }
  f.mode = FMODE_NO_FIND;
  Find(5, 1, FIND_EQ);
  EXPECT_EQ(pending(), "Table = file5 (5), Source = API.Find");
  apiClearErrors();
  ops.failOn["find 5 1 2"] = 25;
  f.mode = 0;
  Find(5, 1, FIND_EQ);
  EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_STATUS), 0);
}

TEST_F(OpsTest, RowIdsGoToTheDriver) {
  openFile(5);
  BUFFER_T id{};
  EXPECT_EQ(FindByRowID(5, &id), 7);
  EXPECT_EQ(GetRowID(5, &id), 7);
  EXPECT_EQ(GetRowID(6, &id), 0);
  EXPECT_EQ(pending(), "Tablenumber = 6, Source = API.GetRowID");
}

TEST_F(OpsTest, SaveRunsInATransactionOfItsOwnOrTheRunningOne) {
  OPS_FAKE_FILE_T& f = openFile(5);
  Save(5);  // unchanged: nothing at all
  EXPECT_TRUE(taken().empty());
  f.changed = 1;
  Save(5);
  EXPECT_EQ(taken(), (Strings{"lock 5", "start", "save 5", "commit", "unlock 5"}));
  f.changed = 1;
  Begin_Transaction();
  taken();
  Save(5);
  EXPECT_EQ(taken(), (Strings{"save 5"}));
  End_Transaction();
  f.changed = 1;
  ops.failOn["save 5"] = 28;
  taken();
  Save(5);
  EXPECT_EQ(taken(), (Strings{"lock 5", "start", "save 5", "status 5 0", "abort", "unlock 5"}));
  EXPECT_EQ(errState.number, 28);
}

TEST_F(OpsTest, SaveRefusalsByFileModeAndSystemFile) {
  OPS_FAKE_FILE_T& f = openFile(5);
  struct Case {
    int32_t status, mode, isSystem, used;
    uint16_t error;
  } cases[] = {
      {0, FMODE_NO_CREATE, 0, 0, OPS_ERR_CREATE_DENIED},
      {1, FMODE_NO_CREATE, 0, 0, 0},
      {1, FMODE_NO_EDIT, 0, 0, OPS_ERR_EDIT_DENIED},
      {0, FMODE_NO_EDIT, 0, 0, 0},
      {0, 0, 1, 1, OPS_ERR_SYSTEM_FILE_SAVE},
      {0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    f.status = c.status, f.mode = c.mode, f.isSystem = c.isSystem, f.recordsUsed = c.used;
    f.changed = 1;
    taken();
    Save(5);
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.status << " " << c.mode;
    EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_STATUS), c.error ? 0 : 1);
    if (c.error) {
      EXPECT_EQ(taken(), (Strings{"status 5 0"}));  // no transaction opened
    }
    apiClearErrors();
  }
}

TEST_F(OpsTest, ANewRecordTakesItsNumberFromTheIdentityCounter) {
  OPS_FAKE_FILE_T& counter = openFile(9);
  counter.values[2] = opsNumber(41);
  OPS_FAKE_FILE_T& f = openFile(5);
  f.record.identityFile = 9;
  f.record.identityField = 2;
  f.changed = 1;
  taken();
  Save(5);
  ASSERT_FALSE(errState.pending) << pending();
  EXPECT_EQ(taken(), (Strings{"lock 5", "lock 9", "start", "getbcd 9 2", "putbcd 9 2 42", "putbcd 5 0 41",
                              "save 5", "save 9", "commit", "unlock 5", "unlock 9"}));
  EXPECT_EQ(opsInt(f.values[0]), 41);
  EXPECT_EQ(opsInt(counter.values[2]), 42);
  // An existing record keeps its number.
  f.changed = 1;
  Save(5);
  EXPECT_EQ(taken(), (Strings{"lock 5", "lock 9", "start", "save 5", "commit", "unlock 5", "unlock 9"}));
}

TEST_F(OpsTest, MultiUserRereadsTheCounterUnlessItIsKept) {
  OPS_FAKE_FILE_T& counter = openFile(9);
  counter.counterKept = 0;
  OPS_FAKE_FILE_T& f = openFile(5);
  f.record.identityFile = 9;
  f.record.identityField = 2;
  f.changed = 1;
  uint32_t saved = optRuntimeFlags;
  optRuntimeFlags |= OPT_MULTIUSER_LOCKING;
  ops.failOn["find 9 0 4"] = OPS_ERR_NO_RECORD;
  taken();
  Save(5);
  optRuntimeFlags = saved;
  ASSERT_FALSE(errState.pending) << pending();
  Strings log = taken();
  EXPECT_EQ(Strings(log.begin() + 3, log.begin() + 7),
            (Strings{"clear 9", "status 9 0", "find 9 0 4", "status 9 0"}));
}

TEST_F(OpsTest, AFailedIdentityAssignmentIsReportedAndAborts) {
  OPS_FAKE_FILE_T& f = openFile(5);
  f.record.identityFile = 9;  // not open
  f.record.identityField = 2;
  f.changed = 1;
  Save(5);
  EXPECT_EQ(errState.number, OPS_ERR_IDENTITY_ASSIGN);
  EXPECT_EQ(pending(), "FILE5 (ERR=72)");
  EXPECT_EQ(txNestingCount(), 0);
  EXPECT_EQ(taken().back(), "unlock 5");
}

TEST_F(OpsTest, DeleteNeedsAnActiveRecordAndDeletesInATransaction) {
  OPS_FAKE_FILE_T& f = openFile(5);
  Delete(5);
  EXPECT_EQ(errState.number, OPS_ERR_NO_ACTIVE_RECORD);
  EXPECT_EQ(pending(), "Table = file5 (5), Source = API.Delete");
  EXPECT_TRUE(taken().empty());  // no transaction
  apiClearErrors();
  f.status = 1;
  f.mode = FMODE_NO_DELETE;
  Delete(5);
  EXPECT_EQ(errState.number, OPS_ERR_DELETE_DENIED);
  apiClearErrors();
  f.mode = 0;
  Delete(5);
  EXPECT_EQ(taken(), (Strings{"lock 5", "start", "delete 5", "status 5 0", "commit", "unlock 5"}));
  Delete(6);
  EXPECT_EQ(pending(), "Tablenumber = 6, Source = API.Delete");
}

TEST_F(OpsTest, FieldOperationsCheckFileAndField) {
  openFile(5);
  char buffer[16];
  NUMBER_T n = opsNumber(3);
  struct Case {
    int32_t file, field;
    uint16_t error;
    const char* text;
  } cases[] = {
      {5, 4, 0, ""},
      {5, 0, 0, ""},
      {5, 5, DBERR_BAD_FIELD, ""},
      {5, -1, DBERR_BAD_FIELD, ""},
      {6, 1, DBERR_FILE_NOT_OPEN, "Tablenumber = 6, Source = API."},
  };
  const char* names[] = {"Get_Field_Value", "Set_Field_Value", "Get_Field_Value", "Set_Field_Value",
                         "Fill_Field", "Get_Field_Value"};
  for (const Case& c : cases) {
    for (int op = 0; op < 6; ++op) {
      switch (op) {
        case 0: Get_Field_Value(c.file, c.field, buffer, 0, 0); break;
        case 1: Set_Field_Value(c.file, c.field, "x", 0, 0, 0); break;
        case 2: Get_Field_BCD(c.file, c.field, &n); break;
        case 3: Set_Field_BCD(c.file, c.field, &n); break;
        case 4: Fill_Field(c.file, c.field, 1); break;
        case 5: EXPECT_EQ(apiCheckFieldRef(c.file, c.field, 0, 0, 0, 0), 0); break;
      }
      EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << c.file << "." << c.field << " op " << op;
      if (c.text[0]) EXPECT_EQ(pending(), std::string(c.text) + names[op]);
      apiClearErrors();
    }
  }
  EXPECT_EQ(Get_Field_Value(5, 1, buffer, 0, 0), 5);
  taken();
  Fill_Field(5, 1, 2);
  EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
  EXPECT_TRUE(taken().empty());
  apiClearErrors();
  Fill_Field(5, 1, 0);
  EXPECT_EQ(taken(), (Strings{"fill 5 1 0"}));
  // Pending errors stop them all.
  apiPostError(25, nullptr);
  EXPECT_EQ(Get_Field_Value(5, 1, buffer, 0, 0), 0);
  Set_Field_BCD(5, 1, &n);
  EXPECT_TRUE(taken().empty());
}

TEST_F(OpsTest, AValueTooBigForItsFieldNamesTheField) {
  openFile(5);
  ops.failOn["put 5 2"] = OPS_ERR_NUMBER_TOO_BIG;
  Set_Field_Value(5, 2, "123456", 0, 0, 0);
  EXPECT_EQ(errState.number, OPS_ERR_NUMBER_TOO_BIG);
  EXPECT_EQ(pending(), "Field = file5. (5.2), Source = API.Set_Field_Value");
  apiClearErrors();
  ops.failOn["put 5 2"] = 83;  // other errors keep the driver's text
  Set_Field_Value(5, 2, "x", 0, 0, 0);
  EXPECT_EQ(pending(), "fake put 5 2");
}

TEST_F(OpsTest, FieldMapTakesRestructureAndNewFileHandles) {
  openFile(5);
  FILE_RECORD_T fresh{&opsTable};
  apiRegisterFile(-3, &fresh);
  EXPECT_EQ(Field_Map(5, "NAME"), 3);
  EXPECT_EQ(Field_Map(API_RESTRUCTURE_BASE - 5, "NAME"), 3);
  EXPECT_EQ(Field_Map(-3, "NAME"), 3);
  EXPECT_EQ(taken(), (Strings{"map 5 0 NAME", "map 5 1 NAME", "map -3 0 NAME"}));
  apiPostError(25, nullptr);  // no pending test
  EXPECT_EQ(Field_Map(5, "X"), 3);
  apiClearErrors();
  EXPECT_EQ(Field_Map(7, "X"), 0);
  EXPECT_EQ(errState.number, DBERR_FILE_NOT_OPEN);
  apiUnregisterFile(-3);
}
}  // namespace
