// Pages against the real server: halyardserver started as a process, its
// web application's program webchild answering the page's requests while it
// asks the page for form values and cookies and writes output; pooled and
// unpooled applications.
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "endpoints/pagewell/comtests/comfixture.h"
#include "platform/eventlog/eventlog.h"

using namespace comtest;

namespace {
// Runs each test twice, with and without a connector pool, as the test parameter decides.
// Application writes the program's script and the registry settings and comes before StartServer,
// so the server finds both when it starts. The test then drives pages through an asphost::Host
// while the program follows its script and logs to shop.log. Results are checked on both sides:
// what the page received, and how often a line appears in that log.
const std::u16string APP_ERROR =
    u"Application error occurred during processing.Technical details for the site administrator: ";
// Follows the detail text directly, hence the leading space.
const std::u16string HINT = u" Please check the Windows event log for further information about the problem.";

class RealServerPages : public PagewellTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The server's process id; -1 means that none is running, which StopServer relies on.
  pid_t pid = -1;
  void* hookwell = nullptr;

  void SetUp() override {
    PagewellTest::SetUp();
    hookwell = platLoadModule("HOOKWELL.DLL");
    ASSERT_NE(hookwell, nullptr);
    auto reg = reinterpret_cast<HRESULT (*)()>(platModuleSymbol(hookwell, "DllRegisterServer"));
    // The null check comes first, so a library without the export fails the test instead of
    // crashing it.
    ASSERT_TRUE(reg && reg() == S_OK);
  }
  // The server is stopped first, because it works inside the sandbox that the base class removes.
  void TearDown() override {
    StopServer();
    if (hookwell) platFreeModule(hookwell);
    PagewellTest::TearDown();
  }
  // Each script line names a function, an action and its argument: "DoProcess number 7" makes
  // DoProcess answer 7. Must run before StartServer.
  void Application(const std::string& script) {
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before anything reads it.
    std::ofstream(dir / "shop.script") << script;
    std::u16string key = SERVER_KEY + u"\\Web Applications\\shop";
    setText(key, u"ProgramPath", buildDir() + "/bin/webchild");
    // Two parameters separated by a space: the script to follow and the log that ProgramLog reads
    // back.
    setText(key, u"ProgramParameters", (dir / "shop.script").string() + " " + (dir / "shop.log").string());
    setNumber(key, u"UseConnectorPool", GetParam() ? 1 : 0);
    if (GetParam()) {
      setNumber(key, u"MinPool", 1);
      setNumber(key, u"MaxPool", 2);
    }
  }
  void StartServer() {
    // FAIL leaves only this helper; the calling test continues.
    if (!serversandbox::startServer(buildDir() + "/bin", dir, 60, &pid)) FAIL() << "no endpoint socket";
  }
  // The server's child processes now.
  std::vector<pid_t> Children() {
    std::vector<pid_t> out;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::string name = entry.path().filename();
      // Only entries of /proc whose names are all digits are processes.
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // The command name stands in parentheses and may itself contain spaces or a ')', so the last
      // one is searched: in "42 (a) b) S 7" the fields resume at S.
      size_t close = line.rfind(')');
      // A process that ended after the directory was listed yields an empty line and is skipped
      // here.
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t parent = 0;
      rest >> state >> parent;
      // A zombie has already died and only waits to be reaped, so it does not count as running.
      if (parent == pid && state != 'Z') out.push_back(pid_t(std::stoi(name)));
    }
    return out;
  }
  // Returns only after the server has exited and been reaped. Resetting pid makes a further call
  // do nothing, so a test may stop the server itself before TearDown.
  void StopServer() {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // A log that does not exist yet reads as empty text.
  std::string ProgramLog() {
    std::ifstream log(dir / "shop.log");
    return std::string((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  }
  size_t LogCount(const std::string& line) {
    std::string log = ProgramLog();
    size_t n = 0;
    // Counts occurrences anywhere in the log, not whole lines, so the text searched for must be
    // distinctive, as "DoProcess|" with its bar is.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
  }
  // Called when a test has failed, to print the server's events and the program's log beside the
  // failed checks.
  void ShowEvents() {
    std::vector<PLAT_EVENT_RECORD_T> events;
    platEventLogRead("Visual Morvex 12.0 Web Application Server", &events);
    for (const auto& e : events) std::cerr << std::hex << e.eventId << std::dec << " " << e.text << "\n";
    std::cerr << ProgramLog();
  }
};
}  // namespace

TEST_P(RealServerPages, APagesProcessReadsTheFormAndCookiesAndWritesItsHtmlOnce) {
  // The loop fills up to 296 characters from the 3 of "<p>", and the closing tag adds 4, which
  // makes 300.
  std::string html = "<p>";
  while (html.size() < 296) html += char('a' + html.size() % 26);
  html += "</p>";
  ASSERT_EQ(html.size(), 300u);
  Application("DoProcess form first\nDoProcess form last\nDoProcess getcookie prefs\nDoProcess output " + html +
              "\nDoProcess number 7\n");
  StartServer();
  asphost::Host host(u"1001");
  ASSERT_EQ(host.StartSession(u"shop"), S_OK);
  auto page = host.NewPage();
  // Form and cookie are filled before the page runs, because the program asks for them while its
  // request is pending.
  page->request->form->Add(u"first", u"Ann");
  page->request->form->Add(u"last", u"Lee");
  page->request->AddCookie(u"prefs", u"de");
  Outcome o;
  Page(host, page.get(), [&](IDispatch* bp) { o = Invoke(bp, u"DoProcess", {Arg(3), Arg(u"Checkout")}); });
  EXPECT_EQ(o.hr, S_OK) << narrow(o.description);
  EXPECT_EQ(o.Text(), u"7");
  // The form and cookie steps write out the values they read, so "Ann", "Lee" and "de" run
  // together in script order ahead of the HTML.
  EXPECT_EQ(page->response->Output(), u"AnnLeede" + widen(html));
  host.EndSession();
  // The server passes attach and detach on to a pooled program only.
  size_t attaches = GetParam() ? 1 : 0;
  EXPECT_EQ(LogCount("AttachSession"), attaches) << ProgramLog();
  EXPECT_EQ(LogCount("DetachSession"), attaches) << ProgramLog();
  // Asking the page for values must not repeat the request: the program sees it once.
  EXPECT_EQ(LogCount("DoProcess|"), 1u) << ProgramLog();
  if (HasFailure()) ShowEvents();
}

TEST_P(RealServerPages, ACallReachesTheProgramAndAnswersItsValue) {
  Application("MXFunc reply 42\n");
  StartServer();
  asphost::Host host(u"1002");
  ASSERT_EQ(host.StartSession(u"shop"), S_OK);
  auto page = host.NewPage();
  Outcome call;
  Page(host, page.get(), [&](IDispatch* bp) { call = Invoke(bp, u"Call", {Arg(u"Add"), Arg(u"a"), Arg(), Arg(5)}); });
  EXPECT_EQ(call.hr, S_OK) << narrow(call.description);
  EXPECT_EQ(call.Text(), u"42");
  host.EndSession();
  // The omitted argument leaves no gap in the list, and the number 5 arrives as text.
  EXPECT_EQ(LogCount("MXFunc||Add,a,5\n"), 1u) << ProgramLog();
  if (HasFailure()) ShowEvents();
}

TEST_P(RealServerPages, TheProgramsErrorReachesThePageAndTheSessionStays) {
  // For MXFunc the number 1 with a text reaches the page as an error, while DoProcess's number 3
  // is an ordinary result.
  Application("MXFunc number 1\nMXFunc text Customer not found\nDoProcess number 3\n");
  StartServer();
  asphost::Host host(u"1006");
  ASSERT_EQ(host.StartSession(u"shop"), S_OK);
  auto page = host.NewPage();
  Outcome error, after;
  Page(host, page.get(), [&](IDispatch* bp) {
    error = Invoke(bp, u"MXFunc", {Arg(u"Save")});
    // Made in the same page right after the error, to show that the connection still serves.
    after = Invoke(bp, u"DoProcess");
  });
  EXPECT_EQ(error.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(error.description, APP_ERROR + u"Customer not found" + HINT);
  EXPECT_EQ(after.Text(), u"3");
  EXPECT_EQ(host.session->abandoned, 0);
  host.EndSession();
  if (HasFailure()) ShowEvents();
}

TEST_P(RealServerPages, AProgramThatDiesFailsThePageAbandonsTheSessionAndTheNextSessionIsServed) {
  Application("DoProcess number 5\n");
  StartServer();
  {
    asphost::Host host(u"1003");
    ASSERT_EQ(host.StartSession(u"shop"), S_OK);
    auto page = host.NewPage();
    Outcome o, then;
    Page(host, page.get(), [&](IDispatch* bp) {
      // The program dies while the page runs.
      std::vector<pid_t> children = Children();
      ASSERT_FALSE(children.empty());
      // Kills every child, since a pool may hold more than one program and the test cannot tell
      // which serves the page.
      for (pid_t c : children) ::kill(c, SIGKILL);
      o = Invoke(bp, u"RequestSave");
      then = Invoke(bp, u"RequestSave");
    });
    // The server answers the pending request with its own error text and
    // closes the session's connection: the next request finds it closed and
    // abandons the ASP session.
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    // Only the start and the end are compared; the middle is the server's own wording.
    EXPECT_EQ(o.description.find(APP_ERROR), 0u) << narrow(o.description);
    EXPECT_EQ(o.description.substr(o.description.size() - HINT.size()), HINT) << narrow(o.description);
    EXPECT_EQ(then.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(then.description,
              APP_ERROR + u"The Web Application Server session was unexpectedly terminated." + HINT);
    // Two requests failed but the count is one: the first got an answer, and only the second found
    // the connection closed.
    EXPECT_EQ(host.session->abandoned, 1);
    host.EndSession();
  }
  // The server itself was never restarted, so this session needs a fresh program from the same
  // process.
  asphost::Host next(u"1004");
  ASSERT_EQ(next.StartSession(u"shop"), S_OK);
  auto page = next.NewPage();
  Outcome o;
  Page(next, page.get(), [&](IDispatch* bp) { o = Invoke(bp, u"DoProcess"); });
  EXPECT_EQ(o.hr, S_OK) << narrow(o.description);
  EXPECT_EQ(o.Text(), u"5");
  EXPECT_EQ(next.session->abandoned, 0);
  next.EndSession();
  if (HasFailure()) ShowEvents();
}

TEST_P(RealServerPages, AStoppedServerIsReportedAndTheSessionAbandoned) {
  Application("DoProcess text served\n");
  StartServer();
  // Started and stopped again, so the endpoint is tried after a server has gone, not where none
  // ever ran.
  StopServer();
  asphost::Host host(u"1005");
  EXCEPINFO excep{};
  EXPECT_EQ(host.StartSession(u"shop", &excep), DISP_E_EXCEPTION);
  platExcepInfoFill(&excep);
  std::u16string text = excep.bstrDescription ? std::u16string(excep.bstrDescription) : u"";
  platExcepInfoClear(&excep);
  // Searches for the decisive words only, because the text around them is not what this test is
  // about.
  EXPECT_NE(text.find(u"service is not running"), std::u16string::npos) << narrow(text);
  EXPECT_EQ(host.session->abandoned, 1);
  // The session object stays without a server session: requests fail plainly.
  auto page = host.NewPage();
  Outcome o;
  Page(host, page.get(), [&](IDispatch* bp) { o = Invoke(bp, u"DoProcess"); });
  EXPECT_EQ(o.hr, E_FAIL);
  host.EndSession();
}

TEST_P(RealServerPages, ASecondInitializeEndsTheFirstServerSessionBeforeTheNewOneServes) {
  Application("DoProcess number 9\n");
  StartServer();
  asphost::Host host(u"1007");
  ASSERT_EQ(host.StartSession(u"shop"), S_OK);
  auto context = ComRef<asphost::ObjectContext>::Adopt(new asphost::ObjectContext);
  context->session = host.session;
  context->request = ComRef<asphost::Request>::Adopt(new asphost::Request);
  auto page = host.NewPage();
  Outcome o;
  Page(host, page.get(), [&](IDispatch* bp) {
    o = Invoke(bp, u"DoProcess");
    // Inside the page: the new session is attached at once and serves.
    EXPECT_EQ(Invoke(host.SessionObject(), u"Initialize", {Arg(u"shop")}).hr, S_OK);
    if (!GetParam()) {
      // Each unpooled session has its program; the first one was told to end.
      auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      // The first program ends in its own time after Initialize has returned, so the log is polled
      // for up to 60 seconds.
      while (LogCount("KillSession") < 1 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(LogCount("KillSession"), 1u) << ProgramLog();
    }
    Outcome again = Invoke(bp, u"DoProcess");
    EXPECT_EQ(again.hr, S_OK) << narrow(again.description);
    EXPECT_EQ(again.Text(), u"9");
  });
  EXPECT_EQ(o.Text(), u"9");
  // Both requests are in one log, even when a separate program served each of them, because the
  // programs share the log path.
  EXPECT_EQ(LogCount("DoProcess|"), 2u) << ProgramLog();
  host.EndSession();
  if (HasFailure()) ShowEvents();
}

// The suffix names the variant in the test's name: false gives Unpooled, true gives Pooled.
INSTANTIATE_TEST_SUITE_P(PooledAndNot, RealServerPages, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Pooled" : "Unpooled"; });
