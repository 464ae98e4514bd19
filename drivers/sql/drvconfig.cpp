// The global block: lazy initialisation, the configuration defaults, the
// keyword table of the configuration and intermediate files and the keywords
// that a defaults block takes.
#include <cstdlib>
#include <cstring>

#include "drvconfig_priv.h"
#include "drvsql.h"

namespace {
// Holds the driver's single global block and builds it on first use: an ODBC environment, built-in
// defaults, then the configuration file, whose values override the defaults. The block hangs on
// the driver table, and its presence there is what marks the driver as initialised; a failed start
// removes it, so a later call begins again. Keywords map to ids by their position in this table,
// so its order must match the order of the ids. Defaults blocks own their texts, and are therefore
// copied and freed through the functions here.
const char* const KEYWORDS[DRV_KEYWORD_COUNT] = {
    "FIELD_OVERLAP_START", "FIELD_OVERLAP_END", "PRIMARY_INDEX", "PRIMARY_INDEX_TRIGGER",
    "AUTO_SYSTEM_FILE", "AUTO_SYSTEM_FIELD", "SYSTEM_FILE", "FIELD_STORE_TIME", "MAX_ROWS_FETCHED",
    "SCHEMA_NAME", "INDEX_NAME", "FIELD_OVERLAP_OFFSET_START", "FIELD_OVERLAP_OFFSET_END",
    "TRANSLATE_OEM_TO_ANSI", "TABLE_CHARACTER_FORMAT", "REFIND_AFTER_SAVE", "GET_RID_AFTER_CREATE",
    "DUMMY_UPDATE_COLUMN", "USE_DUMMY_ZERO_DATE", "DEFAULT_NULLABLE_ASCII",
    "DEFAULT_NULLABLE_NUMERIC", "DEFAULT_NULLABLE_DATE", "DEFAULT_NULLABLE_TEXT",
    "DEFAULT_NULLABLE_BINARY", "DEFAULT_DEFAULT_ASCII", "DEFAULT_DEFAULT_NUMERIC",
    "DEFAULT_DEFAULT_DATE", "DEFAULT_DEFAULT_TEXT", "DEFAULT_DEFAULT_BINARY", "MAX_ACTIVE_STATEMENTS",
    "ERROR_DEBUG_MODE", "DRIVER_DECIMAL_SEPARATOR", "DRIVER_THOUSANDS_SEPARATOR",
    "DRIVER_DATE_FORMAT", "DRIVER_DATE_SEPARATOR", "USE_CACHE", "REPORT_CACHE_ERRORS", "CACHE_PATH",
    "USE_CACHE_EXPIRATION", "DEFAULT_TABLE_CHARACTER_FORMAT", "APPLICATION_CHARACTER_FORMAT",
    "DUMMY_ZERO_DATE_VALUE", "DEFAULT_USE_DUMMY_ZERO_DATE", "IGNORE_UCASE_SUPPORT",
    "LASTERRORTEXTLENGTH", "LASTERRORTEXT", "INDEX_CREATE", "INDEX_DROP", "INDEX_ASC", "INDEX_DESC",
    "TYPE_CREATEPARAMS_LP", "TYPE_CREATEPARAMS_L", "TYPE_CREATEPARAMS_NONE",
    "COLUMN_CREATE_DEFAULTCLAUSE", "DEFAULT_RECORD_IDENTITY_HIDING", "REPORT_ACTIVE_COLUMN_ERRORS",
    "DUPREC_STATE", "DUPREC_ERRORNUMBER", "USE_IDENTITY_TYPE", "MYSQLTABLETYPE", "DEFAULT_MAX_ROWS",
    "IGNORE_WARNINGS", "SILENT_LOGIN", "USEMXLOCKERROR", "TABLE_TABLESPACE", "INDEX_TABLESPACE",
    "LONG_TABLESPACE", "GENERATE_RECORD_ID_METHOD", "NEXT_COLUMN_HIDDEN", "FIELD_READ_ONLY",
    "IDENTITY_CACHE_SIZE", "INDEX_UNIQUE", "RECORD_IDENTITY", "USE_TABLELOCKING", "LOCKFILE",
    "RECNUM_TABLE", "DEFAULT_MAP_TO_RECNUM", "FIELD_NULLABLE",
};

// One class number indexes the build's defaults, the initial defaults and the arrays of a defaults
// block, so the sizes must agree.
static_assert(DRV_CLASSES == sizeof drvBuild.defaultDefault / sizeof drvBuild.defaultDefault[0]);
// These are SQL literals with their quotes, in the order of the DEFAULT_DEFAULT keywords: ASCII,
// numeric, date, text, binary. The zero date below has no quotes because it is copied into record
// buffers as a plain value.
const char* const INITIAL_DEFAULTS[DRV_CLASSES] = {"''", "0", "'0001-01-01'", "''", "0"};
const char INITIAL_ZERO_DATE[] = "0001-01-01";

// Replaces an owned text with a copy of `text`; false (error 10) when memory runs out.
bool replaceText(char** slot, const char* text) {
  char* copy = nullptr;
  // The slot is touched only after the copy has succeeded, so a failure keeps the old text.
  if (!drvTextCopy(&copy, text)) return false;
  drvMemFree(slot);
  *slot = copy;
  return true;
}

// Releases the texts before the block that points to them, then clears driverData so that
// drvIsInitialized answers false. The environment handle is not released here; the caller must do
// that first.
void freeBlock(DRV_GLOBALS_T** g) {
  drvDefaultsFree(&(*g)->defaults);
  drvMemFree(&(*g)->cachePath);
  drvMemFree(&(*g)->cacheBuffer);
  drvMemFree(&(*g)->lastError);
  drvMemFree(&(*g)->ignoredStates);
  drvMemFree(&(*g)->lockFile);
  drvMemFree(g);
  drvDriverTable()->driverData = nullptr;
}

// The character that sorts highest in the runtime's collating sequence.
uint8_t highestCharacter() {
  char high[2] = {0, 0};
  for (int32_t c = 0; c < 256; ++c) {
    char one[2] = {static_cast<char>(c), 0};
    // Each character is compared as a one-character string with the highest so far. Only a
    // strictly greater one replaces it, so among characters that collate as equal the lowest code
    // stays.
    if (ldrCollateCompare(0, one, high, 1) == COMPARE_GREATER) high[0] = one[0];
  }
  return static_cast<uint8_t>(high[0]);
}
}  // namespace

