// Opening tables made by SQL on both back ends: the name forms, the
// intermediate file's keywords, column types, indexes from the catalog,
// record identity, the definition cache, clear and close.
#include <filesystem>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dbops.h"
#include "drvattr.h"
#include "drvmgr.h"
#include "sqlfixture.h"

namespace {
// Checks what an open makes of a table. A typical test creates the table with exec, writes an
// intermediate file with writeInt, opens it as file 5 and compares attributes, DRV_TABLE_T members
// and the pending error with fixed answers. An open may leave a .cch file in the test directory
// that later opens read instead of the catalog, so tests that reuse a name remove it or rewrite
// the .int. Expected errors are cleared before the next check, because pending() would still show
// them.
class OpenTest : public SqlTest {
 protected:
  // The buffer starts as "x", so a call that writes nothing differs from one that answers an empty
  // name.
  std::string fieldName(int32_t file, int32_t field) {
    char text[64] = "x";
    ODBCAttributeGetString(file, field, 0, MX_FIELD_NAME, text, sizeof text, 0);
    return text;
  }
  // The meaning of a and b depends on the attribute: field and second field for an overlap, index
  // and segment for an index, relation number for a foreign key.
  int32_t num(int32_t file, int32_t a, int32_t b, int32_t id) { return ODBCAttributeGetNumeric(file, a, b, id, 0); }
};
}  // namespace

TEST_F(OpenTest, PlainNameOpensFromTheCatalogAndWritesTheCache) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    std::string s = server(be.pg);
    // The columns sit on the limits of the type mapping: VARCHAR(255) is still ASCII while
    // VARCHAR(256) becomes TEXT, and "Order No" needs a changed name because of its space.
    exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, \"Order No\" VARCHAR(20), amount NUMERIC(10,2), "
            "note VARCHAR(255), memo VARCHAR(256), placed DATE)");
    writeInt("ORDERS.INT", "orders", s);
    DRV_TABLE_T* t = open("ORDERS");
    ASSERT_NE(t, nullptr) << pending() << " " << pendingText();
    EXPECT_EQ(num(5, 0, 0, MX_FILE_NUMBER_FIELDS), 6);
    EXPECT_EQ(fieldName(5, 2), "Order_No");
    // Only the runtime's name gets the underscore; columnName keeps the server's spelling.
    EXPECT_STREQ(t->columns[1].columnName, "Order No");
    const int32_t types[] = {DRV_TYPE_NUMERIC, DRV_TYPE_ASCII, DRV_TYPE_NUMERIC, DRV_TYPE_ASCII, DRV_TYPE_TEXT,
                             DRV_TYPE_DATE};
    for (int32_t f = 1; f <= 6; ++f) EXPECT_EQ(num(5, f, 0, MX_FIELD_TYPE), types[f - 1]) << f;
    // SQLite's driver reports NUMERIC columns as DOUBLE: 22 digits, 8 decimals.
    bool floating = t->columns[2].sqlType == SQL_DOUBLE;
    EXPECT_EQ(num(5, 3, 0, MX_FIELD_PRECISION), floating ? 8 : 2);
    EXPECT_EQ(num(5, 3, 0, MX_FIELD_LENGTH), floating ? 22 : 10);
    // An INTEGER primary key carries the record number.
    EXPECT_EQ(num(5, 0, 0, MX_FILE_RECNUM_TABLE_TYPE), 1);
    EXPECT_EQ(num(5, 0, 0, MX_FILE_RECORD_IDENTITY), 1);
    EXPECT_EQ(num(5, 1, 0, MX_FIELD_ACTIVE), 1);
    EXPECT_EQ(num(5, 0, 0, MX_FILE_STATUS), 0);
    EXPECT_TRUE(std::filesystem::exists(path("orders.cch")));
    // In the second pass orders.cch is still there from the first, yet the catalog must be read:
    // writeInt has rewritten the .int since, which outdates the cache as in the "int touched" case
    // of CacheFileCases.
    EXPECT_EQ(t->fromCache, 0);
    ODBCFileClose(5, 0);
    EXPECT_EQ(apiGetFileRecord(5), nullptr);
    ODBCDeinitialize();
  }
}

TEST_F(OpenTest, CacheFileHeaderOfTheOdbcBuild) {
  std::string s = sqliteServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, name VARCHAR(30))");
  writeInt("orders.int", "orders", s);
  ASSERT_NE(open("orders"), nullptr) << pendingText();
  ODBCFileClose(5, 0);
  std::ifstream in(path("orders.cch"), std::ios::binary);
  // The 40 bytes are 26 of signature text, its zero, five single bytes up to offset 32, four bytes
  // for the level and four spaces. The level's zeros need the std::string constructor with a
  // length, since a plain literal would end at the first zero.
  std::string header(40, '\0');
  ASSERT_TRUE(in.read(header.data(), 40));
  // Signature, its end, the kind and length bytes, the structure level 59.
  const std::string golden = std::string("RILLGATE ODBC VZ 4.1 Cache") + '\0' + "\x20\x01\x1a\x20\x20" +
                             std::string("\x3b\0\0\0", 4) + "    ";
  EXPECT_EQ(header, golden);
}

