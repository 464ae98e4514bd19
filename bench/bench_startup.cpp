// Start-up of an empty program: vexrun from process start to exit, beside an
// empty 32-bit C program started the same way (posix_spawn, then wait). The
// difference per run is printed at the end. vexrun gets a window directory of
// its own, so that what other runs left in the user's one (sockets of killed
// processes, idle marks) is not timed: the exit's look at other processes'
// windows lists that directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/progbuilder.h"

extern char** environ;

namespace {
std::string binDir() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "build/bin";
  self[n] = 0;
  std::string s = self;
  return s.substr(0, s.rfind('/'));
}

// The environment with VX_WINDOW_DIR set to `windowDir`.
std::vector<std::string> environment(const std::string& windowDir) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "VX_WINDOW_DIR=", 14) != 0) env.push_back(*e);
  env.push_back("VX_WINDOW_DIR=" + windowDir);
  return env;
}

// Runs the command once; false when it could not start or did not end with 0.
bool runOnce(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Programs {
  std::string dir, program, windowDir;
  std::vector<std::string> env;
  double perRun[2] = {};  // seconds per run: vexrun, empty C program
  Programs() {
    char templ[] = "/tmp/benchstartXXXXXX";
    dir = mkdtemp(templ) ? templ : "/tmp";
    ProgBuilder b;
    b.add(64);  // END
    program = dir + "/empty.exe";
    pbWriteFile(program, b.peFile());
    windowDir = dir + "/windows";
    mkdir(windowDir.c_str(), 0700);
    env = environment(windowDir);
  }
  ~Programs() {
    if (perRun[0] > 0 && perRun[1] > 0)
      std::printf("\nstart-up: vexrun %.2f ms, empty C program %.2f ms, difference %.2f ms per run\n",
                  perRun[0] * 1e3, perRun[1] * 1e3, (perRun[0] - perRun[1]) * 1e3);
    std::remove(program.c_str());
    std::filesystem::remove_all(windowDir);
    rmdir(dir.c_str());
  }
};

Programs& programs() {
  static Programs p;
  return p;
}

void measure(benchmark::State& state, const std::vector<std::string>& argv, int slot) {
  auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!runOnce(argv, programs().env)) state.SkipWithError("the program did not run to a normal end");
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (state.iterations()) programs().perRun[slot] = seconds / double(state.iterations());
}

void vexrunEmptyProgram(benchmark::State& state) {
  measure(state, {binDir() + "/vexrun", programs().program}, 0);
}
void emptyCProgram(benchmark::State& state) { measure(state, {binDir() + "/vx_empty_program"}, 1); }
}  // namespace

BENCHMARK(vexrunEmptyProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(emptyCProgram)->Unit(benchmark::kMillisecond)->UseRealTime();
