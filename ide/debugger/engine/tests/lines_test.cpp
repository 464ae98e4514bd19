// Source lines and command indexes of a program assembled with debug
// information, the load at program start and the call-level queries.
#include "EngineFixture.h"
#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/ProgramData.h"
#include "expr/ResultType.h"
#include "tests/support/progasm.h"

using namespace dbgtest;
using dbg::S_OK;

namespace {
const char LINES[] = R"(MOVEINT const:0 sysint:200
; a comment
INC sysint:200
INC sysint:200
.nolines
INC sysint:200
.lines
loop:   INC sysint:200 const:30000000
        JUMP const:loop none [!122]
        END
)";

int32_t commandOf(dbg::CDebuggerEngine& e, const std::string& file, uint32_t line) {
  // No test expects -5, so a call that returns S_OK without writing the result is noticed.
  int32_t cmd = -5;
  EXPECT_EQ(e.GetCommandFromSourceLine(file, line, &cmd), S_OK);
  return cmd;
}

std::string lineOf(dbg::CDebuggerEngine& e, int32_t cmd) {
  int32_t line = -5;
  std::string file = "x";
  EXPECT_EQ(e.GetSourceLineFromCommand(cmd, &line, &file), S_OK);
  return file + ":" + std::to_string(line);
}

// Stops at the first command with a line, as "start" does.
struct StopAtStart : Recorder {
  // Has to be set before the program starts, because OnProgramInit uses it unchecked.
  dbg::CDebuggerEngine* engine = nullptr;
  dbg::HRESULT OnProgramInit() override {
    // Asked for inside the callback, before the base class handles it, so the request is in place
    // before the program goes on to its first line.
    engine->StopAtFirstLine();
    return Recorder::OnProgramInit();
  }
};

// An engine of its own, advised to a recorder that stops it at the first line.
struct FirstLineSession {
  // Declared before the engine, so it is destroyed after it and the engine's pointer to it stays
  // good.
  StopAtStart rec;
  dbg::CDebuggerEngine engine;
  FirstLineSession() {
    rec.engine = &engine;
    engine.Advise(&rec);
  }
  // Ends the session and waits for its end.
  void stopAndWait() {
    engine.StopProgram();
    ASSERT_TRUE(rec.waitFor("exit"));
  }
};

// Assembles `source` in this process into `prog` and its debug file; `out`
// keeps the data-area offsets of the program's symbols.
void assembleWithData(const std::string& source, const std::string& prog, PASM_OUTPUT_T* out) {
  ProgBuilder b;
  // A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
  // to stop as well. The third argument is the source name that the debug information carries and
  // that pause events show.
  ASSERT_TRUE(pasmAssemble(source, b, out, prog + ".vxa")) << out->error;
  ASSERT_TRUE(pbWriteFile(prog, b.peFile()));
  ASSERT_TRUE(out->debug.write(dbgFileName(prog)));
}
}  // namespace

