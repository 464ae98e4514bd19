// Reads a SOAP 1.1 request body against a service's web-service metadata
// into a WebServiceCall: the operation, the request's SOAP Header as XML
// text, and one value per declared parameter in the declared order. Values
// stay text trees; nothing is converted. RPC-style and document-style
// requests read alike (one body entry named after the operation, whose child
// elements are the parameters by name), except that an RPC-style service
// takes no struct or array parameter.
//
// The body is refused with one exception and no call when it is not
// well-formed XML, carries a DOCTYPE, nests deeper or holds a longer name,
// attribute value or CDATA section than the XML library allows, comes to
// more header and value text than MAX_REQUEST_TEXT (CSaxParseException;
// the body's own size is bounded by its reader), or does not fit the
// envelope or the metadata (CSaxParseException, the request exceptions of
// CWebServiceException.h and CWebServiceMetaData.h, std::runtime_error for
// the RPC restriction).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/SoapRequestInput.h"
#include "endpoints/soapwell/WebServiceValue.h"

// The envelope kind of a call.
inline constexpr uint32_t WS_CALL_SOAP11 = 1;

struct WebServiceCall {
  uint32_t envelopeKind = WS_CALL_SOAP11;
  const WebServiceOperation* operation = nullptr;  // into the metadata, which must outlive the call
  std::u16string requestHeader;                    // the Header element as XML; empty without one
  std::vector<WebServiceValue> parameters;         // one per declared parameter, in declared order
};

WebServiceCall ParseSoapRequest(const CWebServiceMetaData& metadata, CSoapRequestInput& input);
