// Flow-control commands: If, Else, While, Until, For, Case, For_All,
// Procedure_Return, Function_Return, Error. After a condition (If, Case) and
// after Else a command may follow on the line: the blanks offer the command
// list (code 30) and the nested command completes as at the line start.
// Codes: 1 a value, 2 a condition or loop variable.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

void BuildFlowRules(StatementRules& r) {
  using namespace sp;
  auto captured = r.variableReference[r.setValue()];
  auto condition = [&](const char* kw) { return keyword(kw) >> blanksSet(r, 2) >> !r.operand >> end_p; };
  auto notWord = keyword("not");

  r.flowStatements =
      // If
      (keyword("if") >> blanksSet(r, 2) >> !r.operand >> end_p) |
      (keyword("if") >> blanks() >> notWord >> blanksSet(r, 2) >> !r.operand >> end_p) |
      (keyword("if") >> !(blanks() >> notWord) >> blanks() >> r.operand >> blanksSet(r, 30) >> !r.word >> end_p) |
      (keyword("if") >> !(blanks() >> notWord) >> blanks() >> r.operand >> blanks() >> nestedStatement(r)) |
      // Else
      (keyword("else") >> blanksSet(r, 30) >> !r.word >> end_p) |
      (keyword("else") >> blanks() >> nestedStatement(r)) |
      condition("while") | condition("until") |
      // For
      (keyword("for") >> blanksSet(r, 2) >> !captured >> end_p) |
      (keyword("for") >> blanks() >> r.variableReference >> blanks() >> keyword("from") >> blanksSet(r, 1) >>
       !r.operand >> end_p) |
      (keyword("for") >> blanks() >> r.variableReference >> blanks() >> keyword("from") >> blanks() >> r.operand >>
       blanks() >> keyword("to") >> blanksSet(r, 1) >> !r.operand >> end_p) |
      // Case
      (keyword("case") >> blanksSet(r, 2) >> !r.operand >> end_p) |
      (keyword("case") >> blanks() >> r.operand >> blanksSet(r, 30) >> !r.word >> end_p) |
      (keyword("case") >> blanks() >> r.operand >> blanks() >> nestedStatement(r)) |
      condition("for_all") |
      ((keyword("procedure_return") | keyword("function_return")) >> blanksSet(r, 1) >> !r.operand >> end_p) |
      // Error: number, then text
      (keyword("error") >> blanksSet(r, 1) >> !r.operand >> end_p) |
      (keyword("error") >> blanks() >> r.operand >> blanksSet(r, 1) >> !r.operand >> end_p);
}

}  // namespace impl
}  // namespace hintwise
