// Reading, writing and filling field values of an open SQL table. Values are
// kept as the server's text in each column's buffer; the runtime's date,
// decimal and character conventions are converted to the connection's on
// the way in and back on the way out, the runtime's attributes set for the
// conversion and put back.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drvchars.h"
#include "drvfield.h"
#include "drvops.h"
#include "drvsql.h"
#include "dbapi.h"

namespace {
// Serves reads, writes, number conversions and fills of a column's buffer. The exported functions
// resolve the file and field, deal with the system row number themselves, and hand ordinary
// columns to fieldGet, fieldPut or fieldFill. Fills make up a text and send it through fieldPut,
// except the build's own lowest date, so change marks and read-only modes are decided in one place
// for nearly all writes. An overlap column is handled through the fields it covers. Puts compare
// before they write, so that the changed marks on column and table reflect a real difference in
// the value.
const char ZERO_GUID[] = "00000000-0000-0000-0000-000000000000";
const char HIGH_GUID[] = "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF";

// Falls back to the column name; the result can still be null, so callers test it before printing.
const char* displayName(const DRV_COLUMN_T* c) { return c->fieldName ? c->fieldName : c->columnName; }

// A column outside the select list: 12318 for puts, 12319 for reads when reported.
bool selectedCheck(DRV_TABLE_T* t, DRV_COLUMN_T* c, bool put) {
  if (c->active || t->selectAllColumns) return true;
  DRV_GLOBALS_T* g = drvGlobals();
  // With reporting off the read is let through, and the caller gets whatever the buffer holds.
  if (!put && !(g && g->reportActiveColumnErrors)) return true;
  char text[API_ERROR_TEXT_SIZE];
  std::snprintf(text, sizeof text, "[%s, %s]", t->tableName ? t->tableName : "", displayName(c) ? displayName(c) : "");
  ldrPostError(put ? DRVE_NOT_SELECTED_PUT : DRVE_NOT_SELECTED_GET, text);
  return false;
}

// Lets a read skip the conversion when the stored text already has the runtime's format and
// separator.
bool datesDiffer(const DRV_CONNECTION_T* cn) {
  return ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT) != cn->defaults.dateFormat ||
         ldrGetAttribute(0, 0, 0, MX_DATE_SEPARATOR) != cn->defaults.dateSeparator;
}

bool isDummyDate(const DRV_TABLE_T* t, const DRV_COLUMN_T* c, const char* text) {
  const char* dummy = t->connection->defaults.dummyZeroDate;
  // An empty dummy is ruled out first, because strncmp over zero characters would match any text.
  return dummy && dummy[0] && !c->nullable && t->useDummyZeroDate && std::strncmp(text, dummy, std::strlen(dummy)) == 0;
}

// Day number of a stored date text (connection's convention).
int32_t storedDay(const DRV_TABLE_T* t, const DRV_COLUMN_T* c, const char* text) {
  // strncpy adds no terminator after ten characters; the zeroed eleventh byte supplies it. A time
  // part is dropped, so "2024-03-05 10:20:30" is parsed as "2024-03-05".
  char date[11] = {};
  std::strncpy(date, text, 10);
  if (isDummyDate(t, c, date)) return 0;
  // Must stay in scope until the text is parsed, since the runtime reads dates by its current
  // attributes.
  DRV_CONNECTION_DATES_T set(t->connection->defaults);
  return ldrTextToDate(date);
}

// Replaces the first occurrence in place: from ',' to '.', "12,50" becomes "12.50". The length
// does not change, so no buffer needs room for it.
void separatorSwap(char* text, int32_t from, int32_t to) {
  if (from == to) return;
  if (char* p = std::strchr(text, from)) *p = static_cast<char>(to);
}

bool charsConvert(const DRV_TABLE_T* t, const DRV_COLUMN_T* c) {
  DRV_GLOBALS_T* g = drvGlobals();
  return g && g->applicationCharFormat != t->characterFormat &&
         (c->fieldType == DRV_TYPE_ASCII || c->fieldType == DRV_TYPE_TEXT);
}

