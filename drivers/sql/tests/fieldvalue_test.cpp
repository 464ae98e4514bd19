// Field values without a server: the column a field number names, hex
// decoding, and the field-name lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dbapi.h"
#include "drvfield.h"
#include "sqlfixture.h"

namespace {
// A table with two columns and no server behind it. It points into its own column array, so a copy
// would still refer to the columns of the original. The first column has a display name besides
// its column name, the second does not.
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
  // Set by the chooser when field 0 stands for a row number, because the null it returns then
  // looks the same as a refusal.
  bool systemRow = false;
  // Rowkey table: field 0 names the operation.
  const char* const operations[] = {".Get_Field_Value", ".Set_Field_Value", ".Fill_Field"};
  // The operation name is added to "RILLGATE" at the end of the message, so the error tells which
  // call asked for field 0.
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
  // Null without a pending error: the flag is what tells the caller to go on with the row number.
  EXPECT_EQ(drvFieldColumnChoose(&s.table, 0, ".Get_Field_Value", &systemRow), nullptr);
  EXPECT_TRUE(systemRow);
  EXPECT_EQ(pending(), 0);
}

TEST_F(SqlTest, HexPairsDecodeWithoutTrailingZeros) {
  struct Case {
    const char* hex;
    int32_t bytes;
  };
  // "41420000" is four bytes, of which the two zeros at the end are dropped, leaving 2. In
  // "410042" the zero lies inside the value, so all three bytes count.
  const Case cases[] = {{"41420000", 2}, {"0000", 0}, {"410042", 3}, {"", 0}, {"FF", 1}};
  for (const Case& k : cases) {
    char out[16] = {};
    EXPECT_EQ(drvHexDecode(k.hex, 8, out), k.bytes) << k.hex;
  }
  char out[4] = {};
  ASSERT_EQ(drvHexDecode("4142", 8, out), 2);
  EXPECT_EQ(std::string(out, 2), "AB");
  // Only the first three characters are examined, so the x goes unseen. In the next check the text
  // ends before three blanks are found and fails, while a length of 0 passes.
  EXPECT_EQ(drvAllBlanks("   x", 3), 1);
  EXPECT_EQ(drvAllBlanks(" ", 3), 0);
  EXPECT_EQ(drvAllBlanks("", 0), 1);
}

TEST_F(SqlTest, FieldMapByDisplayName) {
  SmallTable s;
  // The lookup gets just a file number, so the table has to be registered under 9 first.
  ldrRegisterFile(9, &s.table.header);
  struct Case {
    const char* name;
    int32_t field;
    uint16_t error;
  };
  // "recnum" and an unknown name both return 0, and only the error 4100 tells them apart.
  // CUST_NAME is not found because the display name NAME takes its place, while CITY has none and
  // answers to its column name. Case is ignored.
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
  // TOWN exists in the copy alone, so finding it proves that mode 1 searched there.
  EXPECT_EQ(DRV_OP(FieldMap)(9, "TOWN", 1), 2);
  EXPECT_EQ(pending(), 0);
  // Both tables are local, so the link and the registration are removed before they go out of
  // scope.
  s.table.restructure = nullptr;
  ldrRegisterFile(9, nullptr);
}

namespace {
// One open table of the given columns on a hand-made connection, registered
// under file 9; each column gets a value buffer.
struct ValueTable {
  DRV_CONNECTION_T connection{};
  DRV_TABLE_T table{};
  std::vector<DRV_COLUMN_T> columns;
  // The connection is given the conventions in which values are stored: a decimal point and
  // military dates with dashes. The runtime's own conventions may differ, and the date test relies
  // on that. The table points into this object and the destructor frees the buffers, so it must
  // not be copied.
  explicit ValueTable(std::vector<DRV_COLUMN_T> cols) : columns(std::move(cols)) {
    connection.defaults.decimalSeparator = '.';
    connection.defaults.dateFormat = DRV_DATE_MILITARY;
    connection.defaults.dateSeparator = '-';
    connection.highChar[0] = '~';
    // Fields are numbered from 1 in the order given, and the buffers are allocated from the sizes
    // column() has set.
    for (size_t i = 0; i < columns.size(); ++i) {
      columns[i].field = static_cast<int32_t>(i) + 1;
      columns[i].active = 1;
      drvColumnBuffersAlloc(&columns[i]);
    }
    table.connection = &connection;
    table.tableName = const_cast<char*>("T");
    table.file = 9;
    table.recnumTable = 0;
    table.columns = columns.data();
    table.columnCount = static_cast<int32_t>(columns.size());
    ldrRegisterFile(9, &table.header);
  }
  // The file is unregistered first, so that number 9 no longer leads to buffers about to be freed.
  ~ValueTable() {
    ldrRegisterFile(9, nullptr);
    for (DRV_COLUMN_T& c : columns) {
      drvMemFree(&c.value);
      drvMemFree(&c.savedValue);
    }
  }
  DRV_COLUMN_T& col(int32_t field) { return columns[field - 1]; }
  // Writes straight into the buffer, past the driver's change test, so the table's changed flag
  // stays as it was. The value has to fit the buffer size.
  void set(int32_t field, const char* value) {
    std::strcpy(col(field).value, value);
    col(field).assigned = 1;
  }
};

DRV_COLUMN_T column(int32_t type, int16_t sqlType, int32_t size, int32_t length, int16_t digits = 0) {
  DRV_COLUMN_T c{};
  c.fieldType = type;
  c.sqlType = sqlType;
  c.columnSize = size;
  // Three more than the column size is just enough for a decimal with sign, point and terminator:
  // "-9999.99" with six digits takes nine bytes.
  c.bufferSize = size + 3;
  c.length = length;
  c.decimalDigits = digits;
  c.columnName = const_cast<char*>("C");
  return c;
}

// An offset and length of 0 read the whole field. The returned length is handed out separately,
// since trailing blanks count in it.
std::string get(int32_t field, int32_t offset = 0, int32_t length = 0, int32_t* result = nullptr) {
  char out[256] = {};
  int32_t n = DRV_OP(FieldGetString)(9, field, out, offset, length);
  if (result) *result = n;
  return std::string(out, n > 0 ? static_cast<size_t>(n) : 0);
}
}  // namespace

