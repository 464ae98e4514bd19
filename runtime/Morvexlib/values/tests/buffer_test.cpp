/*
 * Checks the growable byte buffer, its hexadecimal text and the bit sets. The buffer tests follow
 * contents and length through resizing, copying, swapping and refused input, and free the blocks
 * they still own. The set tests rely on the make functions reusing one static set, so a later call
 * has to wipe the earlier members. Members outside a set are tried as well, to show that file sets
 * clip and character sets wrap.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mxbits.h"
#include "mxbuffer.h"

namespace {
// Works from the string's size and not from a terminator, so zero bytes inside survive. An empty
// string gives a buffer without a block.
BUFFER_T bufferOf(const std::string& bytes) {
  BUFFER_T b;
  bufAllocZero(&b, uint32_t(bytes.size()));
  if (b.bytes) std::memcpy(b.bytes, bytes.data(), bytes.size());
  return b;
}

TEST(Buffer, ResizeZeroesOrKeeps) {
  BUFFER_T b = bufferOf("abc");
  EXPECT_EQ(bufResize(&b, 5), 5u);  // larger: old bytes kept, growth zeroed
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.bytes), 5), std::string("abc\0\0", 5));
  EXPECT_EQ(bufResize(&b, 5), 5u);  // same length: zeroed
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.bytes), 5), std::string(5, '\0'));
  EXPECT_EQ(bufResize(&b, 0), 0u);
  EXPECT_TRUE(bufIsEmpty(&b));
  // Freeing an already empty buffer, or a null one, must do nothing.
  bufFree(&b);
  bufFree(nullptr);
  bufAllocZero(&b, 0);
  EXPECT_EQ(b.bytes, nullptr);
  EXPECT_EQ(b.length, 0u);
}

TEST(Buffer, EqualCopySwap) {
  BUFFER_T a = bufferOf("row1"), b = bufferOf("row1"), c = bufferOf("row2"), e = {0, nullptr};
  EXPECT_EQ(bufEqual(&a, &a), 1);
  EXPECT_EQ(bufEqual(&a, &b), 1);
  EXPECT_EQ(bufEqual(&a, &c), 0);
  EXPECT_EQ(bufEqual(&a, &e), 0);
  bufCopy(&e, &c);
  EXPECT_EQ(bufEqual(&e, &c), 1);
  // The copy has its own block, which is why e and c are both freed at the end.
  EXPECT_NE(e.bytes, c.bytes);
  bufSwap(&a, &c);
  // After the swap a holds "row2", so its last byte is '2'.
  EXPECT_EQ(a.bytes[3], '2');
  BUFFER_T empty = {0, nullptr};
  bufCopy(&a, &empty);  // a blockless source empties the destination
  EXPECT_TRUE(bufIsEmpty(&a));
  EXPECT_EQ(a.length, 0u);
  // Buffer a was emptied by the copy above and has no block left to free.
  bufFree(&b);
  bufFree(&c);
  bufFree(&e);
}

TEST(BufferHex, ToAndFromText) {
  BUFFER_T b = bufferOf("\x0a\xff");
  // Four digits and the terminator need 5 bytes; the call with a null text reports the 4.
  char text[8];
  EXPECT_EQ(bufToHex(nullptr, &b), 4u);
  EXPECT_EQ(bufToHex(text, &b), 4u);
  EXPECT_STREQ(text, "0aff");
  BUFFER_T none = {0, nullptr};
  EXPECT_EQ(bufToHex(text, &none), 0u);
  EXPECT_STREQ(text, "");

  struct {
    const char* text;
    int ok;
    std::string bytes;
  } cases[] = {
      {"0aff", 1, std::string("\x0a\xff", 2)},
      {"0AFF", 0, ""},  // upper-case digits are refused
      {"0af", 0, ""},   // odd length
      {"0g", 0, ""},
      {"", 1, ""},
      {nullptr, 1, ""},
  };
  for (const auto& c : cases) {
    // Old contents are in place first, so a refused or empty text must also clear what was there.
    BUFFER_T out = bufferOf("old");
    EXPECT_EQ(bufFromHex(&out, c.text), c.ok) << (c.text ? c.text : "null");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.bytes), out.length), c.bytes);
    if (c.bytes.empty()) {
      EXPECT_TRUE(bufIsEmpty(&out));
    }
    bufFree(&out);
  }
  bufFree(&b);
}

TEST(Bits, MakeSetWithMembersAndRanges) {
  uint8_t* set = bitsMakeSet(300, BITS_END);
  EXPECT_TRUE(bitsTest(set, 300));
  // 300 is 37 * 8 + 4, so byte 37 must hold exactly bit 4, value 16.
  EXPECT_EQ(set[300 / 8], 1 << (300 % 8));
  set = bitsMakeSet(5, BITS_RANGE, 9, 12, BITS_END);  // overwrites the last set
  EXPECT_FALSE(bitsTest(set, 300));
  for (int n = 0; n < 16; ++n) EXPECT_EQ(bitsTest(set, n) != 0, (n >= 5 && n <= 9) || n == 12) << n;
  // The range is cut at the last bit of the set, and the single member 70000 starts beyond it and
  // sets nothing.
  set = bitsMakeSet(32759, BITS_RANGE, 40000, 70000, BITS_END);  // past the set: ignored
  EXPECT_TRUE(bitsTest(set, 32759));
  // 256 + 'z' is 378, which wraps to 122, the code of 'z'.
  uint8_t* chars = bitsMakeCharSet('a', BITS_RANGE, 'c', 256 + 'z', BITS_END);
  EXPECT_TRUE(bitsTest(chars, 'b'));
  EXPECT_TRUE(bitsTest(chars, 'z'));
  EXPECT_FALSE(bitsTest(chars, 'd'));
}

TEST(Bits, SetClearCopyUnion) {
  // Static storage starts out zeroed, so both sets begin empty.
  static uint8_t a[FILE_SET_SIZE], b[FILE_SET_SIZE];
  bitsSet(a, 1);
  bitsSet(b, 4095);
  bitsUnion(a, b);
  EXPECT_TRUE(bitsTest(a, 1) && bitsTest(a, 4095));
  bitsClear(a, 1);
  EXPECT_FALSE(bitsTest(a, 1));
  // By now a holds just 4095; the copy replaces all of b, and a null side answers 0 without
  // copying.
  EXPECT_EQ(bitsCopy(b, a), 1);
  EXPECT_TRUE(bitsTest(b, 4095));
  EXPECT_EQ(bitsCopy(nullptr, a), 0);
}
}  // namespace