int32_t fieldGet(int32_t file, DRV_TABLE_T* t, DRV_COLUMN_T* c, char* out, int32_t offset, int32_t length);
void fieldPut(int32_t file, DRV_TABLE_T* t, DRV_COLUMN_T* c, const char* text, int32_t offset, int32_t length,
              int32_t noClear);

// The overlap's covered fields are read through the runtime and joined.
int32_t overlapGet(int32_t file, DRV_TABLE_T* t, DRV_COLUMN_T* c, char* out, int32_t length) {
  // Comes first because the overlap's length, offset and field range are read below.
  drvOverlapExtentSet(t, c);
  int32_t total = c->length;
  // Zero, a negative or an overlong request all mean the whole overlap; out must hold that many
  // characters and a terminator.
  if (length <= 0 || length > total) length = total;
  out[0] = 0;
  int32_t written = 0, position = 0;
  for (int32_t f = c->overlapFirst; f >= 1 && f <= c->overlapLast && f <= t->columnCount && written < length; ++f) {
    const DRV_COLUMN_T& part = t->columns[f - 1];
    // Another overlap in the range has its text in the fields it covers; adding it would repeat
    // their characters.
    if (part.fieldType == DRV_TYPE_OVERLAP) continue;
    char* piece = static_cast<char*>(std::calloc(static_cast<size_t>(part.length) + 2, 1));
    if (!piece) {
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      return written;
    }
    ldrGetFieldValue(file, f, piece, 0, 0);
    // Each field is blank-padded to its full width, so that the next one starts at its fixed place
    // in the joined text.
    int32_t n = static_cast<int32_t>(std::strlen(piece));
    while (n < part.length) piece[n++] = ' ';
    // The first field may be entered midway: an overlap at offset 12 over a field at offset 10
    // skips 2 characters. Later fields are taken from their start.
    int32_t skip = position == 0 ? c->offset - part.offset : 0;
    if (skip < 0) skip = 0;
    for (int32_t i = skip; i < part.length && written < length; ++i) out[written++] = piece[i];
    out[written] = 0;
    position += part.length;
    std::free(piece);
  }
  return written;
}

int32_t fieldGet(int32_t file, DRV_TABLE_T* t, DRV_COLUMN_T* c, char* out, int32_t offset, int32_t length) {
  if (c->fieldType == DRV_TYPE_OVERLAP) return overlapGet(file, t, c, out, length);
  const char* value = c->value ? c->value : "";
  // Binary values are stored as two hex digits a byte, so the output holds at most half the buffer
  // size; offset and length play no part.
  if (c->fieldType == DRV_TYPE_BINARY) return drvHexDecode(value, c->bufferSize / 2, out);
  bool wholeValue = length == 0;
  // The last buffer byte belongs to the terminator: a buffer of 11 for a column of length 20
  // leaves 10 usable characters.
  int32_t usable = c->bufferSize - 1 < c->length ? c->bufferSize - 1 : c->length;
  if (usable < 0) usable = 0;
  bool pad = length >= 0;
  if (length < 0) length = 0;
  if (length == 0 && pad) length = usable;
  if (length > usable) length = usable;
  if (offset < 0) offset = 0;
  if (offset > usable) offset = usable;
  // Trims the request to what lies behind the offset: with 10 usable, offset 8 and length 5 give
  // 2.
  if (offset + length > usable) length = usable - offset;
  int32_t stored = static_cast<int32_t>(std::strlen(value));
  if (c->fieldType == DRV_TYPE_TEXT && length > stored) length = stored;
  std::memcpy(out, value + offset, static_cast<size_t>(length));
  out[length] = 0;
  // The copy can reach past the stored terminator, so the real text length is measured here; the
  // ASCII branch puts its blanks from that point on.
  int32_t result = static_cast<int32_t>(std::strlen(out));
  DRV_CONNECTION_T* cn = t->connection;
  if (c->fieldType == DRV_TYPE_ASCII) {
    for (int32_t i = result; i < length; ++i) out[i] = ' ';
    int32_t width = wholeValue ? c->length : length;  // a part is padded only to the length asked
    if (pad) {
      // A whole read comes back at the column's length even when the buffer is shorter: 10 usable
      // characters of a 20-character column get 10 more blanks, and out must have room for them.
      for (int32_t i = length; i < width; ++i) out[i] = ' ';
      result = width > length ? width : length;
    } else {
      result = length;
    }
    out[result] = 0;
  } else if (c->fieldType == DRV_TYPE_NUMERIC) {
    separatorSwap(out, cn->defaults.decimalSeparator, ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR));
  } else if (c->fieldType == DRV_TYPE_DATE) {
    out[result > 10 ? 10 : result] = 0;
    if (out[0] && datesDiffer(cn)) {
      int32_t day = storedDay(t, c, out);
      ldrDateToText(day, out);
    }
    // Measured again, since the runtime's date format can be longer or shorter than the
    // connection's.
    result = static_cast<int32_t>(std::strlen(out));
  }
  // Works on the caller's copy, so the column's buffer keeps the table's character format.
  if (result > 0 && charsConvert(t, c)) {
    if (t->characterFormat == DRV_CHARS_ANSI) drvAnsiToOem(out);
    else drvOemToAnsi(out);
  }
  return result;
}

