// Saving rows of a PostgreSQL table through the runtime's database layer
// and the SQL driver: 10^4 INSERTs in transactions of 100, then 10^4 updates
// (equality find, field write, save) in transactions of 100; beside libpq
// running the same prepared INSERT and UPDATE in the same transaction
// sizes. The benchmark starts a private cluster of its own
// (tests/support/pgcluster) and removes it at the end.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "benchcluster.h"
#include "dbapi.h"
#include "dbops.h"
#include "dbtrans.h"
#include "drvmgr.h"
#include "mxerror.h"

namespace {
constexpr int ROWS = 10000;
// ROWS has to be a multiple of this, since transactions end only where i % BATCH is 0: 10000 rows
// make 100 of them, and a remainder would leave the last one open.
constexpr int BATCH = 100;
constexpr int32_t FILE_NO = 5;

// Makes an empty table for each side, prepares the libpq statements and opens "ours" through the
// runtime. The file stays open for both driver benchmarks, so opening is not measured.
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
      PQclear(PQexec(pq, (std::string("CREATE TABLE ") + table +
                          " (id INTEGER NOT NULL, name VARCHAR(20), qty INTEGER)").c_str()));
      PQclear(PQexec(pq, (std::string("CREATE UNIQUE INDEX ") + table + "_id ON " + table + " (id)").c_str()));
    }
    // The three statements live in this connection and refer to "peer", so they are prepared after
    // the table is made and used through the same pq.
    PQclear(PQprepare(pq, "insert", "INSERT INTO peer (id, name, qty) VALUES ($1, $2, $3)", 3, nullptr));
    PQclear(PQprepare(pq, "find", "SELECT id, name, qty FROM peer WHERE id = $1", 1, nullptr));
    PQclear(PQprepare(pq, "update", "UPDATE peer SET qty = $1 WHERE id = $2", 2, nullptr));
    // psqlODBC wraps every statement of a transaction in a savepoint of its
    // own unless errors roll back the whole transaction ("Protocol=7.4-0");
    // the runtime abandons a failed transaction whole anyway.
    server = "DSN=VXPG;Protocol=7.4-0";
    apiResetAttributes();
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir.c_str());
    std::ofstream(dir + "/ours.int") << "DRIVER_NAME RILLGATE\r\nDATABASE_NAME ours\r\nSERVER_NAME " << server
                                     << "\r\nINDEX_NUMBER 1\r\nINDEX_NAME OURS_ID\r\n";
    Load_Driver("RILLGATE");
    int32_t file = FILE_NO;
    // Opened only if the driver loaded, so that the error of a failed load is the one kept.
    if (!errState.pending) Open((dir + "/ours.int").c_str(), 0, &file);
    ready = errState.pending == 0;
  }
  // The file is closed before its driver is unloaded, and both happen before the server stops.
  // Close is skipped when the setup did not get as far as an open file.
  ~CLUSTER_T() {
    if (ready) Close(FILE_NO);
    Unload_Driver("RILLGATE");
    if (pq) PQfinish(pq);
    benchClusterStop(dir, state);
  }
};

CLUSTER_T& cluster() {
  static CLUSTER_T c;
  return c;
}

// Checks the error state that the runtime's calls leave behind; it does not clear it, so the
// benchmark has to return.
bool failed(benchmark::State& state, const char* what) {
  if (!errState.pending) return false;
  state.SkipWithError(what);
  return true;
}

void sqlSaveInserts(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  // Moves the ids on by ROWS after each pass: a second pass would insert 10001 to 20000 and not
  // collide with the unique index.
  int base = 0;
  char text[32];
  for (auto _ : state) {
    for (int i = 1; i <= ROWS; ++i) {
      if (i % BATCH == 1) Begin_Transaction();
      // Save follows Clear here, without a find, and so adds a row; in sqlSaveUpdates it follows
      // Find and changes the row found.
      Clear(FILE_NO);
      std::snprintf(text, sizeof text, "%d", base + i);
      Set_Field_Value(FILE_NO, 1, text, 0, 0, 0);
      Set_Field_Value(FILE_NO, 2, "name", 0, 0, 0);
      Set_Field_Value(FILE_NO, 3, "1", 0, 0, 0);
      Save(FILE_NO);
      if (i % BATCH == 0) End_Transaction();
      // Tested after End_Transaction, so that an error raised by the commit is caught as well as
      // one from the row itself.
      if (failed(state, "insert failed")) return;
    }
    base += ROWS;
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// Needs rows 1 to ROWS in "ours", which sqlSaveInserts puts there; run alone it stops at the first
// find.
void sqlSaveUpdates(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  char text[32];
  int round = 0;
  for (auto _ : state) {
    ++round;
    for (int i = 1; i <= ROWS; ++i) {
      if (i % BATCH == 1) Begin_Transaction();
      std::snprintf(text, sizeof text, "%d", i);
      Set_Field_Value(FILE_NO, 1, text, 0, 0, 0);
      // Equality find on index 1, with the key just written to field 1. It has to come before the
      // new quantity is set, because it brings the stored row into the buffer and would overwrite
      // that value.
      Find(FILE_NO, 1, 2);
      std::snprintf(text, sizeof text, "%d", round);
      Set_Field_Value(FILE_NO, 3, text, 0, 0, 0);
      Save(FILE_NO);
      if (i % BATCH == 0) End_Transaction();
      if (failed(state, "update failed")) return;
    }
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

bool pqOk(PGresult* r) {
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  PQclear(r);
  return ok;
}

void pqSaveInserts(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  PGconn* pq = cluster().pq;
  int base = 0;
  for (auto _ : state) {
    for (int i = 1; i <= ROWS; ++i) {
      if (i % BATCH == 1) PQclear(PQexec(pq, "BEGIN"));
      // The array below keeps a pointer into this string, so it has to live until the statement
      // has been executed.
      std::string id = std::to_string(base + i);
      const char* values[3] = {id.c_str(), "name", "1"};
      if (!pqOk(PQexecPrepared(pq, "insert", 3, values, nullptr, nullptr, 0)))
        return state.SkipWithError("libpq insert failed");
      if (i % BATCH == 0) PQclear(PQexec(pq, "COMMIT"));
    }
    base += ROWS;
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void pqSaveUpdates(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  PGconn* pq = cluster().pq;
  int round = 0;
  for (auto _ : state) {
    ++round;
    std::string qty = std::to_string(round);
    for (int i = 1; i <= ROWS; ++i) {
      if (i % BATCH == 1) PQclear(PQexec(pq, "BEGIN"));
      std::string id = std::to_string(i);
      const char* key[1] = {id.c_str()};
      // The row is read before it is changed, to match the find that the driver side makes for
      // each update.
      PGresult* r = PQexecPrepared(pq, "find", 1, key, nullptr, nullptr, 0);
      bool found = PQntuples(r) == 1;
      PQclear(r);
      const char* values[2] = {qty.c_str(), id.c_str()};
      // An UPDATE that matches no row still reports success, so a missing row is noticed only
      // through found. The parameters go in the order of the statement: quantity first, then id.
      if (!found || !pqOk(PQexecPrepared(pq, "update", 2, values, nullptr, nullptr, 0)))
        return state.SkipWithError("libpq update failed");
      if (i % BATCH == 0) PQclear(PQexec(pq, "COMMIT"));
    }
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}
}  // namespace

// The order of registration counts: each update benchmark works on the rows that the insert
// benchmark of its side has left.
BENCHMARK(sqlSaveInserts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(pqSaveInserts)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(sqlSaveUpdates)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(pqSaveUpdates)->Unit(benchmark::kMillisecond)->Iterations(1);
