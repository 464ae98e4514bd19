// Data-area variables (operand class 4): every type's layout, strings cut to
// their maximum, and offsets checked against the data area.
#include <string>

#include "valtestenv.h"

namespace {
using DataTest = ValueTest;

// The maximum is the variable's capacity in characters. A store keeps the first maxLength
// characters, down to none for a maximum of 0.
struct CutCase {
  uint32_t maxLength;
  const char* input;
  const char* stored;
};

TEST_F(DataTest, StringStoreCutsVariableAndRegister) {
  const CutCase cases[] = {{4, "ABCDEFGHIJ", "ABCD"}, {4, "AB", "AB"}, {0, "xyz", ""}, {10, "", ""}};
  std::vector<uint32_t> offsets;
  // Variables are added first and installed together; the offsets are kept because an operand
  // names its variable by offset.
  for (const CutCase& c : cases) offsets.push_back(data.addString(c.maxLength, "old"));
  data.install();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].input);
    OPERAND_T op = makeOperand(OPERAND_DATA, TYPE_STRING, int32_t(offsets[i]));
    setText(cases[i].input);
    valStore(&op, TYPE_STRING);
    EXPECT_EQ(data.stringAt(offsets[i]), cases[i].stored);
    // The cut reaches the register too: storing "ABCDEFGHIJ" into a variable of 4 leaves "ABCD"
    // and a length of 4 in both places, so code that goes on using the register sees what was
    // stored.
    EXPECT_STREQ(valReg.text, cases[i].stored);
    EXPECT_EQ(valReg.textLength, int32_t(std::strlen(cases[i].stored)));

    // Overwrites the register so that the text checked next can only have come from the variable.
    setText("other");
    valFetch(&op);
    EXPECT_STREQ(valReg.text, cases[i].stored);
    // The text starts 8 bytes into the variable, behind the 4-byte maximum and the 4-byte current
    // length.
    EXPECT_EQ(valReg.storage, data.at(offsets[i]) + 8);
  }
  EXPECT_EQ(pendingError(), 0);
}

// Fixed-size types: the register slot's bytes go to the variable and back.
TEST_F(DataTest, FixedSizeTypesRoundTrip) {
  const int32_t types[] = {TYPE_NUMBER, TYPE_DATE, TYPE_BIGINT, TYPE_REAL, TYPE_ADDRESS,
                           TYPE_TIME, TYPE_DATETIME, TYPE_UBIGINT, TYPE_CURRENCY, TYPE_TIMESPAN,
                           TYPE_DECIMAL};
  std::vector<uint32_t> offsets;
  for (int32_t t : types) offsets.push_back(data.addValue(t));
  data.install();
  for (size_t i = 0; i < std::size(types); ++i) {
    int32_t t = types[i];
    SCOPED_TRACE(valTypeName(t));
    uint32_t size = valDataSize(t);
    std::vector<uint8_t> pattern(size);
    // The bytes depend on both position and row: row 0 starts 1, 8, 15 and row 1 starts 2, 9, 16.
    // A shifted copy or a mix-up with a neighbouring variable therefore shows.
    for (uint32_t k = 0; k < size; ++k) pattern[k] = uint8_t(k * 7 + 1 + i);
    std::memcpy(valSlot(t), pattern.data(), size);
    OPERAND_T op = makeOperand(OPERAND_DATA, t, int32_t(offsets[i]));
    valStore(&op, t);
    EXPECT_EQ(0, std::memcmp(data.at(offsets[i]), pattern.data(), size));

    // Clears the slot, since otherwise a fetch that copied nothing would still pass the
    // comparison.
    std::memset(valSlot(t), 0, size);
    valFetch(&op);
    EXPECT_EQ(0, std::memcmp(valSlot(t), pattern.data(), size));
    EXPECT_EQ(valReg.type, t);
    EXPECT_EQ(valReg.storage, data.at(offsets[i]));
  }
  EXPECT_EQ(pendingError(), 0);
}

