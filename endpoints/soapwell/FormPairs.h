// Name/value pairs of a query string or a form-encoded body, as HTML forms
// encode them: names up to "=", values up to "&", plus signs and percent
// escapes decoded. Names are bytes, compared case-sensitively; a later pair
// with the same name replaces an earlier one.
#pragma once
#include <map>
#include <string>

#include "endpoints/soapwell/HttpInputStream.h"

typedef std::map<std::string, std::string> NameValueMap;

// Decodes in place, byte by byte: "+" becomes a blank; "%" and two more
// characters become the byte they spell in hexadecimal (no hex digit: 0; only
// the first one: its value), and a decoded byte is never decoded again; a
// "%" with fewer than two characters after it stays.
void UrlDecode(std::string& text);

// Every pair of the query; the empty name is a name like any other, and an
// "&" before the next "=" belongs to the name ("a&b=c" is the name "a&b").
NameValueMap ParseQueryString(const std::string& query);

// The pairs of a form body read from the stream, up to the first empty name
// (so a body starting with "=" has none).
NameValueMap ParseFormBody(httputils::CHttpInputStream& body);
