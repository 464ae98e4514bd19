// The find's state and its services: key snapshots, cursor settings, result
// binding, moving a fetched row into the buffer with its row lock, and the
// cursor name.
#include <cstdlib>
#include <cstring>

#include "drvfind.h"
#include "drvsql.h"

// Holds the find state of a table and carries a find from prepared statement to locked row.
// drvFindPrepare sets up the cursor and prepares the text, drvResultColumnsBind points the driver
// at the column buffers, and after a fetch drvFetchToBuffer turns indicators into column flags and
// takes the row lock. Key snapshots live in the index segments, so that a later call can tell
// whether the key has changed. The size check guards the cast of the 32-bit indicators to SQLLEN
// pointers: with a wider SQLLEN the driver would write past the field.
static_assert(sizeof(SQLLEN) == sizeof(int32_t), "indicators are 32-bit columns of the record");

// Creates the state on first use and returns null if that allocation fails, so callers have to
// test the result.
DRV_FIND_T* drvFindState(DRV_TABLE_T* t) {
  if (!t->find && drvMemAllocZero(&t->find, sizeof(DRV_FIND_T))) {
    t->find->current = DRV_STMT_NONE;
    // Zero would be a possible position, so "none in use" is -1, the same value drvWhereFree
    // leaves behind.
    t->find->built.inUse = -1;
    t->find->lastOrientation = DRV_FETCH_NEXT;
  }
  return t->find;
}

static void upperValuesFree(DRV_FIND_T* f) {
  for (int32_t i = 0; i < f->upperCount; ++i) std::free(f->upperValues[i]);
  std::free(f->upperValues);
  f->upperValues = nullptr;
  f->upperCount = 0;
}

// Frees what the state owns, then the state itself. The prepared statements are not released here,
// although drvFindPrepare gives them the address of rowStatus inside this state, so they must not
// fetch afterwards.
void drvFindStateFree(DRV_TABLE_T* t) {
  DRV_FIND_T* f = t->find;
  if (!f) return;
  drvTextFree(&f->where);
  drvTextFree(&f->orderBy);
  drvTextFree(&f->select);
  drvWhereFree(&f->built);
  drvTextFree(&f->rowKeyText);
  drvWhereFree(&f->rowKeyWhere);
  upperValuesFree(f);
  drvMemFree(&f->cursorName);
  drvMemFree(&t->find);
}

int32_t drvLockState(const DRV_CONNECTION_T* c) { return c ? c->lockState : 0; }

// Returns the index's number, not its position in the array, or 0 when no live unique index with
// segments exists.
int32_t drvUniqueIndexFirst(DRV_TABLE_T* t) {
  for (int32_t i = 0; i < t->indexCount; ++i) {
    const DRV_INDEX_T& x = t->indexes[i];
    if (!x.dropped && !x.notUnique && x.segmentCount > 0) return x.number;
  }
  return 0;
}

// The saved value and NULL flag of a segment for the statement kind.
static char** savedValue(DRV_SEGMENT_T& s, int32_t rowKey) { return rowKey ? &s.text2 : &s.text1; }
static int32_t* savedNull(DRV_SEGMENT_T& s, int32_t rowKey) { return rowKey ? &s.word2 : &s.word1; }

// Clears one of the two snapshots a segment can hold: text2 and word2 for the row key, text1 and
// word1 for the find statement. The other one stays valid.
void drvKeySavedFree(DRV_INDEX_T* x, int32_t rowKey) {
  if (!x) return;
  for (int32_t i = 0; i < x->newSegmentCount; ++i) {
    drvMemFree(savedValue(x->newSegments[i], rowKey));
    *savedNull(x->newSegments[i], rowKey) = 0;
  }
}

// Compares the columns with the snapshot; findStatement has the opposite sense of the rowKey flag
// used elsewhere. A saved "0042" against a current "0043" gives 1. A segment without a column
// counts as changed, a null index as unchanged.
int32_t drvKeyChanged(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t findStatement) {
  if (!x) return 0;
  int32_t rowKey = findStatement ? 0 : 1;
  for (int32_t i = 0; i < x->newSegmentCount; ++i) {
    DRV_SEGMENT_T& s = x->newSegments[i];
    DRV_COLUMN_T* c = drvSegmentColumn(t, &s);
    if (!c) return 1;
    const char* saved = *savedValue(s, rowKey);
    if (saved) {
      if (std::strcmp(saved, c->value ? c->value : "") != 0) return 1;
    } else if (!(*savedNull(s, rowKey) && c->isNull)) {
      return 1;
    }
  }
  return 0;
}

