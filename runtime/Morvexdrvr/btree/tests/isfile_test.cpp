// Index files byte for byte: creation, leaf sizes, the split of a full leaf,
// parent-key upkeep, and the errors of finds, inserts and damaged files.
#include "btfixture.h"

namespace {

using bt::keyOf;

uint16_t get16(const std::vector<uint8_t>& b, int at) { return uint16_t(b[size_t(at)] | (b[size_t(at) + 1] << 8)); }
uint32_t get32(const std::vector<uint8_t>& b, int at) {
  return uint32_t(get16(b, at)) | uint32_t(get16(b, at + 2)) << 16;
}

// A node image: free bytes, count, the entries (key of v, number); the change
// counter (byte 3) is left 0 and masked in comparisons.
std::vector<uint8_t> node(int32_t block, int keyLength, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  std::vector<uint8_t> b(IS_BLOCK_SIZE, 0);
  const int entrySize = keyLength + IS_NUMBER_SIZE;
  const int cap = block == 0 ? IS_ROOT_CAPACITY : IS_NODE_CAPACITY;
  const int freeBytes = cap - int(entries.size()) * entrySize;
  b[0] = uint8_t(freeBytes);
  b[1] = uint8_t(freeBytes >> 8);
  b[2] = uint8_t(entries.size());
  size_t at = IS_NODE_HEADER;
  for (auto [v, number] : entries) {
    std::string k = keyOf(v, keyLength);
    std::copy(k.begin(), k.end(), b.begin() + long(at));
    b[at + size_t(keyLength)] = uint8_t(number);
    b[at + size_t(keyLength) + 1] = uint8_t(number >> 8);
    b[at + size_t(keyLength) + 2] = uint8_t(number >> 16);
    at += size_t(entrySize);
  }
  return b;
}

// Compares a block of the file with an image, ignoring the change counter and,
// for block 0, the header words after the entries.
::testing::AssertionResult sameNode(const std::string& path, int32_t block, const std::vector<uint8_t>& want) {
  std::vector<uint8_t> got = bt::readBlock(path, block);
  got[3] = 0;
  const size_t end = block == 0 ? size_t(IS_HDR_BLOCK_COUNT) : got.size();
  for (size_t i = 0; i < end; ++i)
    if (got[i] != want[i])
      return ::testing::AssertionFailure() << "block " << block << " differs at byte " << i << ": "
                                           << int(got[i]) << " for " << int(want[i]);
  return ::testing::AssertionSuccess();
}

class IndexFile : public bt::IndexTest {};

TEST_F(IndexFile, LevelsForKeyLengthAndRecords) {
  struct Case {
    int keyLength;
    uint32_t maxRecords;
    int levels;
  } cases[] = {
      {97, 1000, 5},       // F = 5: 1000, 200, 40, 8, 1
      {97, 4, 1},          // below F
      {97, 5, 2},
      {8, 100000, 4},      // F = 46
      {256, 10, 4},        // F would be 1: taken as 2
      {256, 16711679, 15}, // at most 15
  };
  for (const Case& c : cases) EXPECT_EQ(isLevelsFor(c.keyLength, c.maxRecords), c.levels) << c.keyLength << "/" << c.maxRecords;
}

TEST_F(IndexFile, NewFileBlocks) {
  file = path("new.k1");
  ASSERT_EQ(isamcreate(file.c_str(), 97, 1000), 5);
  EXPECT_EQ(bt::fileSize(file), 5 * IS_BLOCK_SIZE);
  std::vector<uint8_t> b0 = bt::readBlock(file, 0);
  std::vector<uint8_t> want(IS_BLOCK_SIZE, 0);
  want[0] = IS_ROOT_CAPACITY & 0xFF;
  want[1] = IS_ROOT_CAPACITY >> 8;
  want[IS_HDR_BLOCK_COUNT] = 5;
  want[IS_HDR_NEXT_BLOCK] = 5;
  want[IS_HDR_KEY_LENGTH] = 97;
  want[IS_HDR_LEVELS] = 5;
  EXPECT_EQ(b0, want);
  for (int b = 1; b < 5; ++b) EXPECT_TRUE(sameNode(file, b, node(b, 97, {})));
}

TEST_F(IndexFile, LeafSizeForKeyLength) {
  // Ascending inserts fill block 1 of a two-level file; the first split
  // allocates block 2, so the count before it is the leaf size.
  for (int keyLen : {1, 8, 97, 256}) {
    SCOPED_TRACE(keyLen);
    const int perLeaf = IS_NODE_CAPACITY / (keyLen + IS_NUMBER_SIZE);
    createOpen(keyLen == 1 ? "a.k1" : keyLen == 8 ? "b.k1" : keyLen == 97 ? "c.k1" : "d.k1", keyLen, 0, IS_MAX_LEVELS);
    // two levels whatever the record count
    isClose(&h);
    opened = false;
    uint8_t levels[2] = {2, 0};
    bt::writeBytes(file, IS_HDR_LEVELS, levels, 2);
    uint8_t count[4] = {2, 0, 0, 0};
    bt::writeBytes(file, IS_HDR_BLOCK_COUNT, count, 4);
    bt::writeBytes(file, IS_HDR_NEXT_BLOCK, count, 4);
    std::vector<uint8_t> empty = node(1, keyLen, {});
    bt::writeBytes(file, IS_BLOCK_SIZE, empty.data(), empty.size());
    ASSERT_EQ(isopen(&h, file.c_str(), IS_MAX_LEVELS), 0);
    opened = true;
    int inserted = 0;
    while (get32(bt::readBlock(file, 0), IS_HDR_NEXT_BLOCK) == 2) {
      ASSERT_EQ(insert(uint32_t(inserted), inserted + 1), 0);
      ++inserted;
    }
    EXPECT_EQ(inserted - 1, perLeaf);
    isClose(&h);
    opened = false;
  }
}

TEST_F(IndexFile, SplitOfFullLeafAtTheMiddlePositions) {
  createOpen("split.k1", 97, 20);  // two levels, ten entries per leaf
  for (uint32_t v = 1; v <= 10; ++v) ASSERT_EQ(insert(v * 10, int32_t(v)), 0);
  EXPECT_TRUE(sameNode(file, 1, node(1, 97, {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5},
                                              {60, 6}, {70, 7}, {80, 8}, {90, 9}, {100, 10}})));
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{100, 1}})));
  // 95 goes to position 10: k = (5 + 10) div 2 = 7.
  ASSERT_EQ(insert(95, 11), 0);
  EXPECT_TRUE(sameNode(file, 2, node(2, 97, {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}, {70, 7}})));
  EXPECT_TRUE(sameNode(file, 1, node(1, 97, {{80, 8}, {90, 9}, {95, 11}, {100, 10}})));
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{70, 2}, {100, 1}})));
  std::vector<uint8_t> b0 = bt::readBlock(file, 0);
  EXPECT_EQ(get32(b0, IS_HDR_BLOCK_COUNT), 3u);
  EXPECT_EQ(get32(b0, IS_HDR_NEXT_BLOCK), 3u);
  EXPECT_EQ(bt::fileSize(file), 3 * IS_BLOCK_SIZE);
}

