// The DDE layer within one process: one instance serves a name and talks to
// itself through its socket, and a raw socket plays a peer that breaks the
// rules.
#include "platform/dde/ddeml.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/user/usermsg.h"
#include "platform/user/winuser.h"

namespace {
namespace fs = std::filesystem;

// The callback is a plain function with no pointer of its own to pass state through, so it and the
// tests meet in this one global. The tests set `accept` and `instance` to steer the answers; the
// callback fills in the rest.
struct SEEN_T {
  std::vector<UINT> types;
  std::string lastData;
  bool accept = true;
  DWORD instance = 0;
  DWORD completed = 0;
};
SEEN_T seen;

// Records the type of each call in order, then plays the server. Its return value is the answer: 1
// or 0 to a connect, a data handle to a request, an acknowledgement to a poke or execute, and 0 to
// everything else.
HDDEDATA callback(UINT type, UINT, HCONV, HSZ, HSZ item, HDDEDATA data, ULONG_PTR d1, ULONG_PTR) {
  seen.types.push_back(type);
  switch (type) {
    case XTYP_CONNECT: return seen.accept ? 1 : 0;
    // Six bytes are the five letters of "value" and the terminating zero, so the client must read
    // back a size of 6.
    case XTYP_REQUEST: return DdeCreateDataHandle(seen.instance, "value", 6, 0, item, CF_TEXT, 0);
    case XTYP_POKE: case XTYP_EXECUTE: {
      // The zero fill and the byte held back keep `b` a terminated string even when the data
      // brings no zero of its own; at most 63 bytes are compared.
      char b[64] = {};
      DdeGetData(data, b, sizeof b - 1, 0);
      seen.lastData = b;
      return DDE_FACK;
    }
    // Here d1 is the id of the finished transaction, which the test matches against the id its
    // asynchronous call returned.
    case XTYP_XACT_COMPLETE: seen.completed = d1; return 0;
  }
  return 0;
}

// Gives each test a private directory, a fresh instance and two string handles.
class Dde : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vxddeXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The directory has to be named before the instance starts, so that its socket lands where
    // socketPath() looks.
    setenv("VX_DDE_DIR", dir_.c_str(), 1);
    // Reset before the callback is handed over, so nothing recorded by an earlier test is counted;
    // the instance id can be filled in only after DdeInitializeA has returned it.
    seen = SEEN_T{};
    ASSERT_EQ(DdeInitializeA(&inst_, callback, APPCLASS_STANDARD, 0), UINT(DMLERR_NO_ERROR));
    seen.instance = inst_;
    service_ = DdeCreateStringHandleA(inst_, "Calc", CP_WINANSI);
    topic_ = DdeCreateStringHandleA(inst_, "Sheet1", CP_WINANSI);
  }
  // The string handles belong to the instance and are freed while it still exists. The error code
  // keeps a failed removal from throwing.
  void TearDown() override {
    DdeFreeStringHandle(inst_, service_);
    DdeFreeStringHandle(inst_, topic_);
    DdeUninitialize(inst_);
    unsetenv("VX_DDE_DIR");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Returns the first entry found, so it relies on a test having at most one name registered. An
  // empty string means that no socket exists.
  std::string socketPath() {
    for (const auto& e : fs::directory_iterator(dir_)) return e.path().string();
    return "";
  }
  // Dispatches the instance's messages for a while.
  void pump(int rounds = 50) {
    // PeekMessageA does not block, so each round empties the queue and then sleeps 2 ms to let
    // more arrive. The default of 50 rounds takes at least 100 ms.
    for (int i = 0; i < rounds; ++i) {
      MSG m;
      while (PeekMessageA(&m, 0, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      usleep(2000);
    }
  }
  std::string dir_;
  DWORD inst_ = 0;
  HSZ service_ = 0, topic_ = 0;
};

TEST_F(Dde, NamesCompareWithoutRegardToCase) {
  HSZ other = DdeCreateStringHandleA(inst_, "CALC", CP_WINANSI);
  EXPECT_EQ(DdeCmpStringHandles(service_, other), 0);
  char b[16];
  EXPECT_EQ(DdeQueryStringA(inst_, other, b, sizeof b, CP_WINANSI), 4u);
  // The query gives the spelling of the first handle made, "Calc", although this one was created
  // as "CALC".
  EXPECT_STREQ(b, "Calc");
  // A buffer of 3 holds two letters and the zero, yet the full length of 4 is still returned, so a
  // caller can tell that the text was cut.
  EXPECT_EQ(DdeQueryStringA(inst_, other, b, 3, CP_WINANSI), 4u);
  EXPECT_STREQ(b, "Ca");
  EXPECT_NE(DdeCmpStringHandles(service_, topic_), 0);
  DdeFreeStringHandle(inst_, other);
}

// One long walk in which each step depends on the state the one before left: unregistered,
// refused, connected, disconnected, unregistered again.
TEST_F(Dde, ConversationWithItselfCarriesEveryTransaction) {
  EXPECT_EQ(DdeConnect(inst_, service_, topic_, nullptr), 0u) << "not registered yet";
  EXPECT_EQ(DdeGetLastError(inst_), UINT(DMLERR_NO_CONV_ESTABLISHED));
  ASSERT_NE(DdeNameService(inst_, service_, 0, DNS_REGISTER | DNS_FILTERON), 0u);
  struct stat s;
  ASSERT_EQ(stat(socketPath().c_str(), &s), 0);
  // The mask 077 covers the group and other bits: none of them may be set on the socket.
  EXPECT_EQ(s.st_mode & 077, 0u);
  seen.accept = false;
  EXPECT_EQ(DdeConnect(inst_, service_, topic_, nullptr), 0u) << "the server refused";
  seen.accept = true;
  // The handle is freed straight after the connect, so the conversation must not depend on the
  // caller keeping it.
  HSZ anyCase = DdeCreateStringHandleA(inst_, "cALC", CP_WINANSI);
  HCONV c = DdeConnect(inst_, anyCase, topic_, nullptr);
  DdeFreeStringHandle(inst_, anyCase);
  ASSERT_NE(c, 0u);
  HSZ item = DdeCreateStringHandleA(inst_, "R1C1", CP_WINANSI);
  DWORD result = 0;
  // No pump() runs between this call and its result, so the call itself must get the request
  // served within its 5000 ms.
  HDDEDATA d = DdeClientTransaction(nullptr, 0, c, item, CF_TEXT, XTYP_REQUEST, 5000, &result);
  ASSERT_NE(d, 0u);
  char b[16] = {};
  EXPECT_EQ(DdeGetData(d, b, sizeof b, 0), 6u);
  EXPECT_STREQ(b, "value");
  DdeFreeDataHandle(d);
  EXPECT_NE(DdeClientTransaction("12", 3, c, item, CF_TEXT, XTYP_POKE, 5000, &result), 0u);
  EXPECT_EQ(seen.lastData, "12");
  EXPECT_NE(DdeClientTransaction("[go]", 5, c, 0, 0, XTYP_EXECUTE, 5000, &result), 0u);
  EXPECT_EQ(seen.lastData, "[go]");
  // Another format is not carried.
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, c, item, 13, XTYP_REQUEST, 5000, &result), 0u);
  // The callback answers a request in whatever format, so this refusal has to come from the layer
  // itself.
  EXPECT_EQ(DdeGetLastError(inst_), UINT(DMLERR_NOTPROCESSED));
  // An asynchronous request completes later with its id.
  DWORD id = 0;
  // With TIMEOUT_ASYNC the last argument receives the transaction's id instead of a status.
  ASSERT_NE(DdeClientTransaction(nullptr, 0, c, item, CF_TEXT, XTYP_REQUEST, TIMEOUT_ASYNC, &id), 0u);
  for (int i = 0; i < 5000 && seen.completed != id; ++i) pump(1);
  EXPECT_EQ(seen.completed, id);
  ASSERT_TRUE(DdeDisconnect(c));
  // The server end learns of the disconnect through messages, so they must be dispatched before
  // the record is searched.
  pump();
  EXPECT_NE(std::find(seen.types.begin(), seen.types.end(), UINT(XTYP_DISCONNECT)), seen.types.end())
      << "the server end hears the disconnect";
  EXPECT_EQ(DdeClientTransaction(nullptr, 0, c, item, CF_TEXT, XTYP_REQUEST, 1000, &result), 0u);
  EXPECT_EQ(DdeGetLastError(inst_), UINT(DMLERR_NO_CONV_ESTABLISHED));
  DdeFreeStringHandle(inst_, item);
  // Unregistered: the socket goes and a connect is refused.
  ASSERT_NE(DdeNameService(inst_, service_, 0, DNS_UNREGISTER), 0u);
  EXPECT_EQ(socketPath(), "");
  EXPECT_EQ(DdeConnect(inst_, service_, topic_, nullptr), 0u);
}

