/*
 * Answers requests for a service's page, test page, WSDL or raw metadata through one routine,
 * sendPage, to which the four handlers pass only a different kind. It reads the settings, fetches
 * the metadata in a short session and, except for raw metadata, runs a stylesheet over it. The
 * body is complete before anything is sent, so a failure up to then can still be answered with an
 * error page.
 */
#include "endpoints/soapwell/ServicePages.h"

#include <strings.h>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "endpoints/soapwell/CWebServiceSession.h"
#include "endpoints/soapwell/ResponseIo.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "endpoints/soapwell/XmlText.h"

namespace {
constexpr char HTML_CONTENT_TYPE[] = "text/html; charset=utf-8";
constexpr char XML_CONTENT_TYPE[] = "text/xml; charset=utf-8";

enum PAGE_KIND { PAGE_SERVICE, PAGE_TEST, PAGE_WSDL, PAGE_METADATA };

// The metadata of the ".wso" file's object, from a session of its own that
// has ended when this returns.
std::u16string fetchMetaData(EXTENSION_CONTROL_BLOCK* ecb, const WsoSettings& settings) {
  std::u16string client = GetClientAddress(ecb);
  CWebServiceSession session(settings.Application, NextWebServiceSessionId(), client);
  session.AttachSession();
  std::u16string text = session.GetWebServiceMetaData(settings.Object);
  session.DetachSession();
  return text;
}

void sendPage(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target, PAGE_KIND kind) {
  std::string body;
  const char* contentType = kind == PAGE_SERVICE || kind == PAGE_TEST ? HTML_CONTENT_TYPE : XML_CONTENT_TYPE;
  try {
    WsoSettings settings = ReadWsoFile(target);
    // Tested before the session is opened, so a missing setting is reported without fetching any
    // metadata.
    if (kind == PAGE_SERVICE && settings.ServicePageGenerator.empty())
      throw CHalyardServerInternalError(u"Missing ServicePageGenerator setting in .wso file", u"");
    std::u16string metadata = fetchMetaData(ecb, settings);
    if (kind == PAGE_METADATA) {
      body = ToUtf8(metadata);
    } else {
      StylesheetParameters parameters;
      BuildStylesheetParameters(ecb, settings, parameters);
      const std::u16string* stylesheet = &settings.ServicePageGenerator;
      if (kind == PAGE_TEST) {
        parameters["methodName"] = StylesheetText(target.GetQueryValue("op"));
        stylesheet = &settings.TestPageGenerator;
      } else if (kind == PAGE_WSDL) {
        stylesheet = &settings.WSDLGenerator;
      }
      body = TransformMetaData(metadata, *stylesheet, parameters, target.WsoPath);
    }
  } catch (...) {
    // Must be called inside the catch block, because the failure it reports is by default the
    // exception being handled.
    WriteErrorPage(ecb);
    return;
  }
  // Sent outside the try block, so that an exception here cannot put an error page after headers
  // that have already gone out.
  SendResponseHeaders(ecb, "200 OK", contentType, int32_t(body.size()), true);
  if (!body.empty()) WriteResponseBody(ecb, body.data(), uint32_t(body.size()));
}
}  // namespace

std::string StylesheetText(const std::string& text) {
  std::u16string wide = FromUtf8(text);
  for (size_t i = 0; i < wide.size(); i++) {
    // Units are tested one at a time, so half of a valid surrogate pair can be flagged too. A high
    // half followed by a low one is kept and both are passed over: D83D DE00 stays whole, while a
    // flagged D83D alone becomes U+FFFD.
    if (!HasNonXmlCharacter(std::u16string_view(wide).substr(i, 1))) continue;
    bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
                wide[i + 1] <= 0xDFFF;
    if (pair)
      i++;
    else
      wide[i] = 0xFFFD;
  }
  return ToUtf8(wide);
}

std::string BuildWebServiceUrl(EXTENSION_CONTROL_BLOCK* ecb) {
  bool https = strcasecmp(ReadServerVariable(ecb, "HTTPS").c_str(), "on") == 0;
  std::string url = https ? "https://" : "http://";
  url += ReadServerVariable(ecb, "SERVER_NAME");
  std::string port = ReadServerVariable(ecb, "SERVER_PORT");
  // The port is left out only when it is the scheme's default: https with 443 adds nothing, but
  // https with 80 adds ":80".
  if (!(https && port == "443") && !(!https && port == "80")) url += ":" + port;
  url += ReadServerVariable(ecb, "SCRIPT_NAME");
  return url;
}

void BuildStylesheetParameters(EXTENSION_CONTROL_BLOCK* ecb, const WsoSettings&, StylesheetParameters& parameters) {
  // This one is the path without scheme or host, while the qualified URL is absolute and built
  // from the script name. All three values come from the request, so each passes through
  // StylesheetText first.
  parameters["webServiceUrl"] = StylesheetText(ecb->lpszPathInfo ? ecb->lpszPathInfo : "");
  parameters["qualifiedWebServiceUrl"] = StylesheetText(BuildWebServiceUrl(ecb));
  parameters["hostname"] = StylesheetText(ReadServerVariable(ecb, "HTTP_HOST"));
}

void SendServicePage(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target) {
  sendPage(ecb, target, PAGE_SERVICE);
}
void SendTestPage(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target) { sendPage(ecb, target, PAGE_TEST); }
void SendWsdl(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target) { sendPage(ecb, target, PAGE_WSDL); }
void SendMetaDataDocument(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target) {
  sendPage(ecb, target, PAGE_METADATA);
}
