// The application table after the registry: started and stopped by
// "Disable", removed with its subkey; sessions admitted, refused and counted;
// the access entries of the application's log.
#include "HalyardServer/core/CApplicationTable.h"
#include "HalyardServer/eventlog/CHalyardEventLog.h"
#include "HalyardServer/eventlog/EventLogReader.h"
#include "coretest.h"

using namespace coretest;

namespace {

const char SHUTTING_DOWN[] = "The service is currently shutting down.";

std::string notStarted(const std::string& name) {
  return "Web Application '" + name +
         "' is not started. Select Start Web Application in the Visual Morvex Web Application Server Administrator "
         "to start the Web Application";
}

// Gives each test two configured applications, Shop and Bank, and a table that knows neither until
// the test calls RefreshApplications or SyncApplications.
class Table : public ServerTest {
 protected:
  CApplicationTable table;
  void SetUp() override {
    ServerTest::SetUp();
    Configure(u"Shop", SessionChild());
    Configure(u"Bank", SessionChild());
  }
  void TearDown() override {
    // Stopped first, while the registry and pipe directories that the base class removes still
    // exist.
    table.StopApplications();
    ServerTest::TearDown();
  }
  // A session of `name` opened (ok 1), or the refusal's text in `denied`.
  std::unique_ptr<Endpoint> Open(const std::u16string& name, const std::u16string& id, std::string* denied = nullptr) {
    // This reference ends with the function; the Endpoint takes another for its thread, so the
    // application stays in use while the session runs.
    CHalyardApplicationRef app(table.FindApplication(name));
    auto e = std::make_unique<Endpoint>(*app, id);
    if (denied) {
      // Joining the thread comes before reading the text, because that thread writes it.
      e->WaitEnd();
      *denied = e->denied;
      return e;
    }
    // The first message on a new session is the answer to its opening, and it must be consumed
    // before Ask can match requests with answers.
    Received opened = e->Read();
    EXPECT_TRUE(opened.ok()) << opened.text();
    return e;
  }
  CHalyardApplication::Counts Counts(const std::u16string& name) {
    CHalyardApplicationRef app(table.FindApplication(name));
    return app->GetCounts();
  }
  // Changes the registry only; the table follows at its next SyncApplications.
  static void Disable(const std::u16string& name, DWORD value) { setValue(appKey(name), u"Disable", value); }
};

TEST_F(Table, DisableStopsAndStartsAnApplicationKeepingItsCounts) {
  table.RefreshApplications();
  auto running = Open(u"Shop", u"S1");
  EXPECT_TRUE(running->Ask(MSG_SET_FILE_FIELD_VALUE).ok());
  Disable(u"Shop", 1);
  table.SyncApplications();
  // The running session ends with the shutdown answer at its next wait.
  Received r = running->Read();
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.text(), SHUTTING_DOWN);
  running->WaitEnd();
  std::string denied;
  // A stopped application is still found by name; the refusal comes from RunSession. Compare the
  // deleted subkey below, where the lookup itself throws.
  Open(u"Shop", u"S2", &denied);
  EXPECT_EQ(denied, notStarted("Shop"));
  Disable(u"Shop", 0);
  table.SyncApplications();
  auto again = Open(u"Shop", u"S3");
  again->End();
  again->WaitEnd();
  auto c = Counts(u"Shop");
  // S1 and S3 make 2, while the refused S2 is not counted. S1 had ended before S3 began, so the
  // peak stays 1.
  EXPECT_EQ(c.totalSessions, 2u);
  EXPECT_EQ(c.currentSessions, 0u);
  EXPECT_EQ(c.peakSessions, 1u);
}

TEST_F(Table, DisableOfAnotherTypeCountsAsZero) {
  // The text argument picks the overload that writes REG_SZ, so the value has the right name but
  // not the DWORD type that would stop Shop.
  setValue(appKey(u"Shop"), u"Disable", u"1");
  table.SyncApplications();
  CHalyardApplicationRef app(table.FindApplication(u"Shop"));
  EXPECT_TRUE(app->IsStarted());
}

TEST_F(Table, DeletingTheSubkeyRemovesTheApplication) {
  table.SyncApplications();
  auto running = Open(u"Bank", u"S1");
  ASSERT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, reinterpret_cast<LPCWSTR>(appKey(u"Bank").c_str())), 0);
  table.SyncApplications();   // waits until the session has ended
  // The answer was sent while SyncApplications ran and has waited in the socket since, so it can
  // be read afterwards.
  EXPECT_EQ(running->Read().text(), SHUTTING_DOWN);
  running->WaitEnd();
  EXPECT_THROW(table.FindApplication(u"Bank"), CInvalidWebApplicationException);
  CHalyardApplicationRef shop(table.FindApplication(u"Shop"));
  EXPECT_TRUE(shop->IsStarted());
}

