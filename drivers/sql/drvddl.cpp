// CREATE TABLE: the column names fitted to the data source, the column
// types chosen from its type list, the column definitions and the statement.
#include <cstdio>
#include <cstring>
#include <string>

#include "drvddl.h"

namespace {
// Renames give up after this many numbers (a name cannot be made unique).
enum : int32_t { NUMBER_LIMIT = 100000 };

bool isOverlap(const DRV_COLUMN_T& c) { return c.fieldType == DRV_TYPE_OVERLAP; }
bool equalNoCase(const char* a, const char* b) { return a && b && drvNameEqual(a, b) == 0; }
const char* nameOf(const DRV_TABLE_T* t) { return t->tableName ? t->tableName : ""; }

// Only the ODBC build switches on these DBMS names.
bool dbmsIs(const DRV_CONNECTION_T* c, const char* name) {
  return !drvBuild.oracleSwitchOnly && c && c->dbmsName && ldrCollateCompare(0, c->dbmsName, name, 0) == COMPARE_EQUAL;
}

// Replaces the owned text with `text`; false (the old text kept) with 10.
bool textReplace(char** member, const std::string& text) {
  char* copy = nullptr;
  if (!drvTextCopy(&copy, text.c_str())) return false;
  drvMemFree(member);
  *member = copy;
  return true;
}

// The name with the number written over its last characters.
std::string numberedOver(const char* name, int32_t n) {
  std::string base = name ? name : "", number = std::to_string(n);
  size_t keep = base.size() > number.size() ? base.size() - number.size() : 0;
  return base.substr(0, keep) + number;
}

// The name a hidden column goes by in statements.
char** hiddenNameOf(DRV_HIDDEN_COLUMN_T& h) {
  return h.kind == 1 && h.column && h.column->columnName ? &h.column->columnName : &h.columnName;
}

bool isIdentityMethod(const DRV_TABLE_T* d, const DRV_CONNECTION_T* c) {
  return d->identityMethod == DRV_RID_IDENTITY_COLUMN && c->identityColumn;
}

// The runtime type's preferred SQL type.
int16_t wantedType(const DRV_CONNECTION_T* c, const DRV_COLUMN_T* col) {
  switch (col->fieldType) {
    case DRV_TYPE_ASCII: return SQL_CHAR;
    case DRV_TYPE_NUMERIC:
      if (col->precision > 0) return SQL_NUMERIC;
      if (col->length < 5) return SQL_SMALLINT;
      if (col->length > 9) return SQL_NUMERIC;
      return SQL_INTEGER;
    case DRV_TYPE_DATE: return c->odbcVersion >= 3 ? SQL_TYPE_DATE : SQL_DATE;
    case DRV_TYPE_TEXT: return drvBuild.textSqlType ? drvBuild.textSqlType(c) : SQL_VARCHAR;
    case DRV_TYPE_BINARY: return SQL_BINARY;
    default: return 0;
  }
}

bool takesDigits(int16_t sqlType) {
  return sqlType == SQL_NUMERIC || sqlType == SQL_DECIMAL || sqlType == SQL_FLOAT || sqlType == SQL_REAL ||
         sqlType == SQL_DOUBLE;
}

// Whether the entry of the wanted type holds the column.
bool entryFits(const DRV_COLUMN_T* col, const DRV_TYPE_ENTRY_T& e, int16_t wanted) {
  switch (col->fieldType) {
    case DRV_TYPE_DATE: return true;
    case DRV_TYPE_NUMERIC:
      if (col->field == 0 && col->sqlType == SQL_INTEGER) return true;
      if (wanted == SQL_TINYINT || wanted == SQL_SMALLINT || wanted == SQL_INTEGER)
        return int64_t(col->length) - 1 <= int64_t(e.columnSize) - 1;
      return int64_t(col->length) - 1 <= e.columnSize;
    default: return col->length <= e.columnSize;
  }
}

// The first entry of the wanted type that takes the column; a type name
// the column asks for narrows the candidates and is dropped once matched.
const DRV_TYPE_ENTRY_T* entryScan(const DRV_CONNECTION_T* c, DRV_COLUMN_T* col, int16_t wanted) {
  for (int32_t i = 0; i < c->typeCount; ++i) {
    const DRV_TYPE_ENTRY_T& e = c->types[i];
    if (e.sqlType != wanted) continue;
    if (col->typeName) {
      if (!e.typeName || std::strcmp(e.typeName, col->typeName) != 0) continue;
      drvMemFree(&col->typeName);
    }
    if (entryFits(col, e, wanted)) return &e;
  }
  return nullptr;
}

// Appends one column definition: name, type and the DEFAULT and NOT NULL
// clauses (`identity`: the column is the identity column).
bool columnDefinition(const DRV_CONNECTION_T* c, const char* name, const char* type, const DRV_COLUMN_T& col,
                      bool identity, DRV_TEXT_T* out) {
  if (!drvTextAppendName(out, c, name) || !drvTextAppend(out, " ") || !drvTextAppend(out, type)) return false;
  bool defaults = (c->createTable & SQL_CT_COLUMN_DEFAULT) != 0;
  if (defaults && col.defaultValue && col.defaultValue[0] && !identity &&
      (!drvTextAppend(out, " DEFAULT ") || !drvTextAppend(out, col.defaultValue)))
    return false;
  if (c->nonNullable == SQL_NNC_NON_NULL && !col.nullable && !identity && !drvTextAppend(out, " NOT NULL"))
    return false;
  return true;
}

// The column's type text on its own.
bool typeTextOf(const DRV_CONNECTION_T* c, DRV_COLUMN_T* col, std::string* type) {
  DRV_TEXT_T text{};
  bool ok = drvColumnTypeText(c, col, &text);
  *type = drvTextOf(&text);
  drvTextFree(&text);
  return ok;
}

// Step 1 of the names: cut to the maximum, the full name kept for the runtime.
void namesCut(DRV_TABLE_T* d, int32_t max) {
  if (max <= 0) return;
  for (int32_t i = 0; i < d->columnCount && ldrLastError() == 0; ++i) {
    DRV_COLUMN_T& col = d->columns[i];
    if (isOverlap(col) || !col.columnName || std::strlen(col.columnName) <= static_cast<size_t>(max)) continue;
    if (!col.fieldName && !drvTextCopy(&col.fieldName, col.columnName)) return;
    col.columnName[max] = 0;
  }
}

// Step 2: hidden columns that clash with a field take numbers.
void hiddenNamesNumber(DRV_TABLE_T* d, int32_t max) {
  for (int32_t i = 0; i < d->columnCount && ldrLastError() == 0; ++i) {
    const DRV_COLUMN_T& col = d->columns[i];
    if (isOverlap(col)) continue;
    for (int32_t n = 1; n < NUMBER_LIMIT && ldrLastError() == 0; ++n) {
      DRV_HIDDEN_COLUMN_T* clash = nullptr;
      for (int32_t h = 0; h < d->hiddenCount && !clash; ++h)
        if (equalNoCase(*hiddenNameOf(d->hidden[h]), d->columns[i].columnName)) clash = &d->hidden[h];
      if (!clash) break;
      const char* old = *hiddenNameOf(*clash);
      std::string number = std::to_string(n);
      std::string renamed = max > 0 && std::strlen(old) + number.size() > static_cast<size_t>(max)
                                ? numberedOver(old, n)
                                : std::string(old) + number;
      if (!textReplace(hiddenNameOf(*clash), renamed)) return;
      // The entry's own name follows the name it goes by.
      if (hiddenNameOf(*clash) != &clash->columnName && !textReplace(&clash->columnName, renamed)) return;
    }
  }
}

// Steps 3 and 4: a later field whose name equals an earlier one's takes a
// number over its end, the next number while that is taken too.
void laterNamesNumber(DRV_TABLE_T* d, char* DRV_COLUMN_T::*member) {
  auto taken = [&](const std::string& name) {
    for (int32_t k = 0; k < d->columnCount; ++k)
      if (equalNoCase(d->columns[k].*member, name.c_str())) return true;
    return false;
  };
  for (int32_t i = 0; i < d->columnCount && ldrLastError() == 0; ++i) {
    if (isOverlap(d->columns[i]) || !(d->columns[i].*member)) continue;
    for (int32_t j = i + 1; j < d->columnCount && ldrLastError() == 0; ++j) {
      DRV_COLUMN_T& later = d->columns[j];
      if (isOverlap(later) || !equalNoCase(later.*member, d->columns[i].*member)) continue;
      int32_t n = 1;
      std::string renamed = numberedOver(later.*member, n);
      while (taken(renamed) && n < NUMBER_LIMIT) renamed = numberedOver(later.*member, ++n);
      if (taken(renamed) || !textReplace(&(later.*member), renamed)) return;
      j = i;  // the search starts again behind the first field
    }
  }
}
}  // namespace

