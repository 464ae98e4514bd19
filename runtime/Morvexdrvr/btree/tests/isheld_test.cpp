// Held writes: what the engine reads while its writes are held, and what
// the file holds after the release.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btfixture.h"

namespace {
class HeldWritesTest : public bt::IndexTest {
 protected:
  FIO_FILE_T f{};
  std::string name;
  void SetUp() override {
    bt::IndexTest::SetUp();
    name = path("held.dat");
    uint8_t err = FIO_OK;
    fioInitRecord(&f, name.c_str());
    ASSERT_EQ(fioCreate(&f, name.c_str(), &err), FIO_OK);
    std::string start(5000, 'a');  // one page and part of the next
    ASSERT_EQ(fioWriteAt(&f, start.data(), &err, uint32_t(start.size()), 0), 5000);
  }
  void TearDown() override {
    isReleaseWrites();
    uint8_t err = FIO_OK;
    fioClose(&f, &err);
    bt::IndexTest::TearDown();
  }
  std::string read(uint32_t count, int64_t at, int32_t* got = nullptr) {
    std::string out(count, '?');
    uint8_t err = FIO_OK;
    int32_t n = isHeldReadAt(&f, out.data(), &err, count, at);
    if (got) *got = n;
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
  }
  void write(const std::string& bytes, int64_t at) {
    uint8_t err = FIO_OK;
    ASSERT_EQ(isHeldWriteAt(&f, bytes.data(), &err, uint32_t(bytes.size()), at), int32_t(bytes.size()));
    ASSERT_EQ(err, FIO_OK);
  }
};
}  // namespace

// Writes across page bounds and past the end are read back over the file's
// own bytes, the size counts them, and nothing reaches the file before the
// release, which leaves it exactly as long as the bytes written.
TEST_F(HeldWritesTest, ReadsSeeHeldBytesAndTheReleaseWritesThemAll) {
  isHoldWrites();
  write("XY", 4095);          // across the first page bound
  write("tail", 9000);        // past the end: bytes 5000..8999 read as zeros
  EXPECT_EQ(isHeldFileSize(&f), 9004);
  EXPECT_EQ(bt::fileSize(name), 5000) << "a held write reached the file";
  EXPECT_EQ(read(4, 4094), "aXYa");
  EXPECT_EQ(read(3, 4999), std::string("a\0\0", 3));
  EXPECT_EQ(read(4, 9000), "tail");
  int32_t got = 0;
  EXPECT_EQ(read(10, 9000, &got), "tail") << "a read past the end is short";
  EXPECT_EQ(got, 4);

  ASSERT_TRUE(isReleaseWrites());
  EXPECT_FALSE(isWritesHeld());
  EXPECT_EQ(bt::fileSize(name), 9004);
  std::vector<uint8_t> b0 = bt::readBlock(name, 3);  // bytes 3072..4095
  EXPECT_EQ(b0[1023], 'X');
  std::vector<uint8_t> b4 = bt::readBlock(name, 4);  // bytes 4096..5119
  EXPECT_EQ(b4[0], 'Y');
  EXPECT_EQ(b4[1], 'a');
  EXPECT_EQ(b4[5000 - 4096], 0);
  EXPECT_EQ(read(4, 9000), "tail");
}

// A file released before its close is written at once; files that are
// shared with other processes, and transfers while nothing is held, go to
// the file directly.
TEST_F(HeldWritesTest, OneFileReleasedAloneAndSharedFilesNeverHeld) {
  isHoldWrites();
  write("one", 0);
  ASSERT_TRUE(isReleaseFile(&f));
  EXPECT_TRUE(isWritesHeld());
  EXPECT_EQ(bt::readBlock(name, 0)[0], 'o');
  f.shared = 1;
  write("two", 10);
  EXPECT_EQ(bt::readBlock(name, 0)[10], 't');
  f.shared = 0;
  ASSERT_TRUE(isReleaseWrites());
  write("new", 20);
  EXPECT_EQ(bt::readBlock(name, 0)[20], 'n');
}

// The same file opened twice in one process: each handle reads what the
// other wrote, and the release keeps the writes of both, as when every
// write went to the file at once.
TEST_F(HeldWritesTest, TwoHandlesOfOneFileShareTheirHeldBytes) {
  FIO_FILE_T g{};
  uint8_t err = FIO_OK;
  fioInitRecord(&g, name.c_str());
  ASSERT_EQ(fioOpen(&g, name.c_str(), &err), FIO_OK);
  isHoldWrites();
  write("one", 0);
  ASSERT_EQ(isHeldWriteAt(&g, "two", &err, 3, 10), 3);
  ASSERT_EQ(isHeldWriteAt(&g, "end", &err, 3, 6000), 3);
  EXPECT_EQ(read(3, 10), "two");
  EXPECT_EQ(isHeldFileSize(&f), 6003);
  char seen[4] = {};
  EXPECT_EQ(isHeldReadAt(&g, seen, &err, 3, 0), 3);
  EXPECT_STREQ(seen, "one");

  ASSERT_TRUE(isReleaseFile(&g));  // the one handle closes first
  fioClose(&g, &err);
  write("six", 20);
  ASSERT_TRUE(isReleaseWrites());
  std::vector<uint8_t> b0 = bt::readBlock(name, 0);
  EXPECT_EQ(std::string(b0.begin(), b0.begin() + 23), std::string("oneaaaaaaatwoaaaaaaasix"));
  EXPECT_EQ(bt::fileSize(name), 6003);
}
