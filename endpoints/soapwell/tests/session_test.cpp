// The web-service session against the scripted server: opening, attaching,
// calls, the program's header messages, refusals and failures.
#include <gtest/gtest.h>

#include <thread>

#include "endpoints/soapwell/CWebServiceSession.h"
#include "endpoints/soapwell/tests/wspeerfixture.h"

using soaptest::PeerFixture;
using wspeer::Node;

namespace {
// Skips the three characters of "WS:" and reads the rest as hexadecimal, so "WS:1F" gives 31.
uint32_t counterOf(const std::u16string& id) { return uint32_t(std::stoul(wspeer::Narrow(id.substr(3)), nullptr, 16)); }

// Runs the action and turns its outcome into text. The two texts in parentheses separate "nothing
// thrown" from "another type thrown", so a failed comparison shows which of them happened.
std::u16string connectionErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const CHalyardServerConnectionError& e) {
    return e.GetText();
  } catch (...) {
    return u"(another exception)";
  }
  return u"(none)";
}
}  // namespace

TEST(WebServiceSessionId, FormAndSuccession) {
  std::u16string a = NextWebServiceSessionId(), b = NextWebServiceSessionId();
  ASSERT_EQ(a.substr(0, 3), u"WS:");
  for (char16_t c : a.substr(3)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'));
  // The number is written without leading zeros, so its length grows with the counter and must not
  // be taken as fixed.
  EXPECT_NE(a[3], u'0');
  EXPECT_EQ(counterOf(b), counterOf(a) + 1);
}

TEST(WebServiceSessionId, DistinctAcrossThreads) {
  // Eight threads fill 200 places each. Thread t writes only from t * 200 on, so thread 3 puts its
  // sixth id at 605, and the vector needs no lock.
  std::vector<std::u16string> ids(8 * 200);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) ids[t * 200 + i] = NextWebServiceSessionId();
    });
  for (auto& t : threads) t.join();
  // std::unique compares neighbours only, so equal ids have to be brought together by sorting
  // first.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST_F(PeerFixture, CallCycleAndRecordsAsTheServerReadsThem) {
  wspeer::Script script;
  script.metadata[u"Shop"] = u"<doc/>";
  wspeer::Answer a;
  // Two values are returned: a plain text and a list with two entries. They must come back as
  // items 0 and 1 of the result with the same nesting.
  a.values = {Node{u"42", {}}, Node{u"", {Node{u"x", {}}, Node{u"y", {}}}}};
  script.methods[u"get_Price"] = a;
  StartPeer(script);
  std::u16string id = NextWebServiceSessionId();
  {
    // The block limits the life of the session: its destructor sends the "end" that the peer is
    // waited on for afterwards.
    CWebServiceSession s(u"shopapp", id, u"127.0.0.1");
    s.AttachSession();
    EXPECT_EQ(s.GetWebServiceMetaData(u"Shop"), u"<doc/>");
    WebServiceValue result;
    // The second argument is an array of one element. In the peer's record the method name is the
    // root node and the arguments are its children in order.
    s.Call(result, u"Shop", u"get_Price", {WebServiceValue{u"book", {}}, WebServiceValue{u"", {{u"1", {}}}}});
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].text, u"42");
    ASSERT_EQ(result.items[1].items.size(), 2u);
    EXPECT_EQ(result.items[1].items[1].text, u"y");
    s.DetachSession();
  }
  // The end message asks for no reply, so the client can be finished before the peer has recorded
  // it. Without this wait the list of steps could be one short.
  ASSERT_TRUE(peer->WaitForEnds(1));
  EXPECT_EQ(peer->Steps(), (std::vector<std::string>{"open", "attach", "call:get_WebServiceMetaData", "call:get_Price",
                                                     "detach", "end"}));
  auto log = peer->Log();
  for (const auto& r : log) EXPECT_EQ(r.senderKind, 2) << r.id;
  EXPECT_EQ(log[0].application, u"shopapp");
  EXPECT_EQ(log[0].sessionId, id);
  EXPECT_EQ(log[0].clientAddress, u"127.0.0.1");
  // The log indexes follow the steps above: 0 is the opening, 2 the metadata call, 3 get_Price and
  // 5 the end.
  EXPECT_EQ(log[2].objectName, u"Shop");
  EXPECT_EQ(log[3].call, (Node{u"get_Price", {Node{u"book", {}}, Node{u"", {Node{u"1", {}}}}}}));
  EXPECT_EQ(log[5].replyExpected, 0);
}

