/*
 * Turns a failure into a complete HTML page: ErrorPageFor fetches the text, converts it to UTF-8,
 * escapes it and sets it between two fixed halves. The escaping has to come before BuildErrorPage,
 * which would otherwise let markup in the text become part of the page. No state is kept between
 * calls.
 */
#include "endpoints/soapwell/ErrorPage.h"

#include <string_view>

#include "endpoints/soapwell/ExceptionText.h"
#include "endpoints/soapwell/Utf8Text.h"

namespace {
// Ends inside an open <b> within a list item, where the text is placed; PAGE_TAIL closes those
// elements in reverse order, so the two halves have to be changed together.
constexpr std::string_view PAGE_HEAD =
    "<html>\r\n"
    "<head>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
    "<title>Web Service Error</title>\r\n"
    "</head>\r\n"
    "<body bgcolor=\"FFFFFF\">\r\n"
    "<table width=\"410\" cellpadding=\"3\" cellspacing=\"5\">\r\n"
    "  <tr>\r\n"
    "    <td align=\"left\" valign=\"middle\" width=\"360\">\r\n"
    "      <h1 style=\"COLOR:FF0000; FONT: 13pt/15pt verdana\"><!--Problem-->Web Service Error</h1>\r\n"
    "    </td>\r\n"
    "  </tr>\r\n"
    "  <tr>\r\n"
    "    <td width=\"400\" colspan=\"2\">\r\n"
    "      <font style=\"COLOR:000000; FONT: 8pt/11pt verdana\">There is a problem with the page you are trying"
    " to reach and it cannot be displayed.</font>\r\n"
    "    </td>\r\n"
    "  </tr>\r\n"
    "  <tr>\r\n"
    "    <td width=\"400\" colspan=\"2\">\r\n"
    "      <font style=\"COLOR:000000; FONT: 8pt/11pt verdana\">\r\n"
    "      <hr color=\"#C0C0C0\" noshade>\r\n"
    "      <p>Technical Information (for support personnel)</p>\r\n"
    "      <ul>\r\n"
    "        <li>More information:<br><b>";
// The status line shown here repeats ERROR_PAGE_STATUS in words and has to follow it if that
// changes.
constexpr std::string_view PAGE_TAIL =
    "</b></li>\r\n"
    "      </ul>\r\n"
    "      </font>\r\n"
    "    </td>\r\n"
    "  </tr>\r\n"
    "  <tr>\r\n"
    "    <td width=\"400\" colspan=\"2\">\r\n"
    "      <hr color=\"#C0C0C0\" noshade>\r\n"
    "      <h2 style=\"COLOR:000000; FONT: 8pt/11pt verdana\">HTTP 500 - Internal server error<br>\r\n"
    "      Visual Morvex Web Application Server</h2>\r\n"
    "    </td>\r\n"
    "  </tr>\r\n"
    "</table>\r\n"
    "</body>\r\n"
    "</html>\r\n";
}  // namespace

void EscapeHtml(std::string& text) {
  // Searching single bytes is enough in UTF-8, because these four ASCII characters never occur
  // inside a multi-byte sequence.
  for (size_t at = text.find_first_of("&<>\""); at != text.npos; at = text.find_first_of("&<>\"", at)) {
    std::string_view entity;
    switch (text[at]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      default: entity = "&quot;"; break;
    }
    text.replace(at, 1, entity);
    // Continues behind the entity, whose own "&" would otherwise be found again without end. In
    // "a<b" the match at 1 gives "a&lt;b" and the search goes on at 5.
    at += entity.size();
  }
}

std::string BuildErrorPage(const std::string& text) {
  std::string page;
  page.reserve(PAGE_HEAD.size() + text.size() + PAGE_TAIL.size());
  page += PAGE_HEAD;
  page += text;
  page += PAGE_TAIL;
  return page;
}

std::string ErrorPageFor(std::exception_ptr failure) {
  std::string text = ToUtf8(GetExceptionText(failure));
  EscapeHtml(text);
  return BuildErrorPage(text);
}
