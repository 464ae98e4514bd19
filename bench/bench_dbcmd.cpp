// The database commands' overhead: a program that saves 10^5 records of a
// native table (a numeric ID with an index, a text NAME) and then finds
// each by its ID, beside the same calls made straight on the database
// interface (Clear, Set_Field_BCD, Save; Set_Field_BCD, Find). Both run on a
// freshly created table each time. The overhead (program time / interface
// time) is printed at the end.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbapi.h"
#include "dbops.h"
#include "filelist.h"
#include "fileio.h"
#include "mxerror.h"
#include "mxini.h"
#include "mxrun.h"
#include "natfile.h"
#include "number.h"
#include "platform/cmdline/cmdline.h"
#include "platform/msgsink/msgsink.h"
#include "tests/support/progasm.h"

namespace {
// Two timed loops share one static Bench, which owns the temporary directory, the assembled
// program image and a time slot for each loop. An iteration rebuilds the table with freshTable
// before it starts its own clock, so seconds leaves the rebuild out, while the time reported by
// the benchmark library includes it. The ratio is printed when the static Bench is destroyed at
// process exit, from the last completed iteration of each loop.
enum : int32_t { RECORDS = 100000, FILE_NUMBER = 1, F_ID = 1, F_NAME = 2 };

// sysint:200 carries the record number through both loops and goes back to 1 before the finds. The
// literal 100000 must stay equal to RECORDS, from which the item counts and the printed total are
// taken.
const char PROGRAM[] = R"(
.string name 10 "BENCH"
        384 const:1 const:0
        MOVEINT const:1 sysint:200
save:   193 field:1.0 none
        MOVEINT sysint:200 field:1.1
        MOVESTR data:name field:1.2
        194 field:1.0 none
        INC sysint:200 const:100000
        JUMP const:save [!122]
        MOVEINT const:1 sysint:200
find:   MOVEINT sysint:200 field:1.1
        192 field:1.1 const:2
        INC sysint:200 const:100000
        JUMP const:find [!122]
        385 const:1 none
        END
)";

struct Bench {
  std::string dir;
  std::vector<uint8_t> image;
  // A slot stays 0 until its loop has finished an iteration; while either is 0 the destructor
  // prints no ratio.
  double seconds[2] = {};  // program, interface
  bool ready = false;

