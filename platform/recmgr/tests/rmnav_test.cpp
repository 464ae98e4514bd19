// Gets by key, steps by position, Get Position and Get Direct, and the writes
// that move records: what each answers at the ends and after a delete.
#include <algorithm>

#include "rmtest.h"

namespace {

std::string le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string name8(const std::string& s) { return s + std::string(8 - s.size(), ' '); }
std::string row(uint32_t id, const std::string& name) { return le32(id) + name8(name); }
uint32_t idOf(const std::string& record) { return rmGet32(reinterpret_cast<const uint8_t*>(record.data())); }

// Key 0: unique 4-byte INTEGER at 1; key 1: duplicates STRING of 8 bytes at 5.
class RmNavTest : public RmTest {
 protected:
  RmHandle h;
  std::string path;
  void SetUp() override {
    RmTest::SetUp();
    path = file("nav.btr");
    ASSERT_EQ(create(path, rmSpec(12, {{{1, 4, RM_TYPE_INTEGER}}, {{5, 8, RM_TYPE_STRING, RM_KEY_DUPLICATES}}})),
              RM_OK);
    ASSERT_EQ(h.open(path), RM_OK);
    for (auto [id, name] : {std::pair<uint32_t, const char*>{20, "bob"}, {10, "carol"}, {30, "alice"}})
      ASSERT_EQ(h.write(RM_OP_INSERT, row(id, name), 0), RM_OK);
  }
  void TearDown() override {
    h.close();
    RmTest::TearDown();
  }
  std::vector<uint32_t> walk(RmHandle& x, int8_t keyNumber, uint16_t first, uint16_t next) {
    std::vector<uint32_t> ids;
    for (int16_t s = x.call(first, keyNumber); s == RM_OK; s = x.call(next, keyNumber)) ids.push_back(idOf(x.record()));
    return ids;
  }
};

}  // namespace

TEST_F(RmNavTest, GetsByKeyAndTheirEnds) {
  const struct {
    uint16_t op;
    int8_t key;
    uint32_t value;
    int16_t status;
    uint32_t found;
  } cases[] = {
      {RM_OP_GET_EQUAL, 0, 20, RM_OK, 20},
      {RM_OP_GET_EQUAL, 0, 25, RM_KEY_NOT_FOUND, 0},
      {RM_OP_GET_GREATER_OR_EQUAL, 0, 25, RM_OK, 30},
      {RM_OP_GET_GREATER_OR_EQUAL, 0, 30, RM_OK, 30},
      {RM_OP_GET_GREATER_OR_EQUAL, 0, 31, RM_END_OF_FILE, 0},
      {RM_OP_GET_GREATER, 0, 20, RM_OK, 30},
      {RM_OP_GET_GREATER, 0, 30, RM_END_OF_FILE, 0},
      {RM_OP_GET_LESS, 0, 20, RM_OK, 10},
      {RM_OP_GET_LESS, 0, 10, RM_END_OF_FILE, 0},
      {RM_OP_GET_LESS_OR_EQUAL, 0, 20, RM_OK, 20},
      {RM_OP_GET_LESS_OR_EQUAL, 0, 25, RM_OK, 20},
      {RM_OP_GET_LESS_OR_EQUAL, 0, 5, RM_END_OF_FILE, 0},
      {RM_OP_GET_FIRST, 0, 0, RM_OK, 10},
      {RM_OP_GET_LAST, 0, 0, RM_OK, 30},
      {RM_OP_GET_FIRST, 1, 0, RM_OK, 30},  // alice
      {RM_OP_GET_EQUAL, 5, 20, RM_BAD_KEY_NUMBER, 0},
      {RM_OP_GET_FIRST, -1, 0, RM_BAD_KEY_NUMBER, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.op << " key " << int(c.key) << " value " << c.value);
    ASSERT_EQ(h.find(c.op, c.key, le32(c.value)), c.status);
    if (c.status != RM_OK) continue;
    EXPECT_EQ(idOf(h.record()), c.found);
    // The key buffer returns the key found.
    const std::string key(reinterpret_cast<char*>(h.key), c.key == 0 ? 4 : 8);
    EXPECT_EQ(key, c.key == 0 ? le32(c.found) : h.record().substr(4, 8));
  }
  ASSERT_EQ(h.call(RM_OP_GET_LAST, 0), RM_OK);
  EXPECT_EQ(h.call(RM_OP_GET_NEXT, 0), RM_END_OF_FILE);
  ASSERT_EQ(h.call(RM_OP_GET_FIRST, 0), RM_OK);
  EXPECT_EQ(h.call(RM_OP_GET_PREVIOUS, 0), RM_END_OF_FILE);
  // A failed get keeps the position it had.
  ASSERT_EQ(h.call(RM_OP_GET_NEXT, 0), RM_OK);
  EXPECT_EQ(idOf(h.record()), 20u);
}

