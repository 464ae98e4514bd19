// The ASP endpoint's answers to the program's requests, its page context and
// its attach and detach, over a socket pair with the test host's page.
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "endpoints/pagewell/tests/pagefixture.h"
#include "platform/registry/registry.h"

using asphost::Value;
using pagetest::Handler;
using pagetest::named;
using pagetest::Out;
using pagetest::PageTest;
using pagetest::Rec;

namespace {
// Compared as a whole text, so a change of wording at the endpoint has to be made here too.
const std::u16string NOT_SUPPORTED =
    u"invalid message, or message not supported by Web Application Server ASP endpoint";

// Offsets count bytes and lengths count UTF-16 units: the file name takes 80 units from byte 116,
// so it ends at 116 + 160 = 276, where the next field starts.
std::u16string fileOf(const Rec& r) { return r.Text(116, 80); }
// A blob takes precedence over the inline text. In the field value message the 80-unit field name
// stands at 276, which moves the value to 276 + 160 = 436; in the record messages the value itself
// stands at 276.
std::u16string valueOf(const Rec& r) {
  return r.BlobLength() ? r.BlobText() : r.Text(r.Id() == MSG_SET_FILE_FIELD_VALUE ? 436 : 276, 256);
}
}  // namespace

// The part after the separator decides the message: Recnum in either case gives a record id, RowID
// a row id, and other field names a field value. The names __Name and Name have no file part and
// must turn up in neither answer.
TEST_F(PageTest, RecordIdsAndFieldValuesFollowTheSeparator) {
  Req().queryString->Add(u"Invoice__recnum", u"5");
  Req().form->Add(u"Customer__Recnum", u"17");
  Req().form->Add(u"Customer__Name", u"Smith");
  Req().form->Add(u"Order__RowID", u"ab12");
  Req().form->Add(u"__Name", u"never");
  Req().form->Add(u"Name", u"never");
  Req().form->Add(u"Customer__", u"empty field");
  InPage([&] {
    Handler h(u"__");
    Serve(h, {Out(MSG_REQUEST_FILE_RECORDS, true).Put32(112, 7)});
    auto recs = Drain();
    // Three identifiers and the closing complete message. Customer__Name and Customer__ split well
    // but name no record, so they are left for the second request.
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].Id(), uint32_t(MSG_SET_FILE_RECORD_ID));  // the query string first
    EXPECT_EQ(fileOf(recs[0]), u"Invoice");
    EXPECT_EQ(valueOf(recs[0]), u"5");
    EXPECT_EQ(recs[1].Id(), uint32_t(MSG_SET_FILE_RECORD_ID));
    EXPECT_EQ(fileOf(recs[1]), u"Customer");
    EXPECT_EQ(valueOf(recs[1]), u"17");
    EXPECT_EQ(recs[2].Id(), uint32_t(MSG_SET_FILE_ROW_ID));
    EXPECT_EQ(fileOf(recs[2]), u"Order");
    EXPECT_EQ(valueOf(recs[2]), u"ab12");
    for (int i = 0; i < 3; ++i) {
      // The number the request carried at offset 112 comes back in each record message, here 7 and
      // in the next request 9.
      EXPECT_EQ(recs[i].Get32(112), 7u);
      EXPECT_EQ(recs[i].Reply(), 0);
      EXPECT_EQ(recs[i].Kind(), 1);  // the ASP endpoint
      EXPECT_EQ(recs[i].Text(4, 50), u"");
    }
    EXPECT_EQ(recs[3].Id(), uint32_t(MSG_COMPLETE));
    EXPECT_EQ(recs[3].Ok(), 1);
    EXPECT_EQ(recs[3].CompleteText(), u"");

    Serve(h, {Out(MSG_REQUEST_FILE_FIELD_VALUES, true).Put32(112, 9)});
    recs = Drain();
    // Two values and the closing message: the Recnum and RowID entries are not repeated as field
    // values.
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].Id(), uint32_t(MSG_SET_FILE_FIELD_VALUE));
    EXPECT_EQ(recs[0].Get32(112), 9u);
    EXPECT_EQ(fileOf(recs[0]), u"Customer");
    EXPECT_EQ(recs[0].Text(276, 80), u"Name");
    EXPECT_EQ(valueOf(recs[0]), u"Smith");
    EXPECT_EQ(fileOf(recs[1]), u"Customer");
    // A name that ends with the separator still has a file, so its value is sent with an empty
    // field name.
    EXPECT_EQ(recs[1].Text(276, 80), u"");
    EXPECT_EQ(valueOf(recs[1]), u"empty field");
    EXPECT_EQ(recs[2].Ok(), 1);
  });
}

