// Data definition on the scripted driver: the column type chosen from a
// data source's type list, the column names fitted to it, index names, the
// texts of CREATE TABLE, DROP INDEX, CREATE INDEX, emptying and dropping,
// and the layout of the intermediate file.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "drvddl.h"
#include "drvfunc.h"
#include "sqlfixture.h"
#include "tests/support/testfiles.h"

namespace {
// Announcements received by the two callbacks below. It is a global because the callbacks get no
// context argument, and it outlives a single test, so each test clears it before listening.
std::vector<std::string> heard;
// Returning 0 lets the index work go on after each announcement.
int16_t listen(const char* text, int32_t) {
  heard.emplace_back(text);
  return 0;
}
// A nonzero return stops the work: drvIndexesCreate then posts DRVE_CALLBACK_STOP and makes no
// index.
int16_t cancel(const char* text, int32_t) {
  heard.emplace_back(text);
  return 1;
}

// One column of a hand-made definition. A nullable of 0 leads to NOT NULL in CREATE TABLE, and a
// null defaultValue leads to no DEFAULT clause.
struct FIELD_T {
  const char* name;
  int32_t type, length, precision, nullable;
  const char* defaultValue;
};

// Builds table definitions by hand on a scripted connection, runs the driver's DDL routines on
// them and compares the statement texts that reach the scripted ODBC driver. The usual order is
// scripted(), definition(), then hidden columns and indexes, the call under test, and last
// prepared().
class DdlTest : public SqlTest {
 protected:
  // Definitions this fixture owns and frees in TearDown. A test that gives one to the connection
  // has to take it out of here, or it would be freed twice.
  std::vector<DRV_TABLE_T*> made;

  void TearDown() override {
    // Definitions hold no statements; their connections may be gone.
    for (DRV_TABLE_T* d : made) {
      d->connection = nullptr;
      drvTableFree(d);
    }
    SqlTest::TearDown();
  }
  // The scripted data source: NOT NULL and DEFAULT allowed, both index
  // statements, ASC and DESC, and this type list.
  DRV_CONNECTION_T* scripted(const char* dbms = "FakeBase", const char* quote = "\"") {
    // All capabilities and types are set before the login at the end, because the connection takes
    // them over while logging in. A test that wants others afterwards changes the connection's own
    // fields.
    fake->setInfoText(SQL_DBMS_NAME, dbms);
    fake->setInfoText(SQL_IDENTIFIER_QUOTE_CHAR, quote);
    fake->setInfoNumber(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL, 2);
    fake->setInfoNumber(SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE | SQL_CT_COLUMN_DEFAULT, 4);
    fake->setInfoNumber(SQL_DDL_INDEX, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX, 4);
    fake->setInfoNumber(SQL_INDEX_KEYWORDS, SQL_IK_ASC | SQL_IK_DESC, 4);
    fake->setInfoNumber(SQL_MAX_IDENTIFIER_LEN, 11, 2);
    fake->clearTypes();
    // The sizes decide which type a column gets. A numeric field of length 4 fits SMALLINT with 5
    // digits, length 6 needs INTEGER with 10, and length 12 goes to NUMERIC. The order matters as
    // well: TEXT stands before LONG VARCHAR, so it is the one taken for SQL_LONGVARCHAR unless a
    // type name asks for the other.
    fake->addType("SMALLINT", SQL_SMALLINT, 5, nullptr, 0, 0);
    fake->addType("INTEGER", SQL_INTEGER, 10, nullptr, 0, 0);
    fake->addType("NUMERIC", SQL_NUMERIC, 38, "precision,scale", 0, 0);
    fake->addType("CHAR", SQL_CHAR, 255, "length", 0, 0);
    fake->addType("VARCHAR", SQL_VARCHAR, 4000, "max length", 0, 0);
    fake->addType("TEXT", SQL_LONGVARCHAR, 1000000, nullptr, 0, 0);
    fake->addType("LONG VARCHAR", SQL_LONGVARCHAR, 2147483647, nullptr, 0, 0);
    fake->addType("DATE", SQL_DATE, 10, nullptr, 0, 0);
    fake->addType("TIMESTAMP", SQL_TIMESTAMP, 23, nullptr, 0, 0);
    return login("DSN=VXFAKE");
  }
  // A base table's definition on the connection.
  DRV_TABLE_T* definition(DRV_CONNECTION_T* c, const char* name, std::initializer_list<FIELD_T> fields) {
    DRV_TABLE_T* d = nullptr;
    drvMemAllocZero(&d, sizeof *d);
    drvTableInit(d);
    // Registered at once, so the definition is freed even when a later assertion ends the test
    // early.
    made.push_back(d);
    d->connection = c;
    d->isTable = 1;
    drvTextCopy(&d->tableName, name);
    for (const FIELD_T& f : fields) {
      DRV_COLUMN_T* col = drvColumnAppend(d);
      // The append has already counted the new column, so field numbers start at 1 and columns[0]
      // is field 1. Number 0 stays free for the record number.
      col->field = d->columnCount;
      drvTextCopy(&col->columnName, f.name);
      col->fieldType = f.type;
      col->length = f.length;
      col->precision = f.precision;
      col->nullable = static_cast<int16_t>(f.nullable);
      drvTextCopy(&col->defaultValue, f.defaultValue);
      // One byte more than the field's length. An overlap gets none, because it lies over the
      // bytes of its member fields and has no data of its own.
      col->bufferSize = f.type == DRV_TYPE_OVERLAP ? 0 : f.length + 1;
    }
    // Comes after the loop, when the buffer sizes of all columns are known.
    drvRecordOffsetsSet(d);
    return d;
  }
  // Appends a hidden column; kind 1 is used here for the record number and kind 0 for the
  // case-ignored copy of a field. The array may move on each call, so a returned pointer holds
  // only until the next one. Right after the call, hiddenCount is the column's number counted from
  // 1, which is the form hiddenCompanion and recnumColumn store.
  static DRV_HIDDEN_COLUMN_T* hiddenAdd(DRV_TABLE_T* d, int32_t kind, int32_t field, const char* name) {
    d->hidden = static_cast<DRV_HIDDEN_COLUMN_T*>(std::realloc(d->hidden, (d->hiddenCount + 1) * sizeof *d->hidden));
    DRV_HIDDEN_COLUMN_T* h = &d->hidden[d->hiddenCount++];
    *h = DRV_HIDDEN_COLUMN_T{kind, field, nullptr, 0, nullptr};
    drvTextCopy(&h->columnName, name);
    return h;
  }
  // The record-number column RECNUM in front (index 0 on it).
  static void recnumAdd(DRV_TABLE_T* d) {
    // The record number belongs to no field of the table, so its field number is 0 and it carries
    // a column description of its own, with the SQL type already fixed to INTEGER.
    DRV_HIDDEN_COLUMN_T* h = hiddenAdd(d, 1, 0, "RECNUM");
    drvMemAllocZero(&h->column, sizeof(DRV_COLUMN_T));
    h->column->fieldType = DRV_TYPE_NUMERIC;
    h->column->length = 10;
    h->column->sqlType = SQL_INTEGER;
    h->column->columnSize = 10;
    drvTextCopy(&h->column->columnName, "RECNUM");
    d->recnumColumn = d->hiddenCount;
    d->recnumTable = 1;
  }
  // Appends an index with its segments. Field 0 stands for the record number and can only ascend
  // here, since -0 is the same as 0. Without a name the index keeps a null one, and the driver
  // derives it from the table, as in T001.
  static DRV_INDEX_T* indexAdd(DRV_TABLE_T* d, int32_t number, std::initializer_list<int32_t> fields,
                               const char* name = nullptr) {
    DRV_INDEX_T* x = drvIndexAppend(d);
    x->number = number;
    drvTextCopy(&x->name, name);
    drvMemAllocZero(&x->segments, static_cast<uint32_t>(fields.size() * sizeof(DRV_SEGMENT_T)));
    for (int32_t f : fields) {
      // A negative number: a descending segment on that field.
      x->segments[x->segmentCount].field = f < 0 ? -f : f;
      // The count moves on only in this second statement, so both lines write to the same segment.
      x->segments[x->segmentCount++].descending = f < 0;
    }
    // Keeps the highest number whatever order the indexes are added in.
    if (number > d->highestIndex) d->highestIndex = number;
    return x;
  }
  // The statements prepared since the last call, one per line.
  std::string prepared() {
    // Collects every prepared statement from the whole log each time and returns only the part
    // after seen_. That offset counts characters of the collected text, not of the log, so other
    // log entries do not disturb it.
    std::string log = fake->log(), out;
    size_t at = 0;
    while ((at = log.find("prepare ", at)) != std::string::npos) {
      size_t end = log.find('\n', at);
      // The 8 is the length of "prepare " with its blank; the statement runs from there to the end
      // of the line.
      out += log.substr(at + 8, end - at - 8) + "\n";
      at = end;
    }
    // If the log was emptied meanwhile, seen_ can lie beyond the collected text, and substr would
    // throw. Taking the size instead yields an empty string.
    std::string all = out.substr(seen_ < out.size() ? seen_ : out.size());
    seen_ = out.size();
    return all;
  }

