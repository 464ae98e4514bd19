// The database API commands of group 20 and the progress callback.
#include <cstdlib>

#include "dbcmd_fixture.h"
#include "mxheap.h"

namespace {
// Shorthands for the two commands that prepare a field access. They put file, field, length and
// offset into registers, and the later 1281, 1296 and 1297 commands work from those registers
// instead of naming a field themselves. The tests run such a sequence and then check the result
// through direct database calls, the value register and the recording doubles.
class DbApi : public DbCommandTest {
 protected:
  // The pair stays in force until the next 1282, so one call can serve several reads and writes.
  void registers(int32_t file, int32_t field) { cmd(1282, pbConst(file), pbConst(field)); }
  // Length comes first, then offset. Both stay set until the next 1326, so a test has to go back
  // to 0, 0 before it wants the natural length again.
  void lengthOffset(int32_t length, int32_t offset) { cmd(1326, pbConst(length), pbConst(offset)); }
};

TEST_F(DbApi, OpenStoresTheAssignedNumberAndLeavesAnOpenFileAlone) {
  sysintWord(200) = 0;
  cmd(1293, si(200), literal(0));    // "PEOPLE": the interface picks the number
  expectNoError();
  EXPECT_EQ(sysintWord(200), PEOPLE);
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 0);
  // A successful open leaves 0 here, so a 1 that survives shows that the second open did not touch
  // the indicator.
  vm.indicators[IND_FIND_FAILED] = 1;
  sysintWord(200) = PEOPLE;
  cmd(1293, si(200), literal(0));
  EXPECT_EQ(vm.indicators[IND_FIND_FAILED], 1) << "an open file: nothing at all";
  cmd(1303, pbConst(0), pbConst(0));  // open mode 0, no index buffers
  // Operand 1 of the next command is absent, so the file to open comes from this system integer.
  sysintWord(SI_CURRENT_FILE) = PLACES;
  cmd(1302, pbNone(), pbData(second, PB_STRING));
  expectNoError();
  EXPECT_EQ(Get_Attribute(PLACES, 0, 0, MX_FILE_OPENED), 1);
  cmd(1295, pbConst(PLACES));
  EXPECT_EQ(Get_Attribute(PLACES, 0, 0, MX_FILE_OPENED), 0);
}

TEST_F(DbApi, LengthIsClampedToTheStringBuffer) {
  lengthOffset(int32_t(valReg.maxLength) + 10, 3);
  setText(textVar(), "abc");
  open(PEOPLE);
  addPerson(1, "ABCDEFGH");
  registers(PEOPLE, F_NAME);
  // Replaces the length and offset set above. A length of 1 << 30 is far beyond the register's
  // buffer, so the read relies on the clamp.
  lengthOffset(1 << 30, 0);
  cmd(1296, textVar());
  expectNoError();
  // The field is 10 wide and the name has 8 letters, so only the first 8 characters are compared
  // and padding does not matter.
  EXPECT_EQ(textOf(textVar()).substr(0, 8), "ABCDEFGH") << "a clamped length still reads";
}

TEST_F(DbApi, FieldValuesAsNumberOrText) {
  open(PEOPLE);
  addPerson(1, "ADA");
  registers(PEOPLE, F_ID);
  NUMBER_T n;
  numFromInt(42, &n);
  // valStore writes out what the value register holds, so the number has to be placed there first.
  valReg.number = n;
  OPERAND_T num = pbData(number, PB_NUMBER);
  valStore(&num, TYPE_NUMBER);
  cmd(1297, num, pbConst(0));             // offset, length and flag 0: as NUMBER
  expectNoError();
  NUMBER_T back;
  Get_Field_BCD(PEOPLE, F_ID, &back);
  EXPECT_EQ(numToInt(&back), 42);
  registers(PEOPLE, F_NAME);
  setText(textVar(), "BEATRICE");
  lengthOffset(3, 0);
  cmd(1297, textVar(), pbConst(0));       // the first three bytes
  expectNoError();
  EXPECT_EQ(name(PEOPLE), "BEA");
  lengthOffset(0, 0);
  cmd(1297, textVar(), pbConst(0));       // length 0 takes the text's length
  EXPECT_EQ(name(PEOPLE), "BEATRICE");
  registers(PEOPLE, F_ID);
  setText(textVar(), "17");
  lengthOffset(4, 0);
  cmd(1297, textVar(), pbConst(0));       // a length given: written as text
  Get_Field_BCD(PEOPLE, F_ID, &back);
  EXPECT_EQ(numToInt(&back), 17);
  // Without this the length 4 from above would still apply to the read into the NUMBER variable.
  lengthOffset(0, 0);
  cmd(1296, num);
  valFetchAs(&num, TYPE_NUMBER);
  EXPECT_EQ(numToInt(&valReg.number), 17);
}

