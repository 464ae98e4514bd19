// The index engine beside SQLite 3 on the same million keys: bulk insert,
// random equal finds and a full scan in key order. SQLite keeps the keys in a
// WITHOUT ROWID table keyed by the same bytes (its own B-tree of key and
// record number), with the journal and synchronous writes off. The ratios
// (SQLite time / engine time; above 1 means the engine is faster) are
// printed at the end.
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
#include "mxerror.h"

namespace {

enum : int { KEY_COUNT = 1000000, NAME_BYTES = 8 };

// Keys of a two-segment index: an 8-byte ASCII name and a 4-byte numeric.
struct Data {
  std::string dir;
  IS_INDEX_DEF_T def{};
  int keyLength = 0;
  std::vector<std::string> keys;     // in insertion (random) order
  std::vector<int32_t> probes;       // indexes into keys for the finds
  // Usable only while indexOpen is true. engineInsert opens it and leaves it open for the find and
  // the scan; the destructor closes it.
  IS_FILE_T index{};
  bool indexOpen = false;
  sqlite3* db = nullptr;
  // A zero means that the step did not run; the report prints a ratio only when both times are
  // above zero.
  double seconds[2][3] = {};         // [engine, sqlite][insert, find, scan]

  Data() {
    char templ[] = "/tmp/benchbtreeXXXXXX";
    dir = ::mkdtemp(templ) ? templ : "/tmp";
    def.segmentCount = 2;
    def.segments[0] = {0, NAME_BYTES, IS_SEG_ASCII, IS_SEG_IGNORE_CASE};
    def.segments[1] = {NAME_BYTES, 4, IS_SEG_NUMERIC, 0};
    // The length used for every copy and every SQLite binding, so both engines work on identical
    // key bytes.
    keyLength = isKeyLength(&def);
    std::mt19937 rng(12345u);
    keys.reserve(KEY_COUNT);
    uint8_t record[NAME_BYTES + 4];
    uint8_t key[IS_KEY_BUFFER];
    for (int i = 0; i < KEY_COUNT; ++i) {
      // 50000 names, each with 20 numbers: every key is unique
      uint32_t name = uint32_t(i % 50000) * 7919u % 50000u;
      // Multiplying by 7919, which has no common factor with 50000, scatters the names without
      // repeating one within a round. The number is then written in base 26 from the last letter
      // back: i = 7 gives 55433 % 50000 = 5433, which becomes "aaaaaiaz".
      for (int j = NAME_BYTES - 1; j >= 0; --j, name /= 26) record[j] = uint8_t('a' + name % 26);
      const uint32_t v = uint32_t(i) / 50000u;
      record[NAME_BYTES] = 0x10;  // packed decimal, non-negative
      record[NAME_BYTES + 1] = 0;
      record[NAME_BYTES + 2] = 0;
      // Two decimal digits packed into one byte. v runs from 0 to 19, and 19 gives 1 * 16 + 9 =
      // 0x19.
      record[NAME_BYTES + 3] = uint8_t(v / 10 * 16 + v % 10);
      const int len = isBuildKey(&def, record, sizeof record, uint32_t(i + 1), key);
      keys.emplace_back(reinterpret_cast<char*>(key), size_t(len));
    }
    // The keys come out of the loop in rounds of names; shuffling makes the inserts random. Both
    // engines then read them in this same order.
    std::shuffle(keys.begin(), keys.end(), rng);
    probes.resize(KEY_COUNT);
    // Drawn with repetition, so some keys are looked up several times and others not at all, but
    // every probe is a key that was inserted.
    for (auto& p : probes) p = int32_t(rng() % KEY_COUNT);
  }

