// The binary operators of the debugger's expressions: + - * /, ior and iand,
// the six comparisons, matches and contains, max and min.
//
// Every operator is a stateless function object over two results (the left
// operand written first) that returns a new rvalue with all flags clear; the
// operands are only read (an lvalue reads the paused program) and never
// changed. They share one dispatch:
//   1. a VARIANT on either side (the left first) is replaced by the value it holds
//      (ResultFromVariant) and the operator applied again;
//   2. a struct, array or row id on the left is refused at once, without a
//      conversion ("invalid use of struct type in binary operation", ...),
//      and a left result of no kind (-1, 23, above 25) is the logic_error
//      "unhandled type";
//   3. otherwise the left operand's kind alone picks the rule, which
//      converts the left operand and then the right one (ConvertResult, or
//      ResultToText for a STRING) and computes or refuses. A failed
//      conversion passes its own failure, even where the rule would refuse.
// Refusals are runtime_error with the operator and the left kind named
// ("binary operator '/' not supported by type String"). Nothing traps:
// integer division by zero is the runtime_error "division by zero".
#pragma once
#include "expr/ResultType.h"

namespace expr::impl {
// Arithmetic. Integer kinds wrap to their width (a quotient truncated
// toward zero; the lowest value / -1 gives the dividend); REAL and FLOAT
// are IEEE (a zero divisor gives an infinity or NaN); NUMBER and DECIMAL
// use the runtime's own arithmetic (a zero divisor gives 0); CURRENCY
// scales its products and quotients exactly, truncated toward zero. Texts
// join ('+' as they are, '-' trimmed of the blanks between them, '*' with
// one blank between); truth values '+' is or, '-' differs; addresses add
// and subtract; dates work on their day numbers (DATE - DATE is a NUMBER);
// TIME - TIME and DATETIME - DATETIME are spans, DATETIME + span a
// date-time; TIMESPAN on the left is refused.
struct PlusFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct MinusFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct MulFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct DivFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};

// ior and iand: the bits of the integer kinds and of CURRENCY's count, or
// and and of truth values; the result has the left kind. Every other kind
// is refused once both operands have converted to it.
struct BitwiseOrFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct BitwiseAndFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};

// Comparisons: a BOOLEAN whatever the operands. Texts compare byte by byte
// (case and trailing blanks count), NUMBER, DATE and DECIMAL exactly, TIME
// and DATETIME field by field (no fraction), integers, addresses and
// CURRENCY counts in their own signed or unsigned order, truth values false
// before true, REAL and FLOAT in IEEE order (a NaN makes every comparison
// false but <>). TIMESPAN on the left is refused after both conversions.
struct EqualFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct NotEqualFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct LessFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct GreaterFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct LessOrEqualFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct GreaterOrEqualFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};

// matches and contains: a BOOLEAN over the two operands' texts, the right
// operand's text made first (its failure wins). The left text matches the
// right one as a pattern ('?' one character, '*' the rest, trailing blanks
// of the text ignored); contains finds the right text in the left, byte
// for byte (the empty text is in every text).
struct MatchesFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct ContainsFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};

// max and min: the greater or smaller of the two operands, both in the left
// operand's kind, compared as the comparisons do; on equality, and when a
// REAL or FLOAT comparison is unordered, the right operand's value. STRING
// and TIMESPAN on the left are refused after both conversions.
struct MaxFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
struct MinFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const;
};
}  // namespace expr::impl
