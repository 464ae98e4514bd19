// The hand-written recursive-descent grammar of the evaluator, with its
// actions on the evaluation stack.
#include "expr/CExpressionEvaluator.h"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "expr/Conversions.h"
#include "expr/Operators.h"
#include "expr/Selectors.h"
#include "expr/SymbolLookup.h"

namespace expr::impl {
namespace {
[[noreturn]] void syntaxError() { throw std::runtime_error("syntax error"); }

// These tests compare plain character values, so the process locale has no influence and bytes
// above ASCII match none of them.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isNameFirst(char c) { return isLetter(c) || c == '_' || c == '@' || c == '#'; }
bool isMemberNext(char c) { return isNameFirst(c) || isDigit(c) || c == '$'; }
bool isIdentifierNext(char c) { return isMemberNext(c) || c == '.'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A double from the digits of a real literal, whatever the process locale.
double readReal(const std::string& text) {
  // Created on the first call and kept for the life of the process, so later literals reuse it.
  static locale_t classic = newlocale(LC_ALL_MASK, "C", locale_t(0));
  return strtod_l(text.c_str(), nullptr, classic);
}

// Both operands go through double, the right one first: if neither converts, the error reported is
// the right operand's.
struct PowFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const {
    double exponent = ConvertResult<double>(right);
    return ResultType(TYPE_REAL, std::pow(ConvertResult<double>(left), exponent));
  }
};
// Both operands are already values when this runs, so a false left side doesn't stop the right one
// from being converted, or from throwing.
struct AndFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const {
    bool r = ConvertResult<bool>(right);
    bool l = ConvertResult<bool>(left);
    return ResultType(TYPE_BOOLEAN, l && r);
  }
};
struct OrFunctor {
  ResultType operator()(const ResultType& left, const ResultType& right) const {
    bool r = ConvertResult<bool>(right);
    bool l = ConvertResult<bool>(left);
    return ResultType(TYPE_BOOLEAN, l || r);
  }
};

// One evaluation: the text, the reading position and the evaluation stack.
// Every rule answers whether it matched; a rule that does not match leaves
// the position (and the stack) as it found them.
class Grammar {
 public:
  Grammar(dbg::CDebuggerEngine& engine, const std::string& text)
      : engine_(engine), text_(text), at_(0), end_(text.size()) {}

  ResultType Parse() {
    if (!expression()) syntaxError();
    skip();
    if (at_ != end_ || stack_.empty()) syntaxError();
    return pop();
  }

 private:
  // A point to return to. Rules only reduce values they pushed themselves, so the stack never
  // sinks below depth before a reset and the left operand survives a failed tail.
  struct Mark {
    size_t at, depth;
  };
  Mark mark() const { return Mark{at_, stack_.size()}; }
  // Drops the values a half-matched rule pushed, such as the index in "a[1" without its bracket.
  // It returns false so that a rule can end with "return reset(m)".
  bool reset(Mark m) {
    at_ = m.at;
    stack_.resize(m.depth);
    return false;
  }
  // Past the end this gives a NUL, which no character test accepts; a text may itself hold a NUL,
  // so the end is tested with atEnd().
  char peek(size_t ahead = 0) const { return at_ + ahead < end_ ? text_[at_ + ahead] : '\0'; }
  bool atEnd(size_t ahead = 0) const { return at_ + ahead >= end_; }
  void skip() {
    while (!atEnd() && isSpace(peek())) at_++;
  }
  ResultType pop() {
    ResultType r;
    r.swap(stack_.back());
    stack_.pop_back();
    return r;
  }
  template <typename F>
  void binary(F f) {
    // The right operand was pushed last and must come off first, otherwise 8 - 3 would be computed
    // as 3 - 8.
    ResultType right = pop();
    ResultType left = pop();
    stack_.push_back(f(left, right));
  }

  // An operator written with signs: matched as it stands.
  bool sign(const char* s) {
    skip();
    size_t n = std::strlen(s);
    if (end_ - at_ < n || text_.compare(at_, n, s) != 0) return false;
    at_ += n;
    return true;
  }
  // A keyword: any case, and no name character directly after it.
  bool keyword(const char* k) {
    // k must be given in lower case, since only the text's characters are folded. Nothing is asked
    // of the character before the keyword, so "5min 3" is read as 5 min 3.
    skip();
    size_t n = std::strlen(k);
    if (end_ - at_ < n) return false;
    for (size_t i = 0; i < n; i++)
      if (lower(text_[at_ + i]) != k[i]) return false;
    if (!atEnd(n) && isIdentifierNext(peek(n))) return false;
    at_ += n;
    return true;
  }

