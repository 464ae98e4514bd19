#include "endpoints/soapwell/CRootHandler.h"

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/SoapRequestRecord.h"

const WebServiceOperation& CRootHandler::GetOperation() {
  if (!operation_) operation_ = &metadata_->FindOperation(Record().operationName);
  return *operation_;
}

const WebServiceStruct& CRootHandler::FindStruct(const std::u16string& name) { return metadata_->FindStruct(name); }
