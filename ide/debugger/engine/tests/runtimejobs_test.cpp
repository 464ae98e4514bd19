// Requests the runtime of a paused vexrun program answers: evaluations
// (waited for, or posted to a listener window) and growing a buffer.
#include <cstring>
#include <fstream>
#include <thread>

#include "engine/tests/EngineFixture.h"
#include "platform/user/winuser.h"

using namespace dbgtest;

namespace {
// The stop is asked for inside the init report, so the engine pointer has to be set before
// StartProgram.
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

// The loop has no end, so a test that uses it must stop the program itself. Total is set to 5 once
// and the loop changes sysint 201, which keeps expressions with Total the same at whatever moment
// the program is paused.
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
  // Each listener registers the same class again. The result is not checked, because a class that
  // is already registered serves the new window just as well; tests check hwnd instead.
  Listener() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "EvalListener";
    RegisterClassA(&wc);
    hwnd = CreateWindowExA(0, "EvalListener", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  }
  ~Listener() {
    // A test that destroys the window itself sets hwnd to 0, so that it is not destroyed twice.
    if (hwnd) DestroyWindow(hwnd);
  }
  // Waits (at most 60 s) for the next result: {id, text, type}.
  bool next(int32_t* id, std::string* text, int32_t* type) {
    // Looks without blocking and sleeps 10 ms between rounds, so that a result that does not come
    // ends in false and not in a hang.
    for (int i = 0; i < 6000; ++i) {
      MSG m;
      while (PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE)) {
        // Other messages have been taken off the queue by now and are dropped.
        if (m.message != dbg::WM_ASYNC_EVAL_RESULT) continue;
        // The message parameter carries the address of the result. Going through uint32_t keeps an
        // address of 0x80000000 or more from being sign-extended on its way to a pointer.
        auto* r = reinterpret_cast<dbg::AsyncEvalResult*>(uintptr_t(uint32_t(m.lParam)));
        *id = int32_t(m.wParam);
        *text = r->text;
        *type = r->type;
        // The result belongs to whoever receives the message, so it is freed here once its fields
        // are copied out.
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
  // The recorder gets the engine before the start because its init report uses it. An ASSERT in
  // here returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void startPaused(const char* source) {
    rec.engine = engine_.get();
    engine_->Advise(&rec);
    ASSERT_EQ(engine_->StartProgram(program("jobs.exe", source)), dbg::S_OK);
    ASSERT_TRUE(rec.waitFor("paused"));
  }
  // The result starts as "unset", so that an Eval that leaves it untouched can be told from one
  // that answers with an empty text.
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
  // The debugger reads the symbol itself and shows the number without quotes. The call of MOD
  // below goes to the runtime: (5 + 2) modulo 4 is 3, and it comes back quoted.
  EXPECT_EQ(eval("Total", &ok), "5");
  EXPECT_TRUE(ok);
  EXPECT_EQ(eval("MOD(Total + 2, 4)", &ok), "\"3\"") << "the runtime's value comes back as text";
  EXPECT_TRUE(ok);
  EXPECT_EQ(eval("''"), "") << "an empty text is shown without quotes";
  // One argument too many is an error of the runtime, and its message comes back as a quoted
  // value. The syntax error below has brackets instead of quotes, and it clears the flag.
  std::string failed = eval("MOD(1, 2, 3)");
  EXPECT_EQ(failed.rfind("\"Error: ", 0), 0u) << failed;
  EXPECT_EQ(eval("1 +", &ok), "[Error: syntax error]");
  EXPECT_FALSE(ok);
  // The program goes on after the answers, from where it paused.
  EXPECT_EQ(engine_->RunState(), dbg::RUN_PAUSED);
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("exit"));
  std::vector<std::string> e = rec.events();
  // The single "continuing" is the one from the Continue above; the runs of the runtime that
  // served the evaluations must not be reported as continues.
  EXPECT_EQ(std::count(e.begin(), e.end(), "continuing"), 1) << "answers report no continue";
}

