// Adding and removing fields and indexes of a structure: descriptors,
// names and old numbers move together, index segments follow their fields,
// and default names ("FIELD" and the number) follow the field's position.
#include <cstdio>
#include <cstring>

#include "builtin.h"
#include "mxerror.h"
#include "natbuiltin_priv.h"

namespace {
// Creation looks at slots 1 to 15 only, while the field edits walk all slots up to
// NAT_MAX_INDEXES.
enum : int32_t { CREATED_INDEX_LIMIT = 15 };
const char DEFAULT_PREFIX[] = "FIELD";

// Field numbers start at 1, hence f - 1. An insertion also addresses count + 1, the first unused
// slot.
uint8_t* descAt(DM_FILE_T* cf, uint32_t f) { return cf->header + HDR_FIELDS + NAT_FIELD_DESC_SIZE * (f - 1); }
char* nameAt(DM_FILE_T* cf, uint32_t f) { return cf->fieldNames + NAT_FIELD_NAME_SIZE * (f - 1); }

// Null when the file number is not positive or has no open record; both callers then skip the
// shift of old numbers.
uint32_t* oldNumbersOf(int32_t file) {
  NATIVE_FILE_RECORD_T* open = file > 0 ? natRecordFor(file) : nullptr;
  return open ? open->oldNumbers : nullptr;
}

void defaultName(uint32_t f, char* out) { std::snprintf(out, NAT_FIELD_NAME_SIZE, "%s%u", DEFAULT_PREFIX, f); }

// Gives every field with a default name the name of its position. After an
// insertion the walk runs from the last field down and after a deletion from
// the first up, so that no field takes a name its neighbour still bears.
void renumberNames(int32_t file, NATIVE_FILE_RECORD_T* s, bool downward) {
  DM_FILE_T* cf = s->cfile;
  uint32_t count = dmFieldCount(cf);
  for (uint32_t i = 1; i <= count && !errState.pending; ++i) {
    // Inserting at 2 among FIELD1 to FIELD3 leaves FIELD1, an empty name, FIELD2 and FIELD3. Going
    // down, position 4 becomes FIELD4 first, which frees FIELD3 for position 3.
    uint32_t f = downward ? count + 1 - i : i;
    const char* name = nameAt(cf, f);
    // The terminating zero is left out of the comparison, so any name that begins with the five
    // prefix letters counts as a default name.
    if (std::strncmp(name, DEFAULT_PREFIX, sizeof DEFAULT_PREFIX - 1) != 0) continue;
    char want[NAT_FIELD_NAME_SIZE];
    defaultName(f, want);
    if (std::strcmp(name, want) != 0) natSetFieldName(file, s, static_cast<int32_t>(f), want);
  }
}

void afterFieldChange(NATIVE_FILE_RECORD_T* s) {
  dmBuildFieldIndexMap(s->cfile);
  natBuildRelated(s);
}
}  // namespace

// Opens a gap in the descriptors, names and old numbers, moves index segments along, then sets up
// the new field as ASCII and names it. The result is the new field's number, or 0 when nothing was
// inserted. A number can also come back with an error pending from the later steps, so callers
// must check the error state too.
int32_t natFieldCreate(int32_t file, int32_t position) {
  if (errState.pending) return 0;
  NATIVE_FILE_RECORD_T* s = natStructureFor(file, "Create_Field");
  if (!s) return 0;
  DM_FILE_T* cf = s->cfile;
  uint32_t count = dmFieldCount(cf);
  // This limit keeps the shift to count + 1 inside the arrays.
  if (count >= NAT_MAX_FIELDS) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return 0;
  }
  // With five fields, position 2 gives at = 2 and moves four fields. Position 0 or 9 gives at = 6
  // and moves none, which appends the field.
  uint32_t at = position >= 1 && static_cast<uint32_t>(position) <= count ? static_cast<uint32_t>(position) : count + 1;
  uint32_t moved = count + 1 - at;
  std::memmove(descAt(cf, at + 1), descAt(cf, at), NAT_FIELD_DESC_SIZE * moved);
  std::memmove(nameAt(cf, at + 1), nameAt(cf, at), NAT_FIELD_NAME_SIZE * moved);
  std::memset(descAt(cf, at), 0, NAT_FIELD_DESC_SIZE);
  // The shift leaves a copy of the moved name here. Once emptied it lacks the default prefix, so
  // renumberNames passes over the new field.
  std::memset(nameAt(cf, at), 0, NAT_FIELD_NAME_SIZE);
  if (uint32_t* old = oldNumbersOf(file)) {
    std::memmove(old + at, old + at - 1, sizeof *old * moved);
    old[at - 1] = 0;
  }
  // Raised before the attribute calls below, which address the new field by its number.
  cf->header[HDR_FIELD_COUNT] = static_cast<uint8_t>(count + 1);
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    NAT_INDEX_T x;
    dmGetIndex(cf, i, &x);
    if (!x.segments) continue;
    // With at = 3, segments on fields 2, 3 and 5 become 2, 4 and 6. A segment on field 0, the
    // record number, stays.
    for (uint32_t k = 0; k < x.segments && k < NAT_MAX_SEGMENTS; ++k)
      if (x.field[k] != 0 && x.field[k] >= at) ++x.field[k];
    dmSetIndex(cf, i, &x);
  }
  int32_t field = static_cast<int32_t>(at);
  natAttributeSetNumeric(file, field, 0, MX_FIELD_TYPE, NAT_ASCII, 1);
  natAttributeSetNumeric(file, field, 0, MX_FIELD_LENGTH, 0, 1);
  afterFieldChange(s);
  renumberNames(file, s, true);
  if (errState.pending) return field;
  char name[NAT_FIELD_NAME_SIZE];
  defaultName(at, name);
  // Named last, because the default name for this position may belong to the field that was moved
  // up until renumberNames has changed it.
  natSetFieldName(file, s, field, name);
  return field;
}