  // Runs at program exit, when the benchmarks have finished and the times are complete. Both
  // databases are closed before their directory is removed.
  ~Data() {
    if (indexOpen) isClose(&index);
    if (db) sqlite3_close(db);
    std::printf("\nSQLite time / engine time (above 1: the engine is faster)\n");
    const char* names[3] = {"bulk insert", "random equal finds", "full scan in order"};
    for (int k = 0; k < 3; ++k)
      if (seconds[0][k] > 0 && seconds[1][k] > 0)
        std::printf("  %-20s %6.2f  (engine %.3f s, SQLite %.3f s)\n", names[k], seconds[1][k] / seconds[0][k],
                    seconds[0][k], seconds[1][k]);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Data& data() {
  static Data d;
  return d;
}

// Wall time in seconds from the steady clock, which does not jump when the system time is set. The
// steps keep this time besides the library's own, because the closing ratios need it.
double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void engineInsert(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    // Only matters when the step is repeated: the index of the previous pass is closed before the
    // file is created again.
    if (d.indexOpen) isClose(&d.index);
    const std::string name = d.dir + "/bench.k1";
    auto t0 = std::chrono::steady_clock::now();
    isamcreate(name.c_str(), d.keyLength, KEY_COUNT);
    isopen(&d.index, name.c_str(), IS_MAX_LEVELS);
    d.indexOpen = true;
    uint8_t key[IS_KEY_BUFFER];
    for (int i = 0; i < KEY_COUNT; ++i) {
      std::memcpy(key, d.keys[size_t(i)].data(), size_t(d.keyLength));
      // Record numbers start at 1 and follow the shuffled order; sqliteInsert stores the same
      // numbers.
      int32_t recno = i + 1;
      if (isam(&d.index, key, &recno, IS_OP_INSERT, IS_EQUAL)) state.SkipWithError("insert failed");
    }
    d.seconds[0][0] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * KEY_COUNT);
}

// Needs the index that engineInsert left open and filled, so it cannot run by itself.
void engineFind(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    uint8_t key[IS_KEY_BUFFER];
    for (int i = 0; i < KEY_COUNT; ++i) {
      // probes holds positions in keys, not keys. The buffer is filled anew for every find because
      // isam takes it as writable.
      std::memcpy(key, d.keys[size_t(d.probes[size_t(i)])].data(), size_t(d.keyLength));
      int32_t recno = 0;
      if (isam(&d.index, key, &recno, IS_OP_FIND, IS_EQUAL)) state.SkipWithError("find failed");
      benchmark::DoNotOptimize(recno);
    }
    d.seconds[0][1] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * KEY_COUNT);
}

void engineScan(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    uint8_t key[IS_KEY_BUFFER];
    std::memset(key, 0, sizeof key);
    int32_t recno = 0;
    int found = 0;
    // The first find positions the scan; after it each find-next goes on from the key and record
    // number held in the same two variables.
    int rc = isam(&d.index, key, &recno, IS_OP_FIND, IS_GREATER_EQUAL);
    while (rc == 0) {
      ++found;
      rc = isam(&d.index, key, &recno, IS_OP_FIND_NEXT, IS_GREATER);
    }
    // The loop ends with a nonzero result even after a complete scan. That error is cleared here,
    // and the count alone decides whether every key was seen.
    errClear();
    if (found != KEY_COUNT) state.SkipWithError("scan incomplete");
    d.seconds[0][2] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * KEY_COUNT);
}

void sqliteInsert(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    if (d.db) sqlite3_close(d.db);
    const std::string name = d.dir + "/bench.sqlite";
    // Without this a repeated pass would find the table already there and its inserts would hit
    // existing primary keys.
    std::filesystem::remove(name);
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_open(name.c_str(), &d.db);
    sqlite3_exec(d.db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_exec(d.db, "CREATE TABLE k(key BLOB PRIMARY KEY, rec INTEGER) WITHOUT ROWID;", nullptr, nullptr, nullptr);
    // One transaction around all inserts; otherwise SQLite would commit each of the million
    // separately. The COMMIT is inside the measured time.
    sqlite3_exec(d.db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d.db, "INSERT INTO k VALUES(?, ?);", -1, &st, nullptr);
    for (int i = 0; i < KEY_COUNT; ++i) {
      // SQLITE_STATIC lets SQLite use the bytes without copying them, which holds because keys
      // does not change after the constructor.
      sqlite3_bind_blob(st, 1, d.keys[size_t(i)].data(), d.keyLength, SQLITE_STATIC);
      sqlite3_bind_int(st, 2, i + 1);
      if (sqlite3_step(st) != SQLITE_DONE) state.SkipWithError("sqlite insert failed");
      // A statement that has been stepped must be reset before its parameters can be bound again.
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(d.db, "COMMIT;", nullptr, nullptr, nullptr);
    d.seconds[1][0] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * KEY_COUNT);
}

void sqliteFind(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(d.db, "SELECT rec FROM k WHERE key = ?;", -1, &st, nullptr);
    for (int i = 0; i < KEY_COUNT; ++i) {
      sqlite3_bind_blob(st, 1, d.keys[size_t(d.probes[size_t(i)])].data(), d.keyLength, SQLITE_STATIC);
      if (sqlite3_step(st) != SQLITE_ROW) state.SkipWithError("sqlite find failed");
      // The column has to be read before the reset, which gives up the current row.
      benchmark::DoNotOptimize(sqlite3_column_int(st, 0));
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    d.seconds[1][1] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * KEY_COUNT);
}

void sqliteScan(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_stmt* st = nullptr;
    // key is the primary key of a table WITHOUT ROWID, so the rows already lie in this order and
    // no separate sort is needed.
    sqlite3_prepare_v2(d.db, "SELECT key, rec FROM k ORDER BY key;", -1, &st, nullptr);
    int found = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      // Reads key and record number of every row, as the engine's scan also hands back both.
      benchmark::DoNotOptimize(sqlite3_column_blob(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_int(st, 1));
      ++found;
    }
    sqlite3_finalize(st);
    if (found != KEY_COUNT) state.SkipWithError("sqlite scan incomplete");
    d.seconds[1][2] = since(t0);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * KEY_COUNT);
}

}  // namespace

// The library runs them in the order registered, so each insert has to stay ahead of the find and
// scan of its engine. One iteration is enough, as each already covers a million keys.
BENCHMARK(engineInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineFind)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteFind)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(engineScan)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteScan)->Iterations(1)->Unit(benchmark::kMillisecond);
