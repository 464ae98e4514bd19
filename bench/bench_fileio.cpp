// Throughput of the FILE device (writeln, readln) and of block reads through
// the file layer with and without "NT_SHARED", beside stdio and raw pread.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fileio.h"
#include "seqdev.h"

namespace {
// Times three jobs, writing lines, reading lines and reading single blocks in order, through the
// file layer and through the plain C or system calls. The input files are made on first use by
// helpers that keep the name in a static, and the benchmarks call these before their measured
// loops. Each path is built on benchDir, whose first call also runs fioInit, so the layer is set
// up before a device or file is opened.
const int LINES = 10000;
const int BLOCKS = 256;

// An empty dir marks that neither the directory nor the file layer has been set up yet.
std::string benchDir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/vxbenchXXXXXX";
    dir = mkdtemp(tmpl);
    fioInit();
  }
  return dir;
}

std::string textFile() {
  static std::string name;
  if (name.empty()) {
    name = benchDir() + "/lines.txt";
    FILE* f = std::fopen(name.c_str(), "w");
    for (int i = 0; i < LINES; ++i) std::fprintf(f, "line %d of the benchmark text\r\n", i);
    std::fclose(f);
  }
  return name;
}

std::string blockFile() {
  static std::string name;
  if (name.empty()) {
    name = benchDir() + "/blocks.dat";
    FILE* f = std::fopen(name.c_str(), "w");
    std::string block(FIO_BLOCK_SIZE, 'b');
    // Writes blocks 0 to 255, the same range the three block benchmarks read.
    for (int i = 0; i < BLOCKS; ++i) std::fwrite(block.data(), 1, block.size(), f);
    std::fclose(f);
  }
  return name;
}

void BM_SeqWriteln(benchmark::State& state) {
  std::string name = benchDir() + "/out.txt";
  static sfcbtype b;
  for (auto _ : state) {
    seqOpen(&b, name.c_str(), SEQ_OUTPUT);
    for (int i = 0; i < LINES; ++i) seqWriteLine(&b, "line of the benchmark text");
    seqClose(&b);
  }
  state.SetItemsProcessed(state.iterations() * LINES);
}

void BM_StdioWrite(benchmark::State& state) {
  std::string name = benchDir() + "/out.txt";
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "w");
    for (int i = 0; i < LINES; ++i) std::fputs("line of the benchmark text\r\n", f);
    // Stays inside the loop because stdio may hold buffered lines until the close. Each iteration
    // writes 10000 lines of 28 bytes, 280000 in all.
    std::fclose(f);
  }
  state.SetItemsProcessed(state.iterations() * LINES);
}

void BM_SeqReadln(benchmark::State& state) {
  std::string name = textFile();
  static sfcbtype b;
  static char line[SEQ_LINE_MAX + 1];
  for (auto _ : state) {
    seqOpen(&b, name.c_str(), SEQ_INPUT);
    int n = 0;
    for (;;) {
      seqReadLine(&b, line);
      // Tested before the count, so the read that sets eof adds nothing to n.
      if (seqState.eof) break;
      ++n;
    }
    seqClose(&b);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * LINES);
}

void BM_StdioReadln(benchmark::State& state) {
  std::string name = textFile();
  // The longest line, number 9999, has 33 characters with its CR LF, so one fgets takes a whole
  // line and n counts lines.
  char line[256];
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "r");
    int n = 0;
    while (std::fgets(line, sizeof line, f)) ++n;
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * LINES);
}

// Argument 1: "NT_SHARED" set (a range lock around each block).
void BM_FioReadBlocks(benchmark::State& state) {
  // Set or removed before fioOpen and left alone until after fioClose, so one setting holds for
  // the whole run. Removing it for argument 0 also overrides a value inherited from the shell.
  if (state.range(0)) setenv("NT_SHARED", "1", 1);
  else unsetenv("NT_SHARED");
  static FIO_FILE_T f;
  uint8_t err;
  fioOpen(&f, blockFile().c_str(), &err);
  char block[FIO_BLOCK_SIZE];
  for (auto _ : state)
    for (int i = 0; i < BLOCKS; ++i) benchmark::DoNotOptimize(fioReadBlocks(&f, block, &err, 1, static_cast<uint32_t>(i)));
  fioClose(&f, &err);
  unsetenv("NT_SHARED");
  state.SetItemsProcessed(state.iterations() * BLOCKS);
}

void BM_StdioReadBlocks(benchmark::State& state) {
  FILE* f = std::fopen(blockFile().c_str(), "rb");
  char block[FIO_BLOCK_SIZE];
  for (auto _ : state)
    for (int i = 0; i < BLOCKS; ++i) {
      // Block i starts at byte i * FIO_BLOCK_SIZE. The seek is made even though the reads are
      // sequential, so that each block is addressed by number as in the other two block
      // benchmarks.
      std::fseek(f, static_cast<long>(i) * FIO_BLOCK_SIZE, SEEK_SET);
      benchmark::DoNotOptimize(std::fread(block, 1, sizeof block, f));
    }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * BLOCKS);
}

void BM_PreadBlocks(benchmark::State& state) {
  // pread takes the offset as an argument and leaves the file position alone, so a block costs one
  // system call and no seek.
  int fd = open(blockFile().c_str(), O_RDONLY);
  char block[FIO_BLOCK_SIZE];
  for (auto _ : state)
    for (int i = 0; i < BLOCKS; ++i)
      benchmark::DoNotOptimize(pread(fd, block, sizeof block, static_cast<off_t>(i) * FIO_BLOCK_SIZE));
  close(fd);
  state.SetItemsProcessed(state.iterations() * BLOCKS);
}
}  // namespace

BENCHMARK(BM_SeqWriteln);
BENCHMARK(BM_StdioWrite);
BENCHMARK(BM_SeqReadln);
BENCHMARK(BM_StdioReadln);
BENCHMARK(BM_FioReadBlocks)->Arg(0)->Arg(1);
BENCHMARK(BM_StdioReadBlocks);
BENCHMARK(BM_PreadBlocks);
