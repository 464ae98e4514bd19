// Keys of records: the segments of an index, in order, each turned into bytes
// whose unsigned order is the order of the field values.
#include <cstring>

#include "btree.h"
#include "mxerror.h"

namespace {

enum : uint8_t { NUMERIC_NEGATIVE_LIMIT = 16, NUMERIC_FLIP = 15 };

uint8_t defaultUpper(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c; }

int segmentLength(const IS_SEGMENT_T& s) {
  return s.type == IS_SEG_RECORD_NUMBER ? int(IS_NUMBER_SIZE) : int(s.length);
}

}  // namespace

int isKeyLength(const IS_INDEX_DEF_T* def) {
  if (!def || def->segmentCount == 0 || def->segmentCount > IS_MAX_SEGMENTS) return 0;
  int n = 0;
  for (int i = 0; i < def->segmentCount; ++i) n += segmentLength(def->segments[i]);
  return n;
}

int isBuildKey(const IS_INDEX_DEF_T* def, const uint8_t* record, uint32_t recordLength,
               uint32_t recordNumber, uint8_t* key) {
  if (!def || def->segmentCount == 0 || def->segmentCount > IS_MAX_SEGMENTS || !key) {
    error(IS_ERR_NO_SEGMENTS);
    return 0;
  }
  int n = 0;
  for (int i = 0; i < def->segmentCount; ++i) {
    const IS_SEGMENT_T& s = def->segments[i];
    const int len = segmentLength(s);
    const bool recnum = s.type == IS_SEG_RECORD_NUMBER;
    if (len == 0 || n + len > IS_MAX_KEY ||
        (!recnum && (!record || uint32_t(s.offset) + uint32_t(len) > recordLength))) {
      error(IS_ERR_NO_SEGMENTS);
      return 0;
    }
    uint8_t* out = key + n;
    const uint8_t* in = recnum ? nullptr : record + s.offset;
    switch (s.type) {
      case IS_SEG_RECORD_NUMBER:  // most significant byte first; the case flag has no meaning here
        out[0] = uint8_t(recordNumber >> 16);
        out[1] = uint8_t(recordNumber >> 8);
        out[2] = uint8_t(recordNumber);
        break;
      case IS_SEG_NUMERIC:
        std::memcpy(out, in, len);
        if (out[0] < NUMERIC_NEGATIVE_LIMIT) {  // negative: larger magnitudes sort lower
          out[0] = uint8_t(NUMERIC_FLIP - out[0]);
          for (int j = 1; j < len; ++j) out[j] = uint8_t(~out[j]);
        }
        break;
      case IS_SEG_ASCII:
        for (int j = 0; j < len; ++j) {
          uint8_t c = in[j];
          if (s.flags & IS_SEG_IGNORE_CASE) c = def->upper ? def->upper[c] : defaultUpper(c);
          out[j] = def->collate ? def->collate[c] : c;
        }
        break;
      default:  // date, overlap and the rest: their stored bytes
        std::memcpy(out, in, len);
        break;
    }
    if (s.flags & IS_SEG_DESCENDING)
      for (int j = 0; j < len; ++j) out[j] = uint8_t(~out[j]);
    n += len;
  }
  return n;
}
