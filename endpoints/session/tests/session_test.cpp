// The endpoint session against a one-connection server made here: the pipe
// it chooses, the records it writes, and how every answer or failure of the
// server reaches the caller.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <chrono>
#include <thread>
#include <vector>

#include "endpoints/session/CHalyardServerEndPointSession.h"
#include "platform/clock/clock.h"
#include "platform/pipe/vxpipe.h"
#include "platform/registry/registry.h"

namespace {
const std::u16string NOT_RUNNING =
    u"The Visual Morvex 12.0 Web Application Server service is not running. Please start the Visual Morvex 12.0 "
    u"Web Application Server service and try again.";

// Reads exactly n bytes, or fewer when the other end closes.
std::vector<BYTE> readBytes(int fd, size_t n) {
  // The poll limits each wait to 60 seconds, so a silent peer gives a short result instead of
  // hanging the test; callers check the size.
  std::vector<BYTE> out(n);
  size_t got = 0;
  while (got < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 60000) <= 0) break;
    ssize_t r = ::read(fd, out.data() + got, n - got);
    if (r <= 0) break;
    got += size_t(r);
  }
  out.resize(got);
  return out;
}

// Builds a 624-byte answer: 112 bytes of header with the id at 104, the ok word at 112, and 255
// characters of text from 114. At most 254 characters are copied, so the last one stays NUL. The
// id is a parameter so that a test can send a wrong one.
std::vector<BYTE> completeRecord(DWORD id, WORD ok, const std::u16string& text) {
  std::vector<BYTE> r(624, 0);
  std::memcpy(&r[104], &id, 4);
  std::memcpy(&r[112], &ok, 2);
  std::memcpy(&r[114], text.data(), std::min<size_t>(text.size(), 254) * 2);
  return r;
}

// One accepted connection: the open record it reads, the answer it writes
// (or a close in its place), then everything until the client closes.
class OneShotServer {
 public:
  // Listening starts here, before the thread does, so a client can connect as soon as the
  // constructor returns. If it fails, no thread is started and Listening() is false.
  OneShotServer(const std::string& dir, const char* pipeName, std::vector<BYTE> answer, bool dropInstead = false) {
    listen_ = platEndpointListen(pipeName, dir.c_str());
    if (listen_ < 0) return;
    thread_ = std::thread([this, answer, dropInstead] {
      int fd = platPipeAccept(listen_);
      if (fd < 0) return;
      accepted = true;
      // 1644 bytes are one whole open record: 112 of header and fields of 255, 255 and 256
      // two-byte characters.
      open = readBytes(fd, 1644);
      if (dropInstead) {
        ::close(fd);
        return;
      }
      ::write(fd, answer.data(), answer.size());
      // The size is just an upper bound; reading stops when the client closes, so this collects
      // whatever followed the open record.
      rest = readBytes(fd, 1 << 20);
      ::close(fd);
    });
  }
  ~OneShotServer() { Join(); }
  bool Listening() const { return listen_ >= 0; }
  // The shutdown wakes a thread still blocked in accept when no client came; a connection already
  // accepted is not affected. A second call, such as the destructor's after a test's own, finds
  // nothing left to do.
  void Join() {
    if (listen_ >= 0) ::shutdown(listen_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
  }
  // Written by the server thread without a lock, so read these after Join().
  bool accepted = false;
  std::vector<BYTE> open, rest;

 private:
  int listen_ = -1;
  std::thread thread_;
};

// Every test gets a fresh directory for its registry and its pipes, reached through two
// environment variables, so neither settings nor sockets carry over from one test to the next.
class EndPointSession : public ::testing::Test {
 protected:
  std::filesystem::path top;
  std::string pipes;
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/vxepsessionXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    top = tmpl;
    pipes = (top / "pipes").string();
    std::filesystem::create_directories(top / "registry");
    setenv("VX_REGISTRY_DIR", (top / "registry").c_str(), 1);
    setenv("VX_ENDPOINT_DIR", pipes.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("VX_REGISTRY_DIR");
    unsetenv("VX_ENDPOINT_DIR");
    std::filesystem::remove_all(top);
  }
  // An empty subkey writes to the server's own key. The type and size are the caller's, which lets
  // a test store a number as something other than REG_DWORD.
  static void SetValue(const std::u16string& subkey, const char16_t* name, DWORD type, const void* data,
                       DWORD size) {
    std::u16string path = u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server";
    if (!subkey.empty()) path += u"\\" + subkey;
    HKEY key = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              0);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), 0);
    RegCloseKey(key);
  }
  static void SetDebug(const std::u16string& app, DWORD value) {
    SetValue(u"Web Applications\\" + app, u"Debug", REG_DWORD, &value, 4);
  }
  // Descriptors open in this process, to show that a failure leaves none.
  static size_t OpenDescriptors() {
    // The descriptor that the directory iterator opens is counted too, but equally in every call,
    // so comparing two counts remains valid.
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) (void)e, ++n;
    return n;
  }
};

