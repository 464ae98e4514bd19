// Ending a restructure on real back ends: nothing to do, the index pass, new
// tables, rebuilds through a temporary table by the server's copy and row by
// row, the rollback of a refused or cancelled rebuild, and the rows a rebuild
// without a covering transaction leaves in its temporary table.
#include <sys/wait.h>

#include <string>
#include <utility>
#include <vector>

#include "dbapi.h"
#include "dbops.h"
#include "dbstruct.h"
#include "drvattr.h"
#include "drvddl.h"
#include "drvfunc.h"
#include "drvmgr.h"
#include "platform/fileio/platfile.h"
#include "sqlfixture.h"
#include "tests/support/progasm.h"
#include "tests/support/progbuilder.h"
#include "tests/support/testfiles.h"

void platClockSetManual(bool manual, uint64_t startMs);

namespace {
enum : int32_t { FILE_NO = 5 };

std::vector<std::pair<std::string, int32_t>> heard;
std::string cancelAt;

int16_t listen(const char* text, int32_t kind) {
  heard.emplace_back(text, kind);
  return cancelAt == text ? 1 : 0;
}

class StructureEndTest : public SqlTableTest {
 protected:
  void SetUp() override {
    SqlTableTest::SetUp();
    heard.clear();
    cancelAt.clear();
    // 2005-01-01 00:00:00 UTC.
    platClockSetManual(true, 1104537600000ull);
  }
  void TearDown() override {
    clearErrors();
    if (tableOf(FILE_NO)) ODBCFileClose(FILE_NO, 0);
    platClockSetManual(false, 0);
    SqlTableTest::TearDown();
  }
  // people: id (the record number through index 2), name (index 1,
  // unique), note VARCHAR(20) holding "same" in every row; `rows` rows.
  DRV_TABLE_T* openPeople(bool pg, int rows) {
    server_ = server(pg);
    exec("CREATE TABLE people (id INTEGER NOT NULL, name VARCHAR(20), note VARCHAR(20))");
    exec("CREATE UNIQUE INDEX people_name ON people (name)");
    exec("CREATE UNIQUE INDEX people_id ON people (id)");
    if (rows > 0)
      exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
           ") INSERT INTO people SELECT i, 'n' || i, 'same' FROM n");
    writeInt("people.int", "people", server_,
             "INDEX_NUMBER 1\r\nINDEX_NAME PEOPLE_NAME\r\nINDEX_NUMBER 2\r\nINDEX_NAME PEOPLE_ID\r\n"
             "RECNUM_TABLE YES\r\nPRIMARY_INDEX 2\r\n");
    return open(path("people.int"), FILE_NO);
  }
  static void start() {
    int32_t h = FILE_NO;
    ODBCStructureStart(&h, nullptr);
  }
  static void setNum(int32_t a, int32_t b, int32_t id, int32_t value) {
    ODBCAttributeSetNumeric(FILE_NO, a, b, id, value, 1);
  }
  // The texts of the steps heard (kinds 1 and 7), "|"-separated, index steps left out.
  static std::string steps() {
    std::string s;
    for (auto& [text, kind] : heard)
      if (kind != 8 && text.rfind("Creating index", 0) != 0 && text.rfind("Deleting index", 0) != 0)
        s += text + "|";
    return s;
  }
  static std::vector<std::string> counts() {
    std::vector<std::string> out;
    for (auto& [text, kind] : heard)
      if (kind == 8) out.push_back(text);
    return out;
  }
  std::string fileText() { return tsReadFile(path("people.int")); }
  // A value queried, trailing blanks cut (fixed-width columns pad).
  std::string trimmed(const std::string& sql) {
    std::string v = value(sql);
    return v.substr(0, v.find_last_not_of(' ') + 1);
  }
};
}  // namespace

