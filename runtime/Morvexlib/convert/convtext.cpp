// Text forms: every type that has one written into the register's string
// buffer with its length.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "convpriv.h"
#include "datetime.h"
#include "dbapi.h"
#include "number.h"
#include "platform/memory/guardread.h"
#include "valconv.h"

namespace {
// Turns the value in the register slot of the source type into text in valReg.text. convToText
// picks the form by type. Short forms are built in a local buffer and stored through convSetText,
// while times, date-times and the text at an address are written straight into valReg.text, so
// their length has to be set afterwards. The decimal separator of the program, not a fixed point,
// marks fractions. Types without a text form make convToText return false and leave the register
// alone.
enum : int32_t { NUMBER_TEXT_SIZE = 300, SMALL_TEXT_SIZE = 64, GUARD_CHUNK = 256 };

// Cuts trailing fraction zeros and a separator left at the end from a text
// that holds the separator.
void trimFraction(char* text, char separator) {
  // Without a separator the zeros belong to the whole part: "100" must not become "1".
  if (!std::strchr(text, separator)) return;
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == '0') --n;
  // With no fraction digit left the separator goes too: "3.000" is first cut to "3." and then to
  // "3".
  if (n > 0 && text[n - 1] == separator) --n;
  text[n] = 0;
}

// Only the first point is replaced, and a text without one, such as "1e+20", stays as it is.
void replaceFirstPoint(char* text) {
  char separator = convDecimalSeparator();
  if (separator == '.') return;
  if (char* point = std::strchr(text, '.')) *point = separator;
}

// Leaves the low 32 bits of the text buffer's address in the integer slot, whose old value is
// lost.
void pointIntegerAtText() { valReg.integer = int32_t(reinterpret_cast<uintptr_t>(valReg.text)); }

// The NUL-terminated text at an address, cut to the maximum string length;
// a fault ends the text where it happened.
void addressText(uint32_t address) {
  if (!valReg.text) return;
  size_t length = 0;
  // The limit excludes the closing NUL, so the buffer must hold maxLength + 1 bytes.
  size_t limit = valReg.maxLength;
  uintptr_t at = address;
  // Address 0 reads nothing and gives an empty text.
  while (address != 0 && length < limit) {
    // Never cross a page in one read, so a fault only loses the unmapped part.
    size_t page = platPageSize();
    // Bytes left on this page: with pages of 4096 bytes and an offset of 4093, three.
    size_t chunk = page - (at % page);
    if (chunk > GUARD_CHUNK) chunk = GUARD_CHUNK;
    if (chunk > limit - length) chunk = limit - length;
    size_t got = platReadGuarded(at, valReg.text + length, chunk);
    // Only the bytes just read are searched; what follows them is left from an older text.
    void* nul = std::memchr(valReg.text + length, 0, got);
    if (nul) {
      length = size_t(static_cast<char*>(nul) - valReg.text);
      break;
    }
    length += got;
    at += got;
    // A short read means the memory stopped being readable; the bytes already copied stay.
    if (got < chunk) break;
  }
  valReg.text[length] = 0;
  valReg.textLength = int32_t(length);
}

// The time is formatted as a date-time on a fixed day, of which TG_FORMAT_TIME shows only the time
// of day.
void timeText(int32_t hour, int32_t minute, int32_t second) {
  enum { YEAR = 2000, MONTH = 1, DAY = 1 };
  TG_HANDLE_T handle = convTgDateTime(YEAR, MONTH, DAY, hour, minute, second);
  if (valReg.text) convTgFormat(handle, TG_FORMAT_TIME, valReg.text, valReg.maxLength + 1);
  convTgRelease(handle, TG_KIND_DATETIME);
  valSetTextLength();
}

void dateTimeText(const DATETIME_T& dt) {
  TG_HANDLE_T handle = convTgDateTime(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
  if (valReg.text) convTgFormat(handle, TG_FORMAT_DATETIME, valReg.text, valReg.maxLength + 1);
  convTgRelease(handle, TG_KIND_DATETIME);
  valSetTextLength();
}

void formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void formatText(const char* format, ...) {
  char text[SMALL_TEXT_SIZE];
  va_list args;
  va_start(args, format);
  // SMALL_TEXT_SIZE covers even four full ints with their colons: 4 * 11 + 3 = 47 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  convSetText(text);
}
}  // namespace

void valNumberToText() {
  char text[NUMBER_TEXT_SIZE];
  apiNumberToText(&valReg.number, text, 0, 0);
  trimFraction(text, convDecimalSeparator());
  char* start = text;
  while (*start == ' ') ++start;
  size_t n = std::strlen(start);
  while (n > 0 && start[n - 1] == ' ') --n;
  start[n] = 0;
  convSetText(start);
}

