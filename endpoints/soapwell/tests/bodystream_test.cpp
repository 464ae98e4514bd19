// The request body stream over the test host: preloaded bytes first, at
// most one client read per call, tokens across chunk borders, a failed
// read ending the body; and the SOAP request reader pulling from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "endpoints/soapwell/FormPairs.h"
#include "endpoints/soapwell/HttpInputStream.h"
#include "endpoints/soapwell/SoapRequestParser.h"
#include "platform/httpext/httptesthost.h"
#include "soapfixture.h"

using httputils::CHttpInputStream;

namespace {

// Of the body, `preloaded` bytes come with the request and the rest through client reads; SIZE_MAX
// stands for the whole body. Client reads give at most the listed sizes, and the last size goes on
// for later reads: {7} gives 7 bytes each time.
HttpTestRequest bodyRequest(const std::string& body, size_t preloaded, std::vector<uint32_t> readSizes = {}) {
  HttpTestRequest r;
  r.method = "POST";
  r.body = body;
  r.preloaded = preloaded;
  r.readSizes = std::move(readSizes);
  return r;
}

// Everything the stream hands out with reads of `piece` bytes.
std::string drain(CHttpInputStream& in, int32_t piece) {
  std::string all;
  // Counted from the current position, so that the stream may also be drained after a token was
  // taken from it.
  const uint32_t start = in.CurPos();
  std::vector<char> buf(static_cast<size_t>(piece));
  for (;;) {
    int32_t n = in.Read(buf.data(), piece);
    EXPECT_GE(n, 0);
    if (n <= 0) return all;
    all.append(buf.data(), size_t(n));
    // The position must grow by exactly the bytes handed out, whatever was fetched from the
    // client.
    EXPECT_EQ(in.CurPos(), start + all.size());
  }
}

// Steps of 7 through 26 letters give "ahovc..." and repeat only after 26 bytes, so lost or swapped
// chunks show up. There are letters only, so no delimiter or escape of a form occurs in it.
std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; i++) s[i] = char('a' + (i * 7) % 26);
  return s;
}

TEST(BodyStream, RawReads) {
  const std::string body = pattern(5000);
  // The rows vary where the preloaded part ends, how short the client reads are and how large the
  // caller's buffer is. With 4999 of 5000 bytes preloaded, a single byte is left for the client.
  struct Case {
    size_t preloaded;
    std::vector<uint32_t> readSizes;
    int32_t piece;
  } cases[] = {
      {5000, {}, 4096}, {0, {}, 4096}, {1000, {}, 700}, {1000, {1}, 4096}, {4999, {3, 1000}, 64}, {SIZE_MAX, {}, 1},
  };
  for (const Case& c : cases) {
    CHttpTestHost host(bodyRequest(body, c.preloaded, c.readSizes));
    CHttpInputStream in(host.ecb());
    EXPECT_EQ(drain(in, c.piece), body) << c.preloaded << "/" << c.piece;
    const HttpTestResponse& resp = host.response();
    size_t fromClient = 0;
    for (uint32_t g : resp.readsGiven) fromClient += g;
    // The client supplies just what was not preloaded: 4000 bytes for a preloaded 1000, none for
    // SIZE_MAX, which the minimum cuts to the body's size.
    EXPECT_EQ(fromClient, body.size() - std::min(c.preloaded, body.size()));
    // No client read is asked for nothing, nor past the body's end.
    size_t left = body.size() - std::min(c.preloaded, body.size());
    for (size_t i = 0; i < resp.readsAsked.size(); i++) {
      EXPECT_GT(resp.readsAsked[i], 0u);
      EXPECT_LE(resp.readsAsked[i], left);
      // Lowered by the bytes given, not those asked for, since a short read leaves the rest to be
      // asked for again.
      left -= resp.readsGiven[i];
    }
    if (c.preloaded >= body.size()) {
      EXPECT_TRUE(resp.readsAsked.empty());
    }
  }
}

TEST(BodyStream, OneClientReadPerCall) {
  CHttpTestHost host(bodyRequest(pattern(100), 10, {7}));
  CHttpInputStream in(host.ecb());
  char buf[100];
  EXPECT_EQ(in.Read(buf, 100), 17);  // the preloaded 10 and one short client read
  // The buffer has 90 bytes free after the preloaded 10, and 90 bytes of the body are left, so 90
  // are asked for although 7 arrive. The call returns with these instead of waiting for more.
  EXPECT_EQ(host.response().readsAsked, std::vector<uint32_t>({90}));
  EXPECT_EQ(in.Read(buf, 100), 7);
  // 17 and 7 bytes have been handed out.
  EXPECT_EQ(in.CurPos(), 24u);
}

TEST(BodyStream, EmptyBody) {
  CHttpTestHost host(bodyRequest("", 0));
  CHttpInputStream in(host.ecb());
  char buf[16];
  EXPECT_EQ(in.Read(buf, 16), 0);
  EXPECT_EQ(in.ReadToken('='), "");
  EXPECT_TRUE(host.response().readsAsked.empty());
}

