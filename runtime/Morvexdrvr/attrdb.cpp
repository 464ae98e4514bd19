// Database attributes (ids 0 to 99): the runtime's own settings, those of
// the runtime core it passes through, and the driver list's names.
#include <cstring>

#include "attrpriv.h"
#include "dbapi.h"

namespace {
// Answers get and set requests for database ids, in a numeric and a text form, with one switch for
// each. Most cases hand over to the module that owns the setting; four values live here in
// dbAttributes. Failures are posted as errors and not returned, so a numeric get that fails
// answers 0. An id without a case ends in attrUnsupported, which stays silent unless reporting has
// been turned on.
enum : int32_t { SEARCH_LIST_SEPARATOR = ';' };

// Values the interface keeps itself.
struct DB_ATTRIBUTES_T {
  int32_t reportUnsupported;  // MX_REPORT_UNSUPPORTED_ATTRIBUTES
  int32_t strict;             // MX_STRICT_ATTRIBUTES
  int32_t tranAbortOnError;   // MX_TRANABORT_ONERROR
  int32_t spare;              // MX_SPARE_VALUE
};
DB_ATTRIBUTES_T dbAttributes;

// Guards the strict on/off ids, where a value such as 2 is refused and the old setting stays.
bool isFlag(int32_t value) { return value == 0 || value == 1; }

void badValue() { apiPostError(DBERR_BAD_VALUE, nullptr); }

// Driver n of the list for ids 17 to 19; 4099 when there is none.
DRIVER_TABLE_T* listedDriver(int32_t number) {
  DRIVER_TABLE_T* t = drvAt(number);
  if (!t) apiPostError(DBERR_BAD_ARGUMENT, nullptr);
  return t;
}

void searchListText(char* buffer, int32_t size) {
  size_t used = 0;
  bool first = true;
  for (const char* dir = pathNextCandidate(""); dir; dir = pathNextCandidate(nullptr)) {
    size_t n = std::strlen(dir) + (first ? 0 : 1);
    // Counts the separator, the directory and the terminator. Two directories of 4 characters need
    // 4 + 5 + 1 = 10 bytes, so a size of 10 passes and 9 fails.
    if (used + n + 1 > static_cast<size_t>(size)) {
      // A list that does not fit is dropped whole, so the caller never sees a path cut in the
      // middle.
      buffer[0] = 0;
      apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
      return;
    }
    if (!first) buffer[used++] = SEARCH_LIST_SEPARATOR;
    std::strcpy(buffer + used, dir);
    used += std::strlen(dir);
    first = false;
  }
}
}  // namespace

void attrUnsupported() {
  if (dbAttributes.reportUnsupported == 1) apiPostError(DBERR_UNSUPPORTED_ATTRIBUTE, nullptr);
}

void attrPutText(char* buffer, int32_t size, const char* text) {
  size_t n = std::strlen(text);
  // "Recnum" has 6 characters and needs a size of 7. On failure the buffer is left as it was;
  // Get_Attribute_String has emptied it beforehand, so its caller reads an empty text.
  if (size < 1 || n + 1 > static_cast<size_t>(size)) {
    apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
    return;
  }
  std::memcpy(buffer, text, n + 1);
}

// Resets just the four values kept here. Lock, date, number and path settings belong to other
// modules and keep their values.
void apiResetAttributes() { dbAttributes = DB_ATTRIBUTES_T{}; }

int32_t attrDatabaseGet(int32_t file, int32_t id) {
  switch (id) {
    case MX_LOCK_DELAY: return fioGetLockDelay();
    case MX_LOCK_TIMEOUT: return fioGetLockTimeout();
    case MX_DATE_FORMAT: return dateGetFormat() & 3;
    // The cast to an unsigned byte keeps a separator above 127 from coming back as a negative
    // number.
    case MX_DATE_SEPARATOR: return static_cast<uint8_t>(dateGetSeparator());
    case MX_DECIMAL_SEPARATOR: return static_cast<uint8_t>(numGetDecimalSeparator());
    case MX_THOUSANDS_SEPARATOR: return static_cast<uint8_t>(numGetThousandsSeparator());
    case MX_HIGH_DATA_INTEGRITY: return fioGetCommitWrites() ? 1 : 0;
    case MX_TRAN_COUNT: return txNestingCount();
    case MX_TRANSACTION_ABORT: return txIsAborting() ? 1 : 0;
    case MX_REREAD_REQUIRED: return optGetReread() ? 1 : 0;
    case MX_REPORT_UNSUPPORTED_ATTRIBUTES: return dbAttributes.reportUnsupported;
    case MX_STRICT_ATTRIBUTES: return dbAttributes.strict;
    case MX_NUMBER_DRIVERS: return drvCount();
    case MX_DRIVER_NUMBER_SERVERS: {
      // For this id the file argument is a driver number. GetServerName is called with no buffer
      // and size 0, and its result is taken as the answer; a driver without that function gives 0.
      DRIVER_TABLE_T* t = listedDriver(file);
      return t && t->GetServerName ? t->GetServerName(0, nullptr, 0) : 0;
    }
    case MX_API_DISABLED: return apiIsDisabled() ? 1 : 0;
    case MX_API_DISABLED_ERROR: return apiGetDisabledError();
    case MX_TRANABORT_ONERROR: return dbAttributes.tranAbortOnError;
    case MX_OPEN_FILE_COUNT: return apiOpenFileCount();
    case MX_DATE_4_STATE: return localeFormats.date4State;
    case MX_EPOCH_VALUE: return dateGetEpoch();
    case MX_SYSDATE_4_STATE: return localeFormats.sysDate4State;
    case MX_NUMBER_FILES_SUPPORTED: return API_MAX_FILES;
    case MX_SPARE_VALUE: return dbAttributes.spare;
    default: attrUnsupported(); return 0;
  }
}

