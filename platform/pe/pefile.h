// Program files: the parts of the public PE/COFF layout the runtime reads to
// find the program image, which is the raw data of the ".rdata" section.
// Every offset and count read from a file is checked against its size.
#pragma once
#include <cstdint>

#pragma pack(push, 1)
// The first 64 bytes of the file; only the magic and e_lfanew are read.
struct PE_DOS_HEADER_T {
  uint16_t e_magic;        // "MZ"
  uint8_t unused[58];
  uint32_t e_lfanew;       // file offset of the "PE\0\0" signature
};

// COFF file header, directly behind the signature.
struct PE_FILE_HEADER_T {
  uint16_t machine;
  uint16_t numberOfSections;
  uint32_t timeDateStamp;
  uint32_t pointerToSymbolTable;
  uint32_t numberOfSymbols;
  uint16_t sizeOfOptionalHeader;  // the section table follows the optional header
  uint16_t characteristics;
};

// One entry of the section table.
struct PE_SECTION_HEADER_T {
  char name[8];            // NUL-padded, not necessarily terminated
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t sizeOfRawData;
  uint32_t pointerToRawData;
  uint32_t pointerToRelocations;
  uint32_t pointerToLinenumbers;
  uint16_t numberOfRelocations;
  uint16_t numberOfLinenumbers;
  uint32_t characteristics;
};
#pragma pack(pop)
static_assert(sizeof(PE_DOS_HEADER_T) == 64, "PE_DOS_HEADER_T is 64 bytes");
static_assert(sizeof(PE_FILE_HEADER_T) == 20, "PE_FILE_HEADER_T is 20 bytes");
static_assert(sizeof(PE_SECTION_HEADER_T) == 40, "PE_SECTION_HEADER_T is 40 bytes");

constexpr uint32_t PE_DOS_MAGIC = 0x5A4D;              // "MZ"
constexpr uint32_t PE_SIGNATURE = 0x00004550;          // "PE\0\0"
constexpr uint32_t PE_SIGNATURE_SIZE = 4;
constexpr uint32_t PE_MACHINE_I386 = 0x14C;
constexpr uint32_t PE_OPTIONAL_MAGIC_PE32 = 0x10B;
constexpr uint32_t PE_OPTIONAL_HEADER_SIZE = 224;      // PE32 optional header with 16 data directories
constexpr uint32_t PE_LFANEW_OFFSET = 60;

// Finds the first section named ".rdata" and answers the file offset and size
// of its raw data. False when the file is not a PE file, has no such section,
// or any header, the section table or that raw data does not lie inside the
// file; nothing outside `file[0 .. size)` is ever read.
bool platPeFindRdata(const uint8_t* file, uint32_t size, uint32_t* offset, uint32_t* length);

// Finds the first section named `name` (at most 8 characters): the file
// offset and size of its raw data and its virtual address. The same checks as
// above; false when there is no such section or its data lies outside.
bool platPeFindSection(const uint8_t* file, uint32_t size, const char* name, uint32_t* offset, uint32_t* length,
                       uint32_t* virtualAddress);