// A store keeps only the low bytes that the type has room for, and the fetch widens them by the
// type's sign. 0x1FF is cut to 0xFF, which comes back as -1 for a char and 255 for an unsigned
// char. A boolean keeps the lowest bit alone, so 3 becomes 1 and 2 becomes 0.
struct SmallCase {
  int32_t type;
  int32_t stored;          // register integer before the store
  uint32_t bytes;          // the variable afterwards, little-endian
  int32_t fetched;
};

TEST_F(DataTest, SmallIntegerTypesNarrowAndWiden) {
  const SmallCase cases[] = {
      {TYPE_CHAR, 0x1FF, 0xFF, -1},          {TYPE_CHAR, 0x7F, 0x7F, 127},
      {TYPE_UCHAR, 0x1FF, 0xFF, 255},        {TYPE_SHORT, 0x18000, 0x8000, -32768},
      {TYPE_USHORT, 0x18000, 0x8000, 32768}, {TYPE_UINTEGER, -1, 0xFFFFFFFF, -1},
      {TYPE_BOOLEAN, 3, 1, 1},               {TYPE_BOOLEAN, 2, 0, 0},
  };
  std::vector<uint32_t> offsets;
  for (const SmallCase& c : cases) offsets.push_back(data.addValue(c.type));
  data.install();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const SmallCase& c = cases[i];
    SCOPED_TRACE(testing::Message() << valTypeName(c.type) << " " << c.stored);
    OPERAND_T op = makeOperand(OPERAND_DATA, c.type, int32_t(offsets[i]));
    valReg.integer = c.stored;
    valStore(&op, c.type);
    // Zeroed first because only the type's own size is copied in; the upper bytes must be 0 for
    // the comparison with the expected value.
    uint32_t bytes = 0;
    std::memcpy(&bytes, data.at(offsets[i]), valDataSize(c.type));
    EXPECT_EQ(bytes, c.bytes);
    // A value no row expects, so a fetch that leaves the register alone is noticed.
    valReg.integer = 12345;
    valFetch(&op);
    EXPECT_EQ(valReg.integer, c.fetched);
  }
}

TEST_F(DataTest, FloatIsStoredSingleAndFetchedWithSixDigits) {
  uint32_t v = data.addValue(TYPE_FLOAT);
  data.install();
  OPERAND_T op = makeOperand(OPERAND_DATA, TYPE_FLOAT, int32_t(v));
  // Widening the single 0.1 directly would give about 0.1000000015. Rounding to six significant
  // digits on the fetch brings back 0.1, but it also turns 123456789 into 123457000.
  const double cases[][2] = {{0.1, 0.1}, {1.0 / 3, 0.333333}, {123456789.0, 1.23457e8}};
  for (const auto& c : cases) {
    valReg.real = c[0];
    valStore(&op, TYPE_FLOAT);
    float stored;
    std::memcpy(&stored, data.at(v), 4);
    EXPECT_EQ(stored, static_cast<float>(c[0]));
    valReg.real = 0;
    valFetch(&op);
    EXPECT_EQ(valReg.real, c[1]);
  }
}

// These two types leave both sides alone in the data class: a fetch keeps the register's 77 and
// sets no storage, and a store leaves the four marker bytes as they were. No error is raised
// either way.
TEST_F(DataTest, IntegerAndLogicalHaveNoDataAreaForm) {
  uint8_t marker[4] = {9, 9, 9, 9};
  uint32_t v = data.addBytes(marker, 4);
  data.install();
  for (int32_t t : {TYPE_INTEGER, TYPE_LOGICAL}) {
    OPERAND_T op = makeOperand(OPERAND_DATA, t, int32_t(v));
    valReg.integer = 77;
    valFetch(&op);
    EXPECT_EQ(valReg.integer, 77);
    EXPECT_EQ(valReg.storage, nullptr);
    valReg.integer = 1;
    valStore(&op, t);
    EXPECT_EQ(0, std::memcmp(data.at(v), marker, 4));
  }
}

