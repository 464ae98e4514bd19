/*
 * Builds small program images with a chain of resource headers and checks lookups by number and by
 * name, the index filled while walking, the errors raised and the handling of damaged chains. The
 * library reads straight from the test's image buffer, so a test can patch bytes after installing
 * and see whether an answer came from the index or from the image. Patches to the program header
 * must come before install, which copies that header. The resource state is global, so each image
 * is uninstalled before its buffer goes away.
 */
#include <gtest/gtest.h>

#include <string>

#include "mxerror.h"
#include "rsc.h"
#include "rsctestenv.h"

namespace {
// Byte offsets inside a header block, for put16 and put32; they must agree with RSC_HEADER_T.
// Number and distance are 16-bit fields, the others 32-bit.
enum : uint32_t { H_BLOCKS = 8, H_LENGTH = 12, H_VALUE = 16, H_NUMBER = 20, H_DISTANCE = 22 };

class RscTest : public ::testing::Test {
 protected:
  RSC_TEST_IMAGE_T img;
  void SetUp() override {
    errClear();
    // The numbers leave a hole at 4 and jump from 5 to 300, so the tests meet both an empty index
    // slot and an index that has to grow.
    img.build({{1, "GREETING", "hello", 11},
               {2, "", "two", 22, 2},          // two header blocks
               {3, "MENU", "a;b", 33},
               {5, "FIVE", "", 55},
               {300, "LAST", "x", 3000}});
    ASSERT_EQ(img.install(), RSC_IMAGE);
  }
  void TearDown() override {
    RSC_TEST_IMAGE_T::uninstall();
    errClear();
  }
  int pending() const { return errState.pending ? errState.number : 0; }
  // Finds by number; answers the value, or -1 when nothing is found.
  int32_t valueOf(int32_t number) {
    RSC_HEADER_T* h = rscFindByNumber(RSC_IMAGE, number);
    // No resource in these chains has the value -1, so it can stand for a miss.
    int32_t v = h ? h->value : -1;
    rscFree(&h);
    return v;
  }
  int32_t valueOf(const char* name) {
    RSC_HEADER_T* h = rscFindByName(RSC_IMAGE, name);
    int32_t v = h ? h->value : -1;
    rscFree(&h);
    return v;
  }
};
}  // namespace

TEST_F(RscTest, FindsByNumberAndNameAndHandsOutACopy) {
  struct { int32_t number; const char* name; int32_t value; } cases[] = {
      {1, nullptr, 11}, {3, nullptr, 33}, {300, nullptr, 3000}, {0, "MENU", 33}, {0, "greeting", 11},
      {4, nullptr, -1}, {0, nullptr, -1}, {-1, nullptr, -1}, {301, nullptr, -1}, {0, "NONE", -1},
      {0, "", -1},  // the unnamed resource 2 is found by number only
  };
  // A null name selects the lookup by number. The find functions miss silently, unlike rscGetValue
  // and rscGetName, so no error may be pending even for 4, 301 or "NONE".
  for (const auto& c : cases) {
    EXPECT_EQ(c.name ? valueOf(c.name) : valueOf(c.number), c.value) << c.number << " " << (c.name ? c.name : "");
    EXPECT_EQ(pending(), 0);
  }
  RSC_HEADER_T* h = rscFindByNumber(RSC_IMAGE, 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->base, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(img.image.data())));
  // dataStart is an offset into the image, not a pointer: the data follows the header blocks, two
  // of them for this resource.
  EXPECT_EQ(h->dataStart, (img.blocks[1] + 2) * RSC_BLOCK_SIZE);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(img.image.data()) + h->dataStart, h->dataLength), "two");
  EXPECT_EQ(h->headerBlocks, 2u);
  rscFree(&h);
  EXPECT_EQ(h, nullptr);
}

TEST_F(RscTest, LowerNumbersAreAnsweredFromTheIndexAfterAHighLookup) {
  ASSERT_EQ(valueOf(300), 3000);
  // count is the highest number entered, not the number of resources: five headers were walked,
  // yet it is 300. Slot 300 must exist, hence a capacity of at least 301.
  EXPECT_EQ(rscState.count, 300);
  EXPECT_GE(rscState.capacity, 301);
  // Cut the chain after the first resource and change the values in the image:
  // the index still answers, by number from the entry's header block.
  img.put16(0, H_DISTANCE, 0);
  // Entry 2 of the chain is resource 3, as put32 counts from zero.
  img.put32(2, H_VALUE, 99);
  EXPECT_EQ(rscGetValue(RSC_IMAGE, 3), 33);   // from the index, without reading the image
  EXPECT_EQ(valueOf(3), 99);                  // the header re-read at its block
  EXPECT_EQ(valueOf(5), 55);
  EXPECT_EQ(valueOf(4), -1);                  // not in a chain walked in order
  char name[RSC_NAME_SIZE + 1];
  EXPECT_EQ(rscGetName(RSC_IMAGE, 5, name, sizeof name), 4);
  EXPECT_STREQ(name, "FIVE");
  EXPECT_EQ(pending(), 0);
}

