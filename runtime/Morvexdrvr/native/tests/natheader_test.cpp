/*
 * Checks the native table header in its on-disk and in-memory forms, along with the files that sit
 * beside a table. Tests build a small table through the NatTest fixture, compare raw file bytes or
 * patch them, then reopen the table and look at the pending error or the decoded control block.
 * Calls such as dmOpen, dmCreate and dmWriteHeader answer true on failure, so EXPECT_FALSE means
 * success here. Loops that provoke errors call reset between cases, because the error state is
 * shared and would carry over.
 */
#include <cstdio>

#include "btree.h"
#include "natfixture.h"

namespace {
// One run of expected bytes starting at an offset; bytes outside the runs are expected to be zero.
struct GOLDEN_T {
  uint32_t offset;
  std::vector<uint8_t> bytes;
};

// Every nonzero byte of the small table's new header.
const GOLDEN_T SMALL_HEADER[] = {
    {HDR_MAX_RECORDS, {0xE8, 0x03}},
    {HDR_REVISION, {30, 30}},
    {HDR_PER_BLOCK, {36, 0, SMALL_LENGTH, 0}},
    {HDR_BLOCKS, {6}},
    {HDR_FIELD_COUNT, {2}},
    {HDR_BYTE_ORDER, {1}},
    {HDR_INDEXES, {1, 1}},
    {HDR_ROOT_NAME, {'C', 'U', 'S', 'T'}},
    {HDR_FIELDS, {1, 0, 0x10, 10, NAT_ASCII, 0, 0, 0, 11, 0, 0x01, 4, NAT_NUMERIC, 0, 0, 0}},
};

// Drops carriage returns, so files with either line ending compare equal. Blank lines are kept as
// empty entries, and a last line without a newline still counts.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// The caller must ensure that at + 1 is inside the string. The casts to uint8_t stop bytes from
// 0x80 up from being sign-extended into the other half.
uint16_t le16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}
uint32_t le32(const std::string& s, size_t at) { return le16(s, at) | static_cast<uint32_t>(le16(s, at + 2)) << 16; }
}  // namespace

// 0x29B1 is the published check value of the CRC-16 with polynomial 0x1021, initial value 0xFFFF
// and no bit reflection.
TEST(NatCrc, CheckValueOfTheStandardText) {
  const char* text = "123456789";
  EXPECT_EQ(natCrc16(reinterpret_cast<const uint8_t*>(text), 9), 0x29B1);
}

TEST_F(NatTest, CreatedTableHasGoldenHeaderRecordZeroTagAndIndex) {
  ASSERT_TRUE(createSmall(root())) << errState.number;
  std::string dat = natReadFile(root() + ".dat");
  // Six header blocks take 3072 bytes and record zero adds 14, so a new table is 3086 bytes long.
  ASSERT_EQ(dat.size(), 6u * 512 + SMALL_LENGTH);
  std::string expected(dat.size(), '\0');
  for (const GOLDEN_T& g : SMALL_HEADER)
    for (size_t i = 0; i < g.bytes.size(); ++i) expected[g.offset + i] = static_cast<char>(g.bytes[i]);
  // ASSERT stops at the first differing byte, so the message gives one offset rather than a
  // failure for every byte after it.
  for (size_t i = 0; i < dat.size(); ++i) ASSERT_EQ(static_cast<uint8_t>(dat[i]), static_cast<uint8_t>(expected[i])) << "byte " << i;

  EXPECT_EQ(lines(natReadFile(root() + ".tag")), (std::vector<std::string>{"NAME", "AMOUNT"}));

  // Key length 10 with at most 1000 records: two levels.
  std::string index = natReadFile(root() + ".k1");
  ASSERT_EQ(index.size(), 2u * IS_BLOCK_SIZE);
  EXPECT_EQ(le16(index, 0), 1004);
  EXPECT_EQ(index[2], 0);
  // The count includes the index header block itself, which is why it matches the two-block file
  // size above.
  EXPECT_EQ(le32(index, IS_HDR_BLOCK_COUNT), 2u);
  EXPECT_EQ(le32(index, IS_HDR_ZERO), 0u);
  EXPECT_EQ(le32(index, IS_HDR_NEXT_BLOCK), 2u);
  EXPECT_EQ(le16(index, IS_HDR_KEY_LENGTH), 10);
  EXPECT_EQ(le16(index, IS_HDR_LEVELS), 2);
  EXPECT_EQ(le16(index, IS_BLOCK_SIZE), 1020);
  // The header copy belongs to tables with integrity switched on; this one was created without it.
  EXPECT_FALSE(std::ifstream(root() + ".hdr").good());
}