TEST_F(DataTest, TextIntoAddressWritesThroughIt) {
  char target[8] = "-------";
  // An ADDRESS variable takes 4 bytes, so the pointer is kept as a 32-bit number.
  uint32_t address = uint32_t(reinterpret_cast<uintptr_t>(target));
  uint32_t zero = 0;
  uint32_t none = data.addValue(TYPE_ADDRESS, &zero);
  uint32_t some = data.addValue(TYPE_ADDRESS, &address);
  data.install();
  setText("hi");
  OPERAND_T noneOp = makeOperand(OPERAND_DATA, TYPE_ADDRESS, int32_t(none));
  // With a zero address there is nowhere to write, so the text is dropped without an error and the
  // variable stays 0.
  valStore(&noneOp, TYPE_STRING);
  uint32_t after;
  std::memcpy(&after, data.at(none), 4);
  EXPECT_EQ(after, 0u);

  OPERAND_T someOp = makeOperand(OPERAND_DATA, TYPE_ADDRESS, int32_t(some));
  // The text goes to the memory the variable points at. The variable keeps its address, as the
  // check below confirms, instead of being overwritten by the text.
  valStore(&someOp, TYPE_STRING);
  EXPECT_STREQ(target, "hi");
  std::memcpy(&after, data.at(some), 4);
  EXPECT_EQ(after, address);

  valReg.integer = 5;
  valFetch(&someOp);   // an ADDRESS fetch clears the integer slot
  EXPECT_EQ(valReg.address, address);
  EXPECT_EQ(valReg.integer, 0);
  EXPECT_EQ(pendingError(), 0);
}

TEST_F(DataTest, RowIdIsCopiedBothWays) {
  uint32_t v = data.addValue(TYPE_ROWID);
  data.install();
  OPERAND_T op = makeOperand(OPERAND_DATA, TYPE_ROWID, int32_t(v));
  uint8_t bytes[3] = {1, 2, 3};
  BUFFER_T source{3, bytes};
  valRowidCopy(&valReg.rowid, &source);
  valStore(&op, TYPE_ROWID);
  BUFFER_T* stored = reinterpret_cast<BUFFER_T*>(data.at(v));
  ASSERT_EQ(stored->length, 3u);
  // The variable must get its own copy of the bytes; a shared pointer would dangle once either
  // side is freed.
  EXPECT_NE(stored->bytes, valReg.rowid.bytes);
  EXPECT_EQ(0, std::memcmp(stored->bytes, bytes, 3));

  // Frees the register's copy before the fetch, so the bytes compared next have to come from the
  // variable's copy.
  valRowidFree(&valReg.rowid);
  valFetch(&op);
  ASSERT_EQ(valReg.rowid.length, 3u);
  EXPECT_EQ(0, std::memcmp(valReg.rowid.bytes, bytes, 3));
  EXPECT_EQ(valReg.storage, nullptr);
  // The store allocated these bytes for the variable, so the test releases them itself.
  valRowidFree(stored);
}

// Filled in by the two element hooks, which capture nothing and so can report only through
// globals.
const ELEMENT_REF_T* seenRef;
int32_t seenType, seenSource;

TEST_F(DataTest, StructAndArrayGoThroughTheElementReference) {
  valHooks.loadElement = [](const ELEMENT_REF_T* ref, int32_t type) {
    seenRef = ref;
    seenType = type;
  };
  valHooks.storeElement = [](const ELEMENT_REF_T* ref, int32_t type, int32_t src) {
    seenRef = ref;
    seenType = type;
    seenSource = src;
  };
  uint32_t var = data.addValue(TYPE_STRUCT);
  // For a struct or an array the operand's value is the offset of this reference, not of the
  // variable. The reference names the variable in varIndex and carries the index operands, here
  // the single constant 2.
  uint32_t ref = data.addElementRef(OPERAND_DATA, int32_t(var), 0, {makeOperand(OPERAND_CONSTANT, TYPE_INTEGER, 2)});
  data.install();
  OPERAND_T op = makeOperand(OPERAND_DATA, TYPE_STRUCT, int32_t(ref));
  valFetch(&op);
  EXPECT_EQ(seenRef, reinterpret_cast<const ELEMENT_REF_T*>(data.at(ref)));
  EXPECT_EQ(seenType, TYPE_STRUCT);
  EXPECT_EQ(seenRef->varIndex, int32_t(var));
  EXPECT_EQ(seenRef->itemCount, 1u);
  OPERAND_T arr = makeOperand(OPERAND_DATA, TYPE_ARRAY, int32_t(ref));
  valStore(&arr, TYPE_NUMBER);
  EXPECT_EQ(seenType, TYPE_ARRAY);
  // The hook is given the register's type along with the target's, so it can tell what kind of
  // value it has to store.
  EXPECT_EQ(seenSource, TYPE_NUMBER);
  EXPECT_EQ(pendingError(), 0);
}

