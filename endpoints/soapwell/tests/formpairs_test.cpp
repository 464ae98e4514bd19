// Decoding of query strings and form bodies: the same text read both ways.
#include <gtest/gtest.h>

#include <string>

#include "endpoints/soapwell/FormPairs.h"
#include "platform/httpext/httptesthost.h"

namespace {
using namespace std::string_literals;

// Escapes are decoded in one pass, to raw bytes. A % with fewer than two characters after it stays
// as it is, and hex reading stops at the first character that is no hex digit: %4z gives byte 4,
// %z4 gives byte 0, and %%41 takes "%4" as its two digits, leaving a zero byte and "1".
TEST(FormPairs, UrlDecode) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a+b%2Bc", "a b+c"}, {"%41%", "A%"},      {"%zz", "\0"s},    {"%4z", "\x04"s},  {"%z4", "\0"s},
      {"%", "%"},           {"%4", "%4"},        {"%%41", "\0"s "1"}, {"%2541", "%41"}, {"++", "  "},
      {"%e9t%C3%A9", "\xe9t\xc3\xa9"}, {"", ""}, {"plain", "plain"},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    UrlDecode(text);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

// A name runs to the next "=", so "&" ends only a value: a=1&&b=2 yields a and &b. Of two equal
// names the later wins. The two readers differ only on an empty name.
TEST(FormPairs, QueryAndFormBody) {
  struct Case {
    std::string text;
    NameValueMap query, form;
  } cases[] = {
      {"v=a+b%2Bc", {{"v", "a b+c"}}, {{"v", "a b+c"}}},
      {"v=%41%", {{"v", "A%"}}, {{"v", "A%"}}},
      {"v=%zz", {{"v", "\0"s}}, {{"v", "\0"s}}},
      {"a&b=c", {{"a&b", "c"}}, {{"a&b", "c"}}},
      {"=x&a=1", {{"", "x"}, {"a", "1"}}, {}},
      {"a=1&a=2", {{"a", "2"}}, {{"a", "2"}}},
      {"a", {{"a", ""}}, {{"a", ""}}},
      {"a=", {{"a", ""}}, {{"a", ""}}},
      {"a=1&", {{"a", "1"}}, {{"a", "1"}}},
      {"a=1&&b=2", {{"a", "1"}, {"&b", "2"}}, {{"a", "1"}, {"&b", "2"}}},
      {"a=x=y&b", {{"a", "x=y"}, {"b", ""}}, {{"a", "x=y"}, {"b", ""}}},
      {"%3D=%26", {{"=", "&"}}, {{"=", "&"}}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseQueryString(c.text), c.query) << c.text;
    HttpTestRequest r;
    r.method = "POST";
    r.body = c.text;
    // With nothing preloaded and a read size of 2, an escape such as %2B cannot arrive in one
    // read.
    r.preloaded = 0;
    r.readSizes = {2};
    CHttpTestHost host(r);
    httputils::CHttpInputStream body(host.ecb());
    EXPECT_EQ(ParseFormBody(body), c.form) << c.text;
  }
}

}  // namespace
