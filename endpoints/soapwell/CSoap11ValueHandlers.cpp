/*
 * Turns the content of a parameter element into a value tree, steered by the declared type. Select
 * picks a type handler for a value and pushes it on the parameter handler's stack; the struct and
 * array handlers call it back for each child, which is how nesting works. Those two also keep a
 * frame stack of their own, because one instance serves all levels, and an end tag pops both
 * stacks together. Text is reported to the root's GatherText before it is stored.
 */
#include "endpoints/soapwell/CSoap11ValueHandlers.h"

#include "endpoints/soapwell/CBaseHandler.h"
#include "endpoints/soapwell/XmlText.h"

namespace {
// Takes the text by value because EscapeXml changes it in place; the caller's string must stay as
// it is.
void appendEscaped(std::u16string& out, std::u16string text) {
  EscapeXml(text);
  out += text;
}

void appendAttribute(std::u16string& out, const std::u16string& name, const std::u16string& value) {
  out += u' ';
  out += name;
  out += u"=\"";
  appendEscaped(out, value);
  out += u'"';
}
}  // namespace

CChildHandler* CSoap11SimpleTypeHandler::startElement(const std::u16string&, const std::u16string&,
                                                      const std::u16string& qName, const SaxAttributes&) {
  root_->RaiseFatalError(u"Unexpected element '" + qName + u"'");
}

void CSoap11SimpleTypeHandler::characters(const char16_t* chars, size_t length) {
  root_->GatherText(length);
  // Appends, since a SAX parser may deliver one text in pieces: "ab" and then "c" give "abc".
  target_->text.append(chars, length);
}

// Each piece of XML text is counted before it is added to the target.
CChildHandler* CSoap11XmlTypeHandler::startElement(const std::u16string&, const std::u16string&,
                                                   const std::u16string& qName, const SaxAttributes& attributes) {
  std::u16string tag = u"<" + qName;
  if (depth_ == 0) {
    // Declarations are written escaped too: a URI holding an ampersand or a
    // quotation mark must still give well-formed text.
    for (const auto& [prefix, uri] : root_->GetInScopeNamespaces())
      appendAttribute(tag, prefix.empty() ? u"xmlns" : u"xmlns:" + prefix, uri);
    // The element's own declarations are skipped here because the loop above has written those in
    // scope; a repeated attribute would make the tag ill-formed.
    for (const auto& a : attributes)
      if (!IsNamespaceDeclaration(a.qName)) appendAttribute(tag, a.qName, a.value);
  } else {
    for (const auto& a : attributes) appendAttribute(tag, a.qName, a.value);
  }
  tag += u'>';
  root_->GatherText(tag.size());
  *target_ += tag;
  depth_++;
  return this;
}

void CSoap11XmlTypeHandler::endElement(const std::u16string&, const std::u16string&, const std::u16string& qName) {
  // At depth 0 this is the end of the element around the captured content, such as the parameter
  // element, whose start tag was never written. A Header does pass through startElement, so its
  // end arrives at depth 1 and is written.
  if (depth_ == 0) return;
  root_->GatherText(qName.size() + 3);
  *target_ += u"</" + qName + u">";
  depth_--;
}

void CSoap11XmlTypeHandler::characters(const char16_t* chars, size_t length) {
  std::u16string text(chars, length);
  EscapeXml(text);
  // Counted after escaping, so a single ampersand counts as the five characters that are stored.
  root_->GatherText(text.size());
  *target_ += text;
}

CChildHandler* CSoap11ComplexTypeHandler::startElement(const std::u16string&, const std::u16string& localName,
                                                       const std::u16string&, const SaxAttributes&) {
  Frame& top = frames_.back();
  if (top.next >= top.type->members.size() || top.type->members[top.next].name != localName)
    root_->RaiseFatalError(u"Unexpected element '" + localName + u"'");
  // Advanced before the member is read, so with members a, b, c the element a must be followed by
  // b; a repeated a or an early c is refused.
  uint32_t member = top.next++;
  owner_->Select(&top.value->items[member], top.type->members[member].type);
  return owner_;
}

CChildHandler* CSoap11ArrayTypeHandler::startElement(const std::u16string&, const std::u16string&,
                                                     const std::u16string&, const SaxAttributes&) {
  Frame& top = frames_.back();
  // Growing the list may move earlier elements, but their frames are already popped, so only the
  // new last element is pointed to.
  top.value->items.emplace_back();
  WebServiceTypeRef element = top.type;
  element.arrayDimCount--;
  owner_->Select(&top.value->items.back(), element);
  return owner_;
}

void CSoap11ParameterHandler::Select(WebServiceValue* value, const WebServiceTypeRef& type) {
  // Tested before the kind, because an array of structs has the struct kind as well. Each array
  // level lowers the count by one: 2 leads to an array of 1, then to 0 and the element type
  // itself.
  if (type.arrayDimCount != 0) {
    array_.Push(value, type);
    handlers_.push_back(&array_);
  } else if (type.kind == WS_TYPE_STRUCT) {
    const WebServiceStruct& s = root_->FindStruct(type.typeName);
    // Creates all members up front, so those left out of the request exist as empty values and the
    // member index is valid.
    value->items.resize(s.members.size());
    complex_.Push(value, &s);
    handlers_.push_back(&complex_);
  } else if (type.typeName == u"xml") {
    xml_.Target(&value->text);
    handlers_.push_back(&xml_);
  } else {
    simple_.Target(value);
    handlers_.push_back(&simple_);
  }
}

CChildHandler* CSoap11ParameterHandler::startElement(const std::u16string& uri, const std::u16string& localName,
                                                     const std::u16string& qName, const SaxAttributes& attributes) {
  CChildHandler* next = handlers_.back()->startElement(uri, localName, qName, attributes);
  // The struct and array handlers return this object after Select has pushed the child's handler.
  // The XML handler returns itself and is pushed here, which keeps one stack entry per open
  // element.
  if (next != this) handlers_.push_back(next);
  return this;
}

void CSoap11ParameterHandler::endElement(const std::u16string& uri, const std::u16string& localName,
                                         const std::u16string& qName) {
  handlers_.back()->endElement(uri, localName, qName);
  handlers_.pop_back();
}

void CSoap11ParameterHandler::characters(const char16_t* chars, size_t length) {
  handlers_.back()->characters(chars, length);
}
