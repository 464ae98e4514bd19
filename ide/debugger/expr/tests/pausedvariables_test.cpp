// Variables of a program paused under the engine inside a method that the
// object system's message dispatch called: globals of every kind, an
// indicator, a struct with an array member, an array of structs and the
// method's arguments, read as the expression evaluator names them.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/tests/EngineFixture.h"
#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/Conversions.h"
#include "expr/Selectors.h"
#include "expr/ValueText.h"
#include "tests/support/dbgbuilder.h"
#include "tests/support/progasm.h"

using namespace dbgtest;

namespace {
enum : int16_t { C_CREATE = 1089, C_END = 1102, C_CLASS = 1107, C_METHOD = 1108, SEND_STORE = 1099 };

struct StopAtStart : Recorder {
  dbg::CDebuggerEngine* engine = nullptr;
  dbg::HRESULT OnProgramInit() override {
    engine->StopAtFirstLine();
    return Recorder::OnProgramInit();
  }
};

// The globals are set and printed, then a class with the method "body" is
// made (the placeholder lines are filled in below), one object of it, and
// the method is sent with the arguments 41 and the text of s. Only the
// method's body has a source line, so the program pauses there.
const char PROGRAM[] = R"(.string s 20 "hello"
.bytes i 2a 00 00 00
.bytes big 00 00 00 00 01 00 00 00
.real r 2.75
.bytes f 00 00 c0 3f
.bytes ch 41
.bytes uc c8
.bytes sh 18 fc
.bytes us ff ff
.bytes ui ff ff ff ff
.bytes bo 01
.bytes ub 01 00 00 00 00 00 00 80
.bytes cy 48 e8 01 00 00 00 00 00
.bytes ad 34 12 00 00
.bytes tm 0c 00 1e 00 0f 00
.bytes sp 00 00 00 00 01 00 02 00 03 00 04 00 00 00 00 00
.bytes va 03 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00
.var dc DECIMAL
.var n NUMBER
.var d DATE
.var t DATETIME
.string ns 20 "-12.5"
.string ds 20 "03/01/2006"
.string ts 40 "2006-03-01 12:00:00"
.string dcs 20 "-3.25"
.arraydesc Three INTEGER 3
.structdesc Box N=INTEGER A=array:Three
.structdesc Point X=INTEGER Y=INTEGER
.arraydesc Pts struct:Point 2
.structvar bx Box
.arrayvar ps Pts
.elemref bxa2 data:bx Box const:1 const:2
.elemref ps1y data:ps Pts const:1 const:1
.nolines
        MOVE data:ns data:n
        MOVE data:ds data:d
        MOVE data:ts data:t
        MOVE data:dcs data:dc
        MOVEINT const:9 data:bxa2
        MOVEINT const:7 data:ps1y
        MOVEINT const:1 ind:5
        261 data:s none
        261 data:r none
        261 data:n none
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

uint32_t addressOf(const expr::ResultType& r) {
  uint32_t a = 0;
  expr::ForKind(r.Kind(), [&](auto k) { a = r.template GetLvalue<k.value>().address; });
  return a;
}

std::string lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST_F(EngineTest, APausedMethodsVariablesByTypeClass) {
  ProgBuilder b;
  PASM_OUTPUT_T out;
  std::string prog = dir_ + "/vars.exe";
  ASSERT_TRUE(pasmAssemble(PROGRAM, b, &out, prog + ".vxa")) << out.error;
  auto line = [&](const char* label, int16_t code, OPERAND_T op1, std::vector<OPERAND_T> list) {
    b.at(out.labels.at(label), ProgBuilder::record(code, op1, list.empty() ? pbNone() : pbConst(argList(b, list))));
  };
  OPERAND_T empty = pbData(b.addString(8, ""), PB_STRING), name = pbData(b.addString(8, "one"), PB_STRING);
  line("cls", C_CLASS, pbSysint(200), {pbConst(2), pbConst(0), pbConst(0), empty});
  line("meth", C_METHOD, pbConst(int32_t(out.labels.at("ret"))), {pbConst(6500), pbConst(127)});
  line("make", C_CREATE, pbNone(), {name, pbConst(127), pbConst(0), pbConst(0), pbConst(0)});
  line("made", C_END, pbNone(), {});
  line("send", SEND_STORE, pbConst(3), {pbConst(6500), pbConst(41), pbData(out.data.at("s"), PB_STRING), pbSysint(210)});
  ASSERT_TRUE(pbWriteFile(prog, b.peFile()));
  ASSERT_TRUE(out.debug.write(dbgFileName(prog)));

  // The program's console output goes to a file of the test.
  std::string printed = dir_ + "/printed.txt";
  fflush(stdout);
  int saved = dup(1), file = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  dup2(file, 1);
  close(file);
  StopAtStart rec;
  EngineStop stop{engine_};
  rec.engine = engine_.get();
  engine_->Advise(&rec);
  dbg::HRESULT started = engine_->StartProgram(prog);
  bool init = started == dbg::S_OK && rec.waitFor("init");
  dup2(saved, 1);
  close(saved);
  ASSERT_TRUE(init);
  ASSERT_TRUE(rec.waitFor("paused")) << ::testing::PrintToString(rec.events());

  auto global = [&](int32_t type, const char* n) { return expr::ResultType(4, type, out.data.at(n)); };
  // What the program printed, as the debugger reads it.
  std::string texts;
  for (auto [type, n] : {std::pair{TYPE_STRING, "s"}, {TYPE_REAL, "r"}, {TYPE_NUMBER, "n"}})
    texts += expr::ResultToText(global(type, n)) + "\r\n";
  struct Case {
    int32_t type;
    const char* name;
    std::string text;
  } cases[] = {
      {TYPE_INTEGER, "i", "42"},            {TYPE_BIGINT, "big", "4294967296"},   {TYPE_FLOAT, "f", "1.5"},
      {TYPE_CHAR, "ch", "A"},               {TYPE_UCHAR, "uc", "\xc8"},
      {TYPE_SHORT, "sh", "-1000"},          {TYPE_USHORT, "us", "65535"},
      {TYPE_UINTEGER, "ui", "4294967295"},  {TYPE_BOOLEAN, "bo", "true"},
      {TYPE_UBIGINT, "ub", "9223372036854775809"},
      {TYPE_CURRENCY, "cy", "12.5"},        {TYPE_ADDRESS, "ad", "00001234"},
      {TYPE_DATE, "d", "03/01/2006"},       {TYPE_DATETIME, "t", "3/1/2006 12:00:00 PM"},
      {TYPE_TIME, "tm", "12:30:15 PM"},     {TYPE_TIMESPAN, "sp", "1:2:3:4"},
      {TYPE_VARIANT, "va", "5"},            {TYPE_DECIMAL, "dc", "-3.25"},
  };
  for (const Case& c : cases) {
    expr::ResultType v = global(c.type, c.name);
    EXPECT_TRUE(v.IsLValue() && !v.IsCellForm()) << c.name;
    EXPECT_EQ(expr::ResultToText(v), c.text) << c.name;
  }
  EXPECT_EQ(expr::ConvertResult<int32_t>(global(TYPE_CURRENCY, "cy")), 12);
  EXPECT_EQ(expr::ConvertResult<int32_t>(global(TYPE_VARIANT, "va")), 5);
  EXPECT_EQ(expr::ConvertResult<int32_t>(global(TYPE_DECIMAL, "dc")), -3);
  EXPECT_EQ(expr::ConvertResult<int32_t>(global(TYPE_DATE, "d")),
            expr::ConvertResult<int32_t>(global(TYPE_NUMBER, "d")));

  // Indicator 5 is on; its negated reference reads off.
  EXPECT_TRUE(expr::ResultType(6, TYPE_LOGICAL, 5).GetValue<TYPE_LOGICAL>());
  EXPECT_FALSE(expr::ResultType(6, TYPE_LOGICAL, 5 | 128).GetValue<TYPE_LOGICAL>());
  EXPECT_FALSE(expr::ResultType(6, TYPE_LOGICAL, 6).GetValue<TYPE_LOGICAL>());

  // bx.A[2] and ps[1].Y, selected as the evaluator selects them.
  expr::ResultType box = global(TYPE_STRUCT, "bx");
  expr::ResultType a2 =
      expr::ArrayElementOperation(expr::StructMemberOperation(box, "a"), expr::ResultType(TYPE_STRING, std::string("2")));
  EXPECT_TRUE(a2.IsLValue() && a2.IsCellForm());
  EXPECT_EQ(a2.GetValue<TYPE_INTEGER>(), 9);
  expr::ResultType p1 = expr::ArrayElementOperation(global(TYPE_ARRAY, "ps"), expr::ResultType(TYPE_INTEGER, 1));
  EXPECT_EQ(expr::StructMemberOperation(p1, "Y").GetValue<TYPE_INTEGER>(), 7);
  EXPECT_EQ(expr::ResultToText(global(TYPE_ARRAY, "ps")), "Array of 2 elements");

  // The method's arguments: 41 on top of the frame (-2), the text below it.
  EXPECT_EQ(engine_->SelectedLevel(), 1);
  expr::ResultType first(11, TYPE_INTEGER, uint32_t(-2)), second(11, TYPE_INTEGER, uint32_t(-3));
  EXPECT_TRUE(first.IsCellForm() && first.IsLValue());
  EXPECT_EQ(first.Kind(), TYPE_INTEGER);
  EXPECT_EQ(first.GetValue<TYPE_INTEGER>(), 41);
  EXPECT_EQ(second.Kind(), TYPE_STRING);   // the cell's type, not the one asked for
  EXPECT_EQ(second.GetValue<TYPE_STRING>(), "hello");
  // Its locals: the INTEGER and the REAL stored into cells made as STRINGs.
  expr::ResultType local1(11, TYPE_STRING, 1), local2(15, TYPE_REAL, 2);
  EXPECT_EQ(local1.Kind(), TYPE_INTEGER);
  EXPECT_EQ(local1.GetValue<TYPE_INTEGER>(), 77);
  EXPECT_EQ(addressOf(local1), addressOf(first) + 12);   // past the frame link and the count
  EXPECT_EQ(local2.Kind(), TYPE_REAL);
  EXPECT_EQ(local2.GetValue<TYPE_REAL>(), 2.75);
  // At the outer level the same reference names other cells.
  ASSERT_EQ(engine_->SelectActiveQueueLevel(0), dbg::S_OK);
  EXPECT_NE(addressOf(expr::ResultType(11, TYPE_INTEGER, uint32_t(-2))), addressOf(first));

  ASSERT_EQ(engine_->Continue(), dbg::S_OK);
  ASSERT_TRUE(rec.waitFor("exit"));
  EXPECT_EQ(lines(printed), texts);
}
