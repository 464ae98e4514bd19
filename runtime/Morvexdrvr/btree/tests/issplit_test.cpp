// The split marker between processes, and finds that continue from the leaf.
#include "btfixture.h"

namespace {

using bt::keyOf;

// Records the block I/O of the engine on top of the POSIX body.
struct IoRecord {
  int64_t offset;
  uint32_t length;
  // Bytes beyond a write shorter than four stay zero.
  uint8_t head[4];
};
// The operation table holds plain function pointers with no place for state, so the hooks leave
// their records in these globals and SetUp clears them.
std::vector<IoRecord> writes;
int reads = 0;

// The write is recorded and then really done, so the file can still be checked afterwards.
bool recordingWrite(IS_IO_T* io, const void* buffer, uint32_t length, int64_t offset) {
  IoRecord r{offset, length, {0, 0, 0, 0}};
  std::memcpy(r.head, buffer, length < 4 ? length : 4);
  writes.push_back(r);
  return isPosixIo.writeAt(io, buffer, length, offset);
}
bool countingRead(IS_IO_T* io, void* buffer, uint32_t length, int64_t offset) {
  ++reads;
  return isPosixIo.readAt(io, buffer, length, offset);
}
const IS_IO_OPS_T recordingIo = {isPosixIo.open, isPosixIo.close, countingRead, recordingWrite,
                                 isPosixIo.lockRange, isPosixIo.unlockRange, isPosixIo.commit};

std::vector<uint32_t> sleeps;
std::string markedFile;
uint8_t markedHead[4];
// Zero means the marker is left in place however often the reader sleeps.
int clearAfterSleeps = 0;
// Returns at once instead of waiting. On the chosen sleep it puts the saved head back over the
// marker, playing the other process as it ends its split.
void recordSleep(uint32_t ms) {
  sleeps.push_back(ms);
  if (clearAfterSleeps && int(sleeps.size()) == clearAfterSleeps) {
    bt::writeBytes(markedFile, 0, markedHead, 4);
  }
}

class SplitMarker : public bt::IndexTest {
 protected:
  void SetUp() override {
    bt::IndexTest::SetUp();
    writes.clear();
    sleeps.clear();
    reads = 0;
    clearAfterSleeps = 0;
  }
};

TEST_F(SplitMarker, WriterRaisesTheMarkerAroundASplit) {
  createOpen("mu.k1", 97, 20);
  isEnv.multiUser = true;
  isEnv.transactionCount = 1;
  for (uint32_t v = 1; v <= 10; ++v) ASSERT_EQ(insert(v, int32_t(v)), 0);
  // The recording table is in place for this one insert, so writes.front() is the first write of
  // the split and not of the ten inserts before it.
  isIo = &recordingIo;
  ASSERT_EQ(insert(11, 11), 0);  // the eleventh entry splits the leaf
  isIo = &isPosixIo;
  // The first write of the insert is the marker; nothing writes block 0's
  // head again until the end of the split puts the real one back.
  ASSERT_GE(writes.size(), 3u);
  EXPECT_EQ(writes.front().offset, 0);
  EXPECT_EQ(writes.front().length, 4u);
  const uint8_t mark[4] = {0xFF, 0xFF, 1, 0xFF};
  EXPECT_EQ(std::memcmp(writes.front().head, mark, 4), 0);
  // Index 0 is the marker itself and the search starts at 1, so 0 can also mean that no closing
  // write was found.
  size_t end = 0;
  for (size_t i = 1; i < writes.size(); ++i)
    if (writes[i].offset == 0) {
      EXPECT_EQ(writes[i].length, 4u) << "block 0 written whole during the split";
      end = i;
      break;
    }
  ASSERT_NE(end, 0u);
  // The file is read back after the insert: the four bytes written last at offset 0 must equal the
  // head block 0 has now, so the marker is gone.
  std::vector<uint8_t> b0 = bt::readBlock(file, 0);
  EXPECT_EQ(std::memcmp(writes[end].head, b0.data(), 4), 0);
  EXPECT_EQ(b0[2], 2);  // root now holds two entries
  std::vector<std::pair<std::string, int32_t>> all;
  for (uint32_t v = 1; v <= 11; ++v) all.emplace_back(keyOf(v, 97), int32_t(v));
  EXPECT_TRUE(bt::checkTree(file, all));
}

TEST_F(SplitMarker, WithoutMultiUserNoMarkerIsWritten) {
  createOpen("su.k1", 97, 20);
  for (uint32_t v = 1; v <= 10; ++v) ASSERT_EQ(insert(v, int32_t(v)), 0);
  isIo = &recordingIo;
  ASSERT_EQ(insert(11, 11), 0);
  isIo = &isPosixIo;
  // Block 0 may still be written whole here; a four-byte write at offset 0 is what tells a marker
  // apart.
  for (const IoRecord& r : writes) EXPECT_FALSE(r.offset == 0 && r.length == 4);
}

TEST_F(SplitMarker, ReaderGivesError20AfterItsTries) {
  // With no buffers the find has to read block 0 from the file, where it meets the marker written
  // below.
  createOpen("rd.k1", 8, 100, 0);
  ASSERT_EQ(insert(1, 1), 0);
  const uint8_t mark[4] = {0xFF, 0xFF, 1, 0xFF};
  bt::writeBytes(file, 0, mark, 4);
  isEnv.sleepMs = recordSleep;
  std::string key = keyOf(1, 8);
  int32_t recno = 0;
  EXPECT_EQ(find(&key, &recno, IS_EQUAL), IS_ERR_READ);
  // The reader sleeps once in every IS_SPLIT_SLEEP_EVERY tries, so the number of sleeps shows that
  // it made all its tries before giving the error.
  EXPECT_EQ(sleeps.size(), size_t(IS_SPLIT_TRIES / IS_SPLIT_SLEEP_EVERY));
  for (uint32_t ms : sleeps) EXPECT_EQ(ms, uint32_t(IS_SPLIT_SLEEP_MS));
}

TEST_F(SplitMarker, ReaderGoesOnWhenTheSplitEnds) {
  createOpen("wait.k1", 8, 100, 0);
  ASSERT_EQ(insert(1, 1), 0);
  // The real head must be saved before the marker overwrites it, since recordSleep writes it back
  // later.
  std::memcpy(markedHead, bt::readBlock(file, 0).data(), 4);
  const uint8_t mark[4] = {0xFF, 0xFF, 1, 0xFF};
  bt::writeBytes(file, 0, mark, 4);
  isEnv.sleepMs = recordSleep;
  markedFile = file;
  clearAfterSleeps = 2;
  std::string key = keyOf(1, 8);
  int32_t recno = 0;
  EXPECT_EQ(find(&key, &recno, IS_EQUAL), 0);
  EXPECT_EQ(recno, 1);
  // Exactly two sleeps show that the find went on in the same call as soon as the head was back.
  EXPECT_EQ(sleeps.size(), 2u);
}

TEST_F(SplitMarker, CachedFindsSeeAnotherProcessesChange) {
  createOpen("aged.k1", 8, 1000);
  ASSERT_EQ(insert(10, 1), 0);
  std::string key = keyOf(10, 8);
  int32_t recno = 0;
  // This find leaves the blocks in the buffers of h. The insert through the other handle goes past
  // those buffers, so finding 20 later means that the stale copy was not used.
  ASSERT_EQ(find(&key, &recno, IS_EQUAL), 0);
  // A second handle stands for another process.
  IS_FILE_T other{};
  ASSERT_EQ(isopen(&other, file.c_str(), IS_MAX_LEVELS), 0);
  std::string k2 = keyOf(20, 8);
  int32_t r2 = 2;
  ASSERT_EQ(isam(&other, reinterpret_cast<uint8_t*>(k2.data()), &r2, IS_OP_INSERT, IS_EQUAL), 0);
  isClose(&other);
  isEnv.multiUser = true;
  key = keyOf(20, 8);
  EXPECT_EQ(find(&key, &recno, IS_EQUAL), 0);
  EXPECT_EQ(recno, 2);
}

class ContinuedFind : public SplitMarker {};

TEST_F(ContinuedFind, ConsecutiveGreaterContinueFromTheLeaf) {
  createOpen("cont.k1", 8, 1000);
  // The keys are the even numbers 2 to 120 with record numbers 1 to 60, which leaves odd keys free
  // for the insert further down.
  for (uint32_t v = 1; v <= 60; ++v) ASSERT_EQ(insert(v * 2, int32_t(v)), 0);
  std::string key(8, '\0');
  int32_t recno = 0;
  ASSERT_EQ(find(&key, &recno, IS_GREATER_EQUAL), 0);
  ASSERT_EQ(key, keyOf(2, 8));
  isIo = &recordingIo;
  for (uint32_t v = 2; v <= 60; ++v) {
    ASSERT_EQ(find(&key, &recno, IS_GREATER, IS_OP_FIND_NEXT), 0);
    ASSERT_EQ(key, keyOf(v * 2, 8));
    ASSERT_EQ(recno, int32_t(v));
  }
  isIo = &isPosixIo;
  // The count covers just the 59 continued finds, because countingRead is in use only around that
  // loop.
  EXPECT_EQ(reads, 0);  // every block came from the cache
  EXPECT_EQ(find(&key, &recno, IS_GREATER, IS_OP_FIND_NEXT), IS_ERR_NOTHING_AFTER);
  // Back down with less than, a change to the leaf in between.
  key = keyOf(40, 8);
  ASSERT_EQ(find(&key, &recno, IS_LESS, IS_OP_FIND_NEXT), 0);
  ASSERT_EQ(key, keyOf(38, 8));
  ASSERT_EQ(find(&key, &recno, IS_LESS, IS_OP_FIND_NEXT), 0);
  ASSERT_EQ(key, keyOf(36, 8));
  // Key 35 lands between 36, the last key found, and 34. A position remembered from before the
  // insert would step to 34 and miss it.
  ASSERT_EQ(insert(35, 99), 0);
  ASSERT_EQ(find(&key, &recno, IS_LESS, IS_OP_FIND_NEXT), 0);
  EXPECT_EQ(key, keyOf(35, 8));
  EXPECT_EQ(recno, 99);
  ASSERT_EQ(find(&key, &recno, IS_LESS, IS_OP_FIND_NEXT), 0);
  EXPECT_EQ(key, keyOf(34, 8));
}

}  // namespace

