// Record compression, the table builder and the variable-length store.
#include <algorithm>
#include <cstdlib>
#include <random>

#include "mxheap.h"
#include "natcompress.h"
#include "natfixture.h"

namespace {
std::vector<uint8_t> itemOf(const uint8_t* table, const std::vector<uint8_t>& record) {
  uint8_t* item = dmCompress(table, record.data(), static_cast<uint32_t>(record.size()));
  if (!item) return {};
  std::vector<uint8_t> out(item, item + dmItemLength(item));
  mx_free(&item);
  return out;
}

std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A record shaped like stored data: blank-padded names, packed numbers, zeros.
std::vector<uint8_t> sampleRecord(std::mt19937& rng, uint32_t length) {
  std::vector<uint8_t> r(length, ' ');
  for (uint32_t i = 0; i < length;) {
    uint32_t kind = rng() % 4, run = 1 + rng() % 20;
    for (uint32_t k = 0; k < run && i < length; ++k, ++i)
      r[i] = kind == 0 ? static_cast<uint8_t>('A' + rng() % 26) : kind == 1 ? 0 : kind == 2 ? ' ' : static_cast<uint8_t>(rng());
  }
  return r;
}
}  // namespace

TEST(NatCompress, TokensOfPlainRecords) {
  struct CASE_T {
    const char* what;
    std::vector<uint8_t> record;
    std::vector<uint8_t> tokens;
  } cases[] = {
      {"300 zeros", std::vector<uint8_t>(300, 0), {127, 0, 127, 0, 46, 0}},
      {"10 blanks and ABC", bytes("          ABC"), {10, 32, 131, 65, 66, 67}},
      {"two equal bytes stay literal", bytes("AAB"), {131, 65, 65, 66}},
      {"a literal ends before a run", bytes("XYZZZ"), {130, 88, 89, 3, 90}},
      {"five 0x80 bytes are a run", std::vector<uint8_t>(5, 0x80), {5, 0x80}},
  };
  for (const CASE_T& c : cases) {
    std::vector<uint8_t> item = itemOf(nullptr, c.record);
    ASSERT_GE(item.size(), 2u) << c.what;
    EXPECT_EQ(item[0] | item[1] << 8, static_cast<int>(item.size())) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(item.begin() + 2, item.end()), c.tokens) << c.what;
  }
  // The estimate counts runs only below 128: five 0x80 bytes are a literal stretch.
  std::vector<uint8_t> high(5, 0x80);
  EXPECT_EQ(dmEstimate(nullptr, high.data(), 5), 6u);
  EXPECT_EQ(dmEstimate(nullptr, std::vector<uint8_t>(300, 0).data(), 300), 6u);
}

TEST(NatCompress, StandardTableKeepsItsFixedCodes) {
  const uint8_t* t = dmStandardTable;
  EXPECT_EQ(t[0], 2);
  EXPECT_EQ(t[1024 + 0] >> 6, 0);     // 00
  EXPECT_EQ(t[32], 3);
  EXPECT_EQ(t[1024 + 32] >> 5, 5);    // 101
  EXPECT_EQ(t[255], 17);
  double kraft = 0;
  for (int s = 0; s < 256; ++s) kraft += 1.0 / (1ull << t[s]);
  EXPECT_DOUBLE_EQ(kraft, 1.0);
  // Every code leads through the decoding tree to its own symbol.
  for (int s = 0; s < 256; ++s) {
    uint32_t bytes = (t[s] + 7u) / 8, node = 0;
    int found = -1;
    for (uint32_t k = 0; k < t[s] && found < 0; ++k) {
      uint8_t byte = t[1024 - 256 * (bytes - 1 - k / 8) + s];
      uint32_t bit = byte >> (7 - k % 8) & 1;
      uint8_t child = t[(bit ? 1536 : 1280) + node];
      if (!child) found = k + 1 == t[s] ? t[(bit ? 2048 : 1792) + node] : -2;
      node = child;
    }
    EXPECT_EQ(found, s);
  }
}

