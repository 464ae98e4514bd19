// The accessors of a result and the reads of variables by kind.
#include "expr/ResultType.h"

#include <cstring>
#include <utility>

#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/CMXVariant.h"

namespace expr {
namespace {
const char UNINITIALISED[] = "invalid use of uninitialized expression result";
const char NOT_LVALUE[] = "invalid use of non-lvalue expression result";
const char WRONG_VALUE[] = "invalid use of wrong type with expr::ResultType::GetValue()";
const char WRONG_LVALUE[] = "invalid use of wrong type with expr::ResultType::GetLvalue()";
const char BAD_CAST[] = "boost::any_cast() failed unexpectedly. Contained type, if any, is incorrect";

// The variable of kind K at `address`: the bytes of its value type, read
// once; the kinds below read otherwise.
template <int32_t K>
KindValue<K> readVariable(uint32_t address, bool, bool) {
  return dbg::ReadDebuggeeValue<KindValue<K>>(address);
}
template <>
std::string readVariable<TYPE_STRING>(uint32_t address, bool cellForm, bool) {
  return dbg::ReadStringValue(address, cellForm);
}
template <>
bool readVariable<TYPE_LOGICAL>(uint32_t address, bool, bool negated) {
  // The negated flag changes only this kind's reading: byte 1 reads as false when it is set, byte
  // 0 as true.
  return (dbg::ReadDebuggeeByte(address) != 0) != negated;
}
template <>
bool readVariable<TYPE_BOOLEAN>(uint32_t address, bool, bool) {
  return dbg::ReadDebuggeeByte(address) != 0;
}
template <>
ProgramAddress readVariable<TYPE_ADDRESS>(uint32_t address, bool, bool) {
  return ProgramAddress{dbg::ReadDebuggeeDword(address)};
}
template <>
CMXRowID readVariable<TYPE_ROWID>(uint32_t address, bool, bool) {
  return CMXRowID(address);
}
template <>
CMXVariant readVariable<TYPE_VARIANT>(uint32_t address, bool, bool) {
  return CMXVariant(address);
}
// A struct or array variable: its record lies at a cell's address, or 4
// bytes after a data-area variable's address.
template <>
CMXStruct readVariable<TYPE_STRUCT>(uint32_t address, bool cellForm, bool) {
  // The zero test comes before the 4 is added, since address 0 would otherwise become 4 and pass
  // for a real record.
  return address ? CMXStruct::FromRecord(cellForm ? address : address + 4) : CMXStruct();
}
template <>
CMXArray readVariable<TYPE_ARRAY>(uint32_t address, bool cellForm, bool) {
  return address ? CMXArray::FromRecord(cellForm ? address : address + 4) : CMXArray();
}
}  // namespace

// The any must hold exactly T, as any_cast converts nothing: an int32_t stored under TYPE_BIGINT
// fails, and so does an empty any. The bad_any_cast is turned into a logic_error so that callers
// meet one exception type for every misuse of a result.
template <typename T>
T ResultType::held() const {
  try {
    return std::any_cast<T>(value_);
  } catch (const std::bad_any_cast&) {
    throw std::logic_error(BAD_CAST);
  }
}

template <int32_t K>
KindValue<K> ResultType::GetValue() const {
  if (kind_ == -1) throw std::logic_error(UNINITIALISED);
  if (kind_ != K) throw std::logic_error(WRONG_VALUE);
  // An lvalue's any holds an address type, not a value, so it has to go through GetLvalue. Nothing
  // is cached: two calls read the program twice and can differ if the variable changed between
  // them.
  if (lvalue_) return readVariable<K>(GetLvalue<K>().address, cellForm_, negated_);
  return held<KindValue<K>>();
}

template <int32_t K>
KindLvalue<K> ResultType::GetLvalue() const {
  if (kind_ == -1) throw std::logic_error(UNINITIALISED);
  // Tested before the kind, so an rvalue asked for with the wrong K is reported as a non-lvalue.
  if (!lvalue_) throw std::logic_error(NOT_LVALUE);
  if (kind_ != K) throw std::logic_error(WRONG_LVALUE);
  return held<KindLvalue<K>>();
}

ResultType ResultType::Lvalue(int32_t kind, uint32_t address, bool cellForm) {
  ResultType r;
  // ForKind turns the runtime number into a compile-time kind, which picks the address type that
  // GetLvalue later casts to. Its answer can be ignored: for 23, say, the lambda never runs and r
  // keeps kind -1. The negated flag starts clear and is left to SetNegated.
  ForKind(kind, [&](auto k) { r = ResultType(k.value, KindLvalue<k.value>{address}, cellForm, true); });
  return r;
}

// Exchanges all five fields; a field added to the class must be added here too, or it would stay
// behind with the wrong value.
void ResultType::swap(ResultType& other) noexcept {
  std::swap(lvalue_, other.lvalue_);
  std::swap(cellForm_, other.cellForm_);
  std::swap(kind_, other.kind_);
  value_.swap(other.value_);
  std::swap(negated_, other.negated_);
}

// The accessor templates are defined in this source file, so other files can link only against the
// kinds instantiated here. A new kind needs an entry in this list as well as in EXPR_KIND and
// ForKind. The struct, array and variant headers are included above because these instantiations
// need the complete types.
#define EXPR_ACCESSORS(K)                                        \
  template KindValue<K> ResultType::GetValue<K>() const;         \
  template KindLvalue<K> ResultType::GetLvalue<K>() const;
EXPR_ACCESSORS(TYPE_STRING) EXPR_ACCESSORS(TYPE_NUMBER) EXPR_ACCESSORS(TYPE_DATE) EXPR_ACCESSORS(TYPE_INTEGER)
EXPR_ACCESSORS(TYPE_BIGINT) EXPR_ACCESSORS(TYPE_REAL) EXPR_ACCESSORS(TYPE_LOGICAL) EXPR_ACCESSORS(TYPE_ADDRESS)
EXPR_ACCESSORS(TYPE_TIME) EXPR_ACCESSORS(TYPE_DATETIME) EXPR_ACCESSORS(TYPE_FLOAT) EXPR_ACCESSORS(TYPE_CHAR)
EXPR_ACCESSORS(TYPE_UCHAR) EXPR_ACCESSORS(TYPE_SHORT) EXPR_ACCESSORS(TYPE_USHORT) EXPR_ACCESSORS(TYPE_UINTEGER)
EXPR_ACCESSORS(TYPE_BOOLEAN) EXPR_ACCESSORS(TYPE_UBIGINT) EXPR_ACCESSORS(TYPE_CURRENCY) EXPR_ACCESSORS(TYPE_STRUCT)
EXPR_ACCESSORS(TYPE_TIMESPAN) EXPR_ACCESSORS(TYPE_ARRAY) EXPR_ACCESSORS(TYPE_DECIMAL) EXPR_ACCESSORS(TYPE_VARIANT)
EXPR_ACCESSORS(TYPE_ROWID)
#undef EXPR_ACCESSORS
}  // namespace expr