void drvKeySnapshot(DRV_TABLE_T* t, DRV_INDEX_T* x, int32_t rowKey, int32_t orientation, int32_t keep) {
  if (!x) return;
  DRV_FIND_T* f = t->find;
  if (!keep) return drvKeySavedFree(x, rowKey);
  // A row-key snapshot on the index of the last find gives up that find statement, unless the row
  // is merely being fetched again. lastIndex and lastMode are reset with it, so they don't
  // describe a released statement.
  if (rowKey && f && x->number == t->lastIndex && orientation != DRV_FETCH_AGAIN && t->statement[DRV_STMT_FIND]) {
    drvStatementFree(t->connection->pool, t->statementEntry[DRV_STMT_FIND]);
    t->lastIndex = 0;
    f->lastMode = 0;
  }
  for (int32_t i = 0; i < x->newSegmentCount; ++i) {
    DRV_SEGMENT_T& s = x->newSegments[i];
    DRV_COLUMN_T* c = drvSegmentColumn(t, &s);
    char** saved = savedValue(s, rowKey);
    *savedNull(s, rowKey) = c ? c->isNull : 0;
    // A null is recorded by its flag alone. The old text has to go, or drvKeyChanged would compare
    // against it instead of looking at the flag.
    if (!c || c->isNull || !c->value) {
      drvMemFree(saved);
      continue;
    }
    // The saved copy is as wide as the column's buffer, so it is reused.
    if (!*saved && !drvMemAllocZero(saved, static_cast<uint32_t>(c->bufferSize) + 1)) return;
    // The allocation has one zeroed byte more than is copied, so the text stays terminated for
    // strcmp even when the value fills its buffer.
    std::memcpy(*saved, c->value, static_cast<size_t>(c->bufferSize));
  }
}

// Picks the capability word that belongs to the cursor kind. Without attributes it yields 0, so
// every capability test on it fails.
static uint32_t attributes(const DRV_CURSOR_ATTRIBUTES_T* a, bool second) {
  if (!a) return 0;
  switch (a->kind) {
    case DRV_CURSOR_KEYSET: return second ? a->keyset2 : a->keyset1;
    case DRV_CURSOR_DYNAMIC: return second ? a->dynamic2 : a->dynamic1;
    case 3: return second ? a->static2 : a->static1;
    default: return second ? a->forward2 : a->forward1;
  }
}

void drvStatementCursorSet(SQLHSTMT s, const DRV_CURSOR_ATTRIBUTES_T* a, int32_t lock) {
  SQLULEN kind = a ? static_cast<SQLULEN>(a->kind) : SQL_CURSOR_FORWARD_ONLY;
  // Without a lock a keyset or static cursor is only ever read forward, and
  // some drivers read each of its rows again by its key: read those
  // statements through a forward-only cursor.
  if (!lock && (kind == SQL_CURSOR_KEYSET_DRIVEN || kind == SQL_CURSOR_STATIC)) kind = SQL_CURSOR_FORWARD_ONLY;
  SQLSetStmtAttr(s, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(kind), 0);
  uint32_t second = attributes(a, true);
  // With a lock wanted but no lock concurrency offered, the statement keeps its current
  // concurrency. drvFetchToBuffer therefore asks the statement itself before it tries to lock.
  if (lock && (second & SQL_CA2_LOCK_CONCURRENCY))
    SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0);
  else if (!lock)
    SQLSetStmtAttr(s, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
}

int32_t drvSelectForUpdateSupported(const DRV_CURSOR_ATTRIBUTES_T* a, int32_t locked) {
  if (!locked) return 0;
  return (attributes(a, false) & SQL_CA1_SELECT_FOR_UPDATE) ? 1 : 0;
}

