// Damaged expression texts: random runs of the grammar's own characters
// and cut-off expressions. The evaluator answers a value or one of its
// errors, the recognition and the translation always answer; nothing reads
// outside the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/CDebuggerEngine.h"
#include "expr/CExpressionEvaluator.h"
#include "expr/CRTExpressionParser.h"
#include "expr/IcodeTranslation.h"
#include "expr/ValueText.h"

namespace {
// A small deterministic generator (the tests repeat exactly).
struct Random {
  uint32_t state;
  uint32_t next() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  }
};

void add(dbg::SymbolTable& table, const std::string& name, const std::string& icode) {
  dbg::SymbolRecord r;
  r.name = name;
  r.icode = icode;
  table.emplace(name, r);
}
}  // namespace

TEST(MalformedExpression, EveryTextGivesAValueOrAnError) {
  dbg::CDebuggerEngine engine;
  dbg::ProgramSymbols& s = engine.Symbols();
  add(s.constantSymbols, "a", "|CI7");
  add(s.constantSymbols, "t", "|CS'x'");
  add(s.constantSymbols, "e", "|CS");
  add(s.fieldSymbols, "a.b", "|FS1,2");
  add(s.globalSymbols, "g", "|GB");
  add(s.globalSymbols, "v", "|V");
  const std::string pieces[] = {"a", "t", "e", "g", "v", "a.b", " ", "\t", "(", ")", "[", "]", ".", ",", "'", "\"",
                                "|", "|S", "|FS1", "$", "1", "2.5", "-", "+", "*", "/", "^", "=", "<", ">", "<>",
                                " and ", " or ", " max ", " contains ", " matches ", "iand", "e3", "f(", "#", "@"};
  const std::string completes[] = {"1 + 2 * (3 - a) = 4 or t contains 'x'", "a max (2 ^ 3) iand 6 ior 1",
                                   "'text' + \"more\" matches 't*'"};
  Random random{12345};
  int values = 0, errors = 0;
  auto run = [&](const std::string& text) {
    try {
      expr::ResultType r = expr::impl::CExpressionEvaluator(engine).Evaluate(text);
      ASSERT_TRUE(r.IsInitialised()) << text;
      expr::ResultToText(r);
      values++;
    } catch (const std::exception&) {
      errors++;
    }
    expr::IsRuntimeExpression(s, text);
    std::string posted;
    expr::RuntimeExpressionText(engine, text, &posted);
  };
  for (int i = 0; i < 20000; i++) {
    std::string text;
    for (uint32_t n = random.next() % 12; n > 0; n--) text += pieces[random.next() % std::size(pieces)];
    run(text);
  }
  // Every prefix of a complete expression.
  for (const std::string& c : completes)
    for (size_t n = 0; n <= c.size(); n++) run(c.substr(0, n));
  EXPECT_GT(values, 0);
  EXPECT_GT(errors, 0);
}
