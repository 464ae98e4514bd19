// The ".dat" header: reading either layout into the current one, checking
// and computing the checksums, converting byte order, writing the header,
// its ".hdr" copy and the counters block.
#include <cstdio>
#include <cstring>

#include "btree.h"
#include "dbapi.h"
#include "mxrun.h"
#include "natfile.h"
#include "natprivate.h"

namespace {
// LocalReadDATHeader and dmEncodeHeader both copy through a list of these ranges, so a header
// field left out of the list is neither read nor written.
struct RANGE_T {
  uint16_t offset, length;
};
// The header fields of the current layout, up to the field descriptors.
const RANGE_T HEADER_FIELDS[] = {
    {HDR_HIGHEST, 16}, {HDR_COUNTERS_CRC, 2}, {HDR_REVISION, 1}, {HDR_VERSION, 1},
    {HDR_PRESERVED_30, 1}, {HDR_COMPRESSION, 1}, {HDR_HUFFMAN_ITEM, 4}, {HDR_TRANSACTION, 1},
    {HDR_INTEGRITY, 1}, {HDR_PRESERVED_67, 2}, {HDR_DBEFLAG, 1}, {HDR_ATTR_138, 2},
    {HDR_ATTR_137, 2}, {HDR_CRC, 2}, {HDR_PRESERVED_78, 2}, {HDR_ATTR_139, 4},
    {HDR_PER_BLOCK, 2}, {HDR_RECORD_LENGTH, 2}, {HDR_MODE, 1}, {HDR_ALIAS, 1}, {HDR_BLOCKS, 1},
    {HDR_REUSE, 1}, {HDR_FIELD_COUNT, 1}, {HDR_LOCK_TYPE, 1}, {HDR_BYTE_ORDER, 1},
    {HDR_PRESERVED_174, 2}, {HDR_INDEXES, NAT_INDEX_DESC_SIZE * NAT_MAX_INDEXES},
    {HDR_ROOT_NAME, NAT_TABLE_NAME_MAX + 1},
};
// Ranges carried as raw bytes, such as HDR_PRESERVED_67, are in neither swap list and keep the
// order they have in the file.
const uint16_t SWAP32[] = {HDR_HIGHEST, HDR_CHAIN, HDR_USED, HDR_MAX_RECORDS, HDR_HUFFMAN_ITEM, HDR_ATTR_139};
const uint16_t SWAP16[] = {HDR_COUNTERS_CRC, HDR_ATTR_138, HDR_ATTR_137, HDR_CRC, HDR_PER_BLOCK, HDR_RECORD_LENGTH};

// Old layout: old offset, current offset, width.
struct MAP_T {
  // The same map serves both directions: from old to current when reading, and back again when
  // encoding.
  uint16_t from, to, length;
};
const MAP_T OLD_MAP[] = {
    {0, HDR_HIGHEST, 16}, {76, HDR_PER_BLOCK, 2}, {78, HDR_RECORD_LENGTH, 2}, {80, HDR_ATTR_139, 4},
    {84, HDR_MODE, 1}, {87, HDR_BLOCKS, 1}, {88, HDR_REUSE, 1}, {89, HDR_FIELD_COUNT, 1},
    {92, HDR_LOCK_TYPE, 1}, {97, HDR_BYTE_ORDER, 1}, {98, HDR_ATTR_137, 2},
};
enum : uint32_t {
  OLD_FIELD_COUNT = 89, OLD_ATTR_138 = 95, OLD_INDEXES = 100, OLD_ROOT_NAME = 180,
};

void swapBytes(uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n / 2; ++i) {
    uint8_t t = p[i];
    p[i] = p[n - 1 - i];
    p[n - 1 - i] = t;
  }
}

// Converts the multi-byte fields of a current-layout image between byte orders.
void swapHeader(uint8_t* image) {
  for (uint16_t at : SWAP32) swapBytes(image + at, 4);
  for (uint16_t at : SWAP16) swapBytes(image + at, 2);
  // The count is a single byte, so it reads the same in either byte order. Of each descriptor only
  // the offset in its first two bytes needs swapping.
  uint32_t count = image[HDR_FIELD_COUNT];
  for (uint32_t f = 0; f < count; ++f) swapBytes(image + HDR_FIELDS + NAT_FIELD_DESC_SIZE * f, 2);
}

