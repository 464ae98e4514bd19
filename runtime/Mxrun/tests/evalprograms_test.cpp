// Programs run through vexrun that evaluate texts with EVAL and write the
// results: nested built-in calls, conversion functions, date literals and
// memory written and read back through ALLOC.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "expfuncs.h"
#include "mxrun_fixture.h"
#include "tests/support/exprasm.h"
#include "tests/support/progasm.h"
#include "tests/support/testfiles.h"

namespace {
class EvalPrograms : public ::testing::Test {
 protected:
  // A program that evaluates each text with EVAL and writes the result as a
  // line. A text starting with ">" is evaluated into system integer 200
  // instead (an address the later texts read as |VI200).
  std::string program(const std::vector<std::string>& texts) {
    ProgBuilder b;
    std::string source = ".string s 400\n";
    for (const std::string& t : texts) {
      bool keep = t[0] == '>';
      ExprAsm code;
      code.constString(keep ? t.substr(1) : t).op(FN_EVAL).output(TYPE_STRING);
      b.alignData();
      std::string at = "expr:" + std::to_string(exasmAddToData(b, code));
      source += keep ? "        MOVE " + at + " sysint:200\n" : "        MOVE " + at + " data:s\n        261 data:s none\n";
    }
    source += "        END\n";
    PASM_OUTPUT_T out;
    EXPECT_TRUE(pasmAssemble(source, b, &out)) << out.error;
    return dir_.file("eval.exe", b.peFile());
  }
  // Runs the program in the temporary directory; stdout, or the exit code
  // and stderr when the run fails.
  std::string run(const std::string& file) {
    std::string out = dir_.path() + "/stdout", err = dir_.path() + "/stderr";
    std::string cmd = "cd " + dir_.path() + " && " + tsBuildDir() + "/bin/vexrun " + file + " > " + out + " 2> " + err;
    int status = std::system(cmd.c_str());
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string text = code == 0 ? tsReadFile(out) : "exit " + std::to_string(code) + ": " + tsReadFile(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return text;
  }
  static std::string lines(const std::vector<std::string>& values) {
    std::string s;
    for (const std::string& v : values) s += v + "\r\n";
    return s;
  }
  TempDir dir_;
};

TEST_F(EvalPrograms, NestedCallsConversionsAndDateLiterals) {
  // The first internal key, 256, has the physical code 600.
  dir_.file("mxini.cfg", std::vector<uint8_t>{'2', '5', '6', '=', '6', '0', '0', '\r', '\n'});
  std::string file = program({
      "(MOD(7,4))", "ABS(MOD(2,3))", "SQRT(SQRT(16))", "ROUND(SQRT(16))", "LEFT('abcdef', MOD(7,4))",
      "IF(1=1, MOD(7,4), 0)", "2 * (MOD(7,4))", "KEY_LOGICAL(KEY_PHYSICAL(256))",
      "INTEGER(19)", "INTEGER(2.5)", "NUMBER('12')", "IF(1=1, INTEGER(2.5), 0)", "12/31/2006",
  });
  EXPECT_EQ(run(file), lines({"3", "2", "2", "4", "abc", "3", "6", "256", "19", "2", "12", "2", "733056"}));
}

TEST_F(EvalPrograms, MemoryWrittenAndReadBackThroughAlloc) {
  std::string file = program({
      ">INTEGER(ALLOC(16))",   // the address as a number (as a text it reads the memory)
      "MEMSET(|VI200, 0, 16)",
      "STOREDW(|VI200, 0, 123456789)",
      "STOREW(|VI200, 4, 4660)",
      "STOREC(|VI200, 6, 65)",
      "DEREFDW(|VI200, 0)",
      "DEREFW(|VI200, 4)",
      "DEREFC(|VI200, 6)",
      "MEMCOPY(|VI200 + 8, |VI200, 4)",
      "MEMCOMPARE(|VI200, |VI200 + 8, 4)",
      "DEREFDW(|VI200, 8)",
      "FREE(|VI200)",
  });
  EXPECT_EQ(run(file), lines({"1", "1", "1", "1", "123456789", "4660", "65", "1", "0", "123456789", "1"}));
}
// The date and span fields of date-times the date functions make, and the
// current year: the date-time library loads at start-up.
TEST_F(EvalPrograms, DateFunctionsThroughVexrun) {
  // Every field set, the day first (valid in any month).
  auto at = [](int y, int d, int h, int mi, int s) {
    return "DATESETSECOND(DATESETMINUTE(DATESETHOUR(DATESETYEAR(DATESETMONTH(DATESETDAY(CURRENTDATETIME(), " +
           std::to_string(d) + "), 1), " + std::to_string(y) + "), " + std::to_string(h) + "), " +
           std::to_string(mi) + "), " + std::to_string(s) + ")";
  };
  std::string d = at(2005, 2, 3, 4, 5), span = "(" + at(2005, 5, 6, 8, 10) + " - " + d + ")";
  std::time_t now = std::time(nullptr);
  int before = std::localtime(&now)->tm_year + 1900;
  std::string out = run(program({
      "DATEGETYEAR(" + d + ")", "DATEGETMONTH(" + d + ")", "DATEGETDAY(" + d + ")", "DATEGETHOUR(" + d + ")",
      "DATEGETMINUTE(" + d + ")", "DATEGETSECOND(" + d + ")", "DATEGETDAYOFWEEK(" + d + ")",
      "DATEGETDAYOFYEAR(" + d + ")", "SPANDAYS" + span, "SPANHOURS" + span, "SPANMINUTES" + span,
      "SPANSECONDS" + span, "DATEGETYEAR(CURRENTDATETIME())",
  }));
  now = std::time(nullptr);
  int after = std::localtime(&now)->tm_year + 1900;
  std::string fields = lines({"2005", "1", "2", "3", "4", "5", "1", "2", "3", "3", "4", "5"});
  EXPECT_TRUE(out == fields + lines({std::to_string(before)}) || out == fields + lines({std::to_string(after)}))
      << out;
}
}  // namespace