// An empty separator splits no name, so both requests succeed with nothing but the closing
// message, although the form holds entries that would match with "__".
TEST_F(PageTest, EmptySeparatorSendsNoRecords) {
  Req().form->Add(u"Customer__Recnum", u"17");
  Req().form->Add(u"Customer__Name", u"Smith");
  InPage([&] {
    Handler h(u"");
    for (uint32_t id : {MSG_REQUEST_FILE_RECORDS, MSG_REQUEST_FILE_FIELD_VALUES}) {
      Serve(h, {Out(id, true)});
      auto recs = Drain();
      ASSERT_EQ(recs.size(), 1u) << id;
      EXPECT_EQ(recs[0].Id(), uint32_t(MSG_COMPLETE));
      EXPECT_EQ(recs[0].Ok(), 1);
    }
  });
}

// The limit is tested from both sides: 253 characters still travel inline, 254 go as a blob.
// Whether the blob ends in a NUL depends on the message, so a reader cannot assume one.
TEST_F(PageTest, LongValuesTravelAsBlobs) {
  Req().queryString->Add(u"short", std::u16string(253, u's'));
  Req().queryString->Add(u"long", std::u16string(254, u'l'));
  Req().form->Add(u"Big__Recnum", std::u16string(300, u'r'));
  Req().form->Add(u"Big__Note", std::u16string(300, u'n'));
  Req().form->Add(u"Edge__Note", std::u16string(253, u'e'));
  InPage([&] {
    Handler h(u"__");
    Rec shortAnswer = Ask(h, named(MSG_HTML_QUERY_STRING, u"short"));
    EXPECT_EQ(shortAnswer.Ok(), 1);
    EXPECT_EQ(shortAnswer.BlobLength(), 0u);
    EXPECT_EQ(shortAnswer.CompleteText(), std::u16string(253, u's'));

    Rec longAnswer = Ask(h, named(MSG_HTML_QUERY_STRING, u"long"));
    EXPECT_EQ(longAnswer.Ok(), 1);
    // 254 characters and the NUL make 255 units, or 510 bytes. The inline text stays empty when
    // the blob is used.
    ASSERT_EQ(longAnswer.BlobLength(), 510u);
    EXPECT_EQ(longAnswer.BlobText(), std::u16string(254, u'l') + u'\0');
    EXPECT_EQ(longAnswer.CompleteText(), u"");

    Serve(h, {Out(MSG_REQUEST_FILE_RECORDS, true)});
    auto recs = Drain();
    ASSERT_EQ(recs.size(), 2u);
    // 300 characters at two bytes each.
    ASSERT_EQ(recs[0].BlobLength(), 600u);  // no NUL
    EXPECT_EQ(recs[0].BlobText(), std::u16string(300, u'r'));
    EXPECT_EQ(recs[0].Text(276, 256), u"");

    Serve(h, {Out(MSG_REQUEST_FILE_FIELD_VALUES, true)});
    recs = Drain();
    ASSERT_EQ(recs.size(), 3u);
    // The same 300 characters as above, but 301 units with the NUL, hence 602 bytes.
    ASSERT_EQ(recs[0].BlobLength(), 602u);  // with the NUL
    EXPECT_EQ(recs[0].BlobText(), std::u16string(300, u'n') + u'\0');
    EXPECT_EQ(recs[1].BlobLength(), 0u);
    EXPECT_EQ(recs[1].Text(436, 256), std::u16string(253, u'e'));
  });
}

