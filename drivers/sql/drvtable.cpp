// The open-table records: growing and freeing their arrays, the lookups the
// table operations share, the record-number field, the reshaping of the
// field list when a column becomes hidden, and identifier quoting.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "drvfind.h"
#include "drvsql.h"

namespace {
// Grows an array of `count` records by one zeroed record; null with 10.
template <typename T>
T* appendZeroed(T** array, int32_t* count) {
  // The result goes to a separate pointer first, so when realloc fails the old array and its count
  // stay valid. Success may move the block, which makes earlier pointers into the array stale.
  // Records move as raw bytes, so T has to be a plain struct.
  void* grown = std::realloc(*array, (*count + 1) * sizeof(T));
  if (!grown) {
    ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
    return nullptr;
  }
  *array = static_cast<T*>(grown);
  T* added = &(*array)[(*count)++];
  std::memset(static_cast<void*>(added), 0, sizeof(T));
  return added;
}

bool isLive(const DRV_INDEX_T& x) { return !x.dropped; }
}  // namespace

// The returned pointer holds only until the next append, which may move the array; keep the field
// number, not the address.
DRV_COLUMN_T* drvColumnAppend(DRV_TABLE_T* t) { return appendZeroed(&t->columns, &t->columnCount); }

DRV_INDEX_T* drvIndexAppend(DRV_TABLE_T* t) { return appendZeroed(&t->indexes, &t->indexCount); }

bool drvColumnBuffersAlloc(DRV_COLUMN_T* c) {
  drvMemFree(&c->value);
  drvMemFree(&c->savedValue);
  // One byte beyond the buffer size leaves room for a terminator after a value that fills the
  // buffer.
  uint32_t size = static_cast<uint32_t>(c->bufferSize) + 1;
  return drvMemAllocZero(&c->value, size) && drvMemAllocZero(&c->savedValue, size);
}

// Frees what the column owns but not the DRV_COLUMN_T itself, which sits in the columns array or
// in a hidden entry's own allocation.
void drvColumnFree(DRV_COLUMN_T* c) {
  drvMemFree(&c->columnName);
  drvMemFree(&c->fieldName);
  drvMemFree(&c->typeName);
  drvMemFree(&c->value);
  drvMemFree(&c->keyValue);
  drvMemFree(&c->savedValue);
  drvMemFree(&c->savedKeyValue);
  drvMemFree(&c->defaultValue);
}

// Clearing the count along with the array lets a second call, or a later append, start from an
// empty list.
void drvColumnsFree(DRV_TABLE_T* t) {
  for (int32_t i = 0; i < t->columnCount; ++i) drvColumnFree(&t->columns[i]);
  drvMemFree(&t->columns);
  t->columnCount = 0;
  t->recordLength = 0;
}

void drvHiddenColumnsFree(DRV_TABLE_T* t) {
  for (int32_t i = 0; i < t->hiddenCount; ++i) {
    DRV_HIDDEN_COLUMN_T& h = t->hidden[i];
    drvMemFree(&h.columnName);
    // The column is null in an entry whose allocation failed in drvRecnumColumnHideField, because
    // the entry is counted before its column is allocated.
    if (h.column) drvColumnFree(h.column);
    drvMemFree(&h.column);
  }
  drvMemFree(&t->hidden);
  t->hiddenCount = 0;
  // This position named an entry of the array just freed, so it must not outlive it.
  t->recnumColumn = 0;
}

void drvSegmentsFree(DRV_INDEX_T* x) {
  for (int32_t i = 0; i < x->segmentCount; ++i) {
    drvMemFree(&x->segments[i].text1);
    drvMemFree(&x->segments[i].text2);
  }
  for (int32_t i = 0; i < x->newSegmentCount; ++i) {
    drvMemFree(&x->newSegments[i].text1);
    drvMemFree(&x->newSegments[i].text2);
  }
  drvMemFree(&x->segments);
  drvMemFree(&x->newSegments);
  x->segmentCount = x->newSegmentCount = 0;
}

void drvIndexFree(DRV_INDEX_T* x) {
  drvSegmentsFree(x);
  drvMemFree(&x->name);
  drvMemFree(&x->serverName);
  for (char*& text : x->texts) drvMemFree(&text);
}

