// Documents in and out: parsing with the first error kept for the parse
// error object, loading from files and URLs, saving, XPath and XSLT.
//
// External entities and document types: never from the network, and from
// local files only while the document's resolveExternals is set. Transforms
// may not write files, make directories or reach the network.
#include <curl/curl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <cstring>

#include "platform/fileio/platfile.h"
#include "runtime-ext/markloom/mlpriv.h"

namespace {
// ERR_NOT_FOUND covers an empty name, a failed fetch and an unreadable file alike; ERR_ACCESS
// answers a URL scheme mlLoad refuses and a destination mlSave cannot open.
enum : int32_t {
  ERR_NOT_FOUND = int32_t(0x800C0006u),   // the object named could not be found
  ERR_ACCESS = int32_t(0x80070005u),
  ERR_VALIDATION = int32_t(0xC00CE014u),
};
enum : size_t { ML_FETCH_LIMIT = 64u << 20 };  // bytes a URL load reads at most

// What the entity loader may do during the current parse.
struct ML_LOAD_STATE_T {
  bool localEntities = false;
  xmlExternalEntityLoader fallback = nullptr;
};
// libxml2 hands the entity loader no user data, so parseInto passes it the document's choice
// through this global. The flag is on only inside parseInto, so entity requests made outside it,
// as during a transform, are refused.
ML_LOAD_STATE_T loadState;

// Lives on parseInto's stack while libxml2 holds a pointer to it; noteError later turns it into
// the document's parse error.
struct ERROR_CAPTURE_T {
  bool set = false;
  int32_t code = 0, line = 0, column = 0;
  std::string message, file;
};

void quietGeneric(void*, const char*, ...) {}
void quietStructured(void*, xmlErrorPtr) {}

// Keeps only the first error, since later ones are often mere consequences of it. Warnings are
// passed over and leave the slot free for a real error.
void capture(void* data, xmlErrorPtr e) {
  auto* c = static_cast<ERROR_CAPTURE_T*>(data);
  if (!e || c->set || e->level < XML_ERR_ERROR) return;
  c->set = true;
  c->code = e->code;
  c->line = e->line;
  // For parser errors libxml2 puts the column, counted from 1, in int2.
  c->column = e->int2;
  c->message = e->message ? e->message : "";
  while (!c->message.empty() && (c->message.back() == '\n' || c->message.back() == '\r')) c->message.pop_back();
  c->file = e->file ? e->file : "";
}

bool isNetwork(const char* url) {
  const char* colon = std::strstr(url, "://");
  return colon && std::strncmp(url, "file://", 7) != 0;
}

// Answering null makes libxml2 treat the entity as not loadable. The flag is tested before any
// file is touched, so a document without resolveExternals opens none through here.
xmlParserInputPtr entityLoader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (!url || !loadState.localEntities || isNetwork(url)) return nullptr;
  return xmlNoNetExternalEntityLoader(url, id, ctxt);
}

std::string lineOf(const std::string& text, int32_t line, int32_t* offset) {
  size_t at = 0;
  for (int32_t l = 1; l < line && at != std::string::npos; ++l) {
    at = text.find('\n', at);
    if (at != std::string::npos) ++at;
  }
  // A line number past the end gives an empty text and an offset equal to the text's size.
  if (at == std::string::npos || at > text.size()) at = text.size();
  size_t end = text.find('\n', at);
  *offset = int32_t(at);
  std::string s = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

void noteError(DocObj* d, const ERROR_CAPTURE_T& c, const std::string& text, const std::string& url) {
  ML_PARSE_INFO_T& e = d->error;
  e = ML_PARSE_INFO_T{};
  // A failure that brought no code of its own must still not look like success, so zero becomes
  // ML_E_FAIL.
  e.code = c.code ? c.code : ML_E_FAIL;
  e.reason = c.message;
  e.url = url;
  e.line = c.line;
  e.linepos = c.column;
  if (c.line > 0) {
    int32_t start = 0;
    e.srcText = lineOf(text, c.line, &start);
    // Both parts turn into a zero-based byte offset: a line starting at offset 2 with column 2
    // gives 2 + 1 = 3. An unknown column points at the start of the line.
    e.filepos = start + (c.column > 0 ? c.column - 1 : 0);
  }
}

// The blank after "<?xml" is required so that "<?xml-stylesheet" is not taken for a declaration. A
// leading UTF-8 byte order mark is skipped first.
bool startsWithDeclaration(const std::string& text) {
  size_t at = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) at = 3;
  return text.compare(at, 5, "<?xml") == 0 && at + 5 < text.size() &&
         (text[at + 5] == ' ' || text[at + 5] == '\t' || text[at + 5] == '\r' || text[at + 5] == '\n');
}