TEST_F(StructureEndTest, NothingChangedRunsNothingAndFlagOneRunsTheIndexPass) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    heard.clear();
    ASSERT_NE(openPeople(be.pg, 3), nullptr) << pendingText();
    std::string before = fileText();
    start();
    ODBCStructureEnd(FILE_NO, 0, nullptr, reinterpret_cast<void*>(&listen));
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(tableOf(FILE_NO), nullptr);  // closed
    std::string transaction = drvConnectionFind(server_.c_str())->allTransactions
                                  ? "Starting restructure transaction.|Commit restructure transaction.|"
                                  : "";
    EXPECT_EQ(steps(), transaction);
    EXPECT_EQ(fileText(), before);
    // Flag bit 1: the indexes and the file again, no rebuild.
    heard.clear();
    ASSERT_NE(open(path("people.int"), FILE_NO), nullptr) << pendingText();
    start();
    ODBCStructureEnd(FILE_NO, 1, nullptr, reinterpret_cast<void*>(&listen));
    ASSERT_EQ(pending(), 0) << pendingText();
    std::string s = steps();
    EXPECT_EQ(s.find("temporary"), std::string::npos) << s;
    EXPECT_NE(s.find("Creating intermediate file."), std::string::npos) << s;
    EXPECT_NE(fileText(), before);
    EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "3");
    ASSERT_NE(open(path("people.int"), FILE_NO), nullptr) << pendingText();
    ODBCFileClose(FILE_NO, 0);
  }
}

// A widened field and a new field in front: the rows keep their values and
// record numbers, by the server's copy and row by row.
TEST_F(StructureEndTest, RebuildKeepsEveryRow) {
  for (bool rowByRow : {false, true}) {
    for (const SQL_BACKEND_T& be : sqlBackends) {
      SCOPED_TRACE(std::string(be.name) + (rowByRow ? " row by row" : " on the server"));
      heard.clear();
      DRV_TABLE_T* t = openPeople(be.pg, 1000);
      ASSERT_NE(t, nullptr) << pendingText();
      if (rowByRow) t->connection->insertStatement &= ~static_cast<uint32_t>(SQL_IS_SELECT_INTO);
      bool onServer = (t->connection->insertStatement & SQL_IS_SELECT_INTO) != 0;
      start();
      ASSERT_EQ(ODBCFieldCreate(FILE_NO, 1), 1);
      ODBCAttributeSetString(FILE_NO, 1, 0, MX_FIELD_NAME, "extra", 1);
      setNum(1, 0, MX_FIELD_LENGTH, 8);
      setNum(4, 0, MX_FIELD_LENGTH, 40);  // note
      ASSERT_EQ(pending(), 0) << pendingText();
      ODBCStructureEnd(FILE_NO, 0, nullptr, reinterpret_cast<void*>(&listen));
      ASSERT_EQ(pending(), 0) << pendingText();
      EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "1000");
      EXPECT_EQ(trimmed("SELECT name FROM people WHERE id = 777"), "n777");
      EXPECT_EQ(value("SELECT COUNT(*) FROM people WHERE extra IS NULL OR extra = ''"), "1000");
      EXPECT_EQ(value("SELECT COUNT(*) FROM \"T1D5E800\""), "?");  // gone
      if (be.pg) {
        EXPECT_EQ(value("SELECT character_maximum_length FROM information_schema.columns WHERE "
                        "table_name = 'people' AND column_name = 'note'"),
                  "40");
      }
      if (!rowByRow && !onServer) continue;  // the driver copies row by row anyway: seen in the other pass
      const char* copy = onServer ? "Copy records on backend|" : "Copy records|";
      std::string expected = std::string("Creating temporary table.|Copy rows to temporary table.|") + copy +
                             "Deleting original table.|Creating new table.|Copy rows to new table.|" + copy +
                             "Deleting temporary table.|Creating intermediate file.|";
      std::string s = steps();
      if (s.rfind("Starting restructure transaction.|", 0) == 0)
        expected = "Starting restructure transaction.|" + expected + "Commit restructure transaction.|";
      EXPECT_EQ(s, expected);
      std::vector<std::string> c = counts();
      if (!onServer) {
        ASSERT_EQ(c.size(), 2u * 201u);
        EXPECT_EQ(c.front(), "5,1000");
        EXPECT_EQ(c.back(), "1000,1000");
      } else {
        EXPECT_TRUE(c.empty());
      }
      // The file written opens the new definition.
      DRV_TABLE_T* again = open(path("people.int"), FILE_NO);
      ASSERT_NE(again, nullptr) << pending() << pendingText();
      EXPECT_EQ(again->columnCount, 4);
      ODBCFileClose(FILE_NO, 0);
      odbcExec(server_, "DROP TABLE people");
    }
  }
}

