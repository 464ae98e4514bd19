// Commands through Invoke on a program run by vexrun, and the events the
// sinks get for them.
#include <fcntl.h>
#include <sys/wait.h>

#include "EngineHost.h"

using namespace comhost;

// Commands return before their effect is seen, and events arrive on another thread. Each step
// therefore waits for its event before the next command relies on the new state: init, pause at
// the breakpoint, continue, exit.
TEST_F(EngineHost, CommandsThroughInvokeOnAProgramOfVexrun) {
  std::string prog = program("loop.exe", LOOP);
  std::string src = prog + ".vxa";
  ASSERT_NO_FATAL_FAILURE(createEngine());
  ASSERT_EQ(start({text(prog)}).hr, S_OK);

  // A second start is refused with the error object; the first goes on.
  Call again = invoke("StartProgram", {text(prog)});
  // The failure is told twice: in the exception record of Invoke, and as the calling thread's
  // error object, which `threadError` shows as "source: description".
  EXPECT_EQ(again.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(again.source, "CDebuggerEngine");
  EXPECT_EQ(again.description, "The debugger is already running");
  EXPECT_EQ(threadError(), "CDebuggerEngine: The debugger is already running");
  ASSERT_TRUE(sink->waitFor("OnProgramInit"));
  EXPECT_EQ(invoke("SelectActiveQueueLevel", {i4(-1)}).hr, S_OK) << "running: nothing to select";

  // Line 4 has no code: the breakpoint goes to line 5, written back.
  uint32_t line = 4;
  // The line goes by reference so that the engine can write back where the breakpoint really went:
  // 4 goes in, 5 comes out.
  Call set = invoke("SetBreakPoint", {text(src), ref(VT_UI4, &line)});
  EXPECT_EQ(set.hr, S_OK);
  EXPECT_EQ(typed(set.result), "BOOL:1");
  EXPECT_EQ(line, 5u);
  ASSERT_TRUE(sink->waitFor("OnProgramPaused"));
  EXPECT_EQ(sink->events().back(), "OnProgramPaused(BSTR:" + src + ", I4:5, BOOL:0)");

  // The same call returned S_OK while the program ran. Paused, there are levels to choose from and
  // -1 is judged.
  EXPECT_EQ(invoke("SelectActiveQueueLevel", {i4(-1)}).hr, E_INVALIDARG);
  Call broken = invoke("Eval", {text("Noon")});
  EXPECT_EQ(broken.hr, DISP_E_EXCEPTION);
  // rfind with position 0 is a test for a prefix; the rest of the message is left open.
  EXPECT_EQ(broken.description.rfind("Internal Error: ", 0), 0u) << broken.description;
  EXPECT_EQ(threadError(), "CDebuggerEngine: " + broken.description);
  BSTR value = nullptr;
  // The BOOL result says whether the evaluation worked, and the text comes back through the second
  // argument. The caller owns that text and frees it.
  Call sum = invoke("Eval", {text("40 + 2"), ref(VT_BSTR, &value)});
  EXPECT_EQ(sum.hr, S_OK);
  EXPECT_EQ(typed(sum.result), "BOOL:1");
  EXPECT_EQ(narrow(value), "42");
  SysFreeString(value);
  Call messages = invoke("GetAllMessages");
  EXPECT_EQ(messages.result.vt, VT_ARRAY | VT_BSTR);
  EXPECT_EQ(typed(invoke("IsValidSourceFile", {text(src)}).result), "BOOL:1");
  Call command = invoke("GetCommandFromSourceLine", {text(src), i4(5)});
  ASSERT_EQ(command.result.vt, VT_I4);
  int32_t line5 = 0;
  BSTR name = nullptr;
  Call back = invoke("GetSourceLineFromCommand", {i4(command.result.lVal), ref(VT_I4, &line5)});
  EXPECT_EQ(typed(back.result), "BSTR:" + src);
  EXPECT_EQ(line5, 5);
  SysFreeString(name);
  EXPECT_EQ(typed(invoke("RemoveBreakPoint", {text(src), i4(5)}).result), "BOOL:1");

  EXPECT_EQ(invoke("Continue").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramContinue"));
  EXPECT_EQ(invoke("StopProgram").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramExit"));
  // The whole list is compared, so the refused second start must not have raised an event either.
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"OnProgramInit()", "OnProgramPaused(BSTR:" + src + ", I4:5, BOOL:0)",
                                                      "OnProgramContinue()", "OnProgramExit()"}));
  // Every event came on the debug thread, none on the host's.
  EXPECT_NE(sink->threadOf("OnProgramInit"), std::this_thread::get_id());
  EXPECT_EQ(sink->threadOf("OnProgramExit"), sink->threadOf("OnProgramInit"));
}

