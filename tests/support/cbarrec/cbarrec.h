// The recording command-bar library's control side. Every slot call is
// recorded with its arguments (texts copied at the call); each slot answers
// what the test scripted, else a creation slot a new handle and any other 0.
// A hook sees each call after it is recorded and may answer in its place.
// With the setting CBARREC_LOG naming a file, each call is also appended
// there as a line ("slot arg ...", texts quoted, null texts as null).
#pragma once
#include <cstdint>

enum : int32_t { CBARREC_MAX_ARGS = 11, CBARREC_TEXT_ROOM = 256 };

struct CBARREC_CALL_T {
  int32_t slot;
  int32_t count;                              // arguments the slot takes
  int32_t args[CBARREC_MAX_ARGS];
  uint32_t textMask;                          // bit n: argument n is a text
  uint32_t nullMask;                          // bit n: that text was null
  char texts[CBARREC_MAX_ARGS][CBARREC_TEXT_ROOM];
};

// (slot, arguments, answer out) -> true when the hook answered.
typedef bool (*CBARREC_HOOK_T)(int32_t slot, const int32_t* args, int32_t* answer);
typedef int32_t (*CBARREC_CALLBACK_T)(void* object, int32_t code, int32_t value);

extern "C" {
// Forgets the calls, the scripted answers, the hook and the handle count.
void cbarrecReset();
// The answer of a slot from now on.
void cbarrecAnswer(int32_t slot, int32_t answer);
void cbarrecSetHook(CBARREC_HOOK_T hook);
int32_t cbarrecCount();
const CBARREC_CALL_T* cbarrecCall(int32_t index);
// How often "Initialize" ran, and the callback it was given last.
int32_t cbarrecInitialized();
CBARREC_CALLBACK_T cbarrecCallback();
}
