// The classes loaded from PAGEWELL.DLL against the server's stand-in: what
// they register, what they send and how they report.
#include "endpoints/pagewell/comtests/comfixture.h"

#include "HalyardServer/wire/CallTree.h"
#include "platform/com/classinfo.h"

using namespace comtest;

namespace {
const std::u16string INTERNAL =
    u"Internal error during Web Application Server session initialization. Technical details: ";
const std::u16string APP_ERROR =
    u"Application error occurred during processing.Technical details for the site administrator: ";
const std::u16string HINT = u" Please check the Windows event log for further information about the problem.";

class StandIn : public PagewellTest {
 protected:
  std::unique_ptr<StandInServer> server;
  // The id is decimal text; the opening message carries it in hexadecimal.
  asphost::Host host{u"123456789"};
  void SetUp() override {
    PagewellTest::SetUp();
    server = std::make_unique<StandInServer>(EndpointSocket());
  }
  void TearDown() override {
    host.EndSession();
    server.reset();
    PagewellTest::TearDown();
  }
  // Starts the session and answers the one request a page body makes.
  void Started() { ASSERT_EQ(host.StartSession(u"shop"), S_OK); }
  // Creates a fresh page and business-process object for each use and returns the outcome of the
  // body. A body that makes several calls keeps the results it needs in captured variables and
  // returns any one of them.
  Outcome InPage(const std::function<Outcome(IDispatch*)>& call) {
    Outcome out;
    auto page = host.NewPage();
    Page(host, page.get(), [&](IDispatch* bp) { out = call(bp); });
    return out;
  }
};

// Builds an expected blob: 32-bit words with the low byte first, then each text in UTF-16 with a
// terminating NUL. {8, 0} with "Ping" gives 8 + 10 = 18 bytes.
std::vector<BYTE> bytesOf(std::initializer_list<uint32_t> words, const std::vector<std::u16string>& texts) {
  std::vector<BYTE> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(BYTE(w >> (8 * i)));
  for (const auto& t : texts) {
    for (char16_t c : t) b.push_back(BYTE(c)), b.push_back(BYTE(c >> 8));
    b.push_back(0), b.push_back(0);
  }
  return b;
}
}  // namespace

// Each class is reachable by a plain and a versioned ProgID, and CurVer leads from the first to
// the second. All the entries have to agree, because Create relies on the plain name alone.
TEST_F(PagewellTest, RegistersBothClassesWithTheirNamesAndTheLibrarysAppId) {
  struct {
    const char* progId;
    const char* clsid;
    const char* friendly;
  } classes[] = {
      {"HalyardServer.Session", "{ADD06690-6832-4F95-B16F-14E2F6FA27EC}", "CHalyardServerAspSession Object"},
      {"HalyardServer.WebBusinessProcess", "{1F8957DA-5F3A-409B-94FB-4F374B01133A}", "CWebBusinessProcess Object"},
  };
  const std::string appId = "{A634A0BD-2582-4D5A-9808-4317CD6BCD24}";
  for (const auto& c : classes) {
    SCOPED_TRACE(c.progId);
    std::string key = std::string("CLSID\\") + c.clsid;
    EXPECT_EQ(classesText(std::string(c.progId) + "\\CLSID"), c.clsid);
    EXPECT_EQ(classesText(std::string(c.progId) + ".12.0\\CLSID"), c.clsid);
    EXPECT_EQ(classesText(std::string(c.progId) + "\\CurVer"), std::string(c.progId) + ".12.0");
    EXPECT_EQ(classesText(c.progId), c.friendly);
    EXPECT_EQ(classesText(std::string(c.progId) + ".12.0"), c.friendly);
    EXPECT_EQ(classesText(key), c.friendly);
    EXPECT_EQ(classesText(key + "\\InprocServer32"), "PAGEWELL.DLL");
    EXPECT_EQ(classesText(key + "\\InprocServer32", "ThreadingModel"), "Apartment");
    EXPECT_EQ(classesText(key, "AppID"), appId);
  }
  EXPECT_EQ(classesText("AppID\\" + appId), "Pagewell");
  EXPECT_EQ(classesText("AppID\\Pagewell.DLL", "AppID"), appId);
  // Unregistering must remove what was checked above; the two lookups that follow sample a ProgID
  // and the library's own entry.
  EXPECT_EQ(Export("DllUnregisterServer"), S_OK);
  EXPECT_EQ(classesText("HalyardServer.Session\\CLSID"), "<none>");
  EXPECT_EQ(classesText("AppID\\" + appId), "<none>");
}

