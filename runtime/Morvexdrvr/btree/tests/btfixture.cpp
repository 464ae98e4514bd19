/*
 * Gives the index engine tests their keys, raw file access, tree checker and fixture. A test opens
 * an index into h through createOpen, then insert, remove and find turn integers into keys with
 * keyOf and pass them to isam. checkTree goes round the engine and reads the blocks from the file
 * itself, so it judges what was written, not what a handle has cached. The engine's settings are
 * globals, so SetUp and TearDown both reset them.
 */
#include "btfixture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace bt {

namespace {
// Copied during static initialisation, so that a test which changes isEnv, such as its sharedUse
// hook, does not pass the change on to the next.
const IS_ENV_T savedEnv = isEnv;

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
}  // namespace

std::string keyOf(uint32_t v, int keyLength) {
  std::string k(size_t(keyLength), '\0');
  uint8_t be[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
  // Keys shorter than 4 bytes take the low bytes of v: 258 with length 2 gives 01 02. Order and
  // uniqueness then hold only while v fits, so with length 1 the values 0 and 256 give the same
  // key.
  const int lead = keyLength < 4 ? keyLength : 4;
  for (int i = 0; i < lead; ++i) k[size_t(i)] = char(be[4 - lead + i]);
  for (int i = lead; i < keyLength; ++i) k[size_t(i)] = char((v * 31 + uint32_t(i)) & 0xFF);
  return k;
}

std::vector<uint8_t> readBlock(const std::string& path, int32_t block) {
  std::vector<uint8_t> b(IS_BLOCK_SIZE, 0);
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd >= 0) {
    // A short read gives 0xEE bytes, whose free count of 0xEEEE cannot match any entry count in
    // checkTree. A file that does not open leaves the zeros, which checkTree refuses as key length
    // 0.
    if (::pread(fd, b.data(), b.size(), off_t(block) * IS_BLOCK_SIZE) != ssize_t(b.size())) b.assign(IS_BLOCK_SIZE, 0xEE);
    ::close(fd);
  }
  return b;
}

void writeBytes(const std::string& path, int64_t offset, const void* bytes, size_t length) {
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes, length, off_t(offset)), ssize_t(length));
  ::close(fd);
}

