// The root of the SOAP request reader: turns libxml2's SAX2 callbacks into
// calls of a stack of element handlers (CChildHandler), keeps the namespace
// declarations of every open element and the parser position, and stores the
// first failure of the parse.
//
// No exception ever crosses libxml2: a handler failure (RaiseFatalError or
// any other exception) is kept, the parser is stopped, and Parse rethrows it
// once libxml2 has returned. A document that is not well-formed XML fails
// with CSaxParseException carrying the library's message and position.
//
// The parse refuses what a request must never do: any DOCTYPE ends it with
// "DOCTYPE is not allowed in a SOAP message" before anything the DOCTYPE
// names is read, no entity is loaded, nothing is fetched from the network,
// and the library's limits on nesting depth and text size stay on.
// Predefined entities and character references are decoded.
#pragma once
#include <deque>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "endpoints/soapwell/CChildHandler.h"

struct _xmlParserCtxt;
struct SoapRequestRecord;
struct WebServiceOperation;
struct WebServiceStruct;
class CSoapRequestInput;

// The namespace of the SOAP 1.1 envelope, of XML Schema instances and of
// namespace declarations.
inline constexpr char16_t SOAP11_ENVELOPE_NS[] = u"http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char16_t XML_SCHEMA_INSTANCE_NS[] = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char16_t XMLNS_NS[] = u"http://www.w3.org/2000/xmlns/";

// The most text, in UTF-16 code units, that the header and the values of
// one request may come to. The body's size bounds the text it carries, but
// not the declarations that every outermost element of an XML value (and
// every Header) repeats: without this, a small body could grow without end.
inline constexpr size_t MAX_REQUEST_TEXT = size_t(32) << 20;

// {prefix, local part}, split at the first colon; without a colon the
// prefix is empty; "p:" gives an empty local part.
std::pair<std::u16string, std::u16string> SplitQName(const std::u16string& text);
// The attribute name declares a namespace: "xmlns" or "xmlns:" followed by anything.
bool IsNamespaceDeclaration(const std::u16string& qName);

class CBaseHandler {
 public:
  using NamespaceMap = std::map<std::u16string, std::u16string>;  // prefix -> URI; "" the default

  explicit CBaseHandler(SoapRequestRecord* record) : record_(record) {}
  CBaseHandler(const CBaseHandler&) = delete;
  CBaseHandler& operator=(const CBaseHandler&) = delete;
  virtual ~CBaseHandler() = default;

  // Reads the whole request; throws the first failure of the parse.
  void Parse(CSoapRequestInput& input);

  // Ends the parse with CSaxParseException(message) at the current position.
  [[noreturn]] void RaiseFatalError(const std::u16string& message) const;
  // The URI that `prefix` is bound to at the current element (the innermost
  // declaration wins); empty when none is.
  std::u16string ResolvePrefix(const std::u16string& prefix) const;
  // Every declaration visible at the current element, inner ones hiding
  // outer ones, ordered by prefix (the default namespace first).
  NamespaceMap GetInScopeNamespaces() const;
  // Counts `length` more code units of header or value text, before they
  // are added; past MAX_REQUEST_TEXT the parse ends with RaiseFatalError.
  void GatherText(size_t length);

  // The operation that the request's body entry names (looked up once;
  // CWebServiceMetaData::CNoSuchMethodException), and a struct type of the
  // metadata (CUnknownTypeException).
  virtual const WebServiceOperation& GetOperation() = 0;
  virtual const WebServiceStruct& FindStruct(const std::u16string& name) = 0;

  SoapRequestRecord& Record() const { return *record_; }

  // The SAX events, as the parser delivers them (public for the tests of
  // the namespace scope; the parse calls them itself).
  void startElement(const std::u16string& uri, const std::u16string& localName, const std::u16string& qName,
                    const SaxAttributes& attributes);
  void endElement(const std::u16string& uri, const std::u16string& localName, const std::u16string& qName);
  void characters(const char16_t* chars, size_t length);

 protected:
  // The handler of the document element once it has been accepted as the
  // SOAP 1.1 Envelope.
  virtual CChildHandler* EnvelopeHandler() = 0;

 private:
  struct Callbacks;

  // Keeps the first failure and stops the parser.
  void fail(std::exception_ptr failure);

  std::vector<NamespaceMap> scopes_;
  SoapRequestRecord* record_;
  std::deque<CChildHandler*> handlers_;
  _xmlParserCtxt* parser_ = nullptr;  // the running parse: its position
  CSoapRequestInput* input_ = nullptr;
  bool inputFailed_ = false;  // the body could not be read to its end
  size_t gathered_ = 0;       // header and value text so far
  std::exception_ptr failure_;
};
