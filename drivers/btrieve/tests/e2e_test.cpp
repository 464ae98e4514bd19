// Whole programs: assembled with vxasm and run by vexrun, which loads
// libtarngate.so by its driver name at the program's login; the driver reads
// TARNGATE.INT from the database path and logs in to the record manager.
#include <filesystem>
#include <string>

#include "btrddfdb.h"
#include "btrfixture.h"
#include "tests/support/testfiles.h"

namespace {
// Logs in to the server with the user and password, writes "logged" to
// out.txt and logs out again.
std::string loginProgram(const std::string& dir, const std::string& server, const std::string& user,
                         const std::string& password) {
  // Nothing in the program tests the login before it writes, so "logged" in out.txt shows that the
  // program ran on, not that the login worked. The tests tell the two apart by what the runtime
  // wrote to stderr.
  return ".string srv 100 \"" + server + "\"\n"
         ".string drv 20 \"TARNGATE\"\n"
         ".string user 20 \"" + user + "\"\n"
         ".string pw 20 \"" + password + "\"\n"
         ".string out 250 \"" + dir + "/out.txt\"\n"
         ".string msg 20 \"logged\"\n"
         "        1220 data:srv data:drv\n"
         "        1221 data:user data:pw\n"
         "        257 data:out none\n"
         "        261 data:msg none\n"
         "        259 none none\n"
         "        1222 data:drv data:srv\n"
         "        END\n";
}
}  // namespace

TEST_F(BtrTest, ProgramLogsInToASecuredDatabaseAndOut) {
  writeConfig("DATABASE_MODE 1\r\nLOGFILE_PATH " + path("tarn.log") + "\r\n");
  // addDatabase answers the directory behind the server name, and the dictionary must stand there
  // before the program logs in.
  ASSERT_EQ(ddfCreate(addDatabase("srv/sales", "ann", "right"), BTR_DEFAULT_DDF_OWNER), 0);
  ASSERT_EQ(btrRunProgram(dir_, loginProgram(dir_, "srv/sales", "ann", "right")), 0)
      << tsReadFile(path("asm.txt")) << tsReadFile(path("stderr"));
  // This is the check that the login itself succeeded, as a refused one is shown here while the
  // program goes on.
  EXPECT_EQ(tsReadFile(path("stderr")), "");
  EXPECT_EQ(tsReadFile(path("out.txt")).substr(0, 6), "logged");
  // The login opened the driver log named in the configuration file.
  EXPECT_TRUE(std::filesystem::exists(path("tarn.log")));
}