// Returns the text of the connection error, or a marker in brackets for another exception or none,
// so that one comparison covers both type and text. The event id is checked on the way for every
// connection error.
std::u16string connectionError(const std::function<void()>& f) {
  try {
    f();
  } catch (const CHalyardServerConnectionError& e) {
    EXPECT_EQ(e.GetEventId(), 0xC0000138u);
    return e.GetText();
  } catch (...) {
    return u"(another exception)";
  }
  return u"(none)";
}

// The offset is in bytes and the length in two-byte characters, low byte first; reading ends at
// the first NUL.
std::u16string fieldText(const std::vector<BYTE>& r, size_t offset, size_t chars) {
  std::u16string s;
  for (size_t i = 0; i < chars; ++i) {
    char16_t c = char16_t(r[offset + 2 * i] | r[offset + 2 * i + 1] << 8);
    if (!c) break;
    s += c;
  }
  return s;
}
}  // namespace

TEST(DebugPipeName, UpperCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(DebugEndPointPipeName(0x1A2B), "\\\\.\\pipe\\HalyardServerEndPoint120Debug1A2B");
  EXPECT_EQ(DebugEndPointPipeName(10), "\\\\.\\pipe\\HalyardServerEndPoint120DebugA");
  // With all bits set the value must print as eight digits, not as a negative number.
  EXPECT_EQ(DebugEndPointPipeName(0xFFFFFFFF), "\\\\.\\pipe\\HalyardServerEndPoint120DebugFFFFFFFF");
}

// Checks the record byte by byte, because the server reads it by fixed offsets. All three texts
// are 300 characters long, so each one has to be cut.
TEST_F(EndPointSession, OpenRecordAsTheServerReadsIt) {
  OneShotServer server(pipes, ENDPOINT_PIPE_NAME, completeRecord(MSG_COMPLETE, 1, u""));
  ASSERT_TRUE(server.Listening());
  std::u16string longApp(300, u'a'), longId(300, u'i'), longAddress(300, u'c');
  {
    CHalyardServerEndPointSession s(longApp, longId, longAddress);
    EXPECT_FALSE(s.IsDebugPipe());
    EXPECT_GE(s.PipeHandle(), 0);
  }
  // The block above has destroyed the session, so the server has seen the goodbye and the close,
  // and Join() can return with both records complete.
  server.Join();
  const auto& r = server.open;
  ASSERT_EQ(r.size(), 1644u);
  EXPECT_EQ(r[0] | r[1] << 8, 1);       // reply expected
  EXPECT_EQ(r[2] | r[3] << 8, 1);       // this build's sender kind: the ASP endpoint
  EXPECT_EQ(r[104] | r[105] << 8, 3);   // MSG_OPEN_SESSION
  EXPECT_EQ(fieldText(r, 4, 50), u"");
  // The fields follow each other: 112 + 2 * 255 is 622, and 622 + 2 * 255 is 1132.
  EXPECT_EQ(fieldText(r, 112, 255), longApp.substr(0, 254));
  EXPECT_EQ(fieldText(r, 622, 255), longId.substr(0, 254));
  EXPECT_EQ(fieldText(r, 1132, 256), longAddress.substr(0, 255));
  // The last character of the session id is at 622 + 2 * 254 = 1130, and that of the address at
  // 1132 + 2 * 255 = 1642.
  EXPECT_EQ(r[1130] | r[1131] << 8, 0);  // every field keeps its NUL
  EXPECT_EQ(r[1642] | r[1643] << 8, 0);
  // The end of the session: 272 bytes, no reply expected, id 11, zero otherwise.
  ASSERT_EQ(server.rest.size(), 272u);
  std::vector<BYTE> end(272, 0);
  end[2] = 1;
  end[104] = 11;
  EXPECT_EQ(server.rest, end);
}

