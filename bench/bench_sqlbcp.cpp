// Moorgate's bulk copy (driver function 10021) of 10^5 records of a native
// file into a PostgreSQL table, through psqlODBC named "SQL Server" (the
// prepared-insert back end, committing every 1000 rows; the runtime's field
// reads included), beside libpq running the same prepared INSERT in
// transactions of 1000 rows; COPY FROM STDIN of the same rows is timed for
// reference. psqlODBC runs at its default, which keeps a savepoint around
// every statement so that a refused row leaves the rest of its batch (the
// copy relies on that). The benchmark starts a private cluster of its own
// (tests/support/pgcluster) and removes it at the end.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "benchcluster.h"
#include "builtin.h"
#include "dbapi.h"
#include "dbops.h"
#include "drvmgr.h"
#include "fileio.h"
#include "mxerror.h"
#include "natfile.h"
#include "natops.h"

namespace {
constexpr int ROWS = 100000;
// Rows per transaction on the libpq side: BEGIN goes out before rows 1, 1001, 2001 and COMMIT
// after rows 1000, 2000, so 100 transactions carry the 100000 rows.
constexpr int BATCH = 1000;
constexpr int32_t SOURCE = 6, DEST = 5;
constexpr int32_t BULK_COPY = 10021;
// Shared by the three CREATE TABLE statements, so that each path fills the same columns and keeps
// up the same primary key index.
const char* const TABLE = " (code CHAR(8) NOT NULL PRIMARY KEY, name VARCHAR(12), amount NUMERIC(8,2))";

// Pads the number to fill CHAR(8) exactly: row 42 becomes "C0000042". The keys are distinct for 1
// to ROWS, as the primary key demands, and sort as text in numeric order.
std::string code(int i) {
  char text[16];
  std::snprintf(text, sizeof text, "C%07d", i);
  return text;
}
// The second part runs from 10 to 99, so there are two decimals without padding: row 12345 gives
// 2345 and 10 + 15, that is "2345.25". The whole part stays below 10000, which fits NUMERIC(8,2).
std::string amount(int i) { return std::to_string(i % 10000) + "." + std::to_string(10 + i % 90); }

// The constructor returns at the first step that fails and leaves ready false. The object then
// still counts as constructed, so the destructor runs and has to cope with a half-finished setup.
struct CLUSTER_T {
  std::string state, dir, server;
  PGconn* pq = nullptr;
  bool ready = false;
  std::string failure = "no PostgreSQL cluster";  // what kept it from being ready
  CLUSTER_T() {
    if (!benchClusterStart(dir, state)) return;
    setenv("VX_LIBRARY_PATH", VX_LIB_DIR, 1);
    // unixODBC looks for its system configuration in this directory, so the variable has to be set
    // before the first connection.
    setenv("ODBCSYSINI", (state + "/mssql-pg").c_str(), 1);
    std::string socketDir;
    std::ifstream(state + "/cluster") >> socketDir;
    const char* user = std::getenv("USER");
    std::string login = getuid() == 0 ? std::string("vxpg") : std::string(user ? user : "postgres");
    pq = PQconnectdb(("host=" + socketDir + " port=5432 dbname=postgres user=" + login).c_str());
    if (PQstatus(pq) != CONNECTION_OK) return;
    for (const char* t : {"ours", "peer", "copied"}) PQclear(PQexec(pq, (std::string("CREATE TABLE ") + t + TABLE).c_str()));
    // A prepared statement belongs to its connection, so pqInserts has to run on this same pq.
    // Preparing here keeps the parsing out of the timed loop.
    PQclear(PQprepare(pq, "insert", "INSERT INTO peer (code, name, amount) VALUES ($1, $2, $3)", 3, nullptr));
    fioInit();
    drvSetBuiltinTable(&natDriverTable);
    if (apiInitialize(nullptr, dir.c_str()) != 0) return;
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir.c_str());
    // The text is set before the step it describes, so that an early return already carries the
    // right reason to SkipWithError.
    failure = "native file not made";
    if (!nativeSource()) {
      note();
      return;
    }
    server = socketDir + ";DATABASE=postgres";
    failure = "Moorgate login";
    Login(server.c_str(), getuid() == 0 ? "vxpg" : "", "", "MOORGATE");
    if (errState.pending) {
      note();
      return;
    }
    failure = "Moorgate open";
    int32_t file = DEST;
    Open(("MOORGATE:ours@" + server).c_str(), 0, &file);
    if (errState.pending) {
      note();
      return;
    }
    ready = true;
  }
  void note() { failure += ": error " + std::to_string(errState.number) + " " + errState.extra; }
  // The native file "stock" of ROWS records (CODE by index 1, NAME, AMOUNT).
  bool nativeSource() {
    // The header is built in memory and written by dmCreate; the records then go in through the
    // runtime's ordinary Open and Save.
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, 23, 3, ROWS + 1);
    dmSetRootName(cf, "stock");
    cf->fieldNames = static_cast<char*>(std::calloc(3, NAT_FIELD_NAME_SIZE));
    // The fields lie end to end, counted from byte 1: 1 to 8, 9 to 20 and 21 to 23. Together they
    // make the record length of 23 given to dmInitHeader, so a changed width means changing both.
    NAT_FIELD_T fields[3] = {{1, 8, NAT_ASCII, 0, 1, 0, 0}, {9, 12, NAT_ASCII, 0, 0, 0, 0},
                             {21, 3, NAT_NUMERIC, 1, 0, 0, 0}};
    const char* names[3] = {"CODE", "NAME", "AMOUNT"};
    for (uint32_t f = 0; f < 3; ++f) {
      dmSetField(cf, f + 1, &fields[f]);
      std::strcpy(cf->fieldNames + f * NAT_FIELD_NAME_SIZE, names[f]);
    }
    NAT_INDEX_T byCode{};
    byCode.segments = 1;
    byCode.field[0] = 1;
    dmSetIndex(cf, 1, &byCode);
    bool failed = dmCreate((dir + "/stock").c_str(), cf);
    // The names came from calloc above, so they are freed here, and the pointer is cleared so that
    // dmFreeFile does not meet a dangling one.
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
    int32_t file = SOURCE;
    // The comma expression takes its value from errState.pending, not from Open, and Open is not
    // tried when the creation failed.
    if (failed || (Open((dir + "/stock").c_str(), 0, &file), errState.pending)) return false;
    for (int i = 1; i <= ROWS && !errState.pending; ++i) {
      Clear(SOURCE);
      Set_Field_Value(SOURCE, 1, code(i).c_str(), 0, 0, 0);
      Set_Field_Value(SOURCE, 2, "name", 0, 0, 0);
      Set_Field_Value(SOURCE, 3, amount(i).c_str(), 0, 0, 0);
      Save(SOURCE);
    }
    return errState.pending == 0;
  }
  // Files are closed and the runtime ended while the server still runs; the cluster goes last.
  // DEST is closed only when ready, since its Open is the last step of the setup.
  ~CLUSTER_T() {
    if (ready) Close(DEST);
    Close(SOURCE);
    apiTerminate();
    if (pq) PQfinish(pq);
    benchClusterStop(dir, state);
  }
};