TEST_F(DbApi, AddressBlocksMoveOnlyWhenLargeEnough) {
  open(PEOPLE);
  addPerson(1, "ADA");
  registers(PEOPLE, F_NAME);
  char* block = static_cast<char*>(std::calloc(1, 16));
  // The block really has 16 bytes but is noted with 4, and the noted size is what the commands
  // compare with the length.
  heapNoteBlock(block, 4);
  OPERAND_T addr = pbData(address, PB_ADDRESS);
  valReg.address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block));
  valStore(&addr, TYPE_ADDRESS);
  lengthOffset(8, 0);
  cmd(1296, addr);                        // block of 4 < length 8
  expectNoError();
  EXPECT_EQ(block[0], 0);
  lengthOffset(0, 0);
  cmd(1296, addr);                        // length becomes the block's size
  expectNoError();
  EXPECT_EQ(std::string(block, 3), "ADA");
  // Fills exactly the 4 noted bytes, with no terminator; name() strips the trailing blank before
  // the comparison.
  std::memcpy(block, "BOB ", 4);
  cmd(1297, addr, pbConst(0));
  expectNoError();
  EXPECT_EQ(name(PEOPLE), "BOB");
  heapForgetBlock(block);
  cmd(1297, addr, pbConst(0));            // no longer a program block: nothing
  expectNoError();
  std::free(block);
}

TEST_F(DbApi, FieldValueOfAClosedFileNamesTheOperation) {
  registers(PEOPLE, F_NAME);
  cmd(1296, textVar());
  EXPECT_EQ(errState.number, DBCMD_ERR_NOT_OPEN);
  EXPECT_STREQ(errState.extra, "Tablenumber = 5, Source = VEXCORE.Get_Field_Value");
  // The first error must go before the second command, so that the text checked next can only come
  // from 1297.
  apiClearErrors();
  cmd(1297, textVar(), pbConst(0));
  EXPECT_STREQ(errState.extra, "Tablenumber = 5, Source = VEXCORE.Set_Field_Value");
}

TEST_F(DbApi, ErrorContextOfAnOpenFileNamesTableAndRecord) {
  open(PEOPLE);
  // The id is 3 but this is the first record in the table, so the context text has to say Record =
  // 1.
  addPerson(3, "CY");
  apiPostError(DBCMD_ERR_NOT_OPEN, "old");
  char text[API_CONTEXT_SIZE];
  vmErrorContextText(text, "Get_Field_Value", PEOPLE);
  char physical[API_NAME_SIZE];
  apiClearErrors();
  Get_Attribute_String(PEOPLE, 0, 0, MX_FILE_PHYSICAL_NAME, physical, sizeof physical);
  EXPECT_EQ(std::string(text), std::string("Table = ") + physical + " (5), Record = 1, Source = VEXCORE.Get_Field_Value");
}

