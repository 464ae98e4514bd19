/*
 * Runs the public endpoint pipe over real Unix sockets in scratch directories: what the server
 * creates, what it declines to replace, and which last error a client gets for each failure. The
 * tests let platEndpointListen make the directory, and several then change its mode or owner from
 * outside before trying platEndpointOpen. The backlog test switches to the manual clock and must
 * switch back. The ownership test runs only as root, since it gives the directory away and forks a
 * child under another account.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pipe/vxpipe.h"
#include "platform/wintypes/lasterror.h"
#include "platform/wintypes/winerror.h"
#include "tests/support/errtextfile.h"

namespace {
const char* ENDPOINT = "\\\\.\\pipe\\HalyardServerEndPoint120";
const uid_t NOBODY = 65534;

// A path that cannot be read gives 0, which matches none of the modes expected here.
mode_t modeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(EndpointPipe, ServerMakesAPublicRendezvous) {
  ScratchDir scratch;
  std::string dir = scratch.file("endpoint");
  int listener = platEndpointListen(ENDPOINT, dir.c_str());
  ASSERT_GE(listener, 0);
  EXPECT_EQ(modeOf(dir), 0755u);
  EXPECT_EQ(modeOf(dir + "/HalyardServerEndPoint120"), 0666u);
  // A restart replaces its own stale socket.
  platPipeClose(listener);
  // Closing the first listener left its socket file in place, so this call meets an existing name.
  listener = platEndpointListen(ENDPOINT, dir.c_str());
  ASSERT_GE(listener, 0);
  // The kernel queues the connection in the listener's backlog, so the client can connect before
  // the server accepts and one thread can play both sides.
  int client = platEndpointOpen(ENDPOINT, dir.c_str(), 0);
  ASSERT_GE(client, 0);
  int server = platPipeAccept(listener);
  PLAT_PIPE_PEER_T peer;
  ASSERT_EQ(platPipePeer(server, &peer), 0);
  // Both ends live in this process, so the peer's credentials are its own.
  EXPECT_EQ(peer.pid, getpid());
  EXPECT_EQ(peer.uid, geteuid());
  platPipeClose(server);
  platPipeClose(client);
  platPipeClose(listener);

  // Not over something that is no socket, not in a directory others may write to.
  ASSERT_EQ(scratch.write("endpoint/HalyardServerEndPoint120Debug1", "x").empty(), false);
  EXPECT_EQ(platEndpointListen("\\\\.\\pipe\\HalyardServerEndPoint120Debug1", dir.c_str()), -1);
  chmod(dir.c_str(), 0777);
  EXPECT_EQ(platEndpointListen(ENDPOINT, dir.c_str()), -1);
  EXPECT_EQ(platEndpointListen("\\\\.\\pipe\\..", scratch.path().c_str()), -1);
}

TEST(EndpointPipe, ClientRefusesOpenDirectoriesAndMissingPipes) {
  ScratchDir scratch;
  std::string dir = scratch.file("endpoint");
  int listener = platEndpointListen(ENDPOINT, dir.c_str());
  ASSERT_GE(listener, 0);
  chmod(dir.c_str(), 0777);
  EXPECT_EQ(platEndpointOpen(ENDPOINT, dir.c_str(), 0), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  // Write permission for the group alone is enough for a refusal.
  chmod(dir.c_str(), 0775);
  EXPECT_EQ(platEndpointOpen(ENDPOINT, dir.c_str(), 0), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  chmod(dir.c_str(), 0755);
  platPipeClose(listener);  // the socket stays, nobody listens
  // Connecting to a socket file without a listener gives ECONNREFUSED, which must be reported like
  // a missing file.
  EXPECT_EQ(platEndpointOpen(ENDPOINT, dir.c_str(), 0), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platEndpointOpen("\\\\.\\pipe\\Nothing", dir.c_str(), 0), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(platEndpointOpen(ENDPOINT, scratch.file("missing").c_str(), 0), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}

TEST(EndpointPipe, FullBacklogIsBusyUntilTheWaitEnds) {
  ScratchDir scratch;
  std::string dir = scratch.file("endpoint");
  int listener = platEndpointListen(ENDPOINT, dir.c_str());
  ASSERT_GE(listener, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/HalyardServerEndPoint120", dir.c_str());
  std::vector<int> waiting;
  for (int i = 0; i < 500; ++i) {
    // Plain non-blocking sockets fill the queue, so a full backlog shows up as a failed connect
    // instead of a hang.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      break;
    }
    waiting.push_back(fd);
  }
  // Fewer than 500 proves that the loop ended on a refused connect and not on its own limit.
  ASSERT_LT(waiting.size(), 500u);
  platClockSetManual(true, 1000);  // the wait passes without real time
  EXPECT_EQ(platEndpointOpen(ENDPOINT, dir.c_str(), PLAT_PIPE_DEFAULT_WAIT), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_PIPE_BUSY));
  // The clock started at 1000 and the wait is 20000 ms, so a reading below 21000 would mean the
  // client gave up early.
  EXPECT_GE(platClockNow(), 1000u + PLAT_PIPE_DEFAULT_WAIT);
  platClockSetManual(false);
  // Room again once the server accepts.
  int accepted = platPipeAccept(listener);
  // The accept above took one connection off the queue, which frees a single place for this
  // client.
  int client = platEndpointOpen(ENDPOINT, dir.c_str(), PLAT_PIPE_DEFAULT_WAIT);
  EXPECT_GE(client, 0);
  platPipeClose(client);
  platPipeClose(accepted);
  for (int fd : waiting) close(fd);
  platPipeClose(listener);
}

// Runs `body` in a child process under the account nobody; its exit code.
template <class F>
int asNobody(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Exit code 90 stays distinct from the 0 and 1 of the body.
    if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(90);
    // Leaving through _exit skips destructors and exit handlers, so the child does not remove the
    // scratch directory its parent still uses.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal gives -1 and so cannot pass for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(EndpointPipe, ClientRefusesAServerThatIsNotTheDirectoryOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  ScratchDir scratch;
  // The child must be able to pass through the scratch directory to reach the endpoint directory.
  chmod(scratch.path().c_str(), 0755);
  std::string dir = scratch.file("endpoint");
  int listener = platEndpointListen(ENDPOINT, dir.c_str());
  ASSERT_GE(listener, 0);
  // The directory now belongs to nobody, the listener to root.
  ASSERT_EQ(chown(dir.c_str(), NOBODY, NOBODY), 0);
  // In the child the directory belongs to its own user and passes the directory check, so the
  // refusal can come only from comparing the server's user, 0, with the owner, 65534.
  int rc = asNobody([&] {
    int fd = platEndpointOpen(ENDPOINT, dir.c_str(), 0);
    return fd < 0 && GetLastError() == ERROR_ACCESS_DENIED ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
  pollfd pending{listener, POLLIN, 0};
  EXPECT_EQ(poll(&pending, 1, 0), 1);  // it did reach the server, and refused it
  // A directory of a third account is refused by root's client as well.
  EXPECT_EQ(platEndpointOpen(ENDPOINT, dir.c_str(), 0), -1);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  platPipeClose(listener);
}
}  // namespace
