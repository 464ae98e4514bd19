// The database commands of groups 3, 6, 12 and 13 on real native tables;
// structure and file-deletion services answer through recording doubles.
#include "dbcmd_fixture.h"
#include "objects.h"

namespace {
// Find modes as the commands take them in operand 2. A test below also passes 4, greater than, as
// a plain number.
enum : int32_t { FIND_EQ_MODE = 2, FIND_GE_MODE = 3 };

// Starts with PEOPLE open and holding ids 1 to 3, so a test can choose a key that hits, misses or
// lies at the end.
class DbFind : public DbCommandTest {
 protected:
  void SetUp() override {
    DbCommandTest::SetUp();
    open(PEOPLE);
    addPerson(1, "ADA");
    addPerson(2, "BEA");
    addPerson(3, "CY");
  }
  // Puts a search key into the record buffer, where the find commands pick it up. Clearing first
  // drops the active record and its old values, so a save that follows makes a new record instead
  // of changing the last one found.
  void setId(int32_t id) {
    Clear(PEOPLE);
    NUMBER_T n;
    numFromInt(id, &n);
    Set_Field_BCD(PEOPLE, F_ID, &n);
  }
};

TEST_F(DbFind, FindsByFieldIndexAndRegisterAndReportsOnlyThroughIndicator126) {
  struct Case {
    int32_t code;
    OPERAND_T op1;
    int32_t mode, id, sysint90;
    const char* found;  // null: nothing found
  };
  // 192 carries a field in the high half of its operand and 198 an index. 204 carries only the
  // file and looks at system integer 90, where a negative value stands for a field: -F_ID means
  // the index of F_ID.
  const Case cases[] = {
      {192, field(PEOPLE, F_ID), FIND_EQ_MODE, 2, 0, "BEA"},
      {192, field(PEOPLE, F_ID), FIND_EQ_MODE, 9, 0, nullptr},
      {198, field(PEOPLE, 1), FIND_GE_MODE, 3, 0, "CY"},      // high half: index 1
      {198, field(PEOPLE, 1), 4, 3, 0, nullptr},              // greater than the last
      {204, pbConst(PEOPLE), FIND_EQ_MODE, 1, -F_ID, "ADA"},  // index from system integer 90
  };
  for (const Case& c : cases) {
    setId(c.id);
    sysintWord(SI_DB_ARGUMENT) = c.sysint90;
    // 2 is neither outcome, so both a hit, 0, and a miss, 1, have to be written by the command.
    vm.indicators[IND_FIND_FAILED] = 2;
    cmd(c.code, c.op1, pbConst(c.mode));
    // Holds for the misses too: a record that is not found is no error.
    expectNoError();
    EXPECT_EQ(vm.indicators[IND_FIND_FAILED], c.found ? 0 : 1) << c.code << " " << c.id;
    if (c.found) EXPECT_EQ(name(PEOPLE), c.found) << c.code;
  }
}

// Unlike a plain miss, a find on a file that is not open leaves an error pending as well as the
// indicator.
TEST_F(DbFind, FindOnAClosedFileLeavesItsErrorAndIndicator126) {
  cmd(192, field(PLACES, F_CITY), pbConst(FIND_EQ_MODE));
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(errState.number, DBCMD_ERR_NOT_OPEN);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
}

TEST_F(DbFind, SaveClearDeleteThroughTheFileOperand) {
  setId(4);
  Set_Field_Value(PEOPLE, F_NAME, "DOT", 0, 0, 0);
  cmd(194, field(PEOPLE, 0));
  cmd(193, field(PEOPLE, 0));
  EXPECT_EQ(Get_Attribute(PEOPLE, 0, 0, MX_FILE_STATUS), 0);
  // The buffer was cleared, so finding id 4 again proves that 194 really wrote the record.
  setId(4);
  cmd(192, field(PEOPLE, F_ID), pbConst(FIND_EQ_MODE));
  EXPECT_EQ(name(PEOPLE), "DOT");
  cmd(195, pbConst(PEOPLE));
  expectNoError();
  // Three records from SetUp plus the saved one, less the deleted one.
  EXPECT_EQ(Get_Attribute(PEOPLE, 0, 0, MX_FILE_RECORDS_USED), 3);
}

TEST_F(DbCommandTest, RelatingFieldWithoutOneStoresZeroAndSetsIndicator126) {
  open(PEOPLE);
  open(PLACES);
  // A value that is not the answer, so the 0 checked below must have been stored by the command.
  sysintWord(SI_DB_ARGUMENT) = 7;
  cmd(205, pbConst(PEOPLE), pbConst(PLACES));
  expectNoError();
  EXPECT_EQ(sysintWord(SI_DB_ARGUMENT), 0);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
}

TEST_F(DbCommandTest, TransactionCountAndRereadFlag) {
  open(PEOPLE);
  cmd(199, pbConst(0));
  cmd(199, pbConst(0));
  // 199 raises the count and 200 lowers it; 230 copies it into a system integer. Two begins give
  // 2, two ends bring it back to 0.
  cmd(230, si(200));
  EXPECT_EQ(sysintWord(200), 2);
  cmd(200);
  cmd(200);
  cmd(230, si(200));
  EXPECT_EQ(sysintWord(200), 0);
  // 0x100 has a low byte of 0, so the flag reads back as 0 although the operand is not zero.
  cmd(236, pbConst(0x100));  // the low byte only
  cmd(237, si(201));
  EXPECT_EQ(sysintWord(201), 0);
  cmd(236, pbConst(1));
  cmd(237, si(201));
  EXPECT_EQ(sysintWord(201), 1);
}

// ---- Deleting a database file ------------------------------------------------

TEST_F(DbCommandTest, DeleteFileByNumberOrNameReopensInModeOne) {
  struct Case {
    int literal;           // "PEOPLE", "5"
    bool openInModeOne;
  };
  // By number, by name, and by number with the file already open in mode 1.
  for (const Case& c : {Case{2, false}, Case{0, false}, Case{2, true}}) {
    dbDoubles.reset();
    apiCloseAllFiles(0);
    FILE_RECORD_T* before = nullptr;
    if (c.openInModeOne) {
      int32_t n = PEOPLE;
      Open(nullptr, 1, &n);
      // Kept to compare later: the same record pointer after the command means the open file was
      // used as it was.
      before = apiGetFileRecord(PEOPLE);
    }
    cmd(226, literal(c.literal), pbConst(0));
    expectNoError();
    ASSERT_EQ(dbDoubles.count("Delete_DB"), 1) << c.literal;
    // The file arrives as its number, also when the literal was a name.
    EXPECT_EQ(dbDoubles.calls.back().a, PEOPLE);
    // The double removes nothing, so the file is still open and its mode can be read.
    EXPECT_EQ(Get_Attribute(PEOPLE, 0, 0, MX_FILE_OPEN_MODE), 1) << "deleted from an exclusive open";
    if (c.openInModeOne) EXPECT_EQ(apiGetFileRecord(PEOPLE), before) << "no reopen";
  }
}

TEST_F(DbCommandTest, DeleteFileErrors) {
  // A text that is a number but no valid file number is reported with the text itself; an unknown
  // name fails at the open instead.
  setText(textVar(), "5000");
  cmd(226, textVar(), pbConst(0));
  EXPECT_EQ(errState.number, DBCMD_ERR_BAD_FILE);
  EXPECT_STREQ(errState.extra, "5000");
  apiClearErrors();
  setText(textVar(), "NOSUCH");
  cmd(226, textVar(), pbConst(0));
  EXPECT_EQ(errState.number, DBCMD_ERR_CANT_OPEN);
  apiClearErrors();
  cmd(226, textVar(), pbConst(1));  // quiet
  expectNoError();
  // None of the three commands got as far as deleting.
  EXPECT_EQ(dbDoubles.count("Delete_DB"), 0);
}

// ---- Copy_db -------------------------------------------------------------------

class DbCopy : public DbCommandTest {
 protected:
  // The source has five records and is closed again, so Copy_db does the opening itself. The table
  // "copy" has the same two fields and starts without records.
  void SetUp() override {
    DbCommandTest::SetUp();
    open(PEOPLE);
    for (int i = 1; i <= 5; ++i) addPerson(i, "P");
    Close(PEOPLE);
    createTable("copy", 15, {{1, 4, NAT_NUMERIC, 1, "ID"}, {5, 10, NAT_ASCII, 0, "NAME"}});
  }
  // Opens the table under number 9 and closes it again, so a later anyOpen is not affected by the
  // check.
  int32_t recordsOf(const std::string& root) {
    int32_t n = 9;
    Open(root.c_str(), 0, &n);
    EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    int32_t used = Get_Attribute(n, 0, 0, MX_FILE_RECORDS_USED);
    Close(n);
    return used;
  }
  bool anyOpen() { return Get_Attribute(0, 0, 0, MX_OPEN_FILE_COUNT) != 0; }
  // Structure_Start gives a new-file handle -3 whose driver records the
  // root name it is given.
  static void recordNewFiles() {
    static DRIVER_TABLE_T table{};
    // Static because the registered pointer is used long after this function has returned.
    static FILE_RECORD_T record{};
    std::strcpy(table.name, "RECORDING");
    table.AttributeSetString = [](int32_t, int32_t, int32_t, int32_t id, const char* text, int32_t) {
      // Other attributes set on the new file are ignored; only the physical name is kept.
      if (id == MX_FILE_PHYSICAL_NAME) newRoot = text;
    };
    record.table = &table;
    newRoot.clear();
    dbDoubles.structureStart = [](int32_t* handle, const char*) {
      *handle = -3;
      apiRegisterFile(-3, &record);
    };
  }
  // Static so that the driver's lambda can store into it without a capture.
  static std::string newRoot;
 public:
  // Public because a lambda in a test calls it through a DbCopy pointer, which protected access
  // would not allow.
  void createCopyTable(const char* name) {
    createTable(name, 15, {{1, 4, NAT_NUMERIC, 1, "ID"}, {5, 10, NAT_ASCII, 0, "NAME"}});
  }
};
std::string DbCopy::newRoot;

TEST_F(DbCopy, IntoAnExistingFileCopiesTheRecordsAndClosesBoth) {
  // Progress goes out on every second step: 1, 3 and 5 of 5.
  vm.runtimeAttr4097 = 2;
  Copy_db((dir + "/people").c_str(), (dir + "/copy").c_str(), 0, 0, objGetId(DOUBLE_OBJECT));  // progress to it
  expectNoError();
  EXPECT_FALSE(anyOpen());
  EXPECT_EQ(dbDoubles.count("Structure_Start"), 0);
  EXPECT_EQ(recordsOf(dir + "/copy"), 5);
  std::vector<std::string> steps;
  for (const DB_CALL_T& m : dbDoubles.messages)
    if (m.a == MSG_PROGRESS && m.b == PROGRESS_STEP) steps.push_back(m.text);
  EXPECT_EQ(steps, (std::vector<std::string>{"1,5", "3,5", "5,5"})) << "every second step and the last";
  // Copy_db must not leave its progress object behind for later operations.
  EXPECT_EQ(vmGetProgressObject(), nullptr);
}

TEST_F(DbCopy, IntoANewNameStartsARestructureWithTheDriverOfItsPrefix) {
  struct Case {
    std::string destination, driver, root;
  };
  // One letter before the colon is a drive and stays in the root; a longer prefix names the driver
  // and is cut off.
  const Case cases[] = {
      {"fresh", "MORVEX", "fresh"},
      {"C:fresh", "MORVEX", "C:fresh"},     // a drive letter stays part of the name
      {"ODBC:fresh", "ODBC", "fresh"},
  };
  for (const Case& c : cases) {
    dbDoubles.reset();
    // Has to follow reset(), which would otherwise drop the hook set here.
    recordNewFiles();
    // Takes handle -3 out of the file table again, as the end of a restructure would, but makes no
    // table.
    dbDoubles.structureEnd = [](int32_t handle) { apiUnregisterFile(handle); };
    Copy_db((dir + "/people").c_str(), c.destination.c_str(), 0, 0, 0);
    ASSERT_EQ(dbDoubles.count("Structure_Start"), 1) << c.destination;
    EXPECT_EQ(dbDoubles.calls[0].a, 0);
    EXPECT_EQ(dbDoubles.calls[0].text, c.driver);
    ASSERT_EQ(dbDoubles.count("Structure_Copy"), 1);
    // calls[1] is the Structure_Copy, and its target has to be the handle that Structure_Start
    // gave out.
    EXPECT_EQ(dbDoubles.calls[1].b, -3);
    EXPECT_EQ(newRoot, c.root);
    EXPECT_FALSE(anyOpen()) << c.destination;
    apiClearErrors();  // the double created no file to open
  }
}

TEST_F(DbCopy, NewFileIsCreatedWithTheSourcesStructureAndFilled) {
  // Lets the lambda reach the running test without a capture.
  static DbCopy* self;
  self = this;
  recordNewFiles();
  dbDoubles.structureEnd = [](int32_t handle) {
    apiUnregisterFile(handle);
    // The table appears only when the restructure ends, so Copy_db can open it and copy the
    // records after that point.
    self->createCopyTable("made");
  };
  Copy_db((dir + "/people").c_str(), (dir + "/made").c_str(), 0, 0, 0);
  expectNoError();
  EXPECT_EQ(newRoot, dir + "/made");
  EXPECT_EQ(recordsOf(dir + "/made"), 5);
}

TEST_F(DbCopy, NeedsTwoFreeNumbers) {
  static FILE_RECORD_T busy{};
  // Leaves number 1 as the only free one, while a copy needs one for the source and one for the
  // destination.
  for (int32_t n = 2; n <= API_MAX_FILES; ++n) apiRegisterFile(n, &busy);
  Copy_db((dir + "/people").c_str(), (dir + "/copy").c_str(), 0, 0, 0);
  // Done before the checks, so the dummy record is gone from the file table whatever they find.
  for (int32_t n = 2; n <= API_MAX_FILES; ++n) apiUnregisterFile(n);
  EXPECT_EQ(errState.number, DBCMD_ERR_CANT_COPY);
  EXPECT_STREQ(errState.extra, "Need at least two filelist slots for this operation., Source = VEXCORE.Copy_db");
}

TEST_F(DbCopy, CleanUpClosesWhatItOpenedAndKeepsTheFirstError) {
  // Fails before a handle is given out, so there is nothing to abort, and the error must survive
  // the closing of the source.
  dbDoubles.structureStart = [](int32_t*, const char*) { apiPostError(4110, "first"); };
  Copy_db((dir + "/people").c_str(), (dir + "/absent").c_str(), 0, 0, 0);
  EXPECT_EQ(errState.number, 4110);
  EXPECT_STREQ(errState.extra, "first");
  EXPECT_FALSE(anyOpen());
  EXPECT_EQ(dbDoubles.count("Structure_Abort"), 0) << "no restructure was started";
  apiClearErrors();
  dbDoubles.reset();
  recordNewFiles();
  // Here the restructure has started and fails at its end, so exactly one abort is expected and
  // 4111 has to remain the reported error.
  dbDoubles.structureEnd = [](int32_t handle) {
    apiUnregisterFile(handle);
    apiPostError(4111, "second");
  };
  Copy_db((dir + "/people").c_str(), (dir + "/absent").c_str(), 0, 0, 0);
  EXPECT_EQ(errState.number, 4111);
  EXPECT_EQ(dbDoubles.count("Structure_Abort"), 1);
  EXPECT_FALSE(anyOpen());
}

// ---- Groups 6, 12 and 13 ---------------------------------------------------------

TEST_F(DbCommandTest, OpenByNumberAndByNameSetIndicator126) {
  cmd(384, pbConst(PEOPLE), pbConst(1));
  expectNoError();
  EXPECT_EQ(Get_Attribute(PEOPLE, 0, 0, MX_FILE_OPENED), 1);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 0);
  // With operand 1 and the current file both 0, no number is given and the command has to find one
  // from the name.
  sysintWord(SI_CURRENT_FILE) = 0;
  cmd(386, pbConst(0), literal(1));   // "Places" by logical name, number chosen
  expectNoError();
  EXPECT_EQ(Get_Attribute(PLACES, 0, 0, MX_FILE_OPENED), 1);
  cmd(385, pbConst(PLACES));
  EXPECT_EQ(Get_Attribute(PLACES, 0, 0, MX_FILE_OPENED), 0);
  cmd(386, pbConst(7), literal(4));   // no such file
  EXPECT_TRUE(errState.pending);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
}

