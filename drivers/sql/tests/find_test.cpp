// Record finds on both back ends: index walks in both directions across the
// alternative conditions, row blocks, equality and row-key finds, the
// fall-back past the last row, statements the pool takes back, and the
// errors of a find.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dbops.h"
#include "drvattr.h"
#include "drvfind.h"
#include "drvmgr.h"
#include "sqlfixture.h"

namespace {
constexpr int32_t ROWS = 1000;
constexpr int32_t ITEMS = 5, PAIRS = 6;

// The key of row id: a group 0..9 and a name that does not follow the id.
std::pair<int, std::string> keyOf(int id) {
  char name[16];
  std::snprintf(name, sizeof name, "n%04d", (id * 7919) % ROWS);
  return {(id - 1) % 10, name};
}

class FindTest : public SqlTableTest {
 protected:
  // items: 1000 rows, index 1 on the id (the record number), index 2 on (grp, name).
  void makeItems(bool pg, int32_t rows = ROWS) {
    server_ = server(pg);
    exec("CREATE TABLE items (id INTEGER NOT NULL, grp INTEGER NOT NULL, name VARCHAR(20) NOT NULL, qty INTEGER)");
    exec("CREATE UNIQUE INDEX items_id ON items (id)");
    exec("CREATE UNIQUE INDEX items_grp ON items (grp, name)");
    std::string sql;
    for (int id = 1; id <= rows; ++id) {
      auto [grp, name] = keyOf(id);
      sql += (sql.empty() ? "INSERT INTO items VALUES " : ", ") + std::string("(") + std::to_string(id) + ", " +
             std::to_string(grp) + ", '" + name + "', " + std::to_string(id % 7) + ")";
      if (id % 250 == 0 || id == rows) {
        exec(sql);
        sql.clear();
      }
    }
    writeInt("items.int", "items", server_,
             "INDEX_NUMBER 1\r\nINDEX_NAME ITEMS_ID\r\nINDEX_NUMBER 2\r\nINDEX_NAME ITEMS_GRP\r\n");
    ASSERT_NE(open("items", ITEMS), nullptr) << pending() << " " << pendingText();
  }
  int id() { return std::atoi(get(ITEMS, 1).c_str()); }
  // Finds repeatedly in the mode until an error; answers the ids in order.
  std::vector<int> walk(int32_t index, int32_t first, int32_t next) {
    std::vector<int> ids;
    ODBCRecordFind(ITEMS, index, first);
    while (pending() == 0 && ids.size() <= ROWS + 1) {
      ids.push_back(id());
      ODBCRecordFind(ITEMS, index, next);
    }
    return ids;
  }
  // The ids in (grp, name) order.
  static std::vector<int> keyOrder(int32_t rows = ROWS) {
    std::vector<int> ids;
    for (int i = 1; i <= rows; ++i) ids.push_back(i);
    std::sort(ids.begin(), ids.end(), [](int a, int b) { return keyOf(a) < keyOf(b); });
    return ids;
  }
};
}  // namespace

TEST_F(FindTest, IndexWalksBothWaysAcrossAlternatives) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    makeItems(be.pg);
    DRV_TABLE_T* t = tableOf(ITEMS);
    std::vector<int> order = keyOrder();
    // From a cleared buffer: mode 3 then 4 walks every row, one statement prepared.
    ODBCFileClear(ITEMS);
    EXPECT_EQ(walk(2, 3, 4), order);
    EXPECT_EQ(pending(), 42);
    EXPECT_EQ(pendingText(), "items");
    EXPECT_EQ(t->find->prepares, 1);
    clearErrors();
    // Mode 1 then 0 walks backwards.
    ODBCFileClear(ITEMS);
    std::vector<int> backwards(order.rbegin(), order.rend());
    EXPECT_EQ(walk(2, 1, 0), backwards);
    EXPECT_EQ(pending(), 41);
    clearErrors();
    // From a key in the middle: the equal-group condition runs out, the
    // next group's takes over, and the walk ends in 42.
    int from = order[437];
    ODBCFileClear(ITEMS);
    put(ITEMS, 2, std::to_string(keyOf(from).first));
    put(ITEMS, 3, keyOf(from).second);
    std::vector<int> rest = walk(2, 4, 4);
    EXPECT_EQ(rest, std::vector<int>(order.begin() + 438, order.end()));
    EXPECT_EQ(pending(), 42);
    EXPECT_EQ(t->find->built.alternativeCount, 2);
    EXPECT_EQ(t->find->built.inUse, 1);
    clearErrors();
    ODBCFileClose(ITEMS, 0);
  }
}

