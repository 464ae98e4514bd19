// The SOAP request of a ".wso" URL (a POST without extra path) and its
// answer: the response envelope of a call, in document or RPC style, or
// one "soap:Server" fault. The whole answer is built in memory before its
// headers are sent.
#pragma once
#include <string>

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/RequestTarget.h"
#include "endpoints/soapwell/WebServiceValue.h"
#include "platform/httpext/httpext.h"

// The content type up to its first ";" (all of it without one), as given.
std::string GetMediaType(const char* contentType);

// Appends the response envelope for the call's result (its items: the
// return value when the operation has a return type, then one value per
// by-reference parameter), with the XML declaration when `out` is empty.
// RPC style takes simple types only (std::runtime_error otherwise).
void WriteSoapResponse(std::string& out, const WebServiceOperation& operation, int32_t bodyStyle,
                       const std::u16string& serviceNamespace, const WebServiceValue& result,
                       const std::u16string& responseHeaders);

// Appends the fault envelope with the escaped text.
void WriteServerFault(std::string& out, const std::u16string& errorText);

// The request cycle: content type, session, metadata, request, call and
// response; every failure is answered as a fault with status 500.
void HandleSoapRequest(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target);
