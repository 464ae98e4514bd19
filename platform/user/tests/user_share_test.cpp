// Windows shared with another process of the user: the peer program's
// window found, read, written and sent to over its socket.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/handles/handles.h"
#include "platform/process/winprocess.h"
#include "platform/user/usererror.h"
#include "platform/user/winuser.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"

namespace fs = std::filesystem;

namespace {
// Checks window calls that cross a process border, with the vxwinpeer program on the far side. The
// SharedWindows fixture starts a peer for each test, waits until it is idle and reads its window
// handle from a file in the directory named by VX_WINDOW_DIR; tests then use that handle with the
// ordinary window calls. Two tests talk to the peer's socket directly, to see that another user
// and malformed records get no answer. SendTimeout stays inside this process with a second thread,
// and ThreadPosts starts its own peer in another mode and posts to its main thread.
std::string echoed;
// Both are written by sinkProc and compared once the peer has sent the data back.
uintptr_t echoedData = 0;

// Keeps its own copy, since the pointers in a WM_COPYDATA hold only during the call. The length
// comes from cbData, so zero bytes inside the data survive. The 1 tells the sender that the data
// was taken.
LRESULT sinkProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_COPYDATA) {
    auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lp);
    echoed.assign(static_cast<const char*>(cds->lpData), cds->cbData);
    echoedData = cds->dwData;
    return 1;
  }
  return DefWindowProcA(h, m, wp, lp);
}

// Passed through the LPARAM of EnumWindows: pid goes in, hwnd comes out and stays 0 if nothing
// matches.
struct FOUND_T {
  DWORD pid;
  HWND hwnd;
};

// Compares the process as well as the class, so a window of the same class in another process is
// not mistaken for this peer's. FALSE ends the enumeration at the first match.
BOOL findPeer(HWND h, LPARAM lp) {
  auto* f = reinterpret_cast<FOUND_T*>(lp);
  char cls[64];
  DWORD pid = 0;
  if (GetClassNameA(h, cls, sizeof cls) && std::strcmp(cls, "PeerWindow") == 0 && GetWindowThreadProcessId(h, &pid) &&
      pid == f->pid) {
    f->hwnd = h;
    return FALSE;
  }
  return TRUE;
}

// Owns the temporary directory and the peer process; each test gets fresh ones.
class SharedWindows : public ::testing::Test {
 protected:
  fs::path root, dir;
  PROCESS_INFORMATION pi{};
  HWND peer = 0;

  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/vxshareXXXXXX";
    root = mkdtemp(tmpl);
    dir = root / "win";
    // Set before CreateProcessA, because the peer inherits the environment it has at its start.
    setenv("VX_WINDOW_DIR", dir.c_str(), 1);
    const char* build = std::getenv("VX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    // The quotes keep a build path with spaces in one argument. The line is a std::string since
    // CreateProcessA takes a writable command line.
    std::string line = "\"" + (fs::path(build) / "bin" / "vxwinpeer").string() + "\" 100";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    ASSERT_EQ(WaitForInputIdle(pi.hProcess, 60000), 0u);
    std::ifstream in(dir / ("peer-" + std::to_string(pi.dwProcessId) + ".hwnd"));
    unsigned reported = 0;
    ASSERT_TRUE(in >> reported) << "idle only once its window exists";
    peer = HWND(reported);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, in which case there may be no process
    // to end.
    if (pi.hProcess) {
      TerminateProcess(pi.hProcess, 1);
      // Termination does not wait for the end; the directory should go only after the peer has.
      WaitForSingleObject(pi.hProcess, 60000);
      CloseHandle(pi.hThread);
      CloseHandle(pi.hProcess);
    }
    platWindowsShare(FALSE);
    unsetenv("VX_WINDOW_DIR");
    fs::remove_all(root);
  }
};