int32_t drvKeywordId(const char* keyword) {
  // The comparison is exact, so the caller passes the keyword in upper case, as readFile does.
  // PRIMARY_INDEX at position 2 gives FIELD_OVERLAP_START + 2; an unknown keyword gives 0.
  for (int32_t i = 0; i < DRV_KEYWORD_COUNT; ++i)
    if (std::strcmp(KEYWORDS[i], keyword) == 0) return FIELD_OVERLAP_START + i;
  return 0;
}

const char* drvKeywordName(int32_t id) {
  int32_t i = id - FIELD_OVERLAP_START;
  return i >= 0 && i < DRV_KEYWORD_COUNT ? KEYWORDS[i] : nullptr;
}

DRV_GLOBALS_T* drvGlobals() { return static_cast<DRV_GLOBALS_T*>(drvDriverTable()->driverData); }

bool drvIsInitialized() { return drvGlobals() != nullptr; }

// Returns 0 at once when the block exists, so callers may call it freely before any work. On
// failure it returns -1 and leaves no block behind.
int16_t drvInitialize() {
  if (drvIsInitialized()) return 0;
  DRV_GLOBALS_T* g = nullptr;
  if (!drvMemAllocZero(&g, sizeof *g)) return -1;
  drvDriverTable()->driverData = g;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &g->environment))) {
    g->environment = SQL_NULL_HENV;
    ldrPostError(DRVE_ENVIRONMENT, "Environment handle");
    freeBlock(&g);
    return -1;
  }
  // ODBC requires the version to be set on the environment before a connection handle is allocated
  // from it.
  if (!SQL_SUCCEEDED(SQLSetEnvAttr(g->environment, SQL_ATTR_ODBC_VERSION,
                                   reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0)))
    drvEnvErrorPost(0, g->environment);
  if (ldrLastError() == 0) {
    g->maxColumnBuffer = DRV_STRING_LIMIT;
    g->highChar = highestCharacter();
    g->defaultIdentityMethod = DRV_RID_NONE;
    g->defaultMapToRecnum = 1;
    // The defaults must come first, since the file then overwrites single values. Neither result
    // is used here: both steps report failure through ldrLastError, which is tested afterwards.
    drvConfigDefaultsSet(g);
    if (ldrLastError() == 0) drvConfigRead(g);
  }
  if (ldrLastError() == 0) return 0;
  // The handle is stored in the block, so it is released before the block is.
  SQLFreeHandle(SQL_HANDLE_ENV, g->environment);
  freeBlock(&g);
  return -1;
}

