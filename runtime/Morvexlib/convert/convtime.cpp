// From TIME, DATETIME and TIMESPAN: truth values and dates through Typegard,
// the other pairs field by field.
#include "convpriv.h"
#include "datetime.h"
#include "valconv.h"

namespace {
// The date part of a date-time as a day number: its "YYYY-MM-DD" text read
// in year-month-day order, whatever order the program's dates use.
void dateTimeToDate() {
  const DATETIME_T& dt = valReg.datetime;
  TG_HANDLE_T handle = convTgDateTime(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
  if (valReg.text) convTgFormat(handle, TG_FORMAT_DATE, valReg.text, valReg.maxLength + 1);
  convTgRelease(handle, TG_KIND_DATETIME);
  valSetTextLength();
  uint8_t order = dateSettings.format;
  dateSettings.format = DATE_FORMAT_YMD;
  dateFromText(valReg.text ? valReg.text : "", &valReg.number);
  dateSettings.format = order;
}

int32_t dateTimeValid(const DATETIME_T& dt) {
  TG_HANDLE_T handle = convTgDateTime(dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second);
  int32_t valid = convTgValid(handle, TG_KIND_DATETIME);
  convTgRelease(handle, TG_KIND_DATETIME);
  return valid;
}

// Today's date at the time of day in the time slot.
void timeToDateTime() {
  TIME_OF_DAY_T time = valReg.time;
  TG_HANDLE_T handle = convTgDateTime(0, 0, 0, time.hour, time.minute, time.second);
  TG_ARG_T text = TG_ARG_T(valReg.text);
  TG_ARG_T size = valReg.text ? TG_ARG_T(valReg.maxLength + 1) : 0;
  sysTypesCall(CONV_CONTEXT, TG_OP_NOW, TG_KIND_DATETIME, handle, 0, TG_FORMAT_TIME, 0, text, size);
  DATETIME_T& dt = valReg.datetime;
  dt.day = convTgField(handle, TG_OP_DAY);
  dt.month = convTgField(handle, TG_OP_MONTH);
  dt.year = int16_t(convTgField(handle, TG_OP_YEAR));
  convTgRelease(handle, TG_KIND_DATETIME);
  dt.hour = time.hour;
  dt.minute = time.minute;
  dt.second = time.second;
  dt.millisecond = 0;
  valSetTextLength();
}
}  // namespace

bool convFromTime(int32_t from, int32_t to) {
  DATETIME_T& dt = valReg.datetime;
  const bool truth = to == TYPE_LOGICAL || to == TYPE_BOOLEAN;
  switch (from) {
    case TYPE_TIME:
      if (truth) {
        // A time of day is tested as that time on 1 January 2000.
        DATETIME_T on{2000, 1, 1, valReg.time.hour, valReg.time.minute, valReg.time.second, 0};
        valReg.integer = dateTimeValid(on);
        return true;
      }
      if (to != TYPE_DATETIME) return false;
      timeToDateTime();
      return true;
    case TYPE_DATETIME:
      switch (to) {
        case TYPE_NUMBER: case TYPE_DATE: dateTimeToDate(); return true;
        case TYPE_LOGICAL: case TYPE_BOOLEAN: valReg.integer = dateTimeValid(dt); return true;
        case TYPE_TIME: valReg.time = TIME_OF_DAY_T{dt.hour, dt.minute, dt.second}; return true;
        case TYPE_TIMESPAN: dt.year = 0; dt.month = 0; return true;
        default: return false;
      }
    default:   // TIMESPAN
      switch (to) {
        case TYPE_LOGICAL: case TYPE_BOOLEAN: {
          TG_HANDLE_T handle = convTgSpan(dt.day, dt.hour, dt.minute, dt.second);
          valReg.integer = convTgValid(handle, TG_KIND_SPAN);
          convTgRelease(handle, TG_KIND_SPAN);
          return true;
        }
        case TYPE_TIME: valReg.time = TIME_OF_DAY_T{dt.hour, dt.minute, dt.second}; return true;
        case TYPE_DATETIME: dt.year = 0; dt.month = 0; return true;
        default: return false;
      }
  }
}
