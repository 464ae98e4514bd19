/*
 * Reads a SOAP 1.1 Envelope into the request record reached through the root handler. Each
 * startElement returns the handler that takes over the opened element, its end included: the
 * envelope handler passes on to the header or body handler, the body handler to the entry handler,
 * and that one to the parameter handler. The record carries state between them, above all the
 * operation name, which also marks that a body entry was met. The code relies on RaiseFatalError
 * not returning.
 */
#include "endpoints/soapwell/CSoap11EnvelopeHandler.h"

#include <stdexcept>

#include "endpoints/soapwell/CBaseHandler.h"
#include "endpoints/soapwell/SoapRequestRecord.h"

namespace {
constexpr char RPC_RESTRICTION[] =
    "RPC style services with struct/array types are not supported. Please use document style service with "
    "struct/array types.";

// An element as the error texts name it: its URI and a colon when it has
// one, then its local name.
std::u16string nameOf(const std::u16string& uri, const std::u16string& localName) {
  return uri.empty() ? localName : uri + u":" + localName;
}

const SaxAttribute* encodingStyleOf(const SaxAttributes& attributes) {
  return FindSaxAttribute(attributes, SOAP11_ENVELOPE_NS, u"encodingStyle");
}
}  // namespace

CChildHandler* CSoap11EnvelopeHandler::startElement(const std::u16string& uri, const std::u16string& localName,
                                                    const std::u16string& qName, const SaxAttributes& attributes) {
  if (uri == SOAP11_ENVELOPE_NS && localName == u"Header") {
    header_.Target(&root_->Record().header.text);
    return header_.startElement(uri, localName, qName, attributes);
  }
  if (uri == SOAP11_ENVELOPE_NS && localName == u"Body") {
    bodySeen_ = true;
    if (const SaxAttribute* style = encodingStyleOf(attributes)) root_->Record().encodingStyle = style->value;
    return &body_;
  }
  root_->RaiseFatalError(u"Unexpected SOAP 1.1 Envelope child element '" + nameOf(uri, localName) + u"'");
}

void CSoap11EnvelopeHandler::endElement(const std::u16string&, const std::u16string&, const std::u16string&) {
  if (!bodySeen_) root_->RaiseFatalError(u"Missing SOAP 1.1 Body element");
  // Cleared so that a Body seen in this envelope does not count for a later one read by the same
  // object.
  bodySeen_ = false;
}

CChildHandler* CSoap11HeaderHandler::startElement(const std::u16string& uri, const std::u16string& localName,
                                                  const std::u16string& qName, const SaxAttributes& attributes) {
  xml_.startElement(uri, localName, qName, attributes);
  return this;
}

void CSoap11HeaderHandler::endElement(const std::u16string& uri, const std::u16string& localName,
                                      const std::u16string& qName) {
  xml_.endElement(uri, localName, qName);
}

void CSoap11HeaderHandler::characters(const char16_t* chars, size_t length) { xml_.characters(chars, length); }

CChildHandler* CSoap11BodyHandler::startElement(const std::u16string& uri, const std::u16string& localName,
                                                const std::u16string&, const SaxAttributes& attributes) {
  SoapRequestRecord& record = root_->Record();
  // The mark is kept in the record, not per Body, so an entry in a second Body is refused too. An
  // XML local name is never empty, so an empty operation name can stand for "no entry yet".
  if (!record.operationName.empty())
    root_->RaiseFatalError(u"Unexpected additional SOAP 1.1 Body entry '" + nameOf(uri, localName) + u"'");
  record.operationName = localName;
  record.operationNamespace = uri;
  // Comes after the Body's own attribute was stored, so the entry's value replaces it; without one
  // the Body's value stays.
  if (const SaxAttribute* style = encodingStyleOf(attributes)) record.encodingStyle = style->value;
  return entry_;
}

void CSoap11BodyHandler::endElement(const std::u16string&, const std::u16string&, const std::u16string&) {
  // Checked at the end of every Body: an empty Body before the one with the entry fails, an empty
  // one after it passes.
  if (root_->Record().operationName.empty()) root_->RaiseFatalError(u"Missing SOAP 1.1 Body entry");
}

CChildHandler* CSoap11BodyEntryHandler::startElement(const std::u16string&, const std::u16string& localName,
                                                     const std::u16string&, const SaxAttributes& attributes) {
  const WebServiceOperation& operation = root_->GetOperation();
  // Throws for an undeclared name before the next line can add it to the record.
  const WebServiceParameter& parameter = operation.FindParameter(localName);
  ParsedParameter& entry = root_->Record().parameters[localName];
  if (operation.owner && operation.owner->GetBodyStyle() == WS_BODY_RPC &&
      (parameter.type.kind == WS_TYPE_STRUCT || parameter.type.arrayDimCount != 0))
    throw std::runtime_error(RPC_RESTRICTION);
  if (const SaxAttribute* style = encodingStyleOf(attributes)) entry.encodingStyle = style->value;
  // With "xsd:string" the prefix is resolved to typeNamespace and typeName becomes "string". With
  // plain "string" the second half is empty, the name is in the first half, and typeNamespace is
  // left alone.
  if (const SaxAttribute* type = FindSaxAttribute(attributes, XML_SCHEMA_INSTANCE_NS, u"type")) {
    auto [prefix, local] = SplitQName(type->value);
    if (!local.empty()) {
      std::u16string uri = root_->ResolvePrefix(prefix);
      if (uri.empty())
        root_->RaiseFatalError(u"The prefix '" + prefix + u"' refers to an undefined namespace prefix");
      entry.typeNamespace = uri;
      entry.typeName = local;
    } else {
      entry.typeName = prefix;
    }
  }
  // The type declared in the metadata decides how the content is read; the request's own type
  // attribute is only recorded.
  parameter_->Select(&entry.value, parameter.type);
  return parameter_;
}
