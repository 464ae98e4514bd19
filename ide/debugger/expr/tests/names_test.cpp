// Names of a program paused under the engine inside a method that the
// object system's message dispatch called: globals, struct members, an
// indicator, constants, locals and arguments of the selected call level and
// the locals of a procedure that is not active, evaluated in the debugger
// and through vxdbg's print and info icode.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

#include "engine/tests/EngineFixture.h"
#include "expr/CExpressionEvaluator.h"
#include "expr/IcodeTranslation.h"
#include "expr/ValueText.h"
#include "tests/support/dbgbuilder.h"
#include "tests/support/progasm.h"

using namespace dbgtest;

namespace {
enum : int16_t { C_CREATE = 1089, C_END = 1102, C_CLASS = 1107, C_METHOD = 1108, SEND_STORE = 1099 };

// Sets the globals, makes a class with the method "body" (the placeholder
// lines are filled in below), one object of it, and sends the method with
// the arguments 41 and the text of s. Only the method's body has a source
// line. Commands 2 and 3 form a procedure that never runs; {NAME} stands
// for a label's command or a data name's offset.
const char PROGRAM[] = R"(.string s 20 "hello"
.string s2 20 "shared global"
.real r 2.75
.arraydesc Three INTEGER 3
.structdesc Box N=INTEGER A=array:Three
.structvar bx Box
.elemref bxn data:bx Box const:0
.elemref bxa2 data:bx Box const:1 const:2
.symbol Total |VI200
.symbol Greeting |VS{s}
.symbol Ratio |VR{r}
.symbol Parcel |VK{bx}
.symbol Flag |5
.symbol dup |VR{r}
.symbol shared |VS{s2}
.symbol Hello "\"hi there\""
.symbol Mask |CI$1F
.symbol Noon |CT12:00
.symbol OBJ$1$ENDPROC 3
.symbol OBJ${meth}$ENDPROC {ret}
.local shared |SI1 2
.local onlylocal |SI1 2
.local n1 |SI1 {body}
.local r2 |RR2 {body}
.local a1 |SI-2 {body}
.local a2 |SS-3 {body}
.local a3 |SI-4 {body}
.local dup |SI1 {body}
.fieldref Customer.Name |FS3,2 1
.nolines
        MOVEINT const:42 sysint:200
        MOVEINT const:5 data:bxn
        MOVEINT const:9 data:bxa2
        MOVEINT const:1 ind:5
cls:    NOP
meth:   NOP
        1110 const:2
        MOVEINT const:77 stack:1
        MOVEREAL data:r stack:2/REAL
.lines
body:   INC sysint:202
.nolines
ret:    1104 const:0
make:   NOP
made:   NOP
send:   NOP
        END
)";

int32_t argList(ProgBuilder& b, const std::vector<OPERAND_T>& ops) {
  std::vector<uint8_t> bytes(1 + ops.size() * sizeof(OPERAND_T));
  bytes[0] = uint8_t(ops.size());
  std::memcpy(bytes.data() + 1, ops.data(), ops.size() * sizeof(OPERAND_T));
  return int32_t(b.addArgList(bytes.data(), uint32_t(bytes.size())));
}

// The source with every {NAME} replaced from `values`.
std::string filled(std::string text, const std::map<std::string, uint32_t>& values) {
  for (size_t at = text.find('{'); at != std::string::npos; at = text.find('{', at)) {
    size_t close = text.find('}', at);
    auto it = values.find(text.substr(at + 1, close - at - 1));
    std::string v = it == values.end() ? "0" : std::to_string(it->second);
    text.replace(at, close - at + 1, v);
  }
  return text;
}

struct StopAtStart : Recorder {
  dbg::CDebuggerEngine* engine = nullptr;
  dbg::HRESULT OnProgramInit() override {
    engine->StopAtFirstLine();
    return Recorder::OnProgramInit();
  }
};