TEST_F(OpenTest, SecondOpenReadsTheCacheEvenAfterTheTableIsRenamed) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, name VARCHAR(30))");
  exec(s, "CREATE INDEX orders_name ON orders (name)");
  writeInt("orders.int", "orders", s);
  ASSERT_NE(open("orders"), nullptr) << pendingText();
  ODBCFileClose(5, 0);
  // After the rename the catalog no longer has a table "orders", so an open that still succeeds
  // must have taken everything from orders.cch.
  exec(s, "ALTER TABLE orders RENAME TO orders_old");
  DRV_TABLE_T* t = open("orders");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->fromCache, 1);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_NUMBER_FIELDS), 2);
  EXPECT_EQ(fieldName(5, 2), "name");
  EXPECT_EQ(num(5, 0, 0, MX_FILE_LAST_INDEX_NUMBER), t->highestIndex);
  // The number is compared with the table's last index, not with a literal: orders_name must be
  // the highest index and also the one that field 2 reports.
  EXPECT_EQ(num(5, 2, 0, MX_FIELD_INDEX), num(5, 0, 0, MX_FILE_LAST_INDEX_NUMBER));
  EXPECT_EQ(num(5, 1, 0, MX_FIELD_ACTIVE), 1);
  ODBCFileClose(5, 0);
  // Rebuilt from the catalog, the table is gone.
  std::filesystem::remove(path("orders.cch"));
  EXPECT_EQ(open("orders"), nullptr);
  EXPECT_EQ(pending(), 12295);
  EXPECT_EQ(pendingText(), "orders");
  EXPECT_EQ(apiGetFileRecord(5), nullptr);
}

TEST_F(OpenTest, CacheFileCases) {
  struct CASE_T {
    const char* what;
    const char* config;       // RILLGATE.INT
    int spoil;                // 0 none, 1 cut short, 2 level 58, 3 touch the .int
    // Looked at only when error is 0; the loop goes on to the next case before it otherwise.
    bool fromCache;
    uint16_t error;
  };
  // A cut cache is rebuilt silently by default, but with REPORT_CACHE_ERRORS 1 it makes the open
  // fail with 13003. An older structure level is no error even with reporting on; it only sends
  // the open back to the catalog. Touching the .int does the same unless USE_CACHE_EXPIRATION is
  // 0.
  const CASE_T cases[] = {
      {"plain", "", 0, true, 0},
      {"cut, silent", "", 1, false, 0},
      {"cut, reported", "REPORT_CACHE_ERRORS 1\r\n", 1, false, 13003},
      {"level 58", "REPORT_CACHE_ERRORS 1\r\n", 2, false, 0},
      {"int touched", "", 3, false, 0},
      {"expiration off, int touched", "USE_CACHE_EXPIRATION 0\r\n", 3, true, 0},
  };
  std::string s = sqliteServer();
  exec(s, "CREATE TABLE items (id INTEGER, label VARCHAR(10))");
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    // The driver is shut down before RILLGATE.INT changes, so that no case runs with the settings
    // of the one before. The old cache goes too, and the first open below writes a new one to
    // spoil.
    ODBCDeinitialize();
    writeFile("RILLGATE.INT", c.config);
    std::filesystem::remove(path("items.cch"));
    writeInt("items.int", "items", s);
    ASSERT_NE(open("items"), nullptr) << pendingText();
    ODBCFileClose(5, 0);
    std::string cache = path("items.cch");
    ASSERT_TRUE(std::filesystem::exists(cache));
    // 100 bytes keep the whole 40-byte header, so the damage lies in the definition behind it.
    if (c.spoil == 1) std::filesystem::resize_file(cache, 100);
    if (c.spoil == 2) {
      // Opening with in and out together keeps the file's contents; out alone would empty it, and
      // the case would test a cut file instead of a level.
      std::fstream f(cache, std::ios::in | std::ios::out | std::ios::binary);
      // Offset 32 is the low byte of the structure level, so 59 becomes 58 and the rest of the
      // cache stays valid.
      f.seekp(32);
      f.put(58);
    }
    // The same text is written again, so only the file's time differs from before.
    if (c.spoil == 3) writeInt("items.int", "items", s);
    DRV_TABLE_T* t = open("items");
    EXPECT_EQ(pending(), c.error) << pendingText();
    if (c.error) {
      // The failed open left no table behind, so this path has nothing to close.
      EXPECT_EQ(t, nullptr);
      clearErrors();
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->fromCache, c.fromCache ? 1 : 0);
    EXPECT_EQ(fieldName(5, 2), "label");
    ODBCFileClose(5, 0);
  }
}

TEST_F(OpenTest, CachePathHoldsTheCache) {
  std::filesystem::create_directory(path("cc"));
  writeFile("RILLGATE.INT", "CACHE_PATH " + path("cc") + "\r\n");
  std::string s = sqliteServer();
  exec(s, "CREATE TABLE items (id INTEGER)");
  std::filesystem::create_directory(path("sub"));
  writeInt("sub/Items.int", "items", s);
  // The name is given with a backslash and a capital letter; the cache name comes out in lower
  // case and in CACHE_PATH, not beside the .int.
  ASSERT_NE(open(path("sub") + "\\Items"), nullptr) << pendingText();
  EXPECT_TRUE(std::filesystem::exists(path("cc/items.cch")));
  EXPECT_FALSE(std::filesystem::exists(path("sub/items.cch")));
  ODBCFileClose(5, 0);
  DRV_TABLE_T* t = open(path("sub") + "\\Items");
  ASSERT_NE(t, nullptr) << pendingText();
  // Shows that the cache is also looked for in CACHE_PATH, not just written there.
  EXPECT_EQ(t->fromCache, 1);
}

TEST_F(OpenTest, DefinitionAbove64KbIsReadFromTheFile) {
  std::string s = sqliteServer();
  std::string sql = "CREATE TABLE wide (";
  for (int i = 0; i < 330; ++i)
    sql += (i ? ", " : "") + std::string("column_with_a_rather_long_name_number_") + std::to_string(i) + " INTEGER";
  exec(s, sql + ")");
  writeInt("wide.int", "wide", s);
  ASSERT_NE(open("wide"), nullptr) << pendingText();
  ODBCFileClose(5, 0);
  // Guards the test itself: 330 columns must take more than 65536 bytes, about 199 each. If the
  // cache format shrank below that, the open after it would no longer exercise a large definition.
  EXPECT_GT(std::filesystem::file_size(path("wide.cch")), 65536u);
  DRV_TABLE_T* t = open("wide");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->fromCache, 1);
  EXPECT_EQ(t->columnCount, 330);
  // Fields count from 1 and the generated names from 0, so field 330 carries number 329.
  EXPECT_EQ(fieldName(5, 330), "column_with_a_rather_long_name_number_329");
}

