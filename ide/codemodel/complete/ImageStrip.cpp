// The image strip of the completion entries: one bitmap of 28 images side
// by side, drawn by the build into "codemere-icons.bmp" beside the
// component's library and loaded once per process.
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "complete/CodeComplete.h"
#include "platform/gdi/wingdi.h"

namespace codemere {

namespace {

const char STRIP_FILE[] = "codemere-icons.bmp";

// The directory of the library this function is part of ("" when unknown).
// The address is this library's own: the lookup cannot reach a host's copy.
std::string libraryDirectory() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&libraryDirectory), &info) || !info.dli_fname) return "";
  std::string path = info.dli_fname;
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

std::uint32_t LoadImageStrip(const std::string& directory) {
  if (directory.empty() || directory[0] != '/') return 0;  // never relative to the current directory
  const std::string file = directory + "/" + STRIP_FILE;
  return LoadImageA(0, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
}

std::uint32_t CompletionImageStrip() {
  static std::once_flag once;
  static std::uint32_t strip = 0;
  std::call_once(once, [] { strip = LoadImageStrip(libraryDirectory()); });
  return strip;
}

}  // namespace codemere
