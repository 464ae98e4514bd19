// The code area and the evaluator loop.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "argstack.h"
#include "errneighbours.h"
#include "expprivate.h"
#include "mxerror.h"
#include "mxheap.h"
#include "rand48.h"
#include "vmstate.h"

// Holds a growable area of 16-bit code words and runs the code in it. Writers append at `top`, a
// byte offset, while the indexes handed out count words, so they stay valid when growth moves the
// block. expRun saves the engine's position, sets the new code and calls table handlers until a 0
// word, then restores everything. Handlers steer it by expJump or end it by expStopRun. Runs nest,
// because a handler may evaluate text that is compiled at the top and run in turn.
EXPR_ENGINE_T expEngine = {nullptr, 0, 0, EXP_AREA_MAX, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, {}, {}};

namespace {
// The 0 word an ended run points at.
const int16_t STOP_WORD = 0;

// Where code at `code` lies: inside the area (origin null, the offset moves
// with the area), inside the data area, or in caller memory without a bound.
void setCode(const int16_t* code) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(code);
  EXPR_ENGINE_T& e = expEngine;
  if (e.base && p >= e.base && p < e.base + e.size) {
    e.codeOrigin = nullptr;
    e.ip = uint32_t(p - e.base);
    e.codeEnd = e.size;
  } else if (prog.data && p >= prog.data && p < prog.data + prog.dataSize) {
    e.codeOrigin = prog.data;
    e.ip = uint32_t(p - prog.data);
    e.codeEnd = prog.dataSize;
  } else {
    e.codeOrigin = p;
    e.ip = 0;
    e.codeEnd = UINT32_MAX;
  }
}

}  // namespace

void expBadCode() {
  error(EXP_ERR_BAD_CODE);
  expStopRun();
}

void expInit() {
  expGrowCode(0);
  shutAddHandler(expShutdown);
  numClear(&expEngine.numberZero);
  decClear(&expEngine.decimalZero);
  std::time_t now = std::time(nullptr);
  // srand gets only 16 bits of the clock, rand48Seed the low 32.
  std::srand(unsigned(now) & 0xFFFF);
  rand48Seed(int32_t(now));
}

void expShutdown() {
  mx_free(&expEngine.base);
  expEngine.size = expEngine.limit = expEngine.top = 0;
}

// The answer is 1 whenever an error is pending, including one raised before the call, so 0 also
// means that no earlier error stands.
int expGrowCode(uint32_t need) {
  EXPR_ENGINE_T& e = expEngine;
  int64_t room = e.base ? (int64_t(e.limit) - int64_t(e.top)) & ~int64_t(1) : 0;
  if (room - int64_t(need) > int64_t(EXP_AREA_SLACK)) return errState.pending ? 1 : 0;
  // Bytes in use plus the need plus one step. With size 1000, limit 998 and top 900 the room is
  // 98, so a need of 200 asks for 1102 + EXP_AREA_STEP.
  int64_t wanted = int64_t(e.size) - room + int64_t(need) + EXP_AREA_STEP;
  if (wanted < int64_t(EXP_AREA_START)) wanted = EXP_AREA_START;
  if (wanted > int64_t(e.size)) {
    uint8_t* block = nullptr;
    if (wanted > int64_t(e.maxSize))
      error(EXP_ERR_NO_MEMORY);
    else
      mx_new(&block, size_t(wanted));
    if (block) {
      if (e.base) std::memcpy(block, e.base, e.size);
      mx_free(&e.base);
      e.base = block;
      e.size = uint32_t(wanted);
      // The last whole word stays out of expEmit's reach: size 1001 gives limit 998, and the last
      // word is written at 996.
      e.limit = (e.size & ~1u) - 2;
      // A run inside the area is bounded by the area's size, so its end must follow the growth;
      // other origins keep theirs.
      if (!e.codeOrigin) e.codeEnd = e.size;
    }
  }
  return errState.pending ? 1 : 0;
}

uint32_t expEmit(int16_t word) {
  EXPR_ENGINE_T& e = expEngine;
  // Only a missing area is created here; a full one is an error and leaves the count unchanged.
  if (!e.base) expGrowCode(0);
  if (!e.base || e.top >= e.limit) {
    error(EXP_ERR_NO_ROOM);
    return e.emitted;
  }
  std::memcpy(e.base + e.top, &word, sizeof word);
  e.top += 2;
  return ++e.emitted;
}

int32_t expCodeIndex() { return int32_t(expEngine.top / 2); }

void expPatchJump(int32_t index) {
  int16_t* at = expCodeAddress(index);
  if (!at) return;
  // The distance counts from the placeholder word itself: placeholder 11 and top 18 store 7.
  int16_t distance = int16_t(expCodeIndex() - index);
  std::memcpy(at, &distance, sizeof distance);
}

