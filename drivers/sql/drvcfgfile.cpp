// Reading the driver configuration file and the back-end file of a data
// source: finding them along the database path and taking their items.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drvconfig_priv.h"
#include "platform/fileio/platfile.h"
#include "platform/fileio/platfiletime.h"

namespace {
// Turns configuration text files into settings in the driver's structures. A file name is looked
// up in the folders of the open path, the whole text is loaded into memory, and a reader cuts it
// into keyword and value pairs. Each keyword becomes an id that is offered first to the defaults
// block, then to the setters of the driver or of the connection. A file that cannot be loaded is
// no error; a keyword that no setter takes is one, and ends the reading.
bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isSpace(char c) { return isBlank(c) || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The MySQL table types, as CREATE TABLE spells them.
const char* const MYSQL_TYPES[][2] = {
    {"BDB", " TYPE = BDB"},       {"HEAP", " TYPE = HEAP"},   {"InnoDB", " TYPE = InnoDB"},
    {"MERGE", " TYPE = MERGE"},   {"MRG_MYISAM", " TYPE = MRG_MYISAM"},
    {"MYISAM", " TYPE = MYISAM"},
};

void setBit(uint32_t* word, uint32_t bit, const char* value) {
  if (drvCfgFlag(value)) *word |= bit;
  else *word &= ~bit;
}

void setCreateParams(DRV_CONNECTION_T* c, const char* typeName, const char* params) {
  for (int32_t i = 0; i < c->typeCount; ++i) {
    DRV_TYPE_ENTRY_T* t = &c->types[i];
    if (!t->typeName || !drvCfgEqualNoCase(t->typeName, typeName)) continue;
    char* copy = nullptr;
    // The new text is copied before the old one is released, so a failed copy leaves the entry as
    // it was. The loop goes on after a match, so every entry with this type name is changed.
    if (!drvTextCopy(&copy, params)) return;
    drvMemFree(&t->createParams);
    t->createParams = copy;
  }
}

// The back-end file's connection keywords; false for any other id.
bool backendKeywordSet(DRV_CONNECTION_T* c, int32_t id, const char* value) {
  switch (id) {
    case INDEX_CREATE: setBit(&c->indexDdl, 1, value); break;
    case INDEX_DROP: setBit(&c->indexDdl, 2, value); break;
    case INDEX_ASC: setBit(&c->indexKeywords, 1, value); break;
    case INDEX_DESC: setBit(&c->indexKeywords, 2, value); break;
    case COLUMN_CREATE_DEFAULTCLAUSE: setBit(&c->createTable, 0x400, value); break;
    case TYPE_CREATEPARAMS_LP: setCreateParams(c, value, "precision,scale"); break;
    case TYPE_CREATEPARAMS_L: setCreateParams(c, value, "length"); break;
    case TYPE_CREATEPARAMS_NONE: setCreateParams(c, value, nullptr); break;
    case DUPREC_STATE:
      std::snprintf(c->duprecState, sizeof c->duprecState, "%.*s", DRV_DUPREC_STATE_MAX, value);
      break;
    case DUPREC_ERRORNUMBER: c->duprecErrorNumber = std::atoi(value); break;
    case USE_IDENTITY_TYPE: c->useIdentityType = drvCfgFlag(value); break;
    case MYSQLTABLETYPE:
      // Cleared first, so a data source other than MySQL, or a type that is not listed, ends with
      // no clause; the keyword still counts as accepted. With MySQL, the value heap selects " TYPE
      // = HEAP", a constant text that must not be freed.
      c->mysqlTableType = nullptr;
      if (c->dbmsName && drvCfgEqualNoCase(c->dbmsName, "MySQL"))
        for (const auto& type : MYSQL_TYPES)
          if (drvCfgEqualNoCase(value, type[0])) c->mysqlTableType = type[1];
      break;
    case DEFAULT_MAX_ROWS: c->defaultMaxRows = std::atoi(value); break;
    default: return false;
  }
  return true;
}

// A name of the data source's own choosing becomes part of a file name:
// one that could name another folder reads no file.
bool isPlainFileStem(const char* name) {
  return name && *name && !std::strpbrk(name, "\\/:") && std::strcmp(name, "..") != 0 &&
         std::strcmp(name, ".") != 0;
}

// Reads the items of the file `stem`.INT; each goes to `take`, which answers
// false for a keyword the file does not accept (12312, the reading stops).
template <typename TAKE>
int16_t readFile(const char* stem, bool caretEndsValue, int64_t* writeTime, TAKE take) {
  char name[DRV_FOUND_PATH_SIZE];
  if (std::snprintf(name, sizeof name, "%s.INT", stem) >= static_cast<int>(sizeof name)) return 0;
  char found[DRV_FOUND_PATH_SIZE];
  drvCfgFind(name, found);
  // The time is stored even when the file then cannot be loaded.
  if (writeTime) *writeTime = platFileWriteTime(found);
  size_t size = 0;
  char* text = drvCfgLoad(found, &size);
  if (!text) return 0;
  DRV_CFG_READER_T reader{text, size, 0, caretEndsValue};
  char keyword[DRV_KEYWORD_MAX + 1];
  char upper[DRV_KEYWORD_MAX + 1];
  char value[DRV_VALUE_MAX + 1];
  bool tooLong = false;
  int16_t result = 0;
  while (ldrLastError() == 0 && drvCfgNextItem(&reader, keyword, value, &tooLong)) {
    std::memcpy(upper, keyword, sizeof upper);
    ldrUpperString(0, upper);
    // A keyword that was cut to fit gets id 0, so its shortened form cannot pass for a real
    // keyword.
    int32_t id = tooLong ? 0 : drvKeywordId(upper);
    if (!take(id, value)) {
      ldrPostError(DRVE_CONFIG_KEYWORD, keyword);
      break;
    }
  }
  if (ldrLastError() != 0) result = -1;
  std::free(text);
  return result;
}
}  // namespace

// Text without a leading number counts as off: "2" gives 1, while "YES" and "-1" give 0.
int32_t drvCfgFlag(const char* value) { return std::atoi(value) > 0 ? 1 : 0; }

bool drvCfgEqualNoCase(const char* a, const char* b) {
  return ldrCollateCompare(0, a, b, 0) == COMPARE_EQUAL;
}

// Resumes at r->position and leaves it behind the item, so repeated calls walk the text; 0 means
// the end. The caller's buffers need room for DRV_KEYWORD_MAX and DRV_VALUE_MAX characters plus a
// terminator. With caretEndsValue, "USE_CACHE 1^SILENT_LOGIN 1" gives two items; without it, one
// item whose value is "1^SILENT_LOGIN 1".
int32_t drvCfgNextItem(DRV_CFG_READER_T* r, char* keyword, char* value, bool* tooLong) {
  const char* t = r->text;
  for (;;) {
    while (r->position < r->size && isSpace(t[r->position])) ++r->position;
    if (r->position >= r->size) return 0;
    size_t n = 0;
    *tooLong = false;
    while (r->position < r->size && !isSpace(t[r->position])) {
      if (n < DRV_KEYWORD_MAX) keyword[n++] = t[r->position];
      else *tooLong = true;
      ++r->position;
    }
    keyword[n] = 0;
    if (keyword[0] == ';') {
      while (r->position < r->size && t[r->position] != '\n') ++r->position;
      continue;
    }
    while (r->position < r->size && isBlank(t[r->position])) ++r->position;
    // Only blanks were skipped, not line ends, so a keyword alone on its line gets an empty value
    // instead of the next line's text.
    n = 0;
    while (r->position < r->size) {
      char c = t[r->position];
      if (c == ';') break;  // left for the next item: a comment
      ++r->position;
      if (c == '\n' || (c == '^' && r->caretEndsValue)) break;
      // Characters beyond the limit are dropped but still consumed, so the next item starts at the
      // right place.
      if (n < DRV_VALUE_MAX) value[n++] = c;
    }
    while (n > 0 && isSpace(value[n - 1])) --n;
    value[n] = 0;
    return 1;
  }
}

bool drvCfgFind(const char* name, char* found) {
  char path[DRV_OPEN_PATH_SIZE] = "";
  ldrGetAttributeString(0, 0, 0, MX_OPEN_PATH, path, sizeof path);
  for (char* folder = path; folder && *folder;) {
    char* next = std::strchr(folder, ';');
    if (next) *next++ = 0;
    while (isBlank(*folder)) ++folder;
    size_t n = std::strlen(folder);
    while (n > 0 && isBlank(folder[n - 1])) folder[--n] = 0;
    if (n > 0) {
      bool ends = folder[n - 1] == '\\' || folder[n - 1] == '/';
      char candidate[DRV_FOUND_PATH_SIZE];
      int written = std::snprintf(candidate, sizeof candidate, "%s%s%s", folder, ends ? "" : "\\", name);
      if (written > 0 && written < static_cast<int>(sizeof candidate) &&
          platFileKind(candidate) == PLAT_KIND_FILE) {
        std::memcpy(found, candidate, written + 1);
        return true;
      }
    }
    folder = next;
  }
  // No folder has the file, so the bare name is handed back and the caller can still try to open
  // it as it stands.
  std::snprintf(found, DRV_FOUND_PATH_SIZE, "%s", name);
  return false;
}

char* drvCfgLoad(const char* path, size_t* size) {
  int fd = platOpenFile(path, PLAT_READ, PLAT_SHARE_ALL);
  if (fd < 0) return nullptr;
  int64_t length = platFileSize(fd);
  char* text = nullptr;
  // Files of 16 MB or more are refused. The extra byte holds the terminator, and the caller
  // releases the text with std::free.
  if (length >= 0 && length < (1 << 24)) text = static_cast<char*>(std::malloc(length + 1));
  if (text && platReadFile(fd, text, static_cast<uint32_t>(length)) != length) {
    std::free(text);
    text = nullptr;
  }
  platCloseFile(fd);
  if (!text) return nullptr;
  text[length] = 0;
  *size = static_cast<size_t>(length);
  return text;
}

int16_t drvConfigRead(DRV_GLOBALS_T* g) {
  return readFile(drvBuild.driverName, true, &g->configTime, [g](int32_t id, const char* value) {
    return drvDefaultsKeywordSet(&g->defaults, id, value) || drvDriverKeywordSet(g, id, value);
  });
}

int16_t drvBackendConfigRead(DRV_CONNECTION_T* c, const char* dbmsName, DRV_DEFAULTS_T* d) {
  if (!isPlainFileStem(dbmsName)) return 0;
  return readFile(dbmsName, false, nullptr, [c, d](int32_t id, const char* value) {
    return drvDefaultsKeywordSet(d, id, value) || backendKeywordSet(c, id, value);
  });
}
