// Saving and deleting the record of an open table: an INSERT on the
// connection's modify statement, an UPDATE by positioned update, row-set
// update or searched update, and the three routes of a delete. Every value
// is a parameter; upper-case companions are bound like any value.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "drvfind.h"
#include "drvsql.h"

namespace {
const char* nameOf(const DRV_TABLE_T* t) { return t->tableName ? t->tableName : ""; }
// Such a table has no key to search by, so the callers skip the index check and the key condition
// for it.
bool noIndexSystem(const DRV_TABLE_T* t) { return t->systemFile && t->indexCount == 0; }

// Picks the capability mask that belongs to the cursor kind in use. Without cursor attributes the
// answer is 0, which fails each capability test and leaves only the searched statements.
uint32_t attributes1(const DRV_CONNECTION_T* c) {
  const DRV_CURSOR_ATTRIBUTES_T* a = c->cursor;
  if (!a) return 0;
  switch (a->kind) {
    case DRV_CURSOR_KEYSET: return a->keyset1;
    case DRV_CURSOR_DYNAMIC: return a->dynamic1;
    case 3: return a->static1;
    default: return a->forward1;
  }
}

bool referenceAppend(DRV_TEXT_T* out, const DRV_TABLE_T* t) {
  const DRV_CONNECTION_T* c = t->connection;
  // The schema prefix is written only when the data source reports that it accepts schema names in
  // data-changing statements.
  if ((c->schemaUsage & SQL_SU_DML_STATEMENTS) && t->schemaName && t->schemaName[0] &&
      !(drvTextAppendName(out, c, t->schemaName) && drvTextAppend(out, ".")))
    return false;
  return drvTextAppendName(out, c, t->tableName);
}

// The upper-case companion column of a field, or null.
// None where the server computes the companions itself.
const char* companionOf(const DRV_TABLE_T* t, const DRV_COLUMN_T* c) {
  if (drvBuild.companionsComputed && t->connection && drvBuild.companionsComputed(t->connection)) return nullptr;
  // The companion number starts at 1, so 0 means none. Numbers past the hidden columns, and hidden
  // columns of another kind, count as none too.
  int32_t h = c->hiddenCompanion;
  if (h < 1 || h > t->hiddenCount || t->hidden[h - 1].kind != 0) return nullptr;
  return t->hidden[h - 1].columnName;
}

bool hasUpperFunction(const DRV_CONNECTION_T* c) { return c->upperFunction && c->upperFunction[0]; }

// A companion's value: the server's upper-case function over the marker,
// or a plain marker bound to a copy upper-cased by the runtime.
bool companionValueAppend(DRV_TEXT_T* out, const DRV_CONNECTION_T* c) {
  if (!hasUpperFunction(c)) return drvTextAppend(out, "?");
  // A function text that opens with a brace is an ODBC escape and needs its closing brace: "{fn
  // UCASE" gives {fn UCASE(?)}, while "UPPER" gives UPPER(?).
  return drvTextAppend(out, c->upperFunction) && drvTextAppend(out, "(?)") &&
         (c->upperFunction[0] != '{' || drvTextAppend(out, "}"));
}

// The values bound to one statement, in marker order.
struct BINDS_T {
  // One marker's value. The buffer is borrowed, either from the column or from the copies list,
  // and the item's position plus one is its parameter number.
  struct ITEM_T {
    DRV_COLUMN_T* column;
    char* buffer;
    int32_t length;
  };
  std::vector<ITEM_T> items;
  std::vector<char*> copies;
  ~BINDS_T() {
    // The copies must live until the statement has executed, because ODBC reads bound buffers only
    // then. Callers therefore keep this object in scope past the execute.
    for (char* p : copies) std::free(p);
  }
  void add(DRV_COLUMN_T* c, char* buffer, int32_t length) { items.push_back({c, buffer, length}); }
  bool addUpper(const DRV_CONNECTION_T* cn, DRV_COLUMN_T* c) {
    // When the server converts the case, the field's own buffer is simply bound a second time and
    // no copy is made.
    if (hasUpperFunction(cn)) {
      add(c, c->value, c->bufferSize - 1);
      return true;
    }
    // The extra zeroed byte keeps the copy terminated even if the value fills its whole buffer.
    char* copy = static_cast<char*>(std::calloc(static_cast<size_t>(c->bufferSize) + 1, 1));
    if (!copy) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      return false;
    }
    std::memcpy(copy, c->value, static_cast<size_t>(c->bufferSize));
    ldrUpperString(0, copy);
    copies.push_back(copy);
    add(c, copy, c->bufferSize - 1);
    return true;
  }
  // Binds every item; a failed bind is posted and the others still bound.
  void bind(DRV_TABLE_T* t, SQLHSTMT s) {
    for (size_t i = 0; i < items.size(); ++i) {
      ITEM_T& it = items[i];
      // The length holder belongs to the column, so a field and its companion share it. That works
      // because both are bound as terminated strings.
      it.column->fieldState2 = SQL_NTS;
      SQLRETURN rc = SQLBindParameter(s, static_cast<SQLUSMALLINT>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR,
                                      it.column->sqlType, static_cast<SQLULEN>(it.column->columnSize),
                                      it.column->decimalDigits, it.buffer, it.length,
                                      reinterpret_cast<SQLLEN*>(&it.column->fieldState2));
      if (!SQL_SUCCEEDED(rc)) {
        drvStatementErrorPost(0, s, nameOf(t), t->connection);
        if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
      }
    }
  }
};

