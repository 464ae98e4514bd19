// The Driver operation's functions below embedded SQL: numbers it does not
// know, the data-source lists under both configuration modes, configuration
// values, the find condition, connection and type queries, the temporary
// index removal and re-creation, the connection switch, a browse step and
// the version.
#include <odbcinst.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dbops.h"
#include "drvattr.h"
#include "drvfunc.h"
#include "drvmgr.h"
#include "sqlfixture.h"

namespace {
// What the callback heard.
std::vector<std::pair<std::string, int32_t>> heard;
// What listen returns to the driver. A test sets it to 1 to ask for a stop; SetUp puts it back to
// 0.
int16_t stopAnswer = 0;
// Handed to the index functions as a raw pointer. It copies each text into heard, so the tests can
// compare the messages after the driver has returned.
int16_t listen(const char* text, int32_t kind) {
  heard.emplace_back(text, kind);
  return stopAnswer;
}

class DriverFunctionTest : public SqlTest {
 protected:
  // heard and stopAnswer live outside the fixture object, so they must be reset here or the
  // messages and answer of one test would reach the next.
  void SetUp() override {
    SqlTest::SetUp();
    heard.clear();
    stopAnswer = 0;
  }
  // The number of indexes PostgreSQL holds on the table.
  int32_t pgIndexCount(const std::string& s, const std::string& table) {
    // The connection is looked up, not opened, so the server must already be logged in. A missing
    // connection, a failed allocation and a failed query all give -1, which no real count can be.
    DRV_CONNECTION_T* c = drvConnectionFind(s.c_str());
    SQL_TEST_STATEMENT_T st;
    if (!c || sqlTestAllocate(c, st) != 0) return -1;
    std::string sql = "SELECT COUNT(*) FROM pg_indexes WHERE tablename = '" + table + "'";
    // Starts at -1 so that a fetch that delivers no row also returns the failure value.
    SQLINTEGER n = -1;
    SQLLEN ind = 0;
    if (!SQL_SUCCEEDED(SQLExecDirect(st.handle, (SQLCHAR*)sql.c_str(), SQL_NTS))) return -1;
    // Binding after the execute is in time, because ODBC fills bound columns at the fetch.
    SQLBindCol(st.handle, 1, SQL_C_SLONG, &n, 0, &ind);
    SQLFetch(st.handle);
    return n;
  }
};
}  // namespace

TEST_F(DriverFunctionTest, UnknownNumbersAndRawAddressFunctionsDoNothing) {
  const int32_t numbers[] = {13, 9999, 10021, 1000028, 0, 2, 5, 9};
  for (int32_t n : numbers) {
    // An unknown number is not an error: the result is 0, nothing is pending, and the text passed
    // in comes back as it was.
    EXPECT_EQ(call(n, "keep", "keep", 7), 0) << n;
    EXPECT_EQ(pending(), 0) << n;
    EXPECT_EQ(text1(), "keep") << n;
  }
  // The raw-address copies write nothing, whatever the integer names.
  char destination[32] = "untouched";
  // In a 64-bit build the cast keeps only the low 32 bits of the pointer, so the integer need not
  // name the buffer at all.
  int32_t address = static_cast<int32_t>(reinterpret_cast<intptr_t>(destination));
  call(DRVFN_DATA_SOURCE_BUFFER, "", "", address);
  call(DRVFN_DATA_SOURCES_LIST, "", "", address);
  call(DRVFN_TABLE_BUFFER, "", "", address);
  for (int32_t n : {DRVFN_DATA_SOURCE_GET, DRVFN_TABLE_NAME_GET}) {
    EXPECT_EQ(call(n, "keep", "", 1), 0);
    EXPECT_STREQ(destination, "untouched");
  }
}