// A service the peer has no metadata for gives an empty string and no exception, so callers have
// to test for that themselves.
TEST_F(PeerFixture, MetadataWithoutAnswerIsEmpty) {
  StartPeer({});
  CWebServiceSession s(u"app", NextWebServiceSessionId(), u"::1");
  EXPECT_EQ(s.GetWebServiceMetaData(u"Unknown"), u"");
}

TEST_F(PeerFixture, RequestHeadersAsTextBelow254AndBlobFrom254) {
  wspeer::Answer a;
  a.askRequestHeaders = true;
  wspeer::Script script;
  script.methods[u"m"] = a;
  StartPeer(script);
  // From 254 characters on the headers travel as a blob, whose length is in bytes and includes the
  // terminating null: (254 + 1) * 2 = 510 and (1000 + 1) * 2 = 2002. Shorter text has a blob
  // length of 0.
  struct Case {
    size_t length;
    uint32_t blobLength;
  } cases[] = {{0, 0}, {253, 0}, {254, 510}, {1000, 2002}};
  for (const Case& c : cases) {
    CWebServiceSession s(u"app", NextWebServiceSessionId(), u"h");
    // Set before the call, because the program asks for the headers while the call is still
    // running.
    s.requestHeaders = std::u16string(c.length, u'h');
    WebServiceValue r;
    s.Call(r, u"O", u"m", {});
  }
  std::vector<wspeer::Record> answers;
  for (const auto& r : peer->Log())
    if (r.id == 511) answers.push_back(r);
  ASSERT_EQ(answers.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(answers[i].answerOk, 1);
    EXPECT_EQ(answers[i].answerBlobLength, cases[i].blobLength) << cases[i].length;
    EXPECT_EQ(answers[i].answerText, std::u16string(cases[i].length, u'h'));
  }
}

TEST_F(PeerFixture, ResponseHeadersAppendInOrderWithoutNul) {
  wspeer::Answer a;
  a.textHeaders = {u"<a/>", u"<b/>"};
  // This header has 307 characters, so both ways of sending are covered. The comparison below
  // includes the length, so a terminator left between or behind the pieces would fail it.
  a.blobHeaders = {u"<c>" + std::u16string(300, u'c') + u"</c>"};
  wspeer::Script script;
  script.methods[u"m"] = a;
  StartPeer(script);
  CWebServiceSession s(u"app", NextWebServiceSessionId(), u"h");
  WebServiceValue r;
  s.Call(r, u"O", u"m", {});
  EXPECT_EQ(s.responseHeaders, u"<a/><b/><c>" + std::u16string(300, u'c') + u"</c>");
}

TEST_F(PeerFixture, UnsupportedMessageIsLoggedAndRefused) {
  wspeer::Answer a;
  a.sendUnsupported = true;
  a.values = {Node{u"done", {}}};
  wspeer::Script script;
  script.methods[u"m"] = a;
  StartPeer(script);
  std::u16string id = NextWebServiceSessionId();
  CWebServiceSession s(u"app", id, u"10.0.0.1");
  WebServiceValue r;
  s.Call(r, u"O", u"m", {});
  // Refusing the message does not end the call: the program goes on and its value still arrives.
  ASSERT_EQ(r.items.size(), 1u);
  bool refused = false;
  for (const auto& rec : peer->Log())
    if (rec.id == 502) {
      refused = true;
      EXPECT_EQ(rec.answerOk, 0);
      EXPECT_EQ(rec.answerText, u"Unsupported Web Service endpoint subsystem operation");
    }
  EXPECT_TRUE(refused);
  auto events = Events();
  // The newest event is the one of interest; its strings name the application, the session, the
  // client and the kind of request.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().eventId, 0xC0000142u);
  EXPECT_EQ(events.back().strings,
            (std::vector<std::string>{"app", wspeer::Narrow(id), "10.0.0.1", "unknown request"}));
}

