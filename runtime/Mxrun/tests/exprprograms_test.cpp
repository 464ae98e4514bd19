// Programs run through vexrun whose lines evaluate compiled expressions over
// their variables: INTEGER, NUMBER and STRING chains as programs have them,
// the values they write, and the errors they post with their lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <string>

#include "mxrun_fixture.h"
#include "tests/support/progasm.h"
#include "tests/support/testfiles.h"

namespace {
// Each test turns a source text into an executable in a temporary directory and compares what
// vexrun writes when it runs it.
class ExprPrograms : public ::testing::Test {
 protected:
  // Assembles the source twice: the first pass finds the data offsets that
  // the expressions' variable words name ({name} is the 1-based offset of
  // data name, {name-1} the offset from 0).
  std::string program(const std::string& source) {
    std::map<std::string, uint32_t> offsets;
    // The offsets are known only after assembly, but the expressions need them as numbers. Pass 0
    // puts 1 for each name just to learn the layout, and pass 1 puts the real offsets. This relies
    // on the layout not depending on the numbers: if a is at 61, {a-1} becomes 60 and {a} 61.
    for (int pass = 0; pass < 2; ++pass) {
      std::string text = source;
      // The search goes on from the place of the replacement. The digits put there contain no
      // brace, so the next one is found and the loop ends.
      for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
        size_t end = text.find('}', at);
        std::string name = text.substr(at + 1, end - at - 1);
        // The suffix counts only when a name stands before it; the length test also keeps the
        // subtraction from going below zero.
        bool fromZero = name.size() > 2 && name.compare(name.size() - 2, 2, "-1") == 0;
        if (fromZero) name.resize(name.size() - 2);
        uint32_t v = offsets.count(name) ? offsets[name] - (fromZero ? 1 : 0) : 1;
        text.replace(at, end - at + 1, std::to_string(v));
      }
      // A new builder for each pass, or the second would append its data behind that of the first
      // and shift the offsets.
      ProgBuilder b;
      PASM_OUTPUT_T out;
      bool ok = pasmAssemble(text, b, &out);
      EXPECT_TRUE(ok) << out.error;
      // A failed assembly ends in the first pass; the expectation above has already recorded the
      // error text.
      if (pass == 1 || !ok) return dir_.file("expr.exe", b.peFile());
      offsets = out.data;
    }
    return "";
  }
  // Input comes from /dev/null, so a program that reads gets end of file instead of waiting. The
  // exit code must be 0 even for programs with failing expressions, because their trap handles the
  // errors.
  std::string run(const std::string& file) {
    std::string out = dir_.path() + "/stdout";
    std::string cmd = "cd " + dir_.path() + " && " + tsBuildDir() + "/bin/vexrun " + file + " > " + out +
                      " 2>/dev/null < /dev/null";
    int status = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << cmd;
    std::string text = tsReadFile(out);
    std::remove(out.c_str());
    return text;
  }
  TempDir dir_;
};

