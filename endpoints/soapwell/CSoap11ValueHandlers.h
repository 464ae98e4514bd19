// The handlers that read a parameter element's content into a
// WebServiceValue by the parameter's type reference: simple values as their
// text, XML-typed values as serialised XML, structs member by member in the
// metadata's order, arrays element by element, nested to any depth. Values
// are not converted; the web application's program reads the text.
//
// The parameter handler owns one instance of each type handler and a stack of
// its own, so nested struct and array content is read by those four shared
// handlers; `Select` prepares one of them for a value and pushes it.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "endpoints/soapwell/CChildHandler.h"
#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/WebServiceValue.h"

class CBaseHandler;
class CSoap11ParameterHandler;

// A simple value: its character data, unchanged; a child element is an error.
class CSoap11SimpleTypeHandler final : public CChildHandler {
 public:
  explicit CSoap11SimpleTypeHandler(CBaseHandler* root) : root_(root) {}
  void Target(WebServiceValue* value) { target_ = value; }

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string&, const std::u16string&, const std::u16string&) override {}
  void characters(const char16_t* chars, size_t length) override;

 private:
  CBaseHandler* root_;
  WebServiceValue* target_ = nullptr;
};

// XML text of the content it receives (an XML-typed value, or the request's
// Header element): each outermost element carries every namespace
// declaration in scope at it, so that it can be read on its own; attribute
// values and character data are escaped; an empty element comes out as a
// start and an end tag; comments are not reproduced.
class CSoap11XmlTypeHandler final : public CChildHandler {
 public:
  explicit CSoap11XmlTypeHandler(CBaseHandler* root) : root_(root) {}
  // Appends to `text` from now on, starting outside any element.
  void Target(std::u16string* text) {
    target_ = text;
    depth_ = 0;
  }

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string& uri, const std::u16string& localName, const std::u16string& qName) override;
  void characters(const char16_t* chars, size_t length) override;

 private:
  CBaseHandler* root_;
  std::u16string* target_ = nullptr;
  uint32_t depth_ = 0;  // elements opened inside the captured content and not yet closed
};

// A struct: its members must come in the metadata's order without gaps;
// trailing members may be left out (they stay empty values).
class CSoap11ComplexTypeHandler final : public CChildHandler {
 public:
  CSoap11ComplexTypeHandler(CBaseHandler* root, CSoap11ParameterHandler* owner) : root_(root), owner_(owner) {}
  void Push(WebServiceValue* value, const WebServiceStruct* type) { frames_.push_back({value, type, 0}); }

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string&, const std::u16string&, const std::u16string&) override { frames_.pop_back(); }
  void characters(const char16_t*, size_t) override {}

 private:
  struct Frame {
    WebServiceValue* value;
    const WebServiceStruct* type;
    uint32_t next;  // index of the member expected next
  };
  CBaseHandler* root_;
  CSoap11ParameterHandler* owner_;
  std::deque<Frame> frames_;
};

// An array: every child element (of any name) is one element; an element of
// an array of n dimensions is an array of n - 1.
class CSoap11ArrayTypeHandler final : public CChildHandler {
 public:
  CSoap11ArrayTypeHandler(CBaseHandler* root, CSoap11ParameterHandler* owner) : root_(root), owner_(owner) {}
  void Push(WebServiceValue* value, const WebServiceTypeRef& type) { frames_.push_back({value, type}); }

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string&, const std::u16string&, const std::u16string&) override { frames_.pop_back(); }
  void characters(const char16_t*, size_t) override {}

 private:
  struct Frame {
    WebServiceValue* value;
    WebServiceTypeRef type;
  };
  CBaseHandler* root_;
  CSoap11ParameterHandler* owner_;
  std::deque<Frame> frames_;
};

class CSoap11ParameterHandler final : public CChildHandler {
 public:
  explicit CSoap11ParameterHandler(CBaseHandler* root)
      : root_(root), simple_(root), xml_(root), complex_(root, this), array_(root, this) {}

  // Prepares the type handler that reads `value` as `type` and pushes it on
  // this handler's stack (CUnknownTypeException for an undefined struct).
  void Select(WebServiceValue* value, const WebServiceTypeRef& type);

  CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName, const SaxAttributes& attributes) override;
  void endElement(const std::u16string& uri, const std::u16string& localName, const std::u16string& qName) override;
  void characters(const char16_t* chars, size_t length) override;

 private:
  CBaseHandler* root_;
  CSoap11SimpleTypeHandler simple_;
  CSoap11XmlTypeHandler xml_;
  CSoap11ComplexTypeHandler complex_;
  CSoap11ArrayTypeHandler array_;
  std::deque<CChildHandler*> handlers_;  // one per open element from the parameter element down
};
