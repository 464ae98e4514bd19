// Opening tables made by SQL on both back ends: the name forms, the
// intermediate file's keywords, column types, indexes from the catalog,
// record identity, the definition cache, clear and close.
#include <filesystem>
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