TEST_F(NatTest, VersionByteDecidesTheLayout) {
  struct CASE_T {
    uint8_t version;
    uint16_t error;
    const char* text;
  } cases[] = {
      {30, 0, ""}, {31, 0, ""}, {40, 0, ""}, {35, NATERR_VERSION, "Uncompatible version 35"},
      {41, NATERR_VERSION, "Uncompatible version 41"},
  };
  ASSERT_TRUE(createSmall(root()));
  for (const CASE_T& c : cases) {
    // Only this one byte changes between cases, so one table serves them all and each patch
    // replaces the last.
    natPatch(root() + ".dat", HDR_VERSION, {c.version});
    dmOpen(SMALL_FILE, root().c_str());
    EXPECT_EQ(errState.pending ? errState.number : 0, c.error) << int(c.version);
    EXPECT_EQ(pendingExtra(), c.text);
    // A refused version must also leave no control block behind for the file number.
    EXPECT_EQ(dmFileFor(SMALL_FILE) != nullptr, c.error == 0);
    dmClose(SMALL_FILE);
    reset();
  }
}

TEST_F(NatTest, MalformedLayoutsAreRefused) {
  struct CASE_T {
    const char* what;
    uint32_t offset;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"no fields", HDR_FIELD_COUNT, {0}},
      {"record length 0", HDR_RECORD_LENGTH, {0, 0}},
      {"field past the record", HDR_FIELDS + 8, {12, 0}},
      {"field at 0", HDR_FIELDS, {0, 0}},
      {"segment names no field", HDR_INDEXES + 1, {9}},
      {"too many segments", HDR_INDEXES, {17}},
      {"record area inside the header", HDR_BLOCKS, {5}},
      {"records cross blocks", HDR_PER_BLOCK, {37, 0}},
  };
  for (const CASE_T& c : cases) {
    // The table is created again for each case, since the patches hit different offsets and would
    // otherwise add up.
    ASSERT_TRUE(createSmall(root()));
    natPatch(root() + ".dat", c.offset, c.bytes);
    dmOpen(SMALL_FILE, root().c_str());
    EXPECT_EQ(errState.number, NATERR_BAD_HEADER) << c.what;
    EXPECT_NE(pendingExtra().find("LocalReadDATHeader"), std::string::npos) << c.what;
    EXPECT_EQ(dmFileFor(SMALL_FILE), nullptr);
    reset();
  }
}

TEST_F(NatTest, IntegrityChecksumsAndHeaderCopy) {
  ASSERT_TRUE(createSmall(root(), 0, NAT_INTEGRITY_ON));
  std::string dat = natReadFile(root() + ".dat");
  std::string hdr = natReadFile(root() + ".hdr");
  EXPECT_EQ(hdr, dat.substr(0, NAT_HEADER_SIZE));
  const uint8_t* h = reinterpret_cast<const uint8_t*>(dat.data());
  // The counters have a checksum of their own over the first 16 bytes. The header checksum starts
  // at byte 20, so a changed counter does not alter it.
  EXPECT_EQ(le16(dat, HDR_COUNTERS_CRC), natCrc16(h, 16));
  std::string covered = dat.substr(20, HDR_FIELDS + 16 - 20);
  // The header checksum lies inside the range it covers, so its two bytes count as zero while it
  // is computed. The range ends after the second 8-byte field descriptor.
  covered[HDR_CRC - 20] = covered[HDR_CRC - 19] = 0;
  EXPECT_EQ(le16(dat, HDR_CRC), natCrc16(reinterpret_cast<const uint8_t*>(covered.data()), covered.size()));

  EXPECT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  dmClose(SMALL_FILE);

  struct CASE_T {
    uint32_t offset;
    // The first case turns field 2's length from 4 into 5, which also runs past the record. The
    // checksum error is still the one expected, so it must be reported ahead of the layout error.
    uint16_t error;
  } cases[] = {{HDR_FIELDS + 11, NATERR_HEADER_CRC}, {HDR_USED, NATERR_COUNTERS_CRC}, {HDR_COUNTERS_CRC, NATERR_COUNTERS_CRC}};
  for (const CASE_T& c : cases) {
    // Restoring the good image first leaves exactly one flipped bit in each case.
    natWriteFile(root() + ".dat", dat);
    natPatch(root() + ".dat", c.offset, {static_cast<uint8_t>(dat[c.offset] ^ 1)});
    EXPECT_TRUE(dmOpen(SMALL_FILE, root().c_str()));
    EXPECT_EQ(errState.number, c.error) << c.offset;
    reset();
  }
}

