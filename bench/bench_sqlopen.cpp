// Opening one PostgreSQL table through the SQL driver: from the definition
// cache against from the catalog (the "@" form, which never uses the cache).
// The benchmark starts a private cluster of its own (tests/support/pgcluster)
// and removes it at the end.
#include <benchmark/benchmark.h>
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
#include "drvmgr.h"
#include "drvsql.h"
#include "mxerror.h"

namespace {
// Sets up one table and its definition file once for both benchmarks. The table is made over the
// driver's own ODBC connection, so the login has to come before the CREATE statements, and ready
// stays false if no connection is found.
struct CLUSTER_T {
  std::string state, dir, server;
  bool ready = false;
  CLUSTER_T() {
    if (!benchClusterStart(dir, state)) return;
    server = "DSN=VXPG";
    apiResetAttributes();
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir.c_str());
    mxDLLSetLoaderGlobals(apiLoaderGlobals());
    ODBCLogin(server.c_str(), "", "");
    DRV_CONNECTION_T* c = drvConnectionFind(server.c_str());
    if (!c) return;
    SQLHSTMT s = SQL_NULL_HSTMT;
    // The connection is borrowed from the driver: only this statement handle is freed here, and
    // ODBCDeinitialize sees to the rest.
    SQLAllocHandle(SQL_HANDLE_STMT, c->handle, &s);
    const char* sql[] = {"DROP TABLE IF EXISTS orders",
                         "CREATE TABLE orders (id INTEGER PRIMARY KEY, customer VARCHAR(30), total NUMERIC(10,2), "
                         "placed DATE, note VARCHAR(200))",
                         "CREATE INDEX orders_customer ON orders (customer, placed)"};
    for (const char* text : sql) SQLExecDirect(s, (SQLCHAR*)text, SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
    std::ofstream(dir + "/orders.int") << "DRIVER_NAME RILLGATE\r\nDATABASE_NAME orders\r\nSERVER_NAME " << server
                                       << "\r\n";
    ready = errState.pending == 0;
  }
  ~CLUSTER_T() {
    ODBCDeinitialize();
    benchClusterStop(dir, state);
  }
};

CLUSTER_T& cluster() {
  static CLUSTER_T c;
  return c;
}

void openClose(benchmark::State& state, const std::string& name) {
  if (!cluster().ready) return state.SkipWithError("no PostgreSQL cluster");
  for (auto _ : state) {
    // The name is copied afresh into a writable buffer for each open, and the file number is set
    // again, so that no pass depends on what the last one left there.
    char text[512];
    std::snprintf(text, sizeof text, "%s", name.c_str());
    int32_t file = 5;
    ODBCFileOpen(text, 0, &file);
    if (errState.pending) return state.SkipWithError("open failed");
    // Closing is part of the measured time in both benchmarks; it also frees number 5 for the next
    // pass.
    ODBCFileClose(5, 0);
  }
}

// The bare name is found through orders.int in the open path.
void sqlOpenCached(benchmark::State& state) { openClose(state, "orders"); }
// Here the one string names schema, table and server: "public#orders@DSN=VXPG".
void sqlOpenCatalog(benchmark::State& state) { openClose(state, "public#orders@" + cluster().server); }
}  // namespace

BENCHMARK(sqlOpenCached)->Unit(benchmark::kMicrosecond);
BENCHMARK(sqlOpenCatalog)->Unit(benchmark::kMicrosecond);
