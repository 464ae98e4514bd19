// The record find: a SELECT over the index and the buffer's key values,
// kept prepared while a program walks the index in one direction, fetched a
// row per call, re-queried from the last row when a row block or an
// alternative condition runs out.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drvfind.h"
#include "drvsql.h"

namespace {
// Runs one find per call and brings the row into the table's buffer. CALL_T carries the decisions
// of a single call from step to step, while the table's find state keeps what must last between
// calls. RecordFind settles the index in callPrepare, lets findStatement or rowKeyStatement choose
// between reusing, re-executing and preparing a statement, then binds, executes and fetches. When
// no row comes, notFound may call RecordFind again with refind set; such inner calls leave loading
// the buffer to the outer one, which also saves the key values that the next call compares.
struct CALL_T {
  DRV_TABLE_T* t;
  DRV_FIND_T* f;
  DRV_CONNECTION_T* cn;
  int32_t file, index, mode;
  DRV_INDEX_T* x;
  bool outer, rowKey, noIndexSystem, dynamic;
  // rebuild asks for new texts and execute for a new run; prepared means the statement is new in
  // this call and needs its result columns bound; without fetchAllowed the call ends as if no row
  // came.
  bool rebuild, execute, prepared, fetchAllowed;
  int16_t orientation;
  int32_t kind;
  const DRV_PARAMS_T* params;  // markers of the text this call executes
};

const char* nameOf(const DRV_TABLE_T* t) { return t->tableName ? t->tableName : ""; }

bool isDynamic(const DRV_CONNECTION_T* cn) { return cn->cursor && cn->cursor->kind == DRV_CURSOR_DYNAMIC; }

// "SELECT list FROM [schema.]table where[ tail]".
bool statementText(CALL_T& k, DRV_TEXT_T* out, const char* select, const char* where, const char* tail) {
  DRV_TABLE_T* t = k.t;
  bool ok = drvTextAppend(out, "SELECT ") && drvTextAppend(out, select) && drvTextAppend(out, " FROM ");
  // The schema is written only when the server accepts it in data statements and the table has
  // one.
  if (ok && (k.cn->schemaUsage & SQL_SU_DML_STATEMENTS) && t->schemaName && t->schemaName[0])
    ok = drvTextAppendName(out, k.cn, t->schemaName) && drvTextAppend(out, ".");
  ok = ok && drvTextAppendName(out, k.cn, t->tableName) && drvTextAppend(out, " ") && drvTextAppend(out, where);
  if (ok && tail && tail[0]) ok = drvTextAppend(out, " ") && drvTextAppend(out, tail);
  return ok;
}

// Setting prepared here is what makes executeAndFetch bind the result columns.
bool preparedWith(CALL_T& k, int32_t kind, const char* text) {
  if (!drvFindPrepare(k.t, kind, text)) return false;
  k.prepared = true;
  return true;
}

// Steps 1.1 to 1.9: the index of the call and whether it is a row-key find.
bool callPrepare(CALL_T& k) {
  DRV_TABLE_T* t = k.t;
  if (k.mode < 0 || k.mode > 4) {
    drvPostf(DRVE_BAD_ARGUMENT, "[%s,%d]", nameOf(t), static_cast<int>(k.mode));
    return false;
  }
  if (t->recnumTable && !t->recnumColumn && !k.noIndexSystem) {
    drvRecnumIndexCheck(t);
    if (ldrLastError() != 0) return false;
  }
  if (!t->recnumTable && k.index == 0) {
    drvPostf(DRVE_INDEX_MISSING, "%s = %s (%d) Rowkey table does not have Index.0, %s = %s.Find", "Table", nameOf(t),
             static_cast<int>(t->file), "Source", drvBuild.driverName);
    return false;
  }
  // A negative index names a field: -3 means field 3 and is replaced by that column's main index.
  // A main index of 0 means the field has none.
  if (k.index < 0) {
    int32_t field = -k.index;
    DRV_COLUMN_T* c = field <= t->columnCount ? &t->columns[field - 1] : nullptr;
    if (!c || c->mainIndex == 0) {
      drvPostf(DRVE_NOT_INDEXED, "%s,%s", nameOf(t), c && c->columnName ? c->columnName : "");
      return false;
    }
    k.index = c->mainIndex;
  }
  // Must be decided before index 0 is replaced below: on a table with record numbers, mode 2 on
  // index 0 is what makes a row-key find.
  k.rowKey = k.mode == 2 && (t->recnumTable ? k.index == 0 : k.index == t->primaryIndex);
  // The statement may have been freed since the last call; current must not name one that is gone.
  if (k.f->current != DRV_STMT_NONE && !t->statement[k.f->current]) k.f->current = DRV_STMT_NONE;
  if (k.index == 0 && !t->recnumColumn) k.index = t->primaryIndex;
  k.x = drvIndexFind(t, k.index, 0);
  if (!k.x && !k.noIndexSystem) {
    drvPostf(DRVE_INDEX_MISSING, "%s,Index.%d", nameOf(t), static_cast<int>(k.index));
    return false;
  }
  if (k.x && !drvIndexSegmentsExpand(t, k.x)) return false;
  // A row-key find in between set the state of the index walk aside; the next ordinary find takes
  // it back once and can go on from there.
  if (k.f->saved.saved && !k.rowKey) {
    k.f->rowLocked = k.f->saved.rowLocked;
    t->lastIndex = k.f->saved.lastIndex;
    k.f->lastMode = k.f->saved.lastMode;
    k.f->positioned = k.f->saved.positioned;
    k.f->saved.saved = 0;
  }
  return true;
}

// The find statement (every call that is not a row-key find).
bool findStatement(CALL_T& k) {
  DRV_TABLE_T* t = k.t;
  DRV_FIND_T* f = k.f;
  SQLHSTMT existing = t->statement[DRV_STMT_FIND];
  k.execute = false;
  // The statement is reusable only for the same index. A row limit of 1 is used up by each fetch,
  // and a refind wants a fresh query.
  k.rebuild = !(t->lastIndex == k.index && existing && t->maxRowsFetched != 1 && !f->refind);
  if (k.noIndexSystem) {
    int32_t row = t->systemRow;
    // These are the cases where no row lies further in the mode's direction, such as mode 4 from
    // row 1 or mode 0 from row 1. The call then starts out with nothing to build or execute.
    bool stay = (k.mode == 4 && row > 0) || (k.mode == 0 && row < 2) || (k.mode == 1 && row < 1) ||
                (k.mode == 3 && row > 1);
    if (stay) {
      k.rebuild = k.execute = false;
      if (f->invalidate) {
        // Cleared here, or the invalidate test further down would switch the execution on again.
        f->invalidate = 0;
        if (existing) drvStatementFree(k.cn->pool, t->statementEntry[DRV_STMT_FIND]);
      }
    } else {
      k.rebuild = k.execute = true;
    }
  }
  if (k.rebuild && k.index != t->lastIndex) drvKeySavedFree(drvIndexFind(t, t->lastIndex, 0), 0);
  int32_t lastMode = f->lastMode;
  if (!k.rebuild) {
    // Mode 4 after mode 3 continues the same ascending walk, and mode 0 after mode 1 the same
    // descending one, so the open cursor can serve both.
    if (lastMode == 3 && k.mode == 4) lastMode = 4;
    if (lastMode == 1 && k.mode == 0) lastMode = 0;
  }
  bool reverse = false;
  if (!k.rebuild && k.mode != lastMode) {
    // A dynamic cursor can turn round between modes 4 and 0 by fetching backwards; other changes
    // of mode need a new query.
    if (k.dynamic && ((lastMode == 4 && k.mode == 0) || (lastMode == 0 && k.mode == 4))) reverse = true;
    else k.rebuild = true;
  }
  if (!k.rebuild && k.x && !k.noIndexSystem) {
    // Key values changed in the buffer mean the program has moved the starting point, so the open
    // cursor no longer fits.
    k.rebuild = drvKeyChanged(t, k.x, 1) != 0;
    // Modes 1, 2 and 3 include the key itself, so with unchanged values they ask for the current
    // row again: a dynamic cursor refetches it, others run the query anew.
    if (!k.rebuild && (k.mode == 2 || k.mode == 3 || k.mode == 1)) {
      if (k.dynamic) k.orientation = DRV_FETCH_AGAIN;
      else k.execute = true;
    }
  }
  if (f->invalidate) {
    k.rebuild = k.execute = true;
    // A newly executed cursor stands before its first row, so there is no current row to fetch
    // again.
    k.orientation = DRV_FETCH_NEXT;
    f->invalidate = 0;
  }
  // Running a later alternative again would leave out the earlier ones; a rebuild starts at the
  // first.
  if (!k.rebuild && k.execute && f->built.inUse > 0) k.rebuild = true;
  if (drvLockState(k.cn) != f->lockSnapshot[DRV_STMT_FIND]) {
    k.rebuild = k.execute = true;
    k.orientation = DRV_FETCH_NEXT;
  }
  k.execute = k.execute || k.rebuild;
  k.params = f->built.inUse >= 0 && f->built.inUse < f->built.alternativeCount
                 ? &f->built.alternatives[f->built.inUse].params : &f->built.params;
  if (k.rebuild) {
    DRV_WHERE_T w{};
    w.inUse = -1;
    if (k.x && !drvFindWhereBuild(t, k.x, k.mode, &w, true)) {
      drvWhereFree(&w);
      return false;
    }
    int32_t inUse = -1;
    // notFound asks for the next alternative, so 0 becomes 1; any other rebuild begins at 0. The
    // index is then held to the last one there is.
    if (w.alternativeCount > 0) inUse = f->useNextAlternative ? f->built.inUse + 1 : 0;
    f->useNextAlternative = 0;
    if (inUse >= w.alternativeCount) inUse = w.alternativeCount - 1;
    w.inUse = inUse;
    drvWhereFree(&f->built);
    // The find state takes over the texts and markers, so w is not freed. params pointed into the
    // old ones and is set anew below.
    f->built = w;
    const DRV_TEXT_T* where = inUse >= 0 ? &f->built.alternatives[inUse].text : &f->built.text;
    k.params = inUse >= 0 ? &f->built.alternatives[inUse].params : &f->built.params;
    // Modes 3 and 4 read ascending and 0 and 1 descending, so the nearest row comes first; mode 2
    // needs no order.
    const char* orderBy = k.mode == 2 || !k.x ? nullptr : k.x->texts[k.mode >= 3 ? 0 : 1];
    DRV_TEXT_T select{};
    if (!drvSelectListBuild(t, &select)) return false;
    // Key values are markers, so a new starting point often yields the same text. The prepared
    // statement is then kept, and execute, still set, runs it with the new values.
    bool same = existing && t->statement[DRV_STMT_FIND] && drvLockState(k.cn) == f->lockSnapshot[DRV_STMT_FIND] &&
                std::strcmp(drvTextOf(where), drvTextOf(&f->where)) == 0 &&
                std::strcmp(drvTextOf(&select), drvTextOf(&f->select)) == 0 &&
                std::strcmp(orderBy ? orderBy : "", drvTextOf(&f->orderBy)) == 0 && !k.noIndexSystem &&
                f->preparedLimit == t->maxRowsFetched;
    if (same) {
      k.rebuild = false;
      drvTextFree(&select);
    } else {
      f->lockSnapshot[DRV_STMT_FIND] = drvLockState(k.cn);
      drvTextFree(&f->where);
      drvTextFree(&f->orderBy);
      drvTextFree(&f->select);
      bool ok = drvTextAppend(&f->where, drvTextOf(where)) && drvTextAppend(&f->orderBy, orderBy);
      // The list now belongs to the find state, replacing the one freed above.
      f->select = select;
      k.orientation = DRV_FETCH_NEXT;
      if (t->statement[DRV_STMT_FIND]) drvStatementFree(k.cn->pool, t->statementEntry[DRV_STMT_FIND]);
      DRV_TEXT_T text{};
      ok = ok && statementText(k, &text, drvTextOf(&f->select), drvTextOf(&f->where), orderBy);
      if (ok) ok = preparedWith(k, DRV_STMT_FIND, drvTextOf(&text));
      drvTextFree(&text);
      if (!ok) return false;
      SQLHSTMT s = t->statement[DRV_STMT_FIND];
      f->preparedLimit = t->maxRowsFetched;
      if (t->maxRowsFetched > 0)
        SQLSetStmtAttr(s, SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(t->maxRowsFetched)), 0);
      f->rowLocked = k.dynamic ? 1 : 0;
      // Turning round applied to the old cursor; the new one starts in the direction of this call.
      if (k.dynamic) reverse = false;
      f->direction = k.mode >= 3 ? 4 : k.mode == 2 ? 2 : 0;
      drvCursorNameGet(t, s);
    }
  }
  f->reverseScroll = reverse ? 1 : 0;
  if (k.dynamic && k.orientation != DRV_FETCH_AGAIN) {
    if (!k.rebuild && !k.execute && (k.mode == f->lastMode || !reverse)) {
      k.orientation = f->lastOrientation == DRV_FETCH_AGAIN ? DRV_FETCH_NEXT : f->lastOrientation;
    } else if (!k.rebuild && !k.execute) {
      // For a cursor prepared in mode 4, mode 0 fetches the prior row and a return to mode 4 the
      // next one.
      bool forward = (f->direction == 4 && k.mode >= 3) || (f->direction == 0 && k.mode <= 1);
      k.orientation = forward ? DRV_FETCH_NEXT : DRV_FETCH_PRIOR;
    } else {
      k.orientation = DRV_FETCH_NEXT;
    }
  }
  k.kind = DRV_STMT_FIND;
  // Without an index, rows are fetched only from a statement both prepared and executed in this
  // call; otherwise the call ends as not found.
  k.fetchAllowed = !k.noIndexSystem || (k.prepared && k.execute);
  f->current = DRV_STMT_FIND;
  t->lastIndex = k.index;
  f->lastMode = k.mode;
  return true;
}

