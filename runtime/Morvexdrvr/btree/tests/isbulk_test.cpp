// The bulk build: the planned layout of the levels, and a bulk-built tree
// that answers finds as the tree built key by key does.
#include <algorithm>
#include <random>

#include "btfixture.h"

namespace bt {
namespace {

uint16_t get16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Runs the bulk calls in their required order: begin, adds, flush, leaf sort, build. Both `bulk`
// and `expected` give value v the record number v + 1, so the two must change together.
class BulkTest : public IndexTest {
 protected:
  // Bulk-builds `values` (in the order given) into a file made for maxRecords.
  void bulk(const std::vector<uint32_t>& values, int keyLen, uint32_t maxRecords, uint32_t pages = 16384) {
    keyLength = keyLen;
    file = path("bulk.k1");
    ASSERT_GT(isamcreate(file.c_str(), keyLength, maxRecords), 0);
    // Opened with no cached levels; they are asked for only after the build has written the final
    // nodes.
    ASSERT_EQ(isopen(&h, file.c_str(), 0), 0);
    opened = true;
    ASSERT_EQ(isBulkBegin(&h, uint32_t(values.size())), 0);
    for (uint32_t v : values) ASSERT_EQ(isBulkAdd(&h, reinterpret_cast<const uint8_t*>(keyOf(v, keyLength).data()), v + 1), 0);
    ASSERT_EQ(isBulkFlush(&h), 0);
    ASSERT_EQ(isBulkSortLeaves(&h, pages, path("scratch").c_str(), nullptr, nullptr), 0);
    uint32_t dups = 0;
    ASSERT_EQ(isBulkBuild(&h, nullptr, nullptr, &dups), 0);
    EXPECT_EQ(dups, 0u);
    ASSERT_EQ(isSetBuffers(&h, IS_MAX_LEVELS), 0);
  }
  static std::vector<uint32_t> shuffled(uint32_t n, uint32_t seed) {
    std::vector<uint32_t> v(n);
    // Multiples of 3 are distinct, so the build must report no duplicates, and they leave gaps for
    // probes that match no key: n = 3 gives 0, 3 and 6 in some order.
    for (uint32_t i = 0; i < n; ++i) v[i] = i * 3;
    std::shuffle(v.begin(), v.end(), std::mt19937(seed));
    return v;
  }
  static std::vector<std::pair<std::string, int32_t>> expected(std::vector<uint32_t> v, int keyLen) {
    // Sorting the integers gives key order only for keys of at least 4 bytes, which hold all of v.
    std::sort(v.begin(), v.end());
    std::vector<std::pair<std::string, int32_t>> out;
    for (uint32_t x : v) out.emplace_back(keyOf(x, keyLen), int32_t(x + 1));
    return out;
  }
};

// 1000 keys of 97 bytes (100-byte entries, 8 per block) in a five-level file:
// root 0, level 2 in block 1, level 3 in 2-3, level 4 in 4-19, leaves 20-144.
TEST_F(BulkTest, ThousandEntriesOfHundredBytesLayOutLevelByLevel) {
  bulk(shuffled(1000, 7), 97, 1000);
  struct Row { int32_t first, last; int entries, lastEntries; };
  // Worked up from the leaves: 1000 / 8 = 125 leaves; 125 entries fill 15 nodes and leave 5 in a
  // 16th; 16 entries make 2 nodes, 2 make one, and the root holds 1. Only the last block of a
  // level may be short.
  const Row rows[] = {{0, 0, 1, 1}, {1, 1, 2, 2}, {2, 3, 8, 8}, {4, 19, 8, 5}, {20, 144, 8, 8}};
  for (const Row& r : rows)
    for (int32_t b = r.first; b <= r.last; ++b) {
      std::vector<uint8_t> blk = readBlock(file, b);
      const int n = b == r.last ? r.lastEntries : r.entries;
      const int cap = b == 0 ? IS_ROOT_CAPACITY : IS_NODE_CAPACITY;
      EXPECT_EQ(get16(blk, 0), cap - n * 100) << "block " << b;
      EXPECT_EQ(blk[2], n) << "block " << b;
      EXPECT_EQ(blk[3], 1) << "block " << b;
    }
  std::vector<uint8_t> b0 = readBlock(file, 0);
  // 1 + 1 + 2 + 16 + 125 blocks.
  EXPECT_EQ(get32(b0, IS_HDR_BLOCK_COUNT), 145u);
  EXPECT_EQ(get32(b0, IS_HDR_ZERO), 0u);
  EXPECT_EQ(get32(b0, IS_HDR_NEXT_BLOCK), 145u);
  EXPECT_EQ(get16(b0, IS_HDR_KEY_LENGTH), 97);
  EXPECT_EQ(get16(b0, IS_HDR_LEVELS), 5);
  // The child number follows the 4 header bytes and the 97-byte key. It has 3 bytes, so the mask
  // removes the fourth, which belongs to the next entry's key.
  EXPECT_EQ(get32(readBlock(file, 1), 4 + 97) & 0xFFFFFF, 2u);  // level 2's first child
  EXPECT_TRUE(checkTree(file, expected(shuffled(1000, 7), 97)));
}

// The same keys built key by key and in bulk (one run and merged runs) give
// the same answer to every find.
TEST_F(BulkTest, BulkTreeAnswersFindsAsTheIncrementalTree) {
  struct Case { uint32_t n; int keyLen; uint32_t pages; };
  // The last two cases differ only in the pages given to the leaf sort, the small number being the
  // one that forces merged runs.
  const Case cases[] = {{1, 6, 16384}, {40, 6, 16384}, {3000, 12, 16384}, {3000, 12, 16}};
  for (const Case& c : cases) {
    std::vector<uint32_t> v = shuffled(c.n, c.n);
    bulk(v, c.keyLen, c.n, c.pages);
    EXPECT_TRUE(checkTree(file, expected(v, c.keyLen))) << c.n << "/" << c.pages;
    // The open handle moves to bulkHandle and h is emptied, so createOpen can open the second
    // index without both sharing state.
    IS_FILE_T bulkHandle = h;
    h = IS_FILE_T{};
    createOpen("inc.k1", c.keyLen, c.n);
    for (uint32_t x : v) ASSERT_EQ(insert(x, int32_t(x + 1)), 0);
    IS_FILE_T incHandle = h;
    // The highest key is 3n - 3, so the probes meet every key, every gap and several values past
    // the end. For n = 1 the only key is 0 and the probes are 0 to 4.
    for (uint32_t probe = 0; probe <= c.n * 3 + 1; ++probe)
      for (int mode = IS_LESS; mode <= IS_GREATER; ++mode) {
        // Each find needs its own buffer because isam overwrites the probe with the key it found.
        std::string k1 = keyOf(probe, c.keyLen), k2 = k1;
        int32_t r1 = 0, r2 = 0;
        int e1 = isam(&bulkHandle, reinterpret_cast<uint8_t*>(k1.data()), &r1, IS_OP_FIND, mode);
        errClear();
        int e2 = isam(&incHandle, reinterpret_cast<uint8_t*>(k2.data()), &r2, IS_OP_FIND, mode);
        errClear();
        ASSERT_EQ(e1, e2) << probe << " mode " << mode;
        // Comparing record numbers also covers the found keys, since each record number is its
        // key's value plus 1.
        ASSERT_EQ(r1, r2) << probe << " mode " << mode;
      }
    isClose(&bulkHandle);
    // h takes the second handle back to be closed, and opened goes false so that TearDown does not
    // close it again. Both files are closed before the next case creates them anew under the same
    // names.
    h = incHandle;
    isClose(&h);
    opened = false;
  }
}

TEST_F(BulkTest, EqualKeysStayOnceAndAreReported) {
  keyLength = 4;
  file = path("dup.k1");
  ASSERT_GT(isamcreate(file.c_str(), keyLength, 100), 0);
  ASSERT_EQ(isopen(&h, file.c_str(), 0), 0);
  opened = true;
  ASSERT_EQ(isBulkBegin(&h, 30), 0);
  // Each of the 10 keys comes three times: key 1 from records 1, 11 and 21, key 0 from 10, 20 and
  // 30.
  for (uint32_t r = 1; r <= 30; ++r) ASSERT_EQ(isBulkAdd(&h, reinterpret_cast<const uint8_t*>(keyOf(r % 10, 4).data()), r), 0);
  ASSERT_EQ(isBulkFlush(&h), 0);
  ASSERT_EQ(isBulkSortLeaves(&h, 16384, path("s").c_str(), nullptr, nullptr), 0);
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  // Captures nothing, so it can be passed as a plain callback; the list comes in through the
  // context pointer.
  auto note = [](void* c, uint32_t kept, uint32_t dropped) {
    static_cast<std::vector<std::pair<uint32_t, uint32_t>>*>(c)->emplace_back(kept, dropped);
    return 0;
  };
  uint32_t dups = 0;
  ASSERT_EQ(isBulkBuild(&h, note, &seen, &dups), 0);
  EXPECT_EQ(dups, 20u);
  ASSERT_FALSE(seen.empty());
  // Key 0 sorts first, so the first report is its lowest record, 10, kept over the next one, 20.
  // In all 30 - 10 = 20 entries are dropped.
  EXPECT_EQ(seen[0], std::make_pair(10u, 20u));
  std::vector<std::pair<std::string, int32_t>> want;
  // The lowest record of each key stays, which is v itself except for key 0, first added as record
  // 10.
  for (uint32_t v = 0; v < 10; ++v) want.emplace_back(keyOf(v, 4), int32_t(v == 0 ? 10 : v));
  EXPECT_TRUE(checkTree(file, want));
}

}  // namespace
}  // namespace bt
