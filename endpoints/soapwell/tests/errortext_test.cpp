// The client's text of every kind of failure, and the HTML error page.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "HalyardServer/wire/CMessageTransporter.h"
#include "endpoints/soapwell/CSaxParseException.h"
#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/ErrorPage.h"
#include "endpoints/soapwell/ExceptionText.h"
#include "endpoints/soapwell/Utf8Text.h"

namespace {
// The opening of the technical texts. There is no blank after "processing.", and the comparison is
// exact.
const std::u16string A = u"Application error occurred during processing.Technical details for the site administrator: ";
// Begins with a blank of its own, so a text that already ends with one is followed by two.
const std::u16string P = u" Please check the Windows event log for further information about the problem.";

// Stand-ins for exceptions of two families at once, and for subclasses.
class CBothConnectionAndWebService : public CHalyardServerConnectionError, public CUserDefinedException {
 public:
  // The two bases carry different texts, so the result shows which rule was applied.
  CBothConnectionAndWebService() : CHalyardServerConnectionError(u"refused"), CUserDefinedException(u"app") {}
};
class CWebServiceAndStd : public CUserDefinedException, public std::runtime_error {
 public:
  // Again with two texts: "own" must be shown, not the "std" that the standard base would give.
  CWebServiceAndStd() : CUserDefinedException(u"own"), std::runtime_error("std") {}
};
class CSaxAndStd : public CSaxParseException, public std::logic_error {
 public:
  // The source name and the position 1, 2 are passed too, but only "bad tag" is expected in the
  // client's text.
  CSaxAndStd() : CSaxParseException(u"bad tag", u"request", 1, 2), std::logic_error("std") {}
};
class CPipeGoneIO : public CHalyardServerIOException {
 public:
  // Must be matched through its base: the rule for unlisted server exceptions would show the class
  // name instead of "Communication error".
  CPipeGoneIO() : CHalyardServerIOException(u"pipe gone") {}
};
class CStrayServerError : public CHalyardServerException {
 public:
  // Reaches the last rule for server exceptions, which shows the class name and the first two
  // texts; "three" must not appear.
  CStrayServerError() : CHalyardServerException(1, u"one", u"two", u"three") {}
};

// `raise` throws the object itself, so the code under test sees its real type.
struct Case {
  const char* what;
  std::function<void()> raise;
  std::u16string text;
};

// Pins the exact client text, blanks and line ends included, for each family and then for classes
// that fit two rules.
TEST(ExceptionText, OneRuleForEveryKindInItsOrder) {
  // Parts are joined by blanks even when one is empty: an internal error without a location ends
  // in "Unable to read " and is followed by the blank of P, making two. Server exceptions without
  // a rule of their own show their readable class name, with its scope, then two texts: the
  // transaction time-out has nothing to show there, so its name is followed by two blanks and the
  // blank of P. Thrown values that are no exception objects, such as 7, give "unknown exception ".
  const std::vector<Case> cases = {
      {"connection error", [] { throw CHalyardServerConnectionError(u"Unknown web application 'Shop'."); },
       u"Error during Web Application Server session initialization, please try again later. Unknown web "
       u"application 'Shop'." + P},
      {"user defined", [] { throw CUserDefinedException(u"Out of stock"); }, u"Error processing request: Out of stock"},
      {"missing parameter", [] { throw CMissingParameterException(u"qty"); },
       u"Error processing request: Missing parameter 'qty'"},
      {"bad return data", [] { throw CBadReturnDataException(); },
       u"Error processing request: Internal web service error: return value does not conform to the return type"},
      {"no such method", [] { throw CWebServiceMetaData::CNoSuchMethodException(u"Buy"); },
       u"Error processing request: No such method: Buy"},
      {"parse", [] { throw CWebServiceMetaData::CParseException(u"missing webServiceObject document element"); },
       u"Error processing request: Error parsing Web Service Meta Data: missing webServiceObject document element"},
      {"unknown type", [] { throw CUnknownTypeException(u"Order"); },
       u"Error processing request: Internal web service error: use of undefined struct type 'Order'"},
      {"unexpected parameter", [] { throw CUnexpectedParameterException(u"x"); },
       u"Error processing request: Unexpected parameter 'x'"},
      {"io", [] { throw CHalyardServerIOException(u"The pipe has been ended.\r\n"); },
       A + u"Communication error: The pipe has been ended.\r\n" + P},
      {"internal", [] { throw CHalyardServerInternalError(u"nsprefix is empty", u"XmlText.cpp:71"); },
       A + u"Internal error: nsprefix is empty XmlText.cpp:71" + P},
      {"internal without location", [] { throw CHalyardServerInternalError(u"Unable to read", u""); },
       A + u"Internal error: Unable to read " + P},
      {"message time-out", [] { throw CMessageTransporter::CMessageTimeOutException(); },
       A + u"Message time out. The child process did not process the message in a timely manner. " + P},
      {"out of band", [] { throw CMessageTransporter::COutOfBandMessageException(u"error 4 on line 9 : x"); },
       A + u"Internal error: error 4 on line 9 : x" + P},
      {"pipe closed", [] { throw CMessageTransporter::CPipeClosedException(); },
       A + u"The Web Application Server session was unexpectedly terminated." + P},
      {"other server exception", [] { throw CHalyardServerSessionDeniedException(u"Too many sessions"); },
       A + u"Unexpected exception: CHalyardServerSessionDeniedException Too many sessions " + P},
      {"transaction time-out", [] { throw CMessageTransporter::CTransactionTimeOutException(); },
       A + u"Unexpected exception: CMessageTransporter::CTransactionTimeOutException  " + P},
      {"server root", [] { throw CStrayServerError(); },
       A + u"Unexpected exception: (anonymous namespace)::CStrayServerError one two" + P},
      {"sax", [] { throw CSaxParseException(u"Opening and ending tag mismatch", u"SOAP request", 3, 7); },
       u"Request parse error: Opening and ending tag mismatch"},
      {"standard", [] { throw std::runtime_error("disk full \xE2\x82\xAC"); }, A + u"disk full \u20AC" + P},
      {"bad_alloc", [] { throw std::bad_alloc(); }, A + u"std::bad_alloc" + P},
      {"int", [] { throw 7; }, A + u"unknown exception " + P},
      {"text", [] { throw "text"; }, A + u"unknown exception " + P},
      // The first rule that names a class or a base wins.
      {"connection before web service", [] { throw CBothConnectionAndWebService(); },
       u"Error during Web Application Server session initialization, please try again later. refused" + P},
      {"web service before standard", [] { throw CWebServiceAndStd(); }, u"Error processing request: own"},
      {"sax before standard", [] { throw CSaxAndStd(); }, u"Request parse error: bad tag"},
      {"a subclass of io", [] { throw CPipeGoneIO(); }, A + u"Communication error: pipe gone" + P},
  };
  for (const auto& c : cases) {
    try {
      c.raise();
      // Reached only when nothing was thrown; otherwise such a row would pass without a check.
      ADD_FAILURE() << c.what;
    } catch (...) {
      // Compared as UTF-8 so that a failure prints readable text.
      EXPECT_EQ(ToUtf8(GetExceptionText()), ToUtf8(c.text)) << c.what;
      // The form with a pointer must agree with the one that looks up the exception being handled.
      EXPECT_EQ(ToUtf8(GetExceptionText(std::current_exception())), ToUtf8(c.text)) << c.what;
    }
  }
  // Rethrowing a null pointer is undefined behaviour, so this case has to be caught beforehand; it
  // reads like an unknown exception.
  EXPECT_EQ(GetExceptionText(std::exception_ptr()), A + u"unknown exception " + P);
}

// The complete expected page, spelled out apart from the code under test so that any changed byte
// or line end fails. Only the text varies, and it is inserted as given, so callers pass it already
// escaped.
std::string page(const std::string& text) {
  return "<html>\r\n"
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
         "      <font style=\"COLOR:000000; FONT: 8pt/11pt verdana\">There is a problem with the page you are trying to "
         "reach and it cannot be displayed.</font>\r\n"
         "    </td>\r\n"
         "  </tr>\r\n"
         "  <tr>\r\n"
         "    <td width=\"400\" colspan=\"2\">\r\n"
         "      <font style=\"COLOR:000000; FONT: 8pt/11pt verdana\">\r\n"
         "      <hr color=\"#C0C0C0\" noshade>\r\n"
         "      <p>Technical Information (for support personnel)</p>\r\n"
         "      <ul>\r\n"
         "        <li>More information:<br><b>" +
         text +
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
}

TEST(ErrorPage, TheTextIsShownAsTextInTheFixedPage) {
  // The second row builds its text with an explicit length of 7, so the zero character really is
  // inside; the page must end the text there and show "ab" alone. In the third row the literal is
  // split before the "e", which would otherwise be read as one more hexadecimal digit of the
  // escape. The apostrophe is shown unescaped.
  struct PageCase {
    const char* what;
    std::exception_ptr failure;
    std::string shown;
  } cases[] = {
      {"markup", std::make_exception_ptr(CUserDefinedException(u"<script>alert(\"x&y\")</script>")),
       "Error processing request: &lt;script&gt;alert(&quot;x&amp;y&quot;)&lt;/script&gt;"},
      {"stops at zero", std::make_exception_ptr(CUserDefinedException(std::u16string(u"ab\0<cd>", 7))),
       "Error processing request: ab"},
      {"utf-8", std::make_exception_ptr(CMissingParameterException(u"Gr\u00F6\u00DFe")),
       "Error processing request: Missing parameter 'Gr\xC3\xB6\xC3\x9F" "e'"},
      {"apostrophe", std::make_exception_ptr(CMissingParameterException(u"it's")),
       "Error processing request: Missing parameter 'it's'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorPageFor(c.failure), page(c.shown)) << c.what;
  // This function inserts its text as it stands, tags included. Escaping is done by ErrorPageFor,
  // so text from elsewhere must be escaped before it comes here.
  EXPECT_EQ(BuildErrorPage("as <b>given</b>"), page("as <b>given</b>"));
  EXPECT_STREQ(ERROR_PAGE_STATUS, "500 Internal Server Error");
  EXPECT_STREQ(ERROR_PAGE_CONTENT_TYPE, "text/html; charset=utf-8");
  try {
    throw CMessageTransporter::CPipeClosedException();
  } catch (...) {
    // Without an argument the page describes the exception being handled, so the call stands
    // inside the catch block. The whole client text is shown, its opening and its closing sentence
    // included.
    EXPECT_EQ(ErrorPageFor(), page(ToUtf8(A) + "The Web Application Server session was unexpectedly terminated." +
                                   ToUtf8(P)));
  }
}

TEST(ErrorPage, EscapeHtml) {
  struct EscapeCase {
    // `in` is the text before escaping and `out` after it. Text that is already escaped is escaped
    // again, so the function must be applied just once. Bytes of a multi-byte UTF-8 character pass
    // unchanged.
    std::string in, out;
  } cases[] = {
      {"", ""}, {"a&b", "a&amp;b"}, {"<>\"'", "&lt;&gt;&quot;'"}, {"&amp;", "&amp;amp;"}, {"\xC3\xA9", "\xC3\xA9"},
  };
  // Each row is copied, because the function changes its argument in place.
  for (auto c : cases) {
    EscapeHtml(c.in);
    EXPECT_EQ(c.in, c.out);
  }
}
}  // namespace
