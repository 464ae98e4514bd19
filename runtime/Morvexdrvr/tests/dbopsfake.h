// A scripted driver for the record operations and transactions: files with
// attribute answers set by the test, NUMBER fields, and a log of every
// driver call in order.
#pragma once
#include <gtest/gtest.h>

#include "dbfixture.h"

#include <map>
#include <string>
#include <vector>

#include "dbops.h"
#include "dbtrans.h"
#include "mxerror.h"

struct OPS_FAKE_FILE_T {
  FILE_RECORD_T record;  // first: the interface sees this
  int32_t status = 0, mode = 0, changed = 0, lastIndex = 2, fields = 4;
  int32_t isSystem = 0, recordsUsed = 0, identityFile = 0, identityField = 0, recnumType = 0;
  int32_t counterKept = 1;
  std::map<int32_t, int32_t> fieldIndex;  // main index per field, 0 when none
  std::map<int32_t, int32_t> segments;    // segment count per index
  std::map<int32_t, NUMBER_T> values;
  std::string name;
  int32_t recordCount = -1;               // with 0 or more, finds walk records 1..count
  int32_t cursor = 0;                     // record in the buffer, 0 when cleared
  std::map<int32_t, int32_t> types;       // MX_FIELD_TYPE, ASCII when not set
  std::map<int32_t, std::string> names;   // field names; none: every name maps to 3
};

struct OPS_FAKE_T {
  std::vector<std::string> log;
  std::map<int32_t, OPS_FAKE_FILE_T> files;  // registered ones
  std::map<std::string, uint16_t> failOn;    // call text -> error it posts
  std::vector<std::string> puts;             // "file.field=text" of every text put
  int32_t lastIndex = 2, fields = 4;         // of files opened by FileOpen
  int32_t isSystem = 0;
  std::map<std::string, int32_t> identityOf;  // identity system file by opened name
};
extern OPS_FAKE_T ops;
extern DRIVER_TABLE_T opsTable;

class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  DB_TEST_DIR_T dir;  // holds the file list
  static void reset();
  // Registers file n with the fake driver (field count as Open stores it).
  OPS_FAKE_FILE_T& openFile(int32_t file);
  // The log since the last call of taken(), then empties it.
  static std::vector<std::string> taken();
};

NUMBER_T opsNumber(int32_t value);
int32_t opsInt(const NUMBER_T& n);
