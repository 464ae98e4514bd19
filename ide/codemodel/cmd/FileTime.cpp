// 64-bit time_t for this file's stat (the 32-bit one fails with EOVERFLOW
// for times after 2038).
#define _TIME_BITS 64
#define _FILE_OFFSET_BITS 64

#include "cmd/FileTime.h"

#include <sys/stat.h>

#include "platform/fileio/platfile.h"

namespace cmd {

static_assert(sizeof(time_t) == 8, "file times need 64-bit seconds");

std::optional<std::int64_t> ReadFileTime(const std::string& name) {
  char host[PLAT_PATH_MAX];
  struct stat st;
  if (platMapName(name.c_str(), host, sizeof host) != 0 || stat(host, &st) != 0) return std::nullopt;
  return static_cast<std::int64_t>(st.st_mtime);
}

}  // namespace cmd
