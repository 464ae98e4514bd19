// Table open: the FileOpen operation. The name is a data-file name (with
// "|" and another data file to open under the same definition) or, in
// database mode, a btrv:// address. The definition comes from the
// definition cache or from the dictionary files, refined by the table's .int
// file; the engine file is opened under the table's owner names, the cache is
// rewritten, and the table is registered with the runtime.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "btrops.h"
#include "intfile.h"
#include "platform/fileio/platfile.h"

namespace {
// The position of a word is the type number stored in mxType, so the order must match the MXT_
// constants and the table the .int writer uses.
const char* const MX_TYPE_WORDS[] = {"ASCII", "BCD", "DATE", "OVERLAP", "RESERVE1", "TEXT", "BINARY", nullptr};
// The position is the engine's type number, for example DECIMAL is 5. An entry may not be removed
// or moved, even one that reads UNKNOWN.
const char* const BTR_TYPE_WORDS[] = {"STRING",  "INTEGER", "IEEE",     "DATE",          "TIME",
                                      "DECIMAL", "MONEY",   "LOGICAL",  "NUMERIC",       "BFLOAT",
                                      "LSTRING", "ZSTRING", "NOTE",     "UNKNOWN",       "UNSIGNED",
                                      "AUTOINCREMENT", "UNKNOWN", "NUMERIC_STS", "NUMERIC_SA", nullptr};
const char* const CHARSET_WORDS[] = {"OEM", "CHAR", nullptr};
const char OPEN_TEXT[] = "TRVK(FileOpen)";
// The line number of a keyword no list holds (keyword numbers are positive).
const int16_t UNKNOWN_KEYWORD = -1;

std::string upper(std::string s) {
  mxbtrStrUpper(s.data());
  return s;
}
std::string unquoted(const char* text) {
  std::string s = text ? text : "";
  mxbtrStrUnquote(s.data());
  // Unquoting works in place and can shorten the text without changing the string's size. Going
  // through c_str() measures it again up to the zero byte.
  return s.c_str();
}
int32_t number(const char* text) { return static_cast<int32_t>(std::strtol(text, nullptr, 10)); }

// The directory keeps its trailing separator, so callers append a file name to it directly.
std::string dirOf(const std::string& path) { return path.substr(0, platPatternDirLength(path.c_str())); }
std::string nameOf(const std::string& path) { return path.substr(platPatternDirLength(path.c_str())); }
std::string stemOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Takes back the error posted last, for failures the open tolerates. Left in place, it would still
// show in ldrLastError after a successful open.
void dropLastError() {
  uint16_t n = 0;
  char text[2048];
  ldrPopError(&n, text);
}

bool isUri(const std::string& name) { return name.size() >= 7 && upper(name.substr(0, 7)) == "BTRV://"; }

void postText(uint16_t error, const std::string& text) { ldrPostError(error, text.c_str()); }

// The state of one open, gathered so that every step sees the same things.
struct OPEN_T {
  std::string name;          // as given, without "|" and the other name
  std::string alternative;   // the data file after "|"
  std::string tableName;     // the address's table, or the name's file part
  // Set by cacheStep and used again for the cache write at the end of the open. It stays empty
  // when the cache is off.
  std::string cacheKey;
  bool uri = false;
  bool intOpen = false;      // stream 0 holds the table's .int file
  // Set at the end of the file, so that the second pass does not read beyond it.
  bool intEnded = false;
  // Zero means that no line is waiting. Otherwise keyword and value still hold the waiting line's
  // text, and the next nextLine overwrites them.
  int16_t pendingId = 0;     // the line that ended the first pass
  char keyword[INT_TEXT_SIZE] = {};
  char value[INT_TEXT_SIZE] = {};
};

// The caller owns the record and must release it with mxbtrTableDiscard or mxbtrTableFree; null
// when memory runs out.
BTR_TABLE_T* tableCreate() {
  BTR_TABLE_T* t = nullptr;
  if (!mxbtrAllocFor(&t, sizeof(BTR_TABLE_T), OPEN_TEXT)) return nullptr;
  mxbtrTableStateInit(t, 1);
  mxbtrTableDefInit(t);
  return t;
}

// The keyword number of a line: the runtime's, else the driver's.
int32_t lineId(int16_t runtimeId, const char* keyword) {
  if (runtimeId > 0) return runtimeId;
  return keyword[0] ? mxbtrKeywordId(keyword) : 0;
}

// Reads the next line; false at the end of the file or on a read error
// (posted; *failed set).
bool nextLine(OPEN_T& o, bool* failed) {
  int16_t id = ldrIntFileRead(o.keyword, o.value);
  if (id < 0) {
    *failed = true;
    return false;
  }
  // An empty keyword is the end of the file, not an error, so *failed stays as it was.
  if (!o.keyword[0]) {
    o.intEnded = true;
    return false;
  }
  // A keyword neither the runtime nor the driver knows is still a keyword:
  // it ends the first pass and is refused by the second.
  int32_t known = lineId(id, o.keyword);
  o.pendingId = static_cast<int16_t>(known > 0 ? known : UNKNOWN_KEYWORD);
  return true;
}

// .int search for the cache key: along INT_PATH, else the open path.
std::string intSearch(const std::string& tableName) {
  BTR_CONFIG_T* config = mxbtrConfig();
  char list[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
  if (config->intPath)
    std::snprintf(list, sizeof list, "%s", config->intPath);
  else
    mxbtrOpenPath(list, sizeof list);
  return mxbtrPathSearch(list, tableName.c_str(), ".INT", sizeof found, found, nullptr) > 0 ? found : "";
}

// Steps 8 and 9: the .int file opened and its first keywords read.
bool intFirstPass(BTR_TABLE_T* t, OPEN_T& o, int32_t file) {
  BTR_CONFIG_T* config = mxbtrConfig();
  // A negative file number means that the runtime already has the .int file open on the read
  // stream, and that the name given to the open is that file's path. Reading goes on from where
  // the stream stands.
  if (file < 0) {
    o.intOpen = true;
  } else if (config->useIntFile) {
    // The path found for the cache key comes first. Without one, an address looks for its table's
    // name in the current directory, and a file name looks beside itself: data/CUST.BTR gives
    // data/CUST.INT.
    std::string path = t->intPath ? t->intPath
                       : o.uri    ? o.tableName + ".INT"
                                  : dirOf(o.name) + stemOf(nameOf(o.name)) + ".INT";
    // A missing .int file is no failure: the table is then described by the cache or the
    // dictionary alone. The path is dropped because later steps take intPath as the file in use.
    if (ldrIntFileOpen(path.c_str(), INT_STREAM_READ) != 0) {
      dropLastError();
      mxbtrFree(&t->intPath);
      return true;
    }
    o.intOpen = true;
    bool failed = false;
    if (!nextLine(o, &failed)) {
      if (failed) dropLastError();
      ldrIntFileClose(INT_STREAM_READ);
      o.intOpen = false;
      mxbtrFree(&t->intPath);
      return true;
    }
    // A first line naming another driver makes the whole file count as absent. A first line with
    // some other keyword is kept pending and handled by the loop below.
    if (o.pendingId == INT_KW_DRIVER_NAME) {
      if (upper(unquoted(o.value)) != "TARNGATE") {
        ldrIntFileClose(INT_STREAM_READ);
        o.intOpen = false;
        mxbtrFree(&t->intPath);
        return true;
      }
      o.pendingId = 0;  // taken: the first pass reads on
    }
    if (!mxbtrStrReplaceFor(&t->intPath, path.c_str(), OPEN_TEXT)) return false;
  } else {
    return true;
  }
  if (file < 0 && !mxbtrStrReplaceFor(&t->intPath, o.name.c_str(), OPEN_TEXT)) return false;
  // A cached definition keeps everything but the owner name and the address
  // with its password, which no cache holds: those come from the .int file.
  const bool cached = t->fromCache;
  bool failed = false;
  for (;;) {
    // A line left pending by the driver-name check is handled before another is read.
    if (o.pendingId == 0 && !nextLine(o, &failed)) break;
    int32_t id = o.pendingId;
    std::string value = unquoted(o.value);
    switch (id) {
      case INT_KW_DRIVER_NAME: break;
      case BKW_DDF_NAME:
        if (!cached && !mxbtrStrReplaceFor(&t->def.name, value.c_str(), OPEN_TEXT)) return false;
        break;
      case BKW_OWNER:
        if (!mxbtrStrReplaceFor(&t->owner, value.c_str(), OPEN_TEXT)) return false;
        break;
      case BKW_RECNUM_SUPPORT:
        if (!cached) t->recnumSupport = number(o.value) != 0;
        break;
      case BKW_MORVEX_FOR_BTRIEVE:
        // This keyword also switches on recnumSupport, or switches both off when its number is 0.
        // When both keywords appear, the later line decides recnumSupport.
        if (!cached) t->morvexForBtrieve = t->recnumSupport = number(o.value) != 0;
        break;
      case BKW_URI:
        if (!mxbtrStrReplaceFor(&t->uri, value.c_str(), OPEN_TEXT)) return false;
        break;
      // The line stays pending for intSecondPass. First-pass keywords must therefore stand before
      // all others: an OWNER line after a FIELD_NUMBER line reaches the second pass and is refused
      // there.
      default: return true;  // the first line of the second pass
    }
    o.pendingId = 0;
  }
  return !failed;
}

// The second pass over the .int file; false when it failed (posted).
bool intSecondPass(BTR_TABLE_T* t, OPEN_T& o, const char* given) {
  // Applies the field settings to a definition that must already hold its fields, since they are
  // addressed by number. Field keywords ahead of the first FIELD_NUMBER line go to field 1.
  BTR_TABLE_DEF_T& d = t->def;
  int32_t current = 1;
  bool failed = false;
  auto field = [&]() -> BTR_FIELD_T* { return current >= 1 && current <= d.fieldCount ? &d.fields[current] : nullptr; };
  auto fieldText = [&](uint16_t error) {
    char text[BTR_PATH_SIZE];
    BTR_FIELD_T* f = field();
    std::snprintf(text, sizeof text, "%s, field %d: %s.", mxbtrTableName(t), current, f && f->name ? f->name : "");
    ldrPostError(error, text);
  };
  for (;;) {
    if (o.pendingId == 0 && (o.intEnded || !nextLine(o, &failed))) break;
    int32_t id = o.pendingId;
    o.pendingId = 0;
    std::string word = upper(unquoted(o.value));
    int32_t value = number(o.value);
    BTR_FIELD_T* f = field();
    switch (id) {
      case BKW_SYSTEM_FILE: t->systemFile = value != 0; continue;
      case INT_KW_FIELD_NUMBER:
        if (value < 1 || value > d.fieldCount) {
          ldrPostError(BTRERR_INT_FIELD_NUMBER, mxbtrTableName(t));
          return false;
        }
        current = value;
        continue;
      case BKW_CHARACTER_SET: {
        int32_t set = mxbtrWordIndex(CHARSET_WORDS, word.c_str());
        // An unknown character set posts its error and falls back to OEM, but the pass goes on.
        // Unknown field type words end it.
        if (set < 0) {
          ldrPostError(BTRERR_CHARACTER_SET, word.c_str());
          t->characterSet = BTR_CHARSET_OEM;
        } else {
          t->characterSet = static_cast<uint8_t>(set);
        }
        continue;
      }
      default: break;
    }
    bool fieldKeyword = id == INT_KW_FIELD_INDEX || id == INT_KW_FIELD_LENGTH || id == INT_KW_FIELD_PRECISION ||
                        id == INT_KW_FIELD_RELATED_FIELD || id == INT_KW_FIELD_RELATED_FILE ||
                        id == INT_KW_FIELD_TYPE || id == BKW_FIELD_TYPE_BTR || id == BKW_FIELD_TYPE_AUX;
    if (!fieldKeyword) {
      std::string text = std::string(given) + ": " + o.keyword;
      ldrPostError(BTRERR_INT_KEYWORD, text.c_str());
      return false;
    }
    // FIELD_NUMBER accepts valid numbers only and the pass starts at 1, so this happens just when
    // the table has no fields.
    if (!f) {
      ldrPostError(BTRERR_INT_FIELD_NUMBER, mxbtrTableName(t));
      return false;
    }
    switch (id) {
      case INT_KW_FIELD_INDEX: f->mainIndex = value; break;
      case INT_KW_FIELD_LENGTH: f->size = value; break;
      case INT_KW_FIELD_PRECISION: f->decimals = value; break;
      case INT_KW_FIELD_RELATED_FIELD: f->relatedField = value; break;
      case INT_KW_FIELD_RELATED_FILE: f->relatedFile = value; break;
      case INT_KW_FIELD_TYPE: {
        int32_t type = mxbtrWordIndex(MX_TYPE_WORDS, word.c_str());
        if (type < 0) {
          fieldText(BTRERR_FIELD_TYPE_WORD);
          return false;
        }
        f->mxType = type;
        break;
      }
      case BKW_FIELD_TYPE_BTR: {
        int32_t type = mxbtrWordIndex(BTR_TYPE_WORDS, word.c_str());
        if (type < 0) {
          fieldText(BTRERR_FIELD_TYPE_BTR);
          return false;
        }
        f->btrType = type;
        break;
      }
      case BKW_FIELD_TYPE_AUX:
        if (word == "LSTRING2") {
          f->btrType = BT_LSTRING2;
        } else if (word == "MXBCD") {
          f->btrType = BT_MXBCD;
          f->mxType = MXT_BCD;
          // Packed decimal holds two digits in a byte, so a field of 4 bytes gets a size of 8
          // digits.
          f->size = 2 * f->length;
        } else {
          fieldText(BTRERR_FIELD_TYPE_BTR);
          return false;
        }
        break;
      default: break;
    }
  }
  return !failed;
}

// The MORVEX_RECNUM fields and field 0 as a copy of the identity field.
bool recnumFields(BTR_TABLE_T* t) {
  // Finds the identity field by the start of its name, in any case. The first match of either kind
  // counts, a number already set is kept, and the second kind wins over the first. With
  // morvexForBtrieve set, a table with neither is refused.
  BTR_TABLE_DEF_T& d = t->def;
  if (t->morvexForBtrieve) {
    for (int32_t i = 1; i <= d.fieldCount; ++i) {
      std::string name = upper(d.fields[i].name ? d.fields[i].name : "");
      if (!t->recnumOne && name.rfind("MORVEX_RECNUM_ONE", 0) == 0) t->recnumOne = i;
      if (!t->recnumTwo && name.rfind("MORVEX_RECNUM_TWO", 0) == 0) t->recnumTwo = i;
    }
    t->identityField = t->recnumTwo ? t->recnumTwo : t->recnumOne;
    if (!t->identityField) {
      mxbtrTablePostError(t, BTRERR_RECNUM_FIELD, nullptr);
      return false;
    }
  }
  if (t->identityField) {
    BTR_FIELD_T& zero = d.fields[0];
    // Field 0 gives up its own name and dependents before the struct copy overwrites the pointers.
    // The copied pointers are then cleared, because they still belong to the identity field and
    // would otherwise be freed twice.
    mxbtrFree(&zero.name);
    mxbtrFree(&zero.dependents);
    zero = d.fields[t->identityField];
    zero.name = nullptr;
    zero.dependents = nullptr;
    zero.dependentCount = 0;
    zero.number = 0;
  }
  return true;
}

// The owner names the open tries, in order.
std::vector<std::string> ownerNames(const BTR_TABLE_T* t) {
  // The table's own owner name comes first, then the configured list in order, then the empty name
  // for files without an owner. The empty name is not added when the list already ends with one.
  std::vector<std::string> names;
  if (t->owner) names.push_back(t->owner);
  for (BTR_OWNER_T* o = mxbtrConfig()->owners; o; o = o->next) names.push_back(o->name ? o->name : "");
  if (names.empty() || !names.back().empty()) names.push_back("");
  return names;
}

// Opens the engine file under each owner name in turn while it answers 51.
int16_t engineOpen(BTR_TABLE_T* t, const std::string& key, int32_t openMode) {
  // Returns 0, the engine's refusal, or -1. Callers report an engine status themselves, but pass
  // -1 on without posting anything. The key must be shorter than BTR_KEY_BUFFER, or the copy below
  // cuts it.
  int8_t mode = openMode == 1 ? BKEY_OPEN_EXCLUSIVE : BKEY_OPEN_NORMAL;
  t->openMode = mode;
  int16_t status = BST_OWNER;
  for (const std::string& name : ownerNames(t)) {
    char keyBuffer[BTR_KEY_BUFFER] = {};
    std::snprintf(keyBuffer, sizeof keyBuffer, "%s", key.c_str());
    char owner[BTR_OWNER_MAX + 1] = {};
    std::snprintf(owner, sizeof owner, "%s", name.c_str());
    // The length passed to the engine counts the closing zero byte: a name of 5 characters gives
    // 6.
    uint16_t length = static_cast<uint16_t>(std::strlen(owner) + 1);
    status = mxbtrCall(BOP_OPEN, t->positionBlock, owner, &length, keyBuffer, mode, t->connection->client);
    std::memset(owner, 0, sizeof owner);
    if (status == 0) {
      // The file is marked open before the name is stored, so that a failure there still lets
      // mxbtrTableDiscard close it. Keeping the accepted name makes a later reopen try it first.
      t->fileOpen = 1;
      if (!mxbtrStrReplaceFor(&t->owner, name.c_str(), OPEN_TEXT)) return -1;
      return 0;
    }
    // Any status but an owner refusal ends the search, since another name would not change it.
    if (status != BST_OWNER) return status;
  }
  return status;
}

void postEngineRefusal(int16_t status, const BTR_TABLE_T* t, const std::string& text) {
  if (status == BST_OWNER)
    ldrPostError(BTRERR_OWNER_REFUSED, t->ddfName);
  else
    ldrPostError(status == BST_INCOMPATIBLE_OPEN ? BTRERR_INCOMPATIBLE_OPEN : BTRERR_CANT_OPEN, text.c_str());
}

// The data file of a file-mode table located as step 13 says.
std::string dataFilePath(const BTR_TABLE_T* t, const std::string& file) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (platPatternDirLength(file.c_str()) > 0) return file;
  // The configured directory is joined as it stands, so it has to end with a separator.
  if (config->btrPath) return std::string(config->btrPath) + file;
  char list[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
  mxbtrOpenPath(list, sizeof list);
  if (mxbtrPathSearch(list, file.c_str(), "", sizeof found, found, nullptr) > 0) return found;
  // The last place tried is the directory of the .int file. If nothing is found there, the bare
  // name goes to the engine, whose refusal then becomes the open's error.
  if (t->intPath) {
    std::string inDir = dirOf(t->intPath) + file;
    if (platFileKind(inDir.c_str()) == PLAT_KIND_FILE) return inDir;
  }
  return file;
}

// Step 11 in database mode: the table's address and its connection.
bool uriConnection(BTR_TABLE_T* t, OPEN_T& o) {
  // An address given as the name replaces one read from the .int file. With a plain table name,
  // the .int file has to supply it.
  if (o.uri && !mxbtrStrReplaceFor(&t->uri, o.name.c_str(), OPEN_TEXT)) return false;
  if (!t->uri || !*t->uri) {
    postText(BTRERR_CANT_OPEN, "No URI specified for " + o.name + "!");
    return false;
  }
  // Messages below use the masked copy, because the address may carry a password.
  char masked[BTR_PATH_SIZE];
  mxbtrUriMask(masked, sizeof masked, t->uri);
  BTR_URI_T u{};
  int16_t parsed = mxbtrUriParse(&u, t->uri);
  if (parsed == BTRERR_OUT_OF_MEMORY) {
    ldrPostError(BTRERR_OUT_OF_MEMORY, OPEN_TEXT);
    return false;
  }
  bool ok = false;
  if (parsed != 0)
    ldrPostError(BTRERR_BAD_URI, masked);
  else if (!u.table || !*u.table)
    postText(BTRERR_BAD_URI, std::string("No table specified in URI: ") + masked);
  else if (!u.database || !*u.database)
    postText(BTRERR_BAD_URI, std::string("No Database name specified in URI: ") + masked);
  else
    ok = true;
  if (ok) {
    // Tables of one database on one host share a connection: host srv and database demo give the
    // key srv/demo, and an address without a host gives /demo.
    std::string key = std::string(u.host ? u.host : "") + "/" + u.database;
    BTR_CONNECTION_T* c = mxbtrConnectionFind(key.c_str());
    if (!c) {
      btrLogin(key.c_str(), u.user, u.pwd);
      // The outcome of the login is read from the posted error, and the new connection is then
      // looked up under the same key.
      c = ldrLastError() == 0 ? mxbtrConnectionFind(key.c_str()) : nullptr;
    }
    t->connection = c;
    ok = c != nullptr;
    // A dictionary name already set by the cache or by the .int file wins over the table name in
    // the address.
    if (ok && !t->def.name) ok = mxbtrStrReplaceFor(&t->def.name, u.table, OPEN_TEXT);
  }
  if (u.pwd) std::memset(u.pwd, 0, std::strlen(u.pwd));
  mxbtrUriFree(&u);
  return ok;
}
}  // namespace

// ---- Table records ----------------------------------------------------------------

void mxbtrTableStateInit(BTR_TABLE_T* t, uint8_t resetSaveKey) {
  BTR_CONFIG_T* config = mxbtrConfig();
  // This link marks the record as the driver's own; mxbtrTableOf checks the driver name through
  // it.
  t->record.table = mxbtrDriverTable();
  t->currentKey = -1;
  if (resetSaveKey) t->saveKey = -1;
  t->recnumMethod = config ? config->recnumMethod : static_cast<uint8_t>(BTR_RECNUM_AUTO_CONFIG);
  t->characterSet = config ? config->characterSet : static_cast<uint8_t>(BTR_CHARSET_OEM);
}

// The buffer holds the longest key of any index, index 0 included, and at least BTR_KEY_BUFFER
// bytes. The new one is allocated before the old is freed, so running out of memory leaves the old
// buffer and length in place.
uint16_t mxbtrKeyBufferAlloc(BTR_TABLE_T* t) {
  int32_t longest = 4;
  for (int32_t i = 0; t->def.indexes && i <= t->def.indexCount; ++i)
    longest = std::max(longest, t->def.indexes[i].keyLength);
  longest = std::max<int32_t>(longest, BTR_KEY_BUFFER);
  uint8_t* buffer = nullptr;
  if (!mxbtrAllocFor(&buffer, static_cast<size_t>(longest), "mxbtrKeyBufferAlloc")) return BTRERR_OUT_OF_MEMORY;
  mxbtrFree(&t->keyBuffer);
  t->keyBuffer = buffer;
  t->keyLength = longest;
  return 0;
}

BTR_TABLE_T* mxbtrTableOf(int32_t file) {
  if (file <= 0 || !mxbtrIsInitialized()) return nullptr;
  FILE_RECORD_T* record = ldrGetFileRecord(file);
  // File numbers may belong to other drivers, so the name is compared before the cast. The cast
  // needs the runtime's record to be the first member of BTR_TABLE_T.
  return record && record->table && std::strcmp(record->table->name, mxbtrDriverTable()->name) == 0
             ? reinterpret_cast<BTR_TABLE_T*>(record)
             : nullptr;
}

void mxbtrTableDiscard(BTR_TABLE_T* t) {
  if (!t) return;
  if (t->fileNumber != 0 && mxbtrTableRegistered(t)) ldrUnregisterFile(t->fileNumber);
  BTR_CONNECTION_T* c = t->connection;
  // A table that has a connection but was never linked passes through unharmed: both its links are
  // null and it is not the list's first table.
  if (c) {
    if (t->previous) t->previous->next = t->next;
    else if (c->firstTable == t) c->firstTable = t->next;
    if (t->next) t->next->previous = t->previous;
  }
  // The engine file is closed while the position block and the connection's client still exist;
  // the record is freed last.
  if (t->fileOpen) {
    uint16_t length = 0;
    int16_t status =
        mxbtrCall(BOP_CLOSE, t->positionBlock, nullptr, &length, nullptr, 0, c ? c->client : nullptr);
    if (status != 0) mxbtrStatusPost(status, "Close on open error", t->ddfName);
    t->fileOpen = 0;
  }
  mxbtrTableFree(t);
}

int16_t mxbtrUriOpen(BTR_TABLE_T* t, int32_t openMode) {
  std::string key = t->uri ? t->uri : "";
  std::string file = t->dataFile ? t->dataFile : "";
  // When the dictionary's file name has a directory part, the address is rebuilt around the bare
  // file name: sub/CUST.BTR ends up as dbFile=CUST.BTR, with user, host, database and password
  // carried over.
  if (platPatternDirLength(file.c_str()) > 0) {
    BTR_URI_T u{};
    if (mxbtrUriParse(&u, t->uri) == 0) {
      key = "btrv://";
      if (u.user && *u.user) key += std::string(u.user) + "@";
      key += std::string(u.host ? u.host : "") + "/" + (u.database ? u.database : "") + "?dbFile=" +
             nameOf(file);
      if (u.pwd && *u.pwd) key += std::string("&pwd=") + u.pwd;
      std::memset(u.pwd ? u.pwd : nullptr, 0, u.pwd ? std::strlen(u.pwd) : 0);
    }
    mxbtrUriFree(&u);
  }
  char masked[BTR_PATH_SIZE];
  mxbtrUriMask(masked, sizeof masked, key.c_str());
  int16_t status = key.size() < BTR_KEY_BUFFER ? engineOpen(t, key, openMode) : static_cast<int16_t>(BTRERR_BAD_URI);
  // The key may contain the password, so it is overwritten as soon as the engine has answered. The
  // path kept in the table is the masked form.
  std::fill(key.begin(), key.end(), '\0');
  if (status == -1) return -1;
  if (status != 0) {
    char text[BTR_PATH_SIZE * 2];
    std::snprintf(text, sizeof text, "%s URI:%s, BTR:%d", t->ddfName, masked, status);
    postEngineRefusal(status, t, text);
    return -1;
  }
  return mxbtrStrReplaceFor(&t->path, masked, OPEN_TEXT) ? 0 : -1;
}

// Opens the engine file again in the mode it had before. In database mode a failure comes back as
// -1; in file mode the engine's status is returned and the caller has to report it.
int16_t mxbtrTableReopen(BTR_TABLE_T* t) {
  const int32_t openMode = t->openMode == BKEY_OPEN_EXCLUSIVE ? 1 : 0;
  if (mxbtrConfig()->databaseMode) return mxbtrUriOpen(t, openMode) == 0 ? 0 : -1;
  if (!t->path || !t->connection) return BST_KEY_NOT_FOUND;
  return engineOpen(t, t->path, openMode);
}

// ---- FileOpen ------------------------------------------------------------------------

namespace {
// Steps 7: the cache read and the sorting of its errors; false to fail.
bool cacheStep(BTR_TABLE_T** table, OPEN_T& o) {
  BTR_CONFIG_T* config = mxbtrConfig();
  BTR_TABLE_T* t = *table;
  // The .int path is the preferred key. An address serves as key only when a cache directory for
  // addresses is configured, and a plain name uses its table name.
  if (t->intPath)
    o.cacheKey = t->intPath;
  else if (o.uri && config->uriCachePath)
    o.cacheKey = o.name;
  else if (!o.uri)
    o.cacheKey = o.tableName;
  if (o.cacheKey.empty()) {
    ldrPostError(BTRERR_NO_CACHE_KEY, nullptr);
    return false;
  }
  // The .int path found before the read: a cache that fails part-way may
  // have replaced it already.
  const std::string intFound = t->intPath ? t->intPath : "";
  uint16_t error = mxbtrCacheRead(t, o.cacheKey.c_str());
  if (error) {
    // A cache that is outdated, missing or of another version is dropped quietly. One that cannot
    // be opened or read, or is no cache, fails the open unless reporting of cache errors is off.
    // Any other error fails it.
    bool soft = error == BTRERR_CACHE_READ || error == BTRERR_CACHE_NOT_CACHE || error == BTRERR_CACHE_OPEN;
    bool dropped = error == BTRERR_CACHE_VERSION || error == BTRERR_CACHE_OUTDATED || error == BTRERR_CACHE_MISSING;
    if (!(dropped || (soft && !config->reportCacheErrors))) return false;
    dropLastError();
  }
  if (!t->fromCache) {
    // The failed read may have filled part of the record, so a fresh one replaces it. The caller's
    // pointer is updated too, because the old record is gone.
    mxbtrTableFree(t);
    *table = t = tableCreate();
    if (!t) return false;
    if (!intFound.empty() && !mxbtrStrReplaceFor(&t->intPath, intFound.c_str(), OPEN_TEXT)) return false;
  }
  return true;
}

// Steps 11 to 14; false to fail.
bool openSteps(BTR_TABLE_T* t, OPEN_T& o, int32_t openMode, const char* given) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config->databaseMode) {
    if (!uriConnection(t, o)) return false;
  } else {
    if (!t->def.name) {
      if (o.tableName.empty()) {
        postText(BTRERR_CANT_OPEN, "Can't find " + o.name + "!");
        return false;
      }
      if (!mxbtrStrReplaceFor(&t->def.name, o.tableName.c_str(), OPEN_TEXT)) return false;
    }
    t->connection = mxbtrConnectionFind("");
    if (!t->connection) {
      ldrPostError(BTRERR_FILE_NOT_OPEN, "FILE.DDF");
      return false;
    }
    size_t n = std::strlen(t->def.name);
    // A trailing plus sign on the name asks for record numbers: CUST+ is looked up as CUST with
    // recnumSupport on.
    if (!t->fromCache && n > 0 && t->def.name[n - 1] == '+') {
      t->def.name[n - 1] = 0;
      t->recnumSupport = 1;
    }
  }
  std::snprintf(t->ddfName, sizeof t->ddfName, "%s", t->def.name);
  if (!t->fromCache) {
    uint16_t error = mxbtrDdfFileRead(t);
    if (error == BTRERR_RECORD_NOT_FOUND) {
      dropLastError();
      postText(BTRERR_CANT_OPEN, std::string(t->def.name) + ", XF$Name not found.");
      return false;
    }
    if (error) {
      char text[BTR_PATH_SIZE];
      std::snprintf(text, sizeof text, "Error %d ddfFileRead %s.", error, t->def.name);
      ldrPostError(BTRERR_CANT_OPEN, text);
      return false;
    }
  }
  if (config->databaseMode) {
    if (mxbtrUriOpen(t, openMode) != 0) return false;
  } else {
    // The file named after the bar replaces the dictionary's data file, while the definition still
    // comes from the first name.
    std::string file = !o.alternative.empty() ? o.alternative : (t->dataFile ? t->dataFile : "");
    std::string path = dataFilePath(t, file);
    if (config->convertLongFilenames) mxbtrPathShort(path.data());
    int16_t status = path.size() < BTR_KEY_BUFFER ? engineOpen(t, path, openMode) : static_cast<int16_t>(BTRERR_BAD_URI);
    if (status == -1) return false;
    if (status != 0) {
      char text[BTR_PATH_SIZE * 2];
      std::snprintf(text, sizeof text, "%s:%s, BTR:%d", given, path.c_str(), status);
      postEngineRefusal(status, t, text);
      return false;
    }
    if (!mxbtrStrReplaceFor(&t->path, path.c_str(), OPEN_TEXT)) return false;
  }
  // Step 14: the definition.
  if (mxbtrFileReadInfo(t) || mxbtrFileStatApply(t)) return false;
  // A cached definition skips the dictionary and the second .int pass. Otherwise the order
  // matters: fields come before the identity field, that before the indexes, and the .int settings
  // last, so that they override what the dictionary gave.
  if (!t->fromCache) {
    if (mxbtrDdfFieldsRead(t) || mxbtrDdfIndexesRead(t) || mxbtrFieldCreateFromDdfFields(t)) return false;
    if (!recnumFields(t)) return false;
    if (mxbtrIndexCreateFromDdfSegments(t) || mxbtrIndexReadInfo(t)) return false;
    if (!t->recnumSupport) mxbtrIndexIdentityAppend(t);
    mxbtrFieldMainIndexSet(t);
    if (o.intOpen && !intSecondPass(t, o, given)) return false;
  }
  BTR_TABLE_DEF_T& d = t->def;
  // From here on, cached and fresh definitions are treated alike. The lengths are computed after
  // the .int pass, which may have changed field types and sizes.
  mxbtrMaxLengthCompute(t);
  if (mxbtrFileCreateRecordbuffer(t) || mxbtrLongvarListBuild(t) || mxbtrKeyBufferAlloc(t)) return false;
  // Index 0 is the record identity, and its first segment is pointed at field 0.
  if ((t->recnumSupport || t->identityField) && d.indexes && d.indexes[0].segmentCount > 0)
    d.indexes[0].segments[1].field = 0;
  mxbtrFieldOverlapMark(t);
  return mxbtrFieldMakeDepList(t) == 0;
}

