// Inside the operators: the dispatch they share, the operand values a rule
// of a kind works on, the order of two values of a kind, and the refusal
// texts. Not for callers outside the operators (Operators.h is theirs).
#pragma once
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "datetime.h"
#include "expr/Conversions.h"
#include "expr/ResultType.h"
#include "expr/ValueText.h"
#include "number.h"

namespace expr::impl {
// The kinds a rule can be chosen for: all but struct, array, variant and
// row id, which the dispatch unwraps or refuses first.
constexpr bool IsRuleKind(int32_t k) {
  return k != TYPE_STRUCT && k != TYPE_ARRAY && k != TYPE_VARIANT && k != TYPE_ROWID;
}

constexpr bool IsIntegerKind(int32_t k) {
  switch (k) {
    case TYPE_INTEGER: case TYPE_UINTEGER: case TYPE_BIGINT: case TYPE_UBIGINT:
    case TYPE_SHORT: case TYPE_USHORT: case TYPE_CHAR: case TYPE_UCHAR:
      return true;
    default:
      return false;
  }
}

// The name of a kind in the refusal texts.
const char* KindName(int32_t kind);

// runtime_error "binary operator 'OP' not supported by type NAME".
[[noreturn]] void RefuseOperator(const char* op, int32_t kind);

// The operand as the rule of kind K takes it: a STRING rule the text of
// any result, every other rule the result converted to K's value type.
template <int32_t K>
KindValue<K> OperandAs(const ResultType& r) {
  if constexpr (K == TYPE_STRING) return ResultToText(r);
  else return ConvertResult<KindValue<K>>(r);
}

// A VARIANT result replaced by the rvalue of the value it holds; any other
// result as it is.
ResultType Unwrapped(const ResultType& r);

// The dispatch of every binary operator: VARIANTs on either side unwrapped
// and the operator applied again, struct, array and row id on the left
// refused before anything is converted, no kind a logic_error; then
// rule(std::integral_constant<int32_t, K>, left, right) for the left kind K.
void RefuseAggregateLeft(int32_t kind);
template <typename Rule>
ResultType DispatchBinary(const ResultType& left, const ResultType& right, const Rule& rule) {
  if (left.Kind() == TYPE_VARIANT || right.Kind() == TYPE_VARIANT) {
    ResultType l = Unwrapped(left);   // the left first: its failure is the one told
    ResultType r = Unwrapped(right);
    return DispatchBinary(l, r, rule);
  }
  RefuseAggregateLeft(left.Kind());
  ResultType out;
  bool known = ForKind(left.Kind(), [&](auto k) {
    if constexpr (IsRuleKind(k.value)) out = rule(k, left, right);
  });
  if (!known) throw std::logic_error("unhandled type");
  return out;
}

// The order of two values of a kind; Unordered only for a NaN.
enum class Order { Less, Equal, Greater, Unordered };

template <typename T>
Order OrderOf(const T& a, const T& b) {
  return a < b ? Order::Less : (b < a ? Order::Greater : Order::Equal);
}
// The answers 0, 2 and 4 of the runtime's packed-decimal comparisons.
inline Order OrderOfPacked(int c) { return c == 2 ? Order::Equal : (c == 0 ? Order::Less : Order::Greater); }
inline Order OrderOfSign(int c) { return c < 0 ? Order::Less : (c > 0 ? Order::Greater : Order::Equal); }

// L against R by the rule of kind K (both already of K's value type).
template <int32_t K>
Order CompareAs(const KindValue<K>& l, const KindValue<K>& r) {
  if constexpr (K == TYPE_STRING) {
    return OrderOfSign(l.compare(r));   // bytes as unsigned values
  } else if constexpr (K == TYPE_NUMBER) {
    return OrderOfPacked(numCompare(&l, &r));
  } else if constexpr (K == TYPE_DATE) {
    return OrderOfPacked(numCompare(&l.day, &r.day));
  } else if constexpr (K == TYPE_DECIMAL) {
    return OrderOfPacked(decCompare(&l, &r));
  } else if constexpr (K == TYPE_TIME) {
    TIME_OF_DAY_T a, b;
    std::memcpy(&a, &l, sizeof a);
    std::memcpy(&b, &r, sizeof b);
    return OrderOfSign(timeCompare(&a, &b));
  } else if constexpr (K == TYPE_DATETIME || K == TYPE_TIMESPAN) {
    DATETIME_T a, b;
    std::memcpy(&a, &l, sizeof a);
    std::memcpy(&b, &r, sizeof b);
    return OrderOfSign(dateTimeCompare(&a, &b));
  } else if constexpr (K == TYPE_REAL || K == TYPE_FLOAT) {
    if (std::isnan(l) || std::isnan(r)) return Order::Unordered;
    return OrderOf(l, r);
  } else if constexpr (K == TYPE_CHAR) {
    return OrderOf(static_cast<signed char>(l), static_cast<signed char>(r));
  } else if constexpr (K == TYPE_ADDRESS) {
    return OrderOf(l.value, r.value);
  } else if constexpr (K == TYPE_CURRENCY) {
    return OrderOf(l.int64, r.int64);
  } else {
    return OrderOf(l, r);   // the other integers in their own order, false before true
  }
}
}  // namespace expr::impl
