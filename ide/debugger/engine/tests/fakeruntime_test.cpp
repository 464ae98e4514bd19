// The debug loop against a scripted runtime: faults, odd announcements,
// threads, message tracing and the forced pause.
#include <dirent.h>

#include <fstream>

#include "EngineFixture.h"

using namespace dbgtest;
using dbg::S_OK;

namespace {
// The state letter of every thread of `pid` ("t" while traced and stopped).
std::vector<char> threadStates(pid_t pid) {
  std::vector<char> states;
  std::string dir = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(dir.c_str());
  // A process that is gone has no task directory. The result is then empty, so a comparison with
  // the expected letters fails instead of reading further.
  if (!d) return states;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(dir + "/" + e->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The thread's name stands in parentheses and may itself hold spaces or a ')', so the last ')'
    // is the one that counts. In "12 (a) b) t 1" the state is the 't' two characters after it.
    size_t close = stat.rfind(')');
    // A thread that ended between the directory read and this open gives an empty text, finds no
    // ')' and is left out.
    if (close != std::string::npos && close + 2 < stat.size()) states.push_back(stat[close + 2]);
  }
  closedir(d);
  return states;
}
}  // namespace

TEST_F(EngineTest, PauseWhileTheRuntimeSleepsSuspendsEveryThreadAfterTwoSeconds) {
  ASSERT_EQ(engine_->StartProgram(fake("open loaded thread:20000 sleep:20000")), S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  pid_t pid = engine_->ProcessId();
  // The table may fill a little after "init", so it is polled for up to 100 times 10 ms, one
  // second in all.
  for (int i = 0; i < 100 && engine_->ThreadTable().size() != 1; i++) usleep(10000);
  EXPECT_EQ(engine_->ThreadTable().size(), 1u);
  auto start = std::chrono::steady_clock::now();
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // Only a wait near two seconds shows that the pause was forced; the 100 ms below that are
  // tolerance.
  EXPECT_GE(waited.count(), 1900);
  EXPECT_EQ(engine_->RunState(), dbg::RUN_LIMITED);
  // Two letters, because the main thread is listed under /proc although the thread table leaves it
  // out. The directory order does not matter, as both must be 't'.
  EXPECT_EQ(threadStates(pid), (std::vector<char>{'t', 't'}));
  engine_->Continue();
  ASSERT_TRUE(rec_.waitFor("continuing"));
  stopAndWait();
  EXPECT_EQ(rec_.events(), (std::vector<std::string>{"init", "paused (null) 0 1", "continuing", "exit"}));
  EXPECT_TRUE(engine_->ThreadTable().empty());
}

TEST_F(EngineTest, APauseInTheIdleWaitStopsAtOnce) {
  ASSERT_EQ(engine_->StartProgram(fake("open loaded idle:20000 print:after")), S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  auto start = std::chrono::steady_clock::now();
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  // The limit lies below the 1900 ms of the forced pause, so a pause that had to be forced would
  // fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  engine_->Continue();
  ASSERT_TRUE(rec_.waitFor("exit"));
  EXPECT_EQ(rec_.events(), (std::vector<std::string>{"init", "paused (null) 0 0", "continuing", "exit"}));
}

TEST_F(EngineTest, UnhandledFaultsAreDescribedAndPauseInLimitedBreak) {
  struct Case {
    const char* step;
    std::string prefix, suffix;
  } cases[] = {
      {"write0", "exception: ACCESS_VIOLATION(0xc0000005) at address 0x", " while writing to address 0x00000000"},
      {"read0", "exception: ACCESS_VIOLATION(0xc0000005) at address 0x", " while reading from address 0x00000000"},
      {"div0", "exception: INT_DIVIDE_BY_ZERO(0xc0000094) at address 0x", ""},
  };
  for (const Case& c : cases) {
    // Each case needs an empty event list for the indexes below. The recorder is declared before
    // the engine and so outlives it.
    Recorder rec;
    dbg::CDebuggerEngine engine;
    engine.Advise(&rec);
    ASSERT_EQ(engine.StartProgram(fake(std::string("open loaded ") + c.step)), S_OK);
    ASSERT_TRUE(rec.waitFor("paused")) << c.step;
    std::vector<std::string> ev = rec.events();
    ASSERT_EQ(ev.size(), 3u) << c.step;
    const std::string& text = ev[1];
    EXPECT_EQ(text.rfind(c.prefix, 0), 0u) << text;
    // The fault address varies, so only its width is checked: 8 hex digits between prefix and
    // suffix. For div0 the suffix is empty and the text ends with those digits.
    EXPECT_EQ(text.size(), c.prefix.size() + 8 + c.suffix.size()) << text;
    EXPECT_EQ(text.substr(text.size() - c.suffix.size()), c.suffix) << text;
    EXPECT_EQ(ev[2], "paused (null) 0 1");
    engine.StopProgram();
    ASSERT_TRUE(rec.waitFor("exit"));
  }
}

TEST_F(EngineTest, FaultsTheProgramHandlesAndOddAnnouncementsPassUnreported) {
  const char* scripts[] = {
      "open loaded caught exit:0",
      "open loaded text:INT03X text:INT0 text: state:0 state:10 exit:0",
      "open loaded trap exit:0",
      "open loaded line:5 state:4 state:6 exit:0",
  };
  for (const char* s : scripts) {
    Recorder rec;
    dbg::CDebuggerEngine engine;
    engine.Advise(&rec);
    ASSERT_EQ(engine.StartProgram(fake(s)), S_OK);
    ASSERT_TRUE(rec.waitFor("exit")) << s;
    // The list is compared whole, so a single exception or pause event between the two would fail
    // the script.
    EXPECT_EQ(rec.events(), (std::vector<std::string>{"init", "exit"})) << s;
    EXPECT_EQ(engine.ExitCode(), 0u) << s;
  }
}

TEST_F(EngineTest, AFaultBeforeTheProgramLoadedTakesItsCourse) {
  ASSERT_EQ(engine_->StartProgram(fake("open write0")), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  EXPECT_EQ(rec_.events(), (std::vector<std::string>{"exit"}));
  // Without the "loaded" step the fault is neither reported nor held, and the program dies of the
  // signal: 128 + 11 gives 139.
  EXPECT_EQ(engine_->ExitCode(), 128u + SIGSEGV);
}

TEST_F(EngineTest, CallsAreReportedWhileMessagesAreTraced) {
  ASSERT_EQ(engine_->StartProgram(fake("open loaded state:5 trace state:5 exit:0")), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  // The script has the same state before and after "trace". One message in the list shows that the
  // first was not reported.
  EXPECT_EQ(rec_.events(), (std::vector<std::string>{"init", "message 0", "exit"}));
}

TEST_F(EngineTest, ThreadsComeAndGoFromTheThreadTable) {
  ASSERT_EQ(engine_->StartProgram(fake("open loaded thread:300 thread:300 sleep:100 state:3 join state:3 exit:0")), S_OK);
  ASSERT_TRUE(rec_.waitFor("exit"));
  // Neither stop has a source line or a pause request: the program runs on.
  EXPECT_EQ(rec_.events(), (std::vector<std::string>{"init", "exit"}));
  EXPECT_TRUE(engine_->ThreadTable().empty());
}

TEST_F(EngineTest, TheThreadTableHoldsEveryThreadButTheMainOne) {
  // Both threads live for 20 seconds, far longer than the test needs, so neither can leave the
  // table before it is read.
  ASSERT_EQ(engine_->StartProgram(fake("open loaded thread:20000 thread:20000 idle:20000")), S_OK);
  ASSERT_TRUE(rec_.waitFor("init"));
  engine_->Pause();
  ASSERT_TRUE(rec_.waitFor("paused"));
  std::vector<pid_t> ids = engine_->ThreadTable();
  EXPECT_EQ(ids.size(), 2u);
  for (pid_t id : ids) EXPECT_NE(id, engine_->ProcessId());
  stopAndWait();
}
