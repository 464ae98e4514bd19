// TypesProc: the library's single entry, dispatching on kind and operation.
#include <ctime>
#include "tgint.h"

namespace {
// The bounds are the ranges of int16_t for the year and uint16_t for the other fields, so a value
// that passes them survives the casts in tgCreate unchanged.
enum : int32_t { TG_FIELD_MAX = 0xFFFF, TG_YEAR_LOW = -32768, TG_YEAR_HIGH = 32767, TG_CENTURY = 1900 };

// One call's arguments, counted from zero: v[0] is the entry's v1 and v[3] its v4. An element may
// be a number, a handle or an address, depending on op; handle holds the address of a handle for
// create, add and subtract.
struct TG_CALL_T {
  int32_t op;
  TG_ARG_T handle;
  TG_ARG_T v[6];
};

// Tests the wide argument before it is narrowed: 65536 cast to uint16_t would turn into 0 and pass
// unnoticed.
bool tgInField(TG_ARG_T v) { return v >= 0 && v <= TG_FIELD_MAX; }

// Clears the caller's handle first and takes a table slot last, so a refused value leaves 0 in the
// handle and no object behind. Only storage ranges are checked: 2003-02-29 is created, and
// tgTestDateTime judges it later.
int32_t tgCreate(int32_t kind, const TG_CALL_T* c) {
  TG_HANDLE_T* out = (TG_HANDLE_T*)c->handle;
  if (out == nullptr) return TG_ERR_ARGUMENT;
  *out = 0;
  // Both values start at zero because a kind fills only its own part; the rest is stored as zero.
  TG_DATETIME_T dt = {};
  TG_AMOUNT_T amount = 0;
  if (kind == TG_KIND_DATETIME) {
    if (c->v[0] < TG_YEAR_LOW || c->v[0] > TG_YEAR_HIGH) return TG_ERR_ARGUMENT;
    for (int i = 1; i < 6; i++)
      if (!tgInField(c->v[i])) return TG_ERR_ARGUMENT;
    dt.year = (int16_t)c->v[0];
    dt.month = (uint16_t)c->v[1];
    dt.day = (uint16_t)c->v[2];
    dt.hour = (uint16_t)c->v[3];
    dt.minute = (uint16_t)c->v[4];
    dt.second = (uint16_t)c->v[5];
  } else if (kind == TG_KIND_SPAN) {
    for (int i = 0; i < 4; i++)
      if (!tgInField(c->v[i])) return TG_ERR_ARGUMENT;
    // A span borrows the date-time record, with its days in day and year and month left at 0.
    dt.day = (uint16_t)c->v[0];
    dt.hour = (uint16_t)c->v[1];
    dt.minute = (uint16_t)c->v[2];
    dt.second = (uint16_t)c->v[3];
  } else {
    // Amounts count ten-thousandths, so 7 is stored as 70000. The cast to TG_AMOUNT_T comes before
    // the multiplication because INT32_MAX * 10000 does not fit 32 bits. Mode 0 ignores v[1] and
    // gives 0.
    if (c->v[0] == TG_AMOUNT_INTEGER)
      amount = (TG_AMOUNT_T)(int32_t)c->v[1] * 10000;
    else if (c->v[0] != 0)
      return TG_ERR_ARGUMENT;
  }
  TG_OBJECT_T* o;
  TG_HANDLE_T h = tgObjectNew(kind, &o);
  if (h == 0) return TG_ERR_FULL;
  o->dt = dt;
  o->amount = amount;
  *out = h;
  return TG_OK;
}

int32_t tgSetNow(TG_OBJECT_T* o) {
  time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) return TG_ERR_RANGE;
  // tm_year counts from 1900 and tm_mon from 0, so March 2004 arrives as 104 and 2.
  o->dt.year = (int16_t)(local.tm_year + TG_CENTURY);
  o->dt.month = (uint16_t)(local.tm_mon + 1);
  o->dt.day = (uint16_t)local.tm_mday;
  o->dt.hour = (uint16_t)local.tm_hour;
  o->dt.minute = (uint16_t)local.tm_min;
  o->dt.second = (uint16_t)(local.tm_sec > 59 ? 59 : local.tm_sec);  // a leap second reads as :59
  o->dt.millisecond = 0;
  // Gives a value back to an object that an earlier failed parse left without one.
  o->hasValue = 1;
  return TG_OK;
}

