// The stand-in session library on its own: the callbacks each line calls,
// damaged and oversized input, the end of a session and the directory it
// refuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "rigwatch/rigwatch.h"

namespace {
// rigwatchctl of the build tree run with `args` (no shell); its exit status.
int rigwatchctl(std::vector<std::string> args) {
  // Without VX_BUILD_DIR the tool is looked for in "build" relative to the working directory.
  const char* build = std::getenv("VX_BUILD_DIR");
  std::string tool = std::string(build ? build : "build") + "/bin/rigwatchctl";
  // The tool's path becomes argv[0]. It goes in before the pointers are taken, because argv points
  // into the strings of args, which must not move afterwards.
  args.insert(args.begin(), tool);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    execv(tool.c_str(), argv.data());
    // Reached only when execv fails. _exit keeps the child from running the test process's exit
    // handlers, and 127 differs from the statuses 0, 1 and 2 of rigwatchctl.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The context handed to the library. Callbacks arrive on the socket's thread, so add locks; the
// tests read list without the lock and rely on a line's answer coming after its callback has run.
struct Calls {
  std::mutex m;
  std::vector<std::string> list;
  void add(const std::string& c) {
    std::lock_guard<std::mutex> g(m);
    list.push_back(c);
  }
};
Calls* of(void* context) { return static_cast<Calls*>(context); }
// The odd value 7 shows up again in the answer "accept 7", which proves that the callback's result
// is passed on.
int32_t RIGWATCH_CALL accept(void* c) {
  of(c)->add("accept");
  return 7;
}
// Fills entries 2 and 3. A call to either would add "unused" to the list and fail the comparisons.
int32_t RIGWATCH_CALL unused(void* c) {
  of(c)->add("unused");
  return 0;
}
// The brackets make an empty text visible: the line "log 7" is recorded as "log 7 []".
int32_t RIGWATCH_CALL logEntry(void* c, int32_t id, const char* text) {
  of(c)->add("log " + std::to_string(id) + " [" + text + "]");
  return 0;
}
int32_t RIGWATCH_CALL fatal(void* c, const char* text) {
  of(c)->add(std::string("error [") + text + "]");
  return 0;
}
int32_t RIGWATCH_CALL ended(void* c) {
  of(c)->add("end");
  return 0;
}
const RIGWATCH_CALLBACKS_T TABLE = {accept, unused, unused, logEntry, fatal, ended};

// Gives each test a fresh directory, which mkdtemp makes 0700 as the library demands, so sockets
// and logs of different tests never mix.
class Rigwatch : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/vxrigwatchXXXXXX";
    dir = mkdtemp(tmpl);
    setenv("VX_RIGWATCH_DIR", dir.c_str(), 1);
    // Keeps a browser set in the caller's environment from being started.
    unsetenv("VX_BROWSER");
  }
  void TearDown() override {
    // The session must end before the directory with its socket and log goes away, and before
    // calls, its context, is destroyed. Tests that already ended it are fine, since ending twice
    // is allowed.
    EndHalyardDebugSession();
    std::filesystem::remove_all(dir);
  }
  // Sends `bytes` in pieces of `piece` bytes on one connection, ends its
  // side and reads the answer lines until the peer closes or `answers` came.
  std::vector<std::string> exchange(const std::string& bytes, size_t answers, size_t piece = 1 << 20) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir + "/" RIGWATCH_SOCKET_NAME;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    std::vector<std::string> out;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      return {"<no connection>"};
    }
    // A small piece splits lines across sends: with 3, "accept\nlog" goes out as "acc", "ept",
    // "\nlo", "g", so the reader has to join them.
    for (size_t at = 0; at < bytes.size(); at += piece)
      if (send(fd, bytes.data() + at, std::min(piece, bytes.size() - at), MSG_NOSIGNAL) < 0) break;
    // Tells the peer that no more input comes while its answers can still be read. Without it an
    // unfinished line would leave both sides waiting.
    shutdown(fd, SHUT_WR);
    std::string line;
    char c;
    while (out.size() < answers && recv(fd, &c, 1, 0) == 1) {
      if (c == '\n') out.push_back(line), line.clear();
      else line.push_back(c);
    }
    close(fd);
    return out;
  }
  std::vector<std::string> log() {
    std::ifstream f(dir + "/" RIGWATCH_LOG_NAME);
    std::vector<std::string> lines;
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    return lines;
  }
  std::string dir;
  Calls calls;
};
}  // namespace

