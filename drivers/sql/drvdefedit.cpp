// Definition edits of a table under restructure or of a new table: fields
// added and removed with everything that names them by number (segments,
// upper-case copies, relations), indexes added and removed, and the record
// layout the edits keep up to date.
#include <cstdint>
#include <cstring>

#include "drvattr.h"
#include "drvsql.h"

namespace {
// The result goes into a %s of a posted error, so a table without a name gives an empty text
// instead of a null pointer.
const char* nameOf(const DRV_TABLE_T* t) { return t->tableName ? t->tableName : ""; }

// Bytes the column takes in the record: one less than its buffer, or the plain length when
// bufferSize is 0. A bufferSize of 11 gives 10.
int32_t widthOf(const DRV_COLUMN_T& c) { return c.bufferSize >= 1 ? c.bufferSize - 1 : c.length; }

// The connection's own defaults come before the global ones. The result is null when neither
// exists, so callers must test it.
const DRV_DEFAULTS_T* defaultsOf(DRV_TABLE_T* r, int32_t file) {
  DRV_CONNECTION_T* c = drvDefinitionConnection(r, file);
  if (c) return &c->defaults;
  DRV_GLOBALS_T* g = drvGlobals();
  return g ? &g->defaults : nullptr;
}

// Field numbers at or above `from` move by `step` in the segments, the
// hidden columns and the overlap members.
void fieldNumbersShift(DRV_TABLE_T* t, int32_t from, int32_t step) {
  for (int32_t i = 0; i < t->indexCount; ++i)
    for (int32_t s = 0; s < t->indexes[i].segmentCount; ++s)
      if (t->indexes[i].segments[s].field >= from) t->indexes[i].segments[s].field += step;
  for (int32_t i = 0; i < t->hiddenCount; ++i)
    if (t->hidden[i].field >= from && t->hidden[i].field >= 1) t->hidden[i].field += step;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    DRV_COLUMN_T& c = t->columns[i];
    if (c.fieldType != DRV_TYPE_OVERLAP) continue;
    // The two ends move independently. Inserting at field 3 (step 1) turns an overlap of 2 to 4
    // into 2 to 5, so it takes in the new field.
    if (c.overlapFirst >= from) c.overlapFirst += step;
    if (c.overlapLast >= from) c.overlapLast += step;
  }
}

// The segment at `position` leaves the index.
void segmentRemove(DRV_INDEX_T* x, int32_t position) {
  // The segment owns both texts. They are freed before the move overwrites their pointers.
  drvMemFree(&x->segments[position].text1);
  drvMemFree(&x->segments[position].text2);
  std::memmove(&x->segments[position], &x->segments[position + 1],
               (x->segmentCount - position - 1) * sizeof(DRV_SEGMENT_T));
  --x->segmentCount;
}

// Counted afresh from the indexes that are not dropped, because the index just deleted may have
// held the highest number.
void highestIndexSet(DRV_TABLE_T* t) {
  t->highestIndex = 0;
  for (int32_t i = 0; i < t->indexCount; ++i)
    if (!t->indexes[i].dropped && t->indexes[i].number > t->highestIndex) t->highestIndex = t->indexes[i].number;
}
}  // namespace

// Frees the texts inside each new segment before the array that holds them, then the index's own
// texts. The index and its current segments stay.
void drvIndexDerivedFree(DRV_INDEX_T* x) {
  for (int32_t i = 0; i < x->newSegmentCount; ++i) {
    drvMemFree(&x->newSegments[i].text1);
    drvMemFree(&x->newSegments[i].text2);
  }
  drvMemFree(&x->newSegments);
  x->newSegmentCount = 0;
  for (char*& text : x->texts) drvMemFree(&text);
}

// Lays the fields end to end from offset 1. Widths of 10, 4 and 8 give offsets 1, 11 and 15 and a
// record length of 22. Overlap fields take no room and keep their own offset.
void drvRecordOffsetsSet(DRV_TABLE_T* t) {
  // Lengths come from programs: the sum is kept within 32 bits.
  int64_t offset = 1;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    DRV_COLUMN_T& c = t->columns[i];
    if (c.fieldType == DRV_TYPE_OVERLAP) continue;
    c.offset = static_cast<int32_t>(offset);
    offset += widthOf(c);
    if (offset > INT32_MAX) offset = INT32_MAX;
  }
  // The length of the record, as the open counts it: its last byte's offset.
  t->recordLength = static_cast<int32_t>(offset - 1);
}

// With first set, finds the first field starting at or after the offset; otherwise the first field
// whose last byte is at or after it. For fields at 1, 11 and 15 in a record of 22, offset 11 with
// first gives 2, and offset 22 without it gives 3. Overlap fields are never the match. An offset
// past the record gives the last real field.
int32_t drvFieldAtOffset(int32_t offset, DRV_TABLE_T* t, int32_t first) {
  int32_t last = 0;
  for (int32_t i = 0; i < t->columnCount; ++i)
    if (t->columns[i].fieldType != DRV_TYPE_OVERLAP) last = i + 1;
  if (offset > t->recordLength) return last ? last : t->columnCount;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    const DRV_COLUMN_T& c = t->columns[i];
    if (c.fieldType == DRV_TYPE_OVERLAP) continue;
    int64_t at = first ? c.offset : int64_t(c.offset) + widthOf(c) - 1;
    if (at >= offset) return i + 1;
  }
  return t->columnCount;
}