TEST_F(NatTest, MissingAndEmptyNames) {
  std::string missing = root("absent");
  EXPECT_TRUE(dmOpen(SMALL_FILE, missing.c_str()));
  EXPECT_EQ(errState.number, NATERR_NO_FILE);
  EXPECT_EQ(pendingExtra(), missing + ".dat");
  reset();
  EXPECT_TRUE(dmOpen(SMALL_FILE, ""));
  EXPECT_EQ(errState.number, NATERR_NO_NAME);
}

TEST_F(NatTest, OldFormatMapsToCurrentOffsetsAndWritesBack) {
  // Three fields: a 220-byte header; records of 20 bytes, 25 a block.
  std::string old(NAT_OLD_BASE_SIZE + 3 * 8, '\0');
  // Writes bytes at an old-format offset; the range must lie within the 220 bytes, as nothing
  // grows the string.
  auto put = [&](uint32_t at, std::vector<uint8_t> bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) old[at + i] = static_cast<char>(bytes[i]);
  };
  put(0, {7, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 100, 0, 0, 0});
  put(76, {25, 0, 20, 0});
  put(80, {0x39, 0x30, 0, 0});        // attribute 139: 12345
  put(84, {0});
  put(87, {1, 1, 3});                  // 1 header block, reuse, 3 fields
  put(92, {1});                        // lock type
  put(95, {0x01, 0x02});               // offset 70's value, high byte first
  put(97, {1, 0x22, 0x11});            // little-endian; attribute 137: 0x1122
  put(100, {2, 1, 2, 0, 0, 0, 0, 0});  // index 1: fields 1 and 2
  put(180, {'O', 'L', 'D'});
  // The three fields occupy bytes 1 to 8, 9 to 12 and 13 to 20, filling the 20-byte record
  // exactly.
  put(196, {1, 0, 0x10, 8, NAT_ASCII, 0, 0, 0, 9, 0, 0x01, 4, NAT_NUMERIC, 7, 2, 0, 13, 0, 0, 8, NAT_ASCII, 0, 0, 0});
  // Zeros pad the header to its single 512-byte block, followed by 21 record slots starting with
  // record zero.
  std::string file = old + std::string(512 - old.size() + 21 * 20, '\0');
  natWriteFile(root("old") + ".dat", file);

  ASSERT_FALSE(dmOpen(SMALL_FILE, root("old").c_str())) << errState.number << " " << errState.extra;
  DM_FILE_T* cf = dmFileFor(SMALL_FILE);
  const uint8_t* h = cf->header;
  EXPECT_EQ(natGet32(h, HDR_HIGHEST), 7u);
  EXPECT_EQ(natGet32(h, HDR_CHAIN), 2u);
  EXPECT_EQ(natGet32(h, HDR_USED), 5u);
  EXPECT_EQ(natGet32(h, HDR_MAX_RECORDS), 100u);
  EXPECT_EQ(natGet16(h, HDR_PER_BLOCK), 25);
  EXPECT_EQ(dmRecordLength(cf), 20u);
  EXPECT_EQ(natGet32(h, HDR_ATTR_139), 12345u);
  EXPECT_EQ(natGet16(h, HDR_ATTR_137), 0x1122);
  EXPECT_EQ(h[HDR_BLOCKS], 1);
  EXPECT_EQ(h[HDR_REUSE], 1);
  EXPECT_EQ(dmFieldCount(cf), 3u);
  EXPECT_EQ(h[HDR_LOCK_TYPE], 1);
  EXPECT_EQ(h[HDR_VERSION], 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h + HDR_ROOT_NAME)), "OLD");
  NAT_INDEX_T index;
  dmGetIndex(cf, 1, &index);
  EXPECT_EQ(index.segments, 2);
  EXPECT_EQ(index.field[1], 2);
  NAT_FIELD_T amount;
  dmGetField(cf, 2, &amount);
  EXPECT_EQ(amount.offset, 9);
  EXPECT_EQ(amount.relatedFile, 7);
  // With 25 records a block, records 0 to 24 share the first block after the header, so record 25
  // opens the next one at 1024.
  EXPECT_EQ(dmRecordOffset(cf, 25), 512 + 512);

  // Written back: the same 220 bytes, offset 70's value in old bytes 95 and 96.
  natPut16(cf->header, HDR_ATTR_138, 0x0102);
  EXPECT_FALSE(dmWriteHeader(cf));
  // Comparing the whole header catches a value that is lost or moved in either direction of the
  // mapping.
  EXPECT_EQ(natReadFile(root("old") + ".dat").substr(0, old.size()), old);
}

