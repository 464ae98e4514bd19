// BUFFER_T: a growable byte buffer that owns its heap block (row ids, binary
// values). Invariant: length is 0 whenever bytes is null.
#pragma once
#include <cstdint>

struct BUFFER_T {
  uint32_t length;  // valid bytes
  uint8_t* bytes;   // heap block, or null
};
static_assert(sizeof(BUFFER_T) == 8, "BUFFER_T is two 32-bit words");

// Size 0: empty without a block; otherwise a zero-filled block of `size`
// bytes (length 0 when the allocation fails).
void bufAllocZero(BUFFER_T* buffer, uint32_t size);
// Without a block as bufAllocZero; same length: the bytes are zeroed; another
// length: reallocated, old bytes kept, growth zeroed. Returns the new length
// (0 when the block was lost).
uint32_t bufResize(BUFFER_T* buffer, uint32_t size);
// Frees the block and sets the length to 0; a null buffer is ignored.
void bufFree(BUFFER_T* buffer);
// True when the buffer is null or has no block.
bool bufIsEmpty(const BUFFER_T* buffer);
// 1 when both are the same buffer, or have equal lengths and equal bytes.
int bufEqual(const BUFFER_T* a, const BUFFER_T* b);
// Copies the source's bytes into the destination (resized to fit); a source
// without a block empties the destination.
void bufCopy(BUFFER_T* destination, const BUFFER_T* source);
// Exchanges length and block.
void bufSwap(BUFFER_T* a, BUFFER_T* b);
// Writes two lower-case hex digits per byte and a NUL into `text` (room for
// 2 * length + 1); returns the digit count. A null text only counts. A null or
// blockless buffer gives "" and 0.
uint32_t bufToHex(char* text, const BUFFER_T* buffer);
// Parses lower-case hex text into the buffer: 1 on success (a null or empty
// text empties the buffer); 0, with the buffer emptied, for an odd length or
// a character outside "0123456789abcdef".
int bufFromHex(BUFFER_T* buffer, const char* text);