void overlapPut(int32_t file, DRV_TABLE_T* t, DRV_COLUMN_T* c, const char* text, int32_t length) {
  drvOverlapExtentSet(t, c);
  int32_t given = static_cast<int32_t>(std::strlen(text));
  // The text is bounded by what was given and by the overlap's own length, so nothing runs into
  // fields behind it.
  if (length <= 0 || length > given) length = given;
  if (length > c->length) length = c->length;
  int32_t used = 0;
  for (int32_t f = c->overlapFirst; f >= 1 && f <= c->overlapLast && f <= t->columnCount && used < length; ++f) {
    const DRV_COLUMN_T& part = t->columns[f - 1];
    if (part.fieldType == DRV_TYPE_OVERLAP) continue;
    int32_t skip = used == 0 ? c->offset - part.offset : 0;
    if (skip < 0) skip = 0;
    int32_t n = part.length - skip;
    // "ABCDE" over fields of 2 and 4 characters is split into "AB" with a closing flag of 0 and
    // "CDE" with 1; only the piece that uses up the text carries the 1.
    bool last = used + n >= length;
    if (last) n = length - used;
    if (n <= 0) continue;
    ldrSetFieldValue(file, f, text + used, skip, n, last ? 1 : 0);
    used += n;
    // An error ends the spreading; the fields before it have already been put.
    if (ldrLastError() != 0) return;
  }
}

