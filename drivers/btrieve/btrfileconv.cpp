// File conversion (driver function 1): a table open in the runtime under any
// driver becomes a Btrieve table. Its definition is built from the source's
// attributes, the file created with its indexes, the dictionary rows and the
// .int file written, every record copied through the runtime's field
// operations, and the file-list entry pointed at the new table, which is
// opened again under the source's file number.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "btrops.h"

namespace {
// These numbers are both posted to the runtime's error stack and returned as the result of the
// conversion, so changing one changes what callers see.
enum : uint16_t {
  ERR_SOURCE_NOT_OPEN = 100, ERR_PATH_TOO_LONG = 20494, ERR_DELETE_FAILED = 20493, ERR_NO_FILE_NUMBER = 20496,
  ERR_ROOT_TOO_LONG = 20497, ERR_RECNUM_NOT_LAST = 20499, ERR_OVERLAP_UNMAPPED = 20500, ERR_NO_FIELDS = 20534,
  ERR_RECNUM_ONLY = 20561,
};
// The flags word mixes single bits with a two-bit owner mode: 0x62 asks for deletion of the source
// (0x20), a RECNUM column (0x40) and owner mode 2. The limits ending in LIMIT are exclusive, so
// file numbers run up to 250 and a root name may have 40 characters.
enum : int32_t {
  FLAG_OWNER_MODE = 0x03, FLAG_DELETE_SOURCE = 0x20, FLAG_RECNUM = 0x40, FIRST_FREE_LIMIT = 251,
  PATH_LIMIT = 256, ROOT_LIMIT = 41, LOGICAL_NAME = 20, DISPLAY_NAME = 40, TEXT_SIZE = 512,
  IDENTITY_LENGTH = 4, IDENTITY_SIZE = 10, FIND_RETRIES = 10, FILE_FLAG_CONVERTED = 0x0400,
};
const char WHAT[] = "mxbtrFileConvert";

// Errors travel through the runtime's error stack: a step that fails leaves its error there, and
// its caller returns pending() instead of the step's own result.
uint16_t pending() { return static_cast<uint16_t>(ldrLastError()); }
// Takes one error off the stack, so that a failure the copy loop has dealt with is not taken for a
// new one by the next pending().
void dropError() {
  uint16_t n = 0;
  char text[TEXT_SIZE];
  ldrPopError(&n, text);
}

// Strips blanks only, not tabs. Null and an all-blank text both give an empty string; " ab " has a
// = 1 and b = 2 and gives "ab".
std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The buffer is zeroed first, so a call that writes nothing yields an empty string. A failure is
// not reported here; the caller has to look at pending() after its reads.
std::string attributeText(int32_t file, int32_t a, int32_t id) {
  char text[TEXT_SIZE] = {};
  ldrGetAttributeString(file, a, 0, id, text, sizeof text);
  return text;
}

// The directory part of a name (up to its last "\", "/" or ":"), and the name
// without directory and extension.
std::string dirPart(const std::string& name) {
  size_t at = name.find_last_of("\\/:");
  return at == std::string::npos ? std::string() : name.substr(0, at + 1);
}
std::string stemPart(const std::string& name) {
  std::string file = name.substr(dirPart(name).size());
  // The directory is cut off before the dot is searched, so a dot in a directory name does no
  // harm: "a.b\cust" gives "cust", and "x.y.dat" gives "x.y".
  size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}
// An empty directory stays empty, because a lone "\" would turn a plain file name into one at the
// root. "C:" is kept as it is too, since "C:\" is a different place.
std::string withSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != ':' && dir.back() != '/') dir += '\\';
  return dir;
}

// The settings a conversion changes, put back at its end.
struct SAVED_CONFIG_T {
  uint16_t beginOperation;
  uint8_t transactionsEnabled;
  uint8_t useIntFile;
};

// The state of one conversion, filled in step by step by convertSteps and read again by
// mxbtrFileConvert for the clean-up. The destructor does not free t; mxbtrFileConvert does that
// after its last use.
struct CONVERT_T {
  int32_t file = 0;
  int32_t flags = 0;
  std::string owner;
  std::string uri;                 // database mode: the address given
  std::string tableForm, fileForm;  // database mode: the new table's addresses
  bool byUri = false;
  BTR_CONNECTION_T* connection = nullptr;
  BTR_CALLBACK_T progress = nullptr;
  BTR_TABLE_T* t = nullptr;
  std::string name, dataPath, intPath, rootName, openName, fdPath;
  int32_t fieldCount = 0;
  // True only while a failure should remove the new file: set once the creation has succeeded, and
  // cleared when the source has been deleted.
  bool created = false;
  // The runtime file number the new table is open under during the copy, 0 when it is not open.
  // The clean-up closes whatever number it finds here.
  int32_t newFile = 0;
  std::vector<int32_t> sourceOffset, sourceNative;  // by field: 0-based offset, byte length

