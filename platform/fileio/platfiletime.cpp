/*
 * Turns a file's modification time into 100-nanosecond steps since 1601, answering 0 when the name
 * cannot be mapped or the file cannot be examined.
 */
#include "platform/fileio/platfiletime.h"

#include <sys/stat.h>

#include "platform/fileio/platfile.h"

namespace {
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t WINDOWS_EPOCH_OFFSET = 11644473600LL;
}

int64_t platFileWriteTime(const char* name) {
  char host[PLAT_PATH_MAX];
  struct stat st;
  if (!name || platMapName(name, host, sizeof host) != 0 || stat(host, &st) != 0) return 0;
  return (static_cast<int64_t>(st.st_mtim.tv_sec) + WINDOWS_EPOCH_OFFSET) * 10000000LL +
         st.st_mtim.tv_nsec / 100;
}
