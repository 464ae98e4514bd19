// The bitwise operators ior and iand by the kind of the left operand.
#include "expr/OperatorRules.h"
#include "expr/Operators.h"

namespace expr::impl {
namespace {
enum class Bitwise { IOR, IAND };

const char* keyword(Bitwise op) { return op == Bitwise::IOR ? "ior" : "iand"; }

// TIMESPAN and DECIMAL are refused as binary operators, the other kinds as
// bitwise ones.
[[noreturn]] void refuse(Bitwise op, int32_t kind) {
  if (kind == TYPE_TIMESPAN || kind == TYPE_DECIMAL) RefuseOperator(keyword(op), kind);
  throw std::runtime_error(std::string("bitwise '") + keyword(op) + "' operator not supported by type " +
                           KindName(kind));
}

template <typename T>
T bits(Bitwise op, T a, T b) {
  return op == Bitwise::IOR ? T(a | b) : T(a & b);
}

// Both operands convert to the left kind before anything is refused.
template <int32_t K>
ResultType bitwise(Bitwise op, const ResultType& left, const ResultType& right) {
  KindValue<K> a = OperandAs<K>(left);
  KindValue<K> b = OperandAs<K>(right);
  if constexpr (IsIntegerKind(K)) {
    return ResultType(K, bits(op, a, b));
  } else if constexpr (K == TYPE_CURRENCY) {
    return ResultType(K, CY{bits(op, a.int64, b.int64)});
  } else if constexpr (K == TYPE_LOGICAL || K == TYPE_BOOLEAN) {
    return ResultType(K, op == Bitwise::IOR ? a || b : a && b);
  } else {
    refuse(op, K);
  }
}

ResultType apply(Bitwise op, const ResultType& left, const ResultType& right) {
  return DispatchBinary(left, right, [op](auto k, const ResultType& l, const ResultType& r) {
    return bitwise<k.value>(op, l, r);
  });
}
}  // namespace

ResultType BitwiseOrFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(Bitwise::IOR, left, right);
}
ResultType BitwiseAndFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(Bitwise::IAND, left, right);
}
}  // namespace expr::impl
