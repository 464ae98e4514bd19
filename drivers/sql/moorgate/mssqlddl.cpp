// Moorgate's data definition: SQL Server's column definitions (the identity
// clause, upper-case companions as plain columns before version 8 and
// computed columns from 8 on), the type of TEXT fields and the index rules
// of the old servers.
#include <cstring>

#include "drvfind.h"
#include "mssql.h"

namespace {
// The name a hidden column goes by in statements.
const char* hiddenName(const DRV_HIDDEN_COLUMN_T& h) {
  return h.kind == 1 && h.column && h.column->columnName ? h.column->columnName : h.columnName;
}

// " IDENTITY (1,1)", unless the column's type is an identity type already
// ("int identity"). Only the type counts: a name holding the word is none.
bool identityClause(const std::string& type, DRV_TEXT_T* out) {
  if (type.find("identity") != std::string::npos || type.find("IDENTITY") != std::string::npos) return true;
  return drvTextAppend(out, " IDENTITY (1,1)");
}

// The identity clause, or NOT NULL, as the data source allows.
bool nullClause(const DRV_CONNECTION_T* c, const DRV_COLUMN_T& col, const std::string& type, bool identity,
                DRV_TEXT_T* out) {
  if (identity) return identityClause(type, out);
  if (c->nonNullable != SQL_NNC_NON_NULL) return true;
  return col.nullable || drvTextAppend(out, " NOT NULL");
}

bool typeOf(const DRV_CONNECTION_T* c, DRV_COLUMN_T* col, std::string* type) {
  DRV_TEXT_T text{};
  bool ok = drvColumnTypeText(c, col, &text);
  *type = drvTextOf(&text);
  drvTextFree(&text);
  return ok;
}

bool hasDefault(const DRV_COLUMN_T& col) { return col.defaultValue && col.defaultValue[0]; }
}  // namespace

bool drvMssqlColumnsBuild(DRV_TABLE_T* d, DRV_TEXT_T* out, int32_t temporary) {
  const DRV_CONNECTION_T* c = d->connection;
  if (!c) return true;
  bool any = false;
  auto separate = [&]() {
    bool ok = !any || drvTextAppend(out, ", ");
    any = true;
    return ok;
  };
  bool identityOn = d->identityMethod == DRV_RID_IDENTITY_COLUMN;
  if (d->columnCount > 0 && !drvTextAppend(out, "(")) return false;
  if (d->recnumColumn >= 1 && d->recnumColumn <= d->hiddenCount) {
    DRV_HIDDEN_COLUMN_T& h = d->hidden[d->recnumColumn - 1];
    if (h.column) {
      std::string type;
      if (!typeOf(c, h.column, &type) || !separate() || !drvTextAppendName(out, c, hiddenName(h)) ||
          !drvTextAppend(out, " ") || !drvTextAppend(out, type.c_str()) || !nullClause(c, *h.column, type, identityOn, out))
        return false;
    }
  }
  bool computed = drvMssqlCompanionsComputed(c);
  for (int32_t i = 0; i < d->columnCount; ++i) {
    DRV_COLUMN_T& col = d->columns[i];
    if (col.fieldType == DRV_TYPE_OVERLAP) {
      if (col.overlapFirst == col.overlapLast && col.overlapFirst == col.field) drvOverlapMembersSet(d, &col);
      continue;
    }
    bool identity = identityOn && drvFieldIsRecnum(d, col.field);
    std::string type;
    if (!typeOf(c, &col, &type) || !separate() || !drvTextAppendName(out, c, col.columnName) ||
        !drvTextAppend(out, " ") || !drvTextAppend(out, type.c_str()))
      return false;
    if (hasDefault(col) && !identity && !(drvTextAppend(out, " DEFAULT ") && drvTextAppend(out, col.defaultValue)))
      return false;
    if (!nullClause(c, col, type, identity, out)) return false;
    int32_t p = col.hiddenCompanion;
    if (temporary || p < 1 || p > d->hiddenCount) continue;
    if (!separate() || !drvTextAppendName(out, c, hiddenName(d->hidden[p - 1]))) return false;
    if (computed) {
      // Kept by the server from the field; no statement writes it.
      if (!drvTextAppend(out, " AS (UPPER(") || !drvTextAppendName(out, c, col.columnName) || !drvTextAppend(out, "))"))
        return false;
      continue;
    }
    if (!drvTextAppend(out, " ") || !drvTextAppend(out, type.c_str())) return false;
    if (hasDefault(col) && (c->createTable & SQL_CT_COLUMN_DEFAULT) && !identity &&
        !(drvTextAppend(out, " DEFAULT ") && drvTextAppend(out, col.defaultValue)))
      return false;
    if (c->nonNullable == SQL_NNC_NON_NULL && !identity && !col.nullable && !drvTextAppend(out, " NOT NULL"))
      return false;
  }
  return out->length == 0 || drvTextAppend(out, ")");
}

bool drvMssqlCompanionsComputed(const DRV_CONNECTION_T* c) { return drvMssqlMajor(c) >= 8; }

int16_t drvMssqlTextSqlType(const DRV_CONNECTION_T*) { return SQL_LONGVARCHAR; }

bool drvMssqlIndexOrderUnsupported(const DRV_CONNECTION_T* c) { return drvMssqlMajor(c) <= 7; }