TEST_F(PageTest, OutputFromTextBlobAndPlainText) {
  // Seven bytes hold three whole UTF-16 units and half of a fourth. The half is dropped, so "abc"
  // is what reaches the page.
  std::vector<BYTE> seven = {'a', 0, 'b', 0, 'c', 0, 'd'};  // odd length, no NUL
  std::u16string three00(300, u'x');
  InPage([&] {
    Handler h(u"__");
    // The text comes inline at 116 or as a blob, and a 1 at offset 112 marks it as plain text to
    // be HTML-encoded. The messages cover both ways with and without encoding, and the expected
    // writes stand in the order sent.
    Serve(h, {Out(MSG_OUTPUT).PutText(116, u"<b>bold</b>"), Out(MSG_OUTPUT).Blob(seven),
              Out(MSG_OUTPUT).BlobText(three00, true), Out(MSG_OUTPUT).Put32(112, 1).PutText(116, u"a<b & \"c\""),
              Out(MSG_OUTPUT).Put32(112, 1).BlobText(u"x>y" + std::u16string(260, u'z'), true)});
    EXPECT_TRUE(Drain().empty());  // output is never answered
  });
  ASSERT_EQ(Resp().writes.size(), 5u);
  EXPECT_EQ(Resp().writes[0], u"<b>bold</b>");
  EXPECT_EQ(Resp().writes[1], u"abc");
  EXPECT_EQ(Resp().writes[2], three00);
  EXPECT_EQ(Resp().writes[3], u"a&lt;b &amp; &quot;c&quot;");
  // Encoding applies to blobs as well, and the blob's closing NUL must not become part of the
  // output.
  EXPECT_EQ(Resp().writes[4], u"x&gt;y" + std::u16string(260, u'z'));
}

// When the encoder fails, plain text has to be dropped: writing it raw would turn the user's text
// into live markup. The second message is not plain text, needs no encoder and must still get
// through.
TEST_F(PageTest, PlainTextIsNeverWrittenUnencoded) {
  host.server->failEncode = true;
  InPage([&] {
    Handler h(u"");
    Serve(h, {Out(MSG_OUTPUT).Put32(112, 1).PutText(116, u"<script>"), Out(MSG_OUTPUT).PutText(116, u"<p>")});
  });
  // Comparing the whole list also proves that the failed message left no empty write behind.
  EXPECT_EQ(Resp().writes, std::vector<std::u16string>{u"<p>"});
}

// The cookie name stands at 112 and the key at 622, which is 112 + 255 units of two bytes. An
// empty key asks for the cookie's whole value.
TEST_F(PageTest, CookiesReadWithAndWithoutKey) {
  Req().AddCookie(u"prefs", u"whole", {{u"lang", u"de"}});
  Req().cookies->Add(u"flat", u"not an object");
  InPage([&] {
    Handler h(u"");
    struct Case {
      std::u16string cookie, key;
      uint16_t ok;
      // A missing cookie or key is a success with empty text, and names match in any case. Only
      // the entry that is plain text instead of a cookie object is a failure.
      std::u16string text;
    } cases[] = {
        {u"prefs", u"", 1, u"whole"},
        {u"PREFS", u"lang", 1, u"de"},
        {u"prefs", u"none", 1, u""},
        {u"absent", u"", 1, u""},
        {u"flat", u"", 0, u"Unable to get the cookie value"},
    };
    for (const Case& c : cases) {
      Rec r = Ask(h, Out(MSG_GET_COOKIE, true).PutText(112, c.cookie).PutText(622, c.key));
      EXPECT_EQ(r.Ok(), c.ok) << std::string(c.cookie.begin(), c.cookie.end());
      EXPECT_EQ(r.CompleteText(), c.text);
    }
  });
}