TEST_F(EndPointSession, DebugValueChoosesTheDebugPipe) {
  struct Case {
    DWORD value;
    const char* pipe;
  } cases[] = {{0x1A2B, "\\\\.\\pipe\\HalyardServerEndPoint120Debug1A2B"},
               {10, "\\\\.\\pipe\\HalyardServerEndPoint120DebugA"}};
  for (const Case& c : cases) {
    SetDebug(u"shop.app", c.value);
    // Nothing listens on the ordinary endpoint pipe here, so a session that ignored the Debug
    // value could not open at all.
    OneShotServer debug(pipes, c.pipe, completeRecord(MSG_COMPLETE, 1, u""));
    ASSERT_TRUE(debug.Listening());
    {
      CHalyardServerEndPointSession s(u"shop.app", u"ASP:1", u"h");
      EXPECT_TRUE(s.IsDebugPipe()) << c.pipe;
    }
    debug.Join();
    EXPECT_TRUE(debug.accepted) << c.pipe;
  }
}

// Covers three ways to have no debug pipe: a value whose pipe nobody serves, a value of 0, and an
// application without a key. Each must end at the endpoint pipe without an error.
TEST_F(EndPointSession, MissingDebugPipeFallsBackToTheEndPoint) {
  SetDebug(u"app", 0x1A2B);
  SetDebug(u"zero", 0);
  for (const char16_t* app : {u"app", u"zero", u"unknown"}) {
    OneShotServer server(pipes, ENDPOINT_PIPE_NAME, completeRecord(MSG_COMPLETE, 1, u""));
    ASSERT_TRUE(server.Listening());
    {
      CHalyardServerEndPointSession s(app, u"ASP:2", u"h");
      EXPECT_FALSE(s.IsDebugPipe());
    }
    server.Join();
    EXPECT_TRUE(server.accepted);
  }
}

TEST_F(EndPointSession, TimeOutsAreReadAtEachCall) {
  EXPECT_EQ(GetMessageTimeout(), 20000u);
  EXPECT_EQ(GetTransactionTimeout(), 120000u);
  DWORD m = 700;
  SetValue(u"", u"MessageTimeout", REG_DWORD, &m, 4);
  // Four bytes whatever the type.
  BYTE t[4] = {0x10, 0x27, 0, 0};
  // The bytes 10 27 00 00 are 0x2710, so the expected time-out is 10000 although the value is
  // stored as binary.
  SetValue(u"", u"TransactionTimeout", REG_BINARY, t, 4);
  EXPECT_EQ(GetMessageTimeout(), 700u);
  EXPECT_EQ(GetTransactionTimeout(), 10000u);
  m = 900;
  SetValue(u"", u"MessageTimeout", REG_DWORD, &m, 4);
  // The second value must show at once, which would fail if the first reading were cached.
  EXPECT_EQ(GetMessageTimeout(), 900u);
}

