// Parenthesised expressions as they are typed: operands, operators without
// precedence, function calls with their argument lists (each call opens a
// parameter block, the closing parenthesis returns to the enclosing one) and
// the address operator.
#include <cctype>

#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {
namespace {

// An operator word: the word followed by no name character; the expression
// context is set once a blank follows it.
auto operatorWord(StatementRules& r, const char* text) {
  using namespace sp;
  return as_lower_d[text] >> ~eps_p(chset<>("a-zA-Z0-9_@#$.")) >> !((+space_p)[r.set(6)]) >> *space_p;
}

// expressionBody = expressionTerm !(blanks[clear]) !(operatorTail !expressionBody),
// matched by a loop over the terms and operators rather than a recursion per
// operator, so that a long line of operators cannot exhaust the stack. An
// operator's rest is optional, so which operator matches is decided by its
// own characters and the actions run as in the recursive form.
struct OperatorChain {
  typedef sp::nil_t result_t;
  StatementRules* r;
  template <typename ScannerT>
  std::ptrdiff_t operator()(const ScannerT& scan, result_t&) const {
    Iter& at = scan.first;
    const Iter begin = at;
    if (!r->expressionTerm.parse(scan)) {
      at = begin;
      return -1;
    }
    for (;;) {
      Iter blanks = at;
      while (at != scan.last && std::isspace(static_cast<unsigned char>(*at))) ++at;
      if (at != blanks) r->clear()(blanks, at);
      Iter before = at;
      if (!r->operatorTail.parse(scan)) {
        at = before;
        break;
      }
      Iter term = at;
      if (!r->expressionTerm.parse(scan)) {
        at = term;
        break;
      }
    }
    return at - begin;
  }
};
}  // namespace

void BuildExpressionRules(StatementRules& r) {
  using namespace sp;
  CHintwiseParser* p = &r.parser;
  r.parenthesizedExpression = (ch_p('(') >> *space_p)[r.set(6)] >>
                              !(r.expressionBody - (end_p | ch_p(')'))) >>
                              (end_p | ch_p(')')[r.clear()]);

  // Between a term and an operator no list is offered.
  r.expressionBody = functor_parser<OperatorChain>(OperatorChain{&r});

  r.expressionTerm = r.addressOf | (eps_p(nameFirst() >> *nameRest() >> *space_p >> '(') >> r.functionCall) |
                     r.operand;

  r.addressOf = ch_p('&')[r.set(3, true, true)] >>
                !(*space_p >> r.variableReference[r.setValue()] >> !((+space_p)[r.clear()]));

  r.functionCall = r.word[ParserSetParameterBlockStart{p, 0, true}] >> *space_p >>
                   (ch_p('(') >> *space_p)[r.set(6)][ParserSetParameterBlockArgumentListStart{p}] >>
                   !r.argumentList >>
                   (end_p | ch_p(')')[r.clear()][ParserPopParameterBlock{p}]);

  r.argumentList = (r.expressionBody | end_p) %
                   ((ch_p(',') >> *space_p)[r.set(6)][ParserIncrementParameter{p}]);

  r.arithmeticOperator = (ch_p('+')[r.set(6)] >> *space_p) |
                         (ch_p('-')[r.set(6)] >> *space_p) |
                         (ch_p('*')[r.set(6)] >> *space_p) |
                         (ch_p('/')[r.set(6)] >> *space_p) |
                         (ch_p('^')[r.set(6)] >> *space_p);

  r.comparisonOperator = (str_p("<>")[r.set(6)] >> *space_p) |
                         (str_p("<=")[r.set(6)] >> *space_p) |
                         (ch_p('<')[r.set(6)] >> *space_p) |
                         (ch_p('=')[r.set(6)] >> *space_p) |
                         (str_p(">=")[r.set(6)] >> *space_p) |
                         (ch_p('>')[r.set(6)] >> *space_p) | operatorWord(r, "lt") |
                         operatorWord(r, "le") | operatorWord(r, "eq") | operatorWord(r, "ne") |
                         operatorWord(r, "ge") | operatorWord(r, "gt");

  r.logicalOperator = operatorWord(r, "and") | operatorWord(r, "or");
  r.bitwiseOperator = operatorWord(r, "iand") | operatorWord(r, "ior");

  // An operator and the blanks after it; the operand that follows is
  // expressionBody's.
  r.operatorTail = r.arithmeticOperator | r.comparisonOperator | r.logicalOperator | r.bitwiseOperator |
                   operatorWord(r, "min") | operatorWord(r, "max") | operatorWord(r, "contains") |
                   operatorWord(r, "matches");
}

}  // namespace impl
}  // namespace hintwise