TEST_F(RscTest, NameLookupWalksPastTheIndexOnlyWhenNeeded) {
  // Walks three headers and leaves count at 3, so "MENU" is indexed and "LAST" is not.
  ASSERT_EQ(valueOf(3), 33);
  img.put16(0, H_DISTANCE, 0);  // a walk from the first header now ends there
  EXPECT_EQ(valueOf("MENU"), 33);      // among the indexed entries
  EXPECT_EQ(valueOf("LAST"), 3000);    // the walk goes on from resource 3
  EXPECT_EQ(rscState.count, 300);
}

TEST_F(RscTest, DistanceZeroEndsTheChain) {
  // The cut is behind resource 3. Numbers 5 and 300 are still within the library's highest number,
  // so they are really walked for and end at the zero distance.
  img.put16(2, H_DISTANCE, 0);
  EXPECT_EQ(valueOf(3), 33);
  EXPECT_EQ(valueOf(5), -1);
  EXPECT_EQ(valueOf(300), -1);
  EXPECT_EQ(valueOf("LAST"), -1);
  EXPECT_EQ(rscState.count, 3);
}

TEST_F(RscTest, ChainOutOfNumberOrderIsStillSearchedWhole) {
  RSC_TEST_IMAGE_T::uninstall();
  // The walk meets 1, 5, 2, 6. At 2 the count is already 5 and slot 2 is empty, so the chain is
  // marked out of order; 6 is then entered as usual.
  img.build({{1, "A", "", 1}, {5, "E", "", 5}, {2, "B", "", 2}, {6, "F", "", 6}});
  img.install();
  EXPECT_EQ(valueOf(6), 6);
  EXPECT_EQ(valueOf(2), 2);            // left out of the index, behind 5
  EXPECT_EQ(valueOf("B"), 2);
  // The empty slot 2 no longer proves absence once the chain is marked, so the lookup starts again
  // from the first header.
  EXPECT_EQ(rscGetValue(RSC_IMAGE, 2), 2);
  EXPECT_EQ(valueOf(3), -1);
}

