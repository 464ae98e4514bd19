// Checked access to variables of the loaded program's data area.
#pragma once
#include <cstdint>

// Address of `size` bytes at the 1-based data-area offset, or null after
// posting the bad-image error when they do not lie inside the data area.
uint8_t* valDataAt(int64_t offset, uint32_t size);
// The element reference at a 1-based offset, items included, or null.
const struct ELEMENT_REF_T* valElementRefAt(int32_t offset);