// Clearing the flag lets success and failure paths both call this without closing the stream
// twice.
void intClose(OPEN_T& o) {
  if (!o.intOpen) return;
  ldrIntFileClose(INT_STREAM_READ);
  o.intOpen = false;
}
}  // namespace

// Runs the steps in order and returns 0, -1 or the result of a failed initialization. A negative
// *file announces an open .int file; past the argument check, it is made positive again on success
// and failure alike.
extern "C" int16_t btrFileOpen(char* name, int32_t mode, int32_t* file) {
  int16_t init = mxbtrInitialize();
  if (init != 0 || !mxbtrIsInitialized()) {
    if (file && *file < 0) ldrIntFileClose(INT_STREAM_READ);
    return init ? init : -1;
  }
  BTR_CONFIG_T* config = mxbtrConfig();
  OPEN_T o;
  o.intOpen = file && *file < 0;
  if (!name || !file) {
    intClose(o);
    ldrPostError(BTRERR_BAD_ARGUMENT, "FileOpen");
    return -1;
  }
  const char* given = name;
  // Every failure after the argument check leaves through here. With the file number at 0,
  // mxbtrTableDiscard does not unregister a number that was never registered.
  auto fail = [&](BTR_TABLE_T* t) -> int16_t {
    // Nothing was registered yet: the number stays the runtime's.
    intClose(o);
    if (t) t->fileNumber = 0;
    mxbtrTableDiscard(t);
    if (*file < 0) *file = -*file;
    return -1;
  };
  // Step 2: file mode works through the default connection.
  if (!config->databaseMode && !mxbtrConnectionFind("")) {
    btrLogin("", "", "");
    if (ldrLastError() != 0) return fail(nullptr);
  }
  // Steps 3 and 4: the name, its other data file, the table name.
  o.name = name;
  if (!config->databaseMode) {
    // CUST|OLD.BTR opens OLD.BTR under the definition of CUST. Database mode does not split the
    // name.
    size_t bar = o.name.find('|');
    if (bar != std::string::npos) {
      o.alternative = o.name.substr(bar + 1);
      o.name.resize(bar);
    }
  }
  o.uri = config->databaseMode && isUri(o.name);
  if (o.uri) {
    BTR_URI_T u{};
    int16_t parsed = mxbtrUriParse(&u, o.name.c_str());
    char masked[BTR_PATH_SIZE];
    mxbtrUriMask(masked, sizeof masked, o.name.c_str());
    if (parsed == BTRERR_OUT_OF_MEMORY) ldrPostError(BTRERR_OUT_OF_MEMORY, OPEN_TEXT);
    else if (parsed != 0) ldrPostError(BTRERR_BAD_URI, masked);
    else if (!u.table || !*u.table) ldrPostError(BTRERR_BAD_URI, "No table specified");
    else o.tableName = u.table;
    mxbtrUriFree(&u);
    if (o.tableName.empty()) return fail(nullptr);
  } else {
    o.tableName = stemOf(nameOf(o.name));
    if (o.tableName.empty()) {
      postText(BTRERR_CANT_OPEN, "Can't find " + o.name + "!");
      return fail(nullptr);
    }
  }
  // Steps 5 and 6: the .int file for the cache, the table record.
  std::string intPath;
  if (*file < 0)
    intPath = o.name;
  else if (config->useIntFile && config->useCache && config->useCacheExpiration)
    intPath = intSearch(o.tableName);
  BTR_TABLE_T* t = tableCreate();
  if (!t) return fail(nullptr);
  if (!intPath.empty() && !mxbtrStrReplaceFor(&t->intPath, intPath.c_str(), OPEN_TEXT)) return fail(t);
  // Step 7: the cache.
  if (config->useCache && !cacheStep(&t, o)) return fail(t);
  // Steps 8 to 10: the .int file's first keywords; the number made positive.
  if (!intFirstPass(t, o, *file)) return fail(t);
  // The sign may be dropped only now, because intFirstPass needs it to tell an open stream from a
  // file it must open itself.
  if (*file < 0) *file = -*file;
  // Steps 11 to 14.
  if (!openSteps(t, o, mode, given)) return fail(t);
  intClose(o);
  // Step 15: the cache rewritten.
  if (config->useCache && !t->fromCache && o.alternative.empty() && !o.cacheKey.empty()) {
    uint16_t error = mxbtrCacheWrite(t, o.cacheKey.c_str());
    if (error) {
      // These write errors are forgiven when reporting of cache errors is off; any other fails the
      // open although the engine file is already open, and the discard closes it.
      bool soft = error == BTRERR_CACHE_CREATE || error == BTRERR_CACHE_WRITE || error == BTRERR_CACHE_VERSION;
      if (!soft || config->reportCacheErrors) return fail(t);
      dropLastError();
    }
  }
  // Step 16: registered.
  t->record.collating = nullptr;
  t->record.upper = t->record.lower = nullptr;
  t->record.classes = nullptr;
  t->fileNumber = *file;
  BTR_CONNECTION_T* c = t->connection;
  // The table becomes the first of its connection's list. Nothing below can fail, so no path has
  // to undo the link or the registration.
  t->previous = nullptr;
  t->next = c->firstTable;
  if (t->next) t->next->previous = t;
  c->firstTable = t;
  ldrRegisterFile(*file, &t->record);
  bool anyIndex = false;
  for (int32_t i = 1; t->def.indexes && i <= t->def.indexCount; ++i) anyIndex = anyIndex || t->def.indexes[i].exists;
  // A table with one record and no existing index is taken as a system file. This comes after the
  // cache write, so the automatic mark is not stored there.
  if (config->autoMarkSysfile && t->recordCount == 1 && !anyIndex) t->systemFile = 1;
  ++config->openTables;
  // The raw status and dictionary entries served to build the definition and are let go once the
  // table is registered.
  mxbtrFree(&t->stat);
  t->statLength = 0;
  mxbtrFree(&t->ddfFields);
  t->ddfFieldCount = 0;
  mxbtrFree(&t->ddfSegments);
  t->ddfSegmentCount = 0;
  return 0;
}
