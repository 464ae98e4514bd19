// A table model built from a list of fields for the tests of the definition
// model and the value encoders, released with the object.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "btrdrv.h"

struct FieldSpec {
  const char* name;
  int32_t mxType;
  int32_t btrType;
  int32_t offset;
  int32_t length;
  int32_t size;
  int32_t decimals;
};

class TestTable {
 public:
  // Field 0 is the default identity; the given fields follow as 1..n, then
  // the record length, the record buffer and the long-variable list are set.
  explicit TestTable(const std::vector<FieldSpec>& fields, const char* name = "T");
  ~TestTable() { mxbtrTableFree(table); }
  TestTable(const TestTable&) = delete;
  TestTable& operator=(const TestTable&) = delete;

  BTR_FIELD_T* field(int32_t n) { return &table->def.fields[n]; }
  // Adds an index whose segments are the fields given, key length their sum.
  void addIndex(const std::vector<int32_t>& fields, uint16_t keyFlags = 0);
  // Allocates the buffer and binds the fields again after an edit.
  void rebind();

  BTR_TABLE_T* table;
};

std::string hexOf(const uint8_t* bytes, size_t length);
std::vector<uint8_t> bytesOf(const std::string& hex);
