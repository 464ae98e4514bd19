// Default character tables against their written-out form, per-file tables,
// collating comparison and the class tests.
#include "dbfixture.h"
#include "golden_tables.h"

namespace {
class CharTablesTest : public DbTest {};

// File number 0 selects the defaults. Three tables are held against written-out bytes, the
// collating one against what collateGetTable returns.
TEST_F(CharTablesTest, DefaultTablesMatchGolden) {
  uint8_t *collating, *upper, *lower;
  uint16_t* classes;
  GetCharacterTables(0, &collating, &upper, &lower, &classes);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and never end the loop.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(upper[c], GOLDEN_UPPER[c]) << c;
    EXPECT_EQ(lower[c], GOLDEN_LOWER[c]) << c;
    EXPECT_EQ(classes[c], GOLDEN_CLASSES[c]) << c;
    EXPECT_EQ(collating[c], collateGetTable()[c]) << c;
  }
  EXPECT_EQ(errState.pending, 0);
}

TEST_F(CharTablesTest, FileTablesReplaceOnlyTheirOwnWords) {
  // Static, because the file record keeps a pointer to it and is still registered when TearDown
  // runs, after the test body has returned.
  static uint8_t reversed[256];
  // Turns the order round: 'A' (65) weighs 190 and 'B' (66) weighs 189, so 'A' sorts after 'B' for
  // file 4 only.
  for (int c = 0; c < 256; ++c) reversed[c] = static_cast<uint8_t>(255 - c);
  FILE_RECORD_T* r = openFake(4);
  r->collating = reversed;
  uint8_t *collating, *upper;
  // Outputs that are not wanted may be passed as null.
  GetCharacterTables(4, &collating, &upper, nullptr, nullptr);
  EXPECT_EQ(collating, reversed);
  EXPECT_EQ(upper, apiDefaultUpperTable());
  EXPECT_EQ(apiCollateCompare(4, "A", "B", 1), COMPARE_GREATER);
  EXPECT_EQ(apiCollateCompare(0, "A", "B", 1), COMPARE_LESS);
}

TEST_F(CharTablesTest, ClosedFileGetsDefaultsAndError72) {
  // Starts as null, so the match below proves that the table was handed out in spite of the error.
  uint16_t* classes = nullptr;
  GetCharacterTables(9, nullptr, nullptr, nullptr, &classes);
  EXPECT_EQ(classes, apiDefaultClassTable());
  EXPECT_EQ(errState.number, DBERR_FILE_NOT_OPEN);
  EXPECT_EQ(pendingText(), "Tablenumber = 9, Source = API.GetCharacterTables");
}

TEST_F(CharTablesTest, CollateCompareAnswers) {
  // The first two rows differ only in the exact flag: without it case is folded, with it 'm'
  // (0x6D) outweighs 'M' (0x4D). A text that is the start of the other sorts first.
  struct CASE_T { const char* a; const char* b; int32_t exact; int16_t answer; } cases[] = {
      {"morvex", "MORVEX", 0, COMPARE_EQUAL},
      {"morvex", "MORVEX", 1, COMPARE_GREATER},  // identity weights: lower case sorts after
      {"abc", "abcd", 0, COMPARE_LESS},
      {"abcd", "abc", 0, COMPARE_GREATER},
      {"", "", 1, COMPARE_EQUAL},
      {"abd", "abc", 1, COMPARE_GREATER},
      {"\x84", "\x8E", 0, COMPARE_EQUAL},  // OEM a-umlaut folds onto its capital
  };
  for (const CASE_T& c : cases)
    EXPECT_EQ(apiCollateCompare(0, c.a, c.b, c.exact), c.answer) << c.a << " / " << c.b << " " << c.exact;
  apiDisable();
  // By weight "b" would be greater; once disabled, the answer is COMPARE_LESS all the same.
  EXPECT_EQ(apiCollateCompare(0, "b", "a", 1), COMPARE_LESS);
}

TEST_F(CharTablesTest, CaseConversionAndClassTests) {
  EXPECT_EQ(apiUpperChar(0, 0x84), 0x8E);
  EXPECT_EQ(apiLowerChar(0, 0x8E), 0x84);
  // The space after \xe1 ends the escape; without it the 'e' would be read as one more hex digit.
  // Byte 0xE1 has no counterpart in the other case and stays as it is both ways.
  char text[] = "Gr\x81\xe1 e";
  apiUpperString(0, text);
  EXPECT_STREQ(text, "GR\x9A\xe1 E");
  apiLowerString(0, text);
  EXPECT_STREQ(text, "gr\x81\xe1 e");

  // The classes differ from those of the C library: '-' is not graphic here, though '_' is, and
  // bytes above 0x7F such as 0x99 can be letters.
  struct CASE_T { bool (*test)(int32_t, uint8_t); uint8_t c; bool answer; } cases[] = {
      {apiIsSpace, '\t', true}, {apiIsPrint, '\t', false}, {apiIsGraph, '-', false},
      {apiIsGraph, '_', true},  {apiIsAlpha, 0x99, true},  {apiIsUpper, 0x99, true},
      {apiIsLower, 0x99, false}, {apiIsDigit, '7', true},  {apiIsXDigit, 'f', true},
      {apiIsXDigit, 'g', false}, {apiIsAlnum, '7', true},  {apiIsAlnum, '#', false},
      {apiIsPunct, '#', true},  {apiIsPrint, 0xFF, false}, {apiIsPrint, 0xB0, true},
  };
  for (const CASE_T& c : cases) EXPECT_EQ(c.test(0, c.c), c.answer) << int(c.c);
  apiDisable();
  // The same call answered true in the table above, so the false comes from apiDisable.
  EXPECT_FALSE(apiIsDigit(0, '7'));
}
}  // namespace