TEST_F(BtrTest, ProgramWithAWrongPasswordIsShownTheMaskedAddress) {
  writeConfig("DATABASE_MODE 1\r\n");
  addDatabase("srv/sales", "ann", "right");
  // The runtime shows the login's error and the program goes on.
  EXPECT_EQ(btrRunProgram(dir_, loginProgram(dir_, "srv/sales", "ann", "wrong")), 0) << tsReadFile(path("asm.txt"));
  std::string shown = tsReadFile(path("stderr"));
  // The user and the server stay readable in the address, and the password is replaced by stars.
  // The second check covers the whole output, so the password may not turn up in any other message
  // either.
  EXPECT_NE(shown.find("Error: Record manager status 218 Login failed with URI: (btrv://ann@srv/sales?pwd=*****)"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("wrong"), std::string::npos) << shown;
}

TEST_F(BtrTest, ProgramIsShownABadConfigurationLineAtItsFirstDriverCall) {
  // URI is refused as a keyword in this file. The message names the keyword but must leave out its
  // value, because an address can carry a password.
  writeConfig("LOCK_DELAY 10\r\nURI btrv://ann@srv/sales?pwd=secret\r\n");
  // The login strings are empty because the error comes from reading the configuration, which
  // happens at the first driver call.
  EXPECT_EQ(btrRunProgram(dir_, loginProgram(dir_, "", "", "")), 0) << tsReadFile(path("asm.txt"));
  std::string shown = tsReadFile(path("stderr"));
  EXPECT_NE(shown.find("Error: Keyword not allowed in TARNGATE.INT URI"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("secret"), std::string::npos) << shown;
}

namespace {
// The text of error `number` in the error-text file the build writes.
std::string shippedText(int number) {
  std::string file = tsReadFile(tsBuildDir() + "/lib/mxerr005.dat");
  // The texts lie in slots of 64 bytes after the first 512, and the low 12 bits of the number
  // choose the slot. 20482 is 5 * 4096 + 2, so it is slot 2 at byte 640.
  size_t at = 512 + static_cast<size_t>(number & 4095) * 64;
  // A number whose slot lies past the end of the file answers an empty text, which the test takes
  // as no text.
  if (file.size() < at + 40) return "";
  std::string text = file.substr(at, 40);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
}  // namespace

TEST_F(BtrTest, ErrorFileHasTheDriversTextsAndOneForEveryEngineStatus) {
  for (int number = 20482; number <= 20576; ++number) EXPECT_NE(shippedText(number), "") << number;
  EXPECT_EQ(shippedText(20574), "Invalid btrv:// address");
  EXPECT_EQ(shippedText(20576), "No cache name for a btrv:// table");
  // An engine status is added to 21000, so status 175 has the number 21175.
  EXPECT_EQ(shippedText(21000), "Record manager status 0");
  EXPECT_EQ(shippedText(21175), "Record manager status 175");
  EXPECT_EQ(shippedText(21999), "Record manager status 999");
}

namespace {
// Opens the table under file number 5 through the runtime's Open, then
// writes "done" to out.txt.
std::string openProgram(const std::string& dir, const std::string& name) {
  // A refused open ends the program before it reaches the output, so "done" in out.txt means that
  // the open went through.
  return ".string name 200 \"" + name + "\"\n"
         ".string out 250 \"" + dir + "/out.txt\"\n"
         ".string msg 20 \"done\"\n"
         "        1293 const:5 data:name\n"
         "        257 data:out none\n"
         "        261 data:msg none\n"
         "        259 none none\n"
         "        END\n";
}

// Runs programs against a dictionary with the CUSTOMER table and an empty data file, both built
// from customer_ so that their keys agree. A test writes its own CUSTOMER.INT, as its keywords are
// often what is being tested.
class ProgramTest : public BtrTest {
 protected:
  void SetUp() override {
    BtrTest::SetUp();
    customer_ = customerTable();
    ASSERT_EQ(ddfCreate(dir_, BTR_DEFAULT_DDF_OWNER), 0);
    ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, customer_), 0);
    ASSERT_EQ(rmCreateFile(path("CUSTOMER.BTR"), 38, keySegmentsOf(customer_)), 0);
  }
  // Runs the program (a refused open ends it) and answers what it showed.
  std::string run(const std::string& name) {
    // A refused open is an expected outcome in several tests, so its exit status is accepted and
    // -1 alone counts as a failure.
    EXPECT_NE(btrRunProgram(dir_, openProgram(dir_, name)), -1) << tsReadFile(path("asm.txt"));
    return tsReadFile(path("stderr"));
  }
  bool wentOn() const { return tsReadFile(path("out.txt")).substr(0, 4) == "done"; }
  DdfTable customer_;
};
}  // namespace

TEST_F(ProgramTest, OpenReadsTheDictionaryAndWritesTheCache) {
  writeFile("CUSTOMER.INT", "DDF_NAME CUSTOMER\r\n");
  // The prefix before the colon names the driver, so the runtime hands the open straight to it.
  std::string shown = run("TARNGATE:CUSTOMER");
  // The open succeeds and the runtime's questions about the open table are
  // answered.
  EXPECT_EQ(shown.find("XF$Name"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("BTR:"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Source = TARNGATE.Attribute"), std::string::npos) << shown;
  EXPECT_TRUE(wentOn());
  std::string cache = tsReadFile(path("CUSTOMER.CCH"));
  ASSERT_GT(cache.size(), 68u);
  EXPECT_EQ(cache.substr(0, 28), "TARNGATE Morvex Driver Cache");
}

TEST_F(ProgramTest, OpenOfAnUnknownTableShowsItsError) {
  std::string shown = run("TARNGATE:NOSUCH");
  EXPECT_NE(shown.find("Unable to Open Data File NOSUCH, XF$Name not found."), std::string::npos) << shown;
  EXPECT_FALSE(wentOn());
  // A failed open must not leave a cache file, or a later open could find a table that does not
  // exist.
  EXPECT_FALSE(std::filesystem::exists(path("NOSUCH.CCH")));
}

TEST_F(ProgramTest, OpenRefusedByTheOwnerNamesShowsTheTable) {
  // Replaces the data file made by SetUp with one that has an owner name the driver was not told.
  ASSERT_EQ(rmCreateFile(path("CUSTOMER.BTR"), 38, keySegmentsOf(customer_), "locked1"), 0);
  std::string shown = run("TARNGATE:CUSTOMER");
  EXPECT_NE(shown.find("Error: No owner name opens the file CUSTOMER"), std::string::npos) << shown;
  // The message names the table and must not show the owner name.
  EXPECT_EQ(shown.find("locked1"), std::string::npos) << shown;
  EXPECT_FALSE(std::filesystem::exists(path("CUSTOMER.CCH")));
}

TEST_F(ProgramTest, DamagedDictionaryFailsTheLoginOfTheOpen) {
  // The file still exists but is cut to 512 bytes, so the error comes from its contents and has to
  // name the damaged file.
  std::filesystem::resize_file(path("FIELD.DDF"), 512);
  std::string shown = run("TARNGATE:CUSTOMER");
  EXPECT_NE(shown.find("Error: Record manager status 205 FIELD.DDF"), std::string::npos) << shown;
  EXPECT_FALSE(std::filesystem::exists(path("CUSTOMER.CCH")));
}

TEST_F(ProgramTest, OpenOfTheIntFileGoesOnReadingTheRuntimesStream) {
  writeFile("CUSTOMER.INT", "DRIVER_NAME TARNGATE\r\nDDF_NAME CUSTOMER\r\nFIELD_NUMBER 3\r\nFIELD_LENGTH 20\r\n");
  // Here the name is the path of the .int file. The runtime reads DRIVER_NAME to find the driver,
  // and the driver must carry on from that point in the same stream and take the remaining lines.
  std::string shown = run(path("CUSTOMER.INT"));
  EXPECT_EQ(shown.find("Unable to Open"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Source = TARNGATE.Attribute"), std::string::npos) << shown;
  EXPECT_TRUE(wentOn());
  EXPECT_TRUE(std::filesystem::exists(path("CUSTOMER.CCH")));
  // A keyword a table .int file does not take fails the open.
  std::filesystem::remove(path("CUSTOMER.CCH"));
  writeFile("CUSTOMER.INT", "DRIVER_NAME TARNGATE\r\nFIELD_NAME X\r\n");
  shown = run(path("CUSTOMER.INT"));
  EXPECT_NE(shown.find("FIELD_NAME"), std::string::npos) << shown;
  EXPECT_FALSE(std::filesystem::exists(path("CUSTOMER.CCH")));
  // So does a keyword that no list knows, first line or not.
  writeFile("CUSTOMER.INT", "DRIVER_NAME TARNGATE\r\nCOLOUR 1\r\n");
  shown = run(path("CUSTOMER.INT"));
  // An unknown keyword is reported with the file and the keyword, so the user can find the line.
  EXPECT_NE(shown.find("Intermediate file keyword not accepted"), std::string::npos) << shown;
  EXPECT_NE(shown.find("CUSTOMER.INT: COLOUR"), std::string::npos) << shown;
}

TEST_F(ProgramTest, OpenOfACutCacheReadsTheDictionaryAndRewritesIt) {
  writeFile("CUSTOMER.INT", "DDF_NAME CUSTOMER+\r\n");
  run("TARNGATE:CUSTOMER");
  // The cache of an undisturbed open is the reference for the rounds below.
  const std::string whole = tsReadFile(path("CUSTOMER.CCH"));
  ASSERT_GT(whole.size(), 68u);
  // The cuts fall near the start, in the middle and one byte before the end. The last is the
  // hardest to notice, as everything but the final byte is in place.
  for (size_t cut : {size_t{40}, whole.size() / 2, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    // Removed in each round so that wentOn() cannot read the result of the round before.
    std::filesystem::remove(path("out.txt"));
    std::filesystem::resize_file(path("CUSTOMER.CCH"), cut);
    std::string shown = run("TARNGATE:CUSTOMER");
    EXPECT_EQ(shown.find("Unable to Open"), std::string::npos) << shown;
    EXPECT_TRUE(wentOn());
    // The rewritten cache must equal the first one byte for byte. This holds only while the cache
    // contains nothing that differs between runs, such as a time.
    EXPECT_EQ(tsReadFile(path("CUSTOMER.CCH")), whole);
  }
}

namespace {
// Opens the table as file 5, saves ADA (1) and BEA (2), finds them by the ID
// index, deletes BEA, and writes what it found to out.txt.
std::string recordProgram(const std::string& dir, const std::string& name) {
  // The two customers are saved in the order of their IDs. The record is cleared before the find,
  // so the name written afterwards must come from the file and not from the save. The last find
  // asks for the deleted ID 2, and the line "not found" depends on the condition written beside
  // it.
  return ".string name 200 \"" + name + "\"\n"
         ".string out 250 \"" + dir + "/out.txt\"\n"
         ".string ada 30 \"ADA\"\n"
         ".string bea 30 \"BEA\"\n"
         ".string gone 20 \"not found\"\n"
         "        1293 const:5 data:name\n"
         "        257 data:out none\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:1 field:5.1/NUMBER\n"
         "        MOVESTR data:ada field:5.3\n"
         "        194 field:5.0 none\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:2 field:5.1/NUMBER\n"
         "        MOVESTR data:bea field:5.3\n"
         "        194 field:5.0 none\n"
         "        193 field:5.0 none\n"
         "        MOVEINT const:1 field:5.1/NUMBER\n"
         "        192 field:5.1 const:2          ; ID = 1 by the field's index\n"
         "        261 field:5.3 none\n"
         "        261 field:5.1 none\n"
         "        198 field:5.1 const:4          ; index 1, the next one\n"
         "        261 field:5.3 none\n"
         "        195 field:5.0 none             ; delete BEA\n"
         "        MOVEINT const:2 field:5.1/NUMBER\n"
         "        192 field:5.1 const:2\n"
         "        261 data:gone none [126]\n"
         "        259 none none\n"
         "        END\n";
}
}  // namespace

TEST_F(ProgramTest, ProgramSavesFindsAndDeletesRecords) {
  // The table is opened once by driver prefix and once by the path of its .int file, and both ways
  // must give the same output.
  for (const std::string& name : {std::string("TARNGATE:CUSTOMER"), path("CUSTOMER.INT")}) {
    SCOPED_TRACE(name);
    // Made anew in each round, since the first one leaves ADA behind and the second saves the same
    // ID again.
    ASSERT_EQ(rmCreateFile(path("CUSTOMER.BTR"), 38, keySegmentsOf(customer_)), 0);
    writeFile("CUSTOMER.INT", "DRIVER_NAME TARNGATE\r\nDDF_NAME CUSTOMER\r\n");
    std::filesystem::remove(path("out.txt"));
    EXPECT_NE(btrRunProgram(dir_, recordProgram(dir_, name)), -1) << tsReadFile(path("asm.txt"));
    std::string shown = tsReadFile(path("stderr"));
    // Errors of the driver carry its name and the failing part, so these checks tell which kind of
    // call went wrong.
    EXPECT_EQ(shown.find("TARNGATE.Record"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("TARNGATE.Field"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("TARNGATE.Attribute"), std::string::npos) << shown;
    // The name field is 30 characters wide, so each 3-letter name is followed by 27 blanks, while
    // the number is written without padding.
    EXPECT_EQ(tsReadFile(path("out.txt")), "ADA" + std::string(27, ' ') + "\r\n1\r\nBEA" + std::string(27, ' ') +
                                               "\r\nnot found\r\n")
        << shown;
    // The file holds ADA alone.
    EXPECT_EQ(rmInsert(path("CUSTOMER.BTR"), "", std::vector<uint8_t>(38, 0)), 0);
  }
}
