/*
 * Checks how the server's exceptions turn into event log entries. The first tests cover the
 * exceptions alone: event id, texts and whether they belong to the session branch. The later ones
 * log exceptions and plain events into a scratch directory chosen by VX_EVENTLOG_DIR, then read
 * the records back and compare id, type, strings and the rendered text. The variable has to be set
 * before the first event is logged and stay set until the records are read.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "HalyardServer/wire/CMessageTransporter.h"
#include "HalyardServer/wire/ServerEventLog.h"
#include "tests/support/errtextfile.h"

namespace {
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// One exception and what it has to report. raise does the throwing, so that the test catches the
// object just as a caller would; session tells whether the type derives from
// CHalyardServerSessionException.
struct FamilyCase {
  const char* name;
  std::function<void()> raise;
  DWORD eventId;
  std::u16string text1, text2;
  bool session;
};

TEST(ServerExceptions, EventIdsAndTextsOfTheFamily) {
  // The system text for error 109. It ends in its own line break, which therefore turns up inside
  // the rendered events too.
  const std::u16string pipeEnded = u"The pipe has been ended.\r\n";
  const std::vector<FamilyCase> cases = {
      {"root", [] { throw CHalyardServerException(0x1, u"a", u"b", u"c"); }, 0x1, u"a", u"b", false},
      {"internal", [] { throw CHalyardServerInternalError(u"cause", u"x.cpp:9"); }, 0xC0000137, u"cause",
       u"x.cpp:9", false},
      {"invalid app", [] { throw CInvalidWebApplicationException(u"Shop"); }, 0xC000012C, u"Shop", u"", false},
      {"connection", [] { throw CHalyardServerConnectionError(u"why"); }, 0xC0000138, u"why", u"", true},
      {"connect child", [] { throw CHalyardServerConnectChildError(u"/bin/p", 109); }, 0xC000012D, u"/bin/p",
       pipeEnded, true},
      {"create child", [] { throw CHalyardServerCreateChildError(u"/bin/p", 2); }, 0xC000012E, u"/bin/p",
       u"The system cannot find the file specified.\r\n", true},
      {"io code", [] { throw CHalyardServerIOException(109); }, 0x800000D6, pipeEnded, u"", true},
      {"io text", [] { throw CHalyardServerIOException(u"own text"); }, 0x800000D6, u"own text", u"", true},
      {"pipe closed", [] { throw CMessageTransporter::CPipeClosedException(); }, 0x800000D6,
       u"Remote end of the connection has been closed.\n", u"", true},
      {"message time-out", [] { throw CMessageTransporter::CMessageTimeOutException(); }, 0x800000CB, u"", u"",
       true},
      {"transaction time-out", [] { throw CMessageTransporter::CTransactionTimeOutException(); }, 0x800000CA, u"",
       u"", true},
      {"out of band", [] { throw CMessageTransporter::COutOfBandMessageException(u"error 1"); }, 0x800000D7,
       u"error 1", u"", true},
      {"not attached", [] { throw CHalyardServerSessionNotAttachedException(); }, 0x800000D7,
       u"Internal error: Attempt to use unattached session.", u"", true},
      {"endpoint gone", [] { throw CHalyardServerEndPointTerminatedException(); }, 0x800000D7,
       u"Endpoint connection terminated unexpectedly.", u"", true},
      {"child gone", [] { throw CHalyardServerChildTerminatedException(); }, 0x800000D7,
       u"Child process connection terminated unexpectedly.", u"", true},
      {"denied", [] { throw CHalyardServerSessionDeniedException(u"too many"); }, 0x800000D0, u"too many", u"",
       true},
      {"no node", [] { throw CHalyardServerNoRemoteNodeError(); }, 0xC000013F, u"", u"", true},
  };
  // The name goes into each failure message, since all cases share the same lines.
  for (const auto& c : cases) {
    try {
      c.raise();
      ADD_FAILURE() << c.name;
    } catch (const CHalyardServerException& e) {
      // The catch is by base reference, so this copy keeps just the base part. The texts have to
      // be stored there to survive.
      CHalyardServerException copy = e;  // copies keep every text
      EXPECT_EQ(copy.GetEventId(), c.eventId) << c.name;
      EXPECT_EQ(narrow(copy.GetText()), narrow(c.text1)) << c.name;
      EXPECT_EQ(narrow(copy.GetText2()), narrow(c.text2)) << c.name;
      // Of the cases, the root one alone passes a third text, and it is the one with id 0x1.
      EXPECT_EQ(narrow(copy.GetText3()), c.eventId == 0x1 ? "c" : "") << c.name;
      // The cast looks at the caught object, not at the copy, which has been sliced to the base
      // type and would fail it for every case.
      auto* s = dynamic_cast<const CHalyardServerSessionException*>(&e);
      EXPECT_EQ(s != nullptr, c.session) << c.name;
      if (s) {
        // Nobody called SetSession on these, so application, session id and sender each fall back
        // to "N/A"; joined, that makes the text three times over.
        EXPECT_EQ(narrow(s->GetApplication() + s->GetSessionId() + s->GetFrom()), "N/AN/AN/A") << c.name;
      }
    }
  }
}

TEST(ServerExceptions, SystemErrorTextsAndLocations) {
  EXPECT_EQ(narrow(GetSystemErrorText(232)), "The pipe is being closed.\r\n");
  EXPECT_EQ(narrow(GetSystemErrorText(1460)), "This operation returned because the timeout period expired.\r\n");
  EXPECT_EQ(narrow(GetSystemErrorText(193)), "%1 is not a valid Win32 application.\r\n");  // inserts ignored
  // A code without a system text still gives a printable string, so callers can insert the result
  // without testing it.
  EXPECT_EQ(narrow(GetSystemErrorText(0xDEAD)), "Unknown error");
  EXPECT_EQ(narrow(FormatSourceLocation("CMessageTransporter.cpp", 88)), "CMessageTransporter.cpp:88");
}

TEST(ServerEvents, TypeFollowsTheCode) {
  EXPECT_EQ(ServerEventType(100), EVENTLOG_INFORMATION_TYPE);
  // This id has the same top bits as 0x800000C9 below, yet counts as information and not as a
  // warning. The type therefore cannot be derived from the top bits alone.
  EXPECT_EQ(ServerEventType(0x800000C7), EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(ServerEventType(0x800000C9), EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(ServerEventType(0x8000012B), EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(ServerEventType(0xC000012C), EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(ServerEventType(0xC000012E), EVENTLOG_ERROR_TYPE);
}

// The server's log written to a private directory of the test.
class ServerLog : public ::testing::Test {
 protected:
  // The 1 replaces a value that the environment may already hold, so a test run does not write
  // into another log.
  void SetUp() override { setenv("VX_EVENTLOG_DIR", dir_.path().c_str(), 1); }
  void TearDown() override { unsetenv("VX_EVENTLOG_DIR"); }
  std::vector<PLAT_EVENT_RECORD_T> events() {
    std::vector<PLAT_EVENT_RECORD_T> records;
    // An EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one. The callers assert the record count before they index.
    EXPECT_EQ(platEventLogRead("Visual Morvex 12.0 Web Application Server", &records), 0);
    return records;
  }
  ScratchDir dir_;
};

TEST_F(ServerLog, SessionExceptionsCarryTheSessionFirst) {
  // The same type is logged with and without a session, to show that the three leading strings are
  // present in both cases.
  CMessageTransporter::CMessageTimeOutException timedOut;
  timedOut.SetSession(u"Shop", u"S-17", u"10.0.0.5");
  LogServerException(timedOut);
  // No SetSession here: the fields read "N/A" instead of being left out, which would shift the
  // later inserts of the message.
  LogServerException(CMessageTransporter::CMessageTimeOutException());
  LogServerException(CHalyardServerIOException(109));
  auto records = events();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].eventId, 0x800000CBu);
  EXPECT_EQ(records[0].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(records[0].category, 0);
  EXPECT_EQ(records[0].strings, (std::vector<std::string>{"Shop", "S-17", "10.0.0.5"}));
  EXPECT_EQ(records[0].text,
            "Application: Shop\r\nSession: S-17\r\nFrom: 10.0.0.5\r\nA timeout occured during message transfer. "
            "Session aborted and all pending i/o cancelled.");
  EXPECT_EQ(records[1].strings, (std::vector<std::string>{"N/A", "N/A", "N/A"}));
  // The exception's own text comes fourth, after the three session fields. A message template for
  // a session exception has to number its inserts accordingly.
  EXPECT_EQ(records[2].strings, (std::vector<std::string>{"N/A", "N/A", "N/A", "The pipe has been ended.\r\n"}));
  // The line break before "Session aborted" is the one that ends the system text of error 109.
  EXPECT_EQ(records[2].text,
            "Application: N/A\r\nSession: N/A\r\nFrom: N/A\r\nA communication error occured. The pipe has been "
            "ended.\r\nSession aborted and all pending i/o cancelled.");
}

TEST_F(ServerLog, TextsCountUpToTheFirstEmptyOne) {
  // The first text is empty, so the count is zero and "second" is dropped although it is set.
  LogServerException(CHalyardServerException(0xC0000135, u"", u"second"));
  // Counting stops at the empty second text: "one" is logged, "third" is lost.
  LogServerException(CHalyardServerException(0xC0000135, u"one", u"", u"third"));
  LogServerException(CHalyardServerException(0x1, u"a", u"b", u"c"));
  LogServerException(CHalyardServerInternalError(u"invalid message ID", u"CMessageTransporter.cpp:61"));
  auto records = events();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_TRUE(records[0].strings.empty());
  EXPECT_EQ(records[0].text, "Error starting service: %1.");  // an insert without a text stays
  EXPECT_EQ(records[1].strings, std::vector<std::string>{"one"});
  EXPECT_EQ(records[2].strings, (std::vector<std::string>{"a", "b", "c"}));
  // All three strings are stored with the record, but the message for this id shows just the
  // first.
  EXPECT_EQ(records[2].text, "a.");
  EXPECT_EQ(records[3].eventId, 0xC0000137u);
  EXPECT_EQ(records[3].type, EVENTLOG_ERROR_TYPE);
  EXPECT_EQ(records[3].strings, (std::vector<std::string>{"invalid message ID", "CMessageTransporter.cpp:61"}));
  EXPECT_EQ(records[3].text,
            "Visual Morvex Web Application Server panic, cause: invalid message ID, location: "
            "CMessageTransporter.cpp:61.");
}

TEST_F(ServerLog, ReportedEventsWithTheirTypes) {
  ReportServerEvent(100, 1, u"Shop");
  ReportServerEvent(0x800000C9, 1, u"pid 42");
  // The inserts follow the order of the session messages: application, session, sender, then the
  // two texts of the event, here the program and the reason.
  ReportServerEvent(0xC000012E, 5, u"Shop", u"S1", u"host", u"/opt/app/run", u"Access is denied.\r\n");
  // Six strings are passed and six come back, so the longest list used here is stored without
  // loss.
  ReportServerEvent(0x1, 9, u"only six are taken", u"2", u"3", u"4", u"5", u"6");
  auto records = events();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].type, EVENTLOG_INFORMATION_TYPE);
  EXPECT_EQ(records[0].text, "Web application Shop started.");
  EXPECT_EQ(records[1].type, EVENTLOG_WARNING_TYPE);
  EXPECT_EQ(records[2].type, EVENTLOG_ERROR_TYPE);
  // The final line break belongs to the last insert, the reason text passed in above.
  EXPECT_EQ(records[2].text,
            "Application: Shop\r\nSession: S1\r\nFrom: host\r\nFailed to start child process /opt/app/run: Access "
            "is denied.\r\n");
  EXPECT_EQ(records[3].strings.size(), 6u);
}

TEST(ServerMessages, TransactionTimeOutKeptAlthoughNothingRaisesIt) {
  EXPECT_NE(std::u16string(GetServerMessageText(0x800000CA)).find(u"during transaction call"), std::u16string::npos);
  // An id without a message yields a null pointer, not an empty text, so a caller has to test the
  // result before using it.
  EXPECT_EQ(GetServerMessageText(0x800000CC), nullptr);
}

TEST(ServerLogUnwritable, DropsTheEventSilently) {
  ScratchDir dir;
  // The path leads through a regular file, so the log directory cannot exist and cannot be
  // created, whichever user runs the test.
  std::string blocked = dir.write("file", "not a directory") + "/log";
  setenv("VX_EVENTLOG_DIR", blocked.c_str(), 1);
  LogServerException(CHalyardServerIOException(109));  // no throw, nothing written
  std::vector<PLAT_EVENT_RECORD_T> records;
  // The result -1 tells a log that cannot be read from one that is merely empty, which gives 0 as
  // in the fixture above.
  EXPECT_EQ(platEventLogRead("Visual Morvex 12.0 Web Application Server", &records), -1);
  // This test does not use the fixture, so it has to remove the variable itself or later tests
  // would inherit the unusable path.
  unsetenv("VX_EVENTLOG_DIR");
}
}  // namespace
