// The evaluator's grammar without a program: literals, operator grouping,
// keywords, token boundaries, the nesting bound and symbolic constants.
#include <gtest/gtest.h>

#include <string>

#include "engine/CDebuggerEngine.h"
#include "expr/CExpressionEvaluator.h"
#include "expr/ValueText.h"

namespace {
// What an evaluation gives: "KIND TEXT", "error: TEXT" for a runtime_error,
// "logic: TEXT" for a logic_error.
class Evaluator : public ::testing::Test {
 protected:
  // A new evaluator is made for each text, so the constants in engine_ are what carries over from
  // one case to the next. Making the text is inside the try as well, so a failure in ResultToText
  // is reported like one in Evaluate. The kind is written as its number: the integer 12 gives "3
  // 12".
  std::string outcome(const std::string& text) {
    try {
      expr::ResultType r = expr::impl::CExpressionEvaluator(engine_).Evaluate(text);
      return std::to_string(r.Kind()) + " " + expr::ResultToText(r);
    } catch (const std::runtime_error& e) {
      return std::string("error: ") + e.what();
    } catch (const std::logic_error& e) {
      return std::string("logic: ") + e.what();
    }
  }
  // The key and the record's name are both put in lower case, so a lookup has to fold the typed
  // name in the same way; "SINGLE" finds the constant defined as "Single". The icode is stored as
  // it is, and a malformed one shows up when an expression uses the name.
  void constant(const std::string& name, const std::string& icode) {
    dbg::SymbolRecord r;
    r.name = dbg::LowerAscii(name);
    r.icode = icode;
    engine_.Symbols().constantSymbols.emplace(r.name, r);
  }
  struct Case {
    const char* text;
    std::string expected;
  };
  // Constants must be registered before this runs, as the texts are evaluated here. The source
  // text itself labels a failure.
  void check(std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
  }
  // gtest builds a new fixture for each test, so constants added in one test are not seen in
  // another.
  dbg::CDebuggerEngine engine_;   // no program: no locals, globals or fields
};

const std::string SYNTAX = "error: syntax error";
// Kind number and blank as outcome writes them. An empty string's outcome is therefore just
// STRING, with its trailing blank.
const std::string INTEGER = "3 ", REAL = "5 ", STRING = "0 ", BOOLEAN = "16 ";
}  // namespace

// A decimal point or an exponent makes a number REAL, and an exponent needs digits. A sign is read
// as part of the digits, which is why -2147483648 fits in 32 bits while 2147483648 without a sign
// is an error. Either quote character can enclose a text that contains the other one.
TEST_F(Evaluator, LiteralsByKind) {
  check({
      {"12", INTEGER + "12"},
      {"12.", REAL + "12"},
      {".5", REAL + "0.5"},
      {"1e3", REAL + "1000"},
      {"1.e3", REAL + "1000"},
      {"2.5E-1", REAL + "0.25"},
      {"1e", SYNTAX},                    // the integer 1 and a stray letter
      {"1.5e+", SYNTAX},
      {".", SYNTAX},
      {"2147483647", INTEGER + "2147483647"},
      {"2147483648", SYNTAX},            // no literal outside 32 bits
      {"-2147483648", INTEGER + "-2147483648"},
      {"-2147483649", SYNTAX},
      {"2147483648.0", REAL + "2147483648"},
      {"007", INTEGER + "7"},
      {"'it\"s'", STRING + "it\"s"},
      {"\"it's\"", STRING + "it's"},
      {"'it's'", SYNTAX},                // the text ends at the second quote
      {"\"a\\\"", STRING + "a\\"},       // no escapes
      {"\"\"", STRING},
      {"''", STRING},
      {"\"open", SYNTAX},
      {"-5", INTEGER + "-5"},
      {"+2.5", REAL + "2.5"},
      {"-x", SYNTAX},                    // no unary operators
      {"- 5", SYNTAX},                   // a sign belongs to the digits
  });
}