// A peer that sends a frame that does not parse is dropped: it reads a
// disconnect frame, then the end of the connection, and the callback never
// heard a connect.
TEST_F(Dde, AMalformedFrameDropsTheConnection) {
  ASSERT_NE(DdeNameService(inst_, service_, 0, DNS_REGISTER), 0u);
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::string path = socketPath();
  // The structure is zeroed and one byte is left over, so the path stays terminated.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // The first four bytes announce a size of 6 and six bytes follow, so the length is honest and it
  // is the content, starting with kind 99, that must fail.
  const unsigned char junk[] = {6, 0, 0, 0, 99, 1, 2, 3, 4, 5};
  ASSERT_EQ(send(fd, junk, sizeof junk, 0), ssize_t(sizeof junk));
  bool ended = false;
  std::string got;
  for (int i = 0; i < 3000 && !ended; ++i) {
    pump(1);
    pollfd p{fd, POLLIN, 0};
    char b[64];
    // The server end runs on messages dispatched by this same thread, so the peer must not block:
    // it polls with no timeout and pumps again.
    if (poll(&p, 1, 0) != 1) continue;
    ssize_t r = recv(fd, b, sizeof b, MSG_DONTWAIT);
    if (r == 0) ended = true;
    if (r > 0) got.append(b, size_t(r));
  }
  close(fd);
  EXPECT_TRUE(ended);
  // Four size bytes come before the kind, so the kind is the fifth byte, got[4].
  ASSERT_GE(got.size(), 5u);
  EXPECT_EQ(got[4], 10) << "a disconnect frame";
  EXPECT_EQ(std::find(seen.types.begin(), seen.types.end(), UINT(XTYP_CONNECT)), seen.types.end());
}