TEST_F(SharedWindows, PeerFoundReadWrittenAndSentToInOrder) {
  FOUND_T f{pi.dwProcessId, 0};
  EnumWindows(findPeer, reinterpret_cast<LPARAM>(&f));
  EXPECT_EQ(f.hwnd, peer) << "the handle the peer reports is the one enumeration gives";
  EXPECT_EQ(FindWindowA("PeerWindow", nullptr), peer);
  EXPECT_TRUE(IsWindow(peer));

  EXPECT_TRUE(SetWindowTextA(peer, "report preview"));
  char text[64] = "x";
  EXPECT_EQ(GetWindowTextA(peer, text, sizeof text), 14);
  EXPECT_STREQ(text, "report preview");
  // The size includes the terminating zero, so 7 leaves room for the six letters of "report".
  EXPECT_EQ(GetWindowTextA(peer, text, 7), 6) << "cut to the buffer";
  EXPECT_STREQ(text, "report");
  EXPECT_EQ(FindWindowA(nullptr, "report preview"), peer);

  // The peer answers WM_USER with the sum of both parameters: 7 + 5 = 12.
  EXPECT_EQ(SendMessageA(peer, WM_USER, 7, 5), 12);
  // Each round expects a different sum, 100 up to 119, so an answer matched to the wrong request
  // would show.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(SendMessageA(peer, WM_USER, WPARAM(i), 100), 100 + i);

  // Pointer-carrying messages other than texts and copies are refused.
  SetLastError(0);
  RECT r{};
  // An address in this process means nothing in the peer's, so the message is refused with an
  // error instead of being passed on.
  EXPECT_EQ(SendMessageA(peer, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&r)), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_TRUE(PostMessageA(peer, WM_USER, 1, 2));

  DWORD answer = 0;
  // The return value only says that the send succeeded; the peer's own result arrives in answer.
  EXPECT_EQ(SendMessageTimeoutA(peer, WM_USER, 7, 5, SMTO_NORMAL, 60000, &answer), 1);
  EXPECT_EQ(answer, 12u);
}

TEST(SendTimeout, GivesUpOnAThreadThatDoesNotAnswer) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "StuckWindow";
  ASSERT_TRUE(RegisterClassA(&wc));
  std::mutex lock;
  std::condition_variable cv;
  HWND stuck = 0;
  bool release = false;
  // The window belongs to the thread that creates it, so it has to be made here for the send to
  // depend on this thread.
  std::thread t([&] {
    HWND h = CreateWindowExA(0, "StuckWindow", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, 0, 0, 0, nullptr);
    std::unique_lock<std::mutex> g(lock);
    stuck = h;
    cv.notify_all();
    cv.wait(g, [&] { return release; });   // takes no messages meanwhile
    g.unlock();
    DestroyWindow(h);
  });
  {
    std::unique_lock<std::mutex> g(lock);
    // The condition covers the case where the window was announced before this wait began.
    cv.wait(g, [&] { return stuck != 0; });
  }
  // Starts at 99 so that the 0 expected later shows the timeout cleared it.
  DWORD answer = 99;
  SetLastError(0);
  EXPECT_EQ(SendMessageTimeoutA(stuck, WM_USER, 1, 1, SMTO_NORMAL, 50, &answer), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  EXPECT_EQ(answer, 0u);
  {
    std::lock_guard<std::mutex> g(lock);
    release = true;
  }
  cv.notify_all();
  // The thread destroys its window before it ends, and the class can be unregistered only once no
  // window uses it.
  t.join();
  UnregisterClassA("StuckWindow", 0);
}

TEST_F(SharedWindows, CopiedDataArrivesAndComesBack) {
  // Sharing must be on for this process too, since the peer has to reach the sink window.
  ASSERT_TRUE(platWindowsShare(TRUE));
  WNDCLASSA wc{};
  wc.lpfnWndProc = sinkProc;
  wc.lpszClassName = "EchoSink";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND sink = CreateWindowExA(0, "EchoSink", "sink", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, 0, 0, 0, nullptr);
  ASSERT_TRUE(sink);

  std::string bytes(1152, '\0');
  // The values run 3, 10, 17 and wrap at 256. Index 219 gives 1536, a zero byte, so a copy that
  // stopped at a zero would be noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + 3);
  COPYDATASTRUCT cds{10, DWORD(bytes.size()), bytes.data()};
  EXPECT_EQ(SendMessageA(peer, WM_COPYDATA, WPARAM(sink), reinterpret_cast<LPARAM>(&cds)), 1);
  // The peer sends them back to our window while we wait for its answer.
  EXPECT_EQ(SendMessageA(peer, WM_USER + 1, WPARAM(sink), 0), 1);
  // sinkProc ran on this thread inside the send above, so the copy is complete by now.
  EXPECT_EQ(echoed, bytes);
  EXPECT_EQ(echoedData, 10u);

  // Above the limit nothing is read or sent.
  COPYDATASTRUCT big{1, (16u << 20) + 1, bytes.data()};
  SetLastError(0);
  // The size claims one byte more than 16 MiB while the buffer holds 1152 bytes, so the limit has
  // to be applied before any data is read.
  EXPECT_EQ(SendMessageA(peer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&big)), 0);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  DestroyWindow(sink);
  UnregisterClassA("EchoSink", 0);
}