TEST_F(PageTest, CookiesSetAndTheirAttributes) {
  InPage([&] {
    Handler h(u"");
    // Both messages for cart must add up: the keyed value may not replace the whole value set
    // before it. The keyed one is too long for inline text and comes as a blob.
    Serve(h, {Out(MSG_SET_COOKIE).PutText(112, u"cart").PutText(1132, u"3 items"),
              Out(MSG_SET_COOKIE).PutText(112, u"cart").PutText(622, u"id").BlobText(std::u16string(400, u'k'), false),
              Out(MSG_SET_COOKIE_ATTRIB).PutText(112, u"cart").PutDouble(624, 0).PutText(632, u"").PutText(1142, u""),
              Out(MSG_SET_COOKIE).PutText(112, u"visit").PutText(1132, u"1"),
              Out(MSG_SET_COOKIE_ATTRIB)
                  .PutText(112, u"visit")
                  .PutDouble(624, 46000.5)
                  .PutText(632, u"example.com")
                  .PutText(1142, u"/shop")
                  .Put32(1652, 0x10001)});
    EXPECT_TRUE(Drain().empty());
  });
  auto* cart = Resp().Cookie(u"cart");
  ASSERT_NE(cart, nullptr);
  EXPECT_EQ(cart->value, u"3 items");
  EXPECT_EQ(cart->keys[u"id"], std::u16string(400, u'k'));
  // An expiry of 0 means that none is set on the cookie. Empty domain and path and a secure flag
  // of 0 are passed on all the same.
  EXPECT_FALSE(cart->expiresSet);
  EXPECT_TRUE(cart->domainSet);
  EXPECT_TRUE(cart->pathSet);
  EXPECT_EQ(cart->domain, u"");
  EXPECT_EQ(cart->path, u"");
  EXPECT_TRUE(cart->secureSet);
  EXPECT_EQ(cart->secure, 0);
  auto* visit = Resp().Cookie(u"visit");
  ASSERT_NE(visit, nullptr);
  // 46000.5 has an exact binary form, so comparing the doubles for equality is sound.
  EXPECT_EQ(visit->expires, 46000.5);
  EXPECT_EQ(visit->domain, u"example.com");
  EXPECT_EQ(visit->path, u"/shop");
  // The message carried 0x10001 and the cookie gets 1, which is also the value of its low 16 bits.
  EXPECT_EQ(visit->secure, 1);
}

// What counts as failure differs by collection: an absent form field or query string name fails,
// an absent server variable gives success with empty text. A form field that is present but blank
// is a success too.
TEST_F(PageTest, ValueFailuresAnswerTheirTexts) {
  Req().form->Add(u"present", u"yes");
  Req().form->Add(u"blank", u"");
  Req().form->Add(u"object",
                  Value(static_cast<IDispatch*>(static_cast<asphost::NoMembers<IServer>*>(host.server.get()))));
  Req().serverVariables->Add(u"REMOTE_ADDR", u"10.1.2.3");
  InPage([&] {
    Handler h(u"");
    struct Case {
      const char* what;
      Out message;
      uint16_t ok;
      std::u16string text;
    } cases[] = {
        {"form value", named(MSG_HTML_FORM_VALUE, u"present"), 1, u"yes"},
        {"empty text is a value", named(MSG_HTML_FORM_VALUE, u"blank"), 1, u""},
        {"absent field", named(MSG_HTML_FORM_VALUE, u"absent"), 0, u"Unable to get the form value"},
        {"not text", named(MSG_HTML_FORM_VALUE, u"object"), 0, u"Unable to get the form value"},
        {"name without NUL", named(MSG_HTML_FORM_VALUE, std::u16string(256, u'p')), 0, u"Unable to get the form value"},
        {"absent query", named(MSG_HTML_QUERY_STRING, u"q"), 0, u"Unable to get the query string value"},
        {"variable", named(MSG_HTTP_SERVER_VARIABLE, u"remote_addr"), 1, u"10.1.2.3"},
        {"absent variable", named(MSG_HTTP_SERVER_VARIABLE, u"NOPE"), 1, u""},
        // A blob the message does not use is passed over.
        {"stray blob", named(MSG_HTML_FORM_VALUE, u"present").BlobText(u"junk", true), 1, u"yes"},
    };
    for (const Case& c : cases) {
      Rec r = Ask(h, c.message);
      EXPECT_EQ(r.Ok(), c.ok) << c.what;
      EXPECT_EQ(r.CompleteText(), c.text) << c.what;
    }
    // From here the collections themselves cannot be had, so even the names that answered above
    // must give the failure texts.
    Req().failForm = true;
    Req().failServerVariables = true;
    Req().failCookies = true;
    EXPECT_EQ(Ask(h, named(MSG_HTML_FORM_VALUE, u"present")).CompleteText(), u"Unable to get the form value");
    EXPECT_EQ(Ask(h, named(MSG_HTTP_SERVER_VARIABLE, u"REMOTE_ADDR")).CompleteText(),
              u"Unable to get the server variable");
    EXPECT_EQ(Ask(h, Out(MSG_GET_COOKIE, true).PutText(112, u"c")).CompleteText(), u"Unable to get the cookie value");
  });
}

