/*
 * Answers a SOAP POST from start to end. HandleSoapRequest opens a session for the application,
 * parses the body against the metadata which that session returns, makes the call and has
 * WriteSoapResponse lay out the result. Depending on the body style, documentValues or rpcValues
 * fills the response element; both walk the result's items with one cursor, the return value first
 * and the by-reference parameters after it. An exception thrown while the text is being built
 * leaves nothing half sent and ends up in answerFault.
 */
#include "endpoints/soapwell/SoapResponse.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "endpoints/soapwell/CWebServiceException.h"
#include "endpoints/soapwell/CWebServiceSession.h"
#include "endpoints/soapwell/ExceptionText.h"
#include "endpoints/soapwell/HttpInputStream.h"
#include "endpoints/soapwell/ResponseIo.h"
#include "endpoints/soapwell/SoapRequestParser.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "endpoints/soapwell/ValueWriters.h"
#include "endpoints/soapwell/WsoSettings.h"
#include "endpoints/soapwell/XmlText.h"

namespace {
constexpr char SOAP_ENVELOPE_NS[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char SOAP_ENCODING_NS[] = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr char XSD_NS[] = "http://www.w3.org/2001/XMLSchema";
constexpr char XSI_NS[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr char RPC_COMPLEX_TEXT[] =
    "RPC style services with struct/array types are not supported. Please use document style service with "
    "struct/array types.";
constexpr char XML_CONTENT_TYPE[] = "text/xml; charset=utf-8";
constexpr char SOAP12_CONTENT_TYPE[] = "application/soap+xml; charset=utf-8";

constexpr char16_t BAD_HEADER_TEXT[] = u"The response header added by the application is not well-formed XML";

void indent(std::string& out, int level) {
  for (int i = 0; i < level; i++) out += "  ";
}

void declaration(std::string& out) {
  if (out.empty()) out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
}

// "<name a="v" ...>" at the level, without the line end.
void startTag(std::string& out, int level, const std::string& name,
              std::initializer_list<std::pair<const char*, std::string>> attributes = {}) {
  // The check comes before the first append, so a refused name adds nothing to the output.
  CheckElementName(name);
  indent(out, level);
  out += "<" + name;
  for (const auto& [a, v] : attributes) {
    out += std::string(" ") + a + "=\"";
    // The values come from the metadata too (the service's namespace).
    for (char c : v) {
      // The double quote must be escaped here because it delimits the attribute; without that, a
      // quote in the service's namespace would end the value early.
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
      }
    }
    out += "\"";
  }
  out += ">";
}
void endTag(std::string& out, const std::string& name) { out += "</" + name + ">"; }

std::string utf8(const std::u16string& t) { return ToUtf8(t); }

// An array counts as complex even when its items are simple: an integer type with arrayDimCount 1
// gives true.
bool isComplex(const WebServiceTypeRef& t) { return t.kind != WS_TYPE_SIMPLE || t.arrayDimCount > 0; }

// One RPC value line: <name xsi:type="xsd:T">value</name>.
void rpcValue(std::string& out, const std::u16string& name, const WebServiceTypeRef& type,
              const WebServiceValue& value) {
  startTag(out, 3, utf8(name), {{"xsi:type", utf8(QualifiedXsdTypeName(u"xsd", type.typeName))}});
  WriteSimpleValue(out, type, value);
  endTag(out, utf8(name));
  out += "\r\n";
}

// The cursor `next` moves only when an element was written. For an operation without a return
// type, WriteValueElement gives false and the first item stays available: with parameters a (by
// value) and b (by reference) and the single item 7, the 7 becomes m:b.
void documentValues(std::string& out, const WebServiceOperation& op, const WebServiceValue& result) {
  size_t next = 0;
  int level = 3;
  if (next < result.items.size() &&
      WriteValueElement(out, level, op, u"m:" + op.name + u"Result", op.returnType, result.items[next]))
    ++next;
  for (const WebServiceParameter& p : op.parameters) {
    if (!p.byRef) continue;
    // With fewer items than by-reference parameters the remaining elements are left out, and no
    // exception is thrown.
    if (next >= result.items.size()) break;
    if (WriteValueElement(out, level, op, u"m:" + p.name, p.type, result.items[next])) ++next;
  }
}

// Pairs items with names as documentValues does, but writes the elements without the "m:" prefix
// and gives each an xsi:type, which relies on the xsi and xsd prefixes bound on the RPC envelope.
void rpcValues(std::string& out, const WebServiceOperation& op, const WebServiceValue& result) {
  if (isComplex(op.returnType)) throw std::runtime_error(RPC_COMPLEX_TEXT);
  size_t next = 0;
  if (!op.returnType.typeName.empty() && next < result.items.size())
    rpcValue(out, op.name + u"Result", op.returnType, result.items[next++]);
  for (const WebServiceParameter& p : op.parameters) {
    // A parameter with an empty type name is skipped without using up an item, so the items after
    // it still line up.
    if (!p.byRef || p.type.typeName.empty()) continue;
    if (next >= result.items.size()) break;
    if (isComplex(p.type)) throw std::runtime_error(RPC_COMPLEX_TEXT);
    rpcValue(out, p.name, p.type, result.items[next++]);
  }
}

// A fault text keeps to the characters XML carries: any other (a control
// character, U+FFFE, U+FFFF, half of a surrogate pair) becomes U+FFFD, so
// that the fault stays readable.
void replaceNonXmlCharacters(std::u16string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    if (!HasNonXmlCharacter(std::u16string_view(text).substr(i, 1))) continue;
    // Units are tested one at a time, so both halves of a valid pair are looked at together here.
    // D83D DE00 is kept and stepped over as a whole, while D83D followed by "a" has its first unit
    // replaced.
    bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] <= 0xDFFF;
    if (pair)
      i++;
    else
      text[i] = 0xFFFD;
  }
}