TEST_F(EndPointSession, NoServerIsTheNotRunningTextWithNothingLeftOpen) {
  size_t before = OpenDescriptors();
  EXPECT_EQ(connectionError([] { CHalyardServerEndPointSession s(u"app", u"ASP:3", u"h"); }), NOT_RUNNING);
  // A socket left behind by a server that is gone reads the same.
  int stale = platEndpointListen(ENDPOINT_PIPE_NAME, pipes.c_str());
  // Closing a listening Unix socket leaves its file behind, so the name exists but connecting to
  // it is refused.
  ASSERT_GE(stale, 0);
  ::close(stale);
  before = OpenDescriptors();
  EXPECT_EQ(connectionError([] { CHalyardServerEndPointSession s(u"app", u"ASP:3", u"h"); }), NOT_RUNNING);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST_F(EndPointSession, AnswersAndTransportFailures) {
  // The "wrong id" record has ok 1, which shows that the id decides first. The record with ok 2
  // shows that every ok value but 1 counts as a refusal, here with the text "odd".
  struct Case {
    const char* what;
    std::vector<BYTE> answer;
    bool drop;
    std::u16string text;
  } cases[] = {
      {"refusal", completeRecord(MSG_COMPLETE, 0, u"Session denied: too many sessions"), false,
       u"Session denied: too many sessions"},
      {"ok other than 1", completeRecord(MSG_COMPLETE, 2, u"odd"), false, u"odd"},
      {"wrong id", completeRecord(5, 1, u""), false,
       u"Internal error: Invalid Web Application Server response message hylsession:14"},
      {"closed", {}, true, u"Web Application Server connection was abruptly terminated."},
  };
  for (const Case& c : cases) {
    OneShotServer server(pipes, ENDPOINT_PIPE_NAME, c.answer, c.drop);
    ASSERT_TRUE(server.Listening());
    size_t before = OpenDescriptors();  // the listening end included
    EXPECT_EQ(connectionError([] { CHalyardServerEndPointSession s(u"app", u"ASP:4", u"h"); }), c.text) << c.what;
    server.Join();  // its end of the connection is closed too
    // Join() has closed the listening socket that was part of the first count, so exactly one
    // descriptor fewer means that the failed session left none open.
    EXPECT_EQ(OpenDescriptors(), before - 1) << c.what;
  }
}

TEST_F(EndPointSession, OutOfBandAnswerIsAnInternalError) {
  // The answer is two marker bytes and a NUL-ended text of single-byte characters, 27 bytes in
  // all. The server then keeps the connection open, so a client that waited for a full 624-byte
  // record would run into its time-out instead of reporting this text.
  std::vector<BYTE> oob = {0xAD, 0xBA};
  for (char ch : std::string("error 5 on line 7 : boom")) oob.push_back(BYTE(ch));
  oob.push_back(0);
  OneShotServer server(pipes, ENDPOINT_PIPE_NAME, oob);
  ASSERT_TRUE(server.Listening());
  EXPECT_EQ(connectionError([] { CHalyardServerEndPointSession s(u"app", u"ASP:5", u"h"); }),
            u"Internal error: error 5 on line 7 : boom");
}

TEST_F(EndPointSession, DestroyingAfterTheServerClosedRaisesNothing) {
  // The server answers and closes at once.
  int listen = platEndpointListen(ENDPOINT_PIPE_NAME, pipes.c_str());
  ASSERT_GE(listen, 0);
  std::thread t([listen] {
    int fd = platPipeAccept(listen);
    readBytes(fd, 1644);
    auto ok = completeRecord(MSG_COMPLETE, 1, u"");
    ::write(fd, ok.data(), ok.size());
    ::close(fd);
  });
  // Created with new so that the destructor runs exactly where the test wants it, inside the check
  // below.
  auto* s = new CHalyardServerEndPointSession(u"app", u"ASP:6", u"h");
  t.join();
  ::close(listen);
  // Let the close reach this end before the goodbye is written.
  pollfd p{s->PipeHandle(), POLLIN, 0};
  // The wait ends when the server's close is visible here; without it the goodbye might still be
  // written successfully and the failing path not be tested.
  ASSERT_EQ(::poll(&p, 1, 60000), 1);
  EXPECT_NO_THROW(delete s);
}

namespace {
// Fills the endpoint's queue with connections that the server has not
// accepted yet; the descriptors of the waiting connections.
std::vector<int> fillQueue(const std::string& pipes) {
  // The last part of the pipe's name is the socket's file name in the endpoint directory, so the
  // queue can be filled with plain sockets, without the waiting that the platform's open does.
  std::string path = pipes + "/HalyardServerEndPoint120";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  std::vector<int> waiting;
  for (int i = 0; i < 16; ++i) {
    // Non-blocking, so that connect fails at once when the queue is full instead of waiting for
    // room; that failure ends the loop.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      ::close(fd);
      break;
    }
    waiting.push_back(fd);
  }
  return waiting;
}
}  // namespace

