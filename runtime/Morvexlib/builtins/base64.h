// The base64 codec (RFC 4648 alphabet) that stores binary data as text.
// Lines of 76 characters end with CR LF unless B64_NO_LINE_BREAKS is given;
// the last group is filled with "=" unless B64_NO_FILL is given. Neither
// call posts an error: they answer 1 on success and 0 on failure.
#pragma once
#include <cstdint>

enum : uint32_t {
  B64_NO_FILL = 1,          // the last group is not filled up with "="
  B64_NO_LINE_BREAKS = 2,   // no CR LF after every 76 characters
  B64_LINE_LENGTH = 76,
};

// The buffer size (in characters) b64Encode needs for n bytes; at least the
// number of characters it writes.
uint32_t b64EncodedLength(uint32_t n, uint32_t flags);
// Encodes n bytes into destination; *size holds its room on entry and the
// characters written on return (no NUL). 0 when an argument is null or the
// room is below b64EncodedLength(n, flags).
int b64Encode(const uint8_t* source, uint32_t n, char* destination, uint32_t* size, uint32_t flags);
// Decodes a text, skipping every character outside the alphabet ("=", CR,
// LF, blanks). Bytes are written while they fit into *size; *size receives
// the total number of decoded bytes, and the answer is 1 when all of them
// were written. A null destination measures (answer 0). 0 when source or
// size is null; a length of 0 gives size 0 and 1 unless destination is null.
int b64Decode(const char* source, uint32_t length, uint8_t* destination, uint32_t* size);
