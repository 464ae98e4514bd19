// The client session in a program process of its own (webchild), as the
// server meets it: the process started suspended, its session pipe made
// under its process id, then resumed; the fatal path ends the process.
#include <fstream>
#include <sstream>

#include "HalyardServer/wire/CallTree.h"
#include "hookwelltest.h"
#include "platform/handles/handles.h"

using namespace hwtest;

namespace {

// Runs one webchild process at a time. Start fills the child's handles, the log path and, when
// listening, the connected peer; the tests then talk through the peer and check the exit code and
// the event log.
class WebChild : public Registered {
 protected:
  Peer peer;
  PROCESS_INFORMATION child{};
  std::filesystem::path log;

  // Gives the child WAIT_MS to end by itself and then kills it, so that a failed test leaves no
  // process behind. The handle is null when nothing was started or a test has already closed it.
  void TearDown() override {
    if (child.hProcess) {
      if (WaitForSingleObject(child.hProcess, WAIT_MS) != WAIT_OBJECT_0) TerminateProcess(child.hProcess, 9);
      CloseHandle(child.hProcess);
      CloseHandle(child.hThread);
    }
    Registered::TearDown();
  }
  // Starts webchild with `script`, listening on its session pipe when asked.
  void Start(const std::string& script, bool listen = true) {
    std::filesystem::path file = dir / "script.txt";
    std::ofstream(file) << script;
    log = dir / "events.log";
    std::string command = std::string(std::getenv("VX_BUILD_DIR")) + "/bin/webchild " + file.string() + " " +
                          log.string();
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // The pipe's name contains the process id, which is known only after creation. Suspending the
    // child keeps it from looking for the pipe before the peer has made it.
    ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                               &si, &child));
    if (listen) {
      // A fatal assertion in a helper leaves only the helper; the test that called Start goes on.
      ASSERT_TRUE(peer.Listen(child.dwProcessId, pipeDir));
    }
    ResumeThread(child.hThread);
    if (!listen) return;
    ASSERT_TRUE(peer.Accept());
    // The hello must be answered well before a test sends its own requests.
    std::vector<Received> hello = peer.Exchange(request(MSG_HELLO, SENDER_SERVER, u""));
    ASSERT_TRUE(recordCompleteOk(hello.back().record.data()));
  }
  // If the wait times out, the code read is STILL_ACTIVE (259), so the caller's comparison fails
  // as well.
  DWORD ExitCode() {
    EXPECT_EQ(WaitForSingleObject(child.hProcess, WAIT_MS), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    return code;
  }
  // Call this after ExitCode, as the tests do, so that the child has finished writing the log.
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Sends a request and expects the out-of-band text in its place.
  std::string FatalText(const std::vector<BYTE>& record, const std::vector<BYTE>& blob = {}) {
    // The other outcomes give marker texts in angle brackets, so a failed comparison shows whether
    // the request was answered or failed in another way.
    try {
      peer.Exchange(record, blob);
    } catch (const CMessageTransporter::COutOfBandMessageException& e) {
      return n(e.GetText());
    } catch (...) {
      return "<other failure>";
    }
    return "<answered>";
  }
};

}  // namespace

TEST_F(WebChild, AnswersRequestsAndEndsOnKillSession) {
  Start("DoProcess number -7\nDoProcess output <p>hi</p>\nDoProcess form city\n");
  // Serves the requests the child makes while its event is running: the form value gets "Paris",
  // anything else an empty success.
  peer.answer = [](const Received& r, CMessageTransporter& t) {
    t.SendComplete(true, r.id() == MSG_HTML_FORM_VALUE ? u"Paris" : u"");
  };
  std::vector<BYTE> r = request(MSG_DO_PROCESS, SENDER_ASP_ENDPOINT);
  putI32(r, 112, 5);
  putText(r, 116, u"go");
  std::vector<Received> got = peer.Exchange(r);
  // The script writes output before it asks for the form value, yet the form request arrives
  // first: output is held back and sent as one record, "<p>hi</p>Paris", ahead of the completion
  // that carries -7.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id(), DWORD(MSG_HTML_FORM_VALUE));
  EXPECT_EQ(got[0].text(112, 255), u"city");
  EXPECT_EQ(got[1].id(), DWORD(MSG_OUTPUT));
  EXPECT_EQ(got[1].text(116, 256), u"<p>hi</p>Paris");
  EXPECT_EQ(recordCompleteText(got[2].record.data()), u"-7");
  // Sent without waiting for an answer, because the child reacts by closing the pipe.
  peer.transporter().SendMessage(request(MSG_END_SESSION, SENDER_SERVER, u"").data());
  EXPECT_TRUE(peer.ClosedQuietly());
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"DoProcess|wbpo|5|go|#", "KillSession"}));
}