// Each line's expression is moved into s (or a typed variable) and written;
// the trap writes the error number and line of each failing expression.
TEST_F(ExprPrograms, ChainsOverVariablesWriteTheirValuesAndErrorsTheirLines) {
  // The integer chain gives (17 + 25) * 3 - 11 + 7 = 122. In wrap, 2147483647 + 1 becomes
  // -2147483648, and divided by 17 it is cut to -126322567. The NUMBER chains give (1234.5 + 0.25)
  // * 3 = 3704.25 and 1234.5 / 3 - 0.25 = 411.25.
  std::string file = program(R"(
.string name 40 "Morvex"
.string s 400
.string trapped 10 "trap "
.string at 10 " at "
.number a
.number b
.number c
.number r
.var half SHORT
.var byte UCHAR
.real x
.expr ia
CONST NUMBER 1234.5
OUTPUT NUMBER
.endexpr
.expr ib
CONST NUMBER 0.25
OUTPUT NUMBER
.endexpr
.expr ic
CONST NUMBER 3
OUTPUT NUMBER
.endexpr
.expr integer
VAR INTEGER 200
VAR INTEGER 201
ADD INTEGER
VAR INTEGER 202
MUL INTEGER
VAR INTEGER 203
SUB INTEGER
CONST INTEGER 7
ADD INTEGER
OUTPUT INTEGER
.endexpr
.expr wrap
VAR INTEGER 204
CONST INTEGER 1
ADD INTEGER
VAR INTEGER 200
DIV INTEGER
OUTPUT INTEGER
.endexpr
.expr number
VAR NUMBER {a-1}
VAR NUMBER {b-1}
ADD NUMBER
VAR NUMBER {c-1}
MUL NUMBER
OUTPUT NUMBER
.endexpr
.expr quotient
VAR NUMBER {a-1}
VAR NUMBER {c-1}
DIV NUMBER
VAR NUMBER {b-1}
SUB NUMBER
OUTPUT NUMBER
.endexpr
.expr greeting
CONST STRING "Hello, "
VAR STRING {name}
OP APPEND
CONST STRING "!"
OP APPEND
OUTPUT STRING
.endexpr
.expr nested
CONST STRING "<"
CONST STRING "["
VAR STRING {name}
OP APPEND
CONST STRING "]"
OP APPEND
OP APPEND
CONST STRING ">"
OP APPEND
OUTPUT STRING
.endexpr
.expr small
VAR SHORT {half-1}
CONST SHORT 100
MUL SHORT
OUTPUT INTEGER
.endexpr
.expr bytes
VAR UCHAR {byte-1}
CONST UCHAR 100
ADD UCHAR
OUTPUT INTEGER
.endexpr
.expr real
VAR REAL {x-1}
CONST REAL 0.5
MUL REAL
OUTPUT REAL
.endexpr
.expr divide
CONST STRING "a"
VAR STRING {name}
DIV STRING
OUTPUT STRING
.endexpr
.expr compare
VAR INTEGER 200
VAR INTEGER 201
LT INTEGER
OUTPUT INTEGER
.endexpr
        MOVEINT const:trap sysint:31
        MOVEINT const:17 sysint:200
        MOVEINT const:25 sysint:201
        MOVEINT const:3 sysint:202
        MOVEINT const:11 sysint:203
        MOVEINT const:2147483647 sysint:204
        MOVE expr:ia data:a
        MOVE expr:ib data:b
        MOVE expr:ic data:c
        MOVE const:300 data:half
        MOVE const:200 data:byte
        MOVE const:-3 data:x
        MOVE expr:integer data:s
        261 data:s none
        MOVE expr:wrap data:s
        261 data:s none
        MOVE expr:number data:r
        261 data:r none
        MOVE expr:quotient data:r
        261 data:r none
        MOVE expr:greeting data:s
        261 data:s none
        MOVE expr:nested data:s
        261 data:s none
        MOVE expr:compare data:s
        261 data:s none
        MOVE expr:real data:x
        261 data:x none
        MOVE expr:small data:s        ; line 29: 30000 fits SHORT
        261 data:s none
        MOVE const:400 data:half
        MOVE expr:small data:s        ; line 32: 40000 does not
        261 data:s none
        MOVE expr:bytes data:s        ; line 34: 300 does not fit UCHAR
        261 data:s none
        MOVE expr:divide data:s       ; line 36: strings do not divide
        261 data:s none
        END
trap:   262 data:trapped none
        262 sysint:5 none
        262 data:at none
        261 sysint:6 none
        ERROFF
        RETURN
)");
  // The trap's text comes before the value of the same line, since the program returns from the
  // trap and goes on to write s. The SHORT overflow still delivers 400 * 100 = 40000, the UCHAR
  // one keeps the low byte, 300 - 256 = 44, and the string division leaves an empty line. The line
  // numbers in the traps count program lines, so an added command shifts them.
  EXPECT_EQ(run(file),
            "122\r\n-126322567\r\n3704.25\r\n411.25\r\nHello, Morvex!\r\n<[Morvex]>\r\n1\r\n-1.5\r\n"
            "30000\r\ntrap 4382 at 32\r\n40000\r\ntrap 4382 at 34\r\n44\r\ntrap 56 at 36\r\n\r\n");
}
}  // namespace
