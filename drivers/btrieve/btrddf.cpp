// The dictionary files FILE.DDF, FIELD.DDF and INDEX.DDF: their built-in
// definitions, opening them at login (by path with the owner walk, or by
// address), the file information of Stat, and reading a table's definition
// from their rows and checking it against the file's key segments.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "btrddfrow.h"
#include "btrops.h"
#include "platform/fileio/platfile.h"

using namespace ddfrow;

namespace {
// Engine limits on the shape of a file: more keys or segments than this
// cannot come from a real dictionary.
enum : int32_t { DDF_INDEX_LIMIT = 128, DDF_SEGMENT_LIMIT = 128, DDF_ROW_LIMIT = 65535 };
// In a key entry of the file information this value in byte 10 marks a null indicator that belongs
// to the segment after it, not a segment of its own.
enum : uint8_t { NULL_INDICATOR_TYPE = 255 };

// Indexed by the BTR_DDF_ kind, with position 0 unused. This order (file, index, field) differs
// from that of the connection's slots (file, field, index), so a kind must not be used as a slot.
const char* const DDF_FILE_NAMES[] = {"", "FILE.DDF", "INDEX.DDF", "FIELD.DDF"};
const char* const DDF_TABLE_NAMES[] = {"", "X$FILE", "X$INDEX", "X$FIELD"};

// ---- Built-in definitions --------------------------------------------------------

struct BUILTIN_FIELD_T {
  const char* name;
  int32_t type;
  int32_t offset;
  int32_t length;
};
// Field numbers in keys count from 1, while key numbers count from 0 by position, as the engine
// numbers them.
struct BUILTIN_T {
  int32_t recordLength;
  std::vector<BUILTIN_FIELD_T> fields;
  std::vector<std::vector<int32_t>> keys;  // field numbers of each key, key number = position
};

const BUILTIN_T& builtin(int32_t kind) {
  // The definitions are built once, on first use. Key 1 here is the name, which mxbtrDdfFileRead
  // uses for its lookup; its row offsets 22 and 86 are the XF$LOC and XF$FLAGS of this list.
  static const BUILTIN_T file{BTR_DDF_FILE_RECORD,
                              {{"XF$ID", BT_INTEGER, 0, 2},
                               {"XF$NAME", BT_STRING, 2, 20},
                               {"XF$LOC", BT_STRING, 22, 64},
                               {"XF$FLAGS", BT_INTEGER, 86, 1},
                               {"XF$RESERVED", BT_STRING, 87, 10}},
                              {{1}, {2}}};
  // Key 1 is XE$FILE, which groups the field rows of one table for mxbtrDdfFieldsRead. The last
  // key joins the file id and the field name.
  static const BUILTIN_T field{BTR_DDF_FIELD_RECORD,
                               {{"XE$ID", BT_INTEGER, 0, 2},
                                {"XE$FILE", BT_INTEGER, 2, 2},
                                {"XE$NAME", BT_STRING, 4, 20},
                                {"XE$DATATYPE", BT_INTEGER, 24, 1},
                                {"XE$OFFSET", BT_INTEGER, 25, 2},
                                {"XE$SIZE", BT_INTEGER, 27, 2},
                                {"XE$DEC", BT_INTEGER, 29, 1},
                                {"XE$FLAGS", BT_INTEGER, 30, 2}},
                               {{1}, {2}, {3}, {2, 3}}};
  // Key 0 is XI$FILE, along which mxbtrDdfIndexesRead walks the segments of one table.
  static const BUILTIN_T index{BTR_DDF_INDEX_RECORD,
                               {{"XI$FILE", BT_INTEGER, 0, 2},
                                {"XI$FIELD", BT_INTEGER, 2, 2},
                                {"XI$NUMBER", BT_INTEGER, 4, 2},
                                {"XI$PART", BT_INTEGER, 6, 2},
                                {"XI$FLAGS", BT_INTEGER, 8, 2}},
                               {{1}, {2}}};
  return kind == BTR_DDF_FILE ? file : kind == BTR_DDF_FIELD ? field : index;
}

// ---- Opening ------------------------------------------------------------------------

int16_t openWith(BTR_TABLE_T* t, const char* key, const char* owner, int8_t mode) {
  // The path or address goes through a fixed key buffer and is cut when too long, so
  // mxbtrDdfOpenUri checks the length of an address beforehand.
  char keyBuffer[BTR_KEY_BUFFER] = {};
  std::snprintf(keyBuffer, sizeof keyBuffer, "%s", key);
  char name[BTR_OWNER_MAX + 1] = {};
  std::snprintf(name, sizeof name, "%s", owner ? owner : "");
  // The length counts the terminating zero: "abc" gives 4, and no owner gives 1.
  uint16_t length = static_cast<uint16_t>(std::strlen(name) + 1);
  int16_t status = mxbtrCall(BOP_OPEN, t->positionBlock, name, &length, keyBuffer, mode, clientOf(t));
  // The owner name is wiped from the stack as soon as the call is done.
  std::memset(name, 0, sizeof name);
  if (status == 0) t->fileOpen = 1;
  return status;
}

// Does nothing and returns 0 when the file is not open, so clean-up can call it after a dictionary
// was opened only in part.
int16_t closeFile(BTR_TABLE_T* t) {
  if (!t->fileOpen) return 0;
  uint16_t length = 0;
  int16_t status = mxbtrCall(BOP_CLOSE, t->positionBlock, nullptr, &length, nullptr, 0, clientOf(t));
  // The table counts as closed and its position block is cleared even when the engine reports an
  // error, so the next open starts from an empty block.
  t->fileOpen = 0;
  std::memset(t->positionBlock, 0, sizeof t->positionBlock);
  return status;
}

// The last steps of every dictionary open: the built-in definition, the file
// information, the buffers. A failure closes the file again.
int16_t openFinish(BTR_TABLE_T* t, int32_t kind, const std::string& path) {
  // The order counts: the information is read from the open file and then applied over the
  // built-in definition, where the file's own record length replaces the built-in one. The first
  // failing step skips the rest.
  bool ok = mxbtrStrReplace(&t->path, path.c_str()) && mxbtrDdfDefinitionBuild(t, kind) == 0 &&
            mxbtrFileReadInfo(t) == 0 && mxbtrFileStatApply(t) == 0;
  // The raw information has served its purpose once applied, and it is freed after a failure as
  // well.
  mxbtrFree(&t->stat);
  t->statLength = 0;
  if (!ok) {
    closeFile(t);
    mxbtrTableDefFree(t);
    // A step may fail without leaving an error; the fallback code keeps such a failure from being
    // returned as 0.
    return static_cast<int16_t>(ldrLastError() ? ldrLastError() : uint16_t{BTRERR_CANT_OPEN});
  }
  BTR_CONFIG_T* config = mxbtrConfig();
  BTR_CONNECTION_T* c = connectionOf(t);
  int64_t time = 0;
  // The connection keeps the latest time among its dictionary files. Times are taken in file mode
  // only, and only when cache expiration is on.
  if (config->useCacheExpiration && c && !config->databaseMode && mxbtrFileTime(path.c_str(), &time) == 0)
    c->dictionaryTime = std::max(c->dictionaryTime, time);
  return 0;
}

// Posts two errors, first the engine's status with the file name and then the path that was tried.
void postOpenFailure(int16_t status, const char* fileName, const std::string& path) {
  mxbtrStatusPost(status, fileName, nullptr);
  char text[BTR_PATH_SIZE + 16];
  std::snprintf(text, sizeof text, "opening %s", path.c_str());
  ldrPostError(BTRERR_CANT_OPEN, text);
}

// A configured folder is used without a search, and its trailing "\" comes from the setting
// function. Otherwise the open path is searched, and the bare name is what remains.
std::string dictionaryPath(const char* fileName) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (config->ddfPath) return std::string(config->ddfPath) + fileName;
  char openPath[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
  mxbtrOpenPath(openPath, sizeof openPath);
  if (mxbtrPathSearch(openPath, fileName, "", sizeof found, found, nullptr) > 0) return found;
  return fileName;
}

// The owner walk of FILE.DDF by path: 0 with the file open, 51 when no name
// admits it, 20575 (posted) for a database whose dictionary is owned by
// another name than the configured one, another status, or -1 (posted).
int16_t ownerWalk(BTR_TABLE_T* t, const std::string& path) {
  BTR_CONFIG_T* config = mxbtrConfig();
  // Only the first name can end with the file left open. The other two find out whether the
  // dictionary belongs to a secured database, which file mode then refuses.
  const char* names[3] = {config->ddfOwners[0], config->ddfOwners[2], config->ddfOwners[1]};
  for (int i = 0; i < 3; ++i) {
    int16_t status = openWith(t, path.c_str(), names[i], BKEY_OPEN_NORMAL);
    // A refused owner leads to the next name; any other status, or a refusal of the last name,
    // goes back to the caller.
    if (status == BST_OWNER && i < 2) continue;
    if (status != 0) return status;
    int32_t flag = mxbtrFileExtendedFlag(t);
    if (flag < 0) {
      closeFile(t);
      return -1;
    }
    if (i == 0 && flag == 0) return 0;
    // Each attempt uses the same position block, so the file is closed before the next name is
    // tried.
    closeFile(t);
    if (flag == 1) {
      if (i < 2) continue;
      return BST_OWNER;
    }
    // Reached when a later name opened the file and the extended flag is clear: the connection is
    // marked as secured and the open fails.
    if (t->connection) t->connection->secured = 1;
    ldrPostError(BTRERR_SECURED, "No URI specified for secured database");
    return -1;
  }
  return BST_OWNER;
}

// Tries the names in another order than the walk by path. The name that succeeds is stored as the
// connection's ddfOwner, and mxbtrDdfOpenUri opens the other two dictionary files with it.
int16_t uriOwnerWalk(BTR_TABLE_T* t, const std::string& uri) {
  BTR_CONFIG_T* config = mxbtrConfig();
  BTR_CONNECTION_T* c = t->connection;
  const char* names[3] = {config->ddfOwners[2], config->ddfOwners[1], config->ddfOwners[0]};
  for (int i = 0; i < 3; ++i) {
    int16_t status = openWith(t, uri.c_str(), names[i], BKEY_OPEN_NORMAL);
    if (i < 2 && status == BST_OWNER) {
      c->secured = 0;
      continue;
    }
    if (status != 0) return status;
    int32_t flag = mxbtrFileExtendedFlag(t);
    if (flag < 0) {
      closeFile(t);
      return -1;
    }
    // A set flag means that this name does not count although the open succeeded. After the last
    // name an error from the close is returned in preference to the owner status.
    if (flag == 1) {
      int16_t closed = closeFile(t);
      if (i < 2) continue;
      return closed ? closed : static_cast<int16_t>(BST_OWNER);
    }
    // Either of the first two names marks the database as secured; the last one marks it as not
    // secured.
    c->secured = i < 2;
    if (!mxbtrStrReplace(&c->ddfOwner, names[i])) return -1;
    return 0;
  }
  return BST_OWNER;
}

// The address of a dictionary file of the connection's database.
std::string dictionaryUri(const BTR_CONNECTION_T* c, const char* user, const char* table, const char* password) {
  std::string uri = "btrv://";
  if (user && *user) uri += std::string(user) + "@";
  if (c && c->name && *c->name) uri += std::string(c->name) + "?";
  uri += std::string("table=") + table;
  if (password && *password) uri += std::string("&pwd=") + password;
  return uri;
}

// ---- Reading a definition ----------------------------------------------------

void postTableText(uint16_t error, const char* format, const BTR_TABLE_T* t, int32_t a = 0, int32_t b = 0,
                   const char* name = nullptr) {
  // The format always receives the table name, a and b in this order. A format with fewer places,
  // such as "file %s, index %d", leaves the later arguments unused.
  char text[BTR_PATH_SIZE];
  if (name)
    std::snprintf(text, sizeof text, format, mxbtrTableName(t), a, b, name);
  else
    std::snprintf(text, sizeof text, format, mxbtrTableName(t), a, b);
  ldrPostError(error, text);
}

int32_t nextGrow(int32_t count) { return count < 16 ? 16 : count * 2; }

// Grows the list by realloc, from 0 to 16, then 32 and 64, so T must be a type that can be moved
// byte by byte. When memory runs out, the old list and its count stay valid and still belong to
// the table.
template <typename T>
bool append(T** list, int32_t* count, int32_t* capacity, const T& item, const char* what) {
  if (*count == *capacity) {
    int32_t grown = nextGrow(*capacity);
    void* p = std::realloc(*list, sizeof(T) * static_cast<size_t>(grown));
    if (!p) {
      ldrPostError(BTRERR_OUT_OF_MEMORY, what);
      return false;
    }
    *list = static_cast<T*>(p);
    *capacity = grown;
  }
  (*list)[(*count)++] = item;
  return true;
}
}  // namespace

