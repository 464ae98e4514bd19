#include "endpoints/soapwell/MetaDataDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlschemas.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "endpoints/soapwell/CWebServiceMetaData.h"
#include "endpoints/soapwell/RootDir.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "platform/fileio/platfile.h"

namespace {
constexpr char SYSTEM_ID[] = "Web Service Meta Data";
constexpr char16_t SCHEMA_FILE[] = u"Lib\\WebServiceMetaData.xsd";
// The text is UTF-16 whatever its declaration says: the declared encoding is
// not followed.
constexpr int PARSE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_IGNORE_ENC;
constexpr uint32_t SCHEMA_FILE_MAX = 4u << 20;

using CParseException = CWebServiceMetaData::CParseException;

void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Takes the messages that libxml2 reports on this thread while it lives and
// keeps the first error (warnings are ignored), without its line end; the
// handlers it replaces are put back when it ends.
class LibraryMessages {
 public:
  LibraryMessages()
      : structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext),
        generic_(xmlGenericError), genericContext_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(this, &LibraryMessages::onError);
    xmlSetGenericErrorFunc(this, &LibraryMessages::onGeneric);
  }
  ~LibraryMessages() {
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
    xmlSetGenericErrorFunc(genericContext_, generic_);
  }
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;

  static void onError(void* self, xmlErrorPtr error) {
    if (error && error->level >= XML_ERR_ERROR) static_cast<LibraryMessages*>(self)->keep(error->message);
  }
  // Messages that bypass the structured channel come in pieces: the first
  // line of their text counts as one message.
  static void onGeneric(void* self, const char* format, ...) {
    char piece[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    auto* messages = static_cast<LibraryMessages*>(self);
    if (messages->haveFirst_) return;
    messages->genericText_ += piece;
    if (messages->genericText_.find('\n') != std::string::npos) messages->keep(messages->genericText_.c_str());
  }

  bool HaveError() const { return haveFirst_; }

  // The first error, or `otherwise` when the library reported none.
  std::u16string First(const char16_t* otherwise) const {
    if (!haveFirst_) return otherwise;
    return FromUtf8(first_);
  }

 private:
  void keep(const char* message) {
    if (haveFirst_) return;
    first_ = message ? message : "";
    size_t end = first_.find_first_of("\r\n");
    if (end != std::string::npos) first_.erase(end);
    haveFirst_ = true;
  }

  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
  xmlGenericErrorFunc generic_;
  void* genericContext_;
  bool haveFirst_ = false;
  std::string first_;
  std::string genericText_;
};

struct ParserContextFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct SchemaParserFree {
  void operator()(xmlSchemaParserCtxt* c) const { xmlSchemaFreeParserCtxt(c); }
};
struct SchemaFree {
  void operator()(xmlSchema* s) const { xmlSchemaFree(s); }
};
struct SchemaValidatorFree {
  void operator()(xmlSchemaValidCtxt* c) const { xmlSchemaFreeValidCtxt(c); }
};

// A DOCTYPE stops the parse where it is declared, before its internal subset
// or any external part of it is read.
void refuseDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  if (parser->_private) *static_cast<bool*>(parser->_private) = true;
  xmlStopParser(parser);
}

// The text as UTF-16 little-endian bytes behind the byte order mark FF FE.
std::vector<char> documentBytes(const std::u16string& text) {
  std::vector<char> bytes;
  bytes.reserve(2 + 2 * text.size());
  bytes.push_back(char(0xFF));
  bytes.push_back(char(0xFE));
  for (char16_t unit : text) {
    bytes.push_back(char(unit & 0xFF));
    bytes.push_back(char(unit >> 8));
  }
  return bytes;
}

// The schema file's bytes; false when it cannot be opened or read.
bool readSchemaFile(const std::u16string& path, std::string& bytes) {
  std::string name = ToUtf8(path);
  int fd = platOpenFile(name.c_str(), PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_READ);
  if (fd < 0) return false;
  bool ok = true;
  char block[8192];
  for (;;) {
    int32_t got = platReadFile(fd, block, sizeof block);
    if (got < 0 || bytes.size() + size_t(got) > SCHEMA_FILE_MAX) {
      ok = false;
      break;
    }
    if (got == 0) break;
    bytes.append(block, size_t(got));
  }
  platCloseFile(fd);
  return ok;
}

void validate(xmlDoc* doc, LibraryMessages& messages) {
  std::u16string path = GetRootDir() + SCHEMA_FILE;
  std::string schemaText;
  if (!readSchemaFile(path, schemaText))
    throw CParseException(u"Failed to locate the main schema resource at '" + path + u"'.");
  std::unique_ptr<xmlSchemaParserCtxt, SchemaParserFree> parser(
      xmlSchemaNewMemParserCtxt(schemaText.data(), int(schemaText.size())));
  if (!parser) throw CParseException(messages.First(u"Error parsing Web Service Meta Data"));
  xmlSchemaSetParserStructuredErrors(parser.get(), &LibraryMessages::onError, &messages);
  std::unique_ptr<xmlSchema, SchemaFree> schema(xmlSchemaParse(parser.get()));
  if (!schema) throw CParseException(messages.First(u"The metadata schema is not a valid schema"));
  std::unique_ptr<xmlSchemaValidCtxt, SchemaValidatorFree> validator(xmlSchemaNewValidCtxt(schema.get()));
  if (!validator) throw CParseException(messages.First(u"Error parsing Web Service Meta Data"));
  xmlSchemaSetValidStructuredErrors(validator.get(), &LibraryMessages::onError, &messages);
  if (xmlSchemaValidateDoc(validator.get(), doc) != 0)
    throw CParseException(messages.First(u"The metadata does not conform to its schema"));
}
}  // namespace

XmlDocPtr ParseMetaDataDocument(const std::u16string& text) {
  initLibrary();
  LibraryMessages messages;
  std::vector<char> bytes = documentBytes(text);
  if (bytes.size() > size_t(INT_MAX)) throw CParseException(u"Error parsing Web Service Meta Data");

  std::unique_ptr<xmlParserCtxt, ParserContextFree> parser(xmlNewParserCtxt());
  if (!parser) throw CParseException(u"Error parsing Web Service Meta Data");
  bool doctype = false;
  parser->_private = &doctype;
  parser->sax->internalSubset = &refuseDoctype;
  XmlDocPtr doc(xmlCtxtReadMemory(parser.get(), bytes.data(), int(bytes.size()), SYSTEM_ID, nullptr, PARSE_OPTIONS));
  if (doctype) throw CParseException(u"DOCTYPE is not allowed");
  // A namespace error leaves a document behind, but it is an error too.
  if (!doc || !parser->wellFormed || !parser->nsWellFormed || messages.HaveError())
    throw CParseException(messages.First(u"Error parsing Web Service Meta Data"));
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  if (!root) throw CParseException(u"Error parsing Web Service Meta Data");
  if (xmlStrcmp(root->name, BAD_CAST "webServiceObject") != 0)
    throw CParseException(u"missing webServiceObject document element");
  validate(doc.get(), messages);
  return doc;
}
