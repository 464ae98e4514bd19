// A constrained scan through a data set beside SQLite on the same rows:
// 10^5 sales records (CITY 10 characters, AMOUNT a number) with an index on
// CITY; the data set's block holds "CITY = X" and "AMOUNT >= Y", and the
// scan finds the first record and then every next one (messages 385 and
// 393); SQLite runs SELECT city, amount FROM sales WHERE city=? AND
// amount>=? with an index on city. The ratio (SQLite time / data-set time;
// above 1 means the data set is faster) is printed at the end.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dataset.h"
#include "dbops.h"
#include "dbtrans.h"
#include "filelist.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxlocale.h"
#include "mxrun.h"
#include "natfile.h"
#include "natops.h"
#include "number.h"
#include "platform/cmdline/cmdline.h"
#include "platform/msgsink/msgsink.h"

namespace {
// Times the same constrained query on a native table through a data set object and on a SQLite
// copy of the rows. Data's constructor starts the runtime, then makes the table, the SQLite
// database and the data set, in that order. Both benchmarks share this one object and leave their
// last scan's time and hit count in it, index 0 for the data set and 1 for SQLite. The SQLite run
// compares its count with the data set's, so datasetScan has to run first.
enum : int32_t { ROWS = 100000, CITIES = 100, SALES = 5, F_CITY = 1, F_AMOUNT = 2, MIN_AMOUNT = 500 };
const char* const CITY = "CITY042";

// Handles no message itself and forwards each one, so the benchmark's sends pass through a derived
// class before they reach DATA_SET_HANDLER.
int32_t dataSetClass(OBJECT_T* o, int32_t m, int32_t a1, int32_t a2) { return objForwardSend(o, m, a1, a2); }

struct Data {
  std::string dir;
  DATA_SET_T* ds = nullptr;
  sqlite3* db = nullptr;
  double seconds[2] = {};
  int32_t hits[2] = {};
  bool ready = false;

