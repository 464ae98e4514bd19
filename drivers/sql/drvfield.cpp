// Choosing the column of a field operation, and the field-name lookup.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "drvfield.h"
#include "drvops.h"
#include "drvsql.h"

namespace {
// The name a field is known by: its field name, or the column name where none is set.
const char* displayName(const DRV_COLUMN_T& c) { return c.fieldName ? c.fieldName : c.columnName; }
}  // namespace

int32_t drvHexDigitValue(char c) { return c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - '0'; }

int32_t drvAllBlanks(const char* text, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    if (text[i] == 0) return 0;
    if (text[i] != ' ') return 0;
  }
  return 1;
}

int32_t drvHexDecode(const char* hex, int32_t limit, char* out) {
  int32_t count = 0, kept = 0;
  // Stops at the limit, at the end of the text or before a single digit left over, so the text is
  // not read past its NUL.
  for (; count < limit && hex[0] && hex[1]; hex += 2) {
    uint8_t byte = static_cast<uint8_t>(drvHexDigitValue(hex[0]) * 16 + drvHexDigitValue(hex[1]));
    out[count++] = static_cast<char>(byte);
    // Remembers the end of the last nonzero byte: "4100420000" writes five bytes but returns 3,
    // keeping the zero in the middle.
    if (byte != 0) kept = count;
  }
  return kept;
}

DRV_COLUMN_T* drvFieldColumnChoose(DRV_TABLE_T* t, int32_t field, const char* operation, bool* systemRow) {
  *systemRow = false;
  if (field < 0 || field > t->columnCount) {
    drvPostf(DRVE_BAD_FIELD, "[%s,%d]", t->tableName ? t->tableName : "", static_cast<int>(field));
    return nullptr;
  }
  if (field > 0) return &t->columns[field - 1];
  // From here on the field is 0, the record number, which only a table with one can resolve.
  if (!t->recnumTable) {
    drvPostf(DRVE_BAD_FIELD, "%s = %s (%d) Rowkey table, %s = %d, %s = %s%s", "Table", t->tableName ? t->tableName : "",
         static_cast<int>(t->file), "Fieldnumber", static_cast<int>(field), "Source", drvBuild.driverName, operation);
    return nullptr;
  }
  if (t->systemFile && t->indexCount == 0) {
    *systemRow = true;
    return nullptr;
  }
  DRV_COLUMN_T* c = nullptr;
  if (t->recnumColumn >= 1) {
    c = drvFieldColumn(t, 0);
  } else {
    // The record number column is not known yet; the check may post an error, which must stop the
    // lookup.
    drvRecnumIndexCheck(t);
    if (ldrLastError() != 0) return nullptr;
    c = drvFieldColumn(t, 0);
  }
  if (!c) ldrPostError(DRVE_RECNUM_INDEX, t->tableName);
  return c;
}

DRV_EXPORT int32_t DRV_OP(FieldMap)(int32_t file, const char* name, int32_t mode) {
  // Negative file numbers are looked up as well; only 0 is no file.
  DRV_TABLE_T* t = file >= 1 || file < 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
  // Mode 1 searches the table's new structure during a restructure instead of the open one.
  if (mode == 1 && file >= 1) {
    if (!t || !t->restructure) {
      ldrPostError(DRVE_NO_RESTRUCTURE, t ? t->tableName : nullptr);
      return 0;
    }
    t = t->restructure;
  }
  if (!t) {
    drvPostf(DRVE_FILE_NOT_OPEN, "[%d]", static_cast<int>(file));
    return 0;
  }
  if (!name) name = "";
  // RECNUM is field 0, the same value that is returned on errors; the caller tells them apart by
  // ldrLastError.
  if (ldrCollateCompare(file, name, "RECNUM", 0) == COMPARE_EQUAL) return 0;
  for (int32_t i = 0; i < t->columnCount; ++i) {
    const char* n = displayName(t->columns[i]);
    if (n && ldrCollateCompare(file, n, name, 0) == COMPARE_EQUAL) return i + 1;
  }
  ldrPostError(DRVE_FIELD_NOT_FOUND, name);
  return 0;
}
