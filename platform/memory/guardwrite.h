// Writing process memory that may not be mapped or writable, without faulting.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies up to n bytes from `from` to address `to` of this process; the
// kernel writes what is mapped writable and reports the rest. Answers the
// bytes written (0 where the system refuses the copy).
size_t platWriteGuarded(uintptr_t to, const char* from, size_t n);
