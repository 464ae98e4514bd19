#include "endpoints/soapwell/CBaseHandler.h"

#include <libxml/parser.h>
#include <libxml/SAX2.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "endpoints/soapwell/CSaxParseException.h"
#include "endpoints/soapwell/SoapRequestInput.h"
#include "endpoints/soapwell/SoapRequestRecord.h"
#include "endpoints/soapwell/Utf8Text.h"

namespace {
// No NOENT, DTDLOAD or HUGE: entities are never expanded nor loaded, and
// the library's limits on depth and text size stay on.
constexpr int PARSE_OPTIONS = XML_PARSE_NONET;
constexpr char16_t DOCTYPE_REFUSED[] = u"DOCTYPE is not allowed in a SOAP message";
constexpr char16_t NOT_WELL_FORMED[] = u"The request is not well-formed XML";

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

struct ParserContextFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};

// Text that libxml2 hands over. Without entity replacement it gives an
// ampersand in an attribute value (or a namespace URI) as "&#38;"; a literal
// ampersand cannot occur there, so each "&#38;" is one ampersand.
std::u16string decoded(const xmlChar* begin, const xmlChar* end) {
  std::u16string text = FromUtf8(std::string_view(reinterpret_cast<const char*>(begin), size_t(end - begin)));
  size_t at = text.find(u"&#38;");
  if (at == text.npos) return text;
  size_t out = at;  // one pass: a value may hold millions of them
  while (at < text.size()) {
    if (text.compare(at, 5, u"&#38;") == 0) {
      text[out++] = u'&';
      at += 5;
    } else {
      text[out++] = text[at++];
    }
  }
  text.resize(out);
  return text;
}

std::u16string decoded(const xmlChar* text) {
  if (!text) return {};
  return decoded(text, text + std::strlen(reinterpret_cast<const char*>(text)));
}

std::u16string plain(const xmlChar* text) {
  return text ? FromUtf8(reinterpret_cast<const char*>(text)) : std::u16string();
}

std::u16string qualified(const xmlChar* prefix, const xmlChar* localName) {
  return prefix ? plain(prefix) + u":" + plain(localName) : plain(localName);
}

std::u16string libraryMessage(const char* message) {
  std::string text = message ? message : "";
  size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.erase(end);
  return text.empty() ? std::u16string(NOT_WELL_FORMED) : FromUtf8(text);
}
}  // namespace

// libxml2's callbacks: each passes the event on and keeps whatever it throws.
struct CBaseHandler::Callbacks {
  static CBaseHandler* self(void* context) { return static_cast<CBaseHandler*>(context); }

  static void startElementNs(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                             int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                             const xmlChar** attributes) {
    CBaseHandler* h = self(context);
    if (h->failure_) return;
    try {
      SaxAttributes list;
      list.reserve(size_t(namespaceCount) + size_t(attributeCount));
      for (int i = 0; i < namespaceCount; i++) {
        const xmlChar* p = namespaces[2 * i];
        SaxAttribute a;
        a.qName = p ? u"xmlns:" + plain(p) : u"xmlns";
        a.uri = XMLNS_NS;
        a.localName = p ? plain(p) : u"xmlns";
        a.value = decoded(namespaces[2 * i + 1]);
        list.push_back(std::move(a));
      }
      for (int i = 0; i < attributeCount; i++) {
        const xmlChar** at = attributes + 5 * i;  // local name, prefix, URI, value begin, value end
        SaxAttribute a;
        a.qName = qualified(at[1], at[0]);
        a.uri = decoded(at[2]);
        a.localName = plain(at[0]);
        a.value = decoded(at[3], at[4]);
        list.push_back(std::move(a));
      }
      h->startElement(decoded(uri), plain(localName), qualified(prefix, localName), list);
    } catch (...) {
      h->fail(std::current_exception());
    }
  }

  static void endElementNs(void* context, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
    CBaseHandler* h = self(context);
    if (h->failure_) return;
    try {
      h->endElement(decoded(uri), plain(localName), qualified(prefix, localName));
    } catch (...) {
      h->fail(std::current_exception());
    }
  }

  static void characters(void* context, const xmlChar* chars, int length) {
    CBaseHandler* h = self(context);
    if (h->failure_ || length <= 0) return;
    try {
      std::u16string text = FromUtf8(std::string_view(reinterpret_cast<const char*>(chars), size_t(length)));
      h->characters(text.data(), text.size());
    } catch (...) {
      h->fail(std::current_exception());
    }
  }

  // Any DOCTYPE ends the parse where it is declared, before its internal
  // subset or an external part of it is read.
  static void internalSubset(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    CBaseHandler* h = self(context);
    try {
      h->RaiseFatalError(DOCTYPE_REFUSED);
    } catch (...) {
      h->fail(std::current_exception());
    }
  }

  // Fatal errors end the parse with the library's message and position;
  // errors the library recovers from and warnings are ignored.
  static void structuredError(void* context, xmlErrorPtr error) {
    if (!error || error->level != XML_ERR_FATAL) return;
    CBaseHandler* h = self(context);
    try {
      throw CSaxParseException(libraryMessage(error->message), u"", error->line, error->int2);
    } catch (...) {
      h->fail(std::current_exception());
    }
  }