int64_t fileSize(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

::testing::AssertionResult checkTree(const std::string& path,
                                     const std::vector<std::pair<std::string, int32_t>>& expected) {
  std::vector<uint8_t> b0 = readBlock(path, 0);
  const int keyLength = get16(&b0[IS_HDR_KEY_LENGTH]);
  const int levels = get16(&b0[IS_HDR_LEVELS]);
  const uint32_t blocks = get32(&b0[IS_HDR_BLOCK_COUNT]);
  const uint32_t next = get32(&b0[IS_HDR_NEXT_BLOCK]);
  const int entrySize = keyLength + IS_NUMBER_SIZE;
  if (keyLength < 1 || keyLength > IS_MAX_KEY || levels < 1 || levels > IS_MAX_LEVELS)
    return ::testing::AssertionFailure() << "bad header: key length " << keyLength << ", levels " << levels;
  if (blocks != next || int64_t(blocks) * IS_BLOCK_SIZE != fileSize(path) || get32(&b0[IS_HDR_ZERO]) != 0)
    return ::testing::AssertionFailure() << "block count " << blocks << ", next " << next << ", size " << fileSize(path);

  std::vector<std::pair<std::string, int32_t>> leaves;
  std::set<uint32_t> seen;
  std::string failure;
  // Returns the highest key of the node's subtree through *high.
  auto walk = [&](auto&& self, uint32_t block, int level, std::string* high) -> bool {
    if (!seen.insert(block).second) {
      failure = "block " + std::to_string(block) + " reached twice";
      return false;
    }
    std::vector<uint8_t> b = readBlock(path, int32_t(block));
    const int cap = block == 0 ? IS_ROOT_CAPACITY : IS_NODE_CAPACITY;
    const int n = b[2];
    // This also bounds the loop below: a count too large for the node makes the right side
    // negative, which the unsigned free bytes never equal, so no entry past the capacity is read.
    if (get16(&b[0]) != cap - n * entrySize) {
      failure = "block " + std::to_string(block) + ": free " + std::to_string(get16(&b[0])) + " for " + std::to_string(n);
      return false;
    }
    // Only the root may be empty, which is how an index without keys looks whatever its level
    // count.
    if (n == 0 && block != 0) {
      failure = "empty node " + std::to_string(block) + " in the tree";
      return false;
    }
    std::string previous;
    for (int k = 1; k <= n; ++k) {
      const uint8_t* e = &b[size_t(IS_NODE_HEADER + (k - 1) * entrySize)];
      std::string key(reinterpret_cast<const char*>(e), size_t(keyLength));
      const uint32_t number = uint32_t(e[keyLength]) | uint32_t(e[keyLength + 1]) << 8 | uint32_t(e[keyLength + 2]) << 16;
      if (k > 1 && !(previous < key)) {
        failure = "block " + std::to_string(block) + ": entry " + std::to_string(k) + " not ascending";
        return false;
      }
      previous = key;
      // Above the leaf level the number is a child block, never 0 because that is the root. In a
      // leaf it is a record number and is only compared through `expected`.
      if (level < levels) {
        if (number < 1 || number >= next) {
          failure = "block " + std::to_string(block) + ": child " + std::to_string(number) + " out of range";
          return false;
        }
        std::string childHigh;
        if (!self(self, number, level + 1, &childHigh)) return false;
        if (childHigh != key) {
          failure = "block " + std::to_string(block) + ": entry " + std::to_string(k) + " is not its child's highest key";
          return false;
        }
      } else {
        leaves.emplace_back(key, int32_t(number));
      }
    }
    *high = previous;
    return true;
  };
  std::string high;
  if (!walk(walk, 0, 1, &high)) return ::testing::AssertionFailure() << failure;
  if (leaves != expected)
    return ::testing::AssertionFailure() << "leaves hold " << leaves.size() << " entries, expected " << expected.size();
  return ::testing::AssertionSuccess();
}

void IndexTest::SetUp() {
  char templ[] = "/tmp/btreetestXXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  dir = templ;
  isEnv = savedEnv;
  isIo = &isPosixIo;
  errClear();
}

void IndexTest::TearDown() {
  // The handle is closed while the test's own settings still apply and its directory exists. A
  // test that closes h itself must set opened to false, or h is closed twice.
  if (opened) isClose(&h);
  isEnv = savedEnv;
  isIo = &isPosixIo;
  errClear();
  std::filesystem::remove_all(dir);
}

void IndexTest::createOpen(const char* name, int keyLen, uint32_t maxRecords, int buffers) {
  file = path(name);
  keyLength = keyLen;
  ASSERT_GE(isamcreate(file.c_str(), keyLen, maxRecords), 1);
  ASSERT_EQ(isopen(&h, file.c_str(), buffers), 0);
  opened = true;
}

int IndexTest::insert(uint32_t v, int32_t recno) {
  std::string k = keyOf(v, keyLength);
  int rc = isam(&h, reinterpret_cast<uint8_t*>(k.data()), &recno, IS_OP_INSERT, IS_EQUAL);
  // The error state is cleared here, so callers see only the return code; a test that looks at
  // errState has to call isam directly.
  errClear();
  return rc;
}

int IndexTest::remove(uint32_t v) {
  std::string k = keyOf(v, keyLength);
  // Record number 0 deletes the key whichever record it belongs to; a nonzero number that differs
  // from the entry's gives IS_ERR_NOT_FOUND.
  int32_t recno = 0;
  int rc = isam(&h, reinterpret_cast<uint8_t*>(k.data()), &recno, IS_OP_DELETE, IS_EQUAL);
  errClear();
  return rc;
}

int IndexTest::find(std::string* key, int32_t* recno, int mode, int operation) {
  // The buffer holds the probe going in and the found key coming out, so it must be exactly
  // keyLength bytes.
  key->resize(size_t(keyLength));
  int rc = isam(&h, reinterpret_cast<uint8_t*>(key->data()), recno, operation, mode);
  errClear();
  return rc;
}

}  // namespace bt
