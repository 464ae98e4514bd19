// Windows modules over the platform's library loading. A module is a handle
// of the handle table; loading the same library again (by any spelling of
// its name: "RILLGATE.dll", "rillgate.DLL", "RILLGATE") answers the same
// handle and counts up, and the library goes when the count is back to 0.
//
// Beside real libraries there are the program (the handle of a null name,
// whose resources are the program file's) and the pseudo-modules USER32,
// GDI32, KERNEL32, COMCTL32 and RICHED20: always present, never unloaded,
// exporting what the platform layers register for them. The pseudo-module
// VEXCORE is the runtime library, whose resources the platform layers
// build in. The visual-styles
// library UXTHEME is absent here and never loads.
#pragma once
#include <cstddef>

#include "platform/wintypes/wintypes.h"

// The runtime library's module name.
#define PLAT_RUNTIME_MODULE "VEXCORE"

// A loaded library, or 0 with ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryA(LPCSTR name);
// Counts the module down (unloading a library at 0); FALSE with
// ERROR_INVALID_HANDLE for a stale handle.
BOOL FreeLibrary(HMODULE module);
// The handle of a module already loaded (null: the program) without counting;
// 0 with ERROR_MOD_NOT_FOUND.
HMODULE GetModuleHandleA(LPCSTR name);
// The module's file name (the program's as it was set); the length copied.
// A short buffer gets the name cut and terminated, answers `size` and sets
// ERROR_INSUFFICIENT_BUFFER.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// An export by name; null with ERROR_PROC_NOT_FOUND (always for ordinals).
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// Names the program file (as the runtime names it); the program's module
// handle changes with it. Without it the program is this process's executable.
void platSetProgramFile(const char* name);
// Adds (or replaces) an export of a pseudo-module ("USER32", "GDI32", ...);
// false when the module is not one of them.
bool platModuleAddExport(const char* pseudoModule, const char* name, void* address);
// A table of exports in static storage, added as platModuleAddExport would
// add each entry in turn. The names are read the first time the module's
// exports are looked up, so that a process that never asks pays nothing.
struct PLAT_EXPORT_T {
  const char* name;
  void* address;
};
bool platModuleAddExports(const char* pseudoModule, const PLAT_EXPORT_T* table, size_t count);
// How often a library or pseudo-module is loaded: LoadLibraryA calls not yet
// matched by FreeLibrary (0 for a module that is not loaded).
uint32_t platModuleLoadCount(const char* name);
// Tests: makes a library or pseudo-module fail to load (as UXTHEME does), or
// loadable again. Modules already loaded stay loaded.
void platModuleSetAbsent(const char* name, bool absent);

// The process's error mode: no system box ever shows here, so the mode is
// only kept and answered. SetErrorMode answers the mode it replaces.
enum : UINT { SEM_FAILCRITICALERRORS = 0x0001, SEM_NOGPFAULTERRORBOX = 0x0002, SEM_NOOPENFILEERRORBOX = 0x8000 };
UINT SetErrorMode(UINT mode);
UINT GetErrorMode();
