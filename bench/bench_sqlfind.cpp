// Finding rows of a PostgreSQL table of 10^5 rows through the SQL driver:
// an index walk (mode 3, then 4 to the end) with a row limit of 100, and
// equality finds on changing keys; beside libpq running the same prepared
// SELECT (blocks of 100 rows for the walk) and a plain unixODBC loop on the
// same driver. The benchmark starts a private cluster of its own
// (tests/support/pgcluster) and removes it at the end.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchcluster.h"
#include "dbapi.h"
#include "drvattr.h"
#include "drvfind.h"
#include "drvmgr.h"
#include "drvsql.h"
#include "mxerror.h"

namespace {
constexpr int ROWS = 100000;
// Has to agree with the LIMIT in WALK_SQL, because the loops take a block shorter than this as the
// end of the table.
constexpr int BLOCK = 100;
constexpr int32_t WALK_FILE = 5, EQUAL_FILE = 6;
// Each block starts behind the last id of the one before, so the walk needs no cursor kept open
// between blocks.
const char WALK_SQL[] = "SELECT id, grp, name, qty FROM items WHERE id > $1 ORDER BY id LIMIT 100";
const char EQUAL_SQL[] = "SELECT id, grp, name, qty FROM items WHERE id = $1";

struct CLUSTER_T {
  // psqlODBC limits the rows of a statement on the client unless it reads
  // through a server cursor: the walk's blocks need UseDeclareFetch, the
  // single-row finds are faster without it.
  std::string state, dir, server, blockServer, pqConnect;
  bool ready = false;
  PGconn* pq = nullptr;
  CLUSTER_T() {
    if (!benchClusterStart(dir, state)) return;
    std::string socketDir;
    std::ifstream(state + "/cluster") >> socketDir;
    pqConnect = "host=" + socketDir + " port=5432 dbname=postgres user=" + (getuid() == 0 ? "vxpg" : getlogin_r_name());
    pq = PQconnectdb(pqConnect.c_str());
    if (PQstatus(pq) != CONNECTION_OK) return;
    // Ids run from 1 to 100000 without gaps, which the walks and keyAt rely on. Row 2 gets grp 2,
    // name "name15838" and qty 2. ANALYZE comes last so that the planner has statistics on the
    // filled table before the finds run.
    const char* sql[] = {"DROP TABLE IF EXISTS items",
                         "CREATE TABLE items (id INTEGER NOT NULL, grp INTEGER NOT NULL, name VARCHAR(20) NOT NULL, "
                         "qty INTEGER)",
                         "INSERT INTO items SELECT i, i % 100, 'name' || (i * 7919 % 100000), i % 7 "
                         "FROM generate_series(1, 100000) AS i",
                         "CREATE UNIQUE INDEX items_id ON items (id)", "ANALYZE items"};
    for (const char* text : sql) PQclear(PQexec(pq, text));
    // The table has to exist by now, since PostgreSQL resolves its names when it prepares a
    // statement.
    PQclear(PQprepare(pq, "walk", WALK_SQL, 1, nullptr));
    PQclear(PQprepare(pq, "equal", EQUAL_SQL, 1, nullptr));
    server = "DSN=VXPG";
    blockServer = "DSN=VXPG;UseDeclareFetch=1;Fetch=100";
    apiResetAttributes();
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir.c_str());
    mxDLLSetLoaderGlobals(apiLoaderGlobals());
    // The temporary stream closes at the end of the statement, so the definition is complete on
    // disk before ODBCFileOpen below. Only this one carries MAX_ROWS_FETCHED, which gives the
    // driver the same block size as the libpq walk.
    std::ofstream(dir + "/walk.int") << "DRIVER_NAME RILLGATE\r\nDATABASE_NAME items\r\nSERVER_NAME " << blockServer
                                     << "\r\nINDEX_NUMBER 1\r\nINDEX_NAME ITEMS_ID\r\nMAX_ROWS_FETCHED " << BLOCK
                                     << "\r\n";
    std::ofstream(dir + "/equal.int") << "DRIVER_NAME RILLGATE\r\nDATABASE_NAME items\r\nSERVER_NAME " << server
                                      << "\r\nINDEX_NUMBER 1\r\nINDEX_NAME ITEMS_ID\r\n";
    char walk[] = "walk", equal[] = "equal";
    int32_t file = WALK_FILE;
    ODBCFileOpen(walk, 0, &file);
    file = EQUAL_FILE;
    // The second open is skipped after a failed first one, so the first error stays in errState
    // and ready becomes false.
    if (errState.pending == 0) ODBCFileOpen(equal, 0, &file);
    ready = errState.pending == 0;
  }
  // Takes the role from USER and falls back on "postgres" when it is unset.
  static std::string getlogin_r_name() {
    const char* user = std::getenv("USER");
    return user ? user : "postgres";
  }
  // The driver lets go of its connections before the server is stopped.
  ~CLUSTER_T() {
    if (pq) PQfinish(pq);
    ODBCDeinitialize();
    benchClusterStop(dir, state);
  }
};