  Bench() {
    char pattern[] = "/tmp/benchdbcmdXXXXXX";
    dir = ::mkdtemp(pattern) ? pattern : "/tmp";
    platMessageSetEcho(false);
    platSetCommandLine("bench.exe");
    vmSplitCommandLine(platGetCommandLine());
    vmSetup();
    // The temporary stream closes at the end of this statement, so the zeroed entries 0 to
    // FL_LAST_ENTRY are written out before flWriteEntry fills in the one for FILE_NUMBER.
    std::ofstream(dir + "/filelist.cfg", std::ios::binary)
        << std::string((FL_LAST_ENTRY + 1) * sizeof(FILELIST_ENTRY_T), '\0');
    flClose();
    pathSetSearchList(dir.c_str());
    optSetLocking(0);
    FILELIST_ENTRY_T e{};
    std::strcpy(e.rootName, "bench");
    std::strcpy(e.logicalName, "BENCH");
    flWriteEntry(FILE_NUMBER, &e);
    ProgBuilder b;
    PASM_OUTPUT_T out;
    ready = pasmAssemble(PROGRAM, b, &out) && !errState.pending;
    // The object keeps its own bytes because b ends with the constructor, while each program
    // iteration hands out a pointer to them.
    image = b.image();
  }
  ~Bench() {
    if (seconds[0] > 0 && seconds[1] > 0)
      std::printf("\nProgram time / interface time for %d saves and finds: %.2f (program %.3f s, interface %.3f s)\n",
                  int(RECORDS), seconds[0] / seconds[1], seconds[0], seconds[1]);
    apiCloseAllFiles(0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  // Closes whatever the previous run left open before the table is created again under the same
  // name. Returns false when dmCreate reports a failure.
  bool freshTable() {
    apiCloseAllFiles(0);
    apiClearErrors();
    DM_FILE_T* cf = dmNewFile();
    dmInitHeader(cf, 15, 2, RECORDS + 10);
    dmSetRootName(cf, "bench");
    // One zero-filled slot of NAT_FIELD_NAME_SIZE bytes per field, so NAME begins exactly one slot
    // in. This function owns the buffer: it frees it and clears the pointer before cf goes to
    // dmFreeFile.
    cf->fieldNames = static_cast<char*>(std::calloc(2, NAT_FIELD_NAME_SIZE));
    NAT_FIELD_T id{1, 4, NAT_NUMERIC, 0, 1, 0, 0};
    NAT_FIELD_T name{5, 10, NAT_ASCII, 0, 0, 0, 0};
    dmSetField(cf, F_ID, &id);
    dmSetField(cf, F_NAME, &name);
    std::strcpy(cf->fieldNames, "ID");
    std::strcpy(cf->fieldNames + NAT_FIELD_NAME_SIZE, "NAME");
    NAT_INDEX_T byId{};
    byId.segments = 1;
    byId.field[0] = F_ID;
    dmSetIndex(cf, 1, &byId);
    bool failed = dmCreate((dir + "/bench").c_str(), cf);
    std::free(cf->fieldNames);
    cf->fieldNames = nullptr;
    dmFreeFile(cf);
    return !failed;
  }
};

Bench& bench() {
  static Bench b;
  return b;
}

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void ProgramSavesAndFinds(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    if (!b.ready || !b.freshTable()) {
      state.SkipWithError("set-up failed");
      break;
    }
    // Unloading and reloading stay ahead of the clock, so only vmInterpret is timed.
    progUnload();
    vmSetArguments("bench.exe");
    vmSetGivenImage(b.image.data(), uint32_t(b.image.size()));
    progLoad();
    auto t0 = std::chrono::steady_clock::now();
    vmInterpret();
    b.seconds[0] = since(t0);
    if (errState.pending || sysint.words[SI_ERROR_NUMBER] != 0) state.SkipWithError("the program failed");
  }
  // One save and one find per record make 200000 items an iteration.
  state.SetItemsProcessed(int64_t(state.iterations()) * RECORDS * 2);
}
BENCHMARK(ProgramSavesAndFinds)->Unit(benchmark::kMillisecond)->Iterations(3);

void InterfaceSavesAndFinds(benchmark::State& state) {
  Bench& b = bench();
  for (auto _ : state) {
    if (!b.ready || !b.freshTable()) {
      state.SkipWithError("set-up failed");
      break;
    }
    auto t0 = std::chrono::steady_clock::now();
    int32_t file = FILE_NUMBER;
    Open(nullptr, 0, &file);
    NUMBER_T n;
    for (int32_t i = 1; i <= RECORDS; ++i) {
      Clear(FILE_NUMBER);
      numFromInt(i, &n);
      Set_Field_BCD(FILE_NUMBER, F_ID, &n);
      Set_Field_Value(FILE_NUMBER, F_NAME, "BENCH", 0, 5, 0);
      Save(FILE_NUMBER);
    }
    for (int32_t i = 1; i <= RECORDS; ++i) {
      numFromInt(i, &n);
      Set_Field_BCD(FILE_NUMBER, F_ID, &n);
      Find(FILE_NUMBER, -F_ID, FIND_EQ);
    }
    Close(FILE_NUMBER);
    b.seconds[1] = since(t0);
    // Errors are looked at once, after the clock has stopped, so the check adds nothing to the
    // measured calls.
    if (errState.pending) state.SkipWithError("a call failed");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * RECORDS * 2);
}
BENCHMARK(InterfaceSavesAndFinds)->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
