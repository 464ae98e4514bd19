// Constraint blocks on a real native table: "stock" (file 8) with 1 CITY
// ASCII 16 and 2 AMOUNT numeric 6.0, index 1 = (CITY, AMOUNT); index 2 =
// (AMOUNT).
#include "consprivate.h"
#include "ds_fixture.h"
#include "expr.h"
#include "value.h"

namespace {
// Builds constraint blocks over a seven-record table and checks how entries are stored, turned
// into test text and used to find records. SetUp makes the table and a shared block. A scanning
// test adds entries with consSetValue, picks an index with consChooseIndex and runs consPrepare
// before consFind, whose result is 0 for a passing record and 1, 2 or 3 for the ways a find ends.
// The record buffer, expEngine and errState are global, so what one step leaves there affects the
// next.
enum : int32_t { STOCK = 8, S_CITY = 1, S_AMOUNT = 2 };

class Constraints : public DsTest {
 protected:
  void SetUp() override {
    DsTest::SetUp();
    DM_FILE_T* s = table(19, 2, "stock");
    field(s, S_CITY, 1, 16, NAT_ASCII, 1, 0, 0, "CITY");
    // CITY fills bytes 1 to 16 and AMOUNT bytes 17 to 19, which gives the record length of 19
    // passed to table; the three bytes hold six digits.
    field(s, S_AMOUNT, 17, 3, NAT_NUMERIC, 0, 0, 0, "AMOUNT");
    NAT_INDEX_T x{};
    x.segments = 2;
    x.field[0] = S_CITY;
    x.field[1] = S_AMOUNT;
    dmSetIndex(s, 1, &x);
    index(s, 2, S_AMOUNT, false);
    create(s, "stock", STOCK);
    // The sixth city holds quotes and an OR, and the seventh is the A before its first quote: a
    // literal cut there would find A/7 as well as or instead of the sixth record.
    for (auto [city, amount] : std::vector<std::pair<const char*, int>>{
             {"Bergen", 5}, {"Oslo", 1}, {"Oslo", 4}, {"Oslo", 9}, {"Paris", 2}, {"A\" OR \"1\"=\"1", 3}, {"A", 7}}) {
      Clear(STOCK);
      setText(STOCK, S_CITY, city);
      setNumber(STOCK, S_AMOUNT, amount);
      Save(STOCK);
    }
    ASSERT_FALSE(errState.pending) << errState.number << " " << errState.extra;
    block = consNewBlock(7);
    sysint.words[SI_CONS_FINDS] = sysint.words[SI_CONS_HITS] = 0;
  }
  void TearDown() override {
    consFreeBlock(block);
    DsTest::TearDown();
  }
  // Every record the block finds from the start, as "city/amount".
  std::vector<std::string> scan(int32_t index = -1) {
    std::vector<std::string> found;
    consChooseIndex(block, STOCK, FIND_GE, index, 0);
    consSeedFind(block);
    if (consPrepare(block) != 0) return {"prepare failed"};
    while (consFind(block) == 0) found.push_back(text(STOCK, S_CITY) + "/" + std::to_string(number(STOCK, S_AMOUNT)));
    return found;
  }
  CONSTRAINT_BLOCK_T* block = nullptr;
};

TEST_F(Constraints, AMatchesPatternBecomesEqualStartsWithOrTwoEntries) {
  struct Case {
    const char* pattern;
    std::vector<std::pair<int, std::string>> entries;
  };
  // The text before the first wildcard becomes a STARTS entry beside MATCHES: AB?D gives AB, while
  // ?BC has no such text and keeps one entry. A lone star at the end needs just STARTS, and no
  // wildcard means EQ. Order counts too, as the lists are compared element by element.
  const Case cases[] = {
      {"AB?D", {{CONS_OP_MATCHES, "AB?D"}, {CONS_OP_STARTS, "AB"}}},
      {"A*B?", {{CONS_OP_MATCHES, "A*B?"}, {CONS_OP_STARTS, "A"}}},
      {"?BC", {{CONS_OP_MATCHES, "?BC"}}},
      {"AB*", {{CONS_OP_STARTS, "AB"}}},
      {"ABC", {{CONS_OP_EQ, "ABC"}}},
  };
  for (const Case& c : cases) {
    CONSTRAINT_BLOCK_T* b = consNewBlock(9);
    consSetValue(b, STOCK, S_CITY, CONS_OP_MATCHES, c.pattern);
    std::vector<std::pair<int, std::string>> got;
    for (CONSTRAINT_ENTRY_T* e = b->files->first; e; e = e->next) got.push_back({e->op, e->value});
    EXPECT_EQ(got, c.entries) << c.pattern;
    consFreeBlock(b);
  }
}

TEST_F(Constraints, TheTestTextsNameTheFieldsAndQuoteTheValues) {
  consSetValue(block, STOCK, S_CITY, CONS_OP_GE, "K");
  consSetValue(block, STOCK, S_CITY, CONS_OP_LT, "M");
  EXPECT_STREQ(consTestText(block, 0xFF), "((|FS8,1>=\"K\") AND (|FS8,1<\"M\"))");
  consChooseIndex(block, STOCK, FIND_GE, 0, 0);  // record-number order: every entry filters
  ASSERT_EQ(consPrepare(block), 0) << errState.number;
  EXPECT_STREQ(consTestText(block, CONS_CLASS_FILTER), "((|FS8,1>=\"K\") AND (|FS8,1<\"M\"))");
  EXPECT_TRUE(block->filter);
  EXPECT_FALSE(block->range);

  CONSTRAINT_BLOCK_T* b = consNewBlock(9);
  consSetValue(b, STOCK, S_CITY, CONS_OP_MATCHES, "AB*");
  consSetValue(b, STOCK, S_AMOUNT, CONS_OP_NE, "3");
  consChooseIndex(b, STOCK, FIND_GE, 0, 0);
  ASSERT_EQ(consPrepare(b), 0) << errState.number;
  // AB* is stored as STARTS AB, yet the text writes it as MATCHES with the star put back. FN marks
  // the numeric field where FS marks the text one, and the number is quoted as well.
  EXPECT_STREQ(consTestText(b, CONS_CLASS_FILTER), "((|FS8,1 MATCHES \"AB*\") AND (|FN8,2<>\"3\"))");
  consFreeBlock(b);
}

TEST_F(Constraints, AValueStaysOneLiteralWhateverItHolds) {
  const char* hostile = "A\" OR \"1\"=\"1";
  consSetValue(block, STOCK, S_CITY, CONS_OP_EQ, hostile);
  EXPECT_STREQ(consTestText(block, 0xFF), "((|FS8,1='A\" OR \"1\"=\"1'))") << "one term";
  // Index 0 leaves the entry to the filter, so this scan depends on the compiled text itself.
  EXPECT_EQ(scan(0), std::vector<std::string>{std::string(hostile) + "/3"});
  // These values hold both kinds of quote, so neither kind can enclose the whole; evaluating the
  // literal must still give the value back.
  for (const char* both : {"x\"y'z", "'\"", "\"'\"'"}) {
    std::string text;
    consAppendLiteral(text, both);
    expEvalTextAs(text.c_str(), TYPE_STRING);
    ASSERT_FALSE(errState.pending) << text << " " << errState.number;
    EXPECT_EQ(std::string(valReg.text, size_t(valReg.textLength)), both) << text;
  }
}

TEST_F(Constraints, AnEmptyBlockPassesEveryRecord) {
  EXPECT_EQ(scan().size(), 7u);
  EXPECT_EQ(block->index, 0) << "native tables number their records";
  EXPECT_FALSE(block->range || block->filter || block->afterRelate);
  EXPECT_EQ(consRejectsRecord(block), 0);
}

TEST_F(Constraints, EqualAndFromSeedBothSegmentsAndStopAtTheFirstChange) {
  consSetValue(block, STOCK, S_CITY, CONS_OP_EQ, "Oslo");
  consSetValue(block, STOCK, S_AMOUNT, CONS_OP_GE, "4");
  consChooseIndex(block, STOCK, FIND_GE, -1, 0);
  EXPECT_EQ(block->index, 1) << "the index both entries cover";
  consSeedFind(block);
  ASSERT_EQ(consPrepare(block), 0) << errState.number;
  EXPECT_EQ(text(STOCK, S_CITY), "Oslo");
  EXPECT_EQ(number(STOCK, S_AMOUNT), 4);
  std::vector<std::string> found;
  int32_t r;
  while ((r = consFind(block)) == 0) found.push_back(std::to_string(number(STOCK, S_AMOUNT)));
  EXPECT_EQ(found, (std::vector<std::string>{"4", "9"}));
  EXPECT_EQ(r, 2) << "Paris is out of range";
  // Oslo/4 and Oslo/9 pass and Paris/2 ends the range, so three finds gave two hits; Oslo/1 lies
  // before the seeded position and is not counted.
  EXPECT_EQ(sysint.words[SI_CONS_FINDS], 3);
  EXPECT_EQ(sysint.words[SI_CONS_HITS], 2);
  EXPECT_FALSE(errState.pending);
}

TEST_F(Constraints, AnEqualFindAnswersOneAtAFailingRecord) {
  consSetValue(block, STOCK, S_AMOUNT, CONS_OP_GT, "4");
  consChooseIndex(block, STOCK, FIND_EQ, 1, 0);
  Clear(STOCK);
  setText(STOCK, S_CITY, "Oslo");
  setNumber(STOCK, S_AMOUNT, 1);
  ASSERT_EQ(consPrepare(block), 0);
  // The buffer was filled by hand, not by consSeedFind. Oslo/1 exists but fails AMOUNT > 4, and an
  // equal find does not step on to another record, so the answer is 1.
  EXPECT_EQ(consFind(block), 1);
  setText(STOCK, S_CITY, "Zurich");
  block->prepared = 0;
  EXPECT_EQ(consFind(block), 3) << "no such record";
  EXPECT_FALSE(errState.pending) << "the not-found error is cleared";
}

TEST_F(Constraints, ABlockTooLongForTheCodeAreaEndsWithError10) {
  std::string city(15, 'x');
  // Entries on one field add up instead of replacing one another: 300 terms of 27 characters,
  // joined by AND, make about 9600 characters of test text.
  for (int i = 0; i < 300; ++i) consSetValue(block, STOCK, S_CITY, CONS_OP_NE, city.c_str());
  uint32_t savedMax = expEngine.maxSize, savedSize = expEngine.size;
  expEngine.maxSize = expEngine.size;  // the area cannot grow
  int32_t top = expCodeIndex();
  consChooseIndex(block, STOCK, FIND_GE, 0, 0);
  EXPECT_EQ(consPrepare(block), 1);
  EXPECT_EQ(errState.number, 10);
  EXPECT_EQ(expCodeIndex(), top) << "the code area is as it was";
  EXPECT_EQ(expEngine.size, savedSize);
  EXPECT_FALSE(block->prepared);
  // expEngine outlives this test, so its limit must go back. The checks above are EXPECT, not
  // ASSERT, so a failing one still reaches this line.
  expEngine.maxSize = savedMax;
  errClear();
  EXPECT_EQ(consPrepare(block), 0) << "with room it compiles";
}
}  // namespace
