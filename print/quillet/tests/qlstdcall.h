// The exports called as the runtime calls them: through a function pointer
// of the platform's standard convention, the parameters pushed by a thunk
// that notes where the stack pointer stood.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Calls `function` with `count` 32-bit words as its parameters (the first
// word the first parameter). *stackDelta is how far the stack pointer stands
// from its place before the pushes once the callee returned: 0 when the
// callee removed exactly its own parameters.
extern "C" int32_t qlTestCallStd(const void* function, const uint32_t* words, int32_t count, int32_t* stackDelta);

// One call of an export by name.
struct QL_CALL_T {
  const char* name;
  std::vector<uint32_t> words;
};

// A text argument: the address of a NUL-terminated text that outlives the call.
uint32_t qlWord(const char* text);
