// Reading the overlay of an intermediate file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "builtin.h"
#include "mxerror.h"

namespace {
// Feeds natReadOverlay keyword and value pairs from memory in place of an intermediate file. The
// fixture's read() stores the pairs here and rewinds nextLine, and reader() hands them out one per
// call. Both are globals because the callback has no context argument. A true result of read()
// means that an error is pending; the overlay is not reset between reads, so a test that reads
// again clears it first.
std::vector<std::pair<std::string, std::string>> lines;
size_t nextLine;

// Both buffers must hold 1024 bytes. Past the last pair it still returns 0 and leaves the buffers
// alone, so the return value does not show the end.
int16_t reader(char* keyword, char* value) {
  if (nextLine >= lines.size()) return 0;
  std::snprintf(keyword, 1024, "%s", lines[nextLine].first.c_str());
  std::snprintf(value, 1024, "%s", lines[nextLine].second.c_str());
  ++nextLine;
  return 0;
}

class Overlay : public ::testing::Test {
 protected:
  void SetUp() override {
    apiClearErrors();
    errClear();
    overlay = INT_OVERLAY_T{};
    nextLine = 0;
  }
  void TearDown() override { apiClearErrors(); }
  bool read(std::vector<std::pair<std::string, std::string>> l) {
    lines = std::move(l);
    nextLine = 0;
    return natReadOverlay(&overlay, reader);
  }
  INT_OVERLAY_T overlay;
};

// The context decides where a relation goes: after INDEX_NUMBER the related file 9 is dropped, and
// the next FIELD_NUMBER makes field entries current again.
TEST_F(Overlay, NameRelationsAndEntriesByNumber) {
  EXPECT_FALSE(read({{"DATABASE_NAME", "data\\orders"},
                     {"PRIMARY_INDEX", "2"},
                     {"FIELD_NUMBER", "3"},
                     {"FIELD_RELATED_FILE", "300"},
                     {"FIELD_NAME", "CUST"},
                     {"INDEX_NUMBER", "1"},
                     {"FIELD_RELATED_FILE", "9"},  // in an index: skipped
                     {"FIELD_NUMBER", "3"},        // the same field again: one entry
                     {"FIELD_RELATED_FIELD", "4"},
                     {"field_number", "5"},        // keywords compare exactly
                     {"FIELD_NUMBER", "7"}}));
  EXPECT_STREQ(overlay.databaseName, "data\\orders");
  EXPECT_EQ(overlay.flags, OVERLAY_DATABASE_NAME | OVERLAY_PRIMARY_INDEX);
  EXPECT_EQ(overlay.primaryIndex, 2);
  ASSERT_EQ(overlay.fieldCount, 2);
  EXPECT_EQ(overlay.fields[0].field, 3);
  EXPECT_EQ(overlay.fields[0].relatedFile, 300);
  EXPECT_EQ(overlay.fields[0].relatedField, 4);
  // Both flags are set although the two relations came under separate mentions of field 3, so the
  // second mention added to the entry and did not restart it.
  EXPECT_EQ(overlay.fields[0].flags, OVERLAY_RELATED_FILE | OVERLAY_RELATED_FIELD);
  EXPECT_EQ(overlay.fields[1].field, 7);
  // Field 7 was named without any relation: it gets an entry, but no flags.
  EXPECT_EQ(overlay.fields[1].flags, 0u);
  EXPECT_EQ(overlay.indexCount, 1);
}

TEST_F(Overlay, MoreEntriesThanTheBlockHoldsOrBadNumbersAreRefused) {
  std::vector<std::pair<std::string, std::string>> many;
  // 255 is both the highest field number and the number of entries that fit, so this fills the
  // block exactly.
  for (int f = 1; f <= 255; ++f) many.push_back({"FIELD_NUMBER", std::to_string(f)});
  EXPECT_FALSE(read(many));
  EXPECT_EQ(overlay.fieldCount, 255);
  struct Case {
    std::string keyword, value;
  } cases[] = {{"FIELD_NUMBER", "256"}, {"FIELD_NUMBER", "0"}, {"FIELD_NUMBER", "x"},
               {"INDEX_NUMBER", "17"}, {"INDEX_NUMBER", "-1"}};
  for (const Case& c : cases) {
    // Each case starts from an empty overlay, so the refusal comes from the number and not from a
    // full block.
    overlay = INT_OVERLAY_T{};
    EXPECT_TRUE(read({{c.keyword, c.value}})) << c.keyword << " " << c.value;
    EXPECT_EQ(errState.number, DBERR_BAD_ARGUMENT);
    EXPECT_EQ(std::string(errState.extra), c.keyword + " " + c.value);
    apiClearErrors();
  }
  overlay = INT_OVERLAY_T{};
  std::vector<std::pair<std::string, std::string>> indexes;
  for (int i = 1; i <= 16; ++i) indexes.push_back({"INDEX_NUMBER", std::to_string(i)});
  EXPECT_FALSE(read(indexes));
  EXPECT_EQ(overlay.indexCount, 16);
}

TEST_F(Overlay, ADatabaseNameLongerThanItsBufferIsRefused) {
  // 255 characters and the closing zero are the most the buffer takes; one more character is
  // refused, not cut off.
  EXPECT_FALSE(read({{"DATABASE_NAME", std::string(255, 'n')}}));
  overlay = INT_OVERLAY_T{};
  EXPECT_TRUE(read({{"DATABASE_NAME", std::string(256, 'n')}, {"PRIMARY_INDEX", "1"}}));
  EXPECT_EQ(errState.number, DBERR_TEXT_TOO_LONG);
  EXPECT_EQ(overlay.databaseName[0], 0);
  EXPECT_EQ(overlay.flags, 0u);  // reading stopped there
}
}  // namespace