TEST_F(RmNavTest, PositionsStepsAndGetDirect) {
  // Positions follow insertion: bob, carol, alice.
  std::vector<uint32_t> positions;
  for (int16_t s = h.call(RM_OP_STEP_FIRST, 0); s == RM_OK; s = h.call(RM_OP_STEP_NEXT, 0)) {
    positions.push_back(h.position());
    EXPECT_EQ(h.position(), h.blockPosition());
  }
  ASSERT_EQ(positions.size(), 3u);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(walk(h, 0, RM_OP_STEP_FIRST, RM_OP_STEP_NEXT), (std::vector<uint32_t>{20, 10, 30}));
  EXPECT_EQ(walk(h, 0, RM_OP_STEP_LAST, RM_OP_STEP_PREVIOUS), (std::vector<uint32_t>{30, 10, 20}));

  // Get Direct re-establishes the key position on the key given; with -1 the
  // next key move starts from the record it read.
  for (int8_t keyNumber : {int8_t(0), int8_t(-1)}) {
    SCOPED_TRACE(int(keyNumber));
    h.data.assign(4096, 0);
    std::memcpy(h.data.data(), le32(positions[0]).data(), 4);
    ASSERT_EQ(h.call(RM_OP_GET_DIRECT, keyNumber), RM_OK);
    EXPECT_EQ(idOf(h.record()), 20u);
    EXPECT_EQ(h.blockPosition(), positions[0]);
    ASSERT_EQ(h.call(RM_OP_GET_NEXT, 0), RM_OK);
    EXPECT_EQ(idOf(h.record()), 30u);
  }

  // Delete: no current record, but Next goes on from where it stood.
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(20)), RM_OK);
  ASSERT_EQ(h.call(RM_OP_DELETE, 0), RM_OK);
  EXPECT_EQ(h.blockPosition(), 0u);
  EXPECT_EQ(h.position(), 0u);
  EXPECT_EQ(h.call(RM_OP_GET_POSITION, 0), RM_NO_POSITION);
  EXPECT_EQ(h.call(RM_OP_DELETE, 0), RM_NO_POSITION);
  ASSERT_EQ(h.call(RM_OP_GET_NEXT, 0), RM_OK);
  EXPECT_EQ(idOf(h.record()), 30u);
  h.data.assign(4096, 0);
  std::memcpy(h.data.data(), le32(positions[0]).data(), 4);
  EXPECT_EQ(h.call(RM_OP_GET_DIRECT, 0), RM_RECORD_GONE);
  h.data.assign(4096, 0);
  EXPECT_EQ(h.call(RM_OP_GET_DIRECT, -1), RM_RECORD_GONE);  // position 0

  // A deleted position is never given again, not even the highest after a reopen.
  ASSERT_EQ(h.find(RM_OP_GET_LAST, 0, ""), RM_OK);
  ASSERT_EQ(h.position(), positions[2]);
  ASSERT_EQ(h.call(RM_OP_DELETE, -1), RM_OK);
  ASSERT_EQ(h.close(), RM_OK);
  ASSERT_EQ(h.open(path), RM_OK);
  ASSERT_EQ(h.write(RM_OP_INSERT, row(40, "dave"), 0), RM_OK);
  EXPECT_GT(h.position(), positions[2]);

  // A fresh open has no position for Update, Delete, moves or steps.
  RmHandle fresh(3);
  ASSERT_EQ(fresh.open(path), RM_OK);
  EXPECT_EQ(fresh.write(RM_OP_UPDATE, row(50, "x"), 0), RM_NO_POSITION);
  EXPECT_EQ(fresh.call(RM_OP_DELETE, 0), RM_NO_POSITION);
  EXPECT_EQ(fresh.call(RM_OP_GET_NEXT, 0), RM_NO_POSITION);
  EXPECT_EQ(fresh.call(RM_OP_STEP_NEXT, 0), RM_NO_POSITION);
  fresh.close();
}

