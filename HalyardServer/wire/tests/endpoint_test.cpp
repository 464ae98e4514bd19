/*
 * Checks that a process of another user can open a session through the endpoint pipe. The test
 * listens in a scratch directory and forks; the child drops its rights and plays the peer, while
 * the parent plays the server: it polls, accepts, compares the peer's credentials, reads the
 * request and answers it. The child has no way to report through gtest to the parent, so its exit
 * status carries the result, 0 for a good answer.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/pipe/vxpipe.h"
#include "tests/support/errtextfile.h"
#include "wirefixture.h"

namespace {
const char* ENDPOINT = "\\\\.\\pipe\\HalyardServerEndPoint120";
const DWORD TIMEOUT = 10000;

// Any local account may open a session: a peer of another user connects to
// the endpoint pipe, sends MSG_OPEN_SESSION and gets its MSG_COMPLETE.
TEST(EndpointSession, SecondUsersPeerIsAccepted) {
  if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
  ScratchDir scratch;
  // After its setuid the child has to pass through this directory to reach the endpoint below it,
  // hence search access for others.
  chmod(scratch.path().c_str(), 0755);
  std::string dir = scratch.file("endpoint");
  CDescriptor listener(platEndpointListen(ENDPOINT, dir.c_str()));
  ASSERT_TRUE(listener.IsValid());

  pid_t pid = fork();
  if (pid == 0) {
    // The group goes first, because after setuid the process has lost the right to change it. Exit
    // codes 90 to 93 tell the parent which step failed.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
    try {
      CDescriptor pipe(platEndpointOpen(ENDPOINT, dir.c_str(), PLAT_PIPE_DEFAULT_WAIT));
      if (!pipe.IsValid()) _exit(91);
      CMessageTransporter t(pipe.Get(), pipe.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
      MSG_OPEN_SESSION_T open;
      CMessageTransporter::InitMessage(&open, MSG_OPEN_SESSION, true);
      std::u16string app = u"Shop";
      app.copy(open.application, app.size());
      t.SendMessage(&open);
      alignas(4) BYTE reply[MESSAGE_BUFFER_SIZE];
      t.ReadMessage(reply, TIMEOUT);
      _exit(recordMessageId(reply) == MSG_COMPLETE && recordCompleteOk(reply) ? 0 : 92);
    } catch (...) {
      _exit(93);
    }
  }
  pollfd incoming{listener.Get(), POLLIN, 0};
  ASSERT_EQ(poll(&incoming, 1, int(TIMEOUT)), 1) << "the peer never connected";
  CDescriptor session(platPipeAccept(listener.Get()));
  ASSERT_TRUE(session.IsValid());
  PLAT_PIPE_PEER_T peer;
  ASSERT_EQ(platPipePeer(session.Get(), &peer), 0);
  // The credentials are those of the child after its setuid.
  EXPECT_EQ(peer.uid, 65534u);
  EXPECT_EQ(peer.pid, pid);
  CMessageTransporter t(session.Get(), session.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
  alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
  t.ReadMessage(buffer, TIMEOUT);
  EXPECT_EQ(recordMessageId(buffer), DWORD(MSG_OPEN_SESSION));
  EXPECT_TRUE(recordTextField(buffer, 112, 255) == u"Shop");
  t.SendComplete(true);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}
}  // namespace