// ---- Built-in definitions ------------------------------------------------------

uint16_t mxbtrDdfDefinitionBuild(BTR_TABLE_T* table, int32_t kind) {
  // Fills table->def as if the dictionary described itself, so that its rows can be read through
  // the ordinary table buffers. An early return on lack of memory leaves a partial definition;
  // openFinish frees it.
  const BUILTIN_T& b = builtin(kind);
  mxbtrTableDefFree(table);
  mxbtrTableDefInit(table);
  BTR_TABLE_DEF_T& d = table->def;
  const char* what = "mxbtrDdfOpen";
  if (!mxbtrStrReplaceFor(&d.name, DDF_FILE_NAMES[kind], what)) return BTRERR_OUT_OF_MEMORY;
  std::snprintf(table->ddfName, sizeof table->ddfName, "%s", DDF_FILE_NAMES[kind]);
  int32_t count = static_cast<int32_t>(b.fields.size());
  // One element more than the count, because fields are numbered from 1 and element 0 is the
  // record identity, a 4-byte integer.
  if (!mxbtrAllocFor(&d.fields, sizeof(BTR_FIELD_T) * (count + 1), what)) return BTRERR_OUT_OF_MEMORY;
  d.fieldCount = count;
  d.fields[0] = BTR_FIELD_T{};
  d.fields[0].mxType = MXT_BCD;
  d.fields[0].btrType = BT_INTEGER;
  d.fields[0].length = 4;
  d.fields[0].size = 10;
  for (int32_t i = 1; i <= count; ++i) {
    const BUILTIN_FIELD_T& f = b.fields[i - 1];
    BTR_FIELD_T& x = d.fields[i];
    x = BTR_FIELD_T{};
    // A made-up dictionary row lets mxbtrDdfFieldTypeSet apply the same type rules here as to
    // fields read from FIELD.DDF.
    BTR_DDF_FIELD_T row{};
    row.type = static_cast<uint8_t>(f.type);
    row.length = static_cast<uint16_t>(f.length);
    mxbtrDdfFieldTypeSet(&x, &row);
    x.number = i;
    x.offset = f.offset;
    x.length = f.length;
    if (!mxbtrStrReplaceFor(&x.name, f.name, what)) return BTRERR_OUT_OF_MEMORY;
  }
  int32_t keys = static_cast<int32_t>(b.keys.size());
  if (!mxbtrAllocFor(&d.indexes, sizeof(BTR_INDEX_T) * (keys + 1), what)) return BTRERR_OUT_OF_MEMORY;
  d.indexCount = keys;
  // Index 0 has no key in the file, which -1 records; index k below stands for engine key k - 1.
  d.indexes[0].keyNumber = -1;
  for (int32_t k = 1; k <= keys; ++k) {
    BTR_INDEX_T& x = d.indexes[k];
    const std::vector<int32_t>& fields = b.keys[k - 1];
    x.number = k;
    x.keyNumber = static_cast<int16_t>(k - 1);
    x.exists = 1;
    if (!mxbtrAllocFor(&x.segments, sizeof(BTR_SEGMENT_T) * (fields.size() + 1), what)) return BTRERR_OUT_OF_MEMORY;
    x.segmentCount = static_cast<int32_t>(fields.size());
    for (size_t s = 0; s < fields.size(); ++s) {
      x.segments[s + 1].field = fields[s];
      // The key length is the sum of its parts: the fourth key of FIELD.DDF has 2 bytes of file id
      // and 20 of name, 22 in all.
      x.keyLength += d.fields[fields[s]].length;
    }
  }
  // The record length is set before the record and key buffers are created.
  mxbtrRecordLengthSet(table, b.recordLength);
  mxbtrMaxLengthCompute(table);
  if (mxbtrFileCreateRecordbuffer(table) != 0) return BTRERR_OUT_OF_MEMORY;
  return mxbtrKeyBufferAlloc(table);
}

