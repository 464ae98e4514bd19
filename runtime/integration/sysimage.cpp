// Locating the program image: the raw data of a program file's ".rdata"
// section, read header by header from an open file.
#include <cstring>

#include "platform/fileio/platfile.h"
#include "sysfile.h"
#include "sysstubs.h"

namespace {
enum : uint32_t {
  LFANEW_AT = 60,              // the header's file offset, in the first 64 bytes
  FIRST_BYTES = 64,
  HEADER_SIZE = 248,           // signature, file header, optional header
  SECTION_COUNT_AT = 6,        // 16-bit, in the header
  SECTION_SIZE = 40,
  SECTION_NAME_COMPARED = 7,   // ".rdata" and its NUL
  SECTION_DATA_SIZE_AT = 16,
  SECTION_DATA_AT = 20,
};
const char RDATA_NAME[SECTION_NAME_COMPARED] = ".rdata";

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Reads exactly `count` bytes at `at`, which must lie inside the file.
bool readAt(int handle, int64_t fileSize, uint64_t at, void* buffer, uint32_t count) {
  if (at + count > static_cast<uint64_t>(fileSize)) return false;
  if (sysFileSeek(handle, static_cast<int64_t>(at), SYS_SEEK_SET) != static_cast<int64_t>(at)) return false;
  return sysReadFile(handle, buffer, count) == static_cast<int32_t>(count);
}
}  // namespace

int32_t sysImageRdataLocate(int handle, uint32_t* size) {
  int64_t fileSize = platFileSize(handle);
  if (fileSize < 0) return -1;
  uint8_t first[FIRST_BYTES];
  uint8_t header[HEADER_SIZE];
  if (!readAt(handle, fileSize, 0, first, sizeof first)) return -1;
  uint64_t headerAt = le32(first + LFANEW_AT);
  if (!readAt(handle, fileSize, headerAt, header, sizeof header)) return -1;
  uint32_t count = le16(header + SECTION_COUNT_AT);
  uint64_t at = headerAt + HEADER_SIZE;
  for (uint32_t i = 0; i < count; ++i, at += SECTION_SIZE) {
    uint8_t section[SECTION_SIZE];
    if (!readAt(handle, fileSize, at, section, sizeof section)) return -1;
    if (std::memcmp(section, RDATA_NAME, SECTION_NAME_COMPARED) != 0) continue;
    uint32_t length = le32(section + SECTION_DATA_SIZE_AT);
    uint32_t offset = le32(section + SECTION_DATA_AT);
    // The image must lie inside the file and its offset be a positive answer.
    if (uint64_t(offset) + length > static_cast<uint64_t>(fileSize) || offset > uint32_t(INT32_MAX)) return -1;
    if (size) *size = length;
    return static_cast<int32_t>(offset);
  }
  return -1;
}

int32_t sysProgramImageLocate(const char* name, uint32_t* size) {
  int handle = platOpenFile(name, PLAT_READ, PLAT_SHARE_ALL);
  if (handle < 0) return -1;
  int32_t offset = sysImageRdataLocate(handle, size);
  platCloseFile(handle);
  return offset;
}