// A DATE that becomes not nullable takes the dummy zero date for NULL; a
// NUMERIC made of a text field takes the number of its text.
TEST_F(StructureEndTest, RowCopyConvertsNullDatesAndNumbers) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    DRV_TABLE_T* t = openPeople(be.pg, 0);
    ASSERT_NE(t, nullptr) << pendingText();
    exec("CREATE TABLE amounts (id INTEGER NOT NULL, amount VARCHAR(10), due DATE)");
    exec("CREATE UNIQUE INDEX amounts_id ON amounts (id)");
    exec("INSERT INTO amounts VALUES (1, '12.5', NULL)");
    ODBCFileClose(FILE_NO, 0);
    writeInt("amounts.int", "amounts", server_,
             "INDEX_NUMBER 1\r\nINDEX_NAME AMOUNTS_ID\r\nRECNUM_TABLE YES\r\nPRIMARY_INDEX 1\r\n");
    t = open(path("amounts.int"), FILE_NO);
    ASSERT_NE(t, nullptr) << pendingText();
    t->connection->insertStatement &= ~static_cast<uint32_t>(SQL_IS_SELECT_INTO);
    start();
    setNum(2, 0, MX_FIELD_TYPE, DRV_TYPE_NUMERIC);
    ASSERT_EQ(pending(), 0) << pendingText();
    setNum(2, 0, MX_FIELD_LENGTH, 8);
    ASSERT_EQ(pending(), 0) << pendingText();
    setNum(2, 0, MX_FIELD_PRECISION, 2);
    ASSERT_EQ(pending(), 0) << pendingText();
    setNum(3, 0, MX_FIELD_NULLABLE, 0);
    ASSERT_EQ(pending(), 0) << pendingText();
    ODBCStructureEnd(FILE_NO, 0, nullptr, nullptr);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(std::stod(value("SELECT amount FROM amounts WHERE id = 1")), 12.5);
    EXPECT_NE(value("SELECT due FROM amounts WHERE id = 1"), "NULL");
    EXPECT_NE(value("SELECT due FROM amounts WHERE id = 1"), "?");
  }
}