TEST_F(Table, SessionIdsAreUniqueWithinAnApplication) {
  table.SyncApplications();
  auto first = Open(u"Shop", u"A1");
  std::string denied;
  Open(u"Shop", u"A1", &denied);
  EXPECT_EQ(denied, "Duplicate session ID, A1 already exist");
  // The same id is free in Bank, because ids are compared within one application. Both sessions
  // then answer, which shows that the refused duplicate did not disturb the first.
  auto other = Open(u"Bank", u"A1");
  EXPECT_TRUE(first->Ask(MSG_SET_FILE_FIELD_VALUE).ok());
  EXPECT_TRUE(other->Ask(MSG_SET_FILE_FIELD_VALUE).ok());
  auto second = Open(u"Shop", u"A2");
  EXPECT_EQ(Counts(u"Shop").peakSessions, 2u);
  {
    // The statistics walk the sessions in id order and the processes by address.
    CHalyardApplicationRef app(table.FindApplication(u"Shop"));
    std::vector<std::u16string> ids;
    // The same object goes into each call, so it carries the position as well as the result and
    // must not be reset inside the loop.
    CHalyardApplication::SessionInfo info;
    while (app->GetNextSessionInfo(info)) ids.push_back(info.sessionId);
    EXPECT_EQ(ids, (std::vector<std::u16string>{u"A1", u"A2"}));
    // Starts below any address. A cursor that rises strictly proves that the walk neither repeats
    // a process nor runs in circles.
    uintptr_t cursor = 0, previous = 0;
    CHalyardApplication::ProcessInfo process;
    int processes = 0;
    while (app->GetNextProcessInfo(cursor, process)) {
      EXPECT_GT(cursor, previous);
      previous = cursor;
      processes++;
    }
    // One process for each of Shop's two sessions, since nothing is pooled; Bank's process belongs
    // to another application.
    EXPECT_EQ(processes, 2);
  }
  for (auto* e : {first.get(), other.get(), second.get()}) {
    e->End();
    e->WaitEnd();
  }
  auto c = Counts(u"Shop");
  EXPECT_EQ(c.currentSessions, 0u);
  // The peak outlasts the sessions, while the current count falls back to 0. A1 and A2 make the
  // total of 2, without the duplicate.
  EXPECT_EQ(c.peakSessions, 2u);
  EXPECT_EQ(c.totalSessions, 2u);
  EXPECT_EQ(table.GetSessionCount(), 0u);
}

TEST_F(Table, TheServerLimitAndTerminateSession) {
  table.SyncApplications();
  // The limit spans the whole table: one session in Shop is enough to refuse the first in Bank.
  table.SetMaxSessions(1);
  auto first = Open(u"Shop", u"A1");
  std::string denied;
  Open(u"Bank", u"B1", &denied);
  EXPECT_EQ(denied,
            "Maximum concurrent sessions reached. Check the 'Max concurrent sessions' option in Visual Morvex Web "
            "Application Server Administrator");
  {
    CHalyardApplicationRef app(table.FindApplication(u"Shop"));
    // An unknown id must pass without an exception and leave A1 running for the next call.
    app->TerminateSession(u"nobody");
    app->TerminateSession(u"A1");
  }
  EXPECT_EQ(first->Read().text(), SHUTTING_DOWN);
  // The place is free only once the session has ended, so opening B1 before this could be refused
  // again. Its id was not used up by the first refusal.
  first->WaitEnd();
  auto next = Open(u"Bank", u"B1");
  next->End();
  next->WaitEnd();
}

TEST_F(Table, AccessEntriesFollowLogAccess) {
  // The flag becomes part of the name, giving Log1 with access entries and Log0 without, each with
  // a log file of its own.
  for (DWORD logAccess : {1u, 0u}) {
    std::u16string name = u"Log" + w(std::to_string(logAccess));
    Configure(name, SessionChild());
    setValue(appKey(name), u"LogFile", w((dir / (n(name) + ".log")).string()));
    setValue(appKey(name), u"LogAccess", logAccess);
  }
  table.SyncApplications();
  for (DWORD logAccess : {1u, 0u}) {
    SCOPED_TRACE(logAccess);
    std::u16string name = u"Log" + w(std::to_string(logAccess));
    auto e = Open(name, u"L1");
    e->End();
    // The closing entry is written by the session's thread, so the log is read only after that
    // thread has finished.
    e->WaitEnd();
    std::vector<std::string> entries;
    CHalyardApplicationRef app(table.FindApplication(name));
    for (EventLogReader r(app->GetEventLog()); !r.AtEnd(); r.Next())
      entries.push_back(std::to_string(r.GetEventId()) + " " + n(r.GetSessionId()) + " " + n(r.GetMessage()));
    if (logAccess)
      EXPECT_EQ(entries, (std::vector<std::string>{"1 L1 Session Started", "1 L1 Session Closed"}));
    else
      EXPECT_TRUE(entries.empty());
  }
}

TEST_F(Table, RefreshTakesTheNewRecordForNewSessionsOnly) {
  table.RefreshApplications();
  auto running = Open(u"Shop", u"R1");
  std::string missing = (dir / "gone.exe").string();
  // Points Shop at a program that does not exist, so a new start must fail while the running
  // session shows whether it still has its old process.
  setValue(appKey(u"Shop"), u"ProgramPath", w(missing));
  table.RefreshApplications();
  EXPECT_TRUE(running->Ask(MSG_SET_FILE_FIELD_VALUE).ok());   // keeps its process and its copy
  CHalyardApplicationRef app(table.FindApplication(u"Shop"));
  EXPECT_EQ(n(app->GetConfig().ProgramPath), missing);
  // Built directly because Open expects either ok 1 or a denial. A failed start is neither: its
  // text arrives as a message on the connection.
  Endpoint refused(*app, u"R2");
  EXPECT_EQ(refused.Read().text(), "An error occurred during child process initialization. " + missing);
  refused.WaitEnd();
  running->End();
  running->WaitEnd();
}

TEST_F(Table, StoppedTableRefusesEveryName) {
  table.SyncApplications();
  // The name is still configured, so the exception tells of the stopped table and not of an
  // unknown application. TearDown stops the table a second time, which must do no harm.
  table.StopApplications();
  EXPECT_THROW(table.FindApplication(u"Shop"), CHalyardServerTerminatingException);
}

}  // namespace
