// A counting loop (count, compare, jump) in the interpreter, beside the same
// loop in Lua 5.4 through its C API. Both report loop iterations per second
// ("items"); the interpreter also reports commands per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "mxerror.h"
#include "mxrun.h"
#include "platform/cmdline/cmdline.h"
#include "tests/support/progbuilder.h"

#ifdef VX_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {
// Times a small looping program held in the interpreter's global state. The program is loaded
// once, outside the timed loop; each pass then clears the counter, the next line and the stop
// flag, runs to the end and checks the count. The Lua chunk takes the same steps in the same order
// and is checked the same way, so the two rates can be set side by side.
enum : int32_t { LOOPS = 1000000, COMMANDS_PER_LOOP = 3, COUNTER = 200, LOOP_INDICATOR = 9 };
enum : int16_t { END = 64, JUMP = 65, COUNT_UP = 131, LESS_INTEGER = 2 };

void interpreterLoop(benchmark::State& state) {
  platSetCommandLine("bench.exe");
  vmSplitCommandLine(platGetCommandLine());
  vmSetup();
  ProgBuilder b;
  b.add(COUNT_UP, pbSysint(COUNTER), pbConst(0));                                       // 1
  b.add(int16_t(0x4000 | (LOOP_INDICATOR << 6) | LESS_INTEGER), pbSysint(COUNTER), pbConst(LOOPS));  // 2
  b.add(JUMP, pbConst(1), pbNone(), {pbOn(LOOP_INDICATOR)});                          // 3
  b.add(END);
  std::vector<uint8_t> image = b.image();
  vmSetArguments("bench.exe");
  vmSetGivenImage(image.data(), static_cast<uint32_t>(image.size()));
  progLoad();
  for (auto _ : state) {
    sysint.words[COUNTER] = 0;
    vm.nextLine = 1;
    vm.stop = 0;
    vmInterpret();
    if (sysint.words[COUNTER] != LOOPS) state.SkipWithError("the loop did not count to its end");
  }
  state.SetItemsProcessed(state.iterations() * LOOPS);
  state.counters["commands/s"] =
      benchmark::Counter(double(state.iterations()) * LOOPS * COMMANDS_PER_LOOP, benchmark::Counter::kIsRate);
  progUnload();
  shutRunHandlers();
}
BENCHMARK(interpreterLoop)->Unit(benchmark::kMillisecond);

#ifdef VX_HAVE_LUA
void luaLoop(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  luaL_loadstring(L, "local n = ... local i = 0 while true do i = i + 1 if not (i < n) then break end end return i");
  // luaL_ref pops the compiled chunk into the registry, so each pass can push it again after
  // lua_call has used up the one on the stack.
  int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
    lua_pushinteger(L, LOOPS);
    lua_call(L, 1, 1);
    if (lua_tointeger(L, -1) != LOOPS) state.SkipWithError("the loop did not count to its end");
    lua_pop(L, 1);
  }
  state.SetItemsProcessed(state.iterations() * LOOPS);
  lua_close(L);
}
BENCHMARK(luaLoop)->Unit(benchmark::kMillisecond);
#endif
}  // namespace