void sendAnswer(EXTENSION_CONTROL_BLOCK* ecb, const char* status, const char* contentType, const std::string& body,
                bool keep) {
  // The announced length is the UTF-8 byte count of the body, not a number of characters, so the
  // text must be complete before this point.
  SendResponseHeaders(ecb, status, contentType, int32_t(body.size()), keep);
  if (!body.empty()) WriteResponseBody(ecb, body.data(), uint32_t(body.size()));
}

// The fault of the exception being handled, with status 500.
void answerFault(EXTENSION_CONTROL_BLOCK* ecb, const char* contentType) {
  // GetExceptionText is given no argument and works from the exception in flight, so this function
  // may be called only from within a catch block.
  std::string fault;
  WriteServerFault(fault, GetExceptionText());
  sendAnswer(ecb, "500 Internal Server Error", contentType, fault, false);
}
}  // namespace

std::string GetMediaType(const char* contentType) {
  // A missing content type gives an empty string, which HandleSoapRequest then refuses with 415.
  // "text/xml; charset=utf-8" gives "text/xml".
  if (!contentType) return {};
  const char* semicolon = std::strchr(contentType, ';');
  return semicolon ? std::string(contentType, semicolon) : std::string(contentType);
}

void WriteSoapResponse(std::string& out, const WebServiceOperation& operation, int32_t bodyStyle,
                       const std::u16string& serviceNamespace, const WebServiceValue& result,
                       const std::u16string& responseHeaders) {
  // Each style value other than WS_BODY_RPC is written as document style.
  bool rpc = bodyStyle == WS_BODY_RPC;
  declaration(out);
  if (rpc)
    startTag(out, 0, "soap:Envelope", {{"xmlns:soap", SOAP_ENVELOPE_NS}, {"xmlns:xsi", XSI_NS}, {"xmlns:xsd", XSD_NS}});
  else
    startTag(out, 0, "soap:Envelope", {{"xmlns:soap", SOAP_ENVELOPE_NS}});
  out += "\r\n";
  if (!responseHeaders.empty()) {
    std::string header;
    // Converted first because the check and the output both use the UTF-8 form; AppendUtf8 stops
    // at a zero character, so what is checked is exactly what is written.
    AppendUtf8(header, responseHeaders);
    // The application's own markup: it goes in only as well-formed content,
    // so that a stray "<", an undeclared prefix or an end tag of the
    // envelope cannot spoil or rewrite the response.
    if (!IsWellFormedContent(header)) throw CUserDefinedException(BAD_HEADER_TEXT);
    startTag(out, 1, "soap:Header");
    out += "\r\n";
    indent(out, 2);
    out += header;
    out += "\r\n";
    indent(out, 1);
    endTag(out, "soap:Header");
    out += "\r\n";
  }
  if (rpc)
    startTag(out, 1, "soap:Body", {{"soap:encodingStyle", SOAP_ENCODING_NS}});
  else
    startTag(out, 1, "soap:Body");
  out += "\r\n";
  // For an operation named Add this is "m:AddResponse". The prefix is bound on this element, so
  // the "m:" children that documentValues writes are valid only inside it.
  std::string element = "m:" + utf8(operation.name) + "Response";
  startTag(out, 2, element, {{"xmlns:m", utf8(serviceNamespace)}});
  out += "\r\n";
  // Either writer may throw with the envelope half written; the caller must then drop `out`.
  if (rpc)
    rpcValues(out, operation, result);
  else
    documentValues(out, operation, result);
  indent(out, 2);
  endTag(out, element);
  out += "\r\n";
  indent(out, 1);
  endTag(out, "soap:Body");
  out += "\r\n";
  endTag(out, "soap:Envelope");
}

