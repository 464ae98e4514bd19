// Files: Create, Open, Close, Stat, Version and Reset called as the driver calls them.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rmtest.h"

namespace {

// Unique STRING through an upper-casing table, duplicates INTEGER descending,
// and DATE + LSTRING in two segments.
std::vector<uint8_t> threeKeys() {
  // Positions count from 1: the keys cover bytes 1 to 10, 11 to 14 and 15 to 29 of the 40-byte
  // record. The third key has neither the duplicates flag nor a single segment, so three keys give
  // four segment definitions.
  return rmSpec(40,
                {{{1, 10, RM_TYPE_STRING, RM_KEY_ACS, 0}},
                 {{11, 4, RM_TYPE_INTEGER, RM_KEY_DUPLICATES | RM_KEY_DESCENDING}},
                 {{15, 4, RM_TYPE_DATE, RM_KEY_MODIFIABLE}, {19, 11, RM_TYPE_LSTRING, RM_KEY_MODIFIABLE}}},
                {rmUpperAcs()});
}

}  // namespace

TEST_F(RmTest, StatAnswersWhatCreateWasGiven) {
  const std::string path = file("three.btr");
  ASSERT_EQ(create(path, threeKeys()), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  ASSERT_EQ(h.write(RM_OP_INSERT, rmRecord(40, 0, "one"), 0), RM_OK);
  std::string two = rmRecord(40, 0, "two");
  two[14] = 1;  // another date: the third key is unique
  ASSERT_EQ(h.write(RM_OP_INSERT, two, 0), RM_OK);

  ASSERT_EQ(h.call(RM_OP_STAT, -1), RM_OK);
  // 16 bytes for the file, 16 for each of the four segments and 265 for the collating table make
  // 345, the length the short buffer is told further down.
  ASSERT_EQ(h.length, 16u + 4 * 16 + 265);
  const uint8_t* d = h.data.data();
  EXPECT_EQ(rmGet16(d), 40u);        // record length
  EXPECT_EQ(rmGet16(d + 2), 4096u);  // page size
  EXPECT_EQ(d[4], 3);                // keys
  EXPECT_EQ(d[5], 0xC0);             // version byte
  EXPECT_EQ(rmGet32(d + 6), 2u);     // records
  EXPECT_EQ(rmGet16(d + 10), 0u);    // file flags
  // One row stands for each segment, not each key, so key number 2 appears twice. RM_KEY_SEGMENTED
  // marks a segment that another one follows; threeKeys does not pass it, yet Stat reports it on
  // the DATE segment.
  struct {
    unsigned position, length, flags, type, keyNumber, acs;
  } const segs[] = {
      {1, 10, RM_KEY_ACS, RM_TYPE_STRING, 0, 0},
      {11, 4, RM_KEY_DUPLICATES | RM_KEY_DESCENDING, RM_TYPE_INTEGER, 1, 0},
      {15, 4, RM_KEY_MODIFIABLE | RM_KEY_SEGMENTED, RM_TYPE_DATE, 2, 0},
      {19, 11, RM_KEY_MODIFIABLE, RM_TYPE_LSTRING, 2, 0},
  };
  for (int i = 0; i < 4; ++i) {
    // Definition i starts at 16 + 16 * i, so the last one, i = 3, fills bytes 64 to 79 and the
    // collating table begins at 80.
    const uint8_t* s = d + 16 + 16 * i;
    SCOPED_TRACE(i);
    EXPECT_EQ(rmGet16(s), segs[i].position);
    EXPECT_EQ(rmGet16(s + 2), segs[i].length);
    EXPECT_EQ(rmGet16(s + 4), segs[i].flags);
    EXPECT_EQ(s[10], segs[i].type);
    EXPECT_EQ(s[14], segs[i].keyNumber);
    EXPECT_EQ(s[15], segs[i].acs);
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d + 80), 265), rmUpperAcs());

  // A short buffer answers 22 with the length needed and writes nothing.
  h.data.assign(100, 0x5A);
  EXPECT_EQ(h.call(RM_OP_STAT, -1), RM_DATA_SHORT);
  EXPECT_EQ(h.length, 345u);
  EXPECT_EQ(h.data, std::vector<uint8_t>(100, 0x5A));
  EXPECT_EQ(h.close(), RM_OK);
}

