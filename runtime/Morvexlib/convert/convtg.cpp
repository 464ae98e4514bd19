// Typegard objects for one conversion step: each helper creates what it
// needs and the caller releases it before the step returns.
#include <cstdio>

#include "convpriv.h"

// Wraps the sysTypesCall operations on Typegard objects, passing addresses of results as TG_ARG_T.
// convTgDateTime and convTgSpan return a handle the caller owns and must give to convTgRelease
// with the same kind. The amount and read helpers create and release their own object and hand
// back plain values. A handle of 0 stands for no object.
TG_HANDLE_T convTgDateTime(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                           int32_t second, int32_t context) {
  TG_HANDLE_T handle = 0;
  sysTypesCall(context, TG_OP_CREATE, TG_KIND_DATETIME, TG_ARG_T(&handle), year, month, day, hour, minute,
               second);
  return handle;
}

TG_HANDLE_T convTgSpan(int32_t days, int32_t hours, int32_t minutes, int32_t seconds) {
  TG_HANDLE_T handle = 0;
  sysTypesCall(CONV_CONTEXT, TG_OP_CREATE, TG_KIND_SPAN, TG_ARG_T(&handle), days, hours, minutes, seconds);
  return handle;
}

void convTgRelease(TG_HANDLE_T handle, int32_t kind, int32_t context) {
  // A handle of 0 is skipped, so callers can release without testing whether creation worked.
  if (handle != 0) sysTypesCall(context, TG_OP_RELEASE, kind, handle);
}

uint16_t convTgField(TG_HANDLE_T handle, int32_t op, int32_t context) {
  int32_t answer = sysTypesCall(context, op, TG_KIND_DATETIME, handle);
  // A field without a value reads as 0, so a text that gave no time ends up as 0:0:0.
  return answer == TG_NO_VALUE ? 0 : uint16_t(answer);
}

int32_t convTgValid(TG_HANDLE_T handle, int32_t kind) {
  // An object that could not be created counts as not valid.
  if (handle == 0) return 0;
  return sysTypesCall(CONV_CONTEXT, TG_OP_TEST, kind, handle) == TG_VALID;
}

void convTgFormat(TG_HANDLE_T handle, int32_t format, char* buf, uint32_t size) {
  if (size == 0) return;
  // Emptied first, so that a call that writes nothing leaves an empty text and not the old one.
  buf[0] = 0;
  sysTypesCall(CONV_CONTEXT, TG_OP_FORMAT, TG_KIND_DATETIME, handle, 0, format, 0, TG_ARG_T(buf), TG_ARG_T(size));
  // The size counts the NUL, which is forced into the last byte even when the text fills the
  // buffer.
  buf[size - 1] = 0;
}

namespace {
// Takes over the handle: reads its amount and releases it, so callers must not use it again.
// Handle 0 gives 0.
int64_t amountOf(TG_HANDLE_T handle) {
  TG_AMOUNT_T amount = 0;
  if (handle != 0) sysTypesCall(CONV_CONTEXT, TG_OP_AMOUNT, TG_KIND_CURRENCY, handle, TG_ARG_T(&amount));
  convTgRelease(handle, TG_KIND_CURRENCY);
  return amount;
}
}  // namespace

int64_t convTgAmountFromInt(int32_t whole) {
  TG_HANDLE_T handle = 0;
  sysTypesCall(CONV_CONTEXT, TG_OP_CREATE, TG_KIND_CURRENCY, TG_ARG_T(&handle), TG_AMOUNT_INTEGER, whole);
  return amountOf(handle);
}

// The library's whole amount is signed: larger unsigned amounts go as text.
int64_t convTgAmountFromUInt(uint32_t whole) {
  // 3000000000 is above 2147483647 and would turn negative as int32_t, so it is passed as the text
  // "3000000000".
  if (whole <= uint32_t(INT32_MAX)) return convTgAmountFromInt(int32_t(whole));
  char text[16];
  std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(whole));
  return convTgAmountFromText(text, TG_PARSE_NUMBER_TEXT);
}

int64_t convTgAmountFromText(const char* text, int32_t flag) {
  TG_HANDLE_T handle = 0;
  sysTypesCall(CONV_CONTEXT, TG_OP_CREATE, TG_KIND_CURRENCY, TG_ARG_T(&handle));
  if (handle != 0) sysTypesCall(CONV_CONTEXT, TG_OP_PARSE_AMOUNT, TG_KIND_CURRENCY, handle, TG_ARG_T(text), flag);
  return amountOf(handle);
}

void convTgReadTime(const char* text, TIME_OF_DAY_T* time, int32_t context) {
  // The zeros only create an object for the parse to fill.
  TG_HANDLE_T handle = convTgDateTime(0, 0, 0, 0, 0, 0);
  sysTypesCall(context, TG_OP_PARSE, TG_KIND_DATETIME, handle, TG_ARG_T(text), TG_PARSE_TIME);
  time->hour = convTgField(handle, TG_OP_HOUR, context);
  time->minute = convTgField(handle, TG_OP_MINUTE, context);
  time->second = convTgField(handle, TG_OP_SECOND, context);
  convTgRelease(handle, TG_KIND_DATETIME, context);
}

void convTgReadDateTime(const char* text, DATETIME_T* dt) {
  TG_HANDLE_T handle = convTgDateTime(0, 0, 0, 0, 0, 0);
  sysTypesCall(CONV_CONTEXT, TG_OP_PARSE, TG_KIND_DATETIME, handle, TG_ARG_T(text), TG_PARSE_DATETIME);
  dt->year = int16_t(convTgField(handle, TG_OP_YEAR));
  dt->month = convTgField(handle, TG_OP_MONTH);
  dt->day = convTgField(handle, TG_OP_DAY);
  dt->hour = convTgField(handle, TG_OP_HOUR);
  dt->minute = convTgField(handle, TG_OP_MINUTE);
  dt->second = convTgField(handle, TG_OP_SECOND);
  // Not read from the text, so it is cleared; otherwise the slot would keep an older value.
  dt->millisecond = 0;
  convTgRelease(handle, TG_KIND_DATETIME);
}