// Oracle stores an empty string as NULL, so a value that is empty but not null gets blanks. An
// ASCII buffer of 11 bytes receives 10 blanks and a terminator, a TEXT value a single blank. The
// record buffer itself is changed, so the program sees the blanks too.
void oracleFill(const DRV_CONNECTION_T* cn, DRV_COLUMN_T* c) {
  if (!cn->isOracle || c->isNull || !c->value || c->value[0]) return;
  if (c->fieldType == DRV_TYPE_ASCII) {
    std::memset(c->value, ' ', static_cast<size_t>(c->bufferSize - 1));
    c->value[c->bufferSize - 1] = 0;
  } else if (c->fieldType == DRV_TYPE_TEXT && c->bufferSize > 1) {
    std::strcpy(c->value, " ");
  }
}

// The store time of a DATE value as HH:MM:SS at offset 11.
void dateTimePatch(DRV_COLUMN_T* c) {
  int32_t seconds = c->storeTime;
  // A negative store time stands for the present local time.
  if (seconds < 0) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
  }
  char time[16];
  // Seconds since midnight are split up: 3661 gives 01:01:01. The remainder by 100 holds the hours
  // to two digits, so the text is the eight characters copied below.
  std::snprintf(time, sizeof time, "%02d:%02d:%02d", seconds / 3600 % 100, seconds / 60 % 60, seconds % 60);
  // Only a value long enough to hold a date and a full time is patched; a shorter one stays as
  // written.
  if (c->value && std::strlen(c->value) >= 19) std::memcpy(c->value + 11, time, 8);
}

// Exactly -1 qualifies, and only if the connection has an expression for the current date. The
// expression goes into the text itself, so such a field has no marker and no bound value. Any
// other negative store time is patched from the local clock instead.
bool usesCurrentDate(const DRV_CONNECTION_T* cn, const DRV_COLUMN_T* c) {
  return c->fieldType == DRV_TYPE_DATE && c->storeTime == -1 && cn->currentDate;
}

// A DATE value bound as written, or with its store time patched in.
void dateBind(BINDS_T& b, DRV_COLUMN_T* c) {
  // A store time of 0 leaves the time part of the value alone.
  if (c->storeTime != 0) dateTimePatch(c);
  b.add(c, c->value, c->bufferSize - 1);
}

// Finds a record number kept as a hidden column. Null covers both no such column and a number out
// of range; a record number that is an ordinary field is recognised by drvFieldIsRecnum instead.
DRV_COLUMN_T* recnumColumn(DRV_TABLE_T* t) {
  return t->recnumColumn >= 1 && t->recnumColumn <= t->hiddenCount ? t->hidden[t->recnumColumn - 1].column : nullptr;
}

// The key index of an update or delete (null: none).
DRV_INDEX_T* keyIndex(DRV_TABLE_T* t) {
  if (!t->recnumTable) return drvIndexFind(t, t->primaryIndex, 0);
  // With a hidden record-number column the key is index 0, whatever the table's primary index is.
  if (t->recnumColumn) return drvIndexFind(t, 0, 0);
  // No key at all: the UPDATE or DELETE of such a table carries no key condition.
  if (noIndexSystem(t)) return nullptr;
  return drvIndexFind(t, t->primaryIndex, 0);
}

