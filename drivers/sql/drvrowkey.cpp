// The row-key statement, which finds one row of a rowkey table by its
// primary-index values, and the row identity operations built on it.
#include <cstdio>
#include <cstring>

#include "drvfind.h"
#include "drvsql.h"

namespace {
// Null when the table has no index under its primary number, so callers test the result before
// using it.
DRV_INDEX_T* primaryOf(DRV_TABLE_T* t) { return drvIndexFind(t, t->primaryIndex, 0); }

// Appends to out instead of replacing its content, and out stays the caller's to free even after
// false. A null or empty tail adds nothing, not even a blank, so equal inputs give equal texts for
// the comparison in drvRowKeySelectBuild.
bool selectTextBuild(DRV_TABLE_T* t, DRV_TEXT_T* out, const char* where, const char* tail) {
  DRV_CONNECTION_T* cn = t->connection;
  DRV_TEXT_T list{};
  bool ok = drvSelectListBuild(t, &list) && drvTextAppend(out, "SELECT ") && drvTextAppend(out, drvTextOf(&list)) &&
            drvTextAppend(out, " FROM ");
  drvTextFree(&list);
  if (ok && (cn->schemaUsage & SQL_SU_DML_STATEMENTS) && t->schemaName && t->schemaName[0])
    ok = drvTextAppendName(out, cn, t->schemaName) && drvTextAppend(out, ".");
  ok = ok && drvTextAppendName(out, cn, t->tableName) && drvTextAppend(out, " ") && drvTextAppend(out, where);
  if (ok && tail && tail[0]) ok = drvTextAppend(out, " ") && drvTextAppend(out, tail);
  return ok;
}

// The size picks the argument list, so format and call must agree: with a size the format needs
// two %d in a row, without one it needs a single %d. The default of -1 selects the shorter form,
// which lets a real size of 0 still be reported.
void post(uint16_t number, const char* format, const DRV_TABLE_T* t, int32_t size = -1) {
  char text[API_ERROR_TEXT_SIZE];
  if (size >= 0)
    std::snprintf(text, sizeof text, format, "Table", t->tableName ? t->tableName : "", static_cast<int>(t->file),
                  static_cast<int>(size), "Source", drvBuild.driverName);
  else
    std::snprintf(text, sizeof text, format, "Table", t->tableName ? t->tableName : "", static_cast<int>(t->file),
                  "Source", drvBuild.driverName);
  ldrPostError(number, text);
}

DRV_TABLE_T* tableOf(int32_t file) {
  return file != 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
}

// The primary index's segment columns in defined order (fields outside the
// table count nothing).
template <typename F>
void keyColumns(DRV_TABLE_T* t, F each) {
  DRV_INDEX_T* x = primaryOf(t);
  if (!x) return;
  for (int32_t i = 0; i < x->segmentCount; ++i) {
    int32_t field = x->segments[i].field;
    // Field numbers start at 1, so field 1 is columns[0]. Size, copy-out and copy-in of a row ID
    // all walk through here, which keeps their layouts identical.
    if (field >= 1 && field <= t->columnCount) each(&t->columns[field - 1]);
  }
}

// False can come with or without a pending error, so FindByRowID checks for one itself.
bool findByRowId(DRV_TABLE_T* t, BUFFER_T* id) {
  if (ldrBufIsEmpty(id)) {
    post(DRVE_NOT_FOUND, "%s = %s (%d), Rowid = NULL, %s = %s.FindByRowID", t);
    return false;
  }
  if (t->recnumTable) {
    if (id->length != 4) {
      post(DRVE_ROWID_SIZE, "%s = %s (%d), Rowid size = %d, %s = %s.FindByRowID", t, static_cast<int32_t>(id->length));
      return false;
    }
    int32_t number = 0;
    // The ID holds the integer's own four bytes, as GetRowID wrote them. The number 7 becomes the
    // text "7" in field 0, and the record find takes it from there.
    std::memcpy(&number, id->bytes, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(number));
    DRV_OP(FieldPutString)(t->file, 0, text, 0, 0, 0);
    if (ldrLastError() == 0) DRV_OP(RecordFind)(t->file, 0, 2);
    return ldrLastError() == 0 && t->status == 1;
  }
  // The exact length is checked first because the copy below advances without further checks. Key
  // buffers of 11 and 5 bytes demand an ID of 16.
  if (static_cast<int32_t>(id->length) != drvRowIdSize(t)) {
    post(DRVE_ROWID_SIZE, "%s = %s (%d), Rowid size = %d, %s = %s.FindByRowID", t, static_cast<int32_t>(id->length));
    return false;
  }
  DRV_FIND_T* f = drvFindState(t);
  if (!f) return false;
  const uint8_t* p = id->bytes;
  keyColumns(t, [&](DRV_COLUMN_T* c) {
    if (c->value) std::memcpy(c->value, p, static_cast<size_t>(c->bufferSize));
    c->assigned = 1;
    c->isNull = 0;
    // The position moves on even when a column has no value buffer, so later segments keep their
    // offsets.
    p += c->bufferSize;
  });
  // Must run before the handle is read, since it may free the old statement and prepare another.
  int16_t orientation = drvRowKeyStatementPrepare(t);
  SQLHSTMT s = t->statement[DRV_STMT_ROWKEY];
  if (ldrLastError() != 0 || !s) return false;
  drvStatementTouch(t->connection->pool, t->statementEntry[DRV_STMT_ROWKEY]);
  f->rowLocked = t->connection->cursor && t->connection->cursor->kind == DRV_CURSOR_DYNAMIC
                     ? 1 : std::strstr(drvTextOf(&f->rowKeyText), "FOR UPDATE") != nullptr;
  DRV_INDEX_T* x = primaryOf(t);
  // Comes after the key values are loaded, because binding also turns an empty numeric value into
  // "0".
  drvRowKeyParamsBind(t, x);
  if (ldrLastError() != 0) return false;
  ++f->executes;
  if (!SQL_SUCCEEDED(SQLExecute(s))) {
    drvStatementErrorPost(0, s, t->tableName, t->connection);
    if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, t->tableName);
    return false;
  }
  // Reset so that a status left by the previous fetch cannot decide the test below.
  f->rowStatus = SQL_ROW_SUCCESS;
  SQLRETURN rc = SQLFetchScroll(s, orientation, 0);
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA && rc != SQL_SUCCESS_WITH_INFO)
    drvStatementErrorPost(0, s, t->tableName, t->connection);
  if (ldrLastError() != 0) return false;
  // A fetch can succeed and still deliver a row whose status is not a success; that counts as not
  // found too.
  if (rc == SQL_NO_DATA || (f->rowStatus != SQL_ROW_SUCCESS && f->rowStatus != SQL_ROW_SUCCESS_WITH_INFO)) {
    post(DRVE_NOT_FOUND, "%s = %s (%d), %s = %s.FindByRowID", t);
    if (x) drvIndexSegmentsExpand(t, x);
    drvKeySnapshot(t, x, 1, orientation, 0);
    return false;
  }
  // From here on a save or delete addresses its row through this statement, because both look up
  // the handle by the current slot.
  f->current = DRV_STMT_ROWKEY;
  // With refind set the row is only located: the record buffer and the key snapshot stay as they
  // were.
  if (!f->refind) {
    drvFetchToBuffer(t, s);
    if (x && drvIndexSegmentsExpand(t, x)) drvKeySnapshot(t, x, 1, orientation, 1);
  }
  return ldrLastError() == 0;
}
}  // namespace

