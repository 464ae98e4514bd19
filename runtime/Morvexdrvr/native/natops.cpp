// Key-only buffers: the fields of a found key written back into the record
// buffer, the state of each field, and the read of the whole record when a
// field the key did not give exactly is needed. Also the detach of a record.
#include <cstring>

#include "collate.h"
#include "dbneeds.h"
#include "natops.h"
#include "natprivate.h"

namespace {
enum : uint8_t { NUMERIC_NEGATIVE_LIMIT = 16, NUMERIC_FLIP = 15 };

struct NAT_OPS_STATE_T {
  int findReadMode;
  // Inverse of the collating order, rebuilt when the order changes.
  uint8_t order[256];
  uint8_t inverse[256];
  bool inverseBuilt;
  bool oneToOne;  // every weight belongs to one character only
};
NAT_OPS_STATE_T natOps = {NAT_READ_ON_NEED, {}, {}, false, false};

const uint8_t* inverseOf(const uint8_t* order) {
  if (!natOps.inverseBuilt || std::memcmp(order, natOps.order, sizeof natOps.order) != 0) {
    std::memcpy(natOps.order, order, sizeof natOps.order);
    bool seen[256] = {};
    natOps.oneToOne = true;
    std::memset(natOps.inverse, 0, sizeof natOps.inverse);
    for (int c = 255; c >= 0; --c) {  // the lowest character wins a shared weight
      uint8_t w = order[c];
      if (seen[w]) natOps.oneToOne = false;
      seen[w] = true;
      natOps.inverse[w] = static_cast<uint8_t>(c);
    }
    natOps.inverseBuilt = true;
  }
  return natOps.inverse;
}

// Loads the current record of `cf`, whichever table is selected.
void loadRecordOf(DM_FILE_T* cf) {
  DM_FILE_T* selected = dmSel.cfile;
  dmSel.cfile = cf;
  dmLoadRecord();
  dmSel.cfile = selected;
}
}  // namespace

void dmSetFindReadMode(int mode) { natOps.findReadMode = mode; }
int dmFindReadMode() { return natOps.findReadMode; }

void dmMarkKeyOnly(DM_FILE_T* cf) {
  cf->keyOnly = true;
  std::memset(cf->fieldState, NAT_FIELD_NOT_LOADED, sizeof cf->fieldState);
}

void dmClearKeyOnly(DM_FILE_T* cf) { cf->keyOnly = false; }

void dmMarkField(DM_FILE_T* cf, uint32_t field, uint8_t state) {
  uint32_t count = dmFieldCount(cf);
  if (field > count) return;
  cf->fieldState[field] = state;
  if (field == 0) return;
  NAT_FIELD_T f;
  dmGetField(cf, field, &f);
  if (f.type != NAT_OVERLAP) return;
  for (uint32_t o = 1; o <= count; ++o) {
    NAT_FIELD_T in;
    dmGetField(cf, o, &in);
    if (o != field && in.length && in.offset >= f.offset && in.offset + in.length <= f.offset + f.length)
      cf->fieldState[o] = state;
  }
}

void dmComplete(DM_FILE_T* cf) {
  if (!cf || !cf->keyOnly || natErrorPending()) return;
  loadRecordOf(cf);
}

void dmCompleteForField(DM_FILE_T* cf, uint32_t field) {
  if (!cf || !cf->keyOnly || !cf->recordActive || natErrorPending()) return;
  int mode = natOps.findReadMode;
  uint8_t state = cf->fieldState[field <= dmFieldCount(cf) ? field : 0];
  if (field == 0 || field > dmFieldCount(cf)) state = NAT_FIELD_EXACT;
  bool loaded = state == NAT_FIELD_EXACT || (state == NAT_FIELD_UPPER && mode == NAT_READ_ACCEPT_UPPER);
  if (mode == NAT_READ_ALWAYS || !loaded) loadRecordOf(cf);
}

void dmUnpackKey(DM_FILE_T* cf, int index, const uint8_t* key, const IS_INDEX_DEF_T* known) {
  dmMarkKeyOnly(cf);
  cf->recordActive = true;
  cf->recordChanged = false;
  cf->originalSaved = false;
  cf->readUnderLock = txNestingCount() > 0;
  IS_INDEX_DEF_T made;
  if (!known && !dmIndexDef(cf, index, &made)) return;
  const IS_INDEX_DEF_T& def = known ? *known : made;
  NAT_INDEX_T x;
  dmGetIndex(cf, static_cast<uint32_t>(index), &x);
  const uint8_t* inverse = inverseOf(def.collate);
  uint32_t at = 0;
  for (uint32_t s = 0; s < def.segmentCount; ++s) {
    const IS_SEGMENT_T& seg = def.segments[s];
    const uint8_t* in = key + at;
    at += seg.length;
    if (seg.type == IS_SEG_RECORD_NUMBER) continue;
    uint8_t bytes[IS_MAX_KEY];  // the segment's bytes, every one set below
    for (uint32_t j = 0; j < seg.length; ++j)
      bytes[j] = (seg.flags & IS_SEG_DESCENDING) ? static_cast<uint8_t>(~in[j]) : in[j];
    uint8_t state = NAT_FIELD_EXACT;
    if (seg.type == IS_SEG_NUMERIC && bytes[0] < NUMERIC_NEGATIVE_LIMIT) {
      bytes[0] = static_cast<uint8_t>(NUMERIC_FLIP - bytes[0]);
      for (uint32_t j = 1; j < seg.length; ++j) bytes[j] = static_cast<uint8_t>(~bytes[j]);
    } else if (seg.type == IS_SEG_ASCII) {
      for (uint32_t j = 0; j < seg.length; ++j) bytes[j] = inverse[bytes[j]];
      // Weights shared by several characters give no value back.
      if (!natOps.oneToOne) state = NAT_FIELD_NOT_LOADED;
      else if (seg.flags & IS_SEG_IGNORE_CASE) state = NAT_FIELD_UPPER;
    }
    std::memcpy(cf->recordBuffer + seg.offset, bytes, seg.length);
    dmMarkField(cf, x.field[s], state);
  }
}

void dmDetach(int32_t file) {
  if (dmSelect(file, 0)) return;
  DM_FILE_T* cf = dmSel.cfile;
  dmComplete(cf);
  if (natErrorPending()) return;
  dmRelease();
  cf->recordChanged = true;
  cf->recordActive = false;
  cf->originalSaved = true;
  cf->touchedIndexes = NAT_ALL_INDEXES;
  cf->keyOnly = false;
}