uint32_t descriptorsEnd(const uint8_t* image) { return HDR_FIELDS + NAT_FIELD_DESC_SIZE * image[HDR_FIELD_COUNT]; }

// The header checksum over bytes 20 up to the end of the descriptors, with
// the stored checksum taken as zero.
uint16_t headerCrc(const uint8_t* image) {
  // The sum is taken on a copy, so the caller's image keeps its stored checksum. The counters
  // block is left out because dmWriteCounters rewrites it on its own, without renewing this
  // checksum.
  uint8_t work[NAT_HEADER_SIZE];
  uint32_t end = descriptorsEnd(image);
  std::memcpy(work, image, end);
  work[HDR_CRC] = work[HDR_CRC + 1] = 0;
  return natCrc16(work + NAT_COUNTERS_SIZE, end - NAT_COUNTERS_SIZE);
}

// Any value other than the little-endian mark counts as big-endian.
bool bigEndian(const uint8_t* image) { return image[HDR_BYTE_ORDER] != NAT_LITTLE_ENDIAN; }

// The swap is its own inverse, 0x1234 to 0x3412 and back, so one function serves both reading and
// writing.
uint16_t fileOrder16(uint16_t v, bool big) {
  return big ? static_cast<uint16_t>(v >> 8 | v << 8) : v;
}

void postBadHeader() {
  char context[API_CONTEXT_SIZE];
  apiPostError(NATERR_BAD_HEADER, dmErrorContext(context, "LocalReadDATHeader", dmSel.file));
}

// Checks every count, offset and length of a converted image before use.
bool layoutIsSound(const uint8_t* image, uint32_t headerLength) {
  uint32_t count = image[HDR_FIELD_COUNT];
  uint32_t length = natGet16(image, HDR_RECORD_LENGTH);
  uint32_t perBlock = natGet16(image, HDR_PER_BLOCK);
  if (count < 1 || length < 1 || length > NAT_MAX_RECORD_LENGTH) return false;
  // The blocks set aside for the header must cover the bytes it takes up in its own layout, else
  // the first records would lie inside it.
  if (NAT_BLOCK_SIZE * image[HDR_BLOCKS] < headerLength) return false;
  if (image[HDR_COMPRESSION] > 3) return false;
  // Only uncompressed records must fit their block. Lengths that are a multiple of 128 are exempt,
  // and a single record per block may be longer than the block.
  if (image[HDR_COMPRESSION] == 0 && length % 128 != 0 &&
      (perBlock < 1 || (perBlock > 1 && perBlock * length > NAT_BLOCK_SIZE)))
    return false;
  // The image is placed in a scratch file structure so that the ordinary descriptor readers can be
  // used on it before any real file takes it over.
  DM_FILE_T* probe = natScratchFile();
  std::memcpy(probe->header, image, NAT_HEADER_SIZE);
  for (uint32_t f = 1; f <= count; ++f) {
    NAT_FIELD_T d;
    dmGetField(probe, f, &d);
    // Offsets start at 1: a field at offset 1 with length 10 just fits a record of 10 bytes, while
    // offset 2 would end at 11 and is refused.
    if (d.offset < 1 || d.offset - 1u + d.length > length) return false;
  }
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    NAT_INDEX_T x;
    dmGetIndex(probe, i, &x);
    // This must come before the loop below, which reads x.field up to the segment count. Field 0
    // passes there, as it stands for the record number.
    if (x.segments > NAT_MAX_SEGMENTS) return false;
    for (uint32_t s = 0; s < x.segments; ++s)
      if (x.field[s] > count) return false;
    if (dmIndexKeyLength(probe, i) > NAT_MAX_KEY_LENGTH) return false;
  }
  return true;
}

// A short read counts as a failure, even when no error code is set.
bool readAt(FIO_FILE_T* f, void* buffer, uint32_t count, int64_t offset) {
  uint8_t err = FIO_OK;
  int32_t got = isHeldReadAt(f, buffer, &err, count, offset);
  return err == FIO_OK && got == static_cast<int32_t>(count);
}
}  // namespace

