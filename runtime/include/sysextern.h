// Functions that a program declares from libraries under a routine number and
// calls from its expressions. The declarations belong to the settings frame
// in force: a pushed frame starts without any, and its pop unloads them.
#pragma once
#include <cstdint>

#include "platform/wintypes/wintypes.h"

enum : int32_t {
  EXT_LOAD_NOW = 1,   // load the library and bind the function at declaration
  EXT_REMOVE = 2,     // remove the declaration (its entry stays as a gap)
  EXT_UNLOAD = 4,     // unload the library
  EXT_KEEP = 8,       // keep the library that a call loaded
  EXT_TABLE_START = 128, EXT_TABLE_STEP = 32,
  EXT_ERR_NO_FUNCTION = 4355, EXT_ERR_NO_LIBRARY = 4356, EXT_ERR_STACK = 4379,
};

struct EXT_FUNCTION_T {
  char* library;        // name given to the library loader (owned)
  char* function;       // export name (owned)
  int32_t id;           // routine number, 0 for a removed entry
  int32_t chainLevel;   // program chain level at declaration
  int32_t resultType;   // VALTYPE_T id
  int32_t flags;        // EXT_* bits
  int32_t variant;      // 0 for command 1356, 1 for 1357
  uintptr_t address;    // resolved function, 0 while unresolved
  HMODULE module;       // the library, 0 while not loaded
};

// Declares, replaces, removes (EXT_REMOVE) or unloads (EXT_UNLOAD) function
// `id`. A library is named plainly and found along the library path; a name
// with a directory part is not loaded (4356). Answers the resolved address.
uintptr_t extDeclareFunction(const char* library, const char* function, int32_t id, int32_t flags,
                             int32_t resultType, int32_t variant);
// Calls function `id` with the arguments of the argument stack's pending
// cells (the standard convention: pushed last first, removed by the callee);
// the answer is left in the value register with the declared result type.
void extCallFunction(int32_t id);
// Frees every library of the frame in force and forgets its declarations.
void extUnloadAll();

// The i386 call: `words` in memory order become the callee's parameters.
// *stackDelta is how far the stack pointer stood from its place before the
// pushes once the callee returned (0 when the callee removed them); with
// `real` the floating-point answer is stored there.
extern "C" int32_t extCallThunk(const void* function, const uint32_t* words, int32_t count, int32_t* stackDelta,
                                double* real);
