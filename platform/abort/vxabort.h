// The runtime's abort: the one exception of the runtime. It stands in for the
// structured exception that ends a run, and carries the exit code.
#pragma once
#include <cstdint>

enum : uint32_t {
  VM_ABORT_EXCEPTION = 0x6001,   // raised by the abort services
  VM_ABORT_EXCEPTION2 = 0x6002,  // accepted the same way by the run's filter
};

struct VX_ABORT_T {
  uint32_t code;      // VM_ABORT_EXCEPTION or VM_ABORT_EXCEPTION2
  int32_t exitCode;   // the exception's single argument
  bool hasArgument;   // false: the filter leaves the exit code as it is
};

// Throws VX_ABORT_T; never returns.
[[noreturn]] void platRaiseAbort(uint32_t code, int32_t exitCode);
