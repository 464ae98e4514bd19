// The element handlers of the SOAP request reader. The root handler
// (CBaseHandler) keeps a stack of child handlers: the one on top is
// responsible for the content of the innermost open element and decides,
// for each child element that starts, which handler takes over that
// element's content.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// One attribute of a start tag as the handlers see it. An element's
// namespace declarations come first, as attributes "xmlns" and "xmlns:p" in
// document order (namespace URI the xmlns namespace, local name "xmlns" or
// p); its other attributes follow with their qualified names as written.
// Values are decoded text.
struct SaxAttribute {
  std::u16string qName;
  std::u16string uri;
  std::u16string localName;
  std::u16string value;
};
using SaxAttributes = std::vector<SaxAttribute>;

// The attribute of that namespace URI and local name, or null.
const SaxAttribute* FindSaxAttribute(const SaxAttributes& attributes, const std::u16string& uri,
                                     const std::u16string& localName);

// Every handler is a plain member of another handler or of the root handler:
// none is created per element and none is deleted through this interface.
// The namespace URI is empty for an element without namespace; the
// qualified name is prefix ":" local name as written in the request.
class CChildHandler {
 public:
  // A child element of this handler's element starts: the handler that takes
  // over its content (possibly this one).
  virtual CChildHandler* startElement(const std::u16string& uri, const std::u16string& localName,
                                      const std::u16string& qName, const SaxAttributes& attributes) = 0;
  // The element whose content this handler received ends.
  virtual void endElement(const std::u16string& uri, const std::u16string& localName,
                          const std::u16string& qName) = 0;
  // Character data inside that element (character references and the
  // predefined entities already replaced, CDATA sections included).
  virtual void characters(const char16_t* chars, size_t length) = 0;

 protected:
  ~CChildHandler() = default;
};
