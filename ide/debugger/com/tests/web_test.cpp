// Web-application sessions: Rigwatch's operations as its log shows them,
// its socket driven by rigwatchctl, a browser script of the build tree, and
// the events its callbacks raise.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>

#include "EngineHost.h"

using namespace comhost;

namespace {
int countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Automation marks an optional argument that was left out with VT_ERROR and this code. It lets a
// test pass the third argument without the second.
VARIANT omitted() {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ERROR;
  v.scode = DISP_E_PARAMNOTFOUND;
  return v;
}

// Waits (60 s at most) until `path` exists; its first line.
std::string waitForFile(const std::string& path) {
  for (int i = 0; i < 6000; i++) {
    std::ifstream f(path);
    std::string line;
    // A file that exists but is still empty fails getline and is tried again, so the writer may
    // create it first and fill it later.
    if (f && std::getline(f, line)) return line;
    usleep(10000);
  }
  return "<none>";
}

// Sends `line` to the socket as user 65534 (with the right to pass the
// directory's permissions, so that only the peer check can refuse it); true
// when the line went unanswered.
bool sendAsOtherUser(const std::string& socketPath, const std::string& line) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
  pid_t child = fork();
  if (child == 0) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2] = {};
    // The order matters. PR_SET_KEEPCAPS comes first, since leaving user 0 would otherwise clear
    // the permitted capabilities; the group changes before the user, since the right to change it
    // goes with the user.
    if (prctl(PR_SET_KEEPCAPS, 1) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      _exit(3);
    if (syscall(SYS_capget, &header, caps) != 0) _exit(3);
    // Changing the user empties the effective set even when the permitted one is kept, so the two
    // file rights are raised again. They are capabilities 1 and 2, giving the mask 2 + 4 = 6 in
    // the first word; version 3 of the call takes two words.
    caps[0].effective = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if (syscall(SYS_capset, &header, caps) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
    // The peer may be closed before the line is written.
    if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) _exit(errno == EPIPE ? 0 : 5);
    char c;
    ssize_t n = read(fd, &c, 1);
    // An orderly close and a reset both count as no answer; a reset is what a peer sees when its
    // line was never read. One byte received gives 6.
    _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 6);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
  // Only exit code 0 counts, so a child that could not change its user or connect (3 or 4) does
  // not pass for a refused one.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
}  // namespace

