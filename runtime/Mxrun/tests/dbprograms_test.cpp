// Whole database programs run through vexrun on native tables the test
// makes (a file list and two tables on MXPATH): opening, moving values into
// fields, saving, finding, deleting, and the output file they write.
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "tests/support/testfiles.h"
#include "nativefiles_fixture.h"
#include "tests/support/progasm.h"

namespace {
class DbPrograms : public NativeFilesTest {
 protected:
  void SetUp() override {
    NativeFilesTest::SetUp();
    flClose();  // the child process opens the file list itself
  }
  // Assembles and runs the program with the tables' directory as MXPATH;
  // answers the exit code.
  int run(const std::string& source, std::string* err, const std::string& env = "") {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    EXPECT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    std::string exe = dir + "/prog.exe";
    EXPECT_TRUE(pbWriteFile(exe, b.peFile()));
    std::string cmd = "cd " + dir + " && " + env + " MXPATH=" + dir + " " + tsBuildDir() + "/bin/vexrun " + exe + " > " + dir +
                      "/stdout 2> " + dir + "/stderr";
    int status = std::system(cmd.c_str());
    *err = tsReadFile(dir + "/stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(DbPrograms, SavesFindsWritesAndDeletesRecords) {
  std::string err;
  int code = run(R"(
.string out 200 ")" + dir + R"(/out.txt"
.string plname 20 "PLACES"
.string ada 20 "ADA"
.string bea 20 "BEA"
.string paris 20 "PARIS"
.string gone 20 "not found"
        257 data:out none
        384 const:5 const:0            ; people by number
        386 const:0 data:plname        ; places by its logical name
        MOVEINT const:1 field:5.1
        MOVESTR data:ada field:5.2
        194 field:5.0 none
        193 field:5.0 none
        MOVEINT const:2 field:5.1
        MOVESTR data:bea field:5.2
        194 field:5.0 none
        MOVESTR data:paris field:6.1
        194 field:6.0 none
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        192 field:5.1 const:2          ; ID = 1 by the field's index
        261 field:5.2 none
        261 field:5.1 none
        MOVEINT const:2 field:5.1
        198 field:5.1 const:3          ; index 1, from ID 2 on
        261 field:5.2 none
        195 field:5.0 none             ; delete BEA
        192 field:5.1 const:2
        261 data:gone none [126]
        193 field:6.0 none
        198 field:6.0 const:3          ; places in record order
        261 field:6.1 none [!126]
        259 none none
        END
)", &err);
  EXPECT_EQ(code, 0) << err;
  // Text fields come as stored, blank-padded to their length.
  EXPECT_EQ(tsReadFile(dir + "/out.txt"), "ADA       \r\n1\r\nBEA       \r\nnot found\r\nPARIS   \r\n");
  // The tables hold what the program left.
  int32_t n = PEOPLE;
  Open(nullptr, 0, &n);
  EXPECT_EQ(Get_Attribute(PEOPLE, 0, 0, MX_FILE_RECORDS_USED), 1);
}

// A single-user program keeps what it read of its tables; a program it runs
// meanwhile may change them, and the next find gives what that one wrote.
TEST_F(DbPrograms, ASingleUserProgramFindsWhatAProgramItRanWrote) {
  std::ofstream(dir + "/edit.sh") << "at=$(grep -abo ADA people.dat | cut -d: -f1)\n"
                                     "printf EVE | dd of=people.dat bs=1 seek=$at conv=notrunc 2>/dev/null\n";
  std::string err;
  int code = run(R"(
.string out 200 ")" + dir + R"(/out.txt"
.string ada 20 "ADA"
.string shell 20 "/bin/sh"
.string script 200 ")" + dir + R"(/edit.sh"
.string first 20 ""
        257 data:out none
        384 const:5 const:0
        MOVEINT const:1 field:5.1
        MOVESTR data:ada field:5.2
        194 field:5.0 none
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        192 field:5.1 const:2
        MOVESTR field:5.2 data:first   ; nothing written yet: the run has no output to pass on
        716 data:shell data:script
        261 data:first none
        261 sysint:12 none
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        192 field:5.1 const:2
        261 field:5.2 none
        259 none none
        END
)", &err, "MXSINGLEUSER=1");
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(tsReadFile(dir + "/out.txt"), "ADA       \r\n0\r\nEVE       \r\n");
}

// A file copied over an open table is refused (the table denies it) and the
// table keeps its records.
TEST_F(DbPrograms, CopyOverAnOpenTableIsRefusedAndTheTableStays) {
  std::string err;
  int code = run(R"(
.string out 200 ")" + dir + R"(/out.txt"
.string ada 20 "ADA"
.string from 20 "places.dat"
.string to 20 "people.dat"
        257 data:out none
        384 const:5 const:0
        MOVEINT const:1 field:5.1
        MOVESTR data:ada field:5.2
        194 field:5.0 none
        709 data:from data:to
        261 sysint:12 none
        193 field:5.0 none
        MOVEINT const:1 field:5.1
        192 field:5.1 const:2
        261 field:5.2 none
        259 none none
        END
)", &err, "MXSINGLEUSER=1");
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(tsReadFile(dir + "/out.txt"), "13\r\nADA       \r\n");  // EACCES
  int32_t n = PEOPLE;
  Open(nullptr, 0, &n);
  EXPECT_EQ(Get_Attribute(PEOPLE, 0, 0, MX_FILE_RECORDS_USED), 1);
}

TEST_F(DbPrograms, FindOnAClosedFileIsAnError) {
  std::string err;
  int code = run(R"(
        192 field:6.1 const:2
        END
)", &err);
  EXPECT_EQ(code, 223);
  EXPECT_NE(err.find("Tablenumber = 6"), std::string::npos) << err;
}
}  // namespace