void drvConfigDefaultsSet(DRV_GLOBALS_T* g) {
  DRV_DEFAULTS_T* d = &g->defaults;
  // Releases the texts of an earlier call, so the defaults can be set again without a leak. Fields
  // not assigned in this function, such as errorDebugMode and lockFile, keep their values.
  drvDefaultsFree(d);
  for (int32_t k = 0; k < DRV_CLASSES; ++k) {
    d->nullable[k] = 0;
    const char* text = drvBuild.defaultDefault[k] ? drvBuild.defaultDefault[k] : INITIAL_DEFAULTS[k];
    // Running out of memory ends the function here, with the remaining settings not yet assigned.
    if (!drvTextCopy(&d->defaultValue[k], text)) return;
  }
  if (!drvTextCopy(&d->dummyZeroDate, drvBuild.dummyZeroDate ? drvBuild.dummyZeroDate : INITIAL_ZERO_DATE)) return;
  d->maxActiveStatements = -1;
  d->decimalSeparator = '.';
  d->thousandsSeparator = ',';
  d->dateFormat = DRV_DATE_MILITARY;
  d->dateSeparator = '-';
  d->ignoreUcaseSupport = 0;
  drvMemFree(&g->cachePath);
  drvMemFree(&g->cacheBuffer);
  g->cachePosition = g->cacheEnd = nullptr;
  g->nameFormat = g->defaultTableCharFormat = g->applicationCharFormat = DRV_CHARS_OEM;
  g->nameFormat = drvBuild.serverNameFormat;
  g->defaultUseDummyZeroDate = 1;
  g->useCache = 1;
  g->useCacheExpiration = 1;
  // The keyword can set only 0 or 1 through drvCfgFlag, so 2 stays distinct from any configured
  // value.
  g->defaultRecordIdentityHiding = 2;
  g->reportActiveColumnErrors = 0;
}

// Overwrites the target without freeing it, so it must not own any texts beforehand.
bool drvDefaultsCopy(DRV_DEFAULTS_T* to, const DRV_DEFAULTS_T* from) {
  *to = *from;
  // The assignment above also copied the source's pointers. They are cleared before the first
  // copy, so that after a failure the target can be freed without releasing texts that the source
  // still owns.
  for (char*& t : to->defaultValue) t = nullptr;
  to->dummyZeroDate = nullptr;
  for (int32_t k = 0; k < DRV_CLASSES; ++k)
    if (!drvTextCopy(&to->defaultValue[k], from->defaultValue[k])) return false;
  return drvTextCopy(&to->dummyZeroDate, from->dummyZeroDate);
}