TEST_F(RuntimeJobs, EvalOfARunningProgramLeavesTheResult) {
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(LOOP));
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("continuing"));
  // Both outputs start with the opposite of what is expected: the text must stay as it is and the
  // flag must be cleared, although the call itself returns S_OK.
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
  // The program is running, so both requests wait in the queue until the pause below. The ids 17
  // and 18 come back with the results and show that the order is kept.
  ASSERT_EQ(engine_->AsyncEval(asWindow(listener.hwnd), 17, "MOD(Total, 3)"), dbg::S_OK);
  ASSERT_EQ(engine_->AsyncEval(asWindow(listener.hwnd), 18, "MOD(1, 2, 3)"), dbg::S_OK);
  engine_->Pause();
  // The count of 2 is needed because the pause at the first line is already in the list and would
  // satisfy a plain wait.
  ASSERT_TRUE(rec.waitFor("paused", 2));
  int32_t id = 0, type = -1;
  std::string text;
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 17);
  // 5 modulo 3. The text of a posted result has no quotes, unlike the one Eval gives.
  EXPECT_EQ(text, "2");
  EXPECT_EQ(type, 3) << "the runtime's type of the value";
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 18);
  EXPECT_EQ(text.rfind("Error: ", 0), 0u) << text;
  EXPECT_EQ(type, 26);
  // A waiting caller is served before queued asynchronous evaluations.
  engine_->AsyncEval(asWindow(listener.hwnd), 19, "MOD(7, 4)");
  // The two requests have different answers, 9 modulo 5 = 4 here and 7 modulo 4 = 3 for the posted
  // one, so a mix-up would show.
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
  // Keeps the listener's destructor from destroying the window a second time.
  listener.hwnd = 0;
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(PROGRAM));
  // The window is gone before the result can be posted. The evaluation below, which waits for its
  // answer, shows that the queue still moves on.
  engine_->AsyncEval(asWindow(gone), 1, "MOD(7, 4)");
  // The job after it is served once the posted one is done.
  EXPECT_EQ(eval("MOD(9, 5)"), "\"4\"");
  stopAndWait();
}

TEST_F(RuntimeJobs, TheRuntimeGrowsABlockOfTheProgram) {
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(PROGRAM));
  uint32_t first = 0, second = 0;
  // A block address of 0 asks for a new block, and the address comes back through the last
  // argument.
  ASSERT_EQ(engine_->ReallocProgramBuffer(0, 16, &first), dbg::S_OK);
  ASSERT_NE(first, 0u);
  ASSERT_EQ(engine_->ReallocProgramBuffer(0, 16, &second), dbg::S_OK);
  ASSERT_NE(second, 0u);
  EXPECT_NE(first, second) << "a new block each time none is named";
  {
    std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
    // Six bytes: the five letters and the closing NUL, which the comparison below relies on.
    ASSERT_TRUE(dbg::CDebuggeeContext::Get().Write(first, "grown", 6));
  }
  uint32_t grown = 0;
  ASSERT_EQ(engine_->ReallocProgramBuffer(first, 100000, &grown), dbg::S_OK);
  ASSERT_NE(grown, 0u);
  char back[6] = {};
  // The text is read at the address just returned and not at the first one, since a block that
  // grows may move.
  dbg::CDebuggeeContext::Get().Read(grown, back, sizeof back);
  EXPECT_STREQ(back, "grown") << "the old characters move with the block";
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("exit"));
  uint32_t none = 7;
  // A failed request leaves the caller's address alone, so the 7 is still there.
  EXPECT_EQ(engine_->ReallocProgramBuffer(0, 16, &none), dbg::E_FAIL) << "no session";
  EXPECT_EQ(none, 7u);
}

TEST_F(RuntimeJobs, RequestsWithoutASessionAreNeverQueued) {
  std::string result = "kept";
  bool ok = true;
  // With no session there is nobody to serve a job, so a queued one would keep the caller waiting
  // for good. Eval and AsyncEval return S_OK with nothing done, and the grow request fails.
  EXPECT_EQ(engine_->Eval("MOD(7, 4)", &result, &ok), dbg::S_OK);
  EXPECT_EQ(result, "kept");
  EXPECT_FALSE(ok);
  EXPECT_EQ(engine_->AsyncEval(nullptr, 1, "MOD(7, 4)"), dbg::S_OK);
  uint32_t address = 0;
  EXPECT_EQ(engine_->ReallocProgramBuffer(0, 16, &address), dbg::E_FAIL);
}

