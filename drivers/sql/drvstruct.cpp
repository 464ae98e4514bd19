// Restructure start and abort: the restructure copy of an open table (the
// definition that the field, index and attribute operations edit), a new
// table's definition registered under its negative handle, and the
// independent clone of a table record.
#include <cstring>
#include <initializer_list>

#include "drvfind.h"
#include "drvsql.h"

namespace {
// How much of the open table a copy takes.
enum COPY_KIND { COPY_RESTRUCTURE, COPY_CLONE };

bool textCopied(char** text) {
  char* from = *text;
  *text = nullptr;
  return drvTextCopy(text, from);
}

// A buffer of `size` bytes copied from `from` (null stays null).
bool bufferCopied(char** buffer, uint32_t size) {
  const char* from = *buffer;
  *buffer = nullptr;
  if (!from) return true;
  if (!drvMemAlloc(buffer, size)) return false;
  std::memcpy(*buffer, from, size);
  return true;
}

// Gives a column (already copied bytewise) its own texts and buffers.
bool columnOwn(DRV_COLUMN_T* c, COPY_KIND kind) {
  bool ok = true;
  for (char** text : {&c->columnName, &c->fieldName, &c->typeName, &c->defaultValue})
    ok = textCopied(text) && ok;
  uint32_t size = static_cast<uint32_t>(c->bufferSize > 0 ? c->bufferSize : 0) + 1;
  if (kind == COPY_CLONE) {
    for (char** buffer : {&c->value, &c->keyValue, &c->savedValue, &c->savedKeyValue})
      ok = bufferCopied(buffer, size) && ok;
    return ok;
  }
  // A definition holds no values: its buffers start empty.
  c->value = c->keyValue = c->savedValue = c->savedKeyValue = nullptr;
  c->savedKeyHeld = 0;
  c->changed = c->assigned = c->isNull = 0;
  c->findState = c->savedChanged = c->savedAssigned = c->savedIsNull = 0;
  if (c->bufferSize > 0) ok = drvColumnBuffersAlloc(c) && ok;
  return ok;
}

// A new array of `count` records copied from `from`; null from null.
template <typename T>
bool arrayCopied(T** array, int32_t count) {
  const T* from = *array;
  *array = nullptr;
  if (!from || count <= 0) return true;
  if (!drvMemAlloc(array, static_cast<uint32_t>(count * sizeof(T)))) return false;
  std::memcpy(static_cast<void*>(*array), from, count * sizeof(T));
  return true;
}

bool segmentsOwn(DRV_SEGMENT_T** segments, int32_t count) {
  if (!arrayCopied(segments, count)) return false;
  // Saved key values belong to the open table's finds.
  for (int32_t i = 0; i < count && *segments; ++i) {
    (*segments)[i].text1 = (*segments)[i].text2 = nullptr;
    (*segments)[i].word1 = (*segments)[i].word2 = 0;
  }
  return true;
}

bool indexOwn(DRV_INDEX_T* x, COPY_KIND kind, bool recnumIndex) {
  bool ok = textCopied(&x->serverName);
  if (recnumIndex) {
    x->name = nullptr;
    x->number = 0;
  } else {
    ok = textCopied(&x->name) && ok;
  }
  if (!segmentsOwn(&x->segments, x->segmentCount)) {
    x->segmentCount = 0;
    ok = false;
  }
  if (kind == COPY_CLONE) {
    if (!segmentsOwn(&x->newSegments, x->newSegmentCount)) {
      x->newSegmentCount = 0;
      ok = false;
    }
    for (char*& text : x->texts) ok = textCopied(&text) && ok;
    return ok;
  }
  // The find's expanded segments and ORDER BY texts are made again on use.
  x->newSegments = nullptr;
  x->newSegmentCount = 0;
  for (char*& text : x->texts) text = nullptr;
  x->created = x->changed = x->serverDrop = 0;
  return ok;
}

// Each upper-case copy of a field counts the case-ignored segments that use
// it, so that the copy goes with the last of them.
void shadowsCount(DRV_TABLE_T* t) {
  for (int32_t p = 1; p <= t->hiddenCount; ++p) {
    DRV_HIDDEN_COLUMN_T& h = t->hidden[p - 1];
    if (h.kind != 0) continue;
    h.redirected = 0;
    for (int32_t i = 0; i < t->indexCount; ++i) {
      const DRV_INDEX_T& x = t->indexes[i];
      if (x.dropped) continue;
      for (int32_t s = 0; s < x.segmentCount; ++s)
        if (x.segments[s].caseIgnored && x.segments[s].field == h.field) ++h.redirected;
    }
  }
}

// Copies the table record; on failure frees the partial copy.
DRV_TABLE_T* tableCopy(const DRV_TABLE_T* from, COPY_KIND kind) {
  DRV_TABLE_T* t = nullptr;
  if (!drvMemAllocZero(&t, sizeof *t)) return nullptr;
  *t = *from;
  // Nothing that is the open table's own may be shared.
  t->older = t->newer = nullptr;
  for (int32_t i = 0; i < DRV_TABLE_STATEMENTS; ++i) {
    t->statement[i] = nullptr;
    t->statementEntry[i] = nullptr;
  }
  t->find = nullptr;
  t->restructure = nullptr;
  // Pointers not yet owned are cleared first, so a failure frees only copies.
  int32_t columns = t->columnCount, hidden = t->hiddenCount, indexes = t->indexCount;
  int32_t relations = t->relationCount, keys = t->foreignKeyCount;
  DRV_COLUMN_T* columnArray = t->columns;
  DRV_HIDDEN_COLUMN_T* hiddenArray = t->hidden;
  DRV_INDEX_T* indexArray = t->indexes;
  DRV_FOREIGN_KEY_T* keyArray = t->foreignKeys;
  t->columns = nullptr;
  t->hidden = nullptr;
  t->indexes = nullptr;
  t->foreignKeys = nullptr;
  t->columnCount = t->hiddenCount = t->indexCount = t->foreignKeyCount = 0;
  bool ok = true;
  const char* schema = t->schemaName;
  t->schemaName = nullptr;
  for (char** text : {&t->rootName, &t->tableName, &t->serverName, &t->catalogName, &t->cachePath,
                      &t->tableTablespace, &t->indexTablespace, &t->longTablespace, &t->primaryKeyName,
                      &t->login, &t->lastStatement, &t->filter, &t->overrideCondition})
    ok = textCopied(text) && ok;
  if (!arrayCopied(&t->relations, relations)) {
    t->relationCount = 0;
    ok = false;
  }
  if (kind == COPY_RESTRUCTURE) {
    // The per-open state stays with the open table.
    drvMemFree(&t->lastStatement);
    drvMemFree(&t->filter);
    drvMemFree(&t->overrideCondition);
    const DRV_CONNECTION_T* c = from->connection;
    if (schema && schema[0] && c && (c->schemaUsage & SQL_SU_DML_STATEMENTS)) ok = drvTextCopy(&t->schemaName, schema) && ok;
    t->connection = nullptr;
    t->status = t->changed = 0;
    t->filterActive = 0;
    t->lastIndex = 0;
    t->systemRow = 0;
    t->structureChanged = t->fieldsChanged = t->indexesChanged = 0;
  } else {
    ok = drvTextCopy(&t->schemaName, schema) && ok;
  }
  t->columns = columnArray;
  if (ok && arrayCopied(&t->columns, columns)) {
    t->columnCount = columns;
    for (int32_t i = 0; i < columns; ++i) {
      DRV_COLUMN_T& c = t->columns[i];
      if (kind == COPY_RESTRUCTURE) c.oldField = i + 1;
      ok = columnOwn(&c, kind) && ok;
    }
  } else {
    t->columns = nullptr;
    ok = false;
  }
  t->hidden = hiddenArray;
  if (ok && arrayCopied(&t->hidden, hidden)) {
    t->hiddenCount = hidden;
    for (int32_t i = 0; i < hidden; ++i) {
      DRV_HIDDEN_COLUMN_T& h = t->hidden[i];
      const DRV_COLUMN_T* record = h.column;
      h.column = nullptr;
      ok = textCopied(&h.columnName) && ok;
      if (!record || !drvMemAlloc(&h.column, sizeof(DRV_COLUMN_T))) {
        ok = ok && !record;
        continue;
      }
      *h.column = *record;
      ok = columnOwn(h.column, kind) && ok;
      if (kind == COPY_RESTRUCTURE && h.kind == 1) {
        drvMemFree(&h.column->columnName);
        ok = drvTextCopy(&h.column->columnName, "RECNUM") && ok;
      }
    }
  } else {
    t->hidden = nullptr;
    ok = false;
  }
  t->indexes = indexArray;
  if (ok && arrayCopied(&t->indexes, indexes)) {
    t->indexCount = indexes;
    bool primaryRenumbered = false;
    for (int32_t i = 0; i < indexes; ++i) {
      DRV_INDEX_T& x = t->indexes[i];
      // In the copy of a record-number table the record-number index is index 0.
      bool recnum = kind == COPY_RESTRUCTURE && from->recnumTable &&
                    (x.number == 0 || (from->primaryIndex != 0 && x.number == from->primaryIndex));
      if (recnum && x.number == from->primaryIndex) primaryRenumbered = true;
      ok = indexOwn(&x, kind, recnum) && ok;
    }
    if (primaryRenumbered) t->primaryIndex = 0;
  } else {
    t->indexes = nullptr;
    ok = false;
  }
  if (ok && kind == COPY_RESTRUCTURE) shadowsCount(t);
  if (kind == COPY_CLONE) {
    t->foreignKeys = keyArray;
    if (ok && arrayCopied(&t->foreignKeys, keys)) {
      t->foreignKeyCount = keys;
      for (int32_t i = 0; i < keys; ++i)
        for (char** text : {&t->foreignKeys[i].schemaName, &t->foreignKeys[i].tableName,
                            &t->foreignKeys[i].columnName})
          ok = textCopied(text) && ok;
    } else {
      t->foreignKeys = nullptr;
      ok = false;
    }
  }
  if (ok) return t;
  t->connection = nullptr;
  drvTableFree(t);
  return nullptr;
}

DRV_TABLE_T* newDefinition(int32_t handle) {
  DRV_TABLE_T* t = nullptr;
  if (!drvMemAllocZero(&t, sizeof *t)) return nullptr;
  drvTableInit(t);
  DRV_GLOBALS_T* g = drvGlobals();
  t->file = handle;
  t->structureChanged = t->fieldsChanged = 1;
  t->characterFormat = g->defaultTableCharFormat;
  t->useDummyZeroDate = g->defaultUseDummyZeroDate;
  t->maxRowsFetched = -1;
  t->recnumTable = 1;
  t->identityMethod = DRV_RID_NONE;
  return t;
}
}  // namespace

