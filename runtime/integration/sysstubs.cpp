// Least forms of the integration layer's start-up and process services.
#include "sysstubs.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "mxerror.h"
#include "value.h"
#include "platform/msgsink/msgsink.h"
#include "platform/pe/pefile.h"
#include "vmstate.h"


namespace {
enum : int32_t { SYS_MEMORY_LIMIT = 2147483647, SYS_EXIT_INTERNAL = 5, SYS_ERR_NO_EXTERNAL = 4355 };
enum : uint32_t { SYS_MAX_PROGRAM_FILE = 0x7FFFFFFF };
struct SYS_LEAST_STATE_T {
  bool fatalShown;
};
SYS_LEAST_STATE_T sysLeast;
}  // namespace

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

// No external function is declared: the call answers as for an undeclared id.
void sysCallExternal(int32_t) {
  error(SYS_ERR_NO_EXTERNAL);
  valSetText("", 0);
  valReg.type = TYPE_INTEGER;
  valReg.integer = 0;
}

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

namespace {
// The operating system's version as major and minor numbers ("6.1.0-..." gives 6 and 1).
void systemVersion(int* major, int* minor) {
  *major = *minor = 0;
  struct utsname names;
  if (uname(&names) == 0) std::sscanf(names.release, "%d.%d", major, minor);
}

// The program file the process runs: the loaded program's file, else the
// process's own executable; made absolute.
std::string programFile() {
  char path[PATH_MAX];
  if (prog.name[0] && realpath(prog.name, path)) return path;
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return prog.name;
  path[n] = 0;
  return path;
}
}  // namespace

void sysGetSystemValue(int32_t number, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  std::string text;
  int major, minor;
  switch (number) {
    case 0: text = "1"; break;
    case 1: text = "\\"; break;
    case 2: case 6: case 9: text = "WIN32"; break;
    case 3: case 4:
      systemVersion(&major, &minor);
      text = std::to_string(number == 3 ? major : minor);
      break;
    case 5: text = "WINDOWS NT"; break;   // the family this runtime presents itself as
    case 7: text = "*.*"; break;
    case 8: text = "12.0"; break;
    case 10: text = ";"; break;
    case 11: text = programFile(); break;
    case 12:
      tzset();
      text = std::to_string(long(timezone));
      break;
    default: error(SYS_ERR_NO_SYSTEM_VALUE); break;
  }
  size_t n = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

void sysNoOp(int32_t, int32_t) {}

// The runtime installs no operating-system signal handlers here, as on its
// original platform.
void sysSignalHook(int, void (*)(int)) {}