TEST_F(DbApi, StructureStartOfANewFileDefaultsToTheBuiltInDriver) {
  struct Case {
    int32_t handle;
    const char* driver;
    const char* passed;
  };
  // Without a driver name, handles 0 and -2 get the built-in driver, while an existing file such
  // as PEOPLE passes none. A name that is given goes through unchanged.
  const Case cases[] = {{0, "", "MORVEX"}, {-2, "", "MORVEX"}, {0, "ODBC", "ODBC"}, {PEOPLE, "", "(none)"}};
  for (const Case& c : cases) {
    // Each case looks at calls[0] and a count of 1, so the calls of the case before must be
    // dropped.
    dbDoubles.reset();
    sysintWord(200) = c.handle;
    setText(textVar(), c.driver);
    cmd(1285, si(200), textVar());
    ASSERT_EQ(dbDoubles.count("Structure_Start"), 1);
    EXPECT_EQ(dbDoubles.calls[0].text, c.passed) << c.handle << " " << c.driver;
    // Handle 0 turns into -3; others are subtracted from the base, so PEOPLE, number 5, becomes
    // API_RESTRUCTURE_BASE - 5.
    EXPECT_EQ(sysintWord(200), c.handle == 0 ? -3 : API_RESTRUCTURE_BASE - c.handle) << "the handle written back";
  }
}

TEST_F(DbApi, AttributesByKindAndTheRuntimeAttribute) {
  open(PEOPLE);
  registers(PEOPLE, F_NAME);
  cmd(1281, pbConst(MX_FIELD_NAME), textVar());
  EXPECT_EQ(textOf(textVar()), "NAME");
  cmd(1281, pbConst(MX_FIELD_LENGTH), si(200));
  EXPECT_EQ(sysintWord(200), 10);
  cmd(1284, pbConst(RUNTIME_ATTRIBUTE), pbConst(7));
  cmd(1281, pbConst(RUNTIME_ATTRIBUTE), si(200));
  EXPECT_EQ(sysintWord(200), 7);
  EXPECT_EQ(vm.runtimeAttr4097, 7);
  expectNoError();
  struct Kind {
    int32_t id, kind;
  };
  // Neighbouring ids such as 3 and 4, or 1203 and 1204, differ in kind. Zero and a negative id
  // answer 2.
  for (const Kind& k : {Kind{3, 1}, Kind{4, 2}, Kind{142, 1}, Kind{141, 2}, Kind{1201, 2}, Kind{1203, 1},
                        Kind{1204, 2}, Kind{0, 2}, Kind{-5, 2}, Kind{207, 1}, Kind{403, 2}, Kind{501, 1}})
    EXPECT_EQ(vmAttributeKind(k.id), k.kind) << k.id;
}

TEST_F(DbApi, RelatedFieldPairsAreCutToTheStringBuffer) {
  open(PEOPLE);
  registers(PEOPLE, 0);
  cmd(1281, pbConst(MX_FILE_RELATED_FIELDS), textVar());
  expectNoError();
  // Each pair takes 12 characters, so the variable of 300 has room for 25 pairs.
  EXPECT_EQ(textOf(textVar()).size(), size_t(12 * Get_Attribute(PEOPLE, 0, 0, MX_FILE_NUMBER_RELATED_FIELDS)));
}

TEST_F(DbApi, ClearRecordAndFileOrCurrent) {
  open(PEOPLE);
  addPerson(1, "ADA");
  sysintWord(SI_CURRENT_FILE) = PEOPLE;
  // Operand 0 means the current file, which was set to PEOPLE just above.
  cmd(1329, pbConst(0));
  EXPECT_EQ(Get_Attribute(PEOPLE, 0, 0, MX_FILE_STATUS), 0);
  cmd(1294, pbConst(0));
  expectNoError();
}

// ---- Progress ---------------------------------------------------------------------

TEST_F(DbApi, ProgressSendsTheStartTheLastAndEveryFrequencyStep) {
  vm.runtimeAttr4097 = 100;
  vmSetProgressObject(DOUBLE_OBJECT);
  vmRestructureProgress("Copying", PROGRESS_START);
  // With a frequency of 100 the first step passes and then every hundredth after it: 1, 101 and
  // 201 out of 250.
  for (int i = 1; i <= 250; ++i) vmRestructureProgress((std::to_string(i) + ",1000").c_str(), PROGRESS_STEP);
  // 0x3e8 is 1000, so position and total match although their texts differ.
  vmRestructureProgress("0x3e8,1000", PROGRESS_STEP);   // equal (base 16): always sent
  vmRestructureProgress("7,7", PROGRESS_STEP);
  std::vector<std::string> sent;
  for (const DB_CALL_T& m : dbDoubles.messages) {
    EXPECT_EQ(m.a, MSG_PROGRESS);
    sent.push_back(m.text);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"Copying", "1,1000", "101,1000", "201,1000", "0x3e8,1000", "7,7"}));
  // The progress object outlives the test, so it is taken away again here.
  vmSetProgressObject(nullptr);
}

