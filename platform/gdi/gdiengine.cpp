// Loading of the drawing engine (libvxdraw.so) on first use.
#include "platform/gdi/gdiengine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/module/module.h"

namespace {
std::atomic<bool> loaded{false};

// Ends the process as the loader does when a library is missing at start.
[[noreturn]] void unavailable(const std::string& why) {
  std::fflush(nullptr);
  std::fprintf(stderr, "%s: the drawing library %s cannot be used: %s\n", program_invocation_short_name,
               VX_DRAW_LIBRARY, why.c_str());
  std::fflush(stderr);
  _exit(127);
}

void* openEngine(std::string* why) {
  if (void* lib = platLoadModule(VX_DRAW_LIBRARY)) return lib;
  const char* err = dlerror();
  *why = err ? err : "not found in the library directories";
  // A program in <prefix>/bin finds the runtime's libraries in <prefix>/lib.
  char own[4096];
  if (!platRuntimeDirectory(own, sizeof own)) return nullptr;
  std::string path = std::string(own) + "/../lib/" + VX_DRAW_LIBRARY;
  if (void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return lib;
  if (const char* e = dlerror()) *why = e;
  return nullptr;
}

const VX_DRAW_T* loadEngine() {
  std::string why;
  void* lib = openEngine(&why);
  if (!lib) unavailable(why);
  auto entries = reinterpret_cast<VX_DRAW_ENTRIES_FN>(dlsym(lib, VX_DRAW_ENTRIES));
  if (!entries) unavailable(std::string("it has no ") + VX_DRAW_ENTRIES);
  const VX_DRAW_T* table = entries();
  if (!table || table->size != sizeof(VX_DRAW_T) || table->signature != VX_DRAW_SIGNATURE)
    unavailable("it is of another build");
  loaded = true;
  return table;
}
}  // namespace

const VX_DRAW_T& gdiEngine() {
  static const VX_DRAW_T* table = loadEngine();
  return *table;
}

bool gdiEngineLoaded() { return loaded; }
