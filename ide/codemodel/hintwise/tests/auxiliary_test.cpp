// The auxiliary parsers: parameter positions, line splices, and where a
// text ends (comment, string literal, open expression).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hintwise/AuxiliaryParsers.h"
#include "hintwise/ExprTokenGrammar.h"

namespace {
using namespace hintwise::impl;

TEST(ParameterPosition, RangesOfDeclarations) {
  const std::string fn = "Function Foo Integer iA String sB Returns Integer";
  auto at = [&](const std::string& text, const char* part) {
    size_t b = text.find(part);
    return std::pair<int, int>(static_cast<int>(b), static_cast<int>(b + std::strlen(part)));
  };
  struct Case {
    std::string text;
    int index, count;
    std::pair<int, int> range;
  };
  const std::string none = "";
  const Case cases[] = {
      {fn, 1, 1, at(fn, "String sB")},
      {fn, 0, 1, at(fn, "Integer iA")},
      {fn, 0, 2, {at(fn, "Integer iA").first, at(fn, "String sB").second}},
      {fn, -2, 1, at(fn, "Returns Integer")},
      {fn, 2, 1, {-1, -1}},
      {fn, 1, 0, {-1, -1}},  // count 0 never finds a parameter
      {"Procedure Bar Integer iA", -2, 1, {-1, -1}},
      {"Procedure Bar Integer iA", 0, 1, {14, 24}},  // the parse need not reach the end
      {"Procedure Set Foo Integer iA", 0, 1, {18, 28}},
      {"procedure setup Integer iA", 0, 1, {16, 26}},  // "set" only as a word of its own
      {"Property Integer piX", 0, 1, {9, 20}},
      {"Property Integer piX", -2, 1, {9, 20}},
      {"Property Integer piX", 1, 1, {-1, -1}},
      {"Foo(Integer iA, String sB) Returns Integer", 1, 1, {16, 25}},
      {"Foo(Integer iA, String sB) Returns Integer", -2, 1, {27, 42}},
      {"Foo( Integer[ ] byref iA , String )", 1, 1, {27, 33}},
      {"Foo(Integer[][] byref a)", 0, 1, {4, 23}},
      {"Function Foo Integer[] a.b-c Returns Integer[]", 0, 1, {13, 28}},
      {"Function Foo Integer byref iA Returns Integer", 0, 1, {13, 29}},
      {"", 0, 1, {-1, -1}},
  };
  for (const Case& c : cases) EXPECT_EQ(FindParameterPosition(c.text, c.index, c.count), c.range) << c.text << " " << c.index;
  std::string deep = "Foo(" + std::string(100000, '(') + std::string(100000, '[');
  EXPECT_EQ(FindParameterPosition(deep, 0, 1), (std::pair<int, int>(-1, -1)));
}

TEST(LineSplice, JoinsAtTheMarkOutsideQuotesAndComments) {
  struct Case {
    const char* previous;
    const char* separator;
    const char* text;
    bool spliced;
  };
  const Case cases[] = {
      {"Move x ; // more", " ", "Move x  To y", true},
      {"Move 'a;b' To y", " ", "To y", false},
      {"Move \"a;b\" ;", "\n", "Move \"a;b\" \nTo y", true},
      {"Move x // a ; b", " ", "To y", false},
      {"Move 'x ;", " ", "To y", false},  // the quote runs to the end
      {"Move x ;rest", "", "Move x To y", true},
      {"", " ", "To y", false},
  };
  CSourceLineSpliceParser parser;
  for (const Case& c : cases) {
    auto [text, spliced] = parser.Parse("To y", c.previous, c.separator);
    EXPECT_EQ(text, c.text) << c.previous;
    EXPECT_EQ(spliced, c.spliced) << c.previous;
  }
}

TEST(TextPosition, CommentStringAndExpression) {
  struct Case {
    const char* text;
    bool comment, string, expression;
  };
  const Case cases[] = {
      {"Move x // note", true, false, false},
      {"Move '//'", false, false, false},
      {"Move \"//\" // c", true, false, false},
      {"Move 'abc", false, true, false},
      {"Move 'abc'", false, false, false},
      {"Move x // 'abc", true, false, false},  // quotes after "//" do not count
      {"Move \"a'b", false, true, false},
      {"If (a = (b", false, false, true},
      {"If (a = ')'", false, false, true},    // the quoted parenthesis does not close
      {"f(a(b)", false, false, true},         // the inner pair is one token
      {"a[b[1]", false, false, false},        // brackets do not nest
      {"a[(b]) ", false, false, true},        // "]" inside parentheses does not close
      {"a[(b])]", false, false, false},
      {"a[(b]", false, false, false},         // an unclosed "(" is a single character
      {"f(a) // (", true, false, false},
      {"f(a)(", false, false, true},
      {"f(a)", false, false, false},
      {"'(' x", false, false, false},
      {"", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsInComment(c.text), c.comment) << c.text;
    EXPECT_EQ(IsInStringLiteral(c.text), c.string) << c.text;
    EXPECT_EQ(IsInExpression(c.text), c.expression) << c.text;
  }
}

TEST(TextPosition, DeepAndUnclosedNestingInLinearTime) {
  for (char open : {'(', '['}) {
    std::string deep(100000, open);
    EXPECT_FALSE(IsInComment(deep.c_str()));
    EXPECT_FALSE(IsInStringLiteral(deep.c_str()));
    EXPECT_TRUE(IsInExpression(deep.c_str())) << open;
    EXPECT_TRUE(IsInExpression(("f(" + deep).c_str())) << open;
    EXPECT_EQ(CSourceLineSpliceParser().Parse("x", deep + ";", " "), std::make_pair(deep + " x", true)) << open;
  }
  std::string closed = "f(" + std::string(100000, '(') + std::string(100000, ')');
  EXPECT_TRUE(IsInExpression(closed.c_str()));
  EXPECT_FALSE(IsInExpression((closed + ")").c_str()));
  std::string quoted;
  for (int i = 0; i < 30000; ++i) quoted += "(')'";
  EXPECT_TRUE(IsInExpression(quoted.c_str()));
}

}  // namespace

namespace {

// The length of the first token of the text (0 when none).
std::ptrdiff_t FirstToken(const std::string& text) {
  hintwise::ExprTokenGrammar token;
  const char* first = text.c_str();
  auto hit = boost::spirit::classic::parse(first, first + text.size(), token);
  return hit.hit ? hit.length : 0;
}

TEST(ExprTokenGrammar, QuotesAndGroupsAreOneToken) {
  struct Case {
    const char* text;
    std::ptrdiff_t length;
  };
  const Case cases[] = {
      {"(')' x) y", 7},     // the quoted ")" does not end the group
      {"\"a)\" b", 4},
      {"'a, b' c", 6},      // a comma inside quotes belongs to the token
      {"(a, (b c)) d", 10},
      {"(a", 1},            // an unclosed group: its "(" alone
      {"'abc", 1},          // an unclosed quote: its quote alone
      {"'a'b'", 3},         // the shortest quoted text
      {"x(y)", 1},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(FirstToken(c.text), c.length) << c.text;
}

}  // namespace