void drvIndexesFree(DRV_TABLE_T* t) {
  for (int32_t i = 0; i < t->indexCount; ++i) drvIndexFree(&t->indexes[i]);
  drvMemFree(&t->indexes);
  t->indexCount = 0;
  t->highestIndex = 0;
}

void drvIndexRemoveAt(DRV_TABLE_T* t, int32_t position) {
  if (position < 0 || position >= t->indexCount) return;
  drvIndexFree(&t->indexes[position]);
  // The move hands the text pointers of the later entries down one place, so they must not be
  // freed here. With 5 entries and position 1, entry 1 is freed and 3 records move.
  std::memmove(&t->indexes[position], &t->indexes[position + 1],
               (t->indexCount - position - 1) * sizeof(DRV_INDEX_T));
  --t->indexCount;
}

void drvForeignKeysFree(DRV_TABLE_T* t) {
  for (int32_t i = 0; i < t->foreignKeyCount; ++i) {
    drvMemFree(&t->foreignKeys[i].schemaName);
    drvMemFree(&t->foreignKeys[i].tableName);
    drvMemFree(&t->foreignKeys[i].columnName);
  }
  drvMemFree(&t->foreignKeys);
  t->foreignKeyCount = 0;
}

// Tears down everything the table owns and then the record itself. The caller's pointer is
// dangling afterwards, and the older and newer links are not followed here, so the list must be
// dealt with separately.
void drvTableFree(DRV_TABLE_T* t) {
  if (!t) return;
  // Pooled statements can only be released through the connection's pool, so this has to run while
  // the connection still exists. Without a pool the entries are just forgotten.
  DRV_STATEMENT_POOL_T* pool = t->connection ? t->connection->pool : nullptr;
  for (int32_t i = 0; i < DRV_TABLE_STATEMENTS; ++i) {
    if (t->statementEntry[i] && pool) drvStatementFree(pool, t->statementEntry[i]);
    t->statementEntry[i] = nullptr;
    t->statement[i] = nullptr;
  }
  drvFindStateFree(t);
  drvColumnsFree(t);
  drvHiddenColumnsFree(t);
  drvIndexesFree(t);
  drvForeignKeysFree(t);
  drvMemFree(&t->relations);
  t->relationCount = 0;
  for (char** text : {&t->rootName, &t->tableName, &t->serverName, &t->schemaName, &t->catalogName,
                      &t->cachePath, &t->tableTablespace, &t->indexTablespace, &t->longTablespace,
                      &t->lastStatement, &t->primaryKeyName, &t->filter, &t->login, &t->overrideCondition})
    drvMemFree(text);
  drvMemFree(&t);
}

// Sets only the listed members and leaves the rest as they were, so it expects a record that is
// already zeroed.
void drvTableInit(DRV_TABLE_T* t) {
  t->header.table = drvDriverTable();
  for (int32_t i = 0; i < DRV_TABLE_STATEMENTS; ++i) {
    t->statement[i] = nullptr;
    t->statementEntry[i] = nullptr;
  }
  DRV_GLOBALS_T* g = drvGlobals();
  t->identityMethod = g ? g->defaultIdentityMethod : DRV_RID_NONE;
  t->nameFormat = g ? g->nameFormat : DRV_CHARS_OEM;
  t->getRidAfterCreate = 1;
  t->recordState0 = 1;
  t->selectAllColumns = 1;
}

// Rebuilds the list from the columns, in field order, so it must run again after a relation or a
// field number changes. If memory runs out, the relations added so far stay.
void drvRelationsBuild(DRV_TABLE_T* t) {
  drvMemFree(&t->relations);
  t->relationCount = 0;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    const DRV_COLUMN_T& c = t->columns[i];
    if (c.relatedFile == 0) continue;
    DRV_RELATION_T* r = appendZeroed(&t->relations, &t->relationCount);
    if (!r) return;
    *r = {c.field, c.relatedFile, c.relatedField};
  }
}

DRV_TABLE_T* drvFileTable(int32_t file) {
  // The cast works because the runtime's header is the first member of DRV_TABLE_T.
  DRV_TABLE_T* t = file != 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
  if (!t) drvPostf(DRVE_FILE_NOT_OPEN, "[%d]", static_cast<int>(file));
  return t;
}

