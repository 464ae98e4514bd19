// The list pane's content over the scripted statistics object: the four
// lists, in-place updates while the baseline holds, sorting, column widths,
// the elapsed-time texts, and the terminate and clear commands.
#include "admin/helmdesk/core/CStatList.h"

#include "admin/helmdesk/core/HelmHelpers.h"
#include "admin/helmdesk/core/tests/HelmTestSupport.h"

namespace {
using namespace helmtest;
using helm::CHelmdeskDoc;
using helm::CStatList;

// Dates here are doubles counted in days, so a number of seconds times this gives the matching
// part of a day: 3600 * SECOND is 1/24.
constexpr double SECOND = 1.0 / 86400;
constexpr int64_t NOW = 1700000000;  // the held wall clock, seconds since 1970

std::vector<std::string> column(const CStatList& list, size_t c) {
  std::vector<std::string> out;
  for (const helm::ROW_T& r : list.Rows()) out.push_back(c < r.cells.size() ? r.cells[c] : "<none>");
  return out;
}

// Puts a list on a document whose statistics object and service state are scripted. Tests change
// the script or the document's view kind, then call the list's update methods and read its rows
// back. The list follows the document it was built on, so a SetViewKind made later reaches it
// without being passed on.
class StatList : public HelmTest {
 protected:
  std::unique_ptr<CHelmdeskDoc> doc;
  std::unique_ptr<CStatList> list;
  double now = 0;
  void SetUp() override {
    HelmTest::SetUp();
    // A fixed zone keeps local-time conversions the same on each machine; tzset makes the C
    // library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // The clock must be held before `now` is taken. Both then come from the same instant, and a
    // text such as "00:01:05" cannot slip by a second while the test runs.
    platWallClockSetManual(true, NOW);
    now = helm::CurrentOleDate();
    createKey(appKey("Shop"));
    doc = std::make_unique<CHelmdeskDoc>(prompt, scriptedScm());
    doc->SetCurrentApp("Shop");
    list = std::make_unique<CStatList>(*doc);
  }
  void TearDown() override {
    // The list goes first because it was built on the document and must not outlive it.
    list.reset();
    doc.reset();
    unsetenv("TZ");
    tzset();
    HelmTest::TearDown();
  }
  // Sets the kind before the first update, so that InitialUpdate already builds the wanted list.
  // The measuring function stands in for a font with 7 units per character, which makes each width
  // 7 times the length of the column's sample text.
  void show(uint32_t kind) {
    doc->SetViewKind(kind);
    list->InitialUpdate([](const std::string& s) { return int(s.size()) * 7; });
  }
};

// The text is the first date minus the second, rounded to whole seconds before it is split into
// hours, minutes and seconds. That order matters for 59 min 59.6 s: 3599.6 becomes 3600 and gives
// "01:00:00", where rounding the seconds alone would leave a 60 in the last field.
TEST(HelmElapsed, TheElapsedTimeText) {
  struct CASE_T {
    double days;
    const char* text;
  };
  // Negative spans round away from zero at the half, like positive ones, and the sign is settled
  // after rounding: -0.5 s becomes -1 and keeps it, -0.2 s becomes 0 and loses it.
  const CASE_T cases[] = {
      {(10 * 3600 + 4 * 60 + 5) * SECOND, "10:04:05"},
      {30 * 3600 * SECOND, "30:00:00"},        // hours are not wrapped
      {0.5 * SECOND, "00:00:01"},              // half a second rounds up
      {0.49 * SECOND, "00:00:00"},
      {(59 * 60 + 59.6) * SECOND, "01:00:00"},
      {-(90 * 60) * SECOND, "-01:30:00"},      // the future: the sign once
      {-0.5 * SECOND, "-00:00:01"},
      {-0.2 * SECOND, "00:00:00"},             // too little to show a sign
  };
  for (const CASE_T& c : cases) EXPECT_EQ(helm::helmElapsedText(c.days, 0.0), c.text) << c.days;
  // Against a date of today (its fraction rounded in the subtraction).
  EXPECT_EQ(helm::helmElapsedText(45000.25 + 0.6 * SECOND, 45000.25), "00:00:01");
}

TEST_F(StatList, TheStatisticsRowsShowTheCountersAndTheElapsedTimes) {
  scm().current = SERVICE_RUNNING;
  STATS_SCRIPT_T& s = stats();
  // The order is that of the first eight row titles below. The last value has only its top bit set
  // and is expected as -2147483648, since the counters are shown as signed 32-bit numbers.
  uint32_t counts[8] = {2, 5, 17, 1, 3, 9, 120, 0x80000000u};
  std::copy(counts, counts + 8, s.counts);
  s.startTime = now - (10 * 3600 + 4 * 60 + 5) * SECOND;
  s.lastAccess = now - 30 * 3600 * SECOND;
  show(helm::VIEW_STATISTICS);
  EXPECT_EQ(list->ColumnSet(), helm::SET_STATISTICS);
  EXPECT_EQ(column(*list, 0),
            (std::vector<std::string>{"Current Sessions", "Peak Sessions", "Total Sessions", "Current Processes",
                                      "Peak Processes", "Total Processes", "Client Messages", "Server Messages",
                                      "Time", "Last Accessed"}));
  EXPECT_EQ(column(*list, 1), (std::vector<std::string>{"2", "5", "17", "1", "3", "9", "120", "-2147483648",
                                                        "10:04:05", "30:00:00"}));
  // The whole call record is compared, so this also proves that the statistics view enumerates no
  // sessions or processes and reads no log.
  EXPECT_EQ(s.calls, (std::vector<std::string>{"info Shop", "info Shop"}));
  // The baseline is the last access time the rows were built from; later refreshes are measured
  // against it.
  EXPECT_EQ(list->Baseline(), s.lastAccess);
  // Columns measured from their samples.
  ASSERT_EQ(list->Columns().size(), 2u);
  // The title column's sample text is 26 characters long, giving 182.
  EXPECT_EQ(list->Columns()[0].width, 26 * 7);

  // The service stopped: no rows, the columns stay.
  scm().current = SERVICE_STOPPED;
  // A plain refresh notices the stopped service by itself; no document update is needed to empty
  // the rows.
  list->RefreshContent();
  EXPECT_TRUE(list->Rows().empty());
  EXPECT_EQ(list->Columns().size(), 2u);
  // Kind 0: nothing at all.
  doc->SetViewKind(helm::VIEW_NONE);
  // Changing the kind only alters the document. The list drops its columns when it is told to
  // update.
  list->OnUpdate();
  EXPECT_TRUE(list->Columns().empty());
  EXPECT_TRUE(list->Rows().empty());
}

TEST_F(StatList, SessionsAreUpdatedInPlaceWhileTheBaselineHoldsAndRebuiltWhenTheCountChanges) {
  scm().current = SERVICE_RUNNING;
  STATS_SCRIPT_T& s = stats();
  // Slots 0 and 2 are the current and total sessions. They are moved together throughout, so this
  // test does not tell which of them makes the list rebuild.
  s.counts[0] = s.counts[2] = 2;
  s.lastAccess = now - 10 * SECOND;
  // S2 is scripted before S1, so the order S1, S2 below comes from the list's sorting and not from
  // the enumeration.
  s.sessions = {{"S2", "10.0.0.2", 4, 5, now - 65 * SECOND, now - 10 * SECOND},
                {"S1", "10.0.0.1", 1, 2, now - 3600 * SECOND, now - 20 * SECOND}};
  show(helm::VIEW_SESSIONS);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"S1", "S2"}));
  // The last two cells are elapsed times against the held clock: 65 s gives "00:01:05" and 10 s
  // gives "00:00:10".
  EXPECT_EQ(list->Rows()[1].cells,
            (std::vector<std::string>{"S2", "10.0.0.2", "4", "5", "00:01:05", "00:00:10"}));
  // Each enumeration adds one entry, the number of sinks connected while it ran.
  EXPECT_EQ(s.sinksDuringCall, std::vector<uint32_t>{1});

  // A timer tick with nothing changed: values rewritten in place; a session
  // the list does not hold is not added.
  s.sessions[0].client = 40;
  // The counts and the last access time are left alone on purpose. With the baseline still
  // holding, the refresh only looks up the sessions it already shows, so S3 stays out although the
  // enumeration delivers it.
  s.sessions.push_back({"S3", "10.0.0.3", 0, 0, now, now});
  list->RefreshContent();
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"S1", "S2"}));
  EXPECT_EQ(list->Rows()[1].cells[2], "40");

  // The session count changed: rebuilt.
  s.counts[0] = s.counts[2] = 3;
  // The last access time is still the old one, so the changed counts alone cause this rebuild.
  list->RefreshContent();
  EXPECT_EQ(list->Baseline(), s.lastAccess);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"S1", "S2", "S3"}));
  // Three enumerations, one sink each: a sink left connected by an earlier call would make the
  // later numbers grow.
  EXPECT_EQ(s.sinksDuringCall, (std::vector<uint32_t>{1, 1, 1}));
}