TEST_F(DriverFunctionTest, DataSourcesOfEachConfigurationModeAndTheirWalk) {
  // The two variables start at different values, 99 and 98, so a SQLGetConfigMode that wrote
  // nothing would fail the comparison below. Listing the sources must leave the process's
  // configuration mode as it found it.
  UWORD before = 99;
  SQLGetConfigMode(&before);
  EXPECT_EQ(call(DRVFN_DATA_SOURCES_LIST, "", "", 0), 1);  // the user file: VXSQLITE
  EXPECT_EQ(call(DRVFN_DATA_SOURCES_LIST, "", "", 1), 2);  // the system file: VXPG, VXFAKE
  UWORD after = 98;
  SQLGetConfigMode(&after);
  EXPECT_EQ(after, before);

  struct STEP_T {
    int32_t direction;  // 0: none set before the step
    const char* name;
  };
  // The walk keeps its place between calls. The user direction gives VXSQLITE, and the next step
  // without a direction gives an empty name for the end. Setting the system direction starts again
  // with VXPG, then VXFAKE, then the end.
  const STEP_T steps[] = {{SQL_FETCH_FIRST_USER, "VXSQLITE"}, {0, ""},    {SQL_FETCH_FIRST_SYSTEM, "VXPG"},
                          {0, "VXFAKE"},                      {0, ""}};
  for (const STEP_T& s : steps) {
    if (s.direction) call(DRVFN_DATA_SOURCE_DIRECTION, "", "", s.direction);
    // Both texts go in as "old", so an empty result at the end of the list shows that the driver
    // cleared them.
    call(DRVFN_DATA_SOURCE_NEXT, "old", "old", 64);
    EXPECT_EQ(text1(), s.name);
    // The second text must be empty exactly when the name is: filled for a source, empty at the
    // end.
    EXPECT_EQ(text2().empty(), !*s.name) << s.name << ": " << text2();
  }
  EXPECT_EQ(pending(), 0);
}

TEST_F(DriverFunctionTest, TableAndColumnListsOfAServer) {
  for (bool pg : {false, true}) {
    SCOPED_TRACE(pg ? "PostgreSQL" : "SQLite");
    std::string s = server(pg);
    exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, note VARCHAR(20))");
    exec(s, "CREATE VIEW big_orders AS SELECT id FROM orders WHERE id > 10");
    // Creating the tables left no driver connection under this name, so the one found after the
    // list call was made by that call.
    ASSERT_EQ(drvConnectionFind(s.c_str()), nullptr);
    int32_t count = call(DRVFN_TABLES_LIST, s);
    EXPECT_NE(drvConnectionFind(s.c_str()), nullptr) << "logged in for the list";
    // Keyed by table name, because the position of a table in the list is not fixed here and the
    // server may list others.
    std::map<std::string, std::string> types, schemas;
    for (int32_t n = 1; n <= count; ++n) {
      call(DRVFN_TABLE_NAME_TEXT, "", "", n);
      std::string name = text1();
      call(DRVFN_TABLE_TYPE_TEXT, "", "", n);
      types[name] = text1();
      // The schema goes in as "x", so the empty schema expected from SQLite must have been written
      // by the driver.
      call(DRVFN_TABLE_SCHEMA_TEXT, "x", "", n);
      schemas[name] = text1();
    }
    EXPECT_EQ(types["orders"], "TABLE");
    EXPECT_EQ(types["big_orders"], "VIEW");
    EXPECT_EQ(schemas["orders"], pg ? "public" : "");
    // List positions run from 1 to count; one past the end gives an empty text, not the old "x".
    call(DRVFN_TABLE_REMARKS_TEXT, "x", "", count + 1);
    EXPECT_EQ(text1(), "");
    // The result is the number of columns, 2. The loop below also asks for positions 0 and 3, one
    // outside each end, and expects empty texts there.
    EXPECT_EQ(call(DRVFN_COLUMNS_LIST_OLD, s, "orders"), 2);
    const char* columns[] = {"", "id", "note", ""};
    for (int32_t n = 0; n <= 3; ++n) {
      call(DRVFN_COLUMN_TEXT, "x", "", n);
      EXPECT_EQ(text1(), columns[n]) << n;
    }
    EXPECT_EQ(pending(), 0) << pendingText();
    // Drops the connection and the lists, so the second server starts from an unloaded driver.
    ODBCDeinitialize();
  }
}

