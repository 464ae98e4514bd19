// Record compression and the variable-length store of native tables.
//
// A compressed table keeps each record as an item in its ".vld" file: a u16
// length word (the item's total length, bit 15 for Huffman coding), then the
// record's run-length tokens, Huffman-coded with a 2304-byte table for
// compression 2 (the built-in standard table) and 3 (the file's own table).
// The store hands out blocks of 98 size classes from free lists whose heads
// live in its first 512 bytes; every length and class read from the store is
// checked before use, so a damaged store gives error 8, never a read outside
// the item.
//
// Errors are posted through the database interface's pending error.
#pragma once
#include <cstdint>

#include "fileio.h"

struct DM_FILE_T;

enum : uint32_t {
  VLD_HEADER_SIZE = 512,
  VLD_FIRST_BLOCK = 1024,      // a fresh store's end
  VLD_CLASSES = 98,
  VLD_MAX_ITEM = 0x7FFF,       // bits 0-14 of the length word
  VLD_HUFFMAN_BIT = 0x8000,
  VLD_FREE_HEAD = 8,           // u16 0, u16 class, u32 next
  HUF_TABLE_SIZE = 2304,
  HUF_MAX_BITS = 32,
  DM_SMALL_TABLE_RECORDS = 100,  // fewer records in use: the standard table serves
};

enum HUF_TABLE_PART : uint32_t {
  HUF_LENGTHS = 0, HUF_CODE_LAST = 1024, HUF_LEFT = 1280, HUF_RIGHT = 1536,
  HUF_SYMBOL0 = 1792, HUF_SYMBOL1 = 2048,
};

enum VLD_ERROR : uint16_t {
  VLDERR_HEADER_WRITE = 6, VLDERR_READ = 8, VLDERR_ITEM_WRITE = 9,
  VLDERR_MEMORY = 10,          // with "DMCOMP": an item outgrew its estimate
  HUFERR_TABLE = 76,           // the table builder's tree is too deep or inconsistent
};

// The built-in standard table (compression 2, and tables of small files).
extern const uint8_t dmStandardTable[HUF_TABLE_SIZE];

// ---- Compression ---------------------------------------------------------------

// Token bytes of the record, or the Huffman byte count + 0x8000 when a table
// is given and that is smaller. Runs count here only for bytes below 128.
uint32_t dmEstimate(const uint8_t* table, const uint8_t* record, uint32_t length);
// A new item (mx_new; the caller frees it) of the record, Huffman-coded when
// the estimate says so; null after error 10 "DMCOMP".
uint8_t* dmCompress(const uint8_t* table, const uint8_t* record, uint32_t length);
// Rebuilds the record from an item of `itemLength` bytes (length word
// included); output past the record is dropped, the rest is zero. A
// Huffman item without a table leaves the buffer as it was (false).
bool dmExpand(const uint8_t* table, const uint8_t* item, uint32_t itemLength, uint8_t* record, uint32_t length);
// The item's total length from its length word.
inline uint32_t dmItemLength(const uint8_t* item) { return (item[0] | item[1] << 8) & VLD_MAX_ITEM; }

// ---- Table builder (one at a time) ------------------------------------------------

// Starts a table into `table` (2304 bytes, cleared); counts are cleared.
void dmTableBegin(uint8_t* table);
// Adds the tokens of a record to the counts.
void dmTableCount(const uint8_t* record, uint32_t length);
// Builds the codes and the decoding tree; null after error 76.
uint8_t* dmTableEnd();

// ---- Store ------------------------------------------------------------------------

uint32_t vldClass(uint32_t n);       // 1..98; 99 above 32768
uint32_t vldClassSize(uint32_t c);
// Writes a fresh 512-byte header (end 1024, lists empty). True on failure (6).
bool vldInit(FIO_FILE_T* store);
// Stores an item; its offset, or 0 after error 9 (6 for the header).
uint32_t vldAlloc(FIO_FILE_T* store, const uint8_t* item);
// The item at `offset` (mx_new; the caller frees it) and its length; null
// after error 8.
uint8_t* vldRead(FIO_FILE_T* store, uint32_t offset, uint32_t* length);
// Returns the item's block to its free list (error 8).
bool vldFree(FIO_FILE_T* store, uint32_t offset);
// Replaces the item at `oldOffset`: in place when the class stays, else a
// new block and the old one freed. The new offset, 0 after an error.
uint32_t vldRewrite(FIO_FILE_T* store, const uint8_t* item, uint32_t oldOffset);

// ---- The engine's compressed-table operations ------------------------------------

// Stores `table` as the file's own table item (2306 bytes) in `store` and its
// offset into header offset 44. True on failure.
bool dmStoreTable(DM_FILE_T* cf, FIO_FILE_T* store, const uint8_t* table);