// Fills image with a checked header in native byte order; true means failure with an error posted.
// Data goes from the file into raw, still in file order, and only then into image, where it is
// swapped and checked. On failure image may be partly filled and must not be used.
bool LocalReadDATHeader(FIO_FILE_T* dataFile, uint8_t* image) {
  if (natErrorPending()) return true;
  uint8_t raw[NAT_HEADER_SIZE];
  std::memset(raw, 0, sizeof raw);
  std::memset(image, 0, NAT_HEADER_SIZE);
  uint8_t version = 0;
  // The version byte sits at the same offset in both layouts and decides how many bytes to read
  // and how to map them.
  if (!readAt(dataFile, &version, 1, HDR_VERSION)) {
    postBadHeader();
    return true;
  }
  uint32_t headerLength = NAT_HEADER_SIZE;
  if (version == NAT_VERSION_OLD) {
    uint8_t count = 0;
    uint8_t old[NAT_OLD_BASE_SIZE + NAT_FIELD_DESC_SIZE * NAT_MAX_FIELDS];
    if (!readAt(dataFile, &count, 1, OLD_FIELD_COUNT) || count == 0) {
      postBadHeader();
      return true;
    }
    headerLength = NAT_OLD_BASE_SIZE + NAT_FIELD_DESC_SIZE * count;
    if (!readAt(dataFile, old, headerLength, 0)) {
      postBadHeader();
      return true;
    }
    for (const MAP_T& m : OLD_MAP) std::memcpy(raw + m.to, old + m.from, m.length);
    // Old index descriptors are narrower; the remaining bytes of each current one stay zero from
    // the clearing above.
    for (uint32_t i = 0; i < NAT_OLD_MAX_INDEXES; ++i)
      std::memcpy(raw + HDR_INDEXES + NAT_INDEX_DESC_SIZE * i, old + OLD_INDEXES + NAT_OLD_INDEX_DESC_SIZE * i,
                  NAT_OLD_INDEX_DESC_SIZE);
    std::memcpy(raw + HDR_ROOT_NAME, old + OLD_ROOT_NAME, NAT_TABLE_NAME_MAX + 1);
    std::memcpy(raw + HDR_FIELDS, old + NAT_OLD_BASE_SIZE, NAT_FIELD_DESC_SIZE * count);
  } else if (version == NAT_VERSION_30 || version == NAT_VERSION_31 || version == NAT_VERSION_40) {
    if (!readAt(dataFile, raw, NAT_HEADER_SIZE, 0)) {
      postBadHeader();
      return true;
    }
    // The checksum covers the bytes as they lie in the file, so it is compared before anything is
    // swapped, with the computed value brought into file order.
    if (raw[HDR_INTEGRITY] == NAT_INTEGRITY_ON) {
      uint16_t stored = natGet16(raw, HDR_CRC);
      if (fileOrder16(headerCrc(raw), bigEndian(raw)) != stored) {
        apiPostError(NATERR_HEADER_CRC, dataFile->name);
        return true;
      }
    }
  } else {
    char text[64];
    std::snprintf(text, sizeof text, "Uncompatible version %d", version);
    apiPostError(NATERR_VERSION, text);
    return true;
  }
  // Only the header fields are carried; the run-time ranges stay zero.
  for (const RANGE_T& r : HEADER_FIELDS) std::memcpy(image + r.offset, raw + r.offset, r.length);
  std::memcpy(image + HDR_FIELDS, raw + HDR_FIELDS, NAT_FIELD_DESC_SIZE * raw[HDR_FIELD_COUNT]);
  // The layout check reads native values, so it has to follow the swap.
  if (bigEndian(image)) swapHeader(image);
  if (!layoutIsSound(image, headerLength)) {
    postBadHeader();
    return true;
  }
  return false;
}

