// Converting a native table of 10^5 records into a Btrieve table through the
// runtime's Call_Driver and the driver Tarngate (function 1), beside the
// record manager's own inserts of the same records into a file of the same
// layout.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "btrddfdb.h"
#include "builtin.h"
#include "dbapi.h"
#include "dbops.h"
#include "dbstruct.h"
#include "dbstubs.h"
#include "drvmgr.h"
#include "filelist.h"
#include "mxerror.h"
#include "platform/recmgr/recmgr.h"

namespace {
constexpr int ROWS = 100000;
constexpr int32_t FILE_NO = 5;
constexpr int RECORD = 16;  // CODE 10 bytes, QTY 6 digits as 4 bytes of DECIMAL
const char OWNER[] = "Kv2:mQ8r";  // the driver's default dictionary owner name

// Prepares everything both benchmarks need in one temporary directory: the dictionary, the empty
// target for direct inserts, the runtime and the filled source table.
struct DB_T {
  std::string dir;
  // Stays false on every early return of the constructor; the benchmarks test it and skip with an
  // error.
  bool ready = false;
  DB_T() {
    char pattern[] = "/tmp/vxbenchcnv.XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir = pattern;
    setenv("VX_LIBRARY_PATH", VX_LIB_DIR, 1);
    setenv("VX_RECMGR_CONFIG", dir.c_str(), 1);
    // The two segments start at 1 and 11, counted from 1, and are 10 and 4 bytes long, which
    // matches the offsets 0 and 10 that BM_rmConvertInsert fills.
    if (ddfCreate(dir, OWNER) != 0 ||
        rmCreateFile(dir + "/DIRECT.BTR", RECORD, {{1, 10, 0x0102, 0, 0}, {11, 4, 0x0103, 1, 1}}) != 0)
      return;
    drvSetBuiltinTable(&natDriverTable);
    if (apiInitialize(nullptr, nullptr) != 0) return;
    apiFreeErrorStack(apiCurrentErrorStack());
    apiPushErrorStack();
    Set_Attribute_String(0, 0, 0, MX_OPEN_PATH, dir.c_str());
    if (FILE* f = std::fopen((dir + "/filelist.cfg").c_str(), "w")) {
      // A file list of 256 zeroed entries, so that makeSource can later write entry 5.
      std::string zeros(256 * sizeof(FILELIST_ENTRY_T), '\0');
      std::fwrite(zeros.data(), 1, zeros.size(), f);
      std::fclose(f);
    }
    flSetName((dir + "/filelist.cfg").c_str());
    ready = makeSource() && !errState.pending;
    if (!ready) std::fprintf(stderr, "bench_btrconvert: no source (%d %s)\n", errState.number, errState.extra);
  }
  // The runtime calls used here report failure through errState.pending and not through a result,
  // so it is tested before opening, on each pass of the loop and once more at the end.
  bool makeSource() {
    int32_t h = 0;
    Structure_Start(&h, "MORVEX");
    Set_Attribute_String(h, 0, 0, MX_FILE_PHYSICAL_NAME, (dir + "/SRCTAB").c_str());
    int32_t code = Create_Field(h, 0);
    Set_Attribute_String(h, code, 0, MX_FIELD_NAME, "CODE");
    Set_Attribute(h, code, 0, MX_FIELD_LENGTH, 10);
    int32_t qty = Create_Field(h, 0);
    Set_Attribute_String(h, qty, 0, MX_FIELD_NAME, "QTY");
    Set_Attribute(h, qty, 0, MX_FIELD_TYPE, 1);
    Set_Attribute(h, qty, 0, MX_FIELD_LENGTH, 6);
    // Each pass creates a new index and makes the field its first segment: one index on CODE, then
    // one on QTY.
    for (int32_t field : {code, qty}) Set_Attribute(h, Create_Index(h), 1, MX_INDEX_SEGMENT_FIELD, field);
    Structure_End(h, 0, dir.c_str(), nullptr);
    int32_t file = FILE_NO;
    if (!errState.pending) Open((dir + "/SRCTAB").c_str(), 0, &file);
    for (int i = 1; i <= ROWS && !errState.pending; ++i) {
      Clear(FILE_NO);
      char text[16];
      std::snprintf(text, sizeof text, "C%d", i);
      Set_Field_Value(FILE_NO, 1, text, 0, 0, 0);
      NUMBER_T n;
      // QTY is the row number; the largest, 100000, just fills the six digits of the field. CODE
      // needs at most 7 of its 10 characters.
      apiLongToNumber(i, &n);
      Set_Field_BCD(FILE_NO, 2, &n);
      Save(FILE_NO);
    }
    if (errState.pending) return false;
    FILELIST_ENTRY_T e{};
    std::snprintf(e.rootName, sizeof e.rootName, "SRCTAB");
    std::snprintf(e.logicalName, sizeof e.logicalName, "SRCTAB");
    // Call_Driver is given only the number FILE_NO, so the table has to be entered in the file
    // list under that number.
    return flWriteEntry(FILE_NO, &e) == 0;
  }
  // The runtime is shut down before its files are deleted. The error_code overload reports a
  // failed deletion without throwing out of the destructor.
  ~DB_T() {
    apiTerminate();
    std::error_code e;
    if (!dir.empty()) std::filesystem::remove_all(dir, e);
  }
};

// Set up by whichever benchmark runs first, outside its timed loop, and torn down at program exit.
DB_T& db() {
  static DB_T d;
  return d;
}

void BM_btrConvert(benchmark::State& state) {
  if (!db().ready) return state.SkipWithError("no source");
  for (auto _ : state) {
    char owner[64] = "", uri[64] = "";
    Call_Driver(FILE_NO, "TARNGATE", owner, uri, 0, nullptr, 1);
    if (errState.pending) return state.SkipWithError(errState.extra);
  }
  // Counts a single pass, which is right only together with Iterations(1) below; with more
  // iterations it would have to be multiplied.
  state.SetItemsProcessed(ROWS);
}
BENCHMARK(BM_btrConvert)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_rmConvertInsert(benchmark::State& state) {
  if (!db().ready) return state.SkipWithError("no source");
  uint8_t block[RM_POSITION_BLOCK] = {}, key[256] = {}, record[RECORD] = {};
  std::snprintf(reinterpret_cast<char*>(key), sizeof key, "%s/DIRECT.BTR", db().dir.c_str());
  // Passed by address to every call, so it is set to the record length again before each insert.
  uint32_t length = 0;
  if (BTRCALLID(RM_OP_OPEN, block, nullptr, &length, key, 255, 0, nullptr) != 0) return state.SkipWithError("open");
  for (auto _ : state) {
    for (int i = 1; i <= ROWS; ++i) {
      std::memset(record, ' ', 10);
      int n = std::snprintf(reinterpret_cast<char*>(record), 11, "C%d", i);
      // snprintf ends the text with a zero byte inside the blank-padded field. For "C1" n is 2,
      // and byte 2 becomes a blank again.
      record[n] = ' ';
      int32_t qty = i;
      std::memcpy(record + 10, &qty, 4);
      length = RECORD;
      if (BTRCALLID(RM_OP_INSERT, block, record, &length, key, 255, -1, nullptr) != 0)
        return state.SkipWithError("insert");
    }
  }
  // The position block ties the calls together: it is filled by the open, and the inserts and this
  // close have to pass the same one.
  BTRCALLID(RM_OP_CLOSE, block, nullptr, &length, nullptr, 0, 0, nullptr);
  state.SetItemsProcessed(ROWS);
}
BENCHMARK(BM_rmConvertInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
}  // namespace