// The query string is walked before the form. A fault in the first therefore ends the request with
// no record sent, while a fault in the form comes after the query string's record has gone out.
TEST_F(PageTest, CollectionsThatCannotBeWalked) {
  Req().queryString->Add(u"Q__Recnum", u"1");
  Req().form->Add(u"F__Recnum", u"2");
  struct Case {
    const char* what;
    std::function<void(asphost::Request&)> fault;
    std::u16string records, fields;
    size_t sentBefore;  // record messages sent before the failure
  } cases[] = {
      {"query string", [](asphost::Request& r) { r.failQueryString = true; },
       u"Unable to sync query string record identifiers", u"Unable to sync query string file/field values", 0},
      {"query enumerator", [](asphost::Request& r) { r.queryString->failEnum = true; },
       u"Unable to sync query string record identifiers", u"Unable to sync query string file/field values", 0},
      {"query enumeration interface", [](asphost::Request& r) { r.queryString->enumWithoutInterface = true; },
       u"Unable to sync query string record identifiers", u"Unable to sync query string file/field values", 0},
      {"form", [](asphost::Request& r) { r.failForm = true; }, u"Unable to sync form field record identifiers",
       u"Unable to sync form file/field values", 1},
      {"form item", [](asphost::Request& r) { r.form->failItems = true; },
       u"Unable to sync form field record identifiers", u"Unable to sync form file/field values", 1},
  };
  for (const Case& c : cases) {
    // Each case needs a page of its own, as the faults are lasting flags on the page's objects.
    // The page is filled first, so that the fault alone explains a missing record.
    page = host.NewPage();
    Req().queryString->Add(u"Q__Recnum", u"1");
    Req().queryString->Add(u"Q__Name", u"n");
    Req().form->Add(u"F__Recnum", u"2");
    Req().form->Add(u"F__Name", u"m");
    c.fault(Req());
    InPage([&] {
      Handler h(u"__");
      Serve(h, {Out(MSG_REQUEST_FILE_RECORDS, true)});
      auto recs = Drain();
      // Messages already sent are not taken back. With a form fault the program receives the Q
      // record and then the failure, two messages in all, so it must look at the closing one
      // before relying on the rest.
      ASSERT_EQ(recs.size(), c.sentBefore + 1) << c.what;
      EXPECT_EQ(recs.back().Ok(), 0) << c.what;
      EXPECT_EQ(recs.back().CompleteText(), c.records) << c.what;
      Serve(h, {Out(MSG_REQUEST_FILE_FIELD_VALUES, true)});
      recs = Drain();
      ASSERT_EQ(recs.size(), c.sentBefore + 1) << c.what;
      EXPECT_EQ(recs.back().CompleteText(), c.fields) << c.what;
    });
  }
}

