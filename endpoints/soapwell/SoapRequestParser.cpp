/*
 * Reads a SOAP body in two steps: the root handler fills a record during the parse, then the
 * record is matched against the metadata to give the call.
 */
#include "endpoints/soapwell/SoapRequestParser.h"

#include <memory>

#include "endpoints/soapwell/CRootHandler.h"
#include "endpoints/soapwell/CWebServiceException.h"
#include "endpoints/soapwell/SoapRequestRecord.h"

WebServiceCall ParseSoapRequest(const CWebServiceMetaData& metadata, CSoapRequestInput& input) {
  SoapRequestRecord record;
  {
    auto root = std::make_unique<CRootHandler>(&metadata, &record);
    root->Parse(input);
  }
  if (record.operationNamespace != metadata.GetNamespace())
    throw CInvalidNamespace(record.operationNamespace, metadata.GetNamespace());
  WebServiceCall call;
  call.operation = &metadata.FindOperation(record.operationName);
  call.envelopeKind = WS_CALL_SOAP11;  // the record's SOAP_RECORD_SOAP11, the only kind read
  call.requestHeader = record.header.text;
  call.parameters.reserve(call.operation->parameters.size());
  // The declared order decides the result, whatever order the request used. A declared parameter
  // without an element ends the call, so parameters and declarations match by index.
  for (const auto& p : call.operation->parameters) {
    auto found = record.parameters.find(p.name);
    if (found == record.parameters.end()) throw CMissingParameterException(p.name);
    call.parameters.push_back(found->second.value);
  }
  return call;
}
