// What writing a structure over its open file requires: converting every
// record when the layout of the stored data changes, rebuilding the indexes
// whose keys change, deleting the indexes that are gone.
#include "builtin.h"
#include "natfile.h"

namespace {
// Decides what a changed structure costs: converting the records, rebuilding indexes or deleting
// them. natCompareStructure asks recordsChange about the stored layout, then compares each index
// segment by segment through sameField, which follows overlap fields down to the fields beneath
// them. Fields of the new structure are matched to old ones through oldNumbers, so a renumbered
// field can still count as the same.
enum : uint32_t { COMPARED_INDEXES = 15 };

struct RAW_FIELD_T {
  uint16_t offset;
  uint8_t type, lengthByte, lowNibble;
};

RAW_FIELD_T rawField(const DM_FILE_T* cf, uint32_t f) {
  const uint8_t* d = cf->header + HDR_FIELDS + NAT_FIELD_DESC_SIZE * (f - 1);
  return {natGet16(d, 0), d[4], d[3], static_cast<uint8_t>(d[2] & 15)};
}

// Fields that hold no stored bytes of their own are skipped in the walk.
bool holdsData(const DM_FILE_T* cf, uint32_t f) {
  NAT_FIELD_T d;
  dmGetField(cf, f, &d);
  return d.type != NAT_OVERLAP && d.length != 0;
}

// Returns a number above dmFieldCount when no data field is left, which ends the walk in
// recordsChange.
uint32_t nextDataField(const DM_FILE_T* cf, uint32_t from) {
  while (from <= dmFieldCount(cf) && !holdsData(cf, from)) ++from;
  return from;
}

// Field numbers start at 1 but the array at 0; without an array the numbering is taken as
// unchanged.
uint32_t oldNumber(const uint32_t* oldNumbers, uint32_t f) { return oldNumbers ? oldNumbers[f - 1] : f; }

bool recordsChange(const DM_FILE_T* old, const DM_FILE_T* fresh, const uint32_t* oldNumbers) {
  if (natGet32(old->header, HDR_USED) == 0) return false;
  const uint8_t* a = old->header;
  const uint8_t* b = fresh->header;
  // Reuse counts in one direction only: switching it off forces a conversion, switching it on does
  // not.
  if (a[HDR_COMPRESSION] != b[HDR_COMPRESSION] || natGet16(a, HDR_RECORD_LENGTH) != natGet16(b, HDR_RECORD_LENGTH) ||
      a[HDR_BLOCKS] != b[HDR_BLOCKS] || (a[HDR_REUSE] && !b[HDR_REUSE]))
    return true;
  // Both structures are walked in step over data fields alone, so adding or removing an overlap
  // field does not by itself convert the records.
  uint32_t i = nextDataField(old, 1), j = nextDataField(fresh, 1);
  while (i <= dmFieldCount(old) && j <= dmFieldCount(fresh)) {
    RAW_FIELD_T x = rawField(old, i), y = rawField(fresh, j);
    if (oldNumber(oldNumbers, j) != i || x.type != y.type || x.offset != y.offset ||
        x.lengthByte != y.lengthByte || x.lowNibble != y.lowNibble)
      return true;
    i = nextDataField(old, i + 1);
    j = nextDataField(fresh, j + 1);
  }
  // Data fields left over on one side only mean that some were added or removed at the end.
  return (i <= dmFieldCount(old)) != (j <= dmFieldCount(fresh));
}

// Positions as the stored lengths add up, overlap fields counting 0.
void positions(const DM_FILE_T* cf, uint32_t* start) {
  uint32_t at = 1;
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    // With lengths 4, an overlap and 2, the starts are 1, 5 and 5.
    start[f] = at;
    if (d.type != NAT_OVERLAP) at += d.length;
  }
}

struct OVERLAPPED_T {
  uint32_t count;
  uint32_t field[NAT_MAX_FIELDS];
  int32_t relStart, relEnd;
};

