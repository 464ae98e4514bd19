// Conversion of a table open in the runtime into a Tarngate table (driver
// function 1): a native file made by the runtime's structure commands is
// converted by a program through Call_Driver, and the new table is found
// under the same file number.
#include <strings.h>

#include <filesystem>
#include <string>
#include <vector>

#include "btrddfdb.h"
#include "builtin.h"
#include "drvmgr.h"
#include "filelist.h"
#include "dbstruct.h"
#include "dbstubs.h"
#include "mxerror.h"
#include "platform/recmgr/recmgr.h"
#include "tests/support/testfiles.h"

namespace {
// SOURCE is also written out as the digit 5 in the text that program() builds, so the two must
// change together. The field numbers follow the order in which makeNative creates the fields.
enum { SOURCE = 5, F_CODE = 1, F_QTY = 2, IX_CODE = 1, IX_QTY = 2 };
enum : int32_t { NAT_ASCII_TYPE = 0, NAT_BCD_TYPE = 1 };

// The records of an engine file, walked by a client of its own.
int32_t recordsIn(const std::string& file) {
  // The client id marks these calls as another client than the runtime, so the file is opened anew
  // and not through a handle the runtime holds.
  uint8_t block[RM_POSITION_BLOCK] = {}, key[256] = {}, client[RM_CLIENT_ID] = {'C', 'V'};
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", file.c_str());
  uint32_t length = 0;
  // No owner name is handed over here: the data pointer is null and the length 0. A file that
  // demands one for reading is therefore refused and gives -1, which the owner cases below rely
  // on.
  if (BTRCALLID(RM_OP_OPEN, block, nullptr, &length, key, 255, 0, client) != 0) return -1;
  std::vector<uint8_t> data(65535);
  int32_t n = 0;
  // The count rises only after a step that succeeded. An empty file fails at the first step and
  // gives 0, which stays distinct from the -1 of a failed open.
  for (uint16_t op = RM_OP_STEP_FIRST;; op = RM_OP_STEP_NEXT, ++n) {
    // The length goes in as the room in the buffer and comes back as the length of the record, so
    // it is set again before each step. Otherwise a longer record after a short one would not fit.
    length = static_cast<uint32_t>(data.size());
    if (BTRCALLID(op, block, data.data(), &length, key, 255, 0, client) != 0) break;
  }
  BTRCALLID(RM_OP_CLOSE, block, nullptr, &length, nullptr, 0, 0, client);
  return n;
}

// Fixture of the conversion tests. makeNative leaves SRCTAB closed but entered in the file list
// under SOURCE; a test then opens it under that number, converts it through btrDriver or a
// program, and looks at the folder, the file list and the new table.
class ConvertTest : public DdfTest {
 protected:
  // The database layer started as a program starts it: the built-in
  // driver makes and fills the source file.
  void SetUp() override {
    DdfTest::SetUp();
    drvSetBuiltinTable(&natDriverTable);
    // A fatal failure in SetUp keeps the test body from running, so no test works on a runtime
    // that did not start.
    ASSERT_EQ(apiInitialize(nullptr, nullptr), 0);
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir_.c_str());
    // An empty file list beside the tables, the one the program reads too.
    writeFile("filelist.cfg", std::string(256 * sizeof(FILELIST_ENTRY_T), '\0'));
    // The file list now has 256 zeroed entries, so number 5 has its place in the file before
    // makeNative writes it.
    flSetName(path("filelist.cfg").c_str());
  }
  void TearDown() override {
    // The file list and pending errors are dealt with while the runtime is still up; the base
    // class comes last, mirroring SetUp.
    flClose();
    clearErrors();
    apiTerminate();
    DdfTest::TearDown();
  }
  // A native table SRCTAB of `count` records: CODE (text "C<n>") with a
  // unique index, QTY (n * 3) with an index; closed again.
  void makeNative(int32_t count) {
    // The ASSERT macros return from this helper only. After a failure here the calling test goes
    // on, with the failure recorded.
    int32_t h = 0;
    // Handle 0 starts a new structure, and the call puts the handle for the later calls into h.
    Structure_Start(&h, "MORVEX");
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    Set_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, path("SRCTAB").c_str());
    struct FIELD_T {
      const char* name;
      int32_t type, length;
    } fields[] = {{"CODE", NAT_ASCII_TYPE, 10}, {"QTY", NAT_BCD_TYPE, 6}};
    // The array order decides the numbers: CODE becomes field 1 and QTY field 2, as F_CODE and
    // F_QTY expect.
    for (const FIELD_T& f : fields) {
      int32_t n = Create_Field(h, 0);
      Set_Attribute_String(h, n, 0, MX_FIELD_NAME, f.name);
      Set_Attribute(h, n, 0, MX_FIELD_TYPE, f.type);
      Set_Attribute(h, n, 0, MX_FIELD_LENGTH, f.length);
    }
    // One index of a single segment per field, in the same order, so index 1 is on CODE and index
    // 2 on QTY.
    for (int32_t field : {F_CODE, F_QTY}) {
      int32_t x = Create_Index(h);
      Set_Attribute(h, x, 1, MX_INDEX_SEGMENT_FIELD, field);
    }
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    Structure_End(h, 0, dir_.c_str(), nullptr);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    int32_t file = SOURCE;
    Open(path("SRCTAB").c_str(), 0, &file);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    for (int32_t i = 1; i <= count; ++i) {
      // Without the Clear, the Save would change the record still in the buffer instead of adding
      // the next one.
      Clear(SOURCE);
      std::string code = "C" + std::to_string(i);
      Set_Field_Value(SOURCE, F_CODE, code.c_str(), 0, 0, 0);
      NUMBER_T n{};
      // QTY is three times the record's number, so a find by QTY 30 must land on record 10 with
      // CODE "C10". The programs below look for just that value.
      apiLongToNumber(i * 3, &n);
      Set_Field_BCD(SOURCE, F_QTY, &n);
      Save(SOURCE);
      ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    }
    Close(SOURCE);
    clearErrors();
    // The conversion is expected to change the root name of this entry and to leave the logical
    // and display names as they are; listedRoot shows the three together.
    FILELIST_ENTRY_T e{};
    std::snprintf(e.rootName, sizeof e.rootName, "SRCTAB");
    std::snprintf(e.logicalName, sizeof e.logicalName, "SRCTAB");
    std::snprintf(e.displayName, sizeof e.displayName, "Source table");
    ASSERT_EQ(flWriteEntry(SOURCE, &e), 0);
  }
  // A file of the folder by its name in any case.
  bool listed(const std::string& name) const {
    // The comparison ignores case because the new names mix the source's own spelling with the
    // given one, as in srctab.INT. The walk does not go down into subfolders, so a file in a
    // database folder below is not found here.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (strcasecmp(e.path().filename().string().c_str(), name.c_str()) == 0) return true;
    return false;
  }
  std::string listedRoot() {
    FILELIST_ENTRY_T e{};
    // The answer for a failed read has no bars in it, so it cannot be mistaken for an entry.
    if (flReadEntry(SOURCE, &e, false) != 0) return "unreadable";
    return std::string(e.rootName) + "|" + e.logicalName + "|" + e.displayName;
  }
  // Opens SRCTAB as file 5, converts it with the flags and shows the code of
  // the record found by QTY 30 through file 5 afterwards.
  std::string program(int32_t flags, const std::string& uri = "") {
    // The flags are written in decimal: 0x20 would appear as const:32. Data names such as src and
    // uri must be declared in the lines above their use, and the file number stands as a literal
    // 5.
    return ".string drv 20 \"TARNGATE\"\n"
           ".string src 250 \"" + path("SRCTAB") + "\"\n"
           ".string owner 20 \"\"\n"
           ".string uri 80 \"" + uri + "\"\n"
           ".string out 250 \"" + path("out.txt") + "\"\n"
           "        1293 const:5 data:src\n"
           "        1321 const:5 data:drv\n"
           "        1322 const:" + std::to_string(flags) + " none\n"
           "        1328 const:1 none\n"
           "        1323 data:owner data:uri\n"
           "        257 data:out none\n"
           "        193 field:5.0 none\n"
           "        MOVEINT const:30 field:5.2/NUMBER\n"
           "        192 field:5.2 const:2\n"
           "        261 field:5.1 none\n"
           "        259 none none\n"
           "        END\n";
  }
};
}  // namespace

