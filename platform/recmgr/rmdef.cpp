// File definitions: the Create buffer read in, checked, and written back as
// the Stat answer.
#include <algorithm>
#include <cstring>

#include "platform/recmgr/rmpriv.h"

namespace {

// Turns the little-endian bytes of a Create buffer into an RM_DEF_T, checks it and lays it out
// again for Stat. rmDefParse reads the header, then the key segments, then the collating tables,
// and ends in rmDefCheck. That check also fills in derived fields such as rawLength, so a
// definition is ready for use only once it has returned RM_OK. rmStatWrite uses the same offsets
// in the same order, into a buffer sized by rmStatLength.
uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

bool isString(uint8_t type) { return type == RM_TYPE_STRING || type == RM_TYPE_LSTRING || type == RM_TYPE_ZSTRING; }

// Widths each type accepts (0: any).
bool widthFits(uint8_t type, uint16_t length) {
  switch (type) {
    case RM_TYPE_IEEE:
    case RM_TYPE_BFLOAT:
      return length == 4 || length == 8;
    case RM_TYPE_DATE:
    case RM_TYPE_TIME:
      return length == 4;
    case RM_TYPE_AUTOINCREMENT:
      return length == 1 || length == 2 || length == 4 || length == 8;
    case RM_TYPE_NULL_INDICATOR:
      return length == 1;
    default:
      return true;
  }
}

}  // namespace

// Keys are matched by number, not by place, since numbers may have gaps. The pointer leads into
// `keys` and dies when that vector is changed or replaced.
const RM_KEY_T* RM_DEF_T::key(int number) const {
  for (const auto& k : keys)
    if (k.number == number) return &k;
  return nullptr;
}

int RM_DEF_T::segmentCount() const {
  int n = 0;
  for (const auto& k : keys) n += int(k.segments.size());
  return n;
}

int16_t rmDefParse(const uint8_t* b, uint32_t length, RM_DEF_T* def) {
  if (!b || length < RM_FILE_DEF) return RM_BAD_DEF;
  *def = RM_DEF_T();
  def->recordLength = get16(b);
  def->pageSize = get16(b + 2);
  const int keyCount = b[4];
  def->version = b[5] ? b[5] : uint8_t(RM_FILE_VERSION);
  def->fileFlags = get16(b + 10);
  uint32_t at = RM_FILE_DEF;
  int acsCount = 0;
  for (int k = 0; k < keyCount; ++k) {
    RM_KEY_T key;
    for (;;) {
      if (at + RM_KEY_DEF > length) return RM_BAD_DEF;
      const uint8_t* s = b + at;
      at += RM_KEY_DEF;
      RM_SEGMENT_T seg{get16(s), get16(s + 2), get16(s + 4), s[10], s[11], s[15]};
      // A segment without RM_KEY_SEGMENTED ends the key. The key takes its number from byte 14 of
      // its first segment if RM_FILE_KEY_NUMBERS is set, otherwise from its order in the buffer.
      if (key.segments.empty()) key.number = (def->fileFlags & RM_FILE_KEY_NUMBERS) ? s[14] : k;
      // Table numbers count from 0, so the highest one used sets how many tables must follow the
      // segments: numbers 0 and 2 call for three.
      if (seg.flags & RM_KEY_ACS) acsCount = std::max(acsCount, seg.acs + 1);
      key.segments.push_back(seg);
      if (!(seg.flags & RM_KEY_SEGMENTED)) break;
      if (key.segments.size() > RM_KEY_BYTES_MAX) return RM_BAD_DEF;
    }
    def->keys.push_back(std::move(key));
  }
  // Summed in 64 bits so that the table bytes cannot wrap past `length`.
  if (uint64_t(at) + uint64_t(acsCount) * RM_ACS_SIZE > length) return RM_BAD_DEF;
  for (int i = 0; i < acsCount; ++i, at += RM_ACS_SIZE)
    def->acs.emplace_back(reinterpret_cast<const char*>(b + at), RM_ACS_SIZE);
  return rmDefCheck(def);
}

