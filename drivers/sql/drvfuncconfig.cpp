// The driver functions on the configuration: a table's find condition, the
// configuration values as texts and one step of a browse connect. Values set
// here change the driver's block only; open connections and tables keep the
// copies they took.
#include <cstdio>
#include <cstring>

#include "drvconfig_priv.h"
#include "drvfunc.h"

namespace {
// Goes by the leading number: "2" and "-1" give 1, while "0", "yes" and an empty text give 0.
int32_t flagOf(const char* text) { return drvTextNumber(text) != 0 ? 1 : 0; }

// 16 bytes hold the longest 32-bit value, "-2147483648", with its sign and NUL.
void numberText(char* out, int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
  drvResultText(out, text);
}

// A stored character of 0 comes out as an empty text.
void characterText(char* out, int32_t c) {
  char text[2] = {static_cast<char>(c), 0};
  drvResultText(out, text);
}

// The flag words of the block by keyword id, or null.
int32_t* flagWord(DRV_GLOBALS_T* g, int32_t id) {
  switch (id) {
    case ERROR_DEBUG_MODE: return &g->errorDebugMode;
    case DEFAULT_USE_DUMMY_ZERO_DATE: return &g->defaultUseDummyZeroDate;
    case REPORT_ACTIVE_COLUMN_ERRORS: return &g->reportActiveColumnErrors;
    default:
      // The id's distance from DEFAULT_NULLABLE_ASCII is the array index, so the ids must stay
      // consecutive and in the array's order.
      if (id >= DEFAULT_NULLABLE_ASCII && id <= DEFAULT_NULLABLE_BINARY)
        return &g->defaults.nullable[id - DEFAULT_NULLABLE_ASCII];
      return nullptr;
  }
}

// Counterpart of flagWord for the flags stored as single bytes; writing these through an int32_t
// pointer would overwrite the fields beside them.
uint8_t* flagByte(DRV_GLOBALS_T* g, int32_t id) {
  switch (id) {
    case USE_CACHE: return &g->useCache;
    case REPORT_CACHE_ERRORS: return &g->reportCacheErrors;
    case USE_CACHE_EXPIRATION: return &g->useCacheExpiration;
    case IGNORE_UCASE_SUPPORT: return &g->defaults.ignoreUcaseSupport;
    default: return nullptr;
  }
}
}  // namespace

// The answer is 0 on every path, so a file without an open table is passed over silently.
int32_t drvFindConditionSet(int32_t file, const char* text) {
  DRV_TABLE_T* t = drvOpenTable(file);
  if (!t) return 0;
  // The old condition goes first, so an empty text simply removes it.
  drvMemFree(&t->overrideCondition);
  if (text && *text) {
    if (!drvTextCopy(&t->overrideCondition, text)) return 0;
    t->savedMaxRows = t->maxRowsFetched;
    t->maxRowsFetched = 0;
    ldrClear(file);
  } else {
    t->maxRowsFetched = t->savedMaxRows;
  }
  // Done on setting and on clearing alike, so that no statement prepared under the previous
  // condition stays with the table.
  drvFindStatementsRelease(t);
  return 0;
}

// Tries the flag words, then the flag bytes, then the remaining ids. An id that matches nothing,
// such as the read-only LASTERRORTEXT, is ignored without an error.
void drvConfigValueSet(int32_t id, const char* text) {
  DRV_GLOBALS_T* g = drvGlobals();
  if (!text) text = "";
  if (int32_t* w = flagWord(g, id)) {
    *w = flagOf(text);
  } else if (uint8_t* b = flagByte(g, id)) {
    *b = static_cast<uint8_t>(flagOf(text));
  } else if (id >= DEFAULT_DEFAULT_ASCII && id <= DEFAULT_DEFAULT_BINARY) {
    drvDefaultsKeywordSet(&g->defaults, id, text);
  } else if (id == MAX_ACTIVE_STATEMENTS) {
    int32_t n = drvTextNumber(text);
    // Every negative number is stored as -1: "-5" becomes -1, which drvConfigValueGet answers as
    // an empty text.
    g->defaults.maxActiveStatements = n < 0 ? -1 : n;
  } else if (id == DRIVER_DECIMAL_SEPARATOR || id == DRIVER_THOUSANDS_SEPARATOR || id == DRIVER_DATE_SEPARATOR) {
    drvDefaultsKeywordSet(&g->defaults, id, text);
  } else if (id == DRIVER_DATE_FORMAT) {
    int32_t n = drvTextNumber(text);
    // A number outside the range leaves the current format in force.
    if (n >= DRV_DATE_USA && n <= DRV_DATE_MILITARY) g->defaults.dateFormat = n;
  } else if (id == CACHE_PATH || id == DUMMY_ZERO_DATE_VALUE) {
    // An empty text keeps the present path or date; neither can be cleared from here.
    if (!*text) return;
    if (id == CACHE_PATH) drvDriverKeywordSet(g, id, text);
    else drvDefaultsKeywordSet(&g->defaults, id, text);
  } else if (id == DEFAULT_TABLE_CHARACTER_FORMAT || id == APPLICATION_CHARACTER_FORMAT) {
    drvDriverKeywordSet(g, id, text);
  } else if (id == DEFAULT_RECORD_IDENTITY_HIDING) {
    g->defaultRecordIdentityHiding = flagOf(text);
  }
}