CLUSTER_T& cluster() {
  // The cluster starts at the first call, is shared by the three benchmarks and is taken down at
  // program exit.
  static CLUSTER_T c;
  return c;
}

// Takes ownership of the result: the status is read before PQclear frees it, and the caller must
// not use the result again.
bool pqOk(PGresult* r) {
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
  PQclear(r);
  return ok;
}

// Each pass writes the same keys again, so rows left in the table would break the primary key.
void truncate(const char* table) { PQclear(PQexec(cluster().pq, (std::string("TRUNCATE ") + table).c_str())); }

void bcpCopy(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError(cluster().failure.c_str());
  char index[8] = "1", errors[8] = "";
  for (auto _ : state) {
    state.PauseTiming();
    truncate("ours");
    state.ResumeTiming();
    int32_t left = Call_Driver(DEST, "MOORGATE", index, errors, SOURCE, nullptr, BULK_COPY);
    // A nonzero answer fails the run even without a pending error, because the rate below counts
    // ROWS rows for each pass.
    if (left != 0 || errState.pending) return state.SkipWithError("bulk copy failed");
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void pqInserts(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError(cluster().failure.c_str());
  PGconn* pq = cluster().pq;
  for (auto _ : state) {
    state.PauseTiming();
    truncate("peer");
    state.ResumeTiming();
    for (int i = 1; i <= ROWS; ++i) {
      if (i % BATCH == 1) PQclear(PQexec(pq, "BEGIN"));
      // The values array holds only pointers, so these strings have to live until PQexecPrepared
      // returns.
      std::string c = code(i), a = amount(i);
      const char* values[3] = {c.c_str(), "name", a.c_str()};
      if (!pqOk(PQexecPrepared(pq, "insert", 3, values, nullptr, nullptr, 0)))
        return state.SkipWithError("libpq insert failed");
      // The second test would close a last batch shorter than BATCH; with the present numbers row
      // 100000 ends a full one.
      if (i % BATCH == 0 || i == ROWS) PQclear(PQexec(pq, "COMMIT"));
    }
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

void pqCopy(benchmark::State& state) {
  if (!cluster().ready) return state.SkipWithError(cluster().failure.c_str());
  PGconn* pq = cluster().pq;
  for (auto _ : state) {
    state.PauseTiming();
    truncate("copied");
    state.ResumeTiming();
    if (PQresultStatus(PQexec(pq, "COPY copied (code, name, amount) FROM STDIN")) != PGRES_COPY_IN)
      return state.SkipWithError("COPY refused");
    std::string line;
    for (int i = 1; i <= ROWS; ++i) {
      // This is COPY's text format: tabs between columns, a newline after the row. The values hold
      // no tab, newline or backslash, so they need no escaping.
      line = code(i) + "\tname\t" + amount(i) + "\n";
      PQputCopyData(pq, line.data(), static_cast<int>(line.size()));
    }
    PQputCopyEnd(pq, nullptr);
    // A refused row shows only in this final result, not while the data is being queued.
    if (!pqOk(PQgetResult(pq))) return state.SkipWithError("COPY failed");
  }
  state.SetItemsProcessed(state.iterations() * ROWS);
}

// Much of the work happens in the server process, which this process's CPU time would miss, hence
// the wall clock.
BENCHMARK(bcpCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(pqInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(pqCopy)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
}  // namespace
