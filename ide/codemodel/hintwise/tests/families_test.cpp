// The command families of the statement grammar: the code, autoList and
// value each typed text leaves, the parameter block of message commands and
// the bound on commands nested after If, Else and Case.
#include <gtest/gtest.h>

#include <string>

#include "hintwise/CHintwiseParser.h"

namespace {
using namespace hintwise;
using namespace hintwise::impl;

struct StateCase {
  const char* text;
  int code;
  bool autoList;
  const char* value;
  bool action;  // the whole text matched and the code makes an action
};

void expectStates(std::initializer_list<StateCase> cases) {
  CHintwiseParser parser;
  for (const StateCase& c : cases) {
    std::unique_ptr<HintwiseAction> a = parser.CreateAction(c.text, false);
    EXPECT_EQ(parser.actionKind, c.code) << "«" << c.text << "»";
    EXPECT_EQ(parser.autoList, c.autoList) << "«" << c.text << "»";
    EXPECT_EQ(parser.value, c.value) << "«" << c.text << "»";
    EXPECT_EQ(a != nullptr, c.action) << "«" << c.text << "»";
  }
}

TEST(FlowCommands, LeaveTheCodeOfThePositionTyped) {
  expectStates({
      {"if ", 2, false, "", true},
      {"if not ", 2, false, "", true},
      {"If x", 2, false, "x", true},
      {"if x ", 30, false, "", true},
      {"if x mo", 30, false, "", true},       // a partial command word
      {"if not x ", 30, false, "", true},
      {"if x move ", 1, false, "", true},     // the nested Move set it last
      {"if x move y to ", 2, false, "", true},
      {"if a if b else move c to d", 2, false, "d", true},
      {"else ", 30, false, "", true},
      {"else move x to ", 2, false, "", true},
      {"while ", 2, false, "", true},
      {"until x", 2, false, "x", true},
      {"for ", 2, false, "", true},
      {"for i", 2, false, "i", true},
      {"for i from ", 1, false, "", true},
      {"for i from 1 to ", 1, false, "", true},
      {"for i from 1 to 10", 0, false, "", false},  // a number clears
      {"case ", 2, false, "", true},
      {"case x ", 30, false, "", true},
      {"case x move 1 to ", 2, false, "", true},
      {"for_all ", 2, false, "", true},        // not taken by For: no blank after "for"
      {"procedure_return ", 1, false, "", true},
      {"function_return x", 1, false, "x", true},
      {"error ", 1, false, "", true},
      {"error 5 ", 1, false, "", true},
      {"error 5 msg", 1, false, "msg", true},
      {"ifx ", 0, false, "", false},          // no blank after "if": not this family
  });
}

TEST(FlowCommands, NestedCommandsAreBoundedAndLinear) {
  CHintwiseParser parser;
  std::string nested;
  for (int i = 0; i < HINTWISE_NESTING_LIMIT; ++i) nested += "if x ";
  EXPECT_NE(parser.CreateAction((nested + "move ").c_str(), false), nullptr);
  EXPECT_EQ(parser.actionKind, 1);
  // Past the limit the nested command is refused rather than exhausting the stack.
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += (i % 3 == 0) ? "if x " : (i % 3 == 1) ? "else " : "case y ";
  EXPECT_EQ(parser.CreateAction((deep + "move ").c_str(), false), nullptr);
  EXPECT_FALSE(parser.ParseParameterBlock((deep + "send foo ").c_str()).hasBlock);
}

TEST(MessageCommands, LeaveTheCodeOfThePositionTyped) {
  expectStates({
      {"send ", 13, false, "", true},
      {"send foo to ", 20, true, "", true},
      {"send foo of b", 20, true, "b", true},
      {"send foo ", 1, false, "", true},
      {"send foo a ", 1, false, "", true},
      {"get ", 11, false, "", true},
      {"set ", 12, false, "", true},
      {"get foo of ", 20, true, "", true},
      {"get foo to ", 2, false, "", true},
      {"get foo a to ", 2, false, "", true},
      {"get foo a to b", 2, false, "b", true},
      {"get foo a to b ", 0, false, "", false},
      {"set foo a to ", 1, false, "", true},
      {"get foo field ", 5, true, "", true},
      {"get foo file_field ", 5, true, "", true},
      {"get foo total ", 1, false, "", true},   // a longer word than "to" is an argument
      {"broadcast ", 0, false, "", false},
      {"broadcast recursive no_stop send ", 13, false, "", true},
      {"broadcast_focus recursive_up get ", 11, false, "", true},
      {"on_key ", 31, false, "", true},
      {"on_key key_a+", 31, false, "key_a", true},
      {"on_key key_a + key_b", 31, false, "key_b", true},
      {"on_key key_a send ", 13, false, "", true},
      {"on_item 'Save' send ", 13, false, "", true},
      {"on_item send foo ", 1, false, "", true},
      {"forward get x of ", 20, true, "", true},
      {"delegate set x ", 1, false, "", true},
  });
}

TEST(MessageCommands, OpenTheParameterBlockOfTheMessage) {
  struct Case {
    const char* text;
    const char* name;
    int kind, argument, span, column;
    bool currentScope, argumentListAtEnd;
  };
  const Case cases[] = {
      {"send foo ", "foo", 2, 0, 1, 8, true, true},
      {"send foo a ", "foo", 2, 1, 1, 8, true, false},
      {"send foo to bar ", "foo", 2, 0, 1, 8, false, true},
      {"get foo to ", "foo", 0, -2, 1, 7, true, false},
      {"get foo a to ", "foo", 0, -2, 1, 7, true, false},
      {"get foo of obj ", "foo", 0, 0, 1, 7, false, true},
      {"set foo a to ", "foo", 1, 1, 1, 7, true, false},
      {"set foo a to b ", "foo", 1, 2, 1, 7, true, false},
      {"get foo file_field ", "foo", 0, 0, 2, 7, true, false},
      {"get foo file_field x ", "foo", 0, 2, 1, 7, true, false},
      {"get foo item field x ", "foo", 0, 1, 1, 7, true, false},
      {"forward send bar 1 2 ", "bar", 2, 2, 1, 16, true, false},
  };
  for (const Case& c : cases) {
    ParameterBlockContext b = ParseContext(c.text);
    ASSERT_TRUE(b.hasBlock) << c.text;
    EXPECT_EQ(b.name, c.name) << c.text;
    EXPECT_EQ(b.kind, c.kind) << c.text;
    EXPECT_EQ(b.argument, c.argument) << c.text;
    EXPECT_EQ(b.argumentSpan, c.span) << c.text;
    EXPECT_EQ(b.column, c.column) << c.text;
    EXPECT_EQ(b.currentScope, c.currentScope) << c.text;
    EXPECT_EQ(b.argumentListAtEnd, c.argumentListAtEnd) << c.text;
  }
}

}  // namespace
