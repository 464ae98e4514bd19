#include "endpoints/soapwell/MetaDataTransform.h"

#include <libexslt/exslt.h>
#include <libxslt/documents.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "HalyardServer/wire/CHalyardServerException.h"
#include "endpoints/soapwell/CWebServiceException.h"
#include "endpoints/soapwell/MetaDataDocument.h"
#include "endpoints/soapwell/RootDir.h"
#include "endpoints/soapwell/Utf8Text.h"
#include "platform/fileio/platfile.h"

namespace {
// Stylesheets and the documents they read: no network, CDATA as text, no
// entity substitution or DTD loading.
constexpr int PARSE_OPTIONS = XML_PARSE_NONET | XML_PARSE_NOCDATA;
constexpr uint32_t STYLESHEET_FILE_MAX = 4u << 20;
constexpr char16_t NO_MESSAGE[] = u"The stylesheet transform failed";

// The messages of the processor on this thread while one lives: the first
// line of the first one is kept.
class ProcessorMessages;
thread_local ProcessorMessages* current = nullptr;

class ProcessorMessages {
 public:
  ProcessorMessages()
      : outer_(current), structured_(xmlStructuredError), structuredContext_(xmlStructuredErrorContext) {
    current = this;
    xmlSetStructuredErrorFunc(this, &ProcessorMessages::onXmlError);
  }
  ~ProcessorMessages() {
    xmlSetStructuredErrorFunc(structuredContext_, structured_);
    current = outer_;
  }
  ProcessorMessages(const ProcessorMessages&) = delete;
  ProcessorMessages& operator=(const ProcessorMessages&) = delete;