// Expects an op that passed tgIsField, which is why default can stand for the second.
int32_t tgField(const TG_OBJECT_T* o, int32_t op) {
  if (!o->hasValue) return TG_NO_VALUE;
  switch (op) {
    case TG_OP_DAY: return o->dt.day;
    case TG_OP_MONTH: return o->dt.month;
    case TG_OP_YEAR: return o->dt.year;
    case TG_OP_HOUR: return o->dt.hour;
    case TG_OP_MINUTE: return o->dt.minute;
    default: return o->dt.second;
  }
}

// Operations on a date-time object.
int32_t tgDateTimeOp(TG_OBJECT_T* o, const TG_CALL_T* c) {
  switch (c->op) {
    case TG_OP_TEST: return tgTestDateTime(o);
    case TG_OP_NOW: {
      tgSetNow(o);
      // Here a null buffer means that no text is wanted, so the call ends well without formatting.
      if (c->v[3] == 0) return TG_OK;
      return tgFormatDateTime(o, (int32_t)c->v[1], (char*)c->v[3], (int32_t)c->v[4]);
    }
    case TG_OP_PARSE: {
      const char* text = (const char*)c->v[0];
      if (text == nullptr) return TG_ERR_ARGUMENT;
      TG_DATETIME_T dt;
      int32_t answer = tgParseDateTime(text, (int32_t)c->v[1], &dt);
      // A failed parse takes the old value away and zeroes the fields; dt is copied only after
      // TG_OK. A null text returned earlier and left the object as it was.
      o->hasValue = answer == TG_OK;
      o->dt = answer == TG_OK ? dt : TG_DATETIME_T{};
      return answer;
    }
    case TG_OP_FORMAT: return tgFormatDateTime(o, (int32_t)c->v[1], (char*)c->v[3], (int32_t)c->v[4]);
    case TG_OP_DAY_OF_WEEK: return tgTestDateTime(o) == TG_VALID ? tgDayOfWeek(&o->dt) : TG_NO_VALUE;
    case TG_OP_DAY_OF_YEAR: return tgTestDateTime(o) == TG_VALID ? tgDayOfYear(&o->dt) : TG_NO_VALUE;
    default: return TG_ERR_OPERATION;
  }
}

int32_t tgSpanOp(TG_OBJECT_T* o, const TG_CALL_T* c) {
  // Indexed by op minus TG_OP_TOTAL_DAYS, so the order must follow the operation codes: days,
  // hours, minutes, seconds. A span of 36 hours is 129600 seconds, and divided by 86400 gives 1.5
  // days.
  static const double TG_UNIT_SECONDS[4] = {86400.0, 3600.0, 60.0, 1.0};
  if (c->op == TG_OP_TEST) return tgTestSpan(o);
  // Besides refusing other operations, this keeps the index into the divisor table within 0 to 3.
  if (c->op < TG_OP_TOTAL_DAYS || c->op > TG_OP_TOTAL_SECONDS) return TG_ERR_OPERATION;
  TG_TOTAL_T* out = (TG_TOTAL_T*)c->v[0];
  if (out == nullptr) return TG_ERR_ARGUMENT;
  *out = (double)tgSpanSeconds(&o->dt) / TG_UNIT_SECONDS[c->op - TG_OP_TOTAL_DAYS];
  return TG_OK;
}