TEST_F(IndexFile, SplitIntoTheLowerNode) {
  createOpen("low.k1", 97, 20);
  for (uint32_t v = 1; v <= 10; ++v) ASSERT_EQ(insert(v * 10, int32_t(v)), 0);
  // 5 goes to position 1: k = (5 + 1) div 2 = 3; the new lower block takes it.
  ASSERT_EQ(insert(5, 11), 0);
  EXPECT_TRUE(sameNode(file, 2, node(2, 97, {{5, 11}, {10, 1}, {20, 2}, {30, 3}})));
  EXPECT_TRUE(sameNode(file, 1, node(1, 97, {{40, 4}, {50, 5}, {60, 6}, {70, 7}, {80, 8}, {90, 9}, {100, 10}})));
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{30, 2}, {100, 1}})));
}

TEST_F(IndexFile, ParentKeysFollowInsertsAndDeletes) {
  createOpen("keys.k1", 97, 20);
  // The first insert goes into block 1 through the empty root.
  ASSERT_EQ(insert(50, 1), 0);
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{50, 1}})));
  EXPECT_TRUE(sameNode(file, 1, node(1, 97, {{50, 1}})));
  ASSERT_EQ(insert(60, 2), 0);  // appending raises the root key
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{60, 1}})));
  ASSERT_EQ(remove(60), 0);     // deleting the last entry lowers it
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{50, 1}})));
  ASSERT_EQ(remove(50), 0);     // the only entry: the parent entry goes too
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {})));
  EXPECT_TRUE(sameNode(file, 1, node(1, 97, {})));
  ASSERT_EQ(insert(40, 3), 0);  // and the empty index takes keys again
  EXPECT_TRUE(bt::checkTree(file, {{keyOf(40, 97), 3}}));
}

