// Start-up binding of Typegard: the system's library name mapped to our
// shared-object name in the runtime's library directories, then the entry
// bound by name.
#include "typegard_load.h"
#include <dlfcn.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "mxrun.h"
#include "platform/module/module.h"
#include "platform/msgsink/msgsink.h"

TYPES_LIBRARY_T sysTypesLibrary;

namespace {
// "typegard.dll" -> "libtypegard.so": the base name in lower case.
bool typesSharedObjectName(const char* windowsName, char* out, size_t size) {
  const char* dot = strrchr(windowsName, '.');
  size_t base = dot ? (size_t)(dot - windowsName) : strlen(windowsName);
  if (base == 0 || base + sizeof "lib.so" > size) return false;
  memcpy(out, "lib", 3);
  for (size_t i = 0; i < base; i++) out[3 + i] = (char)tolower((unsigned char)windowsName[i]);
  memcpy(out + 3 + base, ".so", sizeof ".so");
  return true;
}

// The module name of the main program is the relative name it was started
// by; its absolute path comes from the process itself.
bool typesProgramPath(const char* moduleName, char* out, size_t size) {
  ssize_t n = readlink("/proc/self/exe", out, size - 1);
  if (n <= 0) return false;
  out[n] = '\0';
  const char* base = strrchr(moduleName, '/');
  base = base ? base + 1 : moduleName;
  const char* exeBase = strrchr(out, '/') + 1;
  return strcmp(base, exeBase) == 0;
}

// Opens dir/name, recording it as the file last tried; null when it does not load.
void* typesOpen(const char* dir, const char* name) {
  if (snprintf(sysTypesLibrary.path, sizeof sysTypesLibrary.path, "%s/%s", dir, name) >=
      (int)sizeof sysTypesLibrary.path) {
    sysTypesLibrary.path[0] = '\0';
    return nullptr;
  }
  return dlopen(sysTypesLibrary.path, RTLD_NOW | RTLD_LOCAL);
}

// The first of the absolute directories of a ":" list that holds a library
// of that name which loads; relative entries are passed over.
void* typesOpenAlongPath(const char* list, const char* name) {
  for (const char* from = list; from != nullptr && *from;) {
    const char* end = strchr(from, ':');
    size_t length = end ? (size_t)(end - from) : strlen(from);
    if (length > 0 && from[0] == '/' && length < TYPES_PATH_MAX) {
      char dir[TYPES_PATH_MAX];
      memcpy(dir, from, length);
      dir[length] = '\0';
      if (void* module = typesOpen(dir, name)) return module;
    }
    from += end ? length + 1 : length;
  }
  return nullptr;
}

void typesShowFailure(const char* format, int number) {
  char text[128];
  snprintf(text, sizeof text, format, number);
  platMessageBox(text, TYPES_ERROR_CAPTION, MB_OK | MB_ICONHAND);
}
}  // namespace

int sysTypesLibraryDir(char* out, int size) {
  if (out == nullptr || size < 1) return 0;
  out[0] = '\0';
  const char* from = sysTypesLibrary.dir;
  size_t length = strlen(from);
  char own[TYPES_PATH_MAX];
  char exe[TYPES_PATH_MAX];
  if (length == 0) {
    // The module that holds this code: libvexcore.so in a run.
    if (!platModulePathOf(reinterpret_cast<const void*>(&sysLoadTypesLibrary), own, sizeof own)) return 0;
    from = own;
    if (from[0] != '/' && !typesProgramPath(from, exe, sizeof exe)) return 0;  // never guess the current directory
    if (from[0] != '/') from = exe;
    const char* slash = strrchr(from, '/');
    length = slash == from ? 1 : (size_t)(slash - from);
  }
  if (length >= (size_t)size) return 0;
  memcpy(out, from, length);
  out[length] = '\0';
  return 1;
}

void sysSetTypesLibraryDir(const char* dir) {
  sysTypesLibrary.dir[0] = '\0';
  if (dir == nullptr) return;
  size_t length = strlen(dir);
  if (length >= sizeof sysTypesLibrary.dir) return;
  memcpy(sysTypesLibrary.dir, dir, length + 1);
}

int sysLoadTypesLibrary() {
  if (sysTypesLibrary.proc != nullptr) return 1;
  char name[64];
  sysTypesLibrary.path[0] = '\0';
  void* module = nullptr;
  if (typesSharedObjectName(TYPES_LIBRARY_NAME, name, sizeof name)) {
    // The first library found is the one bound: along VX_LIBRARY_PATH (unless
    // a host named the directory), then in the default directory.
    if (sysTypesLibrary.dir[0] == '\0') module = typesOpenAlongPath(getenv(TYPES_PATH_SETTING), name);
    char dir[TYPES_PATH_MAX];
    if (module == nullptr && sysTypesLibraryDir(dir, sizeof dir)) module = typesOpen(dir, name);
  }
  if (module == nullptr) {
    shutAddHandler(sysUnloadTypesLibrary);
    typesShowFailure(TYPES_LOAD_FAILED_TEXT, TYPES_ERR_MOD_NOT_FOUND);
    return 0;
  }
  TYPES_PROC_T proc = (TYPES_PROC_T)dlsym(module, TYPES_ENTRY_NAME);
  if (proc == nullptr) {
    dlclose(module);  // nothing of a library without its entry is used
    shutAddHandler(sysUnloadTypesLibrary);
    typesShowFailure(TYPES_ENTRY_MISSING_TEXT, TYPES_ERR_PROC_NOT_FOUND);
    return 0;
  }
  sysTypesLibrary.module = module;
  sysTypesLibrary.proc = proc;
  return 1;
}

void sysUnloadTypesLibrary() {
  if (sysTypesLibrary.module != nullptr) dlclose(sysTypesLibrary.module);
  sysTypesLibrary.module = nullptr;
  sysTypesLibrary.proc = nullptr;
}

int32_t sysTypesCall(int32_t context, int32_t op, int32_t kind, TG_ARG_T handle, TG_ARG_T v1, TG_ARG_T v2,
                     TG_ARG_T v3, TG_ARG_T v4, TG_ARG_T v5, TG_ARG_T v6) {
  if (sysTypesLibrary.proc == nullptr) return TG_ERR_OPERATION;
  return sysTypesLibrary.proc(TYPES_NO_OBJECT, context, op, kind, handle, v1, v2, v3, v4, v5, v6);
}