TEST_F(OpenTest, AtFormOpensWithoutFileAndWritesNoCache) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, name VARCHAR(30))");
  // The form is schema#table@server. With no intermediate file named there is nothing to keep a
  // cache beside, and the directory must hold no .cch afterwards.
  DRV_TABLE_T* t = open("public#orders@" + s);
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_STREQ(t->schemaName, "public");
  EXPECT_STREQ(t->tableName, "orders");
  EXPECT_EQ(num(5, 0, 0, MX_FILE_NUMBER_FIELDS), 2);
  for (const auto& e : std::filesystem::directory_iterator(path("")))
    EXPECT_NE(e.path().extension(), ".cch") << e.path();
}

TEST_F(OpenTest, ServerTextWithPasswordIsNeverCached) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE orders (id INTEGER)");
  // The password travels inside the server text, so the whole definition stays out of the cache;
  // the open itself works as usual.
  writeInt("orders.int", "orders", s + ";pwd=secret");
  ASSERT_NE(open("orders"), nullptr) << pendingText();
  EXPECT_FALSE(std::filesystem::exists(path("orders.cch")));
}

TEST_F(OpenTest, RecordIdentityChoices) {
  struct CASE_T {
    const char* what;
    bool pg;
    const char* config;
    const char* create;       // ";"-separated statements
    const char* body;         // of the intermediate file
    // primarySegments is -1 where the record-number column is hidden. There recnumColumn is 1, the
    // column is missing from fields, and field 1 is the next column.
    int32_t fields, recnumTable, recnumColumn, primarySegments;
    const char* field1;       // name the runtime sees for field 1
  };
  // Hiding 1 takes recnum out of the fields, which leaves only name; hiding 0 and the default keep
  // both. An INTEGER key can carry the record number, a NUMERIC(10,2) key cannot. With two unique
  // indexes the one with fewer segments wins, although t3 was created before t2. In the last case
  // PRIMARY_INDEX 0 hides n, so FIELD_NUMBER 1 in the same file already means name, which becomes
  // FIRST.
  const CASE_T cases[] = {
      {"RECNUM first, hiding 1", false, "DEFAULT_RECORD_IDENTITY_HIDING 1\r\n",
       "CREATE TABLE t (recnum INTEGER, name VARCHAR(10));CREATE UNIQUE INDEX t1 ON t (recnum)", "", 1, 1, 1, -1,
       "name"},
      {"RECNUM first, hiding 0", false, "DEFAULT_RECORD_IDENTITY_HIDING 0\r\n",
       "CREATE TABLE t (recnum INTEGER, name VARCHAR(10));CREATE UNIQUE INDEX t1 ON t (recnum)", "", 2, 1, 0, 1,
       "recnum"},
      {"RECNUM first, hiding 2", false, "",
       "CREATE TABLE t (recnum INTEGER, name VARCHAR(10));CREATE UNIQUE INDEX t1 ON t (recnum)", "", 2, 1, 0, 1,
       "recnum"},
      {"INTEGER key", true, "", "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(10))", "", 2, 1, 0, 1, "id"},
      {"NUMERIC(10,2) key", true, "", "CREATE TABLE t (id NUMERIC(10,2) PRIMARY KEY, name VARCHAR(10))", "", 2, 0, 0,
       1, "id"},
      {"smallest unique index of two segments", true, "",
       "CREATE TABLE t (a INTEGER, b INTEGER, c VARCHAR(5));CREATE UNIQUE INDEX t3 ON t (a, b, c);"
       "CREATE UNIQUE INDEX t2 ON t (a, b)", "", 3, 0, 0, 2, "a"},
      {"PRIMARY_INDEX 0 first", false, "", "CREATE TABLE t (n INTEGER, name VARCHAR(10))",
       "PRIMARY_INDEX 0\r\nFIELD_NUMBER 1\r\nFIELD_NAME FIRST\r\n", 1, 1, 1, -1, "FIRST"},
  };
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.what);
    ODBCDeinitialize();
    writeFile("RILLGATE.INT", c.config);
    std::string s = server(c.pg);
    std::string all = c.create;
    for (size_t at = 0; at < all.size();) {
      size_t end = all.find(';', at);
      // The last statement has no ";" behind it. Its end is then the text's size, and at = end + 1
      // ends the loop.
      if (end == std::string::npos) end = all.size();
      exec(s, all.substr(at, end - at));
      at = end + 1;
    }
    writeInt("t.int", "t", s, c.body);
    DRV_TABLE_T* t = open("t");
    ASSERT_NE(t, nullptr) << pending() << " " << pendingText();
    EXPECT_EQ(t->columnCount, c.fields);
    EXPECT_EQ(t->recnumTable, c.recnumTable);
    EXPECT_EQ(t->recnumColumn, c.recnumColumn);
    EXPECT_EQ(fieldName(5, 1), c.field1);
    if (c.primarySegments >= 0) {
      // Index number 0 stands for the primary index in these reads.
      EXPECT_EQ(num(5, 0, 0, MX_INDEX_NUMBER_SEGMENTS), c.primarySegments);
      EXPECT_EQ(num(5, 0, 0, MX_FILE_RECORD_IDENTITY), c.recnumTable ? 1 : 0);
    } else {
      // The hidden record-number column is field 0; its index carries segment field 0.
      EXPECT_EQ(num(5, 0, 1, MX_INDEX_SEGMENT_FIELD), 0);
      EXPECT_STRCASEEQ(fieldName(5, 0).c_str(), c.pg ? "id" : t->hidden[0].columnName);
    }
    // The next case reuses the table name, the .int and the cache name, so all traces of this one
    // are removed: the file is closed first, then the cache and the table go.
    ODBCFileClose(5, 0);
    std::filesystem::remove(path("t.cch"));
    exec(s, "DROP TABLE t");
  }
}