// The searched condition over the key and its bound values (the as-found
// copies where the find kept them).
bool keyConditionBuild(DRV_TABLE_T* t, DRV_INDEX_T* x, DRV_TEXT_T* out, BINDS_T& b, bool asFound) {
  if (!t->recnumTable) {
    if (!drvRowKeyWhereBuild(t, out)) return false;
    // The text comes from the row-key builder, and this loop adds the values in the same segment
    // order, so markers and values line up.
    for (int32_t i = 0; x && i < x->segmentCount; ++i) {
      DRV_COLUMN_T* c = drvFieldColumn(t, x->segments[i].field);
      if (!c) continue;
      oracleFill(t->connection, c);
      // Done before the buffer is chosen, so an empty number is never bound as empty text.
      if (c->fieldType == DRV_TYPE_NUMERIC && !c->value[0]) std::strcpy(c->value, "0");
      // If a key field was edited, the row is still stored under its old value. A key found as 10
      // and changed to 12 needs 12 in the assignment and 10 in the condition. Without a kept copy
      // the current value is used.
      bool copy = asFound && c->keyValue && c->keyValue[0];
      b.add(c, copy ? c->keyValue : c->value, c->bufferSize);
    }
    return true;
  }
  if (!x) return true;
  DRV_WHERE_T w{};
  w.inUse = -1;
  // The find's own builder writes the condition here and also lists its parameters, so the values
  // follow that list instead of the segments.
  bool ok = drvFindWhereBuild(t, x, 2, &w, false) && drvTextAppend(out, drvTextOf(&w.text));
  for (int32_t i = 0; ok && i < w.params.count; ++i) {
    DRV_COLUMN_T* c = drvFieldColumn(t, w.params.items[i].field);
    if (!c) continue;
    oracleFill(t->connection, c);
    if (c->fieldType == DRV_TYPE_NUMERIC && !c->value[0]) std::strcpy(c->value, "0");
    if (w.params.items[i].upper) {
      ok = b.addUpper(t->connection, c);
      continue;
    }
    bool copy = asFound && c->keyValue && c->keyValue[0];
    b.add(c, copy ? c->keyValue : c->value, c->bufferSize);
  }
  // Freed only after the loop, which still reads the parameter list.
  drvWhereFree(&w);
  return ok;
}

// The connection's modify statement prepared with the text (kept when the
// text is the one it holds). False with the error posted.
bool modifyPrepare(DRV_TABLE_T* t, const char* text) {
  DRV_CONNECTION_T* cn = t->connection;
  if (!cn->insertStatementHandle) {
    // The remembered text describes what the handle had prepared. With the handle gone it must go
    // too, or the comparison below would accept a new statement that was never prepared.
    drvMemFree(&cn->insertText);
    if (drvStatementAlloc(cn->pool, &cn->insertEntry, &cn->insertStatementHandle, cn->handle) != 0) return false;
    if (!cn->insertStatementHandle) {
      ldrPostError(DRVE_ODBC, nameOf(t));
      return false;
    }
  }
  SQLHSTMT s = cn->insertStatementHandle;
  drvStatementTouch(cn->pool, cn->insertEntry);
  // Bindings survive on a statement handle, and those of an earlier save may point to copies
  // already freed, so they are dropped even when the prepared text is kept.
  SQLFreeStmt(s, SQL_RESET_PARAMS);
  SQLFreeStmt(s, SQL_UNBIND);
  // The statement is shared by the tables of a connection. Saving several records with the same
  // set of assigned fields usually yields the same text and skips the prepare.
  if (cn->insertText && std::strcmp(cn->insertText, text) == 0) return true;
  drvMemFree(&cn->insertText);
  if (!drvTextCopy(&cn->insertText, text)) return false;
  if (t->find) ++t->find->prepares;
  if (!SQL_SUCCEEDED(SQLPrepare(s, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS))) {
    drvStatementErrorPost(0, s, nameOf(t), cn);
    if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
    // A text that failed to prepare is forgotten, so the next call tries again instead of taking
    // it as ready.
    drvMemFree(&cn->insertText);
    return false;
  }
  return true;
}

bool execute(DRV_TABLE_T* t, SQLHSTMT s) {
  if (t->find) ++t->find->executes;
  SQLRETURN rc = SQLExecute(s);
  // ODBC answers SQL_NO_DATA when a searched UPDATE or DELETE touches no row. That is no failure
  // here; RecordDelete detects it through the row count.
  if (SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA) return true;
  drvStatementErrorPost(0, s, nameOf(t), t->connection);
  if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
  return false;
}

// A field the INSERT writes.
bool insertEligible(DRV_TABLE_T* t, DRV_COLUMN_T* c) {
  if (c->readOnlyMode != 0 || c->fieldType == DRV_TYPE_OVERLAP) return false;
  // An unassigned DATE column that cannot be null is still written when the table uses dummy zero
  // dates. Other unassigned fields are left out of the INSERT.
  bool given = c->assigned || (c->fieldType == DRV_TYPE_DATE && !c->nullable && t->useDummyZeroDate);
  if (!given) return false;
  if (drvFieldIsRecnum(t, c->field))
    return t->identityMethod == DRV_RID_NONE || t->identityMethod == DRV_RID_DISPENSER_TABLE;
  return true;
}

