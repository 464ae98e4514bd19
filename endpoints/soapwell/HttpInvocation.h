// The plain HTTP invocation of an operation: GET or form-encoded POST of
// the ".wso" URL followed by "/" and the operation's name, with the
// parameters as name/value pairs, answered with a small XML document of the
// return value and the by-reference parameters (no SOAP envelope). Failures
// are answered with the HTML error page.
#pragma once
#include <string>

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/FormPairs.h"
#include "endpoints/soapwell/RequestTarget.h"
#include "endpoints/soapwell/SoapRequestParser.h"
#include "endpoints/soapwell/WebServiceValue.h"
#include "platform/httpext/httpext.h"

// The only content type a POST invocation takes, compared whole.
inline constexpr char FORM_CONTENT_TYPE[] = "application/x-www-form-urlencoded";

// One text-only value per parameter of the operation, in its order, from
// the pair of the parameter's name (UTF-8); CMissingParameterException for
// the first one without a pair. Other pairs are ignored.
WebServiceCall BuildCallValues(const WebServiceOperation& operation, const NameValueMap& pairs);

// Appends the result document (the XML declaration when `out` is empty):
// the return value, then each by-reference parameter, while the result's
// items last.
void WriteResultDocument(std::string& out, const WebServiceOperation& operation, const WebServiceValue& result);

// One top-level element of the result document: named `name`, or, when it
// is empty, after the type (its XML Schema name, array name or struct name).
// An "xml" value is written as it is, without an element. False, writing
// nothing, for the empty simple type.
bool WriteResultElement(std::string& out, const WebServiceOperation& operation, const std::u16string& name,
                        const WebServiceTypeRef& type, const WebServiceValue& value);

void HandleHttpGetInvocation(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target);
// 415 with an empty body for any content type but FORM_CONTENT_TYPE.
void HandleHttpPostInvocation(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target);