  // Goes with fake->reset(), which starts a new log. An offset left from the old log would hide
  // the first statements of the new one.
  void restart() { seen_ = 0; }

 private:
  size_t seen_ = 0;
};
}  // namespace

TEST_F(DdlTest, ColumnTypeFromTheDataSourcesTypeList) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  // The test puts filtered copies of the type list on the connection, so the original array and
  // its count are kept for putting back at the end.
  DRV_TYPE_ENTRY_T* own = c->types;
  int32_t ownCount = c->typeCount;
  std::vector<DRV_TYPE_ENTRY_T> all(own, own + ownCount);
  struct CASE_T {
    int32_t type, length, precision;
    int16_t odbc;
    const char* without;   // a type name the data source lacks here
    const char* typeName;  // asked for by the intermediate file
    const char* text;
    int16_t sqlType;
  };
  // A type that is missing or too small leads on to the next in the fallback chain. A length of
  // 300 exceeds the 255 of CHAR and goes to VARCHAR, and without VARCHAR to TEXT. Decimals rule
  // out the integer types, so a field of 7,2 becomes NUMERIC although INTEGER has 10 digits.
  const CASE_T cases[] = {
      {DRV_TYPE_NUMERIC, 4, 0, 3, nullptr, nullptr, "SMALLINT", SQL_SMALLINT},
      {DRV_TYPE_NUMERIC, 12, 0, 3, nullptr, nullptr, "NUMERIC(12,0)", SQL_NUMERIC},
      {DRV_TYPE_NUMERIC, 7, 2, 3, nullptr, nullptr, "NUMERIC(7,2)", SQL_NUMERIC},
      {DRV_TYPE_NUMERIC, 6, 0, 3, nullptr, nullptr, "INTEGER", SQL_INTEGER},
      {DRV_TYPE_NUMERIC, 4, 0, 3, "SMALLINT", nullptr, "INTEGER", SQL_INTEGER},
      {DRV_TYPE_ASCII, 20, 0, 3, nullptr, nullptr, "CHAR(20)", SQL_CHAR},
      {DRV_TYPE_ASCII, 300, 0, 3, nullptr, nullptr, "VARCHAR(300)", SQL_VARCHAR},
      {DRV_TYPE_ASCII, 300, 0, 3, "VARCHAR", nullptr, "TEXT", SQL_LONGVARCHAR},
      {DRV_TYPE_TEXT, 80, 0, 3, nullptr, nullptr, "VARCHAR(80)", SQL_VARCHAR},
      {DRV_TYPE_DATE, 10, 0, 2, nullptr, nullptr, "DATE", SQL_DATE},
      {DRV_TYPE_DATE, 10, 0, 2, "DATE", nullptr, "TIMESTAMP", SQL_TIMESTAMP},
      // An ODBC 3 driver without the ODBC 3 date types: its old ones serve.
      {DRV_TYPE_DATE, 10, 0, 3, nullptr, nullptr, "DATE", SQL_DATE},
      // A type name picks that entry of its SQL type.
      {DRV_TYPE_TEXT, 80, 0, 3, nullptr, "LONG VARCHAR", "LONG VARCHAR", SQL_LONGVARCHAR},
      {DRV_TYPE_ASCII, 20, 0, 3, nullptr, "VARCHAR", "VARCHAR(20)", SQL_VARCHAR},
      // Nothing fits: no type text, the server refuses the statement.
      {DRV_TYPE_BINARY, 16, 0, 3, nullptr, nullptr, "", 0},
      {DRV_TYPE_ASCII, 20, 0, 3, nullptr, "NOSUCHTYPE", "", 0},
  };
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " " + std::to_string(k.length));
    // Lives for one row only. The connection points into it, so nothing may use the connection's
    // types after the loop until the original array is back.
    std::vector<DRV_TYPE_ENTRY_T> types;
    for (const DRV_TYPE_ENTRY_T& e : all)
      if (!k.without || std::strcmp(e.typeName, k.without) != 0) types.push_back(e);
    c->types = types.data();
    c->typeCount = static_cast<int32_t>(types.size());
    c->odbcVersion = k.odbc;
    DRV_COLUMN_T col{};
    col.field = 1;
    col.fieldType = k.type;
    col.length = k.length;
    col.precision = k.precision;
    drvTextCopy(&col.typeName, k.typeName);
    DRV_TEXT_T text{};
    // The call succeeds even when no type fits. That outcome shows only as an empty text together
    // with an sqlType of 0.
    ASSERT_TRUE(drvColumnTypeText(c, &col, &text));
    EXPECT_EQ(std::string(drvTextOf(&text)), k.text);
    EXPECT_EQ(col.sqlType, k.sqlType);
    // A type name that found its entry is dropped.
    if (k.sqlType != 0) {
      EXPECT_EQ(col.typeName, nullptr);
    }
    drvTextFree(&text);
    // A name that found no entry, such as NOSUCHTYPE, is still held by the column and has to be
    // freed here.
    drvMemFree(&col.typeName);
  }
  c->types = own;  // the connection frees its own array
  c->typeCount = ownCount;
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(DdlTest, FallbackChainEndsAtZero) {
  // Pairs of a type and the one tried after it. Zero ends the chain and maps to itself, so a
  // caller has to stop there. The old and the new ODBC date types have separate chains, and
  // SQL_TINYINT passes over SQL_SMALLINT.
  const int16_t chain[][2] = {
      {SQL_TINYINT, SQL_INTEGER}, {SQL_SMALLINT, SQL_INTEGER}, {SQL_INTEGER, SQL_NUMERIC},
      {SQL_NUMERIC, SQL_DECIMAL}, {SQL_DECIMAL, SQL_FLOAT}, {SQL_FLOAT, SQL_REAL}, {SQL_REAL, SQL_DOUBLE},
      {SQL_DOUBLE, 0}, {SQL_CHAR, SQL_VARCHAR}, {SQL_VARCHAR, SQL_LONGVARCHAR}, {SQL_LONGVARCHAR, 0},
      {SQL_BINARY, SQL_VARBINARY}, {SQL_VARBINARY, SQL_LONGVARBINARY}, {SQL_DATE, SQL_TIMESTAMP},
      {SQL_TYPE_DATE, SQL_TYPE_TIMESTAMP}, {SQL_TIMESTAMP, 0}, {0, 0},
  };
  for (const auto& step : chain) EXPECT_EQ(drvSqlTypeFallback(step[0]), step[1]) << step[0];
}