// Sinks are called in the order they connected. The first one fails at init, so the second never
// hears of the init, while the exit still reaches both.
TEST_F(EngineHost, AFailingSinkStopsTheEventAndLeavesItsErrorOnTheDebugThread) {
  std::string prog = program("hello.exe", ".string t 20 \"hi\"\n 261 data:t none\n END\n");
  ASSERT_NO_FATAL_FAILURE(createEngine());
  // The HRESULT casts give each return the same type, which a lambda with a deduced return type
  // needs.
  sink->answer = [](DISPID id, DISPPARAMS*, EXCEPINFO* e) {
    if (id != tracewell::DISPID_OnProgramInit) return HRESULT(S_OK);
    e->bstrSource = SysAllocString(u"first sink");
    e->bstrDescription = SysAllocString(u"refused the start");
    e->scode = E_FAIL;
    return HRESULT(DISP_E_EXCEPTION);
  };
  Sink* second = new Sink;
  std::string errorAtExit;
  second->answer = [&](DISPID id, DISPPARAMS*, EXCEPINFO*) {
    // COM keeps the error object per thread, so it has to be read inside the callback; the host's
    // thread would see only its own.
    if (id == tracewell::DISPID_OnProgramExit) errorAtExit = threadError();
    return HRESULT(S_OK);
  };
  connect(second);
  ASSERT_EQ(start({text(prog)}).hr, S_OK);
  // Waiting on the second sink is enough: it is called after the first, so both lists are complete
  // by then.
  ASSERT_TRUE(second->waitFor("OnProgramExit"));
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"OnProgramInit()", "OnProgramExit()"}));
  EXPECT_EQ(second->events(), (std::vector<std::string>{"OnProgramExit()"}));
  EXPECT_EQ(errorAtExit, "first sink: refused the start");
  EXPECT_EQ(threadError(), "none") << "the host's thread keeps no error of the debug thread";
  // The second sink's handler writes to a local of this test, so the engine is let go while that
  // local still lives.
  releaseEngine();
  second->Release();
}

TEST_F(EngineHost, AProgramThatCannotStartIsReportedAsAText) {
  ASSERT_NO_FATAL_FAILURE(createEngine());
  // The start itself succeeds; the missing file is found out later and reported as an event. No
  // init is raised, but the exit still is, so a host waiting for the end is not left hanging.
  ASSERT_EQ(start({text(dir + "/nothere.exe")}).hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramExit"));
  EXPECT_EQ(sink->events(), (std::vector<std::string>{"OnProgramStartupError(BSTR:" + dir +
                                                          "/nothere.exe: The program file cannot be found)",
                                                      "OnProgramExit()"}));
}

// The server stays loaded while the process lives; it shuts down with the
// host's end. A host that ends during a session, run as a child process.
TEST_F(EngineHost, AHostEndingDuringASessionShowsTheBoxAndEndsTheProgram) {
  std::string prog = program("loop.exe", LOOP);
  std::string errors = dir + "/host-stderr";
  pid_t child = fork();
  // The child must not return into the test runner. Each setup failure leaves through _exit with a
  // code of its own, 2 to 4, which also skips the exit handlers; only std::exit below runs the
  // shutdown under test.
  if (child == 0) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(2);
    // The parent looks for the text of the box in the redirected stderr, so the echo is switched
    // on before anything else happens.
    platMessageSetEcho(true);
    createEngine();
    // A sink still connected at the end hears the session end and may
    // still call the engine then.
    tracewell::IDebuggerEngine* face = engine;
    sink->answer = [face](DISPID id, DISPPARAMS*, EXCEPINFO*) {
      if (id == tracewell::DISPID_OnProgramExit) return face->StopProgram();
      return HRESULT(S_OK);
    };
    if (!engine || start({text(prog)}).hr != S_OK) _exit(3);
    if (!sink->waitFor("OnProgramInit")) _exit(4);
    engine->Release();
    std::exit(0);   // only the factory's reference is left
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A crash or abort during the shutdown would end the child by a signal and fail here, before the
  // exit code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream f(errors);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Internal Error: Exiting without closing debugger"), std::string::npos) << text;
  // Ending the host must end the debugged program too, not leave it running on its own.
  EXPECT_FALSE(programRunning(prog));
}
