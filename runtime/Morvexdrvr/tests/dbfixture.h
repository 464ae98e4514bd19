// A clean database interface for each test, and a fake driver whose
// attribute and field operations record their calls.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dbapi.h"
#include "mxerror.h"

struct FAKE_DRIVER_T {
  int32_t calls;
  int32_t file, a, b, id, value, flag;
  std::string text;          // last text set
  int32_t recnumTableType;   // answer to MX_FILE_RECNUM_TABLE_TYPE
  const char* physicalName;  // answer to MX_FILE_PHYSICAL_NAME
  const char* fieldName;     // answer to MX_FIELD_NAME
  const char* recordNumber;  // field 0 as text
  uint16_t errorOnFieldName; // posted while answering MX_FIELD_NAME
};
extern FAKE_DRIVER_T fake;
extern DRIVER_TABLE_T fakeTable;

// A file record of the fake driver.
struct FAKE_FILE_T {
  FILE_RECORD_T record;
};

// A temporary directory on the search list holding a file list of 4096
// empty entries.
struct DB_TEST_DIR_T {
  std::string path;
  DB_TEST_DIR_T();
  ~DB_TEST_DIR_T();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override { dbResetAll(); }
  void TearDown() override { dbResetAll(); }
  DB_TEST_DIR_T dir;

  // Registers `file` with a record of the fake driver.
  FILE_RECORD_T* openFake(int32_t file);

 public:
  static void dbResetAll();
  FAKE_FILE_T records[8];
  int32_t used = 0;
};

std::string pendingText();
