// System values, number formatting, free memory, sounds, the mouse state of
// the window layer and the fatal internal error.
#include <sys/sysinfo.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "mxerror.h"
#include "mxlog.h"
#include "platform/fileio/platfile.h"
#include "platform/module/winmodule.h"
#include "platform/msgsink/msgsink.h"
#include "platform/version/winversion.h"
#include "sysservices.h"
#include "termstubs.h"

namespace {
// Separate small services: the fatal-error exit, system values as text by number, number
// formatting to a width, a free-memory figure, a sound request that is only logged, and stored
// mouse values. One static object holds the fatal flag and the mouse values; the other services
// keep no state here between calls.
enum : int32_t {
  SYS_MEMORY_LIMIT = 2147483647,
  SYS_EXIT_INTERNAL = 5,
  FIXED_FORMAT_LIMIT = 39,     // width + decimals + 1 up to this: fixed-point
  PRODUCT_MAJOR = 12, PRODUCT_MINOR = 0,
};

struct SYS_SERVICES_STATE_T {
  bool fatalShown;
  int32_t lastClickObject;
  int32_t mouseCapture;
};
SYS_SERVICES_STATE_T sysServices;

// The size must be at least 1, which sysGetSystemValue checks first. With size 4, "WIN32" becomes
// "WIN" and the closing zero.
void copyCut(const std::string& text, char* buffer, int32_t size) {
  size_t n = text.size() < size_t(size - 1) ? text.size() : size_t(size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
}

OSVERSIONINFOA windowsVersion() {
  OSVERSIONINFOA info{};
  // The API requires the structure's size to be set before the call.
  info.dwOSVersionInfoSize = sizeof info;
  GetVersionExA(&info);
  return info;
}
}  // namespace

void sysFatalError(const char* source, int line, const char* condition) {
  if (sysServices.fatalShown) return;
  // Set before anything is shown, so a fatal error raised while this one is being reported returns
  // at once.
  sysServices.fatalShown = true;
  // Saved first, because the calls below may change errno.
  int lastError = errno;
  termInitConsoles(nullptr, nullptr);   // the message goes to the default devices
  std::string name = source ? source : "";
  // The directory goes before the extension, so a dot in a directory name is not taken for one:
  // "src.d/mxdb.cpp" becomes "mxdb".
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

void sysGetSystemValue(int32_t number, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  std::string text;
  switch (number) {
    case 0: text = "1"; break;
    case 1: text = "\\"; break;
    case 2: case 6: case 9: text = "WIN32"; break;
    case 3: text = std::to_string(windowsVersion().dwMajorVersion); break;
    case 4: text = std::to_string(windowsVersion().dwMinorVersion); break;
    case 5: text = windowsVersion().dwPlatformId == VER_PLATFORM_WIN32_NT ? "WINDOWS NT" : "WINDOWS"; break;
    case 7: text = "*.*"; break;
    case 8: text = std::to_string(PRODUCT_MAJOR) + "." + std::to_string(PRODUCT_MINOR); break;
    case 10: text = ";"; break;
    case 11:
      // Written straight into the caller's buffer, hence the return that skips copyCut.
      GetModuleFileNameA(0, buffer, static_cast<DWORD>(size));
      return;
    case 12:
      // tzset fills timezone with the seconds west of UTC, without daylight saving: one hour east
      // gives "-3600".
      tzset();
      text = std::to_string(long(timezone));
      break;
    // If error returns, the empty text is still copied, so the buffer holds an empty string.
    default: error(SYS_ERR_NO_SYSTEM_VALUE); break;
  }
  copyCut(text, buffer, size);
}

// Returns 0 on success and 1 on failure, with output left empty. Width 10 and decimals 2 sum to
// 13, so 3.14159 is printed with "%6.2f" as "  3.14"; width 30 and decimals 10 sum to 41 and give
// "%29e". A negative field width makes printf align left.
int32_t sysFormatFloat(double value, char* output, int32_t width, int32_t decimals) {
  if (!output) return 1;
  output[0] = 0;
  bool fixed = int64_t(width) + decimals + 1 <= FIXED_FORMAT_LIMIT;
  int places = decimals < 0 ? 0 : decimals;
  auto format = [&](char* to, size_t size) {
    return fixed ? std::snprintf(to, size, "%*.*f", width - decimals - 2, places, value)
                 : std::snprintf(to, size, "%*e", width - 1, value);
  };
  // This pass only measures, so a text that is too long never reaches output: 123456.789 with
  // width 6 and decimals 2 needs 9 characters and returns 1.
  int n = format(nullptr, 0);
  if (n < 0 || n > width) return 1;
  // The text fits the width, so output's width + 1 bytes hold it.
  format(output, size_t(n) + 1);
  return 0;
}

int32_t sysGetFreeMemory() {
  struct sysinfo info;
  if (sysinfo(&info) != 0) return 0;
  // Computed in 64 bits, swap included, then capped: 4 GiB free is reported as 2147483647.
  uint64_t bytes = (uint64_t(info.freeram) + info.freeswap) * info.mem_unit;
  return bytes > uint64_t(SYS_MEMORY_LIMIT) ? SYS_MEMORY_LIMIT : static_cast<int32_t>(bytes);
}

// The result tells only whether the name is an existing file.
int32_t sysPlaySound(const char* name, uint32_t flags) {
  bool exists = name && *name && platFileKind(name) == PLAT_KIND_FILE;
  logPrintf("sound", "%s (flags %u) not played%s", name ? name : "", flags, exists ? "" : ", no such file");
  return exists ? 1 : 0;
}

int32_t sysLastClickObject() { return sysServices.lastClickObject; }
void sysLastClickObjectSet(int32_t object) { sysServices.lastClickObject = object; }
int32_t sysMouseCaptureGet() { return sysServices.mouseCapture; }
// Returns the new value, not the previous one.
int32_t sysMouseCaptureSet(int32_t flag) { return sysServices.mouseCapture = flag; }

int32_t sysPassThrough(int32_t value) { return value; }
int32_t sysUnsupported() { return -1; }
void sysNoOp(int32_t, int32_t) {}