TEST_F(IndexFile, DeletingALowerLeafsLastKeyLowersOnlyItsEntry) {
  createOpen("mid.k1", 97, 20);
  for (uint32_t v = 1; v <= 11; ++v) ASSERT_EQ(insert(v * 10, int32_t(v)), 0);
  // The append split at position 11: k = (5 + 11) div 2 = 8.
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{80, 2}, {110, 1}})));
  ASSERT_EQ(remove(80), 0);
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{70, 2}, {110, 1}})));
  // A key between the lowered key and the next one goes to the upper leaf.
  ASSERT_EQ(insert(75, 12), 0);
  EXPECT_TRUE(sameNode(file, 1, node(1, 97, {{75, 12}, {90, 9}, {100, 10}, {110, 11}})));
  EXPECT_TRUE(sameNode(file, 2, node(2, 97, {{10, 1}, {20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}, {70, 7}})));
  EXPECT_TRUE(sameNode(file, 0, node(0, 97, {{70, 2}, {110, 1}})));
  std::string key = keyOf(70, 97);
  int32_t recno = 0;
  ASSERT_EQ(find(&key, &recno, IS_GREATER), 0);
  EXPECT_EQ(key, keyOf(75, 97));
}

TEST_F(IndexFile, FindErrorsAndAnswers) {
  createOpen("find.k1", 8, 1000);
  for (uint32_t v : {20u, 40u, 60u}) ASSERT_EQ(insert(v, int32_t(v / 10)), 0);
  struct Case {
    uint32_t probe;
    int mode;
    int error;
    uint32_t found;
  } cases[] = {
      {10, IS_LESS, IS_ERR_NOTHING_BEFORE, 0},    {20, IS_LESS, IS_ERR_NOTHING_BEFORE, 0},
      {10, IS_LESS_EQUAL, IS_ERR_NOTHING_BEFORE, 0}, {60, IS_GREATER, IS_ERR_NOTHING_AFTER, 0},
      {70, IS_GREATER_EQUAL, IS_ERR_NOTHING_AFTER, 0}, {30, IS_EQUAL, IS_ERR_NOT_FOUND, 0},
      {40, IS_EQUAL, 0, 40},   {30, IS_LESS, 0, 20},     {40, IS_LESS, 0, 20},     {40, IS_LESS_EQUAL, 0, 40},
      {50, IS_LESS_EQUAL, 0, 40}, {40, IS_GREATER, 0, 60}, {30, IS_GREATER_EQUAL, 0, 40},
      {90, IS_LESS, 0, 60},
  };
  for (const Case& c : cases) {
    std::string key = keyOf(c.probe, 8);
    int32_t recno = -1;
    EXPECT_EQ(find(&key, &recno, c.mode), c.error) << c.probe << " mode " << c.mode;
    if (!c.error) {
      EXPECT_EQ(key, keyOf(c.found, 8));
      EXPECT_EQ(recno, int32_t(c.found / 10));
    }
  }
}