// A refused or cancelled rebuild: under a covering transaction the table is
// as before and the file number works on the snapshot; without one the
// rows stay in the temporary table that the error names.
TEST_F(StructureEndTest, FailedRebuildRollsBackOrKeepsTheRows) {
  struct CASE_T {
    const char* name;
    const char* cancel;  // step answered with 1; none: a unique index over duplicates
  };
  const CASE_T cases[] = {{"duplicates", ""},
                          {"cancel before the copy", "Copy rows to temporary table."},
                          {"cancel after the drop", "Creating new table."}};
  for (const SQL_BACKEND_T& be : sqlBackends) {
    for (bool uncover : {false, true}) {
    for (const CASE_T& k : cases) {
      SCOPED_TRACE(std::string(be.name) + ", " + k.name + (uncover ? ", no DDL transactions" : ""));
      heard.clear();
      cancelAt = k.cancel;
      DRV_TABLE_T* t = openPeople(be.pg, 10);
      ASSERT_NE(t, nullptr) << pendingText();
      // A data source that cannot run DDL in transactions (as its driver would report).
      DRV_CONNECTION_T* c = t->connection;
      int32_t reported = c->allTransactions;
      if (uncover) c->allTransactions = 0;
      bool covered = c->allTransactions != 0;
      start();
      setNum(3, 0, MX_FIELD_LENGTH, 30);
      if (!k.cancel[0]) {
        int32_t x = ODBCIndexCreate(FILE_NO);
        setNum(x, 0, MX_INDEX_NUMBER_SEGMENTS, 1);
        setNum(x, 1, MX_INDEX_SEGMENT_FIELD, 3);
      }
      ASSERT_EQ(pending(), 0) << pendingText();
      ODBCStructureEnd(FILE_NO, 0, nullptr, reinterpret_cast<void*>(&listen));
      uint16_t error = pending();
      std::string detail = pendingText();
      EXPECT_NE(error, 0);
      if (k.cancel[0]) {
        EXPECT_EQ(error, DRVE_CALLBACK_STOP) << detail;
      }
      clearErrors();
      bool dropped = std::string(k.cancel) == "Creating new table." || !k.cancel[0];
      if (covered) {
        EXPECT_NE(steps().find("Rollback restructure transaction."), std::string::npos);
        EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "10");
        if (be.pg) {
          EXPECT_EQ(value("SELECT character_maximum_length FROM information_schema.columns WHERE "
                          "table_name = 'people' AND column_name = 'note'"),
                    "20");
        }
        // The snapshot answers under the file number.
        DRV_TABLE_T* back = tableOf(FILE_NO);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->columnCount, 3);
        ODBCFileClear(FILE_NO);
        ODBCRecordFind(FILE_NO, 1, 4);
        EXPECT_EQ(pending(), 0) << pendingText();
        EXPECT_EQ(get(FILE_NO, 2), "n1");
        put(FILE_NO, 3, "saved");
        ODBCRecordSave(FILE_NO);
        EXPECT_EQ(pending(), 0) << pendingText();
        EXPECT_EQ(trimmed("SELECT note FROM people WHERE name = 'n1'"), "saved");
      } else if (dropped) {
        EXPECT_NE(detail.find("rows kept in T1D5E800"), std::string::npos) << detail;
        EXPECT_EQ(value("SELECT COUNT(*) FROM \"T1D5E800\""), "10");
        EXPECT_EQ(tsReadFile(path("people.int")).find("FIELD_LENGTH 30"), std::string::npos);
      } else {
        EXPECT_EQ(detail.find("rows kept"), std::string::npos) << detail;
        EXPECT_EQ(value("SELECT COUNT(*) FROM people"), "10");
      }
      clearErrors();
      if (tableOf(FILE_NO)) ODBCFileClose(FILE_NO, 0);
      clearErrors();
      c->allTransactions = reported;
      odbcExec(server_, "DROP TABLE people");
      odbcExec(server_, "DROP TABLE \"T1D5E800\"");
    }
    }
  }
}

// A new table through the runtime: created with its record-number column
// and index, the handle ended, the file written opens it.
TEST_F(StructureEndTest, NewTableThroughTheRuntime) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    Load_Driver("RILLGATE");
    Login(server_.c_str(), "", "", "RILLGATE");
    // A new table goes to the schema of the user where the server uses schemas.
    std::string schema = be.pg ? value("SELECT current_user") : "";
    if (!schema.empty()) exec("CREATE SCHEMA \"" + schema + "\"");
    std::string fresh = schema.empty() ? "fresh" : "\"" + schema + "\".fresh";
    int32_t h = 0;
    Structure_Start(&h, "RILLGATE");
    ASSERT_EQ(pending(), 0) << pendingText();
    ASSERT_LT(h, 0);
    Set_Attribute_String(h, 0, 0, MX_FILE_LOGIN, server_.c_str());
    Set_Attribute_String(h, 0, 0, MX_FILE_TABLE_NAME, "fresh");
    int32_t f = Create_Field(h, 0);
    Set_Attribute_String(h, f, 0, MX_FIELD_NAME, "label");
    Set_Attribute(h, f, 0, MX_FIELD_LENGTH, 12);
    int32_t x = Create_Index(h);
    Set_Attribute(h, x, 0, MX_INDEX_NUMBER_SEGMENTS, 1);
    Set_Attribute(h, x, 1, MX_INDEX_SEGMENT_FIELD, f);
    ASSERT_EQ(pending(), 0) << pendingText();
    Structure_End(h, 0, path("").c_str(), nullptr);
    ASSERT_EQ(pending(), 0) << pendingText();
    EXPECT_EQ(apiGetFileRecord(h), nullptr);
    EXPECT_EQ(value("SELECT COUNT(\"RECNUM\") FROM " + fresh), "0");
    EXPECT_TRUE(odbcExec(server_, "INSERT INTO " + fresh + " (\"RECNUM\", label) VALUES (1, 'a')"));
    EXPECT_FALSE(odbcExec(server_, "INSERT INTO " + fresh + " (\"RECNUM\", label) VALUES (1, 'b')"));  // record number unique
    int32_t file = FILE_NO;
    Open(path("fresh.int").c_str(), 0, &file);
    ASSERT_EQ(pending(), 0) << pendingText();
    Clear(FILE_NO);
    Find(FILE_NO, 1, FIND_GE);
    ASSERT_EQ(pending(), 0) << pendingText();
    char text[32] = "";
    Get_Field_Value(FILE_NO, 1, text, 0, 0);
    EXPECT_EQ(std::string(text).substr(0, 1), "a");
    Close(FILE_NO);
    Logout(server_.c_str(), "RILLGATE");
    Unload_Driver("RILLGATE");
    clearErrors();
  }
}

