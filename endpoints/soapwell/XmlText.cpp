/*
 * Turns metadata names and values into text that XML can carry, and checks text that is about to
 * be put into a document. The type-name functions share one constant table: a simple type is
 * replaced by its schema name or array suffix, and a name not found there passes through as a
 * struct's. Escaping and the character check are separate steps, as escaping leaves control
 * characters and lone surrogates as they are. Content and element names are judged by libxml2. No
 * function keeps state between calls.
 */
#include "endpoints/soapwell/XmlText.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <new>
#include <string_view>
#include <utility>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "endpoints/soapwell/CWebServiceException.h"
#include "endpoints/soapwell/Utf8Text.h"

namespace {
struct TYPE_NAMES_T {
  std::u16string_view metadata;  // the metadata's simple type
  std::u16string_view xsd;       // its XML Schema type
  std::u16string_view array;     // its suffix in array type names
};

// Several metadata names may share one schema type: "number", "currency" and "decimal" all give
// "decimal", so the mapping cannot be reversed.
constexpr TYPE_NAMES_T TYPE_NAMES[] = {
    {u"string", u"string", u"String"},
    {u"number", u"decimal", u"Decimal"},
    {u"date", u"date", u"Date"},
    {u"integer", u"int", u"Int"},
    {u"real", u"double", u"Double"},
    {u"bigint", u"long", u"Long"},
    {u"address", u"string", u"String"},
    {u"time", u"time", u"Time"},
    {u"datetime", u"dateTime", u"DateTime"},
    {u"float", u"float", u"Float"},
    {u"char", u"byte", u"Byte"},
    {u"uchar", u"unsignedByte", u"UnsignedByte"},
    {u"short", u"short", u"Short"},
    {u"ushort", u"unsignedShort", u"UnsignedShort"},
    {u"uinteger", u"unsignedInt", u"UnsignedInt"},
    {u"boolean", u"boolean", u"Boolean"},
    {u"ubigint", u"unsignedLong", u"UnsignedLong"},
    {u"currency", u"decimal", u"Decimal"},
    {u"decimal", u"decimal", u"Decimal"},
    {u"xml", u"anyType", u"AnyType"},
};

// The result points into the static table and needs no freeing; null means the name is not a
// simple type, and callers then use the name itself.
const TYPE_NAMES_T* findType(const std::u16string& name) {
  for (const auto& t : TYPE_NAMES)
    if (t.metadata == name) return &t;
  return nullptr;
}
}  // namespace

void EscapeXml(std::u16string& text) {
  size_t at = text.find_first_of(u"&<>\"");
  if (at == text.npos) return;
  // One pass into a new text: a value may hold millions of them.
  std::u16string escaped(text, 0, at);
  // A quarter extra is only a guess to save reallocations; a text of quotes alone grows sixfold
  // and still works.
  escaped.reserve(text.size() + text.size() / 4);
  for (; at < text.size(); at++) {
    switch (text[at]) {
      case u'&': escaped += u"&amp;"; break;
      case u'<': escaped += u"&lt;"; break;
      case u'>': escaped += u"&gt;"; break;
      case u'"': escaped += u"&quot;"; break;
      default: escaped += text[at]; break;
    }
  }
  text = std::move(escaped);
}

std::u16string XsdTypeName(const std::u16string& typeName) {
  const TYPE_NAMES_T* t = findType(typeName);
  return t ? std::u16string(t->xsd) : typeName;
}

std::u16string ArrayTypeName(const std::u16string& typeName, int dimensions) {
  std::u16string name;
  // Zero or fewer dimensions add no prefix, leaving the bare suffix.
  for (int i = 0; i < dimensions; i++) name += u"ArrayOf";
  const TYPE_NAMES_T* t = findType(typeName);
  return name + (t ? std::u16string(t->array) : typeName);
}

std::u16string QualifiedXsdTypeName(const std::u16string& nsPrefix, const std::u16string& typeName) {
  if (nsPrefix.empty()) HALYARD_INTERNAL_ERROR(u"nsprefix is empty");
  return nsPrefix + u":" + XsdTypeName(typeName);
}

bool HasNonXmlCharacter(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); i++) {
    char16_t c = text[i];
    if (c < 0x20) {
      if (c != 0x09 && c != 0x0A && c != 0x0D) return true;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      // The length is tested first, so a high surrogate at the very end is reported without
      // reading past the text.
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return true;
      // Steps over the low half, which the next round would otherwise report as a stray one.
      i++;
    } else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
      return true;
    }
  }
  return false;
}

bool IsWellFormedContent(const std::string& text) {
  // The wrapper gives the parser a single root, so the text may hold several elements or none, and
  // it declares the "soap" prefix.
  std::string doc = "<soap:Header xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">" + text + "</soap:Header>";
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) throw std::bad_alloc();
  xmlDocPtr parsed = xmlCtxtReadMemory(ctxt, doc.data(), int(doc.size()), nullptr, "UTF-8",
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // An undeclared prefix clears only nsWellFormed, so both flags are needed.
  bool good = parsed && ctxt->wellFormed && ctxt->nsWellFormed;
  // Freeing the context does not free the document, so each is released on its own.
  if (parsed) xmlFreeDoc(parsed);
  xmlFreeParserCtxt(ctxt);
  return good;
}

void CheckElementName(const std::string& name) {
  // libxml2 stops at the first zero byte, so a name with one inside would pass on its front part
  // alone; the search covers the rest.
  if (xmlValidateQName(reinterpret_cast<const xmlChar*>(name.c_str()), 0) != 0 || name.find('\0') != name.npos)
    throw CUserDefinedException(u"The metadata names an element that XML cannot carry: " + FromUtf8(name));
}