// ---- Opening the dictionary ------------------------------------------------------

int16_t mxbtrDdfOpen(BTR_TABLE_T* table, int32_t kind, const char* fileName) {
  std::string path = dictionaryPath(fileName);
  if (mxbtrConfig()->convertLongFilenames) mxbtrPathShort(path.data());
  int16_t status;
  // Only FILE.DDF walks through the owner names. The walk by path succeeds with the first name
  // alone, so the other files are opened with that one directly.
  if (kind == BTR_DDF_FILE) {
    status = ownerWalk(table, path);
    // -1 means that the walk has already posted its error, so no second one is added here.
    if (status == -1) return static_cast<int16_t>(ldrLastError());
  } else {
    status = openWith(table, path.c_str(), mxbtrConfig()->ddfOwners[0], BKEY_OPEN_NORMAL);
  }
  if (status != 0) {
    postOpenFailure(status, fileName, path);
    return static_cast<int16_t>(ldrLastError());
  }
  return openFinish(table, kind, path);
}

int16_t mxbtrDdfOpenUri(const char* user, BTR_TABLE_T* table, int32_t kind, const char* tableName,
                        const char* password) {
  BTR_CONNECTION_T* c = table->connection;
  std::string uri = dictionaryUri(c, user, tableName, password);
  char masked[BTR_PATH_SIZE];
  // The masked form is made before the first possible error, since that is the form the posted
  // texts show.
  mxbtrUriMask(masked, sizeof masked, uri.c_str());
  int16_t status;
  // An address that does not fit the key buffer with its terminating zero is refused here, because
  // openWith would cut it.
  if (uri.size() >= BTR_KEY_BUFFER) {
    ldrPostError(BTRERR_BAD_URI, masked);
    std::fill(uri.begin(), uri.end(), '\0');
    return BTRERR_BAD_URI;
  }
  // Opening FILE.DDF records the accepted owner in c->ddfOwner, and the other kinds need it. They
  // must therefore come later; without a recorded owner they fail with the owner status.
  if (kind == BTR_DDF_FILE)
    status = uriOwnerWalk(table, uri);
  else
    status = c->ddfOwner ? openWith(table, uri.c_str(), c->ddfOwner, BKEY_OPEN_NORMAL) : int16_t{BST_OWNER};
  std::fill(uri.begin(), uri.end(), '\0');
  if (status == -1) return static_cast<int16_t>(ldrLastError());
  // Whatever status the engine gave, the caller receives BTRERR_SECURED and the status appears
  // only in the text. The address is added when the connection holds a login.
  if (status != 0) {
    char text[BTR_PATH_SIZE + 64];
    if (c->loginUri) {
      std::snprintf(text, sizeof text, "Record manager status code=%d. Used URI: %s.", status, masked);
    } else {
      std::snprintf(text, sizeof text, "Record manager status code=%d.", status);
    }
    ldrPostError(BTRERR_SECURED, text);
    return BTRERR_SECURED;
  }
  // The path kept is the address without its password.
  return openFinish(table, kind, dictionaryUri(c, user, tableName, nullptr));
}

