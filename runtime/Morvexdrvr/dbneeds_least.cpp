// Least forms of what the database interface takes from modules that are
// built elsewhere (NUMBER and dates and the collating sequence of the runtime
// core; file list, transactions, compatibility layer and field reads of the
// database layer). Each keeps the contract of
// dbneeds.h in the simplest working way; the real modules replace them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dbapi.h"
#include "mxerror.h"
#include "mxheap.h"

// Weak, so that the owning module's definition wins at link time.
#define VX_LEAST __attribute__((weak))

namespace {
enum : int32_t {
  LEAST_NUM_BYTES = 11, LEAST_INT_DIGITS = 14, LEAST_FRACTION_DIGITS = 8, LEAST_NEGATIVE = 255,
  LEAST_ERR_NUMBER_TEXT = 17, LEAST_ERR_BAD_DATE = 16, LEAST_ERR_NUMBER_RANGE = 4135,
  LEAST_MAX_YEAR = 2500,
};

// ---- NUMBER helpers: digits as a 22-character string ----------------------

void toDigits(const NUMBER_T* n, char* digits) {
  for (int i = 0; i < LEAST_NUM_BYTES; ++i) {
    digits[2 * i] = static_cast<char>('0' + (n->digits[i] >> 4));
    digits[2 * i + 1] = static_cast<char>('0' + (n->digits[i] & 15));
  }
  digits[2 * LEAST_NUM_BYTES] = 0;
}

void fromDigits(const char* digits, bool negative, NUMBER_T* r) {
  bool zero = true;
  for (int i = 0; i < LEAST_NUM_BYTES; ++i) {
    r->digits[i] = static_cast<uint8_t>(((digits[2 * i] - '0') << 4) | (digits[2 * i + 1] - '0'));
    if (r->digits[i]) zero = false;
  }
  r->sign = negative && !zero ? LEAST_NEGATIVE : 0;
}

long double toLongDouble(const NUMBER_T* n) {
  char d[2 * LEAST_NUM_BYTES + 1];
  toDigits(n, d);
  long double v = 0;
  for (int i = 0; i < 2 * LEAST_NUM_BYTES; ++i) v = v * 10 + (d[i] - '0');
  v /= 100000000.0L;
  return n->sign == LEAST_NEGATIVE ? -v : v;
}

void fromLongDouble(long double v, NUMBER_T* r) {
  char text[64];
  std::snprintf(text, sizeof text, "%.8Lf", v);
  char* dot = std::strchr(text, '.');
  if (dot) *dot = numGetDecimalSeparator();
  numFromText(text, r);
}

// ---- Dates -----------------------------------------------------------------

const int32_t MONTH_START[14] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 366};

int32_t yearFix(int32_t year) {
  if (Get_Attribute(0, 0, 0, MX_DATE_4_STATE) == 0) return year;
  if (year >= 100 && year <= 200) return 1900 + year;
  if (year > 200) return year;
  return year >= dateGetEpoch() ? 1900 + year : 2000 + year;
}

int32_t readField(const char*& p, int width) {
  while (*p && (*p < '0' || *p > '9')) ++p;
  int32_t v = 0, n = 0;
  while (n < width && *p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0'), ++n;
  if (n < width && *p) ++p;
  return v;
}

// ---- File list -------------------------------------------------------------

struct FILE_LIST_T {
  FILELIST_ENTRY_T entries[API_MAX_FILES + 1];
  char name[FL_NAME_SIZE] = "filelist.cfg";
};
FILE_LIST_T fileList;
}  // namespace

VX_LEAST void numClear(NUMBER_T* n) { std::memset(n, 0, sizeof *n); }

VX_LEAST bool numIsZero(const NUMBER_T* n) {
  for (uint8_t b : n->digits)
    if (b) return false;
  return true;
}

VX_LEAST int32_t numToInt(const NUMBER_T* n) {
  long double v = std::trunc(toLongDouble(n));
  if (v > 2147483647.0L || v < -2147483648.0L) {
    error(LEAST_ERR_NUMBER_RANGE);
    return 0;
  }
  return static_cast<int32_t>(v);
}

VX_LEAST void numFromInt(int32_t v, NUMBER_T* r) {
  char text[32];
  std::snprintf(text, sizeof text, "%d", v);
  numFromText(text, r);
}

