// vxdbg PROGRAM [ARGS...]: runs a program under the debugger engine, driven
// by commands on stdin: run, continue, pause, kill, quit. "run" and
// "continue" come back when the program pauses or ends, unless the command
// ends in "&". Ctrl-C pauses. Every event is one line on stdout: init,
// paused [FILE:LINE] [limited], continuing, exception: TEXT, error: TEXT,
// message N, exit N. A prompt is shown only when stdin is a terminal.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "engine/CDebuggerEngine.h"
#include "platform/cmdline/cmdline.h"

namespace {
const char USAGE[] = "usage: vxdbg PROGRAM [ARGS...]\n"
                     "commands: run[&], continue[&], pause, kill, quit\n";
const char PROMPT[] = "(vxdbg) ";
enum : int { RETRY_MS = 50 };

// Prints the events and counts pauses and ends for the waiting commands.
class Console : public dbg::IDebuggerEngineEvents {
 public:
  explicit Console(dbg::CDebuggerEngine* engine) : engine_(engine) {}
  dbg::HRESULT OnProgramInit() override { return line("init"); }
  dbg::HRESULT OnProgramExit() override {
    line("exit " + std::to_string(engine_->ExitCode()));
    std::lock_guard<std::mutex> g(m_);
    exits_++;
    cv_.notify_all();
    return dbg::S_OK;
  }
  dbg::HRESULT OnProgramStartupError(const char* m) override { return line(std::string("error: ") + m); }
  dbg::HRESULT OnProgramInitError(const char* m) override { return line(std::string("error: ") + m); }
  dbg::HRESULT OnProgramPaused(const char* file, uint32_t ln, bool limited) override {
    std::string text = "paused";
    if (file) text += std::string(" ") + file + ":" + std::to_string(ln);
    if (limited) text += " limited";
    line(text);
    std::lock_guard<std::mutex> g(m_);
    pauses_++;
    cv_.notify_all();
    return dbg::S_OK;
  }
  dbg::HRESULT OnProgramContinue() override { return line("continuing"); }
  dbg::HRESULT OnNewMessage(int stepping) override { return line("message " + std::to_string(stepping)); }
  dbg::HRESULT OnUnhandledProgramException(const char* d) override { return line(std::string("exception: ") + d); }

  std::pair<int, int> marks() {
    std::lock_guard<std::mutex> g(m_);
    return {pauses_, exits_};
  }
  // Waits until a pause or an end after `since`.
  void waitAfter(std::pair<int, int> since) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return pauses_ > since.first || exits_ > since.second; });
  }
  // The same, for at most `ms`; true when one came.
  bool waitAfterFor(std::pair<int, int> since, int ms) {
    std::unique_lock<std::mutex> g(m_);
    return cv_.wait_for(g, std::chrono::milliseconds(ms),
                        [&] { return pauses_ > since.first || exits_ > since.second; });
  }
  void waitEnd(int sinceExits) {
    std::unique_lock<std::mutex> g(m_);
    cv_.wait(g, [&] { return exits_ > sinceExits; });
  }
  dbg::HRESULT line(const std::string& text) {
    std::lock_guard<std::mutex> g(out_);
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
    return dbg::S_OK;
  }

 private:
  dbg::CDebuggerEngine* engine_;
  std::mutex m_, out_;
  std::condition_variable cv_;
  int pauses_ = 0, exits_ = 0;
};

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fputs(USAGE, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  // Ctrl-C pauses: the signal is taken by a thread of its own.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  pthread_sigmask(SIG_BLOCK, &interrupt, nullptr);

  std::string commandLine = platBuildCommandLine(argc - 1, argv + 1);
  dbg::CDebuggerEngine engine;
  Console console(&engine);
  engine.Advise(&console);
  std::thread([&engine, interrupt] {
    for (;;) {
      int sig = 0;
      if (sigwait(&interrupt, &sig) == 0) engine.Pause();
    }
  }).detach();

  bool terminal = isatty(0);
  std::string input;
  for (;;) {
    if (terminal) {
      std::fputs(PROMPT, stdout);
      std::fflush(stdout);
    }
    if (!std::getline(std::cin, input)) input = "quit";
    std::string cmd = trim(input);
    bool background = !cmd.empty() && cmd.back() == '&';
    if (background) cmd = trim(cmd.substr(0, cmd.size() - 1));
    auto since = console.marks();
    if (cmd.empty()) {
      continue;
    } else if (cmd == "run") {
      if (engine.StartProgram(commandLine) != dbg::S_OK) {
        console.line("error: " + engine.ErrorDescription());
        continue;
      }
      if (!background) console.waitAfter(since);
    } else if (cmd == "continue") {
      int32_t state = engine.RunState();
      engine.Continue();
      if (!background && (state == dbg::RUN_PAUSED || state == dbg::RUN_LIMITED) && engine.SessionActive())
        console.waitAfter(since);
    } else if (cmd == "pause") {
      if (!engine.SessionActive()) continue;
      int32_t state = engine.RunState();
      if (state != dbg::RUN_NONE && state != dbg::RUN_RUNNING) continue;
      // Asked again until it is taken: a session just started has no block yet.
      do engine.Pause();
      while (!console.waitAfterFor(since, RETRY_MS) && engine.SessionActive());
    } else if (cmd == "kill" || cmd == "quit") {
      if (engine.SessionActive()) {
        engine.StopProgram();
        console.waitEnd(since.second);
      }
      if (cmd == "quit") break;
    } else {
      std::fprintf(stderr, "vxdbg: unknown command \"%s\"\n", cmd.c_str());
    }
  }
  return 0;
}