int16_t drvSqlTypeFallback(int16_t sqlType) {
  switch (sqlType) {
    case SQL_TINYINT: case SQL_SMALLINT: return SQL_INTEGER;
    case SQL_INTEGER: return SQL_NUMERIC;
    case SQL_NUMERIC: return SQL_DECIMAL;
    case SQL_DECIMAL: return SQL_FLOAT;
    case SQL_FLOAT: return SQL_REAL;
    case SQL_REAL: return SQL_DOUBLE;
    case SQL_CHAR: return SQL_VARCHAR;
    case SQL_VARCHAR: return SQL_LONGVARCHAR;
    case SQL_BINARY: return SQL_VARBINARY;
    case SQL_VARBINARY: return SQL_LONGVARBINARY;
    case SQL_DATE: return SQL_TIMESTAMP;
    case SQL_TYPE_DATE: return SQL_TYPE_TIMESTAMP;
    default: return 0;
  }
}

bool drvColumnTypeText(const DRV_CONNECTION_T* c, DRV_COLUMN_T* col, DRV_TEXT_T* out) {
  if (!c || !col) return true;
  if (col->typeName && col->sqlType == 0) {
    if (int16_t byName = drvTypeByName(c, col->typeName)) {
      col->sqlType = byName;
      col->columnSize = col->length;
      col->decimalDigits = static_cast<int16_t>(col->precision);
    }
  }
  bool hadType = col->sqlType != 0;
  int16_t wanted = hadType ? col->sqlType : wantedType(c, col);
  bool dateRetried = false;
  const DRV_TYPE_ENTRY_T* taken = nullptr;
  while (wanted != 0 && !(taken = entryScan(c, col, wanted))) {
    wanted = drvSqlTypeFallback(wanted);
    // The timestamps of an ODBC 3 driver fail: its old date types remain.
    if (wanted == 0 && col->fieldType == DRV_TYPE_DATE && c->odbcVersion >= 3 && !dateRetried) {
      wanted = SQL_DATE;
      dateRetried = true;
    }
  }
  if (!taken) return true;
  const char* name = taken->typeName ? taken->typeName : "";
  bool ok = true;
  if (taken->createParams && taken->createParams[0]) {
    if (!hadType) {
      col->columnSize = col->length;
      col->decimalDigits = static_cast<int16_t>(col->precision);
    }
    const char* open = std::strchr(name, '(');
    const char* close = open ? std::strchr(open, ')') : nullptr;
    char size[32];
    if (takesDigits(taken->sqlType))
      std::snprintf(size, sizeof size, "%d,%d", static_cast<int>(col->columnSize), static_cast<int>(col->decimalDigits));
    else
      std::snprintf(size, sizeof size, "%d", static_cast<int>(col->columnSize));
    ok = (open ? drvTextAppendN(out, name, static_cast<uint32_t>(open - name + 1))
               : drvTextAppend(out, name) && drvTextAppend(out, "(")) &&
         drvTextAppend(out, size) && drvTextAppend(out, close ? close : ")");
  } else {
    ok = drvTextAppend(out, name);
  }
  col->sqlType = taken->sqlType;
  return ok;
}