namespace {

TEST_F(ContinuedFind, AChangeByAnotherProcessRestartsFromTheRoot) {
  createOpen("other.k1", 8, 1000);
  isEnv.multiUser = true;
  for (uint32_t v = 1; v <= 30; ++v) ASSERT_EQ(insert(v * 2, int32_t(v)), 0);
  std::string key = bt::keyOf(40, 8);
  int32_t recno = 0;
  ASSERT_EQ(find(&key, &recno, IS_LESS, IS_OP_FIND_NEXT), 0);
  // The two finds go from 40 to 38 and then 36, so the engine has a leaf position to continue from
  // when the other handle changes that leaf.
  ASSERT_EQ(find(&key, &recno, IS_LESS, IS_OP_FIND_NEXT), 0);
  ASSERT_EQ(key, bt::keyOf(36, 8));
  // A second handle stands for another process changing the same leaf.
  IS_FILE_T other{};
  ASSERT_EQ(isopen(&other, file.c_str(), IS_MAX_LEVELS), 0);
  std::string k2 = bt::keyOf(35, 8);
  int32_t r2 = 99;
  ASSERT_EQ(isam(&other, reinterpret_cast<uint8_t*>(k2.data()), &r2, IS_OP_INSERT, IS_EQUAL), 0);
  isClose(&other);
  // Going on from the remembered leaf would give 34; the answer 35 shows that the change in the
  // file was noticed.
  ASSERT_EQ(find(&key, &recno, IS_LESS, IS_OP_FIND_NEXT), 0);
  EXPECT_EQ(key, bt::keyOf(35, 8));
  EXPECT_EQ(recno, 99);
}

}  // namespace
