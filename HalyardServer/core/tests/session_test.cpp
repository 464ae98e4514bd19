// Server sessions end to end: an application's RunSession on one end of a
// socket pair, a real runtime process (sessionchild, or webchild with the
// client session) on the other side of the session pipe.
#include <algorithm>

#include "HalyardServer/eventlog/CHalyardEventLog.h"
#include "HalyardServer/eventlog/EventLogReader.h"
#include "coretest.h"
#include "platform/com/comclass.h"
#include "platform/module/module.h"

using namespace coretest;

namespace {

const char PROCESSING_ERROR[] = "An error occurred during processing.";

class Session : public ServerTest {
 protected:
  std::unique_ptr<CHalyardApplication> app;
  void Start(const std::string& program, const std::string& parameters = {}) {
    Configure(u"Shop", program, parameters);
    app = std::make_unique<CHalyardApplication>(u"Shop");
    app->SetStarted(true);
  }
  // A session opened and answered ok 1.
  std::unique_ptr<Endpoint> Open(const std::u16string& id = u"S1") {
    auto e = std::make_unique<Endpoint>(*app, id);
    Received opened = e->Read();
    EXPECT_EQ(opened.id(), DWORD(MSG_COMPLETE));
    EXPECT_TRUE(opened.ok()) << opened.text();
    return e;
  }
  void TearDown() override {
    app.reset();
    ServerTest::TearDown();
  }
};

TEST_F(Session, RelaysRequestsBlobsAndAnswersHelloItself) {
  Start(SessionChild());
  auto e = Open();
  EXPECT_EQ(e->Ask(MSG_HELLO).text(), "Hello");
  EXPECT_EQ(e->Ask(MSG_SET_FILE_FIELD_VALUE).text(), "12");   // the runtime never saw the endpoint's HELLO
  // The runtime's own MSG_HELLO is answered by the server and not passed on.
  std::vector<Received> got = e->Exchange(request(MSG_REQUEST_CLEAR));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text(), "server said Hello");
  // A blob goes on intact both ways.
  std::vector<BYTE> blob(70000);
  for (size_t i = 0; i < blob.size(); i++) blob[i] = BYTE(i * 7 + i / 251);
  got = e->Exchange(request(MSG_CALL), blob);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok());
  EXPECT_EQ(got[0].blob, blob);
  // Attach without a pool is answered at once; a second MSG_OPEN_SESSION is relayed.
  EXPECT_TRUE(e->Ask(MSG_ATTACH_SESSION).ok());
  EXPECT_EQ(e->Ask(MSG_OPEN_SESSION).text(), "12,19,20,3");
  auto counts = app->GetCounts();
  EXPECT_EQ(counts.currentProcesses, 1u);
  EXPECT_EQ(counts.endPointMessages, 6u);
  CHalyardApplication::SessionInfo info;
  ASSERT_TRUE(app->GetNextSessionInfo(info));
  EXPECT_EQ(info.sessionId, u"S1");
  EXPECT_EQ(info.clientAddress, u"10.0.0.7");
  EXPECT_EQ(info.endPointMessages, 6u);
  EXPECT_FALSE(app->GetNextSessionInfo(info));
  uintptr_t cursor = 0;
  CHalyardApplication::ProcessInfo process;
  ASSERT_TRUE(app->GetNextProcessInfo(cursor, process));
  EXPECT_EQ(process.node, u"N/A");
  EXPECT_EQ(process.serverMessages, 6u);
  EXPECT_FALSE(app->GetNextProcessInfo(cursor, process));
  e->End();
  e->WaitEnd();
  counts = app->GetCounts();
  EXPECT_EQ(counts.currentSessions, 0u);
  EXPECT_EQ(counts.currentProcesses, 0u);
  EXPECT_EQ(counts.totalProcesses, 1u);
  EXPECT_TRUE(Events(EVT_CHILD_NOT_RESPONDING).empty());   // it ended on MSG_END_SESSION
}