// Each row breaks one bound: offset 0, an offset at the area's size, a string longer than its own
// maximum, a negative offset, a number with only three bytes left and a reference whose 1000 items
// run past the end. All end in the same error.
TEST_F(DataTest, OffsetsOutsideTheDataAreaAreRefused) {
  uint32_t s = data.addString(4, "abcd");
  uint32_t bad = data.addString(2, "");
  uint32_t count = 1000;
  uint32_t ref = data.addElementRef(OPERAND_DATA, 1, 0, {});
  std::memcpy(data.at(ref) + 12, &count, 4);   // items beyond the area
  uint32_t length = 3;
  std::memcpy(data.at(bad) + 4, &length, 4);   // current length above maximum
  data.install();
  struct {
    int32_t type, value;
  } cases[] = {{TYPE_STRING, 0},  {TYPE_STRING, int32_t(data.size())}, {TYPE_STRING, int32_t(bad)},
               {TYPE_NUMBER, -5}, {TYPE_NUMBER, int32_t(data.size()) - 3}, {TYPE_STRUCT, int32_t(ref)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << valTypeName(c.type) << " at " << c.value);
    OPERAND_T op = makeOperand(OPERAND_DATA, c.type, c.value);
    valFetch(&op);
    EXPECT_EQ(pendingError(), VAL_ERR_BAD_IMAGE);
    errClear();
  }
  // The refused fetches must leave the valid string intact.
  EXPECT_EQ(data.stringAt(s), "abcd");
}

// A STRING whose maximum is the largest count leaves no room for its text
// and NUL: reading or writing it is a bad image, and the bytes after the
// data area stay as they were.
TEST_F(DataTest, StringWithTheLargestMaximumIsRefused) {
  uint32_t bad = data.addString(4, "ab");
  uint32_t beyond = data.addString(60, std::string(60, '#'));
  data.install();
  // Added up in 32 bits, the 8 header bytes, this maximum and 1 for the NUL wrap round to 8, which
  // would seem to fit. The bound therefore has to hold without that wrap. The length of 40 stays
  // below the maximum, so it does not cause the refusal by itself.
  const uint32_t max = UINT32_MAX, length = 40;
  std::memcpy(data.at(bad), &max, 4);
  std::memcpy(data.at(bad) + 4, &length, 4);
  prog.dataSize = beyond - 1;   // the next string lies past the area's end
  OPERAND_T op = makeOperand(OPERAND_DATA, TYPE_STRING, int32_t(bad));
  setText("other");
  valFetch(&op);
  EXPECT_EQ(pendingError(), VAL_ERR_BAD_IMAGE);
  // A refused fetch leaves the register's text alone.
  EXPECT_STREQ(valReg.text, "other");
  errClear();
  setText("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  valStore(&op, TYPE_STRING);
  EXPECT_EQ(pendingError(), VAL_ERR_BAD_IMAGE);
  // The neighbour is compared whole: two counts of 60 (0x3c) in its 8 header bytes and then 60
  // marks, 68 bytes in all. Any of the 26 letters written past the area would show.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data.at(beyond)), 68),
            std::string("\x3c\0\0\0\x3c\0\0\0", 8) + std::string(60, '#'));
}

TEST_F(DataTest, DefaultVariantFetchCopiesTheVariable) {
  VARIANT_T v{};
  // The tag and the payload are checked separately, so a fetch that copied only one of them fails.
  v.vt = 3;
  v.bVal = 42;
  uint32_t off = data.addValue(TYPE_VARIANT, &v);
  data.install();
  OPERAND_T op = makeOperand(OPERAND_DATA, TYPE_VARIANT, int32_t(off));
  valFetch(&op);
  EXPECT_EQ(valReg.variant.vt, 3);
  EXPECT_EQ(valReg.variant.bVal, 42);
  EXPECT_EQ(valReg.storage, data.at(off));
}
}  // namespace
