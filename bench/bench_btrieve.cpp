// Records of a Btrieve table through the runtime's database layer and the
// driver Tarngate (loaded as a library, as programs load it), beside the
// record manager called directly: 10^5 inserts (Save), a walk of the ID
// index (Find GT) and 10^4 equality finds (Find EQ); the direct loop makes
// the same Insert, Get Next and Get Equal calls on a file of the same keys.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "btrddfdb.h"
#include "dbapi.h"
#include "dbops.h"
#include "drvmgr.h"
#include "mxerror.h"
#include "platform/recmgr/recmgr.h"

namespace {
constexpr int ROWS = 100000;
constexpr int FINDS = 10000;
constexpr int32_t FILE_NO = 5;
const char OWNER[] = "Kv2:mQ8r";  // the driver's default dictionary owner name

struct DB_T {
  std::string dir;
  bool ready = false;
  DB_T() {
    char pattern[] = "/tmp/vxbenchbtr.XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    setenv("VX_LIBRARY_PATH", VX_LIB_DIR, 1);
    setenv("VX_RECMGR_CONFIG", dir.c_str(), 1);
    DdfTable customer = customerTable();
    if (int16_t s = ddfCreate(dir, OWNER) ? 1 : ddfAddTable(dir, OWNER, customer) ? 2 :
                    rmCreateFile(dir + "/CUSTOMER.BTR", 38, keySegmentsOf(customer)) ? 3 :
                    rmCreateFile(dir + "/DIRECT.BTR", 38, keySegmentsOf(customer)) ? 4 : 0) {
      std::fprintf(stderr, "bench_btrieve: the files were not made (step %d)\n", s);
      return;
    }
    // The first open writes the definition cache: no error for the missing one.
    if (FILE* f = std::fopen((dir + "/TARNGATE.INT").c_str(), "w")) {
      std::fputs("REPORT_CACHE_ERRORS 0\r\nALLOW_UNLOCKED_UPDATES 1\r\n", f);
      std::fclose(f);
    }
    // As in a program run, the database layer keeps an error stack.
    apiFreeErrorStack(apiCurrentErrorStack());
    apiPushErrorStack();
    apiResetAttributes();
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir.c_str());
    Load_Driver("TARNGATE");
    int32_t file = FILE_NO;
    if (!errState.pending) Open("TARNGATE:CUSTOMER", 0, &file);
    ready = errState.pending == 0 && Get_Attribute(FILE_NO, 0, 0, MX_FILE_NUMBER_FIELDS) == 3;
    if (!ready) std::fprintf(stderr, "bench_btrieve: the open failed with error %d %s\n", errState.number, errState.extra);
  }
  ~DB_T() {
    Unload_Driver("TARNGATE");
    std::error_code e;
    if (!dir.empty()) std::filesystem::remove_all(dir, e);
  }
};

DB_T& db() {
  static DB_T d;
  return d;
}

void setId(int32_t id) {
  NUMBER_T n;
  apiLongToNumber(id, &n);
  Set_Field_BCD(FILE_NO, 1, &n);
}

bool failed(benchmark::State& state, const char* what) {
  if (!errState.pending) return false;
  state.SkipWithError(what);
  return true;
}

void BM_btrSave(benchmark::State& state) {
  if (!db().ready) return state.SkipWithError("no table");
  for (auto _ : state) {
    for (int i = 0; i < ROWS; ++i) {
      Clear(FILE_NO);
      setId(i + 1);
      Set_Field_Value(FILE_NO, 3, "CUSTOMER NAME", 0, 0, 0);
      Save(FILE_NO);
      if (failed(state, "save")) return;
    }
  }
  state.SetItemsProcessed(ROWS);
}
BENCHMARK(BM_btrSave)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_btrWalk(benchmark::State& state) {
  if (!db().ready) return state.SkipWithError("no table");
  int n = 0;
  for (auto _ : state) {
    Clear(FILE_NO);
    Find(FILE_NO, 1, 3);
    while (!errState.pending) {
      ++n;
      Find(FILE_NO, 1, 4);
    }
    apiClearErrors();
  }
  if (n != ROWS) state.SkipWithError("walk count");
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_btrWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_btrFind(benchmark::State& state) {
  if (!db().ready) return state.SkipWithError("no table");
  for (auto _ : state) {
    for (int i = 0; i < FINDS; ++i) {
      Clear(FILE_NO);
      setId(1 + (i * 7919) % ROWS);
      Find(FILE_NO, 1, 2);
      if (failed(state, "find")) return;
    }
  }
  state.SetItemsProcessed(FINDS);
}
BENCHMARK(BM_btrFind)->Iterations(1)->Unit(benchmark::kMillisecond);

// The record manager called directly on a file of the same layout.
struct DIRECT_T {
  uint8_t block[RM_POSITION_BLOCK] = {};
  uint8_t key[256] = {};
  uint8_t record[38] = {};
  bool open() {
    std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s/DIRECT.BTR", db().dir.c_str());
    uint32_t length = 0;
    return BTRCALLID(RM_OP_OPEN, block, nullptr, &length, key, 255, 0, nullptr) == 0;
  }
  int16_t call(uint16_t op, int8_t keyNumber) {
    uint32_t length = sizeof record;
    return BTRCALLID(op, block, record, &length, key, 255, keyNumber, nullptr);
  }
};

DIRECT_T& direct() {
  static DIRECT_T d;
  static bool opened = db().ready && d.open();
  (void)opened;
  return d;
}

void BM_rmInsert(benchmark::State& state) {
  DIRECT_T& d = direct();
  for (auto _ : state) {
    for (int i = 0; i < ROWS; ++i) {
      std::memset(d.record, 0, sizeof d.record);
      int32_t id = i + 1;
      std::memcpy(d.record, &id, 4);
      std::memset(d.record + 8, ' ', 30);
      std::memcpy(d.record + 8, "CUSTOMER NAME", 13);
      if (d.call(RM_OP_INSERT, 0) != 0) return state.SkipWithError("insert");
    }
  }
  state.SetItemsProcessed(ROWS);
}
BENCHMARK(BM_rmInsert)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_rmWalk(benchmark::State& state) {
  DIRECT_T& d = direct();
  int n = 0;
  for (auto _ : state)
    for (int16_t s = d.call(RM_OP_GET_FIRST, 0); s == 0; s = d.call(RM_OP_GET_NEXT, 0)) ++n;
  if (n != ROWS) state.SkipWithError("walk count");
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_rmWalk)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_rmFind(benchmark::State& state) {
  DIRECT_T& d = direct();
  for (auto _ : state) {
    for (int i = 0; i < FINDS; ++i) {
      int32_t id = 1 + (i * 7919) % ROWS;
      std::memcpy(d.key, &id, 4);
      if (d.call(RM_OP_GET_EQUAL, 0) != 0) return state.SkipWithError("find");
    }
  }
  state.SetItemsProcessed(FINDS);
}
BENCHMARK(BM_rmFind)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
