// The undo log as a byte stack in chunks.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dbtrans.h"

namespace {
// Drives the undo log through its public calls and checks that bytes come back in the order
// written, across chunk borders and after a refused read. The log is one global stack, so the
// fixture empties it before and after each test to keep leftovers out of the counts. The last test
// mirrors the log in a vector of blocks and compares the byte total after each step.
class UndoLog : public ::testing::Test {
 protected:
  void SetUp() override { txReset(); }
  void TearDown() override { txReset(); }
};

TEST_F(UndoLog, DataOfThirtyThousandBytesSpansThreeChunksAndReadsBackByteForByte) {
  std::vector<uint8_t> data(30000);
  // Adding i / 251 shifts the pattern, so it does not repeat every 256 bytes and a part copied to
  // the wrong offset shows up.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  ASSERT_EQ(txUndoWrite(data.data(), data.size()), 0);
  EXPECT_EQ(txUndoChunks(), 3);
  EXPECT_EQ(txUndoBytes(), 30000u);
  std::vector<uint8_t> back(30000);
  ASSERT_EQ(txUndoRead(back.data(), back.size()), 0);
  EXPECT_EQ(back, data);
  EXPECT_EQ(txUndoChunks(), 1);  // emptied chunks above the bottom one are freed
  EXPECT_EQ(txUndoBytes(), 0u);
}

TEST_F(UndoLog, ReadingMoreThanHeldFailsAndTakesNothing) {
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_EQ(txUndoWrite(bytes, 3), 0);
  uint8_t out[4] = {};
  // The length is checked before anything is copied, so the three bytes are still there for the
  // next read.
  EXPECT_EQ(txUndoRead(out, 4), -1);
  EXPECT_EQ(txUndoBytes(), 3u);
  ASSERT_EQ(txUndoRead(out, 3), 0);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 3);
}

TEST_F(UndoLog, ResetKeepsTheBottomChunkEmpty) {
  std::vector<uint8_t> data(25000, 9);
  ASSERT_EQ(txUndoWrite(data.data(), data.size()), 0);
  txUndoReset();
  EXPECT_EQ(txUndoChunks(), 1);
  EXPECT_EQ(txUndoBytes(), 0u);
  uint8_t one = 0;
  EXPECT_EQ(txUndoRead(&one, 1), -1);
}

// Random pushes and pops against a stack of blocks: each pop of the size
// last pushed gives that block back unchanged.
TEST_F(UndoLog, PushesAndPopsMatchAStackOfBlocks) {
  std::mt19937 random(16);
  std::vector<std::vector<uint8_t>> model;
  for (int step = 0; step < 4000; ++step) {
    // About two steps in three push, so the stack grows over many chunks; a block may also have
    // zero bytes.
    if (model.empty() || random() % 3 != 0) {
      std::vector<uint8_t> block(random() % 3000);
      for (uint8_t& b : block) b = static_cast<uint8_t>(random());
      ASSERT_EQ(txUndoWrite(block.data(), block.size()), 0);
      model.push_back(block);
    } else {
      std::vector<uint8_t> back(model.back().size());
      ASSERT_EQ(txUndoRead(back.data(), back.size()), 0);
      ASSERT_EQ(back, model.back()) << step;
      model.pop_back();
    }
    size_t held = 0;
    for (const auto& b : model) held += b.size();
    ASSERT_EQ(txUndoBytes(), held);
  }
}
}  // namespace
