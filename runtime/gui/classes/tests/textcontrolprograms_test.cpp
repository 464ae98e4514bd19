// Programs run by vexrun that keep texts in edit boxes: a screen page read
// through the "IMAGE:" channel named by a send's argument, a database field
// read and written through "DBMS:", lines set past the end, typed text in a
// dialog, the text written to a file, and the errors a program sees.
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>

#include "runtime/Mxrun/tests/nativefiles_fixture.h"
#include "runtime/integration/tests/vexrun_fixture.h"
#include "tests/support/progasm.h"

namespace {
class TextControlPrograms : public VexrunTest {
 protected:
  std::string fileText(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(TextControlPrograms, ReadsAPageSetsLinesAndWritesTheText) {
  program(R"(
.page "first line\nsecond line"
.string empty 4
.string five 20 "five"
.string out 80 "out.txt"
.string line 80 ""
.sendlist mkEdit data:empty const:62 const:0 const:0 const:0
.sendlist size const:337 sysint:210
.sendlist readPage const:227 const:0
.sendlist line0 const:17 const:0 data:line
.sendlist line1 const:17 const:1 data:line
.sendlist set4 const:18 const:4 data:five
.sendlist count const:103 sysint:211
.sendlist write const:141 data:out
        1089 none const:mkEdit
        1102 none
        1099 const:3 const:size
        261 sysint:210 none
        1099 const:3 const:readPage
        1099 const:3 const:line0
        261 data:line none
        1099 const:3 const:line1
        261 data:line none
        1099 const:3 const:set4
        1099 const:3 const:count
        261 sysint:211 none
        1099 const:3 const:write
        END
)");
  std::string err;
  EXPECT_EQ(output(&err), "432\r\nfirst line\r\nsecond line\r\n5\r\n") << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(fileText("out.txt"), "first line\r\nsecond line\r\n\r\n\r\nfive\r\n");
}

// A channel that cannot be opened for writing is error 32; the current-line
// marker is error 57, a channel that cannot be read error 33 (the program
// shows their texts).
TEST_F(TextControlPrograms, ErrorsOfLinesAndChannels) {
  struct CASE_T {
    const char* send;
    const char* message;
  } cases[] = {{"const:141 data:bad", "Channel not open for output"},
               {"const:17 const:-99 data:line", "Invalid argument in expression"},
               {"const:140 data:bad", "Channel not open for input"}};
  for (const CASE_T& c : cases) {
    program(std::string(R"(
.string empty 4
.string bad 80 "nofolder/sub/out.txt"
.string line 80 ""
.sendlist mkEdit data:empty const:62 const:0 const:0 const:0
.sendlist failing )") + c.send + R"(
        1089 none const:mkEdit
        1102 none
        1099 const:3 const:failing
        END
)");
    RUN_T r = run();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.send << ": " << r.err << r.out << " exit " << r.exitCode;
  }
}
}  // namespace

namespace {
// A played session types two lines into an edit box of a dialog and
// clicks "Done": the program reads the lines, finds a word and writes the
// text out.
TEST_F(TextControlPrograms, TypedTextIsReadSearchedAndWritten) {
  program(R"(
.string empty 4
.string title 40 "Editor"
.string doneText 20 "Done"
.string needle 20 "needle"
.string out 80 "typed.txt"
.string line 80 ""
.sendlist dialogClass const:32 const:0 const:0 data:empty
.sendlist buttonClass const:38 const:0 const:0 data:empty
.sendlist mkDialog data:empty const:127 const:0 const:0 const:0
.sendlist mkEdit data:empty const:62 const:0 const:0 const:0
.sendlist mkButtons data:empty const:128 const:0 const:0 const:0
.sendlist onDone const:1701 const:128
.sendlist setTitle const:18 const:0 data:title
.sendlist topLevel const:646 const:1073741824 const:0
.sendlist caption const:510 const:1
.sendlist dialogPos const:502 const:120 const:160
.sendlist dialogSize const:650 const:200 const:300
.sendlist editPos const:502 const:10 const:10
.sendlist editSize const:650 const:100 const:260
.sendlist buttonsPos const:502 const:120 const:10
.sendlist buttonsSize const:650 const:30 const:260
.sendlist addDone const:57 const:1701 data:doneText
.sendlist doneW const:584 const:0 const:100
.sendlist doneH const:586 const:0 const:28
.sendlist open const:220 const:1
.sendlist line0 const:17 const:0 data:line
.sendlist line1 const:17 const:1 data:line
.sendlist count const:103 sysint:210
.sendlist search const:96 data:needle
.sendlist selStart const:911 sysint:211
.sendlist modified const:100 sysint:212
.sendlist write const:141 data:out
.sendlist destroy const:221

        1107 sysint:200 const:dialogClass
        1107 sysint:201 const:buttonClass
        1108 const:m1 const:onDone
        1099 const:4 const:count
        261 sysint:210 none
        1099 const:4 const:line0
        261 data:line none
        1099 const:4 const:line1
        261 data:line none
        1099 const:4 const:search
        1099 const:4 const:selStart
        261 sysint:211 none
        1099 const:4 const:modified
        261 sysint:212 none
        1099 const:4 const:write
        1099 const:3 const:destroy
m1:     1104 const:0

        1089 none const:mkDialog
        1089 none const:mkEdit
        1102 none
        1089 none const:mkButtons
        1102 none
        1102 none
        1099 const:3 const:setTitle
        1099 const:3 const:topLevel
        1099 const:3 const:caption
        1099 const:3 const:dialogPos
        1099 const:3 const:dialogSize
        1099 const:4 const:editPos
        1099 const:4 const:editSize
        1099 const:5 const:buttonsPos
        1099 const:5 const:buttonsSize
        1099 const:5 const:addDone
        1099 const:5 const:doneW
        1099 const:5 const:doneH
        1099 const:3 const:open
        1099 const:4 const:open
        1099 const:5 const:open
        1128 none
        END
)");
  {
    std::ofstream steps(dir_ + "/steps");
    steps << "type first line\nkey 13\ntype a needle\nclick Done\n";
  }
  RUN_T r = run("VX_DISPLAY=none VX_GUI_SCRIPT=" + dir_ + "/steps");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "2\r\nfirst line\r\na needle\r\n" + std::to_string(std::string("first line\r\na ").size()) +
                       "\r\n1\r\n")
      << r.err;
  EXPECT_EQ(fileText("typed.txt"), "first line\r\na needle");
}
}  // namespace

// ---- Database fields ----
namespace {
class TextControlFields : public NativeFilesTest {
 protected:
  void SetUp() override {
    NativeFilesTest::SetUp();
    flClose();  // the child process opens the file list itself
  }
  int run(const std::string& source, std::string* out, std::string* err) {
    ProgBuilder b;
    PASM_OUTPUT_T assembled;
    EXPECT_TRUE(pasmAssemble(source, b, &assembled)) << assembled.error;
    std::string exe = dir + "/prog.exe";
    EXPECT_TRUE(pbWriteFile(exe, b.peFile()));
    std::string cmd = "cd " + dir + " && MXPATH=" + dir + " " + tsBuildDir() + "/bin/vexrun " + exe + " > " + dir +
                      "/stdout 2> " + dir + "/stderr";
    int status = std::system(cmd.c_str());
    *out = tsReadFile(dir + "/stdout");
    *err = tsReadFile(dir + "/stderr");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// A field named by the send's argument: read into the box (227), and the
// box's text written back into it (226) through the "DBMS:" channel.
TEST_F(TextControlFields, FieldReadAndWrittenThroughTheChannel) {
  std::string out, err;
  int code = run(R"(
.string empty 4
.string ada 20 "ADA"
.string bea 20 "BEA"
.string line 80 ""
.sendlist mkEdit data:empty const:62 const:0 const:0 const:0
.sendlist readField const:227 field:5.2
.sendlist writeField const:226 field:5.2
.sendlist line0 const:17 const:0 data:line
.sendlist clear const:59
.sendlist append const:799 data:bea
        384 const:5 const:0
        MOVESTR data:ada field:5.2
        1089 none const:mkEdit
        1102 none
        1099 const:3 const:readField
        1099 const:3 const:line0
        261 data:line none
        1099 const:3 const:clear
        1099 const:3 const:append
        1099 const:3 const:writeField
        261 field:5.2 none
        END
)", &out, &err);
  EXPECT_EQ(code, 0) << err;
  EXPECT_EQ(out, "ADA       \r\nBEA       \r\n") << err;
}
}  // namespace