// Converts a private copy of the text, compares it with the buffer, stores it if it differs, then
// clears what lies behind it unless noClear is set. Mode 1 columns ignore the put silently; mode 3
// posts an error only on reaching the store step.
void fieldPut(int32_t file, DRV_TABLE_T* t, DRV_COLUMN_T* c, const char* text, int32_t offset, int32_t length,
              int32_t noClear) {
  if (c->readOnlyMode == 1) return;
  if (!text) text = "";
  if (c->fieldType == DRV_TYPE_OVERLAP) return overlapPut(file, t, c, text, length);
  DRV_CONNECTION_T* cn = t->connection;
  int32_t limit = c->bufferSize - 1;
  if (offset < 0 || offset >= limit || !c->value) return;
  // The prepared text: a private copy, converted to the connection's conventions.
  size_t given = std::strlen(text);
  // Doubling leaves room for the two hex digits of each binary byte, and the 64 extra for a date,
  // dummy date or GUID put in place of a short text. A 5-character text for a limit of 40 gets 144
  // bytes.
  size_t room = (given > static_cast<size_t>(limit) ? given : static_cast<size_t>(limit)) * 2 + 64;
  char* prepared = static_cast<char*>(std::calloc(room, 1));
  if (!prepared) {
    ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
    return;
  }
  std::memcpy(prepared, text, given);
  if (given > 0 && charsConvert(t, c)) {
    if (t->characterFormat == DRV_CHARS_ANSI) drvOemToAnsi(prepared);
    else drvAnsiToOem(prepared);
  }
  if (c->fieldType == DRV_TYPE_DATE) {
    char date[11] = {};
    std::strncpy(date, prepared, 10);
    int32_t day = date[0] ? ldrTextToDate(date) : 0;
    const char* dummy = cn->defaults.dummyZeroDate;
    // A day of 0 becomes the dummy date where the column cannot be NULL and the table uses
    // dummies; otherwise an empty text stays empty and anything else is written out from its day
    // number.
    if (day == 0 && !c->nullable && t->useDummyZeroDate && dummy && dummy[0]) {
      std::snprintf(prepared, room, "%s", dummy);
    } else if (day == 0 && !date[0]) {
      prepared[0] = 0;
    } else {
      // Opened only after the text was parsed: the input follows the runtime's convention, the
      // output the connection's.
      DRV_CONNECTION_DATES_T set(cn->defaults);
      ldrDateToText(day, prepared);
    }
    // The caller's length counted characters of the runtime's form; 0 makes the code below take
    // the whole converted text.
    length = 0;
  } else if (c->fieldType == DRV_TYPE_NUMERIC) {
    separatorSwap(prepared, ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR), cn->defaults.decimalSeparator);
  } else if (c->fieldType == DRV_TYPE_BINARY) {
    // A given length is used as it stands, because binary data may contain zero bytes at which
    // strlen stops; the caller must supply that many bytes.
    int32_t n = length > 0 ? length : static_cast<int32_t>(given);
    if (n > static_cast<int32_t>(given) && length <= 0) n = static_cast<int32_t>(given);
    if (n > c->bufferSize / 2) n = c->bufferSize / 2;
    char* hex = static_cast<char*>(std::calloc(static_cast<size_t>(n) * 2 + 1, 1));
    if (!hex) {
      std::free(prepared);
      ldrPostError(DRVE_OUT_OF_MEMORY, nullptr);
      return;
    }
    // Reads from text rather than prepared, whose copy ends at the first zero byte. A byte of 10
    // becomes "0A".
    for (int32_t i = 0; i < n; ++i) std::snprintf(hex + 2 * i, 3, "%02X", static_cast<uint8_t>(text[i]));
    std::snprintf(prepared, room, "%s", hex);
    std::free(hex);
    // From here on offsets count hex digits: offset 3 and length 2 become 6 and 4. The doubled
    // offset can pass the limit, hence the second check.
    offset *= 2;
    length *= 2;
    if (offset >= limit) {
      std::free(prepared);
      return;
    }
  }
  if (c->sqlType == SQL_GUID && !prepared[0]) std::snprintf(prepared, room, "%s", ZERO_GUID);
  int32_t plen = static_cast<int32_t>(std::strlen(prepared));
  if (length <= 0) length = plen;
  // Only ASCII columns may be longer than the text given; the surplus is filled with blanks below.
  if (length > plen && c->fieldType != DRV_TYPE_ASCII) length = plen;
  if (length > limit) length = limit;
  if (offset + length > limit) length = limit - offset;
  // A shorter text is written with blanks behind it over the length asked.
  for (int32_t i = plen; i < length; ++i) prepared[i] = ' ';
  prepared[length] = 0;
  char* buffer = c->value;
  // An empty put counts as the same whatever the buffer holds. If it held "ABC", the clearing loop
  // further down removes the characters and sets the changed marks.
  bool same = length == 0 || (std::strncmp(buffer + offset, prepared, static_cast<size_t>(length)) == 0 &&
                              std::strlen(buffer + offset) >= static_cast<size_t>(length));
  bool bufferEmpty = buffer[0] == 0;
  if (c->assigned && same) {
    // The same text put on a NULL column is still a change, from NULL to an empty value; a date
    // column is marked changed but remains NULL.
    if (c->isNull) {
      c->isNull = 0;
      buffer[0] = 0;
      c->changed = 1;
      c->fieldState1 = 0;
      t->changed = 1;
      if (c->fieldType == DRV_TYPE_DATE) c->isNull = 1;
    }
  } else if ((bufferEmpty && drvAllBlanks(prepared, length)) || (!prepared[0] && drvAllBlanks(buffer, limit)) ||
             (drvAllBlanks(prepared, length) && drvAllBlanks(buffer + offset, length))) {
    // blanks against an empty value: no change
  } else if (c->readOnlyMode == 3) {
    // Reached only after the equal and blank cases were let through, so putting back the stored
    // value posts no error.
    ldrPostError(DRVE_READ_ONLY_FIELD, t->tableName);
  } else {
    c->isNull = 0;
    c->changed = 1;
    c->fieldState1 = 0;
    t->changed = 1;
    if (length == 0) buffer[0] = 0;
    else std::memcpy(buffer + offset, prepared, static_cast<size_t>(length));
    // An empty date is kept as NULL.
    if (c->fieldType == DRV_TYPE_DATE && buffer[0] == 0) c->isNull = 1;
  }
  std::free(prepared);
  // A pending error leaves the old tail in place, and noClear keeps it for puts that replace just
  // a part.
  if (ldrLastError() == 0 && !noClear) {
    for (int32_t i = offset + length; i <= limit - 1 && i < c->bufferSize; ++i) {
      // Finds changes the comparison missed: "AB" put over "ABCD" matches its first two
      // characters, but dropping "CD" marks the column. Dropped blanks do not count.
      if (buffer[i] != 0 && buffer[i] != ' ') {
        c->changed = 1;
        t->changed = 1;
      }
      buffer[i] = 0;
    }
  }
  c->assigned = 1;
  buffer[c->bufferSize - 1] = 0;
  // A changed record number resets the table's status, as a put to the system row number does.
  if (c->changed && drvFieldIsRecnum(t, c->field)) t->status = 0;
}