TEST_F(StandIn, InitializeOpensTheSessionWithTheHexadecimalSessionIdAndTheClientsAddress) {
  Started();
  ASSERT_TRUE(server->WaitFor(0, MSG_OPEN_SESSION));
  Rec open = server->Records(0)[0];
  // The text fields follow each other: 255 units from 112 end at 622, and another 255 end at 1132.
  EXPECT_EQ(open.Text(112, 255), u"shop");
  // 123456789 is 75BCD15 in hexadecimal, with capital letters and no leading zeros.
  EXPECT_EQ(open.Text(622, 255), u"ASP:75BCD15");
  // The test sets no address, so this one comes from the host's own default request.
  EXPECT_EQ(open.Text(1132, 256), u"192.0.2.7");
  EXPECT_EQ(server->Records(0).size(), 1u);  // no attach outside a page
}

// The cases follow the order in which Initialize needs its inputs. Without a context or a session
// there is nothing to abandon, so the first two expect 0; once the session has been found, each
// failure abandons it.
TEST_F(StandIn, InitializeFailuresNameTheStepAndAbandonFromTheSessionIdOn) {
  struct Case {
    const char* what;
    std::u16string detail;
    int abandoned;
    // Receives the context pointer by reference, so that a case can replace it with null as well
    // as alter the object.
    std::function<void(asphost::Host&, asphost::ObjectContext*&)> arrange;
  };
  const Case cases[] = {
      {"no object context", u"Unable to retrieve context properties.", 0, [](auto&, auto*& ctx) { ctx = nullptr; }},
      {"no session", u"Unable to retrieve ASP session object.", 0,
       [](auto&, auto*& ctx) { ctx->session = ComRef<asphost::Session>(); }},
      {"session id not a number", u"Unable to retrieve ASP session ID.", 1,
       [](auto& h, auto*&) { h.session->id = u"abc"; }},
      {"no request", u"Unable to retrieve ASP request object.", 1,
       [](auto&, auto*& ctx) { ctx->request = ComRef<asphost::Request>(); }},
      {"server variables unreadable", u"Unable to retrieve remote address.", 1,
       [](auto&, auto*& ctx) { ctx->request->failServerVariables = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new host and session object for each case, so the count of abandonments starts from zero.
    asphost::Host h(u"42");
    ComRef<IDispatch> session = Create(u"HalyardServer.Session");
    h.DeclareSessionObject(u"HalyardServerSession", session.get());
    // Initialize is called outside a page here, so the test supplies the context with the session
    // and request it looks for.
    auto context = ComRef<asphost::ObjectContext>::Adopt(new asphost::ObjectContext);
    context->session = h.session;
    context->request = ComRef<asphost::Request>::Adopt(new asphost::Request);
    asphost::ObjectContext* ctx = context.get();
    c.arrange(h, ctx);
    asphost::ContextScope scope(ctx ? static_cast<IGetContextProperties*>(ctx) : nullptr);
    Outcome o = Invoke(session.get(), u"Initialize", {Arg(u"shop")});
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
    EXPECT_EQ(o.description, INTERNAL + c.detail);
    EXPECT_EQ(o.source, u"HalyardServer.Session.12.0");
    EXPECT_EQ(h.session->abandoned, c.abandoned);
  }
  // All of these failures come before the server is contacted, so not even an opening message may
  // have been sent.
  EXPECT_EQ(server->Connections(), 0u);
}

TEST_F(StandIn, TheOutermostPageAttachesOnceAndReleasesTheIntrinsicObjectsAtItsEnd) {
  Started();
  auto page = host.NewPage();
  // The counts before the page are the baseline: they must rise while the page runs and be back
  // afterwards, or the session object keeps a finished page's objects alive.
  ULONG requestRefs = page->request->refCount(), responseRefs = page->response->refCount();
  IDispatch* session = host.SessionObject();
  host.RunPage(page.get(), {session}, [&] {
    EXPECT_EQ(server->Count(0, MSG_ATTACH_SESSION), 1u);
    EXPECT_GT(page->request->refCount(), requestRefs);
    // A nested page of the same session.
    auto inner = host.NewPage();
    // Starts and ends while the outer page is still open; neither step may attach again or detach
    // early.
    host.RunPage(inner.get(), {session}, [&] {});
    EXPECT_EQ(server->Count(0, MSG_ATTACH_SESSION), 1u);
    EXPECT_EQ(server->Count(0, MSG_DETACH_SESSION), 0u);
    // The inner page's objects were never taken.
    EXPECT_EQ(inner->request->refCount(), 1u);
  });
  EXPECT_EQ(server->Count(0, MSG_DETACH_SESSION), 1u);
  EXPECT_EQ(page->request->refCount(), requestRefs);
  EXPECT_EQ(page->response->refCount(), responseRefs);
}

TEST_F(StandIn, InitializeInsideAPageAttachesAtOnce) {
  ComRef<IDispatch> session = Create(u"HalyardServer.Session");
  host.DeclareSessionObject(u"HalyardServerSession", session.get());
  auto page = host.NewPage();
  // Set on this page's request, so the address checked at the end shows which request Initialize
  // read.
  page->request->serverVariables->Add(u"REMOTE_ADDR", u"198.51.100.1");
  host.RunPage(page.get(), {session.get()}, [&] {
    // Starting a page with an uninitialized session object opens no connection.
    EXPECT_EQ(server->Connections(), 0u);
    EXPECT_EQ(Invoke(session.get(), u"Initialize", {Arg(u"shop")}).hr, S_OK);
    // The page had begun before there was a session, so Initialize has to make up for the attach
    // that page start could not send.
    EXPECT_EQ(server->Count(0, MSG_ATTACH_SESSION), 1u);
  });
  EXPECT_EQ(server->Count(0, MSG_DETACH_SESSION), 1u);
  EXPECT_EQ(server->Records(0)[0].Text(1132, 256), u"198.51.100.1");
}

TEST_F(StandIn, ASecondInitializeEndsTheFirstServerSessionAndTheNextRequestUsesTheNewOne) {
  ComRef<IDispatch> session = Create(u"HalyardServer.Session");
  host.DeclareSessionObject(u"HalyardServerSession", session.get());
  auto context = ComRef<asphost::ObjectContext>::Adopt(new asphost::ObjectContext);
  context->session = host.session;
  context->request = ComRef<asphost::Request>::Adopt(new asphost::Request);
  {
    // The scope covers both calls and ends before the page runs, which brings its own context.
    asphost::ContextScope scope(static_cast<IGetContextProperties*>(context.get()));
    ASSERT_EQ(Invoke(session.get(), u"Initialize", {Arg(u"shop")}).hr, S_OK);
    ASSERT_EQ(Invoke(session.get(), u"Initialize", {Arg(u"shop")}).hr, S_OK);
  }
  ASSERT_TRUE(server->WaitFor(0, MSG_END_SESSION));
  ASSERT_EQ(server->Count(1, MSG_OPEN_SESSION), 1u);
  EXPECT_EQ(server->Count(1, MSG_END_SESSION), 0u);
  // The server refuses a second session under the same id: the first ends
  // before the second opens.
  EXPECT_LT(server->Records(0).back().seq, server->Records(1).front().seq);
  auto page = host.NewPage();
  ComRef<IDispatch> bp = Create(u"HalyardServer.WebBusinessProcess");
  host.RunPage(page.get(), {session.get(), bp.get()}, [&] { EXPECT_EQ(Invoke(bp.get(), u"DoProcess").hr, S_OK); });
  // The first connection must not receive requests any more.
  EXPECT_EQ(server->Requests(0).size(), 0u);
  EXPECT_EQ(server->Requests(1).size(), 1u);
  EXPECT_EQ(server->Count(1, MSG_ATTACH_SESSION), 1u);
  // The test's references have to go before the host ends the session, or the session object would
  // live on and its server session would not end.
  session = ComRef<IDispatch>();
  bp = ComRef<IDispatch>();
  host.EndSession();
  EXPECT_TRUE(server->WaitFor(1, MSG_END_SESSION));  // released: the server session ends
}

TEST_F(StandIn, ASecondInitializeThatCannotConnectLeavesNoSessionAndAbandons) {
  Started();
  // Removes the listener and the open connection together, so the second Initialize fails when it
  // tries to connect.
  server.reset();  // the server went away; its session ends with it
  auto context = ComRef<asphost::ObjectContext>::Adopt(new asphost::ObjectContext);
  context->session = host.session;
  context->request = ComRef<asphost::Request>::Adopt(new asphost::Request);
  {
    asphost::ContextScope scope(static_cast<IGetContextProperties*>(context.get()));
    Outcome o = Invoke(host.SessionObject(), u"Initialize", {Arg(u"shop")});
    EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  }
  EXPECT_EQ(host.session->abandoned, 1);
  auto page = host.NewPage();
  // The earlier session is not brought back after the failure: the page finds none and the request
  // fails plainly.
  Page(host, page.get(), [&](IDispatch* bp) { EXPECT_EQ(Invoke(bp, u"DoProcess").hr, E_FAIL); });
}

TEST_F(StandIn, NoServerListeningFailsWithTheConnectionTextAndAbandons) {
  // Removed before the first Initialize, so nothing listens on the socket.
  server.reset();
  Outcome o;
  EXCEPINFO excep{};
  HRESULT hr = host.StartSession(u"shop", &excep);
  EXPECT_EQ(hr, DISP_E_EXCEPTION);
  platExcepInfoFill(&excep);
  std::u16string text = excep.bstrDescription ? std::u16string(excep.bstrDescription) : u"";
  platExcepInfoClear(&excep);
  // A failed connection has an introduction of its own that asks the user to try again, unlike the
  // internal errors of the earlier steps.
  EXPECT_EQ(text.find(u"Error during Web Application Server session initialization, please try again later. "
                      u"Technical details for the site administrator: "),
            0u)
      << narrow(text);
  EXPECT_NE(text.find(u"service is not running"), std::u16string::npos) << narrow(text);
  EXPECT_EQ(text.substr(text.size() - HINT.size()), HINT);
  EXPECT_EQ(host.session->abandoned, 1);
}

TEST_F(StandIn, CallSendsOnlyTheParametersThatAreThereAsTexts) {
  Started();
  // Success with neither text nor blob, the barest answer there is.
  server->Script({true, u"", {}, false});
  Outcome o = InPage([](IDispatch* bp) { return Invoke(bp, u"Call", {Arg(u"Add"), Arg(u"a"), Arg(), Arg(5)}); });
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_TRUE(o.IsNullText());  // an answer without blob has no result
  auto requests = server->Requests(0);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Id(), uint32_t(MSG_CALL));
  // name at 8 + 12 * 2 = 32, entries at 16 and 24, texts after the name
  std::vector<BYTE> expected = bytesOf({32, 2, 16, 24, 40, 0, 44, 0}, {u"Add", u"a", u"5"});
  EXPECT_EQ(requests[0].blob, expected);
  // The record announces the blob's length: 32 + 8 + 4 + 4 = 48 bytes.
  EXPECT_EQ(requests[0].Get32(108), expected.size());
}

TEST_F(StandIn, CallWithoutParametersAndMXFuncSendTheSameBytes) {
  Started();
  Rec call, mxfunc;
  InPage([&](IDispatch* bp) {
    Invoke(bp, u"Call", {Arg(u"Ping")});
    Invoke(bp, u"MXFunc", {Arg(u"Ping")});
    Invoke(bp, u"Call", {Arg(u"Add"), Arg(u"x"), Arg(7)});
    return Invoke(bp, u"MXFunc", {Arg(u"Add"), Arg(u"x"), Arg(7)});
  });
  auto requests = server->Requests(0);
  ASSERT_EQ(requests.size(), 4u);
  // With no parameters the table is just its two leading words, so the name starts at 8.
  EXPECT_EQ(requests[0].blob, bytesOf({8, 0}, {u"Ping"}));
  // Comparing the whole record covers the message id and all fields: the two names are one request
  // on the wire.
  EXPECT_EQ(requests[0].bytes, requests[1].bytes);
  EXPECT_EQ(requests[0].blob, requests[1].blob);
  EXPECT_EQ(requests[2].bytes, requests[3].bytes);
  EXPECT_EQ(requests[2].blob, requests[3].blob);
}

TEST_F(StandIn, TheCallsResultIsTheFirstValueOfTheAnswerTree) {
  Started();
  // Two values, to show that only the first one becomes the result.
  server->Script({true, u"", EncodeCallTree(u"", {{u"42", {}}, {u"second", {}}}), false});
  // A tree that is present but has no values; the call succeeds and its text is null, not empty.
  server->Script({true, u"", EncodeCallTree(u"", {}), false});
  std::u16string first;
  bool emptyIsNull = false;
  InPage([&](IDispatch* bp) {
    Outcome a = Invoke(bp, u"Call", {Arg(u"Answer")});
    first = a.Text();
    Outcome b = Invoke(bp, u"Call", {Arg(u"Nothing")});
    // Worked out inside the body, because the outcome is gone when the page ends.
    emptyIsNull = b.hr == S_OK && b.IsNullText();
    return Outcome();
  });
  EXPECT_EQ(first, u"42");
  EXPECT_TRUE(emptyIsNull);
}

TEST_F(StandIn, ARequestsAnswerIsItsTextOrItsBlob) {
  Started();
  // 300 units are more than the 254 a record's text field can take, so this answer has to travel
  // as a blob.
  std::u16string longAnswer(300, u'v');
  std::vector<BYTE> blob;
  // The characters after the NUL must not show up in the result.
  for (char16_t c : longAnswer + u'\0' + u"after") blob.push_back(BYTE(c)), blob.push_back(BYTE(c >> 8));
  server->Script({true, u"short", {}, false});
  server->Script({true, u"", blob, false});
  std::u16string first, second;
  InPage([&](IDispatch* bp) {
    first = Invoke(bp, u"RequestSave").Text();
    Outcome o = Invoke(bp, u"DDValue", {Arg(u"Customer.Name")});
    second = o.Text();
    return o;
  });
  EXPECT_EQ(first, u"short");
  EXPECT_EQ(second, longAnswer);  // up to the blob's NUL
}

TEST_F(StandIn, RequestRecordsCarryTheirFieldsWhereTheProgramReadsThem) {
  Started();
  // The two lengths on either side of the limit: 253 units still travel in the record, 254 move to
  // the blob.
  std::u16string row253(253, u'r'), row254(254, u's');
  InPage([&](IDispatch* bp) {
    // Setting the name is local and sends nothing by itself, so ten calls make nine requests; the
    // name then travels in the records that follow.
    Invoke(bp, u"Name", {Arg(std::u16string(60, u'n'))}, DISPATCH_PROPERTYPUT);
    Invoke(bp, u"RequestFind", {Arg(u"Customer"), Arg(u"ByName"), Arg(4)});
    Invoke(bp, u"RequestClear", {Arg(u"Order"), Arg::Bool(true)});
    Invoke(bp, u"RequestDDUpdate", {Arg(u"Order"), Arg::Bool(false), Arg(9)});
    Invoke(bp, u"RequestFindByRowId", {Arg(u"Order"), Arg(row253)});
    Invoke(bp, u"RequestFindByRowId", {Arg(u"Order"), Arg(row254)});
    Invoke(bp, u"DDValue", {Arg(u"Customer.Name.First"), Arg(3), Arg(u"p")});
    Invoke(bp, u"DoProcess", {Arg(u"not a number"), Arg(u"Checkout")});
    Invoke(bp, u"RequestFindByRecId", {Arg(u"Customer"), Arg(17)});
    return Invoke(bp, u"RequestSave");
  });
  auto r = server->Requests(0);
  ASSERT_EQ(r.size(), 9u);
  // The field has 50 units, one of them for the NUL, so 49 of the 60 characters remain.
  EXPECT_EQ(r[0].Name(), std::u16string(49, u'n'));
  EXPECT_EQ(r[0].Id(), uint32_t(MSG_REQUEST_FIND));
  // The number takes two bytes ahead of the texts, which puts the first at 114 and the second at
  // 114 + 80 * 2 = 274.
  EXPECT_EQ(r[0].Get16(112), 4);
  EXPECT_EQ(r[0].Text(114, 80), u"Customer");
  EXPECT_EQ(r[0].Text(274, 80), u"ByName");
  EXPECT_EQ(r[0].bytes[1] | r[0].bytes[0], 1);  // reply expected
  EXPECT_EQ(r[0].bytes[2], 1);                  // from the ASP endpoint
  EXPECT_EQ(r[1].Text(112, 80), u"Order");
  // True is sent as -1, the automation value, widened to 32 bits.
  EXPECT_EQ(int32_t(r[1].Get32(272)), -1);
  EXPECT_EQ(r[2].Get32(272), 0u);
  EXPECT_EQ(r[2].Get32(276), 9u);
  EXPECT_EQ(r[3].Text(272, 256), row253);
  // The row id fitted into the record, so no blob is announced.
  EXPECT_EQ(r[3].Get32(108), 0u);
  // When the row id moves to the blob, its field in the record stays empty.
  EXPECT_EQ(r[4].Text(272, 256), u"");
  // 254 units and a NUL: 255 * 2 = 510 bytes, the last two of them zero.
  EXPECT_EQ(r[4].blob.size(), 510u);
  EXPECT_EQ(r[4].blob[508] | r[4].blob[509], 0);
  EXPECT_EQ(r[5].Id(), uint32_t(MSG_DD_VALUE));
  // The name is split at its first dot only, so the second part keeps the other one: "Name.First".
  EXPECT_EQ(r[5].Text(112, 80), u"Customer");
  EXPECT_EQ(r[5].Text(272, 80), u"Name.First");
  EXPECT_EQ(r[5].Get32(432), 3u);
  EXPECT_EQ(r[5].Text(436, 256), u"p");
  EXPECT_EQ(r[6].Get32(112), 0u);  // did not convert: left zero
  EXPECT_EQ(r[6].Text(116, 256), u"Checkout");
  // The record number is sent as text, in the same place as a row id.
  EXPECT_EQ(r[7].Text(272, 256), u"17");
  // An omitted table name leaves the field empty and is not an error.
  EXPECT_EQ(r[8].Text(112, 80), u"");
}

TEST_F(StandIn, BadArgumentsAnswerDispatchErrorsAndSendNothing) {
  Started();
  InPage([&](IDispatch* bp) {
    // A dot with nothing before it and a name with no dot are both refused: both parts are needed.
    EXPECT_EQ(Invoke(bp, u"DDValue", {Arg(u".Name")}).hr, E_INVALIDARG);
    EXPECT_EQ(Invoke(bp, u"DDValue", {Arg(u"Name")}).hr, E_INVALIDARG);
    // Too few arguments is a different error from an argument that is marked as missing, which is
    // tried two lines below.
    EXPECT_EQ(Invoke(bp, u"RequestFind", {Arg(u"Customer")}).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(bp, u"RequestFind", {Arg(u"Customer"), Arg(u"ByName"), Arg(u"x")}).hr, DISP_E_TYPEMISMATCH);
    EXPECT_EQ(Invoke(bp, u"RequestFind", {Arg(u"Customer"), Arg(), Arg(1)}).hr, DISP_E_PARAMNOTFOUND);
    // An object cannot be turned into text, so conversion fails before a message is built.
    EXPECT_EQ(Invoke(bp, u"RequestFindByRowId", {Arg::Object(bp), Arg(u"1")}).hr, DISP_E_TYPEMISMATCH);
    // The method name and sixteen parameters, one argument more than the call accepts.
    std::vector<Arg> tooMany(17, Arg(1));
    tooMany[0] = Arg(u"M");
    EXPECT_EQ(Invoke(bp, u"Call", tooMany).hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(bp, u"Call").hr, DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(Invoke(bp, u"NoSuchMethod").hr, DISP_E_UNKNOWNNAME);
    // A text is not an array of bytes, even if its characters are plain ASCII.
    EXPECT_EQ(Invoke(bp, u"UTF8ToString", {Arg(u"text")}).hr, E_INVALIDARG);
    return Outcome();
  });
  EXPECT_EQ(server->Requests(0).size(), 0u);
}

TEST_F(StandIn, TheProgramsErrorReachesThePageAndTheSessionStays) {
  Started();
  // The answer reports failure and carries the program's text, while the connection stays open.
  server->Script({false, u"Customer not found", {}, false});
  Outcome o = InPage([](IDispatch* bp) { return Invoke(bp, u"RequestSave", {Arg(u"Customer")}); });
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(o.description, APP_ERROR + u"Customer not found" + HINT);
  // The source is the versioned ProgID of the object that was called, not of the session object.
  EXPECT_EQ(o.source, u"HalyardServer.WebBusinessProcess.12.0");
  // An error from the program is an ordinary answer; only a lost connection costs the ASP session.
  EXPECT_EQ(host.session->abandoned, 0);
}

TEST_F(StandIn, ABrokenConnectionAbandonsTheSession) {
  Started();
  Answer hangUp;
  hangUp.hangUp = true;
  server->Script(hangUp);
  Outcome o = InPage([](IDispatch* bp) { return Invoke(bp, u"DoProcess"); });
  EXPECT_EQ(o.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(o.description, APP_ERROR + u"The Web Application Server session was unexpectedly terminated." + HINT);
  EXPECT_EQ(host.session->abandoned, 1);
}

TEST_F(StandIn, RequestsBeforeInitializeFailWithoutErrorInformation) {
  ComRef<IDispatch> session = Create(u"HalyardServer.Session");
  host.DeclareSessionObject(u"HalyardServerSession", session.get());
  auto page = host.NewPage();
  ComRef<IDispatch> bp = Create(u"HalyardServer.WebBusinessProcess");
  host.RunPage(page.get(), {session.get(), bp.get()}, [&] {
    // The session object takes part in the page but was never initialized, so there is no server
    // session to use.
    Outcome o = Invoke(bp.get(), u"DoProcess");
    EXPECT_EQ(o.hr, E_FAIL);
    IErrorInfo* info = nullptr;
    // S_FALSE means that no error object is set: the script sees the bare code without a
    // description.
    EXPECT_EQ(GetErrorInfo(0, &info), S_FALSE);
    EXPECT_EQ(Invoke(bp.get(), u"Call", {Arg(u"M")}).hr, E_FAIL);
  });
  // Without any session object the page's objects find no context either.
  asphost::Host bare;
  auto other = bare.NewPage();
  ComRef<IDispatch> lone = Create(u"HalyardServer.WebBusinessProcess");
  bare.RunPage(other.get(), {lone.get()}, [&] { EXPECT_EQ(Invoke(lone.get(), u"RequestSave").hr, E_FAIL); });
}

TEST_F(StandIn, TheDebugPipeLiftsTheScriptTimeOutForRequestsButNotForCalls) {
  // Setting and listener must both be in place before the session starts, because the debug
  // connection is already open once Started returns.
  setNumber(SERVER_KEY + u"\\Web Applications\\shop", u"Debug", 1);
  StandInServer debug(dir / "endpoint" / "HalyardServerEndPoint120Debug1");
  Started();
  ASSERT_EQ(debug.Connections(), 1u);
  auto page = host.NewPage();
  int32_t afterCall = 0, afterRequest = 0;
  Page(host, page.get(), [&](IDispatch* bp) {
    Invoke(bp, u"Call", {Arg(u"M")});
    // Read after each call, since the second one changes the value for the rest of the page.
    afterCall = host.server->scriptTimeout;
    Invoke(bp, u"RequestSave");
    afterRequest = host.server->scriptTimeout;
  });
  EXPECT_EQ(afterCall, 90);
  // The largest signed 32-bit number, in effect no limit while someone steps through the program.
  EXPECT_EQ(afterRequest, 2147483647);
  // The debug listener receives both calls, including the one that leaves the time-out alone.
  EXPECT_EQ(debug.Requests(0).size(), 2u);
}

TEST_F(StandIn, NameIsKeptAndNeverFails) {
  ComRef<IDispatch> bp = Create(u"HalyardServer.WebBusinessProcess");
  // The object has neither page nor session here: the name works without them and starts out
  // empty.
  EXPECT_EQ(Invoke(bp.get(), u"Name", {}, DISPATCH_PROPERTYGET).Text(), u"");
  EXPECT_EQ(Invoke(bp.get(), u"Name", {Arg(u"Order")}, DISPATCH_PROPERTYPUT).hr, S_OK);
  // Asked for in lower case, because names are looked up without regard to case.
  EXPECT_EQ(Invoke(bp.get(), u"name", {}, DISPATCH_PROPERTYGET).Text(), u"Order");
}

namespace {
// Copies the bytes out of a result; a variant of another type gives an empty vector, so a
// comparison with expected bytes fails.
std::vector<BYTE> arrayBytes(const VARIANT& v) {
  std::vector<BYTE> out;
  if (v.vt != (VT_ARRAY | VT_UI1)) return out;
  // These start values describe an empty array: -1 - 0 + 1 = 0 bytes.
  int32_t lo = 0, hi = -1;
  SafeArrayGetLBound(v.parray, 1, &lo);
  SafeArrayGetUBound(v.parray, 1, &hi);
  void* p = nullptr;
  SafeArrayAccessData(v.parray, &p);
  out.assign(static_cast<BYTE*>(p), static_cast<BYTE*>(p) + (hi - lo + 1));
  SafeArrayUnaccessData(v.parray);
  return out;
}
// The returned argument owns the new array, and its destructor frees it.
Arg bytesArg(const std::vector<BYTE>& b) {
  Arg a(0);
  a.v.vt = VT_ARRAY | VT_UI1;
  a.v.parray = SafeArrayCreateVector(VT_UI1, 0, uint32_t(b.size()));
  void* p = nullptr;
  SafeArrayAccessData(a.v.parray, &p);
  // An empty vector may have a null data pointer, which memcpy must not be given.
  if (!b.empty()) std::memcpy(p, b.data(), b.size());
  SafeArrayUnaccessData(a.v.parray);
  return a;
}
}  // namespace

TEST_F(PagewellTest, TextsTravelToUtf8AndBackUnchanged) {
  ComRef<IDispatch> bp = Create(u"HalyardServer.WebBusinessProcess");
  Outcome e = Invoke(bp.get(), u"StringToUTF8", {Arg(u"\u00E9")});
  ASSERT_EQ(e.hr, S_OK);
  EXPECT_EQ(e.result.vt, VT_ARRAY | VT_UI1);
  // U+00E9 has the bits 11 101001: the upper two go into 0xC3, the lower six into 0xA9.
  EXPECT_EQ(arrayBytes(e.result), (std::vector<BYTE>{0xC3, 0xA9}));
  std::u16string longText;
  // Each seventh character is shifted by 0x400 and needs two bytes, the others one: 1429 of the
  // 10000 are shifted, which makes 11429 bytes. Text and byte lengths therefore differ, and mixing
  // them up would show.
  for (int i = 0; i < 10000; ++i) longText += char16_t(u'a' + i % 26 + (i % 7 == 0 ? 0x400 : 0));
  // Covers two bytes, nothing at all, a long text, and a surrogate pair of four bytes followed by
  // a three-byte character.
  for (const std::u16string& text :
       {std::u16string(u"\u00E9"), std::u16string(), longText, std::u16string(u"z\U0001F600\u20AC")}) {
    Outcome to = Invoke(bp.get(), u"StringToUTF8", {Arg(text)});
    ASSERT_EQ(to.hr, S_OK);
    Arg bytes(0);
    // A deep copy, because the outcome and the argument each free their own array.
    VariantCopy(&bytes.v, &to.result);
    Outcome back = Invoke(bp.get(), u"UTF8ToString", {bytes});
    ASSERT_EQ(back.hr, S_OK);
    EXPECT_EQ(back.Text(), text);
  }
  // Each bad sequence decodes to one replacement character.
  Outcome bad = Invoke(bp.get(), u"UTF8ToString", {bytesArg({'a', 0xFF, 0xE2, 0x82, 'b', 0xC0, 0xAF})});
  EXPECT_EQ(bad.Text(), u"a\uFFFD\uFFFDb\uFFFD\uFFFD");
  EXPECT_EQ(Invoke(bp.get(), u"UTF8ToString", {Arg(12)}).hr, E_INVALIDARG);
  EXPECT_EQ(Invoke(bp.get(), u"StringToUTF8").hr, DISP_E_BADPARAMCOUNT);
}

TEST_F(PagewellTest, BothClassesDescribeThemselves) {
  for (const char16_t* progId : {u"HalyardServer.Session", u"HalyardServer.WebBusinessProcess"}) {
    SCOPED_TRACE(narrow(progId));
    ComRef<IDispatch> object = Create(progId);
    uint32_t count = 0;
    EXPECT_EQ(object->GetTypeInfoCount(&count), S_OK);
    // There is one type description, so index 0 is valid and index 1 is refused.
    EXPECT_EQ(count, 1u);
    ComRef<ITypeInfo> info;
    EXPECT_EQ(object->GetTypeInfo(0, 0, info.put()), S_OK);
    EXPECT_TRUE(info);
    ComRef<ITypeInfo> none;
    EXPECT_EQ(object->GetTypeInfo(1, 0, none.put()), DISP_E_BADINDEX);
    ComRef<IProvideClassInfo> classInfo;
    ASSERT_EQ(object->QueryInterface(IProvideClassInfo::IID_, classInfo.putVoid()), S_OK);
    ComRef<ITypeInfo> coclass;
    EXPECT_EQ(classInfo->GetClassInfo(coclass.put()), S_OK);
    EXPECT_TRUE(coclass);
    ComRef<ISupportErrorInfo> errors;
    ASSERT_EQ(object->QueryInterface(ISupportErrorInfo::IID_, errors.putVoid()), S_OK);
    // The interface differs by class, so each object is asked about its own.
    IID iid = std::u16string(progId) == u"HalyardServer.Session"
                  ? IID{0xB16BE471, 0x3BFF, 0x4BCA, {0x91, 0xA0, 0x84, 0x7F, 0x42, 0x60, 0x25, 0x35}}
                  : IID{0x00055FB4, 0x8F10, 0x45B4, {0xAB, 0xDB, 0x56, 0x24, 0x7B, 0x3C, 0xE7, 0x50}};
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(iid), S_OK);
    // Error information is promised for the class's own interface only, not for plain IDispatch.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IDispatch::IID_), S_FALSE);
  }
}

// The inner page's end must not make the session object forget the outer page: Initialize still
// has to know that a page is open and attach.
TEST_F(StandIn, InitializeInAPageAfterANestedPageEndedStillAttaches) {
  ComRef<IDispatch> session = Create(u"HalyardServer.Session");
  host.DeclareSessionObject(u"HalyardServerSession", session.get());
  auto page = host.NewPage();
  host.RunPage(page.get(), {session.get()}, [&] {
    auto inner = host.NewPage();
    host.RunPage(inner.get(), {session.get()}, [&] {});
    // The outer page still runs.
    EXPECT_EQ(Invoke(session.get(), u"Initialize", {Arg(u"shop")}).hr, S_OK);
    EXPECT_EQ(server->Count(0, MSG_ATTACH_SESSION), 1u);
  });
  // The outer page's end sends the detach that matches the late attach.
  EXPECT_EQ(server->Count(0, MSG_DETACH_SESSION), 1u);
}

TEST_F(StandIn, AnUnmatchedPageEndLeavesTheNextPageOutermost) {
  Started();
  // An end with no start before it is accepted quietly. It must leave no debt, or the next page
  // would not count as outermost and would neither attach nor take its objects.
  EXPECT_EQ(Invoke(host.SessionObject(), u"OnEndPage").hr, S_OK);
  auto page = host.NewPage();
  ULONG requestRefs = page->request->refCount();
  host.RunPage(page.get(), {host.SessionObject()}, [&] {
    EXPECT_EQ(server->Count(0, MSG_ATTACH_SESSION), 1u);
    EXPECT_GT(page->request->refCount(), requestRefs);
  });
  EXPECT_EQ(server->Count(0, MSG_DETACH_SESSION), 1u);
  // Back at the baseline: the extra end did not upset the release at the real end.
  EXPECT_EQ(page->request->refCount(), requestRefs);
}

TEST_F(PagewellTest, Utf8ToStringTakesOnlyArraysOfBytes) {
  ComRef<IDispatch> bp = Create(u"HalyardServer.WebBusinessProcess");
  // The element type has to be checked as well as the array flag, since reading other elements as
  // bytes would give nonsense.
  for (VARTYPE vt : {VARTYPE(VT_I4), VARTYPE(VT_VARIANT), VARTYPE(VT_BSTR)}) {
    SCOPED_TRACE(vt);
    Arg a(0);
    // The variant's type matches the array that is created, so clearing the argument frees its
    // elements correctly.
    a.v.vt = VT_ARRAY | vt;
    a.v.parray = SafeArrayCreateVector(vt, 0, 2);
    EXPECT_EQ(Invoke(bp.get(), u"UTF8ToString", {a}).hr, E_INVALIDARG);
  }
}