// With no pipe to connect to, the child still raises KillSession and exits with 0.
TEST_F(WebChild, StandaloneEndsAfterKillSession) {
  Start("", false);
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"KillSession"});
}

TEST_F(WebChild, AnUnhandledFaultEndsTheProcessWithItsName) {
  // For MXFunc the fatal text names the called method, here get_Orders. The bytes 1, 2, 3 yield no
  // method name, so that case expects "unknown message".
  std::vector<BYTE> getOrders = EncodeCallTree(u"get_Orders", {CallTreeNode{u"7", {}}});
  struct Case {
    const char* script;
    DWORD id;
    std::vector<BYTE> blob;
    const char* text;
  };
  const Case cases[] = {
      {"RequestSave fault", MSG_REQUEST_SAVE, {}, "Unhandled exception occurred while processing RequestSave."},
      {"MXFunc fault", MSG_CALL, getOrders, "Unhandled exception occurred while processing get_Orders."},
      {"MXFunc fault", MSG_CALL, {1, 2, 3}, "Unhandled exception occurred while processing unknown message."},
      {"DoProcess serverfault", MSG_DO_PROCESS, {}, "Unhandled exception occurred while processing DoProcess."},
      {"AttachSession fault", MSG_ATTACH_SESSION, {}, "Unhandled exception occurred while processing AttachSession."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Start(c.script);
    EXPECT_EQ(FatalText(request(c.id, SENDER_WEB_SERVICE_ENDPOINT), c.blob), c.text);
    EXPECT_EQ(ExitCode(), 1u);
    // Clears the handles and the peer by hand, because Start runs again in the next round and
    // TearDown would otherwise close these handles a second time.
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    child = PROCESS_INFORMATION{};
    peer = Peer();
  }
}

TEST_F(WebChild, MXFuncAnswersTheProgramsReplyTree) {
  Start("MXFunc reply 42\n");
  // The tree calls Add with 40 and 2, logged as "Add,40,2". The 42 is not computed; it is the
  // reply text given in the script.
  std::vector<Received> got =
      peer.Exchange(request(MSG_CALL, SENDER_WEB_SERVICE_ENDPOINT, u"svc"), EncodeCallTree(u"Add", {{u"40", {}}, {u"2", {}}}));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(recordCompleteOk(got[0].record.data()));
  CallTreeNode result;
  ASSERT_TRUE(DecodeCallTree(got[0].blob.data(), got[0].blob.size(), result));
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(result.items[0].text, u"42");
  // Closing the pipe without an end-of-session message must also lead to KillSession and exit code
  // 0.
  peer.Close();
  EXPECT_EQ(ExitCode(), 0u);
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"MXFunc|svc|Add,40,2", "KillSession"}));
}

TEST_F(WebChild, AFaultInAnEventOnTheProgramsThreadEndsTheProcess) {
  // The field value arrives inside the program's RequestFileFieldValues, so
  // its event is raised on the program's thread, not through the session thread.
  Start("DoProcess fields 9\nSetFileFieldValue fault\n");
  // Answers the field request with a field value record instead of a completion, so the program's
  // call is still waiting when the event is raised. The 9 matches the number in the script.
  peer.answer = [](const Received&, CMessageTransporter& t) {
    std::vector<BYTE> v = request(MSG_SET_FILE_FIELD_VALUE, SENDER_ASP_ENDPOINT);
    putI32(v, 112, 9);
    putText(v, 116, u"CUST");
    putText(v, 276, u"NAME");
    putText(v, 436, u"value");
    t.SendMessage(v.data());
  };
  EXPECT_EQ(FatalText(request(MSG_DO_PROCESS, SENDER_ASP_ENDPOINT)),
            "Unhandled exception occurred while processing SetFileFieldValue.");
  EXPECT_EQ(ExitCode(), 1u);
  // The event is logged before its fault, and no KillSession follows on the fatal path.
  EXPECT_EQ(LogLines(), (std::vector<std::string>{"DoProcess|wbpo|0||#", "SetFileFieldValue|9|CUST|NAME|value"}));
}