  // The owner name and the addresses, which can carry a password, are overwritten before their
  // memory is released.
  ~CONVERT_T() {
    for (std::string* s : {&owner, &uri, &tableForm, &fileForm}) std::fill(s->begin(), s->end(), '\0');
  }
  // The created file as an error text names it.
  std::string shown() const {
    if (!byUri) return dataPath;
    char masked[BTR_PATH_SIZE];
    mxbtrUriMask(masked, sizeof masked, fileForm.c_str());
    return masked;
  }
};

// Callers treat a nonzero result as an order to stop and return pending().
uint16_t report(const CONVERT_T& c, const char* text, int16_t kind) { return mxbtrProgress(c.progress, text, kind); }

// Derives the new table's names from the source's physical and root names and checks them before
// anything is created, so a failure here leaves no file to remove.
uint16_t namesDerive(CONVERT_T& c) {
  BTR_CONFIG_T* config = mxbtrConfig();
  const std::string physical = attributeText(c.file, 0, MX_FILE_PHYSICAL_NAME);
  const std::string root = attributeText(c.file, 0, MX_FILE_ROOT_NAME);
  if (pending()) return pending();
  c.name = stemPart(physical);
  // "DAT" and ".DAT" both lead to the extension ".DAT"; a setting that is null or empty falls back
  // to ".BTR".
  const char* ext = config->defaultExtension && *config->defaultExtension ? config->defaultExtension : "BTR";
  const std::string extension = std::string(".") + (ext[0] == '.' ? ext + 1 : ext);
  std::string base = dirPart(root);
  // A root name without a directory puts the new files in the first directory of the open path,
  // the part before the first ";".
  if (base.empty()) {
    char list[BTR_OPEN_PATH_SIZE];
    mxbtrOpenPath(list, sizeof list);
    std::string first = list;
    first = first.substr(0, first.find(';'));
    base = first;
  }
  base = withSeparator(base);
  // Only base has had a separator added. The configured intPath and btrPath are joined to the name
  // as they stand, so they must already end in one.
  c.intPath = (config->intPath ? std::string(config->intPath) : base) + c.name + ".INT";
  c.dataPath = (config->btrPath ? std::string(config->btrPath) : base) + c.name + extension;
  if (c.byUri) {
    // The table in the address's database, its file named after it there.
    BTR_CONNECTION_T* connection = nullptr;
    if (mxbtrUriConnect(c.uri.c_str(), WHAT, c.name.c_str(), &connection, &c.tableForm, &c.fileForm) != 0)
      return pending();
    // In database mode the file is reached through fileForm, so no local path may remain that the
    // later steps could take for the file's place.
    c.dataPath.clear();
  } else if (c.dataPath.size() >= PATH_LIMIT) {
    ldrPostError(ERR_PATH_TOO_LONG, c.dataPath.c_str());
    return ERR_PATH_TOO_LONG;
  }
  if (config->convertLongFilenames) {
    mxbtrPathShort(c.intPath.data());
    if (!c.byUri) mxbtrPathShort(c.dataPath.data());
  }
  char list[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
  mxbtrOpenPath(list, sizeof list);
  // A file of this name in any directory of the open path stops the conversion, not just one at
  // the target, because the table is later opened by its bare name and the search could meet the
  // other file first.
  if (!c.byUri && mxbtrPathSearch(list, (c.name + extension).c_str(), "", sizeof found, found, nullptr) > 0) {
    ldrPostError(BTRERR_FILE_EXISTS, found);
    return BTRERR_FILE_EXISTS;
  }
  // An existing .FD file is only noted here; it is written anew as the very last step, when the
  // new table is open under the source's number. Without one, none is produced.
  if (mxbtrPathSearch(list, (c.name + ".FD").c_str(), "", sizeof found, found, nullptr) > 0) c.fdPath = found;
  // The file-list entry keeps the directory the source's root name had: root "DATA\CUST" with
  // physical name "CUST.DAT" becomes "DATA\CUST.INT".
  c.rootName = dirPart(root) + c.name + ".INT";
  // The driver's name in front directs the runtime's open to this driver instead of the one that
  // holds the source.
  c.openName = std::string(mxbtrDriverTable()->name) + ":" + c.name;
  BTR_TABLE_T* t = c.t;
  std::string location = c.name + extension;
  if (c.byUri) {
    // As the dictionary row and the created file name it.
    location = c.name + ".BTR";
    std::transform(location.begin(), location.end(), location.begin(), [](unsigned char ch) { return std::toupper(ch); });
  }
  // The creation reads these members again: createPath takes t->path in file mode, while
  // mxbtrTableUriDataForm joins t->uri and t->dataFile in database mode. That is why just one of
  // path and uri is set below.
  if (!mxbtrStrReplaceFor(&t->def.name, c.name.c_str(), WHAT) || !mxbtrStrReplaceFor(&t->dataFile, location.c_str(), WHAT) ||
      !mxbtrStrReplaceFor(&t->intPath, c.intPath.c_str(), WHAT))
    return pending();
  if (c.byUri ? !mxbtrStrReplaceFor(&t->uri, c.tableForm.c_str(), WHAT)
              : !mxbtrStrReplaceFor(&t->path, c.dataPath.c_str(), WHAT))
    return pending();
  std::snprintf(t->ddfName, sizeof t->ddfName, "%s", c.name.c_str());
  return 0;
}

// Fields 0 to the count from the source's attributes, the ordinary ones laid
// out one after another.
uint16_t fieldsBuild(CONVERT_T& c) {
  BTR_TABLE_T* t = c.t;
  BTR_TABLE_DEF_T& d = t->def;
  BTR_CONFIG_T* config = mxbtrConfig();
  const int32_t n = c.fieldCount;
  // One entry more than the source has fields, because entry 0 is the identity field and the
  // others are indexed by their field number.
  if (!mxbtrAllocFor(&d.fields, sizeof(BTR_FIELD_T) * static_cast<size_t>(n + 1), WHAT)) return pending();
  d.fieldCount = n;
  c.sourceOffset.assign(static_cast<size_t>(n + 1), 0);
  c.sourceNative.assign(static_cast<size_t>(n + 1), 0);
  // Field 0 is described even without RECNUM support but then takes no bytes, as the layout below
  // starts at offset 0. identityColumn turns it into a real column.
  BTR_FIELD_T& zero = d.fields[0];
  zero.mxType = MXT_BCD;
  zero.btrType = BT_INTEGER;
  zero.size = zero.length = IDENTITY_LENGTH;
  int32_t offset = 0;
  for (int32_t i = 1; i <= n; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    f.number = i;
    f.sourceNumber = i;
    f.mxType = ldrGetAttribute(c.file, i, 0, MX_FIELD_TYPE);
    f.size = ldrGetAttribute(c.file, i, 0, MX_FIELD_LENGTH);
    f.decimals = ldrGetAttribute(c.file, i, 0, MX_FIELD_PRECISION);
    f.relatedFile = ldrGetAttribute(c.file, i, 0, MX_FIELD_RELATED_FILE);
    f.relatedField = ldrGetAttribute(c.file, i, 0, MX_FIELD_RELATED_FIELD);
    f.mainIndex = ldrGetAttribute(c.file, i, 0, MX_FIELD_INDEX);
    // The runtime counts offsets from 1; they are kept from 0 so that overlapsMap can compare
    // half-open byte ranges.
    c.sourceOffset[i] = ldrGetAttribute(c.file, i, 0, MX_FIELD_OFFSET) - 1;
    c.sourceNative[i] = ldrGetAttribute(c.file, i, 0, MX_FIELD_NATIVE_LENGTH);
    const std::string name = trimmed(attributeText(c.file, i, MX_FIELD_NAME).c_str());
    // One check covers the attribute reads above it, since an error stays pending until it is
    // taken off.
    if (pending()) return pending();
    if (!mxbtrStrReplaceFor(&f.name, name.c_str(), WHAT)) return pending();
    // The conversion of the type has to come before the layout: f.length is set nowhere else for
    // these fields, and the next offset is derived from it.
    if (mxbtrFieldMxTypeToBtrType(&f) != 0) return pending();
    // A decimal cannot have more places than digits: size 4 with 6 decimals is cut to 4 decimals.
    if (f.mxType == MXT_BCD && f.btrType == BT_DECIMAL) f.decimals = std::min(f.decimals, f.size);
    // Lengths of 4, 30 and 8 give offsets 0, 4 and 34. An overlap owns no bytes, so it neither
    // gets an offset here nor moves the next one.
    if (f.mxType != MXT_OVERLAP) {
      f.offset = offset;
      offset += f.length;
    }
  }
  // Only the last field can become a NOTE; a text field further forward keeps the type it was
  // given.
  if (config->textType == BTR_TEXT_NOTE && n > 0 && d.fields[n].mxType == MXT_TEXT) d.fields[n].btrType = BT_NOTE;
  return 0;
}

// An OVERLAP field's source range onto the new layout, through the ordinary
// fields that hold its first and last byte.
uint16_t overlapsMap(CONVERT_T& c) {
  BTR_TABLE_DEF_T& d = c.t->def;
  for (int32_t i = 1; i <= c.fieldCount; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    if (f.mxType != MXT_OVERLAP) continue;
    // With field A at 0 for 10 bytes and field B at 10 for 5, an overlap at 5 of size 8 ends at
    // 13, so its last byte is 12: first is A and last is B. Other overlaps are passed over in the
    // search, because they have no place of their own yet.
    const int32_t start = c.sourceOffset[i], end = start + f.size;  // end exclusive
    int32_t first = 0, last = 0;
    for (int32_t k = 1; k <= c.fieldCount; ++k) {
      if (d.fields[k].mxType == MXT_OVERLAP) continue;
      const int32_t a = c.sourceOffset[k], b = a + c.sourceNative[k];
      if (!first && start >= a && start < b) first = k;
      if (end - 1 >= a && end - 1 < b) last = k;
    }
    // A range that begins or ends in a gap between the source's fields has no counterpart in the
    // new record and ends the conversion.
    if (!first || !last || last < first) {
      mxbtrFieldPostError(&f, ERR_OVERLAP_UNMAPPED, nullptr);
      return ERR_OVERLAP_UNMAPPED;
    }
    const BTR_FIELD_T& a = d.fields[first];
    const BTR_FIELD_T& b = d.fields[last];
    // Starts with the whole span from the first field to the end of the last, in new offsets, and
    // is then trimmed at both ends. For A and B above as plain strings that is offset 0 and length
    // 15; a head of 5 makes it 5 and 10, and a tail of 2 leaves length 8.
    int32_t offset = a.offset, length = b.offset + b.length - a.offset;
    // A range that starts or ends inside a field of another type covers
    // the whole field.
    auto underlap = [&]() {
      char text[TEXT_SIZE];
      std::snprintf(text, sizeof text, "'Underlap' converted to overlap for field %s.%s", c.name.c_str(),
                    f.name ? f.name : "");
      return report(c, text, BTR_PROGRESS_NOTICE);
    };
    const int32_t head = start - c.sourceOffset[first];
    if (head > 0) {
      if (a.btrType == BT_STRING || a.btrType == BT_ZSTRING || a.btrType == BT_NOTE) {
        offset += head;
        length -= head;
      } else if (a.btrType == BT_LSTRING) {
        // An LSTRING begins with a count byte, so the same character lies one byte further on than
        // in a plain string.
        offset += head + 1;
        length -= head + 1;
      } else if (underlap()) {
        return pending();
      }
    }
    // The bytes of the last field that lie behind the end of the range, measured in the source's
    // layout.
    const int32_t tail = c.sourceOffset[last] + c.sourceNative[last] - end;
    if (tail > 0) {
      if (b.btrType == BT_STRING || b.btrType == BT_LSTRING) length -= tail;
      else if (b.btrType == BT_ZSTRING || b.btrType == BT_NOTE) length -= tail - 1;
      else if (underlap()) return pending();
    }
    // The overlap becomes a plain string over raw bytes. Its mxType stays MXT_OVERLAP, by which
    // recordsCopy knows to pass it over.
    f.offset = offset;
    f.length = std::max(length, 0);
    f.size = f.length;
    f.btrType = BT_STRING;
  }
  return 0;
}

// Puts the 4-byte identity in front of the record. It must run after overlapsMap, which works on
// offsets without it.
void identityColumn(CONVERT_T& c) {
  BTR_TABLE_DEF_T& d = c.t->def;
  BTR_CONFIG_T* config = mxbtrConfig();
  BTR_FIELD_T& f = d.fields[0];
  mxbtrStrReplaceFor(&f.name, config->recidName ? config->recidName : "RECID", WHAT);
  f.mxType = MXT_BCD;
  f.btrType = BT_AUTOINCREMENT;
  f.length = IDENTITY_LENGTH;
  f.size = IDENTITY_SIZE;
  f.offset = 0;
  // Overlaps are moved along with the ordinary fields, so each still covers the same bytes.
  for (int32_t i = 1; i <= c.fieldCount; ++i) d.fields[i].offset += IDENTITY_LENGTH;
}

// Builds index 0 as the default identity index and then copies the source's indexes under their
// own numbers. An index number without segments stays an empty entry, which the creation skips.
uint16_t indexesBuild(CONVERT_T& c, int32_t lastIndex) {
  BTR_TABLE_T* t = c.t;
  BTR_TABLE_DEF_T& d = t->def;
  if (t->recnumSupport) {
    if (mxbtrIndexCreateDefault(t) != 0) return pending();
    d.indexes[0].segments[1].keyFlags = BTR_KEY_EXTENDED;
  } else if (mxbtrIndexCreateDefault(t) != 0) {
    return pending();
  }
  // Makes room for the source's index numbers before a reference to one of the entries is taken.
  if (lastIndex > 0 && IndexAdjustNumber(t, lastIndex) != 0) return pending();
  for (int32_t x = 1; x <= lastIndex; ++x) {
    const int32_t segments = ldrGetAttribute(c.file, x, 0, MX_INDEX_NUMBER_SEGMENTS);
    if (pending()) return pending();
    BTR_INDEX_T& index = d.indexes[x];
    int32_t kept = 0;
    for (int32_t s = 1; s <= segments; ++s) {
      const int32_t field = ldrGetAttribute(c.file, x, s, MX_INDEX_SEGMENT_FIELD);
      const bool descending = ldrGetAttribute(c.file, x, s, MX_INDEX_SEGMENT_DIRECTION) == 1;
      const bool noCase = ldrGetAttribute(c.file, x, s, MX_INDEX_SEGMENT_CASE) == 1;
      if (pending()) return pending();
      // Checked before the number is used as a subscript into d.fields; 0 is allowed here as the
      // record number.
      if (field < 0 || field > c.fieldCount) {
        ldrPostError(BTRERR_FIELD_NUMBER, WHAT);
        return BTRERR_FIELD_NUMBER;
      }
      if (field == 0 && !t->recnumSupport) {
        char text[TEXT_SIZE];
        // Without an identity column the trailing record number cannot be part of the key. As it
        // was what told equal values apart, the index must now allow duplicates: (NAME, RECNUM)
        // becomes (NAME) with duplicates, whereas (A, RECNUM, B) is refused with 20499.
        if (s == segments && s > 1) {
          index.duplicates = 1;
          continue;
        }
        const bool only = s == 1;
        std::snprintf(text, sizeof text, only ? "ERROR: Recnum is only field in index, Index=%d"
                                              : "ERROR: Recnum field not used as last segment of index, Index=%d", x);
        mxbtrCallback(c.progress, text, BTR_PROGRESS_ERROR);
        std::snprintf(text, sizeof text, ", Index=%d", x);
        const uint16_t error = only ? ERR_RECNUM_ONLY : ERR_RECNUM_NOT_LAST;
        ldrPostError(error, text);
        return error;
      }
      // The segment is added before it is referred to; kept counts the segments really taken over,
      // without a dropped record number.
      if (mxbtrSegmentAdd(t, x, ++kept) != 0) return pending();
      BTR_SEGMENT_T& seg = index.segments[kept];
      seg.field = field;
      seg.keyFlags = BTR_KEY_MODIFIABLE | BTR_KEY_EXTENDED;
      if (descending) seg.keyFlags |= BTR_KEY_DESCENDING;
      // Ignoring case is carried over for ASCII fields only.
      if (noCase && d.fields[field].mxType == MXT_ASCII) seg.keyFlags |= BTR_KEY_NOCASE;
      index.keyLength += d.fields[field].length;
    }
    // The engine counts keys from 0. With RECNUM support index 0 is key 0 and index 3 is key 3;
    // without it index 1 is key 0 and index 3 is key 2. mxbtrFileCreateAt uses the same rule.
    index.keyNumber = static_cast<int16_t>(t->recnumSupport ? x : x - 1);
  }
  mxbtrFieldMainIndexSet(t);
  return 0;
}

// Opens the new file exclusively, gives it the owner name and closes it again. It runs before the
// dictionary is written and before the runtime opens the table. An empty owner leaves the file
// without one.
uint16_t ownerSet(CONVERT_T& c) {
  if (c.owner.empty()) return 0;
  BTR_TABLE_T* t = c.t;
  if (report(c, "Setting Owner...", BTR_PROGRESS_TITLE)) return pending();
  char key[BTR_KEY_BUFFER] = {};
  std::snprintf(key, sizeof key, "%s", c.byUri ? c.fileForm.c_str() : c.dataPath.c_str());
  if (!c.byUri) mxbtrPathLong(key);
  char empty[1] = {0};
  uint16_t length = 1;
  int16_t status = mxbtrCall(BOP_OPEN, t->positionBlock, empty, &length, key, BKEY_OPEN_EXCLUSIVE,
                             t->connection->client);
  // The key buffer can hold an address with a password, so it is cleared as soon as the open has
  // returned.
  std::memset(key, 0, sizeof key);
  if (status != 0) {
    mxbtrStatusPost(status, "B_SET_OWNER", c.name.c_str());
    return pending();
  }
  char owner[BTR_OWNER_MAX + 1] = {};
  char ownerKey[BTR_KEY_BUFFER] = {};
  std::snprintf(owner, sizeof owner, "%s", c.owner.c_str());
  std::snprintf(ownerKey, sizeof ownerKey, "%s", c.owner.c_str());
  length = static_cast<uint16_t>(std::strlen(owner) + 1);
  // The engine wants the owner name in both the data buffer and the key buffer, and the access
  // mode (0 to 3) in place of the key number.
  status = mxbtrCall(BOP_SET_OWNER, t->positionBlock, owner, &length, ownerKey,
                     static_cast<int8_t>(c.flags & FLAG_OWNER_MODE), t->connection->client);
  std::memset(owner, 0, sizeof owner);
  std::memset(ownerKey, 0, sizeof ownerKey);
  uint16_t closeLength = 0;
  // The file is closed even when setting the owner failed, since an open file would get in the way
  // of its removal. The first failing status is the one reported.
  int16_t closed = mxbtrCall(BOP_CLOSE, t->positionBlock, nullptr, &closeLength, nullptr, 0, t->connection->client);
  if (status == 0) status = closed;
  if (status != 0) {
    mxbtrStatusPost(status, "B_SET_OWNER", c.name.c_str());
    return pending();
  }
  if (!mxbtrStrReplaceFor(&t->owner, c.owner.c_str(), WHAT)) return pending();
  return static_cast<uint16_t>(mxbtrOwnerAdd(c.owner.c_str()));
}

// The source's records into the new table through the runtime.
uint16_t recordsCopy(CONVERT_T& c) {
  const BTR_TABLE_DEF_T& d = c.t->def;
  if (report(c, "Converting data...", BTR_PROGRESS_TITLE)) return pending();
  const long total = ldrGetAttribute(c.file, 0, 0, MX_FILE_RECORDS_USED);
  ldrClear(c.file);
  if (pending()) return pending();
  char counts[48];
  std::snprintf(counts, sizeof counts, "%ld,%ld", 0L, total);
  if (report(c, counts, BTR_PROGRESS_COUNTS)) return pending();
  // Room for the longest field value, at least 12 bytes, with 10 to spare; the reads below are
  // told one byte less, so a zero always ends the buffer.
  int32_t largest = 12;
  for (int32_t i = 0; i <= d.fieldCount; ++i) largest = std::max(largest, d.fields[i].size);
  std::vector<char> value(static_cast<size_t>(largest) + 10);
  long done = 0;
  int32_t failures = 0;
  uint16_t lastFailure = 0;
  for (;;) {
    // Each find goes on from the record in the source's buffer. The loop therefore must not clear
    // c.file, only c.newFile.
    ldrFind(c.file, 0, BTR_FIND_GT);
    uint16_t e = pending();
    if (e == BTRERR_END_OF_FILE) {
      dropError();
      break;
    }
    if (e != 0) {
      // A record the source cannot give is passed over; the same failure
      // again and again ends the conversion with it.
      failures = e == lastFailure ? failures + 1 : 1;
      lastFailure = e;
      if (failures >= FIND_RETRIES) return e;
      dropError();
      continue;
    }
    failures = 0;
    lastFailure = 0;
    ldrClear(c.newFile);
    // With an identity column field 0 is copied too, so the records keep their record numbers. The
    // loop stops at the first field that fails.
    for (int32_t i = c.t->recnumSupport ? 0 : 1; i <= d.fieldCount && !pending(); ++i) {
      const BTR_FIELD_T& f = d.fields[i];
      if (i > 0 && f.mxType == MXT_OVERLAP) continue;
      if (i == 0 || f.mxType == MXT_BCD || f.mxType == MXT_DATE) {
        NUMBER_T n{};
        ldrGetFieldBCD(c.file, i, &n);
        if (!pending()) ldrSetFieldBCD(c.newFile, i, &n);
      } else if (f.mxType == MXT_BINARY) {
        std::fill(value.begin(), value.end(), 0);
        // A binary value can contain zero bytes, so the length read is passed on with it; the text
        // branch below passes none.
        int32_t length = ldrGetFieldValue(c.file, i, value.data(), 0, static_cast<int32_t>(value.size()) - 1);
        if (!pending()) ldrSetFieldValue(c.newFile, i, value.data(), 0, std::max(length, 0), 0);
      } else {
        std::fill(value.begin(), value.end(), 0);
        ldrGetFieldValue(c.file, i, value.data(), 0, static_cast<int32_t>(value.size()) - 1);
        if (!pending()) ldrSetFieldValue(c.newFile, i, value.data(), 0, 0, 0);
      }
    }
    if (pending()) return pending();
    ldrSave(c.newFile);
    if (pending()) return pending();
    ++done;
    std::snprintf(counts, sizeof counts, "%ld,%ld", done, total);
    if (report(c, counts, BTR_PROGRESS_COUNTS)) return pending();
  }
  // Records passed over are not in done, so the last report is forced to the total.
  std::snprintf(counts, sizeof counts, "%ld,%ld", total, total);
  if (report(c, counts, BTR_PROGRESS_COUNTS)) return pending();
  ldrClose(c.newFile);
  // Cleared so that the clean-up after a later failure does not close the number a second time.
  c.newFile = 0;
  return pending();
}

// Runs the conversion in order and returns at the first failure, leaving the undoing to
// mxbtrFileConvert. The source is only read until the copy is complete; after that it is closed or
// deleted.
uint16_t convertSteps(CONVERT_T& c) {
  BTR_CONFIG_T* config = mxbtrConfig();
  c.byUri = config->databaseMode != 0;
  if (c.byUri) {
    if (mxbtrUriConnect(c.uri.c_str(), WHAT, nullptr, &c.connection, nullptr, nullptr) != 0) return pending();
  } else {
    if (!mxbtrConnectionFind("")) {
      btrLogin("", "", "");
      if (pending()) return pending();
    }
    c.connection = mxbtrConnectionFind("");
  }
  if (!ldrGetFileRecord(c.file)) {
    ldrPostError(ERR_SOURCE_NOT_OPEN, "Source File Not Open!");
    return ERR_SOURCE_NOT_OPEN;
  }
  BTR_TABLE_T* t = c.t = nullptr;
  if (!mxbtrAllocFor(&t, sizeof(BTR_TABLE_T), WHAT)) return pending();
  // Handed to c only once the allocation has succeeded, so mxbtrFileConvert frees a table exactly
  // when there is one.
  c.t = t;
  mxbtrTableStateInit(t, 1);
  mxbtrTableDefInit(t);
  t->connection = c.connection;
  t->fileNumber = c.file;
  c.fieldCount = ldrGetAttribute(c.file, 0, 0, MX_FILE_NUMBER_FIELDS);
  const int32_t lastIndex = ldrGetAttribute(c.file, 0, 0, MX_FILE_LAST_INDEX_NUMBER);
  t->systemFile = ldrGetAttribute(c.file, 0, 0, MX_FILE_IS_SYSTEM_FILE) != 0;
  const int32_t compression = ldrGetAttribute(c.file, 0, 0, MX_FILE_COMPRESSION);
  if (pending()) return pending();
  if (c.fieldCount <= 0) {
    ldrPostError(ERR_NO_FIELDS, WHAT);
    return ERR_NO_FIELDS;
  }
  if (c.flags & FLAG_RECNUM) t->recnumSupport = 1;
  {
    char text[TEXT_SIZE];
    std::snprintf(text, sizeof text, "Converting %s ...", attributeText(c.file, 0, MX_FILE_PHYSICAL_NAME).c_str());
    if (report(c, text, BTR_PROGRESS_STEP)) return pending();
  }
  // The order matters: overlapsMap needs the offsets from fieldsBuild and names the table in its
  // messages, and the indexes need the final field lengths.
  if (namesDerive(c) || fieldsBuild(c) || overlapsMap(c)) return pending();
  if (t->recnumSupport) identityColumn(c);
  if (indexesBuild(c, lastIndex)) return pending();
  BTR_TABLE_DEF_T& d = t->def;
  d.pageSize = config->pageSize > 0 ? config->pageSize : BTR_DEFAULT_PAGE_SIZE;
  if (compression) d.fileFlags |= 0x0008;
  d.fileFlags |= FILE_FLAG_CONVERTED;
  if (mxbtrLongvarListBuild(t) != 0) return pending();
  mxbtrMaxLengthCompute(t);
  // The record is never shorter than BTR_RECORD_MIN; the fields are bound only once its length is
  // settled.
  mxbtrRecordLengthSet(t, std::max<int32_t>(d.maxDataLength, BTR_RECORD_MIN));
  mxbtrFieldDataBind(t);
  // The overwrite bit is not given, so an existing file makes the creation fail. As created is set
  // only afterwards, a file that was there before is never removed by the clean-up.
  if (mxbtrFileCreate(t, BTR_CREATE_INDEXES, c.progress) != 0) return pending();
  c.created = true;
  for (int32_t i = 0; i <= d.indexCount; ++i) d.indexes[i].exists = d.indexes[i].segmentCount > 0;
  if (ownerSet(c)) return pending();
  if (report(c, "Writing DDF information", BTR_PROGRESS_STEP) || ddfFileWrite(t) != 0) return pending();
  if (report(c, "Writing INT-File", BTR_PROGRESS_STEP) || mxbtrFileIntWrite(t) != 0) return pending();
  // Looks for the lowest free file number from 1 to 250; the source keeps its own number during
  // the copy.
  for (int32_t n = 1; n < FIRST_FREE_LIMIT && !c.newFile; ++n)
    if (!ldrGetFileRecord(n)) c.newFile = n;
  if (!c.newFile) {
    ldrPostError(ERR_NO_FILE_NUMBER, WHAT);
    return ERR_NO_FILE_NUMBER;
  }
  int32_t opened = c.newFile;
  ldrOpen(c.openName.c_str(), 1, &opened);
  if (pending()) {
    c.newFile = 0;
    return pending();
  }
  if (recordsCopy(c)) return pending();
  // The source gives way to the new table under its number.
  std::string logical = attributeText(c.file, 0, MX_FILE_LOGICAL_NAME).substr(0, LOGICAL_NAME);
  // Both names are read while the source is still open, because its entry is closed before they
  // are written back.
  std::string display = attributeText(c.file, 0, MX_FILE_DISPLAY_NAME).substr(0, DISPLAY_NAME);
  if (pending()) return pending();
  // Checked before the source is closed or deleted, so a root name that is too long leaves the
  // source as it was.
  if (c.rootName.size() >= ROOT_LIMIT) {
    ldrPostError(ERR_ROOT_TOO_LONG, WHAT);
    return ERR_ROOT_TOO_LONG;
  }
  if (c.flags & FLAG_DELETE_SOURCE) {
    if (report(c, "Deleting old file", BTR_PROGRESS_STEP)) return pending();
    ldrDeleteDB(c.file);
    // From here on the new table holds the only copy of the records: a
    // later failure leaves it in place.
    if (!ldrGetFileRecord(c.file)) c.created = false;
    else ldrClose(c.file);
  } else {
    ldrClose(c.file);
  }
  if (pending()) return pending();
  // The three names are set again after the source is gone from this number, and before the new
  // table is opened under it.
  ldrSetAttributeString(c.file, 0, 0, MX_FILE_ROOT_NAME, c.rootName.c_str());
  ldrSetAttributeString(c.file, 0, 0, MX_FILE_LOGICAL_NAME, logical.c_str());
  ldrSetAttributeString(c.file, 0, 0, MX_FILE_DISPLAY_NAME, display.c_str());
  if (pending()) return pending();
  if (report(c, "Re-opening new file", BTR_PROGRESS_STEP)) return pending();
  int32_t number = c.file;
  ldrOpen(c.openName.c_str(), 0, &number);
  if (pending()) return pending();
  // The runtime's field-definition include file (kind 0) under the name found.
  if (!c.fdPath.empty()) ldrOutputAuxFile(c.file, c.file, 0, c.fdPath.c_str());
  return pending();
}
}  // namespace