TEST_F(SharedWindows, ProcessHandleAndAnEndedPeersWindow) {
  HANDLE p = OpenProcess(DWORD(SYNCHRONIZE) | DWORD(PROCESS_QUERY_INFORMATION), FALSE, pi.dwProcessId);
  ASSERT_TRUE(p);
  // A zero timeout only asks: WAIT_TIMEOUT means the process is still running.
  EXPECT_EQ(WaitForSingleObject(p, 0), WAIT_TIMEOUT);
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 1));
  // p was opened separately from pi.hProcess and must see the same end. Waiting here also makes
  // sure the peer is gone before its window is looked up.
  EXPECT_EQ(WaitForSingleObject(p, 60000), WAIT_OBJECT_0);
  CloseHandle(p);

  EXPECT_FALSE(IsWindow(peer));
  SetLastError(0);
  EXPECT_EQ(SendMessageA(peer, WM_USER, 7, 5), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  FOUND_T f{pi.dwProcessId, 0};
  EnumWindows(findPeer, reinterpret_cast<LPARAM>(&f));
  EXPECT_EQ(f.hwnd, HWND(0));
  EXPECT_FALSE(fs::exists(dir / (std::to_string(pi.dwProcessId) + ".sock"))) << "the ended peer's socket is removed";
}

TEST_F(SharedWindows, AnotherUsersConnectionIsRefused) {
  struct passwd* nobody = getpwnam("nobody");
  // Only root can switch to another user's id, so the test is skipped otherwise.
  if (geteuid() != 0 || !nobody) GTEST_SKIP() << "needs root to act as another user";
  // Let the other user reach the socket, so only its credentials stop it.
  ASSERT_EQ(chmod(root.c_str(), 0711), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);
  std::string sock = (dir / (std::to_string(pi.dwProcessId) + ".sock")).string();
  // Connecting to a Unix socket needs write permission on it, and 0711 on the directories only
  // lets the other user pass through.
  ASSERT_EQ(chmod(sock.c_str(), 0777), 0);
  uid_t uid = nobody->pw_uid;
  gid_t gid = nobody->pw_gid;
  // The identity is changed in a child process, so the test itself keeps its own user for the last
  // check.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: after setuid the process no longer has the right to change it.
    if (setgid(gid) != 0 || setuid(uid) != 0) _exit(10);
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(11);
    uint32_t req[6] = {1, uint32_t(peer), 0, 0, 0, 0};   // "is this a window"
    // Without MSG_NOSIGNAL, writing to a connection the peer has already closed would kill the
    // child by a signal, and WIFEXITED below would fail.
    send(fd, req, sizeof req, MSG_NOSIGNAL);
    char answer[16];
    // _exit skips the exit handlers and buffered output copied from the test process. A closed or
    // failed read counts as refusal and gives 0.
    _exit(recv(fd, answer, sizeof answer, 0) > 0 ? 12 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "11: could not connect; 12: it was answered";
  EXPECT_EQ(SendMessageA(peer, WM_USER, 1, 1), 2) << "this user is still served";
}
}  // namespace

namespace {
// Records on the peer's socket that are not exactly one of ours end that
// connection unanswered; the peer goes on serving others.
TEST_F(SharedWindows, RecordsNotOursCloseTheConnection) {
  std::string sock = (dir / (std::to_string(pi.dwProcessId) + ".sock")).string();
  const uint32_t h = uint32_t(peer);
  struct CASE_T {
    const char* what;
    std::vector<std::vector<uint32_t>> records;
  };
  // A header is exactly six words. The second case sends three and the third seven; in the last,
  // the header announces 4 bytes and the record after it holds 8.
  const CASE_T cases[] = {
      {"unknown request", {{99, h, 0, 0, 0, 0}}},
      {"short header", {{1, h, 0}}},
      {"header with bytes beyond it", {{1, h, 0, 0, 0, 0, 7}}},
      {"data longer than its header says", {{8, h, 0, 0, 0, 4}, {0x41414141, 0x41414141}}},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    // SOCK_SEQPACKET keeps record borders, so each send below arrives as one record whose length
    // the peer can judge.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, sock.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    for (const auto& rec : c.records) send(fd, rec.data(), rec.size() * sizeof(uint32_t), MSG_NOSIGNAL);
    char answer[64];
    // 0 means the peer closed the connection; a positive count would be an answer and -1 an error.
    EXPECT_EQ(recv(fd, answer, sizeof answer, 0), 0) << "answered in place of closed";
    close(fd);
  }
  // An ordinary send still gets its sum, so the bad records cost only their own connections.
  EXPECT_EQ(SendMessageA(peer, WM_USER, 3, 4), 7) << "this user is still served";
}
}  // namespace

