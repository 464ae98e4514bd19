// System-integer operands (class 6): indicators, the console size words,
// system values, key-code assignments and plain system integers.
#include "valtestenv.h"

namespace {
// Written by the setKeyCode hook, which captures nothing. The value -1 means that the hook was not
// called.
int32_t keyEntry, keyCode;

class SysintTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    keyEntry = keyCode = -1;
    valHooks.screenRows = [] { return 30; };
    valHooks.screenColumns = [] { return 100; };
    // Doubling makes it visible which code the hook was given: for 0x8000 + 7 the result is
    // 0x10000 + 14, so the code arrives with its 0x8000 still in it.
    valHooks.systemValue = [](int32_t code) { return code * 2; };
    valHooks.setKeyCode = [](int32_t entry, int32_t code) {
      keyEntry = entry;
      keyCode = code;
    };
  }
};

// A logical operand names an indicator, and adding 128 negates it: 133 reads indicator 5 the other
// way round. The fetched type is an integer even for a logical operand.
struct FetchCase {
  int32_t type, value;
  uint8_t indicator5;
  int32_t integer, fetchedType;
};

TEST_F(SysintTest, Fetch) {
  const FetchCase cases[] = {
      {TYPE_LOGICAL, 133, 0, 1, TYPE_INTEGER},   // negated indicator 5
      {TYPE_LOGICAL, 133, 1, 0, TYPE_INTEGER},
      {TYPE_LOGICAL, 5, 1, 1, TYPE_INTEGER},
      {TYPE_LOGICAL, 5, 0, 0, TYPE_INTEGER},
      {TYPE_INTEGER, SI_ROWS, 0, 29, TYPE_INTEGER},      // console rows - 1, not the word
      {TYPE_INTEGER, SI_COLUMNS, 0, 99, TYPE_INTEGER},
      {TYPE_INTEGER, 0x8000 + 7, 0, 0x10000 + 14, TYPE_INTEGER},   // system value
      {TYPE_INTEGER, 40, 0, 400, TYPE_INTEGER},
      {TYPE_UINTEGER, 40, 0, 400, TYPE_UINTEGER},
      {TYPE_INTEGER, 5000, 0, 0, TYPE_INTEGER},   // beyond the block
  };
  // These differ from the console's 30 and 100, so the expected 29 and 99 can only come from the
  // hooks.
  words[SI_ROWS] = 55;
  words[SI_COLUMNS] = 56;
  words[40] = 400;
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << valTypeName(c.type) << " " << c.value);
    vm.indicators[5] = c.indicator5;
    OPERAND_T op = makeOperand(OPERAND_SYSINT, c.type, c.value);
    // Rows that expect 0, such as the one beyond the block, must really write it over this value.
    valReg.integer = -99;
    valFetch(&op);
    EXPECT_EQ(valReg.integer, c.integer);
    EXPECT_EQ(valReg.type, c.fetchedType);
  }
  OPERAND_T op = makeOperand(OPERAND_SYSINT, TYPE_INTEGER, 40);
  valFetch(&op);
  // A plain word is also reachable in place, since the storage pointer leads to the word itself.
  EXPECT_EQ(valReg.storage, &words[40]);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(SysintTest, IndicatorOperandReadsTheIndicatorOfItsTypeByte) {
  vm.indicators[9] = 1;
  // The indicator number comes from the type byte, so the value 12345 has no effect.
  OPERAND_T plain = makeOperand(OPERAND_INDICATOR, 9, 12345);
  EXPECT_EQ(valGetInt(&plain), 1);
  OPERAND_T negated = makeOperand(OPERAND_INDICATOR, 128 + 9, 0);
  EXPECT_EQ(valGetInt(&negated), 0);
  valStore(&plain, TYPE_INTEGER);   // stores nothing
  EXPECT_EQ(vm.indicators[9], 1);
}

// A store into an indicator reduces the integer to 0 or 1, so 7 becomes 1. The row count differs
// between the two directions: a store goes to the word, while a fetch asks the console.
TEST_F(SysintTest, StoreIndicatorAndWords) {
  struct {
    int32_t type, value, integer;
    int32_t* word;       // word expected to take the integer, or null
    int indicator;       // indicator 5 afterwards, or -1
  } cases[] = {
      {TYPE_LOGICAL, 5, 7, nullptr, 1},
      {TYPE_LOGICAL, 5, 0, nullptr, 0},
      {TYPE_INTEGER, 40, 123, &words[40], -1},
      {TYPE_INTEGER, SI_ROWS, 9, &words[SI_ROWS], -1},
      {TYPE_INTEGER, int32_t(SYSINT_START_COUNT), 1, nullptr, -1},   // beyond: ignored
      {TYPE_INTEGER, -3, 1, nullptr, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<int32_t> before = words;
    // 2 is a value no store leaves behind, so an untouched indicator can be told from one that was
    // set or cleared.
    vm.indicators[5] = 2;
    valReg.integer = c.integer;
    OPERAND_T op = makeOperand(OPERAND_SYSINT, c.type, c.value);
    valStore(&op, TYPE_INTEGER);
    // The expected word is checked and then put back, so the comparison of the whole block
    // afterwards catches a write to any other word.
    if (c.word) {
      EXPECT_EQ(*c.word, c.integer);
      *c.word = before[c.word - words.data()];
    }
    EXPECT_EQ(words, before);
    EXPECT_EQ(vm.indicators[5], c.indicator < 0 ? 2 : c.indicator);
    EXPECT_EQ(pendingError(), 0);
  }
}

// Storing into 0x8000 + 59 assigns key code 59 to an entry picked by the integer. Only 256 to 319
// are accepted and give entries 0 to 63, so 300 picks 300 - 256 = 44. Values outside that range
// raise an error and the hook is not called.
TEST_F(SysintTest, KeyCodeAssignment) {
  struct {
    int32_t integer, entry, error;
  } cases[] = {{256, 0, 0}, {300, 44, 0}, {319, 63, 0}, {255, -1, VAL_ERR_NOT_ASSIGNABLE},
               {320, -1, VAL_ERR_NOT_ASSIGNABLE}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.integer);
    keyEntry = keyCode = -1;
    valReg.integer = c.integer;
    OPERAND_T op = makeOperand(OPERAND_SYSINT, TYPE_INTEGER, 0x8000 + 59);
    valStore(&op, TYPE_INTEGER);
    EXPECT_EQ(keyEntry, c.entry);
    EXPECT_EQ(keyCode, c.entry < 0 ? -1 : 59);
    EXPECT_EQ(pendingError(), c.error);
    errClear();
  }
}
}  // namespace