// The sum of the whole key buffers, not of the text lengths, so it is the same for each row of a
// table. Without a primary index it is 0.
int32_t drvRowIdSize(DRV_TABLE_T* t) {
  int32_t size = 0;
  keyColumns(t, [&](DRV_COLUMN_T* c) { size += c->bufferSize; });
  return size;
}

// Markers follow segment order, and the binding code numbers its values the same way. Segments on
// A and B give A = ? AND B = ?, with A bound as parameter 1 and B as parameter 2.
bool drvRowKeyWhereBuild(DRV_TABLE_T* t, DRV_TEXT_T* out) {
  if (!drvTextAppend(out, "WHERE ")) return false;
  DRV_INDEX_T* x = primaryOf(t);
  if (!x) return true;
  for (int32_t i = 0; i < x->segmentCount; ++i) {
    DRV_COLUMN_T* c = drvFieldColumn(t, x->segments[i].field);
    if (!c) {
      ldrPostError(DRVE_RECNUM_INDEX, t->tableName);
      return false;
    }
    if ((i > 0 && !drvTextAppend(out, " AND ")) || !drvTextAppendName(out, t->connection, c->columnName) ||
        !drvTextAppend(out, " = ?"))
      return false;
  }
  return true;
}

// Answers 1 only when the stored text was replaced. A failed build also answers 0, so the caller
// has to look at the pending error as well.
int32_t drvRowKeySelectBuild(DRV_TABLE_T* t) {
  DRV_FIND_T* f = drvFindState(t);
  if (!f) return 0;
  DRV_TEXT_T where{}, forUpdate{}, text{};
  bool ok = drvRowKeyWhereBuild(t, &where);
  // The lock state takes part in the text, so the same table can need a different statement after
  // that state changes.
  if (ok && !(t->fileMode & DRV_MODE_NO_LOCKS) &&
      drvSelectForUpdateSupported(t->connection->cursor, drvLockState(t->connection)))
    ok = drvForUpdateBuild(t, &forUpdate);
  ok = ok && selectTextBuild(t, &text, drvTextOf(&where), drvTextOf(&forUpdate));
  drvTextFree(&where);
  drvTextFree(&forUpdate);
  int32_t changed = 0;
  if (ok && (!f->rowKeyText.data || std::strcmp(f->rowKeyText.data, text.data) != 0)) {
    drvTextFree(&f->rowKeyText);
    f->rowKeyText = text;
    // The stored text now owns the memory; emptying the local keeps the free below from releasing
    // it.
    text = DRV_TEXT_T{};
    changed = 1;
  }
  drvTextFree(&text);
  return changed;
}

