// The arithmetic operators + - * / by the kind of the left operand.
#include <limits>

#include "engine/ValueOperations.h"
#include "expr/OperatorRules.h"
#include "expr/Operators.h"

namespace expr::impl {
namespace {
enum class Arith { PLUS, MINUS, MUL, DIV };

const char* symbol(Arith op) {
  switch (op) {
    case Arith::PLUS: return "+";
    case Arith::MINUS: return "-";
    case Arith::MUL: return "*";
    default: return "/";
  }
}

[[noreturn]] void divisionByZero() { throw std::runtime_error("division by zero"); }

// ---- integers -----------------------------------------------------------------

// The integer kinds wrap to their width: the low bits of the exact result.
// A quotient is truncated toward zero; dividing by -1 negates with
// wrapping, so the lowest value / -1 gives the dividend.
template <typename T>
T integerOp(Arith op, T a, T b) {
  using S = std::conditional_t<std::is_same_v<T, char>, signed char, T>;   // CHAR is signed
  using U = std::make_unsigned_t<S>;
  uint64_t x = U(S(a)), y = U(S(b));
  switch (op) {
    case Arith::PLUS: return T(U(x + y));
    case Arith::MINUS: return T(U(x - y));
    case Arith::MUL: return T(U(x * y));
    default: break;
  }
  if (b == 0) divisionByZero();
  if constexpr (std::is_signed_v<S>) {
    if (S(b) == -1) return T(U(0 - x));
    return T(S(S(a) / S(b)));
  } else {
    return T(S(a) / S(b));
  }
}

// ---- CURRENCY: counts of ten-thousandths, scaled in 128 bits ------------------

enum : uint64_t { CURRENCY_UNIT = 10000 };

struct Wide {
  uint64_t high, low;
};

Wide wideProduct(uint64_t a, uint64_t b) {
  uint64_t a0 = uint32_t(a), a1 = a >> 32, b0 = uint32_t(b), b1 = b >> 32;
  uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  uint64_t middle = (p00 >> 32) + uint32_t(p01) + uint32_t(p10);
  return Wide{p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | uint32_t(p00)};
}

// The low 64 bits of n / d, bit by bit. d is 1 to 2^63 (a count's
// magnitude or the unit), so the rest, below d, never outgrows 64 bits.
uint64_t wideQuotientLow(Wide n, uint64_t d) {
  uint64_t quotient = 0, rest = 0;
  for (int i = 127; i >= 0; i--) {
    uint64_t bit = i >= 64 ? (n.high >> (i - 64)) & 1 : (n.low >> i) & 1;
    rest = (rest << 1) | bit;
    quotient <<= 1;
    if (rest >= d) rest -= d, quotient |= 1;
  }
  return quotient;
}

uint64_t magnitude(int64_t v) { return v < 0 ? 0 - uint64_t(v) : uint64_t(v); }

// '*': the exact product of the counts / 10000; '/': the dividend's count
// x 10000 / the divisor's count; both truncated toward zero, low 64 bits
// kept. '+' and '-' wrap.
CY currencyOp(Arith op, CY a, CY b) {
  uint64_t x = uint64_t(a.int64), y = uint64_t(b.int64);
  switch (op) {
    case Arith::PLUS: return CY{int64_t(x + y)};
    case Arith::MINUS: return CY{int64_t(x - y)};
    default: break;
  }
  bool negative = (a.int64 < 0) != (b.int64 < 0);
  uint64_t q;
  if (op == Arith::MUL) {
    q = wideQuotientLow(wideProduct(magnitude(a.int64), magnitude(b.int64)), CURRENCY_UNIT);
  } else {
    if (b.int64 == 0) divisionByZero();
    q = wideQuotientLow(wideProduct(magnitude(a.int64), CURRENCY_UNIT), magnitude(b.int64));
  }
  return CY{int64_t(negative ? 0 - q : q)};
}

// ---- the other numbers --------------------------------------------------------

// The x87 unit rounds a result to its own 64-bit significand, and storing
// it as a double rounds it again, which can miss the correctly rounded
// double by one unit (1 + (2^-53 + 2^-105) would give 1). The reals are
// therefore computed in the SSE unit, which rounds once, in the value's
// own precision. Its callers use the x87 unit, so the function takes and
// gives its values by address and is never inlined or given a private
// calling convention.
#if defined(__i386__) && !defined(__SSE2_MATH__)
#define ROUNDED_ONCE __attribute__((target("sse2,fpmath=sse"), noipa))
#else
#define ROUNDED_ONCE
#endif

// IEEE arithmetic in the value's own precision; a zero divisor gives an
// infinity or NaN.
template <typename T>
ROUNDED_ONCE void realOp(Arith op, const T& a, const T& b, T& r) {
  switch (op) {
    case Arith::PLUS: r = a + b; break;
    case Arith::MINUS: r = a - b; break;
    case Arith::MUL: r = a * b; break;
    default: r = a / b; break;
  }
}

MXBCD_T numberOp(Arith op, const MXBCD_T& a, const MXBCD_T& b) {
  MXBCD_T r;
  switch (op) {
    case Arith::PLUS: numAdd(&a, &b, &r); break;
    case Arith::MINUS: numSub(&a, &b, &r); break;
    case Arith::MUL: numMul(&a, &b, &r); break;
    default: numDiv(&a, &b, &r); break;
  }
  return r;
}

SUPERBCD_s decimalOp(Arith op, const SUPERBCD_s& a, const SUPERBCD_s& b) {
  SUPERBCD_s r;
  switch (op) {
    case Arith::PLUS: decAdd(&a, &b, &r); break;
    case Arith::MINUS: decSub(&a, &b, &r); break;
    case Arith::MUL: decMul(&a, &b, &r); break;
    default: decDiv(&a, &b, &r); break;
  }
  return r;
}

// ---- texts, truth values, addresses -------------------------------------------

// Blanks are the space character alone.
std::string withoutTrailingBlanks(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }
std::string withoutLeadingBlanks(const std::string& s) {
  size_t first = s.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first);
}

std::string textOp(Arith op, const std::string& a, const std::string& b) {
  switch (op) {
    case Arith::PLUS: return a + b;
    case Arith::MINUS: return withoutTrailingBlanks(a) + withoutLeadingBlanks(b);
    case Arith::MUL: return withoutTrailingBlanks(a) + " " + withoutLeadingBlanks(b);
    default: RefuseOperator(symbol(op), TYPE_STRING);
  }
}

// ---- the rule of each left kind -----------------------------------------------

// A DATE computes on its day number. '+' and '-' take a NUMBER on the right
// (a DATE on the right of '-' gives the NUMBER of days between), '*' and
// '/' a DATE; the day number is neither rounded nor checked.
ResultType dateArithmetic(Arith op, const ResultType& left, const ResultType& right) {
  CMXDate a = OperandAs<TYPE_DATE>(left);
  if (op == Arith::MINUS && right.Kind() == TYPE_DATE)
    return ResultType(TYPE_NUMBER, numberOp(op, a.day, ConvertResult<MXBCD_T>(right)));
  MXBCD_T b = op == Arith::PLUS || op == Arith::MINUS ? ConvertResult<MXBCD_T>(right)
                                                      : OperandAs<TYPE_DATE>(right).day;
  return ResultType(TYPE_DATE, CMXDate{numberOp(op, a.day, b)});
}

template <int32_t K>
ResultType arithmetic(Arith op, const ResultType& left, const ResultType& right) {
  if constexpr (K == TYPE_DATE) {
    return dateArithmetic(op, left, right);
  } else if constexpr (K == TYPE_DATETIME) {
    DateTime a = OperandAs<K>(left);
    if (op == Arith::PLUS) return ResultType(TYPE_DATETIME, DateTimeAddSpan(a, ConvertResult<TimeSpan>(right)));
    DateTime b = OperandAs<K>(right);
    if (op == Arith::MINUS) return ResultType(TYPE_TIMESPAN, DateTimeDifference(a, b));
    RefuseOperator(symbol(op), K);
  } else {
    KindValue<K> a = OperandAs<K>(left);
    KindValue<K> b = OperandAs<K>(right);
    if constexpr (IsIntegerKind(K)) {
      return ResultType(K, integerOp(op, a, b));
    } else if constexpr (K == TYPE_CURRENCY) {
      return ResultType(K, currencyOp(op, a, b));
    } else if constexpr (K == TYPE_REAL || K == TYPE_FLOAT) {
      KindValue<K> r;
      realOp(op, a, b, r);
      return ResultType(K, r);
    } else if constexpr (K == TYPE_NUMBER) {
      return ResultType(K, numberOp(op, a, b));
    } else if constexpr (K == TYPE_DECIMAL) {
      return ResultType(K, decimalOp(op, a, b));
    } else if constexpr (K == TYPE_STRING) {
      return ResultType(K, textOp(op, a, b));
    } else if constexpr (K == TYPE_LOGICAL || K == TYPE_BOOLEAN) {
      if (op == Arith::PLUS) return ResultType(K, a || b);
      if (op == Arith::MINUS) return ResultType(K, a != b);
      RefuseOperator(symbol(op), K);
    } else if constexpr (K == TYPE_ADDRESS) {
      if (op == Arith::PLUS) return ResultType(K, ProgramAddress{a.value + b.value});
      if (op == Arith::MINUS) return ResultType(K, ProgramAddress{a.value - b.value});
      RefuseOperator(symbol(op), K);
    } else if constexpr (K == TYPE_TIME) {
      if (op == Arith::MINUS) return ResultType(TYPE_TIMESPAN, TimeDifference(a, b));
      RefuseOperator(symbol(op), K);
    } else {
      static_assert(K == TYPE_TIMESPAN, "every rule kind has its arithmetic");
      RefuseOperator(symbol(op), K);
    }
  }
}

ResultType apply(Arith op, const ResultType& left, const ResultType& right) {
  return DispatchBinary(left, right, [op](auto k, const ResultType& l, const ResultType& r) {
    return arithmetic<k.value>(op, l, r);
  });
}
}  // namespace

ResultType PlusFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(Arith::PLUS, left, right);
}
ResultType MinusFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(Arith::MINUS, left, right);
}
ResultType MulFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(Arith::MUL, left, right);
}
ResultType DivFunctor::operator()(const ResultType& left, const ResultType& right) const {
  return apply(Arith::DIV, left, right);
}
}  // namespace expr::impl