VX_LEAST double numToReal(const NUMBER_T* n) { return static_cast<double>(toLongDouble(n)); }
VX_LEAST NUMBER_T* numFromReal(double v, NUMBER_T* r) {
  fromLongDouble(v, r);
  return r;
}

VX_LEAST int32_t numCompareReal(const NUMBER_T* a, const NUMBER_T* b) {
  double x = numToReal(a), y = numToReal(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

VX_LEAST void numAdd(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) { fromLongDouble(toLongDouble(a) + toLongDouble(b), r); }
VX_LEAST void numSub(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) { fromLongDouble(toLongDouble(a) - toLongDouble(b), r); }
VX_LEAST void numMul(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) { fromLongDouble(toLongDouble(a) * toLongDouble(b), r); }

VX_LEAST void numDiv(const NUMBER_T* a, const NUMBER_T* b, NUMBER_T* r) {
  long double d = toLongDouble(b);
  if (d == 0) return numClear(r);
  fromLongDouble(toLongDouble(a) / d, r);
}

VX_LEAST void numToText(const NUMBER_T* n, char* text, int32_t width, int32_t decimals) {
  char d[2 * LEAST_NUM_BYTES + 1];
  toDigits(n, d);
  char work[64];
  size_t w = 0;
  if (n->sign == LEAST_NEGATIVE) work[w++] = '-';
  int first = 0;
  while (first < LEAST_INT_DIGITS && d[first] == '0') ++first;
  if (first == LEAST_INT_DIGITS) work[w++] = '0';
  for (int i = first; i < LEAST_INT_DIGITS; ++i) work[w++] = d[i];
  work[w++] = numGetDecimalSeparator();
  size_t separator = w - 1;
  for (int i = LEAST_INT_DIGITS; i < 2 * LEAST_NUM_BYTES; ++i) work[w++] = d[i];
  work[w] = 0;
  if (width < 0) {
    std::strcpy(text, work);
    return;
  }
  uint8_t places = static_cast<uint8_t>(decimals);
  if (places <= LEAST_FRACTION_DIGITS) work[places == 0 ? separator : separator + 1 + places] = 0;
  size_t length = std::strlen(work);
  if (length >= static_cast<size_t>(width)) {
    std::memcpy(text, work, width);
    text[width] = 0;
    return;
  }
  size_t pad = width - length;
  std::memset(text, ' ', pad);
  std::memcpy(text + pad, work, length + 1);
}

VX_LEAST void numFromText(const char* text, NUMBER_T* r) {
  numClear(r);
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  char intDigits[64] = "", fraction[LEAST_FRACTION_DIGITS + 1] = "00000000";
  size_t ni = 0, nf = 0;
  char separator = numGetDecimalSeparator();
  for (; *text && *text != separator; ++text) {
    if (*text == numGetThousandsSeparator()) continue;
    if (*text < '0' || *text > '9') break;
    if (ni == 0 && *text == '0') continue;
    if (ni >= LEAST_INT_DIGITS) {
      error(LEAST_ERR_NUMBER_TEXT);
      return;
    }
    intDigits[ni++] = *text;
  }
  if (*text == separator)
    for (++text; *text >= '0' && *text <= '9'; ++text)
      if (nf < LEAST_FRACTION_DIGITS) fraction[nf++] = *text;
  char all[2 * LEAST_NUM_BYTES + 1];
  std::memset(all, '0', LEAST_INT_DIGITS - ni);
  std::memcpy(all + LEAST_INT_DIGITS - ni, intDigits, ni);
  std::memcpy(all + LEAST_INT_DIGITS, fraction, LEAST_FRACTION_DIGITS);
  all[2 * LEAST_NUM_BYTES] = 0;
  fromDigits(all, negative, r);
}

VX_LEAST void dateFromText(const char* text, NUMBER_T* day) {
  numClear(day);
  size_t length = std::strlen(text);
  while (length > 0 && std::strchr(" \t\n\v\f\r", text[length - 1])) --length;
  const char* p = text;
  int32_t y = 0, m = 0, d = 0;
  switch (dateGetFormat()) {
    case 0: m = readField(p, 2), d = readField(p, 2), y = readField(p, 4); break;
    case 1: d = readField(p, 2), m = readField(p, 2), y = readField(p, 4); break;
    case 2: y = readField(p, length > 7 ? 4 : 2), m = readField(p, 2), d = readField(p, 2); break;
    default: error(LEAST_ERR_BAD_DATE); return;
  }
  if (m != 0) y = yearFix(y);
  if (y == 0 && m == 0 && d == 0) return;
  if (y == 0 || m == 0 || d == 0 || m > 12 || d > 31 || y > LEAST_MAX_YEAR) {
    error(LEAST_ERR_BAD_DATE);
    return;
  }
  numFromInt(((MONTH_START[m] + d) * 100 + y * 36525 - 25) / 100 + (m > 2 && y % 4 == 0 ? 1 : 0), day);
}

VX_LEAST void dateToText(const NUMBER_T* day, char* text) {
  text[0] = 0;
  int32_t n = numToInt(day);
  if (n <= 0) return;
  int32_t year = static_cast<int32_t>((static_cast<int64_t>(n) * 100) / 36525);
  int32_t doy = n - (year * 36525 - 25) / 100 + (year == 0 ? 1 : 0);
  bool leap = year % 4 == 0 && doy > 59;
  if (leap) --doy;
  int32_t month = 2;
  while (month < 13 && doy > MONTH_START[month]) ++month;
  --month;
  if (leap && doy == 59) doy = 60;
  int32_t dayOfMonth = doy - MONTH_START[month];
  int32_t y = yearFix(year);
  char sep = dateGetSeparator();
  switch (dateGetFormat()) {
    case 0: std::sprintf(text, "%2d%c%2d%c%2d", month, sep, dayOfMonth, sep, y); break;
    case 1: std::sprintf(text, "%2d%c%2d%c%2d", dayOfMonth, sep, month, sep, y); break;
    case 2: std::sprintf(text, "%2d%c%2d%c%2d", y, sep, month, sep, dayOfMonth); break;
    default: return;
  }
  for (char* c = text; *c; ++c)
    if (*c == ' ') *c = '0';
}

VX_LEAST const uint8_t* collateGetTable() {
  static uint8_t weights[256];
  static bool built = false;
  if (!built) {
    for (int c = 0; c < 256; ++c) weights[c] = static_cast<uint8_t>(c);
    built = true;
  }
  return weights;
}

VX_LEAST int16_t flReadEntry(int32_t file, FILELIST_ENTRY_T* entry, bool) {
  if (file < 0 || file > API_MAX_FILES) return -1;
  *entry = fileList.entries[file];
  return 0;
}

VX_LEAST int16_t flWriteEntry(int32_t file, const FILELIST_ENTRY_T* entry) {
  if (file < 0 || file > API_MAX_FILES) return -1;
  fileList.entries[file] = *entry;
  return 0;
}

VX_LEAST const char* flGetName() { return fileList.name; }

VX_LEAST void flSetName(const char* name) {
  if (!name || std::strlen(name) >= FL_NAME_SIZE) return;
  std::strcpy(fileList.name, name);
}

VX_LEAST int16_t txNestingCount() { return 0; }
VX_LEAST bool txIsAborting() { return false; }

VX_LEAST void compatBindFile(int32_t, const char*) {}
VX_LEAST void compatForgetFile(int32_t) {}
VX_LEAST int32_t compatAttributeGetNumeric(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
VX_LEAST void compatAttributeGetString(int32_t, int32_t, int32_t, int32_t, char* buffer, int32_t size, int32_t) {
  if (buffer && size > 0) buffer[0] = 0;
}
VX_LEAST void compatAttributeSetNumeric(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
VX_LEAST void compatAttributeSetString(int32_t, int32_t, int32_t, int32_t, const char*, int32_t) {}

VX_LEAST int32_t Get_Field_Value(int32_t file, int32_t field, char* buffer, int32_t offset, int32_t length) {
  if (apiCheckDisabled() != 0 || errState.pending) return 0;
  FILE_RECORD_T* r = apiGetFileRecord(file);
  if (!r || !r->table) {
    char context[API_CONTEXT_SIZE];
    apiPostError(DBERR_FILE_NOT_OPEN, apiFormatFileContext(context, "Get_Field_Value", file));
    return 0;
  }
  if (field < 0 || field > apiGetFieldCount(file)) {
    apiPostError(DBERR_BAD_FIELD, nullptr);
    return 0;
  }
  return r->table->FieldGetString ? r->table->FieldGetString(file, field, buffer, offset, length) : 0;
}
