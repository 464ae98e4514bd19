// The context parser over the core rules, the expressions and the
// calculation commands: the code, autoList and value the grammar leaves, the
// action made from them and the parameter block of the call at the caret.
#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdlib>
#include <string>

#include "hintwise/ActionText.h"
#include "hintwise/CHintwiseParser.h"
#include "stateexpect.h"

namespace {
using namespace hintwise;
using namespace hintwise::impl;

TEST(ContextParser, CoreRules) {
  const StateCase cases[] = {
      {"", 29, false, "", true},             // command list with the data types
      {"   ", 29, false, "", true},
      {"Mov", 29, false, "", true},          // a first word still being typed
      {"movex", 29, false, "", true},
      {"Move x To y.", 2, true, "y.", true}, // member access opens the list by itself
      {"Move x To a[", 6, false, "", true},  // inside an indexer; the open reference is not captured
      {"Move x To a[1].", 2, true, "a[1].", true},
      {"Move x To a[1]", 0, false, "a[1]", false},  // "]" clears; the closed reference is captured
      {"Move 'abc'", 0, false, "", false},   // a closed string clears the context
      {"Move \"abc", 0, false, "", false},   // an open string is no operand, its quote still cleared
      {"Move |FS5,1", 0, false, "", false},
      {"Move 12.5", 0, false, "", false},
      {"move x to y z", 2, false, "y", false},  // not matched to its end: no action although a code was set
  };
  expectStates(cases, std::size(cases));
}

TEST(ContextParser, CalculationCommands) {
  const StateCase cases[] = {
      {"move ", 1, false, "", true},
      {"move x", 1, false, "x", true},
      {"move x to ", 2, false, "", true},
      {"move x to y", 2, false, "y", true},
      {"Move  abc to ", 2, false, "", true},
      {"MOVE abc TO d", 2, false, "d", true},
      {"calc x", 1, false, "x", true},
      {"move (a+b) to c", 2, false, "c", true},
      {"move 'x' to ", 2, false, "", true},
      {"move x to 'y'", 2, false, "", false},  // a literal cannot receive
      {"add ", 1, false, "", true},
      {"add 1 to n", 2, false, "n", true},
      {"subtract 1 to n", 0, false, "", false},
      {"subtract 1 from ", 2, false, "", true},
      {"increment ", 4, false, "", true},
      {"decrement i", 4, false, "i", true},
      {"append ", 2, false, "", true},
      {"append s", 2, false, "s", true},
      {"append s ", 1, false, "", true},
      {"append s 'a' b ", 1, false, "", true},
      {"append s 'a' b", 1, false, "b", true},
  };
  expectStates(cases, std::size(cases));
}

TEST(ContextParser, ExpressionsAfterMove) {
  const StateCase cases[] = {
      {"(", 6, false, "", true},
      {"(a ", 0, false, "", false},          // blanks after a term clear
      {"(a +", 6, false, "", true},
      {"(a + b", 6, false, "b", true},
      {"(a.b", 6, true, "a.b", true},
      {"(foo(", 6, false, "", true},
      {"(foo(a, ", 6, false, "", true},
      {"(foo(bar(1),", 6, false, "", true},
      {"(foo(a, b)", 0, false, "", false},
      {"(&", 3, true, "", true},
      {"(& v", 3, true, "v", true},
      {"(& v ", 0, false, "", false},
      {"(a lt", 0, false, "", false},       // no blank after the word yet
      {"(a lt ", 6, false, "", true},
      {"(a ltx", 0, false, "", false},      // not an operator: no match to the end
      {"(a iand ", 6, false, "", true},
      {"(a min ", 6, false, "", true},
      {"(a <> ", 6, false, "", true},
      {"(a CONTAINS 'x' and ", 6, false, "", true},
      {"(a[1] + b[", 6, false, "", true},
  };
  expectStates(cases, std::size(cases), "move ");
}

TEST(ContextParser, ParameterBlocks) {
  struct Case {
    const char* text;
    bool hasBlock;
    const char* name;
    int argument, lineOffset, column;
    bool nested, argumentListAtEnd;
  };
  const Case cases[] = {
      {"move (foo(", true, "foo", 0, 0, 9, true, true},
      {"move (foo(a, ", true, "foo", 1, 0, 9, true, false},
      {"move (foo(bar(1),", true, "foo", 1, 0, 9, true, false},  // bar's block is pushed and popped
      {"move (foo(bar(1", true, "bar", 0, 0, 13, true, false},
      {"move (foo(a, b)", false, "", 0, 0, 0, false, false},
      {"move (x +\n\n foo(", true, "foo", 0, 2, 4, true, true},   // lines and column from the last line break
      {"move x", false, "", 0, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    ParameterBlockContext b = ParseContext(c.text);
    EXPECT_EQ(b.hasBlock, c.hasBlock) << c.text;
    if (!c.hasBlock) continue;
    EXPECT_EQ(b.name, c.name) << c.text;
    EXPECT_EQ(b.argument, c.argument) << c.text;
    EXPECT_EQ(b.argumentSpan, 1) << c.text;
    EXPECT_EQ(b.lineOffset, c.lineOffset) << c.text;
    EXPECT_EQ(b.column, c.column) << c.text;
    EXPECT_EQ(b.kind, 0) << c.text;
    EXPECT_EQ(b.nested, c.nested) << c.text;
    EXPECT_EQ(b.argumentListAtEnd, c.argumentListAtEnd) << c.text;
  }
}

TEST(ContextParser, NoStateCarriesOverBetweenCalls) {
  std::unique_ptr<HintwiseAction> a = ParseExpressionContext("Move x To y.", false);
  ASSERT_NE(a, nullptr);
  a = ParseExpressionContext("", false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ActionText(*a), "CommandRefAction autoList=0 includeDataTypes=1");
  EXPECT_TRUE(ParseContext("move (foo(").hasBlock);
  EXPECT_FALSE(ParseContext("move x").hasBlock);
  // The tag grammar's parser keeps no state from the statement grammar's.
  a = ParseExpressionContext("{ classtype=", true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ActionText(*a), "MetaClassTypeRefAction autoList=1");
  EXPECT_EQ(ParseExpressionContext("{ classtype=Normal}", true), nullptr);
}

TEST(ContextParser, DeepNestingGivesNothing) {
  std::string opens = "move " + std::string(100000, '(');
  EXPECT_EQ(ParseExpressionContext(opens.c_str(), false), nullptr);
  EXPECT_FALSE(ParseContext(opens.c_str()).hasBlock);
  std::string brackets = "move a" + std::string(100000, '[');
  EXPECT_EQ(ParseExpressionContext(brackets.c_str(), false), nullptr);
  // Nesting within the limit still parses.
  std::string deep = "move " + std::string(HINTWISE_NESTING_LIMIT, '(');
  EXPECT_NE(ParseExpressionContext(deep.c_str(), false), nullptr);
}

TEST(ContextParser, LongLinesOfCallsAndOperatorsEnd) {
  // Long lines, open and broken at their end, each parse in one pass.
  std::string calls = "move (", ops = "move (a", broken = "move ";
  while (calls.size() < 4000) calls += "f(a + g(b) * 2, ";
  while (ops.size() < 4000) ops += " + b lt c iand (d)";
  ops += " + ";
  for (int i = 0; i < 100; ++i) broken += "(a + f(b, ";
  broken += "?";
  CHintwiseParser parser;
  EXPECT_EQ(parser.CreateAction(calls.substr(0, 3999).c_str(), false) != nullptr, false);
  EXPECT_NE(parser.CreateAction(ops.c_str(), false), nullptr);
  EXPECT_EQ(parser.CreateAction(broken.c_str(), false), nullptr);
}

// Runs `body` on a thread with a stack of `bytes`, as an editor's host
// thread may have.
void onSmallStack(size_t bytes, void (*body)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* f) -> void* { reinterpret_cast<void (*)()>(f)(); return nullptr; },
                           reinterpret_cast<void*>(body)),
            0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string repeated(const std::string& unit, int times) {
  std::string s;
  s.reserve(unit.size() * size_t(times));
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

TEST(ContextParser, LongFlatChainsOnASmallStack) {
  onSmallStack(1 << 20, [] {
    // Operators, members and indexers side by side, none nested.
    const std::string sum = "(" + repeated("a+", 30000), members = "a" + repeated(".a", 12000),
                      indexers = "a" + repeated("[1]", 400000);
    struct Case {
      std::string text;
      int code;
      bool autoList;
      std::string value;
      bool action;
    };
    const Case cases[] = {
        {"move " + sum + "b)", 0, false, "", false},
        {"move " + sum, 6, false, "", true},
        {"move x to " + members, 2, true, members, true},
        {"move x to " + members + ".", 2, true, members + ".", true},
        {"move x to " + indexers, 0, false, indexers, false},
        {"move x to " + indexers + ".", 2, true, indexers + ".", true},
        {"move x to " + indexers + "[", 6, false, "", true},
    };
    CHintwiseParser parser;
    for (const Case& c : cases) {
      std::unique_ptr<HintwiseAction> a = parser.CreateAction(c.text.c_str(), false);
      EXPECT_EQ(parser.actionKind, c.code) << c.text.substr(0, 40);
      EXPECT_EQ(parser.autoList, c.autoList) << c.text.substr(0, 40);
      EXPECT_TRUE(parser.value == c.value) << c.text.substr(0, 40);
      EXPECT_EQ(a != nullptr, c.action) << c.text.substr(0, 40);
    }
    ParameterBlockContext b = parser.ParseParameterBlock(("move (f(" + repeated("a+", 30000) + "b, ").c_str());
    EXPECT_TRUE(b.hasBlock);
    EXPECT_EQ(b.name, "f");
    EXPECT_EQ(b.argument, 1);
  });
}

TEST(ContextParser, ChainsOfIndexersAndMembers) {
  // Actions of a chain run in the grammar's order: an indexer's member sets
  // code 2 once the whole member has matched, after its own indexers.
  const StateCase cases[] = {
      {"a.b.c", 2, true, "a.b.c", true},
      {"a . b", 2, true, "a .", false},   // no blank between the period and the member name
      {"a[1].b[", 2, true, "", true},
      {"a[1].b[2]", 2, true, "a[1].b[2]", true},
      {"a[1][2].b", 2, true, "a[1][2].b", true},
      {"a[1] [2] . b.", 2, true, "a[1] [2] .", false},
      {"a[1 x", 0, false, "a", false},      // an indexer not closed: the name alone
      {"a.b[1].c[2][3].", 2, true, "a.b[1].c[2][3].", true},
      {"a[1].b.c[", 2, true, "", true},
      {"a[(b+c)].d", 2, true, "a[(b+c)].d", true},
      {"a[1]x", 0, false, "a[1]", false},
  };
  expectStates(cases, std::size(cases), "move x to ");
}

TEST(HintctxTool, PrintsTheContextOfEachText) {
  const char* dir = std::getenv("VX_BUILD_DIR");
  std::string out = std::string(dir ? dir : "build") + "/hintctx.out";
  std::string cmd = std::string(dir ? dir : "build") + "/bin/hintctx --block 'move x to y.' 'movex to' 'move (f(a, ' > " + out;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FILE* f = std::fopen(out.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string text;
  char buf[512];
  while (std::fgets(buf, sizeof buf, f)) text += buf;
  std::fclose(f);
  std::remove(out.c_str());
  EXPECT_EQ(text,
            "code 2 autoList 1 value \"y.\" -> VariableRefAction autoList=1 option0-4=11100 typeFilter={} value=\"y.\"\n"
            "block none\n"
            "code 0 autoList 0 value \"\" -> none\n"
            "block none\n"
            "code 6 autoList 0 value \"\" -> ExprRefAction autoList=0 listAfterPeriod=1 option1=1 option2=1 value=\"\"\n"
            "block name \"f\" kind 0 lineOffset 0 column 7 argument 1 argumentSpan 1 currentScope 1 nested 1 "
            "argumentListAtEnd 0\n");
}
}  // namespace