void drvDefaultsFree(DRV_DEFAULTS_T* d) {
  for (char*& t : d->defaultValue) drvMemFree(&t);
  drvMemFree(&d->dummyZeroDate);
}

// Returns a new text that the caller owns, or null when memory runs out. NULL in any case becomes
// "NULL", text in braces or single quotes is kept as it is, text in square brackets loses the
// brackets and goes in unquoted, and anything else is quoted.
char* drvDefaultValueParse(const char* value) {
  size_t n = std::strlen(value);
  char* out = nullptr;
  if (drvCfgEqualNoCase(value, "NULL")) {
    drvTextCopy(&out, "NULL");
  } else if (n >= 2 && ((value[0] == '{' && value[n - 1] == '}') ||
                        (value[0] == '\'' && value[n - 1] == '\''))) {
    drvTextCopy(&out, value);
  } else if (n >= 2 && value[0] == '[' && value[n - 1] == ']') {
    // The n - 1 bytes hold the text without its two brackets, plus the terminator: [GETDATE()] has
    // 11 characters, so 10 bytes are taken and 9 characters copied.
    if (drvMemAlloc(&out, static_cast<uint32_t>(n - 1))) {
      std::memcpy(out, value + 1, n - 2);
      out[n - 2] = 0;
    }
  } else if (drvMemAlloc(&out, static_cast<uint32_t>(2 * n + 3))) {
    // A plain text becomes a literal: its own quotes are doubled, so that
    // it stays one literal in the column definition.
    size_t k = 0;
    // The 2 * n + 3 bytes cover the worst case, where every character is a quote, with the outer
    // quotes and the terminator. O'Neil becomes 'O''Neil', and an empty value becomes ''.
    out[k++] = '\'';
    for (size_t i = 0; i < n; ++i) {
      if (value[i] == '\'') out[k++] = '\'';
      out[k++] = value[i];
    }
    out[k++] = '\'';
    out[k] = 0;
  }
  return out;
}

// Returns 1 when the id belongs to a defaults block, even if the value was unusable and changed
// nothing, and 0 to let the caller try its own keywords.
int32_t drvDefaultsKeywordSet(DRV_DEFAULTS_T* d, int32_t id, const char* value) {
  if (id >= DEFAULT_NULLABLE_ASCII && id <= DEFAULT_NULLABLE_BINARY) {
    // The distance from the first id is the class number, so the ids must run in class order.
    d->nullable[id - DEFAULT_NULLABLE_ASCII] = drvCfgFlag(value);
  } else if (id >= DEFAULT_DEFAULT_ASCII && id <= DEFAULT_DEFAULT_BINARY) {
    char* literal = drvDefaultValueParse(value);
    // Without a new literal the former default stays in place.
    if (literal) {
      drvMemFree(&d->defaultValue[id - DEFAULT_DEFAULT_ASCII]);
      d->defaultValue[id - DEFAULT_DEFAULT_ASCII] = literal;
    }
  } else if (id == MAX_ACTIVE_STATEMENTS) {
    int32_t n = std::atoi(value);
    // Every negative number becomes -1, the initial value; 0 is kept as 0.
    d->maxActiveStatements = n < 0 ? -1 : n;
  } else if (id == DRIVER_DECIMAL_SEPARATOR || id == DRIVER_THOUSANDS_SEPARATOR ||
             id == DRIVER_DATE_SEPARATOR) {
    // An empty value leaves the separator as it is: no separator is no character.
    if (value[0]) {
      // Only the first character counts. The cast keeps codes above 127 positive where char is
      // signed: byte 0xA0 gives 160, not -96.
      int32_t c = static_cast<uint8_t>(value[0]);
      if (id == DRIVER_DECIMAL_SEPARATOR) d->decimalSeparator = c;
      else if (id == DRIVER_THOUSANDS_SEPARATOR) d->thousandsSeparator = c;
      else d->dateSeparator = c;
    }
  } else if (id == DRIVER_DATE_FORMAT) {
    // A name other than these three leaves the format unchanged and raises no error.
    if (drvCfgEqualNoCase(value, "USA")) d->dateFormat = DRV_DATE_USA;
    else if (drvCfgEqualNoCase(value, "EUROPEAN")) d->dateFormat = DRV_DATE_EUROPEAN;
    else if (drvCfgEqualNoCase(value, "MILITARY")) d->dateFormat = DRV_DATE_MILITARY;
  } else if (id == DUMMY_ZERO_DATE_VALUE) {
    replaceText(&d->dummyZeroDate, value);
  } else if (id == IGNORE_UCASE_SUPPORT) {
    d->ignoreUcaseSupport = static_cast<uint8_t>(drvCfgFlag(value));
  } else {
    return 0;
  }
  return 1;
}

