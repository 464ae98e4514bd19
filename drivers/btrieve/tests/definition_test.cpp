// The definition model: the runtime type to Btrieve type mapping and its
// clamps, byte lengths from sizes, moving fields after width changes, the
// record lengths and the page limit, overlaps, main indexes, unique names and
// the model edits.
#include <cstring>
#include <string>

#include "btrfixture.h"
#include "btrmodel.h"

namespace {
// One field as it is set up and what mxbtrFieldTypeApply must leave behind. In the rows with an
// error, btrType and length are the values the field starts with (BT_STRING, 4), which proves that
// a refused type leaves them alone.
struct MappingCase {
  const char* what;
  uint8_t textType;
  int32_t mxType, size, decimals;
  int32_t btrType, length, resultSize;
  uint16_t ddfFlags;
  uint16_t error;
};

// Every BCD row ends with a size of twice the length less one, because half a byte of the packed
// number goes to the sign: 12 bytes hold 23 digits, 3 bytes hold 5. Under NOTE, TEXT needs one
// byte more than its size and BINARY two, so TEXT stops at 16382 characters in 16383 bytes.
const MappingCase MAPPINGS[] = {
    {"ASCII", BTR_TEXT_LONGVAR, MXT_ASCII, 10, 0, BT_STRING, 10, 10, 0, 0},
    {"ASCII clamped to 255", BTR_TEXT_LONGVAR, MXT_ASCII, 300, 0, BT_STRING, 255, 255, 0, 0},
    {"OVERLAP", BTR_TEXT_LONGVAR, MXT_OVERLAP, 4, 3, BT_STRING, 4, 4, 0, 0},
    {"BCD 22 digits", BTR_TEXT_LONGVAR, MXT_BCD, 22, 2, BT_DECIMAL, 12, 23, 0, 0},
    {"BCD 30 digits clamped", BTR_TEXT_LONGVAR, MXT_BCD, 30, 2, BT_DECIMAL, 12, 23, 0, 0},
    {"BCD 9 decimals", BTR_TEXT_LONGVAR, MXT_BCD, 16, 9, BT_DECIMAL, 8, 15, 0, 0},
    {"BCD 5 digits", BTR_TEXT_LONGVAR, MXT_BCD, 5, 0, BT_DECIMAL, 3, 5, 0, 0},
    {"BCD 0 digits", BTR_TEXT_LONGVAR, MXT_BCD, 0, 0, BT_DECIMAL, 1, 1, 0, 0},
    {"DATE", BTR_TEXT_LONGVAR, MXT_DATE, 8, 0, BT_DATE, 4, 4, 0, 0},
    {"TEXT under NOTE", BTR_TEXT_NOTE, MXT_TEXT, 100, 0, BT_ZSTRING, 101, 100, 0, 0},
    {"TEXT 20000 under NOTE", BTR_TEXT_NOTE, MXT_TEXT, 20000, 0, BT_ZSTRING, 16383, 16382, 0, 0},
    {"TEXT 20000 under LONGVAR", BTR_TEXT_LONGVAR, MXT_TEXT, 20000, 0, BT_LONGVAR, 8, 20000, 0, 0},
    {"BINARY under NOTE", BTR_TEXT_NOTE, MXT_BINARY, 50, 0, BT_LSTRING2, 52, 50, BTR_DDF_BINARY, 0},
    {"BINARY under LONGVAR", BTR_TEXT_LONGVAR, MXT_BINARY, 50, 0, BT_LONGVAR, 8, 50, BTR_DDF_BINARY, 0},
    {"RESERVE1", BTR_TEXT_LONGVAR, MXT_RESERVE1, 4, 0, BT_STRING, 4, 4, 0, BTRERR_NO_TYPE_MAPPING},
    {"unknown type", BTR_TEXT_LONGVAR, 9, 4, 0, BT_STRING, 4, 4, 0, BTRERR_NO_TYPE_MAPPING},
    {"negative size", BTR_TEXT_LONGVAR, MXT_ASCII, -1, 0, BT_STRING, 4, -1, 0, BTRERR_SIZE_NOT_APPLICABLE},
    {"TEXT of the largest size under NOTE", BTR_TEXT_NOTE, MXT_TEXT, 0x7FFFFFFF, 0, BT_ZSTRING, 16383, 16382, 0, 0},
    {"BINARY under NOTE longer than a record", BTR_TEXT_NOTE, MXT_BINARY, 70000, 0, BT_STRING, 4, 70000, 0,
     BTRERR_SIZE_NOT_APPLICABLE},
};
}  // namespace

