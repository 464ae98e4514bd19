// Expression evaluation speed: typical INTEGER, NUMBER and string
// concatenation expressions run by expRun through the operator table as
// programs have it, in code words and evaluations per second, beside the
// same expressions in Lua 5.4 in this binary.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "argstack.h"
#include "expr.h"
#include "mxerror.h"
#include "number.h"
#include "tests/support/datalayout.h"
#include "tests/support/exprasm.h"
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
// Assembles three expressions into code words, runs each repeatedly through expRun and finds the
// result in the global valReg. The operands live in one static BENCH_ENV_T, which must be built
// before expRun is called because its constructor sets up the system integers, data area, string
// buffers and argument stack. The Lua half computes the same formulas from literals, which must be
// kept equal to the values set in that constructor.
enum : int32_t { OP_APPEND = 48, SI_A = 200, SI_B, SI_C, SI_D };

// Owns the memory that the runtime reaches through globals. sysint.words points into the words
// vector, so that vector must not be resized once the constructor has taken its address.
struct BENCH_ENV_T {
  std::vector<int32_t> words;
  DataLayout data;
  uint32_t numA, numB, numC, name;
  BENCH_ENV_T() {
    words.assign(SYSINT_START_COUNT, 0);
    sysint.words = words.data();
    sysint.count = uint32_t(words.size());
    words[SI_A] = 17, words[SI_B] = 25, words[SI_C] = 3, words[SI_D] = 11;
    NUMBER_T n;
    numFromText("1234.5", &n);
    numA = data.addValue(TYPE_NUMBER, &n);
    numFromText("0.25", &n);
    numB = data.addValue(TYPE_NUMBER, &n);
    numFromText("3", &n);
    numC = data.addValue(TYPE_NUMBER, &n);
    name = data.addString(40, "Morvex");
    data.install();
    valSetStringBuffers(VAL_STRING_CAPACITY);
    argInit(ARG_START_CELLS);
    expInit();
  }
};
BENCH_ENV_T& env() {
  static BENCH_ENV_T e;
  return e;
}

// (a + b) * c - d + 7
std::vector<int16_t> integerCode() {
  // Operands come before their operator, so the order alone expresses the parentheses. With the
  // values in BENCH_ENV_T it runs 17 + 25 = 42, * 3 = 126, - 11 = 115, + 7 = 122.
  ExprAsm a;
  a.variable(TYPE_INTEGER, SI_A).variable(TYPE_INTEGER, SI_B).row(EXP_ROW_ADD, TYPE_INTEGER);
  a.variable(TYPE_INTEGER, SI_C).row(EXP_ROW_MULTIPLY, TYPE_INTEGER);
  a.variable(TYPE_INTEGER, SI_D).row(EXP_ROW_SUBTRACT, TYPE_INTEGER);
  a.constInt(TYPE_INTEGER, 7).row(EXP_ROW_ADD, TYPE_INTEGER).output(TYPE_INTEGER);
  return a.code();
}
// (a + b) * c
std::vector<int16_t> numberCode() {
  BENCH_ENV_T& e = env();
  ExprAsm a;
  // A NUMBER variable is addressed by the offset from addValue less one, while stringCode passes
  // the offset from addString unchanged. The result is 1234.75 * 3 = 3704.25.
  a.variable(TYPE_NUMBER, int32_t(e.numA) - 1).variable(TYPE_NUMBER, int32_t(e.numB) - 1);
  a.row(EXP_ROW_ADD, TYPE_NUMBER).variable(TYPE_NUMBER, int32_t(e.numC) - 1);
  a.row(EXP_ROW_MULTIPLY, TYPE_NUMBER).output(TYPE_NUMBER);
  return a.code();
}
// "Hello, " + name + "!"
std::vector<int16_t> stringCode() {
  ExprAsm a;
  a.constString("Hello, ").variable(TYPE_STRING, int32_t(env().name)).op(OP_APPEND);
  a.constString("!").op(OP_APPEND).output(TYPE_STRING);
  return a.code();
}

void runExpr(benchmark::State& state, const std::vector<int16_t>& code) {
  // Called for its side effect: integerCode does not touch the environment, so this call is what
  // sets it up for that benchmark.
  env();
  for (auto _ : state) {
    expRun(code.data());
    benchmark::DoNotOptimize(valReg.integer);
  }
  if (errState.pending) state.SkipWithError("the expression posted an error");
  double words = double(code.size() - 1);
  state.counters["words/s"] = benchmark::Counter(words * double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["evals/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations());
}

void BM_ExprInteger(benchmark::State& state) { runExpr(state, integerCode()); }
void BM_ExprNumber(benchmark::State& state) { runExpr(state, numberCode()); }
void BM_ExprString(benchmark::State& state) {
  runExpr(state, stringCode());
  // valReg still holds the last evaluation after runExpr returns, so the check stays out of the
  // measured loop.
  if (std::strcmp(valReg.text, "Hello, Morvex!") != 0) state.SkipWithError("wrong text");
}
BENCHMARK(BM_ExprInteger);
BENCHMARK(BM_ExprNumber);
BENCHMARK(BM_ExprString);

#ifdef VX_HAVE_LUA
// The same expressions as Lua functions called from C once per evaluation.
void runLua(benchmark::State& state, const char* source, int args, const char* text) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, source) != LUA_OK) {
    // The message lives on the Lua stack and must be read before lua_close frees it.
    state.SkipWithError(lua_tostring(L, -1));
    lua_close(L);
    return;
  }
  // luaL_ref pops the compiled function into the registry. lua_call consumes the function it runs,
  // so each iteration has to push it again from there.
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    // A text takes precedence over args. The number of values pushed must equal args, because
    // lua_call takes that many from the stack.
    if (text) {
      lua_pushstring(L, text);
    } else if (args == 4) {
      lua_pushinteger(L, 17), lua_pushinteger(L, 25), lua_pushinteger(L, 3), lua_pushinteger(L, 11);
    } else {
      lua_pushnumber(L, 1234.5), lua_pushnumber(L, 0.25), lua_pushnumber(L, 3);
    }
    lua_call(L, args, 1);
    // lua_touserdata yields null for a number or a string, so this touches the result slot without
    // converting the value.
    benchmark::DoNotOptimize(lua_touserdata(L, -1));
    // Keeps the stack level; otherwise it would grow by one value per iteration.
    lua_pop(L, 1);
  }
  state.counters["evals/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations());
  lua_close(L);
}
void BM_LuaInteger(benchmark::State& state) {
  runLua(state, "local a, b, c, d = ... return (a + b) * c - d + 7", 4, nullptr);
}
void BM_LuaNumber(benchmark::State& state) { runLua(state, "local a, b, c = ... return (a + b) * c", 3, nullptr); }
void BM_LuaString(benchmark::State& state) {
  runLua(state, "local name = ... return \"Hello, \" .. name .. \"!\"", 1, "Morvex");
}
BENCHMARK(BM_LuaInteger);
BENCHMARK(BM_LuaNumber);
BENCHMARK(BM_LuaString);
#endif
}  // namespace