TEST_F(EngineTest, LinesAndCommandsOfADebugProgram) {
  std::string prog = program("lines.exe", LINES), src = prog + ".vxa";
  EXPECT_EQ(lineOf(*engine_, 3), ":-1");   // nothing loaded
  ASSERT_EQ(engine_->StartProgram(prog), S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  bool valid = false;
  // The whole path is put in capitals to show that names match without regard to case.
  std::string upper = src;
  for (char& c : upper) c = char(toupper(c));
  EXPECT_EQ(engine_->IsValidSourceFile(upper, &valid), S_OK);
  EXPECT_TRUE(valid);
  EXPECT_EQ(engine_->IsValidSourceFile("lines.exe.vxa", &valid), S_OK);
  EXPECT_FALSE(valid);   // another path form is another name
  EXPECT_EQ(commandOf(*engine_, src, 4), 3);
  EXPECT_EQ(commandOf(*engine_, src, 2), 0);
  EXPECT_EQ(commandOf(*engine_, src, 99), 0);
  EXPECT_EQ(commandOf(*engine_, "other.vxa", 1), 0);
  EXPECT_EQ(lineOf(*engine_, 3), src + ":4");
  EXPECT_EQ(lineOf(*engine_, 4), src + ":4");   // no line of its own: the one before
  EXPECT_EQ(lineOf(*engine_, 5), src + ":8");
  // Commands count from 1 and the program has 7, so 0 and 8 are the nearest indexes outside it.
  for (int32_t cmd : {0, -1, 8, 1000}) EXPECT_EQ(lineOf(*engine_, cmd), ":-1") << cmd;
  uint32_t found = 0;
  EXPECT_TRUE(engine_->FindFirstLineWithCode(src, 5, &found));
  EXPECT_EQ(found, 8u);
  // The pause can land on different commands from run to run, so the two answers are compared with
  // each other and not with a fixed line.
  EXPECT_EQ(engine_->GetSelectedLevelLine(), engine_->GetSelectedLevelLineOrOuter());
  // Starts with an entry to show that the call empties the list and does not merely add nothing.
  std::vector<std::string> messages{"x"};
  EXPECT_EQ(engine_->GetAllMessages(&messages), S_OK);
  EXPECT_TRUE(messages.empty());
  stopAndWait();
}

TEST_F(EngineTest, StartStopsAtTheFirstLineAndStepAtTheNext) {
  std::string prog = program("steps.exe", ".nolines\nMOVEINT const:0 sysint:200\n.lines\nINC sysint:200\nINC sysint:200\nEND\n");
  FirstLineSession session;
  ASSERT_EQ(session.engine.StartProgram(prog), S_OK);
  ASSERT_TRUE(session.rec.waitFor("paused"));
  session.engine.StepInto();
  // The 2 asks for the second such event; the first pause is already in the list and would end a
  // plain wait at once.
  ASSERT_TRUE(session.rec.waitFor("paused", 2));
  session.engine.Continue();
  ASSERT_TRUE(session.rec.waitFor("exit"));
  EXPECT_EQ(session.rec.events(), (std::vector<std::string>{"init", "paused " + prog + ".vxa 4 0", "continuing",
                                                            "paused " + prog + ".vxa 5 0", "continuing", "exit"}));
}

TEST_F(EngineTest, LoadFailuresEndTheSessionBeforeAnyCommand) {
  std::string prog = program("nodbg.exe", "ABORT const:7\nEND\n");
  // The program file stays and only its debug file goes, so the load fails while the program
  // itself could run.
  std::remove((dir_ + "/nodbg.dbg").c_str());
  ASSERT_EQ(engine_->StartProgram(prog), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  std::vector<std::string> ev = rec_.events();
  ASSERT_EQ(ev.size(), 2u);
  // Compares the start of the message only; what follows the file name is not checked.
  EXPECT_EQ(ev[0].rfind("init error: Unable to open " + dir_ + "/nodbg.dbg. ", 0), 0u) << ev[0];
  EXPECT_EQ(ev[1], "exit");
  EXPECT_NE(engine_->ExitCode(), 7u);   // the abort never ran

  // The fixture's recorder already holds an "exit", so the second failure gets a recorder and an
  // engine of its own.
  Recorder rec;
  dbg::CDebuggerEngine engine;
  engine.Advise(&rec);
  std::string old = program("old.exe", ".header 208 11\nEND\n");
  ASSERT_EQ(engine.StartProgram(old), S_OK);
  ASSERT_TRUE(rec.waitFor("exit"));
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"init error: Incompatible program file " + old +
                                                        ". Debug information was compiled with an incompatible "
                                                        "compiler version. Please recompile program with debug "
                                                        "information.",
                                                    "exit"}));
}