TEST_F(ConvertTest, ProgramConvertsANativeFileAndFindsItThroughTheSameNumber) {
  makeNative(1000);
  // An answer of -1 fails the test with the listing in asm.txt. Errors raised while the program
  // runs are looked for separately, in what it wrote to stderr.
  ASSERT_NE(btrRunProgram(dir_, program(0)), -1) << tsReadFile(path("asm.txt"));
  std::string shown = tsReadFile(path("stderr"));
  EXPECT_EQ(shown.find("Error"), std::string::npos) << shown;
  // The find by QTY 30 leads to record 30 / 3 = 10. Only the first three characters are compared,
  // since CODE is ten characters wide.
  EXPECT_EQ(tsReadFile(path("out.txt")).substr(0, 3), "C10") << shown;
  // The count comes from the engine itself, past the runtime and the driver, so it shows what
  // really lies in the new data file.
  EXPECT_EQ(recordsIn(path("SRCTAB.BTR")), 1000);
  EXPECT_TRUE(listed("SRCTAB.INT"));
  // The table must also have its row in the dictionary, not just a data file and an .INT file.
  EXPECT_NE(fileRows().find("SRCTAB"), std::string::npos) << fileRows();
  EXPECT_EQ(listedRoot(), "srctab.INT|SRCTAB|Source table");  // the source's own spelling
}