DRV_TABLE_T* drvTableClone(const DRV_TABLE_T* t) { return t ? tableCopy(t, COPY_CLONE) : nullptr; }

DRV_TABLE_T* drvDefinitionOf(int32_t file) {
  DRV_TABLE_T* t = file != 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
  if (!t) {
    ldrPostError(DRVE_NO_RESTRUCTURE, nullptr);
    return nullptr;
  }
  if (file < 1) return t;
  if (!t->restructure) ldrPostError(DRVE_NO_RESTRUCTURE, t->tableName ? t->tableName : "");
  return t->restructure;
}

DRV_CONNECTION_T* drvDefinitionConnection(DRV_TABLE_T* r, int32_t file) {
  if (r && r->connection) return r->connection;
  DRV_TABLE_T* open = file >= 1 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
  return open ? open->connection : nullptr;
}

DRV_EXPORT void DRV_OP(StructureStart)(int32_t* handle, const char*) {
  if (!drvIsInitialized() && drvInitialize() != 0) return;
  if (!handle) {
    ldrPostError(DRVE_BAD_ARGUMENT, nullptr);
    return;
  }
  int32_t h = *handle;
  if (h < 0) {
    DRV_TABLE_T* t = newDefinition(h);
    if (!t) return;
    ldrRegisterFile(h, &t->header);
    if (ldrLastError() == 0 && ldrGetFileRecord(h) == &t->header) return;
    if (ldrGetFileRecord(h) == &t->header) ldrUnregisterFile(h);
    drvTableFree(t);
    return;
  }
  DRV_TABLE_T* open = drvFileTable(h);
  if (!open) return;
  if (open->restructure) {
    ldrPostError(DRVE_RESTRUCTURE_RUNNING, open->tableName ? open->tableName : "");
    return;
  }
  DRV_TABLE_T* copy = tableCopy(open, COPY_RESTRUCTURE);
  if (!copy) return;
  if (ldrLastError() != 0) {
    drvTableFree(copy);
    return;
  }
  open->restructure = copy;
}

DRV_EXPORT void DRV_OP(StructureAbort)(int32_t handle) {
  if (handle < 0) {
    DRV_TABLE_T* t = reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(handle));
    if (!t) return;
    ldrUnregisterFile(handle);
    drvTableFree(t);
    return;
  }
  DRV_TABLE_T* open = handle > 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(handle)) : nullptr;
  if (!open) {
    ldrPostError(DRVE_NO_RESTRUCTURE, nullptr);
    return;
  }
  if (!open->restructure) {
    ldrPostError(DRVE_NO_RESTRUCTURE, open->tableName ? open->tableName : "");
    return;
  }
  drvTableFree(open->restructure);
  open->restructure = nullptr;
}

// Structures are copied by the runtime through the attributes.
DRV_EXPORT void DRV_OP(StructureCopy)(int32_t, int32_t) {}

// The server keeps its rows in the order a find asks for: nothing to sort.
DRV_EXPORT int32_t DRV_OP(FileSort)(int32_t file, const char*, int32_t, void*) {
  drvFileTable(file);
  return 0;
}