CLUSTER_T& cluster() {
  static CLUSTER_T c;
  return c;
}

DRV_TABLE_T* table() { return reinterpret_cast<DRV_TABLE_T*>(apiGetFileRecord(WALK_FILE)); }

// The keys of the equality finds: every id once, in a scattered order.
int keyAt(int64_t i) { return static_cast<int>((i * 7919) % ROWS) + 1; }

void sqlFindWalk(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  int64_t rows = 0;
  int32_t prepares = 0;
  for (auto _ : state) {
    // The find state may not exist before the first find, in which case the count starts at 0. The
    // difference taken after the walk gives the prepares of this pass alone.
    int32_t before = table()->find ? table()->find->prepares : 0;
    ODBCFileClear(WALK_FILE);
    ODBCRecordFind(WALK_FILE, 1, 3);
    int n = 0;
    // The mode 3 find has already delivered the first row when the loop is entered, so n counts
    // finds that succeeded. The one after row 100000 fails and ends the loop.
    while (!errState.pending) {
      ++n;
      ODBCRecordFind(WALK_FILE, 1, 4);
    }
    // Error 42 is the expected end of the walk here; another number, or a different row count,
    // means that it broke off.
    if (errState.number != 42 || n != ROWS) return state.SkipWithError("the walk did not see every row");
    // The error that ended the walk has to be cleared, or the loop of the next pass would stop
    // before its first row.
    apiClearErrors();
    errClear();
    rows += n;
    prepares = table()->find->prepares - before;
  }
  state.SetItemsProcessed(rows);
  state.counters["prepares"] = prepares;
}

void sqlFindEqual(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  int64_t i = 0;
  char key[16];
  for (auto _ : state) {
    // Keys come scattered, so neighbouring finds do not ask for neighbouring rows: i of 0, 1 and
    // 13 gives 1, 7920 and 2948.
    std::snprintf(key, sizeof key, "%d", keyAt(i++));
    // The find takes its key from the file's buffer, so the key is written to field 1 first; that
    // write is part of the measured time.
    ODBCFieldPutString(EQUAL_FILE, 1, key, 0, 0, 0);
    ODBCRecordFind(EQUAL_FILE, 1, 2);
    if (errState.pending) return state.SkipWithError("equality find failed");
  }
  state.SetItemsProcessed(i);
}

void pqWalk(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  PGconn* pq = cluster().pq;
  int64_t rows = 0;
  for (auto _ : state) {
    // Ids begin at 1, so a last key of 0 makes the first block start at the first row.
    int last = 0, n = 0;
    for (;;) {
      std::string key = std::to_string(last);
      const char* values[1] = {key.c_str()};
      PGresult* r = PQexecPrepared(pq, "walk", 1, values, nullptr, nullptr, 0);
      int count = PQntuples(r);
      for (int row = 0; row < count; ++row) {
        // Reads each column as a program would, and keeps the compiler from dropping the reads as
        // unused.
        for (int col = 0; col < 4; ++col) benchmark::DoNotOptimize(PQgetvalue(r, row, col));
        // The key is converted to a number before PQclear frees the text it is read from.
        last = std::atoi(PQgetvalue(r, row, 0));
      }
      PQclear(r);
      n += count;
      // 100000 rows fill 1000 blocks exactly, so a further execution returns no rows and ends the
      // loop. A failed execution has no rows either and ends it too; the check of n then reports
      // it.
      if (count < BLOCK) break;
    }
    if (n != ROWS) return state.SkipWithError("libpq walk incomplete");
    rows += n;
  }
  state.SetItemsProcessed(rows);
}