TEST_F(OpenTest, IntermediateFileErrors) {
  struct CASE_T {
    const char* body;
    uint16_t error;
    const char* text;
  };
  // The text names the table, the keyword and the value where there is one. FIELD_NAME needs an
  // earlier FIELD_NUMBER, and the number must lie between 1 and the column count, here 2. An index
  // that declares two segments but gets one fails either way: with 4281 when the file ends there,
  // with 4278 when another keyword starts first.
  const CASE_T cases[] = {
      {"INDEX_NUMBER 1\r\nINDEX_NUMBER_SEGMENTS 2\r\nINDEX_SEGMENT_FIELD 1\r\n", 4281, "[t,Index.1]"},
      {"FIELD_NAME EARLY\r\n", 4278, "[t,FIELD_NAME,EARLY]"},
      {"FIELD_NUMBER 9\r\nFIELD_NAME LATE\r\n", 4278, "[t,FIELD_NUMBER,9]"},
      {"FIELD_NUMBER 0\r\n", 4278, "[t,FIELD_NUMBER,0]"},
      {"FIELD_TYPE 1\r\n", 4277, "FIELD_TYPE"},
      {"TRANSLATE_OEM_TO_ANSI YES\r\n", 4277,
       "The intermediate file keyword TRANSLATE_OEM_TO_ANSI is no longer supported, please use TABLE_CHARACTER_FORMAT."},
      {"INDEX_NUMBER 1\r\nINDEX_NUMBER_SEGMENTS 2\r\nINDEX_SEGMENT_FIELD 1\r\nFIELD_NUMBER 1\r\n", 4278,
       "RowKeyDefintion not complete [t]"},
      {"FIELD_NUMBER 1\r\nFIELD_READ_ONLY MAYBE\r\n", 4278, "[t,FIELD_READ_ONLY,MAYBE]"},
  };
  std::string s = sqliteServer();
  exec(s, "CREATE TABLE t (n INTEGER, name VARCHAR(10))");
  for (const CASE_T& c : cases) {
    SCOPED_TRACE(c.body);
    writeInt("t.int", "t", s, c.body);
    EXPECT_EQ(open("t"), nullptr);
    EXPECT_EQ(pending(), c.error);
    EXPECT_EQ(pendingText(), c.text);
    // A refused file must not leave a half-opened record under number 5, since the next case opens
    // the same number.
    EXPECT_EQ(apiGetFileRecord(5), nullptr);
    clearErrors();
  }
  // The read stream was closed each time: a driver name of another driver is refused.
  writeFile("t.int", "DRIVER_NAME OTHER\r\n");
  EXPECT_EQ(open("t"), nullptr);
  EXPECT_EQ(pending(), 4103);
  EXPECT_EQ(pendingText(), "OTHER");
}

TEST_F(OpenTest, IntermediateFileFieldsIndexesAndOptions) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE t (a INTEGER, b VARCHAR(10), c VARCHAR(10), d INTEGER)");
  exec(s, "CREATE UNIQUE INDEX t_b ON t (b)");
  // NEXT_COLUMN_HIDDEN after field 2 takes c out of the numbering, so d moves from field 4 to
  // field 3. Number 4 is then free, and FIELD_NUMBER 4 with an overlap start and end adds a new
  // field there. That is why the table still has four fields.
  writeInt("t.int", "t", s,
           "FIELD_NUMBER 2\r\nFIELD_NAME BEE\r\nFIELD_LENGTH 8\r\nFIELD_RELATED_FILE 7\r\nFIELD_RELATED_FIELD 1\r\n"
           "FIELD_STORE_TIME 90000\r\nFIELD_READ_ONLY ERRORONCHANGE\r\nNEXT_COLUMN_HIDDEN UPPERCASED\r\n"
           "FIELD_NUMBER 4\r\nFIELD_OVERLAP_START 1\r\nFIELD_OVERLAP_END 2\r\n"
           "INDEX_NUMBER 1\r\nINDEX_NAME T_B\r\n"
           "INDEX_NUMBER 2\r\nINDEX_NUMBER_SEGMENTS 2\r\nINDEX_SEGMENT_FIELD 2\r\nINDEX_SEGMENT_CASE IGNORED\r\n"
           "INDEX_SEGMENT_FIELD 1\r\nINDEX_SEGMENT_DIRECTION DESCENDING\r\nINDEX_UNIQUE NO\r\n"
           "MAX_ROWS_FETCHED 20\r\nTABLE_CHARACTER_FORMAT ANSI\r\nSYSTEM_FILE NO\r\n");
  DRV_TABLE_T* t = open("t");
  ASSERT_NE(t, nullptr) << pending() << " " << pendingText();
  // c became b's upper-cased copy; the overlap took field 4's place.
  EXPECT_EQ(num(5, 0, 0, MX_FILE_NUMBER_FIELDS), 4);
  EXPECT_EQ(fieldName(5, 2), "BEE");
  EXPECT_EQ(num(5, 2, 0, MX_FIELD_LENGTH), 8);
  EXPECT_EQ(num(5, 2, 0, MX_FIELD_RELATED_FILE), 7);
  // A day has 86400 seconds, so 90000 wraps to 90000 - 86400 = 3600.
  EXPECT_EQ(num(5, 2, 0, MX_FIELD_STORE_TIME), 3600);
  EXPECT_EQ(num(5, 2, 0, MX_FIELD_READ_ONLY), 3);
  EXPECT_EQ(t->hiddenCount, 1);
  EXPECT_STREQ(t->hidden[0].columnName, "c");
  EXPECT_EQ(num(5, 4, 0, MX_FIELD_TYPE), DRV_TYPE_OVERLAP);
  EXPECT_EQ(num(5, 4, 0, MX_FIELD_OFFSET), 1);
  // The overlap starts at a, offset 1, and runs to the end of b's buffer. The first -1 allows for
  // offsets counting from 1, the second leaves out the buffer's last byte.
  EXPECT_EQ(num(5, 4, 0, MX_FIELD_LENGTH), t->columns[1].offset + t->columns[1].bufferSize - 1 - 1);
  // Asks whether field 4 overlaps another field: it covers fields 1 to 2, so 2 answers 1 and 3
  // answers 0.
  EXPECT_EQ(num(5, 4, 2, MX_FIELD_OVERLAP), 1);
  EXPECT_EQ(num(5, 4, 3, MX_FIELD_OVERLAP), 0);
  // Index 1 is the catalog's index; index 2 the file's own.
  EXPECT_EQ(num(5, 1, 0, MX_INDEX_ON_SERVER), 1);
  // The file gave only the name T_B, which matches t_b regardless of case; the uniqueness comes
  // from the server.
  EXPECT_EQ(num(5, 1, 0, MX_INDEX_UNIQUE), 1);
  EXPECT_EQ(num(5, 2, 0, MX_INDEX_NUMBER_SEGMENTS), 2);
  // Case and direction keywords belong to the INDEX_SEGMENT_FIELD before them: segment 1 ignores
  // case, segment 2 descends.
  EXPECT_EQ(num(5, 2, 1, MX_INDEX_SEGMENT_CASE), 1);
  EXPECT_EQ(num(5, 2, 2, MX_INDEX_SEGMENT_DIRECTION), 1);
  EXPECT_EQ(num(5, 2, 0, MX_INDEX_UNIQUE), 0);
  // Index 2 has two segments, so asking for a third answers 0 and raises 12297, which is cleared
  // before the reads that follow.
  EXPECT_EQ(num(5, 2, 3, MX_INDEX_SEGMENT_FIELD), 0);
  EXPECT_EQ(pending(), 12297);
  clearErrors();
  EXPECT_EQ(num(5, 0, 0, MX_FILE_MAX_ROWS_FETCHED), 20);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_TABLE_CHARACTER_FORMAT), 1);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_NUMBER_RELATED_FIELDS), 1);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_PRIMARY_INDEX_NUMBER), 1);
  ODBCFileClose(5, 0);
  // Without an upper-case function on the back end the copy is refused.
  std::string lite = sqliteServer();
  exec(lite, "CREATE TABLE t (a INTEGER, b VARCHAR(10), c VARCHAR(10))");
  writeInt("t.int", "t", lite, "FIELD_NUMBER 2\r\nNEXT_COLUMN_HIDDEN UPPERCASED\r\n");
  EXPECT_EQ(open("t"), nullptr);
  EXPECT_EQ(pending(), 12314);
  EXPECT_EQ(pendingText(), "[t,NEXT_COLUMN_HIDDEN,UPPERCASED]");
}