TEST(NatCompress, HuffmanItemEndsWithFillBits) {
  // Twenty bytes of alternating zeros and blanks: one literal stretch, whose
  // codes leave 3 bits pending for 5 fill bits.
  std::vector<uint8_t> record;
  uint32_t bits = dmStandardTable[128 + 20];
  for (int i = 0; i < 20; ++i) {
    record.push_back(i % 2 ? ' ' : 0);
    bits += dmStandardTable[record.back()];
  }
  ASSERT_EQ(bits % 8, 3u);
  std::vector<uint8_t> item = itemOf(dmStandardTable, record);
  ASSERT_EQ(item.size(), 2 + (bits + 7) / 8);
  EXPECT_TRUE(item[1] & 0x80);
  uint32_t pending = bits % 8;
  if (pending) {
    // The spare low bits are the leading bits of the first byte of symbol 1's code.
    uint8_t fill = dmStandardTable[1024 - 256 * ((dmStandardTable[1] + 7) / 8 - 1) + 1];
    uint8_t mask = static_cast<uint8_t>((1u << (8 - pending)) - 1);
    EXPECT_EQ(item.back() & mask, fill >> pending);
  }
  std::vector<uint8_t> back(record.size(), 0xEE);
  ASSERT_TRUE(dmExpand(dmStandardTable, item.data(), static_cast<uint32_t>(item.size()), back.data(),
                       static_cast<uint32_t>(back.size())));
  EXPECT_EQ(back, record);
}

TEST(NatCompress, ExpandFillsTheRestWithZeros) {
  std::vector<uint8_t> item = {5, 0, 3, 'x', 0};  // a run of three 'x', then an unfinished token
  item[0] = 4;
  std::vector<uint8_t> record(8, ' ');
  ASSERT_TRUE(dmExpand(nullptr, item.data(), 4, record.data(), 8));
  EXPECT_EQ(record, (std::vector<uint8_t>{'x', 'x', 'x', 0, 0, 0, 0, 0}));
  // A Huffman item without a table leaves the buffer as it was.
  std::vector<uint8_t> coded = {3, 0x80, 0};
  EXPECT_FALSE(dmExpand(nullptr, coded.data(), 3, record.data(), 8));
  EXPECT_EQ(record[0], 'x');
  // A length word past the item reads no further than the item.
  std::vector<uint8_t> lying = {0xFF, 0x7F, 3, 'y'};
  ASSERT_TRUE(dmExpand(nullptr, lying.data(), 4, record.data(), 8));
  EXPECT_EQ(record[0], 'y');
}

TEST(NatCompress, RoundTripUnderEveryCompression) {
  std::mt19937 rng(7);
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 200; ++i) records.push_back(sampleRecord(rng, 1 + rng() % 700));
  uint8_t own[HUF_TABLE_SIZE];
  dmTableBegin(own);
  for (auto& r : records) dmTableCount(r.data(), static_cast<uint32_t>(r.size()));
  ASSERT_NE(dmTableEnd(), nullptr);
  const uint8_t* tables[] = {nullptr, dmStandardTable, own};
  for (const uint8_t* t : tables) {
    for (auto& r : records) {
      std::vector<uint8_t> item = itemOf(t, r);
      ASSERT_FALSE(item.empty());
      std::vector<uint8_t> back(r.size(), 0xAA);
      ASSERT_TRUE(dmExpand(t, item.data(), static_cast<uint32_t>(item.size()), back.data(),
                           static_cast<uint32_t>(back.size())));
      ASSERT_EQ(back, r) << "table " << (t == own ? "own" : t ? "standard" : "none");
    }
  }
  // Random bytes with runs of high bytes: Huffman output may outgrow the
  // estimate and then falls back to plain tokens.
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> r(1 + rng() % 300);
    for (auto& b : r) b = (rng() % 3) ? static_cast<uint8_t>(0xF0 + rng() % 2) : static_cast<uint8_t>(rng());
    std::vector<uint8_t> item = itemOf(dmStandardTable, r);
    ASSERT_FALSE(item.empty());
    std::vector<uint8_t> back(r.size());
    ASSERT_TRUE(dmExpand(dmStandardTable, item.data(), static_cast<uint32_t>(item.size()), back.data(),
                         static_cast<uint32_t>(back.size())));
    ASSERT_EQ(back, r);
  }
}