// 768 reads the entry of the current file; 769 first moves the current file on to the next used
// entry. From PEOPLE, 5, it goes to PLACES, 6, and then to 0 when no entry is left.
TEST_F(DbCommandTest, FileListNamesOfTheCurrentAndTheNextFile) {
  setText(textVar(), "keep");
  sysintWord(SI_CURRENT_FILE) = 0;
  cmd(768, textVar(), secondVar());
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
  EXPECT_EQ(textOf(textVar()), "keep") << "nothing stored for file 0";
  sysintWord(SI_CURRENT_FILE) = PEOPLE;
  cmd(768, textVar(), secondVar());
  EXPECT_EQ(textOf(textVar()), "People");
  EXPECT_EQ(textOf(secondVar()), "PEOPLE");
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 0);
  cmd(769, textVar(), secondVar());
  EXPECT_EQ(sysintWord(SI_CURRENT_FILE), PLACES);
  EXPECT_EQ(textOf(textVar()), "Places");
  cmd(769, textVar(), secondVar());
  EXPECT_EQ(sysintWord(SI_CURRENT_FILE), 0) << "past the last used entry";
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
  expectNoError();
}

TEST_F(DbCommandTest, IndexSegmentsAndFieldInformation) {
  open(PEOPLE);
  sysintWord(SI_CURRENT_FILE) = PEOPLE;
  cmd(836, pbConst(1), textVar());
  expectNoError();
  EXPECT_EQ(sysintWord(SI_ARGUMENT), 1);
  // Segments come back as one character per field, whose code is the field number, and system
  // integer SI_ARGUMENT holds their count.
  EXPECT_EQ(textOf(textVar()), std::string(1, char(F_ID)));
  cmd(836, pbConst(2), textVar());   // an index without segments
  expectNoError();
  EXPECT_EQ(sysintWord(SI_ARGUMENT), 0);
  EXPECT_EQ(textOf(textVar()), "");
  sysintWord(SI_CURRENT_FIELD) = F_ID;
  cmd(837, si(200), si(201));
  expectNoError();
  EXPECT_EQ(sysintWord(200), 1) << "numeric";
  EXPECT_EQ(sysintWord(SI_ARGUMENT), Get_Attribute(PEOPLE, F_ID, 0, MX_FIELD_LENGTH) / 2);
  EXPECT_GT(sysintWord(201), 0) << "indexed";
  EXPECT_EQ(sysintWord(SI_CURRENT_FILE), 0) << "related file";
  // 837 has just overwritten the current file with the related file, 0, so it must be set again
  // before the next command.
  sysintWord(SI_CURRENT_FILE) = PEOPLE;
  cmd(833, textVar(), secondVar());
  EXPECT_EQ(sysintWord(SI_RESULT), 2);
  EXPECT_EQ(textOf(textVar()), "0");
  EXPECT_EQ(textOf(secondVar()), "100");
}

