// The runtime's start-up services as a program started by vexrun meets them:
// Typegard answers the date-time operations, a run without it does not start,
// and a printer the user set is kept.
#include <cstdio>
#include <filesystem>
#include <string>

#include "expfuncs.h"
#include "tests/support/exprasm.h"
#include "valrecords.h"
#include "value.h"
#include "vexrun_fixture.h"

namespace fs = std::filesystem;

namespace {
class RuntimeServices : public VexrunTest {};

// ".bytes NAME ..." holding the expression code.
std::string expression(const std::string& name, ExprAsm& a) {
  std::string line = ".bytes " + name;
  char hex[4];
  for (uint8_t byte : a.bytes()) {
    std::snprintf(hex, sizeof hex, " %02x", byte);
    line += hex;
  }
  return line + "\n";
}

DATETIME_T dateTime(int year, int month, int day) {
  return DATETIME_T{int16_t(year), uint16_t(month), uint16_t(day), 0, 0, 0, 0};
}

// ISDATEVALID of the value the code so far leaves on the stack.
ExprAsm& isDateValid(ExprAsm& a, int32_t type) {
  return a.op(FN_ISDATEVALID).word(0).word(int16_t(type | 0x40)).word(0).output(TYPE_INTEGER);
}

// The results of the date-time operations, one line each.
std::string dateTimeProgram() {
  std::string source;
  DATETIME_T leap2004 = dateTime(2004, 2, 29), leap2100 = dateTime(2100, 2, 29), sunday = dateTime(2005, 1, 2);
  ExprAsm valid2004, valid2100, validNow, weekday;
  valid2004.constRecord(TYPE_DATETIME, &leap2004, sizeof leap2004);
  source += expression("valid2004", isDateValid(valid2004, TYPE_DATETIME));
  valid2100.constRecord(TYPE_DATETIME, &leap2100, sizeof leap2100);
  source += expression("valid2100", isDateValid(valid2100, TYPE_DATETIME));
  validNow.op(FN_CURRENTDATETIME);
  source += expression("validnow", isDateValid(validNow, TYPE_DATETIME));
  weekday.constRecord(TYPE_DATETIME, &sunday, sizeof sunday).op(FN_DATEGETDAYOFWEEK).output(TYPE_INTEGER);
  source += expression("weekday", weekday);
  return source + R"(
        261 expr:valid2004/INTEGER none
        261 expr:valid2100/INTEGER none
        261 expr:validnow/INTEGER none
        261 expr:weekday/INTEGER none
        END
)";
}

TEST_F(RuntimeServices, DateTimeOperationsAnswerThroughTypegard) {
  program(dateTimeProgram());
  RUN_T r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1\r\n0\r\n1\r\n1\r\n");   // 29 Feb 2004 valid, 2100 not; now valid; 2 Jan 2005 a Sunday
}

// The XML-schema text of a date-time read into a DATETIME variable (command
// 749 with the type, the text and the variable as its further operands); a
// bad month posts 16, seen at the trap line.
TEST_F(RuntimeServices, SchemaTextIsReadAsADateTime) {
  enum : uint32_t { DT_OFFSET = 1 };   // dt is the first variable of the data area
  const int32_t fields[] = {FN_DATEGETYEAR, FN_DATEGETMONTH, FN_DATEGETDAY,
                            FN_DATEGETHOUR, FN_DATEGETMINUTE, FN_DATEGETSECOND};
  struct Case {
    const char* text;
    std::string out;
  };
  const Case cases[] = {
      {"2005-01-02T03:04:05.123Z", "2005\r\n1\r\n2\r\n3\r\n4\r\n5\r\n"},
      {"2005-13-02T00:00:00", "error\r\n16\r\n"},
  };
  for (const Case& c : cases) {
    std::string source = ".var dt DATETIME\n.string text 40 \"" + std::string(c.text) + "\"\n" +
                         ".string errtext 20 \"error\"\n.header trapline 9\n";   // the line after END
    std::string show;
    for (int32_t field : fields) {
      ExprAsm a;
      a.operand(TYPE_DATETIME, pbData(DT_OFFSET, PB_DATETIME)).op(field).output(TYPE_INTEGER);
      std::string name = "field" + std::to_string(field);
      source += expression(name, a);
      show += "        261 expr:" + name + "/INTEGER none\n";
    }
    source += "        749 none const:0\n" + show +
              "        END\n"
              "trap:   261 data:errtext none\n"
              "        261 sysint:5 none\n"
              "        END\n";
    ProgBuilder b;
    PASM_OUTPUT_T out;
    ASSERT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    ASSERT_EQ(out.data["dt"], DT_OFFSET);
    // The further operands, the type, the text and the variable, at position
    // 0: they start after the area's first byte.
    const OPERAND_T further[] = {pbConst(TYPE_DATETIME), pbData(out.data["text"], PB_STRING),
                                 pbData(DT_OFFSET, PB_DATETIME)};
    b.addArgList(nullptr, 1);
    b.addArgList(further, sizeof further);
    pbWriteFile(dir_ + "/prog.exe", b.peFile());
    RUN_T r = run();
    EXPECT_EQ(r.exitCode, 0) << c.text << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.text;
  }
}

// A run whose library directories hold no usable Typegard does not start: the
// message is shown and the run ends through the abort path.
TEST_F(RuntimeServices, WithoutTypegardTheProgramDoesNotRun) {
  program(".string t 20 \"ran\"\n 261 data:t none\n END\n");
  fs::create_directories(dir_ + "/empty");
  fs::create_directories(dir_ + "/broken");
  fs::copy_file(tsBuildDir() + "/lib/libtypegard_noentry.so", dir_ + "/broken/libtypegard.so");
  // A runtime installed in a directory of its own, without the library.
  fs::create_directories(dir_ + "/runtime");
  fs::create_symlink(fs::canonical(tsBuildDir() + "/lib/libvexcore.so"), dir_ + "/runtime/libvexcore.so");
  struct Case {
    std::string env, message;
  };
  const Case cases[] = {
      {"LD_LIBRARY_PATH=" + dir_ + "/runtime VX_LIBRARY_PATH=" + dir_ + "/empty",
       "MORVEX CRITICAL ERROR: Cannot Load TYPEGARD.DLL - Error: 126\n"},
      // The library path is searched before the runtime's own directory.
      {"VX_LIBRARY_PATH=" + dir_ + "/broken", "MORVEX CRITICAL ERROR: Cannot find TypesProc in TYPEGARD.DLL - Error: 127\n"},
  };
  for (const Case& c : cases) {
    RUN_T r = run(c.env);
    EXPECT_EQ(r.exitCode, 223) << c.env;
    EXPECT_EQ(r.out, "") << c.env;
    EXPECT_EQ(r.err, c.message) << c.env;
  }
  RUN_T r = run("VX_LIBRARY_PATH=" + dir_ + "/empty");   // then the runtime's own directory
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ran\r\n");
}

// MXPRINTER names the printer device of "LST:": "WINLST:" unless the user
// set one, which is kept (here a file that takes the program's output).
TEST_F(RuntimeServices, ThePrinterSetByTheUserIsKept) {
  program(R"(
.string name 20 "MXPRINTER"
.string value 40
        719 data:name data:value
        261 data:value none
        END
)");
  RUN_T r = run();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "WINLST:\r\n");
  r = run("MXPRINTER=printed.txt");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(tsReadFile(dir_ + "/printed.txt"), "printed.txt\r\n");
}
}  // namespace