// Needs current offsets and record length, so drvRecordOffsetsSet has to run first. An overlap at
// offset 11 with length 12 ends at byte 22; with fields at 1, 11 and 15 it covers 2 to 3. One that
// starts at the last field or ends past the record covers a single field.
void drvOverlapMembersSet(DRV_TABLE_T* t, DRV_COLUMN_T* c) {
  c->overlapFirst = drvFieldAtOffset(c->offset, t, 1);
  int64_t end = int64_t(c->offset) + c->length - 1;
  if (c->overlapFirst >= t->columnCount || end > t->recordLength)
    c->overlapLast = c->overlapFirst;
  else
    c->overlapLast = drvFieldAtOffset(static_cast<int32_t>(end), t, 0);
}

// Positions count from 1 and are stored elsewhere, so they are renumbered here: after position 2
// goes, a companion or record-number column of 2 becomes 0 and one of 3 becomes 2.
void drvHiddenColumnRemove(DRV_TABLE_T* t, int32_t position) {
  if (position < 1 || position > t->hiddenCount) return;
  DRV_HIDDEN_COLUMN_T& h = t->hidden[position - 1];
  drvMemFree(&h.columnName);
  // drvColumnFree releases what the column holds; the column itself is freed after it.
  if (h.column) drvColumnFree(h.column);
  drvMemFree(&h.column);
  std::memmove(&t->hidden[position - 1], &t->hidden[position],
               (t->hiddenCount - position) * sizeof(DRV_HIDDEN_COLUMN_T));
  if (--t->hiddenCount == 0) drvMemFree(&t->hidden);
  for (int32_t i = 0; i < t->columnCount; ++i) {
    int32_t& shadow = t->columns[i].hiddenCompanion;
    if (shadow == position) shadow = 0;
    else if (shadow > position) --shadow;
  }
  if (t->recnumColumn == position) t->recnumColumn = 0;
  else if (t->recnumColumn > position) --t->recnumColumn;
}

// Inserts an ASCII field at the position, or at the end when the position is below 1 or not inside
// the table. Returns its number, or 0 on failure.
DRV_EXPORT int32_t DRV_OP(FieldCreate)(int32_t file, int32_t position) {
  DRV_TABLE_T* r = drvDefinitionOf(file);
  if (!r) return 0;
  const DRV_DEFAULTS_T* d = defaultsOf(r, file);
  char* defaultValue = nullptr;
  char* name = nullptr;
  // Both texts are copied before the column is appended, so a failed copy leaves the columns as
  // they were.
  if (!drvTextCopy(&defaultValue, d ? d->defaultValue[DRV_TYPE_ASCII] : nullptr) ||
      !drvTextCopy(&name, "NewField") || !drvColumnAppend(r)) {
    drvMemFree(&defaultValue);
    drvMemFree(&name);
    return 0;
  }
  r->structureChanged = r->fieldsChanged = 1;
  int32_t count = r->columnCount;
  bool inside = position >= 1 && position < count;
  int32_t field = inside ? position : count;
  if (inside) {
    // With 5 columns after the append and position 2, the old columns 2 to 4 move to 3 to 5 and
    // are renumbered.
    std::memmove(&r->columns[field], &r->columns[field - 1], (count - field) * sizeof(DRV_COLUMN_T));
    for (int32_t i = field; i < count; ++i) r->columns[i].field = i + 1;
  }
  DRV_COLUMN_T& c = r->columns[field - 1];
  // Cleared without freeing: after the move these pointers belong to the column one place further
  // on.
  std::memset(static_cast<void*>(&c), 0, sizeof c);
  c.field = field;
  c.fieldType = DRV_TYPE_ASCII;
  c.nullable = static_cast<int16_t>(d ? d->nullable[DRV_TYPE_ASCII] : 0);
  c.defaultValue = defaultValue;
  c.columnName = name;
  if (inside) fieldNumbersShift(r, field, 1);
  drvRecordOffsetsSet(r);
  // The relation list names fields by number.
  if (inside && r->relationCount) drvRelationsBuild(r);
  return field;
}