class PausedNames : public EngineTest {
 protected:
  // Writes the program file and its debug information; false on failure.
  void build() {
    prog_ = dir_ + "/names.exe";
    ProgBuilder first;
    PASM_OUTPUT_T layout;
    ASSERT_TRUE(pasmAssemble(filled(PROGRAM, {}), first, &layout)) << layout.error;
    std::map<std::string, uint32_t> values = layout.data;
    for (auto& [name, line] : layout.labels) values[name] = line;
    ProgBuilder b;
    ASSERT_TRUE(pasmAssemble(filled(PROGRAM, values), b, &out_, prog_ + ".vxa")) << out_.error;
    auto line = [&](const char* label, int16_t code, OPERAND_T op1, std::vector<OPERAND_T> list) {
      b.at(out_.labels.at(label), ProgBuilder::record(code, op1, list.empty() ? pbNone() : pbConst(argList(b, list))));
    };
    OPERAND_T empty = pbData(b.addString(8, ""), PB_STRING), name = pbData(b.addString(8, "one"), PB_STRING);
    line("cls", C_CLASS, pbSysint(201), {pbConst(2), pbConst(0), pbConst(0), empty});
    line("meth", C_METHOD, pbConst(int32_t(out_.labels.at("ret"))), {pbConst(6500), pbConst(127)});
    line("make", C_CREATE, pbNone(), {name, pbConst(127), pbConst(0), pbConst(0), pbConst(0)});
    line("made", C_END, pbNone(), {});
    line("send", SEND_STORE, pbConst(3),
         {pbConst(6500), pbConst(41), pbData(out_.data.at("s"), PB_STRING), pbSysint(210)});
    ASSERT_TRUE(pbWriteFile(prog_, b.peFile()));
    ASSERT_TRUE(out_.debug.write(dbgFileName(prog_)));
  }
  std::string at(const char* name) { return std::to_string(out_.data.at(name)); }

  std::string prog_;
  PASM_OUTPUT_T out_;
};

// Runs vxdbg on `program` with `input`; its stdout lines.
std::vector<std::string> vxdbg(const std::string& dir, const std::string& program, const std::string& input) {
  std::string in = dir + "/input", out = dir + "/output";
  std::ofstream(in) << input;
  std::string cmd = buildDir() + "/bin/vxdbg " + program + " < " + in + " > " + out + " 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  return lines;
}
}  // namespace