// Fill text of a numeric column: the lowest or highest value its type holds.
void numericFill(const DRV_CONNECTION_T* cn, const DRV_COLUMN_T* c, bool low, char* out, size_t size) {
  bool isUnsigned = false;
  for (int32_t i = 0; i < cn->typeCount; ++i)
    if (cn->types[i].sqlType == c->sqlType) {
      isUnsigned = cn->types[i].isUnsigned != 0;
      break;
    }
  // Decided before the type switch, whose low values are all negative except for bits.
  if (low && isUnsigned) {
    std::snprintf(out, size, "0");
    return;
  }
  switch (c->sqlType) {
    case SQL_BIT: std::snprintf(out, size, "%s", low ? "0" : "1"); return;
    // The integer lows mirror the highs, one above the smallest value the type could hold.
    case SQL_TINYINT: std::snprintf(out, size, "%s", low ? "-127" : "127"); return;
    case SQL_INTEGER: std::snprintf(out, size, "%s", low ? "-2147483647" : "2147483647"); return;
    case SQL_SMALLINT: std::snprintf(out, size, "%s", low ? "-32767" : "32767"); return;
    default: break;
  }
  // A column of size 10 with 2 decimals gives 8 whole digits, so the high fill is 99999999.99 and
  // the low one its negative. Whole digits stop at 14 and decimals at 8.
  int32_t digits = c->columnSize - c->decimalDigits;
  if (digits > 14) digits = 14;
  if (digits < 0) digits = 0;
  int32_t decimals = c->decimalDigits > 8 ? 8 : c->decimalDigits;
  std::string text = low ? "-" : "";
  text.append(static_cast<size_t>(digits), '9');
  if (c->decimalDigits > 0) {
    if (c->bufferSize - 2 <= c->decimalDigits) text += '0';
    // Uses the runtime's separator because fieldPut translates from that to the connection's.
    text += static_cast<char>(ldrGetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR));
    text.append(static_cast<size_t>(decimals), '9');
  }
  std::snprintf(out, size, "%s", text.c_str());
}

