/*
 * Checks where a pending error ends up when the default display runs: in the message box, in the
 * critical box or on the server's pipe. Tests post an error with errorWithText, call
 * errDefaultDisplay and then read the captured message log or the bytes received. Opening a
 * listener under the session's pipe name, or setting a session connection, is what switches the
 * display to the pipe. On that path the display does not return but raises an abort, which the
 * tests catch to read the exit code.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "errneighbours.h"
#include "tests/support/errtextfile.h"
#include "mxerror.h"
#include "platform/abort/vxabort.h"
#include "platform/msgsink/msgsink.h"
#include "platform/pipe/vxpipe.h"
#include "vmstate.h"

namespace {
class ErrDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    // Closes a text file that an earlier test may have left open, so that lookups go to the one
    // written next.
    errCloseTextFile();
    ASSERT_TRUE(errTextFileWrite(dir.file("morvexerrs.dat"), 0, {{31, "File not found"}}));
    pathSetSearchList(dir.path().c_str());
    // sessionListener hands this same directory to platPipeListen, so both ends of the pipe meet
    // in scratch space.
    setenv("MXPIPEDIR", pipes.path().c_str(), 1);
    platMessageSetEcho(false);
    platMessageLogClear();
    errClear();
  }
  void TearDown() override {
    errCloseTextFile();
    pathSetSearchList("");
    unsetenv("MXPIPEDIR");
    platMessageLogClear();
    errClear();
  }
  ScratchDir dir, pipes;
};

struct DisplayCase {
  int number;
  const char* extra;
  const char* shown;
};

TEST_F(ErrDisplay, ComposesTheMessage) {
  const DisplayCase cases[] = {
      {31, "CUSTOMER.DAT", "File not found CUSTOMER.DAT"},  // text, blank, extra text
      {32, "CUSTOMER.DAT", "CUSTOMER.DAT"},                 // no text found: extra text alone
      {31, "", "File not found"},
      {32, "", "No error text available"},
  };
  for (const DisplayCase& c : cases) {
    platMessageLogClear();
    // Set to a nonzero value for each case, so the check for 0 below proves that the display reset
    // it.
    vm.errorLine = 40;
    errorWithText(c.number, c.extra);
    errDefaultDisplay();
    ASSERT_EQ(platMessageLog().size(), 1u) << c.number;
    EXPECT_EQ(platMessageLog()[0].text, c.shown);
    EXPECT_EQ(platMessageLog()[0].caption, "Error");
    EXPECT_EQ(platMessageLog()[0].style, 0x2030u);
    EXPECT_EQ(errState.pending, 0);
    EXPECT_EQ(errState.number, 0);
    EXPECT_EQ(vm.errorLine, 0);
  }
}

// Error 10 is on the fatal list and has no entry in the scratch file, so its text must come from
// the built-in table.
TEST_F(ErrDisplay, FatalErrorGoesToTheCriticalBox) {
  errorWithText(10, "while loading");
  errDefaultDisplay();
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].text, "Out of Memory while loading");
  EXPECT_EQ(platMessageLog()[0].caption, "MORVEX CRITICAL ERROR");
  EXPECT_EQ(errState.pending, 0);
}

TEST_F(ErrDisplay, NothingPendingShowsNothing) {
  errDefaultDisplay();
  EXPECT_TRUE(platMessageLog().empty());
}

// Reads everything the runtime wrote on one connection of the listener.
std::string readRecord(int listener) {
  // A failed accept skips the loop and gives an empty string, which the caller's comparison then
  // reports. Otherwise reading goes on until the sender has closed its end.
  int fd = platPipeAccept(listener);
  std::string got;
  char chunk[8192];
  int n;
  while (fd >= 0 && (n = platPipeRead(fd, chunk, sizeof chunk)) > 0) got.append(chunk, size_t(n));
  platPipeClose(fd);
  return got;
}

int sessionListener() {
  char name[128];
  errServerPipeName(name, sizeof name);
  char expected[128];
  // The name ends in the process id as upper-case hex: process 4660 gives a name ending in
  // 1201234.
  std::snprintf(expected, sizeof expected, "\\\\.\\pipe\\HalyardServerSession120%X", unsigned(getpid()));
  EXPECT_STREQ(name, expected);
  return platPipeListen(name, getenv("MXPIPEDIR"));
}

TEST_F(ErrDisplay, UnderTheServerTheErrorGoesToThePipe) {
  int listener = sessionListener();
  ASSERT_GE(listener, 0);
  vm.errorLine = 12;
  errorWithText(31, "ORDERS");
  // Stays -1 if the display returns without an abort, so the check for 223 also proves that one
  // was raised.
  int exitCode = -1;
  try {
    errDefaultDisplay();
  } catch (const VX_ABORT_T& a) {
    exitCode = a.exitCode;
  }
  EXPECT_EQ(exitCode, 223);
  EXPECT_TRUE(platMessageLog().empty());  // never shown in a box
  // The literal is split after \xBA because the e of "error" would otherwise be read as another
  // hex digit. The length is 2 marker bytes plus 43 characters; the closing zero byte is added
  // separately.
  std::string expected("\xAD\xBA" "error 31 on line 12 : File not found ORDERS", 45);
  expected.push_back('\0');
  EXPECT_EQ(readRecord(listener), expected);
  platPipeClose(listener);
  vm.errorLine = 0;
}

TEST_F(ErrDisplay, LongPipeTextIsCutToTheRecord) {
  int listener = sessionListener();
  ASSERT_GE(listener, 0);
  std::string text(6000, 'z');
  try {
    errSendToServerPipe(text.c_str());
  } catch (const VX_ABORT_T&) {
  }
  std::string got = readRecord(listener);
  // 4096 bytes are the 2 marker bytes, 4093 of the 6000 letters and the closing zero.
  ASSERT_EQ(got.size(), 4096u);
  EXPECT_EQ(got.back(), '\0');
  EXPECT_EQ(got.substr(2, 5), "zzzzz");
  platPipeClose(listener);
}

TEST_F(ErrDisplay, WithoutThePipeTheBoxFollows) {
  // Without a listener the call returns 0 and raises no abort, which leaves the caller free to
  // show the box.
  EXPECT_EQ(errSendToServerPipe("nobody listens"), 0);
  EXPECT_EQ(errMessageBox(nullptr, "shown", "Error", 0x2030, 31), IDOK);
  ASSERT_EQ(platMessageLog().size(), 1u);
  EXPECT_EQ(platMessageLog()[0].text, "shown");
}
}  // namespace

// With the client module's session connection open, the record goes there
// (the server reads it in place of an answer), not to a new connection.
TEST_F(ErrDisplay, AnOpenSessionConnectionCarriesTheRecord) {
  int listener = sessionListener();
  ASSERT_GE(listener, 0);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  // The runtime writes to pair[0]; the test reads the same bytes from pair[1].
  platPipeSetSessionConnection(pair[0]);
  vm.errorLine = 3;
  errorWithText(31, "ITEMS");
  int exitCode = -1;
  try {
    errDefaultDisplay();
  } catch (const VX_ABORT_T& a) {
    exitCode = a.exitCode;
  }
  // The setting outlives this test, so it is withdrawn before pair[0] is closed.
  platPipeSetSessionConnection(-1);
  EXPECT_EQ(exitCode, 223);
  ::shutdown(pair[0], SHUT_WR);   // the connection stays the client module's to close
  std::string got;
  char chunk[256];
  // Ends only because the shutdown above signals end of data; with pair[0] still open for writing,
  // read would wait.
  for (int n; (n = int(::read(pair[1], chunk, sizeof chunk))) > 0;) got.append(chunk, size_t(n));
  std::string expected("\xAD\xBA" "error 31 on line 3 : File not found ITEMS", 43);
  expected.push_back('\0');
  EXPECT_EQ(got, expected);
  pollfd p{listener, POLLIN, 0};
  // With a timeout of 0, poll answers at once, and 0 means that no connection is waiting on the
  // listener.
  EXPECT_EQ(::poll(&p, 1, 0), 0);   // nobody connected to the pipe
  ::close(pair[0]);
  ::close(pair[1]);
  platPipeClose(listener);
  vm.errorLine = 0;
}