// The driver file's own keywords; false for any other id.
bool drvDriverKeywordSet(DRV_GLOBALS_T* g, int32_t id, const char* value) {
  switch (id) {
    case ERROR_DEBUG_MODE: g->errorDebugMode = drvCfgFlag(value); break;
    case USE_CACHE: g->useCache = static_cast<uint8_t>(drvCfgFlag(value)); break;
    case REPORT_CACHE_ERRORS: g->reportCacheErrors = static_cast<uint8_t>(drvCfgFlag(value)); break;
    case USE_CACHE_EXPIRATION: g->useCacheExpiration = static_cast<uint8_t>(drvCfgFlag(value)); break;
    case CACHE_PATH: {
      // The old path goes first, so an empty value means no cache path at all.
      drvMemFree(&g->cachePath);
      size_t n = std::strlen(value);
      if (n == 0) break;
      bool ends = value[n - 1] == '\\';
      // Two extra bytes leave room for a closing backslash and the terminator: C:\tmp has 6
      // characters, takes 8 bytes and is stored as C:\tmp\.
      if (!drvMemAlloc(&g->cachePath, static_cast<uint32_t>(n + 2))) break;
      std::memcpy(g->cachePath, value, n);
      if (!ends) g->cachePath[n++] = '\\';
      g->cachePath[n] = 0;
      break;
    }
    case DEFAULT_TABLE_CHARACTER_FORMAT:
    case APPLICATION_CHARACTER_FORMAT: {
      int32_t* format = id == DEFAULT_TABLE_CHARACTER_FORMAT ? &g->defaultTableCharFormat
                                                             : &g->applicationCharFormat;
      // Any other word leaves the format as it was, and the keyword still counts as accepted.
      if (drvCfgEqualNoCase(value, "ANSI")) *format = DRV_CHARS_ANSI;
      else if (drvCfgEqualNoCase(value, "OEM")) *format = DRV_CHARS_OEM;
      break;
    }
    case DEFAULT_USE_DUMMY_ZERO_DATE: g->defaultUseDummyZeroDate = drvCfgFlag(value); break;
    case DEFAULT_RECORD_IDENTITY_HIDING: g->defaultRecordIdentityHiding = drvCfgFlag(value); break;
    case REPORT_ACTIVE_COLUMN_ERRORS: g->reportActiveColumnErrors = drvCfgFlag(value); break;
    case IGNORE_WARNINGS: g->ignoreWarnings = drvCfgFlag(value); break;
    case SILENT_LOGIN: g->silentLogin = drvCfgFlag(value); break;
    case USEMXLOCKERROR: g->useMxLockError = drvCfgFlag(value); break;
    case USE_TABLELOCKING: g->useTableLocking = drvCfgFlag(value); break;
    case LOCKFILE: replaceText(&g->lockFile, value); break;
    case DEFAULT_MAP_TO_RECNUM: g->defaultMapToRecnum = drvCfgFlag(value); break;
    // With both setters refusing the id, readFile posts the keyword error and stops.
    default: return false;
  }
  return true;
}
