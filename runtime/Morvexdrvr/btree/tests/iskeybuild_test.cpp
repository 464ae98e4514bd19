// Keys built from record fields.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btree.h"
#include "mxerror.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The vector holds just the n bytes that isBuildKey reports, so a refused definition, where n is
// 0, gives an empty key.
Bytes build(const IS_INDEX_DEF_T& def, const Bytes& record, uint32_t recno) {
  uint8_t key[IS_KEY_BUFFER];
  int n = isBuildKey(&def, record.data(), uint32_t(record.size()), recno, key);
  return Bytes(key, key + n);
}

// Zero-initialising leaves the collate and upper tables null, so these keys are built without
// tables.
IS_INDEX_DEF_T oneSegment(uint8_t type, uint16_t offset, uint16_t length, uint8_t flags) {
  IS_INDEX_DEF_T def{};
  def.segmentCount = 1;
  def.segments[0] = {offset, length, type, flags};
  return def;
}

TEST(IndexKey, SegmentForms) {
  struct Case {
    const char* what;
    uint8_t type;
    uint8_t flags;
    Bytes field;
    Bytes key;
  } cases[] = {
      {"ascii", IS_SEG_ASCII, 0, {'a', 'B'}, {'a', 'B'}},
      {"ascii ignoring case", IS_SEG_ASCII, IS_SEG_IGNORE_CASE, {'a', 'B'}, {'A', 'B'}},
      {"numeric positive", IS_SEG_NUMERIC, 0, {0x12, 0x34}, {0x12, 0x34}},
      {"numeric negative", IS_SEG_NUMERIC, 0, {0x03, 0x40}, {0x0C, 0xBF}},
      {"numeric descending", IS_SEG_NUMERIC, IS_SEG_DESCENDING, {0x12, 0x34}, {0xED, 0xCB}},
      {"date", IS_SEG_DATE, 0, {0x17, 0x30, 0x00}, {0x17, 0x30, 0x00}},
      {"overlap", IS_SEG_OVERLAP, 0, {'x', 0x01}, {'x', 0x01}},
      {"ascii descending", IS_SEG_ASCII, IS_SEG_DESCENDING, {'A'}, {0xBE}},
  };
  // The 0xEE byte puts the field at offset 1, so a key read from the wrong offset would show it. A
  // negative numeric is complemented with its top four bits cleared: 0x03 0x40 gives 0x0C 0xBF.
  // Descending complements the bytes, as 'A' (0x41) to 0xBE.
  for (const Case& c : cases) {
    Bytes record = {0xEE};
    record.insert(record.end(), c.field.begin(), c.field.end());
    IS_INDEX_DEF_T def = oneSegment(c.type, 1, uint16_t(c.field.size()), c.flags);
    EXPECT_EQ(build(def, record, 0), c.key) << c.what;
  }
}

TEST(IndexKey, NegativeNumbersSortBelowPositiveOnes) {
  // -40, -3, 0 (16 0), 5 as two-byte packed fields.
  const Bytes values[] = {{0x00, 0x40}, {0x00, 0x03}, {0x10, 0x00}, {0x10, 0x05}};
  // The complement turns -40 into 0x0F 0xBF and -3 into 0x0F 0xFC, both below the 0x10 that starts
  // the values from zero up, so a plain byte comparison gives numeric order.
  IS_INDEX_DEF_T def = oneSegment(IS_SEG_NUMERIC, 0, 2, 0);
  for (size_t i = 1; i < std::size(values); ++i) EXPECT_LT(build(def, values[i - 1], 0), build(def, values[i], 0)) << i;
}

TEST(IndexKey, SegmentsConcatenateWithTablesAndRecordNumber) {
  uint8_t collate[256], upper[256];
  for (int i = 0; i < 256; ++i) {
    collate[i] = uint8_t(255 - i);
    upper[i] = uint8_t(i);
  }
  upper[0x84] = 0x8E;  // an OEM lower-case letter onto its capital
  IS_INDEX_DEF_T def{};
  def.segmentCount = 3;
  def.segments[0] = {2, 2, IS_SEG_ASCII, IS_SEG_IGNORE_CASE};
  def.segments[1] = {0, 0, IS_SEG_RECORD_NUMBER, 0};
  def.segments[2] = {0, 1, IS_SEG_DATE, IS_SEG_DESCENDING};
  def.collate = collate;
  def.upper = upper;
  const Bytes record = {0x0F, 0x00, 0x84, 'z'};
  // Two text bytes, three for the record number and one for the date make 6. The upper table is
  // applied before collate: 0x84 becomes 0x8E, then 255 - 0x8E. 'z' stays as it is because this
  // table maps it to itself. The record number goes in high byte first, and neither it nor the
  // date passes through collate.
  EXPECT_EQ(isKeyLength(&def), 6);
  EXPECT_EQ(build(def, record, 0x010203), (Bytes{uint8_t(255 - 0x8E), uint8_t(255 - 'z'), 0x01, 0x02, 0x03, 0xF0}));
}

TEST(IndexKey, UnusableDefinitionsAreError79) {
  IS_INDEX_DEF_T none{};
  IS_INDEX_DEF_T outside = oneSegment(IS_SEG_ASCII, 3, 4, 0);
  IS_INDEX_DEF_T tooLong{};
  tooLong.segmentCount = 2;
  tooLong.segments[0] = {0, 200, IS_SEG_ASCII, 0};
  tooLong.segments[1] = {0, 100, IS_SEG_ASCII, 0};
  const Bytes record(300, 'a');
  for (const IS_INDEX_DEF_T* def : {&none, &outside, &tooLong}) {
    errClear();
    uint8_t key[IS_KEY_BUFFER];
    // With 5 bytes of record, a segment at offset 3 and length 4 runs past the end, as it needs 7.
    // The two segments of tooLong fit the 300-byte record, so there it is their sum of 300 key
    // bytes that is refused.
    const uint32_t length = def == &outside ? 5 : uint32_t(record.size());
    EXPECT_EQ(isBuildKey(def, record.data(), length, 1, key), 0);
    EXPECT_EQ(errState.number, IS_ERR_NO_SEGMENTS);
  }
  // errState is shared by the whole process, so the expected error is cleared before other tests
  // run.
  errClear();
}

}  // namespace