TEST_F(BtrTest, TypeMappingTable) {
  for (const MappingCase& c : MAPPINGS) {
    SCOPED_TRACE(c.what);
    // The text type decides between a field stored in place and an 8-byte long variable slot for
    // TEXT and BINARY, so it has to be set before the mapping runs.
    config()->textType = c.textType;
    // G starts right where F ends, so a change in the width of F shows in the offset of G and in
    // the length of the key over both.
    TestTable t({{"F", MXT_ASCII, BT_STRING, 0, 4, 4, 0}, {"G", MXT_ASCII, BT_STRING, 4, 2, 2, 0}});
    t.addIndex({1, 2});
    BTR_FIELD_T* f = t.field(1);
    f->mxType = c.mxType;
    f->size = c.size;
    f->decimals = c.decimals;
    f->ddfFlags = c.mxType == MXT_BINARY ? 0 : BTR_DDF_BINARY;  // the flag follows the type
    clearErrors();
    EXPECT_EQ(mxbtrFieldTypeApply(t.table, f), c.error);
    EXPECT_EQ(pending(), c.error);
    EXPECT_EQ(f->btrType, c.btrType);
    EXPECT_EQ(f->length, c.length);
    EXPECT_EQ(f->size, c.resultSize);
    // After a refusal the layout has not moved, so the width change worked out below would not
    // apply.
    if (c.error) continue;
    EXPECT_EQ(f->ddfFlags & BTR_DDF_BINARY, c.ddfFlags);
    // The next field and the key follow the width change (an overlap closes up).
    int32_t delta = c.mxType == MXT_OVERLAP ? -c.length : c.length - 4;
    // For ASCII of 10 the change is 6: G moves from 4 to 10 and the key grows from 6 to 12 bytes.
    // For the overlap of 4 it is -4: G moves to 0 and the key keeps the 2 bytes of G.
    EXPECT_EQ(t.field(2)->offset, 4 + delta);
    EXPECT_EQ(t.table->def.indexes[1].keyLength, 6 + delta);
    EXPECT_EQ(t.field(0)->offset, 0);  // the record identity is not a field of the record to move
  }
}

TEST_F(BtrTest, TypeApplyKeepsModelWhenTheShiftIsRefused) {
  // Turning the field at offset 0 into an overlap would move the other field at 0 below the start.
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 4, 4, 0}, {"B", MXT_ASCII, BT_STRING, 0, 4, 4, 0}});
  BTR_FIELD_T* a = t.field(1);
  a->mxType = MXT_OVERLAP;
  // The change would be -4 and put B at offset -4. The shift must be checked before the new length
  // is stored, otherwise A would lose its 4 bytes while B stayed where it was.
  EXPECT_EQ(mxbtrFieldTypeApply(t.table, a), BTRERR_FIELD_SHIFT);
  EXPECT_STREQ(pendingText().c_str(), "A");
  EXPECT_EQ(t.field(2)->offset, 0);
  EXPECT_EQ(a->length, 4);
}

namespace {
// The size is what the field is given and the length is what must come out of it. In rows with an
// error the length is 4, the value the field starts with.
struct LengthCase {
  int32_t btrType, size, length;
  uint16_t error;
};
// The rows sit on the steps of each rule. Integers take 1 byte up to 2 digits, 2 bytes up to 4, 4
// bytes up to 9 and 8 from 10 on. An LSTRING has one length byte up to 255 characters and two from
// 256, hence 256 and 258 bytes. 64000 is the largest size accepted.
const LengthCase LENGTHS[] = {
    {BT_STRING, 30, 30, 0},       {BT_LOGICAL, 2, 2, 0},        {BT_NUMERIC, 7, 7, 0},
    {BT_NUMERIC_SA, 7, 7, 0},     {BT_INTEGER, 1, 1, 0},        {BT_INTEGER, 2, 1, 0},
    {BT_INTEGER, 3, 2, 0},        {BT_INTEGER, 4, 2, 0},        {BT_INTEGER, 5, 4, 0},
    {BT_INTEGER, 9, 4, 0},        {BT_INTEGER, 10, 8, 0},       {BT_UNSIGNED, 20, 8, 0},
    {BT_AUTOINCREMENT, 5, 4, 0},  {BT_IEEE, 6, 4, 0},           {BT_IEEE, 7, 8, 0},
    {BT_DECIMAL, 9, 5, 0},        {BT_MONEY, 10, 6, 0},         {BT_LSTRING, 255, 256, 0},
    {BT_LSTRING, 256, 258, 0},    {BT_ZSTRING, 20, 21, 0},      {BT_NOTE, 20, 21, 0},
    {BT_NUMERIC_STS, 6, 7, 0},    {BT_LONGVAR, 500, 8, 0},      {BT_DATE, 4, 4, BTRERR_FIXED_WIDTH},
    {BT_TIME, 4, 4, BTRERR_FIXED_WIDTH}, {BT_CURRENCY, 8, 4, BTRERR_FIXED_WIDTH},
    {BT_TIMESTAMP, 8, 4, BTRERR_FIXED_WIDTH}, {BT_BFLOAT, 8, 4, BTRERR_NO_LENGTH_RULE},
    {BT_BIT, 1, 4, BTRERR_NO_LENGTH_RULE}, {BT_LSTRING2, 5, 4, BTRERR_NO_LENGTH_RULE},
    {BT_STRING, -1, 4, BTRERR_SIZE_NOT_APPLICABLE}, {BT_STRING, 64001, 4, BTRERR_SIZE_NOT_APPLICABLE},
    {BT_ZSTRING, 0x7FFFFFFF, 4, BTRERR_SIZE_NOT_APPLICABLE}, {BT_STRING, 64000, 64000, 0},
};
}  // namespace

