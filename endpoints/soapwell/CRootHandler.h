// The root handler of one SOAP request parse: the SOAP 1.1 handler tree
// over the service's metadata, and the operation found for the request.
#pragma once
#include "endpoints/soapwell/CBaseHandler.h"
#include "endpoints/soapwell/CSoap11EnvelopeHandler.h"

class CWebServiceMetaData;

class CRootHandler final : public CBaseHandler {
 public:
  CRootHandler(const CWebServiceMetaData* metadata, SoapRequestRecord* record)
      : CBaseHandler(record), metadata_(metadata), envelope_(this) {}

  // The operation named by the record, looked up on the first call.
  const WebServiceOperation& GetOperation() override;
  const WebServiceStruct& FindStruct(const std::u16string& name) override;

 protected:
  CChildHandler* EnvelopeHandler() override { return &envelope_; }

 private:
  const CWebServiceMetaData* metadata_;
  CSoap11EnvelopeHandler envelope_;
  const WebServiceOperation* operation_ = nullptr;
};