// Property: records of random bytes and lengths, with runs of low and high
// bytes, come back byte for byte under no table, the standard table and a
// table built from the records themselves (whose estimate counts runs of
// high bytes as literals, so their codes can outgrow it).
TEST(NatCompress, RandomRecordsRoundTripUnderTheirOwnTable) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    std::mt19937 rng(seed);
    std::vector<std::vector<uint8_t>> records;
    for (int i = 0; i < 300; ++i) {
      // Stretches of letters, blanks, any bytes, and bytes from 0x80 up of
      // which some come in runs of three.
      std::vector<uint8_t> r(1 + rng() % 700, ' ');
      for (size_t k = 0; k < r.size();) {
        size_t end = std::min(r.size(), k + 1 + rng() % 24);
        uint32_t kind = rng() % 4;
        while (k < end) {
          uint8_t b = kind == 0 ? static_cast<uint8_t>('A' + rng() % 26) : kind == 1 ? ' '
                    : kind == 2 ? static_cast<uint8_t>(0x80 + rng() % 128) : static_cast<uint8_t>(rng());
          for (uint32_t n = kind == 2 && rng() % 4 == 0 ? 3 : 1; n && k < end; --n) r[k++] = b;
        }
      }
      records.push_back(r);
    }
    uint8_t own[HUF_TABLE_SIZE];
    dmTableBegin(own);
    for (auto& r : records) dmTableCount(r.data(), static_cast<uint32_t>(r.size()));
    ASSERT_NE(dmTableEnd(), nullptr);
    for (const uint8_t* t : {static_cast<const uint8_t*>(nullptr), dmStandardTable, static_cast<const uint8_t*>(own)}) {
      for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << seed << " record " << i << " table "
                                        << (t == own ? "own" : t ? "standard" : "none"));
        std::vector<uint8_t> item = itemOf(t, records[i]);
        ASSERT_FALSE(item.empty());
        std::vector<uint8_t> back(records[i].size(), 0xAA);
        ASSERT_TRUE(dmExpand(t, item.data(), static_cast<uint32_t>(item.size()), back.data(),
                             static_cast<uint32_t>(back.size())));
        ASSERT_EQ(back, records[i]);
      }
    }
  }
}

TEST(NatCompress, TableBuilderIsDeterministicAndComplete) {
  std::mt19937 rng(11);
  std::vector<std::vector<uint8_t>> records;
  for (int i = 0; i < 50; ++i) records.push_back(sampleRecord(rng, 120));
  uint8_t a[HUF_TABLE_SIZE], b[HUF_TABLE_SIZE];
  for (uint8_t* t : {a, b}) {
    dmTableBegin(t);
    for (auto& r : records) dmTableCount(r.data(), 120);
    ASSERT_EQ(dmTableEnd(), t);
  }
  EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
  double kraft = 0;
  for (int s = 0; s < 256; ++s) {
    ASSERT_GE(a[s], 1);
    ASSERT_LE(a[s], 32);
    kraft += 1.0 / static_cast<double>(1ull << a[s]);
  }
  EXPECT_DOUBLE_EQ(kraft, 1.0);
  // The blank, far the most frequent token byte, gets one of the shortest codes.
  for (int s = 0; s < 256; ++s) EXPECT_LE(a[' '], a[s]);
}

TEST(NatCompress, SkewedCountsStayWithin32Bits) {
  // Fibonacci-like counts make a plain Huffman tree deeper than 32 levels.
  uint8_t t[HUF_TABLE_SIZE];
  dmTableBegin(t);
  uint64_t f1 = 1, f2 = 1;
  for (int s = 0; s < 40; ++s) {
    std::vector<uint8_t> rec(1, static_cast<uint8_t>(200 + s));
    uint64_t n = f1 < 300000 ? f1 : 300000;
    for (uint64_t k = 0; k < n; ++k) dmTableCount(rec.data(), 1);
    uint64_t f3 = f1 + f2;
    f1 = f2;
    f2 = f3;
  }
  ASSERT_EQ(dmTableEnd(), t);
  for (int s = 0; s < 256; ++s) ASSERT_LE(t[s], 32);
  std::vector<uint8_t> r = {200, 201, 239, 5, 5, 5, 0};
  std::vector<uint8_t> item = itemOf(t, r), back(r.size());
  ASSERT_TRUE(dmExpand(t, item.data(), static_cast<uint32_t>(item.size()), back.data(), 7));
  EXPECT_EQ(back, r);
}