// Closes the gap in all parallel arrays, drops the field's index segments and lays out the
// remaining fields again.
void natFieldDelete(int32_t file, int32_t field) {
  if (errState.pending) return;
  NATIVE_FILE_RECORD_T* s = natStructureFor(file, "Delete_Field");
  if (!s) return;
  DM_FILE_T* cf = s->cfile;
  uint32_t count = dmFieldCount(cf);
  if (field < 1 || static_cast<uint32_t>(field) > count) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  uint32_t at = static_cast<uint32_t>(field);
  // Deleting field 2 of five moves three entries down, and the vacated fifth slot is then zeroed.
  uint32_t moved = count - at;
  std::memmove(descAt(cf, at), descAt(cf, at + 1), NAT_FIELD_DESC_SIZE * moved);
  std::memmove(nameAt(cf, at), nameAt(cf, at + 1), NAT_FIELD_NAME_SIZE * moved);
  std::memset(descAt(cf, count), 0, NAT_FIELD_DESC_SIZE);
  std::memset(nameAt(cf, count), 0, NAT_FIELD_NAME_SIZE);
  if (uint32_t* old = oldNumbersOf(file)) {
    std::memmove(old + at - 1, old + at, sizeof *old * moved);
    old[count - 1] = 0;
  }
  cf->header[HDR_FIELD_COUNT] = static_cast<uint8_t>(count - 1);
  for (uint32_t i = 1; i <= NAT_MAX_INDEXES; ++i) {
    NAT_INDEX_T x;
    dmGetIndex(cf, i, &x);
    if (!x.segments) continue;
    NAT_INDEX_T kept{};
    kept.batch = x.batch;
    for (uint32_t k = 0; k < x.segments && k < NAT_MAX_SEGMENTS; ++k) {
      if (x.field[k] == at) continue;
      // With field 3 deleted, segments on 2, 3 and 5 become 2 and 4, each keeping its own flags.
      kept.field[kept.segments] = static_cast<uint8_t>(x.field[k] > at ? x.field[k] - 1 : x.field[k]);
      kept.flags[kept.segments] = x.flags[k];
      ++kept.segments;
    }
    // An index that loses its last segment is cleared completely, batch setting included, and so
    // becomes a free slot for natIndexCreate.
    if (!kept.segments) kept = NAT_INDEX_T{};
    dmSetIndex(cf, i, &kept);
  }
  // If the layout fails, the pending error keeps renumberNames from changing any name.
  natApplyLayout(cf);
  afterFieldChange(s);
  renumberNames(file, s, false);
}

// Takes the lowest slot without segments, so the number of a deleted index is used again.
int32_t natIndexCreate(int32_t file) {
  if (errState.pending) return 0;
  NATIVE_FILE_RECORD_T* s = natStructureFor(file, "Create_Index");
  if (!s) return 0;
  DM_FILE_T* cf = s->cfile;
  for (int32_t i = 1; i <= CREATED_INDEX_LIMIT; ++i) {
    NAT_INDEX_T x;
    dmGetIndex(cf, static_cast<uint32_t>(i), &x);
    if (x.segments) continue;
    NAT_INDEX_T fresh{};
    fresh.segments = 1;  // one ascending segment on the record number
    dmSetIndex(cf, static_cast<uint32_t>(i), &fresh);
    dmBuildFieldIndexMap(cf);
    return i;
  }
  apiPostError(NAT_ERR_NO_FREE_INDEX, nullptr);
  return 0;
}

// Empties the slot without moving the others, so the remaining indexes keep their numbers.
void natIndexDelete(int32_t file, int32_t index) {
  if (errState.pending) return;
  NATIVE_FILE_RECORD_T* s = natStructureFor(file, "Delete_Index");
  if (!s) return;
  DM_FILE_T* cf = s->cfile;
  if (index < 1 || index > natLastIndex(cf)) {
    apiPostError(DBERR_BAD_ARGUMENT, nullptr);
    return;
  }
  NAT_INDEX_T none{};
  dmSetIndex(cf, static_cast<uint32_t>(index), &none);
  for (uint32_t f = 1; f <= dmFieldCount(cf); ++f) {
    uint8_t* d = descAt(cf, f);
    // The high four bits of this byte hold an index number. For index 3, 0x35 becomes 0x05: the
    // reference goes and the low bits stay.
    if ((d[2] >> 4) == index) d[2] &= 15;
  }
  dmBuildFieldIndexMap(cf);
}
