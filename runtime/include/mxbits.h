// Bit sets: the file set (4095 bytes, one bit per database file number, least
// significant bit first) and the character set (32 bytes, one bit per code).
#pragma once
#include <cstdint>

enum : uint32_t {
  FILE_SET_SIZE = 4095,
  FILE_SET_BITS = FILE_SET_SIZE * 8,  // members 0 to 32759
  CHAR_SET_SIZE = 32,
};
enum : int32_t { BITS_END = -1, BITS_RANGE = -2 };  // list markers of bitsMakeSet

// Set, clear or test bit n (n not negative, inside the caller's set).
void bitsSet(uint8_t* set, int32_t n);
void bitsClear(uint8_t* set, int32_t n);
int bitsTest(const uint8_t* set, int32_t n);
// Copies a file set; 0 when either pointer is null, else 1.
int bitsCopy(uint8_t* destination, const uint8_t* source);
// ORs a file set into the destination; returns the destination.
uint8_t* bitsUnion(uint8_t* destination, const uint8_t* source);
// Builds the static file set from members ended by BITS_END; "a, BITS_RANGE,
// b" is the inclusive range a to b. Members outside the set are ignored. The
// next call overwrites the set.
uint8_t* bitsMakeSet(int32_t first, ...);
// The same for the static character set; codes are taken modulo 256.
uint8_t* bitsMakeCharSet(int32_t first, ...);

// The database files touched by the current relation.
extern uint8_t bitsTouchedFiles[FILE_SET_SIZE];
// Rebuilds bitsTouchedFiles from the open files' touched attribute.
void vmMarkTouchedFiles();
// Relates from `file`, then rebuilds the touched set.
void vmRelateFileAndMark(int file);
// Relates from `file` and adds the files of the relation (touched
// attribute not "0") to the touched set, keeping its other members.
void vmRelateAndMarkFiles(int file, int mode);
// Rereads the open files, then rebuilds the touched set.
void vmRefreshMarkedFiles();