// Stops at the first failure and leaves the files opened so far open; the clean-up of a failed
// login closes them through mxbtrDictionaryClose.
int16_t mxbtrDictionaryOpen(BTR_CONNECTION_T* c) {
  // Each pair is a dictionary kind, which selects name and definition, and the slot of the
  // connection that holds the table.
  const int32_t order[3][2] = {{BTR_DDF_FILE, BTR_DDF_SLOT_FILE},
                               {BTR_DDF_INDEX, BTR_DDF_SLOT_INDEX},
                               {BTR_DDF_FIELD, BTR_DDF_SLOT_FIELD}};
  for (const auto& o : order) {
    BTR_TABLE_T* t = c->dictionary[o[1]];
    if (!t) return BTRERR_OUT_OF_MEMORY;
    int16_t error = mxbtrDdfOpen(t, o[0], DDF_FILE_NAMES[o[0]]);
    if (error != 0) return error;
  }
  return 0;
}

// FILE.DDF has to stay first in this order, as its owner walk supplies the owner name for the two
// that follow.
int16_t mxbtrDictionaryOpenUri(BTR_CONNECTION_T* c, const char* user, const char* password) {
  const int32_t order[3][2] = {{BTR_DDF_FILE, BTR_DDF_SLOT_FILE},
                               {BTR_DDF_INDEX, BTR_DDF_SLOT_INDEX},
                               {BTR_DDF_FIELD, BTR_DDF_SLOT_FIELD}};
  for (const auto& o : order) {
    BTR_TABLE_T* t = c->dictionary[o[1]];
    if (!t) return BTRERR_OUT_OF_MEMORY;
    int16_t error = mxbtrDdfOpenUri(user, t, o[0], DDF_TABLE_NAMES[o[0]], password);
    if (error != 0) return error;
  }
  return 0;
}

// Called by the login through mxbtrDictionaryHooks. In file mode the user and password are not
// used; the configured owner names decide.
int16_t mxbtrDictionaryOpenHook(BTR_CONNECTION_T* c, const char* user, const char* password) {
  return mxbtrConfig()->databaseMode ? mxbtrDictionaryOpenUri(c, user, password) : mxbtrDictionaryOpen(c);
}

void mxbtrDictionaryClose(BTR_CONNECTION_T* c) {
  // The texts are in slot order, not in the order of the kinds.
  const char* texts[BTR_DICTIONARIES] = {"Closing FILE.DDF", "Closing FIELD.DDF", "Closing INDEX.DDF"};
  for (int32_t slot = 0; slot < BTR_DICTIONARIES; ++slot) {
    BTR_TABLE_T* t = c->dictionary[slot];
    if (!t) continue;
    int16_t status = closeFile(t);
    if (status != 0) mxbtrStatusPost(status, texts[slot], nullptr);
  }
}

// ---- File information ------------------------------------------------------------

uint16_t mxbtrFileReadInfo(BTR_TABLE_T* table) {
  // Asks for the file information with a buffer that grows by BTR_STAT_STEP until the engine no
  // longer finds it too short. On success table->stat holds the answer and statLength its true
  // length, which mxbtrIndexReadInfo relies on.
  uint8_t scratch[BTR_KEY_BUFFER] = {};
  // The engine takes the length as 16 bits, so larger buffers are not tried.
  for (int32_t size = BTR_STAT_STEP; size <= 0xFFFF; size += BTR_STAT_STEP) {
    if (table->statLength < size || !table->stat) {
      mxbtrFree(&table->stat);
      if (!mxbtrAllocFor(&table->stat, static_cast<size_t>(size), "mxbtrFileReadInfo")) return BTRERR_OUT_OF_MEMORY;
    }
    uint16_t length = static_cast<uint16_t>(size);
    int16_t status = mxbtrCall(BOP_STAT, table->positionBlock, table->stat, &length, scratch, -1, clientOf(table));
    if (status == 0) {
      table->statLength = length;
      return 0;
    }
    // Cleared first, so that a failed call does not leave a length suggesting valid information.
    table->statLength = 0;
    if (status != BST_DATA_SHORT) {
      mxbtrStatusPost(status, "mxbtrFileReadInfo", nullptr);
      return static_cast<uint16_t>(ldrLastError());
    }
    table->statLength = static_cast<uint16_t>(size);  // the buffer kept for the next size
  }
  mxbtrStatusPost(BST_DATA_SHORT, "mxbtrFileReadInfo", nullptr);
  return static_cast<uint16_t>(ldrLastError());
}

uint16_t mxbtrFileStatApply(BTR_TABLE_T* table) {
  // The values below all lie in the first entry, so a shorter answer is refused before any of them
  // is read.
  if (!table->stat || table->statLength < BTR_STAT_ENTRY) {
    mxbtrTablePostError(table, BTRERR_STAT_APPLY, nullptr);
    return BTRERR_STAT_APPLY;
  }
  // Byte 4, the number of keys, is skipped here; mxbtrIndexReadInfo reads it together with the
  // entries that follow.
  const uint8_t* s = table->stat;
  table->def.recordLength = get16(s);
  table->def.pageSize = get16(s + 2);
  table->version = s[5];
  table->oldFile = s[5] < 0x70;
  table->recordCount = static_cast<int32_t>(get32(s + 6));
  table->def.fileFlags = get16(s + 10);
  return 0;
}

uint16_t mxbtrFileExtendedStatSub4(BTR_TABLE_T* table, uint8_t* answer) {
  static const uint8_t request[8] = {'E', 'x', 'S', 't', 4, 0, 0, 0};
  std::memset(answer, 0, BTR_EXTENDED_STAT_ANSWER);
  // Request and answer share one buffer: the request goes in at the front, the full buffer size is
  // passed as the length, and the engine's answer replaces it.
  std::memcpy(answer, request, sizeof request);
  uint16_t length = BTR_EXTENDED_STAT_ANSWER;
  uint8_t scratch[BTR_KEY_BUFFER] = {};
  int16_t status =
      mxbtrCall(BOP_STAT_EXTENDED, table->positionBlock, answer, &length, scratch, 0, clientOf(table));
  if (status == 0) return 0;
  mxbtrStatusPost(status, "mxbtrFileExtendedStatSub4", nullptr);
  return static_cast<uint16_t>(ldrLastError());
}

// Returns -1 with the error posted, or the top bit of answer byte 4 as 0 or 1. The file must be
// open; both owner walks decide by this value.
int32_t mxbtrFileExtendedFlag(BTR_TABLE_T* table) {
  uint8_t answer[BTR_EXTENDED_STAT_ANSWER];
  if (mxbtrFileExtendedStatSub4(table, answer) != 0) return -1;
  return (answer[4] & 0x80) ? 1 : 0;
}

// ---- Types ---------------------------------------------------------------------------

bool mxbtrDdfTypeValid(int32_t type) { return type >= 0 && type <= BT_LAST_DICTIONARY; }