// A frame as a peer writes it: kind, id, status, two names and data.
std::string frame(uint8_t kind, uint32_t status, const std::string& a, const std::string& b = "") {
  std::string body(1, char(kind));
  uint32_t id = 7, data = 0;
  body.append(reinterpret_cast<const char*>(&id), 4).append(reinterpret_cast<const char*>(&status), 4);
  // Names go out with a 16-bit length in front and no terminating zero.
  uint16_t n = uint16_t(a.size());
  body.append(reinterpret_cast<const char*>(&n), 2).append(a);
  n = uint16_t(b.size());
  body.append(reinterpret_cast<const char*>(&n), 2).append(b);
  body.append(reinterpret_cast<const char*>(&data), 4);
  // The size leaves out its own four bytes. For frame(1, 0, "Sheet1", "Calc") the body is
  // 1+4+4+2+6+2+4+4 = 27 bytes and the whole frame 31.
  uint32_t size = uint32_t(body.size());
  return std::string(reinterpret_cast<const char*>(&size), 4) + body;
}

// A peer that sends transactions outside an accepted conversation is
// served nothing and cut off.
TEST_F(Dde, TransactionsOutsideAConversationEndTheConnection) {
  struct CASE_T {
    const char* name;
    std::vector<std::string> frames;
    UINT type;        // the transaction the callback must see at most `times`
    size_t times;
  };
  // The last case allows one confirmation because its first connect is a proper one; the second
  // must not add another.
  const CASE_T cases[] = {
      {"request before connecting", {frame(3, CF_TEXT, "item")}, XTYP_REQUEST, 0},
      {"poke before connecting", {frame(4, CF_TEXT, "item")}, XTYP_POKE, 0},
      {"connecting twice", {frame(1, 0, "Sheet1", "Calc"), frame(1, 0, "Sheet1", "Calc")}, XTYP_CONNECT_CONFIRM, 1},
  };
  ASSERT_NE(DdeNameService(inst_, service_, 0, DNS_REGISTER), 0u);
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, so the count below belongs to this connection alone.
    seen.types.clear();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, socketPath().c_str(), sizeof a.sun_path - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // All frames are sent before the first pump, so the second connect may already be waiting when
    // the server reads the first.
    for (const std::string& f : c.frames) ASSERT_EQ(send(fd, f.data(), f.size(), 0), ssize_t(f.size()));
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
      pump(1);
      pollfd p{fd, POLLIN, 0};
      char b[256];
      if (poll(&p, 1, 0) == 1 && recv(fd, b, sizeof b, MSG_DONTWAIT) == 0) ended = true;
    }
    close(fd);
    EXPECT_TRUE(ended);
    EXPECT_LE(size_t(std::count(seen.types.begin(), seen.types.end(), c.type)), c.times);
  }
}