// ---- Store ------------------------------------------------------------------

class VldTest : public NatTest {
 protected:
  FIO_FILE_T f;
  void SetUp() override {
    NatTest::SetUp();
    std::string path = root("store") + ".vld";
    fioInitRecord(&f, path.c_str());
    uint8_t err;
    ASSERT_EQ(fioCreate(&f, path.c_str(), &err), FIO_OK);
    ASSERT_FALSE(vldInit(&f));
  }
  void TearDown() override {
    uint8_t err;
    fioClose(&f, &err);
    NatTest::TearDown();
  }
  static std::vector<uint8_t> item(uint32_t n, uint8_t fill = 'i') {
    std::vector<uint8_t> v(n, fill);
    v[0] = static_cast<uint8_t>(n);
    v[1] = static_cast<uint8_t>(n >> 8);
    return v;
  }
  uint32_t head(uint32_t c) {
    uint8_t b[4];
    uint8_t err;
    fioReadAt(&f, b, &err, 4, 4 * c);
    return natGet32(b, 0);
  }
  std::vector<uint8_t> at(uint32_t offset, uint32_t n) {
    std::vector<uint8_t> b(n);
    uint8_t err;
    fioReadAt(&f, b.data(), &err, n, offset);
    return b;
  }
};

TEST(NatCompressClasses, ClassesAndSizes) {
  struct {
    uint32_t n, cls, size;
  } cases[] = {{1, 1, 8}, {8, 1, 8}, {100, 13, 104}, {128, 16, 128}, {129, 17, 192}, {1024, 30, 1024},
               {1025, 31, 1280}, {4096, 42, 4096}, {4097, 43, 4608}, {32767, 98, 32768}};
  for (auto& c : cases) {
    EXPECT_EQ(vldClass(c.n), c.cls) << c.n;
    EXPECT_EQ(vldClassSize(vldClass(c.n)), c.size) << c.n;
  }
}

TEST_F(VldTest, SplitOfA512ByteBlock) {
  std::vector<uint8_t> big = item(500);
  uint32_t block = vldAlloc(&f, big.data());
  ASSERT_EQ(block, 1024u);
  ASSERT_FALSE(vldFree(&f, block));
  EXPECT_EQ(head(22), block);
  std::vector<uint8_t> small = item(100, 's');
  uint32_t offset = vldAlloc(&f, small.data());
  EXPECT_EQ(offset, block + 512 - 104);
  EXPECT_EQ(head(22), 0u);
  // Free pieces of 104, 104, 104 and 96 bytes at the front, newest at the head.
  struct {
    uint32_t at, cls;
  } pieces[] = {{block, 13}, {block + 104, 13}, {block + 208, 13}, {block + 312, 12}};
  for (auto& p : pieces) {
    std::vector<uint8_t> h = at(p.at, 8);
    EXPECT_EQ(natGet16(h.data(), 0), 0) << p.at;
    EXPECT_EQ(natGet16(h.data(), 2), p.cls) << p.at;
  }
  EXPECT_EQ(head(13), block + 208);
  EXPECT_EQ(natGet32(at(block + 208, 8).data(), 4), block + 104);
  EXPECT_EQ(head(12), block + 312);
  uint32_t length = 0;
  uint8_t* back = vldRead(&f, offset, &length);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(back, back + length), small);
  mx_free(&back);
  // An exact class is reused first.
  EXPECT_EQ(vldAlloc(&f, item(97).data()), block + 208);
}

TEST_F(VldTest, RewriteInPlaceOrMoved) {
  uint32_t a = vldAlloc(&f, item(40).data());
  EXPECT_EQ(vldRewrite(&f, item(37, 'b').data(), a), a);
  uint32_t moved = vldRewrite(&f, item(300, 'c').data(), a);
  EXPECT_NE(moved, a);
  EXPECT_EQ(head(vldClass(40)), a);
  uint32_t length = 0;
  uint8_t* back = vldRead(&f, moved, &length);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(back[299], 'c');
  mx_free(&back);
}

