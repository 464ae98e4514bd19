// Start-up of an empty program: vexrun from process start to exit, beside an
// empty 32-bit C program started the same way (posix_spawn, then wait). The
// difference per run is printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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

// Runs the command once; false when it could not start or did not end with 0.
bool runOnce(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Programs {
  std::string dir, program;
  double perRun[2] = {};  // seconds per run: vexrun, empty C program
  Programs() {
    char templ[] = "/tmp/benchstartXXXXXX";
    dir = mkdtemp(templ) ? templ : "/tmp";
    ProgBuilder b;
    b.add(64);  // END
    program = dir + "/empty.exe";
    pbWriteFile(program, b.peFile());
  }
  ~Programs() {
    if (perRun[0] > 0 && perRun[1] > 0)
      std::printf("\nstart-up: vexrun %.2f ms, empty C program %.2f ms, difference %.2f ms per run\n",
                  perRun[0] * 1e3, perRun[1] * 1e3, (perRun[0] - perRun[1]) * 1e3);
    std::remove(program.c_str());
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
    if (!runOnce(argv)) state.SkipWithError("the program did not run to a normal end");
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