// Returns 1 for a direct exclusive lock, 0 for a lock by positioned update and -1 for neither; the
// direct lock wins when both are offered.
int32_t drvRowLockMethod(const DRV_CURSOR_ATTRIBUTES_T* a) {
  uint32_t first = attributes(a, false);
  if (first & SQL_CA1_LOCK_EXCLUSIVE) return 1;
  if (first & SQL_CA1_POS_UPDATE) return 0;
  return -1;
}

// The columns a find statement returns, in order: the record-number column
// when the table has one of its own, then the selected non-overlap columns.
template <typename F>
static void resultColumns(DRV_TABLE_T* t, F each) {
  // recnumColumn counts from 1. Binding goes by position, so this walk has to visit columns in the
  // order in which drvSelectListBuild names them; change both together. A callback returning false
  // ends the walk.
  if (t->recnumColumn >= 1 && t->recnumColumn <= t->hiddenCount && t->hidden[t->recnumColumn - 1].column)
    if (!each(t->hidden[t->recnumColumn - 1].column)) return;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    DRV_COLUMN_T* c = &t->columns[i];
    if (c->fieldType == DRV_TYPE_OVERLAP || (!c->active && !t->selectAllColumns)) continue;
    if (!each(c)) return;
  }
}

// Binds the column buffers themselves, so a fetch writes straight into them without a copy. A
// buffer must not move while the statement can still fetch; the first failure stops the binding.
void drvResultColumnsBind(DRV_TABLE_T* t, SQLHSTMT s) {
  SQLUSMALLINT n = 0;
  resultColumns(t, [&](DRV_COLUMN_T* c) {
    if (!c->value && !drvColumnBuffersAlloc(c)) return false;
    SQLRETURN rc = SQLBindCol(s, ++n, SQL_C_CHAR, c->value, c->bufferSize, reinterpret_cast<SQLLEN*>(&c->indicator));
    if (SQL_SUCCEEDED(rc)) return true;
    drvStatementErrorPost(0, s, t->tableName, t->connection);
    return false;
  });
}