TEST_F(SqlTest, FieldValueReadsAndChangeTests) {
  // The binary column holds four bytes but has a column size of 8, because two hexadecimal
  // characters are stored for each byte.
  ValueTable v({column(DRV_TYPE_ASCII, SQL_CHAR, 10, 10), column(DRV_TYPE_NUMERIC, SQL_DECIMAL, 6, 6, 2),
                column(DRV_TYPE_BINARY, SQL_BINARY, 8, 4)});
  v.set(1, "ABC");
  int32_t n = 0;
  EXPECT_EQ(get(1, 0, 0, &n), "ABC       ");
  EXPECT_EQ(n, 10);
  // A part is padded only to the length asked.
  EXPECT_EQ(get(1, 1, 4, &n), "BC  ");
  EXPECT_EQ(n, 4);
  // Change tests.
  DRV_OP(FieldPutString)(9, 1, "ABC", 0, 0, 0);
  EXPECT_EQ(v.table.changed, 0);
  DRV_OP(FieldPutString)(9, 1, "ABD", 0, 0, 0);
  EXPECT_EQ(v.table.changed, 1);
  EXPECT_STREQ(v.col(1).value, "ABD");
  v.table.changed = 0;
  v.col(1).value[0] = 0;
  // Blanks put into an empty text field count as equal to it.
  DRV_OP(FieldPutString)(9, 1, "   ", 0, 0, 0);
  EXPECT_EQ(v.table.changed, 0);
  // An empty text into a NULL numeric whose buffer shows 0.
  v.set(2, "0");
  v.col(2).isNull = 1;
  // The old state is NULL, so this must count as a change: the NULL mark goes and the buffer
  // becomes empty instead of keeping its "0".
  DRV_OP(FieldPutString)(9, 2, "", 0, 0, 0);
  EXPECT_EQ(v.col(2).isNull, 0);
  EXPECT_STREQ(v.col(2).value, "");
  // Binary values are kept as hexadecimal pairs.
  DRV_OP(FieldPutString)(9, 3, "AB", 0, 2, 0);
  EXPECT_STREQ(v.col(3).value, "4142");
  EXPECT_EQ(get(3), "AB");
  // Two zero bytes are trailing zeros, and those are dropped when the pairs are decoded.
  v.set(3, "0000");
  EXPECT_EQ(get(3), "");
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(SqlTest, FieldValueDatesAndSeparators) {
  ValueTable v({column(DRV_TYPE_DATE, SQL_TYPE_DATE, 10, 10), column(DRV_TYPE_NUMERIC, SQL_DECIMAL, 6, 8, 2)});
  // The runtime now uses US dates, slashes and decimal commas, while the values stay stored in the
  // connection's form. The calls have to convert in both directions.
  ldrSetAttribute(0, 0, 0, MX_DATE_FORMAT, DRV_DATE_USA);
  ldrSetAttribute(0, 0, 0, MX_DATE_SEPARATOR, '/');
  ldrSetAttribute(0, 0, 0, MX_DECIMAL_SEPARATOR, ',');
  v.set(1, "1999-12-31");
  EXPECT_EQ(get(1), "12/31/1999");
  // Emptied so that the expected date can only come from the put and not from the earlier value.
  v.col(1).value[0] = 0;
  v.col(1).assigned = 0;
  DRV_OP(FieldPutString)(9, 1, "12/31/1999", 0, 0, 0);
  EXPECT_STREQ(v.col(1).value, "1999-12-31");
  // The runtime's conventions are put back after the call.
  EXPECT_EQ(ldrGetAttribute(0, 0, 0, MX_DATE_FORMAT), DRV_DATE_USA);
  EXPECT_EQ(ldrGetAttribute(0, 0, 0, MX_DATE_SEPARATOR), '/');
  v.set(2, "12.50");
  EXPECT_EQ(get(2), "12,50");
  DRV_OP(FieldPutString)(9, 2, "3,25", 0, 0, 0);
  EXPECT_STREQ(v.col(2).value, "3.25");
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(SqlTest, FieldFillPerSqlType) {
  struct Case {
    DRV_COLUMN_T column;
    const char* low;
    const char* high;
  };
  // The limits follow from type and size: DECIMAL(6,2) leaves four digits before the point, hence
  // 9999.99. Integer lows mirror the highs, so SMALLINT stops at -32767. The CHAR(3) high value
  // runs to the end of its six-byte buffer, giving five high characters and a terminator.
  const Case cases[] = {
      {column(DRV_TYPE_NUMERIC, SQL_DECIMAL, 6, 8, 2), "-9999.99", "9999.99"},
      {column(DRV_TYPE_NUMERIC, SQL_BIT, 1, 1), "0", "1"},
      {column(DRV_TYPE_NUMERIC, SQL_TINYINT, 4, 4), "-127", "127"},
      {column(DRV_TYPE_NUMERIC, SQL_SMALLINT, 6, 6), "-32767", "32767"},
      {column(DRV_TYPE_NUMERIC, SQL_INTEGER, 11, 11), "-2147483647", "2147483647"},
      {column(DRV_TYPE_ASCII, SQL_GUID, 36, 36), "00000000-0000-0000-0000-000000000000",
       "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"},
      {column(DRV_TYPE_DATE, SQL_TYPE_TIMESTAMP, 19, 10), "", "2500-01-01"},
      {column(DRV_TYPE_ASCII, SQL_CHAR, 3, 3), "", "~~~~~"},
  };
  for (const Case& k : cases) {
    // A new table for each case. The column description is copied before any buffer is allocated,
    // so the case table itself owns no memory.
    ValueTable v({k.column});
    // The last argument chooses the end of the range: 1 fills the low value and sets the state to
    // -1, 0 fills the high value and sets it to 1.
    DRV_OP(FieldFill)(9, 1, 1);
    EXPECT_STREQ(v.col(1).value, k.low) << k.high;
    EXPECT_EQ(v.col(1).fieldState1, -1);
    DRV_OP(FieldFill)(9, 1, 0);
    EXPECT_STREQ(v.col(1).value, k.high);
    EXPECT_EQ(v.col(1).fieldState1, 1);
    EXPECT_EQ(pending(), 0) << pendingText();
  }
  // Unsigned types fill low with 0.
  ValueTable v({column(DRV_TYPE_NUMERIC, SQL_INTEGER, 10, 10)});
  // The type list lets the driver recognize the column as unsigned. In the case above, without
  // such a list, the same SQL type filled low with -2147483647.
  DRV_TYPE_ENTRY_T type{const_cast<char*>("int unsigned"), SQL_INTEGER, 0, 1, 10, nullptr};
  v.connection.types = &type;
  v.connection.typeCount = 1;
  DRV_OP(FieldFill)(9, 1, 1);
  EXPECT_STREQ(v.col(1).value, "0");
}

TEST_F(SqlTest, FieldValueRowNumbersAndSelectList) {
  ValueTable v({column(DRV_TYPE_ASCII, SQL_CHAR, 4, 4)});
  // A system table without indexes answers its row number on field 0.
  v.table.recnumTable = 1;
  v.table.systemFile = 1;
  v.table.systemRow = 1;
  v.table.status = 1;
  EXPECT_EQ(get(0), "1");
  // Putting 0 clears the row number and with it the active status of the record.
  DRV_OP(FieldPutString)(9, 0, "0", 0, 0, 0);
  EXPECT_EQ(v.table.systemRow, 0);
  EXPECT_EQ(v.table.status, 0);
  // For field 0 the high fill is the largest 32-bit signed number.
  DRV_OP(FieldFill)(9, 0, 0);
  EXPECT_EQ(v.table.systemRow, 2147483647);
  // A column outside the select list refuses puts.
  v.col(1).active = 0;
  // The put is refused with both names in the text, since the column's value would not belong to
  // the selected row.
  DRV_OP(FieldPutString)(9, 1, "X", 0, 0, 0);
  EXPECT_EQ(pending(), 12318);
  EXPECT_EQ(pendingText(), "[T, C]");
  clearErrors();
  // A read-only column refuses a change.
  v.col(1).active = 1;
  v.col(1).readOnlyMode = 3;
  // "X" differs from the stored value, so this is a real change, and that is what the column
  // refuses.
  DRV_OP(FieldPutString)(9, 1, "X", 0, 0, 0);
  EXPECT_EQ(pending(), 12315);
  clearErrors();
  // A field beyond the count.
  EXPECT_EQ(get(2), "");
  EXPECT_EQ(pending(), 77);
}
