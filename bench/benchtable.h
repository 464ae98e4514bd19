// The benchmark table shared by the native-engine benchmarks: a million rows
// of three fields (NAME 8 characters, NUM a 4-byte number, CITY 10
// characters) in a fixed shuffled order, and the native table that holds
// them with one index on NAME (ignoring case) and NUM.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "natfile.h"
#include "natops.h"

namespace benchtable {

enum : int { ROW_COUNT = 1000000, NAME_BYTES = 8, NUM_BYTES = 4, CITY_BYTES = 10, FILE_NUMBER = 1 };
enum : uint32_t { RECORD_LENGTH = NAME_BYTES + NUM_BYTES + CITY_BYTES };

struct Row {
  char name[NAME_BYTES + 1];
  int num;
  char city[CITY_BYTES + 1];
};

// 50000 names, each with 20 numbers: every key is unique.
inline std::vector<Row> makeRows() {
  std::vector<Row> rows(ROW_COUNT);
  for (int i = 0; i < ROW_COUNT; ++i) {
    uint32_t name = uint32_t(i % 50000) * 7919u % 50000u;
    for (int j = NAME_BYTES - 1; j >= 0; --j, name /= 26) rows[size_t(i)].name[j] = char('a' + name % 26);
    rows[size_t(i)].name[NAME_BYTES] = 0;
    rows[size_t(i)].num = i / 50000;
    std::snprintf(rows[size_t(i)].city, sizeof rows[size_t(i)].city, "CITY%06d", i % 977);
  }
  std::shuffle(rows.begin(), rows.end(), std::mt19937(12345u));
  return rows;
}

// Creates the table at `root` and opens it as FILE_NUMBER (its index files
// not opened); true on success.
inline bool createTable(const std::string& root) {
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, RECORD_LENGTH, 3, ROW_COUNT);
  dmSetRootName(cf, "bench");
  NAT_FIELD_T name{1, NAME_BYTES, NAT_ASCII, 0, 1, 0, 0};
  NAT_FIELD_T num{NAME_BYTES + 1, NUM_BYTES, NAT_NUMERIC, 0, 1, 0, 0};
  NAT_FIELD_T city{NAME_BYTES + NUM_BYTES + 1, CITY_BYTES, NAT_ASCII, 0, 0, 0, 0};
  dmSetField(cf, 1, &name);
  dmSetField(cf, 2, &num);
  dmSetField(cf, 3, &city);
  NAT_INDEX_T index{};
  index.segments = 2;
  index.field[0] = 1;
  index.flags[0] = NAT_SEGMENT_IGNORE_CASE;
  index.field[1] = 2;
  dmSetIndex(cf, 1, &index);
  cf->fieldNames = static_cast<char*>(std::calloc(3, NAT_FIELD_NAME_SIZE));
  std::strcpy(cf->fieldNames, "NAME");
  std::strcpy(cf->fieldNames + NAT_FIELD_NAME_SIZE, "NUM");
  std::strcpy(cf->fieldNames + 2 * NAT_FIELD_NAME_SIZE, "CITY");
  bool failed = dmCreate(root.c_str(), cf);
  std::free(cf->fieldNames);
  cf->fieldNames = nullptr;
  dmFreeFile(cf);
  return !failed && !dmOpen(FILE_NUMBER, root.c_str());
}

}  // namespace benchtable
