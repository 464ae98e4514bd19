// The values of a program paused under the engine, read through its data
// area and shown as the debugger's windows show them.
#include "engine/tests/EngineFixture.h"
#include "expr/ProgramData.h"
#include "expr/ValueText.h"
#include "tests/support/progasm.h"

using namespace dbgtest;

namespace {
// Stops the program at its first command with a source line.
struct StopAtStart : Recorder {
  dbg::CDebuggerEngine* engine = nullptr;
  dbg::HRESULT OnProgramInit() override {
    engine->StopAtFirstLine();
    return Recorder::OnProgramInit();
  }
};

// The program sets its NUMBER, DATE and DATETIME from texts; the VARIANT
// holds the 32-bit integer 7 from the start.
const char PROGRAM[] = R"(.var n NUMBER
.var d DATE
.var t DATETIME
.bytes v 03 00 00 00 00 00 00 00 07 00 00 00 00 00 00 00
.string ns 20 "-12.5"
.string ds 20 "03/01/2006"
.string ts 40 "2006-03-01 12:00:00"
.nolines
MOVE data:ns data:n
MOVE data:ds data:d
MOVE data:ts data:t
.lines
INC sysint:200
END
)";
}  // namespace

TEST_F(EngineTest, APausedProgramsValuesAsText) {
  std::string prog = program("values.exe", PROGRAM);
  ProgBuilder b;
  PASM_OUTPUT_T layout;   // the same source's data offsets
  ASSERT_TRUE(pasmAssemble(PROGRAM, b, &layout)) << layout.error;

  StopAtStart rec;
  EngineStop stop{engine_};
  rec.engine = engine_.get();
  engine_->Advise(&rec);
  ASSERT_EQ(engine_->StartProgram(prog), dbg::S_OK);
  ASSERT_TRUE(rec.waitFor("paused"));
  uint32_t data = expr::ProgramDataAddress();
  ASSERT_NE(data, 0u);
  auto global = [&](int32_t kind, const char* name) {
    return expr::ResultType::Lvalue(kind, data + layout.data.at(name) - 1, false);
  };
  EXPECT_EQ(expr::ResultToText(global(TYPE_NUMBER, "n")), "-12.5");
  EXPECT_EQ(expr::ResultToText(global(TYPE_DATE, "d")), "03/01/2006");
  EXPECT_EQ(expr::ResultToText(global(TYPE_DATETIME, "t")), "3/1/2006 12:00:00 PM");
  expr::DateTime at = global(TYPE_DATETIME, "t").GetValue<TYPE_DATETIME>();
  EXPECT_EQ(at.year * 10000 + at.month * 100 + at.day, 20060301);
  EXPECT_EQ(expr::ResultToText(global(TYPE_VARIANT, "v")), "7");
  expr::ResultType held = expr::ResultFromVariant(global(TYPE_VARIANT, "v").GetValue<TYPE_VARIANT>());
  EXPECT_EQ(held.Kind(), TYPE_INTEGER);
  EXPECT_EQ(held.GetValue<TYPE_INTEGER>(), 7);
  stopAndWait();
}