TEST_F(StructureEndTest, CompanionsNeedAnUpperCaseFunction) {
  for (bool ignore : {false, true}) {
    SCOPED_TRACE(ignore ? "ignored" : "required");
    DRV_TABLE_T* t = openPeople(false, 2);
    ASSERT_NE(t, nullptr) << pendingText();
    start();
    setNum(1, 1, MX_INDEX_SEGMENT_CASE, 1);  // name ignores case: an upper-case copy
    ASSERT_EQ(pending(), 0) << pendingText();
    ASSERT_GT(t->restructure->hiddenCount, 0);
    t->connection->upperFunction = nullptr;
    t->connection->defaults.ignoreUcaseSupport = ignore ? 1 : 0;
    ODBCStructureEnd(FILE_NO, 0, nullptr, nullptr);
    if (!ignore) {
      EXPECT_EQ(pending(), DRVE_NO_UPPER_FUNCTION);
      EXPECT_EQ(pendingText(), "people");
      clearErrors();
      ODBCFileClose(FILE_NO, 0);
    } else {
      EXPECT_EQ(pending(), 0) << pendingText();
    }
    clearErrors();
  }
}

// A program adds a field to an open table and ends the restructure: the
// table has the new column with its rows, and opened again it has the field.
TEST_F(StructureEndTest, ProgramAddsAFieldAndEndsTheRestructure) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    SCOPED_TRACE(be.name);
    server_ = server(be.pg);
    exec("CREATE TABLE people (id INTEGER NOT NULL, name VARCHAR(20))");
    exec("CREATE UNIQUE INDEX people_id ON people (id)");
    exec("INSERT INTO people VALUES (1, 'ann')");
    std::string dir = path("");
    ProgBuilder b;
    PASM_OUTPUT_T out;
    ASSERT_TRUE(pasmAssemble(R"(
.string srv 200 ")" + server_ + R"("
.string drv 20 "RILLGATE"
.string empty 2 ""
.string name 250 "RILLGATE:people@)" + server_ + R"("
.string dir 200 ")" + dir + R"("
.string extra 20 "extra"
.string out 200 ")" + dir + R"(out.txt"
        1220 data:srv data:drv
        1221 data:empty data:empty
        386 const:5 data:name
        MOVEINT const:5 sysint:200
        1285 sysint:200 data:drv         ; structure start on file 5
        MOVEINT const:0 sysint:201
        1289 sysint:200 sysint:201       ; a field at the end
        1282 sysint:200 sysint:201
        1284 const:207 data:extra
        1284 const:202 const:1
        1284 const:203 const:8
        1286 sysint:200 const:0
        1287 data:dir none               ; structure end
        386 const:5 data:name
        1282 const:5 const:0
        1281 const:111 sysint:203        ; fields of the table opened again
        257 data:out none
        261 sysint:201 none
        261 sysint:203 none
        259 none none
        385 const:5 none
        1222 data:drv data:srv
        END
)", b, &out)) << out.error;
    EXPECT_EQ(sqlRunProgram(dir, b.peFile()), 0) << tsReadFile(dir + "stderr");
    EXPECT_EQ(sqlOutputLines(dir + "out.txt"), "3|3|");
    EXPECT_EQ(trimmed("SELECT name FROM people WHERE id = 1"), "ann");
    EXPECT_NE(value("SELECT COUNT(extra) FROM people"), "?");
    // The file of the table is written in the folder given.
    EXPECT_NE(tsReadFile(dir + "people.int").find("FIELD_NUMBER 3"), std::string::npos);
  }
}

