// The fixture of the tests over a file-mode database (btrddfdb.h).
#include <cstdio>

#include "btrddfdb.h"
#include "platform/recmgr/recmgr.h"

// Prepares a file-mode database for a test: a dictionary, the CUSTOMER table entered in it, and an
// empty CUSTOMER.BTR. The dictionary has to exist before a table can be added, and the data file
// takes its keys from the same description, so the two agree. Tests then open a table through the
// driver, or read the FILE.DDF rows directly through record manager calls.
void DdfTest::SetUp() {
  BtrTest::SetUp();
  useDictionaries();
  customer_ = customerTable();
  ASSERT_EQ(ddfCreate(dir_, BTR_DEFAULT_DDF_OWNER), 0);
  ASSERT_EQ(ddfAddTable(dir_, BTR_DEFAULT_DDF_OWNER, customer_), 0);
  ASSERT_EQ(rmCreateFile(path("CUSTOMER.BTR"), 38, keySegmentsOf(customer_)), 0);
}

BTR_TABLE_T* DdfTest::open(const std::string& name, int32_t file, int32_t mode) {
  std::string text = name;
  if (btrFileOpen(text.data(), mode, &file) != 0) return nullptr;
  return mxbtrTableOf(file);
}

std::string DdfTest::fileRows() {
  std::string out;
  uint8_t block[RM_POSITION_BLOCK] = {}, key[256] = {};
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s", path("FILE.DDF").c_str());
  char owner[16] = {};
  std::snprintf(owner, sizeof owner, "%s", BTR_DEFAULT_DDF_OWNER);
  uint32_t length = 16;
  if (BTRCALLID(RM_OP_OPEN, block, owner, &length, key, 255, 0, nullptr) != 0) return "not open";
  uint8_t row[97];
  for (uint16_t op = RM_OP_GET_FIRST;; op = RM_OP_GET_NEXT) {
    // The call may write the returned length here, so it is set again before each read.
    length = sizeof row;
    if (BTRCALLID(op, block, row, &length, key, 255, 0, nullptr) != 0) break;
    std::string name(reinterpret_cast<char*>(row + 2), 20), location(reinterpret_cast<char*>(row + 22), 64);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    while (!location.empty() && location.back() == ' ') location.pop_back();
    // The file id is stored low byte first: bytes 2 and 1 give 258.
    out += std::to_string(row[0] | row[1] << 8) + " " + name + " " + location + "\n";
  }
  BTRCALLID(RM_OP_CLOSE, block, nullptr, nullptr, nullptr, 0, 0, nullptr);
  return out;
}