// Ids that can be read but have no case here, such as MX_TRAN_COUNT and MX_OPEN_FILE_COUNT, fall
// to the default and change nothing.
void attrDatabaseSet(int32_t id, int32_t value) {
  switch (id) {
    case MX_LOCK_DELAY: fioSetLockDelay(value); return;
    case MX_LOCK_TIMEOUT: fioSetLockTimeout(value); return;
    case MX_DATE_FORMAT:
      if (value < 0 || value > 2) return badValue();
      dateSetFormat(value);
      return;
    case MX_DATE_SEPARATOR: dateSetSeparator(static_cast<char>(value)); return;
    case MX_DECIMAL_SEPARATOR: numSetDecimalSeparator(static_cast<char>(value)); return;
    case MX_THOUSANDS_SEPARATOR: numSetThousandsSeparator(static_cast<char>(value)); return;
    case MX_HIGH_DATA_INTEGRITY:
      if (!isFlag(value)) return badValue();
      fioSetCommitWrites(value == 1);
      return;
    case MX_REREAD_REQUIRED:
      if (!isFlag(value)) return badValue();
      optSetReread(value == 1);
      return;
    case MX_REPORT_UNSUPPORTED_ATTRIBUTES:
      if (!isFlag(value)) return badValue();
      dbAttributes.reportUnsupported = value;
      return;
    case MX_STRICT_ATTRIBUTES:
      if (!isFlag(value)) return badValue();
      dbAttributes.strict = value;
      return;
    case MX_API_DISABLED:
      // Changes a nesting count, not a flag: setting 1 twice needs 0 twice before the interface
      // works again, while a get shows 1 throughout.
      if (value == 1) apiDisable();
      else if (value == 0) apiEnable();
      else badValue();
      return;
    case MX_API_DISABLED_ERROR: apiSetDisabledError(static_cast<int16_t>(value)); return;
    // Unlike the flags checked above, any non-zero value is accepted and stored as 1.
    case MX_TRANABORT_ONERROR: dbAttributes.tranAbortOnError = value != 0 ? 1 : 0; return;
    case MX_DATE_4_STATE: dateSetFourDigit(static_cast<uint8_t>(value)); return;
    case MX_EPOCH_VALUE: dateSetEpoch(value); return;
    case MX_SYSDATE_4_STATE: dateSetSysDateFourDigit(static_cast<uint8_t>(value)); return;
    case MX_SPARE_VALUE: dbAttributes.spare = value; return;
    default: attrUnsupported(); return;
  }
}

void attrDatabaseGetString(int32_t file, int32_t a, int32_t id, char* buffer, int32_t size) {
  switch (id) {
    case MX_OPEN_PATH: searchListText(buffer, size); return;
    case MX_ALL_FILES_TOUCHED:
      // A block of 4095 bytes, not a text: no terminator unless there is room.
      if (size < API_MAX_FILES) {
        apiPostError(DBERR_TEXT_TOO_LONG, nullptr);
        return;
      }
      std::memcpy(buffer, apiTouchedBytes(), API_MAX_FILES);
      // A size of 4095 gets the bytes alone; a size of 4096 or more also gets a zero at index
      // 4095. File n is at index n - 1.
      if (size > API_MAX_FILES) buffer[API_MAX_FILES] = 0;
      return;
    case MX_FILELIST_NAME: attrPutText(buffer, size, flGetName()); return;
    case MX_DRIVER_NAME: {
      DRIVER_TABLE_T* t = listedDriver(file);
      if (!t) return;
      char name[API_DRIVER_NAME_SIZE + 1];
      // The fixed-size name is copied whole and given its own terminator, so attrPutText finds an
      // end even when the name fills its field.
      std::memcpy(name, t->name, API_DRIVER_NAME_SIZE);
      name[API_DRIVER_NAME_SIZE] = 0;
      attrPutText(buffer, size, name);
      return;
    }
    case MX_DRIVER_SERVER_NAME: {
      DRIVER_TABLE_T* t = listedDriver(file);
      if (t && t->GetServerName) t->GetServerName(a, buffer, size);
      return;
    }
    default: attrUnsupported(); return;
  }
}

void attrDatabaseSetString(int32_t id, const char* text) {
  switch (id) {
    case MX_OPEN_PATH: pathSetSearchList(text); return;
    case MX_FILELIST_NAME: flSetName(text); return;
    default: attrUnsupported(); return;
  }
}
