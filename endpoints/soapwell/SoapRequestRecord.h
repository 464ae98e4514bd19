// What the SOAP request handlers gather during one parse; the parse entry
// (ParseSoapRequest) turns it into a WebServiceCall and discards it.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "endpoints/soapwell/WebServiceValue.h"

// The envelope kind of a parse record (a call numbers its kinds its own way).
inline constexpr uint32_t SOAP_RECORD_SOAP11 = 0;

// One parameter element as read (a repeated element adds to the same entry).
// The encoding style and xsi:type are recorded only: the value is read by the
// metadata's type reference.
struct ParsedParameter {
  std::u16string encodingStyle;
  std::u16string typeNamespace;
  std::u16string typeName;
  WebServiceValue value;
};

struct SoapRequestRecord {
  uint32_t envelopeKind = SOAP_RECORD_SOAP11;
  std::u16string encodingStyle;       // the last envelope-namespace encodingStyle seen
  std::u16string operationNamespace;  // of the body entry
  std::u16string operationName;       // its local name; empty until a body entry is seen
  std::map<std::u16string, ParsedParameter> parameters;  // by the element's local name
  WebServiceValue header;             // text: the Header element(s) as XML
};
