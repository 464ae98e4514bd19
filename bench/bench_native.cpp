// The native engine's record operations beside SQLite 3 on the same million
// rows of a three-field table (NAME 8 characters, NUM a 4-byte number, CITY
// 10 characters) with one index on NAME (ignoring case) and NUM: bulk saves
// with index upkeep, random finds by the index (equal) and a full scan in
// index order. Finds and the scan give the whole record on both sides (the
// engine reads it after every find, SQLite selects every column). SQLite runs
// with the journal and synchronous writes off, once at its defaults (a rowid
// table with a separate index, the default page cache) and once at its best:
// a WITHOUT ROWID table keyed like the index, a page cache that holds the
// whole database and memory-mapped reads. The engine runs without the
// multi-user option, so it keeps the pages it reads and writes in its read
// cache (up to 64 MB), as the tuned SQLite keeps its page cache. The ratios (SQLite time / engine time; above 1 means
// the engine is faster) are printed at the end.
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

#include "btree.h"
#include "dbapi.h"
#include "fileio.h"
#include "mxerror.h"
#include "bench/benchtable.h"
#include "natops.h"

namespace {

using namespace benchtable;
enum : int { TUNED_CACHE_MIB = 256 };  // more than the whole database

struct Data {
  std::string dir;
  std::vector<Row> rows;         // in insertion (random) order
  std::vector<int32_t> probes;   // indexes into rows for the finds
  bool open = false;
  sqlite3* db[2] = {};           // SQLite at its defaults, and tuned
  double seconds[3][3] = {};     // [engine, sqlite, tuned sqlite][save, find, scan]

  Data() {
    char templ[] = "/tmp/benchnativeXXXXXX";
    dir = ::mkdtemp(templ) ? templ : "/tmp";
    fioInit();
    rows = makeRows();
    std::mt19937 rng(12345u);
    probes.resize(ROW_COUNT);
    for (auto& p : probes) p = int32_t(rng() % ROW_COUNT);
  }

