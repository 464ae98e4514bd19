// A report program run through vexrun in its own process: pages with
// windows, a page break, a word-wrapped note, all into an output file.
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "mxrun_fixture.h"
#include "tests/support/progasm.h"

namespace {
std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}

// Reads bytes unchanged, so the comparison also covers CR LF and the form feed.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ReportProgram, OutputFileMatchesByteForByte) {
  TempDir dir;
  std::string report = dir.path() + "/report.txt";
  // Windows are numbered through both pages: 1 and 2 on the first, 3 on the second. The loop
  // leaves through indicator 122 before printing, so no empty note line follows the last one.
  std::string source = R"(
.string out 200 ")" + report + R"("
.string apples 20 "Apples"
.string pears 20 "Pears"
.string note 100 "one two three four"
.page "Item: ______  Qty: _____\n"
.page "Note: __________\n"
        512 data:out none
        MOVEINT const:4 sysint:25      ; four lines to a page
        MOVEINT const:0 sysint:26      ; a page ends with a form feed
        517 data:apples form:1
        518 const:12 form:2
        514 const:1 none
        515 const:2 none               ; 2 + 2 lines fit
        517 data:pears form:1
        518 const:7 form:2
        514 const:1 none
        515 const:2 none               ; 4 + 2 do not: form feed
        521 data:note form:3
loop:   522 const:2 none
        JUMP const:done [122]
        514 const:2 none
        JUMP const:loop
done:   513 none none
        END
)";
  ProgBuilder b;
  PASM_OUTPUT_T out;
  ASSERT_TRUE(pasmAssemble(source, b, &out)) << out.error;
  std::string program = dir.file("report.exe", b.peFile());
  // The report goes to its own file, so standard output is dropped; standard error is kept for the
  // failure message.
  std::string cmd = "cd " + dir.path() + " && " + buildDir() + "/bin/vexrun " + program + " > /dev/null 2> " +
                    dir.path() + "/stderr";
  int status = std::system(cmd.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(dir.path() + "/stderr");
  // Each page counts two lines. After the first, 2 + 2 fits the length of 4; after the second, 4 +
  // 2 does not, so the form feed comes before the note.
  EXPECT_EQ(readFile(report),
            "Item: Apples  Qty:    12\r\n"
            "Item: Pears   Qty:     7\r\n"
            "\f"
            "Note: one two   \r\n"
            "Note: three     \r\n"
            "Note: four      \r\n");
  // TempDir removes only files made through its file(), and rmdir needs an empty directory, so
  // these two go by hand.
  std::remove(report.c_str());
  std::remove((dir.path() + "/stderr").c_str());
}
}  // namespace
