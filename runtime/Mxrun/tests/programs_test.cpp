// Whole programs run through vexrun in their own process: their output, the
// files they write, their exit codes, a chain into a second program file and
// a nested run. Text lines end in CR LF.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/testfiles.h"
#include "mxrun_fixture.h"
#include "tests/support/errtextfile.h"
#include "tests/support/progasm.h"

namespace {
struct RUN_T {
  int exitCode;
  std::string out, err;
};

class Programs : public ::testing::Test {
 protected:
  // Assembles `source` into the program file `name` in the temporary directory.
  std::string program(const std::string& name, const std::string& source) {
    ProgBuilder b;
    PASM_OUTPUT_T out;
    EXPECT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    return dir_.file(name, b.peFile());
  }
  // Runs vexrun on `file`, optionally behind `launcher` (a command that
  // starts the rest of the line) and with `input` as its standard input.
  RUN_T run(const std::string& file, const std::string& input = "", const std::string& launcher = "") {
    std::string out = dir_.path() + "/stdout", err = dir_.path() + "/stderr", in = dir_.path() + "/stdin";
    std::ofstream(in, std::ios::binary) << input;
    std::string cmd = "cd " + dir_.path() + " && " + launcher + tsBuildDir() + "/bin/vexrun " + file + " < " + in + " > " +
                      out + " 2> " + err;
    int status = std::system(cmd.c_str());
    RUN_T r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, tsReadFile(out), tsReadFile(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    std::remove(in.c_str());
    return r;
  }
  TempDir dir_;
};

TEST_F(Programs, ExampleCountsAndEndsWithZero) {
  RUN_T r = run(tsBuildDir() + "/examples/count.exe");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "Counting to five\r\nn = 1, sum = 1\r\nn = 2, sum = 3\r\nn = 3, sum = 6\r\nn = 4, sum = 10\r\n"
            "n = 5, sum = 15\r\nDone.\r\n");
}

TEST_F(Programs, OutputFileIsWrittenByteForByte) {
  std::string file = program("write.exe", R"(
.string name 200 ")" + dir_.path() + R"(/out.txt"
.string first 20 "first line"
.string tail 20 "no line end"
        257 data:name none             ; output channel onto the file
        261 data:first none
        MOVEINT const:-42 sysint:200
        261 sysint:200 none
        262 data:tail none
        259 none none                  ; close it
        END
)");
  RUN_T r = run(file);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(tsReadFile(dir_.path() + "/out.txt"), "first line\r\n-42\r\nno line end");
  std::remove((dir_.path() + "/out.txt").c_str());
}

// The program's standard input is what "CON:" reads, also while the
// debugger link is traced: nothing the runtime opens takes descriptor 0.
TEST_F(Programs, ReadlnFromConGetsTheStandardInput) {
  std::string file = program("echo.exe", R"(
.string a 200
.string b 200
.string name 200 ")" + dir_.path() + R"(/lines.txt"
        260 data:a none
        260 data:b none
        257 data:name none
        261 data:a none
        261 data:b none
        259 none none
        END
)");
  const std::string launchers[] = {
      "",
      "ASAN_OPTIONS=detect_leaks=0 " + tsBuildDir() + "/bin/fakedebugger --log " + dir_.path() + "/dbg.log -- ",
  };
  for (const std::string& launcher : launchers) {
    RUN_T r = run(file, "hello\nsecond line\nnot read\n", launcher);
    EXPECT_EQ(r.exitCode, 0) << launcher << r.err;
    EXPECT_EQ(tsReadFile(dir_.path() + "/lines.txt"), "hello\r\nsecond line\r\n") << launcher;
    std::remove((dir_.path() + "/lines.txt").c_str());
  }
  EXPECT_NE(tsReadFile(dir_.path() + "/dbg.log").find("exit 0\n"), std::string::npos) << "the debugger followed the run";
  std::remove((dir_.path() + "/dbg.log").c_str());
}

TEST_F(Programs, ExitCodes) {
  struct Case {
    std::string body;
    int exitCode;
  };
  const Case cases[] = {
      {"ABORT const:42 none\n 261 data:t none", 42},
      {"ABORT const:8 none", 0},                     // 8 ends the run as 0
      {"261 data:t none\n END", 0},
      {"ERROR const:10 data:t", 223},               // a fatal error is shown, then the run ends
  };
  for (const Case& c : cases) {
    RUN_T r = run(program("codes.exe", ".string t 20 \"shown text\"\n" + c.body + "\n"));
    EXPECT_EQ(r.exitCode, c.exitCode) << c.body << "\n" << r.err;
    if (c.exitCode == 223) EXPECT_NE(r.err.find("shown text"), std::string::npos) << r.err;
  }
}

TEST_F(Programs, ChainRunsTheSecondProgramFile) {
  std::string second = program("second.exe", R"(
.string t 20 "second"
        261 data:t none
        261 sysint:200 none            ; system integers past 79 carry over
        END
)");
  std::string first = program("first.exe", R"(
.string t 20 "first"
.string next 200 ")" + second + R"("
        261 data:t none
        MOVEINT const:5 sysint:200
        CHAIN data:next const:0
        261 data:t none                ; not reached
)");
  RUN_T r = run(first);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "first\r\nsecond\r\n5\r\n");
}

