// Programs run by vexrun that keep texts in edit boxes: a screen page read
// through the "IMAGE:" channel named by a send's argument, lines set past
// the end, the text written to a file, and the errors a program sees.
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/integration/tests/vexrun_fixture.h"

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
