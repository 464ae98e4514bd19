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
#include "natops.h"
#include "natrebuild.h"

namespace {

// Each benchmark takes its rows from one shared Data object, built at the first call of data(),
// and loads its own store from them before any timing starts. The engine side fills its table
// through loadTable, the SQLite side inside sqliteCreateIndex. Both leave their measured time in
// Data::seconds, and the destructor of Data compares the two when the program exits, so the ratio
// needs both benchmarks to have run in the same process.
enum : int { ROW_COUNT = 1000000, NAME_BYTES = 8, NUM_BYTES = 4, CITY_BYTES = 10, FILE_NUMBER = 1 };
enum : int { SQLITE_CACHE_MIB = 256 };
enum : uint32_t { RECORD_LENGTH = NAME_BYTES + NUM_BYTES + CITY_BYTES };

struct Row {
  char name[NAME_BYTES + 1];
  int num;
  char city[CITY_BYTES + 1];
};

struct Data {
  std::string dir;
  std::vector<Row> rows;
  // Set only when loadTable succeeded; the destructor closes the engine's file on the strength of
  // it.
  bool loaded = false;
  sqlite3* db = nullptr;
  double seconds[2] = {};  // engine, SQLite

  Data() {
    char templ[] = "/tmp/benchrebuildXXXXXX";
    dir = ::mkdtemp(templ) ? templ : "/tmp";
    fioInit();
    rows.resize(ROW_COUNT);
    for (int i = 0; i < ROW_COUNT; ++i) {
      // 7919 and 50000 share no factor, so each run of 50000 rows gets 50000 different names in
      // scattered order. The product stays below 2^32. The number is then written in base 26 from
      // the last letter: i = 1 gives 7919, which is 0, 11, 18, 15 in its low digits, so
      // "aaaaalsp".
      uint32_t name = uint32_t(i % 50000) * 7919u % 50000u;
      for (int j = NAME_BYTES - 1; j >= 0; --j, name /= 26) rows[size_t(i)].name[j] = char('a' + name % 26);
      rows[size_t(i)].name[NAME_BYTES] = 0;
      // Every name occurs 20 times, with num 0 to 19, so name and num together are unique and the
      // second index segment decides the order within a name.
      rows[size_t(i)].num = i / 50000;
      std::snprintf(rows[size_t(i)].city, sizeof rows[size_t(i)].city, "CITY%06d", i % 977);
    }
    // The fixed seed gives the same load order in every run with the same library, and the index
    // build gets keys that are not already sorted.
    std::shuffle(rows.begin(), rows.end(), std::mt19937(12345u));
  }

  ~Data() {
    if (loaded) dmClose(FILE_NUMBER);
    if (db) sqlite3_close(db);
    // If either benchmark was filtered out or failed early its time is still 0, and no ratio is
    // printed or divided.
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
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, RECORD_LENGTH, 3, ROW_COUNT);
  dmSetRootName(cf, "bench");
  // Field positions count from 1: NAME at 1, NUM at 9, CITY at 13, for a record of 22 bytes. The
  // copies into recordBuffer below use the same layout counted from 0.
  NAT_FIELD_T name{1, NAME_BYTES, NAT_ASCII, 0, 1, 0, 0};
  NAT_FIELD_T num{NAME_BYTES + 1, NUM_BYTES, NAT_NUMERIC, 0, 1, 0, 0};
  NAT_FIELD_T city{NAME_BYTES + NUM_BYTES + 1, CITY_BYTES, NAT_ASCII, 0, 0, 0, 0};
  dmSetField(cf, 1, &name);
  dmSetField(cf, 2, &num);
  dmSetField(cf, 3, &city);
  NAT_INDEX_T index{};
  index.segments = 2;
  index.field[0] = 1;
  index.flags[0] = NAT_SEGMENT_IGNORE_CASE;
  index.field[1] = 2;
  dmSetIndex(cf, 1, &index);
  cf->fieldNames = static_cast<char*>(std::calloc(3, NAT_FIELD_NAME_SIZE));
  std::strcpy(cf->fieldNames, "NAME");
  std::strcpy(cf->fieldNames + NAT_FIELD_NAME_SIZE, "NUM");
  std::strcpy(cf->fieldNames + 2 * NAT_FIELD_NAME_SIZE, "CITY");
  bool failed = dmCreate(root.c_str(), cf);
  std::free(cf->fieldNames);
  // Cleared after the free so that dmFreeFile is not handed a dangling pointer.
  cf->fieldNames = nullptr;
  dmFreeFile(cf);
  if (failed || dmOpen(FILE_NUMBER, root.c_str())) return false;
  cf = dmFileFor(FILE_NUMBER);
  dmSelect(FILE_NUMBER, 0);
  for (const Row& r : d.rows) {
    std::memcpy(cf->recordBuffer, r.name, NAME_BYTES);
    uint8_t* n = cf->recordBuffer + NAME_BYTES;
    n[0] = 0x10;
    n[1] = 0;
    n[2] = 0;
    // Two decimal digits packed into one byte: 19 becomes 1 * 16 + 9 = 0x19. This holds for 0 to
    // 99; the rows use 0 to 19.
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
    // A negative cache_size counts KiB instead of pages: 256 * 1024 = 262144 KiB is 256 MiB.
    std::string pragmas = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                          std::to_string(SQLITE_CACHE_MIB * 1024) + ";";
    sqlite3_exec(d.db, pragmas.c_str(), nullptr, nullptr, nullptr);
    sqlite3_exec(d.db, "CREATE TABLE t(name TEXT, num INTEGER, city TEXT);", nullptr, nullptr, nullptr);
    sqlite3_exec(d.db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(d.db, "INSERT INTO t VALUES(?,?,?);", -1, &insert, nullptr);
    for (const Row& r : d.rows) {
      // SQLITE_STATIC makes SQLite keep the pointer without copying, which works because d.rows
      // stays unchanged until the statement is finalized.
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
    // Dropped before the clock starts, so a repeated iteration can create the index again and the
    // drop is left out of SQLite's time.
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
