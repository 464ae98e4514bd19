/*
 * Writes a value tree as indented XML, guided at each node by the metadata's type reference.
 * WriteValueElement starts a tree, and WriteStructMembers and WriteArrayItems call themselves and
 * each other for nested types until WriteSimpleValue writes the text of a leaf. They share one
 * `level` by reference: each raises it around nested content and puts it back before the closing
 * tag, so it is unchanged on a normal return but not after an exception.
 */
#include "endpoints/soapwell/ValueWriters.h"

#include "endpoints/soapwell/CWebServiceException.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "endpoints/soapwell/XmlText.h"

namespace {
constexpr char LINE_END[] = "\r\n";

void indent(std::string& out, int level) {
  for (int i = 0; i < level; i++) out += "  ";
}

void openTag(std::string& out, const std::u16string& name) {
  std::string text;
  AppendUtf8(text, name);
  // Names come from the metadata, so they are checked before they become markup. closeTag repeats
  // no check, as it is given a name that openTag has accepted.
  CheckElementName(text);
  out += '<' + text + '>';
}

void closeTag(std::string& out, const std::u16string& name) {
  out += "</";
  AppendUtf8(out, name);
  out += '>';
  out += LINE_END;
}

const WebServiceStruct& structOf(const WebServiceOperation& operation, const std::u16string& name) {
  // An operation without an owner has no metadata to search, so its struct types count as unknown.
  if (!operation.owner) throw CUnknownTypeException(name);
  return operation.owner->FindStruct(name);
}
}  // namespace

void WriteSimpleValue(std::string& out, const WebServiceTypeRef& type, const WebServiceValue& value) {
  // A value XML cannot carry is refused rather than sent altered or in a
  // document no client can read.
  if (HasNonXmlCharacter(value.text))
    throw CUserDefinedException(u"A value returned by the application holds a character that XML cannot carry");
  // An "xml" value is markup already, and escaping would turn its tags into text. The character
  // check above still applies to it.
  if (type.typeName == u"xml") {
    AppendUtf8(out, value.text);
    return;
  }
  std::u16string text = value.text;
  EscapeXml(text);
  AppendUtf8(out, text);
}

bool WriteValueElement(std::string& out, int& level, const WebServiceOperation& operation, const std::u16string& name,
                       const WebServiceTypeRef& type, const WebServiceValue& value) {
  // Dimensions are tested before the kind, because an array type carries the kind of its items: an
  // array of structs has kind struct and would otherwise be written as a single struct.
  if (type.arrayDimCount != 0) {
    indent(out, level);
    openTag(out, name);
    out += LINE_END;
    level++;
    WriteArrayItems(out, level, operation, type, value);
    level--;
    indent(out, level);
    closeTag(out, name);
    return true;
  }
  if (type.kind == WS_TYPE_SIMPLE) {
    // Tells documentValues that no item was used, so the value stays for the next element.
    if (type.typeName.empty()) return false;
    indent(out, level);
    openTag(out, name);
    WriteSimpleValue(out, type, value);
    closeTag(out, name);
    return true;
  }
  const WebServiceStruct& structType = structOf(operation, type.typeName);
  indent(out, level);
  openTag(out, name);
  out += LINE_END;
  level++;
  WriteStructMembers(out, level, operation, structType, value);
  level--;
  indent(out, level);
  closeTag(out, name);
  return true;
}

void WriteStructMembers(std::string& out, int& level, const WebServiceOperation& operation,
                        const WebServiceStruct& structType, const WebServiceValue& value,
                        const std::u16string& prefix) {
  // Members and items are paired by position alone, so equal counts are what keeps the indexing
  // below in range.
  if (value.items.size() != structType.members.size()) throw CBadReturnDataException();
  for (size_t i = 0; i < structType.members.size(); i++) {
    const WebServiceParameter& member = structType.members[i];
    const WebServiceValue& item = value.items[i];
    // The same prefix is passed on to nested members and items, so a tree is prefixed throughout
    // or not at all.
    std::u16string name = prefix + member.name;
    indent(out, level);
    openTag(out, name);
    if (member.type.arrayDimCount != 0) {
      out += LINE_END;
      level++;
      WriteArrayItems(out, level, operation, member.type, item, prefix);
      level--;
      indent(out, level);
    } else if (member.type.kind == WS_TYPE_STRUCT) {
      const WebServiceStruct& memberType = structOf(operation, member.type.typeName);
      out += LINE_END;
      level++;
      WriteStructMembers(out, level, operation, memberType, item, prefix);
      level--;
      indent(out, level);
    } else {
      WriteSimpleValue(out, member.type, item);
    }
    closeTag(out, name);
  }
}

void WriteArrayItems(std::string& out, int& level, const WebServiceOperation& operation,
                     const WebServiceTypeRef& type, const WebServiceValue& value, const std::u16string& prefix) {
  WebServiceTypeRef element = type;
  // Each recursion strips one dimension. A type with two dimensions names its items with
  // ArrayTypeName for one dimension; the nested call is left with none and uses XsdTypeName for
  // the values themselves.
  element.arrayDimCount = type.arrayDimCount > 0 ? type.arrayDimCount - 1 : 0;
  std::u16string name = prefix + (element.arrayDimCount != 0 ? ArrayTypeName(type.typeName, element.arrayDimCount)
                                                             : XsdTypeName(type.typeName));
  // An empty array writes nothing here, leaving only the line end and indent between the tags its
  // caller wrote.
  for (const WebServiceValue& item : value.items) {
    indent(out, level);
    openTag(out, name);
    if (element.arrayDimCount != 0) {
      out += LINE_END;
      level++;
      WriteArrayItems(out, level, operation, element, item, prefix);
      level--;
      indent(out, level);
    } else if (element.kind == WS_TYPE_STRUCT) {
      const WebServiceStruct& structType = structOf(operation, element.typeName);
      out += LINE_END;
      level++;
      WriteStructMembers(out, level, operation, structType, item, prefix);
      level--;
      indent(out, level);
    } else {
      WriteSimpleValue(out, element, item);
    }
    closeTag(out, name);
  }
}