namespace {
// A job that counts its living instances.
struct CountedJob : dbg::RuntimeJob {
  // Goes up in the constructor and down in the destructor, so a job that leaks leaves it above 0
  // and one freed twice takes it below.
  static int alive;
  CountedJob() { alive++; }
  ~CountedJob() override { alive--; }
};
int CountedJob::alive = 0;
}  // namespace

TEST(RuntimeJobQueue, AWaitingCallerIsServedFirstAndEveryJobIsFreedOnce) {
  {
    dbg::RuntimeJobQueue q;
    auto *a1 = new CountedJob, *a2 = new CountedJob, *sync = new CountedJob;
    q.PushBack(a1);
    q.PushBack(a2);
    q.PushFront(sync);
    EXPECT_EQ(q.Queued(), 3u);
    // Pushed last but popped first, because PushFront puts it ahead of the two that were pushed to
    // the back.
    EXPECT_EQ(q.PopJob(), sync);
    q.CompleteJob();
    EXPECT_EQ(q.Current(), nullptr);
    // WaitForJob hands a finished job back to the caller, who then owns it and has to delete it.
    EXPECT_EQ(q.WaitForJob(sync), sync) << "finished: the caller has it back";
    delete sync;
    EXPECT_EQ(q.PopJob(), a1);
    // Taking the next job frees the one before it if nobody waits for it. With sync deleted and a1
    // freed, a2 is the one left alive.
    EXPECT_EQ(q.PopJob(), a2) << "a1, answered by a post, goes";
    EXPECT_EQ(CountedJob::alive, 1);
    // A pop from an empty queue returns null but still lets go of the job before it, here a2.
    EXPECT_EQ(q.PopJob(), nullptr);
    EXPECT_EQ(CountedJob::alive, 0);

    // The end of the session releases a waiting caller without its job.
    auto* waited = new CountedJob;
    q.PushFront(waited);
    q.PushBack(new CountedJob);
    EXPECT_EQ(q.PopJob(), waited);
    // The drain runs on a second thread because WaitForJob blocks this one.
    std::thread end([&] { q.DrainJobs(); });
    // Null means that the queue has freed the job, so the caller must not touch or delete it any
    // more.
    EXPECT_EQ(q.WaitForJob(waited), nullptr);
    end.join();
    // Both are gone: the one being waited for and the one that was still queued.
    EXPECT_EQ(CountedJob::alive, 0);
    // After the drain the queue still takes ownership, but frees the job at once instead of
    // keeping it.
    q.PushBack(new CountedJob);
    EXPECT_EQ(CountedJob::alive, 0) << "a job of an ended session is never queued";
    EXPECT_EQ(q.Queued(), 0u);
    q.PushBack(new CountedJob);
  }
  EXPECT_EQ(CountedJob::alive, 0);
}

namespace {
// A recorder whose pause report waits for the test, so that requests can
// queue up before the paused wait serves them.
struct HeldPause : StopAtStart {
  // The test sets hold to ask for the wait, and the report sets held once it has got there. Both
  // flags are guarded by m, and cv signals changes in either direction.
  std::mutex m;
  std::condition_variable cv;
  bool hold = false, held = false;
  dbg::HRESULT OnProgramPaused(const char* file, uint32_t line, bool limited) override {
    {
      std::unique_lock<std::mutex> g(m);
      // With hold unset, held stays false and the wait below returns at once, so the pause at the
      // first line goes through without the test's help.
      held = hold;
      cv.notify_all();
      cv.wait(g, [&] { return !hold; });
      held = false;
    }
    // The pause is recorded after the release, with m already given back. A wait for "paused"
    // would therefore not end while the report is held; waitHeld is there for that.
    return StopAtStart::OnProgramPaused(file, line, limited);
  }
  void waitHeld() {
    std::unique_lock<std::mutex> g(m);
    // Returns after 60 s even if no report is held, without telling the caller.
    cv.wait_for(g, std::chrono::seconds(60), [&] { return held; });
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    hold = false;
    cv.notify_all();
  }
};

// Waits (at most 60 s) until `done` answers true.
template <typename F>
bool eventually(F done) {
  // Polls every 10 ms, 6000 times, and checks before the first sleep, so a condition that already
  // holds costs no time.
  for (int i = 0; i < 6000; i++) {
    if (done()) return true;
    usleep(10000);
  }
  return false;
}

// Copies the last answer out of the block shared with the runtime, under the lock that guards it.
// Without a session part or a mapped view the answer is empty. Tests use it to see which
// expression the runtime served last, or that it was not asked at all.
std::string lastRuntimeResult() {
  std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
  dbg::DebuggeePart* part = dbg::CDebuggeeContext::Get().Part();
  return part && part->view ? std::string(part->view->resultText) : "";
}
}  // namespace

