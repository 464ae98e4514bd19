// Internals of the index engine shared by its files: the node layout, the
// block fetch and search of the current isam call, entry insertion and
// deletion, and the error helper.
#pragma once
#include "btree.h"

// ---- Byte helpers ---------------------------------------------------------
inline uint16_t isGet16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void isPut16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline uint32_t isGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void isPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t isGetNumber(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }
inline void isPutNumber(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}

enum : uint32_t { IS_NUMBER_LIMIT = 0xFFFFFF };

// ---- Node layout (u16 at 0 is always held in machine order in memory) ----
inline int isNodeFree(const uint8_t* b) { return isGet16(b); }
inline int isNodeCount(const uint8_t* b) { return b[2]; }
inline int isCapacity(int32_t block) { return block == 0 ? IS_ROOT_CAPACITY : IS_NODE_CAPACITY; }
inline uint8_t* isEntryAt(uint8_t* b, int k, int entrySize) { return b + IS_NODE_HEADER + (k - 1) * entrySize; }
inline uint32_t isEntryNumber(uint8_t* b, int k, int entrySize, int keyLength) {
  return isGetNumber(isEntryAt(b, k, entrySize) + keyLength);
}

// Header words of block 0, in the file's byte order.
uint32_t isHeader32(const IS_FILE_T* h, const uint8_t* block0, int offset);
void isSetHeader32(const IS_FILE_T* h, uint8_t* block0, int offset, uint32_t value);
uint16_t isHeader16(const IS_FILE_T* h, const uint8_t* block0, int offset);
// True when the levels word of block 0 marks a big-endian file.
bool isBigEndianHeader(const uint8_t* block0);
// Takes key length and levels from block 0 into the handle; error 22 when
// they are out of range.
int isTakeHeader(IS_FILE_T* h, const uint8_t* block0, const char* routine);
// Checks the counts of a node just read: its entries lie inside the node and
// the free bytes agree with them. Error 22.
int isCheckNode(IS_FILE_T* h, const uint8_t* b, int32_t block, const char* routine);
// Reads a block into buffer, converting the u16 at 0. False on a short read.
bool isReadBlock(IS_FILE_T* h, uint8_t* buffer, int32_t block);

// Posts `number` with the engine's context text naming the index file and
// routine; answers the number.
int isFail(const IS_FILE_T* h, int number, const char* routine);
// Allocates a 1024-byte zeroed buffer; error 10.
uint8_t* isNewBuffer();
// Forgets every cached block and the continuation.
void isForget(IS_FILE_T* h);

// ---- The current isam call (isWork) ---------------------------------------
// Brings `block` into the buffer of `level` (reading it unless cached);
// a read failure posts readError with `routine`.
int isget(int level, int32_t block, int readError = IS_ERR_READ, const char* routine = "isget");
// Searches the node of `level` for isWork.key: sets position, compare and
// number (the empty node gives position 0, status after-last and block + 1).
int iskey(int level);
// Adds (key, number) at `position` of the node of `level`; parent marks the
// insertion of a split's master key. Splits, raises parent keys and posts 23
// for a full root.
int isAddEntry(int level, const uint8_t* key, uint32_t number, int position, bool parent);
// Deletes the entry at the level's position and keeps the parents right.
int isDeleteEntry(int level);
// Takes the next block number from block 0 and writes block 0.
int isAllocBlock(int32_t* block);