TEST_F(OpenTest, CatalogIndexes) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE t (a INTEGER, b VARCHAR(10), c INTEGER)");
  exec(s, "CREATE UNIQUE INDEX t_a ON t (a DESC)");
  exec(s, "CREATE INDEX t_b ON t (lower(b))");
  exec(s, "CREATE INDEX t_c ON t (c, b)");
  exec(s, "CREATE INDEX t_z ON t (lower(b), c)");
  writeInt("t.int", "t", s);
  DRV_TABLE_T* t = open("t");
  ASSERT_NE(t, nullptr) << pendingText();
  // The expression indexes name no column of the table: dropped, the last one too;
  // the others keep the catalog's order and are numbered in it.
  ASSERT_EQ(t->indexCount, 2);
  int32_t a = 0, c = 0;
  // The order of the two remaining indexes is not assumed. Whichever is not t_a lands in c, so its
  // name is checked next before c is used.
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(t->indexes[i].number, i + 1);
    (std::strcmp(t->indexes[i].name, "t_a") == 0 ? a : c) = t->indexes[i].number;
  }
  ASSERT_STREQ(t->indexes[c - 1].name, "t_c");
  EXPECT_EQ(num(5, a, 0, MX_INDEX_UNIQUE), 1);
  EXPECT_EQ(num(5, a, 1, MX_INDEX_SEGMENT_DIRECTION), 1);
  EXPECT_EQ(num(5, c, 0, MX_INDEX_UNIQUE), 0);
  // t_c was created on (c, b), so its second segment is field 2.
  EXPECT_EQ(num(5, c, 2, MX_INDEX_SEGMENT_FIELD), 2);
  EXPECT_EQ(num(5, c, 1, MX_INDEX_SEGMENT_DIRECTION), 0);
  EXPECT_EQ(num(5, 3, 0, MX_FIELD_INDEX), c);
}

TEST_F(OpenTest, RecordNumberPrimaryIndexChoice) {
  std::string s = sqliteServer();
  // An MXRECNUM column without index gets one above the highest.
  exec(s, "CREATE TABLE m (name VARCHAR(10), mxrecnum INTEGER)");
  exec(s, "CREATE INDEX m_name ON m (name)");
  writeInt("m.int", "m", s);
  DRV_TABLE_T* t = open("m");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->recnumTable, 1);
  // m_name already has number 1, so the index made up for mxrecnum gets 2 and becomes the primary
  // one.
  EXPECT_EQ(t->highestIndex, 2);
  EXPECT_EQ(t->primaryIndex, 2);
  EXPECT_EQ(num(5, 2, 0, MX_FIELD_INDEX), 2);
  EXPECT_EQ(num(5, 2, 1, MX_INDEX_SEGMENT_FIELD), 2);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_RECORD_IDENTITY), 2);
  ODBCFileClose(5, 0);
  // Without such a column: the first unique one-segment index on a numeric field.
  exec(s, "CREATE TABLE n (code VARCHAR(10), num INTEGER, other INTEGER)");
  exec(s, "CREATE UNIQUE INDEX n_code ON n (code)");
  exec(s, "CREATE INDEX n_other ON n (other)");
  exec(s, "CREATE UNIQUE INDEX n_num ON n (num)");
  writeInt("n.int", "n", s, "RECNUM_TABLE YES\r\nPRIMARY_INDEX 7\r\n");
  t = open("n");
  ASSERT_NE(t, nullptr) << pendingText();
  // Clearing the choice and calling the function directly tests it apart from the open. n_code is
  // unique but on text, n_other numeric but not unique; n_num alone meets both conditions,
  // although the catalog has others beside it.
  t->primaryIndex = 0;
  drvRecnumPrimaryIndexChoose(t);
  DRV_INDEX_T* x = drvIndexFind(t, t->primaryIndex, 0);
  ASSERT_NE(x, nullptr);
  EXPECT_STREQ(x->name, "n_num");
}

