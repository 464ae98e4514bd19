/*
 * Turns the metadata document into lookup tables. The constructor has the text parsed and
 * validated into a libxml2 tree, walks that tree once for structs and once for operations, and
 * copies what it needs into UTF-16 records, so nothing refers to the tree once it is freed. Type
 * references stay names: FindStruct resolves them on use, so structs may be declared in any order
 * and an undefined one shows up only then.
 */
#include "endpoints/soapwell/CWebServiceMetaData.h"

#include <libxml/tree.h>

#include <functional>
#include <utility>

#include "endpoints/soapwell/MetaDataDocument.h"
#include "endpoints/soapwell/Utf8Text.h"

namespace {
bool isMetaDataElement(const xmlNode* node, const char* localName) {
  // Converted once and kept, since libxml2 holds its strings in UTF-8 and this test runs for every
  // node visited.
  static const std::string ns = ToUtf8(WEB_SERVICE_METADATA_NS);
  return node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
         ns == reinterpret_cast<const char*>(node->ns->href) &&
         xmlStrcmp(node->name, BAD_CAST localName) == 0;
}

// Calls `visit` for every metadata element of that local name below `top`,
// in document order.
void forEachBelow(const xmlNode* top, const char* localName, const std::function<void(const xmlNode*)>& visit) {
  const xmlNode* node = top->children;
  while (node) {
    if (isMetaDataElement(node, localName)) visit(node);
    // Goes down into matching and other elements alike, so a wanted element is found at any depth.
    // Only elements are entered, not other node kinds that have children.
    if (node->type == XML_ELEMENT_NODE && node->children) {
      node = node->children;
      continue;
    }
    while (node && !node->next) {
      node = node->parent;
      // Stops on climbing back to the top, before its next sibling is looked at; otherwise the
      // walk over one struct would go on into the members of the following one.
      if (node == top) return;
    }
    if (node) node = node->next;
  }
}

bool hasAttribute(const xmlNode* node, const char* name) {
  // Tells an empty attribute from an absent one, which the text returned by attribute() cannot: an
  // empty typeRef still makes the type a struct.
  return xmlHasNsProp(node, BAD_CAST name, nullptr) != nullptr;
}

// The value of an attribute without namespace; empty when it is absent.
std::u16string attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetNoNsProp(node, BAD_CAST name);
  if (!value) return {};
  std::u16string text = FromUtf8(reinterpret_cast<const char*>(value));
  // libxml2 returns a copy that the caller owns, so it is released once the text has been
  // converted.
  xmlFree(value);
  return text;
}

// A dimension count: the schema lets only 0 to 32 through (blanks around,
// a plus sign and leading zeros allowed); anything else reads 0.
int32_t dimensionCount(const xmlNode* node, const char* name) {
  std::u16string text = attribute(node, name);
  size_t begin = text.find_first_not_of(u" \t\r\n");
  size_t end = text.find_last_not_of(u" \t\r\n");
  if (begin == text.npos) return 0;
  // For " +07 " this moves past the sign and the loop reads 0, then 7, giving 7. A lone "+" leaves
  // begin after end and reads 0.
  if (text[begin] == u'+') begin++;
  if (begin > end) return 0;
  int32_t value = 0;
  for (size_t i = begin; i <= end; i++) {
    if (text[i] < u'0' || text[i] > u'9') return 0;
    value = value * 10 + (text[i] - u'0');
    // Checked after each digit, so value is at most 32 before the next one and 329 after it, and a
    // long digit string cannot overflow. "33" passes with 3, then reads 0.
    if (value > WEB_SERVICE_MAX_DIMENSIONS) return 0;
  }
  return value;
}