TEST_F(Programs, ChainKeepsTheOutputChannelWithRunModeBit2) {
  std::string second = program("second.exe", ".string t 20 \"second\"\n 261 data:t none\n 259 none none\n END\n");
  struct Case {
    int mode;
    std::string file, out;
  };
  const Case cases[] = {
      {0, "first\r\n", "second\r\n"},       // channels closed and "LST:" reopened
      {4, "first\r\nsecond\r\n", ""},       // the chained program writes on
  };
  for (const Case& c : cases) {
    std::string first = program("first.exe", R"(
.string name 200 ")" + dir_.path() + R"(/out.txt"
.string next 200 ")" + second + R"("
.string t 20 "first"
        257 data:name none
        261 data:t none
        CHAIN data:next const:)" + std::to_string(c.mode) + R"(
)");
    RUN_T r = run(first);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tsReadFile(dir_.path() + "/out.txt"), c.file) << c.mode;
    EXPECT_EQ(r.out, c.out) << c.mode;
    std::remove((dir_.path() + "/out.txt").c_str());
  }
}

TEST_F(Programs, NestedRunComesBackWithItsStateRestored) {
  std::string inner = program("inner.exe", R"(
.string t 20 "inner"
        261 data:t none
        MOVEINT const:99 sysint:200
        CMP/5/10 const:1 const:2       ; indicator 5 off in here
        END
)");
  std::string outer = program("outer.exe", R"(
.string start 20 "outer start"
.string back 20 "outer back"
.string ok 20 "state restored"
.string next 200 ")" + inner + R"("
        261 data:start none
        MOVEINT const:7 sysint:200
        CMP/5/10 const:1 const:1       ; indicator 5 on
        RUN data:next const:0
        261 data:back none
        CMP/9/10 sysint:200 const:7
        261 data:ok none [9,5]
        261 sysint:81 none             ; nesting level back to 0
        END
)");
  RUN_T r = run(outer);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "outer start\r\ninner\r\nouter back\r\nstate restored\r\n0\r\n");
}

TEST_F(Programs, NestedRunKeepsTheChannelsOnlyWhenAsked) {
  std::string inner = program("inner.exe", ".string t 20 \"inner\"\n 261 data:t none\n END\n");
  struct Case {
    int flags;
    std::string file, out;
  };
  const Case cases[] = {
      {0, "outer\r\nafter\r\n", "inner\r\n"},       // the nested run gets its own "LST:"
      {4, "outer\r\ninner\r\nafter\r\n", ""},       // bit 2: it writes into the outer channel
  };
  for (const Case& c : cases) {
    std::string outer = program("outer.exe", R"(
.string name 200 ")" + dir_.path() + R"(/out.txt"
.string next 200 ")" + inner + R"("
.string t 20 "outer"
.string after 20 "after"
        257 data:name none
        261 data:t none
        RUN data:next const:)" + std::to_string(c.flags) + R"(
        261 data:after none
        259 none none
        END
)");
    RUN_T r = run(outer);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(tsReadFile(dir_.path() + "/out.txt"), c.file) << c.flags;
    EXPECT_EQ(r.out, c.out) << c.flags;
    std::remove((dir_.path() + "/out.txt").c_str());
  }
}