// These two types exist in the driver only and are written as plain strings; on reading,
// mxbtrDdfFieldTypeSet turns a string of 256 bytes or more back into BT_LSTRING2.
uint8_t mxbtrDdfFieldType(int32_t btrType) {
  if (btrType == BT_LSTRING2 || btrType == BT_MXBCD) return BT_STRING;
  return static_cast<uint8_t>(btrType & 0xFF);
}

uint16_t mxbtrDdfSegmentFlags(uint16_t keyFlags) {
  // These bits keep their place, the alternate-sequence and no-case flags are carried over to
  // 0x0004 and 0x0020, and every other bit is dropped.
  uint16_t kept = keyFlags & (0x0001 | 0x0002 | 0x0008 | 0x0010 | 0x0040 | 0x0100 | 0x0200);
  if (keyFlags & BTR_KEY_ALTERNATE) kept |= 0x0004;
  if (keyFlags & BTR_KEY_NOCASE) kept |= 0x0020;
  return kept;
}

// Derives the driver's type, size and decimals from a dictionary row. Type, length and decimals
// are taken over first, because the cases correct them and mxbtrIntegerDigits works from the field
// itself.
void mxbtrDdfFieldTypeSet(BTR_FIELD_T* f, const BTR_DDF_FIELD_T* row) {
  int32_t bytes = row->length;
  f->btrType = row->type;
  f->length = bytes;
  f->decimals = row->decimals;
  // A size of 256 or more makes the field a text field; up to 255 it is plain ASCII.
  auto text = [&](int32_t size) {
    f->size = size;
    f->mxType = size >= 256 ? MXT_TEXT : MXT_ASCII;
  };
  auto bcd = [&](int32_t size) {
    f->mxType = MXT_BCD;
    f->size = size;
  };
  switch (row->type) {
    case BT_STRING:
      // Two bytes of a long string are not available for text: 300 bytes give a size of 298, while
      // 255 bytes remain an ordinary string of size 255.
      if (bytes >= 256) {
        f->btrType = BT_LSTRING2;
        f->mxType = MXT_TEXT;
        f->size = bytes - 2;
      } else {
        text(bytes);
      }
      break;
    // One byte goes to the length or the terminating zero, so 21 bytes hold 20 characters.
    case BT_LSTRING: case BT_ZSTRING: text(bytes - 1); break;
    case BT_NOTE: f->mxType = MXT_TEXT; f->size = bytes - 1; break;
    case BT_INTEGER: case BT_UNSIGNED: case BT_AUTOINCREMENT: f->mxType = MXT_BCD; f->size = mxbtrIntegerDigits(f); break;
    // The decimals in the row are overridden for floating-point fields.
    case BT_IEEE: case BT_BFLOAT: bcd(22); f->decimals = 8; break;
    case BT_DATE: f->mxType = MXT_DATE; f->size = bytes; break;
    case BT_TIME: bcd(8); break;
    // Two digits fit in a byte, and half a byte holds the sign: 5 bytes give 9 digits.
    case BT_DECIMAL: case BT_MONEY: bcd(2 * bytes - 1); break;
    case BT_LOGICAL: bcd(3); break;
    case BT_NUMERIC: case BT_NUMERIC_SA: bcd(bytes); break;
    case BT_BIT: bcd(1); break;
    // The separate sign takes one byte, so 6 bytes give 5 digits.
    case BT_NUMERIC_STS: bcd(bytes - 1); break;
    case BT_CURRENCY: bcd(18); f->decimals = 4; break;
    case BT_TIMESTAMP: bcd(18); f->decimals = 7; break;
    case BT_LONGVAR: {
      BTR_CONFIG_T* config = mxbtrConfig();
      f->mxType = (row->flags & BTR_DDF_BINARY) ? MXT_BINARY : MXT_TEXT;
      // The record holds only a slot of fixed size for a long field, so the row's length is
      // replaced; the usable size comes from longMax, or from the default when that is not above
      // 0.
      f->length = BTR_LONGVAR_SLOT;
      f->size = config && config->longMax > 0 ? config->longMax : BTR_DEFAULT_LONG_MAX;
      break;
    }
    default: text(bytes); break;
  }
}

// ---- Reading a table's definition ---------------------------------------------

uint16_t mxbtrDdfFileRead(BTR_TABLE_T* table) {
  // Finds the table's row in FILE.DDF by name. This has to run before the fields and indexes are
  // read, because it supplies the file id they search by. Longer names are refused since the key
  // field has 20 bytes.
  std::string name = nameOf(table);
  if (name.size() > BTR_DDF_NAME_LENGTH) {
    ldrPostError(BTRERR_BUFFER_TOO_SMALL, name.c_str());
    return BTRERR_BUFFER_TOO_SMALL;
  }
  BTR_TABLE_T* d = dictionaryTable(table, BTR_DDF_SLOT_FILE);
  if (!d) return BTRERR_FILE_NOT_OPEN;
  keyName(d, name);
  uint16_t answered = 0;
  int16_t status = rowGet(d, BOP_GET_EQUAL, 1, &answered);
  // A missing row gets its own error with the table name; other statuses are posted as engine
  // errors.
  if (status == BST_KEY_NOT_FOUND) {
    ldrPostError(BTRERR_RECORD_NOT_FOUND, name.c_str());
    return BTRERR_RECORD_NOT_FOUND;
  }
  if (status != 0) {
    mxbtrStatusPost(status, "mxbtrDdfFileRead", name.c_str());
    return static_cast<uint16_t>(ldrLastError());
  }
  if (answered < BTR_DDF_FILE_RECORD) {
    // A cut row: its location or flags are not there to be read.
    std::string text = "File " + name;
    ldrPostError(BTRERR_KEY_MISMATCH, text.c_str());
    return BTRERR_KEY_MISMATCH;
  }
  const uint8_t* row = d->def.recordBuffer;
  table->ddfFileId = get16(row);
  table->ddfFlags = row[86];
  // Kept at file level; a field becomes nullable only when this and its own flag are both set.
  table->def.trueNull = (row[86] & BTR_DDF_TRUE_NULL) ? 1 : 0;
  std::string location = trimmedText(row + 22, BTR_DDF_LOCATION_LENGTH);
  return mxbtrStrReplaceFor(&table->dataFile, location.c_str(), "mxbtrDdfFileRead") ? 0 : BTRERR_OUT_OF_MEMORY;
}