TEST_F(DbApi, ProgressMethodFindsTheDatabaseDisabledAndItsAnswerStops) {
  open(PEOPLE);
  vmSetProgressObject(DOUBLE_OBJECT);
  // Static, so that the lambda can write to it without a capture.
  static int seen;
  dbDoubles.send = [](OBJECT_T*, int32_t, int32_t, int32_t) -> int32_t {
    Find(PEOPLE, 0, FIND_EQ);
    seen = errState.number;
    // Removes the error provoked on purpose, so that it does not outlast the callback.
    apiClearErrors();
    // The low 16 bits of 0x10001 are 1, which is the answer expected below.
    return 0x10001;
  };
  EXPECT_EQ(vmRestructureProgress("x", 9), 1) << "the answer cut to 16 bits";
  EXPECT_EQ(seen, API_DISABLED_BY_PROGRESS);
  EXPECT_EQ(Get_Attribute(0, 0, 0, MX_API_DISABLED), 0);
  Find(PEOPLE, 0, FIND_GE);
  EXPECT_NE(errState.number, API_DISABLED_BY_PROGRESS) << "enabled again";
  apiClearErrors();
  vmSetProgressObject(nullptr);
}
}  // namespace

namespace {
TEST_F(DbApi, FullNameAndClippedRegister) {
  open(PEOPLE);
  char physical[API_NAME_SIZE];
  Get_Attribute_String(PEOPLE, 0, 0, MX_FILE_PHYSICAL_NAME, physical, sizeof physical);
  std::string full = std::string("MORVEX:") + physical;
  char out[API_NAME_SIZE + 16];
  // The size counts the terminator, so length plus 1 is the smallest buffer that fits.
  vmFileDriverName(PEOPLE, out, int32_t(full.size() + 1));
  expectNoError();
  EXPECT_EQ(std::string(out), full);
  vmFileDriverName(PEOPLE, out, int32_t(full.size()));   // one byte short
  EXPECT_EQ(errState.number, DBCMD_ERR_NAME_TOO_LONG);
  apiClearErrors();
  std::string longText(300, 'x');
  valSetText(longText.data(), uint32_t(longText.size()));
  vmClipStringRegister();
  // 300 characters are cut to 255, and the terminator moves with the cut, as strlen confirms.
  EXPECT_EQ(valReg.textLength, 255);
  EXPECT_EQ(std::strlen(valReg.text), 255u);
}

TEST_F(DbApi, DriverCallPutsTheTextsBackAndTheAnswerIntoSysint12) {
  setText(textVar(), "first");
  setText(secondVar(), "second");
  cmd(1321, pbConst(0), literal(0));     // driver name "PEOPLE": no such driver
  cmd(1323, textVar(), secondVar());
  EXPECT_TRUE(errState.pending) << "an unknown driver";
  apiClearErrors();
  // A marker value: if it is still there after the call, no answer was stored.
  sysintWord(SI_RESULT) = 77;
  // Overwrites the fifth literal, "x9", so that literal(4) now names the built-in driver.
  setText(pbData(texts[4], PB_STRING), "MORVEX");
  cmd(1321, pbConst(0), literal(4));
  cmd(1328, pbConst(8));                 // reread off: answered by the built-in driver
  cmd(1323, textVar(), secondVar());
  expectNoError();
  EXPECT_NE(sysintWord(SI_RESULT), 77);
  EXPECT_EQ(textOf(textVar()), "first");
  EXPECT_EQ(textOf(secondVar()), "second");
}
}  // namespace
