// The layout of a structure: where each field lies in the record, how long
// the record must be, and the key lengths its indexes may have.
#include "builtin.h"
#include "natfile.h"
#include "mxerror.h"
#include "mxheap.h"

namespace {
enum : uint32_t {
  MIN_RECORD_LENGTH = 8,
  SMALL_RECORD_LIMIT = 256,   // up to this length records share 512-byte blocks
  LARGE_RECORD_UNIT = 128,
  MAX_STRUCTURE_RECORD = 16384,
};
}  // namespace

// Gives the record length that wastes the least space for the bytes needed; 0 is treated as 1.
uint32_t natRoundRecordLength(uint32_t needed) {
  if (needed < 1) needed = 1;
  // Takes the longest record that still fits as many times in a block: 100 bytes fit five times in
  // 512, so the length becomes 102.
  if (needed <= SMALL_RECORD_LIMIT) return NAT_BLOCK_SIZE / (NAT_BLOCK_SIZE / needed);
  // Longer records go up to the next multiple of 128, so 300 becomes 384.
  return (needed + LARGE_RECORD_UNIT - 1) / LARGE_RECORD_UNIT * LARGE_RECORD_UNIT;
}

// Assigns field offsets and then the record length. True means failure, including an error that
// was already pending on entry.
bool natApplyLayout(DM_FILE_T* cf) {
  if (errState.pending) return true;
  uint32_t count = dmFieldCount(cf);
  uint32_t running = 1, sum = 0, overlapEnd = 0;
  for (uint32_t f = 1; f <= count; ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    // An overlap field does not advance the running offset. Offset 0 means it has no place yet and
    // gets the next free one; any other offset is kept.
    if (d.type == NAT_OVERLAP) {
      if (d.offset == 0) d.offset = static_cast<uint16_t>(running);
      uint32_t end = d.length ? d.offset + d.length - 1u : d.offset;
      if (end > overlapEnd) overlapEnd = end;
    } else {
      d.offset = static_cast<uint16_t>(running);
      running += d.length;
      sum += d.length;
    }
    dmSetField(cf, f, &d);
  }
  // An overlap may reach past the last ordinary field: with 20 bytes of fields and an overlap at
  // offset 17 of length 10, the record needs 26.
  uint32_t needed = sum > overlapEnd ? sum : overlapEnd;
  if (needed < MIN_RECORD_LENGTH) needed = MIN_RECORD_LENGTH;
  uint32_t length = natRoundRecordLength(needed);
  if (length > MAX_STRUCTURE_RECORD) {
    apiPostError(NAT_ERR_RECORD_TOO_LONG, nullptr);
    return true;
  }
  uint32_t stored = dmRecordLength(cf);
  // The record length only grows here; removing or shortening fields leaves it as it was.
  if (stored < length) stored = length;
  if (stored > SMALL_RECORD_LIMIT && stored % LARGE_RECORD_UNIT)
    stored = (stored + LARGE_RECORD_UNIT - 1) / LARGE_RECORD_UNIT * LARGE_RECORD_UNIT;
  if (stored > MAX_STRUCTURE_RECORD) {
    apiPostError(NAT_ERR_RECORD_TOO_LONG, nullptr);
    return true;
  }
  natPut16(cf->header, HDR_RECORD_LENGTH, static_cast<uint16_t>(stored));
  uint32_t perBlock = NAT_BLOCK_SIZE / stored;
  // A record longer than a block makes the division 0, which is stored as 1.
  natPut16(cf->header, HDR_PER_BLOCK, static_cast<uint16_t>(perBlock ? perBlock : 1));
  return false;
}

// On failure the index map and main indexes are left as they were.
bool natRecomputeLayout(DM_FILE_T* cf) {
  // Offsets first: the index-usage masks compare the bytes fields cover.
  if (natApplyLayout(cf)) return true;
  dmBuildFieldIndexMap(cf);
  dmFixMainIndexes(cf);
  return false;
}

// Stops at the first index whose key is too long, so a single error is posted.
bool natCheckKeyLengths(const DM_FILE_T* cf) {
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    if (dmIndexKeyLength(cf, i) > NAT_MAX_KEY_LENGTH) {
      apiPostError(NAT_ERR_KEY_TOO_LONG, nullptr);
      return true;
    }
  }
  return false;
}

// The caller owns the block. Its name array has room for the maximum number of fields from the
// start, so fields can be inserted without reallocating it.
DM_FILE_T* natNewStructureBlock() {
  DM_FILE_T* cf = dmNewFile();
  if (!cf) return nullptr;
  if (!mx_newzero(reinterpret_cast<void**>(&cf->fieldNames), NAT_FIELD_NAME_SIZE * NAT_MAX_FIELDS)) {
    dmFreeFile(cf);
    return nullptr;
  }
  cf->header[HDR_REVISION] = NAT_REVISION_30;
  cf->header[HDR_VERSION] = NAT_VERSION_30;
  cf->header[HDR_BLOCKS] = NAT_HEADER_BLOCKS;
  cf->header[HDR_BYTE_ORDER] = NAT_LITTLE_ENDIAN;
  return cf;
}
