// max and min: one of the two operands, in the left operand's kind.
#include "expr/OperatorRules.h"
#include "expr/Operators.h"

namespace expr::impl {
namespace {
enum class Choice { MAX, MIN };

// Both operands take the left kind first; STRING and TIMESPAN are refused
// only then. The left value is chosen only when it is strictly greater
// (max) or smaller (min): equal and unordered pairs give the right value.
template <int32_t K>
ResultType choose(Choice op, const ResultType& left, const ResultType& right) {
  KindValue<K> l = OperandAs<K>(left);
  KindValue<K> r = OperandAs<K>(right);
  if constexpr (K == TYPE_STRING || K == TYPE_TIMESPAN) {
    RefuseOperator(op == Choice::MAX ? "max" : "min", K);
  } else {
    Order o = CompareAs<K>(l, r);
    bool takeLeft = op == Choice::MAX ? o == Order::Greater : o == Order::Less;
    return ResultType(K, takeLeft ? l : r);
  }
}

ResultType apply(Choice op, const ResultType& left, const ResultType& right) {
  return DispatchBinary(left, right, [op](auto k, const ResultType& l, const ResultType& r) {
    return choose<k.value>(op, l, r);
  });
}
}  // namespace

ResultType MaxFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(Choice::MAX, left, right);
}
ResultType MinFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(Choice::MIN, left, right);
}
}  // namespace expr::impl