  bool expression() {
    // The nesting is bounded, so is the stack of this parser.
    if (nesting_ > CExpressionEvaluator::MAX_NESTING) syntaxError();
    // The outermost expression enters at 0, so 256 more can open inside it. An exception skips the
    // decrement, which does no harm because a Grammar serves a single evaluation.
    nesting_++;
    // The operand leaves one value and each tail folds it with its right side into one again. "2 +
    // 3 * 4" therefore becomes 5 and then 20.
    bool matched = operand();
    if (matched)
      while (logicalTail() || comparisonTail() || arithmeticTail() || keywordTail()) {
      }
    nesting_--;
    return matched;
  }

  bool logicalTail() {
    Mark m = mark();
    if (keyword("and") && expression()) return binary(AndFunctor()), true;
    reset(m);
    if (keyword("or") && expression()) return binary(OrFunctor()), true;
    return reset(m);
  }

  // The right side is a whole expression, so in "a = b + 1" the sum is complete before the
  // comparison is applied.
  template <typename F>
  bool comparison(const char* op, bool isKeyword, F f) {
    Mark m = mark();
    if ((isKeyword ? keyword(op) : sign(op)) && expression()) return binary(f), true;
    return reset(m);
  }
  bool comparisonTail() {
    return comparison("=", false, EqualFunctor()) || comparison("<>", false, NotEqualFunctor()) ||
           comparison("<=", false, LessOrEqualFunctor()) || comparison(">=", false, GreaterOrEqualFunctor()) ||
           comparison("<", false, LessFunctor()) || comparison(">", false, GreaterFunctor()) ||
           comparison("eq", true, EqualFunctor()) || comparison("ne", true, NotEqualFunctor()) ||
           comparison("le", true, LessOrEqualFunctor()) || comparison("ge", true, GreaterOrEqualFunctor()) ||
           comparison("lt", true, LessFunctor()) || comparison("gt", true, GreaterFunctor());
  }

  // The right side is a single operand, unlike in comparison(); this makes "10 - 4 - 3" fold as 6
  // and then 3.
  template <typename F>
  bool operation(const char* op, bool isKeyword, F f) {
    Mark m = mark();
    if ((isKeyword ? keyword(op) : sign(op)) && operand()) return binary(f), true;
    return reset(m);
  }
  bool arithmeticTail() {
    return operation("+", false, PlusFunctor()) || operation("-", false, MinusFunctor()) ||
           operation("*", false, MulFunctor()) || operation("/", false, DivFunctor()) ||
           operation("^", false, PowFunctor());
  }
  bool keywordTail() {
    return operation("min", true, MinFunctor()) || operation("max", true, MaxFunctor()) ||
           operation("iand", true, BitwiseAndFunctor()) || operation("ior", true, BitwiseOrFunctor()) ||
           operation("contains", true, ContainsFunctor()) || operation("matches", true, MatchesFunctor());
  }

  bool operand() {
    Mark m = mark();
    // Names come first and keywords are not reserved: in "1 + max", max is looked up as a symbol,
    // and if that fails the lookup error is thrown rather than "syntax error".
    if (identifier()) {
      while (selector()) {
      }
      return true;
    }
    if (literal()) return true;
    if (sign("(") && expression() && sign(")")) return true;
    return reset(m);
  }

  bool selector() {
    Mark m = mark();
    if (sign("[") && expression() && sign("]")) {
      // The index lies above the array. Both are removed only after the closing bracket has
      // matched, because from here on the rule can no longer be given up.
      ResultType index = pop();
      ResultType array = pop();
      stack_.push_back(ArrayElementOperation(array, index));
      return true;
    }
    reset(m);
    if (sign(".")) {
      skip();
      // Reads one member without dots; the loop in operand() comes back for the next. White space
      // around the dot is accepted here, but not within a name that identifier() collects.
      if (!atEnd() && isNameFirst(peek())) {
        size_t from = at_;
        while (!atEnd() && isMemberNext(peek())) at_++;
        ResultType operand = pop();
        stack_.push_back(StructMemberOperation(operand, text_.substr(from, at_ - from)));
        return true;
      }
    }
    return reset(m);
  }