// Builds and prepares the INSERT; answers whether it wrote the record number.
bool insertPrepare(DRV_TABLE_T* t, BINDS_T& b, bool* numberGiven) {
  DRV_CONNECTION_T* cn = t->connection;
  // Runs ahead of the list building so that blanks are in place before a value is bound or copied
  // for its companion.
  for (int32_t i = 0; i < t->columnCount; ++i)
    if (t->columns[i].fieldType == DRV_TYPE_ASCII || t->columns[i].fieldType == DRV_TYPE_TEXT)
      oracleFill(cn, &t->columns[i]);
  DRV_TEXT_T columns{}, values{}, text{};
  bool ok = drvTextAppend(&columns, "(") && drvTextAppend(&values, "VALUES (");
  bool first = true;
  // Extends the column list and the value list together, so they stay the same length. A null
  // value stands for a companion, which gets its own marker form. Each item written with a marker
  // needs exactly one value added to the binds, in the same order.
  auto item = [&](const char* name, const char* value) {
    bool r = (first || (drvTextAppend(&columns, ", ") && drvTextAppend(&values, ", "))) &&
             drvTextAppendName(&columns, cn, name) && (value ? drvTextAppend(&values, value) : companionValueAppend(&values, cn));
    first = false;
    return r;
  };
  DRV_COLUMN_T* rn = recnumColumn(t);
  *numberGiven = false;
  // A hidden record number is written first and is thus parameter 1; the loop below does not reach
  // it, since it walks only the ordinary columns.
  if (ok && rn && (t->identityMethod == DRV_RID_NONE || t->identityMethod == DRV_RID_DISPENSER_TABLE)) {
    // With no identity method nothing else would supply the number, so an empty or "0" value is
    // refused before any text is sent.
    if (t->identityMethod == DRV_RID_NONE && (!rn->value || !rn->value[0] || std::strcmp(rn->value, "0") == 0)) {
      char detail[API_ERROR_TEXT_SIZE];
      std::snprintf(detail, sizeof detail, "%s.%s", nameOf(t), rn->columnName ? rn->columnName : "");
      ldrPostError(DRVE_NO_RECORD_NUMBER, detail);
      ok = false;
    } else {
      ok = item(rn->columnName, "?");
      b.add(rn, rn->value, rn->bufferSize - 1);
      *numberGiven = true;
    }
  }
  for (int32_t i = 0; ok && i < t->columnCount; ++i) {
    DRV_COLUMN_T* c = &t->columns[i];
    if (!insertEligible(t, c)) continue;
    if (drvFieldIsRecnum(t, c->field)) {
      // The same refusal for a record number that is an ordinary field of the table.
      if (t->identityMethod == DRV_RID_NONE && (!c->value[0] || std::strcmp(c->value, "0") == 0)) {
        char detail[API_ERROR_TEXT_SIZE];
        std::snprintf(detail, sizeof detail, "%s.%s", nameOf(t), c->columnName ? c->columnName : "");
        ldrPostError(DRVE_NO_RECORD_NUMBER, detail);
        ok = false;
        break;
      }
      *numberGiven = true;
    }
    if (c->isNull) {
      // NULL is written as a literal, without marker or bound value, and the companion is left out
      // of the column list.
      ok = item(c->columnName, "NULL");
      continue;
    }
    if (usesCurrentDate(cn, c)) {
      ok = item(c->columnName, cn->currentDate);
    } else {
      ok = item(c->columnName, "?");
      if (c->fieldType == DRV_TYPE_DATE) dateBind(b, c);
      else b.add(c, c->value, c->bufferSize - 1);
    }
    if (const char* companion = companionOf(t, c); ok && companion) {
      // The companion takes a second marker for the same field. A field NAME with companion U_NAME
      // gives (NAME, U_NAME) VALUES (?, UPPER(?)) and two bound values.
      ok = item(companion, nullptr) && b.addUpper(cn, c);
    }
  }
  ok = ok && drvTextAppend(&columns, ")") && drvTextAppend(&values, ")") && drvTextAppend(&text, "INSERT INTO ") &&
       referenceAppend(&text, t) && drvTextAppend(&text, " ") && drvTextAppend(&text, drvTextOf(&columns)) &&
       drvTextAppend(&text, " ") && drvTextAppend(&text, drvTextOf(&values));
  // modifyPrepare keeps its own copy of the text, so the three buffers can be freed whatever the
  // outcome.
  ok = ok && modifyPrepare(t, drvTextOf(&text));
  drvTextFree(&columns);
  drvTextFree(&values);
  drvTextFree(&text);
  return ok;
}