uint16_t mxbtrDdfFieldsRead(BTR_TABLE_T* table) {
  BTR_TABLE_T* d = dictionaryTable(table, BTR_DDF_SLOT_FIELD);
  if (!d) return BTRERR_FILE_NOT_OPEN;
  // An earlier list is freed and the count reset, so the append below starts from nothing and a
  // repeated read does not double the fields.
  mxbtrFree(&table->ddfFields);
  table->ddfFieldCount = 0;
  int32_t capacity = 0;
  // Blanks inside names are replaced, with "_" when nothing is configured: "FIRST NAME" becomes
  // "FIRST_NAME".
  const char blank = static_cast<char>(mxbtrConfig()->nameBlankReplacement ? mxbtrConfig()->nameBlankReplacement : '_');
  keyInt(d, table->ddfFileId);
  bool hasNote = false, hasLong = false;
  uint16_t answered = 0;
  // Starts at the first row with this file id or a higher one and follows the key from there. Rows
  // of one file are adjacent in this key, so the first foreign id ends the loop, and a table
  // without rows gives an empty list.
  for (int16_t status = rowGet(d, BOP_GET_GREATER_OR_EQUAL, 1, &answered);;
       status = rowGet(d, BOP_GET_NEXT, 1, &answered)) {
    if (endStatus(status)) break;
    if (status != 0) {
      mxbtrStatusPost(status, "mxbtrDdfFieldsRead", nameOf(table).c_str());
      return static_cast<uint16_t>(ldrLastError());
    }
    const uint8_t* row = d->def.recordBuffer;
    if (get16(row + 2) != table->ddfFileId) break;
    if (answered < BTR_DDF_FIELD_RECORD) {
      // A cut row: its type, place and width are not there to be read.
      char text[BTR_PATH_SIZE];
      std::snprintf(text, sizeof text, "File %s, Field %s", mxbtrTableName(table),
                    trimmedText(row + 4, BTR_DDF_NAME_LENGTH).c_str());
      ldrPostError(BTRERR_KEY_MISMATCH, text);
      return BTRERR_KEY_MISMATCH;
    }
    if (table->ddfFieldCount >= DDF_ROW_LIMIT) {
      mxbtrTablePostError(table, BTRERR_OUT_OF_MEMORY, "mxbtrDdfFieldsRead");
      return BTRERR_OUT_OF_MEMORY;
    }
    // A row with a type outside the dictionary's range is passed over; continue still runs the
    // loop's step, which fetches the next row.
    if (!mxbtrDdfTypeValid(row[24])) continue;
    BTR_DDF_FIELD_T f{};
    f.id = get16(row);
    f.fileId = get16(row + 2);
    std::string name = trimmedText(row + 4, BTR_DDF_NAME_LENGTH);
    for (char& c : name)
      if (c == ' ') c = blank;
    std::snprintf(f.name, sizeof f.name, "%s", name.c_str());
    f.type = row[24];
    f.offset = get16(row + 25);
    f.length = get16(row + 27);
    f.decimals = row[29];
    f.flags = get16(row + 30);
    hasNote = hasNote || f.type == BT_NOTE;
    hasLong = hasLong || f.type == BT_LONGVAR;
    if (!append(&table->ddfFields, &table->ddfFieldCount, &capacity, f, "mxbtrDdfFieldsRead"))
      return BTRERR_OUT_OF_MEMORY;
  }
  // The key orders rows by file id only. Sorting by field id fixes the order from which
  // mxbtrFieldCreateFromDdfFields derives the field numbers.
  std::stable_sort(table->ddfFields, table->ddfFields + table->ddfFieldCount,
                   [](const BTR_DDF_FIELD_T& a, const BTR_DDF_FIELD_T& b) { return a.id < b.id; });
  // The check waits until all rows are read, because the two types may appear in either order.
  if (hasNote && hasLong) {
    mxbtrTablePostError(table, BTRERR_NOTE_AND_LONGVAR, nullptr);
    return BTRERR_NOTE_AND_LONGVAR;
  }
  return 0;
}

// Needs the fields already loaded, since each segment's field id is checked against them.
uint16_t mxbtrDdfIndexesRead(BTR_TABLE_T* table) {
  BTR_TABLE_T* d = dictionaryTable(table, BTR_DDF_SLOT_INDEX);
  if (!d) return BTRERR_FILE_NOT_OPEN;
  mxbtrFree(&table->ddfSegments);
  table->ddfSegmentCount = 0;
  int32_t capacity = 0;
  keyInt(d, table->ddfFileId);
  uint16_t answered = 0;
  for (int16_t status = rowGet(d, BOP_GET_GREATER_OR_EQUAL, 0, &answered);;
       status = rowGet(d, BOP_GET_NEXT, 0, &answered)) {
    if (endStatus(status)) break;
    if (status != 0) {
      mxbtrStatusPost(status, "mxbtrDdfIndexesRead", nameOf(table).c_str());
      return static_cast<uint16_t>(ldrLastError());
    }
    const uint8_t* row = d->def.recordBuffer;
    // Checked before the row length, so a row of the next table ends the scan and does not raise
    // an error for this one.
    if (get16(row) != table->ddfFileId) break;
    BTR_DDF_SEGMENT_T s{get16(row), get16(row + 2), get16(row + 4), get16(row + 6), get16(row + 8)};
    if (answered < BTR_DDF_INDEX_RECORD) {
      // A cut row: its index, segment or flags are not there to be read.
      char text[BTR_PATH_SIZE];
      std::snprintf(text, sizeof text, "File %s, Index %d, Segment %d, DDF-Field %d", mxbtrTableName(table),
                    s.index, s.segment + 1, s.fieldId);
      ldrPostError(BTRERR_KEY_MISMATCH, text);
      return BTRERR_KEY_MISMATCH;
    }
    bool known = false;
    for (int32_t i = 0; i < table->ddfFieldCount && !known; ++i) known = table->ddfFields[i].id == s.fieldId;
    if (!known) {
      postTableText(BTRERR_DDF_FIELD_ID, "%s, DDF-Field %d, DDF-Index %d", table, s.fieldId, s.index);
      return BTRERR_DDF_FIELD_ID;
    }
    // Index 127 is the highest accepted. The limit comes before the row is stored because the
    // index array is later sized by the highest number found.
    if (s.index >= DDF_INDEX_LIMIT) {
      postTableText(BTRERR_INDEX_RANGE, "file %s, index %d", table, s.index);
      return BTRERR_INDEX_RANGE;
    }
    // The segment number sizes an array as well. Rows count segments from 0, and messages show
    // them from 1.
    if (s.segment >= DDF_SEGMENT_LIMIT) {
      postTableText(BTRERR_SEGMENT_RANGE, "file %s, index %d, segment %d", table, s.index, s.segment + 1);
      return BTRERR_SEGMENT_RANGE;
    }
    if (!append(&table->ddfSegments, &table->ddfSegmentCount, &capacity, s, "mxbtrDdfIndexesRead"))
      return BTRERR_OUT_OF_MEMORY;
  }
  // mxbtrIndexCreateFromDdfSegments depends on this order: it takes the rows of one index as a
  // single run.
  std::stable_sort(table->ddfSegments, table->ddfSegments + table->ddfSegmentCount,
                   [](const BTR_DDF_SEGMENT_T& a, const BTR_DDF_SEGMENT_T& b) {
                     return a.index != b.index ? a.index < b.index : a.segment < b.segment;
                   });
  return 0;
}

