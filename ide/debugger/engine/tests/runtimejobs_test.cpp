// Requests the runtime of a paused vexrun program answers: evaluations
// (waited for, or posted to a listener window) and growing a buffer.
#include <cstring>

#include "engine/tests/EngineFixture.h"
#include "platform/user/winuser.h"

using namespace dbgtest;

namespace {
struct StopAtStart : Recorder {
  dbg::CDebuggerEngine* engine = nullptr;
  dbg::HRESULT OnProgramInit() override {
    engine->StopAtFirstLine();
    return Recorder::OnProgramInit();
  }
};

// Total is 5 when the program pauses at its first line; the loop after it
// lets a running program be asked.
const char PROGRAM[] = R"(.symbol Total |VI200
.symbol Empty "''"
.nolines
        MOVEINT const:5 sysint:200
.lines
        INC sysint:201
        INC sysint:201
.nolines
        END
)";

const char LOOP[] = R"(.symbol Total |VI200
.nolines
        MOVEINT const:5 sysint:200
.lines
top:    INC sysint:201
.nolines
        JUMP const:top none
)";

// A hidden window that keeps what message 3029 brings.
struct Listener {
  Listener() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "EvalListener";
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, "EvalListener", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  ~Listener() {
    if (hwnd) DestroyWindow(hwnd);
  }
  // Waits (at most 60 s) for the next result: {id, text, type}.
  bool next(int32_t* id, std::string* text, int32_t* type) {
    for (int i = 0; i < 6000; ++i) {
      MSG m;
      while (PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE)) {
        if (m.message != dbg::WM_ASYNC_EVAL_RESULT) continue;
        auto* r = reinterpret_cast<dbg::AsyncEvalResult*>(uintptr_t(uint32_t(m.lParam)));
        *id = int32_t(m.wParam);
        *text = r->text;
        *type = r->type;
        delete r;
        return true;
      }
      usleep(10000);
    }
    return false;
  }
  HWND hwnd = 0;
};

void* asWindow(HWND h) { return reinterpret_cast<void*>(uintptr_t(h)); }
}  // namespace

class RuntimeJobs : public EngineTest {
 protected:
  void startPaused(const char* source) {
    rec.engine = engine_.get();
    engine_->Advise(&rec);
    ASSERT_EQ(engine_->StartProgram(program("jobs.exe", source)), dbg::S_OK);
    ASSERT_TRUE(rec.waitFor("paused"));
  }
  std::string eval(const std::string& text, bool* ok = nullptr) {
    std::string result = "unset";
    bool done = false;
    EXPECT_EQ(engine_->Eval(text, &result, &done), dbg::S_OK) << text;
    if (ok) *ok = done;
    return result;
  }
  StopAtStart rec;
};

TEST_F(RuntimeJobs, EvalAnswersFromTheDebuggerOrThroughTheRuntime) {
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(PROGRAM));
  bool ok = false;
  EXPECT_EQ(eval("Total", &ok), "5");
  EXPECT_TRUE(ok);
  EXPECT_EQ(eval("MOD(Total + 2, 4)", &ok), "\"3\"") << "the runtime's value comes back as text";
  EXPECT_TRUE(ok);
  EXPECT_EQ(eval("''"), "") << "an empty text is shown without quotes";
  std::string failed = eval("MOD(1, 2, 3)");
  EXPECT_EQ(failed.rfind("\"Error: ", 0), 0u) << failed;
  EXPECT_EQ(eval("1 +", &ok), "[Error: syntax error]");
  EXPECT_FALSE(ok);
  // The program goes on after the answers, from where it paused.
  EXPECT_EQ(engine_->RunState(), dbg::RUN_PAUSED);
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("exit"));
  std::vector<std::string> e = rec.events();
  EXPECT_EQ(std::count(e.begin(), e.end(), "continuing"), 1) << "answers report no continue";
}

TEST_F(RuntimeJobs, EvalOfARunningProgramLeavesTheResult) {
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(LOOP));
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("continuing"));
  std::string result = "kept";
  bool ok = true;
  EXPECT_EQ(engine_->Eval("Total", &result, &ok), dbg::S_OK);
  EXPECT_EQ(result, "kept");
  EXPECT_FALSE(ok);
  stopAndWait();
}

TEST_F(RuntimeJobs, AsyncResultsArePostedAfterTheNextPause) {
  Listener listener;
  ASSERT_TRUE(listener.hwnd);
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(LOOP));
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("continuing"));
  ASSERT_EQ(engine_->AsyncEval(asWindow(listener.hwnd), 17, "MOD(Total, 3)"), dbg::S_OK);
  ASSERT_EQ(engine_->AsyncEval(asWindow(listener.hwnd), 18, "MOD(1, 2, 3)"), dbg::S_OK);
  engine_->Pause();
  ASSERT_TRUE(rec.waitFor("paused", 2));
  int32_t id = 0, type = -1;
  std::string text;
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 17);
  EXPECT_EQ(text, "2");
  EXPECT_EQ(type, 3) << "the runtime's type of the value";
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 18);
  EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
  EXPECT_EQ(type, 26);
  // A waiting caller is served before queued asynchronous evaluations.
  engine_->AsyncEval(asWindow(listener.hwnd), 19, "MOD(7, 4)");
  EXPECT_EQ(eval("MOD(9, 5)"), "\"4\"");
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 19);
  EXPECT_EQ(text, "3");
  stopAndWait();
}

TEST_F(RuntimeJobs, AResultForAWindowThatIsGoneIsNotKept) {
  Listener listener;
  HWND gone = listener.hwnd;
  DestroyWindow(gone);
  listener.hwnd = 0;
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(PROGRAM));
  engine_->AsyncEval(asWindow(gone), 1, "MOD(7, 4)");
  // The job after it is served once the posted one is done.
  EXPECT_EQ(eval("MOD(9, 5)"), "\"4\"");
  stopAndWait();
}

TEST_F(RuntimeJobs, TheRuntimeGrowsABlockOfTheProgram) {
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(PROGRAM));
  uint32_t first = 0, second = 0;
  ASSERT_EQ(engine_->ReallocProgramBuffer(0, 16, &first), dbg::S_OK);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(engine_->ReallocProgramBuffer(0, 16, &second), dbg::S_OK);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second) << "a new block each time none is named";
  {
    std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
    ASSERT_TRUE(dbg::CDebuggeeContext::Get().Write(first, "grown", 6));
  }
  uint32_t grown = 0;
  ASSERT_EQ(engine_->ReallocProgramBuffer(first, 100000, &grown), dbg::S_OK);
  ASSERT_NE(grown, 0u);
  char back[6] = {};
  dbg::CDebuggeeContext::Get().Read(grown, back, sizeof back);
  EXPECT_STREQ(back, "grown") << "the old characters move with the block";
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("exit"));
  uint32_t none = 7;
  EXPECT_EQ(engine_->ReallocProgramBuffer(0, 16, &none), dbg::E_FAIL) << "no session";
  EXPECT_EQ(none, 7u);
}

TEST_F(RuntimeJobs, RequestsWithoutASessionAreNeverQueued) {
  std::string result = "kept";
  bool ok = true;
  EXPECT_EQ(engine_->Eval("MOD(7, 4)", &result, &ok), dbg::S_OK);
  EXPECT_EQ(result, "kept");
  EXPECT_FALSE(ok);
  EXPECT_EQ(engine_->AsyncEval(nullptr, 1, "MOD(7, 4)"), dbg::S_OK);
  uint32_t address = 0;
  EXPECT_EQ(engine_->ReallocProgramBuffer(0, 16, &address), dbg::E_FAIL);
}