// The assignment list; *companion tells whether it assigns a companion.
bool setListBuild(DRV_TABLE_T* t, DRV_TEXT_T* out, BINDS_T& b, bool* companion) {
  DRV_CONNECTION_T* cn = t->connection;
  *companion = false;
  bool first = true;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    DRV_COLUMN_T* c = &t->columns[i];
    // Only changed, writable fields are assigned. If none qualifies the result is true with an
    // empty list, which RecordSave takes as nothing to do.
    if (c->fieldType == DRV_TYPE_OVERLAP || !c->changed || c->readOnlyMode != 0) continue;
    if ((c->fieldType == DRV_TYPE_ASCII || c->fieldType == DRV_TYPE_TEXT)) oracleFill(cn, c);
    if ((!first && !drvTextAppend(out, ", ")) || !drvTextAppendName(out, cn, c->columnName)) return false;
    first = false;
    bool ok;
    if (c->fieldType == DRV_TYPE_DATE) {
      if (usesCurrentDate(cn, c)) {
        ok = drvTextAppend(out, " = ") && drvTextAppend(out, cn->currentDate);
      } else if (c->assigned && !c->isNull) {
        ok = drvTextAppend(out, " = ?");
        dateBind(b, c);
      } else {
        ok = drvTextAppend(out, " = NULL");
      }
    } else if (c->isNull) {
      ok = drvTextAppend(out, " = NULL");
    } else {
      ok = drvTextAppend(out, " = ?");
      // Assignment values are added in text order and before the key values, matching their place
      // in the UPDATE.
      b.add(c, c->value, c->bufferSize - 1);
    }
    if (!ok) return false;
    if (c->fieldType != DRV_TYPE_DATE) {
      if (const char* name = companionOf(t, c)) {
        ok = drvTextAppend(out, ", ") && drvTextAppendName(out, cn, name);
        // A null field also nulls its companion, again without a marker, so the two never
        // disagree.
        ok = ok && (c->isNull ? drvTextAppend(out, " = NULL")
                              : drvTextAppend(out, " = ") && companionValueAppend(out, cn) && b.addUpper(cn, c));
        if (!ok) return false;
        *companion = true;
      }
    }
  }
  return true;
}

// The row number of the newest row into its holder.
void recnumFetch(DRV_TABLE_T* t) {
  // A build with its own way to read the number replaces everything below.
  if (drvBuild.recnumFetch) return drvBuild.recnumFetch(t, nullptr, 0, nullptr);
  DRV_CONNECTION_T* cn = t->connection;
  drvRecnumIndexCheck(t);
  if (ldrLastError() != 0) return;
  DRV_COLUMN_T* holder = drvFieldColumn(t, 0);
  if (!holder || !holder->value) return;
  // The query is prepared once per table and kept in the identity slot; later inserts only execute
  // it again.
  SQLHSTMT* handle = reinterpret_cast<SQLHSTMT*>(&t->statement[DRV_STMT_IDENTITY]);
  if (!*handle) {
    if (drvStatementAlloc(cn->pool, &t->statementEntry[DRV_STMT_IDENTITY], handle, cn->handle) != 0 || !*handle) return;
    DRV_TEXT_T text{};
    bool mysql = cn->dbmsName && std::strcmp(cn->dbmsName, "MySQL") == 0;
    // MySQL reports the last number generated on this connection. Elsewhere the highest number in
    // the table is taken as that of the new row.
    bool ok = mysql ? drvTextAppend(&text, "SELECT LAST_INSERT_ID()")
                    : drvTextAppend(&text, "SELECT MAX(") && drvTextAppendName(&text, cn, holder->columnName) &&
                          drvTextAppend(&text, ") FROM ") && referenceAppend(&text, t);
    if (ok && !SQL_SUCCEEDED(SQLPrepare(*handle, reinterpret_cast<SQLCHAR*>(text.data), SQL_NTS))) {
      drvStatementErrorPost(0, *handle, nameOf(t), cn);
      ok = false;
    }
    drvTextFree(&text);
    // The result lands directly in the field's buffer, which must therefore stay at the same
    // address as long as the statement lives.
    if (ok) SQLBindCol(*handle, 1, SQL_C_CHAR, holder->value, holder->bufferSize, reinterpret_cast<SQLLEN*>(&holder->indicator));
    if (!ok || ldrLastError() != 0) {
      // A statement that could not be set up is released, so the next insert builds it afresh
      // instead of executing it half prepared.
      drvStatementFree(cn->pool, t->statementEntry[DRV_STMT_IDENTITY]);
      return;
    }
  }
  // Closes the result of the previous call, which would otherwise block the new execute.
  SQLFreeStmt(*handle, SQL_CLOSE);
  if (!execute(t, *handle)) return;
  SQLRETURN rc = SQLFetch(*handle);
  if (SQL_SUCCEEDED(rc)) {
    holder->isNull = 0;
    holder->assigned = 1;
  } else if (rc != SQL_NO_DATA) {
    drvStatementErrorPost(0, *handle, nameOf(t), cn);
  }
}

