// Calculation and movement commands: Move, Calc, Add, Subtract, Increment,
// Decrement, Append. The blanks after each item set the context code of the
// argument that follows: 1 a source value, 2 a receiving variable, 4 an
// integer variable.
#include "hintwise/Grammar.h"

namespace hintwise {
namespace impl {

void BuildCalculationRules(StatementRules& r) {
  using namespace sp;
  auto captured = r.variableReference[r.setValue()];

  // keyword _1 [operand] END | keyword _ operand _ joint _2 [variable] END
  auto valueInto = [&](auto kw, const char* joint) {
    return (kw >> blanksSet(r, 1) >> !r.operand >> end_p) |
           (kw >> blanks() >> r.operand >> blanks() >> keyword(joint) >> blanksSet(r, 2) >> !captured >> end_p);
  };
  auto integerVariable = [&](const char* kw) { return keyword(kw) >> blanksSet(r, 4) >> !r.operand >> end_p; };

  r.calculationStatements =
      valueInto(keyword("move") | keyword("calc"), "to") | valueInto(keyword("add"), "to") |
      valueInto(keyword("subtract"), "from") | integerVariable("increment") | integerVariable("decrement") |
      (keyword("append") >> blanksSet(r, 2) >> !r.operand >> end_p) |
      (keyword("append") >> blanks() >> r.operand >> blanksSet(r, 1) >> ((r.operand | end_p) % blanksSet(r, 1)) >>
       end_p);
}

}  // namespace impl
}  // namespace hintwise