// Both processes start with the node "N/A", so the node text cannot tell them apart, and here it
// even changes between refreshes. The index kept in the row's data is what ties a row to its
// process.
TEST_F(StatList, ProcessesAreFoundByTheirIndexInPlace) {
  scm().current = SERVICE_RUNNING;
  STATS_SCRIPT_T& s = stats();
  s.counts[3] = s.counts[5] = 2;
  s.lastAccess = now;
  s.processes = {{0, "N/A", 1, 1, now - SECOND, now}, {1, "N/A", 2, 2, now - SECOND, now}};
  show(helm::VIEW_PROCESSES);
  ASSERT_EQ(list->Rows().size(), 2u);
  s.processes[1].node = "10.1.1.1";
  s.processes[1].client = 7;
  list->RefreshContent();
  ASSERT_EQ(list->Rows().size(), 2u);
  EXPECT_EQ(list->Rows()[0].cells, (std::vector<std::string>{"10.1.1.1", "7", "2", "00:00:01", "00:00:00"}));
  EXPECT_EQ(list->Rows()[0].data, 1u);
}

TEST_F(StatList, TheEventLogIsReadAgainOnlyAfterAChange) {
  scm().current = SERVICE_RUNNING;
  STATS_SCRIPT_T& s = stats();
  s.lastAccess = now - 100 * SECOND;
  // The later entry is scripted first, while the rows come out oldest first. In these dates the
  // fraction is the time of day: 45000.25 is 6 AM and 45000.5 is noon.
  s.log = {{7, 45000.5, "S1", "10.0.0.1", "Session started"}, {9, 45000.25, "S2", "10.0.0.2", "Ended"}};
  show(helm::VIEW_EVENT_LOG);
  EXPECT_EQ(list->Rows()[0].cells,
            (std::vector<std::string>{"3/15/2023 6:00:00 AM", "S2", "10.0.0.2", "9", "Ended"}));
  EXPECT_EQ(list->Rows()[1].cells[0], "3/15/2023 12:00:00 PM");
  // Counts only the log reads, because a refresh may make other calls, such as asking for the
  // counters, without reading the log.
  auto reads = [&] { return std::count(s.calls.begin(), s.calls.end(), std::string("log Shop")); };
  list->RefreshContent();
  list->RefreshContent();
  EXPECT_EQ(reads(), 1);
  s.lastAccess = now;  // any change re-reads the log
  s.log.push_back({1, 45001.0, "S3", "", "New"});
  list->RefreshContent();
  EXPECT_EQ(reads(), 2);
  EXPECT_EQ(list->Rows().size(), 3u);
  // An update of the document always rebuilds.
  list->OnUpdate();
  // The last access time has not moved since the previous read, so a refresh would have skipped
  // this one.
  EXPECT_EQ(reads(), 3);
}

