// Locating the ".rdata" section of a program file.
#include "platform/pe/pefile.h"

#include <cstddef>
#include <cstring>

namespace {

// Assembles the value from single bytes, low byte first, so neither the alignment of p nor the
// host's byte order matters.
uint16_t peRead16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t peRead32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// True when [start, start + len) lies inside a file of `size` bytes.
bool peInside(uint64_t start, uint64_t len, uint32_t size) { return start <= size && len <= size - start; }
}  // namespace

bool platPeFindSection(const uint8_t* file, uint32_t size, const char* name, uint32_t* offset, uint32_t* length,
                       uint32_t* virtualAddress) {
  // Zero-filled to match the NUL padding of header names; a name of exactly 8 characters fills it
  // with no terminator.
  char wanted[8] = {};
  if (name == nullptr || strlen(name) > sizeof wanted) return false;
  memcpy(wanted, name, strlen(name));
  if (file == nullptr || !peInside(0, sizeof(PE_DOS_HEADER_T), size)) return false;
  if (peRead16(file + offsetof(PE_DOS_HEADER_T, e_magic)) != PE_DOS_MAGIC) return false;
  // Held in 64 bits so that adding header sizes to an e_lfanew near 4 GB cannot wrap around and
  // pass the range checks.
  const uint64_t peAt = peRead32(file + offsetof(PE_DOS_HEADER_T, e_lfanew));
  if (!peInside(peAt, PE_SIGNATURE_SIZE + sizeof(PE_FILE_HEADER_T), size)) return false;
  if (peRead32(file + peAt) != PE_SIGNATURE) return false;
  const uint8_t* coff = file + peAt + PE_SIGNATURE_SIZE;
  const uint32_t sections = peRead16(coff + offsetof(PE_FILE_HEADER_T, numberOfSections));
  const uint32_t optSize = peRead16(coff + offsetof(PE_FILE_HEADER_T, sizeOfOptionalHeader));
  // With peAt 128 and an optional header of 224 bytes the table starts at 128 + 4 + 20 + 224 =
  // 376.
  const uint64_t tableAt = peAt + PE_SIGNATURE_SIZE + sizeof(PE_FILE_HEADER_T) + optSize;
  // Checks the whole table at once, so the loop can read each header without a check of its own.
  if (!peInside(tableAt, uint64_t(sections) * sizeof(PE_SECTION_HEADER_T), size)) return false;
  for (uint32_t i = 0; i < sections; i++) {
    const uint8_t* sec = file + tableAt + uint64_t(i) * sizeof(PE_SECTION_HEADER_T);
    // Compares all 8 bytes, padding included, so ".rdata" does not match ".rdata2"; case counts
    // too.
    if (memcmp(sec + offsetof(PE_SECTION_HEADER_T, name), wanted, sizeof wanted) != 0) continue;
    const uint32_t rawAt = peRead32(sec + offsetof(PE_SECTION_HEADER_T, pointerToRawData));
    const uint32_t rawSize = peRead32(sec + offsetof(PE_SECTION_HEADER_T, sizeOfRawData));
    if (!peInside(rawAt, rawSize, size)) return false;  // the first of that name decides
    // The outputs are written only after every check has passed, and a caller may pass null for
    // those it does not need.
    if (offset) *offset = rawAt;
    if (length) *length = rawSize;
    if (virtualAddress) *virtualAddress = peRead32(sec + offsetof(PE_SECTION_HEADER_T, virtualAddress));
    return true;
  }
  return false;
}

bool platPeFindRdata(const uint8_t* file, uint32_t size, uint32_t* offset, uint32_t* length) {
  return platPeFindSection(file, size, ".rdata", offset, length, nullptr);
}