TEST_F(DbCommandTest, SetRelateChecksTheFieldAndNamesTheFile) {
  open(PEOPLE);
  // PLACES is closed here too, yet the error is about field 3, which PEOPLE does not have.
  cmd(840, field(PEOPLE, 3), field(PLACES, 1));
  EXPECT_EQ(errState.number, DBCMD_ERR_BAD_FIELD);
  apiClearErrors();
  // Now the source file is the closed one, and the text names its number, 6.
  cmd(840, field(PLACES, 1), field(PEOPLE, 1));
  EXPECT_EQ(errState.number, DBCMD_ERR_NOT_OPEN);
  EXPECT_STREQ(errState.extra, "Tablenumber = 6, Source = VEXCORE.Set_Relate");
}

TEST_F(DbCommandTest, ChangedStatusAndZeroFile) {
  open(PEOPLE);
  addPerson(1, "ADA");
  cmd(772, field(PEOPLE, F_ID), si(200));
  EXPECT_NE(sysintWord(200), 0);
  Set_Field_Value(PEOPLE, F_NAME, "ADB", 0, 0, 0);
  cmd(771, pbConst(PEOPLE));
  // The indicator is 1 while the buffer holds an unsaved change and 0 once it is cleared.
  EXPECT_EQ(vm.indicators[IND_COUNTER], 1);
  Clear(PEOPLE);
  cmd(771, field(PEOPLE, 0));
  EXPECT_EQ(vm.indicators[IND_COUNTER], 0);
  // Zero-file of file 0 empties the current file, through its driver.
  static DRIVER_TABLE_T table{};
  static FILE_RECORD_T record{};
  static int32_t emptied;
  std::strcpy(table.name, "RECORDING");
  // A driver that only notes the file number, so no real table is emptied and the number it
  // receives can be checked.
  table.FileDeleteAllRecords = drvSlot<DRV_FILE_T>([](int32_t file) { emptied = file; });
  record.table = &table;
  apiRegisterFile(9, &record);
  // Starts at 0, the operand itself, so 9 can only come from the current file.
  emptied = 0;
  sysintWord(SI_CURRENT_FILE) = 9;
  cmd(776, pbConst(0));
  apiUnregisterFile(9);
  expectNoError();
  EXPECT_EQ(emptied, 9);
}

