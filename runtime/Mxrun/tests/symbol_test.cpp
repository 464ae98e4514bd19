/*
 * Checks lookups in the symbol table of a loaded program and the names given to message ids.
 * Symbol names are picked at run time by their hash bucket, so that several share one. Damaged
 * tables are made by patching or cutting a built image before it is loaded.
 */
#include <map>
#include <string>
#include <vector>

#include "mxrun_fixture.h"

namespace {
using Symbols = RuntimeTest;

// Three names of one bucket, one of a higher bucket, and a fourth name of
// the first bucket that the table does not hold.
struct BucketNames {
  std::vector<std::string> same;
  std::string absent, later;
};

// Sorts sym0, sym1 and so on into buckets until one gets its fourth name while a higher bucket is
// also in use. If no higher bucket exists yet, the loop goes on and waits for another bucket to
// reach four.
BucketNames bucketNames() {
  std::map<uint32_t, std::vector<std::string>> byBucket;
  for (int i = 0;; ++i) {
    std::string name = "sym" + std::to_string(i);
    std::vector<std::string>& v = byBucket[pbSymbolBucket(name)];
    v.push_back(name);
    if (v.size() == 4) {
      uint32_t bucket = pbSymbolBucket(name);
      auto next = byBucket.upper_bound(bucket);
      if (next == byBucket.end()) continue;
      return {{v[0], v[1], v[2]}, v[3], next->second[0]};
    }
  }
}

TEST_F(Symbols, FindWalksOneBucketOnly) {
  BucketNames n = bucketNames();
  // The builder and the runtime must hash alike, or the lookups below would miss for the wrong
  // reason.
  ASSERT_EQ(progSymbolHash(n.same[0].c_str()), pbSymbolBucket(n.same[0]));
  ProgBuilder b;
  b.add(0);
  for (const std::string& s : n.same) b.addSymbol(s, "value of " + s);
  b.addSymbol(n.later, "later");
  load(b);
  ASSERT_FALSE(errState.pending);
  char value[64];
  EXPECT_TRUE(progSymbolFind(n.same[2].c_str(), value, sizeof value));
  EXPECT_EQ(std::string(value), "value of " + n.same[2]);
  // The absent name shares its bucket with three stored ones, so the names themselves must be
  // compared. A miss also has to empty the buffer, which still holds the last value.
  EXPECT_FALSE(progSymbolFind(n.absent.c_str(), value, sizeof value));
  EXPECT_STREQ(value, "");
  EXPECT_TRUE(progSymbolFind(n.later.c_str(), value, sizeof value));
  EXPECT_STREQ(value, "later");
  EXPECT_FALSE(progSymbolFind("not there at all", value, sizeof value));
  char small[4];
  EXPECT_TRUE(progSymbolFind(n.same[0].c_str(), small, sizeof small));
  EXPECT_STREQ(small, "val");  // cut, and still terminated
}

TEST_F(Symbols, CorruptTableAnswersNotFound) {
  ProgBuilder b;
  b.add(0);
  b.addSymbol("name", "value");
  // Builds the image first, because the offsets of the layout are needed to find the bucket head.
  // Heads take 4 bytes each.
  b.image();
  uint32_t head = b.layout().symbolOffset + 4 * pbSymbolBucket("name");
  b.patch(head, {0xF0, 0xFF, 0xFF, 0x7F});  // bucket head far beyond the image
  load(b);
  char value[16];
  EXPECT_FALSE(progSymbolFind("name", value, sizeof value));

  ProgBuilder cut;
  cut.add(0);
  cut.addSymbol("name", "value");
  cut.image();
  cut.truncate(cut.layout().entriesOffset + 3);  // the entry runs past the end
  progUnload();
  load(cut);
  EXPECT_FALSE(progSymbolFind("name", value, sizeof value));
}

TEST_F(Symbols, MessageNames) {
  ProgBuilder b;
  b.add(0);
  b.setMessageName(3, "Click");
  b.setMessageHigh(10);
  load(b);
  struct NameCase {
    int32_t id;
    const char* expected;
  };
  // Bit 28 marks a property, and bit 29 with it turns GET into SET. A stored name wins over the
  // formatted one, so bit 28 with 3 still gives Click. The child form prints the whole id:
  // 1073741824 + 7 = 1073741831.
  const NameCase cases[] = {
      {3, "Click"},
      {(1 << 28) | (1 << 29) | 5, "SET_PROPERTY_ID_5"},
      {(1 << 28) | 5, "GET_PROPERTY_ID_5"},
      {(1 << 28) | 3, "Click"},
      {-12, "Line:12"},
      {(1 << 30) | 7, "GET_CHILD_1073741831"},
      {9, "MSG_9"},
      {1000000, "MSG_1000000"},  // outside the index: formatted, never read
  };
  for (const NameCase& c : cases) EXPECT_STREQ(progMessageName(c.id), c.expected) << c.id;

  ProgBuilder plain;
  plain.add(0);
  progUnload();
  load(plain);
  EXPECT_STREQ(progMessageName(-12), "MSG_-12");  // no symbol table
}
}  // namespace