TEST_F(BtrTest, ByteLengthFromSizeTable) {
  for (const LengthCase& c : LENGTHS) {
    SCOPED_TRACE("type " + std::to_string(c.btrType) + " size " + std::to_string(c.size));
    TestTable t({{"F", MXT_BCD, c.btrType, 0, 4, 4, 0}, {"G", MXT_ASCII, BT_STRING, 4, 2, 2, 0}});
    t.field(1)->size = c.size;
    clearErrors();
    EXPECT_EQ(mxbtrFieldLengthFromSize(t.table, t.field(1)), c.error);
    EXPECT_EQ(t.field(1)->length, c.length);
    // An INTEGER of size 1 shrinks F from 4 bytes to 1, so G moves from 4 back to 1. A refused
    // size leaves G at 4.
    EXPECT_EQ(t.field(2)->offset, 4 + (c.error ? 0 : c.length - 4));
    if (c.error) {
      EXPECT_EQ(pendingText(), "F");
    }
  }
  // An overlap simply takes its size as its length, here 9 in place of 4.
  TestTable t({{"O", MXT_OVERLAP, BT_STRING, 0, 4, 9, 0}});
  EXPECT_EQ(mxbtrFieldLengthFromSize(t.table, t.field(1)), 0);
  EXPECT_EQ(t.field(1)->length, 9);
}

TEST_F(BtrTest, IntegerDigitsByWidth) {
  // Pairs of byte width and digits. Width 3 is no integer width: it still answers 14, as 8 bytes
  // do, but it also posts an error, so the answer alone does not tell the two apart.
  const int32_t widths[][2] = {{1, 3}, {2, 5}, {4, 10}, {8, 14}, {3, 14}};
  for (const auto& w : widths) {
    TestTable t({{"I", MXT_BCD, BT_INTEGER, 0, w[0], 0, 0}});
    clearErrors();
    EXPECT_EQ(mxbtrIntegerDigits(t.field(1)), w[1]);
    EXPECT_EQ(pending(), w[0] == 3 ? BTRERR_INTEGER_WIDTH : 0);
  }
}

TEST_F(BtrTest, WideningAFieldMovesLaterFieldsAndGrowsItsKeys) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 4, 4, 0},
               {"B", MXT_ASCII, BT_STRING, 4, 10, 10, 0},
               {"C", MXT_ASCII, BT_STRING, 14, 2, 2, 0},
               {"D", MXT_ASCII, BT_STRING, 16, 3, 3, 0}});
  // The key lengths start at 12 (B and C), 4 (A) and 13 (D and B).
  t.addIndex({2, 3});
  t.addIndex({1});
  t.addIndex({4, 2});
  // The fields behind B move by 2 while B stays at 4. Each key that has B as a segment grows by 2,
  // whatever the position of B in it, so 12 becomes 14 and 13 becomes 15. The key on A keeps its 4
  // bytes.
  EXPECT_EQ(mxbtrFieldShift(t.table, t.field(2), 2), 0);
  EXPECT_EQ(t.field(1)->offset, 0);
  EXPECT_EQ(t.field(2)->offset, 4);
  EXPECT_EQ(t.field(3)->offset, 16);
  EXPECT_EQ(t.field(4)->offset, 18);
  EXPECT_EQ(t.table->def.indexes[1].keyLength, 14);
  EXPECT_EQ(t.table->def.indexes[2].keyLength, 4);
  EXPECT_EQ(t.table->def.indexes[3].keyLength, 15);
  EXPECT_EQ(t.table->def.maxDataLength, 21);
  // Through the size: B of 12 characters is 2 bytes wider.
  t.field(2)->size = 12;
  // The shift above did not touch the length of B, which is still 10. Going to 12 therefore moves
  // C by another 2 bytes, from 16 to 18, and the first key from 14 to 16 and a further byte would
  // be wrong.
  EXPECT_EQ(mxbtrFieldLengthFromSize(t.table, t.field(2)), 0);
  EXPECT_EQ(t.field(3)->offset, 18);
  EXPECT_EQ(t.table->def.indexes[1].keyLength, 16);
}