namespace {
// Shared by the callbacks below, which append one line "kind:text" per call. A test clears it
// before a conversion, or it would find the lines of an earlier run.
std::string progressSeen;
int16_t note(const char* text, int16_t kind) {
  progressSeen += std::to_string(kind) + ":" + text + "\n";
  // 0 lets the conversion go on; the cancelling callbacks answer 1 to stop it.
  return 0;
}
// Cancels at the first count of converted records.
int16_t cancelAtCounts(const char* text, int16_t kind) {
  progressSeen += std::to_string(kind) + ":" + text + "\n";
  // Record counts are reported while records are copied, so the stop falls at a moment when the
  // new file already exists and has to be removed again.
  return kind == BTR_PROGRESS_COUNTS ? 1 : 0;
}
}  // namespace

TEST_F(ConvertTest, ConversionsThatStopLeaveNoFileOfTheirOwn) {
  struct CASE_T {
    const char* name;
    // A plain function pointer, so the lambdas in the table can capture nothing.
    int32_t (*prepare)();  // answers the file to convert
    BTR_CALLBACK_T progress;
    uint16_t error;
    const char* text;
  };
  // File 9 is not open in the first case although SRCTAB is open as file 5. The second case has an
  // empty text, which means that the text of its error is not compared.
  const CASE_T cases[] = {
      {"a source that is not open", [] { return 9; }, note, 100, "Source File Not Open!"},
      {"a cancel while copying", [] { return int32_t{SOURCE}; }, cancelAtCounts, 4121, ""},
  };
  makeNative(20);
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    progressSeen.clear();
    // Opened anew for each case, because the end of the loop closes whatever the case before left
    // open.
    int32_t file = SOURCE;
    Open(path("SRCTAB").c_str(), 0, &file);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    char owner[64] = "", uri[64] = "";
    // The error has to arrive twice: as the result of the call, and as the pending error that a
    // program would see.
    EXPECT_EQ(btrDriver(c.prepare(), "TARNGATE", owner, uri, 0, reinterpret_cast<void*>(c.progress), 1), c.error);
    EXPECT_EQ(pending(), c.error);
    if (*c.text) {
      EXPECT_EQ(pendingText(), c.text);
    }
    clearErrors();
    EXPECT_NE(progressSeen.find("0:Conversion has been aborted!\n"), std::string::npos) << progressSeen;
    EXPECT_FALSE(listed("SRCTAB.BTR"));
    // Whether the source is still open depends on where the conversion stopped, so this is asked
    // before closing.
    if (apiGetFileRecord(SOURCE)) Close(SOURCE);
    // Closes what a stopped conversion may have left under the other numbers, 1 to 250, so that
    // the next case starts with them free.
    for (int32_t n = 1; n < 251; ++n)
      if (n != SOURCE && apiGetFileRecord(n)) Close(n);
    clearErrors();
  }
}