TEST_F(IndexFile, EmptyBufferKeysGiveLowestAndHighest) {
  createOpen("ends.k1", 8, 1000);
  std::string key(8, '\0');
  int32_t recno = 0;
  EXPECT_EQ(find(&key, &recno, IS_GREATER_EQUAL), IS_ERR_NOTHING_AFTER);  // nothing in the index
  for (uint32_t v = 100; v < 400; v += 3) ASSERT_EQ(insert(v, int32_t(v)), 0);
  key.assign(8, '\0');
  ASSERT_EQ(find(&key, &recno, IS_GREATER_EQUAL), 0);
  EXPECT_EQ(key, keyOf(100, 8));
  key.assign(8, '\xFF');
  ASSERT_EQ(find(&key, &recno, IS_LESS), 0);
  EXPECT_EQ(key, keyOf(397, 8));
  EXPECT_EQ(recno, 397);
}

TEST_F(IndexFile, InsertAndDeleteErrors) {
  createOpen("dup.k1", 8, 1000);
  ASSERT_EQ(insert(5, 1), 0);
  std::string k = keyOf(5, 8);
  int32_t recno = 2;
  EXPECT_EQ(isam(&h, reinterpret_cast<uint8_t*>(k.data()), &recno, IS_OP_INSERT, IS_EQUAL), IS_ERR_DUPLICATE);
  EXPECT_EQ(errState.number, IS_ERR_DUPLICATE);
  EXPECT_STREQ(errState.extra, file.c_str());
  errClear();
  EXPECT_EQ(remove(6), IS_ERR_NOT_FOUND);
  EXPECT_TRUE(bt::checkTree(file, {{keyOf(5, 8), 1}}));
  // A delete for record 2 leaves record 1's entry of the same key.
  recno = 2;
  EXPECT_EQ(isam(&h, reinterpret_cast<uint8_t*>(k.data()), &recno, IS_OP_DELETE, IS_EQUAL), IS_ERR_NOT_FOUND);
  EXPECT_EQ(isWork.status, IS_OTHER_RECORD);
  errClear();
  EXPECT_TRUE(bt::checkTree(file, {{keyOf(5, 8), 1}}));
  recno = 1;
  EXPECT_EQ(isam(&h, reinterpret_cast<uint8_t*>(k.data()), &recno, IS_OP_DELETE, IS_EQUAL), 0);
  EXPECT_TRUE(bt::checkTree(file, {}));
}

TEST_F(IndexFile, FullRootIsError23) {
  createOpen("root.k1", 97, 4);  // one level: the root is the leaf, ten entries
  for (uint32_t v = 1; v <= 10; ++v) ASSERT_EQ(insert(v, int32_t(v)), 0);
  EXPECT_EQ(insert(11, 11), IS_ERR_ROOT_FULL);
  EXPECT_EQ(bt::fileSize(file), IS_BLOCK_SIZE);
}

TEST_F(IndexFile, DamagedFilesAreRefused) {
  createOpen("bad.k1", 8, 1000);
  ASSERT_EQ(insert(1, 1), 0);
  isClose(&h);
  opened = false;
  // An entry count that does not fit the block.
  uint8_t count = 200;
  bt::writeBytes(file, int64_t(IS_BLOCK_SIZE) + 2, &count, 1);  // the leaf
  ASSERT_EQ(isopen(&h, file.c_str(), IS_MAX_LEVELS), 0);
  opened = true;
  std::string key = keyOf(1, 8);
  int32_t recno = 0;
  EXPECT_EQ(find(&key, &recno, IS_EQUAL), IS_ERR_DAMAGED);
  isClose(&h);
  opened = false;
  // Levels 0 in the header.
  uint8_t zero[2] = {0, 0};
  bt::writeBytes(file, IS_HDR_LEVELS, zero, 2);
  EXPECT_EQ(isopen(&h, file.c_str(), IS_MAX_LEVELS), IS_ERR_DAMAGED);
  errClear();
  EXPECT_EQ(isopen(&h, path("missing.k1").c_str(), 2), IS_ERR_CANT_OPEN);
  EXPECT_NE(std::string(errState.extra).find("Source = Morvexdrvr.isopen"), std::string::npos);
  errClear();
  EXPECT_EQ(isamcreate(path("no/such/dir.k1").c_str(), 8, 10), -1);
  EXPECT_EQ(errState.number, IS_ERR_CANT_OPEN);
}

