// Tests on Windows-style file names as the source-code model writes them.
#pragma once
#include <string>

namespace utils {

// True when the path has a drive ("X:..."), is a network name ("\\..."), or
// starts with '/'. A path that starts with a single '\' is relative.
bool IsAbsolutePath(const std::string& path);

// True when the last character that is a '.' or a '\' is a '.'. Forward
// slashes play no part ("lib.old/Window" has one, "lib.old\Window" none).
bool HasExtension(const std::string& name);

}  // namespace utils