TEST_F(OpenTest, ViewOpensAsNoTable) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    std::string s = server(be.pg);
    exec(s, "CREATE TABLE base (id INTEGER, name VARCHAR(10))");
    exec(s, "CREATE VIEW v AS SELECT id, name FROM base");
    writeInt("v.int", "v", s);
    DRV_TABLE_T* t = open("v");
    ASSERT_NE(t, nullptr) << pendingText();
    // A view still gives its columns, but it must not count as a table.
    EXPECT_EQ(t->isTable, 0);
    EXPECT_EQ(t->columnCount, 2);
    ODBCFileClose(5, 0);
    // Both back ends use the name v, so the cache of the first must not serve the second.
    std::filesystem::remove(path("v.cch"));
  }
}

TEST_F(OpenTest, ClearEmptiesTheBufferAndCloseModeOneKeepsTheTable) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE t (n INTEGER, name VARCHAR(10), due DATE NOT NULL, seen DATE)");
  writeInt("t.int", "t", s);
  DRV_TABLE_T* t = open("t");
  ASSERT_NE(t, nullptr) << pendingText();
  for (int32_t i = 0; i < 4; ++i) {
    // Every column gets a value and both flags, so that a clear that skips a column or a flag
    // shows up below.
    std::strcpy(t->columns[i].value, "9");
    t->columns[i].changed = t->columns[i].isNull = 1;
  }
  t->status = 1;
  t->changed = 1;
  // An active record with changes reads as status 2, although t->status itself is 1.
  EXPECT_EQ(num(5, 0, 0, MX_FILE_STATUS), 2);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_ACTIVE_UNCHANGED), 0);
  EXPECT_EQ(ODBCFileClear(5), 0);
  // The empty value depends on type and nullability: a number gets "0", text an empty string, and
  // a date that may not be null gets 0001-01-01 where a nullable one stays empty.
  const char* expected[] = {"0", "", "0001-01-01", ""};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(t->columns[i].value, expected[i]) << i;
    EXPECT_EQ(t->columns[i].changed + t->columns[i].isNull, 0);
  }
  EXPECT_EQ(num(5, 0, 0, MX_FILE_STATUS), 0);
  ODBCFileClose(5, 1);
  // Close mode 1 keeps the table under its number; mode 0 below frees it and takes it off the
  // connection's list, while the connection itself stays and can still be found.
  EXPECT_EQ(tableOf(5), t);
  ODBCFileClose(5, 0);
  EXPECT_EQ(apiGetFileRecord(5), nullptr);
  EXPECT_EQ(drvConnectionFind(s.c_str())->tables, nullptr);
  // With nothing open under 5, both calls must do nothing and raise no error.
  ODBCFileClear(5);
  ODBCFileClose(5, 0);
  EXPECT_EQ(pending(), 0);
}

TEST_F(OpenTest, QuotedTableNameOpensAndCounts) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE \"it\"\"em\" (id INTEGER)");
  exec(s, "INSERT INTO \"it\"\"em\" VALUES (1), (2), (3)");
  writeInt("item.int", "it\"em", s);
  ASSERT_NE(open("item"), nullptr) << pendingText();
  // The stored name holds one quote, it"em. The count statement has to double it again, or the
  // server would not find the table.
  EXPECT_EQ(num(5, 0, 0, MX_FILE_RECORDS_USED), 3);
}

TEST_F(OpenTest, RuntimeOpensAnIntermediateFileAsFileFive) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    std::string s = server(be.pg);
    exec(s, "CREATE TABLE orders (id INTEGER NOT NULL, customer VARCHAR(20), total NUMERIC(8,2))");
    exec(s, "CREATE UNIQUE INDEX orders_by_id ON orders (id)");
    writeInt("orders.int", "orders", s,
             "FIELD_NUMBER 2\r\nFIELD_NAME CUSTOMER_NAME\r\nINDEX_NUMBER 1\r\nINDEX_NAME ORDERS_BY_ID\r\n");
    // From here the test goes through the runtime's own calls, not the driver's functions, so
    // loading, dispatch by file number and unloading are covered as well.
    Load_Driver("RILLGATE");
    ASSERT_EQ(pending(), 0) << pendingText();
    int32_t file = 5;
    Open(path("orders.int").c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(file, 5);
    EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_NUMBER_FIELDS), 3);
    EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_STATUS), 0);
    EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_LAST_INDEX_NUMBER), 1);
    EXPECT_EQ(Get_Attribute(5, 1, 0, MX_INDEX_NUMBER_SEGMENTS), 1);
    EXPECT_EQ(Get_Attribute(5, 1, 0, MX_FIELD_INDEX), 1);
    EXPECT_EQ(Get_Attribute(5, 2, 0, MX_FIELD_TYPE), DRV_TYPE_ASCII);
    EXPECT_EQ(Get_Attribute(5, 2, 0, MX_FIELD_LENGTH), 20);
    // The table has no primary key: the unique index on the single INTEGER column is enough for a
    // record-number table.
    EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_RECNUM_TABLE_TYPE), 1);
    char text[64] = "";
    Get_Attribute_String(5, 2, 0, MX_FIELD_NAME, text, sizeof text);
    EXPECT_STREQ(text, "CUSTOMER_NAME");
    Get_Attribute_String(5, 0, 0, MX_FILE_DRIVER, text, sizeof text);
    EXPECT_STREQ(text, "RILLGATE");
    EXPECT_EQ(pending(), 0) << pendingText();
    EXPECT_TRUE(std::filesystem::exists(path("orders.cch")));
    Close(5);
    EXPECT_EQ(apiGetFileRecord(5), nullptr);
    // The second open reads the cache with the runtime's stream still open.
    Open(path("orders.int").c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(tableOf(5)->fromCache, 1);
    EXPECT_EQ(Get_Attribute(5, 0, 0, MX_FILE_NUMBER_FIELDS), 3);
    Close(5);
    // The driver is unloaded in every pass, since the next one loads it again; the cache is
    // removed because both back ends use orders.cch.
    Unload_Driver("RILLGATE");
    EXPECT_EQ(pending(), 0) << pendingText();
    std::filesystem::remove(path("orders.cch"));
  }
}

