// Field values without a server: the column a field number names, hex
// decoding, and the field-name lookup.
#include <gtest/gtest.h>

#include <string>

#include "drvfield.h"
#include "sqlfixture.h"

namespace {
struct SmallTable {
  DRV_TABLE_T table{};
  DRV_COLUMN_T columns[2]{};
  SmallTable() {
    columns[0].field = 1;
    columns[0].columnName = const_cast<char*>("CUST_NAME");
    columns[0].fieldName = const_cast<char*>("NAME");
    columns[1].field = 2;
    columns[1].columnName = const_cast<char*>("CITY");
    table.tableName = const_cast<char*>("T");
    table.file = 9;
    table.columns = columns;
    table.columnCount = 2;
  }
};
}  // namespace

TEST_F(SqlTest, FieldColumnChoice) {
  SmallTable s;
  bool systemRow = false;
  // Rowkey table: field 0 names the operation.
  const char* const operations[] = {".Get_Field_Value", ".Set_Field_Value", ".Fill_Field"};
  for (const char* op : operations) {
    clearErrors();
    EXPECT_EQ(drvFieldColumnChoose(&s.table, 0, op, &systemRow), nullptr);
    EXPECT_EQ(pending(), 77);
    EXPECT_EQ(pendingText(), std::string("Table = T (9) Rowkey table, Fieldnumber = 0, Source = RILLGATE") + op);
  }
  // A field beyond the count is refused, not read past the columns.
  clearErrors();
  EXPECT_EQ(drvFieldColumnChoose(&s.table, 3, ".Get_Field_Value", &systemRow), nullptr);
  EXPECT_EQ(pending(), 77);
  EXPECT_EQ(pendingText(), "[T,3]");
  clearErrors();
  EXPECT_EQ(drvFieldColumnChoose(&s.table, 2, ".Get_Field_Value", &systemRow), &s.columns[1]);
  // A system table without indexes: field 0 is its row number.
  s.table.recnumTable = 1;
  s.table.systemFile = 1;
  EXPECT_EQ(drvFieldColumnChoose(&s.table, 0, ".Get_Field_Value", &systemRow), nullptr);
  EXPECT_TRUE(systemRow);
  EXPECT_EQ(pending(), 0);
}

TEST_F(SqlTest, HexPairsDecodeWithoutTrailingZeros) {
  struct Case {
    const char* hex;
    int32_t bytes;
  };
  const Case cases[] = {{"41420000", 2}, {"0000", 0}, {"410042", 3}, {"", 0}, {"FF", 1}};
  for (const Case& k : cases) {
    char out[16] = {};
    EXPECT_EQ(drvHexDecode(k.hex, 8, out), k.bytes) << k.hex;
  }
  char out[4] = {};
  ASSERT_EQ(drvHexDecode("4142", 8, out), 2);
  EXPECT_EQ(std::string(out, 2), "AB");
  EXPECT_EQ(drvAllBlanks("   x", 3), 1);
  EXPECT_EQ(drvAllBlanks(" ", 3), 0);
  EXPECT_EQ(drvAllBlanks("", 0), 1);
}

TEST_F(SqlTest, FieldMapByDisplayName) {
  SmallTable s;
  ldrRegisterFile(9, &s.table.header);
  struct Case {
    const char* name;
    int32_t field;
    uint16_t error;
  };
  const Case cases[] = {{"recnum", 0, 0}, {"NAME", 1, 0}, {"name", 1, 0}, {"city", 2, 0},
                        {"CUST_NAME", 0, 4100}, {"NOPE", 0, 4100}};
  for (const Case& k : cases) {
    clearErrors();
    EXPECT_EQ(DRV_OP(FieldMap)(9, k.name, 0), k.field) << k.name;
    EXPECT_EQ(pending(), k.error) << k.name;
    if (k.error) {
      EXPECT_EQ(pendingText(), k.name);
    }
  }
  // Mode 1 searches the restructure copy; without one, 4110.
  clearErrors();
  EXPECT_EQ(DRV_OP(FieldMap)(9, "CITY", 1), 0);
  EXPECT_EQ(pending(), 4110);
  SmallTable copy;
  s.table.restructure = &copy.table;
  copy.columns[1].columnName = const_cast<char*>("TOWN");
  clearErrors();
  EXPECT_EQ(DRV_OP(FieldMap)(9, "TOWN", 1), 2);
  EXPECT_EQ(pending(), 0);
  s.table.restructure = nullptr;
  ldrRegisterFile(9, nullptr);
}