TEST_F(RuntimeJobs, ARuntimeEvalGoesBeforeTheAsynchronousOnesThatWait) {
  Listener listener;
  ASSERT_TRUE(listener.hwnd);
  HeldPause held;
  EngineStop stop{engine_};   // after the sink: the session ends before it goes
  held.engine = engine_.get();
  engine_->Advise(&held);
  ASSERT_EQ(engine_->StartProgram(program("jobs.exe", LOOP)), dbg::S_OK);
  ASSERT_TRUE(held.waitFor("paused"));
  engine_->Continue();
  ASSERT_TRUE(held.waitFor("continuing"));
  engine_->AsyncEval(asWindow(listener.hwnd), 17, "MOD(7, 4)");
  engine_->AsyncEval(asWindow(listener.hwnd), 18, "MOD(8, 6)");
  // The program is running, so neither request has been taken yet.
  EXPECT_EQ(engine_->QueuedJobs(), 2u);
  {
    // Set before Pause, so that the coming report is the one that is held.
    std::lock_guard<std::mutex> g(held.m);
    held.hold = true;
  }
  engine_->Pause();
  held.waitHeld();
  std::string answer;
  bool ok = false;
  // Eval blocks until the answer is there, so it needs its own thread while this one holds the
  // pause.
  std::thread caller([&] { engine_->Eval("MOD(9, 5)", &answer, &ok); });
  // Three queued jobs mean that the caller's request is in before the engine starts to serve them.
  // Otherwise the order would depend on timing.
  bool queued = eventually([&] { return engine_->QueuedJobs() == 3; });
  held.release();
  // The release and the join come before the ASSERT on queued, which would leave the test with a
  // thread still joinable and so end the whole process.
  caller.join();
  ASSERT_TRUE(queued);
  EXPECT_EQ(answer, "\"4\"");
  EXPECT_TRUE(ok);
  int32_t id = 0, type = -1;
  std::string text;
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 17);
  EXPECT_EQ(text, "3");
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 18);
  EXPECT_EQ(text, "2");
  // The answers are 4 for the caller, 3 for id 17 and 2 for id 18. If the caller had been served
  // last, the block would hold "4".
  EXPECT_EQ(lastRuntimeResult(), "2") << "the runtime answered the caller's text before 18's";
  stopAndWait();
}

TEST_F(RuntimeJobs, LimitedBreakAnswersWithoutTheRuntime) {
  Listener listener;
  ASSERT_TRUE(listener.hwnd);
  EngineStop stop{engine_};
  ASSERT_EQ(engine_->StartProgram(fake("open loaded sleep:30000")), dbg::S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  // The fake runtime sleeps and is not in its idle wait when the pause comes, so the break is
  // limited and the runtime cannot be asked.
  ASSERT_EQ(engine_->RunState(), dbg::RUN_LIMITED);
  const std::string LIMITED = "Error: unable to evaluate runtime expression in limited break mode";
  ASSERT_EQ(engine_->AsyncEval(asWindow(listener.hwnd), 4, "MOD(7, 4)"), dbg::S_OK);
  int32_t id = 0, type = -1;
  std::string text;
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 4);
  EXPECT_EQ(text, LIMITED);
  EXPECT_EQ(type, 26);
  // Eval gives the same message as the posted result, but quoted like other texts from the runtime
  // path.
  EXPECT_EQ(eval("MOD(7, 4)"), "\"" + LIMITED + "\"");
  uint32_t address = 9;
  EXPECT_EQ(engine_->ReallocProgramBuffer(0, 16, &address), dbg::E_FAIL);
  EXPECT_EQ(address, 9u);
  EXPECT_EQ(engine_->QueuedJobs(), 0u) << "no job was made for the grow request";
  stopAndWait();
}