// Steps common to both operations: the record-number index and the
// current statement.
bool prepareCall(DRV_TABLE_T* t) {
  if (t->recnumTable && !noIndexSystem(t)) drvRecnumIndexCheck(t);
  DRV_FIND_T* f = drvFindState(t);
  // The statement of the last find may have been freed since. The current slot is then reset and
  // the cursor name dropped with it, because that name belonged to the lost handle.
  if (f && f->current != DRV_STMT_NONE && !t->statement[f->current]) {
    f->current = DRV_STMT_NONE;
    drvMemFree(&f->cursorName);
  }
  return f && ldrLastError() == 0;
}

SQLHSTMT currentStatement(DRV_TABLE_T* t) {
  DRV_FIND_T* f = t->find;
  return f && f->current != DRV_STMT_NONE ? t->statement[f->current] : nullptr;
}

SQLULEN concurrencyOf(SQLHSTMT s) {
  // Read-only is the starting value, so a missing statement or an attribute the driver does not
  // report closes the row-set route.
  SQLULEN concurrency = SQL_CONCUR_READ_ONLY;
  if (s) SQLGetStmtAttr(s, SQL_ATTR_CONCURRENCY, &concurrency, 0, nullptr);
  return concurrency;
}

bool positionedRoute(DRV_TABLE_T* t, SQLHSTMT current, uint32_t capability) {
  // A build can switch off either positioned operation; the capability asked for tells which
  // switch applies.
  if (capability == SQL_CA1_POSITIONED_UPDATE ? drvBuild.noPositionedUpdate : drvBuild.noPositionedDelete)
    return false;
  DRV_CONNECTION_T* cn = t->connection;
  // The cursor must offer the operation and a transaction must be open.
  bool allowed = (attributes1(cn) & capability) && cn->inTransaction;
  // The name is fetched before the test below reads it, and only when the route is still possible.
  if (allowed && current) drvCursorNameGet(t, current);
  // A pool limited to one statement rules this route out, since the cursor must stay open while a
  // second statement changes its row.
  return current && t->find->cursorName && t->isTable && allowed && cn->pool->limit != 1 && t->find->positioned;
}

void saved(int32_t file, DRV_TABLE_T* t, bool inserted, bool numberGiven) {
  DRV_FIND_T* f = t->find;
  t->status = 1;
  f->lastWrite = 1;
  if (inserted && t->recnumTable && t->getRidAfterCreate) {
    // A record number the INSERT wrote is the row's own: only a number the
    // server gave is read back.
    if (noIndexSystem(t)) t->systemRow = 1;
    else if (!numberGiven || (drvBuild.dispenserNumbersByTrigger && t->identityMethod == DRV_RID_DISPENSER_TABLE))
      recnumFetch(t);
  }
  if (ldrLastError() != 0) return;
  // The find reloads the record from the database, so server-side changes become visible, and the
  // flag clearing below is skipped.
  if (t->refindAfterSave) {
    if (t->recnumTable) {
      DRV_OP(RecordFind)(file, 0, 2);
    } else {
      BUFFER_T id{};
      // The ID is taken from the values just saved, so a changed key is found under its new value.
      DRV_OP(GetRowID)(file, &id);
      DRV_OP(FindByRowID)(file, &id);
      ldrBufFree(&id);
    }
    return;
  }
  t->changed = 0;
  auto clear = [](DRV_COLUMN_T* c) {
    c->changed = 0;
    c->fieldState1 = 0;
  };
  for (int32_t i = 0; i < t->columnCount; ++i) clear(&t->columns[i]);
  // The hidden number column lies outside the column array and needs its own reset.
  if (DRV_COLUMN_T* rn = recnumColumn(t)) clear(rn);
}
}  // namespace