void overlapped(const DM_FILE_T* cf, uint32_t o, OVERLAPPED_T* out) {
  uint32_t start[NAT_MAX_FIELDS + 1];
  positions(cf, start);
  NAT_FIELD_T od;
  dmGetField(cf, o, &od);
  int32_t from = od.offset, to = od.offset + od.length - 1;
  out->count = 0;
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    NAT_FIELD_T d;
    dmGetField(cf, f, &d);
    if (d.type == NAT_OVERLAP || d.length == 0) continue;
    // Both ranges are inclusive, so sharing a single byte is enough to count.
    int32_t a = static_cast<int32_t>(start[f]), b = a + d.length - 1;
    if (a <= to && from <= b) out->field[out->count++] = f;
  }
  if (out->count) {
    // Distances are taken from the starts of the first and last covered fields, so an overlap that
    // moves along with its fields compares equal. For bytes 6 to 9 over fields starting at 5 and
    // 8, both values are 1.
    out->relStart = from - static_cast<int32_t>(start[out->field[0]]);
    out->relEnd = to - static_cast<int32_t>(start[out->field[out->count - 1]]);
  }
}

bool sameField(const DM_FILE_T* old, uint32_t i, const DM_FILE_T* fresh, uint32_t j, const uint32_t* oldNumbers,
               bool throughOverlap);

bool sameOverlap(const DM_FILE_T* old, uint32_t i, const DM_FILE_T* fresh, uint32_t j, const uint32_t* oldNumbers) {
  OVERLAPPED_T a, b;
  overlapped(old, i, &a);
  overlapped(fresh, j, &b);
  if (a.count != b.count) return false;
  // The distances are set only when some field is covered, hence the test of count first.
  if (a.count && (a.relStart != b.relStart || a.relEnd != b.relEnd)) return false;
  for (uint32_t k = 0; k < a.count; ++k)
    if (!sameField(old, a.field[k], fresh, b.field[k], oldNumbers, true)) return false;
  return true;
}

bool sameField(const DM_FILE_T* old, uint32_t i, const DM_FILE_T* fresh, uint32_t j, const uint32_t* oldNumbers,
               bool throughOverlap) {
  // Number 0 matches only 0 and must not reach rawField, which would read before the first
  // descriptor.
  if (i == 0 || j == 0) return i == 0 && j == 0;
  if (i > dmFieldCount(old) || j > dmFieldCount(fresh)) return false;
  if (oldNumber(oldNumbers, j) != i) return false;
  RAW_FIELD_T x = rawField(old, i), y = rawField(fresh, j);
  // Unlike recordsChange this leaves out the offset: a field that merely moved keeps the same key.
  if (x.type != y.type || x.lengthByte != y.lengthByte || x.lowNibble != y.lowNibble) return false;
  if (y.type == NAT_OVERLAP && y.lengthByte != 0 && !throughOverlap) return sameOverlap(old, i, fresh, j, oldNumbers);
  return true;
}
}  // namespace

void natCompareStructure(const DM_FILE_T* old, const DM_FILE_T* fresh, const uint32_t* oldNumbers,
                         NAT_STRUCTURE_CHANGE_T* out) {
  out->convert = recordsChange(old, fresh, oldNumbers);
  out->rebuild = out->deleted = 0;
  uint32_t oldMax = natGet32(old->header, HDR_MAX_RECORDS), newMax = natGet32(fresh->header, HDR_MAX_RECORDS);
  for (uint32_t i = 1; i <= COMPARED_INDEXES; ++i) {
    NAT_INDEX_T a, b;
    dmGetIndex(old, i, &a);
    dmGetIndex(fresh, i, &b);
    if (!a.segments && !b.segments) continue;
    // Index 1 is bit 0, so index 3 sets the value 4; natWriteHeaderOnly reads the masks the same
    // way.
    uint16_t bit = static_cast<uint16_t>(1u << (i - 1));
    if (a.segments != b.segments) {
      // No segments on the new side means the index is gone; any other difference in count, a new
      // index included, is a rebuild.
      if (!b.segments) out->deleted |= bit;
      else out->rebuild |= bit;
      continue;
    }
    // A changed maximum of records rebuilds every index kept, unless the new maximum is 0; so does
    // an index that stops being batch.
    bool rebuild = (oldMax != newMax && newMax >= 1) || (a.batch && !b.batch);
    for (uint32_t k = 0; k < a.segments && k < NAT_MAX_SEGMENTS && !rebuild; ++k) {
      uint8_t flagBits = NAT_SEGMENT_DESCENDING | NAT_SEGMENT_IGNORE_CASE;
      rebuild = (a.flags[k] & flagBits) != (b.flags[k] & flagBits) ||
                !sameField(old, a.field[k], fresh, b.field[k], oldNumbers, false);
    }
    if (rebuild) out->rebuild |= bit;
  }
}
