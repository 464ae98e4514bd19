// Saves and finds on the same 100000 records in four native tables: without
// compression, with run-length tokens only, with the standard table and with
// a table's own table. Records are 200 bytes of blank-padded names, numbers
// and an empty remainder, as stored data usually are. The file sizes of each
// table (".dat" plus ".vld") are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dbapi.h"
#include "fileio.h"
#include "mxerror.h"
#include "natcompress.h"
#include "natops.h"

namespace {
// Each run takes its compression kind, 0 to 3, from the benchmark argument. createTable builds
// that table and leaves it open under FILE_NUMBER; saveAndFind then fills the record buffer
// directly, saves every row, finds every key and closes the table. All runs share one Data object,
// which supplies the keys and collects the file sizes until its destructor prints them at exit.
enum : int { ROWS = 100000, FILE_NUMBER = 2, KEY_BYTES = 8 };
enum : uint32_t { RECORD_LENGTH = 200 };

struct Data {
  std::string dir;
  std::vector<std::string> keys;
  int64_t sizes[4] = {};
  Data() {
    char templ[] = "/tmp/benchcompressXXXXXX";
    dir = ::mkdtemp(templ) ? templ : "/tmp";
    fioInit();
    std::mt19937 rng(99);
    for (int i = 0; i < ROWS; ++i) {
      char k[KEY_BYTES + 1];
      // 7919 shares no factor with 100000, so the keys are all different but come in scattered
      // order: row 13 gives 102947 % 100000, the key "00002947". The largest product, about 792
      // million, fits in 32 bits; a wrap could produce duplicates.
      std::snprintf(k, sizeof k, "%08d", static_cast<int>((static_cast<uint32_t>(i) * 7919u) % ROWS));
      keys.push_back(k);
    }
  }
  ~Data() {
    const char* names[4] = {"uncompressed", "run-length", "standard table", "own table"};
    std::printf("\nFile sizes (.dat + .vld) of %d records of %u bytes\n", ROWS, RECORD_LENGTH);
    // A kind left out by a benchmark filter keeps size 0 and gets no line.
    for (int k = 0; k < 4; ++k)
      if (sizes[k]) std::printf("  %-16s %10lld bytes\n", names[k], static_cast<long long>(sizes[k]));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Data& data() {
  static Data d;
  return d;
}

// Bytes 0 to 7 hold the key, then text padded with blanks up to byte 119, then zeros except for
// byte 120. Row 5003 gets "CUSTOMER 3 CITY 56" and 0x18 in byte 120. The caller must supply a
// buffer of RECORD_LENGTH bytes.
void fillRecord(DM_FILE_T* cf, const std::string& key, int i) {
  std::memset(cf->recordBuffer, ' ', RECORD_LENGTH);
  std::memcpy(cf->recordBuffer, key.data(), KEY_BYTES);
  char text[64];
  int n = std::snprintf(text, sizeof text, "CUSTOMER %d CITY %d", i % 5000, i % 97);
  std::memcpy(cf->recordBuffer + KEY_BYTES, text, static_cast<size_t>(n));
  std::memset(cf->recordBuffer + 120, 0, RECORD_LENGTH - 120);
  cf->recordBuffer[120] = static_cast<uint8_t>(0x10 + i % 9);
}

std::string rootOf(int kind) { return data().dir + "/t" + std::to_string(kind); }

// Returns true only when the table was created and both it and its indexes are open; the dm calls
// return true on failure. The cf used here only describes the new table and is freed before the
// open, so callers must fetch the open one with dmFileFor.
bool createTable(int kind) {
  DM_FILE_T* cf = dmNewFile();
  dmInitHeader(cf, RECORD_LENGTH, 2, ROWS);
  dmSetRootName(cf, "t");
  cf->header[HDR_COMPRESSION] = static_cast<uint8_t>(kind);
  NAT_FIELD_T key{1, KEY_BYTES, NAT_ASCII, 0, 1, 0, 0};
  NAT_FIELD_T rest{KEY_BYTES + 1, RECORD_LENGTH - KEY_BYTES, NAT_ASCII, 0, 0, 0, 0};
  dmSetField(cf, 1, &key);
  dmSetField(cf, 2, &rest);
  NAT_INDEX_T index{};
  index.segments = 1;
  index.field[0] = 1;
  dmSetIndex(cf, 1, &index);
  cf->fieldNames = static_cast<char*>(std::calloc(2, NAT_FIELD_NAME_SIZE));
  // The own table is built from a sample of the records.
  uint8_t* own = nullptr;
  if (kind == 3) {
    own = static_cast<uint8_t*>(std::malloc(HUF_TABLE_SIZE));
    DM_FILE_T* sample = dmNewFile();
    dmInitHeader(sample, RECORD_LENGTH, 2, ROWS);
    dmSetField(sample, 1, &key);
    dmSetField(sample, 2, &rest);
    sample->recordBuffer = static_cast<uint8_t*>(std::malloc(RECORD_LENGTH));
    // dmTableCount is given no table, so the counting has to stay between dmTableBegin and
    // dmTableEnd.
    dmTableBegin(own);
    for (int i = 0; i < 1000; ++i) {
      fillRecord(sample, data().keys[size_t(i)], i);
      dmTableCount(sample->recordBuffer, RECORD_LENGTH);
    }
    dmTableEnd();
    std::free(sample->recordBuffer);
    sample->recordBuffer = nullptr;
    dmFreeFile(sample);
    cf->huffmanTable = own;
  }
  bool failed = dmCreate(rootOf(kind).c_str(), cf);
  // The table and the names were allocated here and are freed here, so the pointers are cleared
  // before dmFreeFile sees cf.
  cf->huffmanTable = nullptr;
  std::free(own);
  std::free(cf->fieldNames);
  cf->fieldNames = nullptr;
  dmFreeFile(cf);
  return !failed && !dmOpen(FILE_NUMBER, rootOf(kind).c_str()) &&
         !dmOpenIndexes(dmFileFor(FILE_NUMBER), nullptr, 0, IS_MAX_LEVELS, IS_MAX_LEVELS);
}

int64_t sizeOf(const std::string& name) {
  std::error_code ec;
  auto n = std::filesystem::file_size(name, ec);
  return ec ? 0 : static_cast<int64_t>(n);
}

void saveAndFind(benchmark::State& state) {
  Data& d = data();
  int kind = static_cast<int>(state.range(0));
  dmSetFindReadMode(NAT_READ_ALWAYS);
  for (auto _ : state) {
    // The find loop stops on a pending error, so one left by an earlier kind would skip its finds.
    apiClearErrors();
    if (!createTable(kind)) {
      state.SkipWithError("table not created");
      break;
    }
    DM_FILE_T* cf = dmFileFor(FILE_NUMBER);
    for (int i = 0; i < ROWS; ++i) {
      dmClearRecord(FILE_NUMBER);
      fillRecord(cf, d.keys[size_t(i)], i);
      cf->recordChanged = true;
      if (dmSave(FILE_NUMBER)) {
        state.SkipWithError("save failed");
        break;
      }
    }
    for (int i = 0; i < ROWS && !errState.pending; ++i) {
      dmClearRecord(FILE_NUMBER);
      // 31 shares no factor with ROWS either, so each key is looked up exactly once, in an order
      // other than that of the saves.
      std::memcpy(cf->recordBuffer, d.keys[size_t((i * 31) % ROWS)].data(), KEY_BYTES);
      cf->recordChanged = true;
      if (dmFind(FILE_NUMBER, 1, NAT_FIND_EQ)) state.SkipWithError("find failed");
      benchmark::DoNotOptimize(cf->recordBuffer[RECORD_LENGTH - 1]);
    }
    dmClose(FILE_NUMBER);
    d.sizes[kind] = sizeOf(rootOf(kind) + ".dat") + sizeOf(rootOf(kind) + ".vld");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * ROWS);
}
}  // namespace

// One iteration per kind, as every pass creates the table anew and the timing includes that.
BENCHMARK(saveAndFind)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kMillisecond);