TEST_F(DdlTest, ColumnNamesFitTheDataSource) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  c->maxColumnName = 10;
  // Both CUSTOMERNAME fields shorten to CUSTOMERNA. The first keeps that name. For the third, the
  // number 1 over the last letter gives CUSTOMERN1, which the second field already holds, so it
  // becomes CUSTOMERN2.
  DRV_TABLE_T* d = definition(c, "T", {{"CUSTOMERNAME_A", 0, 5, 0, 1, nullptr},
                                       {"CUSTOMERN1", 0, 5, 0, 1, nullptr},
                                       {"CUSTOMERNAME_B", 0, 5, 0, 1, nullptr},
                                       {"RECNUM", 1, 6, 0, 1, nullptr},
                                       {"CODE", 0, 5, 0, 1, nullptr},
                                       {"Code2", 0, 5, 0, 1, nullptr}});
  recnumAdd(d);
  // These two differ only in case, so the test also shows that runtime names are compared without
  // regard to case.
  drvTextCopy(&d->columns[4].fieldName, "Code");
  drvTextCopy(&d->columns[5].fieldName, "CODE");
  drvColumnNamesNormalize(d);
  ASSERT_EQ(pending(), 0) << pendingText();
  // Cut to 10, the full name kept for the runtime; a cut name equal to
  // another column's takes the next free number over its end.
  EXPECT_STREQ(d->columns[0].columnName, "CUSTOMERNA");
  EXPECT_STREQ(d->columns[0].fieldName, "CUSTOMERNAME_A");
  EXPECT_STREQ(d->columns[1].columnName, "CUSTOMERN1");
  EXPECT_STREQ(d->columns[2].columnName, "CUSTOMERN2");
  EXPECT_STREQ(d->columns[2].fieldName, "CUSTOMERNAME_B");
  // The hidden record number gives way to the field named RECNUM.
  EXPECT_STREQ(d->columns[3].columnName, "RECNUM");
  // RECNUM has 6 characters and the limit is 10, so the number is added at the end instead of
  // replacing a letter.
  EXPECT_STREQ(d->hidden[0].column->columnName, "RECNUM1");
  // Equal runtime names: the later one is numbered.
  EXPECT_STREQ(d->columns[4].fieldName, "Code");
  // Here the number replaces the last letter, although the name is shorter than the limit.
  EXPECT_STREQ(d->columns[5].fieldName, "COD1");
}

