// Driver libraries: loading by plain driver name from the runtime's library
// directories, the module-type and callback-table handshake, exports.
#include <cctype>
#include <cstring>

#include "drvmgr.h"
#include "platform/module/module.h"

namespace {
const char DLL_ENDING[] = ".dll";
const char EXPORT_MODULE_TYPE[] = "mxDLLGetModuleType";
const char EXPORT_SET_GLOBALS[] = "mxDLLSetLoaderGlobals";
enum : int16_t { SYS_FAILED = -1, SYS_REFUSED = -1 };
enum : size_t { DLL_ENDING_LENGTH = sizeof DLL_ENDING - 1 };

bool endsWithDll(const char* name, size_t length) {
  if (length < DLL_ENDING_LENGTH) return false;
  for (size_t i = 0; i < DLL_ENDING_LENGTH; ++i)
    if (std::tolower(static_cast<unsigned char>(name[length - DLL_ENDING_LENGTH + i])) != DLL_ENDING[i])
      return false;
  return true;
}
}  // namespace

bool sysIsPlainDriverName(const char* name) {
  if (!name) return false;
  size_t length = std::strlen(name);
  if (endsWithDll(name, length)) length -= DLL_ENDING_LENGTH;
  if (length == 0 || length > static_cast<size_t>(DRV_NAME_MAX)) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!std::isalnum(c) && c != '_') return false;
  }
  return true;
}

int16_t sysLoadDriverLibrary(const char* name, void** library, LOADER_GLOBALS_T* globals,
                             uint16_t check) {
  if (library) *library = nullptr;
  if (!library || !sysIsPlainDriverName(name)) return SYS_FAILED;
  // The library file is the name with ".dll" unless it already ends so; the
  // platform maps that Windows name to the shared object's file name.
  char file[API_DRIVER_NAME_SIZE + DLL_ENDING_LENGTH + 1];
  size_t length = std::strlen(name);
  std::memcpy(file, name, length + 1);
  if (!endsWithDll(name, length)) std::memcpy(file + length, DLL_ENDING, DLL_ENDING_LENGTH + 1);
  void* module = platLoadModule(file);
  if (!module) return SYS_FAILED;
  *library = module;
  if (!check) return 0;

  void* address = nullptr;
  if (sysFindExport(module, EXPORT_MODULE_TYPE, &address) != 0) return 0;
  uint16_t type = reinterpret_cast<DLL_GET_MODULE_TYPE_T>(address)();
  if (type != 0 && globals) {
    if (sysFindExport(module, EXPORT_SET_GLOBALS, &address) != 0 ||
        reinterpret_cast<DLL_SET_LOADER_GLOBALS_T>(address)(globals) == SYS_REFUSED) {
      platFreeModule(module);
      *library = nullptr;
      return SYS_FAILED;
    }
  }
  return static_cast<int16_t>(type);
}

int16_t sysFreeDriverLibrary(void* library) {
  if (!library) return SYS_FAILED;
  platFreeModule(library);
  return 0;
}

int16_t sysFindExport(void* library, const char* name, void** address) {
  if (address) *address = nullptr;
  if (!library || !name || !address) return SYS_FAILED;
  void* found = platModuleSymbol(library, name);
  if (!found) return SYS_FAILED;
  *address = found;
  return 0;
}
