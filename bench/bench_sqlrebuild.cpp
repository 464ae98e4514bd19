// Rebuilding a PostgreSQL table of 10^5 rows through the SQL driver (a field
// widened: temporary table, drop, create, rows copied there and back), once
// by the server's INSERT ... SELECT and once row by row; beside libpq running
// the same statements, and beside libpq copying the rows with one prepared
// INSERT per row in one transaction. The benchmark starts a private cluster
// of its own (tests/support/pgcluster) and removes it at the end.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "benchcluster.h"
#include "dbapi.h"
#include "drvattr.h"
#include "drvmgr.h"
#include "drvsql.h"
#include "mxerror.h"

namespace {
constexpr int ROWS = 100000;
constexpr int32_t FILE_NO = 5;

// Builds two equal tables, "ours" for the driver and "peer" for libpq, so that neither side's
// rebuilds touch the other's rows. The driver's table is not opened here, because rebuild opens it
// for each pass.
struct CLUSTER_T {
  std::string state, dir, server;
  PGconn* pq = nullptr;
  bool ready = false;
  CLUSTER_T() {
    if (!benchClusterStart(dir, state)) return;
    setenv("VX_LIBRARY_PATH", VX_LIB_DIR, 1);
    std::string socketDir;
    std::ifstream(state + "/cluster") >> socketDir;
    const char* user = std::getenv("USER");
    std::string connect = "host=" + socketDir + " port=5432 dbname=postgres user=" +
                          (getuid() == 0 ? std::string("vxpg") : std::string(user ? user : "postgres"));
    pq = PQconnectdb(connect.c_str());
    if (PQstatus(pq) != CONNECTION_OK) return;
    for (const char* table : {"ours", "peer"}) {
      std::string t = table;
      PQclear(PQexec(pq, ("CREATE TABLE " + t + " (id INTEGER NOT NULL, name VARCHAR(20), qty INTEGER)").c_str()));
      PQclear(PQexec(pq, ("CREATE UNIQUE INDEX " + t + "_id ON " + t + " (id)").c_str()));
      // Row 7 becomes (7, 'name 7', 7). The longest name, 'name 100000', has 11 characters and
      // fits each width used later.
      PQclear(PQexec(pq, ("INSERT INTO " + t + " SELECT i, 'name ' || i, i FROM generate_series(1, " +
                          std::to_string(ROWS) + ") i").c_str()));
    }
    server = "DSN=VXPG";
    apiResetAttributes();
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir.c_str());
    // Has to succeed before the driver's functions are called directly, so a failure leaves ready
    // false.
    if (mxDLLSetLoaderGlobals(apiLoaderGlobals()) != 0) return;
    std::ofstream(dir + "/ours.int") << "DRIVER_NAME RILLGATE\r\nDATABASE_NAME ours\r\nSERVER_NAME " << server
                                     << "\r\nINDEX_NUMBER 1\r\nINDEX_NAME OURS_ID\r\nRECNUM_TABLE YES\r\n"
                                        "PRIMARY_INDEX 1\r\n";
    ready = true;
  }
  ~CLUSTER_T() {
    ODBCDeinitialize();
    if (pq) PQfinish(pq);
    benchClusterStop(dir, state);
  }
};

CLUSTER_T& cluster() {
  static CLUSTER_T c;
  return c;
}

// Looks at the runtime's error state after a driver call and turns a pending error into a skipped
// benchmark; the caller still has to return.
bool failed(benchmark::State& state, const char* what) {
  if (!errState.pending) return false;
  state.SkipWithError(what);
  return true;
}

