// Creating a table's engine file from its definition, and adding or dropping
// one index of an open file. The creation buffer is the engine's: a 16-byte
// file block, one 16-byte entry per key segment, then the collating tables
// the segments name.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "btrops.h"
#include "platform/fileio/platfile.h"

namespace {
enum : uint16_t {
  KEY_ADDED = 0x0080,       // the engine marks the segments of an added key
  KEY_SKIPPED_NULL = 0x0008,
  FILE_KEY_NUMBERS = 0x0400,
  // Added to a key number when one key is added or dropped: key 2 goes to the engine as 0x82.
  ADDED_KEY_BASE = 0x80,
};
enum : uint8_t { NULL_INDICATOR_TYPE = 255 };

// Writes the low 16 bits with the low byte first, the engine's byte order: 0x1234 becomes 34 12.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Only segments of these types are given a collating table.
bool isStringType(int32_t type) { return type == BT_STRING || type == BT_LSTRING || type == BT_ZSTRING; }

// The engine type of a segment's field: the driver's own types keep the
// type the file gave the segment.
uint8_t engineType(const BTR_FIELD_T& f, const BTR_SEGMENT_T& s) {
  // Types from BT_DUMMY upwards mean nothing to the engine, so the segment's stored type is sent
  // for them.
  return static_cast<uint8_t>(f.btrType < BT_DUMMY ? f.btrType : s.extendedType);
}

// The segments of an index that the engine keys on: the identity
// pseudo-segment of a table without RECNUM support has no bytes.
std::vector<int32_t> keySegments(const BTR_TABLE_T* t, const BTR_INDEX_T& x) {
  // Holds 1-based segment numbers, to be used as subscripts of x.segments. The list is empty for
  // an unused index, and callers must allow for that.
  std::vector<int32_t> out;
  for (int32_t s = 1; s <= x.segmentCount; ++s)
    if (t->recnumSupport || x.segments[s].field != 0) out.push_back(s);
  return out;
}

// The collating tables a creation sends and the number of each segment's.
struct ACS_PLAN_T {
  // The plan only points at the tables; they belong to the configuration or the table definition.
  // The position in this list is the number written into the segment entries.
  std::vector<const uint8_t*> tables;
  const uint8_t* configured = nullptr;  // ACS
  const uint8_t* upper = nullptr;       // ACS_UPPER