TEST_F(RuntimeJobs, TheEndOfTheSessionReleasesAWaitingCaller) {
  for (bool grow : {false, true}) {
    // Each round has its own recorder and engine. The recorder is declared first, so the engine
    // that reports to it is destroyed before it.
    Recorder r;
    dbg::CDebuggerEngine engine;
    engine.Advise(&r);
    // The runtime stops in its idle wait and then never answers.
    ASSERT_EQ(engine.StartProgram(fake("open loaded idle:30000 sleep:30000")), dbg::S_OK);
    ASSERT_TRUE(r.waitFor("init"));
    engine.Pause();
    ASSERT_TRUE(r.waitFor("paused"));
    ASSERT_EQ(engine.RunState(), dbg::RUN_PAUSED);
    std::string answer = "unset";
    bool ok = false;
    uint32_t address = 7;
    dbg::HRESULT hr = dbg::S_OK;
    // Either request blocks its caller until it is answered, so it runs on a thread of its own
    // while this one ends the session.
    std::thread caller([&] {
      if (grow) hr = engine.ReallocProgramBuffer(0, 16, &address);
      else hr = engine.Eval("MOD(9, 5)", &answer, &ok);
    });
    // The request has reached the runtime when the queue is empty again.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
      DBG_SHARED_T* v = dbg::CDebuggeeContext::Get().Part()->view;
      // A grow request shows in the shared block as its size, 16, and an evaluation as 1. Stopping
      // before this point would test a job still in the queue and not one the runtime already has.
      return v && (grow ? v->bufferRequest == 16 : v->expressionRequest == 1);
    }));
    engine.StopProgram();
    caller.join();
    ASSERT_TRUE(r.waitFor("exit"));
    // The two requests end differently. The grow fails and leaves the address at 7; Eval still
    // returns S_OK with the flag set and replaces "unset" with an empty text.
    if (grow) {
      EXPECT_EQ(hr, dbg::E_FAIL);
      EXPECT_EQ(address, 7u);
    } else {
      EXPECT_EQ(hr, dbg::S_OK);
      EXPECT_EQ(answer, "") << "an empty text, without quotes";
      EXPECT_TRUE(ok);
    }
  }
}

