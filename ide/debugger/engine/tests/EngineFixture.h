// Shared fixture of the engine tests: a sink that records the events as
// lines, temporary program files assembled with vxasm, and the helper
// programs of the build.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/CDebuggerEngine.h"
#include "platform/msgsink/msgsink.h"

namespace dbgtest {
inline std::string buildDir() {
  const char* d = std::getenv("VX_BUILD_DIR");
  return d ? d : "build";
}

// Records each event as one line ("init", "paused 0", "exception: ...").
class Recorder : public dbg::IDebuggerEngineEvents {
 public:
  std::function<void(const std::string&)> onEvent;
  dbg::HRESULT OnProgramInit() override { return add("init"); }
  dbg::HRESULT OnProgramExit() override { return add("exit"); }
  dbg::HRESULT OnProgramStartupError(const char* m) override { return add(std::string("error: ") + m); }
  dbg::HRESULT OnProgramInitError(const char* m) override { return add(std::string("init error: ") + m); }
  dbg::HRESULT OnProgramPaused(const char* file, uint32_t line, bool limited) override {
    return add("paused " + std::string(file ? file : "(null)") + " " + std::to_string(line) + " " +
               std::to_string(limited ? 1 : 0));
  }
  dbg::HRESULT OnProgramContinue() override { return add("continuing"); }
  dbg::HRESULT OnUpdateView(const char*, uint32_t line) override { return add("view " + std::to_string(line)); }
  dbg::HRESULT OnNewMessage(int stepping) override { return add("message " + std::to_string(stepping)); }
  dbg::HRESULT OnUnhandledProgramException(const char* d) override { return add(std::string("exception: ") + d); }

  // Waits until an event line starting with `prefix` has come (at most 90 s).
  bool waitFor(const std::string& prefix, int count = 1) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::seconds(90), [&] {
      int n = 0;
      for (const std::string& e : events_) n += e.rfind(prefix, 0) == 0;
      return n >= count;
    });
  }
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> g(m_);
    return events_;
  }

 private:
  dbg::HRESULT add(const std::string& e) {
    if (onEvent) onEvent(e);
    std::lock_guard<std::mutex> g(m_);
    events_.push_back(e);
    cv_.notify_all();
    return dbg::S_OK;
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> events_;
};

// Ends the engine's session when a test's own sink goes out of scope:
// declared after the sink, it stops the debug thread before the sink is
// gone, so no event reaches a sink that no longer exists.
struct EngineStop {
  std::unique_ptr<dbg::CDebuggerEngine>& engine;
  ~EngineStop() { engine.reset(); }
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A traced program cannot run the leak check, and its own fault
    // handlers would hide the faults the tests make.
    setenv("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0", 1);
    char tmpl[] = "/tmp/vxdbgtestXXXXXX";
    dir_ = mkdtemp(tmpl);
    engine_ = std::make_unique<dbg::CDebuggerEngine>();
    engine_->Advise(&rec_);
  }
  void TearDown() override {
    engine_.reset();
    std::system(("rm -rf " + dir_).c_str());
  }
  // Assembles `source` into DIR/NAME; the file's path.
  std::string program(const std::string& name, const std::string& source) {
    std::string src = dir_ + "/" + name + ".vxa", out = dir_ + "/" + name;
    std::ofstream(src) << source;
    std::string cmd = buildDir() + "/bin/vxasm -g " + src + " " + out + " > /dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
  }
  // The scripted runtime, naming a small program with debug information.
  std::string fake(const std::string& steps) {
    if (fakeProgram_.empty()) fakeProgram_ = program("fake.exe", ".nolines\nINC sysint:20\nEND\n");
    return buildDir() + "/bin/fakeruntime " + fakeProgramStep() + " " + steps;
  }
  std::string fakeProgramStep() {
    if (fakeProgram_.empty()) fake("");
    return "program:" + fakeProgram_;
  }
  // Ends the session and waits for its end.
  void stopAndWait() {
    engine_->StopProgram();
    ASSERT_TRUE(rec_.waitFor("exit"));
  }

  std::string dir_;
  std::string fakeProgram_;
  Recorder rec_;
  std::unique_ptr<dbg::CDebuggerEngine> engine_;
};

inline bool processGone(pid_t pid) {
  return pid > 0 && access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0;
}
}  // namespace dbgtest
