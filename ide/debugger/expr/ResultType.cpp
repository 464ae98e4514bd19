// The value types of the kinds and the reads of variables by kind.
#include "expr/ResultType.h"

#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/CMXVariant.h"

namespace expr {
namespace {
enum : int32_t {
  K_STRING = 0, K_NUMBER, K_DATE, K_INTEGER, K_BIGINT, K_REAL, K_LOGICAL, K_ADDRESS, K_TIME, K_DATETIME,
  K_FLOAT, K_CHAR, K_UCHAR, K_SHORT, K_USHORT, K_UINTEGER, K_BOOLEAN, K_UBIGINT, K_CURRENCY, K_STRUCT,
  K_TIMESPAN, K_ARRAY, K_DECIMAL, K_UNASSIGNED, K_VARIANT, K_ROWID,
};
}  // namespace

#define EXPR_HOLDS(T, cond)                       \
  template <>                                     \
  bool KindHolds<T>(int32_t k) {                  \
    return cond;                                  \
  }
EXPR_HOLDS(std::string, k == K_STRING)
EXPR_HOLDS(MXBCD_T, k == K_NUMBER)
EXPR_HOLDS(CMXDate, k == K_DATE)
EXPR_HOLDS(int32_t, k == K_INTEGER)
EXPR_HOLDS(int64_t, k == K_BIGINT)
EXPR_HOLDS(double, k == K_REAL)
EXPR_HOLDS(bool, k == K_LOGICAL || k == K_BOOLEAN)
EXPR_HOLDS(uint32_t, k == K_ADDRESS || k == K_UINTEGER)
EXPR_HOLDS(dbg::TIME_STRUCT, k == K_TIME)
EXPR_HOLDS(DateTime, k == K_DATETIME)
EXPR_HOLDS(float, k == K_FLOAT)
EXPR_HOLDS(int8_t, k == K_CHAR)
EXPR_HOLDS(uint8_t, k == K_UCHAR)
EXPR_HOLDS(int16_t, k == K_SHORT)
EXPR_HOLDS(uint16_t, k == K_USHORT)
EXPR_HOLDS(uint64_t, k == K_UBIGINT)
EXPR_HOLDS(CY, k == K_CURRENCY)
EXPR_HOLDS(TimeSpan, k == K_TIMESPAN)
EXPR_HOLDS(SUPERBCD_s, k == K_DECIMAL)
EXPR_HOLDS(CMXRowID, k == K_ROWID)
EXPR_HOLDS(CMXStruct, k == K_STRUCT)
EXPR_HOLDS(CMXArray, k == K_ARRAY)
EXPR_HOLDS(CMXVariant, k == K_VARIANT)
#undef EXPR_HOLDS

template <typename T>
T ReadVariable(int32_t, uint32_t address, bool, bool) {
  return dbg::ReadDebuggeeValue<T>(address);
}
template <>
std::string ReadVariable<std::string>(int32_t, uint32_t address, bool slot, bool) {
  return dbg::ReadStringValue(address, slot);
}
template <>
bool ReadVariable<bool>(int32_t kind, uint32_t address, bool, bool negated) {
  bool v = dbg::ReadDebuggeeByte(address) != 0;
  return kind == K_LOGICAL && negated ? !v : v;
}
template <>
CMXRowID ReadVariable<CMXRowID>(int32_t, uint32_t address, bool, bool) {
  return CMXRowID(address);
}

// A struct or array variable: its record lies at a slot's address, or 4
// bytes after a data-area variable's address.
template <>
CMXStruct ReadVariable<CMXStruct>(int32_t, uint32_t address, bool slot, bool) {
  return address ? CMXStruct::FromRecord(slot ? address : address + 4) : CMXStruct();
}
template <>
CMXArray ReadVariable<CMXArray>(int32_t, uint32_t address, bool slot, bool) {
  return address ? CMXArray::FromRecord(slot ? address : address + 4) : CMXArray();
}
template <>
CMXVariant ReadVariable<CMXVariant>(int32_t, uint32_t address, bool, bool) {
  return CMXVariant(address);
}

template MXBCD_T ReadVariable<MXBCD_T>(int32_t, uint32_t, bool, bool);
template CMXDate ReadVariable<CMXDate>(int32_t, uint32_t, bool, bool);
template int32_t ReadVariable<int32_t>(int32_t, uint32_t, bool, bool);
template int64_t ReadVariable<int64_t>(int32_t, uint32_t, bool, bool);
template double ReadVariable<double>(int32_t, uint32_t, bool, bool);
template uint32_t ReadVariable<uint32_t>(int32_t, uint32_t, bool, bool);
template dbg::TIME_STRUCT ReadVariable<dbg::TIME_STRUCT>(int32_t, uint32_t, bool, bool);
template DateTime ReadVariable<DateTime>(int32_t, uint32_t, bool, bool);
template float ReadVariable<float>(int32_t, uint32_t, bool, bool);
template int8_t ReadVariable<int8_t>(int32_t, uint32_t, bool, bool);
template uint8_t ReadVariable<uint8_t>(int32_t, uint32_t, bool, bool);
template int16_t ReadVariable<int16_t>(int32_t, uint32_t, bool, bool);
template uint16_t ReadVariable<uint16_t>(int32_t, uint32_t, bool, bool);
template uint64_t ReadVariable<uint64_t>(int32_t, uint32_t, bool, bool);
template CY ReadVariable<CY>(int32_t, uint32_t, bool, bool);
template TimeSpan ReadVariable<TimeSpan>(int32_t, uint32_t, bool, bool);
template SUPERBCD_s ReadVariable<SUPERBCD_s>(int32_t, uint32_t, bool, bool);
}  // namespace expr