// Converts the open table `file` and undoes what was done if a step fails. Returns 0 on success,
// -1 when the driver cannot be initialized, and otherwise the number of the error.
int32_t mxbtrFileConvert(int32_t file, int32_t flags, const char* owner, const char* uri, BTR_CALLBACK_T progress) {
  if (mxbtrInitialize() != 0 || !mxbtrIsInitialized()) return -1;
  CONVERT_T c;
  c.file = file;
  c.flags = flags;
  c.owner = trimmed(owner);
  c.uri = trimmed(uri);
  c.progress = progress;
  if (report(c, "Initializing conversion", BTR_PROGRESS_STEP)) return pending();
  if (ldrGetAttribute(0, 0, 0, MX_TRAN_COUNT) != 0) {
    ldrPostError(BTRERR_IN_TRANSACTION, WHAT);
    return BTRERR_IN_TRANSACTION;
  }
  BTR_CONFIG_T* config = mxbtrConfig();
  // Between here and the restoring below there is no return, so the settings come back on success
  // and on failure alike.
  const SAVED_CONFIG_T saved{config->beginOperation, config->transactionsEnabled, config->useIntFile};
  // The concurrent begin is the plain begin operation plus 1000; taking the 1000 off leaves the
  // exclusive form.
  if (config->beginOperation == BOP_BEGIN_CONCURRENT) config->beginOperation = BOP_BEGIN_CONCURRENT - 1000;
  config->transactionsEnabled = 0;
  config->useIntFile = 1;
  uint16_t error = convertSteps(c);
  if (error) {
    // The error is set aside while the clean-up runs, so that its calls neither see it nor replace
    // it, and put back afterwards.
    ERROR_STACK_T* stack = ldrPushErrorStack();
    // The table is closed first, as its file has to be free before it can be removed.
    if (c.newFile) ldrClose(c.newFile);
    if (c.created) {
      mxbtrCallback(c.progress, "Deleting Btrieve file", BTR_PROGRESS_STEP);
      const int16_t removed = c.byUri ? mxbtrUriRemove(c.t, c.fileForm.c_str()) : mxbtrFileRemove(c.dataPath.c_str(), 1);
      if (removed != 0) {
        // When the removal fails too, the first error is restored before the new one is posted, so
        // both are kept; the null pointer prevents a second restore.
        if (stack) ldrRestoreErrorStack(stack);
        stack = nullptr;
        ldrPostError(ERR_DELETE_FAILED, c.shown().c_str());
      }
    }
    if (stack) ldrRestoreErrorStack(stack);
  }
  config->beginOperation = saved.beginOperation;
  config->transactionsEnabled = saved.transactionsEnabled;
  config->useIntFile = saved.useIntFile;
  char text[TEXT_SIZE];
  if (error) std::snprintf(text, sizeof text, "%s", "Conversion has been aborted!");
  else std::snprintf(text, sizeof text, "File %s has been converted.", c.name.c_str());
  mxbtrCallback(c.progress, text, BTR_PROGRESS_STEP);
  if (c.t) mxbtrTableFree(c.t);
  return error ? static_cast<int32_t>(error) : static_cast<int32_t>(pending());
}
