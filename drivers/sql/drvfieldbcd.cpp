// Writing a NUMBER into a field: dates as the connection's date text,
// numbers in its separators, cut to the field's decimals and checked
// against its digits.
#include <cstdio>
#include <cstring>
#include <string>

#include "drvfind.h"
#include "drvsql.h"

namespace {
const char* displayName(const DRV_COLUMN_T* c) { return c->fieldName ? c->fieldName : c->columnName; }

// The field of the write; null with the error posted (or a system row kept).
DRV_COLUMN_T* target(DRV_TABLE_T* t, int32_t field, const NUMBER_T* number, bool* recnumWrite) {
  *recnumWrite = false;
  // Fields count from 1; the rest of the method deals with the record number.
  if (field > 0) {
    if (field > t->columnCount) {
      char text[API_ERROR_TEXT_SIZE];
      std::snprintf(text, sizeof text, "[%s,%d]", t->tableName ? t->tableName : "", static_cast<int>(field));
      ldrPostError(DRVE_BAD_FIELD, text);
      return nullptr;
    }
    *recnumWrite = drvFieldIsRecnum(t, field) != 0;
    return &t->columns[field - 1];
  }
  if (!t->recnumTable) {
    char text[API_ERROR_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s = %s (%d) Rowkey table, %s = %d, %s = %s.Set_Field_Value", "Table",
                  t->tableName ? t->tableName : "", static_cast<int>(t->file), "Fieldnumber", static_cast<int>(field),
                  "Source", drvBuild.driverName);
    ldrPostError(DRVE_BAD_FIELD, text);
    return nullptr;
  }
  if (t->systemFile && t->indexCount == 0) {
    // The system row has no column: the number is kept in the table itself and null is returned
    // without an error, which ends the write.
    t->systemRow = ldrNumberToLong(number);
    t->status = 0;
    return nullptr;
  }
  if (!t->recnumColumn) {
    drvRecnumIndexCheck(t);
    if (ldrLastError() != 0) return nullptr;
  }
  *recnumWrite = true;
  DRV_COLUMN_T* c = drvFieldColumn(t, 0);
  if (!c) ldrPostError(DRVE_RECNUM_INDEX, t->tableName);
  return c;
}

// The common store: a change unless equal (or "0" against empty).
void store(DRV_TABLE_T* t, DRV_COLUMN_T* c, const char* text) {
  const char* old = c->value;
  // The same text is no change, unless the field was NULL: then the value replaces the NULL and
  // has to be written.
  if (c->assigned && std::strcmp(old, text) == 0) {
    if (c->isNull) {
      c->isNull = 0;
      c->changed = 1;
      c->fieldState1 = 0;
      t->changed = 1;
    }
    return;
  }
  // An empty text and "0" count as the same value in either direction, so the change marks stay as
  // they are, though the new text is still stored below.
  bool zeroAgainstEmpty = (!old[0] && std::strcmp(text, "0") == 0) || (!text[0] && std::strcmp(old, "0") == 0);
  if (!zeroAgainstEmpty) {
    if (c->readOnlyMode == 3) {
      ldrPostError(DRVE_READ_ONLY_FIELD, t->tableName);
    } else {
      c->isNull = 0;
      c->fieldState1 = 0;
      c->changed = 1;
      t->changed = 1;
    }
  }
  std::snprintf(c->value, static_cast<size_t>(c->bufferSize), "%s", text);
}

// The number as the column's text; false with error 11 when it does not fit.
bool numberText(DRV_TABLE_T* t, DRV_COLUMN_T* c, const NUMBER_T* number, std::string* out) {
  DRV_CONNECTION_T* cn = t->connection;
  char text[128] = "";
  {
    // The inner block limits both separator settings to this one conversion.
    DRV_ATTRIBUTE_SWAP_T decimal(MX_DECIMAL_SEPARATOR, cn->defaults.decimalSeparator);
    DRV_ATTRIBUTE_SWAP_T thousands(MX_THOUSANDS_SEPARATOR, cn->defaults.thousandsSeparator);
    ldrNumberToText(number, text, 0, 0);
  }
  char separator = static_cast<char>(cn->defaults.decimalSeparator);
  if (char* point = std::strchr(text, separator)) {
    int32_t decimals = static_cast<int32_t>(std::strlen(point + 1));
    // Surplus decimals are cut, not rounded: with precision 2, "12.345" becomes "12.34"; with
    // precision 0 the point goes too and "12" is left.
    if (decimals > c->precision) point[c->precision > 0 ? c->precision + 1 : 0] = 0;
  }
  *out = text;
  if (c->fieldType == DRV_TYPE_BINARY) return true;
  bool zero = out->compare("0") == 0 || out->compare(0, 2, std::string("0") + separator) == 0;
  // A column with decimals only has no place for a whole digit, so the "0" of "0.25" would fail
  // the test below; it is let through here.
  if (zero && c->length == c->precision) return true;
  int32_t sign = (*out)[0] == '-' ? 1 : 0;
  size_t point = out->find(separator);
  // Counts the digits before the separator without the sign. With length 5 and precision 2 three
  // are allowed: "-123.45" fits, "-1234.50" posts the error.
  int32_t whole = static_cast<int32_t>(point == std::string::npos ? out->size() : point) - sign;
  bool fits = static_cast<int32_t>(out->size()) - sign <= c->bufferSize - 1 && whole <= c->length - c->precision;
  if (fits) return true;
  char detail[API_ERROR_TEXT_SIZE];
  std::snprintf(detail, sizeof detail, "[%s.%s]", t->tableName ? t->tableName : "", c->columnName ? c->columnName : "");
  ldrPostError(DRVE_NUMBER_TOO_BIG, detail);
  return false;
}

std::string dateText(DRV_TABLE_T* t, DRV_COLUMN_T* c, const NUMBER_T* number) {
  DRV_CONNECTION_T* cn = t->connection;
  DRV_CONNECTION_DATES_T dates(cn->defaults);
  int32_t day = ldrNumberToLong(number);
  const char* dummy = cn->defaults.dummyZeroDate;
  // Day 0 is the empty date. A column that cannot hold NULL gets the connection's dummy date
  // instead, if the table uses one.
  if (day == 0 && !c->nullable && t->useDummyZeroDate && dummy) return dummy;
  char text[64] = "";
  ldrDateToText(day, text);
  std::string s = text;
  // Fills a short year up to ten characters: "33-01-02" becomes "0033-01-02" and "933-01-02"
  // becomes "0933-01-02".
  if (s.size() == 8) s = "00" + s;
  else if (s.size() == 9) s = "0" + s;
  bool timestamp = c->sqlType == SQL_TYPE_TIMESTAMP || c->sqlType == SQL_TIMESTAMP;
  if (timestamp && c->bufferSize > 19 && s.size() >= 10) {
    s = s.substr(0, 10) + " 00:00:00";
    // The time takes 19 characters and the point one more, so a column size of 23 leaves three
    // zeros: "0933-01-02 00:00:00.000". Without a wide enough buffer the fraction is left out.
    if (c->bufferSize > 21 && c->columnSize > 20) s += "." + std::string(static_cast<size_t>(c->columnSize - 20), '0');
  }
  return s;
}
}  // namespace