// typeRef names a struct and wins over type, which names a simple type.
WebServiceTypeRef typeOf(const xmlNode* node, const char* refName, const char* typeName, const char* dimName) {
  WebServiceTypeRef type;
  if (hasAttribute(node, refName)) {
    type.kind = WS_TYPE_STRUCT;
    type.typeName = attribute(node, refName);
  } else {
    type.kind = WS_TYPE_SIMPLE;
    type.typeName = attribute(node, typeName);
  }
  type.arrayDimCount = dimensionCount(node, dimName);
  return type;
}

WebServiceParameter parameterOf(const xmlNode* node, bool withByRef) {
  WebServiceParameter p;
  p.name = attribute(node, "name");
  p.type = typeOf(node, "typeRef", "type", "arrayDimCount");
  if (withByRef) {
    std::u16string byref = attribute(node, "byref");
    // These are the two ways XML Schema writes a true boolean; any other text, or no attribute,
    // leaves the parameter by value.
    p.byRef = byref == u"true" || byref == u"1";
  }
  return p;
}

std::u16string methodPrefix(const std::u16string& methodType) {
  if (methodType == u"get") return u"get_";
  if (methodType == u"set") return u"set_";
  if (methodType == u"msg") return u"msg_";
  return {};
}
}  // namespace

CWebServiceMetaData::CParseException::CParseException(std::u16string text) : text_(std::move(text)) {}

std::u16string CWebServiceMetaData::CParseException::GetMessage() const {
  return u"Error parsing Web Service Meta Data: " + text_;
}

CWebServiceMetaData::CNoSuchMethodException::CNoSuchMethodException(std::u16string name) : name_(std::move(name)) {}

std::u16string CWebServiceMetaData::CNoSuchMethodException::GetMessage() const { return u"No such method: " + name_; }

CWebServiceMetaData::CWebServiceMetaData(const std::u16string& text) {
  XmlDocPtr doc = ParseMetaDataDocument(text);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  name_ = attribute(root, "name");
  namespace_ = attribute(root, "namespace");
  // Only the exact text "rpc" selects RPC; an absent attribute means document style.
  bodyStyle_ = attribute(root, "soapBodyStyle") == u"rpc" ? WS_BODY_RPC : WS_BODY_DOCUMENT;

  forEachBelow(root, "struct", [this](const xmlNode* node) {
    WebServiceStruct s;
    s.name = attribute(node, "name");
    forEachBelow(node, "member", [&s](const xmlNode* m) { s.members.push_back(parameterOf(m, false)); });
    // The key is copied into the map before the record is moved. Assigning, where emplace would
    // keep the first, lets a later struct replace one of the same name.
    structs_.insert_or_assign(s.name, std::move(s));
  });
  forEachBelow(root, "operation", [this](const xmlNode* node) {
    WebServiceOperation op;
    op.name = attribute(node, "name");
    op.methodPrefix = methodPrefix(attribute(node, "methodType"));
    op.returnType = typeOf(node, "returnTypeRef", "returnType", "returnTypeArrayDimCount");
    forEachBelow(node, "parameter", [&op](const xmlNode* p) { op.parameters.push_back(parameterOf(p, true)); });
    // Lets code that holds only the operation reach the service's body style, as the SOAP body
    // entry handler does for its RPC check.
    op.owner = this;
    operations_.insert_or_assign(op.name, std::move(op));
  });
}

const WebServiceOperation& CWebServiceMetaData::FindOperation(const std::u16string& name) const {
  auto it = operations_.find(name);
  if (it == operations_.end()) throw CNoSuchMethodException(name);
  // Refers into the map, so the result is valid only as long as this metadata object.
  return it->second;
}

const WebServiceStruct& CWebServiceMetaData::FindStruct(const std::u16string& name) const {
  auto it = structs_.find(name);
  if (it == structs_.end()) throw CUnknownTypeException(name);
  return it->second;
}

const WebServiceParameter& WebServiceOperation::FindParameter(const std::u16string& name) const {
  // Searched in document order, so the first of two parameters with the same name is found.
  for (const auto& p : parameters)
    if (p.name == name) return p;
  throw CUnexpectedParameterException(name);
}