// Builds the file image of the header in out and returns its length, which differs between the
// layouts. It works on a copy, so cf->header keeps its native byte order and its own version byte.
uint32_t dmEncodeHeader(const DM_FILE_T* cf, uint8_t* out) {
  uint8_t image[NAT_HEADER_SIZE];
  std::memset(image, 0, sizeof image);
  for (const RANGE_T& r : HEADER_FIELDS) std::memcpy(image + r.offset, cf->header + r.offset, r.length);
  std::memcpy(image + HDR_FIELDS, cf->header + HDR_FIELDS, NAT_FIELD_DESC_SIZE * dmFieldCount(cf));
  bool old = image[HDR_VERSION] == NAT_VERSION_OLD;
  if (!old) image[HDR_VERSION] = image[HDR_REVISION];
  bool big = bigEndian(image);
  bool integrity = !old && image[HDR_INTEGRITY] == NAT_INTEGRITY_ON;
  // The swap comes before the checksums: they are taken over file-order bytes, and a later swap
  // would also reverse the stored sums.
  if (big) swapHeader(image);
  // Without integrity both checksum fields are written as zero.
  natPut16(image, HDR_COUNTERS_CRC, integrity ? fileOrder16(natCrc16(image, NAT_COUNTERS_CHECKED), big) : 0);
  if (!old) {
    natPut16(image, HDR_CRC, integrity ? fileOrder16(headerCrc(image), big) : 0);
    std::memcpy(out, image, NAT_HEADER_SIZE);
    return NAT_HEADER_SIZE;
  }
  // The image is already in file order here, so the mapping below moves bytes without converting
  // them.
  uint32_t count = image[HDR_FIELD_COUNT];
  uint32_t length = NAT_OLD_BASE_SIZE + NAT_FIELD_DESC_SIZE * count;
  std::memset(out, 0, length);
  for (const MAP_T& m : OLD_MAP) std::memcpy(out + m.from, image + m.to, m.length);
  // The value of offset 70, high byte first in a little-endian file.
  out[OLD_ATTR_138] = image[HDR_ATTR_138 + 1];
  out[OLD_ATTR_138 + 1] = image[HDR_ATTR_138];
  for (uint32_t i = 0; i < NAT_OLD_MAX_INDEXES; ++i) {
    const uint8_t* d = image + HDR_INDEXES + NAT_INDEX_DESC_SIZE * i;
    uint8_t* o = out + OLD_INDEXES + NAT_OLD_INDEX_DESC_SIZE * i;
    // The segment count is capped at what an old descriptor has room for, so it never exceeds the
    // field numbers copied; the other bits of the byte are kept.
    uint8_t segments = d[0] & NAT_INDEX_SEGMENT_MASK;
    if (segments > NAT_OLD_MAX_SEGMENTS) segments = NAT_OLD_MAX_SEGMENTS;
    o[0] = static_cast<uint8_t>((d[0] & ~NAT_INDEX_SEGMENT_MASK) | segments);
    std::memcpy(o + 1, d + 1, NAT_OLD_MAX_SEGMENTS);
  }
  size_t nameLength = strnlen(reinterpret_cast<const char*>(image + HDR_ROOT_NAME), NAT_TABLE_NAME_MAX);
  std::memcpy(out + OLD_ROOT_NAME, image + HDR_ROOT_NAME, nameLength);
  std::memcpy(out + NAT_OLD_BASE_SIZE, image + HDR_FIELDS, NAT_FIELD_DESC_SIZE * count);
  return length;
}

namespace {
bool writeHeader(DM_FILE_T* cf, bool withCopy) {
  if (natErrorPending()) return true;
  // Takes the header lock only when the caller does not hold it, and releases only a lock taken
  // here, so callers can group several writes under one lock.
  bool took = !cf->headerLocked;
  if (took && dmLockHeader(cf)) return true;
  if (cf->header[HDR_VERSION] != NAT_VERSION_OLD) cf->header[HDR_VERSION] = cf->header[HDR_REVISION];
  uint8_t image[NAT_HEADER_SIZE];
  uint32_t length = dmEncodeHeader(cf, image);
  uint8_t err = FIO_OK;
  isHeldWriteAt(&cf->dataFile, image, &err, length, 0);
  bool failed = err != FIO_OK;
  if (failed) apiPostError(NATERR_CREATE_WRITE, cf->dataFile.name);
  if (!failed) failed = dmWriteCounters(cf);
  // The copy is made only after the data file took both header and counters, and only for the
  // current layout with integrity on. A failed copy posts its error but does not change the return
  // value.
  if (!failed && withCopy && length == NAT_HEADER_SIZE && dmHasIntegrity(cf)) {
    char root[NAT_PATH_SIZE], name[NAT_PATH_SIZE];
    dmRootPath(cf, root);
    natCompanionName(root, ".hdr", name);
    FIO_FILE_T copy;
    fioInitRecord(&copy, name);
    if (fioCreate(&copy, name, &err) != FIO_OK) {
      apiPostError(NATERR_HDR_CREATE, name);
    } else {
      fioWriteAt(&copy, image, &err, NAT_HEADER_SIZE, 0);
      // The result is saved before closing, because fioClose reuses err. The file is closed before
      // a badly written copy is deleted.
      bool bad = err != FIO_OK;
      fioClose(&copy, &err);
      if (bad) {
        apiPostError(NATERR_HDR_WRITE, name);
        fioDelete(name, &err);
      }
    }
  }
  if (took) dmUnlockHeader(cf);
  return failed;
}
}  // namespace

