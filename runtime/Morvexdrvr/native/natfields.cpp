// Field and index descriptors of the header, the field-to-index map and the
// main index of a field.
#include <cctype>
#include <cstring>

#include "dbapi.h"
#include "natfile.h"

namespace {
// Field numbers start at 1; 0 would point before the first descriptor, so callers that accept
// field 0 test for it first.
uint8_t* fieldDesc(DM_FILE_T* cf, uint32_t f) { return cf->header + HDR_FIELDS + NAT_FIELD_DESC_SIZE * (f - 1); }
const uint8_t* fieldDesc(const DM_FILE_T* cf, uint32_t f) {
  return cf->header + HDR_FIELDS + NAT_FIELD_DESC_SIZE * (f - 1);
}
const uint8_t* indexDesc(const DM_FILE_T* cf, uint32_t i) {
  return cf->header + HDR_INDEXES + NAT_INDEX_DESC_SIZE * (i - 1);
}
bool isTextLike(uint8_t type) { return type == NAT_TEXT || type == NAT_BINARY; }
// Text and binary lengths are stored in units of 16 bytes as a 12-bit number: the low nibble of
// byte 2 above byte 3. The largest is 4095 * 16 = 65520, which still fits 16 bits.
enum : uint32_t { TEXT_LENGTH_UNIT = 16 };
}  // namespace

// Sets only the fields named here and leaves the rest of the header as it was. A record longer
// than a block, or of length 0, still gets one record per block, so the stored value is never
// zero.
void dmInitHeader(DM_FILE_T* cf, uint32_t recordLength, uint32_t fieldCount, uint32_t maxRecords) {
  uint8_t* h = cf->header;
  h[HDR_REVISION] = NAT_REVISION_30;
  h[HDR_VERSION] = NAT_VERSION_30;
  h[HDR_BLOCKS] = NAT_HEADER_BLOCKS;
  h[HDR_BYTE_ORDER] = NAT_LITTLE_ENDIAN;
  h[HDR_FIELD_COUNT] = static_cast<uint8_t>(fieldCount);
  natPut16(h, HDR_RECORD_LENGTH, static_cast<uint16_t>(recordLength));
  uint32_t perBlock = recordLength ? NAT_BLOCK_SIZE / recordLength : 1;
  natPut16(h, HDR_PER_BLOCK, static_cast<uint16_t>(perBlock ? perBlock : 1));
  natPut32(h, HDR_MAX_RECORDS, maxRecords);
}

// Keeps what follows the last separator or colon, up to the first dot, in upper case:
// "data/cust.dat" becomes "CUST". The whole slot is zeroed first, so a shorter name leaves no old
// letters and stays terminated.
void dmSetRootName(DM_FILE_T* cf, const char* name) {
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  size_t n = std::strcspn(base, ".");
  if (n > NAT_TABLE_NAME_MAX) n = NAT_TABLE_NAME_MAX;
  uint8_t* out = cf->header + HDR_ROOT_NAME;
  std::memset(out, 0, NAT_TABLE_NAME_MAX + 1);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(base[i])));
}

void dmGetField(const DM_FILE_T* cf, uint32_t f, NAT_FIELD_T* out) {
  const uint8_t* d = fieldDesc(cf, f);
  out->offset = natGet16(d, 0);
  out->type = d[4];
  if (isTextLike(d[4])) {
    // With low nibble 1 and byte 3 equal to 2 this gives 16 * (256 + 2) = 4128.
    out->length = static_cast<uint16_t>(TEXT_LENGTH_UNIT * ((d[2] & 15) * 256 + d[3]));
    out->fraction = 0;
  } else {
    out->length = d[3];
    out->fraction = (d[4] == NAT_NUMERIC) ? (d[2] & 15) : 0;
  }
  out->mainIndex = d[2] >> 4;
  out->relatedFile = d[5];
  // Revision 4.0 adds four high bits from byte 7. File 300 is 0x12C, so byte 5 holds 0x2C and the
  // high nibble of byte 7 holds 1.
  if (cf->header[HDR_REVISION] == NAT_REVISION_40) out->relatedFile |= static_cast<uint16_t>((d[7] >> 4) << 8);
  out->relatedField = d[6];
}

void dmSetField(DM_FILE_T* cf, uint32_t f, const NAT_FIELD_T* field) {
  // A related file above 255 needs the high bits that dmGetField reads only in revision 4.0, so
  // the header moves up to it. The old layout cannot, and the call ends before the descriptor is
  // touched.
  if (field->relatedFile > 255) {
    if (cf->header[HDR_VERSION] == NAT_VERSION_OLD) {
      apiPostError(DBERR_BAD_ARGUMENT, nullptr);
      return;
    }
    cf->header[HDR_REVISION] = NAT_REVISION_40;
    cf->header[HDR_VERSION] = NAT_VERSION_40;
  }
  uint8_t* d = fieldDesc(cf, f);
  natPut16(d, 0, field->offset);
  uint8_t low;
  if (isTextLike(field->type)) {
    // The division rounds down: a length of 40 is stored as 2 units and reads back as 32.
    uint32_t units = field->length / TEXT_LENGTH_UNIT;
    low = static_cast<uint8_t>((units >> 8) & 15);
    d[3] = static_cast<uint8_t>(units);
  } else {
    low = field->type == NAT_NUMERIC ? (field->fraction & 15) : 0;
    d[3] = static_cast<uint8_t>(field->length);
  }
  d[2] = static_cast<uint8_t>(low | (field->mainIndex & 15) << 4);
  d[4] = field->type;
  d[5] = static_cast<uint8_t>(field->relatedFile);
  d[6] = field->relatedField;
  // The low nibble of byte 7 is not ours and is carried over unchanged.
  d[7] = static_cast<uint8_t>((d[7] & 15) | ((field->relatedFile >> 8) & 15) << 4);
}