TEST_F(DriverFunctionTest, ConfigurationValuesAsTexts) {
  struct CASE_T {
    int32_t id;
    const char* set;  // null: only read
    const char* expected;
  };
  // The rows run in order and settings last from one to the next. " +12x" reads as 12: the blank
  // and the plus sign are accepted and reading ends at the x. "utf8" is not taken, so the ANSI of
  // the row before remains. A cache path gains its closing backslash, and a separator keeps only
  // its first character.
  const CASE_T cases[] = {
      {LASTERRORTEXT, nullptr, "unchanged"},  // no last error yet
      {LASTERRORTEXTLENGTH, nullptr, "0"},
      {MAX_ACTIVE_STATEMENTS, "-5", ""},
      {MAX_ACTIVE_STATEMENTS, " +12x", "12"},
      {DRIVER_DATE_FORMAT, "3", "2"},         // not a format: the military one stays
      {DRIVER_DATE_FORMAT, "1", "1"},
      {DEFAULT_NULLABLE_DATE, "7", "1"},
      {ERROR_DEBUG_MODE, "0", "0"},
      {DEFAULT_DEFAULT_ASCII, "none", "'none'"},
      {CACHE_PATH, "C:\\cache", "C:\\cache\\"},
      {APPLICATION_CHARACTER_FORMAT, "ansi", "ANSI"},
      {APPLICATION_CHARACTER_FORMAT, "utf8", "ANSI"},
      {DRIVER_DECIMAL_SEPARATOR, ",x", ","},
      {DEFAULT_RECORD_IDENTITY_HIDING, nullptr, "0"},  // the default 2 reads as 0
  };
  for (const CASE_T& c : cases) {
    if (c.set) call(DRVFN_CONFIG_SET, c.set, "", c.id);
    // Passing "unchanged" tells a value the driver leaves alone, as for the missing last error,
    // from one it sets to an empty text.
    call(DRVFN_CONFIG_GET, "unchanged", "", c.id);
    EXPECT_EQ(text1(), c.expected) << c.id;
  }
  EXPECT_EQ(drvGlobals()->defaults.maxActiveStatements, 12);
  EXPECT_EQ(pending(), 0);
  // A last error is reported with its length.
  drvConnErrorPost(12289, nullptr);
  clearErrors();
  call(DRVFN_CONFIG_GET, "", "", LASTERRORTEXTLENGTH);
  // The expected length is measured on the driver's own lastError, so the check does not depend on
  // the wording of the message.
  EXPECT_EQ(text1(), std::to_string(std::strlen(drvGlobals()->lastError)));
  // A reload goes back to the defaults and the configuration file.
  call(DRVFN_CONFIG_RELOAD);
  // The 12 set above is gone, and the value reads as empty again, as it did after the "-5".
  call(DRVFN_CONFIG_GET, "", "", MAX_ACTIVE_STATEMENTS);
  EXPECT_EQ(text1(), "");
}

