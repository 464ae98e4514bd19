// Message dispatch: sends answered by a class handler three classes up the
// chain (every lookup probes each class's method table), and sends answered
// by a program method (a one-line method run by the interpreter). Both
// report sends per second ("items").
#include <benchmark/benchmark.h>

#include <vector>

#include "mxrun.h"
#include "objects.h"
#include "platform/cmdline/cmdline.h"
#include "tests/support/progbuilder.h"

namespace {
enum : int32_t { SENDS = 100000, MESSAGE = 6000, OTHER = 6001 };
enum : int16_t { RETURN = 1104 };

int32_t answerOne(OBJECT_T*, int32_t, int32_t, int32_t) { return 1; }
// The return command of the object commands: ends the running method.
void returnCommand() {
  if (vm.code == RETURN && vm.stop != 1) vm.stop = 2;
}

struct Fixture {
  std::vector<uint8_t> image;
  VM_GROUP_HANDLER_T saved;
  OBJECT_T* object;
  Fixture(bool withMethod) {
    platSetCommandLine("bench.exe");
    vmSplitCommandLine(platGetCommandLine());
    vmSetup();
    saved = vmGroupTable[17];
    vmGroupTable[17] = returnCommand;
    ProgBuilder b;
    int32_t line = int32_t(b.add(RETURN, pbConst(1)));
    image = b.image();
    vmSetArguments("bench.exe");
    vmSetGivenImage(image.data(), static_cast<uint32_t>(image.size()));
    progLoad();
    int32_t base = clsAddClass(answerOne, 2, 0, 0, 0, -1);
    int32_t middle = clsAddClass(nullptr, base, 0, 0, 0, -1);
    int32_t leaf = clsAddClass(nullptr, middle, 0, 0, 0, -1);
    for (int32_t c : {base, middle, leaf}) clsAddMethod(c, OTHER + c, -line);
    if (withMethod) clsAddMethod(base, MESSAGE, -line);
    object = objCreate(nullptr, OBJ_RECORD_SIZE, leaf, "bench", 1, 0, 0);
  }
  ~Fixture() {
    vmGroupTable[17] = saved;
    progUnload();
    shutRunHandlers();
  }
};

void run(benchmark::State& state, bool withMethod) {
  Fixture f(withMethod);
  for (auto _ : state) {
    int32_t sum = 0;
    for (int32_t i = 0; i < SENDS; ++i) sum += objSend(f.object, MESSAGE, i, 0);
    if (sum != SENDS) state.SkipWithError("a send did not answer 1");
  }
  state.SetItemsProcessed(state.iterations() * SENDS);
}

void sendToHandler(benchmark::State& state) { run(state, false); }
void sendToMethod(benchmark::State& state) { run(state, true); }
BENCHMARK(sendToHandler)->Unit(benchmark::kMillisecond);
BENCHMARK(sendToMethod)->Unit(benchmark::kMillisecond);
}  // namespace
