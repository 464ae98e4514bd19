// Binding of the data-type library Typegard at start-up. The library is named
// "typegard.dll" as the system knows it; here that is libtypegard.so, taken
// from the runtime's library directories: the absolute directories of the
// setting VX_LIBRARY_PATH (separated by ":"), then the runtime's own directory
// (the directory of the module holding this code), never the current
// directory. The value model calls the bound entry through sysTypesCall; the
// operations are listed in typegard.h.
#pragma once
#include <cstdint>
#include "platform/typegard/typegard.h"

#define TYPES_LIBRARY_NAME "typegard.dll"
#define TYPES_ENTRY_NAME "TypesProc"
#define TYPES_NO_OBJECT "No object"
#define TYPES_ERROR_CAPTION "MORVEX CRITICAL ERROR"
#define TYPES_LOAD_FAILED_TEXT "Cannot Load TYPEGARD.DLL - Error: %d"
#define TYPES_ENTRY_MISSING_TEXT "Cannot find TypesProc in TYPEGARD.DLL - Error: %d"

// The system error numbers shown in the messages: module not found, entry not found.
enum : int { TYPES_ERR_MOD_NOT_FOUND = 126, TYPES_ERR_PROC_NOT_FOUND = 127 };
enum : int { TYPES_PATH_MAX = 4096 };
#define TYPES_PATH_SETTING "VX_LIBRARY_PATH"

struct TYPES_LIBRARY_T {
  void* module;                     // the loaded library, null when none
  TYPES_PROC_T proc;                // its bound entry, null when none
  char dir[TYPES_PATH_MAX];         // directory set by sysSetTypesLibraryDir, "" for the default
  char path[TYPES_PATH_MAX];        // the file last tried
};
extern TYPES_LIBRARY_T sysTypesLibrary;

// Loads the library and binds "TypesProc"; answers 1. When the library cannot
// be loaded, or lacks the entry, shows the critical error text with the error
// number, leaves nothing loaded and answers 0: the start-up then stops.
// A second call while loaded answers 1 at once.
int sysLoadTypesLibrary();
// Frees the library; the entry is unbound.
void sysUnloadTypesLibrary();
// Takes the library from dir alone instead of the library directories (an
// empty text or null returns to them). For hosts that keep the library elsewhere.
void sysSetTypesLibraryDir(const char* dir);
// The directory set by sysSetTypesLibraryDir, else the runtime's own; answers
// 0 when it cannot be known.
int sysTypesLibraryDir(char* out, int size);
// Calls the bound entry with the tag "No object". Without a bound entry it
// answers TG_ERR_OPERATION and writes nothing.
int32_t sysTypesCall(int32_t context, int32_t op, int32_t kind, TG_ARG_T handle, TG_ARG_T v1 = 0, TG_ARG_T v2 = 0,
                     TG_ARG_T v3 = 0, TG_ARG_T v4 = 0, TG_ARG_T v5 = 0, TG_ARG_T v6 = 0);