TEST_F(PausedNames, EvaluatedAtTheSelectedCallLevel) {
  ASSERT_NO_FATAL_FAILURE(build());
  StopAtStart rec;
  EngineStop stop{engine_};
  rec.engine = engine_.get();
  engine_->Advise(&rec);
  ASSERT_EQ(engine_->StartProgram(prog_), dbg::S_OK);
  ASSERT_TRUE(rec.waitFor("paused")) << ::testing::PrintToString(rec.events());
  ASSERT_EQ(engine_->SelectedLevel(), 1);

  auto outcome = [&](const std::string& text) {
    try {
      expr::ResultType r = expr::impl::CExpressionEvaluator(*engine_).Evaluate(text);
      return std::to_string(r.Kind()) + (r.IsLValue() ? " lvalue " : " rvalue ") + expr::ResultToText(r);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  };
  struct Case {
    const char* text;
    std::string expected;
  };
  auto check = [&](std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
  };
  const std::string UNDEFINED = "': undefined symbol, or variable out of scope";
  check({
      {"Total", "3 lvalue 42"},                 // a system integer
      {"TOTAL", "3 lvalue 42"},
      {"total + 1", "3 rvalue 43"},
      {"Greeting", "0 lvalue hello"},
      {"Ratio * 2", "5 rvalue 5.5"},
      {"Parcel", "19 lvalue (struct Box )"},
      {"Parcel.N", "3 lvalue 5"},               // Parcel.N is no symbol: Parcel, then the member
      {"PARCEL.n", "3 lvalue 5"},
      {"Parcel.A[2]", "3 lvalue 9"},
      {"parcel . a [ 1 + 1 ] * 2", "3 rvalue 18"},
      {"Parcel.Q", "error: 'Q': undefined symbol, no such struct member"},
      {"Flag", "6 lvalue true"},                // indicator 5
      {"Hello", "0 rvalue hi there"},
      {"Mask", "3 rvalue 31"},
      {"Noon", "error: Unhandled type"},
      {"n1", "3 lvalue 77"},                    // the cell's own type
      {"r2", "5 lvalue 2.75"},
      {"a1", "3 lvalue 41"},
      {"A2", "0 lvalue hello"},
      {"a1 + n1", "3 rvalue 118"},
      {"a3", "error: 'a3" + UNDEFINED},         // an argument the caller did not pass
      {"dup", "3 lvalue 77"},                   // the local before the global
      {"shared", "0 lvalue shared global"},     // a local of another procedure: the global
      {"onlylocal", "error: 'onlylocal" + UNDEFINED},
      {"Customer.Name", "error: 'Customer" + UNDEFINED},
  });
  std::string posted;
  ASSERT_TRUE(expr::RuntimeExpressionText(*engine_, "dup + a1 + Flag", &posted));
  EXPECT_EQ(posted, "|VR" + at("r") + " + |SI-2 + |5");   // the global before the local

  // At the outer level the method's locals and arguments are gone.
  ASSERT_EQ(engine_->SelectActiveQueueLevel(0), dbg::S_OK);
  check({
      {"a1", "error: 'a1" + UNDEFINED},
      {"n1", "error: 'n1" + UNDEFINED},
      {"dup", "5 lvalue 2.75"},
      {"Total", "3 lvalue 42"},
  });
  ASSERT_TRUE(expr::RuntimeExpressionText(*engine_, "a1 + dup", &posted));
  EXPECT_EQ(posted, "A1 + |VR" + at("r"));
  stopAndWait();
}

TEST_F(PausedNames, PrintedAndTranslatedByVxdbg) {
  ASSERT_NO_FATAL_FAILURE(build());
  std::vector<std::string> lines = vxdbg(dir_, prog_,
                                         "print Total\nstart\n"
                                         "print total * 2\nprint Greeting\nprint Parcel.N\nprint parcel.A[2]\n"
                                         "print Flag\nprint Hello\nprint Mask\nprint Noon\nprint a1 + n1\nprint a2\n"
                                         "print r2\nprint dup\nprint shared\nprint onlylocal\nprint Customer.Name\n"
                                         "print Order.Total\nprint GetName(a1)\nprint 1 +\nprint ''\nprint 2 ^ 3 * 2\n"
                                         "info icode dup + a1\ninfo icode f(Greeting, Total)\ninfo icode Parcel.N + 1\n"
                                         "info icode customer.name = 'x'\ninfo icode Flag\ninfo icode " +
                                             std::string(1100, '1') + "\n"
                                         "frame 0\nprint a1\ninfo icode a1\n"
                                         "continue\nprint Total\nquit\n");
  const std::string UNDEFINED = "': undefined symbol, or variable out of scope]";
  std::string source = PROGRAM;
  size_t bodyLine = 1 + size_t(std::count(source.begin(), source.begin() + source.find("body:"), '\n'));
  std::vector<std::string> expected{
      "error: the program is not paused",
      "init",
      "paused at " + prog_ + ".vxa:" + std::to_string(bodyLine),
      "84",
      "\"hello\"",
      "5",
      "9",
      "true",
      "\"hi there\"",
      "31",
      "Internal Error: Unhandled type",
      "118",
      "\"hello\"",
      "2.75",
      "77",
      "\"shared global\"",
      "[Error: 'onlylocal" + UNDEFINED,
      // Listed fields and calls go to the runtime, whose errors come back
      // as its texts.
      "\"Error: File Is Not Open Tablenumber = 3, Source = API.Get_Field_Value\"",
      "[Error: 'Order" + UNDEFINED,
      "\"Error: Unknown function or message GETNAME\"",
      "[Error: syntax error]",
      "",
      "16",
      "|VR" + at("r") + " + |SI-2",
      "F(|VS" + at("s") + " , |VI200)",
      "|VK" + at("bx") + ".N + 1",
      "|FS3,2 = 'X'",
      "|5",
      "error: expression too long (1100 characters, at most 1023)",
      "#0 command " + std::to_string(out_.labels.at("send")),
      "[Error: 'a1" + UNDEFINED,
      "A1",
      "continuing",
      "exit 0",
      "error: the program is not paused",
  };
  EXPECT_EQ(lines, expected);
}
