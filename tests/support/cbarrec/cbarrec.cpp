// The recording command-bar library (see cbarrec.h).
#include "tests/support/cbarrec/cbarrec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

// C linkage keeps the exported names unmangled so they can be looked up by plain name at run time,
// and default visibility exports them even where the build hides symbols.
#define CBARREC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// One row per slot. The text mask is needed because a slot receives plain 32-bit integers, which
// do not show whether they are addresses. Slot 81 takes six arguments with 3, 4 and 5 as texts, so
// its mask is 8 + 16 + 32 = 56.
struct SLOT_SHAPE_T {
  int8_t count;
  uint16_t texts;   // bit n: argument n is a text
};
// The arguments of each slot.
constexpr uint16_t T(int n) { return uint16_t(1u << n); }
const SLOT_SHAPE_T SHAPES[120] = {
    {1, T(0)}, {1, T(0)}, {1, 0}, {0, 0}, {2, 0}, {2, 0}, {2, 0}, {0, 0}, {1, 0}, {1, 0},          // 0-9
    {1, 0}, {11, 0}, {2, 0}, {2, 0}, {2, 0}, {2, 0}, {3, T(1)}, {4, T(1)}, {2, 0}, {8, T(1)},       // 10-19
    {2, 0}, {0, 0}, {2, T(1)}, {2, 0}, {2, 0}, {2, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0},              // 20-29
    {0, 0}, {5, 0}, {5, 0}, {4, T(3)}, {4, T(3)}, {4, T(3)}, {4, 0}, {4, 0}, {4, 0}, {4, 0},        // 30-39
    {4, 0}, {6, T(3)}, {5, 0}, {5, 0}, {4, T(3)}, {4, T(3)}, {4, T(3)}, {4, 0}, {4, 0}, {4, 0},     // 40-49
    {4, 0}, {4, 0}, {6, T(3)}, {1, 0}, {2, 0}, {2, 0}, {2, 0}, {6, T(1)}, {3, 0}, {3, 0},           // 50-59
    {2, 0}, {0, 0}, {3, T(2)}, {3, 0}, {3, 0}, {3, T(2)}, {4, 0}, {3, 0}, {6, 0}, {4, 0},           // 60-69
    {4, 0}, {4, T(2)}, {2, 0}, {2, 0}, {0, 0}, {9, 0}, {1, 0}, {1, 0}, {1, 0}, {2, 0},              // 70-79
    {3, T(1)}, {6, uint16_t(T(3) | T(4) | T(5))}, {4, 0}, {2, 0}, {3, 0}, {2, 0}, {1, 0}, {1, 0}, {2, 0}, {3, 0},  // 80-89
    {1, 0}, {9, 0}, {1, 0}, {1, 0}, {3, T(1)}, {7, uint16_t(T(3) | T(4) | T(5))}, {4, 0}, {3, 0}, {2, 0}, {2, 0},  // 90-99
    {1, 0}, {2, 0}, {1, 0}, {4, T(3)}, {5, 0}, {3, 0}, {1, 0}, {2, 0}, {2, 0}, {5, T(3)},           // 100-109
    {4, T(3)}, {4, 0}, {1, 0}, {1, 0}, {3, T(2)}, {1, 0}, {2, 0}, {5, uint16_t(T(3) | T(4))}, {2, 0}, {1, 0},  // 110-119
};
// Slots that create a library object answer a new handle unless scripted.
bool createsHandle(int32_t slot) {
  switch (slot) {
    case 7: case 16: case 17: case 19: case 31: case 42: case 74: case 90: return true;
    default: return false;
  }
}

// What the slot functions write and the cbarrec functions read or script. Nothing locks it, so
// slot calls and control calls must not overlap on different threads.
struct RECORDER_T {
  std::vector<CBARREC_CALL_T> calls;
  // Kept apart from answers so that a scripted 0 still differs from a slot without a script.
  bool scripted[120] = {};
  int32_t answers[120] = {};
  CBARREC_HOOK_T hook = nullptr;
  int32_t initialized = 0;
  CBARREC_CALLBACK_T callback = nullptr;
  // Incremented before use, so the first handle given out is 0x1001.
  int32_t nextHandle = 0x1000;
};
RECORDER_T rec;