TEST_F(DbCommandTest, FileServerMarksAreNotAvailable) {
  sysintWord(200) = 5;
  cmd(783, si(200));
  EXPECT_EQ(sysintWord(200), 0);
  setText(textVar(), dir + "/people.dat");
  cmd(781, textVar(), si(200));
  EXPECT_EQ(sysintWord(200), 0);
  // Cleared first, so the 1 below shows that the command reported the failure, which it does
  // without an error.
  vm.indicators[IND_FIND_FAILED] = 0;
  cmd(782, textVar(), pbConst(1));
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
  expectNoError();
}
}  // namespace

namespace {
// ---- Constraint commands ---------------------------------------------------------

class DbConstraints : public DbCommandTest {
 protected:
  // The current block and its file set are globals, so each test has to start with no block and an
  // empty set.
  void SetUp() override {
    DbCommandTest::SetUp();
    dbDoublesResetBlocks();
    vmConstraintBlock = nullptr;
    std::memset(vmConstraintFiles, 0, FILE_SET_SIZE);
  }
  void TearDown() override {
    vmConstraintBlock = nullptr;
    DbCommandTest::TearDown();
  }
  // Operand 2 of 224 chooses the set to look in: 1 is the constraint set, 0 the touched files.
  // Indicator 126 at 0 means the file is in it.
  bool inConstraintSet(int32_t file) {
    cmd(224, pbConst(file), pbConst(1));
    return vm.indicators[IND_FIND_FAILED] == 0;
  }
};

TEST_F(DbConstraints, ValuesGoToTheDefaultBlockWithTheOperatorOfSysint90) {
  // The operator for 209 is taken from here, not from an operand.
  sysintWord(SI_DB_ARGUMENT) = 3;
  setText(textVar(), "SMITH \t ");
  cmd(209, field(PEOPLE, F_NAME), textVar());
  expectNoError();
  ASSERT_EQ(dbDoubles.count("consGetBlock"), 1);
  EXPECT_EQ(dbDoubles.calls[0].a, 1) << "the default block";
  const DB_CALL_T& c = dbDoubles.calls[1];
  EXPECT_EQ(c.op, "consSetValue");
  // File, field and operator are packed into one decimal number: file 5, field 2 and operator 3
  // would give 50203.
  EXPECT_EQ(c.b, PEOPLE * 10000 + F_NAME * 100 + 3);
  EXPECT_EQ(c.text, "SMITH") << "trailing blanks and tabs removed";
  // Only the operator changes, from 3 to 4, so 234 can add another value for the same field
  // without naming it.
  cmd(232, pbConst(4));                     // the scratch keeps file and field
  setText(textVar(), "JONES");
  cmd(234, textVar());
  EXPECT_EQ(dbDoubles.calls.back().b, PEOPLE * 10000 + F_NAME * 100 + 4);
  EXPECT_EQ(dbDoubles.count("consGetBlock"), 1) << "created once";
}

TEST_F(DbConstraints, SelectingABlockSwapsItsFileSet) {
  cmd(208, pbConst(1));
  // Changes the live set directly; choosing block 2 has to put it away and choosing block 1 has to
  // bring it back.
  bitsSet(vmConstraintFiles, PEOPLE);
  cmd(208, pbConst(2));
  EXPECT_FALSE(inConstraintSet(PEOPLE));
  bitsSet(vmConstraintFiles, PLACES);
  cmd(208, pbConst(1));
  EXPECT_TRUE(inConstraintSet(PEOPLE));
  EXPECT_FALSE(inConstraintSet(PLACES));
  cmd(224, pbConst(PEOPLE), pbConst(0));   // the touched set is another set
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1);
  // Block 1 is the current one, so freeing it must also clear the pointer to it.
  cmd(218, pbConst(1));
  EXPECT_EQ(vmConstraintBlock, nullptr) << "freeing the current block";
  expectNoError();
}
}  // namespace

namespace {
TEST_F(DbCommandTest, MaximumRecordsNeedAPositiveCountAndARestructure) {
  open(PEOPLE);
  // A count of 0 is refused before a restructure is started.
  setText(textVar(), "0");
  cmd(835, pbConst(PEOPLE), textVar());
  EXPECT_EQ(errState.number, DBCMD_ERR_BAD_MAX_RECORDS);
  EXPECT_EQ(dbDoubles.count("Structure_Start"), 0);
  apiClearErrors();
  setText(textVar(), "500");
  // Answers like a restructure of an existing file: handle 5 becomes API_RESTRUCTURE_BASE - 5.
  dbDoubles.structureStart = [](int32_t* handle, const char*) { *handle = API_RESTRUCTURE_BASE - *handle; };
  cmd(835, pbConst(PEOPLE), textVar());
  ASSERT_EQ(dbDoubles.count("Structure_Start"), 1);
  EXPECT_EQ(dbDoubles.calls[0].a, PEOPLE);
  EXPECT_EQ(dbDoubles.calls[0].text, "(none)");
  // Only the start of the restructure matters here; an error from the later steps is dropped.
  apiClearErrors();
}
}  // namespace
