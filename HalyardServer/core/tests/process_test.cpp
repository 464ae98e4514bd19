// Child runtime processes: the command line and pipe name, the start-up
// directory, the handshake's outcomes with real programs (vexrun programs,
// sessionchild) and the end of a process that ignores MSG_END_SESSION.
#include <poll.h>
#include <sys/un.h>

#include "HalyardServer/core/CLocalProcess.h"
#include "coretest.h"
#include "platform/pipe/vxpipe.h"

using namespace coretest;

namespace {

// Starts real child processes through CLocalProcess and checks the text, directory or event that
// results. StartError turns an exception from the constructor into a string, so that failed starts
// can be compared in tables, while Ask sends one request to a started child and returns the text
// of its answer. The children are small programs written by the tests, or sessionchild, whose
// argument chooses how it behaves. Inner blocks limit a process's life where a test needs its
// destructor to have run before the next check.
class LocalProcess : public ServerTest {
 protected:
  // The connection error the constructor throws, or "<started>".
  std::string StartError(const std::string& path, const std::string& parameters = {},
                         DWORD transactionTimeOut = 3000) {
    // A process that does start is destroyed on leaving the try block, so its child has been ended
    // before "<started>" is returned.
    try {
      CLocalProcess p(w(path), w(parameters), 5000, transactionTimeOut, nullptr);
    } catch (const CHalyardServerConnectionError& e) {
      return n(e.GetText());
    } catch (const CMessageTransporter::CPipeClosedException&) {
      return "<pipe closed>";
    } catch (const CHalyardServerException& e) {
      return "<exception " + std::to_string(e.GetEventId()) + ">";
    }
    return "<started>";
  }
  // Asks a started process one request; the answer's text.
  static std::string Ask(CLocalProcess& p, DWORD id) {
    // Declared before t, so the handler outlives the transporter that was given its address.
    struct Last final : CMessageTransporter::CMessageHandler {
      bool HandleMessage(const BYTE*, CMessageTransporter&) override { return false; }
    } last;
    auto t = p.Connect(&last, WAIT_MS, WAIT_MS, nullptr);
    alignas(4) BYTE r[MESSAGE_BUFFER_SIZE], answer[MESSAGE_BUFFER_SIZE];
    CMessageTransporter::InitMessage(r, id, true);
    t->Transact(true, answer, r);
    return n(recordCompleteText(answer));
  }
};

TEST_F(LocalProcess, CommandLineAndPipeName) {
  struct Case {
    std::u16string path, parameters, line;
  } cases[] = {
      {u"C:\\Apps\\shop app.exe", u"", u"\"C:\\Apps\\shop app.exe\""},
      {u"/opt/shop", u"-x 1", u"\"/opt/shop\" -x 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(CLocalProcess::CommandLine(c.path, c.parameters), c.line);
  // The process id follows the fixed part in upper-case hex without padding: 0x10 gives 12010.
  // sessionchild builds the same name from its own pid, so the two must change together.
  EXPECT_EQ(CLocalProcess::SessionPipeName(0x1A2B), "\\\\.\\pipe\\HalyardServerSession1201A2B");
  EXPECT_EQ(CLocalProcess::SessionPipeName(0x10), "\\\\.\\pipe\\HalyardServerSession12010");
}

// Asks the child for its current directory twice: before the registry value is set it must be the
// test's own, afterwards the Bin directory under the configured root.
TEST_F(LocalProcess, StartsInTheProductBinDirectoryOrTheCurrentOne) {
  char here[4096];
  ASSERT_TRUE(getcwd(here, sizeof here));
  {
    CLocalProcess p(w(SessionChild()), u"", 5000, 5000, nullptr);
    EXPECT_EQ(Ask(p, MSG_REQUEST_FIND_BY_ROW_ID), here);
  }
  std::filesystem::create_directories(dir / "product" / "Bin");
  setValue(u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Defaults", u"VMXRootDir",
           w((dir / "product").string() + "/"));
  EXPECT_EQ(GetProductBinDirectory(), w((dir / "product").string() + "/Bin"));
  CLocalProcess p(w(SessionChild()), u"", 5000, 5000, nullptr);
  EXPECT_EQ(Ask(p, MSG_REQUEST_FIND_BY_ROW_ID), (dir / "product" / "Bin").string());
}

TEST_F(LocalProcess, ProgramsThatNeverGreetTheServer) {
  std::string failing = Program("failing", "        192 field:6.1 const:2\n        END\n");
  std::string quick = Program("quick", "        END\n");
  std::string counting = Program("counting", "loop:   INC sysint:200 const:0\n        JUMP const:loop none\n");
  const std::string fatal = "Fatal error occurred during child process initialization: error ";
  std::string got = StartError(failing);
  // The error number is left open; the line reference is checked separately.
  EXPECT_EQ(got.substr(0, fatal.size()), fatal) << got;
  EXPECT_NE(got.find(" on line "), std::string::npos) << got;
  // The child's end ends the wait for its connection: the time-out lies far
  // beyond any test's run.
  EXPECT_EQ(StartError(quick, "", 600000), "Connection time out occurred during handshake");
  // This program loops forever, so nothing but a time-out can end the wait, whereas the exit of
  // quick ends it early.
  EXPECT_EQ(StartError(counting), "Connection time out occurred during handshake");
  // Only the program that still ran was killed.
  std::vector<std::vector<std::string>> killed;
  // An event for failing is ignored, so the test holds whether or not that program was still alive
  // when the start was given up. One for quick would fail the test.
  for (const auto& e : Events(EVT_CHILD_NOT_RESPONDING))
    if (e != std::vector<std::string>{failing}) killed.push_back(e);
  EXPECT_EQ(killed, (std::vector<std::vector<std::string>>{{counting}}));
}

TEST_F(LocalProcess, HandshakeRefusedAndMissingProgram) {
  EXPECT_EQ(StartError(SessionChild(), "nope"), "nope");
  struct Case {
    const char* mode;
    std::string error;
  } cases[] = {
      {"mute", "Message time out occurred during handshake"},
      {"output", "Internal error occurred during handshake: Invalid Web Application Server response message"},
      {"hugeblob", "Communication error occurred during handshake: malformed message: blob of 67108864 bytes for "
                   "message 2, at most 16777216 allowed"},
  };
  // The announced blob is 64u << 20 = 67108864 bytes and the child sends none of it, so the
  // refusal must come from the length alone.
  for (const Case& c : cases) EXPECT_EQ(StartError(SessionChild(), c.mode), c.error) << c.mode;
  EXPECT_EQ(StartError((dir / "missing.exe").string()), "<exception " + std::to_string(EVT_CREATE_CHILD_FAILED) + ">");
}

TEST_F(LocalProcess, AnotherPeerOnTheSessionPipeIsClosedUnread) {
  // The child waits before it connects; meanwhile an intruder connects first.
  int closedUnread = -1;
  // Looks for the socket up to 400 times, 5 ms apart: about two seconds, against the child's delay
  // of 500 ms.
  std::thread intruder([&] {
    for (int i = 0; i < 400; i++) {
      for (auto& e : std::filesystem::directory_iterator(dir / "pipes")) {
        std::string name = e.path().filename().string();
        int fd = platPipeOpen(("\\\\.\\pipe\\" + name).c_str(), (dir / "pipes").c_str());
        if (fd < 0) continue;
        char b;
        pollfd p{fd, POLLIN, 0};
        // Readable with recv returning 0 means the connection was closed without a byte sent. The
        // result stays -1 if the intruder never got in, which fails the test too.
        closedUnread = ::poll(&p, 1, int(WAIT_MS)) == 1 && ::recv(fd, &b, 1, 0) == 0 ? 1 : 0;
        ::close(fd);
        return;
      }
      usleep(5000);
    }
  });
  // No exception may leave the test before the join: destroying a thread that is still joinable
  // terminates the program.
  try {
    CLocalProcess p(w(SessionChild()), u"late", 5000, 5000, nullptr);
    // sessionchild lists the ids received after the greeting, so a bare "12" shows that this
    // request was the first to reach it.
    EXPECT_EQ(Ask(p, MSG_SET_FILE_FIELD_VALUE), "12");
    // Once connected the socket's name is gone.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "pipes"));
  } catch (...) {
    ADD_FAILURE() << "the child was not started";
  }
  intruder.join();
  EXPECT_EQ(closedUnread, 1);
}

TEST_F(LocalProcess, EndsGracefullyOrIsKilledAfterGracefulTerminate) {
  setValue(HALYARD_SERVER_KEY, u"GracefulTerminate", 300);
  EXPECT_EQ(GetGracefulTerminateTimeout(), 300u);
  {
    CLocalProcess p(w(SessionChild()), u"", 5000, 5000, nullptr);
  }
  EXPECT_TRUE(Events(EVT_CHILD_NOT_RESPONDING).empty());
  DWORD pid = 0;
  {
    // This child goes on waiting after MSG_END_SESSION, so the destructor has to kill it once the
    // 300 ms are over.
    CLocalProcess p(w(SessionChild()), u"ignore-end", 5000, 5000, nullptr);
    pid = p.GetProcessId();
  }
  auto killed = Events(EVT_CHILD_NOT_RESPONDING);
  ASSERT_EQ(killed.size(), 1u);
  EXPECT_EQ(killed[0], std::vector<std::string>{SessionChild()});
  // Signal 0 still succeeds for a dead child that nobody has waited for, so its failure shows the
  // child was reaped.
  EXPECT_NE(::kill(pid_t(pid), 0), 0);   // killed and collected
  // Zero and a value of string type both fall back to 5000 ms.
  setValue(HALYARD_SERVER_KEY, u"GracefulTerminate", 0);
  EXPECT_EQ(GetGracefulTerminateTimeout(), 5000u);
  setValue(HALYARD_SERVER_KEY, u"GracefulTerminate", u"300");
  EXPECT_EQ(GetGracefulTerminateTimeout(), 5000u);
}

}  // namespace
