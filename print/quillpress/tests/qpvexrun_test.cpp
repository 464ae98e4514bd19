// The exports as a report program reaches them: a program run by vexrun
// declares them from "QUILLPRESS.DLL" and shows what they answer.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "expr.h"
#include "runtime/integration/tests/vexrun_fixture.h"
#include "tests/support/exprasm.h"
#include "value.h"

namespace {
// Command numbers as they appear in the program text. The trap line in source() spells out the 261
// of CMD_SHOW itself, so the two have to change together.
enum : int32_t { CMD_DECLARE = 1356, CMD_SHOW = 261 };

// A program of declarations of integer functions (bound at declaration)
// and shown calls, ending in a line that shows the pending error's number.
class QpProgram {
 public:
  // Ids start at 1 and equal the position in functions_ plus one; source() relies on this when it
  // names the declN records. The statement is kept as "DECL n" because the offset of its record is
  // unknown until the program has been assembled once.
  int32_t declare(const std::string& function) {
    int32_t id = int32_t(functions_.size()) + 1;
    std::string n = std::to_string(id);
    strings_ += ".string lib" + n + " 60 \"QUILLPRESS.DLL\"\n.string fn" + n + " 60 \"" + function + "\"\n";
    functions_.push_back(function);
    lines_.push_back("DECL " + n);
    return id;
  }
  // Shows the answer of function `id` with `args` (pushed last first).
  void show(int32_t id, ExprAsm& args) {
    // Completes the caller's expression in place: the pushes are already in args, and the call and
    // its output go after them. An ExprAsm is therefore good for one call only.
    args.routine(TYPE_INTEGER, id).output(TYPE_INTEGER);
    std::string n = std::to_string(exprs_.size());
    exprs_.push_back(args.bytes());
    lines_.push_back(std::to_string(CMD_SHOW) + " expr:call" + n + "/INTEGER none");
  }
  // Called twice. Without offsets, each place that needs one gets a 1, and assembling that text
  // tells where the data lands. With those offsets the same text is written again with real
  // values. The records have the same size in both passes, so the offsets from the first still
  // hold in the second.
  std::string source(const PASM_OUTPUT_T* offsets) const {
    std::string s = strings_;
    for (size_t i = 0; i < functions_.size(); ++i) s += bytes("decl" + std::to_string(i + 1), record(i + 1, offsets));
    for (size_t i = 0; i < exprs_.size(); ++i) s += bytes("call" + std::to_string(i), exprs_[i]);
    s += ".header trapline " + std::to_string(lines_.size() + 2) + "\n";
    for (const std::string& l : lines_) {
      // rfind with position 0 tests for the prefix only; substr(5) then leaves the id.
      if (l.rfind("DECL ", 0) == 0) {
        uint32_t at = offsets ? offsets->data.at("decl" + l.substr(5)) : 1;
        s += "        " + std::to_string(CMD_DECLARE) + " none const:" + std::to_string(at) + "\n";
      } else {
        s += "        " + l + "\n";
      }
    }
    return s + "        END\ntrap:   261 sysint:5 none\n        END\n";
  }