void drvColumnNamesNormalize(DRV_TABLE_T* d) {
  const DRV_CONNECTION_T* c = d->connection;
  int32_t max = c ? c->maxColumnName : 0;
  namesCut(d, max);
  hiddenNamesNumber(d, max);
  laterNamesNumber(d, &DRV_COLUMN_T::columnName);
  laterNamesNumber(d, &DRV_COLUMN_T::fieldName);
}

bool drvColumnDefinitionsBuild(DRV_TABLE_T* d, DRV_TEXT_T* out, int32_t temporary) {
  const DRV_CONNECTION_T* c = d->connection;
  if (!c) return true;
  bool any = false;
  auto separate = [&]() {
    bool ok = !any || drvTextAppend(out, ", ");
    any = true;
    return ok;
  };
  if (d->columnCount > 0 && !drvTextAppend(out, "(")) return false;
  if (d->recnumColumn >= 1 && d->recnumColumn <= d->hiddenCount) {
    DRV_HIDDEN_COLUMN_T& h = d->hidden[d->recnumColumn - 1];
    if (h.column) {
      std::string type;
      if (!typeTextOf(c, h.column, &type) || !separate()) return false;
      DRV_COLUMN_T plain = *h.column;
      plain.defaultValue = nullptr;  // the record number has no default
      if (!columnDefinition(c, *hiddenNameOf(h), type.c_str(), plain, isIdentityMethod(d, c), out)) return false;
    }
  }
  for (int32_t i = 0; i < d->columnCount; ++i) {
    DRV_COLUMN_T& col = d->columns[i];
    if (isOverlap(col)) {
      // Members never computed: from the offset and length, the last
      // member being the field that holds the overlap's last byte.
      if (col.overlapFirst == col.overlapLast && col.overlapFirst == col.field) drvOverlapMembersSet(d, &col);
      continue;
    }
    bool identity = isIdentityMethod(d, c) && drvFieldIsRecnum(d, col.field);
    std::string type;
    if (!typeTextOf(c, &col, &type) || !separate() ||
        !columnDefinition(c, col.columnName, type.c_str(), col, identity, out))
      return false;
    int32_t p = col.hiddenCompanion;
    if (temporary || p < 1 || p > d->hiddenCount) continue;
    if (!separate() || !columnDefinition(c, *hiddenNameOf(d->hidden[p - 1]), type.c_str(), col, identity, out))
      return false;
  }
  if (dbmsIs(c, "MySQL") && !drvMysqlRecnumIndexBuild(d, out)) return false;
  return out->length == 0 || drvTextAppend(out, ")");
}