TEST_F(RmTest, KeyNumbersGivenByTheSpecification) {
  const std::string path = file("numbered.btr");
  // The last value of each segment is its key number, used because of RM_FILE_KEY_NUMBERS. The
  // keys are 3 and 7 instead of 0 and 1.
  ASSERT_EQ(create(path, rmSpec(20, {{{1, 4, RM_TYPE_INTEGER, 0, 0, 3}}, {{5, 8, RM_TYPE_STRING, 0, 0, 7}}}, {},
                                RM_FILE_KEY_NUMBERS)),
            RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  ASSERT_EQ(h.write(RM_OP_INSERT, rmRecord(20, 4, "abc"), 7), RM_OK);
  ASSERT_EQ(h.call(RM_OP_STAT, -1), RM_OK);
  // Byte 14 of a definition is the key number; the two definitions start at offsets 16 and 32.
  EXPECT_EQ(h.data[16 + 14], 3);
  EXPECT_EQ(h.data[32 + 14], 7);
  // The key is 8 bytes long, so the search value is padded with zeros, and the explicit length
  // keeps them in the string.
  EXPECT_EQ(h.find(RM_OP_GET_EQUAL, 7, std::string("abc\0\0\0\0\0", 8)), RM_OK);
  EXPECT_EQ(h.find(RM_OP_GET_FIRST, 3, ""), RM_OK);
  // Keys are found by number, not by their order in the file: 0 names no key here although the
  // file has two.
  EXPECT_EQ(h.find(RM_OP_GET_FIRST, 0, ""), RM_BAD_KEY_NUMBER);
  h.close();
}

TEST_F(RmTest, CreateRefusesOrOverwritesAnExistingFile) {
  const std::string path = file("data.btr");
  ASSERT_EQ(create(path, threeKeys()), RM_OK);
  RmHandle h;
  ASSERT_EQ(h.open(path), RM_OK);
  ASSERT_EQ(h.write(RM_OP_INSERT, rmRecord(40, 0, "kept"), 0), RM_OK);
  // Open here: neither refused nor overwritten.
  EXPECT_EQ(create(path, threeKeys(), -1), RM_FILE_EXISTS);
  // Key number 0 asks Create to replace the file, which it must not do under an open handle; the
  // record counted next shows that the data survived.
  EXPECT_EQ(create(path, threeKeys(), 0), RM_INCOMPATIBLE_OPEN);
  EXPECT_EQ(h.recordCount(), 1u);
  h.close();

  // Once the file is closed, the same call replaces it. The new layout has 8-byte records and no
  // keys, so Stat can tell it from the old one.
  EXPECT_EQ(create(path, rmSpec(8, {}), 0), RM_OK);
  ASSERT_EQ(h.open(path), RM_OK);
  EXPECT_EQ(h.recordCount(), 0u);
  ASSERT_EQ(h.call(RM_OP_STAT, -1), RM_OK);
  EXPECT_EQ(rmGet16(h.data.data()), 8u);
  EXPECT_EQ(h.data[4], 0);
  h.close();
  // Replacing the file leaves nothing else in the directory.
  EXPECT_EQ(listing(), std::vector<std::string>{"data.btr"});
}

TEST_F(RmTest, BadSpecificationsCreateNothing) {
  const std::string acs = rmUpperAcs();
  std::vector<uint8_t> truncated = rmSpec(10, {{{1, 4, RM_TYPE_INTEGER}}});
  // The file part and one key definition take 32 bytes, so a cut to 20 leaves only the first 4
  // bytes of the definition.
  truncated.resize(20);
  std::vector<uint8_t> pageSize = rmSpec(10, {});
  rmPut16(&pageSize[2], 1000);
  // Each layout breaks one rule. For example, 4 bytes from position 8 end at 11 in a 10-byte
  // record, and two segments of 200 bytes each fit the record but make a key of 400, over the
  // limit of 255.
  const struct {
    const char* what;
    std::vector<uint8_t> layout;
  } cases[] = {
      {"record length 0", rmSpec(0, {})},
      {"segment past the record", rmSpec(10, {{{8, 4, RM_TYPE_INTEGER}}})},
      {"segment at position 0", rmSpec(10, {{{0, 4, RM_TYPE_INTEGER}}})},
      {"key definition cut short", truncated},
      {"IEEE of 3 bytes", rmSpec(10, {{{1, 3, RM_TYPE_IEEE}}})},
      {"DATE of 2 bytes", rmSpec(10, {{{1, 2, RM_TYPE_DATE}}})},
      {"collating table missing", rmSpec(10, {{{1, 4, RM_TYPE_STRING, RM_KEY_ACS, 0}}})},
      {"null indicator last", rmSpec(10, {{{1, 1, RM_TYPE_NULL_INDICATOR}}})},
      {"page size not a multiple of 512", pageSize},
      {"key number twice",
       rmSpec(10, {{{1, 4, RM_TYPE_INTEGER, 0, 0, 2}}, {{5, 4, RM_TYPE_INTEGER, 0, 0, 2}}}, {}, RM_FILE_KEY_NUMBERS)},
      {"key over 255 bytes", rmSpec(600, {{{1, 200, RM_TYPE_STRING}, {201, 200, RM_TYPE_STRING}}})},
      {"only half a buffer", std::vector<uint8_t>(8, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(create(file("bad.btr"), c.layout), RM_BAD_DEF);
    // The directory must stay empty after each case, so a refused layout may not leave a partly
    // made file.
    EXPECT_TRUE(listing().empty());
  }
  // Create takes key numbers 0 and -1 only.
  EXPECT_EQ(create(file("bad.btr"), rmSpec(10, {}), 5), RM_BAD_ARGUMENT);
  EXPECT_TRUE(listing().empty());
}

// Exclusion works in both directions: an exclusive open keeps out ordinary and exclusive ones, and
// an ordinary open keeps out an exclusive one but admits its like.
TEST_F(RmTest, ExclusiveOpenMeetsOtherOpens) {
  const std::string path = file("x.btr");
  ASSERT_EQ(create(path, rmSpec(10, {})), RM_OK);
  RmHandle a(2), b(3);
  ASSERT_EQ(a.open(path, RM_OPEN_EXCLUSIVE), RM_OK);
  EXPECT_EQ(b.open(path), RM_INCOMPATIBLE_OPEN);
  EXPECT_EQ(b.open(path, RM_OPEN_EXCLUSIVE), RM_INCOMPATIBLE_OPEN);
  a.close();
  ASSERT_EQ(a.open(path), RM_OK);
  EXPECT_EQ(b.open(path, RM_OPEN_EXCLUSIVE), RM_INCOMPATIBLE_OPEN);
  ASSERT_EQ(b.open(path), RM_OK);
  a.close();
  b.close();
  // The refused opens must not have left a file or handle counted as open.
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_FILES, 0), 0);
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 0);
}