TEST_F(Rigwatch, EachLineCallsItsEntryWithTheContext) {
  ASSERT_EQ(StartHalyardDebugSession("shop", 4242, &TABLE, &calls), 0);
  struct stat st;
  ASSERT_EQ(stat((dir + "/" RIGWATCH_SOCKET_NAME).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nine lines, nine answers. The carriage return is stripped and inner blanks are kept;
  // 2147483648 is one past the largest int32_t, "3x" is not a number, and a bare "log" or "error"
  // lacks its argument, while "log 7" passes with an empty text.
  std::vector<std::string> answers = exchange(
      "accept\nlog -5 a b  c\r\nerror x\nlog 2147483648 big\nlog 7\nlog 3x y\nlog\nerror\nend\n", 9, 3);
  EXPECT_EQ(answers, (std::vector<std::string>{"accept 7", "ok", "ok", "dropped", "ok", "dropped", "dropped",
                                               "dropped", "ok"}));
  EXPECT_EQ(calls.list, (std::vector<std::string>{"accept", "log -5 [a b  c]", "error [x]", "log 7 []", "end"}));
  EXPECT_EQ(log().front(), "open shop 4242");
}

TEST_F(Rigwatch, DamagedInputIsDroppedAndTheSocketServesOn) {
  ASSERT_EQ(StartHalyardDebugSession("shop", 1, &TABLE, &calls), 0);
  // "log 2 " takes 6 bytes, so 4090 more make exactly 4096; the newline does not count.
  std::string exact(RIGWATCH_LINE_MAX - 6, 'x');
  // An overlong line gets a single "dropped", and the next line on the same connection is still
  // served. The NUL case passes its length, 10, because the string would otherwise stop at the
  // NUL.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {std::string(100000, 'z') + "\nlog 1 after\n", {"dropped", "ok"}},
      {"log 2 " + exact + "\n", {"ok"}},                         // exactly the longest line
      {"log 3 " + exact + "y\n", {"dropped"}},                   // one byte more
      {std::string("log 4 a\0b\n", 10), {"dropped"}},
      {"\n\xff\xfe\x01\n", {"dropped", "dropped"}},
      {"log 5 never ends", {}},                                  // the peer goes before the newline
  };
  // Asking for one answer more than expected makes exchange read until the peer closes, so a
  // surplus answer fails the comparison.
  for (const auto& [bytes, want] : cases) EXPECT_EQ(exchange(bytes, want.size() + 1, 4096), want) << bytes.substr(0, 20);
  EXPECT_EQ(calls.list, (std::vector<std::string>{"log 1 [after]", "log 2 [" + exact + "]"}));
  std::vector<std::string> lines = log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "dropped a line over 4096 bytes"), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "dropped a line holding a NUL byte"), 1);
  // Each of the bytes ff, fe and 01 is logged as a question mark.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "dropped an unknown line: ???"), lines.end());
}

TEST_F(Rigwatch, NoCallbackAfterTheEndAndANewSessionReplacesTheOld) {
  EXPECT_EQ(EndHalyardDebugSession(), 0);   // none open
  ASSERT_EQ(StartHalyardDebugSession("one", 1, &TABLE, &calls), 0);
  // A context of its own shows which session a callback belongs to.
  Calls second;
  ASSERT_EQ(StartHalyardDebugSession("two", 2, &TABLE, &second), 0);
  EXPECT_EQ(exchange("end\n", 1), std::vector<std::string>{"ok"});
  EXPECT_EQ(EndHalyardDebugSession(), 0);
  EXPECT_EQ(exchange("end\n", 1), std::vector<std::string>{"<no connection>"});
  EXPECT_TRUE(calls.list.empty());
  EXPECT_EQ(second.list, std::vector<std::string>{"end"});
  // Starting "two" closes "one" first, without an "end" callback to it. The line "end" from the
  // server is only reported; the session stays open until EndHalyardDebugSession logs "closed".
  EXPECT_EQ(log(), (std::vector<std::string>{"closed (no session open)", "open one 1", "closed", "open two 2",
                                             "end of the web session", "closed"}));
}