TEST_F(BtrTest, ShiftBeyondTheRecordStartIsRefused) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 2, 4, 4, 0}, {"B", MXT_ASCII, BT_STRING, 6, 10, 10, 0}});
  t.addIndex({1});
  // B would land at 6 - 7 = -1, so nothing may move and the key keeps its length. With -6 it lands
  // exactly on 0, which is allowed.
  EXPECT_EQ(mxbtrFieldShift(t.table, t.field(1), -7), BTRERR_FIELD_SHIFT);
  EXPECT_EQ(pendingText(), "A");
  EXPECT_EQ(t.field(2)->offset, 6);
  EXPECT_EQ(t.table->def.indexes[1].keyLength, 4);
  clearErrors();
  EXPECT_EQ(mxbtrFieldShift(t.table, t.field(1), -6), 0);
  EXPECT_EQ(t.field(2)->offset, 0);
}

TEST_F(BtrTest, RecordLengths) {
  // A takes bytes 0 to 9, the slot of L 10 to 17 and N 18 to 67. O reaches to byte 31 but lies
  // over the others and adds nothing.
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 10, 10, 0},
               {"O", MXT_OVERLAP, BT_STRING, 2, 30, 30, 0},
               {"L", MXT_TEXT, BT_LONGVAR, 10, 8, 100, 0},
               {"N", MXT_TEXT, BT_NOTE, 18, 50, 49, 0}});
  BTR_TABLE_DEF_T& d = t.table->def;
  EXPECT_EQ(mxbtrFixedLengthCompute(t.table), 18);        // the overlap and the trailing NOTE left out
  EXPECT_EQ(mxbtrMaxLengthCompute(t.table), 68 + 100);    // plus the long variable's size
  EXPECT_EQ(d.recordLength, 168);
  EXPECT_TRUE(mxbtrIsVariable(t.table));
  // The buffer is larger than the record: the long variable counts one byte more than its size,
  // and 20 spare bytes follow. That gives 189 against a record length of 168.
  EXPECT_EQ(mxbtrBufferLength(t.table), 68 + 101 + 20);
  // A record length below the maximum data length is not taken: asking for 3 leaves 168. A larger
  // one, such as 500, is taken and also sets the buffer length once it exceeds 189.
  mxbtrRecordLengthSet(t.table, 3);
  EXPECT_EQ(d.recordLength, 168);
  mxbtrRecordLengthSet(t.table, 500);
  EXPECT_EQ(d.recordLength, 500);
  EXPECT_EQ(mxbtrBufferLength(t.table), 500);
  // A restructure copy's record length follows its maximum down.
  d.restructureCopy = 1;
  mxbtrMaxLengthSet(t.table, 200);
  EXPECT_EQ(d.recordLength, 200);

  // Damaged sizes cannot wrap the lengths round.
  TestTable huge({{"L1", MXT_TEXT, BT_LONGVAR, 0, 8, 0x7FFFFFF0, 0}, {"L2", MXT_TEXT, BT_LONGVAR, 8, 8, 0x7FFFFFF0, 0}});
  // The two sizes add up to nearly 4 GB, so the sum has to stop at INT32_MAX. The buffer is then
  // held to BTR_RECORD_MAX, so a damaged definition cannot ask for a huge allocation.
  EXPECT_EQ(huge.table->def.maxDataLength, INT32_MAX);
  EXPECT_EQ(mxbtrBufferLength(huge.table), BTR_RECORD_MAX);

  TestTable small({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0}});
  // A 2-byte record is raised to the smallest length, and the save length follows it.
  EXPECT_EQ(small.table->def.recordLength, BTR_RECORD_MIN);
  EXPECT_FALSE(mxbtrIsVariable(small.table));
  EXPECT_EQ(DatalenForSave(small.table), BTR_RECORD_MIN);
}