// The row-key statement of a table with a record number.
bool recnumRowKeyStatement(CALL_T& k) {
  DRV_TABLE_T* t = k.t;
  DRV_FIND_T* f = k.f;
  k.execute = true;
  if (k.noIndexSystem) {
    // Only row number 1 can be found by its key here; any other skips execution and fetch.
    k.fetchAllowed = t->systemRow == 1;
    if (!k.fetchAllowed) k.execute = false;
    else if (t->statement[DRV_STMT_ROWKEY]) drvStatementFree(k.cn->pool, t->statementEntry[DRV_STMT_ROWKEY]);
  } else if (k.dynamic && t->statement[DRV_STMT_ROWKEY] && !drvKeyChanged(t, k.x, 0)) {
    // The key is unchanged, so the dynamic cursor still stands on the row and reads it again
    // without a new run, unless a refetch was asked for.
    k.execute = false;
    k.orientation = DRV_FETCH_AGAIN;
    f->rowLocked = 1;
    if (f->rowKeyRefetch) {
      k.execute = true;
      k.orientation = DRV_FETCH_NEXT;
    }
  } else if (t->statement[DRV_STMT_FIND] || t->statement[DRV_STMT_ROWKEY]) {
    f->saved = {1, f->rowLocked, t->lastIndex, f->lastMode, f->positioned};
  }
  // Freeing the statement sends the call into the block below, which decides on FOR UPDATE under
  // the present lock state.
  if (t->statement[DRV_STMT_ROWKEY] && drvLockState(k.cn) != f->lockSnapshot[DRV_STMT_ROWKEY]) {
    drvStatementFree(k.cn->pool, t->statementEntry[DRV_STMT_ROWKEY]);
    k.execute = true;
    k.orientation = DRV_FETCH_NEXT;
  }
  if (!t->statement[DRV_STMT_ROWKEY]) {
    DRV_TEXT_T select{}, forUpdate{}, text{};
    drvWhereFree(&f->rowKeyWhere);
    // No alternatives are built, since an exact key match has nothing further to walk to.
    bool ok = drvSelectListBuild(t, &select) && (!k.x || drvFindWhereBuild(t, k.x, 2, &f->rowKeyWhere, false));
    // FOR UPDATE is added only if the file mode allows locks and the cursor supports it in this
    // lock state; rowLocked below follows from that or from a dynamic cursor.
    if (ok && !(t->fileMode & DRV_MODE_NO_LOCKS) && drvSelectForUpdateSupported(k.cn->cursor, drvLockState(k.cn)))
      ok = drvForUpdateBuild(t, &forUpdate);
    f->rowLocked = k.dynamic || forUpdate.length > 0 ? 1 : 0;
    f->lockSnapshot[DRV_STMT_ROWKEY] = drvLockState(k.cn);
    ok = ok && statementText(k, &text, drvTextOf(&select), drvTextOf(&f->rowKeyWhere.text), drvTextOf(&forUpdate));
    if (ok) ok = preparedWith(k, DRV_STMT_ROWKEY, drvTextOf(&text));
    drvTextFree(&select);
    drvTextFree(&forUpdate);
    drvTextFree(&text);
    if (!ok) return false;
    k.execute = true;
    k.orientation = DRV_FETCH_NEXT;
  }
  k.params = &f->rowKeyWhere.params;
  return true;
}