TEST_F(DriverFunctionTest, FindConditionReplacesTheKeyConditionAndClearsTheBuffer) {
  for (bool pg : {false, true}) {
    SCOPED_TRACE(pg ? "PostgreSQL" : "SQLite");
    std::string s = server(pg);
    exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, note VARCHAR(20))");
    DRV_TABLE_T* t = open("orders@" + s);
    ASSERT_NE(t, nullptr) << pendingText();
    // An empty condition means going back to the saved state. With no condition set before, there
    // is nothing to go back to and the row limit stays 0.
    EXPECT_EQ(call(DRVFN_FIND_CONDITION, "", "", 0, 5), 0);
    EXPECT_EQ(t->maxRowsFetched, 0);  // nothing saved before
    // Setting a condition saves this limit and puts 0 in its place; the empty condition further
    // down brings the 25 back.
    t->maxRowsFetched = 25;
    // Marks the record buffer as changed, so that the clearing done by the find condition can be
    // seen.
    ODBCFieldPutString(5, 2, "abc", 0, 3, 0);
    ASSERT_EQ(t->changed, 1);

    call(DRVFN_FIND_CONDITION, "note LIKE 'a%'", "", 0, 5);
    EXPECT_EQ(t->changed, 0);
    EXPECT_EQ(ODBCAttributeGetNumeric(5, 0, 0, MX_FILE_STATUS, 0), 0);
    EXPECT_EQ(t->maxRowsFetched, 0);
    DRV_WHERE_T w{};
    // The index is the primary one, yet the built text holds only the given condition in brackets
    // and no comparison on the key.
    ASSERT_TRUE(drvFindWhereBuild(t, drvIndexFind(t, t->primaryIndex, 0), 0, &w, false));
    EXPECT_STREQ(drvTextOf(&w.text), "WHERE (((note LIKE 'a%')))");

    call(DRVFN_FIND_CONDITION, "", "", 0, 5);
    EXPECT_EQ(t->maxRowsFetched, 25);
    ASSERT_TRUE(drvFindWhereBuild(t, drvIndexFind(t, t->primaryIndex, 0), 0, &w, false));
    EXPECT_EQ(std::string(drvTextOf(&w.text)).find("LIKE"), std::string::npos);
    drvWhereFree(&w);
    // File number 9 has no table: the call returns 0 and posts no error, unlike the index
    // functions, which post one for the same number.
    EXPECT_EQ(call(DRVFN_FIND_CONDITION, "id = 1", "", 0, 9), 0);  // no open table: nothing
    EXPECT_EQ(pending(), 0);
    ODBCFileClose(5, 0);
    ODBCDeinitialize();
  }
}

TEST_F(DriverFunctionTest, ConnectionHandlesAndTheirTypeLists) {
  std::string s = sqliteServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY)");
  DRV_CONNECTION_T* c = login(s);
  ASSERT_NE(c, nullptr);
  // Entry 1 of the type list is read below, so there must be at least two.
  ASSERT_GT(c->typeCount, 1);
  call(DRVFN_CONNECTION_INFO, "none", "1", DRVINFO_CONNECTION_HANDLE);
  std::string handle = text1();
  // The handle is the connection's address cut to 32 bits and written as a decimal number. The
  // file attribute below gives the same number, so either can name the connection.
  EXPECT_EQ(handle, std::to_string(static_cast<int32_t>(reinterpret_cast<intptr_t>(c))));
  ASSERT_NE(open("orders@" + s), nullptr);
  EXPECT_EQ(std::to_string(ODBCAttributeGetNumeric(5, 0, 0, MX_FILE_CONNECTION_ID, 0)), handle);
  call(DRVFN_CONNECTION_INFO, "none", "2", DRVINFO_CONNECTION_HANDLE);  // no second connection
  EXPECT_EQ(text1(), "none");

  // Selects the type entry that later connection queries describe. It counts from 0, so 1 means
  // types[1] and typeCount is already one past the end.
  call(DRVFN_TYPE_INDEX, "", "", 1);
  const DRV_TYPE_ENTRY_T& type = c->types[1];
  struct CASE_T {
    int32_t sub;
    std::string expected;
  };
  const CASE_T cases[] = {{DRVINFO_TYPE_COUNT, std::to_string(c->typeCount)},
                          {DRVINFO_TYPE_NAME, type.typeName ? type.typeName : ""},
                          {DRVINFO_TYPE_SQL_TYPE, std::to_string(type.sqlType)},
                          {DRVINFO_TYPE_AUTO_UNIQUE, std::to_string(type.autoUnique)},
                          {1007, "keep"}};
  // Each sub-number is asked with the real handle and then with a number that is no connection.
  // The second must leave the text alone, as must the unknown sub-number 1007 even with the real
  // handle.
  for (const CASE_T& k : cases) {
    call(DRVFN_CONNECTION_INFO, "keep", handle, k.sub);
    EXPECT_EQ(text1(), k.expected) << k.sub;
    call(DRVFN_CONNECTION_INFO, "keep", "12345", k.sub);  // not a connection of the driver
    EXPECT_EQ(text1(), "keep") << k.sub;
  }
  call(DRVFN_TYPE_INDEX, "", "", c->typeCount);
  call(DRVFN_CONNECTION_INFO, "keep", handle, DRVINFO_TYPE_NAME);
  EXPECT_EQ(text1(), "keep");
  EXPECT_EQ(pending(), 0);
  ODBCFileClose(5, 0);
}

