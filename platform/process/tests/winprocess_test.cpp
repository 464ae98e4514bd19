/*
 * Runs the process calls against real children, mostly sh one-liners, and checks exit codes, wait
 * results and last-error values. Tests share two helpers: start launches a command line and yields
 * zeroed information on failure, and finish waits for the end, closes both handles and returns the
 * exit code. Tests that change process-wide state, such as the clock mode, the environment, the
 * current directory or standard output, put it back themselves, so the order of their last steps
 * matters.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock/clock.h"
#include "platform/handles/handles.h"
#include "platform/process/winprocess.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {
struct TempDir {
  fs::path path;
  TempDir() {
    char tmpl[] = "/tmp/vxprocXXXXXX";
    // mkdtemp replaces the X characters in its argument, so the template must be a writable array.
    path = mkdtemp(tmpl);
  }
  ~TempDir() { fs::remove_all(path); }
};

// Starts a command line; the process information, or hProcess 0.
PROCESS_INFORMATION start(std::string line, DWORD flags = 0, const char* dir = nullptr) {
  PROCESS_INFORMATION pi{};
  STARTUPINFOA si{};
  si.cb = sizeof si;
  // The line is taken by value because the call wants a writable buffer. Clearing pi leaves the
  // last error untouched for the caller to check.
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, flags, nullptr, dir, &si, &pi)) pi = {};
  return pi;
}

// The handle values stay in pi after closing, which lets a caller test stale handles. The initial
// 12345 is a code no test expects, so a call that stored nothing would show up.
DWORD finish(PROCESS_INFORMATION& pi) {
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
  DWORD code = 12345;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_TRUE(CloseHandle(pi.hThread));
  EXPECT_TRUE(CloseHandle(pi.hProcess));
  return code;
}

TEST(WinProcess, SplitsLikeWindows) {
  struct SplitCase {
    const char* line;
    std::vector<std::string> args;
  };
  // In the "say" case the first quote opens a group, each doubled quote inside it adds one literal
  // quote, and the last one closes it, giving say "hi". An empty pair of quotes still yields an
  // argument.
  const SplitCase cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"  \"C:\\Program Files\\x.exe\"  \"two words\" c", {"C:\\Program Files\\x.exe", "two words", "c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},             // 3 backslashes + quote: one backslash, a quote
      {"p \"a\\\\\" b", {"p", "a\\", "b"}},           // 2 backslashes + quote: one backslash, quote groups
      {"p a\\b\\\\c", {"p", "a\\b\\\\c"}},           // backslashes without a quote are plain
      {"p \"\" x", {"p", "", "x"}},
      {"p \"say \"\"hi\"\"\"", {"p", "say \"hi\""}},
      {"C:\\dir\\\"p\" x", {"C:\\dir\\p", "x"}},     // the program takes no escapes
      {"", {}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(platSplitWindowsCommandLine(c.line), c.args) << c.line;
}

TEST(WinProcess, ExitCodesAndWaits) {
  PROCESS_INFORMATION pi = start("sh -c \"exit 7\"");
  ASSERT_NE(pi.hProcess, 0u);
  EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
  // The idle wait sees the end by polling and does not collect the child, so finish can still read
  // 7.
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, INFINITE), 0u) << "it ended";
  EXPECT_EQ(finish(pi), 7u);

  // With exec, sleep replaces the shell and keeps its process id, so the later kill hits the
  // sleeper itself.
  pi = start("sh -c \"exec sleep 5\"");
  ASSERT_NE(pi.hProcess, 0u);
  uint64_t t0 = platClockNow();
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 100), WAIT_TIMEOUT);
  EXPECT_GE(platClockNow() - t0, 99u);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, 50), WAIT_TIMEOUT) << "it starts no window system";
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 42));
  EXPECT_EQ(WaitForSingleObject(pi.hThread, 10000), WAIT_OBJECT_0);   // the thread ends with it
  // The wait on the thread handle has already collected the child, so this call is refused before
  // it stores its code, and finish still reads 42.
  EXPECT_FALSE(TerminateProcess(pi.hProcess, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(finish(pi), 42u);
  // Stale handles after closing.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 0), WAIT_FAILED);
  EXPECT_FALSE(GetExitCodeProcess(pi.hProcess, &code));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(ResumeThread(pi.hThread), 0xFFFFFFFFu);
}

TEST(WinProcess, ManualClockTimesOutAtOnce) {
  PROCESS_INFORMATION pi = start("sh -c \"exec sleep 5\"");
  ASSERT_NE(pi.hProcess, 0u);
  platClockSetManual(true, 0);
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_TIMEOUT);
  EXPECT_EQ(platClockNow(), 60000u);
  // Real time must be back before finish: under manual time its wait would advance the clock by 10
  // seconds and give up at once, perhaps before the kill took effect.
  platClockSetManual(false);
  TerminateProcess(pi.hProcess, 0);
  finish(pi);
}

TEST(WinProcess, SuspendedChildWaitsForResume) {
  TempDir dir;
  fs::path mark = dir.path / "ran";
  PROCESS_INFORMATION pi = start("sh -c \"echo ran > " + mark.string() + "\"", CREATE_SUSPENDED);
  ASSERT_NE(pi.hProcess, 0u);
  // The waiting shell already exists as a process, so the handle times out instead of reporting an
  // end.
  EXPECT_EQ(WaitForSingleObject(pi.hProcess, 200), WAIT_TIMEOUT);
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_EQ(WaitForInputIdle(pi.hProcess, 50), WAIT_TIMEOUT);
  EXPECT_EQ(ResumeThread(pi.hThread), 1u);
  // The first resume wrote to the pipe and closed it; with no pipe left, the count is 0.
  EXPECT_EQ(ResumeThread(pi.hThread), 0u);
  EXPECT_EQ(finish(pi), 0u);
  EXPECT_TRUE(fs::exists(mark));

  // Closed without being resumed: it never runs the program.
  fs::path never = dir.path / "never";
  pi = start("sh -c \"echo ran > " + never.string() + "\"", CREATE_SUSPENDED);
  ASSERT_NE(pi.hProcess, 0u);
  DWORD pid = pi.dwProcessId;
  // Both handles share the process object, so both must go before its destructor closes the pipe.
  // The shell then reads end of file and exits without running the command.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  // Nothing collects the child until a later CreateProcessA, so it may stay a zombie: either that
  // state or a vanished entry ends the loop, after about 2 seconds at most.
  for (int i = 0; i < 200 && fs::exists("/proc/" + std::to_string(pid) + "/status"); i++) {
    std::ifstream st("/proc/" + std::to_string(pid) + "/status");
    std::string text((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    if (text.find("State:\tZ") != std::string::npos) break;
    usleep(10000);
  }
  EXPECT_FALSE(fs::exists(never));
}

TEST(WinProcess, OnlyStandardDescriptorsAreInherited) {
  int fd = open("/dev/null", O_RDONLY);   // no close-on-exec
  ASSERT_GE(fd, 0);
  ASSERT_GE(dup2(fd, 17), 0);
  PROCESS_INFORMATION pi = start("sh -c \"if [ -e /proc/self/fd/17 ]; then exit 3; fi; exit 0\"");
  ASSERT_NE(pi.hProcess, 0u);
  EXPECT_EQ(finish(pi), 0u);
  // A suspended start closes descriptors from 4 up instead of 3, because 3 carries the pipe, so
  // this path needs its own check.
  pi = start("sh -c \"if [ -e /proc/self/fd/17 ]; then exit 3; fi; exit 0\"", CREATE_SUSPENDED);
  ASSERT_NE(pi.hProcess, 0u);
  ResumeThread(pi.hThread);
  EXPECT_EQ(finish(pi), 0u);
  close(17);
  close(fd);
}

TEST(WinProcess, NamesDirectoriesAndRefusals) {
  TempDir dir;
  setenv("VX_DRIVE_Q", dir.path.c_str(), 1);
  // One run shows three things: the argument arrives, the relative output lands in the child's
  // directory, and exit code 5 comes back.
  std::ofstream(dir.path / "Tool.sh") << "#!/bin/sh\npwd > \"$1\"\nexit 5\n";
  fs::permissions(dir.path / "Tool.sh", fs::perms::owner_all);
  fs::create_directory(dir.path / "work");
  // A drive-letter name found without regard to case, run in a mapped directory.
  PROCESS_INFORMATION pi = start("Q:\\TOOL.SH out.txt", 0, "Q:\\WORK");
  ASSERT_NE(pi.hProcess, 0u);
  EXPECT_EQ(finish(pi), 5u);
  std::ifstream out(dir.path / "work" / "out.txt");
  std::string cwd;
  std::getline(out, cwd);
  EXPECT_EQ(fs::path(cwd), dir.path / "work");

  struct RefusalCase {
    const char* line;
    DWORD flags;
    DWORD error;
  };
  // Readable, without an execute bit and not starting with MZ, which selects the bad-format error
  // over access denied.
  std::ofstream(dir.path / "plain.txt") << "text";
  const RefusalCase refusals[] = {
      {"Q:\\nosuch.exe", 0, ERROR_FILE_NOT_FOUND},
      {"nosuch-program-anywhere", 0, ERROR_FILE_NOT_FOUND},
      {"Q:\\plain.txt", 0, ERROR_BAD_EXE_FORMAT},
      {"sh -c true", DEBUG_ONLY_THIS_PROCESS, ERROR_NOT_SUPPORTED},
  };
  for (const RefusalCase& r : refusals) {
    SetLastError(0);
    PROCESS_INFORMATION none = start(r.line, r.flags);
    EXPECT_EQ(none.hProcess, 0u) << r.line;
    EXPECT_EQ(GetLastError(), r.error) << r.line;
  }
  EXPECT_EQ(start("sh -c true", 0, "Q:\\nosuchdir").hProcess, 0u);
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  // A bare name is never taken from the current directory.
  char cwd0[4096];
  ASSERT_NE(getcwd(cwd0, sizeof cwd0), nullptr);
  // Tool.sh is here and executable, so only the search along PATH can make the bare name fail.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  EXPECT_EQ(start("Tool.sh").hProcess, 0u);
  ASSERT_EQ(chdir(cwd0), 0);
  unsetenv("VX_DRIVE_Q");
}

TEST(WinProcess, ProgramFilesRunThroughTheLauncher) {
  fs::path program = fs::path(std::getenv("VX_BUILD_DIR")) / "examples" / "count.exe";
  ASSERT_TRUE(fs::exists(program));
  TempDir dir;
  fs::path out = dir.path / "out.txt";
  // The launcher's output goes to this process's standard output: catch it.
  fflush(stdout);
  int saved = dup(1);
  int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 1);
  close(file);
  PROCESS_INFORMATION pi = start("\"" + program.string() + "\"");
  // A failed start becomes 99 rather than an assertion, which would leave the test with standard
  // output still redirected.
  DWORD code = pi.hProcess ? finish(pi) : 99;
  dup2(saved, 1);
  close(saved);
  EXPECT_EQ(code, 0u);
  std::ifstream in(out);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Done."), std::string::npos) << text.str();
}
}  // namespace

TEST(WinProcess, OpenedByIdIsWatchedUntilItEnds) {
  PROCESS_INFORMATION pi = start("sh -c \"exec sleep 30\"");
  ASSERT_NE(pi.hProcess, 0u);
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pi.dwProcessId);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(GetProcessId(h), pi.dwProcessId);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // Watching gives no right to end it.
  EXPECT_FALSE(TerminateProcess(h, 1));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(TerminateProcess(pi.hProcess, 3));
  EXPECT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeProcess(h, &code));
  // The opened handle does not know the code given to TerminateProcess: it reads 137 (128 + 9 for
  // SIGKILL), or 0 if the system cannot tell, while the creating handle reads 3.
  EXPECT_NE(code, STILL_ACTIVE);
  EXPECT_TRUE(CloseHandle(h));
  // The opened handle never collected the child: its own handle still does.
  EXPECT_EQ(finish(pi), 3u);
}

TEST(WinProcess, OpenProcessRefusals) {
  struct Case { DWORD access; DWORD pid; DWORD error; };
  DWORD self = GetCurrentProcessId();
  // The id is checked before the access rights. 0x7FFFFFF0 is still positive as a pid_t, so it
  // passes the range check and fails only when the process is looked up.
  const Case cases[] = {
      {SYNCHRONIZE, 0, ERROR_INVALID_PARAMETER},
      {SYNCHRONIZE, 0x7FFFFFF0u, ERROR_INVALID_PARAMETER},   // no such process
      {PROCESS_TERMINATE, self, ERROR_ACCESS_DENIED},
      {0, self, ERROR_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(OpenProcess(c.access, FALSE, c.pid), 0u) << c.access << " " << c.pid;
    EXPECT_EQ(GetLastError(), c.error) << c.access << " " << c.pid;
  }
  // Root would own init as well and be allowed to open it.
  if (geteuid() != 0) {
    // init belongs to root.
    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 1), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
}