 private:
  static std::string bytes(const std::string& name, const std::vector<uint8_t>& b) {
    std::string line = ".bytes " + name;
    // Room for a space, two hex digits and the NUL.
    char hex[4];
    for (uint8_t byte : b) {
      std::snprintf(hex, sizeof hex, " %02x", byte);
      line += hex;
    }
    return line + "\n";
  }
  // The declaration's five operands after one byte: id, flags (1: bound at
  // declaration), library, function, result type.
  std::vector<uint8_t> record(size_t id, const PASM_OUTPUT_T* offsets) const {
    std::string n = std::to_string(id);
    OPERAND_T ops[5] = {pbConst(int32_t(id)), pbConst(1), pbData(offsets ? offsets->data.at("lib" + n) : 1, PB_STRING),
                        pbData(offsets ? offsets->data.at("fn" + n) : 1, PB_STRING), pbConst(TYPE_INTEGER)};
    // Two zero bytes lead and the operands are copied in from offset 2, in their memory layout.
    std::vector<uint8_t> b(2 + sizeof ops, 0);
    std::memcpy(b.data() + 2, ops, sizeof ops);
    return b;
  }
  std::string strings_;
  std::vector<std::string> functions_;
  std::vector<std::vector<uint8_t>> exprs_;
  std::vector<std::string> lines_;
};

// Arguments in the order a call names them.
struct ARG_T {
  // Selects which of the two values below counts; n() and s() fill the other with a neutral one.
  bool text;
  int32_t number;
  std::string string;
};
ARG_T n(int32_t v) { return {false, v, ""}; }
ARG_T s(const std::string& v) { return {true, 0, v}; }

// A test queues its calls with call() and then runs them all with one runProgram(). The calls
// share one process, so pages, headers and flags set by one are seen by those after it.
class QuillpressProgram : public VexrunTest {
 protected:
  void call(const std::string& function, const std::vector<ARG_T>& args) {
    // A function is declared at its first call and its id reused afterwards, so repeated calls to
    // CreatePage add one declaration and several shown expressions.
    auto known = ids_.find(function);
    int32_t id = known != ids_.end() ? known->second : (ids_[function] = p_.declare(function));
    ExprAsm a;
    // Walks the arguments backwards because the last is pushed first: for SetFont with "Courier
    // New" and 11, the 11 is pushed and then the string.
    for (auto it = args.rbegin(); it != args.rend(); ++it) {
      if (it->text)
        a.constString(it->string).op(EXP_OP_PUSH_STRING_ARGUMENT);
      else
        a.constInt(TYPE_INTEGER, it->number).output(TYPE_INTEGER).op(EXP_OP_PUSH_ARGUMENT);
    }
    p_.show(id, a);
  }
  RUN_T runProgram(const std::string& env = "") {
    // This builder only serves to find the data offsets; its program is dropped and the text with
    // real offsets is the one that runs.
    ProgBuilder first;
    PASM_OUTPUT_T placed;
    EXPECT_TRUE(pasmAssemble(p_.source(nullptr), first, &placed)) << placed.error;
    program(p_.source(&placed));
    // The registry and the profile files both come from the test's own directory, and no display
    // is used. Settings in env follow the fixed ones.
    return run("VX_REGISTRY_DIR=" + dir_ + " VX_PROFILE_DIR=" + dir_ + " VX_DISPLAY=none " + env);
  }
  QpProgram p_;
  std::map<std::string, int32_t> ids_;
};

TEST_F(QuillpressProgram, ExportsAnswerAReportProgram) {
  struct CASE_T {
    const char* function;
    std::vector<ARG_T> args;
    int32_t answer;
  };
  // The order is part of the test, since answers depend on the calls before. CreatePage counts 1,
  // 2, 3 and starts again at 1 after ClearDocument and after ClearPrinter. Header 5 can be written
  // because it was begun above, while 6 never was and gives 0.
  const CASE_T cases[] = {
      {"CreatePage", {n(0)}, 1},
      {"CreatePage", {n(4)}, 2},
      {"CreatePage", {n(-1)}, 3},
      {"RGBToQuillpressColor", {n(255), n(0), n(0)}, 65280},
      {"SetFont", {s(""), n(0)}, 0},
      {"SetFont", {s("Courier New"), n(11)}, 1},
      {"SetFontStyle", {n(16 | 2)}, 1},
      {"WriteLineToPage", {n(1), s("A\r\n\r\nB"), n(6), n(0), n(0), n(-1)}, 1},
      {"WriteLineToPage", {n(9), s("lost"), n(4), n(1), n(0), n(-1)}, 1},
      {"WriteLineToPositionMm", {n(9), s("lost"), n(4), n(1), n(254), n(-1)}, 0},
      {"WriteLineToPositionInchEx", {n(2), s("kept"), n(4), n(1), n(100), n(2), n(300)}, 1},
      {"DrawLineMm", {n(1), n(-999), n(254), n(254), n(0), n(0), n(0), n(0)}, 1},
      {"DrawLineInch", {n(9), n(0), n(0), n(100), n(0), n(0), n(0), n(0)}, 0},
      {"DrawRectInch", {n(3), n(0), n(0), n(100), n(50), n(0), n(0), n(1), n(0), n(0), n(1)}, 1},
      {"DrawBitmapToPageInch", {n(1), s("logo.bmp  "), n(10), n(0), n(0), n(100), n(100), n(0)}, 1},
      {"SetFirstPagePaperSource", {n(1001)}, 0},
      {"SetFirstPagePaperSource", {n(2500)}, 1},
      {"BeginHeader", {n(10000), n(0), n(2)}, 0},
      {"BeginHeader", {n(5), n(0), n(2)}, 1},
      {"WriteLineToPage", {n(99), s("header text"), n(11), n(1), n(0), n(-1)}, 1},
      {"EndHeader", {}, 1},
      {"WriteHeaderToPage", {n(1), n(5), n(0), n(11)}, 1},
      {"WriteHeaderToPage", {n(1), n(6), n(0), n(2)}, 0},
      {"ConfirmLines", {n(2), n(3)}, 1},
      {"ClearDocument", {}, 1},
      {"CreatePage", {n(0)}, 1},
      {"ClearPrinter", {}, 1},
      {"WriteEscape", {n(1), n(4103), s("ab"), n(2)}, 0},
      {"CreatePage", {n(0)}, 1},
  };
  std::string expected;
  for (const CASE_T& c : cases) {
    call(c.function, c.args);
    // Each shown answer is a line ending in CR LF. An error caught by the trap shows a number of
    // its own, so it would break the comparison as well.
    expected += std::to_string(c.answer) + "\r\n";
  }
  RUN_T r = runProgram();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected) << r.err;
}