TEST_F(DriverFunctionTest, IndexesDroppedAndRecreated) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer VARCHAR(20), placed DATE)");
  exec(s, "CREATE UNIQUE INDEX orders_customer ON orders (customer, placed)");
  exec(s, "CREATE INDEX orders_placed ON orders (placed)");
  DRV_TABLE_T* t = open("orders@" + s);
  ASSERT_NE(t, nullptr) << pendingText();
  // Two created indexes and the one PostgreSQL makes for the primary key.
  ASSERT_EQ(pgIndexCount(s, "orders"), 3);

  EXPECT_EQ(call(DRVFN_INDEXES_DROP, "", "", 0, 5, reinterpret_cast<void*>(listen)), 0);
  EXPECT_EQ(pending(), 0);
  EXPECT_EQ(pgIndexCount(s, "orders"), 1);  // the primary key's index belongs to its constraint
  // One message announces the run with kind 1 and one reports the failed index with kind 0. The
  // two indexes that were dropped cause no message of their own.
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0], std::make_pair(std::string("Temporary delete of all indices of table orders."), 1));
  EXPECT_EQ(heard[1].first, "Failed to delete index orders_pkey of table orders. Copy data might be slow, no attempt "
                            "will be made to recreate the index, this is not an error condition.");
  EXPECT_EQ(heard[1].second, 0);
  int32_t dropped = 0;
  // Only indexes really removed carry the mark, so orders_pkey is not counted, and the re-creation
  // will not try it.
  for (int32_t i = 0; i < t->indexCount; ++i) dropped += t->indexes[i].dropped;
  EXPECT_EQ(dropped, 2);

  heard.clear();
  EXPECT_EQ(call(DRVFN_INDEXES_RECREATE, "", "", 0, 5, reinterpret_cast<void*>(listen)), 0);
  EXPECT_EQ(pgIndexCount(s, "orders"), 3);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], std::make_pair(std::string("Re-creating temporary deleted indices of table orders."), 1));

  // The marks stay: a second run tries again and counts every failure; an
  // answer of 1 stops nothing before the loop ends.
  heard.clear();
  stopAnswer = 1;
  EXPECT_EQ(call(DRVFN_INDEXES_RECREATE, "", "", 0, 5, reinterpret_cast<void*>(listen)), 2);
  EXPECT_EQ(pending(), DRVE_CALLBACK_STOP);
  // The announcement and one failure for each of the two marked indexes, which already exist on
  // the server.
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[1].second, 0);
  EXPECT_NE(heard[1].first.find("Failed to re-create temporary deleted index orders_"), std::string::npos);
  clearErrors();

  EXPECT_EQ(call(DRVFN_INDEXES_DROP, "", "", 0, 9), 0);
  EXPECT_EQ(pending(), DRVE_FILE_NOT_OPEN);
  EXPECT_EQ(pendingText(), "[9]");
  clearErrors();
  // File number 0 is passed over quietly, whereas 9 above posts an error naming the file.
  EXPECT_EQ(call(DRVFN_INDEXES_RECREATE, "", "", 0, 0), 0);
  EXPECT_EQ(pending(), 0);
  ODBCFileClose(5, 0);
}

