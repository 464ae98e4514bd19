// Struct members and array elements of results.
#include "expr/Selectors.h"

#include <stdexcept>

#include "expr/CMXArray.h"
#include "expr/CMXStruct.h"
#include "expr/Conversions.h"
#include "expr/ValueText.h"

namespace expr {
namespace {
// The operand with every VARIANT replaced by the value it holds.
ResultType unwrapped(ResultType r) {
  while (r.Kind() == TYPE_VARIANT) r = ResultFromVariant(r.GetValue<TYPE_VARIANT>());
  // ResultFromVariant has no case that yields another VARIANT, so the body runs at most once;
  // every other kind passes through unchanged.
  return r;
}
}  // namespace

ResultType StructMemberOperation(const ResultType& operand, const std::string& name) {
  ResultType s = unwrapped(operand);
  if (s.Kind() != TYPE_STRUCT) throw std::runtime_error("Left of '." + name + "' is not of type struct or table");
  CMXStruct value = s.GetValue<TYPE_STRUCT>();
  // The number found here is valid only for this struct value, and -1 has to be caught before
  // ReadStructMember uses it as a position.
  int32_t member = value.FindStructMember(name);
  if (member == -1) throw std::runtime_error("'" + name + "': undefined symbol, no such struct member");
  return value.ReadStructMember(member);
}

ResultType ArrayElementOperation(const ResultType& array, const ResultType& index) {
  ResultType a = unwrapped(array);
  if (a.Kind() != TYPE_ARRAY) throw std::runtime_error("Left of '[' is not of type array");
  CMXArray value = a.GetValue<TYPE_ARRAY>();
  // The index is converted only after the left operand has proved to be an array, so with both
  // operands wrong the array message is the one reported.
  return value.ReadArrayElement(ConvertResult<int32_t>(index));
}
}  // namespace expr