TEST_F(DdlTest, IndexNames) {
  // A max of 0 sets no limit. Numbers are padded to three digits, except 0, which stays a single
  // digit, and longer ones such as 1234 are kept whole. With max 11 the 14 letters of
  // CUSTOMERORDERS are cut to 8 to leave room for 002. One letter of the base is kept even when
  // the result exceeds the limit: T with max 3 gives T045.
  struct CASE_T {
    const char* base;
    int32_t max, number, identifierCase;
    const char* name;
  } cases[] = {
      {"CUSTOMER", 0, 5, SQL_IC_MIXED, "CUSTOMER005"},
      {"CUSTOMER", 0, 0, SQL_IC_MIXED, "CUSTOMER0"},
      {"CUSTOMERORDERS", 11, 2, SQL_IC_UPPER, "CUSTOMER002"},
      {"CustomerOrders", 11, 2, SQL_IC_LOWER, "customer002"},
      {"CustomerOrders", 11, 2, SQL_IC_MIXED, "Customer002"},
      {"T", 3, 45, SQL_IC_MIXED, "T045"},
      {"T", 0, 1234, SQL_IC_MIXED, "T1234"},
  };
  for (const CASE_T& k : cases) {
    // The name is allocated for the caller, who frees it.
    char* name = drvIndexNameBuild(k.base, k.max, k.number, k.identifierCase);
    EXPECT_STREQ(name, k.name);
    drvMemFree(&name);
  }
}

TEST_F(DdlTest, CreateTableText) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  // ID, NAME (case-ignored copy U_NAME), an overlap over both, NOTE.
  DRV_TABLE_T* d = definition(c, "T", {{"ID", DRV_TYPE_NUMERIC, 6, 0, 0, nullptr},
                                       {"NAME", DRV_TYPE_ASCII, 20, 0, 0, "'x'"},
                                       {"OV", DRV_TYPE_OVERLAP, 26, 0, 1, nullptr},
                                       {"NOTE", DRV_TYPE_ASCII, 300, 0, 1, nullptr}});
  recnumAdd(d);
  hiddenAdd(d, 0, 2, "U_NAME");
  // The copy was added after RECNUM, so this stores 2, its number counted from 1.
  d->columns[1].hiddenCompanion = d->hiddenCount;
  // Offset 1 is the first byte of the record, and the length of 26 covers ID with 6 and NAME with
  // 20.
  d->columns[2].offset = 1;
  // Deliberately wrong: 3 is the overlap itself. Only a fresh calculation from offset and length
  // can give the 1 and 2 expected below.
  d->columns[2].overlapFirst = d->columns[2].overlapLast = 3;
  // With 0 as the last argument the case-ignored copy becomes a column of the table, and with 1 it
  // is left out. The table name comes from the argument, so the second call makes a table under
  // another name from the same definition.
  drvTableCreate(d, "T", 0);
  drvTableCreate(d, "T1D5E800", 1);
  // RECNUM leads, and the copy follows its field directly with the same type, default and
  // nullability. The overlap yields no column. DEFAULT stands before NOT NULL.
  EXPECT_EQ(prepared(),
            "CREATE TABLE \"T\" (\"RECNUM\" INTEGER NOT NULL, \"ID\" INTEGER NOT NULL, "
            "\"NAME\" CHAR(20) DEFAULT 'x' NOT NULL, \"U_NAME\" CHAR(20) DEFAULT 'x' NOT NULL, "
            "\"NOTE\" VARCHAR(300))\n"
            "CREATE TABLE \"T1D5E800\" (\"RECNUM\" INTEGER NOT NULL, \"ID\" INTEGER NOT NULL, "
            "\"NAME\" CHAR(20) DEFAULT 'x' NOT NULL, \"NOTE\" VARCHAR(300))\n");
  // The overlap's members are set from its offset and length.
  EXPECT_EQ(d->columns[2].overlapFirst, 1);
  EXPECT_EQ(d->columns[2].overlapLast, 2);
  EXPECT_EQ(pending(), 0) << pendingText();
  // A plain default text stays one literal: its quotes are doubled.
  char* literal = drvDefaultValueParse("O'Brien', x INTEGER");
  EXPECT_STREQ(literal, "'O''Brien'', x INTEGER'");
  drvMemFree(&d->columns[3].defaultValue);
  // The column takes over the allocated literal, which is then freed with the definition; the old
  // value is released first.
  d->columns[3].defaultValue = literal;
  d->columns[1].hiddenCompanion = 0;
  drvTableCreate(d, "T", 1);
  EXPECT_EQ(prepared(),
            "CREATE TABLE \"T\" (\"RECNUM\" INTEGER NOT NULL, \"ID\" INTEGER NOT NULL, "
            "\"NAME\" CHAR(20) DEFAULT 'x' NOT NULL, \"NOTE\" VARCHAR(300) DEFAULT 'O''Brien'', x INTEGER')\n");
  // The server's refusal names the table.
  fake->queueDiag(SQL_ERROR, "42000", 7, "[fake]no type for a column");
  // The queued diagnostic answers the next statement. The expected text carries the table's name
  // in brackets behind the server's own message.
  drvTableCreate(d, "T", 0);
  EXPECT_EQ(pending(), DRVE_ODBC);
  EXPECT_NE(pendingText().find("[fake]no type for a column [T]"), std::string::npos) << pendingText();
}