bool rowKeyStatement(CALL_T& k) {
  DRV_TABLE_T* t = k.t;
  k.fetchAllowed = true;
  if (!t->recnumTable) {
    SQLHSTMT before = t->statement[DRV_STMT_ROWKEY];
    k.orientation = drvRowKeyStatementPrepare(t);
    if (ldrLastError() != 0) return false;
    k.execute = true;
    k.prepared = false;  // the row-key preparation binds its own result columns
    (void)before;
  } else if (!recnumRowKeyStatement(k)) {
    return false;
  }
  k.kind = DRV_STMT_ROWKEY;
  k.f->current = DRV_STMT_ROWKEY;
  // Any request for a refetch has been taken into account by now.
  k.f->rowKeyRefetch = 0;
  return true;
}

// A bound copy of a case-ignored key value, upper-cased by the runtime.
char* upperCopy(DRV_FIND_T* f, const DRV_COLUMN_T* c) {
  void* grown = std::realloc(f->upperValues, static_cast<size_t>(f->upperCount + 1) * sizeof(char*));
  if (!grown) {
    ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
    return nullptr;
  }
  // Stored at once, because realloc may have moved the array; the count rises only after the copy
  // is made, so a failure leaves no empty entry counted.
  f->upperValues = static_cast<char**>(grown);
  char* copy = nullptr;
  // The extra zeroed byte ends the text even if the column's buffer is full.
  if (!drvMemAllocZero(&copy, static_cast<uint32_t>(c->bufferSize) + 1)) return nullptr;
  std::memcpy(copy, c->value, static_cast<size_t>(c->bufferSize));
  ldrUpperString(0, copy);
  f->upperValues[f->upperCount++] = copy;
  return copy;
}