DRV_EXPORT void DRV_OP(FieldPutBCD)(int32_t file, int32_t field, const NUMBER_T* number) {
  DRV_TABLE_T* t = file != 0 ? reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(file)) : nullptr;
  if (!t || !number) {
    char text[32];
    std::snprintf(text, sizeof text, "[%d]", static_cast<int>(file));
    ldrPostError(DRVE_FILE_NOT_OPEN, text);
    return;
  }
  bool recnumWrite = false;
  DRV_COLUMN_T* c = target(t, field, number, &recnumWrite);
  if (!c || ldrLastError() != 0) return;
  // A write to a column in this mode is dropped without an error.
  if (c->readOnlyMode == 1) return;
  if (!c->active && !t->selectAllColumns) {
    char text[API_ERROR_TEXT_SIZE];
    std::snprintf(text, sizeof text, "[%s, %s]", t->tableName ? t->tableName : "", displayName(c) ? displayName(c) : "");
    ldrPostError(DRVE_NOT_SELECTED_PUT, text);
    return;
  }
  if (!c->value && !drvColumnBuffersAlloc(c)) return;
  // The mark is cleared so that store shows whether this write changed anything; the earlier mark
  // is joined again at the end, or put back if the write does not take place here.
  int32_t changedBefore = c->changed;
  c->changed = 0;
  if (c->fieldType == DRV_TYPE_DATE) {
    std::string text = dateText(t, c, number);
    store(t, c, text.c_str());
    // Comes after store, which clears isNull when it records a change; an empty date in a nullable
    // column is kept as NULL.
    if (!c->value[0] && c->nullable) c->isNull = 1;
  } else {
    std::string text;
    if (!numberText(t, c, number, &text)) {
      c->changed = changedBefore;
      return;
    }
    if (c->fieldType == DRV_TYPE_BINARY) {
      c->changed = changedBefore;
      // Binary fields go on to the text write with the earlier change mark already restored, and
      // the steps below are skipped.
      return DRV_OP(FieldPutString)(file, field, text.c_str(), 0, static_cast<int32_t>(text.size()), 0);
    }
    store(t, c, text.c_str());
  }
  c->assigned = 1;
  bool changed = c->changed != 0;
  c->changed = c->changed || changedBefore;
  // Only a real change of the record number resets the status; writing the same number leaves the
  // record as it was.
  if (recnumWrite && changed) t->status = 0;
}
