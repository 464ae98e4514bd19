// The SOAP 1.1 handler tree below the root handler: the Envelope with its
// Header and Body, the single body entry (named after the operation) and its
// parameter elements. Elements are matched on namespace URI and local name;
// prefixes play no part. Header and Body may come in any order and number: a
// second Header adds its text after the first one's, a second Body is
// accepted while it carries no entry.
#pragma once
#include "endpoints/soapwell/CChildHandler.h"
#include "endpoints/soapwell/CSoap11ValueHandlers.h"

class CBaseHandler;

// Every element inside Header, and the Header itself, into the record's
// header text.
class CSoap11HeaderHandler final : public CChildHandler {
 public:
  explicit CSoap11HeaderHandler(CBaseHandler* root) : root_(root), xml_(root) {}
  void Target(std::u16string* text) { xml_.Target(text); }

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string& uri, const std::u16string& localName, const std::u16string& qName) override;
  void characters(const char16_t* chars, size_t length) override;

 private:
  CBaseHandler* root_;
  CSoap11XmlTypeHandler xml_;
};

// The Body's children: exactly one body entry.
class CSoap11BodyHandler final : public CChildHandler {
 public:
  CSoap11BodyHandler(CBaseHandler* root, CChildHandler* entry) : root_(root), entry_(entry) {}

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string& uri, const std::u16string& localName, const std::u16string& qName) override;
  void characters(const char16_t*, size_t) override {}

 private:
  CBaseHandler* root_;
  CChildHandler* entry_;  // the body-entry handler
};

// The body entry's children: the parameter elements, by local name.
class CSoap11BodyEntryHandler final : public CChildHandler {
 public:
  CSoap11BodyEntryHandler(CBaseHandler* root, CSoap11ParameterHandler* parameter)
      : root_(root), parameter_(parameter) {}

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string&, const std::u16string&, const std::u16string&) override {}
  void characters(const char16_t*, size_t) override {}

 private:
  CBaseHandler* root_;
  CSoap11ParameterHandler* parameter_;
};

class CSoap11EnvelopeHandler final : public CChildHandler {
 public:
  explicit CSoap11EnvelopeHandler(CBaseHandler* root)
      : root_(root), header_(root), body_(root, &bodyEntry_), bodyEntry_(root, &parameter_), parameter_(root) {}

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string& uri, const std::u16string& localName, const std::u16string& qName) override;
  void characters(const char16_t*, size_t) override {}

 private:
  CBaseHandler* root_;
  CSoap11HeaderHandler header_;
  CSoap11BodyHandler body_;
  CSoap11BodyEntryHandler bodyEntry_;
  CSoap11ParameterHandler parameter_;
  bool bodySeen_ = false;
};
