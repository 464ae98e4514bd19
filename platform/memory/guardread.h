// Reading process memory that may not be mapped, without faulting.
#pragma once
#include <cstddef>
#include <cstdint>

// Copies up to n bytes from address `from` of this process into `to`; the
// kernel copies what is mapped and reports the rest. Answers the bytes copied
// (0 where the system refuses the copy).
size_t platReadGuarded(uintptr_t from, char* to, size_t n);
// The size of a memory page.
size_t platPageSize();