TEST_F(RscTest, ValueAndNameReportMissingResources) {
  struct { int32_t number; const char* extra; } cases[] = {{4, "RESOURCE:4"}, {0, "RESOURCE:0"}, {-7, "RESOURCE:-7"},
                                                          {301, "RESOURCE:301"}};
  for (const auto& c : cases) {
    errClear();
    EXPECT_EQ(rscGetValue(RSC_IMAGE, c.number), 0);
    EXPECT_EQ(pending(), ERR_RSC_NOT_FOUND);
    EXPECT_STREQ(errState.extra, c.extra);
    errClear();
    char name[8] = "junk";
    // The buffer is emptied before the lookup, so a failed call leaves "" and not "junk".
    EXPECT_EQ(rscGetName(RSC_IMAGE, c.number, name, sizeof name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(pending(), ERR_RSC_NOT_FOUND);
    EXPECT_STREQ(errState.extra, c.extra);
  }
  errClear();
  char small[4];
  EXPECT_EQ(rscGetName(RSC_IMAGE, 1, small, sizeof small), 3);  // cut to the buffer
  EXPECT_STREQ(small, "GRE");
  EXPECT_EQ(rscGetValue(RSC_IMAGE, 1), 11);
  EXPECT_EQ(pending(), 0);
}

TEST_F(RscTest, WithoutALibraryEveryLookupReportsError18) {
  rscClose();
  EXPECT_EQ(valueOf(1), -1);
  EXPECT_EQ(pending(), ERR_RSC_NO_LIBRARY);
  errClear();
  EXPECT_EQ(rscGetValue(RSC_IMAGE, 1), 0);
  EXPECT_EQ(pending(), ERR_RSC_NO_LIBRARY);  // the first error stays pending
  errClear();
  EXPECT_EQ(rscOpen("OTHER.DLL"), RSC_NONE);   // only the image is a library
  EXPECT_STREQ(vm.resourceName, "OTHER.DLL");
  EXPECT_EQ(valueOf("GREETING"), -1);
  EXPECT_EQ(pending(), ERR_RSC_NO_LIBRARY);
  errClear();
  // Closing the library left the program image installed, so an empty name can open it again.
  EXPECT_EQ(rscOpen(""), RSC_IMAGE);
  EXPECT_STREQ(vm.resourceName, "");
  EXPECT_EQ(valueOf(1), 11);
  EXPECT_EQ(rscFindByNumber(7, 1), nullptr);   // a handle other than the image's
  EXPECT_EQ(pending(), ERR_RSC_NO_LIBRARY);
}

TEST_F(RscTest, OpenStartsWithAnEmptyIndex) {
  ASSERT_EQ(valueOf(5), 55);
  EXPECT_EQ(rscState.count, 5);
  // Reopening the same image still drops the index; otherwise the old value 11 would be answered
  // below, not the patched 12.
  EXPECT_EQ(rscOpen(nullptr), RSC_IMAGE);
  EXPECT_EQ(rscState.count, 0);
  img.put32(0, H_VALUE, 12);
  EXPECT_EQ(rscGetValue(RSC_IMAGE, 1), 12);
}

// Malformed chains end the walk with nothing found, never a read outside the image.
TEST(RscMalformedTest, LyingOrTruncatedChainsFindNothing) {
  struct CASE_T {
    const char* what;
    // Runs before install, so that changes to the program header reach the copy install makes.
    void (*patch)(RSC_TEST_IMAGE_T&);
    uint32_t cut;   // image size handed over; 0 the whole image
  };
  // Each patch breaks one check of the header walk. A number of 0x8000, for example, is negative
  // as a signed 16-bit value, and a length of 0xFFFFFF00 exceeds INT32_MAX.
  const CASE_T cases[] = {
      {"truncated inside the second header", [](RSC_TEST_IMAGE_T&) {}, 1},
      {"no header blocks", [](RSC_TEST_IMAGE_T& i) { i.put32(1, H_BLOCKS, 0); }, 0},
      {"header blocks past the end", [](RSC_TEST_IMAGE_T& i) { i.put32(1, H_BLOCKS, 0x7FFFFFF0u); }, 0},
      {"data past the end", [](RSC_TEST_IMAGE_T& i) { i.put32(1, H_LENGTH, 0xFFFFFF00u); }, 0},
      {"distance past the end", [](RSC_TEST_IMAGE_T& i) { i.put16(0, H_DISTANCE, 0xFFFF); }, 0},
      {"number below 1", [](RSC_TEST_IMAGE_T& i) { i.put16(1, H_NUMBER, 0x8000); }, 0},
      {"first block past the end", [](RSC_TEST_IMAGE_T& i) { i.putHeader32(PH_RESOURCE_DIR, 0x01000000u); }, 0},
      {"highest number lies", [](RSC_TEST_IMAGE_T& i) { i.putHeader32(PH_RESOURCE_VALUE, 0x7FFFFFFF); }, 0},
  };
  for (const CASE_T& c : cases) {
    errClear();
    RSC_TEST_IMAGE_T img;
    img.build({{1, "ONE", "1", 1}, {2, "TWO", "22", 2}});
    c.patch(img);
    // Here the chain itself is intact. The false maximum merely lets 3 and 40000 past the range
    // check, and the walk then ends at the last header.
    if (std::string(c.what) == "highest number lies") {
      img.install();
      EXPECT_EQ(rscFindByNumber(RSC_IMAGE, 3), nullptr) << c.what;
      EXPECT_EQ(rscFindByNumber(RSC_IMAGE, 40000), nullptr) << c.what;
    } else {
      // cut is only a flag: the size handed over ends 64 bytes into the second header block, so
      // that block is not read at all.
      img.install(c.cut ? img.blocks[1] * RSC_BLOCK_SIZE + 64 : 0);
      EXPECT_EQ(rscFindByNumber(RSC_IMAGE, 2), nullptr) << c.what;
      EXPECT_EQ(rscFindByName(RSC_IMAGE, "TWO"), nullptr) << c.what;
    }
    EXPECT_FALSE(errState.pending) << c.what;
    // Comes after the check for a pending error because rscGetValue raises one itself when
    // resource 2 is not found. Only the case with the intact chain answers 2.
    EXPECT_EQ(rscGetValue(RSC_IMAGE, 2) == 2, std::string(c.what) == "highest number lies") << c.what;
    // Needed in every round: img is destroyed at the end of the loop body while the library would
    // still point into it.
    RSC_TEST_IMAGE_T::uninstall();
  }
  errClear();
}