TEST_F(DriverFunctionTest, IndexNamesAndColumnLists) {
  std::string s = sqliteServer();
  // The table name holds a quote character, doubled here as SQL demands but written once when the
  // table is opened.
  exec(s, "CREATE TABLE \"or\"\"ders\" (id INTEGER PRIMARY KEY, customer VARCHAR(20))");
  DRV_TABLE_T* t = open("or\"ders@" + s);
  ASSERT_NE(t, nullptr) << pendingText();
  // Built by hand instead of read from the server, so number, segments and origin are known. It
  // does not belong to the table's own list, so the test frees it.
  DRV_INDEX_T x{};
  x.number = 7;
  ASSERT_TRUE(drvMemAllocZero(&x.segments, 2 * sizeof(DRV_SEGMENT_T)));
  x.segmentCount = 2;
  // Field numbers count from 1: 2 is customer and 1 is id, so the columns come out in segment
  // order, not table order.
  x.segments[0].field = 2;
  x.segments[1].field = 1;
  x.segments[1].descending = 1;
  x.fromCatalog = 1;
  t->connection->identifierCase = SQL_IC_UPPER;
  ASSERT_TRUE(drvIndexNameMake(t, &x));
  // The table name in upper case, followed by the index number padded to three digits: 7 becomes
  // 007.
  EXPECT_STREQ(x.name, "OR\"DERS007");
  t->connection->indexKeywords = SQL_IK_ASC;  // no DESC: the index cannot be on the server
  DRV_TEXT_T text{};
  ASSERT_TRUE(drvIndexColumnsBuild(t, &x, &text));
  // The ascending segment gets its keyword. The descending one is written without any, and
  // fromCatalog falls from 1 to 0.
  EXPECT_STREQ(drvTextOf(&text), "(\"customer\" ASC, \"id\")");
  EXPECT_EQ(x.fromCatalog, 0);
  drvTextFree(&text);
  drvIndexFree(&x);
  ODBCFileClose(5, 0);
}

TEST_F(DriverFunctionTest, ConnectionSwitchMovesTheOpenTables) {
  std::string s = pgServer();
  exec(s, "CREATE TABLE orders (id INTEGER PRIMARY KEY)");
  exec(s, "INSERT INTO orders VALUES (1), (2)");
  DRV_TABLE_T* t = open("orders@" + s);
  ASSERT_NE(t, nullptr) << pendingText();
  // The added keyword makes a different connection text for the same database, so the driver sees
  // another connection while the table is still there.
  std::string other = s + ";ReadOnly=0";
  EXPECT_EQ(call(DRVFN_CONNECTION_SWITCH, s, other), 1);
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(drvConnectionFind(s.c_str()), nullptr);
  DRV_CONNECTION_T* c = drvConnectionFind(other.c_str());
  ASSERT_NE(c, nullptr);
  // Both ends of the link must move: the table points to the new connection, and that connection's
  // table list starts with the table.
  EXPECT_EQ(t->connection, c);
  EXPECT_EQ(c->tables, t);
  // Counting the two rows shows that the moved table can still be queried.
  EXPECT_EQ(drvRecordCount(t), 2);

  int32_t connects = 0;
  // The connections form a list linked through older. Its length is taken before and after the
  // refused switches, to show that they neither add nor remove a login.
  for (DRV_CONNECTION_T* k = drvGlobals()->connections; k; k = k->older) ++connects;
  EXPECT_EQ(call(DRVFN_CONNECTION_SWITCH, s, "DSN=VXFAKE"), 0);  // the old one is not logged in
  EXPECT_EQ(drvConnectionFind("DSN=VXFAKE"), nullptr);
  EXPECT_EQ(call(DRVFN_CONNECTION_SWITCH, other, other), 0);  // would close what it moves
  EXPECT_EQ(t->connection, c);
  int32_t after = 0;
  for (DRV_CONNECTION_T* k = drvGlobals()->connections; k; k = k->older) ++after;
  EXPECT_EQ(after, connects);
  ODBCFileClose(5, 0);
}

TEST_F(DriverFunctionTest, BrowseStepVersionAndDump) {
  // The second text goes in as 64 dots and comes back as the attributes the source still asks for.
  // Needing more of them is a normal browse step, so nothing is pending.
  call(DRVFN_BROWSE_CONNECT, "DSN=VXFAKE", std::string(64, '.'));
  EXPECT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(text2(), "UID:User ID=?;PWD:Password=?");
  call(DRVFN_VERSION, "keep");
  EXPECT_EQ(text1(), "12.0.0.0");
  // Only the absence of an error is checked, not what the dump contains.
  call(DRVFN_DIAGNOSTIC_DUMP, path("dump.txt"));
  EXPECT_EQ(pending(), 0);
}