TEST_F(EngineTest, CallLevelsOfTheScriptedRuntime) {
  // A frame step gives level, calling command and frame base. Level 2 is the current one, so its
  // line is the 4 from "line:4" and not the 9 in its frame.
  ASSERT_EQ(engine_->StartProgram(fake("frame:0:7:0 frame:1:0:3 frame:2:9:12 line:4 level:2 open loaded idle:20000")), S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  struct Case {
    int32_t level, line, lineOrOuter, base;
  } cases[] = {
      {2, 4, 4, 12},   // the current level: the runtime's command index
      {1, 0, 7, 3},    // no calling command: the outer level's
      {0, 7, 7, 0},
  };
  for (const Case& c : cases) {
    // The queries below take no level; they answer for the one selected here.
    ASSERT_EQ(engine_->SelectActiveQueueLevel(c.level), S_OK);
    EXPECT_EQ(engine_->GetSelectedLevelLine(), c.line) << c.level;
    EXPECT_EQ(engine_->GetSelectedLevelLineOrOuter(), c.lineOrOuter) << c.level;
    EXPECT_EQ(engine_->GetSelectedFrameBase(), c.base) << c.level;
  }
  stopAndWait();
}

TEST_F(EngineTest, LocalSymbolsVisibleAtTheSelectedLevel) {
  // Two procedures, commands 11-20 and 21-29; "count" is a local of both,
  // "arg" (-2: the last argument pushed) of the first.
  std::string source = ".nolines\n.symbol OBJ$10$ENDPROC 20\n.symbol OBJ$20$ENDPROC 29\n"
                       ".local count |SI1 11\n.local count |SI2 21\n.local arg |SI-2 11\n";
  // Directives make no commands, so these are commands 1 to 30, and the ends of both procedures,
  // 20 and 29, lie among them.
  for (int i = 0; i < 30; i++) source += "INC sysint:20\n";
  std::string prog = program("locals.exe", source + "END\n");
  // Level 4 is the current one and takes its command from "line:15", inside the first procedure.
  // The cell at a frame's base holds its argument count: cell 5 is 1 for level 4, cell 3 is 0 for
  // level 0. That is why only level 4 sees "arg".
  ASSERT_EQ(engine_->StartProgram(buildDir() + "/bin/fakeruntime program:" + prog +
                                  " frame:0:20:3 frame:1:21:8 frame:2:0:4 frame:3:15:0 frame:4:0:5"
                                  " cell:3:0 cell:5:1 line:15 level:4 open loaded idle:20000"),
            S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  auto icode = [&](const char* name) {
    // A missing symbol becomes "none", so found and not found can be compared in the same way.
    std::optional<dbg::SymbolRecord> r = engine_->FindLocalSymbol(name);
    return r ? r->icode : std::string("none");
  };
  struct Case {
    int32_t level;
    const char *count, *arg;
  } cases[] = {
      {4, "|SI1", "|SI-2"},   // one argument: -2 is there
      {3, "none", "none"},    // frame base 0
      {2, "none", "none"},    // no command index
      {1, "|SI2", "none"},    // first command of the second procedure
      {0, "|SI1", "none"},    // last command of the first; no argument
  };
  for (const Case& c : cases) {
    ASSERT_EQ(engine_->SelectActiveQueueLevel(c.level), S_OK);
    // The symbol is declared as "count", so this also shows that case is ignored, while "cou"
    // below shows that a part of a name is not enough.
    EXPECT_EQ(icode("COUNT"), c.count) << c.level;
    EXPECT_EQ(icode("arg"), c.arg) << c.level;
    EXPECT_EQ(icode("cou"), "none") << c.level;
  }
  stopAndWait();
}

TEST_F(EngineTest, APausedProgramsGlobalsReadThroughTheDataAddress) {
  // The four bytes of n are a little-endian integer: 2a 00 00 00 is 42. The first INC has no line
  // information, so the program stops at the second.
  const char source[] = ".string s 20 \"hello\"\n.bytes n 2a 00 00 00\n.nolines\nINC sysint:200\n.lines\nINC sysint:200\nEND\n";
  PASM_OUTPUT_T out;
  std::string prog = dir_ + "/globals.exe";
  ASSERT_NO_FATAL_FAILURE(assembleWithData(source, prog, &out));
  FirstLineSession session;
  ASSERT_EQ(session.engine.StartProgram(prog), S_OK);
  ASSERT_TRUE(session.rec.waitFor("paused"));
  uint32_t data = expr::ProgramDataAddress();
  ASSERT_NE(data, 0u);
  // Symbol offsets count from 1, so a symbol at offset 1 lies at the data address itself; hence
  // the - 1.
  expr::ResultType s = expr::ResultType::Lvalue(0, data + out.data.at("s") - 1, false);
  expr::ResultType n = expr::ResultType::Lvalue(3, data + out.data.at("n") - 1, false);
  EXPECT_EQ(s.GetValue<TYPE_STRING>(), "hello");
  EXPECT_EQ(n.GetValue<TYPE_INTEGER>(), 42);
  session.stopAndWait();
}

TEST_F(EngineTest, APausedProgramsStructAndArrayReadThroughTheDataAddress) {
  // Both values are written by the program's own commands ahead of the first line, so they are
  // there at the stop. Member and element indexes start at 0: const:1 is Y and const:3 is the
  // fourth element.
  const char source[] = ".structdesc Point X=INTEGER Y=INTEGER\n.arraydesc Five INTEGER 0\n"
                        ".structvar p Point\n.arrayvar a Five\n"
                        ".elemref py data:p Point const:1\n.elemref a3 data:a Five const:3\n"
                        ".nolines\nMOVEINT const:7 data:py\nMOVEINT const:9 data:a3\n.lines\n"
                        "INC sysint:200\nEND\n";
  PASM_OUTPUT_T out;
  std::string prog = dir_ + "/aggregates.exe";
  ASSERT_NO_FATAL_FAILURE(assembleWithData(source, prog, &out));
  FirstLineSession session;
  ASSERT_EQ(session.engine.StartProgram(prog), S_OK);
  ASSERT_TRUE(session.rec.waitFor("paused"));
  uint32_t data = expr::ProgramDataAddress();
  ASSERT_NE(data, 0u);
  expr::CMXStruct p = expr::ResultType::Lvalue(19, data + out.data.at("p") - 1, false).GetValue<TYPE_STRUCT>();
  EXPECT_EQ(p.Text(), "(struct Point )");
  EXPECT_EQ(p.StructMemberCount(), 2);
  EXPECT_EQ(p.StructMemberName(0), "X");
  // The member is declared as Y; the search ignores case.
  EXPECT_EQ(p.ReadStructMember(p.FindStructMember("y")).GetValue<TYPE_INTEGER>(), 7);
  expr::CMXArray a = expr::ResultType::Lvalue(21, data + out.data.at("a") - 1, false).GetValue<TYPE_ARRAY>();
  // Element 3 is the highest one the program uses, and the count of 4 covers indexes 0 to 3.
  EXPECT_EQ(a.ArrayElementCount(), 4);
  EXPECT_EQ(a.ReadArrayElement(3).GetValue<TYPE_INTEGER>(), 9);
  // Comes after the last read, as the values are fetched from the paused program's memory.
  session.stopAndWait();
}
