/*
 * Builds small program images with ProgBuilder and reads them back byte by byte at the places
 * where a program would look. Each image test fills a builder, calls image() and then takes block
 * numbers and offsets from layout(), which that call fills in. A block number times 128 gives a
 * byte offset, and record sizes and field offsets are written out as numbers, so a change in the
 * format shows up as a failure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/progbuilder.h"

namespace {
// Joins the bytes by hand, so the result depends neither on the host's byte order nor on
// alignment. The casts come before the shifts because a top byte of 0x80 or more would overflow a
// signed int. All four bytes must lie inside the vector.
uint32_t rd32(const std::vector<uint8_t>& v, uint32_t at) {
  return uint32_t(v[at]) | (uint32_t(v[at + 1]) << 8) | (uint32_t(v[at + 2]) << 16) | (uint32_t(v[at + 3]) << 24);
}
uint16_t rd16(const std::vector<uint8_t>& v, uint32_t at) { return uint16_t(v[at] | (v[at + 1] << 8)); }
// Reads up to the first NUL, so `at` must point to a terminated text.
std::string cstr(const std::vector<uint8_t>& v, uint32_t at) { return std::string(reinterpret_cast<const char*>(&v[at])); }

TEST(ProgBuilderHeader, DefaultsAndSettableFields) {
  ProgBuilder b;
  b.setText("ABCDE,xyz");
  b.setSysint(21, -7);
  b.setSysint(41, 99);
  b.setTrapLine(12);
  b.setSysintHigh(2200);
  b.setResource(5, 6);
  const uint8_t print[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  b.setPrintTable(print);
  std::vector<uint8_t> img = b.image();
  ASSERT_GE(img.size(), PROG_HEADER_SIZE);
  EXPECT_EQ(img.size() % PROG_BLOCK_SIZE, 0u);
  EXPECT_EQ(cstr(img, PH_TEXT), "ABCDE,xyz");
  EXPECT_EQ(rd32(img, PH_FORMAT), 120u);
  // Four 16-bit words, low byte first: the default version is 6, 1, 1, 2.
  const uint8_t version[8] = {6, 0, 1, 0, 1, 0, 2, 0};
  EXPECT_EQ(memcmp(&img[PH_VERSION], version, 8), 0);
  EXPECT_EQ(img[PH_MARK_252], 1);
  EXPECT_EQ(img[PH_MARK_253], 41);
  // Each group holds 4-byte values from its first index on, so 21 is the second slot after 20, and
  // 41 the second after 40.
  EXPECT_EQ(rd32(img, PH_SYSINT_20 + 4), uint32_t(-7));
  EXPECT_EQ(rd32(img, PH_SYSINT_40 + 4), 99u);
  EXPECT_EQ(rd32(img, PH_TRAP_LINE), 12u);
  EXPECT_EQ(rd32(img, PH_SYSINT_HIGH), 2200u);
  EXPECT_EQ(rd32(img, PH_RESOURCE_DIR), 5u);
  EXPECT_EQ(rd32(img, PH_RESOURCE_VALUE), 6u);
  EXPECT_EQ(memcmp(&img[PH_PRINT_TABLE], print, 8), 0);
  EXPECT_EQ(rd32(img, PH_SYMBOL_BLOCK), 0u);     // no symbols: no table
  EXPECT_EQ(rd32(img, PH_ARGLIST_COUNT), 0u);
  EXPECT_EQ(rd32(img, PH_ARGLIST_BLOCK), 0u);
}

TEST(ProgBuilderHeader, OverridesWinOverLayout) {
  ProgBuilder b;
  b.add(64);
  b.set32(PH_COMMAND_COUNT, 5000);
  b.set32(PH_DATA_BLOCK, 0x7FFFFFFF);
  b.set8(PH_MARK_253, 40);
  b.setFormat(119);
  std::vector<uint8_t> img = b.image();
  EXPECT_EQ(rd32(img, PH_COMMAND_COUNT), 5000u);
  EXPECT_EQ(rd32(img, PH_DATA_BLOCK), 0x7FFFFFFFu);
  EXPECT_EQ(img[PH_MARK_253], 40);
  EXPECT_EQ(rd32(img, PH_FORMAT), 119u);
  b.truncate(200);
  // 200 bytes ends inside the 384-byte header and off any block boundary: the cut is made after
  // padding, and the same builder can be laid out again.
  EXPECT_EQ(b.image().size(), 200u);
}

TEST(ProgBuilderSegments, BlocksCountsAndRecords) {
  ProgBuilder b;
  const uint32_t s = b.addString(10, "hi");
  const uint32_t n = b.addVariable(PB_NUMBER);
  const uint32_t r = b.addReal(1.5);
  EXPECT_EQ(s, 1u);
  // The string takes 8 bytes of lengths and 10 + 1 of text, so the number starts at 20; its 12
  // bytes put the real at 32.
  EXPECT_EQ(n, 1u + 8 + 11);
  EXPECT_EQ(r, n + 12);
  // 0 cannot be mistaken for a place, since real offsets start at 1.
  EXPECT_EQ(b.addVariable(PB_INTEGER), 0u);   // INTEGER has no data-area form
  EXPECT_EQ(b.add(0), 1u);
  EXPECT_EQ(b.add(131, pbSysint(200), pbConst(10), {pbOn(5), pbOff(122)}), 2u);
  EXPECT_EQ(b.add(64), 3u);
  b.addArgWords({2, 3});
  std::vector<uint8_t> img = b.image();
  const PB_LAYOUT_T& L = b.layout();

  EXPECT_EQ(L.commandBlock, 3u);   // right behind the 3-block header
  EXPECT_EQ(rd32(img, PH_COMMAND_BLOCK), L.commandBlock);
  EXPECT_EQ(rd32(img, PH_COMMAND_COUNT), 3u);
  EXPECT_EQ(L.dataBlock, L.commandBlock + 1);   // 4 records = 72 bytes, one block
  EXPECT_EQ(rd32(img, PH_DATA_COUNT), b.dataSize());
  EXPECT_EQ(rd32(img, PH_ARGLIST_COUNT), 8u);
  EXPECT_EQ(rd32(img, PH_ARGLIST_BLOCK), L.argListBlock);
  EXPECT_GT(L.argListBlock, L.dataBlock);
  EXPECT_GT(L.fieldBlock, L.argListBlock);
  EXPECT_GT(L.pageBlock, L.fieldBlock);

  // Line 2: 18 bytes, golden.
  const uint8_t line2[18] = {200, 0, 0, 0, 6, 3, 5, 0x80 | 122, 0, 10, 0, 0, 0, 5, 3, 0, 131, 0};
  EXPECT_EQ(memcmp(&img[L.commandBlock * 128 + 2 * 18], line2, 18), 0);
  EXPECT_EQ(rd16(img, L.commandBlock * 128 + 3 * 18 + 16), 64);

  // STRING: max, length, text and NUL; REAL as an IEEE double.
  const uint32_t d = L.dataBlock * 128;
  // s counts from 1, so s - 1 is the maximum, s + 3 the length and s + 7 the text.
  EXPECT_EQ(rd32(img, d + s - 1), 10u);
  EXPECT_EQ(rd32(img, d + s + 3), 2u);
  EXPECT_EQ(cstr(img, d + s + 7), "hi");
  double real;
  // The real starts at an odd byte, so it is copied out instead of being read through a double
  // pointer.
  memcpy(&real, &img[d + r - 1], 8);
  EXPECT_EQ(real, 1.5);
  EXPECT_EQ(rd32(img, L.argListBlock * 128 + 4), 3u);
}

TEST(ProgBuilderSegments, PagesAndFields) {
  ProgBuilder b;
  PB_FIELD_T proto;
  proto.kind = 2;
  // The prototype's kind 2 goes to the fields of this page; page 2 is added without one and keeps
  // the default 255.
  const uint32_t p1 = b.addTextPage("Name ____\nAge __", proto);
  const uint32_t p2 = b.addPlainPage({3, 7});
  EXPECT_EQ(p1, 1u);
  EXPECT_EQ(p2, 2u);
  ASSERT_EQ(b.fieldCount(), 4u);
  std::vector<uint8_t> img = b.image();
  const PB_LAYOUT_T& L = b.layout();
  EXPECT_EQ(rd32(img, PH_PAGE_COUNT), 2u);
  EXPECT_EQ(rd32(img, PH_FIELD_COUNT), 4u);

  const uint32_t pr = L.pageBlock * 128 + 16;     // record 0 is scratch: page 1 is record 1
  EXPECT_EQ(rd16(img, pr + 0), L.pageTextBlock[0]);
  EXPECT_EQ(rd16(img, pr + 2), 16u);
  EXPECT_EQ(rd16(img, pr + 6), 1u);
  EXPECT_EQ(rd16(img, pr + 8), 2u);
  EXPECT_EQ(img[pr + 10] & 1, 1);
  EXPECT_EQ(memcmp(&img[L.pageTextBlock[0] * 128], "Name ____\nAge __", 16), 0);
  EXPECT_EQ(rd16(img, pr + 16 + 6), 3u);            // page 2: fields 3..4, no text
  EXPECT_EQ(rd16(img, pr + 16 + 8), 4u);
  EXPECT_EQ(img[pr + 16 + 10] & 1, 0);

  struct FieldCase { uint32_t number; uint8_t length, row, column, kind; int16_t page; };
  // Row and column come from the text: "____" starts at column 5 of row 0, and after the line
  // break "__" starts at column 4 of row 1. The fields of the plain page have no text to take a
  // place from and stay at 0, 0.
  const FieldCase cases[] = {{1, 4, 0, 5, 2, 1}, {2, 2, 1, 4, 2, 1}, {3, 3, 0, 0, 255, 2}, {4, 7, 0, 0, 255, 2}};
  for (const FieldCase& c : cases) {
    const uint32_t f = L.fieldBlock * 128 + c.number * 24;   // record 0 is the scratch record
    EXPECT_EQ(img[f + 18], c.length) << c.number;
    EXPECT_EQ(img[f + 16], c.row) << c.number;
    EXPECT_EQ(img[f + 17], c.column) << c.number;
    EXPECT_EQ(img[f + 19], c.kind) << c.number;
    EXPECT_EQ(int16_t(rd16(img, f + 12)), c.page) << c.number;
  }
}

TEST(ProgBuilderSymbols, HashValues) {
  struct HashCase { const char* name; uint32_t hash; };
  // The hash starts from the length: "A" gives 1 * 3 + 65 = 68, and "abc" goes 3, 106, 416, 1347.
  // The thirty letters overflow 32 bits and pin down the wrap-around.
  const HashCase cases[] = {{"", 0}, {"A", 68}, {"abc", 1347}, {"zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", 2566449542u}};
  for (const HashCase& c : cases) EXPECT_EQ(pbSymbolHash(c.name), c.hash) << c.name;
  EXPECT_EQ(pbSymbolBucket("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"), 10630u);
  // 1 * 3 + 255 = 258; a signed char would add -1 and give 2.
  EXPECT_EQ(pbSymbolHash("\xFF"), 258u);   // bytes count unsigned
}

TEST(ProgBuilderSymbols, BucketsGroupedAscendingAndEnded) {
  ProgBuilder b;
  // Added out of bucket order on purpose: "abc" comes first here but last in the image, and three
  // names share bucket 932 to check the order inside one bucket.
  b.addSymbol("abc", "1347");   // bucket 1347
  b.addSymbol("AAG", "x");      // bucket 932
  b.addSymbol("CBA", "947");    // bucket 947
  b.addSymbol("ABD", "y");      // bucket 932
  b.addSymbol("ACA", "z");      // bucket 932
  b.setMessageName(3, "ON_CLICK");
  std::vector<uint8_t> img = b.image();
  const PB_LAYOUT_T& L = b.layout();
  const uint32_t t = L.symbolOffset;
  EXPECT_EQ(rd32(img, PH_SYMBOL_BLOCK) * 128, t);
  EXPECT_EQ(rd32(img, PH_MESSAGE_COUNT), 3u);
  // 16384 bucket heads of 4 bytes make 65536; the index then has a word for each id from 0 to 3,
  // unnamed ones included.
  EXPECT_EQ(L.entriesOffset, t + 65536 + 4 * 4);

  // Walk the entries in image order: buckets ascending, insertion order inside.
  const char* order[][2] = {{"AAG", "x"}, {"ABD", "y"}, {"ACA", "z"}, {"CBA", "947"}, {"abc", "1347"}};
  uint32_t at = L.entriesOffset;
  for (auto& e : order) {
    EXPECT_EQ(cstr(img, at), e[0]);
    at += uint32_t(strlen(e[0])) + 1;
    EXPECT_EQ(cstr(img, at), e[1]);
    at += uint32_t(strlen(e[1])) + 1;
  }
  // Entries follow each other without padding, so the walk must stop exactly on the end mark,
  // where another name would otherwise begin.
  EXPECT_EQ(at, L.endMarkOffset);
  EXPECT_EQ(img[at], 0xFF);

  // A head holds the image offset of the first entry in its bucket, here "AAG", the first of the
  // three added; an empty bucket such as 933 holds 0.
  EXPECT_EQ(rd32(img, t + 4 * 932), L.entriesOffset);
  EXPECT_EQ(rd32(img, t + 4 * 947), L.entryOffset.at("CBA"));
  EXPECT_EQ(rd32(img, t + 4 * 1347), L.entryOffset.at("abc"));
  EXPECT_EQ(rd32(img, t + 4 * 933), 0u);

  // Message-name index: ids 0..3, only 3 named.
  for (uint32_t id = 0; id < 3; id++) EXPECT_EQ(rd32(img, t + 65536 + 4 * id), 0u);
  // The word for id 3 lies 12 bytes into the index and holds the image offset of the name.
  EXPECT_EQ(cstr(img, rd32(img, t + 65536 + 12)), "ON_CLICK");
}

TEST(ProgBuilderSymbols, EmptyForcedTable) {
  ProgBuilder b;
  b.forceSymbolTable(true);
  std::vector<uint8_t> img = b.image();
  const PB_LAYOUT_T& L = b.layout();
  ASSERT_NE(L.symbolOffset, 0u);
  EXPECT_EQ(rd32(img, PH_MESSAGE_COUNT), 0u);
  // With no message names the highest id is 0, so the index still has one word, and the end mark
  // follows it directly.
  EXPECT_EQ(L.endMarkOffset, L.symbolOffset + 65536 + 4);
  EXPECT_EQ(img[L.endMarkOffset], 0xFF);
  // Samples every thousandth head, 17 in all; with no symbols each must be 0.
  for (uint32_t i = 0; i < 16384; i += 1000) EXPECT_EQ(rd32(img, L.symbolOffset + 4 * i), 0u);
}
}  // namespace