TEST_F(EngineHost, AWebSessionIsOpenedOnceAndItsSocketDrivesTheEvents) {
  std::string prog = program("loop.exe", LOOP);
  ASSERT_NO_FATAL_FAILURE(createEngine());
  // -1 means that the init event was never heard, which is not the same as 0 sessions opened. The
  // count is taken inside the callback to catch the log as it was at that moment.
  int openAtInit = -1;
  sink->answer = [&](DISPID id, DISPPARAMS* p, EXCEPINFO*) {
    // The event passes its BOOL by reference, and the sink answers by writing to it. VARIANT_TRUE
    // is -1, hence the "accept -1" below, while the recorded event still shows the incoming 0.
    if (id == tracewell::DISPID_OnAcceptHalyardSession) *static_cast<VARIANT_BOOL*>(p->rgvarg[0].byref) = VARIANT_TRUE;
    if (id == tracewell::DISPID_OnProgramInit) openAtInit = countStarting(rigLog(), "open shop ");
    return HRESULT(S_OK);
  };
  ASSERT_EQ(start({text(prog), text("shop")}).hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramInit"));

  // Opened once, before the program's init, with the process id of the
  // program; no browser without a URL.
  EXPECT_EQ(openAtInit, 1);
  std::vector<std::string> log = rigLog();
  ASSERT_EQ(countStarting(log, "open shop "), 1) << ::testing::PrintToString(log);
  EXPECT_EQ(countStarting(log, "browser"), 0);
  // The rest of the line after "open shop " is the process id. The ASSERT above makes sure that
  // the log is not empty before log[0] is read.
  std::string pid = log[0].substr(std::string("open shop ").size());
  std::ifstream cmdline("/proc/" + pid + "/cmdline");
  // The arguments in /proc are separated by zero bytes, so the file is read whole and searched as
  // a std::string.
  std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_NE(command.find(prog), std::string::npos) << command;

  // The pair holds the exit status and the printed answer. In this test 0 means answered, 1
  // dropped and 2 that there was no session to talk to.
  EXPECT_EQ(rigwatchctl("accept"), (std::pair<int, std::string>{0, "accept -1"}));
  EXPECT_EQ(rigwatchctl("log 7 hello"), (std::pair<int, std::string>{0, "ok"}));
  EXPECT_EQ(rigwatchctl("error disk full"), (std::pair<int, std::string>{0, "ok"}));
  // The error was sent last, so once it has been heard the accept and log events are in the list
  // as well.
  ASSERT_TRUE(sink->waitFor("OnHalyardError"));
  std::vector<std::string> events = sink->events();
  EXPECT_TRUE(contains(events, "OnAcceptHalyardSession(BOOL&:0)")) << ::testing::PrintToString(events);
  EXPECT_TRUE(contains(events, "OnHalyardLog(I4:7, BSTR:hello)"));
  EXPECT_TRUE(contains(events, "OnHalyardError(BSTR:disk full)"));
  // On the socket's thread: neither the host's nor the debug thread.
  std::thread::id socketThread = sink->threadOf("OnHalyardLog");
  EXPECT_NE(socketThread, std::this_thread::get_id());
  EXPECT_NE(socketThread, sink->threadOf("OnProgramInit"));

  // Bad lines and strangers are dropped and logged.
  EXPECT_EQ(rigwatchctl("launch"), (std::pair<int, std::string>{1, "dropped"}));
  EXPECT_EQ(rigwatchctl("log seven hello"), (std::pair<int, std::string>{1, "dropped"}));
  EXPECT_EQ(rigwatchctl(std::string(5000, 'x')), (std::pair<int, std::string>{1, "dropped"}));
  // Only root may turn into another user, so this check and its log line are left out for others.
  if (getuid() == 0) {
    EXPECT_TRUE(sendAsOtherUser(rigDir + "/session", "log 9 intruder\n"));
  }
  log = rigLog();
  EXPECT_TRUE(contains(log, "dropped an unknown line: launch")) << ::testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "dropped an unknown line: log seven hello"));
  EXPECT_TRUE(contains(log, "dropped a line over 4096 bytes"));
  if (getuid() == 0) {
    EXPECT_TRUE(contains(log, "refused a peer of user 65534"));
  }
  // Of the three log lines sent, only "log 7 hello" became an event; the malformed one and the
  // stranger's did not.
  EXPECT_EQ(countStarting(sink->events(), "OnHalyardLog"), 1);

  // The web application's end while paused: continue, then the exit.
  EXPECT_EQ(invoke("Pause").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramPaused"));
  EXPECT_EQ(rigwatchctl("end"), (std::pair<int, std::string>{0, "ok"}));
  ASSERT_TRUE(sink->waitFor("OnProgramExit"));
  events = sink->events();
  ASSERT_GE(events.size(), 3u);
  // Counted from the end: pause, continue, exit. The pause is compared by its prefix only, as the
  // line at which the loop is caught is not fixed. The size check above keeps end() - 3 inside the
  // list.
  EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end() - 2)[0].rfind("OnProgramPaused(", 0), 0u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"OnProgramContinue()", "OnProgramExit()"}));
  log = rigLog();
  EXPECT_EQ(log.back(), "closed");
  EXPECT_EQ(rigwatchctl("log 1 late").first, 2) << "the socket is gone with the session";
}