// Status 0 means a new record and leads to an INSERT; otherwise the found row is updated. Nothing
// is returned: a failure shows only as a pending error.
DRV_EXPORT void DRV_OP(RecordSave)(int32_t file) {
  DRV_TABLE_T* t = drvFileTable(file);
  if (!t || !prepareCall(t)) return;
  DRV_CONNECTION_T* cn = t->connection;
  BINDS_T b;
  if (t->status == 0) {
    // The build's statement before an INSERT (a lock) stays until the save ends.
    struct HELD_T {
      DRV_STATEMENT_POOL_T* pool;
      DRV_POOL_ENTRY_T* entry = nullptr;
      SQLHSTMT handle = SQL_NULL_HSTMT;
      ~HELD_T() {
        // Runs on every way out of the branch, so an early return cannot leave the statement
        // allocated.
        if (entry) drvStatementFree(pool, entry);
      }
    } held{cn->pool};
    if (drvBuild.insertPrepare) {
      drvBuild.insertPrepare(t, &held.entry, &held.handle);
      if (ldrLastError() != 0) return;
    }
    bool numberGiven = false;
    // The list of values is filled while the text is built, so binding has to wait until this has
    // succeeded.
    if (!insertPrepare(t, b, &numberGiven)) return;
    SQLHSTMT s = cn->insertStatementHandle;
    b.bind(t, s);
    if (ldrLastError() != 0) return;
    bool ok = execute(t, s);
    // Only the result is closed; the prepared INSERT stays for the next record with the same
    // fields.
    SQLFreeStmt(s, SQL_CLOSE);
    if (ok) saved(file, t, true, numberGiven);
    return;
  }
  DRV_INDEX_T* x = keyIndex(t);
  DRV_TEXT_T set{}, condition{}, text{};
  bool companion = false;
  bool ok = setListBuild(t, &set, b, &companion);
  // With no assigned field there is nothing to send. The call ends without an error and without
  // the after-save steps.
  if (!ok || set.length == 0) {
    drvTextFree(&set);
    return;
  }
  SQLHSTMT current = currentStatement(t);
  SQLULEN concurrency = concurrencyOf(current);
  if (x || !t->recnumTable) {
    if (positionedRoute(t, current, SQL_CA1_POSITIONED_UPDATE)) {
      drvStatementTouch(cn->pool, t->statementEntry[t->find->current]);
      // The condition names the open cursor, so no key values are added and the row is addressed
      // even if its key was edited.
      ok = drvTextAppend(&condition, "WHERE CURRENT OF ") && drvTextAppend(&condition, t->find->cursorName);
    } else if (!drvBuild.noRowsetUpdate && current && concurrency != SQL_CONCUR_READ_ONLY && t->isTable && !companion &&
               (attributes1(cn) & SQL_CA1_POS_UPDATE)) {
      DRV_COLUMN_T* rn = recnumColumn(t);
      // This route writes the bound buffers straight through the cursor instead of running the
      // UPDATE text. The indicators therefore have to say which columns count, and the hidden
      // number is left out. Saves that assign companions do not come here.
      if (rn) rn->indicator = SQL_COLUMN_IGNORE;
      for (int32_t i = 0; i < t->columnCount; ++i) {
        DRV_COLUMN_T& c = t->columns[i];
        // Tells the driver what to do with each column. If only the second of three columns
        // changed, and it became null, the indicators are ignore, null, ignore.
        c.indicator = c.fieldType == DRV_TYPE_OVERLAP || !c.changed ? SQL_COLUMN_IGNORE
                      : c.isNull                                     ? SQL_NULL_DATA
                                                                     : SQL_NTS;
      }
      drvStatementTouch(cn->pool, t->statementEntry[t->find->current]);
      // Row 1 of the row set is the current record.
      if (!SQL_SUCCEEDED(SQLSetPos(current, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE))) {
        drvStatementErrorPost(0, current, nameOf(t), cn);
        if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
      }
      if (rn && t->dummyUpdateColumn) rn->indicator = SQL_NTS;
      // The ignore and null marks were meant for this one call, so they are taken back even after
      // a failure.
      for (int32_t i = 0; i < t->columnCount; ++i)
        if (t->columns[i].fieldType != DRV_TYPE_OVERLAP) t->columns[i].indicator = SQL_NTS;
      drvTextFree(&set);
      if (ldrLastError() == 0) saved(file, t, false, false);
      return;
    } else {
      // The as-found key values are asked for here, and they go behind the assignment values.
      ok = keyConditionBuild(t, x, &condition, b, true);
    }
  }
  ok = ok && drvTextAppend(&text, "UPDATE ") && referenceAppend(&text, t) && drvTextAppend(&text, " SET ") &&
       drvTextAppend(&text, drvTextOf(&set)) && drvTextAppend(&text, " ") && drvTextAppend(&text, drvTextOf(&condition));
  ok = ok && modifyPrepare(t, drvTextOf(&text));
  drvTextFree(&set);
  drvTextFree(&condition);
  drvTextFree(&text);
  if (!ok) return;
  SQLHSTMT s = cn->insertStatementHandle;
  // Two changed fields and a key of one segment give parameters 1 and 2 for the assignments and 3
  // for the key, the order in which the values were collected.
  b.bind(t, s);
  if (ldrLastError() != 0) return;
  if (!execute(t, s)) {
    SQLFreeStmt(s, SQL_CLOSE);
    return;
  }
  // Unlike the INSERT, an UPDATE is not kept: handle and text are dropped together, and the next
  // save allocates again.
  drvStatementFree(cn->pool, cn->insertEntry);
  drvMemFree(&cn->insertText);
  // Comes last because it may run a find, which should not meet the finished UPDATE still
  // allocated.
  saved(file, t, false, false);
}