TEST_F(DdlTest, NamesReachTheServerAsOneIdentifier) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  // A name counts as already quoted only if it begins and ends with the quote and every quote
  // between is doubled. Otherwise the whole name is wrapped and each quote in it doubled: in "a"b"
  // the inner quote stands alone, so it becomes """a""b""". A single quote cannot be opening and
  // closing at once and becomes four.
  const char* cases[][2] = {
      {"plain", "\"plain\""},
      {"\"Given\"", "\"Given\""},  // already in quotes: as written
      {"\"a\"\"b\"", "\"a\"\"b\""},
      {"\"\"", "\"\""},
      {"\"a", "\"\"\"a\""},
      {"\"", "\"\"\"\""},
      {"\"a\"b\"", "\"\"\"a\"\"b\"\"\""},
      {"\"x\" INTEGER); DROP TABLE v; --", "\"\"\"x\"\" INTEGER); DROP TABLE v; --\""},
  };
  for (const auto& k : cases) {
    DRV_TEXT_T text{};
    ASSERT_TRUE(drvTextAppendName(&text, c, k[0]));
    EXPECT_EQ(std::string(drvTextOf(&text)), k[1]) << k[0];
    drvTextFree(&text);
  }
  // A table and a column name that only begin with the quote stay names.
  DRV_TABLE_T* d = definition(c, "\"T\" (x INTEGER); DROP TABLE v; --",
                              {{"\"a\" INTEGER); --", DRV_TYPE_NUMERIC, 6, 0, 1, nullptr}});
  // Everything after the leading quote has to stay inside one identifier, so the server sees one
  // CREATE TABLE with one column and no second statement.
  drvTableCreate(d, d->tableName, 0);
  EXPECT_EQ(prepared(), "CREATE TABLE \"\"\"T\"\" (x INTEGER); DROP TABLE v; --\" (\"\"\"a\"\" INTEGER); --\" INTEGER)\n");
}

TEST_F(DdlTest, MysqlCreatesItsRecordNumberIndexInline) {
  DRV_CONNECTION_T* c = scripted("MySQL", "`");
  ASSERT_NE(c, nullptr) << pendingText();
  c->identityColumn = 1;
  DRV_TABLE_T* d = definition(c, "t", {{"na`me", DRV_TYPE_ASCII, 8, 0, 1, nullptr}});
  recnumAdd(d);
  // The inline index needs both the connection's identity column and this method on the table; the
  // second half of the test changes only the method.
  d->identityMethod = DRV_RID_IDENTITY_COLUMN;
  indexAdd(d, 0, {0});
  drvTableCreate(d, "t", 0);
  // The identity column takes no NOT NULL; inner quotes are doubled.
  EXPECT_EQ(prepared(),
            "CREATE TABLE `t` (`RECNUM` INTEGER, `na``me` CHAR(8), UNIQUE INDEX `t0` (`RECNUM`)) TYPE = InnoDB\n");
  // Its primary index is part of CREATE TABLE: CREATE INDEX leaves it out.
  d->fieldsChanged = 1;
  drvIndexesCreate(d, "t", nullptr);
  EXPECT_EQ(prepared(), "");
  // Record numbers given from outside: no inline index, so CREATE INDEX makes it.
  d->identityMethod = DRV_RID_EXTERNAL;
  drvTableCreate(d, "t", 0);
  drvIndexesCreate(d, "t", nullptr);
  EXPECT_EQ(prepared(),
            "CREATE TABLE `t` (`RECNUM` INTEGER NOT NULL, `na``me` CHAR(8)) TYPE = InnoDB\n"
            "CREATE UNIQUE INDEX `t0` ON `t` (`RECNUM` ASC)\n");
  EXPECT_EQ(pending(), 0) << pendingText();
}

