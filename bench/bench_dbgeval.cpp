// The debugger's evaluation of "a + b * 2" over three globals of a paused
// vexrun program, beside the same text evaluated by the program's runtime
// through a job (an asynchronous evaluation answered to a window): the
// debugger reads the globals from the paused program, the runtime round trip
// hands the text over the shared block and lets the program run to answer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>

#include "engine/CDebuggerEngine.h"
#include "platform/user/winuser.h"

namespace {
std::string binDir() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "build/bin";
  self[n] = 0;
  std::string s = self;
  return s.substr(0, s.rfind('/'));
}

const char PROGRAM[] = R"(.symbol a |VI200
.symbol b |VI201
.symbol c |VI202
.nolines
        MOVEINT const:5 sysint:200
        MOVEINT const:7 sysint:201
        MOVEINT const:9 sysint:202
.lines
        INC sysint:203
.nolines
        END
)";

// Pauses the program at its first line.
class Paused : public dbg::IDebuggerEngineEvents {
 public:
  dbg::CDebuggerEngine* engine = nullptr;
  dbg::HRESULT OnProgramInit() override { return engine->StopAtFirstLine(); }
  dbg::HRESULT OnProgramPaused(const char*, uint32_t, bool) override {
    std::lock_guard<std::mutex> g(m_);
    paused_ = true;
    cv_.notify_all();
    return dbg::S_OK;
  }
  dbg::HRESULT OnProgramExit() override {
    std::lock_guard<std::mutex> g(m_);
    exited_ = true;
    cv_.notify_all();
    return dbg::S_OK;
  }
  dbg::HRESULT OnProgramStartupError(const char*) override { return OnProgramExit(); }
  dbg::HRESULT OnProgramInitError(const char*) override { return OnProgramExit(); }
  bool waitPaused() {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return paused_ || exited_; });
    return paused_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool paused_ = false, exited_ = false;
};

// One paused program for the whole run.
struct Session {
  std::string dir;
  dbg::CDebuggerEngine engine;
  Paused sink;
  HWND listener = 0;
  Session() {
    char pattern[] = "/tmp/vxbenchdbgXXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary directory");
    dir = pattern;
    std::ofstream(dir + "/p.vxa") << PROGRAM;
    std::string cmd = binDir() + "/vxasm -g " + dir + "/p.vxa " + dir + "/p.exe > /dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("vxasm failed");
    sink.engine = &engine;
    engine.Advise(&sink);
    if (engine.StartProgram(dir + "/p.exe") != dbg::S_OK || !sink.waitPaused())
      throw std::runtime_error("the program did not pause");
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "BenchEvalListener";
    RegisterClassA(&wc);
    listener = CreateWindowExA(0, "BenchEvalListener", "", 0, 0, 0, 0, 0, 0, 0, 0, nullptr);
  }
  ~Session() {
    if (listener) DestroyWindow(listener);
    engine.StopProgram();
    std::system(("rm -rf " + dir).c_str());
  }
  // The runtime's answer to one asynchronous evaluation.
  std::string roundTrip(int32_t id) {
    engine.AsyncEval(reinterpret_cast<void*>(uintptr_t(listener)), id, "a + b * 2");
    MSG m;
    while (GetMessageA(&m, listener, 0, 0) > 0) {
      if (m.message != dbg::WM_ASYNC_EVAL_RESULT) continue;
      auto* r = reinterpret_cast<dbg::AsyncEvalResult*>(uintptr_t(uint32_t(m.lParam)));
      std::string text = r->text;
      delete r;
      return text;
    }
    return "";
  }
};

Session& session() {
  static Session* s = new Session;   // the program stays paused until the process ends
  return *s;
}

void BM_DebuggerEval(benchmark::State& state) {
  Session& s = session();
  std::string result;
  bool done = false;
  for (auto _ : state) {
    s.engine.Eval("a + b * 2", &result, &done);
    benchmark::DoNotOptimize(result);
  }
  if (result != "24") state.SkipWithError(("unexpected value " + result).c_str());
}
BENCHMARK(BM_DebuggerEval)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RuntimeEvalRoundTrip(benchmark::State& state) {
  Session& s = session();
  std::string result;
  int32_t id = 0;
  for (auto _ : state) {
    result = s.roundTrip(++id);
    benchmark::DoNotOptimize(result);
  }
  if (result != "24") state.SkipWithError(("unexpected answer " + result).c_str());
}
BENCHMARK(BM_RuntimeEvalRoundTrip)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}  // namespace