// Numbers are not array positions, so the search compares each entry. With withDropped set the
// first match wins, even when a live index of the same number follows it.
DRV_INDEX_T* drvIndexFind(DRV_TABLE_T* t, int32_t number, int32_t withDropped) {
  for (int32_t i = 0; i < t->indexCount; ++i) {
    DRV_INDEX_T& x = t->indexes[i];
    if (x.number == number && (withDropped || isLive(x))) return &x;
  }
  return nullptr;
}

// For field 0 a result of 0 is ambiguous: an index redirected by drvRecnumColumnHideField itself
// carries number 0.
int32_t drvSingleSegmentIndexFind(DRV_TABLE_T* t, int32_t field) {
  for (int32_t i = 0; i < t->indexCount; ++i) {
    const DRV_INDEX_T& x = t->indexes[i];
    if (isLive(x) && x.segmentCount == 1 && x.segments[0].field == field) return x.number;
  }
  return 0;
}

// The carrier is the first segment of the live primary index. Once the column is hidden it is no
// longer among the fields, so the answer is 0.
int32_t drvRecnumFieldGet(DRV_TABLE_T* t) {
  if (!t->recnumTable || t->recnumColumn) return 0;
  DRV_INDEX_T* x = drvIndexFind(t, t->primaryIndex, 0);
  return x && x->segmentCount > 0 ? x->segments[0].field : 0;
}

// A visible carrier replaces field 0: with the primary index on field 3, field 3 answers 1 and
// field 0 answers 0. With a hidden column, or in a table without record numbers, only field 0
// matches.
int32_t drvFieldIsRecnum(DRV_TABLE_T* t, int32_t field) {
  if (t->recnumColumn || !t->recnumTable) return field == 0;
  return field == drvRecnumFieldGet(t);
}

int32_t drvDummyUpdateColumnGet(DRV_TABLE_T* t) {
  return t->dummyUpdateColumn ? t->dummyUpdateColumn : drvRecnumFieldGet(t);
}

DRV_COLUMN_T* drvFieldColumn(DRV_TABLE_T* t, int32_t field) {
  if (field >= 1 && field <= t->columnCount) return &t->columns[field - 1];
  if (field != 0) return nullptr;
  if (t->recnumColumn >= 1 && t->recnumColumn <= t->hiddenCount) return t->hidden[t->recnumColumn - 1].column;
  int32_t carrier = drvRecnumFieldGet(t);
  return carrier >= 1 && carrier <= t->columnCount ? &t->columns[carrier - 1] : nullptr;
}

// Gives each field of the primary index a key buffer. Existing buffers keep their contents, and a
// failed allocation ends the loop with the earlier buffers in place.
void drvKeyBuffersAlloc(DRV_TABLE_T* t) {
  DRV_INDEX_T* x = drvIndexFind(t, t->primaryIndex, 0);
  if (!x) return;
  for (int32_t i = 0; i < x->segmentCount; ++i) {
    int32_t field = x->segments[i].field;
    if (field < 1 || field > t->columnCount) continue;
    DRV_COLUMN_T& c = t->columns[field - 1];
    if (!c.keyValue && !drvMemAllocZero(&c.keyValue, static_cast<uint32_t>(c.bufferSize) + 1)) return;
  }
}

void drvKeyBuffersFree(DRV_TABLE_T* t) {
  for (int32_t i = 0; i < t->columnCount; ++i) drvMemFree(&t->columns[i].keyValue);
}

// Only empties the key values by terminating them at the first byte; the buffers stay allocated
// for reuse.
void drvPrimaryKeySavedFree(DRV_TABLE_T* t) {
  DRV_INDEX_T* x = drvIndexFind(t, t->primaryIndex, 0);
  if (!x) return;
  for (int32_t i = 0; i < x->segmentCount; ++i) {
    int32_t field = x->segments[i].field;
    if (field >= 1 && field <= t->columnCount && t->columns[field - 1].keyValue)
      t->columns[field - 1].keyValue[0] = 0;
  }
}