void valDecimalToText() {
  char text[DEC_TEXT_SIZE + 8];
  decToText(&valReg.decimal, text, -1, DEC_FRAC_BYTES * 2);
  trimFraction(text, convDecimalSeparator());
  // One leading space is skipped.
  convSetText(text[0] == ' ' ? text + 1 : text);
}

void curToText(const int64_t* amount, char* buf) {
  enum { UNIT = 10000 };
  int64_t c = *amount;
  // Division truncates toward zero, so the rest has the amount's sign: -32500 gives q = -3 and r =
  // -2500, which ends as "-3.25".
  int64_t q = c / UNIT;
  int64_t r = c - q * UNIT;
  char whole[CUR_TEXT_SIZE];
  // A whole part of 0 would lose the sign: -5000 has q = 0 and must still give "-0.5".
  if (q == 0 && r < 0)
    std::strcpy(whole, "-0");
  else
    std::snprintf(whole, sizeof whole, "%" PRId64, q);
  char fraction[24];
  // Padded to four digits, so that r = 1 reads "0001" and not "1". The magnitude of r stays below
  // 10000, so negating it cannot overflow.
  std::snprintf(fraction, sizeof fraction, "%.4" PRIu64, uint64_t(r < 0 ? -r : r));
  size_t n = std::strlen(fraction);
  while (n > 0 && fraction[n - 1] == '0') --n;
  fraction[n] = 0;
  if (n == 0)
    std::snprintf(buf, CUR_TEXT_SIZE, "%s", whole);
  else
    std::snprintf(buf, CUR_TEXT_SIZE, "%s%c%s", whole, convDecimalSeparator(), fraction);
}

bool convToText(int32_t from) {
  switch (from) {
    case TYPE_STRING: return true;
    case TYPE_NUMBER: valNumberToText(); return true;
    case TYPE_DATE: {
      char text[DATE_TEXT_SIZE];
      dateToText(&valReg.number, text);
      convSetText(text);
      return true;
    }
    case TYPE_INTEGER: case TYPE_LOGICAL: formatText("%ld", long(valReg.integer)); return true;
    // The slot is 32 bits wide and may hold more than the type does: 255 in a CHAR prints as -1.
    case TYPE_CHAR: case TYPE_SHORT: formatText("%d", valNarrowInt(from, valReg.integer)); return true;
    case TYPE_UCHAR: case TYPE_USHORT: formatText("%u", unsigned(valNarrowInt(from, valReg.integer))); return true;
    // Cast to 32 bits first: where long has 64 bits, -1 would otherwise print as
    // 18446744073709551615 and not 4294967295.
    case TYPE_UINTEGER: formatText("%lu", static_cast<unsigned long>(uint32_t(valReg.integer))); return true;
    case TYPE_BOOLEAN: convSetText(valReg.integer ? "1" : "0"); return true;
    case TYPE_BIGINT:
      formatText("%" PRId64, valReg.big);
      pointIntegerAtText();
      return true;
    case TYPE_UBIGINT:
      formatText("%" PRIu64, uint64_t(valReg.big));
      pointIntegerAtText();
      return true;
    case TYPE_CURRENCY: {
      char text[CUR_TEXT_SIZE];
      curToText(&valReg.big, text);
      convSetText(text);
      pointIntegerAtText();
      return true;
    }
    case TYPE_REAL: case TYPE_FLOAT: {
      char text[SMALL_TEXT_SIZE];
      // Fifteen digits print 0.1 as "0.1"; a FLOAT gets six, so 1234567 becomes "1.23457e+06".
      std::snprintf(text, sizeof text, from == TYPE_REAL ? "%.15g" : "%lg", valReg.real);
      replaceFirstPoint(text);
      convSetText(text);
      return true;
    }
    case TYPE_DECIMAL: valDecimalToText(); return true;
    case TYPE_ADDRESS: addressText(valReg.address); return true;
    case TYPE_TIME: timeText(valReg.time.hour, valReg.time.minute, valReg.time.second); return true;
    case TYPE_DATETIME: dateTimeText(valReg.datetime); return true;
    case TYPE_TIMESPAN:
      formatText("%d:%d:%d:%d", valReg.datetime.day, valReg.datetime.hour, valReg.datetime.minute,
                 valReg.datetime.second);
      return true;
    default: return false;   // struct, array, ROWID
  }
}