void fieldFill(int32_t file, DRV_TABLE_T* t, DRV_COLUMN_T* c, bool low) {
  if (c->fieldType == DRV_TYPE_OVERLAP) {
    drvOverlapExtentSet(t, c);
    // Overlaps inside the range are passed over, so the recursion goes one level deep.
    for (int32_t f = c->overlapFirst; f >= 1 && f <= c->overlapLast && f <= t->columnCount; ++f)
      if (t->columns[f - 1].fieldType != DRV_TYPE_OVERLAP) fieldFill(file, t, &t->columns[f - 1], low);
    return;
  }
  DRV_CONNECTION_T* cn = t->connection;
  int32_t limit = c->bufferSize - 1;
  if (limit < 0) limit = 0;
  std::string text;
  if (c->sqlType == SQL_GUID) {
    text = low ? ZERO_GUID : HIGH_GUID;
    fieldPut(file, t, c, text.c_str(), 0, static_cast<int32_t>(text.size()), 0);
  } else if (c->fieldType == DRV_TYPE_ASCII || c->fieldType == DRV_TYPE_TEXT) {
    if (low) {
      fieldPut(file, t, c, "", 0, 0, 0);
    } else {
      // The connection's highest character, or 0x7F when it has none, fills the buffer up to its
      // terminator.
      text.assign(static_cast<size_t>(limit), cn->highChar[0] ? cn->highChar[0] : '\x7f');
      fieldPut(file, t, c, text.c_str(), 0, limit, 0);
    }
  } else if (c->fieldType == DRV_TYPE_BINARY) {
    text.assign(static_cast<size_t>(limit) + 1, low ? '\0' : '\xff');
    // The length must be explicit, as the low fill is all zero bytes. fieldPut cuts it to half the
    // buffer: with 21 bytes, 20 are passed and 10 stored as 20 hex digits.
    fieldPut(file, t, c, text.data(), 0, limit, 0);
  } else if (c->fieldType == DRV_TYPE_DATE) {
    // Both swaps last for the whole branch, so fieldPut parses the literal below as year, month,
    // day under any runtime setting.
    DRV_ATTRIBUTE_SWAP_T format(MX_DATE_FORMAT, DRV_DATE_MILITARY), separator(MX_DATE_SEPARATOR, '-');
    if (low && drvBuild.dateLowFill && c->value && c->bufferSize > 1) {
      // The build's lowest value lies before the runtime's first day: it is
      // the server's text, written as it is, under the column's read-only
      // mode like any other put.
      std::string fill(drvBuild.dateLowFill);
      // Cut before comparing; an overlong fill would otherwise differ from its own stored form and
      // mark the column changed each time.
      if (fill.size() > static_cast<size_t>(limit)) fill.resize(static_cast<size_t>(limit));
      bool same = !c->isNull && fill == c->value;
      if (c->readOnlyMode == 1 || same) {
      } else if (c->readOnlyMode == 3) {
        ldrPostError(DRVE_READ_ONLY_FIELD, t->tableName);
      } else {
        std::snprintf(c->value, static_cast<size_t>(c->bufferSize), "%s", fill.c_str());
        c->isNull = 0;
        c->changed = 1;
        t->changed = 1;
      }
    } else {
      fieldPut(file, t, c, low ? "" : "2500-01-01 00:00:00", 0, 0, 0);
    }
  } else if (c->fieldType == DRV_TYPE_NUMERIC) {
    char out[64];
    numericFill(cn, c, low, out, sizeof out);
    fieldPut(file, t, c, out, 0, 0, 0);
  }
  // Comes after the put, which resets fieldState1 to 0 when it stores a value.
  if (ldrLastError() == 0) c->fieldState1 = low ? -1 : 1;
}
}  // namespace

DRV_EXPORT int32_t DRV_OP(FieldGetString)(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length) {
  DRV_TABLE_T* t = drvFileTable(file);
  if (!t || !buffer) return 0;
  bool systemRow = false;
  DRV_COLUMN_T* c = drvFieldColumnChoose(t, field, ".Get_Field_Value", &systemRow);
  // The system row bypasses the columns; the buffer needs 12 bytes for the longest 32-bit number
  // with sign and terminator.
  if (systemRow) return std::snprintf(buffer, 16, "%d", static_cast<int>(t->systemRow));
  if (!c || !selectedCheck(t, c, false)) return 0;
  return fieldGet(file, t, c, buffer, offset, length);
}

