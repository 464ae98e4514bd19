// The definition cache: a table's finished definition in a ".CCH" file, its
// path (beside the key, in CACHE_PATH, in a "DDF:" folder below FILE.DDF, or
// in host and database folders of URI_OPEN_AS_CACHE_PATH), expiry against
// the dictionary and the .int file, and the bounded reading and writing of
// its parts. A cache that fails any check is answered as one of another
// version (20552): the open drops it, reads the dictionary and rewrites it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "btrcachefmt.h"
#include "btrops.h"
#include "platform/fileio/platfile.h"

// Stores a table definition in a file and loads it again through one routine, process, which runs
// in both directions: the write flag of CACHE_IO_T decides whether a step stores a member or fills
// it, so the two sides cannot drift apart in order. The first error stays in that object and turns
// the later transfers into no-ops. Reading resolves the path, optionally checks expiry, loads and
// validates, then sets the run-time state. Writing creates address folders as needed and removes
// the file on failure. Both record the path in the table on success.
const char BTR_CACHE_SIGNATURE[] = "TARNGATE Morvex Driver Cache";
const int32_t BTR_DRIVER_VERSION[4] = {12, 0, 0, 1};

namespace {
// The reading side holds counts and text lengths to these limits before it allocates by them;
// writing does not apply them.
enum : int32_t {
  CACHE_INDEX_LIMIT = 128,
  CACHE_SEGMENT_LIMIT = 128,
  CACHE_ACS_LIMIT = 256,
  CACHE_STRING_LIMIT = 65536,
  CACHE_FIELD_LIMIT = BTR_RECORD_MAX,
};

std::string upper(std::string s) {
  mxbtrStrUpper(s.data());
  return s;
}
// Compares without regard to case and answers false for a null key or one shorter than seven
// characters.
bool isUri(const char* key) { return key && std::strlen(key) >= 7 && upper(std::string(key, 7)) == "BTRV://"; }
// An empty folder stays empty, so a path built on it stays relative instead of starting at the
// root.
std::string withBackslash(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}
// dirOf and nameOf cut at the same offset, so joining their results gives back the whole path.
std::string dirOf(const std::string& path) { return path.substr(0, platPatternDirLength(path.c_str())); }
std::string nameOf(const std::string& path) { return path.substr(platPatternDirLength(path.c_str())); }
// Cuts at the last dot only: "CUST.V2.INT" gives "CUST.V2", and a name without a dot is returned
// whole.
std::string stemOf(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// A folder or file name taken from an address must stay one name.
bool plainName(const char* part) {
  // A missing part passes, and so does an empty one; mxbtrCacheUriPath checks separately that a
  // table is named.
  if (!part) return true;
  std::string s = part;
  return s != "." && s != ".." && s.find_first_of("/\\:") == std::string::npos;
}

// The address without its password parameter: what a cache may keep.
std::string withoutPassword(const char* uri) {
  std::string s = uri ? uri : "";
  size_t query = s.find('?');
  if (query == std::string::npos) return s;
  // The question mark stays in the kept part. From "?a=1&pwd=x&b=2" the first token is added bare,
  // the second is dropped whatever its case, and the third brings its own "&", giving "?a=1&b=2".
  std::string kept = s.substr(0, query + 1), rest = s.substr(query + 1);
  bool first = true;
  // With no further "&", end is the length and the next at lies one past it, which ends the loop.
  // A trailing "&" gives one more, empty token, which is skipped.
  for (size_t at = 0; at <= rest.size();) {
    size_t end = rest.find('&', at);
    if (end == std::string::npos) end = rest.size();
    std::string token = rest.substr(at, end - at);
    at = end + 1;
    if (token.empty() || upper(token.substr(0, 4)) == "PWD=") continue;
    kept += (first ? "" : "&") + token;
    first = false;
  }
  return kept;
}

// One cache file being written or read. Reading stops at the first check
// that fails; `error` keeps the first error.
struct CACHE_IO_T {
  int fd = -1;
  bool write = false;
  std::string path;
  const uint8_t* buffer = nullptr;  // the whole file when it was loaded
  // size and position serve reading only and stay 0 while a file is written.
  int64_t size = 0;
  int64_t position = 0;
  uint16_t error = 0;

  int64_t remaining() const { return size - position; }

  // An error already set wins, so a failed read or allocation is not reported as a version
  // mismatch.
  void damaged() {
    if (!error) error = BTRERR_CACHE_VERSION;
  }

  // Returns true only when all n bytes were moved. A length of 0 succeeds without touching p,
  // which lets an empty collating table pass with a null pointer.
  bool bytes(void* p, int64_t n) {
    if (error) return false;
    if (n < 0) {
      damaged();
      return false;
    }
    if (n == 0) return true;
    if (write) {
      if (platWriteFile(fd, p, static_cast<uint32_t>(n)) != n) error = BTRERR_CACHE_WRITE;
      return !error;
    }
    // Checked before either source is read, so a length taken from the file cannot run past the
    // loaded buffer.
    if (n > remaining()) {
      damaged();
      return false;
    }
    if (buffer)
      std::memcpy(p, buffer + position, static_cast<size_t>(n));
    else if (platReadFileAt(fd, p, static_cast<uint32_t>(n), position) != n)
      error = BTRERR_CACHE_READ;
    position += n;
    return !error;
  }

  // Moves the low width bytes, lowest first, whatever the byte order of the machine; width may be
  // at most 8. When a read fails, value keeps what it had.
  template <typename T>
  void number(T& value, int width) {
    uint8_t b[8] = {};
    if (write) {
      uint64_t u = static_cast<uint64_t>(static_cast<int64_t>(value));
      for (int i = 0; i < width; ++i) b[i] = static_cast<uint8_t>(u >> (8 * i));
      bytes(b, width);
      return;
    }
    if (!bytes(b, width)) return;
    uint64_t u = 0;
    for (int i = 0; i < width; ++i) u |= static_cast<uint64_t>(b[i]) << (8 * i);
    // Restores the sign of narrow values: a signed -1 of width 2 is stored as FF FF, read as
    // 0xFFFF and filled with ones from bit 16 up. An unsigned member stays 65535. Width 8 is left
    // out because a shift by 64 bits is undefined.
    if (std::is_signed<T>::value && width < 8 && (b[width - 1] & 0x80)) u |= ~uint64_t{0} << (8 * width);
    value = static_cast<T>(static_cast<int64_t>(u));
  }

  // A 32-bit length and the text with its zero byte; 0 for none.
  void string(char** text) {
    if (write) {
      // "ABC" is stored as length 4 and four bytes. Null and empty text both become 0, and both
      // come back as null.
      uint32_t length = *text && **text ? static_cast<uint32_t>(std::strlen(*text) + 1) : 0;
      number(length, 4);
      bytes(*text, length);
      return;
    }
    uint32_t length = 0;
    number(length, 4);
    if (error) return;
    // Frees the text held so far, so the pointer must be null or own heap memory before a read.
    mxbtrFree(text);
    if (length == 0) return;
    if (length > CACHE_STRING_LIMIT || length > remaining()) {
      damaged();
      return;
    }
    char* s = nullptr;
    if (!mxbtrAllocFor(&s, length, "mxbtrCacheStringWrite")) {
      error = BTRERR_OUT_OF_MEMORY;
      return;
    }
    // The order matters: strlen may run only once the last byte is known to be zero. It then
    // rejects text with an earlier zero, whose stored length would not match.
    if (!bytes(s, length) || s[length - 1] != 0 || std::strlen(s) + 1 != length) {
      std::free(s);
      damaged();
      return;
    }
    *text = s;
  }

  // A count read from the file that sizes `each`-byte images.
  bool fits(int64_t count, int64_t limit, int64_t each) {
    if (write) return true;
    // The limit is tested before the product. A field counts as its 46-byte image plus 4 for the
    // length of its name, so three fields, with element 0 included, need 4 * 50 = 200 bytes still
    // unread.
    if (count < 0 || count > limit || count * each > remaining()) damaged();
    return !error;
  }
};

void header(CACHE_IO_T& io) {
  uint8_t h[BTR_CACHE_HEADER];
  char version[BTR_CACHE_HEADER - BTR_CACHE_VERSION_AT];
  mxbtrDriverVersionText(version, sizeof version);
  if (io.write) {
    std::memset(h, ' ', sizeof h);
    // The signature and its zero byte take bytes 0 to 28, which leaves byte 31 free for the mark
    // that the reader also checks.
    std::memcpy(h, BTR_CACHE_SIGNATURE, sizeof BTR_CACHE_SIGNATURE);
    h[31] = 0x1A;
    std::memcpy(h + BTR_CACHE_VERSION_AT, version, std::strlen(version) + 1);
    io.bytes(h, sizeof h);
    return;
  }
  if (!io.bytes(h, sizeof h)) return;  // a cut header is a damaged cache
  if (std::memcmp(h, BTR_CACHE_SIGNATURE, sizeof BTR_CACHE_SIGNATURE) != 0 || h[31] != 0x1A) {
    io.error = BTRERR_CACHE_NOT_CACHE;
    return;
  }
  const char* stored = reinterpret_cast<const char*>(h + BTR_CACHE_VERSION_AT);
  // The stored text may lack a zero byte, so the scan is bounded; text that fills the whole area
  // is refused. Otherwise the version must match exactly.
  size_t n = strnlen(stored, sizeof version);
  if (n == sizeof version || std::strncmp(stored, version, sizeof version) != 0) io.error = BTRERR_CACHE_VERSION;
}

bool tableValid(const BTR_TABLE_T& t) {
  const BTR_TABLE_DEF_T& d = t.def;
  auto length = [](int32_t v) { return v >= 0 && v <= 0xFFFF; };
  // Both ends are valid because the field array has fieldCount + 1 elements, numbered from 0.
  auto field = [&](int32_t v) { return v >= 0 && v <= d.fieldCount; };
  return d.fieldCount >= 0 && d.fieldCount <= CACHE_FIELD_LIMIT && d.indexCount >= 0 &&
         d.indexCount <= CACHE_INDEX_LIMIT && d.acsCount >= 0 && d.acsCount <= CACHE_ACS_LIMIT &&
         length(d.recordLength) && length(d.maxDataLength) && length(d.fixedLength) && length(d.pageSize) &&
         field(t.identityField) && field(t.recnumOne) && field(t.recnumTwo) && t.saveKey >= -1 &&
         t.saveKey < CACHE_INDEX_LIMIT;
}

// A field must carry the number of its own place in the array. Its end is summed in 64 bits, so a
// large offset and length cannot wrap round to a small value and pass.
bool fieldValid(const BTR_FIELD_T& f, int32_t number) {
  bool type = (f.btrType >= 0 && f.btrType <= BT_LAST_DICTIONARY) || (f.btrType >= BT_DUMMY && f.btrType <= BT_MXBCD);
  return f.number == number && f.mxType >= MXT_ASCII && f.mxType <= MXT_BINARY && type && f.offset >= 0 &&
         f.length >= 0 && int64_t{f.offset} + f.length <= BTR_RECORD_MAX && f.size >= 0 && f.decimals >= 0;
}

// The order of the steps is the file format: header, table image, strings, collating tables, field
// images, field names, then each index followed by its segments. What is read goes straight into
// the table, so after an error the table is left partly filled.
void process(CACHE_IO_T& io, BTR_TABLE_T* table) {
  BTR_TABLE_T& t = *table;
  BTR_TABLE_DEF_T& d = t.def;
  header(io);
#define IO_MEMBER(member, width) io.number(member, width);
  BTR_CACHE_TABLE_IMAGE(IO_MEMBER)
  if (io.error) return;
  // Runs before any count from the image is used to size an allocation or bound a loop.
  if (!io.write && !tableValid(t)) return io.damaged();
  // The strings: the owner name is never kept, and an address without its password.
  char* none = nullptr;
  std::string uri = withoutPassword(t.uri);
  // Writing passes the stripped copy, so the address in the table keeps its password; reading
  // fills the table's own member. An empty address is passed as null.
  char* uriKept = io.write && !uri.empty() ? uri.data() : nullptr;
  io.string(&d.name);
  io.string(&t.dataFile);
  io.string(&t.intPath);
  io.string(&t.path);
  // Writes a zero length to keep this place in the file. On reading, any text found here goes into
  // none and is freed, never into the table.
  io.string(&none);
  io.string(io.write ? &uriKept : &t.uri);
  mxbtrFree(&none);
  if (io.error) return;
  // Collating tables.
  if (!io.fits(d.acsCount, CACHE_ACS_LIMIT, BTR_ACS_SIZE)) return;
  if (!io.write) {
    mxbtrFree(&d.acs);
    if (d.acsCount > 0 &&
        !mxbtrAllocFor(&d.acs, static_cast<size_t>(d.acsCount) * BTR_ACS_SIZE, "mxbtrCacheProcessFile (ACS)")) {
      io.error = BTRERR_OUT_OF_MEMORY;
      return;
    }
  }
  io.bytes(d.acs, int64_t{d.acsCount} * BTR_ACS_SIZE);
  // Fields, then their names.
  if (!io.fits(int64_t{d.fieldCount} + 1, CACHE_FIELD_LIMIT + 1, BTR_CACHE_FIELD_IMAGE_SIZE + 4)) return;
  // Element 0 is stored too, hence the extra one. The array must come zeroed: the names are not
  // part of the images, and string() frees the old pointer before it sets a new one.
  if (!io.write) {
    mxbtrFree(&d.fields);
    if (!mxbtrAllocFor(&d.fields, sizeof(BTR_FIELD_T) * (static_cast<size_t>(d.fieldCount) + 1),
                       "mxbtrCacheReadProcessFields")) {
      io.error = BTRERR_OUT_OF_MEMORY;
      return;
    }
  }
  for (int32_t i = 0; i <= d.fieldCount && !io.error; ++i) {
    BTR_FIELD_T& f = d.fields[i];
    BTR_CACHE_FIELD_IMAGE(IO_MEMBER)
    if (!io.write && !io.error && !fieldValid(f, i)) io.damaged();
  }
  for (int32_t i = 0; i <= d.fieldCount && !io.error; ++i) io.string(&d.fields[i].name);
  if (io.error) return;
  // Indexes, then the segments of each.
  if (!io.fits(int64_t{d.indexCount} + 1, CACHE_INDEX_LIMIT + 1, BTR_CACHE_INDEX_IMAGE_SIZE)) return;
  if (!io.write) {
    mxbtrFree(&d.indexes);
    if (!mxbtrAllocFor(&d.indexes, sizeof(BTR_INDEX_T) * (static_cast<size_t>(d.indexCount) + 1),
                       "mxbtrCacheReadProcessIndexes")) {
      io.error = BTRERR_OUT_OF_MEMORY;
      return;
    }
  }
  for (int32_t i = 0; i <= d.indexCount && !io.error; ++i) {
    BTR_INDEX_T& x = d.indexes[i];
    BTR_CACHE_INDEX_IMAGE(IO_MEMBER)
    if (io.error) return;
    if (!io.write) {
      // The count just read is set aside and the member held at 0 until the segments are
      // allocated, so a table abandoned on an error never claims segments it does not have.
      x.segments = nullptr;
      int32_t count = x.segmentCount;
      x.segmentCount = 0;
      if (x.number != i || x.keyLength < 0 || x.keyLength > 0xFFFF || (x.ownAcs && x.acsNumber >= d.acsCount) ||
          !io.fits(count, CACHE_SEGMENT_LIMIT, BTR_CACHE_SEGMENT_IMAGE_SIZE + 4))
        return io.damaged();
      // Segments are numbered from 1, so one more than count is allocated and element 0 is not
      // stored. With no segments the pointer stays null and the loop below does not run.
      if (count > 0 &&
          !mxbtrAllocFor(&x.segments, sizeof(BTR_SEGMENT_T) * (static_cast<size_t>(count) + 1),
                         "mxbtrCacheProcessIndexes")) {
        io.error = BTRERR_OUT_OF_MEMORY;
        return;
      }
      x.segmentCount = count;
    }
    for (int32_t k = 1; k <= x.segmentCount && !io.error; ++k) {
      BTR_SEGMENT_T& s = x.segments[k];
      BTR_CACHE_SEGMENT_IMAGE(IO_MEMBER)
      io.number(s.field, 4);
      if (!io.write && !io.error && (s.field < 0 || s.field > d.fieldCount)) io.damaged();
    }
  }
#undef IO_MEMBER
  // A valid file is used up exactly; bytes left over mean that its content does not match the
  // counts.
  if (!io.write && !io.error && io.remaining() != 0) io.damaged();
}

void postError(uint16_t error, const std::string& path) {
  if (error == BTRERR_OUT_OF_MEMORY) return;  // posted where it happened
  ldrPostError(error, path.c_str());
}

// The cache's expiry against the dictionary and the .int file.
uint16_t expiry(const std::string& path, const char* key) {
  BTR_CONFIG_T* config = mxbtrConfig();
  int64_t cacheTime = 0;
  if (mxbtrFileTime(path.c_str(), &cacheTime) != 0) {
    ldrPostError(BTRERR_CACHE_MISSING, path.c_str());
    return BTRERR_CACHE_MISSING;
  }
  // Outside database mode the dictionary's time comes from the connection with the empty name. If
  // there is none yet, a login is tried first, and its error is returned as it stands.
  if (!config->databaseMode) {
    if (!mxbtrConnectionFind("")) {
      btrLogin("", "", "");
      if (ldrLastError() != 0) return ldrLastError();
    }
    BTR_CONNECTION_T* c = mxbtrConnectionFind("");
    // Equal times count as outdated, since they cannot show which came last: with a dictionary
    // time of 100, a cache of 100 is refused and one of 101 accepted.
    if (!c || cacheTime <= c->dictionaryTime) {
      ldrPostError(BTRERR_CACHE_OUTDATED, path.c_str());
      return BTRERR_CACHE_OUTDATED;
    }
  }
  if (config->useIntFile) {
    int64_t intTime = 0;
    // With this setting on, the key must name an existing plain file older than the cache. An
    // address fails at once, before the file system is asked about it.
    if (isUri(key) || platFileKind(key) != PLAT_KIND_FILE || mxbtrFileTime(key, &intTime) != 0 ||
        cacheTime <= intTime) {
      ldrPostError(BTRERR_CACHE_OUTDATED, path.c_str());
      return BTRERR_CACHE_OUTDATED;
    }
  }
  return 0;
}
}  // namespace

// header() uses this text both to write and to compare, so a change to any of the four numbers
// makes existing caches unreadable and has them rebuilt.
void mxbtrDriverVersionText(char* out, size_t size) {
  std::snprintf(out, size, "%d.%d.%d.%d", BTR_DRIVER_VERSION[0], BTR_DRIVER_VERSION[1], BTR_DRIVER_VERSION[2],
                BTR_DRIVER_VERSION[3]);
}

uint16_t mxbtrCreateFolder(const char* path) {
  // Creates first and looks afterwards, so a folder that already exists, even one made a moment
  // ago by another process, is a success. A plain file of that name is still an error.
  if (platMakeDir(path) == 0 || (errno == EEXIST && platFileKind(path) == PLAT_KIND_DIR)) return 0;
  char text[BTR_PATH_SIZE + 32];
  std::snprintf(text, sizeof text, " Could not create folder %s", path);
  ldrPostError(BTRERR_CACHE_CREATE, text);
  return BTRERR_CACHE_CREATE;
}

// Builds root, host, database and table into one path: root "C:\cache" with host SRV, database
// SALES and table CUST gives "C:\cache\SRV\SALES\CUST.CCH". A host or database that is absent adds
// no folder.
uint16_t mxbtrCacheUriPath(char* out, size_t size, const char* uri, uint8_t create) {
  BTR_URI_T u{};
  int16_t parsed = mxbtrUriParse(&u, uri);
  char masked[BTR_PATH_SIZE];
  mxbtrUriMask(masked, sizeof masked, uri);
  uint16_t error = 0;
  if (parsed == BTRERR_OUT_OF_MEMORY) {
    ldrPostError(BTRERR_OUT_OF_MEMORY, "TRVK(FileOpen)");
    error = BTRERR_OUT_OF_MEMORY;
  } else if (parsed != 0 || !plainName(u.host) || !plainName(u.database) || !plainName(u.table)) {
    ldrPostError(BTRERR_BAD_URI, masked);
    error = BTRERR_BAD_URI;
  } else if (!u.table || !*u.table) {
    ldrPostError(BTRERR_BAD_URI, "No table specified");
    error = BTRERR_BAD_URI;
  }
  std::string path = withBackslash(mxbtrConfig()->uriCachePath ? mxbtrConfig()->uriCachePath : "");
  if (!error && u.host && *u.host) {
    path += std::string(u.host) + "\\";
    // The host folder must come before the database folder, which lies inside it.
    if (create) error = mxbtrCreateFolder(path.c_str());
  }
  if (!error && u.database && *u.database) {
    path += std::string(u.database) + "\\";
    if (create) error = mxbtrCreateFolder(path.c_str());
  }
  if (!error) {
    path += std::string(u.table) + ".CCH";
    mxbtrNameSanitize(path.data());
    std::snprintf(out, size, "%s", path.c_str());
  }
  // Errors above set error instead of returning, so that each outcome passes here: the password is
  // overwritten before the parsed parts are freed.
  if (u.pwd) std::memset(u.pwd, 0, std::strlen(u.pwd));
  mxbtrUriFree(&u);
  return error;
}

uint16_t mxbtrCachePath(char* out, size_t size, const char* key, uint8_t create) {
  BTR_CONFIG_T* config = mxbtrConfig();
  if (!config) {
    ldrPostError(BTRERR_BAD_ARGUMENT, "mxbtrCachePath");
    return BTRERR_BAD_ARGUMENT;
  }
  if (config->databaseMode && config->uriCachePath && isUri(key)) return mxbtrCacheUriPath(out, size, key, create);
  std::string k = key ? key : "";
  // Only the last extension is replaced: key "C:\DATA\CUST.INT" leads to "C:\DATA\CUST.CCH" unless
  // a setting below moves it.
  std::string file = stemOf(nameOf(k)) + ".CCH";
  std::string path = dirOf(k) + file;
  if (config->cachePath) {
    std::string setting = config->cachePath;
    if (!config->databaseMode && upper(setting.substr(0, 4)) == "DDF:") {
      // With FILE.DDF in "C:\APP\", the setting "DDF:\cache" drops its leading separator and gives
      // "C:\APP\cache\CUST.CCH". Without a connection or dictionary path the base is empty and the
      // result relative.
      std::string rest = setting.substr(4);
      if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
      BTR_CONNECTION_T* c = config->firstConnection;
      BTR_TABLE_T* ddf = c ? c->dictionary[BTR_DDF_SLOT_FILE] : nullptr;
      std::string base = withBackslash(dirOf(ddf && ddf->path ? ddf->path : ""));
      path = withBackslash(base + rest) + file;
    } else {
      path = dirOf(setting) + file;
    }
  }
  mxbtrNameSanitize(path.data());
  if (!config->cachePath && !isUri(key)) {
    char list[BTR_OPEN_PATH_SIZE], found[BTR_PATH_SIZE];
    mxbtrOpenPath(list, sizeof list);
    // A bare name is looked up along the open path. If nothing is found, the first entry is used:
    // a list "C:\A;D:\B" gives "C:\A\CUST.CCH", so a later write has a definite place.
    if (platPatternDirLength(path.c_str()) == 0) {
      if (mxbtrPathSearch(list, path.c_str(), "", sizeof found, found, nullptr) > 0) {
        path = found;
      } else {
        std::string first = list;
        first = first.substr(0, first.find(';'));
        if (!first.empty() && first.back() != '\\' && first.back() != ':' && first.back() != '/') first += '\\';
        path = first + path;
      }
    }
  }
  if (config->convertLongFilenames) mxbtrPathShort(path.data());
  std::snprintf(out, size, "%s", path.c_str());
  return 0;
}

uint16_t mxbtrCacheRead(BTR_TABLE_T* table, const char* key) {
  BTR_CONFIG_T* config = mxbtrConfig();
  char path[BTR_PATH_SIZE];
  if (uint16_t e = mxbtrCachePath(path, sizeof path, key, 0)) return e;
  if (config->useCacheExpiration)
    if (uint16_t e = expiry(path, key)) return e;
  CACHE_IO_T io;
  io.path = path;
  io.fd = platOpenFile(path, PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
  if (io.fd < 0) {
    // Only a missing file or folder counts as a missing cache; other failures to open get an error
    // of their own.
    uint16_t e = errno == ENOENT || errno == ENOTDIR ? BTRERR_CACHE_MISSING : BTRERR_CACHE_OPEN;
    postError(e, io.path);
    return e;
  }
  io.size = platFileSize(io.fd);
  if (io.size < 0) io.error = BTRERR_CACHE_READ;
  // A small file is loaded whole into a buffer that the configuration keeps for later reads. A
  // larger one leaves buffer null, and bytes() then reads each piece from the file.
  if (!io.error && io.size < BTR_CACHE_BUFFERED) {
    if (!config->cacheBuffer && !mxbtrAllocFor(&config->cacheBuffer, BTR_CACHE_BUFFERED, "(mxbtrCacheReadFile)")) {
      platCloseFile(io.fd);
      // Returns without posting, because mxbtrAllocFor has already posted the error.
      return BTRERR_OUT_OF_MEMORY;
    }
    if (platReadFileAt(io.fd, config->cacheBuffer, static_cast<uint32_t>(io.size), 0) != io.size)
      io.error = BTRERR_CACHE_READ;
    config->cachePosition = 0;
    config->cacheEnd = static_cast<int32_t>(io.size);
    io.buffer = config->cacheBuffer;
  }
  if (!io.error) process(io, table);
  if (platCloseFile(io.fd) != 0 && !io.error) io.error = BTRERR_CACHE_CLOSE;
  if (io.error) {
    postError(io.error, io.path);
    return io.error;
  }
  // The file holds only the definition, so the run-time state is set up here, once everything has
  // been read and checked.
  mxbtrTableStateInit(table, 0);
  table->fromCache = 1;
  return mxbtrStrReplace(&table->cachePath, path) ? 0 : BTRERR_OUT_OF_MEMORY;
}

uint16_t mxbtrCacheWrite(BTR_TABLE_T* table, const char* key) {
  char path[BTR_PATH_SIZE];
  if (uint16_t e = mxbtrCachePath(path, sizeof path, key, 1)) return e;
  CACHE_IO_T io;
  io.write = true;
  io.path = path;
  io.fd = platOpenFile(path, PLAT_WRITE | PLAT_CREATE | PLAT_TRUNCATE | PLAT_FILE_ONLY, PLAT_SHARE_NONE);
  if (io.fd < 0) {
    ldrPostError(BTRERR_CACHE_CREATE, path);
    return BTRERR_CACHE_CREATE;
  }
  process(io, table);
  // A failed close also counts as a failed write, so the file is deleted below; an earlier error
  // is kept.
  if (platCloseFile(io.fd) != 0 && !io.error) io.error = BTRERR_CACHE_CLOSE;
  if (io.error) {
    // A cache never stays half-written.
    platDeleteFile(path);
    postError(io.error, io.path);
    return io.error;
  }
  return mxbtrStrReplace(&table->cachePath, path) ? 0 : BTRERR_OUT_OF_MEMORY;
}