TEST_F(PageTest, UnservedRequestsAndTheReservedOne) {
  InPage([&] {
    Handler h(u"");
    // Five messages go out and four of them ask for a reply, yet three answers are expected. The
    // answers do not name their request, so the count is the only check that one asking message
    // stays unanswered.
    Serve(h, {Out(MSG_RESERVED505, true), Out(MSG_LOG_EVENT, false), Out(MSG_LOG_EVENT, true),
              Out(MSG_GET_WEB_SERVICE_REQUEST_HEADERS, true), Out(MSG_DD_VALUE, true).BlobText(u"skipped", true)});
    auto recs = Drain();
    ASSERT_EQ(recs.size(), 3u);
    for (const Rec& r : recs) {
      EXPECT_EQ(r.Id(), uint32_t(MSG_COMPLETE));
      EXPECT_EQ(r.Ok(), 0);
      EXPECT_EQ(r.CompleteText(), NOT_SUPPORTED);
    }
  });
}

TEST_F(PageTest, ContextLookUpTakesNothingForGood) {
  ULONG sessionRefs = aspSession->refCount(), hostSessionRefs = host.session->refCount();
  InPage([&] {
    Handler h(u"");
    // The result points into the session object itself and carries no reference, so it is valid
    // only as long as that session lives.
    ASSERT_EQ(h.GetContext(), &aspSession->info);
    // The page's own references are the stand-in's; the look-up leaves none.
    EXPECT_EQ(aspSession->refCount(), sessionRefs);
  });
  // Checked after the page has ended, when the references held for its run are gone as well.
  EXPECT_EQ(host.session->refCount(), hostSessionRefs);
}

TEST_F(PageTest, NoContextRefusesEveryRequest) {
  // Outside a page there is no object context at all.
  {
    Handler h(u"");
    EXPECT_EQ(h.GetContext(), nullptr);
    EXPECT_EQ(h.EnsureTransporter(), E_FAIL);
    // Attach without a context returns quietly and leaves the handler unattached.
    h.Attach();
    EXPECT_FALSE(h.IsAttached());
  }
  // A page whose session declares no endpoint session object.
  asphost::Host bare;
  auto barePage = bare.NewPage();
  barePage->request->form->Add(u"x", u"1");
  bare.RunPage(barePage.get(), {}, [&] {
    Handler h(u"");
    EXPECT_EQ(h.GetContext(), nullptr);
    EXPECT_EQ(h.EnsureTransporter(), E_FAIL);
    // Served on a transporter of its own, every answer is the failure text.
    CMessageTransporter t(endpointEnd, endpointEnd, &h, 60000, 60000, nullptr);
    // All requests are queued before Transact runs, with the complete message last, so they are
    // served before it is reached.
    Write(named(MSG_HTML_FORM_VALUE, u"x").bytes);
    Write(Out(MSG_REQUEST_FILE_RECORDS, true).bytes);
    Write(Out(MSG_OUTPUT).PutText(116, u"lost").bytes);
    Write(pagetest::completeBytes());
    t.Transact(false);
    auto recs = Drain();
    // Output gets no answer even when it is lost, so only two of the three requests show up here;
    // the empty list of writes below covers the third.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].CompleteText(), u"Unable to get the form value");
    EXPECT_EQ(recs[1].CompleteText(), u"Unable to sync query string record identifiers");
  });
  EXPECT_TRUE(barePage->response->writes.empty());
}

TEST_F(PageTest, AttachAndDetachOncePerPairing) {
  Req().form->Add(u"who", u"me");
  InPage([&] {
    Handler h(u"");
    // A question of the program's attach event arrives before the answer.
    Write(named(MSG_HTML_FORM_VALUE, u"who").bytes);
    Write(pagetest::completeBytes());
    h.Attach();
    EXPECT_TRUE(h.IsAttached());
    h.Attach();  // already attached: nothing sent
    auto recs = Drain();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].Id(), uint32_t(MSG_ATTACH_SESSION));
    EXPECT_EQ(recs[0].Reply(), 1);
    EXPECT_EQ(recs[0].Kind(), 1);
    EXPECT_EQ(recs[1].CompleteText(), u"me");

    // Detach waits for an answer as Attach does, so it too is queued first. The second Detach has
    // none waiting and must send nothing.
    Write(pagetest::completeBytes());
    h.Detach();
    EXPECT_FALSE(h.IsAttached());
    h.Detach();
    recs = Drain();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Id(), uint32_t(MSG_DETACH_SESSION));
    EXPECT_EQ(recs[0].Reply(), 1);

    // The server goes away: attach swallows the failure and keeps its mark.
    ::close(serverEnd);
    // The descriptor number may be given out again by the system, so it must not be kept after the
    // close.
    serverEnd = -1;
    EXPECT_NO_THROW(h.Attach());
    EXPECT_TRUE(h.IsAttached());
    EXPECT_NO_THROW(h.Detach());
    EXPECT_FALSE(h.IsAttached());
  });
}