  // The processor's printf-style channel: pieces of text up to a line end.
  static void onText(void*, const char* format, ...) {
    ProcessorMessages* self = current;
    if (!self || self->haveFirst_) return;
    char piece[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    self->pending_ += piece;
    // A message of the processor may start with a line that only says where
    // (a "runtime error: file ... element ..." line, or only "error"): the line after it,
    // which says what, goes with it.
    size_t end = self->pending_.find('\n');
    if (end == std::string::npos) return;
    if (isLocation(self->pending_)) {
      size_t second = self->pending_.find('\n', end + 1);
      if (second == std::string::npos) return;
      self->keep(self->pending_.substr(0, end) + ": " + self->pending_.substr(end + 1, second - end - 1));
      return;
    }
    self->keep(self->pending_);
  }
  static bool isLocation(const std::string& line) {
    return line.rfind("runtime error: ", 0) == 0 || line.rfind("compilation error: ", 0) == 0 ||
           line.rfind("error\n", 0) == 0;
  }
  static void onXmlError(void* context, xmlErrorPtr error) {
    auto* self = static_cast<ProcessorMessages*>(context);
    if (error && error->level >= XML_ERR_ERROR) self->keep(error->message ? error->message : "");
  }

  std::u16string First() const {
    if (haveFirst_) return FromUtf8(first_);
    if (!pending_.empty()) return FromUtf8(pending_);
    return NO_MESSAGE;
  }

 private:
  void keep(const std::string& message) {
    if (haveFirst_) return;
    first_ = message;
    size_t end = first_.find_first_of("\r\n");
    if (end != std::string::npos) first_.erase(end);
    haveFirst_ = true;
  }

  ProcessorMessages* outer_;
  xmlStructuredErrorFunc structured_;
  void* structuredContext_;
  bool haveFirst_ = false;
  std::string first_;
  std::string pending_;
};

// The processor's set-up, made on first use and undone by
// TransformCleanup: the EXSLT functions, the processor's messages routed to
// the thread's ProcessorMessages, the security preferences that every
// stylesheet is compiled and run under, and the loader of the documents a
// stylesheet pulls in.
std::mutex setUpMutex;
xsltSecurityPrefsPtr setUpPrefs = nullptr;
xsltDocLoaderFunc processorLoader = nullptr;

// The processor reads the stylesheets that one imports or includes with
// DTD loading and entity substitution and without any network guard,
// whatever the security preferences say: every document it loads (those,
// and what document() reads) is parsed as the stylesheet itself is.
xmlDocPtr loadDocument(const xmlChar* uri, xmlDictPtr dict, int, void* context, xsltLoadType type) {
  return processorLoader(uri, dict, PARSE_OPTIONS, context, type);
}

xsltSecurityPrefsPtr securityPrefs() {
  std::lock_guard<std::mutex> lock(setUpMutex);
  if (!setUpPrefs) {
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (!prefs) throw CHalyardServerInternalError(u"The stylesheet processor cannot be set up", u"");
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    setUpPrefs = prefs;
  }
  // The processor's globals are shared by every user of the library in the
  // process: when another has cleaned them up (its own copy of this code),
  // they are set up again.
  if (xsltGetDefaultSecurityPrefs() != setUpPrefs || xsltDocDefaultLoader != &loadDocument) {
    xmlInitParser();
    exsltRegisterAll();
    xsltSetGenericErrorFunc(nullptr, &ProcessorMessages::onText);
    xsltSetDefaultSecurityPrefs(setUpPrefs);
    xsltSetLoaderFunc(nullptr);  // the processor's own loader, which ours calls
    if (!processorLoader) processorLoader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(&loadDocument);
  }
  return setUpPrefs;
}

[[noreturn]] void fail(const std::u16string& text) { throw CHalyardServerInternalError(text, u""); }

struct DocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct ParserFree {
  void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
};
struct StylesheetFree {
  void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};
struct ContextFree {
  void operator()(xsltTransformContext* c) const { xsltFreeTransformContext(c); }
};

// The whole file when it opens for reading as a regular file.
bool readFile(const std::string& name, std::string* bytes) {
  int fd = platOpenFile(name.c_str(), PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  bool ok = true;
  if (bytes) {
    char block[8192];
    for (;;) {
      int32_t got = platReadFile(fd, block, sizeof block);
      if (got < 0 || bytes->size() + size_t(got) > STYLESHEET_FILE_MAX) {
        ok = false;
        break;
      }
      if (got == 0) break;
      bytes->append(block, size_t(got));
    }
  }
  platCloseFile(fd);
  return ok;
}

bool isAbsolute(const std::u16string& name) {
  return name.size() > 2 && (name[0] == u'\\' || name[1] == u':');
}

std::u16string notFound(const std::u16string& name) {
  return u"Unable to find/open '" + name +
         u"' for processing. Verify the corresponding setting in the .wso file, and verify that the file exists.";
}
}  // namespace

std::string LocateStylesheet(const std::u16string& name, const std::string& wsoPath) {
  std::string written = ToUtf8(name);
  if (isAbsolute(name)) {
    if (readFile(written, nullptr)) return written;
    fail(notFound(name));
  }
  size_t slash = wsoPath.find_last_of("\\/");
  if (slash != std::string::npos) {
    std::string beside = wsoPath.substr(0, slash) + "\\" + written;
    if (readFile(beside, nullptr)) return beside;
  }
  std::string inLib = ToUtf8(GetRootDir() + u"Lib\\") + written;
  if (readFile(inLib, nullptr)) return inLib;
  fail(notFound(name));
}

std::string TransformMetaData(const std::u16string& metadata, const std::u16string& stylesheet,
                              const StylesheetParameters& parameters, const std::string& wsoPath) {
  xsltSecurityPrefsPtr prefs = securityPrefs();
  std::string file = LocateStylesheet(stylesheet, wsoPath);

  // The metadata is read and checked as the metadata reader does; libxslt
  // itself would take any document.
  XmlDocPtr input;
  try {
    input = ParseMetaDataDocument(metadata);
  } catch (const CWebServiceException& e) {
    fail(e.GetMessage());
  }

  ProcessorMessages messages;
  std::string bytes;
  if (!readFile(file, &bytes) || bytes.size() > size_t(INT_MAX)) fail(notFound(stylesheet));
  // The file's own name is its base, so that its imports are found beside it.
  char host[PLAT_PATH_MAX];
  if (platMapName(file.c_str(), host, sizeof host) != 0) fail(notFound(stylesheet));
  std::unique_ptr<xmlParserCtxt, ParserFree> parser(xmlNewParserCtxt());
  if (!parser) fail(NO_MESSAGE);
  std::unique_ptr<xmlDoc, DocFree> styleDoc(
      xmlCtxtReadMemory(parser.get(), bytes.data(), int(bytes.size()), host, nullptr, PARSE_OPTIONS));
  if (!styleDoc) fail(messages.First());
  std::unique_ptr<xsltStylesheet, StylesheetFree> style(xsltParseStylesheetDoc(styleDoc.get()));
  if (!style) fail(messages.First());
  styleDoc.release();  // the stylesheet owns it now
  if (style->errors != 0) fail(messages.First());

  std::unique_ptr<xsltTransformContext, ContextFree> context(xsltNewTransformContext(style.get(), input.get()));
  if (!context) fail(messages.First());
  xsltSetCtxtParseOptions(context.get(), PARSE_OPTIONS);
  if (xsltSetCtxtSecurityPrefs(prefs, context.get()) != 0) fail(messages.First());
  xsltSetTransformErrorFunc(context.get(), nullptr, &ProcessorMessages::onText);
  for (const auto& [name, value] : parameters)
    if (xsltQuoteOneUserParam(context.get(), BAD_CAST name.c_str(), BAD_CAST value.c_str()) != 0)
      fail(messages.First());

  std::unique_ptr<xmlDoc, DocFree> result(
      xsltApplyStylesheetUser(style.get(), input.get(), nullptr, nullptr, nullptr, context.get()));
  if (!result || context->state != XSLT_STATE_OK) fail(messages.First());
  xmlChar* text = nullptr;
  int length = 0;
  if (xsltSaveResultToString(&text, &length, result.get(), style.get()) != 0) fail(messages.First());
  std::string output = text && length > 0 ? std::string(reinterpret_cast<const char*>(text), size_t(length)) : "";
  xmlFree(text);
  return output;
}

void TransformStartup() { securityPrefs(); }

void TransformCleanup() {
  std::lock_guard<std::mutex> lock(setUpMutex);
  if (!setUpPrefs) return;
  xsltSetDefaultSecurityPrefs(nullptr);
  if (xsltDocDefaultLoader == &loadDocument) xsltSetLoaderFunc(nullptr);
  xsltFreeSecurityPrefs(setUpPrefs);
  setUpPrefs = nullptr;
  xsltCleanupGlobals();
}