void drvRecnumIndexCheck(DRV_TABLE_T* t) {
  if (t->recnumColumn) return;
  DRV_INDEX_T* x = drvIndexFind(t, t->primaryIndex, 0);
  // The tests run in this order because segments[0] may be read only once a segment is known to
  // exist. The first two apply to any table without a hidden column, the last two only to
  // record-number tables.
  const char* reason = nullptr;
  if (!x) reason = "Index does not exist.";
  else if (x->segmentCount < 1) reason = "Index does not have any segments.";
  else if (t->recnumTable && x->segmentCount > 1) reason = "Recnum index can only have one segment.";
  else if (t->recnumTable && x->segments[0].field == 0) reason = "Recnum index segment not specified.";
  if (!reason) return;
  char text[API_ERROR_TEXT_SIZE];
  std::snprintf(text, sizeof text, "%s %s,Index.%d", reason, t->tableName ? t->tableName : "",
                static_cast<int>(t->primaryIndex));
  ldrPostError(DRVE_RECNUM_INDEX, text);
}

void drvOverlapExtentSet(DRV_TABLE_T* t, DRV_COLUMN_T* c) {
  // The extent runs from the start of the first member to the end of the last. With the first at
  // offset 5 and the last at offset 15 with buffer size 11, the length is 15 + 11 - 1 - 5 = 20. An
  // invalid range gives 0 for both.
  int32_t first = c->overlapFirst, last = c->overlapLast;
  if (first >= 1 && last >= first && last <= t->columnCount) {
    const DRV_COLUMN_T& a = t->columns[first - 1];
    const DRV_COLUMN_T& b = t->columns[last - 1];
    c->offset = a.offset;
    c->length = b.offset + b.bufferSize - 1 - c->offset;
  } else {
    c->offset = c->length = 0;
  }
}

// The field must be within 1..columnCount; this is not checked here. The returned struct takes
// over the column's texts and buffers, since the array slot is overwritten without freeing.
DRV_COLUMN_T drvColumnRemove(DRV_TABLE_T* t, int32_t field) {
  DRV_COLUMN_T removed = t->columns[field - 1];
  // A column fills one byte less of the record than its buffer size, so buffer size 11 closes a
  // gap of 10. An overlap only covers other fields and takes no space.
  int32_t width = removed.fieldType == DRV_TYPE_OVERLAP ? 0 : removed.bufferSize - 1;
  std::memmove(&t->columns[field - 1], &t->columns[field], (t->columnCount - field) * sizeof(DRV_COLUMN_T));
  --t->columnCount;
  for (int32_t i = field - 1; i < t->columnCount; ++i) {
    DRV_COLUMN_T& c = t->columns[i];
    --c.field;
    if (c.fieldType != DRV_TYPE_OVERLAP || c.overlapFirst == 0) c.offset -= width;
  }
  // All columns are walked, not just the later ones, because an overlap may stand before its
  // members. Removing field 2 turns an overlap of 4..6 into 3..5.
  for (int32_t i = 0; i < t->columnCount; ++i) {
    DRV_COLUMN_T& c = t->columns[i];
    if (c.overlapFirst > field) --c.overlapFirst;
    if (c.overlapLast > field) --c.overlapLast;
  }
  t->recordLength -= width;
  for (int32_t i = 0; i < t->indexCount; ++i)
    for (int32_t s = 0; s < t->indexes[i].segmentCount; ++s)
      if (t->indexes[i].segments[s].field > field) --t->indexes[i].segments[s].field;
  return removed;
}