// The no-change update that locks the row on a driver without a lock
// request: every column but the dummy update column is left out of it.
static void lockByUpdate(DRV_TABLE_T* t, SQLHSTMT s) {
  int32_t dummy = drvDummyUpdateColumnGet(t);
  DRV_COLUMN_T* recnum = t->recnumColumn >= 1 ? drvFieldColumn(t, 0) : nullptr;
  auto mark = [&](SQLLEN indicator) {
    resultColumns(t, [&](DRV_COLUMN_T* c) {
      // The dummy column keeps its fetched value and indicator, which gives the update one column
      // to write back unchanged. The record-number column is excluded when the table names its own
      // dummy column.
      bool keep = c->field == dummy && !(c == recnum && t->dummyUpdateColumn);
      if (!keep) c->indicator = static_cast<int32_t>(indicator);
      return true;
    });
  };
  mark(SQL_COLUMN_IGNORE);
  SQLRETURN rc = SQLSetPos(s, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
  if (!SQL_SUCCEEDED(rc)) {
    drvStatementErrorPost(DRVE_ROW_LOCK, s, t->tableName, t->connection);
    if (ldrLastError() == 0) ldrPostError(DRVE_ROW_LOCK, t->tableName);
    return;
  }
  // The bound indicators still say "ignore" and must describe terminated strings again. Nulls are
  // not lost by this, because drvFetchToBuffer has already copied them to isNull.
  mark(SQL_NTS);
  DRV_FIND_T* f = t->find;
  // The row is found again after the update, by record number or by row id. The flag is raised
  // just for that nested find and then gets its former value back.
  int32_t refind = f->refind;
  f->refind = 1;
  if (t->recnumTable) {
    DRV_OP(RecordFind)(t->file, 0, 2);
  } else {
    BUFFER_T id{};
    DRV_OP(GetRowID)(t->file, &id);
    DRV_OP(FindByRowID)(t->file, &id);
    ldrBufFree(&id);
  }
  f->refind = refind;
}

// Expects the row's values to be in the bound buffers already and brings the flags into line with
// them. The status set here also makes drvFindWhereBuild treat the buffer's key as a real starting
// point.
void drvFetchToBuffer(DRV_TABLE_T* t, SQLHSTMT s) {
  DRV_FIND_T* f = t->find;
  t->status = 1;
  t->changed = 0;
  if (t->systemFile && t->indexCount == 0) t->systemRow = 1;
  // Runs on each fetch because a null column gives up its key buffer below, and a later non-null
  // value needs one again.
  drvKeyBuffersAlloc(t);
  auto complete = [t](DRV_COLUMN_T* c) {
    c->changed = 0;
    c->assigned = 1;
    c->fieldState1 = 0;
    if (c->indicator == SQL_NULL_DATA) {
      c->isNull = 1;
      drvColumnValueClear(c, t);
      drvMemFree(&c->keyValue);
    } else {
      c->isNull = 0;
      if (c->keyValue && c->value) std::memcpy(c->keyValue, c->value, static_cast<size_t>(c->bufferSize));
    }
    return true;
  };
  resultColumns(t, complete);
  // Overlap columns are not part of the result set, so the walk above misses them and their flags
  // are set here.
  for (int32_t i = 0; i < t->columnCount; ++i) {
    DRV_COLUMN_T& c = t->columns[i];
    if (c.fieldType == DRV_TYPE_OVERLAP) c.changed = 0, c.assigned = 1, c.fieldState1 = 0;
  }
  if (!drvLockState(t->connection) || f->rowLocked) return;
  // Starting from read-only means that a failed query of the attribute leads to no lock attempt.
  SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
  SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
  if (concurrency == SQL_CONCUR_READ_ONLY) return;
  int32_t method = drvRowLockMethod(t->connection->cursor);
  if (method == 1) {
    if (!SQL_SUCCEEDED(SQLSetPos(s, 1, SQL_POSITION, SQL_LOCK_EXCLUSIVE))) {
      drvStatementErrorPost(DRVE_ROW_LOCK, s, t->tableName, t->connection);
      if (ldrLastError() == 0) ldrPostError(DRVE_ROW_LOCK, t->tableName);
    }
  } else if (method == 0) {
    lockByUpdate(t, s);
  }
}

void drvCursorNameGet(DRV_TABLE_T* t, SQLHSTMT s) {
  DRV_FIND_T* f = drvFindState(t);
  if (!f) return;
  // The old name goes first, so after any failure below no stale cursor name remains.
  drvMemFree(&f->cursorName);
  int32_t size = t->connection && t->connection->maxCursorName > 0 ? t->connection->maxCursorName : 128;
  if (!drvMemAllocZero(&f->cursorName, static_cast<uint32_t>(size) + 1)) return;
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetCursorName(s, reinterpret_cast<SQLCHAR*>(f->cursorName), static_cast<SQLSMALLINT>(size + 1),
                                      &length)))
    drvMemFree(&f->cursorName);
}

// Needs drvFindState to have succeeded before, as t->find is used untested.
bool drvFindPrepare(DRV_TABLE_T* t, int32_t kind, const char* text) {
  DRV_CONNECTION_T* cn = t->connection;
  DRV_FIND_T* f = t->find;
  if (drvStatementAlloc(cn->pool, &t->statementEntry[kind], reinterpret_cast<SQLHSTMT*>(&t->statement[kind]),
                        cn->handle) != 0)
    return false;
  if (!t->statement[kind]) {
    ldrPostError(DRVE_ODBC, t->tableName);
    return false;
  }
  SQLHSTMT s = t->statement[kind];
  // Cursor type and concurrency must be set before SQLPrepare, since ODBC refuses to change them
  // on a prepared statement. Locking needs both the connection's lock state and a file that is not
  // opened read-only.
  drvStatementCursorSet(s, cn->cursor, drvLockState(cn) && t->fileMode != DRV_MODE_READ_ONLY);
  SQLSetStmtAttr(s, SQL_ATTR_ROW_STATUS_PTR, &f->rowStatus, 0);
  ++f->prepares;
  SQLRETURN rc = SQLPrepare(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
  if (!SQL_SUCCEEDED(rc)) {
    drvStatementErrorPost(0, s, t->tableName, cn);
    if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, t->tableName);
  }
  // Success is judged by the last error, not by rc, so an error still pending from before the call
  // also releases the statement. Callers need a clear error state on entry.
  if (ldrLastError() != 0) {
    drvStatementFree(cn->pool, t->statementEntry[kind]);
    return false;
  }
  return true;
}