TEST_F(VldTest, DamagedStoreGivesErrorsNotReads) {
  uint32_t a = vldAlloc(&f, item(40).data());
  uint32_t length = 0;
  struct {
    const char* what;
    uint32_t offset;
  } reads[] = {{"inside the header", 100}, {"past the end", 1u << 20}, {"a freed block", a}};
  ASSERT_FALSE(vldFree(&f, a));
  for (auto& r : reads) {
    apiClearErrors();
    EXPECT_EQ(vldRead(&f, r.offset, &length), nullptr) << r.what;
    EXPECT_EQ(errState.number, VLDERR_READ) << r.what;
  }
  apiClearErrors();
  // A length word claiming a block past the end of the store is not rewritten over.
  uint32_t c = vldAlloc(&f, item(40).data());
  uint8_t err;
  uint8_t huge[2] = {0xFF, 0x0F};
  fioWriteAt(&f, huge, &err, 2, c);
  EXPECT_EQ(vldRewrite(&f, item(4000).data(), c), 0u);
  EXPECT_EQ(errState.number, VLDERR_READ);
  apiClearErrors();
  // A list head that points at something else than a free block of its class
  // is dropped: the item goes to the end of the store.
  uint8_t bad[4];
  natPut32(bad, 0, 1030);
  fioWriteAt(&f, bad, &err, 4, 4 * vldClass(40));
  uint32_t b = vldAlloc(&f, item(40).data());
  EXPECT_EQ(b, 1024u + vldClassSize(vldClass(40)));
  EXPECT_EQ(head(vldClass(40)), 0u);
}

// ---- Compressed tables through the record store ----------------------------------

TEST_F(NatTest, CompressedTablesStoreAndReadRecords) {
  for (uint8_t kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    std::string path = root("packed" + std::to_string(kind));
    DM_FILE_T* block = smallBlock(path, 1);
    block->header[HDR_COMPRESSION] = kind;
    ASSERT_FALSE(dmCreate(path.c_str(), block));
    std::free(block->fieldNames);
    block->fieldNames = nullptr;
    dmFreeFile(block);
    ASSERT_FALSE(dmOpen(SMALL_FILE, path.c_str()));
    EXPECT_EQ(addRecords(SMALL_FILE, 5), 5u);
    deleteRecord(SMALL_FILE, 3);
    ASSERT_FALSE(errState.pending);
    dmClose(SMALL_FILE);
    ASSERT_FALSE(dmOpen(SMALL_FILE, path.c_str()));
    DM_FILE_T* cf = dmFileFor(SMALL_FILE);
    for (uint32_t r = 1; r <= 5; ++r) {
      dmSelect(SMALL_FILE, 0);
      cf->currentRecord = r;
      ASSERT_FALSE(dmLoadRecord());
      if (r == 3) {
        EXPECT_EQ(dmRecordStatus(SMALL_FILE), NAT_STATUS_EMPTY);
        continue;
      }
      std::string name = "R" + std::to_string(r);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(cf->recordBuffer), 10), name + std::string(10 - name.size(), ' '));
    }
    // The deleted record is reused, the store's freed block with it.
    EXPECT_EQ(newRecord(SMALL_FILE), 3u);
    dmClose(SMALL_FILE);
  }
}

TEST_F(NatTest, CompressedTableWithADamagedTableItemIsRefused) {
  std::string path = root("own");
  DM_FILE_T* block = smallBlock(path);
  block->header[HDR_COMPRESSION] = 3;
  ASSERT_FALSE(dmCreate(path.c_str(), block));
  uint32_t item = natGet32(block->header, HDR_HUFFMAN_ITEM);
  std::free(block->fieldNames);
  block->fieldNames = nullptr;
  dmFreeFile(block);
  EXPECT_EQ(item, 1024u);
  natPatch(path + ".vld", item, {0x10, 0x00});
  EXPECT_TRUE(dmOpen(SMALL_FILE, path.c_str()));
  EXPECT_EQ(errState.number, NATERR_BAD_TABLE_ITEM);
}

TEST(NatCompressLimits, AnItemBeyondTheLengthWordIsRefused) {
  std::mt19937 rng(3);
  std::vector<uint8_t> record(32767);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(i % 2 ? rng() : i);
  apiClearErrors();
  EXPECT_EQ(dmCompress(nullptr, record.data(), static_cast<uint32_t>(record.size())), nullptr);
  EXPECT_EQ(errState.number, VLDERR_MEMORY);
  EXPECT_STREQ(errState.extra, "DMCOMP");
  apiClearErrors();
}