// Both sessions run their full course with a URL, yet the log must stay empty: without a name the
// URL alone opens nothing.
TEST_F(EngineHost, AUrlWithoutANameCallsNoneOfRigwatch) {
  std::string prog = program("loop.exe", LOOP);
  ASSERT_NO_FATAL_FAILURE(createEngine());
  ASSERT_EQ(start({text(prog), omitted(), text("http://localhost/shop")}).hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramInit"));
  EXPECT_EQ(invoke("Pause").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramPaused"));
  EXPECT_EQ(invoke("Continue").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramContinue"));
  EXPECT_EQ(invoke("StopProgram").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramExit"));
  // A name that is no text counts as none as well.
  ASSERT_EQ(start({text(prog), i4(5), text("http://localhost/shop")}).hr, S_OK);
  // The sink still holds the events of the first session, so the test waits for the second init,
  // and below for the second exit.
  ASSERT_TRUE(sink->waitFor("OnProgramInit", 2));
  EXPECT_EQ(invoke("StopProgram").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramExit", 2));
  EXPECT_EQ(rigLog(), std::vector<std::string>{});
}

TEST_F(EngineHost, ANameAndAUrlStartTheBrowserAndContinueBringsItForward) {
  std::string prog = program("loop.exe", LOOP);
  std::string browsed = dir + "/browsed";
  // The variable holds a command with an argument: the script and the file it leaves its URL in.
  // It is set before the engine is created and removed at the end, so that later tests in this
  // process do not see it.
  setenv("VX_BROWSER", (buildDir() + "/bin/vxtestbrowser " + browsed).c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(createEngine());
  ASSERT_EQ(start({text(prog), text("shop"), text("http://localhost:8080/shop?a=1 b")}).hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramInit"));
  // The URL contains a space and a query; the comparison shows that it reached the browser in one
  // piece.
  EXPECT_EQ(waitForFile(browsed), "http://localhost:8080/shop?a=1 b");
  EXPECT_EQ(invoke("Pause").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramPaused"));
  EXPECT_EQ(invoke("Continue").hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramContinue"));
  // The browser is brought forward once the continue event has been heard.
  std::vector<std::string> log = rigLog();
  // Hearing the event does not mean the log line is there yet, so the log is read again every 10
  // ms, 6000 times at most.
  for (int i = 0; i < 6000 && !contains(log, "browser to the foreground"); i++) {
    usleep(10000);
    log = rigLog();
  }
  EXPECT_TRUE(contains(log, "browser started at http://localhost:8080/shop?a=1 b")) << ::testing::PrintToString(log);
  EXPECT_TRUE(contains(log, "browser to the foreground"));
  unsetenv("VX_BROWSER");
}

TEST_F(EngineHost, TheWebSessionEndsAlsoAfterAFailedStart) {
  ASSERT_NO_FATAL_FAILURE(createEngine());
  ASSERT_EQ(start({text(dir + "/nothere.exe"), text("shop")}).hr, S_OK);
  ASSERT_TRUE(sink->waitFor("OnProgramExit"));
  // No open line appears because the program never started. The close is still called, and it
  // finds nothing to close.
  EXPECT_EQ(rigLog(), std::vector<std::string>{"closed (no session open)"});
}

// The host ends while a web session is open: the session is closed and its
// socket removed as the engine shuts down.
TEST_F(EngineHost, AHostEndingDuringAWebSessionClosesIt) {
  std::string prog = program("loop.exe", LOOP);
  std::string errors = dir + "/host-stderr";
  pid_t child = fork();
  if (child == 0) {
    int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || dup2(fd, 2) < 0) _exit(2);
    createEngine();
    if (!engine || start({text(prog), text("shop")}).hr != S_OK) _exit(3);
    if (!sink->waitFor("OnProgramInit")) _exit(4);
    // The host lets go of its connections and of its engine reference before it ends, so the close
    // in the log must come from the shutdown and not from a sink.
    for (auto& [point, cookie] : points) {
      point->Unadvise(cookie);
      point->Release();
    }
    engine->Release();
    std::exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::vector<std::string> log = rigLog();
  // Guards the back() below, which must not be called on an empty log.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "closed") << ::testing::PrintToString(log);
  EXPECT_FALSE(std::filesystem::exists(rigDir + "/session"));
  EXPECT_FALSE(programRunning(prog));
}
