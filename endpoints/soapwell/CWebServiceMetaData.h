// The web-service metadata of one web application: the XML document that the
// application's program returns for "get_WebServiceMetaData", validated
// against the metadata schema (Lib\WebServiceMetaData.xsd under the product
// directory) and read into records: the service's name, namespace and body
// style, its struct types and its operations with their parameters.
//
// The document is parsed without DTDs: a document with a DOCTYPE is refused,
// no external entity is ever read and nothing is fetched from the network.
// An invalid document throws one CParseException and leaves no object.
//
// Built per request, used by the request's thread only; the operation
// records point back to their object, which can therefore be neither copied
// nor moved. Every text is UTF-16.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "endpoints/soapwell/CWebServiceException.h"

// The namespace of every metadata element and the target namespace of the
// metadata schema; the stylesheets that transform the metadata use it too.
inline constexpr char16_t WEB_SERVICE_METADATA_NS[] = u"urn:visual-morvex:web-service-metadata:12.0";
// The longest array a type may declare (arrayDimCount, returnTypeArrayDimCount).
inline constexpr int32_t WEB_SERVICE_MAX_DIMENSIONS = 32;

enum : int32_t {
  WS_TYPE_SIMPLE = 0,  // the type name is a simple type ("string", "xml" ...)
  WS_TYPE_STRUCT = 1,  // the type name names a struct of the metadata
};
enum : int32_t {
  WS_BODY_DOCUMENT = 0,
  WS_BODY_RPC = 1,
};

struct WebServiceTypeRef {
  int32_t kind = WS_TYPE_SIMPLE;
  std::u16string typeName;     // empty simple type: no value (an operation that returns nothing)
  int32_t arrayDimCount = 0;   // 0: not an array
};

// A parameter of an operation or a member of a struct.
struct WebServiceParameter {
  std::u16string name;
  WebServiceTypeRef type;
  bool byRef = false;          // always false for struct members
};

struct WebServiceStruct {
  std::u16string name;
  std::vector<WebServiceParameter> members;  // in document order
};

class CWebServiceMetaData;

struct WebServiceOperation {
  std::u16string name;
  std::u16string methodPrefix;  // "get_", "set_", "msg_" or empty
  WebServiceTypeRef returnType;
  std::vector<WebServiceParameter> parameters;  // in document order
  const CWebServiceMetaData* owner = nullptr;

  // The first parameter of that exact name; CUnexpectedParameterException
  // when there is none.
  const WebServiceParameter& FindParameter(const std::u16string& name) const;
};

class CWebServiceMetaData {
 public:
  // The metadata document could not be read: the XML library's message, or
  // the reason of this class.
  class CParseException : public CWebServiceException {
   public:
    explicit CParseException(std::u16string text);
    std::u16string GetMessage() const override;

   private:
    std::u16string text_;
  };
  // A request names an operation that the service does not have.
  class CNoSuchMethodException : public CRequestException {
   public:
    explicit CNoSuchMethodException(std::u16string name);
    std::u16string GetMessage() const override;

   private:
    std::u16string name_;
  };

  // Parses and validates `text`; CParseException for an invalid document or
  // a missing schema, CHalyardServerInternalError when the product directory
  // cannot be read.
  explicit CWebServiceMetaData(const std::u16string& text);
  CWebServiceMetaData(const CWebServiceMetaData&) = delete;
  CWebServiceMetaData& operator=(const CWebServiceMetaData&) = delete;

  // Exact lookups: CNoSuchMethodException, CUnknownTypeException.
  const WebServiceOperation& FindOperation(const std::u16string& name) const;
  const WebServiceStruct& FindStruct(const std::u16string& name) const;

  const std::u16string& GetName() const { return name_; }
  const std::u16string& GetNamespace() const { return namespace_; }
  int32_t GetBodyStyle() const { return bodyStyle_; }
  // Ordered by the names' code units; of two with one name the later wins.
  const std::map<std::u16string, WebServiceStruct>& GetStructs() const { return structs_; }
  const std::map<std::u16string, WebServiceOperation>& GetOperations() const { return operations_; }

 private:
  std::u16string name_;
  std::u16string namespace_;
  int32_t bodyStyle_ = WS_BODY_DOCUMENT;
  std::map<std::u16string, WebServiceStruct> structs_;
  std::map<std::u16string, WebServiceOperation> operations_;
};
