// The comparisons, matches and contains: BOOLEAN answers.
#include "engine/ValueOperations.h"
#include "expr/OperatorRules.h"
#include "expr/Operators.h"

namespace expr::impl {
namespace {
// A comparison: its symbol (in the TimeSpan refusal, for the keyword form
// too) and which orders make it true.
struct Comparison {
  const char* symbol;
  bool less, equal, greater, unordered;
  bool holds(Order o) const {
    switch (o) {
      case Order::Less: return less;
      case Order::Equal: return equal;
      case Order::Greater: return greater;
      // Whatever is not one of the three orders counts as unordered.
      default: return unordered;
    }
  }
};

constexpr Comparison EQUAL{"=", false, true, false, false};
// An unordered pair counts as different, so "<>" stays the exact opposite of "=". The four
// ordering comparisons are false for such a pair, so a false "<" does not imply a true ">=".
constexpr Comparison NOT_EQUAL{"<>", true, false, true, true};
constexpr Comparison LESS{"<", true, false, false, false};
constexpr Comparison GREATER{">", false, false, true, false};
constexpr Comparison LESS_OR_EQUAL{"<=", true, true, false, false};
constexpr Comparison GREATER_OR_EQUAL{">=", false, true, true, false};

ResultType truth(bool v) { return ResultType(TYPE_BOOLEAN, v); }

template <int32_t K>
ResultType compare(const Comparison& c, const ResultType& left, const ResultType& right) {
  // Both operands are converted before the kind is looked at, left first, so a failing conversion
  // is reported ahead of the TimeSpan refusal.
  KindValue<K> a = OperandAs<K>(left);
  KindValue<K> b = OperandAs<K>(right);
  // This branch has no return value and relies on RefuseOperator not coming back. CompareAs is not
  // instantiated for TimeSpan.
  if constexpr (K == TYPE_TIMESPAN) RefuseOperator(c.symbol, K);
  else return truth(c.holds(CompareAs<K>(a, b)));
}

ResultType apply(const Comparison& c, const ResultType& left, const ResultType& right) {
  // DispatchBinary hands over the kind as a compile-time constant, and k.value picks the matching
  // instance of compare.
  return DispatchBinary(left, right, [&c](auto k, const ResultType& l, const ResultType& r) {
    return compare<k.value>(c, l, r);
  });
}
}  // namespace

ResultType EqualFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(EQUAL, left, right);
}
ResultType NotEqualFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(NOT_EQUAL, left, right);
}
ResultType LessFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(LESS, left, right);
}
ResultType GreaterFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(GREATER, left, right);
}
ResultType LessOrEqualFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(LESS_OR_EQUAL, left, right);
}
ResultType GreaterOrEqualFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(GREATER_OR_EQUAL, left, right);
}

// The right operand's text is made first, so its failure is the one told.
ResultType MatchesFunctor::operator()(const ResultType& left, const ResultType& right) const {
  std::string pattern = ResultToText(right);
  std::string text = ResultToText(left);
  return truth(MatchesPattern(text, pattern));
}
ResultType ContainsFunctor::operator()(const ResultType& left, const ResultType& right) const {
  // As with matches, the right operand is converted first and its failure is the one reported.
  std::string part = ResultToText(right);
  std::string text = ResultToText(left);
  // The search is exact, with case significant, and an empty part is found in any text.
  return truth(text.find(part) != std::string::npos);
}
}  // namespace expr::impl