TEST_F(NatTest, BigEndianFilesAreConvertedBothWays) {
  DM_FILE_T* cf = smallBlock("big");
  // Byte order 0 marks a big-endian file. The block in memory keeps its usual order, and the bytes
  // are swapped only on the way to and from disk.
  cf->header[HDR_BYTE_ORDER] = 0;
  natPut32(cf->header, HDR_ATTR_139, 0x01020304);
  ASSERT_FALSE(dmCreate(root("big").c_str(), cf));
  std::free(cf->fieldNames);
  cf->fieldNames = nullptr;
  dmFreeFile(cf);
  std::string dat = natReadFile(root("big") + ".dat");
  // 1000 is 0x03E8, stored high byte first. The explicit lengths are needed because the literals
  // contain zero bytes.
  EXPECT_EQ(dat.substr(HDR_MAX_RECORDS, 4), std::string("\0\0\x03\xE8", 4));
  EXPECT_EQ(dat.substr(HDR_RECORD_LENGTH, 2), std::string("\0\x0E", 2));
  EXPECT_EQ(dat.substr(HDR_ATTR_139, 4), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(dat.substr(HDR_FIELDS + 8, 2), std::string("\0\x0B", 2));

  ASSERT_FALSE(dmOpen(SMALL_FILE, root("big").c_str()));
  DM_FILE_T* open = dmFileFor(SMALL_FILE);
  EXPECT_EQ(natGet32(open->header, HDR_MAX_RECORDS), SMALL_MAX);
  EXPECT_EQ(natGet32(open->header, HDR_ATTR_139), 0x01020304u);
  EXPECT_EQ(dmRecordLength(open), SMALL_LENGTH);
  NAT_FIELD_T amount;
  dmGetField(open, 2, &amount);
  EXPECT_EQ(amount.offset, 11);
  EXPECT_EQ(addRecords(SMALL_FILE, 2), 2u);
  // Storing records must write the counters in the file's own order too, not just creation.
  EXPECT_EQ(natReadFile(root("big") + ".dat").substr(0, 4), std::string("\0\0\0\x02", 4));
}

TEST_F(NatTest, FieldDescriptorsEncodeLengthsAndRelatedFiles) {
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, 256, 2, 10);
  // The length of 160 and the related file of 300 are both chosen to need more than the older
  // descriptor form can hold.
  NAT_FIELD_T text{1, 160, NAT_TEXT, 0, 0, 300, 4};
  dmSetField(cf, 1, &text);
  const uint8_t* d = cf->header + HDR_FIELDS;
  EXPECT_EQ(cf->header[HDR_REVISION], 40);
  EXPECT_EQ(d[2] & 15, 0);
  EXPECT_EQ(d[3], 10);  // 160 bytes are 10 units of 16
  // 300 is 0x12C: the low byte 0x2C goes here and the remaining 1 into the high four bits of byte
  // 7.
  EXPECT_EQ(d[5], 0x2C);
  EXPECT_EQ(d[7] >> 4, 1);
  NAT_FIELD_T back;
  dmGetField(cf, 1, &back);
  EXPECT_EQ(back.length, 160);
  EXPECT_EQ(back.relatedFile, 300);
  EXPECT_EQ(back.relatedField, 4);
  uint8_t image[NAT_HEADER_SIZE];
  dmEncodeHeader(cf, image);
  EXPECT_EQ(image[HDR_REVISION], 40);
  EXPECT_EQ(image[HDR_VERSION], 40);

  // Revision 30 reads the related file as 8 bits.
  cf->header[HDR_REVISION] = 30;
  dmGetField(cf, 1, &back);
  EXPECT_EQ(back.relatedFile, 0x2C);
  dmFreeFile(cf);
}