TEST_F(RuntimeJobs, AGrownTextBlockIsTheProgramsAfterTheContinue) {
  EngineStop stop{engine_};
  std::string out = dir_ + "/out.txt";
  // A local text of a frame, written to a file once the program goes on.
  ASSERT_NO_FATAL_FAILURE(startPaused((R"(.string hello 20 "hello"
.string out 200 ")" + out + R"("
.nolines
        1110 const:1
        MOVESTR data:hello stack:1/STRING
.lines
        INC sysint:201
.nolines
        257 data:out none
        261 stack:1/STRING none
        259 none none
        END
)").c_str()));
  dbg::CDebuggeeContext& c = dbg::CDebuggeeContext::Get();
  uint32_t cell = 0, block = 0;
  {
    std::lock_guard<std::recursive_mutex> g(c.Lock());
    DBG_SHARED_T* v = c.Part()->view;
    int32_t base = int32_t(c.ReadU32(v->argFrameBaseAddress));
    // The cells are 4 bytes each and the frame starts at index base, so stack:1 is one cell
    // further: with a base of 10 it is at offset 44. The cell holds the address of the text block.
    cell = c.ReadU32(v->argValuesAddress) + 4u * uint32_t(base + 1);
    block = c.ReadU32(cell);
  }
  ASSERT_NE(block, 0u);
  const std::string grown = "hello, grown world";
  uint32_t moved = 0;
  // A text block is a 4-byte length, the characters and a NUL: 4 + 18 + 1 = 23 bytes for the new
  // text.
  ASSERT_EQ(engine_->ReallocProgramBuffer(block, int32_t(4 + grown.size() + 1), &moved), dbg::S_OK);
  ASSERT_NE(moved, 0u);
  {
    std::lock_guard<std::recursive_mutex> g(c.Lock());
    char old[10] = {};
    // Nine bytes are the old length and the five letters of "hello", which start at offset 4.
    ASSERT_TRUE(c.Read(moved, old, 9));
    EXPECT_EQ(std::string(old + 4, 5), "hello") << "the old characters moved with the block";
    uint32_t length = uint32_t(grown.size());
    ASSERT_TRUE(c.Write(moved, &length, 4));
    ASSERT_TRUE(c.Write(moved + 4, grown.c_str(), grown.size() + 1));
    // The block may have moved, so the cell of the frame has to get the new address; otherwise the
    // program would go on with the old one.
    ASSERT_TRUE(c.Write(cell, &moved, 4));
  }
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("exit"));
  std::ifstream f(out);
  std::string written((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, grown + "\r\n");
}

TEST_F(RuntimeJobs, AContinueWhileTheRuntimeEvaluatesIsKept) {
  Listener listener;
  ASSERT_TRUE(listener.hwnd);
  EngineStop stop{engine_};
  // The runtime answers only once the continue has been given.
  ASSERT_EQ(engine_->StartProgram(fake("open loaded idle:30000 answer:seven idle:30000")), dbg::S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  engine_->AsyncEval(asWindow(listener.hwnd), 3, "MOD(7, 4)");
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
    DBG_SHARED_T* v = dbg::CDebuggeeContext::Get().Part()->view;
    // The request is out and the program is still held, so the continue below arrives in the
    // middle of the evaluation.
    return v && v->expressionRequest == 1 && v->stopRequest == 1;
  }));
  // It cannot take effect yet, as the runtime is still busy with the job. The engine has to
  // remember it and let the program go after the answer has been posted.
  engine_->Continue();
  int32_t id = 0, type = -1;
  std::string text;
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(text, "seven");
  EXPECT_TRUE(rec_.waitFor("continuing")) << "the program goes on after the answer";
  stopAndWait();
}

TEST_F(RuntimeJobs, WhatIsReadOfAPausedProgramIsReadAgainOnceItRan) {
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(R"(.symbol Count |VI201
.lines
top:    INC sysint:201
.nolines
        JUMP const:top none
)"));
  std::string first = eval("Count");
  EXPECT_EQ(eval("Count"), first) << "the same pause, the same value";
  // INC is the one command with a line, so a step runs it once, goes through the jump and stops at
  // the same line again. Count is then one higher, which a value kept from the pause before would
  // not show.
  engine_->StepOver();
  ASSERT_TRUE(rec.waitFor("paused", 2));
  EXPECT_EQ(eval("Count"), std::to_string(std::stoi(first) + 1));
  // A write of the debugger is read back at once.
  {
    std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
    DBG_SHARED_T* v = dbg::CDebuggeeContext::Get().Part()->view;
    int32_t value = 40;
    // Sysint values are 4 bytes each, so number 201 is at offset 804. The program does not run
    // between this write and the next evaluation, which must still give 40.
    ASSERT_TRUE(dbg::CDebuggeeContext::Get().Write(v->sysintAddress + 4 * 201, &value, 4));
  }
  EXPECT_EQ(eval("Count"), "40");
  stopAndWait();
}

TEST_F(RuntimeJobs, ATextTooLongForTheRuntimeIsAnsweredWithoutIt) {
  Listener listener;
  ASSERT_TRUE(listener.hwnd);
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(PROGRAM));
  // Leaves "3" in the shared block as a mark. It is still there at the end if the long expressions
  // did not reach the runtime.
  EXPECT_EQ(eval("MOD(7, 4)"), "\"3\"");
  // 1108 characters: 1100 digits with four more on each side.
  std::string longText = "MOD(" + std::string(1100, '1') + ", 4)";
  EXPECT_EQ(eval(longText), "\"Error: expression too long\"");
  engine_->AsyncEval(asWindow(listener.hwnd), 8, longText);
  int32_t id = 0, type = -1;
  std::string text;
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(id, 8);
  EXPECT_EQ(text, "Error: expression too long");
  EXPECT_EQ(type, 26);
  EXPECT_EQ(lastRuntimeResult(), "3") << "the runtime was not asked";
  stopAndWait();
}