int16_t drvRowKeyStatementPrepare(DRV_TABLE_T* t) {
  DRV_FIND_T* f = drvFindState(t);
  if (!f) return DRV_FETCH_NEXT;
  DRV_CONNECTION_T* cn = t->connection;
  int32_t changed = drvRowKeySelectBuild(t);
  if (ldrLastError() != 0) return DRV_FETCH_NEXT;
  // A new text or a changed lock state makes the prepared statement stale. Otherwise it is kept,
  // and repeated finds cost only an execute.
  if ((changed || drvLockState(cn) != f->lockSnapshot[DRV_STMT_ROWKEY]) && t->statement[DRV_STMT_ROWKEY])
    drvStatementFree(cn->pool, t->statementEntry[DRV_STMT_ROWKEY]);
  if (!t->statement[DRV_STMT_ROWKEY] && drvFindPrepare(t, DRV_STMT_ROWKEY, drvTextOf(&f->rowKeyText)))
    drvResultColumnsBind(t, t->statement[DRV_STMT_ROWKEY]);
  return DRV_FETCH_NEXT;
}

void drvRowKeyParamsBind(DRV_TABLE_T* t, DRV_INDEX_T* x) {
  SQLHSTMT s = t->statement[DRV_STMT_ROWKEY];
  if (!s || !x) return;
  // A result left open by the last find has to be closed before the statement can execute again.
  if (!SQL_SUCCEEDED(SQLFreeStmt(s, SQL_CLOSE))) {
    drvStatementErrorPost(0, s, t->tableName, t->connection);
    if (ldrLastError() != 0) return;
  }
  for (int32_t k = 0; k < x->segmentCount; ++k) {
    DRV_COLUMN_T* c = drvFieldColumn(t, x->segments[k].field);
    if (!c || !c->value) continue;
    if (c->fieldType == DRV_TYPE_NUMERIC && !c->value[0]) std::strcpy(c->value, "0");
    // ODBC reads value and length only at execute time, so both must stay in place until then.
    // SQL_NTS makes it read up to the terminator.
    c->fieldState2 = SQL_NTS;
    SQLRETURN rc = SQLBindParameter(s, static_cast<SQLUSMALLINT>(k + 1), SQL_PARAM_INPUT, SQL_C_CHAR, c->sqlType,
                                    static_cast<SQLULEN>(c->columnSize), c->decimalDigits, c->value, c->bufferSize,
                                    reinterpret_cast<SQLLEN*>(&c->fieldState2));
    if (!SQL_SUCCEEDED(rc)) {
      drvStatementErrorPost(0, s, t->tableName, t->connection);
      if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, t->tableName);
      return;
    }
  }
}

DRV_EXPORT int32_t DRV_OP(GetRowID)(int32_t file, BUFFER_T* id) {
  DRV_TABLE_T* t = tableOf(file);
  if (!t || !id) return 0;
  if (t->status != 1) {
    ldrBufFree(id);
    return 0;
  }
  if (t->recnumTable) {
    NUMBER_T number{};
    // The record number passes through the numeric type into a 32-bit integer, the form
    // findByRowId expects.
    DRV_OP(FieldGetBCD)(file, 0, &number);
    int32_t value = ldrNumberToLong(&number);
    ldrBufResize(id, 4);
    std::memcpy(id->bytes, &value, 4);
    return 0;
  }
  ldrBufResize(id, static_cast<uint32_t>(drvRowIdSize(t)));
  uint8_t* p = id->bytes;
  keyColumns(t, [&](DRV_COLUMN_T* c) {
    // Whole buffers are copied, bytes after the terminator included, which gives each segment a
    // fixed offset.
    if (c->value) std::memcpy(p, c->value, static_cast<size_t>(c->bufferSize));
    p += c->bufferSize;
  });
  return 0;
}

// The return value is 0 for success and failure alike; callers learn the outcome from the pending
// error and the table's status.
DRV_EXPORT int32_t DRV_OP(FindByRowID)(int32_t file, BUFFER_T* id) {
  DRV_TABLE_T* t = tableOf(file);
  if (!t || !id) return 0;
  if (findByRowId(t, id)) return 0;
  // The first error stays pending over a cleared buffer.
  uint16_t number = ldrLastError();
  char text[API_ERROR_TEXT_SIZE] = "";
  if (number != 0) {
    // The error is taken off before the clear and posted again afterwards, so the clear runs with
    // none pending.
    ldrPopError(&number, text);
    ldrClearErrors();
  }
  DRV_OP(FileClear)(file);
  if (number != 0) ldrPostError(number, text[0] ? text : nullptr);
  return 0;
}

DRV_EXPORT void DRV_OP(FileReread)(int32_t file) {
  DRV_TABLE_T* t = tableOf(file);
  if (!t) return;
  if (t->recnumTable) return DRV_OP(RecordFind)(file, 0, 2);
  BUFFER_T id{};
  // Without an active record the ID comes back freed, and the find then takes its empty-ID path:
  // it posts not found and clears the buffer.
  DRV_OP(GetRowID)(file, &id);
  DRV_OP(FindByRowID)(file, &id);
  ldrBufFree(&id);
}
