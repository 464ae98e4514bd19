/*
 * Turns Windows library names into Linux file names and loads, searches and releases shared
 * objects through the dynamic loader. Loading and the in-process check both pass the name through
 * platModuleFileName, so they agree on which spellings mean the same library. A load tries the
 * directories of the setting in order, then the directory of the object holding this code, which
 * is worked out once from the address of platLoadModule. The handle it yields is what the symbol
 * and free calls expect.
 */
#include "platform/module/module.h"

#include <dlfcn.h>
#include <link.h>
#include <errno.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const char LIBRARY_PATH_SETTING[] = "VX_LIBRARY_PATH";

// Directory of the library or program this code was linked into.
std::string findOwnDirectory() {
  char own[4096];
  if (!platModulePathOf(reinterpret_cast<const void*>(&platLoadModule), own, sizeof own)) return "";
  std::string path = own;
  if (path.empty() || path[0] != '/') {
    // Linked into a program started by a relative name: the program's own
    // absolute place (the name may not hold after a change of directory).
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // A relative name can be completed only for the program itself, so it must equal the name the
    // program was started by. A library loaded by a relative path yields "" here.
    if (n <= 0 || std::strcmp(own, program_invocation_name) != 0) return "";
    // readlink writes no terminator; the size passed above leaves room for this one.
    exe[n] = 0;
    path = exe;
  }
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash);
}

const std::string& ownDirectory() {
  // Worked out on the first call and kept, so a later change of directory has no effect on it.
  static const std::string dir = findOwnDirectory();
  return dir;
}

void* tryDirectory(const std::string& dir, const char* file) {
  if (dir.empty() || dir[0] != '/') return nullptr;  // never relative to the current directory
  std::string path = dir + "/" + file;
  // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call;
  // RTLD_LOCAL keeps its symbols from serving other libraries' lookups.
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
}  // namespace

bool platModulePathOf(const void* address, char* out, size_t size) {
  struct SEEK_T {
    uintptr_t at;
    const char* name;
    bool found;
  } seek{reinterpret_cast<uintptr_t>(address), nullptr, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        SEEK_T* s = static_cast<SEEK_T*>(data);
        for (int i = 0; i < info->dlpi_phnum; i++) {
          const ElfW(Phdr)& p = info->dlpi_phdr[i];
          uintptr_t start = info->dlpi_addr + p.p_vaddr;
          // The test against start comes first because the subtraction is unsigned and would wrap
          // for a lower address. p_memsz also covers zero-filled data, which the file size leaves
          // out.
          if (p.p_type == PT_LOAD && s->at >= start && s->at - start < p.p_memsz) {
            s->name = info->dlpi_name;
            s->found = true;
            return 1;
          }
        }
        return 0;
      },
      &seek);
  if (!seek.found || !out || size == 0) return false;
  // The program itself has no name of its own in the loader's list.
  const char* name = seek.name && *seek.name ? seek.name : program_invocation_name;
  size_t n = std::strlen(name);
  // A name that does not fit with its terminator is refused, not cut.
  if (n >= size) return false;
  std::memcpy(out, name, n + 1);
  return true;
}

bool platRuntimeDirectory(char* out, size_t size) {
  std::string dir = ownDirectory();
  if (dir.empty() || dir.size() >= size) return false;
  std::memcpy(out, dir.c_str(), dir.size() + 1);
  return true;
}

bool platModuleFileName(const char* name, char* out, size_t size) {
  if (!name || !out || size == 0) return false;
  const char* base = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
  std::string stem;
  for (const char* p = base; *p; ++p) stem.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
  // The length test keeps a bare ".dll" from becoming an empty stem.
  if (stem.size() > 4 && stem.compare(stem.size() - 4, 4, ".dll") == 0) stem.resize(stem.size() - 4);
  // A name in the Linux form already ("libtracewell.so") stands for itself.
  if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, ".so") == 0) stem.resize(stem.size() - 3);
  if (stem.empty() || stem == "." || stem == "..") return false;
  // A stem that has the prefix gets no second one: "libfoo" gives "libfoo.so", "Barwright.dll"
  // gives "libbarwright.so".
  std::string file = (stem.compare(0, 3, "lib") == 0 ? "" : "lib") + stem + ".so";
  if (file.size() + 1 > size) return false;
  std::memcpy(out, file.c_str(), file.size() + 1);
  return true;
}

void* platLoadModule(const char* name) {
  char file[256];
  if (!platModuleFileName(name, file, sizeof file)) return nullptr;
  if (const char* list = std::getenv(LIBRARY_PATH_SETTING)) {
    std::string dirs = list;
    size_t start = 0;
    // With "/a:/b" start takes the values 0 and 3, then 6 ends the loop. An empty entry, as after
    // a trailing ':', is passed on too and refused by tryDirectory.
    while (start <= dirs.size()) {
      size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      if (void* m = tryDirectory(dirs.substr(start, end - start), file)) return m;
      start = end + 1;
    }
  }
  return tryDirectory(ownDirectory(), file);
}

bool platModuleInProcess(const char* name) {
  struct SEEK_T {
    char file[256];
    bool found;
  } seek{{}, false};
  if (!platModuleFileName(name, seek.file, sizeof seek.file)) return false;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        SEEK_T* s = static_cast<SEEK_T*>(data);
        const char* path = info->dlpi_name ? info->dlpi_name : "";
        const char* base = std::strrchr(path, '/');
        base = base ? base + 1 : path;
        if (std::strcmp(base, s->file) == 0) s->found = true;
        return s->found ? 1 : 0;
      },
      &seek);
  return seek.found;
}

void platFreeModule(void* module) {
  if (module) dlclose(module);
}

void* platModuleSymbol(void* module, const char* symbol) {
  return module && symbol ? dlsym(module, symbol) : nullptr;
}

void platUseLibrariesBesideProgram() {
  if (std::getenv(LIBRARY_PATH_SETTING)) return;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return;
  std::string bin = std::string(exe, size_t(n));
  // Two cuts at the last slash: "/opt/x/bin/app" gives "/opt/x/bin", then "/opt/x", and the
  // setting becomes "/opt/x/lib".
  bin = bin.substr(0, bin.rfind('/'));
  if (!bin.empty()) setenv(LIBRARY_PATH_SETTING, (bin.substr(0, bin.rfind('/')) + "/lib").c_str(), 1);
}