bool paramsBind(CALL_T& k, SQLHSTMT s) {
  DRV_TABLE_T* t = k.t;
  DRV_FIND_T* f = k.f;
  // Copies from the last binding are released here rather than after use, because the driver reads
  // a bound address at execution. The array itself is kept for reuse.
  for (int32_t i = 0; i < f->upperCount; ++i) std::free(f->upperValues[i]);
  f->upperCount = 0;
  if (!k.params) return true;
  for (int32_t i = 0; i < k.params->count; ++i) {
    const DRV_PARAM_T& p = k.params->items[i];
    DRV_COLUMN_T* c = drvFieldColumn(t, p.field);
    if (!c || !c->value) {
      ldrPostError(DRVE_RECNUM_INDEX, nameOf(t));
      return false;
    }
    // An empty text is no number to the server; the 0 is written to the column's own buffer.
    if (c->fieldType == DRV_TYPE_NUMERIC && !c->value[0]) std::strcpy(c->value, "0");
    // The indicator is bound by address too, so it must keep this value until SQLExecute has read
    // it.
    c->fieldState2 = SQL_NTS;
    char* value = p.upper ? upperCopy(f, c) : c->value;
    if (!value) return false;
    // Markers count from 1 and take their values in text order, so the params must be those of the
    // very text that was prepared.
    SQLRETURN rc = SQLBindParameter(s, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, c->sqlType,
                                    static_cast<SQLULEN>(c->columnSize), c->decimalDigits, value, c->bufferSize,
                                    reinterpret_cast<SQLLEN*>(&c->fieldState2));
    if (!SQL_SUCCEEDED(rc)) {
      drvStatementErrorPost(0, s, nameOf(t), k.cn);
      // Covers a failure whose diagnostic posted nothing, so that it still ends the find with an
      // error.
      if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
      return false;
    }
  }
  return true;
}

