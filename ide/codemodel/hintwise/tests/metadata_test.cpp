// The metadata-tag grammar: the context code a tag set line leaves and
// whether it makes an action.
#include <gtest/gtest.h>

#include <string>

#include "hintwise/ActionText.h"
#include "hintwise/CHintwiseParser.h"

namespace {
using namespace hintwise;
using namespace hintwise::impl;

// Checks what the parser makes of a tag set typed up to the caret, with true as the second
// argument to choose the tag grammar. TagCase rows go through expectTags, which runs them on one
// reused parser and compares the state it is left in and whether an action came back. The other
// tests look at the printed form of the action for each tag and at very long or deeply bracketed
// lines.
struct TagCase {
  const char* text;
  int code;
  bool autoList;
  bool action;
};

// The rows share one parser, so a code or flag surviving from the row before would show up as a
// mismatch.
void expectTags(std::initializer_list<TagCase> cases) {
  CHintwiseParser parser;
  for (const TagCase& c : cases) {
    std::unique_ptr<HintwiseAction> a = parser.CreateAction(c.text, true);
    EXPECT_EQ(parser.actionKind, c.code) << "«" << c.text << "»";
    EXPECT_EQ(parser.autoList, c.autoList) << "«" << c.text << "»";
    // TagCase has no column for the value because it must stay empty in each row, even where part
    // of one is typed, as in "{ visibility = Pu".
    EXPECT_EQ(parser.value, "") << "«" << c.text << "»";
    EXPECT_EQ(a != nullptr, c.action) << "«" << c.text << "»";
  }
}

TEST(MetadataGrammar, LastUnfinishedPairDecides) {
  // A new name after a finished pair takes over: "{ classtype = Normal" leaves 39, but going on
  // with "  Vis" leaves 38. An open quote keeps the code 41 and still makes no action.
  expectTags({
      {"{ visibility = Pu", 41, true, true},
      {"{ ClassType=", 39, true, true},
      {"{ Visi", 38, false, true},
      {"{ ", 0, false, false},                    // a tag name needs a character
      {"{ classtype = Normal visibility = ", 41, true, true},
      {"{ classtype = Normal", 39, true, true},   // the complete name is taken as a partial value
      {"{ size = 10, 20 dataaware = T", 45, true, true},
      {"{ classtype = Normal}", 39, true, false}, // the brace is no value: not matched to the end
      {"visibility = ", 41, true, true},          // the brace is optional
      {"  {compositeclass = c", 7, true, true},
      {"{ Description = \"a b\" HelpTopic += 'x' designerclass =", 44, true, true},
      {"{ unknown = 1 methodtype = ", 42, true, true},
      {"{ classtype = Normal  Vis", 38, false, true},
      {"{ visibilityx = ", 0, false, false},      // no known tag, and no value follows the "="
      {"{ visibility = 'a", 41, true, false},
  });
}

TEST(MetadataGrammar, EveryKnownTagInItsOrderWithItsAction) {
  struct Case {
    const char* tag;
    const char* action;
  };
  const Case cases[] = {
      {"ClassType", "MetaClassTypeRefAction"},         {"ClassLibrary", "MetaClassLibraryRefAction"},
      {"ColumnBased", "MetaBooleanRefAction"},         {"ComponentType", "MetaComponentTypeRefAction"},
      {"CompositeClass", "ClassRefAction"},            {"DataAware", "MetaBooleanRefAction"},
      {"DataBindable", "MetaBooleanRefAction"},        {"DDClass", "MetaBooleanRefAction"},
      {"DDOHost", "MetaBooleanRefAction"},             {"DesignerClass", "MetaDesignerClassRefAction"},
      {"DesignTime", "MetaBooleanRefAction"},          {"FoldedProperty", "MetaBooleanRefAction"},
      {"IgnoreError", "MetaBooleanRefAction"},         {"MethodType", "MetaMethodTypeRefAction"},
      {"NoDoc", "MetaBooleanRefAction"},               {"Obsolete", "MetaBooleanRefAction"},
      {"Published", "MetaBooleanRefAction"},           {"Visibility", "MetaVisibilityRefAction"},
  };
  for (const Case& c : cases) {
    std::string text = std::string("{ ") + c.tag + " = ";
    std::unique_ptr<HintwiseAction> a = ParseExpressionContext(text.c_str(), true);
    // The next lines dereference the pointer, so a null one has to end the test here.
    ASSERT_NE(a, nullptr) << c.tag;
    // rfind with start 0 can match only at the beginning, which makes this a prefix test: the
    // fields printed after the action's name are not compared.
    EXPECT_EQ(ActionText(*a).rfind(c.action, 0), 0u) << c.tag << ": " << ActionText(*a);
    EXPECT_TRUE(a->AllowsAutoList()) << c.tag;
  }
  // The statement grammar does not read tag sets.
  EXPECT_EQ(ParseExpressionContext("{ visibility = ", false), nullptr);
}

TEST(MetadataGrammar, LongAndDeepLinesGiveNothingWithoutExhaustingTheStack) {
  CHintwiseParser parser;
  std::string pairs = "{ ";
  // These pairs stand side by side and do not nest, so the nesting limit must not stop them and
  // the last pair still decides the code.
  for (int i = 0; i < 100000; ++i) pairs += "a = b ";
  std::unique_ptr<HintwiseAction> a = parser.CreateAction((pairs + "visibility = ").c_str(), true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(parser.actionKind, 41);
  for (char open : {'(', '['}) {
    // Here the brackets nest inside one value, so unlike the flat pairs the line is refused.
    std::string deep = "{ visibility = " + std::string(100000, open);
    EXPECT_EQ(parser.CreateAction(deep.c_str(), true), nullptr) << open;
  }
}

}  // namespace