TEST_F(FindTest, EqualityRepeatsAndThePastTheEndFallBack) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    makeItems(be.pg);
    std::vector<int> order = keyOrder();
    // Mode 2 on a missing key: 25 with the table name, buffer unchanged.
    ODBCFileClear(ITEMS);
    put(ITEMS, 2, "3");
    put(ITEMS, 3, "zzz");
    ODBCRecordFind(ITEMS, 2, 2);
    EXPECT_EQ(pending(), 25);
    EXPECT_EQ(pendingText(), "items");
    EXPECT_EQ(get(ITEMS, 3), "zzz");
    clearErrors();
    // An existing key, then the record number (index 0, the id index).
    put(ITEMS, 3, keyOf(order[300]).second);
    put(ITEMS, 2, std::to_string(keyOf(order[300]).first));
    ODBCRecordFind(ITEMS, 2, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(id(), order[300]);
    ODBCFileClear(ITEMS);
    put(ITEMS, 1, "77");
    ODBCRecordFind(ITEMS, 0, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(get(ITEMS, 3), keyOf(77).second);
    // Mode 3 with an unchanged key gives the same row again.
    ODBCRecordFind(ITEMS, 2, 3);
    int first = id();
    ODBCRecordFind(ITEMS, 2, 3);
    EXPECT_EQ(id(), first);
    EXPECT_EQ(id(), 77);
    // Mode 3 past the last row finds the last row.
    ODBCFileClear(ITEMS);
    put(ITEMS, 2, "99");
    ODBCRecordFind(ITEMS, 2, 3);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(id(), order.back());
    // Index -3: field 3's main index (index 2).
    ODBCFileClear(ITEMS);
    ODBCRecordFind(ITEMS, -3, 3);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(id(), order.front());
    ODBCRecordFind(ITEMS, -4, 3);
    EXPECT_EQ(pending(), 79);
    EXPECT_EQ(pendingText(), "items,qty");
    clearErrors();
    // An empty table: mode 3 ends in 41, mode 4 in 42.
    exec("DELETE FROM items");
    for (int32_t mode : {3, 4}) {
      ODBCFileClear(ITEMS);
      ODBCRecordFind(ITEMS, 2, mode);
      EXPECT_EQ(pending(), mode == 3 ? 41 : 42) << mode;
      EXPECT_EQ(Get_Attribute(ITEMS, 0, 0, MX_FILE_STATUS), 0);
      clearErrors();
    }
    ODBCFileClose(ITEMS, 0);
  }
}

