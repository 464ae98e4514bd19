// One query of 10^5 rows through embedded SQL (prepare, execute, fetch and
// the three column values of every row, each a call of the Driver
// operation) beside libpq running the same query and reading the same
// values. The benchmark starts a private cluster of its own
// (tests/support/pgcluster) and removes it at the end.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchcluster.h"
#include "dbapi.h"
#include "drvfunc.h"
#include "drvmgr.h"
#include "mxerror.h"

namespace {
// Runs one query in three ways, each reading three text columns per row and adding up their
// lengths. All three rely on a static CLUSTER_T, built by the first benchmark to run, whose
// constructor starts the server and fills the table; if ready is false they skip. Connecting and
// disconnecting stay outside the measured loop, and an iteration counts only if it saw exactly
// ROWS rows. The summed lengths go to DoNotOptimize so that the compiler cannot drop the reads.
const char QUERY[] = "SELECT id, name, amount FROM rows ORDER BY id";
// Must match the upper bound of generate_series in the table set-up, since the row counts are
// checked against it.
enum : int { ROWS = 100000 };

// An early return in the constructor leaves ready false but still completes the object, so the
// destructor runs its clean-up after a failed start too.
struct CLUSTER_T {
  std::string state, dir, socketDir;
  bool ready = false;
  CLUSTER_T() {
    if (!benchClusterStart(dir, state)) return;
    std::ifstream(state + "/cluster") >> socketDir;
    apiResetAttributes();
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir.c_str());
    mxDLLSetLoaderGlobals(apiLoaderGlobals());
    PGconn* pg = connectPeer();
    if (!pg) return;
    // PQexec runs the three statements as one transaction and returns only the last result, or the
    // error that stopped them, so one status check covers them all. Row 3, for example, holds 3,
    // 'name 3' and 3.75.
    PGresult* r = PQexec(pg,
                         "DROP TABLE IF EXISTS rows; CREATE TABLE rows (id INTEGER PRIMARY KEY, name VARCHAR(30), "
                         "amount NUMERIC(10,2)); INSERT INTO rows SELECT g, 'name ' || g, g * 1.25 "
                         "FROM generate_series(1, 100000) g");
    ready = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    PQfinish(pg);
  }
  ~CLUSTER_T() {
    ODBCDeinitialize();
    benchClusterStop(dir, state);
  }
  // The caller must PQfinish the returned connection. A failed attempt also yields a PGconn, which
  // is released here before null is returned.
  PGconn* connectPeer() const {
    // The cluster's owner, as the data source names it (vxpg under root).
    std::string info = "host=" + socketDir + " port=5432 dbname=postgres";
    if (geteuid() == 0) info += " user=vxpg";
    PGconn* pg = PQconnectdb(info.c_str());
    if (PQstatus(pg) == CONNECTION_OK) return pg;
    PQfinish(pg);
    return nullptr;
  }
};

CLUSTER_T& cluster() {
  static CLUSTER_T c;
  return c;
}