bool drvMysqlRecnumIndexInline(const DRV_TABLE_T* d) {
  const DRV_CONNECTION_T* c = d->connection;
  return c && dbmsIs(c, "MySQL") && d->recnumTable &&
         (d->identityMethod == DRV_RID_IDENTITY_COLUMN || c->useIdentityType);
}

bool drvMysqlRecnumIndexBuild(DRV_TABLE_T* d, DRV_TEXT_T* out) {
  const DRV_CONNECTION_T* c = d->connection;
  if (!drvMysqlRecnumIndexInline(d)) return true;
  const char* holder = nullptr;
  if (d->recnumColumn >= 1 && d->recnumColumn <= d->hiddenCount) {
    holder = *hiddenNameOf(d->hidden[d->recnumColumn - 1]);
  } else {
    int32_t field = drvRecnumFieldGet(d);
    if (field >= 1 && field <= d->columnCount) holder = d->columns[field - 1].columnName;
  }
  DRV_INDEX_T* x = drvIndexFind(d, d->primaryIndex, 0);
  if (!holder || !x || !drvIndexNameMake(d, x)) return true;
  return drvTextAppend(out, ", UNIQUE INDEX ") && drvTextAppendName(out, c, x->name) && drvTextAppend(out, " (") &&
         drvTextAppendName(out, c, holder) && drvTextAppend(out, ")");
}

void drvTableCreate(DRV_TABLE_T* d, const char* name, int32_t temporary) {
  if (drvBuild.tableCreate) return drvBuild.tableCreate(d, name, temporary);
  DRV_CONNECTION_T* c = d->connection;
  if (!c) {
    ldrPostError(DRVE_FILE_NOT_OPEN, nameOf(d));
    return;
  }
  DRV_POOL_ENTRY_T* entry = nullptr;
  SQLHSTMT s = SQL_NULL_HSTMT;
  if (drvStatementAlloc(c->pool, &entry, &s, c->handle) != 0 || !s) return;
  drvColumnNamesNormalize(d);
  DRV_TEXT_T columns{}, text{};
  bool ok = ldrLastError() == 0 &&
            (drvBuild.columnsBuild ? drvBuild.columnsBuild(d, &columns, temporary)
                                   : drvColumnDefinitionsBuild(d, &columns, temporary)) &&
            drvTextAppend(&text, "CREATE TABLE ");
  if (ok && (c->schemaUsage & SQL_SU_TABLE_DEFINITION) && d->schemaName && d->schemaName[0])
    ok = drvTextAppendName(&text, c, d->schemaName) && drvTextAppend(&text, ".");
  ok = ok && drvTextAppendName(&text, c, name) && drvTextAppend(&text, " ") &&
       drvTextAppend(&text, drvTextOf(&columns));
  // The table-type clause is the back end's configuration, as written there.
  if (ok && dbmsIs(c, "MySQL") && c->mysqlTableType) ok = drvTextAppend(&text, c->mysqlTableType);
  if (ok) {
    SQLCHAR* sql = reinterpret_cast<SQLCHAR*>(const_cast<char*>(drvTextOf(&text)));
    if (!SQL_SUCCEEDED(SQLPrepare(s, sql, SQL_NTS)))
      drvStatementErrorPost(0, s, name, c);
    else if (ldrLastError() == 0 && !SQL_SUCCEEDED(SQLExecute(s)))
      drvStatementErrorPost(0, s, name, c);
  }
  drvTextFree(&columns);
  drvTextFree(&text);
  if (entry) drvStatementFree(c->pool, entry);
}