TEST_F(ConvertTest, IdentityColumnCarriesTheSourcesRecordNumbers) {
  makeNative(5);
  int32_t file = SOURCE;
  Open(path("SRCTAB").c_str(), 0, &file);
  ASSERT_FALSE(errState.pending);
  char owner[16] = "", uri[16] = "";
  progressSeen.clear();
  // In this run the flag 0x40 asks for the column that takes over the source's record numbers; the
  // finds by RECID below depend on it.
  EXPECT_EQ(btrDriver(SOURCE, "TARNGATE", owner, uri, 0x40, reinterpret_cast<void*>(&note), 1), 0)
      << errState.extra << "\n" << progressSeen;
  EXPECT_NE(progressSeen.find("0:File srctab has been converted.\n"), std::string::npos) << progressSeen;
  // The test does not open the file again: the conversion itself must leave the new table open
  // under the source's number.
  ASSERT_NE(apiGetFileRecord(SOURCE), nullptr);
  char name[32] = "";
  // The driver's name tells the new table from the native one, which had the same number and the
  // same fields.
  Get_Attribute_String(SOURCE, 0, 0, MX_FILE_DRIVER, name, sizeof name);
  EXPECT_STREQ(name, "TARNGATE");
  // Record n of the source is RECID n of the new table.
  for (int32_t n : {1, 3, 5}) {
    Clear(SOURCE);
    NUMBER_T key{};
    apiLongToNumber(n, &key);
    // Field 0 is the RECID, and index 0 in the next call finds by it.
    Set_Field_BCD(SOURCE, 0, &key);
    Find(SOURCE, 0, 2);
    ASSERT_FALSE(errState.pending) << n << " " << errState.number << " " << errState.extra;
    char code[16] = "";
    Get_Field_Value(SOURCE, F_CODE, code, 0, 0);
    // The numbers tried have one digit, so two characters hold the whole code, such as "C3" for
    // record 3.
    EXPECT_EQ(std::string(code).substr(0, 2), "C" + std::to_string(n));
  }
  Close(SOURCE);
  clearErrors();
}

TEST_F(ConvertTest, WithEveryFileNumberTakenTheConversionStopsWith20496) {
  makeNative(3);
  // The same table is opened under the numbers 1 to 250, so none is left for the new table beside
  // the source.
  for (int32_t n = 1; n < 251; ++n) {
    int32_t file = n;
    Open(path("SRCTAB").c_str(), 0, &file);
    ASSERT_FALSE(errState.pending) << n << " " << errState.number << " " << errState.extra;
  }
  char owner[16] = "", uri[16] = "";
  progressSeen.clear();
  EXPECT_EQ(btrDriver(SOURCE, "TARNGATE", owner, uri, 0, reinterpret_cast<void*>(&note), 1), 20496);
  EXPECT_EQ(pending(), 20496);
  clearErrors();
  // Both lines are searched as one string, so the removal of the new file must come directly
  // before the abort message. It also shows that the file had been created before the number ran
  // out.
  EXPECT_NE(progressSeen.find("0:Deleting Btrieve file\n0:Conversion has been aborted!\n"), std::string::npos)
      << progressSeen;
  EXPECT_FALSE(listed("SRCTAB.BTR"));
  for (int32_t n = 1; n < 251; ++n) Close(n);
  clearErrors();
}

TEST_F(ConvertTest, InDatabaseModeTheProgramConvertsIntoTheDatabaseOfTheAddress) {
  writeConfig("DATABASE_MODE 1\r\nUSE_CACHE 0\r\n");
  const std::string shop = addDatabase("H/SHOP");
  // The database folder needs dictionaries of its own before the conversion can enter a table
  // there.
  ASSERT_EQ(ddfCreate(shop, BTR_DEFAULT_DDF_OWNER), 0);
  makeNative(200);
  ASSERT_NE(btrRunProgram(dir_, program(0, "btrv://H/SHOP?table=SRCTAB")), -1) << tsReadFile(path("asm.txt"));
  std::string shown = tsReadFile(path("stderr")) + tsReadFile(path("stdout"));
  EXPECT_EQ(shown.find("ERROR"), std::string::npos) << shown;
  EXPECT_EQ(tsReadFile(path("out.txt")).substr(0, 3), "C10") << shown;
  // The data file goes to the folder of the database, while the .INT file, checked below, stays
  // beside the source where the runtime looks for it.
  EXPECT_EQ(recordsIn(shop + "/SRCTAB.BTR"), 200) << shown;
  EXPECT_FALSE(listed("SRCTAB.BTR"));
  EXPECT_TRUE(listed("SRCTAB.INT"));
}