TEST_F(BtrTest, SaveLengthOfAVariableRecord) {
  TestTable note({{"A", MXT_ASCII, BT_STRING, 0, 10, 10, 0}, {"N", MXT_TEXT, BT_NOTE, 10, 50, 49, 0}});
  // Six bytes include the closing zero. A NOTE at the end of the record is saved up to and
  // including that zero, so 16 bytes are written and not the full 60.
  std::memcpy(note.field(2)->data, "hello", 6);
  EXPECT_EQ(DatalenForSave(note.table), 10 + 6);
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 10, 10, 0}, {"L", MXT_TEXT, BT_LONGVAR, 10, 8, 100, 0}});
  // With no text the slot itself is still saved: 10 + 8 bytes.
  EXPECT_EQ(DatalenForSave(t.table), 18);
  ASSERT_EQ(mxbtrLongvarPutText(t.table, t.field(2), "abc", 0, -1, 0), 0);
  // The three characters count as four bytes, one more than the text.
  EXPECT_EQ(DatalenForSave(t.table), 18 + 4);
  // A slot claiming more than the maximum data length is refused.
  int32_t huge = 5000;
  // The first four bytes of a slot hold the data length and the next four the data offset.
  std::memcpy(t.field(2)->data, &huge, 4);
  EXPECT_EQ(DatalenForSave(t.table), 0);
  EXPECT_EQ(pending(), BTRERR_SAVE_LENGTH);
  EXPECT_EQ(pendingText(), "T:DatalenForSave");
  // Nor does a damaged slot near 2 GB wrap the sum round to a short record.
  clearErrors();
  // 0x7FFFFFF0 plus the 18 fixed bytes passes the largest 32-bit number. Wrapped round it would be
  // negative and slip under a plain test against the maximum.
  int32_t damaged[2] = {0x7FFFFFF0, 20};
  std::memcpy(t.field(2)->data, damaged, 8);
  EXPECT_EQ(DatalenForSave(t.table), 0);
  EXPECT_EQ(pending(), BTRERR_SAVE_LENGTH);
  // A length without a data offset is no data.
  clearErrors();
  int32_t noData[2] = {5, 0};
  std::memcpy(t.field(2)->data, noData, 8);
  EXPECT_EQ(DatalenForSave(t.table), 18);
}

TEST_F(BtrTest, CreateLengthAndThePageLimit) {
  // 50 fields of 100 bytes: 5000 bytes do not fit a 4096-byte page with 3
  // indexes (4096 - 34 = 4062), so the fixed part ends at 4000.
  std::vector<FieldSpec> fields;
  // Four bytes hold the longest name, F49, with its closing zero.
  static char names[50][4];
  for (int i = 0; i < 50; ++i) {
    std::snprintf(names[i], sizeof names[i], "F%d", i);
    fields.push_back({names[i], MXT_ASCII, BT_STRING, 100 * i, 100, 100, 0});
  }
  TestTable t(fields);
  t.addIndex({1});
  t.addIndex({2});
  t.addIndex({3});
  // Field 40 ends at byte 4000. Field 41 would end at 4100, beyond 4062, so the fixed part stops
  // between the two and never cuts a field. The rest of the record makes the file variable.
  EXPECT_EQ(mxbtrCreateLength(t.table, 4096), 4000);
  EXPECT_EQ(t.table->def.fileFlags & BTR_FILE_VARIABLE, BTR_FILE_VARIABLE);
  // 4062 bytes still fit.
  TestTable fits({{"A", MXT_ASCII, BT_STRING, 0, 4062, 4062, 0}});
  fits.addIndex({1});
  fits.addIndex({1});
  fits.addIndex({1});
  EXPECT_EQ(mxbtrCreateLength(fits.table, 4096), 4062);
  EXPECT_EQ(fits.table->def.fileFlags & BTR_FILE_VARIABLE, 0);
  // No field ends below the limit: 255.
  TestTable none({{"A", MXT_ASCII, BT_STRING, 0, 5000, 5000, 0}});
  EXPECT_EQ(mxbtrCreateLength(none.table, 4096), 255);
  // A table with a long variable is variable with its fixed length.
  TestTable longvar({{"A", MXT_ASCII, BT_STRING, 0, 10, 10, 0}, {"L", MXT_TEXT, BT_LONGVAR, 10, 8, 3000, 0}});
  // All 3018 bytes would fit the page, so it is the long variable and not the limit that makes
  // this file variable. Its 8-byte slot belongs to the fixed part, its data does not.
  EXPECT_EQ(mxbtrCreateLength(longvar.table, 4096), 18);
  EXPECT_EQ(longvar.table->def.fileFlags & BTR_FILE_VARIABLE, BTR_FILE_VARIABLE);
}

