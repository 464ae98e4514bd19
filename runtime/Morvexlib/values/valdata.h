// Checked access to variables of the loaded program's data area.
#pragma once
#include <cstdint>

#include "vmstate.h"

// Posts the bad-image error and answers null: bytes outside the data area.
uint8_t* valDataOutside();
// Address of `size` bytes at the 1-based data-area offset, or null after
// posting the bad-image error when they do not lie inside the data area.
// The size is 64-bit so that a stored length plus its NUL cannot wrap to 0.
inline uint8_t* valDataAt(int64_t offset, uint64_t size) {
  if (__builtin_expect(!prog.data || offset < 1 || offset - 1 + int64_t(size) > int64_t(prog.dataSize), 0))
    return valDataOutside();
  return prog.data + (offset - 1);
}
// valDataAt(at + 1, size) for an offset from 0, in 32-bit arithmetic.
inline uint8_t* valDataFrom0(int32_t at, uint32_t size) {
  if (__builtin_expect(!prog.data || at < 0 || size > prog.dataSize || uint32_t(at) > prog.dataSize - size, 0))
    return valDataOutside();
  return prog.data + at;
}
// The element reference at a 1-based offset, items included, or null.
const struct ELEMENT_REF_T* valElementRefAt(int32_t offset);