TEST_F(Session, LogEventGoesToTheApplicationLogOnly) {
  setValue(appKey(u"Shop"), u"LogFile", w((dir / "shop.log").string()));
  setValue(appKey(u"Shop"), u"LogAccess", DWORD(0));
  Start(SessionChild());
  auto e = Open(u"S9");
  std::vector<Received> got = e->Exchange(request(MSG_REQUEST_FIND));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text(), "after log");
  EXPECT_EQ(e->Ask(MSG_SET_FILE_FIELD_VALUE).text(), "16,12");   // nothing was answered to the runtime
  e->End();
  e->WaitEnd();
  EventLogReader r(app->GetEventLog());
  ASSERT_FALSE(r.AtEnd());
  EXPECT_EQ(r.GetEventId(), 3u);
  EXPECT_EQ(r.GetSessionId(), u"S9");
  EXPECT_EQ(r.GetClientAddress(), u"10.0.0.7");
  EXPECT_EQ(r.GetMessage(), u"logged text");
  EXPECT_FALSE(r.Next());
}

TEST_F(Session, FailuresAnswerTheEndpointAndDiscardTheProcess) {
  struct Case {
    DWORD request;
    const char* answer;
  } cases[] = {
      {MSG_REQUEST_SAVE, PROCESSING_ERROR},             // killed mid-request
      {MSG_REQUEST_DELETE, "runtime says no"},          // a fatal error mid-request
      {MSG_REQUEST_FIND_BY_REC_ID, PROCESSING_ERROR},   // MSG_END_SESSION in place of an answer
      {MSG_SET_FILE_RECORD_ID, PROCESSING_ERROR},       // a record of an unknown id
      {MSG_DD_VALUE, PROCESSING_ERROR},                 // killed while it sends a blob
  };
  Start(SessionChild());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto e = Open();
    Received r = e->Ask(c.request);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text(), c.answer);
    e->WaitEnd();
    EXPECT_EQ(app->GetCounts().currentProcesses, 0u);
  }
  // The next session of the application is served.
  auto e = Open();
  EXPECT_EQ(e->Ask(MSG_REQUEST_FIND_BY_ROW_ID + 0).ok(), true);
  e->End();
  e->WaitEnd();
  EXPECT_EQ(app->GetCounts().totalSessions, 6u);
}

TEST_F(Session, AnEndpointThatClosesInsideItsBlobIsTheSideThatEnded) {
  Start(SessionChild());
  auto e = Open();
  std::vector<BYTE> call = request(MSG_CALL);
  recordSetBlobLength(call.data(), 1000);
  e->transporter().SendMessage(call.data());
  const BYTE part[10] = {};
  e->transporter().WriteBytes(e->transporter().GetMessageHandle(), part, sizeof part, WAIT_MS, true);
  e->Join();
  std::vector<std::string> texts;
  for (const auto& event : Events(EVT_CHILD_SESSION_ERROR))
    for (const std::string& t : event) texts.push_back(t);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Endpoint connection terminated unexpectedly."), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "Child process connection terminated unexpectedly."), texts.end());
  EXPECT_EQ(app->GetCounts().currentProcesses, 0u);
}

TEST_F(Session, StoppingTheApplicationEndsALongRequest) {
  Start(SessionChild());
  auto e = Open();
  std::jthread stop([&] {
    usleep(200000);
    app->SetStarted(false);
  });
  Received r = e->Ask(MSG_REQUEST_DD_UPDATE);
  stop.join();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.text(), "The service is currently shutting down.");
  e->WaitEnd();
  EXPECT_EQ(app->GetCounts().currentProcesses, 0u);
}

TEST_F(Session, StoppingTheApplicationWhileTheProcessStartsEndsIt) {
  Start(SessionChild(), "late");   // connects 500 ms after it runs
  Endpoint e(*app, u"S1");
  CHalyardApplication::SessionInfo info;
  for (int i = 0; i < 1500 && !app->GetNextSessionInfo(info); i++) usleep(10000);
  ASSERT_EQ(info.sessionId, u"S1");
  app->SetStarted(false);
  Received r = e.Read();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.text(), "The service is currently shutting down.");
  e.WaitEnd();
  EXPECT_EQ(Events(EVT_CHILD_NOT_RESPONDING), (std::vector<std::vector<std::string>>{{SessionChild()}}));
  EXPECT_EQ(app->GetCounts().currentProcesses, 0u);
  EXPECT_EQ(app->GetCounts().totalProcesses, 0u);
}

TEST_F(Session, OpenFailuresAreAnsweredAtOnce) {
  struct Case {
    std::string program, parameters, answer;
  } cases[] = {
      {SessionChild(), "nope", "nope"},
      {(dir / "missing.exe").string(), "",
       "An error occurred during child process initialization. " + (dir / "missing.exe").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Start(c.program, c.parameters);
    Endpoint e(*app, u"S1");
    Received r = e.Read();
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text(), c.answer);
    e.WaitEnd();
    app.reset();
  }
}

