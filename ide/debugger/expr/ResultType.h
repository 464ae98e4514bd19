// The values of the debugger's expressions: the result of evaluating an
// expression or reading a variable of the paused program, and the value
// types of its kinds (the runtime's VALTYPE_T ids, 0 to 25 without 23).
//
// A result is an rvalue, holding its value, or an lvalue, holding the typed
// address of a variable of the program and reading the variable each time
// its value is asked for. The accessors are chosen by kind, never by held
// type: LOGICAL and BOOLEAN both hold bool, NUMBER and DATE lvalues both
// address a packed decimal, DATETIME and TIMESPAN lvalues both a timestamp.
#pragma once
#include <any>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "engine/DebuggeeReads.h"
#include "platform/com/varrecord.h"
#include "value.h"

namespace expr {
using MXBCD_T = NUMBER_T;       // the runtime's NUMBER layout
using SUPERBCD_s = DECIMAL_T;   // the runtime's DECIMAL layout
using TIME_STRUCT = dbg::TIME_STRUCT;

#pragma pack(push, 1)
// The 16-byte date-time layout of DATETIME and TIMESPAN variables.
struct TIMESTAMP_STRUCT {
  int16_t year;
  uint16_t month, day, hour, minute, second;
  uint32_t fraction;
};
struct CMXDate {
  MXBCD_T day;                  // the day number as a packed decimal
};
struct DateTime {
  int16_t year;
  uint16_t month, day, hour, minute, second;
  uint32_t fraction;
};
// A DateTime's layout with the whole days in `day`; year, month and fraction
// are carried along.
struct TimeSpan {
  int16_t year;
  uint16_t month, day, hour, minute, second;
  uint32_t fraction;
};
#pragma pack(pop)
static_assert(sizeof(MXBCD_T) == 12 && sizeof(SUPERBCD_s) == 17, "packed decimals");
static_assert(sizeof(CMXDate) == 12 && sizeof(DateTime) == 16 && sizeof(TimeSpan) == 16, "date records");
static_assert(sizeof(TIMESTAMP_STRUCT) == 16, "TIMESTAMP_STRUCT is 16 bytes");

// The OLE Automation currency: ten-thousandths.
struct CY {
  int64_t int64;
};

// An address in the paused program (an ADDRESS value): never dereferenced
// here, and a type of its own so that it is never taken for a UINTEGER.
struct ProgramAddress {
  uint32_t value;
};

// The address of a variable of type T in the paused program: what an lvalue
// holds. Never dereferenced in the debugger.
template <typename T>
struct DebuggeePointer {
  uint32_t address;
};

struct CMXRowID {
  std::string text;             // two lowercase hex digits a byte
  CMXRowID() = default;
  // The row id record (byte count, data address) at `address`.
  explicit CMXRowID(uint32_t address) : text(dbg::ReadRowIdText(address)) {}
};

// The runtime's row id record: the byte count and the address of the bytes.
struct RowIdRecord {
  uint32_t length, address;
};

class CMXStruct;
class CMXArray;
class CMXVariant;

// Per kind K: `Value`, the type of its values, and `Lvalue`, the address type
// an lvalue of K holds.
template <int32_t K>
struct KindTypes;
#define EXPR_KIND(K, V, L)        \
  template <>                     \
  struct KindTypes<K> {           \
    using Value = V;              \
    using Lvalue = DebuggeePointer<L>; \
  };
EXPR_KIND(TYPE_STRING, std::string, char*)
EXPR_KIND(TYPE_NUMBER, MXBCD_T, MXBCD_T)
EXPR_KIND(TYPE_DATE, CMXDate, MXBCD_T)
EXPR_KIND(TYPE_INTEGER, int32_t, int32_t)
EXPR_KIND(TYPE_BIGINT, int64_t, int64_t)
EXPR_KIND(TYPE_REAL, double, double)
EXPR_KIND(TYPE_LOGICAL, bool, unsigned char)
EXPR_KIND(TYPE_ADDRESS, ProgramAddress, ProgramAddress)
EXPR_KIND(TYPE_TIME, TIME_STRUCT, TIME_STRUCT)
EXPR_KIND(TYPE_DATETIME, DateTime, TIMESTAMP_STRUCT)
EXPR_KIND(TYPE_FLOAT, float, float)
EXPR_KIND(TYPE_CHAR, char, char)
EXPR_KIND(TYPE_UCHAR, unsigned char, unsigned char)
EXPR_KIND(TYPE_SHORT, int16_t, int16_t)
EXPR_KIND(TYPE_USHORT, uint16_t, uint16_t)
EXPR_KIND(TYPE_UINTEGER, uint32_t, uint32_t)
EXPR_KIND(TYPE_BOOLEAN, bool, char)
EXPR_KIND(TYPE_UBIGINT, uint64_t, uint64_t)
EXPR_KIND(TYPE_CURRENCY, CY, CY)
EXPR_KIND(TYPE_STRUCT, CMXStruct, STRUCT_VALUE_T)
EXPR_KIND(TYPE_TIMESPAN, TimeSpan, TIMESTAMP_STRUCT)
EXPR_KIND(TYPE_ARRAY, CMXArray, ARRAY_VALUE_T)
EXPR_KIND(TYPE_DECIMAL, SUPERBCD_s, SUPERBCD_s)
EXPR_KIND(TYPE_VARIANT, CMXVariant, VARIANT)
EXPR_KIND(TYPE_ROWID, CMXRowID, RowIdRecord)
#undef EXPR_KIND

template <int32_t K>
using KindValue = typename KindTypes<K>::Value;
template <int32_t K>
using KindLvalue = typename KindTypes<K>::Lvalue;

class ResultType {
 public:
  // Not initialised: kind -1, nothing held, all flags clear.
  ResultType() = default;
  // An rvalue of `kind` holding the any's object (an empty any stays empty).
  ResultType(int32_t kind, std::any value) : kind_(kind), value_(std::move(value)) {}
  ResultType(int32_t kind, std::any value, bool cellForm, bool lvalue)
      : lvalue_(lvalue), cellForm_(cellForm), kind_(kind), value_(std::move(value)) {}
  // An lvalue of the variable of `kind` at `address`, holding the kind's
  // address type; not initialised for -1, 23 or an unknown kind.
  static ResultType Lvalue(int32_t kind, uint32_t address, bool cellForm);
  // The lvalue of a variable of the paused program as the debug information
  // names it: its type class (4 the data area, 6 the system integers, 11
  // and 15 argument-stack cells, whose index counts from the selected call
  // level's frame base), its declared type and its index. Nothing of the
  // value is read. Throws logic_error "unexpected type class" or "unhandled
  // type".
  ResultType(int32_t typeClass, int32_t type, uint32_t index);