// After rows were copied in with their record numbers, the identity column
// goes on after the highest of them.
TEST_F(StructureEndTest, IdentityRestartsAfterTheHighestRecordNumber) {
  server_ = pgServer();
  exec("CREATE TABLE ids (id INTEGER GENERATED BY DEFAULT AS IDENTITY NOT NULL, name VARCHAR(20))");
  exec("CREATE UNIQUE INDEX ids_id ON ids (id)");
  exec("INSERT INTO ids (id, name) VALUES (1, 'a'), (7, 'b')");
  writeInt("ids.int", "ids", server_,
           "INDEX_NUMBER 1\r\nINDEX_NAME IDS_ID\r\nRECNUM_TABLE YES\r\nPRIMARY_INDEX 1\r\n");
  DRV_TABLE_T* t = open(path("ids.int"), FILE_NO);
  ASSERT_NE(t, nullptr) << pendingText();
  t->identityMethod = DRV_RID_IDENTITY_COLUMN;
  drvIdentityRestart(t, reinterpret_cast<void*>(&listen));
  ASSERT_EQ(pending(), 0) << pendingText();
  EXPECT_EQ(steps(), "Restarting identity seed for id at 8|");
  exec("INSERT INTO ids (name) VALUES ('c')");
  EXPECT_EQ(value("SELECT id FROM ids WHERE name = 'c'"), "8");
  // Other methods leave the column alone.
  heard.clear();
  t->identityMethod = DRV_RID_EXTERNAL;
  drvIdentityRestart(t, reinterpret_cast<void*>(&listen));
  EXPECT_TRUE(heard.empty());
}

// A field the program took out of the select list still holds its rows'
// values: a rebuild row by row copies them all the same.
TEST_F(StructureEndTest, RowCopyKeepsFieldsOutOfTheSelectList) {
  for (const SQL_BACKEND_T& be : sqlBackends) {
    for (int32_t selectAll : {1, 0}) {
      SCOPED_TRACE(std::string(be.name) + (selectAll ? ", all columns read" : ", selected columns read"));
      DRV_TABLE_T* t = openPeople(be.pg, 7);
      ASSERT_NE(t, nullptr) << pendingText();
      t->connection->insertStatement &= ~static_cast<uint32_t>(SQL_IS_SELECT_INTO);
      ODBCAttributeSetNumeric(FILE_NO, 0, 0, MX_FILE_SELECT_ALL_COLUMNS, selectAll, 0);
      ODBCAttributeSetNumeric(FILE_NO, 3, 0, MX_FIELD_ACTIVE, 0, 0);
      ASSERT_EQ(pending(), 0) << pendingText();
      start();
      setNum(2, 0, MX_FIELD_LENGTH, 30);  // name widened: a rebuild
      ASSERT_EQ(pending(), 0) << pendingText();
      ODBCStructureEnd(FILE_NO, 0, nullptr, nullptr);
      ASSERT_EQ(pending(), 0) << pendingText();
      EXPECT_EQ(value("SELECT COUNT(*) FROM people WHERE note = 'same'"), "7");
      EXPECT_EQ(trimmed("SELECT name FROM people WHERE id = 5"), "n5");
      clearErrors();
      odbcExec(server_, "DROP TABLE people");
    }
  }
}