int32_t tgCurrencyOp(TG_OBJECT_T* o, const TG_CALL_T* c) {
  if (c->op == TG_OP_PARSE_AMOUNT) {
    const char* text = (const char*)c->v[0];
    if (text == nullptr) return TG_ERR_ARGUMENT;
    return tgParseAmount(text, (int32_t)c->v[1], &o->amount);
  }
  if (c->op != TG_OP_AMOUNT) return TG_ERR_OPERATION;
  TG_AMOUNT_T* out = (TG_AMOUNT_T*)c->v[0];
  if (out == nullptr) return TG_ERR_ARGUMENT;
  *out = o->amount;
  return TG_OK;
}

// Add or subtract: the handle argument is the address of the date-time's handle.
int32_t tgMove(const TG_CALL_T* c) {
  const TG_HANDLE_T* at = (const TG_HANDLE_T*)c->handle;
  if (at == nullptr) return TG_ERR_ARGUMENT;
  TG_OBJECT_T* dt = tgObjectGet(*at);
  TG_OBJECT_T* span = tgObjectGet((TG_HANDLE_T)c->v[0]);
  if (dt == nullptr || span == nullptr) return TG_ERR_HANDLE;
  if (dt->kind != TG_KIND_DATETIME || span->kind != TG_KIND_SPAN) return TG_ERR_KIND;
  // The start must be a real date, so an empty one is refused too. The span is not tested: 30
  // hours and 90 minutes simply count as 31.5 hours.
  if (tgTestDateTime(dt) != TG_VALID) return TG_ERR_INVALID;
  int64_t seconds = tgSpanSeconds(&span->dt);
  return tgMoveBySpan(&dt->dt, c->op == TG_OP_ADD ? seconds : -seconds);
}

bool tgIsField(int32_t op) { return op >= TG_OP_DAY && op <= TG_OP_SECOND; }
}  // namespace

extern "C" int32_t TypesProc(const char* tag, int32_t context, int32_t op, int32_t kind, TG_ARG_T handle,
                             TG_ARG_T v1, TG_ARG_T v2, TG_ARG_T v3, TG_ARG_T v4, TG_ARG_T v5, TG_ARG_T v6) {
  (void)tag;
  (void)context;
  const TG_CALL_T c = {op, handle, {v1, v2, v3, v4, v5, v6}};
  if (kind != TG_KIND_DATETIME && kind != TG_KIND_SPAN && kind != TG_KIND_CURRENCY) return TG_ERR_OPERATION;
  // Create, add and subtract must branch off before the lookup below, since their handle argument
  // is an address and not a handle.
  if (op == TG_OP_CREATE) return tgCreate(kind, &c);
  if (kind == TG_KIND_DATETIME && (op == TG_OP_ADD || op == TG_OP_SUBTRACT)) return tgMove(&c);
  // A field read answers with the field itself, so a bad handle or kind gives TG_NO_VALUE there
  // instead of an error code.
  bool field = kind == TG_KIND_DATETIME && tgIsField(op);
  TG_OBJECT_T* o = tgObjectGet((TG_HANDLE_T)handle);
  if (o == nullptr) return field ? TG_NO_VALUE : TG_ERR_HANDLE;
  if (op == TG_OP_RELEASE) {
    // The kind is compared before the object is freed, and a mismatch changes only the answer: the
    // object is released either way.
    int32_t answer = o->kind == kind ? TG_OK : TG_ERR_KIND;
    tgObjectFree((TG_HANDLE_T)handle);
    return answer;
  }
  if (o->kind != kind) return field ? TG_NO_VALUE : TG_ERR_KIND;
  if (field) return tgField(o, op);
  if (kind == TG_KIND_DATETIME) return tgDateTimeOp(o, &c);
  if (kind == TG_KIND_SPAN) return tgSpanOp(o, &c);
  return tgCurrencyOp(o, &c);
}

extern "C" int32_t TypesOpenObjects() { return tgObjectCount(); }