TEST_F(OpenTest, AttributeReads) {
  std::string s = sqliteServer();
  exec(s, "CREATE TABLE t (a INTEGER, b VARCHAR(10), c INTEGER, d INTEGER)");
  exec(s, "CREATE INDEX t_b ON t (b)");
  writeInt("t.int", "t", s,
           "FIELD_NUMBER 1\r\nFIELD_RELATED_FILE 3\r\nFIELD_RELATED_FIELD 1\r\nFIELD_NUMBER 3\r\nFIELD_RELATED_FILE 4\r\n"
           "FIELD_NUMBER 4\r\nFIELD_RELATED_FILE 5\r\nFIELD_RELATED_FIELD 2\r\n");
  DRV_TABLE_T* t = open("t");
  ASSERT_NE(t, nullptr) << pendingText();
  struct NUM_T {
    // file, a, b and id are the arguments of the read; answer, error and text are what it must
    // give.
    int32_t file, a, b, id, answer;
    uint16_t error;
    const char* text;
  };
  // File 0 answers for the driver itself, but a file attribute on it fails with 72, just as on
  // file 9, which is not open. Field 0 is accepted for type and length, field 5 of four columns is
  // not. Most failing reads still answer 0, so the error has to be checked together with the
  // value.
  const NUM_T nums[] = {
      {0, 0, 0, MX_DRIVER_CONFORMANCE, 1, 0, ""},
      {0, 0, 0, 1250, 0, 0, ""},
      {0, 0, 0, MX_FILE_STATUS, 0, 72, "[0]"},
      {9, 0, 0, MX_FILE_STATUS, 0, 72, "[9]"},
      {5, 0, 0, MX_FILE_MAX_RECORDS, 2147483647, 0, ""},
      {5, 0, 0, MX_FILE_TRANSACTION, 3, 0, ""},
      {5, 0, 0, MX_FILE_TRANSLATE_OEM_TO_ANSI, 0, 4285, DRV_TRANSLATE_OEM_TEXT},
      {5, 0, 0, MX_FILE_LOGICAL_NAME, 0, 0, ""},
      {5, 0, 0, MX_FIELD_NUMBER, 0, 0, ""},
      {5, 0, 0, MX_FIELD_TYPE, 1, 0, ""},
      {5, 0, 0, MX_FIELD_LENGTH, 14, 0, ""},
      {5, 5, 0, MX_FIELD_TYPE, 0, 77, "[t,5]"},
      {5, 0, 0, MX_FOREIGN_KEY_FIELD, 0, 77, "Relation number out of range. [t,0]"},
      {5, 1, 0, MX_INDEX_NUMBER_SEGMENTS, 1, 0, ""},
      {5, 7, 0, MX_INDEX_UNIQUE, 0, 12298, "[t,index.7]"},
      {5, 1, 2, MX_INDEX_SEGMENT_FIELD, 0, 12297, "[t,index.1,2]"},
      {5, 0, 0, MX_FILE_NUMBER_RELATED_FIELDS, 3, 0, ""},
      {5, 0, 0, MX_FILE_RECORDS_USED, 0, 0, ""},
  };
  for (const NUM_T& n : nums) {
    SCOPED_TRACE(n.id);
    EXPECT_EQ(ODBCAttributeGetNumeric(n.file, n.a, n.b, n.id, 0), n.answer);
    EXPECT_EQ(pending(), n.error);
    EXPECT_EQ(pendingText(), n.text);
    clearErrors();
  }
  // Unsupported attributes are reported only when asked for.
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 1);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_LOGICAL_NAME), 0);
  EXPECT_EQ(pending(), 4285);
  EXPECT_EQ(pendingText(), "[t,112]");
  clearErrors();
  Set_Attribute(0, 0, 0, MX_REPORT_UNSUPPORTED_ATTRIBUTES, 0);
  EXPECT_EQ(fieldName(5, 0), "RECNUM");
  // A text that does not fit with its terminator is refused and leaves nothing.
  char text[64] = "x";
  // "b" needs two bytes with its terminator: a size of 1 is refused, 2 is just enough.
  ODBCAttributeGetString(5, 2, 0, MX_FIELD_NAME, text, 1, 0);
  EXPECT_EQ(pending(), 4101);
  EXPECT_STREQ(text, "");
  clearErrors();
  ODBCAttributeGetString(5, 2, 0, MX_FIELD_NAME, text, 2, 0);
  EXPECT_STREQ(text, "b");
  char relations[36];
  // Three relations of three int32_t take 36 bytes, so 35 is one too few. Nothing is added for a
  // terminator, because the answer is binary.
  ODBCAttributeGetString(5, 0, 0, MX_FILE_RELATED_FIELDS, relations, 35, 0);
  EXPECT_EQ(pending(), 4101);
  EXPECT_EQ(pendingText(), "MX_FILE_RELATED_FIELDS");
  clearErrors();
  ODBCAttributeGetString(5, 0, 0, MX_FILE_RELATED_FIELDS, relations, 36, 0);
  int32_t words[9];
  std::memcpy(words, relations, sizeof words);
  // Each relation is a triple of field, related file and related field. Words 3 and 4 say that
  // field 3 relates to file 4; word 8 is the related field 2 given for field 4.
  EXPECT_EQ(words[3], 3);
  EXPECT_EQ(words[4], 4);
  EXPECT_EQ(words[8], 2);
  // An index without defined segments counts one, none once deleted.
  t->indexes[0].segmentCount = 0;
  EXPECT_EQ(num(5, 1, 0, MX_INDEX_NUMBER_SEGMENTS), 1);
  t->indexes[0].dropped = 1;
  EXPECT_EQ(num(5, 1, 0, MX_INDEX_NUMBER_SEGMENTS), 0);
  // Status 2 while active and changed; activity of every field, field 0 kept.
  t->status = t->changed = 1;
  EXPECT_EQ(num(5, 0, 0, MX_FILE_STATUS), 2);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_ACTIVE_UNCHANGED), 0);
  // The status can be set to 0 but not to 1; the refusal names the table, the attribute and the
  // value.
  ODBCAttributeSetNumeric(5, 0, 0, MX_FILE_STATUS, 1, 0);
  EXPECT_EQ(pending(), 4097);
  EXPECT_EQ(pendingText(), "[t 101 1]");
  clearErrors();
  ODBCAttributeSetNumeric(5, 0, 0, MX_FILE_STATUS, 0, 0);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_STATUS), 0);
  ODBCAttributeSetNumeric(5, 0, 0, MX_FILE_MODE, DRV_MODE_NO_EDITS, 0);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_MODE), DRV_MODE_NO_EDITS);
  std::strcpy(t->columns[1].value, "zz");
  // Field -1 means every field. Making a field inactive also empties its value, so "zz" is gone
  // afterwards.
  ODBCAttributeSetNumeric(5, -1, 0, MX_FIELD_ACTIVE, 0, 0);
  EXPECT_EQ(num(5, 2, 0, MX_FIELD_ACTIVE), 0);
  EXPECT_STREQ(t->columns[1].value, "");
  ODBCAttributeSetNumeric(5, 0, 0, MX_FIELD_ACTIVE, 0, 0);
  EXPECT_EQ(pending(), 0);
}

