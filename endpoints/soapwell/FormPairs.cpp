/*
 * Splits name/value text at "=" and "&" and decodes the parts afterwards, so an escaped separator
 * such as %26 stays data. The query is cut from a string in memory, the form body token by token
 * from its stream; both end in the same kind of map.
 */
#include "endpoints/soapwell/FormPairs.h"

namespace {
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void UrlDecode(std::string& text) {
  size_t p = 0;
  while ((p = text.find_first_of("+%", p)) != std::string::npos) {
    if (text[p] == '+') {
      text[p] = ' ';
      // The position need not move: the blank written here no longer matches the search.
      continue;
    }
    if (text.size() - p < 3) {
      p++;
      continue;
    }
    int value = 0;
    int high = hexDigit(text[p + 1]);
    if (high >= 0) {
      int low = hexDigit(text[p + 2]);
      // "%41" gives 0x41, "%4z" gives 4 and "%zz" gives 0; all three characters are consumed in
      // each case.
      value = low >= 0 ? high * 16 + low : high;
    }
    text.replace(p, 3, 1, char(value));
    p++;
  }
}

NameValueMap ParseQueryString(const std::string& query) {
  NameValueMap pairs;
  size_t p = 0;
  // "a=1&b" gives "a" with "1", then "b" with an empty value, because a rest without "=" is all
  // name.
  while (p < query.size()) {
    size_t eq = query.find('=', p);
    std::string name = query.substr(p, eq == std::string::npos ? std::string::npos : eq - p);
    std::string value;
    if (eq == std::string::npos) {
      p = query.size();
    } else {
      p = eq + 1;
      size_t amp = query.find('&', p);
      value = query.substr(p, amp == std::string::npos ? std::string::npos : amp - p);
      p = amp == std::string::npos ? query.size() : amp + 1;
    }
    UrlDecode(name);
    UrlDecode(value);
    pairs[name] = value;
  }
  return pairs;
}

NameValueMap ParseFormBody(httputils::CHttpInputStream& body) {
  NameValueMap pairs;
  std::string name = body.ReadToken('=');
  // Tested before decoding. An empty token also marks the end of the body, which is how the loop
  // stops.
  while (!name.empty()) {
    std::string value = body.ReadToken('&');
    UrlDecode(name);
    UrlDecode(value);
    pairs[name] = value;
    name = body.ReadToken('=');
  }
  return pairs;
}