TEST_F(StatList, ColumnClicksSortByTheColumnsKind) {
  scm().current = SERVICE_RUNNING;
  STATS_SCRIPT_T& s = stats();
  // The message counts 10, 9 and 100 sort differently as text ("10", "100", "9") and as numbers
  // (9, 10, 100), so the clicks below show which comparison is used.
  s.sessions = {{"b", "", 10, 0, now, now}, {"A", "", 9, 0, now, now}, {"a", "", 100, 0, now, now}};
  show(helm::VIEW_SESSIONS);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"a", "A", "b"}));  // the word order, lower case first
  struct CLICK_T {
    int column;
    std::vector<std::string> ids;
    bool descending;
  };
  // The clicks build on each other and cannot be reordered: a click on the current sort column
  // flips the direction, a click on another column starts ascending.
  const CLICK_T sessionClicks[] = {
      {2, {"A", "b", "a"}, false},  // Client Messages: 9, 10, 100
      {2, {"a", "b", "A"}, true},   // again: descending
      {2, {"A", "b", "a"}, false},
      {0, {"a", "A", "b"}, false},
      {0, {"b", "A", "a"}, true},
  };
  for (const CLICK_T& c : sessionClicks) {
    list->ColumnClick(c.column);
    EXPECT_EQ(column(*list, 0), c.ids) << c.column;
    EXPECT_EQ(list->SortDescending(helm::SET_SESSIONS), c.descending);
  }

  // A first click on Session ID, the sort column already, sorts descending.
  CStatList fresh(*doc);
  // A separate list has its own sort state, untouched by the clicks above. It also gets no
  // measuring function, which the first update accepts.
  fresh.InitialUpdate(nullptr);
  fresh.ColumnClick(0);
  EXPECT_EQ(column(fresh, 0), (std::vector<std::string>{"b", "A", "a"}));

  // Processes: columns 2 and 3 by their leading digits, 1 as text.
  s.processes = {{0, "x", 10, 9, now - 10 * 3600 * SECOND, now}, {1, "y", 9, 10, now - 9 * 3600 * SECOND, now}};
  doc->SetViewKind(helm::VIEW_PROCESSES);
  list->OnUpdate();
  list->ColumnClick(1);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"x", "y"}));  // "10" before "9" as text
  list->ColumnClick(2);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"x", "y"}));  // 9 before 10
  list->ColumnClick(3);
  EXPECT_EQ(column(*list, 0), (std::vector<std::string>{"y", "x"}));  // 09:00:00 before 10:00:00

  // The event log's times compare as dates.
  s.log = {{1, 45000.0 + 60, "", "", "later"}, {2, 44999.0, "", "", "earlier"}};
  doc->SetViewKind(helm::VIEW_EVENT_LOG);
  list->OnUpdate();
  // Column 0 is the sort column to begin with, so clicking it at once would sort descending. Going
  // through column 1 first makes the next click a fresh, ascending one.
  list->ColumnClick(1);
  list->ColumnClick(0);
  EXPECT_EQ(column(*list, 4), (std::vector<std::string>{"earlier", "later"}));
  list->ColumnClick(0);
  EXPECT_EQ(column(*list, 4), (std::vector<std::string>{"later", "earlier"}));
}

