// Built-in functions over DATETIME and TIMESPAN values: their fields, the
// DATESET functions, and the calendar questions that go to the date-time
// library (day of the week and of the year, validity, span totals, now).
// Every library object is created and released within one call.
#include <cstring>

#include "funcprivate.h"
#include "number.h"
#include "typegard_load.h"
#include "valconv.h"
#include "vmstate.h"

namespace {
DATETIME_T popDateTime() {
  DATETIME_T d{};
  expPopBytes(&d, sizeof d);
  return d;
}
void pushDateTime(const DATETIME_T& d) { expPushBytes(&d, sizeof d); }

TG_HANDLE_T createDateTime(const DATETIME_T& d) {
  TG_HANDLE_T handle = 0;
  sysTypesCall(vm.currentLine, TG_OP_CREATE, TG_KIND_DATETIME, TG_ARG_T(&handle), d.year, d.month, d.day,
               d.hour, d.minute, d.second);
  return handle;
}

void release(TG_HANDLE_T handle, int32_t kind) { sysTypesCall(vm.currentLine, TG_OP_RELEASE, kind, handle); }

// A question about the popped DATETIME's calendar day.
void askDateTime(int32_t op) {
  TG_HANDLE_T handle = createDateTime(popDateTime());
  int32_t answer = sysTypesCall(vm.currentLine, op, TG_KIND_DATETIME, handle);
  release(handle, TG_KIND_DATETIME);
  expPush32(answer);
}

// The popped TIMESPAN's total length in one unit, through the register's real slot.
void spanTotal(int32_t op) {
  DATETIME_T s = popDateTime();
  TG_HANDLE_T handle = 0;
  sysTypesCall(vm.currentLine, TG_OP_CREATE, TG_KIND_SPAN, TG_ARG_T(&handle), s.day, s.hour, s.minute, s.second);
  sysTypesCall(vm.currentLine, op, TG_KIND_SPAN, handle, TG_ARG_T(&valReg.real));
  release(handle, TG_KIND_SPAN);
  expPushBytes(&valReg.real, sizeof valReg.real);
}

template <class F>
void getField(F field) {
  DATETIME_T d = popDateTime();
  expPush32(field(d));
}

// DATESET: the NUMBER on top as a 32-bit integer replaces one field of the
// DATETIME below it, cut to 16 bits and without a range check.
template <class F>
void setField(F store) {
  for (uint32_t i = 0; i < FN_INLINE_ARGUMENT_WORDS; ++i) expInlineWord();
  NUMBER_T n{};
  expPopBytes(&n, sizeof n);
  uint16_t value = uint16_t(numToInt(&n));
  DATETIME_T d = popDateTime();
  store(d, value);
  pushDateTime(d);
}
}  // namespace

void fnDateGetDayOfWeek() { askDateTime(TG_OP_DAY_OF_WEEK); }
void fnDateGetDayOfYear() { askDateTime(TG_OP_DAY_OF_YEAR); }
void fnDateGetDay() { getField([](const DATETIME_T& d) { return int32_t(d.day); }); }
void fnDateGetMonth() { getField([](const DATETIME_T& d) { return int32_t(d.month); }); }
void fnDateGetYear() { getField([](const DATETIME_T& d) { return int32_t(d.year); }); }
void fnDateGetSecond() { getField([](const DATETIME_T& d) { return int32_t(d.second); }); }
void fnDateGetMinute() { getField([](const DATETIME_T& d) { return int32_t(d.minute); }); }
void fnDateGetHour() { getField([](const DATETIME_T& d) { return int32_t(d.hour); }); }

void fnSpanTotalSeconds() { spanTotal(TG_OP_TOTAL_SECONDS); }
void fnSpanTotalMinutes() { spanTotal(TG_OP_TOTAL_MINUTES); }
void fnSpanTotalHours() { spanTotal(TG_OP_TOTAL_HOURS); }
void fnSpanTotalDays() { spanTotal(TG_OP_TOTAL_DAYS); }

// ISDATEVALID(v) for v of any type (the type word follows inline): v is
// converted to DATETIME in the register and tested; valid is the library's
// answer 0. The register slots the conversion may overwrite are kept (the
// string buffer itself never moves).
void fnIsDateValid() {
  expInlineWord();
  int32_t type = expInlineWord() & int32_t(FN_INLINE_TYPE_MASK);
  expInlineWord();
  double real = valReg.real;
  int32_t integer = valReg.integer;
  uint32_t address = valReg.address;
  void* storage = valReg.storage;
  if (type == TYPE_STRING) {
    // The text is converted while it is the register's string; dropping it
    // first would bring back a string that lies below it.
    valConvert(TYPE_STRING, TYPE_DATETIME);
    popString();
  } else {
    expPopToRegister(type);
    valConvert(type, TYPE_DATETIME);
  }
  TG_HANDLE_T handle = createDateTime(valReg.datetime);
  int32_t answer = sysTypesCall(vm.currentLine, TG_OP_TEST, TG_KIND_DATETIME, handle);
  release(handle, TG_KIND_DATETIME);
  valReg.real = real;
  valReg.integer = integer;
  valReg.address = address;
  valReg.storage = storage;
  expPush32(answer == TG_VALID ? 1 : 0);
}

// CURRENTDATETIME(): the local date and time to the second; the millisecond
// field of the register's slot is left as it is.
void fnCurrentDateTime() {
  DATETIME_T start{2000, 1, 1, 0, 0, 0, 0};
  TG_HANDLE_T handle = createDateTime(start);
  sysTypesCall(vm.currentLine, TG_OP_NOW, TG_KIND_DATETIME, handle);
  auto field = [&](int32_t op) { return uint16_t(sysTypesCall(vm.currentLine, op, TG_KIND_DATETIME, handle)); };
  DATETIME_T& slot = valReg.datetime;
  slot.day = field(TG_OP_DAY);
  slot.month = field(TG_OP_MONTH);
  slot.year = int16_t(field(TG_OP_YEAR));
  slot.hour = field(TG_OP_HOUR);
  slot.minute = field(TG_OP_MINUTE);
  slot.second = field(TG_OP_SECOND);
  release(handle, TG_KIND_DATETIME);
  pushDateTime(slot);
}

void fnDateSetDay() { setField([](DATETIME_T& d, uint16_t v) { d.day = v; }); }
void fnDateSetMonth() { setField([](DATETIME_T& d, uint16_t v) { d.month = v; }); }
void fnDateSetYear() { setField([](DATETIME_T& d, uint16_t v) { d.year = int16_t(v); }); }
void fnDateSetSecond() { setField([](DATETIME_T& d, uint16_t v) { d.second = v; }); }
void fnDateSetMinute() { setField([](DATETIME_T& d, uint16_t v) { d.minute = v; }); }
void fnDateSetHour() { setField([](DATETIME_T& d, uint16_t v) { d.hour = v; }); }