TEST_F(BtrTest, RecordBufferBindsEveryField) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 10, 10, 0}, {"B", MXT_BCD, BT_INTEGER, 10, 4, 10, 0}});
  BTR_TABLE_DEF_T& d = t.table->def;
  ASSERT_NE(d.recordBuffer, nullptr);
  EXPECT_EQ(d.bufferLength, 14 + 20);
  // Field 0, the record identity, points at the start of the buffer just as A does.
  EXPECT_EQ(t.field(0)->data, d.recordBuffer);
  EXPECT_EQ(t.field(1)->data, d.recordBuffer);
  EXPECT_EQ(t.field(2)->data, d.recordBuffer + 10);
  // A field outside the buffer gets no data pointer.
  t.field(2)->offset = 70000;
  mxbtrFieldDataBind(t.table);
  EXPECT_EQ(t.field(2)->data, nullptr);
  // The end of the field is 0x80000010, which is negative as a 32-bit number and would look as if
  // it lay inside the buffer. The end has to be worked out in a wider type or tested without
  // adding.
  t.field(2)->offset = 0x7FFFFFF0;
  t.field(2)->length = 0x20;  // an end past 2 GB
  mxbtrFieldDataBind(t.table);
  EXPECT_EQ(t.field(2)->data, nullptr);
}

TEST_F(BtrTest, OverlapsAreMarkedBothWays) {
  // A covers bytes 0 to 9, B 5 to 7, C 10 to 13 and D 7 to 11. D therefore meets all three others,
  // while B and C share no byte.
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 10, 10, 0},
               {"B", MXT_OVERLAP, BT_STRING, 5, 3, 3, 0},
               {"C", MXT_ASCII, BT_STRING, 10, 4, 4, 0},
               {"D", MXT_OVERLAP, BT_STRING, 7, 5, 5, 0}});
  mxbtrFieldOverlapMark(t.table);
  EXPECT_EQ(t.field(1)->overlaps, 1);
  EXPECT_EQ(t.field(2)->overlaps, 1);
  EXPECT_EQ(t.field(3)->overlaps, 1);  // D reaches into C
  EXPECT_EQ(t.field(4)->overlaps, 1);
  // Each field lists the fields it shares bytes with, in ascending order and without itself.
  ASSERT_EQ(mxbtrFieldMakeDepList(t.table), 0);
  auto list = [&](int32_t n) {
    std::string s;
    for (int32_t k = 0; k < t.field(n)->dependentCount; ++k) s += std::to_string(t.field(n)->dependents[k]) + " ";
    return s;
  };
  EXPECT_EQ(list(1), "2 4 ");
  EXPECT_EQ(list(2), "1 4 ");
  EXPECT_EQ(list(3), "4 ");
  EXPECT_EQ(list(4), "1 2 3 ");
  // B starts at the byte after the last one of A. Fields that only touch are not overlaps.
  TestTable apart({{"A", MXT_ASCII, BT_STRING, 0, 10, 10, 0}, {"B", MXT_ASCII, BT_STRING, 10, 3, 3, 0}});
  mxbtrFieldOverlapMark(apart.table);
  EXPECT_EQ(apart.field(1)->overlaps + apart.field(2)->overlaps, 0);
}

TEST_F(BtrTest, MainIndexIsWhereTheFieldStandsEarliest) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0},
               {"X", MXT_ASCII, BT_STRING, 2, 2, 2, 0},
               {"B", MXT_ASCII, BT_STRING, 4, 2, 2, 0},
               {"C", MXT_ASCII, BT_STRING, 6, 2, 2, 0}});
  t.addIndex({1, 2});  // X is segment 2 of index 1
  t.addIndex({3, 1});
  t.addIndex({2});     // and segment 1 of index 3
  t.addIndex({3});     // B ties at position 1 in indexes 2 and 4
  // The position within the key decides first and the lower index number settles a tie. X is
  // second in index 1 but first in index 3, so 3 wins. C is in no index and gets 0.
  mxbtrFieldMainIndexSet(t.table);
  EXPECT_EQ(t.field(1)->mainIndex, 1);
  EXPECT_EQ(t.field(2)->mainIndex, 3);
  EXPECT_EQ(t.field(3)->mainIndex, 2);
  EXPECT_EQ(t.field(4)->mainIndex, 0);
  // Deleting X's segment in index 3 moves its main index to index 1.
  EXPECT_EQ(SegmentDelete(t.table, 3, 1), 0);
  EXPECT_EQ(t.field(2)->mainIndex, 1);
  EXPECT_EQ(t.table->def.indexes[3].segmentCount, 0);
  EXPECT_EQ(t.table->def.indexes[3].keyNumber, 0);
}