void esqlQuery(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  // The buffers carry answers as well as arguments: a column's value comes back in t1. So they are
  // writable, full-sized, and refilled by call each time.
  std::vector<char> t1(API_DRIVER_TEXT_SIZE), t2(API_DRIVER_TEXT_SIZE);
  auto call = [&](int32_t function, const char* a, const char* b, int32_t number) {
    std::strcpy(t1.data(), a);
    std::strcpy(t2.data(), b);
    return ODBCDriver(0, "RILLGATE", t1.data(), t2.data(), number, nullptr, function);
  };
  int32_t c = call(DRVFN_ESQL_CONNECT, "DSN=VXPG", "", 0);
  int32_t s = c ? call(DRVFN_ESQL_STATEMENT_NEW, "", "", c) : 0;
  if (!s) return state.SkipWithError("no embedded-SQL statement");
  std::string conn = std::to_string(c);
  const char* numbers[] = {"1", "2", "3"};
  size_t total = 0;
  for (auto _ : state) {
    call(DRVFN_ESQL_PREPARE_EXECUTE, conn.c_str(), QUERY, s);
    int rows = 0;
    // strcpy returns its destination, so this puts the connection number back into t1, which the
    // last column value overwrote. A zero answer ends the loop, and the row count below tells a
    // complete read from a short one.
    while (ODBCDriver(0, "RILLGATE", std::strcpy(t1.data(), conn.c_str()), t2.data(), s, nullptr, DRVFN_ESQL_FETCH)) {
      for (const char* n : numbers) {
        // A column takes two calls, one to select it and one to get its text. With the fetch that
        // makes 7 calls a row, or 700000 for the whole table.
        std::strcpy(t1.data(), conn.c_str());
        std::strcpy(t2.data(), n);
        ODBCDriver(0, "RILLGATE", t1.data(), t2.data(), s, nullptr, DRVFN_ESQL_SELECT);
        ODBCDriver(0, "RILLGATE", t1.data(), t2.data(), 0, nullptr, DRVFN_ESQL_COLUMN_VALUE);
        total += std::strlen(t1.data());
      }
      ++rows;
    }
    if (rows != ROWS || errState.pending) return state.SkipWithError("the query failed");
  }
  benchmark::DoNotOptimize(total);
  call(DRVFN_ESQL_DISCONNECT, "", "", c);
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void libpqQuery(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  PGconn* pg = cluster().connectPeer();
  if (!pg) return state.SkipWithError("no libpq connection");
  // Prepared once, outside the loop, whereas the embedded SQL and ODBC loops prepare again in each
  // iteration. A failure here shows up later as a result with no rows.
  PGresult* prepared = PQprepare(pg, "q", QUERY, 0, nullptr);
  PQclear(prepared);
  std::vector<char> text(API_DRIVER_TEXT_SIZE);
  size_t total = 0;
  for (auto _ : state) {
    PGresult* r = PQexecPrepared(pg, "q", 0, nullptr, nullptr, nullptr, 0);
    int rows = PQntuples(r);
    for (int i = 0; i < rows; ++i)
      for (int k = 0; k < 3; ++k) {
        // PQgetvalue points into r, so the text is valid only until PQclear.
        std::strcpy(text.data(), PQgetvalue(r, i, k));
        total += std::strlen(text.data());
      }
    PQclear(r);
    if (rows != ROWS) return state.SkipWithError("the query failed");
  }
  benchmark::DoNotOptimize(total);
  PQfinish(pg);
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// The same query through the ODBC driver alone (its texts bound as the
// driver binds them): the floor under the embedded-SQL functions.
void odbcQuery(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  // ODBC requires the version to be set before a connection handle is allocated from the
  // environment.
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=VXPG", SQL_NTS, nullptr, 0, nullptr,
                                      SQL_DRIVER_NOPROMPT)))
    return state.SkipWithError("no ODBC connection");
  SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
  char values[3][32];
  SQLLEN indicators[3];
  size_t total = 0;
  for (auto _ : state) {
    // Closes the cursor left by the previous iteration, without which the statement could not be
    // prepared again. The first time there is none and the call does nothing.
    SQLFreeStmt(st, SQL_CLOSE);
    SQLPrepare(st, (SQLCHAR*)QUERY, SQL_NTS);
    SQLExecute(st);
    // ODBC numbers columns from 1. The longest texts, "name 100000" with 11 characters and
    // "125000.00" with 9, fit in 32 bytes with their terminator.
    for (SQLUSMALLINT k = 0; k < 3; ++k) SQLBindCol(st, k + 1, SQL_C_CHAR, values[k], 32, &indicators[k]);
    int rows = 0;
    for (; SQL_SUCCEEDED(SQLFetch(st)); ++rows)
      for (const char* v : values) total += std::strlen(v);
    if (rows != ROWS) return state.SkipWithError("the query failed");
  }
  benchmark::DoNotOptimize(total);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
  state.SetItemsProcessed(state.iterations() * ROWS);
}
}  // namespace


BENCHMARK(esqlQuery)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(libpqQuery)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(odbcQuery)->Unit(benchmark::kMillisecond)->Iterations(1);
