// A second process for the record manager's tests:
//   recmgrpeer PATH count       prints "records=N walked=M" (Stat's count and a Step walk)
//   recmgrpeer PATH open MODE   prints "status=S" of an Open with key number MODE
//   recmgrpeer PATH fill N      inserts records 1..N (a 4-byte id first), prints
//                               "inserted=N" and waits to be killed (60 s at most)
//   recmgrpeer PATH lock ID     in a concurrent transaction reads the record ID (key 0)
//                               with a lock bias, prints "locked=S" and waits to be killed
//   recmgrpeer PATH write ID    in a concurrent transaction inserts the record ID, prints
//                               "writing=S" and waits to be killed
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/recmgr/recmgr.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  uint8_t block[RM_POSITION_BLOCK] = {};
  uint8_t client[RM_CLIENT_ID] = {};
  std::memcpy(client + 12, "PR", 2);
  std::string path = argv[1];
  std::vector<uint8_t> key(path.begin(), path.end());
  key.resize(255, 0);
  const bool openOnly = std::strcmp(argv[2], "open") == 0;
  const int8_t mode = openOnly && argc > 3 ? int8_t(std::atoi(argv[3])) : int8_t(0);
  uint32_t len = 0;
  int16_t status = BTRCALLID(RM_OP_OPEN, block, nullptr, &len, key.data(), 255, mode, client);
  if (openOnly) {
    std::printf("status=%d\n", status);
    if (status == 0) BTRCALLID(RM_OP_CLOSE, block, nullptr, &len, nullptr, 0, 0, client);
    return 0;
  }
  if (status != 0) {
    std::printf("open=%d\n", status);
    return 1;
  }
  std::vector<uint8_t> data(65535);
  if (std::strcmp(argv[2], "fill") == 0 && argc > 3) {
    len = uint32_t(data.size());
    if (BTRCALLID(RM_OP_STAT, block, data.data(), &len, key.data(), 255, -1, client) != 0) return 1;
    const uint32_t recordLength = uint32_t(data[0] | data[1] << 8);
    const int n = std::atoi(argv[3]);
    for (int i = 1; i <= n; ++i) {
      std::fill(data.begin(), data.end(), uint8_t(0));
      std::memcpy(data.data(), &i, 4);
      len = recordLength;
      if ((status = BTRCALLID(RM_OP_INSERT, block, data.data(), &len, key.data(), 255, -1, client)) != 0) {
        std::printf("insert=%d\n", status);
        return 1;
      }
    }
    std::printf("inserted=%d\n", n);
    std::fflush(stdout);
    sleep(60);
    return 0;
  }
  const bool lock = std::strcmp(argv[2], "lock") == 0;
  if ((lock || std::strcmp(argv[2], "write") == 0) && argc > 3) {
    const int id = std::atoi(argv[3]);
    status = BTRCALLID(RM_OP_BEGIN_TRANSACTION + 1500, nullptr, nullptr, &len, nullptr, 0, 0, client);
    len = uint32_t(data.size());
    if (status == 0 && BTRCALLID(RM_OP_STAT, block, data.data(), &len, key.data(), 255, -1, client) != 0) return 1;
    const uint32_t recordLength = uint32_t(data[0] | data[1] << 8);
    std::fill(data.begin(), data.end(), uint8_t(0));
    std::memcpy(data.data(), &id, 4);
    std::fill(key.begin(), key.end(), uint8_t(0));
    std::memcpy(key.data(), &id, 4);
    len = lock ? uint32_t(data.size()) : recordLength;
    if (status == 0)
      status = BTRCALLID(lock ? RM_OP_GET_EQUAL + 400 : RM_OP_INSERT, block, data.data(), &len, key.data(), 255, 0,
                         client);
    std::printf("%s=%d\n", lock ? "locked" : "writing", status);
    std::fflush(stdout);
    sleep(60);
    return 0;
  }
  len = uint32_t(data.size());
  status = BTRCALLID(RM_OP_STAT, block, data.data(), &len, key.data(), 255, -1, client);
  const uint32_t records = status == 0 ? uint32_t(data[6] | data[7] << 8 | data[8] << 16 | data[9] << 24) : 0;
  int walked = 0;
  for (uint16_t op = RM_OP_STEP_FIRST;; op = RM_OP_STEP_NEXT, ++walked) {
    len = uint32_t(data.size());
    if (BTRCALLID(op, block, data.data(), &len, key.data(), 255, 0, client) != 0) break;
  }
  std::printf("records=%u walked=%d\n", records, walked);
  BTRCALLID(RM_OP_CLOSE, block, nullptr, &len, nullptr, 0, 0, client);
  return 0;
}