// Steps 4.1 to 4.5: bind, execute, fetch. Answers whether a row came.
bool executeAndFetch(CALL_T& k) {
  DRV_TABLE_T* t = k.t;
  DRV_FIND_T* f = k.f;
  SQLHSTMT s = t->statement[k.kind];
  if (!s) {
    ldrPostError(DRVE_ODBC, nameOf(t));
    return false;
  }
  drvStatementTouch(k.cn->pool, t->statementEntry[k.kind]);
  if (k.execute && k.x) {
    if (k.kind == DRV_STMT_FIND || t->recnumTable) {
      // An open cursor must be closed before the statement can be executed again.
      SQLFreeStmt(s, SQL_CLOSE);
      if (!paramsBind(k, s)) return false;
    } else {
      drvRowKeyParamsBind(t, k.x);
      if (ldrLastError() != 0) return false;
    }
  }
  // Result bindings survive re-execution, so they are made only for a newly prepared statement.
  if (k.prepared) {
    drvResultColumnsBind(t, s);
    if (ldrLastError() != 0) return false;
  }
  if (k.execute) {
    // Without an index the binding branch above did not run, so the cursor is closed here.
    if (!k.x) SQLFreeStmt(s, SQL_CLOSE);
    ++f->executes;
    SQLRETURN rc = SQLExecute(s);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      drvStatementErrorPost(0, s, nameOf(t), k.cn);
      if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
      return false;
    }
  }
  // Fetching the same row again is not a direction; the last real one is kept for continuing the
  // walk.
  if (k.orientation != DRV_FETCH_AGAIN) f->lastOrientation = k.orientation;
  if (!k.fetchAllowed) return false;
  f->rowStatus = SQL_ROW_SUCCESS;
  // With the relative orientation an offset of 0 returns the current row.
  SQLRETURN rc = SQLFetchScroll(s, k.orientation, 0);
  if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) {
    drvStatementErrorPost(0, s, nameOf(t), k.cn);
    if (rc == SQL_ERROR && ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
  }
  if (ldrLastError() != 0) return false;
  // A row reported as deleted or in error counts as no row.
  return rc != SQL_NO_DATA && (f->rowStatus == SQL_ROW_SUCCESS || f->rowStatus == SQL_ROW_SUCCESS_WITH_INFO);
}