DRV_EXPORT void DRV_OP(FieldPutString)(int32_t file, int32_t field, const char* text, int32_t offset, int32_t length,
                                       int32_t noClear) {
  DRV_TABLE_T* t = drvFileTable(file);
  if (!t) return;
  bool systemRow = false;
  DRV_COLUMN_T* c = drvFieldColumnChoose(t, field, ".Set_Field_Value", &systemRow);
  if (systemRow) {
    // Null or non-numeric text gives row 0.
    t->systemRow = text ? std::atoi(text) : 0;
    t->status = 0;
    return;
  }
  if (!c || !selectedCheck(t, c, true)) return;
  fieldPut(file, t, c, text, offset, length, noClear);
}

// Converts straight from the stored server text, without the detour over the runtime's text form
// that a string read takes. An unassigned column or a pending error gives 0, and a date its day
// number.
DRV_EXPORT void DRV_OP(FieldGetBCD)(int32_t file, int32_t field, NUMBER_T* number) {
  DRV_TABLE_T* t = drvFileTable(file);
  if (!t || !number) return;
  bool systemRow = false;
  DRV_COLUMN_T* c = drvFieldColumnChoose(t, field, ".Get_Field_Value", &systemRow);
  if (systemRow) return ldrLongToNumber(t->systemRow, number);
  if (!c || !selectedCheck(t, c, false)) return ldrLongToNumber(0, number);
  if (c->fieldType == DRV_TYPE_OVERLAP) return;
  if (!c->assigned || !c->value || ldrLastError() != 0) return ldrLongToNumber(0, number);
  DRV_CONNECTION_T* cn = t->connection;
  if (c->fieldType == DRV_TYPE_DATE) return ldrLongToNumber(storedDay(t, c, c->value), number);
  std::string text;
  if (c->fieldType == DRV_TYPE_BINARY) {
    std::string bytes(static_cast<size_t>(c->bufferSize / 2) + 1, '\0');
    int32_t n = drvHexDecode(c->value, c->bufferSize / 2, bytes.data());
    text.assign(bytes.data(), static_cast<size_t>(n));
  } else {
    text = c->value;
    // Exponent notation is spelled out first: "1.5E+3" with a precision of 2 becomes "1500.00".
    // The 400 bytes cover the 309 whole digits a double can have.
    if ((c->sqlType == SQL_FLOAT || c->sqlType == SQL_REAL || c->sqlType == SQL_DOUBLE) &&
        text.find_first_of("eE") != std::string::npos) {
      char out[400];
      std::snprintf(out, sizeof out, "%.*f", static_cast<int>(c->precision), std::strtod(c->value, nullptr));
      text = out;
      // printf wrote a point; the cut below and the final conversion look for the connection's
      // separator.
      if (cn->defaults.decimalSeparator != '.') separatorSwap(text.data(), '.', cn->defaults.decimalSeparator);
    }
    // Cut to 8 decimals behind the connection's separator.
    size_t point = text.find(static_cast<char>(cn->defaults.decimalSeparator));
    // "3.1234567890" has its separator at index 1 and is cut to 10 characters, "3.12345678".
    if (point != std::string::npos && text.size() > point + 9) text.resize(point + 9);
  }
  DRV_ATTRIBUTE_SWAP_T separator(MX_DECIMAL_SEPARATOR, cn->defaults.decimalSeparator);
  ldrTextToNumber(text.c_str(), number);
}

DRV_EXPORT void DRV_OP(FieldFill)(int32_t file, int32_t field, int32_t low) {
  DRV_TABLE_T* t = drvFileTable(file);
  if (!t) return;
  bool systemRow = false;
  DRV_COLUMN_T* c = drvFieldColumnChoose(t, field, ".Fill_Field", &systemRow);
  if (systemRow) {
    // Row numbers fill from 0 up to the largest 32-bit value.
    t->systemRow = low ? 0 : 2147483647;
    return;
  }
  if (!c) return;
  fieldFill(file, t, c, low != 0);
}