// No operator here binds tighter than another: 2 + 3 * 4 is (2 + 3) * 4 = 20, and 6 iand 3 ior 8
// is 2 ior 8 = 10. 10 / 4 * 4 gives 8 because the integer division leaves 2. In "2 -3" the minus
// follows an operand and so subtracts, though the same characters would be a literal at the start
// of an operand.
TEST_F(Evaluator, ArithmeticAndKeywordOperatorsShareOneLevelLeftToRight) {
  constant("x", "|CI2");
  check({
      {"2 + 3 * 4", INTEGER + "20"},
      {"2 * 3 + 4", INTEGER + "10"},
      {"2 ^ 3 * 2", REAL + "16"},
      {"1 + 2 * 3", INTEGER + "9"},
      {"(1 + 2) * 3", INTEGER + "9"},
      {"1 + (2 * 3)", INTEGER + "7"},
      {"2 - -3", INTEGER + "5"},
      {"2 -3", INTEGER + "-1"},
      {"10 / 4 * 4", INTEGER + "8"},
      {"1 max 5 - 2", INTEGER + "3"},
      {"5 MIN 3 + 1", INTEGER + "4"},
      {"6 iand 3 ior 8", INTEGER + "10"},
      {"'ab' + 'cd' contains 'bc'", BOOLEAN + "true"},
      {"'abc' matches 'a*'", BOOLEAN + "true"},
      {"'ab' matches 'a?c'", BOOLEAN + "false"},
      {"2 ^ 0.5 * 2 ^ 2", REAL + "8"},   // ((2 ^ 0.5) * 2) ^ 2
  });
}

// The right side of a comparison or of and/or runs to the end of the expression or the closing
// parenthesis. In "2 < 3 and 4" the right side is true, which becomes 1 for the INTEGER on the
// left, and 2 < 1 is false. Arithmetic binds tighter, so 1 + 2 = 3 adds first.
TEST_F(Evaluator, ComparisonsAndLogicalOperatorsTakeTheWholeRest) {
  constant("x", "|CI2");
  check({
      {"1 + 2 = 3", BOOLEAN + "true"},
      {"x = 1 or x = 2", BOOLEAN + "false"},   // x = (1 or (x = 2)): 2 = true
      {"(x = 1) or (x = 2)", BOOLEAN + "true"},
      {"1 = 1 and 0", BOOLEAN + "false"},      // 1 = (1 and 0)
      {"2 < 3 and 4", BOOLEAN + "false"},      // 2 < true
      {"x <> 2", BOOLEAN + "false"},
      {"x <= 2", BOOLEAN + "true"},
      {"x >= 3", BOOLEAN + "false"},
      {"x < 3", BOOLEAN + "true"},
      {"x > 1", BOOLEAN + "true"},
      {"x eq 2", BOOLEAN + "true"},
      {"x NE 2", BOOLEAN + "false"},
      {"x le 1", BOOLEAN + "false"},
      {"x Ge 2", BOOLEAN + "true"},
      {"x lt 2", BOOLEAN + "false"},
      {"x gT 1", BOOLEAN + "true"},
      {"0 or 0", BOOLEAN + "false"},
      {"1 or 0", BOOLEAN + "true"},
      {"1 and 1 / 0", "error: division by zero"},   // both sides are evaluated
      {"0 and 1 / 0", "error: division by zero"},
  });
}

// A keyword counts when the character after it cannot belong to a name. '(' ends it, but letters,
// digits, '_', '$' and '.' do not, so "1 and.5" is a syntax error although .5 is a valid literal.
TEST_F(Evaluator, KeywordsInAnyCaseAndOnlyBeforeANonNameCharacter) {
  constant("a", "|CI1");
  constant("b", "|CI0");
  check({
      {"a AND b", BOOLEAN + "false"},
      {"a And a", BOOLEAN + "true"},
      {"a and a", BOOLEAN + "true"},
      {"a OR b", BOOLEAN + "true"},
      {"a and(a)", BOOLEAN + "true"},
      {"4 MAX(7)", INTEGER + "7"},
      {"a andb", SYNTAX},
      {"a and_b", SYNTAX},
      {"1 and.5", SYNTAX},
      {"1 or2", SYNTAX},
      {"4 max$", SYNTAX},
      {"4 maxi 7", SYNTAX},
  });
}

// The whole text has to be used up, so a valid expression with something left over, as in "1 2" or
// "1 + 2)", is an error and not the value of its first part. Blanks may surround a token but not
// split one: "< >" is not "<>".
TEST_F(Evaluator, WhiteSpaceBetweenTokensOnly) {
  check({
      {"1 + 2\t", INTEGER + "3"},
      {" \t\r\n1+2 \n", INTEGER + "3"},
      {"( 1 )", INTEGER + "1"},
      {"1 + 2 x", SYNTAX},
      {"1 2", SYNTAX},
      {"", SYNTAX},
      {" \t ", SYNTAX},
      {"1 +", SYNTAX},
      {"(1 + 2", SYNTAX},
      {"1 + 2)", SYNTAX},
      {"1 < > 2", SYNTAX},
      {"1 2147483648", SYNTAX},
      {"1 +* 2", SYNTAX},
  });
}

