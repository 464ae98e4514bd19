/*
 * Checks the private pipe calls: how a pipe name becomes a socket path, how the runtime directory
 * is made and judged, and one message sent over a real socket. Each test passes its own scratch
 * directory, so the environment variables play no part, and that directory must itself be closed
 * to others for the calls to succeed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tests/support/errtextfile.h"
#include "platform/pipe/vxpipe.h"

namespace {
TEST(PipeName, MapsToASocketInTheDirectory) {
  ScratchDir dir;
  // The second row shows that the prefix ignores case. The last name alone is longer than a socket
  // address can hold.
  struct {
    const char* name;
    bool ok;
    const char* socket;
  } cases[] = {
      {"\\\\.\\pipe\\HalyardServerEndPoint120", true, "HalyardServerEndPoint120"},
      {"\\\\.\\PIPE\\Session1F", true, "Session1F"},
      {"\\\\.\\pipe\\", false, ""},
      {"\\\\.\\pipe\\..", false, ""},
      {"\\\\.\\pipe\\a/b", false, ""},
      {"\\\\.\\pipe\\a\\b", false, ""},
      {"/tmp/plain", false, ""},
      {"\\\\.\\pipe\\" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       false, ""},
  };
  for (const auto& c : cases) {
    char path[256];
    int rc = platPipePath(c.name, dir.path().c_str(), path, sizeof path);
    EXPECT_EQ(rc == 0, c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(std::string(path), dir.file(c.socket));
    }
  }
}

TEST(PipeDirectory, CreatedPrivateAndRefusedWhenOpen) {
  ScratchDir dir;
  std::string sub = dir.file("run");
  char out[256];
  ASSERT_EQ(platPipeDirectory(sub.c_str(), out, sizeof out), 0);
  struct stat st;
  ASSERT_EQ(stat(sub.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Read access for others is already too much here, unlike the endpoint directory. Open and
  // listen fail too, because both resolve the directory first.
  chmod(sub.c_str(), 0755);
  EXPECT_EQ(platPipeDirectory(sub.c_str(), out, sizeof out), -1);
  EXPECT_EQ(platPipeOpen("\\\\.\\pipe\\x", sub.c_str()), -1);
  EXPECT_EQ(platPipeListen("\\\\.\\pipe\\x", sub.c_str()), -1);
}

TEST(Pipe, RoundTripAndMissingPipe) {
  ScratchDir dir;
  const char* name = "\\\\.\\pipe\\RoundTrip";
  EXPECT_EQ(platPipeOpen(name, dir.path().c_str()), -1);  // no such pipe
  int listener = platPipeListen(name, dir.path().c_str());
  ASSERT_GE(listener, 0);
  int client = platPipeOpen(name, dir.path().c_str());  // same user: accepted
  ASSERT_GE(client, 0);
  EXPECT_EQ(platPipeWrite(client, "hello", 5), 0);
  // The client is gone before the server accepts; the queued connection keeps its five bytes, and
  // the second read then reports the end with 0.
  platPipeClose(client);
  int server = platPipeAccept(listener);
  ASSERT_GE(server, 0);
  char buf[16];
  EXPECT_EQ(platPipeRead(server, buf, sizeof buf), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(platPipeRead(server, buf, sizeof buf), 0);
  platPipeClose(server);
  platPipeClose(listener);
}
}  // namespace
