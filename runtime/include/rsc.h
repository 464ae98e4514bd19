// Resource libraries: the numbered and named resources (texts and data) a
// program carries in its image. The image is read as a chain of resource
// headers in 128-byte blocks, starting at the block in header field 188;
// header field 200 is the highest resource number. Lookups walk the chain and
// keep an index of the headers walked, so later lookups are direct.
//
// The only resource library is the program image: handle RSC_IMAGE (0).
// Every block number, count, length and distance read from the image is
// checked against the image size; a header that does not lie inside the image
// (or names a number below 1) ends the walk with nothing found, so a
// truncated or lying chain reads as "resource not found" (error 33).
#pragma once
#include <cstdint>

enum : uint32_t {
  RSC_BLOCK_SIZE = 128,
  RSC_NAME_SIZE = 92,         // name field of a header; names are at most this long
  RSC_INDEX_STEP = 128,       // the index grows this many entries at a time
};

enum : int32_t {
  RSC_IMAGE = 0,              // handle of the program image
  RSC_NONE = -1,              // rscOpen's answer when no library was opened
};

enum : int { ERR_RSC_NO_LIBRARY = 18, ERR_RSC_NOT_FOUND = 33 };

// A resource header block (a file format, little-endian). In a copy handed
// out by the find functions the first two words carry the library base and
// the byte offset of the data in the image.
struct RSC_HEADER_T {
  uint32_t base;              // 0: (copy) library base
  uint32_t dataStart;         // 4: (copy) data start, bytes from the image start
  uint32_t headerBlocks;      // 8: 1 or more
  uint32_t dataLength;        // 12
  int32_t value;              // 16: rscGetValue
  int16_t number;             // 20: 1 or more
  uint16_t distance;          // 22: blocks to the next header; 0 the last
  int16_t lineEnd;            // 24
  int16_t carriageReturn;     // 26
  int16_t endOfFile;          // 28
  int16_t textMode;           // 30
  uint8_t crlf;               // 32
  uint8_t spare[3];
  char name[RSC_NAME_SIZE];   // 36: NUL-terminated unless it fills the field
};
static_assert(sizeof(RSC_HEADER_T) == RSC_BLOCK_SIZE, "a resource header is one block");
static_assert(__builtin_offsetof(RSC_HEADER_T, number) == 20, "number at 20");
static_assert(__builtin_offsetof(RSC_HEADER_T, crlf) == 32, "CR-LF flag at 32");
static_assert(__builtin_offsetof(RSC_HEADER_T, name) == 36, "name at 36");

// One index entry; block 0 marks an empty entry (block 0 is the program header).
struct RSC_ENTRY_T {
  char* name;                 // heap copy
  uint32_t block;             // first header block
  int32_t value;
};

struct RSC_STATE_T {
  const uint8_t* library;     // current library's base (the image), or none
  uint32_t size;              // its size in bytes
  uint32_t firstBlock;        // header field 188; 0: no resources
  int32_t highest;            // header field 200
  RSC_HEADER_T buffer;        // the last header block read
  RSC_ENTRY_T* index;         // by resource number (entry 0 unused)
  int32_t capacity;           // entries allocated
  int32_t count;              // highest number entered
  bool outOfOrder;            // a walked header was left out of the index
  uint32_t generation;        // changes whenever the current library goes away
};
extern RSC_STATE_T rscState;

// Makes the program image the current library with an empty index; answers
// RSC_IMAGE. A library name other than none (null or empty) names no library
// this runtime has: no library is current afterwards and the answer is
// RSC_NONE, so later lookups report error 18. The name asked for is kept in
// vm.resourceName.
int32_t rscOpen(const char* libraryName);
// No current library; the index is emptied.
void rscClose();

// Find a resource of `library`: a new heap copy of its header blocks (first
// word the library base, second the data start), or null. Error 18 without a
// current library or for a handle other than RSC_IMAGE; a number below 1 or
// above the highest finds nothing; a name is upper-cased first and compared
// exactly (an empty name finds nothing, unnamed resources are found by number
// only). Error 10 when the index or the copy cannot be allocated.
RSC_HEADER_T* rscFindByNumber(int32_t library, int32_t number);
RSC_HEADER_T* rscFindByName(int32_t library, const char* name);
void rscFree(RSC_HEADER_T** copy);

// The resource's value, answered from the index when it holds the number;
// error 33 with "RESOURCE:<number>" and 0 when it is not found.
int32_t rscGetValue(int32_t library, int32_t number);
// Copies the resource's name into `out` (size bytes, NUL-terminated);
// failures as rscGetValue, with an empty name. Answers the name's length.
int32_t rscGetName(int32_t library, int32_t number, char* out, uint32_t size);

// The "RESOURCE" device type of the channel layer (registered at start-up).
void seqRegisterResourceDevice();

// Channel commands 274 (value of operand 1 into operand 2), 275 (open the
// library named by the string register into system integer 104) and 276
// (name of operand 1 into the string register).
void rscCmdGetValue();
void rscCmdOpen();
void rscCmdGetName();