// A report program that sets its print code and prints to a PDF printer.
TEST_F(QuillpressProgram, AProgramPrintsItsDocument) {
  std::string pdf = dir_ + "/report.pdf", log = dir_ + "/print.log";
  // The profile names "Paper" as the default printer, with the driver vxpdf and the PDF's path as
  // its port, so printing without a dialog ends up in that file.
  std::ofstream(dir_ + "/win.ini") << "[windows]\r\nDevice=Paper,vxpdf," << pdf << "\r\n[devices]\r\nPaper=vxpdf," << pdf
                                   << "\r\n[printer Paper]\r\nBins=7,1,4\r\n";
  struct CASE_T {
    const char* function;
    std::vector<ARG_T> args;
    int32_t answer;
  };
  // The flags are a sum: 200000 + 4 + 90 + 1000 = 201094. Printing takes the 200000 off, which
  // leaves 1094 for the last query. The two answers of 5 agree with the lengths of "vxpdf" and
  // "Paper".
  const CASE_T cases[] = {
      {"CreatePage", {n(0)}, 1},
      {"WriteLineToPage", {n(1), s("hello from a report"), n(19), n(1), n(0), n(-1)}, 1},
      {"SetPrintDialogFlags", {n(200000 + 4 + 90 + 1000)}, 1},
      {"GetPrintDialogFlags", {}, 201094},
      {"IsPrintDialogFlag", {n(4)}, 1},
      {"SetSpecificPrintDialogFlag", {n(15)}, 0},
      {"GetCurrentDriver", {n(0)}, 5},
      {"GetCurrentDevice", {n(0)}, 5},
      {"QueryWriteEscape", {n(8)}, 1},
      {"QueryWriteEscape", {n(4103)}, 0},
      {"SetFirstPagePaperSource", {n(2500)}, 1},
      {"PrintDocument", {n(0)}, 1},
      {"GetPrintDialogFlags", {}, 1094},   // the page range is used up
  };
  std::string expected;
  for (const CASE_T& c : cases) {
    call(c.function, c.args);
    expected += std::to_string(c.answer) + "\r\n";
  }
  RUN_T r = runProgram("VX_PRINT_LOG=" + log + " VX_FIXED_FONTS=1");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, expected) << r.err;
  // The log and the PDF can be read now because the program has ended.
  std::ifstream f(log);
  std::stringstream logText;
  logText << f.rdbuf();
  EXPECT_NE(logText.str().find("page 1 paper=9 bin=4 orient=2"), std::string::npos) << logText.str();
  std::string txt = dir_ + "/report.txt";
  // Needs pdftotext on the path. A failure stops the test here, as there would be no text file to
  // search. The quotes keep paths with spaces whole.
  ASSERT_EQ(std::system(("pdftotext '" + pdf + "' '" + txt + "'").c_str()), 0);
  std::ifstream t(txt);
  std::stringstream text;
  text << t.rdbuf();
  EXPECT_NE(text.str().find("hello from a report"), std::string::npos) << text.str();
}
}  // namespace