void dmGetIndex(const DM_FILE_T* cf, uint32_t i, NAT_INDEX_T* out) {
  const uint8_t* d = indexDesc(cf, i);
  out->segments = d[0] & NAT_INDEX_SEGMENT_MASK;
  out->batch = (d[0] & NAT_INDEX_TYPE_BIT) != 0;
  std::memcpy(out->field, d + 1, NAT_MAX_SEGMENTS);
  std::memcpy(out->flags, d + 1 + NAT_MAX_SEGMENTS, NAT_MAX_SEGMENTS);
}

// Returns the highest index number that has segments, or 0 when no index is defined; gaps below it
// are possible.
uint32_t dmLastIndex(const DM_FILE_T* cf) {
  for (uint32_t i = NAT_MAX_INDEXES; i >= 1; --i)
    if (indexDesc(cf, i)[0] & NAT_INDEX_SEGMENT_MASK) return i;
  return 0;
}

void dmSetIndex(DM_FILE_T* cf, uint32_t i, const NAT_INDEX_T* index) {
  uint8_t* d = cf->header + HDR_INDEXES + NAT_INDEX_DESC_SIZE * (i - 1);
  std::memset(d, 0, NAT_INDEX_DESC_SIZE);
  d[0] = static_cast<uint8_t>((index->segments & NAT_INDEX_SEGMENT_MASK) | (index->batch ? NAT_INDEX_TYPE_BIT : 0));
  std::memcpy(d + 1, index->field, NAT_MAX_SEGMENTS);
  std::memcpy(d + 1 + NAT_MAX_SEGMENTS, index->flags, NAT_MAX_SEGMENTS);
}

uint32_t dmIndexKeyLength(const DM_FILE_T* cf, uint32_t i) {
  NAT_INDEX_T x;
  dmGetIndex(cf, i, &x);
  uint32_t total = 0;
  // The mask may let through a count above NAT_MAX_SEGMENTS, so the loop is bounded by the array
  // as well. A segment of field 0, or of a field past the last one, counts as the record number.
  for (uint32_t s = 0; s < x.segments && s < NAT_MAX_SEGMENTS; ++s) {
    uint32_t f = x.field[s];
    if (f == 0 || f > dmFieldCount(cf)) {
      total += NAT_RECNUM_KEY_LENGTH;
      continue;
    }
    total += fieldDesc(cf, f)[3];
  }
  return total;
}

// Entry f gets bit i - 1 when index i depends on field f; entry 0 stands for the record number.
// The map is derived from the descriptors, so it must be built again after they change and before
// dmMainIndex is used.
void dmBuildFieldIndexMap(DM_FILE_T* cf) {
  std::memset(cf->fieldIndexMap, 0, sizeof cf->fieldIndexMap);
  uint32_t count = dmFieldCount(cf);
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    NAT_INDEX_T x;
    dmGetIndex(cf, i, &x);
    uint16_t bit = static_cast<uint16_t>(1u << (i - 1));
    for (uint32_t s = 0; s < x.segments && s < NAT_MAX_SEGMENTS; ++s) {
      uint32_t sf = x.field[s];
      if (sf > count) continue;
      cf->fieldIndexMap[sf] |= bit;
      if (sf == 0) continue;
      // Fields whose bytes overlap the segment's bytes belong to the index too.
      NAT_FIELD_T seg;
      dmGetField(cf, sf, &seg);
      for (uint32_t f = 1; f <= count; ++f) {
        NAT_FIELD_T other;
        dmGetField(cf, f, &other);
        // The ranges are half-open. A segment at offset 1 with length 10 overlaps a field at
        // offset 8, but not one at offset 11. Empty fields overlap nothing.
        if (f != sf && other.length && seg.length && other.offset < seg.offset + seg.length &&
            seg.offset < other.offset + other.length)
          cf->fieldIndexMap[f] |= bit;
      }
    }
  }
}

// The field's own choice wins while that index still covers the field; otherwise the lowest
// covering index is taken. With map 0110 binary and no valid choice the answer is 2. Field 0 has
// no descriptor, so it goes straight to the lowest one.
uint32_t dmMainIndex(const DM_FILE_T* cf, uint32_t f) {
  uint16_t map = cf->fieldIndexMap[f];
  if (!map) return 0;
  uint32_t own = f ? fieldDesc(cf, f)[2] >> 4 : 0;
  if (own && (map >> (own - 1) & 1)) return own;
  for (uint32_t i = 1; i <= 15; ++i)
    if (map >> (i - 1) & 1) return i;
  return 0;
}

// Rewrites only the high nibble of byte 2, keeping the length or fraction bits below it. True
// means the header in memory changed; nothing is written to disk here.
bool dmFixMainIndexes(DM_FILE_T* cf) {
  bool changed = false;
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    uint8_t* d = fieldDesc(cf, f);
    uint8_t want = static_cast<uint8_t>((d[2] & 15) | dmMainIndex(cf, f) << 4);
    if (want != d[2]) {
      d[2] = want;
      changed = true;
    }
  }
  return changed;
}
