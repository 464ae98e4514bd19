// Shared helpers of the index engine tests: a temporary directory, keys made
// from integers, raw block access and the tree invariant checker.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "btree.h"
#include "mxerror.h"

namespace bt {

// Key of `keyLength` bytes whose order is the order of v: v big-endian in the
// first 4 bytes (or fewer), then filler derived from v.
std::string keyOf(uint32_t v, int keyLength);

// A whole 1024-byte block of a file, read directly.
std::vector<uint8_t> readBlock(const std::string& path, int32_t block);
void writeBytes(const std::string& path, int64_t offset, const void* bytes, size_t length);
int64_t fileSize(const std::string& path);

// Walks the tree of an index file: block 0's header, every node's free bytes
// and counts, ascending entries, each parent key equal to the highest key of
// its child, no block reached twice, and the leaves equal to `expected`
// (ascending keys with their record numbers).
::testing::AssertionResult checkTree(const std::string& path,
                                     const std::vector<std::pair<std::string, int32_t>>& expected);

// One temporary directory per test; the engine's settings are reset.
class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const char* name) const { return dir + "/" + name; }
  // Creates `name` and opens it with `buffers` cached levels into h.
  void createOpen(const char* name, int keyLength, uint32_t maxRecords, int buffers = IS_MAX_LEVELS);
  int insert(uint32_t v, int32_t recno);
  int remove(uint32_t v);
  // A find: answers the error, the key and number found in *key / *recno.
  int find(std::string* key, int32_t* recno, int mode, int operation = IS_OP_FIND);

  std::string dir;
  std::string file;
  IS_FILE_T h{};
  bool opened = false;
  int keyLength = 0;
};

}  // namespace bt