uint16_t mxbtrFieldCreateFromDdfFields(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  // When true, the first row is itself the record identity and becomes field 0. Five rows then
  // give fields 0 to 4 and a count of 4; otherwise they become 1 to 5 behind a made-up field 0.
  const bool firstIsIdentity = table->recnumSupport && !table->morvexForBtrieve;
  int32_t n = table->ddfFieldCount;
  int32_t count = firstIsIdentity ? n - 1 : n;
  // With no rows and the identity expected among them, the count would be -1.
  if (count < 0) count = 0;
  BTR_FIELD_T* fields = nullptr;
  // The new array is allocated before the old one is released, so lack of memory here leaves the
  // earlier definition intact.
  if (!mxbtrAllocFor(&fields, sizeof(BTR_FIELD_T) * (count + 1), "mxbtrFieldCreateFromDdfFields (lpFields)"))
    return BTRERR_OUT_OF_MEMORY;
  if (d.fields)
    for (int32_t i = 0; i <= d.fieldCount; ++i) {
      mxbtrFree(&d.fields[i].name);
      mxbtrFree(&d.fields[i].dependents);
    }
  mxbtrFree(&d.fields);
  d.fields = fields;
  d.fieldCount = count;
  if (!firstIsIdentity) {
    BTR_FIELD_T& zero = fields[0];
    zero.mxType = MXT_BCD;
    zero.btrType = BT_INTEGER;
    zero.length = 4;
    zero.size = 10;
  }
  for (int32_t e = 0; e < n; ++e) {
    const BTR_DDF_FIELD_T& row = table->ddfFields[e];
    int32_t number = firstIsIdentity ? e : e + 1;
    BTR_FIELD_T& f = fields[number];
    f.number = number;
    f.offset = row.offset;
    f.ddfId = row.id;
    f.ddfFlags = row.flags;
    f.nullable = d.trueNull && (row.flags & BTR_DDF_NULLABLE);
    if (!mxbtrStrReplaceFor(&f.name, row.name, "mxbtrCopyDdfFields")) return BTRERR_OUT_OF_MEMORY;
    mxbtrDdfFieldTypeSet(&f, &row);
    if (ldrLastError() != 0) return ldrLastError();
    // A long field counts with its slot size and not with the length in the row. The place and
    // width are checked here against the largest record, and a length of 0 is refused.
    int32_t bytes = f.btrType == BT_LONGVAR ? int32_t{BTR_LONGVAR_SLOT} : int32_t{row.length};
    if (row.length < 1 || int64_t{row.offset} + bytes > BTR_RECORD_MAX) {
      char text[BTR_PATH_SIZE];
      std::snprintf(text, sizeof text, "File %s, Field %s", mxbtrTableName(table), row.name);
      ldrPostError(BTRERR_KEY_MISMATCH, text);
      return BTRERR_KEY_MISMATCH;
    }
    if (f.btrType == BT_BIT) table->usesBits = 1;
  }
  return 0;
}

uint16_t mxbtrIndexCreateFromDdfSegments(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  // Without record number support index 0 is reserved for the record identity, and each dictionary
  // index moves up by one. With a highest index of 2 there are then indexes 0 to 3; with support,
  // 0 to 2 keep their numbers.
  const int32_t shift = table->recnumSupport ? 0 : 1;
  int32_t highest = -1;
  for (int32_t i = 0; i < table->ddfSegmentCount; ++i) highest = std::max<int32_t>(highest, table->ddfSegments[i].index);
  int32_t count = highest + 1 + shift;
  BTR_INDEX_T* indexes = nullptr;
  const char* what = "mxbtrIndexCreateFromDdfSegments";
  // At least one element is allocated, so index 0 exists even for a table without segments.
  if (!mxbtrAllocFor(&indexes, sizeof(BTR_INDEX_T) * (std::max(count, 1) + 0), what)) return BTRERR_OUT_OF_MEMORY;
  if (d.indexes)
    for (int32_t i = 0; i <= d.indexCount; ++i) mxbtrFree(&d.indexes[i].segments);
  mxbtrFree(&d.indexes);
  d.indexes = indexes;
  d.indexCount = std::max(count - 1, 0);
  // Dictionary index numbers may have gaps. An index without rows keeps key number -1 and no
  // segments, and mxbtrIndexReadInfo does not mark it as existing.
  for (int32_t i = 0; i <= d.indexCount; ++i) {
    d.indexes[i].number = i;
    d.indexes[i].keyNumber = -1;
  }
  // The made-up index 0 has one segment on field 0, and its length of 4 matches that field.
  if (shift) {
    BTR_INDEX_T& zero = d.indexes[0];
    if (!mxbtrAllocFor(&zero.segments, 2 * sizeof(BTR_SEGMENT_T), what)) return BTRERR_OUT_OF_MEMORY;
    zero.segmentCount = 1;
    zero.segments[1].field = 0;
    zero.keyLength = 4;
  }
  // Each pass handles the run of rows that share an index number; from then jumps to the first row
  // of the next one.
  for (int32_t from = 0; from < table->ddfSegmentCount;) {
    int32_t key = table->ddfSegments[from].index;
    int32_t to = from;
    int32_t segments = 0;
    while (to < table->ddfSegmentCount && table->ddfSegments[to].index == key) {
      segments = std::max<int32_t>(segments, table->ddfSegments[to].segment + 1);
      ++to;
    }
    BTR_INDEX_T& x = d.indexes[key + shift];
    if (!mxbtrAllocFor(&x.segments, sizeof(BTR_SEGMENT_T) * (segments + 1), what)) return BTRERR_OUT_OF_MEMORY;
    x.segmentCount = segments;
    x.keyNumber = static_cast<int16_t>(key);
    // Detects missing segments: rows for segments 0 and 2 give a count of 3, and the unset middle
    // one is reported below instead of pointing at field 0.
    std::vector<bool> seen(static_cast<size_t>(segments) + 1, false);
    for (int32_t r = from; r < to; ++r) {
      const BTR_DDF_SEGMENT_T& row = table->ddfSegments[r];
      int32_t field = -1;
      // Without record number support field 0 is not from the dictionary and its ddfId is 0, so it
      // must not match a row with that id.
      for (int32_t f = 0; f <= d.fieldCount && field < 0; ++f)
        if (d.fields[f].ddfId == row.fieldId && (f > 0 || table->recnumSupport)) field = f;
      if (field < 0) {
        postTableText(BTRERR_DDF_FIELD_ID, "%s, DDF-Field %d, DDF-Index %d", table, row.fieldId, row.index);
        return BTRERR_DDF_FIELD_ID;
      }
      BTR_SEGMENT_T& s = x.segments[row.segment + 1];
      s.field = field;
      // The dictionary's flags are provisional; mxbtrIndexReadInfo replaces them with those of the
      // file.
      s.keyFlags = row.flags;
      seen[row.segment + 1] = true;
      x.keyLength += d.fields[field].length;
      if (row.flags & BTR_KEY_DUPLICATES) x.duplicates = 1;
    }
    for (int32_t s = 1; s <= segments; ++s)
      if (!seen[s]) {
        postTableText(BTRERR_SEGMENT_RANGE, "file %s, index %d, segment %d", table, key + shift, s);
        return BTRERR_SEGMENT_RANGE;
      }
    from = to;
  }
  return 0;
}