TEST_F(EndPointSession, BusyPipeIsWaitedForUntilAnInstanceIsFree) {
  int listen = platEndpointListen(ENDPOINT_PIPE_NAME, pipes.c_str());
  ASSERT_GE(listen, 0);
  // Calling listen again on a listening socket changes the length of its queue.
  ASSERT_EQ(::listen(listen, 0), 0);  // room for one waiting connection
  std::vector<int> waiting = fillQueue(pipes);
  ASSERT_FALSE(waiting.empty());
  // 16 connections would mean that the loop ran to its limit without meeting a full queue, and the
  // test would prove nothing.
  ASSERT_LT(waiting.size(), 16u) << "the queue never filled";
  // The server frees the queue a little later and then serves the session.
  std::thread server([&] {
    // The delay gives the session below time to meet the full queue first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Connections are accepted in the order they arrived, so once the waiting ones are taken off,
    // the next accept gets the session's.
    for (size_t i = 0; i < waiting.size(); ++i) ::close(platPipeAccept(listen));
    int fd = platPipeAccept(listen);
    readBytes(fd, 1644);
    auto ok = completeRecord(MSG_COMPLETE, 1, u"");
    ::write(fd, ok.data(), ok.size());
    // Takes the 272-byte goodbye before closing, so that the client does not write to a closed
    // connection.
    readBytes(fd, 272);
    ::close(fd);
  });
  EXPECT_EQ(connectionError([] { CHalyardServerEndPointSession s(u"app", u"ASP:7", u"h"); }), u"(none)");
  server.join();
  for (int fd : waiting) ::close(fd);
  ::close(listen);
}

TEST_F(EndPointSession, BusyPipeThatStaysBusyIsTheSystemsText) {
  int listen = platEndpointListen(ENDPOINT_PIPE_NAME, pipes.c_str());
  ASSERT_GE(listen, 0);
  ASSERT_EQ(::listen(listen, 0), 0);
  std::vector<int> waiting = fillQueue(pipes);
  ASSERT_LT(waiting.size(), 16u) << "the queue never filled";
  size_t before = OpenDescriptors();
  // The clock starts at 1000, so after the full wait it must have reached at least 1000 plus the
  // default wait, which is checked below.
  platClockSetManual(true, 1000);  // the wait passes without real time
  EXPECT_EQ(connectionError([] { CHalyardServerEndPointSession s(u"app", u"ASP:8", u"h"); }),
            u"All pipe instances are busy.\r\n");
  EXPECT_GE(platClockNow(), 1000u + PLAT_PIPE_DEFAULT_WAIT);
  // The manual clock is shared by the whole process, so it is switched off again for the tests
  // that follow.
  platClockSetManual(false);
  EXPECT_EQ(OpenDescriptors(), before);
  for (int fd : waiting) ::close(fd);
  ::close(listen);
}

TEST_F(EndPointSession, MalformedAnswerIsACommunicationError) {
  // An answer whose blob is longer than any message may carry.
  std::vector<BYTE> answer = completeRecord(MSG_COMPLETE, 1, u"");
  // Offset 108 holds the length of the blob. Id and ok word are those of an acceptance, so the
  // length alone must make the client reject the answer.
  DWORD huge = 0xFFFFFFF0u;
  std::memcpy(&answer[108], &huge, 4);
  OneShotServer server(pipes, ENDPOINT_PIPE_NAME, answer);
  ASSERT_TRUE(server.Listening());
  std::u16string text = connectionError([] { CHalyardServerEndPointSession s(u"app", u"ASP:9", u"h"); });
  // rfind with position 0 tests for a prefix. The detail after it is not fixed here, just required
  // not to be empty.
  EXPECT_EQ(text.rfind(u"Communication error: ", 0), 0u) << std::string(text.begin(), text.end());
  EXPECT_GT(text.size(), std::u16string(u"Communication error: ").size());
}
