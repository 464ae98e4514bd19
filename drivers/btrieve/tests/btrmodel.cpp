/*
 * Builds a table definition in memory from a field list, using the driver's own model functions,
 * and converts bytes to and from hex text. The constructor starts from a zeroed table with its
 * defaults, appends the fields and ends in rebind, which has to be called again after a later edit
 * of the fields.
 */
#include "btrmodel.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

TestTable::TestTable(const std::vector<FieldSpec>& fields, const char* name) {
  table = static_cast<BTR_TABLE_T*>(std::calloc(1, sizeof(BTR_TABLE_T)));
  mxbtrTableDefInit(table);
  mxbtrStrReplace(&table->def.name, name);
  mxbtrFieldCreateDefault(table);
  mxbtrIndexCreateDefault(table);
  for (const FieldSpec& s : fields) {
    int32_t n = table->def.fieldCount + 1;
    mxbtrFieldInsert(table, n);
    BTR_FIELD_T* f = field(n);
    mxbtrStrReplace(&f->name, s.name);
    f->mxType = s.mxType;
    f->btrType = s.btrType;
    f->offset = s.offset;
    f->length = s.length;
    f->size = s.size;
    f->decimals = s.decimals;
  }
  rebind();
}

void TestTable::addIndex(const std::vector<int32_t>& fields, uint16_t keyFlags) {
  mxbtrIndexAppend(table);
  int32_t x = table->def.indexCount;
  mxbtrSegmentAdd(table, x, static_cast<int32_t>(fields.size()));
  BTR_INDEX_T& index = table->def.indexes[x];
  for (size_t s = 0; s < fields.size(); ++s) {
    // The vector counts from 0 but the segments from 1.
    index.segments[s + 1].field = fields[s];
    index.segments[s + 1].keyFlags = keyFlags;
    index.keyLength += field(fields[s])->length;
  }
}

void TestTable::rebind() {
  mxbtrLongvarListBuild(table);
  mxbtrMaxLengthCompute(table);
  mxbtrRecordLengthSet(table, 0);
  mxbtrFileCreateRecordbuffer(table);
}

// Bytes 01 and FF give "01 FF"; the blank goes before each byte but the first, and bytesOf reads
// that form back.
std::string hexOf(const uint8_t* bytes, size_t length) {
  std::string s;
  char two[4];
  for (size_t i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, i ? " %02X" : "%02X", bytes[i]);
    s += two;
  }
  return s;
}

std::vector<uint8_t> bytesOf(const std::string& hex) {
  std::vector<uint8_t> out;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) out.push_back(static_cast<uint8_t>(std::strtoul(pair.c_str(), nullptr, 16)));
  return out;
}