  // Makes this result refer to the variable (class, type, index), the index
  // of a cell already absolute: sets the kind (a cell's own type byte wins
  // over `type`), the address, the cell form and, for LOGICAL, the negated
  // flag; the lvalue flag stays as it is. A by-reference VARIANT is followed
  // to the variable, member or element it refers to.
  void ReadVariable(int32_t typeClass, int32_t type, uint32_t index);

  bool IsInitialised() const { return kind_ != -1; }
  bool IsLValue() const { return lvalue_; }
  // The variable lies in the runtime's cell form (a local, an argument, a
  // struct member or an array element); only lvalues use it.
  bool IsCellForm() const { return cellForm_; }
  int32_t Kind() const { return kind_; }
  // A LOGICAL lvalue of an indicator referenced negated reads inverted.
  void SetNegated(bool on) { negated_ = on; }
  bool Negated() const { return negated_; }
  void swap(ResultType& other) noexcept;

  // The value of kind K; an lvalue reads the variable now. Throws
  // logic_error: not initialised, K not the result's kind, or the held
  // object not of K's type.
  template <int32_t K>
  KindValue<K> GetValue() const;
  // The address an lvalue of kind K holds. Throws logic_error: not
  // initialised, not an lvalue, K not the result's kind, or the held object
  // not of K's address type.
  template <int32_t K>
  KindLvalue<K> GetLvalue() const;

 private:
  template <typename T>
  T held() const;
  void referTo(int32_t typeClass, int32_t type, uint32_t index, int depth);
  void followReference(int depth);
  bool lvalue_ = false;
  bool cellForm_ = false;
  int32_t kind_ = -1;
  std::any value_;
  bool negated_ = false;
};

// Calls f(std::integral_constant<int32_t, K>{}) for kind K = `kind`; false,
// without a call, for -1, 23 and numbers outside 0 to 25.
template <typename F>
bool ForKind(int32_t kind, F&& f) {
  auto call = [&](auto k) { f(k); return true; };
  switch (kind) {
#define EXPR_CASE(K) case K: return call(std::integral_constant<int32_t, K>{});
    EXPR_CASE(TYPE_STRING) EXPR_CASE(TYPE_NUMBER) EXPR_CASE(TYPE_DATE) EXPR_CASE(TYPE_INTEGER)
    EXPR_CASE(TYPE_BIGINT) EXPR_CASE(TYPE_REAL) EXPR_CASE(TYPE_LOGICAL) EXPR_CASE(TYPE_ADDRESS)
    EXPR_CASE(TYPE_TIME) EXPR_CASE(TYPE_DATETIME) EXPR_CASE(TYPE_FLOAT) EXPR_CASE(TYPE_CHAR)
    EXPR_CASE(TYPE_UCHAR) EXPR_CASE(TYPE_SHORT) EXPR_CASE(TYPE_USHORT) EXPR_CASE(TYPE_UINTEGER)
    EXPR_CASE(TYPE_BOOLEAN) EXPR_CASE(TYPE_UBIGINT) EXPR_CASE(TYPE_CURRENCY) EXPR_CASE(TYPE_STRUCT)
    EXPR_CASE(TYPE_TIMESPAN) EXPR_CASE(TYPE_ARRAY) EXPR_CASE(TYPE_DECIMAL) EXPR_CASE(TYPE_VARIANT)
    EXPR_CASE(TYPE_ROWID)
#undef EXPR_CASE
    default:
      return false;
  }
}
}  // namespace expr
