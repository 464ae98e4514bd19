// The base64 codec: lengths, fill characters and line breaks, skipped
// characters and measuring with a null destination; a round trip property.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base64.h"

namespace {

// Checks the base64 codec through two helpers that size a buffer, call the codec and shrink the
// result to the size it reports. Here the buffer comes from b64EncodedLength, which may exceed the
// real output: one byte with flags 0 measures 6, but "YQ==" takes 4. The tests then fix exact
// outputs, refusals and measuring, and last send growing byte strings through both helpers.
std::string encode(const std::string& bytes, uint32_t flags) {
  std::string out(b64EncodedLength(uint32_t(bytes.size()), flags), '#');
  uint32_t size = uint32_t(out.size());
  EXPECT_EQ(b64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), out.data(), &size, flags), 1);
  EXPECT_LE(size, out.size());
  out.resize(size);
  return out;
}

// One byte of room per character is ample, as four characters hold three bytes. The codec's answer
// is handed out and not checked, because it may be 0 for an empty text.
std::string decode(const std::string& text, int* answer = nullptr) {
  std::vector<uint8_t> out(text.size());
  uint32_t size = uint32_t(out.size());
  int r = b64Decode(text.data(), uint32_t(text.size()), out.data(), &size);
  if (answer) *answer = r;
  return std::string(out.begin(), out.begin() + size);
}

TEST(Base64, Lengths) {
  const uint32_t cases[][3] = {
      // n, flags, length
      {1, B64_NO_FILL | B64_NO_LINE_BREAKS, 4}, {1, B64_NO_LINE_BREAKS, 4}, {1, 0, 6},
      {3, B64_NO_LINE_BREAKS, 4}, {57, 0, 80}, {0, 0, 2}, {0, B64_NO_LINE_BREAKS, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(b64EncodedLength(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

TEST(Base64, Encoding) {
  EXPECT_EQ(encode("abc", 0), "YWJj");
  EXPECT_EQ(encode("a", 0), "YQ==");
  EXPECT_EQ(encode("ab", 0), "YWI=");
  EXPECT_EQ(encode("a", B64_NO_FILL), "YQ");
  EXPECT_EQ(encode("a", B64_NO_FILL | B64_NO_LINE_BREAKS), "YQ");
  EXPECT_EQ(encode("", 0), "");
  // 57 bytes are 19 groups of three and fill a 76-character line. A full line gets its break even
  // at the end of the output, hence 78, while a short last line gets none.
  std::string line(57, 'x');
  std::string encoded = encode(line, 0);
  EXPECT_EQ(encoded.size(), 78u);
  EXPECT_EQ(encoded.substr(76), "\r\n");
  EXPECT_EQ(encode(line + "x", 0).substr(76), "\r\neA==");
  EXPECT_EQ(encode(line, B64_NO_LINE_BREAKS).size(), 76u);
  EXPECT_EQ(encode(line + line, 0).size(), 2 * 78u);
}

TEST(Base64, EncodeRefusesTooSmallOrNull) {
  char out[8];
  // Refused although "YQ==" needs only 4 characters: the room is checked against the measured
  // length.
  uint32_t size = 5;   // b64EncodedLength(1, 0) is 6
  const uint8_t byte = 'a';
  EXPECT_EQ(b64Encode(&byte, 1, out, &size, 0), 0);
  EXPECT_EQ(b64Encode(nullptr, 1, out, &size, 0), 0);
  EXPECT_EQ(b64Encode(&byte, 1, nullptr, &size, 0), 0);
  EXPECT_EQ(b64Encode(&byte, 1, out, nullptr, 0), 0);
}

TEST(Base64, Decoding) {
  EXPECT_EQ(decode("YW Jj"), "abc");
  EXPECT_EQ(decode("YQ=="), "a");
  EXPECT_EQ(decode("YQ"), "a");
  EXPECT_EQ(decode("YWI"), "ab");
  // One character carries 6 bits, too few for a byte.
  EXPECT_EQ(decode("Y"), "");
  EXPECT_EQ(decode("YW\r\nJj\n"), "abc");
  uint32_t size = 99;
  EXPECT_EQ(b64Decode("YWJj", 4, nullptr, &size), 0);   // measures
  EXPECT_EQ(size, 3u);
  uint8_t two[2];
  size = 2;
  EXPECT_EQ(b64Decode("YWJj", 4, two, &size), 0);   // does not fit: counted all the same
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(two[0], 'a');
  EXPECT_EQ(two[1], 'b');
  size = 5;
  // An empty text succeeds with a destination but answers 0 with a null one, as measuring does.
  EXPECT_EQ(b64Decode("", 0, two, &size), 1);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(b64Decode("", 0, nullptr, &size), 0);
  EXPECT_EQ(b64Decode(nullptr, 4, two, &size), 0);
}

TEST(Base64, RoundTripEveryLengthAndFlag) {
  std::string bytes;
  for (int n = 0; n < 200; ++n) {
    for (uint32_t flags = 0; flags < 4; ++flags) {
      int answer = 0;
      EXPECT_EQ(decode(encode(bytes, flags), &answer), bytes) << n << " " << flags;
      // At n = 0 the output vector is empty and its data() may be null, which makes the answer 0.
      if (n) EXPECT_EQ(answer, 1);
    }
    // Appended after the checks, so the first round is the empty string. The factor 37 is odd, so
    // the bytes do not repeat within 200 rounds.
    bytes.push_back(char(n * 37 + 11));
  }
}

}  // namespace
