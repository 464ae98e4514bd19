// The extension's dispatch of one request by method, extra path and query
// to its handlers, and the handlers' table. Every handler answers the
// request itself (headers and body) and lets no exception out.
#pragma once
#include "endpoints/soapwell/RequestTarget.h"
#include "platform/httpext/httpext.h"

typedef void (*SOAP_HANDLER_FN)(EXTENSION_CONTROL_BLOCK* ecb, const WsoRequestTarget& target);

// One entry per kind of request, in this order.
struct SOAP_HANDLERS_T {
  SOAP_HANDLER_FN soapRequest;         // POST without extra path
  SOAP_HANDLER_FN httpPostInvocation;  // POST of an operation (extra path)
  SOAP_HANDLER_FN httpGetInvocation;   // GET of an operation (extra path)
  SOAP_HANDLER_FN wsdl;                // GET ?WSDL
  SOAP_HANDLER_FN metaDataDocument;    // GET ?WSO
  SOAP_HANDLER_FN testPage;            // GET ?op=...
  SOAP_HANDLER_FN servicePage;         // any other GET
};

// The extension's own handlers.
extern const SOAP_HANDLERS_T SOAP_HANDLERS;

// Answers the request: "POST", "GET" and "HEAD" (byte for byte) go to their
// handlers or are answered here (HEAD: 200, length 0, nothing read); any
// other method, or none, gets 400 with an empty body. Always
// HSE_STATUS_SUCCESS.
DWORD DispatchRequest(EXTENSION_CONTROL_BLOCK* ecb, const SOAP_HANDLERS_T& handlers = SOAP_HANDLERS);