  Data() {
    char templ[] = "/tmp/benchdatasetXXXXXX";
    dir = ::mkdtemp(templ) ? templ : "/tmp";
    // A file list of zeroed entries must exist before the search path points at the directory;
    // makeTable later fills entry SALES in it.
    std::ofstream(dir + "/filelist.cfg", std::ios::binary)
        << std::string((FL_LAST_ENTRY + 1) * sizeof(FILELIST_ENTRY_T), '\0');
    platMessageSetEcho(false);
    platSetCommandLine("bench.exe");
    vmSplitCommandLine(platGetCommandLine());
    vmSetup();
    flClose();
    pathSetSearchList(dir.c_str());
    optSetLocking(0);
    localeFormats.rereadRequired = 0;
    // The order matters: makeDataSet needs the SALES file that makeTable leaves open, and the
    // first failure skips the remaining steps.
    ready = makeTable() && makeSqlite() && makeDataSet();
  }
  // The ratio is printed only if both scans ran, since a time of 0 means that one did not.
  ~Data() {
    if (seconds[0] > 0 && seconds[1] > 0)
      std::printf("\nconstrained scan of %d hits: SQLite time / data-set time %.2f (data set %.6f s, SQLite %.6f s)\n",
                  hits[0], seconds[1] / seconds[0], seconds[0], seconds[1]);
    if (db) sqlite3_close(db);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // The buffer needs at least 11 bytes. Row 142 gives "CITY042", so each of the 100 cities gets
  // 1000 rows.
  static void city(int i, char* out) { std::snprintf(out, 11, "CITY%03d", i % CITIES); }

  bool makeTable() {
    DM_FILE_T* cf = dmNewFile();
    // The record length of 14 is the 10 bytes of CITY plus the 4 of AMOUNT, whose offset 11 counts
    // from 1.
    dmInitHeader(cf, 14, 2, ROWS + 10);
    dmSetRootName(cf, "sales");
    NAT_FIELD_T c{1, 10, NAT_ASCII, 0, 1, 0, 0};
    NAT_FIELD_T a{11, 4, NAT_NUMERIC, 0, 0, 0, 0};
    dmSetField(cf, F_CITY, &c);
    dmSetField(cf, F_AMOUNT, &a);
    NAT_INDEX_T x{};
    // A thousand rows share each city, so CITY alone cannot tell index entries apart; the second
    // segment is field 0, which is neither of the two declared fields.
    x.segments = 2;
    x.field[0] = F_CITY;
    x.field[1] = 0;
    dmSetIndex(cf, 1, &x);
    cf->fieldNames = static_cast<char*>(std::calloc(2, NAT_FIELD_NAME_SIZE));
    std::strcpy(cf->fieldNames, "CITY");
    std::strcpy(cf->fieldNames + NAT_FIELD_NAME_SIZE, "AMOUNT");
    bool failed = dmCreate((dir + "/sales").c_str(), cf);
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
    if (failed) return false;
    FILELIST_ENTRY_T e{};
    std::strcpy(e.rootName, "sales");
    std::strcpy(e.logicalName, "sales");
    flWriteEntry(SALES, &e);
    int32_t file = 0;
    Open("sales", 0, &file);
    // Open looks the name up and returns the file number; any number but SALES would break the
    // later calls, which use that constant.
    if (errState.pending || file != SALES) return false;
    Begin_Transaction();
    for (int i = 0; i < ROWS && !errState.pending; ++i) {
      char text[11];
      city(i, text);
      Clear(SALES);
      Set_Field_Value(SALES, F_CITY, text, 0, 0, 0);
      NUMBER_T n;
      // Must stay the same formula as in makeSqlite. The rows of CITY042 are 42, 142, 242 and so
      // on, with amounts 294, 994, 694, 394, 94, 794, 494, 194, 894, 594 repeating. Five of these
      // ten reach MIN_AMOUNT, so both scans should find 500 rows.
      numFromInt(i * 7 % 1000, &n);
      Set_Field_BCD(SALES, F_AMOUNT, &n);
      Save(SALES);
    }
    End_Transaction();
    return !errState.pending;
  }

  bool makeSqlite() {
    if (sqlite3_open((dir + "/sales.db").c_str(), &db) != SQLITE_OK) return false;
    // The BEGIN stays open over all the inserts and is committed below, where the index is built
    // once over the finished rows.
    sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE sales(city TEXT, amount INTEGER); BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO sales VALUES(?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < ROWS; ++i) {
      char text[11];
      city(i, text);
      // The text lives in a loop variable, so SQLite is told to take its own copy.
      sqlite3_bind_text(insert, 1, text, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, i * 7 % 1000);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db, "COMMIT; CREATE INDEX sales_city ON sales(city);", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  bool makeDataSet() {
    int32_t base = clsAddClass(DATA_SET_HANDLER, 1, 0, 0, 0, -1);
    int32_t cls = clsAddClass(dataSetClass, base, 0, 0, 0, -1);
    int32_t desktop = clsAddClass(HELP_HANDLER, 1, 0, 0, 0, -1);
    if (objTable.highest < OBJ_ID_DESKTOP) objCreate(nullptr, OBJ_RECORD_SIZE, desktop, "DESKTOP", 0, 0, 0);
    // The object is allocated with the size of DATA_SET_T, which is what makes the cast to that
    // type valid.
    ds = reinterpret_cast<DATA_SET_T*>(objCreate(nullptr, sizeof(DATA_SET_T), cls, "sales", 0, 0, 0));
    if (!ds) return false;
    objSend(&ds->object, DSM_SET_MAIN, SALES, 0);
    objSend(&ds->object, DSM_ACTIVATE, 1, 0);
    // Both constraints go into the data set's own block, so the find messages in datasetScan carry
    // no values.
    consSetValue(ds->block, SALES, F_CITY, CONS_OP_EQ, CITY);
    consSetValue(ds->block, SALES, F_AMOUNT, CONS_OP_GE, std::to_string(MIN_AMOUNT).c_str());
    return !errState.pending;
  }
};

Data& data() {
  static Data d;
  return d;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void datasetScan(benchmark::State& state) {
  Data& d = data();
  if (!d.ready) state.SkipWithError("setup failed");
  for (auto _ : state) {
    if (!d.ready) break;
    auto t0 = std::chrono::steady_clock::now();
    int32_t hits = 0;
    // The argument packs two 16-bit halves, -1 above and 6 below, giving 0xFFFF0006; the unsigned
    // casts avoid shifting a negative number.
    int32_t r = objSend(&d.ds->object, DSM_FIND, int32_t(uint32_t(uint16_t(-1)) << 16) | 6, SALES);
    // A result of 0 means a record was found. The last send, which finds nothing more, is part of
    // the measured time.
    while (r == 0 && !errState.pending) {
      ++hits;
      r = objSend(&d.ds->object, 393, 0, 0);
    }
    d.seconds[0] = since(t0);
    d.hits[0] = hits;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * d.hits[0]);
}

void sqliteScanWhere(benchmark::State& state) {
  Data& d = data();
  if (!d.ready) state.SkipWithError("setup failed");
  sqlite3_stmt* select = nullptr;
  if (d.ready)
    sqlite3_prepare_v2(d.db, "SELECT city, amount FROM sales WHERE city=? AND amount>=?", -1, &select, nullptr);
  for (auto _ : state) {
    if (!select) break;
    auto t0 = std::chrono::steady_clock::now();
    sqlite3_bind_text(select, 1, CITY, -1, SQLITE_STATIC);
    sqlite3_bind_int(select, 2, MIN_AMOUNT);
    int32_t hits = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
      // Both columns are read so that SQLite also has to deliver the values of each row.
      benchmark::DoNotOptimize(sqlite3_column_text(select, 0));
      benchmark::DoNotOptimize(sqlite3_column_int(select, 1));
      ++hits;
    }
    // Without the reset, the next iteration could not bind its values again.
    sqlite3_reset(select);
    d.seconds[1] = since(t0);
    d.hits[1] = hits;
  }
  // The statement must be finalized before Data's destructor closes the database.
  if (select) sqlite3_finalize(select);
  // The times are comparable only if both sides found the same number of rows.
  if (d.hits[0] != d.hits[1]) state.SkipWithError("the two scans found different counts");
  state.SetItemsProcessed(int64_t(state.iterations()) * d.hits[1]);
}
}  // namespace

BENCHMARK(datasetScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(sqliteScanWhere)->Unit(benchmark::kMicrosecond);