TEST_F(Programs, NestedProgramThatIsMissingIsAnErrorOfTheOuterRun) {
  std::string outer = program("outer.exe", R"(
.string next 200 ")" + dir_.path() + R"(/absent.exe"
.string back 20 "outer back"
        RUN data:next const:0
        261 data:back none
        END
)");
  RUN_T r = run(outer);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "outer back\r\n");
  EXPECT_NE(r.err.find("absent"), std::string::npos) << r.err;
}
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A malformed collating-sequence file ends the run at start-up with the
// collating error shown; without any file the built-in sequence serves.
TEST_F(Programs, MalformedCollatingFileEndsTheRun) {
  struct Case {
    const char* name;
    std::string body;
    const char* other;  // a second file beside it, or null
  };
  const Case cases[] = {
      {"collate.cfg", "RANGE 0 64\r\nRANGE 64 255\r\n", nullptr},  // code 64 named twice
      {"collate.cfg", "RANGE 0 254\r\n", nullptr},                 // code 255 missing
      {"mx_collate.cfg", "garbage\r\n", "collate.cfg"},            // the first file found is broken
  };
  std::string file = program("hello.exe", ".string t 20 \"ran\"\n 261 data:t none\n END\n");
  for (const Case& c : cases) {
    dir_.file(c.name, bytesOf(c.body));
    if (c.other) dir_.file(c.other, bytesOf("RANGE 0 255\r\n"));
    RUN_T r = run(file);
    EXPECT_EQ(r.exitCode, 223) << c.body;
    EXPECT_EQ(r.out, "") << c.body;
    EXPECT_NE(r.err.find("4173"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Cannot load collating sequence"), std::string::npos) << r.err;
    std::remove((dir_.path() + "/" + c.name).c_str());
    if (c.other) std::remove((dir_.path() + "/" + c.other).c_str());
  }
  RUN_T r = run(file);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ran\r\n");
}

// A page of text without window fields reads through "IMAGE:" as its text.
TEST_F(Programs, ImagePageWithoutFieldsReadsItsLines) {
  std::string file = program("image.exe", R"(
.page "first line\nsecond line"
.string ch 20 "IMAGE:1"
.string s 80 ""
        256 data:ch none
        260 data:s none
        261 data:s none
        260 data:s none
        261 data:s none
        END
)");
  RUN_T r = run(file);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "first line\r\nsecond line\r\n");
}

// The program name is a name of the file layer: a drive letter, "\" and a
// name that does not exist as written (".EXE" added when nothing has it) all
// find the program file.
TEST_F(Programs, ProgramFileIsFoundAsTheFileLayerFindsNames) {
  program("shown.exe", "        MOVEINT const:7 sysint:200\n        261 sysint:200 none\n        END\n");
  for (const char* name : {"SHOWN.EXE", "Shown", "'.\\Shown.exe'", "'D:\\shown'"}) {
    RUN_T r = run(name, "", "VX_DRIVE_D=" + dir_.path() + " ");
    EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, "7\r\n") << name;
  }
}

// The error-text files ship with the runtime: a missing program is named
// with the text of its error.
TEST_F(Programs, MissingProgramShowsTheShippedErrorText) {
  RUN_T r = run("missing.exe");
  EXPECT_EQ(r.exitCode, 223);
  EXPECT_NE(r.err.find("File not found"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("missing.exe"), std::string::npos) << r.err;
  // The program's own error-text file in its directory wins.
  ASSERT_TRUE(errTextFileWrite(dir_.path() + "/morvexerrs.dat", 0, {{31, "Own text for 31"}}));
  r = run("missing.exe");
  EXPECT_NE(r.err.find("Own text for 31"), std::string::npos) << r.err;
  std::remove((dir_.path() + "/morvexerrs.dat").c_str());
}

TEST_F(Programs, HelpAndVersion) {
  RUN_T help = run("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("usage: vexrun PROGRAM"), std::string::npos) << help.out;
  RUN_T version = run("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_NE(version.out.find("12.0"), std::string::npos) << version.out;
}
}  // namespace