TEST_F(ConvertTest, InDatabaseModeAnAddressIsRequiredBeforeAnythingIsCreated) {
  writeConfig("DATABASE_MODE 1\r\nUSE_CACHE 0\r\n");
  const std::string shop = addDatabase("H/SHOP");
  ASSERT_EQ(ddfCreate(shop, BTR_DEFAULT_DDF_OWNER), 0);
  makeNative(3);
  struct CASE_T {
    const char* uri;
    const char* text;
  };
  // Three ways an address falls short: only blanks, no database between host and table, and
  // another form than btrv. The last one is reported with the address itself as the text.
  const CASE_T cases[] = {
      {"  ", "No URI Specified"},
      {"btrv://H/?table=SRCTAB", "No Database name specified in URI: btrv://H/?table=SRCTAB"},
      {"file:SRCTAB", "file:SRCTAB"},
  };
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.uri);
    int32_t file = SOURCE;
    Open(path("SRCTAB").c_str(), 0, &file);
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    char owner[16] = "", uri[64] = "";
    // btrDriver takes a writable buffer, so the literal of the case is copied into one.
    std::snprintf(uri, sizeof uri, "%s", k.uri);
    EXPECT_EQ(btrDriver(SOURCE, "TARNGATE", owner, uri, 0, reinterpret_cast<void*>(&note), 1), BTRERR_BAD_URI);
    EXPECT_EQ(pendingText(), k.text);
    clearErrors();
    // The refusal must come before the first file is made, so neither the database folder nor the
    // source's folder may show a trace of the conversion.
    EXPECT_FALSE(std::filesystem::exists(shop + "/SRCTAB.BTR"));
    EXPECT_FALSE(listed("SRCTAB.INT"));
    Close(SOURCE);
    clearErrors();
  }
}

namespace {
struct OWNER_CASE_T {
  const char* name;
  // In the cases below, bit 0x01 goes with a file that can be read without its owner name and bit
  // 0x20 with the deletion of the source. 0x23 has both of them, together with 0x02.
  int32_t flags;
  const char* owner;
  int32_t readableWithoutOwner;  // records an open without the owner name reads, -1: refused
  bool sourceKept;
};
class ConvertFlagsTest : public ConvertTest, public ::testing::WithParamInterface<OWNER_CASE_T> {};
}  // namespace

TEST_P(ConvertFlagsTest, OwnerModeAndSourceDeletionFollowTheFlags) {
  const OWNER_CASE_T& k = GetParam();
  makeNative(4);
  // The marker text lets the end of the test tell a rewritten file from one left alone.
  writeFile("srctab.FD", "stale\n");
  int32_t file = SOURCE;
  Open(path("SRCTAB").c_str(), 0, &file);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  char owner[16] = "", uri[16] = "";
  std::snprintf(owner, sizeof owner, "%s", k.owner);
  progressSeen.clear();
  ASSERT_EQ(btrDriver(SOURCE, "TARNGATE", owner, uri, k.flags, reinterpret_cast<void*>(&note), 1), 0)
      << errState.extra << "\n" << progressSeen;
  // Compares two truth values, so it fails both when the source is deleted unasked and when an
  // asked deletion is not reported.
  EXPECT_EQ(progressSeen.find("0:Deleting old file\n") != std::string::npos, !k.sourceKept) << progressSeen;
  // The converted table works under the number with the owner name it was given.
  Clear(SOURCE);
  Find(SOURCE, 1, 3);
  EXPECT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  Close(SOURCE);
  clearErrors();
  // recordsIn gives no owner name, so a protected file answers -1 and one that is free for reading
  // its 4 records.
  EXPECT_EQ(recordsIn(path("SRCTAB.BTR")), k.readableWithoutOwner);
  EXPECT_EQ(listed("srctab.dat"), k.sourceKept);
  // The field-definition file found beside the source is written again.
  const std::string fd = tsReadFile(path("srctab.FD"));
  EXPECT_EQ(fd.find("stale"), std::string::npos) << fd;
  EXPECT_NE(fd.find("CODE"), std::string::npos) << fd;
}

// The name of a case becomes part of the test's name, where googletest takes letters and digits
// only. Hence no blanks here, unlike the names given to SCOPED_TRACE.
INSTANTIATE_TEST_SUITE_P(
    Flags, ConvertFlagsTest,
    ::testing::Values(OWNER_CASE_T{"NoOwner", 0, "", 4, true},
                      OWNER_CASE_T{"OwnerAnyOpen", 0x00, " SECRET ", -1, true},
                      OWNER_CASE_T{"OwnerReadFree", 0x01, "SECRET", 4, true},
                      OWNER_CASE_T{"OwnerAnyOpenMode2", 0x02, "SECRET", -1, true},
                      OWNER_CASE_T{"OwnerReadFreeMode3AndSourceDeleted", 0x23, "SECRET", 4, false}),
    [](const ::testing::TestParamInfo<OWNER_CASE_T>& i) { return std::string(i.param.name); });