TEST_F(RmTest, VersionAnswersThreeBlocks) {
  RmHandle h;
  h.data.assign(15, 0);
  // The assignment inside the argument sets the length and yields the variable itself, so its
  // address can be passed. The operation needs no position block and no key.
  ASSERT_EQ(BTRCALLID(RM_OP_VERSION, nullptr, h.data.data(), &(h.length = 15), nullptr, 0, 0, h.client), RM_OK);
  EXPECT_EQ(h.length, 15u);
  for (int i = 0; i < 3; ++i) {
    // A block is 5 bytes, two 16-bit numbers and one byte, so three blocks fill the 15 bytes
    // exactly.
    EXPECT_EQ(rmGet16(&h.data[5 * i]), 12u);
    EXPECT_EQ(rmGet16(&h.data[5 * i + 2]), 0u);
    EXPECT_NE(h.data[5 * i + 4], 0);
  }
  // One byte too few is refused as a whole, and the length comes back as the 15 needed.
  h.length = 14;
  EXPECT_EQ(BTRCALLID(RM_OP_VERSION, nullptr, h.data.data(), &h.length, nullptr, 0, 0, h.client), RM_DATA_SHORT);
  EXPECT_EQ(h.length, 15u);
}

TEST_F(RmTest, ResetClosesOnlyTheClientsFiles) {
  const std::string path = file("r.btr");
  ASSERT_EQ(create(path, rmSpec(10, {})), RM_OK);
  // The argument picks the client id: a1 and a2 are two opens of one client, b belongs to another.
  RmHandle a1(2), a2(2), b(3);
  ASSERT_EQ(a1.open(path), RM_OK);
  ASSERT_EQ(a2.open(path), RM_OK);
  ASSERT_EQ(b.open(path), RM_OK);
  // Reset goes by the client id alone, so no position block is given, and a null length is
  // accepted.
  ASSERT_EQ(BTRCALLID(RM_OP_RESET, nullptr, nullptr, nullptr, nullptr, 0, 0, a1.client), RM_OK);
  // recordCount gives UINT32_MAX here because the handle is no longer open, which keeps this apart
  // from an empty file's 0, as b shows below.
  EXPECT_EQ(a1.recordCount(), UINT32_MAX);
  EXPECT_EQ(a1.call(RM_OP_STAT, -1), RM_NOT_OPEN);
  EXPECT_EQ(a2.close(), RM_NOT_OPEN);
  EXPECT_EQ(b.recordCount(), 0u);
  // A position block answers only the client that opened it.
  EXPECT_EQ(BTRCALLID(RM_OP_STAT, b.block, b.data.data(), &(b.length = 4096), nullptr, 0, -1, a1.client), RM_NOT_OPEN);
  EXPECT_EQ(b.close(), RM_OK);
  // Only b was closed by a successful Close, so a count of 0 shows that Reset released both
  // handles of the other client.
  EXPECT_EQ(recmgrTestControl(RM_TEST_COUNTER, RM_COUNTER_OPEN_HANDLES, 0), 0);
}