  ~Data() {
    if (open) dmClose(FILE_NUMBER);
    for (sqlite3* h : db)
      if (h) sqlite3_close(h);
    std::printf("\nSQLite time / engine time (above 1: the engine is faster)\n");
    const char* names[3] = {"bulk saves", "random equal finds", "full scan in order"};
    const char* kinds[2] = {"defaults", "tuned"};
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k)
        if (seconds[0][k] > 0 && seconds[1 + t][k] > 0)
          std::printf("  %-20s %-8s %6.2f  (engine %.3f s, SQLite %.3f s)\n", names[k], kinds[t],
                      seconds[1 + t][k] / seconds[0][k], seconds[0][k], seconds[1 + t][k]);
    std::printf("  tuned SQLite: page cache %d MiB, mmap %d MiB\n", TUNED_CACHE_MIB, TUNED_CACHE_MIB);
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

// The key fields of a row into the buffer: NAME and NUM packed as a
// non-negative decimal with no fraction.
void putKey(DM_FILE_T* cf, const Row& r) {
  std::memcpy(cf->recordBuffer, r.name, NAME_BYTES);
  uint8_t* num = cf->recordBuffer + NAME_BYTES;
  num[0] = 0x10;
  num[1] = 0;
  num[2] = 0;
  num[3] = uint8_t(r.num / 10 * 16 + r.num % 10);
}

bool createTable(const std::string& root) {
  return benchtable::createTable(root) &&
         !dmOpenIndexes(dmFileFor(FILE_NUMBER), nullptr, 0, IS_MAX_LEVELS, IS_MAX_LEVELS);
}

// The bulk saves. Argument 1: in one transaction, as the tuned SQLite's
// (the engine holds the pages its saves change until the end, where the
// driver's transaction commit writes them); the table stays open for the
// finds and the scan. Argument 0: every save in the file when it returns,
// the peer of SQLite in autocommit; that table is closed again.
void engineSave(benchmark::State& state) {
  Data& d = data();
  const bool oneTransaction = state.range(0) != 0;
  for (auto _ : state) {
    if (d.open) dmClose(FILE_NUMBER);
    apiClearErrors();
    const std::string root = d.dir + (oneTransaction ? "/bench" : "/autocommit");
    auto t0 = std::chrono::steady_clock::now();
    d.open = createTable(root);
    if (!d.open) state.SkipWithError("table not created");
    if (oneTransaction) isHoldWrites();
    DM_FILE_T* cf = dmFileFor(FILE_NUMBER);
    for (int i = 0; i < ROW_COUNT && d.open; ++i) {
      const Row& r = d.rows[size_t(i)];
      dmClearRecord(FILE_NUMBER);
      putKey(cf, r);
      std::memcpy(cf->recordBuffer + NAME_BYTES + NUM_BYTES, r.city, CITY_BYTES);
      cf->recordChanged = true;
      if (dmSave(FILE_NUMBER)) {
        state.SkipWithError("save failed");
        break;
      }
    }
    if (oneTransaction && !isReleaseWrites()) state.SkipWithError("held writes not written");
    if (oneTransaction) d.seconds[0][0] = since(t0);
    else state.SetIterationTime(since(t0));
    if (!oneTransaction && d.open) {
      dmClose(FILE_NUMBER);
      d.open = false;
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

// Random equal finds in a table of the first 10^5 rows (made here and closed
// again) and, after the bulk saves, in the whole table: the time of one find
// at each size shows how it grows with the file.
void engineFindAtSize(benchmark::State& state) {
  Data& d = data();
  const int rows = int(state.range(0));
  dmSetFindReadMode(NAT_READ_ALWAYS);
  bool made = false;
  if (rows < ROW_COUNT) {
    if (d.open) dmClose(FILE_NUMBER);
    d.open = false;
    apiClearErrors();
    made = createTable(d.dir + "/small");
    DM_FILE_T* cf = dmFileFor(FILE_NUMBER);
    for (int i = 0; i < rows && made; ++i) {
      const Row& r = d.rows[size_t(i)];
      dmClearRecord(FILE_NUMBER);
      putKey(cf, r);
      std::memcpy(cf->recordBuffer + NAME_BYTES + NUM_BYTES, r.city, CITY_BYTES);
      cf->recordChanged = true;
      if (dmSave(FILE_NUMBER)) made = false;
    }
    if (!made) state.SkipWithError("small table not made");
  } else if (!d.open) {
    state.SkipWithError("the bulk saves did not run");
  }
  std::mt19937 rng(777u);
  for (auto _ : state) {
    DM_FILE_T* cf = dmFileFor(FILE_NUMBER);
    for (int i = 0; i < 100000 && cf; ++i) {
      dmClearRecord(FILE_NUMBER);
      putKey(cf, d.rows[size_t(rng() % uint32_t(rows))]);
      cf->recordChanged = true;
      if (dmFind(FILE_NUMBER, 1, NAT_FIND_EQ)) {
        state.SkipWithError("find failed");
        break;
      }
      benchmark::DoNotOptimize(cf->recordBuffer[RECORD_LENGTH - 1]);
    }
  }
  if (made) dmClose(FILE_NUMBER);
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}

void engineFind(benchmark::State& state) {
  Data& d = data();
  dmSetFindReadMode(NAT_READ_ALWAYS);
  for (auto _ : state) {
    DM_FILE_T* cf = dmFileFor(FILE_NUMBER);
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < ROW_COUNT && cf; ++i) {
      dmClearRecord(FILE_NUMBER);
      putKey(cf, d.rows[size_t(d.probes[size_t(i)])]);
      cf->recordChanged = true;
      if (dmFind(FILE_NUMBER, 1, NAT_FIND_EQ)) {
        state.SkipWithError("find failed");
        break;
      }
      benchmark::DoNotOptimize(cf->recordBuffer[RECORD_LENGTH - 1]);
    }
    d.seconds[0][1] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

void engineScan(benchmark::State& state) {
  Data& d = data();
  dmSetFindReadMode(NAT_READ_ALWAYS);
  for (auto _ : state) {
    DM_FILE_T* cf = dmFileFor(FILE_NUMBER);
    auto t0 = std::chrono::steady_clock::now();
    int found = 0;
    dmClearRecord(FILE_NUMBER);
    for (int mode = NAT_FIND_GE; cf && !dmFind(FILE_NUMBER, 1, mode); mode = NAT_FIND_GT) {
      benchmark::DoNotOptimize(cf->recordBuffer[RECORD_LENGTH - 1]);
      ++found;
    }
    apiClearErrors();
    if (found != ROW_COUNT) state.SkipWithError("scan incomplete");
    d.seconds[0][2] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

// Inserts every row of `d` into table t of `db` through one prepared statement.
void insertRows(sqlite3* db, const Data& d, benchmark::State& state) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?);", -1, &st, nullptr);
  for (int i = 0; i < ROW_COUNT; ++i) {
    const Row& r = d.rows[size_t(i)];
    sqlite3_bind_text(st, 1, r.name, NAME_BYTES, SQLITE_STATIC);
    sqlite3_bind_int(st, 2, r.num);
    sqlite3_bind_text(st, 3, r.city, CITY_BYTES, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("sqlite insert failed");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
}

// SQLite tuned, every INSERT its own transaction: the peer of the engine's
// saves, each of which is in the file when it returns.
void sqliteSaveAutocommit(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    const std::string name = d.dir + "/autocommit.sqlite";
    std::filesystem::remove(name);
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_open(name.c_str(), &db);
    std::string pragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                          std::to_string(TUNED_CACHE_MIB * 1024) + "; PRAGMA mmap_size=" +
                          std::to_string(int64_t(TUNED_CACHE_MIB) << 20) + ";";
    sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE t(name TEXT COLLATE NOCASE, num INTEGER, city TEXT, PRIMARY KEY(name, num))"
                 " WITHOUT ROWID;",
                 nullptr, nullptr, nullptr);
    insertRows(db, d, state);
    sqlite3_close(db);
    state.SetIterationTime(since(t0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

// Argument 0: SQLite at its defaults; 1: tuned.
void sqliteSave(benchmark::State& state) {
  Data& d = data();
  const int tuned = int(state.range(0));
  for (auto _ : state) {
    sqlite3*& db = d.db[tuned];
    if (db) sqlite3_close(db);
    const std::string name = d.dir + (tuned ? "/tuned.sqlite" : "/bench.sqlite");
    std::filesystem::remove(name);
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_open(name.c_str(), &db);
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    if (tuned) {
      std::string pragmas = "PRAGMA cache_size=-" + std::to_string(TUNED_CACHE_MIB * 1024) +
                            "; PRAGMA mmap_size=" + std::to_string(int64_t(TUNED_CACHE_MIB) << 20) + ";";
      sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr);
      sqlite3_exec(db,
                   "CREATE TABLE t(name TEXT COLLATE NOCASE, num INTEGER, city TEXT, PRIMARY KEY(name, num))"
                   " WITHOUT ROWID;",
                   nullptr, nullptr, nullptr);
    } else {
      sqlite3_exec(db,
                   "CREATE TABLE t(name TEXT, num INTEGER, city TEXT);"
                   "CREATE UNIQUE INDEX t1 ON t(name COLLATE NOCASE, num);",
                   nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    insertRows(db, d, state);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    d.seconds[1 + tuned][0] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

void sqliteFind(benchmark::State& state) {
  Data& d = data();
  const int tuned = int(state.range(0));
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d.db[tuned], "SELECT name, num, city FROM t WHERE name = ? COLLATE NOCASE AND num = ?;", -1, &st,
                       nullptr);
    for (int i = 0; i < ROW_COUNT; ++i) {
      const Row& r = d.rows[size_t(d.probes[size_t(i)])];
      sqlite3_bind_text(st, 1, r.name, NAME_BYTES, SQLITE_STATIC);
      sqlite3_bind_int(st, 2, r.num);
      if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("sqlite find failed");
      benchmark::DoNotOptimize(sqlite3_column_text(st, 2));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    d.seconds[1 + tuned][1] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

void sqliteScan(benchmark::State& state) {
  Data& d = data();
  const int tuned = int(state.range(0));
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d.db[tuned], "SELECT name, num, city FROM t ORDER BY name COLLATE NOCASE, num;", -1, &st, nullptr);
    int found = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(st, 2));
      ++found;
    }
    sqlite3_finalize(st);
    if (found != ROW_COUNT) state.SkipWithError("sqlite scan incomplete");
    d.seconds[1 + tuned][2] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ROW_COUNT);
}

}  // namespace

BENCHMARK(engineFindAtSize)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineSave)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(engineSave)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineFindAtSize)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteSaveAutocommit)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteSave)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineFind)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteFind)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineScan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteScan)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