TEST_F(PeerFixture, FailuresReachTheCallerAsConnectionErrors) {
  wspeer::Script script;
  // This application is refused when the session opens, so the exception comes from the
  // constructor and no call is made.
  script.refused[u"closed"] = u"Session denied";
  wspeer::Answer fail;
  fail.fail = true;
  fail.failText = u"Price list & <stock> missing";
  script.methods[u"fail"] = fail;
  wspeer::Answer drop;
  drop.drop = true;
  script.methods[u"drop"] = drop;
  StartPeer(script);
  EXPECT_EQ(connectionErrorOf([] { CWebServiceSession s(u"closed", NextWebServiceSessionId(), u"h"); }),
            u"Session denied");
  // The program's error text arrives exactly as it was given, with "&" and "<" unescaped; escaping
  // is left to whoever puts it into XML.
  EXPECT_EQ(connectionErrorOf([] {
              CWebServiceSession s(u"app", NextWebServiceSessionId(), u"h");
              WebServiceValue r;
              s.Call(r, u"O", u"fail", {});
            }),
            u"Price list & <stock> missing");
  bool closed = false;
  // A connection that breaks during the call is expected as CPipeClosedException, so it is caught
  // here by its own type. Any other exception leaves closed false.
  try {
    CWebServiceSession s(u"app", NextWebServiceSessionId(), u"h");
    WebServiceValue r;
    s.Call(r, u"O", u"drop", {});
  } catch (const CMessageTransporter::CPipeClosedException&) {
    closed = true;
  } catch (...) {
  }
  EXPECT_TRUE(closed);
}

TEST_F(PeerFixture, NoServerIsTheNotRunningText) {
  // No peer was started, so already the constructor fails, with the complete text meant for the
  // user.
  EXPECT_EQ(connectionErrorOf([] { CWebServiceSession s(u"app", NextWebServiceSessionId(), u"h"); }),
            u"The Visual Morvex 12.0 Web Application Server service is not running. Please start the Visual Morvex "
            u"12.0 Web Application Server service and try again.");
}

TEST_F(PeerFixture, AttachFailureIsLoggedNotThrown) {
  wspeer::Answer drop;
  drop.drop = true;
  wspeer::Script script;
  script.methods[u"drop"] = drop;
  StartPeer(script);
  CWebServiceSession s(u"app", NextWebServiceSessionId(), u"h");
  // The dropped call serves only to break the connection; its exception is swallowed because the
  // step under test is the DetachSession that follows.
  try {
    WebServiceValue r;
    s.Call(r, u"O", u"drop", {});
  } catch (...) {
  }
  EXPECT_NO_THROW(s.DetachSession());
  auto events = Events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().eventId, 1u);
  ASSERT_EQ(events.back().strings.size(), 1u);
  // DetachSession runs on the calling thread, so the logged thread id is the test's own.
  EXPECT_EQ(events.back().strings[0],
            "CWebServiceSession::DetachSession() thread: " + std::to_string(gettid()) + ", exception");
}

TEST_F(PeerFixture, TimeOutsUnlessTheApplicationIsDebugged) {
  // The time-outs are set before the session is created. The answer's delay of 1500 lies well
  // above both, so the first session has to give up while the debugged one waits for it.
  SetServerValue(u"", u"MessageTimeout", 200);
  SetServerValue(u"", u"TransactionTimeout", 300);
  wspeer::Answer slow;
  slow.delayMs = 1500;
  slow.values = {Node{u"late", {}}};
  wspeer::Script script;
  script.methods[u"slow"] = slow;
  StartPeer(script);
  {
    CWebServiceSession s(u"app", NextWebServiceSessionId(), u"h");
    WebServiceValue r;
    EXPECT_ANY_THROW(s.Call(r, u"O", u"slow", {}));
  }
  // The debug pipe of "dbg" is the peer's second pipe.
  SetServerValue(u"Web Applications\\dbg", u"Debug", 0x1F);
  // The pipe name ends in the Debug value as hexadecimal digits, 0x1F giving "1F". This peer runs
  // the same slow script and must be listening before the session looks for it.
  wspeer::Peer debugPeer((top / "pipes").string(), script, "\\\\.\\pipe\\HalyardServerEndPoint120Debug1F");
  ASSERT_TRUE(debugPeer.Listening());
  {
    CWebServiceSession s(u"dbg", NextWebServiceSessionId(), u"h");
    EXPECT_TRUE(s.IsDebugPipe());
    WebServiceValue r;
    s.Call(r, u"O", u"slow", {});
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].text, u"late");
  }
  ASSERT_TRUE(debugPeer.WaitForEnds(1));
  // Neither attach nor detach appears, because the test calls neither; opening and ending come
  // from the session's constructor and destructor.
  EXPECT_EQ(debugPeer.Steps(), (std::vector<std::string>{"open", "call:slow", "end"}));
}