int32_t expReserve(uint16_t n) {
  uint32_t s = expSpillSize(n);
  expGrowCode(uint32_t(n) + 5);
  if (!expEngine.base || expEngine.limit - expEngine.top < s) {
    if (!errState.pending) error(EXP_ERR_NO_MEMORY);
    return -1;
  }
  // The old top is answered as a word index, so expSetCodeTop can release the space later.
  int32_t old = expCodeIndex();
  expEngine.top += s;
  return old;
}

void expSetCodeTop(int32_t index) {
  if (index < 0 || uint32_t(index) * 2 > expEngine.size) return;
  expEngine.top = uint32_t(index) * 2;
}

int16_t* expCodeAddress(int32_t index) {
  if (!expEngine.base || index < 0 || uint32_t(index) * 2 + 2 > expEngine.size) return nullptr;
  // The pointer holds only until the area next grows; keep the index instead.
  return reinterpret_cast<int16_t*>(expEngine.base + uint32_t(index) * 2);
}

void expStopRun() {
  // The current handler still returns normally; the next step then reads this 0 word and ends the
  // loop.
  expEngine.codeOrigin = reinterpret_cast<const uint8_t*>(&STOP_WORD);
  expEngine.ip = 0;
  expEngine.codeEnd = sizeof STOP_WORD;
}

void expErrorStop() {
  expStopRun();
  valReg.type = TYPE_STRING;
  if (valReg.text) valReg.text[0] = 0;
  valReg.textLength = 0;
  valReg.integer = 0;
}

void expInvalidOp() {
  error(EXP_ERR_INVALID);
  expStopRun();
}

void expJump(int32_t words) {
  EXPR_ENGINE_T& e = expEngine;
  int64_t to = int64_t(e.ip) + 2 * int64_t(words);
  // The sum is 64 bits wide so that it cannot wrap before this test. Landing exactly on codeEnd is
  // refused too.
  if (to < 0 || to >= int64_t(e.codeEnd)) {
    expBadCode();
    return;
  }
  e.ip = uint32_t(to);
}

void expRun(const int16_t* code) {
  EXPR_ENGINE_T& e = expEngine;
  const uint8_t* savedOrigin = e.codeOrigin;
  uint32_t savedIp = e.ip, savedEnd = e.codeEnd, savedFloor = e.floor, savedTop = e.top;
  uint16_t savedStrings = e.liveStrings;
  int32_t savedPending = argStack.pending;
  e.liveStrings = 0;
  // The area's room is looked at here; expGrowCode only when it is short.
  int64_t room = e.base ? (int64_t(e.limit) - int64_t(e.top)) & ~int64_t(1) : 0;
  if (room > int64_t(EXP_AREA_SLACK) ? errState.pending != 0 : expGrowCode(0) != 0) {
    error(EXP_ERR_NO_ROOM);
    // Nothing else has been changed yet, so this is all there is to undo.
    e.liveStrings = savedStrings;
    return;
  }
  setCode(code);
  e.floor = e.top;
  ++e.depth;
  // One step: false at the 0 word or when the code runs off its memory.
  // The loop takes two steps a round, each with its own indirect call, so
  // the processor predicts the handlers of alternate words apart.
  auto step = [&e]() -> bool {
    // The first test keeps the unsigned subtraction from wrapping; the second catches a single
    // byte left at the end.
    if (__builtin_expect(e.ip > e.codeEnd || e.codeEnd - e.ip < 2, 0)) {
      error(EXP_ERR_BAD_CODE);
      return false;
    }
    int16_t w;
    std::memcpy(&w, expCodeBase() + e.ip, sizeof w);
    if (w == 0) return false;
    e.ip += 2;
    // A word below -EXP_TABLE_BIAS wraps to a huge unsigned index, so one comparison covers both
    // ends.
    uint32_t index = uint32_t(int32_t(w) + EXP_TABLE_BIAS);
    if (__builtin_expect(index < uint32_t(EXP_TABLE_SIZE), 1))
      expOpTable[index]();
    else
      expInvalidOp();
    return true;
  };
  while (step() && step()) {
  }
  --e.depth;
  e.codeOrigin = savedOrigin;
  e.ip = savedIp;
  e.codeEnd = savedEnd;
  // Balance is checked only after an undisturbed run, since a stopped one may leave operands
  // behind; the restore of top below drops them.
  if (e.top != savedTop && !errState.pending && vm.stop != 1) {
    argStack.pending = savedPending;
    errorWithText(EXP_ERR_INVALID, EXP_STACK_TEXT);
  }
  e.liveStrings = savedStrings;
  e.top = savedTop;
  e.floor = savedFloor;
}
