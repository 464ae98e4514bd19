// Operations called by plain GET and form POST through the extension's
// dispatch, against the scripted server: the pairs that reach the call, the
// content type a POST must have, the result document and the error pages.
#include "endpoints/soapwell/HttpInvocation.h"
#include "endpoints/soapwell/tests/pagefixture.h"

namespace {
using soaptest::PageFixture;
using wspeer::Node;

const std::string DECLARATION = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// Each test scripts the peer's answers first, then sends requests through Dispatch, and last reads
// the peer's log to see what reached the other side.
class Invocation : public PageFixture {
 protected:
  // The order of the values matters: the first is the return value, and the following ones are
  // results handed back through parameters, as the Sum case shows.
  static wspeer::Answer Values(std::vector<Node> values) {
    wspeer::Answer a;
    a.values = std::move(values);
    return a;
  }
  void StartOrders() {
    wspeer::Script script;
    // A struct or array is a node with empty text whose children stand in position order. The
    // script holds no element names; id, lines, sku and qty appear only in the result document.
    script.methods[u"GetOrder"] =
        Values({Node{u"", {Node{u"12", {}}, Node{u"", {Node{u"", {Node{u"A<1>", {}}, Node{u"2", {}}}},
                                                         Node{u"", {Node{u"B", {}}, Node{u"3", {}}}}}}}}});
    script.methods[u"Count"] = Values({Node{u"5", {}}});
    script.methods[u"Sum"] = Values({Node{u"5", {}}, Node{u"7.5", {}}});
    // This text is itself markup and must come back unchanged, while the "A<1>" in GetOrder must
    // come back escaped.
    script.methods[u"Raw"] = Values({Node{u"<a x=\"1\">&amp;</a>", {}}});
    script.methods[u"Greet"] = Values({Node{u"hello", {}}});
    wspeer::Answer fail;
    fail.fail = true;
    fail.failText = u"No <order> today";
    script.methods[u"Fail"] = fail;
    Start(script);
  }
  HttpTestResponse Post(const std::string& extra, const std::string& body,
                        const std::string& type = FORM_CONTENT_TYPE) {
    // The query is left empty, so the pairs of a POST can come only from its body.
    HttpTestRequest r = Request("POST", extra, "");
    r.contentType = type;
    r.body = body;
    return httpRunTestRequest(Dispatch, r);
  }
  // The parameters of the last call of `method` in the peer's log.
  std::vector<std::u16string> CallParameters(const std::u16string& method) {
    std::vector<std::u16string> texts;
    // Each matching record replaces the texts gathered so far, so the last call wins. A method
    // that was never called gives an empty vector.
    for (const wspeer::Record& r : peer->Log())
      if (r.id == 20 && r.call.text == method) {
        texts.clear();
        for (const Node& n : r.call.items) texts.push_back(n.text);
      }
    return texts;
  }
};

TEST_F(Invocation, PairsReachTheCall) {
  StartOrders();
  // The later OrderId wins, so the call gets 13, and the pair named "other" is dropped without an
  // error.
  HttpTestResponse get = Get("OrderId=12&OrderId=13&other=1", "/GetOrder");
  EXPECT_EQ(get.status, "200 OK") << get.body;
  // The steps compared below include "detach" and "end", so the log is read only after the session
  // has ended.
  ASSERT_TRUE(peer->WaitForEnds(1));
  EXPECT_EQ(CallParameters(u"GetOrder"), std::vector<std::u16string>{u"13"});
  EXPECT_EQ(peer->Steps(), (std::vector<std::string>{"open", "attach", "call:get_WebServiceMetaData",
                                                     "call:GetOrder", "detach", "end"}));

  // The pairs arrive as times, name but the call gets name, times, so position does not come from
  // the form. "%26" becomes "&" only after the pairs are split, and the bytes C3 BC are read as
  // UTF-8 for one character.
  HttpTestResponse post = Post("/Greet", "times=3&name=J%C3%BCrgen+%26+Co");
  EXPECT_EQ(post.status, "200 OK") << post.body;
  EXPECT_TRUE(post.keepConnection);
  EXPECT_EQ(post.body, DECLARATION + "<string>hello</string>\r\n");
  // The count of ends runs on through the whole test, so the second request waits for 2.
  ASSERT_TRUE(peer->WaitForEnds(2));
  EXPECT_EQ(CallParameters(u"Greet"), (std::vector<std::u16string>{u"J\u00fcrgen & Co", u"3"}));
}

TEST_F(Invocation, PostTakesTheFormTypeOnly) {
  StartOrders();
  // The type is compared exactly: a charset parameter or a capital A is enough for a refusal.
  for (const char* type : {"application/x-www-form-urlencoded; charset=utf-8", "Application/x-www-form-urlencoded",
                           "", "text/xml"}) {
    HttpTestResponse resp = Post("/Greet", "name=a&times=1", type);
    EXPECT_EQ(resp.status, "415 Unsupported Media Type") << type;
    EXPECT_EQ(resp.body, "");
    EXPECT_FALSE(resp.keepConnection);
    EXPECT_NE(resp.headers.find("Content-Length: 0\r\n"), std::string::npos);
  }
  // Greet is scripted and would have answered, so an empty log shows that the refusal comes before
  // any session is opened.
  EXPECT_TRUE(peer->Log().empty());
}

TEST_F(Invocation, ResultDocuments) {
  StartOrders();
  // The return value is named after its type, as in <int>, while a result handed back through a
  // parameter takes the parameter's name, as in <Total>. Nested values are indented by two blanks
  // per level.
  struct Case {
    const char* op;
    std::string body;
  } cases[] = {
      {"Count", DECLARATION + "<int>5</int>\r\n"},
      {"Sum?a=1&Total=2", DECLARATION + "<int>5</int>\r\n<Total>7.5</Total>\r\n"},
      {"Raw", DECLARATION + "<a x=\"1\">&amp;</a>\r\n"},
      {"GetOrder?OrderId=12", DECLARATION +
                                  "<Order>\r\n  <id>12</id>\r\n  <lines>\r\n    <Line>\r\n      <sku>A&lt;1&gt;</sku>\r\n"
                                  "      <qty>2</qty>\r\n    </Line>\r\n    <Line>\r\n      <sku>B</sku>\r\n"
                                  "      <qty>3</qty>\r\n    </Line>\r\n  </lines>\r\n</Order>\r\n"},
  };
  for (const Case& c : cases) {
    std::string op = c.op;
    size_t q = op.find('?');
    // An op without "?" is asked for with an empty query. Otherwise "Sum?a=1&Total=2" becomes the
    // path "/Sum" and the query "a=1&Total=2".
    HttpTestResponse resp = q == std::string::npos ? Get("", "/" + op) : Get(op.substr(q + 1), "/" + op.substr(0, q));
    EXPECT_EQ(resp.status, "200 OK") << c.op << resp.body;
    EXPECT_NE(resp.headers.find("Content-Type: text/xml; charset=utf-8\r\n"), std::string::npos);
    EXPECT_EQ(resp.body, c.body) << c.op;
  }
}

TEST_F(Invocation, Failures) {
  wspeer::Script script;
  script.methods[u"GetOrder"] = Values({Node{u"", {Node{u"12", {}}}}});  // one member too few
  wspeer::Answer fail;
  fail.fail = true;
  fail.failText = u"No <order> today";
  script.methods[u"Fail"] = fail;
  Start(script);
  // Parameter names are case-sensitive, so orderid does not supply OrderId. The method name is
  // taken from the path undecoded, hence "Get%22x" in the message, and the peer's failure text is
  // escaped for the page.
  struct Case {
    const char* extra;
    const char* query;
    std::string text;
  } cases[] = {
      {"/GetOrder", "", "Error processing request: Missing parameter 'OrderId'"},
      {"/GetOrder", "orderid=1", "Error processing request: Missing parameter 'OrderId'"},
      {"/Nope", "", "Error processing request: No such method: Nope"},
      {"/Get%22x", "", "Error processing request: No such method: Get%22x"},
      {"/GetOrder", "OrderId=1",
       "Error processing request: Internal web service error: return value does not conform to the return type"},
      {"/Fail", "", "Error processing request: No &lt;order&gt; today"},
  };
  size_t ends = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(PageText(Get(c.query, c.extra)), c.text) << c.extra << c.query;
    // Even an unknown method or a missing parameter costs one session, since the metadata is read
    // from the peer first. Waiting for each end keeps the steps of successive cases from mixing.
    ASSERT_TRUE(peer->WaitForEnds(++ends));
  }
  // A failed invocation ends its session without a detach.
  std::vector<std::string> steps = peer->Steps();
  // The first case alone fills these four steps: the missing parameter is noticed after the
  // metadata call, so GetOrder itself is never called.
  EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + 4),
            (std::vector<std::string>{"open", "attach", "call:get_WebServiceMetaData", "end"}));
  // A form body that starts with "=" has no pairs at all.
  HttpTestRequest r = Request("POST", "/GetOrder", "");
  r.contentType = FORM_CONTENT_TYPE;
  r.body = "=x&OrderId=1";
  EXPECT_EQ(PageText(httpRunTestRequest(Dispatch, r)), "Error processing request: Missing parameter 'OrderId'");
}
}  // namespace
