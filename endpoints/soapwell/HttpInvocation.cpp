/*
 * Runs one operation from plain name/value pairs and writes its results as XML. GET and POST
 * differ in the function that supplies the pairs; invoke does the rest: settings, session,
 * metadata, call, document, response. The values are matched to parameters by name on the way in
 * and to result items by position on the way out. An exception at any step ends in the error page.
 */
#include "endpoints/soapwell/HttpInvocation.h"

#include <cstring>

#include "endpoints/soapwell/CWebServiceException.h"
#include "endpoints/soapwell/CWebServiceSession.h"
#include "endpoints/soapwell/HttpInputStream.h"
#include "endpoints/soapwell/ResponseIo.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "endpoints/soapwell/ValueWriters.h"
#include "endpoints/soapwell/WsoSettings.h"
#include "endpoints/soapwell/XmlText.h"

namespace {
constexpr uint32_t WS_CALL_PLAIN = 0;  // the envelope kind of a plain invocation
constexpr char XML_CONTENT_TYPE[] = "text/xml; charset=utf-8";
constexpr char LINE_END[] = "\r\n";

// The name is checked before it becomes markup. closeTag does not check, so it must get a name
// that openTag has already passed.
void openTag(std::string& out, const std::u16string& name) {
  std::string text = ToUtf8(name);
  CheckElementName(text);
  out += '<' + text + '>';
}
void closeTag(std::string& out, const std::u16string& name) {
  out += "</";
  AppendUtf8(out, name);
  out += '>';
  out += LINE_END;
}

// The pairs of the request: the query of a GET, the form body of a POST.
typedef NameValueMap (*PAIRS_FN)(EXTENSION_CONTROL_BLOCK* ecb);

NameValueMap queryPairs(EXTENSION_CONTROL_BLOCK* ecb) {
  return ParseQueryString(ecb->lpszQueryString ? ecb->lpszQueryString : "");
}
NameValueMap formPairs(EXTENSION_CONTROL_BLOCK* ecb) {
  httputils::CHttpInputStream body(ecb);
  return ParseFormBody(body);
}

// The metadata object has to outlive `call`, which points at an operation inside it. The document
// is built in full before the headers go out, because its length is sent with them and a failure
// while writing values can still become an error page.
void invoke(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target, PAIRS_FN pairsOf) {
  try {
    WsoSettings settings = ReadWsoFile(target);
    std::u16string client = GetClientAddress(ecb);
    CWebServiceSession session(settings.Application, NextWebServiceSessionId(), client);
    session.AttachSession();
    CWebServiceMetaData metadata(session.GetWebServiceMetaData(settings.Object));
    const WebServiceOperation& op = metadata.FindOperation(FromUtf8(target.ExtraPath));
    NameValueMap pairs = pairsOf(ecb);
    WebServiceCall call = BuildCallValues(op, pairs);
    WebServiceValue result;
    try {
      session.Call(result, settings.Object, op.methodPrefix + op.name, call.parameters);
    } catch (const CHalyardServerConnectionError& e) {
      throw CUserDefinedException(e.GetText());
    }
    std::string body;
    WriteResultDocument(body, op, result);
    session.DetachSession();
    SendResponseHeaders(ecb, "200 OK", XML_CONTENT_TYPE, int32_t(body.size()), true);
    WriteResponseBody(ecb, body.data(), uint32_t(body.size()));
  } catch (...) {
    // The session, if any, has ended without a detach by now.
    WriteErrorPage(ecb);
  }
}
}  // namespace

WebServiceCall BuildCallValues(const WebServiceOperation& operation, const NameValueMap& pairs) {
  WebServiceCall call;
  call.envelopeKind = WS_CALL_PLAIN;
  // Kept as a pointer, so `operation` must live as long as the returned call.
  call.operation = &operation;
  call.parameters.reserve(operation.parameters.size());
  for (const WebServiceParameter& p : operation.parameters) {
    auto it = pairs.find(ToUtf8(p.name));
    // A parameter present with an empty value is accepted; a name with no pair at all is refused.
    if (it == pairs.end()) throw CMissingParameterException(p.name);
    call.parameters.push_back(WebServiceValue{FromUtf8(it->second), {}});
  }
  return call;
}

// The return value tells WriteResultDocument whether an item was used up. Arrays are tested first,
// so an array of structs takes the array branch whatever its kind.
bool WriteResultElement(std::string& out, const WebServiceOperation& operation, const std::u16string& name,
                        const WebServiceTypeRef& type, const WebServiceValue& value) {
  int level = 0;
  if (type.arrayDimCount != 0) {
    std::u16string element = name.empty() ? ArrayTypeName(type.typeName, type.arrayDimCount) : name;
    openTag(out, element);
    out += LINE_END;
    level++;
    WriteArrayItems(out, level, operation, type, value, u"");
    closeTag(out, element);
    return true;
  }
  if (type.kind == WS_TYPE_SIMPLE) {
    if (type.typeName.empty()) return false;
    if (type.typeName == u"xml") {
      WriteSimpleValue(out, type, value);
      out += LINE_END;
      return true;
    }
    std::u16string element = name.empty() ? XsdTypeName(type.typeName) : name;
    openTag(out, element);
    WriteSimpleValue(out, type, value);
    closeTag(out, element);
    return true;
  }
  // Struct types are looked up in the metadata that owns the operation, so an operation without an
  // owner cannot resolve them.
  if (!operation.owner) throw CUnknownTypeException(type.typeName);
  const WebServiceStruct& structType = operation.owner->FindStruct(type.typeName);
  std::u16string element = name.empty() ? structType.name : name;
  openTag(out, element);
  out += LINE_END;
  level++;
  WriteStructMembers(out, level, operation, structType, value, u"");
  closeTag(out, element);
  return true;
}

void WriteResultDocument(std::string& out, const WebServiceOperation& operation, const WebServiceValue& result) {
  if (out.empty()) out += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";
  if (result.items.empty()) return;
  size_t next = 0;
  // An empty return type writes nothing and leaves `next` at 0, so the first item goes to the
  // first by-reference parameter. With a return value, item 0 is the return value and item 1 that
  // parameter.
  if (WriteResultElement(out, operation, u"", operation.returnType, result.items[next])) next++;
  for (const WebServiceParameter& p : operation.parameters) {
    if (!p.byRef) continue;
    // Fewer items than by-reference parameters end the document early, without empty elements for
    // the rest.
    if (next >= result.items.size()) break;
    if (WriteResultElement(out, operation, p.name, p.type, result.items[next])) next++;
  }
}

void HandleHttpGetInvocation(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target) {
  invoke(ecb, target, queryPairs);
}

void HandleHttpPostInvocation(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target) {
  // The comparison is exact, so a type with a charset parameter or other letter case also gets
  // 415, before a session is opened.
  if (!ecb->lpszContentType || std::strcmp(ecb->lpszContentType, FORM_CONTENT_TYPE) != 0) {
    SendResponseHeaders(ecb, "415 Unsupported Media Type", nullptr, 0, false);
    return;
  }
  invoke(ecb, target, formPairs);
}