// Checks the indexes built from the dictionary against the key entries of the file information,
// and takes over flags, types and collating sequences. Fields, indexes and table->stat must be in
// place beforehand.
uint16_t mxbtrIndexReadInfo(BTR_TABLE_T* table) {
  BTR_TABLE_DEF_T& d = table->def;
  const uint8_t* stat = table->stat;
  const int32_t length = table->statLength;
  if (!stat || length < BTR_STAT_ENTRY) {
    mxbtrTablePostError(table, BTRERR_STAT_APPLY, nullptr);
    return BTRERR_STAT_APPLY;
  }
  const int32_t keyCount = stat[4];
  const int32_t shift = table->recnumSupport ? 0 : 1;
  // A file with keys but no dictionary segments cannot be matched, so it is refused at once.
  if (keyCount > 0 && table->ddfSegmentCount == 0) {
    mxbtrTablePostError(table, BTRERR_NO_INDEXES, nullptr);
    return BTRERR_NO_INDEXES;
  }
  int32_t at = BTR_STAT_ENTRY, keysSeen = 0, currentKey = -1, index = 0, segment = 0, acsCount = 0;
  bool nullNext = false;
  std::vector<bool> touched(static_cast<size_t>(d.indexCount) + 1, false);
  // Each entry describes one segment, while the header counts keys. A key is counted at the entry
  // without the segmented flag, so a key of three segments uses three entries.
  while (keysSeen < keyCount) {
    // Checked before the entry is read, so a key count larger than the answer does not lead past
    // its end.
    if (at + BTR_STAT_ENTRY > length) {
      ldrPostError(BTRERR_ACS_LENGTH, "mxbtrIndexReadInfo");
      return BTRERR_ACS_LENGTH;
    }
    const uint8_t* keyBytes = stat + at;
    at += BTR_STAT_ENTRY;
    const int32_t position = get16(keyBytes), bytes = get16(keyBytes + 2);
    const uint16_t flags = get16(keyBytes + 4);
    const int32_t keyNumber = keyBytes[14];
    // A new key number starts again at segment 1. A null indicator left over from the previous key
    // is dropped.
    if (keyNumber != currentKey) {
      currentKey = keyNumber;
      index = keyNumber + shift;
      segment = 1;
      nullNext = false;
      if (index > d.indexCount) {
        postTableText(BTRERR_INDEX_RANGE, "file %s, index %d", table, index);
        return BTRERR_INDEX_RANGE;
      }
    }
    BTR_INDEX_T& x = d.indexes[index];
    // The indicator entry does not use up a segment number; it is remembered and attached to the
    // next entry.
    if (keyBytes[10] == NULL_INDICATOR_TYPE) {
      nullNext = true;
      continue;
    }
    // This also catches a key whose index is a gap in the dictionary, as such an index has a
    // segment count of 0.
    if (segment > x.segmentCount) {
      postTableText(BTRERR_SEGMENT_RANGE, "file %s, index %d, segment %d", table, index, segment);
      return BTRERR_SEGMENT_RANGE;
    }
    BTR_SEGMENT_T& s = x.segments[segment];
    const BTR_FIELD_T& f = d.fields[s.field];
    // The file counts positions from 1 and the dictionary from 0: a field at offset 22 must appear
    // at position 23, with the same width.
    if (position != f.offset + 1 || bytes != f.length) {
      char text[BTR_PATH_SIZE];
      std::snprintf(text, sizeof text, "File %s, Index %d, Segment %d, Field %s", mxbtrTableName(table), index,
                    segment, f.name ? f.name : "");
      ldrPostError(BTRERR_KEY_MISMATCH, text);
      return BTRERR_KEY_MISMATCH;
    }
    // The indicator is part of the key, so the key length grows by one byte.
    if (nullNext) {
      s.nullIndicator = 1;
      x.keyLength += 1;
      nullNext = false;
    }
    s.extendedType = keyBytes[10];
    s.keyFlags = flags;
    if (flags & BTR_KEY_ALTERNATE) {
      x.ownAcs = 1;
      x.acsNumber = keyBytes[15];
      // Sequences are numbered from 0, so the highest number plus one is the count expected after
      // the entries.
      acsCount = std::max(acsCount, keyBytes[15] + 1);
    }
    x.keyNumber = static_cast<int16_t>(keyNumber);
    touched[index] = true;
    ++segment;
    if (!(flags & BTR_KEY_SEGMENTED)) ++keysSeen;
  }
  // What remains after the last entry must be exactly the collating sequences in use; any other
  // length means that the entries were not read as the file wrote them.
  if (length - at != acsCount * BTR_ACS_SIZE) {
    ldrPostError(BTRERR_ACS_LENGTH, "mxbtrIndexReadInfo");
    return BTRERR_ACS_LENGTH;
  }
  mxbtrFree(&d.acs);
  d.acsCount = 0;
  if (acsCount > 0) {
    if (!mxbtrAllocFor(&d.acs, static_cast<size_t>(acsCount) * BTR_ACS_SIZE, "mxbtrIndexReadInfo"))
      return BTRERR_OUT_OF_MEMORY;
    // The definition gets its own copy and no longer depends on table->stat.
    std::memcpy(d.acs, stat + at, static_cast<size_t>(acsCount) * BTR_ACS_SIZE);
    d.acsCount = acsCount;
  }
  table->saveKey = -1;
  for (int32_t i = 0; i <= d.indexCount; ++i) {
    BTR_INDEX_T& x = d.indexes[i];
    // An index the dictionary lists but the file does not have stays marked as not existing; this
    // is no error.
    if (!touched[i] || x.segmentCount == 0) continue;
    x.exists = 1;
    // Keeps the key of the lowest-numbered existing index, or -1 when there is none.
    if (table->saveKey < 0) table->saveKey = x.keyNumber;
  }
  return 0;
}
