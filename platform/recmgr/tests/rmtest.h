// Fixture of the record manager's tests: a temporary directory, Create
// buffers built from segment lists, and handles that call BTRCALLID the way
// the driver does (128-byte position block, 16-byte client id, key length 255).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/recmgr/recmgr.h"

struct RmSeg {
  uint16_t position;  // 1-based
  uint16_t length;
  uint8_t type;
  uint16_t flags = 0;  // RM_KEY_SEGMENTED is added where another segment follows
  uint8_t acs = 0;
  uint8_t keyNumber = 0;  // written when the file flags carry RM_FILE_KEY_NUMBERS
};
using RmKey = std::vector<RmSeg>;

inline void rmPut16(uint8_t* p, unsigned v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline unsigned rmGet16(const uint8_t* p) { return unsigned(p[0] | p[1] << 8); }
inline uint32_t rmGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A Create buffer.
inline std::vector<uint8_t> rmSpec(uint16_t recordLength, const std::vector<RmKey>& keys,
                                   const std::vector<std::string>& acs = {}, uint16_t fileFlags = 0,
                                   uint16_t pageSize = 4096) {
  std::vector<uint8_t> b(RM_FILE_DEF, 0);
  rmPut16(&b[0], recordLength);
  rmPut16(&b[2], pageSize);
  b[4] = uint8_t(keys.size());
  rmPut16(&b[10], fileFlags);
  for (const auto& key : keys)
    for (size_t i = 0; i < key.size(); ++i) {
      uint8_t s[RM_KEY_DEF] = {};
      rmPut16(s, key[i].position);
      rmPut16(s + 2, key[i].length);
      rmPut16(s + 4, key[i].flags | (i + 1 < key.size() ? RM_KEY_SEGMENTED : 0));
      s[10] = key[i].type;
      s[14] = key[i].keyNumber;
      s[15] = key[i].acs;
      b.insert(b.end(), s, s + RM_KEY_DEF);
    }
  for (const auto& a : acs) b.insert(b.end(), a.begin(), a.end());
  return b;
}

// A collating table that upper-cases ASCII letters.
inline std::string rmUpperAcs() {
  std::string t(RM_ACS_SIZE, '\0');
  t[0] = char(0xAC);
  std::memcpy(&t[1], "UPPER   ", 8);
  for (int c = 0; c < 256; ++c) t[9 + c] = char(c >= 'a' && c <= 'z' ? c - 32 : c);
  return t;
}

// Create (key number -1: refuse an existing file, 0: overwrite).
inline int16_t rmCreateFile(const std::string& path, std::vector<uint8_t> layout, int8_t keyNumber = -1) {
  uint8_t key[255] = {};
  std::memcpy(key, path.data(), path.size());
  uint32_t length = uint32_t(layout.size());
  return BTRCALLID(RM_OP_CREATE, nullptr, layout.data(), &length, key, 255, keyNumber, nullptr);
}

// One open file as a caller holds it.
struct RmHandle {
  uint8_t block[RM_POSITION_BLOCK] = {};
  uint8_t client[RM_CLIENT_ID] = {};
  uint8_t key[255] = {};
  std::vector<uint8_t> data = std::vector<uint8_t>(4096);
  uint32_t length = 0;  // returned data length

  explicit RmHandle(uint16_t serial = 2) {
    client[12] = 'M';
    client[13] = 'X';
    rmPut16(client + 14, serial);
  }
  int16_t call(uint16_t op, int8_t keyNumber) {
    length = uint32_t(data.size());
    return BTRCALLID(op, block, data.data(), &length, key, 255, keyNumber, client);
  }
  int16_t open(const std::string& path, int8_t mode = RM_OPEN_NORMAL) {
    std::memset(key, 0, sizeof key);
    std::memcpy(key, path.data(), path.size());
    length = 0;
    return BTRCALLID(RM_OP_OPEN, block, nullptr, &length, key, 255, mode, client);
  }
  int16_t close() {
    length = 0;
    return BTRCALLID(RM_OP_CLOSE, block, nullptr, &length, nullptr, 0, 0, client);
  }
  // Writes a record of the given bytes (the rest of the record stays zero).
  int16_t write(uint16_t op, const std::string& record, int8_t keyNumber) {
    length = uint32_t(record.size());
    std::memcpy(data.data(), record.data(), record.size());
    return BTRCALLID(op, block, data.data(), &length, key, 255, keyNumber, client);
  }
  // A get by key with `value` as the key buffer.
  int16_t find(uint16_t op, int8_t keyNumber, const std::string& value) {
    std::memset(key, 0, sizeof key);
    std::memcpy(key, value.data(), value.size());
    return call(op, keyNumber);
  }
  std::string record() const { return std::string(reinterpret_cast<const char*>(data.data()), length); }
  uint32_t blockPosition() const { return rmGet32(block + RM_POSITION_OFFSET); }
  uint32_t position() {
    std::vector<uint8_t> saved = data;
    data.assign(4, 0);
    const int16_t status = call(RM_OP_GET_POSITION, 0);
    const uint32_t pos = status == 0 ? rmGet32(data.data()) : 0;
    data = saved;
    return pos;
  }
  uint32_t recordCount() {
    std::vector<uint8_t> saved = data;
    data.assign(4096, 0);
    const uint32_t n = call(RM_OP_STAT, -1) == 0 ? rmGet32(data.data() + 6) : UINT32_MAX;
    data = saved;
    return n;
  }
};

class RmTest : public ::testing::Test {
 protected:
  std::string dir;

  void SetUp() override {
    char templ[] = "/tmp/recmgrtestXXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir = templ;
  }
  void TearDown() override {
    recmgrTestControl(RM_TEST_CLEAR, 0, 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::string file(const std::string& name) const { return dir + "/" + name; }

  static int16_t create(const std::string& path, std::vector<uint8_t> layout, int8_t keyNumber = -1) {
    return rmCreateFile(path, std::move(layout), keyNumber);
  }

  // The names in the directory, to show what an operation left behind.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// A record of `length` zero bytes with `bytes` at 0-based `offset`.
inline std::string rmRecord(size_t length, size_t offset, const std::string& bytes) {
  std::string r(length, '\0');
  r.replace(offset, bytes.size(), bytes);
  return r;
}
