// Opening tables made by SQL on both back ends: the name forms, the
// intermediate file's keywords, column types, indexes from the catalog,
// record identity, the definition cache, clear and close.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "drvattr.h"
#include "sqlfixture.h"

namespace {
DRV_TABLE_T* tableOf(int32_t file) { return reinterpret_cast<DRV_TABLE_T*>(apiGetFileRecord(file)); }

struct BACKEND_T {
  const char* name;
  bool pg;
};
const BACKEND_T backends[] = {{"SQLite", false}, {"PostgreSQL", true}};

class OpenTest : public SqlTest {
 protected:
  std::string server(bool pg) { return pg ? pgServer() : sqliteServer(); }
  void exec(const std::string& s, const std::string& sql) {
    std::string message;
    ASSERT_TRUE(odbcExec(s, sql, &message)) << sql << ": " << message;
  }
  // An intermediate file naming the driver, the table and the server.
  void writeInt(const std::string& file, const std::string& table, const std::string& s, const std::string& body = "") {
    writeFile(file, "DRIVER_NAME RILLGATE\r\nDATABASE_NAME " + table + "\r\nSERVER_NAME " + s + "\r\n" + body);
  }
  DRV_TABLE_T* open(const std::string& name, int32_t file = 5) {
    std::vector<char> text(name.begin(), name.end());
    text.push_back(0);
    ODBCFileOpen(text.data(), 0, &file);
    return pending() ? nullptr : tableOf(file);
  }
  std::string fieldName(int32_t file, int32_t field) {
    char text[64] = "x";
    ODBCAttributeGetString(file, field, 0, MX_FIELD_NAME, text, sizeof text, 0);
    return text;
  }
  int32_t num(int32_t file, int32_t a, int32_t b, int32_t id) { return ODBCAttributeGetNumeric(file, a, b, id, 0); }
};
}  // namespace

TEST_F(OpenTest, PlainNameOpensFromTheCatalogAndWritesTheCache) {
  for (const BACKEND_T& be : backends) {
    SCOPED_TRACE(be.name);
    std::string s = server(be.pg);
    exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, \"Order No\" VARCHAR(20), amount NUMERIC(10,2), "
            "note VARCHAR(255), memo VARCHAR(256), placed DATE)");
    writeInt("ORDERS.INT", "orders", s);
    DRV_TABLE_T* t = open("ORDERS");
    ASSERT_NE(t, nullptr) << pending() << " " << pendingText();
    EXPECT_EQ(num(5, 0, 0, MX_FILE_NUMBER_FIELDS), 6);
    EXPECT_EQ(fieldName(5, 2), "Order_No");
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
    EXPECT_EQ(t->fromCache, 0);
    ODBCFileClose(5, 0);
    EXPECT_EQ(apiGetFileRecord(5), nullptr);
    ODBCDeinitialize();
  }
}

TEST_F(OpenTest, SecondOpenReadsTheCacheEvenAfterTheTableIsRenamed) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, name VARCHAR(30))");
  exec(s, "CREATE INDEX orders_name ON orders (name)");
  writeInt("orders.int", "orders", s);
  ASSERT_NE(open("orders"), nullptr) << pendingText();
  ODBCFileClose(5, 0);
  exec(s, "ALTER TABLE orders RENAME TO orders_old");
  DRV_TABLE_T* t = open("orders");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->fromCache, 1);
  EXPECT_EQ(num(5, 0, 0, MX_FILE_NUMBER_FIELDS), 2);
  EXPECT_EQ(fieldName(5, 2), "name");
  EXPECT_EQ(num(5, 0, 0, MX_FILE_LAST_INDEX_NUMBER), t->highestIndex);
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
    bool fromCache;
    uint16_t error;
  };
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
    ODBCDeinitialize();
    writeFile("RILLGATE.INT", c.config);
    std::filesystem::remove(path("items.cch"));
    writeInt("items.int", "items", s);
    ASSERT_NE(open("items"), nullptr) << pendingText();
    ODBCFileClose(5, 0);
    std::string cache = path("items.cch");
    ASSERT_TRUE(std::filesystem::exists(cache));
    if (c.spoil == 1) std::filesystem::resize_file(cache, 100);
    if (c.spoil == 2) {
      std::fstream f(cache, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(32);
      f.put(58);
    }
    if (c.spoil == 3) writeInt("items.int", "items", s);
    DRV_TABLE_T* t = open("items");
    EXPECT_EQ(pending(), c.error) << pendingText();
    if (c.error) {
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
  ASSERT_NE(open(path("sub") + "\\Items"), nullptr) << pendingText();
  EXPECT_TRUE(std::filesystem::exists(path("cc/items.cch")));
  EXPECT_FALSE(std::filesystem::exists(path("sub/items.cch")));
  ODBCFileClose(5, 0);
  DRV_TABLE_T* t = open(path("sub") + "\\Items");
  ASSERT_NE(t, nullptr) << pendingText();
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
  EXPECT_GT(std::filesystem::file_size(path("wide.cch")), 65536u);
  DRV_TABLE_T* t = open("wide");
  ASSERT_NE(t, nullptr) << pendingText();
  EXPECT_EQ(t->fromCache, 1);
  EXPECT_EQ(t->columnCount, 330);
  EXPECT_EQ(fieldName(5, 330), "column_with_a_rather_long_name_number_329");
}

TEST_F(OpenTest, AtFormOpensWithoutFileAndWritesNoCache) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, name VARCHAR(30))");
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
  writeInt("orders.int", "orders", s + ";pwd=secret");
  ASSERT_NE(open("orders"), nullptr) << pendingText();
  EXPECT_FALSE(std::filesystem::exists(path("orders.cch")));
}