// With CBARREC_LOG set (a program run in a process of its own), every call
// is also appended to that file as a line: the slot, then each argument
// (texts quoted).
void logCall(const CBARREC_CALL_T& c) {
  // Read anew at each call. The file is also closed after each line, so what was logged survives
  // if the process ends abruptly.
  const char* path = std::getenv("CBARREC_LOG");
  if (!path || !*path) return;
  FILE* f = std::fopen(path, "a");
  if (!f) return;
  std::fprintf(f, "%d", c.slot);
  for (int32_t i = 0; i < c.count; ++i) {
    // A null text has both bits set, so this test must come before the text one.
    if (c.nullMask & (1u << i)) std::fprintf(f, " null");
    else if (c.textMask & (1u << i)) std::fprintf(f, " \"%s\"", c.texts[i]);
    else std::fprintf(f, " %d", c.args[i]);
  }
  std::fprintf(f, "\n");
  std::fclose(f);
}

// A table entry carries no slot number, so each slot gets its own instantiation with N compiled
// in. Arguments past the slot's count are not copied and stay 0 in the record.
template <int N>
int32_t slotFunction(int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5, int32_t a6, int32_t a7,
                     int32_t a8, int32_t a9, int32_t a10) {
  const int32_t all[CBARREC_MAX_ARGS] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
  CBARREC_CALL_T c{};
  c.slot = N;
  c.count = SHAPES[N].count;
  for (int32_t i = 0; i < c.count; ++i) {
    c.args[i] = all[i];
    if (!(SHAPES[N].texts & (1u << i))) continue;
    c.textMask |= 1u << i;
    // Going through uint32_t first stops sign extension where pointers are 64 bits wide:
    // 0x80000000 stays that address instead of becoming 0xFFFFFFFF80000000.
    const char* t = reinterpret_cast<const char*>(uintptr_t(uint32_t(all[i])));
    // The record was zeroed and at most 255 bytes are copied, so a longer text is cut but still
    // ends in a zero byte.
    if (!t) c.nullMask |= 1u << i;
    else std::strncpy(c.texts[i], t, CBARREC_TEXT_ROOM - 1);
  }
  // Stored before the hook runs, so the hook already finds this call through cbarrecCall. The hook
  // is given the local copy's arguments, which stay put if a nested slot call makes the vector
  // move its elements.
  rec.calls.push_back(c);
  logCall(c);
  int32_t answer = 0;
  // The hook comes first, then the script, then the default. When the hook returns false, whatever
  // it wrote to answer is dropped.
  if (rec.hook && rec.hook(N, c.args, &answer)) return answer;
  if (rec.scripted[N]) return rec.answers[N];
  return createsHandle(N) ? ++rec.nextHandle : 0;
}

typedef int32_t (*SLOT_FN_T)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                             int32_t, int32_t);
// The fold expands to one assignment per index, giving table[I] the instantiation for slot I.
template <size_t... I>
void fill(void** table, std::index_sequence<I...>) {
  ((table[I] = reinterpret_cast<void*>(static_cast<SLOT_FN_T>(&slotFunction<int(I)>))), ...);
}
}  // namespace

#ifndef CBARREC_NO_INITIALIZE
// The table must have room for 120 pointers. Of the callbacks only the first is kept.
CBARREC_EXPORT void Initialize(void** table, CBARREC_CALLBACK_T* callbacks) {
  ++rec.initialized;
  rec.callback = callbacks ? callbacks[0] : nullptr;
  fill(table, std::make_index_sequence<120>{});
}
#endif

// Initialize is not run again by a reset, so its count and callback are carried over while the
// rest returns to its defaults.
CBARREC_EXPORT void cbarrecReset() {
  int32_t initialized = rec.initialized;
  CBARREC_CALLBACK_T callback = rec.callback;
  rec = RECORDER_T{};
  rec.initialized = initialized;
  rec.callback = callback;
}
// Slots outside 0 to 119 are ignored. A script stays in force until the next reset.
CBARREC_EXPORT void cbarrecAnswer(int32_t slot, int32_t answer) {
  if (slot < 0 || slot >= 120) return;
  rec.scripted[slot] = true;
  rec.answers[slot] = answer;
}
CBARREC_EXPORT void cbarrecSetHook(CBARREC_HOOK_T hook) { rec.hook = hook; }
CBARREC_EXPORT int32_t cbarrecCount() { return int32_t(rec.calls.size()); }
// The pointer is good until the next slot call or reset, since either may move or free the stored
// records.
CBARREC_EXPORT const CBARREC_CALL_T* cbarrecCall(int32_t index) {
  return index >= 0 && index < int32_t(rec.calls.size()) ? &rec.calls[size_t(index)] : nullptr;
}
CBARREC_EXPORT int32_t cbarrecInitialized() { return rec.initialized; }
CBARREC_EXPORT CBARREC_CALLBACK_T cbarrecCallback() { return rec.callback; }