TEST_F(OpenTest, FailedCountAnswersZeroAndIsNotTriedAgain) {
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr) << pendingText();
  // The table is built by hand with just a name and a connection, so no catalog read of an open
  // uses up the queued error.
  DRV_TABLE_T table{};
  char name[] = "t";
  table.tableName = name;
  table.connection = c;
  fake->queueDiag(SQL_ERROR, "42S02", 7, "[fake]no such table");
  int32_t before = fake->count("stmtAlloc");
  EXPECT_EQ(drvRecordCount(&table), 0);
  // The first call allocates one statement and fails on it. The second must answer 0 from what the
  // table remembers, without a new statement.
  EXPECT_EQ(fake->count("stmtAlloc"), before + 1);
  EXPECT_EQ(drvRecordCount(&table), 0);
  EXPECT_EQ(fake->count("stmtAlloc"), before + 1);
  EXPECT_EQ(pending(), 0);
  // The failed statement must have been freed, and the failure is not reported to the program.
  EXPECT_EQ(fake->count("stmtLive"), 0);
}

TEST_F(OpenTest, ForeignKeys) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE cust (id INTEGER PRIMARY KEY)");
  exec(s, "CREATE TABLE ord (id INTEGER PRIMARY KEY, cust_id INTEGER REFERENCES cust (id))");
  writeInt("ord.int", "ord", s);
  ASSERT_NE(open("ord"), nullptr) << pendingText();
  EXPECT_EQ(num(5, 0, 0, MX_FILE_FOREIGN_KEY_COUNT), 1);
  // Relations count from 1, and the answer is the field in this table: cust_id is field 2.
  EXPECT_EQ(num(5, 1, 0, MX_FOREIGN_KEY_FIELD), 2);
  char text[64] = "";
  ODBCAttributeGetString(5, 1, 0, MX_FOREIGN_KEY_PK_TABLE, text, sizeof text, 0);
  EXPECT_STREQ(text, "cust");
  ODBCAttributeGetString(5, 1, 0, MX_FOREIGN_KEY_PK_COLUMN, text, sizeof text, 0);
  EXPECT_STREQ(text, "id");
  ODBCAttributeGetString(5, 2, 0, MX_FOREIGN_KEY_PK_SCHEMA, text, sizeof text, 0);
  EXPECT_EQ(pending(), 77);
  EXPECT_EQ(pendingText(), "Relation number out of range. [ord,2]");
  clearErrors();
  ODBCFileClose(5, 0);
  // The scripted driver has no foreign keys at all: the manager's IM001 is no error.
  DRV_CONNECTION_T* c = login("DSN=VXFAKE");
  ASSERT_NE(c, nullptr);
  DRV_TABLE_T table{};
  char name[] = "t";
  table.tableName = name;
  // Called directly on a bare table, so only the foreign key read can raise an error here.
  drvForeignKeysLoad(c, &table);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(table.foreignKeyCount, 0);
}

TEST_F(OpenTest, CacheThatCannotBeWrittenLeavesTheTableOpen) {
  writeFile("RILLGATE.INT", "CACHE_PATH " + path("missing") + "\r\n");
  std::string s = sqliteServer();
  exec(s, "CREATE TABLE items (id INTEGER)");
  writeInt("items.int", "items", s);
  int32_t file = 5;
  char name[] = "items";
  ODBCFileOpen(name, 0, &file);
  // The error is reported although the open succeeded, unlike 13003 for a damaged cache, which
  // ends the open. The missing directory is not created, and the text gives the path with a
  // backslash before the file name.
  EXPECT_EQ(pending(), 13001);
  EXPECT_EQ(pendingText(), path("missing") + "\\items.cch");
  ASSERT_NE(tableOf(5), nullptr);
  EXPECT_EQ(tableOf(5)->columnCount, 1);
}