void WriteServerFault(std::string& out, const std::u16string& errorText) {
  declaration(out);
  out += std::string("<soap:Envelope xmlns:soap=\"") + SOAP_ENVELOPE_NS + "\">\r\n";
  out += "  <soap:Body>\r\n";
  out += "    <soap:Fault>\r\n";
  out += "      <faultcode>soap:Server</faultcode>\r\n";
  out += "      <faultstring>";
  // A copy is taken because both the replacement and the escaping change the text in place, and
  // the caller's text is const.
  std::u16string text = errorText;
  replaceNonXmlCharacters(text);
  EscapeXml(text);
  AppendUtf8(out, text);
  out += "</faultstring>\r\n";
  out += "      <detail/>\r\n";
  out += "    </soap:Fault>\r\n";
  out += "  </soap:Body>\r\n";
  out += "</soap:Envelope>";
}

void HandleSoapRequest(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target) {
  std::string media = GetMediaType(ecb->lpszContentType);
  bool soap12 = media == "application/soap+xml";
  if (media != "text/xml" && !soap12) {
    // Refused before a session exists, with no body and no fault envelope.
    SendResponseHeaders(ecb, "415 Unsupported Media Type", nullptr, 0, false);
    return;
  }
  const char* contentType = soap12 ? SOAP12_CONTENT_TYPE : XML_CONTENT_TYPE;
  try {
    // ReadWsoFile reports no error: for a path that is not a regular file the settings come back
    // empty, and the steps below run with empty names.
    WsoSettings settings = ReadWsoFile(target);
    std::u16string client = GetClientAddress(ecb);
    CWebServiceSession session(settings.Application, NextWebServiceSessionId(), client);
    session.AttachSession();
    // The call keeps a pointer into this object, so it has to stay alive until the response is
    // written. It is fetched through the session, which is why the session is attached first.
    CWebServiceMetaData metadata(session.GetWebServiceMetaData(settings.Object));
    httputils::CHttpInputStream input(ecb);
    WebServiceCall call = ParseSoapRequest(metadata, input);
    // SOAP 1.2 envelopes are read by the 1.1 reader only so that a request
    // that fails there gets that reader's text; none is ever called.
    if (soap12) throw CUserDefinedException(u"SOAP 1.2 is not supported");
    // Handed over before the call is made, since the session is what carries the request's header
    // text to it.
    session.requestHeaders = call.requestHeader;
    const WebServiceOperation& op = *call.operation;
    WebServiceValue result;
    try {
      // The application's method is addressed with its prefix, while the request and response
      // elements use the bare operation name.
      session.Call(result, settings.Object, op.methodPrefix + op.name, call.parameters);
    } catch (const CHalyardServerConnectionError& e) {
      // Thrown from the inner handler, this leaves the inner try and is caught by the outer catch,
      // so the fault carries the text of the connection error.
      throw CUserDefinedException(e.GetText());
    }
    std::string body;
    // The response headers are read from the session only now, after the call has had its chance
    // to set them.
    WriteSoapResponse(body, op, metadata.GetBodyStyle(), metadata.GetNamespace(), result, session.responseHeaders);
    // Comes before sending: an exception from the detach can still be answered with a fault,
    // because no 200 status has gone out.
    session.DetachSession();
    // The plain XML type is right here without looking at `contentType`, since a SOAP 1.2 request
    // has already been turned away above.
    sendAnswer(ecb, "200 OK", XML_CONTENT_TYPE, body, true);
  } catch (...) {
    answerFault(ecb, contentType);
  }
}