TEST_F(DdlTest, DropIndexNamesTheTableForAccessAndMysql) {
  const char* cases[][2] = {
      {"FakeBase", "DROP INDEX \"T001\"\nDROP INDEX \"srv_name\"\n"},
      {"ACCESS", "DROP INDEX \"T001\" ON \"T\"\nDROP INDEX \"srv_name\" ON \"T\"\n"},
      {"MySQL", "DROP INDEX \"T001\" ON \"T\"\nDROP INDEX \"srv_name\" ON \"T\"\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k[0]);
    fake->reset();
    restart();
    DRV_CONNECTION_T* c = scripted(k[0]);
    ASSERT_NE(c, nullptr) << pendingText();
    DRV_TABLE_T* d = definition(c, "T", {{"ID", DRV_TYPE_NUMERIC, 6, 0, 0, nullptr}});
    // Deleted (named from the table), changed, new (not on the server), kept.
    indexAdd(d, 1, {1})->dropped = 1;
    DRV_INDEX_T* changed = indexAdd(d, 2, {1}, "IX2");
    changed->changed = 1;
    // Differs from the definition's name IX2 on purpose: the index is dropped under the name the
    // server knows.
    drvTextCopy(&changed->serverName, "srv_name");
    DRV_INDEX_T* created = indexAdd(d, 3, {1}, "IX3");
    // Changed but also new, so there is nothing on the server to drop, and IX3 must not appear
    // among the statements.
    created->changed = created->created = 1;
    indexAdd(d, 4, {1}, "IX4");
    // Position 2 is IX3, the one index that does not exist on the server yet.
    for (int32_t i = 0; i < d->indexCount; ++i) d->indexes[i].fromCatalog = i != 2;
    heard.clear();
    // The callback travels as an untyped pointer, so its signature has to be exactly the one the
    // driver calls.
    drvIndexesDrop(d, reinterpret_cast<void*>(&listen));
    EXPECT_EQ(prepared(), k[1]);
    EXPECT_EQ(heard, (std::vector<std::string>{"Deleting index T001.", "Deleting index srv_name."}));
    // A failed drop is posted and the next index follows.
    fake->queueDiag(SQL_ERROR, "42S12", 1, "[fake]no such index");
    // Dropping leaves the marks on the definition, so a second call prepares the same two
    // statements. The queued error hits the first of them, and the second is still sent.
    drvIndexesDrop(d, nullptr);
    EXPECT_EQ(pending(), DRVE_ODBC);
    EXPECT_EQ(prepared(), k[1]);
    clearErrors();
    // Ends the connection, so the next row can log in under another DBMS name. The definition now
    // points to a connection that is gone, which TearDown clears before freeing it.
    DRV_OP(Logout)("DSN=VXFAKE");
  }
}

TEST_F(DdlTest, CreateIndexLeavesOutWhatTheServerCannotHold) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  // Set after the login, over the ASC and DESC that the scripted driver reported. A descending
  // segment can then not be expressed, so BY_NAME is left out as a whole.
  c->indexKeywords = SQL_IK_ASC;  // no DESC in index definitions
  DRV_TABLE_T* d = definition(c, "T", {{"ID", DRV_TYPE_NUMERIC, 6, 0, 0, nullptr},
                                       {"NAME", DRV_TYPE_ASCII, 20, 0, 0, nullptr},
                                       {"OV", DRV_TYPE_OVERLAP, 26, 0, 1, nullptr}});
  hiddenAdd(d, 0, 2, "U_NAME");
  d->columns[1].hiddenCompanion = d->hiddenCount;
  d->columns[2].offset = 1;
  d->fieldsChanged = 1;  // a new table: every index is made
  indexAdd(d, 1, {1});
  indexAdd(d, 2, {-2}, "BY_NAME")->notUnique = 1;
  DRV_INDEX_T* byCase = indexAdd(d, 3, {2, 3});
  // Only the first segment ignores case, so it uses U_NAME. The second is the overlap and brings
  // in ID and NAME, which is why two segments become three columns.
  byCase->segments[0].caseIgnored = 1;
  byCase->notUnique = 1;
  heard.clear();
  drvIndexesCreate(d, "T", reinterpret_cast<void*>(&listen));
  // The overlap stands for its member fields; the case-ignored segment for the copy.
  EXPECT_EQ(prepared(),
            "CREATE UNIQUE INDEX \"T001\" ON \"T\" (\"ID\" ASC)\n"
            "CREATE INDEX \"T003\" ON \"T\" (\"U_NAME\" ASC, \"ID\" ASC, \"NAME\" ASC)\n");
  EXPECT_EQ(heard, (std::vector<std::string>{"Creating index T001.", "Creating index T003."}));
  // An index that was made is marked as being on the server; the one left out stays unmarked.
  EXPECT_EQ(d->indexes[0].fromCatalog, 1);
  EXPECT_EQ(d->indexes[1].fromCatalog, 0);
  // A failure stops the creation at that index.
  for (int32_t i = 0; i < d->indexCount; ++i) d->indexes[i].changed = 1;
  // The error answers the statement for T001, and T003 is not tried any more. Dropping behaves
  // differently and goes on after a failure.
  fake->queueDiag(SQL_ERROR, "42000", 1, "[fake]refused");
  drvIndexesCreate(d, "T", nullptr);
  EXPECT_EQ(pending(), DRVE_ODBC);
  EXPECT_EQ(prepared(), "CREATE UNIQUE INDEX \"T001\" ON \"T\" (\"ID\" ASC)\n");
  clearErrors();
  // Cancelled at the first announcement: nothing is made.
  heard.clear();
  // The announcement comes before the statement is prepared, so a refusal there leaves the server
  // untouched.
  drvIndexesCreate(d, "T", reinterpret_cast<void*>(&cancel));
  EXPECT_EQ(pending(), DRVE_CALLBACK_STOP);
  EXPECT_EQ(heard, std::vector<std::string>{"Creating index T001."});
  EXPECT_EQ(prepared(), "");
  clearErrors();
  // A view holds no indexes: nothing is made and nothing is marked.
  d->isTable = 0;
  drvIndexesCreate(d, "T", nullptr);
  EXPECT_EQ(prepared(), "");
  // The mark from the first run is gone after the failed and the cancelled one, and a call for a
  // view does not set it again.
  EXPECT_EQ(d->indexes[0].fromCatalog, 0);
}