  // Tables are compared by content, so two equal ones share a number: the first table asked for
  // gets 0, a different one 1, and the first again 0.
  int32_t numberOf(const uint8_t* table) {
    for (size_t i = 0; i < tables.size(); ++i)
      if (std::memcmp(tables[i], table, BTR_ACS_SIZE) == 0) return static_cast<int32_t>(i);
    tables.push_back(table);
    return static_cast<int32_t>(tables.size() - 1);
  }
};

// The collating table a string segment uses: the configured ones when asked
// for (ACS_UPPER for a case-insensitive segment), else the table the file
// gave its index; null for none.
const uint8_t* segmentAcs(const BTR_TABLE_T* t, const BTR_INDEX_T& x, const BTR_SEGMENT_T& s, bool configured) {
  BTR_CONFIG_T* c = mxbtrConfig();
  // As soon as either configured table is set, the file's own tables are ignored. With only ACS
  // set, a case-insensitive segment thus gets none.
  if (configured && (c->acs || c->acsUpper)) return (s.keyFlags & BTR_KEY_NOCASE) ? c->acsUpper : c->acs;
  // The range check keeps the pointer within the tables that were read from the file.
  if ((s.keyFlags & BTR_KEY_ALTERNATE) && x.acsNumber < t->def.acsCount)
    return t->def.acs + static_cast<size_t>(x.acsNumber) * BTR_ACS_SIZE;
  return nullptr;
}

// The collating table of an added key: the table, the number its segments
// name, and whether it goes with the key.
struct ADDED_ACS_T {
  const uint8_t* table = nullptr;
  uint8_t number = 0;
  bool sent = false;
};

// One key's segment entries appended to the buffer; the flags written are
// kept in the segments. `added` is null for a creation of the whole file.
void appendKey(BTR_TABLE_T* t, BTR_INDEX_T& x, uint8_t keyNumber, ACS_PLAN_T& plan, const ADDED_ACS_T* added,
               std::vector<uint8_t>* out) {
  BTR_TABLE_DEF_T& d = t->def;
  std::vector<int32_t> segments = keySegments(t, x);
  // A single autoincrement segment makes a key that must stay unique, so the duplicates flag is
  // withheld from it further down.
  bool autoIncrementKey = segments.size() == 1 && d.fields[x.segments[segments[0]].field].btrType == BT_AUTOINCREMENT;
  for (size_t n = 0; n < segments.size(); ++n) {
    BTR_SEGMENT_T& s = x.segments[segments[n]];
    const BTR_FIELD_T& f = d.fields[s.field];
    uint16_t flags = s.keyFlags;
    // These flags are worked out afresh below, so values left from an earlier creation or from the
    // file must not survive.
    flags &= static_cast<uint16_t>(~(BTR_KEY_SEGMENTED | BTR_KEY_DUPLICATES | BTR_KEY_ALTERNATE));
    if (added) flags &= static_cast<uint16_t>(~(KEY_ADDED | KEY_SKIPPED_NULL));
    if (x.duplicates && !autoIncrementKey) flags |= BTR_KEY_DUPLICATES;
    // Every segment but the last says that another follows: three segments carry set, set, clear.
    if (n + 1 < segments.size()) flags |= BTR_KEY_SEGMENTED;
    uint8_t type = engineType(f, s);
    // The engine takes autoincrement only for a key of one segment; as part of a longer key the
    // field is described as an integer.
    if (type == BT_AUTOINCREMENT && segments.size() > 1) type = BT_INTEGER;
    uint8_t acsNumber = 0;
    if (isStringType(type)) {
      if (added) {
        if (added->table) {
          flags |= BTR_KEY_ALTERNATE;
          acsNumber = added->number;
        }
        // For an added key the NOCASE flag follows whether a table goes along in the same buffer,
        // not the segment's former setting.
        if (added->sent) flags |= BTR_KEY_NOCASE;
        else flags &= static_cast<uint16_t>(~BTR_KEY_NOCASE);
      } else if (const uint8_t* table = segmentAcs(t, x, s, true)) {
        flags |= BTR_KEY_ALTERNATE;
        acsNumber = static_cast<uint8_t>(plan.numberOf(table));
        // Both configured tables in one file: the flag tells the segments
        // of ACS_UPPER, so that the next creation chooses the same again.
        if (plan.configured && plan.upper) {
          if (table == plan.upper) flags |= BTR_KEY_NOCASE;
          else flags &= static_cast<uint16_t>(~BTR_KEY_NOCASE);
        }
      }
    }
    // The definition is brought in line with what the engine is sent, since segmentAcs and
    // engineType read these members at the next creation.
    s.keyFlags = flags;
    s.extendedType = type;
    // Builds one 16-byte entry: position at byte 0, length at 2, flags at 4, type at 10, key
    // number at 14 and table number at 15. The bytes between stay zero.
    auto entry = [&](uint16_t position, uint16_t length, uint16_t entryFlags, uint8_t entryType) {
      uint8_t e[BTR_STAT_ENTRY] = {};
      put16(e, position);
      put16(e + 2, length);
      put16(e + 4, entryFlags);
      e[10] = entryType;
      e[14] = keyNumber;
      e[15] = acsNumber;
      out->insert(out->end(), e, e + BTR_STAT_ENTRY);
    };
    // A null indicator byte precedes the field in the record and in the key.
    if (s.nullIndicator && f.offset > 0)
      entry(static_cast<uint16_t>(f.offset), 1, static_cast<uint16_t>(flags | BTR_KEY_SEGMENTED), NULL_INDICATOR_TYPE);
    // The engine counts positions from 1. A field at offset 10 with length 4 is entered as
    // position 11, length 4, and its indicator, when it has one, as position 10, length 1.
    entry(static_cast<uint16_t>(f.offset + 1), static_cast<uint16_t>(f.length), flags, type);
  }
}

// The data file the table's file is created as, in file mode.
std::string createPath(const BTR_TABLE_T* t) {
  if (t->path && *t->path) return t->path;
  BTR_CONFIG_T* config = mxbtrConfig();
  std::string file = t->dataFile ? t->dataFile : "";
  // An empty name is returned as such and refused by the caller; a name with a directory is used
  // unchanged.
  if (file.empty() || platPatternDirLength(file.c_str()) > 0) return file;
  if (config->btrPath) return std::string(config->btrPath) + file;
  // If the bare name is already on the open path, that file's path is returned, so an overwriting
  // creation replaces it where it stands. Otherwise the bare name is used.
  char list[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
  mxbtrOpenPath(list, sizeof list);
  if (mxbtrPathSearch(list, file.c_str(), "", sizeof found, found, nullptr) > 0) return found;
  return file;
}

const uint8_t* clientOf(const BTR_TABLE_T* t) { return t->connection ? t->connection->client : nullptr; }

std::string maskedUri(const char* uri) {
  char masked[BTR_PATH_SIZE];
  mxbtrUriMask(masked, sizeof masked, uri ? uri : "");
  return masked;
}
}  // namespace

// Writes to `out` the address under which the engine creates the data file. Without a data file
// name it is converted from the table address alone; otherwise it is put together from the parsed
// parts and the file name. `out` is written only if the whole address fits.
uint16_t mxbtrTableUriDataForm(const BTR_TABLE_T* t, char* out, size_t size) {
  std::string file = t->dataFile ? t->dataFile : "";
  // A directory is dropped, because the database decides where the file lies.
  file = file.substr(platPatternDirLength(file.c_str()));
  if (file.empty()) return static_cast<uint16_t>(mxbtrConvertTableUriTodbFileUri(out, size, t->uri));
  BTR_URI_T u{};
  int16_t parsed = mxbtrUriParse(&u, t->uri);
  if (parsed != 0) {
    uint16_t error = parsed == BTRERR_OUT_OF_MEMORY ? BTRERR_OUT_OF_MEMORY : BTRERR_BAD_URI;
    ldrPostError(error, error == BTRERR_BAD_URI ? maskedUri(t->uri).c_str() : "mxbtrTableUriDataForm");
    return error;
  }
  std::string key = "btrv://";
  if (u.user && *u.user) key += std::string(u.user) + "@";
  key += std::string(u.host ? u.host : "") + "/" + (u.database ? u.database : "") + "?dbFile=" + file;
  if (u.pwd && *u.pwd) key += std::string("&pwd=") + u.pwd;
  // The password is overwritten before the parsed parts are freed, and the assembled address is
  // cleared before the return.
  if (u.pwd) std::memset(u.pwd, 0, std::strlen(u.pwd));
  mxbtrUriFree(&u);
  uint16_t result = 0;
  // Besides the caller's buffer the engine's key buffer sets a limit; ">=" leaves room for the
  // closing zero.
  if (key.size() >= BTR_KEY_BUFFER || key.size() >= size) {
    ldrPostError(BTRERR_BAD_URI, maskedUri(t->uri).c_str());
    result = BTRERR_BAD_URI;
  } else {
    std::memcpy(out, key.c_str(), key.size() + 1);
  }
  std::fill(key.begin(), key.end(), '\0');
  return result;
}

// Works in three stages: find the path or address, build the creation buffer, call the engine. A
// non-null `target` takes the place of the table's own path or address. The key flags, types and
// numbers are stored back in the definition, so `t` is changed as well as read.
uint16_t mxbtrFileCreateAt(BTR_TABLE_T* t, int32_t mode, BTR_CALLBACK_T progress, const char* target) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (uint16_t error = mxbtrProgress(progress, "Creating table", BTR_PROGRESS_STEP)) return error;
  // A file cannot be created inside a transaction, so an open one is refused before anything is
  // touched.
  if (ldrGetAttribute(0, 0, 0, MX_TRAN_COUNT) != 0) {
    mxbtrTablePostError(t, BTRERR_IN_TRANSACTION, nullptr);
    return BTRERR_IN_TRANSACTION;
  }
  const bool overwrite = (mode & BTR_CREATE_OVERWRITE) != 0;
  std::string where;
  if (!config->databaseMode) {
    if (!t->connection) {
      t->connection = mxbtrConnectionFind("");
      if (!t->connection) {
        btrLogin("", "", "");
        if (ldrLastError() != 0) return static_cast<uint16_t>(ldrLastError());
        t->connection = mxbtrConnectionFind("");
      }
    }
    where = target ? target : createPath(t);
    if (where.empty()) {
      mxbtrTablePostError(t, BTRERR_CANT_OPEN, nullptr);
      return BTRERR_CANT_OPEN;
    }
    if (!overwrite) {
      char found[BTR_PATH_SIZE], list[BTR_OPEN_PATH_SIZE];
      bool exists = false;
      // A path with a directory is checked at that place only, a bare name along the whole open
      // path, and the file found is the one named in the error.
      if (platPatternDirLength(where.c_str()) > 0) {
        exists = platFileKind(where.c_str()) == PLAT_KIND_FILE;
        std::snprintf(found, sizeof found, "%s", where.c_str());
      } else {
        mxbtrOpenPath(list, sizeof list);
        exists = mxbtrPathSearch(list, where.c_str(), "", sizeof found, found, nullptr) > 0;
      }
      if (exists) {
        ldrPostError(BTRERR_FILE_EXISTS, found);
        return BTRERR_FILE_EXISTS;
      }
    }
    if (config->convertLongFilenames) mxbtrPathShort(where.data());
  } else {
    if (!target && (!t->uri || !*t->uri)) {
      ldrPostError(BTRERR_BAD_URI, "No URI Specified");
      return BTRERR_BAD_URI;
    }
    char form[BTR_KEY_BUFFER] = {};
    uint16_t e = target ? static_cast<uint16_t>(mxbtrConvertTableUriTodbFileUri(form, sizeof form, target))
                        : mxbtrTableUriDataForm(t, form, sizeof form);
    if (e) return e;
    where = form;
    // The address may contain a password; this copy goes at once, and `where` and the key buffer
    // are cleared after the call.
    std::memset(form, 0, sizeof form);
  }
  // The creation buffer.
  BTR_TABLE_DEF_T& d = t->def;
  // The table's own page size wins, then the configured one, then the default.
  const int32_t pageSize = d.pageSize > 0 ? d.pageSize : (config->pageSize > 0 ? config->pageSize : BTR_DEFAULT_PAGE_SIZE);
  // The file block comes first but is completed last, since the number of keys and the file flags
  // are known only after the segments have been added.
  std::vector<uint8_t> buffer(BTR_STAT_ENTRY, 0);
  const int32_t length = mxbtrCreateLength(t, pageSize);
  put16(buffer.data(), static_cast<uint32_t>(length));
  put16(buffer.data() + 2, static_cast<uint32_t>(pageSize));
  uint16_t fileFlags = d.fileFlags;
  int32_t keys = 0;
  ACS_PLAN_T plan;
  if (mode & BTR_CREATE_INDEXES) {
    // Tells the engine that each entry carries its key number, which lets the numbers have gaps.
    fileFlags |= FILE_KEY_NUMBERS;
    plan.configured = config->acs;
    plan.upper = config->acsUpper;
    // The configured tables come first, ACS before ACS_UPPER, when used.
    for (const uint8_t* table : {config->acs, config->acsUpper}) {
      if (!table) continue;
      bool used = false;
      for (int32_t i = 0; i <= d.indexCount && !used; ++i) {
        BTR_INDEX_T& x = d.indexes[i];
        if (i == 0 && !t->recnumSupport) continue;
        for (int32_t s : keySegments(t, x)) {
          const BTR_SEGMENT_T& seg = x.segments[s];
          if (isStringType(engineType(d.fields[seg.field], seg)) && segmentAcs(t, x, seg, true) == table) used = true;
        }
      }
      // Registering a used table before any key is appended fixes its number: ACS gets 0 and
      // ACS_UPPER 1 when both are used, whichever segment comes first.
      if (used) plan.numberOf(table);
    }
    for (int32_t i = t->recnumSupport ? 0 : 1; d.indexes && i <= d.indexCount; ++i) {
      BTR_INDEX_T& x = d.indexes[i];
      if (keySegments(t, x).empty()) continue;
      // An empty index is skipped without moving the others up: without RECNUM support, indexes 1
      // and 3 become keys 0 and 2.
      uint8_t keyNumber = static_cast<uint8_t>(t->recnumSupport ? i : i - 1);
      appendKey(t, x, keyNumber, plan, nullptr, &buffer);
      ++keys;
    }
    // The tables are sent in the order of the plan, because the entries refer to them by position.
    for (const uint8_t* table : plan.tables) buffer.insert(buffer.end(), table, table + BTR_ACS_SIZE);
  }
  buffer[4] = static_cast<uint8_t>(keys);
  put16(buffer.data() + 10, fileFlags);
  // The engine call takes the buffer length in 16 bits, so more than 65535 bytes cannot be passed
  // on. The check on `where` also leaves the key buffer its closing zero.
  if (buffer.size() > 0xFFFF || where.size() >= BTR_KEY_BUFFER) {
    mxbtrTablePostError(t, BTRERR_CANT_OPEN, "mxbtrFileCreate");
    return BTRERR_CANT_OPEN;
  }
  char key[BTR_KEY_BUFFER] = {};
  std::memcpy(key, where.c_str(), where.size());
  uint8_t block[BTR_POSITION_BLOCK] = {};
  uint16_t dataLength = static_cast<uint16_t>(buffer.size());
  // Key number 0 lets the engine replace an existing file, while -1 makes it fail on one. This
  // also catches a file that the search above did not see.
  int16_t status = mxbtrCall(BOP_CREATE, block, buffer.data(), &dataLength, key, overwrite ? 0 : -1, clientOf(t));
  std::memset(key, 0, sizeof key);
  if (status != 0) {
    std::string name = config->databaseMode ? maskedUri(where.c_str()) : mxbtrTableName(t);
    mxbtrStatusPost(status, "mxbtrFileCreate", name.c_str());
  }
  std::fill(where.begin(), where.end(), '\0');
  if (status == 0) {
    // The file carries the key numbers given: each index is in it under its own.
    for (int32_t i = t->recnumSupport ? 0 : 1; (mode & BTR_CREATE_INDEXES) && d.indexes && i <= d.indexCount; ++i) {
      BTR_INDEX_T& x = d.indexes[i];
      if (keySegments(t, x).empty()) continue;
      x.exists = 1;
      x.keyNumber = static_cast<int16_t>(t->recnumSupport ? i : i - 1);
    }
  }
  return static_cast<uint16_t>(ldrLastError());
}