// The order matters: the upper-case companion goes while the column still names it, then the
// column, then the segments on it, and only then do the higher numbers move down.
DRV_EXPORT int32_t DRV_OP(FieldDelete)(int32_t file, int32_t field) {
  DRV_TABLE_T* r = drvDefinitionOf(file);
  if (!r) return 0;
  if (field < 1 || field > r->columnCount) {
    drvPostf(DRVE_BAD_FIELD, "[%s,%d]", nameOf(r), static_cast<int>(field));
    return 0;
  }
  r->structureChanged = r->fieldsChanged = 1;
  DRV_COLUMN_T& c = r->columns[field - 1];
  bool related = c.relatedFile != 0;
  if (c.hiddenCompanion) drvHiddenColumnRemove(r, c.hiddenCompanion);
  if (r->columnCount > 1) {
    drvColumnFree(&c);
    std::memmove(&r->columns[field - 1], &r->columns[field], (r->columnCount - field) * sizeof(DRV_COLUMN_T));
    --r->columnCount;
    for (int32_t i = field - 1; i < r->columnCount; ++i) r->columns[i].field = i + 1;
  } else {
    drvColumnsFree(r);
  }
  // Index segments on the field go; an index left without segments is deleted.
  for (int32_t i = 0; i < r->indexCount; ++i) {
    DRV_INDEX_T& x = r->indexes[i];
    if (x.dropped) continue;
    // Runs from the last segment to the first, because segmentRemove moves the later ones down.
    for (int32_t s = x.segmentCount - 1; s >= 0; --s) {
      if (x.segments[s].field != field) continue;
      r->indexesChanged = 1;
      if (x.segmentCount > 1) {
        segmentRemove(&x, s);
        drvIndexDerivedFree(&x);
        x.changed = 1;
        continue;
      }
      // This was the only segment. The index stays in the array marked as dropped, with serverDrop
      // set.
      x.dropped = 1;
      x.serverDrop = 1;
      drvSegmentsFree(&x);
      for (char*& text : x.texts) drvMemFree(&text);
      // The mark -1 tells a primary index lost here from a table that had none (0). It is resolved
      // below, once the numbers are settled.
      if (r->primaryIndex == x.number) r->primaryIndex = -1;
    }
  }
  // Must follow the segment loop: field 4 becomes 3 here, and its segments would otherwise be
  // taken for those of a deleted field 3.
  fieldNumbersShift(r, field + 1, -1);
  for (int32_t i = 0; i < r->columnCount; ++i) {
    DRV_COLUMN_T& col = r->columns[i];
    if (col.fieldType != DRV_TYPE_OVERLAP) continue;
    if (col.overlapLast < col.overlapFirst) col.overlapLast = col.overlapFirst;
  }
  drvRecordOffsetsSet(r);
  // The relation list names fields by number: later fields moved down.
  if (related || r->relationCount) drvRelationsBuild(r);
  if (r->primaryIndex == -1) {
    r->primaryIndex = 0;
    if (r->recnumTable && !r->recnumColumn) drvRecnumPrimaryIndexChoose(r);
  }
  highestIndexSet(r);
  return ldrLastError() == 0 ? 1 : 0;
}

// Takes the lowest free number: beside 1, 2 and 4 the new index becomes 3 and is placed before 4.
DRV_EXPORT int32_t DRV_OP(IndexCreate)(int32_t file) {
  DRV_TABLE_T* r = drvDefinitionOf(file);
  if (!r) return 0;
  r->indexesChanged = 1;
  int32_t number = 1;
  while (drvIndexFind(r, number, 1)) ++number;
  if (!drvIndexAppend(r)) return 0;
  // Kept in number order: before the first index with a greater number.
  int32_t at = r->indexCount - 1;
  for (int32_t i = 0; i < r->indexCount - 1; ++i)
    if (r->indexes[i].number > number) {
      at = i;
      break;
    }
  std::memmove(&r->indexes[at + 1], &r->indexes[at], (r->indexCount - 1 - at) * sizeof(DRV_INDEX_T));
  DRV_INDEX_T& x = r->indexes[at];
  // Only cleared, not freed: the index moved up one place now owns these pointers.
  std::memset(static_cast<void*>(&x), 0, sizeof x);
  x.number = number;
  x.created = 1;
  if (r->highestIndex < number) r->highestIndex = number;
  return number;
}

// The entry stays in the array as dropped. References to the number are cleared even when no such
// index is found.
DRV_EXPORT void DRV_OP(IndexDelete)(int32_t file, int32_t index) {
  DRV_TABLE_T* r = drvDefinitionOf(file);
  if (!r) return;
  DRV_INDEX_T* x = drvIndexFind(r, index, 0);
  if (x) {
    r->indexesChanged = 1;
    // Case-ignored segments give up their upper-case copies first.
    for (int32_t s = 0; s < x->segmentCount; ++s)
      if (x->segments[s].caseIgnored) drvSegmentCaseSet(r, x, s, 0);
    // Has to be read before drvSegmentsFree: an index without segments is not marked for a drop on
    // the server.
    if (x->segmentCount > 0) x->serverDrop = 1;
    x->dropped = 1;
    drvSegmentsFree(x);
    for (char*& text : x->texts) drvMemFree(&text);
  }
  highestIndexSet(r);
  // Fields that had this as their main index are reset first, so that drvMainIndexSet starts
  // without the deleted number.
  for (int32_t i = 0; i < r->columnCount; ++i)
    if (r->columns[i].mainIndex == index) r->columns[i].mainIndex = 0;
  drvMainIndexSet(r);
  if (r->primaryIndex == index) r->primaryIndex = 0;
}
