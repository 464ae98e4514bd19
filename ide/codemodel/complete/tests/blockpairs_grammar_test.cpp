// The block keyword table and the declaration text that declaration
// completion acts on.
#include <gtest/gtest.h>

#include <string>

#include "complete/BlockPairs.h"
#include "complete/DeclarationGrammar.h"

namespace {

using namespace codemere;

TEST(BlockPairs, RowsInTheirOrderAndLookupsWithoutCase) {
  struct Row {
    const char *keyword, *end;
    bool nestable, firstWordOnly;
  };
  const Row rows[BLOCK_PAIR_COUNT] = {
      {"Procedure", "End_Procedure", false, true},   {"Function", "End_Function", false, true},
      {"Object", "End_Object", true, true},          {"Class", "End_Class", false, true},
      {"Struct", "End_Struct", false, true},         {"Enum_List", "End_Enum_List", false, true},
      {"For", "Loop", true, true},                   {"While", "Loop", true, true},
      {"Begin", "End", true, false},                 {"Begin_Transaction", "End_Transaction", true, true},
      {"Begin_Row", "End_Row", true, true},          {"For_All", "End_For_All", true, true},
      {"Case Begin", "Case End", true, true},
  };
  ASSERT_EQ(BlockPairs.size(), size_t(BLOCK_PAIR_COUNT));
  for (int i = 0; i < BLOCK_PAIR_COUNT; ++i) {
    const Row& r = rows[i];
    EXPECT_STREQ(BLOCK_PAIR_ROWS[i].keyword, r.keyword) << i;
    EXPECT_STREQ(BLOCK_PAIR_ROWS[i].pair.endKeyword, r.end) << r.keyword;
    EXPECT_EQ(BLOCK_PAIR_ROWS[i].pair.nestable, r.nestable) << r.keyword;
    EXPECT_EQ(BLOCK_PAIR_ROWS[i].pair.firstWordOnly, r.firstWordOnly) << r.keyword;
    auto found = BlockPairs.find(r.keyword);
    ASSERT_NE(found, BlockPairs.end()) << r.keyword;
    EXPECT_STREQ(found->second.endKeyword, r.end);
  }
  for (const char* word : {"procedure", "CASE BEGIN", "for_all", "bEgIn"})
    EXPECT_NE(BlockPairs.find(word), BlockPairs.end()) << word;
  for (const char* word : {"End", "Loop", "Case", "Proc", "Procedures", ""})
    EXPECT_EQ(BlockPairs.find(word), BlockPairs.end()) << word;
}

TEST(DeclarationText, WholeTextsThatDeclareAMethodUpToTheBlankAfterItsName) {
  struct Case {
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"Procedure OnClick ", true},
      {"    procedure OnClick ", true},
      {"FUNCTION Calc ", true},
      {"Procedure OnClick", false},    // no blank after the name
      {"Procedure OnClick  ", false},  // two blanks
      {"Procedure OnClick\t", true},   // any white space is a blank
      {"Procedure OnClick x", false},
      {"procedure set Value ", true},
      {"Procedure\tSET\tValue\n", true},
      {"procedure SetValue ", false},  // "Set" is taken as the keyword, then a blank is missing
      {"procedure settle ", false},
      {"Procedure overloaded DoIt ", true},
      {"Procedure overloadedDoIt ", true},  // the whole word is the name
      {"Procedure overloaded ", false},     // the optional part took the word; no name is left
      {"Procedure Do.It ", true},
      {"Procedure _x@#$9 ", true},
      {"Procedure 9Lives ", false},
      {"Procedure .Lives ", false},
      {"Procedure \n    OnClick ", true},    // a line feed counts as a blank
      {"Procedures OnClick ", false},
      {"Send OnClick ", false},
      {"Function ", false},
      {"", false},
      {" ", false},
      {"Procedure On\xe9 ", false},  // a byte outside the name characters
  };
  for (const Case& c : cases) EXPECT_EQ(IsMethodDeclarationHead(c.text), c.matches) << '"' << c.text << '"';
  // A long name is read in one pass.
  EXPECT_TRUE(IsMethodDeclarationHead("Procedure " + std::string(5000, 'x') + " "));
  EXPECT_FALSE(IsMethodDeclarationHead("Procedure " + std::string(5000, 'x') + "  "));
}

}  // namespace