// The message quotes the name as typed, capitals included. For a dotted name it is the first part
// that fails, and for a call the function's name is reported before its argument x.
TEST_F(Evaluator, NamesNoTableHolds) {
  check({
      {"nosuch", "error: 'nosuch': undefined symbol, or variable out of scope"},
      {"1 + Nosuch", "error: 'Nosuch': undefined symbol, or variable out of scope"},
      {"Customer.Name", "error: 'Customer': undefined symbol, or variable out of scope"},
      {"a.b.c + 1", "error: 'a': undefined symbol, or variable out of scope"},
      {"GetName(x)", "error: 'GetName': undefined symbol, or variable out of scope"},
  });
}

// The icode is "|C", a type letter and the value's text. Quotes around a string are dropped if
// both ends carry the same one, so "x' keeps both of its marks and a lone quote stays. A missing
// letter and an unknown letter fail differently, and Word shows a known letter with a value it
// cannot read.
TEST_F(Evaluator, SymbolicConstantsByType) {
  struct Def {
    const char *name, *icode;
  } defs[] = {
      {"Hello", "|CS\"hi there\""}, {"Single", "|CS'one'"},  {"Unbalanced", "|CS\"x'"}, {"Bare", "|CSplain"},
      {"Quote", "|CS\""},           {"Mask", "|CI$1F"},      {"Count", "|CI-12"},     {"Rate", "|CR2.5"},
      {"Amount", "|CN-12.5"},       {"Day", "|CD03/01/2006"}, {"Yes", "|CZTRUE"},      {"No", "|CZ0"},
      {"Two", "|CZ2"},              {"Fraction", "|CQ-3.25"}, {"Noon", "|CT12:00"},    {"Flag", "|CB1"},
      {"Odd", "|C?1"},              {"Short", "|C"},          {"Word", "|CIabc"},
  };
  // The malformed constants are added along with the good ones and disturb no other row, since a
  // definition is read when its name is used.
  for (const Def& d : defs) constant(d.name, d.icode);
  check({
      {"hello", STRING + "hi there"},          // quotes dropped, any case
      {"SINGLE", STRING + "one"},
      {"Unbalanced", STRING + "\"x'"},
      {"Bare", STRING + "plain"},
      {"Quote", STRING + "\""},
      {"Mask", INTEGER + "31"},
      {"Mask iand 3", INTEGER + "3"},
      {"Count", INTEGER + "-12"},
      {"Rate", REAL + "2.5"},
      {"Amount", "1 -12.5"},
      {"Day", "2 03/01/2006"},
      {"Yes", BOOLEAN + "true"},
      {"No", BOOLEAN + "false"},
      {"Two", BOOLEAN + "true"},
      {"Fraction", "22 -3.25"},
      {"Noon", "logic: Unhandled type"},
      {"Flag", "logic: Unhandled type"},       // LOGICAL has no constants
      {"Odd", "error: invalid icode type"},
      {"Short", "logic: invalid icode"},
      {"Word", "error: type conversion error"},
      {"Mask.x", "error: Left of '.x' is not of type struct or table"},
      {"Mask[1]", "error: Left of '[' is not of type array"},
  });
}

// Parentheses and right operands that take the whole rest both count as nesting. The limit itself
// must still work and one level more must be a syntax error. The texts with 100000 parentheses
// show that the bound stops the descent early, whether or not they are closed.
TEST_F(Evaluator, NestingIsBounded) {
  using E = expr::impl::CExpressionEvaluator;
  // nested(2) gives "((1))".
  auto nested = [](int n) { return std::string(size_t(n), '(') + "1" + std::string(size_t(n), ')'); };
  EXPECT_EQ(outcome(nested(E::MAX_NESTING)), INTEGER + "1");
  EXPECT_EQ(outcome(nested(E::MAX_NESTING + 1)), SYNTAX);
  EXPECT_EQ(outcome(std::string(100000, '(')), SYNTAX);
  EXPECT_EQ(outcome(std::string(100000, '(') + "1" + std::string(100000, ')')), SYNTAX);
  // Each "=" takes the rest as its right operand, so the chain nests without a single parenthesis.
  // The innermost 1 = 1 is true, which converts to 1 for the next comparison outward, so the whole
  // chain stays true.
  std::string chain = "1";
  for (int i = 0; i < E::MAX_NESTING; i++) chain += " = 1";
  EXPECT_EQ(outcome(chain), BOOLEAN + "true");
  EXPECT_EQ(outcome(chain + " = 1"), SYNTAX);
  // A long chain of one level needs no nesting.
  std::string sum = "0";
  // Additions on one level are worked off one after the other from the left, so the 100000 terms
  // do not count against MAX_NESTING.
  for (int i = 0; i < 100000; i++) sum += "+1";
  EXPECT_EQ(outcome(sum), INTEGER + "100000");
}