// A size the runtime cannot serve fails the request and nothing else: the
// program stays paused (a size of 0 would be no request to the runtime and
// let it run), and a block it cannot grow is no error of the program's.
TEST_F(RuntimeJobs, AGrowRequestThatCannotBeServedFailsAlone) {
  // The runtime under the sanitizers answers an allocation it cannot make
  // as the plain runtime does.
  setenv("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0:allocator_may_return_null=1", 1);
  EngineStop stop{engine_};
  ASSERT_NO_FATAL_FAILURE(startPaused(PROGRAM));
  for (int32_t size : {0, -5}) {
    uint32_t address = 7;
    // Both sizes are refused before a job is made, as the empty queue below shows, and the address
    // stays at 7.
    EXPECT_EQ(engine_->ReallocProgramBuffer(0, size, &address), dbg::E_FAIL) << size;
    EXPECT_EQ(address, 7u);
  }
  EXPECT_EQ(engine_->QueuedJobs(), 0u);
  EXPECT_EQ(engine_->RunState(), dbg::RUN_PAUSED);
  // Blocks of 2 GB: the address space holds one at most.
  dbg::HRESULT hr = dbg::S_OK;
  uint32_t address = 0;
  // Each block is 1 MB short of 2 GB, so a 32-bit address space runs out within three requests.
  // The loop ends at the first failure, and the address is set to 7 again before each call so that
  // the check after the loop sees what the failed one did.
  for (int i = 0; i < 3 && hr == dbg::S_OK; i++) {
    address = 7;
    hr = engine_->ReallocProgramBuffer(0, 0x7ff00000, &address);
  }
  EXPECT_EQ(hr, dbg::E_FAIL);
  EXPECT_EQ(address, 7u) << "no block: the caller's address stays";
  EXPECT_EQ(engine_->RunState(), dbg::RUN_PAUSED);
  engine_->Continue();
  ASSERT_TRUE(rec.waitFor("exit"));
  EXPECT_EQ(engine_->ExitCode(), 0u) << "the program ends as it would have";
  std::vector<std::string> e = rec.events();
  EXPECT_EQ(std::count(e.begin(), e.end(), "continuing"), 1);
}

// While the runtime answers a job the program runs; the debugger's own
// evaluation waits for the answer and then reads the paused program.
TEST_F(RuntimeJobs, TheDebuggersEvaluationWaitsWhileTheRuntimeAnswers) {
  Listener listener;
  ASSERT_TRUE(listener.hwnd);
  EngineStop stop{engine_};
  // The file brings the symbol Total for sysint 200, and sysint:200:5 on the fake runtime's
  // command line gives it the value 5.
  std::string prog = program("total.exe", ".symbol Total |VI200\n.nolines\nINC sysint:20\nEND\n");
  ASSERT_EQ(engine_->StartProgram(buildDir() + "/bin/fakeruntime program:" + prog +
                                  " sysint:200:5 open loaded idle:30000 answer:seven idle:30000"),
            dbg::S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  EXPECT_EQ(eval("Total"), "5");
  engine_->AsyncEval(asWindow(listener.hwnd), 3, "MOD(7, 4)");
  // The runtime holds its answer until the test lets it go.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
    DBG_SHARED_T* v = dbg::CDebuggeeContext::Get().Part()->view;
    // The evaluation has been handed over and stopRequest is still set, which is what the fake
    // waits on before it answers.
    return v && v->expressionRequest == 1 && v->stopRequest == 1;
  }));
  std::string total;
  bool ok = false;
  // This evaluation has to wait for the one under way, so it needs a thread of its own; this
  // thread must stay free to let the answer go.
  std::thread reader([&] { engine_->Eval("Total", &total, &ok); });
  usleep(200000);   // gives an evaluation that would not wait the time to read
  {
    std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
    // Clearing the request lets the fake answer. Once the answer is in and the program is paused
    // again, the reader gets its value.
    dbg::CDebuggeeContext::Get().Part()->view->stopRequest = 0;
  }
  reader.join();
  EXPECT_EQ(total, "5");
  EXPECT_TRUE(ok);
  int32_t id = 0, type = -1;
  std::string text;
  ASSERT_TRUE(listener.next(&id, &text, &type));
  EXPECT_EQ(text, "seven");
  stopAndWait();
}