uint16_t mxbtrFileCreate(BTR_TABLE_T* t, int32_t mode, BTR_CALLBACK_T progress) {
  return mxbtrFileCreateAt(t, mode, progress, nullptr);
}

// Adds one index to the open file. The definition is tidied first, then the collating table is
// chosen, and exists, keyNumber and the table number are set only after the engine has accepted
// the key.
uint16_t mxbtrIndexCreate(BTR_TABLE_T* t, int32_t index, BTR_CALLBACK_T progress) {
  BTR_TABLE_DEF_T& d = t->def;
  if (!d.indexes || index < 0 || index > d.indexCount || d.indexes[index].segmentCount == 0) {
    mxbtrTablePostError(t, BTRERR_BAD_INDEX, nullptr);
    return BTRERR_BAD_INDEX;
  }
  char text[96];
  std::snprintf(text, sizeof text, "Creating index %d", index);
  if (uint16_t error = mxbtrProgress(progress, text, BTR_PROGRESS_STEP)) return error;
  BTR_INDEX_T& x = d.indexes[index];
  if (!t->recnumSupport) {
    // The identity pseudo-segment is kept only as the last segment; an index
    // without it can hold the same values twice.
    for (int32_t s = 1; s < x.segmentCount; ++s) {
      if (x.segments[s].field != 0) continue;
      std::memmove(&x.segments[s], &x.segments[s + 1], sizeof(BTR_SEGMENT_T) * static_cast<size_t>(x.segmentCount - s));
      --x.segmentCount;
      x.duplicates = 1;
      --s;
    }
  }
  // The index's own table from the file, else the configured one; it goes
  // with the key unless the file holds it already.
  BTR_CONFIG_T* config = mxbtrConfig();
  ADDED_ACS_T acs;
  bool own = false;
  // The table recorded for the index comes before the configured ones, the reverse of the order
  // segmentAcs uses for a new file.
  if (x.ownAcs && x.acsNumber < d.acsCount) {
    acs.table = d.acs + static_cast<size_t>(x.acsNumber) * BTR_ACS_SIZE;
    acs.number = x.acsNumber;
    own = true;
  } else if (config->acs || config->acsUpper) {
    for (int32_t s : keySegments(t, x)) {
      const BTR_SEGMENT_T& seg = x.segments[s];
      if (!isStringType(engineType(d.fields[seg.field], seg))) continue;
      // One table serves the whole key, so the first string segment decides between ACS and
      // ACS_UPPER.
      acs.table = (seg.keyFlags & BTR_KEY_NOCASE) ? config->acsUpper : config->acs;
      break;
    }
  }
  // An own table with number 0 is not sent: the segments just name it.
  acs.sent = acs.table && !(own && x.acsNumber == 0);
  for (int32_t i = 0; acs.sent && i < d.acsCount; ++i) {
    const uint8_t* held = d.acs + static_cast<size_t>(i) * BTR_ACS_SIZE;
    // Tables are matched here by the eight bytes after the first one, which hold the name of a
    // collating table.
    if (std::memcmp(held + 1, acs.table + 1, 8) != 0) continue;
    for (int32_t other = 0; other <= d.indexCount; ++other) {
      const BTR_INDEX_T& o = d.indexes[other];
      // A table counts as held only if another existing index uses it.
      if (other == index || !o.exists || !o.ownAcs || o.acsNumber != i) continue;
      acs.sent = false;
      acs.number = static_cast<uint8_t>(i);
      break;
    }
  }
  std::vector<uint8_t> buffer;
  // Without RECNUM support index 3 is key 2 and is sent as 0x82.
  const uint8_t keyNumber = static_cast<uint8_t>((t->recnumSupport ? index : index - 1) + ADDED_KEY_BASE);
  ACS_PLAN_T plan;
  // appendKey does not consult the plan when `added` is given; the table number comes from acs.
  appendKey(t, x, keyNumber, plan, &acs, &buffer);
  if (acs.sent) buffer.insert(buffer.end(), acs.table, acs.table + BTR_ACS_SIZE);
  uint8_t key[BTR_KEY_BUFFER] = {};
  uint16_t length = static_cast<uint16_t>(buffer.size());
  // An index whose only segment is the unsupported identity gives an empty buffer and fails as a
  // bad key without calling the engine.
  int16_t status = buffer.empty() ? static_cast<int16_t>(BST_BAD_KEY)
                                  : mxbtrCall(BOP_ADD_INDEX, t->positionBlock, buffer.data(), &length, key,
                                              static_cast<int8_t>(keyNumber), clientOf(t));
  if (status == 0) {
    x.exists = 1;
    x.keyNumber = static_cast<int16_t>(keyNumber - ADDED_KEY_BASE);
    if (acs.sent) {
      // The engine keeps the table sent with the key among the file's.
      int32_t at = -1;
      // The whole table is compared this time, so a table of the same name but other contents is
      // added as a new one.
      for (int32_t i = 0; i < d.acsCount && at < 0; ++i)
        if (std::memcmp(d.acs + static_cast<size_t>(i) * BTR_ACS_SIZE, acs.table, BTR_ACS_SIZE) == 0) at = i;
      if (at < 0) {
        // The larger copy is complete before the old block is freed, so d.acs stays valid if
        // memory runs out.
        uint8_t* grown = nullptr;
        if (!mxbtrAllocFor(&grown, static_cast<size_t>(d.acsCount + 1) * BTR_ACS_SIZE, "mxbtrIndexCreate"))
          return BTRERR_OUT_OF_MEMORY;
        if (d.acsCount) std::memcpy(grown, d.acs, static_cast<size_t>(d.acsCount) * BTR_ACS_SIZE);
        std::memcpy(grown + static_cast<size_t>(d.acsCount) * BTR_ACS_SIZE, acs.table, BTR_ACS_SIZE);
        mxbtrFree(&d.acs);
        d.acs = grown;
        at = d.acsCount++;
      }
      x.ownAcs = 1;
      x.acsNumber = static_cast<uint8_t>(at);
    } else if (acs.table) {
      x.ownAcs = 1;
      // The file already holds the table, so just its number is recorded.
      x.acsNumber = acs.number;
    }
    return 0;
  }
  char message[128];
  if (status == BST_DUPLICATE)
    std::snprintf(message, sizeof message, "Cannot create index %d: Duplicates.", index);
  else
    std::snprintf(message, sizeof message, "Cannot create index %d. PSQL status: %d", index, status);
  mxbtrCallback(progress, message, BTR_PROGRESS_ERROR);
  ldrPostError(BTRERR_INDEX_CREATE, message);
  return BTRERR_INDEX_CREATE;
}

