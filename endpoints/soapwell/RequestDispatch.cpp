/*
 * Routes one web request to an entry of a handler table, choosing by method, then by extra path,
 * then by query string. GET and POST get a target built from the control block, while HEAD and
 * other methods are answered with headers alone. The caller may pass a table of its own.
 */
#include "endpoints/soapwell/RequestDispatch.h"

#include <strings.h>

#include <cstring>

#include "endpoints/soapwell/HttpInvocation.h"
#include "endpoints/soapwell/ResponseIo.h"
#include "endpoints/soapwell/ServicePages.h"
#include "endpoints/soapwell/SoapResponse.h"

namespace {
bool isQuery(const char* query, const char* word) { return query && strcasecmp(query, word) == 0; }

// The order of the tests matters: an extra path wins over the query, so "/a.wso/Add?WSDL" is an
// invocation. "WSDL" and "WSO" must be the whole query, while "op=" must start it.
void dispatchGet(EXTENSION_CONTROL_BLOCK* ecb, const SOAP_HANDLERS_T& handlers) {
  WsoRequestTarget target = BuildRequestTarget(ecb);
  const char* query = ecb->lpszQueryString;
  if (!target.ExtraPath.empty())
    handlers.httpGetInvocation(ecb, target);
  else if (isQuery(query, "WSDL"))
    handlers.wsdl(ecb, target);
  else if (isQuery(query, "WSO"))
    handlers.metaDataDocument(ecb, target);
  else if (query && strncasecmp(query, "op=", 3) == 0)
    handlers.testPage(ecb, target);
  else
    handlers.servicePage(ecb, target);
}
}  // namespace

// Filled by position; all fields share one type, so the compiler would not notice two swapped
// entries.
const SOAP_HANDLERS_T SOAP_HANDLERS = {
    HandleSoapRequest, HandleHttpPostInvocation, HandleHttpGetInvocation, SendWsdl,
    SendMetaDataDocument, SendTestPage, SendServicePage,
};

DWORD DispatchRequest(EXTENSION_CONTROL_BLOCK* ecb, const SOAP_HANDLERS_T& handlers) {
  // Nothing may leave the extension: a failure the handlers did not answer
  // ends the request with what was written so far.
  try {
    const char* method = ecb->lpszMethod;
    if (method && std::strcmp(method, "POST") == 0) {
      WsoRequestTarget target = BuildRequestTarget(ecb);
      if (target.ExtraPath.empty())
        handlers.soapRequest(ecb, target);
      else
        handlers.httpPostInvocation(ecb, target);
    } else if (method && std::strcmp(method, "GET") == 0) {
      dispatchGet(ecb, handlers);
    } else if (method && std::strcmp(method, "HEAD") == 0) {
      SendResponseHeaders(ecb, "200 OK", nullptr, 0, false);
    } else {
      SendResponseHeaders(ecb, "400 Bad Request", nullptr, 0, false);
    }
  } catch (...) {
  }
  return HSE_STATUS_SUCCESS;
}
