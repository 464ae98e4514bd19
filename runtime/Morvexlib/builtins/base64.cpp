// Base64 encoding and decoding.
#include "base64.h"

namespace {
// Converts bytes to base64 text and back in one pass over caller-owned buffers, with no allocation
// and no state kept between calls. The encoder first checks the room against the length estimate,
// then writes without further bounds checks, so the estimate must never fall below the real
// output. The decoder instead checks the room byte by byte and keeps counting when it runs out.
const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
enum : uint32_t { GROUPS_PER_LINE = B64_LINE_LENGTH / 4 };

// The 6-bit value of an alphabet character, -1 for any other character.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

uint32_t b64EncodedLength(uint32_t n, uint32_t flags) {
  // Computed in 64 bits because n * 4 would wrap in 32 bits from n = 2^30 on.
  uint64_t m = uint64_t(n) * 4 / 3;
  if (!(flags & B64_NO_FILL)) m += n % 3;
  m = (m + 3) & ~uint64_t(3);
  // An upper bound: 57 bytes give 76 + 2 + 2 = 80, while the encoder writes 78.
  if (!(flags & B64_NO_LINE_BREAKS)) m += 2 * (m / B64_LINE_LENGTH) + 2;
  return m > UINT32_MAX ? UINT32_MAX : uint32_t(m);
}

int b64Encode(const uint8_t* source, uint32_t n, char* destination, uint32_t* size, uint32_t flags) {
  if (!source || !destination || !size || *size < b64EncodedLength(n, flags)) return 0;
  bool breaks = !(flags & B64_NO_LINE_BREAKS);
  char* out = destination;
  uint32_t groups = n / 3, inLine = 0;
  const uint8_t* p = source;
  for (uint32_t g = 0; g < groups; ++g, p += 3) {
    uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    *out++ = ALPHABET[v >> 18];
    *out++ = ALPHABET[(v >> 12) & 63];
    *out++ = ALPHABET[(v >> 6) & 63];
    *out++ = ALPHABET[v & 63];
    if (breaks && ++inLine == GROUPS_PER_LINE) {
      *out++ = '\r';
      *out++ = '\n';
      inLine = 0;
    }
  }
  // Every full line of groups ends with CR LF, the last one too: a text of
  // whole lines ends with CR LF, and the remaining bytes follow it.
  uint32_t rest = n % 3;
  if (rest) {
    // Missing bytes count as zero bits: the single byte 77 gives sextets 19 and 16, so "TQ", then
    // "==" if filled.
    uint32_t v = uint32_t(p[0]) << 16 | (rest == 2 ? uint32_t(p[1]) << 8 : 0);
    *out++ = ALPHABET[v >> 18];
    *out++ = ALPHABET[(v >> 12) & 63];
    if (rest == 2) *out++ = ALPHABET[(v >> 6) & 63];
    if (!(flags & B64_NO_FILL)) {
      *out++ = '=';
      if (rest == 1) *out++ = '=';
    }
  }
  *size = uint32_t(out - destination);
  return 1;
}

int b64Decode(const char* source, uint32_t length, uint8_t* destination, uint32_t* size) {
  if (!source || !size) return 0;
  uint32_t room = *size;
  if (length == 0) {
    *size = 0;
    return destination ? 1 : 0;
  }
  uint32_t total = 0, have = 0, bits = 0;
  bool complete = destination != nullptr;
  auto put = [&](uint8_t byte) {
    if (complete && total < room)
      destination[total] = byte;
    else
      complete = false;
    // Counted even when not stored, so the caller learns the full size needed.
    ++total;
  };
  for (uint32_t i = 0; i < length; ++i) {
    int v = sextet(source[i]);
    if (v < 0) continue;
    bits = bits << 6 | uint32_t(v);
    if (++have == 4) {
      put(uint8_t(bits >> 16));
      put(uint8_t(bits >> 8));
      put(uint8_t(bits));
      have = bits = 0;
    }
  }
  // Three leftover characters carry 18 bits, two carry 12; the spare low bits are dropped. A
  // single one holds too few bits for a byte and yields nothing.
  if (have == 3) {
    put(uint8_t(bits >> 10));
    put(uint8_t(bits >> 2));
  } else if (have == 2) {
    put(uint8_t(bits >> 4));
  }
  *size = total;
  return complete ? 1 : 0;
}
