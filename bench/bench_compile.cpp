// Expression compiling speed: expCompileText of typical texts (literal
// arithmetic, a comparison with AND, a built-in call, a program symbol) in
// texts per second, beside Lua 5.4 compiling the same expressions
// (luaL_loadstring of "return ...") in this binary. The ratio of the two
// rates is what to read: BM_Compile* / BM_LuaCompile* for the same text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "argstack.h"
#include "expparse.h"
#include "expr.h"
#include "mxerror.h"
#include "mxrun.h"
#include "tests/support/progbuilder.h"
#include "value.h"
#include "vmstate.h"

#ifdef VX_HAVE_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

namespace {
enum : int32_t { SI_TOTAL = 200 };

struct TEXT_T {
  const char* morvex;
  const char* lua;
};
const TEXT_T TEXTS[] = {
    {"(1 + 2) * 3.5 - 4", "return (1 + 2) * 3.5 - 4"},
    {"1 < 2 AND 3 = 4", "return 1 < 2 and 3 == 4"},
    {"MID('Hello world', 2, 3)", "return string.sub('Hello world', 2, 4)"},
    {"TOTAL * 2 + 1", "return TOTAL * 2 + 1"},
};

// A loaded program whose symbol table names TOTAL (a system integer).
struct BENCH_ENV_T {
  std::vector<int32_t> words;
  std::vector<uint8_t> image;
  BENCH_ENV_T() {
    words.assign(SYSINT_START_COUNT, 0);
    sysint.words = words.data();
    sysint.count = uint32_t(words.size());
    ProgBuilder b;
    b.addSymbol("TOTAL", "|VI200");
    b.add(0);
    image = b.image();
    prog.image = image.data();
    prog.imageSize = uint32_t(image.size());
    std::memcpy(prog.header.bytes, image.data(), PROG_HEADER_SIZE);
    valSetStringBuffers(VAL_STRING_CAPACITY);
    argInit(ARG_START_CELLS);
    expInit();
  }
};

BENCH_ENV_T& env() {
  static BENCH_ENV_T e;
  return e;
}

void BM_Compile(benchmark::State& state) {
  env();
  const char* text = TEXTS[state.range(0)].morvex;
  int32_t mark = expCodeIndex();
  for (auto _ : state) {
    int32_t type = expCompileText(text, -1, 0);
    benchmark::DoNotOptimize(type);
    expSetCodeTop(mark);
  }
  if (errState.pending) state.SkipWithError("the text did not compile");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(text);
}
BENCHMARK(BM_Compile)->DenseRange(0, 3);

#ifdef VX_HAVE_LUA
void BM_LuaCompile(benchmark::State& state) {
  const char* text = TEXTS[state.range(0)].lua;
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    if (luaL_loadstring(L, text) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    lua_pop(L, 1);
  }
  lua_close(L);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(text);
}
BENCHMARK(BM_LuaCompile)->DenseRange(0, 3);
#endif
}  // namespace