TEST_F(Rigwatch, ADirectoryOthersMayEnterIsRefused) {
  std::string open = dir + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  // The umask may have narrowed the mode given to mkdir; chmod sets exactly 0755.
  chmod(open.c_str(), 0755);
  std::string link = dir + "/link";
  std::string priv = dir + "/private";
  ASSERT_EQ(mkdir(priv.c_str(), 0700), 0);
  // The target is private and would pass by itself, so the refusal is due to the link.
  ASSERT_EQ(symlink(priv.c_str(), link.c_str()), 0);
  for (const std::string& d : {open, link, std::string("relative/dir")}) {
    setenv("VX_RIGWATCH_DIR", d.c_str(), 1);
    EXPECT_EQ(StartHalyardDebugSession("shop", 1, &TABLE, &calls), -1) << d;
  }
  EXPECT_FALSE(std::filesystem::exists(open + "/" RIGWATCH_SOCKET_NAME));
  EXPECT_FALSE(std::filesystem::exists(priv + "/" RIGWATCH_SOCKET_NAME));
  // A directory that is not there yet is made private.
  std::string made = dir + "/made";
  setenv("VX_RIGWATCH_DIR", made.c_str(), 1);
  ASSERT_EQ(StartHalyardDebugSession("shop", 1, &TABLE, &calls), 0);
  struct stat st;
  ASSERT_EQ(stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Rigwatch, TheBrowserIsStartedWithoutAShellOrLogged) {
  EXPECT_EQ(StartWebBrowser("http://localhost/a"), 0);
  // Split at blanks, the URL last, no shell: the URL names a file as it is.
  setenv("VX_BROWSER", ("touch  " + dir + "/first").c_str(), 1);
  // A shell would cut this at the semicolon and run the part in parentheses; touch creating a file
  // of exactly this name proves that none was involved.
  std::string url = dir + "/page;$(false)";
  EXPECT_EQ(StartWebBrowser(url.c_str()), 0);
  // The browser is not waited for, so the file is polled for, 6000 times 10 ms or about a minute
  // at most.
  for (int i = 0; i < 6000 && !std::filesystem::exists(url); i++) usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(url));
  EXPECT_TRUE(std::filesystem::exists(dir + "/first"));
  setenv("VX_BROWSER", "/nonexistent/browser --new-window", 1);
  EXPECT_EQ(StartWebBrowser("http://localhost/b"), -1);
  std::vector<std::string> lines = log();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "browser: http://localhost/a");
  EXPECT_EQ(lines.back(), "browser /nonexistent/browser cannot start: No such file or directory");
}

TEST_F(Rigwatch, RigwatchctlSendsOneLineOnly) {
  ASSERT_EQ(StartHalyardDebugSession("shop", 1, &TABLE, &calls), 0);
  // "a  b" is one argument and keeps both blanks. Status 2 means nothing was sent, 1 that the
  // session dropped the line.
  const struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{"log", "1", "a  b"}, 0},
      {{"log", "2", "a\nend"}, 2},   // a second line is not sent
      {{"error\naccept"}, 2},
      {{"launch"}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(rigwatchctl(c.args), c.status) << c.args[0];
  EXPECT_EQ(calls.list, std::vector<std::string>{"log 1 [a  b]"});
}

// A peer that sends line after line and reads none of the answers fills
// the socket until answering blocks; the end of the session still comes.
TEST_F(Rigwatch, APeerThatReadsNoAnswerDoesNotHoldTheEnd) {
  ASSERT_EQ(StartHalyardDebugSession("shop", 1, &TABLE, &calls), 0);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = dir + "/" RIGWATCH_SOCKET_NAME;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A full socket then shows as EAGAIN instead of blocking the test.
  fcntl(fd, F_SETFL, O_NONBLOCK);
  std::string lines;
  for (int i = 0; i < 4096; i++) lines += "log 1 x\n";
  // Until the socket takes nothing more for two seconds: the library no
  // longer reads, it waits to answer.
  for (;;) {
    // A partial send may cut a line and the next one starts over from the beginning; the joined
    // line still gets an answer, which is all that matters here.
    ssize_t n = send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
    if (n >= 0) continue;
    ASSERT_EQ(errno, EAGAIN);
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 2000) == 0) break;
  }
  // Run on another thread so that the wait for it can have a limit.
  auto end = std::async(std::launch::async, [] { return EndHalyardDebugSession(); });
  ASSERT_EQ(end.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the end waits for the peer";
  EXPECT_EQ(end.get(), 0);
  // Closed only now, since closing earlier would free the library from its blocked answer and
  // prove nothing.
  close(fd);
}

// A socket left by a process that is gone is replaced; one that still
// answers belongs to a live session and is left alone.
TEST_F(Rigwatch, ALeftoverSocketIsReplacedOnlyWhenNobodyAnswers) {
  std::string path = dir + "/" RIGWATCH_SOCKET_NAME;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int live = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(live, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections into the backlog without an accept, so this socket counts as
  // answering.
  ASSERT_EQ(listen(live, 1), 0);
  EXPECT_EQ(StartHalyardDebugSession("shop", 1, &TABLE, &calls), -1);
  EXPECT_TRUE(std::filesystem::exists(path));
  close(live);   // the file stays, nobody listens
  ASSERT_EQ(StartHalyardDebugSession("shop", 1, &TABLE, &calls), 0);
  // Shows that the path now leads to the new session's socket, not to the stale file.
  EXPECT_EQ(exchange("log 1 here\n", 1), std::vector<std::string>{"ok"});
  EXPECT_EQ(calls.list, std::vector<std::string>{"log 1 [here]"});
}
