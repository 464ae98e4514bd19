// 64-bit time_t, so times after 2038 can be set.
#define _TIME_BITS 64
// glibc accepts a 64-bit time_t only together with 64-bit file offsets, and both macros must come
// before the first system header to take effect.
#define _FILE_OFFSET_BITS 64

#include "TestTree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace cmdtest {

TestTree::TestTree() {
  // mkdtemp overwrites the six X characters in place, so the template must be a writable array.
  char tmpl[] = "/tmp/cmdtestXXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  root = tmpl;
  std::filesystem::create_directory(root / "registry");
  setenv("VX_DRIVE_C", root.c_str(), 1);
  setenv("VX_REGISTRY_DIR", (root / "registry").c_str(), 1);
}

TestTree::~TestTree() {
  unsetenv("VX_DRIVE_C");
  unsetenv("VX_REGISTRY_DIR");
  // The error_code overload reports through ec, so a failed removal does not throw out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

void TestTree::Write(const std::string& relative, const std::string& text) {
  std::filesystem::path p = root / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

void TestTree::SetTime(const std::string& relative, std::int64_t seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (utimensat(AT_FDCWD, (root / relative).c_str(), times, 0) != 0) throw std::runtime_error("utimensat");
}

}  // namespace cmdtest
