// Command dispatch of the interpreter loop over a long run of no-op commands.
#include <benchmark/benchmark.h>

#include <vector>

#include "mxerror.h"
#include "mxrun.h"
#include "platform/cmdline/cmdline.h"
#include "tests/support/progbuilder.h"

namespace {
// Builds a program whose lines alternate between codes 960 (15 * 64) and 0, loads it once and
// times whole runs of it. The interpreter keeps its position in global state, so the next line and
// stop flag are reset before each run. Items are program lines.
void interpretNoOps(benchmark::State& state) {
  const uint32_t lines = static_cast<uint32_t>(state.range(0));
  platSetCommandLine("bench.exe");
  vmSplitCommandLine(platGetCommandLine());
  vmSetup();
  ProgBuilder b;
  for (uint32_t i = 0; i < lines; ++i) b.add(static_cast<int16_t>(i % 2 ? 0 : 960));  // groups 0 and 15
  std::vector<uint8_t> image = b.image();
  vmSetArguments("bench.exe");
  vmSetGivenImage(image.data(), static_cast<uint32_t>(image.size()));
  progLoad();
  for (auto _ : state) {
    vm.nextLine = 1;
    vm.stop = 0;
    vmInterpret();
  }
  state.SetItemsProcessed(state.iterations() * lines);
  progUnload();
  shutRunHandlers();
}
BENCHMARK(interpretNoOps)->Arg(100000);
}  // namespace
