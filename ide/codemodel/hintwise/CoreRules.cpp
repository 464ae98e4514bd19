// The core of the statement grammar: the start rule, names, operands,
// strings, bar constants and variable references.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

StatementRules::StatementRules(CHintwiseParser& p) : parser(p) {
  BuildCoreRules(*this);
  BuildExpressionRules(*this);
  BuildCalculationRules(*this);
  BuildFlowRules(*this);
  BuildMessageRules(*this);
  BuildSystemRules(*this);
  BuildChannelRules(*this);
  BuildReportRules(*this);
  BuildDeclarationRules(*this);
  BuildDatabaseRules(*this);
}

void BuildCoreRules(StatementRules& r) {
  using namespace sp;
  CHintwiseParser* p = &r.parser;

  // An empty line or a first word still being typed asks for the command
  // list with the data types.
  r.startRule = (*space_p >> r.statement) | (*space_p >> !r.word >> end_p[r.set(29)]);

  // Each family fills its group rule in a file of its own.
  r.statement = r.declarationStatements | r.calculationStatements | r.flowStatements | r.messageStatements |
                r.databaseStatements | r.channelStatements | r.systemStatements | r.reportStatements;

  r.word = nameFirst() >> *nameRest();

  r.valueText = (ch_p('"') >> (*(anychar_p - '"'))[r.setValue()] >> (ch_p('"') | end_p)) |
                (ch_p('\'') >> (*(anychar_p - '\''))[r.setValue()] >> (ch_p('\'') | end_p)) |
                (+(anychar_p - space_p))[r.setValue()];

  r.operand = r.variableReference[r.setValue()] | real_p[r.clear()] | r.stringLiteral | r.barConstant |
              r.parenthesizedExpression;

  // Closed on the line; the opening quote clears the context.
  r.stringLiteral = (ch_p('"')[r.clear()] >> *(anychar_p - '"' - '\n') >> '"') |
                    (ch_p('\'')[r.clear()] >> *(anychar_p - '\'' - '\n') >> '\'');

  r.barConstant = ch_p('|')[r.clear()] >> *graph_p;

  r.variableReference = nameFirst() >> *chset<>("a-zA-Z0-9_@#$") >>
                        !(*space_p >> (r.arrayIndexer | r.memberAccess[ParserEnableAutoList{p, true}]));

  r.arrayIndexer = (ch_p('[') >> *space_p)[r.set(6)] >> !r.expressionBody >>
                   (end_p[ParserSetBrokenVariableRef{p}] | ch_p(']')[r.clear()]) >> !(*space_p >> r.arrayIndexer) >>
                   !(*space_p >> r.memberAccess[r.set(2, true, true)]);

  r.memberAccess = ch_p('.') >> !r.variableReference;
}

}  // namespace impl
}  // namespace hintwise
