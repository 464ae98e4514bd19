// The record buffer's clear, the close of a table and the primary index of
// a record-number table.
#include <cstring>

#include "drvfind.h"
#include "drvsql.h"

namespace {
// Resets a table's record buffer between records, takes a closed table out of its connection, and
// settles which index serves as primary for a record-number table. The exported operations turn a
// file handle into its table record first and do nothing when there is none. Clearing a column is
// shared between the visible columns and the hidden record-number column, and draws its zero date
// from the connection's defaults or, without a connection, from the global ones.
DRV_TABLE_T* openTable(int32_t file) {
  return file >= 1 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
}

bool isRecnumName(const char* name) {
  return name && ldrCollateCompare(0, name, "MXRECNUM", 0) == COMPARE_EQUAL;
}

// A new one-segment index on the field, numbered above the highest.
int32_t indexOnFieldAdd(DRV_TABLE_T* t, int32_t field) {
  DRV_INDEX_T* x = drvIndexAppend(t);
  if (!x || !drvMemAllocZero(&x->segments, sizeof(DRV_SEGMENT_T))) return 0;
  x->segmentCount = 1;
  x->segments[0].field = field;
  x->number = ++t->highestIndex;
  // Field numbers count from 1 and array positions from 0. A column that already has a main index
  // keeps it.
  if (t->columns[field - 1].mainIndex == 0) t->columns[field - 1].mainIndex = x->number;
  return x->number;
}
}  // namespace

void drvRecnumPrimaryIndexChoose(DRV_TABLE_T* t) {
  for (int32_t i = 0; i < t->columnCount && t->primaryIndex == 0; ++i) {
    DRV_COLUMN_T& c = t->columns[i];
    if (c.fieldType != DRV_TYPE_NUMERIC || !isRecnumName(c.columnName)) continue;
    DRV_INDEX_T* main = c.mainIndex ? drvIndexFind(t, c.mainIndex, 0) : nullptr;
    // An existing index on this field alone is preferred, the column's main index first; a new one
    // is added only when neither is found.
    if (main && main->segmentCount == 1) t->primaryIndex = main->number;
    else if (int32_t number = drvSingleSegmentIndexFind(t, c.field)) t->primaryIndex = number;
    else t->primaryIndex = indexOnFieldAdd(t, c.field);
  }
  if (t->primaryIndex != 0) return;
  // Only a unique index can carry the record number: two rows must never
  // share one.
  for (int32_t i = 0; i < t->indexCount; ++i) {
    const DRV_INDEX_T& x = t->indexes[i];
    if (x.dropped || x.notUnique || x.segmentCount != 1) continue;
    int32_t field = x.segments[0].field;
    // The field number is checked before it is used as an array position.
    if (field < 1 || field > t->columnCount || t->columns[field - 1].fieldType != DRV_TYPE_NUMERIC) continue;
    t->primaryIndex = x.number;
    return;
  }
}

void drvColumnValueClear(DRV_COLUMN_T* c, DRV_TABLE_T* t) {
  if (c->fieldType == DRV_TYPE_OVERLAP || c->bufferSize < 1 || !c->value) return;
  std::memset(c->value, 0, c->bufferSize);
  if (c->fieldType == DRV_TYPE_NUMERIC) {
    c->value[0] = '0';
  } else if (c->fieldType == DRV_TYPE_DATE && !c->nullable) {
    const char* zero = t && t->connection ? t->connection->defaults.dummyZeroDate
                       : drvGlobals() ? drvGlobals()->defaults.dummyZeroDate : nullptr;
    // A nullable date stays empty; only one that cannot be null receives the zero date.
    if (zero && *zero) std::strncpy(c->value, zero, c->bufferSize);
  }
}

DRV_EXPORT int32_t DRV_OP(FileClear)(int32_t file) {
  DRV_TABLE_T* t = openTable(file);
  if (!t) return 0;
  t->status = 0;
  t->changed = 0;
  if (t->systemFile && t->indexCount == 0) t->systemRow = 0;
  auto clear = [t](DRV_COLUMN_T* c) {
    c->changed = c->assigned = c->isNull = 0;
    drvColumnValueClear(c, t);
  };
  for (int32_t i = 0; i < t->columnCount; ++i) clear(&t->columns[i]);
  // The loop covers t->columns only, so the record-number column kept in the hidden list is
  // cleared separately.
  if (t->recnumColumn >= 1 && t->recnumColumn <= t->hiddenCount && t->hidden[t->recnumColumn - 1].column)
    clear(t->hidden[t->recnumColumn - 1].column);
  drvPrimaryKeySavedFree(t);
  // A cleared key equal to the last find's no longer continues its cursor.
  if (DRV_INDEX_T* x = drvIndexFind(t, t->lastIndex, 0)) {
    if (!drvKeyChanged(t, x, 1)) drvKeySavedFree(x, 0);
    if (!drvKeyChanged(t, x, 0)) drvKeySavedFree(x, 1);
  }
  return 0;
}

DRV_EXPORT void DRV_OP(FileClose)(int32_t file, int32_t mode) {
  if (mode != 0) return;
  DRV_TABLE_T* t = openTable(file);
  if (!t) return;
  if (DRV_CONNECTION_T* c = t->connection) {
    // The table is unlinked before it is freed, so the connection's list never leads to a freed
    // block. With C newest, then B, then A, closing B makes C and A neighbours; closing C makes B
    // the head.
    if (c->tables == t) c->tables = t->older;
    if (t->older) t->older->newer = t->newer;
    if (t->newer) t->newer->older = t->older;
  }
  t->older = t->newer = nullptr;
  if (t->restructure) {
    t->restructure->connection = t->connection;
    drvTableFree(t->restructure);
  }
  drvTableFree(t);
  ldrUnregisterFile(file);
}
