// Keys added to an existing file and dropped again.
#include "rmtest.h"

namespace {

std::string rec(char id, const std::string& text) { return rmRecord(16, 0, std::string(1, id) + std::string(3, '\0') + text); }

// Key definitions of one string segment over the text (bytes 5 to 12).
std::vector<uint8_t> textKey(uint16_t flags, const std::string& acs = "") {
  std::vector<uint8_t> b(RM_KEY_DEF, 0);
  rmPut16(&b[0], 5);
  rmPut16(&b[2], 8);
  rmPut16(&b[4], flags);
  b[10] = RM_TYPE_STRING;
  b.insert(b.end(), acs.begin(), acs.end());
  return b;
}

class RmIndexTest : public RmTest {
 protected:
  RmHandle h{2}, other{3};
  void SetUp() override {
    RmTest::SetUp();
    const std::string path = file("i.btr");
    ASSERT_EQ(create(path, rmSpec(16, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
    ASSERT_EQ(h.open(path), RM_OK);
    ASSERT_EQ(other.open(path), RM_OK);
    for (auto r : {rec(1, "pear"), rec(2, "apple"), rec(3, "Pear")}) ASSERT_EQ(h.write(RM_OP_INSERT, r, 0), RM_OK);
  }
  int16_t add(int8_t keyByte, std::vector<uint8_t> layout) {
    h.data = layout;
    h.data.resize(4096);
    h.length = uint32_t(layout.size());
    return BTRCALLID(RM_OP_ADD_INDEX, h.block, h.data.data(), &h.length, h.key, 255, keyByte, h.client);
  }
  int16_t drop(int8_t keyByte) {
    h.length = 0;
    return BTRCALLID(RM_OP_DROP_INDEX, h.block, nullptr, &h.length, h.key, 255, keyByte, h.client);
  }
  // The ids in the order of a walk on key 1 by `w`.
  std::string walk(RmHandle& w) {
    std::string ids;
    for (uint16_t op = RM_OP_GET_FIRST; w.call(op, 1) == RM_OK; op = RM_OP_GET_NEXT) ids += char('0' + w.data[0]);
    return ids;
  }
  unsigned keyCount() {
    h.data.assign(4096, 0);
    EXPECT_EQ(h.call(RM_OP_STAT, -1), RM_OK);
    return h.data[4];
  }
};

TEST_F(RmIndexTest, AUniqueKeyOverEqualValuesIsNotAdded) {
  // "pear" and "Pear" are equal through an upper-casing table.
  EXPECT_EQ(add(int8_t(0x81), textKey(RM_KEY_ACS, rmUpperAcs())), RM_DUPLICATE_KEY);
  EXPECT_EQ(keyCount(), 1u);
  EXPECT_EQ(h.call(RM_OP_GET_FIRST, 1), RM_BAD_KEY_NUMBER);
  // The same key with duplicates allowed is built.
  ASSERT_EQ(add(int8_t(0x81), textKey(RM_KEY_ACS | RM_KEY_DUPLICATES, rmUpperAcs())), RM_OK);
  EXPECT_EQ(walk(h), "213");
}

TEST_F(RmIndexTest, AnAddedKeyWalksInOrderKeepsUpWithWritesAndIsDropped) {
  ASSERT_EQ(add(int8_t(0x81), textKey(0)), RM_OK);
  EXPECT_EQ(keyCount(), 2u);
  EXPECT_EQ(rmGet16(h.data.data() + RM_FILE_DEF + RM_KEY_DEF + 4) & RM_KEY_ADDED, unsigned(RM_KEY_ADDED));
  EXPECT_EQ(walk(h), "321");  // "Pear" < "apple" < "pear" byte by byte
  // An open made before the key was added writes into it.
  ASSERT_EQ(other.write(RM_OP_INSERT, rec(4, "banana"), 0), RM_OK);
  EXPECT_EQ(other.write(RM_OP_INSERT, rec(5, "pear"), 0), RM_DUPLICATE_KEY);
  EXPECT_EQ(walk(h), "3241");
  EXPECT_EQ(walk(other), "3241");

  EXPECT_EQ(drop(int8_t(0x80)), RM_BAD_KEY_NUMBER);  // a key of Create stays
  EXPECT_EQ(drop(int8_t(0x82)), RM_BAD_KEY_NUMBER);
  ASSERT_EQ(drop(int8_t(0x81)), RM_OK);
  EXPECT_EQ(keyCount(), 1u);
  EXPECT_EQ(h.call(RM_OP_GET_FIRST, 1), RM_BAD_KEY_NUMBER);
  EXPECT_EQ(other.call(RM_OP_GET_FIRST, 1), RM_BAD_KEY_NUMBER);
  EXPECT_EQ(other.write(RM_OP_INSERT, rec(5, "pear"), 0), RM_OK);
  EXPECT_EQ(h.recordCount(), 5u);
}

TEST_F(RmIndexTest, BadAddedKeys) {
  EXPECT_EQ(add(int8_t(0x80), textKey(0)), RM_BAD_KEY_NUMBER);  // key 0 exists
  EXPECT_EQ(add(1, textKey(0)), RM_BAD_KEY_NUMBER);             // not the 0x80 form
  std::vector<uint8_t> past = textKey(0);
  rmPut16(&past[0], 12);  // 8 bytes from byte 12 pass the record's end
  EXPECT_EQ(add(int8_t(0x81), past), RM_BAD_DEF);
  EXPECT_EQ(add(int8_t(0x81), textKey(RM_KEY_SEGMENTED)), RM_BAD_DEF);  // the next segment is missing
  EXPECT_EQ(add(int8_t(0x81), textKey(RM_KEY_ACS)), RM_BAD_DEF);        // no table sent, none in the file
  EXPECT_EQ(keyCount(), 1u);
}

}  // namespace