// Covers both ways of hiding passwords in a connect text: with a mask the value is replaced, and
// with null the whole item goes together with its semicolon. Keys are matched in any case. In
// {x;}}y} the semicolon is part of the value and }} stands for one brace, so the value ends only
// at the last brace. A text without such a key comes back unchanged.
TEST(ConnectTexts, SecretsAreMaskedOrLeftOut) {
  struct Case {
    const char* text;
    const char* masked;
    const char* without;
  } cases[] = {
      {"DSN=a;UID=u;PWD=p", "DSN=a;UID=u;PWD=***", "DSN=a;UID=u"},
      {"pwd=p;DSN=a;", "pwd=***;DSN=a;", "DSN=a;"},
      {"DSN=a;Password={x;}}y};UID=u", "DSN=a;Password=***;UID=u", "DSN=a;UID=u"},
      {"srv_name", "srv_name", "srv_name"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(drvConnectTextWithoutSecrets(c.text, "***"), c.masked) << c.text;
    EXPECT_EQ(drvConnectTextWithoutSecrets(c.text, nullptr), c.without) << c.text;
  }
  EXPECT_EQ(drvConnectTextWithoutSecrets(nullptr, nullptr), "");
}

namespace {
// The intermediate file the writer made, lines joined by "|".
std::string lines(const std::string& file) {
  std::string text = tsReadFile(file), out;
  for (char ch : text)
    if (ch != '\r') out += ch == '\n' ? '|' : ch;
  return out;
}
}  // namespace

TEST_F(DdlTest, IntermediateFileLayout) {
  DRV_CONNECTION_T* c = scripted();
  ASSERT_NE(c, nullptr) << pendingText();
  DRV_TABLE_T* d = definition(c, "Orders", {{"ID", DRV_TYPE_NUMERIC, 6, 0, 0, nullptr},
                                            {"NAME", DRV_TYPE_ASCII, 20, 0, 1, nullptr},
                                            {"OV", DRV_TYPE_OVERLAP, 26, 0, 1, nullptr},
                                            {"PRICE", DRV_TYPE_NUMERIC, 8, 2, 1, nullptr}});
  recnumAdd(d);
  // The password holds a semicolon inside braces. Cutting at the first semicolon would leave
  // "cret}" in the file.
  drvTextCopy(&d->serverName, "DSN=VXFAKE;UID=clerk;PWD={se;cret}");
  // The name is given in capitals, but the writer makes the file in lower case, as the checks
  // below expect.
  drvTextCopy(&d->rootName, path("ORDERS.INT").c_str());
  hiddenAdd(d, 0, 2, "U_NAME");
  DRV_COLUMN_T& name = d->columns[1];
  name.hiddenCompanion = d->hiddenCount;
  drvTextCopy(&name.fieldName, "CUSTOMER_NAME");
  name.readOnlyMode = 2;
  name.storeTime = 3600;
  name.mainIndex = 2;
  name.relatedFile = 7;
  name.relatedField = 1;
  // The file names the overlap by its first and last member field, 1 and 2, which the writer works
  // out from this offset and the length of 26.
  d->columns[2].offset = 1;
  d->maxRowsFetched = 50;
  d->refindAfterSave = 1;
  drvTextCopy(&d->indexTablespace, "IDX");
  indexAdd(d, 0, {0})->fromCatalog = 1;        // from the catalog, no name: nothing
  indexAdd(d, 1, {1}, "ORDERS001")->fromCatalog = 1;
  // Not on the server, so its segments are written in full. ORDERS001 comes from the catalog and
  // needs only its number and name. Ascending order and plain case are the defaults and are not
  // written, as the second segment shows.
  DRV_INDEX_T* left = indexAdd(d, 2, {-2, 1}, "BY_NAME");  // left out of the back end
  left->segments[0].caseIgnored = 1;
  // A dropped index leaves no trace in the file.
  indexAdd(d, 3, {1})->dropped = 1;
  c->upperFunction = "UPPER";
  // The umask decides who reads the file; the password is never written.
  mode_t kept = umask(077);
  drvIntFileWrite(d);
  umask(kept);
  ASSERT_EQ(pending(), 0) << pendingText();
  struct stat st {};
  ASSERT_EQ(stat(path("orders.int").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(lines(path("orders.int")),
            "DRIVER_NAME RILLGATE|SERVER_NAME DSN=VXFAKE;UID=clerk|DATABASE_NAME Orders||"
            "RECNUM_TABLE YES|PRIMARY_INDEX 0|GENERATE_RECORD_ID_METHOD NONE|MAX_ROWS_FETCHED 50|"
            "TABLE_CHARACTER_FORMAT OEM|INDEX_TABLESPACE IDX|REFIND_AFTER_SAVE YES|USE_DUMMY_ZERO_DATE NO|"
            "|FIELD_NUMBER 1|FIELD_LENGTH 6|FIELD_PRECISION 0|"
            "|FIELD_NUMBER 2|FIELD_NAME CUSTOMER_NAME|FIELD_LENGTH 20|FIELD_PRECISION 0|NEXT_COLUMN_HIDDEN UPPERCASED|"
            "FIELD_READ_ONLY ACCEPTCHANGE|FIELD_STORE_TIME 3600|FIELD_INDEX 2|FIELD_RELATED_FILE 7|FIELD_RELATED_FIELD 1|"
            "|FIELD_NUMBER 3|FIELD_NAME OV|FIELD_OVERLAP_START 1|FIELD_OVERLAP_END 2|"
            "|FIELD_NUMBER 4|FIELD_LENGTH 8|FIELD_PRECISION 2|"
            "|INDEX_NUMBER 1|INDEX_NAME ORDERS001|"
            "|INDEX_NUMBER 2|INDEX_NAME BY_NAME|INDEX_NUMBER_SEGMENTS 2|INDEX_SEGMENT_FIELD 2|"
            "INDEX_SEGMENT_DIRECTION DESCENDING|INDEX_SEGMENT_CASE IGNORED|INDEX_SEGMENT_FIELD 1||||");
}

TEST_F(DdlTest, IntermediateFileCases) {
  // Each row looks for one fragment that must be in the file and one that must not. The same table
  // can take several rows, since a row holds a single fragment of each kind.
  struct CASE_T {
    const char* title;
    const char* dbms;
    bool system;     // a system table without indexes
    // The bars around a fragment tie it to whole lines, so it cannot match inside a longer item.
    const char* present;
    const char* absent;
  } cases[] = {
      {"system table", "FakeBase", true, "|SYSTEM_FILE YES|", "RECNUM_TABLE"},
      {"system table", "FakeBase", true, "|USE_DUMMY_ZERO_DATE NO|", "PRIMARY_INDEX"},
      {"Access", "ACCESS", false, "|FIELD_NUMBER 1|FIELD_LENGTH 6|FIELD_PRECISION 0|FIELD_NULLABLE NO|", "SYSTEM_FILE"},
      {"Access", "ACCESS", false, "|FIELD_NUMBER 2|FIELD_LENGTH 20|FIELD_PRECISION 0|FIELD_NULLABLE YES|", nullptr},
      {"other back end", "FakeBase", false, "|RECNUM_TABLE NO|PRIMARY_INDEX 0|TABLE", "FIELD_NULLABLE"},
  };
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.title);
    fake->reset();
    DRV_CONNECTION_T* c = scripted(k.dbms);
    ASSERT_NE(c, nullptr) << pendingText();
    DRV_TABLE_T* d = definition(c, "T", {{"ID", DRV_TYPE_NUMERIC, 6, 0, 0, nullptr},
                                         {"NAME", DRV_TYPE_ASCII, 20, 0, 1, nullptr}});
    d->systemFile = k.system ? 1 : 0;
    drvTextCopy(&d->rootName, path("T.INT").c_str());
    drvIntFileWrite(d);
    std::string written = lines(path("t.int"));
    EXPECT_NE(written.find(k.present), std::string::npos) << written;
    // A null here means the row has nothing to exclude.
    if (k.absent) {
      EXPECT_EQ(written.find(k.absent), std::string::npos) << written;
    }
    DRV_OP(Logout)("DSN=VXFAKE");
  }
  // A file that cannot be made: the stream's error, nothing written.
  DRV_CONNECTION_T* c = scripted();
  DRV_TABLE_T* d = definition(c, "T", {{"ID", DRV_TYPE_NUMERIC, 6, 0, 0, nullptr}});
  // The folder does not exist, and the writer must not create it.
  std::string missing = path("nowhere/t.int");
  drvTextCopy(&d->rootName, missing.c_str());
  drvIntFileWrite(d);
  EXPECT_EQ(pending(), 4271);
  // Compared without regard to case, because the writer changes the case of the file name.
  EXPECT_STRCASEEQ(pendingText().c_str(), missing.c_str());
  EXPECT_FALSE(std::filesystem::exists(path("nowhere")));
}

// The reported schema usage decides statement by statement whether the schema goes in front. With
// only SQL_SU_DML_STATEMENTS, emptying the table names "sales" while CREATE and DROP leave it out.
// The back end decides the verb for emptying: TRUNCATE TABLE on MySQL, DELETE FROM on the other.
TEST_F(DdlTest, SchemaAndVerbOfEachStatement) {
  struct CASE_T {
    const char* dbms;
    uint32_t schemaUsage;
    const char* empty;
    const char* create;
    const char* drop;
  } cases[] = {
      {"FakeBase", SQL_SU_DML_STATEMENTS | SQL_SU_TABLE_DEFINITION | SQL_SU_INDEX_DEFINITION,
       "DELETE FROM \"sales\".\"T\"\n",
       "CREATE TABLE \"sales\".\"T\" (\"ID\" INTEGER NOT NULL)\n"
       "CREATE UNIQUE INDEX \"sales\".\"T001\" ON \"sales\".\"T\" (\"ID\" ASC)\n",
       "DROP TABLE \"sales\".\"T\"\n"},
      {"MySQL", SQL_SU_DML_STATEMENTS, "TRUNCATE TABLE \"sales\".\"T\"\n",
       "CREATE TABLE \"T\" (\"ID\" INTEGER NOT NULL) TYPE = InnoDB\nCREATE UNIQUE INDEX \"T001\" ON \"T\" (\"ID\" ASC)\n",
       "DROP TABLE \"T\"\n"},
  };
  for (const CASE_T& k : cases) {
    SCOPED_TRACE(k.dbms);
    fake->reset();
    restart();
    // Stands between the reset, which would undo it, and scripted(), which logs in and reads it.
    fake->setInfoNumber(SQL_SCHEMA_USAGE, k.schemaUsage, 4);
    DRV_CONNECTION_T* c = scripted(k.dbms);
    ASSERT_NE(c, nullptr) << pendingText();
    DRV_TABLE_T* d = definition(c, "T", {{"ID", DRV_TYPE_NUMERIC, 6, 0, 0, nullptr}});
    drvTextCopy(&d->schemaName, "sales");
    DRV_INDEX_T* x = indexAdd(d, 1, {1});
    // Marks the single index as new, so it is made although fieldsChanged is not set for the
    // table.
    x->created = x->changed = 1;
    drvTableCreate(d, "T", 0);
    drvIndexesCreate(d, "T", nullptr);
    EXPECT_EQ(prepared(), k.create);
    // The same table open under a file number: emptied, then dropped.
    made.erase(made.begin() + static_cast<long>(made.size()) - 1);
    d->file = 5;
    // Puts the definition at the head of the connection's list of tables and registers it as file
    // 5, since the calls below find a table only by its file number.
    d->older = c->tables;
    c->tables = d;
    ldrRegisterFile(5, &d->header);
    EXPECT_EQ(ODBCFileDeleteAllRecords(5), 0);
    EXPECT_EQ(prepared(), k.empty);
    EXPECT_EQ(ODBCFileDelete(5), 0);
    EXPECT_EQ(prepared(), k.drop);
    // Dropping the table also closes it, so the definition must not be used after this point.
    EXPECT_EQ(tableOf(5), nullptr);
    EXPECT_EQ(pending(), 0) << pendingText();
    DRV_OP(Logout)("DSN=VXFAKE");
  }
}