TEST_F(RmNavTest, WritesKeepKeysConsistent) {
  // A duplicate on the unique key writes nothing.
  EXPECT_EQ(h.write(RM_OP_INSERT, row(20, "zed"), 0), RM_DUPLICATE_KEY);
  EXPECT_EQ(h.recordCount(), 3u);
  EXPECT_EQ(walk(h, 1, RM_OP_GET_FIRST, RM_OP_GET_NEXT), (std::vector<uint32_t>{30, 20, 10}));
  EXPECT_EQ(walk(h, 0, RM_OP_STEP_FIRST, RM_OP_STEP_NEXT), (std::vector<uint32_t>{20, 10, 30}));

  // Insert leaves the position on the key given.
  ASSERT_EQ(h.write(RM_OP_INSERT, row(25, "bert"), 1), RM_OK);
  ASSERT_EQ(h.call(RM_OP_GET_NEXT, 1), RM_OK);
  EXPECT_EQ(idOf(h.record()), 20u);  // bob follows bert

  // Update of a key field moves the record in that key's order.
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(10)), RM_OK);
  ASSERT_EQ(h.write(RM_OP_UPDATE, row(40, "carol"), 0), RM_OK);
  EXPECT_EQ(walk(h, 0, RM_OP_GET_FIRST, RM_OP_GET_NEXT), (std::vector<uint32_t>{20, 25, 30, 40}));
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(40)), RM_OK);
  ASSERT_EQ(h.write(RM_OP_UPDATE, row(40, "aaron"), 1), RM_OK);
  EXPECT_EQ(walk(h, 1, RM_OP_GET_FIRST, RM_OP_GET_NEXT), (std::vector<uint32_t>{40, 30, 25, 20}));
  // An update onto another record's unique key changes nothing.
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(40)), RM_OK);
  EXPECT_EQ(h.write(RM_OP_UPDATE, row(20, "aaron"), 0), RM_DUPLICATE_KEY);
  EXPECT_EQ(walk(h, 0, RM_OP_GET_FIRST, RM_OP_GET_NEXT), (std::vector<uint32_t>{20, 25, 30, 40}));

  // The record under the position deleted by another open: 43.
  RmHandle other(3);
  ASSERT_EQ(other.open(path), RM_OK);
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(30)), RM_OK);
  ASSERT_EQ(other.find(RM_OP_GET_EQUAL, 0, le32(30)), RM_OK);
  ASSERT_EQ(other.call(RM_OP_DELETE, 0), RM_OK);
  EXPECT_EQ(h.write(RM_OP_UPDATE, row(30, "alice"), 0), RM_RECORD_GONE);
  EXPECT_EQ(h.call(RM_OP_DELETE, 0), RM_RECORD_GONE);
  other.close();
  EXPECT_EQ(h.recordCount(), 3u);
}

TEST_F(RmNavTest, BuffersTooShortOrTooLong) {
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(20)), RM_OK);
  const uint32_t before = h.blockPosition();
  // Data shorter than the record length, and over the record limit.
  EXPECT_EQ(h.write(RM_OP_INSERT, le32(99), 0), RM_DATA_SHORT);
  std::vector<uint8_t> huge(70000, 0);
  uint32_t len = uint32_t(huge.size());
  EXPECT_EQ(BTRCALLID(RM_OP_INSERT, h.block, huge.data(), &len, h.key, 255, 0, h.client), RM_TOO_LONG);
  // A get into a short buffer answers 22 with the length needed and moves nothing.
  len = 6;
  EXPECT_EQ(BTRCALLID(RM_OP_GET_NEXT, h.block, h.data.data(), &len, h.key, 255, 0, h.client), RM_DATA_SHORT);
  EXPECT_EQ(len, 12u);
  // A key buffer shorter than the key.
  len = 4096;
  EXPECT_EQ(BTRCALLID(RM_OP_GET_NEXT, h.block, h.data.data(), &len, h.key, 3, 0, h.client), RM_KEY_SHORT);
  EXPECT_EQ(BTRCALLID(RM_OP_GET_EQUAL, h.block, h.data.data(), &len, h.key, 3, 0, h.client), RM_KEY_SHORT);
  std::memcpy(h.data.data(), le32(before).data(), 4);
  EXPECT_EQ(BTRCALLID(RM_OP_GET_DIRECT, h.block, h.data.data(), &len, h.key, 3, 0, h.client), RM_KEY_SHORT);
  // Writes that would return a key into a short key buffer write nothing.
  for (uint16_t op : {RM_OP_INSERT, RM_OP_UPDATE}) {
    SCOPED_TRACE(op);
    const std::string r = row(77, "eve");
    std::memcpy(h.data.data(), r.data(), r.size());
    len = uint32_t(r.size());
    EXPECT_EQ(BTRCALLID(op, h.block, h.data.data(), &len, h.key, 7, 1, h.client), RM_KEY_SHORT);
  }
  EXPECT_EQ(h.blockPosition(), before);
  EXPECT_EQ(h.recordCount(), 3u);
  ASSERT_EQ(h.call(RM_OP_GET_NEXT, 0), RM_OK);
  EXPECT_EQ(idOf(h.record()), 30u);
  EXPECT_EQ(h.find(RM_OP_GET_EQUAL, 1, name8("bob")), RM_OK);  // the update changed nothing
  EXPECT_EQ(idOf(h.record()), 20u);
}