  // A name, collected whole with its dots; the part that resolves is the
  // match, the rest is left to the selectors.
  bool identifier() {
    skip();
    if (atEnd() || !isNameFirst(peek())) return false;
    size_t from = at_, to = at_ + 1;
    while (to < end_ && isIdentifierNext(text_[to])) to++;
    std::string name = text_.substr(from, to - from), tried;
    ResultType result;
    // The length returned decides where reading goes on. If only "a" of "a.b.c" resolves, length
    // is 1, the position stops at the first dot, and two selector rounds read b and c.
    size_t length = ResolveIdentifier(engine_, name, &result, &tried);
    // This throws instead of returning false, so an unknown name ends the evaluation and no other
    // alternative is tried.
    if (length == 0) throw std::runtime_error("'" + tried + "': undefined symbol, or variable out of scope");
    stack_.push_back(std::move(result));
    at_ = from + length;
    return true;
  }

  bool literal() {
    skip();
    // real() must come before integer(), which would take the 1 of "1.5" and leave ".5" behind.
    // Each of these moves at_ only on success, so a failed one needs no reset.
    return real() || integer() || text('"') || text('\'');
  }

  // Digits and a point (digits on at least one side), or an exponent, or
  // both; an exponent needs its digits.
  bool real() {
    size_t p = at_;
    auto digits = [&] {
      size_t from = p;
      while (p < end_ && isDigit(text_[p])) p++;
      return p - from;
    };
    if (p < end_ && (text_[p] == '+' || text_[p] == '-')) p++;
    size_t whole = digits(), fraction = 0;
    bool point = p < end_ && text_[p] == '.';
    if (point) p++, fraction = digits();
    if (whole == 0 && fraction == 0) return false;
    bool exponent = p < end_ && (text_[p] == 'e' || text_[p] == 'E');
    if (exponent) {
      p++;
      if (p < end_ && (text_[p] == '+' || text_[p] == '-')) p++;
      // Refusing here leaves the e to the keywords: in "1eq 2", integer() then reads the 1 and eq
      // follows as the comparison.
      if (digits() == 0) return false;
    }
    if (!point && !exponent) return false;
    stack_.push_back(ResultType(TYPE_REAL, readReal(text_.substr(at_, p - at_))));
    at_ = p;
    return true;
  }

  bool integer() {
    size_t p = at_;
    bool negative = false;
    if (p < end_ && (text_[p] == '+' || text_[p] == '-')) negative = text_[p] == '-', p++;
    if (p >= end_ || !isDigit(text_[p])) return false;
    int64_t magnitude = 0;
    // The negative range reaches one further: -2147483648 is a literal, 2147483648 is not.
    // Checking after each digit also keeps the 64-bit magnitude from overflowing, however long the
    // number.
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
    for (; p < end_ && isDigit(text_[p]); p++) {
      magnitude = magnitude * 10 + (text_[p] - '0');
      if (magnitude > limit) return false;   // outside 32 bits: no literal
    }
    stack_.push_back(ResultType(TYPE_INTEGER, int32_t(negative ? -magnitude : magnitude)));
    at_ = p;
    return true;
  }

  bool text(char quote) {
    if (peek() != quote) return false;
    // Only the same quote closes the text, so one kind may stand inside the other, as in 'say
    // "x"'.
    size_t close = text_.find(quote, at_ + 1);
    if (close == std::string::npos) return false;
    stack_.push_back(ResultType(TYPE_STRING, text_.substr(at_ + 1, close - at_ - 1)));
    at_ = close + 1;
    return true;
  }

  dbg::CDebuggerEngine& engine_;
  const std::string& text_;
  size_t at_, end_;
  int nesting_ = 0;
  std::vector<ResultType> stack_;
};
}  // namespace

ResultType CExpressionEvaluator::Evaluate(const std::string& text) {
  // Held until parsing ends, because names are resolved and operators applied while the text is
  // being read. The mutex is recursive, so a thread that already holds it may evaluate.
  std::lock_guard<std::recursive_mutex> g(dbg::CDebuggeeContext::Get().Lock());
  Grammar grammar(engine_, text);
  return grammar.Parse();
}
}  // namespace expr::impl