// Repeats the find with refind set, which forces a rebuild and keeps the inner call from loading
// the buffer. The old value is put back, so nested calls work.
void runAgain(CALL_T& k) {
  int32_t refind = k.f->refind;
  k.f->refind = 1;
  DRV_OP(RecordFind)(k.file, k.index, k.mode);
  k.f->refind = refind;
}

// Step 4.6. Answers false when the call must end without completion (the
// mode 3 fall-back completed a find of its own).
bool notFound(CALL_T& k) {
  DRV_TABLE_T* t = k.t;
  DRV_FIND_T* f = k.f;
  if (k.mode == 2) {
    ldrPostError(DRVE_NOT_FOUND, nameOf(t));
    f->positioned = 0;
    return true;
  }
  // An exhausted row limit is not the end of the table. With a limit of 50, the 51st step finds no
  // row and queries again from the key values of the last one; refind stops this from repeating.
  if (!f->refind && t->maxRowsFetched > 0 && k.kind == DRV_STMT_FIND) {
    runAgain(k);
    return true;
  }
  const DRV_WHERE_T& w = f->built;
  bool lastAlternative = w.alternativeCount == 0 || w.inUse >= w.alternativeCount - 1;
  if (k.kind != DRV_STMT_FIND || lastAlternative || f->lastOrientation == DRV_FETCH_PRIOR) {
    // A backward walk that ran out is checked once with a fresh query in the mode's own direction.
    if (k.dynamic && f->lastOrientation == DRV_FETCH_PRIOR && !f->refind && !t->overrideCondition) {
      runAgain(k);
      return true;
    }
    if (k.mode == 3) {
      DRV_OP(FileClear)(k.file);
      DRV_OP(RecordFind)(k.file, k.index, 0);
      if (ldrLastError() == DRVE_NO_PRIOR && k.dynamic) f->positioned = 0;
      // Outside a refind, the mode 0 find has already loaded the buffer and saved the keys itself,
      // so the answer is false. Inside one it left that to the outermost call, which must still
      // complete.
      return f->refind != 0;
    }
    ldrPostError(k.mode == 4 ? DRVE_NO_NEXT : DRVE_NO_PRIOR, nameOf(t));
    if (k.dynamic) f->positioned = 0;
    return true;
  }
  // More alternatives remain; the next rebuild moves on by one.
  f->useNextAlternative = 1;
  runAgain(k);
  return true;
}
}  // namespace

