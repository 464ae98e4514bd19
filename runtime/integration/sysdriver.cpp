// Driver and helper libraries: file names, loading through the module table,
// the module-type and callback-table handshake of driver libraries, exports.
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdint>
#include <cstring>

#include "dbapi.h"
#include "drvmgr.h"
#include "platform/module/winmodule.h"

namespace {
const char DLL_ENDING[] = ".dll";
const char EXPORT_MODULE_TYPE[] = "mxDLLGetModuleType";
const char EXPORT_SET_GLOBALS[] = "mxDLLSetLoaderGlobals";
enum : uint32_t { LOW_HALF = 0xFFFF, HIGH_HALF = 0xFFFF0000u };
// The array size includes the NUL, so this is 5 - 1 = 4.
enum : size_t { DLL_ENDING_LENGTH = sizeof DLL_ENDING - 1 };

struct SYS_LIBRARY_STATE_T {
  char procName[SYS_PROC_NAME_SIZE];   // sysProcName's answer, reused by the next call
};
SYS_LIBRARY_STATE_T sysLibrary;

HMODULE handleOf(void* module) { return static_cast<HMODULE>(reinterpret_cast<uintptr_t>(module)); }
void* moduleOf(HMODULE handle) { return reinterpret_cast<void*>(static_cast<uintptr_t>(handle)); }

// Null when the export is absent. The name passes through sysProcName's shared buffer, which is
// free again once the lookup returns.
void* exportOf(HMODULE module, const char* name) {
  void* address = nullptr;
  sysLibraryProc(moduleOf(module), sysProcName(name), &address);
  return address;
}
}  // namespace

// The ending is optional and its case does not matter: "abc.DLL" is judged as "abc", and ".dll"
// alone is refused as empty. As only letters, digits and underscores pass, no path, drive or
// second dot gets through.
bool sysIsPlainDriverName(const char* name) {
  if (!name) return false;
  size_t length = std::strlen(name);
  if (length >= DLL_ENDING_LENGTH && strcasecmp(name + length - DLL_ENDING_LENGTH, DLL_ENDING) == 0)
    length -= DLL_ENDING_LENGTH;
  if (length == 0 || length > static_cast<size_t>(DRV_NAME_MAX)) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

// Room for the ending is demanded even if the name already has one: "abcd.dll" needs 8 + 4 + 1 =
// 13 bytes. The contents of out count only when the answer is true.
bool sysLibraryFileName(const char* name, char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  size_t length = name ? std::strlen(name) : 0;
  if (length == 0 || length + DLL_ENDING_LENGTH + 1 > size) return false;
  std::memcpy(out, name, length + 1);
  char upper[SYS_LIBRARY_NAME_MAX + 1];
  if (length > SYS_LIBRARY_NAME_MAX) return false;
  std::memcpy(upper, name, length + 1);
  apiUpperString(0, upper);
  // The search runs on the upper-cased copy, so ".dll" in any case is found while out keeps the
  // caller's spelling.
  if (!std::strstr(upper, ".DLL")) std::memcpy(out + length, DLL_ENDING, DLL_ENDING_LENGTH + 1);
  return true;
}

int32_t sysLibraryLoad(const char* name, void** module) {
  if (module) *module = nullptr;
  // Libraries come from the runtime's library directories only: a name with
  // a directory or drive part is refused.
  if (!module || !name || !*name || std::strpbrk(name, "/\\:")) return SYS_LIBRARY_FAILED;
  HMODULE h = LoadLibraryA(name);
  if (!h) return SYS_LIBRARY_FAILED;
  *module = moduleOf(h);
  return 0;
}

// The answer lies in one static buffer and lasts until the next call; a longer name is cut to fit.
const char* sysProcName(const char* name) {
  // Exports carry no prefix or suffix on this platform.
  std::snprintf(sysLibrary.procName, sizeof sysLibrary.procName, "%s%s%s", "", name ? name : "", "");
  return sysLibrary.procName;
}

int16_t sysLibraryProc(void* module, const char* name, void** address) {
  if (address) *address = nullptr;
  if (!module || !name || !address) return -1;
  FARPROC found = GetProcAddress(handleOf(module), name);
  if (!found) return -1;
  *address = reinterpret_cast<void*>(found);
  return 0;
}

int16_t sysLibraryFree(void* module) {
  if (!module) return -1;
  return FreeLibrary(handleOf(module)) ? 0 : -1;
}

// Loads the library and, when check is set, runs the handshake. The answer is 0 when no check is
// asked for or the library exports no module type; the library then stays loaded.
// SYS_LIBRARY_FAILED comes with a null *module, provided module itself was given.
int32_t sysDriverLibraryLoad(const char* name, void** module, LOADER_GLOBALS_T* globals, uint16_t check) {
  if (module) *module = nullptr;
  char file[size_t(SYS_LIBRARY_NAME_MAX) + DLL_ENDING_LENGTH + 1];
  if (!module || !sysIsPlainDriverName(name) || !sysLibraryFileName(name, file, sizeof file))
    return SYS_LIBRARY_FAILED;
  if (sysLibraryLoad(file, module) != 0) return SYS_LIBRARY_FAILED;
  if (!check) return 0;
  HMODULE h = handleOf(*module);
  auto moduleType = reinterpret_cast<DLL_GET_MODULE_TYPE_T>(exportOf(h, EXPORT_MODULE_TYPE));
  if (!moduleType) return 0;
  // Only the low 16 bits carry the type, which leaves the upper half free for what the globals
  // call answers.
  uint32_t type = moduleType() & LOW_HALF;
  if (type == 0 || !globals) return static_cast<int32_t>(type);
  auto setGlobals = reinterpret_cast<DLL_SET_LOADER_GLOBALS_T>(exportOf(h, EXPORT_SET_GLOBALS));
  // A library that reports a type but lacks the globals export is treated like one that refuses: a
  // low half of 0xFFFF, as in an answer of -1, unloads it.
  uint32_t accepted = setGlobals ? static_cast<uint32_t>(static_cast<int32_t>(setGlobals(globals))) : LOW_HALF;
  if ((accepted & LOW_HALF) == LOW_HALF) {
    FreeLibrary(h);
    *module = nullptr;
    return SYS_LIBRARY_FAILED;
  }
  // Joins both answers: accepted 0x00020001 with type 3 gives 0x00020003.
  return static_cast<int32_t>((accepted & HIGH_HALF) | type);
}