TEST_F(BtrTest, FieldNamesFindAndMakeUnique) {
  TestTable t({{"NAME", MXT_ASCII, BT_STRING, 0, 2, 2, 0}, {"name1  ", MXT_ASCII, BT_STRING, 2, 2, 2, 0}});
  // The search ignores case and trailing blanks in the stored name. The answer -1 means not found,
  // as 0 is the number of the record identity.
  EXPECT_EQ(mxbtrFieldFind(t.table, "name"), 1);
  EXPECT_EQ(mxbtrFieldFind(t.table, "NAME1"), 2);
  EXPECT_EQ(mxbtrFieldFind(t.table, "NAME2"), -1);
  char name[32] = "NAME";
  // NAME is taken, and so is NAME1 by the field stored in lower case, so the first free number is
  // 2. A name that is free comes back unchanged.
  EXPECT_EQ(mxbtrFieldNameMakeUnique(t.table, name, sizeof name), 0);
  EXPECT_STREQ(name, "NAME2");
  char fresh[32] = "OTHER";
  EXPECT_EQ(mxbtrFieldNameMakeUnique(t.table, fresh, sizeof fresh), 0);
  EXPECT_STREQ(fresh, "OTHER");
  // Every candidate taken.
  std::vector<FieldSpec> fields;
  std::vector<std::string> names{"N"};
  for (int i = 1; i <= 1000; ++i) names.push_back("N" + std::to_string(i));
  // The specs point into the strings of names, so that vector must not change while they are in
  // use.
  for (const std::string& n : names) fields.push_back({n.c_str(), MXT_ASCII, BT_STRING, 0, 1, 1, 0});
  TestTable full(fields);
  char taken[32] = "N";
  // N and N1 to N1000 are all in use, which exhausts the numbers tried. The name must stay as it
  // was and not be left as a half-built candidate.
  EXPECT_EQ(mxbtrFieldNameMakeUnique(full.table, taken, sizeof taken), BTRERR_NO_UNIQUE_NAME);
  EXPECT_STREQ(taken, "N");
  EXPECT_EQ(pendingText(), "N");
}

TEST_F(BtrTest, RelationsInFieldOrder) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0}, {"B", MXT_BCD, BT_INTEGER, 2, 4, 10, 0},
               {"C", MXT_BCD, BT_INTEGER, 6, 4, 10, 0}});
  // Field 3 is set before field 1 on purpose: the list follows the field numbers and not the order
  // of setting. B has no related file and gets no entry.
  t.field(3)->relatedFile = 7, t.field(3)->relatedField = 2;
  t.field(1)->relatedFile = 5, t.field(1)->relatedField = 1;
  ASSERT_EQ(mxbtrFileBuildRelFields(t.table), 0);
  ASSERT_EQ(t.table->def.relationCount, 2);
  EXPECT_EQ(t.table->def.relations[0].field, 1);
  EXPECT_EQ(t.table->def.relations[0].relatedFile, 5);
  EXPECT_EQ(t.table->def.relations[1].field, 3);
  EXPECT_EQ(t.table->def.relations[1].relatedField, 2);
}

TEST_F(BtrTest, FieldInsertAndRemoveRenumber) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0}, {"B", MXT_ASCII, BT_STRING, 2, 3, 3, 0},
               {"C", MXT_ASCII, BT_STRING, 5, 4, 4, 0}});
  t.addIndex({2, 3});
  t.addIndex({1});
  // The new field takes number 2, so B becomes 3 and C becomes 4. Index segments refer to fields
  // by number and must be changed with them, or the keys would point at the wrong fields.
  ASSERT_EQ(mxbtrFieldInsert(t.table, 2), 0);
  EXPECT_EQ(t.table->def.fieldCount, 4);
  EXPECT_EQ(mxbtrFieldFind(t.table, "B"), 3);
  EXPECT_EQ(t.field(3)->number, 3);
  EXPECT_EQ(t.table->def.indexes[1].segments[1].field, 3);
  EXPECT_EQ(t.table->def.indexes[1].segments[2].field, 4);
  EXPECT_EQ(t.table->def.indexes[2].segments[1].field, 1);
  // Removing B deletes its segment (and its bytes from the key).
  ASSERT_EQ(mxbtrFieldRemove(t.table, 3), 0);
  EXPECT_EQ(t.table->def.fieldCount, 3);
  EXPECT_EQ(t.table->def.indexes[1].segmentCount, 1);
  EXPECT_EQ(t.table->def.indexes[1].segments[1].field, 3);
  EXPECT_EQ(t.table->def.indexes[1].keyLength, 4);
  EXPECT_EQ(mxbtrFieldFind(t.table, "C"), 3);
  // Field 0 is the record identity and cannot be removed. With three fields left, 4 and 9 are out
  // of range.
  EXPECT_EQ(mxbtrFieldRemove(t.table, 0), BTRERR_BAD_ARGUMENT);
  EXPECT_EQ(mxbtrFieldRemove(t.table, 4), BTRERR_BAD_ARGUMENT);
  EXPECT_EQ(mxbtrFieldInsert(t.table, 9), BTRERR_BAD_ARGUMENT);
}