// The split is made at the first separator, so A__B__C gives A and B__C. The file part must not be
// empty, the field part may be.
TEST(SplitKey, Cases) {
  struct Case {
    std::u16string separator, name;
    bool split;
    std::u16string file, field;
  } cases[] = {
      {u"__", u"Customer__Name", true, u"Customer", u"Name"},
      {u"__", u"Customer__", true, u"Customer", u""},
      {u"__", u"__Name", false, u"", u""},
      {u"__", u"Name", false, u"", u""},
      {u"__", u"A__B__C", true, u"A", u"B__C"},
      {u"", u"A__B", false, u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string file, field;
    EXPECT_EQ(SplitKey(c.separator, c.name, file, field), c.split);
    // The two outputs are checked only after a split; what they hold otherwise is left open.
    if (c.split) {
      EXPECT_EQ(file, c.file);
      EXPECT_EQ(field, c.field);
    }
  }
}

TEST_F(PageTest, DebugPipeWaitsWithoutTimeOut) {
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array. It
  // then holds the real path used for the registry and the final removal.
  char tmpl[] = "/tmp/vxpageregXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string registry = std::string(tmpl) + "/registry";
  std::filesystem::create_directories(registry);
  // Has to be set before the first registry call, so that the key is created in the temporary
  // directory and not in a registry shared with other runs.
  setenv("VX_REGISTRY_DIR", registry.c_str(), 1);
  HKEY key = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tellmarch Worldwide\\Visual Morvex\\12.0\\Halyard Server",
                            0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            0);
  // Must stay well below the 500 milliseconds after which the late answer comes, or the second
  // half would pass without proving anything.
  DWORD shortWait = 100;
  ASSERT_EQ(RegSetValueExW(key, u"TransactionTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&shortWait), 4), 0);
  RegCloseKey(key);
  BYTE attach[MESSAGE_BUFFER_SIZE];
  CMessageTransporter::InitMessage(attach, MSG_ATTACH_SESSION, true);
  InPage([&] {
    {
      // The registry's time-out: an answer that never comes ends the wait.
      Handler h(u"");
      ASSERT_EQ(h.EnsureTransporter(), S_OK);
      EXPECT_THROW(h.Transporter()->Transact(true, nullptr, attach), CMessageTransporter::CMessageTimeOutException);
    }
    // Takes the first attach message off the socket before the second one is sent.
    Drain();
    // On the debug pipe the same wait outlasts the time-out.
    aspSession->info.debugPipe = true;
    // A new handler is needed, made after the flag is set, so that its transporter is set up for
    // the debug pipe.
    Handler h(u"");
    ASSERT_EQ(h.EnsureTransporter(), S_OK);
    // The answer must come from another thread, since Transact holds this one. No ASSERT may stand
    // between here and the join: it would leave the lambda with the thread still joinable, and its
    // destructor would end the process.
    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      Write(pagetest::completeBytes());
    });
    EXPECT_NO_THROW(h.Transporter()->Transact(true, nullptr, attach));
    late.join();
  });
  // An ASSERT that fails inside the page's lambda leaves only the lambda, so this clean-up still
  // runs and later tests do not see the temporary registry.
  unsetenv("VX_REGISTRY_DIR");
  std::filesystem::remove_all(tmpl);
}