void pqEqual(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  PGconn* pq = cluster().pq;
  int64_t i = 0;
  for (auto _ : state) {
    std::string key = std::to_string(keyAt(i++));
    const char* values[1] = {key.c_str()};
    PGresult* r = PQexecPrepared(pq, "equal", 1, values, nullptr, nullptr, 0);
    if (PQntuples(r) != 1) return state.SkipWithError("libpq find failed");
    for (int col = 0; col < 4; ++col) benchmark::DoNotOptimize(PQgetvalue(r, 0, col));
    PQclear(r);
  }
  state.SetItemsProcessed(i);
}

// The same statements on a plain ODBC connection, columns bound as text.
struct ODBC_LOOP_T {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  // The driver keeps the addresses of these buffers once they are bound, so an object of this type
  // must stay where it was built and not be copied.
  char values[4][32] = {};
  SQLLEN indicators[4] = {};
  char key[16] = "";
  SQLLEN keyIndicator = SQL_NTS;
  bool ok = false;
  ODBC_LOOP_T(const std::string& server, const char* sql) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)server.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT)))
      return;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::string text = sql;
    // ODBC marks parameters with "?" where libpq writes "$1". The replacement contains no "$1", so
    // the search comes to an end.
    for (size_t p; (p = text.find("$1")) != std::string::npos;) text.replace(p, 2, "?");
    if (!SQL_SUCCEEDED(SQLPrepare(stmt, (SQLCHAR*)text.c_str(), SQL_NTS))) return;
    for (SQLUSMALLINT c = 0; c < 4; ++c) SQLBindCol(stmt, c + 1, SQL_C_CHAR, values[c], sizeof values[c], &indicators[c]);
    // The key is handed over as text for an integer parameter. SQL_NTS makes the driver find its
    // length at each execution, so run only has to rewrite the buffer.
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_INTEGER, 10, 0, key, sizeof key, &keyIndicator);
    ok = true;
  }
  ~ODBC_LOOP_T() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  // Executes with the key; answers the rows fetched.
  int run(int value) {
    std::snprintf(key, sizeof key, "%d", value);
    // Closes the cursor of the run before, without which SQLExecute would be refused. The prepared
    // statement and the bindings stay; on the first run there is nothing to close.
    SQLFreeStmt(stmt, SQL_CLOSE);
    // A failure answers -1, which callers can tell from 0, an execution that found no row.
    if (!SQL_SUCCEEDED(SQLExecute(stmt))) return -1;
    int n = 0;
    while (SQL_SUCCEEDED(SQLFetch(stmt))) ++n;
    return n;
  }
};

void odbcWalk(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  // Connecting and preparing happen before the timed loop, so only executions and fetches are
  // measured.
  ODBC_LOOP_T loop(cluster().blockServer, WALK_SQL);
  if (!loop.ok) return state.SkipWithError("ODBC prepare failed");
  int64_t rows = 0;
  for (auto _ : state) {
    int last = 0, n = 0;
    for (;;) {
      int count = loop.run(last);
      if (count < 0) return state.SkipWithError("ODBC execute failed");
      n += count;
      // The bound buffer still holds the last row fetched, whose id is where the next block
      // starts. After an empty block the old value remains, but the loop ends there.
      last = std::atoi(loop.values[0]);
      if (count < BLOCK) break;
    }
    if (n != ROWS) return state.SkipWithError("ODBC walk incomplete");
    rows += n;
  }
  state.SetItemsProcessed(rows);
}

void odbcEqual(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  ODBC_LOOP_T loop(cluster().server, EQUAL_SQL);
  if (!loop.ok) return state.SkipWithError("ODBC prepare failed");
  int64_t i = 0;
  for (auto _ : state)
    if (loop.run(keyAt(i++)) != 1) return state.SkipWithError("ODBC find failed");
  state.SetItemsProcessed(i);
}
}  // namespace

// A walk passes over the whole table, so three passes are enough; for the single finds further
// down the library chooses the number itself.
BENCHMARK(sqlFindWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(pqWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(odbcWalk)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(sqlFindEqual)->Unit(benchmark::kMicrosecond);
BENCHMARK(pqEqual)->Unit(benchmark::kMicrosecond);
BENCHMARK(odbcEqual)->Unit(benchmark::kMicrosecond);
