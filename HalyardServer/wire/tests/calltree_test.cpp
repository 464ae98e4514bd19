#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "HalyardServer/wire/CallTree.h"

namespace {

std::vector<BYTE> u32s(std::initializer_list<uint32_t> values) {
  std::vector<BYTE> out;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
  return out;
}
void appendText(std::vector<BYTE>& blob, const std::u16string& t) {
  for (char16_t c : t) {
    blob.push_back(BYTE(c));
    blob.push_back(BYTE(c >> 8));
  }
  blob.push_back(0);
  blob.push_back(0);
}
uint32_t u32At(const std::vector<BYTE>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
CallTreeNode leaf(std::u16string text) { return CallTreeNode{std::move(text), {}}; }

}  // namespace

TEST(CallTree, MetadataCallWithoutParameters) {
  std::vector<BYTE> blob = EncodeCallTree(u"get_WebServiceMetaData", {});
  std::vector<BYTE> expected = u32s({8, 0});
  appendText(expected, u"get_WebServiceMetaData");
  EXPECT_EQ(blob.size(), 54u);
  EXPECT_EQ(blob, expected);
}

TEST(CallTree, FlatCallOfTwoParameters) {
  std::vector<BYTE> blob = EncodeCallTree(u"Add", {leaf(u"1"), leaf(u"2")});
  std::vector<BYTE> expected = u32s({32, 2, 16, 24, 40, 0, 44, 0});
  appendText(expected, u"Add");
  appendText(expected, u"1");
  appendText(expected, u"2");
  ASSERT_EQ(blob.size(), 48u);
  EXPECT_EQ(blob, expected);
}

TEST(CallTree, StructParameterPutsDescriptorsInPreOrder) {
  std::vector<BYTE> blob = EncodeCallTree(u"Put", {CallTreeNode{u"", {leaf(u"a"), leaf(u"bc")}}});
  // root 0..11, the struct 12..27 (count 2), members at 28 and 36, texts from 44
  EXPECT_EQ(u32At(blob, 0), 44u);
  EXPECT_EQ(u32At(blob, 4), 1u);
  EXPECT_EQ(u32At(blob, 8), 12u);
  EXPECT_EQ(u32At(blob, 12), 0u);  // the struct has no text of its own
  EXPECT_EQ(u32At(blob, 16), 2u);
  EXPECT_EQ(u32At(blob, 20), 28u);
  EXPECT_EQ(u32At(blob, 24), 36u);
  EXPECT_EQ(u32At(blob, 28), 52u);  // after "Put" and its NUL
  EXPECT_EQ(u32At(blob, 36), 56u);
  EXPECT_EQ(blob.size(), 44u + 8 + 4 + 6);
}

TEST(CallTree, RoundTrips) {
  const std::vector<std::vector<CallTreeNode>> cases = {
      {},
      {leaf(u""), leaf(u"x")},
      {CallTreeNode{u"outer", {CallTreeNode{u"", {leaf(u"deep"), leaf(u"")}}, leaf(u"z")}}, leaf(u"tail")},
      {CallTreeNode{u"\u00e9\u4e2d", {CallTreeNode{u"", {CallTreeNode{u"", {leaf(u"4")}}}}}}},
  };
  for (const auto& params : cases) {
    std::vector<BYTE> blob = EncodeCallTree(u"M", params);
    CallTreeNode node;
    ASSERT_TRUE(DecodeCallTree(blob.data(), blob.size(), node));
    EXPECT_EQ(node, (CallTreeNode{u"M", params}));
    EXPECT_EQ(CallTreeRootText(blob.data(), blob.size()), u"M");
  }
}

TEST(CallTree, OffsetToAnEmptyTextReadsAsNoText) {
  std::vector<BYTE> fixed = u32s({24, 1, 12, 28, 0});
  fixed.resize(24, 0);
  appendText(fixed, u"F");
  appendText(fixed, u"");
  CallTreeNode node;
  ASSERT_TRUE(DecodeCallTree(fixed.data(), fixed.size(), node));
  EXPECT_EQ(node, (CallTreeNode{u"F", {leaf(u"")}}));
}

TEST(CallTree, DamagedBlobsDecodeToAnEmptyNode) {
  std::vector<BYTE> good = EncodeCallTree(u"Add", {leaf(u"1"), leaf(u"2")});
  struct Case {
    const char* what;
    std::vector<BYTE> blob;
    bool ok;  // short blobs are simply empty
  };
  std::vector<BYTE> truncatedText(good.begin(), good.end() - 1);
  std::vector<BYTE> cutDescriptors(good.begin(), good.begin() + 20);
  std::vector<BYTE> textNoNul = u32s({8, 0});
  textNoNul.push_back('A');
  textNoNul.push_back(0);
  textNoNul.push_back('B');
  textNoNul.push_back(0);
  const std::vector<Case> cases = {
      {"empty", {}, true},
      {"seven bytes", {8, 0, 0, 0, 0, 0, 0}, true},
      {"text offset outside", u32s({400, 0}), false},
      {"huge child count", u32s({0, 0xFFFFFFFFu}), false},
      {"child count past the end", u32s({0, 3, 0}), false},
      {"child outside", u32s({0, 1, 1000}), false},
      {"child straddles the end", u32s({0, 1, 10, 0}), false},
      {"root is its own child", u32s({0, 1, 0}), false},
      {"two nodes loop", u32s({0, 1, 12, 0, 1, 0}), false},
      {"shared child", u32s({0, 2, 16, 16, 0, 0}), false},
      {"text without its NUL", textNoNul, false},
      {"last byte cut", truncatedText, false},
      {"descriptors cut", cutDescriptors, false},
  };
  for (const Case& c : cases) {
    CallTreeNode node{u"stale", {leaf(u"old")}};
    EXPECT_EQ(DecodeCallTree(c.blob.data(), c.blob.size(), node), c.ok) << c.what;
    EXPECT_EQ(node, CallTreeNode{}) << c.what;
  }
  EXPECT_EQ(CallTreeRootText(truncatedText.data(), truncatedText.size()), u"Add");
  EXPECT_EQ(CallTreeRootText(textNoNul.data(), textNoNul.size()), u"");
  EXPECT_EQ(CallTreeRootText(good.data(), 7), u"");
}

TEST(CallTree, NestingBeyondTheLimitIsDamaged) {
  // A chain of descriptors, each the only child of the one before.
  auto chain = [](uint32_t depth) {
    std::vector<BYTE> blob;
    for (uint32_t i = 0; i < depth; ++i) {
      std::vector<BYTE> d = u32s({0, 1, 12 * (i + 1)});
      blob.insert(blob.end(), d.begin(), d.end());
    }
    std::vector<BYTE> last = u32s({0, 0});
    blob.insert(blob.end(), last.begin(), last.end());
    return blob;
  };
  CallTreeNode node;
  std::vector<BYTE> ok = chain(CALL_TREE_MAX_DEPTH);
  EXPECT_TRUE(DecodeCallTree(ok.data(), ok.size(), node));
  std::vector<BYTE> deep = chain(CALL_TREE_MAX_DEPTH + 1);
  EXPECT_FALSE(DecodeCallTree(deep.data(), deep.size(), node));
  EXPECT_EQ(node, CallTreeNode{});
}

TEST(CallTree, OffsetsNearTheTopOfTheAddressRangeAreOutside) {
  // The blob lies inside a larger buffer whose bytes before it form a valid
  // leaf descriptor: an offset that wraps around to them must not reach them.
  for (uint32_t offset : {0xFFFFFFF8u, 0xFFFFFFFCu, 0xFFFFFFFFu}) {
    std::vector<BYTE> buffer = u32s({0, 0});
    std::vector<BYTE> blob = u32s({0, 1, offset, 0});
    buffer.insert(buffer.end(), blob.begin(), blob.end());
    CallTreeNode node;
    EXPECT_FALSE(DecodeCallTree(buffer.data() + 8, blob.size(), node)) << std::hex << offset;
    EXPECT_EQ(node, CallTreeNode{}) << std::hex << offset;
  }
}

TEST(CallTree, TextsSharedBeyondTheBlobsSizeAreDamaged) {
  // Four parameters whose descriptors all point to one text of 20
  // characters: 80 characters decoded from a blob of 98 bytes. A blob can
  // hold no more text than half its size, so such sharing is a damaged blob
  // (it would let a small blob decode to any amount of text).
  std::vector<BYTE> blob = u32s({0, 4, 24, 32, 40, 48});
  for (int i = 0; i < 4; ++i) {
    std::vector<BYTE> d = u32s({56, 0});
    blob.insert(blob.end(), d.begin(), d.end());
  }
  appendText(blob, std::u16string(20, u't'));
  ASSERT_EQ(blob.size(), 98u);
  CallTreeNode node;
  EXPECT_FALSE(DecodeCallTree(blob.data(), blob.size(), node));
  EXPECT_EQ(node, CallTreeNode{});
  // Empty texts cost nothing: many parameters may point to one.
  std::vector<BYTE> empties = u32s({0, 3, 20, 28, 36, 44, 0, 44, 0, 44, 0, 0});
  ASSERT_TRUE(DecodeCallTree(empties.data(), empties.size(), node));
  EXPECT_EQ(node, (CallTreeNode{u"", {leaf(u""), leaf(u""), leaf(u"")}}));
}

TEST(CallTree, HugeCountsOnADeepPathNeedNoMemoryBeyondTheBlob) {
  // A chain of 1000 descriptors, each claiming as many children as the rest
  // of a 256 KB blob could list, whose first child is the next one; the
  // last one's second child repeats the root. Decoding it fails, and must do
  // so within memory in proportion to the blob, not to the claimed counts.
  const size_t length = 256 * 1024, depth = 1000;
  std::vector<BYTE> blob(length, 0);
  auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) blob[at + size_t(i)] = BYTE(v >> (8 * i));
  };
  for (size_t j = 0; j < depth; ++j) {
    put(12 * j + 4, uint32_t((length - 12 * j - 8) / 4));
    put(12 * j + 8, uint32_t(12 * (j + 1)));
  }
  EXPECT_EXIT(
      {
        long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
          std::fclose(f);
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (64u << 20);
        setrlimit(RLIMIT_AS, &limit);
        CallTreeNode node;
        std::exit(DecodeCallTree(blob.data(), blob.size(), node) ? 2 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}