TEST_F(BtrTest, IndexAndSegmentEdits) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0}, {"B", MXT_ASCII, BT_STRING, 2, 3, 3, 0}});
  t.addIndex({1, 2}, BTR_KEY_DUPLICATES);
  t.addIndex({2});
  EXPECT_EQ(SegmentDelete(t.table, 5, 1), BTRERR_BAD_INDEX);
  EXPECT_EQ(pendingText(), "SegmentDelete");
  clearErrors();
  EXPECT_EQ(SegmentDelete(t.table, 1, 3), BTRERR_BAD_SEGMENT);
  clearErrors();
  EXPECT_EQ(mxbtrIndexDelete(t.table, 3), BTRERR_BAD_INDEX);
  EXPECT_EQ(pendingText(), "mxbtrIndexDelete");
  clearErrors();
  // Identity appended to the index whose segments all allow duplicates.
  mxbtrIndexIdentityAppend(t.table);
  const BTR_INDEX_T& one = t.table->def.indexes[1];
  ASSERT_EQ(one.segmentCount, 3);
  EXPECT_EQ(one.segments[3].field, 0);
  EXPECT_EQ(one.segments[3].keyFlags & BTR_KEY_DUPLICATES, 0);
  EXPECT_EQ(one.keyLength, 5 + 4);
  EXPECT_EQ(one.identityAppended, 1);
  EXPECT_EQ(t.table->def.indexes[2].segmentCount, 1);
  // Adding segments points them at field 0.
  ASSERT_EQ(mxbtrSegmentAdd(t.table, 2, 3), 0);
  EXPECT_EQ(t.table->def.indexes[2].segments[3].field, 0);
  EXPECT_EQ(t.table->def.indexes[2].segments[3].keyFlags, BTR_KEY_MODIFIABLE | BTR_KEY_EXTENDED);
  ASSERT_EQ(mxbtrIndexDelete(t.table, 1), 0);
  EXPECT_EQ(t.table->def.indexes[1].segmentCount, 0);
  EXPECT_EQ(t.table->def.indexes[1].keyLength, 0);
  // Raising the count fills the table up to index 5. A new index has key number -1, unlike one
  // emptied by SegmentDelete, whose key number is 0.
  ASSERT_EQ(IndexAdjustNumber(t.table, 5), 0);
  EXPECT_EQ(t.table->def.indexCount, 5);
  EXPECT_EQ(t.table->def.indexes[5].keyNumber, -1);
}

TEST_F(BtrTest, CopiesAreDeep) {
  TestTable from({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0}, {"B", MXT_ASCII, BT_STRING, 2, 3, 3, 0}});
  from.addIndex({2, 1});
  TestTable to({});
  ASSERT_EQ(mxbtrFieldCopyAll(to.table, from.table), 0);
  ASSERT_EQ(mxbtrIndexCopyAll(to.table, from.table), 0);
  ASSERT_EQ(to.table->def.fieldCount, 2);
  EXPECT_NE(to.field(2)->name, from.field(2)->name);
  EXPECT_STREQ(to.field(2)->name, "B");
  // The copy remembers the number each field had in its source table.
  EXPECT_EQ(to.field(2)->sourceNumber, 2);
  // Changing the source after the copy shows whether the segments are shared: the copy must still
  // name field 2.
  from.table->def.indexes[1].segments[1].field = 1;
  EXPECT_EQ(to.table->def.indexes[1].segments[1].field, 2);
  EXPECT_EQ(to.table->def.indexes[1].keyLength, 5);
}

TEST_F(BtrTest, TablePostErrorNamesTheTable) {
  TestTable t({{"A", MXT_ASCII, BT_STRING, 0, 2, 2, 0}}, "ORDERS");
  mxbtrTablePostError(t.table, BTRERR_SAVE_LENGTH, "why");
  EXPECT_EQ(pendingText(), "ORDERS:why");
  clearErrors();
  // A field error without a text of its own carries just the field name, with no colon.
  mxbtrFieldPostError(t.field(1), BTRERR_LONG_LENGTH, nullptr);
  EXPECT_EQ(pendingText(), "A");
  // Freeing a null table must be accepted.
  mxbtrTableFree(nullptr);
}