// Tries the positioned delete first, then the row-set delete, then a searched delete by key.
// Success leaves lastWrite at 2, where a save leaves 1.
DRV_EXPORT void DRV_OP(RecordDelete)(int32_t file) {
  DRV_TABLE_T* t = drvFileTable(file);
  if (!t) return;
  if (!t->recnumTable) drvRecnumIndexCheck(t);
  if (!prepareCall(t)) return;
  DRV_CONNECTION_T* cn = t->connection;
  DRV_INDEX_T* x = keyIndex(t);
  SQLHSTMT current = currentStatement(t);
  SQLULEN concurrency = concurrencyOf(current);
  SQLHSTMT* handle = reinterpret_cast<SQLHSTMT*>(&t->statement[DRV_STMT_DELETE]);
  DRV_POOL_ENTRY_T** entry = &t->statementEntry[DRV_STMT_DELETE];
  BINDS_T b;
  DRV_TEXT_T text{};
  bool positioned = positionedRoute(t, current, SQL_CA1_POSITIONED_DELETE);
  bool ok = true;
  if (positioned) {
    drvStatementTouch(cn->pool, t->statementEntry[t->find->current]);
    // A kept delete statement from an earlier call is dropped, so the positioned delete gets a
    // handle of its own.
    if (*handle) drvStatementFree(cn->pool, *entry);
    ok = drvTextAppend(&text, "DELETE FROM ") && referenceAppend(&text, t) && drvTextAppend(&text, " WHERE CURRENT OF ") &&
         drvTextAppend(&text, t->find->cursorName);
  } else if (current && concurrency != SQL_CONCUR_READ_ONLY && t->isTable && (attributes1(cn) & SQL_CA1_POS_DELETE)) {
    drvStatementTouch(cn->pool, t->statementEntry[t->find->current]);
    // The row goes through the cursor itself, so neither text nor bound values are needed and the
    // function ends here.
    if (!SQL_SUCCEEDED(SQLSetPos(current, 1, SQL_DELETE, SQL_LOCK_NO_CHANGE))) {
      drvStatementErrorPost(0, current, nameOf(t), cn);
      if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
      return;
    }
    t->find->lastWrite = 2;
    t->changed = 1;
    return;
  } else {
    ok = drvTextAppend(&text, "DELETE FROM ") && referenceAppend(&text, t) && drvTextAppend(&text, " ");
    // The condition uses the current key values, not the as-found copies. A system table without
    // indexes gets no condition.
    if (ok && !noIndexSystem(t)) ok = keyConditionBuild(t, x, &text, b, false);
  }
  if (ok && !*handle) {
    ok = drvStatementAlloc(cn->pool, entry, handle, cn->handle) == 0 && *handle;
    if (ok) SQLSetStmtAttr(*handle, SQL_ATTR_NOSCAN, reinterpret_cast<SQLPOINTER>(SQL_NOSCAN_ON), 0);
  }
  // The text is prepared on each call, even when the handle was kept.
  if (ok && !SQL_SUCCEEDED(SQLPrepare(*handle, reinterpret_cast<SQLCHAR*>(text.data), SQL_NTS))) {
    drvStatementErrorPost(0, *handle, nameOf(t), cn);
    ok = false;
  }
  drvTextFree(&text);
  if (ok && ldrLastError() == 0) {
    // A kept handle may still hold bindings into buffers of an earlier delete, so they are dropped
    // before the new ones are made.
    SQLFreeStmt(*handle, SQL_RESET_PARAMS);
    b.bind(t, *handle);
  }
  SQLLEN count = 0;
  if (ok && ldrLastError() == 0 && execute(t, *handle)) {
    if (!SQL_SUCCEEDED(SQLRowCount(*handle, &count))) drvStatementErrorPost(0, *handle, nameOf(t), cn);
    else if (count == 0) ldrPostError(DRVE_NOTHING_DELETED, nameOf(t));
  }
  if (ldrLastError() != 0 || !ok) {
    // Some failures above post nothing themselves; this makes sure the caller sees one.
    if (ldrLastError() == 0) ldrPostError(DRVE_ODBC, nameOf(t));
    // After a failure the statement is not reused, so the next delete starts with a new handle.
    if (*handle) drvStatementFree(cn->pool, *entry);
    return;
  }
  t->find->lastWrite = 2;
  // Its text names one particular cursor, so it is of no use for a later delete. The searched
  // statement keeps its handle.
  if (positioned) drvStatementFree(cn->pool, *entry);
  t->changed = 1;
}