TEST_F(IndexFile, HeaderReadByFirstIsamWithoutCache) {
  createOpen("lazy.k1", 8, 1000, 0);
  EXPECT_EQ(h.levelCount, 0);
  ASSERT_EQ(insert(3, 30), 0);
  EXPECT_EQ(h.levelCount, 2);
  std::string key = keyOf(3, 8);
  int32_t recno = 0;
  EXPECT_EQ(find(&key, &recno, IS_EQUAL), 0);
  EXPECT_EQ(recno, 30);
  ASSERT_EQ(isSetBuffers(&h, 3), 0);
  EXPECT_EQ(h.bufferCount, 2);  // no more than the levels
  EXPECT_EQ(find(&key, &recno, IS_EQUAL), 0);
}

TEST_F(IndexFile, OpenIndexNamesTheFileByRootAndNumber) {
  const std::string root = path("TABLE");
  ASSERT_EQ(isamcreate((root + ".k3").c_str(), 8, 100), 2);
  IS_FILE_T* opened3 = nullptr;
  ASSERT_EQ(isOpenIndex(&opened3, root.c_str(), 3, 4), 0);
  EXPECT_EQ(opened3->bufferCount, 2);
  EXPECT_EQ(isFreeIndex(&opened3), 0);
  EXPECT_EQ(opened3, nullptr);
  IS_FILE_T* missing = nullptr;
  EXPECT_EQ(isOpenIndex(&missing, root.c_str(), 4, 4), IS_ERR_CANT_OPEN);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(IndexFile, BigEndianFilesAreRead) {
  createOpen("be.k1", 8, 2000);  // two levels
  for (uint32_t v = 1; v <= 3; ++v) ASSERT_EQ(insert(v, int32_t(v)), 0);
  isClose(&h);
  opened = false;
  // Turn every u16 at 0 and the header words around.
  const int64_t blocks = bt::fileSize(file) / IS_BLOCK_SIZE;
  for (int64_t b = 0; b < blocks; ++b) {
    std::vector<uint8_t> blk = bt::readBlock(file, int32_t(b));
    std::swap(blk[0], blk[1]);
    if (b == 0) {
      for (int at : {IS_HDR_BLOCK_COUNT, IS_HDR_NEXT_BLOCK}) {
        std::swap(blk[size_t(at)], blk[size_t(at) + 3]);
        std::swap(blk[size_t(at) + 1], blk[size_t(at) + 2]);
      }
      for (int at : {IS_HDR_KEY_LENGTH, IS_HDR_LEVELS}) std::swap(blk[size_t(at)], blk[size_t(at) + 1]);
    }
    bt::writeBytes(file, b * IS_BLOCK_SIZE, blk.data(), blk.size());
  }
  ASSERT_EQ(isopen(&h, file.c_str(), IS_MAX_LEVELS), 0);
  opened = true;
  EXPECT_TRUE(h.bigEndian);
  EXPECT_EQ(h.keyLength, 8);
  ASSERT_EQ(insert(4, 4), 0);
  std::string key = keyOf(4, 8);
  int32_t recno = 0;
  EXPECT_EQ(find(&key, &recno, IS_EQUAL), 0);
  EXPECT_EQ(recno, 4);
  std::vector<uint8_t> b0 = bt::readBlock(file, 0);
  EXPECT_EQ(b0[IS_HDR_LEVELS], 0);  // still big-endian on the file
  EXPECT_EQ(b0[IS_HDR_LEVELS + 1], 2);
}

}  // namespace
