// Operand decoding: halves, packing, indicator operands and indirect
// database-field, form-field and argument-stack operands.
#include "valtestenv.h"

namespace {
// The getAttribute hook below captures nothing, so it hands out its arguments and takes its
// answer, fieldKind, through these globals.
int32_t askedFile, askedField, askedId, fieldKind;

class OperandTest : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    valHooks.getAttribute = [](int32_t file, int32_t field, int32_t, int32_t id) {
      askedFile = file;
      askedField = field;
      askedId = id;
      return fieldKind;
    };
  }
};

TEST_F(OperandTest, DecodeCopiesValueHalvesAndPacksClassAndType) {
  // The low half is 3 and the high half 0xFFFE, which reads as -2 in signed 16 bits, so this one
  // value shows that the halves are split with their sign.
  OPERAND_T op = makeOperand(OPERAND_DATA, TYPE_NUMBER, int32_t(0xFFFE0003));
  EXPECT_TRUE(valDecodeOperand(&op));
  EXPECT_EQ(valOperand.value, int32_t(0xFFFE0003));
  EXPECT_EQ(valOperand.low, 3);
  EXPECT_EQ(valOperand.high, -2);
  EXPECT_EQ(valOperand.opClass, OPERAND_DATA);
  EXPECT_EQ(valOperand.classType, TYPE_NUMBER * 65536 + OPERAND_DATA);
  EXPECT_EQ(valReg.type, TYPE_NUMBER);

  // An indicator operand carries its number in the type byte. Decoding moves 128 + 7 = 135 into
  // the value, drops the 999 and turns the operand into a logical system integer.
  OPERAND_T ind = makeOperand(OPERAND_INDICATOR, 128 + 7, 999);
  valDecodeOperand(&ind);
  EXPECT_EQ(valOperand.value, 135);
  EXPECT_EQ(valOperand.opClass, OPERAND_SYSINT);
  EXPECT_EQ(valReg.type, TYPE_LOGICAL);
}

TEST_F(OperandTest, IndirectFieldAddsTheFieldOffsetAndAsksItsKind) {
  struct {
    int32_t file, kind, expectedFile, expectedType;
  } cases[] = {
      {4, 1, 4, TYPE_NUMBER},   {4, 2, 4, TYPE_DATE},     {4, 0, 4, TYPE_STRING},
      {4, 3, 4, TYPE_STRING},   {4, 5, 4, TYPE_STRING},   {4, 6, 4, TYPE_STRING},
      {0, 1, 8, TYPE_NUMBER},   {255, 1, 8, TYPE_NUMBER},   // the current file
      {4, 9, 4, TYPE_INDIRECT | TYPE_INTEGER},                // unknown kind: as decoded
  };
  // The field offset is added to the high half of the operand's value: 2 + 3 gives field 5 in each
  // row. The low half is the file, where 0 and 255 are replaced by the current file, 8.
  words[SI_FIELD_OFFSET] = 3;
  words[SI_CURRENT_FILE] = 8;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << c.file << " kind " << c.kind);
    fieldKind = c.kind;
    OPERAND_T op = makeOperand(OPERAND_FIELD, TYPE_INDIRECT | TYPE_INTEGER, (2 << 16) | c.file);
    EXPECT_TRUE(valDecodeOperand(&op));
    EXPECT_EQ(askedFile, c.expectedFile);
    EXPECT_EQ(askedField, 5);
    EXPECT_EQ(askedId, int32_t(FIELD_TYPE_ATTRIBUTE));
    EXPECT_EQ(valOperand.low, c.expectedFile);
    EXPECT_EQ(valOperand.high, 5);
    EXPECT_EQ(valReg.type, c.expectedType);
    EXPECT_EQ(valOperand.opClass, OPERAND_FIELD);
  }
}

TEST_F(OperandTest, IndirectFormFieldAddsTheWindowOffsetAndTakesTheFieldKind) {
  // Fields 1 to 5; the program has 4 (system integer 29).
  std::vector<uint8_t> fields(6 * PROG_FORM_FIELD_SIZE, 0);
  // Writes the two parts of a field record that decide its class here, the type byte at 19 and the
  // format at 8. Record 0 stays zeroed, because field numbers start at 1.
  auto setField = [&](int n, uint8_t typeByte, int32_t format) {
    fields[n * PROG_FORM_FIELD_SIZE + 19] = typeByte;
    std::memcpy(&fields[n * PROG_FORM_FIELD_SIZE + 8], &format, 4);
  };
  // Type byte 255 makes a text field and 128 a date, the latter even with format -1. With type
  // byte 0 that same format makes a real, while field 4 with format 2 is a number.
  setField(1, 255, 0);
  setField(2, 128, -1);
  setField(3, 0, -1);
  setField(4, 2, 2);
  prog.fields = fields.data();
  prog.fieldCount = 6;
  words[SI_WINDOW_OFFSET] = 2;
  words[29] = 4;
  struct {
    int32_t value, field, opClass, type, error;
  } cases[] = {
      {-1, 1, OPERAND_FORM_TEXT, TYPE_STRING, 0},
      {0, 2, OPERAND_FORM_NUMBER, TYPE_DATE, 0},
      {1, 3, OPERAND_FORM_REAL, TYPE_REAL, 0},
      {2, 4, OPERAND_FORM_NUMBER, TYPE_NUMBER, 0},
      {3, 0, OPERAND_FORM_TEXT, TYPE_INDIRECT | TYPE_STRING, VAL_ERR_FORM_FIELD},   // field 5 > 4
      {-2, 0, OPERAND_FORM_TEXT, TYPE_INDIRECT | TYPE_STRING, VAL_ERR_FORM_FIELD},  // field 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The window offset 2 is added to the value, so -1 reaches field 1 and 2 reaches field 4. Sums
    // of 5 and 0 fall outside 1 to 4: decoding returns false, sets the value to 0 and leaves class
    // and type as they came in.
    OPERAND_T op = makeOperand(OPERAND_FORM_TEXT, TYPE_INDIRECT | TYPE_STRING, c.value);
    EXPECT_EQ(valDecodeOperand(&op), c.error == 0);
    EXPECT_EQ(valOperand.value, c.field);
    EXPECT_EQ(valOperand.opClass, c.opClass);
    EXPECT_EQ(valReg.type, c.type);
    EXPECT_EQ(pendingError(), c.error);
    // Without this the error of a refused row would still be pending when the next row is checked.
    errClear();
  }
  // The same offsets resolve a data-class operand marked indirect.
  OPERAND_T data = makeOperand(OPERAND_DATA, TYPE_INDIRECT | TYPE_NUMBER, 2);
  valDecodeOperand(&data);
  EXPECT_EQ(valOperand.opClass, OPERAND_FORM_NUMBER);
  EXPECT_EQ(valOperand.value, 4);
}

TEST_F(OperandTest, IndirectFormFieldWithoutFieldRecordsIsRangeError) {
  // The claimed count alone would admit field 3, so the refusal has to come from the program's own
  // field records, which this test does not set up.
  words[29] = 10;   // more fields claimed than the program holds
  OPERAND_T op = makeOperand(OPERAND_FORM_NUMBER, TYPE_INDIRECT | TYPE_NUMBER, 3);
  EXPECT_FALSE(valDecodeOperand(&op));
  EXPECT_EQ(pendingError(), VAL_ERR_FORM_FIELD);
  EXPECT_EQ(valOperand.value, 0);
}
}  // namespace
