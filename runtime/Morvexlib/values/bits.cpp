// File sets and character sets, and the touched-files set.
#include "mxbits.h"

#include <cstdarg>
#include <cstring>

#include "errneighbours.h"

// One bit per file number. vmMarkTouchedFiles rebuilds the set, while vmRelateAndMarkFiles adds to
// it.
uint8_t bitsTouchedFiles[FILE_SET_SIZE];

namespace {

uint8_t staticFileSet[FILE_SET_SIZE];
// Each make function fills its own static set and returns a pointer to it, so a result holds until
// the next call of the same function.
uint8_t staticCharSet[CHAR_SET_SIZE];

// Character sets wrap both ends into 0 to 255; file sets clip the range to the set instead. A
// range whose start lies above its end sets nothing.
void setRange(uint8_t* set, int32_t from, int32_t to, int32_t bits, bool modulo) {
  if (modulo) {
    from &= 255;
    to &= 255;
  }
  if (from < 0) from = 0;
  if (to >= bits) to = bits - 1;
  for (int32_t n = from; n <= to; ++n) bitsSet(set, n);
}

// Walks a member list ended by BITS_END into `set`.
void fillSet(uint8_t* set, int32_t bits, bool modulo, int32_t first, va_list args) {
  int32_t value = first;
  while (value != BITS_END) {
    // A value can be stored only once the next argument shows whether it opens a range. For 5,
    // BITS_RANGE, 9, 12, BITS_END the walk sets 5 to 9, then 12.
    int32_t next = va_arg(args, int32_t);
    if (next == BITS_RANGE) {
      int32_t last = va_arg(args, int32_t);
      setRange(set, value, last, bits, modulo);
      next = va_arg(args, int32_t);
    } else {
      setRange(set, value, value, bits, modulo);
    }
    value = next;
  }
}
}  // namespace

// Bit n lies in byte n / 8 at position n % 8, so 12 is bit 4 of byte 1. There is no range check
// here: callers must keep n inside the set.
void bitsSet(uint8_t* set, int32_t n) { set[n >> 3] |= static_cast<uint8_t>(1u << (n & 7)); }
void bitsClear(uint8_t* set, int32_t n) { set[n >> 3] &= static_cast<uint8_t>(~(1u << (n & 7))); }
// Returns the bit's mask rather than 1 (16 for member 12), so test the result against zero.
int bitsTest(const uint8_t* set, int32_t n) { return set[n >> 3] & (1u << (n & 7)); }

int bitsCopy(uint8_t* destination, const uint8_t* source) {
  if (!destination || !source) return 0;
  // Copies the size of a file set, so both sides must be file sets; memmove allows them to
  // overlap.
  std::memmove(destination, source, FILE_SET_SIZE);
  return 1;
}

uint8_t* bitsUnion(uint8_t* destination, const uint8_t* source) {
  for (uint32_t i = 0; i < FILE_SET_SIZE; ++i) destination[i] |= source[i];
  return destination;
}

// The list must end with BITS_END, the one thing that stops the walk through the arguments.
uint8_t* bitsMakeSet(int32_t first, ...) {
  std::memset(staticFileSet, 0, sizeof staticFileSet);
  va_list args;
  va_start(args, first);
  fillSet(staticFileSet, FILE_SET_BITS, false, first, args);
  va_end(args);
  return staticFileSet;
}

uint8_t* bitsMakeCharSet(int32_t first, ...) {
  std::memset(staticCharSet, 0, sizeof staticCharSet);
  va_list args;
  va_start(args, first);
  fillSet(staticCharSet, CHAR_SET_SIZE * 8, true, first, args);
  va_end(args);
  return staticCharSet;
}

void vmMarkTouchedFiles() {
  int32_t count = Get_Attribute(0, 0, 0, MX_OPEN_FILE_COUNT);
  std::memset(bitsTouchedFiles, 0, sizeof bitsTouchedFiles);
  for (int32_t pos = 0; pos < count; ++pos) {
    int32_t file = Get_Attribute(pos, 0, 0, MX_FILE_OPEN_LIST_ENTRY);
    int32_t touched = Get_Attribute(file, 0, 0, MX_FILE_TOUCHED);
    // The attribute answers with a character, so it is compared with '0' and not with 0. The range
    // check keeps a bad file number from writing outside the set.
    if (touched != '0' && file >= 0 && file < static_cast<int32_t>(FILE_SET_BITS))
      bitsSet(bitsTouchedFiles, file);
  }
}

void vmRelateFileAndMark(int file) {
  Relate(file);
  vmMarkTouchedFiles();
}

// Unlike vmRelateFileAndMark this does not clear the set first, so marks from earlier calls add
// up.
void vmRelateAndMarkFiles(int file, int) {
  Relate(file);
  int32_t count = Get_Attribute(0, 0, 0, MX_OPEN_FILE_COUNT);
  for (int32_t pos = 0; pos < count; ++pos) {
    int32_t f = Get_Attribute(pos, 0, 0, MX_FILE_OPEN_LIST_ENTRY);
    if (Get_Attribute(f, 0, 0, MX_FILE_TOUCHED) != '0' && f >= 0 && f < static_cast<int32_t>(FILE_SET_BITS))
      bitsSet(bitsTouchedFiles, f);
  }
}

// The set is rebuilt after the reread, so it reflects the files' state at that point.
void vmRefreshMarkedFiles() {
  Reread();
  vmMarkTouchedFiles();
}