namespace {
// A child waiting for input in MsgWaitForMultipleObjects is idle. A post to
// a thread of another process of the user reaches that thread's queue: the
// thread id its start handed out names the child's main thread,
// which takes integer messages and ends its loop on WM_QUIT. Pointer
// messages are refused; an ended thread, one of ours without a queue and
// a process that does not listen are not threads to post to.
TEST(ThreadPosts, ReachAnotherProcesssThread) {
  char tmpl[] = "/tmp/vxthreadpostXXXXXX";
  fs::path root = mkdtemp(tmpl);
  setenv("VX_WINDOW_DIR", (root / "win").c_str(), 1);
  const char* build = std::getenv("VX_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  std::string line = "\"" + (fs::path(build) / "bin" / "vxwinpeer").string() + "\" thread";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ASSERT_EQ(WaitForInputIdle(pi.hProcess, 60000), 0u) << "idle once it waits for input";

  // error is compared only for the cases that expect the post to fail.
  struct CASE_T {
    UINT message;
    WPARAM wp;
    LPARAM lp;
    BOOL posted;
    DWORD error;
  } cases[] = {
      {WM_APP, 3, 4, TRUE, 0},
      {WM_APP, 10, 20, TRUE, 0},
      {WM_GETMINMAXINFO, 0, 0x1000, FALSE, ERROR_NOT_SUPPORTED},
      {WM_QUIT, 5, 0, TRUE, 0},
  };
  // The quit has to come last, as it ends the loop that takes the others.
  for (const CASE_T& c : cases) {
    SetLastError(0);
    EXPECT_EQ(PostThreadMessageA(pi.dwThreadId, c.message, c.wp, c.lp), c.posted) << c.message;
    if (!c.posted) {
      EXPECT_EQ(GetLastError(), c.error) << c.message;
    }
  }
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 60000), WAIT_OBJECT_0) << "the loop ends on the quit";
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
  // The exit code adds the quit's 5 to the sums of the two accepted posts, 3 + 4 and 10 + 20. 42
  // therefore shows that both arrived with their values.
  EXPECT_EQ(code, 5u + 7u + 30u);
  EXPECT_FALSE(fs::exists(root / "win" / (std::to_string(pi.dwProcessId) + ".sock"))) << "its exit took its socket";

  std::thread waiting;
  std::mutex lock;
  std::condition_variable cv;
  bool release = false;
  DWORD idleThread = 0;
  waiting = std::thread([&] {   // a live thread of ours without a queue
    std::unique_lock<std::mutex> g(lock);
    idleThread = GetCurrentThreadId();
    cv.notify_all();
    cv.wait(g, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> g(lock);
    cv.wait(g, [&] { return idleThread != 0; });
  }
  // In order: the peer's ended main thread, the live thread without a queue, and two ids that are
  // no thread to post to. The waiting thread is released only after this loop, or its id would be
  // just another ended one.
  for (DWORD thread : {pi.dwThreadId, idleThread, DWORD(1), DWORD(0)}) {
    SetLastError(0);
    EXPECT_FALSE(PostThreadMessageA(thread, WM_APP, 1, 1)) << thread;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_THREAD_ID)) << thread;
  }
  {
    std::lock_guard<std::mutex> g(lock);
    // Set under the lock, so the waiting thread cannot miss the change between testing the
    // condition and going to sleep.
    release = true;
  }
  cv.notify_all();
  waiting.join();
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  unsetenv("VX_WINDOW_DIR");
  fs::remove_all(root);
}
}  // namespace
