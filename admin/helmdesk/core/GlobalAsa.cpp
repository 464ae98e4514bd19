/*
 * Finds an application's name by reading the whole file into memory and trying its lines in order
 * until one yields a name. An unreadable or oversized file gives the same empty result as a file
 * without a name.
 */
#include "admin/helmdesk/core/GlobalAsa.h"

#include <cstring>

#include "platform/fileio/platfile.h"

namespace helm {
namespace {
const char INITIALIZE[] = "HalyardServerSession.Initialize";
// Larger files are not an application's Global.asa.
constexpr int64_t MAX_FILE_BYTES = 16 * 1024 * 1024;

bool readWhole(const std::string& path, std::string* out) {
  int fd = platOpenFile(path.c_str(), PLAT_READ | PLAT_FILE_ONLY, PLAT_SHARE_ALL);
  if (fd < 0) return false;
  bool ok = true;
  char buffer[8192];
  for (;;) {
    int32_t n = platReadFile(fd, buffer, sizeof buffer);
    // Checked before appending, so the text never grows past the limit; a file of exactly that
    // size still passes.
    if (n < 0 || int64_t(out->size()) + n > MAX_FILE_BYTES) {
      ok = false;
      break;
    }
    if (n == 0) break;
    out->append(buffer, size_t(n));
  }
  platCloseFile(fd);
  return ok;
}

// The name of one line, or empty.
std::string nameOfLine(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  size_t start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return {};
  if (line.compare(start, std::strlen(INITIALIZE), INITIALIZE) != 0) return {};
  size_t first = line.find('"', start);
  if (first == std::string::npos) return {};
  size_t last = line.rfind('"');
  // For "ab" the quotes are 3 apart and the name is returned; for "a" they are 2 apart and the
  // line gives nothing. A single quote is both first and last, and is refused here too.
  if (last <= first + 2) return {};  // fewer than two characters between
  return line.substr(first + 1, last - first - 1);
}
}  // namespace

std::string GetAppNameFromGlobalAsa(const std::string& path) {
  std::string text;
  if (!readWhole(path, &text)) return {};
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string name = nameOfLine(text.substr(at, end - at));
    // A matching line without a usable name does not end the search; later lines are still tried.
    if (!name.empty()) return name;
    at = end + 1;
  }
  return {};
}
}  // namespace helm
