// The index rebuild beside SQLite 3's CREATE INDEX: the same million rows of
// a three-field table (NAME 8 characters, NUM a 4-byte number, CITY 10
// characters) loaded without indexes, then one index on NAME (ignoring case)
// and NUM built from them. SQLite runs with the journal and synchronous
// writes off and a page cache that holds the whole database. The ratio
// (SQLite time / engine time; above 1 means the engine is faster) is printed
// at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbapi.h"
#include "fileio.h"
#include "mxerror.h"
#include "bench/benchtable.h"
#include "natops.h"
#include "natrebuild.h"

namespace {

using namespace benchtable;
enum : int { SQLITE_CACHE_MIB = 256 };

struct Data {
  std::string dir;
  std::vector<Row> rows;
  bool loaded = false;
  sqlite3* db = nullptr;
  double seconds[2] = {};  // engine, SQLite

  Data() {
    char templ[] = "/tmp/benchrebuildXXXXXX";
    dir = ::mkdtemp(templ) ? templ : "/tmp";
    fioInit();
    rows = makeRows();
  }

  ~Data() {
    if (loaded) dmClose(FILE_NUMBER);
    if (db) sqlite3_close(db);
    if (seconds[0] > 0 && seconds[1] > 0)
      std::printf("\nSQLite time / engine time (above 1: the engine is faster)\n  %-20s %6.2f  (engine %.3f s, SQLite %.3f s)\n",
                  "index rebuild", seconds[1] / seconds[0], seconds[0], seconds[1]);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Data& data() {
  static Data d;
  return d;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The table with its index defined, the records stored without keys.
bool loadTable(Data& d) {
  const std::string root = d.dir + "/bench";
  if (!benchtable::createTable(root)) return false;
  DM_FILE_T* cf;
  cf = dmFileFor(FILE_NUMBER);
  dmSelect(FILE_NUMBER, 0);
  for (const Row& r : d.rows) {
    std::memcpy(cf->recordBuffer, r.name, NAME_BYTES);
    uint8_t* n = cf->recordBuffer + NAME_BYTES;
    n[0] = 0x10;
    n[1] = 0;
    n[2] = 0;
    n[3] = uint8_t(r.num / 10 * 16 + r.num % 10);
    std::memcpy(cf->recordBuffer + NAME_BYTES + NUM_BYTES, r.city, CITY_BYTES);
    if (dmPut(NAT_PUT_NEW)) return false;
  }
  return !dmWriteHeader(cf);
}

void engineRebuild(benchmark::State& state) {
  Data& d = data();
  if (!d.loaded && !(d.loaded = loadTable(d))) {
    state.SkipWithError("table not loaded");
    return;
  }
  DM_REBUILD_T request{};
  request.indexes[1] = 1;
  request.sortBufferKb = DM_SORT_BUFFER_MIN_KB;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    if (dmRebuildIndexes(FILE_NUMBER, &request)) state.SkipWithError("rebuild failed");
    d.seconds[0] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

void sqliteCreateIndex(benchmark::State& state) {
  Data& d = data();
  if (!d.db) {
    const std::string path = d.dir + "/bench.sqlite";
    sqlite3_open(path.c_str(), &d.db);
    std::string pragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                          std::to_string(SQLITE_CACHE_MIB * 1024) + ";";
    sqlite3_exec(d.db, pragmas.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(d.db, "CREATE TABLE t(name TEXT, num INTEGER, city TEXT);", nullptr, nullptr, nullptr);
    sqlite3_exec(d.db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(d.db, "INSERT INTO t VALUES(?,?,?);", -1, &insert, nullptr);
    for (const Row& r : d.rows) {
      sqlite3_bind_text(insert, 1, r.name, NAME_BYTES, SQLITE_STATIC);
      sqlite3_bind_int(insert, 2, r.num);
      sqlite3_bind_text(insert, 3, r.city, CITY_BYTES, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(d.db, "COMMIT;", nullptr, nullptr, nullptr);
  }
  for (auto _ : state) {
    sqlite3_exec(d.db, "DROP INDEX IF EXISTS byname;", nullptr, nullptr, nullptr);
    auto t0 = std::chrono::steady_clock::now();
    if (sqlite3_exec(d.db, "CREATE INDEX byname ON t(name COLLATE NOCASE, num);", nullptr, nullptr, nullptr) != SQLITE_OK)
      state.SkipWithError("CREATE INDEX failed");
    d.seconds[1] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

}  // namespace

BENCHMARK(engineRebuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteCreateIndex)->Iterations(1)->Unit(benchmark::kMillisecond);