// Flags read back as "1" or "0" whatever nonzero value they hold. An unknown id leaves the
// caller's buffer untouched.
void drvConfigValueGet(int32_t id, char* text) {
  DRV_GLOBALS_T* g = drvGlobals();
  if (int32_t* w = flagWord(g, id)) return numberText(text, *w ? 1 : 0);
  if (uint8_t* b = flagByte(g, id)) return numberText(text, *b ? 1 : 0);
  if (id >= DEFAULT_DEFAULT_ASCII && id <= DEFAULT_DEFAULT_BINARY) {
    const char* literal = g->defaults.defaultValue[id - DEFAULT_DEFAULT_ASCII];
    return drvResultText(text, literal ? literal : "");
  }
  switch (id) {
    case MAX_ACTIVE_STATEMENTS:
      if (g->defaults.maxActiveStatements < 0) return drvResultText(text, "");
      return numberText(text, g->defaults.maxActiveStatements);
    case DRIVER_DECIMAL_SEPARATOR: return characterText(text, g->defaults.decimalSeparator);
    case DRIVER_THOUSANDS_SEPARATOR: return characterText(text, g->defaults.thousandsSeparator);
    case DRIVER_DATE_SEPARATOR: return characterText(text, g->defaults.dateSeparator);
    case DRIVER_DATE_FORMAT: return numberText(text, g->defaults.dateFormat);
    case CACHE_PATH: return drvResultText(text, g->cachePath ? g->cachePath : "");
    case DEFAULT_TABLE_CHARACTER_FORMAT:
      // Any value other than DRV_CHARS_ANSI reads as "OEM".
      return drvResultText(text, g->defaultTableCharFormat == DRV_CHARS_ANSI ? "ANSI" : "OEM");
    case APPLICATION_CHARACTER_FORMAT:
      return drvResultText(text, g->applicationCharFormat == DRV_CHARS_ANSI ? "ANSI" : "OEM");
    case DUMMY_ZERO_DATE_VALUE:
      return drvResultText(text, g->defaults.dummyZeroDate ? g->defaults.dummyZeroDate : "");
    case LASTERRORTEXTLENGTH:
      // Counts the whole stored message without its NUL, so it can exceed what LASTERRORTEXT
      // delivers, which is cut to the buffer.
      return numberText(text, g->lastError ? static_cast<int32_t>(std::strlen(g->lastError)) : 0);
    case LASTERRORTEXT:
      // Without a last error the buffer keeps its old content; a length of 0 from
      // LASTERRORTEXTLENGTH tells the two cases apart.
      if (g->lastError) drvResultText(text, g->lastError);
      return;
    case DEFAULT_RECORD_IDENTITY_HIDING: return numberText(text, g->defaultRecordIdentityHiding == 1 ? 1 : 0);
    default: return;
  }
}

// Each call works on a new connection handle and frees it at the end, so no browse state survives
// between calls: the request must carry every keyword gathered so far.
void drvBrowseConnect(const char* request, char* out) {
  DRV_GLOBALS_T* g = drvGlobals();
  SQLHDBC h = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, g->environment, &h))) {
    drvEnvErrorPost(DRVE_CONNECT, g->environment);
    // Makes sure the caller sees an error even when the environment supplied no diagnostic to
    // post.
    if (ldrLastError() == 0) ldrPostError(DRVE_CONNECT, nullptr);
    return;
  }
  // The caller sizes the answer by the text it passes.
  size_t capacity = out ? std::strlen(out) : 0;
  // The ODBC length is a signed 16-bit number: 40000 would turn into -25536 in the cast below.
  // Since ODBC counts the NUL in the capacity, a text of 100 characters receives at most 99 and
  // its end is never passed.
  if (capacity > 32767) capacity = 32767;
  SQLSMALLINT length = 0;
  SQLBrowseConnect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(request ? request : "")), SQL_NTS,
                   reinterpret_cast<SQLCHAR*>(out), static_cast<SQLSMALLINT>(capacity), &length);
  // Must come before the disconnect, because the next ODBC call on the handle discards its
  // diagnostics.
  drvConnErrorPost(0, h);
  // A browse left half-way is cancelled by the disconnect.
  SQLDisconnect(h);
  // A connection handle can be freed only when it is no longer connected, hence this order.
  SQLFreeHandle(SQL_HANDLE_DBC, h);
}