TEST_F(FindTest, RowBlocksAndStolenStatements) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    makeItems(be.pg);
    DRV_TABLE_T* t = tableOf(ITEMS);
    std::vector<int> order = keyOrder();
    // Blocks of 10 rows still walk every row, re-queried from each block's last row.
    ODBCAttributeSetNumeric(ITEMS, 0, 0, MX_FILE_MAX_ROWS_FETCHED, 10, 0);
    ODBCFileClear(ITEMS);
    EXPECT_EQ(walk(2, 3, 4), order);
    EXPECT_EQ(pending(), 42);
    EXPECT_GE(t->find->executes, ROWS / 10);
    clearErrors();
    ODBCFileClear(ITEMS);
    std::vector<int> backwards(order.rbegin(), order.rend());
    EXPECT_EQ(walk(1, 1, 0), [] {
      std::vector<int> ids;
      for (int i = ROWS; i >= 1; --i) ids.push_back(i);
      return ids;
    }());
    EXPECT_EQ(pending(), 41);
    clearErrors();
    ODBCAttributeSetNumeric(ITEMS, 0, 0, MX_FILE_MAX_ROWS_FETCHED, 0, 0);
    // A pool of one statement: another table's find takes the statement away,
    // and the walk prepares anew where it stood.
    DRV_CONNECTION_T* c = t->connection;
    c->pool->limit = 1;
    drvStatementPoolFlush(c);
    writeInt("other.int", "items", server_, "INDEX_NUMBER 1\r\nINDEX_NAME ITEMS_ID\r\n");
    ASSERT_NE(open("other", 7), nullptr) << pendingText();
    ODBCFileClear(ITEMS);
    ODBCRecordFind(ITEMS, 2, 3);
    ODBCRecordFind(ITEMS, 2, 4);
    EXPECT_EQ(id(), order[1]);
    int prepares = t->find->prepares;
    ODBCFileClear(7);
    ODBCRecordFind(7, 1, 3);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(t->statement[DRV_STMT_FIND], nullptr);
    ODBCRecordFind(ITEMS, 2, 4);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(id(), order[2]);
    EXPECT_EQ(t->find->prepares, prepares + 1);
    EXPECT_EQ(c->pool->count, 1);
    ODBCFileClose(7, 0);
    ODBCFileClose(ITEMS, 0);
  }
}

TEST_F(FindTest, RowkeyTablesFindByTheirPrimaryKey) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    makePairs();
    exec("INSERT INTO pairs VALUES ('x', '1', 'one'), ('x', '2', 'two'), ('y', '1', 'three')");
    DRV_TABLE_T* t = open("pairs", PAIRS);
    ASSERT_NE(t, nullptr) << pendingText();
    ASSERT_EQ(t->recnumTable, 0);
    ODBCRecordFind(PAIRS, 0, 3);
    EXPECT_EQ(pending(), 4262);
    EXPECT_EQ(pendingText(), "Table = pairs (6) Rowkey table does not have Index.0, Source = RILLGATE.Find");
    clearErrors();
    // Mode 2 on the primary index runs the row-key statement.
    ODBCFileClear(PAIRS);
    put(PAIRS, 1, "x");
    put(PAIRS, 2, "2");
    ODBCRecordFind(PAIRS, t->primaryIndex, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(get(PAIRS, 3), "two");
    EXPECT_EQ(t->find->current, DRV_STMT_ROWKEY);
    // Its row identity finds the row again after a walk moved on.
    BUFFER_T rowId{};
    ODBCGetRowID(PAIRS, &rowId);
    ODBCRecordFind(PAIRS, t->primaryIndex, 4);
    EXPECT_EQ(get(PAIRS, 3), "three");
    ODBCFindByRowID(PAIRS, &rowId);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(get(PAIRS, 3), "two");
    ldrBufFree(&rowId);
    put(PAIRS, 2, "9");
    ODBCRecordFind(PAIRS, t->primaryIndex, 2);
    EXPECT_EQ(pending(), 25);
    clearErrors();
    ODBCFileClose(PAIRS, 0);
  }
}

TEST_F(FindTest, FilterRestrictsEveryFind) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    makeItems(be.pg, 40);
    ODBCAttributeSetString(ITEMS, 0, 0, MX_FILE_FILTER, "qty = 3", 0);
    ODBCAttributeSetNumeric(ITEMS, 0, 0, MX_FILE_FILTER_ACTIVE, 1, 0);
    ODBCFileClear(ITEMS);
    std::vector<int> ids = walk(1, 3, 4);
    EXPECT_EQ(ids, (std::vector<int>{3, 10, 17, 24, 31, 38}));
    clearErrors();
    ODBCAttributeSetNumeric(ITEMS, 0, 0, MX_FILE_FILTER_ACTIVE, 0, 0);
    ODBCFileClear(ITEMS);
    EXPECT_EQ(walk(1, 3, 4).size(), 40u);
    clearErrors();
    ODBCFileClose(ITEMS, 0);
  }
}