TEST_F(StatList, AnUpdateBeforeTheFirstOneIsIgnored) {
  scm().current = SERVICE_RUNNING;
  stats().sessions = {{"S1", "10.0.0.1", 0, 0, now, now}};
  doc->SetViewKind(helm::VIEW_SESSIONS);
  list->OnUpdate();
  // The early update does not even reach the statistics object, so nothing is fetched for a list
  // that has no columns yet.
  EXPECT_TRUE(stats().calls.empty());
  EXPECT_EQ(list->ColumnSet(), helm::SET_NONE);
  show(helm::VIEW_SESSIONS);
  ASSERT_EQ(list->Columns().size(), 6u);
  EXPECT_EQ(list->Columns()[0].title, "Session ID");
  EXPECT_EQ(list->Columns()[0].width, 20 * 7);
  EXPECT_EQ(column(*list, 1), std::vector<std::string>{"10.0.0.1"});
}

TEST_F(StatList, EventLogTimesSortAsDatesWhereTheirTextsSortOtherwise) {
  scm().current = SERVICE_RUNNING;
  const double day = 45000.0;  // 3/15/2023
  // Each description names its entry's time, so column 4 reveals the order. Day 45200 is 10/1/2023
  // and day 45170 is 9/1/2023: as text "10/..." would come before "9/...", as dates September
  // comes first.
  stats().log = {{1, day + (13 * 3600 + 5 * 60) * SECOND, "", "", "1:05 PM"},
                 {2, day + 200.25, "", "", "October"},
                 {3, day + 11 * 3600 * SECOND, "", "", "11:00 AM"},
                 {4, day + 170.25, "", "", "September"}};
  show(helm::VIEW_EVENT_LOG);
  EXPECT_EQ(column(*list, 0)[0], "3/15/2023 11:00:00 AM");
  EXPECT_EQ(column(*list, 4), (std::vector<std::string>{"11:00 AM", "1:05 PM", "September", "October"}));
  list->ColumnClick(0);
  EXPECT_EQ(column(*list, 4), (std::vector<std::string>{"October", "September", "1:05 PM", "11:00 AM"}));
}

TEST_F(StatList, ColumnWidthsAreKeptPerSet) {
  scm().current = SERVICE_RUNNING;
  show(helm::VIEW_SESSIONS);
  // Stands for the user dragging a column edge; 333 is no multiple of 7, so it cannot be mistaken
  // for a measured width.
  list->SetColumnWidth(1, 333);
  doc->SetViewKind(helm::VIEW_STATISTICS);
  list->OnUpdate();
  // Column 1 of the statistics set has its own measured width, 175, and does not inherit the 333
  // set under the same index.
  EXPECT_EQ(list->Columns()[1].width, 25 * 7);
  list->SetColumnWidth(1, 44);
  doc->SetViewKind(helm::VIEW_SESSIONS);
  list->OnUpdate();
  ASSERT_EQ(list->Columns().size(), 6u);
  EXPECT_EQ(list->Columns()[1].width, 333);
  EXPECT_EQ(list->Columns()[1].title, "IP Address");
  doc->SetViewKind(helm::VIEW_STATISTICS);
  list->OnUpdate();
  EXPECT_EQ(list->Columns()[1].width, 44);
}