void drvRecnumColumnHideField(DRV_TABLE_T* t, int32_t field) {
  if (field < 1 || field > t->columnCount || t->recnumColumn) return;
  DRV_HIDDEN_COLUMN_T* h = appendZeroed(&t->hidden, &t->hiddenCount);
  if (!h) return;
  // The count has already grown, so this is the new entry's 1-based position, the form
  // recnumColumn stores.
  int32_t entry = t->hiddenCount;
  if (!drvMemAllocZero(&h->column, sizeof(DRV_COLUMN_T))) return;
  // Indexes whose one segment is this field carry the record number now.
  int32_t redirected = 0;
  for (int32_t i = 0; i < t->indexCount; ++i) {
    DRV_INDEX_T& x = t->indexes[i];
    if (x.segmentCount != 1 || x.segments[0].field != field) continue;
    x.segments[0].field = 0;
    x.segments[0].caseIgnored = x.segments[0].descending = 0;
    int32_t former = x.number;
    x.number = 0;
    ++redirected;
    if (t->primaryIndex == former) t->primaryIndex = 0;
    // The index already has number 0 here, so it cannot win the new search. With live indexes 1, 2
    // and 4, redirecting 4 leaves 2 as the highest.
    if (t->highestIndex == former) {
      t->highestIndex = 0;
      for (int32_t k = 0; k < t->indexCount; ++k)
        if (!t->indexes[k].dropped && t->indexes[k].number > t->highestIndex)
          t->highestIndex = t->indexes[k].number;
    }
  }
  // The segments had to be matched before this call: afterwards the same number names the
  // following field. Segments already set to 0 are not shifted by the removal.
  DRV_COLUMN_T removed = drvColumnRemove(t, field);
  h = &t->hidden[entry - 1];
  h->kind = 1;
  h->field = 0;
  h->redirected = redirected;
  // The entry gets a name of its own because drvHiddenColumnsFree frees this text and the column's
  // name separately.
  drvTextCopy(&h->columnName, removed.columnName);
  *h->column = removed;
  h->column->field = 0;
  h->column->sqlType = SQL_INTEGER;
  h->column->active = 1;
  h->column->nullable = 0;
  // Set last, so that an early return on failed memory leaves the table without a hidden
  // record-number column.
  t->recnumColumn = entry;
}

void drvRecnumColumnHide(DRV_TABLE_T* t, int32_t mode) {
  // When no field carries the record number the lookup gives 0, which drvRecnumColumnHideField
  // ignores.
  drvRecnumColumnHideField(t, mode == 2 ? 1 : drvRecnumFieldGet(t));
}

// Ascending numbers and the test for 0 let the lowest index win: a field in indexes 1 and 3 gets
// 1. It relies on highestIndex being current, and values already set must be cleared first to be
// worked out again.
void drvMainIndexSet(DRV_TABLE_T* t) {
  for (int32_t number = 1; number <= t->highestIndex; ++number) {
    DRV_INDEX_T* x = drvIndexFind(t, number, 0);
    if (!x) continue;
    for (int32_t s = 0; s < x->segmentCount; ++s) {
      int32_t field = x->segments[s].field;
      if (field >= 1 && field <= t->columnCount && t->columns[field - 1].mainIndex == 0)
        t->columns[field - 1].mainIndex = number;
    }
  }
}

bool drvNameQuoteAppend(const DRV_CONNECTION_T* c, const char* name, char* out, size_t size) {
  // ODBC drivers report a single space when they support no identifier quoting, so a space counts
  // as no quote.
  const char* quote = c && c->identifierQuote && std::strcmp(c->identifierQuote, " ") != 0
                          ? c->identifierQuote : "";
  size_t q = std::strlen(quote);
  // The text is appended, so out must already be a terminated string. After a failure it may hold
  // part of the name.
  size_t n = std::strlen(out);
  auto put = [&](const char* text, size_t length) {
    if (n + length >= size) return false;
    std::memcpy(out + n, text, length);
    n += length;
    out[n] = 0;
    return true;
  };
  if (!name) name = "";
  if (q == 0 || std::strncmp(name, quote, q) == 0) return put(name, std::strlen(name));
  if (!put(quote, q)) return false;
  // Each quote inside the name is written twice: with the quote ", the name a"b becomes "a""b".
  for (const char* p = name; *p;) {
    if (std::strncmp(p, quote, q) == 0) {
      if (!put(quote, q) || !put(quote, q)) return false;
      p += q;
    } else {
      if (!put(p, 1)) return false;
      ++p;
    }
  }
  return put(quote, q);
}

bool drvTableReferenceAppend(const DRV_TABLE_T* t, uint32_t schemaBit, char* out, size_t size) {
  const DRV_CONNECTION_T* c = t->connection;
  if (c && (c->schemaUsage & schemaBit) && t->schemaName && t->schemaName[0]) {
    if (!drvNameQuoteAppend(c, t->schemaName, out, size)) return false;
    size_t n = std::strlen(out);
    // Both the dot and the terminator must fit.
    if (n + 1 >= size) return false;
    out[n] = '.';
    out[n + 1] = 0;
  }
  return drvNameQuoteAppend(c, t->tableName, out, size);
}
