/*
 * Checks how the .rdata section of a program file is found, using small images built in memory and
 * written to disk as prog.exe. Each image is looked up twice, by name and through an open
 * descriptor, and both ways must give the same file offset and size, or -1 with size 0.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fileio/platfile.h"
#include "sysfixture.h"
#include "sysservices.h"

namespace {
struct SECTION_T {
  const char* name;
  uint32_t size, offset;
};

// A program file: the first 64 bytes with the header offset at 60, the
// 248-byte header with its section count, the section table, then padding.
std::vector<uint8_t> programFile(uint32_t headerAt, uint16_t count, const std::vector<SECTION_T>& sections,
                                 uint32_t length) {
  std::vector<uint8_t> f(length, 0);
  // Stores the low byte first and drops bytes past the end, so 600 becomes 58 02 00 00 in hex.
  auto put32 = [&f](uint32_t at, uint32_t v) {
    for (int i = 0; i < 4 && at + i < f.size(); ++i) f[at + i] = uint8_t(v >> (8 * i));
  };
  if (f.size() >= 64) {
    f[0] = 'M', f[1] = 'Z';
    put32(60, headerAt);
  }
  if (headerAt + 8 <= f.size()) {
    std::memcpy(&f[headerAt], "PE\0\0", 4);
    f[headerAt + 6] = uint8_t(count), f[headerAt + 7] = uint8_t(count >> 8);
  }
  // A header at 64 puts the table at 312. In the wrapping case the sum comes to 232, but with no
  // sections nothing is written there.
  uint32_t at = headerAt + 248;
  for (const SECTION_T& s : sections) {
    // The count in the header is independent of the list: nine declared entries from 312 would
    // need 672 bytes, more than that case's 400.
    if (at + 40 > f.size()) break;
    std::strncpy(reinterpret_cast<char*>(&f[at]), s.name, 8);
    put32(at + 16, s.size);
    put32(at + 20, s.offset);
    at += 40;
  }
  return f;
}

TEST_F(SysDirTest, ProgramImageIsTheRdataSection) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    int32_t offset;
    uint32_t size;
  };
  // Data may end exactly at the file's end: 600 + 100 is accepted in 700 bytes, 600 + 200 is not.
  const Case cases[] = {
      {"rdata second", programFile(128, 2, {{".text", 16, 500}, {".rdata", 40, 600}}, 700), 600, 40},
      {"rdata ends the file", programFile(64, 1, {{".rdata", 100, 600}}, 700), 600, 100},
      {"no rdata", programFile(64, 2, {{".text", 16, 500}, {".data", 40, 600}}, 700), -1, 0},
      {"name compared with its end", programFile(64, 1, {{".rdatax", 16, 500}}, 700), -1, 0},
      {"data past the end", programFile(64, 1, {{".rdata", 200, 600}}, 700), -1, 0},
      {"offset past the end", programFile(64, 1, {{".rdata", 0, 0x7FFFFFF0}}, 700), -1, 0},
      {"more sections than the file holds", programFile(64, 9, {{".text", 16, 500}}, 400), -1, 0},
      {"header past the end", programFile(4000, 1, {}, 700), -1, 0},
      {"header offset wraps", programFile(0xFFFFFFF0, 1, {}, 700), -1, 0},
      {"shorter than 64 bytes", std::vector<uint8_t>(40, 0), -1, 0},
  };
  for (const Case& c : cases) {
    FILE* f = std::fopen(path("prog.exe").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.file.data(), 1, c.file.size(), f);
    std::fclose(f);
    uint32_t size = 0;
    // The file was written in lower case, so the lookup by name must also match across case.
    EXPECT_EQ(sysProgramImageLocate("PROG.EXE", &size), c.offset) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    int fd = platOpenFile("prog.exe", PLAT_READ, PLAT_SHARE_ALL);
    ASSERT_GE(fd, 0);
    // Cleared so that the second lookup has to report the size itself.
    size = 0;
    EXPECT_EQ(sysImageRdataLocate(fd, &size), c.offset) << c.what;
    EXPECT_EQ(size, c.size) << c.what;
    platCloseFile(fd);
  }
  EXPECT_EQ(sysProgramImageLocate("missing.exe", nullptr), -1);
}
}  // namespace