  // The parser expects each read to fill what it asks for unless the body
  // ends (a short read at the start hides the byte order mark, later ones
  // split its look-ahead), so short reads of the body are gathered here.
  static int read(void* context, char* buffer, int length) {
    CBaseHandler* h = self(context);
    if (h->failure_ || h->inputFailed_) return -1;
    int got = 0;
    try {
      while (got < length) {
        int32_t n = h->input_->Read(buffer + got, length - got);
        if (n == 0) break;
        if (n < 0 || n > length - got) {
          h->inputFailed_ = true;  // what came before it is still parsed
          return got > 0 ? got : -1;
        }
        got += n;
      }
      return got;
    } catch (...) {
      // The parser is not stopped from inside its own read: it ends on the
      // truncated body, and the exception is the parse's failure.
      if (!h->failure_) h->failure_ = std::current_exception();
      h->inputFailed_ = true;
      return got > 0 ? got : -1;
    }
  }
};

std::pair<std::u16string, std::u16string> SplitQName(const std::u16string& text) {
  size_t colon = text.find(u':');
  if (colon == text.npos) return {std::u16string(), text};
  return {text.substr(0, colon), text.substr(colon + 1)};
}

bool IsNamespaceDeclaration(const std::u16string& qName) {
  return qName == u"xmlns" || qName.compare(0, 6, u"xmlns:") == 0;
}

const SaxAttribute* FindSaxAttribute(const SaxAttributes& attributes, const std::u16string& uri,
                                     const std::u16string& localName) {
  for (const auto& a : attributes)
    if (a.uri == uri && a.localName == localName) return &a;
  return nullptr;
}

void CBaseHandler::Parse(CSoapRequestInput& input) {
  initLibrary();
  xmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = &Callbacks::startElementNs;
  sax.endElementNs = &Callbacks::endElementNs;
  sax.characters = &Callbacks::characters;
  sax.ignorableWhitespace = &Callbacks::characters;
  sax.cdataBlock = &Callbacks::characters;
  sax.internalSubset = &Callbacks::internalSubset;
  sax.serror = &Callbacks::structuredError;

  input_ = &input;
  std::unique_ptr<xmlParserCtxt, ParserContextFree> parser(
      xmlCreateIOParserCtxt(&sax, this, &Callbacks::read, nullptr, this, XML_CHAR_ENCODING_NONE));
  if (!parser) {
    if (failure_) std::rethrow_exception(failure_);
    throw CSaxParseException(NOT_WELL_FORMED, u"", 0, 0);
  }
  xmlCtxtUseOptions(parser.get(), PARSE_OPTIONS);
  parser_ = parser.get();
  int result = xmlParseDocument(parser.get());
  bool wellFormed = parser->wellFormed != 0;
  parser_ = nullptr;
  input_ = nullptr;
  parser.reset();
  if (failure_) std::rethrow_exception(failure_);
  if (result != 0 || !wellFormed) throw CSaxParseException(NOT_WELL_FORMED, u"", 0, 0);
}

void CBaseHandler::fail(std::exception_ptr failure) {
  if (!failure_) failure_ = std::move(failure);
  if (parser_) xmlStopParser(parser_);
}

void CBaseHandler::RaiseFatalError(const std::u16string& message) const {
  int line = parser_ ? xmlSAX2GetLineNumber(parser_) : 0;
  int column = parser_ ? xmlSAX2GetColumnNumber(parser_) : 0;
  throw CSaxParseException(message, u"", line, column);
}

void CBaseHandler::GatherText(size_t length) {
  if (length > MAX_REQUEST_TEXT - gathered_)
    RaiseFatalError(u"The request's header and values exceed " + FromUtf8(std::to_string(MAX_REQUEST_TEXT)) +
                    u" characters");
  gathered_ += length;
}

std::u16string CBaseHandler::ResolvePrefix(const std::u16string& prefix) const {
  for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope) {
    auto found = scope->find(prefix);
    if (found != scope->end()) return found->second;
  }
  return {};
}

CBaseHandler::NamespaceMap CBaseHandler::GetInScopeNamespaces() const {
  NamespaceMap visible;
  for (auto scope = scopes_.rbegin(); scope != scopes_.rend(); ++scope)
    for (const auto& declaration : *scope) visible.insert(declaration);  // an inner one already there wins
  return visible;
}

void CBaseHandler::startElement(const std::u16string& uri, const std::u16string& localName,
                                const std::u16string& qName, const SaxAttributes& attributes) {
  NamespaceMap& scope = scopes_.emplace_back();
  for (const auto& a : attributes) {
    if (!IsNamespaceDeclaration(a.qName)) continue;
    auto [prefix, local] = SplitQName(a.qName);
    scope.insert({prefix.empty() ? std::u16string() : local, a.value});
  }
  if (!handlers_.empty()) {
    handlers_.push_back(handlers_.back()->startElement(uri, localName, qName, attributes));
    return;
  }
  if (localName != u"Envelope" || uri != SOAP11_ENVELOPE_NS)
    RaiseFatalError(u"Unknown XML Message, invalid root element '" + (uri.empty() ? u"" : uri + u":") + localName +
                    u"'");
  handlers_.push_back(EnvelopeHandler());
  record_->envelopeKind = SOAP_RECORD_SOAP11;
  if (const SaxAttribute* style = FindSaxAttribute(attributes, SOAP11_ENVELOPE_NS, u"encodingStyle"))
    record_->encodingStyle = style->value;
}

void CBaseHandler::endElement(const std::u16string& uri, const std::u16string& localName,
                              const std::u16string& qName) {
  if (!handlers_.empty()) {
    handlers_.back()->endElement(uri, localName, qName);
    handlers_.pop_back();
  }
  if (!scopes_.empty()) scopes_.pop_back();
}

void CBaseHandler::characters(const char16_t* chars, size_t length) {
  if (!handlers_.empty()) handlers_.back()->characters(chars, length);
}