TEST_F(StatList, AFailingStatisticsCallDropsTheObjectAndTheNextRefreshMakesItAnew) {
  scm().current = SERVICE_RUNNING;
  STATS_SCRIPT_T& s = stats();
  s.sessions = {{"S1", "", 0, 0, now, now}};
  show(helm::VIEW_SESSIONS);
  ASSERT_EQ(list->Rows().size(), 1u);
  s.failEnum = E_FAIL;
  // OnUpdate is used because it rebuilds whatever the baseline says, so the enumeration is sure to
  // run and fail.
  list->OnUpdate();
  EXPECT_EQ(list->Failures(), 1u);
  // The list has let go of its reference, so a broken object is not called again.
  EXPECT_EQ(factory->last->refCount(), 1u);  // only the factory's
  EXPECT_EQ(s.sinksDuringCall.back(), 1u);
  s.failEnum = S_OK;
  list->OnUpdate();
  // One object from the first show and one from this update; the failed update in between made
  // none.
  EXPECT_EQ(stats().created, 2);
  EXPECT_EQ(list->Rows().size(), 1u);
}

TEST_F(StatList, TerminateEndsTheSelectedSessionAndShowsAFailure) {
  scm().current = SERVICE_RUNNING;
  STATS_SCRIPT_T& s = stats();
  s.sessions = {{"S1", "", 0, 0, now, now}, {"S2", "", 0, 0, now, now}};
  show(helm::VIEW_SESSIONS);
  EXPECT_FALSE(list->CanTerminateSession());
  // With no row selected this does nothing: the terminate for S2 below is followed by a check that
  // no message was shown.
  list->TerminateSelectedSession();
  list->SelectRow(1);
  EXPECT_TRUE(list->CanTerminateSession());
  list->TerminateSelectedSession();
  EXPECT_EQ(s.calls.back(), "terminate Shop S2");
  EXPECT_TRUE(prompt.asked.empty());

  s.failTerminate = E_FAIL;
  s.failText = "The session does not answer";
  // No new SelectRow is needed, as the selection stands after the earlier terminate.
  list->TerminateSelectedSession();
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].text, "The session does not answer");
  EXPECT_EQ(prompt.asked[0].caption, helm::ADMIN_CAPTION);
  s.failText.clear();
  list->TerminateSelectedSession();
  // Without a description the message falls back to the code in hexadecimal; 0x80004005 is E_FAIL.
  EXPECT_EQ(prompt.asked.back().text, "Error 0x80004005");

  // The description of an earlier failure, one of a refresh, is not taken
  // for this one's.
  s.failEnum = E_FAIL;
  s.failText = "The list could not be read";
  list->OnUpdate();
  ASSERT_EQ(list->Failures(), 1u);
  s.failEnum = S_OK;
  s.failText.clear();
  list->OnUpdate();
  list->SelectRow(0);
  list->TerminateSelectedSession();
  EXPECT_EQ(prompt.asked.back().text, "Error 0x80004005");

  // Only in the sessions list.
  doc->SetViewKind(helm::VIEW_PROCESSES);
  // The answer follows the document's kind at once, before the list has been updated and while the
  // session rows are still there.
  EXPECT_FALSE(list->CanTerminateSession());
}

TEST_F(StatList, ClearingTheEventLogShowsItAnew) {
  scm().current = SERVICE_RUNNING;
  STATS_SCRIPT_T& s = stats();
  s.log = {{1, 45000.0, "S1", "", "one"}};
  show(helm::VIEW_EVENT_LOG);
  ASSERT_EQ(list->Rows().size(), 1u);
  list->ClearEventLog();
  EXPECT_TRUE(list->Rows().empty());
  // One read for the first show and one after the clear: the empty list comes from asking again,
  // not from merely dropping the rows.
  EXPECT_EQ(std::count(s.calls.begin(), s.calls.end(), std::string("log Shop")), 2);

  s.log = {{1, 45000.0, "S1", "", "one"}};
  // This is the Win32 "access denied" error as an HRESULT. It has a system message, which is shown
  // in place of a hexadecimal code.
  s.failClear = HRESULT(0x80070005);
  list->ClearEventLog();
  ASSERT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(prompt.asked[0].text, "Access is denied.");
}

TEST_F(StatList, TheRefreshIntervalIsTheServerKeysDword) {
  // A missing value reads as 0 and is not an error.
  EXPECT_EQ(CStatList::ReadRefreshInterval(), 0u);
  setDword(helm::SERVER_KEY, "RefreshInterval", 15);
  EXPECT_EQ(CStatList::ReadRefreshInterval(), 15u);
}
}  // namespace