// Drops one index from the open file. An index that is not in the file counts as dropped and gives
// 0, so callers need not check first.
uint16_t mxbtrIndexDrop(BTR_TABLE_T* t, int32_t index, BTR_CALLBACK_T progress) {
  BTR_TABLE_DEF_T& d = t->def;
  if (!d.indexes || index < 0 || index > d.indexCount || !d.indexes[index].exists || d.indexes[index].keyNumber < 0)
    return 0;
  BTR_INDEX_T& x = d.indexes[index];
  char text[96];
  std::snprintf(text, sizeof text, "Dropping index %d", index);
  if (uint16_t error = mxbtrProgress(progress, text, BTR_PROGRESS_STEP)) return error;
  uint8_t key[BTR_KEY_BUFFER] = {};
  uint16_t length = 0;
  // With 0x80 added to the number, the engine leaves the numbers of the remaining keys alone. The
  // keyNumber of the other indexes therefore stays right.
  int16_t status = mxbtrCall(BOP_DROP_INDEX, t->positionBlock, nullptr, &length, key,
                             static_cast<int8_t>(x.keyNumber + ADDED_KEY_BASE), clientOf(t));
  if (status == 0) {
    x.exists = 0;
    // A position on the dropped key is void, so the table no longer has a current key.
    if (t->currentKey == x.keyNumber) t->currentKey = -1;
    return 0;
  }
  std::snprintf(text, sizeof text, "Could not drop index %d.", index);
  mxbtrCallback(progress, text, BTR_PROGRESS_STEP);
  mxbtrStatusPost(status, "mxbtrIndexDrop", mxbtrTableName(t));
  return static_cast<uint16_t>(ldrLastError());
}
