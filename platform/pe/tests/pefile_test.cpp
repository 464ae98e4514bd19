/*
 * Checks platPeFindRdata on PE images that the pewriter helpers build in memory: good files, files
 * with no matching section, files with a corrupted header field and files cut short. The
 * corruption cases are a table of functions that patch a fresh image at offsets computed from the
 * writer's own layout, so a change of that layout carries over to them. A result is accepted only
 * when the returned offset and length describe the section's bytes exactly.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "platform/pe/pefile.h"
#include "tests/support/pewriter.h"

namespace {
void put32(std::vector<uint8_t>& f, uint32_t at, uint32_t v) { memcpy(&f[at], &v, 4); }
void put16(std::vector<uint8_t>& f, uint32_t at, uint16_t v) { memcpy(&f[at], &v, 2); }

// The length of 300 must come back unchanged, so a reader that reported a size rounded up to a
// block would fail.
std::vector<uint8_t> sample() { return std::vector<uint8_t>(300, 0xAB); }

TEST(PeFindRdata, FindsTheRawDataOfTheFirstRdata) {
  std::vector<uint8_t> img = sample();
  // The second .rdata holds one byte, so a length of 300 proves that the first one was chosen.
  std::vector<uint8_t> file = peWriteFile({{".text", {0xC3}}, {".data", {1, 2}}, {".rdata", img}, {".rdata", {9}}});
  uint32_t off = 0, len = 0;
  ASSERT_TRUE(platPeFindRdata(file.data(), uint32_t(file.size()), &off, &len));
  ASSERT_EQ(len, img.size());
  EXPECT_EQ(memcmp(&file[off], img.data(), len), 0);

  std::vector<uint8_t> wrapped = peWrapImage(img);
  ASSERT_TRUE(platPeFindRdata(wrapped.data(), uint32_t(wrapped.size()), &off, &len));
  EXPECT_EQ(len, img.size());
}

TEST(PeFindRdata, NoRdataOrNotPe) {
  // One name is a character longer than .rdata and one a character shorter, which catches a
  // comparison that looks only at a prefix.
  std::vector<uint8_t> file = peWriteFile({{".text", {0xC3}}, {".rdatax", {1}}, {".rdat", {1}}});
  EXPECT_FALSE(platPeFindRdata(file.data(), uint32_t(file.size()), nullptr, nullptr));
  std::vector<uint8_t> zeros(4096, 0);
  EXPECT_FALSE(platPeFindRdata(zeros.data(), uint32_t(zeros.size()), nullptr, nullptr));
  EXPECT_FALSE(platPeFindRdata(nullptr, 0, nullptr, nullptr));
}

// Each case corrupts one field of a valid file; the reader must refuse it
// without reading outside the (exactly sized) buffer.
struct LieCase {
  const char* what;
  void (*corrupt)(std::vector<uint8_t>&);
};

// The index counts from zero: the cases below rely on peWrapImage placing .rdata in the second
// section header.
const uint32_t RDATA_HEADER = peWriteSectionHeaderOffset(1);

const LieCase LIES[] = {
    {"e_lfanew past the end", [](std::vector<uint8_t>& f) { put32(f, PE_LFANEW_OFFSET, uint32_t(f.size()) - 2); }},
    {"e_lfanew huge", [](std::vector<uint8_t>& f) { put32(f, PE_LFANEW_OFFSET, 0xFFFFFFF0u); }},
    {"bad signature", [](std::vector<uint8_t>& f) { f[PE_WRITE_DOS_SIZE + 1] = 'X'; }},
    {"bad DOS magic", [](std::vector<uint8_t>& f) { f[0] = 'N'; }},
    {"section count 65535",
     [](std::vector<uint8_t>& f) { put16(f, peWriteCoffOffset() + offsetof(PE_FILE_HEADER_T, numberOfSections), 0xFFFF); }},
    {"optional header size huge",
     [](std::vector<uint8_t>& f) { put16(f, peWriteCoffOffset() + offsetof(PE_FILE_HEADER_T, sizeOfOptionalHeader), 0xFFFF); }},
    {"raw offset past the end",
     [](std::vector<uint8_t>& f) { put32(f, RDATA_HEADER + offsetof(PE_SECTION_HEADER_T, pointerToRawData), uint32_t(f.size()) + 1); }},
    {"raw size past the end",
     [](std::vector<uint8_t>& f) { put32(f, RDATA_HEADER + offsetof(PE_SECTION_HEADER_T, sizeOfRawData), uint32_t(f.size())); }},
    {"offset + size wraps",
     [](std::vector<uint8_t>& f) {
       // In 32 bits 0x200 + 0xFFFFFF00 wraps to 0x100, which looks like an end inside the file, so
       // only a check that cannot overflow refuses it.
       put32(f, RDATA_HEADER + offsetof(PE_SECTION_HEADER_T, pointerToRawData), 0x200);
       put32(f, RDATA_HEADER + offsetof(PE_SECTION_HEADER_T, sizeOfRawData), 0xFFFFFF00u);
     }},
};

TEST(PeFindRdata, LyingHeadersAreRefused) {
  for (const LieCase& c : LIES) {
    // Every case starts from a new image, so one corruption cannot hide behind an earlier one.
    std::vector<uint8_t> file = peWrapImage(sample());
    c.corrupt(file);
    std::vector<uint8_t> exact(file);   // heap block of exactly the file's size for ASan
    uint32_t off = 0, len = 0;
    EXPECT_FALSE(platPeFindRdata(exact.data(), uint32_t(exact.size()), &off, &len)) << c.what;
  }
}

TEST(PeFindRdata, TruncatedFiles) {
  std::vector<uint8_t> file = peWrapImage(sample());
  uint32_t off = 0, len = 0;
  ASSERT_TRUE(platPeFindRdata(file.data(), uint32_t(file.size()), &off, &len));
  // The cuts at 63 and 64 fall just before and exactly at the end of the 64-byte DOS header; the
  // last two keep none of the section's data and all but its final byte.
  const uint32_t cuts[] = {0, 10, 63, 64, 70, 87, peWriteSectionHeaderOffset(1) + 20, off, off + len - 1};
  for (uint32_t cut : cuts) {
    std::vector<uint8_t> part(file.begin(), file.begin() + cut);
    EXPECT_FALSE(platPeFindRdata(part.data(), cut, nullptr, nullptr)) << cut;
  }
  // The end is inclusive: a file that stops exactly at off + len still holds the whole section.
  std::vector<uint8_t> justEnough(file.begin(), file.begin() + off + len);
  EXPECT_TRUE(platPeFindRdata(justEnough.data(), off + len, nullptr, nullptr));
}
}  // namespace
