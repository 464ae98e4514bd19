// The growable byte buffer and its hexadecimal text.
#include "mxbuffer.h"

#include <cstring>

#include "mxheap.h"

namespace {
const char HEX_DIGITS[] = "0123456789abcdef";

// The zero character is ruled out first because strchr would find the string's own terminator and
// answer 16. Capital digits are not in the list and give -1.
int hexValue(char c) {
  const char* p = c ? std::strchr(HEX_DIGITS, c) : nullptr;
  return p ? static_cast<int>(p - HEX_DIGITS) : -1;
}
}  // namespace

// Overwrites the pointer without freeing it, so it suits a new or already emptied buffer. With
// size 0 or a failed allocation the buffer stays empty.
void bufAllocZero(BUFFER_T* buffer, uint32_t size) {
  buffer->bytes = nullptr;
  buffer->length = 0;
  if (size && mx_newzero(&buffer->bytes, size)) buffer->length = size;
}

// The result is the length reached, so callers compare it with the size they asked for. The same
// length clears the contents, while another non-zero length keeps the bytes that fit.
uint32_t bufResize(BUFFER_T* buffer, uint32_t size) {
  if (!buffer->bytes) {
    bufAllocZero(buffer, size);
    return buffer->length;
  }
  if (size == buffer->length) {
    std::memset(buffer->bytes, 0, size);
    return size;
  }
  if (size == 0) {
    bufFree(buffer);
    return 0;
  }
  uint8_t* grown = static_cast<uint8_t*>(mx_resize(buffer->bytes, size));
  // A failed resize leaves the old block allocated; it is freed here, so the buffer ends up empty
  // and not with its old contents.
  if (!grown) {
    mx_free(&buffer->bytes);
    buffer->length = 0;
    return 0;
  }
  // Growing from 3 to 5 bytes clears bytes 3 and 4.
  if (size > buffer->length) std::memset(grown + buffer->length, 0, size - buffer->length);
  buffer->bytes = grown;
  buffer->length = size;
  return size;
}

void bufFree(BUFFER_T* buffer) {
  if (!buffer) return;
  mx_free(&buffer->bytes);
  buffer->length = 0;
}

bool bufIsEmpty(const BUFFER_T* buffer) { return !buffer || !buffer->bytes; }

int bufEqual(const BUFFER_T* a, const BUFFER_T* b) {
  if (a == b) return 1;
  if (!a || !b || a->length != b->length) return 0;
  // Also covers two blockless buffers of equal length, so memcmp never receives a null pointer.
  if (a->bytes == b->bytes) return 1;
  if (!a->bytes || !b->bytes) return 0;
  return std::memcmp(a->bytes, b->bytes, a->length) == 0 ? 1 : 0;
}

void bufCopy(BUFFER_T* destination, const BUFFER_T* source) {
  if (destination == source) return;
  if (source && source->bytes) {
    // If the resize fails the destination is already empty and nothing is copied.
    if (bufResize(destination, source->length) == source->length)
      std::memcpy(destination->bytes, source->bytes, source->length);
  } else {
    bufFree(destination);
  }
}

void bufSwap(BUFFER_T* a, BUFFER_T* b) {
  BUFFER_T t = *a;
  *a = *b;
  *b = t;
}

// A null text asks for the number of digits alone. The caller's text needs one byte more than
// that: 2 bytes make 4 digits and need room for 5.
uint32_t bufToHex(char* text, const BUFFER_T* buffer) {
  if (bufIsEmpty(buffer)) {
    if (text) *text = 0;
    return 0;
  }
  uint32_t digits = buffer->length * 2;
  if (!text) return digits;
  for (uint32_t i = 0; i < buffer->length; ++i) {
    text[2 * i] = HEX_DIGITS[buffer->bytes[i] >> 4];
    text[2 * i + 1] = HEX_DIGITS[buffer->bytes[i] & 15];
  }
  text[digits] = 0;
  return digits;
}

// Null or empty text is valid and empties the buffer. An odd length or a bad digit answers 0 and
// also leaves the buffer empty.
int bufFromHex(BUFFER_T* buffer, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n == 0) {
    bufFree(buffer);
    return 1;
  }
  if (n % 2) {
    bufFree(buffer);
    return 0;
  }
  if (bufResize(buffer, static_cast<uint32_t>(n / 2)) != n / 2) return 0;
  for (size_t i = 0; i < n / 2; ++i) {
    int hi = hexValue(text[2 * i]), lo = hexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      bufFree(buffer);
      return 0;
    }
    // The first digit is the high half: "0a" gives 0 << 4 | 10, which is 10.
    buffer->bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return 1;
}
