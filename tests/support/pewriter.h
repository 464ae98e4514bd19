// Writes minimal 32-bit PE files for tests and examples: a DOS header, the
// "PE\0\0" signature, a COFF file header, a PE32 optional header and one
// section header per section, the raw data of each section on a 512-byte
// file boundary. A section's raw-data size is exactly its data's length, so a
// reader gets back the bytes it was given.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct PE_WRITE_SECTION_T {
  std::string name;            // at most 8 characters
  std::vector<uint8_t> data;
};

constexpr uint32_t PE_WRITE_FILE_ALIGN = 512;
constexpr uint32_t PE_WRITE_SECTION_ALIGN = 4096;
constexpr uint32_t PE_WRITE_DOS_SIZE = 64;    // the signature follows the DOS header directly

// The file holding `sections` in order.
std::vector<uint8_t> peWriteFile(const std::vector<PE_WRITE_SECTION_T>& sections);

// A program file: a small ".text" section, then ".rdata" holding `image`.
std::vector<uint8_t> peWrapImage(const std::vector<uint8_t>& image);

// File offsets inside a file written by peWriteFile, for tests that corrupt it.
uint32_t peWriteCoffOffset();                      // the COFF file header
uint32_t peWriteSectionHeaderOffset(uint32_t index);
