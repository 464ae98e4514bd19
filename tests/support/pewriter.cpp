// Minimal PE file writer.
#include "pewriter.h"

#include <cstddef>
#include <cstring>

#include "platform/pe/pefile.h"

namespace {
// Writes the low byte first whatever the host's byte order. The caller must have sized the buffer,
// as indexing neither grows nor checks it.
void peStore16(std::vector<uint8_t>& f, size_t at, uint16_t v) {
  f[at] = uint8_t(v);
  f[at + 1] = uint8_t(v >> 8);
}

void peStore32(std::vector<uint8_t>& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) f[at + i] = uint8_t(v >> (8 * i));
}

// Rounds v up to a multiple of a, which must not be zero: 513 with 512 gives 1024, 512 stays 512
// and 0 stays 0.
uint32_t peAlignUp(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

const uint32_t OPT_AT = PE_WRITE_DOS_SIZE + PE_SIGNATURE_SIZE + sizeof(PE_FILE_HEADER_T);
const uint32_t SECTIONS_AT = OPT_AT + PE_OPTIONAL_HEADER_SIZE;
const uint32_t IMAGE_BASE = 0x400000;
const uint32_t SCN_CODE = 0x60000020;     // code, execute, read
const uint32_t SCN_RDATA = 0x40000040;    // initialised data, read
const uint16_t FILE_EXECUTABLE_32BIT = 0x0102;
const uint16_t SUBSYSTEM_CONSOLE = 3;
const uint32_t DATA_DIRECTORIES = 16;
}  // namespace

uint32_t peWriteCoffOffset() { return PE_WRITE_DOS_SIZE + PE_SIGNATURE_SIZE; }

// An index equal to the section count gives the end of the header table, from which peWriteFile
// works out the size of the headers.
uint32_t peWriteSectionHeaderOffset(uint32_t index) {
  return SECTIONS_AT + index * uint32_t(sizeof(PE_SECTION_HEADER_T));
}

// Sizes the whole file first, then fills in headers and data at fixed offsets. Whatever is not
// stored stays zero from the vector's fill, including the padding between sections.
std::vector<uint8_t> peWriteFile(const std::vector<PE_WRITE_SECTION_T>& sections) {
  const uint32_t count = uint32_t(sections.size());
  const uint32_t headersSize = peAlignUp(peWriteSectionHeaderOffset(count), PE_WRITE_FILE_ALIGN);
  uint32_t fileSize = headersSize;
  for (const auto& s : sections) fileSize += peAlignUp(uint32_t(s.data.size()), PE_WRITE_FILE_ALIGN);
  std::vector<uint8_t> f(fileSize, 0);

  peStore16(f, offsetof(PE_DOS_HEADER_T, e_magic), PE_DOS_MAGIC);
  peStore32(f, offsetof(PE_DOS_HEADER_T, e_lfanew), PE_WRITE_DOS_SIZE);
  peStore32(f, PE_WRITE_DOS_SIZE, PE_SIGNATURE);

  const uint32_t coff = peWriteCoffOffset();
  peStore16(f, coff + offsetof(PE_FILE_HEADER_T, machine), PE_MACHINE_I386);
  peStore16(f, coff + offsetof(PE_FILE_HEADER_T, numberOfSections), uint16_t(count));
  peStore16(f, coff + offsetof(PE_FILE_HEADER_T, sizeOfOptionalHeader), PE_OPTIONAL_HEADER_SIZE);
  peStore16(f, coff + offsetof(PE_FILE_HEADER_T, characteristics), FILE_EXECUTABLE_32BIT);

  // PE32 optional header: only what makes the file well-formed.
  uint32_t rva = PE_WRITE_SECTION_ALIGN;
  uint32_t imageSize = PE_WRITE_SECTION_ALIGN;
  // An empty section counts as one byte here, so it still takes one alignment unit of address
  // space. This must match how rva advances in the loop below, or the image size would disagree
  // with the section addresses.
  for (const auto& s : sections) imageSize += peAlignUp(uint32_t(s.data.size() ? s.data.size() : 1), PE_WRITE_SECTION_ALIGN);
  peStore16(f, OPT_AT + 0, PE_OPTIONAL_MAGIC_PE32);
  peStore32(f, OPT_AT + 16, rva);                   // entry point: start of the first section
  peStore32(f, OPT_AT + 28, IMAGE_BASE);
  peStore32(f, OPT_AT + 32, PE_WRITE_SECTION_ALIGN);
  peStore32(f, OPT_AT + 36, PE_WRITE_FILE_ALIGN);
  peStore16(f, OPT_AT + 40, 4);                     // operating-system version 4.0
  peStore16(f, OPT_AT + 48, 4);                     // subsystem version 4.0
  peStore32(f, OPT_AT + 56, imageSize);
  peStore32(f, OPT_AT + 60, headersSize);
  peStore16(f, OPT_AT + 68, SUBSYSTEM_CONSOLE);
  peStore32(f, OPT_AT + 92, DATA_DIRECTORIES);

  uint32_t rawAt = headersSize;
  for (uint32_t i = 0; i < count; i++) {
    const auto& s = sections[i];
    const uint32_t h = peWriteSectionHeaderOffset(i);
    // Longer names are cut to the field's eight bytes without a terminator; shorter ones end in
    // the zeros already there.
    memcpy(&f[h], s.name.data(), s.name.size() < 8 ? s.name.size() : 8);
    const uint32_t len = uint32_t(s.data.size());
    peStore32(f, h + offsetof(PE_SECTION_HEADER_T, virtualSize), len);
    peStore32(f, h + offsetof(PE_SECTION_HEADER_T, virtualAddress), rva);
    peStore32(f, h + offsetof(PE_SECTION_HEADER_T, sizeOfRawData), len);
    peStore32(f, h + offsetof(PE_SECTION_HEADER_T, pointerToRawData), rawAt);
    // Only the exact name ".text" gets the code flags; every other section becomes read-only data.
    peStore32(f, h + offsetof(PE_SECTION_HEADER_T, characteristics), s.name == ".text" ? SCN_CODE : SCN_RDATA);
    // An empty last section has rawAt equal to the file size, where f has no element to index.
    if (len) memcpy(&f[rawAt], s.data.data(), len);
    rawAt += peAlignUp(len, PE_WRITE_FILE_ALIGN);
    rva += peAlignUp(len ? len : 1, PE_WRITE_SECTION_ALIGN);
  }
  return f;
}

// The code section comes first because the entry point is the start of the first section. Its
// single byte fills one alignment unit, so the image begins at RVA 2 * PE_WRITE_SECTION_ALIGN.
std::vector<uint8_t> peWrapImage(const std::vector<uint8_t>& image) {
  const uint8_t RET = 0xC3;  // the code section holds a single return
  return peWriteFile({{".text", {RET}}, {".rdata", image}});
}