// A peer of another user is not served even where it reaches the socket.
TEST_F(Dde, APeerOfAnotherUserIsRefused) {
  if (getuid() != 0) GTEST_SKIP() << "needs a second user to play the peer";
  ASSERT_NE(DdeNameService(inst_, service_, 0, DNS_REGISTER), 0u);
  std::string path = socketPath();
  // Opened up after registering, because registration refuses a directory that others may enter.
  // With the file modes out of the way, only the check of the peer's identity can turn it down.
  ASSERT_EQ(chmod(dir_.c_str(), 0711), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user is changed, the right to change the group is gone.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(9);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(8);
    std::string f = frame(1, 0, "Sheet1", "Calc");
    (void)!send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    pollfd p{fd, POLLIN, 0};
    // The codes 9, 8 and 7 mark a peer that could not play its part, so they are told apart from
    // 1, an answer, and 0, the expected end.
    if (poll(&p, 1, 20000) != 1) _exit(7);
    char b[64];
    _exit(recv(fd, b, sizeof b, 0) > 0 ? 1 : 0);   // anything but the end is an answer
  }
  int status = 0;
  pid_t done = 0;
  // The parent must keep pumping for the child to be handled at all. 15000 rounds last at least 30
  // s, longer than the child's 20 s poll, so a silent server shows up as exit code 7.
  for (int i = 0; i < 15000 && done == 0; ++i) {
    pump(1);
    done = waitpid(child, &status, WNOHANG);
  }
  if (done == 0) {
    // A child ended this way was killed by a signal, so the WIFEXITED check below fails the test.
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  chmod(dir_.c_str(), 0700);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::find(seen.types.begin(), seen.types.end(), UINT(XTYP_CONNECT)), seen.types.end());
}

// A directory that others may enter is not used.
TEST_F(Dde, AnOpenDirectoryIsRefused) {
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(DdeNameService(inst_, service_, 0, DNS_REGISTER), 0u);
  EXPECT_EQ(DdeGetLastError(inst_), UINT(DMLERR_SYS_ERROR));
  chmod(dir_.c_str(), 0700);
}
}  // namespace