TEST_F(ConvertTest, AnOverlapKeepsItsBytesInTheNewLayout) {
  int32_t h = 0;
  Structure_Start(&h, "MORVEX");
  Set_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, path("OVLTAB").c_str());
  struct FIELD_T {
    const char* name;
    int32_t type, length, offset;
  } fields[] = {{"QTY", NAT_BCD_TYPE, 4, 0}, {"CODE", NAT_ASCII_TYPE, 10, 0}, {"PART", 3, 5, 0}};
  // PART is created last like an ordinary field; only the offset set afterwards makes it an
  // overlap.
  for (const FIELD_T& f : fields) {
    int32_t n = Create_Field(h, 0);
    Set_Attribute_String(h, n, 0, MX_FIELD_NAME, f.name);
    Set_Attribute(h, n, 0, MX_FIELD_TYPE, f.type);
    Set_Attribute(h, n, 0, MX_FIELD_LENGTH, f.length);
  }
  // PART: bytes 3 to 7 of CODE, which follows the 3 bytes of QTY.
  const int32_t codeAt = Get_Attribute(h, 2, 0, MX_FIELD_OFFSET);
  // An offset of two past the start of CODE skips its first two bytes; with a length of 5, PART
  // covers the third to the seventh.
  Set_Attribute(h, 3, 0, MX_FIELD_OFFSET, codeAt + 2);
  Set_Attribute(h, 3, 0, MX_FIELD_LENGTH, 5);
  int32_t x = Create_Index(h);
  Set_Attribute(h, x, 1, MX_INDEX_SEGMENT_FIELD, 2);
  Structure_End(h, 0, dir_.c_str(), nullptr);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  int32_t file = SOURCE;
  Open(path("OVLTAB").c_str(), 0, &file);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  Clear(SOURCE);
  // Only CODE is filled. PART is not written by itself and shows whatever lies in the bytes it
  // shares.
  Set_Field_Value(SOURCE, 2, "ABCDEFGHIJ", 0, 0, 0);
  Save(SOURCE);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  char owner[16] = "", uri[16] = "";
  progressSeen.clear();
  ASSERT_EQ(btrDriver(SOURCE, "TARNGATE", owner, uri, 0, reinterpret_cast<void*>(&note), 1), 0)
      << errState.extra << "\n" << progressSeen;
  Clear(SOURCE);
  Find(SOURCE, 0, 3);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  char driver[32] = "", part[16] = "";
  Get_Attribute_String(SOURCE, 0, 0, MX_FILE_DRIVER, driver, sizeof driver);
  EXPECT_STREQ(driver, "TARNGATE");
  Get_Field_Value(SOURCE, 3, part, 0, 0);
  // Of "ABCDEFGHIJ" the third to seventh characters are "CDEFG". PART must keep its place within
  // CODE wherever the new table puts CODE.
  EXPECT_EQ(std::string(part).substr(0, 5), "CDEFG");
  Close(SOURCE);
  clearErrors();
}

namespace {
// Cancels once the source is gone and the new table is to be opened.
int16_t cancelAtReopen(const char* text, int16_t kind) {
  progressSeen += std::to_string(kind) + ":" + text + "\n";
  // The text is compared whole, so this callback stops nothing if the driver words the message
  // differently.
  return std::string(text) == "Re-opening new file" ? 1 : 0;
}
}  // namespace

TEST_F(ConvertTest, AStopAfterTheSourceIsDeletedKeepsTheNewTable) {
  makeNative(4);
  int32_t file = SOURCE;
  Open(path("SRCTAB").c_str(), 0, &file);
  ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
  char owner[16] = "", uri[16] = "";
  progressSeen.clear();
  // 0x20 has the source deleted before the new table is reopened. A stop at that point still
  // returns the cancel error, but must not remove the new file as an earlier stop does.
  EXPECT_EQ(btrDriver(SOURCE, "TARNGATE", owner, uri, 0x20, reinterpret_cast<void*>(&cancelAtReopen), 1), 4121)
      << progressSeen;
  clearErrors();
  ASSERT_FALSE(listed("srctab.dat")) << progressSeen;
  // The records live on only in the new table.
  EXPECT_EQ(recordsIn(path("SRCTAB.BTR")), 4) << progressSeen;
  // The numbers still in use after the stop are not known here, so 1 to 250 are asked, SOURCE
  // among them.
  for (int32_t n = 1; n < 251; ++n)
    if (apiGetFileRecord(n)) Close(n);
  clearErrors();
}
