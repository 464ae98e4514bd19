// The statement grammar of the completion context parser: a recursive-descent
// grammar without a skipper (every blank is matched explicitly) whose
// keywords compare without regard to case. The rule set is built the first
// time the grammar parses and kept. Each statement family fills its group
// rule in a file of its own.
#pragma once
#include <type_traits>

#include <boost/spirit/include/classic_chset.hpp>
#include <boost/spirit/include/classic_core.hpp>
#include <boost/spirit/include/classic_functor_parser.hpp>
#include <boost/spirit/include/classic_loops.hpp>

#include "hintwise/ParserActions.h"

namespace hintwise {
namespace impl {

namespace sp = boost::spirit::classic;
typedef sp::scanner<const char*> Scanner;
typedef sp::rule<Scanner> Rule;

struct StatementRules {
  explicit StatementRules(CHintwiseParser& p);
  StatementRules(const StatementRules&) = delete;
  StatementRules& operator=(const StatementRules&) = delete;

  CHintwiseParser& parser;

  // Core rules.
  // variableReference also takes its chain of indexers and members.
  Rule startRule, statement, word, valueText, operand, stringLiteral, barConstant, variableReference;
  // The eight statement groups, tried in this order.
  Rule declarationStatements, calculationStatements, flowStatements, messageStatements, databaseStatements,
      channelStatements, systemStatements, reportStatements;
  // Expressions.
  Rule parenthesizedExpression, expressionBody, expressionTerm, addressOf, functionCall, argumentList,
      operatorTail, arithmeticOperator, comparisonOperator, logicalOperator, bitwiseOperator;
  // Messages.
  Rule getCommand, setCommand, sendCommand, messageArgument, messageArguments;

  // Commands nested after If, Else and Case: how deep the parse is now.
  int statementDepth = 0;

  // Action makers.
  ParserSetAction set(int code, bool autoList = false, bool clearValue = true) {
    return ParserSetAction{&parser, code, autoList, clearValue};
  }
  ParserClearAction clear() { return ParserClearAction{&parser}; }
  ParserSetValue setValue() { return ParserSetValue{&parser}; }
};

// One or more blanks.
inline auto blanks() { return +sp::space_p; }
// One or more blanks that set context code c as they match.
inline auto blanksSet(StatementRules& r, int code, bool autoList = false) {
  return (+sp::space_p)[r.set(code, autoList, true)];
}
// A keyword, without regard to case, with no check of what follows it.
inline auto keyword(const char* text) { return sp::as_lower_d[text]; }
// The characters of a name (a period allowed after the first).
inline auto nameFirst() { return sp::chset<>("a-zA-Z_@#$"); }
inline auto nameRest() { return sp::chset<>("a-zA-Z0-9_@#$."); }

// A command nested in another (after If, Else, Case): the statement rule,
// refused past the nesting limit so a long line of nested commands cannot
// exhaust the stack.
struct NestedStatementParser {
  typedef sp::nil_t result_t;
  StatementRules* r;
  template <typename ScannerT>
  std::ptrdiff_t operator()(const ScannerT& scan, result_t&) const {
    if (r->statementDepth >= HINTWISE_NESTING_LIMIT) return -1;
    ++r->statementDepth;
    std::ptrdiff_t length = r->statement.parse(scan).length();
    --r->statementDepth;
    return length;
  }
};
inline sp::functor_parser<NestedStatementParser> nestedStatement(StatementRules& r) {
  return sp::functor_parser<NestedStatementParser>(NestedStatementParser{&r});
}

void BuildCoreRules(StatementRules& r);
void BuildExpressionRules(StatementRules& r);
void BuildCalculationRules(StatementRules& r);
void BuildFlowRules(StatementRules& r);
void BuildMessageRules(StatementRules& r);
void BuildSystemRules(StatementRules& r);
void BuildChannelRules(StatementRules& r);
void BuildReportRules(StatementRules& r);
void BuildDeclarationRules(StatementRules& r);
void BuildDatabaseRules(StatementRules& r);

class Grammar : public sp::grammar<Grammar> {
 public:
  explicit Grammar(CHintwiseParser& p) : parser(p) {}
  CHintwiseParser& parser;

  template <typename ScannerT>
  struct definition : StatementRules {
    static_assert(std::is_same_v<ScannerT, Scanner>, "the grammar parses plain character ranges only");
    explicit definition(const Grammar& g) : StatementRules(g.parser) {}
    const Rule& start() const { return startRule; }
  };
};

}  // namespace impl
}  // namespace hintwise