TEST_F(Session, PooledSessionNeedsAnAttachAndFallsBackToItsOwnProcess) {
  setValue(appKey(u"Shop"), u"UseConnectorPool", 1);
  Start(SessionChild());
  {
    auto e = Open();
    EXPECT_EQ(app->GetCounts().currentProcesses, 0u);
    Received r = e->Ask(MSG_SET_FILE_FIELD_VALUE);   // detached
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.text(), PROCESSING_ERROR);
    e->WaitEnd();
  }
  auto e = Open();
  // Attach borrows a process of the pool, which sees the attach and the detach.
  EXPECT_EQ(e->Ask(MSG_ATTACH_SESSION).text(), "23");
  EXPECT_EQ(e->Ask(MSG_DETACH_SESSION).text(), "23,24");
  // The session gives the process back once the detach's answer is on its way.
  for (int i = 0; i < int(WAIT_MS / 5) && app->GetPool().GetState().idle == 0; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(app->GetPool().GetState().idle, 1u);
  // The pool refuses once it is off: the session starts its own process and
  // the attach reaches it.
  setValue(appKey(u"Shop"), u"UseConnectorPool", 0);
  app->RefreshConfig();
  EXPECT_EQ(e->Ask(MSG_ATTACH_SESSION).text(), "23");
  EXPECT_EQ(app->GetCounts().currentProcesses, 2u);   // its own and the pool's idle one
  EXPECT_EQ(e->Ask(MSG_DETACH_SESSION).text(), "");   // no longer pooled: answered ok 1 by the server
  EXPECT_EQ(e->Ask(MSG_SET_FILE_FIELD_VALUE).text(), "23,12");
  e->End();
  e->WaitEnd();
}

// webchild with the client session class registered in the test's registry.
class WebSession : public Session {
 protected:
  void* library = nullptr;
  void SetUp() override {
    Session::SetUp();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    library = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(library, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(library, "DllRegisterServer"));
    ASSERT_TRUE(reg && reg() == S_OK);
  }
  void TearDown() override {
    Session::TearDown();
    if (library) platFreeModule(library);
    CoUninitialize();
  }
  void StartScript(const std::string& script) {
    std::ofstream(dir / "script.txt") << script;
    Start(buildDir() + "/bin/webchild", (dir / "script.txt").string() + " " + (dir / "events.log").string());
  }
  static std::vector<BYTE> doProcess() {
    std::vector<BYTE> r = request(MSG_DO_PROCESS);
    WORD asp = SENDER_ASP_ENDPOINT;
    std::memcpy(r.data() + 2, &asp, 2);
    int32_t v = 5;
    std::memcpy(r.data() + 112, &v, 4);
    std::memcpy(r.data() + 116, u"go", 4);
    return r;
  }
};

TEST_F(WebSession, DoProcessGetsTwoFormValuesThroughNestedTransactions) {
  StartScript("DoProcess form city\nDoProcess form zip\nDoProcess number 9\n");
  auto e = Open();
  e->answer = [](const Received& r, CMessageTransporter& t) {
    std::u16string name = recordTextField(r.record.data(), 112, 255);
    t.SendComplete(true, name == u"city" ? u"Paris" : u"75001");
  };
  std::vector<Received> got = e->Exchange(doProcess());
  ASSERT_EQ(got.size(), 4u) << got.back().text() << " " << std::ifstream(dir / "events.log").rdbuf();
  EXPECT_EQ(got[0].id(), DWORD(MSG_HTML_FORM_VALUE));
  EXPECT_EQ(got[1].id(), DWORD(MSG_HTML_FORM_VALUE));
  EXPECT_EQ(got[2].id(), DWORD(MSG_OUTPUT));
  EXPECT_EQ(n(recordTextField(got[2].record.data(), 116, 256)), "Paris75001");
  EXPECT_TRUE(got[3].ok());
  EXPECT_EQ(got[3].text(), "9");
  e->End();
  e->WaitEnd();
  EXPECT_TRUE(Events(EVT_CHILD_NOT_RESPONDING).empty());
}

TEST_F(WebSession, AFaultInTheProgramReachesTheEndpointAsItsText) {
  StartScript("DoProcess fault\n");
  auto e = Open();
  Received r = e->Exchange(doProcess()).back();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.text(), "Unhandled exception occurred while processing DoProcess.");
  e->WaitEnd();
  EXPECT_EQ(app->GetCounts().currentProcesses, 0u);
}

}  // namespace
