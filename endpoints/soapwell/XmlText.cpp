#include "endpoints/soapwell/XmlText.h"

#include <string_view>

#include "HalyardServer/wire/CHalyardServerException.h"

namespace {
struct TYPE_NAMES_T {
  std::u16string_view metadata;  // the metadata's simple type
  std::u16string_view xsd;       // its XML Schema type
  std::u16string_view array;     // its suffix in array type names
};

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

const TYPE_NAMES_T* findType(const std::u16string& name) {
  for (const auto& t : TYPE_NAMES)
    if (t.metadata == name) return &t;
  return nullptr;
}
}  // namespace

void EscapeXml(std::u16string& text) {
  for (size_t at = text.find_first_of(u"&<>\""); at != text.npos; at = text.find_first_of(u"&<>\"", at)) {
    std::u16string_view entity;
    switch (text[at]) {
      case u'&': entity = u"&amp;"; break;
      case u'<': entity = u"&lt;"; break;
      case u'>': entity = u"&gt;"; break;
      default: entity = u"&quot;"; break;
    }
    text.replace(at, 1, entity);
    at += entity.size();
  }
}

std::u16string XsdTypeName(const std::u16string& typeName) {
  const TYPE_NAMES_T* t = findType(typeName);
  return t ? std::u16string(t->xsd) : typeName;
}

std::u16string ArrayTypeName(const std::u16string& typeName, int dimensions) {
  std::u16string name;
  for (int i = 0; i < dimensions; i++) name += u"ArrayOf";
  const TYPE_NAMES_T* t = findType(typeName);
  return name + (t ? std::u16string(t->array) : typeName);
}

std::u16string QualifiedXsdTypeName(const std::u16string& nsPrefix, const std::u16string& typeName) {
  if (nsPrefix.empty()) HALYARD_INTERNAL_ERROR(u"nsprefix is empty");
  return nsPrefix + u":" + XsdTypeName(typeName);
}
