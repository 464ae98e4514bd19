#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "wirefixture.h"

extern char** environ;

namespace {
const DWORD TIMEOUT = 10000;

// Starts a probe with the far end of `pair` as its descriptor 0.
pid_t startProbe(const std::string& program, WirePair& pair) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair.far.Get(), 0);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  pair.far.Close();
  return pid;
}

// Each deliverable's build stamps its own kind; a record relayed through any
// build comes back byte for byte, kind included.
TEST(TransportBuilds, EachBuildStampsItsKindAndRelaysUnchanged) {
  const char* buildDir = std::getenv("VX_BUILD_DIR");
  if (!buildDir) GTEST_SKIP() << "VX_BUILD_DIR not set";
  const struct {
    const char* probe;
    WORD kind;
  } builds[] = {{"wireprobe_asp", 1}, {"wireprobe_soap", 2}, {"wireprobe_server", 3}, {"wireprobe_client", 4}};

  // What the previous build wrote is what the next one relays.
  std::vector<BYTE> relayed = wireRecord(MSG_LOG_EVENT, false, u"Relay");
  relayed[2] = 9;  // a kind no build writes: a relay must not touch it
  relayed[112] = 0x44;
  std::string blob(3000, 'b');
  recordSetBlobLength(relayed.data(), DWORD(blob.size()));
  for (const auto& b : builds) {
    WirePair pair;
    pid_t pid = startProbe(std::string(buildDir) + "/bin/" + b.probe, pair);
    ASSERT_GT(pid, 0) << b.probe;
    CMessageTransporter t(pair.near.Get(), pair.near.Get(), nullptr, TIMEOUT, TIMEOUT, nullptr);
    alignas(4) BYTE buffer[MESSAGE_BUFFER_SIZE];
    t.ReadMessage(buffer, TIMEOUT);
    EXPECT_EQ(recordSenderKind(buffer), b.kind) << b.probe;
    EXPECT_EQ(recordMessageId(buffer), DWORD(MSG_HELLO));
    EXPECT_EQ(recordReplyExpected(buffer), 1);
    EXPECT_TRUE(recordObjectName(buffer) == u"Probe");

    t.SendMessage(relayed.data(), blob.data(), DWORD(blob.size()));
    t.ReadMessage(buffer, TIMEOUT);
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + relayed.size()), relayed) << b.probe;
    std::vector<BYTE> back = t.ReadBlob(recordBlobLength(buffer));
    EXPECT_EQ(std::string(back.begin(), back.end()), blob);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << b.probe;

    // The next build relays this build's own hello.
    relayed = wireRecord(MSG_HELLO, true, u"Probe");
    relayed[2] = BYTE(b.kind);
    recordSetBlobLength(relayed.data(), DWORD(blob.size()));
  }
}
}  // namespace