// Parses `text` into a new tree for the document; on failure the document
// is left empty with the error noted.
// A text from the program is UTF-8 by now, whatever its declaration says;
// the bytes of a file or a URL are what they declare.
int32_t parseInto(DocObj* d, const std::string& text, const std::string& url, const char* encoding) {
  // The structured handler set below points at this local, so it has to be replaced before the
  // function returns.
  ERROR_CAPTURE_T c;
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  if (!d->preserveWhiteSpace) options |= XML_PARSE_NOBLANKS;
  if (d->resolveExternals) options |= XML_PARSE_NOENT | XML_PARSE_DTDLOAD;
  loadState.localEntities = d->resolveExternals;
  xmlSetStructuredErrorFunc(&c, capture);
  xmlDocPtr doc = nullptr;
  if (xmlParserCtxtPtr ctxt = xmlNewParserCtxt()) {
    // A non-null encoding overrides the one the text declares; null leaves libxml2 to detect it
    // from the bytes. The URL is the base against which relative entity names are resolved.
    doc = xmlCtxtReadMemory(ctxt, text.data(), int(text.size()), url.empty() ? nullptr : url.c_str(), encoding,
                            options);
    if (doc && !ctxt->wellFormed) {
      xmlFreeDoc(doc);
      doc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
  }
  // Validation needs the whole document type: an external subset that was
  // not to be read leaves nothing to validate against.
  xmlDtdPtr inner = doc ? doc->intSubset : nullptr;
  bool external = inner && (inner->SystemID || inner->ExternalID);
  // An internal subset alone can be validated against. With only SYSTEM "a.dtd" and
  // resolveExternals off, this is false, and the document loads without validation even if
  // validateOnParse is set.
  bool typed = doc && (doc->extSubset || (inner && (!external || d->resolveExternals)));
  if (d->validateOnParse && typed) {
    if (xmlValidCtxtPtr v = xmlNewValidCtxt()) {
      v->error = quietGeneric;
      v->warning = quietGeneric;
      if (!xmlValidateDocument(v, doc)) {
        // An error that capture has already kept says more than this general text, so it stands.
        if (!c.set) {
          c.set = true;
          c.code = ERR_VALIDATION;
          c.message = "The document is not valid against its document type.";
        }
        xmlFreeDoc(doc);
        doc = nullptr;
      }
      xmlFreeValidCtxt(v);
    }
  }
  xmlSetStructuredErrorFunc(nullptr, quietStructured);
  // Cleared only after validation, because xmlValidateDocument may itself load an external subset
  // through the entity loader.
  loadState.localEntities = false;
  // Success and failure both give the document a fresh state with a real, possibly empty, tree, so
  // state->doc is not null when show receives it.
  auto state = std::make_shared<DocState>();
  state->url = url;
  // The tree decides, not the capture: an error libxml2 reported while still producing a
  // well-formed document, such as an undeclared namespace prefix, is dropped here.
  if (doc) {
    state->doc = doc;
    state->declaration = startsWithDeclaration(text);
    d->error = ML_PARSE_INFO_T{};
    d->error.url = url;
  } else {
    state->doc = xmlNewDoc(BAD_CAST "1.0");
    if (!state->doc) throw std::bad_alloc();
    if (!c.set) {
      c.set = true;
      c.message = "The document could not be parsed.";
    }
    noteError(d, c, text, url);
  }
  d->show(state);
  d->readyState = 4;
  return doc ? ML_S_OK : ML_S_FALSE;
}

// libcurl takes any count other than the one it offered as a write error, so answering 0 aborts
// the transfer once the body would pass ML_FETCH_LIMIT, 67108864 bytes.
size_t collect(char* data, size_t size, size_t count, void* target) {
  auto* s = static_cast<std::string*>(target);
  size_t n = size * count;
  if (s->size() + n > ML_FETCH_LIMIT) return 0;
  s->append(data, n);
  return n;
}

// An http or https URL's body; false (with the reason) when the fetch fails.
bool fetch(const std::string& url, std::string* body, std::string* reason) {
  CURL* curl = curl_easy_init();
  if (!curl) return false;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same schemes, so a server cannot send the load on to a "file:" URL.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // A status of 400 or above becomes a failure; without this the server's error page would be
  // parsed as the document.
  curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  // Keeps libcurl from using signals for its timeouts, which would disturb the host process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, body);
  CURLcode r = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  if (r != CURLE_OK) *reason = curl_easy_strerror(r);
  return r == CURLE_OK;
}

// A "file:" URL's path (unescaped), or the name itself.
std::string fileName(const std::string& location) {
  if (location.compare(0, 5, "file:") != 0) return location;
  std::string rest = location.substr(5);
  if (rest.compare(0, 2, "//") == 0) {
    size_t slash = rest.find('/', 2);
    rest = slash == std::string::npos ? "" : rest.substr(slash);
  }
  char* plain = xmlURIUnescapeString(rest.c_str(), 0, nullptr);
  std::string s = plain ? plain : rest;
  xmlFree(plain);
  return s;
}

// Fills `out` with the raw bytes and `path` with the mapped name. A read error part way answers
// false, although `out` may already hold some blocks, so callers must not use it then.
bool readFile(const std::string& name, std::string* out, std::string* path) {
  char mapped[PLAT_PATH_MAX];
  if (platMapName(name.c_str(), mapped, sizeof mapped) != 0) return false;
  int fd = platOpenFile(name.c_str(), PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  char block[65536];
  int32_t n;
  while ((n = platReadFile(fd, block, sizeof block)) > 0) out->append(block, size_t(n));
  platCloseFile(fd);
  *path = mapped;
  // A relative name is made absolute because the path becomes the parse's base URL.
  if (!path->empty() && (*path)[0] != '/') {
    char cwd[PLAT_PATH_MAX];
    if (platGetCurrentDir(cwd, sizeof cwd) == 0) *path = std::string(cwd) + "/" + *path;
  }
  return n == 0;
}

// For loads that fail before there is anything to parse: the old content is replaced by an empty
// document, as after a failed parse, and the error carries no source position.
void failLoad(DocObj* d, int32_t code, const std::string& reason, const std::string& url) {
  auto state = std::make_shared<DocState>();
  state->doc = xmlNewDoc(BAD_CAST "1.0");
  if (!state->doc) throw std::bad_alloc();
  state->url = url;
  d->show(state);
  d->error = ML_PARSE_INFO_T{};
  d->error.code = code;
  d->error.reason = reason;
  d->error.url = url;
}

// Returns a copy the caller owns, since compiling a stylesheet alters its tree and takes it over.
// A document is copied whole, an element becomes the root of a new document, and other nodes give
// null.
xmlDocPtr sheetDocument(NodeObj* sheet) {
  if (sheet->notation || mlTooDeep(sheet->node, ML_COPY_DEPTH)) return nullptr;
  if (sheet->node->type == XML_DOCUMENT_NODE) return xmlCopyDoc(sheet->node->doc, 1);
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  if (!doc) return nullptr;
  xmlNodePtr copy = xmlDocCopyNode(sheet->node, doc, 1);
  if (!copy || copy->type != XML_ELEMENT_NODE) {
    // The copy is not linked into the new document yet, so freeing the document would not free it.
    if (copy) xmlFreeNode(copy);
    xmlFreeDoc(doc);
    return nullptr;
  }
  xmlDocSetRootElement(doc, copy);
  return doc;
}
}  // namespace

// May be called repeatedly: the quiet handlers are set again each time, while the library start-up
// and the entity loader are done once.
void mlSetupLibraries() {
  static bool done = false;
  xmlSetGenericErrorFunc(nullptr, quietGeneric);
  xmlSetStructuredErrorFunc(nullptr, quietStructured);
  xsltSetGenericErrorFunc(nullptr, quietGeneric);
  if (done) return;
  done = true;
  xmlInitParser();
  loadState.fallback = xmlGetExternalEntityLoader();
  xmlSetExternalEntityLoader(entityLoader);
  curl_global_init(CURL_GLOBAL_DEFAULT);
}

// The fixed "UTF-8" makes libxml2 ignore a declaration such as encoding="UTF-16" in text that has
// already been converted.
int32_t mlLoadXml(DocObj* d, const std::string& text) { return parseInto(d, text, "", "UTF-8"); }

int32_t mlLoad(DocObj* d, const std::string& location) {
  if (location.empty()) {
    failLoad(d, ERR_NOT_FOUND, "No document was named.", "");
    return ML_S_FALSE;
  }
  if (location.compare(0, 7, "http://") == 0 || location.compare(0, 8, "https://") == 0) {
    std::string body, reason;
    if (!fetch(location, &body, &reason)) {
      failLoad(d, ERR_NOT_FOUND, reason, location);
      return ML_S_FALSE;
    }
    return parseInto(d, body, location, nullptr);
  }
  if (isNetwork(location.c_str())) {
    failLoad(d, ERR_ACCESS, "Only files and http or https URLs are loaded.", location);
    return ML_S_FALSE;
  }
  std::string text, path;
  if (!readFile(fileName(location), &text, &path)) {
    failLoad(d, ERR_NOT_FOUND, "The system cannot locate the object specified.", location);
    return ML_S_FALSE;
  }
  // The parse runs with the absolute path as its base; afterwards the document and its error
  // report the location as the caller wrote it.
  int32_t r = parseInto(d, text, path, nullptr);
  d->doc->url = location;
  d->error.url = location;
  return r;
}

int32_t mlSave(DocObj* d, const std::string& destination) {
  if (destination.empty()) return ML_E_INVALIDARG;
  std::string name = fileName(destination);
  if (isNetwork(destination.c_str())) return ML_E_FAIL;
  // The text is complete before the file is opened, because opening truncates what was there.
  std::string text = mlDocumentXml(d->doc.get());
  int fd = platOpenFile(name.c_str(), PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE, PLAT_SHARE_READ);
  if (fd < 0) return ERR_ACCESS;
  bool ok = platWriteFile(fd, text.data(), uint32_t(text.size())) == int32_t(text.size());
  // The close stands first in the condition so that it runs even after a failed write; its own
  // failure also counts, as data may be reported lost only then.
  ok = platCloseFile(fd) == 0 && ok;
  return ok ? ML_S_OK : ML_E_FAIL;
}

bool mlTransform(NodeObj* node, NodeObj* sheet, std::string* out) {
  if (node->notation || mlTooDeep(node->node, ML_COPY_DEPTH)) return false;
  xmlDocPtr sheetDoc = sheetDocument(sheet);
  if (!sheetDoc) return false;
  // On success the stylesheet owns sheetDoc and xsltFreeStylesheet frees both; on failure the
  // document is still ours to free.
  xsltStylesheetPtr style = xsltParseStylesheetDoc(sheetDoc);
  if (!style) {
    xmlFreeDoc(sheetDoc);
    return false;
  }
  // The source is always a copy: a transform may change its source tree
  // (strip-space frees text nodes that objects may still point to).
  xmlDocPtr source, own;
  if (node->node->type == XML_DOCUMENT_NODE) {
    own = xmlCopyDoc(node->node->doc, 1);
  } else {
    own = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr copy = own ? xmlDocCopyNode(node->node, own, 1) : nullptr;
    if (copy && copy->type == XML_ELEMENT_NODE) {
      xmlDocSetRootElement(own, copy);
    } else if (copy) {
      // A node that cannot be a document's root is wrapped: a text node "hi" is transformed as
      // <root>hi</root>.
      xmlNodePtr root = xmlNewDocNode(own, nullptr, BAD_CAST "root", nullptr);
      xmlDocSetRootElement(own, root);
      xmlAddChild(root, copy);
    }
  }
  source = own;
  bool ok = false;
  xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
  xsltTransformContextPtr ctxt = source ? xsltNewTransformContext(style, source) : nullptr;
  if (prefs && ctxt) {
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    // The restrictions act only through the context, so they must be attached before the
    // stylesheet is applied.
    xsltSetCtxtSecurityPrefs(prefs, ctxt);
    xmlDocPtr result = xsltApplyStylesheetUser(style, source, nullptr, nullptr, nullptr, ctxt);
    // A result tree can exist although the transform failed or was ended by xsl:message with
    // terminate="yes"; such partial output is not returned.
    if (result && ctxt->state != XSLT_STATE_ERROR && ctxt->state != XSLT_STATE_STOPPED) {
      // The output stays UTF-8 whatever encoding the sheet names: it goes
      // back to the caller as text, not as a file's bytes.
      if (xmlOutputBufferPtr buffer = xmlAllocOutputBuffer(nullptr)) {
        if (xsltSaveResultTo(buffer, result, style) >= 0) {
          // The content belongs to the buffer, so it is copied before the buffer is closed.
          out->assign(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer)),
                      xmlOutputBufferGetSize(buffer));
          ok = true;
        }
        xmlOutputBufferClose(buffer);
      }
    }
    if (result) xmlFreeDoc(result);
  }
  // The context refers to the preferences, the stylesheet and the source, so it goes first.
  if (ctxt) xsltFreeTransformContext(ctxt);
  if (prefs) xsltFreeSecurityPrefs(prefs);
  xsltFreeStylesheet(style);
  if (own) xmlFreeDoc(own);
  return ok;
}

// Appends pointers into the live tree, not copies, so they hold only as long as that tree does. An
// expression giving a string, number or boolean answers false; a node set without matches answers
// true and adds nothing.
bool mlSelect(NodeObj* node, const std::string& query, std::vector<xmlNodePtr>* out) {
  if (node->notation || query.empty()) return false;
  xmlXPathContextPtr ctx = xmlXPathNewContext(node->node->doc);
  if (!ctx) throw std::bad_alloc();
  // Relative paths start at this node, while "/a" still starts at the top of its document.
  ctx->node = node->node;
  xmlXPathObjectPtr r = xmlXPathEvalExpression(BAD_CAST query.c_str(), ctx);
  bool ok = r && r->type == XPATH_NODESET;
  if (ok && r->nodesetval)
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = r->nodesetval->nodeTab[i];
      // Namespace results are xmlNs records under a node pointer, and the XPath result owns them;
      // kept, they would dangle once it is freed below.
      if (n && n->type != XML_NAMESPACE_DECL) out->push_back(n);
    }
  if (r) xmlXPathFreeObject(r);
  xmlXPathFreeContext(ctx);
  return ok;
}
