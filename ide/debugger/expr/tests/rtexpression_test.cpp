// Recognition of the expressions that need the running program.
#include <gtest/gtest.h>

#include "engine/ProgramSymbols.h"
#include "expr/CRTExpressionParser.h"

TEST(RuntimeExpression, CallsAndListedTableFieldsNeedTheRuntime) {
  dbg::ProgramSymbols symbols;
  dbg::SymbolRecord field;
  field.name = "customer.name";
  field.icode = "|FS3,2";
  symbols.fieldSymbols.emplace(field.name, field);
  struct Case {
    const char* text;
    bool runtime;
  } cases[] = {
      {"GetName(x)", true},
      {"obj.Method ( 1 )", true},
      {"f\t(1)", true},
      {"x + f(1)", true},
      {"\"f(1)\"", false},          // inside quotes
      {"'f(1)'", false},
      {"'a\"' + f(1)", true},       // the other quote does not end a text
      {"Customer.Name", true},
      {"CUSTOMER.NAME = 'x'", true},
      {"1 + customer.name", true},
      {"s.m", false},               // a struct member, not a field
      {"s.m + f(1)", false},        // the scan ends after the first dotted name
      {"Customer.Name.x", false},   // the whole dotted name is looked up
      {"x max (y)", false},
      {"x MAX(y)", false},
      {"a and(b)", false},
      {"a or (b)", false},
      {"x contains(y)", false},
      {"maxi(y)", true},
      {"android(1)", true},
      {"a@b(1)", true},             // found from the "@" on
      {"12f(1)", true},             // inside a longer word
      {"$f(1)", true},
      {"f", false},
      {"(y)", false},
      {"", false},
      {"12", false},
      {"a + b", false},
      {"1.5 + x", false},
      {"\"abc f(1)", false},        // an unterminated quote hides the rest
      {"'abc Customer.Name", false},
      {"Customer.Name\"", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expr::IsRuntimeExpression(symbols, c.text), c.runtime) << c.text;
    expr::CRTExpressionParser parser(symbols);
    EXPECT_EQ(parser.Parse(c.text), c.runtime) << c.text;
    EXPECT_FALSE(parser.Parse("12")) << "the flag is cleared at every scan";
  }
  // A word of a million name characters is scanned in one pass, whatever
  // follows it.
  const std::string word(1000000, 'x');
  struct Long {
    std::string text;
    bool runtime;
  } longs[] = {
      {word, false},
      {word + " (1)", true},
      {word + "@(1)", true},                  // the call from the "@" on
      {word + "@y", false},
      {word + "customer.name", false},        // the dotted name runs from the word's start
      {"a + " + word + ".b + f(1)", false},
      {word + " + Customer.Name", true},
  };
  for (const Long& c : longs) EXPECT_EQ(expr::IsRuntimeExpression(symbols, c.text), c.runtime) << c.text.substr(c.text.size() - 20);
}