TEST_F(FindTest, RuntimeFindsAndFieldValuesInUsDatesAndCommaDecimals) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    exec("CREATE TABLE sales (id INTEGER NOT NULL, sold DATE NOT NULL, amount NUMERIC(8,2))");
    exec("CREATE UNIQUE INDEX sales_id ON sales (id)");
    exec("CREATE INDEX sales_sold ON sales (sold)");
    exec("INSERT INTO sales VALUES (1, '2024-03-15', 12.75), (2, '2024-12-01', 7.25)");
    writeInt("sales.int", "sales", server_,
             "INDEX_NUMBER 1\r\nINDEX_NAME SALES_ID\r\nINDEX_NUMBER 2\r\nINDEX_NAME SALES_SOLD\r\n");
    Load_Driver("RILLGATE");
    ASSERT_EQ(pending(), 0) << pendingText();
    Set_Attribute(0, 0, 0, MX_DATE_FORMAT, DRV_DATE_USA);
    Set_Attribute(0, 0, 0, MX_DATE_SEPARATOR, '/');
    Set_Attribute(0, 0, 0, MX_DECIMAL_SEPARATOR, ',');
    int32_t file = 8;
    Open(path("sales.int").c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    char text[64] = "";
    // By date, in the runtime's own convention.
    Clear(8);
    Set_Field_Value(8, 2, "12/01/2024", 0, 0, 0);
    Find(8, 2, FIND_EQ);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(Get_Attribute(8, 0, 0, MX_FILE_STATUS), 1);
    Get_Field_Value(8, 1, text, 0, 0);
    EXPECT_EQ(std::atoi(text), 2);
    Get_Field_Value(8, 3, text, 0, 0);
    EXPECT_STREQ(text, "7,25");
    // The previous row in date order, and back to the attributes as they were.
    Find(8, 2, FIND_LT);
    ASSERT_EQ(pending(), 0) << pendingText();
    Get_Field_Value(8, 2, text, 0, 0);
    EXPECT_STREQ(text, "03/15/2024");
    Get_Field_Value(8, 3, text, 0, 0);
    EXPECT_STREQ(text, "12,75");
    EXPECT_EQ(Get_Attribute(0, 0, 0, MX_DATE_FORMAT), DRV_DATE_USA);
    EXPECT_EQ(Get_Attribute(0, 0, 0, MX_DECIMAL_SEPARATOR), ',');
    Set_Field_Value(8, 3, "3,5", 0, 0, 0);
    Get_Field_Value(8, 3, text, 0, 0);
    EXPECT_STREQ(text, "3,5");
    // By record number; a missing one leaves the file inactive.
    Clear(8);
    Set_Field_Value(8, 0, "1", 0, 0, 0);
    Find(8, 0, FIND_EQ);
    ASSERT_EQ(pending(), 0) << pendingText();
    Get_Field_Value(8, 2, text, 0, 0);
    EXPECT_STREQ(text, "03/15/2024");
    Set_Field_Value(8, 0, "9", 0, 0, 0);
    Find(8, 0, FIND_EQ);
    EXPECT_EQ(pending(), 25);
    EXPECT_EQ(Get_Attribute(8, 0, 0, MX_FILE_STATUS), 0);
    clearErrors();
    Close(8);
    Unload_Driver("RILLGATE");
    Set_Attribute(0, 0, 0, MX_DECIMAL_SEPARATOR, '.');
    Set_Attribute(0, 0, 0, MX_DATE_SEPARATOR, '-');
    apiResetAttributes();
    clearErrors();
  }
}