bool dmWriteHeader(DM_FILE_T* cf) { return writeHeader(cf, true); }
bool dmWriteHeaderPlain(DM_FILE_T* cf) { return writeHeader(cf, false); }

bool dmReadCounters(DM_FILE_T* cf) {
  if (natErrorPending()) return true;
  uint8_t block[NAT_COUNTERS_SIZE];
  if (!readAt(&cf->dataFile, block, NAT_COUNTERS_SIZE, 0)) {
    apiPostError(NATERR_COUNTERS_READ, cf->dataFile.name);
    return true;
  }
  // The byte order comes from the header in memory, since the block read here ends before that
  // field.
  bool big = bigEndian(cf->header);
  if (dmHasIntegrity(cf) && cf->header[HDR_VERSION] != NAT_VERSION_OLD &&
      fileOrder16(natCrc16(block, NAT_COUNTERS_CHECKED), big) != natGet16(block, HDR_COUNTERS_CRC)) {
    apiPostError(NATERR_COUNTERS_CRC, cf->dataFile.name);
    return true;
  }
  // The counters in memory change only after the read and the checksum passed; until then the old
  // values stay.
  for (uint32_t at = 0; at < NAT_COUNTERS_CHECKED; at += 4) {
    if (big) swapBytes(block + at, 4);
    natPut32(cf->header, at, natGet32(block, at));
  }
  return false;
}

bool dmWriteCounters(DM_FILE_T* cf) {
  if (natErrorPending()) return true;
  uint8_t block[NAT_COUNTERS_SIZE];
  std::memset(block, 0, sizeof block);
  bool big = bigEndian(cf->header);
  for (uint32_t at = 0; at < NAT_COUNTERS_CHECKED; at += 4) {
    natPut32(block, at, natGet32(cf->header, at));
    // Each counter is swapped in the block, not in cf->header, and before the checksum is taken,
    // matching the order in which dmReadCounters checks it.
    if (big) swapBytes(block + at, 4);
  }
  if (dmHasIntegrity(cf) && cf->header[HDR_VERSION] != NAT_VERSION_OLD)
    natPut16(block, HDR_COUNTERS_CRC, fileOrder16(natCrc16(block, NAT_COUNTERS_CHECKED), big));
  uint8_t err = FIO_OK;
  isHeldWriteAt(&cf->dataFile, block, &err, NAT_COUNTERS_SIZE, 0);
  if (err != FIO_OK) {
    apiPostError(NATERR_CREATE_WRITE, cf->dataFile.name);
    return true;
  }
  return false;
}

// Without multi-user locking the counters in memory are taken as current and the file is not read.
void dmRefreshCounters(DM_FILE_T* cf) {
  if (optRuntimeFlags & OPT_MULTIUSER_LOCKING) dmReadCounters(cf);
}

// Reads under the header lock, so that a process updating the counters under the same lock cannot
// be caught halfway. Nothing is returned; callers such as findByNumber test natErrorPending
// afterwards.
void dmRefreshCountersLocked(DM_FILE_T* cf) {
  if (!(optRuntimeFlags & OPT_MULTIUSER_LOCKING) || natErrorPending()) return;
  bool took = !cf->headerLocked;
  if (took && dmLockHeader(cf)) return;
  dmReadCounters(cf);
  if (took) dmUnlockHeader(cf);
}

// Expects raw in file order and tests both sums whether or not integrity is on. Bit 1 means the
// counters differ, bit 2 the header; 0 means both match and 3 that neither does. No error is
// posted.
int dmHeaderCheckState(const uint8_t* raw) {
  const bool big = bigEndian(raw);
  int state = 0;
  uint16_t counters = natGet16(raw, HDR_COUNTERS_CRC);
  if (fileOrder16(natCrc16(raw, NAT_COUNTERS_CHECKED), big) != counters) state |= 1;
  if (fileOrder16(headerCrc(raw), big) != natGet16(raw, HDR_CRC)) state |= 2;
  return state;
}