DRV_EXPORT void DRV_OP(RecordFind)(int32_t file, int32_t index, int32_t mode) {
  DRV_TABLE_T* t = file != 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
  if (!t || !t->connection) {
    drvPostf(DRVE_FILE_NOT_OPEN, "[%d]", static_cast<int>(file));
    return;
  }
  DRV_FIND_T* f = drvFindState(t);
  if (!f) return;
  CALL_T k{};
  k.t = t;
  k.f = f;
  k.cn = t->connection;
  k.file = file;
  k.index = index;
  k.mode = mode;
  k.outer = !f->refind;
  k.noIndexSystem = t->systemFile && t->indexCount == 0;
  k.dynamic = isDynamic(k.cn);
  k.orientation = DRV_FETCH_NEXT;
  if (!callPrepare(k)) return;
  bool ok = k.rowKey ? rowKeyStatement(k) : findStatement(k);
  bool found = ok && executeAndFetch(k);
  bool complete = true;
  // A pending error must not be taken for a missing row.
  if (ok && !found && ldrLastError() == 0) complete = notFound(k);
  // Inner calls stop here, so the buffer is filled once, by the outermost call.
  if (!k.outer || !complete) return;
  if (ldrLastError() == 0 && f->current != DRV_STMT_NONE && t->statement[f->current]) {
    if (f->current == DRV_STMT_FIND && k.dynamic) f->positioned = 1;
    // Goes by current instead of this call's kind and statement, because a refind may have
    // prepared another one.
    drvFetchToBuffer(t, t->statement[f->current]);
    // These key values are what the next find compares to tell whether the program moved the
    // starting point.
    drvKeySnapshot(t, k.x, f->current == DRV_STMT_ROWKEY, k.orientation, 1);
  } else {
    // After a failed find no statement counts as holding the buffer's row, and the saved keys are
    // discarded.
    f->current = DRV_STMT_NONE;
    if (k.noIndexSystem) t->systemRow = 0;
    drvKeySnapshot(t, k.x, k.rowKey, k.orientation, 0);
  }
}