TEST_F(NatTest, MainIndexOfFields) {
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, 20, 3, 10);
  NAT_FIELD_T a{1, 4, NAT_ASCII, 0, 3, 0, 0}, b{5, 4, NAT_ASCII, 0, 0, 0, 0}, over{1, 8, NAT_OVERLAP, 0, 0, 0, 0};
  dmSetField(cf, 1, &a);
  dmSetField(cf, 2, &b);
  dmSetField(cf, 3, &over);
  NAT_INDEX_T i2{}, i4{};
  i2.segments = 1;
  i2.field[0] = 1;
  i4.segments = 2;
  i4.field[0] = 2;
  // Field 0 has no descriptor, yet it is a valid index segment.
  i4.field[1] = 0;
  dmSetIndex(cf, 2, &i2);
  dmSetIndex(cf, 4, &i4);
  dmBuildFieldIndexMap(cf);
  // Index n is bit n - 1, so index 2 gives 0x2 and index 4 gives 0x8.
  EXPECT_EQ(cf->fieldIndexMap[1], 0x2);
  EXPECT_EQ(cf->fieldIndexMap[2], 0x8);
  EXPECT_EQ(cf->fieldIndexMap[3], 0xA);  // the overlap field covers both
  EXPECT_EQ(cf->fieldIndexMap[0], 0x8);
  // Field 2 gives 4 bytes and the field 0 segment 3.
  EXPECT_EQ(dmIndexKeyLength(cf, 4), 7u);
  EXPECT_EQ(dmMainIndex(cf, 1), 2u);  // the descriptor's 3 does not have it
  // Indexes 2 and 4 both cover the overlap field, and the lower number is chosen.
  EXPECT_EQ(dmMainIndex(cf, 3), 2u);
  // Answers true when a descriptor was changed: field 1 goes from 3 to 2 and field 2 from 0 to 4.
  // The second call below finds nothing left to change.
  EXPECT_TRUE(dmFixMainIndexes(cf));
  NAT_FIELD_T back;
  dmGetField(cf, 1, &back);
  EXPECT_EQ(back.mainIndex, 2);
  dmGetField(cf, 2, &back);
  EXPECT_EQ(back.mainIndex, 4);
  EXPECT_FALSE(dmFixMainIndexes(cf));
  dmFreeFile(cf);
}

TEST_F(NatTest, FieldNamesFromTheTagFile) {
  ASSERT_TRUE(createSmall(root()));
  natWriteFile(root() + ".tag", "CUSTOMER_NAME_IS_LONG\r\n");
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  DM_FILE_T* cf = dmFileFor(SMALL_FILE);
  dmLoadFieldNames(cf);
  // Names are cut to 15 characters, and a field without a line gets a numbered default.
  EXPECT_STREQ(dmFieldName(cf, 1), "CUSTOMER_NAME_I");
  EXPECT_STREQ(dmFieldName(cf, 2), "FIELD_2");
  dmClose(SMALL_FILE);

  // Trailing blanks are trimmed. A blank line still takes up its field's position, so "C" does not
  // move up to field 2.
  natWriteFile(root() + ".tag", "A    \n\nC\n");
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  cf = dmFileFor(SMALL_FILE);
  dmLoadFieldNames(cf);
  EXPECT_STREQ(dmFieldName(cf, 1), "A");
  EXPECT_STREQ(dmFieldName(cf, 2), "FIELD_2");
  dmClose(SMALL_FILE);

  std::remove((root() + ".tag").c_str());
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  cf = dmFileFor(SMALL_FILE);
  dmLoadFieldNames(cf);
  // A missing tag file is no error; the defaults stand in.
  EXPECT_STREQ(dmFieldName(cf, 1), "FIELD_1");
}

TEST_F(NatTest, CompanionNamesAndErrorContexts) {
  char out[NAT_PATH_SIZE];
  natIndexFileName("data\\cust", 12, out);
  EXPECT_STREQ(out, "data\\cust.k12");
  natCompanionName("data\\cust", ".vld", out);
  EXPECT_STREQ(out, "data\\cust.vld");

  char context[API_CONTEXT_SIZE];
  // File 9 is not open, so the context can give only its number; an open table adds its root name
  // and current record.
  EXPECT_STREQ(dmErrorContext(context, "Find", 9), "Tablenumber = 9, Source = Morvexdrvr.Find");
  ASSERT_TRUE(createSmall(root()));
  ASSERT_FALSE(dmOpen(SMALL_FILE, root().c_str()));
  dmFileFor(SMALL_FILE)->currentRecord = 3;
  EXPECT_EQ(std::string(dmErrorContext(context, "Delete", SMALL_FILE)),
            "Table = " + root() + " (5), Record = 3, Source = Morvexdrvr.Delete");
}

TEST_F(NatTest, UppercaseCompanionNamesFindTheFiles) {
  ASSERT_TRUE(createSmall(root()));
  // The files were created in lower case, so on a case-sensitive file system this open succeeds
  // only if the lookup tries another case.
  std::string upper = dir.file("CUST");
  EXPECT_FALSE(dmOpen(SMALL_FILE, upper.c_str())) << errState.number;
}
