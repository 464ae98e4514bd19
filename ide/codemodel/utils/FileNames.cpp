/*
 * Classifies names by their characters alone, without touching the disk, so a name need not exist
 * to be tested.
 */
#include "utils/FileNames.h"

namespace utils {

bool IsAbsolutePath(const std::string& path) {
  if (path.size() >= 2 && (path[1] == ':' || (path[0] == '\\' && path[1] == '\\'))) return true;
  return !path.empty() && path[0] == '/';
}

bool HasExtension(const std::string& name) {
  std::string::size_type at = name.find_last_of(".\\");
  return at != std::string::npos && name[at] == '.';
}

}  // namespace utils