TEST_F(RmTest, VariableRecordsKeepTheirLength) {
  const std::string path = file("var.btr");
  ASSERT_EQ(create(path, rmSpec(8, {{{1, 4, RM_TYPE_INTEGER}}}, {}, RM_FILE_VARIABLE)), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  const std::string longRecord = le32(1) + std::string(4, 'f') + std::string(3000, 'v');
  ASSERT_EQ(h.write(RM_OP_INSERT, longRecord, 0), RM_OK);
  ASSERT_EQ(h.write(RM_OP_INSERT, le32(2) + "ffff", 0), RM_OK);
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(1)), RM_OK);
  EXPECT_EQ(h.record(), longRecord);
  ASSERT_EQ(h.write(RM_OP_UPDATE, le32(1) + "gggg" + "tail", 0), RM_OK);
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(1)), RM_OK);
  EXPECT_EQ(h.record(), le32(1) + "gggg" + "tail");
  ASSERT_EQ(h.call(RM_OP_GET_NEXT, 0), RM_OK);
  EXPECT_EQ(h.length, 8u);
  h.close();
}

TEST_F(RmTest, AutoIncrementFillsZero) {
  const std::string path = file("auto.btr");
  ASSERT_EQ(create(path, rmSpec(8, {{{1, 4, RM_TYPE_AUTOINCREMENT}}})), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  for (uint32_t expected : {1u, 2u, 3u}) {
    ASSERT_EQ(h.write(RM_OP_INSERT, le32(0) + "data", 0), RM_OK);
    EXPECT_EQ(rmGet32(h.data.data()), expected);  // the caller's buffer shows the value
    EXPECT_EQ(rmGet32(h.key), expected);
  }
  ASSERT_EQ(h.write(RM_OP_INSERT, le32(10) + "data", 0), RM_OK);
  ASSERT_EQ(h.write(RM_OP_INSERT, le32(0) + "data", 0), RM_OK);
  EXPECT_EQ(rmGet32(h.data.data()), 11u);
  EXPECT_EQ(h.write(RM_OP_INSERT, le32(2) + "data", 0), RM_DUPLICATE_KEY);
  ASSERT_EQ(h.find(RM_OP_GET_EQUAL, 0, le32(11)), RM_OK);
  EXPECT_EQ(h.record(), le32(11) + "data");
  h.close();
}

TEST_F(RmTest, AWalkSeesWhatOthersCommitMeanwhile) {
  const std::string path = file("walk.btr");
  ASSERT_EQ(create(path, rmSpec(8, {{{1, 4, RM_TYPE_INTEGER}}})), RM_OK);
  RmHandle a(2), b(3);
  ASSERT_EQ(a.open(path), RM_OK);
  ASSERT_EQ(b.open(path), RM_OK);
  for (uint32_t id = 10; id <= 300; id += 10) ASSERT_EQ(a.write(RM_OP_INSERT, le32(id) + "old.", 0), RM_OK);
  // Walk far enough that the walk reads ahead of its position.
  ASSERT_EQ(a.call(RM_OP_GET_FIRST, 0), RM_OK);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(a.call(RM_OP_GET_NEXT, 0), RM_OK);
  ASSERT_EQ(idOf(a.record()), 90u);
  // Another open inserts just ahead, deletes and changes records ahead.
  ASSERT_EQ(b.write(RM_OP_INSERT, le32(95) + "new.", 0), RM_OK);
  ASSERT_EQ(b.find(RM_OP_GET_EQUAL, 0, le32(110)), RM_OK);
  ASSERT_EQ(b.call(RM_OP_DELETE, 0), RM_OK);
  ASSERT_EQ(b.find(RM_OP_GET_EQUAL, 0, le32(120)), RM_OK);
  ASSERT_EQ(b.write(RM_OP_UPDATE, le32(120) + "new.", 0), RM_OK);
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(a.call(RM_OP_GET_NEXT, 0), RM_OK);
    seen.push_back(std::to_string(idOf(a.record())) + a.record().substr(4));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"95new.", "100old.", "120new.", "130old."}));
  // The same backwards, and a record removed behind the walker's back.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(a.call(RM_OP_GET_PREVIOUS, 0), RM_OK);
  ASSERT_EQ(idOf(a.record()), 70u);
  ASSERT_EQ(b.find(RM_OP_GET_EQUAL, 0, le32(60)), RM_OK);
  ASSERT_EQ(b.call(RM_OP_DELETE, 0), RM_OK);
  ASSERT_EQ(a.call(RM_OP_GET_PREVIOUS, 0), RM_OK);
  EXPECT_EQ(idOf(a.record()), 50u);
  a.close();
  b.close();
}