// The body has no "=", so the token ends only where the body does. The second call must give an
// empty token and leave the position at 1024, wherever the preloaded part ended.
TEST(BodyStream, TokenOf1024BytesThenEmpty) {
  const std::string body = pattern(1024);
  for (size_t preloaded : {size_t(1024), size_t(0), size_t(500)}) {
    CHttpTestHost host(bodyRequest(body, preloaded));
    CHttpInputStream in(host.ecb());
    EXPECT_EQ(in.ReadToken('='), body);
    EXPECT_EQ(in.ReadToken('='), "");
    EXPECT_EQ(in.CurPos(), 1024u);
  }
}

TEST(BodyStream, ReadAfterTokenGivesTheHeldBytesFirst) {
  CHttpTestHost host(bodyRequest("name=rest of the body", 0, {8}));
  CHttpInputStream in(host.ecb());
  EXPECT_EQ(in.ReadToken('='), "name");
  // The first client read brings "name=res". The position counts the name and its delimiter only;
  // the three bytes held back must come out before anything newly read.
  EXPECT_EQ(in.CurPos(), 5u);
  EXPECT_EQ(drain(in, 3), "rest of the body");
}

TEST(BodyStream, FormSplitAcrossReadsGivesTheSameTokens) {
  const std::string body = "alpha=1&beta=two+words&gamma=%41%42&delta=" + pattern(3000) + "&e=";
  NameValueMap preloaded;
  {
    CHttpTestHost host(bodyRequest(body, SIZE_MAX));
    CHttpInputStream in(host.ecb());
    preloaded = ParseFormBody(in);
    EXPECT_TRUE(host.response().readsAsked.empty());
  }
  // The closing "e=" counts as a pair with an empty value.
  ASSERT_EQ(preloaded.size(), 5u);
  EXPECT_EQ(preloaded["beta"], "two words");
  EXPECT_EQ(preloaded["gamma"], "AB");
  // Chunk borders just before, on and after each delimiter.
  for (uint32_t chunk : {1u, 5u, 6u, 7u, 8u, 13u, 1023u, 1024u}) {
    for (size_t pre : {size_t(0), size_t(5), size_t(6)}) {
      CHttpTestHost host(bodyRequest(body, pre, {chunk}));
      CHttpInputStream in(host.ecb());
      EXPECT_EQ(ParseFormBody(in), preloaded) << chunk << "/" << pre;
    }
  }
}

TEST(BodyStream, FailedReadEndsTheBody) {
  const std::string body = pattern(3000);
  CHttpTestHost host([&] {
    HttpTestRequest r = bodyRequest(body, 100, {400});
    // Client reads are counted from zero: two reads of 400 bytes succeed and the third fails,
    // which leaves 100 + 400 + 400 = 900 bytes.
    r.failingRead = 2;
    return r;
  }());
  CHttpInputStream in(host.ecb());
  EXPECT_EQ(drain(in, 4096), body.substr(0, 900));
  char buf[8];
  EXPECT_EQ(in.Read(buf, 8), 0);
  EXPECT_EQ(in.ReadToken('&'), "");
  EXPECT_EQ(host.response().readsAsked.size(), 3u);  // the failed one is not tried again

  CHttpTestHost failing([&] {
    // "a=1&" is preloaded, the first read brings "b=" and the second fails. The pair begun is kept
    // with an empty value, and "c" never appears.
    HttpTestRequest r = bodyRequest("a=1&b=2&c=3", 4, {2});
    r.failingRead = 1;
    return r;
  }());
  CHttpInputStream form(failing.ecb());
  NameValueMap pairs = ParseFormBody(form);
  EXPECT_EQ(pairs, (NameValueMap{{"a", "1"}, {"b", ""}}));
}

TEST(BodyStream, HostClaimingMoreThanTheBody) {
  std::string bytes = "abc=1";
  HttpTestRequest r = bodyRequest(bytes, SIZE_MAX);
  CHttpTestHost host(r);
  // Set after the host is built, so the block claims 1000 preloaded bytes while the body has 5.
  // The stream must stop at the body's length, or it would hand out memory behind it.
  host.ecb()->cbAvailable = 1000;  // more than the body
  CHttpInputStream in(host.ecb());
  EXPECT_EQ(drain(in, 64), bytes);
}

// The SOAP request reader takes the stream as its input.
class BodyStreamSoap : public soaptest::ProductDir {};

TEST_F(BodyStreamSoap, RequestParsedFromPreloadedAndReadBytes) {
  CWebServiceMetaData meta(soaptest::metadata(
      u"<operation name=\"Echo\"><parameter name=\"item\" type=\"string\"/></operation>"));
  std::string body =
      "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<s:Body><m:Echo xmlns:m=\"urn:shop\"><item>42</item></m:Echo></s:Body></s:Envelope>";
  for (size_t pre : {body.size(), size_t(0), size_t(50)}) {
    // Chunks of 9 bytes split tags and names, and a preloaded part of 50 bytes ends inside the
    // envelope's namespace address. The parsed call must not depend on these borders.
    CHttpTestHost host(bodyRequest(body, pre, {9}));
    CHttpInputStream in(host.ecb());
    WebServiceCall call = ParseSoapRequest(meta, in);
    ASSERT_NE(call.operation, nullptr);
    ASSERT_EQ(call.parameters.size(), 1u);
    EXPECT_EQ(call.parameters[0].text, u"42");
    if (pre == body.size()) {
      EXPECT_TRUE(host.response().readsAsked.empty());
    }
  }
}

}  // namespace
