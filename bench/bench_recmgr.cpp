// The record manager beside SQLite 3 used directly, on the same 10^5 records
// of 64 bytes (a unique 4-byte INTEGER id and a 16-byte STRING name with
// duplicates allowed, both keys): the inserts, each committed on its own, in
// random id order, then a walk of the whole file in name order by Get Next.
// SQLite holds the same rows in a table with a unique index on the id and an
// index on the name, with the same journal (WAL), synchronous setting
// (NORMAL) and page cache (8 MiB) the record manager uses, one autocommit
// INSERT per record, and
// reads them back by SELECT ... ORDER BY name. The record manager is a layer
// over SQLite, so the aim is to stay within 2x of its time.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/recmgr/recmgr.h"

namespace {

enum : int { RECORDS = 100000, RECORD_BYTES = 64, NAME_BYTES = 16 };

struct Data {
  std::string dir;
  std::vector<std::string> records;  // in insertion order
  uint8_t block[RM_POSITION_BLOCK] = {};
  uint8_t client[RM_CLIENT_ID] = {};
  bool open = false;
  sqlite3* db = nullptr;

  Data() {
    char templ[] = "/tmp/benchrecmgrXXXXXX";
    dir = ::mkdtemp(templ) ? templ : "/tmp";
    std::mt19937 rng(4711u);
    std::vector<uint32_t> ids(RECORDS);
    for (int i = 0; i < RECORDS; ++i) ids[size_t(i)] = uint32_t(i + 1);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (uint32_t id : ids) {
      std::string r(RECORD_BYTES, 'x');
      std::memcpy(&r[0], &id, 4);
      for (int j = 0; j < NAME_BYTES; ++j) r[size_t(4 + j)] = char('a' + rng() % (j < 3 ? 26 : 2));
      records.push_back(r);
    }
    std::memcpy(client + 12, "BM", 2);
  }
  ~Data() {
    if (open) call(RM_OP_CLOSE, nullptr, 0, 0);
    if (db) sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  int16_t call(uint16_t op, void* buffer, uint32_t length, int8_t keyNumber, uint8_t* key = nullptr) {
    uint8_t scratch[255];
    return BTRCALLID(op, block, buffer, &length, key ? key : scratch, 255, keyNumber, client);
  }
};

Data& data() {
  static Data d;
  return d;
}

std::vector<uint8_t> createBuffer() {
  std::vector<uint8_t> b(16 + 32, 0);
  b[0] = RECORD_BYTES;
  b[3] = 0x10;  // page size 4096
  b[4] = 2;
  uint8_t* k = &b[16];
  k[0] = 1, k[2] = 4, k[10] = RM_TYPE_INTEGER;
  k += 16;
  k[0] = 5, k[2] = NAME_BYTES, k[4] = RM_KEY_DUPLICATES, k[10] = RM_TYPE_STRING;
  return b;
}

void recmgrInsert(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    state.PauseTiming();
    if (d.open) d.call(RM_OP_CLOSE, nullptr, 0, 0);
    const std::string path = d.dir + "/bench.btr";
    std::vector<uint8_t> layout = createBuffer();
    std::vector<uint8_t> key(255, 0);
    std::memcpy(key.data(), path.data(), path.size());
    uint32_t length = uint32_t(layout.size());
    d.open = BTRCALLID(RM_OP_CREATE, nullptr, layout.data(), &length, key.data(), 255, 0, nullptr) == RM_OK &&
             BTRCALLID(RM_OP_OPEN, d.block, nullptr, &(length = 0), key.data(), 255, 0, d.client) == RM_OK;
    if (!d.open) {
      state.SkipWithError("file not created");
      break;
    }
    state.ResumeTiming();
    for (auto& r : d.records)
      if (d.call(RM_OP_INSERT, r.data(), RECORD_BYTES, 0) != RM_OK) {
        state.SkipWithError("insert failed");
        break;
      }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * RECORDS);
}

void recmgrWalk(benchmark::State& state) {
  Data& d = data();
  if (!d.open) {
    state.SkipWithError("no file (recmgrInsert runs first)");
    return;
  }
  std::string record(RECORD_BYTES, '\0');
  uint8_t key[255];
  for (auto _ : state) {
    int seen = 0;
    for (int16_t s = d.call(RM_OP_GET_FIRST, record.data(), RECORD_BYTES, 1, key); s == RM_OK;
         s = d.call(RM_OP_GET_NEXT, record.data(), RECORD_BYTES, 1, key))
      ++seen;
    if (seen != RECORDS) state.SkipWithError("walk incomplete");
    benchmark::DoNotOptimize(record.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * RECORDS);
}

void sqliteInsert(benchmark::State& state) {
  Data& d = data();
  for (auto _ : state) {
    state.PauseTiming();
    if (d.db) sqlite3_close(d.db);
    const std::string path = d.dir + "/bench.db";
    std::filesystem::remove(path);
    sqlite3_open(path.c_str(), &d.db);
    sqlite3_exec(d.db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = -8192;"
                 "CREATE TABLE t(pos INTEGER PRIMARY KEY, id INTEGER NOT NULL, name BLOB NOT NULL, data BLOB NOT NULL);"
                 "CREATE UNIQUE INDEX t_id ON t(id); CREATE INDEX t_name ON t(name);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(d.db, "INSERT INTO t(id, name, data) VALUES (?, ?, ?)", -1, &s, nullptr);
    state.ResumeTiming();
    for (auto& r : d.records) {
      uint32_t id;
      std::memcpy(&id, r.data(), 4);
      sqlite3_bind_int64(s, 1, id);
      sqlite3_bind_blob(s, 2, r.data() + 4, NAME_BYTES, SQLITE_STATIC);
      sqlite3_bind_blob(s, 3, r.data(), RECORD_BYTES, SQLITE_STATIC);
      if (sqlite3_step(s) != SQLITE_DONE) {
        state.SkipWithError("insert failed");
        break;
      }
      sqlite3_reset(s);
    }
    sqlite3_finalize(s);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * RECORDS);
}

void sqliteWalk(benchmark::State& state) {
  Data& d = data();
  if (!d.db) {
    state.SkipWithError("no database (sqliteInsert runs first)");
    return;
  }
  std::string record(RECORD_BYTES, '\0');
  for (auto _ : state) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(d.db, "SELECT data FROM t ORDER BY name", -1, &s, nullptr);
    int seen = 0;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::memcpy(record.data(), sqlite3_column_blob(s, 0), RECORD_BYTES);
      ++seen;
    }
    sqlite3_finalize(s);
    if (seen != RECORDS) state.SkipWithError("walk incomplete");
    benchmark::DoNotOptimize(record.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * RECORDS);
}

}  // namespace

BENCHMARK(recmgrInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(recmgrWalk)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(sqliteWalk)->Iterations(1)->Unit(benchmark::kMillisecond);