// One rebuild of "ours": the name field widened by `step` characters.
void rebuild(benchmark::State& state, bool rowByRow) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  // Static, so the count runs on across both driver benchmarks: the first rebuild asks for 21 and
  // the next for 22. Starting again at 20 would ask for a width the table already has, and nothing
  // would be widened.
  static int32_t width = 20;  // every rebuild widens the field again
  for (auto _ : state) {
    state.PauseTiming();
    std::string name = cluster().dir + "/ours.int";
    int32_t file = FILE_NO;
    ODBCFileOpen(name.data(), 0, &file);
    if (failed(state, "open failed")) return;
    auto* t = reinterpret_cast<DRV_TABLE_T*>(ldrGetFileRecord(FILE_NO));
    // With this bit cleared the driver no longer takes the server for one that can copy by INSERT
    // ... SELECT, and copies row by row. The bit sits in the connection, not the table, so it can
    // be reached only after the open and may outlast this pass.
    if (rowByRow) t->connection->insertStatement &= ~static_cast<uint32_t>(SQL_IS_SELECT_INTO);
    int32_t h = FILE_NO;
    ODBCStructureStart(&h, nullptr);
    // Field 2 is the name. The new length is only recorded here, outside the timed part; the table
    // itself is rebuilt by ODBCStructureEnd.
    ODBCAttributeSetNumeric(FILE_NO, 2, 0, MX_FIELD_LENGTH, ++width, 1);
    if (failed(state, "restructure start failed")) return;
    state.ResumeTiming();
    ODBCStructureEnd(FILE_NO, 0, cluster().dir.c_str(), nullptr);
    if (failed(state, "rebuild failed")) return;
    state.PauseTiming();
    // Asks the server's catalog over the separate libpq connection, so the check does not rest on
    // what the driver believes it did.
    PGresult* r = PQexec(cluster().pq, "SELECT character_maximum_length FROM information_schema.columns WHERE "
                                       "table_name = 'ours' AND column_name = 'name'");
    bool rebuilt = PQntuples(r) == 1 && std::atoi(PQgetvalue(r, 0, 0)) == width;
    PQclear(r);
    if (!rebuilt) return state.SkipWithError("the table was not rebuilt");
    // The timer has to be running again when the pass ends, to match the pause at the top of the
    // next one.
    state.ResumeTiming();
  }
  // Rows are copied out and back, yet each is counted once; pqRebuild counts the same way, so the
  // rates compare.
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void sqlRebuildServer(benchmark::State& state) { rebuild(state, false); }
void sqlRebuildRows(benchmark::State& state) { rebuild(state, true); }

bool pqOk(PGresult* r) {
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  PQclear(r);
  return ok;
}

bool pqRun(PGconn* pq, const std::string& sql) { return pqOk(PQexec(pq, sql.c_str())); }

// The same rebuild through libpq: the rows copied by INSERT ... SELECT, or
// read once and inserted with one prepared INSERT per row, both ways.
void pqRebuild(benchmark::State& state, bool rowByRow) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  PGconn* pq = cluster().pq;
  // Starting at 20 in each call does no harm here: the tables are dropped and created anew rather
  // than altered, so an already used width works as well.
  int width = 20;
  for (auto _ : state) {
    ++width;
    // Called twice in a pass, out to "tpeer" and back to "peer"; answers false at the first
    // statement that fails.
    auto copy = [&](const std::string& to, const std::string& from) {
      if (!rowByRow) return pqRun(pq, "INSERT INTO " + to + " (id, name, qty) SELECT id, name, qty FROM " + from);
      PGresult* rows = PQexec(pq, ("SELECT id, name, qty FROM " + from).c_str());
      // The unnamed statement is replaced by each new prepare, which is needed because the target
      // table changes between the two calls. It is not prepared at all if the SELECT failed.
      bool ok = PQresultStatus(rows) == PGRES_TUPLES_OK &&
                pqOk(PQprepare(pq, "", ("INSERT INTO " + to + " (id, name, qty) VALUES ($1, $2, $3)").c_str(), 3,
                               nullptr));
      for (int i = 0; ok && i < PQntuples(rows); ++i) {
        // These pointers lead into the result, so it is cleared only after the loop. A null would
        // arrive as an empty string, which an integer column refuses, but the rows made here have
        // none.
        const char* values[3] = {PQgetvalue(rows, i, 0), PQgetvalue(rows, i, 1), PQgetvalue(rows, i, 2)};
        ok = pqOk(PQexecPrepared(pq, "", 3, values, nullptr, nullptr, 0));
      }
      PQclear(rows);
      return ok;
    };
    std::string columns = "(id INTEGER NOT NULL, name VARCHAR(" + std::to_string(width) + "), qty INTEGER)";
    // The order matters: "peer" is dropped only after its rows are in "tpeer", and the index
    // exists before they come back, so its upkeep is part of the second copy. The chain stops at
    // the first failure. PostgreSQL runs CREATE and DROP inside transactions, so the exchange
    // takes effect as a whole at COMMIT.
    bool ok = pqRun(pq, "BEGIN") && pqRun(pq, "CREATE TABLE tpeer " + columns) && copy("tpeer", "peer") &&
              pqRun(pq, "DROP TABLE peer") && pqRun(pq, "CREATE TABLE peer " + columns) &&
              pqRun(pq, "CREATE UNIQUE INDEX peer_id ON peer (id)") && copy("peer", "tpeer") &&
              pqRun(pq, "DROP TABLE tpeer") && pqRun(pq, "COMMIT");
    if (!ok) return state.SkipWithError("libpq rebuild failed");
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void pqRebuildServer(benchmark::State& state) { pqRebuild(state, false); }
void pqRebuildRows(benchmark::State& state) { pqRebuild(state, true); }
}  // namespace

// The variant by the server is registered ahead of the one by rows, which clears a capability bit
// in the driver's connection.
BENCHMARK(sqlRebuildServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(pqRebuildServer)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(sqlRebuildRows)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(pqRebuildRows)->Unit(benchmark::kMillisecond)->Iterations(1);