int16_t rmDefCheck(RM_DEF_T* def) {
  if (def->recordLength == 0) return RM_BAD_DEF;
  if (def->pageSize == 0) def->pageSize = 4096;
  if (def->pageSize % 512 != 0) return RM_BAD_DEF;
  if (def->keys.size() > RM_KEY_MAX) return RM_BAD_DEF;
  for (const auto& a : def->acs)
    if (a.size() != RM_ACS_SIZE) return RM_BAD_DEF;
  // Sorting puts two keys with the same number side by side, so one look at the neighbour finds
  // them.
  std::sort(def->keys.begin(), def->keys.end(),
            [](const RM_KEY_T& x, const RM_KEY_T& y) { return x.number < y.number; });
  for (size_t i = 0; i < def->keys.size(); ++i) {
    RM_KEY_T& key = def->keys[i];
    if (key.number < 0 || key.number >= RM_KEY_MAX) return RM_BAD_DEF;
    if (i > 0 && def->keys[i - 1].number == key.number) return RM_BAD_DEF;
    if (key.segments.empty()) return RM_BAD_DEF;
    key.rawLength = 0;
    key.duplicates = (key.segments[0].flags & RM_KEY_DUPLICATES) != 0;
    key.autoIncrement = key.segments.size() == 1 && key.segments[0].type == RM_TYPE_AUTOINCREMENT;
    for (size_t s = 0; s < key.segments.size(); ++s) {
      RM_SEGMENT_T& seg = key.segments[s];
      const bool last = s + 1 == key.segments.size();
      // Positions count from 1: position 5 with length 4 covers bytes 4 to 7 and needs a record
      // length of at least 8.
      if (seg.position == 0 || seg.length == 0 || uint32_t(seg.position) - 1 + seg.length > def->recordLength)
        return RM_BAD_DEF;
      if (!widthFits(seg.type, seg.length)) return RM_BAD_DEF;
      if (seg.type == RM_TYPE_NULL_INDICATOR && last) return RM_BAD_DEF;
      if ((seg.flags & RM_KEY_ACS) && isString(seg.type) && seg.acs >= def->acs.size()) return RM_BAD_DEF;
      // The last segment loses the continuation flag and the others gain it; the duplicates flag
      // follows the first segment throughout, so rmStatWrite reports a consistent chain.
      seg.flags = uint16_t(last ? seg.flags & ~RM_KEY_SEGMENTED : seg.flags | RM_KEY_SEGMENTED);
      seg.flags = uint16_t(key.duplicates ? seg.flags | RM_KEY_DUPLICATES : seg.flags & ~RM_KEY_DUPLICATES);
      key.rawLength += seg.length;
    }
    if (key.rawLength > RM_KEY_BYTES_MAX) return RM_BAD_DEF;
  }
  return RM_OK;
}

uint32_t rmStatLength(const RM_DEF_T& def) {
  return RM_FILE_DEF + RM_KEY_DEF * uint32_t(def.segmentCount()) + RM_ACS_SIZE * uint32_t(def.acs.size());
}

// `out` must hold rmStatLength(def) bytes. Bytes that no field fills stay zero from the memset.
void rmStatWrite(const RM_DEF_T& def, uint32_t records, uint8_t* out) {
  std::memset(out, 0, rmStatLength(def));
  put16(out, def.recordLength);
  put16(out + 2, def.pageSize);
  out[4] = uint8_t(def.keys.size());
  out[5] = def.version;
  put32(out + 6, records);
  put16(out + 10, def.fileFlags);
  uint8_t* s = out + RM_FILE_DEF;
  for (const auto& key : def.keys)
    for (const auto& seg : key.segments) {
      put16(s, seg.position);
      put16(s + 2, seg.length);
      put16(s + 4, seg.flags);
      s[10] = seg.type;
      s[11] = seg.nullValue;
      s[14] = uint8_t(key.number);
      s[15] = seg.acs;
      s += RM_KEY_DEF;
    }
  for (const auto& a : def.acs) {
    std::memcpy(s, a.data(), RM_ACS_SIZE);
    s += RM_ACS_SIZE;
  }
}
