// Least forms of the integration layer's start-up and process services.
#include "sysstubs.h"

#include <sys/sysinfo.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mxerror.h"
#include "platform/msgsink/msgsink.h"

bool platPeFindRdata(const uint8_t* file, uint32_t size, uint32_t* offset, uint32_t* length);

namespace {
enum : int32_t { SYS_MEMORY_LIMIT = 2147483647, SYS_EXIT_INTERNAL = 5 };
enum : uint32_t { SYS_MAX_PROGRAM_FILE = 0x7FFFFFFF };
struct SYS_LEAST_STATE_T {
  bool fatalShown;
};
SYS_LEAST_STATE_T sysLeast;

uint32_t readLe32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
}  // namespace

// Bounds-checked ".rdata" look-up over a whole PE file in memory.
bool platPeFindRdata(const uint8_t* file, uint32_t size, uint32_t* offset, uint32_t* length) {
  enum : uint32_t { DOS_LFANEW = 0x3C, COFF_SIZE = 20, SECTION_SIZE = 40 };
  if (!file || size < DOS_LFANEW + 4 || file[0] != 'M' || file[1] != 'Z') return false;
  uint64_t pe = readLe32(file + DOS_LFANEW);
  if (pe + 4 + COFF_SIZE > size || std::memcmp(file + pe, "PE\0\0", 4) != 0) return false;
  const uint8_t* coff = file + pe + 4;
  uint32_t sections = readLe16(coff + 2);
  uint64_t table = pe + 4 + COFF_SIZE + readLe16(coff + 16);
  if (table + uint64_t(sections) * SECTION_SIZE > size) return false;
  for (uint32_t i = 0; i < sections; ++i) {
    const uint8_t* s = file + table + uint64_t(i) * SECTION_SIZE;
    if (std::memcmp(s, ".rdata\0\0", 8) != 0) continue;
    uint32_t raw = readLe32(s + 16), at = readLe32(s + 20);
    if (uint64_t(at) + raw > size) return false;
    *offset = at;
    *length = raw;
    return true;
  }
  return false;
}

int sysGuiStartup() { return 1; }

void sysStartRuntimeServices() { setenv("MXPRINTER", "WINLST:", 1); }

int sysLoadProgramSettings(const char*) { return 0; }

int32_t sysFindRdataSection(const char* path, uint32_t* size) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() < SYS_MAX_PROGRAM_FILE)
    bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(f);
  uint32_t offset = 0, length = 0;
  if (bytes.size() >= SYS_MAX_PROGRAM_FILE ||
      !platPeFindRdata(bytes.data(), static_cast<uint32_t>(bytes.size()), &offset, &length) ||
      offset > static_cast<uint32_t>(INT32_MAX))
    return -1;
  *size = length;
  return static_cast<int32_t>(offset);
}

void extFreeLibraries() {}

void sysFatalError(const char* source, int line, const char* condition) {
  if (sysLeast.fatalShown) return;
  sysLeast.fatalShown = true;
  int lastError = errno;
  std::string name = source ? source : "";
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  char text[1024];
  std::snprintf(text, sizeof text, "Program Aborted at %s:%d, %s, errno=%d", name.c_str(), line,
                condition ? condition : "", lastError);
  platMessageBox(text, "Morvex Internal Error", MB_OK | MB_ICONHAND);
  errAbortCode(SYS_EXIT_INTERNAL);
}

int32_t sysGetFreeMemory() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  uint64_t bytes = (uint64_t(info.freeram) + info.freeswap) * info.mem_unit;
  return bytes > uint64_t(SYS_MEMORY_LIMIT) ? SYS_MEMORY_LIMIT : static_cast<int32_t>(bytes);
}

void sysNoOp(int32_t, int32_t) {}

// The runtime installs no operating-system signal handlers here, as on its
// original platform.
void sysSignalHook(int, void (*)(int)) {}
